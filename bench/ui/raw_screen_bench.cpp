// The Raw Data screen over an area .git of 30,000 fields (1,500 creatures of 20 fields each):
// opening it on that resource to its first painted frame, and expanding its creature list.
#include "quillmoor/errors.h"
#include "quillmoor/save/save_game.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/screens/raw_screen.h"
#include "support/save_builder.h"

#include <QTemporaryDir>
#include <QTreeView>
#include <benchmark/benchmark.h>

using namespace quillmoor;
using brinmarch::GffField;
using brinmarch::GffList;
using brinmarch::GffStruct;
using brinmarch::GffType;

namespace
{

constexpr int CREATURES = 1500;
constexpr int FIELDS_EACH = 20;

// Takes the window's place for the screen: always editing, with one save and a session made on the
// first session() call. Until then current_session() returns null. notify_changed() and add_save()
// do nothing, so the benchmarks must call refresh() themselves.
struct BenchServices : ui::WindowServices {
    SaveGame m_save;
    std::unique_ptr<SaveEditor> m_session;
    explicit BenchServices(SaveGame save) : m_save(std::move(save)) {}
    bool editing() const override { return true; }
    const SaveGame* save() const override { return &m_save; }
    SaveEditor& session() override
    {
        if (!m_session) m_session = std::make_unique<SaveEditor>(m_save);
        return *m_session;
    }
    SaveEditor* current_session() const override { return m_session.get(); }
    QString rule_mode() const override { return QStringLiteral("strict"); }
    void notify_changed() override {}
    void add_save(SaveGame) override {}
};

// Built on the first call and shared by both benchmarks, so writing the save is paid once.
// `services` is declared after `dir` and so is destroyed before it, while the folder still exists.
BenchServices& big_area_save()
{
    static QTemporaryDir dir;
    static std::unique_ptr<BenchServices> services;
    if (!services) {
        save_builder::Parts parts = save_builder::synthetic_parts();
        save_builder::Area area;
        area.resref = QStringLiteral("bigarea");
        area.are.file_type = "ARE ";
        area.are.root.set("Tag", GffField::string(GffType::CExoString, "BIGAREA"));
        area.git.file_type = "GIT ";
        std::vector<GffStruct> creatures;
        for (int i = 0; i < CREATURES; ++i) {
            GffStruct c(4);
            // Values differ by creature and field: creature 3 holds 12 in Field4, and the largest
            // is 1499 * 19 = 28481.
            for (int f = 0; f < FIELDS_EACH; ++f)
                c.set(QByteArray("Field") + QByteArray::number(f), GffField::integer(GffType::Int, i * f));
            creatures.push_back(std::move(c));
        }
        area.git.root.set("Creature List", GffField::list(GffList(std::move(creatures))));
        parts.areas.push_back(std::move(area));
        const QString folder = save_builder::write_save(dir.filePath(QStringLiteral("saves")),
                                                        QStringLiteral("000001 - Big"), parts);
        services = std::make_unique<BenchServices>(SaveGame{folder});
        // Makes the session now, so that current_session() is not null for the screens and its
        // creation stays out of the timed loops.
        services->session();
    }
    return *services;
}

// Looks through the top-level rows only, by the text of column 0. Returns an invalid index when
// the list is missing, which callers must check.
QModelIndex creature_list(const ui::RawModel* model)
{
    for (int i = 0; i < model->rowCount(); ++i)
        if (model->index(i, 0).data().toString() == QLatin1String("Creature List")) return model->index(i, 0);
    return {};
}

void BM_RawScreenOpensBigArea(benchmark::State& state)
{
    BenchServices& services = big_area_save();
    for (auto _ : state) {
        // A new screen each time round, so its construction and destruction are timed too.
        ui::RawScreen screen(services);
        screen.resize(1400, 800);
        screen.set_target(QStringLiteral("bigarea.git"));
        screen.show();
        // grab() renders the widget at once, so the frame needs no turn of the event loop.
        benchmark::DoNotOptimize(screen.grab());
        if (!creature_list(screen.model()).isValid()) state.SkipWithError("the area's tree is missing");
    }
}
BENCHMARK(BM_RawScreenOpensBigArea)->Unit(benchmark::kMillisecond);

void BM_RawScreenExpandsLargestList(benchmark::State& state)
{
    BenchServices& services = big_area_save();
    ui::RawScreen screen(services);
    screen.resize(1400, 800);
    screen.set_target(QStringLiteral("bigarea.git"));
    screen.show();
    for (auto _ : state) {
        state.PauseTiming();
        // Closed first, so the refresh does not open it again.
        screen.tree()->collapse(creature_list(screen.model()));
        screen.refresh();
        // Looked up again after the refresh, since a QModelIndex must not be kept across changes
        // to its model.
        const QModelIndex list = creature_list(screen.model());
        state.ResumeTiming();
        if (!list.isValid()) {
            state.SkipWithError("the area's tree is missing");
            // SkipWithError() does not leave the loop body itself; without the break the invalid
            // index would go on to expand().
            break;
        }
        screen.tree()->expand(list);
        benchmark::DoNotOptimize(screen.grab());
        // The model must give one row per creature, 1,500 in all, or the timing is reported as an
        // error.
        if (screen.model()->rowCount(list) != CREATURES) state.SkipWithError("the list did not expand");
    }
}
BENCHMARK(BM_RawScreenExpandsLargestList)->Unit(benchmark::kMillisecond);

} // namespace
