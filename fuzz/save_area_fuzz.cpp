// An area's contents over arbitrary bytes, read as its .git and as its .are: always none or
// contents, never an exception, and every item's path starts at its holder's.
#include "fuzz_targets.h"

#include "quillmoor/save/save_area.h"

#include <QLoggingCategory>

#include <cstdlib>

using namespace brinmarch;
using namespace quillmoor;

namespace
{

bool starts_with(const GffPath& path, const GffPath& holder)
{
    if (holder.empty() || path.size() < holder.size()) return false;
    for (size_t i = 0; i + 1 < holder.size(); ++i)
        if (!(path[i] == holder[i])) return false;
    return path[holder.size() - 1].label == holder.back().label && path[holder.size() - 1].index;
}

void check_items(const std::vector<InventoryItem>& items, const GffPath& holder)
{
    for (const InventoryItem& item : items)
        if (!starts_with(item.git_path, holder)) std::abort();
}

int run(const std::uint8_t* data, std::size_t size)
{
    // Failures log one line each; keep the fuzzer's output readable.
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("brinmarch.*=false\nquillmoor.*=false"));
        return true;
    }();
    (void)quiet;
    const Bytes bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<AreaContents> area = read_area_contents(bytes, bytes, QStringLiteral("fuzz"));
    if (!area) return 0;
    for (const Container& c : area->containers)
        check_items(c.items, c.git_path);
    for (const CreatureRef& c : area->creatures) {
        check_items(c.carried, c.git_path);
        for (const EquippedItem& e : c.equipped)
            if (e.item.git_path.size() != 2 || e.item.git_path[0] != c.git_path[0]) std::abort();
    }
    for (const Store& s : area->stores)
        for (const InventoryItem& item : s.items)
            if (item.git_path.size() != 3 || item.git_path[0] != s.git_path[0]) std::abort();
    return 0;
}

} // namespace

QUILLMOOR_FUZZ_TARGET(save_area, run, {"gff"}, {".git", ".are"});
