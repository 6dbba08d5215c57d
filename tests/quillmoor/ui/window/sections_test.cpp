#include "quillmoor/ui/window/sections.h"

#include <gtest/gtest.h>

using namespace quillmoor::ui;

TEST(Sections, TableInSidebarOrder)
{
    const std::array<Section, 8> expected = {{
        {"character", "Character", "CH", false},
        {"inventory", "Inventory & Equipment", "IN", false},
        {"spellbook", "Spellbook", "SP", false},
        {"quests", "Quests & World State", "QW", false},
        {"party", "Party & Campaign", "PC", false},
        {"area", "Area Contents", "AR", false},
        {"raw", "Raw Data (GFF)", "RD", true},
        {"backups", "Backups & Diff", "BK", true},
    }};
    EXPECT_EQ(SECTIONS, expected);
    for (const Section& s : SECTIONS) {
        ASSERT_TRUE(section_blurb(s.key).has_value()) << s.key.toStdString();
        EXPECT_FALSE(section_blurb(s.key)->isEmpty());
    }
    EXPECT_EQ(*section_blurb(QStringLiteral("character")),
              QStringLiteral("The core character record \u2014 abilities, alignment, skills, feats and looks."));
    EXPECT_EQ(*section_blurb(QStringLiteral("backups")),
              QStringLiteral("Restore a previous auto-backup, or diff two saves field-by-field."));
}

TEST(Sections, KindToSection)
{
    const std::pair<const char*, const char*> rows[] = {
        {"char-field", "character"}, {"skill", "character"},    {"feat", "character"},
        {"class", "character"},      {"reclass", "character"},  {"spell", "spellbook"},
        {"property", "inventory"},   {"prop-add", "inventory"}, {"prop-remove", "inventory"},
        {"add-item", "inventory"},   {"store", "area"},         {"area-item", "area"},
        {"area-variable", "area"},   {"raw", "raw"},            {"variable", "quests"},
        {"module-field", "party"},
    };
    for (const auto& [kind, section] : rows)
        EXPECT_EQ(section_for_kind(QString::fromLatin1(kind)), QString::fromLatin1(section)) << kind;
    EXPECT_EQ(section_for_kind(QStringLiteral("hak")), std::nullopt);
    EXPECT_EQ(section_for_kind(QStringLiteral("foo")), std::nullopt);
    EXPECT_EQ(section_for_kind(QString()), std::nullopt);
    EXPECT_EQ(section_for_kind(QStringLiteral("Skill")), std::nullopt);
}

TEST(Sections, ByKey)
{
    ASSERT_TRUE(by_key(QStringLiteral("raw")).has_value());
    EXPECT_EQ(by_key(QStringLiteral("raw"))->label, QStringLiteral("Raw Data (GFF)"));
    EXPECT_TRUE(by_key(QStringLiteral("raw"))->advanced);
    EXPECT_EQ(by_key(QString()), std::nullopt);
    EXPECT_EQ(by_key(QStringLiteral("settings")), std::nullopt);
}
