#pragma once

#include "support/save_builder.h"

#include <QString>

// A user folder to try the editor on, built wholly in code: three saves of one campaign in
// `saves`, an earlier copy of one of them in `hollowmere_backups`, an `nwn.ini` and an empty
// `hak` folder.
namespace demo_save {

inline constexpr int STAGES = 3;

// The save of campaign stage 0, 1 or 2: a level-8 fighter/wizard with feats, all 28 skills,
// known and memorised spells, a bag of items, a worn longsword and armour and gold; two areas,
// the market with a store and a chest, the lighthouse with a chest; a handful of module
// variables. Later stages have more gold, experience and quest progress.
save_builder::Parts parts(int stage);

// The folder name of each stage's save ("000002 - Before the lighthouse").
QString folder_name(int stage);

// Writes the whole user folder at `root`, which must not exist (it is built beside it and
// renamed into place). False, with a message on the standard error stream, when that fails.
bool write_user_dir(const QString& root);

} // namespace demo_save
