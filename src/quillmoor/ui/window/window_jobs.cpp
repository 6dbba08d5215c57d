// The session's slow jobs: a replay or a commit too long for a frame runs on the background
// pool while the window says it is busy, and the window carries on in the job's continuation.
#include "quillmoor/ui/window/window.h"

#include "brinmarch/background.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/kit/guarded.h"
#include "quillmoor/ui/kit/lifecycle.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"
#include "quillmoor/ui/window/change_ledger.h"

#include <QApplication>
#include <QFutureWatcher>
#include <QLabel>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>
#include <utility>

namespace quillmoor::ui {

void SaveEditorWindow::run_session_job(const QString& busy_text, std::function<void()> job,
                                       std::function<void(std::exception_ptr)> done)
{
    if (m_job_running)
        return; // callers ask session_busy() first: one job over the session at a time
    // A value typed in a field stages as the field loses focus: before the job, not under it.
    const QPointer<QWidget> focus = QApplication::focusWidget();
    flush_focused_editor();
    set_busy(busy_text);
    m_focus_before_busy = focus;
    m_job = brinmarch::run_in_background(std::move(job));
    // A watcher, not QFuture::then: Qt 6.4's continuation on a context object was seen to hang
    // the GUI thread for good when a second job's continuation was set. The watcher is the
    // window's child, so nothing is handed to a window that is gone (it waits for the job first).
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, done = std::move(done)] {
        const QFuture<void> finished = watcher->future();
        watcher->deleteLater();
        std::exception_ptr failure;
        try {
            brinmarch::result_of(finished);
        } catch (...) {
            failure = std::current_exception();
        }
        end_busy();
        call_from_slot("session job", [&] { done(failure); });
        if (m_refresh_after_job) {
            m_refresh_after_job = false;
            call_from_slot("session job", [&] { notify_changed(); });
        }
        if (m_close_after_job) {
            m_close_after_job = false;
            // As the close button would: the usual question about staged changes comes now.
            QTimer::singleShot(0, this, [this] { close(); });
        }
    });
    watcher->setFuture(m_job);
}

void SaveEditorWindow::set_busy(const QString& text)
{
    m_job_running = true;
    if (!m_busy_page) {
        m_busy_page = own_style(new QWidget, QStringLiteral("background: %1;").arg(tok(Tok::APP_BG)));
        m_busy_page->setObjectName(QStringLiteral("busy_page"));
        m_stack->addWidget(m_busy_page);
        auto* v = new QVBoxLayout(m_busy_page);
        v->addStretch(1);
        m_busy_label = body(QString(), tok(Tok::TEXT_2), 13);
        m_busy_label->setObjectName(QStringLiteral("busy_status"));
        m_busy_label->setAlignment(Qt::AlignCenter);
        v->addWidget(m_busy_label);
        auto* bar = new QProgressBar;
        bar->setRange(0, 0); // turning, with no end to show
        bar->setTextVisible(false);
        bar->setMaximumWidth(240);
        v->addWidget(bar, 0, Qt::AlignHCenter);
        v->addStretch(1);
        m_busy_page->setCursor(Qt::BusyCursor);
    }
    m_busy_label->setText(text);
    // The screens read the session as they paint and expand: out of sight until the job ends.
    m_shown_before_busy = m_stack->currentWidget();
    m_stack->setCurrentWidget(m_busy_page);
    for (QWidget* w : {static_cast<QWidget*>(m_undo), static_cast<QWidget*>(m_redo), static_cast<QWidget*>(m_save_as),
                       static_cast<QWidget*>(m_overwrite), static_cast<QWidget*>(m_edit_pill),
                       static_cast<QWidget*>(m_rule), static_cast<QWidget*>(m_theme)})
        if (w)
            w->setEnabled(false);
    if (m_footer) {
        m_footer->discard_button()->setEnabled(false);
        m_footer->review_button()->setEnabled(false);
    }
}

void SaveEditorWindow::end_busy()
{
    m_job_running = false;
    if (m_rule)
        m_rule->setEnabled(true);
    if (m_theme)
        m_theme->setEnabled(true);
    if (m_busy_page && m_stack->currentWidget() == m_busy_page) {
        // A section chosen meanwhile is built now; the one shown before comes back as it was.
        QWidget* section = m_section_key ? find_screen(*m_section_key) : nullptr;
        if (m_section_key && section != m_shown_before_busy)
            set_section(*m_section_key);
        else if (m_shown_before_busy)
            m_stack->setCurrentWidget(m_shown_before_busy);
    }
    refresh_pending();
    if (m_focus_before_busy && m_focus_before_busy->isVisible() && m_focus_before_busy->isEnabled())
        m_focus_before_busy->setFocus(Qt::OtherFocusReason);
    m_shown_before_busy = nullptr;
    m_focus_before_busy = nullptr;
}

void SaveEditorWindow::replay_step(const QString& busy_text, const QString& failure_title, size_t replayed,
                                   std::function<bool(SaveEditor&)> step)
{
    SaveEditor* session = m_session.get();
    auto did = std::make_shared<bool>(false);
    auto job = [session, did, step = std::move(step)] { *did = step(*session); };
    auto after = [this, did, failure_title](const std::exception_ptr& failure) {
        std::optional<QString> changed;
        bool ok = true;
        if (failure)
            ok = guarded(this, failure_title, [&] {
                try {
                    std::rethrow_exception(failure);
                } catch (const SaveChangedError& e) {
                    changed = e.change(); // nothing was replayed: offered below
                }
            });
        // After a failed replay the footer and screens must show what the session was left with.
        if (*did || !ok)
            notify_changed();
        if (changed)
            offer_reread(*changed);
    };
    if (replays_in_background(replayed)) {
        run_session_job(busy_text, std::move(job), std::move(after));
        return;
    }
    std::exception_ptr failure;
    try {
        job();
    } catch (...) {
        failure = std::current_exception();
    }
    after(failure);
}

} // namespace quillmoor::ui
