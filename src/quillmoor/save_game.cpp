/*
 * Looks up the parts of a save folder on disk, giving nullopt instead of an error when a part is
 * missing.
 */
#include "quillmoor/save_game.h"

#include <QDir>
#include <QFileInfo>

namespace quillmoor {

namespace {
std::optional<QString> file_in(const QString& folder, const QString& name)
{
    const QString path = QDir(folder).filePath(name);
    // isFile is false for a folder that happens to carry the name, so such a folder counts as
    // missing.
    if (QFileInfo(path).isFile())
        return path;
    return std::nullopt;
}
} // namespace

QString SaveGame::name() const { return QFileInfo(folder).fileName(); }

std::optional<QString> SaveGame::sav_path() const
{
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    const QDir::Filters filters = QDir::Files | QDir::Hidden;
#else
    // Here the pattern also matches case, so "game.sav" is found and "GAME.SAV" is not.
    const QDir::Filters filters = QDir::Files | QDir::Hidden | QDir::CaseSensitive;
#endif
    const QStringList found = QDir(folder).entryList({QStringLiteral("*.sav")}, filters, QDir::Name);
    if (found.isEmpty())
        return std::nullopt;
    return QDir(folder).filePath(found.first());
}

std::optional<QString> SaveGame::player_bic() const { return file_in(folder, QStringLiteral("player.bic")); }

std::optional<QString> SaveGame::screenshot() const
{
    // The portrait is looked for when there is no screen.tga.
    if (auto s = file_in(folder, QStringLiteral("screen.tga")))
        return s;
    return file_in(folder, QStringLiteral("portrait.tga"));
}

} // namespace quillmoor
