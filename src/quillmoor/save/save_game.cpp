#include "quillmoor/save/save_game.h"

#include "brinmarch/small_file.h"
#include "quillmoor/save/module_info.h"
#include "quillmoor/save/native_path.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <chrono>
#include <string_view>
#include <system_error>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace quillmoor
{

using namespace brinmarch;
namespace fs = std::filesystem;

namespace
{

// savenfo.txt holds one short line; a larger file is not worth reading whole during a scan.
constexpr qint64 MAX_LOCATION_BYTES = 64 << 10;

std::optional<QString> file_in(const QString& folder, const QString& name)
{
    const QString path = QDir(folder).filePath(name);
    if (QFileInfo(path).isFile()) return path;
    return std::nullopt;
}

struct ArchiveIdentity {
    qint64 size = 0;
    qint64 mtime_ns = 0;
};

std::optional<ArchiveIdentity> archive_identity(const QString& path)
{
    std::error_code ec;
    const fs::path p = native_path(path);
    const auto size = fs::file_size(p, ec);
    if (ec) return std::nullopt;
    const auto time = fs::last_write_time(p, ec);
    if (ec) return std::nullopt;
    return ArchiveIdentity{
        qint64(size),
        qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count())};
}

bool ends_with_sav(std::string_view bytes, Qt::CaseSensitivity case_sensitivity)
{
    constexpr std::string_view suffix = ".sav";
    if (bytes.size() < suffix.size()) return false;
    const std::string_view tail = bytes.substr(bytes.size() - suffix.size());
    if (case_sensitivity == Qt::CaseSensitive) return tail == suffix;
    return std::equal(tail.begin(), tail.end(), suffix.begin(),
                      [](char a, char b) { return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b; });
}

} // namespace

QString SaveGame::name() const
{
    return QFileInfo(folder).fileName();
}

std::optional<QString> SaveGame::sav_path() const
{
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    const Qt::CaseSensitivity case_sensitivity = Qt::CaseInsensitive;
#else
    const Qt::CaseSensitivity case_sensitivity = Qt::CaseSensitive;
#endif
    // The first file by name ending in .sav, hidden ones too. Listed directly: a name filter
    // compiled a pattern for every folder, and a start-up lists hundreds of them.
    std::optional<QString> first;
    const auto consider = [&](const fs::path& entry, const auto& is_regular_file) {
        // An archive must be named by a path Qt can open.
        if (!qt_can_name(entry)) return;
        const QString name = from_native(entry);
        if (!name.endsWith(QLatin1String(".sav"), case_sensitivity) || (first && *first < name)) return;
        if (is_regular_file()) first = name;
    };
#ifdef Q_OS_UNIX
    // Listed by the system's own calls: the library's listing looks at each folder three times
    // more, and a start-up lists hundreds.
    const fs::path native = native_path(folder);
    if (DIR* dir = ::opendir(native.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view bytes(entry->d_name);
            // Only a name whose bytes end in ".sav" can read as one: the rest are not converted.
            if (!ends_with_sav(bytes, case_sensitivity)) continue;
            const fs::path name(bytes);
            consider(name, [&] {
                if (entry->d_type == DT_REG) return true;
                if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) return false;
                struct stat st {};
                return ::stat((native / name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
            });
        }
        ::closedir(dir);
    }
#else
    std::error_code ec;
    for (fs::directory_iterator it(native_path(folder), ec), end; !ec && it != end; it.increment(ec))
        consider(it->path().filename(), [&] {
            std::error_code type_ec;
            return it->is_regular_file(type_ec);
        });
#endif
    if (!first) return std::nullopt;
    return QDir(folder).filePath(*first);
}

std::optional<QString> SaveGame::player_bic() const
{
    return file_in(folder, QStringLiteral("player.bic"));
}

std::optional<QString> SaveGame::screenshot() const
{
    for (const QString& name : SCREENSHOT_NAMES)
        if (auto s = file_in(folder, name)) return s;
    return std::nullopt;
}

std::optional<ModuleSaveInfo> SaveGame::module_info(bool read_area_names) const
{
    const std::optional<QString> sav = sav_path();
    if (!sav) return std::nullopt;
    const std::optional<ArchiveIdentity> id = archive_identity(*sav);
    if (id && module_memo && module_memo->path == *sav && module_memo->size == id->size &&
        module_memo->mtime_ns == id->mtime_ns && (module_memo->with_area_names || !read_area_names))
        return module_memo->info;
    std::optional<ModuleSaveInfo> info = read_module_info(*sav, read_area_names);
    if (id) module_memo = ModuleInfoMemo{*sav, id->size, id->mtime_ns, read_area_names, info};
    return info;
}

std::pair<QString, std::optional<QString>> get_location_in_game_save(const QString& folder)
{
    const QString path = QDir(folder).filePath(SAVE_INFO_FILE);
    const brinmarch::SmallFile read = brinmarch::read_small_file(path, MAX_LOCATION_BYTES, brinmarch::OverLimit::ReadPrefix);
    if (read.missing)
        return {GAME_LOCATION_FAILED, QStringLiteral("%1 not found in %2").arg(SAVE_INFO_FILE, folder)};
    if (!read.bytes) return {GAME_LOCATION_FAILED, QStringLiteral("%1: %2").arg(path, read.problem)};
    const QByteArray& bytes = *read.bytes;

    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes);
    if (utf8.hasError()) text = QString::fromLatin1(bytes);
    // A line break or a stray control byte would break the one line the list shows.
    text.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    qsizetype start = 0;
    while (start < text.size() && text.at(start) == QLatin1Char('.'))
        ++start;
    while (start < text.size() && text.at(start).isSpace())
        ++start;
    return {text.mid(start), std::nullopt};
}

} // namespace quillmoor
