// A staged variable edit on the Quests & World State screen of a big module, through the window,
// from the edit to its painted frame, with the default page of 300 rows shown and with all 1,200;
// the worst edit is reported beside the mean.
#include "quillmoor/edits/world_state.h"
#include "quillmoor/save/save_scan.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/app/settings.h"
#include "quillmoor/ui/screens/quests_screen.h"
#include "quillmoor/ui/window/window.h"
#include "support/gff_fields.h"
#include "support/save_builder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>

using namespace quillmoor;

namespace {

constexpr int VARIABLES = 1200;

// A module keeping 1,200 persistent variables, as a PRC save does.
const QString& user_folder()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        save_builder::Parts parts = save_builder::synthetic_parts();
        brinmarch::GffList vars;
        for (int i = 0; i < VARIABLES; ++i) {
            brinmarch::GffStruct v(0);
            v.set("Name", gff_fields::text(QStringLiteral("PRC_VAR_%1").arg(i).toLatin1().constData()));
            v.set("Type", gff_fields::dword(1));
            v.set("Value", gff_fields::integer(i));
            vars.structs.push_back(std::move(v));
        }
        parts.module.root.set("VarTable", brinmarch::GffField::list(std::move(vars)));
        save_builder::write_save(dir.filePath(QStringLiteral("saves")), QStringLiteral("000001 - Hero"), parts);
        return dir.path();
    }();
    return path;
}

void BM_QuestsStagedEdit(benchmark::State& state)
{
    QTemporaryDir settings;
    ui::StandaloneHost host(std::nullopt, user_folder(), settings.path());
    ui::SaveEditorWindow window(scan_all_saves(user_folder(), {}), &host);
    window.resize(1400, 900);
    window.show();
    window.set_edit_mode(true);
    window.set_section(QStringLiteral("quests"));
    auto* quests = qobject_cast<ui::QuestsScreen*>(window.screen(QStringLiteral("quests")));
    const int shown = int(state.range(0));
    if (shown > ui::QUESTS_PAGE) {
        if (auto* all = quests->list_area()->widget()->findChild<QPushButton*>(QStringLiteral("quests_all")))
            all->click();
    }
    QCoreApplication::processEvents();
    double worst = 0;
    int edit = 0;
    for (auto _ : state) {
        // Rows spread over the page, each edited to a new value.
        const int index = (edit * 37) % shown;
        ++edit;
        QElapsedTimer clock;
        clock.start();
        set_variable(window.session(), index, QString::number(100000 + edit), QStringLiteral("PRC_VAR"));
        window.notify_changed();
        QCoreApplication::processEvents();
        worst = std::max(worst, clock.nsecsElapsed() / 1e6);
    }
    if (quests->shown() < shown)
        state.SkipWithError("the rows asked for are not shown");
    state.counters["worst_ms"] = worst;
}
BENCHMARK(BM_QuestsStagedEdit)->ArgName("rows")->Arg(300)->Arg(1200)->Unit(benchmark::kMillisecond);

} // namespace
