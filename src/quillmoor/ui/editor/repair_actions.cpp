#include "quillmoor/ui/editor/repair_actions.h"

#include "quillmoor/ui/editor/window_services.h"

namespace quillmoor::ui
{

const RepairActionInfo& repair_action_info(RepairAction action)
{
    for (const RepairActionInfo& info : REPAIR_ACTIONS)
        if (info.action == action) return info;
    return REPAIR_ACTIONS.front(); // every enumerator is in the table
}

std::optional<RepairAction> repair_action_by_key(const QString& key)
{
    for (const RepairActionInfo& info : REPAIR_ACTIONS)
        if (key == QLatin1String(info.key)) return info.action;
    return std::nullopt;
}

RepairActions::RepairActions(WindowServices& services, QWidget* parent)
    : m_services(services), m_parent(parent)
{
}

bool RepairActions::available(RepairAction)
{
    // The appearance fix, the item-power rescue and the recompute item have no back end yet.
    return false;
}

bool RepairActions::shown(RepairAction action) const
{
    if (!available(action) || !m_services.editing()) return false;
    switch (action) {
    case RepairAction::remove_appearance_hak:
        return has_appearance_hak();
    case RepairAction::remove_rescued_powers:
        return has_rescue_hak();
    // It stands with the class-level buttons, which show only with class-level editing on.
    case RepairAction::add_prc_recompute_widget:
        return m_services.class_level_editing_enabled();
    default:
        return true;
    }
}

void RepairActions::run(RepairAction action)
{
    switch (action) {
    case RepairAction::fix_appearances:
        fix_appearances();
        break;
    case RepairAction::remove_appearance_hak:
        remove_appearance_hak();
        break;
    case RepairAction::rescue_powers:
        rescue_powers();
        break;
    case RepairAction::remove_rescued_powers:
        remove_rescued_powers();
        break;
    case RepairAction::add_prc_recompute_widget:
        add_prc_recompute_widget();
        break;
    }
}

// Each tool starts here once its back end exists; until then it is not available and does nothing.
void RepairActions::fix_appearances(bool) {}
void RepairActions::remove_appearance_hak() {}
void RepairActions::rescue_powers() {}
void RepairActions::remove_rescued_powers() {}
void RepairActions::add_prc_recompute_widget() {}

// Only the program's own repairs write these haks, and it has none of them yet.
bool RepairActions::has_appearance_hak() const
{
    return false;
}
bool RepairActions::has_rescue_hak() const
{
    return false;
}

} // namespace quillmoor::ui
