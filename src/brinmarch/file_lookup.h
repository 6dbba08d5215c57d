#pragma once

#include <QString>

#include <optional>

namespace brinmarch
{

// What a folder entry must be for a lookup to accept it.
enum class EntryKind { file, folder, any };

// True when `name` can only ever name an entry directly inside a folder: not empty, not "." or
// "..", no "..", no path separator or drive colon, no NUL or other control character. Names that
// come from game files or saves (hak names, resrefs, file names inside archives) go through this
// before they are joined to a folder.
bool is_safe_entry_name(const QString& name);

// The path of the entry `name` directly inside `folder`: the exact name first, then the first
// entry (in name order) equal to it ignoring case. The game's names are case-blind; Linux file
// systems are not, so a save listing "CEP2_Core5" must still find cep2_core5.hak. Files must be
// regular files (or links to one), never pipes or devices. Absent for an unsafe name, a missing
// or unreadable folder, or no match.
std::optional<QString> find_in_folder(const QString& folder, const QString& name,
                                      EntryKind kind = EntryKind::file);

// As find_in_folder, step by step along a relative path of '/'-separated names (such as
// "lang/en/data/dialog.tlk"): every step but the last must be a folder, the last of `kind`.
std::optional<QString> find_relative(const QString& folder, const QString& relative_path,
                                     EntryKind kind = EntryKind::file);

} // namespace brinmarch
