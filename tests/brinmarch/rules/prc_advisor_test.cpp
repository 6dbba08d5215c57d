/*
 * Checks how a feat is sorted into a bucket with advice text, and how the feat-to-class index
 * behind that answer is built, cached and shared between threads. An in-memory reader supplies the
 * feat and class tables, optional scripts and an optional base feat table, and counts table reads,
 * so a test can tell a fresh scan from a reused index. The index is built on demand or seeded from
 * a JSON file. The last tests run the build on a second thread, and with its stop flag already
 * set.
 */
#include "brinmarch/game_data/item_property_tables.h"
#include "brinmarch/rules/prc_advisor.h"
#include "support/memory_table_reader.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <thread>

#include "support/qt_printers.h"

using namespace brinmarch;

namespace
{

class PrcReader : public MemoryTableReader
{
public:
    bool with_scripts = true;
    QHash<QString, QString> scripts;
    // Left unset, this makes has_read_base_2da() false, so one field settles both whether a base
    // table exists and what it holds.
    std::optional<QString> base_feats;

    bool has_read_script() const override { return with_scripts; }
    std::optional<QString> read_script(const QString& name) const override
    {
        if (!scripts.contains(name)) return std::nullopt;
        return scripts.value(name);
    }
    bool has_read_base_2da() const override { return base_feats.has_value(); }
    std::optional<Table2da> read_base_2da(const QString& name) const override
    {
        if (name != u"feat" || !base_feats) return std::nullopt;
        return parse_2da(*base_feats);
    }
};

std::shared_ptr<PrcReader> prc_reader()
{
    // The rows collide on purpose: both classes list feat 2003, Dread_Warden has 2005 in its feat
    // table and its spell table, and 0 is in a class table as well as the base table. "2004x" is
    // not a number, so 2004 counts for Second through cls_spell_two. No column names the spell
    // tables: cls_spell_dw has to be reached from CLS_FEAT_DW, whose case also differs from the
    // stored name.
    auto r = std::make_shared<PrcReader>();
    r->add("feat",
           "2DA V2.0\n\n   LABEL SPELLID\n0 Alertness ****\n2000 Hit_Trick ****\n2001 Calm_Mind ****\n"
           "2002 Book_Bolt 55\n2003 Class_Thing ****\n2004 Loose ****\n2005 Both ****\n")
        .add("classes", "2DA V2.0\n\n   Label FeatsTable\n0 Fighter ****\n1 Dread_Warden CLS_FEAT_DW\n"
                        "2 Second cls_feat_two\n")
        .add("cls_feat_dw", "2DA V2.0\n\n   FeatLabel FeatIndex\n0 a 2003\n1 b 0\n2 c 2005\n")
        .add("cls_spell_dw", "2DA V2.0\n\n   Label FeatID\n0 a 2002\n1 b 2005\n")
        .add("cls_feat_two", "2DA V2.0\n\n   FeatLabel FeatIndex\n0 a 2003\n1 b 2004x\n")
        .add("cls_spell_two", "2DA V2.0\n\n   Label FeatID\n0 a 2004\n");
    r->base_feats = QStringLiteral("2DA V2.0\n\n   LABEL\n0 Alertness\n");
    // FEAT_HIT_TRICK is defined twice, and feat 2000, the second value, has to be recognised. It
    // is named in both prc_feats and prc_effect_inc, while FEAT_CALM_MIND is in the latter alone,
    // so 2000 shows which kind wins.
    r->scripts = {{"prc_feat_const", "const int FEAT_HIT_TRICK = 1999;\nconst int FEAT_HIT_TRICK = 2000 ;\n"
                                     "const  int FEAT_CALM_MIND=2001;\nconst int FEAT_BOTH = 2005;"},
                  {"prc_feats", "if (GetHasFeat(FEAT_HIT_TRICK)) {} // FEAT_BOTHER\n"},
                  {"prc_effect_inc", "FEAT_CALM_MIND FEAT_HIT_TRICK"}};
    return r;
}

} // namespace

TEST(PrcAdvisor, Buckets)
{
    auto reader = prc_reader();
    auto advisor = std::make_shared<PrcAdvisor>(reader);
    const struct {
        int feat;
        const char* bucket;
        const char* cls;
        const char* headline;
    } cases[] = {
        {77, "unknown", "", "Not in this install's feat table."},
        {0, "base", "", "Base-game feat \u2014 the engine handles it."},
        {2000, "standalone", "",
         "On-hit / on-equip feat wired by PRC on re-evaluation."}, // on-hit beats passive
        {2001, "standalone", "", "Passive feat \u2014 PRC reads it live."},
        {2002, "spellbook", "Dread Warden", "Spellbook ability, cast through the Dread Warden spellbook."},
        {2005, "spellbook", "Dread Warden", "Spellbook ability, cast through the Dread Warden spellbook."},
        {2003, "class", "Dread Warden", "Class feature of Dread Warden."}, // the first class wins
        {2004, "spellbook", "Second", "Spellbook ability, cast through the Second spellbook."},
    };
    // The expected rows also fix the precedence: 0 stays "base" although a class lists it, and
    // 2005 is "spellbook" although it is a class feature too.
    for (const auto& c : cases) {
        const FeatAdvice a = advisor->advise(c.feat);
        EXPECT_EQ(a.bucket, c.bucket) << c.feat;
        EXPECT_EQ(a.class_name, c.cls) << c.feat;
        EXPECT_EQ(a.headline, c.headline) << c.feat;
    }
    const FeatAdvice bolt = advisor->advise(2002);
    EXPECT_EQ(bolt.label, "Book Bolt");
    EXPECT_TRUE(bolt.active);
    EXPECT_FALSE(advisor->advise(2003).active);
    EXPECT_TRUE(advisor->advise(2003).direction.contains("Add the Dread Warden class levels too"));
    // Eleven advise() calls have gone through this advisor by now, yet the class table was read
    // once, so they share one index.
    EXPECT_EQ(reader->reads("cls_feat_dw"), 1);
}

TEST(PrcAdvisor, WithoutScriptsOrBaseTable)
{
    auto reader = prc_reader();
    reader->with_scripts = false;
    reader->base_feats.reset();
    PrcAdvisor advisor(reader);
    // With no scripts to search, feat 2000 loses its on-hit advice and falls back to the general
    // standalone text.
    EXPECT_EQ(advisor.advise(2000).headline,
              "Standalone feat \u2014 not a class feature or a spellbook ability.");
    EXPECT_EQ(advisor.advise(0).bucket, "base");
    EXPECT_EQ(advisor.advise(1115).bucket, "unknown"); // no row at all
}

TEST(PrcAdvisor, CacheRoundTripAndSeeding)
{
    QTemporaryDir dir;
    auto advisor = std::make_shared<PrcAdvisor>(prc_reader());
    EXPECT_FALSE(advisor->membership_ready());
    const QJsonObject index = advisor->membership_index();
    EXPECT_TRUE(advisor->membership_ready());
    // The new temporary directory has no prc_cache folder yet, so saving has to create it.
    const QString path = dir.filePath("prc_cache/prc_feat_index_x.json");
    save_membership_index(path, index);
    const auto loaded = load_membership_index(path);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, index);
    EXPECT_EQ(loaded->value("class").toObject().value("2003").toString(), "Dread Warden");

    // This reader has no classes table, so the name "Dread Warden" can come only from the seeded
    // index. Zero reads of "classes" show that no scan was even tried.
    auto empty = std::make_shared<MemoryTableReader>();
    empty->add("feat", "2DA V2.0\n\n   LABEL\n2003 X\n");
    PrcAdvisor seeded(empty);
    seeded.seed_membership(*loaded);
    EXPECT_TRUE(seeded.membership_ready());
    EXPECT_EQ(seeded.advise(2003).class_name, "Dread Warden");
    EXPECT_EQ(empty->reads("classes"), 0);

    // The four files go wrong at different depths: no JSON, an array instead of an object, a
    // "class" that is not an object, and a feat key that is not a number. Each must be refused as
    // a whole.
    for (const QByteArray& bad : {QByteArray("not json"), QByteArray("[1]"), QByteArray("{\"class\": 3}"),
                                  QByteArray("{\"class\": {\"x\": \"A\"}}")}) {
        QFile f(dir.filePath("bad.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bad);
        f.close();
        EXPECT_FALSE(load_membership_index(f.fileName())) << bad.constData();
    }
    EXPECT_FALSE(load_membership_index(dir.filePath("missing.json")));
}

TEST(PrcAdvisor, Fingerprint)
{
    QTemporaryDir dir;
    const QString hak = dir.filePath("prc.hak");
    QFile f(hak);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("abc");
    f.close();
    const QString before = hak_fingerprint({hak, dir.filePath("gone.hak")});
    EXPECT_EQ(before.size(), 16);
    // ReadWrite keeps the three bytes in place, so the size is unchanged and the new modification
    // time alone has to alter the fingerprint.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.setFileTime(QDateTime::fromSecsSinceEpoch(1000000), QFileDevice::FileModificationTime);
    f.close();
    EXPECT_NE(hak_fingerprint({hak, dir.filePath("gone.hak")}), before);
    // The same two files in another order must give another fingerprint.
    EXPECT_NE(hak_fingerprint({dir.filePath("gone.hak"), hak}),
              hak_fingerprint({hak, dir.filePath("gone.hak")}));
    // A file that cannot be found still counts, as its bare name followed by ":?" and without its
    // folder. The fingerprint is the first 16 hex digits of the SHA-1, which is 8 of its 20 bytes.
    const QByteArray expected =
        QCryptographicHash::hash("gone.hak:?", QCryptographicHash::Sha1).toHex().left(16);
    EXPECT_EQ(hak_fingerprint({dir.filePath("gone.hak")}), QString::fromLatin1(expected));
}

TEST(PrcAdvisor, BackgroundBuildAndGuiThreadMeet)
{
    QTemporaryDir dir;
    // Either thread may win the race, so twenty rounds with a new reader and advisor give both
    // orders a chance.
    for (int round = 0; round < 20; ++round) {
        auto reader = prc_reader();
        auto advisor = std::make_shared<PrcAdvisor>(reader);
        const QString path = dir.filePath(QStringLiteral("idx%1.json").arg(round));
        {
            PrcIndexBuild build(advisor, path);
            EXPECT_EQ(advisor->advise(2003).bucket, "class"); // waits for, or races, the build
            EXPECT_EQ(advisor->advise(2004).bucket, "spellbook");
            build.join();
            EXPECT_TRUE(build.finished());
        }
        // Whichever thread got there first scanned; the other waited for its result.
        EXPECT_EQ(reader->reads("classes"), 1);
        EXPECT_EQ(reader->reads("cls_feat_dw"), 1);
        EXPECT_EQ(reader->reads("cls_spell_two"), 1);
        EXPECT_TRUE(load_membership_index(path));
        // A build whose owner goes away first: the thread keeps the advisor alive and is joined.
        auto other = std::make_shared<PrcAdvisor>(prc_reader());
        auto early = std::make_unique<PrcIndexBuild>(other, QString());
        other.reset();
        early.reset();
    }
}

TEST(PrcAdvisor, StoppedBuildPublishesNothing)
{
    // The flag is raised before the scan starts, so the outcome does not depend on timing. The
    // empty result is handed back but not kept as the index.
    std::atomic<bool> stop{true};
    PrcAdvisor advisor(prc_reader());
    EXPECT_TRUE(advisor.membership_index(&stop).isEmpty());
    EXPECT_FALSE(advisor.membership_ready());
}
