#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

class QWidget;

namespace brinmarch
{
struct GffStruct;
class TableReader;
} // namespace brinmarch

namespace quillmoor
{
struct CompilerSearch;
struct RescueScan;
struct RescueSummary;
} // namespace quillmoor

namespace quillmoor::ui
{

class WindowServices;
struct RescueOutcome;

// The repair tools the Inventory & Equipment and Character screens place buttons for. Each has a
// stable key for the screens (and tests) to place and find its button by.
enum class RepairAction {
    fix_appearances,
    remove_appearance_hak,
    rescue_powers,
    remove_rescued_powers,
    add_prc_recompute_widget,
};

struct RepairActionInfo {
    RepairAction action;
    // The object name its button carries.
    const char* key;
    // The button's label.
    const char* label;
    // The section whose screen shows the button.
    const char* section;
    // The tool runs only with the edit gate open; the removals do not need it.
    bool needs_edit_gate;
};

inline constexpr std::array<RepairActionInfo, 5> REPAIR_ACTIONS{{
    {RepairAction::fix_appearances, "fix_appearances", "Fix appearances…", "inventory", true},
    {RepairAction::remove_appearance_hak, "remove_appearance_hak", "Remove added art…", "inventory", false},
    {RepairAction::rescue_powers, "rescue_powers", "Rescue item powers…", "inventory", true},
    {RepairAction::remove_rescued_powers, "remove_rescued_powers", "Remove rescued powers…", "inventory",
     false},
    {RepairAction::add_prc_recompute_widget, "add_prc_recompute_widget", "⟳ Add PRC recompute item…",
     "character", true},
}};

const RepairActionInfo& repair_action_info(RepairAction action);
std::optional<RepairAction> repair_action_by_key(const QString& key);

// The repair actions over the window's services. They keep no state between calls and hold none
// of a screen's, so a screen makes one when a button is pressed: RepairActions(services, this).
//
// Each tool gathers the folders and the session, runs its back end (the slow parts as a job on
// the background pool while the window is busy: disabled, under the wait cursor, refusing to
// close), opens its dialog where the player must choose, stages through the session and says how
// it went. A tool with a slow part goes on once that job is back, after its call has returned
// (busy() tells whether one is still out). A tool that fails part-way
// leaves nothing of itself staged; the footer and the ledger are brought up to date before the
// error is shown. The haks a tool writes stay until its removal deletes them.
class RepairActions
{
public:
    // `parent` is what the tool's boxes and dialogs open over.
    RepairActions(WindowServices& services, QWidget* parent);

    // Whether the program has this tool: every tool has its back end.
    static bool available(RepairAction action);
    // Whether its button shows now: the tool is available, the gate is open, a removal has
    // something to remove, and the recompute item also needs class-level editing switched on.
    bool shown(RepairAction action) const;
    // Runs the tool behind a button; any error it meets is shown, none leaves it.
    void run(RepairAction action);

    void fix_appearances(bool full_body = false);
    void remove_appearance_hak();
    bool has_appearance_hak() const;
    void rescue_powers();
    void remove_rescued_powers();
    bool has_rescue_hak() const;
    void add_prc_recompute_widget();

    // Whether a tool's slow job runs for the window `over` is in.
    static bool busy(const QWidget* over);

private:
    void run_fix(bool full_body);
    // Moves an unreadable list of the fix's haks aside and says so; raises when it cannot.
    void set_aside_appearance_manifest();
    void run_rescue(const QString& hak_folder, const QString& user_folder);
    // The rescue's review once its search is back; the tool that started it is gone by then.
    static void offer_rescue(WindowServices& services, QWidget* over, const RescueScan& scan, bool nwscript_found,
                             const QString& hak_folder, const QString& user_folder,
                             const std::optional<QString>& game_root);

    WindowServices& m_services;
    QWidget* m_parent = nullptr;
};

// The character's own body model prefix, as a one-name list: "p", "f" or "m", the race letter of
// its appearance row and its phenotype ("pmh0"). None when the row is not a part-based model, has
// no race letter, or the table cannot be read.
std::optional<QStringList> char_body_prefixes(const brinmarch::GffStruct& player, bool female,
                                              const brinmarch::TableReader& tables);

// What the rescue tells the player: its summary (null when nothing was chosen to bundle) and one
// "{tag}: {detail}" per port that failed.
RescueOutcome rescue_report(const RescueSummary* summary, const QStringList& failures);

// Where Rescue item powers looks for a script compiler: the system's places unless a test puts
// other ones in. Returns the previous source; an empty one restores the system's.
using CompilerSearchSource = std::function<CompilerSearch()>;
CompilerSearchSource set_compiler_search_source(CompilerSearchSource source);

// Run on the worker at the start of each tool's slow job, so a test can hold one there. Returns
// the previous hook; an empty one runs nothing.
using ToolJobHook = std::function<void()>;
ToolJobHook set_tool_job_hook(ToolJobHook hook);

// Where the recompute item reads its script: the shipped one unless a test names another file.
// Returns the previous source; an empty one restores the shipped script.
using RecomputeScriptSource = std::function<QString()>;
RecomputeScriptSource set_recompute_script_source(RecomputeScriptSource source);

} // namespace quillmoor::ui
