// The inventory and area road through the real window, over a save built from the real files of the
// corpus and a small installed game whose tables are the game's own: look at the worn gear (the
// screen moves nothing between slots; a worn item's copy is carried), open a bag, add, edit and
// remove a property of a carried item through the dialogs, then edit a store
// twice and a world item on the Area Contents screen. After every step, and after every undo, the
// ledger shows the session's rows, both character trees agree and a replay gives the same trees.
// Pictures of each stop go to QUILLMOOR_PICTURE_DIR when it names a folder.
#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_reader.h"
#include "brinmarch/formats/gff_writer.h"
#include "quillmoor/edits/items.h"
#include "quillmoor/save/save_area.h"
#include "quillmoor/save/save_scan.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/dialogs/add_property_dialog.h"
#include "quillmoor/ui/dialogs/property_editor_dialog.h"
#include "quillmoor/ui/dialogs/store_edit_dialog.h"
#include "quillmoor/ui/window/change_ledger.h"
#include "quillmoor/ui/window/ledger_rows.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/screens/area_screen.h"
#include "quillmoor/ui/screens/inventory_screen.h"
#include "quillmoor/ui/screens/screen_table.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"
#include "quillmoor/ui/window/window.h"
#include "quillmoor/ui/test_host.h"
#include "quillmoor/ui/ui_test_support.h"
#include "support/art_fixtures.h"
#include "support/corpus.h"
#include "support/gff_fields.h"
#include "support/replay_check.h"
#include "support/save_builder.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace quillmoor;
using namespace quillmoor::ui;
using namespace gff_fields;
using brinmarch::GffList;
using brinmarch::GffPath;
using brinmarch::GffStruct;

namespace
{

const QString AREA = QStringLiteral("test_area");
constexpr std::uint16_t RES_2DA = 2017;
constexpr std::uint16_t RES_TGA = 3;

GffPath path(std::initializer_list<std::pair<const char*, int>> steps)
{
    GffPath out;
    for (const auto& [label, index] : steps)
        out.push_back({Bytes(label), index});
    return out;
}

// A 32 x 32 picture for a base item: a rounded tile of a colour of its own with the first letters
// of its label, so that a player can tell the cells apart.
QByteArray tile_tga(const QString& label, int row)
{
    QImage image(32, 32, QImage::Format_RGBA8888);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor::fromHsv((row * 47) % 360, 120, 190));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    painter.setPen(Qt::black);
    QFont font;
    font.setPixelSize(11);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, label.left(2).toUpper());
    painter.end();
    QByteArray rgba;
    for (int y = 0; y < 32; ++y)
        rgba.append(reinterpret_cast<const char*>(image.constScanLine(y)), 32 * 4);
    return art_fixtures::rgba_tga(32, 32, rgba);
}

// An installed game whose tables are the game's own 2DA files from the corpus (base items, item
// properties and what they name) and whose art is one picture per base item, under its default icon.
bool write_game(art_fixtures::ArtWorld& world)
{
    const QString base_items = corpus::find(QStringLiteral("2da/baseitems.2da"));
    if (base_items.isEmpty()) return false;
    const QDir tables(QFileInfo(base_items).absolutePath());
    QStringList names{QStringLiteral("baseitems"), QStringLiteral("itempropdef"), QStringLiteral("skills"),
                      QStringLiteral("feat"), QStringLiteral("spells")};
    for (const QString& file : tables.entryList({QStringLiteral("iprp_*.2da")}, QDir::Files))
        names << file.chopped(4);
    for (const QString& name : names)
        world.add_base({name, RES_2DA, corpus::read(tables.filePath(name + QStringLiteral(".2da")))});
    const QStringList lines = QString::fromLatin1(corpus::read(base_items)).split(QLatin1Char('\n'));
    const QStringList header = lines.value(2).simplified().split(QLatin1Char(' '));
    const qsizetype icon = header.indexOf(QStringLiteral("DefaultIcon")) + 1;
    const qsizetype label = header.indexOf(QStringLiteral("label")) + 1;
    QSet<QString> drawn;
    for (qsizetype i = 3; i < lines.size(); ++i) {
        const QStringList cells = lines[i].simplified().split(QLatin1Char(' '));
        if (cells.size() <= icon || cells[icon] == QStringLiteral("****")) continue;
        const QString name = cells[icon].toLower();
        if (drawn.contains(name)) continue; // several base items share one picture
        drawn.insert(name);
        world.add_base({name, RES_TGA, tile_tga(cells.value(label), int(i))});
    }
    return world.write();
}

GffStruct from_uti(const char* file, std::uint32_t type, std::int64_t id)
{
    const QString found = corpus::find(QStringLiteral("gff/") + QString::fromLatin1(file));
    GffStruct s = brinmarch::read_gff(corpus::read(found)).root;
    s.struct_type = type;
    s.set("ObjectId", dword(id));
    return s;
}

// The real wizard and the real area with its merchant, and on the wizard: a pack holding two real
// items and, in hand, a real weapon.
std::optional<save_builder::Parts> road_parts()
{
    std::optional<save_builder::Parts> parts = save_builder::realistic_parts();
    for (const char* file : {"handwish.uti", "pl_aleu_shuriken.uti", "wduersc004.uti"})
        if (corpus::find(QStringLiteral("gff/") + QString::fromLatin1(file)).isEmpty()) return std::nullopt;
    if (!parts) return std::nullopt;
    GffStruct& player = parts->module.root.get_list("Mod_PlayerList")->structs[0];
    GffList carried = *player.get_list("ItemList");
    GffStruct pack = carried.structs.back();
    pack.struct_type = std::uint32_t(carried.structs.size());
    pack.set("ObjectId", dword(0x7E000100));
    pack.set("BaseItem", integer(66));
    pack.set("LocalizedName", loc("Traveller's Pack"));
    pack.set("Tag", text("road_pack"));
    pack.set("TemplateResRef", resref("nw_it_contain002"));
    pack.set("StackSize", word(1));
    pack.set("PropertiesList", GffField::list(GffList{}));
    pack.set("ItemList", GffField::list(GffList({from_uti("handwish.uti", 0, 0x7E000101),
                                                 from_uti("pl_aleu_shuriken.uti", 1, 0x7E000102)})));
    carried.structs.push_back(pack);
    player.set("ItemList", GffField::list(std::move(carried)));
    GffList worn = *player.get_list("Equip_ItemList");
    worn.structs.push_back(from_uti("wduersc004.uti", 16, 0x7E000103));
    player.set("Equip_ItemList", GffField::list(std::move(worn)));
    brinmarch::Gff bic = brinmarch::read_gff(parts->player_bic);
    bic.root = player;
    parts->player_bic = brinmarch::write_gff(bic);
    return parts;
}

void press(QWidget* w, bool twice = false)
{
    ASSERT_TRUE(w);
    QMouseEvent down(twice ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, QPointF(5, 5),
                     w->mapToGlobal(QPointF(5, 5)), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &down);
}

void choose(QComboBox* combo, qint64 id)
{
    ASSERT_TRUE(combo);
    const int at = combo->findData(id);
    ASSERT_GE(at, 0) << id;
    combo->setCurrentIndex(at);
}

QPushButton* button(QWidget* in, const char* name, int nth = 0)
{
    if (!in) return nullptr;
    const auto all = in->findChildren<QPushButton*>(QString::fromLatin1(name));
    return nth < all.size() ? all[nth] : nullptr;
}

QTreeWidgetItem* top(QTreeWidget* tree, const QString& starts_with)
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->text(0).startsWith(starts_with)) return tree->topLevelItem(i);
    return nullptr;
}

// Answers the window's modal runs: the dialog of the step under way, then Yes or OK to any box.
struct Answers {
    QStringList titles;
    std::function<void(QDialog&)> on_dialog;
    int dialog_answer = QDialog::Accepted;
    std::function<void(QDialog&)> on_show; // pictures of the dialog as the player sees it
    ScopedModalHook hook{[this](QDialog& dialog) {
        titles << dialog.windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(&dialog))
            return int(box->standardButtons() & QMessageBox::Yes ? QMessageBox::Yes : QMessageBox::Ok);
        if (on_show) on_show(dialog);
        if (on_dialog) on_dialog(dialog);
        return dialog_answer;
    }};
};

// (PropertyName, Subtype, CostValue) of each property of the item at `at` below `root`.
using Props = std::vector<std::array<std::int64_t, 3>>;
Props props_at(const GffStruct& root, const GffPath& at)
{
    const GffStruct* s = &root;
    for (const brinmarch::PathStep& step : at) {
        const GffList* list = s->get_list(step.label);
        if (!list || size_t(*step.index) >= list->structs.size()) return {};
        s = &list->structs[size_t(*step.index)];
    }
    Props out;
    if (const GffList* list = s->get_list("PropertiesList"))
        for (const GffStruct& p : list->structs)
            out.push_back({*p.get_int("PropertyName"), *p.get_int("Subtype"), *p.get_int("CostValue")});
    return out;
}

// Run in both themes, so that the pictures show both.
class Road : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        std::optional<save_builder::Parts> parts = road_parts();
        if (!parts || !write_game(m_world)) GTEST_SKIP() << "the fixtures folder is absent";
        const QString theme = QString::fromLatin1(GetParam());
        set_theme(theme);
        m_host.m_theme = theme;
        m_user = m_world.root();
        const QString saves = QDir(m_user).filePath(QStringLiteral("saves"));
        QDir().mkpath(saves);
        m_folder = save_builder::write_save(saves, QStringLiteral("000001 - Wizard"), *parts);
        m_on_disk = save_builder::snapshot(m_folder);
        m_host.m_ctx.game_root = m_world.game_folder();
        m_host.m_ctx.game_user_dir = m_user;
        m_window = std::make_unique<SaveEditorWindow>(scan_all_saves(m_user, {}), &m_host, nullptr,
                                                      standard_screens());
        m_window->resize(1600, 1000);
        m_window->show();
        ui_test::pump();
    }
    void TearDown() override
    {
        if (m_window) {
            EXPECT_EQ(save_builder::snapshot(m_folder), m_on_disk) << "the save on disk was touched";
            ScopedModalHook discard_on_close([](QDialog&) { return int(QMessageBox::Discard); });
            m_window->close();
            m_window.reset();
        }
        ui_test::pump();
        set_theme(QStringLiteral("dark"));
    }

    SaveEditorWindow& window() { return *m_window; }
    SaveEditor& session() { return window().session(); }
    InventoryScreen* inventory()
    {
        return qobject_cast<InventoryScreen*>(window().screen(QStringLiteral("inventory")));
    }
    AreaScreen* area() { return qobject_cast<AreaScreen*>(window().screen(QStringLiteral("area"))); }

    // The ledger as the window shows it: where and summary of each row, undone ones marked.
    QStringList ledger_rows()
    {
        window().ledger()->refresh();
        QStringList out;
        const LedgerRows& rows = *window().ledger()->rows();
        for (int i = 0; i < rows.rowCount(); ++i) {
            const QModelIndex at = rows.index(i);
            out << (at.data(LedgerRows::UndoneRole).toBool() ? QStringLiteral("undone: ") : QString()) +
                       at.data(LedgerRows::WhereRole).toString() + QStringLiteral(" | ") +
                       at.data(LedgerRows::SummaryRole).toString();
        }
        return out;
    }
    // The rows the session holds, in the ledger's form.
    QStringList session_rows()
    {
        QStringList out;
        for (const PendingChange& c : session().pending_changes())
            out << (c.where.isEmpty() ? c.kind : c.where) + QStringLiteral(" | ") + c.summary;
        for (const PendingChange& c : session().undone_changes())
            out << QStringLiteral("undone: ") + (c.where.isEmpty() ? c.kind : c.where) +
                       QStringLiteral(" | ") + c.summary;
        return out;
    }
    std::vector<Bytes> trees(SaveEditor& s)
    {
        return {brinmarch::write_gff(s.module_tree()), brinmarch::write_gff(*s.player_bic_tree()),
                brinmarch::write_gff(s.area_tree(AREA))};
    }
    // The ledger shows what is staged, module.ifo and its player.bic mirror hold the same player,
    // and the log replays to the same trees and rows.
    void expect_agreement(const char* step)
    {
        SCOPED_TRACE(step);
        EXPECT_EQ(ledger_rows(), session_rows());
        EXPECT_EQ(brinmarch::write_gff(as_bic(SaveEditor::player_struct(session().module_tree()))),
                  brinmarch::write_gff(as_bic(SaveEditor::player_struct(*session().player_bic_tree()))));
        replay_check::expect_replays_alike(session(), m_folder, [this](SaveEditor& s) { return trees(s); });
    }
    static brinmarch::Gff as_bic(const GffStruct& root)
    {
        brinmarch::Gff g;
        g.file_type = "BIC ";
        g.root = root;
        return g;
    }
    Props player_props(const GffPath& at)
    {
        return props_at(SaveEditor::player_struct(session().module_tree()), at);
    }

    // `arrange` runs after each resize, to scroll or select what the picture is of.
    void picture(const QString& name, const std::function<void()>& arrange = {})
    {
        const QString out = qEnvironmentVariable("QUILLMOOR_PICTURE_DIR");
        if (out.isEmpty()) return;
        QDir().mkpath(out);
        for (const QSize size : {QSize(1600, 1000), QSize(1280, 720)}) {
            window().resize(size);
            EXPECT_TRUE(ui_test::settle(&window()));
            if (arrange) {
                arrange();
                EXPECT_TRUE(ui_test::settle(&window()));
            }
            EXPECT_TRUE(window().grab().save(QDir(out).filePath(QStringLiteral("road_%1_%2_%3x%4.png")
                                                                    .arg(name, active_theme())
                                                                    .arg(size.width())
                                                                    .arg(size.height()))));
        }
        window().resize(1600, 1000);
        ui_test::pump();
    }

    art_fixtures::ArtWorld m_world;
    QString m_user;
    QString m_folder;
    std::vector<std::pair<QString, QByteArray>> m_on_disk;
    ui_test::TestHost m_host;
    std::unique_ptr<SaveEditorWindow> m_window;
};

const GffPath PACK = path({{"ItemList", 12}});
const GffPath WISH = path({{"ItemList", 12}, {"ItemList", 0}});
const GffPath SCIMITAR = path({{"Equip_ItemList", 1}});

} // namespace

TEST_P(Road, InventoryThroughTheWindow)
{
    window().set_section(QStringLiteral("inventory"));
    InventoryScreen* screen = inventory();
    ASSERT_TRUE(screen);

    // The worn gear sits in its slots, drawn with the game's pictures; the real armour is on the chest.
    QLabel* chest = nullptr;
    QLabel* hand = nullptr;
    for (QLabel* cell : screen->findChildren<QLabel*>(QStringLiteral("item_cell"))) {
        if (cell->property("slot").toLongLong() == 2) chest = cell;
        if (cell->property("slot").toLongLong() == 16) hand = cell;
    }
    ASSERT_TRUE(chest);
    ASSERT_TRUE(hand);
    EXPECT_TRUE(chest->toolTip().endsWith(QStringLiteral("\nChest"))) << chest->toolTip().toStdString();
    EXPECT_FALSE(chest->pixmap().isNull()) << "the armour's picture";
    EXPECT_TRUE(hand->toolTip().endsWith(QStringLiteral("\nRight Hand")));
    EXPECT_FALSE(hand->pixmap().isNull());
    // No cell is blank: every one shows a picture or its text.
    for (QLabel* cell : screen->findChildren<QLabel*>(QStringLiteral("item_cell")))
        EXPECT_TRUE(!cell->pixmap().isNull() || !cell->text().isEmpty()) << cell->toolTip().toStdString();
    picture(QStringLiteral("equipment"));

    // Selecting the worn weapon shows it; with the gate closed the panel offers no edit.
    press(hand);
    ASSERT_EQ(screen->selected(), SCIMITAR);
    ASSERT_TRUE(screen->panel() && screen->panel()->item());
    EXPECT_FALSE(button(screen->panel(), "add_property"));

    // Open the pack: its section header comes up 12 px below the top, the wish inside is selectable.
    window().set_edit_mode(true);
    ASSERT_TRUE(window().editing());
    window().resize(1280, 720);
    ASSERT_TRUE(ui_test::settle(&window()));
    press(screen->cell_of(PACK), true);
    EXPECT_EQ(screen->selected(), PACK);
    ASSERT_TRUE(ui_test::settle(&window()));
    QWidget* section = screen->section_of(PACK);
    ASSERT_TRUE(section);
    // As far as the scroll range reaches.
    QScrollBar* bar = screen->scroll_area()->verticalScrollBar();
    const int top_edge = section->mapTo(screen->scroll_area()->widget(), QPoint(0, 0)).y();
    EXPECT_EQ(bar->value(), std::min(top_edge - 12, bar->maximum()));
    EXPECT_GT(bar->value(), 0);
    window().resize(1600, 1000);
    press(screen->cell_of(WISH));
    ASSERT_EQ(screen->selected(), WISH);
    picture(QStringLiteral("bag"), [&] { screen->jump_to_cell(WISH); });
    const Props stored = player_props(WISH);

    // Add a property through the add-property dialog: Ability bonus, Dexterity, +2.
    Answers answers;
    answers.on_dialog = [](QDialog& dialog) {
        auto* add = qobject_cast<AddPropertyDialog*>(&dialog);
        ASSERT_TRUE(add);
        choose(add->type_combo(), 0);
        choose(add->subtype_combo(), 1);
        choose(add->value_combo(), 2);
    };
    ASSERT_TRUE(button(screen->panel(), "add_property"));
    button(screen->panel(), "add_property")->click();
    EXPECT_EQ(answers.titles, QStringList{QStringLiteral("Add a Property")});
    Props expected = stored;
    expected.push_back({0, 1, 2});
    EXPECT_EQ(player_props(WISH), expected);
    ASSERT_EQ(session().pending_changes().size(), 1u);
    EXPECT_EQ(session().pending_changes()[0].kind, QStringLiteral("prop-add"));
    expect_agreement("added");
    const int added = int(expected.size()) - 1;

    // Edit it to +4 through the property editor.
    answers.on_dialog = [](QDialog& dialog) {
        auto* edit = qobject_cast<PropertyEditorDialog*>(&dialog);
        ASSERT_TRUE(edit);
        choose(edit->value_combo(), 4);
    };
    ASSERT_TRUE(button(screen->panel(), "edit_property", added));
    button(screen->panel(), "edit_property", added)->click();
    EXPECT_EQ(answers.titles.last(), QStringLiteral("Edit Property"));
    expected.back()[2] = 4;
    EXPECT_EQ(player_props(WISH), expected);
    EXPECT_TRUE(session().pending_changes().back().summary.endsWith(QStringLiteral("+4")))
        << session().pending_changes().back().summary.toStdString();
    expect_agreement("edited");
    picture(QStringLiteral("panel"), [&] { screen->jump_to_cell(WISH); });

    // Remove the wish's own first property after the question.
    ASSERT_FALSE(stored.empty());
    ASSERT_TRUE(button(screen->panel(), "remove_property", 0));
    button(screen->panel(), "remove_property", 0)->click();
    EXPECT_EQ(answers.titles.last(), QStringLiteral("Remove property"));
    expected.erase(expected.begin());
    EXPECT_EQ(player_props(WISH), expected);
    expect_agreement("removed");
    const size_t rows = session().pending_changes().size();
    ASSERT_GE(rows, 2u);

    // Duplicate the worn weapon: the copy is carried, the weapon stays worn.
    press(screen->cell_of(PACK));
    for (QLabel* cell : screen->findChildren<QLabel*>(QStringLiteral("item_cell")))
        if (cell->property("slot").toLongLong() == 16) hand = cell;
    press(hand);
    ASSERT_EQ(screen->selected(), SCIMITAR);
    const size_t carried =
        SaveEditor::player_struct(session().module_tree()).get_list("ItemList")->structs.size();
    ASSERT_TRUE(button(screen->panel(), "duplicate_item"));
    button(screen->panel(), "duplicate_item")->click();
    EXPECT_EQ(SaveEditor::player_struct(session().module_tree()).get_list("ItemList")->structs.size(),
              carried + 1);
    EXPECT_EQ(SaveEditor::player_struct(session().module_tree()).get_list("Equip_ItemList")->structs.size(),
              2u);
    expect_agreement("duplicated");

    // Undo step by step: the ledger and the trees agree at each, and the screen follows.
    window().undo();
    expect_agreement("undo duplicate");
    EXPECT_EQ(SaveEditor::player_struct(session().module_tree()).get_list("ItemList")->structs.size(),
              carried);
    window().undo();
    EXPECT_EQ(player_props(WISH).size(), stored.size() + 1);
    // The addition and its edit moved back to their first index and stay staged, not undone.
    EXPECT_EQ(session().pending_changes().size(), 2u);
    EXPECT_EQ(session().undone_changes().size(), 2u);
    expect_agreement("undo remove");
    window().undo();
    window().undo();
    EXPECT_EQ(player_props(WISH), stored);
    EXPECT_TRUE(session().pending_changes().empty());
    EXPECT_EQ(ledger_rows().size(), 4) << ledger_rows().join(QLatin1Char('\n')).toStdString();
    expect_agreement("all undone");
    window().redo();
    EXPECT_EQ(player_props(WISH).size(), stored.size() + 1);
    expect_agreement("redo");
}

namespace
{

// The store's settings as the session stages them.
std::array<std::int64_t, 2> store_prices(SaveEditor& session)
{
    const GffStruct& store = session.area_tree(AREA).root.get_list("StoreList")->structs[0];
    return {store.get_int("MarkUp").value_or(-1), store.get_int("MarkDown").value_or(-1)};
}

Bytes resref_of(const GffStruct& item)
{
    const Bytes* found = item.get_bytes("TemplateResRef");
    return found ? *found : Bytes();
}

const GffStruct* struct_at(const GffStruct& root, const GffPath& at)
{
    const GffStruct* s = &root;
    for (const brinmarch::PathStep& step : at) {
        const GffList* list = s->get_list(step.label);
        if (!list || !step.index || size_t(*step.index) >= list->structs.size()) return nullptr;
        s = &list->structs[size_t(*step.index)];
    }
    return s;
}

} // namespace

TEST_P(Road, AreaContentsThroughTheWindow)
{
    window().set_section(QStringLiteral("area"));
    AreaScreen* screen = area();
    ASSERT_TRUE(screen);
    ASSERT_EQ(screen->chosen_area(), AREA);
    window().set_edit_mode(true);
    QTreeWidget* tree = screen->tree();
    const auto store_node = [&] { return top(tree, QStringLiteral("Stores"))->child(0); };
    ASSERT_TRUE(top(tree, QStringLiteral("Stores")));
    const Store on_disk = screen->contents()->stores.at(0);
    ASSERT_GE(on_disk.items.size(), 3u);
    EXPECT_EQ(store_node()->childCount(), int(on_disk.items.size()));

    // Two store edits through the dialog, each of another setting: both hold, and the second dialog
    // opens on the first one's value.
    tree->setCurrentItem(store_node());
    ASSERT_TRUE(screen->store_button()->isEnabled());
    picture(QStringLiteral("store"));
    Answers answers;
    answers.on_show = [this](QDialog& dialog) {
        const QString out = qEnvironmentVariable("QUILLMOOR_PICTURE_DIR");
        if (out.isEmpty() || !qobject_cast<StoreEditDialog*>(&dialog)) return;
        dialog.show();
        EXPECT_TRUE(ui_test::settle(&dialog));
        EXPECT_TRUE(dialog.grab().save(
            QDir(out).filePath(QStringLiteral("road_store_dialog_%1.png").arg(active_theme()))));
        dialog.hide();
    };
    std::vector<qint64> opened_with;
    answers.on_dialog = [&](QDialog& dialog) {
        auto* store = qobject_cast<StoreEditDialog*>(&dialog);
        ASSERT_TRUE(store);
        opened_with.push_back(store->markup_box()->value());
        if (opened_with.size() == 1)
            store->markup_box()->setValue(175);
        else
            store->markdown_box()->setValue(40);
    };
    screen->store_button()->click();
    // The tree is read again from the staged area, the store still selected.
    EXPECT_EQ(tree->currentItem(), store_node());
    EXPECT_EQ(store_prices(session())[0], 175);
    EXPECT_EQ(screen->contents()->stores[0].markup, 175);
    expect_agreement("store edited");
    tree->setCurrentItem(store_node());
    screen->store_button()->click();
    EXPECT_EQ(opened_with, (std::vector<qint64>{on_disk.markup, 175}));
    EXPECT_EQ(store_prices(session()), (std::array<std::int64_t, 2>{175, 40}));
    EXPECT_EQ(session().pending_changes().size(), 1u) << "two edits of one store are one row";
    expect_agreement("store edited twice");

    // Remove the first item of the stock from the world; the node shown in its place is the second.
    store_node()->setExpanded(true);
    tree->setCurrentItem(store_node()->child(0));
    auto* panel = qobject_cast<AreaItemPanel*>(screen->panel());
    ASSERT_TRUE(panel && panel->item());
    EXPECT_EQ(panel->item()->resref, on_disk.items[0].resref);
    answers.on_dialog = nullptr;
    ASSERT_TRUE(button(panel, "remove_from_world"));
    button(panel, "remove_from_world")->click();
    EXPECT_EQ(answers.titles.last(), QStringLiteral("Remove from the world"));
    ASSERT_EQ(store_node()->childCount(), int(on_disk.items.size()) - 1);
    EXPECT_TRUE(store_node()->isExpanded()) << "the open store stays open";
    expect_agreement("removed from the world");

    // Add a property to the item now first: it reaches that item, the one the player sees.
    tree->setCurrentItem(store_node()->child(0));
    panel = qobject_cast<AreaItemPanel*>(screen->panel());
    ASSERT_TRUE(panel && panel->item());
    const brinmarch::InventoryItem shown = *panel->item();
    EXPECT_EQ(shown.resref, on_disk.items[1].resref);
    answers.on_dialog = [](QDialog& dialog) {
        auto* add = qobject_cast<AddPropertyDialog*>(&dialog);
        ASSERT_TRUE(add);
        choose(add->type_combo(), 0);
        choose(add->subtype_combo(), 1);
        choose(add->value_combo(), 2);
    };
    ASSERT_TRUE(button(panel, "add_property"));
    button(panel, "add_property")->click();
    const GffStruct* staged = struct_at(session().area_tree(AREA).root, shown.git_path);
    ASSERT_TRUE(staged);
    EXPECT_EQ(resref_of(*staged), shown.resref.toLatin1());
    EXPECT_EQ(props_at(session().area_tree(AREA).root, shown.git_path).size(), shown.properties.size() + 1);
    panel = qobject_cast<AreaItemPanel*>(screen->panel());
    ASSERT_TRUE(panel && panel->item());
    EXPECT_EQ(panel->item()->properties.size(), shown.properties.size() + 1)
        << "the panel shows the staged item";
    expect_agreement("world item property added");

    // Take a copy of that item: the copy is the item picked, as staged, property included.
    const size_t carried =
        SaveEditor::player_struct(session().module_tree()).get_list("ItemList")->structs.size();
    answers.on_dialog = nullptr;
    ASSERT_TRUE(button(panel, "copy_to_inventory"));
    button(panel, "copy_to_inventory")->click();
    const GffList& items = *SaveEditor::player_struct(session().module_tree()).get_list("ItemList");
    ASSERT_EQ(items.structs.size(), carried + 1);
    const GffPath copy = path({{"ItemList", int(carried)}});
    EXPECT_EQ(resref_of(items.structs.back()), shown.resref.toLatin1());
    EXPECT_EQ(player_props(copy), props_at(session().area_tree(AREA).root, shown.git_path));
    panel = qobject_cast<AreaItemPanel*>(screen->panel());
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->copy_added_shown());
    expect_agreement("copied");
    picture(QStringLiteral("area_item"));

    // The copy is carried: the inventory, stale since, shows it when visited again.
    window().set_section(QStringLiteral("inventory"));
    auto* heading = inventory()->findChild<QLabel*>(QStringLiteral("carried_heading"));
    ASSERT_TRUE(heading);
    EXPECT_EQ(heading->text(), QStringLiteral("Carried (%1)").arg(carried + 1));
    window().set_section(QStringLiteral("area"));
    ASSERT_EQ(area(), screen);

    // Undo everything: the tree is the stock as on disk again, and the store's prices too.
    while (!session().pending_changes().empty()) {
        window().undo();
        expect_agreement("undo");
    }
    EXPECT_EQ(store_prices(session()), (std::array<std::int64_t, 2>{on_disk.markup, on_disk.markdown}));
    EXPECT_EQ(top(tree, QStringLiteral("Stores"))->child(0)->childCount(), int(on_disk.items.size()));
    EXPECT_EQ(screen->contents()->stores[0].markup, on_disk.markup);
    EXPECT_EQ(ledger_rows().size(), 4);
}

INSTANTIATE_TEST_SUITE_P(Themes, Road, ::testing::Values("dark", "light"));
