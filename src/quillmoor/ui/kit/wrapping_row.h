#pragma once

#include <QList>
#include <QRect>
#include <QWidget>

namespace quillmoor::ui {

// A row of buttons that wraps onto more lines when the screen is too narrow for it (a laptop,
// or a screen scaled up), so that no button is cut or pushes the window wider.
class WrappingRow : public QWidget {
public:
    explicit WrappingRow(int spacing = 8, QWidget* parent = nullptr);

    void add(QWidget* item);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    // Puts the items at `width`; the row's height follows.
    void place(int width);
    int place_height(int width, QList<QRect>* out) const;

    QList<QWidget*> m_items;
    int m_spacing;
    QList<QRect> m_geometry;
    int m_height = -1;
};

} // namespace quillmoor::ui
