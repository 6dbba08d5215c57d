#pragma once

#include "quillmoor/save/save_game.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace quillmoor::ui {

// What the Open Save dialog has measured of one save.
struct SaveState {
    SaveGame save;
    QString module;
    std::optional<QDateTime> saved;
    qint64 size = 0;
    // "normal", "readonly", "corrupt", "cloud", "unopenable" or "pending".
    QString state;

    bool openable() const;
    bool resolved() const;
    QString action_label() const;
};

// Whether a folder can be written; replaceable because tests run as root, who can write anywhere.
using WriteCheck = std::function<bool(const QString& folder)>;
// Installs a check (an empty one restores the operating system's test); returns the previous one.
WriteCheck set_write_check(WriteCheck check);

// The total size of the files below `folder`, links not followed; 0 when it cannot be listed.
qint64 folder_size(const QString& folder);

SaveState inspect_save(const SaveGame& save, bool resolve);
SaveState& resolve_state(SaveState& state);
QString human_size(qint64 bytes);
QString meta_text(const SaveState& state);
// The badge of a state and its explanation; empty for "normal" and "pending".
QString badge_text(const QString& state);
QString badge_tooltip(const QString& state);
// The explanation of a save's badge: for a save that cannot be opened, why.
QString badge_tooltip_of(const SaveState& state);
// Whether a state's badge is drawn in the danger colour.
bool badge_is_danger(const QString& state);

} // namespace quillmoor::ui
