#pragma once

#include "brinmarch/formats/tga_reader.h"
#include "brinmarch/game_data/item_icons.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace brinmarch
{

class ResourceStack;

// What an item's picture and worn model depend on.
struct Appearance {
    int base_item = 0;
    int model_part1 = 0;
    int model_part2 = 0;
    int model_part3 = 0;
    int armor_torso = 0;
    int armor_robe = 0;
    bool female = false;
    std::map<QString, int> armor_parts; // armour-part field name -> number

    // The values an icon source takes beside the base item and model part 1.
    IconVariant variant() const;
    bool operator==(const Appearance&) const = default;
};

// One resource to copy under a new name.
struct CopyOp {
    QString src_resref;
    std::uint16_t res_type = 0;
    QString dst_resref;
    bool operator==(const CopyOp&) const = default;
};

// One GFF field of the item to set.
struct FieldSet {
    QString field;
    int value = 0;
    bool operator==(const FieldSet&) const = default;
};

// The resources that carry an item's original look and the fields that point the item at them.
struct ExtractPlan {
    int slot = 0; // the free number found for the item's icon part
    std::vector<CopyOp> copies;
    std::vector<FieldSet> fields;
    bool operator==(const ExtractPlan&) const = default;
};

struct ItemReport {
    QString resref; // the item's template resref, as given
    QString slot;   // where the item is, as given
    Appearance appearance;
    std::optional<TGAImage> original_image; // only when broken
    std::optional<TGAImage> current_image;  // only when broken
    bool broken = false;
    std::optional<int> match_number;
    std::optional<TGAImage> match_image;
    std::optional<double> match_score;
    std::vector<FieldSet> match_fields;
    std::optional<ExtractPlan> extract;
};

struct ArmourToken {
    const char* field; // the item's GFF field
    const char* word;  // the part word in the body-part model's name
};

// The armour-part fields of an item, in the order they are planned.
inline constexpr std::array<ArmourToken, 19> ARMOUR_TOKENS{{
    {"ArmorPart_Neck", "neck"},     {"ArmorPart_Torso", "chest"},   {"ArmorPart_Belt", "belt"},
    {"ArmorPart_Pelvis", "pelvis"}, {"ArmorPart_Robe", "robe"},     {"ArmorPart_LShoul", "shol"},
    {"ArmorPart_RShoul", "shor"},   {"ArmorPart_LBicep", "bicepl"}, {"ArmorPart_RBicep", "bicepr"},
    {"ArmorPart_LFArm", "forel"},   {"ArmorPart_RFArm", "forer"},   {"ArmorPart_LHand", "handl"},
    {"ArmorPart_RHand", "handr"},   {"ArmorPart_LThigh", "legl"},   {"ArmorPart_RThigh", "legr"},
    {"ArmorPart_LShin", "shinl"},   {"ArmorPart_RShin", "shinr"},   {"ArmorPart_LFoot", "footl"},
    {"ArmorPart_RFoot", "footr"},
}};

// Body model prefixes (p, gender, race letter, phenotype digit), tried in this order when the
// wearer's body is not given.
inline constexpr std::array<const char*, 8> BODY_PREFIXES{"pmh0", "pfh0", "pma0", "pfa0",
                                                          "pmb0", "pfb0", "pmh1", "pfh1"};

// Free appearance numbers are searched from here down to 1.
inline constexpr int HIGHEST_FREE_SLOT = 254;
inline constexpr int HIGHEST_APPEARANCE = 255;

// Compares an item's look in the art it was made with (original) and in the art the module
// renders (target); for a broken look, finds the closest target appearance and plans the copies
// that carry the original look under a free number. Deterministic; no user interface; missing
// data yields nothing rather than failing. One scan of one character's items per reconciler:
// the numbers it hands out stay reserved for its life.
class IconReconciler
{
public:
    IconReconciler(std::shared_ptr<const ItemIconSource> original, std::shared_ptr<const ItemIconSource> target,
                   std::shared_ptr<const ResourceStack> original_stack = nullptr,
                   std::shared_ptr<const ResourceStack> target_stack = nullptr,
                   std::optional<QStringList> body_prefixes = std::nullopt);
    ~IconReconciler();
    IconReconciler(const IconReconciler&) = delete;
    IconReconciler& operator=(const IconReconciler&) = delete;

    ItemReport report(const QString& resref, const QString& slot, const Appearance& appearance);

    // 0 to 1: how alike two pictures look on a 16 x 16 grid of shape and colour; 0 when either
    // is missing.
    static double similarity(const std::optional<TGAImage>& a, const std::optional<TGAImage>& b);

    // The numbers handed out so far in `space` (an item class, or "armour:" + part word).
    std::set<int> reserved(const QString& space) const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace brinmarch
