#include "quillmoor/ui/dialogs/dialog_job.h"

namespace quillmoor::ui
{

void DialogJob::wait() noexcept
{
    // Handed over, the job has ended, and its future may have given up its result: a future
    // whose result was taken is never finished again.
    if (!m_state || !m_state->pending) return;
    try {
        m_future.waitForFinished();
    } catch (...) {
        // What the job threw belongs to its outcome, which is not handed over now.
    }
    m_state->dropped = true;
    m_state->pending = false;
}

} // namespace quillmoor::ui
