/*
 * Turns numeric ids into the text that ledger rows show. Feats, spells and classes are looked up
 * in a single reference: the session's game names when there are some, the shipped default
 * otherwise. Schools and domains bypass that reference and are searched for among the options read
 * from the session's hak stack.
 */
#include "quillmoor/edits/row_names.h"

#include "brinmarch/game_data/character_reference.h"
#include "brinmarch/game_data/game_names.h"
#include "brinmarch/game_data/hak_stack.h"
#include "brinmarch/rules/level_up.h"
#include "quillmoor/edits/game_tables.h"

namespace quillmoor
{

const brinmarch::CharacterReference& session_names(SaveEditor& editor)
{
    // This shared pointer is released on return, so the returned reference relies on the session
    // holding the names as well.
    const std::shared_ptr<const brinmarch::GameNames> game = session_game_names(editor);
    return game ? game->reference() : brinmarch::default_reference();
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

QString row_school_name(SaveEditor& editor, int school)
{
    // Without a stack, or with an id no option carries, control falls through to the numbered
    // label.
    if (const brinmarch::HakStack* stack = session_stack(editor))
        for (const auto& [id, name] : brinmarch::school_options(*stack))
            if (id == school) return name;
    return QStringLiteral("School %1").arg(school);
}

QString row_domain_name(SaveEditor& editor, int domain)
{
    if (const brinmarch::HakStack* stack = session_stack(editor))
        for (const brinmarch::DomainOption& option : brinmarch::domain_options(*stack))
            if (option.id == domain) return option.name;
    return QStringLiteral("Domain %1").arg(domain);
}

} // namespace quillmoor
