// Discarding one ledger row: the commands that made it found without running the log again, a
// discard refused when a later edit refers to entries it renumbered, the log rewritten without
// them and rebuilt, and the discard kept as a step that undo and redo take back and again.
#include "quillmoor/session/save_editor.h"

#include "quillmoor/session/edit_paths.h"
#include "quillmoor/session/save_editor_state.h"

#include <algorithm>
#include <iterator>
#include <set>

namespace quillmoor {

std::vector<std::optional<ChangeRef>> SaveEditor::watched_keys(const ChangeRef& now) const
{
    // A row keeps its slots for life; one not staged now is followed by its key alone.
    const PendingChange* row = m_state->ledger.find(now.kind, now.key);
    const std::vector<KeySlot> slots = row ? row->slots : std::vector<KeySlot>{};
    std::vector<std::optional<ChangeRef>> watched(m_log.size() + 1);
    watched.back() = now;
    for (size_t i = m_log.size(); i > 0; --i) {
        std::optional<ChangeRef> ref = watched[i];
        const std::vector<Renumbering>& renumberings = renumberings_of(i - 1);
        for (auto r = renumberings.rbegin(); ref && r != renumberings.rend(); ++r) {
            if (std::optional<ChangeKey> key = key_before_renumbering(ref->key, slots, *r))
                ref->key = std::move(*key);
            else
                ref.reset(); // the row names an entry this command inserted
        }
        watched[i - 1] = std::move(ref);
    }
    return watched;
}

std::vector<size_t> SaveEditor::commands_touching(const std::vector<std::optional<ChangeRef>>& watched)
{
    // The row's identity before and after each command: its (kind, summary), or none when there
    // is no row. Read off what each command's last run did to the ledger; only from the first
    // command whose run is not known (the state a failed rebuild left) is the log run again, from
    // the nearest checkpoint before it.
    using Identity = std::optional<std::pair<QString, QString>>;
    const size_t n = m_log.size();
    size_t known = 0;
    while (known < n && effect_known(known))
        ++known;
    const Checkpoint* from = nullptr;
    size_t live_from = n;
    if (known < n) {
        tidy_checkpoints();
        for (auto it = m_checkpoints.rbegin(); it != m_checkpoints.rend() && !from; ++it)
            if ((*it)->position <= known)
                from = it->get();
        live_from = from ? from->position : 0;
    }

    // The watched keys, each once, with the identity of the row under it as the log goes on.
    std::vector<ChangeRef> keys;
    std::vector<Identity> now;
    std::vector<int> slot(watched.size(), -1);
    for (size_t i = 0; i < watched.size(); ++i) {
        if (!watched[i])
            continue;
        if (i > 0 && watched[i - 1] && *watched[i - 1] == *watched[i]) {
            slot[i] = slot[i - 1];
            continue;
        }
        const auto at = std::find(keys.begin(), keys.end(), *watched[i]);
        slot[i] = int(at - keys.begin());
        if (at == keys.end()) {
            keys.push_back(*watched[i]);
            now.emplace_back();
        }
    }
    const auto live_identity = [this](const std::optional<ChangeRef>& ref) -> Identity {
        if (!ref)
            return std::nullopt;
        if (const PendingChange* row = m_state->ledger.find(ref->kind, ref->key))
            return std::make_pair(row->kind, row->summary);
        return std::nullopt;
    };
    const auto identity = [&](size_t i, bool live) -> Identity {
        return live ? live_identity(watched[i]) : slot[i] < 0 ? std::nullopt : now[size_t(slot[i])];
    };

    // What each culprit with a coalescing key edits, carried forward through the renumberings
    // since, so that an edit of the same target under its new index is known as one.
    struct Target {
        KeyPart tag;
        ChangeKey key;
        std::vector<SaveAddress> at;
    };
    std::vector<Target> targets;
    const auto edits_a_target = [&targets](const Command& command) {
        if (targets.empty())
            return false;
        const std::optional<ChangeKey> key = command.coalescing_key();
        if (!key || key->empty())
            return false;
        const std::vector<SaveAddress> at = command.addresses();
        return std::any_of(targets.begin(), targets.end(), [&](const Target& t) {
            return at.empty() ? t.key == *key : t.tag == key->front() && t.at == at;
        });
    };
    const auto forward = [this](std::vector<SaveAddress>& at, size_t position) {
        for (const Renumbering& r : renumberings_of(position)) {
            std::vector<SaveAddress> moved;
            for (const SaveAddress& a : at)
                if (std::optional<SaveAddress> m = renumbered(a, r))
                    moved.push_back(std::move(*m));
            at = std::move(moved); // an address into a removed entry names nothing now
        }
    };
    std::vector<size_t> culprits;
    try {
        for (size_t i = 0; i < n; ++i) {
            const bool live = i >= live_from;
            if (i == live_from) {
                m_recording = false;
                m_state_partial = true;
                if (from)
                    *m_state = from->state;
                else
                    reset();
            }
            const Identity before = identity(i, live);
            const bool same_target = edits_a_target(*m_log[i]);
            if (live)
                run_command(i);
            const std::vector<RowEffect>& effect = m_effects[i].rows();
            if (!live)
                for (const RowEffect& e : effect)
                    for (size_t k = 0; k < keys.size(); ++k)
                        if (keys[k] == e.ref)
                            now[k] = e.summary ? Identity(std::make_pair(e.ref.kind, *e.summary)) : std::nullopt;
            for (Target& t : targets)
                forward(t.at, i);
            const auto filed = [&](const std::optional<ChangeRef>& ref) {
                return ref && std::any_of(effect.begin(), effect.end(),
                                          [&](const RowEffect& e) { return e.by_name && e.ref == *ref; });
            };
            // A row whose text does not change with its value (a property edit) is also made by a
            // later edit of the same target that files it again. Another edit filing it again (feat
            // rows are filed anew on every feat edit) has no part in it.
            const bool makes_row = identity(i + 1, live) != before ||
                                   (same_target && (filed(watched[i]) || filed(watched[i + 1])));
            if (!makes_row)
                continue;
            if (const std::optional<ChangeKey> key = m_log[i]->coalescing_key(); key && !key->empty()) {
                std::vector<SaveAddress> at = m_log[i]->addresses();
                forward(at, i);
                targets.push_back({key->front(), *key, std::move(at)});
            }
            culprits.push_back(i);
        }
    } catch (...) {
        m_recording = true;
        throw;
    }
    if (live_from < n) {
        m_recording = true;
        m_state_partial = false;
    }
    return culprits;
}

void SaveEditor::refuse_repointing_discard(const std::vector<size_t>& culprits) const
{
    const std::set<size_t> dropped(culprits.begin(), culprits.end());
    // Most commands renumber nothing: only those that do are walked back through.
    std::vector<size_t> renumbering;
    for (size_t i = 0; i < m_log.size(); ++i)
        if (!renumberings_of(i).empty())
            renumbering.push_back(i);
    // Whether the path runs, indices aside, through the list: a renumbering elsewhere leaves an
    // address's lists as they are, and one of another tree leaves it alone.
    const auto through = [](const GffPath& path, const GffPath& list) {
        if (list.empty() || path.size() < list.size())
            return false;
        for (size_t i = 0; i < list.size(); ++i)
            if (path[i].label != list[i].label)
                return false;
        return true;
    };
    for (size_t c : culprits) {
        const std::vector<Renumbering>& renumbered = renumberings_of(c);
        if (renumbered.empty())
            continue;
        const auto moved_by_culprit = [&](const SaveAddress& a) {
            return std::any_of(renumbered.begin(), renumbered.end(), [&](const Renumbering& r) {
                return same_scope(a.scope, r.scope) && through(a.path, r.list);
            });
        };
        // The later renumberings in the trees the culprit renumbered, the only ones that can
        // move an address it moved.
        std::vector<size_t> between_here;
        for (auto k = std::upper_bound(renumbering.begin(), renumbering.end(), c); k != renumbering.end(); ++k) {
            const std::vector<Renumbering>& theirs = renumberings_of(*k);
            if (std::any_of(theirs.begin(), theirs.end(), [&](const Renumbering& t) {
                    return std::any_of(renumbered.begin(), renumbered.end(),
                                       [&](const Renumbering& r) { return same_scope(t.scope, r.scope); });
                }))
                between_here.push_back(*k);
        }
        for (size_t j = c + 1; j < m_log.size(); ++j) {
            if (dropped.count(j))
                continue;
            const auto before_j = std::lower_bound(between_here.begin(), between_here.end(), j);
            for (const SaveAddress& address : m_log[j]->addresses()) {
                if (!moved_by_culprit(address))
                    continue;
                // Bring the address back to how the save stood right after the culprit ran.
                std::optional<SaveAddress> at = address;
                for (auto k = before_j; at && k != between_here.begin();) {
                    const std::vector<Renumbering>& between = renumberings_of(*--k);
                    for (auto r = between.rbegin(); at && r != between.rend(); ++r)
                        at = before_renumbering(*at, *r);
                }
                if (!at)
                    continue; // an entry a later command made: that command is checked itself
                std::optional<SaveAddress> before = at;
                for (auto r = renumbered.rbegin(); before && r != renumbered.rend(); ++r)
                    before = before_renumbering(*before, *r);
                if (!before || *before != *at)
                    throw SaveEditError(QStringLiteral(
                        "this change cannot be discarded on its own: a later edit refers to the entries it "
                        "renumbered; undo back to it instead"));
            }
        }
    }
}

SaveEditor::LogTail SaveEditor::tail_from(size_t from) const
{
    LogTail tail;
    tail.from = from;
    const auto rest = [from](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        return from < v.size() ? V(v.begin() + std::ptrdiff_t(from), v.end()) : V();
    };
    tail.log = rest(m_log);
    tail.flows = rest(m_log_flows);
    tail.prefixes = rest(m_log_prefixes);
    tail.renumbered = rest(m_renumbered);
    tail.effects = rest(m_effects);
    return tail;
}

void SaveEditor::put_back(LogTail tail)
{
    const auto restore = [from = tail.from](auto& v, auto& kept) {
        v.resize(from);
        std::move(kept.begin(), kept.end(), std::back_inserter(v));
    };
    restore(m_log, tail.log);
    restore(m_log_flows, tail.flows);
    restore(m_log_prefixes, tail.prefixes);
    restore(m_renumbered, tail.renumbered);
    restore(m_effects, tail.effects);
}

void SaveEditor::remove_commands(const std::vector<CommandPtr>& removed, size_t from)
{
    const std::set<const Command*> gone = [&] {
        std::set<const Command*> out;
        for (const CommandPtr& c : removed)
            out.insert(c.get());
        return out;
    }();
    std::vector<CommandPtr> kept(m_log.begin(), m_log.begin() + std::ptrdiff_t(from));
    std::vector<std::uint64_t> kept_flows(m_log_flows.begin(), m_log_flows.begin() + std::ptrdiff_t(from));
    // What each kept command did last moves with it: the rebuild renews the prefixes, so none of
    // it counts as known, but a run doing the same again keeps the block a discard step shares.
    std::vector<CommandEffect> kept_effects(m_effects.begin(),
                                            m_effects.begin() + std::ptrdiff_t(std::min(from, m_effects.size())));
    for (size_t i = from; i < m_log.size(); ++i)
        if (!gone.count(m_log[i].get())) {
            kept.push_back(m_log[i]);
            kept_flows.push_back(m_log_flows[i]);
            if (kept_effects.size() == kept.size() - 1 && i < m_effects.size())
                kept_effects.push_back(m_effects[i]);
        }
    m_log = std::move(kept);
    m_log_flows = std::move(kept_flows);
    m_effects = std::move(kept_effects);
    // The runs before `from` stay as they were, and so do their checkpoints.
    renew_prefixes_from(from);
    rebuild();
}

bool SaveEditor::discard_on_top() const
{
    if (m_discards.empty())
        return false;
    const DiscardStep& top = m_discards.back();
    return top.size_after == m_log.size() && (m_log.empty() ? !top.last_after : m_log.back() == top.last_after);
}

void SaveEditor::undo_discard()
{
    DiscardStep step = std::move(m_discards.back());
    m_discards.pop_back();
    const LogTail after = tail_from(step.before.from);
    put_back(step.before);
    try {
        rebuild();
    } catch (...) {
        put_back(after);
        m_discards.push_back(std::move(step));
        rebuild_after_failure("a failed undo of a discard");
        throw;
    }
    step.redo_size = m_redo.size();
    m_redo_discards.push_back(std::move(step));
    m_undone_groups.emplace_back(); // it hides no row: the rows it dropped are back
    release_some_dropped();
}

void SaveEditor::redo_discard()
{
    DiscardStep step = std::move(m_redo_discards.back());
    m_redo_discards.pop_back();
    const LogTail before = tail_from(step.before.from);
    try {
        remove_commands(step.removed, step.before.from);
    } catch (...) {
        put_back(before);
        m_redo_discards.push_back(std::move(step));
        rebuild_after_failure("a failed redo of a discard");
        throw;
    }
    if (!m_undone_groups.empty())
        m_undone_groups.pop_back();
    step.before = before;
    step.size_after = m_log.size();
    step.last_after = m_log.empty() ? nullptr : m_log.back();
    m_discards.push_back(std::move(step));
    tidy_checkpoints();
    release_some_dropped();
}

bool SaveEditor::discard_change(const QString& kind, const ChangeKey& key, const DiscardConfirm& confirm)
{
    if (!m_log.empty())
        check_unchanged_on_disk();
    const std::vector<std::optional<ChangeRef>> watched = watched_keys(ChangeRef{kind, key});
    std::vector<size_t> culprits = commands_touching(watched);
    if (culprits.empty())
        return false;
    // Half a flow would leave a level or a repair half made: its other calls go too.
    std::set<std::uint64_t> flows;
    for (size_t c : culprits)
        if (m_log_flows[c] != 0)
            flows.insert(m_log_flows[c]);
    std::optional<size_t> lead; // the step's first command: its first row names the step
    for (size_t i = 0; i < m_log.size(); ++i)
        if (flows.count(m_log_flows[i])) {
            culprits.push_back(i);
            if (!lead)
                lead = i;
        }
    std::sort(culprits.begin(), culprits.end());
    culprits.erase(std::unique(culprits.begin(), culprits.end()), culprits.end());
    if (!lead)
        lead = culprits.front();
    refuse_repointing_discard(culprits);

    std::vector<ChangeRef> lead_rows;
    if (effect_known(*lead))
        for (const RowEffect& row : m_effects[*lead].rows())
            if (row.by_name)
                lead_rows.push_back(row.ref);
    const size_t from = culprits.front();
    DiscardStep step;
    step.before = tail_from(from);
    for (size_t c : culprits)
        step.removed.push_back(m_log[c]);
    // The state before stays whole, to tell what the discard takes and to come back to.
    std::unique_ptr<Staged> previous = std::move(m_state);
    const bool previous_partial = m_state_partial;
    m_state = std::make_unique<Staged>();
    const auto restore = [&] {
        put_back(step.before);
        m_state = std::move(previous);
        m_state_partial = previous_partial;
    };
    try {
        remove_commands(step.removed, from);
    } catch (const std::exception& e) {
        // A later edit needed what the discarded one made: leave everything as it was.
        restore();
        QString why = QString::fromUtf8(e.what());
        if (why.endsWith(QLatin1Char('.')))
            why.chop(1);
        throw SaveEditError(QStringLiteral("this change cannot be discarded: a later edit depends on it (%1). "
                                           "Undo back past that later edit, discard this change, then make "
                                           "that edit again.")
                                .arg(why));
    }
    if (confirm) {
        // Every row the discard drops or changes, in ledger order.
        DiscardScope scope;
        const Ledger& before = previous->ledger;
        const Ledger& after = m_state->ledger;
        before.for_each_unshared(after, [&](const PendingChange& row) {
            const PendingChange* now = after.find(row.kind, row.key);
            if (!now || now->summary != row.summary)
                scope.rows.push_back(row);
        });
        if (scope.rows.size() > 1) {
            scope.step = scope.rows.front();
            for (const ChangeRef& ref : lead_rows) {
                const auto it = std::find_if(scope.rows.begin(), scope.rows.end(), [&](const PendingChange& r) {
                    return r.kind == ref.kind && r.key == ref.key;
                });
                if (it != scope.rows.end()) {
                    scope.step = *it;
                    break;
                }
            }
            bool go = false;
            try {
                go = confirm(scope);
            } catch (...) {
                restore();
                throw;
            }
            if (!go) {
                restore();
                return false;
            }
        }
    }
    step.size_after = m_log.size();
    step.last_after = m_log.empty() ? nullptr : m_log.back();
    m_discards.push_back(std::move(step));
    previous.reset();
    drop_redo_later();
    tidy_checkpoints();
    release_some_dropped();
    return true;
}

} // namespace quillmoor
