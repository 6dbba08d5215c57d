#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace quillmoor
{
class SaveEditor;
}

namespace quillmoor::ui
{

class WindowServices;

inline const QString EDIT_FAILED = QStringLiteral("Edit failed");

// The one way a screen or dialog stages: runs `edit` on the session under a guard that shows any
// error in a critical box titled `title` (parented to `parent`), takes back everything `edit`
// staged when it fails part-way, so a flow of several calls leaves nothing half-done staged or
// offered to redo, and then brings the footer, the ledger and the screens up to date once.
// Returns whether `edit` ran to its end. The box comes after the refresh, so while it shows, the
// footer and the ledger already say what is still staged.
//
// The visible screen is rebuilt before this returns: a caller started from one of its own widgets
// touches none of them afterwards.
bool stage_edit(WindowServices& services, QWidget* parent,
                const std::function<void(SaveEditor& session)>& edit, const QString& title = EDIT_FAILED);

// stage_edit without the box, for a caller that reports the failure in its own place: the error's
// text when opening the session or `edit` failed, none when `edit` ran to its end.
std::optional<QString> stage_edit_reporting(WindowServices& services,
                                            const std::function<void(SaveEditor& session)>& edit);

} // namespace quillmoor::ui
