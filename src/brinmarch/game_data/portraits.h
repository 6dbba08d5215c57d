#pragma once

#include "brinmarch/errors.h"
#include "brinmarch/game_data/resource_stack.h" // RES_TYPE_TGA

#include <QChar>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace brinmarch
{

// The portrait size a grid of portraits shows (PORTRAIT_SIZES of character.h lists them all).
inline constexpr char GRID_SIZE = 'm';
// A portrait's picture is this many times its width tall (64 x 100 inside a 64 x 128 file); the
// rest of the file below it is filler.
inline constexpr double ART_RATIO = 1.5625;

// The height of the picture part of a portrait file of `width` x `height`.
int art_height(int width, int height);

// The name the base game and haks pack a portrait under: "po_" + resref + size, cut to 16
// characters. Characters' Portrait fields already carry the prefix ("po_hu_m_37_"), while
// portraits.2da does not ("hu_m_37_"); a resref that starts with "po_" in any case is taken
// as packed already, so both find the same picture.
QString packed_portrait_name(const QString& resref, QChar size);

// True when two portrait resrefs name the same portrait, ignoring case and a leading "po_".
bool same_portrait(const QString& a, const QString& b);

// Finds a portrait's picture (raw TGA bytes) wherever the install keeps it: loose
// "<resref><size>.tga" files in the given folders, then the base game's KEY/BIF, then the haks
// of the user's hak folder. Every failure counts as not found. Results are cached per resref
// and size for the object's life. Safe from any thread.
class PortraitSource
{
public:
    PortraitSource(const std::optional<QString>& game_folder, const QStringList& portrait_folders,
                   const std::optional<QString>& hak_folder = std::nullopt);
    ~PortraitSource();
    PortraitSource(const PortraitSource&) = delete;
    PortraitSource& operator=(const PortraitSource&) = delete;

    // True when it holds a KEY/BIF reader or at least one folder.
    bool available() const;

    // The picture of `resref` at `size`, else at the first other size (t, s, m, l, h) that has one.
    std::optional<Bytes> image_bytes(const QString& resref, QChar size = QLatin1Char(GRID_SIZE)) const;

private:
    struct State;
    std::optional<Bytes> find_size(const QString& resref, QChar size) const;
    std::unique_ptr<State> m_state;
};

// Shared per (game folder, portrait folders in order, hak folder) through the install memo.
std::shared_ptr<const PortraitSource>
portrait_source_for(const std::optional<QString>& game_folder, const QStringList& portrait_folders = {},
                    const std::optional<QString>& hak_folder = std::nullopt);

} // namespace brinmarch
