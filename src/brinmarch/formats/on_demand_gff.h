#pragma once

#include "brinmarch/errors.h"
#include "brinmarch/formats/gff_types.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace brinmarch {

// A STRUCT field's value: the index of the struct it holds. A type of its own so that it is
// never mistaken for an integer field.
struct StructIndex {
    quint32 index = 0;
    bool operator==(const StructIndex&) const = default;
};

// One decoded field value. Absent (monostate) for VOID and unknown type ids; qint64 for BYTE
// to INT and INT64; quint64 for DWORD64; double for FLOAT and DOUBLE; text for CEXOSTRING,
// CRESREF and the first substring of a CEXOLOCSTRING; the struct indices of a LIST.
using OnDemandValue =
    std::variant<std::monostate, qint64, quint64, double, QString, StructIndex, std::vector<quint32>>;

// One entry of a struct's field list: the label, the field type id and the 4-byte data word.
struct GffFieldRef {
    QString label;
    quint32 type = 0;
    quint32 raw = 0;
};

// A read-only view of one GFF V3.2 file that decodes a struct's fields, or one field's value,
// only when asked and caches nothing. Decoding is lossy (see OnDemandValue); callers that need more
// ask for it by struct index. Fixed-size reads past the end of the data raise FormatError;
// strings and labels that run past the end yield the bytes that are there.
class OnDemandGff {
public:
    // Keeps a shared copy of `data`. Raises FormatError when it is shorter than a header or
    // its version is not "V3.2"; the file type is not examined.
    explicit OnDemandGff(const Bytes& data);

    const Bytes& data() const { return m_data; }
    qint64 struct_count() const { return m_struct_count; }

    // The struct's type id, or -1 when the index is not below the struct count.
    qint64 struct_type(qint64 index) const;

    // The struct's fields in their own order; nothing for an index outside the struct count.
    // A label index not below the label count gives the empty label.
    std::vector<GffFieldRef> iter_struct_fields(qint64 index) const;

    // Decodes one field from the type id and data word that iter_struct_fields gave.
    OnDemandValue read_value(quint32 type, quint32 raw) const;

    // A CEXOLOCSTRING field's StrRef, signed, so that "no StrRef" (0xFFFFFFFF) reads as -1.
    qint32 read_locstring_strref(quint32 raw) const;

private:
    Bytes m_data;
    qint64 m_struct_offset = 0;
    qint64 m_struct_count = 0;
    qint64 m_field_offset = 0;
    qint64 m_label_offset = 0;
    qint64 m_label_count = 0;
    qint64 m_field_data_offset = 0;
    qint64 m_field_indices_offset = 0;
    qint64 m_list_indices_offset = 0;
};

// The integer of BYTE ... INT64 values; absent for every other value and for a DWORD64 above
// the signed 64-bit range.
std::optional<qint64> on_demand_integer(const OnDemandValue& value);

// The text of a string value; empty for every other value.
QString on_demand_text(const OnDemandValue& value);

// The struct indices of a LIST value; empty for every other value.
std::vector<quint32> gff_list(const OnDemandValue& value);

// A struct's fields by label, the later of two equal labels winning.
using GffFieldMap = QHash<QString, GffFieldRef>;
GffFieldMap gff_field_map(const std::vector<GffFieldRef>& fields);

// Guards one walk over a file's structs against shared or cyclic data, which the game never
// writes: the bytes of struct and field entries, list entries and text decoded stay within a
// few times the file's size, and unless shared structs are allowed each struct index is
// entered at most once. Either breach raises FormatError, so a hostile file costs time and
// memory linear in its size. A walk that allows shared structs leaves cycles to its caller,
// which must bound how deep it follows references.
class GffWalk {
public:
    enum class SharedStructs { refused, allowed };

    explicit GffWalk(const OnDemandGff& gff, SharedStructs shared = SharedStructs::refused);

    const OnDemandGff& gff() const { return m_gff; }

    // iter_struct_fields of a struct this walk has not entered before.
    std::vector<GffFieldRef> fields(qint64 index);

    // read_value, charged against the walk's budget.
    OnDemandValue value(quint32 type, quint32 raw);
    OnDemandValue value(const GffFieldRef& field) { return value(field.type, field.raw); }

private:
    void charge(qint64 bytes);

    const OnDemandGff& m_gff;
    SharedStructs m_shared;
    QSet<qint64> m_entered;
    qint64 m_budget;
};

} // namespace brinmarch
