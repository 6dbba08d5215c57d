// The Raw Data screen over a stand-in window and a save built in code: the lazy tree, its state
// across refreshes, raw edits of scalars and list entries, export and import, and the property
// reference beside it.
#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_path_resolver.h"
#include "brinmarch/game_data/character_reference.h"
#include "brinmarch/game_data/item_property_tables.h"
#include "quillmoor/edits/raw_edits.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/dialogs/id_picker_dialog.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/screens/property_reference_screen.h"
#include "quillmoor/ui/screens/raw_screen.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"
#include "quillmoor/ui/ui_test_support.h"
#include "support/folder_tree.h"
#include "support/log_capture.h"
#include "support/memory_table_reader.h"
#include "support/save_builder.h"
#include "support/stand_in_services.h"
#include "raw_fixtures.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTreeView>
#include <gtest/gtest.h>

#include <functional>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace quillmoor;
using namespace quillmoor::ui;
using brinmarch::GffField;
using brinmarch::GffList;
using brinmarch::GffPath;
using brinmarch::GffStruct;
using brinmarch::GffType;
using namespace raw_fixtures;

namespace
{

struct Shown {
    QString title;
    QString text;
};

// Answers dialogs as a test says and writes down every box.
struct Dialogs {
    std::vector<Shown> boxes;
    // Holds the title of every dialog, message boxes included, whereas boxes keeps the message
    // boxes alone.
    std::vector<QString> titles;
    std::function<int(QDialog&)> answer;
    ScopedModalHook hook{[this](QDialog& dialog) {
        titles.push_back(dialog.windowTitle());
        if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
            boxes.push_back({box->windowTitle(), box->text()});
            // Questions are answered Yes so that a confirmation, such as the one before removing
            // an entry, lets the action go on. Other boxes get Ok, and neither kind reaches
            // `answer`.
            return int(box->icon() == QMessageBox::Question ? QMessageBox::Yes : QMessageBox::Ok);
        }
        return answer ? answer(dialog) : int(QDialog::Rejected);
    }};
};

// A dialog without the raw_value box is cancelled, so a test that meets the wrong dialog fails on
// its missing edit and not on a null pointer.
int set_number(QDialog& dialog, WholeNumber value)
{
    auto* spin = dialog.findChild<SelectAllSpinBox*>(QStringLiteral("raw_value"));
    if (!spin) return int(QDialog::Rejected);
    spin->set_value(value);
    return int(QDialog::Accepted);
}

// Serves both export and import, since either way the test just chooses a path in a file dialog.
// For an export the file need not exist yet.
int pick_file(QDialog& dialog, const QString& path)
{
    auto* files = qobject_cast<QFileDialog*>(&dialog);
    if (!files) return int(QDialog::Rejected);
    files->selectFile(path);
    return int(QDialog::Accepted);
}

class RawScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        set_theme(QStringLiteral("dark"));
        save_builder::Parts parts = save_builder::synthetic_parts();
        // Without its bytes the save has no player.bic, which is the case the missing-file test
        // needs.
        parts.player_bic.clear();
        // Refers into parts, so the fields set below land in the module tree that is written to
        // disk. They must be set before write_save.
        GffStruct& player =
            std::get<GffList>(parts.module.root.field("Mod_PlayerList")->value).structs.front();
        // The largest Dword, which a signed 32-bit path through the editor would turn into -1.
        player.set("WideCount", GffField::integer(GffType::Dword, 4294967295LL));
        player.set("Tiny", GffField::integer(GffType::Byte, 7));
        player.set("Note", GffField::string(GffType::CExoString, "hello"));
        player.set("Blob", GffField::string(GffType::Void, QByteArray(5, 'x')));
        player.set("Empties", GffField::list(GffList()));
        const QString folder = save_builder::write_save(m_dir.filePath(QStringLiteral("saves")),
                                                        QStringLiteral("000001 - Raw"), parts);
        m_services.m_save = SaveGame{folder};
        m_services.m_tables = fixture_tables();
        m_screen = std::make_unique<RawScreen>(m_services);
        // Stands in for the window: an edit reports a change and the screen refreshes. m_screen is
        // looked up at the time of the call, so the same callback serves a screen that open() puts
        // in its place.
        m_services.m_on_notify = [this] { m_screen->refresh(); };
        m_screen->resize(1400, 800);
    }

    // The screen over another save built in code.
    void open(const save_builder::Parts& parts, const QString& name)
    {
        // The old screen goes first because it works on the session dropped on the next line.
        // Dropping the session makes the new screen open the new save instead of going on with the
        // old one.
        m_screen.reset();
        m_services.m_session.reset();
        m_services.m_save = SaveGame{
            save_builder::write_save(m_dir.filePath(name), QStringLiteral("000002 - ") + name, parts)};
        m_screen = std::make_unique<RawScreen>(m_services);
        m_screen->resize(1400, 800);
    }
    // Compares the label as shown, and returns an invalid index when no top-level row has it.
    QModelIndex top_row(const char* label)
    {
        for (int i = 0; i < m_screen->model()->rowCount(); ++i)
            if (cell(m_screen->model()->index(i, 0), 0) == QLatin1String(label)) return m_screen->model()->index(i, 0);
        return {};
    }
    // Looked up in the session's module at each call. Edits and undo can rebuild that tree, so the
    // reference should be used at once and not kept across a change.
    const GffStruct& raw_player()
    {
        return std::get<GffList>(m_services.session().module_root().field("Mod_PlayerList")->value)
            .structs.front();
    }
    std::vector<PendingChange> rows() { return m_services.session().pending_changes(); }
    // reveal opens the way down to the row and makes it the current one, which the button and edit
    // checks after it depend on. The returned index belongs to the present tree and should not be
    // used after a refresh.
    QModelIndex select(const GffPath& path)
    {
        const QModelIndex index = m_screen->reveal(path);
        EXPECT_TRUE(index.isValid()) << brinmarch::render_gff_path(path).toStdString();
        return index;
    }
    // Adds the label as a last step without an index, which names the field itself and not an
    // entry in it.
    QModelIndex select_field(const GffPath& parent, const char* label)
    {
        GffPath path = parent;
        path.push_back({QByteArray(label), std::nullopt});
        return select(path);
    }
    bool enabled(const char* key) { return m_screen->button(QLatin1String(key))->isEnabled(); }

    QTemporaryDir m_dir;
    StandIn m_services;
    std::unique_ptr<RawScreen> m_screen;
};

TEST(RawScreenTexts, ValuesPathsAndExportStems)
{
    EXPECT_EQ(brinmarch::render_gff_path(PROPERTY), QStringLiteral("Mod_PlayerList[0]/ItemList[0]/PropertiesList[0]"));
    EXPECT_EQ(brinmarch::render_gff_path({}), QString());
    // Text of 80 characters is shown whole; 81 become 79 and an ellipsis, which is 80 again. Void
    // data is given by its size alone, and the largest 64-bit value must not turn negative.
    struct Case {
        GffField field;
        QString shown;
    } cases[] = {
        {GffField::integer(GffType::Dword, 4294967295LL), "4294967295"},
        {GffField::dword64(UINT64_MAX), "18446744073709551615"},
        {GffField::string(GffType::Void, QByteArray(12, '\0')), "<12 bytes>"},
        {GffField::locstring(brinmarch::LocString::of("Sword")), "Sword"},
        {GffField::string(GffType::CExoString, QByteArray(80, 'a')), QString(80, 'a')},
        {GffField::string(GffType::CExoString, QByteArray(81, 'a')),
         QString(79, 'a') + QStringLiteral("\u2026")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(raw_value_text(c.field), c.shown);
    // The file name comes from the path's last step: label, underscore, index. Characters such as
    // the space and the exclamation mark become underscores, and an empty path or an empty label
    // falls back to "export".
    struct Stem {
        GffPath path;
        QString stem;
    } stems[] = {
        {{}, "export"},
        {PROPERTY, "PropertiesList_0"},
        {path_of({{"Odd name!", std::nullopt}}), "Odd_name_"},
        {path_of({{"", std::nullopt}}), "export"},
    };
    for (const Stem& s : stems)
        EXPECT_EQ(raw_export_stem(s.path), s.stem);
}

TEST_F(RawScreenTest, AMissingPlayerFileIsListedAndSaysItIsNotPartOfTheSave)
{
    QStringList targets;
    for (int i = 0; i < m_screen->targets()->count(); ++i)
        targets << m_screen->targets()->itemText(i);
    EXPECT_TRUE(targets.contains(QStringLiteral("player.bic")));
    m_screen->targets()->setCurrentText(QStringLiteral("player.bic"));
    EXPECT_EQ(m_screen->target(), QStringLiteral("player.bic"));
    ASSERT_EQ(m_screen->model()->rowCount(), 1);
    EXPECT_EQ(cell(m_screen->model()->index(0, 0), 0), QStringLiteral("(player.bic is not part of this save)"));
    m_screen->tree()->setCurrentIndex(m_screen->model()->index(0, 0));
    // The placeholder row can be chosen but stands for no field, so every action has to be off
    // even though the screen is in editing mode.
    for (const char* key : {"export", "import", "blank", "duplicate", "remove", "edit"})
        EXPECT_FALSE(enabled(key)) << key;
}

// An archive that cannot be read leaves the list without resources while the session is open,
// and without one the defaults that say they are not part of the save; the log says why.
TEST_F(RawScreenTest, AnArchiveThatCannotBeReadIsNamedInTheLog)
{
    const std::optional<QString> sav = m_services.m_save->sav_path();
    ASSERT_TRUE(sav);
    // The first half is about a session that is already open, so this makes sure of it before the
    // archive is overwritten behind the session's back.
    ASSERT_NE(m_services.current_session(), nullptr);
    folder_tree::put(*sav, QByteArray("not an archive at all"));
    // Starts after the file is replaced and before the refresh, so the lines counted below come
    // from the refresh and from the screen built later.
    const LogCapture log;
    m_screen->refresh();
    EXPECT_EQ(m_screen->targets()->count(), 0);
    QStringList lines = log.matching(QStringLiteral("Raw Data screen: resource list: "));
    ASSERT_EQ(lines.size(), 1) << log.lines().join(u'\n').toStdString();
    EXPECT_TRUE(lines.front().contains(QStringLiteral("changed on disk"))) << lines.front().toStdString();

    // With both the screen and the session gone, the new screen has to open the broken archive
    // from the start and falls back to the two default targets.
    m_screen.reset();
    m_services.m_session.reset();
    m_screen = std::make_unique<RawScreen>(m_services);
    ASSERT_EQ(m_screen->targets()->count(), 2);
    EXPECT_EQ(m_screen->target(), QStringLiteral("module.ifo"));
    ASSERT_EQ(m_screen->model()->rowCount(), 1);
    EXPECT_EQ(cell(m_screen->model()->index(0, 0), 0), QStringLiteral("(module.ifo is not part of this save)"));
    lines = log.matching(QStringLiteral("Raw Data screen: the tree of module.ifo: "));
    EXPECT_EQ(lines.size(), 1) << log.lines().join(u'\n').toStdString();
}

TEST_F(RawScreenTest, TheResourceListPopsUpInTheThemesInputColours)
{
    for (const char* theme : {"dark", "light"}) {
        set_theme(QString::fromLatin1(theme));
        // A screen of its own for each theme, made after set_theme, so that its colours come from
        // the theme being checked.
        RawScreen screen(m_services);
        screen.resize(1400, 800);
        screen.show();
        screen.targets()->showPopup();
        QAbstractItemView* list = screen.targets()->view();
        // The popup is its own window and may still be fading in, so the test waits until it is
        // visible and fully opaque.
        ASSERT_TRUE(ui_test::pump_until([&] { return list->window()->isVisible() && list->window()->windowOpacity() == 1.0; }));
        const QImage picture = list->grab().toImage();
        ASSERT_FALSE(picture.isNull());
        // The picture is written to disk only when the variable names a folder; the colour check
        // below runs either way.
        if (const QString out = qEnvironmentVariable("QUILLMOOR_PICTURE_DIR"); !out.isEmpty())
            picture.save(QDir(out).filePath(QStringLiteral("raw_targets_popup_%1.png").arg(theme)));
        // A corner away from the rows: the list's own fill.
        EXPECT_EQ(picture.pixelColor(picture.width() - 4, picture.height() - 3).name().toStdString(),
                  QColor(tok(Tok::INPUT_BG)).name().toStdString())
            << theme;
        screen.targets()->hidePopup();
    }
}

TEST_F(RawScreenTest, ChildrenAreBuiltOnFirstExpansionAndTheFilterHidesTopLevelRows)
{
    RawModel* model = m_screen->model();
    const QModelIndex players = top_row("Mod_PlayerList");
    ASSERT_TRUE(players.isValid());
    EXPECT_EQ(cell(players, 1), QStringLiteral("list"));
    EXPECT_EQ(cell(players, 2), QStringLiteral("1 struct(s)"));
    // Closed, it offers its entry without having read it.
    EXPECT_TRUE(model->hasChildren(players));
    EXPECT_EQ(model->rowCount(players), 0);
    // Expanding through the view makes Qt call the model's fetchMore, so this follows the way a
    // user's click takes.
    m_screen->tree()->expand(players);
    ASSERT_EQ(model->rowCount(players), 1);
    EXPECT_EQ(cell(model->index(0, 0, players), 0), QStringLiteral("[0]"));
    EXPECT_EQ(m_screen->row_of(model->index(0, 0, players))->path, PLAYER);

    // The spaces around the text are dropped and case is ignored, so this matches Mod_PlayerList.
    m_screen->filter_box()->setText(QStringLiteral("  playerLIST "));
    int visible = 0;
    for (int i = 0; i < model->rowCount(); ++i)
        visible += m_screen->tree()->isRowHidden(i, QModelIndex()) ? 0 : 1;
    // The filter hides rows in the view and leaves the model as it is, so the loop can still count
    // over every top-level row.
    EXPECT_EQ(visible, 1);
    EXPECT_FALSE(m_screen->tree()->isRowHidden(players.row(), QModelIndex()));
}

TEST_F(RawScreenTest, ABigListIsReadWhenOpenedFromTheKeyboardAndNotBefore)
{
    save_builder::Parts parts = save_builder::synthetic_parts();
    std::vector<GffStruct> crowd;
    for (int i = 0; i < 3000; ++i) {
        GffStruct c(4);
        c.set("HitPoints", GffField::integer(GffType::Short, i));
        crowd.push_back(std::move(c));
    }
    parts.module.root.set("Crowd", GffField::list(GffList(std::move(crowd))));
    open(parts, QStringLiteral("crowd"));
    ASSERT_TRUE(ui_test::show_active(m_screen.get()));
    RawModel* model = m_screen->model();
    QTreeView* tree = m_screen->tree();
    const QModelIndex list = top_row("Crowd");
    ASSERT_TRUE(list.isValid());
    EXPECT_EQ(cell(list, 2), QStringLiteral("3000 struct(s)"));

    // Shown, chosen and scrolled past, it stays unread.
    tree->verticalScrollBar()->setValue(tree->verticalScrollBar()->maximum());
    tree->setFocus();
    tree->setCurrentIndex(list);
    ASSERT_TRUE(ui_test::pump_until([&] { return tree->hasFocus(); }));
    EXPECT_EQ(model->rowCount(list), 0);
    EXPECT_TRUE(model->canFetchMore(list));

    // In a tree view the Right key opens the current row when it is closed, and with that fetches
    // its entries.
    ui_test::key(tree, Qt::Key_Right);
    EXPECT_TRUE(tree->isExpanded(list));
    ASSERT_EQ(model->rowCount(list), 3000);
    EXPECT_EQ(cell(model->index(2999, 0, list), 0), QStringLiteral("[2999]"));
    // Its entries, and every other container, are still unread.
    EXPECT_EQ(model->rowCount(model->index(0, 0, list)), 0);
    // The search for unread containers covers the top level, where scalars pass as well because
    // they have no rows.
    for (int i = 0; i < model->rowCount(); ++i) {
        const QModelIndex other = model->index(i, 0);
        if (other != list) {
            EXPECT_EQ(model->rowCount(other), 0) << cell(other, 0).toStdString();
        }
    }

    // From the opened list, Down goes to its first child, so both the current row and the path bar
    // must name entry 0.
    ui_test::key(tree, Qt::Key_Down);
    EXPECT_EQ(m_screen->row_of(m_screen->current())->path, path_of({{"Crowd", 0}}));
    EXPECT_EQ(m_screen->path_label()->toolTip(), QStringLiteral("Crowd[0]"));
}

// An edit staged elsewhere (another screen, the ledger's undo) reaches the tree through the
// window's refresh: open rows show what the session holds now, and stay open and chosen.
TEST_F(RawScreenTest, TheTreeFollowsAnEditStagedElsewhereKeepingItsOpenRowsAndChoice)
{
    const int before = int(std::get<GffList>(raw_player().field("ItemList")->value).structs.size());
    // Choosing Tiny and then the item leaves the player's fields open, so there is a visible
    // scalar to compare as well as the chosen row.
    select_field(PLAYER, "Tiny");
    select(FIRST_ITEM);
    const QString module = QStringLiteral("module.ifo");
    GffPath tiny = PLAYER;
    tiny.push_back({QByteArray("Tiny"), std::nullopt});
    // Finds a row among those already read and opens nothing, unlike reveal, so it cannot hide a
    // row that the refresh closed. A step with an index takes two moves: Mod_PlayerList[0] is the
    // list's row and then the row [0] beneath it.
    const auto shown = [&](const GffPath& path) {
        QModelIndex at;
        GffPath walked;
        for (const brinmarch::PathStep& step : path) {
            walked.push_back({step.label, std::nullopt});
            at = m_screen->model()->child_at(at, walked);
            if (step.index) {
                walked.back().index = step.index;
                at = m_screen->model()->child_at(at, walked);
            }
        }
        return at;
    };
    // Checks the refreshed tree against the session: the count beside the list, the number of rows
    // under it, Tiny's text, and that the first item is still chosen and open.
    const auto agrees = [&](int items, const char* tiny_text) {
        const QModelIndex list = shown(ITEMS);
        ASSERT_TRUE(list.isValid());
        EXPECT_EQ(cell(list, 2), QStringLiteral("%1 struct(s)").arg(items));
        EXPECT_EQ(m_screen->model()->rowCount(list), items);
        EXPECT_TRUE(m_screen->tree()->isExpanded(list));
        EXPECT_EQ(cell(shown(tiny), 2), QLatin1String(tiny_text));
        ASSERT_TRUE(m_screen->row_of(m_screen->current()));
        EXPECT_EQ(m_screen->row_of(m_screen->current())->path, FIRST_ITEM);
        EXPECT_TRUE(m_screen->tree()->isExpanded(m_screen->current()));
    };

    add_raw_struct(m_services.session(), module, ITEMS, 0, QStringLiteral("elsewhere"));
    set_raw_field(m_services.session(), module, tiny, QStringLiteral("42"), QStringLiteral("elsewhere"));
    // The two edits above went straight to the session, so the screen hears of them here, through
    // the callback set up by the fixture.
    m_services.notify_changed();
    agrees(before + 1, "42");

    // One undo for each of the two staged edits, newest first: Tiny goes back to 7 and then the
    // added entry goes.
    ASSERT_TRUE(m_services.session().undo());
    ASSERT_TRUE(m_services.session().undo());
    m_services.notify_changed();
    agrees(before, "7");
}

TEST_F(RawScreenTest, EditingAScalarKeepsTheOpenRowsAndSelectionAndUndoPutsItBack)
{
    Dialogs dialogs;
    dialogs.answer = [](QDialog& d) { return set_number(d, WholeNumber(9)); };
    select_field(PLAYER, "Tiny");
    EXPECT_EQ(m_screen->path_label()->toolTip(), QStringLiteral("Mod_PlayerList[0]/Tiny"));
    // edit_value raises the dialog, stages the answer and has the window notified, so by the time
    // it returns the tree has been refreshed.
    m_screen->edit_value();
    EXPECT_EQ(raw_player().get_int("Tiny"), 9);
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].kind, QStringLiteral("raw"));
    EXPECT_EQ(rows()[0].where, QStringLiteral("module.ifo: Mod_PlayerList[0]/Tiny"));
    // The refresh after staging rebuilt the tree, keeping both rows open and the field chosen.
    const auto current = m_screen->row_of(m_screen->current());
    ASSERT_TRUE(current);
    EXPECT_EQ(brinmarch::render_gff_path(current->path), QStringLiteral("Mod_PlayerList[0]/Tiny"));
    EXPECT_EQ(cell(m_screen->current(), 2), QStringLiteral("9"));
    // The parent of the field is the player's entry [0], and the parent of that is the
    // Mod_PlayerList row.
    EXPECT_TRUE(m_screen->tree()->isExpanded(m_screen->current().parent()));
    EXPECT_TRUE(m_screen->tree()->isExpanded(m_screen->current().parent().parent()));

    ASSERT_TRUE(m_services.session().undo());
    m_screen->refresh();
    EXPECT_EQ(raw_player().get_int("Tiny"), 7);
    EXPECT_EQ(cell(m_screen->current(), 2), QStringLiteral("7"));
}

TEST_F(RawScreenTest, ALabelReadsInTheSavesCodePageInTheTreeThePathBarAndTheLedger)
{
    // A Polish game's save (its texts in language 5), with a field whose label holds 0x9C: ś.
    save_builder::Parts parts = save_builder::synthetic_parts();
    GffStruct& player = std::get<GffList>(parts.module.root.field("Mod_PlayerList")->value).structs.front();
    // In the GFF format a string's id is twice the language plus the gender, so 10 is language 5,
    // Polish. This entry is what lets the screen choose the code page for the labels.
    player.set("Description", GffField::locstring(brinmarch::LocString{-1, {{10, "Opis"}}}));
    // The escape ends at the m, which is not a hex digit, so the label holds the single byte 0x9C.
    // In Windows-1250 that is ś, while Windows-1252 would show œ.
    const QByteArray label("Pi\x9cmo");
    player.set(label, GffField::integer(GffType::Byte, 3));
    open(parts, QStringLiteral("polish"));

    Dialogs dialogs;
    dialogs.answer = [](QDialog& d) { return set_number(d, WholeNumber(4)); };
    const QString shown = QStringLiteral("Mod_PlayerList[0]/Pi\u015bmo");
    // The path is looked up by the stored bytes; the decoded form is used for showing alone.
    // Decoding a label for the path as well would miss the field.
    select_field(PLAYER, label.constData());
    EXPECT_EQ(cell(m_screen->current(), 0), QStringLiteral("Pi\u015bmo"));
    EXPECT_EQ(m_screen->path_label()->toolTip(), shown);
    m_screen->edit_value();
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].where, QStringLiteral("module.ifo: ") + shown);
}

TEST_F(RawScreenTest, IntegerEditorsAreBoundedByTheFieldAndAnUnchangedValueStagesNothing)
{
    // WideCount is answered with the value it already has and must stage nothing. Tiny is answered
    // with 300, beyond the end of a byte, and must stage what the box holds it to.
    struct Case {
        const char* field;
        WholeNumber answer;
        std::uint64_t maximum;
        bool staged;
    } cases[] = {
        {"WideCount", WholeNumber(4294967295LL), 0xFFFFFFFFull, false},
        {"Tiny", WholeNumber(300), 0xFF, true},
    };
    for (const Case& c : cases) {
        Dialogs dialogs;
        // Stays empty if the dialog had no number box, which the ASSERT below reports before the
        // range is read.
        std::optional<brinmarch::StorableRange> range;
        dialogs.answer = [&](QDialog& d) {
            if (auto* spin = d.findChild<SelectAllSpinBox*>(QStringLiteral("raw_value")))
                range = spin->range();
            return set_number(d, c.answer);
        };
        // Counted anew for each case, because changes staged by one case are still pending in the
        // next.
        const std::size_t before = rows().size();
        select_field(PLAYER, c.field);
        m_screen->edit_value();
        ASSERT_TRUE(range) << c.field;
        EXPECT_EQ(range->max, c.maximum);
        EXPECT_EQ(rows().size() > before, c.staged) << c.field;
    }
    // 300 was held to the byte's end.
    EXPECT_EQ(raw_player().get_int("Tiny"), 255);
    EXPECT_EQ(raw_player().get_int("WideCount"), 4294967295LL);
}

TEST_F(RawScreenTest, TheValueEditorWearsTheTheme)
{
    // Both editors: the number dialog and the text prompt.
    for (const char* field : {"Tiny", "Note"}) {
        Dialogs dialogs;
        QString sheet;
        // Takes the style sheet while the dialog is open and then cancels, so nothing is staged
        // and the field is the same for the next pass.
        dialogs.answer = [&](QDialog& d) {
            sheet = d.styleSheet();
            return int(QDialog::Rejected);
        };
        select_field(PLAYER, field);
        m_screen->edit_value();
        ASSERT_EQ(dialogs.titles, std::vector<QString>{"Edit Value"}) << field;
        EXPECT_TRUE(sheet.contains(dialog_qss())) << field;
    }
}

TEST_F(RawScreenTest, TheReferenceGivesWayToTheTreeOnASmallScreen)
{
    // The screen's share of a 1067 x 667 window, of a 1280 x 720 one and of a 1600 x 1000 one.
    for (const QSize size : {QSize(1067 - 262, 667 - 120), QSize(1280 - 262, 720 - 120), QSize(1600 - 262, 1000 - 120)}) {
        SCOPED_TRACE(size.width());
        m_screen->resize(size);
        m_screen->show();
        // The toggle flips the panel, and the panel stays open from one size to the next. Calling
        // it without this check would close the reference on the second pass.
        if (m_screen->reference_toggle()->text() != QStringLiteral("\u2039 Hide reference"))
            m_screen->toggle_reference();
        // Widths are read after the layout has settled; right after resize() and show() they could
        // still be those of the size before.
        ASSERT_TRUE(ui_test::settle(m_screen.get()));
        auto* reference = m_screen->findChild<PropertyReferenceScreen*>(QStringLiteral("raw_reference"));
        ASSERT_TRUE(reference && reference->isVisible());
        // Never wider than the screen's share: the window's minimum stays on the screen.
        EXPECT_LE(m_screen->minimumSizeHint().width(), size.width());
        EXPECT_GE(m_screen->tree()->width(), 340);
        EXPECT_GE(reference->width(), reference->narrowest_width());
        QWidget* detail = reference->findChild<QWidget*>(QStringLiteral("reference_detail"));
        ASSERT_TRUE(detail);
        EXPECT_GE(detail->width(), 240);
        QWidget* box = m_screen->findChild<QWidget*>(QStringLiteral("raw_reference_box"));
        ASSERT_TRUE(box);
        // Maps the right edge of the box into the screen's own coordinates, since a box can be
        // narrow enough and still be pushed out of view by the tree beside it.
        EXPECT_LE(box->mapTo(m_screen.get(), QPoint(box->width(), 0)).x(), size.width());
        // Every property's name is shown whole: "UseLimitationSpecificAlignment" was cut.
        const QList<QLabel*> names = reference->findChildren<QLabel*>(QStringLiteral("type_label"));
        EXPECT_FALSE(names.isEmpty());
        for (const QLabel* name : names)
            EXPECT_GE(name->width(), name->fontMetrics().horizontalAdvance(name->text())) << name->text().toStdString();
        if (const QString dir = qEnvironmentVariable("QUILLMOOR_PICTURE_DIR"); !dir.isEmpty()) {
            QDir().mkpath(dir);
            m_screen->grab().save(QDir(dir).filePath(QStringLiteral("raw-reference-%1.png").arg(size.width())));
        }
        // Of the three widths, 805, 1018 and 1338, only the last goes over the limit, so the
        // side-by-side layout is asked for on the largest alone.
        if (size.width() > 1300) {
            EXPECT_TRUE(reference->side_by_side());
            EXPECT_GE(reference->width(), 560) << "near whole where there is room";
        }
    }
}

TEST_F(RawScreenTest, DoubleClickEditsOnlyWhileEditingAndLocalizedAndVoidValuesAreNotEdited)
{
    Dialogs dialogs;
    dialogs.answer = [](QDialog&) { return int(QDialog::Rejected); };
    m_services.m_editing = false;
    m_screen->refresh();
    QModelIndex tiny = select_field(PLAYER, "Tiny");
    // The signal is sent by hand, so the test covers what the screen does with a double click and
    // not how Qt recognises one.
    Q_EMIT m_screen->tree()->doubleClicked(tiny);
    EXPECT_TRUE(dialogs.titles.empty());
    EXPECT_FALSE(enabled("edit"));
    EXPECT_TRUE(enabled("export") == false);

    m_services.m_editing = true;
    m_screen->refresh();
    // Chosen again after the refresh, because the earlier index belongs to the tree as it was
    // before.
    tiny = select_field(PLAYER, "Tiny");
    Q_EMIT m_screen->tree()->doubleClicked(tiny);
    EXPECT_EQ(dialogs.titles, (std::vector<QString>{QStringLiteral("Edit Value")}));

    select_field(PLAYER, "Blob");
    EXPECT_EQ(cell(m_screen->current(), 2), QStringLiteral("<5 bytes>"));
    // Void data shows its size but has no editor, so Edit is off for it even in editing mode.
    EXPECT_FALSE(enabled("edit"));
    select_field(PLAYER, "Note");
    EXPECT_TRUE(enabled("edit"));
}

TEST_F(RawScreenTest, F2ReturnAndEnterEditTheCurrentFieldFromTheKeyboard)
{
    Dialogs dialogs;
    dialogs.answer = [](QDialog&) { return int(QDialog::Rejected); };
    ASSERT_TRUE(ui_test::show_active(m_screen.get()));
    m_screen->tree()->setFocus();
    ASSERT_TRUE(ui_test::pump_until([&] { return m_screen->tree()->hasFocus(); }));
    const auto field = [](const char* label) {
        GffPath path = PLAYER;
        path.push_back({QByteArray(label), std::nullopt});
        return path;
    };
    const struct {
        const char* what;
        bool editing;
        GffPath row;
        Qt::Key key;
        // Enter on the number pad arrives with KeypadModifier, so the screen must accept that
        // modifier while still ignoring Ctrl+Return.
        Qt::KeyboardModifiers mods;
        bool opens;
    } cases[] = {
        {"F2 on a field", true, field("Tiny"), Qt::Key_F2, Qt::NoModifier, true},
        {"Return on a field", true, field("Note"), Qt::Key_Return, Qt::NoModifier, true},
        {"Enter on a field", true, field("Tiny"), Qt::Key_Enter, Qt::KeypadModifier, true},
        {"F2 on a list", true, PLAYERS, Qt::Key_F2, Qt::NoModifier, false},
        {"Return on a void field", true, field("Blob"), Qt::Key_Return, Qt::NoModifier, false},
        {"Ctrl+Return", true, field("Tiny"), Qt::Key_Return, Qt::ControlModifier, false},
        {"F2 while viewing", false, field("Tiny"), Qt::Key_F2, Qt::NoModifier, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The mode is set and the refresh done before the row is chosen, so a row opened while
        // editing is not carried over into the viewing case.
        m_services.m_editing = c.editing;
        m_screen->refresh();
        select(c.row);
        dialogs.titles.clear();
        // The key goes to whatever widget has the focus, so the case also fails if the refresh or
        // the selection took the focus away from the tree.
        ui_test::key(QApplication::focusWidget(), c.key, QString(), c.mods);
        EXPECT_EQ(dialogs.titles, c.opens ? std::vector<QString>{QStringLiteral("Edit Value")}
                                          : std::vector<QString>{});
    }
    EXPECT_TRUE(rows().empty());
}

TEST_F(RawScreenTest, TextPromptStagesOnlyChangedText)
{
    Dialogs dialogs;
    // Captured by reference, so changing it below changes what the same answer types at the second
    // prompt. The first text equals the stored one and must stage nothing.
    QString typed = QStringLiteral("hello");
    dialogs.answer = [&](QDialog& d) {
        if (auto* edit = d.findChild<QLineEdit*>()) edit->setText(typed);
        return int(QDialog::Accepted);
    };
    select_field(PLAYER, "Note");
    m_screen->edit_value();
    EXPECT_TRUE(rows().empty());
    typed = QStringLiteral("goodbye");
    select_field(PLAYER, "Note");
    m_screen->edit_value();
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(*raw_player().get_bytes("Note"), QByteArray("goodbye"));
}

TEST_F(RawScreenTest, ListEntriesAreAddedDuplicatedAndRemovedWithTheirNotes)
{
    Dialogs dialogs;
    // The number of items at the start; the indexes in the notes below are worked out from it,
    // since new entries are put at the end.
    const int before = int(std::get<GffList>(raw_player().field("ItemList")->value).structs.size());
    select(ITEMS);
    EXPECT_TRUE(enabled("blank"));
    EXPECT_TRUE(enabled("duplicate"));
    // Removing needs one certain entry, so it is off while the list itself is chosen.
    EXPECT_FALSE(enabled("remove"));
    // With the list chosen, the last entry is the one copied: for n items, [n - 1] is copied to
    // [n]. The copy then becomes the current row.
    m_screen->duplicate_entry();
    EXPECT_EQ(m_screen->note()->text(),
              QStringLiteral("Added Mod_PlayerList[0]/ItemList[%1] as a copy of [%2].")
                  .arg(before)
                  .arg(before - 1));
    EXPECT_EQ(brinmarch::render_gff_path(m_screen->row_of(m_screen->current())->path),
              QStringLiteral("Mod_PlayerList[0]/ItemList[%1]").arg(before));

    select(FIRST_ITEM);
    // An entry is chosen this time and the blank one still goes to the end of its list, after the
    // copy, at n + 1.
    m_screen->add_blank();
    EXPECT_TRUE(m_screen->note()->text().startsWith(
        QStringLiteral("Added Mod_PlayerList[0]/ItemList[%1], seeded").arg(before + 1)));
    select(FIRST_ITEM);
    EXPECT_TRUE(enabled("remove"));
    // At this point there are n + 2 items, the number the question has to name. Dialogs answers
    // Yes, so one goes and n + 1 remain.
    m_screen->remove_entry();
    ASSERT_FALSE(dialogs.boxes.empty());
    EXPECT_EQ(dialogs.boxes.back().title, QStringLiteral("Remove entry"));
    EXPECT_EQ(dialogs.boxes.back().text,
              QStringLiteral(
                  "Remove entry [0] of %1 from Mod_PlayerList[0]/ItemList?\n\nEvery entry after it moves up "
                  "one place. Nothing checks that the game can still read the result.")
                  .arg(before + 2));
    EXPECT_EQ(
        m_screen->note()->text(),
        QStringLiteral("Removed Mod_PlayerList[0]/ItemList[0] \u2014 the entries after it moved up one."));
    EXPECT_EQ(int(std::get<GffList>(raw_player().field("ItemList")->value).structs.size()), before + 1);
    // The copy, the blank entry and the removal are staged as separate changes, so each can be
    // undone alone.
    EXPECT_EQ(rows().size(), 3u);

    select_field(PLAYER, "Empties");
    EXPECT_TRUE(enabled("blank"));
    // An empty list has no last entry to copy, while a blank one can still be added.
    EXPECT_FALSE(enabled("duplicate"));

    m_services.m_editing = false;
    m_screen->refresh();
    select(ITEMS);
    EXPECT_FALSE(enabled("blank"));
    // Export changes nothing in the save, so it stays available while viewing, unlike import.
    EXPECT_TRUE(enabled("export"));
    EXPECT_FALSE(enabled("import"));
}

TEST_F(RawScreenTest, AStructExportsAndImportsBackOntoAListOrOverAStruct)
{
    Dialogs dialogs;
    const QString file = m_dir.filePath(QStringLiteral("sword.uti"));
    // The same path answers the export and both imports, so the struct read back is the one just
    // written.
    dialogs.answer = [&](QDialog& d) { return pick_file(d, file); };
    select(FIRST_ITEM);
    m_screen->export_selected();
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_EQ(m_screen->note()->text(),
              QStringLiteral("Exported Mod_PlayerList[0]/ItemList[0] to sword.uti."));

    const auto items = [&] { return std::get<GffList>(raw_player().field("ItemList")->value).structs; };
    const std::size_t before = items().size();
    select(ITEMS);
    // With a list chosen, the imported struct is added at the end, which makes the list one
    // longer.
    m_screen->import_selected();
    ASSERT_EQ(items().size(), before + 1);
    // The last item must be a copy of the first. A field missing from an item is compared as
    // empty, so that an absent value is not dereferenced.
    EXPECT_EQ(items().back().get_bytes("TemplateResRef") ? *items().back().get_bytes("TemplateResRef")
                                                         : QByteArray(),
              items().front().get_bytes("TemplateResRef") ? *items().front().get_bytes("TemplateResRef")
                                                          : QByteArray());
    EXPECT_TRUE(m_screen->note()->text().startsWith(QStringLiteral(
        "Imported 1 entry into Mod_PlayerList[0]/ItemList from sword.uti. New objects got fresh")));

    GffPath second = ITEMS;
    // Turns the path of the list into the path of its entry 1, the second item. With a struct
    // chosen, importing replaces it and the list keeps its length.
    second.back().index = 1;
    select(second);
    m_screen->import_selected();
    EXPECT_TRUE(
        m_screen->note()->text().startsWith(QStringLiteral("Replaced Mod_PlayerList[0]/ItemList[1] from")));
    // The added entry and the replaced one are the two changes; the export stages nothing.
    EXPECT_EQ(rows().size(), 2u);
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(RawScreenTest, ACraftedImportFileIsRefusedWithItsErrorAndStagesNothing)
{
    Dialogs dialogs;
    const QString file = m_dir.filePath(QStringLiteral("crafted.uti"));
    QByteArray crafted("UTI V3.2");
    // The signature is well formed and the 48 bytes after it fill up the 56-byte GFF header, so
    // every offset and count in it reads as 4294967295. The reader gets past the signature and has
    // to refuse the numbers.
    crafted.append(QByteArray(48, '\xff'));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(crafted);
    }
    dialogs.answer = [&](QDialog& d) { return pick_file(d, file); };
    select(ITEMS);
    m_screen->import_selected();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].title, QStringLiteral("Import failed"));
    EXPECT_TRUE(dialogs.boxes[0].text.startsWith(QStringLiteral("Could not read crafted.uti: ")));
    // Something must follow the fixed opening words, so the box gives the reader's own reason as
    // well as the file's name.
    EXPECT_GT(dialogs.boxes[0].text.size(), QStringLiteral("Could not read crafted.uti: ").size());
    EXPECT_TRUE(rows().empty());
}

#ifdef Q_OS_UNIX
// A chosen file larger than any struct of a save, or a pipe, is refused before it is read.
TEST_F(RawScreenTest, AnImportFileTooLargeOrNotAFileIsRefusedUnread)
{
    struct Case {
        const char* what;
        const char* text;
        std::function<void(const QString&)> make;
    };
    const Case cases[] = {
        {"3 GB", "bytes, more than the",
         [](const QString& p) {
             QFile out(p);
             ASSERT_TRUE(out.open(QIODevice::WriteOnly));
             out.write("UTI V3.2");
             // Sets the length without writing the data, so on most file systems the file takes up
             // little space. The cast matters because 3 << 30, which is 3221225472, does not fit a
             // 32-bit int.
             ASSERT_TRUE(out.resize(qint64(3) << 30));
         }},
        {"a pipe", "not a regular file",
         [](const QString& p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dialogs dialogs;
        const QString file = m_dir.filePath(QStringLiteral("huge.uti"));
        // Both cases use the same path, and mkfifo fails if anything is there already, so the
        // large file has to go before the pipe is made.
        QFile::remove(file);
        c.make(file);
        dialogs.answer = [&](QDialog& d) { return pick_file(d, file); };
        select(ITEMS);
        // Opening a pipe that nobody writes to would block the test for good, so the kind of file
        // has to be checked before it is opened.
        m_screen->import_selected();
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].title, QStringLiteral("Import failed"));
        EXPECT_TRUE(dialogs.boxes[0].text.contains(QLatin1String(c.text))) << dialogs.boxes[0].text.toStdString();
        EXPECT_TRUE(rows().empty());
    }
}
#endif

TEST_F(RawScreenTest, ReferencePanelPinsTheEnclosingPropertyAndItsRowsStageARawEdit)
{
    m_screen->toggle_reference();
    EXPECT_EQ(m_screen->reference_toggle()->text(), QStringLiteral("\u2039 Hide reference"));
    // Any field inside the property will do: the panel goes by the enclosing struct and not by the
    // chosen field.
    select_field(PROPERTY, "Subtype");
    // Type 6 is the one row in the fixture's definitions table, and the first property in the
    // synthetic save is of that type.
    EXPECT_EQ(m_screen->reference()->selected_type(), 6);
    auto* row = m_screen->reference()->findChild<ReferenceRow*>(QStringLiteral("option_3"));
    ASSERT_TRUE(row);
    // The chosen field is Subtype, yet the click on option 3 writes CostValue: the option's number
    // is the row in the property's cost table.
    ui_test::click(row);
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].kind, QStringLiteral("raw"));
    EXPECT_EQ(rows()[0].where,
              QStringLiteral("module.ifo: Mod_PlayerList[0]/ItemList[0]/PropertiesList[0]/CostValue"));
    const GffStruct& prop = std::get<GffList>(std::get<GffList>(raw_player().field("ItemList")->value)
                                                  .structs.front()
                                                  .field("PropertiesList")
                                                  ->value)
                                .structs.front();
    EXPECT_EQ(prop.get_int("CostValue"), 3);

    // Outside a property the panel returns to browsing.
    select_field(PLAYER, "Tiny");
    // Leaving the property takes away the part of the panel tied to that entry, so a click there
    // can no longer write into a property that is not chosen.
    EXPECT_FALSE(m_screen->reference()->findChild<QWidget*>(QStringLiteral("this_entry")));
    m_screen->toggle_reference();
    EXPECT_FALSE(m_screen->reference()->isVisibleTo(m_screen.get()));
    EXPECT_EQ(m_screen->reference_toggle()->text(), QStringLiteral("Property reference \u203a"));
}

TEST_F(RawScreenTest, AFieldOfAPropertyIsPickedFromItsNamedValues)
{
    Dialogs dialogs;
    std::vector<qint64> offered;
    // Notes which ids the picker offers and then sets 2. A dialog of another kind is cancelled, so
    // the last part of the test stages nothing.
    dialogs.answer = [&](QDialog& d) {
        auto* picker = qobject_cast<IdPickerDialog*>(&d);
        if (!picker) return int(QDialog::Rejected);
        offered = picker->visible_ids();
        picker->value_box()->set_value(WholeNumber(2));
        return int(QDialog::Accepted);
    };
    select_field(PROPERTY, "CostValue");
    m_screen->edit_value();
    EXPECT_EQ(dialogs.titles, (std::vector<QString>{QStringLiteral("Set CostValue")}));
    // These are the three rows of the fixture's melee cost table, found through the property's
    // type 6 and cost table 2.
    EXPECT_EQ(offered, (std::vector<qint64>{1, 2, 3}));
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].where,
              QStringLiteral("module.ifo: Mod_PlayerList[0]/ItemList[0]/PropertiesList[0]/CostValue"));

    // A feat is picked by name from the reference data.
    if (brinmarch::default_reference().available()) {
        dialogs.titles.clear();
        offered.clear();
        select_field(path_of({{"Mod_PlayerList", 0}, {"FeatList", 0}}), "Feat");
        m_screen->edit_value();
        EXPECT_EQ(dialogs.titles, (std::vector<QString>{QStringLiteral("Set Feat")}));
        EXPECT_GT(offered.size(), 100u);
    }

    // Outside a property a plain number field gets the value editor.
    dialogs.titles.clear();
    select_field(PLAYER, "Tiny");
    m_screen->edit_value();
    EXPECT_EQ(dialogs.titles, (std::vector<QString>{QStringLiteral("Edit Value")}));
}

TEST_F(RawScreenTest, StateSurvivesARebuiltScreen)
{
    m_screen->toggle_reference();
    select_field(FIRST_ITEM, "PropertiesList");
    // The state is kept in a std::any, so the caller can hold it for a screen without knowing what
    // is inside.
    const std::any state = m_screen->capture_state();
    // Built over the same services but with a tree of its own, so the open rows and the chosen
    // field can only have come from the restored state.
    RawScreen rebuilt(m_services);
    rebuilt.restore_state(state);
    EXPECT_FALSE(rebuilt.reference()->isHidden());
    const auto current = rebuilt.row_of(rebuilt.current());
    ASSERT_TRUE(current);
    EXPECT_EQ(brinmarch::render_gff_path(current->path), QStringLiteral("Mod_PlayerList[0]/ItemList[0]/PropertiesList"));
    EXPECT_TRUE(rebuilt.tree()->isExpanded(rebuilt.current().parent()));
}

// The whole road over a save made of real game parts, deep inside an area's .git: a store
// page's items. After every step, and after undoing the last, the tree shows what the session
// holds and the ledger lists what was staged.
TEST(RawScreenRealSave, AStoreDeepInAnAreaIsEditedGrownShrunkExportedAndImportedThenUndone)
{
    std::optional<save_builder::Parts> parts = save_builder::realistic_parts();
    if (!parts) GTEST_SKIP() << "needs the real game files of ../shared/fixtures";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    set_theme(QStringLiteral("dark"));
    StandIn services;
    services.m_save = SaveGame{save_builder::write_save(dir.filePath(QStringLiteral("saves")),
                                                        QStringLiteral("000001 - Real"), *parts)};
    RawScreen screen(services);
    // The callback refers to the local screen, so it must not be called once the screen is gone.
    // Each edit below depends on it for its refresh.
    services.m_on_notify = [&] { screen.refresh(); };
    screen.resize(1400, 800);
    screen.set_target(QStringLiteral("test_area.git"));
    ASSERT_EQ(screen.target(), QStringLiteral("test_area.git"));

    // The two steps of the same name are different lists: the area's stores, and inside the first
    // store its pages.
    const GffPath items = path_of({{"StoreList", 0}, {"StoreList", 0}, {"ItemList", std::nullopt}});
    // Finds the page again in the session's tree at each call and returns a copy of its items, so
    // no result points into a tree that a later edit or undo rebuilds.
    const auto stored = [&] {
        brinmarch::Gff* gff = raw_tree(services.session(), QStringLiteral("test_area.git"));
        EXPECT_TRUE(gff);
        const GffStruct& page = std::get<GffList>(std::get<GffList>(gff->root.field("StoreList")->value)
                                                      .structs.at(0)
                                                      .field("StoreList")
                                                      ->value)
                                    .structs.at(0);
        return std::get<GffList>(page.field("ItemList")->value).structs;
    };
    const auto entry = [&](int index) {
        GffPath path = items;
        path.back().index = index;
        return path;
    };
    const auto field_of = [&](int index, const char* label) {
        GffPath path = entry(index);
        path.push_back({QByteArray(label), std::nullopt});
        return path;
    };
    // The list row's count and the session's list are the same number.
    const auto tree_agrees = [&] {
        // reveal looks the row up anew after each step, since an index from before an edit may
        // belong to the earlier tree.
        const QModelIndex row = screen.reveal(items);
        ASSERT_TRUE(row.isValid());
        EXPECT_EQ(cell(row, 2), QStringLiteral("%1 struct(s)").arg(stored().size()));
    };
    const std::size_t count = stored().size();
    // The test duplicates entry 1, so the page has to hold at least two items.
    ASSERT_GE(count, 2u);
    const std::int64_t charges = stored().front().get_int("Charges").value_or(0);

    Dialogs dialogs;
    // Answers 9, or 8 if the item already has 9 charges, because an unchanged number would stage
    // nothing and the ledger would be one row short.
    dialogs.answer = [&](QDialog& d) { return set_number(d, WholeNumber(charges == 9 ? 8 : 9)); };
    ASSERT_TRUE(screen.reveal(field_of(0, "Charges")).isValid());
    screen.edit_value();
    EXPECT_EQ(stored().front().get_int("Charges"), charges == 9 ? 8 : 9);
    EXPECT_EQ(cell(screen.current(), 2), QString::number(charges == 9 ? 8 : 9));

    ASSERT_TRUE(screen.reveal(entry(1)).isValid());
    screen.duplicate_entry();
    EXPECT_EQ(stored().size(), count + 1);
    tree_agrees();

    // With count items at the start, the duplicate is at index count, so this removes the copy and
    // leaves the original items.
    ASSERT_TRUE(screen.reveal(entry(int(count))).isValid());
    screen.remove_entry();
    EXPECT_EQ(stored().size(), count);
    tree_agrees();

    const QString file = dir.filePath(QStringLiteral("ware.uti"));
    dialogs.answer = [&](QDialog& d) { return pick_file(d, file); };
    ASSERT_TRUE(screen.reveal(entry(0)).isValid());
    screen.export_selected();
    ASSERT_TRUE(QFile::exists(file));
    ASSERT_TRUE(screen.reveal(items).isValid());
    screen.import_selected();
    EXPECT_EQ(stored().size(), count + 1);
    tree_agrees();
    // Four changes: the charges, the duplicate, the removal and the import. The export leaves no
    // row in the ledger.
    EXPECT_EQ(services.session().pending_changes().size(), 4u);
    for (const PendingChange& row : services.session().pending_changes())
        EXPECT_TRUE(row.where.startsWith(QStringLiteral("test_area.git: StoreList[0]/StoreList[0]/ItemList")))
            << row.where.toStdString();

    // Takes back the import alone. The ledger keeps three rows and the undone change moves to the
    // list of those that can be redone.
    ASSERT_TRUE(services.session().undo());
    services.notify_changed();
    EXPECT_EQ(stored().size(), count);
    tree_agrees();
    EXPECT_EQ(services.session().pending_changes().size(), 3u);
    EXPECT_EQ(services.session().undone_changes().size(), 1u);
    // Errors are reported in message boxes with other titles, so finding only the removal question
    // means that no step failed on the way.
    for (const Shown& box : dialogs.boxes)
        EXPECT_EQ(box.title, QStringLiteral("Remove entry")) << box.text.toStdString();
}

} // namespace
