// The compiler's temporary folders that an editor could not delete, because it was ended while
// a repair's dialog was open, go at the next start; those of a live editor stay.
#include "quillmoor/scripts/script_compiler.h"
#include "support/folder_tree.h"
#include "support/held_elsewhere.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

using namespace quillmoor;

#ifdef LOCK_HOLDER
TEST(AbandonedScriptFolders, OnlyThoseNoLiveEditorHoldsAreCleared)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(root));
    const auto at = [&](const char* name) { return QDir(root).filePath(QLatin1String(name)); };
    const auto age = [](const QString& path, qint64 seconds) {
        namespace fs = std::filesystem;
        fs::last_write_time(QFile::encodeName(path).toStdString(),
                            fs::file_time_type::clock::now() - std::chrono::seconds(seconds));
    };

    held_elsewhere::Holder killed(QStringLiteral(LOCK_HOLDER), QStringLiteral("script-folder"), root);
    held_elsewhere::Holder running(QStringLiteral(LOCK_HOLDER), QStringLiteral("script-folder"), root);
    ASSERT_TRUE(killed.held() && running.held());
    folder_tree::put(killed.path() + QStringLiteral("/x0_i0_spells.nss"), "void main() {}");
    killed.kill();
    const ScriptFolder own(root, QLatin1StringView("hm_compile_"));
    // Unmarked: one just being made, and one a day old.
    folder_tree::put(at("hm_inc_young/a.nss"), "");
    folder_tree::put(at("hm_inc_old/a.nss"), "");
    age(at("hm_inc_old"), ABANDONED_UNMARKED_SECONDS + 60);
    // Not the compiler's: a runnable copy of one, and a link to a folder elsewhere.
    folder_tree::put(at("hm_nwnsc_copy/nwnsc"), "tool");
    folder_tree::put(dir.filePath(QStringLiteral("elsewhere/keep.txt")), "keep");
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("elsewhere")), at("hm_inc_link")));
    age(at("hm_nwnsc_copy"), ABANDONED_UNMARKED_SECONDS + 60);

    clear_abandoned_script_folders(root);

    EXPECT_FALSE(QFileInfo::exists(killed.path()));
    EXPECT_TRUE(QFileInfo(running.path()).isDir());
    EXPECT_TRUE(QFileInfo(own.path()).isDir());
    EXPECT_TRUE(QFileInfo::exists(at("hm_inc_young/a.nss")));
    EXPECT_FALSE(QFileInfo::exists(at("hm_inc_old")));
    EXPECT_TRUE(QFileInfo::exists(at("hm_nwnsc_copy/nwnsc")));
    EXPECT_TRUE(QFileInfo(at("hm_inc_link")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("elsewhere/keep.txt"))));

    // The live one goes once its editor has ended.
    running.kill();
    const QString left = running.path();
    clear_abandoned_script_folders(root);
    EXPECT_FALSE(QFileInfo::exists(left));
    EXPECT_TRUE(QFileInfo(own.path()).isDir());
}
#endif
