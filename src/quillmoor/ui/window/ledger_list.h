#pragma once

#include <QColor>
#include <QFont>
#include <QTableView>
#include <QPersistentModelIndex>

#include <memory>

namespace quillmoor::ui {

// The Changes panel's list, a table of one column: it paints only the rows in sight, each a box with the change's
// where and section on its first line and its summary on the second, beside a Discard button
// for a staged change or the note "undone — not written" for an undone one. A click on a row's
// Discard, or Enter or Space on the current staged row, asks for that row's discard. Its model is
// a LedgerRows.
class LedgerList : public QTableView {
    Q_OBJECT
public:
    explicit LedgerList(QWidget* parent = nullptr);
    ~LedgerList() override;

    // The parts of a row that carry text.
    enum class Part { Where, Section, Summary, Button, Note };
    struct TextStyle {
        QFont font;
        QColor colour;
    };
    // How a part of a row is written; what painting uses.
    TextStyle text_style(const QModelIndex& index, Part part) const;
    // Where a part of a row lies, in the viewport; empty for a part the row has not.
    QRect part_rect(const QModelIndex& index, Part part) const;
    // Where a row's Discard button lies; empty for an undone row.
    QRect discard_rect(const QModelIndex& index) const;
    // The tooltip at a point of the viewport: the button's, or the full text of the line there.
    QString tooltip_at(QPoint pos) const;
    // Lets go of the pictures kept for painting rows; the next paint makes them again.
    void release();

Q_SIGNALS:
    void discard_requested(int row);

protected:
    // Home and End move to the first and the last row, as in any list: the table's own move
    // between columns means nothing in one column.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    class Painter;
    friend class Painter;
    QModelIndex button_at(QPoint pos) const;
    void set_hovered(const QModelIndex& index);
    // Asks for a row's discard; the row that comes after it then takes its place as the current
    // row, and the view stays where it was.
    void request_discard(int row);

    Painter* m_painter;
    QPersistentModelIndex m_hovered; // the row whose button is under the pointer
    QPersistentModelIndex m_pressed; // the row whose button the pointer went down on
};

} // namespace quillmoor::ui
