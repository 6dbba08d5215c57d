/*
 * Builds the inventory grid's cells and the side panel that shows one of the player's items with
 * its properties. The panel is filled once, from its own copy of the item, and asks its host for
 * the edit mode, the property tables and the keys of staged edits. Its buttons run duplicate() and
 * remove_property(), which stage through the host's session and then call changed(). The host
 * answers by rebuilding the screen with a new panel, so the labels here are not updated in place.
 */
#include "quillmoor/ui/editor/screens/item_panels.h"

#include "brinmarch/item_names.h"
#include "brinmarch/item_properties.h"
#include "brinmarch/item_property_tables.h"
#include "quillmoor/ui/editor/dialog_style.h"
#include "quillmoor/ui/editor/guarded.h"
#include "quillmoor/ui/editor/staging.h"
#include "quillmoor/ui/editor/tokens.h"
#include "quillmoor/ui/editor/widgets.h"
#include "quillmoor/ui/editor/window_services.h"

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

// Both the badge's height and its least width, so that a narrow text gets a circle: the 7px radius
// in the sheet is half of it.
constexpr int BADGE_H = 14;

// The badge is a child of the cell and in no layout, so it is placed by hand and deleted with the
// cell.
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
    // Size and weight repeat the sheet's 9px and 700 (QFont::Bold), which the unpolished label's
    // font does not carry yet. Change them together, or the fixed width no longer fits the text.
    font.setPixelSize(9);
    font.setWeight(QFont::Bold);
    // The 8 is the sheet's 4px padding on both sides: a text 12 pixels wide gives 20, while one of
    // 5 gives 13 and is raised to 14.
    const int width = qMax(BADGE_H, QFontMetrics(font).horizontalAdvance(text) + 8);
    badge->setFixedSize(width, BADGE_H);
    // In a 62-pixel cell a badge 20 wide goes to x 39, y 45, which with its height of 14 leaves 3
    // pixels free at the right and below.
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

// The cell is returned without a parent, so the caller must place it or delete it. Selection
// outranks filling for the frame, but the text style depends on filling alone: a selected empty
// slot has the gold frame and the dim text.
QLabel* item_cell(const QString& label, bool filled, bool selected, const QString& tooltip,
                  const std::optional<QPixmap>& icon, const QString& badge)
{
    auto* cell = new QLabel;
    cell->setObjectName(QStringLiteral("item_cell"));
    cell->setFixedSize(ITEM_CELL, ITEM_CELL);
    cell->setAlignment(Qt::AlignCenter);
    cell->setWordWrap(true);
    // The label stands in for a missing tooltip, so a cell whose icon replaces its text can still
    // be named by hovering.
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
    if (icon)
        cell->setPixmap(*icon);
    else
        cell->setText(label);
    if (filled) cell->setCursor(Qt::PointingHandCursor);
    if (!badge.isEmpty()) cell_badge(cell, badge);
    return cell;
}

// ---- the player's item

PlayerItemPanel::PlayerItemPanel(ItemPanelHost& host, std::optional<EditableItem> item, QWidget* parent)
    : QFrame(parent), m_host(host), m_item(std::move(item))
{
    setObjectName(QStringLiteral("player_item_panel"));
    setFixedWidth(DETAIL_W);
    // The class selector keeps the border and background on the panel itself; bare declarations
    // would be inherited by the widgets inside it.
    setStyleSheet(QStringLiteral("%1 { background: %2; border: 1px solid %3; border-radius: %4px; }")
                      .arg(qss_selector<PlayerItemPanel>(), tok(Tok::SURFACE), hairline(0.06),
                           QString::number(RADIUS_PANEL)));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QScrollArea* area = plain_scroll_area();
    outer->addWidget(area);
    auto* content = new QWidget;
    own_style(content, QStringLiteral("background: transparent;"));
    // Must be set before build(), which only appends to this layout and clears nothing; a second
    // build() would repeat the whole content.
    m_body = new QVBoxLayout(content);
    m_body->setContentsMargins(14, 14, 14, 14);
    m_body->setSpacing(10);
    area->setWidget(content);
    build();
}

// Prefers the window's label for the item and falls back to the stored name when the host has no
// services. The result may be empty, for which build() shows a substitute.
QString PlayerItemPanel::display_name() const
{
    if (!m_item) return {};
    if (WindowServices* window = m_host.services()) return window->item_label(*m_item);
    return m_item->name;
}

QString PlayerItemPanel::describe(const brinmarch::ItemProperty& prop) const
{
    // Tables that cannot be had must not stop the panel from being built: the pointer is then null
    // and the description rests on the default vocabulary. Held here, the shared pointer also
    // keeps the tables alive during the call.
    std::shared_ptr<const brinmarch::ItemPropertyTables> tables;
    try {
        tables = m_host.property_tables();
    } catch (const std::exception&) {
        tables = nullptr;
    }
    return brinmarch::describe_property(prop, brinmarch::default_property_vocabulary(), tables.get());
}

void PlayerItemPanel::build()
{
    if (!m_item) {
        m_body->addWidget(
            wrapped(QStringLiteral("Select an item to see its magical properties."), Tok::TEXT_3, 12.5));
        m_body->addStretch(1);
        return;
    }
    const EditableItem& item = *m_item;
    const bool editing = m_host.editing();

    // Who the item is.
    const QString label = display_name();
    QLabel* name = wrapped(label.isEmpty() ? QStringLiteral("(unnamed item)") : label, Tok::TEXT, 14);
    name->setObjectName(QStringLiteral("item_name"));
    add_own_style(name, QStringLiteral("font-weight: 600;"));
    m_body->addWidget(name);
    // A base item without a known type name shows its number instead, so 300 would read "Base item
    // 300".
    const std::optional<QString> type = brinmarch::base_item_type(item.base_item);
    m_body->addWidget(
        wrapped(type ? *type : QStringLiteral("Base item %1").arg(item.base_item), Tok::TEXT_2, 12));
    if (!item.resref.isEmpty()) m_body->addWidget(mono(item.resref, tok(Tok::TEXT_3), 11));
    m_body->addWidget(hline());

    if (editing) {
        QPushButton* copy = small_ghost(QStringLiteral("Duplicate this item"));
        copy->setObjectName(QStringLiteral("duplicate_item"));
        set_tooltip(copy, QStringLiteral("Add a second copy of it to your inventory"));
        connect(copy, &QPushButton::clicked, this, [this] { duplicate(); });
        m_body->addWidget(copy, 0, Qt::AlignLeft);
    }

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(cap_label(QStringLiteral("Properties (%1)").arg(item.properties.size())));
    header->addStretch(1);
    if (editing) {
        // Adding and changing values need the property dialogs, which this build lacks.
        QPushButton* add = small_ghost(QStringLiteral("Add a property…"));
        add->setObjectName(QStringLiteral("add_property"));
        add->setEnabled(false);
        header->addWidget(add);
    }
    m_body->addLayout(header);

    if (item.properties.empty())
        m_body->addWidget(wrapped(QStringLiteral("This item has no magical properties."), Tok::TEXT_3, 12));

    // Both sets are keyed by item path and property index, so a property of another item with the
    // same index does not mark a row here.
    const std::set<PropertyKey> dirty_keys = m_host.pending_property_keys();
    const std::set<PropertyKey> new_keys = m_host.pending_added_property_keys();
    std::vector<QString> texts;
    std::map<QString, int> counts;
    // A pass of its own, because the first row of a folded group already shows the count. The
    // texts stay in step with the properties, so one position serves both.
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
        // Three unmarked properties that read alike give one row starting "3×": the first insert
        // succeeds, the next two fail and skip their rows. In edit mode each copy keeps a row for
        // its own remove button, and a staged one keeps its row so that its highlight is seen.
        if (!editing && !marked && counts[text] > 1) {
            if (!folded_shown.insert(text).second) continue;
            // The text goes in last, so a percent sign with a digit in it cannot be taken for a
            // place marker.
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
            QPushButton* edit = small_ghost(QStringLiteral("Edit…"));
            edit->setObjectName(QStringLiteral("edit_property"));
            edit->setEnabled(false);
            buttons->addWidget(edit);
            QPushButton* remove = small_ghost(QStringLiteral("×"));
            remove->setObjectName(QStringLiteral("remove_property"));
            set_tooltip(remove, QStringLiteral("Remove this property"));
            // Copied because the click comes long after the loop. It is the property's own index,
            // the one staged keys use, not the position in this loop.
            const int index = p.index;
            connect(remove, &QPushButton::clicked, this, [this, index] { remove_property(index); });
            buttons->addWidget(remove);
            column->addLayout(buttons);
        }
        m_body->addWidget(row);
    }
    // Takes up the spare height, so that a short list stays at the top.
    m_body->addStretch(1);
}

void PlayerItemPanel::duplicate()
{
    if (!m_item) return;
    const brinmarch::GffPath path = m_item->path;
    const QString where = display_name();
    // The host's changed() rebuilds this panel, so nothing of it is touched after staging.
    ItemPanelHost& host = m_host;
    // The session is fetched inside the guard because session() may throw; that failure is then
    // reported like one of the copying itself.
    const bool staged = guarded(this, QStringLiteral("Duplicate failed"),
                                [&] { add_item_copy(host.session(), path, where); });
    // A failed copy leaves the panel standing, with no rebuild.
    if (staged) host.changed();
}

// Looks the property up by its index, asks the player, then stages the removal. With no item, an
// index that is not found, or any answer but Yes, nothing is staged.
void PlayerItemPanel::remove_property(int index)
{
    if (!m_item) return;
    // Points into the panel's own item and serves only to word the question; the edit itself works
    // from the index and the copies made below.
    const EditableProperty* found = nullptr;
    for (const EditableProperty& p : m_item->properties)
        if (p.index == index) found = &p;
    if (!found) return;
    const QString question = QStringLiteral("Remove “%1” from %2?").arg(describe(found->prop), m_item->name);
    if (message(this, QMessageBox::Question, QStringLiteral("Remove property"), question,
                QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    // Copies, like the host reference, so that staging and the rebuild after it do not depend on
    // this panel's members.
    const brinmarch::GffPath path = m_item->path;
    const QString where = m_item->name;
    ItemPanelHost& host = m_host;
    const bool staged = guarded(this, EDIT_FAILED,
                                [&] { quillmoor::remove_item_property(host.session(), path, index, where); });
    if (staged) host.changed();
}

} // namespace quillmoor::ui
