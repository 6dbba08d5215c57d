/*
 * Checks the lookups behind a character's look: LookTables reads appearance and portrait rows from
 * haks and the base game, and PortraitSource finds the bytes of a portrait picture in loose
 * folders, the base game or haks. The Install fixture writes all three places into a temporary
 * folder, and contents are tagged with their origin so that a result shows which place answered.
 * Portrait names pass through packed_portrait_name, which adds the prefix and size letter used for
 * packed resources. The corpus tests at the end try the same naming on stored characters and a
 * loose picture.
 */
#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_reader.h"
#include "brinmarch/formats/table_2da.h"
#include "brinmarch/game_data/install_memo.h"
#include "brinmarch/game_data/item_property_tables.h"
#include "brinmarch/game_data/look_tables.h"
#include "brinmarch/game_data/portraits.h"
#include "support/corpus.h"
#include "support/erf_builder.h"
#include "support/key_bif_builder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace brinmarch;

namespace
{

// Row 2 has an unset label, row 4 an empty one and row 3 is missing, so only rows 0 and 1 can be
// offered as options. The expected names come from LABEL although STRING_REF is filled in.
const QByteArray APPEARANCE = "2DA V2.0\n\n   LABEL  STRING_REF\n0 Dwarf 1\n1 Troll_Chieftain 2\n"
                              "2 **** 3\n4 \"\" 4\n";
// Rows 0 and 1 differ only in case and must merge into one entry. Rows 2 and 5 have no resref and
// drop out. Rows 3 and 4 each lack one of the two numbers, which must come back as absent and not
// as 0.
const QByteArray PORTRAITS = "2DA V2.0\n\n   BaseResRef Sex Race\n0 PO_Elf 0 1\n1 po_elf 1 1\n"
                             "2 **** 0 0\n3 cr_troll 2 ****\n4 hu_m_01_ **** 6\n5 \"\" 1 1\n";

// Not a real picture: image_bytes hands back bytes undecoded, so a tag is enough to tell which
// copy was found.
QByteArray tga(const QByteArray& tag)
{
    return "TGA:" + tag;
}

QByteArray appearance_from(const QByteArray& source)
{
    return "2DA V2.0\n\n   LABEL\n0 " + source + "\n";
}

// The temporary directory goes away with this object, so anything a test has not read by then is
// gone.
struct Install {
    QTemporaryDir dir;
    QString game() const { return dir.filePath("game"); }
    QString haks() const { return dir.filePath("hak"); }
    QString portraits() const { return dir.filePath("portraits"); }

    explicit Install(std::vector<fixtures::BifResource> extra = {})
    {
        std::vector<fixtures::BifResource> res{{"appearance", 2017, APPEARANCE},
                                               {"portraits", 2017, PORTRAITS}};
        // Extra resources share the BIF with the two tables, so they count as base-game content.
        res.insert(res.end(), extra.begin(), extra.end());
        EXPECT_TRUE(fixtures::write_install(game(), {{"data\\base.bif", res}}));
        QDir().mkpath(haks());
        QDir().mkpath(portraits());
    }
    void hak(const QString& name, const std::vector<erf_builder::Resource>& resources)
    {
        EXPECT_TRUE(erf_builder::write_file(QDir(haks()).filePath(name), erf_builder::build(resources)));
    }
    // The file is flushed and closed when it goes out of scope, so its bytes are on disk once the
    // helper returns. A failed open ends only this helper, not the calling test.
    void loose(const QString& name, const QByteArray& bytes)
    {
        QFile file(QDir(portraits()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
};

TEST(LookTables, AppearanceOptionsAndNames)
{
    Install install;
    LookTables tables(install.game(), {});
    EXPECT_TRUE(tables.available());
    EXPECT_EQ(tables.appearance_options(), (IdTextMap{{0, "Dwarf"}, {1, "Troll Chieftain"}}));
    EXPECT_EQ(tables.appearance_name(1), "Troll Chieftain");
    // A row without a label and an id without a row get the same placeholder, made of "#" and the
    // id, with the sign kept for negative ids.
    EXPECT_EQ(tables.appearance_name(2), "#2");
    EXPECT_EQ(tables.appearance_name(-7), "#-7");
}

TEST(LookTables, PortraitEntriesKeepTheFirstSpelling)
{
    Install install;
    LookTables tables(install.game(), {});
    using E = LookTables::PortraitEntry;
    // The merged elf entry keeps the spelling, sex and race of row 0; row 1 with sex 1 leaves no
    // trace. The order is that of the table rows.
    const std::vector<E> expected{
        {"PO_Elf", 0, 1}, {"cr_troll", 2, std::nullopt}, {"hu_m_01_", std::nullopt, 6}};
    EXPECT_EQ(tables.portrait_entries(), expected);
    EXPECT_EQ(tables.portrait_resrefs(), (QStringList{"PO_Elf", "cr_troll", "hu_m_01_"}));
    // Only the entry with both sex and race counts as humanoid; the troll lacks a race and the
    // third entry lacks a sex.
    EXPECT_TRUE(expected[0].humanoid());
    EXPECT_FALSE(expected[1].humanoid());
    EXPECT_FALSE(expected[2].humanoid());
}

TEST(LookTables, HaksAreReadInTheirFixedOrderBeforeTheBaseGame)
{
    Install install;
    install.hak("cep2_core5.hak", {{"appearance", 2017, appearance_from("Cep")}});
    // With just the CEP hak present its table already wins over the base game, whose row 0 says
    // Dwarf.
    EXPECT_EQ(LookTables(install.game(), LookTables::look_haks(install.haks())).appearance_name(0), "Cep");
    // Written second and spelled with a capital, yet it must come first: neither creation time nor
    // case may affect the order.
    install.hak("Prc8_2das.hak", {{"appearance", 2017, appearance_from("Prc")}});
    const QStringList haks = LookTables::look_haks(install.haks());
    ASSERT_EQ(haks.size(), 2);
    // The path keeps the spelling found on disk, which matters where file names are
    // case-sensitive.
    EXPECT_EQ(QFileInfo(haks[0]).fileName(), "Prc8_2das.hak");
    LookTables tables(install.game(), haks);
    EXPECT_EQ(tables.appearance_name(0), "Prc");
    // The haks lack portraits.2da, so it comes from the base game.
    EXPECT_EQ(tables.portrait_resrefs().size(), 3);
}

TEST(LookTables, NothingInstalled)
{
    LookTables tables(std::nullopt, {QStringLiteral("/nonexistent/prc8_2das.hak")});
    EXPECT_FALSE(tables.available());
    EXPECT_TRUE(tables.appearance_options().empty());
    EXPECT_TRUE(tables.portrait_entries().empty());
    EXPECT_EQ(tables.appearance_name(3), "#3");
}

TEST(LookTables, ForInstallSharesOneObject)
{
    Install install;
    clear_install_memos();
    // The added "/." names the same folder, so both calls must return the same pointer.
    EXPECT_EQ(LookTables::for_install(install.game(), install.haks()),
              LookTables::for_install(install.game() + "/.", install.haks()));
    clear_install_memos();
}

TEST(PortraitSource, ArtHeight)
{
    struct Case {
        int width, height, expected;
    };
    // The height is width times 25/16, capped at the real height: 64x128 gives 100, while 64x64
    // stays 64. Exact halves round to the even number, so 12.5 becomes 12 but 37.5 becomes 38. A
    // width of zero or less gives the full height.
    for (const Case c :
         {Case{64, 128, 100}, Case{64, 64, 64}, Case{8, 64, 12} /* 12.5 */, Case{24, 64, 38} /* 37.5 */,
          Case{64, 100, 100}, Case{0, 32, 32}, Case{-4, 32, 32}, Case{2, 10, 3} /* 3.125 */, Case{16, 64, 25},
          Case{256, 512, 400}, Case{4, 64, 6} /* 6.25 */, Case{1, 64, 2} /* 1.5625 */})
        EXPECT_EQ(art_height(c.width, c.height), c.expected) << c.width << "x" << c.height;
}

TEST(PortraitSource, PackedNames)
{
    // The prefix is added only if it is not there yet in any case, so bare and stored names lead
    // to the same resource.
    EXPECT_EQ(packed_portrait_name("hu_m_37_", u'm'), "po_hu_m_37_m");
    EXPECT_EQ(packed_portrait_name("po_hu_m_37_", u'm'), "po_hu_m_37_m");
    EXPECT_EQ(packed_portrait_name("PO_Elf", u'h'), "PO_Elfh");
    // 14 characters: "po_" + 14 + size is 18, cut to 16, which drops the size letter.
    EXPECT_EQ(packed_portrait_name("abcdefghijklmn", u'm'), "po_abcdefghijklm");
    // Prefix and case are ignored in the comparison, but the rest of the name has to match.
    EXPECT_TRUE(same_portrait("po_hu_m_37_", "HU_M_37_"));
    EXPECT_FALSE(same_portrait("po_hu_m_37_", "hu_m_38_"));
}

TEST(PortraitSource, SearchOrderLooseThenBaseGameThenHaks)
{
    // The dwarf exists loose, in the base game and in a hak, the elf only in the base game and the
    // orc only in haks, so each answer below points to one place.
    Install install({{"po_elfm", 3, tga("bif elf m")},
                     {"po_dwarfm", 3, tga("bif dwarf m")},
                     {"po_abcdefghijklm", 3, tga("bif long")}});
    install.loose("Dwarfm.tga", tga("loose dwarf m"));
    // b.hak is written before a.hak, so the orc from a.hak must win by path order and not by age.
    install.hak("b.hak", {{"po_orcs", 3, tga("hak b orc")}, {"po_dwarfm", 3, tga("hak dwarf")}});
    install.hak("a.hak", {{"po_orcs", 3, tga("hak a orc")}, {"po_orct", 2017, "not a picture"}});
    // A portrait folder that does not exist is passed along to show that it does not stop the
    // search.
    PortraitSource source(install.game(), {install.portraits(), "/nonexistent"}, install.haks());
    EXPECT_TRUE(source.available());

    EXPECT_EQ(source.image_bytes("dwarf"), tga("loose dwarf m"));    // loose, matched ignoring case
    EXPECT_EQ(source.image_bytes("elf"), tga("bif elf m"));          // only packed in the base game
    // A missing size falls back to another size of the same portrait instead of reporting nothing.
    EXPECT_EQ(source.image_bytes("elf", u'h'), tga("bif elf m"));    // h falls back to m
    EXPECT_EQ(source.image_bytes("po_elf_", u'm'), std::nullopt);    // no po_elf_m anywhere
    EXPECT_EQ(source.image_bytes("po_elf", u'm'), tga("bif elf m")); // a stored Portrait with the prefix
    EXPECT_EQ(source.image_bytes("ORC", u's'), tga("hak a orc"));    // first hak by path
    EXPECT_EQ(source.image_bytes("orc", u't'), tga("hak a orc"));    // t has only a 2DA; falls to s
    EXPECT_EQ(source.image_bytes("abcdefghijklmn", u'm'), tga("bif long"));
    EXPECT_EQ(source.image_bytes(""), std::nullopt);
    EXPECT_EQ(source.image_bytes("../portraits/dwarf"), std::nullopt); // never leaves a folder
    EXPECT_EQ(source.image_bytes("nobody"), std::nullopt);

    // Answers are kept: removing the loose file changes nothing for this object.
    QFile::remove(QDir(install.portraits()).filePath("Dwarfm.tga"));
    EXPECT_EQ(source.image_bytes("dwarf"), tga("loose dwarf m"));
    // A new object has no kept answers and the loose file is gone by now, so the base-game copy
    // turns up. That also confirms the answer above came from memory.
    EXPECT_EQ(PortraitSource(install.game(), {install.portraits()}).image_bytes("dwarf"), tga("bif dwarf m"));
}

TEST(PortraitSource, DamagedHaksAndMissingInstall)
{
    Install install;
    QFile junk(QDir(install.haks()).filePath("junk.hak"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // Only the start of a header, so reading the archive's index has to fail without taking the
    // other haks or the caller down.
    junk.write("HAK V1.0 but nothing after");
    // Closed here so that the bytes are on disk before the source reads the folder.
    junk.close();
    QByteArray bytes = erf_builder::build({{"po_xm", 3, tga("x")}});
    erf_builder::set_u32(bytes, erf_builder::entry_offset(1, 0), 0xFFFFFFF0u); // data past the end
    ASSERT_TRUE(erf_builder::write_file(QDir(install.haks()).filePath("past.hak"), bytes));
    clear_install_memos();
    PortraitSource source(std::nullopt, {}, install.haks());
    EXPECT_FALSE(source.available());
    const std::optional<Bytes> x = source.image_bytes("x");
    // Either outcome is accepted for an entry whose data lies outside the file: no result or an
    // empty one, but never made-up bytes.
    EXPECT_TRUE(!x || x->isEmpty());

    PortraitSource nothing(std::nullopt, {});
    EXPECT_FALSE(nothing.available());
    EXPECT_EQ(nothing.image_bytes("x"), std::nullopt);
    clear_install_memos();
}

TEST(PortraitSource, SourceForSharesPerFolderList)
{
    Install install;
    clear_install_memos();
    // The list of portrait folders is part of what identifies a shared source: a trailing slash
    // makes no difference, an empty list does.
    auto a = portrait_source_for(install.game(), {install.portraits()}, install.haks());
    EXPECT_EQ(a, portrait_source_for(install.game(), {install.portraits() + "/"}, install.haks()));
    EXPECT_NE(a, portrait_source_for(install.game(), {}, install.haks()));
    clear_install_memos();
}

// Characters store the packed name, portraits.2da the bare one; both must reach one picture.
TEST(PortraitsCorpus, StoredPortraitFieldsCarryThePackedPrefix)
{
    CORPUS_SKIP_IF_ABSENT("gff");
    CORPUS_SKIP_IF_ABSENT("2da");
    const QString table_path = corpus::find("2da/portraits.2da");
    ASSERT_FALSE(table_path.isEmpty());
    const Table2da table = parse_2da(QString::fromLatin1(corpus::read(table_path)));
    // Names are kept in lower case because stored fields and table cells may differ in case.
    QSet<QString> bases;
    for (const Table2da::RowView row : table)
        if (auto r = row.cell(u"BaseResRef"); r && !Table2da::is_unset(*r))
            bases.insert(r->toString().toLower());
    // Counts real comparisons, so that a corpus without a suitable character is reported as
    // skipped rather than passed.
    int checked = 0;
    for (const QString& path : corpus::files({"gff"}, {".bic"})) {
        SCOPED_TRACE(corpus::display_name(path).toStdString());
        Gff gff;
        // A character that cannot be parsed is no concern of this test, so it is passed over.
        try {
            gff = read_gff(corpus::read(path));
        } catch (const std::exception&) {
            continue;
        }
        const Bytes* portrait = gff.root.get_bytes("Portrait");
        if (!portrait || portrait->isEmpty()) continue;
        const QString stored = QString::fromLatin1(*portrait);
        if (!stored.startsWith("po_", Qt::CaseInsensitive)) continue; // a custom portrait
        EXPECT_FALSE(bases.contains(stored.toLower()));
        if (!bases.contains(stored.mid(3).toLower())) continue; // a portrait some hak adds
        // For example, po_hu_m_37_ and hu_m_37_ must both become po_hu_m_37_m.
        EXPECT_EQ(packed_portrait_name(stored, u'm'), packed_portrait_name(stored.mid(3), u'm'));
        ++checked;
    }
    if (checked == 0) GTEST_SKIP() << "no character here wears a base-game portrait";
}

TEST(PortraitsCorpus, LooseFixturePortraitIsFound)
{
    CORPUS_SKIP_IF_ABSENT("img");
    const QString fixture = corpus::find("img/qfpp_001_L.tga");
    if (fixture.isEmpty()) GTEST_SKIP() << "no qfpp_001_L.tga";
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::copy(fixture, dir.filePath("qfpp_001_L.tga")));
    PortraitSource source(std::nullopt, {dir.path()});
    const std::optional<Bytes> bytes = source.image_bytes("qfpp_001_", u'm'); // only L exists
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, corpus::read(fixture));
}

} // namespace
