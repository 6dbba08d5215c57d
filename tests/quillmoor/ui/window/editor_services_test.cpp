/*
 * Exercises the services a save editor window offers its screens: the character summary, item
 * labels, folders, portraits, the hak stack and its tables, PRC advice and item icons. A fixture
 * moves the home and settings folders into a temporary directory, writes small saves and haks
 * there, and opens windows on them through a test host whose fields the tests change. Many tests
 * read a service, change one input such as a staged edit, a file, the selected save or a host
 * setting, then read again; an equal pointer means the cached object was kept, a different one
 * that it was made anew. The PRC tests swap in a table reader that can hold a background build at
 * a known point. Tests on real files skip themselves when those are absent.
 */
#include "quillmoor/ui/window/window.h"

#include "quillmoor/edits/character_edits.h"
#include "quillmoor/ui/screens/character_screen.h"

#include "quillmoor/ui/window/editor_services.h"

#include "brinmarch/formats/bic_reader.h"
#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_reader.h"
#include "brinmarch/formats/gff_writer.h"
#include "brinmarch/formats/tga_reader.h"
#include "brinmarch/game_data/hak_stack.h"
#include "brinmarch/game_data/item_names.h"
#include "brinmarch/game_data/item_property_tables.h"
#include "brinmarch/game_data/look_tables.h"
#include "brinmarch/rules/ability_breakdown.h"
#include "brinmarch/rules/prc_advisor.h"
#include "quillmoor/errors.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/app/settings.h"
#include "quillmoor/ui/icons/icons.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/test_host.h"
#include "quillmoor/ui/ui_test_support.h"
#include "support/art_fixtures.h"
#include "support/corpus.h"
#include "support/erf_builder.h"
#include "support/memory_table_reader.h"
#include "support/save_builder.h"
#include "support/test_edits.h"
#include "support/tlk_builder.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>

using namespace quillmoor;
using namespace quillmoor::ui;
using brinmarch::GffField;
using brinmarch::GffList;
using brinmarch::GffStruct;
using brinmarch::GffType;

namespace {

// Resource type the test haks give their table entries. An archive entry is identified by its name
// together with its type, so `feat` must carry this one to be found as a table.
constexpr int RES_2DA = 2017;

// Writes a file and makes its parent folders first. A fatal assertion returns only from the
// function it stands in, so after a failed write the test is marked as failed but its body still
// runs on.
void put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_TRUE(erf_builder::write_file(path, bytes)) << path.toStdString();
}

// A hak whose feat table knows feat 2000 and whose class table has one row, so an index build
// reads at least one class.
QByteArray prc_hak()
{
    // The `****` cells are the 2DA notation for an empty value. Knight therefore names no feat
    // table and grants nothing, which is why feat 2000 comes out as "standalone" when it is
    // classified from this hak alone.
    return erf_builder::build({{QStringLiteral("feat"), RES_2DA, "2DA V2.0\n\nLABEL SPELLID\n2000 FEAT_TEST ****\n"},
                               {QStringLiteral("classes"), RES_2DA, "2DA V2.0\n\nLabel FeatsTable\n0 Knight ****\n"}});
}

// Puts a hak into the module's hak list, as the session's hak edit would.
struct AddHak {
    static constexpr const char* NAME = "test_add_hak";
    QByteArray name;
    void apply(SaveEditor& ed) const
    {
        // Works on the session's own module tree, so the change is visible to whoever reads that
        // tree next. A module without the list is refused with SaveEditError before anything has
        // been touched.
        GffList* haks = ed.module_root().get_list("Mod_HakList");
        if (!haks)
            throw SaveEditError(QStringLiteral("no hak list"));
        GffStruct entry(8);
        entry.set("Mod_Hak", GffField::string(GffType::CExoString, name));
        haks->structs.push_back(entry);
        // The tree was changed directly, so the edit itself must name the resource it touched;
        // `module` with type 2014 is also how these tests pack that entry. stage() then lists the
        // change, and both must follow the push so that a refused edit leaves no trace.
        ed.mark_raw_dirty(QStringLiteral("module"), 2014);
        ed.stage({QStringLiteral("hak"), {QString::fromLatin1(name)}, QStringLiteral("Haks"), QString::fromLatin1(name)});
    }
};

// The lookup fails instead of answering, which must count as having no lookup at all: the window
// then searches its own folders, unlike an answer of "none", which it takes as final.
struct ThrowingPortraitHost : ui_test::TestHost {
    std::optional<PortraitAnswer> portrait_path(const QString&, const QStringList&) const override
    {
        throw std::runtime_error("host lookup broke");
    }
};

// Only settings() fails. The m_settings field can still be filled in, so a test can tell a caught
// failure from a setting that was simply off.
struct ThrowingSettingsHost : ui_test::TestHost {
    HostSettings settings() const override { throw std::runtime_error("settings gone"); }
};

// Gives each test its own home, user folder and saves folder. Windows keep using the host they
// were given, so a host must outlive its windows: m_host belongs to the fixture, while windows are
// locals of the test body and are gone before it.
class WindowServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        set_theme(QStringLiteral("dark"));
        // The settings folder follows the home folder: keep each test's cache files to itself.
        m_old_home = qgetenv("HOME");
        m_home = m_dir.filePath(QStringLiteral("home"));
        QDir().mkpath(m_home);
        qputenv("HOME", m_home.toLocal8Bit());
        // XDG_CONFIG_HOME takes precedence over the .config folder below HOME. If only HOME were
        // moved, a value already set in the environment would still send cache files to the real
        // settings folder.
        m_old_config = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QDir(m_home).filePath(QStringLiteral(".config")).toLocal8Bit());
        m_user = m_dir.filePath(QStringLiteral("user"));
        m_saves = QDir(m_user).filePath(QStringLiteral("saves"));
        QDir().mkpath(m_saves);
        // Only the user folder is set. game_root stays empty until a test fills it in, so by
        // default these tests run as if no game were installed.
        m_host.m_ctx.game_user_dir = m_user;
    }
    void TearDown() override
    {
        qputenv("HOME", m_old_home);
        qputenv("XDG_CONFIG_HOME", m_old_config);
    }

    // A save of the synthetic character listing `haks` in its module.
    SaveGame write(const QString& name, const QList<QByteArray>& haks = {},
                   std::optional<save_builder::Parts> parts = std::nullopt)
    {
        // The parts are a private copy, so setting the hak list below never alters what the caller
        // passed in. Without parts the synthetic character is used.
        save_builder::Parts p = parts ? std::move(*parts) : save_builder::synthetic_parts();
        GffList list;
        for (const QByteArray& hak : haks) {
            GffStruct entry(8);
            entry.set("Mod_Hak", GffField::string(GffType::CExoString, hak));
            list.structs.push_back(entry);
        }
        // Always replaces the list, even with an empty one. That way AddHak finds a list to append
        // to, but a hak list that came in with `parts` is lost; a test that needs its own list has
        // to call write_save() itself.
        p.module.root.set("Mod_HakList", GffField::list(std::move(list)));
        return SaveGame{save_builder::write_save(m_saves, name, p), QStringLiteral("Bree")};
    }

    // The archive goes to the user folder's `hak` directory. Installing a hak does not put it in
    // use: a save's module must list the same name, without the extension, before it joins the
    // stack.
    void install_hak(const QString& name, const QByteArray& bytes)
    {
        put(QDir(m_user).filePath(QStringLiteral("hak/%1.hak").arg(name)), bytes);
    }

    // A null host means the fixture's m_host, so a window with no host at all cannot be made here
    // and has to be constructed directly. The empty ScreenBuilders passes no screens in, which
    // leaves the services as the thing under test.
    std::unique_ptr<SaveEditorWindow> window(std::vector<SaveGame> saves, EditorHost* host = nullptr)
    {
        return std::make_unique<SaveEditorWindow>(std::move(saves), host ? host : &m_host, nullptr, ScreenBuilders{});
    }

    // Works out the cache path separately from the services, so the tests also fix the folder and
    // the naming scheme. The fingerprint comes from the hak files in the stack, hence two saves
    // with equal stacks share one file and a different set gets another.
    QString cache_file(const brinmarch::HakStack& stack) const
    {
        return QDir(m_home).filePath(QStringLiteral(".config/quillmoor/prc_cache/prc_feat_index_%1.json")
                                         .arg(brinmarch::hak_fingerprint(stack.haks())));
    }

    // Declared before the other members and so destroyed after them; its destructor deletes the
    // whole tree, including the home folder and the cache files.
    QTemporaryDir m_dir;
    QByteArray m_old_home;
    QByteArray m_old_config;
    QString m_home, m_user, m_saves;
    ui_test::TestHost m_host;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// The character

TEST_F(WindowServicesTest, CharacterIsParsedOncePerKeyAndAgainAfterEachChangeWhileStaged)
{
    // The rank of skill 0 shows which bytes were parsed: 4 in the file, then 9 and 11 from the
    // staged edits, and 4 again after the discard.
    auto w = window({write(QStringLiteral("000001 - One"))});
    const auto first = w->services().character_info();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name, QStringLiteral("Aldra Vennick"));
    EXPECT_EQ(first->skill_ranks.at(0), 4);
    EXPECT_TRUE(w->services().character_is_female());
    EXPECT_EQ(w->services().character_info(), first) << "nothing staged: the file is parsed once";
    w->notify_changed();
    EXPECT_EQ(w->services().character_info(), first) << "a change that is not the character's keeps the summary";

    // Going from nothing staged to something staged is noticed without a notification. A further
    // edit on top is not: rank 11 shows up only after notify_changed(), and until then callers get
    // the summary that was made at rank 9.
    w->session().record(test_edits::SetSkill{0, 9});
    const auto staged = w->services().character_info();
    ASSERT_TRUE(staged);
    EXPECT_NE(staged, first);
    EXPECT_EQ(w->services().character_info(), staged) << "no notify_changed() in between: the cached summary";
    w->session().record(test_edits::SetSkill{0, 11});
    EXPECT_EQ(w->services().character_info(), staged);
    w->notify_changed();
    const auto after = w->services().character_info();
    EXPECT_NE(after, staged);
    EXPECT_EQ(after->skill_ranks.at(0), 11) << "the staged bytes, before anything is written";
    // The older summary is still held here while newer ones exist. A change must produce a new
    // object and may not update the shared one in place, or a screen holding it would see values
    // shift under it.
    EXPECT_EQ(first->skill_ranks.at(0), 4) << "a summary handed out earlier is never changed";

    w->session().discard();
    w->notify_changed();
    const auto discarded = w->services().character_info();
    EXPECT_NE(discarded, after);
    EXPECT_EQ(discarded->skill_ranks.at(0), 4) << "edits gone: parsed from the file again";
}

TEST_F(WindowServicesTest, CharacterReadAgainWhenTheGameRewritesPlayerBic)
{
    const SaveGame save = write(QStringLiteral("000001 - One"));
    auto w = window({save});
    const auto before = w->services().character_info();
    ASSERT_TRUE(before);
    save_builder::Parts parts = save_builder::synthetic_parts();
    brinmarch::Gff bic = brinmarch::read_gff(parts.player_bic);
    // The synthetic character counts as female, so setting Gender to 0 flips character_is_female()
    // to false and proves that the new bytes were parsed, not merely that a new object was
    // returned.
    bic.root.set("Gender", GffField::integer(GffType::Byte, 0));
    // The trailing zeros make the file longer. The rewrite can then be told by its size even if
    // both writes fall within one step of the file system's clock.
    put(QDir(save.folder).filePath(QStringLiteral("player.bic")), brinmarch::write_gff(bic) + QByteArray(64, '\0'));
    const auto after = w->services().character_info();
    ASSERT_TRUE(after);
    EXPECT_NE(after, before);
    EXPECT_FALSE(w->services().character_is_female());
}

TEST_F(WindowServicesTest, CharacterAbsentWithoutASaveOrWithoutPlayerBic)
{
    EXPECT_FALSE(window({})->services().character_info());
    save_builder::Parts parts = save_builder::synthetic_parts();
    // With empty bytes for the character the save is written without one. The window still selects
    // the save, so the missing summary below is due to the character and not to a missing save.
    parts.player_bic.clear();
    auto w = window({write(QStringLiteral("000001 - No bic"), {}, parts)});
    ASSERT_TRUE(w->save());
    EXPECT_FALSE(w->services().character_info());
    // False is also the answer when there is no character, so it does not by itself mean that a
    // character was read and found not to be female.
    EXPECT_FALSE(w->services().character_is_female());
    EXPECT_FALSE(w->has_session()) << "reading the character never opens a session";
}

TEST_F(WindowServicesTest, CharacterItemNamesComeFromTheTalkTable)
{
    const QString game = m_dir.filePath(QStringLiteral("game"));
    // StrRefs count from 0, so the five empty strings in front place "Longsword" at StrRef 5.
    put(QDir(game).filePath(QStringLiteral("dialog.tlk")),
        fixtures::build_tlk_strings({"", "", "", "", "", "Longsword"}));
    m_host.m_ctx.game_root = game;
    save_builder::Parts parts = save_builder::synthetic_parts();
    brinmarch::Gff bic = brinmarch::read_gff(parts.player_bic);
    GffList* items = bic.root.get_list("ItemList");
    ASSERT_TRUE(items && !items->structs.empty());
    // The name holds StrRef 5 and no text of its own, so the only place "Longsword" can come from
    // is the dialog.tlk written above.
    items->structs[0].set("LocalizedName", GffField::locstring(brinmarch::LocString{5, {}}));
    parts.player_bic = brinmarch::write_gff(bic);
    auto w = window({write(QStringLiteral("000001 - Tlk"), {}, parts)});
    const auto info = w->services().character_info();
    ASSERT_TRUE(info);
    ASSERT_FALSE(info->inventory_items.empty());
    EXPECT_EQ(info->inventory_items[0].name, QStringLiteral("Longsword"));
}

// ---------------------------------------------------------------------------------------------
// Items

namespace {
// The session's item record has a `named` flag and may lack a stack size.
struct EditableLike {
    // item_label() accepts this type although it is unrelated to InventoryItem, so it goes by the
    // field names. Renaming a field here or in the label code breaks that match.
    QString name;
    qint64 name_strref = -1;
    bool named = false;
    std::optional<int> stack_size;
};
} // namespace

TEST_F(WindowServicesTest, ItemLabels)
{
    // The seven strings give three kinds of reference: StrRef 5 has text, StrRef 6 exists but is
    // empty, and StrRef 900 lies past the end of the table.
    const QString game = m_dir.filePath(QStringLiteral("game"));
    put(QDir(game).filePath(QStringLiteral("dialog.tlk")),
        fixtures::build_tlk_strings({"", "", "", "", "", "Longsword", ""}));
    m_host.m_ctx.game_root = game;
    auto w = window({});
    struct Case {
        const char* what;
        ItemNaming item;
        QString label;
    };
    // The placeholder for an item that has no readable name. The label code must see it as "no
    // name" and not as text to prefer over the talk table.
    const QString unnamed = QStringLiteral("(unnamed: nw_wswls001)");
    // The fields run name, named flag, StrRef, stack size. An item's own name wins when the flag
    // is set; otherwise talk-table text wins if there is any, and the stored name is the fallback.
    // A count is added only above 1: {unnamed, false, 5, 3} finds "Longsword" at StrRef 5 and
    // becomes "Longsword (3)", while 1, 0, -4 and a missing size add nothing.
    const std::vector<Case> cases = {
        {"named, talk-table text differs", {QStringLiteral("Hrothgar's Blade"), true, 5, 1}, "Hrothgar's Blade"},
        {"unnamed, StrRef with text", {unnamed, false, 5, 1}, "Longsword"},
        {"StrRef -1", {QStringLiteral("Stored"), false, -1, 1}, "Stored"},
        {"StrRef with empty text", {QStringLiteral("Stored"), false, 6, 1}, "Stored"},
        {"StrRef past the table", {QStringLiteral("Stored"), false, 900, 1}, "Stored"},
        {"stack 45", {QStringLiteral("Arrow"), false, -1, 45}, "Arrow (45)"},
        {"stack 0", {QStringLiteral("Arrow"), false, -1, 0}, "Arrow"},
        {"stack missing", {QStringLiteral("Arrow"), false, -1, std::nullopt}, "Arrow"},
        {"stack negative", {QStringLiteral("Arrow"), false, -1, -4}, "Arrow"},
        {"talk-table name with a stack", {unnamed, false, 5, 3}, "Longsword (3)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(w->services().item_label(c.item), c.label) << c.what;

    // One of the player's items: a standard item whose talk-table text is not there says what it
    // is, and its resref; any name that can be read stays.
    const std::vector<Case> player = {
        {"no text anywhere, base item known", {unnamed, false, 900, 1, 1, QStringLiteral("nw_wswls001")},
         "Longsword (nw_wswls001)"},
        {"no text anywhere, no resref", {unnamed, false, -1, 2, 1, QString()}, "Longsword (2)"},
        {"no text anywhere, base item unknown", {unnamed, false, 900, 1, 99999, QStringLiteral("nw_wswls001")},
         unnamed},
        {"talk-table name", {unnamed, false, 5, 1, 1, QStringLiteral("nw_wswls001")}, "Longsword"},
        {"its own name", {QStringLiteral("Hrothgar's Blade"), true, -1, 1, 1, QStringLiteral("x")},
         "Hrothgar's Blade"},
    };
    // Two more fields matter here, the base item and the resref, and they count only once no name
    // can be read. Base item 1 then gives "Longsword", followed by the resref in brackets if there
    // is one; the unknown base item 99999 leaves the placeholder standing.
    for (const Case& c : player)
        EXPECT_EQ(w->services().player_item_label(c.item), c.label) << c.what;

    // The same rules through the game library's own item type. item_name() leaves the count off
    // and item_label() adds it: with 45 in the stack the results are "Longsword" and "Longsword
    // (45)".
    brinmarch::InventoryItem item;
    item.name = unnamed;
    item.name_strref = 5;
    item.stack_size = 45;
    EXPECT_EQ(w->services().item_name(item), QStringLiteral("Longsword"));
    EXPECT_EQ(w->services().item_label(item), QStringLiteral("Longsword (45)"));
    // A stored size of 0 is read as 1, so code that works with the count does not treat an item
    // that is present as none.
    item.stack_size = 0;
    EXPECT_EQ(item_stack_size(item), 1);
    EXPECT_EQ(w->services().item_label(EditableLike{QStringLiteral("Own"), 5, true, std::nullopt}), QStringLiteral("Own"));
    EXPECT_EQ(w->services().item_label(EditableLike{unnamed, 5, false, 12}), QStringLiteral("Longsword (12)"));
}

// ---------------------------------------------------------------------------------------------
// Folders, settings and portraits

TEST_F(WindowServicesTest, FoldersAndClassLevelSwitchFollowTheHost)
{
    // One window stays open while the host's fields change, so a value copied when the window was
    // made would fail here. The folders are not checked for existence either: no `hak` folder has
    // been created, yet its path is returned.
    auto w = window({});
    EXPECT_EQ(w->services().hak_dir(), QDir(m_user).filePath(QStringLiteral("hak")));
    EXPECT_FALSE(w->services().game_root());
    m_host.m_ctx.game_root = QStringLiteral("/games/nwn");
    EXPECT_EQ(w->services().game_root(), QStringLiteral("/games/nwn"));
    EXPECT_FALSE(w->services().class_level_editing_enabled());
    m_host.m_settings.enable_class_level_editing = true;
    EXPECT_TRUE(w->services().class_level_editing_enabled()) << "read on every call";
    m_host.m_ctx.game_user_dir.reset();
    EXPECT_FALSE(w->services().hak_dir());

    // The setting is switched on in the field, so a result of false can only mean that the
    // exception was caught and turned into the cautious answer.
    ThrowingSettingsHost broken;
    broken.m_settings.enable_class_level_editing = true;
    EXPECT_FALSE(window({}, &broken)->services().class_level_editing_enabled());
    // Built without the helper because that would replace the null host with m_host. No host gives
    // the same answer as one whose settings cannot be read.
    EXPECT_FALSE(SaveEditorWindow({}, nullptr, nullptr, ScreenBuilders{}).services().class_level_editing_enabled());
}

TEST_F(WindowServicesTest, PortraitFoldersNearestFirstOnlyThoseThatExist)
{
    // Below the game folder only `portraits` is created, so its override folders must be missing
    // from the result. Order matters because the first folder that holds a picture decides which
    // one is shown.
    const QString game = m_dir.filePath(QStringLiteral("game"));
    for (const QString& sub : {QStringLiteral("ovr"), QStringLiteral("Override"), QStringLiteral("portraits")})
        QDir().mkpath(QDir(m_user).filePath(sub));
    QDir().mkpath(QDir(game).filePath(QStringLiteral("portraits")));
    m_host.m_ctx.game_root = game;
    const SaveGame save = write(QStringLiteral("000001 - One"));
    auto w = window({save});
    EXPECT_EQ(w->services().portrait_dirs(&save),
              (QStringList{save.folder, QDir(m_user).filePath(QStringLiteral("ovr")),
                           QDir(m_user).filePath(QStringLiteral("Override")),
                           QDir(m_user).filePath(QStringLiteral("portraits")),
                           QDir(game).filePath(QStringLiteral("portraits"))}));
    // Without a save only the save's own folder drops out: five entries become four.
    EXPECT_EQ(w->services().portrait_dirs(nullptr).size(), 4);
}

TEST_F(WindowServicesTest, PortraitPathTakesTheHostsAnswerAsFinal)
{
    const SaveGame save = write(QStringLiteral("000001 - One"));
    // The resref asked for is "po_custom_" and the file on disk is "po_custom_m.tga", so the
    // window's search has to add the size letter and the extension itself.
    const QString in_save = QDir(save.folder).filePath(QStringLiteral("po_custom_m.tga"));
    put(in_save, QByteArray(32, '\0'));
    ThrowingPortraitHost throwing;
    // The throwing host gets the same folders as m_host, so its case and the "no host lookup" case
    // differ only in how the lookup ends.
    throwing.m_ctx = m_host.m_ctx;
    struct Case {
        const char* what;
        // Two levels, because "the host cannot look up" and "the host looked and found nothing"
        // lead to different results. An outer none lets the window search; an inner none ends the
        // lookup even though the save holds a matching file.
        std::optional<std::optional<QString>> host_answer; // outer none: the host has no lookup
        EditorHost* host;
        QString resref;
        std::optional<QString> expected;
    };
    // In the empty resref case the host is ready with a path and the result is still none, so the
    // resref is checked before the host's answer is used. A resref with "../" is refused by the
    // window's own search, which could otherwise read outside the portrait folders.
    const std::vector<Case> cases = {
        {"no host lookup: the window searches", std::nullopt, &m_host, "po_custom_", in_save},
        {"host answers none", std::optional<QString>(), &m_host, "po_custom_", std::nullopt},
        {"host answers a path", QStringLiteral("/host/p.tga"), &m_host, "po_custom_", QStringLiteral("/host/p.tga")},
        {"host lookup throws: the window searches", std::nullopt, &throwing, "po_custom_", in_save},
        {"empty resref", QStringLiteral("/host/p.tga"), &m_host, "", std::nullopt},
        {"resref leaving its folder", std::nullopt, &m_host, "../po_custom_", std::nullopt},
    };
    for (const Case& c : cases) {
        // Set before the window is made, and each case gets a new window, so an answer kept by an
        // earlier window cannot satisfy a later case.
        m_host.m_portrait = c.host_answer ? std::optional<PortraitAnswer>(PortraitAnswer{*c.host_answer}) : std::nullopt;
        auto w = window({save}, c.host);
        EXPECT_EQ(w->services().portrait_path(c.resref, &save), c.expected) << c.what;
    }
}

// ---------------------------------------------------------------------------------------------
// Game tables

TEST_F(WindowServicesTest, HakStackFollowsTheStagedHakListAndTablesFollowTheStack)
{
    // The hak is on disk from the start but no save lists it, so the first stack must be empty. It
    // also contains nothing, which means that the new tables further down are due to the changed
    // stack and not to changed rows.
    install_hak(QStringLiteral("extra_races"), erf_builder::build({}));
    auto w = window({write(QStringLiteral("000001 - One"))});
    const auto stack = w->services().hak_stack();
    ASSERT_TRUE(stack);
    EXPECT_TRUE(stack->haks().isEmpty());
    EXPECT_FALSE(w->has_session()) << "without a session the archive's own hak list is read";
    const auto races = w->services().race_table();
    const auto classes = w->services().class_table();
    ASSERT_TRUE(races && classes);
    EXPECT_FALSE(w->has_session());
    // Opening the session moves the source of the hak list from the archive to the session's
    // module tree. Both name the same haks, so tables already handed out must survive the move.
    w->session();
    EXPECT_EQ(w->services().race_table(), races) << "an equal stack keeps the table";
    EXPECT_EQ(w->services().class_table(), classes);

    // There is no notify_changed() after this edit. Unlike the character summary, the stack is
    // checked against the staged hak list on each request.
    w->session().record(AddHak{"extra_races"});
    const auto staged = w->services().hak_stack();
    ASSERT_TRUE(staged);
    EXPECT_EQ(staged->haks(), QStringList{QDir(m_user).filePath(QStringLiteral("hak/extra_races.hak"))});
    EXPECT_NE(w->services().race_table(), races) << "the staged hak makes a new table at once";
    EXPECT_NE(w->services().class_table(), classes);
}

TEST_F(WindowServicesTest, HakStackWithoutSaveUnreadableModuleOrMissingArchive)
{
    EXPECT_FALSE(window({})->services().hak_stack());
    EXPECT_FALSE(window({})->services().race_table());
    EXPECT_FALSE(window({})->services().prc_advise(2000));

    // An archive whose module.ifo is not a GFF: the names cannot be read.
    const QString broken = QDir(m_saves).filePath(QStringLiteral("000002 - Broken"));
    // Valid as an archive, but its module entry cannot be parsed. That gives a null stack and null
    // tables, whereas a folder with no archive throws SaveEditError, so callers have to be ready
    // for both outcomes.
    put(QDir(broken).filePath(QStringLiteral("b.sav")),
        erf_builder::build({{QStringLiteral("module"), 2014, QByteArray("GFF garbage")}}, erf_builder::TAG_SAV));
    auto w = window({SaveGame{broken, QString()}});
    EXPECT_FALSE(w->services().hak_stack());
    EXPECT_FALSE(w->services().class_table());

    // No archive at all: making the session fails, and that reaches the caller.
    const QString empty = QDir(m_saves).filePath(QStringLiteral("000003 - Empty"));
    QDir().mkpath(empty);
    auto v = window({SaveGame{empty, QString()}});
    EXPECT_THROW(v->services().hak_stack(), SaveEditError);
    EXPECT_THROW(v->services().prc_advisor_for(), SaveEditError);
}

// An elf in a module whose hak gives elves +2 Dex and -2 Con.
struct ElfHakSave {
    // The row number is the race id and the columns hold the adjustments, so row 1 gives an elf +2
    // Dex and -2 Con. The dwarf row is there only to bring the elf to number 1.
    static QByteArray hak()
    {
        return erf_builder::build({{QStringLiteral("racialtypes"), RES_2DA,
                                    "2DA V2.0\n\n   Label StrAdjust DexAdjust ConAdjust\n"
                                    "0  Dwarf 0 0 2\n1  Elf 0 2 -2\n"}});
    }
};

QString in_play(CharacterScreen& screen, const char* field)
{
    QWidget* row = screen.tab_body(QStringLiteral("abilities"))
                       ->findChild<QWidget*>(QStringLiteral("ability_") + QLatin1String(field));
    auto* label = row ? row->findChild<QLabel*>(QStringLiteral("in_play")) : nullptr;
    return label ? label->text() : QStringLiteral("<none>");
}

QString initiative(CharacterScreen& screen)
{
    QWidget* stat = screen.tab_body(QStringLiteral("abilities"))->findChild<QWidget*>(QStringLiteral("initiative"));
    auto* label = stat ? stat->findChild<QLabel*>(QStringLiteral("value")) : nullptr;
    return label ? label->text() : QStringLiteral("<none>");
}

// Collects labels at any depth, shown or hidden, in the order of the widget tree. Comparing two
// such lists therefore notices changed order as well as changed text.
QStringList label_texts(QWidget* root)
{
    QStringList out;
    for (const QLabel* l : root->findChildren<QLabel*>())
        out << l->text();
    return out;
}

TEST_F(WindowServicesTest, InPlayWithoutSessionUsesTheSavesHakTablesAsTheFirstEditDoes)
{
    install_hak(QStringLiteral("elf_races"), ElfHakSave::hak());
    auto w = window({write(QStringLiteral("000001 - One"), {"elf_races"})});
    CharacterScreen screen(w->services());
    screen.refresh();
    // The initiative of +3 fits the in-play Dex of 16: (16 - 10) / 2 = 3. Had the hak's race table
    // been ignored, Dex and Con would both be off by the elf's adjustments.
    const QStringList before{in_play(screen, "Dex"), in_play(screen, "Con"), initiative(screen)};
    EXPECT_EQ(before, (QStringList{QStringLiteral("→ 16"), QStringLiteral("→ 12"), QStringLiteral("+3")}));
    EXPECT_FALSE(w->has_session()) << "showing a save opens no session";

    // An unrelated edit opens the session; the numbers stay.
    set_character_field(w->session(), QStringLiteral("Gold"), 7);
    // The session now supplies the hak list and the character in place of the files. The same
    // three texts must come out, or the numbers would jump on a person's first edit, whatever that
    // edit was.
    screen.refresh();
    EXPECT_EQ((QStringList{in_play(screen, "Dex"), in_play(screen, "Con"), initiative(screen)}), before);
}

TEST_F(WindowServicesTest, InPlayWithoutSessionActiveBonusesCountFeatsAndWornItems)
{
    auto w = window({write(QStringLiteral("000001 - One"))});
    CharacterScreen screen(w->services());
    // The view is chosen before the tab is shown, so the labels read next are those of the bonuses
    // view.
    screen.set_effects_view(QStringLiteral("bonuses"));
    screen.show_tab(QStringLiteral("effects"));
    const QStringList before = label_texts(screen.tab_body(QStringLiteral("effects")));
    EXPECT_FALSE(w->has_session());
    // These two checks make sure the list has real content: worn items that grant something, and
    // seven feats. Without them, two equally empty views would pass the comparison at the end.
    EXPECT_FALSE(before.contains(QStringLiteral("Nothing equipped on this character grants a magical property.")));
    EXPECT_TRUE(std::any_of(before.begin(), before.end(), [](const QString& t) { return t.startsWith("7 feats"); }));

    set_character_field(w->session(), QStringLiteral("Gold"), 7);
    screen.refresh();
    EXPECT_EQ(label_texts(screen.tab_body(QStringLiteral("effects"))), before);
}

// The first window stays open while the second one asks, so equal pointers show that the tables
// are shared across windows and do not belong to either.
TEST_F(WindowServicesTest, InstallTablesComeFromTheProcessMemo)
{
    auto w = window({});
    const auto looks = w->services().look_tables();
    const auto props = w->services().property_tables();
    ASSERT_TRUE(looks && props);
    auto other = window({});
    EXPECT_EQ(other->services().look_tables(), looks) << "one install, one object, whichever window asks";
    EXPECT_EQ(other->services().property_tables(), props);
    // The resolver exists even with no game installed; a caller has to ask available() and cannot
    // rely on a null check.
    EXPECT_TRUE(w->services().resolver());
    EXPECT_FALSE(w->services().resolver()->available());
}

// ---------------------------------------------------------------------------------------------
// PRC advice

TEST_F(WindowServicesTest, AdvisorFollowsTheHakSetAndIsSeededFromItsCacheFile)
{
    install_hak(QStringLiteral("prc_a"), prc_hak());
    install_hak(QStringLiteral("other_b"), prc_hak() + QByteArray(16, '\0')); // another size, another fingerprint
    const SaveGame a = write(QStringLiteral("000001 - A"), {"prc_a"});
    const SaveGame b = write(QStringLiteral("000002 - B"), {"other_b"});
    auto w = window({a, b});
    ASSERT_EQ(w->save()->folder, a.folder);
    EXPECT_EQ(w->services().prc_cache_dir(), QDir(default_settings_dir()).filePath(QStringLiteral("prc_cache")));
    EXPECT_TRUE(w->services().prc_cache_dir().startsWith(m_home)) << "hosted or not, the standalone settings folder";

    // B's hak set has a cache file that says feat 2000 belongs to a class.
    w->select_save(1);
    // The fingerprint is taken from the selected save's stack, so B must be selected while its
    // cache path is worked out.
    const QString b_cache = cache_file(*w->services().hak_stack());
    // The index maps a feat id, written as a string key, to a class name. B's hak has the same
    // rows as A's, where Knight grants nothing, so the answer "class" for feat 2000 can come only
    // from this file.
    QJsonObject seeded{{QStringLiteral("class"), QJsonObject{{QStringLiteral("2000"), QStringLiteral("Knight")}}},
                       {QStringLiteral("spellbook"), QJsonObject{}}};
    put(b_cache, QJsonDocument(seeded).toJson());
    w->select_save(0);

    const auto advisor_a = w->services().prc_advisor_for();
    ASSERT_TRUE(advisor_a);
    EXPECT_EQ(w->services().prc_advisor_for(), advisor_a) << "an equal hak stack keeps the advisor";
    // Asking for the advisor alone builds nothing. The index is made by prc_advise() further down,
    // within the call and under a wait cursor, and that is also when A's cache file appears.
    EXPECT_FALSE(advisor_a->membership_ready());
    const QString a_cache = cache_file(*w->services().hak_stack());
    const auto advice_a = w->services().prc_advise(2000);
    ASSERT_TRUE(advice_a);
    EXPECT_EQ(advice_a->bucket, QStringLiteral("standalone")) << "A's own tables, where Knight grants no feats";
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the wait cursor is restored";
    EXPECT_TRUE(QFile::exists(a_cache)) << "an index built during the call is written";

    w->select_save(1);
    const auto advisor_b = w->services().prc_advisor_for();
    ASSERT_TRUE(advisor_b);
    EXPECT_NE(advisor_b, advisor_a);
    EXPECT_TRUE(advisor_b->membership_ready()) << "seeded from B's cache file, no scan";
    const auto advice_b = w->services().prc_advise(2000);
    ASSERT_TRUE(advice_b);
    EXPECT_EQ(advice_b->bucket, QStringLiteral("class"));
    EXPECT_EQ(advice_b->class_name, QStringLiteral("Knight"));
}

namespace {

// Holds the first read of classes.2da until released, then fails it (or answers, with `fail`
// false); later reads answer.
class GatedReader : public brinmarch::TableReader {
public:
    // `fail` decides how the held read ends. Failing shows what a broken build leaves behind;
    // answering lets a test prove that a build was stopped although it could have finished.
    explicit GatedReader(MemoryTableReader tables, bool fail = true) : m_tables(std::move(tables)), m_fail(fail) {}
    std::optional<brinmarch::Table2da> read_2da(const QString& name) const override
    {
        if (name == QLatin1String("classes")) {
            // The counter and the gate share one lock. Waiting gives the lock up, so open() and
            // class_reads() can be called from the test thread while a build is held here. It is
            // released again before the table itself is read.
            std::unique_lock lock(m_mutex);
            if (++m_class_reads == 1) {
                // A promise can be fulfilled only once and a second set_value() would throw, so
                // this must stay inside the branch for the first read.
                m_entered.set_value();
                // The predicate also covers open() being called before the build gets here: m_open
                // is then already true and the wait returns at once.
                m_cv.wait(lock, [this] { return m_open; });
                if (m_fail)
                    throw std::runtime_error("table read failed");
            }
        }
        return m_tables.read_2da(name);
    }
    // A promise hands out its future only once, so this may be called once for each reader. When
    // it returns, the build is inside its first read of the class table and has not got past it.
    void wait_entered() { m_entered.get_future().wait(); }
    void open()
    {
        {
            // The flag changes under the lock the waiter holds while testing it, so the wake-up
            // cannot slip in between the waiter's test and its sleep.
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_cv.notify_all();
    }
    int class_reads() const
    {
        std::lock_guard lock(m_mutex);
        return m_class_reads;
    }

private:
    MemoryTableReader m_tables;
    bool m_fail = true;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    mutable std::promise<void> m_entered;
    mutable int m_class_reads = 0;
    bool m_open = false;
};

// Knight's row points to CLS_FEAT_KNI, whose only row lists feat 2000, so a finished index reads
// {"2000": "Knight"}. The name is in capitals in the cell and in small letters in the reader, so
// the lookup has to ignore case.
MemoryTableReader knight_tables()
{
    MemoryTableReader tables;
    tables.add(QStringLiteral("classes"), QStringLiteral("2DA V2.0\n\nLabel FeatsTable\n0 Knight CLS_FEAT_KNI\n"));
    tables.add(QStringLiteral("cls_feat_kni"), QStringLiteral("2DA V2.0\n\nFeatIndex\n0 2000\n"));
    return tables;
}

} // namespace

TEST_F(WindowServicesTest, PrewarmRunsOneBuildAtATime)
{
    install_hak(QStringLiteral("prc_a"), prc_hak());
    auto w = window({write(QStringLiteral("000001 - A"), {"prc_a"})});
    // The default `fail` applies, so the first build ends in an exception. The source below
    // returns this same reader each time, which lets class_reads() count over all the builds of
    // the test.
    auto reader = std::make_shared<GatedReader>(knight_tables());
    w->services().set_prc_table_source([reader](const brinmarch::HakStack&) { return reader; });

    w->services().prewarm_prc_index();
    // Makes certain that the first build is under way and held before the second request is made.
    // Without this wait the requests could miss each other and the test would prove nothing.
    reader->wait_entered();
    EXPECT_TRUE(w->services().prc_prewarm_running());
    w->services().prewarm_prc_index(); // a second request while the first runs
    reader->open();
    ASSERT_TRUE(ui_test::pump_until([&] { return !w->services().prc_prewarm_running(); }, 20000));
    EXPECT_EQ(reader->class_reads(), 1) << "a second thread would have scanned after the first failed";
    EXPECT_FALSE(w->services().prc_advisor_for()->membership_ready()) << "a failed build publishes nothing";
    const QString cache = cache_file(*w->services().hak_stack());
    EXPECT_FALSE(QFile::exists(cache));

    w->services().prewarm_prc_index(); // the failed build ended: a new one may start
    ASSERT_TRUE(ui_test::pump_until([&] { return !w->services().prc_prewarm_running(); }, 20000));
    // Two reads in total: the one that failed and the one of the new build. The failure was not
    // remembered as a result, so the same advisor can still become ready.
    EXPECT_EQ(reader->class_reads(), 2);
    EXPECT_TRUE(w->services().prc_advisor_for()->membership_ready());
    EXPECT_EQ(brinmarch::load_membership_index(cache)->value(QStringLiteral("class")).toObject(),
              (QJsonObject{{QStringLiteral("2000"), QStringLiteral("Knight")}}));
    const int reads = reader->class_reads();
    w->services().prewarm_prc_index(); // ready: nothing to build
    EXPECT_FALSE(w->services().prc_prewarm_running());
    EXPECT_EQ(reader->class_reads(), reads);
}

TEST_F(WindowServicesTest, SwitchingHakSetsStopsTheOldBuildUnwritten)
{
    install_hak(QStringLiteral("prc_a"), prc_hak());
    install_hak(QStringLiteral("other_b"), prc_hak() + QByteArray(16, '\0'));
    auto w = window({write(QStringLiteral("000001 - A"), {"prc_a"}), write(QStringLiteral("000002 - B"), {"other_b"})});
    auto gated = std::make_shared<GatedReader>(knight_tables(), false); // answers: only the stop ends it
    auto plain = std::make_shared<MemoryTableReader>(knight_tables());
    // Picks the reader by the hak's file name, so each save's build can be followed on its own:
    // the gated reader belongs to A and the plain one to B.
    w->services().set_prc_table_source([&](const brinmarch::HakStack& stack) -> std::shared_ptr<const brinmarch::TableReader> {
        if (stack.haks().value(0).endsWith(QStringLiteral("prc_a.hak")))
            return gated;
        return plain;
    });
    w->services().prewarm_prc_index();
    gated->wait_entered();
    // A's advisor is kept here, with its build still held at the gate, because the services drop
    // it once B is selected. It can then be checked that the stopped build published nothing into
    // it.
    const auto advisor_a = w->services().prc_advisor_for();
    const QString a_cache = cache_file(*w->services().hak_stack());

    w->select_save(1);
    w->services().prewarm_prc_index(); // B's advisor replaces A's and stops its build; one runs still
    gated->open();
    ASSERT_TRUE(ui_test::pump_until([&] { return !w->services().prc_prewarm_running(); }, 20000));
    EXPECT_FALSE(advisor_a->membership_ready());
    EXPECT_FALSE(QFile::exists(a_cache));
    // B's request came while A's thread had not yet ended, so it was dropped and not queued: B's
    // tables were never read. Code that switches saves has to ask again later, as the next step
    // does.
    EXPECT_EQ(plain->reads(QStringLiteral("classes")), 0);

    w->services().prewarm_prc_index();
    ASSERT_TRUE(ui_test::pump_until([&] { return !w->services().prc_prewarm_running(); }, 20000));
    EXPECT_TRUE(w->services().prc_advisor_for()->membership_ready());
    EXPECT_TRUE(QFile::exists(cache_file(*w->services().hak_stack())));
}

// ---------------------------------------------------------------------------------------------
// Real files

TEST_F(WindowServicesTest, RealCharactersReadFromFileAndFromStagedBytes)
{
    CORPUS_SKIP_IF_ABSENT("gff");
    int index = 0, checked = 0;
    for (const QString& path : corpus::files({QStringLiteral("gff")}, {QStringLiteral(".bic")})) {
        SCOPED_TRACE(corpus::display_name(path).toStdString());
        save_builder::Parts parts = save_builder::synthetic_parts();
        parts.player_bic = corpus::read(path);
        brinmarch::Gff bic;
        try {
            bic = brinmarch::read_gff(parts.player_bic);
        } catch (const brinmarch::FormatError&) {
            continue; // not a character the session could edit either
        }
        // The edit below sets skill 0, so a character without a skill list cannot take part. It is
        // skipped and not counted in `checked`.
        const GffList* skills = bic.root.get_list("SkillList");
        if (!skills || skills->structs.empty())
            continue;
        // The module's player list gets the same character as player.bic. Otherwise the save would
        // hold the real one in the file and the synthetic one in its module.
        parts.module.root.set("Mod_PlayerList", GffField::list(GffList({bic.root})));
        // The running number is padded to six digits, giving "000001 - Real" and so on, so each
        // character has a save folder of its own within the one test.
        auto w = window({write(QStringLiteral("%1 - Real").arg(++index, 6, 10, QLatin1Char('0')), {}, parts)});
        const std::optional<brinmarch::CharacterInfo> expected = brinmarch::BicFileReader().read_file(path);
        const auto from_file = w->services().character_info();
        ASSERT_TRUE(expected && from_file);
        EXPECT_EQ(from_file->name, expected->name);
        EXPECT_EQ(from_file->skill_ranks, expected->skill_ranks);

        // The new rank must differ from the old one or the edit would change nothing: a rank of 1
        // becomes 2 and any other becomes 1. A character with no ranks is treated as having 0.
        const qint64 rank = from_file->skill_ranks.empty() ? 0 : from_file->skill_ranks[0];
        w->session().record(test_edits::SetSkill{0, int(rank == 1 ? 2 : 1)});
        w->notify_changed();
        const auto staged = w->services().character_info();
        ASSERT_TRUE(staged);
        ASSERT_TRUE(staged->is_valid) << staged->error_message.toStdString();
        EXPECT_EQ(staged->skill_ranks.at(0), rank == 1 ? 2 : 1);
        EXPECT_EQ(staged->name, expected->name);
        // Everything except the edited skill must match the direct reading of the file, which
        // shows that the staged bytes carry the whole character and not just the changed field.
        EXPECT_EQ(staged->inventory_items.size(), expected->inventory_items.size());
        EXPECT_EQ(staged->equipped_items.size(), expected->equipped_items.size());
        EXPECT_EQ(staged->feat_ids, expected->feat_ids);
        ++checked;
    }
    // Each file may be skipped, so without this check the test could pass having compared nothing.
    EXPECT_GT(checked, 0);
}

TEST_F(WindowServicesTest, RealModuleHakListInstalledHaksInItsOrder)
{
    const QString module = corpus::find(QStringLiteral("gff/module_30haks.ifo"));
    if (module.isEmpty())
        GTEST_SKIP() << "no module with haks among the real files";
    save_builder::Parts parts = save_builder::synthetic_parts();
    // A copy, not a reference: the next statement replaces the whole module tree that this list
    // lives in. The players are put back afterwards because the real module would bring its own.
    const GffList players = *parts.module.root.get_list("Mod_PlayerList");
    parts.module = brinmarch::read_gff(corpus::read(module));
    parts.module.root.set("Mod_PlayerList", GffField::list(players));
    const QStringList names = brinmarch::hak_names_from_module(&parts.module.root);
    ASSERT_GE(names.size(), 3);
    // Every other hak installed, under a name that differs in case from the save's.
    QStringList expected;
    // Installs entries 0, 2, 4 and so on, so missing haks lie between installed ones. The stack
    // must leave the gaps out and keep the list's order; the minimum of three names guarantees at
    // least two haks whose order can be compared.
    for (int i = 0; i < names.size(); i += 2) {
        install_hak(names[i].toLower(), erf_builder::build({}));
        expected << QDir(m_user).filePath(QStringLiteral("hak/%1.hak").arg(names[i].toLower()));
    }
    save_builder::Parts copy = parts;
    // Calls write_save() directly because the fixture's write() would overwrite the real hak list
    // with its own.
    const QString folder = save_builder::write_save(m_saves, QStringLiteral("000001 - Haks"), copy);
    auto w = window({SaveGame{folder, QString()}});
    const auto stack = w->services().hak_stack();
    ASSERT_TRUE(stack);
    EXPECT_EQ(stack->haks(), expected);
}

TEST_F(WindowServicesTest, FailingClassificationReachesTheCallerAndRestoresTheCursor)
{
    // Fails on each read of the class table, so no retry within the call can succeed. Other tables
    // are answered as usual.
    struct FailingClasses : MemoryTableReader {
        std::optional<brinmarch::Table2da> read_2da(const QString& name) const override
        {
            if (name == QLatin1String("classes"))
                throw std::runtime_error("classes.2da unreadable");
            return MemoryTableReader::read_2da(name);
        }
    };
    auto reader = std::make_shared<FailingClasses>();
    // The feat table is readable, so the exception expected below is the one thrown for the class
    // table.
    reader->add(QStringLiteral("feat"), QStringLiteral("2DA V2.0\n\nLABEL SPELLID\n2000 FEAT_TEST ****\n"));
    install_hak(QStringLiteral("prc_a"), prc_hak());
    auto w = window({write(QStringLiteral("000001 - A"), {"prc_a"})});
    w->services().set_prc_table_source([reader](const brinmarch::HakStack&) { return reader; });
    EXPECT_THROW(w->services().prc_advise(2000), std::runtime_error);
    // The call ends by an exception here, so the wait cursor must be taken down on that path too;
    // a cursor left behind would stay over the whole application.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(QFile::exists(cache_file(*w->services().hak_stack())));
}

// ---------------------------------------------------------------------------------------------
// Item icons

// The window's own source, as production builds it: the game's pictures, the user's haks only
// when hak icons are on, override folders first.
TEST_F(WindowServicesTest, TheWindowDrawsItemIconsFromThePlayersGameAndHaks)
{
    using art_fixtures::Colour;
    art_fixtures::ArtWorld world;
    ASSERT_TRUE(world.valid());
    art_fixtures::add_standard_art(world);
    ASSERT_TRUE(world.write());
    // A colour that none of the other expected results uses, so a blue pixel can only have come
    // from the override file.
    const Colour BLUE{20, 20, 220, 255};
    put(QDir(world.root()).filePath(QStringLiteral("override/ihelm_003.tga")),
        art_fixtures::solid_tga(8, 8, BLUE));

    struct Case {
        const char* name;
        bool hak_icons;
        bool exact;
        int helm_part;
        std::optional<Colour> expected;
    };
    // Part 2 is drawn by the game, part 3 by the override file as well, and part 100 only by a
    // hak. With hak icons off, part 100 falls back to the base item's grey default and not to an
    // empty picture. In the last case hak icons are on, yet turning exact icons off still gives
    // the default.
    const std::vector<Case> cases = {
        {"a base-game helm", false, true, 2, art_fixtures::BASE_DARK_RED},
        {"a helm only a hak draws, hak icons off", false, true, 100, art_fixtures::DEFAULT_GREY},
        {"the same helm, hak icons on", true, true, 100, art_fixtures::CUSTOM_RED},
        {"an override file wins over the game", false, true, 3, BLUE},
        {"exact icons off: the base item's default", true, false, 2, art_fixtures::DEFAULT_GREY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui_test::TestHost host;
        host.m_ctx = {world.game_folder(), world.root()};
        host.m_settings.hak_item_icons = c.hak_icons;
        host.m_settings.exact_item_icons = c.exact;
        const auto w = window({}, &host);
        ASSERT_TRUE(w->services().icons());
        IconQuery helm;
        helm.base_item = 0;
        helm.model_part = c.helm_part;
        const std::optional<brinmarch::TGAImage> picture = w->services().icons()->icon_image(helm);
        ASSERT_TRUE(picture);
        // The first pixel is enough to tell the source, because the pictures that could be chosen
        // differ in colour.
        const QByteArray rgba = picture->to_rgba();
        ASSERT_GE(rgba.size(), 4);
        EXPECT_EQ((Colour{uchar(rgba[0]), uchar(rgba[1]), uchar(rgba[2]), uchar(rgba[3])}), *c.expected);
    }

    // No install: no picture, and nothing fails.
    ui_test::TestHost bare;
    const auto w = window({}, &bare);
    // The icon source exists even without a game, so screens need no null check for that case; the
    // missing picture shows only in the result of icon_image().
    ASSERT_TRUE(w->services().icons());
    IconQuery helm;
    helm.base_item = 0;
    helm.model_part = 2;
    EXPECT_FALSE(w->services().icons()->icon_image(helm));
}
