#pragma once

#include "brinmarch/formats/table_2da.h"
#include "brinmarch/formats/tlk_reader.h"
#include "brinmarch/game_data/item_properties.h"
#include "brinmarch/game_data/table_reader.h"

#include <optional>

// Cost-table labels read through any table reader, the way the game's property tables name
// them: iprp_costtable's Name column names the table; each row is labelled by its Name StrRef
// in the talk table when there is one, else its Label with underscores as spaces, else its
// index. For tests of property descriptions over real 2DA files.
class TableCostOptions : public brinmarch::CostOptionsSource
{
public:
    explicit TableCostOptions(const brinmarch::TableReader& tables,
                              std::optional<brinmarch::TlkTable> tlk = std::nullopt)
        : m_tables(tables), m_tlk(std::move(tlk))
    {
    }

    brinmarch::IdTextMap cost_options(qint64 cost_table) const override;

private:
    const brinmarch::TableReader& m_tables;
    std::optional<brinmarch::TlkTable> m_tlk;
};
