/*
 * Keeps a toolbar within its width by hiding widgets in steps and offering the hidden ones in a
 * menu. Step 1 drops the wordmark and its divider; each later step hides one more widget of the
 * give-way list and shows the More button. needed() predicts the width at a given step, fit()
 * applies the first step that fits, and fill_menu() mirrors whatever is hidden at the time.
 * Nothing is fitted until the row has a layout and a wordmark.
 */
#include "quillmoor/ui/window/toolbar_row.h"

#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"

#include <QAbstractButton>
#include <QAction>
#include <QEvent>
#include <QLayout>
#include <QMenu>
#include <QPushButton>

namespace quillmoor::ui {

ToolbarRow::ToolbarRow()
{
    m_more = ghost_button(QStringLiteral("More \u25be"));
    m_more->setObjectName(QStringLiteral("toolbar-more"));
    set_tooltip(m_more, QStringLiteral("The toolbar's other controls, for a narrow window"));
    m_menu = new QMenu(m_more);
    m_menu->setStyleSheet(
        QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3; padding: 4px; }"
                       " QMenu::item { padding: 6px 22px 6px 22px; background: transparent; }"
                       " QMenu::item:selected { background: %4; }"
                       " QMenu::item:disabled { color: %5; }"
                       " QMenu::separator { height: 1px; background: %3; margin: 4px 8px; }")
            .arg(tok(Tok::SURFACE), tok(Tok::TEXT), hairline(0.14), tok(Tok::INSET), tok(Tok::TEXT_3)));
    m_more->setMenu(m_menu);
    // Appended to the button's own sheet, as setting a new one alone would drop its styling.
    m_more->setStyleSheet(m_more->styleSheet() + QStringLiteral(" QPushButton::menu-indicator { image: none; width: 0; }"));
    m_more->hide();
    // Filled at each opening, so texts, checks and enabled states are current.
    connect(m_menu, &QMenu::aboutToShow, this, [this] { fill_menu(); });
}

// Neither pointer may be null: the mark is used here and fit() uses both.
void ToolbarRow::set_wordmark(QWidget* mark, QWidget* divider)
{
    m_mark = mark;
    m_divider = divider;
    m_mark->setMinimumWidth(1);
}

void ToolbarRow::set_save_label(QWidget* label) { m_save_label = label; }

// List order is hiding order, the first widget going first. fit() sets the visibility of these
// widgets itself, so a hide() made elsewhere lasts only until the next fit.
void ToolbarRow::give_way(const QList<QWidget*>& items)
{
    m_give_way = items;
    // Hidden before it would be squeezed.
    for (QWidget* w : items)
        w->setMinimumWidth(1);
    updateGeometry();
}

int ToolbarRow::needed(int steps) const
{
    if (!layout())
        return 0;
    const QMargins margins = layout()->contentsMargins();
    int width = margins.left() + margins.right();
    int items = 0;
    for (int i = 0; i < layout()->count(); ++i) {
        QWidget* w = layout()->itemAt(i)->widget();
        if (!w)
            continue;
        const qsizetype given = m_give_way.indexOf(w);
        // isHidden() and not isVisible(), which is false for every child until the window is
        // shown.
        bool shown = !w->isHidden();
        if (w == m_mark || w == m_divider)
            shown = steps == 0;
        else if (w == m_more)
            shown = steps > 1;
        else if (given >= 0)
            shown = given >= steps - 1;
        if (!shown)
            continue;
        // The save label counts only at its minimum width, so a long text in it pushes no controls
        // into the menu.
        width += w == m_save_label ? w->minimumWidth() : w->sizeHint().width();
        ++items;
    }
    return width + layout()->spacing() * std::max(0, items - 1);
}

// Asks for the width with everything given way: with three widgets in the list that is needed(4).
QSize ToolbarRow::minimumSizeHint() const
{
    return {needed(static_cast<int>(m_give_way.size()) + 1), QWidget::minimumSizeHint().height()};
}

bool ToolbarRow::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)
        fit();
    return handled;
}

void ToolbarRow::fit()
{
    if (!layout() || !m_mark || m_fitting)
        return;
    // Showing or hiding a child can bring layout events back into event(); the flag stops fit()
    // from running inside itself.
    m_fitting = true;
    const int last = static_cast<int>(m_give_way.size()) + 1;
    int steps = 0;
    // If steps 0, 1 and 2 need 900, 760 and 700 pixels, a width of 720 stops at 2. The last step
    // is taken even if it is still too wide.
    while (steps < last && needed(steps) > width())
        ++steps;
    const auto show = [](QWidget* w, bool on) {
        if (w->isHidden() == on)
            w->setVisible(on);
    };
    show(m_mark, steps == 0);
    show(m_divider, steps == 0);
    for (int i = 0; i < m_give_way.size(); ++i)
        show(m_give_way[i], i >= steps - 1);
    show(m_more, steps > 1);
    m_fitting = false;
}

void ToolbarRow::fill_menu()
{
    m_menu->clear();
    // In the row's own order, left to right.
    for (int i = 0; i < layout()->count(); ++i) {
        QWidget* w = layout()->itemAt(i)->widget();
        if (!w || !m_give_way.contains(w) || !w->isHidden())
            continue;
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            QAction* action = m_menu->addAction(button->text());
            action->setToolTip(button->toolTip());
            action->setEnabled(button->isEnabled());
            // The hidden button does the work itself, so its own handlers run as if it had been
            // clicked.
            connect(action, &QAction::triggered, button, &QAbstractButton::click);
            continue;
        }
        if (!m_menu->isEmpty())
            m_menu->addSeparator();
        for (QAbstractButton* option : w->findChildren<QAbstractButton*>()) {
            QAction* action = m_menu->addAction(option->text());
            action->setToolTip(w->toolTip());
            action->setCheckable(true);
            action->setChecked(option->isChecked());
            action->setEnabled(option->isEnabled());
            connect(action, &QAction::triggered, option, [option] {
                // Clicking a checked option could switch it off, so choosing the current one does
                // nothing.
                if (!option->isChecked())
                    option->click();
            });
        }
        m_menu->addSeparator();
    }
    m_menu->setToolTipsVisible(true);
}

} // namespace quillmoor::ui
