/*
 * Checks a text comparison that ignores case and orders digit runs by their value. A table of
 * pairs fixes single results, an exhaustive pass over short texts shows that the results fit
 * together as one order, and a sort of feat and spell names shows the effect in use.
 */
#include "brinmarch/natural_sort.h"

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <algorithm>

using namespace brinmarch;

TEST(WinCompare, OrdersLikeTheShell)
{
    // The expected value is matched exactly, so win_compare has to return -1, 0 or 1 and not just
    // any number of the right sign.
    struct Case {
        const char16_t* a;
        const char16_t* b;
        int expected;
    } cases[] = {
        {u"Mod 2", u"Mod 10", -1},
        {u"Mod 10", u"Mod 2", 1},
        {u"7", u"007", -1}, // equal value, more leading zeros after
        {u"007", u"7", 1},
        {u"ABC", u"abc", 0},
        {u"abc", u"abcd", -1},
        {u"", u"", 0},
        {u"", u"a", -1},
        {u"a2b", u"a2a", 1},
        {u"a01b", u"a1c", 1}, // runs differ only in zeros: the longer run decides before the tail
        {u"x99", u"x100", -1},
        {u"x00", u"x0", 1},
        {u"12345678901234567890", u"12345678901234567891", -1}, // longer than any integer type
        {u"Feat 3", u"Feat3", -1},                              // ' ' before '3'
        {u"\u00C9lan", u"\u00E9lan", 0},                        // case folding beyond ASCII
        {u"a\U0001F600", u"a\uFFFF", 1},                        // code points, not UTF-16 units
    };
    for (const Case& c : cases) {
        const QString a = QString::fromUtf16(c.a), b = QString::fromUtf16(c.b);
        EXPECT_EQ(win_compare(a, b), c.expected) << a.toStdString() << " vs " << b.toStdString();
    }
}

// std::sort misbehaves on a comparison that is not a strict weak order; check every triple of
// short texts mixing letters, case and digit runs.
TEST(WinCompare, IsAConsistentOrder)
{
    const QStringList alphabet = {QStringLiteral("a"), QStringLiteral("B"), QStringLiteral("0"),
                                  QStringLiteral("1"), QStringLiteral("9"), QStringLiteral(" ")};
    // Starts from the empty text; each pass adds one character of the alphabet to the texts that
    // are one shorter, so every text of up to three characters occurs once.
    QStringList texts = {QString()};
    for (int length = 1; length <= 3; ++length) {
        // New texts are gathered apart and joined after the loop, because appending to the list
        // while iterating over it would invalidate the iteration.
        QStringList next;
        for (const QString& t : texts)
            if (t.size() == length - 1)
                for (const QString& c : alphabet)
                    next << t + c;
        texts << next;
    }
    ASSERT_EQ(texts.size(), 1 + 6 + 36 + 216);

    const qsizetype n = texts.size();
    // Holds the result for each ordered pair, 259 * 259 = 67081 of them, so the check of about 17
    // million triples reads a table instead of comparing texts again.
    std::vector<int> cmp(static_cast<std::size_t>(n * n));
    for (qsizetype i = 0; i < n; ++i)
        for (qsizetype j = 0; j < n; ++j)
            cmp[i * n + j] = win_compare(texts[i], texts[j]);
    int failures = 0;
    for (qsizetype i = 0; i < n && failures < 5; ++i) {
        for (qsizetype j = 0; j < n; ++j) {
            // For i == j this demands 0, the only value equal to its own negative.
            if (cmp[i * n + j] != -cmp[j * n + i]) {
                ADD_FAILURE() << "not antisymmetric: '" << texts[i].toStdString() << "' '"
                              << texts[j].toStdString() << "'";
                ++failures;
            }
            // Only a pair with i <= j can begin a chain, so the inner loop is skipped for the
            // others.
            if (cmp[i * n + j] > 0) continue;
            for (qsizetype k = 0; k < n; ++k) {
                // A break is i <= j and j <= k with i > k. The counter moves only when both
                // comparisons hold, and its limit of five keeps a broken order from flooding the
                // output.
                if (cmp[j * n + k] <= 0 && cmp[i * n + k] > 0 && failures++ < 5)
                    ADD_FAILURE() << "not transitive: '" << texts[i].toStdString() << "' <= '"
                                  << texts[j].toStdString() << "' <= '" << texts[k].toStdString() << "'";
            }
        }
    }
}

TEST(WinCompare, SortsNamesNaturally)
{
    QStringList names = {QStringLiteral("Weapon Focus (Longsword)"), QStringLiteral("epic spell 10"),
                         QStringLiteral("Epic Spell 9"), QStringLiteral("Alertness"),
                         QStringLiteral("epic spell 1")};
    std::stable_sort(names.begin(), names.end(),
                     [](const QString& a, const QString& b) { return win_less(a, b); });
    // Spell 9 stands before 10, where a comparison by characters would put 10 first, and the
    // lower-case names mix with the capitalised ones.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Alertness"), QStringLiteral("epic spell 1"),
                                  QStringLiteral("Epic Spell 9"), QStringLiteral("epic spell 10"),
                                  QStringLiteral("Weapon Focus (Longsword)")}));
}
