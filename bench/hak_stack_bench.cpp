/*
 * Times 2DA lookups through a stack of thirty haks over a base game, and a stable sort of 10,000
 * names in win_less order. The lookups share one installation, written to a temporary folder on
 * first use and kept for the later runs. Their four variants differ in whether the caches are
 * cleared before each read, and whether read_text or read_2da answers it. The sort needs no files
 * and shares no state with the lookups.
 */
#include "brinmarch/game_data/hak_stack.h"
#include "brinmarch/natural_sort.h"
#include "support/corpus.h"
#include "support/erf_builder.h"
#include "support/key_bif_builder.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>

using namespace brinmarch;

namespace
{

// The seed makes each table's text its own: row 3 of seed 7 reads "3  Row_7  21".
QByteArray small_table(int seed)
{
    QByteArray text = "2DA V2.0\n\n   Label  Value\n";
    for (int row = 0; row < 20; ++row)
        text += QByteArray::number(row) + "  Row_" + QByteArray::number(seed) + "  " +
                QByteArray::number(row * seed) + "\n";
    return text;
}

// A base game (the fixture tables when present, else 300 synthetic ones) under 30 haks of
// 1,500 resources each: models, textures, scripts and a few 2DA tables per hak.
struct ThirtyHaks {
    // Declared before the stack, so it is destroyed after it and the files stay in place for as
    // long as the stack exists.
    QTemporaryDir tmp;
    std::optional<HakStack> stack;
    QStringList names; // table names read, mixing hak and base-game answers

    ThirtyHaks()
    {
        const QString game = tmp.path() + "/game";
        const QString hak_dir = tmp.path() + "/hak";
        QDir().mkpath(hak_dir);

        std::vector<fixtures::BifResource> base;
        QStringList base_names;
        for (const QString& path : corpus::files({"2da"}, {".2da"})) {
            const QString resref = QFileInfo(path).completeBaseName().toLower();
            // A resource name holds at most 16 characters. Of files whose names match once
            // lowered, the first one found is kept.
            if (resref.size() <= 16 && !base_names.contains(resref)) {
                base.push_back({resref, 2017, corpus::read(path)});
                base_names << resref;
            }
        }
        if (base.empty()) {
            for (int i = 0; i < 300; ++i) {
                base_names << QStringLiteral("base_%1").arg(i);
                base.push_back({base_names.back(), 2017, small_table(i)});
            }
        }
        fixtures::write_install(game, {{"data\\2da.bif", base}});

        QStringList hak_names;
        for (int h = 0; h < 30; ++h) {
            std::vector<erf_builder::Resource> resources;
            for (int r = 0; r < 1500; ++r) {
                // Gives 500 resources of each type per hak.
                const int type = r % 3 == 0 ? 2002 : r % 3 == 1 ? 3 : 2010; // mdl, tga, ncs
                resources.push_back({QStringLiteral("h%1_res%2").arg(h).arg(r), type, QByteArray(64, 'x')});
            }
            // The hak number is part of the name, so such a table has one source: hak 23 alone
            // holds hak23_tab0 to hak23_tab4.
            for (int t = 0; t < 5; ++t)
                resources.push_back(
                    {QStringLiteral("hak%1_tab%2").arg(h).arg(t), 2017, small_table(h * 10 + t)});
            // Two base tables overridden by every tenth hak.
            if (h % 10 == 9) {
                // Haks 9, 19 and 29 get these, so both names occur in three haks as well as in the
                // base game.
                resources.push_back({base_names.value(0), 2017, small_table(h)});
                resources.push_back({base_names.value(1), 2017, small_table(h)});
            }
            const QString name = QStringLiteral("bench_hak_%1").arg(h);
            erf_builder::write_file(hak_dir + "/" + name + ".hak", erf_builder::build(resources));
            hak_names << name;
        }
        // Comes after the haks and the game folder are on disk.
        stack = HakStack::for_module(hak_names, hak_dir, game);

        // 1,000 reads: a third answered by a late hak, the rest by the base game.
        for (int i = 0; i < 1000; ++i) {
            // For i = 33 this asks for hak23_tab3. The table number follows from i % 10, so these
            // 334 reads go round just ten different tables, one in each of haks 20 to 29.
            if (i % 3 == 0)
                names << QStringLiteral("hak%1_tab%2").arg(20 + i % 10).arg(i % 5);
            else
                names << base_names.value(i % base_names.size());
        }
    }
};

ThirtyHaks& thirty_haks()
{
    // Built on the first call, so a run limited to the sort does not write the 45,000 filler
    // resources.
    static ThirtyHaks setup;
    return setup;
}

void BM_HakStackRead2daThirtyHaks(benchmark::State& state)
{
    ThirtyHaks& s = thirty_haks();
    const bool cold = state.range(0) != 0;
    const bool text_only = state.range(1) != 0;
    // Cold reads cost tens of milliseconds each: time the first hundred only.
    const QStringList names = cold ? s.names.mid(0, 100) : s.names;
    // This untimed pass adds up the text sizes for the byte rate. It also reads each name once, so
    // the warm runs do not start from an unused stack.
    qint64 bytes = 0;
    for (const QString& name : names)
        if (const auto text = s.stack->read_text(name, 2017)) bytes += text->size();
    for (auto _ : state) {
        int found = 0;
        for (const QString& name : names) {
            // Inside the timed loop, so the clearing itself is part of the cold figure.
            if (cold) // as if no reader survived: hak directories and the KEY index parsed again
                clear_hak_stack_caches();
            found +=
                text_only ? s.stack->read_text(name, 2017).has_value() : s.stack->read_2da(name).has_value();
        }
        benchmark::DoNotOptimize(found);
    }
    // Items are single reads: 100 per iteration when cold, 1,000 when warm.
    state.SetItemsProcessed(state.iterations() * names.size());
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_HakStackRead2daThirtyHaks)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"cold", "text_only"})
    ->Unit(benchmark::kMillisecond);

QStringList feat_like_names(int count)
{
    const char* stems[] = {"Weapon Focus (",      "Epic Spell ", "Skill Focus: ", "Great Strength ",
                           "Improved Critical (", "Mod ",        "Spell Focus ",  "Bonus Feat ",
                           "Armor Proficiency ",  "Zen Archery"};
    // A fixed seed, so repeated runs of one build sort the same names.
    std::mt19937 rng(42);
    QStringList out;
    for (int i = 0; i < count; ++i) {
        QString name = QString::fromLatin1(stems[rng() % 10]);
        if (rng() % 2) name = name.toUpper();
        name += QString::number(rng() % 500);
        // About a third get a level padded to a width of one to three: 7 at width 3 becomes 007,
        // while 12 at width 1 stays 12. Such zeros give the comparison numbers of unequal length.
        if (rng() % 3 == 0)
            name +=
                QStringLiteral(" Level ") + QString::number(rng() % 40).rightJustified(rng() % 3 + 1, '0');
        out << name;
    }
    return out;
}

void BM_WinCompareSort10000(benchmark::State& state)
{
    const QStringList names = feat_like_names(10000);
    qint64 bytes = 0;
    for (const QString& n : names)
        bytes += n.size() * 2;
    for (auto _ : state) {
        // Each pass must start from the unsorted list. The copy shares its data until begin()
        // detaches it, so the real copying happens inside the timed part.
        QStringList copy = names;
        std::stable_sort(copy.begin(), copy.end(),
                         [](const QString& a, const QString& b) { return win_less(a, b); });
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(state.iterations() * names.size());
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_WinCompareSort10000)->Unit(benchmark::kMillisecond);

} // namespace
