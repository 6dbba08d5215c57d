#pragma once

#include "quillmoor/views/derived_views.h"
#include "quillmoor/edits/items.h"
#include "quillmoor/ui/screens/item_panels.h"
#include "quillmoor/ui/services/window_services.h"

#include <QPixmap>
#include <QPointer>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace quillmoor::ui
{

struct PaperdollSlot {
    std::int64_t bit;
    int row;
    int column;
};

// The equipment grid, slot for slot like the game's own inventory panel.
inline constexpr std::array<PaperdollSlot, 14> PAPERDOLL{{
    {16, 0, 0},
    {2, 0, 1},
    {32, 0, 2},
    {1, 0, 3},
    {64, 0, 4},
    {1024, 1, 2},
    {8, 1, 3},
    {4, 1, 4},
    {2048, 2, 0},
    {4096, 2, 1},
    {8192, 2, 2},
    {128, 2, 3},
    {512, 2, 4},
    {256, 3, 3},
}};

// The engine-owned slots: skin, then the creature weapons left, right and bite.
inline constexpr std::array<std::int64_t, 4> CREATURE_SLOTS{131072, 16384, 32768, 65536};

// The first three letters of a name, in capitals; "??" without any. Labels a cell with no icon.
QString item_code(const QString& name);
// The stack size as a whole number, at least 1.
std::int64_t item_stack(const EditableItem& item);

// The holder of the equipment grid; nothing is painted behind its cells.
class Paperdoll : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
};

// The Inventory & Equipment section: the worn items on a paperdoll grid, the engine's creature
// slots and PRC's natural weapons, and every carried item in icon grids, the loose ones and one
// grid per container. The selected item's panel sits in a fixed column on the right; the screen
// itself stages nothing.
class InventoryScreen : public SectionScreen, public ItemPanelHost
{
    Q_OBJECT
public:
    explicit InventoryScreen(WindowServices& services, QWidget* parent = nullptr);

    void refresh() override;
    // Where the screen stood, for the same screen built anew by a theme switch.
    std::any capture_state() const override;
    void restore_state(const std::any& state) override;

    // The item-panel host.
    bool editing() const override;
    SaveEditor& session() override;
    void changed() override;
    std::shared_ptr<const brinmarch::ItemPropertyTables> property_tables() const override;
    std::set<PropertyKey> pending_property_keys() const override;
    std::set<PropertyKey> pending_added_property_keys() const override;
    WindowServices* services() const override { return &m_services; }

    // What the cells and buttons do.
    void select(const std::optional<brinmarch::GffPath>& path);
    void open_container(const brinmarch::GffPath& path);
    void jump_to_cell(const brinmarch::GffPath& path);
    void set_sort(const QString& order);

    const std::optional<brinmarch::GffPath>& selected() const { return m_selected; }
    QString sort_order() const { return m_sort; }
    QScrollArea* scroll_area() const { return m_scroll; }
    PlayerItemPanel* panel() const { return m_panel; }
    // The cell of a carried item and the section header of a container, of the current content.
    QWidget* cell_of(const brinmarch::GffPath& path) const;
    QWidget* section_of(const brinmarch::GffPath& path) const;

private:
    enum class JumpKind { section, cell };
    struct Jump {
        JumpKind kind;
        brinmarch::GffPath path;
    };
    using IconKey = std::tuple<qint64, qint64, qint64, qint64, qint64, qint64, qint64, bool>;
    // An item's cell on screen and how to build it again, selected or not; the grid it stands in
    // (the paperdoll, the creature slots, the loose items, each container's) and its place there.
    struct ItemCell {
        QPointer<QLabel> cell;
        std::function<QLabel*(bool selected)> build;
        int grid = 0;
        int row = 0;
        int column = 0;
        bool container = false;
    };
    // What the content was built from: while it holds, a refresh leaves the content as it is.
    struct Built {
        std::vector<EditableItem> items;
        std::vector<NaturalWeapon> weapons;
        QString sort;
        std::optional<brinmarch::GffPath> selected;
        std::vector<bool> repairs; // which repair buttons show
        const void* icons = nullptr;
        bool female = false;
        bool operator==(const Built&) const = default;
    };
    // What the panel was built from.
    struct PanelShown {
        std::optional<EditableItem> item;
        bool editing = false;
        std::vector<int> dirty;
        std::vector<int> added;
        const void* tables = nullptr;
        bool operator==(const PanelShown&) const = default;
    };

    QString display_name(const EditableItem* item) const;
    std::optional<QPixmap> icon_for(const EditableItem& item);
    QLabel* slot_cell(std::int64_t bit, const EditableItem* item, int grid, int row, int column);
    QWidget* equipment_header();
    QWidget* creature_block(const std::map<std::int64_t, const EditableItem*>& worn,
                            const std::vector<NaturalWeapon>& weapons);
    QWidget* natural_weapon_block(const std::vector<NaturalWeapon>& weapons);
    QWidget* carried_header(int loose);
    QWidget* bag_grid(const std::vector<const EditableItem*>& items,
                      const std::map<brinmarch::GffPath, int>& counts, int grid);
    QWidget* section_header(const brinmarch::GffPath& container, const QString& label, int count);
    std::vector<const EditableItem*> sorted(std::vector<const EditableItem*> items) const;
    void run_jump();
    bool move_selection(const brinmarch::GffPath& path);
    void rebuild_cell(const brinmarch::GffPath& path, ItemCell& cell, bool selected);
    void show_panel(const EditableItem* item);
    PanelShown panel_shown(const EditableItem* item) const;
    std::vector<bool> repairs_shown() const;
    // The keyboard on a cell: the arrows move the choice through its grid, Space chooses, Return
    // does what a double-click does.
    void key_on_cell(const brinmarch::GffPath& path, int key);
    std::optional<brinmarch::GffPath> neighbour(const brinmarch::GffPath& path, int key) const;
    // One cell of each grid is in the Tab chain: the chosen one, else the first.
    void set_tab_stops(int grid);

    WindowServices& m_services;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_detail = nullptr;
    PlayerItemPanel* m_panel = nullptr;

    std::optional<brinmarch::GffPath> m_selected;
    QString m_sort = QStringLiteral("type");
    std::optional<Jump> m_jump;
    std::vector<EditableItem> m_items;
    std::map<brinmarch::GffPath, QPointer<QWidget>> m_sections;
    std::map<brinmarch::GffPath, QPointer<QWidget>> m_cells;
    // Every item's cell, worn and carried, of the current content.
    std::map<brinmarch::GffPath, ItemCell> m_item_cells;
    // Each grid's items in reading order.
    std::map<int, std::vector<brinmarch::GffPath>> m_grids;
    std::map<brinmarch::GffPath, int> m_container_grids;
    std::optional<Built> m_built;
    std::optional<PanelShown> m_panel_shown;
    // Pictures by what they are looked up by, so that a selection does not convert every icon again.
    std::map<IconKey, std::optional<QPixmap>> m_icons;
    const void* m_icon_source = nullptr;
};

} // namespace quillmoor::ui
