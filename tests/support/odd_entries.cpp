/*
 * Builds a folder of awkward entries, turns it into comparable text and removes it again. A test
 * calls put, takes describe and file_state before and after the code it exercises, and ends with
 * clear. Paths go through native so that names stay raw bytes, and file kinds come from
 * symlink_status so that a link is seen as a link.
 */
#include "support/odd_entries.h"

#include <QFile>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace odd_entries
{

namespace fs = std::filesystem;

namespace
{

fs::path native(const QString& path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

// Stops the test program on failure. It creates no folders, so the parent must exist.
void write(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out) qFatal("cannot write test file %s", path.c_str());
}

std::string contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string mode(const fs::path& path)
{
    // Printed in decimal: mode 0444 reads as 292 and 0555 as 365.
    return std::to_string(unsigned(fs::symlink_status(path).permissions() & fs::perms::all));
}

void describe(const fs::path& path, const std::string& name, std::string& out)
{
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(path, ec);
    out += name + ": ";
    // A link whose target is gone still exists here, so it is reported as a link.
    if (ec || !fs::exists(st)) {
        out += "missing\n";
    } else if (fs::is_symlink(st)) {
        out += "link to " + fs::read_symlink(path, ec).native() + "\n";
    } else if (fs::is_directory(st)) {
        out += "folder " + mode(path) + "\n";
        std::vector<fs::path> names;
        for (const fs::directory_entry& e : fs::directory_iterator(path, ec))
            names.push_back(e.path().filename());
        // Directory iteration has no set order; sorting makes two descriptions comparable.
        std::sort(names.begin(), names.end());
        for (const fs::path& n : names)
            describe(path / n, name + "/" + n.native(), out);
    } else {
        out += "file " + mode(path) + " " + contents(path) + "\n";
    }
}

} // namespace

void put(const QString& folder, const QString& outside)
{
    const fs::path root = native(folder);
    write(native(outside), "kept outside the save");
    fs::permissions(native(outside), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    write(root / LATIN1_NAME, "Bernd's notes");
    const fs::path maps = root / "maps";
    fs::create_directories(maps / "Gr\xFCn");
    write(maps / "Gr\xFCn" / "plan.txt", "the plan");
    fs::create_symlink(native(outside), maps / "kept");
    fs::create_symlink(fs::path("..") / LATIN1_NAME, maps / "notes");
    // Comes last, because without write permission nothing more could be created inside.
    fs::permissions(maps, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
}

std::string describe(const QString& folder)
{
    const fs::path root = native(folder);
    std::string out;
    describe(root / LATIN1_NAME, LATIN1_NAME, out);
    describe(root / "maps", "maps", out);
    return out;
}

std::string file_state(const QString& path)
{
    return mode(native(path)) + " " + contents(native(path));
}

void clear(const QString& folder)
{
    const fs::path root = native(folder);
    std::error_code ec;
    // A root that is itself a link skips this block, and remove_all then deletes just the link.
    if (fs::is_directory(fs::symlink_status(root, ec))) {
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
        // Each folder is opened up before increment descends into it. Links are passed over
        // because fs::permissions follows them and would change the mode of a target outside.
        for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_directory() && !it->is_symlink())
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(root, ec);
}

} // namespace odd_entries
