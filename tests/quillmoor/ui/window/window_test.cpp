/*
 * Drives SaveEditorWindow as a whole: which save and screen it opens on, when screens are built
 * and refreshed, what the edit gate refuses, and what comes back after a theme switch or a dialog
 * edit. The tests write real save folders to a temporary directory and hand the window a host that
 * keeps its settings in plain members. Many also pass builders whose screens log what happens to
 * them in shared counts. A modal hook has to be in place before a dialog comes up, and work the
 * window puts off must be pumped for before it is checked.
 */
#include "quillmoor/ui/window/window.h"

#include "brinmarch/formats/bic_reader.h"
#include "brinmarch/game_data/hak_stack.h"
#include "quillmoor/edits/items.h"
#include "quillmoor/errors.h"
#include "quillmoor/save/save_game.h"
#include "quillmoor/save/save_scan.h"
#include "quillmoor/ui/dialogs/property_editor_dialog.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/lifecycle.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"
#include "quillmoor/ui/screens/inventory_screen.h"
#include "quillmoor/ui/screens/quests_screen.h"
#include "quillmoor/ui/screens/spellbook_screen.h"
#include "quillmoor/ui/services/host.h"
#include "quillmoor/ui/ui_test_support.h"
#include "quillmoor/ui/window/editor_services.h"
#include "quillmoor/ui/window/geometry.h"
#include "quillmoor/ui/window/guide.h"
#include "quillmoor/ui/window/sections.h"
#include "support/erf_builder.h"
#include "support/gff_fields.h"
#include "support/log_capture.h"
#include "support/save_builder.h"
#include "support/sparse_file.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPromise>
#include <QPushButton>
#include <QRandomGenerator>
#include <QShortcut>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <utility>

using namespace quillmoor;
using namespace quillmoor::ui;

namespace {

// A host held in memory: what the window stores goes into the members and is read back from them,
// so a test can set a value before opening a window and look at it afterwards.
struct TestHost : EditorHost {
    EditorContext m_ctx;
    QString m_theme = QStringLiteral("dark");
    QString m_geometry;
    // Whether the host takes further save folders; the no-saves page shows its "add_folder" button
    // by it.
    bool m_extra = false;
    EditorContext ctx() const override { return m_ctx; }
    HostSettings settings() const override
    {
        // The theme is the one setting filled in; the others keep their defaults.
        HostSettings s;
        s.save_editor_theme = m_theme;
        return s;
    }
    bool set_save_editor_theme(const QString& name) override
    {
        m_theme = name;
        return true;
    }
    // The result holds a value even when nothing was stored yet: it is then an empty text, not an
    // absent one.
    std::optional<QString> window_geometry() const override { return m_geometry; }
    bool set_window_geometry(const QString& text) override
    {
        m_geometry = text;
        return true;
    }
    bool can_set_extra_save_dirs() const override { return m_extra; }
};

// Screens that count what the window does to them.
struct Counts {
    // Keyed by section. A count that is asked for before anything happened comes back as 0, as the
    // map makes the entry.
    std::map<QString, int> built, refreshed;
    std::map<QString, std::any> restored;
    // Sections named here throw when they are built, and those in the list below when they are
    // refreshed.
    QStringList throw_on_build;
    QStringList throw_on_refresh;
};

// Stands in for a real screen and keeps nothing of its own: it writes to the Counts it was given
// by reference, which therefore have to outlive the window that owns it.
struct FakeScreen : SectionScreen {
    FakeScreen(QString key, Counts& counts) : m_key(std::move(key)), m_counts(counts) {}
    void refresh() override
    {
        // Counted before the throw, so a refresh that fails still shows as one that was tried.
        ++m_counts.refreshed[m_key];
        if (m_counts.throw_on_refresh.contains(m_key))
            throw std::runtime_error("refresh broke");
    }
    // The state carries the section's key, for example "raw-state", so a test can see that a
    // screen got its own state back and not another's.
    std::any capture_state() const override { return m_key + QStringLiteral("-state"); }
    void restore_state(const std::any& state) override { m_counts.restored[m_key] = state; }
    QString m_key;
    Counts& m_counts;
};

// Gives each section a builder that makes a FakeScreen. The builders hold the counts by reference
// and a copy of the key, and may be called long after this function has returned.
ScreenBuilders fake_builders(Counts& counts)
{
    ScreenBuilders builders;
    for (const Section& s : SECTIONS) {
        builders[s.key] = [&counts, key = s.key](WindowServices&) -> QWidget* {
            // Thrown before the count goes up, so `built` counts screens that came to be and not
            // attempts.
            if (counts.throw_on_build.contains(key))
                throw std::runtime_error("save has no .sav file");
            ++counts.built[key];
            return new FakeScreen(key, counts);
        };
    }
    return builders;
}

// Finds the shortcut by its key sequence and sends its signal, with no key event, so the window
// need not be shown or active. A key that belongs to no shortcut fails the test, which then goes
// on.
void press(SaveEditorWindow& window, const QString& keys)
{
    const QKeySequence wanted(keys);
    for (QShortcut* shortcut : window.findChildren<QShortcut*>()) {
        if (shortcut->key() == wanted) {
            Q_EMIT shortcut->activated();
            return;
        }
    }
    ADD_FAILURE() << "no shortcut " << keys.toStdString();
}

// Calls `seen` at the first paint of the widget it watches.
class AtFirstPaint : public QObject {
public:
    explicit AtFirstPaint(std::function<void()> seen) : m_seen(std::move(seen)) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // exchange() empties the callback before it is called, so later paints, even one set off
        // by the callback itself, do not call it again. An event filter runs before the widget
        // gets the event, so the callback sees the window as it is about to be painted.
        if (event->type() == QEvent::Paint && m_seen)
            std::exchange(m_seen, nullptr)();
        // The event is passed on, as the widget must still paint.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_seen;
};

// The tests keep their windows in local variables, which go before the fixture's members do. The
// host and the counts a window points to are thus still there when it is destroyed.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The theme belongs to the whole process, so each test sets its own start and does not
        // rely on what the one before left.
        set_theme(QStringLiteral("dark"));
        m_host.m_ctx.game_user_dir = m_dir.path();
        m_saves_dir = QDir(m_dir.path()).filePath(QStringLiteral("saves"));
        QDir().mkpath(m_saves_dir);
    }

    // Writes two saves to disk and returns a list of three, the first a cloud save with no folder
    // behind it. The order is cloud, newer, older, so row 1 is the save the window should start on
    // and picking row 0 would be a mistake.
    std::vector<SaveGame> two_saves()
    {
        const auto parts = save_builder::synthetic_parts();
        save_builder::write_save(m_saves_dir, QStringLiteral("000001 - Older"), parts);
        save_builder::write_save(m_saves_dir, QStringLiteral("000002 - Newer"), parts);
        SaveGame cloud;
        cloud.folder = QDir(m_saves_dir).filePath(QStringLiteral("000009 - Cloud"));
        cloud.sav_available = false;
        // The second value is the location: "Docks" for the older save and none for the newer,
        // whose label then has to say "no location".
        SaveGame older = {QDir(m_saves_dir).filePath(QStringLiteral("000001 - Older")), QStringLiteral("Docks")};
        SaveGame newer = {QDir(m_saves_dir).filePath(QStringLiteral("000002 - Newer")), QString()};
        return {cloud, newer, older};
    }

    QTemporaryDir m_dir;
    QString m_saves_dir;
    TestHost m_host;
    Counts m_counts;
};

} // namespace

TEST_F(WindowTest, OpensOnTheFirstSaveOnThisDeviceWithOnlyCharacterBuilt)
{
    SaveEditorWindow window(two_saves(), &m_host, nullptr, fake_builders(m_counts));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Save Game Editor"));
    ASSERT_TRUE(window.save());
    EXPECT_TRUE(window.save()->folder.endsWith(QStringLiteral("000002 - Newer")));
    EXPECT_EQ(window.save_label()->full_text(), QStringLiteral("000002 - Newer  —  no location"));
    EXPECT_EQ(window.section_key(), QStringLiteral("character"));
    EXPECT_TRUE(window.nav_row(QStringLiteral("character"))->isChecked());
    // The screen comes on the next turn of the event loop.
    ASSERT_TRUE(ui_test::pump_until([&] { return !window.built_sections().isEmpty(); }));
    EXPECT_EQ(window.built_sections(), QStringList{QStringLiteral("character")});
    // The stack must show the built screen and not merely hold it.
    EXPECT_EQ(window.stack()->currentWidget(), window.find_screen(QStringLiteral("character")));
    EXPECT_FALSE(window.editing());
    EXPECT_TRUE(window.edit_pill()->isEnabled());
    EXPECT_FALSE(window.footer()->isVisible());
    EXPECT_FALSE(window.save_as_button()->isEnabled());
    EXPECT_FALSE(window.undo_button()->isEnabled());
    EXPECT_EQ(window.rule_mode(), QStringLiteral("strict"));
    ASSERT_EQ(window.save_rows().size(), 3);
    // Row 0 is the cloud save, which cannot be opened, so the start goes to the row after it.
    EXPECT_TRUE(window.save_rows()[1]->isChecked());
    // Browsing a save opens no session.
    EXPECT_FALSE(window.has_session());
}

// The start paints the frame first: at the window's first paint its toolbar, sidebar and save
// rows are there and no screen is built, so nothing of the game has been read; the first screen
// follows on a later turn, and a section chosen before then is the one built.
TEST_F(WindowTest, TheFramePaintsBeforeTheFirstScreenIsBuilt)
{
    struct Case {
        const char* what;
        const char* chosen; // a section the player clicks before the first screen comes, or none
        const char* built;
    };
    for (const Case c : {Case{"the start's section", nullptr, "character"}, Case{"one chosen at once", "raw", "raw"}}) {
        SCOPED_TRACE(c.what);
        // Counts of its own for each case, as the fixture's would carry over from one case to the
        // next.
        Counts counts;
        SaveEditorWindow window(two_saves(), &m_host, nullptr, fake_builders(counts));
        bool painted = false;
        QStringList built_at_paint;
        bool rows_at_paint = false;
        // Notes what exists at the moment of the first paint; looking after the wait would be too
        // late, as the screen may have come by then.
        AtFirstPaint watch([&] {
            painted = true;
            built_at_paint = window.built_sections();
            rows_at_paint = window.save_rows().size() == 3 && window.nav_row(QStringLiteral("character"))->isChecked();
        });
        window.installEventFilter(&watch);
        window.show();
        // Clicked before the event loop has had a turn since show(), so ahead of the first screen.
        if (c.chosen)
            window.nav_row(QString::fromLatin1(c.chosen))->click();
        ASSERT_TRUE(ui_test::pump_until([&] { return painted; }));
        // What stands at the first paint is checked for the untouched start alone, since a click
        // may bring its screen up sooner.
        if (!c.chosen) {
            EXPECT_TRUE(built_at_paint.isEmpty()) << built_at_paint.join(QLatin1Char(' ')).toStdString();
            EXPECT_TRUE(rows_at_paint);
        }
        const QString built = QString::fromLatin1(c.built);
        ASSERT_TRUE(ui_test::pump_until([&] { return window.stack()->currentWidget() == window.find_screen(built); }));
        // Further turns give a second screen, such as character built beside the chosen one, the
        // chance to show itself.
        ui_test::turns();
        EXPECT_EQ(window.built_sections(), QStringList{built});
        EXPECT_EQ(counts.built[built], 1);
        EXPECT_EQ(window.section_key(), built);
        // The watcher was declared after the window and is destroyed before it, so it is taken off
        // first.
        window.removeEventFilter(&watch);
    }
}

// With the saves still being looked for, the frame paints with the start's section chosen, an
// empty list and no word of "no saves"; a section clicked meanwhile is the one built. Once the
// scan ends the list fills and the first save on this device is selected, or the no-saves page
// shows; a scan that failed says so rather than pass for an empty folder. Saves that come in
// just before the first paint still leave the screen to a turn after the one following it.
TEST_F(WindowTest, TheSaveListFillsAfterTheFirstPaintAsTheScanEnds)
{
    // When `ended_before_show` is set, the result is already in the future before the window is
    // made; otherwise the scan ends after the checks on the waiting window.
    struct Case {
        const char* what;
        int found; // how many of two_saves() the scan finds; -1 when it fails
        const char* chosen;
        bool ended_before_show;
    };
    // Looks for a visible label that starts with "No save", which covers the page's heading as
    // well as "No save open" in the toolbar.
    const auto no_saves_said = [](const QWidget& w) {
        for (const QLabel* label : w.findChildren<QLabel*>())
            if (label->text().startsWith(QStringLiteral("No save")) && label->isVisible())
                return true;
        return false;
    };
    for (const Case c : {Case{"saves found", 3, nullptr, false}, Case{"a section chosen meanwhile", 3, "raw", false},
                         Case{"no saves", 0, nullptr, false}, Case{"the scan failed", -1, nullptr, false},
                         Case{"saves found before the paint", 3, nullptr, true}}) {
        SCOPED_TRACE(c.what);
        Counts counts;
        QStringList boxes;
        // Each box is logged as title|text, so that one comparison below covers both.
        ScopedModalHook hook([&](QDialog& dialog) {
            auto* box = qobject_cast<QMessageBox*>(&dialog);
            boxes << dialog.windowTitle() + QLatin1Char('|') + (box ? box->text() : QString());
            return int(QMessageBox::Ok);
        });
        // Stands in for the scan and lets the test decide when it ends. The window is given its
        // future and sees it as running until finish().
        QPromise<std::vector<SaveGame>> scan;
        scan.start();
        // Ends the scan in one of three ways: -1 stores an exception for the window to find, 0
        // cuts the list down to nothing, and 3 leaves all of two_saves().
        const auto end_scan = [&] {
            if (c.found < 0) {
                scan.setException(std::make_exception_ptr(std::runtime_error("the drive went away")));
            } else {
                std::vector<SaveGame> found = two_saves();
                found.resize(size_t(c.found));
                scan.addResult(std::move(found));
            }
            // Needed after a result and after an exception alike, as this is what tells those
            // waiting that the scan is over.
            scan.finish();
        };
        if (c.ended_before_show)
            end_scan();
        SaveEditorWindow window(PendingSaves(scan.future()), &m_host, nullptr, fake_builders(counts));
        bool painted = false;
        // Empty until the look has been taken, which tells "not looked yet" from "looked and found
        // nothing built".
        std::optional<QStringList> built_a_turn_after_paint;
        AtFirstPaint watch([&] {
            painted = true;
            // A timer of 0 set during the paint runs on a following turn of the event loop, so
            // this looks at the screens one turn after the paint.
            QTimer::singleShot(0, &window, [&] { built_a_turn_after_paint = window.built_sections(); });
        });
        window.installEventFilter(&watch);
        window.show();
        ASSERT_TRUE(ui_test::pump_until([&] { return painted && built_a_turn_after_paint; }));
        EXPECT_TRUE(built_a_turn_after_paint->isEmpty()) << built_a_turn_after_paint->join(QLatin1Char(' ')).toStdString();
        const QString chosen = QString::fromLatin1(c.chosen ? c.chosen : "character");
        if (!c.ended_before_show) {
            if (c.chosen)
                window.nav_row(chosen)->click();
            ui_test::turns();
            // The turns before this have given the window time to do something too early. With the
            // scan still open it must have no rows, no save, no screen and no page for an empty
            // list.
            EXPECT_TRUE(window.scanning_saves());
            EXPECT_TRUE(window.save_rows().isEmpty());
            EXPECT_FALSE(window.save());
            EXPECT_TRUE(window.built_sections().isEmpty());
            EXPECT_FALSE(window.empty_page());
            EXPECT_FALSE(no_saves_said(window));
            // The sections can be chosen while no save is known yet; the choice has to last until
            // the scan ends.
            EXPECT_TRUE(window.nav_row(chosen)->isChecked() && window.nav_row(chosen)->isEnabled());
            EXPECT_EQ(window.save_label()->full_text(), QString());
            end_scan();
        }
        ASSERT_TRUE(ui_test::pump_until([&] { return !window.scanning_saves(); }));
        if (c.found > 0) {
            ASSERT_TRUE(ui_test::pump_until([&] { return window.stack()->currentWidget() == window.find_screen(chosen); }));
            ui_test::turns();
            // One screen and no more: the section chosen while waiting replaces character and is
            // not built after it.
            EXPECT_EQ(window.built_sections(), QStringList{chosen});
            EXPECT_EQ(counts.built[chosen], 1);
            ASSERT_EQ(window.save_rows().size(), 3);
            EXPECT_TRUE(window.save_rows()[1]->isChecked());
            ASSERT_TRUE(window.save());
            EXPECT_TRUE(window.save()->folder.endsWith(QStringLiteral("000002 - Newer")));
            EXPECT_EQ(window.save_label()->full_text(), QStringLiteral("000002 - Newer  —  no location"));
            EXPECT_TRUE(window.edit_pill()->isEnabled());
            EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char(' ')).toStdString();
        } else {
            // An empty result and a failed scan lead to the same page; what tells them apart is
            // the box.
            EXPECT_EQ(window.stack()->currentWidget(), window.empty_page());
            EXPECT_TRUE(window.built_sections().isEmpty());
            EXPECT_FALSE(window.edit_pill()->isEnabled());
            EXPECT_EQ(window.save_label()->full_text(), QStringLiteral("No save open"));
            const QStringList told = c.found < 0 ? QStringList{QStringLiteral(
                                                       "Saves not read|The save folders could not be read: the drive went away")}
                                                 : QStringList{};
            // The box gives the exception's own words after the window's sentence; an empty folder
            // brings up no box.
            EXPECT_EQ(boxes, told);
        }
        window.removeEventFilter(&watch);
    }
}

TEST_F(WindowTest, NoSavesPageNamesTheSearchedFolder)
{
    SaveEditorWindow window({}, &m_host, nullptr, fake_builders(m_counts));
    EXPECT_EQ(window.stack()->currentWidget(), window.empty_page());
    // With no save there is no section either, so the rows in the sidebar are neither chosen nor
    // clickable.
    EXPECT_FALSE(window.section_key());
    for (const Section& s : SECTIONS) {
        EXPECT_FALSE(window.nav_row(s.key)->isEnabled());
        EXPECT_FALSE(window.nav_row(s.key)->isChecked());
    }
    EXPECT_FALSE(window.edit_pill()->isEnabled());
    EXPECT_TRUE(window.built_sections().isEmpty());
    // The label shortens a long path to fit, so the whole text is asked for and not what is
    // displayed.
    auto* chip = window.findChild<ElidingLabel*>(QStringLiteral("saves_folder_chip"));
    ASSERT_TRUE(chip);
    EXPECT_EQ(chip->full_text(), m_saves_dir);
    // This host takes no further folders, so the page must not offer to add one.
    EXPECT_FALSE(window.findChild<QPushButton*>(QStringLiteral("add_folder")));

    // A host with no user folder set but able to take further ones: the chip says that no folder
    // is set, and the button is there.
    TestHost bare;
    bare.m_extra = true;
    SaveEditorWindow other({}, &bare, nullptr, fake_builders(m_counts));
    EXPECT_EQ(other.findChild<ElidingLabel*>(QStringLiteral("saves_folder_chip"))->full_text(),
              QStringLiteral("— no saves folder is set —"));
    EXPECT_TRUE(other.findChild<QPushButton*>(QStringLiteral("add_folder")));
}

TEST_F(WindowTest, OnlyCloudSavesSelectNothingButShowCharacter)
{
    auto saves = two_saves();
    // Keeps the first entry, the cloud save, and drops the two that could be opened.
    saves.erase(saves.begin() + 1, saves.end());
    SaveEditorWindow window(saves, &m_host, nullptr, fake_builders(m_counts));
    EXPECT_FALSE(window.save());
    EXPECT_EQ(window.section_key(), QStringLiteral("character"));
    ASSERT_TRUE(ui_test::pump_until([&] { return m_counts.built[QStringLiteral("character")] == 1; }));
    EXPECT_FALSE(window.edit_pill()->isEnabled());
    // session() throws when there is no save to edit, unlike current_session(), which gives null
    // when no session is open.
    EXPECT_THROW(window.session(), SaveEditError);
}

// Three kinds of section in one window: spellbook has no builder, inventory has one that throws,
// and character works.
TEST_F(WindowTest, SectionsWithoutBuilderShowPlaceholdersAndBrokenScreensAnErrorPage)
{
    m_counts.throw_on_build << QStringLiteral("inventory");
    ScreenBuilders builders = fake_builders(m_counts);
    builders.erase(QStringLiteral("spellbook"));
    SaveEditorWindow window(two_saves(), &m_host, nullptr, builders);
    window.set_section(QStringLiteral("spellbook"));
    QWidget* card = window.find_screen(QStringLiteral("spellbook"));
    ASSERT_TRUE(card);
    // A placeholder is a plain widget and no SectionScreen, so code that goes through the screens
    // cannot take the type for granted.
    EXPECT_FALSE(qobject_cast<SectionScreen*>(card));
    window.set_section(QStringLiteral("inventory"));
    QWidget* broken = window.stack()->currentWidget();
    EXPECT_EQ(broken->objectName(), QStringLiteral("screen_error_page"));
    // The section stays chosen although its screen failed, so the sidebar agrees with the page
    // that is shown.
    EXPECT_EQ(window.section_key(), QStringLiteral("inventory"));
    // The window carries on.
    window.set_section(QStringLiteral("character"));
    EXPECT_EQ(window.stack()->currentWidget(), window.find_screen(QStringLiteral("character")));
}

TEST_F(WindowTest, NotifyChangedRefreshesTheShownScreenAndMarksTheOthers)
{
    SaveEditorWindow window(two_saves(), &m_host, nullptr, fake_builders(m_counts));
    // Both screens have to be built before the change, and character has to be the one in front,
    // for the shown and the hidden case to be told apart.
    window.set_section(QStringLiteral("inventory"));
    window.set_section(QStringLiteral("character"));
    // Building and showing may already have refreshed them, so the checks below compare with these
    // numbers and not with 0.
    const int character = m_counts.refreshed[QStringLiteral("character")];
    const int inventory = m_counts.refreshed[QStringLiteral("inventory")];
    window.notify_changed();
    EXPECT_EQ(m_counts.refreshed[QStringLiteral("character")], character + 1);
    // The hidden screen is not refreshed now but marked, and the work is done when it is next
    // shown.
    EXPECT_EQ(m_counts.refreshed[QStringLiteral("inventory")], inventory);
    EXPECT_TRUE(window.is_stale(QStringLiteral("inventory")));
    window.set_section(QStringLiteral("inventory"));
    EXPECT_EQ(m_counts.refreshed[QStringLiteral("inventory")], inventory + 1);
    EXPECT_FALSE(window.is_stale(QStringLiteral("inventory")));
    // Coming back to it refreshed the same widget and did not build another.
    EXPECT_EQ(m_counts.built[QStringLiteral("inventory")], 1);
}

// An exception let out of set_edit_mode() or set_section() would end the test at once, so getting
// as far as the last check is itself part of the result.
TEST_F(WindowTest, ARefreshThatThrowsIsLoggedAndTheWindowCarriesOn)
{
    m_counts.throw_on_refresh << QStringLiteral("character");
    SaveEditorWindow window(two_saves(), &m_host, nullptr, fake_builders(m_counts));
    window.set_edit_mode(true);
    EXPECT_TRUE(window.editing());
    window.set_section(QStringLiteral("quests"));
    EXPECT_EQ(window.section_key(), QStringLiteral("quests"));
}

// A save whose archive is cut short or is not an archive at all opened as normal and failed only
// at the first edit; it is refused at the gate, once, and the gate stays closed.
TEST_F(WindowTest, ADamagedSaveIsRefusedAtTheEditGate)
{
    const QString folder =
        save_builder::write_save(m_saves_dir, QStringLiteral("000001 - Torn"), save_builder::synthetic_parts());
    const QString sav = SaveGame{folder}.sav_path().value();
    QFile file(sav);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The sound bytes, from which the broken versions below are made.
    const QByteArray whole = file.readAll();
    file.close();
    QByteArray noise(whole.size(), '\0');
    // A fixed seed, so the noise is the same in each run.
    QRandomGenerator random(51);
    for (char& c : noise)
        c = char(random.bounded(256));
    // The keys moved after the data, their list running on into a hole with a count that fills
    // both tables' room: read as keys of zeros, the archive looked whole.
    QByteArray moved = whole;
    // In an ERF header the number of entries stands at 16, the offset of the key list at 24 and
    // that of the resource list at 28. A key takes 24 bytes and a resource entry 8.
    const qint64 list_at = erf_builder::get_u32(whole, 28);
    // The key list is said to start where the file used to end, and a copy of the keys is put
    // there.
    erf_builder::set_u32(moved, 24, std::uint32_t(whole.size()));
    moved += whole.mid(erf_builder::get_u32(whole, 24), 24 * qint64(erf_builder::get_u32(whole, 16)));
    // As many resource entries as would fit between their list and the old end of the file. For a
    // file of 1000 bytes with the list at 200 that is 800 / 8 = 100 entries, whose keys need 24 *
    // 100 = 2400 bytes, so the file is grown to 3400.
    const qint64 room = (whole.size() - list_at) / 8;
    erf_builder::set_u32(moved, 16, std::uint32_t(room));
    // The header's key list offset scrambled to -1: said as damage, not as the system's words.
    QByteArray scrambled = whole;
    erf_builder::set_u32(scrambled, 24, 0xFFFFFFFFu);
    struct Case {
        const char* what;
        QByteArray bytes;
        qint64 size = 0; // grown by a hole to this
        // Words the reason must contain; a case that leaves them out is checked for the opening of
        // the message alone.
        const char* why = "";
    } const cases[] = {{"cut in half", whole.left(whole.size() / 2)},
                       {"random bytes", noise},
                       {"keys running into a hole", moved, whole.size() + 24 * room, "its directory breaks off at entry "},
                       {"a scrambled directory", scrambled, 0, "its list of resources is scrambled"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the case with a hole gives a size. Where the file system cannot keep one the test
        // is skipped, which is why this case does not come first.
        if (c.size > 0) {
            if (!sparse_file::write(sav, c.bytes, c.size)) GTEST_SKIP() << "this file system keeps no holes";
        } else {
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(c.bytes);
            file.close();
        }
        // Set up before the window, so that warnings given while it opens the save are counted
        // too.
        LogCapture warnings;
        SaveEditorWindow window({SaveGame{folder}}, &m_host, nullptr, fake_builders(m_counts));
        QStringList boxes;
        ScopedModalHook hook([&](QDialog& dialog) {
            auto* box = qobject_cast<QMessageBox*>(&dialog);
            boxes << dialog.windowTitle() + QLatin1Char('|') + (box ? box->text() : QString());
            return int(QMessageBox::Ok);
        });
        // The gate is where the archive is judged: until here the window has opened on the damaged
        // save as on any other.
        window.set_edit_mode(true);
        EXPECT_FALSE(window.editing());
        EXPECT_FALSE(window.has_session());
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Cannot edit this save|The save's archive %1 is damaged: ")
                                            .arg(QDir::toNativeSeparators(sav))))
            << boxes[0].toStdString();
        EXPECT_TRUE(boxes[0].contains(QLatin1String(c.why))) << boxes[0].toStdString();
        // The sentence starts with the path, so the reason that follows must not bring it in
        // again.
        EXPECT_EQ(boxes[0].count(QDir::toNativeSeparators(sav)), 1) << "the path once";
        EXPECT_FALSE(boxes[0].contains(QStringLiteral("Invalid argument"))) << boxes[0].toStdString();
        // Every table lookup asks for the hak list again; it is told once.
        for (int i = 0; i < 5; ++i)
            window.services().hak_stack();
        // None is fine as well, as not each kind of damage has to reach the hak list.
        EXPECT_LE(warnings.matching(QStringLiteral("hak list of")).size(), 1);
    }
}

// A loose player.bic that is not a character file opened with no word and a header made up
// for it ("player", level 1); the archive's own record is what the game loads.
TEST_F(WindowTest, ADamagedLoosePlayerBicIsSaidAndTheArchivesCharacterShown)
{
    save_builder::Parts parts = save_builder::synthetic_parts();
    QByteArray noise(100, '\0');
    // A fixed seed again, so the damaged file is the same in each run.
    QRandomGenerator random(65);
    for (char& c : noise)
        c = char(random.bounded(256));
    // Written as the loose player.bic beside the archive, while the archive keeps a sound
    // character of its own.
    parts.player_bic = noise;
    const QString folder = save_builder::write_save(m_saves_dir, QStringLiteral("000001 - Mirror"), parts);
    SaveEditorWindow window({SaveGame{folder}}, &m_host, nullptr, fake_builders(m_counts));
    // Asked for before editing starts. The shared pointer keeps this answer alive to be compared
    // with the one given after the gate.
    const std::shared_ptr<const brinmarch::CharacterInfo> browsing = window.services().character_info();
    ASSERT_TRUE(browsing);
    EXPECT_TRUE(browsing->is_valid);
    // A name and a level that a header made up from the file name could not have, so the data must
    // come from the archive.
    EXPECT_TRUE(browsing->name.startsWith(QStringLiteral("Aldra"))) << browsing->name.toStdString();
    EXPECT_GT(browsing->level, 1);

    QStringList boxes;
    ScopedModalHook hook([&](QDialog& dialog) {
        auto* box = qobject_cast<QMessageBox*>(&dialog);
        boxes << dialog.windowTitle() + QLatin1Char('|') + (box ? box->text() : QString());
        return int(QMessageBox::Ok);
    });
    window.set_edit_mode(true);
    // Unlike a damaged archive, a damaged loose file does not close the gate; the player is told
    // and can go on.
    EXPECT_TRUE(window.editing());
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Character file damaged|This save's player.bic (%1) cannot be read: ")
                                        .arg(QDir::toNativeSeparators(QDir(folder).filePath(QStringLiteral("player.bic"))))))
        << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("module.ifo"))) << boxes[0].toStdString();
    const std::shared_ptr<const brinmarch::CharacterInfo> editing = window.services().character_info();
    ASSERT_TRUE(editing);
    // Opening the gate must not change which character is shown.
    EXPECT_EQ(editing->name, browsing->name);
    EXPECT_EQ(editing->level, browsing->level);
}

// An archive the commit could not write back, whole and valid as it may be, passed the gate and
// was refused only at the commit; one of another version was listed with V1.0's widths. Both are
// refused at the gate, saying why.
TEST_F(WindowTest, AnArchiveTheCommitCannotWriteIsRefusedAtTheEditGate)
{
    const QString folder =
        save_builder::write_save(m_saves_dir, QStringLiteral("000001 - Odd"), save_builder::synthetic_parts());
    const QString sav = SaveGame{folder}.sav_path().value();
    QFile file(sav);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    file.close();
    // The number of entries gives the length of both lists: 24 bytes for each key and 8 for each
    // resource entry.
    const qint64 count = erf_builder::get_u32(whole, 16);
    // Appends a copy of one or both lists and points the header at it, leaving the old bytes where
    // they are. With 3 entries in a file of 1000 bytes the keys go to 1000 and take 72 bytes, and
    // the resource list goes to 1072. Lengths and sources are read from `whole`, so the first move
    // does not upset the second.
    const auto moved_to_end = [&](bool keys, bool list) {
        QByteArray bytes = whole;
        if (keys) {
            erf_builder::set_u32(bytes, 24, std::uint32_t(bytes.size()));
            bytes += whole.mid(erf_builder::get_u32(whole, 24), 24 * count);
        }
        if (list) {
            erf_builder::set_u32(bytes, 28, std::uint32_t(bytes.size()));
            bytes += whole.mid(erf_builder::get_u32(whole, 28), 8 * count);
        }
        return bytes;
    };
    QByteArray nwn2 = whole;
    // The version is the four bytes after the four-byte file type; nothing else in the archive is
    // changed.
    nwn2.replace(4, 4, "V1.1");
    const QString shown = QDir::toNativeSeparators(sav);
    // Each case carries its whole message. With both lists moved the key list is the one named;
    // with the keys left in place it is the resource list.
    const struct {
        const char* what;
        QByteArray bytes;
        QString message;
    } cases[] = {
        {"both lists after the data", moved_to_end(true, true),
         QStringLiteral("The save's archive %1 is laid out in a way this program cannot write back: ERF key list "
                        "does not lie before the resource data")
             .arg(shown)},
        {"the data between the lists", moved_to_end(false, true),
         QStringLiteral("The save's archive %1 is laid out in a way this program cannot write back: ERF resource "
                        "list does not lie before the resource data")
             .arg(shown)},
        {"another version", nwn2,
         QStringLiteral("The save's archive %1 is of version 'V1.1', which this program does not read").arg(shown)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        SaveEditorWindow window({SaveGame{folder}}, &m_host, nullptr, fake_builders(m_counts));
        QStringList boxes;
        ScopedModalHook hook([&](QDialog& dialog) {
            auto* box = qobject_cast<QMessageBox*>(&dialog);
            boxes << dialog.windowTitle() + QLatin1Char('|') + (box ? box->text() : QString());
            return int(QMessageBox::Ok);
        });
        window.set_edit_mode(true);
        EXPECT_FALSE(window.editing());
        // One refusal brings one box, with the gate still closed behind it.
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Cannot edit this save|") + c.message)) << boxes[0].toStdString();
    }
    // The layout the game writes opens for editing as before.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The bytes as they were first written go back, to show that the refusals came from the layout
    // and not from this save or folder.
    file.write(whole);
    file.close();
    int boxes = 0;
    ScopedModalHook hook([&](QDialog&) {
        ++boxes;
        return int(QMessageBox::Ok);
    });
    SaveEditorWindow window({SaveGame{folder}}, &m_host, nullptr, fake_builders(m_counts));
    window.set_edit_mode(true);
    EXPECT_TRUE(window.editing());
    // No box at all: a sound archive passes the gate without a word.
    EXPECT_EQ(boxes, 0);
}

TEST_F(WindowTest, ShortcutsDoWhatTheirButtonsDo)
{
    QStringList modal_titles;
    ScopedModalHook hook([&](QDialog& dialog) {
        // Dialogs are logged by class name, namespace included, which does not change with their
        // titles. Each is answered with Rejected, so none of them alters the window.
        modal_titles << dialog.metaObject()->className();
        return int(QDialog::Rejected);
    });
    {
        SaveEditorWindow window(two_saves(), &m_host, nullptr, fake_builders(m_counts));
        press(window, QStringLiteral("Ctrl+E"));
        EXPECT_TRUE(window.editing());
        EXPECT_EQ(window.edit_pill()->text(), QStringLiteral("Editing ✓"));
        // The window is never shown in this test, so the footer is asked whether it would be
        // visible within it.
        EXPECT_TRUE(window.footer()->isVisibleTo(&window));
        // Nothing staged: the commit shortcuts do nothing, not even open their dialog.
        press(window, QStringLiteral("Ctrl+S"));
        press(window, QStringLiteral("Ctrl+Shift+S"));
        EXPECT_TRUE(modal_titles.isEmpty());
        press(window, QStringLiteral("Ctrl+O"));
        press(window, QStringLiteral("Ctrl+,"));
        EXPECT_EQ(modal_titles.count(QStringLiteral("quillmoor::ui::SettingsDialog")), 1);
        press(window, QStringLiteral("F1"));
        // The full list in the order of the presses, Ctrl+O, Ctrl+comma and F1, which also shows
        // that none of them opened a second dialog.
        EXPECT_EQ(modal_titles, (QStringList{QStringLiteral("quillmoor::ui::OpenSaveDialog"),
                                             QStringLiteral("quillmoor::ui::SettingsDialog"),
                                             QStringLiteral("quillmoor::ui::EditorGuideDialog")}));
        // Undo and redo without a session do nothing.
        press(window, QStringLiteral("Ctrl+Z"));
        press(window, QStringLiteral("Ctrl+Y"));
        press(window, QStringLiteral("Ctrl+Shift+Z"));
        press(window, QStringLiteral("F5"));
        // After the refresh by F5 the save is still selected and the gate still open.
        ASSERT_TRUE(window.save());
        EXPECT_TRUE(window.editing());
        press(window, QStringLiteral("Ctrl+E"));
        EXPECT_FALSE(window.editing());
        EXPECT_EQ(window.edit_pill()->text(), QStringLiteral("Edit"));

        // No shortcut is a bare printable key.
        for (QShortcut* s : window.findChildren<QShortcut*>()) {
            // Key and modifiers are combined in one number. Ctrl+E passes by its Ctrl bit and F5
            // by lying between F1 and F35, while a plain E or Shift+E fails both tests. Such a
            // shortcut would take letters away from someone typing in a field.
            const int key = s->key()[0].toCombined();
            EXPECT_TRUE((key & Qt::ControlModifier) || (key >= Qt::Key_F1 && key <= Qt::Key_F35));
        }
    }
}

TEST_F(WindowTest, ThemeSwitchRebuildsAndKeepsSectionGateAndStates)
{
    SaveEditorWindow window(two_saves(), &m_host, nullptr, fake_builders(m_counts));
    // A section, a gate and a rule mode that all differ from those at the start, so that a rebuild
    // which went back to the defaults would be seen.
    window.set_section(QStringLiteral("raw"));
    window.set_edit_mode(true);
    window.rule_control()->set_value(QStringLiteral("free"));
    // The value is set from code, so the signal is sent by hand for the window to hear of it as of
    // a person's choice.
    Q_EMIT window.rule_control()->changed();
    ASSERT_EQ(window.rule_mode(), QStringLiteral("free"));
    // The switch replaces the central widget, so its address shows whether a rebuild took place.
    QWidget* before = window.centralWidget();

    window.set_theme(QStringLiteral("dark"));
    // Choosing the theme that is already active rebuilds nothing.
    EXPECT_EQ(window.centralWidget(), before);

    window.set_theme(QStringLiteral("light"));
    EXPECT_TRUE(ui_test::pump_until([&] { return window.centralWidget() != before; }));
    EXPECT_EQ(active_theme(), QStringLiteral("light"));
    // The choice goes to the host as well, from which a later window can read it.
    EXPECT_EQ(m_host.m_theme, QStringLiteral("light"));
    EXPECT_EQ(window.section_key(), QStringLiteral("raw"));
    EXPECT_TRUE(window.nav_row(QStringLiteral("raw"))->isChecked());
    EXPECT_TRUE(window.editing());
    EXPECT_TRUE(window.edit_pill()->isChecked());
    EXPECT_EQ(window.edit_pill()->text(), QStringLiteral("Editing ✓"));
    EXPECT_EQ(window.rule_mode(), QStringLiteral("free"));
    // The toolbar's controls are new after the rebuild, so they are checked beside the window's
    // own value: they could show the default while the mode was kept.
    EXPECT_EQ(window.rule_control()->value(), QStringLiteral("free"));
    EXPECT_EQ(window.theme_control()->value(), QStringLiteral("light"));
    // Only the section in view is built again at once.
    EXPECT_EQ(window.built_sections(), QStringList{QStringLiteral("raw")});
    ASSERT_TRUE(m_counts.restored.count(QStringLiteral("raw")));
    // The state captured from the old screen has to reach the new one unchanged; any_cast throws
    // if it holds another type.
    EXPECT_EQ(std::any_cast<QString>(m_counts.restored[QStringLiteral("raw")]), QStringLiteral("raw-state"));
    ASSERT_TRUE(window.save());
    EXPECT_TRUE(window.save()->folder.endsWith(QStringLiteral("000002 - Newer")));
    EXPECT_TRUE(window.save_rows()[1]->isChecked());
    // Put back for the tests that follow, as the theme is shared by the process.
    set_theme(QStringLiteral("dark"));
}

TEST_F(WindowTest, GeometryComesBackFromTheHost)
{
    QSize closed_at;
    {
        SaveEditorWindow window(two_saves(), &m_host, nullptr, fake_builders(m_counts));
        window.move(10, 10);
        // A little above the least size, by uneven amounts, so that neither the minimum nor the
        // default size could pass for the one that was stored.
        const QSize least = window.minimumSize().expandedTo(window.minimumSizeHint());
        window.resize(least.width() + 37, least.height() + 23);
        window.show();
        ASSERT_TRUE(ui_test::settle(&window));
        // Read after the window has settled, since the window system may not grant exactly the
        // size asked for.
        closed_at = window.size();
        window.close();
    }
    // Closing the window is what hands its geometry to the host.
    ASSERT_FALSE(m_host.m_geometry.isEmpty());
    SaveEditorWindow again(two_saves(), &m_host, nullptr, fake_builders(m_counts));
    EXPECT_EQ(again.size(), closed_at);

    // A stored text that cannot be decoded must count as none, and the window falls back to its
    // starting size.
    m_host.m_geometry = QStringLiteral("not base64!");
    SaveEditorWindow fresh(two_saves(), &m_host, nullptr, fake_builders(m_counts));
    // Fitted to the screen, but never below the least size at which every screen fits.
    EXPECT_EQ(fresh.size(), geometry::fit_to_screen(WINDOW_W, WINDOW_H).expandedTo(fresh.minimumSize()));
}

TEST_F(WindowTest, ShowForScansTheHostsUserFolder)
{
    // Called for the saves it writes to disk; the returned list is not used, as the window has to
    // find them itself.
    two_saves();
    SaveEditorWindow* window = SaveEditorWindow::show_for(&m_host);
    ASSERT_TRUE(window);
    // Two and not three: the cloud entry of two_saves() exists in the returned list alone.
    EXPECT_EQ(window->saves().size(), 2u);
    EXPECT_TRUE(window->isVisible());
    // The window deletes itself once it is closed, so the test must not delete it or use it after
    // close().
    EXPECT_TRUE(window->testAttribute(Qt::WA_DeleteOnClose));
    window->close();
    // Qt puts such a deletion off to the event loop. Pumping here lets it happen while the host
    // the window points to still exists.
    ui_test::pump();
}

// The program's own screens come back where they stood after a theme switch, not at their start.
TEST_F(WindowTest, ThemeSwitchBringsTheRealScreensBackWhereTheyStood)
{
    // `move` takes a screen away from where it starts, and `place` puts into words where it
    // stands, so that the old screen and the one that replaces it can be compared as text.
    struct Case {
        const char* key;
        std::function<void(QWidget*)> move;
        std::function<QString(QWidget*)> place;
    };
    const std::vector<Case> cases = {
        {"inventory",
         [](QWidget* s) {
             auto* inv = qobject_cast<InventoryScreen*>(s);
             inv->set_sort(QStringLiteral("name"));
             const std::vector<EditableItem> items = player_items(inv->services()->session());
             ASSERT_FALSE(items.empty());
             inv->select(items.back().path);
         },
         [](QWidget* s) {
             auto* inv = qobject_cast<InventoryScreen*>(s);
             // The sort order and the length of the selected item's path, such as "name|2" for a
             // path of two steps, or "none" in place of the number.
             return inv->sort_order() + QLatin1Char('|') +
                    (inv->selected() ? QString::number(inv->selected()->size()) : QStringLiteral("none"));
         }},
        {"spellbook",
         [](QWidget* s) { qobject_cast<SpellbookScreen*>(s)->choose_level(SpellbookScreen::ALL); },
         [](QWidget* s) {
             auto* book = qobject_cast<SpellbookScreen*>(s);
             // -9 stands for no choice, so that an absent class or level can be written out and
             // compared like any other.
             return QString::number(book->chosen_class().value_or(-9)) + QLatin1Char('|') +
                    QString::number(book->chosen_level().value_or(-9));
         }},
        {"quests",
         [](QWidget* s) { qobject_cast<QuestsScreen*>(s)->search_field()->setText(QStringLiteral("a")); },
         [](QWidget* s) {
             auto* quests = qobject_cast<QuestsScreen*>(s);
             return quests->search_field()->text() + QLatin1Char('|') + quests->caption()->text();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // The case before ended in the light theme; starting in it would make the switch below no
        // switch at all.
        set_theme(QStringLiteral("dark"));
        // Without builders the window makes its own screens, whose real capture and restore are
        // what is tested here.
        SaveEditorWindow window(two_saves(), &m_host);
        const QString key = QString::fromLatin1(c.key);
        window.set_section(key);
        QWidget* before = window.screen(key);
        ASSERT_TRUE(before);
        const QString start = c.place(before);
        c.move(before);
        // The move must have changed something, or a screen that came back at its start would
        // pass.
        ASSERT_TRUE(ui_test::pump_until([&] { return c.place(before) != start; }));
        const QString moved = c.place(before);
        window.set_theme(QStringLiteral("light"));
        // The screen is asked for anew at each try, as the theme switch replaces the one in
        // `before`.
        EXPECT_TRUE(ui_test::pump_until([&] { return c.place(window.screen(key)) == moved; }))
            << c.place(window.screen(key)).toStdString() << " for " << moved.toStdString();
        EXPECT_EQ(window.section_key(), key);
    }
    set_theme(QStringLiteral("dark"));
}

// An edit made through a dialog rebuilds the screen under the button it was opened from: the
// focus comes back to the button in the same place, not to the window's first control, so the
// next Space edits the same row again and Tab goes on to the next.
TEST_F(WindowTest, AfterADialogEditTheFocusIsBackOnTheRowsEditButton)
{
    save_builder::Parts parts = save_builder::synthetic_parts();
    brinmarch::GffList vars;
    // Twelve variables, nVar00 to nVar11, each with its own number as its value; the row edited
    // below is nVar05, well away from the top.
    for (int i = 0; i < 12; ++i) {
        brinmarch::GffStruct v(0);
        v.set("Name", gff_fields::text(QStringLiteral("nVar%1").arg(i, 2, 10, QLatin1Char('0')).toLatin1().constData()));
        v.set("Type", gff_fields::dword(1));
        v.set("Value", gff_fields::integer(i));
        vars.structs.push_back(std::move(v));
    }
    parts.module.root.set("VarTable", brinmarch::GffField::list(std::move(vars)));
    parts.module.root.set("Mod_MaxHenchmen", gff_fields::byte(1));
    parts.module.root.set("Mod_PartyControl", gff_fields::byte(0));
    save_builder::write_save(m_saves_dir, QStringLiteral("000001 - Hero"), parts);

    struct Case {
        const char* section;
        // The row the edit is made on, and the next one down.
        std::function<QWidget*(QWidget* screen, int step)> row;
    };
    // Finds a row by the text of its label, as the rows share an object name: step 0 is "nVar05"
    // and step 1 "nVar06".
    auto quests_row = [](QWidget* screen, int step) -> QWidget* {
        const QString name = QStringLiteral("nVar%1").arg(5 + step, 2, 10, QLatin1Char('0'));
        for (QFrame* row : screen->findChildren<QFrame*>(QStringLiteral("quests_row")))
            if (row->parentWidget() && row->findChild<QLabel*>(QStringLiteral("quests_name"))->text() == name)
                return row;
        return nullptr;
    };
    // Party rows have an object name made from the setting's name, so they can be asked for
    // directly.
    auto party_row = [](QWidget* screen, int step) {
        return screen->findChild<QWidget*>(step == 0 ? QStringLiteral("setting:Mod_PartyControl")
                                                     : QStringLiteral("setting:Mod_XPScale"));
    };
    const Case cases[] = {{"quests", quests_row}, {"party", party_row}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        SaveEditorWindow window(scan_all_saves(m_dir.path(), {}), &m_host);
        window.set_edit_mode(true);
        window.set_section(QString::fromLatin1(c.section));
        // Widgets get the keyboard focus only in the active window, so showing it is not enough.
        ASSERT_TRUE(ui_test::show_active(&window));
        QWidget* screen = window.screen(QString::fromLatin1(c.section));
        // Looks the button up at each call: the edit rebuilds the rows, and a pointer from before
        // it no longer stands for the row on screen.
        auto edit_in = [&](int step) -> QPushButton* {
            QWidget* row = c.row(screen, step);
            return row ? row->findChild<QPushButton*>() : nullptr;
        };
        QPushButton* edit = edit_in(0);
        ASSERT_TRUE(edit);
        edit->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(ui_test::pump_until([&] { return edit->hasFocus(); }));

        int asked = 0;
        ScopedModalHook hook([&](QDialog& dialog) {
            ++asked;
            auto* editor = qobject_cast<PropertyEditDialog*>(&dialog);
            // Another dialog than the editor is turned down, and the edit then shows as missing in
            // the count of changes.
            if (!editor) return int(QDialog::Rejected);
            // nVar05 holds 5 and Mod_PartyControl 0 in the save, so 1 is a change in both cases.
            editor->spin()->set_value(WholeNumber(1));
            return int(QDialog::Accepted);
        });
        // Sent straight to the button. The hook answers the dialog within this call, so the edit
        // is over when it returns. `edit` is not used after that.
        ui_test::key(edit, Qt::Key_Space, QStringLiteral(" "));
        ASSERT_EQ(asked, 1);
        ASSERT_TRUE(window.current_session());
        EXPECT_EQ(window.current_session()->pending_count(), 1u);
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus);
        // Compared with a fresh lookup, so the focus must be on the button that stands in the row
        // now.
        EXPECT_EQ(focus, edit_in(0)) << focus->metaObject()->className() << " " << focus->objectName().toStdString();
        // The chain goes on from there as it did, once the rebuilt rows are up.
        ui_test::pump();
        ui_test::key(focus, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), edit_in(1));
        // Drops the change, so the window goes away with nothing staged.
        window.current_session()->discard();
    }
}
