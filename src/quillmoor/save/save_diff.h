#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <variant>
#include <vector>

namespace brinmarch {
struct Gff;
}

namespace quillmoor {

struct SaveGame;

// The side of a field difference that lacks the path.
struct Missing {
    friend bool operator==(Missing, Missing) { return true; }
};
inline constexpr Missing MISSING{};

// A flattened leaf: integers (BYTE to INT64), DWORD64, FLOAT, DOUBLE, or text (strings,
// resrefs, a LocString's first substring, "<n bytes>" for VOID); MISSING for an absent path.
using DiffValue = std::variant<Missing, std::int64_t, std::uint64_t, float, double, QString>;

// Equality of leaves; reals compare by bit pattern, so a NaN equals itself.
bool same_value(const DiffValue& a, const DiffValue& b);

// "—" for MISSING, else the value as text (reals as their shortest round-trip form, "1.0"
// for a whole number).
QString diff_value_text(const DiffValue& value);

struct FieldDiff {
    QString path;
    DiffValue before = MISSING;
    DiffValue after = MISSING;

    // "added", "removed" or "changed".
    QString kind() const;
    static QString text(const DiffValue& value) { return diff_value_text(value); }
    QString before_text() const { return diff_value_text(before); }
    QString after_text() const { return diff_value_text(after); }

    friend bool operator==(const FieldDiff& a, const FieldDiff& b)
    {
        return a.path == b.path && same_value(a.before, b.before) && same_value(a.after, b.after);
    }
};

struct ResourceDiff {
    QString name; // "resref.ext"
    std::vector<FieldDiff> fields; // at most the limit, in path order
    bool opaque = false;           // one side is not a readable GFF

    int count() const { return int(fields.size()); }
};

struct SaveDiff {
    std::vector<ResourceDiff> resources; // present on both sides with different bytes, by name
    QStringList only_in_a;               // sorted
    QStringList only_in_b;               // sorted

    int total_fields() const;
    bool is_empty() const { return resources.empty() && only_in_a.isEmpty() && only_in_b.isEmpty(); }
};

// Every leaf of a tree by its path: Label, Parent/Label, List[3]/Label. Empty structs and
// lists contribute nothing.
using FlatGff = std::map<QString, DiffValue>;
FlatGff flatten(const brinmarch::Gff& gff);

// The leaves that differ, in plain text order of their paths, stopping at `limit`.
std::vector<FieldDiff> diff_gff(const brinmarch::Gff& a, const brinmarch::Gff& b, int limit = 500);

// What differs between the archives of two saves (`a` the earlier). Resources are compared by
// bytes and only those that differ are decoded. Empty when either save has no archive; raises
// IoError or FormatError when an archive cannot be read whole (unreadable, truncated, not an
// archive), instead of reporting its resources as missing.
SaveDiff diff_saves(const SaveGame& a, const SaveGame& b, int limit = 500);

} // namespace quillmoor
