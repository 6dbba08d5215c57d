#include "quillmoor/ui/editor/discovery.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <utility>

namespace quillmoor::ui {

namespace {

std::vector<SaveGame> scan_folder(const QString& saves_dir)
{
    std::vector<SaveGame> saves;
    const QFileInfoList entries = QDir(saves_dir).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        SaveGame save;
        save.folder = entry.filePath();
        QFile nfo(QDir(save.folder).filePath(QStringLiteral("savenfo.txt")));
        if (nfo.open(QIODevice::ReadOnly))
            save.location = QString::fromLatin1(nfo.readAll()).section(QLatin1Char('\n'), 0, 0).trimmed();
        save.saved = entry.lastModified();
        save.sav_available = save.sav_path().has_value();
        saves.push_back(std::move(save));
    }
    return saves;
}

SaveDiscovery& current()
{
    static SaveDiscovery d = fallback_save_discovery();
    return d;
}

} // namespace

SaveDiscovery fallback_save_discovery()
{
    SaveDiscovery d;
    d.primary_saves_dir = [](const std::optional<QString>& user_dir) -> std::optional<QString> {
        if (!user_dir)
            return std::nullopt;
        return QDir(*user_dir).filePath(QStringLiteral("saves"));
    };
    d.has_saves_directory = [d](const std::optional<QString>& user_dir, const QStringList& extra) {
        if (auto primary = d.primary_saves_dir(user_dir); primary && QFileInfo(*primary).isDir())
            return true;
        return std::any_of(extra.begin(), extra.end(), [](const QString& e) { return QFileInfo(e).isDir(); });
    };
    d.scan_all_saves = [d](const std::optional<QString>& user_dir, const QStringList& extra) {
        QStringList dirs;
        if (auto primary = d.primary_saves_dir(user_dir))
            dirs << *primary;
        dirs << extra;
        std::vector<SaveGame> all;
        QSet<QString> seen;
        for (const QString& dir : dirs) {
            for (SaveGame& save : scan_folder(dir)) {
                const QString key = QFileInfo(save.folder).canonicalFilePath();
                if (seen.contains(key))
                    continue;
                seen.insert(key);
                all.push_back(std::move(save));
            }
        }
        std::stable_sort(all.begin(), all.end(), [](const SaveGame& a, const SaveGame& b) {
            return a.saved.value_or(QDateTime()) > b.saved.value_or(QDateTime());
        });
        return all;
    };
    return d;
}

SaveDiscovery set_save_discovery(SaveDiscovery discovery)
{
    const SaveDiscovery fallback = fallback_save_discovery();
    if (!discovery.scan_all_saves)
        discovery.scan_all_saves = fallback.scan_all_saves;
    if (!discovery.primary_saves_dir)
        discovery.primary_saves_dir = fallback.primary_saves_dir;
    if (!discovery.has_saves_directory)
        discovery.has_saves_directory = fallback.has_saves_directory;
    return std::exchange(current(), std::move(discovery));
}

const SaveDiscovery& save_discovery() { return current(); }

std::vector<SaveGame> scan_all_saves(const std::optional<QString>& user_dir, const QStringList& extra_dirs)
{
    return current().scan_all_saves(user_dir, extra_dirs);
}

std::optional<QString> primary_saves_dir(const std::optional<QString>& user_dir)
{
    return current().primary_saves_dir(user_dir);
}

bool has_saves_directory(const std::optional<QString>& user_dir, const QStringList& extra_dirs)
{
    return current().has_saves_directory(user_dir, extra_dirs);
}

} // namespace quillmoor::ui
