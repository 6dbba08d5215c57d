#pragma once

#include <QString>

#include <stdexcept>

namespace quillmoor {

// The editor's own checks, in the save layer and the session alike, fail with this; its text is
// shown to the user unchanged.
class SaveEditError : public std::runtime_error {
public:
    explicit SaveEditError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// A commit that put the new save in place and then failed at a later step (flushing the folder,
// moving the old save to the backups): the staged changes are on disk now.
class SaveWrittenError : public SaveEditError {
public:
    using SaveEditError::SaveEditError;
};

} // namespace quillmoor
