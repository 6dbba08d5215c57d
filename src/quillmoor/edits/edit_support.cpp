#include "quillmoor/edits/edit_support.h"

#include "quillmoor/errors.h"
#include "quillmoor/save_editor.h"

namespace quillmoor {

using namespace brinmarch;

namespace {

[[noreturn]] void refuse(const QString& field, GffType type, const StorableRange& range, const QString& value)
{
    throw SaveEditError(QStringLiteral("%1 must lie between %2 and %3 (a %4 field), not %5")
                            .arg(field, QString::number(range.min), QString::number(range.max),
                                 QString::fromLatin1(gff_type_name(type)), value));
}

void give_fresh_ids(SaveEditor& editor, GffStruct& s)
{
    for (GffStruct::Entry& e : s.fields) {
        if (auto* box = std::get_if<Box<GffStruct>>(&e.field.value)) {
            give_fresh_ids(editor, **box);
        } else if (auto* list = std::get_if<GffList>(&e.field.value)) {
            for (GffStruct& child : list->structs)
                give_fresh_ids(editor, child);
        }
    }
    for (GffStruct::Entry& e : s.fields)
        if (e.label == "ObjectId" && std::holds_alternative<std::int64_t>(e.field.value))
            e.field.value = editor.new_object_id();
}

} // namespace

namespace detail {

void check_storable_signed(const QString& field, GffType type, std::int64_t value)
{
    if (const auto range = storable_range(type); range && !range->contains(value))
        refuse(field, type, *range, QString::number(value));
}

void check_storable_unsigned(const QString& field, GffType type, std::uint64_t value)
{
    if (const auto range = storable_range(type); range && !range->contains(value))
        refuse(field, type, *range, QString::number(value));
}

} // namespace detail

GffStruct copy_with_fresh_ids(SaveEditor& editor, const GffStruct& source)
{
    GffStruct copy = source;
    give_fresh_ids(editor, copy);
    return copy;
}

} // namespace quillmoor
