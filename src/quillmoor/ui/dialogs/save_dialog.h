#pragma once

#include <QDialog>
#include <QString>

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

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

    // The controls, for callers that answer the dialog in tests; those a mode lacks are null.
    QLineEdit* name_field() const;
    QCheckBox* backup_box() const;
    QPushButton* commit_button() const;
    QPushButton* review_button() const;
    // The note under the backup box and the warning shown in its place when it is unchecked.
    QWidget* backup_note() const;
    QWidget* backup_warning() const;
    // The free-mode warning; null in strict mode.
    QWidget* free_mode_warning() const;
    // The value label of a row of the "Writing" panel, by its label text; null for an unknown one.
    QLabel* value_label(const QString& row_label) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace quillmoor::ui
