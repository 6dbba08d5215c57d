#pragma once

#include "brinmarch/formats/gff.h"

#include <QString>

#include <vector>

// Export of one struct or one list of a GFF tree as a standalone file, and import back.
namespace brinmarch {

// File type of an exported list: its structs sit under the root's `List` field.
inline constexpr const char* LIST_FILE_TYPE = "GLS ";

// "UTI " for an item, "UTC " for a creature, "GFF " for anything else.
Bytes struct_file_type(const GffStruct& s);

// The file's bytes for a struct or a list; `kind` is "struct" or "list" and must match.
Bytes export_bytes(const GffStruct& value, const QString& kind);
Bytes export_bytes(const GffList& value, const QString& kind);

// ".uti", ".utc" or ".gff" for a struct; ".gff" for a list.
QString export_extension(const GffStruct& value, const QString& kind);
QString export_extension(const GffList& value, const QString& kind);

struct ImportPayload {
    QString kind; // "list" or "struct"
    std::vector<GffStruct> structs;
};

// Any GFF file: a "GLS " file gives its listed structs, any other its root. The reader's
// errors pass through.
ImportPayload import_payload(const Bytes& data);

} // namespace brinmarch
