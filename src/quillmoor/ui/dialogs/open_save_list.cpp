/*
 * Shows saves as a scrolling list of cards, built from a model, a delegate that draws, and a view.
 * The model keeps no copy of the saves: it refers to a vector owned elsewhere and maps rows to
 * places in it. Painter asks the model for each role and works out both the boxes and the looks,
 * so drawing, hit tests and tooltips agree on one geometry. A left press travels the other way,
 * from a point to a row to a state number, and leaves as a signal. The owner of the vector must
 * call changed() after altering an entry and filter() after altering its length.
 */
#include "quillmoor/ui/dialogs/open_save_list.h"

#include "quillmoor/ui/kit/lifecycle.h"
#include "quillmoor/ui/kit/painted_style.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"

#include <QAbstractItemDelegate>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace quillmoor::ui {

namespace {

constexpr int GAP = 6;           // between rows
constexpr int SCROLL_ROOM = 10;  // right of the cards, so that the scroll bar never touches them
constexpr int PAD_X = 14;        // inside a card, left and right
constexpr int PAD_Y = 10;        // top and bottom
constexpr int PART_GAP = 12;     // between the texts and the badge
constexpr int LINE_GAP = 2;      // between the name and the line below it
constexpr int BADGE_PAD_X = 6;
constexpr int BADGE_PAD_Y = 1;

// The places of one row's parts, in the coordinates of the row rectangle they were made from. A
// row without a badge leaves that box null, which paint() tests and which contains no point.
struct RowBoxes {
    QRect box, name, meta, badge;
};

} // namespace

QString open_save_search_text(const SaveState& s)
{
    // The spaces keep a needle from matching across the end of one field and the start of the
    // next, unless it holds a space itself. The module is whatever the state holds at the moment
    // of the call.
    return (s.save.name() + QLatin1Char(' ') + s.module + QLatin1Char(' ') + s.save.location).toLower();
}

// The vector is held by reference, so it must outlive this model.
OpenSaveRows::OpenSaveRows(const std::vector<SaveState>& states, QObject* parent)
    : QAbstractListModel(parent), m_states(states)
{
    filter({});
}

// Rebuilds both maps, each the inverse of the other: if saves 0 and 2 of three match, m_shown is
// {0, 2} and m_row_of is {0, -1, 1}. The needle must already be lower-case, since the match is
// case-sensitive against lower-cased text. The chosen save is kept, even when its row is hidden.
void OpenSaveRows::filter(const QString& needle)
{
    // The reset brackets the whole rebuild, so views drop their old indexes and never read
    // half-built maps.
    beginResetModel();
    m_shown.clear();
    m_row_of.assign(m_states.size(), -1);
    for (int i = 0; i < int(m_states.size()); ++i) {
        if (needle.isEmpty() || open_save_search_text(m_states[size_t(i)]).contains(needle)) {
            m_row_of[size_t(i)] = int(m_shown.size());
            m_shown.push_back(i);
        }
    }
    endResetModel();
}

// Only announces new data for the row; it does not match the save against the needle again, so a
// hidden save stays hidden until the next filter().
void OpenSaveRows::changed(int state)
{
    if (const int row = row_of(state); row >= 0)
        Q_EMIT dataChanged(index(row), index(row));
}

void OpenSaveRows::set_chosen(std::optional<int> state)
{
    if (state == m_chosen)
        return;
    // The new choice is stored before either row is announced, so a view that reads back at once
    // sees the old card plain and the new one chosen.
    const std::optional<int> before = std::exchange(m_chosen, state);
    if (before)
        changed(*before);
    if (state)
        changed(*state);
}

int OpenSaveRows::row_of(int state) const
{
    // The bound is the size at the last filter(), so a state added since then has no row yet.
    return state >= 0 && size_t(state) < m_row_of.size() ? m_row_of[size_t(state)] : -1;
}

int OpenSaveRows::state_of(int row) const
{
    return row >= 0 && size_t(row) < m_shown.size() ? m_shown[size_t(row)] : -1;
}

// The list is flat: a row has no children, so any valid parent gets 0.
int OpenSaveRows::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_shown.size()); }

Qt::ItemFlags OpenSaveRows::flags(const QModelIndex& index) const
{
    // Rows are enabled but not selectable, because the choice lives in m_chosen and reaches the
    // view through ChosenRole.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

QVariant OpenSaveRows::data(const QModelIndex& index, int role) const
{
    // An invalid index has row -1, which state_of() turns into -1, so it ends in the empty answer
    // below.
    const int state = state_of(index.row());
    if (state < 0 || index.column() != 0)
        return {};
    const SaveState& s = m_states[size_t(state)];
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return s.save.name();
    case MetaRole:
        return meta_text(s);
    case BadgeRole:
        return badge_text(s.state);
    case BadgeTipRole:
        return badge_tooltip_of(s);
    case DangerRole:
        return badge_is_danger(s.state);
    case ChosenRole:
        // An empty choice compares unequal to every number, so no row is chosen then.
        return m_chosen == state;
    case OpenableRole:
        return s.openable();
    case StateRole:
        return state;
    case Qt::AccessibleTextRole: {
        // What a sighted player reads on the card, in its order.
        QString text = s.save.name() + QStringLiteral(", ") + meta_text(s);
        if (const QString badge = badge_text(s.state); !badge.isEmpty())
            text += QStringLiteral(", ") + badge;
        if (m_chosen == state)
            text += QStringLiteral(", chosen");
        return text;
    }
    case Qt::AccessibleDescriptionRole: {
        const QString tip = badge_tooltip_of(s);
        return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    default:
        return {};
    }
}

// Draws the cards and is the one source of their geometry. The list is its QObject parent and
// deletes it; setItemDelegate() does not take ownership.
class OpenSaveList::Painter : public QAbstractItemDelegate {
public:
    explicit Painter(OpenSaveList& list)
        : QAbstractItemDelegate(&list), m_name(stack_font(UI_FAMILY, 13, QFont::DemiBold)),
          m_meta(stack_font(UI_FAMILY, 12)), m_badge(stack_font(UI_FAMILY, 9, QFont::Bold))
    {
        m_name_h = QFontMetrics(m_name).height();
        m_meta_h = QFontMetrics(m_meta).height();
    }

    int row_height() const { return 2 + 2 * PAD_Y + m_name_h + LINE_GAP + m_meta_h + GAP; }

    // The width of 1 asks for no horizontal room; an unwrapped vertical list stretches its rows to
    // the viewport.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {1, row_height()}; }

    RowBoxes boxes(const QRect& rect, const QModelIndex& index) const
    {
        RowBoxes b;
        b.box = rect.adjusted(0, 0, -SCROLL_ROOM, -GAP);
        const QRect inner = b.box.adjusted(1 + PAD_X, 1 + PAD_Y, -1 - PAD_X, -1 - PAD_Y);
        // QRect::right() is the last pixel inside, so one is added to make `right` an exclusive
        // edge, from which widths subtract without a correction.
        int right = inner.right() + 1;
        const QString badge = index.data(OpenSaveRows::BadgeRole).toString();
        if (!badge.isEmpty()) {
            const QFontMetrics metrics(m_badge);
            // The extra 2 is the outline, one pixel a side: a text 40 wide gives a badge of 40 +
            // 12 + 2 = 54.
            const QSize size(metrics.horizontalAdvance(badge) + 2 * BADGE_PAD_X + 2,
                             metrics.height() + 2 * BADGE_PAD_Y + 2);
            b.badge = QRect(QPoint(right - size.width(), inner.top() + (inner.height() - size.height()) / 2), size);
            // The texts give way to the badge. With the badge's left at 500, they end before 488
            // and leave 12 pixels free.
            right = b.badge.left() - PART_GAP;
        }
        // In a very narrow list the badge can reach past the left edge; the texts then get width
        // 0, not a negative one.
        const int width = std::max(0, right - inner.left());
        b.name = QRect(inner.left(), inner.top(), width, m_name_h);
        b.meta = QRect(inner.left(), b.name.bottom() + 1 + LINE_GAP, width, m_meta_h);
        return b;
    }

    Look look(const QModelIndex& index, Part part) const
    {
        const bool chosen = index.data(OpenSaveRows::ChosenRole).toBool();
        switch (part) {
        case Part::Box:
            return {{},
                    {},
                    css_colour(chosen ? gold_border(0.5) : hairline(0.06)),
                    css_colour(chosen ? gold_tint(0.15) : tok(Tok::INSET))};
        case Part::Name:
            return {m_name, css_colour(tok(Tok::TEXT)), {}, {}};
        case Part::Meta:
            return {m_meta, css_colour(tok(Tok::TEXT_3)), {}, {}};
        case Part::Badge: {
            const QColor colour =
                css_colour(tok(index.data(OpenSaveRows::DangerRole).toBool() ? Tok::DANGER : Tok::TEXT_2));
            return {m_badge, colour, colour, Qt::transparent};
        }
        }
        return {};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const RowBoxes b = boxes(option.rect, index);
        // The painter is shared with the rows drawn after this one, so its pen, brush, font and
        // hints are put back at the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const Look box = look(index, Part::Box);
        painter->setPen(QPen(box.border, 1));
        painter->setBrush(box.fill);
        // The half-pixel inset centres the one-pixel pen on whole pixels, which keeps the
        // antialiased outline sharp and inside the box.
        painter->drawRoundedRect(QRectF(b.box).adjusted(0.5, 0.5, -0.5, -0.5), RADIUS_ROW, RADIUS_ROW);
        text(painter, look(index, Part::Name), b.name, index.data(OpenSaveRows::NameRole).toString());
        text(painter, look(index, Part::Meta), b.meta, index.data(OpenSaveRows::MetaRole).toString());
        if (b.badge.isValid()) {
            const Look badge = look(index, Part::Badge);
            painter->setPen(QPen(badge.border, 1));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(QRectF(b.badge).adjusted(0.5, 0.5, -0.5, -0.5), RADIUS_BADGE, RADIUS_BADGE);
            painter->setFont(badge.font);
            painter->setPen(badge.colour);
            painter->drawText(b.badge, Qt::AlignCenter, index.data(OpenSaveRows::BadgeRole).toString());
        }
        painter->restore();
    }

private:
    static void text(QPainter* painter, const Look& look, const QRect& box, const QString& what)
    {
        painter->setFont(look.font);
        painter->setPen(look.colour);
        // Elided with the same font it is drawn in, so the cut text fits the box.
        const QString shown = QFontMetrics(look.font).elidedText(what, Qt::ElideRight, box.width());
        painter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }

    QFont m_name, m_meta, m_badge;
    int m_name_h = 0;
    int m_meta_h = 0;
};

OpenSaveList::OpenSaveList(QWidget* parent) : QListView(parent), m_painter(new Painter(*this))
{
    setObjectName(QStringLiteral("saveScroll"));
    setAccessibleName(QStringLiteral("Saves"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The view's own selection is off, so the model's chosen save is the only mark on a row.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows of one height: their places are known without asking any row, so a list of a thousand
    // saves lays out as fast as one of ten.
    setUniformItemSizes(true);
    setWordWrap(false);
    // Tab leaves the list instead of stepping through its rows.
    setTabKeyNavigation(false);
    // Without tracking, moves arrive only while a button is held, and the cursor could not change
    // on hover.
    setMouseTracking(true);
    // The list takes the focus on Tab, and shows it: its arrow keys move the choice.
    setFocusPolicy(Qt::StrongFocus);
    // Opaque, so that the chosen row's translucent tint has something to blend with.
    setStyleSheet(QStringLiteral("QListView#saveScroll { background: %1; border: 1px solid transparent;"
                                 " border-radius: %2px; }"
                                 " QListView#saveScroll:focus { border: 1px solid %3; } ")
                      .arg(tok(Tok::APP_BG), QString::number(RADIUS_ROW), gold_border(0.7)) +
                  scrollbar_qss());
    setItemDelegate(m_painter);
}

OpenSaveList::~OpenSaveList() = default;

int OpenSaveList::row_height() const { return m_painter->row_height(); }

OpenSaveList::Look OpenSaveList::look(const QModelIndex& index, Part part) const { return m_painter->look(index, part); }

QRect OpenSaveList::part_rect(const QModelIndex& index, Part part) const
{
    if (!index.isValid())
        return {};
    const RowBoxes b = m_painter->boxes(visualRect(index), index);
    switch (part) {
    case Part::Box:
        return b.box;
    case Part::Name:
        return b.name;
    case Part::Meta:
        return b.meta;
    case Part::Badge:
        return b.badge;
    }
    return {};
}

QString OpenSaveList::tooltip_at(QPoint pos) const
{
    // A row's rectangle includes the gap below its card and the room on its right, so those points
    // also count as the row.
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return {};
    const RowBoxes b = m_painter->boxes(visualRect(index), index);
    if (b.badge.contains(pos))
        return index.data(OpenSaveRows::BadgeTipRole).toString();
    // The full texts, as a line cut short by eliding cannot show them.
    if (pos.y() <= b.name.bottom())
        return index.data(OpenSaveRows::NameRole).toString();
    return index.data(OpenSaveRows::MetaRole).toString();
}

// Left presses are handled here in full and do not reach QListView, so they leave its current
// index alone. Other buttons keep the standard behaviour.
void OpenSaveList::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QListView::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const QModelIndex index = indexAt(event->position().toPoint());
    event->accept();
    if (index.isValid()) {
        // The state number is read before the signal goes out, because a receiver that filters the
        // rows would invalidate the index. Rows that cannot be opened are reported as well, so the
        // receiver has to decide.
        const int state = index.data(OpenSaveRows::StateRole).toInt();
        call_from_slot("open save row press", [&] { Q_EMIT row_pressed(state); });
    }
}

void OpenSaveList::mouseMoveEvent(QMouseEvent* event)
{
    // Only rows that can be chosen invite a press.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && index.data(OpenSaveRows::OpenableRole).toBool())
        viewport()->setCursor(Qt::PointingHandCursor);
    else
        viewport()->unsetCursor();
    QListView::mouseMoveEvent(event);
}

bool OpenSaveList::viewportEvent(QEvent* event)
{
    // Answered here, before the base class would hand the event to the delegate. The help position
    // is already in viewport coordinates, as tooltip_at() expects.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = tooltip_at(help->pos());
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, viewport());
        return true;
    }
    return QListView::viewportEvent(event);
}

} // namespace quillmoor::ui
