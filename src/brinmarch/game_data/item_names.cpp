/*
 * Fills in item names from the game's talk table. resolver_for finds dialog.tlk under a game
 * folder, loads it and wraps it in a shared resolver, whose resolve methods walk a character's
 * items and set their names. Talk tables sit in a cache of their own, so clear_install_memos drops
 * the resolvers but a rebuilt one gets the same table back. Base item names come from a separate
 * reference file, read on first use.
 */
#include "brinmarch/game_data/item_names.h"

#include "brinmarch/file_lookup.h"
#include "brinmarch/formats/bic_reader.h"
#include "brinmarch/game_data/install_memo.h"
#include "brinmarch/log.h"

#include <QDir>
#include <QFileInfo>

#include <map>
#include <mutex>

namespace brinmarch
{

namespace
{

const char* const LOGGER = "brinmarch.item_names";

// The talk tables by path, for the life of the process. Locked although only the GUI thread
// fills it: the lock is free and a second thread reading would otherwise corrupt the map.
std::mutex g_tlk_mutex;
std::map<QString, std::optional<TlkTable>>& tlk_cache()
{
    static std::map<QString, std::optional<TlkTable>> cache;
    return cache;
}

// An item keeps the name it came with when the table has no text for it. Contents are resolved at
// each depth, whatever becomes of the container's own name.
void resolve_one(const ItemNameResolver& resolver, InventoryItem& item)
{
    if (item.name_strref >= 0)
        if (std::optional<QString> name = resolver.name_for(item.name_strref)) item.name = *name;
    for (InventoryItem& inner : item.contents)
        resolve_one(resolver, inner);
}

} // namespace

// The language folders are tried in the order of TLK_LANGUAGES, and a dialog.tlk directly in the
// game folder is the last resort.
std::optional<QString> dialog_tlk_path(const std::optional<QString>& game_folder)
{
    if (!game_folder || game_folder->isEmpty()) return std::nullopt;
    for (const char* language : TLK_LANGUAGES)
        if (std::optional<QString> path = find_relative(
                *game_folder, QStringLiteral("lang/%1/data/dialog.tlk").arg(QLatin1String(language))))
            return path;
    return find_in_folder(*game_folder, QStringLiteral("dialog.tlk"));
}

// The lock is held through the read, so two callers after one path do not read it twice. A failed
// read is stored as well and not retried.
std::optional<TlkTable> load_tlk(const std::optional<QString>& path)
{
    if (!path) return std::nullopt;
    const std::lock_guard lock(g_tlk_mutex);
    auto& cache = tlk_cache();
    const auto it = cache.find(*path);
    if (it != cache.end()) return it->second;
    std::optional<TlkTable> table = TlkReader::read(*path);
    cache.emplace(*path, table);
    return table;
}

std::optional<QString> ItemNameResolver::name_for(qint64 strref) const
{
    if (strref < 0 || strref >= CUSTOM_TLK_BASE || !m_table) return std::nullopt;
    std::optional<QString> text = m_table->get(strref);
    // Empty text counts as no name, so resolve_one does not blank an item.
    if (!text || text->isEmpty()) return std::nullopt;
    return text;
}

void ItemNameResolver::resolve_items(std::vector<InventoryItem>& items) const
{
    for (InventoryItem& item : items)
        resolve_one(*this, item);
}

void ItemNameResolver::resolve_character(CharacterInfo& info) const
{
    for (EquippedItem& worn : info.equipped_items)
        resolve_one(*this, worn.item);
    resolve_items(info.inventory_items);
}

std::shared_ptr<const ItemNameResolver> resolver_for(const std::optional<QString>& game_folder)
{
    static auto memo =
        by_install<ItemNameResolver, std::optional<QString>>([](const std::optional<QString>& game) {
            return std::make_shared<const ItemNameResolver>(game ? load_tlk(dialog_tlk_path(game))
                                                                 : std::nullopt);
        });
    // A missing folder is a key too and gives a shared resolver without a table, which finds no
    // name.
    return memo(game_folder ? std::optional<QString>(QDir::cleanPath(*game_folder)) : std::nullopt);
}

IdTextMap load_base_item_names(const QString& path)
{
    return load_json_id_map_or_empty(path, false, QString::fromLatin1(LOGGER));
}

const IdTextMap& default_base_item_names()
{
    static const IdTextMap names =
        load_base_item_names(reference_data_file(QString::fromLatin1(BASE_ITEM_NAMES_FILE)));
    return names;
}

std::optional<QString> base_item_type(qint64 base_item)
{
    const IdTextMap& names = default_base_item_names();
    const auto it = names.find(base_item);
    if (it == names.end()) return std::nullopt;
    return it->second;
}

} // namespace brinmarch
