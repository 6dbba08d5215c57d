// The Party & Campaign screen over a stand-in window and saves built in code: the module
// summary, the party settings and their edits, and the campaign database report.
#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_reader.h"
#include "brinmarch/formats/gff_writer.h"
#include "quillmoor/edits/world_state.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/dialogs/property_editor_dialog.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/screens/party_screen.h"
#include "quillmoor/ui/screens/screen_table.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/window/window.h"
#include "quillmoor/ui/test_host.h"
#include "quillmoor/ui/ui_test_support.h"
#include "support/corpus.h"
#include "support/demo_save.h"
#include "support/erf_builder.h"
#include "support/save_builder.h"
#include "support/stand_in_services.h"
#include "party_fixtures.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quillmoor;
using namespace quillmoor::ui;
using brinmarch::GffField;
using brinmarch::GffType;
using namespace party_fixtures;

namespace
{

// Editing is on by default so that tests can stage changes. A test that needs the read-only screen
// clears the flag before open().
struct StandIn : ui_test::StandInServices {
    StandIn() { m_editing = true; }

};

// Answers modal dialogs through the hook for as long as an instance lives, so it must be created
// before the click that opens one. The hook captures this, so an instance has to stay where it was
// built.
struct Dialogs {
    std::vector<std::pair<QString, QString>> boxes;
    std::vector<QString> titles;
    std::optional<qint64> answer; // none cancels the value editor; a value accepts it
    // Declared last so that the lists and the answer it uses are built before it and destroyed
    // after it.
    ScopedModalHook hook{[this](QDialog& dialog) {
        // Recorded before the kind of dialog is known, so titles also holds those of message
        // boxes.
        titles.push_back(dialog.windowTitle());
        if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
            boxes.emplace_back(box->windowTitle(), box->text());
            return int(QMessageBox::Ok);
        }
        auto* spin = dialog.findChild<SelectAllSpinBox*>(QStringLiteral("party_value"));
        // A dialog without the spin box is rejected as well, so an unexpected dialog behaves as if
        // the user had cancelled it.
        if (!spin || !answer) return int(QDialog::Rejected);
        // The value must be in the spin box before Accepted is returned, because the code that
        // opened the dialog reads it after that.
        spin->set_value(WholeNumber(*answer));
        return int(QDialog::Accepted);
    }};
};

// Tests change m_parts, m_saved, m_location or m_services first and then call open(), which writes
// the parts to disk and builds the screen from them. Later changes to m_parts no longer reach the
// screen. m_screen is declared last, so it is destroyed before the services it refers to and
// before the temporary folder is removed.
class PartyScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        set_theme(QStringLiteral("dark"));
        m_parts = save_builder::synthetic_parts();
    }

    // Writes the parts as the selected save and builds the screen over it.
    void open(const std::function<void(const QString& folder)>& after_write = {})
    {
        const QString folder = save_builder::write_save(m_dir.filePath(QStringLiteral("saves")),
                                                        QStringLiteral("000001 - Party"), m_parts);
        // Runs between writing the save and opening it, the point at which a test can swap the
        // archive for a damaged or extended one.
        if (after_write) after_write(folder);
        m_services.m_save = SaveGame{folder};
        // Both values are set by hand after the SaveGame is made, so the summary shows what the
        // test chose. Left alone, the time is absent and the location is empty.
        m_services.m_save->saved = m_saved;
        m_services.m_save->location = m_location;
        m_screen = std::make_unique<PartyScreen>(m_services);
        // Set only once the screen exists, because the callback dereferences it. With this, an
        // edit made through the screen shows in its rows without a refresh in the test.
        m_services.m_on_notify = [this] { m_screen->refresh(); };
        m_screen->resize(1200, 900);
        ASSERT_TRUE(ui_test::settle(m_screen.get()));
    }

    // Finds the first widget of that name that is not itself hidden. isHidden() is about the
    // widget's own state, so a child under a parent that is not shown still counts, which
    // isVisible() would rule out.
    template <class W> W* live(const QString& name)
    {
        for (W* w : m_screen->findChildren<W*>(name))
            if (!w->isHidden() && w->parent()) return w;
        return nullptr;
    }
    // The value shown in the row named `name`, or none when there is no such row.
    std::optional<QString> row_value(const QString& name)
    {
        QWidget* row = live<QWidget>(name);
        if (!row) return std::nullopt;
        auto* value = row->findChild<QLabel*>(QStringLiteral("value"));
        // A row that lacks a label named "value" also gives none, so an empty result alone does
        // not tell the two cases apart.
        return value ? std::optional<QString>(value->text()) : std::nullopt;
    }
    bool staged_mark(const QString& label)
    {
        QWidget* row = live<QWidget>(QStringLiteral("setting:") + label);
        // A missing row and a row without the property both give false, since an invalid QVariant
        // converts to false. A false result therefore does not prove that the row is there;
        // row_value() does.
        return row && row->property("staged").toBool();
    }
    void click_edit(const QString& label)
    {
        QWidget* row = live<QWidget>(QStringLiteral("setting:") + label);
        ASSERT_TRUE(row);
        auto* edit = row->findChild<QPushButton*>(QStringLiteral("edit"));
        ASSERT_TRUE(edit);
        // click() emits its signal at once, so the dialog is opened and answered inside this call,
        // and the Dialogs object and its answer must be ready before it. The notify callback can
        // refresh the screen meanwhile, so row and edit are not touched afterwards.
        edit->click();
        ASSERT_TRUE(ui_test::settle(m_screen.get()));
    }
    std::vector<PendingChange> rows() { return m_services.session().pending_changes(); }

    QTemporaryDir m_dir;
    save_builder::Parts m_parts;
    std::optional<QDateTime> m_saved;
    QString m_location;
    StandIn m_services;
    std::unique_ptr<PartyScreen> m_screen;
};

// 999 and 1000 lie on either side of the first comma, and 1234567 needs two. In the time, day and
// hour are padded to two digits, so 3 February at 8:05 reads "03 Feb 2024 08:05", and an absent
// time becomes a dash.
TEST(PartyFormatting, GroupsDigitsAndWritesTheSavedTimeInEnglish)
{
    EXPECT_EQ(comma_grouped(0), QStringLiteral("0"));
    EXPECT_EQ(comma_grouped(999), QStringLiteral("999"));
    EXPECT_EQ(comma_grouped(1000), QStringLiteral("1,000"));
    EXPECT_EQ(comma_grouped(1234567), QStringLiteral("1,234,567"));
    EXPECT_EQ(saved_time_text(std::nullopt), QStringLiteral("—"));
    EXPECT_EQ(saved_time_text(QDateTime(QDate(2024, 2, 3), QTime(8, 5))),
              QStringLiteral("03 Feb 2024 08:05"));
}

// Only the saved time, the location, dawn and dusk are set here. The other expected values rest on
// what synthetic_parts() holds, so a change there has to be matched in this table.
TEST_F(PartyScreenTest, SummaryShowsTheModuleState)
{
    m_saved = QDateTime(QDate(2024, 11, 9), QTime(21, 40));
    m_location = QStringLiteral("Bree - Market");
    m_parts.module.root.set("Mod_DawnHour", GffField::integer(GffType::Byte, 6));
    m_parts.module.root.set("Mod_DuskHour", GffField::integer(GffType::Byte, 18));
    open();
    const std::pair<const char*, const char*> expected[] = {
        {"Module", "Quiet Roads  [QUIET_ROADS]"},
        {"Saved", "09 Nov 2024 21:40"},
        {"Location", "Bree - Market"},
        {"In-game date", "1372/06/01 13:00"},
        {"Day length", "2 min/hour, dawn 6, dusk 18"},
        {"Entry area", "bree_market"},
        {"Min game version", "—"},
        {"Players / areas", "1 / 4"},
    };
    for (const auto& [label, value] : expected)
        EXPECT_EQ(row_value(QStringLiteral("summary:") + label), QString::fromUtf8(value)) << label;
    EXPECT_FALSE(live<QLabel>(QStringLiteral("summary_unreadable")));
}

// A missing time or location keeps its row and shows a dash, while year 0 removes the date row
// altogether. The day length check proves that the summary was still built, so the missing date is
// not just the result of an empty summary.
TEST_F(PartyScreenTest, UnknownTimeAndYearZeroLeaveTheirPlaces)
{
    m_parts.module.root.set("Mod_StartYear", GffField::integer(GffType::Dword, 0));
    open();
    EXPECT_EQ(row_value(QStringLiteral("summary:Saved")), QStringLiteral("—"));
    EXPECT_EQ(row_value(QStringLiteral("summary:Location")), QStringLiteral("—"));
    EXPECT_FALSE(row_value(QStringLiteral("summary:In-game date")));
    EXPECT_TRUE(row_value(QStringLiteral("summary:Day length")));
}

TEST_F(PartyScreenTest, UnreadableModuleStateSaysSoAndTheRestStillShows)
{
    open([this](const QString& folder) {
        QByteArray module = brinmarch::write_gff(m_parts.module);
        // Drops the last third, so a module of 900 bytes would keep 600. The damage lies inside
        // the module resource, and the archive is then built around the shortened bytes.
        module.chop(module.size() / 3);
        replace_archive(folder, pack_with(m_parts, {}, module));
    });
    QLabel* none = live<QLabel>(QStringLiteral("summary_unreadable"));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->text(), QStringLiteral("This save's module state could not be read."));
    EXPECT_FALSE(live<QWidget>(QStringLiteral("summary")));
    EXPECT_TRUE(live<QLabel>(QStringLiteral("campaign_db")));
}

TEST_F(PartyScreenTest, ModuleWithoutPartySettingsShowsTheNoneText)
{
    // Mod_XPScale is the one party setting in the synthetic module, so taking it out leaves
    // nothing to list. remove_if only moves the kept fields forward; erase then cuts off the rest.
    m_parts.module.root.fields.erase(std::remove_if(m_parts.module.root.fields.begin(),
                                                    m_parts.module.root.fields.end(),
                                                    [](const auto& f) { return f.label == "Mod_XPScale"; }),
                                     m_parts.module.root.fields.end());
    open();
    QLabel* none = live<QLabel>(QStringLiteral("settings_none"));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->text(),
              QStringLiteral("This module records none of the party settings Hollowmere edits."));
    EXPECT_FALSE(live<QWidget>(QStringLiteral("settings")));
}

// The note about party control and the henchmen cap comes only with one of those rows.
TEST_F(PartyScreenTest, ModuleWithOnlyTheXpScaleShowsNoPartyNote)
{
    open();
    EXPECT_TRUE(live<QWidget>(QStringLiteral("setting:Mod_XPScale")));
    EXPECT_FALSE(live<QLabel>(QStringLiteral("settings_note")));
}

TEST_F(PartyScreenTest, CampaignDatabaseIsReportedBySizeOnly)
{
    open([this](const QString& folder) {
        replace_archive(folder, pack_with(m_parts, {{QStringLiteral("quietdb"), CAMPAIGN_DB_RESTYPE,
                                                     QByteArray(1234567, 'q')}}));
    });
    QLabel* report = live<QLabel>(QStringLiteral("campaign_db"));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->text(),
              QStringLiteral("This save carries an embedded campaign database of 1,234,567 bytes (SQLite)."));
}

TEST_F(PartyScreenTest, NoCampaignDatabase)
{
    open();
    QLabel* report = live<QLabel>(QStringLiteral("campaign_db"));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->text(), QStringLiteral("This save carries no campaign database."));
}

// The steps share one session and build on each other: the read-only view, a staged edit, a return
// to the saved value, then an edit that is undone.
TEST_F(PartyScreenTest, SettingsAreEditedMarkedAndUndone)
{
    m_parts.module.root.set("Mod_MaxHenchmen", GffField::integer(GffType::Int, 1));
    m_parts.module.root.set("Mod_PartyControl", GffField::integer(GffType::Byte, 0));
    m_services.m_editing = false;
    open();
    EXPECT_EQ(row_value(QStringLiteral("setting:Mod_MaxHenchmen")), QStringLiteral("1"));
    EXPECT_EQ(row_value(QStringLiteral("setting:Mod_PartyControl")), QStringLiteral("0"));
    EXPECT_EQ(row_value(QStringLiteral("setting:Mod_XPScale")), QStringLiteral("10"));
    EXPECT_TRUE(live<QLabel>(QStringLiteral("settings_note")));
    // Searches all children and not just the live ones, so even a hidden edit button would fail
    // the check.
    EXPECT_TRUE(m_screen->findChildren<QPushButton*>(QStringLiteral("edit")).isEmpty());

    m_services.m_editing = true;
    // The flag is a plain field that tells nobody about a change, so the screen has to be
    // refreshed to gain its edit buttons.
    m_screen->refresh();
    Dialogs dialogs;
    dialogs.answer = 50;
    click_edit(QStringLiteral("Mod_XPScale"));
    // The titles pile up over the whole test, so this exact comparison holds only after the first
    // click.
    ASSERT_EQ(dialogs.titles, std::vector<QString>{QStringLiteral("Edit Value")});
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].kind, QStringLiteral("module-field"));
    // The pending change carries the readable label, while the row widgets are named after the
    // module field.
    EXPECT_EQ(rows()[0].where, QStringLiteral("XP scale (%)"));
    EXPECT_EQ(row_value(QStringLiteral("setting:Mod_XPScale")), QStringLiteral("50"));
    EXPECT_TRUE(staged_mark(QStringLiteral("Mod_XPScale")));
    EXPECT_FALSE(staged_mark(QStringLiteral("Mod_MaxHenchmen")));

    // Set back to the saved value, the row is no longer staged.
    dialogs.answer = 10;
    click_edit(QStringLiteral("Mod_XPScale"));
    EXPECT_TRUE(rows().empty());
    EXPECT_FALSE(staged_mark(QStringLiteral("Mod_XPScale")));

    dialogs.answer = 4;
    click_edit(QStringLiteral("Mod_MaxHenchmen"));
    EXPECT_EQ(row_value(QStringLiteral("setting:Mod_MaxHenchmen")), QStringLiteral("4"));
    // Undo goes straight to the session and not through the screen, so the test refreshes it. The
    // row then falls from the staged 4 back to the saved 1.
    ASSERT_TRUE(m_services.session().undo());
    m_screen->refresh();
    EXPECT_EQ(row_value(QStringLiteral("setting:Mod_MaxHenchmen")), QStringLiteral("1"));
    EXPECT_FALSE(staged_mark(QStringLiteral("Mod_MaxHenchmen")));
    // Covers all the edits above: none of them raised a message box.
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(PartyScreenTest, CancelOrUnchangedAcceptStagesNothing)
{
    // Above the editor's range: it opens clamped, and an untouched OK must keep 1500.
    m_parts.module.root.set("Mod_XPScale", GffField::integer(GffType::Int, 1500));
    open();
    Dialogs dialogs;
    click_edit(QStringLiteral("Mod_XPScale"));
    // The first click had no answer and was cancelled. This one accepts 200, the value the clamped
    // editor already shows, so it counts as an untouched OK. Another number here would be a real
    // edit and would be staged in place of 1500.
    dialogs.answer = 200;
    click_edit(QStringLiteral("Mod_XPScale"));
    EXPECT_EQ(dialogs.titles.size(), 2u);
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(m_services.m_notified, 0);
    EXPECT_EQ(row_value(QStringLiteral("setting:Mod_XPScale")), QStringLiteral("1500"));
}

TEST_F(PartyScreenTest, RefusedEditShowsEditFailedAndStagesNothing)
{
    // A setting stored as text is listed, but the session refuses to put a number into it.
    m_parts.module.root.set("Mod_MaxHenchmen", GffField::string(GffType::CExoString, "two"));
    open();
    Dialogs dialogs;
    // The editor accepts 5, so the refusal comes after the dialog has closed and is reported in a
    // separate message box, the single entry in boxes.
    dialogs.answer = 5;
    click_edit(QStringLiteral("Mod_MaxHenchmen"));
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].first, QStringLiteral("Edit failed"));
    EXPECT_TRUE(rows().empty());
    EXPECT_FALSE(staged_mark(QStringLiteral("Mod_MaxHenchmen")));
}

TEST_F(PartyScreenTest, RealModuleAndCaster)
{
    std::optional<save_builder::Parts> parts = save_builder::realistic_parts();
    if (!parts) GTEST_SKIP() << "../shared/fixtures is absent";
    const QString caster = corpus::find(QStringLiteral("gff/testsorcpc1.bic"));
    if (!caster.isEmpty()) {
        // The caster goes into both the player file and the module's player list, so the two
        // copies describe the same character. Without the caster file the test runs on with the
        // player that the parts already have.
        parts->player_bic = corpus::read(caster);
        parts->module.root.set("Mod_PlayerList", GffField::list(brinmarch::GffList(
                                                     {brinmarch::read_gff(parts->player_bic).root})));
    }
    m_parts = *parts;
    open();
    EXPECT_TRUE(live<QWidget>(QStringLiteral("summary")));
    EXPECT_EQ(row_value(QStringLiteral("summary:Players / areas")), QStringLiteral("1 / 1"));
    const std::vector<CharacterField> fields = module_fields(m_services.session());
    // The expected values come from the session, so the test fits whichever settings the real
    // module has. std::get throws if a value is not a whole number, which would fail the test.
    for (const CharacterField& f : fields)
        EXPECT_EQ(row_value(QStringLiteral("setting:") + f.field),
                  QString::number(std::get<qint64>(f.value)));
}

} // namespace
