// Reads every source file under the folder it is given and fails when two folders use each other,
// directly or round a circle, when files include each other round a circle, or when two modules
// (a .cpp with the header of its name) use each other round a circle through their files. Given
// the project map too, it also fails on any include that reaches a folder the map's floors table
// does not let the including folder use, and on a source folder the table does not name.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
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

// A folder's place in the map: what it may include beside itself.
struct Floor
{
    int number = 0;
    std::set<int> floors;           // the floors it may include
    std::set<std::string> folders;  // folders it may include by name, beside those floors
};

// Reads the floors table of the project map: rows "| floor | `src/folder/` | ... | may include |",
// whose last cell lists floors ("1–4", "3") and folders by their last name ("icons").
std::map<std::string, Floor> read_floors(const fs::path& map)
{
    std::ifstream in(map);
    const std::regex row(R"re(^\|\s*(\d+)\s*\|\s*`src/([^`]+?)/?`\s*\|.*\|\s*([^|]*?)\s*\|\s*$)re");
    const std::regex range(R"re(^(\d+)\s*(?:–|-)\s*(\d+)$)re");
    std::map<std::string, Floor> floors;
    std::string line;
    std::smatch match;
    while (std::getline(in, line)) {
        if (!std::regex_match(line, match, row)) continue;
        Floor floor;
        floor.number = std::stoi(match[1].str());
        std::stringstream cell(match[3].str());
        std::string token;
        while (std::getline(cell, token, ',')) {
            token = std::regex_replace(token, std::regex(R"(^\s+|\s+$)"), "");
            std::smatch bounds;
            if (std::regex_match(token, bounds, range)) {
                for (int f = std::stoi(bounds[1].str()); f <= std::stoi(bounds[2].str()); ++f)
                    floor.floors.insert(f);
            } else if (!token.empty() && std::all_of(token.begin(), token.end(), ::isdigit)) {
                floor.floors.insert(std::stoi(token));
            } else if (!token.empty() && token.find(' ') == std::string::npos) {
                floor.folders.insert(token);
            }
        }
        floors[match[2].str()] = floor;
    }
    return floors;
}

std::string last_name(const std::string& folder)
{
    const auto slash = folder.rfind('/');
    return slash == std::string::npos ? folder : folder.substr(slash + 1);
}

// The includes between folders that the floors do not allow, one line each; a folder the map does
// not name is reported too, so the map stays true.
std::vector<std::string> floor_breaks(const Graph& folders, const std::map<std::string, Floor>& floors,
                                      const Graph& files)
{
    std::vector<std::string> breaks;
    for (const auto& [folder, uses] : folders) {
        const auto from = floors.find(folder);
        if (from == floors.end()) {
            breaks.push_back("src/" + folder + "/ is on no floor of the map");
            continue;
        }
        for (const std::string& used : uses) {
            const auto to = floors.find(used);
            if (to == floors.end()) continue; // reported as a folder of its own
            const bool allowed = from->second.floors.count(to->second.number)
                                 || from->second.folders.count(last_name(used));
            if (allowed) continue;
            for (const auto& [file, includes] : files) {
                if (folder_of(file) != folder) continue;
                for (const std::string& target : includes)
                    if (folder_of(target) == used)
                        breaks.push_back(file + " includes " + target + " (floor "
                                         + std::to_string(from->second.number) + " may not use floor "
                                         + std::to_string(to->second.number) + ")");
            }
        }
    }
    return breaks;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::cerr << "usage: layering_check <source folder> [<project map>]\n";
        return 2;
    }
    const fs::path root(argv[1]);
    std::map<std::string, Floor> floors;
    if (argc == 3) {
        floors = read_floors(argv[2]);
        if (floors.empty()) {
            std::cerr << argv[2] << " has no floors table\n";
            return 2;
        }
    }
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
    const auto breaks = floors.empty() ? std::vector<std::string>() : floor_breaks(folders, floors, files);
    for (const std::string& line : breaks) std::cerr << line << "\n";
    if (folder_circles.empty() && file_circles.empty() && module_circles.empty() && breaks.empty()) {
        std::cout << folders.size() << " folders and " << files.size() << " files, no circle"
                  << (floors.empty() ? "" : ", every include on a floor it may use") << "\n";
        return 0;
    }
    return 1;
}
