#include "quillmoor/edits/raw_state.h"

#include "quillmoor/session/edit_paths.h"
#include "quillmoor/session/save_editor.h"

#include <stdexcept>

namespace quillmoor
{

RawState& raw_state(SaveEditor& ed)
{
    return ed.family_state<RawState>("raw");
}

RawOriginals::GroupKey RawOriginals::group_of(const QString& scope, const GffPath& path)
{
    // Scopes compare as same_scope does: without case, an area's resref standing for its .git.
    QStringView bare(scope);
    if (bare.endsWith(QLatin1String(".git"), Qt::CaseInsensitive))
        bare.chop(4);
    return {bare.toString().toCaseFolded(), path.empty() ? brinmarch::Bytes() : path.front().label};
}

std::optional<RawOriginals::GroupKey> RawOriginals::group_of(const ChangeKey& key)
{
    const QString* scope = key.size() > 0 ? std::get_if<QString>(&key[0]) : nullptr;
    const GffPath* path = key.size() > 1 ? std::get_if<GffPath>(&key[1]) : nullptr;
    if (!scope || !path)
        return std::nullopt;
    return group_of(*scope, *path);
}

size_t RawOriginals::count(const ChangeKey& key) const
{
    const std::optional<GroupKey> g = group_of(key);
    const auto it = g ? m_groups.find(*g) : m_groups.end();
    return it == m_groups.end() ? 0 : it->second->count(key);
}

const brinmarch::GffValue& RawOriginals::at(const ChangeKey& key) const
{
    const std::optional<GroupKey> g = group_of(key);
    const auto it = g ? m_groups.find(*g) : m_groups.end();
    if (it == m_groups.end())
        throw std::out_of_range("no such key");
    return it->second->at(key);
}

brinmarch::GffValue& RawOriginals::operator[](const ChangeKey& key)
{
    const std::optional<GroupKey> g = group_of(key);
    if (!g)
        throw std::invalid_argument("not a raw field's key");
    // A checkpoint may share the group: the first change after one copies it (its buckets still shared).
    std::shared_ptr<Group>& group = m_groups[*g];
    if (!group)
        group = std::make_shared<Group>();
    else if (group.use_count() > 1)
        group = std::make_shared<Group>(*group);
    return (*group)[key];
}

void RawOriginals::renumber(const Renumbering& r)
{
    if (r.list.empty())
        return;
    // A key keeps its tree and the label of its first step across any renumbering.
    const auto it = m_groups.find(group_of(r.scope, r.list));
    if (it == m_groups.end())
        return;
    // Its keys are read once: a copy of a shared group shares its buckets, and copies only
    // those whose keys move.
    if (it->second.use_count() > 1)
        it->second = std::make_shared<Group>(*it->second);
    it->second->rekey_some([&](const ChangeKey& key) { return renumbered_key(key, RAW_SLOTS, r); },
                      [&](const ChangeKey& key) { return may_renumber(key, RAW_SLOTS, r); });
}

void renumber_raw_state(SaveEditor& ed, const Renumbering& r)
{
    raw_state(ed).originals.renumber(r);
}

} // namespace quillmoor
