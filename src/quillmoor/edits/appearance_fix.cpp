/*
 * Walks the player's worn and carried items, asks a report function about the look of each
 * candidate, and carries out the choice made for each broken one. A report travels with its item's
 * path from module.ifo's root, so a decision can later be turned into raw field edits on that same
 * item. Matches are staged in the editor, while extracts are gathered in memory, written as one
 * hak and then added to the module's hak list. Editor and hak folder change separately, so
 * applying keeps a mark for the one and the previous state of the other to undo both.
 */
#include "quillmoor/edits/appearance_fix.h"

#include "brinmarch/formats/gff_text.h"
#include "brinmarch/game_data/resource_stack.h"
#include "quillmoor/edits/raw_edits.h"
#include "quillmoor/errors.h"
#include "quillmoor/session/save_editor.h"

#include <QCryptographicHash>

#include <map>
#include <optional>

using namespace brinmarch;

namespace quillmoor
{

namespace
{

const QString MODULE_TARGET = QStringLiteral("module.ifo");

// A missing field reads as 0, the same as a stored 0; callers that must tell the two apart test
// for the field first.
int int_field(const GffStruct& item, const char* label)
{
    return int(item.get_int(label).value_or(0));
}

// Armour fields the item lacks are left out of armor_parts instead of being entered as 0, so the
// map still tells a missing part from part 0. The fixed members above it cannot make that
// difference.
Appearance appearance_of(const GffStruct& item, bool female)
{
    Appearance a;
    a.base_item = int_field(item, "BaseItem");
    a.model_part1 = int_field(item, "ModelPart1");
    a.model_part2 = int_field(item, "ModelPart2");
    a.model_part3 = int_field(item, "ModelPart3");
    a.armor_torso = int_field(item, "ArmorPart_Torso");
    a.armor_robe = int_field(item, "ArmorPart_Robe");
    a.female = female;
    for (const ArmourToken& token : ARMOUR_TOKENS)
        if (item.contains(token.field))
            a.armor_parts[QLatin1String(token.field)] = int_field(item, token.field);
    return a;
}

// Goes depth first and appends only broken items to `out`. Each level adds one step to `base`, so
// the first item in the third carried bag gets Mod_PlayerList[0]/ItemList[2]/ItemList[0].
void walk(const ReportFunction& report, const GffStruct& holder, const char* list_label, const QString& slot,
          const GffPath& base, bool female, std::vector<std::pair<GffPath, ItemReport>>& out)
{
    const GffList* list = holder.get_list(list_label);
    if (!list) return;
    for (int i = 0; i < int(list->structs.size()); ++i) {
        const GffStruct& item = list->structs[i];
        GffPath path = base;
        path.push_back({Bytes(list_label), i});
        // Kept optional here because int_field would turn a missing BaseItem into 0, itself a
        // possible base item; without the field no report is asked for.
        const std::optional<std::int64_t> base_item = item.get_int("BaseItem");
        // Creature hides and skins carry no look of their own.
        if (base_item && *base_item != 72 && *base_item != 73) {
            const Bytes* resref = item.get_bytes("TemplateResRef");
            ItemReport r =
                report(resref ? gff_text::decode(*resref) : QString(), slot, appearance_of(item, female));
            // The path is copied, not moved, as the recursion below still builds on it.
            if (r.broken) out.emplace_back(path, std::move(r));
        }
        // Stands outside the test above, so the contents of a bag are visited even when the bag
        // itself looks fine or was skipped.
        if (item.get_list("ItemList"))
            walk(report, item, "ItemList", QStringLiteral("in a bag"), path, female, out);
    }
}

// The armour-part fields' copies the game also keeps: "x" and the name, cut to 16 characters.
std::optional<QString> mirror_of(const QString& field)
{
    // GFF labels hold at most 16 characters. ArmorPart_Torso has 15 and just fits behind the "x";
    // a longer name loses its tail. A field outside the armour table gives none.
    for (const ArmourToken& token : ARMOUR_TOKENS)
        if (field == QLatin1String(token.field)) return (QStringLiteral("x") + field).left(16);
    return std::nullopt;
}

GffPath field_path(const GffPath& item, const QString& field)
{
    // The added step has no index, which makes it name a field and not a list entry, as in
    // Mod_PlayerList[0]/ItemList[2]/ModelPart1.
    GffPath path = item;
    path.push_back({field.toUtf8(), std::nullopt});
    return path;
}

} // namespace

std::vector<std::pair<GffPath, ItemReport>> collect_reports(const ReportFunction& report,
                                                            const GffStruct& player, bool female)
{
    std::vector<std::pair<GffPath, ItemReport>> out;
    // The paths are built on this step without looking at where `player` lies, so the caller must
    // pass the struct at Mod_PlayerList[0]; with another one the later edits would reach the wrong
    // items.
    const GffPath base{{Bytes("Mod_PlayerList"), 0}};
    walk(report, player, "Equip_ItemList", QStringLiteral("worn"), base, female, out);
    walk(report, player, "ItemList", QStringLiteral("carried"), base, female, out);
    return out;
}

std::vector<std::pair<GffPath, ItemReport>> collect_reports(IconReconciler& reconciler,
                                                            const GffStruct& player, bool female)
{
    return collect_reports([&](const QString& resref, const QString& slot,
                               const Appearance& a) { return reconciler.report(resref, slot, a); },
                           player, female);
}

QString hak_name_for(const QString& save_folder_name)
{
    // toHex gives lower-case digits, as the file pattern in appearance_haks expects; the form of
    // the name and that pattern have to change together.
    const QByteArray digest = QCryptographicHash::hash(save_folder_name.toUtf8(), QCryptographicHash::Sha1);
    return QStringLiteral("hm_") + QString::fromLatin1(digest.toHex().left(8));
}

HakWriter appearance_haks(const QString& hak_folder)
{
    return HakWriter(hak_folder, APPEARANCE_MANIFEST, QStringLiteral("hm_[0-9a-f]{8}\\.hak"));
}

ApplySummary apply_decisions(SaveEditor& editor, const ResourceSource& reader,
                             const std::vector<Decision>& decisions, const QString& hak_folder,
                             const QString& hak_name)
{
    ApplySummary summary;
    const HakWriter haks = appearance_haks(hak_folder);
    // Taken before the first edit, so a rollback also undoes matches staged ahead of a failing
    // extract.
    const SaveEditor::Mark mark = editor.mark();
    const SaveEditor::Flow flow(editor); // one undo step
    // Stays empty until the hak has been written, which is how the handlers below know whether the
    // folder needs restoring.
    std::optional<HakWriter::Previous> written;
    try {
        std::vector<HakEntry> entries;
        // Position in `entries` of each (lower-cased resref, type), so that items sharing a
        // resource pack it once. Positions stay valid while the vector grows, where pointers would
        // not.
        std::map<std::pair<QString, int>, size_t> entry_of;
        // A "keep", or an "extract" whose report holds no plan, passes both branches and is not
        // counted as edited.
        for (const Decision& d : decisions) {
            if (d.choice == QLatin1String("match")) {
                const QString where = QStringLiteral("match ") + d.report.resref;
                for (const FieldSet& set : d.report.match_fields) {
                    const QString value = QString::number(set.value);
                    set_raw_field(editor, MODULE_TARGET, field_path(d.item_path, set.field), value, where);
                    if (const std::optional<QString> mirror = mirror_of(set.field)) {
                        try {
                            set_raw_field(editor, MODULE_TARGET, field_path(d.item_path, *mirror), value,
                                          where);
                        } catch (const SaveEditError&) {
                            // An item without the copy field is fine as it is.
                        }
                    }
                }
                ++summary.edited;
            } else if (d.choice == QLatin1String("extract") && d.report.extract) {
                // An item's files are collected apart and join the hak only when all of them were
                // read. The loop goes on after a miss so that the notes name each missing source.
                std::vector<HakEntry> own;
                bool complete = true;
                for (const CopyOp& op : d.report.extract->copies) {
                    std::optional<Bytes> bytes = reader.read(op.src_resref, op.res_type);
                    if (!bytes) {
                        summary.notes
                            << QStringLiteral("%1: source %2 missing").arg(d.report.resref, op.src_resref);
                        complete = false;
                        continue;
                    }
                    own.push_back({op.src_resref.toLower(), op.res_type, std::move(*bytes)});
                }
                if (!complete) continue;
                for (HakEntry& e : own) {
                    const std::pair<QString, int> key{e.resref, e.res_type};
                    if (auto it = entry_of.find(key); it != entry_of.end()) {
                        // Replaced in place, so files_written counts distinct resources and not
                        // copies asked for.
                        entries[it->second].data = std::move(e.data);
                    } else {
                        entry_of.emplace(key, entries.size());
                        entries.push_back(std::move(e));
                    }
                }
                ++summary.edited;
            }
        }
        // With matches alone no hak is needed: the staged edits stand and the folder is left
        // untouched.
        if (entries.empty()) return summary;

        // Refused before anything is written, so no hak is left that nothing lists.
        check_hak_list_extendable(editor);
        const QString file_name = hak_name + QStringLiteral(".hak");
        written = haks.write(file_name, entries, true);
        haks.record({file_name});
        add_module_hak(editor, hak_name, QStringLiteral("fix appearances"));
        summary.files_written = int(entries.size());
    } catch (const std::exception& e) {
        // With nothing written the error goes on as it came; otherwise the outcome of the restore
        // is passed along with it.
        editor.rollback_to(mark);
        if (written) rethrow_with_restore(e, haks.restore(*written));
        throw;
    } catch (...) {
        editor.rollback_to(mark);
        if (written) rethrow_with_restore(haks.restore(*written));
        throw;
    }
    return summary;
}

QStringList hak_manifest(const QString& hak_folder)
{
    return appearance_haks(hak_folder).manifest();
}

QStringList removable_haks(const QString& hak_folder)
{
    return appearance_haks(hak_folder).removable();
}

bool hak_manifest_unreadable(const QString& hak_folder)
{
    return appearance_haks(hak_folder).manifest_unreadable();
}

std::optional<QString> set_aside_hak_manifest(const QString& hak_folder)
{
    return appearance_haks(hak_folder).set_aside_unreadable_manifest();
}

int remove_haks(const QString& hak_folder)
{
    return appearance_haks(hak_folder).remove_all();
}

} // namespace quillmoor
