#pragma once

#include "brinmarch/errors.h"

#include <QByteArrayView>
#include <QString>

class QIODevice;

#include <map>
#include <utility>
#include <vector>

namespace brinmarch
{

// New bytes for resources of an archive, keyed by (resref, resource type). Resrefs are compared
// without trailing NULs and in lower case.
using ErfReplacements = std::map<std::pair<QString, int>, Bytes>;

// One resource of a new HAK.
struct HakEntry {
    QString resref;
    int res_type = 0;
    Bytes data;
};

// A copy of an ERF V1.0 archive whose resources named in `replacements` carry the new bytes.
// Everything before the resource data is copied verbatim and resources keep their storage
// order; resources are neither added nor removed. Raises FormatError for an archive that is too
// small, of another version, or whose header, keys and resource list do not lie before the data.
Bytes build_erf(const Bytes& source, const ErfReplacements& replacements);

// How build_erf lays out its result, so a large archive can be written without assembling it in
// memory: the patched copy of everything before the resource data, then each resource in storage
// order, either a range of the source or a replacement (pointing into the replacements given,
// which must outlive the plan).
struct ErfPiece {
    qint64 source_offset = 0;
    qint64 size = 0;
    const Bytes* replacement = nullptr;
};
struct ErfPlan {
    Bytes head;
    std::vector<ErfPiece> pieces;
    qint64 total_size = 0;
};
// Same checks and errors as build_erf; `source` is the whole archive.
ErfPlan plan_erf(QByteArrayView source, const ErfReplacements& replacements);
// The same from an open archive, reading only what lies before the resource data.
ErfPlan plan_erf(QIODevice& source, const QString& path, const ErfReplacements& replacements);
Bytes assemble_erf(QByteArrayView source, const ErfPlan& plan);

// build_erf from one file to another. Refuses a destination that is the source (by path, link
// or hard link) before anything is written; the destination is replaced whole through a
// temporary file. Raises FormatError or IoError.
void rewrite_erf(const QString& source_path, const ErfReplacements& replacements,
                 const QString& destination_path);

// A fresh HAK holding `entries` in order; a later entry whose stored key (lower case, non-ASCII
// as '?', cut to 16 bytes) and type repeat an earlier one is dropped.
Bytes build_hak(const std::vector<HakEntry>& entries);

// build_hak written to `path` through a temporary file, replacing any file there. Raises IoError.
void write_hak(const QString& path, const std::vector<HakEntry>& entries);

} // namespace brinmarch
