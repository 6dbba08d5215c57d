#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quillmoor
{

// "<number> - <name>": the game's save folder names.
inline const QString SAVE_NAME_SEPARATOR = QStringLiteral(" - ");
// Save folder numbers run from 1 to this, written with six digits.
inline constexpr int SAVE_NUMBER_LIMIT = 999999;

// Why `name` cannot name an entry of a folder at all (empty, "." or "..", a separator); none
// when it can. The stricter rules for names the player makes up are invalid_save_name_reason's.
std::optional<QString> unsafe_folder_name_reason(const QString& name);
// Whether `name` may name a save folder on every platform the game runs on; the reason when
// it may not.
std::optional<QString> invalid_save_name_reason(const QString& name);

// The number a save folder name starts with: the ASCII digits before its first " - "
// ("000012 - Name" gives 12); none when that part is not all digits. Overlong numbers read
// as the largest qint64.
std::optional<qint64> save_folder_number(const QString& folder_name);

// "000012 - Name".
QString save_folder_name(int number, const QString& name);

// The smallest number from 1 to SAVE_NUMBER_LIMIT that no entry of `saves_dir` uses (staging and
// aside folders included). Raises IoError when the folder cannot be listed and SaveEditError
// when every number is taken.
int next_free_save_number(const QString& saves_dir);
// The same over entry names already listed; `saves_dir` only names the folder in the error.
int next_free_save_number(const QStringList& entry_names, const QString& saves_dir);

} // namespace quillmoor
