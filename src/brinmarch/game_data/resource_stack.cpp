/*
 * Finds game resources by name and type, in the haks first and the base game beneath them, and
 * picks texture names out of model bytes. Both constructors end in build_index, which fills the
 * index once from the haks' resource lists; later calls only look things up in it. texture_type
 * asks has for one type after another, and has and read both go through State::find before turning
 * to the base source. matching works on the index's sorted names alone and so does not see the
 * base game.
 */
#include "brinmarch/game_data/resource_stack.h"

#include "brinmarch/formats/erf_reader.h"
#include "brinmarch/formats/key_bif_reader.h"
#include "brinmarch/game_data/hak_stack.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <map>

namespace brinmarch
{

namespace
{

// Over the KEY index the hak stacks read too: the game's KEY is indexed once per process.
class KeyBifSource final : public ResourceSource
{
public:
    explicit KeyBifSource(std::shared_ptr<const KeyBifReader> reader) : m_reader(std::move(reader)) {}
    std::optional<Bytes> read(const QString& resref, std::uint16_t type) const override
    {
        return m_reader->read(resref, type);
    }

private:
    std::shared_ptr<const KeyBifReader> m_reader;
};

} // namespace

bool is_resref_word(QStringView text)
{
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return is_resref_char(c.unicode()); });
}

std::shared_ptr<const ResourceSource> base_game_source(const std::optional<QString>& game_root)
{
    std::shared_ptr<const KeyBifReader> reader = base_game_key(game_root);
    // No usable install gives a null source rather than an exception; a stack then serves its haks
    // alone.
    if (!reader) return nullptr;
    return std::make_shared<KeyBifSource>(std::move(reader));
}

struct ResourceStack::State {
    struct Entry {
        QString hak;
        ErfResource resource;
    };
    std::shared_ptr<const ResourceSource> base;
    mutable ErfReader erf;
    std::map<std::uint16_t, QHash<QString, Entry>> index; // type -> lower-cased resref -> entry
    std::map<std::uint16_t, QStringList> sorted_names;    // type -> the index's resrefs, sorted

    // Lower-cases the name as build_index did for its keys. The pointer leads into the hash and
    // stays good because the index is not altered after construction.
    const Entry* find(const QString& resref, std::uint16_t type) const
    {
        const auto by_type = index.find(type);
        if (by_type == index.end()) return nullptr;
        const auto it = by_type->second.constFind(resref.toLower());
        return it == by_type->second.cend() ? nullptr : &it.value();
    }
};

ResourceStack::ResourceStack(const QStringList& hak_paths, const std::optional<QString>& game_root,
                             const std::set<std::uint16_t>& types)
    : m_state(std::make_unique<State>())
{
    m_state->base = base_game_source(game_root);
    build_index(hak_paths, types);
}

ResourceStack::ResourceStack(const QStringList& hak_paths, std::shared_ptr<const ResourceSource> base,
                             const std::set<std::uint16_t>& types)
    : m_state(std::make_unique<State>())
{
    m_state->base = std::move(base);
    build_index(hak_paths, types);
}

// Defined here because destroying the unique_ptr needs State to be complete, and the header only
// declares it.
ResourceStack::~ResourceStack() = default;

void ResourceStack::build_index(const QStringList& hak_paths, const std::set<std::uint16_t>& types)
{
    State& s = *m_state;
    for (const QString& hak : hak_paths) {
        QList<ErfResource> resources;
        try {
            resources = s.erf.list_resources(hak);
        } catch (const std::exception&) {
            continue; // an unreadable hak leaves the others
        }
        for (const ErfResource& res : resources) {
            // The range is tested before the cast: 65539 cut to 16 bits would be 3 and pass for
            // RES_TYPE_TGA.
            if (res.res_type < 0 || res.res_type > 0xFFFF || !types.count(std::uint16_t(res.res_type)))
                continue;
            QHash<QString, State::Entry>& by_name = s.index[std::uint16_t(res.res_type)];
            const QString key = res.resref.toLower();
            // An entry already present is kept, which is what makes earlier haks win; of two equal
            // names in one hak the first listed stays.
            if (!by_name.contains(key)) by_name.insert(key, State::Entry{hak, res});
        }
    }
    // Runs after the last hak because the hash gives its keys in no particular order, while
    // matching has to return them sorted.
    for (const auto& [type, by_name] : s.index) {
        QStringList names = by_name.keys();
        std::sort(names.begin(), names.end());
        s.sorted_names.emplace(type, std::move(names));
    }
}

std::optional<Bytes> ResourceStack::read(const QString& resref, std::uint16_t type) const
{
    const State& s = *m_state;
    if (const State::Entry* entry = s.find(resref, type)) {
        try {
            return s.erf.read_resource_bytes(entry->hak, entry->resource);
        } catch (const std::exception&) {
            return std::nullopt; // a resource lookup never fails its caller: absent
        }
    }
    if (!s.base) return std::nullopt;
    return s.base->read(resref, type);
}

bool ResourceStack::has(const QString& resref, std::uint16_t type) const
{
    if (m_state->find(resref, type)) return true;
    return m_state->base && m_state->base->read(resref, type).has_value();
}

QStringList ResourceStack::matching(const QString& pattern, std::uint16_t type) const
{
    return matching(QRegularExpression(pattern), type);
}

QStringList ResourceStack::matching(const QRegularExpression& re, std::uint16_t type) const
{
    QStringList found;
    if (!re.isValid()) return found;
    const auto names = m_state->sorted_names.find(type);
    if (names == m_state->sorted_names.end()) return found;
    // The anchor ties the match to the first character but not to the last: "iwa" finds "iwa01"
    // and not "xiwa". The names are lower case, so a pattern with capitals needs the
    // case-insensitive option.
    for (const QString& name : names->second)
        if (re.match(name, 0, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption)
                .hasMatch())
            found.append(name);
    return found;
}

bool ResourceStack::has_texture(const QString& resref) const
{
    return texture_type(resref).has_value();
}

std::optional<std::uint16_t> ResourceStack::texture_type(const QString& resref) const
{
    // A type no hak holds costs a read of the base game, so a name found nowhere costs one read
    // per type, four in all.
    for (std::uint16_t type : TEXTURE_TYPES)
        if (has(resref, type)) return type;
    return std::nullopt;
}

QStringList model_texture_candidates(const Bytes& model)
{
    static const QSet<QString> DROPPED{QStringLiteral("null"), QStringLiteral("black"),
                                       QStringLiteral("white"), QStringLiteral("default")};
    constexpr qsizetype MIN_LENGTH = 3;
    constexpr qsizetype MAX_LENGTH = 16;
    QStringList names;
    QSet<QString> seen;
    const auto* data = reinterpret_cast<const unsigned char*>(model.constData());
    const qsizetype size = model.size();
    qsizetype i = 0;
    while (i < size) {
        if (!is_resref_char(data[i])) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < size && is_resref_char(data[end]))
            ++end;
        // A run of 35 characters gives pieces of 16, 16 and 3; with 34 the last 2 fall under the
        // minimum and are dropped. start can pass end (for 20 characters it goes 0, 16, 32), so
        // the difference must stay signed.
        for (qsizetype start = i; end - start >= MIN_LENGTH; start += MAX_LENGTH) {
            const qsizetype length = std::min(MAX_LENGTH, end - start);
            const QString name = QString::fromLatin1(model.constData() + start, length).toLower();
            if (!DROPPED.contains(name) && !seen.contains(name)) {
                seen.insert(name);
                names.append(name);
            }
        }
        i = end;
    }
    return names;
}

Bytes rename_model(const Bytes& model, const QString& old_name, const QString& new_name)
{
    const Bytes from = old_name.toLatin1();
    const Bytes to = new_name.toLatin1();
    // Equal lengths keep every later byte of the model at its offset. The replacement compares
    // exact bytes, so case counts, and it also applies inside longer words.
    if (from.size() != to.size() || from == to || from.isEmpty()) return model;
    Bytes out = model;
    out.replace(from, to);
    return out;
}

} // namespace brinmarch
