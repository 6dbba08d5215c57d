#pragma once

#include "quillmoor/save/save_game.h"
#include "quillmoor/ui/window/next_save_folder.h"
#include "quillmoor/ui/window/pending_footer.h"
#include "quillmoor/ui/window/save_list.h"
#include "quillmoor/ui/window/save_row.h"
#include "quillmoor/ui/services/shell.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/services/window_services.h"

#include <QFuture>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QString>
#include <QWidget>

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QBoxLayout;
class QLabel;
class QStackedWidget;

namespace quillmoor {
class SaveEditor;
}

namespace quillmoor::ui {

struct SaveDialogOptions;
class ChangeLedger;
class EditorServices;
class EditorHost;
class ElidingLabel;
class NavRow;
class SegmentedControl;

// The saves a window takes while they are still being looked for. Made only from a scan, never
// from an empty brace, which stands for no saves.
struct PendingSaves {
    explicit PendingSaves(QFuture<std::vector<SaveGame>> running) : scan(std::move(running)) {}
    QFuture<std::vector<SaveGame>> scan;
};

// The table windows are built with unless they are handed their own: the program's screens
// (standard_screens); a section without a screen shows its placeholder card.
const ScreenBuilders& default_screen_builders();

// The program's one main window: toolbar, sidebar of saves and sections, the content stack with
// lazily built section screens, the pending-changes footer, the ledger and the commits. Its
// screens are built over its services (EditorServices), never over the window itself. The frame
// is in window.cpp, the selection and the gate in window_saves.cpp, the footer and the commits in
// window_commit.cpp; the save list's rows are a SaveList (save_list.h).
class SaveEditorWindow : public EditorShell
{
    Q_OBJECT
public:
    SaveEditorWindow(std::vector<SaveGame> saves, EditorHost* host, QWidget* parent = nullptr,
                     std::optional<ScreenBuilders> builders = std::nullopt);
    // A window whose saves are still being looked for: the frame shows at once, with the first
    // section chosen and an empty list; the list, the selection and the first screen (or the
    // no-saves page) come when the scan ends.
    SaveEditorWindow(PendingSaves saves, EditorHost* host, QWidget* parent = nullptr,
                     std::optional<ScreenBuilders> builders = std::nullopt);
    ~SaveEditorWindow() override;

    // For an embedding host: the saves of its user folder and extra save folders, a window over
    // them, shown.
    static SaveEditorWindow* show_for(EditorHost* host, QWidget* parent = nullptr);

    // The services the window's screens and dialogs receive (editor_services.h).
    EditorServices& services() const { return *m_services; }

    // The gate, the selection and the session: the shell's own state, which its services read.
    EditorHost* host() const override { return m_host; }
    bool editing() const override { return m_editing; }
    const SaveGame* save() const override;
    // The session of the selected save, made on first use; throws SaveEditError without a save.
    SaveEditor& session() override;
    bool has_session() const { return m_session != nullptr; }
    // The current session without making one: showing a save never opens a session.
    SaveEditor* current_session() const override { return m_session.get(); }
    // Forgets the session and its staged changes; the next session() rereads the save from disk.
    void drop_session() override;
    QString rule_mode() const override;
    // Updates the footer, the dots, the buttons and the ledger, refreshes the shown screen and
    // marks the other built screens stale.
    void notify_changed() override;

    // The session's slow jobs (window_jobs.cpp).
    void run_session_job(const QString& busy_text, std::function<void()> job,
                         std::function<void(std::exception_ptr)> done) override;
    bool session_busy() const override { return m_job_running; }
    bool replays_in_background(size_t commands) const override { return commands >= m_background_from; }
    // Replays of at least this many commands leave the GUI thread.
    void set_background_replays_from(size_t commands) { m_background_from = commands; }
    // The page shown over the content while a job runs, and its text.
    QWidget* busy_page() const { return m_busy_page; }

    const std::vector<SaveGame>& saves() const { return m_saves; }
    // The start's scan has not delivered its saves yet.
    bool scanning_saves() const { return m_scanning; }
    std::optional<QString> section_key() const { return m_section_key; }

    // Screens: `screen` builds on first request, `find_screen` never builds.
    QWidget* screen(const QString& key);
    QWidget* find_screen(const QString& key) const;
    QStringList built_sections() const;
    bool is_stale(const QString& key) const { return m_stale.contains(key); }

    void set_section(const QString& key);
    // Makes a save current; true when it is current afterwards, false when the user kept the
    // previous one or the save cannot be opened.
    bool select_save(const SaveGame& save);
    bool select_save(int index);
    void set_edit_mode(bool on);
    void set_theme(const QString& name) override;
    void forget_game_tables() override;
    void reload_icons() override;
    void undo();
    void redo();

    // Saves and commits.
    // Puts a save written elsewhere (a restored backup) at the top of the list and selects it.
    void add_save(SaveGame save) override;
    // Re-scans the save folders; the selection, the session and the shown section stay.
    void reload_saves() override;
    // The Open Save dialog; selects the save chosen.
    void choose_save();
    void discard_all() override;
    // The Save dialog, then the commit.
    void save_as_new() override;
    void overwrite_current();
    // The commits without their dialog: what Save as New and Overwrite do once it was accepted.
    void save_as_new_named(const QString& name);
    void overwrite_with(bool backup);
    // What the Save dialog is built with in a mode ("new" or "overwrite").
    SaveDialogOptions save_dialog_options(const QString& mode) const;
    // hollowmere_backups beside the current save's saves folder; empty without a save.
    QString backups_dir() const;
    void toggle_ledger();
    // The change ledger, made when first asked for.
    ChangeLedger* ledger();

    // The pieces tests and the commit flows reach.
    QStackedWidget* stack() const { return m_stack; }
    QWidget* empty_page() const { return m_empty_page; }
    NavRow* nav_row(const QString& key) const;
    QPushButton* edit_pill() const { return m_edit_pill; }
    QPushButton* save_as_button() const { return m_save_as; }
    QPushButton* overwrite_button() const { return m_overwrite; }
    QPushButton* undo_button() const { return m_undo; }
    QPushButton* redo_button() const { return m_redo; }
    SegmentedControl* rule_control() const { return m_rule; }
    SegmentedControl* theme_control() const { return m_theme; }
    QWidget* footer() const { return m_footer; }
    QLabel* footer_caption() const { return m_footer ? m_footer->caption() : nullptr; }
    // The footer's sample lines as shown (elided), in order.
    QList<QLabel*> footer_samples() const { return m_footer ? m_footer->samples() : QList<QLabel*>{}; }
    QPushButton* review_button() const { return m_footer ? m_footer->review_button() : nullptr; }
    QPushButton* discard_button() const { return m_footer ? m_footer->discard_button() : nullptr; }
    // Every row, the ones still waiting for their turn built first.
    QList<SaveRow*> save_rows() const { return m_save_list->save_rows(); }
    SaveRow* current_row() const { return m_save_list->current_row(); }
    ElidingLabel* save_label() const { return m_save_label; }

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The frame (window.cpp).
    // What both constructors build before the saves are known: the services, the list and the frame.
    void build_frame();
    void build_ui();
    // Each goes into its place first and is filled there: a styled tree moved into the window
    // is restyled whole.
    void build_toolbar(QBoxLayout& into);
    void build_sidebar(QBoxLayout& into);
    QWidget* build_empty_state();
    QWidget* build_footer();
    QWidget* make_screen(const QString& key);
    QWidget* placeholder(const QString& key);
    QWidget* error_page(const QString& key, const QString& error);
    void show_empty_state();
    // The start's section: its row checked at once, its screen built on a later turn, once the
    // frame has painted, so that the window appears before anything of the game is read.
    void show_first_section(const QString& key);
    void first_screen_turn(bool after_paint);
    void install_shortcuts();
    // The Settings dialog over this window; the default of the settings action.
    void open_settings();
    void refresh_screens();
    void refresh_one(const QString& key, QWidget* screen);
    bool safely(const std::function<void()>& fn);
    void rebuild();

    // The selection and the gate (window_saves.cpp).
    // Toolbar "Refresh" and F5: re-scan, then select the first openable save when none is current.
    void refresh_saves();
    // The no-saves page's "Rescan".
    void rescan();
    std::optional<SaveGame> first_openable_save() const;
    // The start's scan ended: its saves are listed, the first openable one selected and the
    // chosen section's screen built (or the no-saves page shown).
    void take_scanned_saves();
    // Waits for the start's scan, for what needs the saves at once.
    void finish_scan();
    void sync_edit_state();
    // Whether the selected save can be opened for editing; tells the player why not.
    bool may_edit_current();
    // Says so when the loose player.bic cannot be read and the archive's copy is what is edited.
    void warn_unreadable_character();
    void update_save_label();

    // The session's slow jobs (window_jobs.cpp).
    void set_busy(const QString& text);
    void end_busy();
    // Runs an undo or a redo: off the GUI thread when its replay is long.
    void replay_step(const QString& busy_text, const QString& failure_title, size_t replayed,
                     std::function<bool(SaveEditor&)> step);

    // The footer and the commits (window_commit.cpp).
    void refresh_pending();
    // Asks before staged changes are dropped; true for "go ahead".
    bool confirm_discard(const QString& what);
    // Runs a commit off the window's thread, the window busy and the footer showing how far it
    // has come; `done` hears, back on the window's thread, what the commit threw.
    void run_commit(std::function<void(const std::function<void(qint64, qint64)>&)> commit,
                    std::function<void(std::exception_ptr)> done);
    // After every commit's end: a close that waited for it goes on when the changes are written.
    void commit_ended();
    // The game saved over the save being edited: offers to read it again and stage the changes
    // over it, then shows in the ledger what came through and names what was left out.
    void offer_reread(const QString& change);
    // With staged changes: Save as New…, Discard or Cancel; whether the window may close.
    bool confirm_close();
    // A typed value still in a focused field stages when the field loses focus: make that happen
    // before the staged state is read.
    static void flush_focused_editor();
    // Runs the Save dialog; the name typed (mode "new"), whether a backup is wanted; none when it
    // was not accepted (a "Review changes" close toggles the ledger).
    struct SaveAnswer {
        QString name;
        bool backup = true;
    };
    std::optional<SaveAnswer> run_save_dialog(const QString& mode);

    EditorHost* m_host = nullptr;
    ScreenBuilders m_builders;
    std::vector<SaveGame> m_saves;
    std::optional<SaveGame> m_current;
    std::unique_ptr<SaveEditor> m_session;
    bool m_editing = false;
    QString m_rule_mode = QStringLiteral("strict");
    std::map<QString, QWidget*> m_screens;
    std::optional<QString> m_section_key;
    QSet<QString> m_stale;
    std::map<QString, std::any> m_restore_states;
    bool m_rebuilding = false;
    // The start's screen is still to be built; the frame has painted.
    bool m_first_screen_due = false;
    bool m_painted = false;
    // The first paint asked for the turn that builds the start's screen.
    bool m_after_paint_turn_asked = false;

    std::map<QString, NavRow*> m_nav_rows;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_empty_page = nullptr;
    ElidingLabel* m_save_label = nullptr;
    QPushButton* m_edit_pill = nullptr;
    QPushButton* m_save_as = nullptr;
    QPushButton* m_overwrite = nullptr;
    QPushButton* m_undo = nullptr;
    QPushButton* m_redo = nullptr;
    SegmentedControl* m_rule = nullptr;
    SegmentedControl* m_theme = nullptr;
    PendingFooter* m_footer = nullptr;
    ChangeLedger* m_ledger = nullptr;

    std::unique_ptr<EditorServices> m_services;
    std::unique_ptr<SaveList> m_save_list;

    // The start's scan of the save folders, waited for before the window goes; until it ends
    // the list is empty and no save is selected.
    QFuture<std::vector<SaveGame>> m_scan;
    bool m_scanning = false;

    // The job over the session off the GUI thread, waited for before the window goes.
    QFuture<void> m_job;
    bool m_job_running = false;
    // A close asked for while the job ran: asked again once it ended.
    bool m_close_after_job = false;
    // A close waits for the Save as New it asked for.
    bool m_close_after_commit = false;
    // Screens that missed a refresh while the job ran.
    bool m_refresh_after_job = false;
    size_t m_background_from = 256;
    QWidget* m_busy_page = nullptr;
    QLabel* m_busy_label = nullptr;
    QPointer<QWidget> m_shown_before_busy;
    QPointer<QWidget> m_focus_before_busy;
};

} // namespace quillmoor::ui
