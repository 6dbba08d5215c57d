/*
 * Keeps staged changes in a list with at most one row per kind and key, and renders keys and item
 * paths as tuple-style text. Staging, removal and lookup all match on that pair by linear scan.
 */
#include "quillmoor/pending_change.h"

#include "brinmarch/formats/gff.h"
#include "brinmarch/quote.h"

#include <QStringList>

#include <algorithm>

namespace quillmoor {

void Ledger::stage(PendingChange row)
{
    for (PendingChange& existing : m_rows) {
        if (existing.kind == row.kind && existing.key == row.key) {
            // Overwritten in place, so a restaged change keeps its position; only a new pair goes
            // to the end.
            existing = std::move(row);
            return;
        }
    }
    m_rows.push_back(std::move(row));
}

bool Ledger::remove(const QString& kind, const ChangeKey& key)
{
    auto it = std::find_if(m_rows.begin(), m_rows.end(),
                           [&](const PendingChange& r) { return r.kind == kind && r.key == key; });
    if (it == m_rows.end())
        return false;
    m_rows.erase(it);
    return true;
}

const PendingChange* Ledger::find(const QString& kind, const ChangeKey& key) const
{
    for (const PendingChange& r : m_rows)
        if (r.kind == kind && r.key == key)
            return &r;
    return nullptr;
}

namespace {

QString render_step(const PathStep& step)
{
    // Both values go in one arg call, so a "%2" inside a label is not taken for a placeholder.
    // Index 0 prints as 0; only an absent one gives None.
    return QStringLiteral("(%1, %2)")
        .arg(brinmarch::quoted(brinmarch::gff_text::decode(step.label)),
             step.index ? QString::number(*step.index) : QStringLiteral("None"));
}

QString render_tuple(const QStringList& items)
{
    // One item keeps a trailing comma, "(x,)"; none gives "()".
    if (items.size() == 1)
        return QStringLiteral("(%1,)").arg(items.first());
    return QStringLiteral("(%1)").arg(items.join(QStringLiteral(", ")));
}

} // namespace

QString render_item_path(const GffPath& path)
{
    QStringList steps;
    for (const PathStep& s : path)
        steps << render_step(s);
    return render_tuple(steps);
}

QString render_key(const ChangeKey& key)
{
    QStringList parts;
    for (const KeyPart& p : key) {
        if (const auto* n = std::get_if<qint64>(&p))
            parts << QString::number(*n);
        else if (const auto* t = std::get_if<QString>(&p))
            parts << brinmarch::quoted(*t);
        else
            parts << render_item_path(std::get<GffPath>(p));
    }
    // A lone part stands bare: 5 gives 5, but 5 and 7 give (5, 7).
    return parts.size() == 1 ? parts.first() : render_tuple(parts);
}

} // namespace quillmoor
