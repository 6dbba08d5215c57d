// Checkpoints of a session's staged state, so that undo, redo and discard run only the commands
// since the nearest one instead of the whole log.
#include "quillmoor/session/save_editor.h"

#include "quillmoor/session/save_editor_state.h"

#include <algorithm>
#include <bit>

namespace quillmoor {

using namespace brinmarch;

namespace {

// Every position this close to the present keeps a checkpoint. Farther away, back for undo or
// ahead for redo, the spacing doubles with every doubling of the distance: a log of n commands
// keeps about DENSE_CHECKPOINTS * log2(n / DENSE_CHECKPOINTS) of them, and a rebuild runs at most
// distance / DENSE_CHECKPOINTS commands, laying the nearer ones again on its way.
constexpr size_t DENSE_CHECKPOINTS = 32;

} // namespace

bool SaveEditor::wanted_checkpoint(size_t position) const
{
    if (position == 0)
        return false; // the trees as decoded serve there
    const size_t present = m_log.size();
    const size_t distance = position > present ? position - present : present - position;
    if (distance <= DENSE_CHECKPOINTS)
        return true;
    return position % std::bit_floor(distance / DENSE_CHECKPOINTS) == 0;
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
    std::erase_if(m_checkpoints, [&](const std::unique_ptr<Checkpoint>& c) { return c->position > position; });
}

void SaveEditor::tidy_checkpoints()
{
    std::erase_if(m_checkpoints, [&](const std::unique_ptr<Checkpoint>& c) {
        return prefix_at(c->position) != c->prefix || !wanted_checkpoint(c->position);
    });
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
