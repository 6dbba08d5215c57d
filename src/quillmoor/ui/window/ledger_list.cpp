/*
 * Shows changes as painted rows of a one-column table, with no widget per row. The nested delegate
 * works out a row's rectangles in one place, and painting, tooltips, hovering and clicks all use
 * them, so what is drawn and what reacts agree. Laid-out texts and row pictures are cached in the
 * delegate; the pictures hold colours that their cache check does not compare, so release() has to
 * be called for a new palette to show in them. A discard is only asked for by signal, and the list
 * may be destroyed while that signal is handled.
 */
#include "quillmoor/ui/window/ledger_list.h"

#include "quillmoor/ui/kit/painted_style.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"
#include "quillmoor/ui/window/ledger_rows.h"

#include <QAbstractItemDelegate>
#include <QFontMetrics>
#include <QHash>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScrollBar>
#include <QStaticText>
#include <QToolTip>

#include <algorithm>
#include <array>
#include <cmath>

namespace quillmoor::ui {

namespace {

constexpr int GAP = 8;       // between rows
constexpr int PAD_X = 12;    // inside a row's box, left and right
constexpr int PAD_Y = 9;     // top and bottom
constexpr int LINE_GAP = 4;  // between a row's two lines
constexpr int ITEM_GAP = 8;  // between the parts of a line
constexpr int BUTTON_PAD_X = 9;
constexpr int BUTTON_PAD_Y = 3;
constexpr qsizetype MAX_TEXTS = 1024; // texts kept laid out, a few screens of rows

const QString DISCARD = QStringLiteral("Discard");
const QString DISCARD_TIP = QStringLiteral("Drop this change, keeping the rest");
const QString UNDONE_NOTE = QStringLiteral("undone — not written");

// Where the parts of a row lie within its rectangle.
struct RowBoxes {
    // Coordinates are those of the rectangle given to boxes(). Just one of button and note is set
    // and the other stays a null rectangle; paint() takes a valid button to mean a staged row.
    QRect box, where, section, summary, button, note;
};

} // namespace

// The list is its QObject parent and so destroys it, as a view does not own its delegate. The
// caches are mutable because painting is const.
class LedgerList::Painter : public QAbstractItemDelegate {
public:
    explicit Painter(LedgerList& list)
        : QAbstractItemDelegate(&list), m_list(list), m_where(stack_font(UI_FAMILY, 12.5)),
          m_section(stack_font(UI_FAMILY, 10.5)), m_summary(stack_font(MONO_FAMILY, 11.5)),
          m_button(stack_font(UI_FAMILY, 11, QFont::DemiBold)), m_note(stack_font(UI_FAMILY, 10.5))
    {
        const QFontMetrics button(m_button);
        // The extra 2 is a one-pixel outline on each side: a label 44 wide gives 44 + 18 + 2 = 64.
        m_button_size = QSize(button.horizontalAdvance(DISCARD) + 2 * BUTTON_PAD_X + 2,
                              button.height() + 2 * BUTTON_PAD_Y + 2);
        m_first_line = std::max(QFontMetrics(m_where).height(), QFontMetrics(m_section).height());
        // The button and the note both count, though a row shows only one of them, so a row keeps
        // its height when it turns from staged to undone. The fixed section size of the vertical
        // header relies on this.
        m_second_line = std::max({QFontMetrics(m_summary).height(), m_button_size.height(), QFontMetrics(m_note).height()});
    }

    // Being undone changes only the where and the summary, which are dimmed and struck through.
    // The other parts look the same in both states.
    TextStyle style(const QModelIndex& index, Part part) const
    {
        const bool undone = index.data(LedgerRows::UndoneRole).toBool();
        switch (part) {
        case Part::Where:
            return struck({m_where, css_colour(tok(undone ? Tok::TEXT_3 : Tok::TEXT))}, undone);
        case Part::Section:
            return {m_section, css_colour(tok(Tok::TEXT_3))};
        case Part::Summary:
            return struck({m_summary, css_colour(tok(undone ? Tok::TEXT_3 : Tok::TEXT_2))}, undone);
        case Part::Button:
            return {m_button, css_colour(tok(Tok::TEXT_2))};
        case Part::Note:
            return {m_note, css_colour(tok(Tok::TEXT_3))};
        }
        return {};
    }

    // Works from the right edge inwards: the section, and the button or note, take the width they
    // need, and the where and the summary get the rest. For a row 400 wide at x 0, the inside runs
    // from 13 to 386; a section 80 wide starts at 387 - 80 = 307, leaving the where 307 - 8 - 13 =
    // 286. The + 1 terms are there because QRect::right() and bottom() name the last pixel inside.
    // When nothing is left, the width stops at 0.
    RowBoxes boxes(const QRect& rect, const QModelIndex& index) const
    {
        RowBoxes b;
        b.box = rect.adjusted(0, 0, 0, -GAP);
        const QRect inner = b.box.adjusted(1 + PAD_X, 1 + PAD_Y, -1 - PAD_X, -1 - PAD_Y);
        const QRect first(inner.left(), inner.top(), inner.width(), m_first_line);
        const QRect second(inner.left(), first.bottom() + 1 + LINE_GAP, inner.width(), m_second_line);
        // Measures through the text cache, so painting reuses the same layout. The 0 is ignored
        // for these parts, and the width is rounded up so that a fractional one is not cut.
        const auto fitted_width = [&](const QFont& font, Part part, const QString& text) {
            return int(std::ceil(laid_out(font, part, text, 0).size().width()));
        };
        const int section_w = fitted_width(m_section, Part::Section, index.data(LedgerRows::SectionRole).toString());
        b.section = QRect(first.right() + 1 - section_w, first.top(), section_w, first.height());
        b.where = QRect(first.left(), first.top(), std::max(0, b.section.left() - ITEM_GAP - first.left()), first.height());
        int right = second.right() + 1;
        if (index.data(LedgerRows::UndoneRole).toBool()) {
            const int note_w = fitted_width(m_note, Part::Note, UNDONE_NOTE);
            b.note = QRect(right - note_w, second.top(), note_w, second.height());
            right = b.note.left();
        } else {
            b.button = QRect(QPoint(right - m_button_size.width(),
                                    second.top() + (second.height() - m_button_size.height()) / 2),
                             m_button_size);
            right = b.button.left();
        }
        b.summary = QRect(second.left(), second.top(), std::max(0, right - ITEM_GAP - second.left()), second.height());
        return b;
    }

    // Paints back to front: the cached box, the texts, the hover fill, then the button's label on
    // top of that fill.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const RowBoxes b = boxes(option.rect, index);
        // The current row is marked only while the list has focus, since that is when Enter and
        // Space act on it.
        const bool current = m_list.hasFocus() && index == m_list.currentIndex();
        const bool staged = b.button.isValid();
        painter->drawPixmap(b.box.topLeft(), box(b, staged, current, painter));
        text(painter, index, Part::Where, b.where, index.data(LedgerRows::WhereRole).toString());
        text(painter, index, Part::Section, b.section, index.data(LedgerRows::SectionRole).toString());
        text(painter, index, Part::Summary, b.summary, index.data(LedgerRows::SummaryRole).toString());
        if (staged) {
            // Hovering is painted directly and not kept in the box pictures, which would otherwise
            // need further variants.
            const bool hovered = index == m_list.m_hovered;
            if (hovered) {
                painter->save();
                painter->setRenderHint(QPainter::Antialiasing);
                painter->setPen(Qt::NoPen);
                painter->setBrush(css_colour(hairline(0.06)));
                painter->drawRoundedRect(QRectF(b.button).adjusted(0.5, 0.5, -0.5, -0.5), RADIUS_CHIP, RADIUS_CHIP);
                painter->restore();
            }
            TextStyle look = style(index, Part::Button);
            if (hovered || current)
                look.colour = css_colour(tok(Tok::TEXT));
            painter->setFont(look.font);
            painter->setPen(look.colour);
            const QStaticText laid = laid_out(look.font, Part::Button, DISCARD, b.button.width());
            // QRect::center() is a whole pixel, so half a pixel is added to aim at that pixel's
            // middle before the label is centred on it.
            painter->drawStaticText(QPointF(b.button.center()) - QPointF(laid.size().width(), laid.size().height()) / 2 +
                                        QPointF(0.5, 0.5),
                                    laid);
        } else {
            text(painter, index, Part::Note, b.note, UNDONE_NOTE);
        }
    }

    // Lets go of the pictures made for painting.
    void forget() const
    {
        m_boxes = {};
        m_texts.clear();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        // As narrow as may be: a row takes the list's width, eliding its texts.
        return {1, row_height()};
    }

    // Has to add up to what boxes() takes away: outline, padding, both lines, the gap between them
    // and the gap below. With lines of 16 and 22 it is 2 + 18 + 16 + 4 + 22 + 8 = 70.
    int row_height() const { return 2 + 2 * PAD_Y + m_first_line + LINE_GAP + m_second_line + GAP; }

private:
    static TextStyle struck(TextStyle style, bool undone)
    {
        style.font.setStrikeOut(undone);
        return style;
    }

    void text(QPainter* painter, const QModelIndex& index, Part part, const QRect& box, const QString& what) const
    {
        const TextStyle look = style(index, part);
        // A laid-out text does not always draw its font's strike-out line: the line is drawn here.
        QFont font = look.font;
        // This also lets staged and undone rows share one cached layout, as the cache key says
        // nothing about strike-out.
        font.setStrikeOut(false);
        painter->setFont(font);
        painter->setPen(look.colour);
        const QStaticText laid = laid_out(font, part, what, box.width());
        const QPointF at(box.left(), box.top() + (box.height() - laid.size().height()) / 2);
        painter->drawStaticText(at, laid);
        if (look.font.strikeOut()) {
            const QFontMetricsF metrics(font);
            // strikeOutPos() is measured upwards from the baseline and ascent() gives the baseline
            // below the top: with 12 and 4 the line runs 8 below the text's top. It is as long as
            // the elided text, not the whole box.
            const qreal y = at.y() + metrics.ascent() - metrics.strikeOutPos();
            painter->save();
            painter->setPen(QPen(look.colour, std::max<qreal>(1, metrics.lineWidth())));
            painter->drawLine(QPointF(at.x(), y), QPointF(at.x() + laid.size().width(), y));
            painter->restore();
        }
    }

    // A text as it is drawn, laid out once: a press repaints every row in sight, and shaping
    // their texts anew each time costs more than drawing them.
    QStaticText laid_out(const QFont& font, Part part, const QString& what, int width) const
    {
        // The section, the note and the button's text are given the width they take; the lines
        // beside them elide.
        const bool fitted = part == Part::Section || part == Part::Note || part == Part::Button;
        // The part stands for the font, as each part has a single one here. A where text "Gold" at
        // width 286 has the key "0 286 Gold". The text is appended after arg(), so a
        // placeholder-like "%1" inside it is not replaced.
        const QString key = QStringLiteral("%1 %2 ").arg(int(part)).arg(fitted ? 0 : width) + what;
        if (const auto found = m_texts.constFind(key); found != m_texts.constEnd())
            return *found;
        // The whole cache is emptied once full, and rows in sight are laid out again as they are
        // painted. Texts are returned by value, so a caller's copy outlives the clearing.
        if (m_texts.size() >= MAX_TEXTS)
            m_texts.clear();
        QStaticText laid(fitted ? what : QFontMetrics(font).elidedText(what, Qt::ElideRight, width));
        // Under the default format, a text that looks like HTML would be drawn as markup.
        laid.setTextFormat(Qt::PlainText);
        laid.setPerformanceHint(QStaticText::AggressiveCaching);
        // Laid out now with the right font because callers read size() before drawing; otherwise
        // it would be measured in the default font.
        laid.prepare(QTransform(), font);
        m_texts.insert(key, laid);
        return laid;
    }

    // A row's box, with its button's outline for a staged row, drawn once for each size and
    // state: an antialiased rounded outline costs more than the rest of the row.
    const QPixmap& box(const RowBoxes& b, bool staged, bool current, QPainter* painter) const
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        // Staged adds 2 and current adds 1, so a staged current row uses picture 3. One picture
        // per state is enough because the rows share one size; a new width or pixel ratio redraws
        // it in place.
        QPixmap& made = m_boxes[(staged ? 2 : 0) + (current ? 1 : 0)];
        if (!made.isNull() && made.deviceIndependentSize().toSize() == b.box.size() && made.devicePixelRatio() == ratio)
            return made;
        // The pixmap is made in device pixels: a box of 374 by 62 at ratio 1.5 needs 561 by 93.
        // Setting the ratio afterwards lets the drawing below use logical units.
        made = QPixmap((QSizeF(b.box.size()) * ratio).toSize());
        made.setDevicePixelRatio(ratio);
        made.fill(Qt::transparent);
        QPainter p(&made);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(css_colour(current ? gold_border(0.5) : hairline(0.06)), 1));
        p.setBrush(css_colour(tok(Tok::INSET)));
        // Half a pixel inwards puts the one-pixel pen on pixel centres, which keeps straight edges
        // sharp and the outline inside the picture.
        const QRectF outline = QRectF(QPointF(), QSizeF(b.box.size())).adjusted(0.5, 0.5, -0.5, -0.5);
        p.drawRoundedRect(outline, RADIUS_ROW, RADIUS_ROW);
        if (staged) {
            p.setPen(QPen(css_colour(current ? gold_border(0.6) : hairline(0.16)), 1));
            p.setBrush(Qt::NoBrush);
            // The button's rectangle is in the row's coordinates, while the picture starts at the
            // box's corner.
            const QRectF button = QRectF(b.button.translated(-b.box.topLeft())).adjusted(0.5, 0.5, -0.5, -0.5);
            p.drawRoundedRect(button, RADIUS_CHIP, RADIUS_CHIP);
        }
        return made;
    }

    LedgerList& m_list;
    QFont m_where, m_section, m_summary, m_button, m_note;
    QSize m_button_size;
    int m_first_line = 0;
    int m_second_line = 0;
    mutable std::array<QPixmap, 4> m_boxes; // plain and current, undone and staged
    mutable QHash<QString, QStaticText> m_texts;
};

// The painter is created in the initialiser list because the row height set below is asked of it.
LedgerList::LedgerList(QWidget* parent) : QTableView(parent), m_painter(new Painter(*this))
{
    setObjectName(QStringLiteral("ledger_list"));
    setAccessibleName(QStringLiteral("Changes"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows are never selected; the current index alone marks the row that the keys act on.
    setSelectionMode(QAbstractItemView::NoSelection);
    // Tab then leaves the list for the next widget instead of stepping through its cells.
    setTabKeyNavigation(false);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    // One column as wide as the list and rows of one fixed height: the rows' places are then
    // known without asking any row, and a row staged or dropped moves no more than a number.
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(m_painter->row_height());
    // Without tracking, moves arrive only while a button is held, and hovering would not show.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setStyleSheet(QStringLiteral("QTableView { background: transparent; border: none; } ") + scrollbar_qss());
    setItemDelegate(m_painter);
}

LedgerList::~LedgerList() = default;

LedgerList::TextStyle LedgerList::text_style(const QModelIndex& index, Part part) const
{
    return m_painter->style(index, part);
}

void LedgerList::release() { m_painter->forget(); }

QRect LedgerList::part_rect(const QModelIndex& index, Part part) const
{
    if (!index.isValid())
        return {};
    const RowBoxes b = m_painter->boxes(visualRect(index), index);
    switch (part) {
    case Part::Where:
        return b.where;
    case Part::Section:
        return b.section;
    case Part::Summary:
        return b.summary;
    case Part::Button:
        return b.button;
    case Part::Note:
        return b.note;
    }
    return {};
}

QRect LedgerList::discard_rect(const QModelIndex& index) const { return part_rect(index, Part::Button); }

// The button is tested first because it lies on the second line, whose height would otherwise
// claim the point. After that only the height counts, so pointing at the section gives the where's
// full text, and the strip between the lines gives nothing.
QString LedgerList::tooltip_at(QPoint pos) const
{
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return {};
    const RowBoxes b = m_painter->boxes(visualRect(index), index);
    if (b.button.contains(pos))
        return DISCARD_TIP;
    // The full texts, as a line cut short by eliding cannot show them.
    if (pos.y() <= b.where.bottom())
        return index.data(LedgerRows::WhereRole).toString();
    if (pos.y() >= b.summary.top())
        return index.data(LedgerRows::SummaryRole).toString();
    return {};
}

// A point outside the rows, or on an undone row, meets an empty rectangle, which contains no
// point, so the result is an invalid index.
QModelIndex LedgerList::button_at(QPoint pos) const
{
    const QModelIndex index = indexAt(pos);
    return discard_rect(index).contains(pos) ? index : QModelIndex();
}

// Repaints just the row losing the highlight and the row gaining it, and does nothing while the
// pointer stays on one button.
void LedgerList::set_hovered(const QModelIndex& index)
{
    if (index == m_hovered)
        return;
    if (m_hovered.isValid())
        viewport()->update(visualRect(m_hovered));
    m_hovered = index;
    if (index.isValid()) {
        viewport()->update(visualRect(index));
        viewport()->setCursor(Qt::PointingHandCursor);
    } else {
        viewport()->unsetCursor();
    }
}

void LedgerList::keyPressEvent(QKeyEvent* event)
{
    // Enter on the keypad carries KeypadModifier, so that one is let through; other modifiers
    // leave the key to the table, as do an undone row and the lack of a current one.
    const bool press = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    if (press && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        const QModelIndex current = currentIndex();
        if (current.isValid() && !current.data(LedgerRows::UndoneRole).toBool()) {
            event->accept();
            // Nothing of the list is touched after this call, since it may have been destroyed by
            // then.
            request_discard(current.row());
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

void LedgerList::mousePressEvent(QMouseEvent* event)
{
    // Remembers the row whose button was pressed. The persistent index follows that row if others
    // come or go before the release, and a press of another mouse button clears it.
    m_pressed = event->button() == Qt::LeftButton ? button_at(event->position().toPoint()) : QModelIndex();
    QTableView::mousePressEvent(event);
}

void LedgerList::mouseReleaseEvent(QMouseEvent* event)
{
    const QModelIndex pressed = m_pressed;
    m_pressed = QModelIndex();
    // Counts as a click only when the release lands on the button of the row that was pressed, so
    // dragging off it cancels.
    const bool on_button = pressed.isValid() && event->button() == Qt::LeftButton &&
                           button_at(event->position().toPoint()) == pressed;
    QTableView::mouseReleaseEvent(event);
    // Last: the discard rebuilds the rows, and may take this list away with its panel.
    if (on_button)
        request_discard(pressed.row());
}

void LedgerList::request_discard(int row)
{
    // Kept because making a row current can scroll the view to it.
    const int scrolled = verticalScrollBar()->value();
    // Turns null if a receiver of the signal deletes the list.
    QPointer<LedgerList> self(this);
    Q_EMIT discard_requested(row);
    // The model moves the current row up when its row goes; a player discarding a run of rows
    // would walk up the list.
    if (!self || !model())
        return;
    const int rows = model()->rowCount();
    if (rows > 0) {
        // By now the next row has moved up into the discarded one's number: dropping row 2 of 5
        // makes row 2 of the remaining 4 current. Dropping the last, row 4, falls back to row 3.
        const QModelIndex place = model()->index(std::min(row, rows - 1), 0);
        if (selectionModel())
            selectionModel()->setCurrentIndex(place, QItemSelectionModel::NoUpdate);
    }
    verticalScrollBar()->setValue(scrolled);
}

QModelIndex LedgerList::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    if (model() && (action == MoveHome || action == MoveEnd)) {
        const int rows = model()->rowCount();
        // With no rows, End would otherwise ask for row -1.
        if (rows == 0)
            return {};
        return model()->index(action == MoveHome ? 0 : rows - 1, 0);
    }
    return QTableView::moveCursor(action, modifiers);
}

void LedgerList::mouseMoveEvent(QMouseEvent* event)
{
    set_hovered(button_at(event->position().toPoint()));
    QTableView::mouseMoveEvent(event);
}

bool LedgerList::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Leave:
        // No further move event comes once the pointer is outside, so the highlight has to be
        // cleared here.
        set_hovered({});
        break;
    case QEvent::ToolTip: {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = tooltip_at(help->pos());
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, viewport());
        // Handled here in full, so the table's own tooltip lookup does not run as well.
        return true;
    }
    default:
        break;
    }
    return QTableView::viewportEvent(event);
}

} // namespace quillmoor::ui
