/*
 * Edits the GFF trees of a save by target name and path: sets scalar fields, adds, removes,
 * imports or replaces structs, and extends the module's hak list. The edit functions hand small
 * command structs to SaveEditor::record. A command's apply finds the tree, resolves the path,
 * changes the tree, marks it edited and stages a row for the list of changes. Edits that shift
 * list entries also call renumber, so that paths kept elsewhere follow their entries. The first
 * values of edited fields, the resource types and the names of unreadable resources are kept in
 * the editor's RawState.
 */
#include "quillmoor/edits/raw_edits.h"

#include "brinmarch/formats/bic_reader.h"
#include "brinmarch/formats/erf_reader.h"
#include "brinmarch/formats/gff_path_resolver.h"
#include "brinmarch/formats/gff_text.h"
#include "brinmarch/quote.h"
#include "quillmoor/edits/area_edits.h"
#include "quillmoor/edits/edit_support.h"
#include "quillmoor/edits/items.h"
#include "quillmoor/edits/raw_state.h"
#include "quillmoor/errors.h"
#include "quillmoor/session/edit_paths.h"
#include "quillmoor/session/save_editor.h"

#include <QFileInfo>

#include <charconv>
#include <cmath>
#include <map>
#include <set>

namespace quillmoor
{

using namespace brinmarch;

namespace
{

// Both names are lower case because parse_target compares them with a lower-cased name.
const QString MODULE_TARGET = QStringLiteral("module.ifo");
const QString BIC_TARGET = QStringLiteral("player.bic");
constexpr int RES_GIT = 2023;

// What a target names.
struct Target {
    enum class Kind { Module, Bic, Area, Other };
    Kind kind = Kind::Other;
    QString name;   // lower-cased, as rows and renumberings name it
    QString resref; // areas and other resources
    QString extension;
};

// Splits at the last dot: "Town01.GIT" gives resref "town01", extension "git" and kind Area, while
// any other extension gives Other. A name without a dot is taken for an area.
Target parse_target(const QString& text)
{
    Target t;
    t.name = text.toLower();
    if (t.name == MODULE_TARGET) {
        t.kind = Target::Kind::Module;
        return t;
    }
    if (t.name == BIC_TARGET) {
        t.kind = Target::Kind::Bic;
        return t;
    }
    const qsizetype dot = t.name.lastIndexOf(QLatin1Char('.'));
    t.resref = dot < 0 ? t.name : t.name.left(dot);
    t.extension = dot < 0 ? QStringLiteral("git") : t.name.mid(dot + 1);
    t.kind = t.extension == QLatin1String("git") ? Target::Kind::Area : Target::Kind::Other;
    return t;
}

// Returns null both for a resource the archive lacks and for one that fails to parse or read. Only
// the second is remembered, so a broken resource is not read again on each request, while a
// missing one is looked up afresh.
Gff* other_tree(SaveEditor& ed, const Target& t)
{
    RawState& state = raw_state(ed);
    if (state.unreadable.count(t.name)) return nullptr;
    for (const ErfResource& res : ed.archive_resources()) {
        if (res.resref != t.resref || res.extension().toLower() != t.extension) continue;
        try {
            Gff& tree = ed.resource_tree(res.resref, res.res_type);
            // mark_edited looks this type up with at(), so it has to be recorded before the tree
            // is handed out.
            state.res_types[t.name] = res.res_type;
            return &tree;
        } catch (const FormatError&) {
            // Kept as unreadable below, so the target is refused as one the save does not hold.
        } catch (const IoError&) {
        }
        state.unreadable.insert(t.name);
        return nullptr;
    }
    return nullptr;
}

// Null can come only from player.bic and from other resources; module and area trees arrive as
// references.
Gff* tree_of(SaveEditor& ed, const Target& t)
{
    switch (t.kind) {
    case Target::Kind::Module:
        return &ed.module_tree();
    case Target::Kind::Bic:
        return ed.player_bic_tree();
    case Target::Kind::Area:
        return &ed.area_tree(t.resref);
    case Target::Kind::Other:
        return other_tree(ed, t);
    }
    return nullptr;
}

// Turns a null tree into an error for the player. The commands call it before they change
// anything, so a refused target leaves the save as it was.
Gff& existing_tree(SaveEditor& ed, const Target& t)
{
    Gff* tree = tree_of(ed, t);
    if (!tree) throw SaveEditError(QStringLiteral("%1 is not part of this save").arg(t.name));
    return *tree;
}

// The module and player.bic share the character's dirty mark. For an Other target the type must
// already be in res_types, which holds once other_tree has returned its tree.
void mark_edited(SaveEditor& ed, const Target& t)
{
    switch (t.kind) {
    case Target::Kind::Module:
    case Target::Kind::Bic:
        ed.mark_character_dirty();
        break;
    case Target::Kind::Area:
        ed.mark_area_dirty(t.resref);
        break;
    case Target::Kind::Other:
        ed.mark_raw_dirty(t.resref, raw_state(ed).res_types.at(t.name));
        break;
    }
}

// Declares a renumbering in every form the player has, re-pointing both families' state.
void renumber(SaveEditor& ed, const Renumbering& r)
{
    // The editor's own paths and the item, raw and area state must all hear of the same shift.
    // After a removal at 2 the former entry 3 is entry 2, and a holder left out would go on
    // pointing at its neighbour.
    for (const Renumbering& form : with_player_aliases(r)) {
        ed.renumber(form);
        renumber_item_state(ed, form);
        renumber_raw_state(ed, form);
        renumber_area_state(ed, form);
    }
}

QString label_text(SaveEditor& ed, const PathStep& step)
{
    return render_gff_label(step.label, save_code_page(ed));
}

// Where a path leads in a target's tree, refused with the step at fault.
GffPlace raw_place(SaveEditor& ed, GffStruct& root, const GffPath& path)
{
    if (path.empty()) throw SaveEditError(QStringLiteral("empty path"));
    const GffPlace place = resolve_path(root, path);
    if (place) return place;
    // place.step is the position in the path where resolving stopped, so the message names that
    // step and not the end of the path.
    const PathStep& step = path[place.step];
    const QString label = label_text(ed, step);
    switch (place.fault) {
    case PathFault::NoField:
        throw SaveEditError(QStringLiteral("no field %1 at that path").arg(quoted(label)));
    case PathFault::OutOfRange:
        throw SaveEditError(QStringLiteral("%1[%2] is out of range").arg(label).arg(*step.index));
    case PathFault::NoIndex:
        throw SaveEditError(QStringLiteral("%1 is a list, and the path names none of its entries").arg(label));
    // Both leave the switch for the throw below it, which also gives the compiler a path that
    // never falls off the end.
    case PathFault::NotContainer:
    case PathFault::None:
        break;
    }
    throw SaveEditError(QStringLiteral("%1 is a scalar, not a container").arg(label));
}

// The field a path names; the last step names the field itself.
GffField& raw_entry(SaveEditor& ed, GffStruct& root, const GffPath& path)
{
    return *raw_place(ed, root, path).field;
}

// The list a list path names, whatever index its last step carries.
GffList& raw_list(SaveEditor& ed, GffStruct& root, const GffPath& path)
{
    auto* list = std::get_if<GffList>(&raw_entry(ed, root, list_path(path)).value);
    if (!list) throw SaveEditError(QStringLiteral("only a list can gain or lose entries"));
    return *list;
}

// The text a change row shows as its place when the caller gave none, such as the target's name, a
// colon and the rendered path.
QString default_where(SaveEditor& ed, const Target& t, const GffPath& path)
{
    return t.name + QStringLiteral(": ") + render_gff_path(path, save_code_page(ed));
}

// Works on its own copy of the path, turning the path of a list into that of its entry 3, say.
// back() needs at least one step, so both callers test for an empty path first.
GffPath entry_path(GffPath list_path, int index)
{
    list_path.back().index = index;
    return list_path;
}

// Gives an empty text for localized strings, structs and lists. SetRawField refuses those types
// before it asks for a text.
QString value_text(const GffValue& v)
{
    if (const auto* i = std::get_if<std::int64_t>(&v)) return QString::number(*i);
    if (const auto* u = std::get_if<std::uint64_t>(&v)) return QString::number(*u);
    if (const auto* f = std::get_if<float>(&v)) return real_text(*f);
    if (const auto* d = std::get_if<double>(&v)) return real_text(*d);
    if (const auto* b = std::get_if<Bytes>(&v)) return gff_text::decode(*b);
    return QString();
}

[[noreturn]] void not_valid(const QString& value, const char* kind)
{
    throw SaveEditError(QStringLiteral("%1 is not a valid %2").arg(quoted(value), QLatin1String(kind)));
}

// `like` is the text the field held before this session's edits: a text that reads as it keeps its
// bytes, any other goes in the save's code page.
GffValue converted(SaveEditor& ed, const QString& label, const GffField& field, const QString& value,
                   const GffValue& like)
{
    // What the field holds now, not the look of the text, picks the parser: "12" typed into a text
    // field stays text, and "abc" in a whole-number field is refused as not a valid int.
    const GffValue& now = field.value;
    if (std::holds_alternative<std::int64_t>(now) || std::holds_alternative<std::uint64_t>(now)) {
        const std::optional<Whole> w = parse_whole(value);
        if (!w) not_valid(value, "int");
        return storable_whole(label, field.type, *w, value, std::holds_alternative<std::uint64_t>(now));
    }
    if (std::holds_alternative<float>(now) || std::holds_alternative<double>(now)) {
        const std::optional<double> v = parse_real(value);
        if (!v) not_valid(value, "float");
        return storable_real(label, std::holds_alternative<float>(now) ? GffType::Float : GffType::Double, *v,
                             value);
    }
    // `like` is text only when the field's first value was; otherwise an empty text stands in for
    // it.
    const Bytes* held = std::get_if<Bytes>(&like);
    const Bytes bytes = storable_text(ed, label, value, held ? *held : Bytes());
    // The limit is checked on the converted bytes, since those are what the field stores. A plain
    // name of 17 letters is refused, one of 16 passes.
    if (field.type == GffType::CResRef && bytes.size() > 16)
        throw SaveEditError(QStringLiteral("%1 holds at most 16 bytes (a CRESREF field), not %2")
                                .arg(label)
                                .arg(bytes.size()));
    return bytes;
}

// Sets one scalar field from text and keeps a single change row per field, showing the first value
// against the latest.
struct SetRawField {
    static constexpr const char* NAME = "set_raw_field";
    std::vector<SaveAddress> addresses() const { return with_player_aliases(own_addresses()); }
    QString target;
    GffPath path;
    QString value;
    std::optional<QString> where;

    std::optional<ChangeKey> coalescing_key() const
    {
        // Two edits of the same field give equal keys whatever their values. It is also the key
        // apply stages its row under.
        return ChangeKey{RAW_KIND, parse_target(target).name, path};
    }
    std::vector<SaveAddress> own_addresses() const { return {{parse_target(target).name, path}}; }

    void apply(SaveEditor& ed) const
    {
        const Target t = parse_target(target);
        GffField& field = raw_entry(ed, existing_tree(ed, t).root, path);
        if (field.type == GffType::Struct || field.type == GffType::List)
            throw SaveEditError(QStringLiteral("only scalar fields can be edited here"));
        if (field.type == GffType::CExoLocString || field.type == GffType::Void)
            throw SaveEditError(QStringLiteral("a %1 field cannot be edited here")
                                    .arg(QLatin1String(gff_type_name(field.type))));
        // Kept without a sequence number, so later edits of the field find the same original and
        // the same row.
        const ChangeKey key{t.name, path};
        auto& originals = raw_state(ed).originals;
        // Conversion can throw, so it runs before the original is stored and before the field
        // changes. It compares with the original if there is one, otherwise with the value held
        // now.
        const GffValue value_now = converted(ed, label_text(ed, path.back()), field, value,
                                             originals.count(key) ? originals.at(key) : field.value);
        // Only the first edit stores the original; later ones must not overwrite it, or the row
        // would show a middle value as the old one.
        if (!originals.count(key)) originals[key] = field.value;
        field.value = value_now;
        mark_edited(ed, t);
        const GffValue& original = originals.at(key);
        // A field set back to its original has no change to show. From 10 to 20 stages "10→20",
        // and from 20 back to 10 takes that row away again.
        if (original == value_now)
            ed.unstage(RAW_KIND, key);
        else
            ed.stage({RAW_KIND, key, where.value_or(default_where(ed, t, path)),
                      value_text(original) + QStringLiteral("→") + value_text(value_now), RAW_SLOTS});
    }
};

// Declared ahead because seeded and zero_value call each other for nested structs.
GffValue zero_value(const GffField& f);

// A blank like `model`: its struct type, its labels and types in order, every value zero.
GffStruct seeded(const GffStruct& model)
{
    GffStruct out(model.struct_type);
    for (const GffStruct::Entry& e : model.fields)
        out.fields.push_back({e.label, GffField{e.field.type, zero_value(e.field)}});
    return out;
}

// A nested struct is seeded in turn, so its fields survive with zero values, while a list comes
// out empty. Types not named in the switch get a signed zero; Dword64 needs the unsigned one.
GffValue zero_value(const GffField& f)
{
    switch (f.type) {
    case GffType::Float:
        return 0.0f;
    case GffType::Double:
        return 0.0;
    case GffType::Dword64:
        return std::uint64_t(0);
    case GffType::CExoString:
    case GffType::CResRef:
    case GffType::Void:
        return Bytes();
    case GffType::CExoLocString:
        return LocString{};
    case GffType::Struct:
        if (const auto* box = std::get_if<Box<GffStruct>>(&f.value)) return Box<GffStruct>(seeded(**box));
        return Box<GffStruct>();
    case GffType::List:
        return GffList();
    default:
        return std::int64_t(0);
    }
}

// Appends one entry to a list: a copy of a chosen sibling, a blank shaped like the first entry, or
// an empty struct when the list has none.
struct AddRawStruct {
    static constexpr const char* NAME = "add_raw_struct";
    std::vector<SaveAddress> addresses() const { return with_player_aliases(own_addresses()); }
    QString target;
    GffPath list_path;
    std::optional<int> source_index;
    std::optional<QString> where;

    std::vector<SaveAddress> own_addresses() const
    {
        const QString scope = parse_target(target).name;
        std::vector<SaveAddress> out{{scope, list_path}};
        // The entry copied from is an address of this edit as well, since the result depends on
        // it.
        if (source_index && !list_path.empty()) out.push_back({scope, entry_path(list_path, *source_index)});
        return out;
    }

    int apply(SaveEditor& ed) const
    {
        const Target t = parse_target(target);
        GffList& list = raw_list(ed, existing_tree(ed, t).root, list_path);
        // Asked before the append, because a copied struct type would break the numbering. With
        // types 0, 1, 2 a copy of [0] arrives with type 0 and is then given 3.
        const bool numbered = numbered_by_index(list);
        GffStruct entry;
        QString how;
        if (source_index) {
            // The sign is tested first, since a negative index cast to size_t would turn into a
            // huge number.
            if (*source_index < 0 || size_t(*source_index) >= list.structs.size())
                throw SaveEditError(QStringLiteral("entry %1 is out of range").arg(*source_index));
            // A sibling carries the fields, types and struct type the game gives entries of this list.
            entry = copy_with_fresh_ids(ed, list.structs[size_t(*source_index)]);
            how = QStringLiteral("copy of [%1]").arg(*source_index);
        } else if (!list.structs.empty()) {
            entry = seeded(list.structs.front());
            how = QStringLiteral("seeded from [0]");
        } else {
            how = QStringLiteral("empty (the list had no sibling)");
        }
        const int index = int(list.structs.size());
        if (numbered) entry.struct_type = std::uint32_t(index);
        list.structs.push_back(std::move(entry));
        mark_edited(ed, t);
        // Done once the entry is in the list, with the index it now has.
        renumber(ed, {Renumbering::Shape::Insertion, t.name, list_path, index});
        // A fresh number in the key keeps two adds to the same list apart as two rows.
        const qint64 seq = ed.next_sequence();
        ed.stage({RAW_KIND,
                  {t.name, list_path, QStringLiteral("add"), seq},
                  where.value_or(default_where(ed, t, list_path)),
                  QStringLiteral("add entry [%1] — %2").arg(index).arg(how),
                  RAW_SLOTS});
        return index;
    }
};

// Removes one entry, closes the gap in struct types where the list numbers them by position, and
// shifts the paths kept elsewhere.
struct RemoveRawStruct {
    static constexpr const char* NAME = "remove_raw_struct";
    std::vector<SaveAddress> addresses() const { return with_player_aliases(own_addresses()); }
    QString target;
    GffPath list_path;
    int index = 0;
    std::optional<QString> where;

    std::vector<SaveAddress> own_addresses() const
    {
        // entry_path cannot take an empty path, so no address is given for one.
        if (list_path.empty()) return {};
        return {{parse_target(target).name, entry_path(list_path, index)}};
    }

    void apply(SaveEditor& ed) const
    {
        const Target t = parse_target(target);
        GffList& list = raw_list(ed, existing_tree(ed, t).root, list_path);
        if (index < 0 || size_t(index) >= list.structs.size())
            throw SaveEditError(QStringLiteral("entry %1 is out of range").arg(index));
        // Read before the erase, so the row can say "remove entry [1] of 3" with the old count.
        const size_t before = list.structs.size();
        // Has to be asked before the erase: types 0, 1, 2 without entry [1] are 0, 2, which no
        // longer look numbered. The loop below makes them 0, 1.
        const bool numbered = numbered_by_index(list);
        list.structs.erase(list.structs.begin() + index);
        if (numbered)
            for (size_t i = 0; i < list.structs.size(); ++i)
                list.structs[i].struct_type = std::uint32_t(i);
        renumber(ed, {Renumbering::Shape::Removal, t.name, list_path, index});
        mark_edited(ed, t);
        const qint64 seq = ed.next_sequence();
        ed.stage({RAW_KIND,
                  {t.name, list_path, QStringLiteral("remove"), seq},
                  where.value_or(default_where(ed, t, list_path)),
                  QStringLiteral("remove entry [%1] of %2").arg(index).arg(before),
                  RAW_SLOTS});
    }
};

// Appends copies of the given structs, each with fresh object ids, after the checks that the kind
// of list calls for.
struct ImportIntoList {
    static constexpr const char* NAME = "import_into_list";
    std::vector<SaveAddress> addresses() const { return with_player_aliases(own_addresses()); }
    QString target;
    GffPath list_path;
    std::vector<GffStruct> structs;
    std::optional<QString> where;

    std::vector<SaveAddress> own_addresses() const { return {{parse_target(target).name, list_path}}; }

    void apply(SaveEditor& ed) const
    {
        const Target t = parse_target(target);
        GffList& list = raw_list(ed, existing_tree(ed, t).root, list_path);
        // The ids needed by all the structs are added up and reserved together, before the first
        // copy is made.
        std::int64_t ids = 0;
        for (const GffStruct& s : structs)
            ids += object_ids_in(s);
        ed.reserve_object_ids(ids);
        std::vector<GffStruct> copies;
        for (const GffStruct& s : structs)
            copies.push_back(copy_with_fresh_ids(ed, s));
        // The last step's label tells which rules apply: places on the grid for carried items,
        // slots for worn ones. Both run while the copies are still outside the list, so a refusal
        // leaves the list unchanged.
        const Bytes& label = list_path.back().label;
        if (label == "ItemList")
            place_on_inventory_grid(list, copies);
        else if (label == "Equip_ItemList")
            check_equipment_slots(list, copies);
        // Entries go in one at a time, each declared at the index it gets: three structs added to
        // a list of five are insertions at 5, 6 and 7.
        for (GffStruct& c : copies) {
            const int index = int(list.structs.size());
            list.structs.push_back(std::move(c));
            renumber(ed, {Renumbering::Shape::Insertion, t.name, list_path, index});
        }
        mark_edited(ed, t);
        const qint64 seq = ed.next_sequence();
        ed.stage({RAW_KIND,
                  {t.name, list_path, QStringLiteral("import"), seq},
                  where.value_or(default_where(ed, t, list_path)),
                  QStringLiteral("imported %1 %2")
                      .arg(structs.size())
                      .arg(structs.size() == 1 ? QLatin1String("entry") : QLatin1String("entries")),
                  RAW_SLOTS});
    }
};

// Swaps the whole struct at a path for a copy of the given one. The struct keeps its position, so
// nothing is renumbered.
struct ReplaceStruct {
    static constexpr const char* NAME = "replace_struct";
    std::vector<SaveAddress> addresses() const { return with_player_aliases(own_addresses()); }
    QString target;
    GffPath path;
    GffStruct value;
    std::optional<QString> where;

    std::vector<SaveAddress> own_addresses() const { return {{parse_target(target).name, path}}; }

    void apply(SaveEditor& ed) const
    {
        const Target t = parse_target(target);
        GffStruct& root = existing_tree(ed, t).root;
        if (path.empty()) throw SaveEditError(QStringLiteral("empty path"));
        GffStruct copy = copy_with_fresh_ids(ed, value);
        // Resolved only after the copy is finished, so that no other work comes between finding
        // the place and writing to it. It is null when the path ends at something other than a
        // struct.
        GffStruct* at = raw_place(ed, root, path).structure;
        if (!at) throw SaveEditError(QStringLiteral("only a struct field can be replaced"));
        *at = std::move(copy);
        mark_edited(ed, t);
        const qint64 seq = ed.next_sequence();
        ed.stage({RAW_KIND,
                  {t.name, path, QStringLiteral("replace"), seq},
                  where.value_or(default_where(ed, t, path)),
                  QStringLiteral("replaced struct"),
                  RAW_SLOTS});
    }
};

// The step carries no index because the path names the list itself, not an entry.
const GffPath HAK_LIST{{Bytes("Mod_HakList"), std::nullopt}};

// An empty list is refused like a missing one, since both callers take the first entry as the
// model for the new one.
GffList& hak_list(SaveEditor& ed)
{
    GffList* list = ed.module_root().get_list("Mod_HakList");
    if (!list || list->structs.empty())
        throw SaveEditError(QStringLiteral("module has no Mod_HakList to extend"));
    return *list;
}

// Letter case is ignored, so "PRC_Top" and "prc_top" count as the same hak.
bool names_hak(const GffStruct& entry, const QString& name)
{
    const Bytes* hak = entry.get_bytes("Mod_Hak");
    return hak && gff_text::decode(*hak).compare(name, Qt::CaseInsensitive) == 0;
}

// Puts a hak at the top of the module's list, taking out entries of the same name first, so that
// it ends up listed once.
struct PrependModuleHak {
    static constexpr const char* NAME = "prepend_module_hak";
    std::vector<SaveAddress> addresses() const { return with_player_aliases(own_addresses()); }
    QString name;
    std::optional<QString> where;

    std::vector<SaveAddress> own_addresses() const { return {{MODULE_TARGET, HAK_LIST}}; }

    void apply(SaveEditor& ed) const
    {
        GffList& list = hak_list(ed);
        // A copy and not a reference, because the loop below may erase this entry, and first_name
        // points into it.
        const GffStruct first = list.structs.front();
        const Bytes* first_name = first.get_bytes("Mod_Hak");
        // Converted before anything is erased, so a name that cannot be stored leaves the list as
        // it was.
        const Bytes stored =
            storable_text(ed, QStringLiteral("Mod_Hak"), name, first_name ? *first_name : Bytes());
        // After an erase the next entry slides into place i, so i moves on only when nothing was
        // removed. In a list a, x, x, b both removals of x are declared at index 1, the position
        // each had at that moment.
        for (size_t i = 0; i < list.structs.size();) {
            if (names_hak(list.structs[i], name)) {
                list.structs.erase(list.structs.begin() + qsizetype(i));
                renumber(ed, {Renumbering::Shape::Removal, MODULE_TARGET, HAK_LIST, int(i)});
            } else {
                ++i;
            }
        }
        // The list is empty here if it held nothing but this name; the saved first entry then
        // serves as the model.
        GffStruct entry = list.structs.empty() ? first : list.structs.front();
        entry.set("Mod_Hak", GffField::string(GffType::CExoString, stored));
        list.structs.insert(list.structs.begin(), std::move(entry));
        renumber(ed, {Renumbering::Shape::Insertion, MODULE_TARGET, HAK_LIST, 0});
        ed.mark_character_dirty();
        // The name alone is the key, without a sequence number, so adding the same hak again uses
        // the same key.
        ed.stage({HAK_KIND,
                  {name},
                  where.value_or(name),
                  QStringLiteral("added at top (overrides PRC haks)")});
    }
};

} // namespace

// The fixed targets come first, then the archive's resources in their order, lower-cased as
// parse_target does it. A name already listed is skipped.
QStringList raw_targets(SaveEditor& editor)
{
    QStringList out = RAW_TARGETS;
    for (const ErfResource& res : editor.archive_resources()) {
        const QString name = res.resref.toLower() + QLatin1Char('.') + res.extension().toLower();
        if (!out.contains(name)) out << name;
    }
    return out;
}

Gff* raw_tree(SaveEditor& editor, const QString& target)
{
    return tree_of(editor, parse_target(target));
}

// Entries without a Mod_Hak text are left out, so a position in the result need not be the entry's
// index in the module's list. No list gives no names.
QStringList module_hak_names(SaveEditor& editor)
{
    QStringList out;
    if (const GffList* list = editor.module_root().get_list("Mod_HakList"))
        for (const GffStruct& entry : list->structs)
            if (const Bytes* hak = entry.get_bytes("Mod_Hak")) out << gff_text::decode(*hak);
    return out;
}

// The last part of the save folder's path: "/saves/000012 - Camp" gives "000012 - Camp".
QString source_name(const SaveEditor& editor)
{
    return QFileInfo(editor.save().folder).fileName();
}

void set_raw_field(SaveEditor& editor, const QString& target, const GffPath& path, const QString& value,
                   const std::optional<QString>& where)
{
    editor.record(SetRawField{target, path, value, where});
}

// Hands back the index of the new entry, which a caller needs for the path of a follow-up edit, as
// add_module_hak does.
int add_raw_struct(SaveEditor& editor, const QString& target, const GffPath& list_path,
                   std::optional<int> source_index, const std::optional<QString>& where)
{
    return editor.record(AddRawStruct{target, list_path, source_index, where});
}

void remove_raw_struct(SaveEditor& editor, const QString& target, const GffPath& list_path, int index,
                       const std::optional<QString>& where)
{
    editor.record(RemoveRawStruct{target, list_path, index, where});
}

// The command holds its own copies of the structs, so the caller's need not outlive the call.
void import_into_list(SaveEditor& editor, const QString& target, const GffPath& list_path,
                      const std::vector<GffStruct>& structs, const std::optional<QString>& where)
{
    editor.record(ImportIntoList{target, list_path, structs, where});
}

void replace_struct(SaveEditor& editor, const QString& target, const GffPath& path, const GffStruct& value,
                    const std::optional<QString>& where)
{
    editor.record(ReplaceStruct{target, path, value, where});
}

// Adds the hak at the end of the list and returns true. A name already listed, in any letter case,
// returns false and stages nothing.
bool add_module_hak(SaveEditor& editor, const QString& name, const std::optional<QString>& where)
{
    if (module_hak_names(editor).contains(name, Qt::CaseInsensitive)) return false;
    const GffStruct& first = hak_list(editor).structs.front();
    const GffField* hak = first.field("Mod_Hak");
    // The new entry is a copy of the first, and set_raw_field can only change a field that exists,
    // so the first entry must have a text field of this name.
    if (!hak || (hak->type != GffType::CExoString && hak->type != GffType::CResRef))
        throw SaveEditError(QStringLiteral("the first entry of Mod_HakList has no Mod_Hak name to copy"));
    // Two raw edits, the entry and its name; both or neither stay.
    const SaveEditor::Mark mark = editor.mark();
    try {
        // Until the second edit the new entry still carries the first hak's name; the returned
        // index leads that edit to the copy and not to the entry it came from.
        const int index = add_raw_struct(editor, MODULE_TARGET, HAK_LIST, 0, where);
        set_raw_field(editor, MODULE_TARGET,
                      {{Bytes("Mod_HakList"), index}, {Bytes("Mod_Hak"), std::nullopt}}, name, where);
    } catch (...) {
        editor.rollback_to(mark);
        throw;
    }
    return true;
}

// Unlike add_module_hak, this does not stop at a name already listed but moves it to the top.
void prepend_module_hak(SaveEditor& editor, const QString& name, const std::optional<QString>& where)
{
    editor.record(PrependModuleHak{name, where});
}

} // namespace quillmoor
