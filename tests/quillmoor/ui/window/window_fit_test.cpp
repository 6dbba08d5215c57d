// The window on a laptop screen: with changes staged it still fits 1280 x 720, and nothing in
// the toolbar is pushed off or squeezed.
#include "quillmoor/save/save_game.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/dialogs/first_run_dialog.h"
#include "quillmoor/ui/dialogs/open_save_dialog.h"
#include "quillmoor/ui/dialogs/settings_dialog.h"
#include "quillmoor/ui/window/change_ledger.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/window/guide.h"
#include "quillmoor/ui/window/sections.h"
#include "quillmoor/ui/app/settings.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"
#include "quillmoor/ui/screens/character_screen.h"
#include "quillmoor/ui/screens/property_reference_screen.h"
#include "quillmoor/ui/window/save_row.h"
#include "quillmoor/ui/window/window.h"
#include "quillmoor/ui/test_host.h"
#include "quillmoor/ui/ui_test_support.h"
#include "support/demo_save.h"
#include "support/key_bif_builder.h"
#include "support/test_edits.h"
#include "window_fit_fixtures.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <QMessageBox>
#include <gtest/gtest.h>

using namespace quillmoor;
using namespace quillmoor::ui;
using namespace window_fit_fixtures;

// Every toolbar control, by its label: a visible button inside the window or, where the row is
// too narrow, an entry of the toolbar's overflow menu. The Edit pill, whose text changes, is
// checked on its own.
const QStringList TOOLBAR_LABELS = {
    QStringLiteral("Open Save…"), QStringLiteral("Refresh"), QStringLiteral("Guide…"), QStringLiteral("Settings…"),
    QStringLiteral("Strict"),     QStringLiteral("Free"),    QStringLiteral("Dark"),   QStringLiteral("Light"),
    QStringLiteral("Undo"),       QStringLiteral("Redo"),    QStringLiteral("Save as New…"), QStringLiteral("Overwrite…")};

QAction* overflow_action(SaveEditorWindow& w, const QString& label)
{
    QWidget* bar = w.findChild<QWidget*>(QStringLiteral("toolbar"));
    QPushButton* more = bar ? bar->findChild<QPushButton*>(QStringLiteral("toolbar-more")) : nullptr;
    if (!more || !more->isVisibleTo(&w))
        return nullptr;
    QMenu* menu = more->findChild<QMenu*>();
    if (!menu)
        return nullptr;
    Q_EMIT menu->aboutToShow();
    for (QAction* a : menu->actions())
        if (a->text() == label && a->isVisible())
            return a;
    return nullptr;
}

TEST_F(WindowFit, EveryControlIsReachableOnSmallScreensViewingAndWithFiveStagedChanges)
{
    // A laptop screen, and 1600 x 1000 at 150 %.
    for (const QSize screen : {QSize(1280, 720), QSize(1067, 667)})
    for (const QString& theme : {QStringLiteral("dark"), QStringLiteral("light")})
    for (const bool editing : {false, true}) {
        SCOPED_TRACE(theme.toStdString() + " at " + std::to_string(screen.width()) + (editing ? " editing" : " viewing"));
        auto w = window(theme);
        EXPECT_LE(w->minimumSizeHint().width(), screen.width());
        w->resize(screen);
        if (editing) {
            stage_five(*w);
            ASSERT_EQ(w->footer_caption()->text(), QStringLiteral("PENDING CHANGES (5)"));
            ASSERT_EQ(w->footer_samples().size(), 4);
        }
        // Staging does not widen the window, neither at once nor once the layout has settled.
        ASSERT_TRUE(ui_test::settle(w.get()));
        EXPECT_LE(w->minimumSizeHint().width(), screen.width());
        EXPECT_LE(w->width(), screen.width());
        EXPECT_LE(w->minimumSizeHint().height(), screen.height());
        EXPECT_LE(w->height(), screen.height());

        const QRect inside = w->rect();
        const QList<QPushButton*> buttons = toolbar_buttons(*w);
        ASSERT_GE(buttons.size(), 12);
        for (QPushButton* b : buttons) {
            if (!b->isVisibleTo(w.get()))
                continue;
            const QRect at(b->mapTo(w.get(), QPoint(0, 0)), b->size());
            EXPECT_TRUE(inside.contains(at)) << b->text().toStdString() << " at " << at.x() << "+" << at.width();
            // Not squeezed below what its label needs.
            EXPECT_GE(b->width(), b->minimumSizeHint().width()) << b->text().toStdString();
        }
        for (const QString& label : TOOLBAR_LABELS) {
            const bool shown = std::any_of(buttons.begin(), buttons.end(), [&](QPushButton* b) {
                return b->text() == label && b->isVisibleTo(w.get());
            });
            EXPECT_TRUE(shown || overflow_action(*w, label)) << label.toStdString();
        }
        // What stages and writes is never tucked away.
        for (QPushButton* b : {w->edit_pill(), w->save_as_button(), w->overwrite_button()})
            EXPECT_TRUE(b->isVisibleTo(w.get())) << b->text().toStdString();
        if (!editing) {
            w->close();
            continue;
        }
        // The footer and its own buttons too.
        for (QPushButton* b : {w->review_button(), w->discard_button()}) {
            const QRect at(b->mapTo(w.get(), QPoint(0, 0)), b->size());
            EXPECT_TRUE(inside.contains(at)) << b->text().toStdString();
        }
        QWidget* footer = w->findChild<QWidget*>(QStringLiteral("footer"));
        ASSERT_TRUE(footer);
        EXPECT_TRUE(inside.contains(QRect(footer->mapTo(w.get(), QPoint(0, 0)), footer->size())));
        // The pointer to the rest is never cut.
        EXPECT_EQ(w->footer_samples().back()->text(), QStringLiteral("+2 more — see Review…"));
        // Short samples are shown whole where there is room; none is wider than a chip.
        for (QLabel* sample : w->footer_samples()) {
            EXPECT_LE(sample->fontMetrics().horizontalAdvance(sample->text()), CHIP_WIDTH);
            EXPECT_FALSE(sample->text().endsWith(QStringLiteral("…")) && !sample->text().contains("Review"))
                << sample->text().toStdString();
        }
        // Closing with staged changes asks first; these are only for looking at.
        ScopedModalHook discard([](QDialog&) { return int(QMessageBox::Discard); });
        w->close();
    }
}

namespace
{

// What of a page is cut at its right: a widget passing the right edge of what holds it (a scroll
// area's view among them, which has no sideways bar), and a one-line label narrower than its text.
// Elided and wrapped labels fit by themselves.
QStringList cut_at_the_right(QWidget* page)
{
    QStringList cut;
    for (QWidget* w : page->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(page) || w->width() <= 0)
            continue;
        auto* label = qobject_cast<QLabel*>(w);
        const QString what = QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName() +
                             (label ? QStringLiteral(" \"") + label->text() + QLatin1Char('"') : QString());
        for (QWidget* holder = w->parentWidget(); holder; holder = holder->parentWidget()) {
            const int left = w->mapTo(holder, QPoint(0, 0)).x();
            if (left < 0 || left + w->width() > holder->width()) {
                cut << what + QStringLiteral(" passes ") + QString::fromLatin1(holder->metaObject()->className());
                break;
            }
            if (holder == page)
                break;
        }
        if (label && !label->wordWrap() && !qobject_cast<ElidingLabel*>(label) && !label->text().isEmpty() &&
            !Qt::mightBeRichText(label->text()) &&
            label->contentsRect().width() + 1 < label->fontMetrics().horizontalAdvance(label->text()))
            cut << what + QStringLiteral(" is cut");
    }
    return cut;
}

// The sidebar's save rows that its list does not show whole.
QStringList save_rows_cut(SaveEditorWindow& w)
{
    QStringList cut;
    for (SaveRow* row : w.save_rows()) {
        QWidget* view = row->parentWidget()->parentWidget();
        if (!view->rect().contains(QRect(row->mapTo(view, QPoint(0, 0)), row->size())))
            cut << row->save().name();
    }
    return cut;
}

} // namespace

// The smallest window the window manager allows, and a laptop screen less the window's frame,
// viewing and editing: every screen (each of the character's tabs) fits sideways, no number or
// name is cut, and the sidebar shows its three saves whole, above every section's row.
TEST_F(WindowFit, EveryScreenFitsTheSmallestWindow)
{
    const QSize smallest(WINDOW_MIN_W, WINDOW_MIN_H);
    // A 1067 x 667 screen (1600 x 1000 at 150 %) still holds it with its title bar.
    EXPECT_LE(smallest.width(), 1065);
    EXPECT_LE(smallest.height(), 642);
    for (const QSize size : {smallest, QSize(1280, 699)})
    for (const bool editing : {false, true}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()) + (editing ? " editing" : " viewing"));
        auto w = window(QStringLiteral("dark"));
        EXPECT_EQ(w->minimumSize(), smallest);
        if (editing)
            stage_five(*w);
        w->resize(size);
        ASSERT_TRUE(ui_test::pump_until([&] { return w->size() == size; }));
        for (const Section& section : SECTIONS) {
            w->set_section(section.key);
            auto* character = qobject_cast<CharacterScreen*>(w->find_screen(section.key));
            const QStringList tabs = character ? QStringList{QStringLiteral("abilities"), QStringLiteral("details"),
                                                             QStringLiteral("skills"), QStringLiteral("feats"),
                                                             QStringLiteral("effects"), QStringLiteral("biography")}
                                               : QStringList{QString()};
            for (const QString& tab : tabs) {
                SCOPED_TRACE(section.key.toStdString() + " " + tab.toStdString());
                if (character)
                    character->show_tab(tab);
                QWidget* page = w->stack()->currentWidget();
                // Nothing squeezed below what it needs: the window's layout fits its least size.
                EXPECT_LE(w->minimumSizeHint().width(), smallest.width());
                EXPECT_LE(w->minimumSizeHint().height(), smallest.height());
                EXPECT_TRUE(ui_test::pump_until([&] { return cut_at_the_right(page).isEmpty(); }))
                    << cut_at_the_right(page).join(QStringLiteral("\n")).toStdString();
            }
        }
        EXPECT_TRUE(ui_test::pump_until([&] { return save_rows_cut(*w).isEmpty(); }))
            << save_rows_cut(*w).join(QStringLiteral(", ")).toStdString();
        EXPECT_EQ(w->save_rows().size(), 3);
        QWidget* sidebar = w->findChild<QWidget*>(QStringLiteral("sidebar"));
        for (const Section& section : SECTIONS) {
            NavRow* row = w->nav_row(section.key);
            EXPECT_TRUE(sidebar->rect().contains(QRect(row->mapTo(sidebar, QPoint(0, 0)), row->size())))
                << section.key.toStdString();
            EXPECT_GE(row->height(), NAV_ROW_MIN_H);
        }
        ScopedModalHook discard([](QDialog&) { return int(QMessageBox::Discard); });
        w->close();
    }
}

TEST_F(WindowFit, EverySectionFitsASmallScreen)
{
    for (const Section& section : SECTIONS) {
        SCOPED_TRACE(section.key.toStdString());
        // A window of its own: the content stack is as wide as its widest built screen.
        auto w = window(QStringLiteral("dark"));
        stage_five(*w);
        w->set_section(section.key);
        w->resize(1067, 667);
        ASSERT_TRUE(ui_test::settle(w.get()));
        EXPECT_LE(w->minimumSizeHint().width(), 1067);
        EXPECT_LE(w->width(), 1067);
        EXPECT_TRUE(w->rect().contains(QRect(w->overwrite_button()->mapTo(w.get(), QPoint(0, 0)),
                                             w->overwrite_button()->size())));
    }
}

TEST_F(WindowFit, TheMoreMenuShowsOnlyWhenNarrowAndItsEntriesAct)
{
    auto w = window(QStringLiteral("dark"));
    w->resize(1600, 1000);
    ASSERT_TRUE(ui_test::settle(w.get()));
    QPushButton* more = w->findChild<QPushButton*>(QStringLiteral("toolbar-more"));
    ASSERT_TRUE(more);
    EXPECT_FALSE(more->isVisibleTo(w.get()));

    w->resize(1067, 667);
    EXPECT_TRUE(ui_test::pump_until([&] { return more->isVisibleTo(w.get()); }));
    // Each look fills the menu anew.
    QAction* dark = overflow_action(*w, QStringLiteral("Dark"));
    ASSERT_TRUE(dark);
    EXPECT_TRUE(dark->isChecked());
    QAction* light = overflow_action(*w, QStringLiteral("Light"));
    ASSERT_TRUE(light);
    EXPECT_FALSE(light->isChecked());
    light->trigger();
    EXPECT_TRUE(ui_test::pump_until([] { return active_theme() == QLatin1String("light"); }));
}

TEST_F(WindowFit, TheSaveLabelKeepsTheSavesNumberAndNameInSight)
{
    auto w = window(QStringLiteral("dark"));
    ASSERT_TRUE(w->save());
    const QString name = w->save()->name();
    for (const QSize size : {QSize(WINDOW_W, WINDOW_H), QSize(1280, 720)}) {
        w->resize(size);
        stage_five(*w);
        ASSERT_TRUE(ui_test::settle(w.get()));
        const QString shown = w->save_label()->text();
        SCOPED_TRACE(shown.toStdString());
        // More than "000003 - …": the number and the first words of the name.
        EXPECT_TRUE(shown.startsWith(name.left(20))) << size.width();
        EXPECT_GE(w->save_label()->width(), 140) << size.width();
    }
}

// A section's name stays whole in the sidebar once chosen (its label turns heavier then).
TEST_F(WindowFit, EverySectionNameStaysWholeWhenChosen)
{
    auto w = window(QStringLiteral("dark"));
    for (const QSize size : {QSize(1600, 1000), QSize(1067, 667)}) {
        w->resize(size);
        for (const Section& section : SECTIONS) {
            w->set_section(section.key);
            const ElidingLabel* label = w->nav_row(section.key)->label();
            ui_test::pump_until([&] { return label->text() == label->full_text(); });
            EXPECT_EQ(label->text().toStdString(), label->full_text().toStdString()) << size.width() << " label " << label->width() << " needs " << label->fontMetrics().horizontalAdvance(label->full_text());
        }
    }
    w->close();
}

// With its change dot too: the longest name ("Inventory & Equipment") was cut beside it.
TEST_F(WindowFit, AChosenSectionWithChangesShowsItsNameWholeBesideItsDot)
{
    auto w = window(QStringLiteral("dark"));
    w->resize(1067, 667);
    for (const Section& section : SECTIONS) {
        NavRow* row = w->nav_row(section.key);
        row->set_dirty(true);
        w->set_section(section.key);
        const ElidingLabel* label = row->label();
        ui_test::pump_until([&] { return label->text() == label->full_text(); });
        EXPECT_EQ(label->text().toStdString(), label->full_text().toStdString())
            << "label " << label->width() << " needs " << label->fontMetrics().horizontalAdvance(label->full_text());
        row->set_dirty(false);
    }
    w->close();
}

// The property reference beside the raw tree gives way on a small screen, and the window's
// minimum is back where it was once the reference is hidden.
TEST_F(WindowFit, TheRawDataReferenceKeepsTheWindowOnASmallScreen)
{
    for (const QSize screen : {QSize(1280, 720), QSize(1067, 667)}) {
        SCOPED_TRACE(std::to_string(screen.width()));
        auto w = window(QStringLiteral("dark"));
        stage_five(*w);
        w->set_section(QStringLiteral("raw"));
        w->resize(screen);
        ASSERT_TRUE(ui_test::settle(w.get()));
        const QSize closed = w->minimumSizeHint();
        auto* raw = w->screen(QStringLiteral("raw"))->findChild<QPushButton*>(QStringLiteral("reference_toggle"));
        ASSERT_TRUE(raw);
        raw->click();
        ASSERT_TRUE(ui_test::settle(w.get()));
        QWidget* reference = w->findChild<QWidget*>(QStringLiteral("raw_reference"));
        ASSERT_TRUE(reference && reference->isVisible());
        EXPECT_LE(w->minimumSizeHint().width(), screen.width());
        EXPECT_LE(w->minimumSizeHint().height(), screen.height());
        EXPECT_LE(w->width(), screen.width());
        EXPECT_LE(w->height(), screen.height());
        const QRect inside = w->rect();
        for (QPushButton* b : {w->save_as_button(), w->overwrite_button(), w->review_button(), w->discard_button()})
            EXPECT_TRUE(inside.contains(QRect(b->mapTo(w.get(), QPoint(0, 0)), b->size()))) << b->text().toStdString();
        QWidget* box = w->findChild<QWidget*>(QStringLiteral("raw_reference_box"));
        ASSERT_TRUE(box);
        EXPECT_TRUE(inside.contains(QRect(box->mapTo(w.get(), QPoint(0, 0)), box->size())));
        raw->click();
        ASSERT_TRUE(ui_test::settle(w.get()));
        EXPECT_LE(w->minimumSizeHint().width(), closed.width());
        EXPECT_LE(w->minimumSizeHint().height(), screen.height());
        EXPECT_LE(w->width(), screen.width());
        ScopedModalHook discard([](QDialog&) { return int(QMessageBox::Discard); });
        w->close();
    }
}

// Stacked over its detail beside the raw tree on a small screen, the reference's list still
// shows a good part of itself, not two rows of it.
TEST_F(WindowFit, TheRawDataReferenceListHasRoomOnASmallScreen)
{
    QString defs = QStringLiteral("2DA V2.0\n\n    Name Label                       SubTypeResRef CostTableResRef Param1ResRef\n");
    for (int id = 0; id < 40; ++id)
        defs += QStringLiteral("%1 **** Property_With_A_Long_Name_%1 **** **** ****\n").arg(id);
    const QString game = m_dir.filePath(QStringLiteral("game"));
    ASSERT_TRUE(fixtures::write_install(
        game, {{QStringLiteral("data\\2da.bif"),
                {{QStringLiteral("itempropdef"), 2017, defs.toLatin1()},
                 {QStringLiteral("iprp_costtable"), 2017, QByteArray("2DA V2.0\n\n   Name Label\n0 IPRP_BASE1 Base1\n")}}}}));
    m_host.m_ctx.game_root = game;
    auto w = window(QStringLiteral("dark"));
    stage_five(*w);
    w->set_section(QStringLiteral("raw"));
    // A 1067 x 667 screen less the window manager's frame.
    w->resize(1065, 642);
    ASSERT_TRUE(ui_test::settle(w.get()));
    w->screen(QStringLiteral("raw"))->findChild<QPushButton*>(QStringLiteral("reference_toggle"))->click();
    ASSERT_TRUE(ui_test::settle(w.get()));
    auto* reference = w->findChild<PropertyReferenceScreen*>(QStringLiteral("raw_reference"));
    ASSERT_TRUE(reference);
    auto* list = reference->findChild<QScrollArea*>(QStringLiteral("reference_list"));
    QWidget* row = reference->findChild<QWidget*>(QStringLiteral("type_row_0"));
    ASSERT_TRUE(list && row);
    EXPECT_GE(list->viewport()->height(), 6 * row->height())
        << "list " << list->viewport()->height() << ", row " << row->height();
    // The window still fits the screen.
    EXPECT_LE(w->minimumSizeHint().height(), 642);
    EXPECT_LE(w->height(), 642);
    ScopedModalHook discard([](QDialog&) { return int(QMessageBox::Discard); });
    w->close();
}
