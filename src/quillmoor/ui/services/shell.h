#pragma once

#include <QMainWindow>
#include <QString>

#include <cstddef>
#include <exception>
#include <functional>

namespace quillmoor
{
class SaveEditor;
struct SaveGame;
} // namespace quillmoor

namespace quillmoor::ui
{

class EditorHost;

// The main window as its own parts reach it: its services, the ledger and the Settings dialog
// are built over this, not over SaveEditorWindow, so that none of them needs the window's header.
// It holds the shell's state (the gate, the selection, the session) and the actions they set off.
class EditorShell : public QMainWindow
{
    Q_OBJECT
public:
    using QMainWindow::QMainWindow;

    // The gate, the selection and the session.
    virtual EditorHost* host() const = 0;
    virtual bool editing() const = 0;
    virtual const SaveGame* save() const = 0;
    virtual SaveEditor& session() = 0;
    virtual SaveEditor* current_session() const = 0;
    virtual void drop_session() = 0;
    virtual QString rule_mode() const = 0;
    virtual void notify_changed() = 0;

    // A job over the session that runs off the GUI thread: while it runs, the window says
    // `busy_text` over its content and nothing reads or changes the session (its actions wait,
    // navigation and other keys still answer). `done` runs on the GUI thread once it ended, with
    // what it threw (null when it went through); not at all should the window be gone.
    virtual void run_session_job(const QString& busy_text, std::function<void()> job,
                                 std::function<void(std::exception_ptr)> done) = 0;
    virtual bool session_busy() const = 0;
    // Whether a replay of this many commands is long enough to leave the GUI thread for.
    virtual bool replays_in_background(size_t commands) const = 0;

    // Saves and commits.
    virtual void add_save(SaveGame save) = 0;
    virtual void reload_saves() = 0;
    virtual void discard_all() = 0;
    virtual void save_as_new() = 0;

    // Look and game data.
    virtual void set_theme(const QString& name) = 0;
    virtual void forget_game_tables() = 0;
    virtual void reload_icons() = 0;
};

} // namespace quillmoor::ui
