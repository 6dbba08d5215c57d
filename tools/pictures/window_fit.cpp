// Pictures of the window on a laptop screen and of its dialogs in both themes at 1600 x 1000,
// 1280 x 720 and 1067 x 667: with changes staged, every section and Character tab, and every
// dialog a screen's "…" button opens.
#include "pictures.h"

#include "quillmoor/save/save_game.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/app/settings.h"
#include "quillmoor/ui/dialogs/first_run_dialog.h"
#include "quillmoor/ui/dialogs/open_save_dialog.h"
#include "quillmoor/ui/dialogs/settings_dialog.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"
#include "quillmoor/ui/test_host.h"
#include "quillmoor/ui/ui_test_support.h"
#include "quillmoor/ui/window/change_ledger.h"
#include "quillmoor/ui/window/guide.h"
#include "quillmoor/ui/window/sections.h"
#include "quillmoor/ui/window/window.h"
#include "quillmoor/ui/window/window_fit_fixtures.h"
#include "support/demo_save.h"
#include "support/test_edits.h"
#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quillmoor;
using namespace quillmoor::ui;
using namespace window_fit_fixtures;

namespace
{

// Lets pending events run, then saves the widget under a name made of the label, the size and the
// active theme, such as window-five-1280x720-dark.png. The size is used only for the name: the
// caller must already have resized the widget and set the theme, or the name will not fit the
// picture.
void picture(QWidget& widget, const QString& name, QSize size)
{
    ui_test::pump(80);
    widget.grab().save(QDir(pictures::folder())
                           .filePath(QStringLiteral("%1-%2x%3-%4.png")
                                         .arg(name)
                                         .arg(size.width())
                                         .arg(size.height())
                                         .arg(active_theme())));
}

} // namespace

// Each window goes through its states in a fixed order: changes staged, ledger shown, ledger
// button pressed again, then the open and settings dialogs on their own. The guide and first-run
// dialogs do not depend on the window size, so they are pictured once per theme.
TEST_F(WindowFit, Pictures)
{
    for (const QString& theme : {QStringLiteral("dark"), QStringLiteral("light")}) {
        for (const QSize size : {QSize(1600, 1000), QSize(1280, 720), QSize(1067, 667)}) {
            auto w = window(theme);
            w->resize(size);
            stage_five(*w);
            picture(*w, QStringLiteral("window-five"), size);
            w->review_button()->click();
            picture(*w, QStringLiteral("window-ledger"), size);
            // The same button is pressed a second time to undo the first press before the dialogs
            // are pictured.
            w->review_button()->click();

            {
                OpenSaveDialog open(w->saves(), w.get());
                open.show();
                // The save states are filled in over time, so the filter is typed only once every
                // one is resolved; otherwise the picture could catch a half-read list. An empty
                // list counts as resolved at once.
                ui_test::pump_until([&] {
                    for (const SaveState& s : open.states())
                        if (!s.resolved()) return false;
                    return true;
                });
                open.search_field()->setText(QStringLiteral("lighthouse"));
                picture(open, QStringLiteral("open-save-filter"), size);
            }
            {
                SettingsDialog settings(*w);
                // The dialog keeps its own width, but its height is capped 40 below the window's:
                // at 1067 x 667 it can be at most 627 tall.
                settings.resize(settings.width(), std::min(settings.height(), size.height() - 40));
                settings.show();
                picture(settings, QStringLiteral("settings"), size);
            }
            // Closing with staged changes can raise a question that would wait for a person. The
            // hook answers Discard, and must exist before close() is called.
            ScopedModalHook discard([](QDialog&) { return int(QMessageBox::Discard); });
            w->close();
        }
        {
            set_theme(theme);
            EditorGuideDialog guide;
            guide.show();
            // The dialog keeps its natural size here, and that size goes into the file name.
            picture(guide, QStringLiteral("guide"), guide.size());
        }
        // The first-run dialog over a host that knows no folders yet.
        QTemporaryDir empty;
        StandaloneHost host(std::nullopt, std::nullopt, empty.path(),
                            FolderDetection{[] { return std::optional<QString>(); },
                                            [] { return std::optional<QString>(); }});
        set_theme(theme);
        FirstRunDialog first(host);
        first.show();
        picture(first, QStringLiteral("first-run"), first.size());
    }
}

// Every section (and each Character tab) at each size, and every dialog a screen's "…" button
// opens, pictured from inside the modal hook and then cancelled.
TEST_F(WindowFit, SectionPictures)
{
    // Presses each button on the screen that is visible, enabled and ends in "…", and pictures the
    // dialog from within the modal hook, while the click is still waiting for an answer. Hidden
    // buttons are skipped, so the caller must first bring the right section or tab to the front.
    const auto open_dialogs = [](QWidget& screen, const QString& key, QSize size) {
        for (QPushButton* button : screen.findChildren<QPushButton*>()) {
            if (!button->isVisible() || !button->isEnabled() || !button->text().endsWith(u'…')) continue;
            // The hook lives for one button only, so it is gone before the next one is set up.
            ScopedModalHook hook([&](QDialog& dialog) {
                dialog.show();
                picture(dialog, QStringLiteral("dialog-%1-%2").arg(key, dialog.windowTitle().simplified()),
                        size);
                // A message box reports which standard button was chosen, while other dialogs
                // report accepted or rejected, so cancelling needs a different value for each.
                return qobject_cast<QMessageBox*>(&dialog) ? int(QMessageBox::Cancel)
                                                           : int(QDialog::Rejected);
            });
            button->click();
            ui_test::pump();
        }
    };
    for (const QString& theme : {QStringLiteral("dark"), QStringLiteral("light")}) {
        for (const QSize size : {QSize(1600, 1000), QSize(1280, 720), QSize(1067, 667)}) {
            auto w = window(theme);
            w->resize(size);
            w->edit_pill()->click();
            ui_test::pump();
            // Dialogs are opened at this one size only, so they are pictured once per theme
            // instead of three times.
            const bool dialogs = size == QSize(1280, 720);
            for (const Section& section : SECTIONS) {
                w->set_section(section.key);
                QWidget* screen = w->screen(section.key);
                picture(*w, QStringLiteral("section-") + section.key, size);
                // A section may have no screen. Its picture is already taken by now, and there is
                // nothing to search for tabs or buttons.
                if (!screen) continue;
                auto* tabs = screen->findChild<TabStrip*>();
                if (!tabs) {
                    if (dialogs) open_dialogs(*screen, section.key, size);
                    continue;
                }
                // Each tab is clicked before its picture, and its dialogs are opened while it is
                // in front, because open_dialogs passes over hidden buttons. The tab's text joins
                // the section key in the name, which keeps the tabs' files apart.
                for (QAbstractButton* tab : tabs->findChildren<QAbstractButton*>()) {
                    tab->click();
                    const QString name = section.key + u'-' + tab->text().simplified();
                    picture(*w, QStringLiteral("section-") + name, size);
                    if (dialogs) open_dialogs(*screen, name, size);
                }
            }
            // The hook is declared after the loop, once the per-button hooks are gone, and answers
            // the question that close() may raise.
            ScopedModalHook discard([](QDialog&) { return int(QMessageBox::Discard); });
            w->close();
        }
    }
}

// The window with the Raw Data reference open on two small screens, in the dark theme.
TEST_F(WindowFit, RawReferencePictures)
{
    for (const QSize screen : {QSize(1280, 720), QSize(1067, 667)}) {
        auto w = window(QStringLiteral("dark"));
        stage_five(*w);
        w->set_section(QStringLiteral("raw"));
        // The window is resized before the reference is opened, and events run in between, so the
        // toggle acts on a layout that already has the small size.
        w->resize(screen);
        ui_test::pump(20);
        auto* raw =
            w->screen(QStringLiteral("raw"))->findChild<QPushButton*>(QStringLiteral("reference_toggle"));
        // The button is found by its object name, and null would mean that name is gone; the test
        // stops here rather than click through a null pointer.
        ASSERT_TRUE(raw);
        raw->click();
        ui_test::pump(20);
        picture(*w, QStringLiteral("raw-reference"), screen);
        ScopedModalHook discard([](QDialog&) { return int(QMessageBox::Discard); });
        w->close();
    }
}
