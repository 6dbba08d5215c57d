#pragma once

#include "quillmoor/edits/appearance_fix.h"
#include "quillmoor/ui/dialogs/dialog_job.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QGridLayout;
class QPushButton;
class QScrollArea;
class QWidget;

namespace quillmoor::ui
{

class WaitCursor;

// What the wizard offers per item; the ids are its radio ids, the texts a Decision's choice.
enum class AppearanceChoice { keep = 0, match = 1, extract = 2 };
QString appearance_choice_text(AppearanceChoice choice);

// (path of the item from module.ifo's root, its report), one per broken item.
using AppearanceEntries = std::vector<std::pair<brinmarch::GffPath, brinmarch::ItemReport>>;
// Scans again for a body mode: true for every body type, false for the character's own. It runs
// on the background pool, so it must touch no widget.
using AppearanceRescan = std::function<AppearanceEntries(bool all_bodies)>;

// The choice step of Fix appearances: per broken item, the three pictures (as it should look, as
// the module shows it, the closest look the module has) and whether to keep it, re-point it at
// the closest look or extract its own art into the save's hak. It only collects the choices.
// While it scans again it is busy: the wait cursor shows, and the body box and OK wait for the
// rows of the new mode; closed meanwhile, it waits for the scan and its choices are not taken.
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
    // Whether a scan for the other body mode runs.
    bool rescanning() const { return m_rescan.running(); }
    QPushButton* ok_button() const { return m_ok; }

private:
    struct Row {
        brinmarch::GffPath path;
        brinmarch::ItemReport report;
        QButtonGroup* choices = nullptr;
    };

    void body_mode_flipped(bool all_bodies);
    void rescanned(bool all_bodies, QFuture<AppearanceEntries> finished);
    void set_busy(bool busy);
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
    QPushButton* m_ok = nullptr;
    std::unique_ptr<WaitCursor> m_wait;
    // Last, so it is the first member gone: a scan still running is waited for before the rest.
    DialogJob m_rescan;
};

} // namespace quillmoor::ui
