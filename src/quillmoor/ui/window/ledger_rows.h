#pragma once

#include "quillmoor/session/pending_change.h"

#include <QAbstractListModel>

#include <vector>

namespace quillmoor::ui {

// The Changes panel's rows: the session's staged rows in its order, then its undone ones. It
// holds a copy of the session's ledger, which shares the rows' blocks with it, so showing the
// rows again after a press costs what the press changed, and the rows it shows stay readable
// however the session moves on until the next `show`.
class LedgerRows : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        // The first line: the change's where, or its kind when that is empty.
        WhereRole = Qt::UserRole + 1,
        // The label of the kind's section, or the kind itself.
        SectionRole,
        SummaryRole,
        UndoneRole,
    };

    explicit LedgerRows(QObject* parent = nullptr);

    // Shows these rows, telling the views only of the rows that differ from those shown.
    void show(const Ledger& staged, std::vector<PendingChange> undone);
    // Shows nothing and lets go of every row.
    void clear();

    size_t staged_count() const { return m_staged.size(); }
    size_t undone_count() const { return m_undone.size(); }
    // The change on a row; null outside the rows.
    const PendingChange* change(int row) const;
    bool undone(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Row {
        const PendingChange* change;
        bool undone;
    };
    void replace(std::vector<Row> rows, size_t staged);
    // Makes the `count` rows shown from `at` on into the `wanted` rows of `rows` from `from` on,
    // telling the views of the rows between the first and the last that differ.
    void splice(size_t at, size_t count, const std::vector<Row>& rows, size_t from, size_t wanted);

    Ledger m_staged;
    std::vector<PendingChange> m_undone;
    std::vector<Row> m_rows; // into m_staged's blocks and m_undone
    size_t m_shown_staged = 0; // how many of them are staged
};

// The section text of a change kind: its section's label, or the kind itself.
QString ledger_section_text(const QString& kind);

} // namespace quillmoor::ui
