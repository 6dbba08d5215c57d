#pragma once

#include <QList>
#include <QWidget>

class QMenu;
class QPushButton;

namespace quillmoor::ui {

// The window's toolbar row. When the window is narrow (a laptop, or a screen scaled up) items
// give way in a set order: first the wordmark, then the controls named by give_way, which move
// into the "More" menu so that every action stays one click away. Neither counts in the
// toolbar's minimum width.
class ToolbarRow : public QWidget {
public:
    ToolbarRow();

    void set_wordmark(QWidget* mark, QWidget* divider);
    // The label that takes the spare width; counted at its minimum width.
    void set_save_label(QWidget* label);
    // The controls that move into the menu, the first to go first. A button becomes one entry;
    // any other widget one checkable entry per button it holds.
    void give_way(const QList<QWidget*>& items);
    // The button that opens the menu; the caller places it in the row. Hidden while nothing is in it.
    QPushButton* more_button() const { return m_more; }
    QMenu* more_menu() const { return m_menu; }

    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;

private:
    // The width the row needs with the wordmark hidden when `steps` > 0 and the first
    // `steps` - 1 items of give_way in the menu.
    int needed(int steps) const;
    void fit();
    void fill_menu();

    QWidget* m_mark = nullptr;
    QWidget* m_divider = nullptr;
    QWidget* m_save_label = nullptr;
    QList<QWidget*> m_give_way;
    QPushButton* m_more = nullptr;
    QMenu* m_menu = nullptr;
    bool m_fitting = false;
};

} // namespace quillmoor::ui
