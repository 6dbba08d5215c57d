#pragma once

#include "brinmarch/formats/table_2da.h"
#include "brinmarch/formats/tlk_reader.h"
#include "brinmarch/game_data/item_properties.h"

#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace brinmarch {

class TableReader;

// The names the PRC pack's 2DA hak goes by in different releases, most recent first.
inline constexpr std::array<const char*, 2> PRC_2DAS_HAK_NAMES{"prc8_2das.hak", "prc_2das.hak"};

// Property types whose subtypes come from the shipped reference maps, never from a 2DA.
inline constexpr int PROPERTY_BONUS_FEAT = 12;
inline constexpr int PROPERTY_CAST_SPELL = 15;
inline constexpr int PROPERTY_ONHIT_CAST_SPELL = 82;
inline constexpr std::array<int, 2> SKILL_SUBTYPE_PROPERTIES{52, 29};

// The first of PRC_2DAS_HAK_NAMES that is a file in `hak_folder`.
std::optional<QString> find_prc_2das_hak(const std::optional<QString>& hak_folder);

// What an item property's raw numbers mean, read from the game's iprp_* tables: the PRC 2DA hak
// of the user's hak folder when there is one, else the base game. One set serves every save of
// an install, so the save's own hak stack is not asked. Tables are read once each, on first
// need, and kept for the object's life. Safe from any thread.
class ItemPropertyTables final : public CostOptionsSource
{
public:
    // Shared per (game folder, hak folder) through the install memo.
    static std::shared_ptr<const ItemPropertyTables> for_install(const std::optional<QString>& game_folder,
                                                                 const std::optional<QString>& hak_folder);

    // The base game's KEY/BIF of `game_folder`; the PRC hak is kept only when it is a file.
    explicit ItemPropertyTables(const std::optional<QString>& game_folder,
                                const std::optional<QString>& prc_hak = std::nullopt,
                                const std::optional<TlkTable>& talk_table = std::nullopt);
    // As above with any table reader standing for the base game (a folder of loose 2DAs).
    ItemPropertyTables(std::shared_ptr<const TableReader> base, const std::optional<QString>& prc_hak,
                       const std::optional<TlkTable>& talk_table);
    ~ItemPropertyTables() override;
    ItemPropertyTables(const ItemPropertyTables&) = delete;
    ItemPropertyTables& operator=(const ItemPropertyTables&) = delete;

    // True when iprp_costtable can be read.
    bool available() const;

    // CostValue row -> label of the cost table `cost_table` of iprp_costtable; empty when the id
    // or its table is missing.
    IdTextMap cost_options(qint64 cost_table) const override;
    // Subtype row -> label; null when the property has no subtype table. The feat, spell,
    // on-hit spell and skill types hand out the shared reference maps.
    std::shared_ptr<const IdTextMap> subtype_options(qint64 property_type) const;
    // Param1 row -> label; null when the property has no Param1 table.
    std::shared_ptr<const IdTextMap> param1_options(qint64 property_type) const;
    // Every property type with a label, ascending.
    std::vector<int> property_ids() const;
    std::optional<int> cost_table_for(qint64 property_type) const;
    // The itempropdef label with underscores as spaces.
    std::optional<QString> property_name_label(qint64 property_type) const;

    // The table `name` (lower-cased), read once: absent when found nowhere or empty.
    std::optional<Table2da> read_table(const QString& name) const;

private:
    struct State;
    std::optional<QString> def_cell(qint64 property_type, QStringView column) const;
    std::shared_ptr<const IdTextMap> label_map(const QString& table_name) const;

    std::unique_ptr<State> m_state;
};

} // namespace brinmarch
