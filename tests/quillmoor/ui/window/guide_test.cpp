/*
 * Checks that the guide's HTML and style sheets take their colours from the active theme, and that
 * the dialog has its expected title, size, link behaviour and text. The theme is global state set
 * through set_theme; the first test leaves it dark, and the second checks nothing that depends on
 * colour.
 */
#include "quillmoor/ui/window/guide.h"
#include "quillmoor/ui/kit/tokens.h"

#include <QTextBrowser>

#include <gtest/gtest.h>

using namespace quillmoor::ui;

TEST(Guide, FollowsThePaletteAtEachOpening)
{
    set_theme(QStringLiteral("light"));
    {
        EditorGuideDialog guide;
        const QString html = guide_html();
        EXPECT_TRUE(html.contains(QStringLiteral("h2 { color: #8a5e12;")));
        EXPECT_TRUE(html.contains(QStringLiteral("body { color: #1c1714;")));
        EXPECT_TRUE(guide.styleSheet().contains(QStringLiteral("#f2f0ec")));
        EXPECT_TRUE(guide.browser()->styleSheet().contains(QStringLiteral("#ffffff")));
    }
    set_theme(QStringLiteral("dark"));
    const QString html = guide_html();
    EXPECT_TRUE(html.contains(QStringLiteral("h2 { color: #deaf56;")));
    EXPECT_TRUE(html.contains(QStringLiteral("body { color: #eeeae7;")));
    // The light heading colour must be gone, which would fail if the HTML were cached from the
    // first call.
    EXPECT_FALSE(html.contains(QStringLiteral("#8a5e12")));
}

TEST(Guide, FrameAndText)
{
    EditorGuideDialog guide;
    EXPECT_EQ(guide.windowTitle(), QStringLiteral("Save Game Editor \u2014 Guide"));
    EXPECT_EQ(guide.size(), QSize(620, 700));
    EXPECT_FALSE(guide.browser()->openExternalLinks());
    EXPECT_FALSE(guide.browser()->openLinks());
    // Plain text drops the markup and resolves entities, so a name with an ampersand is compared
    // as the reader sees it.
    const QString text = guide.browser()->toPlainText();
    for (const char* heading : {"Save Game Editor", "The toolbar", "Where things are", "What the game recomputes",
                                "PRC", "Committing"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(heading))) << heading;
    for (const char* name : {"/relevel", "/resetSpells", "~~dm_relevel", "hollowmere_backups", "Overwrite…",
                             "Inventory & Equipment", "Raw Data (GFF)", "Property reference ›"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(name))) << name;
}
