#pragma once

#include "brinmarch/formats/erf_writer.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFileDevice>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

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
    // Creates one folder; its parent must exist and the folder must not. Fails with the
    // system's reason.
    virtual void make_dir(const QString& path);
    // Creates a folder and any missing parents; fails with the system's reason.
    virtual void make_path(const QString& path);
    // Copies one regular file (or the file a link names) with its modification time and
    // permission bits and flushes it to disk; holes stay holes where the system can tell them.
    virtual void copy_file(const QString& from, const QString& to);
    // Writes a whole file through a temporary file, flushed, then renamed into place. A flush
    // that fails fails the write, and nothing is renamed. Every file the program writes into
    // the player's folders (saves, haks, settings) goes through here.
    virtual void write_file(const QString& path, const QByteArray& bytes);
    // Flushes the data of the open `file`, to be written at `path`, to disk through its own
    // handle; raises IoError with the system's reason when the disk does not take it.
    virtual void sync_file(QFileDevice& file, const QString& path);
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
    // Deletes a folder with everything in it, or a file or link, however deep it nests. Links
    // are removed, never followed; the tree's own folders are made writable first so what they
    // hold can go, and no other mode is changed. Fails naming the entry that cannot be removed.
    virtual void remove_tree(const QString& path);
    // Makes a link at `to` holding the same target text as the link `from`, never following it.
    virtual void copy_link(const QString& from, const QString& to);
    // Copies a folder tree with times and permission bits, flushed. Entries are listed and
    // copied by the bytes of their names, so a name that is not valid text travels too. Links
    // inside it are copied as links, never followed; a pipe, socket or device fails the copy,
    // named, and so do folders nested deeper than MAX_COPY_DEPTH. A `from` that is itself a
    // link to a folder is read through.
    virtual void copy_tree(const QString& from, const QString& to);
    // Whether `a` and `b` lie on one device, so a rename between them cannot copy.
    virtual bool same_device(const QString& a, const QString& b);
    // The bytes this process may still write on the device holding the existing `path`; none
    // when the system cannot tell.
    virtual std::optional<qint64> free_space(const QString& path);
};

// The room a copy of the folder tree `folder` takes on a disk: every file rounded up to whole
// blocks, and a block for every folder and link. Unreadable parts count as nothing.
qint64 room_for_copy(const QString& folder);

// A size for a message: whole bytes under a kilobyte, else kB or MB with one decimal, the same
// in every locale.
QString size_text(qint64 bytes);

// The deepest a folder tree may nest to be copied: the game makes no folders in a save, and a
// tree copied by paths costs more at every level and ends at the system's longest path.
inline constexpr int MAX_COPY_DEPTH = 64;

// Copies one entry of a folder (a file, a link as a link, or a folder tree) by the bytes of its
// name, through the steps of `ops` wherever Qt can name the paths. Returns the size of a regular
// file copied, else 0. A pipe, socket or device raises IoError, named.
qint64 copy_entry(FileOps& ops, const std::filesystem::path& from, const std::filesystem::path& to);

// The names in a folder as their bytes, sorted; raises IoError when it cannot be listed.
std::vector<std::filesystem::path> folder_entries(const std::filesystem::path& folder);

// Whether the two folder trees hold the same names and the same bytes; links inside them must
// be links on both sides with the same target text.
bool same_tree(const QString& a, const QString& b);

// The first entry below `from` (a path relative to it, bytes that are not valid text shown as
// \xHH) that `to` does not hold in kind: a folder as a folder, a link as a link with the same
// target, anything else as a regular file of the same size; a folder that cannot be listed
// counts as not carried. Entries directly inside `from` named in `skip` are not looked at.
std::optional<QString> first_not_carried(const QString& from, const QString& to, const QStringList& skip = {});

// The link's own target text, or none when `path` is no link.
std::optional<QString> link_target(const QString& path);

// A system error's message, in the system's words.
QString error_text(const std::error_code& ec);

// Removes a work folder that failed, through file_ops(); a failure to remove it is ignored.
void remove_quietly(const QString& path);

// Whether a rename that reported a failure took effect all the same.
bool moved(const QString& from, const QString& to);

// The instance every commit, restore and backup uses.
FileOps& file_ops();
// Replaces it (tests); null restores the real file system. Returns the previous one.
FileOps* set_file_ops(FileOps* ops);

} // namespace quillmoor
