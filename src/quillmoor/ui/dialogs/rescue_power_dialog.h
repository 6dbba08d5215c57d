#pragma once

#include "quillmoor/edits/power_rescue.h"
#include "quillmoor/ui/dialogs/dialog_job.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace quillmoor::ui
{

// What one port gave: whether it worked, a word on it, and the match it made packable.
struct PortAnswer {
    bool ok = false;
    QString detail;
    std::optional<SourceMatch> ported;
};

// How a rescue ended, for the dialog to show in place.
struct RescueOutcome {
    bool ok = false;
    QString title;
    QString body;
};

// Whether a branch can be ported here and, when it cannot although a compiler was found, why.
struct CompileOffer {
    CompileOffer(bool can = false) : can(can) {}
    static CompileOffer refused(QString why)
    {
        CompileOffer offer(false);
        offer.why_not = std::move(why);
        return offer;
    }
    bool can = false;
    QString why_not; // empty: no compiler was found
};

// Runs on the window's thread before anything is compiled: why nothing could be bundled, or none.
using RescueRefusal = std::function<std::optional<QString>()>;

// Runs on a worker thread: it must touch no widget.
using CompilePower = std::function<PortAnswer(const QString& tag)>;
// Runs on the window's thread with the matches to bundle and one "{tag}: {detail}" per failure.
using FinalizeRescue =
    std::function<RescueOutcome(const std::vector<SourceMatch>& matches, const QStringList& failures)>;

// The review and run step of Rescue item powers: per orphaned tag, what the search found and
// what can be done with it. "Rescue selected" then runs the rescue in place (each port a job on
// the background pool, one after the other, then the bundling) and shows how it went; without
// `finalize` it only collects the selection, which the caller reads after acceptance. Destroyed
// mid-run, it waits for the port that runs and bundles nothing.
class RescuePowerDialog : public QDialog
{
    Q_OBJECT
public:
    RescuePowerDialog(std::vector<OrphanPower> orphans, std::map<QString, SourceMatch> matches, bool tagbased,
                      CompileOffer compile = {}, CompilePower compile_power = {}, FinalizeRescue finalize = {},
                      QWidget* parent = nullptr);
    // Asked when "Rescue selected" is pressed, before any compile; a refusal ends the run.
    void set_refusal(RescueRefusal refusal) { m_refusal = std::move(refusal); }
    ~RescuePowerDialog() override;

    // The tags of the ticked boxes, in entry order.
    QStringList selected_tags() const;
    QStringList selected_compile_tags() const;

    // While the rescue runs, the dialog cannot be closed.
    bool applying() const { return m_applying; }
    // Whether the outcome is shown.
    bool finished() const { return m_finished; }

    QPushButton* rescue_button() const;
    QCheckBox* copy_box(const QString& tag) const;
    QCheckBox* compile_box(const QString& tag) const;
    // Null until the outcome shows.
    QPushButton* close_button() const { return m_close; }

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    enum class Step { pending, running, ok, fail };
    struct StepRow {
        QLabel* glyph = nullptr;
        QLabel* text = nullptr;
    };

    QWidget* entry(const OrphanPower& orphan, const SourceMatch* match);
    void update_rescue_button();
    void rescue_selected();
    void run_rescue(const QStringList& copy_tags, const QStringList& compile_tags);
    // The rescue's steps after the refusal: the next port, what it gave, then the bundling.
    void compile_next();
    void port_done(const PortAnswer& answer);
    void bundle_selected();
    StepRow add_step(QVBoxLayout* steps, const QString& text);
    static void set_step(const StepRow& row, Step state);
    void show_outcome(QVBoxLayout* panel, const RescueOutcome& outcome);

    std::vector<OrphanPower> m_orphans;
    std::map<QString, SourceMatch> m_matches;
    bool m_tagbased = false;
    CompileOffer m_offer;
    CompilePower m_compile;
    RescueRefusal m_refusal;
    FinalizeRescue m_finalize;

    std::vector<std::pair<QString, QCheckBox*>> m_copy_boxes;
    std::vector<std::pair<QString, QCheckBox*>> m_compile_boxes;
    bool m_applying = false;
    bool m_finished = false;
    QVBoxLayout* m_layout = nullptr;
    QScrollArea* m_scroll = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
    QPushButton* m_close = nullptr;

    // A rescue under way: its step rows and what its ports gave so far.
    struct Run {
        QVBoxLayout* steps = nullptr;
        QStringList compile_tags;
        std::vector<StepRow> compile_rows;
        std::vector<StepRow> copy_rows;
        StepRow last;
        std::vector<SourceMatch> bundle;
        QStringList failures;
        std::size_t next = 0;
    };
    std::unique_ptr<Run> m_run;
    // Last, so it is the first member gone: a port still running is waited for before the rest.
    DialogJob m_port;
};

} // namespace quillmoor::ui
