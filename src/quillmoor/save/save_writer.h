#pragma once

#include "brinmarch/errors.h"
#include "quillmoor/save/save_game.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace brinmarch
{
struct ErfPlan;
}

// Writing a new save folder beside the saves: staged under a work name, read back, then moved
// into place. The session gathers what changed; everything here works on the folders alone.
namespace quillmoor
{

// What a commit writes: the save folder it starts from, with the resources of its archive and
// the loose files (player.bic) that are written anew. Everything else in the folder is carried.
struct StagedSave {
    QString folder;
    QString sav_path;
    // By (resref, resource type).
    std::map<std::pair<QString, int>, brinmarch::Bytes> archive;
    // By file name.
    std::map<QString, brinmarch::Bytes> files;
};

// Raises SaveEditError, naming it, when the save folder holds an entry under the name of this
// program's work marker that is not its marker: the new save could not hold both.
void refuse_marker_name_taken(const QString& folder);

// The bytes a commit of `save` copies, writes and reads back: what its progress counts to.
qint64 staging_work(const StagedSave& save);

// Writes `save` into the new folder `staging`: every entry the folder holds but those written
// anew, then the new files and the new archive, flushed. `advance` is told the bytes of each
// step as it is done. Returns how the archive was laid out.
brinmarch::ErfPlan write_staging(const QString& staging, const StagedSave& save,
                                 const std::function<void(qint64)>& advance);

// Reads `staging` back against `save` and the `plan` it was written with: the archive's head,
// every resource, the new files and everything carried. Raises SaveEditError naming the first
// thing that differs.
void verify_staging(const QString& staging, const brinmarch::ErfPlan& plan, const StagedSave& save);

// Moves the verified `staging` to `dest`. Over an existing save (`dest_exists`) the old folder
// steps aside first and, once the new one is in place, goes into `backups_dir`, or is deleted
// without one. Raises SaveEditError with nothing changed, and SaveWrittenError when the new save
// is in place and a later step failed.
SaveGame move_staged_into_place(const QString& staging, const QString& dest, bool dest_exists,
                                const StagedSave& save, const std::optional<QString>& backups_dir);

} // namespace quillmoor
