// Start-up over a save whose screenshot is two gigabytes (a sparse file): the window's first
// painted frame, then until the other saves' pictures have come from the workers. The huge file
// is never read, so both stay as quick as with ordinary screenshots.
#include "quillmoor/save/save_scan.h"
#include "quillmoor/ui/app/settings.h"
#include "quillmoor/ui/window/window.h"
#include "support/save_builder.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace quillmoor;

namespace {

const QString& huge_screenshot_user()
{
    static QTemporaryDir dir;
    static QString made;
    if (made.isEmpty()) {
        const QString saves = dir.filePath(QStringLiteral("saves"));
        for (int i = 1; i <= 3; ++i)
            save_builder::write_save(saves, QStringLiteral("%1 - Save %2").arg(i, 6, 10, QLatin1Char('0')).arg(i),
                                     save_builder::synthetic_parts());
        QFile shot(saves + QStringLiteral("/000002 - Save 2/screen.tga"));
        if (shot.open(QIODevice::ReadWrite))
            shot.resize(qint64(2) * 1024 * 1024 * 1024);
        made = dir.path();
    }
    return made;
}

void BM_StartWithHugeScreenshot(benchmark::State& state)
{
    const QString user = huge_screenshot_user();
    QTemporaryDir settings;
    for (auto _ : state) {
        ui::StandaloneHost host(std::nullopt, user, settings.path());
        ui::SaveEditorWindow window(scan_all_saves(user, {}), &host);
        window.show();
        benchmark::DoNotOptimize(window.grab());
        if (state.range(0) == 1) {
            auto others_filled = [&] {
                int n = 0;
                for (ui::SaveRow* row : window.save_rows())
                    n += row->has_thumbnail();
                return n >= 2;
            };
            while (!others_filled())
                QCoreApplication::processEvents();
        }
    }
}
// 0: to the first painted frame; 1: until the two ordinary pictures have arrived.
BENCHMARK(BM_StartWithHugeScreenshot)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
