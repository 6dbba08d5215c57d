#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace quillmoor::ui {

inline constexpr int SAVE_DIALOG_W = 560;

struct SaveDialogOptions {
    QString mode = QStringLiteral("new"); // "new" or "overwrite"
    QString save_name;                    // the current save's folder name
    QString default_name;                 // the proposed new name
    int change_count = 0;
    int undone_count = 0;
    QString rule_mode = QStringLiteral("strict");
    QString backup_dir;
};

// Confirms a commit; writes nothing.
class SaveDialog : public QDialog {
    Q_OBJECT
public:
    explicit SaveDialog(SaveDialogOptions options, QWidget* parent = nullptr);
    ~SaveDialog() override;

    // Closed through "Review changes".
    bool review_requested() const;
    // The typed name, trimmed; empty in mode "overwrite".
    QString new_name() const;
    // The backup box; always true in mode "new".
    bool backup_wanted() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace quillmoor::ui
