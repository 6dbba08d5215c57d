#pragma once

#include "brinmarch/formats/table_2da.h"
#include "brinmarch/game_data/reference_files.h"

#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace brinmarch
{

// Haks of the user's hak folder read for the look tables before the base game, in order.
inline constexpr std::array<const char*, 4> LOOK_HAK_NAMES{"prc8_2das.hak", "prc_2das.hak", "cep2_add_cc.hak",
                                                           "cep2_core5.hak"};

// Values of portraits.2da's Sex column.
inline constexpr int SEX_MALE = 0;
inline constexpr int SEX_FEMALE = 1;

// The values a character's Appearance_Type and Portrait may take, from appearance.2da and
// portraits.2da. Custom content commonly extends both, so a fixed set of PRC and CEP haks is
// read before the base game, whatever the save lists. Tables and the lists made from them are
// built once, on first use. Safe from any thread.
class LookTables
{
public:
    struct PortraitEntry {
        QString resref; // BaseResRef as the table spells it, without the "po_" of packed names
        std::optional<int> sex;
        std::optional<int> race;
        bool humanoid() const { return sex == SEX_MALE || sex == SEX_FEMALE; }
        bool operator==(const PortraitEntry&) const = default;
    };

    // Shared per (game folder, hak folder) through the install memo.
    static std::shared_ptr<const LookTables> for_install(const std::optional<QString>& game_folder,
                                                         const std::optional<QString>& hak_folder);

    // `hak_paths` in priority order; those that are not files are dropped.
    LookTables(const std::optional<QString>& game_folder, const QStringList& hak_paths);
    ~LookTables();
    LookTables(const LookTables&) = delete;
    LookTables& operator=(const LookTables&) = delete;

    // The look haks of `hak_folder` that exist, in LOOK_HAK_NAMES order.
    static QStringList look_haks(const std::optional<QString>& hak_folder);

    bool available() const;
    // Appearance id -> label with underscores as spaces, for rows whose LABEL is set.
    const IdTextMap& appearance_options() const;
    // The label, or "#" and the id.
    QString appearance_name(qint64 id) const;
    // portraits.2da rows with a BaseResRef, the first of each spelling ignoring case.
    const std::vector<PortraitEntry>& portrait_entries() const;
    const QStringList& portrait_resrefs() const;

    // appearance or portraits (or any name), read once; absent when found nowhere or empty.
    std::optional<Table2da> read_table(const QString& name) const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace brinmarch
