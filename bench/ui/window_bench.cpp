// Start-up of the editor window to its first painted frame and to its last thumbnail, the whole
// program's start as a process against a bare Qt window's, a theme rebuild, Save as New of a large save from the button press to the new save selected, and the
// character summary re-read after a staged character edit, and what the window reads after one undo
// of a long session.
#include "../bench_once.h"
#include "brinmarch/formats/bic_reader.h"
#include "brinmarch/formats/gff_reader.h"
#include "brinmarch/formats/gff_writer.h"
#include "quillmoor/save/file_ops.h"
#include "quillmoor/save/save_game.h"
#include "quillmoor/save/save_scan.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/dialogs/save_dialog.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/window/editor_services.h"
#include "quillmoor/ui/window/save_row.h"
#include "quillmoor/ui/app/settings.h"
#include "quillmoor/ui/window/window.h"
#include "support/key_bif_builder.h"
#include "support/save_builder.h"
#include "support/test_edits.h"

#include <QApplication>
#include <QEventLoop>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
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

// Pumps the event loop until every row is built and shows its picture; false when some never do.
bool every_row_pictured(ui::SaveEditorWindow& window)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 60000) {
        bool all = true;
        for (ui::SaveRow* row : window.save_rows())
            all = all && row->has_thumbnail();
        if (all)
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return false;
}

// A theme switch until the window's first frame in the new theme, from a window whose every row
// shows its picture, as after a while in use.
void BM_ThemeRebuild(benchmark::State& state)
{
    const QString user = user_folder(int(state.range(0)));
    QTemporaryDir settings;
    ui::StandaloneHost host(std::nullopt, user, settings.path());
    ui::SaveEditorWindow window(scan_all_saves(user, {}), &host);
    window.show();
    if (!every_row_pictured(window))
        state.SkipWithError("the rows did not get their pictures");
    bool dark = false;
    for (auto _ : state) {
        window.set_theme(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        dark = !dark;
        benchmark::DoNotOptimize(window.grab());
        state.PauseTiming();
        if (!every_row_pictured(window))
            state.SkipWithError("the rows did not get their pictures back");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ThemeRebuild)->Arg(500)->Unit(benchmark::kMillisecond);

// The program started as a process until it has painted its first frame (it says so on its
// output when QUILLMOOR_EXIT_AFTER_FIRST_PAINT is set, and stops), and a bare Qt window the same
// way under the same platform; `over_bare` is the program's best time over the bare window's.
double first_paint_ms(const QString& program, const QStringList& args, const QProcessEnvironment& env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    process.start(program, args);
    QByteArray out;
    double ms = -1;
    while (process.state() != QProcess::NotRunning || process.bytesAvailable() > 0) {
        if (!process.waitForReadyRead(30000) && process.state() != QProcess::Running)
            break;
        out += process.readAllStandardOutput();
        if (out.contains("first paint\n")) {
            ms = double(clock.nsecsElapsed()) / 1e6;
            break;
        }
        if (clock.elapsed() > 30000)
            break;
    }
    if (!process.waitForFinished(30000))
        process.kill();
    process.waitForFinished(5000);
    return ms;
}

// A game folder the start takes without a box: data/nwn_base.key indexing as many resources as
// the game's own (about 44,000 models and textures in 26 BIFs), none of them a table, so the
// start indexes the KEY as it would the game's and reads no BIF.
const QString& game_folder()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        QStringList bifs;
        for (int i = 0; i < 26; ++i)
            bifs << QStringLiteral("data\\base_%1.bif").arg(i);
        const std::uint16_t types[] = {2002, 3, 6, 2022};
        std::vector<fixtures::KeyEntry> entries;
        for (std::uint32_t i = 0; i < 43871; ++i)
            entries.push_back({QByteArray("res_") + QByteArray::number(i), types[i % 4], (i % 26) << 20 | i / 26});
        if (!fixtures::write_game_file(dir.path(), QStringLiteral("data/nwn_base.key"), fixtures::build_key(bifs, entries)))
            return QString();
        return dir.path();
    }();
    return path;
}

void BM_ProcessStartToFirstPaint(benchmark::State& state)
{
    const QString user = user_folder(int(state.range(0)));
    const QString program = QString::fromUtf8(QUILLMOOR_PROGRAM);
    const QString bare = QString::fromUtf8(BARE_QT_WINDOW);
    QTemporaryDir config;
    const QString game = game_folder();
    if (game.isEmpty()) {
        state.SkipWithError("the game folder could not be written");
        return;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUILLMOOR_EXIT_AFTER_FIRST_PAINT"), QStringLiteral("1"));
    // Settings of its own, so that no run changes the next or the user's.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QStringList args{QStringLiteral("--user-dir"), user, QStringLiteral("--game-root"), game};
    double best = 0;
    double best_bare = 0;
    for (auto _ : state) {
        const double ms = first_paint_ms(program, args, env);
        if (ms < 0) {
            state.SkipWithError("the program did not report its first paint");
            break;
        }
        state.SetIterationTime(ms / 1000);
        best = best == 0 ? ms : std::min(best, ms);
        state.PauseTiming();
        const double bare_ms = first_paint_ms(bare, {}, env);
        state.ResumeTiming();
        if (bare_ms < 0) {
            state.SkipWithError("the bare window did not report its first paint");
            break;
        }
        best_bare = best_bare == 0 ? bare_ms : std::min(best_bare, bare_ms);
    }
    state.counters["bare_ms"] = best_bare;
    state.counters["over_bare"] = best_bare > 0 ? best / best_bare : 0;
}
BENCHMARK(BM_ProcessStartToFirstPaint)->Arg(3)->Arg(500)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// From construction until every row shows its picture (the pump's turns included).
void BM_StartToAllThumbnails(benchmark::State& state)
{
    const QString user = user_folder(int(state.range(0)));
    QTemporaryDir settings;
    for (auto _ : state) {
        ui::StandaloneHost host(std::nullopt, user, settings.path());
        ui::SaveEditorWindow window(scan_all_saves(user, {}), &host);
        window.show();
        benchmark::DoNotOptimize(window.grab());
        auto all_filled = [&] {
            for (ui::SaveRow* row : window.save_rows())
                if (!row->has_thumbnail())
                    return false;
            return true;
        };
        while (!all_filled())
            QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_StartToAllThumbnails)->Arg(500)->Unit(benchmark::kMillisecond);

// A user folder whose one save is about `bytes`.
const QString& big_user_folder(qint64 bytes)
{
    static QTemporaryDir dir;
    static QString made;
    if (made.isEmpty()) {
        save_builder::write_padded_save(dir.filePath(QStringLiteral("saves")), QStringLiteral("000001 - Big"), bytes);
        made = dir.path();
    }
    return made;
}

// Save as New of a ~100 MB save with one store edit, from the button press (the dialog and the
// "Saved" box answered at once) until the new save is listed and selected.
void BM_SaveAsNew100MB(benchmark::State& state)
{
    const QString user = big_user_folder(100 * 1024 * 1024);
    const QString big = user + QStringLiteral("/saves/000001 - Big");
    QTemporaryDir settings;
    ui::StandaloneHost host(std::nullopt, user, settings.path());
    ui::ScopedModalHook hook([](QDialog& dialog) {
        return qobject_cast<ui::SaveDialog*>(&dialog) ? int(QDialog::Accepted) : int(QMessageBox::Ok);
    });
    ui::SaveEditorWindow window(scan_all_saves(user, {}), &host);
    window.show();
    window.set_edit_mode(true);
    std::int64_t markup = 100;
    for (auto _ : state) {
        state.PauseTiming();
        window.session().record(test_edits::SetStoreMarkUp{QStringLiteral("bree_market"), ++markup});
        window.notify_changed();
        state.ResumeTiming();
        window.save_as_button()->click();
        // The commit runs off the window's thread; the window lists the new save once it ended.
        while (window.session_busy())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        state.PauseTiming();
        if (!window.save() || window.save()->folder == big || window.current_session()) {
            state.SkipWithError("Save as New did not select the new save");
            break;
        }
        const QString written = window.save()->folder;
        window.select_save(window.saves().back());
        file_ops().remove_tree(written);
        window.reload_saves();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(big + QStringLiteral("/big.sav")).size());
}
BENCHMARK(BM_SaveAsNew100MB)->Unit(benchmark::kMillisecond)->MinTime(min_time_or_once(3.0));

// notify_changed() after one more staged edit on the ~100 MB save, with the ledger open over the
// Backups screen: the footer, the dots, the ledger and the shown screen are rebuilt.
// A window over a user folder's saves, shown, editing, on the Backups screen.
struct EditingWindow {
    QTemporaryDir settings;
    ui::StandaloneHost host;
    ui::SaveEditorWindow window;
    explicit EditingWindow(const QString& user)
        : host(std::nullopt, user, settings.path()), window(scan_all_saves(user, {}), &host)
    {
        window.show();
        window.set_edit_mode(true);
        window.set_section(QStringLiteral("backups"));
    }
};

void BM_NotifyChanged100MB(benchmark::State& state)
{
    EditingWindow editing(big_user_folder(100 * 1024 * 1024));
    ui::SaveEditorWindow& window = editing.window;
    window.session().record(test_edits::SetSkill{3, 9});
    window.notify_changed();
    window.toggle_ledger();
    std::int64_t markup = 100;
    for (auto _ : state) {
        window.session().record(test_edits::SetStoreMarkUp{QStringLiteral("bree_market"), ++markup});
        window.notify_changed();
        QCoreApplication::processEvents(); // the retired rows go
    }
}
BENCHMARK(BM_NotifyChanged100MB)->Unit(benchmark::kMillisecond);

// What the window reads after one undo or redo press of a long session, with the ledger open:
// the footer, the dots, the buttons and the ledger's rows (the press itself is not timed).
void BM_WindowAfterOnePress(benchmark::State& state)
{
    EditingWindow editing(user_folder(3));
    ui::SaveEditorWindow& window = editing.window;
    SaveEditor& session = window.session();
    const qint64 rows = state.range(0);
    for (qint64 id = 1; id <= rows; ++id)
        session.record(test_edits::StageRow{QStringLiteral("variable"), QStringLiteral("Variable %1").arg(id),
                                            QStringLiteral("0 → 1"), id});
    window.notify_changed();
    window.toggle_ledger();
    QCoreApplication::processEvents();
    bool undo = true;
    for (auto _ : state) {
        state.PauseTiming();
        if (undo ? !session.undo() : !session.redo())
            state.SkipWithError("the press did nothing");
        undo = !undo;
        state.ResumeTiming();
        window.notify_changed();
        QCoreApplication::processEvents(); // the retired rows go
    }
}
BENCHMARK(BM_WindowAfterOnePress)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond);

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
        benchmark::DoNotOptimize(window.services().character_info());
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
    benchmark::DoNotOptimize(window.services().character_info());
    for (auto _ : state)
        benchmark::DoNotOptimize(window.services().character_info());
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
