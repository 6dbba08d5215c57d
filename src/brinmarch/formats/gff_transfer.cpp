/*
 * Wraps one struct or one list in a Gff for write_gff, and unwraps what read_gff returns. The file
 * type carries the distinction: a list is stored under a root field with its own type, and
 * import_payload looks at that type alone to tell the two apart. For a struct the type is worked
 * out from the fields it has, and the extension follows from the same test.
 */
#include "brinmarch/formats/gff_transfer.h"

#include "brinmarch/formats/gff_reader.h"
#include "brinmarch/formats/gff_writer.h"
#include "brinmarch/quote.h"

namespace brinmarch {

namespace {

// Reached when the overload and `kind` disagree, so the message names what `kind` would need: a
// GffStruct passed with "list" reports that a GffList is needed.
[[noreturn]] void wrong_kind(const QString& kind)
{
    if (kind == QLatin1String("struct"))
        throw FormatError(QStringLiteral("a struct export needs a GffStruct"));
    if (kind == QLatin1String("list"))
        throw FormatError(QStringLiteral("a list export needs a GffList"));
    throw FormatError(QStringLiteral("cannot export a %1 node").arg(quoted(kind)));
}

} // namespace

Bytes struct_file_type(const GffStruct& s)
{
    // Tested first, so a struct with both BaseItem and FirstName counts as an item.
    if (s.contains("BaseItem"))
        return "UTI ";
    if (s.contains("FirstName") && (s.contains("Equip_ItemList") || s.contains("FeatList")))
        return "UTC ";
    return "GFF ";
}

Bytes export_bytes(const GffStruct& value, const QString& kind)
{
    if (kind != QLatin1String("struct"))
        wrong_kind(kind);
    Gff gff;
    gff.file_type = struct_file_type(value);
    gff.root = value;
    return write_gff(gff);
}

Bytes export_bytes(const GffList& value, const QString& kind)
{
    if (kind != QLatin1String("list"))
        wrong_kind(kind);
    Gff gff;
    gff.file_type = LIST_FILE_TYPE;
    gff.root.struct_type = 0xFFFFFFFF;
    gff.root.set("List", GffField::list(value));
    return write_gff(gff);
}

QString export_extension(const GffStruct& value, const QString& kind)
{
    if (kind != QLatin1String("struct"))
        wrong_kind(kind);
    const Bytes type = struct_file_type(value);
    if (type == "UTI ")
        return QStringLiteral(".uti");
    if (type == "UTC ")
        return QStringLiteral(".utc");
    return QStringLiteral(".gff");
}

QString export_extension(const GffList&, const QString& kind)
{
    if (kind != QLatin1String("list"))
        wrong_kind(kind);
    return QStringLiteral(".gff");
}

ImportPayload import_payload(const Bytes& data)
{
    Gff gff = read_gff(data);
    ImportPayload out;
    if (gff.file_type == LIST_FILE_TYPE) {
        out.kind = QStringLiteral("list");
        // Without a `List` field the result is an empty list, not an error.
        if (GffList* list = gff.root.get_list("List"))
            out.structs = std::move(list->structs);
        return out;
    }
    out.kind = QStringLiteral("struct");
    out.structs.push_back(std::move(gff.root));
    return out;
}

} // namespace brinmarch
