/*
 * Fills a folder with name and description files drawn from the game's 2DA tables and talk tables,
 * and reports what was written or skipped. write_reference_data_from_install checks the install
 * and opens the sources; Writer::run then goes through feats, skills, classes, races, spells and
 * items. Each step walks a table's rows, turns their string references into text through text(),
 * and passes the result to write(), which may keep an earlier, fuller file instead. The base feats
 * and skills must come before their PRC counterparts, because their row counts decide which PRC
 * rows are new.
 */
#include "brinmarch/game_data/reference_data_writer.h"

#include "brinmarch/file_lookup.h"
#include "brinmarch/formats/key_bif_reader.h"
#include "brinmarch/game_data/character.h"
#include "brinmarch/game_data/character_reference.h"
#include "brinmarch/game_data/hak_stack.h"
#include "brinmarch/game_data/item_names.h"
#include "brinmarch/game_data/item_properties.h"
#include "brinmarch/game_data/table_reader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <set>

namespace brinmarch
{

namespace
{

// Names go on one line of a text file: no line breaks inside, and no "*" in feat names, which
// would cut the name short of its description reference.
QString one_line(QString text, bool strip_stars)
{
    // Breaks and tabs turn into spaces rather than vanish, so words on two lines stay apart;
    // simplified() then folds the runs and trims the ends. With strip_stars, "Power", a line break
    // and "Attack*" become "Power Attack".
    for (QChar& c : text)
        if (is_reference_line_break(c.unicode()) || c == u'\t') c = QLatin1Char(' ');
    if (strip_stars) text.remove(QLatin1Char('*'));
    return text.simplified();
}

// A description as block lines: breaks made plain, and a line starting with "]" (which would
// open a block of its own) pushed in by a space.
QStringList block_lines(const QString& text)
{
    // Trimmed first, so a block neither begins nor ends with blank lines.
    QStringList lines = split_reference_lines(text.trimmed());
    for (QString& line : lines)
        if (line.startsWith(QLatin1Char(']'))) line.prepend(QLatin1Char(' '));
    return lines;
}

// The state of one run: where the texts come from, where the files go and the report so far. run()
// is meant for a single call, since a second one would add to the same report.
class Writer
{
public:
    Writer(const ReferenceSources& sources, const QString& folder) : m_sources(sources), m_folder(folder) {}

    // Files are saved one by one, so an IoError partway leaves the earlier ones in place and the
    // caller gets no report.
    ReferenceDataReport run()
    {
        // mkpath also succeeds when the folder already exists, so a repeated run passes here.
        if (!QDir().mkpath(m_folder)) throw IoError(m_folder, QStringLiteral("cannot create the folder"));
        const std::optional<Table2da> base_feats = base(QStringLiteral("feat"));
        const std::optional<Table2da> base_skills = base(QStringLiteral("skills"));
        const qint64 base_feat_count = write_feats(base_feats);
        write_prc_feats(base_feat_count);
        const qint64 base_skill_count = write_skills(base_skills);
        write_prc_skills(base_skill_count);
        write_classes();
        write_races();
        write_spells();
        write_items();
        return m_report;
    }

private:
    // Without a base source each table reads as absent, which the callers report as a skipped file
    // rather than an error.
    std::optional<Table2da> base(const QString& name) const
    {
        return m_sources.base ? m_sources.base->read_2da(name) : std::nullopt;
    }
    std::optional<Table2da> prc(const QString& name) const
    {
        return m_sources.prc ? m_sources.prc->read_2da(name) : std::nullopt;
    }
    // The PRC copy when the pack has one, else the base game's: what a PRC game shows.
    std::optional<Table2da> winning(const QString& name) const
    {
        std::optional<Table2da> table = prc(name);
        return table ? table : base(name);
    }

    // Follows the string reference in a cell to its text. An unset, non-numeric or negative cell,
    // a talk table that is not loaded and a blank entry all give none, so callers have one test
    // for "no text", and text that is returned is trimmed and never empty.
    std::optional<QString> text(const Table2da& table, int row, const char* column) const
    {
        const QString column_name = QString::fromLatin1(column);
        const std::optional<QStringView> cell = table.cell(row, column_name);
        if (!cell || Table2da::is_unset(*cell)) return std::nullopt;
        const std::optional<int> strref = parse_int_cell(*cell);
        if (!strref || *strref < 0) return std::nullopt;
        std::optional<QString> found;
        // References below CUSTOM_TLK_BASE belong to the game's talk table, the rest to the PRC
        // one, whose entries count from zero: CUSTOM_TLK_BASE + 5 reads its entry 5.
        if (*strref < CUSTOM_TLK_BASE) {
            if (m_sources.tlk) found = m_sources.tlk->get(*strref);
        } else if (m_sources.prc_tlk) {
            found = m_sources.prc_tlk->get(*strref - CUSTOM_TLK_BASE);
        }
        if (!found || found->trimmed().isEmpty()) return std::nullopt;
        return found->trimmed();
    }

    // The highest row number plus one, not the number of rows: rows 0, 1 and 5 give 6, so a file
    // with one line per id keeps its gaps. A table without rows gives 0.
    static qint64 line_count(const Table2da& table)
    {
        qint64 top = -1;
        for (int row : table.row_indices())
            top = std::max<qint64>(top, row);
        return top + 1;
    }

    // `entries` counts what the talk tables gave, not the lines a file of one line per row holds.
    void write(const char* name, const Bytes& bytes, qsizetype entries)
    {
        const QString path = QDir(m_folder).filePath(QString::fromUtf8(name));
        // A run over a talk table that names almost nothing must not undo a good earlier run.
        const qsizetype earlier = entries_in(path, name);
        // The comparison is strict, so a count exactly at the limit is still written. If the share
        // were 0.5, 400 entries would not replace 1000, but 500 would. With no earlier entries the
        // new file goes in whatever its count.
        if (earlier > 0 && double(entries) < double(earlier) * KEEP_EARLIER_BELOW) {
            m_report.skipped.push_back({QString::fromUtf8(name), SkipReason::FewerThanBefore, entries, earlier});
            return;
        }
        // QSaveFile writes to a temporary file and swaps it in at commit(), so a failed or short
        // write leaves the earlier file whole.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            throw IoError(path, file.errorString());
        m_report.written.push_back({QString::fromUtf8(name), entries});
    }

    // What a file already there holds, counted as write() counts: the names that are not
    // placeholders, the blocks of a description file, the entries of a JSON map. A file that
    // cannot be read holds nothing worth keeping.
    static qsizetype entries_in(const QString& path, const char* name)
    {
        if (!QFileInfo(path).isFile()) return 0;
        try {
            const QString file = QString::fromUtf8(name);
            // The ending of the name decides how the file is read back, so a map written
            // compressed has to be named .json.gz to be counted here.
            if (file.endsWith(QLatin1String(".json.gz"))) return qsizetype(load_json_id_map(path, true).size());
            if (file.endsWith(QLatin1String(".json"))) return qsizetype(load_json_id_map(path, false).size());
            QFile in(path);
            if (!in.open(QIODevice::ReadOnly)) return 0;
            const QStringList lines = split_reference_lines(decode_reference_text(in.readAll(), path));
            qsizetype count = 0;
            // Each test adds 0 or 1. "Power Attack*345" counts as a feat name and "Unknown*-1",
            // the placeholder write_feats puts in, does not.
            for (const QString& line : lines) {
                if (file == QLatin1String(FEAT_NAMES_FILE))
                    count += !line.trimmed().isEmpty() && !line.startsWith(QLatin1String("Unknown*"));
                else if (file == QLatin1String(SKILL_NAMES_FILE))
                    count += !line.trimmed().isEmpty();
                else
                    count += line.startsWith(QLatin1Char(']'));
            }
            return count;
        } catch (const std::exception&) {
            return 0; // nothing worth keeping: the new file may replace it
        }
    }

    // A table that yields no names at all (a talk table of another game version, say) would
    // only replace a good file with an empty one; it is reported as skipped instead.
    void write_map(const char* name, const IdTextMap& map, bool compressed)
    {
        if (map.empty()) {
            skip(name, SkipReason::NothingFound);
            return;
        }
        const Bytes json = json_id_map_bytes(map);
        // The count is the size of the map, which is also what entries_in gets by loading the file
        // on the next run.
        write(name, compressed ? gzip(json) : json, qsizetype(map.size()));
    }

    // The default reason fits a missing 2DA; callers that had the table but got no text from it
    // pass NothingFound.
    void skip(const char* name, SkipReason reason = SkipReason::NoSourceTable)
    {
        m_report.skipped.push_back({QString::fromUtf8(name), reason});
    }

    // Writes each entry as a "]key" line followed by its text. block_lines keeps text lines from
    // starting with "]", so the number of such lines equals the number of blocks, which entries_in
    // relies on.
    void write_blocks(const char* name, const IdTextMap& blocks)
    {
        if (blocks.empty()) {
            skip(name, SkipReason::NothingFound);
            return;
        }
        QStringList lines;
        for (const auto& [key, body] : blocks) {
            lines.append(QStringLiteral("]%1").arg(key));
            lines.append(block_lines(body));
        }
        write(name, encode_reference_text(lines.join(QLatin1Char('\n')) + QLatin1Char('\n')),
              qsizetype(blocks.size()));
    }

    // A feat's id is its line position, so each id from 0 to the highest row gets a line, gaps
    // included. A feat named "Power Attack" with description reference 345 becomes "Power
    // Attack*345", and its text goes under "]345". Returns the row count for write_prc_feats;
    // without a table that is 0, and every PRC row then counts as new.
    qint64 write_feats(const std::optional<Table2da>& feats)
    {
        if (!feats) {
            skip(FEAT_NAMES_FILE);
            skip(FEAT_DESCRIPTIONS_FILE);
            return 0;
        }
        const qint64 count = line_count(*feats);
        QStringList lines;
        IdTextMap descriptions;
        qsizetype named = 0;
        for (qint64 id = 0; id < count; ++id) {
            const int row = int(id);
            const std::optional<QString> name = text(*feats, row, "FEAT");
            const QString clean = name ? one_line(*name, true) : QString();
            // Also true for a name made of nothing but stars, which one_line empties.
            if (clean.isEmpty()) {
                lines.append(QStringLiteral("Unknown*-1"));
                continue;
            }
            ++named;
            // The reference itself is needed here, not just its text: it is the link from the name
            // line to the description block. It is written even when the talk table has no text
            // for it; -1 stands for a cell that holds no number.
            const std::optional<QStringView> cell = feats->cell(row, u"DESCRIPTION");
            const std::optional<int> ref = cell ? parse_int_cell(*cell) : std::nullopt;
            lines.append(QStringLiteral("%1*%2").arg(clean).arg(ref ? *ref : -1));
            // Blocks are keyed by reference, not by feat id, so feats that share a description
            // share one block, and emplace keeps the first copy of the same text.
            if (ref)
                if (std::optional<QString> body = text(*feats, row, "DESCRIPTION"))
                    descriptions.emplace(*ref, *body);
        }
        // A file of placeholders alone is not worth writing. The count is still returned, since
        // the PRC pass needs it whether or not the names were found.
        if (named == 0) {
            skip(FEAT_NAMES_FILE, SkipReason::NothingFound); // keep whatever file is there
            skip(FEAT_DESCRIPTIONS_FILE, SkipReason::NothingFound);
            return count;
        }
        write(FEAT_NAMES_FILE, encode_reference_text(lines.join(QLatin1Char('\n')) + QLatin1Char('\n')), named);
        write_blocks(FEAT_DESCRIPTIONS_FILE, descriptions);
        return count;
    }

    // Covers only the rows the PRC table adds after the base game's last one: with a base_count of
    // 1000, row 999 is passed over and row 1000 is taken.
    void write_prc_feats(qint64 base_count)
    {
        const std::optional<Table2da> feats = prc(QStringLiteral("feat"));
        if (!feats) {
            skip(PRC_FEAT_NAMES_FILE);
            skip(PRC_FEAT_DESCRIPTIONS_FILE);
            return;
        }
        IdTextMap names, descriptions;
        for (int row : feats->row_indices()) {
            if (row < base_count) continue;
            const std::optional<QString> name = text(*feats, row, "FEAT");
            if (!name) continue;
            // Stars may stay in the name here, as the JSON map keeps names and descriptions in
            // separate files and needs no separator.
            names[row] = one_line(*name, false);
            if (std::optional<QString> body = text(*feats, row, "DESCRIPTION")) descriptions[row] = *body;
        }
        write_map(PRC_FEAT_NAMES_FILE, names, false);
        write_map(PRC_FEAT_DESCRIPTIONS_FILE, descriptions, true);
    }

    // Both files go by position: the nth name line and the nth "]" block belong to the same skill.
    // That is why a skill without a name or description still gets a line and a block. Returns the
    // row count that write_prc_skills starts from.
    qint64 write_skills(const std::optional<Table2da>& skills)
    {
        if (!skills) {
            skip(SKILL_NAMES_FILE);
            skip(SKILL_DESCRIPTIONS_FILE);
            return 0;
        }
        const qint64 count = line_count(*skills);
        QStringList names, blocks;
        qsizetype named = 0, described = 0;
        for (qint64 id = 0; id < count; ++id) {
            const int row = int(id);
            std::optional<QString> name = text(*skills, row, "Name");
            // Counted before the fallback below fills the name in; afterwards each skill would
            // look named, and write() could no longer tell a poor run from a good one.
            named += name.has_value();
            if (!name) {
                // The install's own code label is better than an empty line.
                const QString label = skills->value(row, u"Label");
                // A label such as "Animal_Empathy" becomes "Animal Empathy"; with the label unset
                // too, id 7 becomes "Skill 7".
                name = Table2da::is_unset(label) ? QStringLiteral("Skill %1").arg(id)
                                                 : QString(label).replace(u'_', u' ');
            }
            names.append(one_line(*name, false));
            const std::optional<QString> body = text(*skills, row, "Description");
            described += body.has_value();
            QStringList lines = block_lines(body ? *body : QString::fromUtf8(SKILL_DESCRIPTION_MISSING));
            // The marker line carries the first line of the text.
            blocks.append(QLatin1Char(']') + (lines.isEmpty() ? QString() : lines.takeFirst().trimmed()));
            blocks.append(lines);
        }
        // Written even when the talk table names none: the install's labels still beat the
        // shipped placeholders, though never a file of real names.
        write(SKILL_NAMES_FILE, encode_reference_text(names.join(QLatin1Char('\n')) + QLatin1Char('\n')), named);
        write(SKILL_DESCRIPTIONS_FILE,
              encode_reference_text(blocks.join(QLatin1Char('\n')) + QLatin1Char('\n')), described);
        return count;
    }

    // Works as write_prc_feats does, with base_count as the first new row, but leaves the
    // descriptions uncompressed.
    void write_prc_skills(qint64 base_count)
    {
        const std::optional<Table2da> skills = prc(QStringLiteral("skills"));
        if (!skills) {
            skip(PRC_SKILL_NAMES_FILE);
            skip(PRC_SKILL_DESCRIPTIONS_FILE);
            return;
        }
        IdTextMap names, descriptions;
        for (int row : skills->row_indices()) {
            if (row < base_count) continue;
            const std::optional<QString> name = text(*skills, row, "Name");
            if (!name) continue;
            names[row] = one_line(*name, false);
            if (std::optional<QString> body = text(*skills, row, "Description")) descriptions[row] = *body;
        }
        write_map(PRC_SKILL_NAMES_FILE, names, false);
        write_map(PRC_SKILL_DESCRIPTIONS_FILE, descriptions, false);
    }

    // The base game contributes descriptions only, the PRC tables both names and descriptions. The
    // two halves are independent, so either can be skipped without the other.
    void write_classes()
    {
        // Class description blocks are keyed by the classes.2da Description StrRef (CLASS_REFS).
        if (const std::optional<Table2da> classes = base(QStringLiteral("classes"))) {
            IdTextMap blocks;
            for (int row : classes->row_indices()) {
                const std::optional<QStringView> cell = classes->cell(row, u"Description");
                const std::optional<int> ref = cell ? parse_int_cell(*cell) : std::nullopt;
                // Without a number in the cell there is no key to file the text under.
                if (!ref) continue;
                if (std::optional<QString> body = text(*classes, row, "Description"))
                    blocks.emplace(*ref, *body);
            }
            write_blocks(CLASS_DESCRIPTIONS_FILE, blocks);
        } else {
            skip(CLASS_DESCRIPTIONS_FILE);
        }
        if (const std::optional<Table2da> classes = prc(QStringLiteral("classes"))) {
            IdTextMap names, descriptions;
            for (int row : classes->row_indices()) {
                // PRC entries are keyed by row number, and the base classes are left out by asking
                // is_base_class, not by a row count as for feats and skills.
                if (is_base_class(row)) continue;
                const std::optional<QString> name = text(*classes, row, "Name");
                if (!name) continue;
                names[row] = one_line(*name, false);
                if (std::optional<QString> body = text(*classes, row, "Description"))
                    descriptions[row] = *body;
            }
            write_map(PRC_CLASS_NAMES_FILE, names, false);
            write_map(PRC_CLASS_DESCRIPTIONS_FILE, descriptions, true);
        } else {
            skip(PRC_CLASS_NAMES_FILE);
            skip(PRC_CLASS_DESCRIPTIONS_FILE);
        }
    }

    // Only names are written, and only for rows is_base_race does not claim; the base game's own
    // table is not read.
    void write_races()
    {
        const std::optional<Table2da> races = prc(QStringLiteral("racialtypes"));
        if (!races) {
            skip(PRC_RACE_NAMES_FILE);
            return;
        }
        IdTextMap names;
        for (int row : races->row_indices())
            if (!is_base_race(row))
                if (std::optional<QString> name = text(*races, row, "Name"))
                    names[row] = one_line(*name, false);
        write_map(PRC_RACE_NAMES_FILE, names, false);
    }

    // One table serves both files, and its rows are not filtered, so base spells and PRC spells
    // end up in the same map. A spell without a name loses its description as well.
    void write_spells()
    {
        const std::optional<Table2da> spells = winning(QStringLiteral("spells"));
        if (!spells) {
            skip(SPELL_NAMES_FILE);
            skip(SPELL_DESCRIPTIONS_FILE);
            return;
        }
        IdTextMap names, descriptions;
        for (int row : spells->row_indices()) {
            const std::optional<QString> name = text(*spells, row, "Name");
            if (!name) continue;
            names[row] = one_line(*name, false);
            if (std::optional<QString> body = text(*spells, row, "SpellDesc")) descriptions[row] = *body;
        }
        write_map(SPELL_NAMES_FILE, names, false);
        write_map(SPELL_DESCRIPTIONS_FILE, descriptions, true);
    }

    // Maps row numbers to cleaned names; rows without text are left out, so the map may have gaps.
    IdTextMap names_of(const Table2da& table, const char* column) const
    {
        IdTextMap names;
        for (int row : table.row_indices())
            if (std::optional<QString> name = text(table, row, column)) names[row] = one_line(*name, false);
        return names;
    }

    // Keeps the two kinds of failure apart: no table is reported as NoSourceTable, a table whose
    // names are all missing as NothingFound by write_map.
    void write_names(const char* file, const std::optional<Table2da>& table, bool compressed)
    {
        if (table)
            write_map(file, names_of(*table, "Name"), compressed);
        else
            skip(file);
    }

    void write_items()
    {
        write_names(BASE_ITEM_NAMES_FILE, base(QStringLiteral("baseitems")), false);
        // The property tables come from the PRC hak when it is installed, as the editor reads them.
        write_names(PROPERTY_NAMES_FILE, winning(QStringLiteral("itempropdef")), false);
        write_names(FEAT_SUBTYPES_FILE, winning(QStringLiteral("iprp_feats")), true);
        // Read once and used twice, for the spell names here and for the caster levels further
        // down.
        const std::optional<Table2da> spells = winning(QStringLiteral("iprp_spells"));
        write_names(SPELL_SUBTYPES_FILE, spells, true);
        write_names(ONHIT_SPELL_SUBTYPES_FILE, winning(QStringLiteral("iprp_onhitspell")), true);
        if (spells) {
            IdTextMap levels;
            for (int row : spells->row_indices()) {
                const std::optional<QStringView> cell = spells->cell(row, u"CasterLvl");
                // The level is the cell's own text, not a string reference, so the levels can be
                // written even when the talk tables give no names for this table.
                if (cell && !Table2da::is_unset(*cell)) levels[row] = cell->trimmed().toString();
            }
            write_map(SPELL_LEVELS_FILE, levels, false);
        } else {
            skip(SPELL_LEVELS_FILE);
        }
    }

    // Only a reference: the sources, and the stacks they point to, have to outlive the writer.
    const ReferenceSources& m_sources;
    QString m_folder;
    ReferenceDataReport m_report;
};

} // namespace

QStringList ReferenceDataReport::skipped_names() const
{
    QStringList names;
    for (const SkippedFile& file : skipped)
        names.append(file.name);
    return names;
}

// Written files come first, then skipped ones, each group in the order the run reached them.
QStringList ReferenceDataReport::lines() const
{
    QStringList out;
    for (const WrittenFile& file : written)
        out.append(QStringLiteral("%1: %2 entries").arg(file.name).arg(file.entries));
    for (const SkippedFile& file : skipped) {
        // There is no default case, so a new SkipReason needs a case of its own here or its files
        // get no line.
        switch (file.reason) {
        case SkipReason::NoSourceTable:
            out.append(QStringLiteral("%1: skipped (no source table)").arg(file.name));
            break;
        case SkipReason::NothingFound:
            out.append(QStringLiteral("%1: skipped (the talk table holds none of its texts)").arg(file.name));
            break;
        // The one reason for which write() fills in both counts: what the file on disk holds and
        // what this run found.
        case SkipReason::FewerThanBefore:
            out.append(QStringLiteral("%1: kept the earlier file of %2 entries (this game gave %3)")
                           .arg(file.name)
                           .arg(file.earlier)
                           .arg(file.found));
            break;
        }
    }
    return out;
}

ReferenceDataReport write_reference_data(const ReferenceSources& sources, const QString& folder)
{
    return Writer(sources, folder).run();
}

// Throws IoError when the folder has no game archives or no talk table, both before the first file
// is touched. After that the errors of the write itself pass through.
ReferenceDataReport write_reference_data_from_install(const QString& game_folder, const QStringList& prc_haks,
                                                      const std::optional<QString>& prc_tlk,
                                                      const QString& folder)
{
    // Checked before anything is written: without the game's archives every file would come out
    // empty or be skipped, and the run would look like a success.
    if (!KeyBifReader::for_install(game_folder))
        throw IoError(game_folder,
                      QStringLiteral("no game data here: neither data/nwn_base.key, data/nwn_retail.key "
                                     "nor chitin.key indexes any resource; name the folder the game is "
                                     "installed in"));
    // Base tables from the game alone; PRC tables from its haks alone, so that a table the pack
    // does not replace is not mistaken for PRC content.
    const HakStack base({}, game_folder);
    // No game folder is given here, unlike for the base stack, so a table missing from the haks
    // comes back as absent.
    const HakStack prc(prc_haks);
    ReferenceSources sources;
    sources.base = &base;
    // With no haks the source stays null: the PRC-only files are reported as skipped, and
    // winning() falls back to the base tables.
    sources.prc = prc_haks.isEmpty() ? nullptr : &prc;
    if (const std::optional<QString> path = dialog_tlk_path(game_folder))
        sources.tlk = TlkReader::read(*path);
    // Every name is a talk-table entry: without one there is nothing worth writing.
    if (!sources.tlk)
        throw IoError(game_folder, QStringLiteral("no readable dialog.tlk in this game folder"));
    // Without a PRC talk table, references from CUSTOM_TLK_BASE upwards find no text, and rows
    // named by them are left out.
    if (prc_tlk) sources.prc_tlk = TlkReader::read(*prc_tlk);
    return write_reference_data(sources, folder);
}

// Tries the names in order and stops at the first one found, so the list holds one path at most.
// An empty list can go straight to write_reference_data_from_install, which then runs without PRC
// tables.
QStringList find_prc_2da_haks(const QString& user_folder)
{
    for (const char* name : {"prc8_2das.hak", "prc_2das.hak"})
        if (std::optional<QString> path =
                find_relative(user_folder, QStringLiteral("hak/") + QLatin1String(name)))
            return {*path};
    return {};
}

// The same search in the tlk folder; with both files present, the prc8 one wins.
std::optional<QString> find_prc_tlk(const QString& user_folder)
{
    for (const char* name : {"prc8_consortium.tlk", "prc_consortium.tlk"})
        if (std::optional<QString> path =
                find_relative(user_folder, QStringLiteral("tlk/") + QLatin1String(name)))
            return path;
    return std::nullopt;
}

} // namespace brinmarch
