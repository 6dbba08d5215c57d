// A checked box must look checked: in both themes its indicator is told apart from an unchecked
// one and from the dialog behind it.
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/tokens.h"

#include "quillmoor/ui/ui_test_support.h"

#include <QCheckBox>
#include <QDialog>
#include <QImage>
#include <QStyleOptionButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace quillmoor::ui;

namespace
{

// Finds the middle of the box's indicator in a picture of the whole dialog. The style gives the
// indicator's place in the box's own coordinates, so the point is mapped to the dialog before the
// pixel is read.
QColor indicator_centre(QCheckBox& box, const QImage& picture, QWidget& dialog)
{
    QStyleOptionButton option;
    option.initFrom(&box);
    const QRect indicator = box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
    return picture.pixelColor(box.mapTo(&dialog, indicator.center()));
}

// Sums the differences of the three colour channels, from 0 for equal colours to 765 between black
// and white. Alpha is left out.
int distance(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

} // namespace

TEST(CheckBox, CheckedAndUncheckedArePlainlyDifferentInBothThemes)
{
    for (const QString& theme : {QStringLiteral("dark"), QStringLiteral("light")}) {
        SCOPED_TRACE(theme.toStdString());
        // The theme is set before the dialog is styled, and tok() is read in the same pass, so the
        // picture and the expected colours belong to one palette.
        set_theme(theme);
        QDialog dialog;
        style_dialog(&dialog);
        auto* column = new QVBoxLayout(&dialog);
        auto* on = new QCheckBox(QStringLiteral("Back up the current file first (recommended)"));
        on->setChecked(true);
        auto* off = new QCheckBox(QStringLiteral("Look in your haks too"));
        column->addWidget(on);
        column->addWidget(off);
        dialog.show();
        ASSERT_TRUE(ui_test::settle(&dialog));
        const QImage picture = dialog.grab().toImage();
        const QColor checked = indicator_centre(*on, picture, dialog);
        const QColor unchecked = indicator_centre(*off, picture, dialog);
        const QColor behind = QColor(tok(Tok::APP_BG));
        EXPECT_GT(distance(checked, unchecked), 150)
            << checked.name().toStdString() << " vs " << unchecked.name().toStdString();
        EXPECT_GT(distance(checked, behind), 150) << checked.name().toStdString();
    }
    // The theme outlives the test, so it goes back to dark for the tests that follow.
    set_theme(QStringLiteral("dark"));
}

TEST(CheckBox, ACheckedBoxCarriesATick)
{
    // A filled square with nothing in it reads as a button, not as a box that is on.
    for (const QString& theme : {QStringLiteral("dark"), QStringLiteral("light")}) {
        SCOPED_TRACE(theme.toStdString());
        set_theme(theme);
        QDialog dialog;
        style_dialog(&dialog);
        auto* column = new QVBoxLayout(&dialog);
        auto* on = new QCheckBox(QStringLiteral("Edit class levels"));
        on->setChecked(true);
        column->addWidget(on);
        dialog.show();
        ASSERT_TRUE(ui_test::settle(&dialog));
        const QImage picture = dialog.grab().toImage();
        QStyleOptionButton option;
        option.initFrom(on);
        const QRect indicator = on->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, on);
        const QColor fill(tok(Tok::GOLD)), mark(tok(Tok::GOLD_ON));
        int marked = 0;
        // Two pixels are left off on each side, so the indicator's border and its smoothed edge
        // are not counted as part of the tick.
        for (int y = indicator.top() + 2; y <= indicator.bottom() - 2; ++y)
            for (int x = indicator.left() + 2; x <= indicator.right() - 2; ++x) {
                const QColor c = picture.pixelColor(on->mapTo(&dialog, QPoint(x, y)));
                // A pixel counts when it is nearer the tick's colour than the fill's and also well
                // away from the fill. The second condition keeps out faint shading that leans only
                // slightly towards the tick.
                if (distance(c, mark) < distance(c, fill) && distance(c, fill) > 120)
                    ++marked;
            }
        EXPECT_GE(marked, 6) << "the tick's pixels inside the box";
    }
    set_theme(QStringLiteral("dark"));
}
