#pragma once

// Raw edits of any GFF resource of a save, past every friendly editor: one scalar field, list
// entries added, removed or imported, a struct replaced; and the module's hak list. A raw edit
// touches only the resource it names and never changes a field's GFF type.
#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_path.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace quillmoor
{

class SaveEditor;

// The ledger kinds of the family's rows: a raw edit of one resource, and a hak put at the head of
// the module's hak list, keyed by the hak's name.
inline constexpr QLatin1StringView RAW_KIND{"raw"};
inline constexpr QLatin1StringView HAK_KIND{"hak"};

// Targets that every save has; every other resource is named "resref.ext", and a name without
// a dot names an area's .git.
inline const QStringList RAW_TARGETS{QStringLiteral("module.ifo"), QStringLiteral("player.bic")};

QStringList raw_targets(SaveEditor& editor);
// The decoded tree of a target, or null when there is none or it is not a GFF file.
brinmarch::Gff* raw_tree(SaveEditor& editor, const QString& target);
// Mod_Hak of every Mod_HakList entry that has one, in priority order.
QStringList module_hak_names(SaveEditor& editor);
// The save folder's name.
QString source_name(const SaveEditor& editor);

// Converts `value` to the kind of the field (a whole number, a real number or text).
void set_raw_field(SaveEditor& editor, const QString& target, const brinmarch::GffPath& path,
                   const QString& value, const std::optional<QString>& where = std::nullopt);
// A copy of entry `source_index`, or without it a blank seeded from entry 0; returns its index.
int add_raw_struct(SaveEditor& editor, const QString& target, const brinmarch::GffPath& list_path,
                   std::optional<int> source_index = std::nullopt,
                   const std::optional<QString>& where = std::nullopt);
void remove_raw_struct(SaveEditor& editor, const QString& target, const brinmarch::GffPath& list_path,
                       int index, const std::optional<QString>& where = std::nullopt);
void import_into_list(SaveEditor& editor, const QString& target, const brinmarch::GffPath& list_path,
                      const std::vector<brinmarch::GffStruct>& structs,
                      const std::optional<QString>& where = std::nullopt);
void replace_struct(SaveEditor& editor, const QString& target, const brinmarch::GffPath& path,
                    const brinmarch::GffStruct& value, const std::optional<QString>& where = std::nullopt);

// Appends a hak at the bottom of the list (the lowest priority) as two raw edits, the new entry
// and its name; false when the hak is listed already.
bool add_module_hak(SaveEditor& editor, const QString& name,
                    const std::optional<QString>& where = std::nullopt);
// Puts a hak at the top of the list, so its resources override every other hak's.
void prepend_module_hak(SaveEditor& editor, const QString& name,
                        const std::optional<QString>& where = std::nullopt);

} // namespace quillmoor
