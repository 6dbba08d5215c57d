#pragma once

#include <QString>

#include <stdexcept>
#include <utility>

namespace quillmoor {

// The editor's own checks, in the save layer and the session alike, fail with this; its text is
// shown to the user unchanged.
class SaveEditError : public std::runtime_error {
public:
    explicit SaveEditError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// A commit or restore that put the new save in place and then failed at a later step (flushing
// the folder, moving the old save to the backups): the new save is on disk now, at `folder` when
// one is given.
class SaveWrittenError : public SaveEditError {
public:
    explicit SaveWrittenError(const QString& message, QString folder = QString())
        : SaveEditError(message), m_folder(std::move(folder))
    {
    }
    const QString& folder() const { return m_folder; }

private:
    QString m_folder;
};

// The save's files changed on disk since the session first read them (the game saved over it):
// `change()` says what changed. The session can read the save again and stage its edits over it.
class SaveChangedError : public SaveEditError {
public:
    SaveChangedError(const QString& message, const QString& change) : SaveEditError(message), m_change(change) {}
    QString change() const { return m_change; }

private:
    QString m_change;
};

} // namespace quillmoor
