#pragma once

#include "brinmarch/game_data/portraits.h"

#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace brinmarch
{
class ItemIconSource;
struct TGAImage;
struct InventoryItem;
struct ItemProperty;
} // namespace brinmarch

// The one place where decoded game pictures become toolkit pixmaps and icons: save screenshots,
// portraits and item icons. Caches nothing; the icon source caches its pictures and the window
// its thumbnails.
namespace quillmoor::ui
{

inline constexpr int DEFAULT_PORTRAIT_BOX = 128;
// Item property id of Cast Spell.
inline constexpr int CAST_SPELL_PROP = 15;
// Height of the picture part of a portrait file (the library's rule: width x 1.5625 rounded half
// to even, when that is above 0 and below the height; else the height).
using brinmarch::art_height;

// An RGBA8888 pixmap holding its own copy of the pixels; none for a missing image, one with no
// area, or one whose pixel bytes do not cover width x height.
std::optional<QPixmap> image_pixmap(const std::optional<brinmarch::TGAImage>& image);
// The picture part of a portrait, full width; unchanged when there is no filler.
QPixmap crop_portrait(const QPixmap& pixmap);
// Decodes a TGA file, crops it as a portrait and scales it smoothly into box x box, keeping its
// proportions; none when the file does not decode.
std::optional<QPixmap> tga_to_pixmap(const QString& path, int box = DEFAULT_PORTRAIT_BOX);

// What an item icon is looked up by. cast_spell is -1 for "no Cast Spell property" because
// subtype 0 is a real spell.
struct IconQuery {
    qint64 base_item = -1;
    qint64 model_part = 0;
    qint64 model_part2 = 0;
    qint64 model_part3 = 0;
    qint64 armor_torso = 0;
    qint64 armor_robe = 0;
    qint64 cast_spell = -1;
    bool female = false;
    bool operator==(const IconQuery&) const = default;
};

// Where item pictures come from: the player's game, haks and override folders (GameItemIcons),
// or whatever a test puts in their place.
class ItemIconSource
{
public:
    virtual ~ItemIconSource() = default;
    virtual std::optional<brinmarch::TGAImage> icon_image(const IconQuery& query) = 0;
};

// The game's own item pictures, through the install's shared brinmarch source. An item whose own
// art is missing here (custom content that is not installed) shows its base item's picture: the
// DefaultIcon, else, since the game ships no file under most DefaultIcon names, the base item's
// first model (simple items count from 001; shields, ammunition and weapon layers from 011). An
// item whose base item has neither gets none, and its cell keeps its code.
class GameItemIcons : public ItemIconSource
{
public:
    explicit GameItemIcons(std::shared_ptr<const brinmarch::ItemIconSource> source);
    ~GameItemIcons() override;
    std::optional<brinmarch::TGAImage> icon_image(const IconQuery& query) override;
    const brinmarch::ItemIconSource* source() const { return m_source.get(); }

    // The model numbers tried for a base item's picture, in order.
    static constexpr std::array<int, 2> STAND_IN_MODELS{1, 11};

private:
    std::optional<brinmarch::TGAImage> base_item_picture(int base_item, bool female);

    std::shared_ptr<const brinmarch::ItemIconSource> m_source;
    // By (base item, female); none included, so each base item is searched once.
    std::map<std::pair<int, bool>, std::optional<brinmarch::TGAImage>> m_stand_ins;
};

// The folders and switches an icon source is made for; equal options share one source.
struct IconSourceOptions {
    std::optional<QString> game_root;
    // The user folder's hak folder, only when hak icons are on and a user folder is known.
    std::optional<QString> hak_dir;
    bool exact = true;
    // User override, user ovr, game override, game ovr; each pair only with its base folder.
    QStringList override_dirs;
    bool operator==(const IconSourceOptions&) const = default;
};

using ItemIconSourceFactory = std::function<std::shared_ptr<ItemIconSource>(const IconSourceOptions&)>;
// Installs a factory item_icon_source uses in place of the game's pictures (an empty one restores
// them); returns the previous one.
ItemIconSourceFactory set_item_icon_source_factory(ItemIconSourceFactory factory);
// The game's pictures for these folders and switches; sources of equal options share one
// decoded-picture cache.
std::shared_ptr<ItemIconSource> game_item_icons(const IconSourceOptions& options);
// The icon source for these folders and switches (icon_source_options of host.h gives a host's):
// the installed factory's, else the game's pictures; never null.
std::shared_ptr<ItemIconSource> item_icon_source(const IconSourceOptions& options);

// The subtype of the first Cast Spell property (-1 when there is none).
qint64 cast_spell_subtype(const std::vector<brinmarch::ItemProperty>& properties);
IconQuery icon_query(const brinmarch::InventoryItem& item, bool female = false);
// None without a source or when the source has no picture for the item.
std::optional<QIcon> load_item_icon(ItemIconSource* source, const brinmarch::InventoryItem& item,
                                    bool female = false);

} // namespace quillmoor::ui
