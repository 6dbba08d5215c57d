#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace brinmarch {
struct ErfPlan;
}

namespace quillmoor {

// The file-system steps a commit is made of. Every step raises std::runtime_error (IoError)
// with the path and the system's text on failure. Tests replace the active instance to fail
// at a chosen step and check that nothing is lost.
class FileOps {
public:
    virtual ~FileOps() = default;

    virtual bool exists(const QString& path);
    virtual bool is_dir(const QString& path);
    // Creates one folder; its parent must exist and the folder must not.
    virtual void make_dir(const QString& path);
    // Creates a folder and any missing parents.
    virtual void make_path(const QString& path);
    // Copies one file with its modification time and permission bits and flushes it to disk.
    virtual void copy_file(const QString& from, const QString& to);
    // Writes a whole file through a temporary file, flushed, then renamed into place.
    virtual void write_file(const QString& path, const QByteArray& bytes);
    virtual QByteArray read_file(const QString& path);
    // Writes a new archive laid out by `plan`, the resources it keeps copied straight from
    // `source_path` (never through a buffer of the archive's size), flushed to disk. The file
    // must not exist yet.
    virtual void write_erf(const QString& path, const QString& source_path, const brinmarch::ErfPlan& plan);
    // Whether the file holds exactly `expected`, read back in small pieces so a large file
    // costs no second buffer of its size.
    virtual bool same_contents(const QString& path, QByteArrayView expected);
    // Flushes a folder's entries (new names, renames) to disk where the platform allows it.
    virtual void sync_dir(const QString& path);
    // Renames a file or folder; fails instead of replacing anything at `to`.
    virtual void rename(const QString& from, const QString& to);
    // Deletes a folder with everything in it.
    virtual void remove_tree(const QString& path);
    // Copies a folder tree with times and permission bits, flushed.
    virtual void copy_tree(const QString& from, const QString& to);
    // Whether `a` and `b` lie on one device, so a rename between them cannot copy.
    virtual bool same_device(const QString& a, const QString& b);
};

// The instance every commit, restore and backup uses.
FileOps& file_ops();
// Replaces it (tests); null restores the real file system. Returns the previous one.
FileOps* set_file_ops(FileOps* ops);

} // namespace quillmoor
