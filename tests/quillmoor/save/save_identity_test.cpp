// A save folder's identity tells what a commit copies apart from how it stood when first read:
// anything added, removed or written below, however its times were put back, and nothing for
// what only touched a file.
#include "quillmoor/save/native_path.h"
#include "quillmoor/save/save_identity.h"
#include "quillmoor/save/work_folders.h"
#include "support/folder_tree.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace quillmoor;

#ifdef Q_OS_UNIX
namespace
{

void later()
{
    // The system's clock for file times moves on a few milliseconds at a time.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Writes over the first byte of a file in place with `byte`, its modification time put back.
void write_in_place(const QString& path, char byte)
{
    const std::filesystem::path native = native_path(path);
    const auto time = std::filesystem::last_write_time(native);
    later();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.write(QByteArray(1, byte));
    f.close();
    std::filesystem::last_write_time(native, time);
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
#endif
