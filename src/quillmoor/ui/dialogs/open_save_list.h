#pragma once

#include "quillmoor/ui/dialogs/open_save_state.h"

#include <QAbstractListModel>
#include <QColor>
#include <QFont>
#include <QListView>

#include <optional>
#include <vector>

namespace quillmoor::ui {

// The Open Save dialog's rows: the saves the search leaves, in list order, read from the dialog's
// states as they settle.
class OpenSaveRows : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        MetaRole,
        // The badge's text, empty for none, and its explanation.
        BadgeRole,
        BadgeTipRole,
        // The badge is drawn in the danger colour.
        DangerRole,
        ChosenRole,
        OpenableRole,
        // The save's place in the dialog's states.
        StateRole,
    };

    explicit OpenSaveRows(const std::vector<SaveState>& states, QObject* parent = nullptr);

    // Shows the saves whose search text holds `needle` (every save for an empty one).
    void filter(const QString& needle);
    // A save's row shows what its state now holds.
    void changed(int state);
    void set_chosen(std::optional<int> state);
    // The row of a save; -1 while the search hides it.
    int row_of(int state) const;
    int state_of(int row) const;
    const std::vector<int>& shown() const { return m_shown; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    const std::vector<SaveState>& m_states;
    std::vector<int> m_shown;  // state of each row
    std::vector<int> m_row_of; // row of each state, -1 when hidden
    std::optional<int> m_chosen;
};

// The search text of a save: its folder name, module and location, lower-cased.
QString open_save_search_text(const SaveState& state);

// The list of the Open Save dialog: paints only the rows in sight, each a card with the folder
// name above what the save is, and its badge on the right. A press on a row asks for its save.
class OpenSaveList : public QListView {
    Q_OBJECT
public:
    explicit OpenSaveList(QWidget* parent = nullptr);
    ~OpenSaveList() override;

    enum class Part { Box, Name, Meta, Badge };
    struct Look {
        QFont font;
        QColor colour;
        // The box's and the badge's outline and fill.
        QColor border;
        QColor fill;
    };
    // How a part of a row is drawn.
    Look look(const QModelIndex& index, Part part) const;
    // Where a part of a row lies in the viewport; empty for a badge the row has not.
    QRect part_rect(const QModelIndex& index, Part part) const;
    // The tooltip at a point of the viewport: the badge's explanation, or the full text of the
    // line there.
    QString tooltip_at(QPoint pos) const;
    // The height of a row with the gap below it.
    int row_height() const;

Q_SIGNALS:
    void row_pressed(int state);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    class Painter;
    Painter* m_painter;
};

} // namespace quillmoor::ui
