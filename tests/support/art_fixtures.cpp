/*
 * Builds small game installs for item art tests, generating icons, palettes, model stubs and
 * tables in code. The byte makers return whole file images, which add_standard_art hands to an
 * ArtWorld; the world holds them in memory until write lays them out as two BIF archives and one
 * file per hak in its temporary folder. art_views then opens that folder twice, with all haks and
 * with a chosen list. The order is therefore add, write, then art_views, and the world must
 * outlive the reading, because its temporary folder is deleted with it.
 */
#include "support/art_fixtures.h"

#include "brinmarch/formats/byte_reader.h"
#include "brinmarch/formats/key_bif_reader.h"
#include "brinmarch/game_data/item_icons.h"
#include "brinmarch/game_data/resource_stack.h"
#include "support/erf_builder.h"
#include "support/key_bif_builder.h"

#include <QDir>

namespace art_fixtures
{

using namespace brinmarch;

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Colour. The casts to int matter: a bare unsigned char would be streamed as a character, not a
// number.
void PrintTo(const Colour& c, std::ostream* os)
{
    *os << "rgba(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}

QByteArray rgba_tga(int width, int height, const QByteArray& rgba)
{
    // The TGA header is 18 bytes: these 12, two 16-bit sizes, the depth and the descriptor. The
    // zeros mean no image ID, no colour map and an origin of 0, 0.
    QByteArray out(12, '\0');
    out[2] = 2; // uncompressed true colour
    put_u16(out, std::uint16_t(width));
    put_u16(out, std::uint16_t(height));
    out.append(char(32));
    out.append(char(0x28)); // top row first, 8 alpha bits
    // TGA stores blue first, so red and blue swap places: 200, 30, 20, 255 goes out as 20, 30,
    // 200, 255. The bound p + 3 drops a trailing partial pixel. The pixel count is not checked
    // against width * height, so the caller has to pass matching data.
    for (qsizetype p = 0; p + 3 < rgba.size(); p += 4) {
        out.append(rgba[p + 2]);
        out.append(rgba[p + 1]);
        out.append(rgba[p]);
        out.append(rgba[p + 3]);
    }
    return out;
}

QByteArray solid_tga(int width, int height, Colour c)
{
    QByteArray rgba;
    for (int i = 0; i < width * height; ++i)
        rgba.append(char(c.r)).append(char(c.g)).append(char(c.b)).append(char(c.a));
    return rgba_tga(width, height, rgba);
}

QByteArray plt(int width, int height, const QByteArray& values, const QByteArray& layers)
{
    QByteArray out("PLT V1  ");
    out.append(8, '\0');
    put_u32(out, std::uint32_t(width));
    put_u32(out, std::uint32_t(height));
    // The two planes are interleaved pixel by pixel, value then layer. A plane that is too short
    // is padded with 0 and a longer one is cut off, so the output always holds width * height
    // pairs.
    for (qsizetype i = 0; i < qsizetype(width) * height; ++i) {
        out.append(i < values.size() ? values[i] : '\0');
        out.append(i < layers.size() ? layers[i] : '\0');
    }
    return out;
}

QByteArray palette_tga(Colour c, int rows)
{
    QByteArray rgba;
    for (int r = 0; r < rows; ++r) {
        for (int v = 0; v < 256; ++v) {
            // scale runs up to 255 * rows, so the division below yields at most the full colour.
            // Multiplying first keeps the precision that integer division would lose. With c.r 200
            // and 4 rows, row 1 ends at 200 * 510 / 1020 = 100 and row 3 at 200 * 1020 / 1020 =
            // 200.
            const int scale = v * (r + 1);
            rgba.append(char(c.r * scale / (255 * rows)));
            rgba.append(char(c.g * scale / (255 * rows)));
            rgba.append(char(c.b * scale / (255 * rows)));
            rgba.append(char(255));
        }
    }
    return rgba_tga(256, rows, rgba);
}

QByteArray model(const QString& name, const QStringList& textures, const QString& extra)
{
    // The comment line is written even when `extra` is empty. `extra` has to stay on one line,
    // since a line break in it would end the comment and put the rest into the model text.
    QByteArray out = "# " + extra.toLatin1() + "\nnewmodel " + name.toLatin1() + "\nsetsupermodel " +
                     name.toLatin1() + " NULL\nbeginmodelgeom " + name.toLatin1() + "\n";
    for (const QString& texture : textures)
        out += "node trimesh mesh\n  bitmap " + texture.toLatin1() + "\nendnode\n";
    out += "endmodelgeom " + name.toLatin1() + "\ndonemodel " + name.toLatin1() + "\n";
    return out;
}

// The temporary folder is created here and that can fail, so check valid() before relying on any
// path.
ArtWorld::ArtWorld() = default;

void ArtWorld::add_base(ArtResource resource)
{
    (resource.type == RES_TYPE_2DA ? m_tables : m_art).push_back(std::move(resource));
}

void ArtWorld::add_hak(const QString& hak, ArtResource resource)
{
    // The first resource for a name creates the hak. Repeated resrefs are kept as separate
    // entries.
    m_haks[hak].push_back(std::move(resource));
}

void ArtWorld::add_raw_hak(const QString& hak, const QByteArray& bytes)
{
    // A second call with the same name replaces the earlier bytes.
    m_raw_haks[hak] = bytes;
}

QString ArtWorld::game_folder() const
{
    // Only composes the path; the folder does not exist until write has run.
    return m_dir.filePath(QStringLiteral("game"));
}

QString ArtWorld::hak_folder() const
{
    return m_dir.filePath(QStringLiteral("hak"));
}

QString ArtWorld::hak(const QString& name) const
{
    return QDir(hak_folder()).filePath(name);
}

QStringList ArtWorld::hak_paths() const
{
    // Built from the registered names, not from a look at the disk, so the paths are known before
    // write. A name used both for a built and a raw hak is listed once.
    QStringList names;
    for (const auto& [name, resources] : m_haks)
        names.append(name);
    for (const auto& [name, bytes] : m_raw_haks)
        if (!names.contains(name)) names.append(name);
    // The raw names were appended after the built ones, so the joined list needs sorting again.
    names.sort();
    QStringList paths;
    for (const QString& name : names)
        paths.append(hak(name));
    return paths;
}

bool ArtWorld::write() const
{
    // The resources are copied, not moved, so the world stays unchanged and write stays const.
    auto bif = [](const QString& name, const std::vector<ArtResource>& resources) {
        fixtures::BifArchive archive{name, {}};
        for (const ArtResource& r : resources)
            archive.resources.push_back({r.resref, r.type, r.data});
        return archive;
    };
    // The first failure ends the work with false and leaves what was already written in place.
    if (!fixtures::write_install(game_folder(), {bif(QStringLiteral("data\\2da.bif"), m_tables),
                                                 bif(QStringLiteral("data\\textures.bif"), m_art)}))
        return false;
    // Made even when no hak was added; mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(hak_folder())) return false;
    for (const auto& [name, resources] : m_haks) {
        std::vector<erf_builder::Resource> entries;
        for (const ArtResource& r : resources)
            entries.push_back({r.resref, r.type, r.data});
        if (!erf_builder::write_file(hak(name), erf_builder::build(entries))) return false;
    }
    // Raw haks come after the built ones, so for a shared name the raw bytes are the later write
    // to that path.
    for (const auto& [name, bytes] : m_raw_haks)
        if (!erf_builder::write_file(hak(name), bytes)) return false;
    return true;
}

void add_standard_art(ArtWorld& w)
{
    const auto table = [&](const char* name, const char* text) {
        w.add_base({QString::fromLatin1(name), RES_TYPE_2DA, QByteArray(text)});
    };
    table("baseitems", "2DA V2.0\n\n"
                       "    label      ItemClass DefaultIcon   ModelType\n"
                       "0   helm       helm      ihelm_001     0\n"
                       "1   cloak      cloak     icloak_m_001  1\n"
                       "2   longsword  wswls     iwswls_b_011  2\n"
                       "3   armor      ****      iit_armor_01  3\n"
                       "4   shield     ashsw     iashsw_001    1\n"
                       "5   amulet     amulet    iamulet_001   0\n"
                       "75  scroll     ****      iss_scroll    0\n");
    // A chain for scrolls: row 0 here gives spell 1, whose row in spells names is_acidfog, the
    // icon added below. Row 1 here has no spell, and spell 0 has no icon.
    table("iprp_spells", "2DA V2.0\n\n   Label SpellIndex\n0 AcidFog 1\n1 Unset ****\n");
    table("spells", "2DA V2.0\n\n   Label IconResRef\n0 Zero ****\n1 AcidFog is_acidfog\n");

    const auto base_tga = [&](const QString& name, Colour c, int size = 8) {
        w.add_base({name, RES_TYPE_TGA, solid_tga(size, size, c)});
    };
    for (const char* name : {"ihelm_001", "icloak_m_001", "iwswls_b_011", "iwswls_m_011", "iwswls_t_011",
                             "iit_armor_01", "iashsw_001", "iamulet_001", "iss_scroll", "ipm_chest001",
                             "ipf_chest001"})
        base_tga(QString::fromLatin1(name), DEFAULT_GREY);
    base_tga(QStringLiteral("is_acidfog"), Colour{20, 20, 200, 255});
    // Helms 2 and 4 get identical bytes, so two numbers share one picture, while helm 3 differs.
    base_tga(QStringLiteral("ihelm_002"), BASE_DARK_RED);
    base_tga(QStringLiteral("ihelm_003"), BASE_GREEN);
    base_tga(QStringLiteral("ihelm_004"), BASE_DARK_RED);
    base_tga(QStringLiteral("iashsw_002"), BASE_GREEN);
    // The texture of the helm_001 model, not an icon. Model and texture share a resref and differ
    // only by type.
    base_tga(QStringLiteral("helm_001"), DEFAULT_GREY, 4);
    // 4 by 4 pixels, hence 16 entries in each plane: value 100 in layer 2 throughout.
    const QByteArray body_plt = plt(4, 4, QByteArray(16, char(100)), QByteArray(16, char(2)));
    for (const char* name : {"pmh0_chest001", "pfh0_chest001", "pmh0_belt001", "pmh0_cloak_001"})
        w.add_base({QString::fromLatin1(name), RES_TYPE_PLT, body_plt});
    const auto base_mdl = [&](const QString& name, const QStringList& textures) {
        w.add_base({name, RES_TYPE_MDL, model(name, textures)});
    };
    base_mdl(QStringLiteral("helm_001"), {"helm_001"});
    base_mdl(QStringLiteral("pmh0_chest001"), {"pmh0_chest001"});
    base_mdl(QStringLiteral("pfh0_chest001"), {"pfh0_chest001"});
    base_mdl(QStringLiteral("pmh0_belt001"), {"pmh0_belt001"});
    base_mdl(QStringLiteral("pmh0_cloak_001"), {"pmh0_cloak_001"});
    for (const char* layer : {"b", "m", "t"})
        base_mdl(QStringLiteral("wswls_%1_011").arg(QLatin1String(layer)), {"wswls_011"});

    const std::vector<std::pair<const char*, Colour>> palettes{
        {"pal_skin01", SKIN},          {"pal_hair01", {120, 70, 30, 255}},   {"pal_armor01", {170, 170, 190, 255}},
        {"pal_armor02", {210, 180, 60, 255}}, {"pal_cloth01", {40, 60, 200, 255}}, {"pal_leath01", {140, 90, 40, 255}}};
    for (const auto& [name, colour] : palettes)
        w.add_base({QString::fromLatin1(name), RES_TYPE_TGA, palette_tga(colour)});

    // The art of a content pack the module does not list.
    const QString custom = CUSTOM_HAK;
    const auto add = [&](const QString& hak, const QString& name, std::uint16_t type, const QByteArray& data) {
        w.add_hak(hak, {name, type, data});
    };
    add(custom, "ihelm_100", RES_TYPE_TGA, solid_tga(8, 8, CUSTOM_RED));
    // Three cases of texture name in one model: one this hak supplies, one from the base game, and
    // NULL.
    add(custom, "helm_100", RES_TYPE_MDL, model("helm_100", {"helm100_tex", "helm_001", "NULL"}));
    add(custom, "helm100_tex", RES_TYPE_TGA, solid_tga(4, 4, CUSTOM_RED));
    // 64 values for 8 by 8 pixels, rising by 4 from 0 to 252, so each pixel has its own value.
    QByteArray ramp;
    for (int i = 0; i < 64; ++i)
        ramp.append(char(i * 4));
    add(custom, "ihelm_101", RES_TYPE_PLT, plt(8, 8, ramp, QByteArray(64, char(0))));
    // Shared with the module hak below, so helm 102 has the same model and icon bytes in both.
    // Helm 103 differs: its icon is green here and yellow there.
    const QByteArray helm102 = model("helm_102", {"helm_001"});
    add(custom, "ihelm_102", RES_TYPE_TGA, solid_tga(8, 8, MODULE_YELLOW));
    add(custom, "helm_102", RES_TYPE_MDL, helm102);
    add(custom, "ihelm_103", RES_TYPE_TGA, solid_tga(8, 8, BASE_GREEN));
    add(custom, "helm_103", RES_TYPE_MDL, model("helm_103", {"helm_001"}));
    add(custom, "helm_104", RES_TYPE_MDL, model("helm_104", {"helm_001"}));
    add(custom, "icloak_007", RES_TYPE_TGA, solid_tga(8, 8, CUSTOM_RED));
    for (const char* prefix : {"pmh0", "pfh0", "pma0"}) {
        const QString name = QStringLiteral("%1_cloak_007").arg(QLatin1String(prefix));
        add(custom, name, RES_TYPE_MDL, model(name, {"cloak007_tex"}));
    }
    // Only pmh0 gets a PLT under its model's own resref; all three cloak models name cloak007_tex.
    add(custom, "pmh0_cloak_007", RES_TYPE_PLT, body_plt);
    add(custom, "cloak007_tex", RES_TYPE_TGA, solid_tga(4, 4, CUSTOM_RED));
    add(custom, "icloak_008", RES_TYPE_TGA, solid_tga(8, 8, CUSTOM_RED));
    add(custom, "pmh0_cloak_008", RES_TYPE_MDL, model("pmh0_cloak_008", {"pmh0_cloak_001"}));
    add(custom, "iwswls_b_120", RES_TYPE_TGA, solid_tga(8, 8, CUSTOM_RED));
    add(custom, "iwswls_t_122", RES_TYPE_PLT, plt(8, 8, ramp, QByteArray(64, char(2))));
    add(custom, "wswls_b_120", RES_TYPE_MDL, model("wswls_b_120", {"wswls_tex120"}));
    add(custom, "wswls_t_122", RES_TYPE_MDL, model("wswls_t_122", {"wswls_tex120"}));
    add(custom, "wswls_tex120", RES_TYPE_TGA, solid_tga(4, 4, CUSTOM_RED));
    // Different colours for ipm and ipf show which of the two icons was picked.
    add(custom, "ipm_robe171", RES_TYPE_TGA, solid_tga(8, 8, CUSTOM_RED));
    add(custom, "ipf_robe171", RES_TYPE_TGA, solid_tga(8, 8, BASE_GREEN));
    for (const char* prefix : {"pmh0", "pfh0"}) {
        const QString name = QStringLiteral("%1_robe171").arg(QLatin1String(prefix));
        add(custom, name, RES_TYPE_MDL, model(name, {name}));
        add(custom, name, RES_TYPE_PLT, body_plt);
    }
    // Only the comment line differs from the module hak's model of this name, which is enough to
    // make the bytes unequal.
    add(custom, "pmh0_shol050", RES_TYPE_MDL, model("pmh0_shol050", {"pmh0_chest001"}, "custom"));
    const QByteArray belt020 = model("pmh0_belt020", {"pmh0_belt001"});
    add(custom, "pmh0_belt020", RES_TYPE_MDL, belt020);
    add(custom, "iamulet_255", RES_TYPE_TGA, solid_tga(8, 8, CUSTOM_RED));
    add(custom, "iashsw_010", RES_TYPE_TGA, solid_tga(8, 8, CUSTOM_RED));

    // The module's own haks.
    const QString module = MODULE_HAK;
    add(module, "ihelm_102", RES_TYPE_TGA, solid_tga(8, 8, MODULE_YELLOW));
    add(module, "helm_102", RES_TYPE_MDL, helm102);
    add(module, "ihelm_103", RES_TYPE_TGA, solid_tga(8, 8, MODULE_YELLOW));
    add(module, "ihelm_002", RES_TYPE_TGA, solid_tga(8, 8, MODULE_YELLOW)); // the base game's wins
    add(module, "icloak_008", RES_TYPE_TGA, solid_tga(8, 8, CUSTOM_RED));
    // With the base game's 1 and 2, the numbers 3 to 252 stay free in a view of just this hak and
    // the base game.
    add(module, "iashsw_253", RES_TYPE_TGA, solid_tga(8, 8, MODULE_YELLOW));
    add(module, "iashsw_254", RES_TYPE_TGA, solid_tga(8, 8, MODULE_YELLOW));
    add(module, "pmh0_shol050", RES_TYPE_MDL, model("pmh0_shol050", {"pmh0_chest001"}, "module"));
    add(module, "pmh0_belt020", RES_TYPE_MDL, belt020);
    add(module, "pmh0_shol254", RES_TYPE_MDL, model("pmh0_shol254", {"pmh0_chest001"}));
    // Takes each amulet number from 1 to 254, so none is free in that range; the custom hak's 255
    // lies just outside it.
    for (int n = 1; n <= 254; ++n)
        add(module, QStringLiteral("iamulet_") + three_digits(n), RES_TYPE_TGA,
            solid_tga(2, 2, MODULE_YELLOW));
}

ArtViews art_views(const ArtWorld& world, const QStringList& target_haks, bool with_stacks)
{
    QStringList target_paths;
    for (const QString& name : target_haks)
        target_paths.append(world.hak(name));
    ArtViews views;
    const std::optional<QString> game = world.game_folder();
    // Takes the haks from the stack when there is one and from the paths otherwise, never from
    // both.
    auto source = [&](const std::shared_ptr<const ResourceStack>& stack, const QStringList& haks) {
        IconSourceOptions options;
        if (stack)
            options.hak_reader = stack;
        else
            options.hak_paths = haks;
        return std::make_shared<const ItemIconSource>(game, std::nullopt, std::move(options));
    };
    // The stacks have to be made before the sources: a null stack makes the lambda fall back to
    // paths.
    if (with_stacks) {
        views.original_stack = std::make_shared<const ResourceStack>(world.hak_paths(), game);
        views.target_stack = std::make_shared<const ResourceStack>(target_paths, game);
    }
    views.original = source(views.original_stack, world.hak_paths());
    views.target = source(views.target_stack, target_paths);
    return views;
}

} // namespace art_fixtures
