/*
 * Checks the module summary read from a save: its fields, its area list and the game time made
 * from them. The tests write an archive into a temporary saves folder, then read it through
 * SaveGame or straight from the archive path. Damage has two outcomes that must stay apart: no
 * usable module.ifo gives no summary, while one that starts well and then breaks raises
 * FormatError.
 */
#include "quillmoor/save/module_info.h"
#include "quillmoor/save/save_game.h"

#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_writer.h"
#include "quillmoor/errors.h"
#include "save_folder_fixtures.h"
#include "support/erf_builder.h"
#include "support/qt_print.h"
#include "support/raw_gff.h"
#include "support/save_builder.h"

#include <gtest/gtest.h>

using namespace quillmoor;
using namespace brinmarch;
using namespace save_folder_fixtures;
using folder_tree::put;

// The year decides whether there is a time at all: with year 0 the text stays empty even when
// month, day and hour are set. Month, day and hour are padded to two digits.
TEST(ModuleSaveInfoTest, GameTime)
{
    ModuleSaveInfo info;
    EXPECT_EQ(info.game_time(), QString());
    info.month = 10, info.day = 1, info.hour = 13;
    EXPECT_EQ(info.game_time(), QString()) << "year 0";
    info.year = 1372;
    EXPECT_EQ(info.game_time(), QStringLiteral("1372/10/01 13:00"));
}

TEST_F(ModuleInfoTest, ReadsTheSummaryAndAreaNames)
{
    const SaveGame save{write(module())};
    const auto info = save.module_info();
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->name, QStringLiteral("Quiet Roads"));
    EXPECT_EQ(info->description, QStringLiteral("A walk."));
    EXPECT_EQ(info->tag, QStringLiteral("QR"));
    EXPECT_EQ(info->entry_area, QStringLiteral("market"));
    EXPECT_EQ(info->min_game_version, QStringLiteral("1.69"));
    EXPECT_EQ(info->xp_scale, 0);
    EXPECT_EQ(info->game_time(), QStringLiteral("1372/06/02 07:05"));
    EXPECT_EQ(info->minutes_per_hour, 2);
    EXPECT_EQ(info->dawn_hour, 6);
    EXPECT_EQ(info->dusk_hour, 18);
    EXPECT_EQ(info->player_count, 2);
    using Areas = std::vector<std::pair<QString, QString>>;
    // Each pair is resref and display name. An area for which no name is found repeats its resref,
    // so the list keeps its length and order.
    EXPECT_EQ(info->areas, (Areas{{QStringLiteral("market"), QStringLiteral("The Market")},
                                  {QStringLiteral("empty"), QStringLiteral("empty")},
                                  {QStringLiteral("gone"), QStringLiteral("gone")}}));
    // With false as the second argument the area names are not looked up, so even market appears
    // under its resref.
    const auto plain = read_module_info(*save.sav_path(), false);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->areas, (Areas{{QStringLiteral("market"), QStringLiteral("market")},
                                   {QStringLiteral("empty"), QStringLiteral("empty")},
                                   {QStringLiteral("gone"), QStringLiteral("gone")}}));
}

TEST_F(ModuleInfoTest, NoneOrErrorForDamagedArchives)
{
    const QString folder = path(QStringLiteral("saves/000001 - Damaged"));
    const QString sav = folder + QStringLiteral("/m.sav");
    const Bytes good = write_gff(module());
    struct Case {
        const char* what;
        QByteArray archive;
        bool raises;
    };
    // Both list entries point at the same struct, a shape the normal writer would not give, so the
    // file is put together by hand.
    RawGff shared;
    const quint32 root = shared.add_struct();
    const quint32 entry = shared.add_struct(6);
    shared.resref(entry, "Area_Name", "market");
    shared.list(root, "Mod_Area_list", {entry, entry}); // one struct listed twice
    const Case cases[] = {
        {"no module.ifo", erf_builder::build({{QStringLiteral("other"), 2012, good}}, erf_builder::TAG_SAV),
         false},
        {"module.ifo not a GFF",
         erf_builder::build({{QStringLiteral("module"), 2014, "garbage"}}, erf_builder::TAG_SAV), false},
        {"not an archive", "nothing like an archive", false},
        {"module.ifo body cut short",
         erf_builder::build({{QStringLiteral("module"), 2014, good.left(good.size() * 2 / 3)}},
                            erf_builder::TAG_SAV),
         true},
        {"a struct listed twice",
         erf_builder::build({{QStringLiteral("module"), 2014, shared.build("IFO ")}}, erf_builder::TAG_SAV),
         true},
    };
    // All cases share one path, so each archive replaces the one before it and the result must
    // come from the bytes now on disk.
    for (const Case& c : cases) {
        put(sav, c.archive);
        if (c.raises)
            EXPECT_THROW(read_module_info(sav), FormatError) << c.what;
        else
            EXPECT_EQ(read_module_info(sav), std::nullopt) << c.what;
        // A save folder that does not exist gives no summary and does not raise.
        EXPECT_EQ(SaveGame{path(QStringLiteral("nowhere"))}.module_info(), std::nullopt);
    }
}

TEST_F(ModuleInfoTest, RealisticSave)
{
    // The parts come from real game files that may be absent; the test is then skipped, not
    // failed.
    const auto parts = save_builder::realistic_parts();
    if (!parts) GTEST_SKIP() << "no real GFF files (../shared/fixtures is absent)";
    const SaveGame save{
        save_builder::write_save(path(QStringLiteral("saves")), QStringLiteral("000001 - Real"), *parts)};
    const auto info = save.module_info();
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->player_count, 1);
    ASSERT_EQ(info->areas.size(), 1u);
    EXPECT_EQ(info->areas[0].first, QStringLiteral("test_area"));
    EXPECT_FALSE(info->areas[0].second.isEmpty());
}
