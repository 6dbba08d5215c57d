/*
 * Checks name lookups over a list of hak files with a base game beneath them, then two helpers
 * that find and replace texture names in model bytes. The haks are real archives in a temporary
 * folder, while the base is a map in memory that counts its reads, so a test can tell a hak hit
 * from a fallback. One test writes a small install to disk instead, to see that the base game
 * source and the key index are shared.
 */
#include "brinmarch/game_data/resource_stack.h"
#include "brinmarch/formats/key_bif_reader.h"
#include "brinmarch/game_data/hak_stack.h"
#include "support/erf_builder.h"
#include "support/key_bif_builder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

using namespace brinmarch;

namespace
{

// A base game in memory that counts its reads.
class FakeBase final : public ResourceSource
{
public:
    // Keys must be in lower case: read() lowers the requested name but not the stored one, so a
    // key with a capital would not be found.
    std::map<std::pair<QString, std::uint16_t>, Bytes> resources;
    mutable int reads = 0;
    std::optional<Bytes> read(const QString& resref, std::uint16_t type) const override
    {
        // Counted before the lookup, so a miss counts as a read too.
        ++reads;
        const auto it = resources.find({resref.toLower(), type});
        if (it == resources.end()) return std::nullopt;
        return it->second;
    }
};

// The folder and its files vanish with this object, so it has to outlive each stack that still
// reads from them.
struct Haks {
    QTemporaryDir dir;
    QString write(const QString& name, const std::vector<erf_builder::Resource>& resources)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(erf_builder::write_file(path, erf_builder::build(resources)));
        return path;
    }
};

TEST(ResourceStack, LookupsAcrossHaksAndTheBaseGame)
{
    Haks haks;
    const QString first = haks.write("first.hak", {{"Robe_Tex", RES_TYPE_TGA, "first robe"},
                                                   {"pmh0_cloak_007", RES_TYPE_MDL, "m"},
                                                   {"script", 2009, "nss in hak"},
                                                   {"both", RES_TYPE_TXI, "txi"}});
    const QString second = haks.write("second.hak", {{"robe_tex", RES_TYPE_TGA, "second robe"},
                                                     {"only_second", RES_TYPE_PLT, "plt"},
                                                     {"pff2_cloak_007", RES_TYPE_MDL, "m"},
                                                     {"pmh0_cloak_0071", RES_TYPE_MDL, "m"},
                                                     {"xpmh0_cloak_007", RES_TYPE_MDL, "m"},
                                                     {"both", RES_TYPE_TGA, "tga"}});
    // Only the eight bytes of signature and version, with no header fields after them, so there is
    // no directory to index.
    QFile corrupt(haks.dir.filePath("corrupt.hak"));
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    corrupt.write("HAK V1.0");
    corrupt.close();
    auto base = std::make_shared<FakeBase>();
    base->resources[{"script", 2009}] = "nss in base";
    base->resources[{"base_only", RES_TYPE_TGA}] = "base tga";
    base->resources[{"pmm0_cloak_007", RES_TYPE_MDL}] = "base model";
    base->resources[{"only_txi", RES_TYPE_TXI}] = "txi";

    // The missing and the corrupt hak come first, so each lookup below also shows that neither
    // keeps the stack from the entries after it.
    ResourceStack stack({haks.dir.filePath("missing.hak"), corrupt.fileName(), first, second}, base);
    // Both haks hold this name; the one listed first wins, though it spells the name with
    // capitals.
    EXPECT_EQ(stack.read("robe_tex", RES_TYPE_TGA), Bytes("first robe"));
    EXPECT_EQ(stack.read("ROBE_TEX", RES_TYPE_TGA), Bytes("first robe"));
    EXPECT_EQ(stack.read("Only_Second", RES_TYPE_PLT), Bytes("plt"));
    EXPECT_EQ(stack.read("base_only", RES_TYPE_TGA), Bytes("base tga"));
    EXPECT_TRUE(stack.has("base_only", RES_TYPE_TGA));
    EXPECT_FALSE(stack.has("nowhere", RES_TYPE_TGA));
    // Not an art type: the hak's copy is never indexed.
    EXPECT_EQ(stack.read("script", 2009), Bytes("nss in base"));

    // The pattern ends in $ but has no ^. That xpmh0_cloak_007 is absent below shows that a match
    // must begin at the start of the name; the $ drops pmh0_cloak_0071. The base game's
    // pmm0_cloak_007 fits the pattern too, but matching() lists hak entries only.
    const QString cloaks = QStringLiteral("p[fm][a-z][0-9]_cloak_007$");
    // The result is in name order, not hak order: pff2 comes from the second hak and pmh0 from the
    // first.
    EXPECT_EQ(stack.matching(cloaks, RES_TYPE_MDL), (QStringList{"pff2_cloak_007", "pmh0_cloak_007"}));
    EXPECT_EQ(stack.matching(QStringLiteral("pmh0"), RES_TYPE_MDL),
              (QStringList{"pmh0_cloak_007", "pmh0_cloak_0071"}));
    EXPECT_TRUE(stack.matching(QStringLiteral("(unclosed"), RES_TYPE_MDL).isEmpty());
    EXPECT_TRUE(stack.matching(cloaks, RES_TYPE_TGA).isEmpty());

    // The first hak has only the TXI and the second the TGA, so the kind of texture is decided
    // before the position of the hak.
    EXPECT_EQ(stack.texture_type("both"), RES_TYPE_TGA);
    EXPECT_EQ(stack.texture_type("only_txi"), RES_TYPE_TXI);
    EXPECT_EQ(stack.texture_type("only_second"), RES_TYPE_PLT);
    EXPECT_FALSE(stack.has_texture("nowhere"));
    EXPECT_TRUE(stack.has_texture("Robe_Tex"));
}

TEST(ResourceStack, UnreadableEntryDoesNotFallBackToTheBaseGame)
{
    Haks haks;
    const QString path = haks.write("a.hak", {{"tex", RES_TYPE_TGA, "hak"}});
    auto base = std::make_shared<FakeBase>();
    base->resources[{"tex", RES_TYPE_TGA}] = "base";
    ResourceStack stack({path}, base);
    // The archive is indexed by now, so the stack still knows the entry but can't read its bytes.
    // The answer must be empty: the base copy would be a different picture under the same name.
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(stack.read("tex", RES_TYPE_TGA), std::nullopt);
    EXPECT_EQ(base->reads, 0);
}

TEST(ResourceStack, NoInstallMeansOnlyTheHaks)
{
    ResourceStack stack({}, std::optional<QString>());
    EXPECT_FALSE(stack.has("anything", RES_TYPE_TGA));
    EXPECT_EQ(stack.read("anything", RES_TYPE_MDL), std::nullopt);
    EXPECT_EQ(stack.texture_type("anything"), std::nullopt);
}

TEST(ResourceStack, TheBaseGameIsTheKeyIndexTheHakStacksRead)
{
    // The game's KEY is large: the item art and the hak stacks index it once between them.
    QTemporaryDir game;
    ASSERT_TRUE(fixtures::write_install(game.path(), {{"data\\base.bif", {{"robe", RES_TYPE_TGA, "robe tga"}}}}));
    const std::shared_ptr<const KeyBifReader> key = base_game_key(game.path());
    ASSERT_TRUE(key);
    // Taken before the source exists, so that exactly one more owner afterwards proves that the
    // source holds this same index and did not build its own.
    const long held = key.use_count();
    const std::shared_ptr<const ResourceSource> source = base_game_source(game.path());
    ASSERT_TRUE(source);
    EXPECT_EQ(source->read("Robe", RES_TYPE_TGA), Bytes("robe tga"));
    EXPECT_EQ(key.use_count(), held + 1);
    EXPECT_EQ(base_game_key(game.path()), key);
}

TEST(ModelTextures, CandidatesAreWordRunsCutAtSixteen)
{
    EXPECT_EQ(model_texture_candidates("newmodel pmh0_robe171 null bitmap MyTex_01"),
              (QStringList{"newmodel", "pmh0_robe171", "bitmap", "mytex_01"}));
    // 20 letters are cut into 16 and 4, and a rest of 4 still counts as a name.
    EXPECT_EQ(model_texture_candidates("abcdefghijklmnopqrst"), (QStringList{"abcdefghijklmnop", "qrst"}));
    // 18 characters: 16 and a rest too short to count.
    EXPECT_EQ(model_texture_candidates("abcdefghijklmnopqr"), (QStringList{"abcdefghijklmnop"}));
    // Binary bytes separate words; duplicates and case variants come once; short runs drop out.
    static const char RAW[] = "\x00\x01Tex_A\xff\xfe"
                              "tex_a\x00"
                              "ab\x00"
                              "White\x00"
                              "DEFAULT\x00"
                              "black\x80"
                              "zz9_";
    // The length is given because the data holds zero bytes; sizeof less 1 leaves out the closing
    // zero. The literal is split into pieces since a hex escape takes in every hex digit after it:
    // \x00 followed directly by ab would be one escape.
    const Bytes binary(RAW, sizeof RAW - 1);
    EXPECT_EQ(model_texture_candidates(binary), (QStringList{"tex_a", "zz9_"}));
    EXPECT_TRUE(model_texture_candidates({}).isEmpty());
}

TEST(ModelTextures, RenameKeepsLength)
{
    const Bytes model = "node tex_a\nbitmap tex_a\n";
    EXPECT_EQ(rename_model(model, "tex_a", "tex_b"), Bytes("node tex_b\nbitmap tex_b\n"));
    // The new name is one character longer, so the model comes back untouched instead of having
    // its bytes shifted.
    EXPECT_EQ(rename_model(model, "tex_a", "tex_bb"), model);
    EXPECT_EQ(rename_model(model, "tex_a", "tex_a"), model);
}

} // namespace
