/*
 * Checks the ordering used for names with numbers in them, where 37 comes before 100 although the
 * character 3 sorts after 1.
 */
#include "quillmoor/ui/kit/text_order.h"

#include <gtest/gtest.h>

using quillmoor::ui::natural_less;

// Ties need a decision too: 7 and 007 have the same value, so the trailing a decides, and "A"
// precedes "a" when nothing but case differs.
TEST(NaturalLess, DigitRunsByValueLettersWithoutCase)
{
    struct Case {
        const char* a;
        const char* b;
    };
    // Each a comes strictly before its b.
    const Case cases[] = {{"Unknown spell 37", "Unknown spell 100"},
                          {"Unknown feat 2", "Unknown feat 10"},
                          {"alertness", "Blind-Fight"},
                          {"Blind-Fight", "blind-fight2"},
                          {"Spell 7", "Spell 007a"},
                          {"Spell", "Spell 1"},
                          {"Improved Critical (Club)", "Improved Critical (Dagger)"},
                          {"A", "a"}};
    for (const Case& c : cases) {
        const QString a = QString::fromUtf8(c.a);
        const QString b = QString::fromUtf8(c.b);
        EXPECT_TRUE(natural_less(a, b)) << c.a << " < " << c.b;
        // Sorting needs a strict order, so the reverse and a text against itself must both be
        // false.
        EXPECT_FALSE(natural_less(b, a)) << c.b << " < " << c.a;
        EXPECT_FALSE(natural_less(a, a)) << c.a;
    }
}
