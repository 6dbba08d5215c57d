#include "quillmoor/ui/icons/icons.h"

#include "brinmarch/formats/bic_reader.h"
#include "brinmarch/formats/tga_reader.h"
#include "brinmarch/game_data/item_icons.h"

#include <QImage>

#include <cmath>
#include <limits>
#include <utility>

namespace quillmoor::ui
{

std::optional<QPixmap> image_pixmap(const std::optional<brinmarch::TGAImage>& image)
{
    if (!image || image->width <= 0 || image->height <= 0) return std::nullopt;
    const QByteArray rgba = image->to_rgba();
    const qint64 stride = qint64(image->width) * 4;
    // QImage takes the stride as an int and cannot know the buffer's length, so the size must
    // match exactly: a 32 by 64 image has a stride of 128 and needs 8192 bytes.
    if (stride > std::numeric_limits<int>::max() || rgba.size() != stride * image->height)
        return std::nullopt;
    const QImage view(reinterpret_cast<const uchar*>(rgba.constData()), image->width, image->height,
                      int(stride), QImage::Format_RGBA8888);
    if (view.isNull()) return std::nullopt;
    // fromImage copies the pixels, so the pixmap outlives the buffer it was made over.
    QPixmap pixmap = QPixmap::fromImage(view.copy());
    if (pixmap.isNull()) return std::nullopt;
    return pixmap;
}

// Keeps the top art_height rows at full width; a picture no taller than that is returned as it is.
QPixmap crop_portrait(const QPixmap& pixmap)
{
    const int art = art_height(pixmap.width(), pixmap.height());
    if (art >= pixmap.height()) return pixmap;
    return pixmap.copy(0, 0, pixmap.width(), art);
}

std::optional<QPixmap> tga_to_pixmap(const QString& path, int box)
{
    brinmarch::TGAReader reader;
    auto pixmap = image_pixmap(reader.read_file(path));
    if (!pixmap) return std::nullopt;
    // Cropping comes before scaling so that the rows cut off take no share of the box. Art of 100
    // by 200 in a box of 64 becomes 32 by 64, and art smaller than the box is enlarged.
    return crop_portrait(*pixmap).scaled(box, box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

GameItemIcons::GameItemIcons(std::shared_ptr<const brinmarch::ItemIconSource> source)
    : m_source(std::move(source))
{
}

GameItemIcons::~GameItemIcons() = default;

std::optional<brinmarch::TGAImage> GameItemIcons::icon_image(const IconQuery& query)
{
    // base_item_picture uses the source without a check of its own, so this test has to stay ahead
    // of it.
    if (!m_source) return std::nullopt;
    // Numbers read from a save fit an int unless the save is damaged; such an item has no picture.
    auto fits = [](qint64 v) {
        return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
    };
    for (qint64 v : {query.base_item, query.model_part, query.model_part2, query.model_part3,
                     query.armor_torso, query.armor_robe, query.cast_spell})
        if (!fits(v)) return std::nullopt;
    brinmarch::IconVariant variant;
    variant.model_part2 = int(query.model_part2);
    variant.model_part3 = int(query.model_part3);
    variant.armor_torso = int(query.armor_torso);
    variant.armor_robe = int(query.armor_robe);
    variant.female = query.female;
    variant.cast_spell = int(query.cast_spell);
    if (auto own = m_source->icon_image(int(query.base_item), int(query.model_part), variant)) return own;
    return base_item_picture(int(query.base_item), query.female);
}

std::optional<brinmarch::TGAImage> GameItemIcons::base_item_picture(int base_item, bool female)
{
    const std::pair key{base_item, female};
    // A remembered empty result counts as a hit, so a base item without a picture is probed only
    // once for each sex.
    if (const auto cached = m_stand_ins.find(key); cached != m_stand_ins.end()) return cached->second;
    std::optional<brinmarch::TGAImage> picture;
    if (const std::optional<brinmarch::BaseItemRow> row = m_source->base_item_row(base_item)) {
        // The base item's first model that has a picture here; 0 when neither has one. Only the
        // two first numbers the game uses are probed, since every miss in an override folder
        // lists that folder.
        const auto first_model = [&](const std::function<QString(int)>& name_of) {
            // The result 0 doubles as "no picture" for the callers below, which test it as false.
            for (const int n : STAND_IN_MODELS)
                if (m_source->has_picture(name_of(n))) return n;
            return 0;
        };
        brinmarch::IconVariant variant;
        variant.female = female;
        const QString& item_class = row->item_class;
        if ((row->model_type == 0 || row->model_type == 1) && !item_class.isEmpty()) {
            if (const int n = first_model([&](int m) { return brinmarch::item_icon_name(item_class, m); }))
                picture = m_source->icon_image(base_item, n, variant);
        } else if (row->model_type == 2 && !item_class.isEmpty()) {
            const auto layer = [&](char letter) {
                return first_model([&](int m) { return brinmarch::layer_icon_name(item_class, letter, m); });
            };
            // Each layer is probed by itself and may settle on a different number. One found layer
            // is enough to ask for a picture; a layer without one is passed as 0.
            const int bottom = layer('b');
            variant.model_part2 = layer('m');
            variant.model_part3 = layer('t');
            if (bottom || variant.model_part2 || variant.model_part3)
                picture = m_source->icon_image(base_item, bottom, variant);
        } else if (row->model_type == 3) {
            // Armour as worn by the character's own body, else by the other one.
            for (const bool body : {female, !female}) {
                const int n =
                    first_model([&](int m) { return brinmarch::armour_icon_name(body, u"chest", m); });
                if (!n) continue;
                variant.armor_torso = n;
                picture = m_source->icon_image(base_item, 0, variant);
                break;
            }
        }
    }
    // Stored even when empty, including for a base item that has no row.
    m_stand_ins.emplace(key, picture);
    return picture;
}

namespace
{
ItemIconSourceFactory& factory()
{
    // A static inside the function is created on first use, so the factory can be set during the
    // start-up of other static objects.
    static ItemIconSourceFactory f;
    return f;
}
} // namespace

// Hands back the factory that was in place, so a caller can restore it later.
ItemIconSourceFactory set_item_icon_source_factory(ItemIconSourceFactory f)
{
    return std::exchange(factory(), std::move(f));
}

std::shared_ptr<ItemIconSource> game_item_icons(const IconSourceOptions& options)
{
    return std::make_shared<GameItemIcons>(
        brinmarch::icon_source_for(options.game_root, options.hak_dir, options.exact, options.override_dirs));
}

std::shared_ptr<ItemIconSource> item_icon_source(const IconSourceOptions& options)
{
    if (factory()) {
        // A factory may decline by returning null; the game's own icons are used then, as they are
        // when no factory is set.
        if (auto source = factory()(options)) return source;
    }
    return game_item_icons(options);
}

// The first cast-spell property decides when an item has several; -1 stands for none.
qint64 cast_spell_subtype(const std::vector<brinmarch::ItemProperty>& properties)
{
    for (const auto& property : properties) {
        if (property.property_name == CAST_SPELL_PROP) return property.subtype;
    }
    return -1;
}

// Numbers are passed on unchecked here; GameItemIcons::icon_image tests their range before
// narrowing them. The sex comes from the caller, not from the item.
IconQuery icon_query(const brinmarch::InventoryItem& item, bool female)
{
    IconQuery query;
    query.base_item = item.base_item;
    query.model_part = item.model_part;
    query.model_part2 = item.model_part2;
    query.model_part3 = item.model_part3;
    query.armor_torso = item.armor_torso;
    query.armor_robe = item.armor_robe;
    query.cast_spell = cast_spell_subtype(item.properties);
    query.female = female;
    return query;
}

// Gives none for a null source, an item without a picture and an image that image_pixmap rejects,
// so callers have one case to handle.
std::optional<QIcon> load_item_icon(ItemIconSource* source, const brinmarch::InventoryItem& item, bool female)
{
    if (!source) return std::nullopt;
    auto pixmap = image_pixmap(source->icon_image(icon_query(item, female)));
    if (!pixmap) return std::nullopt;
    return QIcon(*pixmap);
}

} // namespace quillmoor::ui
