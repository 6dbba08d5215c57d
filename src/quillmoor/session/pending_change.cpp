#include "quillmoor/session/pending_change.h"

#include "brinmarch/formats/gff.h"
#include "brinmarch/quote.h"

#include <QStringList>

#include <algorithm>

namespace quillmoor {

namespace {

size_t hash_of(const QString& kind, const ChangeKey& key)
{
    size_t h = qHash(kind);
    const auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    for (const KeyPart& part : key) {
        mix(part.index());
        if (const auto* n = std::get_if<qint64>(&part)) {
            mix(qHash(*n));
        } else if (const auto* text = std::get_if<QString>(&part)) {
            mix(qHash(*text));
        } else {
            for (const PathStep& step : std::get<GffPath>(part)) {
                mix(qHash(step.label));
                mix(step.index ? size_t(*step.index) + 1 : 0);
            }
        }
    }
    return h;
}

} // namespace

std::optional<size_t> Ledger::position(const QString& kind, const ChangeKey& key) const
{
    if (!m_indexed) {
        m_index.clear();
        m_index.reserve(m_rows.size());
        for (size_t i = 0; i < m_rows.size(); ++i)
            m_index.emplace(hash_of(m_rows[i].kind, m_rows[i].key), i);
        m_indexed = true;
    }
    const auto [first, last] = m_index.equal_range(hash_of(kind, key));
    for (auto it = first; it != last; ++it) {
        const PendingChange& row = m_rows[it->second];
        if (row.kind == kind && row.key == key)
            return it->second;
    }
    return std::nullopt;
}

void Ledger::stage(PendingChange row)
{
    if (const std::optional<size_t> at = position(row.kind, row.key)) {
        m_rows[*at] = std::move(row);
        return;
    }
    const size_t h = hash_of(row.kind, row.key);
    m_rows.push_back(std::move(row));
    m_index.emplace(h, m_rows.size() - 1);
}

bool Ledger::remove(const QString& kind, const ChangeKey& key)
{
    const std::optional<size_t> at = position(kind, key);
    if (!at)
        return false;
    m_rows.erase(m_rows.begin() + std::ptrdiff_t(*at));
    // Removing the last row, as undoing the newest edit does, leaves the other positions as they are.
    if (*at == m_rows.size()) {
        const auto [first, last] = m_index.equal_range(hash_of(kind, key));
        for (auto it = first; it != last; ++it)
            if (it->second == *at) {
                m_index.erase(it);
                break;
            }
    } else {
        m_indexed = false;
    }
    return true;
}

const PendingChange* Ledger::find(const QString& kind, const ChangeKey& key) const
{
    const std::optional<size_t> at = position(kind, key);
    return at ? &m_rows[*at] : nullptr;
}

namespace {

QString render_step(const PathStep& step)
{
    return QStringLiteral("(%1, %2)")
        .arg(brinmarch::quoted(brinmarch::gff_text::decode(step.label)),
             step.index ? QString::number(*step.index) : QStringLiteral("None"));
}

QString render_tuple(const QStringList& items)
{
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
    return parts.size() == 1 ? parts.first() : render_tuple(parts);
}

} // namespace quillmoor
