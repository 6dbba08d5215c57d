/*
 * Keeps staged changes in order, in blocks of rows that copies of a ledger share until one of them
 * writes. Lookups use two hash tables built on first need: one by kind and key, one by the lists a
 * row's slots run through. Both note the place a row had when indexed, and a sorted list of gaps
 * turns that into its present position, so a removal need not renumber the entries after it.
 * Single edits go through stage() and remove(), while bulk edits collect their decisions first and
 * hand them to apply(). The last functions render keys as text.
 */
#include "quillmoor/session/pending_change.h"

#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_path_resolver.h"
#include "brinmarch/quote.h"

#include <QStringList>

#include <algorithm>
#include <atomic>

namespace quillmoor {

namespace {

// Equal kinds and keys hash alike, but unequal ones may too, so entry() compares the rows
// themselves after a match.
size_t hash_of(const QString& kind, const ChangeKey& key)
{
    size_t h = qHash(kind);
    const auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    for (const KeyPart& part : key) {
        // The alternative's number goes in first, so that a number, a text and a path are told
        // apart even where their contents hash alike.
        mix(part.index());
        if (const auto* n = std::get_if<qint64>(&part)) {
            mix(qHash(*n));
        } else if (const auto* text = std::get_if<QString>(&part)) {
            mix(qHash(*text));
        } else {
            for (const PathStep& step : std::get<GffPath>(part)) {
                mix(qHash(step.label));
                // Adding one keeps a step without an index (0) apart from a step at index 0 (1).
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
// A change to the index clones only the bucket it falls in, not the whole table.
constexpr size_t INDEX_BUCKETS = 256;
// Rows removed from the middle before the index is built anew.
constexpr size_t MAX_GAPS = 256;

// One counter serves every ledger, so changes in different ledgers or threads draw different
// numbers. The first drawn is 1.
std::uint64_t next_revision()
{
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

size_t mixed(size_t h, size_t v) { return h ^ (v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2)); }

// A tree's name as scopes compare: case aside, an area's resref standing for its .git too.
size_t scope_hash(const QString& scope)
{
    // Every row staged hashes its scope: folded a character at a time, with no copy.
    QStringView bare(scope);
    // Must ignore just what same_scope() ignores: "Area1.git" and "area1" both hash as "area1". If
    // two spellings of one tree hashed apart, revise_through() would miss rows.
    if (bare.endsWith(QLatin1String(".git"), Qt::CaseInsensitive))
        bare.chop(4);
    size_t h = 0;
    for (const QChar c : bare)
        h = mixed(h, c.toCaseFolded().unicode());
    return h;
}

// Walks a path from the scope's root: `f` hears the tag of every list entry it runs through.
// A list's tag names the tree, the steps before it with their indices, and its label.
class TagWalk {
public:
    explicit TagWalk(size_t scope) : m_prefix(scope) {}
    // Does not advance the walk, so revise_through() can ask for the tag of a list without giving
    // an entry in it.
    size_t list(const PathStep& step) const { return mixed(m_prefix, qHash(step.label)); }
    template <class F> void step(const PathStep& step, F&& f)
    {
        const size_t tag = list(step);
        // A step without an index enters no list entry, so it yields no tag, yet it still becomes
        // part of the prefix.
        if (step.index)
            f(tag);
        // In A[2]/B[5] the tag for A leaves out the 2, so all entries of A share it; the tag for B
        // takes in the 2 but not the 5, so the B lists under A[2] and A[3] have different tags.
        m_prefix = mixed(tag, step.index ? size_t(*step.index) + 1 : 0);
    }

private:
    size_t m_prefix;
};

// Every list entry the row's slots run through, as the session finds their addresses.
template <class F> void for_each_tag(const PendingChange& row, F&& f)
{
    const auto element = [&](int i) -> const KeyPart* {
        return i >= 0 && size_t(i) < row.key.size() ? &row.key[size_t(i)] : nullptr;
    };
    // A slot whose scope or path element is missing or of another type is passed over, and the
    // others still count. A row without tags is never reached by revise_through().
    for (const KeySlot& slot : row.slots) {
        const QString* scope = &slot.scope;
        if (slot.scope_element >= 0) {
            const KeyPart* part = element(slot.scope_element);
            scope = part ? std::get_if<QString>(part) : nullptr;
            if (!scope)
                continue;
        }
        const GffPath* path = nullptr;
        if (slot.path_element >= 0) {
            const KeyPart* part = element(slot.path_element);
            path = part ? std::get_if<GffPath>(part) : nullptr;
            if (!path)
                continue;
        }
        TagWalk walk(scope_hash(*scope));
        if (path)
            for (const PathStep& step : *path)
                walk.step(step, f);
        // The slot's own list entry is one more step after the path, or the first step below the
        // scope's root when the slot has no path.
        if (!slot.list.isEmpty()) {
            const KeyPart* part = element(slot.index_element);
            if (const qint64* index = part ? std::get_if<qint64>(part) : nullptr)
                walk.step(PathStep{slot.list, int(*index)}, f);
        }
    }
}

// The row's tags in the order its slots run through them.
std::vector<size_t> tags_of(const PendingChange& row)
{
    std::vector<size_t> out;
    for_each_tag(row, [&](size_t tag) { out.push_back(tag); });
    return out;
}

} // namespace

size_t ChangeKeyHash::operator()(const ChangeKey& key) const { return hash_of(QString(), key); }

// Gives a bucket that this ledger alone holds, cloning it first when a copy shares it. Needs
// index() to have run, as there are no buckets before that.
Ledger::IndexBucket& Ledger::own_tags(size_t tag)
{
    std::shared_ptr<IndexBucket>& b = m_tags[tag % INDEX_BUCKETS];
    if (b.use_count() > 1)
        b = std::make_shared<IndexBucket>(*b);
    return *b;
}

// Const because index() fills the tables during const lookups. Two slots running through the same
// list enter the same pair twice; drop_tags() erases both and revise_through() merges them.
void Ledger::add_tags(const PendingChange& row, size_t noted) const
{
    for_each_tag(row, [&](size_t tag) {
        std::shared_ptr<IndexBucket>& b = m_tags[tag % INDEX_BUCKETS];
        if (b.use_count() > 1)
            b = std::make_shared<IndexBucket>(*b);
        b->emplace_back(tag, noted);
    });
}

// Works the tags out anew from the row, so it must be given the row as it was indexed, before any
// replacement.
void Ledger::drop_tags(const PendingChange& row, size_t noted)
{
    for_each_tag(row, [&](size_t tag) {
        std::erase_if(own_tags(tag), [&](const std::pair<size_t, size_t>& e) { return e.first == tag && e.second == noted; });
    });
}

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

// Cloning a block copies at most 32 pointers, not the rows: those are const and stay shared, and a
// change puts a new row in the old one's place.
Ledger::Block& Ledger::own(size_t block)
{
    std::shared_ptr<Block>& b = m_blocks[block];
    if (b.use_count() > 1)
        b = std::make_shared<Block>(*b);
    return *b;
}

// Runs on the first lookup, after clear(), and once the gaps have passed their limit. Places are
// counted afresh from zero, so until the next removal a noted place is the position itself.
void Ledger::index() const
{
    if (m_indexed)
        return;
    m_gaps.clear();
    // New buckets rather than emptied ones, since a copy of the ledger may still hold the old.
    m_index.assign(INDEX_BUCKETS, nullptr);
    for (auto& b : m_index)
        b = std::make_shared<IndexBucket>();
    m_tags.assign(INDEX_BUCKETS, nullptr);
    for (auto& b : m_tags)
        b = std::make_shared<IndexBucket>();
    m_starts.clear();
    m_starts.reserve(m_blocks.size());
    size_t at = 0;
    for (const auto& block : m_blocks) {
        m_starts.push_back(at);
        for (const auto& row : *block) {
            const size_t h = hash_of(row->kind, row->key);
            add_tags(*row, at);
            m_index[h % INDEX_BUCKETS]->emplace_back(h, at++);
        }
    }
    m_indexed = true;
}

// The position must be below the row count. With blocks starting at 0, 32 and 50, position 40
// gives block 1, offset 8.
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
        // Every gap before the noted place moves the row down by one: with gaps at 2 and 5, a row
        // noted at 7 now stands at 5.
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
    if (const auto found = entry(row.kind, row.key)) {
        const auto [block, offset] = locate(found->first);
        std::shared_ptr<const PendingChange>& at = own(block)[offset];
        // The keys are equal here, so the tags can differ only if the slots do.
        if (at->slots != row.slots) {
            drop_tags(*at, found->second);
            add_tags(row, found->second);
        }
        at = std::make_shared<const PendingChange>(std::move(row));
        return;
    }
    const size_t h = hash_of(row.kind, row.key);
    // Only the last block takes new rows; earlier blocks that lost some are not refilled, which
    // keeps the order of staging.
    if (m_blocks.empty() || m_blocks.back()->size() >= BLOCK_ROWS) {
        m_blocks.push_back(std::make_shared<Block>());
        m_blocks.back()->reserve(BLOCK_ROWS);
        m_starts.push_back(m_size);
    }
    // The new place counts the gaps too: with 10 rows and 2 gaps it is 12. This must precede the
    // next line, which moves the row away.
    add_tags(row, m_size + m_gaps.size());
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
    changed();
    drop_at(found->first, found->second);
    if (m_gaps.size() > MAX_GAPS)
        m_indexed = false;
    return true;
}

// Leaves the gap limit to its callers: apply() drops several rows by their noted places, which a
// rebuild in between would make stale.
void Ledger::drop_at(size_t at, size_t noted)
{
    const auto [block, offset] = locate(at);
    Block& rows = own(block);
    // Keeps the row alive after it leaves the block, as its kind and key are needed to find its
    // index bucket.
    const std::shared_ptr<const PendingChange> row = rows[offset];
    drop_tags(*row, noted);
    rows.erase(rows.begin() + std::ptrdiff_t(offset));
    // Read before the block is erased, because `rows` refers into it.
    const bool emptied = rows.empty();
    if (emptied) {
        m_blocks.erase(m_blocks.begin() + std::ptrdiff_t(block));
        m_starts.erase(m_starts.begin() + std::ptrdiff_t(block));
    }
    // Later blocks start one row earlier. When the block itself went, the next one has slid into
    // its slot, so the loop begins there.
    for (size_t b = emptied ? block : block + 1; b < m_starts.size(); ++b)
        --m_starts[b];
    // Once lowered, the size equals `at` only if the last row went. Example: places 0, 1, 2 and 4
    // with a gap at 3; dropping 4 leaves three rows, 3 + 1 >= 3 + 1 removes the gap, and the next
    // row is noted at 3.
    --m_size;
    IndexBucket& bucket = own_index(hash_of(row->kind, row->key));
    std::erase_if(bucket, [&](const std::pair<size_t, size_t>& e) { return e.second == noted; });
    // The rows after it keep the places the index noted, less one for every gap before them; a
    // long run of removals indexes the rows afresh. Removing the last row leaves no gap, and takes
    // the gaps left after the row now last: the next row staged is noted right after that one.
    if (at != m_size)
        m_gaps.insert(std::upper_bound(m_gaps.begin(), m_gaps.end(), noted), noted);
    else
        while (!m_gaps.empty() && m_gaps.back() + 1 >= m_size + m_gaps.size())
            m_gaps.pop_back();
}

const PendingChange* Ledger::find(const QString& kind, const ChangeKey& key) const
{
    const std::optional<size_t> at = position(kind, key);
    return at ? &(*this)[*at] : nullptr;
}

// `decide` sees the rows in order, none changed yet, and must not change this ledger itself, as
// its blocks are being walked.
void Ledger::revise(const std::function<RowRevision(const PendingChange&)>& decide)
{
    index();
    std::vector<Decided> decided;
    size_t noted = 0, position = 0;
    auto gap = m_gaps.begin();
    for (const auto& block : m_blocks)
        for (const auto& row : *block) {
            // Skips places whose rows are gone: with a gap at 2, the third row is noted at 3
            // though its position is 2.
            while (gap != m_gaps.end() && *gap == noted) {
                ++gap;
                ++noted;
            }
            RowRevision r = decide(*row);
            if (r.drop || r.replacement)
                decided.push_back({position, noted, std::move(r)});
            ++noted;
            ++position;
        }
    apply(std::move(decided));
}

// The index of the list's last step is ignored. `decide` may also be handed a row whose tag merely
// collides, so it must check the row's path itself.
void Ledger::revise_through(const QString& scope, const GffPath& list,
                            const std::function<RowRevision(const PendingChange&)>& decide)
{
    if (list.empty())
        return;
    index();
    TagWalk walk(scope_hash(scope));
    for (size_t i = 0; i + 1 < list.size(); ++i)
        walk.step(list[i], [](size_t) {});
    const size_t tag = walk.list(list.back());
    std::vector<size_t> noted;
    for (const auto& [t, n] : *m_tags[tag % INDEX_BUCKETS])
        if (t == tag)
            noted.push_back(n);
    // Ascending places are ascending positions, the order apply() needs, and a row running through
    // the list twice is decided once.
    std::sort(noted.begin(), noted.end());
    noted.erase(std::unique(noted.begin(), noted.end()), noted.end());
    std::vector<Decided> decided;
    for (size_t n : noted) {
        const size_t at = n - size_t(std::lower_bound(m_gaps.begin(), m_gaps.end(), n) - m_gaps.begin());
        RowRevision r = decide((*this)[at]);
        if (r.drop || r.replacement)
            decided.push_back({at, n, std::move(r)});
    }
    apply(std::move(decided));
}

// Expects each row at most once, in ascending order, with places from the present index. A
// revision that both drops and replaces counts as a drop.
void Ledger::apply(std::vector<Decided> decided)
{
    if (decided.empty())
        return;
    changed();
    for (const Decided& d : decided) {
        // This pass runs while every old row is still in place; a row that changes its kind or key
        // is noted under both names.
        const PendingChange& row = (*this)[d.position];
        note(row.kind, row.key, false);
        const std::optional<PendingChange>& now = d.revision.replacement;
        if (!d.revision.drop && (now->kind != row.kind || now->key != row.key))
            note(now->kind, now->key, false);
    }
    // Every replaced row leaves the index before any enters it again: keys move one to one, and
    // one may move to where another stood.
    struct Replaced {
        std::shared_ptr<const PendingChange> row;
        const Decided* decided;
        bool same_tags;
    };
    std::vector<Replaced> replaced;
    for (Decided& d : decided) {
        if (d.revision.drop)
            continue;
        const auto [block, offset] = locate(d.position);
        std::shared_ptr<const PendingChange>& at = own(block)[offset];
        const PendingChange& was = *at;
        // Looked up under the old hash, so it must come before the row is replaced. The row keeps
        // its noted place throughout.
        std::erase_if(own_index(hash_of(was.kind, was.key)),
                      [&](const std::pair<size_t, size_t>& e) { return e.second == d.noted; });
        // A row re-pointed within one list keeps the lists it runs through: its tags stay.
        const bool same_tags = tags_of(was) == tags_of(*d.revision.replacement);
        if (!same_tags)
            drop_tags(was, d.noted);
        at = std::make_shared<const PendingChange>(std::move(*d.revision.replacement));
        replaced.push_back({at, &d, same_tags});
    }
    for (const Replaced& r : replaced) {
        const size_t h = hash_of(r.row->kind, r.row->key);
        own_index(h).emplace_back(h, r.decided->noted);
        if (!r.same_tags)
            add_tags(*r.row, r.decided->noted);
    }
    // The newest first, so the positions of those left to drop still hold.
    for (auto d = decided.rbegin(); d != decided.rend(); ++d)
        if (d->revision.drop)
            drop_at(d->position, d->noted);
    // Checked only after the last drop, when no noted place is needed any more.
    if (m_gaps.size() > MAX_GAPS)
        m_indexed = false;
}

void Ledger::remove_if(const std::function<bool(const PendingChange&)>& drop)
{
    revise([&](const PendingChange& row) { return RowRevision{drop(row)}; });
}

void Ledger::remove_each(const QString& kind, const std::vector<ChangeKey>& keys)
{
    std::vector<Decided> decided;
    for (const ChangeKey& key : keys)
        if (const auto found = entry(kind, key))
            decided.push_back({found->first, found->second, RowRevision{true}});
    // apply() needs this order, and a key given twice would otherwise drop a second, unrelated
    // row. Keys without a row were passed over above.
    std::sort(decided.begin(), decided.end(), [](const Decided& a, const Decided& b) { return a.position < b.position; });
    decided.erase(std::unique(decided.begin(), decided.end(),
                              [](const Decided& a, const Decided& b) { return a.position == b.position; }),
                  decided.end());
    apply(std::move(decided));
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

// Compares blocks, not rows: after one row of a 32-row shared block is replaced, all 32 are
// reported. Rows that only `other` has are not.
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
    // Clearing an empty ledger leaves its revision as it was.
    if (m_size != 0)
        changed();
    if (m_journal.to)
        for (const PendingChange& row : *this)
            note(row.kind, row.key, false);
    m_blocks.clear();
    m_size = 0;
    m_index.clear();
    m_tags.clear();
    m_starts.clear();
    // The gaps are left as they are, since index() empties them before the next lookup.
    m_indexed = false;
}

namespace {

QString render_tuple(const QStringList& items)
{
    if (items.size() == 1)
        return QStringLiteral("(%1,)").arg(items.first());
    // A single arg() call, so a percent sign within an item is not taken for a placeholder.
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
    // A lone part stands without brackets: 5 gives "5", 5 and 7 give "(5, 7)", and an empty key
    // gives "()".
    return parts.size() == 1 ? parts.first() : render_tuple(parts);
}

} // namespace quillmoor
