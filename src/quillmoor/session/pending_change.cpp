#include "quillmoor/session/pending_change.h"

#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_path_resolver.h"
#include "brinmarch/quote.h"

#include <QStringList>

#include <algorithm>
#include <atomic>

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

namespace {

// Rows per block: small enough that changing one row copies little, large enough that a copy
// of the ledger is a short list.
constexpr size_t BLOCK_ROWS = 32;
constexpr size_t INDEX_BUCKETS = 256;
// Rows removed from the middle before the index is built anew.
constexpr size_t MAX_GAPS = 256;

std::uint64_t next_revision()
{
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

} // namespace

size_t ChangeKeyHash::operator()(const ChangeKey& key) const { return hash_of(QString(), key); }

Ledger::IndexBucket& Ledger::own_index(size_t hash)
{
    std::shared_ptr<IndexBucket>& b = m_index[hash % INDEX_BUCKETS];
    if (b.use_count() > 1)
        b = std::make_shared<IndexBucket>(*b);
    return *b;
}

void Ledger::changed()
{
    m_revision = next_revision();
}

Ledger::Block& Ledger::own(size_t block)
{
    std::shared_ptr<Block>& b = m_blocks[block];
    if (b.use_count() > 1)
        b = std::make_shared<Block>(*b);
    return *b;
}

void Ledger::index() const
{
    if (m_indexed)
        return;
    m_gaps.clear();
    m_index.assign(INDEX_BUCKETS, nullptr);
    for (auto& b : m_index)
        b = std::make_shared<IndexBucket>();
    m_starts.clear();
    m_starts.reserve(m_blocks.size());
    size_t at = 0;
    for (const auto& block : m_blocks) {
        m_starts.push_back(at);
        for (const auto& row : *block) {
            const size_t h = hash_of(row->kind, row->key);
            m_index[h % INDEX_BUCKETS]->emplace_back(h, at++);
        }
    }
    m_indexed = true;
}

std::pair<size_t, size_t> Ledger::locate(size_t position) const
{
    index();
    const auto after = std::upper_bound(m_starts.begin(), m_starts.end(), position);
    const size_t block = size_t(after - m_starts.begin()) - 1;
    return {block, position - m_starts[block]};
}

std::optional<std::pair<size_t, size_t>> Ledger::entry(const QString& kind, const ChangeKey& key) const
{
    index();
    const size_t h = hash_of(kind, key);
    for (const auto& [hash, noted] : *m_index[h % INDEX_BUCKETS]) {
        if (hash != h)
            continue;
        const size_t at = noted - size_t(std::lower_bound(m_gaps.begin(), m_gaps.end(), noted) - m_gaps.begin());
        const PendingChange& row = (*this)[at];
        if (row.kind == kind && row.key == key)
            return std::make_pair(at, noted);
    }
    return std::nullopt;
}

std::optional<size_t> Ledger::position(const QString& kind, const ChangeKey& key) const
{
    const auto found = entry(kind, key);
    return found ? std::optional<size_t>(found->first) : std::nullopt;
}

const PendingChange& Ledger::operator[](size_t position) const
{
    const auto [block, offset] = locate(position);
    return *(*m_blocks[block])[offset];
}

void Ledger::stage(PendingChange row)
{
    changed();
    note(row.kind, row.key, true);
    if (const std::optional<size_t> at = position(row.kind, row.key)) {
        const auto [block, offset] = locate(*at);
        own(block)[offset] = std::make_shared<const PendingChange>(std::move(row));
        return;
    }
    const size_t h = hash_of(row.kind, row.key);
    if (m_blocks.empty() || m_blocks.back()->size() >= BLOCK_ROWS) {
        m_blocks.push_back(std::make_shared<Block>());
        m_blocks.back()->reserve(BLOCK_ROWS);
        m_starts.push_back(m_size);
    }
    own(m_blocks.size() - 1).push_back(std::make_shared<const PendingChange>(std::move(row)));
    own_index(h).emplace_back(h, m_size + m_gaps.size());
    ++m_size;
}

bool Ledger::remove(const QString& kind, const ChangeKey& key)
{
    note(kind, key, true);
    const auto found = entry(kind, key);
    if (!found)
        return false;
    const auto [at, noted] = *found;
    changed();
    const auto [block, offset] = locate(at);
    Block& rows = own(block);
    rows.erase(rows.begin() + std::ptrdiff_t(offset));
    const bool emptied = rows.empty();
    if (emptied) {
        m_blocks.erase(m_blocks.begin() + std::ptrdiff_t(block));
        m_starts.erase(m_starts.begin() + std::ptrdiff_t(block));
    }
    for (size_t b = emptied ? block : block + 1; b < m_starts.size(); ++b)
        --m_starts[b];
    --m_size;
    IndexBucket& bucket = own_index(hash_of(kind, key));
    std::erase_if(bucket, [noted = noted](const std::pair<size_t, size_t>& e) { return e.second == noted; });
    // The rows after it keep the places the index noted, less one for every gap before them; a
    // long run of removals indexes the rows afresh. Removing the last row leaves no gap.
    if (at != m_size) {
        m_gaps.insert(std::upper_bound(m_gaps.begin(), m_gaps.end(), noted), noted);
        if (m_gaps.size() > MAX_GAPS)
            m_indexed = false;
    }
    return true;
}

const PendingChange* Ledger::find(const QString& kind, const ChangeKey& key) const
{
    const std::optional<size_t> at = position(kind, key);
    return at ? &(*this)[*at] : nullptr;
}

void Ledger::revise(const std::function<RowRevision(const PendingChange&)>& decide)
{
    bool any = false;
    for (size_t b = 0; b < m_blocks.size();) {
        std::optional<Block> revised;
        const Block& rows = *m_blocks[b];
        for (size_t i = 0; i < rows.size(); ++i) {
            const PendingChange& row = *rows[i];
            RowRevision r = decide(row);
            if (!r.drop && !r.replacement) {
                if (revised)
                    revised->push_back(rows[i]);
                continue;
            }
            if (!revised)
                revised.emplace(rows.begin(), rows.begin() + std::ptrdiff_t(i));
            note(row.kind, row.key, false);
            if (!r.drop) {
                if (r.replacement->kind != row.kind || r.replacement->key != row.key)
                    note(r.replacement->kind, r.replacement->key, false);
                revised->push_back(std::make_shared<const PendingChange>(std::move(*r.replacement)));
            }
        }
        if (!revised) {
            ++b;
            continue;
        }
        any = true;
        m_size -= rows.size() - revised->size();
        if (revised->empty()) {
            m_blocks.erase(m_blocks.begin() + std::ptrdiff_t(b));
            continue;
        }
        m_blocks[b] = std::make_shared<Block>(std::move(*revised));
        ++b;
    }
    if (any) {
        changed();
        m_indexed = false;
    }
}

void Ledger::remove_if(const std::function<bool(const PendingChange&)>& drop)
{
    revise([&](const PendingChange& row) { return RowRevision{drop(row)}; });
}

Ledger::const_iterator Ledger::iterator_at(size_t position) const
{
    if (position >= m_size)
        return end();
    const auto [block, offset] = locate(position);
    const_iterator it(&m_blocks, block);
    it.m_offset = offset;
    return it;
}

void Ledger::for_each_unshared(const Ledger& other, const std::function<void(const PendingChange&)>& f) const
{
    std::vector<const Block*> theirs;
    theirs.reserve(other.m_blocks.size());
    for (const auto& block : other.m_blocks)
        theirs.push_back(block.get());
    std::sort(theirs.begin(), theirs.end());
    for (const auto& block : m_blocks)
        if (!std::binary_search(theirs.begin(), theirs.end(), block.get()))
            for (const auto& row : *block)
                f(*row);
}

std::vector<PendingChange> Ledger::rows() const
{
    std::vector<PendingChange> out;
    out.reserve(m_size);
    for (const auto& block : m_blocks)
        for (const auto& row : *block)
            out.push_back(*row);
    return out;
}

void Ledger::clear()
{
    if (m_size != 0)
        changed();
    if (m_journal.to)
        for (const PendingChange& row : *this)
            note(row.kind, row.key, false);
    m_blocks.clear();
    m_size = 0;
    m_index.clear();
    m_starts.clear();
    m_indexed = false;
}

namespace {

QString render_tuple(const QStringList& items)
{
    if (items.size() == 1)
        return QStringLiteral("(%1,)").arg(items.first());
    return QStringLiteral("(%1)").arg(items.join(QStringLiteral(", ")));
}

} // namespace

QString render_item_path(const GffPath& path) { return brinmarch::render_gff_path(path); }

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
