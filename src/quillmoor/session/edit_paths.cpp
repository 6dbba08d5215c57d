#include "quillmoor/session/edit_paths.h"

#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_path_resolver.h"

#include <algorithm>

namespace quillmoor {

using brinmarch::CodePage;

namespace {

// Whether `path` runs through the list that `list_path` names; the step index within it.
bool passes_through(const GffPath& path, const GffPath& list_path)
{
    const size_t d = list_path.size();
    if (d == 0 || path.size() < d)
        return false;
    for (size_t i = 0; i + 1 < d; ++i)
        if (!(path[i] == list_path[i]))
            return false;
    return path[d - 1].label == list_path[d - 1].label;
}

enum class Direction {
    Forward,
    Back

}; // The path across an insertion or removal in the list at `list`, forward or walked back.

std::optional<GffPath> renumber_path(const GffPath& path, const GffPath& list, Renumbering::Shape shape,
                                     int at, Direction direction)
{
    if (!passes_through(path, list))
        return path;
    const size_t d = list.size();
    const std::optional<int>& index = path[d - 1].index;
    if (!index)
        return path;
    int moved = *index;
    const bool removal = shape == Renumbering::Shape::Removal;
    if (direction == Direction::Forward) {
        if (removal && moved == at)
            return std::nullopt;
        if (removal && moved > at)
            --moved;
        if (!removal && moved >= at)
            ++moved;
    } else {
        if (removal && moved >= at)
            ++moved;
        if (!removal && moved == at)
            return std::nullopt;
        if (!removal && moved > at)
            --moved;
    }
    GffPath out = path;
    out[d - 1].index = moved;
    return out;
}

std::optional<SaveAddress> renumber_address(const SaveAddress& address, const Renumbering& r,
                                            Direction direction)
{
    if (!same_scope(address.scope, r.scope))
        return address;
    std::optional<GffPath> path = renumber_path(address.path, r.list, r.shape, r.index, direction);
    if (!path)
        return std::nullopt;
    return SaveAddress{address.scope, std::move(*path)};
}

// A slot's address, and how many of its steps came from the key's path element.
std::optional<std::pair<SaveAddress, size_t>> slot_address(const ChangeKey& key, const KeySlot& slot)
{
    auto element = [&](int i) -> const KeyPart* {
        return i >= 0 && size_t(i) < key.size() ? &key[size_t(i)] : nullptr;
    };
    SaveAddress out;
    if (slot.scope_element >= 0) {
        const KeyPart* part = element(slot.scope_element);
        const QString* scope = part ? std::get_if<QString>(part) : nullptr;
        if (!scope)
            return std::nullopt;
        out.scope = *scope;
    } else {
        out.scope = slot.scope;
    }
    if (slot.path_element >= 0) {
        const KeyPart* part = element(slot.path_element);
        const GffPath* path = part ? std::get_if<GffPath>(part) : nullptr;
        if (!path)
            return std::nullopt;
        out.path = *path;
    }
    const size_t base = out.path.size();
    if (!slot.list.isEmpty()) {
        const KeyPart* part = element(slot.index_element);
        if (const qint64* index = part ? std::get_if<qint64>(part) : nullptr)
            out.path.push_back({slot.list, int(*index)});
    }
    return std::make_pair(std::move(out), base);
}

// The scope a slot's address lies in, read without copying; null when the key lacks it.
const QString* slot_scope(const ChangeKey& key, const KeySlot& slot)
{
    if (slot.scope_element < 0)
        return &slot.scope;
    if (size_t(slot.scope_element) >= key.size())
        return nullptr;
    return std::get_if<QString>(&key[size_t(slot.scope_element)]);
}

std::optional<ChangeKey> renumber_key(const ChangeKey& key, const std::vector<KeySlot>& slots,
                                      const Renumbering& r, Direction direction)
{
    // Most keys lie in another tree than the list renumbered: those are left as they are
    // without building an address.
    if (!may_renumber(key, slots, r))
        return key;
    ChangeKey out = key;
    for (const KeySlot& slot : slots) {
        const auto address = slot_address(key, slot);
        if (!address)
            continue;
        const std::optional<SaveAddress> moved = renumber_address(address->first, r, direction);
        if (!moved)
            return std::nullopt;
        const size_t base = address->second;
        if (slot.path_element >= 0)
            out[size_t(slot.path_element)] =
                GffPath(moved->path.begin(), moved->path.begin() + qsizetype(base));
        if (moved->path.size() > base)
            out[size_t(slot.index_element)] = qint64(*moved->path.back().index);
    }
    return out;
}

} // namespace

bool may_renumber(const ChangeKey& key, const std::vector<KeySlot>& slots, const Renumbering& r)
{
    // Read in place, as it runs over every key a family keeps at each renumbering: a slot moves
    // only when its address runs through the list at or after the renumbered index, either way.
    const size_t d = r.list.size();
    if (d == 0)
        return false;
    const auto element = [&](int i) -> const KeyPart* {
        return i >= 0 && size_t(i) < key.size() ? &key[size_t(i)] : nullptr;
    };
    return std::any_of(slots.begin(), slots.end(), [&](const KeySlot& slot) {
        const QString* scope = slot_scope(key, slot);
        if (!scope)
            return false;
        static const GffPath none;
        const GffPath* path = &none;
        if (slot.path_element >= 0) {
            const KeyPart* part = element(slot.path_element);
            path = part ? std::get_if<GffPath>(part) : nullptr;
            if (!path)
                return false;
        }
        // The slot's own list entry follows the path as one more step.
        const qint64* own = nullptr;
        if (!slot.list.isEmpty())
            if (const KeyPart* part = element(slot.index_element))
                own = std::get_if<qint64>(part);
        const size_t steps = path->size() + (own ? 1 : 0);
        if (steps < d)
            return false;
        const auto step_is = [&](size_t i, const brinmarch::PathStep& step) {
            if (i < path->size())
                return (*path)[i] == step;
            return slot.list == step.label && step.index && *step.index == *own;
        };
        for (size_t i = 0; i + 1 < d; ++i)
            if (!step_is(i, r.list[i]))
                return false;
        std::optional<qint64> index;
        if (d - 1 < path->size()) {
            const brinmarch::PathStep& at = (*path)[d - 1];
            if (at.label != r.list[d - 1].label || !at.index)
                return false;
            index = *at.index;
        } else {
            if (slot.list != r.list[d - 1].label)
                return false;
            index = *own;
        }
        return *index >= r.index && same_scope(*scope, r.scope);
    });
}

bool same_scope(const QString& a, const QString& b)
{
    // Mostly a family names a tree as it named it before.
    if (a.size() == b.size() && a == b)
        return true;
    auto bare = [](const QString& s) {
        const QStringView v(s);
        return v.endsWith(QLatin1String(".git"), Qt::CaseInsensitive) ? v.chopped(4) : v;
    };
    const QStringView x = bare(a), y = bare(b);
    // Walked over every key a family keeps at each renumbering: most differ in length, or
    // match as they are.
    if (x.size() != y.size())
        return false;
    return x == y || x.compare(y, Qt::CaseInsensitive) == 0;
}

std::optional<SaveAddress> renumbered(const SaveAddress& address, const Renumbering& r)
{
    return renumber_address(address, r, Direction::Forward);
}

std::optional<SaveAddress> before_renumbering(const SaveAddress& address, const Renumbering& r)
{
    return renumber_address(address, r, Direction::Back);
}

std::optional<ChangeKey> renumbered_key(const ChangeKey& key, const std::vector<KeySlot>& slots,
                                        const Renumbering& r)
{
    return renumber_key(key, slots, r, Direction::Forward);
}

std::optional<ChangeKey> key_before_renumbering(const ChangeKey& key, const std::vector<KeySlot>& slots,
                                                const Renumbering& r)
{
    return renumber_key(key, slots, r, Direction::Back);
}

GffPath list_path(const GffPath& item_path)
{
    GffPath out = item_path;
    if (!out.empty())
        out.back().index.reset();
    return out;
}

QString render_raw_path(const GffPath& path) { return brinmarch::render_gff_path(path); }

PendingChange repointed(const PendingChange& row, const ChangeKey& new_key)
{
    // Field by field: the old key is not copied only to be replaced.
    PendingChange out{row.kind, new_key, row.where, row.summary, row.slots, row.written_area};
    for (size_t i = 0; i < row.key.size() && i < new_key.size(); ++i) {
        const auto* old_path = std::get_if<GffPath>(&row.key[i]);
        const auto* new_path = std::get_if<GffPath>(&new_key[i]);
        if (!old_path || !new_path || *old_path == *new_path)
            continue;
        // The where was written in the save's code page, which the row does not name.
        for (const CodePage page : {CodePage::Windows1252, CodePage::Windows1250, CodePage::EastAsian}) {
            const QString old_text = brinmarch::render_gff_path(*old_path, page);
            if (!old_text.isEmpty() && out.where.endsWith(old_text)) {
                out.where = out.where.left(out.where.size() - old_text.size()) +
                            brinmarch::render_gff_path(*new_path, page);
                break;
            }
        }
    }
    return out;
}

bool same_target(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

} // namespace quillmoor
