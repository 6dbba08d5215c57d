// Item icons over arbitrary art: the picture is whole or absent, never read past its layers.
#include "fuzz_targets.h"

#include "brinmarch/formats/key_bif_reader.h"
#include "brinmarch/game_data/item_icons.h"
#include "brinmarch/game_data/resource_stack.h"

#include <QLoggingCategory>

#include <cstdlib>
#include <map>

using namespace brinmarch;

namespace {

// Feeds one input to ItemIconSource as every piece of art it may load. MemoryBase stands in for
// the game's resources, answering from a map that run fills with a small baseitems table and the
// art. Each picture that comes back goes through check, which accepts an absent one but aborts on
// a size that disagrees with its pixels.
class MemoryBase final : public ResourceSource
{
public:
    // Keys must be stored in lower case, because read lowers only the name it is asked for.
    std::map<std::pair<QString, std::uint16_t>, Bytes> resources;
    std::optional<Bytes> read(const QString& resref, std::uint16_t type) const override
    {
        const auto it = resources.find({resref.toLower(), type});
        if (it == resources.end()) return std::nullopt;
        return it->second;
    }
};

void check(const std::optional<TGAImage>& image)
{
    if (!image) return;
    if (image->width < 0 || image->height < 0) std::abort();
    // Widened before multiplying so large dimensions do not overflow int; a 2 by 3 picture must
    // give 24 bytes.
    if (image->to_rgba().size() != qsizetype(image->width) * image->height * 4) std::abort();
}

int run(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("brinmarch.*=false"));
        return true;
    }();
    (void)quiet;
    const Bytes bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)model_texture_candidates(bytes);

    // The same bytes stand for every layer, as TGA and as PLT, and as a palette.
    auto base = std::make_shared<MemoryBase>();
    // Row 0 has ModelType 2 and row 1 has ModelType 0, so the two icon_image calls below cover
    // both kinds.
    base->resources[{"baseitems", RES_TYPE_2DA}] =
        "2DA V2.0\n\n   label ItemClass DefaultIcon ModelType\n0 sword wswls iwswls_b_011 2\n"
        "1 helm helm ihelm_001 0\n";
    base->resources[{"iwswls_b_001", RES_TYPE_TGA}] = bytes;
    base->resources[{"iwswls_m_001", RES_TYPE_PLT}] = bytes;
    // Half the bytes, so this layer can be cut short while the others are whole.
    base->resources[{"iwswls_t_001", RES_TYPE_TGA}] = bytes.left(bytes.size() / 2);
    base->resources[{"ihelm_001", RES_TYPE_PLT}] = bytes;
    base->resources[{"pal_skin01", RES_TYPE_TGA}] = bytes;
    IconSourceOptions options;
    options.base = base;
    ItemIconSource source(std::nullopt, std::nullopt, options);
    // Part numbers of 1 agree with the _001 layers stored above.
    check(source.icon_image(0, 1, {.model_part2 = 1, .model_part3 = 1}));
    check(source.icon_image(1, 1));
    (void)source.has_specific_icon(0, 1, {.model_part2 = 1});
    return 0;
}

} // namespace

QUILLMOOR_FUZZ_TARGET(item_icon, run, {"img"}, {});
