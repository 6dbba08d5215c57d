// Class levels on a level-1 character: adding 39 levels one at a time, then undoing them all
// (each undo replays every level still logged from the save on disk).
#include "quillmoor/edits/class_levels.h"
#include "brinmarch/formats/gff_reader.h"
#include "brinmarch/formats/gff_writer.h"
#include "quillmoor/session/save_editor.h"
#include "support/save_builder.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace quillmoor;
using namespace brinmarch;

namespace
{

// Writes a synthetic save whose player is cut down to one level of class 4. The folder lives
// inside dir, so the caller must keep dir alive for as long as the save is used.
QString level_one_save(QTemporaryDir& dir)
{
    save_builder::Parts parts = save_builder::synthetic_parts();
    auto shape = [](GffStruct& player) {
        GffStruct fighter(2);
        fighter.set("Class", GffField::integer(GffType::Int, 4));
        fighter.set("ClassLevel", GffField::integer(GffType::Short, 1));
        player.set("ClassList", GffField::list(GffList({fighter})));
        GffStruct first(0);
        first.set("LvlStatClass", GffField::integer(GffType::Byte, 4));
        first.set("LvlStatHitDie", GffField::integer(GffType::Byte, 10));
        first.set("SkillPoints", GffField::integer(GffType::Word, 0));
        player.set("LvlStatList", GffField::list(GffList({first})));
        player.set_scalar("HitPoints", GffType::Short, std::int64_t(10));
        player.set_scalar("CurrentHitPoints", GffType::Short, std::int64_t(10));
        player.set("BaseAttackBonus", GffField::integer(GffType::Byte, 1));
        player.set_scalar("Experience", GffType::Dword, std::int64_t(0));
    };
    // The save holds the character twice, in the module's player list and in player.bic, so both
    // get the same shape. The second is decoded, changed and encoded again.
    shape(parts.module.root.get_list("Mod_PlayerList")->structs.front());
    Gff bic = read_gff(parts.player_bic);
    shape(bic.root);
    parts.player_bic = write_gff(bic);
    return save_builder::write_save(dir.filePath(QStringLiteral("saves")),
                                    QStringLiteral("000001 - Level one"), parts);
}

void BM_AddThirtyNineLevelsThenUndoAll(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString folder = level_one_save(dir);
    for (auto _ : state) {
        // A new session each round starts from the same level-1 save, since the edits are never
        // committed to disk.
        SaveEditor editor(SaveGame{folder});
        for (int level = 2; level <= 40; ++level) {
            LevelGains gains;
            // Even levels take class 10 and odd ones class 4. Level 9 thus gets hit die 10, attack
            // gain 1, fortitude gain 1, skill entry {1, 29} and feat 109; level 10 gets hit die 4,
            // no attack or fortitude gain, {2, 30} and feat 110.
            gains.class_id = level % 2 ? 4 : 10;
            gains.character_level = level;
            gains.class_level = level / 2;
            gains.hit_die = gains.class_id == 4 ? 10 : 4;
            gains.bab_gain = level % 2;
            gains.fort_gain = level % 3 == 0;
            gains.skill_point_base = 2;
            AddLevelChoices choices;
            choices.skill_ranks = {{level % 8, 20 + level}};
            choices.feats = {100 + level};
            add_class_level(editor, gains.class_id, gains, choices);
        }
        // undo() returns false once nothing is left, which ends the loop.
        while (editor.undo()) {
        }
        benchmark::DoNotOptimize(editor.pending_changes());
    }
}
BENCHMARK(BM_AddThirtyNineLevelsThenUndoAll)->Unit(benchmark::kMillisecond);

} // namespace
