#pragma once

#include "brinmarch/errors.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>

class QRegularExpression;

namespace brinmarch
{

inline constexpr std::uint16_t RES_TYPE_MDL = 2002;
inline constexpr std::uint16_t RES_TYPE_PLT = 6;
inline constexpr std::uint16_t RES_TYPE_TXI = 2022;
inline constexpr std::uint16_t RES_TYPE_DDS = 2033;
inline constexpr std::uint16_t RES_TYPE_TGA = 3;

// The resource types of item art: models and the textures they use.
inline const std::set<std::uint16_t> ART_TYPES{RES_TYPE_MDL, RES_TYPE_TGA, RES_TYPE_PLT, RES_TYPE_TXI,
                                               RES_TYPE_DDS};
// Texture types in the order a texture name is resolved.
inline constexpr std::array<std::uint16_t, 4> TEXTURE_TYPES{RES_TYPE_PLT, RES_TYPE_TGA, RES_TYPE_DDS,
                                                            RES_TYPE_TXI};

// The game's resref alphabet: [A-Za-z0-9_].
constexpr bool is_resref_char(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_';
}
// Non-empty and every character in the resref alphabet.
bool is_resref_word(QStringView text);

// Where a stack finds what no hak holds: the base game, or a stand-in for tests.
class ResourceSource
{
public:
    virtual ~ResourceSource() = default;
    virtual std::optional<Bytes> read(const QString& resref, std::uint16_t type) const = 0;
};

// The base game's KEY/BIF of `game_root` as a source; null without a usable install.
std::shared_ptr<const ResourceSource> base_game_source(const std::optional<QString>& game_root);

// Item art over an ordered list of haks (earlier ones win) with the base game underneath. Only
// the haks' key lists are read when building; resource bytes are read on each ask and never
// kept. Immutable once built; one thread at a time.
class ResourceStack final : public ResourceSource
{
public:
    ResourceStack(const QStringList& hak_paths, const std::optional<QString>& game_root,
                  const std::set<std::uint16_t>& types = ART_TYPES);
    ResourceStack(const QStringList& hak_paths, std::shared_ptr<const ResourceSource> base,
                  const std::set<std::uint16_t>& types = ART_TYPES);
    ~ResourceStack();
    ResourceStack(const ResourceStack&) = delete;
    ResourceStack& operator=(const ResourceStack&) = delete;

    // The bytes from the hak that indexes the resource, else from the base game. A hak entry
    // that cannot be read gives none; the base game is then not asked.
    std::optional<Bytes> read(const QString& resref, std::uint16_t type) const override;
    // Indexed, or readable from the base game (which costs a read).
    bool has(const QString& resref, std::uint16_t type) const;
    // The haks' resrefs (lower case) of `type` that the regular expression matches from their
    // first character, sorted. None for an invalid pattern.
    QStringList matching(const QString& pattern, std::uint16_t type) const;
    QStringList matching(const QRegularExpression& re, std::uint16_t type) const;
    bool has_texture(const QString& resref) const;
    // The first of TEXTURE_TYPES the resource exists as.
    std::optional<std::uint16_t> texture_type(const QString& resref) const;

private:
    struct State;
    std::unique_ptr<State> m_state;
    void build_index(const QStringList& hak_paths, const std::set<std::uint16_t>& types);
};

// Names a model (ASCII or binary) may use for its textures: lower-cased runs of [A-Za-z0-9_],
// 3 to 16 characters, longer runs cut every 16; "null", "black", "white" and "default" dropped;
// each name once, in order of first appearance.
QStringList model_texture_candidates(const Bytes& model);

// The model with every occurrence of `old_name` replaced by `new_name` when both have the same
// length and differ; otherwise unchanged.
Bytes rename_model(const Bytes& model, const QString& old_name, const QString& new_name);

} // namespace brinmarch
