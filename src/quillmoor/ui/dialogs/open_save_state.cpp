#include "quillmoor/save/module_info.h"
#include "quillmoor/ui/dialogs/open_save_state.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <utility>

#ifdef Q_OS_WIN
// Raised while asking, so that QFileInfo reads the folder's access lists instead of its attributes.
extern Q_CORE_EXPORT int qt_ntfs_permission_lookup;
#else
#include <unistd.h>
#endif

namespace quillmoor::ui {

namespace {

const QString NORMAL = QStringLiteral("normal");
const QString READONLY = QStringLiteral("readonly");
const QString CORRUPT = QStringLiteral("corrupt");
const QString CLOUD = QStringLiteral("cloud");
// The scan found why the save cannot be opened (a dangling link, a pipe for an archive, a folder
// name that is not text): say that, not "in cloud".
const QString UNOPENABLE = QStringLiteral("unopenable");
const QString PENDING = QStringLiteral("pending");
const QString SEPARATOR = QStringLiteral("  \u00B7  ");
const QString NO_VALUE = QStringLiteral("\u2014");

WriteCheck& write_check()
{
    static WriteCheck check;
    return check;
}

bool os_can_write(const QString& folder)
{
#ifdef Q_OS_WIN
    ++qt_ntfs_permission_lookup;
    const bool writable = QFileInfo(folder).isWritable();
    --qt_ntfs_permission_lookup;
    return writable;
#else
    return ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
#endif
}

bool can_write(const QString& folder)
{
    const WriteCheck& check = write_check();
    return check ? check(folder) : os_can_write(folder);
}

} // namespace

bool SaveState::openable() const { return state == NORMAL || state == READONLY; }
bool SaveState::resolved() const { return state != PENDING; }
QString SaveState::action_label() const
{
    return state == READONLY ? QStringLiteral("Open read-only") : QStringLiteral("Open");
}

WriteCheck set_write_check(WriteCheck check) { return std::exchange(write_check(), std::move(check)); }

qint64 folder_size(const QString& folder)
{
    if (folder.isEmpty())
        return 0;
    // Links are skipped, not followed: a link back up the tree would otherwise never end, and a
    // link out of the folder is not part of the save.
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot |
                                QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    qint64 total = 0;
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isFile() && !info.isSymLink())
            total += qMax<qint64>(0, info.size());
    }
    return total;
}

SaveState inspect_save(const SaveGame& save, bool resolve)
{
    SaveState s;
    s.save = save;
    s.saved = save.saved;
    s.size = folder_size(save.folder);
    s.state = save.problem ? UNOPENABLE : save.sav_available ? PENDING : CLOUD;
    if (resolve)
        resolve_state(s);
    return s;
}

SaveState& resolve_state(SaveState& state)
{
    if (state.resolved())
        return state;
    std::optional<ModuleSaveInfo> info;
    try {
        // Area names cost one more archive lookup per area; the list never shows them.
        info = state.save.module_info(false);
    } catch (...) {
        info.reset(); // the row says the save is damaged, which is all the list tells of it
    }
    if (!info) {
        state.state = CORRUPT;
    } else {
        bool writable = false;
        try {
            writable = can_write(state.save.folder);
        } catch (...) {
            writable = false; // a folder not known to take a write is shown read-only
        }
        state.state = writable ? NORMAL : READONLY;
    }
    state.module = info && !info->name.isEmpty() ? info->name : NO_VALUE;
    return state;
}

QString human_size(qint64 bytes)
{
    constexpr qint64 GB = 1073741824;
    constexpr qint64 MB = 1048576;
    // nearbyint rounds halves to the even neighbour under the default rounding mode.
    if (bytes >= GB)
        return QString::number(double(bytes) / double(GB), 'f', 1) + QStringLiteral(" GB");
    if (bytes >= MB)
        return QString::number(qint64(std::nearbyint(double(bytes) / double(MB)))) + QStringLiteral(" MB");
    return QString::number(qint64(std::nearbyint(double(qMax<qint64>(0, bytes)) / 1024.0))) + QStringLiteral(" KB");
}

QString meta_text(const SaveState& state)
{
    const QString stamp = state.saved && state.saved->isValid()
                              ? state.saved->toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                              : NO_VALUE;
    if (state.state == UNOPENABLE)
        return *state.save.problem;
    if (state.state == CLOUD) {
        const QString location = state.save.location.trimmed();
        const QString where = location.isEmpty() || location == GAME_LOCATION_FAILED
                                  ? QStringLiteral("Not downloaded to this device")
                                  : location;
        return where + SEPARATOR + stamp;
    }
    const QString module = state.state == PENDING ? QStringLiteral("Reading\u2026") : state.module;
    return module + SEPARATOR + stamp + SEPARATOR + human_size(state.size);
}

QString badge_text(const QString& state)
{
    if (state == CORRUPT)
        return QStringLiteral("corrupt");
    if (state == READONLY)
        return QStringLiteral("readonly");
    if (state == CLOUD)
        return QStringLiteral("in cloud");
    if (state == UNOPENABLE)
        return QStringLiteral("cannot open");
    return {};
}

QString badge_tooltip(const QString& state)
{
    if (state == CORRUPT)
        return QStringLiteral("This save's module.ifo could not be decoded, so it cannot be opened.");
    if (state == READONLY)
        return QStringLiteral("This save's folder is not writable \u2014 it can be opened, but not overwritten.");
    if (state == CLOUD)
        return QStringLiteral("This save is stored only in the cloud and is not downloaded to this device, so it "
                              "cannot be opened yet. Make it available offline \u2014 e.g. in OneDrive, right-click "
                              "the save folder and choose \u201CAlways keep on this device\u201D \u2014 then reopen.");
    return {};
}

QString badge_tooltip_of(const SaveState& state)
{
    return state.state == UNOPENABLE && state.save.problem ? *state.save.problem : badge_tooltip(state.state);
}

bool badge_is_danger(const QString& state) { return state == CORRUPT || state == UNOPENABLE; }

} // namespace quillmoor::ui
