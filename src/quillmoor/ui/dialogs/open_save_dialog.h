#pragma once

#include "quillmoor/save/save_game.h"
#include "quillmoor/ui/dialogs/open_save_state.h"
#include "quillmoor/ui/kit/tokens.h"

#include <QDialog>
#include <QModelIndex>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QLineEdit;
class QPushButton;

namespace quillmoor::ui {

class OpenSaveList;
class OpenSaveRows;

inline constexpr int OPEN_DIALOG_W = 680;
inline constexpr int OPEN_DIALOG_MIN_H = 460;
// Saves measured in full before the dialog shows; the rest settle this many per event-loop turn.
inline constexpr int EAGER_ROWS = 12;
inline constexpr int RESOLVE_BATCH = 4;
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
    // The list (object name "saveScroll") and its rows, which draw only the rows in sight.
    OpenSaveList* list() const;
    OpenSaveRows* rows() const;
    // The row of save `index` in the list; invalid while the search hides it.
    QModelIndex row_index(int index) const;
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
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace quillmoor::ui
