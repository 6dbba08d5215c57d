/*
 * Edits the contents of a save's areas: store settings, item properties, placed items and
 * variables. Each edit is a struct that names the addresses it touches and does its work in apply;
 * the public functions pack their arguments into one and hand it to SaveEditor::record. An apply
 * checks its input, changes the area's tree, announces any shift of list entries and stages a
 * ledger row. Edits of stores and variables also keep the first values in maps held by the editor,
 * so a row shows the change since the start and not since the last edit.
 */
#include "quillmoor/edits/area_edits.h"

#include "brinmarch/formats/gff_path_resolver.h"
#include "brinmarch/formats/gff_text.h"
#include "brinmarch/formats/table_2da.h"
#include "brinmarch/game_data/table_reader.h"
#include "brinmarch/quote.h"
#include "quillmoor/edits/edit_support.h"
#include "quillmoor/edits/raw_state.h"
#include "quillmoor/errors.h"
#include "quillmoor/session/edit_paths.h"
#include "quillmoor/session/save_editor.h"

#include <algorithm>
#include <iterator>
#include <map>

namespace quillmoor
{

using namespace brinmarch;

namespace
{


// (area, store index): an entry of the root's StoreList.
const std::vector<KeySlot> STORE_SLOTS{{0, {}, -1, Bytes("StoreList"), 1}};
// (area, item path, property index): an entry of the item's PropertiesList.
const std::vector<KeySlot> AREA_PROPERTY_SLOTS{{0, {}, 1, Bytes("PropertiesList"), 2}};
// (area, item or list path, ...): follows the path; a list path's blank index never moves, so a
// later removal in the same list leaves the row alone.
const std::vector<KeySlot> AREA_PATH_SLOTS{{0, {}, 1}};
// (area, variable index): an entry of the root's VarTable.
const std::vector<KeySlot> AREA_VARIABLE_SLOTS{{0, {}, -1, Bytes("VarTable"), 1}};

// `key` is the name callers use, `label` the field in the store struct and `display` the wording
// in the ledger. A boolean setting is stored as 0 or 1 whatever nonzero number is given.
struct StoreField {
    const char* key;
    const char* label;
    bool boolean;
    const char* display;
};
// Only settings listed here can be edited or have their originals kept, and a ledger row lists its
// changes in this order.
const StoreField STORE_FIELD_TABLE[] = {
    {"markup", "MarkUp", false, "buy markup"},
    {"markdown", "MarkDown", false, "sell-back markdown"},
    {"store_gold", "StoreGold", false, "store gold"},
    {"identify_price", "IdentifyPrice", false, "identify price"},
    {"max_buy_price", "MaxBuyPrice", false, "max buy price"},
    {"black_market", "BlackMarket", true, "black market"},
};

// Gives "120%" for a markup of 120, "on" for a black market of 1 and "unlimited" for store gold of
// -1. Percentages are handled before the sign is looked at, so a negative markup still shows as a
// number.
QString shown(const StoreField& f, std::int64_t v)
{
    const QString key = QString::fromLatin1(f.key);
    if (f.boolean) return v ? QStringLiteral("on") : QStringLiteral("off");
    if (key == QLatin1String("markup") || key == QLatin1String("markdown"))
        return QStringLiteral("%1%").arg(v);
    if (v < 0) {
        if (key == QLatin1String("store_gold")) return QStringLiteral("unlimited");
        if (key == QLatin1String("identify_price")) return QStringLiteral("none");
        if (key == QLatin1String("max_buy_price")) return QStringLiteral("no limit");
    }
    return QString::number(v);
}

// Per (lower-cased area, store index), the store's settings before its first edit.
using StoreOriginals = std::map<std::pair<QString, int>, std::map<Bytes, std::int64_t>>;

// SetStoreFields fills this map and renumber_area_state re-keys it; both must reach it through the
// same name.
StoreOriginals& store_originals(SaveEditor& ed)
{
    return ed.family_state<StoreOriginals>("area-stores");
}

// Each area variable's value before its first edit, for the ledger's "was→now".
using AreaVariableOriginals = std::map<std::pair<QString, int>, GffValue>;

AreaVariableOriginals& area_variable_originals(SaveEditor& ed)
{
    return ed.family_state<AreaVariableOriginals>("area-variables");
}

// Tells the session and the families that keep per-entry state of an area's renumbering.
void renumber(SaveEditor& ed, const Renumbering& r)
{
    // The edits here call this after changing the list and before staging their own row, so that
    // the row is not itself moved by the shift it caused.
    ed.renumber(r);
    renumber_raw_state(ed, r);
    renumber_area_state(ed, r);
}

// The reference points into the live tree. Adding to or erasing from the list that holds the item
// may leave it dangling.
GffStruct& area_item(SaveEditor& ed, const QString& area, const GffPath& path)
{
    GffStruct& root = ed.area_tree(area).root;
    // No steps would name the area itself, which is no item.
    if (path.empty()) throw SaveEditError(QStringLiteral("an empty item path names no item"));
    return SaveEditor::item_at(root, path);
}

// The list the last step of `path` names, reached along the steps before it. The game leaves
// out an empty ItemList (a bare store panel, a creature carrying nothing); `create_item_list`
// adds it back, empty, as the game writes one.
GffList& list_of(SaveEditor& ed, const QString& area, const GffPath& path, bool create_item_list = false)
{
    // Needs at least one step, which each caller has made sure of by now.
    // StoreList[0]/StoreList[1]/ItemList[3] splits into the holder StoreList[0]/StoreList[1] and
    // the list ItemList; the last index plays no part. A one-step path leaves an empty holder, the
    // area's root.
    const GffPath holder(path.begin(), path.end() - 1);
    GffStruct& root = ed.area_tree(area).root;
    GffStruct* at = nullptr;
    try {
        at = &SaveEditor::item_at(root, holder);
    } catch (const SaveEditError&) {
        // Raised anew so that the message shows the whole list path and not just the holder that
        // failed.
        throw SaveEditError(
            QStringLiteral("path %1 does not resolve").arg(render_gff_path(list_path(path), save_code_page(ed))));
    }
    // Done only when there is no field of that name at all; one of another type is kept and
    // refused below.
    if (create_item_list && path.back().label == "ItemList" && !at->field(path.back().label))
        at->set(path.back().label, GffField::list(GffList()));
    GffList* list = at->get_list(path.back().label);
    if (!list)
        throw SaveEditError(
            QStringLiteral("%1 is not a list here").arg(render_gff_label(path.back().label, save_code_page(ed))));
    return *list;
}

// Appends `copy` to `list` (the list `list_at` names), refusing a second item for a worn slot and
// giving an item of an inventory list a free cell. Returns the copy's id.
std::int64_t append_copy(SaveEditor& ed, const QString& area, const GffPath& list_at, GffList& list,
                         GffStruct copy)
{
    // Checked before the copy joins the list, so a refusal leaves the list as it was.
    if (list_at.back().label == "Equip_ItemList") check_equipment_slots(list, {copy});
    if (list_at.back().label == "ItemList") {
        // The grid placing takes a vector of newcomers, so the single copy is moved in and taken
        // back out with its cell.
        std::vector<GffStruct> placed{std::move(copy)};
        place_on_inventory_grid(list, placed);
        copy = std::move(placed.front());
    }
    // Read before the copy is moved into the list. A copy without an integer ObjectId gets a new
    // id that is only returned, for use in the ledger key, and not written into the struct.
    const GffValue* own = copy.get("ObjectId");
    const std::int64_t id =
        own && std::holds_alternative<std::int64_t>(*own) ? std::get<std::int64_t>(*own) : ed.new_object_id();
    // The position the copy will take: in a list numbered 0, 1, 2 it becomes 3. Whether the list
    // is numbered has to be asked before the push, as the copy's own struct type could break the
    // sequence.
    const int at = int(list.structs.size());
    // A list that numbers its entries goes on doing so; elsewhere the struct type is the game's tag.
    if (list_at.back().label != "Equip_ItemList" && numbered_by_index(list))
        copy.struct_type = std::uint32_t(at);
    list.structs.push_back(std::move(copy));
    renumber(ed, {Renumbering::Shape::Insertion, area, list_path(list_at), at});
    ed.mark_area_dirty(area);
    return id;
}

QString or_area(const QString& where, const QString& area)
{
    return where.isEmpty() ? area : where;
}

// Unlike the other edits this one does not mark the area dirty; its staged row carries the area's
// name instead. An entry of `values` without a number leaves that setting alone.
struct SetStoreFields {
    static constexpr const char* NAME = "set_store_fields";
    QString area;
    int store_index = 0;
    StoreFieldValues values;
    QString where;

    // Only an edit of the same settings replaces the one before it in the log, so an earlier edit of
    // other settings is still replayed.
    std::optional<ChangeKey> coalescing_key() const
    {
        // Setting only the markup ends the key in "markup": another markup edit of the same store
        // replaces it, while a markdown edit stands beside it.
        QStringList given;
        for (const auto& [key, value] : values)
            if (value) given << key;
        return ChangeKey{QStringLiteral("store"), area.toLower(), qint64(store_index),
                         given.join(QLatin1Char(','))};
    }
    std::vector<SaveAddress> addresses() const { return {{area, {{Bytes("StoreList"), store_index}}}}; }

    void apply(SaveEditor& ed) const
    {
        GffList* stores = ed.area_tree(area).root.get_list("StoreList");
        if (!stores) throw SaveEditError(QStringLiteral("area %1 has no stores").arg(quoted(area)));
        if (store_index < 0 || size_t(store_index) >= stores->structs.size())
            throw SaveEditError(
                QStringLiteral("store index %1 out of range for %2").arg(store_index).arg(quoted(area)));
        GffStruct& store = stores->structs[size_t(store_index)];
        // Everything is checked and collected before anything is written, so an unknown key, a
        // missing field or a refused number throws while the store is still untouched.
        std::vector<std::pair<const StoreField*, std::int64_t>> changes;
        for (const auto& [key, value] : values) {
            const StoreField* spec = nullptr;
            for (const StoreField& f : STORE_FIELD_TABLE)
                if (key == QLatin1String(f.key)) spec = &f;
            // Tested ahead of the empty-value skip, so an unknown key is refused even when it
            // carries no number.
            if (!spec) throw SaveEditError(QStringLiteral("unknown store field %1").arg(quoted(key)));
            if (!value) continue;
            const GffField* f = store.field(spec->label);
            if (!f || !holds_int(*f))
                throw SaveEditError(QStringLiteral("store has no %1 field to edit")
                                        .arg(quoted(QString::fromLatin1(spec->label))));
            // Any nonzero number for a boolean setting becomes 1 before the check and the write.
            const std::int64_t stored = spec->boolean ? (*value ? 1 : 0) : *value;
            check_storable(QString::fromLatin1(spec->label), f->type, stored);
            changes.emplace_back(spec, stored);
        }
        const std::pair<QString, int> id{area.toLower(), store_index};
        StoreOriginals& originals = store_originals(ed);
        // Captured once per store and before the write below, for all settings in the table and
        // not just those given now. A later edit of another setting then still finds its true
        // original.
        if (!originals.count(id)) {
            std::map<Bytes, std::int64_t>& captured = originals[id];
            for (const StoreField& f : STORE_FIELD_TABLE)
                if (const auto v = store.get_int(f.label)) captured[f.label] = *v;
        }
        // The field pointers are looked up again and dereferenced without a test; the checking
        // loop has shown that each one exists.
        for (const auto& [spec, value] : changes)
            store_int(*store.field(spec->label), value);
        // The row is rebuilt from all settings, not from this edit alone. A markup taken from 100
        // to 120 and then to 150 reads "buy markup 100%→150%", next to any earlier change of the
        // store's gold.
        QStringList parts;
        for (const StoreField& f : STORE_FIELD_TABLE) {
            const auto now = store.get_int(f.label);
            const auto& captured = originals[id];
            const auto was = captured.find(f.label);
            // A setting without a captured original, or one back at it, adds nothing to the row.
            if (!now || was == captured.end() || was->second == *now) continue;
            parts << QStringLiteral("%1 %2→%3")
                         .arg(QString::fromLatin1(f.display), shown(f, was->second), shown(f, *now));
        }
        // Holds no sequence number, so a store has one row however often it is edited;
        // lower-casing the area makes differently cased names meet in it.
        const ChangeKey key{area.toLower(), qint64(store_index)};
        if (parts.isEmpty()) {
            // All settings are back at their originals, so the row is withdrawn.
            ed.unstage(STORE_KIND, key);
            return;
        }
        QString shown_where = where;
        if (shown_where.isEmpty()) {
            // A store with no tag, or an empty one, is shown by its index, as in "Store 2".
            const Bytes* tag = store.get_bytes("Tag");
            shown_where =
                tag && !tag->isEmpty() ? gff_text::decode(*tag) : QStringLiteral("Store %1").arg(store_index);
        }
        // The area is written only while this row stands: prices put back leave it as it was.
        ed.stage({STORE_KIND, key, shown_where, parts.join(QStringLiteral("; ")), STORE_SLOTS, area.toLower()});
    }
};

// `label` and `where` serve the ledger text only and take no part in finding the property.
struct SetAreaProperty {
    static constexpr const char* NAME = "set_area_property";
    QString area;
    GffPath item;
    int index = 0;
    PropertyValues values;
    QString where;
    QString label;

    // As for stores: only an edit of the same values replaces the one before it.
    std::optional<ChangeKey> coalescing_key() const
    {
        // One digit per value in this order: an edit of the subtype and the first parameter gives
        // "10100".
        QString given;
        for (const std::optional<std::int64_t>& v :
             {values.subtype, values.cost_value, values.param1, values.param1_value, values.uses_per_day})
            given += v ? QLatin1Char('1') : QLatin1Char('0');
        return ChangeKey{QStringLiteral("area-prop"), area.toLower(), item, qint64(index), given};
    }
    std::vector<SaveAddress> addresses() const { return {{area, with_step(item, "PropertiesList", index)}}; }

    void apply(SaveEditor& ed) const
    {
        GffStruct& prop = SaveEditor::property_at(area_item(ed, area, item), index);
        const std::pair<const char*, std::optional<std::int64_t>> given[] = {
            {"Subtype", values.subtype},
            {"CostValue", values.cost_value},
            {"Param1", values.param1},
            {"Param1Value", values.param1_value},
            {"UsesPerDay", values.uses_per_day}};
        // The first pass only checks and the second only writes, so a refused value leaves the
        // property unchanged.
        for (const auto& [label, value] : given) {
            if (!value) continue;
            const GffField* f = prop.field(label);
            // UsesPerDay is the one field that may be missing, since the second pass can add it.
            // With no stored field to take the type from, it is checked as a Byte, 0 to 255.
            if (!f && Bytes(label) == USES_PER_DAY) {
                check_storable(QString::fromLatin1(label), GffType::Byte, *value);
                continue;
            }
            // Nothing would be written, and a row would stand for it.
            if (!f || !holds_int(*f))
                throw SaveEditError(QStringLiteral("property has no %1 field to edit")
                                        .arg(quoted(QString::fromLatin1(label))));
            check_storable(QString::fromLatin1(label), f->type, *value);
        }
        for (const auto& [label, value] : given) {
            if (!value) continue;
            // The other branch is reached only for UsesPerDay, as the first pass has thrown for
            // any other missing field.
            if (GffField* f = prop.field(label))
                store_int(*f, *value);
            else
                add_uses_per_day(prop, *value);
        }
        ed.mark_area_dirty(area);
        // `label` is the member again here; inside the loops above the name stood for a field
        // label.
        ed.stage({AREA_ITEM_KIND,
                  {area, item, qint64(index)},
                  or_area(where, area),
                  QStringLiteral("edit %1").arg(label),
                  AREA_PROPERTY_SLOTS});
    }
};

struct AddAreaProperty {
    static constexpr const char* NAME = "add_area_property";
    QString area;
    GffPath item;
    NewProperty property;
    QString where;
    QString label;

    std::vector<SaveAddress> addresses() const
    {
        // The list is named with a blank index because the new entry has no position until apply
        // appends it.
        return {{area, item}, {area, with_step(item, "PropertiesList", std::nullopt)}};
    }

    int apply(SaveEditor& ed) const
    {
        GffStruct& at = area_item(ed, area, item);
        // The numbers are checked against their field types before the item is touched: a Word
        // takes 0 to 65535, a Byte 0 to 255.
        check_storable(QStringLiteral("PropertyName"), GffType::Word, property.property_name);
        check_storable(QStringLiteral("Subtype"), GffType::Word, property.subtype);
        check_storable(QStringLiteral("CostTable"), GffType::Byte, property.cost_table);
        check_storable(QStringLiteral("CostValue"), GffType::Word, property.cost_value);
        if (property.param1) check_storable(QStringLiteral("Param1"), GffType::Byte, *property.param1);
        // True when the field is missing and also when it is no list. The removal clears the
        // second case, so the empty list does not meet a field of another type.
        if (!at.get_list("PropertiesList")) {
            at.remove("PropertiesList");
            at.set("PropertiesList", GffField::list({}));
        }
        GffList& props = *at.get_list("PropertiesList");
        GffStruct entry = make_property_struct(property.property_name, property.subtype, property.cost_table,
                                               property.cost_value, property.param1);
        // A property's struct type equals its position: an item with two properties gets its third
        // at index 2 with struct type 2. RemoveAreaProperty restores the same rule after an erase.
        const int new_index = int(props.structs.size());
        entry.struct_type = std::uint32_t(new_index);
        props.structs.push_back(std::move(entry));
        renumber(ed, {Renumbering::Shape::Insertion, area, with_step(item, "PropertiesList", std::nullopt),
                      new_index});
        ed.mark_area_dirty(area);
        ed.stage({AREA_ITEM_KIND,
                  {area, item, qint64(new_index)},
                  or_area(where, area),
                  QStringLiteral("add %1").arg(label),
                  AREA_PROPERTY_SLOTS});
        // The position counts only until the next removal or insertion in this list; callers that
        // keep it must follow the renumbering.
        return new_index;
    }
};

struct RemoveAreaProperty {
    static constexpr const char* NAME = "remove_area_property";
    QString area;
    GffPath item;
    int index = 0;
    QString where;
    QString label;

    std::vector<SaveAddress> addresses() const { return {{area, with_step(item, "PropertiesList", index)}}; }

    void apply(SaveEditor& ed) const
    {
        GffStruct& at = area_item(ed, area, item);
        // Called only for its check, the result being dropped: it raises when the property cannot
        // be reached, and the list access and the erase below rely on that.
        SaveEditor::property_at(at, index);
        GffList& props = *at.get_list("PropertiesList");
        props.structs.erase(props.structs.begin() + index);
        // Closes the gap in the struct types: removing the middle one of 0, 1, 2 leaves 0, 2,
        // which becomes 0, 1.
        for (size_t i = 0; i < props.structs.size(); ++i)
            props.structs[i].struct_type = std::uint32_t(i);
        renumber(ed,
                 {Renumbering::Shape::Removal, area, with_step(item, "PropertiesList", std::nullopt), index});
        // The index alone would not tell removals apart: taking away property 0 twice gives the
        // same index both times. The slots let the item's path follow later shifts but leave this
        // index as it was.
        const qint64 seq = ed.next_sequence();
        ed.mark_area_dirty(area);
        ed.stage({AREA_ITEM_KIND,
                  {area, item, qint64(index), seq},
                  or_area(where, area),
                  QStringLiteral("remove %1").arg(label),
                  AREA_PATH_SLOTS});
    }
};

struct RemoveAreaItem {
    static constexpr const char* NAME = "remove_area_item";
    QString area;
    GffPath item;
    QString where;

    std::vector<SaveAddress> addresses() const { return {{area, item}}; }

    void apply(SaveEditor& ed) const
    {
        // Has to come before list_of and back(), which both need a last step.
        if (item.empty()) throw SaveEditError(QStringLiteral("no item to remove"));
        GffList& list = list_of(ed, area, item);
        const std::optional<int> index = item.back().index;
        // The size before the erase, used for the range check and for the ledger text, as in
        // "remove item [2] of 5".
        const int before = int(list.structs.size());
        if (!index || *index < 0 || *index >= before)
            throw SaveEditError(QStringLiteral("item %1 is out of range")
                                    .arg(index ? QString::number(*index) : QStringLiteral("None")));
        // Asked before the erase, since the gap it leaves would make a numbered list look
        // unnumbered. A list whose struct types are not its positions keeps them.
        const bool numbered = numbered_by_index(list);
        list.structs.erase(list.structs.begin() + *index);
        if (numbered)
            for (size_t i = 0; i < list.structs.size(); ++i)
                list.structs[i].struct_type = std::uint32_t(i);
        renumber(ed, {Renumbering::Shape::Removal, area, list_path(item), *index});
        ed.mark_area_dirty(area);
        const qint64 seq = ed.next_sequence();
        // The key names the list and not the item, which no longer exists; the sequence number
        // separates several removals from one list.
        ed.stage({AREA_ITEM_KIND,
                  {area, list_path(item), QStringLiteral("remove"), seq},
                  or_area(where, area),
                  QStringLiteral("remove item [%1] of %2").arg(*index).arg(before),
                  AREA_PATH_SLOTS});
    }
};

struct DuplicateAreaItem {
    static constexpr const char* NAME = "duplicate_area_item";
    QString area;
    GffPath item;
    QString where;

    // Both the item that is read and the list that grows are named.
    std::vector<SaveAddress> addresses() const { return {{area, item}, {area, list_path(item)}}; }

    std::int64_t apply(SaveEditor& ed) const
    {
        // Taken by value, because the copy is appended to the very list that holds the source and
        // a reference might not outlive that.
        const GffStruct source = area_item(ed, area, item);
        GffList& list = list_of(ed, area, item);
        // Comes before the list is changed, so an error raised here leaves the area as it was.
        ed.reserve_object_ids(object_ids_for_keyed_copy(source));
        GffStruct copy = copy_with_fresh_ids(ed, source);
        // Gives the copy the source's tag; append_copy replaces it with the position only in a
        // numbered list.
        copy.struct_type = source.struct_type;
        const std::int64_t id = append_copy(ed, area, item, list, std::move(copy));
        // The returned id is part of the key, so repeated duplicates in the same list get rows of
        // their own.
        ed.stage({AREA_ITEM_KIND,
                  {area, list_path(item), QStringLiteral("duplicate"), qint64(id)},
                  or_area(where, area),
                  QStringLiteral("duplicate item"),
                  AREA_PATH_SLOTS});
        return id;
    }
};

struct AddItemToArea {
    static constexpr const char* NAME = "add_item_to_area";
    QString area;
    GffPath list_at;
    GffPath player_item;
    QString where;

    std::vector<SaveAddress> addresses() const
    {
        // The player's item is only read, yet its address and the aliases of it are given along
        // with the area's list.
        std::vector<SaveAddress> out = with_player_aliases({{PLAYER_SCOPE, player_item}});
        out.push_back({area, list_path(list_at)});
        return out;
    }

    std::int64_t apply(SaveEditor& ed) const
    {
        // The source lies in the module's tree and the target list in the area's, so the two paths
        // are resolved from different roots.
        const GffStruct source =
            SaveEditor::item_at(SaveEditor::player_struct(ed.module_tree()), player_item);
        if (list_at.empty()) throw SaveEditError(QStringLiteral("no list to place the item in"));
        // Passing true lets a bare panel or a creature carrying nothing receive its first item;
        // removing and duplicating do not need it, as their item already lies in a list.
        GffList& list = list_of(ed, area, list_at, true);
        ed.reserve_object_ids(object_ids_for_keyed_copy(source));
        GffStruct copy = copy_with_fresh_ids(ed, source);
        // The source's struct type belongs to the list it came from and says nothing here. In a
        // numbered list append_copy then sets the position.
        copy.struct_type = 0;
        const std::int64_t id = append_copy(ed, area, list_at, list, std::move(copy));
        ed.stage({AREA_ITEM_KIND,
                  {area, list_path(list_at), QStringLiteral("place"), qint64(id)},
                  or_area(where, area),
                  QStringLiteral("place a copy in %1").arg(area),
                  AREA_PATH_SLOTS});
        return id;
    }
};

struct SetAreaVariable {
    static constexpr const char* NAME = "set_area_variable";
    QString area;
    int index = 0;
    QString value;
    QString where;

    std::optional<ChangeKey> coalescing_key() const
    {
        // The value is not part of the key: a later value for the same variable replaces the
        // earlier edit, as nothing of that one would remain.
        return ChangeKey{QStringLiteral("area-variable"), area.toLower(), qint64(index)};
    }
    std::vector<SaveAddress> addresses() const { return {{area, {{Bytes("VarTable"), index}}}}; }

    void apply(SaveEditor& ed) const
    {
        GffStruct& entry =
            editable_variable(ed.area_tree(area).root, index, QStringLiteral("no such area variable"));
        AreaVariableOriginals& originals = area_variable_originals(ed);
        // The lookup gives null on the first edit of a variable and its original value afterwards.
        const auto held = originals.find({area.toLower(), index});
        const GffValue converted =
            variable_value(ed, entry, value, held != originals.end() ? &held->second : nullptr);
        // try_emplace leaves an existing original alone, so going from 5 to 7 and then to 9 shows
        // "5→9". It has to run before the value is overwritten, and after the conversion, so that
        // text which cannot be converted records no original.
        const GffValue& was = originals.try_emplace({area.toLower(), index}, *entry.get("Value")).first->second;
        // The stored field keeps its own type; only the value changes.
        entry.set_scalar("Value", entry.field("Value")->type, converted);
        ed.mark_area_dirty(area);
        const Bytes* name = entry.get_bytes("Name");
        // Without a given text the row reads as the area, a colon and the variable's name, which
        // stays blank if the entry has none.
        const QString shown_where =
            where.isEmpty() ? area + QStringLiteral(": ") + (name ? gff_text::decode(*name) : QString())
                            : where;
        ed.stage({AREA_VARIABLE_KIND,
                  {area.toLower(), qint64(index)},
                  shown_where,
                  stored_value_text(was) + QStringLiteral("→") + stored_value_text(converted),
                  AREA_VARIABLE_SLOTS});
    }
};

} // namespace

void renumber_area_state(SaveEditor& editor, const Renumbering& renumbering)
{
    StoreOriginals& originals = store_originals(editor);
    // A fresh map keeps a moved entry from landing on one that has not moved yet. When store 1 is
    // removed, its originals are dropped and those of store 2 go to store 1, while store 0 stays
    // put.
    StoreOriginals moved;
    for (auto& [id, values] : originals) {
        const std::optional<ChangeKey> key =
            renumbered_key({id.first, qint64(id.second)}, STORE_SLOTS, renumbering);
        // No key means the store itself is gone. The second element is the store index, as in the
        // key built just above.
        if (key) moved[{id.first, int(std::get<qint64>((*key)[1]))}] = std::move(values);
    }
    originals = std::move(moved);
}

std::vector<Variable> area_variables(SaveEditor& editor, const QString& area_resref)
{
    try {
        return read_variables(&editor.area_tree(area_resref));
    } catch (const std::exception& e) {
        // A failed read is logged and gives an empty list, which to the caller looks the same as
        // an area without variables.
        qWarning("the variables of area %s could not be read: %s", qUtf8Printable(area_resref), e.what());
        return {};
    }
}

std::int64_t area_property_uses_per_day(SaveEditor& editor, const QString& area_resref, const GffPath& item,
                                        int prop_index)
{
    // Stands in only for a missing UsesPerDay field on a property that was found.
    constexpr std::int64_t unlimited = 255;
    // An item or property that cannot be read raises: read as unlimited, an edit would store it.
    const std::optional<std::int64_t> uses =
        SaveEditor::property_at(area_item(editor, area_resref, item), prop_index).get_int("UsesPerDay");
    return uses.value_or(unlimited);
}

void set_store_fields(SaveEditor& editor, const QString& area_resref, int store_index,
                      const StoreFieldValues& values, const QString& where)
{
    // The checks and the change itself are in the struct's apply; this and the functions like it
    // below only pack the arguments.
    editor.record(SetStoreFields{area_resref, store_index, values, where});
}

void set_area_property(SaveEditor& editor, const QString& area_resref, const GffPath& item, int prop_index,
                       const PropertyValues& values, const QString& where, const QString& label)
{
    editor.record(SetAreaProperty{area_resref, item, prop_index, values, where, label});
}

int add_area_property(SaveEditor& editor, const QString& area_resref, const GffPath& item,
                      const NewProperty& property, const QString& where, const QString& label)
{
    return editor.record(AddAreaProperty{area_resref, item, property, where, label});
}

void remove_area_property(SaveEditor& editor, const QString& area_resref, const GffPath& item, int prop_index,
                          const QString& where, const QString& label)
{
    editor.record(RemoveAreaProperty{area_resref, item, prop_index, where, label});
}

void remove_area_item(SaveEditor& editor, const QString& area_resref, const GffPath& item,
                      const QString& where)
{
    editor.record(RemoveAreaItem{area_resref, item, where});
}

std::int64_t duplicate_area_item(SaveEditor& editor, const QString& area_resref, const GffPath& item,
                                 const QString& where)
{
    return editor.record(DuplicateAreaItem{area_resref, item, where});
}

std::int64_t add_item_to_area(SaveEditor& editor, const QString& area_resref, const GffPath& list_path,
                              const GffPath& player_item, const QString& where)
{
    // The parameter hides the list_path function in this body. The path is passed on as given, and
    // the edit blanks the last index itself where it needs the bare list.
    return editor.record(AddItemToArea{area_resref, list_path, player_item, where});
}

void set_area_variable(SaveEditor& editor, const QString& area_resref, int index, const QString& value,
                       const QString& where)
{
    editor.record(SetAreaVariable{area_resref, index, value, where});
}

// Gives none for a negative base item, a table that is missing or cannot be read, a row that is
// not there and a cell without a usable number.
std::optional<int> store_panel_of(const brinmarch::TableReader& tables, std::int64_t base_item)
{
    if (base_item < 0) return std::nullopt;
    std::optional<brinmarch::Table2da> table;
    try {
        table = tables.read_2da(QStringLiteral("baseitems"));
    } catch (const std::exception&) {
        return std::nullopt; // a table lookup never fails its caller: the item goes on no panel
    }
    if (!table) return std::nullopt;
    for (const brinmarch::Table2da::RowView row : *table) {
        // Rows are matched by their own index, so the search does not depend on where a row stands
        // in the table.
        if (row.index() != base_item) continue;
        const std::optional<QStringView> cell = row.cell(u"StorePanel");
        if (!cell) return std::nullopt;
        bool ok = false;
        // Text that is no number leaves `ok` false, and a number outside the table below is
        // refused as well. A StorePanel of 1, weapons, gives panel tag 4.
        const int panel = cell->trimmed().toInt(&ok);
        // StorePanel counts armour, weapons, potions, rings, miscellaneous; a store's panels are
        // tagged armour 0, miscellaneous 1, potions 2, rings 3, weapons 4.
        static constexpr int GAME_PANEL[] = {0, 4, 2, 3, 1};
        return ok && panel >= 0 && panel < int(std::size(GAME_PANEL)) ? std::optional<int>(GAME_PANEL[panel])
                                                                      : std::nullopt;
    }
    return std::nullopt;
}

// Takes a path of the form StoreList[s]/StoreList[p]/ItemList and points its middle step at the
// panel tagged `panel`. Any other form, an index out of range or a store without such a panel
// gives the path back unchanged, so the item then goes where the caller first meant it to.
GffPath store_panel_list(SaveEditor& editor, const QString& area, const GffPath& store_list, int panel)
{
    // The length is tested first, as the three steps are read without further checks.
    if (store_list.size() != 3 || store_list[0].label != "StoreList" || store_list[1].label != "StoreList" ||
        store_list[2].label != "ItemList" || !store_list[0].index)
        return store_list;
    const GffList* stores = editor.area_tree(area).root.get_list("StoreList");
    if (!stores || *store_list[0].index < 0 || size_t(*store_list[0].index) >= stores->structs.size())
        return store_list;
    const GffList* panels = stores->structs[size_t(*store_list[0].index)].get_list("StoreList");
    if (!panels) return store_list;
    // Panels are told apart by struct type and not by position. With panels tagged 0, 4, 2, a
    // search for tag 4 stops at position 1, and that position goes into the path.
    for (size_t p = 0; p < panels->structs.size(); ++p)
        if (panels->structs[p].struct_type == std::uint32_t(panel)) {
            GffPath out = store_list;
            out[1].index = int(p);
            return out;
        }
    return store_list;
}

} // namespace quillmoor
