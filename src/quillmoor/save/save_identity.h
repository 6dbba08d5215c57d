#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace quillmoor
{

// What a save folder held when a session first read it, kept so that the session can tell later
// whether anything a commit copies changed meanwhile.
//
// Each entry below the folder has a row of what the system keeps of it: its kind, size, times
// (the change time too, which no program can set back) and which file it is. Rows as they were
// mean nothing was written: the fast test. A row also moves when nothing the save holds changed
// (an attribute a sync client sets, times a backup tool sets back, a hard link made elsewhere, a
// mode set again, a file written over with the same bytes), so an entry whose row moved is looked
// at for what matters: that it is still there and of its kind, a link's target, a file's
// contents against a digest: of the files the session reads, taken as it first reads them; of
// the others, taken in the background under the row they have then. Only a change of those
// counts; the entry's new row is then taken as its own. Where the file system keeps times a tick
// at a time, a change within a tick leaves the row as it was: a file whose row is not older than
// its digest by that tick is compared by its contents until the clock has moved past it.
class SaveIdentity
{
public:
    // Reads the rows below `folder` now, the digests of `read_files` with them, and starts taking
    // the others. `read_files` are entries directly inside it that the session reads itself (its
    // archive and player.bic), through a link when they are one. The marker of this program's
    // own work is no part of the save.
    SaveIdentity(const QString& folder, const QStringList& read_files);
    ~SaveIdentity();
    SaveIdentity(const SaveIdentity&) = delete;
    SaveIdentity& operator=(const SaveIdentity&) = delete;

    // What changed in the files the session reads since the folder was first read, in the
    // player's words ("savenfo.txt was removed"); none when nothing that matters did.
    std::optional<QString> read_files_change();
    // The same over every entry below the folder.
    std::optional<QString> folder_change();
    // The first entry whose row moved since the last look (nothing at all was written to the
    // others), or none when no row did.
    std::optional<QString> first_touched() const;
    // Waits until every digest is taken.
    void settle();

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

// Called with a file's path before each digest is taken (tests: to make one fail); a failure
// there leaves that file without a digest. Null for none.
using DigestHook = void (*)(const QString& path);
void set_digest_hook(DigestHook hook);

} // namespace quillmoor
