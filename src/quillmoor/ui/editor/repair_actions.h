#pragma once

#include <QString>

#include <array>
#include <optional>

class QWidget;

namespace quillmoor::ui
{

class WindowServices;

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
// A tool whose back end the program does not have yet is not available: its screen leaves the
// button out, and running it does nothing. The two removals show only while the program finds a
// hak of its own to remove, which it cannot while it writes none.
class RepairActions
{
public:
    // `parent` is what the tool's boxes and dialogs open over.
    RepairActions(WindowServices& services, QWidget* parent);

    // Whether the program has this tool.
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

private:
    WindowServices& m_services;
    QWidget* m_parent = nullptr;
};

} // namespace quillmoor::ui
