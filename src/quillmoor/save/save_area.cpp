/*
 * Decodes one area of a save into an AreaContents, and the save's factions into a list. The area's
 * GIT resource gives its stores, creatures, containers and counts, and must be readable; the ARE
 * resource adds the name, size and flags, and losing it costs only those. The readers share one
 * GffWalk for each resource and look at each struct through a Fields. Items get the path of list
 * labels and positions that leads to them in the GIT, so their place there can be found again.
 * Read and decode errors are logged and end in an empty result.
 */
#include "quillmoor/save/save_area.h"

#include "brinmarch/formats/erf_reader.h"
#include "brinmarch/formats/on_demand_gff.h"
#include "brinmarch/game_data/item_names.h"
#include "quillmoor/save/save_game.h"

#include <QLoggingCategory>
#include <QStringList>

#include <map>

namespace quillmoor
{

using namespace brinmarch;

namespace
{

Q_LOGGING_CATEGORY(log_area, "quillmoor.save_area", QtWarningMsg)

bool is_integer_type(quint32 type)
{
    // Relies on the order of GffType: the integer types are numbered up to Int64, and the text,
    // list and other types come after it.
    return type <= quint32(GffType::Int64);
}

bool is_text_type(quint32 type)
{
    return type == quint32(GffType::CExoString) || type == quint32(GffType::CResRef) ||
           type == quint32(GffType::CExoLocString);
}

// One struct's fields, decoded only when asked and only when the type fits, so a field of an
// unexpected type reads as absent however broken its data is.
class Fields
{
public:
    // Keeps a reference to the walk, which must outlive this object. Without a resolver, name()
    // has only the inline text to go by.
    Fields(GffWalk& walk, qint64 index, const ItemNameResolver* resolver = nullptr)
        : m_walk(walk), m_fields(walk.fields(index)), m_map(gff_field_map(m_fields)), m_resolver(resolver)
    {
    }

    // The first field of the label that is a list; empty when there is none.
    std::vector<quint32> list(const char* label) const
    {
        // Goes through the fields in order and not through the map, so a field of the same label
        // but another type does not hide a list that follows it.
        for (const GffFieldRef& f : m_fields)
            if (f.type == quint32(GffType::List) && f.label == QLatin1String(label))
                return gff_list(m_walk.value(f));
        return {};
    }

    // The fallback stands for a missing field, a type that is not an integer and a value that
    // yields none, so a caller that must tell these from a stored 0 passes -1.
    qint64 integer(const char* label, qint64 fallback) const
    {
        const GffFieldRef* f = find(label);
        if (!f || !is_integer_type(f->type)) return fallback;
        return on_demand_integer(m_walk.value(*f)).value_or(fallback);
    }

    QString text(const char* label) const
    {
        // The type is checked before the value is decoded. The text is not trimmed here, unlike in
        // name().
        const GffFieldRef* f = find(label);
        return f && is_text_type(f->type) ? on_demand_text(m_walk.value(*f)) : QString();
    }

    // A name: the inline text trimmed, else the talk table's text of its StrRef.
    QString name(const char* label) const
    {
        const GffFieldRef* f = find(label);
        if (!f || !is_text_type(f->type)) return {};
        const QString inline_text = on_demand_text(m_walk.value(*f)).trimmed();
        // The talk table is asked only when the inline text is blank, a resolver was given and the
        // field is a localised string, the one text type here that carries a StrRef.
        if (!inline_text.isEmpty() || !m_resolver || f->type != quint32(GffType::CExoLocString))
            return inline_text;
        const qint32 strref = m_walk.gff().read_locstring_strref(f->raw);
        // A negative StrRef refers to no entry, so the name stays empty and the caller picks its
        // own substitute.
        if (strref < 0) return {};
        return m_resolver->name_for(strref).value_or(QString()).trimmed();
    }

private:
    const GffFieldRef* find(const char* label) const
    {
        // The pointer leads into m_map, which does not change after construction, so it is good
        // for as long as this object lives.
        const auto it = m_map.constFind(QLatin1String(label));
        return it == m_map.constEnd() ? nullptr : &*it;
    }

    GffWalk& m_walk;
    // Must stay declared before m_map: members are initialised in this order, and the map is built
    // from these fields.
    std::vector<GffFieldRef> m_fields;
    GffFieldMap m_map;
    const ItemNameResolver* m_resolver;
};

// An index picks one element of the list; without one, the step means the list as a whole, as in
// the git_path of a store, creature or container.
PathStep step(const char* label, std::optional<int> index)
{
    return PathStep{Bytes(label), index};
}

// Works on a copy, so one parent path can be extended for each of its children in turn.
GffPath extended(const GffPath& path, const char* label, std::optional<int> index)
{
    GffPath out = path;
    out.push_back(step(label, index));
    return out;
}

// Gives the item and everything inside it their paths below `path`.
void set_paths(InventoryItem& item, const GffPath& path)
{
    // An item at ("Creature List", 2), ("ItemList", 0) gives the second thing inside it the same
    // path plus ("ItemList", 1), and so on down through nested bags.
    for (size_t j = 0; j < item.contents.size(); ++j)
        set_paths(item.contents[j], extended(path, "ItemList", int(j)));
    item.git_path = path;
}

// The items of one list, each with its path: `holder` and then (label, position).
std::vector<InventoryItem> read_items(GffWalk& walk, const std::vector<quint32>& elements,
                                      const GffPath& holder, const char* label)
{
    std::vector<InventoryItem> items;
    items.reserve(elements.size());
    for (size_t i = 0; i < elements.size(); ++i) {
        items.push_back(BicFileReader::read_item(walk, elements[i]));
        // No element is skipped, so `i` is the item's position in the file's list as well as in
        // the result.
        set_paths(items.back(), extended(holder, label, int(i)));
    }
    return items;
}

void resolve(const ItemNameResolver* resolver, std::vector<InventoryItem>& items)
{
    // Without a resolver the items stay as they were read.
    if (resolver) resolver->resolve_items(items);
}

// Filled completely before read_area_contents copies anything from it, so an ARE that fails
// half-way leaves no mix of read and default values.
struct Metadata {
    QString name;
    QString tileset;
    qint64 width = 0;
    qint64 height = 0;
    qint64 flags = 0;
};

Metadata read_metadata(const Bytes& are, const ItemNameResolver* resolver)
{
    const OnDemandGff gff(are);
    GffWalk walk(gff, GffWalk::SharedStructs::allowed);
    const Fields root(walk, 0, resolver);
    Metadata m;
    m.name = root.name("Name");
    m.tileset = root.text("Tileset").trimmed();
    m.width = root.integer("Width", 0);
    m.height = root.integer("Height", 0);
    m.flags = root.integer("Flags", 0);
    return m;
}

// Two levels share the label "StoreList": the root's list holds the stores, and each store's own
// list holds its panels, whose ItemLists hold the goods.
void read_stores(GffWalk& walk, const Fields& root, const ItemNameResolver* resolver, AreaContents& out)
{
    const std::vector<quint32> stores = root.list("StoreList");
    for (size_t s = 0; s < stores.size(); ++s) {
        const Fields f(walk, stores[s], resolver);
        Store store;
        store.tag = f.text("Tag");
        store.name = f.name("LocName");
        if (store.name.isEmpty()) store.name = store.tag.isEmpty() ? QStringLiteral("Store") : store.tag;
        // An absent gold, identify price or maximum price reads as -1, which keeps it apart from a
        // stored 0; the markups fall back to 0.
        store.store_gold = f.integer("StoreGold", -1);
        store.markup = f.integer("MarkUp", 0);
        store.markdown = f.integer("MarkDown", 0);
        store.identify_price = f.integer("IdentifyPrice", -1);
        store.max_buy_price = f.integer("MaxBuyPrice", -1);
        store.black_market = f.integer("BlackMarket", 0) != 0;
        const GffPath at_store{step("StoreList", int(s))};
        const std::vector<quint32> panels = f.list("StoreList");
        for (size_t p = 0; p < panels.size(); ++p) {
            const Fields panel(walk, panels[p]);
            std::vector<InventoryItem> items =
                read_items(walk, panel.list("ItemList"), extended(at_store, "StoreList", int(p)), "ItemList");
            // The panels are flattened into one list, so an item's place in store.items is not its
            // place in the file. With panels of two and three items, store.items[2] has a path
            // ending in ("StoreList", 1), ("ItemList", 0).
            std::move(items.begin(), items.end(), std::back_inserter(store.items));
        }
        resolve(resolver, store.items);
        // The store as a whole is given the ItemList of its panel 0, whichever panels its items
        // came from.
        store.git_path = extended(extended(at_store, "StoreList", 0), "ItemList", std::nullopt);
        out.stores.push_back(std::move(store));
    }
}

void read_creatures(GffWalk& walk, const Fields& root, const ItemNameResolver* resolver, AreaContents& out)
{
    const std::vector<quint32> creatures = root.list("Creature List");
    for (size_t c = 0; c < creatures.size(); ++c) {
        const Fields f(walk, creatures[c], resolver);
        const QString first = f.name("FirstName");
        const QString last = f.name("LastName");
        const QString tag = f.text("Tag");
        // Either the first name or the tag is enough to hide a creature. It is only counted, but
        // `c` still moves on: with a hidden creature at 0, the next one is out.creatures[0] and
        // keeps the path ("Creature List", 1).
        if (first == QLatin1String(HIDDEN_CREATURE_FIRST_NAME) || tag == QLatin1String(HIDDEN_CREATURE_TAG)) {
            ++out.hidden_creatures;
            continue;
        }
        CreatureRef creature;
        QStringList names;
        // Empty parts are left out so that a creature with only one name gets no stray space.
        for (const QString& n : {first, last})
            if (!n.isEmpty()) names << n;
        creature.name = names.join(QLatin1Char(' '));
        if (creature.name.isEmpty()) creature.name = tag.isEmpty() ? QStringLiteral("(creature)") : tag;
        creature.tag = tag;
        creature.gold = f.integer("Gold", 0);
        const GffPath at_creature{step("Creature List", int(c))};
        creature.equipped = BicFileReader::read_equipped(walk, f.list("Equip_ItemList"));
        for (size_t k = 0; k < creature.equipped.size(); ++k) {
            // Numbered by place in what read_equipped returned, so the path is right only while
            // that holds one entry for each list element, in the file's order.
            set_paths(creature.equipped[k].item, extended(at_creature, "Equip_ItemList", int(k)));
            if (resolver) {
                // resolve_items takes a vector, so the single item is wrapped in one and put back
                // afterwards.
                std::vector<InventoryItem> one{std::move(creature.equipped[k].item)};
                resolver->resolve_items(one);
                creature.equipped[k].item = std::move(one.front());
            }
        }
        creature.carried = read_items(walk, f.list("ItemList"), at_creature, "ItemList");
        resolve(resolver, creature.carried);
        creature.git_path = extended(at_creature, "ItemList", std::nullopt);
        out.creatures.push_back(std::move(creature));
    }
}

// Takes the placeables already listed by read_git, and turns those that can hold items into
// containers.
void read_containers(GffWalk& walk, const std::vector<quint32>& placeables, const ItemNameResolver* resolver,
                     AreaContents& out)
{
    for (size_t n = 0; n < placeables.size(); ++n) {
        const Fields f(walk, placeables[n], resolver);
        const std::vector<quint32> elements = f.list("ItemList");
        // An empty chest still opens; scenery never does unless it holds something.
        if (elements.empty() && f.integer("HasInventory", 0) == 0) continue;
        Container container;
        container.tag = f.text("Tag");
        container.name = f.name("LocName");
        if (container.name.isEmpty())
            container.name = container.tag.isEmpty() ? QStringLiteral("Container") : container.tag;
        // `n` counts the placeables skipped above too, so it is the position in the file and not
        // in out.containers.
        const GffPath at_placeable{step("Placeable List", int(n))};
        container.items = read_items(walk, elements, at_placeable, "ItemList");
        resolve(resolver, container.items);
        container.git_path = extended(at_placeable, "ItemList", std::nullopt);
        out.containers.push_back(std::move(container));
    }
}

// `kind` is the word AreaContents::count is asked with, `label` the list's name in the GIT.
struct CountedList {
    const char* kind;
    const char* label;
};

// The labels must match the file letter for letter: some have a space before "List" and some do
// not.
constexpr CountedList COUNTED_LISTS[] = {
    {"placeables", "Placeable List"}, {"doors", "Door List"},        {"triggers", "TriggerList"},
    {"encounters", "Encounter List"}, {"waypoints", "WaypointList"}, {"sounds", "SoundList"},
};

AreaContents read_git(const Bytes& git, const QString& resref, const ItemNameResolver* resolver)
{
    const OnDemandGff gff(git);
    // The game never shares a struct between two places, but other writers may; the walk's
    // budget keeps that linear in the file's size.
    GffWalk walk(gff, GffWalk::SharedStructs::allowed);
    // Needs no resolver, since only lists are taken from the root.
    const Fields root(walk, 0);
    AreaContents out;
    out.resref = resref;
    read_stores(walk, root, resolver, out);
    read_creatures(walk, root, resolver, out);
    const std::vector<quint32> placeables = root.list("Placeable List");
    read_containers(walk, placeables, resolver, out);
    // Counts whole lists, scenery included: five placeables of which two are chests give a count
    // of 5 and two containers.
    for (const CountedList& counted : COUNTED_LISTS)
        out.counts.emplace_back(QString::fromLatin1(counted.kind), qint64(root.list(counted.label).size()));
    return out;
}

// The resource's bytes, or none when the archive lacks it or cannot be read.
std::optional<Bytes> archive_bytes(ErfReader& reader, const QString& sav_path, const QString& resref,
                                   int res_type)
{
    try {
        const std::optional<ErfResource> resource = reader.find_resource(sav_path, resref, res_type);
        // A missing resource is an ordinary answer and is not logged; only a failed read is.
        if (!resource) return std::nullopt;
        return reader.read_resource_bytes(sav_path, *resource);
    } catch (const std::exception& e) {
        qCWarning(log_area, "%s.%s of %s could not be read: %s", qUtf8Printable(resref),
                  qUtf8Printable(extension_for_res_type(res_type)), qUtf8Printable(sav_path), e.what());
        return std::nullopt;
    }
}

// Reads the names first and the standings second, then joins them: a faction's ID in RepList is
// its position in FactionList.
std::vector<Faction> decode_factions(const Bytes& fac)
{
    const OnDemandGff gff(fac);
    GffWalk walk(gff, GffWalk::SharedStructs::allowed);
    const Fields root(walk, 0);
    std::vector<Faction> factions;
    for (quint32 element : root.list("FactionList")) {
        const Fields f(walk, element);
        Faction faction;
        faction.name = f.text("FactionName");
        faction.global_faction = f.integer("FactionGlobal", 0) != 0;
        factions.push_back(std::move(faction));
    }
    // Faction 0 is the player's. An entry naming a faction first and the player second gives
    // that faction's standing and wins over one the other way round, whatever their order.
    std::map<qint64, qint64> standing;
    for (quint32 element : root.list("RepList")) {
        const Fields f(walk, element);
        // An entry lacking either ID gets -1 there and meets neither condition below, so it is
        // ignored.
        const qint64 first = f.integer("FactionID1", -1);
        const qint64 second = f.integer("FactionID2", -1);
        const qint64 rep = f.integer("FactionRep", -1);
        // With (2, 0) at 80 and (0, 2) at 30, faction 2 gets 80: the assignment replaces an
        // earlier 30, and try_emplace leaves an earlier 80 alone. Between entries of the same
        // direction, the last wins in the first form and the first in the second.
        if (second == 0 && first >= 0)
            standing[first] = rep;
        else if (first == 0 && second >= 0)
            standing.try_emplace(second, rep);
    }
    for (size_t i = 0; i < factions.size(); ++i) {
        Faction& faction = factions[i];
        // Numbered from 0 like the IDs, so the substitute name shows which faction RepList means.
        if (faction.name.isEmpty()) faction.name = QStringLiteral("Faction %1").arg(i);
        // A faction without an entry keeps the default reputation and the flag that says so.
        if (const auto it = standing.find(qint64(i)); it != standing.end()) {
            faction.reputation_to_pc = it->second;
            faction.reputation_is_default = false;
        }
    }
    return factions;
}

} // namespace

QString AreaContents::dimensions() const
{
    // Either size being 0, as when the ARE was not read, gives no text. Width 8 and height 6 give
    // "8×6".
    if (width == 0 || height == 0) return {};
    return QString::number(width) + QChar(0x00D7) + QString::number(height);
}

QString AreaContents::terrain() const
{
    QStringList words;
    if (interior) words << QStringLiteral("interior");
    if (underground) words << QStringLiteral("underground");
    if (natural) words << QStringLiteral("natural");
    // "exterior" appears only when no flag is set: an area that is just natural reads "natural",
    // and one with the first and last flags reads "interior, natural".
    return words.isEmpty() ? QStringLiteral("exterior") : words.join(QStringLiteral(", "));
}

qint64 AreaContents::count(const QString& kind) const
{
    for (const auto& [k, n] : counts)
        if (k == kind) return n;
    // An unknown kind gives 0, the same as an empty list.
    return 0;
}

std::optional<AreaContents> read_area_contents(const Bytes& git, const std::optional<Bytes>& are,
                                               const QString& resref, const ItemNameResolver* resolver)
{
    std::optional<AreaContents> out;
    try {
        out = read_git(git, resref, resolver);
    } catch (const std::exception& e) {
        qCWarning(log_area, "area %s could not be decoded: %s", qUtf8Printable(resref), e.what());
        return std::nullopt;
    }
    // The resref stands until the ARE gives a name that is not blank.
    out->name = resref;
    if (are) {
        try {
            const Metadata m = read_metadata(*are, resolver);
            if (!m.name.isEmpty()) out->name = m.name;
            out->tileset = m.tileset;
            out->width = m.width;
            out->height = m.height;
            out->interior = (m.flags & AREA_FLAG_INTERIOR) != 0;
            out->underground = (m.flags & AREA_FLAG_UNDERGROUND) != 0;
            out->natural = (m.flags & AREA_FLAG_NATURAL) != 0;
        } catch (const std::exception& e) {
            qCWarning(log_area, "area %s: its .are could not be decoded: %s", qUtf8Printable(resref),
                      e.what());
        }
    }
    return out;
}

std::optional<AreaContents> read_area_contents(const QString& sav_path, const QString& resref,
                                               const ItemNameResolver* resolver)
{
    ErfReader reader;
    const std::optional<Bytes> git = archive_bytes(reader, sav_path, resref, RES_TYPE_GIT);
    // Without a GIT there is no area to show, so the ARE is not even looked for.
    if (!git) return std::nullopt;
    return read_area_contents(*git, archive_bytes(reader, sav_path, resref, RES_TYPE_ARE), resref, resolver);
}

// The result does not tell a missing resource from an unreadable one; only the log does.
std::optional<Bytes> read_archive_resource(const QString& sav_path, const QString& resref, int res_type)
{
    ErfReader reader;
    return archive_bytes(reader, sav_path, resref, res_type);
}

std::vector<Faction> read_factions(const QString& sav_path)
{
    ErfReader reader;
    try {
        std::optional<ErfResource> resource =
            reader.find_resource(sav_path, QStringLiteral("repute"), RES_TYPE_FAC);
        if (!resource) {
            // With no resource named "repute", the first one of the same type in the archive's
            // listing is used.
            for (const ErfResource& r : reader.list_resources(sav_path)) {
                if (r.res_type == RES_TYPE_FAC) {
                    resource = r;
                    break;
                }
            }
        }
        // An empty list means either no faction resource or a failed read; the latter also leaves
        // a warning.
        if (!resource) return {};
        return decode_factions(reader.read_resource_bytes(sav_path, *resource));
    } catch (const std::exception& e) {
        qCWarning(log_area, "factions of %s could not be read: %s", qUtf8Printable(sav_path), e.what());
        return {};
    }
}

} // namespace quillmoor
