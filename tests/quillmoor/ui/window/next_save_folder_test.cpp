// The folder a Save as New writes: its number, its name and the names refused.
#include "quillmoor/ui/window/next_save_folder.h"

#include "quillmoor/errors.h"
#include "quillmoor/save/save_names.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <vector>

using namespace quillmoor;
using namespace quillmoor::ui;

TEST(NextSaveFolder, NumbersNamesAndRefusals)
{
    const QString saves = QStringLiteral("/games/saves");
    const QStringList listing = {QStringLiteral("000001 - A"), QStringLiteral("000003 - B"), QStringLiteral("12 - C"),
                                 QStringLiteral("notes - x")};
    struct Case {
        QStringList entries;
        QString typed;
        QString folder; // empty: refused
        QString reason_part;
    };
    const std::vector<Case> cases = {
        {listing, QStringLiteral("Hero"), QStringLiteral("000002 - Hero"), {}},
        {listing, QStringLiteral("  Hero  "), QStringLiteral("000002 - Hero"), {}},
        {{}, QStringLiteral("Hero"), QStringLiteral("000001 - Hero"), {}},
        // Digits other than ASCII ones are no number: the entry is ignored, not a crash.
        {{QStringLiteral("²³ - x"), QStringLiteral("٣ - y"), QStringLiteral("000001 - z")}, QStringLiteral("Hero"),
         QStringLiteral("000002 - Hero"), {}},
        // Folders a commit leaves behind hold their number.
        {{QStringLiteral("000001 - A.hm-staging")}, QStringLiteral("B"), QStringLiteral("000002 - B"), {}},
        {listing, QStringLiteral("../x"), {}, QStringLiteral("folder separator")},
        {listing, QStringLiteral("a/b"), {}, QStringLiteral("folder separator")},
        {listing, QStringLiteral("a\\b"), {}, QStringLiteral("folder separator")},
        {listing, QStringLiteral(".."), {}, QStringLiteral("folder reference")},
        {listing, QStringLiteral("a?b"), {}, QStringLiteral("Windows does not allow")},
        {listing, QStringLiteral("LPT1.txt"), {}, QStringLiteral("reserved for a device")},
        {listing, QString(QLatin1Char('x')).repeated(300), {}, QStringLiteral("too long")},
        // What the next listing would take for a work folder of this program's.
        {listing, QStringLiteral("before.hm-copying"), {}, QStringLiteral("keeps for its own work folders")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        if (c.folder.isEmpty()) {
            try {
                next_save_folder(c.entries, saves, c.typed);
                ADD_FAILURE() << "accepted";
            } catch (const SaveEditError& e) {
                EXPECT_TRUE(e.message().contains(c.reason_part)) << e.what();
            }
        } else {
            EXPECT_EQ(next_save_folder(c.entries, saves, c.typed), saves + QLatin1Char('/') + c.folder);
        }
    }

    // Every number taken: a plain refusal, also from the window's flow.
    QStringList full;
    full.reserve(SAVE_NUMBER_LIMIT);
    for (int n = 1; n <= SAVE_NUMBER_LIMIT; ++n)
        full << QString::number(n) + QStringLiteral(" - s");
    try {
        next_save_folder(full, saves, QStringLiteral("Hero"));
        ADD_FAILURE() << "accepted";
    } catch (const SaveEditError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("every number from 1 to 999999 is taken"))) << e.what();
    }
}
