#pragma once

#include "quillmoor/save/backups.h"
#include "quillmoor/save/save_diff.h"
#include "quillmoor/save/save_game.h"
#include "quillmoor/ui/services/window_services.h"

#include <QFrame>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QMouseEvent;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace quillmoor::ui {

class FieldRows;

// Field differences asked of the diff per resource, and how many of them a block shows.
inline constexpr int DIFF_LIMIT = 200;
inline constexpr int DIFF_ROWS_SHOWN = 60;
// Widest a before or after value may be drawn before it is elided (its tooltip keeps it whole);
// a narrow card gives each of them less.
inline constexpr int DIFF_VALUE_MAX_W = 240;

// Bytes as whole megabytes, halves to even like the editor's other roundings.
qint64 whole_megabytes(qint64 bytes);
// "2024-02-01 08:00:00  ·  12 MB", "unknown time" without a time stamp.
QString backup_meta_text(const Backup& backup);
// hollowmere_backups beside the saves folder that holds `save`; none without a save.
std::optional<QString> backups_dir_of(const SaveGame* save);

// One backup in the list; a left press chooses it.
class BackupRow : public QFrame {
    Q_OBJECT
public:
    BackupRow(const Backup& backup, bool selected, std::function<void()> on_press, QWidget* parent = nullptr);
    QString folder() const { return m_folder; }
    bool is_selected() const { return m_selected; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QString m_folder;
    bool m_selected = false;
    std::function<void()> m_on_press;
};

// The Backups & Diff section: the backups an overwrite left beside the selected save's saves
// folder, restoring one as a new save, and comparing one with the selected save field by field.
// It stages nothing.
class BackupsScreen : public SectionScreen {
    Q_OBJECT
public:
    explicit BackupsScreen(WindowServices& services, QWidget* parent = nullptr);
    ~BackupsScreen() override;

    void refresh() override;
    // Where the screen stood, for the same screen built anew by a theme switch.
    std::any capture_state() const override;
    void restore_state(const std::any& state) override;

    // The backups of the current backups folder, newest first.
    std::vector<Backup> backups() const;
    std::optional<QString> backups_dir() const;

    const std::optional<Backup>& selected_backup() const { return m_selected; }
    // The diff on show, or null.
    const SaveDiff* shown_diff() const;

    // The two actions, as their buttons run them.
    void select_backup(const Backup& backup);
    void diff_against_current();
    void restore_selected();

    QPushButton* restore_button() const { return m_restore; }
    QPushButton* diff_button() const { return m_diff_button; }

private:
    struct KeptDiff {
        SaveDiff diff;
        QString backup_folder;
        QString save_folder;
        int generation = 0;
    };

    void build_left(const std::vector<Backup>& listed);
    void build_diff_panel();
    QWidget* resource_block(const ResourceDiff& resource);
    void field_row(FieldRows& rows, const FieldDiff& field);
    void refresh_from_slot();

    WindowServices& m_services;
    QVBoxLayout* m_left = nullptr;
    QVBoxLayout* m_right = nullptr;
    // The current ones; each refresh retires them and makes new ones.
    QScrollArea* m_rows_area = nullptr;
    QScrollArea* m_diff_area = nullptr;
    QPushButton* m_restore = nullptr;
    QPushButton* m_diff_button = nullptr;
    int m_diff_area_generation = -1;

    std::optional<Backup> m_selected;
    std::optional<KeptDiff> m_diff;
    int m_generation = 0;
};

} // namespace quillmoor::ui
