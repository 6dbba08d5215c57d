#pragma once

#include "quillmoor/edits/appearance_fix.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <map>
#include <utility>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QGridLayout;
class QScrollArea;
class QWidget;

namespace quillmoor::ui
{

// What the wizard offers per item; the ids are its radio ids, the texts a Decision's choice.
enum class AppearanceChoice { keep = 0, match = 1, extract = 2 };
QString appearance_choice_text(AppearanceChoice choice);

// (path of the item from module.ifo's root, its report), one per broken item.
using AppearanceEntries = std::vector<std::pair<brinmarch::GffPath, brinmarch::ItemReport>>;
// Scans again for a body mode: true for every body type, false for the character's own.
using AppearanceRescan = std::function<AppearanceEntries(bool all_bodies)>;

// The choice step of Fix appearances: per broken item, the three pictures (as it should look, as
// the module shows it, the closest look the module has) and whether to keep it, re-point it at
// the closest look or extract its own art into the save's hak. It only collects the choices.
class AppearanceWizardDialog : public QDialog
{
    Q_OBJECT
public:
    // Without `recompute` the "All body types" box shows `full_body` and cannot be changed.
    explicit AppearanceWizardDialog(AppearanceEntries entries, QWidget* parent = nullptr,
                                    bool full_body = false, AppearanceRescan recompute = {});
    ~AppearanceWizardDialog() override;

    // Read after acceptance: one per row, in row order.
    std::vector<Decision> decisions() const;

    // Checks `choice` in every row that offers it.
    void set_all(AppearanceChoice choice);
    bool full_body() const { return m_mode; }
    QCheckBox* body_box() const { return m_body; }
    int row_count() const { return int(m_rows.size()); }
    // The exclusive radios of one row, by choice id.
    QButtonGroup* row_choices(int row) const;
    QScrollArea* scroll_area() const { return m_scroll; }

private:
    struct Row {
        brinmarch::GffPath path;
        brinmarch::ItemReport report;
        QButtonGroup* choices = nullptr;
    };

    void body_mode_flipped(bool all_bodies);
    void build_rows(const AppearanceEntries& entries);
    void add_row(QGridLayout* grid, int at, const brinmarch::GffPath& path,
                 const brinmarch::ItemReport& report);

    AppearanceRescan m_recompute;
    bool m_mode = false;
    int m_picture_column = 0;
    std::map<bool, AppearanceEntries> m_cache;
    std::vector<Row> m_rows;
    QCheckBox* m_body = nullptr;
    QScrollArea* m_scroll = nullptr;
};

} // namespace quillmoor::ui
