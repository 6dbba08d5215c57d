// Start-up of the editor window to its first painted frame, and a theme rebuild.
#include "quillmoor/save_game.h"
#include "quillmoor/ui/editor/settings.h"
#include "quillmoor/ui/editor/window.h"
#include "support/save_builder.h"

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
