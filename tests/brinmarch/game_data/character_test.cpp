/*
 * Covers the lookups that turn stored character numbers into words, and the search for portrait
 * files. Names come from a built-in table first, then from the PRC maps in a CharacterReference,
 * and last from a numbered placeholder. Alignment values give words by range but titles only at
 * exact points. The portrait tests create small files in temporary folders and check which path is
 * picked by size, folder order and file type.
 */
#include "brinmarch/game_data/character.h"

#include "brinmarch/formats/bic_reader.h"
#include "brinmarch/game_data/character_reference.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/qt_printers.h"

using namespace brinmarch;

namespace
{

// Ids 6 and 4 clash with stock entries on purpose, to show that the built-in name wins. 150 and
// 180 have no stock name and must come from these maps.
CharacterReference prc_names()
{
    CharacterReference r;
    r.prc_race_names = {{6, "Not Human"}, {150, "Drow (PRC)"}};
    r.prc_class_names = {{4, "Not Fighter"}, {180, "Warblade"}};
    return r;
}

// The single byte is no image, so the tests depend only on names and file types. ASSERT_TRUE needs
// a void function, and on failure it leaves this helper, not the calling test.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

} // namespace

TEST(NameTables, ThreeTiers)
{
    const CharacterReference r = prc_names();
    EXPECT_EQ(race_name(6, r), QStringLiteral("Human"));
    EXPECT_EQ(race_name(150, r), QStringLiteral("Drow (PRC)"));
    EXPECT_EQ(race_name(151, r), QStringLiteral("Race 151"));
    EXPECT_EQ(race_name(-2, r), QStringLiteral("Race -2"));
    EXPECT_EQ(class_name(4, r), QStringLiteral("Fighter"));
    EXPECT_EQ(class_name(41, r), QStringLiteral("Purple Dragon Knight"));
    EXPECT_EQ(class_name(180, r), QStringLiteral("Warblade"));
    // 39 lies in a gap of the stock ids and falls through to the placeholder, although 38 and 41
    // are base classes.
    EXPECT_EQ(class_name(39, r), QStringLiteral("Class 39"));
    EXPECT_TRUE(is_base_race(29));
    EXPECT_FALSE(is_base_race(21));
    EXPECT_TRUE(is_base_class(38));
    EXPECT_FALSE(is_base_class(40));
    EXPECT_EQ(class_ref(36), 76422);
    EXPECT_EQ(class_ref(40), std::nullopt);
}

TEST(NameTables, RaceOptionsKeepStockNamesAndSortById)
{
    const std::map<qint64, QString> options = race_options(prc_names());
    // Only 150 adds an entry; 6 is already a stock race.
    EXPECT_EQ(options.size(), RACE_NAMES.size() + 1);
    EXPECT_EQ(options.at(6), QStringLiteral("Human"));
    EXPECT_EQ(options.at(150), QStringLiteral("Drow (PRC)"));
    EXPECT_EQ(options.begin()->first, 0);
    EXPECT_EQ(options.rbegin()->first, 150);
}

TEST(NameTables, Words)
{
    struct Case {
        qint64 value;
        const char* law;
        const char* good;
    };
    // Values on both sides of the limits: up to 30 is the low word, 31 to 69 is neutral, and 70
    // upwards is the high word.
    for (const Case& c :
         {Case{0, "Chaotic", "Evil"}, Case{30, "Chaotic", "Evil"}, Case{31, "Neutral", "Neutral"},
          Case{69, "Neutral", "Neutral"}, Case{70, "Lawful", "Good"}, Case{100, "Lawful", "Good"}}) {
        EXPECT_EQ(lawful_chaotic_word(c.value), QLatin1String(c.law)) << c.value;
        EXPECT_EQ(good_evil_word(c.value), QLatin1String(c.good)) << c.value;
    }
    EXPECT_EQ(gender_name(Gender::FEMALE), QStringLiteral("Female"));
    EXPECT_EQ(gender_name(Gender::OTHER), QStringLiteral("Both"));
    EXPECT_EQ(gender_name(7), QString());
}

TEST(NameTables, AlignmentTitlesOnlyAtTheNinePoints)
{
    EXPECT_EQ(alignment_title(100, 100), QStringLiteral("Crusader"));
    EXPECT_EQ(alignment_title(0, 100), QStringLiteral("Rebel"));
    EXPECT_EQ(alignment_title(50, 50), QStringLiteral("Reconciler"));
    EXPECT_EQ(alignment_title(100, 0), QStringLiteral("Dominator"));
    EXPECT_EQ(alignment_title(0, 0), QStringLiteral("Destroyer"));
    EXPECT_EQ(alignment_title(99, 100), QString());
    // Keys that other pairs could alias (good-evil 1, law-chaos 0 is key 100 = Dominator).
    EXPECT_EQ(alignment_title(0, 1), QString());
    EXPECT_EQ(alignment_title(150, 0), QString());
    // With the key good-evil * 100 + law-chaos, this pair gives 101 * 100 - 100 = 10000, the key
    // of Rebel (0, 100). So the values must be checked before they are combined.
    EXPECT_EQ(alignment_title(-100, 101), QString());
}

TEST(Portraits, ResolveBySizeThenFolder)
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a"), b = dir.filePath("b"), c = dir.filePath("c");
    touch(a + "/po_elf_l.tga");
    touch(c + "/po_elf_m.tga");
    touch(b + "/only_l.tga");
    touch(b + "/Mixed_CaseM.TGA");
    QDir().mkpath(a + "/dir_m.tga"); // a folder of that name is not a portrait

    EXPECT_EQ(portrait_filename(QStringLiteral("po_elf_")), QStringLiteral("po_elf_m.tga"));
    const QStringList folders = {a, b, c};
    // Size goes before folder: the medium file in c, the last folder, beats the large one in a,
    // the first.
    EXPECT_EQ(resolve_portrait(QStringLiteral("po_elf_"), folders), c + "/po_elf_m.tga");
    // No h anywhere: the other sizes in t, s, m, l order, each through every folder.
    EXPECT_EQ(resolve_portrait(QStringLiteral("po_elf_"), folders, QLatin1Char('h')), c + "/po_elf_m.tga");
    EXPECT_EQ(resolve_portrait(QStringLiteral("po_elf_"), {a, b}, QLatin1Char('h')), a + "/po_elf_l.tga");
    EXPECT_EQ(resolve_portrait(QStringLiteral("only_"), folders), b + "/only_l.tga");
    // Matching ignores case, and the result keeps the spelling on disk.
    EXPECT_EQ(resolve_portrait(QStringLiteral("mixed_case"), folders), b + "/Mixed_CaseM.TGA");
    EXPECT_EQ(resolve_portrait(QStringLiteral("dir_"), folders), std::nullopt);
    EXPECT_EQ(resolve_portrait(QString(), folders), std::nullopt);
    EXPECT_EQ(resolve_portrait(QStringLiteral("nobody_"), folders), std::nullopt);
}

TEST(Portraits, ResrefsFromASaveStayInTheirFolder)
{
    QTemporaryDir dir;
    const QString inner = dir.filePath("inner");
    // Lies one level above the searched folder, so "../secret_" with "m.tga" added names a file
    // that does exist. Without a check on the resref itself the lookup would find it.
    touch(dir.filePath("secret_m.tga"));
    touch(inner + "/x.tga");
    // Separators of both styles, an absolute path, a colon and a control character must all give
    // no portrait.
    for (const char* resref : {"../secret_", "..\\secret_", "sub/x", "/etc/pass", "c:x", "a\nb"})
        EXPECT_EQ(resolve_portrait(QString::fromUtf8(resref), {inner}), std::nullopt) << resref;
}
