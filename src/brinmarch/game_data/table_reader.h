#pragma once

#include "brinmarch/formats/table_2da.h"

#include <QString>

#include <optional>

namespace brinmarch {

// Anything that can find a 2DA table by name (a resref without extension). The optional
// operations say whether a reader offers them; callers check before use and fall back when
// it does not.
class TableReader {
public:
    virtual ~TableReader() = default;

    // The table, or none when it is nowhere to be found.
    virtual std::optional<Table2da> read_2da(const QString& name) const = 0;

    // The base game's copy, ignoring haks.
    virtual bool has_read_base_2da() const { return false; }
    virtual std::optional<Table2da> read_base_2da(const QString& name) const { return std::nullopt; }

    // A script source from the haks.
    virtual bool has_read_script() const { return false; }
    virtual std::optional<QString> read_script(const QString& name) const { return std::nullopt; }
};

} // namespace brinmarch
