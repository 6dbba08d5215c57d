/*
 * Builds the values the repair dialogs take from a few arguments, so that a test spells out only
 * what it checks. The tag ties an orphan to its match, so orphan() and copyable() or branch() need
 * the same one to belong together.
 */
#pragma once

// Item reports, orphaned powers and their matches as the repair dialogs show them, for their
// tests and their pictures.
#include "quillmoor/ui/dialogs/appearance_wizard.h"
#include "quillmoor/ui/dialogs/rescue_power_dialog.h"

namespace repair_dialog_fixtures
{

using namespace quillmoor;
using namespace quillmoor::ui;
using brinmarch::ItemReport;

inline brinmarch::GffPath item_path(int index)
{
    return {{brinmarch::Bytes("Mod_PlayerList"), 0}, {brinmarch::Bytes("ItemList"), index}};
}

inline ItemReport report(const char* resref, std::optional<int> match = std::nullopt,
                         std::optional<double> score = std::nullopt, std::optional<int> copies = std::nullopt)
{
    ItemReport r;
    r.resref = QLatin1String(resref);
    r.slot = QStringLiteral("carried");
    r.broken = true;
    r.match_number = match;
    r.match_score = score;
    // No count leaves extract unset, which means no plan at all. A count of 3 gives src0 to src2,
    // paired with dst0 to dst2.
    if (copies) {
        brinmarch::ExtractPlan plan;
        for (int i = 0; i < *copies; ++i)
            plan.copies.push_back({QStringLiteral("src%1").arg(i), 3, QStringLiteral("dst%1").arg(i)});
        r.extract = plan;
    }
    return r;
}

inline OrphanPower orphan(const char* tag, const char* name = "Ring of Home")
{
    OrphanPower o;
    o.tag = QLatin1String(tag);
    o.item_name = QLatin1String(name);
    o.label = QStringLiteral("Unique Power");
    return o;
}

inline SourceMatch copyable(const char* tag, int scripts = 1)
{
    SourceMatch m;
    m.tag = QLatin1String(tag);
    m.tier = 1;
    m.origin = QStringLiteral("Home Module.mod");
    // The index keeps the keys apart, so scripts = 2 stores s0 and s1 as two entries.
    for (int i = 0; i < scripts; ++i)
        m.scripts[{QStringLiteral("s%1").arg(i), 2010}] = "NCS";
    return m;
}

inline SourceMatch branch(const char* tag, const char* source = "if (x) { DoIt(); }")
{
    SourceMatch m;
    m.tag = QLatin1String(tag);
    // This tier fills the dispatcher and branch source and adds no scripts.
    m.tier = 2;
    m.origin = QStringLiteral("Home Module.mod");
    m.dispatcher = QStringLiteral("disp");
    m.branch_source = QLatin1String(source);
    return m;
}

} // namespace repair_dialog_fixtures
