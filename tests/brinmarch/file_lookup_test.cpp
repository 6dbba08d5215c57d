/*
 * Checks how names become entries on disk: is_safe_entry_name judges a bare name, find_in_folder
 * looks for it in one folder, and find_relative matches a path of several parts. The lookup tests
 * build a real tree in a temporary folder and compare whole paths, so the spelling found on disk
 * counts too.
 */
#include "brinmarch/file_lookup.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace brinmarch;

namespace
{

// The parent folders come first, as QFile::open makes none. A failed ASSERT leaves this helper
// alone; the calling test carries on.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

} // namespace

TEST(FileLookup, SafeNames)
{
    // The explicit length 5 keeps the NUL and the x behind it; without it fromUtf16 would stop at
    // "nul" and the row would test another name.
    struct Case {
        QString name;
        bool safe;
    } cases[] = {
        {QStringLiteral("cep2_core5.hak"), true},
        {QStringLiteral("My Hak v2"), true},
        {QString(), false},
        {QStringLiteral("."), false},
        {QStringLiteral(".."), false},
        {QStringLiteral("../etc/passwd"), false},
        {QStringLiteral("a..b"), false},
        {QStringLiteral("sub/file"), false},
        {QStringLiteral("sub\\file"), false},
        {QStringLiteral("C:evil"), false},
        {QString::fromUtf16(u"nul\0x", 5), false},
        {QStringLiteral("tab\there"), false},
        {QStringLiteral("del\x7f"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_safe_entry_name(c.name), c.safe) << c.name.toStdString();
}

TEST(FileLookup, ExactThenIgnoringCaseWithinTheFolder)
{
    QTemporaryDir tmp;
    const QString dir = tmp.path() + "/hak";
    touch(dir + "/cep2_core5.hak");
    touch(dir + "/Both.hak");
    touch(dir + "/both.hak");
    QDir().mkpath(dir + "/Folder.hak");
    QDir().mkpath(dir + "/Lang/EN");
    touch(dir + "/Lang/EN/Dialog.TLK");
    // This file exists, so the "../outside.hak" row comes back empty because of its name, not for
    // want of a file.
    touch(tmp.path() + "/outside.hak");

    struct Case {
        const char* name;
        EntryKind kind;
        const char* expected; // relative to dir; nullptr for none
    } cases[] = {
        {"cep2_core5.hak", EntryKind::file, "cep2_core5.hak"},
        {"CEP2_Core5.hak", EntryKind::file, "cep2_core5.hak"},
        {"both.hak", EntryKind::file, "both.hak"}, // exact wins over the other spelling
        {"BOTH.HAK", EntryKind::file, "Both.hak"}, // first in name order
        {"folder.hak", EntryKind::file, nullptr},  // a folder is not a file
        {"folder.hak", EntryKind::folder, "Folder.hak"},
        {"folder.hak", EntryKind::any, "Folder.hak"},
        {"missing.hak", EntryKind::file, nullptr},
        {"../outside.hak", EntryKind::file, nullptr},
        {"..", EntryKind::folder, nullptr},
    };
    for (const Case& c : cases) {
        const auto found = find_in_folder(dir, QString::fromUtf8(c.name), c.kind);
        if (!c.expected)
            EXPECT_FALSE(found) << c.name;
        else
            EXPECT_EQ(found.value_or("<none>"), dir + "/" + c.expected) << c.name;
    }
    EXPECT_FALSE(find_in_folder(dir + "/no-such-folder", "x"));
    EXPECT_FALSE(find_in_folder(QString(), "cep2_core5.hak"));

    EXPECT_EQ(find_relative(dir, "lang/en/dialog.tlk").value_or("<none>"), dir + "/Lang/EN/Dialog.TLK");
    // Resolved step by step this would reach Dialog.TLK, yet the ".." part refuses the whole path.
    EXPECT_FALSE(find_relative(dir, "lang/../lang/en/dialog.tlk"));
    EXPECT_FALSE(find_relative(dir, "cep2_core5.hak/x"));
    EXPECT_FALSE(find_relative(dir, ""));
}

#ifdef Q_OS_UNIX
TEST(FileLookup, PipesAreNotFiles)
{
    QTemporaryDir tmp;
    const QString fifo = tmp.path() + "/pipe.hak";
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The first lookup meets the pipe by its exact name, the second by the search that ignores
    // case.
    EXPECT_FALSE(find_in_folder(tmp.path(), "pipe.hak"));
    EXPECT_FALSE(find_in_folder(tmp.path(), "PIPE.hak"));
}
#endif
