// Item copies and raw edits at the sizes real saves reach: a bag of 100 items copied into the
// inventory of a save with 20 areas (every id fresh, the areas scanned for ids), and 1,000 raw
// field edits on a 30,000-field .git followed by undoing them all, or by one undo.
#include "quillmoor/edits/items.h"
#include "brinmarch/formats/gff_reader.h"
#include "brinmarch/formats/gff_writer.h"
#include "quillmoor/edits/raw_edits.h"
#include "quillmoor/save/save_game.h"
#include "quillmoor/session/save_editor.h"
#include "support/save_builder.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

using namespace quillmoor;
using namespace brinmarch;

namespace
{

QTemporaryDir& root()
{
    static QTemporaryDir dir;
    return dir;
}

GffStruct bench_item(std::int64_t id)
{
    GffStruct s(0);
    s.set("ObjectId", GffField::integer(GffType::Dword, id));
    s.set("BaseItem", GffField::integer(GffType::Int, 24));
    s.set("Tag", GffField::string(GffType::CExoString, "bench_item"));
    s.set("TemplateResRef", GffField::string(GffType::CResRef, "bench_item"));
    s.set("Repos_PosX", GffField::integer(GffType::Word, 0));
    s.set("Repos_Posy", GffField::integer(GffType::Word, 0));
    s.set("PropertiesList", GffField::list(GffList()));
    return s;
}

// The synthetic save with 20 areas in all and a bag of 100 items carried last.
const QString& bag_save()
{
    static const QString folder = [] {
        save_builder::Parts parts = save_builder::synthetic_parts();
        while (parts.areas.size() < 20) {
            save_builder::Area a = parts.areas.back();
            a.resref = QStringLiteral("area_%1").arg(parts.areas.size());
            parts.areas.push_back(std::move(a));
        }
        GffStruct bag = bench_item(5000);
        GffList inside;
        for (int i = 0; i < 100; ++i)
            inside.structs.push_back(bench_item(5001 + i));
        bag.set("ItemList", GffField::list(inside));
        auto carry = [&](GffStruct& player) { player.get_list("ItemList")->structs.push_back(bag); };
        carry(parts.module.root.get_list("Mod_PlayerList")->structs[0]);
        Gff bic = read_gff(parts.player_bic);
        carry(bic.root);
        parts.player_bic = write_gff(bic);
        return save_builder::write_save(root().filePath(QStringLiteral("saves")),
                                        QStringLiteral("000001 - Bag"), parts);
    }();
    return folder;
}

// The synthetic save whose first area's .git holds 3,000 entries of 10 fields each.
const QString& big_git_save()
{
    static const QString folder = [] {
        save_builder::Parts parts = save_builder::synthetic_parts();
        GffList rows;
        for (int i = 0; i < 3000; ++i) {
            GffStruct s(0);
            for (int f = 0; f < 10; ++f)
                s.set(Bytes("Field") + Bytes::number(f), GffField::integer(GffType::Int, i + f));
            rows.structs.push_back(std::move(s));
        }
        parts.areas[0].git.root.set("Bench List", GffField::list(rows));
        return save_builder::write_save(root().filePath(QStringLiteral("saves")),
                                        QStringLiteral("000002 - Big git"), parts);
    }();
    return folder;
}

void BM_CopyBagOfHundredItems(benchmark::State& state)
{
    SaveEditor ed(SaveGame{bag_save()});
    const int bag = int(SaveEditor::player_struct(ed.module_tree()).get_list("ItemList")->structs.size()) - 1;
    for (auto _ : state) {
        // Timed from a fresh session: the module decode and the areas' id scan are part of it.
        benchmark::DoNotOptimize(add_item_copy(ed, {{Bytes("ItemList"), bag}}));
        state.PauseTiming();
        ed.discard();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CopyBagOfHundredItems)->Unit(benchmark::kMillisecond);

void thousand_raw_edits(SaveEditor& ed)
{
    for (int i = 0; i < 1000; ++i)
        set_raw_field(ed, QStringLiteral("bree_market.git"),
                      {{Bytes("Bench List"), i * 3}, {Bytes("Field") + Bytes::number(i % 10), std::nullopt}},
                      QString::number(-i));
}

void BM_ThousandRawEditsThenUndoAll(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        SaveEditor ed(SaveGame{big_git_save()});
        state.ResumeTiming();
        thousand_raw_edits(ed);
        while (ed.undo()) {
        }
    }
}
BENCHMARK(BM_ThousandRawEditsThenUndoAll)->Unit(benchmark::kMillisecond)->Iterations(1);

// The first undo right after those 1,000 edits.
void BM_OneUndoAtThousandLoggedEdits(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto ed = std::make_unique<SaveEditor>(SaveGame{big_git_save()});
        thousand_raw_edits(*ed);
        state.ResumeTiming();
        benchmark::DoNotOptimize(ed->undo());
        state.PauseTiming();
        ed.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OneUndoAtThousandLoggedEdits)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
