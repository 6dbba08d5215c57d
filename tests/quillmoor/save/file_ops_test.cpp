// The file-system steps of a commit at the edges: trees deeper than the open-file limit or than a
// copy carries, folders that cannot be made.
#include "quillmoor/save/file_ops.h"
#include "quillmoor/save/native_path.h"
#include "support/deep_tree.h"
#include "support/folder_tree.h"
#include "support/message_of.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

using namespace quillmoor;

#ifdef Q_OS_UNIX
// A tree nested far deeper than the files this process may hold open goes whole.
TEST(FileOpsTest, ATreeOfAnyDepthIsRemoved)
{
    QTemporaryDir dir;
    const QString top = dir.filePath(QStringLiteral("deep"));
    deep_tree::make(top, 600, "file at the bottom");
    // Beside it, folders side by side at several levels.
    for (const char* name : {"/a/b/c/file", "/a/b/other", "/a/b2/c/file", "/a2/file", "/d/e/f/g/file"})
        folder_tree::put(top + QLatin1String(name), "x");
    {
        const deep_tree::OpenFileCap cap(256);
        EXPECT_EQ(message_of([&] { FileOps().remove_tree(top); }), QString());
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(native_path(top))));
}

// A folder that cannot be made says why.
TEST(FileOpsTest, AFolderThatCannotBeMadeSaysWhy)
{
    QTemporaryDir dir;
    const QString in_missing = dir.filePath(QStringLiteral("missing/new"));
    EXPECT_EQ(message_of([&] { FileOps().make_dir(in_missing); }),
              in_missing + QStringLiteral(": cannot create the folder: ") +
                  QString::fromLocal8Bit(std::strerror(ENOENT)));
    folder_tree::put(dir.filePath(QStringLiteral("a file")), "x");
    const QString under_file = dir.filePath(QStringLiteral("a file/new"));
    EXPECT_TRUE(message_of([&] {
                    FileOps().make_path(under_file);
                }).startsWith(under_file + QStringLiteral(": cannot create the folder: ")));
}

// A tree nested deeper than a copy carries is refused, named, before its paths grow long.
TEST(FileOpsTest, ATreeTooDeepToCopyIsRefusedByName)
{
    QTemporaryDir dir;
    const QString from = dir.filePath(QStringLiteral("from"));
    deep_tree::make(from, 4 * MAX_COPY_DEPTH, "x");
    const QString to = dir.filePath(QStringLiteral("to"));
    const QString message = message_of([&] { FileOps().copy_tree(from, to); });
    EXPECT_TRUE(message.contains(QStringLiteral("nested more than %1 deep").arg(MAX_COPY_DEPTH)))
        << message.toStdString();
    FileOps().remove_tree(to);

    deep_tree::make(dir.filePath(QStringLiteral("shallow")), MAX_COPY_DEPTH - 1, "bottom");
    FileOps().copy_tree(dir.filePath(QStringLiteral("shallow")), dir.filePath(QStringLiteral("copy")));
    EXPECT_TRUE(same_tree(dir.filePath(QStringLiteral("shallow")), dir.filePath(QStringLiteral("copy"))));
}

#endif
