/*
 * Reads the appearance and portraits tables and derives lists of selectable looks from them. A
 * table comes from the first hak that lists it, else from the base game, and is cached with misses
 * included. The public methods take the mutex and then call State's helpers, which expect it to be
 * held already. The derived lists are filled once and then left unchanged, which is what allows
 * references to them to be handed out after the lock is released.
 */
#include "brinmarch/game_data/look_tables.h"

#include "brinmarch/file_lookup.h"
#include "brinmarch/formats/erf_reader.h"
#include "brinmarch/formats/key_bif_reader.h"
#include "brinmarch/game_data/install_memo.h"
#include "brinmarch/game_data/item_property_tables.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <mutex>
#include <tuple>
#include <unordered_map>

namespace brinmarch
{

namespace
{

// Null and empty become one value, and "haks/" becomes "haks", so equal folders share one memo
// entry.
std::optional<QString> clean_folder(const std::optional<QString>& folder)
{
    if (!folder || folder->isEmpty()) return std::nullopt;
    return QDir::cleanPath(*folder);
}

} // namespace

struct LookTables::State {
    std::optional<KeyBifReader> key_bif;
    // Highest priority first; read stops at the first hak that lists the table.
    QStringList haks;

    mutable std::mutex mutex; // guards everything below
    mutable ErfReader erf;
    mutable std::unordered_map<QString, std::optional<Table2da>> tables;
    // Disengaged means not built yet. Engaged but empty means the table was absent or had no
    // labels, and it is not tried again.
    mutable std::optional<IdTextMap> appearances;
    mutable std::optional<std::vector<PortraitEntry>> portraits;
    mutable std::optional<QStringList> resrefs;

    // The caller must hold the mutex. It is not locked here because appearance_options and
    // build_portraits call this with it held, and a second lock on the same thread would hang.
    std::optional<Table2da> read(const QString& name) const
    {
        const QString key = name.toLower();
        if (auto it = tables.find(key); it != tables.end()) return it->second;
        std::optional<QString> text;
        bool found = false;
        for (const QString& hak : haks) {
            const std::optional<ErfResource> res = erf.find_resource(hak, key, RES_TYPE_2DA);
            if (!res) continue;
            // Set before the bytes are read: the first hak listing the table settles the search
            // even if reading fails, so neither a later hak nor the base game steps in.
            found = true;
            try {
                text = QString::fromLatin1(erf.read_resource_bytes(hak, *res));
            } catch (const std::exception&) {
                // A table lookup never fails its caller: an unreadable table is an absent one.
                text.reset();
            }
            break;
        }
        if (!found && key_bif) text = key_bif->read_2da_text(key);
        std::optional<Table2da> table;
        if (text && !text->isEmpty()) table = parse_2da(*text);
        tables.emplace(key, table);
        return table;
    }

    // Needs the mutex held, like read. Fills both portrait lists in one pass, so index i means the
    // same portrait in each.
    void build_portraits() const
    {
        if (portraits) return;
        // Both lists are engaged before the table is read. A missing table thus leaves them empty
        // but valid to dereference, and the check on portraits alone covers resrefs too.
        portraits.emplace();
        resrefs.emplace();
        const std::optional<Table2da> table = read(QStringLiteral("portraits"));
        if (!table) return;
        QSet<QString> seen;
        for (const Table2da::RowView row : *table) {
            const std::optional<QStringView> resref = row.cell(u"BaseResRef");
            if (!resref || Table2da::is_unset(*resref)) continue;
            const QString lower = resref->toString().toLower();
            // With rows "Elf_" and then "elf_", the second is dropped along with its sex and race,
            // and the spelling "Elf_" is kept.
            if (seen.contains(lower)) continue;
            seen.insert(lower);
            PortraitEntry entry;
            entry.resref = resref->toString();
            if (auto sex = row.cell(u"Sex")) entry.sex = parse_int_cell(*sex);
            if (auto race = row.cell(u"Race")) entry.race = parse_int_cell(*race);
            // Must come before the move below, which takes the string out of entry.
            resrefs->append(entry.resref);
            portraits->push_back(std::move(entry));
        }
    }
};

std::shared_ptr<const LookTables> LookTables::for_install(const std::optional<QString>& game_folder,
                                                          const std::optional<QString>& hak_folder)
{
    using Key = std::tuple<std::optional<QString>, std::optional<QString>>;
    static auto memo = by_install<LookTables, Key>([](const Key& key) {
        return std::make_shared<const LookTables>(std::get<0>(key), look_haks(std::get<1>(key)));
    });
    return memo(Key(clean_folder(game_folder), clean_folder(hak_folder)));
}

// Collects every match instead of stopping at the first, since a table that one hak lacks may be
// in the next.
QStringList LookTables::look_haks(const std::optional<QString>& hak_folder)
{
    QStringList haks;
    if (!hak_folder || hak_folder->isEmpty()) return haks;
    for (const char* name : LOOK_HAK_NAMES)
        if (auto path = find_in_folder(*hak_folder, QString::fromLatin1(name))) haks.append(*path);
    return haks;
}

LookTables::LookTables(const std::optional<QString>& game_folder, const QStringList& hak_paths)
    : m_state(std::make_unique<State>())
{
    m_state->key_bif = KeyBifReader::for_install(game_folder);
    // Appending in the given order preserves the priority that read relies on.
    for (const QString& hak : hak_paths)
        if (QFileInfo(hak).isFile()) m_state->haks.append(hak);
}

LookTables::~LookTables() = default;

std::optional<Table2da> LookTables::read_table(const QString& name) const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->read(name);
}

bool LookTables::available() const
{
    // Each of the two calls locks for itself, so the mutex must not be taken here. Portraits are
    // not read when there are appearances.
    return !appearance_options().empty() || !portrait_resrefs().isEmpty();
}

// The reference is used after the lock is gone. That holds because the map is not touched again
// once built; it stays valid as long as this object.
const IdTextMap& LookTables::appearance_options() const
{
    State& s = *m_state;
    std::lock_guard lock(s.mutex);
    if (!s.appearances) {
        s.appearances.emplace();
        if (const std::optional<Table2da> table = s.read(QStringLiteral("appearance"))) {
            for (const Table2da::RowView row : *table) {
                const std::optional<QStringView> label = row.cell(u"LABEL");
                if (label && !Table2da::is_unset(*label))
                    (*s.appearances)[row.index()] = label->toString().replace(u'_', u' ');
            }
        }
    }
    return *s.appearances;
}

QString LookTables::appearance_name(qint64 id) const
{
    const IdTextMap& options = appearance_options();
    if (auto it = options.find(id); it != options.end()) return it->second;
    // An id without a label, such as 9999, is shown as "#9999".
    return QLatin1Char('#') + QString::number(id);
}

// Lists are built by whichever portrait getter is called first. As with the appearances, the
// reference must not outlive this object.
const std::vector<LookTables::PortraitEntry>& LookTables::portrait_entries() const
{
    std::lock_guard lock(m_state->mutex);
    m_state->build_portraits();
    return *m_state->portraits;
}

const QStringList& LookTables::portrait_resrefs() const
{
    std::lock_guard lock(m_state->mutex);
    m_state->build_portraits();
    return *m_state->resrefs;
}

} // namespace brinmarch
