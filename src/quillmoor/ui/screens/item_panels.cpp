/*
 * Builds the icon cell for an item and the two detail panels that show an item's properties, one
 * for an item the player owns and one for an item lying in an area. Both panels take a copy of the
 * item, lay themselves out once in their constructor and reach the save only through an
 * ItemPanelHost. An edit runs from a button through a dialog or confirmation to a staging call
 * inside guarded(), and the host's changed() follows only if that succeeded. Since changed() may
 * replace the panel, it comes last and is called through a local reference to the host.
 */
#include "quillmoor/ui/screens/item_panels.h"

#include "brinmarch/game_data/item_names.h"
#include "brinmarch/game_data/item_properties.h"
#include "brinmarch/game_data/item_property_tables.h"
#include "quillmoor/edits/area_edits.h"
#include "quillmoor/ui/dialogs/add_property_dialog.h"
#include "quillmoor/ui/dialogs/property_editor_dialog.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/guarded.h"
#include "quillmoor/ui/kit/lifecycle.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"
#include "quillmoor/ui/services/staging.h"
#include "quillmoor/ui/services/window_services.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <map>

namespace quillmoor::ui
{

namespace
{

// Also fixes the badge's corner radius: 7px is half of this height, so the ends come out as half
// circles. The 17 in the badge's vertical position is this height plus a 3px gap, so the three
// numbers have to change together.
constexpr int BADGE_H = 14;

QLabel* cell_badge(QLabel* cell, const QString& text)
{
    auto* badge = new QLabel(text, cell);
    badge->setObjectName(QStringLiteral("badge"));
    badge->setAlignment(Qt::AlignCenter);
    own_style(badge, QStringLiteral("background: %1; color: %2; border-radius: 7px; font-family: %3; "
                                    "font-size: %4; font-weight: 700; padding: 0px 4px; border: none;")
                         .arg(tok(Tok::GOLD), tok(Tok::APP_BG), QString::fromLatin1(UI_FAMILY), font_px(9)));
    // Measured without polishing: a full style pass per badge is most of a grid's rebuild.
    QFont font = badge->font();
    // Size and weight repeat the 9px and 700 of the style sheet above, because the unpolished
    // label does not report them yet. If they drift apart, the fixed width no longer suits the
    // painted text.
    font.setPixelSize(9);
    font.setWeight(QFont::Bold);
    // The 8 is the 4px padding on both sides. A text 5px wide needs 13 and is raised to 14, which
    // gives a circle; one 12px wide gives a 20px pill. The move below then leaves 3px free at the
    // right and bottom edges, whatever the width.
    const int width = qMax(BADGE_H, QFontMetrics(font).horizontalAdvance(text) + 8);
    badge->setFixedSize(width, BADGE_H);
    badge->move(ITEM_CELL - width - 3, ITEM_CELL - 17);
    return badge;
}

QLabel* wrapped(const QString& text, Tok colour, double size)
{
    QLabel* label = body(text, tok(colour), size);
    label->setWordWrap(true);
    return label;
}

} // namespace

// Returns a cell without a parent, so the caller has to put it into a layout or give it one.
// Selected wins over filled when the frame is chosen, while the text style, the focus frame and
// the hand cursor depend on filled alone. An empty tooltip falls back to the label, which keeps
// the name reachable when an icon takes the label's place.
QLabel* item_cell(const QString& label, bool filled, bool selected, const QString& tooltip,
                  const std::optional<QPixmap>& icon, const QString& badge)
{
    auto* cell = new QLabel;
    cell->setObjectName(QStringLiteral("item_cell"));
    cell->setFixedSize(ITEM_CELL, ITEM_CELL);
    cell->setAlignment(Qt::AlignCenter);
    cell->setWordWrap(true);
    set_tooltip(cell, tooltip.isEmpty() ? label : tooltip);
    QString frame;
    if (selected)
        frame = QStringLiteral("border: 2px solid %1; background: %2;").arg(tok(Tok::GOLD), gold_tint(0.22));
    else if (filled)
        frame =
            QStringLiteral("border: 1px solid %1; background: %2;").arg(gold_border(0.5), tok(Tok::INSET));
    else
        frame = QStringLiteral("border: 1px dashed %1; background: transparent;").arg(hairline(0.16));
    const QString text =
        filled ? QStringLiteral("color: %1; font-size: %2; font-weight: 600;").arg(tok(Tok::TEXT), font_px(9))
               : QStringLiteral("color: %1; font-size: %2; font-weight: 500;")
                     .arg(tok(Tok::TEXT_3), font_px(8.5));
    own_style(cell, QStringLiteral("border-radius: %1px; padding: 2px; font-family: %2; ")
                            .arg(QString::number(RADIUS_ROW), QString::fromLatin1(UI_FAMILY)) +
                        frame + text);
    // A cell the keyboard stands on shows it by a dashed frame, gold while it is the chosen one.
    if (filled)
        cell->setStyleSheet(cell->styleSheet() + QStringLiteral(" .QLabel:focus { border: 2px dashed %1; }")
                                                     .arg(tok(selected ? Tok::GOLD : Tok::TEXT_HEADING)));
    // A QLabel holds either a picture or a text, and setting one drops the other, so the label is
    // used only when there is no icon. The badge is a child widget and therefore lies over either
    // of them.
    if (icon)
        cell->setPixmap(*icon);
    else
        cell->setText(label);
    if (filled) cell->setCursor(Qt::PointingHandCursor);
    if (!badge.isEmpty()) cell_badge(cell, badge);
    return cell;
}

// ---- the chrome both panels share

ItemPanelBase::ItemPanelBase(ItemPanelHost& host, const QMetaObject& panel, QWidget* parent)
    : QFrame(parent), m_host(host)
{
    setFixedWidth(DETAIL_W);
    setStyleSheet(
        QStringLiteral("%1 { background: %2; border: 1px solid %3; border-radius: %4px; }")
            .arg(qss_selector(panel), tok(Tok::SURFACE), hairline(0.06), QString::number(RADIUS_PANEL)));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QScrollArea* area = plain_scroll_area();
    outer->addWidget(area);
    QWidget* content = transparent_widget();
    m_body = new QVBoxLayout(content);
    // The side margins are counted again in AreaItemPanel::fill_actions(), which subtracts 2 * 14
    // from DETAIL_W to find the room for its buttons. Change both together.
    m_body->setContentsMargins(14, 14, 14, 14);
    m_body->setSpacing(10);
    // The content gets its layout before it goes into the scroll area; QScrollArea does not show a
    // widget whose layout is added only afterwards.
    area->setWidget(content);
}

// A host without window services is allowed; the name stored in the item is then used as it
// stands, even when it is empty. add_identity() puts a placeholder in place of an empty label.
QString ItemPanelBase::display_name(const ItemNaming& item) const
{
    if (WindowServices* window = m_host.services()) return window->item_label(item);
    return item.name;
}

void ItemPanelBase::add_identity(const QString& label, qint64 base_item, const QString& resref)
{
    QLabel* name = wrapped(label.isEmpty() ? QStringLiteral("(unnamed item)") : label, Tok::TEXT, 14);
    name->setObjectName(QStringLiteral("item_name"));
    add_own_style(name, QStringLiteral("font-weight: 600;"));
    m_body->addWidget(name);
    const std::optional<QString> type = brinmarch::base_item_type(base_item);
    // A base item without a known type is still identified by its number, so 500 would read "Base
    // item 500" if no type were found for it.
    m_body->addWidget(wrapped(type ? *type : QStringLiteral("Base item %1").arg(base_item), Tok::TEXT_2, 12));
    if (!resref.isEmpty()) m_body->addWidget(mono(resref, tok(Tok::TEXT_3), 11));
    m_body->addWidget(hline());
}

void ItemPanelBase::add_empty(const QString& text)
{
    m_body->addWidget(wrapped(text, Tok::TEXT_3, 12.5));
    m_body->addStretch(1);
}

// Turns a failure to load into a null result, so building a panel does not stop on it. Callers
// have to accept null: describe() passes it on, the add dialogs open without tables, and editing
// goes through tables_for_editing() instead.
std::shared_ptr<const brinmarch::ItemPropertyTables> ItemPanelBase::tables() const
{
    try {
        return m_host.property_tables();
    } catch (const std::exception& e) {
        log_failure("Item panel", "item property tables", e); // the properties show their raw ids
        return nullptr;
    }
}

QString ItemPanelBase::describe(const brinmarch::ItemProperty& prop) const
{
    const std::shared_ptr<const brinmarch::ItemPropertyTables> t = tables();
    return brinmarch::describe_property(prop, brinmarch::default_property_vocabulary(), t.get());
}

// Stricter than tables(): the tables must exist and also report themselves available, because the
// property editor takes them by reference and lists its values from them. When the result is null
// the player has already been told why, so callers just return.
std::shared_ptr<const brinmarch::ItemPropertyTables> ItemPanelBase::tables_for_editing()
{
    std::shared_ptr<const brinmarch::ItemPropertyTables> t = tables();
    if (t && t->available()) return t;
    message(this, QMessageBox::Information, QStringLiteral("Property tables unavailable"),
            QStringLiteral("The game's item property tables could not be read, so this property's values cannot "
                           "be listed. Set the game folder under Settings…, then edit the property again."),
            QMessageBox::Ok);
    return nullptr;
}

namespace
{

QPushButton* edit_button()
{
    QPushButton* edit = small_ghost(QStringLiteral("Edit…"));
    edit->setObjectName(QStringLiteral("edit_property"));
    return edit;
}

QPushButton* remove_button()
{
    QPushButton* remove = small_ghost(QStringLiteral("×"));
    remove->setObjectName(QStringLiteral("remove_property"));
    set_tooltip(remove, QStringLiteral("Remove this property"));
    return remove;
}

QPushButton* add_button()
{
    QPushButton* add = small_ghost(QStringLiteral("Add a property…"));
    add->setObjectName(QStringLiteral("add_property"));
    return add;
}

// The optional fields are copied as they are, so a field the player left alone stays unset and is
// not turned into a value to write. Uses per day travels here too, although edited() below has no
// place for it.
PropertyValues values_of(const PropertyEdits& edits)
{
    PropertyValues v;
    v.subtype = edits.subtype;
    v.cost_value = edits.cost_value;
    v.param1 = edits.param1;
    v.uses_per_day = edits.uses_per_day;
    return v;
}

// The property as the edit leaves it, so the ledger names the new value.
brinmarch::ItemProperty edited(brinmarch::ItemProperty prop, const PropertyEdits& edits)
{
    if (edits.subtype) prop.subtype = *edits.subtype;
    if (edits.cost_value) prop.cost_value = *edits.cost_value;
    if (edits.param1) prop.param1 = *edits.param1;
    return prop;
}

// Converts the dialog's result into the type of the same name that the staging calls take. The
// label is not carried over, so callers pass added->label as a separate argument.
quillmoor::NewProperty session_property(const NewProperty& p)
{
    quillmoor::NewProperty out;
    out.property_name = p.property_name;
    out.subtype = p.subtype;
    out.cost_table = p.cost_table;
    out.cost_value = p.cost_value;
    out.param1 = p.param1;
    return out;
}

// The property editor over `tables`; what the player changed, or none when the dialog was
// cancelled or nothing changed, so an untouched OK stages nothing.
std::optional<PropertyEdits> ask_edits(QWidget* parent, const brinmarch::ItemProperty& prop,
                                       const brinmarch::ItemPropertyTables& tables, qint64 uses_per_day)
{
    PropertyEditorDialog dialog(prop, tables, uses_per_day, &brinmarch::default_property_vocabulary(),
                                parent);
    style_dialog(&dialog);
    if (run_modal(dialog) != QDialog::Accepted) return std::nullopt;
    const PropertyEdits edits = dialog.changed_edits();
    if (edits.empty()) return std::nullopt;
    return edits;
}

// The add-property dialog; its result, or none when cancelled. Copes with absent tables.
std::optional<NewProperty> ask_new_property(QWidget* parent, const brinmarch::ItemPropertyTables* tables)
{
    AddPropertyDialog dialog(parent, tables, &brinmarch::default_property_vocabulary());
    style_dialog(&dialog);
    // OK waits for a subtype; an acceptance without one stages nothing.
    if (run_modal(dialog) != QDialog::Accepted || !dialog.subtype_chosen()) return std::nullopt;
    return dialog.result_property();
}

// Only an explicit Yes counts; any other result of the message box is a refusal, and the caller
// then leaves before staging anything.
bool confirmed(QWidget* parent, const QString& title, const QString& question)
{
    return message(parent, QMessageBox::Question, title, question, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

} // namespace

// ---- the player's item

PlayerItemPanel::PlayerItemPanel(ItemPanelHost& host, std::optional<EditableItem> item, QWidget* parent)
    : ItemPanelBase(host, staticMetaObject, parent), m_item(std::move(item))
{
    setObjectName(QStringLiteral("player_item_panel"));
    build();
}

// Searches by the property's own index field, not by its position in the vector: with indexes 0, 2
// and 3, asking for 2 gives the second entry. The pointer leads into this panel's copy of the item
// and ends with the panel. Null means no item or no such index, and the handlers then do nothing.
const EditableProperty* PlayerItemPanel::property(int index) const
{
    if (!m_item) return nullptr;
    for (const EditableProperty& p : m_item->properties)
        if (p.index == index) return &p;
    return nullptr;
}

void PlayerItemPanel::build()
{
    if (!m_item) {
        add_empty(QStringLiteral("Select an item to see its magical properties."));
        return;
    }
    const EditableItem& item = *m_item;
    const bool editing = m_host.editing();
    // The player's standard items name themselves only through the talk table: without it, what
    // the item is.
    WindowServices* window = m_host.services();
    add_identity(window ? window->player_item_label(item) : display_name(item_naming(item)), item.base_item,
                 item.resref);

    if (editing) {
        QPushButton* copy = small_ghost(QStringLiteral("Duplicate this item"));
        copy->setObjectName(QStringLiteral("duplicate_item"));
        set_tooltip(copy, QStringLiteral("Add a second copy of it to your inventory"));
        connect(copy, &QPushButton::clicked, this, [this] { duplicate(); });
        m_body->addWidget(copy, 0, Qt::AlignLeft);
    }

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    // Counts each copy of a property, so the number can be higher than the rows below when
    // identical ones are folded.
    header->addWidget(cap_label(QStringLiteral("Properties (%1)").arg(item.properties.size())));
    header->addStretch(1);
    if (editing) {
        QPushButton* add = add_button();
        connect(add, &QPushButton::clicked, this, [this] { add_property(); });
        header->addWidget(add);
    }
    m_body->addLayout(header);

    if (item.properties.empty())
        m_body->addWidget(wrapped(QStringLiteral("This item has no magical properties."), Tok::TEXT_3, 12));

    // Edited and newly added properties are fetched as two sets but marked alike. The keys pair
    // the item's path with the property's index, so a pending change to index 0 of another item
    // marks nothing here.
    const std::set<PropertyKey> dirty_keys = m_host.pending_property_keys();
    const std::set<PropertyKey> new_keys = m_host.pending_added_property_keys();
    std::vector<QString> texts;
    std::map<QString, int> counts;
    // A first pass over all properties, since the first of several identical rows has to show the
    // total before the later ones are reached. The texts are kept by position, which spares the
    // second loop from describing each property again.
    for (const EditableProperty& p : item.properties) {
        texts.push_back(describe(p.prop));
        ++counts[texts.back()];
    }
    std::set<QString> folded_shown;
    for (size_t i = 0; i < item.properties.size(); ++i) {
        const EditableProperty& p = item.properties[i];
        const PropertyKey key{item.path, p.index};
        const bool marked = dirty_keys.count(key) > 0 || new_keys.count(key) > 0;
        const QString& text = texts[i];
        QString shown = text;
        QString tooltip;
        // Folding happens only while Edit is off and only for unmarked rows, because editing needs
        // a separate row with its own buttons for each copy. For unmarked texts A, B, A the counts
        // are 2 and 1: the first A becomes "2×  A", B stays plain, and the last A is skipped
        // because insert() finds its text already in the set.
        if (!editing && !marked && counts[text] > 1) {
            if (!folded_shown.insert(text).second) continue;
            shown = QStringLiteral("%1×  %2").arg(counts[text]).arg(text);
            tooltip =
                QStringLiteral("This item carries %1 identical copies of this property. Edit or remove one "
                               "by turning on Edit — each copy is listed separately then.")
                    .arg(counts[text]);
        }
        auto* row = new QFrame;
        row->setObjectName(QStringLiteral("property_row"));
        own_style(row, QStringLiteral("background: %1; border-radius: 6px;")
                           .arg(marked ? gold_tint(0.12) : QStringLiteral("transparent")));
        auto* column = new QVBoxLayout(row);
        column->setContentsMargins(8, 7, 8, 7);
        column->setSpacing(6);
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        if (marked) line->addWidget(status_dot(), 0, Qt::AlignVCenter);
        QLabel* description = wrapped(shown, marked ? Tok::GOLD : Tok::TEXT, 12.5);
        description->setObjectName(QStringLiteral("property_text"));
        if (!tooltip.isEmpty()) set_tooltip(description, tooltip);
        line->addWidget(description, 1);
        column->addLayout(line);
        if (brinmarch::is_script_activated(p.prop))
            column->addWidget(wrapped(brinmarch::activation_note(item.tag), Tok::TEXT_3, 11.5));
        if (editing) {
            auto* buttons = new QHBoxLayout;
            buttons->setSpacing(6);
            buttons->addStretch(1);
            // The click handlers capture the property's index by value rather than the loop
            // position or a pointer. property() looks it up again when the button is pressed and
            // compares it with this same field.
            const int index = p.index;
            QPushButton* edit = edit_button();
            connect(edit, &QPushButton::clicked, this, [this, index] { edit_property(index); });
            buttons->addWidget(edit);
            QPushButton* remove = remove_button();
            connect(remove, &QPushButton::clicked, this, [this, index] { remove_property(index); });
            buttons->addWidget(remove);
            column->addLayout(buttons);
        }
        m_body->addWidget(row);
    }
    m_body->addStretch(1);
}

void PlayerItemPanel::duplicate()
{
    if (!m_item) return;
    const brinmarch::GffPath path = m_item->path;
    const QString where = display_name(item_naming(*m_item));
    // The host's changed() rebuilds this panel, so nothing of it is touched after staging.
    ItemPanelHost& host = m_host;
    const bool staged = guarded(this, QStringLiteral("Duplicate failed"),
                                [&] { add_item_copy(host.session(), path, where); });
    if (staged) host.changed();
}

void PlayerItemPanel::edit_property(int index)
{
    const EditableProperty* found = property(index);
    if (!found) return;
    const std::shared_ptr<const brinmarch::ItemPropertyTables> t = tables_for_editing();
    if (!t) return;
    // Uses per day is passed beside the property because the editable entry stores the two
    // separately. No result means the dialog was cancelled or left unchanged, and the method ends
    // without telling the host.
    const std::optional<PropertyEdits> edits = ask_edits(this, found->prop, *t, found->uses_per_day);
    if (!edits) return;
    const brinmarch::GffPath path = m_item->path;
    const QString where = m_item->name;
    // Described after the edit is applied, so the text names the new values, while the staging
    // call itself receives only the fields that were changed.
    const QString label = describe(edited(found->prop, *edits));
    ItemPanelHost& host = m_host;
    const bool staged = guarded(this, EDIT_FAILED, [&] {
        quillmoor::set_property(host.session(), path, index, values_of(*edits), where, label);
    });
    if (staged) host.changed();
}

void PlayerItemPanel::remove_property(int index)
{
    const EditableProperty* found = property(index);
    if (!found) return;
    // One description serves both the question and the staged entry, so the player confirms the
    // same wording that is recorded.
    const QString label = describe(found->prop);
    if (!confirmed(this, QStringLiteral("Remove property"),
                   QStringLiteral("Remove “%1” from %2?").arg(label, m_item->name)))
        return;
    const brinmarch::GffPath path = m_item->path;
    const QString where = m_item->name;
    ItemPanelHost& host = m_host;
    const bool staged = guarded(this, EDIT_FAILED, [&] {
        quillmoor::remove_item_property(host.session(), path, index, where, label);
    });
    if (staged) host.changed();
}

void PlayerItemPanel::add_property()
{
    if (!m_item) return;
    // Plain tables() is enough here, unlike in edit_property(): the add dialog takes a pointer and
    // accepts null, so a property can be added even when the tables cannot be read.
    const std::shared_ptr<const brinmarch::ItemPropertyTables> t = tables();
    const std::optional<NewProperty> added = ask_new_property(this, t.get());
    if (!added) return;
    const brinmarch::GffPath path = m_item->path;
    const QString where = m_item->name;
    ItemPanelHost& host = m_host;
    const bool staged = guarded(this, EDIT_FAILED, [&] {
        quillmoor::add_item_property(host.session(), path, session_property(*added), where, added->label);
    });
    if (staged) host.changed();
}

// ---- an item of the world

AreaItemPanel::AreaItemPanel(ItemPanelHost& host, std::optional<brinmarch::InventoryItem> item,
                             QString area_resref, QWidget* parent)
    : ItemPanelBase(host, staticMetaObject, parent), m_item(std::move(item)), m_area(std::move(area_resref))
{
    setObjectName(QStringLiteral("area_item_panel"));
    build();
}

// The one test for changing the item where it lies: there is an item, Edit is on, and the record
// has an address in the area. Because the item is tested first, callers may dereference m_item
// once this returns true. Copying to the inventory does not use it, since that also works without
// an address.
bool AreaItemPanel::editable() const
{
    return m_item && m_host.editing() && !m_item->git_path.empty();
}

void AreaItemPanel::build()
{
    if (!m_item) {
        add_empty(QStringLiteral("Select an item to see it."));
        return;
    }
    const brinmarch::InventoryItem& item = *m_item;
    const bool can_edit = editable();
    add_identity(display_name(item_naming(item)), item.base_item, item.resref);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(cap_label(QStringLiteral("Properties (%1)").arg(item.properties.size())));
    header->addStretch(1);
    if (can_edit) {
        QPushButton* add = add_button();
        connect(add, &QPushButton::clicked, this, [this] { add_property(); });
        header->addWidget(add);
    }
    m_body->addLayout(header);

    if (item.properties.empty())
        m_body->addWidget(wrapped(QStringLiteral("No magical properties."), Tok::TEXT_3, 12));
    for (size_t i = 0; i < item.properties.size(); ++i) {
        // Here the index is the position in the list, unlike in the player's panel, where each
        // property carries its own index. The handlers check it against the size of the same list,
        // and rows are never folded.
        const int index = int(i);
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        QLabel* description = wrapped(describe(item.properties[i]), Tok::TEXT_2, 12.5);
        description->setObjectName(QStringLiteral("property_text"));
        row->addWidget(description, 1);
        if (can_edit) {
            QPushButton* edit = edit_button();
            connect(edit, &QPushButton::clicked, this, [this, index] { edit_property(index); });
            row->addWidget(edit, 0, Qt::AlignTop);
            QPushButton* remove = remove_button();
            connect(remove, &QPushButton::clicked, this, [this, index] { remove_property(index); });
            row->addWidget(remove, 0, Qt::AlignTop);
        }
        m_body->addLayout(row);
    }
    m_body->addWidget(hline());

    // A container of its own, so fill_actions() can replace the buttons later without disturbing
    // the rest of the body. It has to have its layout before that call, which reads it back. A
    // panel without an item returns earlier and never gets one, which is why show_copy_added()
    // tests the pointer.
    m_actions = transparent_widget();
    m_actions->setObjectName(QStringLiteral("item_actions"));
    auto* actions = new QVBoxLayout(m_actions);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(8);
    m_body->addWidget(m_actions);
    fill_actions();

    m_body->addWidget(
        wrapped(QStringLiteral("This item belongs to the world. Editing it changes the area itself "
                               "— taking a copy instead leaves the world alone and adds a new item "
                               "to your own inventory."),
                Tok::TEXT_3, 11.5));
    m_body->addStretch(1);
}

void AreaItemPanel::fill_actions()
{
    auto* layout = static_cast<QVBoxLayout*>(m_actions->layout());
    // takeAt() hands over the layout item but not its widget, so the two are disposed of
    // separately. This can run while the copy button is still delivering its click, and that
    // button is among the widgets passed to retire(). An entry that is itself a layout has no
    // widget(), so buttons placed in a bare nested row would be left behind.
    while (QLayoutItem* old = layout->takeAt(0)) {
        if (QWidget* w = old->widget()) retire(w);
        delete old;
    }
    // Once a copy has been taken, the note replaces all the actions, including duplicating and
    // removing, for as long as this panel exists.
    if (m_copy_added) {
        QLabel* done = body(QStringLiteral("●  Copy added to inventory"), tok(Tok::GOLD), 12.5);
        done->setObjectName(QStringLiteral("copy_added"));
        add_own_style(done, QStringLiteral("font-weight: 600;"));
        layout->addWidget(done);
        return;
    }
    QPushButton* copy = gold_button(QStringLiteral("Add a copy to my inventory"));
    copy->setObjectName(QStringLiteral("copy_to_inventory"));
    copy->setEnabled(m_host.editing());
    if (!m_host.editing()) set_tooltip(copy, QStringLiteral("Turn on Edit to take a copy"));
    connect(copy, &QPushButton::clicked, this, [this] { copy_to_inventory(); });
    layout->addWidget(copy);
    if (!editable()) return;
    // In a holder of its own, so the confirmation can retire the whole row.
    QWidget* holder = transparent_widget();
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    QPushButton* duplicate = small_ghost(QStringLiteral("Duplicate here"));
    duplicate->setObjectName(QStringLiteral("duplicate_here"));
    set_tooltip(duplicate, QStringLiteral("Add a second copy of this item where it already is"));
    connect(duplicate, &QPushButton::clicked, this, [this] { duplicate_here(); });
    row->addWidget(duplicate);
    QPushButton* remove = small_ghost(QStringLiteral("Remove from the world…"));
    remove->setObjectName(QStringLiteral("remove_from_world"));
    connect(remove, &QPushButton::clicked, this, [this] { remove_from_world(); });
    row->addWidget(remove);
    row->addStretch(1);
    layout->addWidget(holder);
    // Side by side only when both fit the panel; a clipped button would hide the panel's right edge.
    duplicate->ensurePolished();
    remove->ensurePolished();
    const int room = DETAIL_W - 2 * 14;
    // If DETAIL_W were 320, room would be 292; hints of 130 and 170 with the 6px spacing make 306,
    // so the buttons are stacked. An exact fit stays side by side. The left alignment keeps
    // stacked buttons at their natural width instead of stretching them across the panel.
    if (duplicate->sizeHint().width() + row->spacing() + remove->sizeHint().width() > room) {
        row->setDirection(QBoxLayout::TopToBottom);
        row->setAlignment(duplicate, Qt::AlignLeft);
        row->setAlignment(remove, Qt::AlignLeft);
    }
}

// Works once per panel: later calls return at the flag, which nothing here resets. The flag has to
// be set before fill_actions(), which reads it to choose between the note and the buttons.
void AreaItemPanel::show_copy_added()
{
    if (m_copy_added || !m_actions) return;
    m_copy_added = true;
    fill_actions();
}

// The common end of the edits to the area. The edit runs before this returns, which is what allows
// callers to pass lambdas that capture their local variables by reference. The host hears of the
// change only when guarded() returns true.
void AreaItemPanel::stage(const std::function<void(SaveEditor&)>& edit)
{
    ItemPanelHost& host = m_host;
    const bool staged = guarded(this, EDIT_FAILED, [&] { edit(host.session()); });
    if (staged) host.changed();
}

void AreaItemPanel::edit_property(int index)
{
    if (!editable() || index < 0 || size_t(index) >= m_item->properties.size()) return;
    const std::shared_ptr<const brinmarch::ItemPropertyTables> t = tables_for_editing();
    if (!t) return;
    const brinmarch::ItemProperty prop = m_item->properties[size_t(index)];
    // Just a starting value: if the read below fails the method returns, so the dialog does not
    // open with a number that was not read from the session.
    qint64 uses = UNLIMITED_USES;
    // The stored uses per day, which the area reader does not carry, from the tree edits go to.
    if (!guarded(this, EDIT_FAILED, [&] {
            uses = area_property_uses_per_day(m_host.session(), m_area, m_item->git_path, index);
        }))
        return;
    const std::optional<PropertyEdits> edits = ask_edits(this, prop, *t, uses);
    if (!edits) return;
    const QString area = m_area;
    const brinmarch::GffPath path = m_item->git_path;
    const QString where = m_item->name;
    const QString label = describe(prop);
    stage([&](SaveEditor& session) {
        set_area_property(session, area, path, index, values_of(*edits), where, label);
    });
}

void AreaItemPanel::remove_property(int index)
{
    if (!editable() || index < 0 || size_t(index) >= m_item->properties.size()) return;
    const QString label = describe(m_item->properties[size_t(index)]);
    if (!confirmed(this, QStringLiteral("Remove property"),
                   QStringLiteral("Remove “%1” from %2?\n\nThis changes the area itself, not your inventory.")
                       .arg(label, m_item->name)))
        return;
    const QString area = m_area;
    const brinmarch::GffPath path = m_item->git_path;
    const QString where = m_item->name;
    stage([&](SaveEditor& session) { remove_area_property(session, area, path, index, where, label); });
}

void AreaItemPanel::add_property()
{
    // Tested before the dialog opens, so the player is not asked to fill in a property that has
    // nowhere to go.
    if (!editable()) return;
    const std::shared_ptr<const brinmarch::ItemPropertyTables> t = tables();
    const std::optional<NewProperty> added = ask_new_property(this, t.get());
    if (!added) return;
    const QString area = m_area;
    const brinmarch::GffPath path = m_item->git_path;
    const QString where = m_item->name;
    stage([&](SaveEditor& session) {
        add_area_property(session, area, path, session_property(*added), where, added->label);
    });
}

void AreaItemPanel::duplicate_here()
{
    // An address is required and there is no fallback to the resref, because the copy is placed
    // relative to the item at that path.
    if (!editable()) return;
    const QString area = m_area;
    const brinmarch::GffPath path = m_item->git_path;
    const QString where = m_item->name;
    stage([&](SaveEditor& session) { duplicate_area_item(session, area, path, where); });
}

void AreaItemPanel::remove_from_world()
{
    if (!editable()) return;
    if (!confirmed(
            this, QStringLiteral("Remove from the world"),
            QStringLiteral("Remove %1 from this area?\n\nIt is deleted from the world, not moved to your "
                           "inventory. Anything you have already staged against a later item in the same "
                           "list follows that item along.")
                .arg(m_item->name)))
        return;
    const QString area = m_area;
    const brinmarch::GffPath path = m_item->git_path;
    const QString where = m_item->name;
    stage([&](SaveEditor& session) { remove_area_item(session, area, path, where); });
}

void AreaItemPanel::copy_to_inventory()
{
    // An item without an address is accepted, so this asks for Edit mode rather than editable().
    // The m_copy_added test keeps a second call on the same panel from adding another copy.
    if (!m_item || !m_host.editing() || m_copy_added) return;
    const QString area = m_area;
    const QString resref = m_item->resref;
    // The very item the player picked; only a record without an address falls back to its resref.
    const std::optional<brinmarch::GffPath> path =
        m_item->git_path.empty() ? std::nullopt : std::optional<brinmarch::GffPath>(m_item->git_path);
    const QString where = m_item->name;
    ItemPanelHost& host = m_host;
    const bool staged = guarded(this, QStringLiteral("Copy failed"),
                                [&] { add_item_from_area(host.session(), area, resref, path, where); });
    if (!staged) return;
    // stage() is not used because two steps have to come between staging and changed(). Showing
    // the note and emitting the signal both need this panel, so they run before the host is told
    // and may replace it.
    show_copy_added();
    Q_EMIT copy_added();
    host.changed();
}

} // namespace quillmoor::ui
