#pragma once

#include <QString>
#include <QStringList>

namespace quillmoor::ui {

// The folder a Save as New writes: `saves_dir` joined with the smallest free number from 1 to
// SAVE_NUMBER_LIMIT as six digits, " - " and `name` trimmed. Raises SaveEditError naming the
// problem when the name cannot name a folder or every number is taken, IoError when the saves
// folder cannot be listed.
QString next_save_folder(const QString& saves_dir, const QString& name);
// The same over entry names already listed.
QString next_save_folder(const QStringList& entry_names, const QString& saves_dir, const QString& name);

} // namespace quillmoor::ui
