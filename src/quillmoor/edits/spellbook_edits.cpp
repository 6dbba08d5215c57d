/*
 * Reads and edits the spell lists inside the player's ClassList entries, and looks up spell levels
 * and schools in the spells table. An edit first captures the lists as they stand, then changes
 * each copy of the character, then rebuilds the ledger rows of the touched list by comparing it
 * with the capture. Rows therefore show the net difference and not a log of edits. The captured
 * lists are keyed by class index, so they have to be renumbered when class entries move.
 * SpellLevels stands apart from this state: it is built from the table and then only queried.
 */
#include "quillmoor/edits/spellbook_edits.h"

#include "brinmarch/formats/table_2da.h"
#include "brinmarch/game_data/character.h"
#include "brinmarch/game_data/character_reference.h"
#include "brinmarch/game_data/install_memo.h"
#include "brinmarch/game_data/item_property_tables.h"
#include "quillmoor/edits/character_trees.h"
#include "quillmoor/edits/edit_support.h"
#include "quillmoor/edits/row_names.h"

#include <QDir>

#include <algorithm>
#include <tuple>

namespace quillmoor
{

using namespace brinmarch;

namespace
{

constexpr QLatin1StringView SPELL = SPELL_KIND;
const QLatin1String KNOWN_PREFIX("KnownList");
const QLatin1String MEMORIZED_PREFIX("MemorizedList");

using ListKey = std::pair<int, QString>; // (class index, list label)
// The flag is separate from the map because a character without spell lists captures nothing, and
// an empty map alone would make a later edit capture again, this time with edits in it.
struct SpellbookOriginals {
    bool captured = false;
    std::map<ListKey, std::set<int>> lists;
};

SpellbookOriginals& originals(SaveEditor& editor)
{
    return editor.family_state<SpellbookOriginals>("spellbook");
}

const std::vector<KeySlot> SPELL_SLOTS{{-1, PLAYER_SCOPE, -1, Bytes("ClassList"), 0}};

GffList* class_entries(GffStruct& player)
{
    return player.get_list("ClassList");
}

// Gives null for a missing ClassList or an index outside it. The pointer leads into the list's own
// storage, so it must not be kept across a change to ClassList.
GffStruct* class_entry(GffStruct& player, int class_index)
{
    GffList* classes = class_entries(player);
    if (!classes || class_index < 0 || size_t(class_index) >= classes->structs.size()) return nullptr;
    return &classes->structs[size_t(class_index)];
}

// Entries without a Spell field are skipped and duplicates are kept, so positions in the result
// need not match positions in the list.
std::vector<int> spell_ids(const GffList& list)
{
    std::vector<int> out;
    for (const GffStruct& s : list.structs)
        if (const auto id = s.get_int("Spell")) out.push_back(int(*id));
    return out;
}

// Has to run before the first change to a list. Run afterwards, it would take the edited list as
// the original and that edit would get no row. Later calls return at once.
void capture(SaveEditor& editor)
{
    SpellbookOriginals& o = originals(editor);
    if (o.captured) return;
    o.captured = true;
    for (const ClassSpellbook& book : player_spellbook(editor))
        for (const SpellList& list : book.lists) {
            std::set<int>& ids = o.lists[{book.class_index, list.list_field}];
            for (const auto& [id, name] : list.spells)
                ids.insert(id);
        }
}

// Drops the rows of this one list and files them afresh. With 10 and 20 captured and 20 and 30
// there now, it files an add for 30 and a remove for 10. Adding a spell and removing it again thus
// leaves no row, and since both sides are sets, duplicates make no difference.
void rebuild_rows(SaveEditor& editor, int class_index, const QString& list_field)
{
    editor.ledger().remove_if([&](const PendingChange& r) {
        return r.kind == SPELL && r.key.size() == 4 && r.key[0] == KeyPart(qint64(class_index)) &&
               r.key[1] == KeyPart(list_field);
    });
    std::set<int> now;
    if (GffStruct* entry = class_entry(SaveEditor::player_struct(editor.module_tree()), class_index))
        if (const GffList* list = entry->get_list(list_field.toLatin1()))
            for (int id : spell_ids(*list))
                now.insert(id);
    const auto& captured = originals(editor).lists;
    const auto it = captured.find({class_index, list_field});
    // A list that was not captured counts as empty before, so each spell in it is filed as added.
    const std::set<int> before = it == captured.end() ? std::set<int>() : it->second;
    auto file = [&](const QString& verb, int id) {
        editor.stage({SPELL,
                      {qint64(class_index), list_field, verb, qint64(id)},
                      row_spell_name(editor, id),
                      verb + QStringLiteral(" spell"),
                      SPELL_SLOTS});
    };
    for (int id : now)
        if (!before.count(id)) file(QStringLiteral("add"), id);
    for (int id : before)
        if (!now.count(id)) file(QStringLiteral("remove"), id);
}

GffPath list_path(int class_index, const QString& list_field)
{
    return {{Bytes("ClassList"), class_index}, {list_field.toLatin1(), std::nullopt}};
}

} // namespace

// The verb in the third key part is not compared, so a staged add and a staged remove both match.
bool stages_spell(const PendingChange& row, int class_index, const QString& list_field, int spell)
{
    return row.kind == SPELL_KIND && row.key.size() == 4 && row.key[0] == KeyPart(qint64(class_index)) &&
           row.key[1] == KeyPart(list_field) && row.key[3] == KeyPart(qint64(spell));
}

// Splits a label into kind and level: KnownList3 gives Known and 3. A bare prefix, or one followed
// by something other than digits, gives nothing.
std::optional<std::pair<QString, int>> spell_list_label(const Bytes& label)
{
    const QString text = QString::fromLatin1(label);
    for (const QLatin1String prefix : {KNOWN_PREFIX, MEMORIZED_PREFIX}) {
        if (!text.startsWith(prefix) || text.size() == prefix.size()) continue;
        const QStringView digits = QStringView(text).mid(prefix.size());
        // Checked by hand because toInt would also take a sign, and a label such as KnownList-1
        // must not pass as a level.
        if (!std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            return std::nullopt;
        bool ok = false;
        const int level = digits.toInt(&ok);
        // Reached when the digits are too many for an int.
        if (!ok) return std::nullopt;
        return std::pair{prefix == KNOWN_PREFIX ? QStringLiteral("Known") : QStringLiteral("Memorized"),
                         level};
    }
    return std::nullopt;
}

std::vector<ClassSpellbook> player_spellbook(SaveEditor& editor)
{
    std::vector<ClassSpellbook> out;
    GffList* classes = class_entries(SaveEditor::player_struct(editor.module_tree()));
    if (!classes) return out;
    const CharacterReference& reference = default_reference();
    for (size_t i = 0; i < classes->structs.size(); ++i) {
        const GffStruct& entry = classes->structs[i];
        ClassSpellbook book;
        book.class_index = int(i);
        book.class_id = int(entry.get_int("Class").value_or(-1));
        book.class_name = class_name(book.class_id, reference);
        book.is_base = is_base_class(book.class_id);
        for (const GffStruct::Entry& field : entry.fields) {
            const auto label = spell_list_label(field.label);
            const GffList* list = std::get_if<GffList>(&field.field.value);
            if (!label || !list) continue;
            SpellList sl{int(i), QString::fromLatin1(field.label), label->first, label->second, {}};
            for (int id : spell_ids(*list))
                sl.spells.emplace_back(id, row_spell_name(editor, id));
            book.lists.push_back(std::move(sl));
        }
        // Classes without spell lists are left out, so a book's position in the result can differ
        // from its class_index; use class_index to get back to the ClassList entry.
        if (book.lists.empty()) continue;
        std::stable_sort(book.lists.begin(), book.lists.end(), [](const SpellList& a, const SpellList& b) {
            return std::tie(a.kind, a.level) < std::tie(b.kind, b.level); // "Known" sorts before "Memorized"
        });
        out.push_back(std::move(book));
    }
    return out;
}

// A new entry is modelled on an existing one so that it carries the same fields: first from the
// same list, then from another list of the same kind, and failing both a bare struct that holds
// only Spell. Fields other than Spell keep the model's values.
GffStruct new_spell_struct(const GffStruct& class_entry, const Bytes& list_field, int spell)
{
    const GffStruct* model = nullptr;
    if (const GffList* list = class_entry.get_list(list_field); list && !list->structs.empty())
        model = &list->structs.front();
    const auto kind = spell_list_label(list_field);
    if (!model && kind)
        for (const GffStruct::Entry& field : class_entry.fields) {
            const auto other = spell_list_label(field.label);
            const GffList* list = std::get_if<GffList>(&field.field.value);
            if (other && other->first == kind->first && list && !list->structs.empty()) {
                model = &list->structs.front();
                break;
            }
        }
    GffStruct out = model ? *model : GffStruct(3);
    out.set_scalar("Spell", GffType::Word, std::int64_t(spell));
    return out;
}

// Keeps the captured lists attached to their classes when ClassList indices change; a capture
// whose class no longer has an address is dropped.
void renumber_spellbook_state(SaveEditor& editor, const Renumbering& r)
{
    SpellbookOriginals& o = originals(editor);
    // Filled separately because new keys can equal old ones still to be visited: when index 2
    // becomes 1, writing in place could overwrite the lists still stored under 1.
    std::map<ListKey, std::set<int>> moved;
    for (auto& [key, ids] : o.lists) {
        const SaveAddress at{PLAYER_SCOPE, {{Bytes("ClassList"), key.first}}};
        if (const auto now = renumbered(at, r))
            moved[{*now->path.front().index, key.second}] = std::move(ids);
    }
    o.lists = std::move(moved);
}

std::vector<SaveAddress> AddSpell::addresses() const
{
    return {{PLAYER_SCOPE, list_path(class_index, list_field)}};
}
std::vector<SaveAddress> RemoveSpell::addresses() const
{
    return {{PLAYER_SCOPE, list_path(class_index, list_field)}};
}

void AddSpell::apply(SaveEditor& editor) const
{
    // Checked before the capture and the loop, so an id is tested against the Word field ahead of
    // any change to the lists.
    check_storable(QStringLiteral("Spell"), GffType::Word, spell);
    const std::vector<GffStruct*> players = character_players(editor);
    capture(editor);
    const Bytes label = list_field.toLatin1();
    bool first = true;
    for (GffStruct* player : players) {
        GffStruct* entry = class_entry(*player, class_index);
        GffList* list = entry ? entry->get_list(label) : nullptr;
        // A copy without the class entry or the list is passed over; the list is not created.
        if (list) {
            const std::vector<int> ids = spell_ids(*list);
            // Tested for each copy on its own, so one that already holds the spell gets no
            // duplicate while the others still receive it.
            if (std::find(ids.begin(), ids.end(), spell) == ids.end()) {
                GffStruct added = new_spell_struct(*entry, label, spell);
                // Announced for the first copy only, since the address stands for the player and
                // not for a single copy. The size before the push is the index the new entry gets:
                // 4 for a list of four.
                if (first)
                    editor.renumber({Renumbering::Shape::Insertion, PLAYER_SCOPE,
                                     list_path(class_index, list_field), int(list->structs.size())});
                entry->get_list(label)->structs.push_back(std::move(added));
            }
        }
        first = false;
    }
    editor.mark_character_dirty();
    rebuild_rows(editor, class_index, list_field);
}

void RemoveSpell::apply(SaveEditor& editor) const
{
    const std::vector<GffStruct*> players = character_players(editor);
    capture(editor);
    const Bytes label = list_field.toLatin1();
    bool first = true;
    for (GffStruct* player : players) {
        GffStruct* entry = class_entry(*player, class_index);
        // Walks from the back so that an erase shifts only entries already visited, and each
        // announced index is right at that moment. With matches at 1 and 3, it removes 3 and then
        // 1; each duplicate of the spell goes.
        if (GffList* list = entry ? entry->get_list(label) : nullptr)
            for (size_t i = list->structs.size(); i-- > 0;)
                if (list->structs[i].get_int("Spell") == spell) {
                    list->structs.erase(list->structs.begin() + qsizetype(i));
                    if (first)
                        editor.renumber({Renumbering::Shape::Removal, PLAYER_SCOPE,
                                         list_path(class_index, list_field), int(i)});
                }
        first = false;
    }
    editor.mark_character_dirty();
    rebuild_rows(editor, class_index, list_field);
}

// --- spell levels

namespace
{
const QString SCHOOL_COLUMN = QStringLiteral("School");
}

// Maps class ids to the table columns that hold their spell levels. Classes 9 and 10 share a
// column, so they get the same levels; a class not listed here has no level for a spell.
const std::map<int, QString>& SpellLevels::class_columns()
{
    static const std::map<int, QString> columns{
        {1, QStringLiteral("Bard")},     {2, QStringLiteral("Cleric")}, {3, QStringLiteral("Druid")},
        {6, QStringLiteral("Paladin")},  {7, QStringLiteral("Ranger")}, {9, QStringLiteral("Wiz_Sorc")},
        {10, QStringLiteral("Wiz_Sorc")}};
    return columns;
}

// Builds the reverse index that spells_at uses. A cell of 3 in the Bard column files the spell
// under Bard and 3, while cells that are not numbers are left out. The loop reads m_rows because
// the parameter has been moved from.
SpellLevels::SpellLevels(Rows rows) : m_rows(std::move(rows))
{
    for (const auto& [spell, cells] : m_rows)
        for (const auto& [column, cell] : cells)
            if (column != SCHOOL_COLUMN)
                if (const auto level = parse_int_cell(cell)) m_by_level[{column, *level}].insert(spell);
}

std::shared_ptr<const SpellLevels> SpellLevels::for_install(const std::optional<QString>& game_folder,
                                                            const std::optional<QString>& hak_folder)
{
    using Key = std::tuple<std::optional<QString>, std::optional<QString>>;
    static auto memo = by_install<SpellLevels, Key>([](const Key& key) {
        const auto& [game, haks] = key;
        Rows rows;
        // If the table cannot be read, the rows stay empty and the caller still gets an object,
        // one that finds no levels, and not a null pointer.
        if (const auto table =
                ItemPropertyTables::for_install(game, haks)->read_table(QStringLiteral("spells"))) {
            std::set<QString> wanted;
            for (const auto& [id, column] : class_columns())
                wanted.insert(column);
            wanted.insert(SCHOOL_COLUMN);
            for (const Table2da::RowView row : *table) {
                std::map<QString, QString>& cells = rows[row.index()];
                for (const QString& column : wanted)
                    if (const auto cell = row.cell(column)) cells[column] = cell->toString();
            }
        }
        return std::make_shared<const SpellLevels>(std::move(rows));
    });
    // Brings different spellings of a folder to one key, so that games/nwn/ and games//nwn share
    // an entry, and an empty path counts as no folder.
    auto clean = [](const std::optional<QString>& f) {
        return f && !f->isEmpty() ? std::optional<QString>(QDir::cleanPath(*f)) : std::nullopt;
    };
    return memo(Key(clean(game_folder), clean(hak_folder)));
}

// Gives nothing when the class has no column, the spell has no row, or the cell is absent or not a
// number; a level of 0 is a real answer, so test the optional and not its value.
std::optional<int> SpellLevels::level_for(int spell, int class_id) const
{
    const auto column = class_columns().find(class_id);
    const auto row = m_rows.find(spell);
    if (column == class_columns().end() || row == m_rows.end()) return std::nullopt;
    const auto cell = row->second.find(column->second);
    if (cell == row->second.end()) return std::nullopt;
    return parse_int_cell(cell->second);
}

std::set<int> SpellLevels::spells_at(int class_id, int level) const
{
    const auto column = class_columns().find(class_id);
    if (column == class_columns().end()) return {};
    const auto it = m_by_level.find({column->second, level});
    return it == m_by_level.end() ? std::set<int>() : it->second;
}

// Trimmed before the unset test and upper-cased after it, so that a cell of v with spaces around
// it compares equal to V.
std::optional<QString> SpellLevels::school_of(int spell) const
{
    const auto row = m_rows.find(spell);
    if (row == m_rows.end()) return std::nullopt;
    const auto cell = row->second.find(SCHOOL_COLUMN);
    if (cell == row->second.end() || Table2da::is_unset(cell->second.trimmed())) return std::nullopt;
    return cell->second.trimmed().toUpper();
}

// Lets a caller tell a class without a level column from one that has no spells at a level, as
// spells_at returns an empty set for both.
bool SpellLevels::describes(int class_id) const
{
    return available() && class_columns().count(class_id) > 0;
}

} // namespace quillmoor
