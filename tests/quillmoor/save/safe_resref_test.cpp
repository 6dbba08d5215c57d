/*
 * Checks which names is_safe_resref accepts as plain file names.
 */
#include "quillmoor/save/safe_resref.h"

#include <QString>
#include <gtest/gtest.h>

using namespace quillmoor;

TEST(SafeResref, OnlyPlainScriptNamesPass)
{
    // Sixteen characters pass and seventeen fail. Device names are refused only as whole names, so
    // com10 and nul_x pass.
    for (const char* name : {"x2_inc_switches", "a", "nw_i0_spells", "abcdefghijklmnop", "com", "console",
                             "lpt", "com10", "nul_x"})
        EXPECT_TRUE(is_safe_resref(QString::fromLatin1(name))) << name;
    for (const char* name :
         {"", "abcdefghijklmnopq", "../evil", "a/b", "a\\b", "c:x", "x.nss", "X2_inc", "a b", "con", "nul",
          "aux", "prn", "com1", "lpt9", "com0", "tab\t", "new\nline", "quote\""})
        EXPECT_FALSE(is_safe_resref(QString::fromLatin1(name))) << name;
    // A letter outside ASCII is refused too.
    EXPECT_FALSE(is_safe_resref(QStringLiteral("caf\u00e9")));
}
