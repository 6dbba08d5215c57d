#pragma once

#include "quillmoor/save/save_game.h"
#include "quillmoor/ui/kit/tokens.h"

#include <QDateTime>
#include <QDialog>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLineEdit;
class QPushButton;

namespace quillmoor::ui {

inline constexpr int OPEN_DIALOG_W = 680;
inline constexpr int OPEN_DIALOG_MIN_H = 460;
// Saves measured in full before the dialog shows; the rest settle this many per event-loop turn.
inline constexpr int EAGER_ROWS = 12;
inline constexpr int RESOLVE_BATCH = 4;
// Rows made before the dialog shows, and per event-loop turn after it: hundreds of rows made at
// once kept the dialog from appearing.
inline constexpr int FIRST_ROWS = 40;
inline constexpr int ROW_BATCH = 40;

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

// The text-field style of the two commit dialogs, in the monospace family unless another is given.
QString input_qss(const char* family = MONO_FAMILY);

class OpenSaveDialog : public QDialog {
    Q_OBJECT
public:
    explicit OpenSaveDialog(std::vector<SaveGame> saves, QWidget* parent = nullptr);
    ~OpenSaveDialog() override;

    // The chosen save after the dialog was accepted, or none.
    std::optional<SaveGame> selected_save() const;

    // What a press on a row does: chooses that save when it is openable; false otherwise.
    bool choose(int index);
    std::optional<int> chosen_index() const;
    const std::vector<SaveState>& states() const;
    // Row `index` (object name "saveRow", its labels "rowName", "rowMeta" and "rowBadge"); null
    // while it is not made yet.
    QWidget* row(int index) const;
    QLineEdit* search_field() const;
    QPushButton* open_button() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Up, Down, Page Up and Page Down in the search field and in the list, and Home and End in
    // the list, move the choice through the rows in sight; Return in the list opens it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void move_choice(int key);
    // One turn of the settling pump: the next few pending saves.
    void settle_turn();
    void build_rows(int count);
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace quillmoor::ui
