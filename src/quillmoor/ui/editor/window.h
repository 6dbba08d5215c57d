#pragma once

#include "quillmoor/save_game.h"
#include "quillmoor/ui/editor/tokens.h"
#include "quillmoor/ui/editor/item_naming.h"

#include <QColor>
#include <QMainWindow>
#include <QPixmap>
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
#include <vector>

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace brinmarch {
struct CharacterInfo;
struct FeatAdvice;
class ClassTable;
class HakStack;
class ItemNameResolver;
class ItemPropertyTables;
class LookTables;
class PortraitSource;
class PrcAdvisor;
class PrcIndexBuild;
class RaceTable;
class TableReader;
} // namespace brinmarch

namespace quillmoor {
class SaveEditor;
}

namespace quillmoor::ui {

struct SaveDialogOptions;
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
// The table windows are built with unless they are handed their own: the program's screens
// (standard_screens); a section without a screen shows its placeholder card.
void set_default_screen_builders(ScreenBuilders builders);
const ScreenBuilders& default_screen_builders();

// The width each footer sample is elided to.
inline constexpr int CHIP_WIDTH = 300;
// Rows are at least a thumbnail plus 16 pixels high.
inline constexpr int SAVE_ROW_MIN_H = SAVE_THUMB + 16;

// The folder a Save as New writes: `saves_dir` joined with the smallest free number from 1 to
// SAVE_NUMBER_LIMIT as six digits, " - " and `name` trimmed. Raises SaveEditError naming the
// problem when the name cannot name a folder or every number is taken, IoError when the saves
// folder cannot be listed.
QString next_save_folder(const QString& saves_dir, const QString& name);
// The same over entry names already listed.
QString next_save_folder(const QStringList& entry_names, const QString& saves_dir, const QString& name);

// The colours and fonts save rows paint with, taken from the active palette once per list.
struct SaveRowLook;
std::shared_ptr<const SaveRowLook> save_row_look();

// One save of the sidebar: a checkable row with the screenshot chip, the name without its
// number and the location line. The row paints its chip and text itself: hundreds of rows of
// child labels under the window's stylesheet took most of a second to build and polish.
class SaveRow : public QPushButton {
    Q_OBJECT
public:
    explicit SaveRow(SaveGame save, std::shared_ptr<const SaveRowLook> look = nullptr, QWidget* parent = nullptr);
    ~SaveRow() override;
    const SaveGame& save() const { return m_save; }
    // Replaces the "SV" text with the picture.
    void set_thumbnail(const QPixmap& picture);
    bool has_thumbnail() const { return m_thumbnail.has_value(); }
    // "SV" until a picture arrives, then empty.
    QString chip_text() const;
    QRect chip_rect() const;
    QString name_text() const { return m_name; }
    QString meta_text() const { return m_meta; }
    // The colour the name is painted in: gold while checked.
    QColor name_colour() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SaveGame m_save;
    std::shared_ptr<const SaveRowLook> m_look;
    QString m_name;
    QString m_meta;
    std::optional<QPixmap> m_thumbnail;
};
// The folder name without its number: the text after the first " - ", else the whole name.
QString save_base_name(const QString& folder_name);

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
    QString rule_mode() const;
    ItemIconSource* icons() const { return m_icons.get(); }
    void notify_changed();

    // Game data and the character
    // Game-data services never fail for missing data: an absent install, table or picture gives
    // none. Those that reach the session (hak_stack and what is built on it) open it, and let
    // the error of making it through.
    //
    // The selected save's character summary, with item names from the talk table; null without
    // a save or without player.bic. Parsed once per save (and again when player.bic changes on
    // disk); while character edits are staged, parsed from the staged bytes after every
    // notify_changed(). Callers may keep the pointer: a re-parse makes a new summary.
    std::shared_ptr<const brinmarch::CharacterInfo> character_info();
    bool character_is_female();
    // The module's own name text, else the talk table's text for its StrRef, else the stored name.
    QString item_name(const ItemNaming& item) const;
    // The name and, for a stack of more than one, the count: "Arrow (45)".
    QString item_label(const ItemNaming& item) const;
    template <class Item> QString item_name(const Item& item) const { return item_name(item_naming(item)); }
    template <class Item> QString item_label(const Item& item) const { return item_label(item_naming(item)); }
    // The install's talk-table name resolver; one without a table when there is no install.
    std::shared_ptr<const brinmarch::ItemNameResolver> resolver() const;
    std::optional<QString> game_root() const;
    // <user folder>/hak, none without a user folder.
    std::optional<QString> hak_dir() const;
    // Read from the host on every call, so the Settings toggle counts at the next refresh.
    bool class_level_editing_enabled() const;
    // Where portraits are looked for, nearest first, only folders that exist: the save's folder,
    // then ovr, override and portraits of the user folder and of the game folder.
    QStringList portrait_dirs(const SaveGame* save) const;
    // The host's answer when it has a portrait lookup (none included); else the window's search.
    std::optional<QString> portrait_path(const QString& resref, const SaveGame* save) const;
    std::shared_ptr<const brinmarch::PortraitSource> portrait_source() const;
    // The selected save's hak search path from its staged module.ifo, built anew on every call;
    // none without a save or when the hak names cannot be read.
    std::optional<brinmarch::HakStack> hak_stack();
    // Kept until the hak stack differs in value from the one they were built over.
    std::shared_ptr<const brinmarch::RaceTable> race_table();
    std::shared_ptr<const brinmarch::ClassTable> class_table();
    std::shared_ptr<const brinmarch::LookTables> look_tables() const;
    std::shared_ptr<const brinmarch::ItemPropertyTables> property_tables() const;
    // <settings folder>/prc_cache, hosted or not.
    QString prc_cache_dir() const;
    // One advisor per hak set, seeded from that set's cache file; none without a hak stack.
    std::shared_ptr<brinmarch::PrcAdvisor> prc_advisor_for();
    // Builds the advisor's index in the background unless it is ready or a build runs already.
    void prewarm_prc_index();
    bool prc_prewarm_running() const;
    // None without an advisor. Shows the wait cursor while an index has to be built here.
    std::optional<brinmarch::FeatAdvice> prc_advise(int feat_id);
    // Where advisors read their tables: the hak stack itself unless set (tests hold a build).
    using PrcTableSource =
        std::function<std::shared_ptr<const brinmarch::TableReader>(const brinmarch::HakStack& stack)>;
    void set_prc_table_source(PrcTableSource source) { m_prc_table_source = std::move(source); }

    const std::vector<SaveGame>& saves() const { return m_saves; }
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
    // Toolbar "Refresh" and F5: re-scan, then select the first openable save when none is current.
    void refresh_saves();
    // The no-saves page's "Rescan".
    void rescan();
    // The Open Save dialog; selects the save chosen.
    void choose_save();
    // Asks before staged changes are dropped; true for "go ahead".
    bool confirm_discard(const QString& what);
    void discard_all();
    // The Save dialog, then the commit.
    void save_as_new();
    void overwrite_current();
    // The commits without their dialog: what Save as New and Overwrite do once it was accepted.
    void save_as_new_named(const QString& name);
    void overwrite_with(bool backup);
    // What the Save dialog is built with in a mode ("new" or "overwrite").
    SaveDialogOptions save_dialog_options(const QString& mode) const;
    // hollowmere_backups beside the current save's saves folder; empty without a save.
    QString backups_dir() const;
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
    QLabel* footer_caption() const { return m_footer_caption; }
    // The footer's sample lines as shown (elided), in order.
    QList<QLabel*> footer_samples() const { return m_samples; }
    QPushButton* review_button() const { return m_review; }
    QPushButton* discard_button() const { return m_discard; }
    QList<SaveRow*> save_rows() const { return m_save_rows; }
    SaveRow* current_row() const;
    ElidingLabel* save_label() const { return m_save_label; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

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
    void populate_saves();
    SaveRow* make_save_row(const SaveGame& save);
    void start_thumbnail_pump();
    void request_row_thumbnail(SaveRow* row);
    void highlight_current();
    std::optional<SaveGame> first_openable_save() const;
    void sync_edit_state();
    void refresh_pending();
    void refresh_screens();
    void refresh_one(const QString& key, QWidget* screen);
    bool safely(const std::function<void()>& fn);
    void rebuild();
    void update_save_label();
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
    std::shared_ptr<ItemIconSource> m_icons;
    bool m_editing = false;
    QString m_rule_mode = QStringLiteral("strict");
    std::map<QString, QWidget*> m_screens;
    std::optional<QString> m_section_key;
    QSet<QString> m_stale;
    std::map<QString, std::any> m_restore_states;
    bool m_rebuilding = false;

    std::map<QString, NavRow*> m_nav_rows;
    QList<SaveRow*> m_save_rows;
    QScrollArea* m_save_scroll = nullptr;
    QVBoxLayout* m_save_list_layout = nullptr;
    std::shared_ptr<const SaveRowLook> m_row_look;
    QLabel* m_no_saves_line = nullptr;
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
    QHBoxLayout* m_samples_layout = nullptr;
    QList<QLabel*> m_samples;
    QPushButton* m_review = nullptr;
    QPushButton* m_discard = nullptr;
    ChangeLedger* m_ledger = nullptr;

    // Game data and the character
    struct CharacterKey {
        QString folder;
        qint64 size = -1;
        qint64 mtime_ns = 0;
        std::optional<qint64> edit_token;
        bool operator==(const CharacterKey&) const = default;
    };
    void stop_prc_prewarm();
    std::shared_ptr<const brinmarch::CharacterInfo> m_char_cache;
    std::optional<CharacterKey> m_char_cache_for;
    qint64 m_char_edit_token = 0;
    std::shared_ptr<const brinmarch::RaceTable> m_races;
    std::shared_ptr<const brinmarch::HakStack> m_races_for;
    std::shared_ptr<const brinmarch::ClassTable> m_classes;
    std::shared_ptr<const brinmarch::HakStack> m_classes_for;
    std::shared_ptr<brinmarch::PrcAdvisor> m_prc_advisor;
    std::shared_ptr<const brinmarch::HakStack> m_prc_advisor_for;
    QString m_prc_cache_path;
    std::shared_ptr<brinmarch::PrcIndexBuild> m_prc_prewarm;
    std::weak_ptr<brinmarch::PrcAdvisor> m_prc_prewarm_advisor;
    PrcTableSource m_prc_table_source;
};

} // namespace quillmoor::ui
