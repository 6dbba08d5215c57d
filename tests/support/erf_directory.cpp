/*
 * Reads an archive's directory straight from its bytes. directory takes the count and the two list
 * positions from the header, then joins each 24-byte key to the offset and size its id selects.
 * Reads through u32 give 0 outside the buffer, so a cut-off archive yields fewer entries or zero
 * offsets.
 */
#include "support/erf_directory.h"

#include <QtEndian>

namespace test_erf {

namespace {
quint32 u32(const QByteArray& b, qint64 at)
{
    if (at < 0 || at + 4 > b.size())
        return 0;
    return qFromLittleEndian<quint32>(b.constData() + at);
}
} // namespace

QString Entry::file_name() const
{
    static const std::pair<int, const char*> ext[] = {
        {3, "tga"},    {6, "plt"},    {2012, "are"}, {2014, "ifo"}, {2015, "bic"}, {2017, "2da"},
        {2023, "git"}, {2025, "uti"}, {2027, "utc"}, {2029, "dlg"}, {2032, "utt"}, {2035, "uts"},
        {2038, "fac"}, {2040, "ute"}, {2042, "utd"}, {2044, "utp"}, {2046, "gic"}, {2047, "gui"},
        {2051, "utm"}, {2056, "jrl"}, {2058, "utw"}, {2064, "ssf"}, {2065, "hak"}, {2066, "nwm"},
        {2009, "nss"}, {2010, "ncs"}, {2002, "mdl"}, {2037, "itp"}, {2045, "dft"}, {2052, "dwk"},
    };
    for (const auto& [type, name] : ext)
        if (type == res_type)
            return resref + QLatin1Char('.') + QLatin1String(name);
    return resref + QLatin1Char('.') + QString::number(res_type);
}

std::vector<Entry> directory(const QByteArray& a)
{
    std::vector<Entry> out;
    if (a.size() < 160)
        return out;
    const quint32 count = u32(a, 16);
    const quint32 keys = u32(a, 24);
    const quint32 resources = u32(a, 28);
    for (quint32 i = 0; i < count; ++i) {
        // The 64-bit factor keeps a large count or position from wrapping before the bounds check.
        const qint64 key = keys + 24ll * i;
        if (key + 24 > a.size())
            break;
        Entry e;
        // A name shorter than 16 bytes ends at its first NUL; one that fills the field has none
        // and is kept whole.
        e.resref = QString::fromLatin1(a.mid(key, 16)).section(QChar(0), 0, 0).toLower();
        const quint32 id = u32(a, key + 16);
        e.res_type = qFromLittleEndian<quint16>(a.constData() + key + 20);
        // The key's id picks the slot, not `i`: with the list at 208, id 1 reads its offset at 216
        // and its size at 220.
        e.offset = u32(a, resources + 8ll * id);
        e.size = u32(a, resources + 8ll * id + 4);
        out.push_back(e);
    }
    return out;
}

} // namespace test_erf
