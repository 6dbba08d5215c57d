#pragma once

// The back end of the Fix appearances wizard: finds the player's items whose look the save's
// module cannot show and carries out the choice made for each, either pointing the item at the
// closest look the module has or packing its own art into a hak written for this save.
#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_path.h"
#include "brinmarch/rules/appearance_reconcile.h"
#include "quillmoor/edits/hak_writer.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace brinmarch
{
class ResourceSource;
}

namespace quillmoor
{

class SaveEditor;

inline const QString APPEARANCE_MANIFEST = QStringLiteral("hm_appearance_haks.json");

struct Decision {
    brinmarch::GffPath item_path; // from module.ifo's root, beginning at Mod_PlayerList[0]
    brinmarch::ItemReport report;
    QString choice; // "keep", "match" or "extract"
};

struct ApplySummary {
    int edited = 0;        // items matched or extracted
    int files_written = 0; // resources packed into the hak
    QStringList notes;
};

// (template resref, slot text, appearance) -> the item's report; IconReconciler::report fits.
using ReportFunction =
    std::function<brinmarch::ItemReport(const QString&, const QString&, const brinmarch::Appearance&)>;

// The broken items of the player struct, worn first, then carried, each bag followed by its
// contents, with their paths from module.ifo's root.
std::vector<std::pair<brinmarch::GffPath, brinmarch::ItemReport>>
collect_reports(const ReportFunction& report, const brinmarch::GffStruct& player, bool female);
std::vector<std::pair<brinmarch::GffPath, brinmarch::ItemReport>>
collect_reports(brinmarch::IconReconciler& reconciler, const brinmarch::GffStruct& player, bool female);

// "hm_" and the first eight hex digits of the SHA-1 of the save folder's name: the same for as
// long as the folder keeps its name.
QString hak_name_for(const QString& save_folder_name);

// The appearance fix's haks and manifest in `hak_folder`.
HakWriter appearance_haks(const QString& hak_folder);

// Stages the matches, writes the hak of the extracts at once (keeping what an earlier run packed
// into it) and stages adding it to the module's hak list. All or nothing: when any step fails,
// every edit staged here is rolled back, the hak folder is put back as it was and the error
// reaches the caller.
ApplySummary apply_decisions(SaveEditor& editor, const brinmarch::ResourceSource& reader,
                             const std::vector<Decision>& decisions, const QString& hak_folder,
                             const QString& hak_name);

QStringList hak_manifest(const QString& hak_folder);
// The haks a removal deletes (HakWriter::removable).
QStringList removable_haks(const QString& hak_folder);
// Whether the fix's manifest is there but unreadable, and moving it aside (HakWriter).
bool hak_manifest_unreadable(const QString& hak_folder);
std::optional<QString> set_aside_hak_manifest(const QString& hak_folder);
// Deletes the haks the fix wrote and its manifest; saves that list them keep their entry.
int remove_haks(const QString& hak_folder);

} // namespace quillmoor
