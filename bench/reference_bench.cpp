/*
 * Times two pieces of character reference work: loading a whole set of reference files from disk,
 * and turning item properties into text. The load benchmark first writes an invented set into a
 * temporary folder, with prose from a seeded generator, then loads that folder again in each
 * iteration. The property benchmark touches no files: it fills a vocabulary in memory, puts a
 * small source of cost labels beside it, and describes the same 800 properties in each pass. Setup
 * stays outside both timed loops.
 */
#include "brinmarch/formats/bic_reader.h"
#include "brinmarch/game_data/character_reference.h"
#include "brinmarch/game_data/item_properties.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <random>

using namespace brinmarch;

namespace
{

// Roughly the prose of one description: a few hundred to a few thousand characters.
QString prose(std::mt19937& rng, int id)
{
    // One entry is an ellipsis, which is not ASCII, so the generated text also exercises
    // multi-byte UTF-8. That is why the words go through fromUtf8 below.
    static const char* words[] = {"the",       "caster", "gains",   "a",         "bonus", "to",
                                  "attack",    "rolls",  "against", "creatures", "of",    "chosen",
                                  "alignment", "for",    "one",     "round",     "per",   "level",
                                  "\u2026",    "saving", "throw",   "negates"};
    QString text = QStringLiteral("Entry %1.").arg(id);
    // Between 60 and 559 words. A line break replaces the space before the 40th word, the 80th and
    // so on.
    const int count = 60 + int(rng() % 500);
    for (int i = 0; i < count; ++i) {
        text += QLatin1Char(i % 40 == 39 ? '\n' : ' ');
        text += QString::fromUtf8(words[rng() % (sizeof words / sizeof *words)]);
    }
    return text;
}

// True only if the file opens and the write accepts all the bytes.
bool put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A reference set of realistic size: 4,000 feats (1,200 base lines, the rest PRC), 3,000
// spells, descriptions gzip-compressed as they ship. Returns the uncompressed byte count.
qint64 write_full_reference(const QString& folder)
{
    // The fixed seed gives the same text on each run, which keeps timings comparable. The calls to
    // prose() share this generator, so adding or reordering them changes all the text that
    // follows.
    std::mt19937 rng(7);
    qint64 total = 0;
    const auto text_file = [&](const char* name, const QString& text) {
        const QByteArray bytes = encode_reference_text(text);
        total += bytes.size();
        put(QDir(folder).filePath(QString::fromUtf8(name)), bytes);
    };
    // The size is added before compression, so the total counts inflated bytes even for files
    // stored as gzip.
    const auto json_file = [&](const char* name, const IdTextMap& map, bool compressed) {
        const QByteArray bytes = json_id_map_bytes(map);
        total += bytes.size();
        put(QDir(folder).filePath(QString::fromUtf8(name)), compressed ? gzip(bytes) : bytes);
    };

    QStringList feat_lines, feat_blocks;
    // The same number ties a name to its description: feat 5 gives the line "Feat 5*10005" and a
    // block that opens with "]10005".
    for (int i = 0; i < 1200; ++i) {
        feat_lines << QStringLiteral("Feat %1*%2").arg(i).arg(10000 + i);
        feat_blocks << QStringLiteral("]%1").arg(10000 + i) << prose(rng, i);
    }
    text_file(FEAT_NAMES_FILE, feat_lines.join(QLatin1Char('\n')));
    text_file(FEAT_DESCRIPTIONS_FILE, feat_blocks.join(QLatin1Char('\n')));
    IdTextMap prc_feats, prc_feat_text;
    // Ids carry on where the base feats stop, so 1200 to 3999 adds 2,800 feats without a clash.
    for (int i = 1200; i < 4000; ++i) {
        prc_feats[i] = QStringLiteral("PRC Feat %1").arg(i);
        prc_feat_text[i] = prose(rng, i);
    }
    json_file(PRC_FEAT_NAMES_FILE, prc_feats, false);
    json_file(PRC_FEAT_DESCRIPTIONS_FILE, prc_feat_text, true);

    QStringList skills, skill_blocks;
    for (int i = 0; i < 28; ++i) {
        skills << QStringLiteral("Skill %1").arg(i);
        // No number follows the bracket here, unlike the feat blocks. Both lists are filled in the
        // same order, so position alone pairs a skill with its text.
        skill_blocks << QStringLiteral("]") + prose(rng, i);
    }
    text_file(SKILL_NAMES_FILE, skills.join(QLatin1Char('\n')));
    text_file(SKILL_DESCRIPTIONS_FILE, skill_blocks.join(QLatin1Char('\n')));

    QStringList class_blocks;
    IdTextMap prc_classes, prc_class_text, prc_races;
    for (int i = 0; i < 200; ++i) {
        // Three separate id ranges come from one counter: for i = 0 the text block is numbered
        // 240, the PRC class 50 and the PRC race 30.
        class_blocks << QStringLiteral("]%1").arg(240 + i) << prose(rng, i);
        prc_classes[50 + i] = QStringLiteral("PRC Class %1").arg(i);
        prc_class_text[50 + i] = prose(rng, i);
        prc_races[30 + i] = QStringLiteral("PRC Race %1").arg(i);
    }
    text_file(CLASS_DESCRIPTIONS_FILE, class_blocks.join(QLatin1Char('\n')));
    json_file(PRC_CLASS_NAMES_FILE, prc_classes, false);
    json_file(PRC_CLASS_DESCRIPTIONS_FILE, prc_class_text, true);
    json_file(PRC_RACE_NAMES_FILE, prc_races, false);

    IdTextMap spells, spell_text;
    for (int i = 0; i < 3000; ++i) {
        spells[i] = QStringLiteral("Spell %1").arg(i);
        spell_text[i] = prose(rng, i);
    }
    json_file(SPELL_NAMES_FILE, spells, false);
    json_file(SPELL_DESCRIPTIONS_FILE, spell_text, true);
    return total;
}

// default_reference() loads once per process; this is the load it does, from a fresh folder
// of full-size files each iteration's read.
void BM_DefaultReferenceLoad(benchmark::State& state)
{
    QTemporaryDir dir;
    // Written once, before the loop, so the iterations read the same files and the cost of
    // generating them is not timed.
    const qint64 bytes = write_full_reference(dir.path());
    std::size_t entries = 0;
    for (auto _ : state) {
        const CharacterReference r = load_reference_or_partial(dir.path());
        // The files hold 1,200 + 2,800 + 3,000 = 7,000 of these names. A short load raises no
        // error here, so a lower "entries" counter is the sign of one.
        entries = r.feat_names.size() + r.prc_feat_names.size() + r.spell_names.size();
        benchmark::DoNotOptimize(entries);
    }
    // Throughput is measured in uncompressed bytes, not in bytes read from disk.
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["entries"] = double(entries);
    state.counters["MB_inflated"] = double(bytes) / 1e6;
}
BENCHMARK(BM_DefaultReferenceLoad)->Unit(benchmark::kMillisecond);

// Stands in for the game's cost tables: table 4 has a few damage labels and any other table comes
// back empty. Of the properties below, only the row with cost table 4 and value 7 finds a label,
// "1d6".
class CostLabels : public CostOptionsSource
{
public:
    IdTextMap cost_options(qint64 cost_table) const override
    {
        if (cost_table == 4) return m_damage;
        return {};
    }
    IdTextMap m_damage = {{1, "1"}, {6, "1d4"}, {7, "1d6"}, {10, "2d6"}, {16, "6"}};
};

// Every property of 100 items of eight properties, across the rule groups.
void BM_DescribeProperty(benchmark::State& state)
{
    CharacterReference reference;
    for (int i = 0; i < 28; ++i)
        reference.skill_names << QStringLiteral("Skill %1").arg(i);
    IdTextMap names, feats, spells, levels;
    for (int i = 0; i < 90; ++i)
        names[i] = QStringLiteral("Property %1 name").arg(i);
    for (int i = 0; i < 3000; ++i) {
        feats[i] = QStringLiteral("Feat %1").arg(i);
        spells[i] = QStringLiteral("Spell %1").arg(i);
        levels[i] = QString::number(i % 20);
    }
    PropertyVocabulary v;
    v.names = std::make_shared<const IdTextMap>(names);
    v.feats = std::make_shared<const IdTextMap>(feats);
    v.spells = std::make_shared<const IdTextMap>(spells);
    v.onhit_spells = std::make_shared<const IdTextMap>(spells);
    // Left empty on purpose of the setup: the 28 skill names supplied here are the ones in
    // reference.skill_names.
    v.skills = std::make_shared<const IdTextMap>();
    v.spell_levels = std::make_shared<const IdTextMap>(levels);
    // A plain pointer, so reference has to outlive v.
    v.reference = &reference;
    const CostLabels costs;

    // Columns are property, subtype, cost table and cost value, in the order they are copied
    // below.
    const qint64 kinds[][4] = {{0, 1, 1, 4},  {16, 10, 4, 7}, {15, 120, 3, 13}, {12, 40, 0, 0},
                               {41, 1, 2, 2}, {63, 4, 0, 0},  {52, 8, 25, 5},   {44, 0, 18, 3}};
    std::vector<std::vector<ItemProperty>> items(100);
    for (std::size_t i = 0; i < items.size(); ++i)
        for (const auto& k : kinds) {
            ItemProperty p;
            p.property_name = k[0];
            // Shifts the subtype by 0 to 6 so that items differ: item 9 adds 2, which turns
            // subtype 40 into 42.
            p.subtype = k[1] + qint64(i % 7);
            p.cost_table = k[2];
            p.cost_value = k[3];
            items[i].push_back(p);
        }
    // Runs on across all iterations, so it is already the grand total and is not multiplied by the
    // iteration count below.
    qint64 chars = 0;
    for (auto _ : state) {
        for (const auto& item : items)
            for (const ItemProperty& p : item)
                chars += describe_property(p, v, &costs).size();
    }
    benchmark::DoNotOptimize(chars);
    // 100 items of eight properties each. Change this number together with the kinds table or the
    // item count.
    state.SetItemsProcessed(state.iterations() * 800);
    // Two bytes for each UTF-16 unit of a QString.
    state.SetBytesProcessed(chars * 2);
}
BENCHMARK(BM_DescribeProperty)->Unit(benchmark::kMicrosecond);

} // namespace
