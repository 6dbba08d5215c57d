#pragma once

#include "quillmoor/save_game.h"

#include <QDateTime>
#include <QDialog>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace quillmoor::ui {

inline constexpr int OPEN_DIALOG_W = 680;
inline constexpr int OPEN_DIALOG_MIN_H = 460;

// What the Open Save dialog has measured of one save.
struct SaveState {
    SaveGame save;
    QString module;
    std::optional<QDateTime> saved;
    qint64 size = 0;
    // "normal", "readonly", "corrupt", "cloud" or "pending".
    QString state;

    bool openable() const;
    bool resolved() const;
    QString action_label() const;
};

// Whether a folder can be written; replaceable because tests run as root, who can write anywhere.
using WriteCheck = std::function<bool(const QString& folder)>;
// Installs a check (an empty one restores the operating system's test); returns the previous one.
WriteCheck set_write_check(WriteCheck check);

SaveState inspect_save(const SaveGame& save, bool resolve);
SaveState& resolve_state(SaveState& state);
QString human_size(qint64 bytes);
QString meta_text(const SaveState& state);

class OpenSaveDialog : public QDialog {
    Q_OBJECT
public:
    explicit OpenSaveDialog(std::vector<SaveGame> saves, QWidget* parent = nullptr);
    ~OpenSaveDialog() override;

    // The chosen save after the dialog was accepted, or none.
    std::optional<SaveGame> selected_save() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace quillmoor::ui
