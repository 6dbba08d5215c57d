/*
 * Lists the items a player wears and carries, and edits them: changes, adds and removes item
 * properties, and puts copies of items into the inventory. Each public edit wraps its arguments in
 * a struct and hands it to SaveEditor::record; the struct's apply does the work. An apply first
 * resolves its target in the module tree, then makes the same change in the character trees that
 * have the place for it, and stages a summary. Edits that shift list positions also renumber the
 * keys already held, including the shared map of original property values that decides whether a
 * property still counts as edited.
 */
#include "quillmoor/edits/items.h"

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
#include <map>

namespace quillmoor
{

using namespace brinmarch;

namespace
{


// (item path, property index): the path within the player, the index an entry of its PropertiesList.
const std::vector<KeySlot> PROPERTY_SLOTS{{-1, PLAYER_SCOPE, 0, Bytes("PropertiesList"), 1}};
// (item path, index, seq): follows its item; the property it names is gone already.
const std::vector<KeySlot> REMOVED_PROPERTY_SLOTS{{-1, PLAYER_SCOPE, 0}};

// SetProperty::given pairs these labels with its values by position, so a label added or moved
// here needs the same change in that array.
const char* const PROP_FIELDS[] = {"Subtype", "CostValue", "Param1", "Param1Value", USES_PER_DAY};
// What a property without UsesPerDay reads as.
constexpr std::int64_t UNLIMITED_USES = 255;

// Per (item path, index), the values the property's editable fields held before its first edit,
// none for a field it did not carry.
using PropertyOriginals = std::map<ChangeKey, std::map<Bytes, std::optional<std::int64_t>>>;

// The map lives in the editor's family state rather than in an edit, so a later edit of the same
// property still finds the values from before the first one.
PropertyOriginals& property_originals(SaveEditor& ed)
{
    return ed.family_state<PropertyOriginals>("item-properties");
}

// Declares a renumbering in every form the player has, re-pointing both families' state.
void renumber(SaveEditor& ed, const Renumbering& r)
{
    for (const Renumbering& form : with_player_aliases(r)) {
        ed.renumber(form);
        renumber_item_state(ed, form);
        renumber_raw_state(ed, form);
    }
}

// The item in one character tree, or null when that tree lacks it (the mirror is then skipped).
GffStruct* item_in(Gff& tree, const GffPath& path)
{
    try {
        return &SaveEditor::item_at(SaveEditor::player_struct(tree), path);
    } catch (const SaveEditError&) {
        return nullptr; // not in this mirror: the others still take the edit
    }
}

QString text_of(const Bytes* bytes)
{
    return bytes ? gff_text::decode(*bytes) : QString();
}

// Builds a read-only view of one item; missing fields get defaults and the record is not changed.
// The slot is passed in because it has a value for worn items alone.
EditableItem editable_item(const GffStruct& s, GffPath path, std::optional<std::int64_t> slot)
{
    EditableItem out;
    out.path = std::move(path);
    out.slot = slot;
    out.resref = text_of(s.get_bytes("TemplateResRef")).trimmed();
    const LocString* name = s.get_locstring("LocalizedName");
    out.name_strref = name ? name->strref : -1;
    const QString text = name ? gff_text::decode(name->text()) : QString();
    out.named = !text.isEmpty();
    // An item with no name text shows its resref instead, so a resref of "sword01" gives
    // "(unnamed: sword01)"; `named` tells such a placeholder from a real name.
    out.name = out.named              ? text
               : out.resref.isEmpty() ? QStringLiteral("(item)")
                                      : QStringLiteral("(unnamed: %1)").arg(out.resref);
    out.base_item = s.get_int("BaseItem").value_or(-1);
    out.model_part = s.get_int("ModelPart1").value_or(0);
    out.tag = text_of(s.get_bytes("Tag"));
    out.model_part2 = s.get_int("ModelPart2").value_or(0);
    out.model_part3 = s.get_int("ModelPart3").value_or(0);
    out.armor_torso = s.get_int("ArmorPart_Torso").value_or(0);
    out.armor_robe = s.get_int("ArmorPart_Robe").value_or(0);
    out.stack_size = s.get_int("StackSize").value_or(0);
    // A stack size that is missing or zero is shown as one item.
    if (out.stack_size == 0) out.stack_size = 1;
    if (const GffList* props = s.get_list("PropertiesList")) {
        for (size_t i = 0; i < props->structs.size(); ++i) {
            const GffStruct& p = props->structs[i];
            EditableProperty ep;
            // This is the position in PropertiesList, the same index that set_property and
            // remove_item_property take. A list read before a property was removed may therefore
            // point at the wrong entry.
            ep.index = int(i);
            ep.prop.property_name = p.get_int("PropertyName").value_or(0);
            ep.prop.subtype = p.get_int("Subtype").value_or(0);
            ep.prop.cost_table = p.get_int("CostTable").value_or(0);
            ep.prop.cost_value = p.get_int("CostValue").value_or(0);
            ep.prop.param1 = p.get_int("Param1").value_or(0);
            ep.prop.param1_value = p.get_int("Param1Value").value_or(0);
            ep.uses_per_day = p.get_int(USES_PER_DAY).value_or(UNLIMITED_USES);
            out.properties.push_back(ep);
        }
    }
    return out;
}

// Walks depth first, so a bag is followed directly by its contents. The path grows by one ItemList
// step per level: the first item in a bag at position 3 has the path ItemList 3, ItemList 0. A
// struct without an ItemList ends the descent.
void carried_items(const GffStruct& container, const GffPath& at, std::vector<EditableItem>& out)
{
    const GffList* items = container.get_list("ItemList");
    if (!items) return;
    for (size_t i = 0; i < items->structs.size(); ++i) {
        const GffPath path = with_step(at, "ItemList", int(i));
        out.push_back(editable_item(items->structs[i], path, std::nullopt));
        carried_items(items->structs[i], path, out);
    }
}

struct SetProperty {
    static constexpr const char* NAME = "set_property";
    std::vector<SaveAddress> addresses() const { return with_player_aliases(own_addresses()); }
    GffPath item;
    int index = 0;
    PropertyValues values;
    QString where;
    QString label;

    // Two edits of the same property of the same item share this key, whichever fields they touch;
    // after() then folds the older one into the newer.
    std::optional<ChangeKey> coalescing_key() const { return ChangeKey{PROPERTY_KIND, item, qint64(index)}; }
    // The dialog passes only the fields the player changed: an earlier edit's others stay set.
    SetProperty after(const SetProperty& older) const
    {
        // The newer value wins where both edits give one. An older edit with cost value 3 followed
        // by one with only param1 5 yields both, while a newer cost value of 4 would replace the
        // 3.
        SetProperty both = *this;
        const auto keep = [](std::optional<std::int64_t>& now, const std::optional<std::int64_t>& was) {
            if (!now) now = was;
        };
        keep(both.values.subtype, older.values.subtype);
        keep(both.values.cost_value, older.values.cost_value);
        keep(both.values.param1, older.values.param1);
        keep(both.values.param1_value, older.values.param1_value);
        keep(both.values.uses_per_day, older.values.uses_per_day);
        return both;
    }
    std::vector<SaveAddress> own_addresses() const
    {
        return {{PLAYER_SCOPE, with_step(item, "PropertiesList", index)}};
    }

    std::vector<std::pair<const char*, std::int64_t>> given() const
    {
        std::vector<std::pair<const char*, std::int64_t>> out;
        const std::optional<std::int64_t> fields[] = {values.subtype, values.cost_value, values.param1,
                                                      values.param1_value, values.uses_per_day};
        for (size_t i = 0; i < std::size(PROP_FIELDS); ++i)
            if (fields[i]) out.emplace_back(PROP_FIELDS[i], *fields[i]);
        return out;
    }

    void apply(SaveEditor& ed) const
    {
        // Finding the property and checking every value come before the first write, so a value
        // that does not fit leaves all the trees unchanged.
        GffStruct& prop = SaveEditor::property_at(
            SaveEditor::item_at(SaveEditor::player_struct(ed.module_tree()), item), index);
        for (const auto& [label, value] : given()) {
            // UsesPerDay is the one field this edit may create. Another label the property lacks,
            // or one that holds no integer, is neither checked here nor written below.
            const GffField* f = prop.field(label);
            if (f && holds_int(*f))
                check_storable(QString::fromLatin1(label), f->type, value);
            else if (!f && Bytes(label) == USES_PER_DAY)
                check_storable(QString::fromLatin1(label), GffType::Byte, value);
        }
        const ChangeKey key{item, qint64(index)};
        PropertyOriginals& originals = property_originals(ed);
        // The originals are taken once, before the loop writes. Taken again on a second edit, they
        // would hold already edited values, and going back to the first state would no longer be
        // recognised.
        if (!originals.count(key))
            for (const char* label : PROP_FIELDS)
                originals[key][label] = prop.get_int(label);
        // A property copied from an area may lack UsesPerDay, which reads as 255: the field is
        // added, and taken out again when the uses go back to what it read as.
        const bool uses_added = !originals[key][USES_PER_DAY];
        for (Gff* tree : ed.character_trees()) {
            // Each tree is looked up and bounds-checked on its own, because a mirror may lack the
            // item or hold a shorter property list.
            GffStruct* at = item_in(*tree, item);
            GffList* props = at ? at->get_list("PropertiesList") : nullptr;
            if (!props || index < 0 || size_t(index) >= props->structs.size()) continue;
            GffStruct& p = props->structs[size_t(index)];
            for (const auto& [label, value] : given()) {
                GffField* f = p.field(label);
                if (Bytes(label) == USES_PER_DAY && uses_added && value == UNLIMITED_USES)
                    p.remove(USES_PER_DAY);
                else if (f && holds_int(*f))
                    store_int(*f, value);
                else if (!f && Bytes(label) == USES_PER_DAY)
                    add_uses_per_day(p, value);
            }
        }
        ed.mark_character_dirty();
        // The comparison covers all the editable fields, not just those given now. A cost value
        // taken from 2 to 5 and back to 2 leaves nothing different, so the staged entry is
        // withdrawn; if param1 is still changed, the entry stays.
        bool differs = false;
        for (const auto& [label, value] : originals[key])
            differs = differs || prop.get_int(label) != value;
        if (differs)
            ed.stage({PROPERTY_KIND, key, where, QStringLiteral("edited → %1").arg(label), PROPERTY_SLOTS});
        else
            ed.unstage(PROPERTY_KIND, key);
    }
};

struct AddItemProperty {
    static constexpr const char* NAME = "add_item_property";
    std::vector<SaveAddress> addresses() const { return with_player_aliases(own_addresses()); }
    GffPath item;
    NewProperty property;
    QString where;
    QString label;

    std::vector<SaveAddress> own_addresses() const
    {
        return {{PLAYER_SCOPE, with_step(item, "PropertiesList", std::nullopt)}};
    }

    int apply(SaveEditor& ed) const
    {
        // The result is not used: the call is there to raise an error when the module tree lacks
        // the item, before anything changes.
        SaveEditor::item_at(SaveEditor::player_struct(ed.module_tree()), item);
        // These types must match the ones make_property_struct stores. A cost value of 300 fits
        // its Word, whereas a cost table of 300 is too large for a Byte.
        check_storable(QStringLiteral("PropertyName"), GffType::Word, property.property_name);
        check_storable(QStringLiteral("Subtype"), GffType::Word, property.subtype);
        check_storable(QStringLiteral("CostTable"), GffType::Byte, property.cost_table);
        check_storable(QStringLiteral("CostValue"), GffType::Word, property.cost_value);
        if (property.param1) check_storable(QStringLiteral("Param1"), GffType::Byte, *property.param1);
        ed.mark_character_dirty();
        int new_index = -1;
        for (Gff* tree : ed.character_trees()) {
            GffStruct* at = item_in(*tree, item);
            if (!at) continue;
            if (!at->get_list("PropertiesList")) at->set("PropertiesList", GffField::list({}));
            GffList& props = *at->get_list("PropertiesList");
            GffStruct entry = make_property_struct(property.property_name, property.subtype,
                                                   property.cost_table, property.cost_value, property.param1);
            // The struct type is the entry's position, read before the push: a fourth property
            // gets type 3. The index returned comes from the first tree that has the item.
            entry.struct_type = std::uint32_t(props.structs.size());
            props.structs.push_back(std::move(entry));
            if (new_index < 0) new_index = int(props.structs.size()) - 1;
        }
        // Held keys are moved before the new property is staged. In the other order, the insertion
        // would also act on the key of the entry it describes.
        renumber(ed, {Renumbering::Shape::Insertion, PLAYER_SCOPE,
                      with_step(item, "PropertiesList", std::nullopt), new_index});
        ed.stage({PROP_ADD_KIND,
                  {item, qint64(new_index)},
                  where,
                  QStringLiteral("add %1").arg(label),
                  PROPERTY_SLOTS});
        return new_index;
    }
};

struct RemoveItemProperty {
    static constexpr const char* NAME = "remove_item_property";
    std::vector<SaveAddress> addresses() const { return with_player_aliases(own_addresses()); }
    GffPath item;
    int index = 0;
    QString where;
    QString label;

    std::vector<SaveAddress> own_addresses() const
    {
        return {{PLAYER_SCOPE, with_step(item, "PropertiesList", index)}};
    }

    void apply(SaveEditor& ed) const
    {
        SaveEditor::property_at(SaveEditor::item_at(SaveEditor::player_struct(ed.module_tree()), item),
                                index);
        // The lookup above has already raised an error if the module tree lacks the item, so from
        // here on the edit changes data.
        ed.mark_character_dirty();
        for (Gff* tree : ed.character_trees()) {
            GffStruct* at = item_in(*tree, item);
            GffList* props = at ? at->get_list("PropertiesList") : nullptr;
            if (!props || size_t(index) >= props->structs.size()) continue;
            props->structs.erase(props->structs.begin() + index);
            // Struct types follow positions, so the entries are numbered again after the erase.
            // Removing the middle one of types 0, 1, 2 leaves 0 and 2, which become 0 and 1.
            for (size_t i = 0; i < props->structs.size(); ++i)
                props->structs[i].struct_type = std::uint32_t(i);
        }
        renumber(ed, {Renumbering::Shape::Removal, PLAYER_SCOPE,
                      with_step(item, "PropertiesList", std::nullopt), index});
        // After a removal the next property takes over the index, so removing index 1 twice would
        // give the same key. The sequence number keeps the two removals as separate staged
        // entries.
        const qint64 seq = ed.next_sequence();
        ed.stage({PROP_REMOVE_KIND,
                  {item, qint64(index), seq},
                  where,
                  QStringLiteral("remove %1").arg(label),
                  REMOVED_PROPERTY_SLOTS});
    }
};

// Adds a copy of `source` to the carried inventory of both trees, with fresh ids throughout and
// on a free cell; returns the copy's id.
std::int64_t add_copy(SaveEditor& ed, const GffStruct& source, const QString& where, const QString& summary,
                      const InventoryFootprints* footprints = nullptr)
{
    ed.reserve_object_ids(object_ids_for_keyed_copy(source));
    GffStruct copy = copy_with_fresh_ids(ed, source);
    copy.struct_type = 0;
    const GffValue* own = copy.get("ObjectId");
    // The copy's own ObjectId identifies the staged entry. If the copy has none stored as an
    // integer, a new id is drawn for the entry and the return value, but it is not written into
    // the copy.
    const std::int64_t id =
        own && std::holds_alternative<std::int64_t>(*own) ? std::get<std::int64_t>(*own) : ed.new_object_id();
    const GffList* carried = SaveEditor::player_struct(ed.module_tree()).get_list("ItemList");
    std::optional<int> at;
    if (carried) {
        // The grid placement takes a list of structs, so the single copy is wrapped and then taken
        // back with its cell set. It is placed against the module tree's inventory, and that
        // result goes to every tree.
        std::vector<GffStruct> placed{copy};
        place_on_inventory_grid(*carried, placed, footprints);
        copy = std::move(placed.front());
        // Taken before the loop pushes the copy, while the list's size is still the position the
        // copy will get: with 7 items carried, it lands at 7.
        at = int(carried->structs.size());
    }
    for (Gff* tree : ed.character_trees()) {
        GffStruct* player = nullptr;
        try {
            player = &SaveEditor::player_struct(*tree);
        } catch (const SaveEditError&) {
            continue; // a mirror without a character is skipped
        }
        // The same finished copy goes into each tree, so its ids and cell agree between them. A
        // player without an ItemList is passed over; no list is created.
        if (GffList* items = player->get_list("ItemList")) items->structs.push_back(copy);
    }
    if (at)
        renumber(ed, {Renumbering::Shape::Insertion, PLAYER_SCOPE, {{Bytes("ItemList"), std::nullopt}}, *at});
    ed.mark_character_dirty();
    ed.stage({ADD_ITEM_KIND, {qint64(id)}, where, summary});
    return id;
}

const SaveAddress CARRIED_LIST{PLAYER_SCOPE, {{Bytes("ItemList"), std::nullopt}}};

struct AddItemCopy {
    static constexpr const char* NAME = "add_item_copy";
    std::vector<SaveAddress> addresses() const { return with_player_aliases(own_addresses()); }
    GffPath source;
    std::optional<QString> where;

    std::vector<SaveAddress> own_addresses() const { return {{PLAYER_SCOPE, source}, CARRIED_LIST}; }

    std::int64_t apply(SaveEditor& ed) const
    {
        // Held by value because add_copy grows the carried list, and a reference into that list
        // could dangle once it reallocates.
        const GffStruct item = SaveEditor::item_at(SaveEditor::player_struct(ed.module_tree()), source);
        const QString resref = text_of(item.get_bytes("TemplateResRef")).trimmed();
        const QString shown = where ? *where : resref.isEmpty() ? QStringLiteral("item") : resref;
        return add_copy(ed, item, shown, QStringLiteral("added a copy to inventory"));
    }
};

bool is_item_with_resref(const GffStruct& s, const QString& resref)
{
    return s.contains("BaseItem") &&
           text_of(s.get_bytes("TemplateResRef")).compare(resref, Qt::CaseInsensitive) == 0;
}

// Returns the first match in field order, depth first, or null. It enters both single structs and
// lists, so items nested in other objects are found too, and a struct is tested before its
// contents.
const GffStruct* find_item(const GffStruct& s, const QString& resref)
{
    if (is_item_with_resref(s, resref)) return &s;
    for (const GffStruct::Entry& e : s.fields) {
        if (const auto* box = std::get_if<Box<GffStruct>>(&e.field.value)) {
            if (const GffStruct* found = find_item(**box, resref)) return found;
        } else if (const auto* list = std::get_if<GffList>(&e.field.value)) {
            for (const GffStruct& child : list->structs)
                if (const GffStruct* found = find_item(child, resref)) return found;
        }
    }
    return nullptr;
}

// With area_path, that exact place is copied and resref serves just as the label when `where` is
// absent. Without it, the area is searched for the first item with that resref, so among several
// alike the path is what picks one out.
struct AddItemFromArea {
    static constexpr const char* NAME = "add_item_from_area";
    std::vector<SaveAddress> addresses() const { return with_player_aliases(own_addresses()); }
    QString area;
    QString resref;
    std::optional<GffPath> area_path;
    std::optional<QString> where;

    std::vector<SaveAddress> own_addresses() const
    {
        if (area_path) return {{area, *area_path}, CARRIED_LIST};
        return {CARRIED_LIST};
    }

    std::int64_t apply(SaveEditor& ed) const
    {
        const GffStruct& root = ed.area_tree(area).root;
        const GffStruct* found = nullptr;
        if (area_path) {
            // A path may resolve to something other than an item; BaseItem is the mark that tells
            // an item apart here, as it is in the search by resref.
            found = resolve_path(root, *area_path).structure;
            if (!found || !found->contains("BaseItem"))
                throw SaveEditError(QStringLiteral("item path %1 does not resolve in area %2")
                                        .arg(render_gff_path(*area_path, save_code_page(ed)), quoted(area)));
        } else {
            found = find_item(root, resref);
            if (!found)
                throw SaveEditError(
                    QStringLiteral("could not find item %1 in area %2").arg(quoted(resref), quoted(area)));
        }
        const GffStruct source = *found;
        return add_copy(ed, source, where.value_or(resref), QStringLiteral("added a copy from %1").arg(area));
    }
};

// Sets a field that may be there already, keeping its type and place; a new one goes last.
// A field of another kind than the value (a hostile file's) is replaced in its place.
void set_keeping_type(GffStruct& s, const char* label, GffType type, GffValue value)
{
    // The `type` argument matters when the field is absent or of the wrong kind. A StackSize
    // stored as a Word takes the value 1 and stays a Word though Byte is passed, while one stored
    // as text is replaced by a Byte.
    GffField* f = s.field(label);
    const bool text = std::holds_alternative<Bytes>(value);
    if (f && text && (f->type == GffType::CExoString || f->type == GffType::CResRef)) {
        f->value = std::move(value);
    } else if (f && !text && holds_int(*f)) {
        store_int(*f, std::get<std::int64_t>(value));
    } else {
        s.set_scalar(label, type, std::move(value));
    }
}

// Picks the item with the fewest fields; on a tie the earlier one stays, so counts of 40, 32 and
// 32 choose the second. A null or empty list, or one with no BaseItem in it, gives null.
const GffStruct* simplest_item(const GffList* list)
{
    const GffStruct* best = nullptr;
    if (list)
        for (const GffStruct& s : list->structs)
            if (s.contains("BaseItem") && (!best || s.fields.size() < best->fields.size())) best = &s;
    return best;
}

// Builds the widget from an item the character already has: copies it, strips what is particular
// to it, overwrites its identity and flags, and gives it a single property. A character with no
// item at all is refused.
struct AddRecomputeItem {
    static constexpr const char* NAME = "add_recompute_item";
    std::vector<SaveAddress> addresses() const { return with_player_aliases(own_addresses()); }
    QString where;
    InventoryFootprints footprints;

    std::vector<SaveAddress> own_addresses() const { return {CARRIED_LIST}; }

    std::int64_t apply(SaveEditor& ed) const
    {
        const GffStruct& player = SaveEditor::player_struct(ed.module_tree());
        // Worn items are considered only when nothing carried can serve.
        const GffStruct* donor = simplest_item(player.get_list("ItemList"));
        if (!donor) donor = simplest_item(player.get_list("Equip_ItemList"));
        if (!donor)
            throw SaveEditError(QStringLiteral("character has no item to model the recompute widget on"));
        // A copy, so the removals and overwrites below do not touch the character's own item.
        GffStruct item = *donor;
        item.struct_type = 0;
        // Nothing of the donor's own: not a bag's contents (the widget is no container), not its
        // description.
        for (const char* label :
             {"VarTable", "ModelPart2", "ModelPart3", "ItemList", "Description", "DescIdentified", "Comment"})
            item.remove(label);
        set_keeping_type(item, "Tag", GffType::CExoString, Bytes(RECOMPUTE_TAG));
        set_keeping_type(item, "TemplateResRef", GffType::CResRef, Bytes(RECOMPUTE_TAG));
        item.set("LocalizedName", GffField::locstring(LocString::of(RECOMPUTE_NAME)));
        // Writes a field only if the donor has it, so the widget gains none of these fields that
        // its model lacked. BaseItem is sure to be there, since simplest_item requires it.
        auto set_if_present = [&](const char* label, std::int64_t value) {
            if (item.contains(label)) set_keeping_type(item, label, GffType::Byte, value);
        };
        set_if_present("BaseItem", 24);
        set_if_present("ModelPart1", 1);
        set_if_present("xModelPart1", 1);
        for (auto [label, value] : {std::pair{"StackSize", 1},
                                    {"Identified", 1},
                                    {"Stolen", 0},
                                    {"Plot", 0},
                                    {"Cursed", 0},
                                    {"Charges", 0},
                                    {"Cost", 0},
                                    {"AddCost", 0},
                                    {"Hidden", 0},
                                    {"Dropable", 1},
                                    {"Pickpocketable", 1},
                                    {"Useable", 1}})
            set_if_present(label, value);
        // Activating the item's unique power runs the script its tag names.
        GffStruct power = make_property_struct(15, 335, 3, 13);
        // Replaces the donor's whole list, so none of its properties carry over. The one entry
        // keeps struct type 0, which is its position.
        item.set("PropertiesList", GffField::list(GffList({power})));
        return add_copy(ed, item, where, QStringLiteral("added the Recompute PRC Features widget"),
                        &footprints);
    }
};

} // namespace

std::vector<EditableItem> player_items(SaveEditor& editor)
{
    return player_items(SaveEditor::player_struct(editor.module_tree()));
}

// Worn items come first, then the carried ones with their contents. For a worn item, the path uses
// the position in the list and the slot uses the struct type: the second entry with struct type 16
// has path index 1 and slot 16.
std::vector<EditableItem> player_items(const GffStruct& player)
{
    std::vector<EditableItem> out;
    if (const GffList* worn = player.get_list("Equip_ItemList"))
        for (size_t i = 0; i < worn->structs.size(); ++i)
            out.push_back(editable_item(worn->structs[i], {{Bytes("Equip_ItemList"), int(i)}},
                                        std::int64_t(worn->structs[i].struct_type)));
    carried_items(player, {}, out);
    return out;
}

// Returns a complete property with struct type 0; a caller that appends it to a longer list must
// set the type to its position, as AddItemProperty does.
GffStruct make_property_struct(std::int64_t property_name, std::int64_t subtype, std::int64_t cost_table,
                               std::int64_t cost_value, std::optional<std::int64_t> param1)
{
    GffStruct p(0);
    p.set("PropertyName", GffField::integer(GffType::Word, property_name));
    p.set("Subtype", GffField::integer(GffType::Word, subtype));
    p.set("CostTable", GffField::integer(GffType::Byte, cost_table));
    p.set("CostValue", GffField::integer(GffType::Word, cost_value));
    // An absent param1 is stored as 255. UsesPerDay is written out as 255 as well, so for a
    // property made here a later SetProperty back to 255 stores the number and does not remove the
    // field.
    p.set("Param1", GffField::integer(GffType::Byte, param1.value_or(255)));
    p.set("Param1Value", GffField::integer(GffType::Byte, 0));
    p.set("ChanceAppear", GffField::integer(GffType::Byte, 100));
    p.set("UsesPerDay", GffField::integer(GffType::Byte, 255));
    p.set("Useable", GffField::integer(GffType::Byte, 1));
    p.set("CustomTag", GffField::string(GffType::CExoString, Bytes()));
    return p;
}

void set_property(SaveEditor& editor, const GffPath& item, int index, const PropertyValues& values,
                  const QString& where, const QString& label)
{
    editor.record(SetProperty{item, index, values, where, label});
}

// Returns the new property's index, which the other property edits accept until a removal earlier
// in the list shifts it.
int add_item_property(SaveEditor& editor, const GffPath& item, const NewProperty& property,
                      const QString& where, const QString& label)
{
    return editor.record(AddItemProperty{item, property, where, label});
}

void remove_item_property(SaveEditor& editor, const GffPath& item, int index, const QString& where,
                          const QString& label)
{
    editor.record(RemoveItemProperty{item, index, where, label});
}

std::int64_t add_item_copy(SaveEditor& editor, const GffPath& source, const std::optional<QString>& where)
{
    return editor.record(AddItemCopy{source, where});
}

std::int64_t add_item_from_area(SaveEditor& editor, const QString& area_resref, const QString& item_resref,
                                const std::optional<GffPath>& area_path, const std::optional<QString>& where)
{
    return editor.record(AddItemFromArea{area_resref, item_resref, area_path, where});
}

std::int64_t add_recompute_item(SaveEditor& editor, const QString& where,
                                const InventoryFootprints& footprints)
{
    return editor.record(AddRecomputeItem{where, footprints});
}

// Maps each baseitems row index to the cells that item covers. If the table is missing or reading
// it throws, the map is empty.
InventoryFootprints inventory_footprints(const TableReader& tables)
{
    InventoryFootprints out;
    std::optional<Table2da> table;
    try {
        table = tables.read_2da(QStringLiteral("baseitems"));
    } catch (const std::exception&) {
        return out; // a table lookup never fails its caller: every item takes one cell
    }
    if (!table) return out;
    // A hak's table may say anything: an item covers at least one cell and never more than a row.
    const auto cells = [](const std::optional<QStringView>& text) {
        // Text that is not a number counts as 1, and numbers are held to 1 through 10: "2" gives
        // 2, "0" gives 1 and "14" gives 10.
        bool ok = false;
        const int n = text ? text->trimmed().toInt(&ok) : 0;
        return ok ? std::clamp(n, 1, 10) : 1;
    };
    for (const Table2da::RowView row : *table)
        out[row.index()] = Footprint{cells(row.cell(u"InvSlotWidth")), cells(row.cell(u"InvSlotHeight"))};
    return out;
}

void renumber_item_state(SaveEditor& ed, const Renumbering& r)
{
    // Fills a second map because keys may move onto ones still in use: after an insertion at 1,
    // key 1 becomes 2 while the old 2 has yet to become 3. Keys that get no new form are dropped,
    // so a property that moves into a removed one's index does not inherit its original values.
    PropertyOriginals& originals = property_originals(ed);
    PropertyOriginals moved;
    for (auto& [key, values] : originals)
        if (const std::optional<ChangeKey> k = renumbered_key(key, PROPERTY_SLOTS, r))
            moved[*k] = std::move(values);
    originals = std::move(moved);
}

} // namespace quillmoor
