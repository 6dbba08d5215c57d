// The German character's own Windows-1252 text through edits and a commit.
#include "quillmoor/edits/character_edits.h"
#include "brinmarch/formats/gff_reader.h"
#include "brinmarch/formats/gff_writer.h"
#include "brinmarch/formats/gff_text.h"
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
    // Reading and writing back the untouched file must give the same bytes, or the closing
    // comparison could fail for reasons unrelated to the edits.
    ASSERT_EQ(write_gff(brinmarch::read_gff(bic)), bic);
    character_session::SessionOver s(save_builder::parts_with_player(bic));

    // The player's own CExoString that is not UTF-8: its description, colour tokens and all.
    std::optional<Bytes> label;
    Bytes was;
    // Takes the first string whose bytes are not valid UTF-8. Plain ASCII passes as UTF-8, so it
    // could not show which encoding an edit keeps.
    for (const GffStruct::Entry& e : s.bic_player().fields)
        if (const Bytes* text = std::get_if<Bytes>(&e.field.value);
            text && e.field.type == GffType::CExoString && !brinmarch::gff_text::valid_utf8(*text)) {
            // Label and bytes are copied, because the edit below changes the tree that e and text
            // point into.
            label = e.label;
            was = *text;
            break;
        }
    ASSERT_TRUE(label);
    // The stored bytes are decoded first, so the edit is typed text: ü goes in as U+00FC and has
    // to come out as the single byte FC.
    set_raw_field(s.ed(), QStringLiteral("player.bic"), {{*label, std::nullopt}},
                  brinmarch::gff_text::decode(was) + QStringLiteral(" M\u00fcnzbeutel 2"));
    set_character_name(s.ed(), QStringLiteral("LastName"), QStringLiteral("Herbstw\u00fcnd"));

    QTemporaryDir out;
    const SaveGame written = s.ed().save_as(out.filePath(QStringLiteral("000002 - Written")));
    QFile saved(*written.player_bic());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // Starts from the original bytes and changes just the two edited fields, so comparing whole
    // files also covers the strings left alone.
    brinmarch::Gff expected = brinmarch::read_gff(bic);
    expected.root.set_scalar(*label, GffType::CExoString, was + Bytes(" M\xFCnzbeutel 2"));
    LocString& last = std::get<LocString>(expected.root.field("LastName")->value);
    last.substrings.front().text = "Herbstw\xFCnd";
    // -1 means no talk table entry, so the typed name stands by itself.
    last.strref = -1;
    EXPECT_EQ(saved.readAll(), write_gff(expected));
}

// Every real character takes typed text in Windows-1252, the page its game reads, also over a
// name another tool left in UTF-8; what the page cannot hold is refused by name and leaves
// nothing.
TEST(TextEncodingOnRealFiles, TypedTextGoesInTheGamesCodePage)
{
    const QStringList files = corpus::files({QStringLiteral("gff")}, {QStringLiteral(".bic")});
    if (files.isEmpty()) GTEST_SKIP() << "no real character files";
    // C3 BC is ü in UTF-8, while Windows-1252 writes it as FC, so the checks below can tell the
    // two apart.
    const LocString utf8_name{-1, {{0, Bytes("J\xC3\xBCrgen")}}};
    for (const QString& file : files) {
        SCOPED_TRACE(corpus::display_name(file).toStdString());
        save_builder::Parts parts = save_builder::parts_with_player(corpus::read(file));
        character_session::parts_player(parts).set("LastName", brinmarch::GffField::locstring(utf8_name));
        // Both copies of the player get the name before the session opens, so they agree.
        character_session::edit_mirror(
            parts, [&](GffStruct& root) { root.set("LastName", brinmarch::GffField::locstring(utf8_name)); });
        character_session::SessionOver s(parts);
        // A character may come without a Tag; its edit and its check are then left out.
        const bool tagged = s.bic_player().get_bytes("Tag") != nullptr;

        const std::vector<Bytes> before = s.trees();
        try {
            set_character_name(s.ed(), QStringLiteral("FirstName"), QStringLiteral("\u0416anna"));
            // Reached only if the name was taken without an exception.
            ADD_FAILURE() << "accepted";
        } catch (const SaveEditError& e) {
            EXPECT_EQ(e.message(),
                      QStringLiteral("FirstName is written in the game's code page, Windows-1252, "
                                     "which cannot hold \u0416 (U+0416)"));
        }
        EXPECT_EQ(s.trees(), before);

        set_character_name(s.ed(), QStringLiteral("LastName"), QStringLiteral("J\u00fcrgen Sohn"));
        if (tagged)
            set_raw_field(s.ed(), QStringLiteral("player.bic"), {{Bytes("Tag"), std::nullopt}},
                          QStringLiteral("J\u00fcrgen"));
        QTemporaryDir out;
        const SaveGame written = s.ed().save_as(out.filePath(QStringLiteral("000002 - Written")));
        QFile saved(*written.player_bic());
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        const brinmarch::Gff bic = brinmarch::read_gff(saved.readAll());
        // The old UTF-8 bytes do not steer the new text: the name comes out with FC.
        EXPECT_EQ(bic.root.get_locstring("LastName")->text(), Bytes("J\xFCrgen Sohn"));
        if (tagged) {
            EXPECT_EQ(*bic.root.get_bytes("Tag"), Bytes("J\xFCrgen"));
        }
        // Opened again from the folder just written to check the module's copy of the player, as
        // the reads above covered only the character file.
        SaveEditor reopened(written);
        EXPECT_EQ(SaveEditor::player_struct(reopened.module_tree()).get_locstring("LastName")->text(),
                  Bytes("J\xFCrgen Sohn"));
    }
}
