/*
 * Turns an item's numbers into a decoded inventory picture. The constructor settles the places to
 * search and loads the rows of baseitems; candidates then derives names from a row, resource looks
 * a name up in a fixed order of places, and decode turns the bytes into an image. Composite items
 * first take another path: their layers are decoded one by one and merged by stack_layers, and the
 * candidate names serve only when no layer is usable. Costly results are built on first use inside
 * const methods and kept in State.
 */
#include "brinmarch/game_data/item_icons.h"

#include "brinmarch/file_lookup.h"
#include "brinmarch/formats/erf_reader.h"
#include "brinmarch/formats/key_bif_reader.h"
#include "brinmarch/formats/plt_reader.h"
#include "brinmarch/game_data/install_memo.h"
#include "brinmarch/game_data/item_property_tables.h"
#include "brinmarch/small_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <map>
#include <tuple>

namespace brinmarch
{

namespace
{

// Item icons are a few kilobytes; a file past this is not one.
constexpr qint64 MAX_ICON_FILE_BYTES = qint64(16) << 20;

// Accepts ASCII digits only, so a sign or a space fails. Length is not checked: a run of digits
// too long for an int passes, so callers test the conversion as well.
bool all_digits(QStringView text)
{
    if (text.isEmpty()) return false;
    for (QChar c : text)
        if (c < u'0' || c > u'9') return false;
    return true;
}

QString set_or_empty(const Table2da& table, int row, QStringView column)
{
    const std::optional<QStringView> cell = table.cell(row, column);
    return cell && !Table2da::is_unset(*cell) ? cell->toString() : QString();
}

std::optional<Table2da> base_table(const ResourceSource* base, const QString& name)
{
    if (!base) return std::nullopt;
    const std::optional<Bytes> bytes = base->read(name, RES_TYPE_2DA);
    if (!bytes || bytes->isEmpty()) return std::nullopt;
    return parse_2da(QString::fromLatin1(*bytes));
}

using ItemKey = std::tuple<bool, int, int, IconVariant>; // (specific marker, base item, part, variant)

} // namespace

QString three_digits(int n)
{
    return QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'));
}

QString cut_resref(const QString& name)
{
    return name.left(RESREF_LIMIT);
}

QString item_icon_name(const QString& item_class, int n)
{
    return cut_resref(QLatin1Char('i') + item_class + QLatin1Char('_') + three_digits(n));
}

QString layer_icon_name(const QString& item_class, char letter, int n)
{
    // A class of up to 9 characters leaves a three-digit number whole, as 1 + 9 + 3 + 3 is 16. The
    // cut takes characters off the end, so a longer class costs digits.
    return cut_resref(QLatin1Char('i') + item_class + QLatin1Char('_') + QLatin1Char(letter) +
                      QLatin1Char('_') + three_digits(n));
}

QString armour_icon_name(bool female, QStringView word, int n)
{
    QString name = QLatin1String(female ? "ipf_" : "ipm_");
    name += word;
    name += three_digits(n);
    return cut_resref(name);
}

// Holds what the constructor settles, followed by caches that start empty. The caches are mutable
// because const lookups fill them, and no lock guards them, so one source must not serve two
// threads at once.
struct ItemIconSource::State {
    std::shared_ptr<const ResourceSource> base;
    QStringList override_dirs;
    std::shared_ptr<const ResourceSource> hak_reader;
    bool exact = true;
    std::optional<QString> hak_folder;
    QStringList hak_paths;
    std::map<int, BaseItemRow> rows;

    // A flag of its own, since an index without entries is also a finished one and must not be
    // built again.
    mutable bool hak_index_built = false;
    mutable QHash<QString, std::pair<QString, ErfResource>> hak_index; // "type:resref"
    mutable ErfReader erf;
    // Holds failed lookups too, as an empty optional, so an item without a picture is searched for
    // once.
    mutable std::map<ItemKey, std::optional<TGAImage>> images;
    mutable std::optional<PaletteMap> palettes;
    mutable std::optional<std::map<int, QString>> spell_icons;

    static QString index_key(const QString& resref, std::uint16_t type)
    {
        return QString::number(type) + QLatin1Char(':') + resref.toLower();
    }

    void build_hak_index() const
    {
        hak_index_built = true;
        QStringList haks = hak_paths;
        // The listing is sorted by name and the first hak to hold an icon keeps it, so a.hak wins
        // over b.hak.
        if (haks.isEmpty() && hak_folder) {
            for (const QFileInfo& info : QDir(*hak_folder).entryInfoList(QDir::Files, QDir::Name))
                if (info.fileName().endsWith(QLatin1String(".hak"), Qt::CaseInsensitive))
                    haks.append(info.filePath());
        }
        for (const QString& hak : haks) {
            std::optional<ErfInfo> info;
            try {
                info = erf.read_info(hak);
            } catch (const std::exception&) {
                continue; // a hak that cannot be read leaves the others to index
            }
            if (!info || !info->is_valid()) continue;
            for (const ErfResource& res : info->resources) {
                // The index serves only TGA and PLT names that begin with i, so raw_resource finds
                // nothing else in the haks unless a hak_reader was given.
                if ((res.res_type != RES_TYPE_TGA && res.res_type != RES_TYPE_PLT) ||
                    !res.resref.startsWith(QLatin1Char('i'), Qt::CaseInsensitive))
                    continue;
                const QString key = index_key(res.resref, std::uint16_t(res.res_type));
                if (!hak_index.contains(key)) hak_index.insert(key, {hak, res});
            }
        }
    }

    // The lookup behind item pictures, existence tests and raw reads. The first place that yields
    // bytes wins, and a miss moves on to the next, down to the hak reader or the hak index, of
    // which only one is asked.
    std::optional<Bytes> resource(const QString& resref, std::uint16_t type) const
    {
        if (resref.isEmpty() || resref.size() > RESREF_LIMIT || !is_safe_entry_name(resref))
            return std::nullopt;
        const char* extension = type == RES_TYPE_TGA   ? ".tga"
                                : type == RES_TYPE_PLT ? ".plt"
                                : type == RES_TYPE_DDS ? ".dds"
                                                       : nullptr;
        if (extension) {
            for (const QString& dir : override_dirs) {
                const std::optional<QString> path =
                    find_in_folder(dir, resref.toLower() + QLatin1String(extension));
                if (!path) continue;
                if (SmallFile read = read_small_file(*path, MAX_ICON_FILE_BYTES); read.bytes) return read.bytes;
            }
        }
        if (base) {
            if (auto bytes = base->read(resref, type)) return bytes;
        }
        if (hak_reader) return hak_reader->read(resref, type);
        if (!hak_folder && hak_paths.isEmpty()) return std::nullopt;
        if (!hak_index_built) build_hak_index();
        const auto it = hak_index.constFind(index_key(resref, type));
        if (it == hak_index.cend()) return std::nullopt;
        try {
            return erf.read_resource_bytes(it->first, it->second);
        } catch (const std::exception&) {
            return std::nullopt; // an icon lookup never fails: the item shows its placeholder
        }
    }

    // Reads the bytes but does not decode them, so a damaged picture still counts as there.
    bool exists(const QString& resref) const
    {
        return resource(resref, RES_TYPE_TGA) || resource(resref, RES_TYPE_PLT);
    }

    // Loads the palettes when the first PLT needs colouring. A palette that is absent or does not
    // decode is kept as an empty entry, so the map has a key for each name in LAYER_PALETTES.
    const PaletteMap& palette_map() const
    {
        if (!palettes) {
            palettes.emplace();
            for (const char* name : LAYER_PALETTES) {
                const QString key = QString::fromLatin1(name);
                if (palettes->count(key)) continue;
                std::optional<TGAImage> image;
                if (base)
                    if (auto bytes = base->read(key, RES_TYPE_TGA)) image = TGAReader().read_bytes(*bytes);
                palettes->emplace(key, std::move(image));
            }
        }
        return *palettes;
    }

    // A TGA that is there but does not decode still lets the PLT of the same name be tried.
    std::optional<TGAImage> decode(const QString& name) const
    {
        if (auto bytes = resource(name, RES_TYPE_TGA))
            if (auto image = TGAReader().read_bytes(*bytes)) return image;
        if (auto bytes = resource(name, RES_TYPE_PLT))
            if (auto plt = read_plt(*bytes)) return colour_plt(*plt, palette_map());
        return std::nullopt;
    }

    std::optional<TGAImage> first_image(const QStringList& names) const
    {
        for (const QString& name : names)
            if (auto image = decode(name)) return image;
        return std::nullopt;
    }

    // Maps a row of iprp_spells to the icon of the spell it points at. If row 5 has SpellIndex 12,
    // the IconResRef of row 12 in spells is stored under 5, the number cast_spell is matched
    // against. A missing table leaves the map empty for good.
    const std::map<int, QString>& spell_icon_map() const
    {
        if (!spell_icons) {
            spell_icons.emplace();
            const auto iprp = base_table(base.get(), QStringLiteral("iprp_spells"));
            const auto spells = base_table(base.get(), QStringLiteral("spells"));
            if (iprp && spells) {
                for (const Table2da::RowView row : *iprp) {
                    const QStringView index = row.cell(u"SpellIndex").value_or(QStringView());
                    if (!all_digits(index)) continue;
                    bool ok = false;
                    const int spell = index.toInt(&ok);
                    if (!ok) continue;
                    const QString icon = set_or_empty(*spells, spell, u"IconResRef");
                    if (!icon.isEmpty()) (*spell_icons)[row.index()] = icon;
                }
            }
        }
        return *spell_icons;
    }

    // The composite's layer names, b, m, t, for each non-zero part.
    QStringList layer_names(const BaseItemRow& row, int part, const IconVariant& v) const
    {
        QStringList names;
        // The order must match ICON_LAYERS. The first number is the caller's model part, the other
        // two come from the variant. With 11, 0 and 31 the names end in b_011 and t_031, and the
        // zero adds none.
        const std::array<int, ICON_LAYERS.size()> numbers{part, v.model_part2, v.model_part3};
        for (std::size_t i = 0; i < ICON_LAYERS.size(); ++i)
            if (numbers[i] != 0)
                names.append(layer_icon_name(row.item_class, ICON_LAYERS[i].letter, numbers[i]));
        return names;
    }

    bool is_composite(const BaseItemRow& row) const
    {
        return exact && row.model_type == 2 && !row.item_class.isEmpty();
    }

    // A layer that cannot be found stays in the list as empty and stack_layers passes over it, so
    // the rest is still drawn. The result is none only when no layer is usable.
    std::optional<TGAImage> composite(const BaseItemRow& row, int part, const IconVariant& v) const
    {
        std::vector<std::optional<TGAImage>> layers;
        for (const QString& name : layer_names(row, part, v))
            layers.push_back(decode(name));
        return stack_layers(layers);
    }
};

// Folders and haks that do not exist at this moment are dropped for the source's life, so one
// created later needs a new source.
ItemIconSource::ItemIconSource(const std::optional<QString>& game_root,
                               const std::optional<QString>& hak_folder, IconSourceOptions options)
    : m_state(std::make_unique<State>())
{
    State& s = *m_state;
    s.base = options.base ? options.base : base_game_source(game_root);
    for (const QString& dir : options.override_dirs)
        if (QFileInfo(dir).isDir()) s.override_dirs.append(dir);
    s.hak_reader = options.hak_reader;
    s.exact = options.exact;
    if (hak_folder && QFileInfo(*hak_folder).isDir()) s.hak_folder = hak_folder;
    for (const QString& hak : options.hak_paths)
        if (QFileInfo(hak).isFile()) s.hak_paths.append(hak);
    if (const auto table = base_table(s.base.get(), QStringLiteral("baseitems"))) {
        for (const Table2da::RowView row : *table) {
            BaseItemRow item;
            item.item_class = set_or_empty(*table, row.index(), u"ItemClass");
            item.default_icon = set_or_empty(*table, row.index(), u"DefaultIcon");
            const QStringView type = row.cell(u"ModelType").value_or(QStringView());
            // Digits that do not parse also become -1. That value matches no model type rule,
            // which leaves the item its DefaultIcon and the numbered name made from it.
            item.model_type = all_digits(type) ? parse_int_cell(type).value_or(-1) : -1;
            s.rows.emplace(row.index(), item);
        }
    }
}

ItemIconSource::~ItemIconSource() = default;

bool ItemIconSource::available() const
{
    return !m_state->rows.empty();
}

std::optional<BaseItemRow> ItemIconSource::base_item_row(int id) const
{
    const auto it = m_state->rows.find(id);
    if (it == m_state->rows.end()) return std::nullopt;
    return it->second;
}

// Builds names from the most specific rule to the least and does not check that they exist. For a
// row of type 0 with class "foo" and DefaultIcon "ifoo_001", part 7 gives "ifoo_007" and then
// "ifoo_001". An unknown base item gives an empty list.
QStringList ItemIconSource::candidates(int base_item, int model_part, const IconVariant& v) const
{
    const std::optional<BaseItemRow> row = base_item_row(base_item);
    if (!row) return {};
    QStringList names;
    if (!m_state->exact) {
        if (!row->default_icon.isEmpty()) names.append(cut_resref(row->default_icon));
        return names;
    }
    const bool scroll =
        std::find(SCROLL_BASE_ITEMS.begin(), SCROLL_BASE_ITEMS.end(), base_item) != SCROLL_BASE_ITEMS.end();
    if (scroll && v.cast_spell >= 0) {
        const auto& icons = m_state->spell_icon_map();
        if (auto it = icons.find(v.cast_spell); it != icons.end()) {
            if (it->second.startsWith(QLatin1String("is_"), Qt::CaseInsensitive))
                names.append(QStringLiteral("iss_") + it->second.mid(3));
            names.append(it->second);
        }
    }
    if (row->model_type == 3) {
        // A robe takes the place of the torso picture. With robe 0, torso 12 and female false the
        // names are "ipm_chest012" and then "ipf_chest012", so art made for one sex can serve the
        // other.
        const bool robe = v.armor_robe != 0;
        const QStringView word = robe ? u"robe" : u"chest";
        const int number = robe ? v.armor_robe : v.armor_torso;
        names.append(armour_icon_name(v.female, word, number));
        names.append(armour_icon_name(!v.female, word, number));
    }
    if ((row->model_type == 0 || row->model_type == 1) && !row->item_class.isEmpty())
        names.append(item_icon_name(row->item_class, model_part));
    // Swaps the number at the end of the DefaultIcon for this item's part, which also gives rows
    // without a class a numbered name. "ifoo_001" with part 7 becomes "ifoo_007"; a DefaultIcon
    // without digits at its end adds nothing here.
    if (row->model_type != 3 && !row->default_icon.isEmpty()) {
        qsizetype digits = row->default_icon.size();
        while (digits > 0 && row->default_icon[digits - 1] >= u'0' && row->default_icon[digits - 1] <= u'9')
            --digits;
        if (digits < row->default_icon.size()) {
            const QString swapped = row->default_icon.left(digits) + three_digits(model_part);
            if (swapped != row->default_icon) names.append(swapped);
        }
    }
    if (!row->default_icon.isEmpty()) names.append(row->default_icon);
    // Compared after the cut, because two long names may differ only past the sixteenth character.
    // The first of two equal names stays, which keeps the order of preference.
    QStringList unique;
    for (const QString& name : names) {
        const QString short_name = cut_resref(name);
        if (!unique.contains(short_name)) unique.append(short_name);
    }
    return unique;
}

std::optional<TGAImage> ItemIconSource::icon_image(int base_item, int model_part, const IconVariant& v) const
{
    const State& s = *m_state;
    const ItemKey key(false, base_item, model_part, v);
    if (auto it = s.images.find(key); it != s.images.end()) return it->second;
    std::optional<TGAImage> image;
    if (const auto row = base_item_row(base_item)) {
        if (s.is_composite(*row)) image = s.composite(*row, model_part, v);
        if (!image) image = s.first_image(candidates(base_item, model_part, v));
    }
    s.images.emplace(key, image);
    return image;
}

// Works like icon_image but without the DefaultIcon, so none means the item has no picture of its
// own. A candidate equal to the DefaultIcon is removed along with it.
std::optional<TGAImage> ItemIconSource::specific_image(int base_item, int model_part,
                                                       const IconVariant& v) const
{
    const State& s = *m_state;
    const ItemKey key(true, base_item, model_part, v);
    if (auto it = s.images.find(key); it != s.images.end()) return it->second;
    std::optional<TGAImage> image;
    if (const auto row = base_item_row(base_item)) {
        if (s.is_composite(*row)) image = s.composite(*row, model_part, v);
        if (!image) {
            QStringList names = candidates(base_item, model_part, v);
            names.removeAll(cut_resref(row->default_icon));
            image = s.first_image(names);
        }
    }
    s.images.emplace(key, image);
    return image;
}

// Stricter than specific_image for composites: each numbered layer must be there, whereas
// specific_image draws the layers it finds. Other items need just one candidate besides the
// DefaultIcon.
bool ItemIconSource::has_specific_icon(int base_item, int model_part, const IconVariant& v) const
{
    const State& s = *m_state;
    const auto row = base_item_row(base_item);
    if (!row || !s.exact) return false;
    if (s.is_composite(*row)) {
        const QStringList layers = s.layer_names(*row, model_part, v);
        // all_of is true for an empty list, so an item whose three parts are zero would pass
        // without this.
        if (layers.isEmpty()) return false;
        return std::all_of(layers.begin(), layers.end(), [&](const QString& name) { return s.exists(name); });
    }
    QStringList names = candidates(base_item, model_part, v);
    names.removeAll(cut_resref(row->default_icon));
    return std::any_of(names.begin(), names.end(), [&](const QString& name) { return s.exists(name); });
}

// Names a single resource, so composite layers are not considered and such an item can match only
// through its candidate names. The bytes are not decoded, so a damaged TGA is still returned ahead
// of a PLT.
std::optional<std::pair<QString, std::uint16_t>>
ItemIconSource::specific_resref(int base_item, int model_part, const IconVariant& v) const
{
    const auto row = base_item_row(base_item);
    if (!row) return std::nullopt;
    QStringList names = candidates(base_item, model_part, v);
    names.removeAll(cut_resref(row->default_icon));
    for (const QString& name : names) {
        if (m_state->resource(name, RES_TYPE_TGA)) return std::make_pair(name, RES_TYPE_TGA);
        if (m_state->resource(name, RES_TYPE_PLT)) return std::make_pair(name, RES_TYPE_PLT);
    }
    return std::nullopt;
}

std::optional<Bytes> ItemIconSource::raw_resource(const QString& resref, std::uint16_t type) const
{
    return m_state->resource(resref, type);
}

bool ItemIconSource::has_picture(const QString& resref) const
{
    return m_state->exists(resref);
}

// Starts from the first usable layer and blends the later ones into it. Missing and zero-sized
// layers are dropped beforehand, so when the bottom is missing the next one up sets the size.
std::optional<TGAImage> stack_layers(const std::vector<std::optional<TGAImage>>& layers)
{
    std::vector<const TGAImage*> present;
    for (const auto& layer : layers)
        if (layer && layer->width > 0 && layer->height > 0) present.push_back(&*layer);
    if (present.empty()) return std::nullopt;
    if (present.size() == 1) return *present.front();
    const TGAImage& first = *present.front();
    TGAImage out;
    out.width = first.width;
    out.height = first.height;
    out.has_alpha = true;
    out.pixel_data = first.to_rgba();
    auto* under = reinterpret_cast<unsigned char*>(out.pixel_data.data());
    const qsizetype bytes = out.pixel_data.size();
    for (std::size_t i = 1; i < present.size(); ++i) {
        const TGAImage& layer = *present[i];
        if (layer.width != first.width || layer.height != first.height) continue;
        const Bytes over_bytes = layer.to_rgba();
        // The loop below indexes both buffers by one offset, so their lengths must agree.
        if (over_bytes.size() != bytes) continue;
        const auto* over = reinterpret_cast<const unsigned char*>(over_bytes.constData());
        for (qsizetype p = 0; p + 3 < bytes; p += 4) {
            const int a = over[p + 3];
            if (a == 0) continue;
            if (a == 255) {
                std::copy(over + p, over + p + 4, under + p);
                continue;
            }
            // With alpha 128, a value of 200 over 100 gives (200 * 128 + 100 * 127) / 255, which
            // is 150.
            for (int c = 0; c < 3; ++c)
                under[p + c] = static_cast<unsigned char>((over[p + c] * a + under[p + c] * (255 - a)) / 255);
            // The sum stays within 255: alpha 128 over an opaque pixel gives 128 + 127, and over a
            // clear one 128.
            under[p + 3] = static_cast<unsigned char>(a + under[p + 3] * (255 - a) / 255);
        }
    }
    return out;
}

std::shared_ptr<const ItemIconSource> icon_source_for(const std::optional<QString>& game_root,
                                                      const std::optional<QString>& hak_folder, bool exact,
                                                      const QStringList& override_dirs)
{
    using Key = std::tuple<std::optional<QString>, std::optional<QString>, bool, QStringList>;
    // Made on the first call and kept for the process. The lambda takes what it needs from the key
    // alone, so equal keys stand for the same arguments.
    static auto memo = by_install<ItemIconSource, Key>([](const Key& key) {
        IconSourceOptions options;
        options.exact = std::get<2>(key);
        options.override_dirs = std::get<3>(key);
        return std::make_shared<const ItemIconSource>(std::get<0>(key), std::get<1>(key), std::move(options));
    });
    // Turns an absent and an empty folder into the same key, and "a/b/" and "a//b" into "a/b", so
    // that one install does not fill two entries.
    auto clean = [](const std::optional<QString>& f) -> std::optional<QString> {
        if (!f || f->isEmpty()) return std::nullopt;
        return QDir::cleanPath(*f);
    };
    QStringList dirs;
    for (const QString& dir : override_dirs)
        dirs.append(dir.isEmpty() ? dir : QDir::cleanPath(dir));
    return memo(Key(clean(game_root), clean(hak_folder), exact, dirs));
}

} // namespace brinmarch
