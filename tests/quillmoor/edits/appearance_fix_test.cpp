/*
 * Tests the repair of broken item appearances, from collecting the reports to packing a hak and
 * staging the module edits. The fixture writes a synthetic save, opens an editor on it and passes
 * decisions through apply(); the tests then compare the editor's pending state and the hak folder
 * with what they held before. The tests of the hak folder alone need no save and work on a
 * temporary folder through the writer that appearance_haks() gives. Both halves meet in the
 * manifest, which records the haks the repair wrote and so decides which of them a later run may
 * replace.
 */
#include "quillmoor/edits/appearance_fix.h"
#include "brinmarch/formats/gff_writer.h"

#include "brinmarch/formats/erf_reader.h"
#include "brinmarch/game_data/resource_stack.h"
#include "quillmoor/edits/hak_writer.h"
#include "quillmoor/edits/raw_edits.h"
#include "quillmoor/errors.h"
#include "quillmoor/session/save_editor.h"
#include "support/art_fixtures.h"
#include "support/gff_fields.h"
#include "support/qt_print.h"
#include "support/save_builder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

#include <functional>
#include <map>

using namespace quillmoor;
using namespace gff_fields;
using brinmarch::Bytes;
using brinmarch::CopyOp;
using brinmarch::ExtractPlan;
using brinmarch::FieldSet;
using brinmarch::GffList;
using brinmarch::ItemReport;

namespace
{

// One content under two spellings of its name, so a test can see that Shared_Tex and shared_tex
// end as a single hak entry.
const Bytes SHARED_TEXTURE("shared texture");

// Each step is a list's label and an index in it: ItemList 1 then ItemList 0 below the player is
// the first thing in the second carried item, which is the sword in the bag.
GffPath path(std::initializer_list<std::pair<const char*, int>> steps)
{
    GffPath out;
    for (const auto& [label, index] : steps)
        out.push_back({Bytes(label), index});
    return out;
}

// The ModelPart1 of 5 is the value the tests measure against: a match must change it, while an
// extract must leave it at 5.
GffStruct item(int base_item, const char* resref)
{
    GffStruct s(0);
    s.set("BaseItem", integer(base_item));
    // The parameter hides the helper of the same name, so the call has to be qualified.
    s.set("TemplateResRef", gff_fields::resref(resref));
    s.set("ModelPart1", byte(5));
    return s;
}

// A named entry for Mod_HakList. The failure test uses the same struct without Mod_Hak where it
// needs an entry that has no name to copy.
GffStruct hak_entry(const char* name)
{
    GffStruct s(8);
    s.set("Mod_Hak", text(name));
    return s;
}

// Resources by (resref, type), for extracts.
class MemoryReader : public brinmarch::ResourceSource
{
public:
    // The key is compared exactly, case included, so a resource asked for under two spellings has
    // to be stored under both.
    std::map<std::pair<QString, std::uint16_t>, Bytes> resources;
    // An unknown resource gives nullopt and no exception; the tests of missing sources rely on
    // that.
    std::optional<Bytes> read(const QString& resref, std::uint16_t type) const override
    {
        auto it = resources.find({resref, type});
        if (it == resources.end()) return std::nullopt;
        return it->second;
    }
};

// The report has neither match fields nor an extract plan, so a decision made from it changes
// nothing until a test adds one of them.
ItemReport broken(const char* resref)
{
    ItemReport r;
    r.resref = QLatin1String(resref);
    r.broken = true;
    return r;
}

// Each copy names a source, its type and a new name. The plan also offers ModelPart1 as 200, which
// lets the tests show that applying it keeps the item's own number and the sources' own names.
ItemReport extract(const char* resref, std::vector<CopyOp> copies)
{
    ItemReport r = broken(resref);
    r.extract = ExtractPlan{200, std::move(copies), {{QStringLiteral("ModelPart1"), 200}}};
    return r;
}

// Reads the whole hak back by file name, so comparing the map finds an extra resource as well as a
// missing or changed one.
std::map<QString, Bytes> hak_contents(const QString& file)
{
    std::map<QString, Bytes> out;
    brinmarch::ErfReader reader;
    for (const auto& r : reader.list_resources(file))
        out[r.filename()] = reader.read_resource_bytes(file, r);
    return out;
}

// A file that cannot be opened gives an empty array, the same as an empty file, so callers compare
// with content that is not empty.
QByteArray file_bytes(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The missing parent folders are made first, so a test can place a file in a folder that does not
// exist yet. A failed ASSERT_TRUE leaves only this helper, not the test that called it. The file
// is closed when the helper returns, so its bytes can be read straight after.
void put_file(const QString& file, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(file).path());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A save whose player wears a hat and armour and carries a sword and a bag, with one hak listed.
class AppearanceFixTest : public ::testing::Test
{
protected:
    // Each test starts from the plain save; one that needs other data calls open() again.
    void SetUp() override { open(); }

    // The change runs on the finished module root but before the save is written, so the editor
    // loads it as saved data and shows no pending edit for it.
    void open(const std::function<void(GffStruct& module_root)>& change = {})
    {
        save_builder::Parts parts = save_builder::synthetic_parts();
        GffStruct& root = parts.module.root;
        root.set("Mod_HakList", GffField::list(GffList({hak_entry("cep2_core0")})));
        GffStruct& player = root.get_list("Mod_PlayerList")->structs[0];
        GffStruct armour = item(16, "armour");
        armour.set("ArmorPart_Pelvis", byte(3));
        // The copy's label is an x and the field's name, cut to the 16 characters a GFF label can
        // hold: ArmorPart_Pelvis already has 16, so its copy loses the final s.
        armour.set("xArmorPart_Pelvi", byte(3));
        armour.set("ArmorPart_Belt", byte(1)); // no copy field
        // The positions in both lists matter, since the tests reach items by index: worn are the
        // hat at 0 and the armour at 1, carried are the dagger at 0 and the bag at 1.
        player.set("Equip_ItemList", GffField::list(GffList({item(0, "hat"), armour})));
        GffStruct bag = item(66, "bag");
        bag.set("ItemList", GffField::list(GffList({item(1, "sword")})));
        player.set("ItemList", GffField::list(GffList({item(1, "dagger"), bag})));
        if (change) change(root);
        // Replacing the temporary folder deletes the former save, so the same folder name can be
        // written again. The old editor still stands for the deleted save until it is replaced
        // below.
        m_saves.emplace();
        const QString folder = save_builder::write_save(m_saves->filePath(QStringLiteral("saves")),
                                                        QStringLiteral("000001 - Fix"), parts);
        m_editor = std::make_unique<SaveEditor>(SaveGame{folder});
    }

    SaveEditor& ed() { return *m_editor; }
    // Looks the player up on each call, because open() replaces the editor and a reference kept
    // from before would dangle.
    GffStruct& player() { return SaveEditor::player_struct(ed().module_tree()); }
    // Neither user nor hak exists at first, so a test can prove that nothing was written by
    // finding no folder at all.
    QString hak_folder() const { return m_haks.filePath(QStringLiteral("user/hak")); }
    // Must keep the same base name as the one apply() passes on, or the tests would look for a hak
    // that is never written.
    QString hak_file() const { return QDir(hak_folder()).filePath(QStringLiteral("hm_0badc0de.hak")); }

    // Uses a fixed hak name, so the expected file does not depend on the name of the save's
    // folder.
    ApplySummary apply(const std::vector<Decision>& decisions)
    {
        return apply_decisions(ed(), m_reader, decisions, hak_folder(), QStringLiteral("hm_0badc0de"));
    }

    // Four copies from three distinct sources: the hat and the dagger share a texture, spelled
    // differently in each plan. SetUpReader() has to run first, or the sources count as missing.
    std::vector<Decision> two_extracts()
    {
        return {{path({{"Mod_PlayerList", 0}, {"Equip_ItemList", 0}}),
                 extract("hat", {{"iHelm_100", 3, "ihelm_200"}, {"Shared_Tex", 3, "shared_tex"}}), "extract"},
                {path({{"Mod_PlayerList", 0}, {"ItemList", 0}}),
                 extract("dagger", {{"shared_tex", 3, "shared_tex"}, {"wdagg_b_100", 2002, "wdagg_b_200"}}),
                 "extract"}};
    }

    // Kept apart from SetUp(), as matches and collecting need no sources. Type 3 comes back from
    // the hak as .tga and type 2002 as .mdl.
    void SetUpReader()
    {
        m_reader.resources[{QStringLiteral("iHelm_100"), 3}] = "hat icon";
        m_reader.resources[{QStringLiteral("Shared_Tex"), 3}] = SHARED_TEXTURE;
        m_reader.resources[{QStringLiteral("shared_tex"), 3}] = SHARED_TEXTURE;
        m_reader.resources[{QStringLiteral("wdagg_b_100"), 2002}] = "dagger model";
    }

    // An optional, so that open() can destroy the folder and make another in its place.
    std::optional<QTemporaryDir> m_saves;
    // open() does not renew this folder, so a hak from one run is still there when the same test
    // opens another save.
    QTemporaryDir m_haks;
    MemoryReader m_reader;
    // Declared last and so destroyed first, while the folders and the reader still exist.
    std::unique_ptr<SaveEditor> m_editor;
};

} // namespace

// The expected names are fixed because a save's hak is found again by its name: if the same folder
// gave another name, a later run would add a second hak beside the first. The cases include a name
// outside ASCII and an empty one.
TEST(HakName, IsTheStartOfTheFolderNamesDigest)
{
    struct Case {
        const char* folder;
        const char* name;
    };
    for (const Case& c :
         {Case{"000001 - Quicksave", "hm_8077c0fa"}, Case{"Ärger", "hm_4507d6d6"}, Case{"", "hm_da39a3ee"}})
        EXPECT_EQ(hak_name_for(QString::fromUtf8(c.folder)), QLatin1String(c.name)) << c.folder;
}

TEST(RepairManifest, IsWrittenSortedOnceWithOneBlankIndentAndReadsMalformedAsEmpty)
{
    EXPECT_EQ(manifest_json({}), QByteArray("{\n \"files\": []\n}"));
    EXPECT_EQ(manifest_json({QStringLiteral("a.hak"), QStringLiteral("b\"\u00e9.hak")}),
              QByteArray("{\n \"files\": [\n  \"a.hak\",\n  \"b\\\"\\u00e9.hak\"\n ]\n}"));

    QTemporaryDir dir;
    const HakWriter haks = appearance_haks(dir.path());
    const QString file = dir.filePath(APPEARANCE_MANIFEST);
    // One case for each way to be malformed: no JSON, a list at the top, files as a string, an
    // entry that is a number, and no files key. The single number spoils the whole list, so a.hak
    // beside it is not taken either.
    for (const char* content : {"not json", "[\"a.hak\"]", "{\"files\": \"a.hak\"}",
                                "{\"files\": [\"a.hak\", 3]}", "{\"other\": []}"}) {
        put_file(file, content);
        EXPECT_TRUE(haks.manifest().isEmpty()) << content;
    }
    haks.record({QStringLiteral("hm_bbbbbbbb.hak")}); // overwrites the malformed one
    // The second call repeats a name and adds one that sorts before it. The manifest must end with
    // two names in order, so recording merges with what is there.
    haks.record({QStringLiteral("hm_aaaaaaaa.hak"), QStringLiteral("hm_bbbbbbbb.hak")});
    EXPECT_EQ(hak_manifest(dir.path()), (QStringList{"hm_aaaaaaaa.hak", "hm_bbbbbbbb.hak"}));
    EXPECT_EQ(file_bytes(file), manifest_json({"hm_aaaaaaaa.hak", "hm_bbbbbbbb.hak"}));
}

// The form is hm_, eight digits and .hak in lower case with no folder part. A file must have that
// form and also be listed before a removal deletes it.
TEST(RepairHaks, ARemovalDeletesOnlyListedHaksOfItsOwnFormThenTheManifest)
{
    QTemporaryDir dir;
    const QString outside = dir.filePath(QStringLiteral("outside.hak"));
    const QString folder = dir.filePath(QStringLiteral("hak"));
    for (const char* name : {"hm_11111111.hak", "hm_22222222.hak", "cep2_core0.hak", "hm_33333333.hak"})
        put_file(QDir(folder).filePath(QLatin1String(name)), "bytes");
    put_file(outside, "user's own");
    put_file(QDir(folder).filePath(QStringLiteral("sub/hm_44444444.hak")), "nested");
    // hm_99999999.hak was deleted by hand; the others are not the fix's to delete.
    put_file(
        QDir(folder).filePath(APPEARANCE_MANIFEST),
        "{\"files\": [\"hm_11111111.hak\", \"hm_22222222.hak\", \"hm_99999999.hak\", \"cep2_core0.hak\", "
        "\"../outside.hak\", \"sub/hm_44444444.hak\", \"sub\\\\hm_44444444.hak\", \"HM_33333333.hak\"]}");

    // Of the eight listed names only 11111111 and 22222222 count. 99999999 has no file, cep2_core0
    // has another form, three names carry a folder part with either kind of slash, and HM_33333333
    // is in the wrong case.
    EXPECT_EQ(remove_haks(folder), 2);
    // The manifest is missing from the entries too, which shows that the removal deleted it after
    // the haks.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
              (QStringList{"cep2_core0.hak", "hm_33333333.hak", "sub"}));
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath(QStringLiteral("sub/hm_44444444.hak"))));
    EXPECT_EQ(remove_haks(folder), 0); // nothing listed any more
}

// A manifest that cannot be read (malformed, far too large, a pipe) is moved aside, never waited
// on; the repair's own files are then offered for removal by their name form, and a re-run
// says why it cannot replace one.
TEST(RepairHaks, AnUnreadableManifestIsSetAsideAndTheRepairsOwnFilesOffered)
{
    struct Case {
        const char* what;
        std::function<void(const QString&)> make;
    };
    // The pipe has no writer, so a plain open for reading would wait for ever: a mistake there
    // shows as a test that hangs, not as a failed check.
    const Case cases[] = {
        {"malformed", [](const QString& p) { put_file(p, "{\"files\": [\"hm_11111111.hak\""); }},
        {"far too large",
         [](const QString& p) {
             // The blanks after the object leave it valid JSON, so only the size, just over 2 MiB,
             // can make this manifest unreadable.
             put_file(p, "{\"files\": [\"hm_11111111.hak\"]}" + QByteArray(2 << 20, ' '));
         }},
#ifdef Q_OS_UNIX
        {"a pipe", [](const QString& p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0); }},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const HakWriter haks = appearance_haks(dir.path());
        // Two names have the repair's form. cep2_core0.hak does not, and hm_3.hak has too few
        // digits, so both must stay to the end.
        for (const char* name : {"hm_11111111.hak", "hm_22222222.hak", "cep2_core0.hak", "hm_3.hak"})
            put_file(haks.path_of(QLatin1String(name)), "bytes");
        c.make(haks.path_of(APPEARANCE_MANIFEST));
        EXPECT_TRUE(hak_manifest_unreadable(dir.path()));
        // Nothing is offered while the unreadable manifest is in place; the names are used only
        // after it has been set aside.
        EXPECT_TRUE(removable_haks(dir.path()).isEmpty());

        const std::optional<QString> aside = set_aside_hak_manifest(dir.path());
        ASSERT_EQ(aside, haks.path_of(APPEARANCE_MANIFEST) + QStringLiteral(".unreadable"));
        EXPECT_TRUE(QFileInfo(*aside).exists() || QFileInfo(*aside).isSymLink());
        EXPECT_FALSE(QFileInfo::exists(haks.path_of(APPEARANCE_MANIFEST)));
        EXPECT_FALSE(hak_manifest_unreadable(dir.path()));
        // With the manifest already moved, a second call finds nothing to move and must not touch
        // the file set aside.
        EXPECT_EQ(set_aside_hak_manifest(dir.path()), std::nullopt);
        EXPECT_EQ(removable_haks(dir.path()), (QStringList{"hm_11111111.hak", "hm_22222222.hak"}));
        // The hak exists but no manifest lists it now, so even a name of the right form is
        // refused. The message has to name the file set aside, as that is where the lost list
        // went.
        try {
            haks.write(QStringLiteral("hm_11111111.hak"), {{"a", 3, "new"}}, true);
            ADD_FAILURE() << "replaced a hak no list names";
        } catch (const SaveEditError& e) {
            EXPECT_TRUE(e.message().contains(*aside)) << e.what();
        }
        EXPECT_EQ(remove_haks(dir.path()), 2);
        // QDir::System is needed for the pipe, which QDir::Files alone does not list.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System, QDir::Name),
                  (QStringList{"cep2_core0.hak", "hm_3.hak", QFileInfo(*aside).fileName()}));
        // The same write as above now has to pass, since the removal took away the unlisted file
        // that blocked it.
        haks.write(QStringLiteral("hm_11111111.hak"), {{"a", 3, "new"}}, true);
    }
}

TEST(RepairHaks, AWriteRefusesFilesTheRepairDidNotWriteAndKeepsWhatAnEarlierWritePacked)
{
    QTemporaryDir dir;
    // The folder does not exist yet, so its absence after the refused names shows that a name is
    // checked before anything is created.
    const HakWriter haks = appearance_haks(dir.filePath(QStringLiteral("new/hak")));
    const QString own = haks.path_of(QStringLiteral("hm_12345678.hak"));
    const std::vector<brinmarch::HakEntry> first{{"a", 3, "first a"}, {"b", 3, "first b"}};

    // Not of the repair's form, or a folder part: refused before the folder exists.
    for (const char* name : {"cep2_core0.hak", "../hm_12345678.hak", "hm_12345678.hak.tmp", "hm_1234567.hak"})
        EXPECT_THROW(haks.write(QLatin1String(name), first, true), SaveEditError) << name;
    EXPECT_FALSE(QFileInfo::exists(haks.folder()));

    haks.write(QStringLiteral("hm_12345678.hak"), first, true);
    // Without this record the next write would find a hak that no manifest lists and refuse to
    // replace it.
    haks.record({QStringLiteral("hm_12345678.hak")});
    haks.write(QStringLiteral("hm_12345678.hak"), {{"b", 3, "second b"}, {"c", 3, "second c"}}, true);
    // The second write merges by name and type: a stays from the first, b takes the new bytes and
    // c is added.
    EXPECT_EQ(hak_contents(own),
              (std::map<QString, Bytes>{{"a.tga", "first a"}, {"b.tga", "second b"}, {"c.tga", "second c"}}));

    // A file of that name the manifest does not list stays as it is.
    const QString foreign = haks.path_of(QStringLiteral("hm_87654321.hak"));
    put_file(foreign, "the user's hak");
    try {
        haks.write(QStringLiteral("hm_87654321.hak"), first, true);
        ADD_FAILURE() << "a foreign hak was replaced";
    } catch (const SaveEditError& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("the hak folder already holds hm_87654321.hak, which this repair "
                                 "did not write; it is left as it is"));
    }
    EXPECT_EQ(file_bytes(foreign), QByteArray("the user's hak"));
}

TEST_F(AppearanceFixTest, CollectsBrokenItemsWornThenCarriedWithBagContentsAfterTheirBag)
{
    open([](GffStruct& root) {
        GffStruct& p = root.get_list("Mod_PlayerList")->structs[0];
        GffStruct skin = item(73, "skin"); // never reported, but what it holds is
        skin.set("ItemList", GffField::list(GffList({item(0, "inner_hat")})));
        p.get_list("Equip_ItemList")->structs.push_back(skin);
        // A second base item that is left out, this time with nothing inside, so it must leave no
        // trace in the reports.
        p.get_list("Equip_ItemList")->structs.push_back(item(72, "hide"));
        GffStruct backpack = item(66, "backpack");
        // The rope is not broken and drops out, yet bag_hat must keep index 1: a path counts
        // places in the list, not reported items.
        backpack.set("ItemList", GffField::list(GffList({item(1, "rope"), item(0, "bag_hat")})));
        p.get_list("ItemList")->structs.push_back(backpack);
        // An item without BaseItem is passed over; it is in neither the reports nor the expected
        // list.
        GffStruct no_base(0);
        no_base.set("TemplateResRef", gff_fields::resref("no_base"));
        p.get_list("ItemList")->structs.push_back(no_base);
    });
    std::vector<QString> asked;
    // Takes the reconciler's place. It notes each resref it is asked about and calls all but the
    // rope broken, so the result depends only on how the items are walked.
    const auto fake = [&](const QString& resref, const QString& slot, const brinmarch::Appearance& a) {
        asked.push_back(resref);
        ItemReport r;
        r.resref = resref;
        r.slot = slot;
        r.appearance = a;
        r.broken = resref != QLatin1String("rope");
        return r;
    };
    const auto reports = collect_reports(fake, player(), true);

    struct Expected {
        const char* resref;
        const char* slot;
        GffPath path;
    };
    // Worn items come before carried ones, and a container's contents follow it at once: bag,
    // sword, then backpack. The skin is absent, but inner_hat still has its index 2 in the path.
    const std::vector<Expected> expected{
        {"hat", "worn", path({{"Mod_PlayerList", 0}, {"Equip_ItemList", 0}})},
        {"armour", "worn", path({{"Mod_PlayerList", 0}, {"Equip_ItemList", 1}})},
        {"inner_hat", "in a bag", path({{"Mod_PlayerList", 0}, {"Equip_ItemList", 2}, {"ItemList", 0}})},
        {"dagger", "carried", path({{"Mod_PlayerList", 0}, {"ItemList", 0}})},
        {"bag", "carried", path({{"Mod_PlayerList", 0}, {"ItemList", 1}})},
        {"sword", "in a bag", path({{"Mod_PlayerList", 0}, {"ItemList", 1}, {"ItemList", 0}})},
        {"backpack", "carried", path({{"Mod_PlayerList", 0}, {"ItemList", 2}})},
        {"bag_hat", "in a bag", path({{"Mod_PlayerList", 0}, {"ItemList", 2}, {"ItemList", 1}})},
    };
    // An assertion, because the loop below reads the reports by the expected list's indices.
    ASSERT_EQ(reports.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(reports[i].second.resref, QLatin1String(expected[i].resref)) << i;
        EXPECT_EQ(reports[i].second.slot, QLatin1String(expected[i].slot)) << i;
        EXPECT_TRUE(reports[i].first == expected[i].path) << i;
    }
    // The rope was asked about once, so it is missing from the reports because it is not broken
    // and not because it was skipped.
    EXPECT_EQ(std::count(asked.begin(), asked.end(), QStringLiteral("rope")), 1);
    const brinmarch::Appearance& armour = reports[1].second.appearance;
    EXPECT_TRUE(armour.female);
    EXPECT_EQ(armour.base_item, 16);
    EXPECT_EQ(armour.model_part1, 5);
    // Only the two real parts are passed on; the copy xArmorPart_Pelvi is not taken as a third.
    EXPECT_EQ(armour.armor_parts, (std::map<QString, int>{{"ArmorPart_Belt", 1}, {"ArmorPart_Pelvis", 3}}));
}

TEST_F(AppearanceFixTest, KeepingEveryItemChangesNothing)
{
    SetUpReader();
    std::vector<Decision> decisions = two_extracts();
    for (Decision& d : decisions)
        d.choice = QStringLiteral("keep");
    // The choice is extract, but a report without a plan has nothing to pack, so it must count as
    // no edit, just like the two kept items.
    decisions.push_back(
        {path({{"Mod_PlayerList", 0}, {"ItemList", 1}}), broken("bag"), "extract"}); // no plan
    const ApplySummary s = apply(decisions);
    EXPECT_EQ(s.edited, 0);
    EXPECT_EQ(s.files_written, 0);
    EXPECT_TRUE(s.notes.isEmpty());
    EXPECT_FALSE(ed().has_edits());
    EXPECT_FALSE(QFileInfo::exists(hak_folder()));
}

TEST_F(AppearanceFixTest, AMatchSetsTheFieldsAndTheirArmourCopiesInModuleIfo)
{
    ItemReport armour = broken("armour");
    // Covers a part with a copy field, a part without one and a field that is no armour part. The
    // copy must follow the first, and none may be created for the second.
    armour.match_fields = {{"ArmorPart_Pelvis", 7}, {"ArmorPart_Belt", 4}, {"ModelPart1", 9}};
    ItemReport hat = broken("hat");
    hat.match_fields = {{"ModelPart1", 12}};
    const ApplySummary s = apply({{path({{"Mod_PlayerList", 0}, {"Equip_ItemList", 1}}), armour, "match"},
                                  {path({{"Mod_PlayerList", 0}, {"Equip_ItemList", 0}}), hat, "match"}});
    // Counts items, not fields: two items here, though four fields and one copy are set.
    EXPECT_EQ(s.edited, 2);
    EXPECT_EQ(s.files_written, 0);
    const GffList& worn = *player().get_list("Equip_ItemList");
    EXPECT_EQ(worn.structs[1].get_int("ArmorPart_Pelvis"), 7);
    EXPECT_EQ(worn.structs[1].get_int("xArmorPart_Pelvi"), 7);
    EXPECT_EQ(worn.structs[1].get_int("ArmorPart_Belt"), 4);
    EXPECT_FALSE(worn.structs[1].contains("xArmorPart_Belt"));
    EXPECT_EQ(worn.structs[1].get_int("ModelPart1"), 9);
    EXPECT_EQ(worn.structs[0].get_int("ModelPart1"), 12);
    for (const PendingChange& row : ed().pending_changes())
        EXPECT_TRUE(row.where == QLatin1String("match armour") || row.where == QLatin1String("match hat"))
            << row.where.toStdString();
    EXPECT_FALSE(QFileInfo::exists(hak_folder()));
}

// The decisions of one repair are one undo step, and a row of one goes with the rest.
TEST_F(AppearanceFixTest, FlowUndoTakesARepairsDecisionsBackTogether)
{
    // Compares the whole tree as written bytes, so a change left behind in any field would show.
    const Bytes before = write_gff(ed().module_tree());
    ItemReport armour = broken("armour");
    armour.match_fields = {{"ArmorPart_Pelvis", 7}, {"ModelPart1", 9}};
    ItemReport hat = broken("hat");
    hat.match_fields = {{"ModelPart1", 12}};
    const std::vector<Decision> decisions{
        {path({{"Mod_PlayerList", 0}, {"Equip_ItemList", 1}}), armour, "match"},
        {path({{"Mod_PlayerList", 0}, {"Equip_ItemList", 0}}), hat, "match"}};
    apply(decisions);
    // Makes sure the repair logged more than two commands; otherwise a single undo that restores
    // everything would prove nothing about grouping.
    ASSERT_GT(ed().command_log().size(), 2u);
    const Bytes after = write_gff(ed().module_tree());
    ASSERT_TRUE(ed().undo());
    EXPECT_EQ(write_gff(ed().module_tree()), before);
    EXPECT_FALSE(ed().can_undo());
    ASSERT_TRUE(ed().redo());
    EXPECT_EQ(write_gff(ed().module_tree()), after);
    // Takes a copy of the row, since the discard changes the pending changes. Discarding this one
    // row must take the armour's fields back as well.
    const PendingChange hat_row = ed().pending_changes().back();
    ASSERT_TRUE(ed().discard_change(hat_row.kind, hat_row.key));
    EXPECT_EQ(write_gff(ed().module_tree()), before);
    EXPECT_TRUE(ed().pending_changes().empty());
}

TEST_F(AppearanceFixTest, ExtractsPackEachSourceOnceIntoTheSavesHakAndStageTheHakList)
{
    SetUpReader();
    const ApplySummary s = apply(two_extracts());
    EXPECT_EQ(s.edited, 2);
    // Four copies make three files, as the shared texture is packed once.
    EXPECT_EQ(s.files_written, 3);
    EXPECT_TRUE(s.notes.isEmpty());
    // The names are the sources' own in lower case: iHelm_100 becomes ihelm_100.tga, and the new
    // name ihelm_200 from the plan is not used.
    EXPECT_EQ(hak_contents(hak_file()), (std::map<QString, Bytes>{{"ihelm_100.tga", "hat icon"},
                                                                  {"shared_tex.tga", SHARED_TEXTURE},
                                                                  {"wdagg_b_100.mdl", "dagger model"}}));
    EXPECT_EQ(module_hak_names(ed()), (QStringList{"cep2_core0", "hm_0badc0de"}));
    EXPECT_EQ(hak_manifest(hak_folder()), QStringList{"hm_0badc0de.hak"});
    for (const PendingChange& row : ed().pending_changes())
        EXPECT_EQ(row.where, QStringLiteral("fix appearances"));
    // The items keep their own numbers: the art is packed under its own names.
    EXPECT_EQ(player().get_list("Equip_ItemList")->structs[0].get_int("ModelPart1"), 5);

    // Undo takes back the staged hak entry; the hak and the manifest stay for the removal action.
    while (ed().undo()) {
    }
    EXPECT_EQ(module_hak_names(ed()), QStringList{"cep2_core0"});
    EXPECT_TRUE(QFileInfo::exists(hak_file()));
    EXPECT_EQ(hak_manifest(hak_folder()), QStringList{"hm_0badc0de.hak"});
}

TEST_F(AppearanceFixTest, AnItemWithAMissingSourceIsNotedAndPacksNothing)
{
    SetUpReader();
    // Two of the five sources are missing, with one that exists between them and another after
    // them, so the search has to go on past the first gap for both to be noted.
    std::vector<Decision> decisions{{path({{"Mod_PlayerList", 0}, {"Equip_ItemList", 0}}),
                                     extract("hat", {{"iHelm_100", 3, "x"},
                                                     {"gone_a", 3, "x"},
                                                     {"Shared_Tex", 3, "x"},
                                                     {"gone_b", 2002, "x"},
                                                     {"wdagg_b_100", 2002, "x"}}),
                                     "extract"}};
    ApplySummary s = apply(decisions);
    EXPECT_EQ(s.notes, (QStringList{"hat: source gone_a missing", "hat: source gone_b missing"}));
    EXPECT_EQ(s.edited, 0);
    EXPECT_FALSE(ed().has_edits());
    EXPECT_FALSE(QFileInfo::exists(hak_file()));

    // The dagger is complete and is packed although the hat fails again. The hak gets shared_tex
    // through the dagger's plan, while the hat's icon, which was found, stays out.
    decisions.push_back(two_extracts()[1]);
    s = apply(decisions);
    EXPECT_EQ(s.edited, 1);
    EXPECT_EQ(hak_contents(hak_file()), (std::map<QString, Bytes>{{"shared_tex.tga", SHARED_TEXTURE},
                                                                  {"wdagg_b_100.mdl", "dagger model"}}));
}

TEST_F(AppearanceFixTest, AFailurePartWayLeavesNothingStagedAndTheHakFolderAsItWas)
{
    SetUpReader();
    // An earlier run's hak, which saves already list: a failed run must give it back unchanged.
    apply({two_extracts()[0]});
    // Drops the staged hak entry only; the hak and its manifest stay in the folder as the earlier
    // run's files.
    ed().discard();

    ItemReport hat = broken("hat");
    hat.match_fields = {{"ModelPart1", 12}};
    ItemReport sword = broken("sword");
    // The field does not exist, so this match is refused after the hat's match has already been
    // staged.
    sword.match_fields = {{"NoSuchField", 1}};
    struct Case {
        const char* name;
        std::function<void(GffStruct& root)> change;
        std::vector<Decision> decisions;
        const char* message;
    };
    // Each case begins with a good match, so there is always something staged to take back. They
    // fail at different points: at a later match, at an empty hak list, and at the hak list once
    // the hak is on disk.
    const std::vector<Case> cases{
        {"a refused match after a good one",
         {},
         {{path({{"Mod_PlayerList", 0}, {"Equip_ItemList", 0}}), hat, "match"},
          {path({{"Mod_PlayerList", 0}, {"ItemList", 1}, {"ItemList", 0}}), sword, "match"},
          two_extracts()[1]},
         "no field 'NoSuchField' at that path"},
        {"no hak list",
         [](GffStruct& root) { root.set("Mod_HakList", GffField::list({})); },
         {{path({{"Mod_PlayerList", 0}, {"Equip_ItemList", 0}}), hat, "match"}, two_extracts()[1]},
         "module has no Mod_HakList to extend"},
        {"a hak list whose entry has no name to copy, met after the hak was written",
         [](GffStruct& root) { root.set("Mod_HakList", GffField::list(GffList({GffStruct(8)}))); },
         {{path({{"Mod_PlayerList", 0}, {"Equip_ItemList", 0}}), hat, "match"}, two_extracts()[1]},
         "the first entry of Mod_HakList has no Mod_Hak name to copy"},
    };
    // With an earlier run's hak in the folder, then with none.
    for (const bool earlier : {true, false}) {
        // The pass without an earlier hak has to come second, because it deletes the files that
        // the first pass relies on.
        if (!earlier) QDir(hak_folder()).removeRecursively();
        // Taken once for all the cases, so what one failed run left behind would also show in the
        // next.
        const auto before = save_builder::snapshot(hak_folder());
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (earlier ? ", after an earlier run" : ""));
            open(c.change);
            // A copy and not a reference, or the later comparison would set the tree against
            // itself.
            const GffStruct root_before = ed().module_root();
            try {
                apply(c.decisions);
                ADD_FAILURE() << "applied";
            } catch (const SaveEditError& e) {
                EXPECT_EQ(e.message(), QLatin1String(c.message));
            }
            EXPECT_FALSE(ed().has_edits());
            // The failed run must leave no redo step either, or the user could bring the half-done
            // repair back.
            EXPECT_FALSE(ed().can_redo());
            EXPECT_FALSE(ed().can_undo());
            EXPECT_TRUE(ed().module_root() == root_before);
            EXPECT_EQ(save_builder::snapshot(hak_folder()), before);
        }
    }
}

TEST_F(AppearanceFixTest, AHakFileTheManifestDoesNotListIsNeverReplaced)
{
    SetUpReader();
    put_file(hak_file(), "a hak of the user's own");
    EXPECT_THROW(apply(two_extracts()), SaveEditError);
    EXPECT_EQ(file_bytes(hak_file()), QByteArray("a hak of the user's own"));
    EXPECT_FALSE(ed().has_edits());
    // A refused run must not leave a manifest, since one that listed this name would let the next
    // run replace the user's hak.
    EXPECT_FALSE(QFile::exists(QDir(hak_folder()).filePath(APPEARANCE_MANIFEST)));
}

// The whole repair over art built in code: a module that lists only MODULE_HAK, and a helm and a
// cloak whose art only the player's CUSTOM_HAK holds.
TEST_F(AppearanceFixTest, OverARealHakFolderTheFixPacksTheArtOnceAndItsRemovalLeavesTheFolderAsItWas)
{
    using namespace art_fixtures;
    ArtWorld world;
    ASSERT_TRUE(world.valid());
    add_standard_art(world);
    ASSERT_TRUE(world.write());
    const QString folder = world.hak_folder();
    // Taken once the art is on disk, so the last check asks that the removal takes away the
    // repair's files and nothing else.
    const auto folder_before = save_builder::snapshot(folder);

    // The helm with part 100 and the cloak with part 7 need the custom art; the plain helm with
    // part 1 must not be reported, which gives the two reports expected below.
    open([](GffStruct& root) {
        GffStruct& p = root.get_list("Mod_PlayerList")->structs[0];
        GffStruct helm = item(0, "custom_helm");
        helm.set("ModelPart1", byte(100));
        GffStruct cloak = item(1, "custom_cloak");
        cloak.set("ModelPart1", byte(7));
        GffStruct plain = item(0, "plain_helm");
        plain.set("ModelPart1", byte(1));
        p.set("Equip_ItemList", GffField::list(GffList({helm, plain})));
        p.set("ItemList", GffField::list(GffList({cloak})));
        root.set("Mod_HakList", GffField::list(GffList({hak_entry("module_art")})));
    });
    // Here the name comes from the save itself, unlike the fixed one in apply(), so naming and
    // packing are tested together.
    const QString name = hak_name_for(source_name(ed()));
    const QString file = QDir(folder).filePath(name + QStringLiteral(".hak"));

    // The target haks are what the module is taken to list, so passing other haks asks whether the
    // items would still be broken. Views and reconciler are built anew for each run, and the art
    // is read from the original stack, which holds what the target lacks.
    const auto run = [&](const QStringList& target_haks) {
        const ArtViews views = art_views(world, target_haks);
        brinmarch::IconReconciler reconciler(views.original, views.target, views.original_stack,
                                             views.target_stack);
        std::vector<Decision> decisions;
        for (auto& [item_path, report] : collect_reports(reconciler, player(), false))
            decisions.push_back({item_path, report, QStringLiteral("extract")});
        const ApplySummary summary = apply_decisions(ed(), *views.original_stack, decisions, folder, name);
        return std::pair{decisions.size(), summary};
    };

    const auto [reported, first] = run({MODULE_HAK});
    EXPECT_EQ(reported, 2u);
    EXPECT_EQ(first.edited, 2);
    EXPECT_TRUE(first.notes.isEmpty()) << first.notes.join(u'\n').toStdString();
    const auto packed = hak_contents(file);
    // The number reported must equal the entries in the hak, so no resource is counted twice.
    EXPECT_EQ(first.files_written, int(packed.size()));
    // The helm needs its texture besides its icon and model, so the plan has to follow what the
    // model uses.
    for (const char* resource : {"ihelm_100.tga", "helm_100.mdl", "helm100_tex.tga"})
        EXPECT_TRUE(packed.count(QLatin1String(resource))) << resource;
    EXPECT_EQ(module_hak_names(ed()), (QStringList{"module_art", name}));
    EXPECT_EQ(hak_manifest(folder), QStringList{name + QStringLiteral(".hak")});

    // Once the save lists the hak, nothing is broken any more, and running again changes nothing.
    const auto pending = ed().pending_changes();
    const auto after_first = save_builder::snapshot(folder);
    // With the repair's own hak among the targets the collecting finds nothing, so an empty list
    // of decisions is applied and must leave the files and pending changes alone.
    const auto [reported_again, second] = run({MODULE_HAK, name + QStringLiteral(".hak")});
    EXPECT_EQ(reported_again, 0u);
    EXPECT_EQ(second.edited, 0);
    EXPECT_EQ(save_builder::snapshot(folder), after_first);
    EXPECT_EQ(ed().pending_changes().size(), pending.size());

    // The same decisions again, against the module's view: the same hak, listed once.
    EXPECT_EQ(run({MODULE_HAK}).second.edited, 2);
    // Packing the same art again must give the same bytes, or each further run would alter a hak
    // that saves already list.
    EXPECT_EQ(save_builder::snapshot(folder), after_first);
    EXPECT_EQ(module_hak_names(ed()), (QStringList{"module_art", name}));

    EXPECT_EQ(remove_haks(folder), 1);
    EXPECT_EQ(save_builder::snapshot(folder), folder_before);
}

TEST_F(AppearanceFixTest, AHakFolderThatCannotBeWrittenRaisesTheFileErrorAndStagesNothing)
{
    SetUpReader();
    // A file stands where the folder should be, so the folder cannot be made and the write fails.
    put_file(hak_folder(), "a file where the folder should be");
    ItemReport hat = broken("hat");
    hat.match_fields = {{"ModelPart1", 12}};
    std::vector<Decision> decisions = two_extracts();
    // The match goes first, so an edit is already staged when the write fails and has to be taken
    // back.
    decisions.insert(decisions.begin(), {path({{"Mod_PlayerList", 0}, {"Equip_ItemList", 0}}), hat, "match"});
    // The error comes through as the file layer's own type, not as the SaveEditError that a
    // refused repair raises.
    EXPECT_THROW(apply(decisions), brinmarch::IoError);
    EXPECT_FALSE(ed().has_edits());
    EXPECT_EQ(file_bytes(hak_folder()), QByteArray("a file where the folder should be"));
}
