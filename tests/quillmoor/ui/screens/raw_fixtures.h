#pragma once

// Property tables, stand-in services, paths into the synthetic save and the tree's cells, for the
// Raw Data screen's tests and pictures.
#include "brinmarch/game_data/item_property_tables.h"
#include "support/memory_table_reader.h"
#include "support/stand_in_services.h"

#include <QModelIndex>

namespace raw_fixtures
{

using namespace quillmoor;
using namespace quillmoor::ui;
using brinmarch::GffField;
using brinmarch::GffList;
using brinmarch::GffPath;
using brinmarch::GffStruct;
using brinmarch::GffType;

// The three tables chain by row number: row 6 of the definitions names cost table 2, row 2 of the
// cost table list names IPRP_MELEECOST, and that table has the values 1 to 3. Changing one number
// breaks the lookup, and with it the ids the tests expect.
inline std::shared_ptr<const brinmarch::ItemPropertyTables> fixture_tables()
{
    auto reader = std::make_shared<MemoryTableReader>();
    reader->add(QStringLiteral("itempropdef"),
                QStringLiteral("2DA V2.0\n\n    Name Label SubTypeResRef CostTableResRef Param1ResRef\n"
                               "6   1    Enhancement_Bonus ****  2               ****\n"));
    reader->add(QStringLiteral("iprp_costtable"),
                QStringLiteral("2DA V2.0\n\n   Name Label\n2 IPRP_MELEECOST Melee\n"));
    reader->add(QStringLiteral("iprp_meleecost"),
                QStringLiteral("2DA V2.0\n\n   Name Label\n1 **** Plus_1\n2 **** Plus_2\n3 **** Plus_3\n"));
    return std::make_shared<brinmarch::ItemPropertyTables>(reader, std::nullopt, std::nullopt);
}

struct StandIn : ui_test::StandInServices {
    StandIn() { m_editing = true; }
    std::shared_ptr<const brinmarch::ItemPropertyTables> m_tables;

    std::shared_ptr<const brinmarch::ItemPropertyTables> property_tables() const override { return m_tables; }
};

inline GffPath path_of(std::initializer_list<std::pair<const char*, std::optional<int>>> steps)
{
    GffPath path;
    for (const auto& [label, index] : steps)
        path.push_back({QByteArray(label), index});
    return path;
}

inline const GffPath PLAYERS = path_of({{"Mod_PlayerList", std::nullopt}});

inline const GffPath PLAYER = path_of({{"Mod_PlayerList", 0}});

inline const GffPath ITEMS = path_of({{"Mod_PlayerList", 0}, {"ItemList", std::nullopt}});

inline const GffPath FIRST_ITEM = path_of({{"Mod_PlayerList", 0}, {"ItemList", 0}});

inline const GffPath PROPERTY = path_of({{"Mod_PlayerList", 0}, {"ItemList", 0}, {"PropertiesList", 0}});

// A cell of the tree as the view shows it.
inline QString cell(const QModelIndex& index, int column)
{
    return index.siblingAtColumn(column).data().toString();
}

} // namespace raw_fixtures
