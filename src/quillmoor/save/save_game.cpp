#include "quillmoor/save/save_game.h"

#include "brinmarch/background.h"
#include "brinmarch/errors.h"
#include "brinmarch/formats/byte_reader.h"
#include "brinmarch/formats/erf_reader.h"
#include "brinmarch/formats/erf_writer.h"
#include "brinmarch/formats/on_demand_gff.h"
#include "brinmarch/quote.h"
#include "brinmarch/small_file.h"
#include "quillmoor/errors.h"
#include "quillmoor/save/file_ops.h"
#include "quillmoor/save/native_path.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <exception>
#include <limits>
#include <string_view>
#include <system_error>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quillmoor
{

using namespace brinmarch;
namespace fs = std::filesystem;

namespace
{

constexpr int RES_ARE = 2012;
constexpr int RES_IFO = 2014;
constexpr quint32 TYPE_LOCSTRING = 12;
constexpr qsizetype MAX_NAME_BYTES = 240; // leaves room for the staging suffix within 255
// savenfo.txt holds one short line; a larger file is not worth reading whole during a scan.
constexpr qint64 MAX_LOCATION_BYTES = 64 << 10;
// The game's nwn.ini holds a few dozen short sections; anything near this is not one.
constexpr qint64 MAX_INI_BYTES = qint64(1) << 20;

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

std::optional<QDateTime> folder_time(const QString& folder)
{
    const QDateTime t = QFileInfo(folder).lastModified();
    if (!t.isValid()) return std::nullopt;
    return t;
}

// A new save being written or a copy being made by this program: not a save until it is moved
// into place. A folder of such a name without the marker is a save like any other. (An old save
// stepped aside by an overwrite is put back before the scan, and listed when it could not be.)
bool is_work_folder(const QString& folder)
{
    return (folder.endsWith(STAGING_SUFFIX) || folder.endsWith(COPY_SUFFIX)) && is_marked_work_folder(folder);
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

bool is_ascii_digits(QStringView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
}

bool newer_first(const SaveGame& a, const SaveGame& b)
{
    if (a.saved && b.saved) return *a.saved > *b.saved;
    return a.saved.has_value() && !b.saved.has_value();
}

std::optional<QString> area_name(ErfReader& reader, const QString& sav_path, const QString& resref)
{
    try {
        const std::optional<ErfResource> res = reader.find_resource(sav_path, resref, RES_ARE);
        if (!res || resource_range_problem(*res, QFileInfo(sav_path).size())) return std::nullopt;
        const OnDemandGff are(reader.read_resource_bytes(sav_path, *res));
        for (const GffFieldRef& f : are.iter_struct_fields(0)) {
            if (f.label != QLatin1String("Name") || f.type != TYPE_LOCSTRING) continue;
            const QString name = on_demand_text(are.read_value(f.type, f.raw)).trimmed();
            if (name.isEmpty()) return std::nullopt;
            return name;
        }
    } catch (const std::exception&) {
        // An unreadable area keeps its resref as its name.
    }
    return std::nullopt;
}

// Whether `folder`, not found under its path, stands for an entry of its parent whose name's
// bytes are not valid text: that name, decoded, reads the same but leads to no entry.
bool name_is_not_text(const QString& folder)
{
    const QString name = QFileInfo(folder).fileName();
    if (name.contains(QChar(QChar::ReplacementCharacter))) return true;
    std::error_code ec;
    for (fs::directory_iterator it(native_path(QFileInfo(folder).absolutePath()), ec), end; !ec && it != end;
         it.increment(ec)) {
        const fs::path entry = it->path().filename();
        if (!qt_can_name(entry) && from_native(entry) == name) return true;
    }
    return false;
}

// Why a listed folder without an archive here is not merely in the cloud; none when nothing
// says otherwise. Only names are looked at, so a cloud folder is not fetched.
std::optional<QString> why_not_openable(const QString& folder, const std::error_code& dir_error)
{
    const fs::path native = native_path(folder);
    std::error_code ec;
    const fs::file_status own = fs::symlink_status(native, ec);
    if (ec || !fs::exists(own)) {
        if (name_is_not_text(folder))
            return QStringLiteral(
                "The folder's name is not valid text in this system's encoding, so it cannot be "
                "opened; rename the folder.");
        return QStringLiteral(
            "The save is no longer there: its folder was deleted, moved or renamed (by the game or "
            "another window) since the list was made. Refresh the list of saves (F5).");
    }
    if (fs::is_symlink(own) && dir_error)
        return QStringLiteral("The save folder is a link to something that does not exist.");
    if (dir_error) return std::nullopt;
    const QStringList found = QDir(folder).entryList({QStringLiteral("*.sav")},
                                                     QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
    for (const QString& name : found) {
        const QFileInfo sav(QDir(folder).filePath(name));
        if (sav.isSymLink() && !sav.exists())
            return QStringLiteral("Its archive %1 is a link to something that does not exist.").arg(name);
        if (!sav.isFile())
            return QStringLiteral("Its archive %1 is not a regular file (a pipe, socket or device).")
                .arg(name);
    }
    return std::nullopt;
}

QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1 << 20), 'f', 1);
}

} // namespace

std::optional<QString> resource_range_problem(const ErfResource& resource, qint64 archive_size)
{
    if (resource.size < 0 || qint64(resource.offset) + resource.size > archive_size)
        return QStringLiteral(
                   "%1 runs past the end of the archive (%2 bytes at offset %3 in a file of %4 bytes)")
            .arg(resource.filename())
            .arg(resource.size)
            .arg(resource.offset)
            .arg(archive_size);
    if (resource.size > MAX_SAVE_GFF_BYTES)
        return QStringLiteral("%1 is %2 MB, far larger than any the game writes")
            .arg(resource.filename(), megabytes(resource.size));
    return std::nullopt;
}

QByteArray read_save_resource(ErfReader& reader, const QString& sav_path, const QString& resref, int res_type,
                              const QString& missing_message)
{
    const std::optional<ErfInfo> info = reader.read_info(sav_path);
    if (!info || !info->is_valid())
        throw SaveEditError(QStringLiteral("%1 is not a save archive").arg(sav_path));
    const std::optional<ErfResource> res = reader.find_resource(sav_path, resref, res_type);
    if (!res && info->resources.size() < info->entry_count)
        throw SaveEditError(QStringLiteral("the save's archive %1 is damaged or cut short: it holds %2 of the %3 "
                                           "resources it lists")
                                .arg(sav_path)
                                .arg(info->resources.size())
                                .arg(info->entry_count));
    if (!res) throw SaveEditError(missing_message);
    if (const auto problem = resource_range_problem(*res, QFileInfo(sav_path).size()))
        throw SaveEditError(QStringLiteral("the save's archive %1 is damaged: %2").arg(sav_path, *problem));
    return reader.read_resource_bytes(sav_path, *res);
}

QByteArray read_save_file(QFile& file)
{
    const qint64 size = file.size();
    if (size > MAX_SAVE_GFF_BYTES)
        throw SaveEditError(QStringLiteral("%1 is %2 MB, far larger than any the game writes; it is damaged")
                                .arg(file.fileName(), megabytes(size)));
    QByteArray bytes = file.read(MAX_SAVE_GFF_BYTES + 1);
    if (file.error() != QFileDevice::NoError)
        throw SaveEditError(QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString()));
    if (bytes.size() > MAX_SAVE_GFF_BYTES)
        throw SaveEditError(
            QStringLiteral("%1 is larger than any the game writes; it is damaged").arg(file.fileName()));
    return bytes;
}

QString ModuleSaveInfo::game_time() const
{
    if (year == 0) return QString();
    const QChar zero = QLatin1Char('0');
    return QStringLiteral("%1/%2/%3 %4:%5")
        .arg(year)
        .arg(month, 2, 10, zero)
        .arg(day, 2, 10, zero)
        .arg(hour, 2, 10, zero)
        .arg(minute, 2, 10, zero);
}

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

std::optional<ModuleSaveInfo> read_module_info(const QString& sav_path, bool read_area_names)
{
    ErfReader reader;
    const std::optional<ErfResource> module =
        reader.find_resource(sav_path, QStringLiteral("module"), RES_IFO);
    if (!module) return std::nullopt;
    // Refused before reading, so a damaged entry costs nothing however large it claims to be.
    if (const auto problem = resource_range_problem(*module, QFileInfo(sav_path).size()))
        throw FormatError(QStringLiteral("cannot read %1: %2").arg(sav_path, *problem));
    std::optional<OnDemandGff> gff;
    try {
        gff.emplace(reader.read_resource_bytes(sav_path, *module));
    } catch (const std::exception&) {
        return std::nullopt; // a module.ifo whose header cannot be read: the save has no summary
    }

    // A hostile module.ifo could share or loop its structs; the walk keeps the cost linear
    // and turns such a file into a FormatError, as for a truncated body.
    GffWalk walk(*gff);
    ModuleSaveInfo info;
    const std::pair<const char*, qint64 ModuleSaveInfo::*> integers[] = {
        {"Mod_XPScale", &ModuleSaveInfo::xp_scale},
        {"Mod_StartYear", &ModuleSaveInfo::year},
        {"Mod_StartMonth", &ModuleSaveInfo::month},
        {"Mod_StartDay", &ModuleSaveInfo::day},
        {"Mod_StartHour", &ModuleSaveInfo::hour},
        {"Mod_StartMinute", &ModuleSaveInfo::minute},
        {"Mod_MinPerHour", &ModuleSaveInfo::minutes_per_hour},
        {"Mod_DawnHour", &ModuleSaveInfo::dawn_hour},
        {"Mod_DuskHour", &ModuleSaveInfo::dusk_hour},
    };
    const std::pair<const char*, QString ModuleSaveInfo::*> texts[] = {
        {"Mod_Name", &ModuleSaveInfo::name},
        {"Mod_Description", &ModuleSaveInfo::description},
        {"Mod_Tag", &ModuleSaveInfo::tag},
        {"Mod_Entry_Area", &ModuleSaveInfo::entry_area},
        {"Mod_MinGameVer", &ModuleSaveInfo::min_game_version},
    };
    QStringList resrefs;
    for (const GffFieldRef& field : walk.fields(0)) {
        bool done = false;
        for (const auto& [label, member] : integers) {
            if (field.label == QLatin1String(label)) {
                if (const auto v = on_demand_integer(walk.value(field))) info.*member = *v;
                done = true;
                break;
            }
        }
        if (done) continue;
        for (const auto& [label, member] : texts) {
            if (field.label == QLatin1String(label)) {
                info.*member = on_demand_text(walk.value(field)).trimmed();
                done = true;
                break;
            }
        }
        if (done) continue;
        if (field.label == QLatin1String("Mod_Area_list")) {
            const OnDemandValue value = walk.value(field);
            if (const auto* entries = std::get_if<std::vector<quint32>>(&value))
                for (quint32 entry : *entries)
                    for (const GffFieldRef& f : walk.fields(entry))
                        if (f.label == QLatin1String("Area_Name"))
                            resrefs.append(on_demand_text(walk.value(f)));
        } else if (field.label == QLatin1String("Mod_HakList")) {
            const OnDemandValue value = walk.value(field);
            if (const auto* entries = std::get_if<std::vector<quint32>>(&value))
                for (quint32 entry : *entries)
                    for (const GffFieldRef& f : walk.fields(entry))
                        if (f.label == QLatin1String("Mod_Hak"))
                            if (const QString name = on_demand_text(walk.value(f)); !name.isEmpty())
                                info.haks.append(name);
        } else if (field.label == QLatin1String("Mod_PlayerList")) {
            const OnDemandValue value = walk.value(field);
            if (const auto* entries = std::get_if<std::vector<quint32>>(&value))
                info.player_count = qint64(entries->size());
        }
    }

    info.areas.reserve(size_t(resrefs.size()));
    for (const QString& resref : resrefs) {
        std::optional<QString> name;
        if (read_area_names) name = area_name(reader, sav_path, resref);
        info.areas.emplace_back(resref, name.value_or(resref));
    }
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

SaveGame save_game_at(const QString& folder)
{
    SaveGame game{folder};
    game.sav_available = game.sav_path().has_value();
    if (!game.sav_available) {
        std::error_code dir_error;
        (void)fs::is_directory(native_path(folder), dir_error);
        game.problem = why_not_openable(folder, dir_error);
    }
    // Reading a cloud-only folder's files would make the sync client download them.
    if (game.sav_available) game.location = get_location_in_game_save(folder).first;
    game.saved = folder_time(folder);
    return game;
}

QString backups_dir_for(const QString& save_folder)
{
    const QString saves_dir = QFileInfo(save_folder).absolutePath();
    return QDir(QFileInfo(saves_dir).absolutePath()).filePath(BACKUPS_FOLDER);
}

namespace
{

// A save found by a scan, and whether the listing showed its folder as a folder that is no link.
struct ScannedSave
{
    SaveGame game;
    bool plain_folder = false;
    // Holds a work marker: left by a commit that stopped once its new save was in place.
    bool marked = false;
};

// The folders the listing shows as folders and not links, by name: the type comes with the
// listing, so hundreds of saves need no check each.
QSet<QString> plain_folders_in(const fs::path& root)
{
    QSet<QString> plain;
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code link_ec, type_ec;
        if (!it->is_symlink(link_ec) && !link_ec && it->is_directory(type_ec) && !type_ec)
            plain.insert(from_native(it->path().filename()));
    }
    return plain;
}

// What the scan makes of one entry of a saves folder: none for a work folder, a file, or a
// folder that is no save.
std::optional<ScannedSave> examine_entry(const QString& saves_dir, const QString& name, bool plain_folder)
{
    const QString folder = QDir(saves_dir).filePath(name);
    if (is_passing_name(name) || is_work_folder(folder)) return std::nullopt;
    // An old save stepped aside by an overwrite at work now is that overwrite's: its new save
    // takes its name in a moment.
    if (name.endsWith(ASIDE_SUFFIX) && is_claimed(folder.chopped(ASIDE_SUFFIX.size()) + STAGING_SUFFIX))
        return std::nullopt;
    std::error_code dir_error;
    const bool is_dir = plain_folder || fs::is_directory(native_path(folder), dir_error);
    if (!is_dir && !dir_error) return std::nullopt;
    // A folder that cannot be examined (an offline cloud folder) counts as one without an archive.
    const bool has_archive = !dir_error && SaveGame{folder}.sav_path().has_value();
    const std::optional<QString> problem = has_archive ? std::nullopt : why_not_openable(folder, dir_error);
    if (!has_archive && !name.contains(SAVE_NAME_SEPARATOR)) {
        const bool marked = std::any_of(SAVE_MARKER_FILES.begin(), SAVE_MARKER_FILES.end(), [&](const QString& m) {
            std::error_code marker_error;
            return fs::exists(native_path(QDir(folder).filePath(m)), marker_error);
        });
        if (!marked) return std::nullopt;
    }
    SaveGame game{folder};
    game.sav_available = has_archive;
    game.problem = problem;
    if (has_archive) game.location = get_location_in_game_save(folder).first;
    game.saved = folder_time(folder);
    const bool marked = has_archive && QFileInfo::exists(QDir(folder).filePath(WORK_MARKER));
    return ScannedSave{std::move(game), plain_folder, marked};
}

std::vector<ScannedSave> scan_folder(const std::optional<QString>& saves_dir)
{
    if (!saves_dir || saves_dir->isEmpty()) return {};
    const fs::path root = native_path(*saves_dir);
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return {};
    const std::vector<QString> names = sorted_entry_names(root, ec);
    const QSet<QString> plain = plain_folders_in(root);

    // Each folder is looked at on its own, so hundreds of them are shared among a few threads:
    // most of a start-up's scan is waiting on the system's calls, one folder after another.
    std::vector<std::optional<ScannedSave>> found(names.size());
    brinmarch::for_each_index(names.size(), [&](std::size_t i) {
        found[i] = examine_entry(*saves_dir, names[i], plain.contains(names[i]));
    });
    std::vector<ScannedSave> saves;
    saves.reserve(found.size());
    for (std::optional<ScannedSave>& save : found)
        if (save) saves.push_back(std::move(*save));
    // A marker only ties an old save stepped aside to the new one: with none aside, and no
    // commit of that save at work, it has nothing left to say.
    for (const ScannedSave& save : saves) {
        const QString aside = aside_path(save.game.folder);
        if (!save.marked || file_ops().exists(aside)) continue;
        if (const auto claim = WorkFolderClaim::take(staging_path(save.game.folder));
            claim && !file_ops().exists(aside))
            unmark_work_folder(save.game.folder);
    }
    std::stable_sort(saves.begin(), saves.end(),
                     [](const ScannedSave& a, const ScannedSave& b) { return newer_first(a.game, b.game); });
    return saves;
}

} // namespace

std::vector<SaveGame> scan_save_games(const std::optional<QString>& saves_dir)
{
    std::vector<SaveGame> saves;
    for (ScannedSave& found : scan_folder(saves_dir))
        saves.push_back(std::move(found.game));
    return saves;
}

std::optional<QString> saves_alias_from_ini(const QString& user_dir)
{
    const QString ini = QDir(user_dir).filePath(QStringLiteral("nwn.ini"));
    const brinmarch::SmallFile read = brinmarch::read_small_file(ini, MAX_INI_BYTES);
    if (!read.bytes) {
        if (!read.missing) qWarning("%s not read: %s", qPrintable(ini), qPrintable(read.problem));
        return std::nullopt;
    }
    QString text = QString::fromUtf8(*read.bytes);
    text.remove(QChar(QChar::ReplacementCharacter));

    static const QRegularExpression line_break(QStringLiteral("\r\n|\r|\n"));
    bool in_alias = false;
    std::optional<QString> value;
    for (const QString& raw : text.split(line_break)) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']')) && line.size() >= 2) {
            in_alias = line.mid(1, line.size() - 2).trimmed().toLower() == QLatin1String("alias");
            continue;
        }
        if (!in_alias) continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0 || line.left(eq).trimmed().toLower() != QLatin1String("saves")) continue;
        value = line.mid(eq + 1).trimmed();
        break;
    }
    if (!value) return std::nullopt;
    QString v = *value;
    qsizetype begin = 0, end = v.size();
    while (begin < end && v.at(begin) == QLatin1Char('"'))
        ++begin;
    while (end > begin && v.at(end - 1) == QLatin1Char('"'))
        --end;
    v = v.mid(begin, end - begin);
    if (v.isEmpty()) return std::nullopt;

    static const QRegularExpression windows_absolute(QStringLiteral("^(?:[A-Za-z]:[\\\\/]|\\\\\\\\)"));
    const bool for_windows = windows_absolute.match(v).hasMatch();
    const bool for_posix = v.startsWith(QLatin1Char('/'));
    QString path;
#ifdef Q_OS_WIN
    static const QRegularExpression drive_relative(QStringLiteral("^[A-Za-z]:"));
    if (for_windows)
        path = v;
    else if (for_posix ||
             drive_relative.match(v).hasMatch()) // "C:saves" would leave the drive's current folder
        return std::nullopt;
    else
        path = user_dir + QLatin1Char('/') + v;
#else
    if (for_posix)
        path = v;
    else if (for_windows)
        return std::nullopt;
    else
        path = user_dir + QLatin1Char('/') + v;
#endif
    if (!QFileInfo(path).isDir()) return std::nullopt;
    return path;
}

std::optional<QString> primary_saves_dir(const std::optional<QString>& user_dir)
{
    if (!user_dir || user_dir->isEmpty()) return std::nullopt;
    if (auto alias = saves_alias_from_ini(*user_dir)) return alias;
    return QDir(*user_dir).filePath(QStringLiteral("saves"));
}

bool has_saves_directory(const std::optional<QString>& user_dir, const QStringList& extra_dirs)
{
    if (const auto primary = primary_saves_dir(user_dir); primary && QFileInfo(*primary).isDir()) return true;
    return std::any_of(extra_dirs.begin(), extra_dirs.end(),
                       [](const QString& d) { return !d.isEmpty() && QFileInfo(d).isDir(); });
}

std::vector<SaveGame> scan_all_saves(const std::optional<QString>& user_dir, const QStringList& extra_dirs)
{
    std::vector<std::optional<QString>> folders;
    if (user_dir && !user_dir->isEmpty()) folders.push_back(primary_saves_dir(user_dir));
    for (const QString& d : extra_dirs)
        folders.push_back(d);

    std::vector<SaveGame> all;
    QSet<QString> seen;
    for (const auto& folder : folders) {
        // A save folder that is no link is named the same under the saves folder's real path:
        // resolving the path of every one of hundreds of saves is most of a start-up's scan.
        const QString real_dir = folder ? QFileInfo(*folder).canonicalFilePath() : QString();
        for (auto& [game, plain_folder, marked] : scan_folder(folder)) {
            QString key;
            if (!real_dir.isEmpty() && plain_folder)
                key = real_dir + QLatin1Char('/') + QFileInfo(game.folder).fileName();
            else
                key = QFileInfo(game.folder).canonicalFilePath();
            if (key.isEmpty()) key = game.folder;
            if (seen.contains(key)) continue;
            seen.insert(key);
            all.push_back(std::move(game));
        }
    }
    std::stable_sort(all.begin(), all.end(), newer_first);
    return all;
}

std::optional<qint64> save_folder_number(const QString& folder_name)
{
    const qsizetype sep = folder_name.indexOf(SAVE_NAME_SEPARATOR);
    if (sep < 0) return std::nullopt;
    const QStringView digits = QStringView(folder_name).left(sep);
    if (!is_ascii_digits(digits)) return std::nullopt;
    qint64 value = 0;
    for (QChar c : digits) {
        const int d = c.unicode() - '0';
        if (value > (std::numeric_limits<qint64>::max() - d) / 10) return std::numeric_limits<qint64>::max();
        value = value * 10 + d;
    }
    return value;
}

QString save_folder_name(int number, const QString& name)
{
    return QStringLiteral("%1").arg(number, 6, 10, QLatin1Char('0')) + SAVE_NAME_SEPARATOR + name;
}

int next_free_save_number(const QString& saves_dir)
{
    QStringList names;
    std::error_code ec;
    fs::directory_iterator it(native_path(saves_dir), ec);
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const QString name = from_native(it->path().filename());
        names.append(name);
        // A save with a long name stepped aside keeps its number while its overwrite is at work.
        if (name.startsWith(QLatin1Char('.')) && name.endsWith(ASIDE_SUFFIX))
            if (const std::optional<QString> folder = save_folder_of(QDir(saves_dir).filePath(name)))
                names.append(QFileInfo(*folder).fileName());
    }
    if (ec) throw IoError(saves_dir, QString::fromLocal8Bit(ec.message()));
    return next_free_save_number(names, saves_dir);
}

int next_free_save_number(const QStringList& entry_names, const QString& saves_dir)
{
    std::vector<bool> used(size_t(SAVE_NUMBER_LIMIT) + 1, false);
    for (const QString& name : entry_names)
        if (const auto n = save_folder_number(name); n && *n >= 1 && *n <= SAVE_NUMBER_LIMIT)
            used[size_t(*n)] = true;
    for (int n = 1; n <= SAVE_NUMBER_LIMIT; ++n)
        if (!used[size_t(n)]) return n;
    throw SaveEditError(QStringLiteral("no free save number in %1: every number from 1 to %2 is taken")
                            .arg(saves_dir)
                            .arg(SAVE_NUMBER_LIMIT));
}

std::optional<QString> unsafe_folder_name_reason(const QString& name)
{
    if (name.trimmed().isEmpty()) return QStringLiteral("the name is empty");
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("the name is a folder reference");
    for (QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
            return QStringLiteral("the name holds a folder separator");
        if (c == QChar(0)) return QStringLiteral("the name holds a NUL character");
    }
    // A folder made under a work name would read as this program's work to an older version of
    // it, and to a copy of it on a folder that ignores case.
    for (const QString& suffix : {STAGING_SUFFIX, ASIDE_SUFFIX, COPY_SUFFIX, LOCK_SUFFIX})
        if (name.endsWith(suffix, Qt::CaseInsensitive))
            return QStringLiteral("the name ends with %1, which this program keeps for its own work folders; "
                                  "choose another name")
                .arg(quoted(suffix));
    return std::nullopt;
}

std::optional<QString> invalid_save_name_reason(const QString& name)
{
    if (const auto reason = unsafe_folder_name_reason(name)) return reason;
    for (QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return QStringLiteral("the name holds a control character");
        if (QStringLiteral("<>:\"|?*").contains(c))
            return QStringLiteral("the name holds %1, which Windows does not allow in folder names")
                .arg(quoted(QString(c)));
    }
    if (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        return QStringLiteral("the name ends with a dot or a blank");
    static const QStringList devices = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                        QStringLiteral("NUL")};
    const QString base = name.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    const bool numbered = base.size() == 4 &&
                          (base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT"))) &&
                          base.at(3) >= QLatin1Char('1') && base.at(3) <= QLatin1Char('9');
    if (devices.contains(base) || numbered)
        return QStringLiteral("the name is reserved for a device on Windows");
    if (name.toUtf8().size() > MAX_NAME_BYTES) return QStringLiteral("the name is too long");
    return std::nullopt;
}

// A cut-short or damaged archive would be copied as what can be read of it and then pass the
// verify, which compares against the same reading: refuse it, naming what is wrong.
std::optional<QString> archive_damage(const QString& sav_path)
{
    QFile file(sav_path);
    if (!file.open(QIODevice::ReadOnly)) throw IoError(sav_path, file.errorString());
    const ErfInfo info = parse_erf_directory(file, sav_path);
    if (!info.is_valid()) return QStringLiteral("it is not an archive");
    if (!info.version_read())
        return QStringLiteral("it is an archive of version %1, which this program does not read")
            .arg(quoted(info.version));
    if (info.damage) return info.damage;
    if (!file.seek(0)) throw IoError(sav_path, file.errorString());
    const Bytes head = file.read(ERF_HEADER_SIZE);
    const qint64 listed = head.size() >= 32 ? qint64(ByteReader(head).u32(ERF_OFF_ENTRY_COUNT)) : 0;
    if (listed != info.resources.size())
        return QStringLiteral("only %1 of its %2 resources can be read").arg(info.resources.size()).arg(listed);
    for (const ErfResource& r : info.resources)
        if (const auto problem = resource_range_problem(r, file.size())) return *problem;
    return std::nullopt;
}

std::optional<QString> archive_edit_refusal(const QString& sav_path)
{
    const QString shown = QDir::toNativeSeparators(sav_path);
    {
        QFile file(sav_path);
        if (!file.open(QIODevice::ReadOnly)) throw IoError(sav_path, file.errorString());
        const ErfInfo info = parse_erf_directory(file, sav_path);
        if (info.is_valid() && !info.version_read())
            return QStringLiteral("The save's archive %1 is of version %2, which this program does not read: it "
                                  "reads and writes V1.0 archives, as the game makes them.")
                .arg(shown, quoted(info.version));
    }
    if (const std::optional<QString> why = archive_damage(sav_path))
        return QStringLiteral("The save's archive %1 is damaged: %2.").arg(shown, *why);
    // The commit writes the archive anew from the same plan: what it would refuse, refused now.
    QFile file(sav_path);
    if (!file.open(QIODevice::ReadOnly)) throw IoError(sav_path, file.errorString());
    try {
        plan_erf(file, sav_path, {});
    } catch (const FormatError& e) {
        return QStringLiteral("The save's archive %1 is laid out in a way this program cannot write back: %2. It "
                              "writes only archives whose directory comes before the resource data, as the "
                              "game makes them.")
            .arg(shown, e.message());
    }
    return std::nullopt;
}

void refuse_damaged_archive(const QString& sav_path)
{
    if (const std::optional<QString> why = archive_damage(sav_path))
        throw SaveEditError(
            QStringLiteral("cannot save: the save's archive %1 is damaged: %2").arg(sav_path, *why));
}

QString backup_name(const QString& backups, const QString& save_name)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // The save's name is cut short where the whole would not fit beside the copy's work suffix:
    // the game makes names of up to 255 bytes.
    const auto named = [&](const QString& prefix) {
        QString kept = save_name;
        if (QFile::encodeName(prefix + kept + COPY_SUFFIX).size() <= NAME_LIMIT) return prefix + kept;
        while (!kept.isEmpty() && QFile::encodeName(prefix + kept + COPY_SUFFIX).size() > NAME_LIMIT)
            kept.chop(kept.size() >= 2 && kept.back().isLowSurrogate() ? 2 : 1);
        // Where it was cut, not ending as Windows would not name a folder.
        while (kept.endsWith(QLatin1Char(' ')) || kept.endsWith(QLatin1Char('.')))
            kept.chop(1);
        return prefix + kept;
    };
    QString name = named(stamp + QStringLiteral(" - "));
    // A name whose copy is under way, or was left by a copy that was cut short, is taken too:
    // the copy for this one would meet it.
    const auto taken = [&](const QString& candidate) {
        const QString path = QDir(backups).filePath(candidate);
        return file_ops().exists(path) || file_ops().exists(path + COPY_SUFFIX);
    };
    for (int n = 2; taken(name); ++n)
        name = named(stamp + QStringLiteral(".%1 - ").arg(n));
    return QDir(backups).filePath(name);
}

namespace
{

// access(2)'s bits, which every system the game runs on gives the same values.
constexpr int MAY_READ = 4, MAY_WRITE = 2, MAY_SEARCH = 1;

// Whether this process may reach `path` for `mode`, as its effective user.
bool may_access(const fs::path& path, int mode)
{
#ifdef Q_OS_UNIX
    return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
#else
    const QFileInfo info(from_native(path));
    return (!(mode & MAY_WRITE) || info.isWritable()) && (!(mode & MAY_READ) || info.isReadable());
#endif
}

bool may_access(const QString& path, int mode)
{
    return may_access(native_path(path), mode);
}

// Whether a rename can take the folder `from` into the folder `into`: one device, and (on a
// system that rewrites a moved folder's "..") a folder it may write to.
bool can_move_into(const QString& from, const QString& into)
{
    FileOps& fs = file_ops();
    if (QFileInfo(from).isSymLink() || !fs.same_device(from, into)) return false;
#ifdef Q_OS_UNIX
    return may_access(from, MAY_WRITE);
#else
    return true;
#endif
}

// The first entry below `folder`, itself included, that a copy could not read; none when
// every one can be.
std::optional<QString> first_unreadable(const QString& folder)
{
#ifdef Q_OS_UNIX
    if (!may_access(folder, MAY_READ | MAY_SEARCH)) return folder;
    std::error_code ec;
    fs::recursive_directory_iterator it(native_path(folder), ec);
    for (fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        if (it.depth() >= MAX_COPY_DEPTH) it.disable_recursion_pending();
        std::error_code kind_error;
        const fs::file_type kind = it->symlink_status(kind_error).type();
        // A link is copied as a link; anything but a file or a folder refuses the copy by name.
        if (kind == fs::file_type::directory ? !may_access(it->path(), MAY_READ | MAY_SEARCH)
            : kind == fs::file_type::regular ? !may_access(it->path(), MAY_READ)
                                             : false)
            return shown_path(it->path());
    }
    if (ec) return folder;
#else
    Q_UNUSED(folder);
#endif
    return std::nullopt;
}

// The work folder a save folder stepped aside or staged is deleted through: beside the save it
// stood for, under the claim its commit holds.
QString deletion_folder(const QString& from)
{
    const QFileInfo info(from);
    QString folder = from;
    if (info.fileName().endsWith(ASIDE_SUFFIX) || info.fileName().endsWith(STAGING_SUFFIX)) {
        folder = save_folder_of(from).value_or(from);
    } else {
        // A long-named old save steps aside into a folder of its own, under its own name.
        const QString save = QDir(QFileInfo(info.absolutePath()).absolutePath()).filePath(info.fileName());
        if (QDir::cleanPath(aside_path(save)) == QDir::cleanPath(info.absoluteFilePath())) folder = save;
    }
    return copy_path(folder);
}

// Whether the folder can be made writable to be deleted once it is copied: its own, or
// writable already.
bool can_be_emptied(const QString& folder)
{
#ifdef Q_OS_UNIX
    struct stat st {};
    return may_access(folder, MAY_WRITE) ||
           (::lstat(QFile::encodeName(folder).constData(), &st) == 0 && st.st_uid == ::geteuid());
#else
    Q_UNUSED(folder);
    return true;
#endif
}

} // namespace

namespace
{

// Why a copy of the save folder `folder` cannot fit in the folder `into` of the backups: the
// room it needs and the room there; none when it fits or the system cannot tell.
std::optional<QString> backups_disk_full(const QString& folder, const QString& into)
{
    const std::optional<qint64> free = file_ops().free_space(into);
    if (!free) return std::nullopt;
    const qint64 needed = room_for_copy(folder);
    if (needed <= *free) return std::nullopt;
    return QStringLiteral("the backups disk is full: the old save needs %1 in the backups folder %2, which has "
                          "%3 free")
        .arg(size_text(needed), into, size_text(*free));
}

} // namespace

std::optional<QString> backup_refusal(const QString& folder, const QString& backups_dir)
{
    FileOps& fs = file_ops();
    // The backups folder, or the nearest folder above it that it will be made in.
    QString existing = QDir::cleanPath(QFileInfo(backups_dir).absoluteFilePath());
    while (!fs.exists(existing) && QFileInfo(existing).absolutePath() != existing)
        existing = QFileInfo(existing).absolutePath();
    const QString start = QStringLiteral("cannot overwrite %1 with a backup: ").arg(folder);
    const QString end = QStringLiteral("; make it writable, or overwrite without a backup");
    if (!fs.is_dir(existing))
        return start + QStringLiteral("the backups folder %1 cannot be made, as %2 is not a folder")
                           .arg(backups_dir, existing) + end;
    if (!may_access(existing, MAY_WRITE | MAY_SEARCH))
        return start + (existing == QDir::cleanPath(QFileInfo(backups_dir).absoluteFilePath())
                            ? QStringLiteral("the backups folder %1 cannot be written to").arg(existing)
                            : QStringLiteral("the backups folder %1 cannot be made, as %2 cannot be written to")
                                  .arg(backups_dir, existing)) +
               end;
    if (can_move_into(folder, existing)) return std::nullopt;
    // Not to be moved there (a read-only folder, another device): copied, which needs only
    // reading, and then deleted from the saves folder.
    if (const std::optional<QString> unreadable = first_unreadable(folder))
        return start +
               QStringLiteral("the old save can neither be moved into the backups folder %1 nor copied there, as "
                              "%2 cannot be read; make it readable, or overwrite without a backup")
                   .arg(backups_dir, *unreadable);
    if (!can_be_emptied(folder))
        return start + QStringLiteral("the old save can neither be moved into the backups folder %1 nor deleted "
                                      "from the saves folder once copied there, as it cannot be written to")
                           .arg(backups_dir) +
               end;
    // Copied, it needs its room there: found out now, before the new save takes its place.
    if (const std::optional<QString> full = backups_disk_full(folder, existing))
        return start + *full + QStringLiteral("; make room there, or overwrite without a backup");
    return std::nullopt;
}

// Moves a save folder to `target` in the backups folder: renamed when it can be, else copied
// under a work name, checked, renamed and only then deleted. A save folder that is a link is
// copied too, so the backup holds the save and not a link to it.
void move_into_backups(const QString& from, const QString& target)
{
    FileOps& fs = file_ops();
    if (can_move_into(from, QFileInfo(target).absolutePath())) {
        try {
            fs.rename(from, target);
            return;
        } catch (...) {
            if (moved(from, target)) return;
            // Refused all the same (a mount point between, a folder the system keeps): copied.
            if (!fs.exists(from) || fs.exists(target)) throw;
        }
    }
    const QString partial = target + COPY_SUFFIX;
    LockRefusal refusal;
    const auto claim = WorkFolderClaim::take(partial, &refusal);
    if (!claim)
        throw SaveEditError(refusal.busy ? QStringLiteral("%1 is in use by another copy").arg(partial)
                                         : refusal.reason);
    // Free names are picked beside copies under way, so one here is a leftover of this
    // program's, or a folder it does not own.
    if (fs.exists(partial)) {
        if (!is_marked_work_folder(partial))
            throw SaveEditError(
                QStringLiteral("%1 is in the way; move it out of the backups folder, then try "
                               "again")
                    .arg(partial));
        remove_work_folder(partial);
    }
    const QString backups = QFileInfo(target).absolutePath();
    if (const std::optional<QString> full = backups_disk_full(from, backups)) throw SaveEditError(*full);
    try {
        copy_through_work_folder(from, partial, target);
    } catch (const std::exception& e) {
        // Room taken meanwhile, or less than the system said: the cause is named.
        const std::optional<QString> full = backups_disk_full(from, backups);
        const QString reason = QString::fromUtf8(e.what());
        if (full || reason.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))))
            throw SaveEditError(QStringLiteral("the backups disk is full: %1").arg(reason));
        throw;
    }
    // Deleted only inside a marked folder: cut short, what is left of it is no second backup.
    delete_through_work_folder(from, deletion_folder(from));
}

} // namespace quillmoor
