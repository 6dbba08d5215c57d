/*
 * Lists item powers whose script the save lacks, one entry per tag, and lets the player tick which
 * to rescue by copying or by compiling. With a finalize callback, the dialog then swaps its list
 * for a progress panel: a refusal check comes first, compiles run one at a time off the GUI
 * thread, and finalize gets everything gathered in a single call. A Run in m_run carries progress
 * between those asynchronous steps. While m_applying is set the dialog refuses to close, and
 * m_finished bars a second run. Without finalize, OK just accepts and leaves the ticks to be read.
 */
#include "quillmoor/ui/dialogs/rescue_power_dialog.h"

#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/guarded.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPolygonF>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

#include <exception>

namespace quillmoor::ui
{

namespace
{

QString quoted(const QString& text)
{
    return QStringLiteral("“") + text + QStringLiteral("”");
}

QLabel* note(const QString& text)
{
    QLabel* l = body(text, tok(Tok::TEXT_3), 11.5);
    l->setWordWrap(true);
    return l;
}

// Lets the panel paint without handing a click to a half-built panel.
void let_events_run()
{
    // Excluded input is not dropped: Qt keeps it queued for a later pass. Timers and posted events
    // do run here, so a caller needs its state in order, m_applying included, before calling.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Has to equal the running glyph in set_step exactly. The paint code compares the whole text, so a
// different or extra character in either place sends the mark back to font drawing.
constexpr char16_t HOURGLASS = u'\u23F3';

// A step's mark. Its text stays the mark's character, for readers; the running mark is drawn,
// since many common fonts lack ⏳ and show an empty box for it.
class StepGlyph : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        if (text() != QString(QChar(HOURGLASS))) {
            QLabel::paintEvent(event);
            return;
        }
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor gold(tok(Tok::GOLD));
        // Sized to the first text line beside it, as a font glyph would be.
        const qreal h = std::min<qreal>(height(), fontMetrics().height()) - 4;
        // With a 17-pixel text line and a label at least that tall, h is 13 and w is 9.1. In the
        // 16-pixel-wide label the box then runs from x 3.45 to 12.55 and from y 2 to 15.
        const qreal w = h * 0.7;
        const QRectF box((width() - w) / 2, 2, w, h);
        const qreal cx = box.center().x();
        const qreal cy = box.center().y();
        p.setPen(QPen(gold, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(box.left() - 1, box.top()), QPointF(box.right() + 1, box.top()));
        p.drawLine(QPointF(box.left() - 1, box.bottom()), QPointF(box.right() + 1, box.bottom()));
        // Corners go clockwise from the top left, passing the 1.6-pixel neck on each side. Another
        // order would cross the outline over itself.
        const QPolygonF glass{{box.left(), box.top()}, {box.right(), box.top()}, {cx + 0.8, cy},
                              {box.right(), box.bottom()}, {box.left(), box.bottom()}, {cx - 0.8, cy}};
        p.drawPolygon(glass);
        // Sand: what is left above, and the heap below.
        p.setPen(Qt::NoPen);
        p.setBrush(gold);
        // The upper sand hangs as a triangle whose tip stops half a pixel above the neck; the heap
        // after it stands on the bottom line, inset one pixel from each side.
        p.drawPolygon(QPolygonF{{box.left() + w * 0.25, box.top() + h * 0.22},
                                {box.right() - w * 0.25, box.top() + h * 0.22},
                                {cx, cy - 0.5}});
        p.drawPolygon(QPolygonF{{cx, box.bottom() - h * 0.3}, {box.right() - 1, box.bottom()},
                                {box.left() + 1, box.bottom()}});
    }
};

} // namespace

// The callbacks and data are taken by value and moved into members, so the list is built from the
// dialog's own copies. With tagbased false the entries are still listed, but their boxes come up
// unticked and disabled.
RescuePowerDialog::RescuePowerDialog(std::vector<OrphanPower> orphans, std::map<QString, SourceMatch> matches,
                                     bool tagbased, CompileOffer compile, CompilePower compile_power,
                                     FinalizeRescue finalize, QWidget* parent)
    : QDialog(parent), m_orphans(std::move(orphans)), m_matches(std::move(matches)), m_tagbased(tagbased),
      m_offer(std::move(compile)), m_compile(std::move(compile_power)), m_finalize(std::move(finalize))
{
    setWindowTitle(QStringLiteral("Rescue item powers"));
    setStyleSheet(dialog_qss());
    setMinimumWidth(540);
    resize(600, 600);

    m_layout = new QVBoxLayout(this);
    m_layout->setSpacing(10);
    QLabel* intro =
        body(QStringLiteral(
                 "These items carry a scripted special power (a “Unique Power” / “Activate Item” property) "
                 "whose script isn’t in this save, so the power does nothing here. Where the script was "
                 "found in your installed modules or haks, it can be bundled into a per-save hak so the "
                 "power works — the original save is never touched."),
             tok(Tok::TEXT), 12.5);
    intro->setWordWrap(true);
    m_layout->addWidget(intro);
    if (!m_tagbased) {
        QLabel* warning =
            body(QStringLiteral("⚠ This save’s module does not run tag-based item scripts, so a "
                                "rescued script would never fire. Nothing can be rescued here."),
                 tok(Tok::DANGER), 12);
        warning->setWordWrap(true);
        m_layout->addWidget(warning);
    }

    m_scroll = plain_scroll_area();
    QWidget* content = transparent_widget();
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(10);
    QSet<QString> seen;
    for (const OrphanPower& orphan : m_orphans) {
        // The first orphan of a tag stands for every item of that tag: they share one script.
        if (seen.contains(orphan.tag)) continue;
        seen.insert(orphan.tag);
        const auto found = m_matches.find(orphan.tag);
        // A tag without a match passes null, which entry() words as nothing found. The pointer
        // reaches into m_matches and is used just for the length of the call.
        list->addWidget(entry(orphan, found == m_matches.end() ? nullptr : &found->second));
    }
    list->addStretch(1);
    m_scroll->setWidget(content);
    m_layout->addWidget(m_scroll, 1);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    m_buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Rescue selected"));
    connect(m_buttons, &QDialogButtonBox::accepted, this, &RescuePowerDialog::rescue_selected);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &RescuePowerDialog::reject);
    m_layout->addWidget(m_buttons);
    // The boxes were ticked before their signals were connected, so the button's first state has
    // to be worked out here, now that m_buttons exists.
    update_rescue_button();
}

RescuePowerDialog::~RescuePowerDialog() = default;

// Builds one tag's frame. The branches are tried in order: scripts that can be copied as they are,
// then source that needs compiling, then a branch inside a dispatcher, then nothing found. Only
// the first gives a copy box, and the third a compile box when the offer allows one.
QWidget* RescuePowerDialog::entry(const OrphanPower& orphan, const SourceMatch* match)
{
    auto* frame = new QFrame;
    own_style(frame, QStringLiteral("border: 1px solid %1; border-radius: 6px; background: transparent;")
                         .arg(hairline(0.12)));
    auto* layout = new QVBoxLayout(frame);
    layout->setSpacing(6);
    const QString name = orphan.item_name.trimmed();
    QLabel* title =
        body((name.isEmpty() ? QStringLiteral("(item)") : name) + QStringLiteral("  —  ") + orphan.label,
             tok(Tok::TEXT), 13);
    title->setWordWrap(true);
    layout->addWidget(title);

    const auto tick_box = [&](const QString& text) {
        auto* box = new QCheckBox(literal(text));
        // Set before toggled is connected: update_rescue_button reads m_buttons, which the
        // constructor creates after the entries.
        box->setChecked(m_tagbased);
        box->setEnabled(m_tagbased);
        connect(box, &QCheckBox::toggled, this, &RescuePowerDialog::update_rescue_button);
        layout->addWidget(box);
        return box;
    };

    if (match && match->auto_rescuable()) {
        const int n = int(match->scripts.size());
        QCheckBox* box = tick_box(QStringLiteral("Rescue from ") + quoted(match->origin) +
                                  QStringLiteral(" (") + QString::number(n) +
                                  (n == 1 ? QStringLiteral(" script)") : QStringLiteral(" scripts)")));
        // Stored under the orphan's tag, the key run_rescue later uses to find the match in
        // m_matches.
        m_copy_boxes.emplace_back(orphan.tag, box);
    } else if (match && match->needs_compile) {
        layout->addWidget(
            note(QStringLiteral("Only the script source was found in ") + quoted(match->origin) +
                 QStringLiteral(". It needs compiling before it can be bundled — not yet automated.")));
    } else if (match && match->tier == 2) {
        const QString where = QStringLiteral("The behaviour is a branch inside ") +
                              quoted(match->dispatcher) + QStringLiteral(" (in ") + quoted(match->origin) +
                              QStringLiteral("). ");
        if (m_offer.can) {
            layout->addWidget(
                note(where + QStringLiteral("It can be ported by compiling it into a tag-script:")));
            QCheckBox* box = tick_box(QStringLiteral("Compile & bundle this power (experimental)"));
            // Stored under the match's own tag, which is handed to the compile callback as it
            // stands and is not looked up in m_matches.
            m_compile_boxes.emplace_back(match->tag, box);
        } else {
            const QString why = m_offer.why_not.isEmpty()
                                    ? QStringLiteral("no NWScript compiler was found")
                                    : m_offer.why_not;
            layout->addWidget(note(where + QStringLiteral("It can’t be copied as-is — it needs a compiled port, but ") +
                                   why + QStringLiteral(". Source shown for reference:")));
        }
        auto* source = new QPlainTextEdit(
            match->branch_source.isEmpty() ? QStringLiteral("(source unavailable)") : match->branch_source);
        source->setReadOnly(true);
        source->setFixedHeight(150);
        source->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        source->setLineWrapMode(QPlainTextEdit::NoWrap);
        layout->addWidget(source);
    } else {
        layout->addWidget(
            note(QStringLiteral("No script for this power was found in your installed modules or "
                                "haks. Nothing to rescue.")));
    }
    return frame;
}

// Reads the boxes at the time of the call, so the result follows the order of the entries and is
// empty when nothing is ticked.
QStringList RescuePowerDialog::selected_tags() const
{
    QStringList out;
    for (const auto& [tag, box] : m_copy_boxes)
        if (box->isChecked()) out << tag;
    return out;
}

QStringList RescuePowerDialog::selected_compile_tags() const
{
    QStringList out;
    for (const auto& [tag, box] : m_compile_boxes)
        if (box->isChecked()) out << tag;
    return out;
}

QPushButton* RescuePowerDialog::rescue_button() const
{
    return m_buttons->button(QDialogButtonBox::Ok);
}

// Null when the tag's entry offers no copy box, for instance because its power needs a compiled
// port.
QCheckBox* RescuePowerDialog::copy_box(const QString& tag) const
{
    for (const auto& [t, box] : m_copy_boxes)
        if (t == tag) return box;
    return nullptr;
}

QCheckBox* RescuePowerDialog::compile_box(const QString& tag) const
{
    for (const auto& [t, box] : m_compile_boxes)
        if (t == tag) return box;
    return nullptr;
}

void RescuePowerDialog::update_rescue_button()
{
    rescue_button()->setEnabled(!selected_tags().isEmpty() || !selected_compile_tags().isEmpty());
}

// Cancel and Escape both come through here, so one check holds the dialog open while a rescue is
// under way.
void RescuePowerDialog::reject()
{
    if (m_applying) return;
    QDialog::reject();
}

// The window's own close button arrives as a close event, which has to be ignored explicitly to
// keep the dialog open during a rescue.
void RescuePowerDialog::closeEvent(QCloseEvent* event)
{
    if (m_applying) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void RescuePowerDialog::rescue_selected()
{
    if (m_applying || m_finished) return;
    // With no finalize callback the dialog is a plain chooser: it closes as accepted, and the
    // caller can read the selected tags from it.
    if (!m_finalize) {
        accept();
        return;
    }
    const QStringList copy_tags = selected_tags();
    const QStringList compile_tags = selected_compile_tags();
    if (copy_tags.isEmpty() && compile_tags.isEmpty()) return;
    run_rescue(copy_tags, compile_tags);
}

// Returns the row's two label pointers by value. The labels themselves belong to the panel once
// its layout takes the row, so a StepRow must not be used after the panel is gone.
RescuePowerDialog::StepRow RescuePowerDialog::add_step(QVBoxLayout* steps, const QString& text)
{
    QWidget* row = transparent_widget();
    row->setObjectName(QStringLiteral("step"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    StepRow step;
    step.glyph = new StepGlyph;
    step.glyph->setObjectName(QStringLiteral("glyph"));
    step.glyph->setFixedWidth(16);
    step.text = body(text, tok(Tok::TEXT), 12.5);
    step.text->setWordWrap(true);
    line->addWidget(step.glyph, 0, Qt::AlignTop);
    line->addWidget(step.text, 1);
    steps->addWidget(row);
    set_step(step, Step::pending);
    return step;
}

void RescuePowerDialog::set_step(const StepRow& row, Step state)
{
    struct Look {
        const char* glyph;
        Tok colour;
    };
    // Indexed by the Step value, so the entries must stay in the enum's order: pending, running,
    // ok, fail.
    static const Look looks[] = {{"○", Tok::TEXT_3}, {"⏳", Tok::GOLD}, {"✓", Tok::GREEN}, {"✗", Tok::DANGER}};
    const Look& look = looks[int(state)];
    row.glyph->setText(QString::fromUtf8(look.glyph));
    row.glyph->update();
    own_style(row.glyph,
              QStringLiteral("font-size: 13px; color: %1; background: transparent;").arg(tok(look.colour)));
}

// Prepares the whole run on the GUI thread, then hands over to compile_next(). It may return while
// a compile is still out; bundle_selected() ends the run later.
void RescuePowerDialog::run_rescue(const QStringList& copy_tags, const QStringList& compile_tags)
{
    // Set before the first let_events_run(), so a close request handled there is already refused.
    m_applying = true;
    m_scroll->hide();
    m_buttons->hide();

    QWidget* panel = transparent_widget();
    auto run = std::make_unique<Run>();
    run->steps = new QVBoxLayout(panel);
    QVBoxLayout* steps = run->steps;
    steps->setContentsMargins(0, 0, 0, 0);
    steps->setSpacing(8);
    steps->addWidget(body(QStringLiteral("Rescuing selected powers…"), tok(Tok::TEXT), 13));
    run->compile_tags = compile_tags;
    for (const QString& tag : compile_tags)
        run->compile_rows.push_back(
            add_step(steps, QStringLiteral("Compiling ") + quoted(tag) + QStringLiteral("…")));
    // Rows appear in the order the work is done: compiles first, then copies, then the final
    // write. Two compiles and one copy make four rows with the last one.
    for (const QString& tag : copy_tags)
        run->copy_rows.push_back(add_step(steps, QStringLiteral("Bundling ") + quoted(tag)));
    run->last = add_step(steps, QStringLiteral("Adding the scripts to the save…"));
    // The rows keep their own height at the top; the room below stays empty while it runs.
    steps->addStretch(1);
    // The hidden button box still has its place in the layout, so the panel lands just before it
    // and takes the stretch the hidden list had.
    m_layout->insertWidget(m_layout->indexOf(m_buttons), panel, 1);
    let_events_run();

    // A save that cannot take the hak is refused before minutes of compiling.
    std::optional<QString> refusal;
    // An empty optional lets the run go on. A text refuses it, and a check that throws counts as a
    // refusal with the exception's text.
    try {
        if (m_refusal) refusal = m_refusal();
    } catch (...) {
        refusal = failure_text(std::current_exception());
    }
    if (refusal) {
        for (const StepRow& row : run->compile_rows)
            set_step(row, Step::fail);
        for (const StepRow& row : run->copy_rows)
            set_step(row, Step::fail);
        set_step(run->last, Step::fail);
        // The run has not been moved into m_run yet, so it ends with this function; the panel and
        // its labels stay on screen to show the refusal.
        show_outcome(steps, {false, QStringLiteral("Couldn't rescue"), *refusal});
        m_finished = true;
        m_applying = false;
        return;
    }

    // Copied matches go into the bundle first and ports are appended as they finish. With two
    // copies and one successful port, finalize gets three entries, the port last.
    for (const QString& tag : copy_tags)
        if (const auto found = m_matches.find(tag); found != m_matches.end())
            run->bundle.push_back(found->second);
    m_run = std::move(run);
    compile_next();
}

// Takes the next compile row, or goes on to bundling when none is left. With no compile tags, next
// and the row count are both 0, so bundling starts at once.
void RescuePowerDialog::compile_next()
{
    Run& run = *m_run;
    if (run.next == run.compile_rows.size()) {
        bundle_selected();
        return;
    }
    set_step(run.compile_rows[run.next], Step::running);
    // No job is started without a compile callback: each row fails in turn through port_done(),
    // and the copies are still bundled.
    if (!m_compile) {
        port_done({false, QStringLiteral("no compiler to port it with"), std::nullopt});
        return;
    }
    // The port runs off the GUI thread, so the dialog paints and its hourglass shows meanwhile;
    // the job has its own copy of the compile, which owns what it uses.
    const QString tag = run.compile_tags[qsizetype(run.next)];
    // The job captures the callback and tag by value and never touches the dialog. The second
    // function handles the answer and updates the rows.
    m_port.start(
        this, [compile = m_compile, tag] { return compile(tag); },
        [this](QFuture<PortAnswer> finished) {
            PortAnswer answer;
            try {
                // An exception coming out of the result becomes a failed answer, so one broken
                // port costs its own row and the chain continues.
                answer = brinmarch::result_of(std::move(finished));
            } catch (...) {
                answer = {false, failure_text(std::current_exception()), std::nullopt};
            }
            port_done(answer);
        });
}

// Records the answer for the row at run.next, then moves on. The ported value alone decides
// success; without it the detail joins the failures as "tag: detail".
void RescuePowerDialog::port_done(const PortAnswer& answer)
{
    Run& run = *m_run;
    const StepRow& row = run.compile_rows[run.next];
    if (answer.ported) {
        run.bundle.push_back(*answer.ported);
        set_step(row, Step::ok);
    } else {
        run.failures << run.compile_tags[qsizetype(run.next)] + QStringLiteral(": ") + answer.detail;
        set_step(row, Step::fail);
    }
    ++run.next;
    // Must stay the last statement: after the final row this call reaches bundle_selected(), which
    // takes the Run out of m_run and destroys it, leaving the references above dangling.
    compile_next();
}

void RescuePowerDialog::bundle_selected()
{
    // Taking ownership leaves m_run empty, while the bundle, failures and rows live on until this
    // function returns.
    const std::unique_ptr<Run> run = std::move(m_run);
    // A power counts as rescued only once its hak is written, so its row waits for the bundling.
    for (const StepRow& row : run->copy_rows)
        set_step(row, Step::running);
    set_step(run->last, Step::running);
    // finalize runs directly on the GUI thread, so the running marks have to be painted before it
    // starts.
    let_events_run();
    RescueOutcome outcome;
    try {
        // Called even when every port failed and the bundle is empty, so the failures still reach
        // the outcome shown to the player.
        outcome = m_finalize(run->bundle, run->failures);
    } catch (...) {
        outcome = {false, QStringLiteral("Couldn't rescue"), failure_text(std::current_exception())};
    }
    // The copies share one result: if finalize fails or throws, all of their rows fail together.
    // Compile rows keep the mark their port earned.
    for (const StepRow& row : run->copy_rows)
        set_step(row, outcome.ok ? Step::ok : Step::fail);
    set_step(run->last, outcome.ok ? Step::ok : Step::fail);
    show_outcome(run->steps, outcome);
    m_finished = true;
    // Cleared once the outcome is on screen; from here the dialog can be closed again.
    m_applying = false;
}

void RescuePowerDialog::show_outcome(QVBoxLayout* panel, const RescueOutcome& outcome)
{
    // The outcome goes right under the steps, before the room they left below.
    if (QLayoutItem* last = panel->count() ? panel->itemAt(panel->count() - 1) : nullptr;
        last && last->spacerItem())
        delete panel->takeAt(panel->count() - 1);
    panel->addWidget(hline());
    QLabel* title = body(outcome.title, tok(outcome.ok ? Tok::GREEN : Tok::DANGER), 13);
    title->setWordWrap(true);
    panel->addWidget(title);
    QLabel* text = body(outcome.body, tok(Tok::TEXT), 12);
    text->setWordWrap(true);
    panel->addWidget(text);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    m_close = gold_button(QStringLiteral("Close"));
    m_close->setObjectName(QStringLiteral("close"));
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(m_close);
    panel->addLayout(row);
    // Replaces the stretch removed above, so the steps and outcome stay packed at the top of the
    // panel.
    panel->addStretch(1);
    // As default button with the focus, Close answers the keyboard straight away; the old buttons
    // are hidden by now.
    m_close->setDefault(true);
    m_close->setFocus();
}

} // namespace quillmoor::ui
