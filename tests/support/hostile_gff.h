#pragma once

#include "brinmarch/formats/byte_reader.h"

#include <QByteArray>

// Small GFF files built to cost far more to decode than their size, shared by the reader's
// tests and the fuzz seeds. Header-only so that the fuzz binaries need no test library.
namespace hostile_gff
{

// A root struct of `fields` fields that all name one loc-string of `substrings` empty
// substrings: about 20 bytes per field and 8 per substring on disk, `fields` × `substrings`
// substrings once decoded.
inline QByteArray shared_locstring(quint32 fields, quint32 substrings)
{
    using brinmarch::put_u32;
    QByteArray structs, entries, labels("L", 1), data, indices;
    labels.append(QByteArray(15, '\0'));
    put_u32(structs, 0);
    put_u32(structs, 0); // the root's field indices start at 0
    put_u32(structs, fields);
    for (quint32 i = 0; i < fields; ++i) {
        put_u32(entries, 12); // CEXOLOCSTRING
        put_u32(entries, 0);
        put_u32(entries, 0); // every field points at the one block
        put_u32(indices, i);
    }
    put_u32(data, 8 + 8 * substrings);
    put_u32(data, 0xFFFFFFFFu);
    put_u32(data, substrings);
    data.append(QByteArray(8 * qsizetype(substrings), '\0'));

    QByteArray out("GFF V3.2", 8);
    const QByteArray* sections[] = {&structs, &entries, &labels, &data, &indices};
    const quint32 counts[] = {1, fields, 1};
    quint32 offset = 56;
    for (int i = 0; i < 6; ++i) {
        const quint32 size = i < 5 ? quint32(sections[i]->size()) : 0;
        put_u32(out, offset);
        put_u32(out, i < 3 ? counts[i] : size);
        offset += size;
    }
    for (const QByteArray* s : sections)
        out.append(*s);
    return out;
}

} // namespace hostile_gff
