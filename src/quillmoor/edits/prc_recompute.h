#pragma once

// Gives a PRC character the "Recompute PRC Features" item and the compiled script its power
// runs, in a small hak shared by every save.
#include "brinmarch/errors.h"
#include "brinmarch/formats/gff.h"
#include "quillmoor/edits/edit_support.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace quillmoor
{

class SaveEditor;

inline const QString RECOMPUTE_HAK_NAME = QStringLiteral("hmrecomp");
inline const QString RECOMPUTE_MANIFEST = QStringLiteral("hm_prc_recompute.json");
inline const QString RECOMPUTE_SCRIPT = QStringLiteral("prc_recompute");
inline constexpr int RECOMPUTE_SCRIPT_TYPE = 2010; // NCS

struct RecomputeSummary {
    bool widget_added = false;
    QString hak; // the hak file name written
    QStringList notes;

    bool did_anything() const { return widget_added; }
};

// Where the shipped script is looked for: data/prc_recompute/prc_recompute.ncs beside the program
// or in its share folder; empty without an application.
QString default_script_path();
// The script's bytes, or none when the file cannot be read.
std::optional<brinmarch::Bytes> script_bytes(const QString& path = default_script_path());

// Whether the top level of the carried inventory holds an item tagged "prc_recompute".
bool has_widget(const brinmarch::GffStruct& player);

// Stages the item (unless one is carried already), writes the hak at once and stages adding it
// to the module's hak list. What goes wrong is told in the notes, except a module without a hak
// list to extend, which is raised; either way nothing half-done is left staged or on disk.
// The item goes on a cell no carried item's footprint covers.
RecomputeSummary add_widget(SaveEditor& editor, const brinmarch::GffStruct& player, const QString& hak_folder,
                            const QString& hak_name = RECOMPUTE_HAK_NAME,
                            const QString& script_path = default_script_path(),
                            const InventoryFootprints& footprints = {});

QStringList installed_files(const QString& hak_folder);
int remove_installed(const QString& hak_folder);

} // namespace quillmoor
