#include "quillmoor/ui/window/ledger_rows.h"

#include "quillmoor/ui/window/sections.h"

#include <utility>

namespace quillmoor::ui {

QString ledger_section_text(const QString& kind)
{
    if (const std::optional<QString> key = section_for_kind(kind)) {
        if (const std::optional<Section> section = by_key(*key))
            return section->label;
    }
    return kind;
}

LedgerRows::LedgerRows(QObject* parent) : QAbstractListModel(parent) {}

void LedgerRows::show(const Ledger& staged, std::vector<PendingChange> undone)
{
    Ledger kept = staged;
    std::vector<Row> rows;
    rows.reserve(kept.size() + undone.size());
    for (const PendingChange& change : kept)
        rows.push_back({&change, false});
    for (const PendingChange& change : undone)
        rows.push_back({&change, true});
    // The rows shown until now stay alive until the views have heard what changed.
    replace(std::move(rows), kept.size());
    m_staged = std::move(kept);
    m_undone = std::move(undone);
}

void LedgerRows::clear()
{
    if (!m_rows.empty()) {
        beginResetModel();
        m_rows = {};
        endResetModel();
    }
    m_shown_staged = 0;
    m_staged = Ledger();
    m_undone = {};
}

void LedgerRows::replace(std::vector<Row> rows, size_t staged)
{
    // The staged rows and the undone ones are matched each on their own: a discard drops a row
    // of the first and every row of the second.
    splice(0, m_shown_staged, rows, 0, staged);
    splice(staged, m_rows.size() - staged, rows, staged, rows.size() - staged);
    // The rows kept now point at the new rows, which may differ in what is not shown (a key
    // renumbered), so a discard names them as the session holds them.
    m_rows = std::move(rows);
    m_shown_staged = staged;
}

void LedgerRows::splice(size_t at, size_t count, const std::vector<Row>& rows, size_t from, size_t wanted)
{
    // Two rows look the same when they show the same texts; a row of a block both ledgers share
    // is the same row.
    auto same = [](const Row& a, const Row& b) {
        return a.undone == b.undone &&
               (a.change == b.change || (a.change->kind == b.change->kind && a.change->where == b.change->where &&
                                         a.change->summary == b.change->summary));
    };
    size_t head = 0;
    while (head < count && head < wanted && same(m_rows[at + head], rows[from + head]))
        ++head;
    size_t tail = 0;
    while (tail < count - head && tail < wanted - head &&
           same(m_rows[at + count - 1 - tail], rows[from + wanted - 1 - tail]))
        ++tail;
    const auto start = std::ptrdiff_t(at + head);
    if (count - head - tail > 0) {
        beginRemoveRows({}, int(start), int(at + count - tail - 1));
        m_rows.erase(m_rows.begin() + start, m_rows.begin() + std::ptrdiff_t(at + count - tail));
        endRemoveRows();
    }
    if (wanted - head - tail > 0) {
        beginInsertRows({}, int(start), int(at + wanted - tail - 1));
        m_rows.insert(m_rows.begin() + start, rows.begin() + std::ptrdiff_t(from + head),
                      rows.begin() + std::ptrdiff_t(from + wanted - tail));
        endInsertRows();
    }
}

const PendingChange* LedgerRows::change(int row) const
{
    return row >= 0 && size_t(row) < m_rows.size() ? m_rows[size_t(row)].change : nullptr;
}

bool LedgerRows::undone(int row) const { return row >= 0 && size_t(row) < m_rows.size() && m_rows[size_t(row)].undone; }

int LedgerRows::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

Qt::ItemFlags LedgerRows::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

QVariant LedgerRows::data(const QModelIndex& index, int role) const
{
    const PendingChange* change = this->change(index.row());
    if (!change || index.column() != 0)
        return {};
    const bool is_undone = undone(index.row());
    const QString first = change->where.isEmpty() ? change->kind : change->where;
    switch (role) {
    case Qt::DisplayRole:
    case WhereRole:
        return first;
    case SectionRole:
        return ledger_section_text(change->kind);
    case SummaryRole:
        return change->summary;
    case UndoneRole:
        return is_undone;
    case Qt::AccessibleTextRole: {
        QString text = QStringLiteral("%1, %2: %3").arg(first, ledger_section_text(change->kind), change->summary);
        if (is_undone)
            text += QStringLiteral(", undone — not written");
        return text;
    }
    case Qt::AccessibleDescriptionRole:
        return is_undone ? QVariant() : QVariant(QStringLiteral("Discard: Drop this change, keeping the rest"));
    default:
        return {};
    }
}

} // namespace quillmoor::ui
