#pragma once

#include "quillmoor/edits/items.h"

#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QString>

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
    virtual std::set<PropertyKey> pending_property_keys() const = 0;
    virtual std::set<PropertyKey> pending_added_property_keys() const = 0;
    // For item names and labels; may be null.
    virtual WindowServices* services() const = 0;
};

// A 62 x 62 cell of the inventory grids: an empty slot is dashed, a filled one framed, the
// selected one gold. With an icon the picture replaces the text; a non-empty badge sits in the
// bottom-right corner.
QLabel* item_cell(const QString& label, bool filled, bool selected, const QString& tooltip = {},
                  const std::optional<QPixmap>& icon = std::nullopt, const QString& badge = {});

// One of the player's own items and its magical properties. Its edits go to the player record
// (module.ifo and its player.bic mirror) through the session; nothing here reaches the world.
class PlayerItemPanel : public QFrame
{
    Q_OBJECT
public:
    PlayerItemPanel(ItemPanelHost& host, std::optional<EditableItem> item, QWidget* parent = nullptr);

    const std::optional<EditableItem>& item() const { return m_item; }

    // The actions, as their buttons run them.
    void duplicate();
    void remove_property(int index);

private:
    QString display_name() const;
    QString describe(const brinmarch::ItemProperty& prop) const;
    void build();

    ItemPanelHost& m_host;
    std::optional<EditableItem> m_item;
    QVBoxLayout* m_body = nullptr;
};

} // namespace quillmoor::ui
