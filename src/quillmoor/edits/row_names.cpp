#include "quillmoor/edits/row_names.h"

#include "brinmarch/game_data/character_reference.h"
#include "brinmarch/game_data/game_names.h"
#include "brinmarch/game_data/hak_stack.h"
#include "quillmoor/session/save_editor.h"

#include <QtGlobal>

#include <memory>

namespace quillmoor
{

namespace
{

struct RowNames {
    std::optional<QString> game_root;
    std::optional<QString> hak_dir;
    bool read = false;
    std::shared_ptr<const brinmarch::GameNames> game;
};

RowNames& row_names(SaveEditor& editor)
{
    return editor.lasting_state<RowNames>("row-names");
}

} // namespace

void set_game_folders(SaveEditor& editor, const std::optional<QString>& game_root,
                      const std::optional<QString>& hak_dir)
{
    RowNames& names = row_names(editor);
    names = RowNames{game_root, hak_dir};
}

const brinmarch::CharacterReference& session_names(SaveEditor& editor)
{
    RowNames& names = row_names(editor);
    if (!names.read) {
        names.read = true; // a failed read is not tried again: every row of the session reads alike
        if (names.game_root || names.hak_dir) {
            try {
                const QStringList haks = brinmarch::hak_names_from_module(&editor.module_root());
                names.game = brinmarch::GameNames::for_stack(
                    brinmarch::HakStack::for_module(haks, names.hak_dir, names.game_root));
            } catch (const std::exception& e) {
                qWarning("feat and spell names of the game could not be read: %s", e.what());
            }
        }
    }
    return names.game ? names.game->reference() : brinmarch::default_reference();
}

QString row_feat_name(SaveEditor& editor, int feat_id)
{
    const QString name = session_names(editor).feat_name(feat_id);
    // A base line named "Unknown" marks an id without a feat.
    if (name == QLatin1String("Unknown")) return QStringLiteral("Unknown feat %1").arg(feat_id);
    return name;
}

bool row_is_base_feat(SaveEditor& editor, int feat_id)
{
    return session_names(editor).is_base_feat(feat_id);
}

QString row_spell_name(SaveEditor& editor, int spell_id)
{
    return session_names(editor).spell_name(spell_id);
}

QString row_class_name(SaveEditor& editor, qint64 class_id)
{
    return brinmarch::class_name(class_id, session_names(editor));
}

} // namespace quillmoor
