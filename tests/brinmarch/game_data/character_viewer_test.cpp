/*
 * Pins down the text shown for a character and the scanning of character and portrait files. The
 * summary tests start from one sample character, change single fields and compare the resulting
 * text, so a change of wording or layout shows up here. The scanning and extraction tests build
 * small folders in a QTemporaryDir with write(), run the function and look at the returned entries
 * or at the files left on disk. One further test reads real character files and is skipped when
 * they are not there.
 */
#include "brinmarch/game_data/character_viewer.h"

#include "brinmarch/formats/erf_reader.h"
#include "support/corpus.h"
#include "support/erf_builder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/qt_printers.h"

using namespace brinmarch;

namespace
{

// The padded name and biography show that the summary trims them. Just two of the six abilities
// are given, so the other four must print as 0, and the class levels 3 and 2 add up to the level
// of 5.
CharacterInfo aria()
{
    CharacterInfo info;
    info.name = QStringLiteral(" Aria ");
    info.alignment_lawful_chaotic = 100;
    info.alignment_good_evil = 100;
    info.gender = Gender::FEMALE;
    info.race_id = 1;
    info.subrace = QStringLiteral("Moon");
    info.classes = {{4, 3}, {10, 2}};
    info.level = 5;
    info.experience = 12345;
    info.hit_points = 40;
    info.current_hit_points = 35;
    info.gold = 1234567;
    info.deity = QStringLiteral("Tyr");
    info.abilities = {{"Str", 16}, {"Dex", 14}};
    info.age = 120;
    info.armor_class = 18;
    info.base_attack_bonus = 4;
    info.save_fortitude = 5;
    info.save_reflex = 3;
    info.save_will = 4;
    info.portrait_resref = QStringLiteral("po_elf_");
    info.biography = QStringLiteral("  Once upon a time.  ");
    return info;
}

// A file that can't be opened reads as empty, so a missing file fails a comparison with non-empty
// content but looks the same as an empty one.
QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT_TRUE needs a void function and leaves only this helper when it fails; the calling test is
// marked failed but runs on.
void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(CharacterViewer, PcClassNames)
{
    const QStringList names = pc_class_names();
    EXPECT_EQ(names.size(), 24);
    EXPECT_TRUE(names.contains(QStringLiteral("Commoner")));
    EXPECT_TRUE(names.contains(QStringLiteral("Purple Dragon Knight")));
    EXPECT_FALSE(names.contains(QStringLiteral("Aberration")));
    EXPECT_FALSE(names.contains(QStringLiteral("Ooze")));
    // Sorting a copy checks the order without listing the names here. QStringList sorts
    // case-sensitively by default.
    QStringList sorted = names;
    sorted.sort();
    EXPECT_EQ(names, sorted);
}

TEST(CharacterViewer, SummaryText)
{
    // An empty reference is enough here: class ids 4 and 10 and race id 1 still come out as
    // Fighter, Wizard and Elf.
    CharacterReference reference;
    CharacterInfo info = aria();
    EXPECT_EQ(level_summary(info, reference), QStringLiteral("Level 5 (Fighter 3, Wizard 2)"));
    // The countdown is the next level's threshold less the experience: 15,000 - 12,345 = 2,655.
    // The whole text is compared, so blank lines and the order of the sections count as well.
    const QString expected = QStringLiteral("Aria the Crusader (5)\n"
                                            "\n"
                                            "Female Elf (Moon), Lawful (100), Good (100)\n"
                                            "Fighter (3)\n"
                                            "Wizard (2)\n"
                                            "\n"
                                            "Experience: 12,345\n"
                                            "Next Level Countdown: 2,655\n"
                                            "\n"
                                            "Hit Points: 35 / 40\n"
                                            "Gold: 1,234,567\n"
                                            "Deity: Tyr\n"
                                            "\n"
                                            "Str: 16\nDex: 14\nCon: 0\nInt: 0\nWis: 0\nCha: 0\n"
                                            "\n"
                                            "Age: 120\n"
                                            "Armor Class: 18\n"
                                            "Base Attack Bonus: +4\n"
                                            "Saving Throws \u2014 Fortitude: 5, Reflex: 3, Will: 4\n"
                                            "\n"
                                            "Portrait: po_elf_\n"
                                            "Updated: 05 Mar 2024 14:07\n"
                                            "\n"
                                            "Biography:\n"
                                            "Once upon a time.");
    // The 30 seconds don't appear in the expected text, which stops at the minute.
    const QDateTime updated(QDate(2024, 3, 5), QTime(14, 7, 30));
    EXPECT_EQ(character_summary(info, updated, QString(), true, reference), expected);

    // Each change alters one part of the text: 60 reads as Neutral, full hit points print as one
    // number instead of 40 / 40, no gold prints None, and an empty deity or subrace drops out with
    // its label or brackets. Passing false also leaves out the abilities, combat values and
    // biography, though info still holds them, and no date means no Updated line.
    info.alignment_good_evil = 60;
    info.current_hit_points = 40;
    info.gold = 0;
    info.deity.clear();
    info.subrace.clear();
    const QString brief = character_summary(info, std::nullopt, QString(), false, reference);
    EXPECT_TRUE(brief.startsWith(QStringLiteral("Aria (5)\n\nFemale Elf, Lawful (100), Neutral (60)\n")));
    EXPECT_TRUE(brief.contains(QStringLiteral("\nHit Points: 40\nGold: None\n\nPortrait: po_elf_")));
    EXPECT_TRUE(brief.endsWith(QStringLiteral("Portrait: po_elf_")));
    EXPECT_FALSE(brief.contains(QStringLiteral("Biography")));
}

TEST(CharacterViewer, Countdown)
{
    CharacterReference reference;
    CharacterInfo info = aria();
    info.experience = 15000; // exactly level 6's threshold
    EXPECT_TRUE(character_summary(info, {}, {}, false, reference)
                    .contains(QStringLiteral("Next Level Countdown: None")));
    // Level 40 has no next level, so the line is gone altogether instead of reading None.
    info.level = 40;
    EXPECT_FALSE(character_summary(info, {}, {}, false, reference).contains(QStringLiteral("Countdown")));
    // With no experience the countdown equals the threshold itself. Both thresholds in this test
    // fit n * (n - 1) / 2 * 1000: 15,000 for level 6 and 780,000 for level 40.
    info.level = 39;
    info.experience = 0;
    EXPECT_TRUE(
        character_summary(info, {}, {}, false, reference).contains(QStringLiteral("Countdown: 780,000")));
}

TEST(CharacterViewer, InvalidSummary)
{
    CharacterInfo info;
    // For an invalid character the summary is the file name alone, followed by a blank line and
    // the error once there is a message.
    info.is_valid = false;
    EXPECT_EQ(character_summary(info, {}, QStringLiteral("broken.bic")), QStringLiteral("broken.bic"));
    info.error_message = QStringLiteral("File too small to be a valid GFF file");
    EXPECT_EQ(character_summary(info, {}, QStringLiteral("broken.bic")),
              QStringLiteral("broken.bic\n\nFile too small to be a valid GFF file"));
}

TEST(CharacterViewer, ScanCharacterFiles)
{
    QTemporaryDir dir;
    // The upper-case extension must still match, and a file too short to parse is listed as
    // invalid instead of being dropped. With no name to read, its display name is the file name
    // without the extension.
    write(dir.filePath("zed.BIC"), "too short");
    write(dir.filePath("notes.txt"), "not a character");
    // A folder whose name ends in .bic must not be taken for a character file.
    QDir().mkpath(dir.filePath("folder.bic"));
    const std::vector<CharacterFile> files = scan_character_files(dir.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_FALSE(files[0].info().is_valid);
    EXPECT_EQ(files[0].display_name(), QStringLiteral("zed"));
    EXPECT_TRUE(files[0].updated().has_value());
    EXPECT_TRUE(files[0].summary().startsWith(QStringLiteral("zed.BIC\n\n")));
    EXPECT_TRUE(scan_character_files(dir.filePath("missing")).empty());
}

TEST(CharacterViewer, ScanRealCharacterFiles)
{
    CORPUS_SKIP_IF_ABSENT("gff");
    const QString folder = QFileInfo(corpus::find(QStringLiteral("gff/daeris1.bic"))).absolutePath();
    const std::vector<CharacterFile> files = scan_character_files(folder);
    EXPECT_GE(files.size(), 9u);
    // Compares neighbours ignoring case; equal names may stand side by side.
    for (std::size_t i = 1; i < files.size(); ++i)
        EXPECT_LE(files[i - 1].display_name().compare(files[i].display_name(), Qt::CaseInsensitive), 0);
    for (const CharacterFile& file : files) {
        EXPECT_TRUE(file.info().is_valid) << corpus::display_name(file.path()).toStdString();
        EXPECT_FALSE(file.summary(true).isEmpty());
        EXPECT_EQ(file.skills().size(), file.info().skill_ranks.size());
    }
}

TEST(CharacterViewer, ScanPortraits)
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a"), b = dir.filePath("b");
    // Across both folders po_x_ has three sizes: m and s from a, h from b. The second po_x_m.tga,
    // in b, is a duplicate and adds no path.
    for (const char* name : {"po_x_m.tga", "po_x_s.TGA", "po_y_l.tga", "po_y_q.tga", "readme.txt", "m.tga"})
        write(a + "/" + name, "a");
    for (const char* name : {"po_x_m.tga", "po_x_h.tga", "AB_t.tga"})
        write(b + "/" + name, "b");
    // The missing folder stands in the middle to show that the scan carries on to b after it.
    const std::vector<PortraitEntry> entries = scan_portraits({a, dir.filePath("missing"), b});
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].resref, QStringLiteral("AB_"));
    EXPECT_EQ(entries[1].resref, QStringLiteral("po_x_"));
    EXPECT_EQ(entries[1].paths.size(), 3u);
    EXPECT_EQ(entries[1].path(QLatin1Char('m')), a + "/po_x_m.tga"); // the first folder wins
    EXPECT_EQ(entries[1].path(QLatin1Char('t')), b + "/po_x_h.tga"); // else the largest
    EXPECT_EQ(entries[2].path(QLatin1Char('h')), a + "/po_y_l.tga");
    // An entry without paths has nothing to fall back on and gives no value.
    EXPECT_EQ(PortraitEntry{}.path(QLatin1Char('m')), std::nullopt);
}

TEST(CharacterViewer, ExtractHakPortraitsTouchesOnlyWhatItMade)
{
    QTemporaryDir dir;
    std::vector<erf_builder::Resource> resources;
    // Set a has five sizes, b lacks h, and c has just t and m. The calls below expect a and b to
    // be extracted, b's h to be filled from its l, and c to be left out.
    for (const char* size : {"t", "s", "m", "l", "h"})
        resources.push_back({QStringLiteral("po_a_") + size, 3, QByteArray("a-") + size});
    for (const char* size : {"t", "s", "m", "l"})
        resources.push_back({QStringLiteral("po_b_") + size, 3, QByteArray("b-") + size});
    for (const char* size : {"t", "m"})
        resources.push_back({QStringLiteral("po_c_") + size, 3, QByteArray("c-") + size});
    resources.push_back({QStringLiteral("it_x"), 3, "icon"});
    resources.push_back({QStringLiteral("po_d_m"), 2017, "not a picture"});
    const QString hak = dir.filePath("portraits.hak");
    ASSERT_TRUE(erf_builder::write_file(hak, erf_builder::build(resources)));

    const QString dest = dir.filePath("out");
    // These files exist before the extraction and must survive it. Two of them, po_a_m and it_x,
    // share their name with a hak resource of other content, so overwriting would show.
    write(dest + "/po_a_m.tga", "mine");
    write(dest + "/po_c_t.tga", "user file");
    write(dest + "/it_x.tga", "user icon");
    write(dest + "/notes.txt", "keep");

    ErfReader reader;
    EXPECT_EQ(extract_hak_portraits(hak, dest, reader), 2);
    EXPECT_EQ(read(dest + "/po_a_m.tga"), QByteArray("mine"));
    EXPECT_EQ(read(dest + "/po_a_h.tga"), QByteArray("a-h"));
    EXPECT_EQ(read(dest + "/po_b_h.tga"), QByteArray("b-l"));
    EXPECT_EQ(read(dest + "/po_c_t.tga"), QByteArray("user file"));
    EXPECT_FALSE(QFileInfo::exists(dest + "/po_c_m.tga"));
    EXPECT_EQ(read(dest + "/it_x.tga"), QByteArray("user icon"));
    EXPECT_EQ(read(dest + "/notes.txt"), QByteArray("keep"));
    EXPECT_FALSE(QFileInfo::exists(dest + "/po_d_m.2da"));
    // Hidden entries are listed too, so a leftover working file or folder would raise the count.
    // Set a adds four files because po_a_m was there already, and set b adds five with the h made
    // from l.
    const QStringList left = QDir(dest).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_EQ(left.size(), 4 + 4 + 5)
        << left.join(", ").toStdString(); // the user's four, then two sets less po_a_m

    // Again: everything is already there, nothing changes.
    EXPECT_EQ(extract_hak_portraits(hak, dest, reader), 2);
    EXPECT_EQ(QDir(dest).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 13);
    // A hak that doesn't exist counts as no sets.
    EXPECT_EQ(extract_hak_portraits(dir.filePath("missing.hak"), dest, reader), 0);
}
