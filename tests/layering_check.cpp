// Reads every source file under the folder it is given and fails when two folders use each other,
// directly or round a circle, when files include each other round a circle, or when two modules
// (a .cpp with the header of its name) use each other round a circle through their files.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

using Graph = std::map<std::string, std::set<std::string>>;

std::string folder_of(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The strongly connected parts of more than one node, each sorted.
std::vector<std::vector<std::string>> circles(const Graph& graph)
{
    std::map<std::string, int> index, low;
    std::set<std::string> on_stack;
    std::vector<std::string> stack;
    std::vector<std::vector<std::string>> found;
    int next = 0;
    std::function<void(const std::string&)> visit = [&](const std::string& node) {
        index[node] = low[node] = next++;
        stack.push_back(node);
        on_stack.insert(node);
        if (const auto it = graph.find(node); it != graph.end()) {
            for (const std::string& to : it->second) {
                if (!index.count(to)) {
                    visit(to);
                    low[node] = std::min(low[node], low[to]);
                } else if (on_stack.count(to)) {
                    low[node] = std::min(low[node], index[to]);
                }
            }
        }
        if (low[node] == index[node]) {
            std::vector<std::string> part;
            std::string top;
            do {
                top = stack.back();
                stack.pop_back();
                on_stack.erase(top);
                part.push_back(top);
            } while (top != node);
            if (part.size() > 1) {
                std::sort(part.begin(), part.end());
                found.push_back(part);
            }
        }
    };
    for (const auto& [node, edges] : graph) {
        if (!index.count(node)) visit(node);
    }
    return found;
}

void print(const char* what, const std::vector<std::vector<std::string>>& parts, const Graph& graph)
{
    for (const auto& part : parts) {
        std::cerr << what << " round a circle:\n";
        const std::set<std::string> members(part.begin(), part.end());
        for (const std::string& from : part) {
            for (const std::string& to : graph.at(from)) {
                if (members.count(to)) std::cerr << "  " << from << " -> " << to << "\n";
            }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: layering_check <source folder>\n";
        return 2;
    }
    const fs::path root(argv[1]);
    const std::regex include_line(R"re(^\s*#\s*include\s*"([^"]+)")re");
    Graph folders, files, modules;
    // A module is a .cpp and its header; a header without a .cpp of its name is a part of those
    // that include it, so it is no module of its own.
    const auto module_of = [](const std::string& file) { return file.substr(0, file.rfind('.')); };
    std::set<std::string> with_source;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && entry.path().extension() == ".cpp")
            with_source.insert(module_of(fs::relative(entry.path(), root).generic_string()));
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        const std::string file = fs::relative(entry.path(), root).generic_string();
        folders[folder_of(file)];
        files[file];
        std::ifstream in(entry.path());
        std::string line;
        std::smatch match;
        while (std::getline(in, line)) {
            if (!std::regex_search(line, match, include_line)) continue;
            const std::string target = match[1].str();
            if (!fs::exists(root / target)) continue; // generated or outside src/
            if (folder_of(target) != folder_of(file)) folders[folder_of(file)].insert(folder_of(target));
            files[file].insert(target);
            const std::string from = module_of(file), to = module_of(target);
            if (from != to && with_source.count(from) && with_source.count(to)) modules[from].insert(to);
        }
    }
    const auto folder_circles = circles(folders);
    const auto file_circles = circles(files);
    const auto module_circles = circles(modules);
    print("folders", folder_circles, folders);
    print("files", file_circles, files);
    print("modules", module_circles, modules);
    if (folder_circles.empty() && file_circles.empty() && module_circles.empty()) {
        std::cout << folders.size() << " folders and " << files.size() << " files, no circle\n";
        return 0;
    }
    return 1;
}
