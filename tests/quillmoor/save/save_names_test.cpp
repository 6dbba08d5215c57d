/*
 * Checks the rules for save folder names: which endings are refused, how a number is read from the
 * front of a name, and which number a new save gets. The smallest free number is tried first on
 * plain lists of names, then on a real folder, where names come from the disk. A folder that
 * cannot be listed and a full range of numbers both end in an exception rather than a number.
 */
#include "quillmoor/save/save_names.h"

#include "quillmoor/errors.h"
#include "quillmoor/save/work_folders.h"
#include "save_folder_fixtures.h"
#include "support/folder_tree.h"
#include "support/qt_print.h"

#include <gtest/gtest.h>

using namespace quillmoor;
using namespace brinmarch;
using namespace save_folder_fixtures;
using folder_tree::put;

// A name ending like a work folder of this program is refused, whatever its case; one that
// only holds such a text is not.
TEST(SaveNameTest, WorkFolderEndingsAreRefused)
{
    for (const QString& suffix : {STAGING_SUFFIX, COPY_SUFFIX, ASIDE_SUFFIX, LOCK_SUFFIX}) {
        // The upper-case form is tried too, because on a file system that ignores case it would
        // name the same folder.
        for (const QString& name :
             {QStringLiteral("000002 - X") + suffix, QStringLiteral("000002 - X") + suffix.toUpper()}) {
            SCOPED_TRACE(name.toStdString());
            for (const auto& reason : {invalid_save_name_reason(name), unsafe_folder_name_reason(name)}) {
                ASSERT_TRUE(reason.has_value());
                EXPECT_TRUE(reason->contains(QStringLiteral("keeps for its own work folders")))
                    << reason->toStdString();
            }
        }
        // With " again" after it the suffix is no longer at the end, so the name is allowed.
        const QString inside = QStringLiteral("000002 - X") + suffix + QStringLiteral(" again");
        EXPECT_EQ(invalid_save_name_reason(inside), std::nullopt) << inside.toStdString();
    }
}

TEST(SaveNumberTest, SmallestFreeNumber)
{
    struct Case {
        const char* what;
        QStringList names;
        int expected;
    };
    // A name counts when it starts with digits in the range followed by " - ", whatever it belongs
    // to. "0000001 - a" and "2 - b" take 1 and 2, so 3 is free. A leading blank, a missing blank
    // before the dash or a digit outside ASCII makes the name count for nothing, and so does a
    // number outside the range.
    const Case cases[] = {
        {"empty folder", {}, 1},
        {"the first gap", {"000001 - a", "000002 - b", "000004 - c"}, 3},
        {"work folders count as used", {"000001 - a", "000002 - b.hm-staging", "000003 - c.hm-replaced"}, 4},
        {"files count too", {"000001 - notes.txt"}, 2},
        {"leading zeros", {"0000001 - a", "2 - b"}, 3},
        {"not all digits", {"00001a - a", " 000001 - b", "x - 000001", "000001-c", "\u0661 - arabic one"}, 1},
        {"above the range", {"1000000 - a", "99999999999999999999999 - b", "000000 - zero"}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(next_free_save_number(c.names, QStringLiteral("saves")), c.expected) << c.what;

    // Takes every number from 1 to the limit, so that no gap is left to find.
    QStringList all;
    all.reserve(SAVE_NUMBER_LIMIT);
    for (int n = 1; n <= SAVE_NUMBER_LIMIT; ++n)
        all.append(save_folder_name(n, QStringLiteral("x")));
    try {
        next_free_save_number(all, QStringLiteral("/saves"));
        ADD_FAILURE() << "no error when every number is taken";
    } catch (const SaveEditError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("/saves"))) << e.what();
        EXPECT_TRUE(e.message().contains(QStringLiteral("999999"))) << e.what();
    }
    // The list starts at number 1, so index 41 holds number 42, which becomes the one gap.
    all.removeAt(41);
    EXPECT_EQ(next_free_save_number(all, QStringLiteral("/saves")), 42);
}

TEST_F(DiscoveryTest, SmallestFreeNumberOfAFolder)
{
    const QString saves = path(QStringLiteral("saves"));
    folder_tree::make_dir(saves + QStringLiteral("/000001 - a"));
    folder_tree::make_dir(saves + QStringLiteral("/000002 - b.hm-staging"));
    // A plain file takes number 4, and the staging folder above takes 2, so 3 is the gap.
    put(saves + QStringLiteral("/000004 - c"));
    EXPECT_EQ(next_free_save_number(saves), 3);
    // A folder that is not there must not pass for an empty one, which would give 1.
    EXPECT_THROW(next_free_save_number(path(QStringLiteral("missing"))), IoError);
    EXPECT_EQ(save_folder_name(3, QStringLiteral("Name")), QStringLiteral("000003 - Name"));
    // The number is read from the front; the "2" at the end belongs to the name.
    EXPECT_EQ(save_folder_number(QStringLiteral("000012 - Name - 2")), 12);
    EXPECT_EQ(save_folder_number(QStringLiteral("Name")), std::nullopt);
}
