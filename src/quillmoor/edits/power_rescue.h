#pragma once

// The back end of Rescue item powers: finds the player's tag-scripted item powers whose script
// the save lacks, looks for the behaviour in the user's modules and haks in one pass, and packs
// what it finds (or what a port compiled) into a hak written for this save.
#include "quillmoor/edits/hak_writer.h"
#include "quillmoor/edits/items.h"
#include "quillmoor/scripts/script_port.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace brinmarch
{
class ErfReader;
class KeyBifReader;
struct GffStruct;
} // namespace brinmarch

namespace quillmoor
{

class SaveEditor;

inline constexpr int RES_TYPE_NSS = 2009;
inline constexpr int RES_TYPE_NCS = 2010;
inline const QString RESCUE_MANIFEST = QStringLiteral("hm_power_haks.json");
inline const QString RESCUE_WHERE = QStringLiteral("rescue item power");

// The script the game runs for an item with this tag.
QString script_name_for_tag(const QString& tag);

// Whether the module turns tag-based item scripts on; false without a root.
bool tagbased_scripting_enabled(const brinmarch::GffStruct* module_root);

// Answers whether the save can already run the script of this name.
using ScriptResolved = std::function<bool(const QString& script_name)>;

struct OrphanPower {
    brinmarch::GffPath item_path;
    QString item_name;
    QString tag;
    QString script_name;
    int prop_index = 0;
    QString label;
};

// Activate subtype -> label; the default is ACTIVATE_ITEM_SUBTYPES.
using SubtypeLabels = std::map<std::int64_t, QString>;
const SubtypeLabels& activate_subtype_labels();

std::vector<OrphanPower> find_orphans(const std::vector<EditableItem>& items,
                                      const ScriptResolved& is_resolved,
                                      const SubtypeLabels& names = activate_subtype_labels());

// Resolved: a compiled script in the save's archive, one of its haks, or the base game, so a
// stock script is never taken for missing. Reads key lists only; archives that cannot be read
// are skipped.
ScriptResolved make_resolver(const std::optional<QString>& save_archive, const QStringList& hak_paths,
                             brinmarch::ErfReader& reader,
                             std::shared_ptr<const brinmarch::KeyBifReader> base_game = nullptr);

using ScriptKey = std::pair<QString, int>; // (resref, type)

struct SourceMatch {
    QString tag;
    QString script_name;
    int tier = 0; // 1 standalone script, 2 dispatcher branch, 0 nothing
    QString origin;
    std::map<ScriptKey, QByteArray> scripts;
    bool needs_compile = false;
    QString dispatcher;
    QString branch_source;
    QStringList notes;

    bool auto_rescuable() const { return tier == 1 && !scripts.empty() && !needs_compile; }
};

// One match per distinct tag, in the order the tags first appear. Sources are walked once for
// all tags; a compiled script beats a source-only find, which beats a branch, and between finds
// of one kind the earlier source wins. Without `is_resolved` nothing counts as resolved. Raises
// IoError when a resource of a readable archive cannot be read.
std::vector<SourceMatch> search_sources_many(const QStringList& tags, const QStringList& sources,
                                             const ScriptResolved& is_resolved = {},
                                             brinmarch::ErfReader* reader = nullptr);
SourceMatch search_sources(const QString& tag, const QStringList& sources,
                           const ScriptResolved& is_resolved = {}, brinmarch::ErfReader* reader = nullptr);

// The text from the `if` testing the script's name through the end of its block.
QString extract_branch(const QString& text, const QString& script_name);

// Every script source of the archives by name; the first archive holding a name wins.
ScriptSources gather_nss_sources(const QStringList& archives, brinmarch::ErfReader* reader = nullptr);

// A branch match made packable by its compiled port.
SourceMatch rescuable_from_compile(const SourceMatch& match, const QByteArray& ncs,
                                   const QStringList& includes = {});

// What the rescue reads of the session, taken on the window's thread so that the search can run
// on a worker without touching the session.
struct RescueSnapshot {
    std::vector<EditableItem> items;
    bool tagbased = false;
    std::optional<QString> sav_path;
    QStringList save_haks; // the haks the save lists that exist in the hak folder
};
RescueSnapshot rescue_snapshot(SaveEditor& editor, const QString& hak_folder);

struct RescueScan {
    std::vector<OrphanPower> orphans;
    std::vector<SourceMatch> matches; // one per orphaned tag
    bool tagbased = false;
};
// The orphans of the snapshot and what `sources` (modules, then haks) hold for them. Touches
// only archives, so it may run on any thread.
RescueScan scan_for_rescue(const RescueSnapshot& snapshot, const QStringList& sources,
                           std::shared_ptr<const brinmarch::KeyBifReader> base_game = nullptr,
                           brinmarch::ErfReader* reader = nullptr);

// The sources the rescue searches: the user folder's modules, then its haks, each sorted by name.
QStringList rescue_sources(const QString& user_folder);

struct PortOutcome {
    std::optional<SourceMatch> ported;
    QString error; // for the player when the port failed
};
// Ports a branch match through the compiler, with the match's module and `hak_paths` as the
// include pool. `control` bounds and cancels the whole port.
PortOutcome port_branch(const SourceMatch& match, const QString& modules_folder, const QStringList& hak_paths,
                        const CompileFunction& compile, const CompileControl* control = nullptr,
                        brinmarch::ErfReader* reader = nullptr);

struct RescueSummary {
    int powers = 0;
    int scripts = 0;
    QString hak;
    QStringList notes;
};

// "hmpw_" and eight hex digits of the save folder's name, never one of the appearance fix's.
QString rescue_hak_name_for(const QString& save_folder_name);
HakWriter rescue_haks(const QString& hak_folder);

// Packs the auto-rescuable matches into the save's rescue hak (keeping what an earlier run
// packed), records it and stages adding it to the hak list. All or nothing: on any failure the
// staged edits are rolled back, the hak folder is put back and the error reaches the caller.
RescueSummary apply_rescue(SaveEditor& editor, const std::vector<SourceMatch>& matches,
                           const QString& hak_folder, const QString& hak_name,
                           const QString& where = RESCUE_WHERE);

QStringList rescue_hak_manifest(const QString& hak_folder);
// Deletes the rescue haks and their manifest; saves that list them keep their entry.
int remove_rescue_haks(const QString& hak_folder);

} // namespace quillmoor
