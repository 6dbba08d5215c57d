/*
 * Shows the character's equipped, loose and bagged items as grids of cells, with a panel for the
 * selected item beside them. refresh() reads the items from the session, and rebuilds the cells
 * only when its snapshot differs from the one in m_built; a plain change of selection goes through
 * move_selection(), which swaps the affected cells and the panel. Item paths tie it together: they
 * key the recipes that build a cell again, the scroll targets and the lists the arrow keys walk. A
 * scroll request waits in m_jump until its target has been built.
 */
#include "quillmoor/ui/screens/inventory_screen.h"

#include "brinmarch/formats/bic_reader.h"
#include "brinmarch/game_data/item_names.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/dialogs/repair_actions.h"
#include "quillmoor/ui/icons/icons.h"
#include "quillmoor/ui/kit/guarded.h"
#include "quillmoor/ui/kit/lifecycle.h"
#include "quillmoor/ui/kit/tab_order.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"
#include "quillmoor/ui/kit/wrapping_row.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace quillmoor::ui
{

namespace
{

constexpr int GRID_COLUMNS = 8;
constexpr int JUMP_MARGIN = 12;
// Leaves 12 pixels of the cell's side free around the picture.
constexpr int ICON_SIZE = ITEM_CELL - 12;
// The grids the keyboard moves through, one at a time; each container's follows the loose one.
constexpr int PAPERDOLL_GRID = 0;
constexpr int CREATURE_GRID = 1;
// Must stay the highest fixed id: refresh() numbers the container grids upwards from it, so the
// first container gets 3.
constexpr int LOOSE_GRID = 2;

// Runs the press and double-click actions of a cell for the left button only, and hands it the
// keys that move and choose.
class CellClicks : public QObject
{
public:
    // The filter is a child of its cell and is deleted with it. An empty action is allowed and
    // simply does nothing.
    CellClicks(QWidget* cell, std::function<void()> press, std::function<void()> double_click,
               std::function<void(int)> key)
        : QObject(cell), m_press(std::move(press)), m_double(std::move(double_click)), m_key(std::move(key))
    {
        cell->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && m_key) {
            const auto* press = static_cast<QKeyEvent*>(event);
            // With a modifier the key is a shortcut's.
            if (press->modifiers() & ~Qt::KeypadModifier) return QObject::eventFilter(watched, event);
            switch (press->key()) {
            case Qt::Key_Left:
            case Qt::Key_Right:
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_Home:
            case Qt::Key_End:
            case Qt::Key_Space:
            case Qt::Key_Return:
            case Qt::Key_Enter: {
                // Copied before the call, because moving or choosing can replace the cell, and
                // this filter with its m_key, while the action is still running.
                const auto run = m_key;
                const int key = press->key();
                call_from_slot("item cell", [run, key] { run(key); });
                // Consumed, so that the scroll area around the cells does not also scroll for the
                // same arrow key.
                return true;
            }
            default:
                return QObject::eventFilter(watched, event);
            }
        }
        if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
            return QObject::eventFilter(watched, event);
        // A press of another button is consumed without an action, so it does not travel on to the
        // widgets behind the cell.
        if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return true;
        // Qt sends a plain press ahead of a double click, so the press action has already run, and
        // the item is selected, by the time m_double is called.
        const auto& action = event->type() == QEvent::MouseButtonPress ? m_press : m_double;
        if (action) {
            const auto run = action; // the action may retire the cell and this filter with it
            call_from_slot("item cell", run);
        }
        return true;
    }

private:
    std::function<void()> m_press;
    std::function<void()> m_double;
    std::function<void(int)> m_key;
};

// Gives every bit some text: one that is not in the table reads as "Slot" and its number.
QString slot_name(std::int64_t bit)
{
    for (const brinmarch::EquipSlotName& slot : brinmarch::EQUIP_SLOT_NAMES)
        if (std::int64_t(slot.bit) == bit) return QString::fromLatin1(slot.name);
    return QStringLiteral("Slot %1").arg(bit);
}

// The same lookup for callers that have their own wording for an unknown bit, as the natural
// weapon rows do.
std::optional<QString> known_slot_name(std::int64_t bit)
{
    for (const brinmarch::EquipSlotName& slot : brinmarch::EQUIP_SLOT_NAMES)
        if (std::int64_t(slot.bit) == bit) return QString::fromLatin1(slot.name);
    return std::nullopt;
}

// Reshapes a session item into the type the icon lookup takes. Of each property only the value
// goes along; its index matters to editing alone.
brinmarch::InventoryItem as_inventory_item(const EditableItem& item)
{
    brinmarch::InventoryItem out;
    out.name = item.name;
    out.base_item = item.base_item;
    out.tag = item.tag;
    out.resref = item.resref;
    out.stack_size = item.stack_size;
    out.model_part = item.model_part;
    out.model_part2 = item.model_part2;
    out.model_part3 = item.model_part3;
    out.armor_torso = item.armor_torso;
    out.armor_robe = item.armor_robe;
    out.name_strref = item.name_strref;
    for (const EditableProperty& p : item.properties)
        out.properties.push_back(p.prop);
    return out;
}

// The path must not be empty, since its last step is cut off. A path of two steps gives the
// one-step path of the item that holds it; refresh() asks only for paths longer than one.
brinmarch::GffPath parent_of(const brinmarch::GffPath& path)
{
    return brinmarch::GffPath(path.begin(), path.end() - 1);
}

QLabel* note(const QString& text)
{
    QLabel* label = body(text, tok(Tok::TEXT_3), 11.5);
    label->setWordWrap(true);
    return label;
}

// Collects the properties that have a pending change of one kind. Their ledger key has two parts,
// the item's path and the property's index; a change of that kind with any other key shape is
// passed over. Without a session the set is empty.
std::set<PropertyKey> keys_of_kind(const SaveEditor* session, const QString& kind)
{
    std::set<PropertyKey> out;
    if (!session) return out;
    for (const PendingChange& change : session->pending_ledger()) {
        if (change.kind != kind || change.key.size() != 2) continue;
        const auto* path = std::get_if<brinmarch::GffPath>(&change.key[0]);
        const auto* index = std::get_if<qint64>(&change.key[1]);
        if (path && index) out.insert({*path, int(*index)});
    }
    return out;
}

} // namespace

QString item_code(const QString& name)
{
    QString letters;
    for (const QChar c : name) {
        if (c.isLetter()) letters += c;
        if (letters.size() == 3) break;
    }
    return letters.isEmpty() ? QStringLiteral("??") : letters.toUpper();
}

std::int64_t item_stack(const EditableItem& item)
{
    // A stored size of 0 or less counts as one item, so the cell shows no badge for it.
    return std::max<std::int64_t>(1, item.stack_size);
}

InventoryScreen::InventoryScreen(WindowServices& services, QWidget* parent)
    : SectionScreen(parent), m_services(services)
{
    setObjectName(QStringLiteral("inventory_screen"));
    own_style(this, QStringLiteral("background: %1;").arg(tok(Tok::APP_BG)));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(26, 22, 26, 22);
    row->setSpacing(20);
    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setStyleSheet(scroll_area_qss());
    row->addWidget(m_scroll, 1);
    QWidget* detail = transparent_widget();
    detail->setFixedWidth(DETAIL_W);
    m_detail = new QVBoxLayout(detail);
    m_detail->setContentsMargins(0, 0, 0, 0);
    row->addWidget(detail);
    // Comes last because it fills both m_scroll and m_detail.
    refresh();
}

// ---- the panel's host

bool InventoryScreen::editing() const
{
    return m_services.editing();
}

SaveEditor& InventoryScreen::session()
{
    return m_services.session();
}

void InventoryScreen::changed()
{
    m_services.notify_changed();
}

std::shared_ptr<const brinmarch::ItemPropertyTables> InventoryScreen::property_tables() const
{
    return panel_property_tables(m_services, "Inventory screen");
}

std::set<PropertyKey> InventoryScreen::pending_property_keys() const
{
    return keys_of_kind(m_services.current_session(), PROPERTY_KIND);
}

std::set<PropertyKey> InventoryScreen::pending_added_property_keys() const
{
    return keys_of_kind(m_services.current_session(), PROP_ADD_KIND);
}

// ---- requests

void InventoryScreen::select(const std::optional<brinmarch::GffPath>& path)
{
    // The quick way needs a cell already on screen. Clearing the selection, or choosing a path
    // without a cell, takes the full refresh, which also drops a path that matches no item.
    if (path && move_selection(*path)) return;
    m_selected = path;
    refresh();
}

void InventoryScreen::open_container(const brinmarch::GffPath& path)
{
    // Stored before the selection moves, because either way out uses it up: run_jump() here when
    // the cells could stay, or the one at the end of refresh().
    m_jump = Jump{JumpKind::section, path};
    if (move_selection(path)) {
        run_jump();
        return;
    }
    m_selected = path;
    refresh();
}

void InventoryScreen::jump_to_cell(const brinmarch::GffPath& path)
{
    // Takes the same two ways as open_container(), but scrolls to the item's own cell instead of
    // the heading over its contents.
    m_jump = Jump{JumpKind::cell, path};
    if (move_selection(path)) {
        run_jump();
        return;
    }
    m_selected = path;
    refresh();
}

// The content on screen is what the session held at the last refresh (every staged change
// refreshes), so a new selection changes only the two cells and the panel. Rebuilding them alone
// keeps a click cheap on a large inventory.
bool InventoryScreen::move_selection(const brinmarch::GffPath& path)
{
    // Both lookups come before anything is touched, so a false answer leaves the screen as it was
    // and the caller can fall back to refresh().
    const auto next = m_item_cells.find(path);
    if (next == m_item_cells.end() || !next->second.cell) return false;
    const auto item =
        std::find_if(m_items.begin(), m_items.end(), [&](const EditableItem& i) { return i.path == path; });
    if (item == m_items.end()) return false;
    // Nothing to rebuild, yet the answer is true: the item is on screen, and a caller with a jump
    // waiting may run it.
    if (m_selected && *m_selected == path) return true;
    std::optional<int> left;
    if (m_selected) {
        const auto previous = m_item_cells.find(*m_selected);
        if (previous != m_item_cells.end()) {
            rebuild_cell(previous->first, previous->second, false);
            // Remembered because the grid the selection leaves needs its tab stop set again
            // further down.
            left = previous->second.grid;
        }
    }
    m_selected = path;
    // The snapshot has to follow the selection. Otherwise the next refresh() would see a
    // difference and rebuild the whole content after a mere click.
    if (m_built) m_built->selected = path;
    rebuild_cell(path, next->second, true);
    // Runs after m_selected has moved, since set_tab_stops() reads it. The grid left behind falls
    // back to its first item. The new grid needs the call even when it is the same one, because
    // rebuilt cells start without a tab stop.
    if (left && *left != next->second.grid) set_tab_stops(*left);
    set_tab_stops(next->second.grid);
    show_panel(&*item);
    return true;
}

void InventoryScreen::rebuild_cell(const brinmarch::GffPath& path, ItemCell& cell, bool selected)
{
    QLabel* old = cell.cell;
    QLayout* layout = old && old->parentWidget() ? old->parentWidget()->layout() : nullptr;
    // A cell that is gone, or that sits in no layout, has no place to put a new one into, so the
    // recipe is not run.
    if (!layout) return;
    QLabel* fresh = cell.build(selected);
    // When the swap fails, the new cell has no place on screen and is deleted here; the old one
    // stays in use.
    if (!replace_in_place(old, fresh)) {
        delete fresh;
        return;
    }
    cell.cell = fresh;
    // Carried items are listed in m_cells as well, for cell_of(). Without this step a jump would
    // look for the replaced widget. Equipped items are not in that map, hence the lookup.
    if (const auto carried = m_cells.find(path); carried != m_cells.end()) carried->second = fresh;
}

void InventoryScreen::show_panel(const EditableItem* item)
{
    // Recorded with the panel, so that refresh() can later tell whether the panel still matches
    // its item and markers.
    m_panel_shown = panel_shown(item);
    if (m_panel) retire(m_panel);
    // The panel gets a copy of the item, not the pointer, which leads into m_items and goes stale
    // when refresh() refills that list.
    m_panel = new PlayerItemPanel(*this, item ? std::optional<EditableItem>(*item) : std::nullopt);
    m_detail->addWidget(m_panel);
    // A widget built later joins the end of Qt's focus chain, so the order is put right after each
    // new panel.
    keep_tab_order(this);
}

// Gathers what the panel's look depends on into a value that can be compared: edit mode, the item,
// its property tables and which properties carry a pending mark. Without an item just the edit
// mode counts.
InventoryScreen::PanelShown InventoryScreen::panel_shown(const EditableItem* item) const
{
    PanelShown shown;
    shown.editing = m_services.editing();
    if (!item) return shown;
    shown.item = *item;
    // Taken as a bare address for comparison; nothing here reads through it.
    shown.tables = property_tables().get();
    if (const SaveEditor* session = m_services.current_session()) {
        const Ledger& ledger = session->pending_ledger();
        for (const EditableProperty& p : item->properties) {
            // The same two-part key that keys_of_kind() takes apart. Indexes are added in the
            // item's property order, so equal marks give equal lists.
            const ChangeKey key{item->path, qint64(p.index)};
            if (ledger.find(QString(PROPERTY_KIND), key)) shown.dirty.push_back(p.index);
            if (ledger.find(QString(PROP_ADD_KIND), key)) shown.added.push_back(p.index);
        }
    }
    return shown;
}

// One flag for each repair button, always in this order, as part of the snapshot in refresh(): a
// button that should appear or go then forces a rebuild. Outside edit mode the list is empty,
// which also differs from a list of four false flags.
std::vector<bool> InventoryScreen::repairs_shown() const
{
    std::vector<bool> shown;
    if (!m_services.editing()) return shown;
    // RepairActions wants a widget that is not const; this method only asks it what is shown.
    const RepairActions actions(m_services, const_cast<InventoryScreen*>(this));
    for (const RepairAction action : {RepairAction::fix_appearances, RepairAction::remove_appearance_hak,
                                      RepairAction::rescue_powers, RepairAction::remove_rescued_powers})
        shown.push_back(actions.shown(action));
    return shown;
}

// Leaves one cell of the grid reachable by Tab, so a bag of 30 items costs one key press to pass
// and not 30. The stop is the selected item if this grid holds it, else the grid's first item. It
// has to run again whenever a cell of the grid is rebuilt or the selection enters or leaves.
void InventoryScreen::set_tab_stops(int grid)
{
    const auto found = m_grids.find(grid);
    if (found == m_grids.end() || found->second.empty()) return;
    const std::vector<brinmarch::GffPath>& paths = found->second;
    const bool chosen_here = m_selected && std::find(paths.begin(), paths.end(), *m_selected) != paths.end();
    const brinmarch::GffPath& stop = chosen_here ? *m_selected : paths.front();
    for (const brinmarch::GffPath& path : paths) {
        const auto cell = m_item_cells.find(path);
        if (cell == m_item_cells.end() || !cell->second.cell) continue;
        // Cells that are not the stop still take the focus from a click, and from key_on_cell()
        // when the arrows reach them.
        cell->second.cell->setFocusPolicy(path == stop ? Qt::StrongFocus : Qt::ClickFocus);
    }
}

// Finds where a key leads within the item's own grid, or nothing at its edge; movement neither
// wraps around nor crosses into another grid. Left and Right follow the order in which the cells
// were added, so in a bag Right from the last column goes on to the first column of the next row.
std::optional<brinmarch::GffPath> InventoryScreen::neighbour(const brinmarch::GffPath& path, int key) const
{
    const auto here = m_item_cells.find(path);
    if (here == m_item_cells.end()) return std::nullopt;
    const auto grid = m_grids.find(here->second.grid);
    if (grid == m_grids.end() || grid->second.empty()) return std::nullopt;
    const std::vector<brinmarch::GffPath>& paths = grid->second;
    const auto at = std::find(paths.begin(), paths.end(), path);
    if (at == paths.end()) return std::nullopt;
    switch (key) {
    case Qt::Key_Left:
        return at == paths.begin() ? std::nullopt : std::optional(*(at - 1));
    case Qt::Key_Right:
        return at + 1 == paths.end() ? std::nullopt : std::optional(*(at + 1));
    case Qt::Key_Home:
        return paths.front();
    case Qt::Key_End:
        return paths.back();
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // The nearest row above or below that holds an item, and in it the nearest column.
        const bool up = key == Qt::Key_Up;
        const int row = here->second.row;
        const int column = here->second.column;
        // Empty slots are not in the grid's list, so a paperdoll row without items is stepped over
        // and the next row that holds one is taken.
        std::optional<int> target_row;
        for (const brinmarch::GffPath& p : paths) {
            // at() relies on each listed path having a recipe: slot_cell() and bag_grid() fill
            // both maps together, and refresh() clears them together.
            const int r = m_item_cells.at(p).row;
            if (up ? r < row : r > row)
                if (!target_row || (up ? r > *target_row : r < *target_row)) target_row = r;
        }
        if (!target_row) return std::nullopt;
        std::optional<brinmarch::GffPath> best;
        int distance = 0;
        for (const brinmarch::GffPath& p : paths) {
            const ItemCell& cell = m_item_cells.at(p);
            if (cell.row != *target_row) continue;
            const int d = std::abs(cell.column - column);
            // In a bag of 11 items, Down from column 5 of the first row finds columns 0 to 2
            // below, at distances 5, 4 and 3, and lands on column 2. On a tie the item listed
            // first stays chosen.
            if (!best || d < distance) {
                best = p;
                distance = d;
            }
        }
        return best;
    }
    default:
        return std::nullopt;
    }
}

void InventoryScreen::key_on_cell(const brinmarch::GffPath& path, int key)
{
    // Looks the cell up by its path at the moment of use, because select() may just have replaced
    // the widget that had the focus.
    auto focus = [this](const brinmarch::GffPath& p) {
        const auto cell = m_item_cells.find(p);
        if (cell == m_item_cells.end() || !cell->second.cell) return;
        cell->second.cell->setFocus(Qt::OtherFocusReason);
        m_scroll->ensureWidgetVisible(cell->second.cell, 0, 12);
    };
    if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
        const auto cell = m_item_cells.find(path);
        const bool container = cell != m_item_cells.end() && cell->second.container;
        // Space only selects, even on a container; Return and Enter open it. On any other item all
        // three keys select.
        if (key != Qt::Key_Space && container) {
            open_container(path);
            // Into the bag: its first item is where the arrows go on from.
            const auto inside = m_container_grids.find(path);
            if (inside != m_container_grids.end()) {
                const auto grid = m_grids.find(inside->second);
                if (grid != m_grids.end() && !grid->second.empty()) {
                    const auto first = m_item_cells.find(grid->second.front());
                    // No scrolling here, since open_container() has already queued a jump to the
                    // bag's heading.
                    if (first != m_item_cells.end() && first->second.cell)
                        first->second.cell->setFocus(Qt::OtherFocusReason);
                    // Leaves before the focus() below, which would take the focus back out of the
                    // bag.
                    return;
                }
            }
        } else {
            select(path);
        }
        focus(path);
        return;
    }
    const std::optional<brinmarch::GffPath> next = neighbour(path, key);
    if (!next) return;
    // The arrows select as they move, so the panel follows the focus. Selecting has to come first:
    // it swaps the cell, and a focus set before would be lost with the old widget.
    select(*next);
    focus(*next);
}

void InventoryScreen::set_sort(const QString& order)
{
    // The order is part of the snapshot, so refresh() rebuilds when it changes and keeps the
    // content when the same order is chosen again.
    m_sort = order;
    refresh();
}

QWidget* InventoryScreen::cell_of(const brinmarch::GffPath& path) const
{
    // Knows the cells made by bag_grid() only; an equipped item gives null, and a jump to it does
    // not scroll.
    const auto found = m_cells.find(path);
    return found == m_cells.end() ? nullptr : found->second.data();
}

QWidget* InventoryScreen::section_of(const brinmarch::GffPath& path) const
{
    const auto found = m_sections.find(path);
    return found == m_sections.end() ? nullptr : found->second.data();
}

// ---- building

QString InventoryScreen::display_name(const EditableItem* item) const
{
    return item ? m_services.player_item_name(*item) : QString();
}

std::optional<QPixmap> InventoryScreen::icon_for(const EditableItem& item)
{
    ItemIconSource* source = m_services.icons();
    if (!source) return std::nullopt;
    // Cached pictures belong to the source they were read from, so a different source empties the
    // cache.
    if (source != m_icon_source) {
        m_icons.clear();
        m_icon_source = source;
    }
    const brinmarch::InventoryItem shown = as_inventory_item(item);
    const bool female = m_services.character_is_female();
    const IconQuery q = icon_query(shown, female);
    // The key holds what decides the picture and not which item it is for, so two items that look
    // alike share one scaled pixmap.
    const IconKey key{q.base_item,   q.model_part, q.model_part2, q.model_part3,
                      q.armor_torso, q.armor_robe, q.cast_spell,  q.female};
    const auto cached = m_icons.find(key);
    if (cached != m_icons.end()) return cached->second;
    std::optional<QPixmap> pixmap;
    try {
        if (const std::optional<QIcon> icon = load_item_icon(source, shown, female)) {
            // Game icons are small and often tall; fit them into the cell whole.
            const QList<QSize> sizes = icon->availableSizes();
            // The first size the icon offers is taken and scaled afterwards; an icon that names no
            // size is asked for one that fits the cell.
            const QPixmap raw = icon->pixmap(sizes.isEmpty() ? QSize(ICON_SIZE, ICON_SIZE) : sizes.first());
            if (!raw.isNull())
                pixmap = raw.scaled(ICON_SIZE, ICON_SIZE, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
    } catch (const std::exception&) {
        pixmap.reset(); // an icon lookup never fails: the cell shows its placeholder
    }
    if (pixmap && pixmap->isNull()) pixmap.reset();
    // A miss is kept too, so an item without a picture is not looked up again on each rebuild
    // until the source changes.
    m_icons.emplace(key, pixmap);
    return pixmap;
}

QLabel* InventoryScreen::slot_cell(std::int64_t bit, const EditableItem* item, int grid, int row, int column)
{
    const QString name = slot_name(bit);
    // An empty slot gets a plain cell with the slot's name. It has no recipe and no click handler
    // and is in no grid list, so it can be neither selected nor reached with the arrows.
    if (!item) {
        QLabel* cell = item_cell(name, false, false, name);
        cell->setProperty("slot", qint64(bit));
        return cell;
    }
    const std::int64_t stack = item_stack(*item);
    const brinmarch::GffPath path = item->path;
    ItemCell recipe;
    // Name, tooltip, icon and badge are worked out now and captured by value, so the recipe can
    // run long after this item pointer has gone stale, and a click repeats no lookup.
    recipe.build = [this, bit, path, code = item_code(display_name(item)),
                    tooltip = m_services.player_item_label(*item) + QLatin1Char('\n') + name, icon = icon_for(*item),
                    badge = stack > 1 ? QString::number(stack) : QString()](bool selected) {
        QLabel* cell = item_cell(code, true, selected, tooltip, icon, badge);
        cell->setProperty("slot", qint64(bit));
        // Each cell starts outside the Tab order; set_tab_stops() picks the grid's one stop once
        // its list is complete.
        cell->setFocusPolicy(Qt::ClickFocus);
        new CellClicks(
            cell, [this, path] { select(path); }, {}, [this, path](int key) { key_on_cell(path, key); });
        return cell;
    };
    recipe.cell = recipe.build(m_selected == path);
    recipe.grid = grid;
    recipe.row = row;
    recipe.column = column;
    // Taken out before the recipe is moved into the map.
    QLabel* cell = recipe.cell;
    m_item_cells[path] = std::move(recipe);
    m_grids[grid].push_back(path);
    return cell;
}

QWidget* InventoryScreen::equipment_header()
{
    // The heading, then each tool beside its removal; the pairs wrap onto more lines where the
    // column is too narrow for them (four buttons at 1280 px, two on a scaled-up laptop screen).
    auto* row = new WrappingRow(8);
    row->add(heading(QStringLiteral("Equipment")));
    if (!m_services.editing()) return row;
    struct Repair {
        RepairAction action;
        bool gold;
        const char* tooltip;
    };
    // The order counts: each tool is followed directly by its removal, and the loop below pairs
    // them by position.
    static const Repair repairs[] = {
        {RepairAction::fix_appearances, true,
         "Reconcile items whose custom art this module can't show (e.g. CEP2/Aielund gear under CEP3 "
         "Swordflight)."},
        {RepairAction::remove_appearance_hak, false, "Delete the art a previous Extract added to override."},
        {RepairAction::rescue_powers, true,
         "Make a carried item's scripted power (a “Unique Power” brought in from another campaign) work in "
         "this "
         "save."},
        {RepairAction::remove_rescued_powers, false, "Delete the script hak a previous Rescue added."},
    };
    const RepairActions actions(m_services, this);
    QHBoxLayout* pair = nullptr;
    int index = -1;
    for (const Repair& repair : repairs) {
        // Counts hidden tools as well, so a new pair starts at 0 and 2 whatever is shown. If the
        // first tool is hidden, its removal still stands alone and does not join the next pair.
        ++index;
        if (index % 2 == 0) pair = nullptr;
        if (!actions.shown(repair.action)) continue;
        const RepairActionInfo& info = repair_action_info(repair.action);
        const QString label = QString::fromUtf8(info.label);
        QPushButton* button = repair.gold ? gold_button(label) : ghost_button(label);
        button->setObjectName(QString::fromLatin1(info.key));
        set_tooltip(button, QString::fromUtf8(repair.tooltip));
        const RepairAction action = repair.action;
        // The click makes its own RepairActions, because the local one ends with this method.
        connect(button, &QPushButton::clicked, this,
                [this, action] { RepairActions(m_services, this).run(action); });
        // The holder is made for the first button shown, so a pair with both tools hidden adds no
        // empty entry to the row.
        if (!pair) {
            QWidget* holder = transparent_widget();
            pair = new QHBoxLayout(holder);
            pair->setContentsMargins(0, 0, 0, 0);
            pair->setSpacing(8);
            row->add(holder);
        }
        pair->addWidget(button);
    }
    return row;
}

QWidget* InventoryScreen::natural_weapon_block(const std::vector<NaturalWeapon>& weapons)
{
    QWidget* block = transparent_widget();
    block->setObjectName(QStringLiteral("natural_weapons"));
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(cap_label(QStringLiteral("Natural weapons — PRC (%1)").arg(weapons.size())));
    layout->addWidget(note(QStringLiteral(
        "PRC records these on the character and swaps them into the creature slots by script, so one being "
        "unequipped does not mean it is gone. The names come from the blueprint resref — the blueprints live "
        "in "
        "a hak, not in the save. Derived from your classes and feats, so this list is read-only.")));
    auto* panel = new Panel(nullptr, -1, 0);
    panel->body_layout()->setSpacing(0);
    for (const NaturalWeapon& weapon : weapons) {
        QWidget* row = new QWidget;
        row->setObjectName(QStringLiteral("natural_weapon"));
        own_style(
            row, QStringLiteral("background: transparent; border-bottom: 1px solid %1;").arg(hairline(0.06)));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(12, 6, 12, 6);
        line->setSpacing(10);
        line->addWidget(body(weapon.label(), tok(Tok::TEXT), 12.5), 1);
        line->addWidget(mono(weapon.group, tok(Tok::TEXT_3), 11));
        line->addWidget(mono(weapon.resref, tok(Tok::TEXT_3), 11));
        // The slot is read only when the weapon is equipped. A bit without a known name shows the
        // word "equipped" instead of a number.
        if (weapon.equipped()) {
            QLabel* where = body(known_slot_name(*weapon.equipped_slot).value_or(QStringLiteral("equipped")),
                                 tok(Tok::GOLD), 11.5);
            set_tooltip(where, QStringLiteral("Currently in one of the creature weapon slots."));
            line->addWidget(where);
        } else {
            line->addWidget(body(QStringLiteral("not in hand"), tok(Tok::TEXT_3), 11.5));
        }
        panel->body_layout()->addWidget(row);
    }
    layout->addWidget(panel);
    return block;
}

QWidget* InventoryScreen::creature_block(const std::map<std::int64_t, const EditableItem*>& worn,
                                         const std::vector<NaturalWeapon>& weapons)
{
    QWidget* block = transparent_widget();
    block->setObjectName(QStringLiteral("creature_slots"));
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(cap_label(QStringLiteral("Creature slots")));
    layout->addWidget(note(QStringLiteral("Engine-owned slots. On a PRC install the skin carries the feats "
                                          "and bonuses PRC regenerates, so edits "
                                          "here are the ones most likely to be undone in-game.")));
    auto* cells = new QHBoxLayout;
    cells->setSpacing(10);
    // Counts the cells shown and not the slots passed: with only the second and fourth slots
    // filled, the cells get columns 0 and 1. It thus matches where each cell stands in the row.
    int column = 0;
    for (const std::int64_t bit : CREATURE_SLOTS) {
        const auto found = worn.find(bit);
        if (found != worn.end()) cells->addWidget(slot_cell(bit, found->second, CREATURE_GRID, 0, column++));
    }
    cells->addStretch(1);
    layout->addLayout(cells);
    if (!weapons.empty()) layout->addWidget(natural_weapon_block(weapons));
    return block;
}

QWidget* InventoryScreen::carried_header(int loose)
{
    QWidget* row = transparent_widget();
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QLabel* title = heading(QStringLiteral("Carried (%1)").arg(loose));
    title->setObjectName(QStringLiteral("carried_heading"));
    layout->addWidget(title);
    layout->addSpacing(16);
    layout->addWidget(cap_label(QStringLiteral("Sort")));
    layout->addSpacing(8);
    auto* sort = new SegmentedControl({{QStringLiteral("type"), QStringLiteral("By type")},
                                       {QStringLiteral("name"), QStringLiteral("By name")}});
    sort->setObjectName(QStringLiteral("sort"));
    // Set before the connection is made, so that showing the current order cannot start a sort in
    // the middle of a build.
    sort->set_value(m_sort);
    connect(sort, &SegmentedControl::changed, this, [this, sort] {
        // Read out first, because set_sort() rebuilds the content and this control with it.
        const QString order = sort->value();
        call_from_slot("sort", [this, order] { set_sort(order); });
    });
    layout->addWidget(sort);
    layout->addStretch(1);
    return row;
}

// Lays out one bag, or the loose items, and records each cell under its path for the arrows, the
// selection and the jumps. `counts` lists the containers that hold something; an empty container
// is not in it and behaves like any other item. The item pointers are used only during the build,
// and the actions capture paths.
QWidget* InventoryScreen::bag_grid(const std::vector<const EditableItem*>& items,
                                   const std::map<brinmarch::GffPath, int>& counts, int grid_id)
{
    QWidget* holder = transparent_widget();
    holder->setObjectName(QStringLiteral("bag"));
    auto* grid = new QGridLayout(holder);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(10);
    if (items.empty()) {
        grid->addWidget(body(QStringLiteral("Nothing carried."), tok(Tok::TEXT_3), 12), 0, 0);
        holder->setFixedHeight(holder->sizeHint().height());
        return holder;
    }
    for (size_t n = 0; n < items.size(); ++n) {
        const EditableItem& item = *items[n];
        const QString name = display_name(&item);
        const auto held = counts.find(item.path);
        QString tooltip;
        QString badge;
        std::function<void()> on_double;
        // For a container the badge tells how many items it holds, where it gives the stack size
        // of other items, and a double click opens it.
        if (held != counts.end()) {
            tooltip = name + QLatin1Char('\n') +
                      QStringLiteral("Holds %1 item(s) — double-click to see them").arg(held->second);
            badge = QString::number(held->second);
            const brinmarch::GffPath path = item.path;
            on_double = [this, path] { open_container(path); };
        } else {
            tooltip = m_services.player_item_label(item);
            const std::int64_t stack = item_stack(item);
            if (stack > 1) badge = QString::number(stack);
        }
        const brinmarch::GffPath path = item.path;
        ItemCell recipe;
        recipe.build = [this, path, code = item_code(name), tooltip, icon = icon_for(item), badge,
                        on_double](bool selected) {
            QLabel* cell = item_cell(code, true, selected, tooltip, icon, badge);
            cell->setFocusPolicy(Qt::ClickFocus);
            new CellClicks(
                cell, [this, path] { select(path); }, on_double, [this, path](int key) { key_on_cell(path, key); });
            return cell;
        };
        recipe.cell = recipe.build(m_selected == path);
        recipe.grid = grid_id;
        // Position 10 gives row 1 and column 2. The same two sums place the widget in the layout
        // below and must agree with it, or the arrows would move differently from what is seen.
        recipe.row = int(n) / GRID_COLUMNS;
        recipe.column = int(n) % GRID_COLUMNS;
        recipe.container = held != counts.end();
        QLabel* cell = recipe.cell;
        m_item_cells[path] = std::move(recipe);
        m_grids[grid_id].push_back(path);
        grid->addWidget(cell, int(n) / GRID_COLUMNS, int(n) % GRID_COLUMNS);
        m_cells[item.path] = cell;
    }
    // The empty column after the last takes the spare width, so the cells stay together on the
    // left.
    grid->setColumnStretch(GRID_COLUMNS, 1);
    // Rounds up to whole rows: 9 items give (9 + 7) / 8 = 2. The height is then two cells and one
    // gap; the 10 must match the spacing set on the grid.
    const int rows = (int(items.size()) + GRID_COLUMNS - 1) / GRID_COLUMNS;
    holder->setFixedHeight(rows * ITEM_CELL + (rows - 1) * 10);
    return holder;
}

QWidget* InventoryScreen::section_header(const brinmarch::GffPath& container, const QString& label, int count)
{
    QWidget* row = transparent_widget();
    row->setObjectName(QStringLiteral("bag_section"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    QLabel* caption = cap_label(QStringLiteral("Inside %1 (%2)").arg(label).arg(count));
    caption->setObjectName(QStringLiteral("bag_caption"));
    layout->addWidget(caption);
    QPushButton* show = small_ghost(QStringLiteral("Show the bag"));
    show->setObjectName(QStringLiteral("show_bag"));
    set_tooltip(show, QStringLiteral("Scroll back to this container and select it"));
    // The path is captured by copy, since the click comes long after this call has returned.
    connect(show, &QPushButton::clicked, this, [this, container] {
        call_from_slot("show the bag", [this, container] { jump_to_cell(container); });
    });
    layout->addWidget(show);
    layout->addStretch(1);
    // This heading is where open_container() scrolls to.
    m_sections[container] = row;
    return row;
}

std::vector<const EditableItem*> InventoryScreen::sorted(std::vector<const EditableItem*> items) const
{
    // The keys are worked out once for each item, which spares a name lookup in every comparison.
    struct Keyed {
        QString type;
        QString name;
        const EditableItem* item;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(items.size());
    for (const EditableItem* item : items) {
        QString type;
        // When sorting by name the type stays empty for all items, so the comparison falls through
        // to the name.
        if (m_sort == QLatin1String("type")) {
            const std::optional<QString> known = brinmarch::base_item_type(item->base_item);
            // A base item without a known type sorts by its number as text, which puts it ahead of
            // types that start with a letter, and "#12" ahead of "#7".
            type = known && !known->isEmpty() ? known->toLower() : QStringLiteral("#%1").arg(item->base_item);
        }
        keyed.push_back({type, display_name(item).toLower(), item});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        // The path settles equal names, so items that look the same keep their places from one
        // rebuild to the next.
        return std::tie(a.type, a.name, a.item->path) < std::tie(b.type, b.name, b.item->path);
    });
    std::vector<const EditableItem*> out;
    out.reserve(keyed.size());
    for (const Keyed& k : keyed)
        out.push_back(k.item);
    return out;
}

void InventoryScreen::refresh()
{
    // What the session holds; a save that cannot be read shows an empty inventory.
    m_items.clear();
    std::vector<NaturalWeapon> weapons;
    if (m_services.save()) {
        try {
            m_items = player_items(m_services.session());
        } catch (const std::exception& e) {
            log_failure("Inventory screen", "carried items", e);
            m_items.clear();
        }
        // A second try block, so that failing to read the natural weapons does not cost the item
        // list. It must follow the first, because the creature weapon slots are taken from
        // m_items.
        try {
            SaveEditor& session = m_services.session();
            weapons = natural_weapons(variable_pairs(SaveEditor::player_struct(session.module_tree())),
                                      creature_weapon_slots(m_items));
        } catch (const std::exception& e) {
            log_failure("Inventory screen", "natural weapons", e);
            weapons.clear();
        }
    }
    // These lists point into m_items, which therefore must not change again before this method
    // ends.
    const EditableItem* selected = nullptr;
    std::map<std::int64_t, const EditableItem*> worn;
    std::vector<const EditableItem*> loose;
    std::map<brinmarch::GffPath, std::vector<const EditableItem*>> contents;
    std::vector<brinmarch::GffPath> container_order;
    std::map<brinmarch::GffPath, const EditableItem*> by_path;
    for (const EditableItem& item : m_items) {
        by_path[item.path] = &item;
        if (m_selected && item.path == *m_selected) selected = &item;
        // The slot is tested first, so an equipped item counts as worn whatever its path. Of the
        // rest, a path of one step is a loose item and a longer one lies in the container that its
        // parent path names. Should two items claim one slot, the first is shown.
        if (item.slot) {
            worn.emplace(*item.slot, &item);
        } else if (item.path.size() == 1) {
            loose.push_back(&item);
        } else if (item.path.size() > 1) {
            const brinmarch::GffPath container = parent_of(item.path);
            auto& held = contents[container];
            // Notes each container once, when its first item turns up.
            if (held.empty()) container_order.push_back(container);
            held.push_back(&item);
        }
    }
    // Done before the snapshot is taken, so a selection whose item has gone does not live on in
    // m_built.
    if (!selected) m_selected.reset();

    // Most presses stage something this screen does not show (a variable, a skill, an undo
    // elsewhere): the content stays, and the panel too unless its item or its markers moved.
    Built built{m_items, weapons, m_sort, m_selected, repairs_shown(), m_services.icons(),
                m_services.character_is_female()};
    // On the first call there is neither a snapshot nor a widget, so the content gets built. On
    // this short way the old cells stay valid although m_items was refilled, because they refer to
    // items by path.
    if (m_built && *m_built == built && m_scroll->widget()) {
        if (!m_panel || !m_panel_shown || *m_panel_shown != panel_shown(selected)) show_panel(selected);
        run_jump();
        return;
    }
    m_built = std::move(built);

    // Counts direct contents only: a bag inside a bag adds one to the outer count, and its own
    // items are counted under its own path.
    std::map<brinmarch::GffPath, int> counts;
    for (const auto& [path, held] : contents)
        counts[path] = int(held.size());

    // All of these describe the widgets of the old content, so they are emptied together before
    // the builders below fill them again.
    m_cells.clear();
    m_item_cells.clear();
    m_sections.clear();
    m_grids.clear();
    m_container_grids.clear();
    // Built inside the viewport, hidden, so that putting it in place restyles nothing again.
    QWidget* content = transparent_widget();
    content->setParent(m_scroll->viewport());
    content->hide();
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 8, 0);
    layout->setSpacing(16);
    layout->addWidget(equipment_header());

    auto* doll = new Paperdoll;
    doll->setObjectName(QStringLiteral("paperdoll"));
    auto* grid = new QGridLayout(doll);
    grid->setSpacing(10);
    grid->setContentsMargins(10, 10, 10, 10);
    for (const PaperdollSlot& slot : PAPERDOLL) {
        // A slot with nothing worn passes null, which slot_cell() turns into the empty cell.
        const auto found = worn.find(slot.bit);
        grid->addWidget(
            slot_cell(slot.bit, found == worn.end() ? nullptr : found->second, PAPERDOLL_GRID, slot.row, slot.column),
            slot.row, slot.column);
    }
    doll->setFixedSize(doll->sizeHint());
    layout->addWidget(doll, 0, Qt::AlignLeft);

    // The creature part appears when one of its slots is filled or natural weapons are recorded,
    // so most of the time a plain character sees none of it.
    const bool creature_filled = std::any_of(CREATURE_SLOTS.begin(), CREATURE_SLOTS.end(),
                                             [&](std::int64_t bit) { return worn.count(bit) > 0; });
    if (creature_filled || !weapons.empty()) layout->addWidget(creature_block(worn, weapons));

    layout->addWidget(carried_header(int(loose.size())));
    layout->addWidget(bag_grid(sorted(loose), counts, LOOSE_GRID));

    // Containers by name; equal names keep the order their contents first came in.
    struct Section {
        brinmarch::GffPath path;
        QString name;
    };
    std::vector<Section> sections;
    for (const brinmarch::GffPath& path : container_order) {
        // A container that is not among the items read has no name and is labelled "container"
        // below.
        const auto found = by_path.find(path);
        sections.push_back({path, found == by_path.end() ? QString() : display_name(found->second)});
    }
    std::stable_sort(sections.begin(), sections.end(),
                     [](const Section& a, const Section& b) { return a.name.toLower() < b.name.toLower(); });
    // Counted ahead of the loop, because the first of several equal names needs its number too:
    // two bags called "Bag" become "Bag #1" and "Bag #2", while a single one stays "Bag".
    std::map<QString, int> label_uses;
    for (const Section& s : sections)
        ++label_uses[s.name.isEmpty() ? QStringLiteral("container") : s.name];
    std::map<QString, int> label_seen;
    int next_grid = LOOSE_GRID;
    for (const Section& s : sections) {
        QString label = s.name.isEmpty() ? QStringLiteral("container") : s.name;
        if (label_uses[label] > 1) label += QStringLiteral(" #%1").arg(++label_seen[label]);
        layout->addWidget(section_header(s.path, label, counts[s.path]));
        // Raised before use, so the id stored for key_on_cell() is the one bag_grid() receives on
        // the next line.
        m_container_grids[s.path] = ++next_grid;
        layout->addWidget(bag_grid(sorted(contents[s.path]), counts, next_grid));
    }
    layout->addStretch(1);
    // Only now are the lists complete, and the choice of each stop depends on the whole grid.
    for (const auto& [grid_id, paths] : m_grids)
        set_tab_stops(grid_id);
    set_scroll_widget(m_scroll, content);

    show_panel(selected);
    // Has to be last: the jump looks up its target in the maps and compares against the scroll
    // area's new widget.
    run_jump();
}

void InventoryScreen::run_jump()
{
    if (!m_jump) return;
    const Jump jump = *m_jump;
    // Cleared before the target is looked up, so a request that finds nothing is dropped and does
    // not scroll at some later refresh.
    m_jump.reset();
    QWidget* found = jump.kind == JumpKind::section ? section_of(jump.path) : cell_of(jump.path);
    if (!found) return;
    QPointer<QWidget> target = found;
    QPointer<QScrollArea> area = m_scroll;
    QPointer<QWidget> content = m_scroll->widget();
    // Waits for the next turn of the event loop, as content that was only just put in place may
    // not have its final positions yet.
    QTimer::singleShot(0, this, [target, area, content] {
        // Another refresh may have come in between; a target that is gone, or whose content is no
        // longer shown, is left alone.
        if (!target || !area || !content || area->widget() != content) return;
        const int top = target->mapTo(content.data(), QPoint(0, 0)).y();
        QScrollBar* bar = area->verticalScrollBar();
        // Leaves a little room above the target: a top of 500 scrolls to 488, while a top of 5
        // would give -7 and is held at the bar's minimum.
        bar->setValue(std::clamp(top - JUMP_MARGIN, bar->minimum(), bar->maximum()));
    });
}

namespace
{

struct InventoryState {
    std::optional<brinmarch::GffPath> selected;
    QString sort;
    int scrolled = 0;
};

} // namespace

std::any InventoryScreen::capture_state() const
{
    return InventoryState{m_selected, m_sort, m_scroll ? m_scroll->verticalScrollBar()->value() : 0};
}

void InventoryScreen::restore_state(const std::any& any)
{
    // The pointer form of any_cast gives null for a state of another type or none at all, and the
    // screen then stays as it is.
    const auto* state = std::any_cast<InventoryState>(&any);
    if (!state) return;
    m_selected = state->selected;
    m_sort = state->sort;
    // Selection and order are set first, so one refresh() covers both; it also drops a selection
    // that the save no longer holds.
    refresh();
    // Follows the refresh, because the bar's range comes from the content.
    if (state->scrolled != 0) scroll_to(m_scroll, state->scrolled, 0);
}

} // namespace quillmoor::ui
