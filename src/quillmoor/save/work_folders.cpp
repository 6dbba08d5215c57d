#include "quillmoor/save/work_folders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>

namespace quillmoor
{

namespace
{

QString lock_path(const QString& folder)
{
    const QFileInfo info(folder);
    // One name whichever way the folder is reached: through a link, or relative.
    QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (parent.isEmpty()) parent = info.absolutePath();
    const QByteArray key = QDir(parent).filePath(info.fileName()).toUtf8();
    const QByteArray hash = QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(20);
    return QDir(QDir::tempPath()).filePath(QStringLiteral("quillmoor-work-%1.lock").arg(QString::fromLatin1(hash)));
}

} // namespace

WorkFolderClaim::WorkFolderClaim(std::unique_ptr<QLockFile> lock) : m_lock(std::move(lock)) {}
WorkFolderClaim::WorkFolderClaim(WorkFolderClaim&&) noexcept = default;
WorkFolderClaim& WorkFolderClaim::operator=(WorkFolderClaim&&) noexcept = default;
WorkFolderClaim::~WorkFolderClaim() = default;

std::unique_ptr<WorkFolderClaim> WorkFolderClaim::take(const QString& folder)
{
    auto lock = std::make_unique<QLockFile>(lock_path(folder));
    // A commit of a big save may hold its claim for minutes: only a dead holder frees it.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) return nullptr;
    return std::unique_ptr<WorkFolderClaim>(new WorkFolderClaim(std::move(lock)));
}

} // namespace quillmoor
