/*
 * Summarises a save by decoding the module resource in its archive into a ModuleSaveInfo. One pass
 * over the root struct sorts each field by its label into numbers, texts or lists, and gathers the
 * area resrefs on the way. The display names come after that pass, one archive lookup for each
 * area through the same reader. No module entry, or one that cannot be opened, gives no summary,
 * while a bad range or a broken body raises.
 */
#include "quillmoor/save/module_info.h"

#include "brinmarch/formats/erf_reader.h"
#include "brinmarch/formats/on_demand_gff.h"
#include "quillmoor/save/save_resources.h"

#include <QFileInfo>

#include <exception>
#include <utility>

namespace quillmoor
{

using namespace brinmarch;

namespace
{

constexpr int RES_ARE = 2012;
constexpr int RES_IFO = 2014;
constexpr quint32 TYPE_LOCSTRING = 12;

// Gives no name for a missing, out-of-range, unnamed or unreadable area, so one bad area costs its
// display name and not the whole summary.
std::optional<QString> area_name(ErfReader& reader, const QString& sav_path, const QString& resref)
{
    try {
        const std::optional<ErfResource> res = reader.find_resource(sav_path, resref, RES_ARE);
        if (!res || resource_range_problem(*res, QFileInfo(sav_path).size())) return std::nullopt;
        const OnDemandGff are(reader.read_resource_bytes(sav_path, *res));
        // Only struct 0 is visited, with no descent into lists, so this does without the GffWalk
        // that read_module_info needs against loops.
        for (const GffFieldRef& f : are.iter_struct_fields(0)) {
            if (f.label != QLatin1String("Name") || f.type != TYPE_LOCSTRING) continue;
            const QString name = on_demand_text(are.read_value(f.type, f.raw)).trimmed();
            // Blank counts as unnamed, or the caller would show an empty name in place of the
            // resref.
            if (name.isEmpty()) return std::nullopt;
            return name;
        }
    } catch (const std::exception&) {
        // An unreadable area keeps its resref as its name.
    }
    return std::nullopt;
}

} // namespace

QString ModuleSaveInfo::game_time() const
{
    // Year 0 is also the default, so a module without Mod_StartYear shows no time. Otherwise 1372,
    // 3, 7, 9 and 5 give "1372/03/07 09:05"; the year alone is not padded.
    if (year == 0) return QString();
    const QChar zero = QLatin1Char('0');
    return QStringLiteral("%1/%2/%3 %4:%5")
        .arg(year)
        .arg(month, 2, 10, zero)
        .arg(day, 2, 10, zero)
        .arg(hour, 2, 10, zero)
        .arg(minute, 2, 10, zero);
}

std::optional<ModuleSaveInfo> read_module_info(const QString& sav_path, bool read_area_names)
{
    ErfReader reader;
    const std::optional<ErfResource> module =
        reader.find_resource(sav_path, QStringLiteral("module"), RES_IFO);
    if (!module) return std::nullopt;
    // Refused before reading, so a damaged entry costs nothing however large it claims to be.
    if (const auto problem = resource_range_problem(*module, QFileInfo(sav_path).size()))
        throw FormatError(QStringLiteral("cannot read %1: %2").arg(sav_path, *problem));
    // Held in an optional so that it can be built inside the try and still be there for the walk
    // after it.
    std::optional<OnDemandGff> gff;
    try {
        gff.emplace(reader.read_resource_bytes(sav_path, *module));
    } catch (const std::exception&) {
        return std::nullopt; // a module.ifo whose header cannot be read: the save has no summary
    }

    // A hostile module.ifo could share or loop its structs; the walk keeps the cost linear
    // and turns such a file into a FormatError, as for a truncated body.
    GffWalk walk(*gff);
    ModuleSaveInfo info;
    const std::pair<const char*, qint64 ModuleSaveInfo::*> integers[] = {
        {"Mod_XPScale", &ModuleSaveInfo::xp_scale},
        {"Mod_StartYear", &ModuleSaveInfo::year},
        {"Mod_StartMonth", &ModuleSaveInfo::month},
        {"Mod_StartDay", &ModuleSaveInfo::day},
        {"Mod_StartHour", &ModuleSaveInfo::hour},
        {"Mod_StartMinute", &ModuleSaveInfo::minute},
        {"Mod_MinPerHour", &ModuleSaveInfo::minutes_per_hour},
        {"Mod_DawnHour", &ModuleSaveInfo::dawn_hour},
        {"Mod_DuskHour", &ModuleSaveInfo::dusk_hour},
    };
    const std::pair<const char*, QString ModuleSaveInfo::*> texts[] = {
        {"Mod_Name", &ModuleSaveInfo::name},
        {"Mod_Description", &ModuleSaveInfo::description},
        {"Mod_Tag", &ModuleSaveInfo::tag},
        {"Mod_Entry_Area", &ModuleSaveInfo::entry_area},
        {"Mod_MinGameVer", &ModuleSaveInfo::min_game_version},
    };
    QStringList resrefs;
    for (const GffFieldRef& field : walk.fields(0)) {
        bool done = false;
        for (const auto& [label, member] : integers) {
            if (field.label == QLatin1String(label)) {
                // A value that is no integer leaves the member as it was, yet the field is done:
                // its label matches nothing further down.
                if (const auto v = on_demand_integer(walk.value(field))) info.*member = *v;
                done = true;
                break;
            }
        }
        if (done) continue;
        for (const auto& [label, member] : texts) {
            if (field.label == QLatin1String(label)) {
                info.*member = on_demand_text(walk.value(field)).trimmed();
                done = true;
                break;
            }
        }
        if (done) continue;
        if (field.label == QLatin1String("Mod_Area_list")) {
            // Kept in a variable because `entries` points into it during the loop.
            const OnDemandValue value = walk.value(field);
            if (const auto* entries = std::get_if<std::vector<quint32>>(&value))
                for (quint32 entry : *entries)
                    for (const GffFieldRef& f : walk.fields(entry))
                        if (f.label == QLatin1String("Area_Name"))
                            resrefs.append(on_demand_text(walk.value(f)));
        } else if (field.label == QLatin1String("Mod_HakList")) {
            // Entries with an empty name are dropped here, while an empty area resref above is
            // kept.
            const OnDemandValue value = walk.value(field);
            if (const auto* entries = std::get_if<std::vector<quint32>>(&value))
                for (quint32 entry : *entries)
                    for (const GffFieldRef& f : walk.fields(entry))
                        if (f.label == QLatin1String("Mod_Hak"))
                            if (const QString name = on_demand_text(walk.value(f)); !name.isEmpty())
                                info.haks.append(name);
        } else if (field.label == QLatin1String("Mod_PlayerList")) {
            // Only the list's length is wanted, so the player structs are not walked.
            const OnDemandValue value = walk.value(field);
            if (const auto* entries = std::get_if<std::vector<quint32>>(&value))
                info.player_count = qint64(entries->size());
        }
    }

    info.areas.reserve(size_t(resrefs.size()));
    for (const QString& resref : resrefs) {
        std::optional<QString> name;
        if (read_area_names) name = area_name(reader, sav_path, resref);
        // Resref "inn01" named "The Inn" gives ("inn01", "The Inn"); without a readable name, or
        // with read_area_names off, it gives ("inn01", "inn01").
        info.areas.emplace_back(resref, name.value_or(resref));
    }
    return info;
}

} // namespace quillmoor
