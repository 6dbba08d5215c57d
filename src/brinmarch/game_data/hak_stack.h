#pragma once

#include "brinmarch/game_data/table_reader.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace brinmarch
{

struct GffStruct;
class KeyBifReader;

// Resource type of an NWScript source.
inline constexpr std::uint16_t RES_TYPE_NSS = 2009;

// The search path of one save: its module's haks, highest priority first, over the base game.
// The first hak holding a 2DA wins; only when none does the base game's KEY/BIF answer. An
// immutable value: two stacks are equal (and hash alike) when their haks and game folder are,
// which is how callers notice that a save's hak list changed.
//
// Safe from any thread. Hak directories and KEY indexes are kept in process-wide caches keyed
// on each file's size and times, so results match a fresh read of the files.
class HakStack final : public TableReader
{
public:
    HakStack() = default;
    explicit HakStack(QStringList haks, std::optional<QString> game_root = std::nullopt)
        : m_haks(std::move(haks)), m_game_root(std::move(game_root))
    {
    }

    // The stack for a module's hak names (see hak_names_from_module): <hak_folder>/<name>.hak
    // for each name, trimmed, that is installed; others are skipped with a debug line. Without
    // a hak folder the stack has no haks.
    static HakStack for_module(const QStringList& hak_names, const std::optional<QString>& hak_folder,
                               const std::optional<QString>& game_folder = std::nullopt);

    // Installed hak files in priority order; a hak listed twice stands twice.
    const QStringList& haks() const { return m_haks; }
    const std::optional<QString>& game_root() const { return m_game_root; }

    // The winning copy of a 2DA: the first hak that holds it, else the base game. A copy that
    // is empty text is absent, and the base game is then not asked.
    std::optional<Table2da> read_2da(const QString& name) const override;

    // The base game's copy, ignoring the haks (tells base content from a hak's replacement).
    bool has_read_base_2da() const override { return true; }
    std::optional<Table2da> read_base_2da(const QString& name) const override;

    // A script source from the haks only; the base game is never asked.
    bool has_read_script() const override { return true; }
    std::optional<QString> read_script(const QString& name) const override;

    // The text (Latin-1) of resource `name` of `type` from the first hak holding it, then, for
    // 2DA tables with `base`, from the base game.
    std::optional<QString> read_text(const QString& name, std::uint16_t type, bool base = true) const;

    friend bool operator==(const HakStack& a, const HakStack& b)
    {
        return a.m_haks == b.m_haks && a.m_game_root == b.m_game_root;
    }
    friend bool operator!=(const HakStack& a, const HakStack& b) { return !(a == b); }

private:
    QStringList m_haks;
    std::optional<QString> m_game_root;
};

std::size_t qHash(const HakStack& stack, std::size_t seed = 0) noexcept;

// The hak names of a module's Mod_HakList, in order (first = highest priority), empty names
// left out. Empty for a null root, a missing list or a list field of another type.
QStringList hak_names_from_module(const GffStruct* module_root);

// The base game's KEY index of `game_folder` (the first KEY of KeyBifReader::for_install that
// indexes something), read once per process and shared by everything that reads the base game
// through it: hak stacks and the item art's sources. Read again when a KEY file changes; null
// without a usable KEY.
std::shared_ptr<const KeyBifReader> base_game_key(const std::optional<QString>& game_folder);

// Empties the process-wide caches of hak directories and KEY indexes (tests, benchmarks).
void clear_hak_stack_caches();

} // namespace brinmarch

template <> struct std::hash<brinmarch::HakStack> {
    std::size_t operator()(const brinmarch::HakStack& stack) const noexcept
    {
        return brinmarch::qHash(stack);
    }
};
