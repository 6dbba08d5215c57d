#pragma once

#include "brinmarch/game_data/reference_files.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace brinmarch
{

// The reference data files, all optional, in the folder handed to load_reference.
inline constexpr const char* FEAT_NAMES_FILE = "Feat Names.txt";
inline constexpr const char* FEAT_DESCRIPTIONS_FILE = "Feat Descriptions.txt";
inline constexpr const char* PRC_FEAT_NAMES_FILE = "PRC Feats.json";
inline constexpr const char* PRC_FEAT_DESCRIPTIONS_FILE = "PRC Feat Descriptions.json.gz";
inline constexpr const char* SKILL_NAMES_FILE = "Skill Names.txt";
inline constexpr const char* SKILL_DESCRIPTIONS_FILE = "Skill Descriptions.txt";
inline constexpr const char* PRC_SKILL_NAMES_FILE = "PRC Skills.json";
inline constexpr const char* PRC_SKILL_DESCRIPTIONS_FILE = "PRC Skill Descriptions.json";
inline constexpr const char* CLASS_DESCRIPTIONS_FILE = "Class Descriptions.txt";
inline constexpr const char* PRC_CLASS_NAMES_FILE = "PRC Classes.json";
inline constexpr const char* PRC_CLASS_DESCRIPTIONS_FILE = "PRC Class Descriptions.json.gz";
inline constexpr const char* PRC_RACE_NAMES_FILE = "PRC Races.json";
inline constexpr const char* SPELL_NAMES_FILE = "Spell Names.json";
inline constexpr const char* SPELL_DESCRIPTIONS_FILE = "Spell Descriptions.json.gz";

inline constexpr const char* FEAT_DESCRIPTION_MISSING = "Feat description is not available.";
inline constexpr const char* SKILL_DESCRIPTION_MISSING = "Skill description is not available.";
inline constexpr const char* SPELL_DESCRIPTION_MISSING = "Spell description is not available.";
inline constexpr const char* CLASS_DESCRIPTION_MISSING = "Description is unavailable.";

// One line of "Feat Names.txt": the name and the key of its description block (-1 when the
// line carries none).
struct FeatName {
    QString name;
    qint64 description_ref = -1;
    bool operator==(const FeatName&) const = default;
};

struct IdText {
    qint64 id = 0;
    QString name;
    bool operator==(const IdText&) const = default;
};

struct NamedText {
    QString name;
    QString description;
    bool operator==(const NamedText&) const = default;
};

struct SkillEntry {
    QString name;
    qint64 rank = 0;
    QString description;
    bool operator==(const SkillEntry&) const = default;
};

struct SpellEntry {
    QString name;
    QString description;
    std::optional<int> level;
    bool operator==(const SpellEntry&) const = default;
};

// feat.2da rows of the base game; the bound used when neither a feat list nor the game's own
// table tells how many there are.
inline constexpr int BASE_GAME_FEAT_COUNT = 1116;

// Names and descriptions of feats, skills, spells, classes and races, as loaded from the
// reference data files. Lookups fall back from the base tables to the PRC maps and then to a
// placeholder that keeps the id visible. Lists "sorted by name" use win_compare, stable.
struct CharacterReference {
    std::vector<FeatName> feat_names; // position = feat id
    IdTextMap feat_descriptions;      // description ref -> text
    IdTextMap prc_feat_names;
    IdTextMap prc_feat_descriptions;
    QStringList skill_names;        // position = skill id
    QStringList skill_descriptions; // position = skill id
    IdTextMap prc_skill_names;
    IdTextMap prc_skill_descriptions;
    IdTextMap class_descriptions; // CLASS_REFS value -> text
    IdTextMap prc_class_names;
    IdTextMap prc_class_descriptions;
    IdTextMap prc_race_names;
    IdTextMap spell_names; // base game and PRC
    IdTextMap spell_descriptions;

    // More than one feat line and more than one skill line.
    bool available() const;

    QString feat_name(qint64 feat_id) const;
    QString feat_description(qint64 feat_id) const;
    // Inside the base feat lines, or below BASE_GAME_FEAT_COUNT when there are none.
    bool is_base_feat(qint64 feat_id) const;
    // The base feat line of this id, when there is one.
    const FeatName* base_feat_line(qint64 feat_id) const;
    // Every base feat line in id order, then the PRC feats in id order.
    std::vector<IdText> all_feat_ids() const;
    // (name, description) per id, a repeated name skipped (first wins), sorted by name.
    std::vector<NamedText> feats(const std::vector<qint64>& feat_ids) const;

    QString skill_name(qint64 skill_id) const;
    // One row per rank-list position; skills known nowhere are "Unknown 1", "Unknown 2", ...
    std::vector<SkillEntry> skills(const std::vector<qint64>& skill_ranks) const;

    QString spell_name(qint64 spell_id) const;
    QString spell_description(qint64 spell_id) const;
    std::vector<IdText> all_spell_ids() const;
    // Levels from `spell_levels` when given; a repeated name skipped; sorted by name.
    std::vector<SpellEntry> spells(const std::vector<qint64>& spell_ids,
                                   const std::map<qint64, int>* spell_levels = nullptr) const;

    std::vector<NamedText> all_feats() const;
    std::vector<NamedText> all_skills() const;
    // The player classes of CLASS_NAMES (not the creature and NPC classes), then PRC classes
    // under names not yet taken.
    std::vector<NamedText> all_classes() const;
};

// The tables of `folder`'s reference data, read in the order of the fields. A missing file
// leaves its table empty. Raises IoError for a file that cannot be read and FormatError for one
// that does not decode (marked text that is not UTF-8/16, damaged gzip, JSON that is not an
// object); nothing partial is returned.
CharacterReference load_reference(const QString& folder);

// The process-wide reference, loaded on first use (each file from reference_data_file(), so a
// generated copy in the per-user folder wins over the shipped one) and never changed
// afterwards. Unlike load_reference it never raises: a damaged file is logged and leaves its
// table empty, so a bad file cannot bring the editor down or be re-read on every lookup.
const CharacterReference& default_reference();

// As default_reference's loading, over any folder.
CharacterReference load_reference_or_partial(const QString& folder);

// Name lookups try the built-in table, then the reference's PRC names, then "Race N"/"Class N".
// The overloads without a reference use default_reference().
QString race_name(qint64 race_id, const CharacterReference& reference);
QString race_name(qint64 race_id);
// Every stock race, then every PRC race on an id no stock race has, by id.
std::map<qint64, QString> race_options(const CharacterReference& reference);
std::map<qint64, QString> race_options();

QString class_name(qint64 class_id, const CharacterReference& reference);
QString class_name(qint64 class_id);

// The per-file readers. Each takes a path; a path that is not a regular file gives an empty
// table. They raise as load_reference does.
std::vector<FeatName> load_feat_names(const QString& path);
IdTextMap load_feat_descriptions(const QString& path);
QStringList load_skill_names(const QString& path);
QStringList load_skill_descriptions(const QString& path);
IdTextMap load_class_descriptions(const QString& path);
IdTextMap load_prc_feat_names(const QString& path);
IdTextMap load_prc_feat_descriptions(const QString& path);
IdTextMap load_prc_skill_names(const QString& path);
IdTextMap load_prc_skill_descriptions(const QString& path);
IdTextMap load_prc_class_names(const QString& path);
IdTextMap load_prc_class_descriptions(const QString& path);
IdTextMap load_prc_race_names(const QString& path);
IdTextMap load_spell_names(const QString& path);
IdTextMap load_spell_descriptions(const QString& path);

// The same formats over decoded text, for readers of bytes already in memory.
std::vector<FeatName> parse_feat_names(const QString& text);
// "]key" blocks; blocks with a key that is not an integer are dropped with their lines.
IdTextMap parse_keyed_blocks(const QString& text);
// "]first line" blocks in file order.
QStringList parse_ordered_blocks(const QString& text);

} // namespace brinmarch
