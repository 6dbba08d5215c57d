#pragma once

#include <QFrame>

#include <memory>

namespace quillmoor::ui {

class SaveEditorWindow;

inline constexpr int LEDGER_W = 420;

// The panel over the window's right edge listing every staged and undone change of the session.
// It owns no state: each refresh reads the window's current session, never opening one.
class ChangeLedger : public QFrame {
    Q_OBJECT
public:
    explicit ChangeLedger(SaveEditorWindow& window);
    ~ChangeLedger() override;

    void toggle();
    void reposition();
    void refresh();

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace quillmoor::ui
