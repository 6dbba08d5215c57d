// Start-up of the editor window to its first painted frame, a theme rebuild, and the character
// summary re-read after a staged character edit.
#include "brinmarch/formats/bic_reader.h"
#include "quillmoor/save_editor.h"
#include "quillmoor/save_game.h"
#include "quillmoor/ui/editor/settings.h"
#include "quillmoor/ui/editor/window.h"
#include "support/save_builder.h"
#include "support/test_edits.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace quillmoor;

namespace {

// A user folder with `count` save folders, made once per count.
const QString& user_folder(int count)
{
    static std::map<int, std::unique_ptr<QTemporaryDir>> dirs;
    auto& dir = dirs[count];
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>();
        const save_builder::Parts parts = save_builder::synthetic_parts();
        const QString saves = dir->filePath(QStringLiteral("saves"));
        for (int i = 1; i <= count; ++i)
            save_builder::write_save(saves, QStringLiteral("%1 - Save %2").arg(i, 6, 10, QLatin1Char('0')).arg(i), parts);
    }
    static QString path;
    path = dir->path();
    return path;
}

void BM_StartToFirstPaint(benchmark::State& state)
{
    const QString user = user_folder(int(state.range(0)));
    QTemporaryDir settings;
    for (auto _ : state) {
        ui::StandaloneHost host(std::nullopt, user, settings.path());
        const std::vector<SaveGame> saves = scan_all_saves(user, {});
        ui::SaveEditorWindow window(saves, &host);
        window.show();
        benchmark::DoNotOptimize(window.grab()); // paints the whole window once
    }
}
BENCHMARK(BM_StartToFirstPaint)->Arg(3)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_ThemeRebuild(benchmark::State& state)
{
    const QString user = user_folder(int(state.range(0)));
    QTemporaryDir settings;
    ui::StandaloneHost host(std::nullopt, user, settings.path());
    ui::SaveEditorWindow window(scan_all_saves(user, {}), &host);
    window.show();
    bool dark = false;
    for (auto _ : state) {
        window.set_theme(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        dark = !dark;
        benchmark::DoNotOptimize(window.grab());
    }
}
BENCHMARK(BM_ThemeRebuild)->Arg(500)->Unit(benchmark::kMillisecond);

// A save whose character carries `items` items (each with a property), in both character trees.
const QString& big_character_save(int items, qint64* bic_size)
{
    static std::map<int, std::pair<std::unique_ptr<QTemporaryDir>, qint64>> dirs;
    auto& [dir, size] = dirs[items];
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>();
        save_builder::Parts parts = save_builder::synthetic_parts();
        brinmarch::Gff bic = brinmarch::read_gff(parts.player_bic);
        brinmarch::GffList* carried = bic.root.get_list("ItemList");
        const brinmarch::GffStruct sword = carried->structs.front();
        carried->structs.assign(size_t(items), sword);
        parts.player_bic = brinmarch::write_gff(bic);
        parts.module.root.set("Mod_PlayerList", brinmarch::GffField::list(brinmarch::GffList({bic.root})));
        size = parts.player_bic.size();
        save_builder::write_save(dir->filePath(QStringLiteral("saves")), QStringLiteral("000001 - Big"), parts);
    }
    *bic_size = size;
    static QString path;
    path = dir->path();
    return path;
}

void BM_CharacterAfterStagedEdit(benchmark::State& state)
{
    qint64 bic_size = 0;
    const QString user = big_character_save(int(state.range(0)), &bic_size);
    QTemporaryDir settings;
    ui::StandaloneHost host(std::nullopt, user, settings.path());
    ui::SaveEditorWindow window(scan_all_saves(user, {}), &host);
    window.session().record(test_edits::SetSkill{0, 9});
    for (auto _ : state) {
        window.notify_changed();
        benchmark::DoNotOptimize(window.character_info());
    }
    state.SetBytesProcessed(state.iterations() * bic_size);
    state.counters["bic_bytes"] = double(bic_size);
}
BENCHMARK(BM_CharacterAfterStagedEdit)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond);

// The same call with nothing new to read: what every screen refresh pays.
void BM_CharacterCached(benchmark::State& state)
{
    qint64 bic_size = 0;
    const QString user = big_character_save(2000, &bic_size);
    QTemporaryDir settings;
    ui::StandaloneHost host(std::nullopt, user, settings.path());
    ui::SaveEditorWindow window(scan_all_saves(user, {}), &host);
    benchmark::DoNotOptimize(window.character_info());
    for (auto _ : state)
        benchmark::DoNotOptimize(window.character_info());
}
BENCHMARK(BM_CharacterCached)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
