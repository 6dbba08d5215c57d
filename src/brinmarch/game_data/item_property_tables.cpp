/*
 * Turns the raw numbers of item properties into readable labels by following references from one
 * 2DA table to another. A property type picks a row of itempropdef, a cell of that row names a
 * further table, and the rows of that table become an id-to-text map. read_table is the way to a
 * table: it asks the PRC hak first, then the base game, and keeps the answer, a miss included.
 * label_map builds on it and shares the finished maps. One mutex in State covers both caches and
 * is not recursive, so read_table must not be called with it held.
 */
#include "brinmarch/game_data/item_property_tables.h"

#include "brinmarch/file_lookup.h"
#include "brinmarch/formats/erf_reader.h"
#include "brinmarch/formats/key_bif_reader.h"
#include "brinmarch/game_data/install_memo.h"
#include "brinmarch/game_data/item_names.h"
#include "brinmarch/game_data/table_reader.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <mutex>
#include <tuple>
#include <unordered_map>

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

namespace brinmarch {

// ---- Item property tables

namespace
{

// A sign disqualifies the text, so "-1" and "+5" are not taken for talk table references, though
// toLongLong would accept them.
bool is_ascii_digits(QStringView text)
{
    if (text.isEmpty()) return false;
    for (QChar c : text)
        if (c < u'0' || c > u'9') return false;
    return true;
}

QString spaced(QStringView label)
{
    return label.toString().replace(u'_', u' ');
}

// Folds null and empty into one value and normalises the path, so "/games/nwn/" and "/games/nwn"
// make the same memo key.
std::optional<QString> clean_folder(const std::optional<QString>& folder)
{
    if (!folder || folder->isEmpty()) return std::nullopt;
    return QDir::cleanPath(*folder);
}

} // namespace

// Tries the names in array order and stops at the first hit: with both haks in the folder,
// prc8_2das.hak wins and prc_2das.hak is ignored.
std::optional<QString> find_prc_2das_hak(const std::optional<QString>& hak_folder)
{
    if (!hak_folder || hak_folder->isEmpty()) return std::nullopt;
    for (const char* name : PRC_2DAS_HAK_NAMES)
        if (auto path = find_in_folder(*hak_folder, QString::fromLatin1(name))) return path;
    return std::nullopt;
}

// The fields above the mutex are set by the constructors and not changed afterwards, which is why
// label_map may use tlk without the lock. Depending on the constructor, at most one of key_bif and
// base is set.
struct ItemPropertyTables::State {
    std::optional<KeyBifReader> key_bif;
    std::shared_ptr<const TableReader> base;
    std::optional<QString> prc_hak;
    std::optional<TlkTable> tlk;

    mutable std::mutex mutex; // guards the reader and the cache
    mutable ErfReader erf;
    // A stored nullopt means the table was looked for and is absent, so a miss is not searched for
    // again.
    mutable std::unordered_map<QString, std::optional<Table2da>> cache;
    // The maps are const once stored, so callers go on using them outside the lock. The empty key
    // stands for an unset table name and holds an empty map.
    mutable std::unordered_map<QString, std::shared_ptr<const IdTextMap>> labels; // by table name
};

std::shared_ptr<const ItemPropertyTables>
ItemPropertyTables::for_install(const std::optional<QString>& game_folder,
                                const std::optional<QString>& hak_folder)
{
    using Key = std::tuple<std::optional<QString>, std::optional<QString>>;
    static auto memo = by_install<ItemPropertyTables, Key>([](const Key& key) {
        const auto& [game, haks] = key;
        std::optional<TlkTable> tlk;
        // Without a game folder there is no talk table, and label_map then takes its texts from
        // the Label column.
        if (game) tlk = load_tlk(dialog_tlk_path(game));
        return std::make_shared<const ItemPropertyTables>(game, find_prc_2das_hak(haks), tlk);
    });
    return memo(Key(clean_folder(game_folder), clean_folder(hak_folder)));
}

ItemPropertyTables::ItemPropertyTables(const std::optional<QString>& game_folder,
                                       const std::optional<QString>& prc_hak,
                                       const std::optional<TlkTable>& talk_table)
    : m_state(std::make_unique<State>())
{
    m_state->key_bif = KeyBifReader::for_install(game_folder);
    // The file check happens once, here. A hak that appears in the folder later is not noticed by
    // this object.
    if (prc_hak && QFileInfo(*prc_hak).isFile()) m_state->prc_hak = prc_hak;
    m_state->tlk = talk_table;
}

// Leaves key_bif empty, which is what makes read_table turn to base.
ItemPropertyTables::ItemPropertyTables(std::shared_ptr<const TableReader> base,
                                       const std::optional<QString>& prc_hak,
                                       const std::optional<TlkTable>& talk_table)
    : m_state(std::make_unique<State>())
{
    m_state->base = std::move(base);
    if (prc_hak && QFileInfo(*prc_hak).isFile()) m_state->prc_hak = prc_hak;
    m_state->tlk = talk_table;
}

// Defaulted here because unique_ptr needs the complete State to destroy it, and the header only
// declares that type.
ItemPropertyTables::~ItemPropertyTables() = default;

// Holds the lock from the cache check to the insert, so two threads asking for one table do not
// both read it, and the ErfReader serves one call at a time. The caller gets its own copy of the
// table.
std::optional<Table2da> ItemPropertyTables::read_table(const QString& name) const
{
    State& s = *m_state;
    const QString key = name.toLower();
    std::lock_guard lock(s.mutex);
    if (auto it = s.cache.find(key); it != s.cache.end()) return it->second;

    std::optional<Table2da> table;
    std::optional<QString> text;
    // Tells "the hak has this table" apart from "its bytes could be read". An entry that fails to
    // read still hides the base game's table, and the result is absent.
    bool from_hak = false;
    if (s.prc_hak) {
        if (auto res = s.erf.find_resource(*s.prc_hak, key, RES_TYPE_2DA)) {
            from_hak = true;
            try {
                text = QString::fromLatin1(s.erf.read_resource_bytes(*s.prc_hak, *res));
            } catch (const std::exception&) {
                // A table lookup never fails its caller: an unreadable table is an absent one.
                text.reset();
            }
        }
    }
    if (!from_hak) {
        if (s.key_bif) {
            text = s.key_bif->read_2da_text(key);
        } else if (s.base) {
            // This reader hands back a parsed table, so text stays empty and the parse step below
            // leaves the result alone.
            table = s.base->read_2da(key);
        }
    }
    if (text && !text->isEmpty()) table = parse_2da(*text);
    s.cache.emplace(key, table);
    return table;
}

bool ItemPropertyTables::available() const
{
    return read_table(QStringLiteral("iprp_costtable")).has_value();
}

std::optional<QString> ItemPropertyTables::def_cell(qint64 property_type, QStringView column) const
{
    // Rows are int, so the range is checked before the cast: 4294967308 would otherwise narrow to
    // 12 and pass for a bonus feat.
    if (property_type < 0 || property_type > std::numeric_limits<int>::max()) return std::nullopt;
    const std::optional<Table2da> defs = read_table(QStringLiteral("itempropdef"));
    if (!defs) return std::nullopt;
    const std::optional<QStringView> cell = defs->cell(int(property_type), column);
    if (!cell || Table2da::is_unset(*cell)) return std::nullopt;
    // The cell is a view into the local table copy, so its text must be copied out before that
    // copy dies.
    return cell->toString();
}

// Gives an empty map, not null, for an unset name or an absent table, and caches that as well.
// Callers such as cost_options can therefore dereference the result unchecked.
std::shared_ptr<const IdTextMap> ItemPropertyTables::label_map(const QString& table_name) const
{
    const QString key = Table2da::is_unset(table_name) ? QString() : table_name.toLower();
    {
        std::lock_guard lock(m_state->mutex);
        if (auto it = m_state->labels.find(key); it != m_state->labels.end()) return it->second;
    }
    // Built without the lock, since read_table takes it. Two threads may both build the same map;
    // try_emplace at the end keeps the first one stored and hands it to the later builder too.
    auto built = std::make_shared<IdTextMap>();
    IdTextMap& labels = *built;
    const std::optional<Table2da> table = key.isEmpty() ? std::nullopt : read_table(key);
    if (table) {
        const std::optional<TlkTable>& tlk = m_state->tlk;
        for (const Table2da::RowView row : *table) {
            // With a talk table, Name "1234" gives the text of entry 1234. If that is missing or
            // empty, or Name is no number, Label is used, so "Fire_Damage" reads "Fire Damage".
            // Row 7 without a Label is shown as "7", so no row is left out.
            const QStringView name = row.cell(u"Name").value_or(QStringView(u"****"));
            if (tlk && is_ascii_digits(name)) {
                bool ok = false;
                const qint64 strref = name.toLongLong(&ok);
                // Digits alone can still overflow qint64, as twenty nines do; such a row falls
                // through to its Label.
                if (ok) {
                    const std::optional<QString> text = tlk->get(strref);
                    if (text && !text->isEmpty()) {
                        labels[row.index()] = *text;
                        continue;
                    }
                }
            }
            const std::optional<QStringView> label = row.cell(u"Label");
            labels[row.index()] =
                label && !Table2da::is_unset(*label) ? spaced(*label) : QString::number(row.index());
        }
    }
    std::lock_guard lock(m_state->mutex);
    return m_state->labels.try_emplace(key, std::move(built)).first->second;
}

// Goes through iprp_costtable, whose Name cell holds the name of the actual cost table. The shared
// map is copied, so a caller may change its result without touching the cache.
IdTextMap ItemPropertyTables::cost_options(qint64 cost_table) const
{
    if (cost_table < 0 || cost_table > std::numeric_limits<int>::max()) return {};
    const std::optional<Table2da> index = read_table(QStringLiteral("iprp_costtable"));
    if (!index) return {};
    // A missing row or cell reads as unset.
    const QString name = index->cell(int(cost_table), u"Name").value_or(QStringView(u"****")).toString();
    return *label_map(name);
}

std::shared_ptr<const IdTextMap> ItemPropertyTables::subtype_options(qint64 property_type) const
{
    // The reference maps are shared read-only, which protects them as well as a copy would.
    // Without shipped names the property's own table offers its labels.
    std::shared_ptr<const IdTextMap> shipped;
    if (property_type == PROPERTY_BONUS_FEAT) shipped = feat_subtype_names();
    if (property_type == PROPERTY_CAST_SPELL) shipped = spell_subtype_names();
    if (property_type == PROPERTY_ONHIT_CAST_SPELL) shipped = onhit_spell_subtype_names();
    for (int skill_type : SKILL_SUBTYPE_PROPERTIES)
        if (property_type == skill_type) shipped = skill_subtype_names();
    // An empty reference map counts as none, so the property then goes on to the table named in
    // its SubTypeResRef cell.
    if (shipped && !shipped->empty()) return shipped;
    const std::optional<QString> table = def_cell(property_type, u"SubTypeResRef");
    // Null means the property names no subtype table. A table that is named but cannot be found
    // gives an empty map instead.
    if (!table) return nullptr;
    return label_map(*table);
}

std::shared_ptr<const IdTextMap> ItemPropertyTables::param1_options(qint64 property_type) const
{
    const std::optional<QString> table = def_cell(property_type, u"Param1ResRef");
    if (!table) return nullptr;
    return label_map(*table);
}

// The number is a row of iprp_costtable, the id that cost_options takes.
std::optional<int> ItemPropertyTables::cost_table_for(qint64 property_type) const
{
    const std::optional<QString> cell = def_cell(property_type, u"CostTableResRef");
    if (!cell) return std::nullopt;
    return parse_int_cell(*cell);
}

std::optional<QString> ItemPropertyTables::property_name_label(qint64 property_type) const
{
    const std::optional<QString> label = def_cell(property_type, u"Label");
    if (!label) return std::nullopt;
    return spaced(*label);
}

std::vector<int> ItemPropertyTables::property_ids() const
{
    std::vector<int> ids;
    const std::optional<Table2da> defs = read_table(QStringLiteral("itempropdef"));
    if (!defs) return ids;
    QList<int> rows = defs->row_indices();
    // Sorting here keeps the ascending result independent of the order row_indices delivers.
    std::sort(rows.begin(), rows.end());
    for (int row : rows) {
        const std::optional<QStringView> label = defs->cell(row, u"Label");
        if (label && !Table2da::is_unset(*label)) ids.push_back(row);
    }
    return ids;
}

} // namespace brinmarch
