/*
 * Checks both outcomes of a guarded operation: success returns true and shows nothing, a thrown
 * SaveEditError returns false and reaches the critical hook.
 */
#include "quillmoor/ui/editor/guarded.h"
#include "quillmoor/errors.h"

#include <gtest/gtest.h>

using namespace quillmoor;

TEST(Guarded, ShowsTheErrorTextUnderTheOperationsTitle)
{
    QString title, text;
    ui::set_critical_hook([&](QWidget*, const QString& t, const QString& m) {
        title = t;
        text = m;
    });
    // The successful call goes first, while an empty title can still prove the hook stayed silent.
    EXPECT_TRUE(ui::guarded(nullptr, QStringLiteral("Edit failed"), [] {}));
    EXPECT_TRUE(title.isEmpty());
    EXPECT_FALSE(ui::guarded(nullptr, QStringLiteral("Edit failed"),
                             [] { throw SaveEditError(QStringLiteral("No such skill: 99")); }));
    EXPECT_EQ(title, QStringLiteral("Edit failed"));
    EXPECT_EQ(text, QStringLiteral("No such skill: 99"));
}
