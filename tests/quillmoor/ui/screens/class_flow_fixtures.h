/*
 * Turns a real character file into save parts and can cut that character down to chosen levels.
 * real_parts loads the file, module_player hands out the player record inside those parts by
 * reference, and keep_levels edits such a record in place. The parts also hold the character as
 * separate file bytes, so mirror has to run after the last edit or the two copies differ. The cut
 * works by subtraction: what the dropped levels gave comes off the stored totals, and amounts from
 * other sources stay in them.
 */
#pragma once

// Real characters and the game's own tables for the class-level flow tests: an install holding
// every 2DA of the fixtures, real character files as saves, and a character cut down to some of
// its levels.
#include "brinmarch/formats/bic_reader.h"
#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_writer.h"
#include "brinmarch/rules/level_up.h"
#include "quillmoor/edits/character_edits.h"
#include "quillmoor/edits/level_history.h"
#include "support/corpus.h"
#include "support/fixture_install.h"
#include "support/save_builder.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace class_flow_fixtures
{

using namespace quillmoor;
using brinmarch::GffField;
using brinmarch::GffList;
using brinmarch::GffStruct;
using brinmarch::LevelGains;

inline const Bytes CLASS_LIST("ClassList");
inline const Bytes HISTORY("LvlStatList");

// The game's own tables as an install.
using fixture_install::Install;
using fixture_install::install;
using fixture_install::make_install;

inline GffStruct& module_player(save_builder::Parts& parts)
{
    return parts.module.root.get_list("Mod_PlayerList")->structs.front();
}

// The mirror rewritten from the module's player record.
inline void mirror(save_builder::Parts& parts)
{
    Gff bic;
    bic.file_type = "BIC ";
    bic.root = module_player(parts);
    parts.player_bic = write_gff(bic);
}

// Gives nullopt when the corpus lacks the file, so a caller can skip its test instead of failing.
inline std::optional<save_builder::Parts> real_parts(const QString& name)
{
    const QString path = corpus::find(QStringLiteral("gff/") + name);
    if (path.isEmpty()) return std::nullopt;
    save_builder::Parts parts = save_builder::parts_with_player(corpus::read(path));
    return parts;
}

inline void add_int(GffStruct& s, const char* label, qint64 delta)
{
    // A field the record lacks stays absent. One that exists keeps its own type, so the record's
    // layout does not change with the number.
    if (const brinmarch::GffField* f = s.field(label))
        s.set_scalar(label, f->type, std::int64_t(stored_int(s, label) + delta));
}

// The real character with only the levels at `keep` of its history, everything the other levels
// gave taken off: class levels, ranks, feats, ability points, spells learnt, rolls and gains.
inline void keep_levels(GffStruct& p, const std::vector<size_t>& keep,
                        const brinmarch::LevelUpCalculator& calculator)
{
    // Taken as a copy: the loops below read the full history while p is being edited, and p gets
    // the shortened list near the end.
    const GffList history = *p.get_list(HISTORY);
    std::map<int, int> count;
    std::vector<LevelGains> taken;
    for (size_t k = 0; k < history.structs.size(); ++k) {
        const int cls = int(*history.structs[k].get_int("LvlStatClass"));
        // Gains depend on the class level as well as the character level, so the counting runs
        // over the whole history before anything is dropped. With classes A, B, A the third entry
        // asks for class level 2 at character level 3.
        taken.push_back(*calculator.gains(cls, ++count[cls], int(k) + 1));
    }
    GffList kept;
    std::map<int, int> levels;
    std::set<int> kept_feats;
    // The values in keep are zero-based positions in the history and must lie inside it; their
    // order becomes the order of the new history.
    for (size_t k : keep) {
        kept.structs.push_back(history.structs[k]);
        const LevelEntry e = read_level_entry(history.structs[k], int(k));
        ++levels[e.class_id];
        kept_feats.insert(e.feats.begin(), e.feats.end());
    }
    // Rounded down, not toward zero: Con 9 gives -0.5 and so -1, where integer division would give
    // 0. It is read before the loop because a dropped level may itself take a point off Con.
    const int con = int(std::floor((stored_int(p, "Con") - 10) / 2.0));
    for (size_t k = 0; k < history.structs.size(); ++k) {
        if (std::find(keep.begin(), keep.end(), k) != keep.end()) continue;
        const LevelEntry e = read_level_entry(history.structs[k], int(k));
        // A dropped level gave its roll plus the Con modifier: a roll of 8 with Con 14 takes 10
        // off the three totals.
        for (const char* hp : {"HitPoints", "MaxHitPoints", "CurrentHitPoints"})
            add_int(p, hp, -(e.hit_die + con));
        add_int(p, "BaseAttackBonus", -taken[k].bab_gain);
        add_int(p, "FortSaveThrow", -taken[k].fort_gain);
        add_int(p, "RefSaveThrow", -taken[k].ref_gain);
        add_int(p, "WillSaveThrow", -taken[k].will_gain);
        // The skill number is the position in SkillList, so the list must reach that far.
        for (const auto& [skill, delta] : e.skill_deltas)
            add_int(p.get_list("SkillList")->structs[size_t(skill)], "Rank", -delta);
        std::vector<GffStruct>& feats = p.get_list("FeatList")->structs;
        feats.erase(std::remove_if(feats.begin(), feats.end(),
                                   [&](const GffStruct& f) {
                                       const int id = int(*f.get_int("Feat"));
                                       // A feat goes when this dropped level gave it and no kept
                                       // level lists it too. Feats the history does not mention
                                       // stay.
                                       return !kept_feats.count(id) &&
                                              std::find(e.feats.begin(), e.feats.end(), id) != e.feats.end();
                                   }),
                    feats.end());
        if (e.ability) add_int(p, e.ability->toLatin1().constData(), -1);
        for (GffStruct& c : p.get_list(CLASS_LIST)->structs) {
            // Spells come off the class this level was taken in; another class may know the same
            // spell and keeps it.
            if (c.get_int("Class") != e.class_id) continue;
            for (const auto& known_at : e.spells_known) {
                const auto& ids = known_at.second;
                // The number is part of the list's name, so 3 looks up KnownList3. A class without
                // that list has nothing to remove.
                if (GffList* known = c.get_list(QStringLiteral("KnownList%1").arg(known_at.first).toLatin1()))
                    known->structs.erase(std::remove_if(known->structs.begin(), known->structs.end(),
                                                        [&](const GffStruct& s) {
                                                            return std::find(ids.begin(), ids.end(),
                                                                             int(*s.get_int("Spell"))) !=
                                                                   ids.end();
                                                        }),
                                         known->structs.end());
            }
        }
    }
    p.set(HISTORY, GffField::list(kept));
    std::vector<GffStruct>& classes = p.get_list(CLASS_LIST)->structs;
    // Classes left without a kept level go first, so the loop after this finds a count of at least
    // one for those that remain.
    classes.erase(std::remove_if(classes.begin(), classes.end(),
                                 [&](const GffStruct& c) { return !levels.count(int(*c.get_int("Class"))); }),
                  classes.end());
    for (GffStruct& c : classes)
        c.set_scalar("ClassLevel", brinmarch::GffType::Short, std::int64_t(levels[int(*c.get_int("Class"))]));
    // The argument is one less than the number of kept levels, so five kept levels ask for 4. The
    // cast comes before the subtraction because the size is unsigned and would wrap on an empty
    // keep.
    p.set_scalar("Experience", brinmarch::GffType::Dword,
                 brinmarch::BicFileReader::get_xp_for_level(qint64(keep.size()) - 1));
}

} // namespace class_flow_fixtures
