#pragma once

#include "brinmarch/formats/tga_reader.h"
#include "brinmarch/game_data/resource_stack.h"

#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace brinmarch
{

// Spell-scroll base items, whose icon follows the spell they cast.
inline constexpr std::array<int, 3> SCROLL_BASE_ITEMS{75, 102, 105};
inline constexpr int RESREF_LIMIT = 16;

// The three-digit number that ends most art names: 7 -> "007".
QString three_digits(int n);
// `name` cut to the length a resref holds.
QString cut_resref(const QString& name);

// A composite item's picture layers, bottom first, and the field that numbers each.
struct IconLayer {
    char letter;
    const char* field;
};
inline constexpr std::array<IconLayer, 3> ICON_LAYERS{
    {{'b', "ModelPart1"}, {'m', "ModelPart2"}, {'t', "ModelPart3"}}};

// Picture names, cut to a resref: "i<class>_NNN", "i<class>_<letter>_NNN" and "ip<m|f>_<word>NNN".
QString item_icon_name(const QString& item_class, int n);
QString layer_icon_name(const QString& item_class, char letter, int n);
QString armour_icon_name(bool female, QStringView word, int n);

// What picks an item's picture beside its base item and model part. Each rule reads only the
// values it needs.
struct IconVariant {
    int model_part2 = 0;
    int model_part3 = 0;
    int armor_torso = 0;
    int armor_robe = 0;
    bool female = false;
    int cast_spell = -1; // Cast Spell subtype; -1 for none (0 is a real spell)
    auto operator<=>(const IconVariant&) const = default;
};

// A base item's row of baseitems.2da as icons need it.
struct BaseItemRow {
    QString item_class;   // empty when unset
    QString default_icon; // empty when unset
    int model_type = -1;  // -1 when not all digits
    bool operator==(const BaseItemRow&) const = default;
};

struct IconSourceOptions {
    bool exact = true;                                // off: every item shows its base item's DefaultIcon
    QStringList hak_paths;                            // used instead of the hak folder when given
    std::shared_ptr<const ResourceSource> hak_reader; // used instead of either when given
    QStringList override_dirs;
    // Stands in for the game's KEY/BIF when set.
    std::shared_ptr<const ResourceSource> base;
};

// Finds an item's inventory picture in the game and the user's custom content and decodes it.
// The picture's name follows from the item's numbers and its base item's row; candidates are
// tried best first, each as TGA then PLT. Icons are decoration: nothing here fails its caller.
// Results are cached for the source's life. One thread at a time.
class ItemIconSource
{
public:
    ItemIconSource(const std::optional<QString>& game_root, const std::optional<QString>& hak_folder,
                   IconSourceOptions options = {});
    ~ItemIconSource();
    ItemIconSource(const ItemIconSource&) = delete;
    ItemIconSource& operator=(const ItemIconSource&) = delete;

    bool available() const;
    std::optional<TGAImage> icon_image(int base_item, int model_part, const IconVariant& variant = {}) const;
    bool has_specific_icon(int base_item, int model_part, const IconVariant& variant = {}) const;
    std::optional<TGAImage> specific_image(int base_item, int model_part,
                                           const IconVariant& variant = {}) const;
    std::optional<std::pair<QString, std::uint16_t>> specific_resref(int base_item, int model_part,
                                                                     const IconVariant& variant = {}) const;
    // Override folders, then the base game, then the custom content. None for a name that is
    // not a plain resref of at most 16 characters.
    std::optional<Bytes> raw_resource(const QString& resref, std::uint16_t type) const;
    // A picture of that name, as TGA or PLT, in the same places.
    bool has_picture(const QString& resref) const;
    std::optional<BaseItemRow> base_item_row(int id) const;

    // Candidate picture names, best first (the DefaultIcon last).
    QStringList candidates(int base_item, int model_part, const IconVariant& variant = {}) const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Draws equal-sized layers over the first, bottom first, by their alpha; layers of another size
// are left out. None without a layer.
std::optional<TGAImage> stack_layers(const std::vector<std::optional<TGAImage>>& layers);

// The shared source for these arguments (install memo).
std::shared_ptr<const ItemIconSource> icon_source_for(const std::optional<QString>& game_root,
                                                      const std::optional<QString>& hak_folder = std::nullopt,
                                                      bool exact = true,
                                                      const QStringList& override_dirs = {});

} // namespace brinmarch
