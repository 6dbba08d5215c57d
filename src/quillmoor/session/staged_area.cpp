#include "quillmoor/session/staged_area.h"

#include "quillmoor/save/save_game.h"
#include "quillmoor/session/save_editor.h"

#include <QLoggingCategory>

namespace quillmoor
{

using namespace brinmarch;

namespace
{

// Under the area reader's name: one switch shows what either could not read.
Q_LOGGING_CATEGORY(log_staged_area, "quillmoor.save_area", QtWarningMsg)

} // namespace

std::optional<AreaContents> read_staged_area_contents(SaveEditor& session, const QString& resref,
                                                      const ItemNameResolver* resolver)
{
    const std::optional<QString> sav_path = session.save().sav_path();
    std::optional<Bytes> staged;
    try {
        staged = session.staged_area_bytes(resref);
    } catch (const std::exception& e) {
        // Showing the area from disk instead would offer paths into a different tree.
        qCWarning(log_staged_area, "staged area %s could not be written out: %s", qUtf8Printable(resref),
                  e.what());
        return std::nullopt;
    }
    if (!staged) return sav_path ? read_area_contents(*sav_path, resref, resolver) : std::nullopt;
    std::optional<Bytes> are;
    if (sav_path) are = read_archive_resource(*sav_path, resref, RES_TYPE_ARE);
    return read_area_contents(*staged, are, resref, resolver);
}

} // namespace quillmoor
