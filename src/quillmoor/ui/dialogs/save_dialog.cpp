#include "quillmoor/ui/dialogs/save_dialog.h"

namespace quillmoor::ui {

struct SaveDialog::Impl {
    SaveDialogOptions options;
    bool review = false;
};

SaveDialog::SaveDialog(SaveDialogOptions options, QWidget* parent) : QDialog(parent), m(new Impl{std::move(options)})
{
    setWindowTitle(m->options.mode == QLatin1String("new") ? QStringLiteral("Save") : QStringLiteral("Overwrite save"));
}

SaveDialog::~SaveDialog() = default;

bool SaveDialog::review_requested() const { return m->review; }
QString SaveDialog::new_name() const
{
    return m->options.mode == QLatin1String("new") ? m->options.default_name.trimmed() : QString();
}
bool SaveDialog::backup_wanted() const { return true; }

} // namespace quillmoor::ui
