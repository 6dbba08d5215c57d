/*
 * Fills one GameTables record per session, held by the editor, from the game and hak folders. Each
 * getter goes through session_stack first, and that builds the hak stack at most once for a given
 * choice of folders; names, races and classes are then derived from the stack on first need.
 * set_game_folders replaces the whole record, so raw pointers obtained before it must not be used
 * after it.
 */
#include "quillmoor/edits/game_tables.h"

#include "brinmarch/game_data/game_names.h"
#include "brinmarch/game_data/hak_stack.h"
#include "brinmarch/rules/ability_breakdown.h"
#include "quillmoor/session/save_editor.h"

#include <QtGlobal>

namespace quillmoor
{

namespace
{

struct GameTables {
    std::optional<QString> game_root;
    std::optional<QString> hak_dir;
    bool stack_read = false; // a failed read is not tried again: the whole session reads alike
    std::optional<brinmarch::HakStack> stack;
    bool names_read = false;
    std::shared_ptr<const brinmarch::GameNames> names;
    std::shared_ptr<const brinmarch::RaceTable> races;
    std::shared_ptr<const brinmarch::ClassTable> classes;
};

GameTables& game_tables(SaveEditor& editor)
{
    return editor.lasting_state<GameTables>("game-tables");
}

} // namespace

void set_game_folders(SaveEditor& editor, const std::optional<QString>& game_root,
                      const std::optional<QString>& hak_dir)
{
    // Only the two folders are given; the flags fall back to false and the tables to empty, which
    // is what makes the next getter read again.
    game_tables(editor) = GameTables{game_root, hak_dir};
}

const brinmarch::HakStack* session_stack(SaveEditor& editor)
{
    GameTables& tables = game_tables(editor);
    if (!tables.stack_read) {
        // Set before the attempt, so a read that throws still counts as done: later calls return
        // null without a second warning.
        tables.stack_read = true;
        if (tables.game_root || tables.hak_dir) {
            try {
                const QStringList haks = brinmarch::hak_names_from_module(&editor.module_root());
                tables.stack = brinmarch::HakStack::for_module(haks, tables.hak_dir, tables.game_root);
            } catch (const std::exception& e) {
                qWarning("the hak list of the save could not be read: %s", e.what());
            }
        }
    }
    // Points into the optional inside the session record, so it is the record that owns the stack.
    return tables.stack ? &*tables.stack : nullptr;
}

std::shared_ptr<const brinmarch::GameNames> session_game_names(SaveEditor& editor)
{
    const brinmarch::HakStack* stack = session_stack(editor);
    GameTables& tables = game_tables(editor);
    if (!tables.names_read) {
        // Set without a stack too. That loses nothing, since a stack can only appear after
        // set_game_folders, which clears this flag.
        tables.names_read = true;
        if (stack) {
            try {
                tables.names = brinmarch::GameNames::for_stack(*stack);
            } catch (const std::exception& e) {
                qWarning("feat and spell names of the game could not be read: %s", e.what());
            }
        }
    }
    return tables.names;
}

const brinmarch::RaceTable* session_races(SaveEditor& editor)
{
    const brinmarch::HakStack* stack = session_stack(editor);
    GameTables& tables = game_tables(editor);
    // Null doubles as "not built yet" here, so no flag is kept; without a stack it stays null and
    // the caller gets null.
    if (stack && !tables.races) tables.races = std::make_shared<const brinmarch::RaceTable>(*stack);
    return tables.races.get();
}

const brinmarch::ClassTable* session_classes(SaveEditor& editor)
{
    const brinmarch::HakStack* stack = session_stack(editor);
    GameTables& tables = game_tables(editor);
    if (stack && !tables.classes) tables.classes = std::make_shared<const brinmarch::ClassTable>(*stack);
    return tables.classes.get();
}

} // namespace quillmoor
