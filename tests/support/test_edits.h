#pragma once

// A small edit family for testing the session's frame (staging, replay, undo, discard and
// commit) before the real families exist. It mimics their shapes: a raw-style integer edit of
// module.ifo, a list-entry removal that renumbers later rows, an append or insertion, a
// two-tree skill edit, dropping a class and adding a spell keyed by class index, an area field
// edit, an edit that fails half-way and one whose replays fail from a given run on.
#include "quillmoor/session/edit_paths.h"
#include "quillmoor/session/save_editor.h"

#include <map>
#include <memory>
#include <optional>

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

// Raw-style rows: (target, path, ...), the target naming the tree and the path within it.
inline const std::vector<KeySlot> RAW_SLOTS{{0, {}, 1}};

inline void stage_raw(SaveEditor& ed, ChangeKey key, const GffPath& shown, const QString& summary)
{
    ed.stage({QStringLiteral("raw"), std::move(key), QStringLiteral("module.ifo: ") + render_raw_path(shown),
              summary, RAW_SLOTS});
}

// Re-points the family's originals as the session re-points the rows.
inline void renumber_raw(SaveEditor& ed, const Renumbering& r)
{
    ed.renumber(r);
    Originals& originals = ed.family_state<Originals>("test-raw");
    Originals moved;
    for (const auto& [key, value] : originals)
        if (const auto k = renumbered_key(key, RAW_SLOTS, r))
            moved[*k] = value;
    originals = std::move(moved);
}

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
    std::vector<SaveAddress> addresses() const { return {{MODULE_TARGET, field_path()}}; }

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
            stage_raw(ed, key, field_path(), QStringLiteral("%1 → %2").arg(originals[key]).arg(value));
    }
};

struct RemoveModuleEntry {
    static constexpr const char* NAME = "test_remove_module_entry";
    GffPath list; // last step names the list
    int index = 0;

    std::vector<SaveAddress> addresses() const
    {
        GffPath entry = list;
        entry.back().index = index;
        return {{MODULE_TARGET, entry}};
    }

    void apply(SaveEditor& ed) const
    {
        GffPath parent(list.begin(), list.end() - 1);
        GffList* entries = struct_at(ed.module_root(), parent).get_list(list.back().label);
        if (!entries || index < 0 || size_t(index) >= entries->structs.size())
            throw SaveEditError(QStringLiteral("no entry %1 to remove").arg(index));
        entries->structs.erase(entries->structs.begin() + index);
        ed.mark_raw_dirty(QStringLiteral("module"), 2014);
        renumber_raw(ed, {Renumbering::Shape::Removal, MODULE_TARGET, list, index});
        const qint64 seq = ed.next_sequence();
        stage_raw(ed, {MODULE_TARGET, list, QStringLiteral("remove"), seq}, list,
                  QStringLiteral("removed entry %1").arg(index));
    }
};

// Appends an entry, or inserts it at `at`; returns the new entry's index.

struct AppendModuleEntry {
    static constexpr const char* NAME = "test_append_module_entry";
    GffPath list;
    Bytes label;
    std::int64_t value = 0;
    std::optional<int> at = std::nullopt;

    std::vector<SaveAddress> addresses() const
    {
        GffPath entry = list;
        entry.back().index = at; // an append addresses the list's end, not an entry
        return {{MODULE_TARGET, entry}};
    }

    int apply(SaveEditor& ed) const
    {
        GffPath parent(list.begin(), list.end() - 1);
        GffList* entries = struct_at(ed.module_root(), parent).get_list(list.back().label);
        if (!entries || (at && (*at < 0 || size_t(*at) > entries->structs.size())))
            throw SaveEditError(QStringLiteral("no list to add to"));
        const int index = at.value_or(int(entries->structs.size()));
        GffStruct entry(0);
        entry.set(label, GffField::integer(GffType::Int, value));
        entries->structs.insert(entries->structs.begin() + index, entry);
        ed.mark_raw_dirty(QStringLiteral("module"), 2014);
        renumber_raw(ed, {Renumbering::Shape::Insertion, MODULE_TARGET, list, index});
        const qint64 seq = ed.next_sequence();
        stage_raw(ed, {MODULE_TARGET, list, QStringLiteral("add"), seq}, list,
                  QStringLiteral("added entry %1 = %2").arg(index).arg(value));
        return index;
    }
};

// Stages a row only while an integer field holds `value`, as an edit built on another would.
struct RequireModuleInt {
    static constexpr const char* NAME = "test_require_module_int";
    GffPath path; // to the struct
    Bytes label;
    std::int64_t value = 0;

    void apply(SaveEditor& ed) const
    {
        GffPath field = path;
        field.push_back({label, std::nullopt});
        if (struct_at(ed.module_root(), path).get_int(label) != value)
            throw SaveEditError(QStringLiteral("%1 is not %2").arg(render_raw_path(field)).arg(value));
        ed.stage({QStringLiteral("module-field "),
                  {QStringLiteral("needs")},
                  QStringLiteral("Needs"),
                  QStringLiteral("needs %1").arg(value)});
    }
};

// Needs the module's first variable at 4, as an edit built on an earlier one would.
struct NeedsValueFour {
    static constexpr const char* NAME = "test_needs_value_four";
    void apply(SaveEditor& ed) const
    {
        if (ed.module_root().get_list("VarTable")->structs[0].get_int("Value") != 4)
            throw SaveEditError(QStringLiteral("the variable is not 4"));
        ed.stage({QStringLiteral("variable"), {QStringLiteral("dependent")}, QStringLiteral("Dependent"),
                  QStringLiteral("needs 4")});
    }
};

// Stages one row exactly as given.
struct StageRow {
    static constexpr const char* NAME = "test_ledger_stage_row";
    QString kind;
    QString where;
    QString summary;
    qint64 id = 0;
    void apply(SaveEditor& ed) const { ed.stage({kind, {id}, where, summary}); }
};

// Drops a whole ClassList entry from both character trees.
struct DropClass {
    static constexpr const char* NAME = "test_drop_class";
    int index = 0;

    std::vector<SaveAddress> addresses() const { return {{PLAYER_SCOPE, path_to_class()}}; }
    GffPath path_to_class() const { return {{Bytes("ClassList"), index}}; }

    void apply(SaveEditor& ed) const
    {
        std::int64_t dropped = -1;
        for (Gff* tree : ed.character_trees()) {
            GffList* classes = SaveEditor::player_struct(*tree).get_list("ClassList");
            if (!classes || index < 0 || size_t(index) >= classes->structs.size()) {
                if (dropped < 0)
                    throw SaveEditError(QStringLiteral("no class %1").arg(index));
                continue;
            }
            if (dropped < 0)
                dropped = classes->structs[size_t(index)].get_int("Class").value_or(-1);
            classes->structs.erase(classes->structs.begin() + index);
        }
        ed.mark_character_dirty();
        ed.renumber({Renumbering::Shape::Removal, PLAYER_SCOPE, {{Bytes("ClassList"), std::nullopt}}, index});
        ed.stage({QStringLiteral("class"),
                  {QStringLiteral("drop"), qint64(dropped)},
                  QStringLiteral("Classes"),
                  QStringLiteral("dropped class %1").arg(dropped)});
    }
};

// Adds a spell to KnownList1 of a class, keyed by the class's index as spell rows are.
struct AddSpell {
    static constexpr const char* NAME = "test_add_spell";
    int class_index = 0;
    int spell = 0;

    static inline const std::vector<KeySlot> SLOTS{{-1, PLAYER_SCOPE, -1, Bytes("ClassList"), 0}};
    std::vector<SaveAddress> addresses() const
    {
        return {{PLAYER_SCOPE, {{Bytes("ClassList"), class_index}, {Bytes("KnownList1"), std::nullopt}}}};
    }

    void apply(SaveEditor& ed) const
    {
        bool first = true;
        for (Gff* tree : ed.character_trees()) {
            GffList* classes = SaveEditor::player_struct(*tree).get_list("ClassList");
            GffList* known = classes && class_index >= 0 && size_t(class_index) < classes->structs.size()
                                 ? classes->structs[size_t(class_index)].get_list("KnownList1")
                                 : nullptr;
            if (!known) {
                if (first)
                    throw SaveEditError(QStringLiteral("class %1 has no spell list").arg(class_index));
                continue;
            }
            GffStruct entry(3);
            entry.set("Spell", GffField::integer(GffType::Word, spell));
            known->structs.push_back(entry);
            first = false;
        }
        ed.mark_character_dirty();
        ed.stage({QStringLiteral("spell"),
                  {qint64(class_index), QStringLiteral("KnownList1"), QStringLiteral("add"), qint64(spell)},
                  QStringLiteral("Spellbook"),
                  QStringLiteral("add spell %1").arg(spell),
                  SLOTS});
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

// The runs of a FailFromRun edit so far, and the run from which it fails.
struct RunCount {
    int runs = 0;
    std::optional<int> fail_from;
};

// Stages a row on every run until `count->fail_from`, and from then on fails naming the run, as
// an edit whose replay meets a save or a table that changed under it would.
struct FailFromRun {
    static constexpr const char* NAME = "test_fail_from_run";
    std::shared_ptr<RunCount> count;

    void apply(SaveEditor& ed) const
    {
        const int run = ++count->runs;
        if (count->fail_from && run >= *count->fail_from)
            throw SaveEditError(QStringLiteral("run %1 failed").arg(run));
        ed.stage({QStringLiteral("module-field"), {QStringLiteral("runs")}, QStringLiteral("Runs"),
                  QStringLiteral("ran")});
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
