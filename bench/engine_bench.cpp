// The save engine on large synthetic saves: discovery, opening, committing against a plain
// copy and after the save was touched on disk, undo, redo and discard over long logs, and the save diff. Each benchmark reports the peak resident memory of
// its own run ("peak_MB"), reset before it starts where the system allows it.
#include "bench_once.h"
#include "peak_memory.h"
#include "quillmoor/edits/area_edits.h"
#include "quillmoor/edits/class_levels.h"
#include "quillmoor/edits/items.h"
#include "quillmoor/edits/raw_edits.h"
#include "quillmoor/edits/world_state.h"
#include "quillmoor/save/file_ops.h"
#include "quillmoor/save/save_diff.h"
#include "quillmoor/save/save_game.h"
#include "quillmoor/save/save_names.h"
#include "quillmoor/save/save_scan.h"
#include "quillmoor/session/save_editor.h"
#include "support/save_builder.h"
#include "support/test_edits.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <malloc.h>
#include <sys/resource.h>

using namespace quillmoor;
using namespace brinmarch;

namespace {

constexpr qint64 MB = 1024 * 1024;

QTemporaryDir& root()
{
    static QTemporaryDir dir;
    return dir;
}

// Resets the kernel's high-water mark of resident memory, so a benchmark's peak is its own.
void report_peak(benchmark::State& state) { state.counters["peak_MB"] = peak_memory::mb(); }

void put(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qUtf8Printable(path));
}

// A save of about `bytes` (see save_builder::write_padded_save), made once per name, size and
// variant.
QString big_save(const QString& name, qint64 bytes, int variant = 0)
{
    static std::map<QString, QString> made;
    const QString key = QStringLiteral("%1/%2/%3").arg(name).arg(bytes).arg(variant);
    if (auto it = made.find(key); it != made.end())
        return it->second;
    return made[key] = save_builder::write_padded_save(root().filePath(QStringLiteral("big")), name, bytes, variant);
}

qint64 sav_size(const QString& folder) { return QFileInfo(*SaveGame{folder}.sav_path()).size(); }

// The 100 MB save as a "<n> - name" folder in its own saves folder, for the commits.
QString commit_source()
{
    static const QString folder = [] {
        const QString saves = root().filePath(QStringLiteral("commit-saves"));
        QDir().mkpath(saves);
        const QString from = big_save(QStringLiteral("100mb"), 100 * MB);
        const QString to = saves + QStringLiteral("/000001 - Big");
        file_ops().copy_tree(from, to);
        return to;
    }();
    return folder;
}

} // namespace

static void BM_ScanAllSaves500(benchmark::State& state)
{
    const QString user = root().filePath(QStringLiteral("user500"));
    const QString saves = user + QStringLiteral("/saves");
    if (!QFileInfo::exists(saves)) {
        const save_builder::Parts parts = save_builder::synthetic_parts();
        const QByteArray sav = save_builder::pack_sav(parts);
        for (int i = 1; i <= 500; ++i) {
            const QString folder = saves + QLatin1Char('/') + save_folder_name(i, QStringLiteral("Save %1").arg(i));
            QDir().mkpath(folder);
            put(folder + QStringLiteral("/quiet_roads.sav"), sav);
            put(folder + QStringLiteral("/player.bic"), parts.player_bic);
            put(folder + QStringLiteral("/savenfo.txt"), parts.location.toUtf8());
            put(folder + QStringLiteral("/screen.tga"), parts.screenshot);
        }
    }
    peak_memory::reset();
    for (auto _ : state) {
        const auto all = scan_all_saves(user, {});
        if (all.size() != 500)
            state.SkipWithError("scan found the wrong number of saves");
        benchmark::DoNotOptimize(all.data());
    }
    state.SetItemsProcessed(state.iterations() * 500);
    report_peak(state);
}
BENCHMARK(BM_ScanAllSaves500)->Unit(benchmark::kMillisecond);

static void BM_ModuleInfoWithoutAreaNames(benchmark::State& state)
{
    const QString folder = big_save(QStringLiteral("100mb"), 100 * MB);
    peak_memory::reset();
    for (auto _ : state) {
        const SaveGame save{folder}; // no memo: a fresh read each time
        benchmark::DoNotOptimize(save.module_info(false));
    }
    report_peak(state);
}
BENCHMARK(BM_ModuleInfoWithoutAreaNames)->Unit(benchmark::kMillisecond);

// The session's first module_root and player.bic decode.
static void BM_OpenSave(benchmark::State& state)
{
    const QString folder = big_save(QStringLiteral("%1mb").arg(state.range(0)), state.range(0) * MB);
    peak_memory::reset();
    for (auto _ : state) {
        SaveEditor ed(SaveGame{folder});
        benchmark::DoNotOptimize(&ed.module_root());
        benchmark::DoNotOptimize(ed.player_bic_tree());
    }
    state.counters["sav_MB"] = double(sav_size(folder)) / MB;
    report_peak(state);
}
BENCHMARK(BM_OpenSave)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond);

// What a commit is measured against: copying the same folder, flushed like the commit's files.
static void BM_PlainCopy100MB(benchmark::State& state)
{
    const QString source = commit_source();
    const QString dest = root().filePath(QStringLiteral("commit-saves/000002 - Copy"));
    peak_memory::reset();
    for (auto _ : state) {
        file_ops().copy_tree(source, dest);
        state.PauseTiming();
        file_ops().remove_tree(dest);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * sav_size(source));
    report_peak(state);
}
BENCHMARK(BM_PlainCopy100MB)->Unit(benchmark::kMillisecond)->MinTime(min_time_or_once(3.0));

// Save as New of the 100 MB save with one edit: 0 a store, 1 a character skill.
static void BM_SaveAs100MB(benchmark::State& state)
{
    const QString source = commit_source();
    const QString dest = root().filePath(QStringLiteral("commit-saves/000002 - Edited"));
    SaveEditor ed(SaveGame{source});
    if (state.range(0) == 0)
        ed.record(test_edits::SetStoreMarkUp{QStringLiteral("bree_market"), 140});
    else
        ed.record(test_edits::SetSkill{3, 9});
    peak_memory::reset();
    for (auto _ : state) {
        ed.save_as(dest);
        state.PauseTiming();
        file_ops().remove_tree(dest);
        state.ResumeTiming();
    }
    state.SetLabel(state.range(0) == 0 ? "store edit" : "character edit");
    state.SetBytesProcessed(state.iterations() * sav_size(source));
    report_peak(state);
}
BENCHMARK(BM_SaveAs100MB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(min_time_or_once(3.0));

// Save as New of the 100 MB save after a sync client touched its archive without changing it
// (its mode set again): the commit reads the archive to tell, every time.
static void BM_SaveAs100MBAfterATouch(benchmark::State& state)
{
    const QString source = commit_source();
    const QString sav = *SaveGame{source}.sav_path();
    const QString dest = root().filePath(QStringLiteral("commit-saves/000002 - Touched"));
    SaveEditor ed(SaveGame{source});
    ed.record(test_edits::SetStoreMarkUp{QStringLiteral("bree_market"), 140});
    ed.settle_identity();
    peak_memory::reset();
    for (auto _ : state) {
        state.PauseTiming();
        QFile::setPermissions(sav, QFile::permissions(sav));
        state.ResumeTiming();
        ed.save_as(dest);
        state.PauseTiming();
        file_ops().remove_tree(dest);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * sav_size(source));
    report_peak(state);
}
BENCHMARK(BM_SaveAs100MBAfterATouch)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// One undo with 200 commands logged: the session is rebuilt from disk and 199 are run again.
static void BM_UndoWith200Commands(benchmark::State& state)
{
    static QTemporaryDir dir;
    const QString folder =
        save_builder::write_save(dir.filePath(QStringLiteral("saves")), QStringLiteral("000001 - Undo"), save_builder::synthetic_parts());
    SaveEditor ed(SaveGame{folder});
    for (int i = 0; i < 200; ++i) {
        if (i % 5 == 4)
            ed.record(test_edits::SetStoreMarkUp{QStringLiteral("bree_market"), 100 + i});
        else
            ed.record(test_edits::SetSkill{i % 8, i % 20 + 1});
    }
    if (ed.command_log().size() != 200)
        state.SkipWithError("commands coalesced");
    peak_memory::reset();
    for (auto _ : state) {
        ed.undo();
        state.PauseTiming();
        ed.redo();
        state.ResumeTiming();
    }
    report_peak(state);
}
BENCHMARK(BM_UndoWith200Commands)->Unit(benchmark::kMillisecond);

// The first undo after 1,000 raw edits spread in turn over 10 areas of the 100 MB save (so no two
// in a row coalesce), and then undoing all of them ("undo_all_s"). "base_MB" is what the process
// holds with those 10 areas decoded and no edit made, "over_base_MB" the peak above it.
static void BM_OneUndoAtThousandEditsOverTenAreas(benchmark::State& state)
{
    const QString folder = big_save(QStringLiteral("100mb"), 100 * MB);
    double undo_all_s = 0, base = 0, peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto ed = std::make_unique<SaveEditor>(SaveGame{folder});
        for (int a = 0; a < 10; ++a)
            ed->area_tree(QStringLiteral("pad_%1").arg(a, 4, 10, QLatin1Char('0')));
        malloc_trim(0);
        peak_memory::reset();
        base = peak_memory::resident_mb();
        for (int i = 0; i < 1000; ++i) {
            const int area = i % 10, creature = (i / 10) * 4 % 400;
            set_raw_field(*ed, QStringLiteral("pad_%1.git").arg(area, 4, 10, QLatin1Char('0')),
                          {{Bytes("Creature List"), creature}, {Bytes("CurrentHitPoints"), std::nullopt}},
                          QString::number(i));
        }
        if (ed->command_log().size() != 1000)
            state.SkipWithError("edits coalesced");
        state.ResumeTiming();
        ed->undo();
        state.PauseTiming();
        const auto start = std::chrono::steady_clock::now();
        while (ed->undo()) {
        }
        undo_all_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        peak = peak_memory::mb();
        if (ed->has_edits())
            state.SkipWithError("edits left after undoing all");
        ed.reset();
        state.ResumeTiming();
    }
    state.counters["undo_all_s"] = undo_all_s;
    state.counters["base_MB"] = base;
    state.counters["peak_MB"] = peak;
    state.counters["over_base_MB"] = peak - base;
}
BENCHMARK(BM_OneUndoAtThousandEditsOverTenAreas)->Unit(benchmark::kMillisecond)->Iterations(1);

namespace {

QString pad_area(int area) { return QStringLiteral("pad_%1").arg(area, 4, 10, QLatin1Char('0')); }

// A session over the 100 MB save with `edits` staged over its first `areas` areas, in turn:
// a creature's hit points, a held item, an item on the ground, the area's properties and the
// character's skills, so no two in a row coalesce. What it took is kept for the counters.
struct StagedSession {
    std::unique_ptr<SaveEditor> editor;
    double base_mb = 0;   // resident with the areas decoded, before any edit
    double staged_mb = 0; // resident after the edits, above base_mb
    double base_heap_mb = 0; // the heap in use with the areas decoded, before any edit
    double worst_edit_ms = 0;
    std::vector<std::pair<QString, GffPath>> fields; // the field each raw edit set; none for the character's

    // With `removal_at`, the edit there removes the first creature of its area's list instead,
    // so every later edit of that list addresses an entry it renumbered.
    StagedSession(int edits, int areas, const QString& folder = big_save(QStringLiteral("100mb"), 100 * MB),
                  int removal_at = -1)
    {
        editor = std::make_unique<SaveEditor>(SaveGame{folder});
        for (int a = 0; a < areas; ++a)
            editor->area_tree(pad_area(a));
        editor->module_tree();
        malloc_trim(0);
        peak_memory::reset();
        base_mb = peak_memory::resident_mb();
        base_heap_mb = double(mallinfo2().uordblks) / double(MB);
        for (int i = 0; i < edits; ++i) {
            const QString target = pad_area(i % areas) + QStringLiteral(".git");
            const int n = i / areas, creature = n % 400;
            const QString value = QString::number(i % 97 + 1);
            GffPath field;
            switch (i % 5) {
            case 0:
                field = {{Bytes("Creature List"), creature}, {Bytes("CurrentHitPoints"), std::nullopt}};
                break;
            case 1:
                field = {{Bytes("Creature List"), creature}, {Bytes("ItemList"), n % 4}, {Bytes("Cost"), std::nullopt}};
                break;
            case 2:
                field = {{Bytes("List"), n % 100}, {Bytes("Cost"), std::nullopt}};
                break;
            case 3:
                field = {{Bytes("AreaProperties"), std::nullopt}, {Bytes("AmbientSndDay"), std::nullopt}};
                break;
            }
            const auto start = std::chrono::steady_clock::now();
            if (i == removal_at) {
                remove_raw_struct(*editor, target, {{Bytes("Creature List"), std::nullopt}}, 0);
                field.clear();
            } else if (field.empty())
                editor->record(test_edits::SetSkill{n % 8, i % 20 + 1});
            else
                set_raw_field(*editor, target, field, value);
            worst_edit_ms = std::max(worst_edit_ms, ms_since(start));
            fields.emplace_back(field.empty() ? QString() : pad_area(i % areas), field);
        }
        staged_mb = peak_memory::resident_mb() - base_mb;
    }

    static double ms_since(std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
};

// What the window reads after a press: the ledger's state, whether undo and redo are offered, the
// footer's count and first rows, and the tree shown.
void read_as_the_window_does(SaveEditor& editor, const QString& shown_area)
{
    benchmark::DoNotOptimize(editor.pending_revision());
    benchmark::DoNotOptimize(editor.can_undo());
    benchmark::DoNotOptimize(editor.can_redo());
    benchmark::DoNotOptimize(editor.undone_count());
    const Ledger& ledger = editor.pending_ledger();
    for (size_t i = 0; i < std::min<size_t>(3, ledger.size()); ++i)
        benchmark::DoNotOptimize(ledger[i].summary.size());
    benchmark::DoNotOptimize(editor.area_tree(shown_area).root.fields.size());
}

// Every press of a walk, each timed with what the window reads after it.
template <class Press> void time_walk(benchmark::State& state, SaveEditor& editor, int areas, Press press)
{
    std::vector<double> steps;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0;; ++i) {
        const auto step = std::chrono::steady_clock::now();
        if (!press())
            break;
        read_as_the_window_does(editor, pad_area(i % areas));
        steps.push_back(StagedSession::ms_since(step));
    }
    const double total = StagedSession::ms_since(start) / 1000.0;
    std::sort(steps.begin(), steps.end());
    state.counters["worst_step_ms"] = steps.empty() ? 0 : steps.back();
    state.counters["median_step_ms"] = steps.empty() ? 0 : steps[steps.size() / 2];
    state.counters["total_s"] = total;
}

void report_session(benchmark::State& state, const StagedSession& session)
{
    state.counters["worst_edit_ms"] = session.worst_edit_ms;
    state.counters["base_MB"] = session.base_mb;
    state.counters["staged_MB"] = session.staged_mb;
    state.counters["peak_MB"] = peak_memory::mb();
    state.counters["over_base_MB"] = peak_memory::mb() - session.base_mb;
}

} // namespace

// After (edits, areas) staged edits and `before` (untimed), every press of `press` until it
// refuses; the log must then hold `log_after(edits)` commands.
template <class Before, class Press, class LogAfter>
void walk_whole_log(benchmark::State& state, Before before, Press press, LogAfter log_after)
{
    for (auto _ : state) {
        state.PauseTiming();
        StagedSession session(int(state.range(0)), int(state.range(1)));
        if (session.editor->command_log().size() != size_t(state.range(0)))
            state.SkipWithError("edits coalesced");
        before(*session.editor);
        state.ResumeTiming();
        time_walk(state, *session.editor, int(state.range(1)), [&] { return press(*session.editor); });
        state.PauseTiming();
        if (session.editor->command_log().size() != log_after(size_t(state.range(0))))
            state.SkipWithError("the walk did not end where it should");
        report_session(state, session);
        session.editor.reset();
        state.ResumeTiming();
    }
}

// The (edits, areas) the walks run over, once each.
void long_logs(benchmark::internal::Benchmark* b)
{
    b->Args({1000, 10})->Args({3000, 10})->Args({10000, 10})->Args({3000, 1})->Args({1000, 80});
    b->Unit(benchmark::kMillisecond)->Iterations(1);
}

// Undo pressed until nothing is left, after (edits, areas) staged edits.
static void BM_UndoAllOneByOne(benchmark::State& state)
{
    walk_whole_log(
        state, [](SaveEditor&) {}, [](SaveEditor& ed) { return ed.undo(); }, [](size_t) { return size_t(0); });
}
BENCHMARK(BM_UndoAllOneByOne)->Apply(long_logs);

// Redo pressed until nothing is left to redo, after staging (edits, areas) edits and undoing them all.
static void BM_RedoAllOneByOne(benchmark::State& state)
{
    walk_whole_log(
        state,
        [](SaveEditor& ed) {
            while (ed.undo()) {
            }
        },
        [](SaveEditor& ed) { return ed.redo(); }, [](size_t edits) { return edits; });
}
BENCHMARK(BM_RedoAllOneByOne)->Apply(long_logs);

// The ledger's Discard of one row after (edits) staged edits over 10 areas: the row the edit at an
// early (0), a middle (1) or a late (2) place filed, read as the window does; then one undo.
static void BM_DiscardOneChange(benchmark::State& state)
{
    const int edits = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        StagedSession session(edits, 10);
        const int near = state.range(1) == 0 ? edits / 50 : state.range(1) == 1 ? edits / 2 : edits - edits / 50;
        int at = near;
        while (at < edits && session.fields[size_t(at)].first.isEmpty())
            ++at;
        // The row the raw edit there filed (or filed again).
        std::optional<ChangeRef> row;
        for (const PendingChange& r : session.editor->pending_ledger()) {
            const auto* text = r.key.size() == 2 ? std::get_if<QString>(&r.key[0]) : nullptr;
            const auto* field = r.key.size() == 2 ? std::get_if<GffPath>(&r.key[1]) : nullptr;
            if (at < edits && text && field && *field == session.fields[size_t(at)].second &&
                text->startsWith(session.fields[size_t(at)].first, Qt::CaseInsensitive))
                row = ChangeRef{r.kind, r.key};
        }
        if (!row) {
            state.SkipWithError("no row to discard");
            break;
        }
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        if (!session.editor->discard_change(row->kind, row->key))
            state.SkipWithError("row not found");
        read_as_the_window_does(*session.editor, pad_area(at % 10));
        state.counters["discard_ms"] = StagedSession::ms_since(start);
        const auto undo = std::chrono::steady_clock::now();
        session.editor->undo();
        read_as_the_window_does(*session.editor, pad_area(at % 10));
        state.counters["undo_after_ms"] = StagedSession::ms_since(undo);
        state.PauseTiming();
        report_session(state, session);
        session.editor.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DiscardOneChange)
    ->ArgsProduct({{1000, 3000, 10000}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The first edit after walking back a quarter of (edits) staged edits over 10 areas: it drops
// every undone command and what was kept to redo them. Timed with what the window reads after
// it, and then the next undo.
static void BM_EditAfterLongWalkBack(benchmark::State& state)
{
    const int edits = int(state.range(0)), back = edits / 4;
    for (auto _ : state) {
        state.PauseTiming();
        StagedSession session(edits, 10);
        for (int i = 0; i < back; ++i)
            session.editor->undo();
        if (session.editor->undone_count() != back)
            state.SkipWithError("the walk back stopped short");
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        set_raw_field(*session.editor, pad_area(3) + QStringLiteral(".git"),
                      {{Bytes("Creature List"), 399}, {Bytes("CurrentHitPoints"), std::nullopt}}, QStringLiteral("5"));
        read_as_the_window_does(*session.editor, pad_area(3));
        state.counters["edit_ms"] = StagedSession::ms_since(start);
        const auto undo = std::chrono::steady_clock::now();
        session.editor->undo();
        read_as_the_window_does(*session.editor, pad_area(3));
        state.counters["undo_after_ms"] = StagedSession::ms_since(undo);
        state.PauseTiming();
        if (session.editor->can_redo() != true || session.editor->undone_count() != 1)
            state.SkipWithError("the edit kept what was undone before it");
        state.counters["dropped"] = back;
        report_session(state, session);
        session.editor.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EditAfterLongWalkBack)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The ledger's Discard of a row that must be refused, after (edits) staged edits over 10 areas:
// an early edit removed the first creature of its area's list, and the later edits of that list
// address the entries it renumbered.
static void BM_RefusedDiscard(benchmark::State& state)
{
    const int edits = int(state.range(0)), at = edits / 50 / 10 * 10; // in the first area, whose creatures later edits change
    for (auto _ : state) {
        state.PauseTiming();
        StagedSession session(edits, 10, big_save(QStringLiteral("100mb"), 100 * MB), at);
        std::optional<ChangeRef> row;
        for (const PendingChange& r : session.editor->pending_ledger())
            if (const auto* how = r.key.size() == 4 ? std::get_if<QString>(&r.key[2]) : nullptr;
                how && *how == QLatin1String("remove"))
                row = ChangeRef{r.kind, r.key};
        if (!row) {
            state.SkipWithError("no row of the removal");
            break;
        }
        const size_t log = session.editor->command_log().size();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        bool refused = false;
        try {
            session.editor->discard_change(row->kind, row->key);
        } catch (const SaveEditError&) {
            refused = true;
        }
        read_as_the_window_does(*session.editor, pad_area(at % 10));
        state.counters["discard_ms"] = StagedSession::ms_since(start);
        state.PauseTiming();
        if (!refused || session.editor->command_log().size() != log)
            state.SkipWithError("the discard was not refused");
        report_session(state, session);
        session.editor.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RefusedDiscard)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Save as New of the 100 MB save after 3,000 staged edits over 10 areas.
static void BM_SaveAsAfterThreeThousandEdits(benchmark::State& state)
{
    const QString dest = root().filePath(QStringLiteral("commit-saves/000003 - Edited"));
    StagedSession session(3000, 10, commit_source());
    for (auto _ : state) {
        session.editor->save_as(dest);
        state.PauseTiming();
        file_ops().remove_tree(dest);
        state.ResumeTiming();
    }
    report_session(state, session);
}
BENCHMARK(BM_SaveAsAfterThreeThousandEdits)->Unit(benchmark::kMillisecond)->Iterations(2);

// Two identical 100 MB saves (bytes only), and two where every area's .git differs (every one decoded).
static void BM_DiffSaves100MB(benchmark::State& state)
{
    const bool every_area = state.range(0) == 1;
    const QString a = big_save(QStringLiteral("100mb"), 100 * MB);
    const QString b = every_area ? big_save(QStringLiteral("100mb-other"), 100 * MB, 1)
                                 : big_save(QStringLiteral("100mb-copy"), 100 * MB);
    peak_memory::reset();
    int differing = 0;
    for (auto _ : state) {
        const SaveDiff diff = diff_saves(SaveGame{a}, SaveGame{b}, 200);
        differing = int(diff.resources.size());
        benchmark::DoNotOptimize(diff.resources.data());
    }
    state.SetLabel(every_area ? "every area differs" : "identical");
    state.counters["differing"] = differing;
    state.SetBytesProcessed(state.iterations() * (sav_size(a) + sav_size(b)));
    report_peak(state);
}
BENCHMARK(BM_DiffSaves100MB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Discarding the first row of a 200-command log in which list entries are inserted and removed
// throughout: its key is walked back through every renumbering and the later commands checked.
static void BM_DiscardRowUnder200Renumberings(benchmark::State& state)
{
    using namespace test_edits;
    static QTemporaryDir dir;
    const QString folder = save_builder::write_save(dir.filePath(QStringLiteral("saves")),
                                                    QStringLiteral("000001 - Discard"), save_builder::synthetic_parts());
    const GffPath vars = path({{"VarTable", std::nullopt}});
    SaveEditor ed(SaveGame{folder});
    ed.record(SetModuleInt{path({{"VarTable", 2}}), "Value", 7});
    for (int i = 1; i < 200; ++i) {
        if (i % 2)
            ed.record(AppendModuleEntry{vars, "Value", i, 0});
        else
            ed.record(RemoveModuleEntry{vars, 0});
    }
    if (ed.command_log().size() != 200)
        state.SkipWithError("commands missing");
    const PendingChange row = ed.pending_changes().front();
    const std::vector<CommandPtr> log = ed.command_log();
    peak_memory::reset();
    for (auto _ : state) {
        if (!ed.discard_change(row.kind, row.key))
            state.SkipWithError("row not found");
        state.PauseTiming();
        ed.discard();
        for (const CommandPtr& command : log)
            ed.record_command(command);
        state.ResumeTiming();
    }
    report_peak(state);
}
BENCHMARK(BM_DiscardRowUnder200Renumberings)->Unit(benchmark::kMillisecond);

// The first fresh ObjectId of a session on a 100 MB save: every area of the archive is searched
// for the ids it holds. The sample's items take ids up to 0x7EFFFFFF, so the session refuses
// once the search is done; the search is what is timed.
static void BM_FirstFreshIdOn100MBSave(benchmark::State& state)
{
    const QString folder = big_save(QStringLiteral("100mb"), 100 * MB);
    peak_memory::reset();
    for (auto _ : state) {
        SaveEditor ed(SaveGame{folder});
        try {
            benchmark::DoNotOptimize(ed.new_object_id());
        } catch (const SaveEditError&) {
        }
    }
    state.SetBytesProcessed(state.iterations() * sav_size(folder));
    report_peak(state);
}
BENCHMARK(BM_FirstFreshIdOn100MBSave)->Unit(benchmark::kMillisecond);

namespace {

// What the heap holds now, in MB: what a session keeps, whatever the allocator has not yet
// handed back to the system.
double heap_mb()
{
    return double(mallinfo2().uordblks) / double(MB);
}

// A session over the 100 MB save with `edits` random edits of every kind over its first 10
// areas, as a long session mixes them: creatures added and removed, area items duplicated and
// removed, properties appended to them, level-ups, module variables, raw fields of creatures and
// items and the character's skills. Edits the save refuses (an index past a list's end) are
// counted and left out.
struct MixedSession {
    std::unique_ptr<SaveEditor> editor;
    double base_heap_mb = 0; // with the areas decoded, before any edit
    int refused = 0;

    explicit MixedSession(int edits, unsigned seed = 20261218)
    {
        editor = std::make_unique<SaveEditor>(SaveGame{big_save(QStringLiteral("100mb"), 100 * MB)});
        SaveEditor& ed = *editor;
        for (int a = 0; a < 10; ++a)
            ed.area_tree(pad_area(a));
        ed.module_tree();
        ed.player_bic_tree();
        malloc_trim(0);
        base_heap_mb = heap_mb();
        std::mt19937 rng(seed);
        const auto pick = [&](int n) { return int(rng() % unsigned(n)); };
        int level = 9;
        while (int(ed.command_log().size()) < edits) {
            const QString area = pad_area(pick(10)), git = area + QStringLiteral(".git");
            const GffPath creatures{{Bytes("Creature List"), std::nullopt}};
            const GffPath item{{Bytes("List"), pick(100)}};
            try {
                switch (pick(20)) {
                case 0:
                    add_raw_struct(ed, git, creatures, pick(400));
                    break;
                case 1:
                    remove_raw_struct(ed, git, creatures, pick(400));
                    break;
                case 2:
                    duplicate_area_item(ed, area, item);
                    break;
                case 3:
                    remove_area_item(ed, area, item);
                    break;
                case 4:
                case 5:
                    add_area_property(ed, area, item, {.property_name = 6, .cost_table = 2, .cost_value = 1});
                    break;
                case 6: {
                    LevelGains gains;
                    gains.class_id = 4;
                    gains.character_level = level;
                    gains.class_level = level - 3;
                    gains.hit_die = 10;
                    gains.bab_gain = 1;
                    gains.skill_point_base = 2;
                    AddLevelChoices choices;
                    choices.skill_ranks = {{pick(8), 10 + level}};
                    add_class_level(ed, 4, gains, choices);
                    ++level;
                    break;
                }
                case 7:
                case 8:
                    set_variable(ed, pick(3), QString::number(pick(1000)));
                    break;
                case 9:
                case 10:
                    ed.record(test_edits::SetSkill{pick(8), pick(20) + 1});
                    break;
                case 11:
                case 12:
                case 13:
                    set_raw_field(ed, git, {{Bytes("List"), pick(100)}, {Bytes("Cost"), std::nullopt}},
                                  QString::number(pick(5000)));
                    break;
                default:
                    set_raw_field(ed, git,
                                  {{Bytes("Creature List"), pick(400)}, {Bytes("CurrentHitPoints"), std::nullopt}},
                                  QString::number(pick(97) + 1));
                    break;
                }
            } catch (const SaveEditError&) {
                ++refused;
            }
        }
    }
};

double median_of(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double worst_of(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

} // namespace

// The ledger's Discard of rows spread over a session of (edits) random edits of every kind,
// structural ones included: a row at every twentieth of the ledger in turn, each timed with what
// the window reads after it. A discard the session refuses (a later edit refers to entries the
// row's edit renumbered) counts among the presses but not among "discarded".
static void BM_DiscardRowsSpreadOverMixedLog(benchmark::State& state)
{
    const int edits = int(state.range(0)), presses = 20;
    for (auto _ : state) {
        state.PauseTiming();
        MixedSession session(edits);
        SaveEditor& ed = *session.editor;
        state.ResumeTiming();
        std::vector<double> all, done;
        for (int i = 0; i < presses; ++i) {
            const Ledger& ledger = ed.pending_ledger();
            if (ledger.empty())
                break;
            const PendingChange row = ledger[ledger.size() * size_t(i) / presses];
            const auto start = std::chrono::steady_clock::now();
            bool discarded = false;
            try {
                discarded = ed.discard_change(row.kind, row.key);
            } catch (const SaveEditError&) {
            }
            read_as_the_window_does(ed, pad_area(i % 10));
            const double ms = StagedSession::ms_since(start);
            all.push_back(ms);
            if (discarded)
                done.push_back(ms);
        }
        state.PauseTiming();
        state.counters["median_ms"] = median_of(all);
        state.counters["worst_ms"] = worst_of(all);
        state.counters["median_done_ms"] = median_of(done);
        state.counters["worst_done_ms"] = worst_of(done);
        state.counters["discarded"] = double(done.size());
        state.counters["presses"] = double(all.size());
        state.counters["rows"] = double(ed.pending_count());
        session.editor.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DiscardRowsSpreadOverMixedLog)->Arg(200)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Undo pressed until nothing is left, then redo until everything is back, over a session of
// (edits) random edits of every kind: every press timed with what the window reads after it.
static void BM_UndoRedoWalkOverMixedLog(benchmark::State& state)
{
    const int edits = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        MixedSession session(edits);
        SaveEditor& ed = *session.editor;
        state.ResumeTiming();
        const auto walk = [&](bool back) {
            std::vector<double> steps;
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0;; ++i) {
                const auto step = std::chrono::steady_clock::now();
                if (!(back ? ed.undo() : ed.redo()))
                    break;
                read_as_the_window_does(ed, pad_area(i % 10));
                steps.push_back(StagedSession::ms_since(step));
            }
            const double total = StagedSession::ms_since(start) / 1000.0;
            const std::string name = back ? "undo" : "redo";
            state.counters[name + "_median_ms"] = median_of(steps);
            state.counters[name + "_worst_ms"] = worst_of(steps);
            state.counters[name + "_over_16ms"] = double(std::count_if(steps.begin(), steps.end(), [](double ms) { return ms > 16; }));
            state.counters[name + "_all_s"] = total;
        };
        walk(true);
        walk(false);
        state.PauseTiming();
        if (int(ed.command_log().size()) != edits)
            state.SkipWithError("the walks did not bring every edit back");
        session.editor.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_UndoRedoWalkOverMixedLog)->Arg(200)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond)->Iterations(1);

// What the session holds after 10 discards in a row of rows from the first half of the ledger,
// after (edits) staged edits over 10 areas, against what a fresh session fed the same log holds
// (its checkpoints included). "held_MB" is the heap above the save's decoded areas after each
// discard, as soon as it returns; "settled_MB" once what it set aside is freed; "climb_MB" how much
// more the last discard left held than the first.
static void BM_HeldAfterTenDiscards(benchmark::State& state)
{
    const int edits = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        StagedSession session(edits, 10);
        SaveEditor& ed = *session.editor;
        state.counters["staged_MB"] = heap_mb() - session.base_heap_mb;
        state.ResumeTiming();
        std::vector<double> held, times;
        for (int i = 0; i < 10; ++i) {
            const Ledger& ledger = ed.pending_ledger();
            // Rows of raw edits, which nothing later refers to by index, from the first half.
            const PendingChange row = ledger[ledger.size() * size_t(i + 1) / 25];
            const auto start = std::chrono::steady_clock::now();
            if (!ed.discard_change(row.kind, row.key))
                state.SkipWithError("row not found");
            read_as_the_window_does(ed, pad_area(i));
            times.push_back(StagedSession::ms_since(start));
            held.push_back(heap_mb());
        }
        state.PauseTiming();
        ed.settle_freeing();
        const double settled = heap_mb();
        // The same log in a fresh session over the same save, once the first is gone.
        const std::vector<CommandPtr> log = ed.command_log();
        session.editor.reset();
        {
            SaveEditor fresh(SaveGame{big_save(QStringLiteral("100mb"), 100 * MB)});
            for (int a = 0; a < 10; ++a)
                fresh.area_tree(pad_area(a));
            fresh.module_tree();
            const double fresh_base = heap_mb();
            for (const CommandPtr& command : log)
                fresh.record_command(command);
            fresh.settle_freeing();
            state.counters["fresh_MB"] = heap_mb() - fresh_base;
            state.counters["held_MB"] = held.back() - session.base_heap_mb;
            state.counters["settled_MB"] = settled - session.base_heap_mb;
            state.counters["climb_MB"] = held.back() - held.front();
        }
        state.counters["median_discard_ms"] = median_of(times);
        state.counters["worst_discard_ms"] = worst_of(times);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HeldAfterTenDiscards)->Arg(200)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);
