/*
 * Runs add_widget and remove_installed against synthetic saves in a temporary directory and checks
 * the returned summary, the module tree, the pending changes and the hak folder. The fixture
 * writes a script file, open() builds a save and loads it into a SaveEditor, and add() applies the
 * widget to that editor's player. open() has to come first, because add(), ed() and widgets()
 * dereference m_editor. Each open() replaces the editor, while the hak folder under m_dir keeps
 * its contents for the whole test.
 */
#include "quillmoor/edits/prc_recompute.h"

#include "brinmarch/formats/erf_reader.h"
#include "quillmoor/edits/items.h"
#include "quillmoor/edits/raw_edits.h"
#include "quillmoor/errors.h"
#include "quillmoor/session/save_editor.h"
#include "support/gff_fields.h"
#include "support/qt_print.h"
#include "support/save_builder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using namespace quillmoor;
using namespace gff_fields;
using brinmarch::Bytes;
using brinmarch::GffList;

namespace
{

const QByteArray SCRIPT("NCS V1.0 stand-in bytes");

GffStruct tagged(const char* tag)
{
    GffStruct s(0);
    s.set("BaseItem", integer(24));
    s.set("Tag", text(tag));
    return s;
}

GffStruct hak_entry(const char* name)
{
    GffStruct s(8);
    s.set("Mod_Hak", text(name));
    return s;
}

// Creates the parent folders first, since QFile::open does not, and the hak folder is absent at
// the start of a test. The return type must stay void for ASSERT_TRUE to compile.
void put_file(const QString& file, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(file).path());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that is missing or cannot be opened gives an empty array, so a comparison with non-empty
// content also fails when the file has gone.
QByteArray file_bytes(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class PrcRecomputeTest : public ::testing::Test
{
protected:
    // Only the script is written here. The hak folder is left uncreated, which the test that
    // checks for its absence relies on.
    void SetUp() override { put_file(script(), SCRIPT); }

    // `change` runs after the hak list is set and before the save is written, so a test can
    // override that list as well as the player's items. The previous editor is destroyed, so
    // references from an earlier ed() or open() must not be kept.
    SaveEditor& open(const std::function<void(GffStruct& root, GffStruct& player)>& change = {},
                     const QString& folder_name = QStringLiteral("000001 - Recompute"))
    {
        save_builder::Parts parts = save_builder::synthetic_parts();
        GffStruct& root = parts.module.root;
        root.set("Mod_HakList", GffField::list(GffList({hak_entry("prc_2das")})));
        if (change) change(root, root.get_list("Mod_PlayerList")->structs[0]);
        const QString folder =
            save_builder::write_save(m_dir.filePath(QStringLiteral("saves")), folder_name, parts);
        m_editor = std::make_unique<SaveEditor>(SaveGame{folder});
        return *m_editor;
    }

    RecomputeSummary add(const QString& script_path)
    {
        return add_widget(ed(), SaveEditor::player_struct(ed().module_tree()), hak_folder(),
                          RECOMPUTE_HAK_NAME, script_path);
    }
    RecomputeSummary add() { return add(script()); }

    SaveEditor& ed() { return *m_editor; }
    QString script() const { return m_dir.filePath(QStringLiteral("data/prc_recompute/prc_recompute.ncs")); }
    QString hak_folder() const { return m_dir.filePath(QStringLiteral("user/hak")); }
    QString hak_file() const { return QDir(hak_folder()).filePath(QStringLiteral("hmrecomp.hak")); }
    // Counts top-level inventory items whose Tag equals RECOMPUTE_TAG exactly, adding 1 for each
    // match. Bags and worn items are not visited, and the first operand guards against an item
    // with no Tag.
    int widgets()
    {
        int n = 0;
        for (const GffStruct& item :
             SaveEditor::player_struct(ed().module_tree()).get_list("ItemList")->structs)
            n += item.get_bytes("Tag") && *item.get_bytes("Tag") == RECOMPUTE_TAG;
        return n;
    }
    void expect_hak_written_listed_and_recorded()
    {
        brinmarch::ErfReader reader;
        const auto resources = reader.list_resources(hak_file());
        // Must be fatal: the next lines index resources[0].
        ASSERT_EQ(resources.size(), 1);
        EXPECT_EQ(resources[0].filename(), QStringLiteral("prc_recompute.ncs"));
        EXPECT_EQ(reader.read_resource_bytes(hak_file(), resources[0]), SCRIPT);
        // The order matters: open() starts the list with prc_2das, so the new name has to be
        // appended after it, and once only.
        EXPECT_EQ(module_hak_names(ed()), (QStringList{"prc_2das", "hmrecomp"}));
        EXPECT_EQ(installed_files(hak_folder()), QStringList{"hmrecomp.hak"});
        QStringList wheres;
        for (const PendingChange& row : ed().pending_changes())
            wheres << row.where;
        EXPECT_TRUE(wheres.contains(QStringLiteral("PRC recompute widget")))
            << wheres.join(u',').toStdString();
    }

    QTemporaryDir m_dir;
    std::unique_ptr<SaveEditor> m_editor;
};

} // namespace

TEST_F(PrcRecomputeTest, AddsTheItemAndTheScriptHakUnlessTheItemIsCarriedAtTheTopLevel)
{
    struct Case {
        const char* name;
        std::function<void(GffStruct& root, GffStruct& player)> change;
        bool added;
        int widgets_after;
        QStringList notes;
    };
    // Four cases expect an addition and still end with a count of 1, because the existing copy is
    // nested, worn or tagged in another case and widgets() skips it. In the last case the 1 is the
    // item already carried, yet the hak is still expected to be written and listed.
    const std::vector<Case> cases{
        {"no widget", {}, true, 1, {}},
        {"only in a bag (bags are not searched)",
         [](GffStruct&, GffStruct& p) {
             GffStruct bag = tagged("bag");
             bag.set("ItemList", GffField::list(GffList({tagged("prc_recompute")})));
             p.get_list("ItemList")->structs.push_back(bag);
         },
         true,
         1,
         {}},
        {"worn only (worn items are not searched)",
         [](GffStruct&, GffStruct& p) {
             p.get_list("Equip_ItemList")->structs.push_back(tagged("prc_recompute"));
         },
         true,
         1,
         {}},
        {"a tag in another case is another tag",
         [](GffStruct&, GffStruct& p) { p.get_list("ItemList")->structs.push_back(tagged("PRC_Recompute")); },
         true,
         1,
         {}},
        {"carried already",
         [](GffStruct&, GffStruct& p) { p.get_list("ItemList")->structs.push_back(tagged("prc_recompute")); },
         false,
         1,
         {"Recompute widget already in inventory — not added again."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder outlives each open(), so without this a hak left by the previous case could
        // satisfy the checks for the next one.
        QDir(hak_folder()).removeRecursively();
        open(c.change);
        const RecomputeSummary s = add();
        EXPECT_EQ(s.widget_added, c.added);
        EXPECT_EQ(s.did_anything(), c.added);
        EXPECT_EQ(s.notes, c.notes);
        EXPECT_EQ(s.hak, QStringLiteral("hmrecomp.hak"));
        EXPECT_EQ(widgets(), c.widgets_after);
        expect_hak_written_listed_and_recorded();
    }
}

TEST_F(PrcRecomputeTest, WhatCannotBeDoneIsANoteAndLeavesNothingBehind)
{
    // Empties both the carried and the worn list, so neither can supply an item to copy from.
    const auto no_items = [](GffStruct&, GffStruct& p) {
        p.set("ItemList", GffField::list({}));
        p.set("Equip_ItemList", GffField::list({}));
    };
    struct Case {
        const char* name;
        std::function<void(GffStruct& root, GffStruct& player)> change;
        bool with_script;
        QString note;
    };
    const std::vector<Case> cases{
        {"no script", {}, false, "Recompute widget unavailable: prc_recompute.ncs is not bundled."},
        {"nothing to model the item on", no_items, true,
         "Recompute widget not added: character has no item to model the recompute widget on"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.change);
        const RecomputeSummary s =
            add(c.with_script ? script() : m_dir.filePath(QStringLiteral("missing.ncs")));
        EXPECT_EQ(s.notes, QStringList{c.note});
        EXPECT_FALSE(s.widget_added);
        EXPECT_TRUE(s.hak.isEmpty());
        EXPECT_FALSE(ed().has_edits());
        // Holds only while no case in this table succeeds, as the folder is shared between them
        // and not cleared.
        EXPECT_FALSE(QFileInfo::exists(hak_folder()));
    }
}

// A file already sitting under the hak's name makes the write fail after the item was added. The
// item must then be withdrawn without leaving a redo step, and the existing file must keep its
// bytes.
TEST_F(PrcRecomputeTest, AHakItCannotWriteTakesTheItemBackOut)
{
    open();
    put_file(hak_file(), "someone else's hmrecomp");
    const RecomputeSummary s = add();
    // Fatal so that notes[0] below is never read from an empty list.
    ASSERT_EQ(s.notes.size(), 1);
    EXPECT_TRUE(
        s.notes[0].startsWith(QStringLiteral("Could not write the widget hak: the hak folder already holds")))
        << s.notes[0].toStdString();
    EXPECT_FALSE(s.widget_added);
    EXPECT_FALSE(ed().has_edits());
    EXPECT_FALSE(ed().can_redo());
    EXPECT_EQ(file_bytes(hak_file()), QByteArray("someone else's hmrecomp"));
}

// Unlike the failures reported as notes, an empty Mod_HakList surfaces as a SaveEditError, and the
// module must still end up with no staged edits.
TEST_F(PrcRecomputeTest, AModuleWithoutAHakListIsRaisedAndNothingIsLeftStagedOrWritten)
{
    open([](GffStruct& root, GffStruct&) { root.set("Mod_HakList", GffField::list({})); });
    try {
        add();
        // Reached only if add() returns normally; without it the test would pass this block when
        // nothing is thrown.
        ADD_FAILURE() << "no error";
    } catch (const SaveEditError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("module has no Mod_HakList to extend"));
    }
    EXPECT_FALSE(ed().has_edits());
    EXPECT_EQ(widgets(), 0);
    EXPECT_EQ(save_builder::snapshot(hak_folder()).size(), 0u);
}

// The second add() meets the hak written by the first and must accept it, whereas a foreign file
// under that name is refused. Each save has its own module list, so the item is added again, but
// one removal clears the single shared file.
TEST_F(PrcRecomputeTest, TwoSavesShareOneHakListedOnce)
{
    open({}, QStringLiteral("000001 - One"));
    add();
    open({}, QStringLiteral("000002 - Two"));
    EXPECT_TRUE(add().widget_added);
    expect_hak_written_listed_and_recorded();

    EXPECT_EQ(remove_installed(hak_folder()), 1);
    EXPECT_EQ(QDir(hak_folder()).entryList(QDir::Files), QStringList{});
}
