#pragma once

#include <QList>
#include <QWidget>

class QVBoxLayout;

namespace quillmoor::ui {

// A row of buttons that wraps onto more lines when the screen is too narrow for it (a laptop,
// or a screen scaled up), so that no button is cut or pushes the window wider.
class WrappingRow : public QWidget {
public:
    explicit WrappingRow(int spacing = 8, QWidget* parent = nullptr);

    void add(QWidget* item);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // How many items the first lines take at `width`, left to right.
    void arrange(int width);

    QVBoxLayout* m_lines = nullptr;
    QList<QWidget*> m_items;
    int m_spacing;
    QList<int> m_breaks;
};

} // namespace quillmoor::ui
