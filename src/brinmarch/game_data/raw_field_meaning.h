#pragma once

#include "brinmarch/formats/gff.h"

#include <QString>

#include <optional>

namespace brinmarch
{

class TableReader;

// The names field_meaning puts under an id. The character reference together with the built-in
// race and class tables answers these; tests pass a fake.
class FieldNames
{
public:
    virtual ~FieldNames() = default;
    virtual QString feat_name(int id) const = 0;
    virtual QString feat_description(int id) const = 0;
    virtual QString spell_name(int id) const = 0;
    virtual QString spell_description(int id) const = 0;
    virtual QString skill_name(int id) const = 0;
    virtual QString class_name(int id) const = 0;
    virtual QString race_name(int id) const = 0;
    // The base item's type name, or none when it has none.
    virtual std::optional<QString> base_item_type(int id) const = 0;
};

class CharacterReference;

// The names of the character reference and the built-in tables.
class ReferenceFieldNames final : public FieldNames
{
public:
    explicit ReferenceFieldNames(const CharacterReference& reference) : m_reference(reference) {}
    QString feat_name(int id) const override;
    QString feat_description(int id) const override;
    QString spell_name(int id) const override;
    QString spell_description(int id) const override;
    QString skill_name(int id) const override;
    QString class_name(int id) const override;
    QString race_name(int id) const override;
    std::optional<QString> base_item_type(int id) const override;

private:
    const CharacterReference& m_reference;
};

struct FieldMeaning {
    QString title;
    QString description;
    friend bool operator==(const FieldMeaning&, const FieldMeaning&) = default;
};

// What a raw scalar field means when its value is an id of a known kind ("Class #27:
// Shadowdancer"); none for every other field, for a value that is not an integer (or lies
// outside int range), and for a table-backed field without a stack or a label for the row.
std::optional<FieldMeaning> field_meaning(const QString& label, const GffValue& value,
                                          const FieldNames& names, const TableReader* stack = nullptr);

// Whether a 2DA row label marks a reserved, deleted, padding or empty row. Exact markers only,
// so Mind Blank or Remove Disease are never caught.
bool is_reserved_label(const std::optional<QString>& label);

} // namespace brinmarch
