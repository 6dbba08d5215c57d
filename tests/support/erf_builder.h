#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

// ERF, SAV, HAK and MOD archives built in code for tests. Archives come from the project's own
// HAK writer with the tag patched; the one layout that writer cannot express (a localized
// description block between header and keys) is laid out here.
namespace erf_builder
{

struct Resource {
    QString resref;
    int res_type = 0;
    QByteArray data;
};

// Header tags, four characters each.
inline const QByteArray TAG_ERF = QByteArrayLiteral("ERF ");
inline const QByteArray TAG_HAK = QByteArrayLiteral("HAK ");
inline const QByteArray TAG_MOD = QByteArrayLiteral("MOD ");
inline const QByteArray TAG_SAV = QByteArrayLiteral("SAV ");

// The resources in order, data back to back after the resource list (160 + 32n), under `tag`.
QByteArray build(const std::vector<Resource>& resources, const QByteArray& tag = TAG_HAK);

// As `build`, with one localized string (language id, text) between header and key list, and
// the header's description StrRef set to `description_strref`.
QByteArray build_with_description(const std::vector<Resource>& resources, const QByteArray& tag,
                                  std::uint32_t language, const QByteArray& text,
                                  std::uint32_t description_strref = 0xFFFFFFFFu);

// Little-endian reads and writes of header words and entries in place.
void set_u32(QByteArray& bytes, qint64 offset, std::uint32_t value);
std::uint32_t get_u32(const QByteArray& bytes, qint64 offset);

// Positions in an archive from `build` with n resources.
inline qint64 key_offset(qint64 i)
{
    return 160 + 24 * i;
}
inline qint64 entry_offset(qint64 n, qint64 i)
{
    return 160 + 24 * n + 8 * i;
}

// Writes `bytes` to `path` (replacing it); false when that fails.
bool write_file(const QString& path, const QByteArray& bytes);

} // namespace erf_builder
