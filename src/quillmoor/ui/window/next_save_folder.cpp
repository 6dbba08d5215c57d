/*
 * Turns a typed save name into the path of a new numbered folder, which it only computes and does
 * not create. Both overloads hand a shared helper a callable that finds the number, so a bad name
 * throws before any number is looked up.
 */
#include "quillmoor/ui/window/next_save_folder.h"

#include "brinmarch/quote.h"
#include "quillmoor/errors.h"
#include "quillmoor/save/save_names.h"
#include "quillmoor/session/save_editor.h"

#include <QDir>
#include <QFileInfo>

namespace quillmoor::ui {

namespace {

// The folder name for `name` under the free number `number_of()` gives, both checked first.
template <class Number>
QString new_folder_in(const QString& saves_dir, const QString& name, Number number_of)
{
    const QString typed = name.trimmed();
    if (const auto reason = invalid_save_name_reason(typed))
        throw SaveEditError(QStringLiteral("cannot save as %1: %2").arg(brinmarch::quoted(typed), *reason));
    // With 7 as the free number, " Camp " is trimmed and becomes "000007 - Camp".
    const QString folder = save_folder_name(number_of(), typed);
    // The number makes the folder name longer than the name typed.
    if (const auto reason = invalid_save_name_reason(folder))
        throw SaveEditError(QStringLiteral("cannot save as %1: %2").arg(brinmarch::quoted(typed), *reason));
    return QDir(saves_dir).filePath(folder);
}

} // namespace

QString next_save_folder(const QStringList& entry_names, const QString& saves_dir, const QString& name)
{
    return new_folder_in(saves_dir, name, [&] { return next_free_save_number(entry_names, saves_dir); });
}

QString next_save_folder(const QString& saves_dir, const QString& name)
{
    // Checked ahead of the name, so a missing folder is the error reported when both are wrong;
    // the overload above makes no such check itself.
    if (!QFileInfo(saves_dir).isDir())
        throw SaveEditError(QStringLiteral("saves folder not found: %1").arg(saves_dir));
    return new_folder_in(saves_dir, name, [&] { return next_free_save_number(saves_dir); });
}

} // namespace quillmoor::ui
