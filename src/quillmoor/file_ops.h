#pragma once

#include "brinmarch/formats/erf_writer.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace quillmoor
{

// The file-system steps a commit is made of. Every step raises std::runtime_error (IoError)
// with the path and the system's text on failure. Tests replace the active instance to fail
// at a chosen step and check that nothing is lost.
class FileOps
{
public:
    virtual ~FileOps() = default;

    virtual bool exists(const QString& path);
    virtual bool is_dir(const QString& path);
    // Creates one folder; its parent must exist and the folder must not.
    virtual void make_dir(const QString& path);
    // Creates a folder and any missing parents.
    virtual void make_path(const QString& path);
    // Copies one regular file (or the file a link names) with its modification time and
    // permission bits and flushes it to disk.
    virtual void copy_file(const QString& from, const QString& to);
    // Writes a whole file through a temporary file, flushed, then renamed into place.
    virtual void write_file(const QString& path, const QByteArray& bytes);
    // Writes a new archive: the one at `source_path` with `replacements`, planned and copied from
    // one open of the source so both see the same file. Only its directory is read into memory;
    // the resources it keeps are copied straight across. Flushed to disk; the file must not
    // exist yet. Returns the plan it wrote (pointing into `replacements`).
    virtual brinmarch::ErfPlan write_erf(const QString& path, const QString& source_path,
                                         const brinmarch::ErfReplacements& replacements);
    // Whether the file holds exactly `expected`, read back in small pieces so a large file
    // costs no second buffer of its size.
    virtual bool same_contents(const QString& path, QByteArrayView expected);
    // Flushes a folder's entries (new names, renames) to disk where the platform allows it.
    virtual void sync_dir(const QString& path);
    // Renames a file or folder; fails instead of replacing anything at `to`.
    virtual void rename(const QString& from, const QString& to);
    // Deletes a folder with everything in it.
    virtual void remove_tree(const QString& path);
    // Copies a folder tree with times and permission bits, flushed. A link to a file is copied as
    // that file; a link to a folder or to nothing, a pipe or a device fails the copy.
    virtual void copy_tree(const QString& from, const QString& to);
    // Whether `a` and `b` lie on one device, so a rename between them cannot copy.
    virtual bool same_device(const QString& a, const QString& b);
};

// Whether the two folder trees hold the same names and the same bytes, links followed.
bool same_tree(const QString& a, const QString& b);

// The instance every commit, restore and backup uses.
FileOps& file_ops();
// Replaces it (tests); null restores the real file system. Returns the previous one.
FileOps* set_file_ops(FileOps* ops);

} // namespace quillmoor
