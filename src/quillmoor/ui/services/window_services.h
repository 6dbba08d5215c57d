#pragma once

#include "quillmoor/ui/services/item_naming.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace brinmarch
{
struct CharacterInfo;
struct FeatAdvice;
class ClassTable;
class HakStack;
class ItemNameResolver;
class ItemPropertyTables;
class LookTables;
class PortraitSource;
class RaceTable;
} // namespace brinmarch

namespace quillmoor
{
class SaveEditor;
struct SaveGame;
} // namespace quillmoor

namespace quillmoor::ui
{

class EditorHost;
class ItemIconSource;

// What screens and dialogs reach of the main window: the edit gate, the selected save and its
// session, the rule mode, the character, names, icons, portraits, the game tables that follow the
// save's haks, PRC advice and the host. The main window's EditorServices (editor_services.h) is
// one implementation; a test builds a screen over a stand-in of its own.
//
// The first group has no default. Game-data services default to none, which is also what the
// window gives when the data is missing: a screen shows raw ids or a placeholder then, and a
// stand-in overrides only what its test needs.
class WindowServices
{
public:
    virtual ~WindowServices() = default;

    // The gate, the selection and the session.
    virtual bool editing() const = 0;
    // The selected save, or null.
    virtual const SaveGame* save() const = 0;
    // The session of the selected save, made on first use; throws SaveEditError without a save
    // and when the session cannot be made.
    virtual SaveEditor& session() = 0;
    // The session without making one: merely showing a save never opens a session.
    virtual SaveEditor* current_session() const = 0;
    // "strict" or "free".
    virtual QString rule_mode() const = 0;
    // Once after every user action that staged, discarded, undid or redid changes: updates the
    // footer, the dots, the ledger and the screens. The visible screen is rebuilt at once, so its
    // caller must not touch its own widgets afterwards. stage_edit (staging.h) calls it.
    virtual void notify_changed() = 0;
    // Puts a save written elsewhere (a restored backup) at the top of the save list and selects it.
    virtual void add_save(SaveGame save) = 0;

    // The host, and the folders and settings read through it.
    virtual EditorHost* host() const { return nullptr; }
    virtual std::optional<QString> game_root() const { return std::nullopt; }
    // <user folder>/hak; none without a user folder.
    virtual std::optional<QString> hak_dir() const { return std::nullopt; }
    // Read on every call, so a Settings toggle counts at the next refresh.
    virtual bool class_level_editing_enabled() const { return false; }

    // The character: the selected save's summary, from the staged bytes while character edits are
    // staged; null without a save or without player.bic.
    virtual std::shared_ptr<const brinmarch::CharacterInfo> character_info() { return nullptr; }
    virtual bool character_is_female() { return false; }

    // Names. The module's own name text, else the talk table's text for its StrRef, else the
    // stored name.
    virtual QString item_name(const ItemNaming& item) const { return item.name; }
    // The name and, for a stack of more than one, the count: "Arrow (45)".
    QString item_label(const ItemNaming& item) const;
    template <class Item> QString item_name(const Item& item) const { return item_name(item_naming(item)); }
    template <class Item> QString item_label(const Item& item) const { return item_label(item_naming(item)); }
    // One of the player's own items as the Inventory screen and its panel name it: item_name, or
    // where neither the save nor the talk table names it, its base item and resref
    // (`unread_item_name`); the label adds the stack count.
    QString player_item_name(const ItemNaming& item) const;
    QString player_item_label(const ItemNaming& item) const;
    template <class Item> QString player_item_name(const Item& item) const
    {
        return player_item_name(item_naming(item));
    }
    template <class Item> QString player_item_label(const Item& item) const
    {
        return player_item_label(item_naming(item));
    }
    // The install's talk-table name resolver; null when there is none to be had.
    virtual std::shared_ptr<const brinmarch::ItemNameResolver> resolver() const { return nullptr; }

    // Pictures. The item-icon source; null shows no icons.
    virtual ItemIconSource* icons() const { return nullptr; }
    // Where portraits are looked for, nearest first.
    virtual QStringList portrait_dirs(const SaveGame* save) const { return {}; }
    virtual std::optional<QString> portrait_path(const QString& resref, const SaveGame* save) const
    {
        return std::nullopt;
    }
    virtual std::shared_ptr<const brinmarch::PortraitSource> portrait_source() const { return nullptr; }

    // Game tables. hak_stack reads the open session's staged hak list, else the archive's own
    // without opening a session; a save without an archive throws SaveEditError, and the tables
    // built on it let that through.
    virtual std::optional<brinmarch::HakStack> hak_stack();
    virtual std::shared_ptr<const brinmarch::RaceTable> race_table() { return nullptr; }
    virtual std::shared_ptr<const brinmarch::ClassTable> class_table() { return nullptr; }
    virtual std::shared_ptr<const brinmarch::LookTables> look_tables() const { return nullptr; }
    virtual std::shared_ptr<const brinmarch::ItemPropertyTables> property_tables() const { return nullptr; }

    // PRC advice. None without an advisor; the prewarm builds the feat index in the background.
    virtual std::optional<brinmarch::FeatAdvice> prc_advise(int feat_id);
    virtual void prewarm_prc_index() {}
};

// What a section screen may offer the window. A screen that is a plain widget offers nothing.
class SectionScreen : public QWidget
{
    Q_OBJECT
public:
    // Without a parent, made inside the ScreenParent in force, if any.
    explicit SectionScreen(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    virtual void refresh() {}
    // An empty value means the screen keeps no state across a rebuild.
    virtual std::any capture_state() const { return {}; }
    virtual void restore_state(const std::any& state) {}
};

// While one lives, a screen made without a parent is made inside `parent`: the window builds each
// screen in its stack, since moving a built screen under the window's sheet restyles all of it.
class ScreenParent
{
public:
    explicit ScreenParent(QWidget* parent);
    ~ScreenParent();
    ScreenParent(const ScreenParent&) = delete;
    ScreenParent& operator=(const ScreenParent&) = delete;
    static QWidget* current();

private:
    QWidget* m_previous = nullptr;
};

// The window's item-property tables for an item panel; none, noted in the log, when they cannot
// be read, and the panel shows raw ids.
std::shared_ptr<const brinmarch::ItemPropertyTables> panel_property_tables(const WindowServices& services,
                                                                           const char* screen);

// Section key to the function that builds its screen over the window's services.
using ScreenBuilder = std::function<QWidget*(WindowServices& services)>;
using ScreenBuilders = std::map<QString, ScreenBuilder>;

} // namespace quillmoor::ui
