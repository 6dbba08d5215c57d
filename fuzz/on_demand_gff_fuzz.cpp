// Walks every struct and field reachable from struct 0 and decodes every value. The walk's
// budget keeps files that share one big field run or string between many structs linear.
#include "fuzz_targets.h"

#include "brinmarch/formats/on_demand_gff.h"

#include <QSet>

#include <utility>

using namespace brinmarch;

namespace {

constexpr int MAX_DEPTH = 64;

void walk(GffWalk& budget, qint64 index, int depth, QSet<qint64>& visited)
{
    if (depth > MAX_DEPTH || visited.contains(index))
        return;
    visited.insert(index);
    const OnDemandGff& gff = budget.gff();
    gff.struct_type(index);
    for (const GffFieldRef& f : budget.fields(index)) {
        const OnDemandValue v = budget.value(f);
        if (f.type == quint32(GffType::CExoLocString))
            gff.read_locstring_strref(f.raw);
        if (const StructIndex* child = std::get_if<StructIndex>(&v))
            walk(budget, child->index, depth + 1, visited);
        for (quint32 element : gff_list(v))
            walk(budget, element, depth + 1, visited);
    }
}

int run(const std::uint8_t* data, std::size_t size)
{
    const Bytes bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const OnDemandGff gff(bytes);
        GffWalk budget(gff);
        QSet<qint64> visited;
        walk(budget, 0, 0, visited);
        gff.struct_type(-1);
        gff.struct_type(gff.struct_count());
    } catch (const FormatError&) {
    }
    return 0;
}

} // namespace

QUILLMOOR_FUZZ_TARGET(on_demand_gff, run, {"gff"}, {});
