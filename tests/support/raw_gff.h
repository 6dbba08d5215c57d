#pragma once

#include "brinmarch/formats/gff_types.h"

#include <QByteArray>

#include <utility>
#include <vector>

// Lays out GFF V3.2 bytes by hand, field by field, without the library's tree writer, so that
// readers can be tested on files no writer would produce (duplicate labels, stray label
// indices, shared lists, truncation). Fields keep the order they are added in.
class RawGff {
public:
    using Substrings = std::vector<std::pair<quint32, QByteArray>>;

    // A new struct; its index.
    quint32 add_struct(quint32 type = 0);

    // A field with the given data word; its field index.
    quint32 field(quint32 s, const QByteArray& label, brinmarch::GffType type, quint32 raw);
    quint32 field(quint32 s, const QByteArray& label, quint32 type_id, quint32 raw);
    // A field whose label index is given as is (it may point past the label array).
    quint32 field_with_label_index(quint32 s, quint32 label_index, quint32 type_id, quint32 raw);

    // Appends to the field data or the list indices; the offset of what was appended.
    quint32 field_data(const QByteArray& bytes);
    quint32 list_data(const std::vector<quint32>& struct_indices);
    quint32 label_index(const QByteArray& label);
    quint32 label_count() const { return quint32(m_labels.size()); }

    // Typed fields. `integer` takes the inline types BYTE ... INT and stores the value in the
    // data word the way the game does (sign-extended for CHAR and SHORT).
    void integer(quint32 s, const QByteArray& label, brinmarch::GffType type, qint64 value);
    void dword64(quint32 s, const QByteArray& label, quint64 value);
    void int64(quint32 s, const QByteArray& label, qint64 value);
    void real(quint32 s, const QByteArray& label, float value);
    void real64(quint32 s, const QByteArray& label, double value);
    void exo_string(quint32 s, const QByteArray& label, const QByteArray& bytes);
    void resref(quint32 s, const QByteArray& label, const QByteArray& bytes);
    void loc_string(quint32 s, const QByteArray& label, quint32 strref, const Substrings& substrings);
    void loc_string(quint32 s, const QByteArray& label, const QByteArray& text);
    void list(quint32 s, const QByteArray& label, const std::vector<quint32>& struct_indices);
    void struct_field(quint32 s, const QByteArray& label, quint32 child);

    QByteArray build(const QByteArray& file_type = "BIC ", const QByteArray& version = "V3.2") const;

private:
    struct Field {
        quint32 type;
        quint32 label;
        quint32 raw;
    };
    struct Struct {
        quint32 type;
        std::vector<quint32> fields;
    };
    std::vector<Struct> m_structs;
    std::vector<Field> m_fields;
    std::vector<QByteArray> m_labels;
    QByteArray m_field_data;
    QByteArray m_list_indices;
};
