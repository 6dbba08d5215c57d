#pragma once

#include "brinmarch/formats/gff_path.h"

#include <QString>

#include <optional>
#include <unordered_map>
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

// The ledger's address of a row.
struct ChangeRef {
    QString kind;
    ChangeKey key;
    friend bool operator==(const ChangeRef&, const ChangeRef&) = default;
};

// The rows in the order they were first staged; re-staging a row keeps its place. Lookups go
// through an index by (kind, key): a replay files every row again, and a long log would make a
// search row by row grow with the square of its length.
class Ledger {
public:
    // Files `row` under its (kind, key), replacing a row already filed there in place.
    void stage(PendingChange row);
    // Removes the row filed under (kind, key); whether there was one.
    bool remove(const QString& kind, const ChangeKey& key);
    const PendingChange* find(const QString& kind, const ChangeKey& key) const;
    const std::vector<PendingChange>& rows() const { return m_rows; }
    // For changing rows in place; the index is rebuilt at the next lookup, so the reference must
    // not be used after a later stage, remove or find.
    std::vector<PendingChange>& rows()
    {
        m_indexed = false;
        return m_rows;
    }
    bool empty() const { return m_rows.empty(); }
    void clear()
    {
        m_rows.clear();
        m_indexed = false;
    }

private:
    std::optional<size_t> position(const QString& kind, const ChangeKey& key) const;

    std::vector<PendingChange> m_rows;
    mutable std::unordered_multimap<size_t, size_t> m_index; // hash of (kind, key) to row position
    mutable bool m_indexed = false;
};

// Text forms of keys and paths for messages.
QString render_item_path(const GffPath& path); // (('ItemList', 3),)
QString render_key(const ChangeKey& key);

} // namespace quillmoor
