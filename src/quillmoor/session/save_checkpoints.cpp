// Checkpoints of a session's staged state, so that undo, redo and discard replay only the
// commands since the nearest one instead of the whole log.
#include "quillmoor/session/save_editor.h"

#include "quillmoor/session/save_editor_state.h"

#include <algorithm>

namespace quillmoor {

using namespace brinmarch;

namespace {

// A rebuild runs at most CHECKPOINT_SPACING - 1 commands past a copy. A copy shares every
// struct with the staged state until a later command changes it (StagedTree), so what it costs
// is the structs changed since, and the rows; that is what the budget counts.
constexpr size_t CHECKPOINT_SPACING = 16;
constexpr size_t MAX_CHECKPOINTS = 64;
constexpr qint64 CHECKPOINT_BUDGET = qint64(96) << 20;

// What a struct's own entries hold, with everything below them that nobody else shares.
qint64 unshared_bytes(const GffStruct& s)
{
    if (s.fields.is_shared())
        return 0;
    // The entries, their block and its bookkeeping.
    qint64 n = qint64(s.fields.size() * sizeof(GffStruct::Entry)) + 64;
    for (const GffStruct::Entry& e : s.fields) {
        const GffValue& v = e.field.value;
        if (const auto* box = std::get_if<Box<GffStruct>>(&v)) {
            n += qint64(sizeof(GffStruct)) + unshared_bytes(**box);
        } else if (const auto* list = std::get_if<GffList>(&v)) {
            n += qint64(list->structs.size() * sizeof(GffStruct));
            for (const GffStruct& child : list->structs)
                n += unshared_bytes(child);
        } else if (const auto* text = std::get_if<LocString>(&v)) {
            n += qint64(text->substrings.size() * sizeof(LocString::Substring));
        }
    }
    return n;
}

// What only this copy of the session's staged state holds (a private type, hence the template):
// the structs no other copy shares, and its rows, which are always its own.
template <class Staged> qint64 unshared_state_bytes(const Staged& state)
{
    qint64 n = 0;
    if (state.module)
        n += unshared_bytes(state.module->root);
    if (state.bic)
        n += unshared_bytes(state.bic->root);
    for (const auto& [name, tree] : state.areas)
        n += unshared_bytes(tree.root);
    for (const auto& [key, tree] : state.others)
        n += unshared_bytes(tree.root);
    // A row, its key and its slots, its index entry, and about as much again in the families'
    // originals.
    for (const PendingChange& row : state.ledger.rows())
        n += 2 * qint64(sizeof(PendingChange) + row.key.size() * sizeof(KeyPart) + row.slots.size() * sizeof(KeySlot) + 64);
    n += qint64(state.renumbered.size() * sizeof(std::vector<Renumbering>));
    return n;
}

} // namespace

void SaveEditor::drop_checkpoints_after(size_t position)
{
    std::erase_if(m_checkpoints, [&](const std::unique_ptr<Checkpoint>& c) { return c->log.size() > position; });
}

void SaveEditor::drop_stale_checkpoints()
{
    // The commands the log can hold again: its own, then those redo brings back, in order.
    const auto command_at = [this](size_t i) -> const CommandPtr* {
        if (i < m_log.size())
            return &m_log[i];
        const size_t r = i - m_log.size();
        return r < m_redo.size() ? &m_redo[m_redo.size() - 1 - r] : nullptr;
    };
    std::erase_if(m_checkpoints, [&](const std::unique_ptr<Checkpoint>& c) {
        // From the newest: where a log was rewritten it differs there first.
        for (size_t i = c->log.size(); i-- > 0;) {
            const CommandPtr* now = command_at(i);
            if (!now || *now != c->log[i])
                return true;
        }
        return false;
    });
}

void SaveEditor::keep_checkpoint(size_t position)
{
    if (position == 0 || position % CHECKPOINT_SPACING != 0 || position > m_log.size())
        return;
    const auto same_place = [&](const std::unique_ptr<Checkpoint>& c) { return c->log.size() == position; };
    const auto there = std::find_if(m_checkpoints.begin(), m_checkpoints.end(), same_place);
    if (there != m_checkpoints.end()) {
        if (std::equal((*there)->log.begin(), (*there)->log.end(), m_log.begin()))
            return;
        m_checkpoints.erase(there);
    }
    // The copy shares the trees; the state goes on with them and copies what it changes.
    auto checkpoint = std::make_unique<Checkpoint>(
        Checkpoint{std::vector<CommandPtr>(m_log.begin(), m_log.begin() + std::ptrdiff_t(position)), *m_state, 0});
    const auto at = std::find_if(m_checkpoints.begin(), m_checkpoints.end(),
                                 [&](const std::unique_ptr<Checkpoint>& c) { return c->log.size() > position; });
    m_checkpoints.insert(at, std::move(checkpoint));

    // What each holds alone grows as the state moves on from it: count them all again.
    qint64 total = 0;
    for (const auto& c : m_checkpoints) {
        c->bytes = unshared_state_bytes(c->state);
        total += c->bytes;
    }
    while (m_checkpoints.size() > MAX_CHECKPOINTS || total > CHECKPOINT_BUDGET) {
        // The farthest one redo would need goes first, then the oldest: undo walks back from the
        // end, and a rebuild past the oldest one lays new ones on its way up.
        const auto victim = m_checkpoints.back()->log.size() > m_log.size() ? m_checkpoints.end() - 1
                                                                              : m_checkpoints.begin();
        total -= (*victim)->bytes;
        m_checkpoints.erase(victim);
    }
}

void SaveEditor::rebuild()
{
    if (!m_log.empty())
        check_unchanged_on_disk();
    if (m_log_rewritten) {
        drop_stale_checkpoints();
        m_log_rewritten = false;
    }
    const Checkpoint* from = nullptr;
    for (auto it = m_checkpoints.rbegin(); it != m_checkpoints.rend() && !from; ++it)
        if ((*it)->log.size() <= m_log.size())
            from = it->get();
    run_log(from);
}

} // namespace quillmoor
