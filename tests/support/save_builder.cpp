/*
 * Builds a save as a Parts value in memory, then writes it to disk as a folder. Parts come from
 * code, from a given character file or from the corpus; pack_sav serializes them into one archive
 * and write_save puts it beside the loose files. The player record exists twice, in Mod_PlayerList
 * and as player.bic, and area names exist in Mod_Area_list and as archive entries, so the builders
 * keep each pair in step. write_padded_save does its own packing and writing, and snapshot reads a
 * finished folder back.
 */
#include "support/save_builder.h"

#include "brinmarch/formats/gff_reader.h"
#include "brinmarch/formats/gff_writer.h"
#include "brinmarch/game_data/character.h"
#include "support/corpus.h"
#include "support/erf_builder.h"
#include "support/gff_fields.h"
#include "support/gff_samples.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

using namespace brinmarch;
using namespace gff_fields;

namespace save_builder
{

namespace
{

// The tag doubles as display name and template ResRef, so it has to fit the 16 characters of a
// ResRef, which nw_it_contain001 fills exactly. struct_type becomes the struct's own GFF type: 0
// or 1 in the item lists below, 16 and 2 for the two worn items.
GffStruct item(std::uint32_t struct_type, std::int64_t object_id, const char* tag, int base_item,
               std::vector<GffStruct> properties = {})
{
    GffStruct s(struct_type);
    s.set("ObjectId", dword(object_id));
    s.set("BaseItem", integer(base_item));
    s.set("LocalizedName", loc(tag));
    s.set("Tag", text(tag));
    s.set("TemplateResRef", resref(tag));
    s.set("StackSize", GffField::integer(GffType::Word, 1));
    s.set("Identified", byte(1));
    s.set("Cost", dword(100));
    s.set("PropertiesList", GffField::list(GffList(std::move(properties))));
    return s;
}

// Takes no input, so the two calls in synthetic_parts give the module and the loose player.bic the
// same record.
GffStruct player()
{
    GffStruct p(0xBEBE);
    p.set("ObjectId", dword(0x7F000001)); // a player's id sits above the placed objects'
    p.set("FirstName", loc("Aldra"));
    p.set("LastName", loc("Vennick"));
    p.set("Race", byte(1));
    p.set("Gender", byte(1));
    p.set("Str", byte(16));
    p.set("Dex", byte(14));
    p.set("Con", byte(14));
    p.set("Int", byte(15));
    p.set("Wis", byte(10));
    p.set("Cha", byte(8));
    p.set("HitPoints", GffField::integer(GffType::Short, 58));
    p.set("CurrentHitPoints", GffField::integer(GffType::Short, 58));
    p.set("RefSaveThrow", GffField::integer(GffType::Char, -1));
    p.set("Gold", dword(2480));
    p.set("Experience", dword(28000));
    p.set("Portrait", resref("po_hu_f_05_"));
    GffList classes;
    // Pairs of Class and ClassLevel: 5 and 3 add up to character level 8.
    for (auto [cls, level] : {std::pair{4, 5}, std::pair{10, 3}}) {
        GffStruct c(2);
        c.set("Class", integer(cls));
        c.set("ClassLevel", GffField::integer(GffType::Short, level));
        if (cls == 10) {
            GffList known, memorized;
            for (int spell : {44, 107, 167}) {
                GffStruct s(3);
                s.set("Spell", GffField::integer(GffType::Word, spell));
                known.structs.push_back(s);
                GffStruct m(3);
                m.set("Spell", GffField::integer(GffType::Word, spell));
                m.set("Ready", byte(1));
                memorized.structs.push_back(m);
            }
            c.set("KnownList1", GffField::list(std::move(known)));
            c.set("MemorizedList1", GffField::list(std::move(memorized)));
        }
        classes.structs.push_back(std::move(c));
    }
    p.set("ClassList", GffField::list(std::move(classes)));
    GffList skills;
    // A skill's place in the list is its number, so the zero ranks must stay: here skill 3 has
    // rank 8. The comma joins the push and the set into one loop body.
    for (int rank : {4, 0, 2, 8, 0, 6, 0, 3})
        skills.structs.push_back(GffStruct(0)), skills.structs.back().set("Rank", byte(rank));
    p.set("SkillList", GffField::list(std::move(skills)));
    GffList feats;
    for (int feat : {2, 3, 4, 41, 106, 107, 228})
        feats.structs.push_back(GffStruct(1)),
            feats.structs.back().set("Feat", GffField::integer(GffType::Word, feat));
    p.set("FeatList", GffField::list(std::move(feats)));
    GffStruct bag = item(0, 104, "nw_it_contain001", 66);
    // The contents must be in place before the bag is copied into the player's ItemList below; a
    // later change to this local would not reach the record.
    bag.set("ItemList", GffField::list(GffList(
                            {item(0, 105, "nw_it_mpotion001", 49), item(1, 106, "nw_it_gem007", 77)})));
    p.set("ItemList",
          GffField::list(GffList({item(0, 101, "nw_wswls001", 1, {item_property(6, 0, 2, 1)}),
                                  item(0, 102, "nw_it_mring001", 52, {item_property(40, 0, 9, 2)}), bag})));
    p.set("Equip_ItemList",
          GffField::list(GffList({item(16, 110, "nw_wswls002", 1, {item_property(6, 0, 2, 2)}),
                                  item(2, 111, "nw_aarcl004", 16)})));
    return p;
}

Area area(const char* resref_text, const char* name, bool with_store)
{
    Area a;
    a.resref = QString::fromLatin1(resref_text);
    a.are.file_type = "ARE ";
    a.are.root.set("Name", loc(name));
    a.are.root.set("Tag", text(resref_text));
    a.are.root.set("ResRef", resref(resref_text));
    a.are.root.set("Width", integer(8));
    a.are.root.set("Height", integer(8));
    a.git.file_type = "GIT ";
    GffStruct props(100);
    props.set("AmbientSndDay", integer(29));
    a.git.root.set("AreaProperties", GffField::structure(props));
    GffList stores;
    if (with_store) {
        GffStruct store(11);
        store.set("LocName", loc("Bree's Goods"));
        store.set("Tag", text("store_bree"));
        store.set("MarkUp", integer(100));
        store.set("MarkDown", integer(50));
        store.set("StoreGold", integer(-1));
        // StoreList occurs at two levels: the outer one lists stores, the inner one a store's
        // pages. The first ware is thus at StoreList[0], StoreList[0], ItemList[0].
        GffStruct page(0);
        page.set("ItemList",
                 GffField::list(GffList({item(0, 201, "nw_wblcl001", 7), item(1, 202, "nw_ashlw001", 57)})));
        store.set("StoreList", GffField::list(GffList({page})));
        stores.structs.push_back(store);
    }
    // Written in both cases: an area without a store gets an empty list, not a missing field.
    a.git.root.set("StoreList", GffField::list(std::move(stores)));
    GffStruct chest(9);
    chest.set("Tag", text("chest_01"));
    chest.set("HasInventory", byte(1));
    chest.set("ItemList", GffField::list(GffList({item(0, 301, "nw_it_gold001", 76)})));
    a.git.root.set("Placeable List", GffField::list(GffList({chest})));
    GffStruct var(0);
    var.set("Name", text("nVisited"));
    var.set("Type", dword(1));
    var.set("Value", integer(1));
    a.git.root.set("VarTable", GffField::list(GffList({var})));
    return a;
}

// Derives the module's area list from the areas themselves, in the same order. Callers run it
// after the last area is added, or the archive would hold areas the module doesn't name.
GffList area_list(const std::vector<Area>& areas)
{
    GffList list;
    for (const Area& a : areas) {
        GffStruct s(6);
        s.set("Area_Name", resref(a.resref.toLatin1().constData()));
        list.structs.push_back(s);
    }
    return list;
}

} // namespace

Parts synthetic_parts()
{
    Parts p;
    // Order counts: the first resref is the one Mod_Entry_Area names below, and write_padded_save
    // borrows the .are of areas[1] for its padding.
    p.areas = {area("bree_market", "Bree Market", true), area("bree_inn", "The Prancing Pony", false),
               area("old_road", "The Old Road", false), area("barrow_downs", "Barrow Downs", false)};
    Gff& m = p.module;
    m.file_type = "IFO ";
    m.root.set("Mod_ID", GffField::string(GffType::Void, QByteArray(16, '\x5a')));
    m.root.set("Mod_Name", loc("Quiet Roads"));
    m.root.set("Mod_Tag", text("QUIET_ROADS"));
    m.root.set("Mod_Entry_Area", resref("bree_market"));
    m.root.set("Mod_StartYear", dword(1372));
    m.root.set("Mod_StartMonth", byte(6));
    m.root.set("Mod_StartDay", byte(1));
    m.root.set("Mod_StartHour", byte(13));
    m.root.set("Mod_MinPerHour", byte(2));
    m.root.set("Mod_XPScale", byte(10));
    m.root.set("Mod_HakList", GffField::list({}));
    m.root.set("Mod_Area_list", GffField::list(area_list(p.areas)));
    GffList vars;
    for (auto [name, value] :
         {std::pair{"nQuestStage", 3}, std::pair{"nBanditsSlain", 12}, std::pair{"bMetAldo", 1}}) {
        GffStruct v(0);
        v.set("Name", text(name));
        v.set("Type", dword(1));
        v.set("Value", integer(value));
        vars.structs.push_back(v);
    }
    m.root.set("VarTable", GffField::list(std::move(vars)));
    m.root.set("Mod_PlayerList", GffField::list(GffList({player()})));
    p.repute = Gff{};
    p.repute->file_type = "FAC ";
    p.repute->root.set("FactionList", GffField::list({}));
    Gff bic;
    bic.file_type = "BIC ";
    bic.root = player();
    p.player_bic = write_gff(bic);
    p.screenshot =
        QByteArray::fromHex("000002000000000000000000010001001800") + QByteArray("\x20\x40\x60", 3);
    return p;
}

Parts parts_with_player(const QByteArray& player_bic)
{
    // The given bytes are kept as they are for the loose file and parsed for the module, so both
    // hold the same character. An exception from read_gff goes on to the caller.
    Parts parts = synthetic_parts();
    parts.player_bic = player_bic;
    parts.module.root.set("Mod_PlayerList", GffField::list(GffList({read_gff(player_bic).root})));
    return parts;
}

std::optional<Parts> realistic_parts()
{
    const QString module = corpus::find(QStringLiteral("gff/module.ifo"));
    const QString bic = corpus::find(QStringLiteral("gff/testwizardpc1.bic"));
    const QString are = corpus::find(QStringLiteral("gff/test_area.are"));
    const QString git = corpus::find(QStringLiteral("gff/test_area.git"));
    const QString fac = corpus::find(QStringLiteral("gff/repute.fac"));
    if (module.isEmpty() || bic.isEmpty() || are.isEmpty() || git.isEmpty() || fac.isEmpty())
        return std::nullopt;
    Parts p;
    p.module = read_gff(corpus::read(module));
    p.player_bic = corpus::read(bic);
    p.module.root.set("Mod_PlayerList", GffField::list(GffList({read_gff(p.player_bic).root})));
    Area a;
    a.resref = QStringLiteral("test_area");
    a.are = read_gff(corpus::read(are));
    a.git = read_gff(corpus::read(git));
    p.areas.push_back(std::move(a));
    // Replaces the real module's own area list, so that it names just the one area packed here. It
    // reads p.areas and so has to follow the push above.
    p.module.root.set("Mod_Area_list", GffField::list(area_list(p.areas)));
    p.repute = read_gff(corpus::read(fac));
    const QString portrait = corpus::find(QStringLiteral("img/qfpp_001_L.tga"));
    if (!portrait.isEmpty()) p.screenshot = corpus::read(portrait);
    return p;
}

std::vector<QString> replayable_characters()
{
    std::vector<QString> out;
    for (const QString& path : corpus::files({QStringLiteral("gff")}, {QStringLiteral(".bic")})) {
        GffStruct root;
        try {
            root = read_gff(corpus::read(path)).root;
        } catch (const std::exception&) {
            continue;
        }
        const GffList* history = root.get_list("LvlStatList");
        const GffList* classes = root.get_list("ClassList");
        if (!history || !classes || history->structs.empty()) continue;
        // Levels are summed over all classes: 5 and 3 need exactly 8 history entries. A missing
        // Class is tested as -1 and a missing level adds 0. An empty ClassList sums to 0 and
        // fails, as the history isn't empty here.
        bool base = true;
        qint64 levels = 0;
        for (const GffStruct& c : classes->structs) {
            base = base && is_base_class(c.get_int("Class").value_or(-1));
            levels += c.get_int("ClassLevel").value_or(0);
        }
        if (base && qint64(history->structs.size()) == levels) out.push_back(path);
    }
    return out;
}

// Recurses through list fields only, with `at` holding the path of `s` itself. On a hit `s` is the
// item, so the path ends at the item and leaves out PropertiesList. Searching from the synthetic
// player, the second item in the bag would have the path ItemList[2], ItemList[1].
std::optional<std::pair<GffPath, int>> cast_spell_without_uses(const GffStruct& s, GffPath at)
{
    for (const GffStruct::Entry& e : s.fields) {
        const auto* list = std::get_if<GffList>(&e.field.value);
        if (!list) continue;
        for (size_t i = 0; i < list->structs.size(); ++i) {
            const GffStruct& child = list->structs[i];
            if (e.label == "PropertiesList") {
                // A property without PropertyName gives an empty optional, which doesn't equal 15.
                // Properties are checked here and not searched further.
                if (child.get_int("PropertyName") == 15 && !child.contains("UsesPerDay"))
                    return std::pair{at, int(i)};
                continue;
            }
            // A fresh copy for each child, so the step taken for one sibling isn't left in the
            // path of the next.
            GffPath deeper = at;
            deeper.push_back({e.label, int(i)});
            if (auto found = cast_spell_without_uses(child, deeper)) return found;
        }
    }
    return std::nullopt;
}

// An area's two resources share one name and differ in type number, 2012 for the .are and 2023 for
// the .git. An empty repute adds no entry.
QByteArray pack_sav(const Parts& parts)
{
    std::vector<erf_builder::Resource> resources;
    resources.push_back({QStringLiteral("module"), 2014, write_gff(parts.module)});
    for (const Area& a : parts.areas) {
        resources.push_back({a.resref, 2012, write_gff(a.are)});
        resources.push_back({a.resref, 2023, write_gff(a.git)});
    }
    if (parts.repute) resources.push_back({QStringLiteral("repute"), 2038, write_gff(*parts.repute)});
    return erf_builder::build(resources, erf_builder::TAG_SAV);
}

QString write_save(const QString& saves_dir, const QString& folder_name, const Parts& parts)
{
    const QString folder = QDir(saves_dir).filePath(folder_name);
    QDir().mkpath(folder);
    auto put = [&](const QString& name, const QByteArray& bytes) {
        QFile f(QDir(folder).filePath(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write test save file");
    };
    put(QStringLiteral("quiet_roads.sav"), pack_sav(parts));
    // The folder isn't cleared first: when these bytes are empty, a player.bic from an earlier
    // save in the same folder stays there.
    if (!parts.player_bic.isEmpty()) put(QStringLiteral("player.bic"), parts.player_bic);
    put(QStringLiteral("savenfo.txt"), parts.location.toUtf8());
    if (!parts.screenshot.isEmpty()) put(QStringLiteral("screen.tga"), parts.screenshot);
    return folder;
}

QString write_padded_save(const QString& saves_dir, const QString& folder_name, qint64 bytes, int variant)
{
    using namespace brinmarch;
    const Parts parts = synthetic_parts();
    Gff git = gff_samples::area_git(qint64(1) << 20);
    // Variant 0 gives 29, variant 1 gives 30. This has to precede write_gff, since all padding
    // areas share the bytes made there.
    git.root.get_struct("AreaProperties")
        ->set_scalar("AmbientSndDay", GffType::Int, std::int64_t(29 + variant));
    const QByteArray git_bytes = write_gff(git);
    const QByteArray are_bytes = write_gff(parts.areas[1].are);
    // Counts the whole .git trees that fit: with a tree of 1,048,576 bytes, a request for
    // 10,485,760 gives 10. A smaller request still gets one, and the rest of the archive comes on
    // top.
    const int pads = int(std::max<qint64>(1, bytes / git_bytes.size()));

    Gff module = parts.module;
    GffList* area_list = module.root.get_list("Mod_Area_list");
    std::vector<erf_builder::Resource> resources;
    QStringList pad_names;
    for (int i = 0; i < pads; ++i) {
        pad_names << QStringLiteral("pad_%1").arg(i, 4, 10, QLatin1Char('0'));
        GffStruct entry(6);
        entry.set("Area_Name", GffField::string(GffType::CResRef, pad_names.back().toLatin1()));
        area_list->structs.push_back(entry);
    }
    // Serialized after the loop, or the module wouldn't list the padding areas.
    resources.push_back({QStringLiteral("module"), 2014, write_gff(module)});
    for (const Area& a : parts.areas) {
        resources.push_back({a.resref, 2012, write_gff(a.are)});
        resources.push_back({a.resref, 2023, write_gff(a.git)});
    }
    for (const QString& pad : pad_names) {
        resources.push_back({pad, 2012, are_bytes});
        resources.push_back({pad, 2023, git_bytes});
    }
    // Dereferenced without a test because synthetic_parts sets repute; the loose files below
    // likewise skip the empty checks of write_save.
    resources.push_back({QStringLiteral("repute"), 2038, write_gff(*parts.repute)});

    const QString folder = QDir(saves_dir).filePath(folder_name);
    QDir().mkpath(folder);
    auto put = [&](const QString& name, const QByteArray& data) {
        QFile f(QDir(folder).filePath(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
            qFatal("cannot write test save file");
    };
    put(QStringLiteral("big.sav"), erf_builder::build(resources, erf_builder::TAG_SAV));
    put(QStringLiteral("player.bic"), parts.player_bic);
    put(QStringLiteral("savenfo.txt"), parts.location.toUtf8());
    put(QStringLiteral("screen.tga"), parts.screenshot);
    return folder;
}

std::vector<std::pair<QString, QByteArray>> snapshot(const QString& folder)
{
    std::vector<std::pair<QString, QByteArray>> out;
    // Hidden files are included and subfolders searched, but folders themselves aren't listed, so
    // an empty one leaves no trace in the result.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out.push_back({QDir(folder).relativeFilePath(path), corpus::read(path)});
    }
    // QDirIterator promises no order, so sorting by path is what lets two snapshots be compared
    // directly.
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace save_builder
