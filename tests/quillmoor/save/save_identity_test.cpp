// A save folder's identity tells what a commit copies apart from how it stood when first read:
// anything added, removed or written below, however its times were put back, and nothing for
// what only touched a file.
#include "quillmoor/save/native_path.h"
#include "quillmoor/save/save_identity.h"
#include "quillmoor/save/work_folders.h"
#include "support/folder_tree.h"
#include "support/ram_folder.h"
#include "support/sparse_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <new>

#include <sys/stat.h>

using namespace quillmoor;

#ifdef Q_OS_UNIX
namespace
{

// Writes over the first byte of a file in place with `byte`, its modification time put back and
// its change time moved on, as a program might that covers its tracks.
void write_in_place(const QString& path, char byte)
{
    const std::filesystem::path native = native_path(path);
    const auto time = std::filesystem::last_write_time(native);
    const std::optional<folder_tree::ChangeTime> before = folder_tree::change_time(path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.write(QByteArray(1, byte));
    f.close();
    std::filesystem::last_write_time(native, time);
    folder_tree::until_change_time_moves(path, before, [&] { std::filesystem::last_write_time(native, time); });
}

// Writes over the first byte of a file in place with `byte` at once, as a program saving over it
// would: its times are whatever the system gives them.
void write_now(const QString& path, char byte)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.write(QByteArray(1, byte));
}

// Sets a file's mode again as it is: its row moves, nothing it holds does.
void chmod_again(const QString& path)
{
    const std::optional<folder_tree::ChangeTime> before = folder_tree::change_time(path);
    folder_tree::chmod_again(path);
    folder_tree::until_change_time_moves(path, before, [&] { folder_tree::chmod_again(path); });
}

} // namespace

TEST(SaveIdentityTest, ARewriteIsSeenHoweverItsTimeWasPutBack)
{
    QTemporaryDir dir;
    const QString save = dir.filePath(QStringLiteral("save"));
    folder_tree::put(save + QStringLiteral("/game.sav"), "SAV archive");
    folder_tree::put(save + QStringLiteral("/savenfo.txt"), "Bree");
    folder_tree::put(save + QStringLiteral("/notes/plan.txt"), "the plan");
    mark_work_folder(save);
    SaveIdentity identity(save, {QStringLiteral("game.sav"), QStringLiteral("player.bic")});
    identity.settle();
    EXPECT_EQ(identity.folder_change(), std::nullopt);

    // This program's own marker is no part of the save; its taking out changes nothing.
    unmark_work_folder(save);
    EXPECT_EQ(identity.folder_change(), std::nullopt);

    // The same byte written back: touched, not changed, and from then on taken as it stands.
    write_in_place(save + QStringLiteral("/notes/plan.txt"), 't');
    EXPECT_EQ(identity.first_touched(), QStringLiteral("notes/plan.txt"));
    EXPECT_EQ(identity.folder_change(), std::nullopt);
    EXPECT_EQ(identity.first_touched(), std::nullopt);

    write_in_place(save + QStringLiteral("/notes/plan.txt"), 'T');
    EXPECT_EQ(identity.folder_change(), QStringLiteral("the contents of notes/plan.txt changed"));
    // The files the session reads are told apart on their own, as often as it decodes.
    EXPECT_EQ(identity.read_files_change(), std::nullopt);
    write_in_place(save + QStringLiteral("/game.sav"), 's');
    EXPECT_EQ(identity.read_files_change(), QStringLiteral("the contents of game.sav changed"));
}

// A name that is not valid text is told apart by its bytes, and named in the message.
TEST(SaveIdentityTest, NamesAreTheirBytes)
{
    QTemporaryDir dir;
    const QString save = dir.filePath(QStringLiteral("save"));
    folder_tree::put(save + QStringLiteral("/game.sav"), "SAV");
    const std::filesystem::path odd = native_path(save) / "Caf\xE9.txt";
    SaveIdentity identity(save, {QStringLiteral("game.sav")});
    identity.settle();
    {
        std::FILE* f = std::fopen(odd.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    EXPECT_EQ(identity.folder_change(), QStringLiteral("Caf\\xE9.txt was added"));
    std::filesystem::remove(odd);
    EXPECT_EQ(identity.folder_change(), std::nullopt);
    EXPECT_EQ(SaveIdentity(dir.filePath(QStringLiteral("missing")), {}).folder_change(), std::nullopt);
}
// A file touched before its digest was taken had none to compare with, and any touch in the first
// moments after opening asked for a discard: what the session reads is read whole as it first
// reads it, and what it never reads is taken under the row it has by then.
TEST(SaveIdentityTest, FilesTouchedBeforeTheirDigestsAreTakenAreNoChange)
{
    QTemporaryDir dir;
    const QString save = dir.filePath(QStringLiteral("save"));
    folder_tree::put(save + QStringLiteral("/game.sav"), "SAV archive");
    folder_tree::put(save + QStringLiteral("/savenfo.txt"), "Bree");
    // First in the order digests are taken, and long to read: the others wait behind it.
    if (!sparse_file::write(save + QStringLiteral("/a_scenery.bin"), "scenery", qint64(256) << 20))
        GTEST_SKIP() << "this file system keeps no holes";
    SaveIdentity identity(save, {QStringLiteral("game.sav")});
    chmod_again(save + QStringLiteral("/game.sav"));
    chmod_again(save + QStringLiteral("/savenfo.txt"));
    EXPECT_EQ(identity.read_files_change(), std::nullopt);
    EXPECT_EQ(identity.folder_change(), std::nullopt);
    // And a real change after them is still one.
    write_in_place(save + QStringLiteral("/savenfo.txt"), 'T');
    EXPECT_EQ(identity.folder_change(), QStringLiteral("the contents of savenfo.txt changed"));
    write_in_place(save + QStringLiteral("/game.sav"), 's');
    EXPECT_EQ(identity.read_files_change(), QStringLiteral("the contents of game.sav changed"));
    // A large file is digested in pieces: a byte deep inside one is a change too.
    const QString scenery = save + QStringLiteral("/a_scenery.bin");
    const auto time = std::filesystem::last_write_time(native_path(scenery));
    const std::optional<folder_tree::ChangeTime> before = folder_tree::change_time(scenery);
    {
        QFile f(scenery);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.seek((qint64(150) << 20) + 12345));
        f.write("!");
    }
    std::filesystem::last_write_time(native_path(scenery), time);
    folder_tree::until_change_time_moves(
        scenery, before, [&] { std::filesystem::last_write_time(native_path(scenery), time); });
    EXPECT_EQ(identity.folder_change(), QStringLiteral("the contents of a_scenery.bin changed"));
}

// A digest that fails on its way (memory running out) is no digest: the program goes on, and the
// file's row moving counts as a change, as for one that could not be read.
TEST(SaveIdentityTest, ADigestThatFailsIsNone)
{
    QTemporaryDir dir;
    const QString save = dir.filePath(QStringLiteral("save"));
    folder_tree::put(save + QStringLiteral("/game.sav"), "SAV archive");
    folder_tree::put(save + QStringLiteral("/notes/plan.txt"), "the plan");
    set_digest_hook([](const QString& path) {
        if (path.endsWith(QLatin1String("plan.txt"))) throw std::bad_alloc();
    });
    SaveIdentity identity(save, {QStringLiteral("game.sav")});
    identity.settle();
    set_digest_hook(nullptr);
    EXPECT_EQ(identity.folder_change(), std::nullopt);
    chmod_again(save + QStringLiteral("/game.sav"));
    EXPECT_EQ(identity.folder_change(), std::nullopt);
    chmod_again(save + QStringLiteral("/notes/plan.txt"));
    EXPECT_EQ(identity.folder_change(), QStringLiteral("notes/plan.txt was written to"));
}

// Where file times move a tick at a time, a file written over within the tick of its last change
// keeps its row: the size the same, the times the same. Such a row proves nothing, and the
// contents tell.
TEST(SaveIdentityTest, AChangeWithinTheFileSystemsTimeStepIsSeen)
{
    const RamFolder ram;
    if (!ram.mounted()) GTEST_SKIP() << ram.why_not.toStdString();
    int rows_alike = 0;
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        const QString save = ram.path() + QStringLiteral("/save%1").arg(i);
        folder_tree::put(save + QStringLiteral("/savenfo.txt"), "Bree");
        folder_tree::put(save + QStringLiteral("/game.sav"), "SAV archive");
        struct stat before {}, after {};
        SaveIdentity identity(save, {QStringLiteral("game.sav")});
        identity.settle();
        ::stat(QFile::encodeName(save + QStringLiteral("/game.sav")).constData(), &before);
        write_now(save + QStringLiteral("/game.sav"), 's');
        write_now(save + QStringLiteral("/savenfo.txt"), 'b');
        ::stat(QFile::encodeName(save + QStringLiteral("/game.sav")).constData(), &after);
        rows_alike += before.st_ctim.tv_nsec == after.st_ctim.tv_nsec && before.st_ctim.tv_sec == after.st_ctim.tv_sec;
        EXPECT_EQ(identity.first_touched(), QStringLiteral("game.sav"));
        EXPECT_EQ(identity.read_files_change(), QStringLiteral("the contents of game.sav changed"));
        EXPECT_EQ(identity.folder_change(), QStringLiteral("the contents of game.sav changed"));
    }
    // What made the fault: most of these rewrites left the row as it was.
    EXPECT_GT(rows_alike, 0);
}
#endif
