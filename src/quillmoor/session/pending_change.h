#pragma once

#include "brinmarch/formats/gff_path.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace quillmoor {

using brinmarch::GffPath;
using brinmarch::PathStep;

// One element of a change key: a number, a text or a path.
using KeyPart = std::variant<qint64, QString, GffPath>;
// Identifies an edited thing within its kind: a single value or a tuple of them.
using ChangeKey = std::vector<KeyPart>;

// Where a row's key points into the save, so that the session can re-point the key when an
// entry before it is inserted or removed. The slot's address is the scope, then the path held
// by `path_element` (the scope's root when -1), then, when `list` is set and `index_element`
// holds a number, the entry of that list at that index.
struct KeySlot {
    int scope_element = -1; // the key element holding the scope text, or -1 for `scope`
    QString scope;
    int path_element = -1;
    brinmarch::Bytes list;
    int index_element = -1;

    friend bool operator==(const KeySlot&, const KeySlot&) = default;
};

// One staged edit as the ledger shows it.
struct PendingChange {
    QString kind;
    ChangeKey key;
    QString where;
    QString summary;
    // Where the key points into the save; empty for a key no list renumbering can move.
    std::vector<KeySlot> slots = {};
    // An area written while this row stands, for an edit that leaves its area unwritten once its
    // values are back (a store's prices); empty for none.
    QString written_area = {};

    friend bool operator==(const PendingChange&, const PendingChange&) = default;
};

// A hash of a key, for maps by key.
struct ChangeKeyHash {
    size_t operator()(const ChangeKey& key) const;
};

// The ledger's address of a row.
struct ChangeRef {
    QString kind;
    ChangeKey key;
    friend bool operator==(const ChangeRef&, const ChangeRef&) = default;
};

// A row a ledger filed, changed or removed while it kept a journal: its address, and whether it
// was filed or removed by name rather than re-pointed or dropped among others.
struct LedgerTouch {
    ChangeRef ref;
    bool by_name = false;
};

// What `Ledger::revise` does with a row.
struct RowRevision {
    bool drop = false;
    std::optional<PendingChange> replacement = {}; // the row filed in its place, when it changes
};

// The rows in the order they were first staged; re-staging a row keeps its place. Lookups go
// through an index by (kind, key): a replay files every row again, and a long log would make a
// search row by row grow with the square of its length. The rows are held in small blocks that
// copies share until one side changes a block, so the session's saved states cost what changed
// since, not a copy of every row; a block copied holds the same rows, so that copying one, as
// every new row does to the last block, copies no row.
class Ledger {
    using Block = std::vector<std::shared_ptr<const PendingChange>>;

public:
    Ledger() = default;
    // A copy shares the rows' blocks and the index until one side changes them.
    Ledger(const Ledger&) = default;
    Ledger(Ledger&&) noexcept = default;
    Ledger& operator=(const Ledger&) = default;
    Ledger& operator=(Ledger&&) noexcept = default;

    // Files `row` under its (kind, key), replacing a row already filed there in place.
    void stage(PendingChange row);
    // Removes the row filed under (kind, key); whether there was one.
    bool remove(const QString& kind, const ChangeKey& key);
    const PendingChange* find(const QString& kind, const ChangeKey& key) const;
    // Where the row filed under (kind, key) stands, from 0.
    std::optional<size_t> position(const QString& kind, const ChangeKey& key) const;
    // Keeps, drops or replaces every row in turn, copying only the blocks that change.
    void revise(const std::function<RowRevision(const PendingChange&)>& decide);
    // The same over only the rows whose slots run through an entry of the list `list` (its last
    // step's index ignored) in the tree `scope` (see KeySlot): the rows an insertion into that
    // list or a removal from it can re-point. The others are not read.
    void revise_through(const QString& scope, const GffPath& list,
                        const std::function<RowRevision(const PendingChange&)>& decide);
    void remove_if(const std::function<bool(const PendingChange&)>& drop);
    // Drops the rows of `kind` filed under any of `keys`, as `remove_if` would drop them among
    // others, finding them through the index: the other rows are not read.
    void remove_each(const QString& kind, const std::vector<ChangeKey>& keys);

    // Notes in `journal` every row filed, changed or removed from now on, until it is set to
    // null. Copies of the ledger keep no journal.
    void keep_journal(std::vector<LedgerTouch>* journal) { m_journal.to = journal; }

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const PendingChange& operator[](size_t position) const;
    // A copy of the rows, in order.
    std::vector<PendingChange> rows() const;
    void clear();
    // Changes whenever a row is filed, changed or removed (a row filed again as it was counts
    // too); copies keep it, so two ledgers with one revision hold the same rows.
    std::uint64_t revision() const { return m_revision; }

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = PendingChange;
        using difference_type = std::ptrdiff_t;
        using pointer = const PendingChange*;
        using reference = const PendingChange&;
        const_iterator() = default;
        reference operator*() const { return *(*(*m_blocks)[m_block])[m_offset]; }
        pointer operator->() const { return &**this; }
        const_iterator& operator++()
        {
            if (++m_offset == (*m_blocks)[m_block]->size()) {
                ++m_block;
                m_offset = 0;
            }
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator was = *this;
            ++*this;
            return was;
        }
        bool operator==(const const_iterator& o) const { return m_block == o.m_block && m_offset == o.m_offset; }

    private:
        friend class Ledger;
        const_iterator(const std::vector<std::shared_ptr<Block>>* blocks, size_t block)
            : m_blocks(blocks), m_block(block)
        {
        }
        const std::vector<std::shared_ptr<Block>>* m_blocks = nullptr;
        size_t m_block = 0;
        size_t m_offset = 0;
    };
    const_iterator begin() const { return {&m_blocks, 0}; }
    const_iterator end() const { return {&m_blocks, m_blocks.size()}; }
    const_iterator iterator_at(size_t position) const;
    // Calls `f` on every row, in order, held in a block that `other` does not share: the rows
    // `other` may lack or hold otherwise. The shared blocks are not read, so telling two copies
    // apart costs what changed between them.
    void for_each_unshared(const Ledger& other, const std::function<void(const PendingChange&)>& f) const;

private:
    // The row's position and the place the index noted for it.
    std::optional<std::pair<size_t, size_t>> entry(const QString& kind, const ChangeKey& key) const;
    // What a revision decided for the row at a position, and the place the index noted for it.
    struct Decided {
        size_t position = 0;
        size_t noted = 0;
        RowRevision revision;
    };
    // Files the decisions, by position, keeping the index up to date.
    void apply(std::vector<Decided> decided);
    void add_tags(const PendingChange& row, size_t noted) const;
    void drop_tags(const PendingChange& row, size_t noted);
    void drop_at(size_t position, size_t noted);
    // The block holding a row and the row's place in it.
    std::pair<size_t, size_t> locate(size_t position) const;
    void index() const;
    Block& own(size_t block);
    void changed();
    void note(const QString& kind, const ChangeKey& key, bool by_name)
    {
        if (m_journal.to)
            m_journal.to->push_back({{kind, key}, by_name});
    }

    struct Journal {
        std::vector<LedgerTouch>* to = nullptr;
        Journal() = default;
        Journal(const Journal&) noexcept {}
        Journal& operator=(const Journal&) noexcept { return *this; }
    };
    Journal m_journal;

    std::vector<std::shared_ptr<Block>> m_blocks; // never empty blocks
    size_t m_size = 0;
    std::uint64_t m_revision = 0;
    // The index: (hash of (kind, key), noted place) pairs in buckets by hash, shared by copies
    // like the rows; and the position of each block's first row. A row's position is its noted
    // place less the gaps, the places of rows removed from the middle since the index was built.
    using IndexBucket = std::vector<std::pair<size_t, size_t>>;
    IndexBucket& own_index(size_t hash);
    mutable std::vector<std::shared_ptr<IndexBucket>> m_index;
    mutable std::vector<size_t> m_starts;
    mutable std::vector<size_t> m_gaps; // sorted
    // (tag, noted place) pairs in buckets by tag: a tag for every list entry a row's slots run
    // through, naming the list, so that a renumbering reads only the rows it can move.
    mutable std::vector<std::shared_ptr<IndexBucket>> m_tags;
    IndexBucket& own_tags(size_t tag);
    mutable bool m_indexed = false;
};

// Text forms of keys and paths for messages.
QString render_item_path(const GffPath& path); // StoreList[0]/ItemList[9]
QString render_key(const ChangeKey& key);

} // namespace quillmoor
