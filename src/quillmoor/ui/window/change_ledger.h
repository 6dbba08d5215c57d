#pragma once

#include <QFrame>

#include <memory>

class QLabel;
class QPushButton;

namespace quillmoor::ui {

class EditorShell;
class LedgerList;
class LedgerRows;

inline constexpr int LEDGER_W = 420;

// The panel over the window's right edge listing every staged and undone change of the session.
// It owns no state: each refresh reads the window's current session, never opening one. Its list
// paints only the rows in sight, and a closed panel lets go of its rows and is not refreshed.
// Escape closes it.
class ChangeLedger : public QFrame {
    Q_OBJECT
public:
    explicit ChangeLedger(EditorShell& window);
    ~ChangeLedger() override;

    void toggle();
    void reposition();
    void refresh();

    // Shows or hides the shadow backing with the panel.
    void setVisible(bool visible) override;

    // The pieces tests reach.
    QLabel* count_label() const;
    QPushButton* close_button() const;
    QPushButton* discard_all_button() const;
    QPushButton* save_button() const;
    LedgerList* list() const;
    LedgerRows* rows() const;
    // The line shown instead of the list when nothing is staged or undone.
    QLabel* empty_label() const;
    // The frame under the panel that casts its shadow.
    QWidget* backing() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace quillmoor::ui
