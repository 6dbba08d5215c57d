#pragma once

#include "quillmoor/save/save_game.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

// The first-run dialog, and the two pieces it shares with the Settings dialog: a folder row and
// the block of additional save folders.
namespace quillmoor::ui
{

class EditorHost;

// What the first-run step found: whether it was accepted, and the saves of the folders chosen.
struct FirstRunResult {
    bool accepted = false;
    std::vector<SaveGame> found_saves;
};

// The folder rows are keyed by the host context's field names.
inline constexpr char GAME_USER_DIR_KEY[] = "game_user_dir";
inline constexpr char GAME_ROOT_KEY[] = "game_root";

inline constexpr int FIRST_RUN_MIN_W = 560;
inline constexpr int FIRST_RUN_W = 600;
inline constexpr int FIRST_RUN_H = 560;

// "User files folder" or "Game installation"; the key itself for anything else.
QString folder_label(const QString& key);
// The amber line of a row whose folder is unknown.
QString folder_missing_text(const QString& key);
// The words under a folder that is set but does not exist.
inline const QString FOLDER_GONE_TEXT = QStringLiteral("This folder does not exist.");
// The status line's text for a count of saves found.
QString found_status_text(int count);

// Where a folder picker for a row (GAME_USER_DIR_KEY or GAME_ROOT_KEY) starts: the folder already
// chosen while it is there; else the platform's usual place for it (~/.local/share/Neverwinter
// Nights for the user folder on Linux), or the nearest folder above it that there is; else the
// home folder.
QString folder_picker_start(const QString& key, const std::optional<QString>& chosen);

// Whether a picked folder is the game's; when not, the player is told why.
bool check_game_folder(QWidget* parent, const QString& folder);
// Hands a picked game folder to the host when it is the game's; whether it was taken.
bool take_game_folder(QWidget* parent, EditorHost& host, const QString& folder);

// A layout for the dialogs' blocks: no margins, the given spacing.
QVBoxLayout* block_layout(QWidget* owner, int spacing);

// One folder: label over note, then the path (or "not set") and, when the folder may be changed
// here, "Choose…". The row only shows; whoever owns it decides what a choice does.
class FolderRow : public QWidget
{
    Q_OBJECT
public:
    struct Options {
        QString key;
        QString note;
        std::optional<QString> folder;
        bool choosable = false;
        // The Settings dialog says what an unknown folder costs.
        bool warn_when_missing = false;
    };
    explicit FolderRow(const Options& options, QWidget* parent = nullptr);

    QString key() const { return m_key; }
    std::optional<QString> folder() const { return m_folder; }
    void set_folder(const std::optional<QString>& folder);

    QLabel* path_label() const { return m_path; }
    // Null when the folder cannot be changed here.
    QPushButton* choose_button() const { return m_choose; }
    // Null unless the row warns; hidden once a folder is set.
    QLabel* missing_label() const { return m_missing; }
    // Shown while the folder set is not there (a --user-dir naming a folder that does not exist).
    QLabel* gone_label() const { return m_gone; }

    // The picker: "Choose your {label}", at folder_picker_start of the row. Emits chosen().
    void choose();

Q_SIGNALS:
    void chosen(const QString& folder);

private:
    QString m_key;
    std::optional<QString> m_folder;
    QLabel* m_path = nullptr;
    QPushButton* m_choose = nullptr;
    QLabel* m_missing = nullptr;
    QLabel* m_gone = nullptr;
};

// The host's extra save folders: one line per folder with "Remove", then "Add folder…". Changes
// go to the host at once; changed() follows each one that changed the list.
class ExtraFoldersBlock : public QWidget
{
    Q_OBJECT
public:
    ExtraFoldersBlock(EditorHost& host, const QString& note, QWidget* parent = nullptr);

    QStringList folders() const;
    // Both compare by path text. Each returns whether the host's list changed.
    bool add_folder(const QString& folder);
    bool remove_folder(const QString& folder);

    QPushButton* add_button() const { return m_add; }
    // The "Remove" buttons in list order, each carrying its folder as the property "folder".
    QList<QPushButton*> remove_buttons() const;
    QLabel* empty_label() const { return m_empty; }
    // The picker, then add_folder.
    void choose_and_add();

Q_SIGNALS:
    void changed();

private:
    void rebuild_list();

    EditorHost& m_host;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_list = nullptr;
    QLabel* m_empty = nullptr;
    QPushButton* m_add = nullptr;
};

// Shown by the standalone launcher when there is nothing to open and nothing is set up. Every
// folder chosen goes to the host at once; the status counts the saves those folders hold.
// The host must be able to change its game folders and its extra save folders.
class FirstRunDialog : public QDialog
{
    Q_OBJECT
public:
    explicit FirstRunDialog(EditorHost& host, QWidget* parent = nullptr);

    // Every save of the host's user folder and extra save folders, newest first.
    std::vector<SaveGame> found_saves() const;

    FolderRow* row(const QString& key) const;
    ExtraFoldersBlock* extra_block() const { return m_extra; }
    QLabel* status_label() const { return m_status; }
    QPushButton* open_button() const { return m_open; }
    QPushButton* quit_button() const { return m_quit; }

private:
    void folder_chosen(const QString& key, const QString& folder);
    void update_status();

    EditorHost& m_host;
    FolderRow* m_user_row = nullptr;
    FolderRow* m_root_row = nullptr;
    ExtraFoldersBlock* m_extra = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_open = nullptr;
    QPushButton* m_quit = nullptr;
};

// The launcher's first-run step: the dialog run modally, and what it found when accepted.
FirstRunResult run_first_run_dialog(EditorHost& host);

} // namespace quillmoor::ui
