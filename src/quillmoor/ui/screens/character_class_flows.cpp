// The Character screen's class-level flows: adding a class level and re-classing a level taken.
// Every question is asked before anything is staged; the staging runs as one stage_edit, so a
// step that fails takes back the steps before it and the window is told once.
#include "quillmoor/ui/screens/character_class_flows.h"

#include "brinmarch/formats/abilities.h"
#include "brinmarch/game_data/character.h"
#include "brinmarch/game_data/character_reference.h"
#include "brinmarch/game_data/game_names.h"
#include "brinmarch/game_data/hak_stack.h"
#include "brinmarch/game_data/table_reader.h"
#include "brinmarch/rules/ability_breakdown.h"
#include "brinmarch/rules/level_up.h"
#include "brinmarch/rules/prerequisites.h"
#include "quillmoor/edits/character_edits.h"
#include "quillmoor/edits/character_rules.h"
#include "quillmoor/edits/row_names.h"
#include "quillmoor/edits/spellbook_edits.h"
#include "quillmoor/ui/dialogs/id_picker_dialog.h"
#include "quillmoor/ui/dialogs/level_up_wizard.h"
#include "quillmoor/ui/dialogs/reclass_level_dialog.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/guarded.h"
#include "quillmoor/ui/screens/character_tab_kit.h"
#include "quillmoor/ui/screens/character_sheet.h"
#include "quillmoor/ui/services/staging.h"
#include "quillmoor/ui/services/window_services.h"

#include <algorithm>
#include <array>
#include <memory>

namespace quillmoor::ui
{

namespace
{

using brinmarch::ABILITY_FIELDS;
// Takes the user from a class choice to staged session edits. Both flows go through the class
// picker, the prerequisite check, the calculator's LevelGains and the wizard, whose answers are
// copied into a LevelAnswers. apply_level and apply_reclass then turn gains and answers into
// edits, the latter guided by a ReclassPlan filled in along the way. reclass_staging works out
// what a re-class records, and both the overspending warning and the final write use it, so they
// agree. In each apply function the level's record is written before ranks, feats and scores
// change.
const QString ADD_LEVEL = QStringLiteral("Add class level");
const QString CHANGE_CLASS = QStringLiteral("Change a level's class");

// The shipped names completed with those of the save's own game and haks, which hold far more
// feats and spells than the shipped files.
std::shared_ptr<const brinmarch::GameNames> names_for(const brinmarch::HakStack& stack)
{
    try {
        return brinmarch::GameNames::for_stack(stack);
    } catch (const std::exception& e) {
        log_failure("game names", e); // the shipped names stand in
        return nullptr;
    }
}

// The result can live inside names, so the caller has to keep that shared pointer in a local for
// as long as it uses the reference. A null pointer falls back to the default reference.
const brinmarch::CharacterReference& reference_of(const std::shared_ptr<const brinmarch::GameNames>& names)
{
    return names ? names->reference() : brinmarch::default_reference();
}

// Any mode other than the exact text "strict" is treated as permissive.
bool is_strict(const WindowServices& services)
{
    return services.rule_mode() == QLatin1String("strict");
}

// An index that is not found, or whose skill has an empty name, gets a numbered label such as
// "Skill 7".
QString skill_label(SaveEditor& session, int index)
{
    for (const EditableSkill& skill : player_skills(session))
        if (skill.index == index && !skill.name.isEmpty()) return skill.name;
    return QStringLiteral("Skill %1").arg(index);
}

// The six stored ability scores the record holds, by field.
std::map<QString, qint64> ability_scores(SaveEditor& session)
{
    std::map<QString, qint64> out;
    for (const CharacterField& f : player_fields(session))
        if (std::find(ABILITY_FIELDS.begin(), ABILITY_FIELDS.end(), f.field) != ABILITY_FIELDS.end())
            if (const auto* n = std::get_if<qint64>(&f.value)) out[f.field] = *n;
    return out;
}

std::map<int, int> class_map(SaveEditor& session)
{
    std::map<int, int> out;
    for (const auto& [id, level] : player_classes(session))
        out[id] = level;
    return out;
}

// Returns 0 for a class the character lacks, so adding 1 gives the next level in either case: 1
// for a new class, 4 for one held at 3.
int level_in(const std::map<int, int>& classes, int class_id)
{
    const auto it = classes.find(class_id);
    return it == classes.end() ? 0 : it->second;
}

// A missing table, an empty label and a thrown error all end in the same fallback, for example
// "race #6", so a prerequisite message can still be written.
QString race_label(WindowServices& services, int race)
{
    try {
        if (const auto races = services.race_table()) {
            const QString label = races->label(race);
            if (!label.isEmpty()) return label;
        }
    } catch (const std::exception& e) {
        log_failure("race table", e);
    }
    return QStringLiteral("race #%1").arg(race);
}

// Opens the class picker; the chosen id, none when cancelled.
std::optional<int> pick_class(QWidget* parent, const QString& title, const ClassOptions& classes)
{
    PickerItems items;
    for (const auto& [id, label] : classes.options)
        items.push_back({id, label});
    IdPickerOptions options;
    // Under strict mode this set is empty, because class_options has already dropped the
    // non-player classes.
    options.mark_ids.insert(classes.non_player.begin(), classes.non_player.end());
    options.mark_label = QStringLiteral("not a player class");
    options.value_header = QStringLiteral("Class");
    IdPickerDialog picker(title, items, options, parent);
    if (run_modal(picker) != QDialog::Accepted) return std::nullopt;
    const std::optional<qint64> id = picker.selected_id();
    if (!id) return std::nullopt;
    return int(*id);
}

// Checks the class's prerequisites and asks (or, under strict with something unmet, refuses).
bool confirm_class_choice(WindowServices& services, QWidget* parent, SaveEditor& session,
                          const brinmarch::HakStack& stack, int class_id, bool non_player)
{
    // The namers below capture this reference, the session and the services by reference, so they
    // must not be kept beyond this function.
    const auto names = names_for(stack);
    const brinmarch::CharacterReference& reference = reference_of(names);
    brinmarch::PrereqNamers namers;
    namers.feat_name = [&reference](int id) { return reference.feat_name(id); };
    namers.skill_name = [&reference](int id) { return reference.skill_name(id); };
    namers.race_name = [&services](int id) { return race_label(services, id); };
    namers.class_name = [&session](int id) { return row_class_name(session, id); };
    const brinmarch::PrereqResult result =
        brinmarch::check_prerequisites(stack, class_id, character_snapshot(session), namers);

    const QString name = row_class_name(session, class_id);
    QStringList parts;
    if (non_player)
        parts << name + QStringLiteral(
                            " is not a player class. The game may not run its features correctly on a PC.");
    auto listed = [](const QString& lead, const QStringList& items) {
        QString text = lead;
        for (const QString& item : items)
            text += QStringLiteral("\n  • ") + item;
        return text;
    };
    if (!result.unmet.isEmpty())
        parts << listed(QStringLiteral("This character does not meet:"), result.unmet);
    // Requirements that cannot be checked lead to a question at most; unlike unmet ones they do
    // not block the class under strict mode.
    if (!result.unverifiable.isEmpty())
        parts << listed(QStringLiteral("Cannot be checked from the save (the game may still require them):"),
                        result.unverifiable);
    // With nothing to warn about, the flow goes on without a dialog.
    if (parts.isEmpty()) return true;

    const QString title = QStringLiteral("Add ") + name;
    const QString text = parts.join(QStringLiteral("\n\n"));
    // Only an unmet requirement refuses the class here. The text still lists the other remarks, so
    // the user sees the full picture before changing mode.
    if (is_strict(services) && !result.unmet.isEmpty()) {
        message(parent, QMessageBox::Warning, title,
                text + QStringLiteral("\n\nStrict rule mode blocks this. Switch to Free to override."),
                QMessageBox::Ok);
        return false;
    }
    // No is the default button, so a careless Enter does not add the class.
    return message(parent, QMessageBox::Question, title, text + QStringLiteral("\n\nAdd this class anyway?"),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

// What the class's level at `place` among its levels may learn: a spontaneous caster's new
// spells by its spells-known table, a spellbook's (a Wizard's) among the levels it casts at
// `caster_level`; none for a class that learns no spells by level. A specialist learns nothing of
// the school its own opposes: `school` when the class has taken one, else each of `schools` the
// level may pick gets the offered spells it would leave out.
struct SpellOffers {
    std::map<int, SpellOffer> levels;
    std::optional<int> shared;
    std::map<int, std::set<int>> opposed; // school -> spells offered that it may not learn
};
SpellOffers spell_offers(WindowServices& services, const brinmarch::HakStack& stack, int class_id, int place,
                         int caster_level, int int_modifier, std::optional<int> school,
                         const std::vector<std::pair<int, QString>>& schools)
{
    SpellOffers out;
    // Compares the spells known at the previous place with those at this one, so the budget covers
    // this single level. At place 4 it is what level 4 adds over level 3.
    std::map<int, int> budget = brinmarch::spells_known_gained(stack, class_id, place - 1, place);
    std::set<int> whole;
    // The spellbook rules are tried only when the spells-known table gives this level nothing.
    if (budget.empty())
        if (const auto book = brinmarch::spellbook_gained(stack, class_id, place, caster_level, int_modifier)) {
            budget = book->budgets;
            whole = book->whole;
            out.shared = book->shared;
        }
    const auto levels = SpellLevels::for_install(services.game_root(), services.hak_dir());
    // Without spell tables that describe the class the offers stay empty, shared budget included:
    // out.shared may be set by now, but no spell level is filled in for it.
    if (!levels || !levels->describes(class_id)) return out;
    // Walks the levels in budget, which is captured by reference. It must therefore be called
    // after the loop below has added the whole levels, or opposed spells at those levels would be
    // missed.
    const auto opposed_by = [&](int of) {
        std::set<int> out_of_school;
        if (const std::optional<QString> letter = brinmarch::opposed_school_letter(stack, of))
            for (const auto& [level, count] : budget)
                for (int id : levels->spells_at(class_id, level))
                    if (levels->school_of(id) == *letter) out_of_school.insert(id);
        return out_of_school;
    };
    // A level learned whole has as many picks as it has spells. This is the count before any
    // opposed school is taken out.
    for (int level : whole)
        budget[level] = int(levels->spells_at(class_id, level).size());
    const std::set<int> left_out = school ? opposed_by(*school) : std::set<int>();
    const auto names = names_for(stack);
    const brinmarch::CharacterReference& reference = reference_of(names);
    for (const auto& [level, count] : budget) {
        SpellOffer offer;
        offer.budget = count;
        offer.whole = whole.count(level) > 0;
        for (int id : levels->spells_at(class_id, level))
            if (!left_out.count(id)) offer.spells.emplace_back(id, reference.spell_name(id));
        // Recounted after the opposed spells are dropped, so that the budget can be spent in full:
        // a whole level of 20 spells with 4 opposed asks for 16.
        if (offer.whole) offer.budget = int(offer.spells.size());
        // A level with no spell left to offer is dropped, even if it had a budget.
        if (!offer.spells.empty()) out.levels[level] = std::move(offer);
    }
    // A shared budget means nothing once there is no level to spend it on.
    if (out.levels.empty()) out.shared.reset();
    // These sets let the choice of school be made later, in the wizard, without reading the tables
    // again. A school that opposes none of the offered spells has no entry.
    if (!out.levels.empty())
        for (const auto& [id, name] : schools)
            if (std::set<int> opposed = opposed_by(id); !opposed.empty()) out.opposed[id] = std::move(opposed);
    return out;
}

// The school the class's entry took at its first level; none when it took none.
std::optional<int> class_school(SaveEditor& session, int class_id)
{
    // An entry without a School field yields none, which is different from a stored school of 0;
    // callers rely on the distinction to decide whether any school is opposed.
    if (const brinmarch::GffList* classes = SaveEditor::player_struct(session.module_tree()).get_list("ClassList"))
        for (const brinmarch::GffStruct& c : classes->structs)
            if (c.get_int("Class") == class_id && c.contains("School")) return int(stored_int(c, "School"));
    return std::nullopt;
}

// Reads the lists of kind "Known" alone; spells that appear just in the book's other lists are not
// counted. A class without a spellbook gives an empty set.
std::set<int> known_spells(SaveEditor& session, int class_id)
{
    std::set<int> out;
    for (const ClassSpellbook& book : player_spellbook(session))
        if (book.class_id == class_id)
            for (const SpellList& list : book.lists)
                if (list.kind == QLatin1String("Known"))
                    for (const auto& [id, name] : list.spells)
                        out.insert(id);
    return out;
}

// What differs between the two flows when the wizard is built. An optional left empty means that
// the session's current state is used; a re-class fills it in with the state the character would
// have without the old level. gains is borrowed and must outlive the build call.
struct WizardInputs {
    const brinmarch::LevelGains* gains = nullptr;
    int new_total = 1;
    LevelModifiers modifiers;
    std::optional<std::vector<EditableSkill>> skills;
    std::set<int> held_feats;
    // A re-class's old class, when its last level goes with it.
    int leaving_class = -1;
    // The class levels of the levels taken before the one that records the level's spells; none
    // for the character's current ones.
    std::optional<std::map<int, int>> classes_before;
};

std::unique_ptr<LevelUpWizard> build_level_wizard(WindowServices& services, QWidget* parent,
                                                  SaveEditor& session, const brinmarch::HakStack& stack,
                                                  const WizardInputs& in)
{
    const brinmarch::LevelGains& gains = *in.gains;
    const bool strict = is_strict(services);
    LevelUpOptions options;
    options.con_modifier = in.modifiers.con;
    options.int_modifier = in.modifiers.intelligence;
    options.int_modifier_with_point = in.modifiers.int_with_point;
    options.new_total_level = in.new_total;

    // Skills that cannot be read refuse the level, rather than offer it without ranks to spend.
    const std::vector<EditableSkill> skills = in.skills ? *in.skills : player_skills(session);
    for (const EditableSkill& s : skills)
        options.skills.push_back({s.index, s.name, s.rank});
    options.skill_cap = rules::skill_limits(strict, in.new_total).maximum;
    // The class being levelled sets what a rank costs, as the game's own level histories show;
    // the rank cap counts every class the character has.
    options.class_skills = brinmarch::class_skill_ids(stack, {gains.class_id});
    // Strict mode also caps each skill separately, by whether it is a class skill of any class the
    // character will have.
    if (strict) {
        // The class being gained is put in by hand because the character may not have it yet. A
        // class that loses its last level to the re-class is left out, so its skills no longer
        // count as class skills.
        std::set<int> class_ids{gains.class_id};
        for (const auto& [id, level] : player_classes(session))
            if (id != in.leaving_class) class_ids.insert(id);
        const std::set<int> capped = brinmarch::class_skill_ids(stack, class_ids);
        std::map<int, qint64> caps;
        // When no class skills could be found at all, each skill gets the class-skill cap;
        // otherwise an unreadable table would give all of them the other cap.
        for (const EditableSkill& s : skills)
            caps[s.index] = brinmarch::skill_rank_cap(in.new_total, capped.empty() || capped.count(s.index));
        options.skill_caps = caps;
    }

    // A level's own choices come from its place among the class's levels: a bonus feat, spells.
    const int current = level_in(class_map(session), gains.class_id);
    const std::vector<int> bonus_feats = brinmarch::bonus_feat_choices(stack, gains.class_id, current + 1);
    // The names are loaded only when there is a feat to choose.
    if (gains.general_feat || !bonus_feats.empty()) {
        const auto names = names_for(stack);
        const brinmarch::CharacterReference& reference = reference_of(names);
        if (gains.general_feat)
            for (const brinmarch::IdText& feat : reference.all_feat_ids()) {
                options.feat_options.emplace_back(int(feat.id), feat.name);
                // Gathers the offered feats that the reference does not count as base feats. The
                // bonus feats below add to the same set, where an id offered twice is held once.
                if (!reference.is_base_feat(feat.id)) options.prc_feat_ids.insert(int(feat.id));
            }
        for (int feat : bonus_feats) {
            options.bonus_feat_options.emplace_back(feat, reference.feat_name(feat));
            if (!reference.is_base_feat(feat)) options.prc_feat_ids.insert(feat);
        }
    }
    options.held_feats = in.held_feats;

    options.ability_scores = ability_scores(session);
    // The limit depends on the type the score is stored as, so it is looked up through the
    // record's own field. A score the record lacks gets no maximum.
    const GffStruct& player = SaveEditor::player_struct(session.module_tree());
    for (const char* field : ABILITY_FIELDS)
        if (const auto* f = player.field(field))
            options.ability_maximums[QString::fromLatin1(field)] =
                rules::limits_for(QString::fromLatin1(field), f->type, strict, in.new_total).maximum;

    // A spellbook's caster level counts what the classes taken before the level add to it.
    std::map<int, int> levels_then = class_map(session);
    if (in.classes_before) levels_then = *in.classes_before;
    const int casting = brinmarch::caster_level(stack, gains.class_id, current + 1, levels_then);
    if (gains.pick_domains) options.domain_options = brinmarch::domain_options(stack);
    if (gains.pick_school) options.school_options = brinmarch::school_options(stack);
    // A level that picks its school now passes none, and the list of schools yields an opposed set
    // for each. A later level passes the school already taken, and its opposed spells are removed
    // straight away.
    SpellOffers offers = spell_offers(services, stack, gains.class_id, current + 1, casting, in.modifiers.intelligence,
                                      gains.pick_school ? std::nullopt : class_school(session, gains.class_id),
                                      options.school_options);
    options.spells_known_options = std::move(offers.levels);
    options.shared_spell_budget = offers.shared;
    options.opposed_spells = std::move(offers.opposed);
    // The known spells are looked up only if the wizard has spells to offer.
    if (!options.spells_known_options.empty()) options.known_spells = known_spells(session, gains.class_id);
    return std::make_unique<LevelUpWizard>(gains, options, parent);
}

// Copies the answers out of the wizard, so that the dialog can be destroyed before anything is
// staged.
LevelAnswers answers_of(const LevelUpWizard& wizard, const brinmarch::TableReader& tables)
{
    LevelAnswers answers{wizard.skill_allocations(), wizard.class_skills(),  wizard.chosen_feat(),
                         wizard.chosen_ability(),    wizard.chosen_spells(), wizard.chosen_bonus_feat(),
                         wizard.chosen_extra_feat()};
    answers.domains = wizard.chosen_domains();
    // A chosen domain can bring a feat of its own. A negative feat id means it grants none; the
    // others are collected here so that feats_gained can treat them like the level's other feats.
    if (!answers.domains.empty())
        for (const brinmarch::DomainOption& d : brinmarch::domain_options(tables))
            for (int chosen : answers.domains)
                if (d.id == chosen && d.granted_feat >= 0) answers.domain_feats.push_back(d.granted_feat);
    answers.school = wizard.chosen_school();
    return answers;
}

// A first level that asks for domains or a school the save's tables cannot offer is refused
// before the wizard opens; true when the level may go on.
bool first_level_picks_offered(QWidget* parent, const QString& title, const brinmarch::TableReader& tables,
                               const brinmarch::LevelGains& gains)
{
    QString missing;
    // The level needs two different domains, so a table with a single one is refused just like an
    // empty one.
    if (gains.pick_domains && brinmarch::domain_options(tables).size() < 2)
        missing = QStringLiteral("two domains, and this save's domains.2da offers none to choose from");
    else if (gains.pick_school && brinmarch::school_options(tables).empty())
        missing = QStringLiteral("a school of magic, and this save's spellschools.2da offers none");
    if (missing.isEmpty()) return true;
    message(
        parent, QMessageBox::Warning, title,
        QStringLiteral("A first %1 level needs %2, so it cannot be taken.").arg(gains.class_name, missing),
        QMessageBox::Ok);
    return false;
}

// Without at_index the modifiers are those of the character as it stands; with one they are those
// of that level. The two tables are held in locals because level_modifiers receives bare pointers
// to them.
LevelModifiers modifiers_for(WindowServices& services, SaveEditor& session, int class_id,
                             std::optional<int> at_index = std::nullopt)
{
    const auto races = services.race_table();
    const auto classes = services.class_table();
    return level_modifiers(session, races.get(), classes.get(), class_id, at_index);
}

void run_add_level(WindowServices& services, QWidget* parent)
{
    const std::optional<brinmarch::HakStack> stack = services.hak_stack();
    if (!stack) {
        message(
            parent, QMessageBox::Warning, ADD_LEVEL,
            QStringLiteral("The class tables can't be read for this save, so a level cannot be computed."),
            QMessageBox::Ok);
        return;
    }
    const ClassOptions classes = class_options(*stack, is_strict(services));
    const std::optional<int> class_id = pick_class(parent, QStringLiteral("Add a class level"), classes);
    if (!class_id) return;
    SaveEditor& session = services.session();
    if (!confirm_class_choice(services, parent, session, *stack, *class_id,
                              classes.non_player.count(*class_id)))
        return;

    const std::map<int, int> levels = class_map(session);
    // Starts at 1 to count the level being added: a character with 5 levels in one class and 3 in
    // another will be level 9.
    int total = 1;
    for (const auto& [id, level] : levels)
        total += level;
    const brinmarch::LevelUpCalculator calculator(*stack);
    // Asks for the class's next level at the new character level. If the calculator has no answer,
    // the flow ends without a message and with nothing staged.
    const std::optional<brinmarch::LevelGains> gains =
        calculator.gains(*class_id, level_in(levels, *class_id) + 1, total, character_snapshot(session).race);
    if (!gains) return;
    if (!first_level_picks_offered(parent, ADD_LEVEL, *stack, *gains)) return;

    // held_feats is the current set in full, since adding a level takes nothing away.
    WizardInputs inputs;
    inputs.gains = &*gains;
    inputs.new_total = total;
    inputs.modifiers = modifiers_for(services, session, *class_id);
    inputs.held_feats = feat_ids(SaveEditor::player_struct(session.module_tree()));
    LevelAnswers answers;
    {
        const std::unique_ptr<LevelUpWizard> wizard =
            build_level_wizard(services, parent, session, *stack, inputs);
        if (run_modal(*wizard) != QDialog::Accepted) return;
        answers = answers_of(*wizard, *stack);
    }
    const LevelModifiers modifiers = inputs.modifiers;
    // The lambda captures this function's locals by reference, so it has to run before stage_edit
    // returns.
    stage_edit(services, parent, [&](SaveEditor& s) { apply_level(s, *gains, modifiers, answers); });
}

void run_reclass(WindowServices& services, QWidget* parent)
{
    const std::optional<brinmarch::HakStack> stack = services.hak_stack();
    if (!stack) {
        message(
            parent, QMessageBox::Warning, CHANGE_CLASS,
            QStringLiteral("The class tables can't be read for this save, so a re-class cannot be computed."),
            QMessageBox::Ok);
        return;
    }
    SaveEditor& session = services.session();
    const std::vector<LevelEntry> history = level_history(session);
    // Without a level history there is no level to choose, and the flow ends quietly.
    if (history.empty()) return;
    const bool strict = is_strict(services);
    LevelChoices levels;
    // The dialog returns the entry's index, which counts from 0; the label shows the character
    // level instead.
    for (const LevelEntry& e : history)
        levels.append({e.index, QStringLiteral("Level %1 — %2")
                                    .arg(e.character_level)
                                    .arg(row_class_name(session, e.class_id))});
    std::optional<int> chosen;
    bool keep = false;
    {
        ReclassLevelDialog dialog(levels, !strict, parent);
        if (run_modal(dialog) != QDialog::Accepted) return;
        chosen = dialog.selected_index();
        keep = dialog.keep_previous();
    }
    if (!chosen) return;
    const int index = *chosen;
    const std::optional<LevelEntry> old_level = level_entry(session, index);
    if (!old_level) return;

    const ClassOptions classes = class_options(*stack, strict);
    const std::optional<int> class_id =
        pick_class(parent, QStringLiteral("Re-class level %1 — pick the new class").arg(index + 1), classes);
    if (!class_id) return;
    // Choosing the class the level already has ends the flow before any prerequisite is checked.
    if (*class_id == old_level->class_id) {
        message(parent, QMessageBox::Information, CHANGE_CLASS,
                QStringLiteral("Level %1 is already a %2 level.")
                    .arg(index + 1)
                    .arg(row_class_name(session, *class_id)),
                QMessageBox::Ok);
        return;
    }
    if (!confirm_class_choice(services, parent, session, *stack, *class_id,
                              classes.non_player.count(*class_id)))
        return;

    // Counted before the move, so the old class still includes the level it is about to lose.
    const std::map<int, int> levels_now = class_map(session);
    const int race = character_snapshot(session).race;
    const brinmarch::LevelUpCalculator calculator(*stack);
    // The level counts as the new class's next one, but at its own place in the character's
    // history. Moving index 3 to a class held at 2 asks for that class's level 3 at character
    // level 4.
    const std::optional<brinmarch::LevelGains> gains =
        calculator.gains(*class_id, level_in(levels_now, *class_id) + 1, index + 1, race);
    if (!gains) return;
    // Domains and a school are picked at a class's first level, so the check is skipped when the
    // character already has levels in the new class.
    if (!level_in(levels_now, *class_id) && !first_level_picks_offered(parent, CHANGE_CLASS, *stack, *gains))
        return;
    ReclassPlan plan;
    plan.index = index;
    plan.old_level = *old_level;
    plan.gains = *gains;
    // What is given up is the old class's highest level, whichever level was chosen: from a class
    // held at 5, the gains of its level 5. The floor of 1 covers a class that is in the history
    // but not in the class list.
    plan.old_gains = calculator.gains(
        old_level->class_id, std::max(1, level_in(levels_now, old_level->class_id)), index + 1, race);
    plan.keep_previous = keep;
    plan.race_feats = brinmarch::race_feats(*stack, race);
    plan.feats = reclass_feats(SaveEditor::player_struct(session.module_tree()), *stack, index, *class_id,
                               plan.race_feats);
    // This applies only when benefits are to be taken back. With the old ones kept, the missing
    // tables make no difference and no question is asked.
    if (!plan.old_gains && !keep) {
        // Without the old class's tables only the level's own record can be taken back.
        const QString text =
            QStringLiteral("No class table this save can read knows level %1's class (%2), so only its "
                           "hit-die roll can be taken back. Its attack bonus and saves stay as they are, "
                           "and %3's are not added on top of them.\n\nRe-class this level anyway?")
                .arg(index + 1)
                .arg(row_class_name(session, old_level->class_id), row_class_name(session, *class_id));
        if (message(parent, QMessageBox::Question, CHANGE_CLASS, text, QMessageBox::Yes | QMessageBox::No,
                    QMessageBox::No) != QMessageBox::Yes)
            return;
    }

    // The wizard starts from the ranks without the old level's purchases: a skill at 7 of which
    // the level bought 2 is shown at 5. Ranks stop at 0. With the benefits kept, the current ranks
    // stand.
    std::vector<EditableSkill> skills = player_skills(session);
    if (!keep)
        for (EditableSkill& s : skills)
            if (const auto it = old_level->skill_deltas.find(s.index); it != old_level->skill_deltas.end())
                s.rank = std::max<qint64>(0, s.rank - it->second);
    // Starts at 0, unlike in run_add_level, because a re-class leaves the character level
    // unchanged: 5 and 3 levels give 8.
    int total = 0;
    for (const auto& [id, level] : levels_now)
        total += level;

    WizardInputs inputs;
    inputs.gains = &*gains;
    inputs.new_total = total;
    // The level is priced with the Intelligence the character had when it took it.
    const LevelModifiers at_level = modifiers_for(services, session, *class_id, index);
    inputs.modifiers = at_level;
    if (keep && old_level->ability == QLatin1String("Int")) {
        // The point the level put on Intelligence stays with its benefits.
        inputs.modifiers.intelligence =
            inputs.modifiers.int_with_point.value_or(inputs.modifiers.intelligence);
        inputs.modifiers.int_with_point.reset();
    }
    inputs.skills = skills;
    // Leaves out the feats that go with the old level, so the wizard can offer them again.
    inputs.held_feats = feats_kept(session, plan);
    // The class gains its new top level, which is what the level's spells and bonus feat are
    // picked for; the class's last level records them when the re-classed level sits below it.
    size_t records_at = size_t(index);
    // Searches from the top of the history down to the entry just above index. With 6 levels,
    // index 2, and the new class last taken at index 4, records_at becomes 4; if no later level
    // has the class, it stays 2.
    if (!keep)
        for (size_t j = history.size(); j-- > size_t(index) + 1;)
            if (history[j].class_id == *class_id) {
                records_at = j;
                break;
            }
    inputs.classes_before.emplace();
    // The moved level is counted under its new class. Take a history of A A A A B A with index 2
    // moving to B: records_at is 4, and entries 0 to 3 give A 3 and B 1. When records_at equals
    // index, the loop stops short of the moved level itself.
    for (size_t j = 0; j < records_at; ++j)
        ++(*inputs.classes_before)[j == size_t(index) ? *class_id : history[j].class_id];
    // Set only if the old class had this one level, so that its skills stop counting toward the
    // strict caps.
    if (!keep && level_in(levels_now, old_level->class_id) == 1) inputs.leaving_class = old_level->class_id;
    plan.con_modifier = inputs.modifiers.con;
    // The plan takes the modifiers as they were at the level. The adjustment above, for a kept
    // point of Intelligence, serves the wizard alone.
    plan.int_modifier = at_level.intelligence;
    plan.int_modifier_with_point = at_level.int_with_point;
    LevelAnswers answers;
    {
        const std::unique_ptr<LevelUpWizard> wizard =
            build_level_wizard(services, parent, session, *stack, inputs);
        wizard->setWindowTitle(
            QStringLiteral("Re-class level %1 to %2").arg(index + 1).arg(row_class_name(session, *class_id)));
        if (run_modal(*wizard) != QDialog::Accepted) return;
        answers = answers_of(*wizard, *stack);
    }
    // Later levels whose Intelligence the move changes are priced anew; those that spent what
    // they no longer have are named first.
    {
        const auto races = services.race_table();
        const auto class_table = services.class_table();
        // Has to wait for the wizard, because the ability chosen there can change the Intelligence
        // of the levels that follow.
        plan.budget_moves =
            later_budget_moves(SaveEditor::player_struct(session.module_tree()), *stack, races.get(),
                               class_table.get(), index, *class_id, answers.ability, keep);
    }
    // Still before any staging, so answering No leaves the session as it was.
    if (const auto over = levels_overspent(session, plan, answers); !over.empty()) {
        QString text = QStringLiteral("Re-classing level %1 leaves later levels without skill points they "
                                      "spent:")
                           .arg(index + 1);
        for (const auto& [level, points] : over)
            text += QStringLiteral("\n  • Level %1: %2 point%3").arg(level).arg(points).arg(points == 1 ? "" : "s");
        text += QStringLiteral("\n\nTheir ranks stay as they are, and they keep no unspent points.\n\n"
                               "Re-class this level anyway?");
        if (message(parent, QMessageBox::Question, CHANGE_CLASS, text, QMessageBox::Yes | QMessageBox::No,
                    QMessageBox::No) != QMessageBox::Yes)
            return;
    }
    stage_edit(services, parent, [&](SaveEditor& s) { apply_reclass(s, plan, answers); });
}

} // namespace

ClassOptions class_options(const brinmarch::TableReader& tables, bool strict)
{
    ClassOptions out;
    const std::optional<brinmarch::Table2da> table = tables.read_2da(QStringLiteral("classes"));
    // Without the classes table the options come back empty rather than as an error.
    if (!table) return out;
    QList<int> rows = table->row_indices();
    // Sorted so that the options are listed in row order.
    std::sort(rows.begin(), rows.end());
    for (int row : rows) {
        // Underscores become spaces, so a label such as Some_Class reads "Some Class". A missing
        // cell turns into an empty string and is skipped below.
        const QString label = table->cell(row, u"Label")
                                  .value_or(QStringView())
                                  .toString()
                                  .replace(QLatin1Char('_'), QLatin1Char(' '));
        // Four asterisks are how a 2DA table writes an empty cell, so such a row is passed over
        // like a blank one.
        if (label.trimmed().isEmpty() || label == QLatin1String("****")) continue;
        // A missing PlayerClass cell counts as not a player class. Strict mode drops such rows,
        // while otherwise they are offered and marked.
        const bool player = table->cell(row, u"PlayerClass").value_or(QStringView()) == QLatin1String("1");
        if (!player) {
            if (strict) continue;
            out.non_player.insert(row);
        }
        out.options.emplace_back(row, label);
    }
    return out;
}

// Collects the feats a level really adds, leaving out those in held and any that come up twice.
// The order is fixed: the player's choices first, then the class's grants, then those of the
// domains. A feat that is both chosen and granted keeps its earlier place.
std::vector<int> feats_gained(const brinmarch::LevelGains& gains, const LevelAnswers& answers,
                              const std::set<int>& held)
{
    std::vector<int> out;
    auto take = [&](int feat) {
        if (!held.count(feat) && std::find(out.begin(), out.end(), feat) == out.end()) out.push_back(feat);
    };
    if (answers.feat) take(*answers.feat);
    if (answers.extra_feat) take(*answers.extra_feat);
    if (answers.bonus_feat) take(*answers.bonus_feat);
    for (const auto& [feat, name] : gains.granted_feats)
        take(feat);
    for (int feat : answers.domain_feats)
        take(feat);
    return out;
}

void apply_level(SaveEditor& session, const brinmarch::LevelGains& gains, const LevelModifiers& modifiers,
                 const LevelAnswers& answers)
{
    const SaveEditor::Flow flow(session); // one undo step, discarded whole
    // Feats the character holds already are neither recorded for this level nor added again, so
    // re-classing the level later cannot take away a feat that came from elsewhere.
    const std::vector<int> feats =
        feats_gained(gains, answers, feat_ids(SaveEditor::player_struct(session.module_tree())));
    AddLevelChoices choices;
    choices.int_modifier = modifiers.intelligence;
    choices.int_modifier_with_point = modifiers.int_with_point;
    choices.skill_ranks = answers.skills;
    choices.class_skills = answers.class_skills;
    choices.feats = feats;
    choices.ability = answers.ability;
    choices.spells_known = answers.spells;
    choices.domains = answers.domains;
    choices.school = answers.school;
    // First: the level history measures its rank increases against the ranks before they change.
    add_class_level(session, gains.class_id, gains, choices);
    // The answers hold final ranks, not increases, so each is written as it is.
    for (const auto& [skill, rank] : answers.skills)
        set_skill_rank(session, skill, rank, skill_label(session, skill));
    for (int feat : feats)
        add_feat(session, feat);
    if (answers.ability) {
        const std::map<QString, qint64> scores = ability_scores(session);
        const auto it = scores.find(*answers.ability);
        // A score missing from the record counts as 10, so 11 is written for it; a stored 14
        // becomes 15.
        const qint64 score = it == scores.end() ? 10 : it->second;
        set_character_field(session, *answers.ability, score + 1, *answers.ability + QStringLiteral(" (+1)"));
    }
}

// There are three cases. Nothing goes when the benefits are kept; a worked-out feat plan decides
// if there is one; failing that, the level's own recorded feats go, apart from those of the race.
std::vector<int> feats_taken_back(const ReclassPlan& plan)
{
    std::vector<int> out;
    if (plan.keep_previous) return out;
    if (plan.feats) return plan.feats->taken_back();
    // The game records the race's feats in the first level's entry; they stay whatever its class.
    for (int feat : plan.old_level.feats)
        if (!plan.race_feats.count(feat)) out.push_back(feat);
    return out;
}

// The feats the character would hold with the old level gone. Both the wizard's list and the test
// for new feats start from this set, so a feat that is taken back can be chosen or granted again.
std::set<int> feats_kept(SaveEditor& session, const ReclassPlan& plan)
{
    std::set<int> held = feat_ids(SaveEditor::player_struct(session.module_tree()));
    for (int feat : feats_taken_back(plan))
        held.erase(feat);
    return held;
}

namespace
{

// What a re-class stages, worked out from the plan and the wizard's answers.
struct ReclassStaging {
    ReclassChoices choices;
    std::map<int, qint64> base; // skill index -> its rank without the old level's
    std::vector<int> new_feats;
};

ReclassStaging reclass_staging(SaveEditor& session, const ReclassPlan& plan, const LevelAnswers& answers)
{
    ReclassStaging out;
    const bool keep = plan.keep_previous;
    const std::set<int> kept = feats_kept(session, plan);
    // Measured against the kept feats, not the current ones: a feat that the old level gave and
    // the new one gives again counts as new, and is recorded for the level.
    out.new_feats = feats_gained(plan.gains, answers, kept);
    // What the level records: the grants of its place among the new class's levels, then what
    // it chose; with the old benefits kept, all it gains.
    std::vector<int> recorded_feats = out.new_feats;
    // The bonus feat of the new top place goes to the class's last level when that is another.
    std::optional<int> bonus_elsewhere;
    if (plan.feats && !keep) {
        // The grants come from shifted_in instead of the gains. The gains describe the class's new
        // top level, which can lie above the re-classed one.
        recorded_feats = plan.feats->shifted_in;
        LevelAnswers own = answers;
        // The bonus feat belongs to another level's record here. It is removed from this level's
        // own choices so that it is not recorded twice, and is set aside only if the character
        // does not keep it anyway.
        if (plan.feats->bonus_to) {
            if (answers.bonus_feat && !kept.count(*answers.bonus_feat)) bonus_elsewhere = answers.bonus_feat;
            own.bonus_feat.reset();
        }
        // The empty LevelGains leaves just the chosen feats and the domain feats to consider;
        // those already in the shifted grants are not repeated.
        for (int feat : feats_gained(brinmarch::LevelGains{}, own, kept))
            if (std::find(recorded_feats.begin(), recorded_feats.end(), feat) == recorded_feats.end())
                recorded_feats.push_back(feat);
    }

    const std::map<int, qint64>& old_deltas = plan.old_level.skill_deltas;
    std::map<int, qint64>& base = out.base;
    for (const EditableSkill& s : player_skills(session))
        base[s.index] = s.rank;
    // A skill the old level raised may be missing from the skill list. Giving it 0 here ensures
    // that base.at() in apply_reclass finds an entry for it.
    for (const auto& [index, delta] : old_deltas)
        base.try_emplace(index, 0);
    if (!keep)
        for (auto& [index, rank] : base)
            if (const auto it = old_deltas.find(index); it != old_deltas.end())
                rank = std::max<qint64>(0, rank - it->second);
    // Records increases, not ranks. A skill at 7 of which the old level bought 2 has a base of 5,
    // so a target of 8 records 3; with the benefits kept the base is 7 and it records 1. Targets
    // at or below the base are not recorded.
    std::map<int, qint64> recorded;
    for (const auto& [index, target] : answers.skills)
        if (const qint64 up = target - base[index]; up > 0) recorded[index] = up;

    ReclassChoices& choices = out.choices;
    choices.keep_previous = keep;
    choices.con_modifier = plan.con_modifier;
    choices.int_modifier = plan.int_modifier;
    choices.int_modifier_with_point = plan.int_modifier_with_point;
    choices.skill_deltas = recorded;
    choices.class_skills = answers.class_skills;
    choices.feats = recorded_feats;
    choices.race_feats = plan.race_feats;
    if (plan.feats && !keep) {
        choices.moved_feats = plan.feats->moved;
        if (bonus_elsewhere) {
            // The set-aside bonus feat joins whatever the plan already moves to that level, unless
            // it is in that list.
            std::vector<int>& last = choices.moved_feats[*plan.feats->bonus_to];
            if (std::find(last.begin(), last.end(), *bonus_elsewhere) == last.end()) last.push_back(*bonus_elsewhere);
        }
    }
    choices.budget_moves = plan.budget_moves;
    choices.ability = answers.ability;
    choices.spells_known = answers.spells;
    choices.domains = answers.domains;
    choices.school = answers.school;
    choices.basis = reclass_basis(SaveEditor::player_struct(session.module_tree()));
    // The row's summary names the two classes: its place names the level alone, so the footer's
    // "where: summary" says the change once.
    choices.where = QStringLiteral("Level %1").arg(plan.index + 1);
    return out;
}

} // namespace

// Builds the choices the same way apply_reclass does, so the levels named in the warning match
// what would be recorded.
std::vector<std::pair<int, qint64>> levels_overspent(SaveEditor& session, const ReclassPlan& plan,
                                                     const LevelAnswers& answers)
{
    return reclass_overspent(session, plan.index, plan.gains, reclass_staging(session, plan, answers).choices);
}

void apply_reclass(SaveEditor& session, const ReclassPlan& plan, const LevelAnswers& answers)
{
    const SaveEditor::Flow flow(session); // one undo step, discarded whole
    const bool keep = plan.keep_previous;
    // The held feats and the staging must both be taken before reclass_level runs, because they
    // describe the character as it was with the old class.
    const std::set<int> held = feat_ids(SaveEditor::player_struct(session.module_tree()));
    const ReclassStaging staging = reclass_staging(session, plan, answers);
    const ReclassChoices& choices = staging.choices;
    const std::map<int, qint64>& base = staging.base;
    const std::vector<int>& new_feats = staging.new_feats;
    const std::map<int, qint64>& old_deltas = plan.old_level.skill_deltas;
    reclass_level(session, plan.index, plan.gains.class_id, plan.gains, plan.old_gains, choices);

    // Returns the skills that the old level raised and the answers don't mention to their rank
    // without it. A skill that is in the answers is left to the next loop, which writes its final
    // rank.
    if (!keep)
        for (const auto& [index, delta] : old_deltas)
            if (delta != 0 && !answers.skills.count(index))
                set_skill_rank(session, index, base.at(index), skill_label(session, index));
    for (const auto& [index, rank] : answers.skills)
        set_skill_rank(session, index, rank, skill_label(session, index));
    for (int feat : feats_taken_back(plan))
        // A feat the new level grants again simply stays.
        if (std::find(new_feats.begin(), new_feats.end(), feat) == new_feats.end())
            remove_feat(session, feat);
    // A feat that was taken back and granted again is still in held and was not removed above, so
    // it is not added a second time.
    for (int feat : new_feats)
        if (!held.count(feat)) add_feat(session, feat);

    // Nets the old level's ability point against the new one. Both on the same ability give 0 and
    // no edit; on different abilities, one score drops by 1 and the other rises by 1. With the
    // benefits kept, only the new point counts.
    std::map<QString, int> moves;
    if (!keep && plan.old_level.ability) moves[*plan.old_level.ability] -= 1;
    if (answers.ability) moves[*answers.ability] += 1;
    const std::map<QString, qint64> scores = ability_scores(session);
    for (const auto& [field, change] : moves) {
        const auto it = scores.find(field);
        // Unlike apply_level, a score missing from the record is skipped rather than assumed to be
        // 10.
        if (change == 0 || it == scores.end()) continue;
        set_character_field(session, field, it->second + change,
                            field + QStringLiteral(" (") + signed_text(change) + QLatin1Char(')'));
    }
}

// The whole flow runs inside guarded, dialogs included, because reading the tables or the skills
// can throw well before anything is staged.
void add_class_level_flow(CharacterSheet& sheet)
{
    QWidget* parent = sheet.widget();
    guarded(parent, EDIT_FAILED, [&] { run_add_level(sheet.services(), parent); });
}

// Guarded from the first table read onward, like the flow above, with the sheet's widget as parent
// for each dialog.
void reclass_level_flow(CharacterSheet& sheet)
{
    QWidget* parent = sheet.widget();
    guarded(parent, EDIT_FAILED, [&] { run_reclass(sheet.services(), parent); });
}

} // namespace quillmoor::ui
