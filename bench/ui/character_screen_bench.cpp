// The Character screen on a level-40 character with 300 feats: built and painted the first time
// its section is shown, and rebuilt after one staged edit; then its Feats and Skills tabs while
// editing, the same two ways, and the Details tab after one edit.
#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_reader.h"
#include "brinmarch/formats/gff_writer.h"
#include "quillmoor/edits/character_edits.h"
#include "quillmoor/save/save_scan.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/window/editor_services.h"
#include "quillmoor/ui/screens/character_screen.h"
#include "quillmoor/ui/app/settings.h"
#include "quillmoor/ui/kit/widgets.h"
#include "quillmoor/ui/window/window.h"
#include "support/save_builder.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace quillmoor;
using brinmarch::GffField;
using brinmarch::GffList;
using brinmarch::GffStruct;
using brinmarch::GffType;

namespace
{

const QString& epic_user()
{
    static QTemporaryDir dir;
    static bool made = false;
    if (!made) {
        made = true;
        save_builder::Parts parts = save_builder::synthetic_parts();
        brinmarch::Gff bic = brinmarch::read_gff(parts.player_bic);
        GffList classes;
        for (auto [cls, level] : {std::pair{4, 20}, std::pair{10, 20}}) {
            GffStruct c(2);
            c.set("Class", GffField::integer(GffType::Int, cls));
            c.set("ClassLevel", GffField::integer(GffType::Short, level));
            classes.structs.push_back(c);
        }
        bic.root.set("ClassList", GffField::list(classes));
        bic.root.set("Experience", GffField::integer(GffType::Dword, 780000));
        GffList feats;
        for (int feat = 0; feat < 300; ++feat) {
            feats.structs.emplace_back(1);
            feats.structs.back().set("Feat", GffField::integer(GffType::Word, feat));
        }
        bic.root.set("FeatList", GffField::list(feats));
        GffList skills;
        for (int skill = 0; skill < 28; ++skill) {
            skills.structs.emplace_back(0);
            skills.structs.back().set("Rank", GffField::integer(GffType::Byte, skill % 20));
        }
        bic.root.set("SkillList", GffField::list(skills));
        parts.player_bic = brinmarch::write_gff(bic);
        parts.module.root.set("Mod_PlayerList", GffField::list(GffList({bic.root})));
        save_builder::write_save(dir.filePath(QStringLiteral("saves")), QStringLiteral("000001 - Epic"),
                                 parts);
    }
    static const QString path = dir.path();
    return path;
}

void BM_CharacterFirstPaint(benchmark::State& state)
{
    const QString user = epic_user();
    QTemporaryDir settings;
    ui::StandaloneHost host(std::nullopt, user, settings.path());
    ui::SaveEditorWindow window(scan_all_saves(user, {}), &host);
    window.resize(1600, 1000);
    window.show();
    for (auto _ : state) {
        ui::CharacterScreen screen(window.services());
        screen.resize(1364, 880);
        benchmark::DoNotOptimize(screen.grab());
    }
}
BENCHMARK(BM_CharacterFirstPaint)->Unit(benchmark::kMillisecond);

void BM_CharacterRefreshAfterOneEdit(benchmark::State& state)
{
    const QString user = epic_user();
    QTemporaryDir settings;
    ui::StandaloneHost host(std::nullopt, user, settings.path());
    ui::SaveEditorWindow window(scan_all_saves(user, {}), &host);
    window.show();
    ui::CharacterScreen screen(window.services());
    screen.resize(1364, 880);
    set_character_field(window.session(), QStringLiteral("Str"), 18, QStringLiteral("Strength"));
    qint64 score = 18;
    for (auto _ : state) {
        set_character_field(window.session(), QStringLiteral("Str"), ++score % 40 + 3,
                            QStringLiteral("Strength"));
        screen.refresh();
        benchmark::DoNotOptimize(screen.grab());
    }
}
BENCHMARK(BM_CharacterRefreshAfterOneEdit)->Unit(benchmark::kMillisecond);

struct Editing {
    QTemporaryDir settings;
    ui::StandaloneHost host{std::nullopt, epic_user(), settings.path()};
    ui::SaveEditorWindow window{scan_all_saves(epic_user(), {}), &host};
    Editing()
    {
        window.resize(1600, 1000);
        window.show();
        window.edit_pill()->click();
    }
};

void tab_first_paint(benchmark::State& state, const QString& tab)
{
    Editing editing;
    for (auto _ : state) {
        ui::CharacterScreen screen(editing.window.services());
        screen.resize(1364, 880);
        screen.show_tab(tab);
        benchmark::DoNotOptimize(screen.grab());
    }
}

void BM_FeatsTabFirstPaint(benchmark::State& state)
{
    tab_first_paint(state, QStringLiteral("feats"));
}
BENCHMARK(BM_FeatsTabFirstPaint)->Unit(benchmark::kMillisecond);

void BM_SkillsTabFirstPaint(benchmark::State& state)
{
    tab_first_paint(state, QStringLiteral("skills"));
}
BENCHMARK(BM_SkillsTabFirstPaint)->Unit(benchmark::kMillisecond);

// One skill's rank changed by its stepper's commit, with the Skills tab shown while editing.
void BM_SkillsTabRefreshAfterOneEdit(benchmark::State& state)
{
    Editing editing;
    ui::CharacterScreen screen(editing.window.services());
    screen.resize(1364, 880);
    screen.show_tab(QStringLiteral("skills"));
    static const QRegularExpression row(QStringLiteral("^skill_\\d+$"));
    if (screen.tab_body(QStringLiteral("skills"))->findChildren<QWidget*>(row).size() != 28)
        state.SkipWithError("the skill rows are not there");
    qint64 rank = 3;
    for (auto _ : state) {
        set_skill_rank(editing.window.session(), 3, ++rank % 20, QStringLiteral("Skill 3"));
        screen.refresh();
        // With what the refresh left for the event loop.
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(screen.grab());
    }
}
BENCHMARK(BM_SkillsTabRefreshAfterOneEdit)->Unit(benchmark::kMillisecond);

// One stored field changed by its stepper's commit, with the Details tab shown while editing.
void BM_DetailsTabRefreshAfterOneEdit(benchmark::State& state)
{
    Editing editing;
    ui::CharacterScreen screen(editing.window.services());
    screen.resize(1364, 880);
    screen.show_tab(QStringLiteral("details"));
    if (!screen.tab_body(QStringLiteral("details"))->findChild<QWidget*>(QStringLiteral("detail_Gold")))
        state.SkipWithError("the Gold row is not there");
    qint64 gold = 100;
    for (auto _ : state) {
        set_character_field(editing.window.session(), QStringLiteral("Gold"), ++gold, QStringLiteral("Gold"));
        screen.refresh();
        // With what the refresh left for the event loop.
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(screen.grab());
    }
}
BENCHMARK(BM_DetailsTabRefreshAfterOneEdit)->Unit(benchmark::kMillisecond);

// The feat rows the Feats tab has built so far.
int feat_rows(const ui::CharacterScreen& screen)
{
    static const QRegularExpression row(QStringLiteral("^feat_\\d+$"));
    return int(screen.tab_body(QStringLiteral("feats"))->findChildren<QWidget*>(row).size());
}

// The Feats tab from its first paint until the event loop has filled in every row.
void BM_FeatsTabFilledIn(benchmark::State& state)
{
    Editing editing;
    for (auto _ : state) {
        ui::CharacterScreen screen(editing.window.services());
        screen.resize(1364, 880);
        screen.show_tab(QStringLiteral("feats"));
        for (int turn = 0; turn < 100 && feat_rows(screen) < 300; ++turn)
            QCoreApplication::processEvents();
        benchmark::DoNotOptimize(screen.grab());
    }
}
BENCHMARK(BM_FeatsTabFilledIn)->Unit(benchmark::kMillisecond);

void BM_FeatsTabRefreshAfterOneEdit(benchmark::State& state)
{
    Editing editing;
    ui::CharacterScreen screen(editing.window.services());
    screen.resize(1364, 880);
    screen.show_tab(QStringLiteral("feats"));
    // Every row in place first, as it is by the time a player edits: a long list fills in through
    // the event loop.
    for (int turn = 0; turn < 100 && feat_rows(screen) < 300; ++turn)
        QCoreApplication::processEvents();
    if (feat_rows(screen) != 300) state.SkipWithError("the feat rows did not fill in");
    bool held = true;
    for (auto _ : state) {
        // Removing and adding back one feat: every other staged edit leaves the list as it was.
        if (held)
            remove_feat(editing.window.session(), 5);
        else
            add_feat(editing.window.session(), 5);
        held = !held;
        screen.refresh();
        // With what the refresh left for the event loop.
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(screen.grab());
    }
}
BENCHMARK(BM_FeatsTabRefreshAfterOneEdit)->Unit(benchmark::kMillisecond);

} // namespace
