/*
 * Keeps the paths of pending changes in step when an item is taken out of a list or put back.
 * Shifting and unshifting renumber only paths that run through the given list, and repointing
 * gives a change its new key together with matching path text.
 */
#include "quillmoor/edit_paths.h"

#include "brinmarch/formats/gff.h"

#include <QStringList>

namespace quillmoor {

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
    // The last step is matched by label alone, since its index is what the callers go on to
    // examine.
    return path[d - 1].label == list_path[d - 1].label;
}

} // namespace

// With item 2 removed, index 3 becomes 2, index 1 stays, and a path into item 2 itself yields
// none. A path without an index at that step names the list as a whole and is unchanged.
std::optional<GffPath> shift_path(const GffPath& path, const GffPath& list, int removed)
{
    if (!passes_through(path, list))
        return path;
    const size_t d = list.size();
    const std::optional<int>& index = path[d - 1].index;
    if (!index || *index < removed)
        return path;
    if (*index == removed)
        return std::nullopt;
    GffPath out = path;
    out[d - 1].index = *index - 1;
    return out;
}

GffPath unshift_path(const GffPath& path, const GffPath& list, int removed)
{
    if (!passes_through(path, list))
        return path;
    const size_t d = list.size();
    const std::optional<int>& index = path[d - 1].index;
    // An index equal to `removed` moves up too, because the restored item takes that slot: with 2
    // restored, 2 becomes 3.
    if (!index || *index < removed)
        return path;
    GffPath out = path;
    out[d - 1].index = *index + 1;
    return out;
}

GffPath list_path(const GffPath& item_path)
{
    GffPath out = item_path;
    if (!out.empty())
        out.back().index.reset();
    return out;
}

QString render_raw_path(const GffPath& path)
{
    QStringList steps;
    for (const PathStep& s : path) {
        QString step = brinmarch::gff_text::decode(s.label);
        if (s.index)
            step += QStringLiteral("[%1]").arg(*s.index);
        steps << step;
    }
    return steps.join(QLatin1Char('/'));
}

PendingChange repointed(const PendingChange& row, const ChangeKey& new_key)
{
    PendingChange out = row;
    out.key = new_key;
    if (row.key.size() > 1 && new_key.size() > 1) {
        const auto* old_path = std::get_if<GffPath>(&row.key[1]);
        const auto* new_path = std::get_if<GffPath>(&new_key[1]);
        if (old_path && new_path) {
            const QString old_text = render_raw_path(*old_path);
            // Only the tail is swapped, so the words before the path are kept; text that does not
            // end in the old path stays as it was.
            if (!old_text.isEmpty() && row.where.endsWith(old_text))
                out.where = row.where.left(row.where.size() - old_text.size()) + render_raw_path(*new_path);
        }
    }
    return out;
}

bool same_target(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

} // namespace quillmoor
