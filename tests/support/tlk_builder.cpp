/*
 * Lays out a talk table in memory in one pass, writing the entry records to one buffer and their
 * texts to a second one that is joined on at the end. Overrides change only the numbers written,
 * never the layout.
 */
#include "support/tlk_builder.h"

#include "brinmarch/formats/byte_reader.h"

namespace fixtures {

using brinmarch::put_u32;

QByteArray build_tlk(const std::vector<TlkEntry>& entries, const TlkHeader& header)
{
    const auto n = static_cast<std::uint32_t>(entries.size());
    // Two entries give 20 + 40 * 2 = 100.
    const std::uint32_t data_at = 20 + 40 * n;

    QByteArray out = header.signature.left(8);
    out.append(8 - out.size(), '\0');
    put_u32(out, header.language);
    put_u32(out, header.count.value_or(n));
    put_u32(out, header.string_data_offset.value_or(data_at));

    QByteArray strings;
    for (const TlkEntry& e : entries) {
        put_u32(out, e.flags);
        out.append(16, '\0'); // sound resref
        put_u32(out, 0);      // volume variance
        put_u32(out, 0);      // pitch variance
        // Counted from the start of the string data: texts "ab" and "cde" get 0 and 2, since each
        // text is appended after its record.
        put_u32(out, e.offset.value_or(static_cast<std::uint32_t>(strings.size())));
        put_u32(out, e.size.value_or(static_cast<std::uint32_t>(e.text.size())));
        put_u32(out, 0); // sound length
        strings += e.text;
    }
    return out + strings;
}

QByteArray build_tlk_strings(const std::vector<QByteArray>& strings)
{
    std::vector<TlkEntry> entries;
    entries.reserve(strings.size());
    for (const QByteArray& s : strings)
        entries.push_back({s});
    return build_tlk(entries);
}

} // namespace fixtures
