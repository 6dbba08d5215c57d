#include "quillmoor/ui/kit/wrapping_row.h"

#include <QResizeEvent>

#include <algorithm>

namespace quillmoor::ui {

namespace {

// What an item is given: its size hint, within the bounds set on it (a column of figures
// keeps the width set for it even where its own text is narrower).
QSize item_size(const QWidget* item)
{
    return item->sizeHint().expandedTo(item->minimumSize()).boundedTo(item->maximumSize());
}

} // namespace

WrappingRow::WrappingRow(int spacing, QWidget* parent) : QWidget(parent), m_spacing(spacing)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void WrappingRow::add(QWidget* item)
{
    item->setParent(this);
    item->show();
    m_items.append(item);
    updateGeometry();
    place(width() > 0 ? width() : sizeHint().width());
}

QSize WrappingRow::sizeHint() const
{
    int width = 0;
    for (QWidget* w : m_items)
        width += item_size(w).width() + (width > 0 ? m_spacing : 0);
    return {width, place_height(width, nullptr)};
}

QSize WrappingRow::minimumSizeHint() const
{
    int width = 0;
    for (QWidget* w : m_items)
        width = std::max(width, item_size(w).width());
    return {width, place_height(width, nullptr)};
}

bool WrappingRow::hasHeightForWidth() const
{
    return true;
}

int WrappingRow::heightForWidth(int width) const
{
    return place_height(width, nullptr);
}

void WrappingRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place(event->size().width());
}

bool WrappingRow::event(QEvent* event)
{
    // A button whose text or visibility changes asks its parent to lay it out again.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        place(width());
    }
    return QWidget::event(event);
}

void WrappingRow::place(int width)
{
    const int height = place_height(width, &m_geometry);
    for (int i = 0; i < m_items.size(); ++i)
        m_items[i]->setGeometry(m_geometry[i]);
    if (height != m_height) {
        m_height = height;
        updateGeometry();
    }
}

// Items left to right, a new line where the next one would pass `width`; each line as tall as
// its tallest item, its items centred in it. Hidden items take no room.
int WrappingRow::place_height(int width, QList<QRect>* out) const
{
    if (out)
        *out = QList<QRect>(m_items.size(), QRect());
    int y = 0;
    int line_start = 0;
    int line_height = 0;
    int x = 0;
    auto finish_line = [&](int end) {
        if (out)
            for (int j = line_start; j < end; ++j) {
                QRect& r = (*out)[j];
                if (!r.isNull())
                    r.moveTop(y + (line_height - r.height()) / 2);
            }
        y += line_height + m_spacing;
        line_height = 0;
        x = 0;
        line_start = end;
    };
    for (int i = 0; i < m_items.size(); ++i) {
        QWidget* item = m_items[i];
        if (item->isHidden())
            continue;
        const QSize hint = item_size(item);
        if (x > 0 && x + m_spacing + hint.width() > width)
            finish_line(i);
        if (x > 0)
            x += m_spacing;
        if (out)
            (*out)[i] = QRect(QPoint(x, 0), QSize(std::min(hint.width(), std::max(width, 1)), hint.height()));
        x += hint.width();
        line_height = std::max(line_height, hint.height());
    }
    if (x > 0 || line_height > 0)
        finish_line(int(m_items.size()));
    return std::max(0, y - m_spacing);
}

} // namespace quillmoor::ui
