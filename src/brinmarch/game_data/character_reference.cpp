/*
 * Loads the reference data files into a CharacterReference and answers name, description and list
 * queries from it. Text files go through the line and block parsers here and JSON files through
 * load_json_id_map; load_all runs the readers in turn and leaves the handling of a failure to its
 * caller. load_reference lets the first failure out, while the partial loaders log it and go on
 * with the next file. The lookups read the loaded tables without changing them, trying base data
 * first, then PRC data, then a placeholder. The list builders reuse those lookups or tables, drop
 * repeated names where names must be unique, and sort last.
 */
#include "brinmarch/game_data/character_reference.h"

#include "brinmarch/formats/table_2da.h"
#include "brinmarch/game_data/character.h"
#include "brinmarch/log.h"
#include "brinmarch/natural_sort.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <functional>

namespace brinmarch
{

namespace
{

const QLoggingCategory& log_()
{
    return get_logger(QStringLiteral("brinmarch.character_reference"));
}

QString lookup(const IdTextMap& map, qint64 id, const QString& fallback)
{
    const auto it = map.find(id);
    return it == map.end() ? fallback : it->second;
}

// Unlike `lookup`, tells a missing id from one with empty text. The pointer leads into the map, so
// it holds only while that entry stays there.
const QString* find(const IdTextMap& map, qint64 id)
{
    const auto it = map.find(id);
    return it == map.end() ? nullptr : &it->second;
}

// Stable, in natural order ("Mod 2" before "Mod 10"), case ignored.
template <class Row> void sort_by_name(std::vector<Row>& rows)
{
    // Names that differ only in case compare equal, and stability keeps those in the order they
    // were added.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row& a, const Row& b) { return win_less(a.name, b.name); });
}

// A path that is not a regular file clears `present` and returns without raising. A file that is
// there but cannot be opened or read raises IoError, so the two cases stay apart for the callers.
QString read_text_file(const QString& path, bool* present)
{
    *present = QFileInfo(path).isFile();
    if (!*present) return QString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw IoError(path, file.errorString());
    const Bytes bytes = file.readAll();
    // readAll has no failure result of its own and may return just part of the file, so the error
    // state has to be asked before the bytes are used.
    if (file.error() != QFileDevice::NoError) throw IoError(path, file.errorString());
    return decode_reference_text(bytes, path);
}

QString file_in(const QString& folder, const char* name)
{
    return QDir(folder).filePath(QString::fromUtf8(name));
}

} // namespace

// ---- parsing -------------------------------------------------------------------------------

std::vector<FeatName> parse_feat_names(const QString& text)
{
    std::vector<FeatName> names;
    const QStringList lines = split_reference_lines(text);
    names.reserve(lines.size());
    for (const QString& line : lines) {
        // Every line is one id, so a line without a well-formed reference still stands, with none.
        const qsizetype star = line.indexOf(QLatin1Char('*'));
        if (star < 0) {
            names.push_back({line, -1});
            continue;
        }
        // The first star splits the line: "Dodge*412" gives the name "Dodge" and the reference
        // 412. When the rest is not an integer, the name is still cut at the star and the
        // reference is -1.
        const std::optional<int> ref = parse_int_cell(QStringView(line).mid(star + 1));
        names.push_back({line.left(star), ref ? *ref : -1});
    }
    return names;
}

IdTextMap parse_keyed_blocks(const QString& text)
{
    IdTextMap blocks;
    std::optional<int> key;
    bool in_block = false;
    QStringList body;
    // Closes the block collected so far; it runs at each header and once after the last line. A
    // key seen twice keeps the later text. The body is cleared even when nothing is stored, so the
    // lines of a block with a bad key do not leak into the next one.
    const auto finish = [&] {
        if (in_block && key) blocks[*key] = body.join(QLatin1Char('\n')).trimmed();
        body.clear();
    };
    for (const QString& line : split_reference_lines(text)) {
        if (line.startsWith(QLatin1Char(']'))) {
            finish();
            in_block = true;
            // A key that does not parse leaves `key` empty while `in_block` stays true: the lines
            // that follow are collected, then thrown away by `finish`.
            key = parse_int_cell(QStringView(line).mid(1));
            continue;
        }
        // Lines ahead of the first header belong to no block and are passed over.
        if (in_block) body.append(line);
    }
    // The last block has no header after it to close it.
    finish();
    return blocks;
}

QStringList parse_ordered_blocks(const QString& text)
{
    QStringList blocks;
    bool in_block = false;
    QStringList body;
    // A block is appended even when its text is empty, because its place in the list is its id;
    // leaving one out would shift each later description onto the wrong skill.
    const auto finish = [&] {
        if (in_block) blocks.append(body.join(QLatin1Char('\n')).trimmed());
        body.clear();
    };
    for (const QString& line : split_reference_lines(text)) {
        if (line.startsWith(QLatin1Char(']'))) {
            finish();
            in_block = true;
            // The rest of the header line is the start of the text here, not a key as in
            // parse_keyed_blocks.
            body.append(line.mid(1));
            continue;
        }
        if (in_block) body.append(line);
    }
    finish();
    return blocks;
}

// ---- per-file readers ----------------------------------------------------------------------

std::vector<FeatName> load_feat_names(const QString& path)
{
    bool present = false;
    const QString text = read_text_file(path, &present);
    // Going by `present` and not by the text keeps the table of an absent file empty, whatever the
    // line splitter makes of an empty string. The other text readers do the same.
    return present ? parse_feat_names(text) : std::vector<FeatName>{};
}

IdTextMap load_feat_descriptions(const QString& path)
{
    bool present = false;
    const QString text = read_text_file(path, &present);
    return present ? parse_keyed_blocks(text) : IdTextMap{};
}

QStringList load_skill_names(const QString& path)
{
    bool present = false;
    const QString text = read_text_file(path, &present);
    return present ? split_reference_lines(text) : QStringList{};
}

QStringList load_skill_descriptions(const QString& path)
{
    bool present = false;
    const QString text = read_text_file(path, &present);
    return present ? parse_ordered_blocks(text) : QStringList{};
}

IdTextMap load_class_descriptions(const QString& path)
{
    // The same "]key" format as the feat descriptions, with CLASS_REFS values as keys instead of
    // class ids.
    return load_feat_descriptions(path);
}
IdTextMap load_prc_feat_names(const QString& path)
{
    return load_json_id_map(path, false);
}
IdTextMap load_prc_feat_descriptions(const QString& path)
{
    // The flag is true for the readers of the .json.gz files and false for those of plain .json
    // files, so it has to change along with the file name constant.
    return load_json_id_map(path, true);
}
IdTextMap load_prc_skill_names(const QString& path)
{
    return load_json_id_map(path, false);
}
IdTextMap load_prc_skill_descriptions(const QString& path)
{
    // False although this is a description file: it is the one set of PRC descriptions kept as
    // plain .json.
    return load_json_id_map(path, false);
}
IdTextMap load_prc_class_names(const QString& path)
{
    return load_json_id_map(path, false);
}
IdTextMap load_prc_class_descriptions(const QString& path)
{
    return load_json_id_map(path, true);
}
IdTextMap load_prc_race_names(const QString& path)
{
    return load_json_id_map(path, false);
}
IdTextMap load_spell_names(const QString& path)
{
    return load_json_id_map(path, false);
}
IdTextMap load_spell_descriptions(const QString& path)
{
    return load_json_id_map(path, true);
}

namespace
{

// Calls `load` for each file in field order; `on_error` decides whether a failure propagates.
void load_all(CharacterReference& r, const std::function<QString(const char*)>& path_of,
              const std::function<void(const QString&, const std::exception&)>& on_error)
{
    // The target is assigned once its loader has returned, so a loader that raises leaves that
    // table empty rather than half filled. `path_of` is called outside the try, so an exception
    // from it does not reach `on_error`.
    const auto step = [&](const char* name, auto&& target, auto&& loader) {
        const QString path = path_of(name);
        try {
            target = loader(path);
        } catch (const std::exception& e) {
            on_error(path, e);
        }
    };
    // The order decides which file's failure load_reference raises when several are damaged.
    step(FEAT_NAMES_FILE, r.feat_names, load_feat_names);
    step(FEAT_DESCRIPTIONS_FILE, r.feat_descriptions, load_feat_descriptions);
    step(PRC_FEAT_NAMES_FILE, r.prc_feat_names, load_prc_feat_names);
    step(PRC_FEAT_DESCRIPTIONS_FILE, r.prc_feat_descriptions, load_prc_feat_descriptions);
    step(SKILL_NAMES_FILE, r.skill_names, load_skill_names);
    step(SKILL_DESCRIPTIONS_FILE, r.skill_descriptions, load_skill_descriptions);
    step(PRC_SKILL_NAMES_FILE, r.prc_skill_names, load_prc_skill_names);
    step(PRC_SKILL_DESCRIPTIONS_FILE, r.prc_skill_descriptions, load_prc_skill_descriptions);
    step(CLASS_DESCRIPTIONS_FILE, r.class_descriptions, load_class_descriptions);
    step(PRC_CLASS_NAMES_FILE, r.prc_class_names, load_prc_class_names);
    step(PRC_CLASS_DESCRIPTIONS_FILE, r.prc_class_descriptions, load_prc_class_descriptions);
    step(PRC_RACE_NAMES_FILE, r.prc_race_names, load_prc_race_names);
    step(SPELL_NAMES_FILE, r.spell_names, load_spell_names);
    step(SPELL_DESCRIPTIONS_FILE, r.spell_descriptions, load_spell_descriptions);
}

} // namespace

CharacterReference load_reference(const QString& folder)
{
    CharacterReference r;
    // The handler is called from inside load_all's catch block, so the bare `throw` passes on the
    // current exception with its own type, IoError or FormatError. `r` is discarded with it.
    load_all(r, [&](const char* name) { return file_in(folder, name); },
             [](const QString&, const std::exception&) { throw; });
    return r;
}

namespace
{

CharacterReference load_partial(const std::function<QString(const char*)>& path_of)
{
    CharacterReference r;
    // Returning from the handler lets load_all go on, so one bad file costs its own table and no
    // other.
    load_all(r, path_of, [](const QString& path, const std::exception& e) {
        qCWarning(log_(), "ignoring reference data file %s: %s", qUtf8Printable(path), e.what());
    });
    return r;
}

} // namespace

CharacterReference load_reference_or_partial(const QString& folder)
{
    return load_partial([&](const char* name) { return file_in(folder, name); });
}

const CharacterReference& default_reference()
{
    // A function-local static is initialised once, even when several threads call first; the
    // others wait for the load to finish. Later changes to the files are not seen by this process.
    static const CharacterReference reference =
        load_partial([](const char* name) { return reference_data_file(QString::fromUtf8(name)); });
    return reference;
}

QString race_name(qint64 race_id, const CharacterReference& reference)
{
    // The stock table comes first, so a PRC entry under a stock id cannot rename it: 6 is "Human"
    // whatever the map holds.
    if (const char* name = find_name(RACE_NAMES, race_id)) return QString::fromUtf8(name);
    const auto it = reference.prc_race_names.find(race_id);
    if (it != reference.prc_race_names.end()) return it->second;
    return QStringLiteral("Race %1").arg(race_id);
}

QString race_name(qint64 race_id)
{
    return race_name(race_id, default_reference());
}

std::map<qint64, QString> race_options(const CharacterReference& reference)
{
    std::map<qint64, QString> options;
    for (const IdName& entry : RACE_NAMES)
        options[entry.id] = QString::fromUtf8(entry.name);
    for (const auto& [id, name] : reference.prc_race_names)
        options.emplace(id, name); // a stock race keeps its own name
    return options;
}

std::map<qint64, QString> race_options()
{
    return race_options(default_reference());
}

QString class_name(qint64 class_id, const CharacterReference& reference)
{
    if (const char* name = find_name(CLASS_NAMES, class_id)) return QString::fromUtf8(name);
    const auto it = reference.prc_class_names.find(class_id);
    if (it != reference.prc_class_names.end()) return it->second;
    return QStringLiteral("Class %1").arg(class_id);
}

QString class_name(qint64 class_id)
{
    return class_name(class_id, default_reference());
}

// ---- lookups -------------------------------------------------------------------------------

bool CharacterReference::available() const
{
    // The PRC, class, race and spell tables play no part in this.
    return feat_names.size() > 1 && skill_names.size() > 1;
}

bool CharacterReference::is_base_feat(qint64 feat_id) const
{
    // With no feat lines loaded, ids 0 to 1115 count as base feats although base_feat_line gives
    // null for them, so a true result does not promise a line.
    const qint64 count = feat_names.empty() ? BASE_GAME_FEAT_COUNT : qint64(feat_names.size());
    return feat_id >= 0 && feat_id < count;
}

const FeatName* CharacterReference::base_feat_line(qint64 feat_id) const
{
    // The range is checked before the cast, which would turn a negative id into a huge index. The
    // pointer leads into `feat_names` and does not survive a change to that vector.
    if (feat_id < 0 || feat_id >= qint64(feat_names.size())) return nullptr;
    return &feat_names[std::size_t(feat_id)];
}

QString CharacterReference::feat_name(qint64 feat_id) const
{
    if (const FeatName* line = base_feat_line(feat_id)) return line->name;
    if (const QString* name = find(prc_feat_names, feat_id)) return *name;
    return QStringLiteral("Unknown feat %1").arg(feat_id);
}

QString CharacterReference::feat_description(qint64 feat_id) const
{
    const QString missing = QString::fromUtf8(FEAT_DESCRIPTION_MISSING);
    // A base feat whose reference has no block gets the placeholder; the PRC descriptions are not
    // tried for it, so a name and a description never come from different feats.
    if (const FeatName* line = base_feat_line(feat_id))
        return lookup(feat_descriptions, line->description_ref, missing);
    return lookup(prc_feat_descriptions, feat_id, missing);
}

std::vector<IdText> CharacterReference::all_feat_ids() const
{
    std::vector<IdText> ids;
    ids.reserve(feat_names.size() + prc_feat_names.size());
    for (std::size_t i = 0; i < feat_names.size(); ++i)
        ids.push_back({qint64(i), feat_names[i].name});
    // Names are not compared here, so PRC feats that share a name with a base feat are still
    // listed under their own ids.
    for (const auto& [id, name] : prc_feat_names)
        ids.push_back({id, name});
    return ids;
}

std::vector<NamedText> CharacterReference::feats(const std::vector<qint64>& feat_ids) const
{
    std::vector<NamedText> rows;
    QSet<QString> seen;
    for (qint64 id : feat_ids) {
        QString name = feat_name(id);
        // Repeats are judged by name, not id. Ids known nowhere still get a row each, since
        // "Unknown feat 5000" and "Unknown feat 5001" differ.
        if (seen.contains(name)) continue;
        seen.insert(name);
        // `seen` has its own copy of the name, so it can be moved into the row; the description is
        // looked up by id and does not need it.
        rows.push_back({std::move(name), feat_description(id)});
    }
    sort_by_name(rows);
    return rows;
}

QString CharacterReference::skill_name(qint64 skill_id) const
{
    if (skill_id >= 0 && skill_id < skill_names.size()) return skill_names[skill_id];
    if (const QString* name = find(prc_skill_names, skill_id)) return *name;
    return QStringLiteral("Skill %1").arg(skill_id);
}

std::vector<SkillEntry> CharacterReference::skills(const std::vector<qint64>& skill_ranks) const
{
    const QString missing = QString::fromUtf8(SKILL_DESCRIPTION_MISSING);
    std::vector<SkillEntry> rows;
    rows.reserve(skill_ranks.size());
    int unknown = 0;
    for (std::size_t i = 0; i < skill_ranks.size(); ++i) {
        const qint64 id = qint64(i);
        const qint64 rank = skill_ranks[i];
        // `id` counts up from 0, so the upper bound is the only one to check.
        if (id < skill_names.size()) {
            // The two skill files are read separately, so the description list may be shorter than
            // the name list.
            rows.push_back(
                {skill_names[id], rank, id < skill_descriptions.size() ? skill_descriptions[id] : missing});
        } else if (const QString* name = find(prc_skill_names, id)) {
            rows.push_back({*name, rank, lookup(prc_skill_descriptions, id, missing)});
        } else {
            // Numbered by a counter, not by id: with 28 skill names, 30 ranks and no PRC names,
            // positions 28 and 29 become "Unknown 1" and "Unknown 2", where skill_name would say
            // "Skill 28" and "Skill 29".
            rows.push_back({QStringLiteral("Unknown %1").arg(++unknown), rank, missing});
        }
    }
    // After this a row's position no longer tells its skill id.
    sort_by_name(rows);
    return rows;
}

QString CharacterReference::spell_name(qint64 spell_id) const
{
    return lookup(spell_names, spell_id, QStringLiteral("Unknown spell %1").arg(spell_id));
}

QString CharacterReference::spell_description(qint64 spell_id) const
{
    return lookup(spell_descriptions, spell_id, QString::fromUtf8(SPELL_DESCRIPTION_MISSING));
}

std::vector<IdText> CharacterReference::all_spell_ids() const
{
    std::vector<IdText> ids;
    ids.reserve(spell_names.size());
    for (const auto& [id, name] : spell_names)
        ids.push_back({id, name});
    return ids;
}

std::vector<SpellEntry> CharacterReference::spells(const std::vector<qint64>& spell_ids,
                                                   const std::map<qint64, int>* spell_levels) const
{
    std::vector<SpellEntry> rows;
    QSet<QString> seen;
    for (qint64 id : spell_ids) {
        QString name = spell_name(id);
        // When two ids share a name, the description and the level both come from the one that
        // stands first in `spell_ids`.
        if (seen.contains(name)) continue;
        seen.insert(name);
        // Stays unset when no level map is given or the map lacks this id, which keeps "no level
        // known" apart from level 0.
        std::optional<int> level;
        if (spell_levels) {
            const auto it = spell_levels->find(id);
            if (it != spell_levels->end()) level = it->second;
        }
        rows.push_back({std::move(name), spell_description(id), level});
    }
    sort_by_name(rows);
    return rows;
}

std::vector<NamedText> CharacterReference::all_feats() const
{
    const QString missing = QString::fromUtf8(FEAT_DESCRIPTION_MISSING);
    std::vector<NamedText> rows;
    QSet<QString> seen;
    for (std::size_t i = 0; i < feat_names.size(); ++i) {
        const QString& name = feat_names[i].name;
        // A line named exactly "Unknown" holds its place as an id but is left out of this list;
        // all_feat_ids still returns it.
        if (name == u"Unknown" || seen.contains(name)) continue;
        seen.insert(name);
        rows.push_back({name, lookup(feat_descriptions, feat_names[i].description_ref, missing)});
    }
    // Base feats went in first, so under a shared name the base description is the one shown.
    for (const auto& [id, name] : prc_feat_names) {
        if (seen.contains(name)) continue;
        seen.insert(name);
        rows.push_back({name, lookup(prc_feat_descriptions, id, missing)});
    }
    sort_by_name(rows);
    return rows;
}

std::vector<NamedText> CharacterReference::all_skills() const
{
    const QString missing = QString::fromUtf8(SKILL_DESCRIPTION_MISSING);
    std::vector<NamedText> rows;
    QSet<QString> seen;
    for (qsizetype i = 0; i < skill_names.size(); ++i) {
        // Base skills go in unchecked, so a name repeated among them keeps its rows; `seen` serves
        // to hold back PRC skills of the same name.
        seen.insert(skill_names[i]);
        rows.push_back({skill_names[i], i < skill_descriptions.size() ? skill_descriptions[i] : missing});
    }
    for (const auto& [id, name] : prc_skill_names) {
        if (seen.contains(name)) continue;
        seen.insert(name);
        rows.push_back({name, lookup(prc_skill_descriptions, id, missing)});
    }
    sort_by_name(rows);
    return rows;
}

std::vector<NamedText> CharacterReference::all_classes() const
{
    const QString missing = QString::fromUtf8(CLASS_DESCRIPTION_MISSING);
    std::vector<NamedText> rows;
    QSet<QString> seen;
    for (const IdName& entry : CLASS_NAMES) {
        const std::optional<int> ref = class_ref(entry.id);
        // The shared description references mark the classes to leave out: Dragon (18) maps to
        // 8154 and Commoner (20) to 8155, so both are skipped, while Wizard (10) maps to 250 and
        // stays.
        if (!ref || *ref == NON_PC_CLASS_REF || *ref == COMMONER_CLASS_REF) continue;
        const QString name = QString::fromUtf8(entry.name);
        // Recorded after the filter, so a PRC class that carries the name of a skipped creature
        // class is still listed.
        seen.insert(name);
        // Looked up by the talk-table reference, 250 for Wizard, while PRC classes below are
        // looked up by class id.
        rows.push_back({name, lookup(class_descriptions, *ref, missing)});
    }
    for (const auto& [id, name] : prc_class_names) {
        if (seen.contains(name)) continue;
        seen.insert(name);
        rows.push_back({name, lookup(prc_class_descriptions, id, missing)});
    }
    sort_by_name(rows);
    return rows;
}

} // namespace brinmarch
