#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

#include <map>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;

namespace quillmoor::ui
{

class EditorHost;
class EditorShell;
class ExtraFoldersBlock;
class FolderRow;
class SegmentedControl;
class WarningPanel;

inline constexpr int SETTINGS_MIN_W = 560;
inline constexpr int SETTINGS_W = 600;
inline constexpr int SETTINGS_H = 640;

// Where the editor looks, the icon options, the theme and class-level editing. A block is shown
// only when the host lets the editor change it; the folders are always shown, read-only under a
// note naming the host when it keeps them to itself. Everything but the folders takes effect at
// once; chosen folders wait for Apply.
class SettingsDialog : public QDialog
{
    Q_OBJECT
public:
    // The parent defaults to the window.
    explicit SettingsDialog(EditorShell& window, QWidget* parent = nullptr);

    bool editable() const;
    bool icons_editable() const;
    bool extra_saves_editable() const;
    bool class_editing_available() const;

    // Folders chosen and not yet applied, by row key.
    const std::map<QString, QString>& chosen_folders() const { return m_chosen; }
    // Hands the chosen folders to the host in one call, rebuilds the window over them, closes.
    void apply();

    FolderRow* row(const QString& key) const;
    WarningPanel* host_warning() const { return m_warning; }
    ExtraFoldersBlock* extra_block() const { return m_extra; }
    QCheckBox* exact_icons_toggle() const { return m_exact; }
    QCheckBox* hak_icons_toggle() const { return m_hak; }
    SegmentedControl* theme_control() const { return m_theme; }
    QCheckBox* class_editing_toggle() const { return m_class; }
    QPushButton* close_button() const { return m_close; }
    // Null when the host keeps its folders.
    QPushButton* apply_button() const { return m_apply; }
    QScrollArea* scroll_area() const { return m_scroll; }

private:
    void build();
    void set_icon_option(bool hak, bool on);

    QPointer<EditorShell> m_window;
    EditorHost* m_host = nullptr;
    std::map<QString, QString> m_chosen;
    QScrollArea* m_scroll = nullptr;
    WarningPanel* m_warning = nullptr;
    FolderRow* m_user_row = nullptr;
    FolderRow* m_root_row = nullptr;
    ExtraFoldersBlock* m_extra = nullptr;
    QCheckBox* m_exact = nullptr;
    QCheckBox* m_hak = nullptr;
    SegmentedControl* m_theme = nullptr;
    QCheckBox* m_class = nullptr;
    QPushButton* m_close = nullptr;
    QPushButton* m_apply = nullptr;
    // The theme its widgets were styled in.
    QString m_built_theme;
};

} // namespace quillmoor::ui
