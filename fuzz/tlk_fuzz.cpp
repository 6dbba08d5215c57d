// Talk tables: the header is taken as it comes and strings are asked for around the count.
#include "fuzz_targets.h"

#include "brinmarch/formats/tlk_reader.h"

#include <QLoggingCategory>

#include <algorithm>

namespace {

int run(const std::uint8_t* data, std::size_t size)
{
    // A static initialiser runs once, so the filter is set for the first input and not again for
    // each one.
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("brinmarch.*.warning=false"));
        return true;
    }();
    (void)quiet;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<brinmarch::TlkTable> table = brinmarch::TlkReader::parse(bytes, QStringLiteral("fuzz.tlk"));
    if (!table)
        return 0;
    const std::int64_t count = table->count();
    // Capped so that a huge count cannot make one input slow: a count of 3 asks for -1 to 3, a
    // count of 1000 for -1 to 256.
    for (std::int64_t i = -1; i < std::min<std::int64_t>(count, 256) + 1; ++i)
        (void)table->get(i);
    // The loop above does not reach the end of a large table, so its edge is asked for here.
    for (std::int64_t i : {count - 1, count, count + 1, brinmarch::CUSTOM_TLK_BASE, std::int64_t(0xFFFFFFFF)})
        (void)table->get(i);
    return 0;
}

} // namespace

QUILLMOOR_FUZZ_TARGET(tlk, run, {"tlk"}, {});
