// The German character's own Windows-1252 text through edits and a commit.
#include "quillmoor/edits/character_edits.h"
#include "quillmoor/edits/raw_edits.h"

#include "character_session.h"
#include "support/corpus.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quillmoor;
using brinmarch::Bytes;
using brinmarch::GffType;
using brinmarch::LocString;

// An edited Windows-1252 string stays Windows-1252, a plain ASCII name takes it, and every string
// nobody edited is written back byte for byte.
TEST(TextEncodingOnRealFiles, EditedTextKeepsItsEncodingAndTheRestIsWrittenUnchanged)
{
    const QString file = corpus::find(QStringLiteral("gff/keriiherbstwind.bic"));
    if (file.isEmpty()) GTEST_SKIP() << "gff/keriiherbstwind.bic is absent";
    const QByteArray bic = corpus::read(file);
    ASSERT_EQ(write_gff(brinmarch::read_gff(bic)), bic);
    character_session::SessionOver s(save_builder::parts_with_player(bic));

    // The player's own CExoString that is not UTF-8: its description, colour tokens and all.
    std::optional<Bytes> label;
    Bytes was;
    for (const GffStruct::Entry& e : s.bic_player().fields)
        if (const Bytes* text = std::get_if<Bytes>(&e.field.value);
            text && e.field.type == GffType::CExoString && !brinmarch::gff_text::valid_utf8(*text)) {
            label = e.label;
            was = *text;
            break;
        }
    ASSERT_TRUE(label);
    set_raw_field(s.ed(), QStringLiteral("player.bic"), {{*label, std::nullopt}},
                  brinmarch::gff_text::decode(was) + QStringLiteral(" M\u00fcnzbeutel 2"));
    set_character_name(s.ed(), QStringLiteral("LastName"), QStringLiteral("Herbstw\u00fcnd"));

    QTemporaryDir out;
    const SaveGame written = s.ed().save_as(out.filePath(QStringLiteral("000002 - Written")));
    QFile saved(*written.player_bic());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    brinmarch::Gff expected = brinmarch::read_gff(bic);
    expected.root.set_scalar(*label, GffType::CExoString, was + Bytes(" M\xFCnzbeutel 2"));
    LocString& last = std::get<LocString>(expected.root.field("LastName")->value);
    last.substrings.front().text = "Herbstw\xFCnd";
    last.strref = -1;
    EXPECT_EQ(saved.readAll(), write_gff(expected));
}
