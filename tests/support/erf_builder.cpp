/*
 * Turns a list of resources into archive bytes with brinmarch::build_hak and then edits the result
 * in place. build overwrites the leading tag; build_with_description starts from build's output,
 * splices a string block in at byte 160, and corrects the header words and data offsets that the
 * splice displaces. write_file puts finished bytes on disk.
 */
#include "support/erf_builder.h"

#include "brinmarch/formats/erf_writer.h"

#include <QFile>
#include <QtEndian>

namespace erf_builder
{

namespace
{

std::vector<brinmarch::HakEntry> hak_entries(const std::vector<Resource>& resources)
{
    std::vector<brinmarch::HakEntry> out;
    for (const Resource& r : resources)
        out.push_back({r.resref, r.res_type, r.data});
    return out;
}

void put(QByteArray& out, std::uint32_t v)
{
    char b[4];
    qToLittleEndian<quint32>(v, b);
    out.append(b, 4);
}

} // namespace

// The four bytes from `offset` must already exist, since neither this nor get_u32 checks the
// range.
void set_u32(QByteArray& bytes, qint64 offset, std::uint32_t value)
{
    qToLittleEndian<quint32>(value, bytes.data() + offset);
}

std::uint32_t get_u32(const QByteArray& bytes, qint64 offset)
{
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}

QByteArray build(const std::vector<Resource>& resources, const QByteArray& tag)
{
    QByteArray out = brinmarch::build_hak(hak_entries(resources));
    // `tag` needs four characters: a shorter one would shrink the archive and put the offsets
    // stored in it out.
    out.replace(0, 4, tag.left(4));
    return out;
}

QByteArray build_with_description(const std::vector<Resource>& resources, const QByteArray& tag,
                                  std::uint32_t language, const QByteArray& text,
                                  std::uint32_t description_strref)
{
    // Localized string: language id, length, text; everything after it moves down by its size.
    QByteArray loc;
    put(loc, language);
    put(loc, std::uint32_t(text.size()));
    loc.append(text);

    const QByteArray plain = build(resources, tag);
    const qint64 n = resources.size();
    const qint64 shift = loc.size();
    QByteArray out = plain.left(160) + loc + plain.mid(160);
    set_u32(out, 8, 1);
    set_u32(out, 12, std::uint32_t(shift));
    set_u32(out, 24, std::uint32_t(160 + shift));
    set_u32(out, 28, std::uint32_t(160 + shift + 24 * n));
    set_u32(out, 40, description_strref);
    for (qint64 i = 0; i < n; ++i) {
        // With two resources and a 5-byte text the block is 4 + 4 + 5 = 13 bytes, so the keys
        // start at 173, the resource list at 221 and the second slot is 229. Only the offset word
        // grows by 13; the size word after it stays.
        const qint64 slot = 160 + shift + 24 * n + 8 * i;
        set_u32(out, slot, get_u32(out, slot) + std::uint32_t(shift));
    }
    return out;
}

bool write_file(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace erf_builder
