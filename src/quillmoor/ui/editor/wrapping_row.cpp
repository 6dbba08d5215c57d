/*
 * Lays widgets out left to right and starts a new line where the next one would not fit. Adding an
 * item or resizing the row calls arrange, which works out the line breaks from the items' size
 * hints and puts the items into one horizontal layout per line.
 */
#include "quillmoor/ui/editor/wrapping_row.h"

#include <QHBoxLayout>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace quillmoor::ui {

WrappingRow::WrappingRow(int spacing, QWidget* parent) : QWidget(parent), m_spacing(spacing)
{
    m_lines = new QVBoxLayout(this);
    m_lines->setContentsMargins(0, 0, 0, 0);
    m_lines->setSpacing(spacing);
    // The fixed policy holds the height to sizeHint, which grows with the number of lines built.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void WrappingRow::add(QWidget* item)
{
    item->setParent(this);
    m_items.append(item);
    m_breaks.clear();
    arrange(width() > 0 ? width() : sizeHint().width());
}

QSize WrappingRow::sizeHint() const
{
    int width = 0;
    int height = 0;
    for (QWidget* w : m_items) {
        width += w->sizeHint().width() + (width > 0 ? m_spacing : 0);
        height = std::max(height, w->sizeHint().height());
    }
    return {width, std::max(height, m_lines->minimumSize().height())};
}

// The widest single item sets the minimum width, so a parent can narrow the row down to one item
// per line.
QSize WrappingRow::minimumSizeHint() const
{
    int width = 0;
    for (QWidget* w : m_items)
        width = std::max(width, w->sizeHint().width());
    return {width, m_lines->minimumSize().height()};
}

void WrappingRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange(event->size().width());
}

void WrappingRow::arrange(int width)
{
    QList<int> breaks;
    int used = 0;
    for (int i = 0; i < m_items.size(); ++i) {
        const int w = m_items[i]->sizeHint().width();
        // With spacing 8 and width 200, three items of 90 use 90, then 188; the third would need
        // 286, so index 2 starts a line. An item wider than the row still gets a line, since
        // nothing breaks while used is 0.
        if (used > 0 && used + m_spacing + w > width) {
            breaks.append(i);
            used = 0;
        }
        used += (used > 0 ? m_spacing : 0) + w;
    }
    if (breaks == m_breaks && m_lines->count() > 0)
        return;
    m_breaks = breaks;
    // Deleting a line's layout leaves its widgets alive, as they are children of the row.
    while (QLayoutItem* line = m_lines->takeAt(0))
        delete line;
    QHBoxLayout* line = nullptr;
    for (int i = 0; i < m_items.size(); ++i) {
        if (!line || breaks.contains(i)) {
            line = new QHBoxLayout;
            line->setSpacing(m_spacing);
            m_lines->addLayout(line);
        }
        line->addWidget(m_items[i]);
    }
    for (int i = 0; i < m_lines->count(); ++i)
        static_cast<QHBoxLayout*>(m_lines->itemAt(i)->layout())->addStretch(1);
    updateGeometry();
}

} // namespace quillmoor::ui
