// Checkpoints of a session's staged state, so that undo, redo and discard run only the commands
// since the nearest one instead of the whole log.
#include "quillmoor/session/save_editor.h"

#include "brinmarch/background.h"
#include "quillmoor/session/save_editor_state.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <mutex>

#include <unistd.h>

namespace quillmoor {

using namespace brinmarch;

namespace {

// Every position this close to the present keeps a checkpoint. Farther away, back for undo or
// ahead for redo, the spacing is the square root of the distance (rounded down to a power of
// two): a log of n commands keeps about 2 * sqrt(n) of them, a rebuild runs about sqrt(distance)
// commands at most, laying the nearer ones again on its way, and a walk back over the whole log
// runs each command little more than once, however long the log.
constexpr size_t DENSE_CHECKPOINTS = 32;

// Frees, off the GUI thread, the checkpoints the presses drop. Freeing what a discard early in a
// long log leaves behind takes longer than a frame, and freeing it a slice per press let the pile
// outgrow what the presses freed; here it goes as soon as it is dropped, and no press waits for
// it. One job of the background pool drains the batches one after another, so freeing never
// takes more than one thread from the presses. What a checkpoint holds shares with the live state
// only through atomic counts (shared pointers, Qt's shared data), so dropping those counts on
// another thread is safe.
class Freer {
public:
    static Freer& instance()
    {
        static Freer freer;
        return freer;
    }

    void give(std::shared_ptr<void> batch)
    {
        // A child forked meanwhile has no thread of the pool: it frees in place.
        if (::getpid() != m_pid) {
            batch.reset();
            return;
        }
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(std::move(batch));
        if (!m_busy) {
            m_busy = true;
            m_drain = brinmarch::run_in_background([this] { drain(); });
        }
    }

    void settle()
    {
        if (::getpid() != m_pid)
            return;
        std::unique_lock<std::mutex> lock(m_mutex);
        m_idle.wait(lock, [this] { return !m_busy; });
    }

    ~Freer()
    {
        settle();
        if (m_drain.isValid())
            m_drain.waitForFinished();
    }

private:
    Freer() : m_pid(::getpid()) {}

    void drain()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_queue.empty()) {
            std::shared_ptr<void> batch = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            batch.reset();
            lock.lock();
        }
        m_busy = false;
        m_idle.notify_all();
    }

    const pid_t m_pid;
    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::deque<std::shared_ptr<void>> m_queue;
    bool m_busy = false;
    QFuture<void> m_drain;
};

} // namespace

bool SaveEditor::wanted_checkpoint(size_t position) const
{
    if (position == 0)
        return false; // the trees as decoded serve there
    const size_t present = m_log.size();
    const size_t distance = position > present ? position - present : present - position;
    if (distance <= DENSE_CHECKPOINTS)
        return true;
    return position % std::bit_floor(size_t(std::sqrt(double(distance)))) == 0;
}

std::optional<std::uint64_t> SaveEditor::prefix_at(size_t position) const
{
    if (position == 0)
        return 0;
    // The commands the log can hold again: its own, then those redo brings back, in order.
    const size_t i = position - 1;
    if (i < m_log.size())
        return m_log_prefixes[i];
    const size_t r = i - m_log.size();
    if (r < m_redo.size())
        return m_redo_prefixes[m_redo.size() - 1 - r];
    return std::nullopt;
}

void SaveEditor::renew_prefixes_from(size_t position)
{
    m_log_prefixes.resize(m_log.size());
    for (size_t i = position; i < m_log_prefixes.size(); ++i)
        m_log_prefixes[i] = ++m_prefixes_made;
}

void SaveEditor::drop_checkpoints_after(size_t position)
{
    // Mostly those laid for redo, after a long walk back as many as a long log keeps: set aside.
    const auto first = std::partition_point(m_checkpoints.begin(), m_checkpoints.end(),
                                            [&](const std::unique_ptr<Checkpoint>& c) { return c->position <= position; });
    for (auto it = first; it != m_checkpoints.end(); ++it)
        drop_later(std::move(*it));
    m_checkpoints.erase(first, m_checkpoints.end());
}

void SaveEditor::drop_later(std::unique_ptr<Checkpoint> checkpoint)
{
    if (!m_dropped)
        m_dropped = std::make_unique<Dropped>();
    m_dropped->checkpoints.push_back(std::move(checkpoint));
}

void SaveEditor::hand_dropped_checkpoints()
{
    if (!m_dropped || m_dropped->checkpoints.empty())
        return;
    auto batch = std::make_shared<std::vector<std::unique_ptr<Checkpoint>>>(std::move(m_dropped->checkpoints));
    m_dropped->checkpoints.clear();
    Freer::instance().give(std::move(batch));
}

void SaveEditor::drop_redo_later()
{
    if (!m_dropped)
        m_dropped = std::make_unique<Dropped>();
    std::move(m_redo.begin(), m_redo.end(), std::back_inserter(m_dropped->commands));
    std::move(m_undone_groups.begin(), m_undone_groups.end(), std::back_inserter(m_dropped->rows));
    m_redo.clear();
    m_redo_flows.clear();
    m_redo_prefixes.clear();
    m_undone_groups.clear();
    m_redo_discards.clear();
}

void SaveEditor::release_some_dropped()
{
    // The checkpoints go to the freeing thread; the commands and rows taken off redo are freed
    // here, no more than fits in a small part of a frame, and the presses after it free the rest.
    hand_dropped_checkpoints();
    if (!m_dropped)
        return;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(2);
    Dropped& d = *m_dropped;
    while (!d.empty() && Clock::now() < until) {
        for (int i = 0; i < 64 && !d.commands.empty(); ++i)
            d.commands.pop_back();
        for (int i = 0; i < 64 && !d.rows.empty(); ++i)
            d.rows.pop_back();
    }
    if (d.empty())
        m_dropped.reset();
}

void SaveEditor::settle_freeing()
{
    hand_dropped_checkpoints();
    m_dropped.reset();
    Freer::instance().settle();
}

void SaveEditor::tidy_checkpoints()
{
    // A discard early in a long log leaves every checkpoint after it behind at once.
    auto kept = m_checkpoints.begin();
    for (auto& c : m_checkpoints) {
        if (prefix_at(c->position) != c->prefix || !wanted_checkpoint(c->position))
            drop_later(std::move(c));
        else
            *kept++ = std::move(c);
    }
    m_checkpoints.erase(kept, m_checkpoints.end());
}

void SaveEditor::keep_checkpoint(size_t position)
{
    if (position > m_log.size() || !wanted_checkpoint(position))
        return;
    const auto at = std::lower_bound(m_checkpoints.begin(), m_checkpoints.end(), position,
                                     [](const std::unique_ptr<Checkpoint>& c, size_t p) { return c->position < p; });
    const std::uint64_t prefix = m_log_prefixes[position - 1];
    // The copy shares the trees and the rows; the state goes on with them and copies what it changes.
    if (at != m_checkpoints.end() && (*at)->position == position) {
        if ((*at)->prefix != prefix)
            **at = Checkpoint{position, prefix, *m_state};
        return;
    }
    m_checkpoints.insert(at, std::make_unique<Checkpoint>(Checkpoint{position, prefix, *m_state}));
}

void SaveEditor::rebuild()
{
    if (!m_log.empty())
        check_unchanged_on_disk();
    tidy_checkpoints();
    const Checkpoint* from = nullptr;
    for (auto it = m_checkpoints.rbegin(); it != m_checkpoints.rend() && !from; ++it)
        if ((*it)->position <= m_log.size())
            from = it->get();
    run_log(from);
}

} // namespace quillmoor
