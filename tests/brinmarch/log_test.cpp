/*
 * Checks that logger names map to categories under one package prefix, with the same object
 * returned for the same name, and that text is quoted for messages with the right quote mark and
 * escapes.
 */
#include "brinmarch/log.h"
#include "brinmarch/quote.h"

#include <gtest/gtest.h>

using namespace brinmarch;

TEST(Logging, PackageLoggerAndModuleChildren)
{
    const QLoggingCategory& package = get_logger();
    EXPECT_STREQ(package.categoryName(), "brinmarch");
    // Addresses are compared, since two separate categories could carry the same name.
    EXPECT_EQ(&package, &get_logger(QStringLiteral("brinmarch")));
    EXPECT_STREQ(LOG_NAME, "brinmarch");

    const QLoggingCategory& tlk = get_logger(QStringLiteral("brinmarch.formats.tlk_reader"));
    EXPECT_STREQ(tlk.categoryName(), "brinmarch.formats.tlk_reader");
    EXPECT_EQ(&tlk, &get_logger(QStringLiteral("brinmarch.formats.tlk_reader")));
    // One package prefix, whether the name brings it or not.
    const std::pair<const char*, const char*> names[] = {
        {"brinmarch.hak_stack", "brinmarch.hak_stack"},
        {"test_logger", "brinmarch.test_logger"},
        {"brinmarchx", "brinmarch.brinmarchx"},
    };
    // The third name begins with the package's letters but has no dot after them, so it is an
    // ordinary child and gets the prefix.
    for (const auto& [name, category] : names)
        EXPECT_STREQ(get_logger(QString::fromLatin1(name)).categoryName(), category) << name;

    // Standalone runs show warnings and errors, not the lower levels.
    EXPECT_TRUE(tlk.isWarningEnabled());
    EXPECT_TRUE(tlk.isCriticalEnabled());
    EXPECT_FALSE(tlk.isDebugEnabled());
    EXPECT_FALSE(tlk.isInfoEnabled());
}

TEST(Quoted, ChoosesQuotesAndEscapesLikeTheMessagesShowThem)
{
    // Double quotes are used only when the text has a single quote and no double one; with both
    // present, single quotes stay and the inner one is escaped.
    struct Case {
        QString in, out;
    } cases[] = {
        {QStringLiteral("V3.3"), QStringLiteral("'V3.3'")},
        {QStringLiteral("it's"), QStringLiteral("\"it's\"")},
        {QStringLiteral("a'b\"c"), QStringLiteral("'a\\'b\"c'")},
        {QStringLiteral("x\\y\n"), QStringLiteral("'x\\\\y\\n'")},
        {QString(QChar(0x01)), QStringLiteral("'\\x01'")},
        {QString(), QStringLiteral("''")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(quoted(c.in), c.out) << c.in.toStdString();
}
