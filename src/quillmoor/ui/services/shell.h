#pragma once

#include <QMainWindow>
#include <QString>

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
