#pragma once

#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_path.h"
#include "quillmoor/ui/screens/raw_model.h"
#include "quillmoor/ui/services/window_services.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <set>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTreeView;

namespace quillmoor::ui
{

class PropertyReferenceScreen;
class WholeNumber;

// The file name an export suggests, without its extension.
QString raw_export_stem(const brinmarch::GffPath& path);

// A field's named values: a title and number -> label.
struct RawNamedValues {
    QString title;
    std::map<qint64, QString> labels;
};

// What survives a theme rebuild.
struct RawScreenState {
    std::optional<QString> target;
    std::set<brinmarch::GffPath> opened;
    std::optional<brinmarch::GffPath> current;
    int scrolled = 0;
    bool reference_open = false;
};

// The decoded struct and field tree of any GFF resource of the save, with raw edits of scalar
// leaves and list entries, and export and import of a struct or a list as a standalone file.
class RawScreen : public SectionScreen
{
    Q_OBJECT
public:
    explicit RawScreen(WindowServices& services, QWidget* parent = nullptr);

    void refresh() override;
    std::any capture_state() const override;
    void restore_state(const std::any& state) override;

    QString target() const { return m_target; }
    void set_target(const QString& target);
    QTreeView* tree() const { return m_tree; }
    RawModel* model() const { return m_model; }
    QComboBox* targets() const { return m_targets; }
    QLineEdit* filter_box() const { return m_filter; }
    QLabel* note() const { return m_note; }
    QLabel* meaning() const { return m_meaning; }
    QLabel* path_label() const { return m_path; }
    QPushButton* button(const QString& key) const;
    QPushButton* reference_toggle() const { return m_toggle; }
    PropertyReferenceScreen* reference() const { return m_reference; }
    std::optional<RawRow> row_of(const QModelIndex& index) const;
    // The row the tree has chosen; invalid when none.
    QModelIndex current() const;

    // The row at `path` after opening every row on the way; invalid when the path is not in the tree.
    QModelIndex reveal(const brinmarch::GffPath& path);
    void toggle_reference();

    // The six actions, as their buttons run them on the selected row.
    void edit_value();
    void add_blank();
    void duplicate_entry();
    void remove_entry();
    void export_selected();
    void import_selected();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct ListContext {
        brinmarch::GffPath list;
        std::optional<int> index;
        int count = 0;
    };

    const brinmarch::Gff* current_tree();
    QStringList fetch_targets();
    void on_selected();
    void on_double_clicked(const QModelIndex& index);
    void apply_filter();
    void restore_tree(const std::set<brinmarch::GffPath>& opened,
                      const std::optional<brinmarch::GffPath>& current, int scrolled);
    std::optional<ListContext> list_context(const QModelIndex& index) const;
    std::optional<brinmarch::GffPath> property_entry(const QModelIndex& index) const;
    void add_entry(bool copy);
    // The labels a field's numbers go by: the property tables inside an item property, else a
    // game table for the fields that name a row of one. None when the field has none.
    std::optional<RawNamedValues> named_values(const QModelIndex& index, const QString& field,
                                               WholeNumber current);
    // Narrows the name columns when the tree is narrow, so the values stay in sight.
    void fit_columns();
    void show_path(const QString& text);
    // Labels and paths as a person reads them, in the save's code page.
    QString label_text(const QByteArray& label) const;
    QString path_text(const brinmarch::GffPath& path) const;
    QString where(const brinmarch::GffPath& path) const;

    WindowServices& m_services;
    QString m_target = QStringLiteral("module.ifo");
    brinmarch::CodePage m_page = brinmarch::CodePage::Windows1252;
    QComboBox* m_targets = nullptr;
    QLabel* m_count = nullptr;
    QLineEdit* m_filter = nullptr;
    RawModel* m_model = nullptr;
    QTreeView* m_tree = nullptr;
    PropertyReferenceScreen* m_reference = nullptr;
    QScrollArea* m_reference_box = nullptr;
    QLabel* m_path = nullptr;
    QPushButton* m_toggle = nullptr;
    std::map<QString, QPushButton*> m_buttons;
    QLabel* m_note = nullptr;
    QLabel* m_meaning = nullptr;
    QString m_path_text;
    // Bumped by each scroll restore and each reveal, so a late restore does not undo a reveal.
    int m_scroll_turn = 0;
};

} // namespace quillmoor::ui
