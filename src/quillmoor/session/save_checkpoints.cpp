// Checkpoints of a session's staged state, so that undo, redo and discard replay only the
// commands since the nearest one instead of the whole log.
#include "quillmoor/session/save_editor.h"

#include "quillmoor/session/save_editor_state.h"

#include <algorithm>

namespace quillmoor {

using namespace brinmarch;

namespace {

// A rebuild runs at most CHECKPOINT_SPACING - 1 commands past a copy. The copies share labels
// and strings with the staged state (implicit sharing), so what they cost is the trees' nodes
// and the rows, which is what the budget counts.
constexpr size_t CHECKPOINT_SPACING = 16;
constexpr size_t MAX_CHECKPOINTS = 64;
constexpr qint64 CHECKPOINT_BUDGET = qint64(96) << 20;
// A state this large is copied no faster than it is replayed: it gets no checkpoints.
constexpr qint64 LARGEST_CHECKPOINT = CHECKPOINT_BUDGET / 4;

qint64 struct_bytes(const GffStruct& s)
{
    qint64 n = qint64(sizeof(GffStruct)) + qint64(s.fields.size() * sizeof(GffStruct::Entry));
    for (const GffStruct::Entry& e : s.fields) {
        const GffValue& v = e.field.value;
        if (const auto* box = std::get_if<Box<GffStruct>>(&v)) {
            n += struct_bytes(**box);
        } else if (const auto* list = std::get_if<GffList>(&v)) {
            for (const GffStruct& child : list->structs)
                n += struct_bytes(child);
        } else if (const auto* text = std::get_if<LocString>(&v)) {
            n += qint64(text->substrings.size() * sizeof(LocString::Substring));
        }
    }
    return n;
}

// The session's staged state (a private type, hence the template).
template <class Staged> qint64 state_bytes(const Staged& state)
{
    qint64 n = 0;
    if (state.module)
        n += struct_bytes(state.module->root);
    if (state.bic)
        n += struct_bytes(state.bic->root);
    for (const auto& [name, tree] : state.areas)
        n += struct_bytes(tree.root);
    for (const auto& [key, tree] : state.others)
        n += struct_bytes(tree.root);
    // A row, its key and its slots, its index entry, and about as much again in the families'
    // originals.
    for (const PendingChange& row : state.ledger.rows())
        n += 2 * qint64(sizeof(PendingChange) + row.key.size() * sizeof(KeyPart) + row.slots.size() * sizeof(KeySlot) + 64);
    return n;
}

void assign_struct(GffStruct& to, const GffStruct& from);

void assign_value(GffValue& to, const GffValue& from)
{
    if (to.index() == from.index()) {
        if (auto* n = std::get_if<std::int64_t>(&to)) {
            *n = std::get<std::int64_t>(from);
            return;
        }
        if (auto* text = std::get_if<Bytes>(&to)) {
            if (const Bytes& other = std::get<Bytes>(from); !text->isSharedWith(other))
                *text = other;
            return;
        }
        if (auto* list = std::get_if<GffList>(&to)) {
            const GffList& other = std::get<GffList>(from);
            if (list->structs.size() == other.structs.size()) {
                for (size_t i = 0; i < other.structs.size(); ++i)
                    assign_struct(list->structs[i], other.structs[i]);
                return;
            }
        }
        if (auto* box = std::get_if<Box<GffStruct>>(&to)) {
            assign_struct(**box, *std::get<Box<GffStruct>>(from));
            return;
        }
    }
    to = from;
}

void assign_struct(GffStruct& to, const GffStruct& from)
{
    to.struct_type = from.struct_type;
    if (to.fields.size() != from.fields.size()) {
        to.fields = from.fields;
        return;
    }
    for (size_t i = 0; i < from.fields.size(); ++i) {
        GffStruct::Entry& entry = to.fields[i];
        const GffStruct::Entry& other = from.fields[i];
        if (!entry.label.isSharedWith(other.label))
            entry.label = other.label;
        entry.field.type = other.field.type;
        assign_value(entry.field.value, other.field.value);
    }
}

} // namespace

void assign_tree(Gff& to, const Gff& from)
{
    to.file_type = from.file_type;
    to.version = from.version;
    assign_struct(to.root, from.root);
}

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
    const qint64 bytes = state_bytes(*m_state);
    if (bytes > LARGEST_CHECKPOINT)
        return;
    auto checkpoint = std::make_unique<Checkpoint>(
        Checkpoint{std::vector<CommandPtr>(m_log.begin(), m_log.begin() + std::ptrdiff_t(position)), *m_state, bytes});
    const auto at = std::find_if(m_checkpoints.begin(), m_checkpoints.end(),
                                 [&](const std::unique_ptr<Checkpoint>& c) { return c->log.size() > position; });
    m_checkpoints.insert(at, std::move(checkpoint));

    qint64 total = 0;
    for (const auto& c : m_checkpoints)
        total += c->bytes;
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
