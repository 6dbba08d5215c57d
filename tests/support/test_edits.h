#pragma once

// A small edit family for testing the session's frame (staging, replay, undo, discard and
// commit) before the real families exist. It mimics their shapes: a raw-style integer edit of
// module.ifo, a list-entry removal that renumbers later rows, an append, a two-tree skill
// edit, an area field edit and an edit that fails half-way.
#include "quillmoor/edit_paths.h"
#include "quillmoor/save_editor.h"

#include <map>

namespace test_edits {

using namespace quillmoor;
using brinmarch::GffField;
using brinmarch::GffList;
using brinmarch::GffType;

inline const QString MODULE_TARGET = QStringLiteral("module.ifo");

inline GffStruct& struct_at(GffStruct& root, const GffPath& path)
{
    GffStruct* at = &root;
    for (const PathStep& step : path) {
        GffList* list = at->get_list(step.label);
        if (!list || !step.index || *step.index < 0 || size_t(*step.index) >= list->structs.size())
            throw SaveEditError(QStringLiteral("raw path %1 does not resolve").arg(render_raw_path(path)));
        at = &list->structs[size_t(*step.index)];
    }
    return *at;
}

using Originals = std::map<ChangeKey, std::int64_t>;

struct SetModuleInt {
    static constexpr const char* NAME = "test_set_module_int";
    GffPath path; // to the struct
    Bytes label;
    std::int64_t value = 0;

    GffPath field_path() const
    {
        GffPath p = path;
        p.push_back({label, std::nullopt});
        return p;
    }
    ChangeKey row_key() const { return {MODULE_TARGET, field_path()}; }
    std::optional<ChangeKey> coalescing_key() const { return ChangeKey{QStringLiteral("raw"), MODULE_TARGET, field_path()}; }
    std::vector<CommandAddress> addresses() const { return {{QStringLiteral("raw"), MODULE_TARGET, field_path(), {}}}; }

    void apply(SaveEditor& ed) const
    {
        GffStruct& s = struct_at(ed.module_root(), path);
        brinmarch::GffField* f = s.field(label);
        if (!f || !s.get_int(label))
            throw SaveEditError(QStringLiteral("no integer field %1").arg(render_raw_path(field_path())));
        Originals& originals = ed.family_state<Originals>("test-raw");
        const ChangeKey key = row_key();
        if (!originals.count(key))
            originals[key] = *s.get_int(label);
        f->value = value;
        ed.mark_raw_dirty(QStringLiteral("module"), 2014);
        if (value == originals[key])
            ed.unstage(QStringLiteral("raw"), key);
        else
            ed.stage({QStringLiteral("raw"), key, QStringLiteral("module.ifo: ") + render_raw_path(field_path()),
                      QStringLiteral("%1 → %2").arg(originals[key]).arg(value)});
    }
};

struct RemoveModuleEntry {
    static constexpr const char* NAME = "test_remove_module_entry";
    GffPath list; // last step names the list
    int index = 0;

    std::optional<ListRemoval> list_removal() const { return ListRemoval{QStringLiteral("raw"), MODULE_TARGET, list, index}; }
    std::vector<CommandAddress> addresses() const { return {{QStringLiteral("raw"), MODULE_TARGET, list, {}}}; }

    void apply(SaveEditor& ed) const
    {
        GffPath parent(list.begin(), list.end() - 1);
        GffList* entries = struct_at(ed.module_root(), parent).get_list(list.back().label);
        if (!entries || index < 0 || size_t(index) >= entries->structs.size())
            throw SaveEditError(QStringLiteral("no entry %1 to remove").arg(index));
        entries->structs.erase(entries->structs.begin() + index);
        ed.mark_raw_dirty(QStringLiteral("module"), 2014);
        // Re-point the rows and originals of fields below the removed entry.
        Originals& originals = ed.family_state<Originals>("test-raw");
        Originals moved;
        for (auto& [key, value] : originals) {
            const auto shifted = shift_path(std::get<GffPath>(key[1]), list, index);
            if (shifted)
                moved[{key[0], *shifted}] = value;
        }
        originals = std::move(moved);
        auto& rows = ed.ledger().rows();
        for (auto it = rows.begin(); it != rows.end();) {
            const auto* path = it->kind == QLatin1String("raw") && it->key.size() == 2 ? std::get_if<GffPath>(&it->key[1]) : nullptr;
            if (!path) {
                ++it;
                continue;
            }
            const auto shifted = shift_path(*path, list, index);
            if (!shifted) {
                it = rows.erase(it);
                continue;
            }
            *it = repointed(*it, {it->key[0], *shifted});
            ++it;
        }
        const qint64 seq = ed.next_sequence();
        ed.stage({QStringLiteral("raw"), {MODULE_TARGET, list, QStringLiteral("remove"), seq},
                  QStringLiteral("module.ifo: ") + render_raw_path(list), QStringLiteral("removed entry %1").arg(index)});
    }
};

struct AppendModuleEntry {
    static constexpr const char* NAME = "test_append_module_entry";
    GffPath list;
    Bytes label;
    std::int64_t value = 0;

    void apply(SaveEditor& ed) const
    {
        GffPath parent(list.begin(), list.end() - 1);
        GffList* entries = struct_at(ed.module_root(), parent).get_list(list.back().label);
        if (!entries)
            throw SaveEditError(QStringLiteral("no list to add to"));
        GffStruct entry(0);
        entry.set(label, GffField::integer(GffType::Int, value));
        entries->structs.push_back(entry);
        ed.mark_raw_dirty(QStringLiteral("module"), 2014);
        const qint64 seq = ed.next_sequence();
        ed.stage({QStringLiteral("raw"), {MODULE_TARGET, list, QStringLiteral("add"), seq},
                  QStringLiteral("module.ifo: ") + render_raw_path(list), QStringLiteral("added an entry")});
    }
};

// A skill rank on both character trees, module.ifo deciding originals and rows.
struct SetSkill {
    static constexpr const char* NAME = "test_set_skill";
    int skill = 0;
    int rank = 0;

    std::optional<ChangeKey> coalescing_key() const { return ChangeKey{QStringLiteral("skill"), qint64(skill)}; }

    void apply(SaveEditor& ed) const
    {
        std::map<int, std::int64_t>& originals = ed.family_state<std::map<int, std::int64_t>>("test-skill");
        bool first = true;
        for (Gff* tree : ed.character_trees()) {
            GffStruct& player = SaveEditor::player_struct(*tree);
            GffList* skills = player.get_list("SkillList");
            if (!skills || skill < 0 || size_t(skill) >= skills->structs.size()) {
                if (first)
                    throw SaveEditError(QStringLiteral("no skill %1").arg(skill));
                continue; // the mirror lacks it: skipped
            }
            GffStruct& entry = skills->structs[size_t(skill)];
            if (first && !originals.count(skill))
                originals[skill] = entry.get_int("Rank").value_or(0);
            entry.set_scalar("Rank", GffType::Byte, std::int64_t(rank));
            first = false;
        }
        ed.mark_character_dirty();
        const ChangeKey key{qint64(skill)};
        if (originals[skill] == rank)
            ed.unstage(QStringLiteral("skill"), key);
        else
            ed.stage({QStringLiteral("skill"), key, QStringLiteral("Skills"),
                      QStringLiteral("%1 → %2").arg(originals[skill]).arg(rank)});
    }
};

// An integer field of an area's first store, filed as a store row.
struct SetStoreMarkUp {
    static constexpr const char* NAME = "test_set_store_markup";
    QString area;
    std::int64_t value = 0;

    std::optional<ChangeKey> coalescing_key() const { return ChangeKey{QStringLiteral("store"), area, qint64(0)}; }

    void apply(SaveEditor& ed) const
    {
        GffList* stores = ed.area_tree(area).root.get_list("StoreList");
        if (!stores || stores->structs.empty())
            throw SaveEditError(QStringLiteral("area %1 has no store").arg(area));
        stores->structs[0].set_scalar("MarkUp", GffType::Int, value);
        ed.mark_area_dirty(area);
        ed.stage({QStringLiteral("store"), {area.toLower(), qint64(0)}, QStringLiteral("Store"),
                  QStringLiteral("MarkUp %1").arg(value)});
    }
};

// Changes module.ifo and then fails, as a family whose check comes too late would.
struct FailHalfway {
    static constexpr const char* NAME = "test_fail_halfway";
    void apply(SaveEditor& ed) const
    {
        ed.module_root().set_scalar("Mod_XPScale", GffType::Byte, std::int64_t(99));
        ed.stage({QStringLiteral("module-field"), {QStringLiteral("Mod_XPScale")}, QString(), QString()});
        throw SaveEditError(QStringLiteral("failed half-way"));
    }
};

inline GffPath path(std::initializer_list<std::pair<const char*, std::optional<int>>> steps)
{
    GffPath out;
    for (const auto& [label, index] : steps)
        out.push_back({Bytes(label), index});
    return out;
}

} // namespace test_edits
