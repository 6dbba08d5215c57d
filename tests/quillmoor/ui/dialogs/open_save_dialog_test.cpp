/*
 * Runs the open-save dialog against real save folders, written into a temporary directory and then
 * damaged in chosen ways. The fixture builds a folder, scans it, and hands the result to
 * inspect_save or to the dialog; its helpers then find a row by the save's index and read or press
 * what the list draws there. The dialog measures its first rows while it is built and the rest in
 * later turns of the event loop, so tests that look further down must pump events first. The write
 * check and the theme are shared by the process, so the fixture sets both for each test.
 */
#include "quillmoor/ui/dialogs/open_save_dialog.h"
#include "brinmarch/formats/gff_writer.h"
#include "quillmoor/save/save_scan.h"

#include "quillmoor/ui/dialogs/open_save_list.h"

#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/ui_test_support.h"
#include "support/erf_builder.h"
#include "support/gff_fields.h"
#include "support/save_builder.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QLayout>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <set>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif
#include <string_view>

using namespace quillmoor;
using namespace quillmoor::ui;

namespace {

// What a save folder made for a test holds.
enum class Kind { Normal, Corrupt, Truncated, NoModule, Cloud, Unwritable, Pipe };

// Installs a write check that refuses the folders in `refused` and counts its calls.
class FakeWriteCheck {
public:
    FakeWriteCheck()
    {
        // The installed function holds a pointer to this object, so the object must stay in place
        // until its destructor puts the earlier check back.
        m_previous = set_write_check([this](const QString& folder) {
            ++m_calls;
            // Folders are compared as exact strings, so refuse() must be given the same path that
            // the scan hands to the check.
            return !m_refused.count(folder);
        });
    }
    ~FakeWriteCheck() { set_write_check(std::move(m_previous)); }
    void refuse(const QString& folder) { m_refused.insert(folder); }
    // Shows whether a state was measured at all, and whether it was measured twice.
    int calls() const { return m_calls; }

private:
    WriteCheck m_previous;
    std::set<QString> m_refused;
    int m_calls = 0;
};

class OpenSaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Colours are read from the current theme, so each test starts from the same one, whatever
        // ran before it.
        set_theme(QStringLiteral("dark"));
        m_saves = QDir(m_dir.path()).filePath(QStringLiteral("saves"));
        QDir().mkpath(m_saves);
    }

    // Writes a save folder of that kind and returns what a scan would make of it.
    SaveGame make(const QString& name, Kind kind, const char* module = "Quiet Roads")
    {
        // Every kind starts as a complete, readable save and is spoiled afterwards. A test
        // therefore differs from the normal case in the one thing its kind names.
        save_builder::Parts parts = save_builder::synthetic_parts();
        parts.module.root.set("Mod_Name", gff_fields::loc(module));
        const QString folder = save_builder::write_save(m_saves, name, parts);
        const QString sav = QDir(folder).filePath(QStringLiteral("quiet_roads.sav"));
        // Encoded after the module name is set, so the archives rewritten below carry the same
        // module data as the normal save.
        QByteArray ifo = brinmarch::write_gff(parts.module);
        switch (kind) {
        case Kind::Corrupt:
            // A sound archive whose module.ifo is noise.
            write_sav(sav, {{QStringLiteral("module"), 2014, QByteArray(300, '\xA7')}});
            break;
        case Kind::Truncated:
            // Keeping two thirds leaves a believable beginning with the end cut off, which is a
            // different failure from noise: a reader gets some way in before the data runs out.
            ifo.truncate(ifo.size() * 2 / 3);
            write_sav(sav, {{QStringLiteral("module"), 2014, ifo}});
            break;
        case Kind::NoModule:
            // The module data itself is intact but filed under another name and type, so the
            // archive opens and yet has no module to read.
            write_sav(sav, {{QStringLiteral("repute"), 2038, ifo}});
            break;
        case Kind::Cloud:
            // A save folder without its archive is what the scan takes for a save that is still in
            // the cloud.
            QFile::remove(sav);
            break;
        case Kind::Unwritable:
            // The files stay as they are. The fake check alone makes this folder read-only, so the
            // result does not depend on file permissions or on the user running the tests.
            m_check.refuse(folder);
            break;
        case Kind::Pipe:
            // A pipe where the archive should be: the scan says what it is, and it is not the cloud.
            QFile::remove(sav);
#ifdef Q_OS_UNIX
            // EXPECT rather than ASSERT, because a fatal assertion returns without a value and
            // this function has to return a save.
            EXPECT_EQ(::mkfifo(QFile::encodeName(sav).constData(), 0600), 0);
#endif
            break;
        case Kind::Normal:
            break;
        }
        // Scanned after the damage is done, so the result describes the folder as it now stands.
        return save_game_at(folder);
    }

    static void write_sav(const QString& path, const std::vector<erf_builder::Resource>& resources)
    {
        // A failure here ends this helper but not its caller: make() still goes on to scan the
        // folder, and the test is marked as failed.
        ASSERT_TRUE(erf_builder::write_file(path, erf_builder::build(resources, erf_builder::TAG_SAV)));
    }

    // Lays the dialog out as it would be shown, without showing it: the rows get their places.
    static void lay_out(OpenSaveDialog& d)
    {
        // A dialog that has not been shown has neither its final style nor its geometry, and
        // part_rect() would then measure rows that have no places yet.
        d.ensurePolished();
        d.layout()->activate();
    }
    // Where a part of save i's row lies in the list's viewport; empty while the search hides it.
    static QRect part(OpenSaveDialog& d, int i, OpenSaveList::Part p)
    {
        lay_out(d);
        return d.list()->part_rect(d.row_index(i), p);
    }
    // The full second line of save i's row, as its tooltip gives it.
    static QString meta_of(OpenSaveDialog& d, int i)
    {
        const QRect meta = part(d, i, OpenSaveList::Part::Meta);
        return d.list()->tooltip_at(meta.center());
    }
    // What a user can learn from a badge, gathered from two sources: the text comes from the
    // model, while the place, tooltip and colour come from the list that draws it.
    struct Badge {
        bool shown;
        QString text, tooltip;
        QColor colour;
    };
    static Badge badge_of(OpenSaveDialog& d, int i)
    {
        const QRect at = part(d, i, OpenSaveList::Part::Badge);
        const QModelIndex index = d.row_index(i);
        return {at.isValid(), index.data(OpenSaveRows::BadgeRole).toString(),
                at.isValid() ? d.list()->tooltip_at(at.center()) : QString(),
                d.list()->look(index, OpenSaveList::Part::Badge).colour};
    }
    // Presses save i's row where the list draws it, on the part `p` of it.
    static void press(OpenSaveDialog& d, int i, OpenSaveList::Part p = OpenSaveList::Part::Box)
    {
        // A row hidden by the search has no rectangle. Stopping here names the row instead of
        // clicking at a meaningless point.
        const QRect at = part(d, i, p);
        ASSERT_TRUE(at.isValid()) << i;
        ui_test::click(d.list()->viewport(), at.center());
    }
    // The colour the list paints inside save i's card, beside its texts.
    static QColor card_colour(OpenSaveDialog& d, int i)
    {
        const QRect box = part(d, i, OpenSaveList::Part::Box);
        // Grabbing renders the viewport into an image without a visible window, so what is
        // compared is the painted colour and not a style setting.
        const QImage shot = d.list()->viewport()->grab().toImage();
        return shot.pixelColor(box.left() + 4, box.center().y());
    }
    static bool is_chosen_look(const OpenSaveDialog& d, int i)
    {
        return d.row_index(i).data(OpenSaveRows::ChosenRole).toBool();
    }
    // The model gives no valid index for a save that the search has filtered out, so validity is
    // the test for being in sight.
    static bool in_sight(const OpenSaveDialog& d, int i) { return d.row_index(i).isValid(); }
    static int resolved_count(const OpenSaveDialog& d)
    {
        int n = 0;
        for (const SaveState& s : d.states())
            n += s.resolved() ? 1 : 0;
        return n;
    }
    static bool all_resolved(const OpenSaveDialog& d) { return resolved_count(d) == int(d.states().size()); }

    // Removes the whole tree, with every save in it, when the fixture goes away.
    QTemporaryDir m_dir;
    QString m_saves;
    // Declared last and so destroyed first: the earlier write check is back in place before the
    // temporary directory is deleted.
    FakeWriteCheck m_check;
};

TEST(HumanSize, RoundsHalvesToEvenAndSwitchesUnits)
{
    // Exact halves go to the even neighbour: 1536 bytes are 1.5 KB and show 2, while 2560 are 2.5
    // KB and show 2 as well. The unit is picked from the bytes before rounding, so 1048575 stays
    // "1024 KB" instead of becoming "1 MB". From a gigabyte on, one decimal is shown.
    const std::pair<qint64, const char*> cases[] = {
        {0, "0 KB"},           {512, "0 KB"},          {1535, "1 KB"},        {1536, "2 KB"},
        {2560, "2 KB"},        {1048575, "1024 KB"},   {1048576, "1 MB"},     {1572864, "2 MB"},
        {2621440, "2 MB"},     {1073741823, "1024 MB"}, {1073741824, "1.0 GB"}, {5368709120, "5.0 GB"},
    };
    for (const auto& [bytes, shown] : cases)
        EXPECT_EQ(human_size(bytes), QString::fromUtf8(shown)) << bytes;
}

TEST(MetaText, NamesCloudPlaceOrModuleWithStampAndSize)
{
    // The seconds are there to show that the text leaves them out.
    const QDateTime when(QDate(2024, 3, 5), QTime(21, 7, 42));
    struct Case {
        QString state;
        QString location;
        QString module;
        std::optional<QDateTime> saved;
        qint64 size;
        QString expected;
    };
    // A cloud save has no module to name, so its location stands in. If that is empty or is the
    // "unavailable" text, the line says the save is not downloaded, and no size follows. A pending
    // save reads "Reading…" even when its location is known. A missing time becomes a dash.
    const Case cases[] = {
        {"cloud", "", "", when, 0, "Not downloaded to this device  ·  2024-03-05 21:07"},
        {"cloud", "Location in game unavailable", "", when, 0, "Not downloaded to this device  ·  2024-03-05 21:07"},
        {"cloud", "Neverwinter - Docks", "", std::nullopt, 0, "Neverwinter - Docks  ·  —"},
        {"pending", "Docks", "", when, 2560, "Reading…  ·  2024-03-05 21:07  ·  2 KB"},
        {"normal", "Docks", "Tomb of Horrors", when, 1048576, "Tomb of Horrors  ·  2024-03-05 21:07  ·  1 MB"},
        {"corrupt", "Docks", "—", std::nullopt, 0, "—  ·  —  ·  0 KB"},
    };
    for (const Case& c : cases) {
        SaveState s;
        // The path does not have to exist: the text is made from the fields set here, without
        // going to the disk.
        s.save.folder = QStringLiteral("/nowhere/000001 - A");
        s.save.location = c.location;
        s.state = c.state;
        s.module = c.module;
        s.saved = c.saved;
        s.size = c.size;
        EXPECT_EQ(meta_text(s), c.expected) << c.state.toStdString() << " " << c.location.toStdString();
    }
}

TEST_F(OpenSaveTest, MeasuredStateFollowsWhatTheFilesReallyAre)
{
    struct Case {
        Kind kind;
        const char* module;
        const char* state;
        const char* shown_module;
    };
    // An empty module name is still a normal save and shows a dash, as the corrupt ones do. For a
    // cloud save or a pipe the module text stays empty.
    const Case cases[] = {
        {Kind::Normal, "Tomb of Horrors", "normal", "Tomb of Horrors"},
        {Kind::Normal, "", "normal", "—"},
        {Kind::Unwritable, "Quiet Roads", "readonly", "Quiet Roads"},
        {Kind::Corrupt, "Quiet Roads", "corrupt", "—"},
        {Kind::Truncated, "Quiet Roads", "corrupt", "—"},
        {Kind::NoModule, "Quiet Roads", "corrupt", "—"},
        {Kind::Cloud, "Quiet Roads", "cloud", ""},
#ifdef Q_OS_UNIX
        {Kind::Pipe, "Quiet Roads", "unopenable", ""},
#endif
    };
    int n = 0;
    for (const Case& c : cases) {
        // The running number is padded to six digits, which gives each case its own folder and the
        // name the form of a real save's.
        const SaveGame save = make(QStringLiteral("%1 - Case").arg(++n, 6, 10, QLatin1Char('0')), c.kind, c.module);
        const SaveState s = inspect_save(save, true);
        EXPECT_EQ(s.state, QString::fromUtf8(c.state)) << n;
        EXPECT_EQ(s.module, QString::fromUtf8(c.shown_module)) << n;
        // Two states can be opened, normal and read-only. The button says "Open" for the ones that
        // cannot be opened too, so a label alone does not mean the save will open.
        EXPECT_EQ(s.openable(), s.state == "normal" || s.state == "readonly") << n;
        EXPECT_EQ(s.action_label(), s.state == "readonly" ? "Open read-only" : "Open") << n;
        if (c.kind != Kind::Cloud && c.kind != Kind::Pipe) {
            EXPECT_GT(s.size, 0) << n;
        }
        if (c.kind == Kind::Pipe) {
            // Has to be fatal, because the next line reads through the optional.
            ASSERT_TRUE(s.save.problem) << n;
            EXPECT_EQ(meta_text(s), *s.save.problem);
            EXPECT_EQ(badge_text(s.state), "cannot open");
        }
    }
}

TEST_F(OpenSaveTest, SettlingIsDeferredUntilAskedAndHappensOnce)
{
    const SaveGame save = make(QStringLiteral("000001 - Later"), Kind::Normal);
    // Passing false puts the measuring off: no module is read and the write check is not asked.
    SaveState s = inspect_save(save, false);
    EXPECT_EQ(s.state, "pending");
    EXPECT_TRUE(s.module.isEmpty());
    EXPECT_FALSE(s.resolved());
    EXPECT_EQ(m_check.calls(), 0);

    resolve_state(s);
    EXPECT_EQ(s.state, "normal");
    EXPECT_EQ(s.module, "Quiet Roads");
    // Settling a settled state does nothing. The count of 1 below covers both calls.
    resolve_state(s);
    EXPECT_EQ(m_check.calls(), 1);

    // A cloud save is settled from the start and never asks the file system for write access.
    SaveState cloud = inspect_save(make(QStringLiteral("000002 - Away"), Kind::Cloud), false);
    EXPECT_TRUE(cloud.resolved());
    resolve_state(cloud);
    EXPECT_EQ(cloud.state, "cloud");
    EXPECT_EQ(m_check.calls(), 1);
}

TEST_F(OpenSaveTest, DefaultWriteCheckAsksTheOperatingSystem)
{
    const SaveGame save = make(QStringLiteral("000001 - Here"), Kind::Normal);
    // An empty function brings back the built-in check. The fixture's fake is what comes out, and
    // it is kept so that it can go back in at the end.
    const WriteCheck fake = set_write_check({});
    EXPECT_EQ(inspect_save(save, true).state, "normal");
    set_write_check(fake);
}

TEST_F(OpenSaveTest, FolderSizeCountsRealFilesOnlyAndSurvivesALinkLoop)
{
    const QString folder = QDir(m_dir.path()).filePath(QStringLiteral("sized"));
    QDir().mkpath(folder + QStringLiteral("/sub/deeper"));
    ASSERT_TRUE(erf_builder::write_file(folder + QStringLiteral("/a.bin"), QByteArray(100, 'a')));
    ASSERT_TRUE(erf_builder::write_file(folder + QStringLiteral("/sub/b.bin"), QByteArray(20, 'b')));
    ASSERT_TRUE(erf_builder::write_file(folder + QStringLiteral("/sub/deeper/.c"), QByteArray(3, 'c')));
    const QString outside = QDir(m_dir.path()).filePath(QStringLiteral("big.bin"));
    // Large enough that following either link to it would show in the total at once.
    ASSERT_TRUE(erf_builder::write_file(outside, QByteArray(5000, 'x')));
    // A loop back to the top, a link to a folder above it and a link to a file outside it.
    ASSERT_TRUE(QFile::link(folder, folder + QStringLiteral("/sub/deeper/loop")));
    ASSERT_TRUE(QFile::link(m_dir.path(), folder + QStringLiteral("/up")));
    ASSERT_TRUE(QFile::link(outside, folder + QStringLiteral("/big-link.bin")));

    // 100 + 20 + 3 = 123. The hidden file in the deepest folder counts, and nothing reached
    // through a link does.
    EXPECT_EQ(folder_size(folder), 123);
    EXPECT_EQ(folder_size(QDir(m_dir.path()).filePath(QStringLiteral("missing"))), 0);
    EXPECT_EQ(folder_size(QString()), 0);
}

TEST_F(OpenSaveTest, SaveFolderWithALinkLoopStillOpens)
{
    SaveGame save = make(QStringLiteral("000001 - Loop"), Kind::Normal);
    ASSERT_TRUE(QFile::link(save.folder, save.folder + QStringLiteral("/again")));
    // A single save is among the rows measured while the dialog is built, so its state can be read
    // at once, without pumping events.
    OpenSaveDialog dialog({save});
    EXPECT_EQ(dialog.states()[0].state, "normal");
    EXPECT_EQ(dialog.states()[0].size, folder_size(save.folder));
    EXPECT_TRUE(dialog.open_button()->isEnabled());
}

TEST_F(OpenSaveTest, BadgesNameTheStateWithTheirExplanation)
{
    std::vector<SaveGame> saves = {make(QStringLiteral("000004 - Fine"), Kind::Normal),
                                   make(QStringLiteral("000003 - Broken"), Kind::Corrupt),
                                   make(QStringLiteral("000002 - Locked"), Kind::Unwritable),
                                   make(QStringLiteral("000001 - Away"), Kind::Cloud)};
    // In either theme, drawn in its colours.
    for (const char* theme : {"dark", "light"}) {
        SCOPED_TRACE(theme);
        // Set before the dialog is built, so that the dialog comes up in this theme's colours.
        set_theme(QString::fromLatin1(theme));
        OpenSaveDialog dialog(saves);
        EXPECT_FALSE(badge_of(dialog, 0).shown);
        const std::pair<int, const char*> shown[] = {{1, "corrupt"}, {2, "readonly"}, {3, "in cloud"}};
        for (const auto& [i, text] : shown) {
            const Badge badge = badge_of(dialog, i);
            EXPECT_TRUE(badge.shown) << i;
            EXPECT_EQ(badge.text, QString::fromUtf8(text));
            // The tooltip is looked up by state, not by badge text. The two can differ: the state
            // "cloud" has the badge "in cloud".
            EXPECT_EQ(badge.tooltip, badge_tooltip(dialog.states()[size_t(i)].state));
            EXPECT_FALSE(badge.tooltip.isEmpty());
            // A screen reader reads what the card shows.
            const QString spoken = dialog.row_index(i).data(Qt::AccessibleTextRole).toString();
            EXPECT_TRUE(spoken.startsWith(saves[size_t(i)].name() + QStringLiteral(", "))) << spoken.toStdString();
            EXPECT_TRUE(spoken.endsWith(QStringLiteral(", ") + QString::fromUtf8(text))) << spoken.toStdString();
        }
        // Only the corrupt badge is drawn in the danger colour.
        const QColor danger(tok(Tok::DANGER));
        EXPECT_EQ(badge_of(dialog, 1).colour, danger);
        EXPECT_EQ(badge_of(dialog, 2).colour, QColor(tok(Tok::TEXT_2)));
        EXPECT_EQ(badge_of(dialog, 3).colour, QColor(tok(Tok::TEXT_2)));
        EXPECT_EQ(meta_of(dialog, 1).section(QStringLiteral("  ·  "), 0, 0), "—");
        EXPECT_TRUE(meta_of(dialog, 3).startsWith(QStringLiteral("Not downloaded to this device  ·  ")));
        EXPECT_EQ(dialog.list()->accessibleName(), QStringLiteral("Saves"));
    }
    // The loop ends on the light theme, which would otherwise stay set for the whole process.
    set_theme(QStringLiteral("dark"));
}

TEST_F(OpenSaveTest, OnlyOpenableRowsCanBeChosenByPressing)
{
    std::vector<SaveGame> saves = {make(QStringLiteral("000004 - Fine"), Kind::Normal),
                                   make(QStringLiteral("000003 - Broken"), Kind::Corrupt),
                                   make(QStringLiteral("000002 - Away"), Kind::Cloud),
                                   make(QStringLiteral("000001 - Locked"), Kind::Unwritable)};
    OpenSaveDialog dialog(saves);
    // Nothing was pressed: the dialog chooses the first save that can be opened by itself.
    ASSERT_EQ(dialog.chosen_index(), 0);
    EXPECT_TRUE(is_chosen_look(dialog, 0));

    const QColor chosen_card = card_colour(dialog, 0);
    // The read-only row can be chosen too, so its card serves as the plain look now and as the
    // chosen look after it is pressed.
    const QColor plain_card = card_colour(dialog, 3);
    EXPECT_NE(chosen_card, plain_card);

    // A press on a corrupt or cloud row must neither take the choice nor clear the one already
    // made.
    for (int refused : {1, 2}) {
        press(dialog, refused);
        EXPECT_EQ(dialog.chosen_index(), 0) << refused;
        EXPECT_FALSE(is_chosen_look(dialog, refused));
    }
    EXPECT_EQ(dialog.open_button()->text(), "Open");

    // Pressing on the text of the row counts as pressing the row.
    press(dialog, 3, OpenSaveList::Part::Name);
    EXPECT_EQ(dialog.chosen_index(), 3);
    EXPECT_TRUE(is_chosen_look(dialog, 3));
    EXPECT_FALSE(is_chosen_look(dialog, 0));
    // The two cards have swapped colours exactly, which shows that the old row was repainted as
    // well as the new one.
    EXPECT_EQ(card_colour(dialog, 3), chosen_card);
    EXPECT_EQ(card_colour(dialog, 0), plain_card);
    EXPECT_EQ(dialog.open_button()->text(), "Open read-only");
    EXPECT_TRUE(dialog.open_button()->isEnabled());

    ui_test::click(dialog.open_button());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_TRUE(dialog.selected_save());
    EXPECT_EQ(dialog.selected_save()->folder, saves[3].folder);
}

TEST_F(OpenSaveTest, ThirtySavesSettleTwelveFirstThenFourPerTurn)
{
    std::vector<SaveGame> saves;
    for (int i = 0; i < 30; ++i)
        saves.push_back(make(QStringLiteral("%1 - Save %2").arg(30 - i, 6, 10, QLatin1Char('0')).arg(i),
                             Kind::Normal, i == 20 ? "Tomb of Horrors" : "Quiet Roads"));
    OpenSaveDialog dialog(saves);
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(dialog.states()[size_t(i)].resolved(), i < EAGER_ROWS) << i;
        EXPECT_EQ(meta_of(dialog, i).startsWith(QStringLiteral("Reading…")), i >= EAGER_ROWS) << i;
    }
    EXPECT_EQ(dialog.chosen_index(), 0);

    // Each turn of the event loop settles at most one batch.
    int before = resolved_count(dialog);
    // The bound on the turns makes a stalled dialog fail the check after the loop instead of
    // hanging the test.
    for (int turn = 0; turn < 10000 && !all_resolved(dialog); ++turn) {
        QCoreApplication::processEvents();
        const int now = resolved_count(dialog);
        ASSERT_LE(now - before, RESOLVE_BATCH);
        before = now;
    }
    ASSERT_TRUE(all_resolved(dialog));
    EXPECT_EQ(meta_of(dialog, 20).section(QStringLiteral("  ·  "), 0, 0), "Tomb of Horrors");
    EXPECT_EQ(meta_of(dialog, 29).section(QStringLiteral("  ·  "), 0, 0), "Quiet Roads");
    // The rows that settled later could be opened as well, but they must not pull the choice away
    // from the first one.
    EXPECT_EQ(dialog.chosen_index(), 0);
}

TEST_F(OpenSaveTest, WhenTheEagerRowsCannotOpenTheFirstLaterOpenableOneIsChosen)
{
    std::vector<SaveGame> saves;
    for (int i = 0; i < 30; ++i) {
        // None of the first fourteen can be opened: up to 11 they are cloud or corrupt, and 12 and
        // 13 are corrupt. Row 14 is the first normal one and lies beyond the rows measured at the
        // start, so the choice has to wait for the event loop.
        const Kind kind = i < 12 ? (i % 3 == 0 ? Kind::Cloud : Kind::Corrupt) : i < 14 ? Kind::Corrupt : Kind::Normal;
        saves.push_back(make(QStringLiteral("%1 - Save %2").arg(30 - i, 6, 10, QLatin1Char('0')).arg(i), kind));
    }
    OpenSaveDialog dialog(saves);
    // With no choice yet, the button is disabled and there is no save to hand back, which is how
    // the dialog has to look while it is still reading.
    EXPECT_FALSE(dialog.chosen_index());
    EXPECT_FALSE(dialog.open_button()->isEnabled());
    EXPECT_EQ(dialog.open_button()->text(), "Open");
    EXPECT_FALSE(dialog.selected_save());

    ASSERT_TRUE(ui_test::pump_until([&] { return all_resolved(dialog); }));
    EXPECT_EQ(dialog.chosen_index(), 14);
    EXPECT_TRUE(dialog.open_button()->isEnabled());
    EXPECT_TRUE(is_chosen_look(dialog, 14));
    EXPECT_EQ(dialog.selected_save()->folder, saves[14].folder);
}

TEST_F(OpenSaveTest, ASavePendingWhenPressedCanBeChosenOnceSettled)
{
    std::vector<SaveGame> saves;
    for (int i = 0; i < 14; ++i)
        saves.push_back(make(QStringLiteral("%1 - Save %2").arg(14 - i, 6, 10, QLatin1Char('0')).arg(i), Kind::Normal));
    OpenSaveDialog dialog(saves);
    // With 14 saves the last two are still pending after the dialog is built, so this press lands
    // on a row whose state is not known.
    press(dialog, 13);
    EXPECT_EQ(dialog.chosen_index(), 0);
    ASSERT_TRUE(ui_test::pump_until([&] { return all_resolved(dialog); }));
    press(dialog, 13);
    EXPECT_EQ(dialog.chosen_index(), 13);
}

TEST_F(OpenSaveTest, SearchLooksAtFolderModuleAndLocationOnceKnown)
{
    std::vector<SaveGame> saves;
    for (int i = 0; i < 16; ++i)
        saves.push_back(make(QStringLiteral("%1 - Hero %2").arg(16 - i, 6, 10, QLatin1Char('0')).arg(i), Kind::Normal,
                             i == 14 ? "Tomb of Horrors" : "Quiet Roads"));
    OpenSaveDialog dialog(saves);
    QLineEdit* search = dialog.search_field();
    auto shown = [&] {
        std::vector<int> rows;
        for (int i = 0; i < 16; ++i) {
            if (in_sight(dialog, i))
                rows.push_back(i);
        }
        return rows;
    };

    search->setText(QStringLiteral("  Tomb "));
    EXPECT_TRUE(shown().empty()); // the module is not known yet
    ASSERT_TRUE(ui_test::pump_until([&] { return all_resolved(dialog); }));
    EXPECT_TRUE(shown().empty()); // the search runs again on the next change of the text
    // The trailing space is dropped to make the text differ. A QLineEdit reports no change when
    // the same text is set again, and both forms are trimmed to the same search.
    search->setText(QStringLiteral("  Tomb"));
    EXPECT_EQ(shown(), std::vector<int>{14});

    search->setText(QStringLiteral("HERO 1"));
    // "HERO 1" matches without regard to case and as a part of the name, so it finds Hero 1 and
    // also Hero 10 to Hero 15.
    EXPECT_EQ(shown(), (std::vector<int>{1, 10, 11, 12, 13, 14, 15}));
    search->setText(QStringLiteral("city core")); // the location text of every save
    EXPECT_EQ(shown().size(), 16u);
    // Blanks alone are trimmed to an empty search, which hides nothing.
    search->setText(QStringLiteral("   "));
    EXPECT_EQ(shown().size(), 16u);
    search->setText(QStringLiteral("nothing like it"));
    EXPECT_TRUE(shown().empty());
}

// Hundreds of saves are one list whose rows are drawn as they come in sight: the dialog holds the
// same few widgets for a hundred saves as for none, every save is in the list at once, and the
// search and the choice reach the rows far down it.
TEST_F(OpenSaveTest, ManySavesAreOneListWithNoWidgetPerRowThatObeysTheSearch)
{
    // The widget count of an empty dialog is the yardstick. The small allowance below leaves room
    // for a widget or two that the list itself may need, but not for one per row.
    const int few = int(OpenSaveDialog({}).findChildren<QWidget*>().size());
    std::vector<SaveGame> saves;
    for (int i = 0; i < 100; ++i)
        saves.push_back(make(QStringLiteral("%1 - Hero %2").arg(100 - i, 6, 10, QLatin1Char('0')).arg(i), Kind::Normal));
    OpenSaveDialog dialog(saves);
    EXPECT_EQ(dialog.rows()->rowCount(), 100);
    EXPECT_LE(int(dialog.findChildren<QWidget*>().size()), few + 2);
    // A settled save can be chosen; one still being read cannot.
    EXPECT_TRUE(dialog.choose(5));
    EXPECT_FALSE(dialog.choose(99));

    dialog.search_field()->setText(QStringLiteral("hero 7"));
    ASSERT_TRUE(ui_test::pump_until([&] { return all_resolved(dialog); }));
    EXPECT_LE(int(dialog.findChildren<QWidget*>().size()), few + 2);
    std::vector<int> shown;
    for (int i = 0; i < 100; ++i) {
        if (in_sight(dialog, i))
            shown.push_back(i);
    }
    // Hero 7 and Hero 70 to 79, eleven rows, most of them far beyond those measured at the start.
    EXPECT_EQ(shown, (std::vector<int>{7, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79}));
    // The search hid the chosen save, so the first one in sight took its place.
    EXPECT_EQ(dialog.chosen_index(), 7);
    EXPECT_TRUE(is_chosen_look(dialog, 7));
    dialog.search_field()->clear();
    // Clearing the search does not bring back the earlier choice: save 5 lost it when it was
    // hidden.
    EXPECT_FALSE(is_chosen_look(dialog, 5));
    EXPECT_EQ(meta_of(dialog, 99).section(QStringLiteral("  ·  "), 0, 0), "Quiet Roads");
}

TEST_F(OpenSaveTest, OnlyARowInSightIsOpened)
{
    std::vector<SaveGame> saves;
    const char* names[] = {"000006 - Quicksave", "000005 - Tomb entrance", "000004 - Broken",
                           "000003 - Tomb depths", "000002 - Town", "000001 - Start"};
    for (const char* name : names)
        saves.push_back(make(QString::fromUtf8(name), std::string_view(name).find("Broken") != std::string_view::npos
                                                   ? Kind::Corrupt
                                                   : Kind::Normal));
    OpenSaveDialog dialog(saves);
    ASSERT_TRUE(ui_test::pump_until([&] { return all_resolved(dialog); }));
    QLineEdit* search = dialog.search_field();
    auto chosen_name = [&] {
        return dialog.selected_save() ? dialog.selected_save()->name().toStdString() : std::string("none");
    };
    // One round: optionally choose a row with the search cleared, then type the filter, then press
    // Enter.
    struct Step {
        std::optional<int> press;
        const char* filter;
        const char* opened; // what Enter or Open takes, "none" for nothing
    };
    // The order matters in the middle: after two filters that leave nothing to open, the empty
    // filter has to bring the choice back to the first row on its own.
    const Step steps[] = {
        {0, "", "000006 - Quicksave"},
        {0, "tomb", "000005 - Tomb entrance"},  // the chosen row is hidden: the first in sight
        {3, "tomb", "000003 - Tomb depths"},    // a row in sight stays chosen
        {3, "entrance", "000005 - Tomb entrance"},
        {std::nullopt, "broken", "none"},       // only a corrupt row in sight
        {std::nullopt, "nothing like it", "none"},
        {std::nullopt, "", "000006 - Quicksave"},
        {4, "town", "000002 - Town"},
    };
    for (const Step& step : steps) {
        // Every row has to be in sight before the next choice, as a hidden one would be refused.
        search->clear();
        if (step.press) {
            EXPECT_TRUE(dialog.choose(*step.press));
        }
        search->setText(QString::fromUtf8(step.filter));
        const std::string expected = step.opened;
        EXPECT_EQ(chosen_name(), expected) << step.filter;
        EXPECT_EQ(dialog.open_button()->isEnabled(), expected != "none") << step.filter;
        if (dialog.chosen_index()) {
            EXPECT_TRUE(in_sight(dialog, *dialog.chosen_index())) << step.filter;
        }
        // Enter in the search field presses the default button.
        dialog.show();
        ui_test::key(search, Qt::Key_Return);
        EXPECT_EQ(dialog.result() == QDialog::Accepted, expected != "none") << step.filter;
        // The result outlives the round. Without this, a round that opens nothing would still read
        // as accepted from the one before.
        dialog.setResult(QDialog::Rejected);
    }
    // A hidden row cannot be pressed into being the chosen one.
    search->setText(QStringLiteral("tomb"));
    EXPECT_FALSE(dialog.choose(0));
    EXPECT_EQ(chosen_name(), "000005 - Tomb entrance");
}

// By keyboard, as in a list view: the arrows, Page Up and Page Down move the choice through the
// rows in sight that can be opened, from the search field and from the list; Home and End too in
// the list; Tab takes the focus to the list, which shows it; Return there opens the chosen save,
// so two saves of one name are told apart without typing their numbers.
TEST_F(OpenSaveTest, TheKeyboardMovesTheChoiceThroughTheRowsInSightAndReturnOpensIt)
{
    const std::vector<SaveGame> saves = {
        make(QStringLiteral("000006 - Hero"), Kind::Normal),   make(QStringLiteral("000005 - Hero"), Kind::Normal),
        make(QStringLiteral("000004 - Broken"), Kind::Corrupt), make(QStringLiteral("000003 - Hero"), Kind::Normal),
        make(QStringLiteral("000002 - Town"), Kind::Normal),   make(QStringLiteral("000001 - Start"), Kind::Normal)};
    OpenSaveDialog dialog(saves);
    // Keyboard focus needs an active window, so this comes before any check of which widget has
    // the focus.
    ASSERT_TRUE(ui_test::show_active(&dialog));
    ASSERT_TRUE(ui_test::pump_until([&] { return all_resolved(dialog); }));
    QLineEdit* search = dialog.search_field();
    auto* list = dialog.findChild<QWidget*>(QStringLiteral("saveScroll"));
    ASSERT_TRUE(list);
    ASSERT_TRUE(ui_test::pump_until([&] { return search->hasFocus(); }));
    EXPECT_EQ(dialog.chosen_index(), 0);

    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int chosen;
    };
    // From the search field; the corrupt row is passed over.
    for (const Step& step : {Step{Qt::Key_Down, Qt::NoModifier, 1}, Step{Qt::Key_Down, Qt::NoModifier, 3},
                             Step{Qt::Key_Up, Qt::NoModifier, 1}, Step{Qt::Key_PageDown, Qt::NoModifier, 5},
                             Step{Qt::Key_Down, Qt::NoModifier, 5}, Step{Qt::Key_PageUp, Qt::NoModifier, 0},
                             Step{Qt::Key_Up, Qt::NoModifier, 0}, Step{Qt::Key_End, Qt::ControlModifier, 5},
                             Step{Qt::Key_Home, Qt::ControlModifier, 0}}) {
        ui_test::key(search, step.key, {}, step.mods);
        EXPECT_EQ(dialog.chosen_index(), step.chosen) << step.key;
        EXPECT_TRUE(search->hasFocus());
    }
    // Home and End alone still move the cursor in the typed text.
    search->setText(QStringLiteral("hero"));
    ui_test::key(search, Qt::Key_Home);
    EXPECT_EQ(search->cursorPosition(), 0);
    EXPECT_EQ(dialog.chosen_index(), 0);
    ui_test::key(search, Qt::Key_Down);
    EXPECT_EQ(dialog.chosen_index(), 1);

    // Tab: the list takes the focus, and its frame shows it.
    const QPoint edge = list->mapTo(&dialog, QPoint(list->width() / 2, 0));
    const QColor unfocused = dialog.grab().toImage().pixelColor(edge);
    ui_test::key(search, Qt::Key_Tab);
    ASSERT_TRUE(ui_test::pump_until([&] { return list->hasFocus(); }));
    EXPECT_NE(dialog.grab().toImage().pixelColor(edge), unfocused);
    // Among the rows the search leaves.
    for (const Step& step : {Step{Qt::Key_End, Qt::NoModifier, 3}, Step{Qt::Key_Home, Qt::NoModifier, 0},
                             Step{Qt::Key_Down, Qt::NoModifier, 1}}) {
        ui_test::key(list, step.key, {}, step.mods);
        EXPECT_EQ(dialog.chosen_index(), step.chosen) << step.key;
    }
    ui_test::key(list, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_TRUE(dialog.selected_save());
    // Compared by folder, because saves 0, 1 and 3 share the name "Hero" and the name alone would
    // not prove which one was opened.
    EXPECT_EQ(dialog.selected_save()->folder, saves[1].folder);
}

// Page Down through a long list keeps the chosen row in view, as far as its last row.
TEST_F(OpenSaveTest, PageDownKeepsTheChosenRowInView)
{
    std::vector<SaveGame> saves;
    for (int i = 0; i < 30; ++i)
        saves.push_back(make(QStringLiteral("%1 - Save %2").arg(30 - i, 6, 10, QLatin1Char('0')).arg(i), Kind::Normal));
    OpenSaveDialog dialog(saves);
    ASSERT_TRUE(ui_test::show_active(&dialog));
    ASSERT_TRUE(ui_test::pump_until([&] { return all_resolved(dialog); }));
    auto* area = dialog.findChild<QAbstractItemView*>(QStringLiteral("saveScroll"));
    ASSERT_TRUE(area);
    area->setFocus();
    int pages = 0;
    // Bounded by the number of rows, since each press has to move at least one row on. A press
    // that moves nothing ends the test at the assertion inside.
    while (dialog.chosen_index() != 29 && pages < 30) {
        const int before = *dialog.chosen_index();
        ui_test::key(area, Qt::Key_PageDown);
        ++pages;
        ASSERT_GT(*dialog.chosen_index(), before);
        // visualRect() and the viewport's own rectangle share one coordinate system, so contains()
        // means that the whole row is visible, not just part of it.
        const QRect row = area->visualRect(dialog.row_index(*dialog.chosen_index()));
        EXPECT_TRUE(area->viewport()->rect().contains(row)) << *dialog.chosen_index();
    }
    EXPECT_EQ(dialog.chosen_index(), 29);
    EXPECT_GT(pages, 2) << "a page is more than one row and less than the whole list";
    EXPECT_LT(pages, 29);
}

TEST_F(OpenSaveTest, EmptyListSaysSoAndOffersNothingToOpen)
{
    OpenSaveDialog dialog({});
    EXPECT_EQ(dialog.windowTitle(), "Open Save");
    bool said = false;
    // The message is looked for among all labels by its text, so the test does not depend on where
    // the dialog puts it.
    for (QLabel* l : dialog.findChildren<QLabel*>())
        said = said || l->text() == QStringLiteral("No save games were found.");
    EXPECT_TRUE(said);
    EXPECT_FALSE(dialog.open_button()->isEnabled());
    EXPECT_FALSE(dialog.selected_save());
    EXPECT_EQ(dialog.search_field()->placeholderText(), QStringLiteral("Search by name or module…"));
    EXPECT_EQ(dialog.width(), OPEN_DIALOG_W);
    EXPECT_EQ(dialog.minimumHeight(), OPEN_DIALOG_MIN_H);
}

TEST_F(OpenSaveTest, ClosingTheDialogStopsThePump)
{
    std::vector<SaveGame> saves;
    // 20 saves are more than the dialog measures at the start, so a further turn is still
    // scheduled when it is destroyed.
    for (int i = 0; i < 20; ++i)
        saves.push_back(make(QStringLiteral("%1 - Save %2").arg(20 - i, 6, 10, QLatin1Char('0')).arg(i), Kind::Normal));
    {
        // The inner block destroys the dialog before any event is handled, with unread saves left
        // over.
        OpenSaveDialog dialog(saves);
        EXPECT_EQ(resolved_count(dialog), EAGER_ROWS);
    }
    ui_test::turns(); // the scheduled turn must find the dialog gone, not crash
    SUCCEED();
}

} // namespace
