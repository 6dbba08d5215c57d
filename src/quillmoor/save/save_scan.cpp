#include "quillmoor/save/save_scan.h"

#include "brinmarch/background.h"
#include "brinmarch/small_file.h"
#include "quillmoor/save/file_ops.h"
#include "quillmoor/save/native_path.h"
#include "quillmoor/save/save_names.h"
#include "quillmoor/save/work_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <system_error>

namespace quillmoor
{

using namespace brinmarch;
namespace fs = std::filesystem;

namespace
{

// The game's nwn.ini holds a few dozen short sections; anything near this is not one.
constexpr qint64 MAX_INI_BYTES = qint64(1) << 20;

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

bool newer_first(const SaveGame& a, const SaveGame& b)
{
    if (a.saved && b.saved) return *a.saved > *b.saved;
    return a.saved.has_value() && !b.saved.has_value();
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

} // namespace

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

} // namespace quillmoor
