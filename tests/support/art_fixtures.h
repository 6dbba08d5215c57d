#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

namespace brinmarch
{
class ItemIconSource;
class ResourceStack;
} // namespace brinmarch

// A small installed game (KEY/BIF) and a user hak folder built in code: item icons as TGA and
// PLT, model stubs, palettes and the tables icons need, for tests of item art.
namespace art_fixtures
{

struct Colour {
    unsigned char r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Colour&) const = default;
};
void PrintTo(const Colour& c, std::ostream* os);

// An uncompressed 32-bit TGA of one colour.
QByteArray solid_tga(int width, int height, Colour colour);
// An uncompressed 32-bit TGA of `rgba` (width * height * 4 bytes, top row first).
QByteArray rgba_tga(int width, int height, const QByteArray& rgba);
// A PLT of (value, layer) pairs; both planes in file order (bottom row first).
QByteArray plt(int width, int height, const QByteArray& values, const QByteArray& layers);
// A palette picture, 256 columns by `rows`: row r is a ramp from black to `colour` scaled by
// (r + 1) / rows, so column v of row 0 is v / 255 of the row's colour.
QByteArray palette_tga(Colour colour, int rows = 4);
// An ASCII model stub naming its textures, as the toolset writes one; `extra` goes in a comment
// so two stubs of one name can differ.
QByteArray model(const QString& name, const QStringList& textures, const QString& extra = {});

struct ArtResource {
    QString resref;
    std::uint16_t type = 0;
    QByteArray data;
};

// A base game and a hak folder in a temporary folder. Add resources, then `write`.
class ArtWorld
{
public:
    ArtWorld();
    bool valid() const { return m_dir.isValid(); }

    // The base game's 2DA tables (one BIF) and art (another BIF).
    void add_base(ArtResource resource);
    // A resource of the hak file `hak` (a file name in the hak folder), in order.
    void add_hak(const QString& hak, ArtResource resource);
    // A hak file of raw bytes, for damaged archives.
    void add_raw_hak(const QString& hak, const QByteArray& bytes);
    bool write() const;

    QString root() const { return m_dir.path(); }
    QString game_folder() const;
    QString hak_folder() const;
    QString hak(const QString& name) const;
    // Every hak of the folder, sorted by file name, as the original view takes them.
    QStringList hak_paths() const;

private:
    QTemporaryDir m_dir;
    std::vector<ArtResource> m_tables;
    std::vector<ArtResource> m_art;
    std::map<QString, std::vector<ArtResource>> m_haks;
    std::map<QString, QByteArray> m_raw_haks;
};

// The standard set. Base items:
//   0 helm (helm, model type 0), 1 cloak (cloak, 1), 2 longsword (wswls, composite 2),
//   3 armour (model type 3), 4 shield (ashsw, 1), 5 amulet (amulet, 0), 75 scroll.
// The base game: default icons, ihelm_002 and ihelm_004 (the same dark red), ihelm_003 (green),
// iashsw_002, armour icons and body models of chest 1 and belt 1, helm_001, wswls_*_011, cloak 1,
// the palettes but pal_tattoo01, iprp_spells and spells for scrolls.
// CUSTOM_HAK (in the hak folder, not listed by the module): helms 100 (red TGA, model with its
//   own texture), 101 (PLT), 102 and 103 (also in the module hak; 103's model only here), 104
//   (model only), cloaks 7 and 8 (body models for three prefixes, a PLT for pmh0), composite
//   layers b 120 and t 122 (PLT) with models, armour robe 171 (icons, body models and PLTs for
//   pmh0 and pfh0), shoulder 50 and belt 20 models, amulet 255 and shield 10 (red TGAs).
// MODULE_HAK (listed by the module): helm 102, helm 103's icon, cloak 8's icon, shields 253
//   and 254, pmh0_shol050 (other bytes), pmh0_belt020 (same bytes), pmh0_shol254 (a model at a
//   number with no icon), amulets 1..254.
inline const QString CUSTOM_HAK = QStringLiteral("cep_art.hak");
inline const QString MODULE_HAK = QStringLiteral("module_art.hak");

inline constexpr Colour DEFAULT_GREY{128, 128, 128, 255};
inline constexpr Colour CUSTOM_RED{200, 30, 30, 255};
inline constexpr Colour BASE_DARK_RED{180, 40, 40, 255};
inline constexpr Colour BASE_GREEN{30, 180, 30, 255};
inline constexpr Colour MODULE_YELLOW{220, 220, 20, 255};
inline constexpr Colour SKIN{240, 160, 120, 255}; // pal_skin01's colour

void add_standard_art(ArtWorld& world);

// The two views of the appearance repair over a written world: the original over every hak of
// the folder, the target over `target_haks` (file names), each over the base game. Without
// stacks, the sources read the haks by their paths.
struct ArtViews {
    std::shared_ptr<const brinmarch::ResourceStack> original_stack;
    std::shared_ptr<const brinmarch::ResourceStack> target_stack;
    std::shared_ptr<const brinmarch::ItemIconSource> original;
    std::shared_ptr<const brinmarch::ItemIconSource> target;
};
ArtViews art_views(const ArtWorld& world, const QStringList& target_haks, bool with_stacks = true);

} // namespace art_fixtures
