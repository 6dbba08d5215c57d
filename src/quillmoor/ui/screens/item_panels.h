#pragma once

#include "quillmoor/edits/items.h"
#include "quillmoor/ui/services/item_naming.h"

#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>

class QVBoxLayout;

namespace brinmarch
{
class ItemPropertyTables;
}

namespace quillmoor::ui
{

class WindowServices;

// (item path, property index): the key of a staged property edit.
using PropertyKey = std::pair<brinmarch::GffPath, int>;

// What an item panel needs of the screen that holds it. Kept this small so that a panel can
// only reach the edits meant for its own context.
class ItemPanelHost
{
public:
    virtual ~ItemPanelHost() = default;
    virtual bool editing() const = 0;
    // May throw when there is no save or the session cannot be made.
    virtual SaveEditor& session() = 0;
    // After the panel staged an edit; rebuilds the screen, panel included.
    virtual void changed() = 0;
    virtual std::shared_ptr<const brinmarch::ItemPropertyTables> property_tables() const = 0;
    // The player's item panel marks what is staged; a world item's panel asks for neither.
    virtual std::set<PropertyKey> pending_property_keys() const { return {}; }
    virtual std::set<PropertyKey> pending_added_property_keys() const { return {}; }
    // For item names and labels; may be null.
    virtual WindowServices* services() const = 0;
};

// A 62 x 62 cell of the inventory grids: an empty slot is dashed, a filled one framed, the
// selected one gold. With an icon the picture replaces the text; a non-empty badge sits in the
// bottom-right corner.
QLabel* item_cell(const QString& label, bool filled, bool selected, const QString& tooltip = {},
                  const std::optional<QPixmap>& icon = std::nullopt, const QString& badge = {});

// The chrome both item panels share: a fixed-width surface with its own scroll area, the item's
// identity and the wording of its properties.
class ItemPanelBase : public QFrame
{
    Q_OBJECT
protected:
    // `panel` is the concrete class, so the surface's style reaches that panel alone.
    ItemPanelBase(ItemPanelHost& host, const QMetaObject& panel, QWidget* parent);

    // The window's label (name and stack count), else the record's own name.
    QString display_name(const ItemNaming& item) const;
    void add_identity(const QString& label, qint64 base_item, const QString& resref);
    void add_empty(const QString& text);
    QString describe(const brinmarch::ItemProperty& prop) const;
    // The tables a property edit needs; none after telling the player they cannot be read.
    std::shared_ptr<const brinmarch::ItemPropertyTables> tables_for_editing();
    std::shared_ptr<const brinmarch::ItemPropertyTables> tables() const;

    ItemPanelHost& m_host;
    QVBoxLayout* m_body = nullptr;
};

// One of the player's own items and its magical properties. Its edits go to the player record
// (module.ifo and its player.bic mirror) through the session; nothing here reaches the world.
class PlayerItemPanel : public ItemPanelBase
{
    Q_OBJECT
public:
    PlayerItemPanel(ItemPanelHost& host, std::optional<EditableItem> item, QWidget* parent = nullptr);

    const std::optional<EditableItem>& item() const { return m_item; }

    // The actions, as their buttons run them. Each edit opens its dialog or question first.
    void duplicate();
    void edit_property(int index);
    void remove_property(int index);
    void add_property();

private:
    const EditableProperty* property(int index) const;
    void build();

    std::optional<EditableItem> m_item;
};

// An item that belongs to the world: a store's stock, a creature's gear, a container's loot. Its
// edits change that area's .git; only this panel copies an item into the inventory, duplicates
// one in the world or removes it from there.
class AreaItemPanel : public ItemPanelBase
{
    Q_OBJECT
public:
    AreaItemPanel(ItemPanelHost& host, std::optional<brinmarch::InventoryItem> item, QString area_resref,
                  QWidget* parent = nullptr);

    const std::optional<brinmarch::InventoryItem>& item() const { return m_item; }
    const QString& area_resref() const { return m_area; }
    // While editing, and only for an item the area reader gave an address.
    bool editable() const;

    // After a copy into the inventory the action area shows the confirmation instead. The screen
    // calls this when it builds the panel again for the item it just copied.
    void show_copy_added();
    bool copy_added_shown() const { return m_copy_added; }

    // The actions, as their buttons run them.
    void edit_property(int index);
    void remove_property(int index);
    void add_property();
    void duplicate_here();
    void remove_from_world();
    void copy_to_inventory();

Q_SIGNALS:
    // A copy was staged; sent before the host's changed(), so the screen can remember the item.
    void copy_added();

private:
    void build();
    void fill_actions();
    // Runs one area edit under "Edit failed"; on success tells the host.
    void stage(const std::function<void(SaveEditor&)>& edit);

    std::optional<brinmarch::InventoryItem> m_item;
    QString m_area;
    bool m_copy_added = false;
    QWidget* m_actions = nullptr;
};

} // namespace quillmoor::ui
