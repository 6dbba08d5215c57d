/*
 * Fills the gaps in the shipped feat, spell, class and item property names from the player's own
 * 2DA tables. read_game_names gathers the tables' names into a GameNameTables, and the two
 * with_game_names overloads lay them under copies of the shipped data, where existing names win.
 * GameNames runs these steps in order and owns the results, with its vocabulary pointing at its
 * own reference. for_stack shares such objects through a memo.
 */
#include "brinmarch/game_data/game_names.h"

#include "brinmarch/game_data/hak_stack.h"
#include "brinmarch/game_data/install_memo.h"
#include "brinmarch/game_data/item_names.h"
#include "brinmarch/game_data/raw_field_meaning.h"
#include "brinmarch/game_data/table_reader.h"

#include <algorithm>

namespace brinmarch
{

namespace
{

// Each row's name: the StrRef under `name_column` through the talk table, else the label.
IdTextMap row_names(const std::optional<Table2da>& table, QStringView name_column,
                    const std::optional<TlkTable>& tlk)
{
    IdTextMap names;
    if (!table) return names;
    for (const Table2da::RowView row : *table) {
        if (tlk) {
            const std::optional<QStringView> cell = row.cell_ci(name_column);
            const std::optional<int> strref = cell ? parse_int_cell(*cell) : std::nullopt;
            // Negative references and those from CUSTOM_TLK_BASE up are not looked up in this talk
            // table; such rows go on to their label, as do rows whose text is blank.
            if (strref && *strref >= 0 && *strref < CUSTOM_TLK_BASE) {
                const std::optional<QString> text = tlk->get(*strref);
                if (text && !text->trimmed().isEmpty()) {
                    names[row.index()] = text->simplified();
                    continue;
                }
            }
        }
        const std::optional<QStringView> label = row.cell_ci(u"Label");
        if (!label || is_reserved_label(label->toString())) continue;
        // "Magic_Missile" becomes "Magic Missile"; simplified also folds runs of spaces left by
        // doubled underscores.
        names[row.index()] = label->toString().replace(u'_', u' ').simplified();
    }
    return names;
}

qint64 line_count(const std::optional<Table2da>& table)
{
    // This is the highest row index plus one, not the number of rows: indices 0, 1 and 5 give 6.
    // Ids are line positions, so gaps must count. A missing or empty table gives 0.
    qint64 count = 0;
    if (table)
        for (int row : table->row_indices())
            count = std::max<qint64>(count, qint64(row) + 1);
    return count;
}

std::shared_ptr<const IdTextMap> merged(const std::shared_ptr<const IdTextMap>& shipped,
                                        const IdTextMap& game)
{
    // With nothing to add, the shipped map itself is shared, null included. Otherwise the
    // additions go into a copy, because the shipped map is const and may have other holders.
    if (game.empty()) return shipped;
    IdTextMap names = shipped ? *shipped : IdTextMap{};
    for (const auto& [id, name] : game)
        names.try_emplace(id, name);
    return std::make_shared<const IdTextMap>(std::move(names));
}

} // namespace

GameNameTables read_game_names(const TableReader& tables, const std::optional<TlkTable>& tlk)
{
    GameNameTables game;
    game.feats = row_names(tables.read_2da(QStringLiteral("feat")), u"FEAT", tlk);
    // The base game's own table is read apart from the one above, which may come from a hak and
    // have more lines. Without a base reader the count stays 0.
    if (tables.has_read_base_2da())
        game.base_feat_count = line_count(tables.read_base_2da(QStringLiteral("feat")));
    game.spells = row_names(tables.read_2da(QStringLiteral("spells")), u"Name", tlk);
    game.feat_subtypes = row_names(tables.read_2da(QStringLiteral("iprp_feats")), u"Name", tlk);
    const std::optional<Table2da> spell_subtypes = tables.read_2da(QStringLiteral("iprp_spells"));
    game.spell_subtypes = row_names(spell_subtypes, u"Name", tlk);
    if (spell_subtypes)
        for (const Table2da::RowView row : *spell_subtypes) {
            const std::optional<QStringView> level = row.cell_ci(u"CasterLvl");
            // The level is kept as trimmed text, and unset cells get no entry.
            if (level && !Table2da::is_unset(level->trimmed()))
                game.spell_levels[row.index()] = level->trimmed().toString();
        }
    game.onhit_spell_subtypes = row_names(tables.read_2da(QStringLiteral("iprp_onhitspell")), u"Name", tlk);
    // Passing no talk table makes row_names use the labels alone.
    game.classes = row_names(tables.read_2da(QStringLiteral("classes")), u"Name", std::nullopt);
    return game;
}

CharacterReference with_game_names(const CharacterReference& reference, const GameNameTables& game)
{
    CharacterReference r = reference;
    // Feat ids are line positions: a base line the reference lacks is filled (or marked as no
    // feat) so that every later id stays where it is.
    const qint64 base = std::max<qint64>(qint64(r.feat_names.size()), game.base_feat_count);
    // The ids must be appended in ascending order without a gap, since a feat's index in
    // feat_names is its id.
    for (qint64 id = qint64(r.feat_names.size()); id < base; ++id) {
        const auto it = game.feats.find(id);
        r.feat_names.push_back({it != game.feats.end() ? it->second : QStringLiteral("Unknown"), -1});
    }
    for (const auto& [id, name] : game.feats)
        if (id >= base) r.prc_feat_names.try_emplace(id, name);
    for (const auto& [id, name] : game.spells)
        r.spell_names.try_emplace(id, name);
    // A class the shipped data does not know (a hak's) is named as its table labels it.
    for (const auto& [id, name] : game.classes)
        if (class_name(id, r) == QStringLiteral("Class %1").arg(id)) r.prc_class_names.emplace(id, name);
    return r;
}

PropertyVocabulary with_game_names(const PropertyVocabulary& vocabulary, const GameNameTables& game,
                                   const CharacterReference* reference)
{
    PropertyVocabulary v = vocabulary;
    v.feats = merged(vocabulary.feats, game.feat_subtypes);
    v.spells = merged(vocabulary.spells, game.spell_subtypes);
    v.onhit_spells = merged(vocabulary.onhit_spells, game.onhit_spell_subtypes);
    v.spell_levels = merged(vocabulary.spell_levels, game.spell_levels);
    // Only the pointer is stored, so the reference must outlive the vocabulary.
    v.reference = reference;
    return v;
}

GameNames::GameNames(const TableReader& tables, const std::optional<TlkTable>& tlk,
                     const CharacterReference& reference, const PropertyVocabulary& vocabulary)
{
    const GameNameTables game = read_game_names(tables, tlk);
    // The reference is completed before the vocabulary that points to it. That pointer leads to
    // this object's own member, so a copied GameNames would refer back to its source; copying is
    // therefore deleted.
    m_reference = with_game_names(reference, game);
    m_vocabulary = with_game_names(vocabulary, game, &m_reference);
}

std::shared_ptr<const GameNames> GameNames::for_stack(const HakStack& stack)
{
    // The static local gives the whole process one memo, set up on the first call.
    static auto memo = by_install<GameNames, HakStack>([](const HakStack& key) {
        std::optional<TlkTable> tlk;
        // A stack without a game folder leaves the talk table empty, and names then come from the
        // labels.
        if (key.game_root()) tlk = load_tlk(dialog_tlk_path(key.game_root()));
        return std::make_shared<const GameNames>(key, tlk, default_reference(),
                                                 default_property_vocabulary());
    });
    return memo(stack);
}

} // namespace brinmarch
