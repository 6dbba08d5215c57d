/*
 * Shows one area of the loaded save in three columns: a picker of areas, a tree of what the area
 * holds, and a panel for the selected item. refresh() is the way in: another save folder rebuilds
 * the picker and the tree, a change to the shown area re-reads only the tree, and otherwise just
 * the buttons and panel are renewed. A read takes the staged area when a session is open and the
 * archive when none is. Tree rows map to nodes that can point into m_contents, so rows, nodes and
 * contents are dropped together. Edits copy what they need from the selected node, ask in a dialog
 * and go through stage_edit.
 */
#include "quillmoor/ui/screens/area_screen.h"

#include "brinmarch/formats/erf_reader.h"
#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_reader.h"
#include "brinmarch/game_data/hak_stack.h"
#include "quillmoor/edits/area_edits.h"
#include "quillmoor/edits/items.h"
#include "quillmoor/save/module_info.h"
#include "quillmoor/save/save_game.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/session/staged_area.h"
#include "quillmoor/ui/dialogs/id_picker_dialog.h"
#include "quillmoor/ui/dialogs/property_editor_dialog.h"
#include "quillmoor/ui/dialogs/store_edit_dialog.h"
#include "quillmoor/ui/icons/icons.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/guarded.h"
#include "quillmoor/ui/kit/lifecycle.h"
#include "quillmoor/ui/kit/tab_order.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"
#include "quillmoor/ui/kit/wrapping_row.h"
#include "quillmoor/ui/services/staging.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <exception>

namespace quillmoor::ui
{

namespace
{

const QString PLACE_FAILED = QStringLiteral("Place failed");
const QString UNREADABLE_AREA = QStringLiteral("(this area could not be read)");

// These keys identify a top-level row in a NodePath. The visible label cannot, because it carries
// a count: "Stores (2)" may read "Stores (3)" after an edit, while the key stays "stores".
const QString GROUP_STORES = QStringLiteral("stores");
const QString GROUP_CREATURES = QStringLiteral("creatures");
const QString GROUP_CONTAINERS = QStringLiteral("containers");
const QString GROUP_DETAILS = QStringLiteral("details");
const QString GROUP_VARIABLES = QStringLiteral("variables");
const QString GROUP_FACTIONS = QStringLiteral("factions");
const QString GROUP_MESSAGE = QStringLiteral("message");

// Used for row names: a store with an empty name and the tag "SHOP1" is listed as "SHOP1", and one
// with neither gets the fallback word.
QString first_of(const QString& a, const QString& b, const QString& fallback)
{
    if (!a.isEmpty()) return a;
    if (!b.isEmpty()) return b;
    return fallback;
}

// The area's variables as the archive holds them, for a save that has no session yet.
std::vector<Variable> archive_variables(const QString& sav_path, const QString& resref)
{
    try {
        brinmarch::ErfReader reader;
        const std::optional<brinmarch::ErfResource> git =
            reader.find_resource(sav_path, resref, RES_TYPE_GIT);
        // An archive without a GIT resource for this area is no error here: it yields an empty
        // list and nothing is logged.
        if (!git) return {};
        const brinmarch::Gff tree = brinmarch::read_gff(reader.read_resource_bytes(sav_path, *git));
        return read_variables(&tree);
    } catch (const std::exception& e) {
        // The variables are an extra to the area's contents, so a failed read costs only the
        // Variables group and the rest of the tree is still built.
        log_failure("Area Contents screen", "area variables", e);
        return {};
    }
}

} // namespace

// Builds the fixed frame once; later refreshes only refill the picker, the tree and the detail
// column. Both outer columns have a fixed width and the middle one has the stretch, so the tree
// takes all the spare width.
AreaScreen::AreaScreen(WindowServices& services, QWidget* parent)
    : SectionScreen(parent), m_services(services)
{
    own_style(this, QStringLiteral("background: %1;").arg(tok(Tok::APP_BG)));
    auto* columns = new QHBoxLayout(this);
    columns->setContentsMargins(26, 22, 26, 22);
    columns->setSpacing(16);

    QWidget* picker = transparent_widget();
    picker->setObjectName(QStringLiteral("area_picker"));
    picker->setFixedWidth(220);
    m_picker = new QVBoxLayout(picker);
    m_picker->setContentsMargins(0, 0, 0, 0);
    m_picker->setSpacing(8);
    columns->addWidget(picker);

    auto* middle = new QVBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(10);
    m_tree = new QTreeWidget;
    m_tree->setObjectName(QStringLiteral("area_tree"));
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    m_tree->setIconSize(QSize(32, 32));
    m_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tree->setFocusPolicy(Qt::StrongFocus);
    // The branch indicators keep the style's own arrows, so collapsed nodes still show them.
    m_tree->setStyleSheet(
        QStringLiteral("QTreeWidget { background: %1; border: 1px solid %2; border-radius: %3px;"
                       " color: %4; font-family: %5; font-size: %6; outline: none; }"
                       " QTreeWidget::item { padding: 5px 4px; border: none; }"
                       " QTreeWidget::item:selected { background: %7; color: %8; }"
                       " QTreeWidget::item:hover { background: %9; }")
            .arg(tok(Tok::INSET), hairline(0.06), QString::number(RADIUS_PANEL), tok(Tok::TEXT),
                 QLatin1String(UI_FAMILY), font_px(12.5), gold_tint(0.22), tok(Tok::GOLD), hairline(0.05)) +
        scrollbar_qss());
    apply_tree_palette(m_tree);
    // Fires for changes made by code as well as by the player, which is why the rebuilding methods
    // hold m_populating while they touch the tree.
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] { on_current_changed(); });
    middle->addWidget(m_tree, 1);

    auto* buttons = new WrappingRow(8);
    m_store_button = ghost_button(QStringLiteral("Edit Store\u2026"));
    m_store_button->setObjectName(QStringLiteral("area_edit_store"));
    m_place_button = ghost_button(QStringLiteral("Place an item here\u2026"));
    m_place_button->setObjectName(QStringLiteral("area_place"));
    set_tooltip(m_place_button,
                QStringLiteral("Put a copy of one of your own items into this store, creature or "
                               "container"));
    m_variable_button = ghost_button(QStringLiteral("Edit Variable\u2026"));
    m_variable_button->setObjectName(QStringLiteral("area_edit_variable"));
    set_tooltip(m_variable_button,
                QStringLiteral("Change this area's stored script value, as Quests & World State "
                               "does for the module's own"));
    // The buttons start disabled because nothing is selected yet; from here on update_buttons()
    // alone decides their state.
    for (QPushButton* button : {m_store_button, m_place_button, m_variable_button}) {
        button->setEnabled(false);
        buttons->add(button);
    }
    connect(m_store_button, &QPushButton::clicked, this, [this] { edit_store(); });
    connect(m_place_button, &QPushButton::clicked, this, [this] { place_item(); });
    connect(m_variable_button, &QPushButton::clicked, this, [this] { edit_variable(); });
    middle->addWidget(buttons);
    columns->addLayout(middle, 1);

    QWidget* detail = transparent_widget();
    detail->setObjectName(QStringLiteral("area_detail"));
    detail->setFixedWidth(DETAIL_W);
    m_detail = new QVBoxLayout(detail);
    m_detail->setContentsMargins(0, 0, 0, 0);
    columns->addWidget(detail);
    show_panel();

    // Must come last: refresh() reaches into the picker layout, the tree, the three buttons and
    // the detail layout, so all of them have to exist by now.
    refresh();
}

// --- the item-panel host

bool AreaScreen::editing() const
{
    return m_services.editing();
}

SaveEditor& AreaScreen::session()
{
    return m_services.session();
}

// The item panel reports its edits through this. The notice goes to the window's services rather
// than straight to refresh(), so this screen is refreshed along the same way as for any other
// change.
void AreaScreen::changed()
{
    m_services.notify_changed();
}

std::shared_ptr<const brinmarch::ItemPropertyTables> AreaScreen::property_tables() const
{
    return panel_property_tables(m_services, "Area Contents screen");
}

// --- refresh

void AreaScreen::refresh()
{
    // The save's folder stands for its identity. No save gives an empty key, so closing a save
    // counts as a change just as opening another one does.
    const SaveGame* save = m_services.save();
    const std::optional<QString> key = save ? std::optional<QString>(save->folder) : std::nullopt;
    if (key != m_key) {
        m_key = key;
        // The mark is a position in the tree, which would point at an unrelated row in another
        // save.
        m_copied.reset();
        // The picker goes first because it settles m_resref, the area that reload_area() then
        // reads.
        rebuild_picker();
        reload_area();
        return;
    }
    // The tree stands unless the area it shows was changed: an edit, an undo or a discard, or a
    // commit that dropped the session.
    if (area_changed_since_read()) {
        reload_area(true);
        return;
    }
    update_buttons();
    show_panel();
}

// Returns a copy of the list, but the rows themselves belong to the picker: the pointers are good
// only until the next rebuild_picker().
std::vector<NavRow*> AreaScreen::area_rows() const
{
    return m_rows;
}

void AreaScreen::rebuild_picker()
{
    // takeAt() hands over the layout item but not the widget in it, so the two are disposed of
    // separately: the widget is retired and the item deleted. Taking index 0 each time empties the
    // layout, as the rest move up.
    while (QLayoutItem* item = m_picker->takeAt(0)) {
        if (QWidget* widget = item->widget()) retire(widget);
        delete item;
    }
    // The rows were inside the scroll area just retired, so choose_area() and restore_state() must
    // not find them here any more.
    m_rows.clear();
    std::vector<std::pair<QString, QString>> areas;
    if (const SaveGame* save = m_services.save()) {
        try {
            if (const std::optional<ModuleSaveInfo> info = save->module_info()) areas = info->areas;
        } catch (const std::exception& e) {
            log_failure("Area Contents screen", "area list", e);
            // A failed read is shown like a save without areas: the caption counts 0 and the note
            // below it appears.
            areas.clear();
        }
    }
    QLabel* caption = cap_label(QStringLiteral("Areas (%1)").arg(areas.size()));
    caption->setObjectName(QStringLiteral("area_count"));
    m_picker->addWidget(caption);
    if (areas.empty()) {
        // With no area chosen, reload_area() stops after emptying the tree and
        // area_changed_since_read() answers false.
        m_resref.reset();
        QLabel* none = body(QStringLiteral("This save lists no areas."), tok(Tok::TEXT_3), 12);
        none->setObjectName(QStringLiteral("area_none"));
        none->setWordWrap(true);
        m_picker->addWidget(none);
        m_picker->addStretch(1);
        return;
    }
    // A resref also listed by the new save stays chosen, so moving between two saves of the same
    // module keeps the player on the same area. Otherwise the first listed area is taken.
    const bool still_listed = m_resref && std::any_of(areas.begin(), areas.end(), [&](const auto& area) {
                                  return area.first == *m_resref;
                              });
    if (!still_listed) m_resref = areas.front().first;

    QScrollArea* scroll = plain_scroll_area();
    scroll->setObjectName(QStringLiteral("area_list"));
    QWidget* list = transparent_widget();
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(3);
    for (const auto& [resref, name] : areas) {
        auto* row = new NavRow(resref, name.isEmpty() ? resref : name, QStringLiteral("AR"));
        row->setChecked(resref == *m_resref);
        set_tooltip(row, QStringLiteral("Area resource: ") + resref);
        // The handler keeps its own copy, since the list of areas is local and gone by the time a
        // row is clicked.
        const QString chosen = resref;
        connect(row, &QPushButton::clicked, this, [this, chosen] { choose_area(chosen); });
        rows->addWidget(row);
        m_rows.push_back(row);
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    m_picker->addWidget(scroll, 1);
    keep_tab_order(this);
}

// Sets every row and not just the clicked one, because NavRow restyles its label only through its
// own setChecked(). This also puts right whatever a click's own toggle left behind. The read comes
// last, as it depends on the new m_resref.
void AreaScreen::choose_area(const QString& resref)
{
    m_resref = resref;
    for (NavRow* row : m_rows)
        row->setChecked(row->key() == resref);
    m_copied.reset();
    reload_area();
}

// --- reading the area

AreaScreen::StagedStamp AreaScreen::staged_stamp() const
{
    StagedStamp stamp;
    if (SaveEditor* session = m_services.current_session()) {
        stamp.session = session;
        stamp.log_size = session->command_log().size();
        stamp.last = session->command_log().empty() ? nullptr : session->command_log().back().get();
        stamp.undone = session->undone_count();
    }
    return stamp;
}

// Answers in two steps. An equal stamp means no edit since the last look, so the bytes are not
// fetched. A different stamp only says that something in the save was edited, so the area's staged
// bytes are then compared with those kept from the last read.
bool AreaScreen::area_changed_since_read()
{
    const StagedStamp stamp = staged_stamp();
    if (stamp == m_stamp || !m_resref) return false;
    // Stored even when the bytes turn out equal, so one edit elsewhere in the save costs a single
    // byte comparison and not one at each later refresh.
    m_stamp = stamp;
    std::optional<QByteArray> staged;
    if (SaveEditor* session = m_services.current_session()) {
        try {
            staged = session->staged_area_bytes(*m_resref);
        } catch (const std::exception&) {
            return true; // not known to be the same: read the area again rather than show it stale
        }
    }
    // Without a session `staged` is empty. That equals m_read_bytes if the area came from the
    // archive, but differs if it was read from a session, which is how a dropped session leads to
    // a new read.
    return staged != m_read_bytes;
}

// Records positions and not item pointers, because the rows are deleted and built anew on each
// read. Childless rows are left out of the expanded list, as there is nothing to open in them.
AreaScreen::ViewState AreaScreen::view_state() const
{
    ViewState view;
    view.resref = m_resref;
    if (QTreeWidgetItem* current = m_tree->currentItem()) view.selected = path_of(current);
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it)
        if ((*it)->isExpanded() && (*it)->childCount() > 0) view.expanded.push_back(path_of(*it));
    return view;
}

// Expects a filled tree. Paths that no longer lead to a row are skipped, so a view taken before an
// edit can be applied after it.
void AreaScreen::apply_view(const ViewState& view)
{
    // Held while the selection is put back, so that the buttons and panel are renewed once by the
    // explicit call at the end and not by the tree's signal as well.
    m_populating = true;
    for (const NodePath& path : view.expanded)
        if (QTreeWidgetItem* item = item_at(path, true)) item->setExpanded(true);
    // Asks for the ancestors to be opened, since a restored row inside a collapsed one would be
    // selected but out of sight.
    QTreeWidgetItem* restored = view.selected ? item_at(*view.selected, true) : nullptr;
    if (restored) m_tree->setCurrentItem(restored);
    m_populating = false;
    if (restored) m_tree->scrollToItem(restored);
    on_current_changed();
}

std::any AreaScreen::capture_state() const
{
    return view_state();
}

// Puts back a state from capture_state(). The cast gives null for an empty or foreign value, which
// is ignored. A view of the shown area, or one naming no area, is applied to the tree as it
// stands; a view of another area is applied only after that area has been chosen and read.
void AreaScreen::restore_state(const std::any& state)
{
    const auto* view = std::any_cast<ViewState>(&state);
    if (!view || !view->resref || *view->resref == m_resref.value_or(QString())) {
        if (view) apply_view(*view);
        return;
    }
    const bool listed =
        std::any_of(m_rows.begin(), m_rows.end(), [&](NavRow* row) { return row->key() == *view->resref; });
    // The save may have changed since the state was captured; an area it does not list leaves the
    // screen as it is.
    if (!listed) return;
    choose_area(*view->resref);
    apply_view(*view);
}

// Empties everything read from the area, then reads and shows it again. With after_edit the
// expanded rows are restored as well as the selection; without it only the selected position is
// tried and the expansion starts afresh.
void AreaScreen::reload_area(bool after_edit)
{
    ++m_reloads;
    // Selection and expansion are kept by position, so a re-read after an edit shows the same place.
    ViewState view = view_state();
    if (!after_edit) view.expanded.clear();
    m_copied.reset();

    // Clearing the tree changes its current item, and the flag keeps that signal from rebuilding
    // the panel halfway through. Rows and nodes go before m_contents because the nodes point at
    // items inside it.
    m_populating = true;
    m_tree->clear();
    m_nodes.clear();
    m_groups.clear();
    m_populating = false;
    m_contents.reset();
    m_variables.clear();
    m_read_bytes.reset();
    // Taken along with the read, so the next refresh compares against the session as it was now
    // and does not read again for edits already shown.
    m_stamp = staged_stamp();
    // The panel and buttons are reset here, before the reading starts, so the early returns below
    // leave an empty panel and disabled buttons instead of those of the former selection.
    show_panel();
    update_buttons();

    const SaveGame* save = m_services.save();
    const std::optional<QString> sav_path = save ? save->sav_path() : std::nullopt;
    if (!save || !sav_path || !m_resref) return;

    const std::shared_ptr<const brinmarch::ItemNameResolver> resolver = m_services.resolver();
    // An open session is read even if this area has no edit of its own. Its bytes are kept beside
    // the contents for area_changed_since_read(); the archive branch leaves them empty, which
    // stands for "read without a session".
    if (SaveEditor* session = m_services.current_session()) {
        try {
            m_read_bytes = session->staged_area_bytes(*m_resref);
        } catch (const std::exception&) {
            // Only the mark of what was read: none makes the next refresh read the area again.
            m_read_bytes.reset();
        }
        m_contents = read_staged_area_contents(*session, *m_resref, resolver.get());
        // Variables are read only for an area that could be read, since the message row is all
        // that is shown otherwise.
        if (m_contents) m_variables = area_variables(*session, *m_resref);
    } else {
        m_contents = read_area_contents(*sav_path, *m_resref, resolver.get());
        if (m_contents) m_variables = archive_variables(*sav_path, *m_resref);
    }
    if (!m_contents) {
        m_populating = true;
        QTreeWidgetItem* message = add_group(GROUP_MESSAGE, UNREADABLE_AREA);
        // The row is only a notice, so it cannot be selected like the rows that carry something to
        // edit.
        message->setFlags(message->flags() & ~Qt::ItemIsSelectable);
        m_populating = false;
        return;
    }

    m_populating = true;
    populate();
    m_populating = false;
    apply_view(view);
}

// Fills the empty tree from m_contents and m_variables; the caller must have set both and must
// hold m_populating. Empty groups are left out, except for the area details, which are added each
// time. Stores start open and the other groups closed.
void AreaScreen::populate()
{
    // A reference and not a copy: add_item_node() stores the addresses of items reached through
    // it, and they must stay good for as long as the rows do.
    const AreaContents& area = *m_contents;
    if (!area.stores.empty()) {
        QTreeWidgetItem* group =
            add_group(GROUP_STORES, QStringLiteral("Stores (%1)").arg(area.stores.size()));
        for (size_t s = 0; s < area.stores.size(); ++s) {
            const Store& store = area.stores[s];
            Node node;
            node.role = Role::store;
            // The position in area.stores, by which edit_store() finds the store again and names
            // it to the edit.
            node.store_index = int(s);
            const QString label = first_of(store.name, store.tag, QStringLiteral("Store"));
            // A holder is what makes a row a target for placing items. A store without a path into
            // the area's tree gets none, so its Place button stays off.
            if (!store.git_path.empty()) node.holder = Holder{store.git_path, label};
            QTreeWidgetItem* row = add_child(group, label, node);
            for (const brinmarch::InventoryItem& item : store.items)
                add_item_node(row, item);
        }
        group->setExpanded(true);
    }
    if (!area.creatures.empty()) {
        QTreeWidgetItem* group =
            add_group(GROUP_CREATURES, QStringLiteral("Creatures (%1)").arg(area.creatures.size()));
        for (const CreatureRef& creature : area.creatures) {
            // Creature rows set no role of their own: the holder alone tells the buttons what can
            // be done with them. Container rows below work the same way.
            Node node;
            const QString name = first_of(creature.name, creature.tag, QStringLiteral("Creature"));
            if (!creature.git_path.empty()) node.holder = Holder{creature.git_path, name};
            QTreeWidgetItem* row =
                add_child(group, QStringLiteral("%1  (%2)").arg(name).arg(creature.item_count()), node);
            // Worn items come before carried ones and bear a mark, which sets them apart in a list
            // that otherwise mixes both. The count in the creature's label comes from
            // item_count().
            for (const brinmarch::EquippedItem& worn : creature.equipped)
                add_item_node(row, worn.item, QStringLiteral("\u233e "));
            for (const brinmarch::InventoryItem& item : creature.carried)
                add_item_node(row, item);
        }
    }
    if (!area.containers.empty()) {
        QTreeWidgetItem* group =
            add_group(GROUP_CONTAINERS, QStringLiteral("Containers (%1)").arg(area.containers.size()));
        for (const Container& container : area.containers) {
            Node node;
            const QString name = first_of(container.name, container.tag, QStringLiteral("Container"));
            if (!container.git_path.empty()) node.holder = Holder{container.git_path, name};
            QTreeWidgetItem* row =
                add_child(group, QStringLiteral("%1  (%2)").arg(name).arg(container.items.size()), node);
            for (const brinmarch::InventoryItem& item : container.items)
                add_item_node(row, item);
        }
    }

    QTreeWidgetItem* details = add_group(GROUP_DETAILS, QStringLiteral("Area details"));
    // A value the area does not give is left out rather than shown as a bare label.
    const auto detail = [&](const QString& label, const QString& value) {
        if (!value.isEmpty()) add_child(details, label + QStringLiteral(": ") + value);
    };
    detail(QStringLiteral("Tileset"), area.tileset);
    detail(QStringLiteral("Size"), area.dimensions());
    detail(QStringLiteral("Terrain"), area.terrain());
    if (area.hidden_creatures > 0)
        add_child(details, QStringLiteral("%1 utility creature(s) hidden").arg(area.hidden_creatures));
    // Each kind gets its line even at zero, so "doors: 0" can be told from something not listed.
    for (const char* kind : {"doors", "encounters", "placeables", "sounds", "triggers", "waypoints"}) {
        const QString name = QString::fromLatin1(kind);
        add_child(details, QStringLiteral("%1: %2").arg(name).arg(area.count(name)));
    }

    if (!m_variables.empty()) {
        QTreeWidgetItem* group =
            add_group(GROUP_VARIABLES, QStringLiteral("Variables (%1)").arg(m_variables.size()));
        for (const Variable& variable : m_variables) {
            Node node;
            node.role = Role::variable;
            // The node keeps its own copy of the variable, so editing it does not depend on
            // m_variables.
            node.variable = variable;
            QString label = variable.name + QStringLiteral(" = ") + variable.value_text();
            if (!variable.editable()) label += QStringLiteral("  (%1, read-only)").arg(variable.type_name());
            QTreeWidgetItem* row = add_child(group, label, node);
            // A locked variable stays visible with its type in the label, and the tooltip gives
            // the reason it cannot be changed.
            if (!variable.editable()) row->setToolTip(0, variable.why_locked());
        }
    }

    // reload_area() has already made sure there is a save, so it is used here without a test.
    // Factions are read from the archive path even when a session is open.
    const std::optional<QString> sav_path = m_services.save()->sav_path();
    const std::vector<Faction> factions = sav_path ? read_factions(*sav_path) : std::vector<Faction>{};
    if (!factions.empty()) {
        QTreeWidgetItem* group =
            add_group(GROUP_FACTIONS, QStringLiteral("Factions (%1)").arg(factions.size()));
        for (const Faction& faction : factions)
            add_child(group,
                      QStringLiteral("%1 \u2014 PC reputation %2%3")
                          .arg(faction.name)
                          .arg(faction.reputation_to_pc)
                          .arg(faction.reputation_is_default ? QStringLiteral(" (default)") : QString()));
    }
}

// Registers the row in both maps: m_groups gives path_of() and item_at() its key, and the blank
// node lets current_node() answer for a heading, with nothing to edit or place into.
QTreeWidgetItem* AreaScreen::add_group(const QString& key, const QString& label)
{
    auto* item = new QTreeWidgetItem(m_tree, QStringList{label});
    m_groups[item] = key;
    m_nodes[item] = Node{};
    return item;
}

QTreeWidgetItem* AreaScreen::add_child(QTreeWidgetItem* parent, const QString& label)
{
    return add_child(parent, label, Node{});
}

QTreeWidgetItem* AreaScreen::add_child(QTreeWidgetItem* parent, const QString& label, Node node)
{
    auto* item = new QTreeWidgetItem(parent, QStringList{label});
    m_nodes[item] = std::move(node);
    return item;
}

// Adds the item and, by calling itself, whatever lies inside it, to any depth. The node keeps the
// address of `item`, so callers must pass an element of m_contents and not a temporary or a copy.
void AreaScreen::add_item_node(QTreeWidgetItem* parent, const brinmarch::InventoryItem& item,
                               const QString& prefix)
{
    Node node;
    node.role = Role::item;
    node.item = &item;
    QTreeWidgetItem* row = add_child(parent, prefix + m_services.item_label(item), node);
    if (const std::optional<QIcon> icon = icon_for(item)) row->setIcon(0, *icon);
    // The prefix is not passed on: things inside a worn container are not worn themselves.
    for (const brinmarch::InventoryItem& inner : item.contents)
        add_item_node(row, inner);
}

// Looks an icon up once per distinct appearance and keeps the result, so many rows of the same
// kind of item share one lookup. No source gives no icon and caches nothing.
std::optional<QIcon> AreaScreen::icon_for(const brinmarch::InventoryItem& item)
{
    ItemIconSource* source = m_services.icons();
    if (!source) return std::nullopt;
    // Cached icons belong to the source that made them; another source empties the cache so that
    // its own icons are not hidden by old ones.
    if (source != m_icon_source) {
        m_icons.clear();
        m_icon_source = source;
    }
    const bool female = m_services.character_is_female();
    const IconQuery q = icon_query(item, female);
    // Holds the fields that icon_query() picks out, the sex of the character among them, so the
    // same armour can have one entry for a female character and another for a male one.
    const IconKey key{q.base_item,   q.model_part, q.model_part2, q.model_part3,
                      q.armor_torso, q.armor_robe, q.cast_spell,  q.female};
    const auto found = m_icons.find(key);
    if (found != m_icons.end()) return found->second;
    std::optional<QIcon> icon;
    try {
        icon = load_item_icon(source, item, female);
    } catch (const std::exception&) {
        icon.reset(); // an icon lookup never fails: the row shows its placeholder
    }
    // Empty results are stored too, so an item whose icon cannot be loaded is not tried again for
    // each row and each rebuild.
    m_icons.emplace(key, icon);
    return icon;
}

// Climbs from the row to its top-level group, putting each child index in front of those found so
// far. The second item of the first store becomes the group "stores" with rows {0, 1}; a group
// itself has no rows, and a null item gives an empty path.
AreaScreen::NodePath AreaScreen::path_of(const QTreeWidgetItem* item) const
{
    NodePath path;
    while (item && item->parent()) {
        path.rows.insert(path.rows.begin(), item->parent()->indexOfChild(const_cast<QTreeWidgetItem*>(item)));
        item = item->parent();
    }
    if (item) {
        const auto found = m_groups.find(const_cast<QTreeWidgetItem*>(item));
        path.group = found == m_groups.end() ? QString() : found->second;
    }
    return path;
}

// The reverse of path_of(): finds the group by key, then steps down by child index. For "stores"
// with {0, 1} and `expand` set, it opens the group and its first store and returns that store's
// second child; the row returned is not opened itself.
QTreeWidgetItem* AreaScreen::item_at(const NodePath& path, bool expand)
{
    QTreeWidgetItem* item = nullptr;
    for (const auto& [top, key] : m_groups)
        if (key == path.group) item = top;
    if (!item) return nullptr;
    for (const int row : path.rows) {
        // An edit can leave fewer children than the path was taken from. Such a path gives null
        // instead of a neighbouring row.
        if (row < 0 || row >= item->childCount()) return nullptr;
        if (expand) item->setExpanded(true);
        item = item->child(row);
    }
    return item;
}

// The pointer leads into m_nodes and is good only until reload_area() clears that map, so callers
// that open a dialog or stage an edit copy what they need first.
const AreaScreen::Node* AreaScreen::current_node() const
{
    QTreeWidgetItem* current = m_tree->currentItem();
    if (!current) return nullptr;
    const auto found = m_nodes.find(current);
    return found == m_nodes.end() ? nullptr : &found->second;
}

void AreaScreen::on_current_changed()
{
    if (m_populating) return;
    const Node* node = current_node();
    QTreeWidgetItem* current = m_tree->currentItem();
    // The "copy added" note belongs to one row, so moving to any other row drops it, while a
    // repeated notice for the same row keeps it.
    if (m_copied && !(current && node && node->item && path_of(current) == *m_copied)) m_copied.reset();
    update_buttons();
    show_panel();
}

// Works from the node's data and not from the group it sits in. A store row can enable both Edit
// Store and Place, as it has the store role and may also have a holder; when editing is off, all
// three are disabled.
void AreaScreen::update_buttons()
{
    const Node* node = current_node();
    const bool editing = m_services.editing();
    m_store_button->setEnabled(editing && node && node->role == Role::store);
    m_place_button->setEnabled(editing && node && node->holder.has_value());
    m_variable_button->setEnabled(editing && node && node->role == Role::variable && node->variable &&
                                  node->variable->editable());
}

// Replaces the panel each time, even when no item is selected, in which case it is built without
// one. The first call finds no old panel to retire.
void AreaScreen::show_panel()
{
    if (m_panel) retire(m_panel);
    const Node* node = current_node();
    std::optional<brinmarch::InventoryItem> item;
    // Copies the item, so the panel is handed no pointer into m_contents, which the next read
    // throws away.
    if (node && node->role == Role::item && node->item) item = *node->item;
    auto* panel = new AreaItemPanel(*this, item, m_resref.value_or(QString()));
    panel->setObjectName(QStringLiteral("area_item_panel"));
    if (QTreeWidgetItem* current = m_tree->currentItem(); item && current) {
        const NodePath shown = path_of(current);
        // The mark is still there only if the refresh after the copy did not re-read the area, as
        // reload_area() drops it. A copy that leaves this area's bytes unchanged therefore comes
        // back with its confirmation.
        if (m_copied == shown) panel->show_copy_added();
        // Sent before the panel's changed(), whose refresh builds the panel again confirmed.
        connect(panel, &AreaItemPanel::copy_added, this, [this, shown] { m_copied = shown; });
    }
    m_panel = panel;
    m_detail->addWidget(m_panel);
    keep_tab_order(this);
}

// --- the edits

void AreaScreen::edit_store()
{
    const Node* node = current_node();
    // Repeats the conditions of the button and adds those the lookup below needs, so the method
    // does not rely on the button's state being up to date.
    if (!m_services.editing() || !node || node->role != Role::store || !m_contents || !m_resref) return;
    const int index = node->store_index;
    if (index < 0 || index >= int(m_contents->stores.size())) return;
    // The tree shows the staged store, so a second edit starts from the first one's values.
    const Store store = m_contents->stores[size_t(index)];
    StoreEditDialog dialog(store, this);
    style_dialog(&dialog);
    if (run_modal(dialog) != QDialog::Accepted) return;
    // Only what the player changed: a setting left alone keeps the value the save holds, even one
    // outside the dialog's ranges.
    const StoreFieldValues values = dialog.changed_values();
    if (values.empty()) return;
    // The area is copied because staging may refresh the screen, and the edit must go to the area
    // the dialog was opened for.
    const QString area = *m_resref;
    const QString where = store.name.isEmpty() ? store.tag : store.name;
    stage_edit(m_services, this,
               [&](SaveEditor& session) { set_store_fields(session, area, index, values, where); });
}

void AreaScreen::place_item()
{
    const Node* node = current_node();
    if (!m_services.editing() || !node || !node->holder || !m_resref) return;
    // Copied before any dialog opens: the node it comes from would be gone if the tree were
    // rebuilt while the player is choosing.
    const Holder holder = *node->holder;
    const QString area = *m_resref;
    std::vector<EditableItem> items;
    if (!guarded(this, PLACE_FAILED, [&] { items = player_items(m_services.session()); })) return;
    if (items.empty()) {
        message(this, QMessageBox::Information, QStringLiteral("Nothing to place"),
                QStringLiteral("Your character is carrying no items."), QMessageBox::Ok);
        return;
    }
    PickerItems rows;
    // The id of a picker row is the item's position in `items`, so choosing id 2 means items[2].
    // The list must stay unchanged until the choice has been looked up.
    for (size_t i = 0; i < items.size(); ++i)
        rows.push_back({qint64(i), m_services.item_label(items[i])});
    IdPickerOptions options;
    options.value_header = QStringLiteral("Item");
    IdPickerDialog picker(QStringLiteral("Place a copy of one of your items in ") + holder.label, rows,
                          options, this);
    picker.setObjectName(QStringLiteral("area_place_picker"));
    style_dialog(&picker);
    if (run_modal(picker) != QDialog::Accepted) return;
    const std::optional<qint64> chosen = picker.selected_id();
    // Covers a dialog accepted with no row chosen, and keeps the index within the list.
    if (!chosen || *chosen < 0 || *chosen >= qint64(items.size())) return;
    const EditableItem& item = items[size_t(*chosen)];
    const brinmarch::GffPath source = item.path;
    const QString where = m_services.item_name(item) + QStringLiteral(" \u2192 ") + holder.label;
    // A store shelves an item on the panel its base item names.
    brinmarch::GffPath list_path = holder.list_path;
    // The holder's own list is the starting point and stays in use when there is no hak stack or
    // the base item names no panel.
    if (const std::optional<brinmarch::HakStack> stack = m_services.hak_stack())
        if (const std::optional<int> panel = store_panel_of(*stack, item.base_item))
            guarded(this, PLACE_FAILED, [&] {
                list_path = store_panel_list(m_services.session(), area, holder.list_path, *panel);
            });
    stage_edit(
        m_services, this,
        [&](SaveEditor& session) { add_item_to_area(session, area, list_path, source, where); },
        PLACE_FAILED);
}

void AreaScreen::edit_variable()
{
    const Node* node = current_node();
    // Tests the same things as update_buttons(), since the dereferences below need a variable that
    // is present and editable.
    if (!m_services.editing() || !node || node->role != Role::variable || !node->variable ||
        !node->variable->editable())
        return;
    const Variable variable = *node->variable;
    const QString area = m_resref.value_or(QString());
    // An empty result stages nothing, so leaving the question without a value adds no edit.
    const std::optional<QString> value =
        ask_variable_value(this, variable, QStringLiteral("area_value_spin"));
    if (!value) return;
    // The edit finds the variable by its index in the area's list; the name goes only into the
    // text that describes the edit.
    const int index = variable.index;
    const QString where = area + QStringLiteral(": ") + variable.name;
    stage_edit(m_services, this,
               [&](SaveEditor& session) { set_area_variable(session, area, index, *value, where); });
}

} // namespace quillmoor::ui
