#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <set>

namespace brinmarch
{

class TableReader;

// What a class requirement is judged against.
struct CharacterSnapshot {
    int bab = 0;
    std::set<int> feats;
    std::map<int, int> skills; // skill index -> rank
    int race = -1;
    std::set<int> class_ids;
    // class id -> levels held: which spell levels the classes cast at the levels held.
    std::map<int, int> class_levels;
    // 0..100 (100 good, 100 lawful); none when the record has none, and then unchecked.
    std::optional<int> good_evil;
    std::optional<int> lawful_chaotic;
};

struct PrereqResult {
    QStringList unmet;
    QStringList unverifiable; // never makes the result fail
    bool ok() const { return unmet.isEmpty(); }
};

// What a feat requirement is judged against.
struct FeatSnapshot {
    std::set<int> feats;
    std::map<QString, int> abilities; // "Str" .. "Cha"
    std::map<int, int> skills;
    int bab = 0;
    int level = 0;
    int fort_save = 0;
    // class id -> levels held: a feat's MinLevel counts levels of its MinLevelClass when it names one,
    // and a feat not every class can use needs one of these classes to offer it.
    std::map<int, int> class_levels;
};

using IdNamer = std::function<QString(int)>;

struct PrereqNamers {
    IdNamer feat_name;
    IdNamer skill_name;
    IdNamer race_name;
    IdNamer class_name;
};

// The class's alignment restriction (classes.2da) and its requirement table. A spell requirement
// is judged from the classes held: a class casts a spell level its spell-gain table lists at the
// class's level (arcane for ARCSPELL).
PrereqResult check_prerequisites(const TableReader& reader, int class_id, const CharacterSnapshot& character,
                                 const PrereqNamers& namers = {});

// True when every requirement of the feat that a save can settle is met; an unknown feat passes.
bool meets_prerequisites(const TableReader& reader, int feat_id, const FeatSnapshot& character);

// Skills that are class skills for any one of the classes; empty when nothing can be read.
std::set<int> class_skill_ids(const TableReader& reader, const std::set<int>& class_ids);

int skill_rank_cap(int character_level, bool class_skill);

} // namespace brinmarch
