// A wrapping row of buttons keeps every button inside it at whatever width it is given, as a
// screen is made narrow and then wide again (a window resized, a laptop docked).
#include "quillmoor/ui/kit/wrapping_row.h"
#include "quillmoor/ui/ui_test_support.h"

#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace quillmoor::ui;

TEST(WrappingRow, EveryButtonStaysInsideTheRowAsItNarrowsAndWidens)
{
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    auto* filler = new QWidget;
    layout->addWidget(filler, 1);
    auto* row = new WrappingRow(8);
    QList<QPushButton*> buttons;
    for (const char* text : {"Edit Store…", "Place an item here…", "Edit Variable…"}) {
        buttons.append(new QPushButton(QString::fromUtf8(text)));
        row->add(buttons.back());
    }
    layout->addWidget(row);
    page.show();
    for (const int width : {1200, 160, 1200, 400, 1600}) {
        page.resize(width, 400);
        ASSERT_TRUE(ui_test::settle(&page));
        for (QPushButton* b : buttons) {
            const QRect in_page(b->mapTo(&page, QPoint(0, 0)), b->size());
            EXPECT_TRUE(page.rect().contains(in_page)) << width << " " << b->text().toStdString();
            EXPECT_TRUE(row->rect().contains(QRect(b->mapTo(row, QPoint(0, 0)), b->size())))
                << width << " " << b->text().toStdString();
        }
    }
    // A hidden button leaves no gap, and one shown again takes its place back.
    buttons[0]->hide();
    ASSERT_TRUE(ui_test::settle(&page));
    EXPECT_EQ(buttons[1]->x(), 0);
    buttons[0]->show();
    ASSERT_TRUE(ui_test::settle(&page));
    EXPECT_EQ(buttons[0]->x(), 0);
    EXPECT_GT(buttons[1]->x(), buttons[0]->width());
}
