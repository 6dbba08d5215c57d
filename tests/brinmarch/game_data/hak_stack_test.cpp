/*
 * Checks how 2DA tables and scripts are found through an ordered list of haks with the base game
 * behind it. HakStack::for_module turns a module's hak names into paths, and the read functions
 * then search those paths in order. Most tables written here hold a single cell naming the archive
 * they came from, so source_of() tells which copy won a lookup. Install sets up the small game
 * folder that many tests share, while HakStackCorpus serves real tables as the base game.
 * LogCapture checks what is reported about haks that are missing or can't be read.
 */
#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_reader.h"
#include "brinmarch/formats/key_bif_reader.h"
#include "brinmarch/game_data/hak_stack.h"
#include "brinmarch/game_data/item_property_tables.h"
#include "support/corpus.h"
#include "support/erf_builder.h"
#include "support/key_bif_builder.h"
#include "support/log_capture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <thread>
#include <unordered_set>

using namespace brinmarch;

namespace
{

// The tests below compare exact log lines and counts captured under this category.
constexpr const char* CATEGORY = "brinmarch.hak_stack";

// A table with one row whose only cell says where it came from.
QByteArray table(const QByteArray& source)
{
    // Cells in a 2DA are separated by whitespace, so source must not contain any.
    return "2DA V2.0\n\n   Source\n0  " + source + "\n";
}

std::string source_of(const std::optional<Table2da>& t)
{
    return t ? t->value(0, u"Source").toStdString() : std::string("<absent>");
}

// A failed ASSERT_TRUE leaves only this helper; the test that called it goes on.
void write_hak(const QString& path, const std::vector<erf_builder::Resource>& resources)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_TRUE(erf_builder::write_file(path, erf_builder::build(resources)));
}

// A game folder with a base game, a hak folder and three haks:
//   first.hak  shared, only_first, feat (a full replacement), empty (empty text), a script
//   second.hak shared, only_second, a script of its own
//   base game  shared, base_only, feat, empty, and a script that no hak holds
struct Install {
    // The folder is deleted together with this object, so an Install must outlive the reads of the
    // stacks made from it.
    QTemporaryDir tmp;
    QString game, haks;
    Install()
    {
        game = tmp.path() + "/game";
        haks = tmp.path() + "/hak";
        fixtures::write_install(game, {{"data\\base.bif",
                                        {{"shared", 2017, table("base")},
                                         {"base_only", 2017, table("base")},
                                         {"feat", 2017, table("base_feat")},
                                         {"empty", 2017, table("base")},
                                         {"base_script", 2009, "void main() {}"}}}});
        // The cell of only_first holds a raw Latin-1 byte, which checks the decoding, and empty is
        // a resource of zero bytes, which is not the same as an absent one.
        write_hak(haks + "/first.hak", {{"shared", 2017, table("first")},
                                        {"only_first", 2017, table("first_\xE9")},
                                        {"feat", 2017, table("hak_feat")},
                                        {"empty", 2017, ""},
                                        {"prc_recompute", 2009, "// first"}});
        write_hak(haks + "/second.hak", {{"shared", 2017, table("second")},
                                         {"only_second", 2017, table("second")},
                                         {"prc_recompute", 2009, "// second"},
                                         {"second_script", 2009, "// only second"}});
    }
    // The order of names is the order of search: an earlier hak hides the same resource in a later
    // one.
    HakStack stack(const QStringList& names) const { return HakStack::for_module(names, haks, game); }
};

} // namespace

TEST(HakStack, ForModuleKeepsListOrderAndSkipsWhatIsNotInstalled)
{
    Install install;
    // These three back the odd names below: one is spelled in another case than it is asked for,
    // one is a folder and not a file, and one really exists but outside the hak folder.
    write_hak(install.haks + "/Mixed_Case.hak", {});
    QDir().mkpath(install.haks + "/folder.hak");
    write_hak(install.tmp.path() + "/outside.hak", {{"shared", 2017, table("outside")}});

    LogCapture log(CATEGORY, true);
    // Four of the ten names resolve and six are logged. The trailing space in "first " is ignored,
    // a name listed twice stays twice, and mixed_case yields the spelling found on disk. A name
    // with a path in it is refused even where the file exists, as ../outside and sub/first show.
    const HakStack stack = install.stack({"second", "missing", "first ", "mixed_case", "../outside",
                                          "sub/first", "folder", "first", "", "fi\x01rst"});
    EXPECT_EQ(stack.haks(), (QStringList{install.haks + "/second.hak", install.haks + "/first.hak",
                                         install.haks + "/Mixed_Case.hak", install.haks + "/first.hak"}));
    EXPECT_EQ(stack.game_root(), install.game);
    // The lines follow the order of the list, and the control character is escaped so that it
    // can't garble the log.
    EXPECT_EQ(log.lines(), (QStringList{"save lists hak 'missing', which is not installed",
                                        "save lists hak '../outside', which is not installed",
                                        "save lists hak 'sub/first', which is not installed",
                                        "save lists hak 'folder', which is not installed",
                                        "save lists hak '', which is not installed",
                                        "save lists hak 'fi\\x01rst', which is not installed"}));
    for (QtMsgType type : log.types())
        EXPECT_EQ(type, QtDebugMsg);

    // Without a hak folder the names are dropped, yet the base game still answers.
    const HakStack no_folder = HakStack::for_module({"first"}, std::nullopt, install.game);
    EXPECT_TRUE(no_folder.haks().isEmpty());
    EXPECT_EQ(source_of(no_folder.read_2da("shared")), "base");
}

TEST(HakStack, EqualStacksHashAlike)
{
    Install install;
    const HakStack a = install.stack({"first", "second"});
    const HakStack b = install.stack({"first", "second"});
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_EQ(std::hash<HakStack>()(a), std::hash<HakStack>()(b));
    // Repeats, order and the game folder are part of a stack's identity, since the last two change
    // what a lookup finds.
    EXPECT_NE(a, install.stack({"first", "second", "first"}));
    EXPECT_NE(a, install.stack({"second", "first"}));
    EXPECT_NE(a, HakStack::for_module({"first", "second"}, install.haks));
    // Having no game folder differs from having one given as a null string.
    EXPECT_NE(HakStack(), HakStack({}, QString()));
    EXPECT_EQ(HakStack(), HakStack::for_module({"first"}, std::nullopt));

    // Both containers rely on equal stacks having equal hashes: a and b collapse into one element,
    // which leaves two in the first set and one in the second.
    std::unordered_set<HakStack> set{a, b, install.stack({"first"})};
    EXPECT_EQ(set.size(), 2u);
    QSet<HakStack> qset{a, b};
    EXPECT_EQ(qset.size(), 1);
}

TEST(HakStack, FirstHakWinsThenTheBaseGame)
{
    Install install;
    const HakStack stack = install.stack({"first", "second"});
    struct Case {
        const char* name;
        const char* source;
    } cases[] = {
        {"shared", "first"},       {"SHARED", "first"}, // names compare ignoring case
        {"shared.2da", "first"},                        // a name may carry its extension
        {"only_second", "second"}, {"base_only", "base"}, {"only_first", "first_\u00E9"}, // Latin-1
        {"empty", "<absent>"}, // an empty copy in a hak hides the base game's
        {"nowhere", "<absent>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(source_of(stack.read_2da(c.name)), c.source) << c.name;
    // The text lookup returns the hak's empty copy as an empty string and not as nothing, while
    // read_2da above yields no table for the same resource.
    EXPECT_EQ(stack.read_text("empty", RES_TYPE_2DA), QString());

    EXPECT_EQ(source_of(install.stack({"second", "first"}).read_2da("shared")), "second");
    EXPECT_EQ(source_of(install.stack({}).read_2da("shared")), "base");

    // The base game's copy, ignoring a hak's full replacement.
    EXPECT_EQ(source_of(stack.read_2da("feat")), "hak_feat");
    // The base lookup passes over the haks entirely, so a table that only a hak holds is not found
    // by it.
    EXPECT_EQ(source_of(stack.read_base_2da("feat")), "base_feat");
    EXPECT_EQ(source_of(stack.read_base_2da("only_first")), "<absent>");
    EXPECT_TRUE(stack.has_read_base_2da());

    // Scripts come from the haks only.
    EXPECT_TRUE(stack.has_read_script());
    EXPECT_EQ(stack.read_script("prc_recompute"), QStringLiteral("// first"));
    EXPECT_EQ(stack.read_script("second_script"), QStringLiteral("// only second"));
    EXPECT_FALSE(stack.read_script("base_script"));
    EXPECT_FALSE(stack.read_text("base_script", RES_TYPE_NSS, true)); // only 2DA falls back
    // The last argument turns the fallback to the base game on or off. With it off, a table in a
    // hak is still found, while base_only is not.
    EXPECT_FALSE(stack.read_text("shared", RES_TYPE_2DA, false) == std::nullopt);
    EXPECT_FALSE(stack.read_text("base_only", RES_TYPE_2DA, false));

    // Without a usable game folder there is no base game to ask.
    const HakStack no_game = HakStack::for_module({"first"}, install.haks);
    EXPECT_EQ(source_of(no_game.read_2da("base_only")), "<absent>");
    EXPECT_FALSE(no_game.read_base_2da("feat"));
    // A game folder that doesn't exist is accepted when the stack is made; the reads then simply
    // find nothing.
    const HakStack bad_game = HakStack::for_module({}, install.haks, install.tmp.path() + "/nothing");
    EXPECT_FALSE(bad_game.read_2da("shared"));
}

TEST(HakStack, DamagedOrChangedHaksAreSkippedOrReread)
{
    Install install;
    // Eight bytes end right after the type and version, well short of a full header.
    QFile bad(install.haks + "/bad.hak");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("HAK V1.0");
    bad.close();
    // 2^32-1 entries claimed, key list past the end.
    QByteArray hostile = erf_builder::build({{"shared", 2017, table("hostile")}});
    // Offset 16 holds the entry count and 24 the start of the key list. With a count this large, a
    // table size worked out in 32 bits would wrap around.
    erf_builder::set_u32(hostile, 16, 0xFFFFFFFFu);
    erf_builder::set_u32(hostile, 24, 0x7FFFFFF0u);
    ASSERT_TRUE(erf_builder::write_file(install.haks + "/hostile.hak", hostile));
    // A resource whose size runs far past the end of the file.
    QByteArray long_size = erf_builder::build({{"long", 2017, table("long")}});
    // The size is the second four-byte field of an entry. The table itself is intact, and the read
    // further down still has to return it.
    erf_builder::set_u32(long_size, erf_builder::entry_offset(1, 0) + 4, 0x7FFFFFFFu);
    ASSERT_TRUE(erf_builder::write_file(install.haks + "/long.hak", long_size));

    const HakStack stack = install.stack({"bad", "hostile", "long", "second"});
    // for_module keeps damaged haks in the list; trouble with them shows up at the first read.
    ASSERT_EQ(stack.haks().size(), 4);
    {
        LogCapture log(CATEGORY, true);
        EXPECT_EQ(source_of(stack.read_2da("shared")), "second");
        // Just bad.hak is reported. The search passes over hostile.hak without a line and goes on
        // to second.hak.
        ASSERT_EQ(log.lines().size(), 1) << log.lines().join("|").toStdString();
        EXPECT_TRUE(log.lines()[0].startsWith("could not search bad.hak\n"));
    }
    EXPECT_EQ(source_of(stack.read_2da("long")), "long");

    // A hak rewritten on disk is read again; one removed is skipped.
    const QString second = install.haks + "/second.hak";
    // The new cell is longer, so the file's size changes too, even if the rewrite falls within one
    // tick of the file time.
    write_hak(second, {{"shared", 2017, table("second_rewritten_and_longer")}});
    EXPECT_EQ(source_of(stack.read_2da("shared")), "second_rewritten_and_longer");
    // The same stack object is used after the removal: its list still names second.hak, and the
    // lookup moves on to the base game because none of the other haks holds shared.
    ASSERT_TRUE(QFile::remove(second));
    LogCapture log(CATEGORY, true);
    EXPECT_EQ(source_of(stack.read_2da("shared")), "base");
    EXPECT_EQ(log.matching("could not search second.hak").size(), 1);
}

TEST(HakStack, ReadsFromManyThreadsAtOnce)
{
    Install install;
    const HakStack stack = install.stack({"first", "second"});
    // Emptying the caches first makes the threads start by filling them together instead of
    // reading what an earlier test left behind.
    clear_hak_stack_caches();
    // Each thread counts in its own element, so no lock is needed, and the checks run in the main
    // thread once the others are joined.
    std::vector<int> wrong(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                // Neighbouring threads ask for different tables at the same step: at i = 0 thread
                // 0 reads base_only and thread 1 reads only_second. The base read of feat is added
                // to each round, so both ways of lookup run at once.
                const bool odd = (i + t) % 2;
                const std::string got = source_of(stack.read_2da(odd ? "only_second" : "base_only")) + "/" +
                                        source_of(stack.read_base_2da("feat"));
                if (got != (odd ? "second/base_feat" : "base/base_feat")) ++wrong[t];
            }
        });
    for (auto& th : threads)
        th.join();
    for (int w : wrong)
        EXPECT_EQ(w, 0);
}

TEST(HakNames, FromTheModuleHakListOnly)
{
    const auto hak = [](GffField field) {
        GffStruct s(8);
        s.set("Mod_Hak", std::move(field));
        return s;
    };
    GffStruct root;
    // A null struct, a missing list and a field of the wrong type each give an empty list.
    EXPECT_TRUE(hak_names_from_module(nullptr).isEmpty());
    EXPECT_TRUE(hak_names_from_module(&root).isEmpty());
    root.set("Mod_HakList", GffField::integer(GffType::Int, 3));
    EXPECT_TRUE(hak_names_from_module(&root).isEmpty());

    std::vector<GffStruct> entries;
    // Three of the six entries survive. An empty name, a missing Mod_Hak and one that isn't a
    // string are skipped, while order, repeats and the trailing space are kept; for_module deals
    // with that space later.
    entries.push_back(hak(GffField::string(GffType::CExoString, "cep2_top_v26")));
    entries.push_back(hak(GffField::string(GffType::CExoString, "")));
    entries.push_back(GffStruct(8)); // no Mod_Hak
    entries.push_back(hak(GffField::integer(GffType::Int, 5)));
    entries.push_back(hak(GffField::string(GffType::CExoString, "prc8_2das ")));
    entries.push_back(hak(GffField::string(GffType::CExoString, "cep2_top_v26")));
    root.set("Mod_HakList", GffField::list(GffList(entries)));
    root.set("Mod_Hak", GffField::string(GffType::CExoString, "legacy")); // never consulted
    EXPECT_EQ(hak_names_from_module(&root), (QStringList{"cep2_top_v26", "prc8_2das ", "cep2_top_v26"}));
}

// The fixture 2DA tables served as the base game.
class HakStackCorpus : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Runs once for the whole suite, so the tables are written a single time and the tests
        // must not alter them.
        s_tmp = new QTemporaryDir;
        const QStringList files = corpus::files({"2da"}, {".2da"});
        std::vector<fixtures::BifResource> resources;
        for (const QString& path : files) {
            const QString resref = QFileInfo(path).completeBaseName().toLower();
            // A resource name holds at most 16 characters, so longer file names can't be stored.
            // Names are compared in lower case, and of two equal ones the first file is kept.
            if (resref.size() > 16 || s_tables.contains(resref)) continue;
            s_tables.insert(resref, path);
            resources.push_back({resref, 2017, corpus::read(path)});
        }
        if (!resources.empty()) s_ok = fixtures::write_install(game(), {{"data\\2da.bif", resources}});
    }
    static void TearDownTestSuite()
    {
        // Deleting the object removes its folder from disk, after which game() and haks() must not
        // be called.
        delete s_tmp;
        s_tmp = nullptr;
        s_tables.clear();
    }
    void SetUp() override
    {
        // The skip has to come before the assertion: without the tables nothing was installed,
        // s_ok is still false, and the tests would fail instead of being skipped.
        CORPUS_SKIP_IF_ABSENT("2da");
        ASSERT_TRUE(s_ok);
    }
    static QString game() { return s_tmp->path() + "/game"; }
    static QString haks() { return s_tmp->path() + "/hak"; }

    static inline QTemporaryDir* s_tmp = nullptr;
    static inline QMap<QString, QString> s_tables; // resref -> fixture path
    static inline bool s_ok = false;
};

TEST_F(HakStackCorpus, ResolvesTheBaseGameTables)
{
    const HakStack stack = HakStack::for_module({}, haks(), game());
    QStringList wanted = {"classes", "racialtypes", "baseitems", "itempropdef"};
    for (const QString& name : s_tables.keys())
        if (name.startsWith("iprp_")) wanted << name;
    // Guards against a corpus with hardly any iprp_ tables, where the loop would check next to
    // nothing.
    ASSERT_GT(wanted.size(), 10);
    for (const QString& name : wanted) {
        SCOPED_TRACE(corpus::display_name(s_tables.value(name)).toStdString());
        ASSERT_TRUE(s_tables.contains(name));
        const std::optional<Table2da> got = stack.read_2da(name);
        ASSERT_TRUE(got);
        // The same bytes parsed directly serve as the expected result. Comparing the last row as
        // well would catch a table cut short on its way through the archive.
        const Table2da direct = parse_2da(QString::fromLatin1(corpus::read(s_tables.value(name))));
        EXPECT_EQ(got->columns(), direct.columns());
        EXPECT_EQ(got->row_indices(), direct.row_indices());
        // An empty table has no last row, and size() - 1 would not be a valid index.
        if (!direct.empty()) {
            EXPECT_EQ(got->row_at(direct.size() - 1).cells(), direct.row_at(direct.size() - 1).cells());
        }
    }
    const std::optional<Table2da> classes = stack.read_2da("classes");
    ASSERT_TRUE(classes);
    EXPECT_EQ(classes->value(4, u"Label"), "Fighter");
    // With no haks in the stack both lookups must reach the same table.
    EXPECT_EQ(stack.read_base_2da("classes")->size(), classes->size());
    // Two bytes of blank text are not empty: a table without rows.
    const std::optional<Table2da> blank = stack.read_2da("_empty_edgecase");
    ASSERT_TRUE(blank);
    EXPECT_TRUE(blank->empty());
}

TEST_F(HakStackCorpus, FollowsTheThirtyHakListOfAModule)
{
    const QString ifo = corpus::find("gff/module_30haks.ifo");
    // SetUp looks only for the 2da tables, so this file needs a check of its own.
    if (ifo.isEmpty()) GTEST_SKIP() << "gff/module_30haks.ifo is absent";
    const Gff module = read_gff(corpus::read(ifo));
    const QStringList names = hak_names_from_module(&module.root);
    ASSERT_EQ(names.size(), 30) << corpus::display_name(ifo).toStdString();

    // Install every third hak (the second of each three), each claiming `which` and the
    // classes table; the others are missing.
    QTemporaryDir hak_dir;
    QStringList installed, missing;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString name = names[i].trimmed();
        // Of indexes 0 to 29 this picks 1, 4, 7 and so on up to 28: ten haks installed, twenty
        // missing.
        if (i % 3 == 1) {
            // The file gets the trimmed name because for_module trims before it looks on disk. The
            // missing names stay as they are, since the log prints them unchanged.
            write_hak(hak_dir.path() + "/" + name + ".hak",
                      {{"which", 2017, table(name.toLatin1())}, {"classes", 2017, ""}});
            installed << hak_dir.path() + "/" + name + ".hak";
        } else {
            missing << names[i];
        }
    }
    LogCapture log(CATEGORY, true);
    const HakStack stack = HakStack::for_module(names, hak_dir.path(), game());
    EXPECT_EQ(stack.haks(), installed);
    // Must be an ASSERT: the loop below indexes the lines by the size of missing.
    ASSERT_EQ(log.lines().size(), missing.size());
    for (qsizetype i = 0; i < missing.size(); ++i)
        EXPECT_EQ(log.lines()[i],
                  QStringLiteral("save lists hak '%1', which is not installed").arg(missing[i]));

    // names[1] is the first hak in the list that is installed, so its copy hides the nine after
    // it.
    EXPECT_EQ(source_of(stack.read_2da("which")), names[1].trimmed().toStdString());
    EXPECT_FALSE(stack.read_2da("classes")); // an empty copy in a hak hides the base table
    EXPECT_TRUE(stack.read_base_2da("classes"));
    EXPECT_TRUE(stack.read_2da("racialtypes"));
}
