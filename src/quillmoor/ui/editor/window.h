#pragma once

#include "quillmoor/save_game.h"

#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace quillmoor {
class SaveEditor;
}

namespace quillmoor::ui {

class ChangeLedger;
class EditorHost;
class ElidingLabel;
class ItemIconSource;
class NavRow;
class SegmentedControl;
class SaveEditorWindow;

// What a section screen may offer the window. A screen that is a plain widget offers nothing.
class SectionScreen : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void refresh() {}
    // An empty value means the screen keeps no state across a rebuild.
    virtual std::any capture_state() const { return {}; }
    virtual void restore_state(const std::any& state) {}
};

// Section key to the function that builds its screen over the window.
using ScreenBuilder = std::function<QWidget*(SaveEditorWindow& window)>;
using ScreenBuilders = std::map<QString, ScreenBuilder>;
// The table windows are built with unless they are handed their own; empty until screens exist,
// so every section shows its placeholder card.
void set_default_screen_builders(ScreenBuilders builders);
const ScreenBuilders& default_screen_builders();

// Dialogs of the window that live elsewhere; an empty member does nothing. Set process-wide.
struct WindowActions {
    std::function<void(SaveEditorWindow&)> open_save;
    std::function<void(SaveEditorWindow&)> save_as_new;
    std::function<void(SaveEditorWindow&)> overwrite;
    std::function<void(SaveEditorWindow&)> settings;
};
WindowActions set_window_actions(WindowActions actions);

// The program's one main window: toolbar, sidebar of saves and sections, the content stack with
// lazily built section screens, the pending-changes footer.
class SaveEditorWindow : public QMainWindow {
    Q_OBJECT
public:
    SaveEditorWindow(std::vector<SaveGame> saves, EditorHost* host, QWidget* parent = nullptr,
                     std::optional<ScreenBuilders> builders = std::nullopt);
    ~SaveEditorWindow() override;

    // For an embedding host: the saves of its user folder and extra save folders, a window over
    // them, shown.
    static SaveEditorWindow* show_for(EditorHost* host, QWidget* parent = nullptr);

    // Services to screens.
    EditorHost* host() const { return m_host; }
    bool editing() const { return m_editing; }
    const SaveGame* save() const;
    // The session of the selected save, made on first use; throws SaveEditError without a save.
    SaveEditor& session();
    bool has_session() const { return m_session != nullptr; }
    // The current session without making one: showing a save never opens a session.
    SaveEditor* current_session() const { return m_session.get(); }
    // Forgets the session and its staged changes; the next session() rereads the save from disk.
    void drop_session();
    EditorHost* controller() const { return m_host; }
    QString rule_mode() const;
    ItemIconSource* icons() const { return m_icons.get(); }
    void notify_changed();

    const std::vector<SaveGame>& saves() const { return m_saves; }
    std::optional<QString> section_key() const { return m_section_key; }

    // Screens: `screen` builds on first request, `find_screen` never builds.
    QWidget* screen(const QString& key);
    QWidget* find_screen(const QString& key) const;
    QStringList built_sections() const;
    bool is_stale(const QString& key) const { return m_stale.contains(key); }

    void set_section(const QString& key);
    void select_save(int index);
    void set_edit_mode(bool on);
    void set_theme(const QString& name);
    void forget_game_tables();
    void reload_icons();
    // The Settings dialog over this window; the default of the settings action.
    void open_settings();
    void undo();
    void redo();

    // Saves and commits.
    // Puts a save written elsewhere (a restored backup) at the top of the list and selects it.
    void add_save(SaveGame save);
    // Re-scans the save folders; the selection, the session and the shown section stay.
    void reload_saves();
    void discard_all();
    void save_as_new();
    void overwrite_current();
    void toggle_ledger();
    ChangeLedger* ledger() const { return m_ledger; }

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
    QList<QPushButton*> save_rows() const { return m_save_rows; }
    ElidingLabel* save_label() const { return m_save_label; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void build_ui();
    QWidget* build_toolbar();
    QWidget* build_sidebar();
    QWidget* build_empty_state();
    QWidget* build_footer();
    QWidget* make_screen(const QString& key);
    QWidget* placeholder(const QString& key);
    QWidget* error_page(const QString& key, const QString& error);
    void show_empty_state();
    void install_shortcuts();
    void sync_edit_state();
    void refresh_pending();
    void refresh_screens();
    void refresh_one(const QString& key, QWidget* screen);
    bool safely(const std::function<void()>& fn);
    void rebuild();
    void rescan();
    bool confirm_discard(const QString& what);
    void update_save_label();
    void run_action(const std::function<void(SaveEditorWindow&)>& action);

    EditorHost* m_host = nullptr;
    ScreenBuilders m_builders;
    std::vector<SaveGame> m_saves;
    std::optional<int> m_current;
    std::unique_ptr<SaveEditor> m_session;
    std::shared_ptr<ItemIconSource> m_icons;
    bool m_editing = false;
    QString m_rule_mode = QStringLiteral("strict");
    std::map<QString, QWidget*> m_screens;
    std::optional<QString> m_section_key;
    QSet<QString> m_stale;
    std::map<QString, std::any> m_restore_states;
    bool m_rebuilding = false;

    std::map<QString, NavRow*> m_nav_rows;
    QList<QPushButton*> m_save_rows;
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
    QWidget* m_footer = nullptr;
    QLabel* m_footer_caption = nullptr;
    ChangeLedger* m_ledger = nullptr;
};

} // namespace quillmoor::ui
