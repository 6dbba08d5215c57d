// The Character screen's class-level flows: what a level-up and a re-class stage and in which
// order, a failure part-way taken back whole, the class choice rules, and real characters levelled
// and re-classed through the wizard over the game's own tables, then undone to the original.
#include "quillmoor/ui/screens/character_class_flows.h"

#include "brinmarch/formats/bic_reader.h"
#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_writer.h"
#include "brinmarch/game_data/character.h"
#include "brinmarch/game_data/character_reference.h"
#include "brinmarch/game_data/game_names.h"
#include "brinmarch/game_data/hak_stack.h"
#include "brinmarch/rules/ability_breakdown.h"
#include "brinmarch/rules/prerequisites.h"
#include "class_flow_fixtures.h"
#include "quillmoor/edits/character_edits.h"
#include "quillmoor/edits/game_tables.h"
#include "quillmoor/edits/hit_points.h"
#include "quillmoor/edits/spellbook_edits.h"
#include "quillmoor/save/save_game.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/dialogs/id_picker_dialog.h"
#include "quillmoor/ui/dialogs/level_up_wizard.h"
#include "quillmoor/ui/dialogs/reclass_level_dialog.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/screens/character_screen.h"
#include "quillmoor/ui/services/staging.h"
#include "support/corpus.h"
#include "support/gff_fields.h"
#include "support/key_bif_builder.h"
#include "support/save_builder.h"
#include "support/stand_in_services.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTreeView>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace quillmoor;
using namespace quillmoor::ui;
using namespace gff_fields;
using brinmarch::GffList;
using brinmarch::GffStruct;
using brinmarch::LevelGains;
using namespace class_flow_fixtures;

namespace
{

struct Services : ui_test::StandInServices {
    std::optional<QString> m_root;
    std::optional<QString> game_root() const override { return m_root; }
    bool class_level_editing_enabled() const override { return true; }
    // The session reads the game's tables, as the window's does.
    SaveEditor& session() override
    {
        const bool fresh = !m_session;
        SaveEditor& made = StandInServices::session();
        if (fresh) set_game_folders(made, m_root, std::nullopt);
        return made;
    }
    std::optional<brinmarch::HakStack> hak_stack() override
    {
        if (!m_root) return std::nullopt;
        return brinmarch::HakStack({}, m_root);
    }
    std::shared_ptr<const brinmarch::RaceTable> race_table() override
    {
        if (!m_root) return nullptr;
        return std::make_shared<const brinmarch::RaceTable>(*hak_stack());
    }
    std::shared_ptr<const brinmarch::ClassTable> class_table() override
    {
        if (!m_root) return nullptr;
        return std::make_shared<const brinmarch::ClassTable>(*hak_stack());
    }
    // The file's summary, so the sheet card with its class-level buttons is built.
    std::shared_ptr<const brinmarch::CharacterInfo> character_info() override
    {
        const auto path = m_save ? m_save->player_bic() : std::nullopt;
        if (!path) return nullptr;
        auto info = brinmarch::BicFileReader().read_file(*path);
        return info ? std::make_shared<brinmarch::CharacterInfo>(*info) : nullptr;
    }
};

// Answers every modal the flows open and records what was asked.
struct Script {
    QStringList titles;
    QStringList texts;
    std::vector<qint64> offered;
    QStringList offered_names;
    std::vector<std::optional<qint64>> picks; // one per class picker, in order
    std::optional<int> reclass_index;         // the history index to choose
    QMessageBox::StandardButton answer = QMessageBox::Yes;
    std::function<int(LevelUpWizard&)> on_wizard; // Accepted or Rejected
    std::function<void()> on_box;                 // run when a box shows
    bool keep_box_offered = false;
    ScopedModalHook hook{[this](QDialog& dialog) { return answer_to(dialog); }};

    int answer_to(QDialog& dialog)
    {
        titles.append(dialog.windowTitle());
        if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
            texts.append(box->text());
            if (on_box) on_box();
            return int(box->icon() == QMessageBox::Question ? answer : QMessageBox::Ok);
        }
        if (auto* picker = qobject_cast<IdPickerDialog*>(&dialog)) {
            offered = picker->visible_ids();
            offered_names.clear();
            QAbstractItemModel* model = picker->table()->model();
            for (int row = 0; row < model->rowCount(); ++row)
                offered_names << model->index(row, 1).data().toString();
            if (picks.empty() || !picks.front()) return int(QDialog::Rejected);
            const qint64 pick = *picks.front();
            picks.erase(picks.begin());
            const auto it = std::find(offered.begin(), offered.end(), pick);
            if (it == offered.end()) return int(QDialog::Rejected);
            picker->table()->setCurrentIndex(model->index(int(it - offered.begin()), 0));
            return int(QDialog::Accepted);
        }
        if (auto* reclass = qobject_cast<ReclassLevelDialog*>(&dialog)) {
            keep_box_offered = reclass->keep_previous_box() != nullptr;
            if (!reclass_index) return int(QDialog::Rejected);
            QComboBox* combo = reclass->level_combo();
            combo->setCurrentIndex(combo->findData(*reclass_index));
            return int(QDialog::Accepted);
        }
        if (auto* wizard = qobject_cast<LevelUpWizard*>(&dialog))
            return on_wizard ? on_wizard(*wizard) : int(QDialog::Rejected);
        ADD_FAILURE() << "unexpected dialog " << dialog.windowTitle().toStdString();
        return int(QDialog::Rejected);
    }
};

// Spends the whole skill budget, one rank at a time over the boxes in index order.
void spend_skill_points(LevelUpWizard& w, const std::vector<int>& skills)
{
    bool raised = true;
    while (w.skill_points_remaining() > 0 && raised) {
        raised = false;
        for (int index : skills) {
            QSpinBox* box = w.skill_box(index);
            if (!box || box->value() >= box->maximum() || w.skill_points_remaining() <= 0) continue;
            box->setValue(box->value() + 1);
            raised = true;
        }
    }
}

std::vector<Bytes> trees(SaveEditor& session)
{
    std::vector<Bytes> out{write_gff(session.module_tree())};
    if (Gff* bic = session.player_bic_tree()) out.push_back(write_gff(*bic));
    return out;
}

QStringList kinds_and_wheres(SaveEditor& session)
{
    QStringList out;
    for (const PendingChange& c : session.pending_changes())
        out << c.kind + QStringLiteral(": ") + c.where;
    return out;
}

// A level of the history as the game writes it: raised ranks, feats and an ability point.
GffStruct history_entry(int cls, int roll, const std::map<int, int>& raised = {},
                        const std::vector<int>& feats = {}, std::optional<int> ability = std::nullopt)
{
    GffStruct e(0);
    e.set("LvlStatClass", byte(cls));
    e.set("LvlStatHitDie", byte(roll));
    e.set("EpicLevel", byte(0));
    e.set("SkillPoints", word(0));
    GffList ranks;
    for (int i = 0; i < 8; ++i) {
        ranks.structs.push_back(GffStruct(0));
        ranks.structs.back().set("Rank", byte(raised.count(i) ? raised.at(i) : 0));
    }
    e.set("SkillList", GffField::list(ranks));
    GffList list;
    for (int feat : feats) {
        list.structs.push_back(GffStruct(0));
        list.structs.back().set("Feat", word(feat));
    }
    e.set("FeatList", GffField::list(list));
    if (ability) e.set("LvlStatAbility", byte(*ability));
    return e;
}

// The synthetic fighter 5 / wizard 3 with a level history whose last level (a wizard level)
// raised Str and Hide (skill 2) and took feat 228.
save_builder::Parts synthetic_with_history()
{
    save_builder::Parts parts = save_builder::synthetic_parts();
    GffList history;
    for (int i = 0; i < 7; ++i)
        history.structs.push_back(history_entry(i < 5 ? 4 : 10, i < 5 ? 10 : 4));
    history.structs.push_back(history_entry(10, 4, {{2, 1}}, {228}, 0));
    module_player(parts).set("LvlStatList", GffField::list(history));
    module_player(parts).set("MaxHitPoints", short_int(58));
    module_player(parts).set("BaseAttackBonus", byte(6));
    mirror(parts);
    return parts;
}

LevelGains hand_gains(int class_id, const char* name, int class_level, int character_level,
                      std::vector<std::pair<int, QString>> granted = {})
{
    LevelGains g;
    g.class_id = class_id;
    g.class_name = QString::fromLatin1(name);
    g.class_level = class_level;
    g.character_level = character_level;
    g.hit_die = class_id == 4 ? 10 : 4;
    g.bab_gain = class_id == 4 ? 1 : 0;
    g.skill_point_base = 2;
    g.granted_feats = std::move(granted);
    g.general_feat = character_level % 3 == 0;
    g.ability_increase = character_level % 4 == 0;
    g.is_base_class = true;
    return g;
}

class ClassFlows : public ::testing::Test
{
protected:
    void use(const save_builder::Parts& parts)
    {
        m_folder = save_builder::write_save(m_dir.filePath(QStringLiteral("saves")),
                                            QStringLiteral("000001 - Test"), parts);
        m_services.m_save = SaveGame{m_folder};
        m_services.m_session.reset();
        m_services.m_editing = true;
    }
    SaveEditor& session() { return m_services.session(); }
    GffStruct& player() { return SaveEditor::player_struct(session().module_tree()); }
    qint64 rank(int skill)
    {
        return stored_int(player().get_list("SkillList")->structs[size_t(skill)], "Rank");
    }

    QTemporaryDir m_dir;
    QString m_folder;
    Services m_services;
};

int class_level_of(const GffStruct& player, int class_id)
{
    for (const GffStruct& c : player.get_list(CLASS_LIST)->structs)
        if (c.get_int("Class") == class_id) return int(stored_int(c, "ClassLevel"));
    return 0;
}

} // namespace

TEST_F(ClassFlows, ALevelUpStagesTheClassThenRanksThenFeatsThenTheAbility)
{
    use(synthetic_with_history());
    const std::vector<Bytes> before = trees(session());
    // Level 9: a general feat is due. Feat 2 comes with the level but is held already.
    const LevelGains wizard =
        hand_gains(10, "Wizard", 4, 9, {{2, QStringLiteral("Held")}, {10, QStringLiteral("New")}});
    LevelAnswers answers;
    answers.skills = {{0, 5}, {3, 9}};
    answers.feat = 1;
    answers.ability = QStringLiteral("Str");
    EXPECT_TRUE(stage_edit(m_services, nullptr, [&](SaveEditor& s) {
        apply_level(s, wizard, LevelModifiers{2, 2}, answers);
    }));
    EXPECT_EQ(m_services.m_notified, 1);
    const QStringList rows = kinds_and_wheres(session());
    ASSERT_EQ(rows.size(), 6) << rows.join(u'\n').toStdString();
    EXPECT_EQ(rows[0], QStringLiteral("class: Wizard"));
    EXPECT_TRUE(rows[1].startsWith(QStringLiteral("skill: ")));
    EXPECT_TRUE(rows[2].startsWith(QStringLiteral("skill: ")));
    EXPECT_TRUE(rows[3].startsWith(QStringLiteral("feat")));
    EXPECT_TRUE(rows[4].startsWith(QStringLiteral("feat")));
    EXPECT_EQ(rows[5], QStringLiteral("char-field: Str (+1)"));
    EXPECT_EQ(stored_int(player(), "Str"), 17);
    EXPECT_EQ(rank(0), 5);
    EXPECT_EQ(rank(3), 9);
    const std::set<int> feats = feat_ids(player());
    EXPECT_TRUE(feats.count(1) && feats.count(10));
    // The held feat is not recorded as this level's, so re-classing the level cannot take it.
    const LevelEntry added = level_history(session()).back();
    EXPECT_EQ(added.feats, (std::vector<int>{1, 10}));
    EXPECT_EQ(added.skill_deltas, (std::map<int, qint64>{{0, 1}, {3, 1}}));
    EXPECT_EQ(added.ability, QStringLiteral("Str"));
    EXPECT_EQ(class_level_of(player(), 10), 4);

    while (session().undo()) {
    }
    EXPECT_EQ(trees(session()), before);
}

TEST_F(ClassFlows, AFaithfulReclassMovesRanksFeatsAndTheAbilityPoint)
{
    use(synthetic_with_history());
    const qint64 hide = rank(2);
    const qint64 move_silently = rank(5);
    ReclassPlan plan;
    plan.index = 7;
    plan.old_level = *level_entry(session(), 7);
    plan.gains = hand_gains(4, "Fighter", 6, 8, {{45, QStringLiteral("Granted")}});
    plan.old_gains = hand_gains(10, "Wizard", 3, 8);
    LevelAnswers answers;
    answers.skills = {{5, move_silently + 1}};
    answers.ability = QStringLiteral("Dex");
    ASSERT_TRUE(stage_edit(m_services, nullptr, [&](SaveEditor& s) { apply_reclass(s, plan, answers); }));

    EXPECT_EQ(rank(2), hide - 1); // back to its base
    EXPECT_EQ(rank(5), move_silently + 1);
    const std::set<int> feats = feat_ids(player());
    EXPECT_FALSE(feats.count(228));
    EXPECT_TRUE(feats.count(45));
    EXPECT_EQ(stored_int(player(), "Str"), 15);
    EXPECT_EQ(stored_int(player(), "Dex"), 15);
    const QStringList rows = kinds_and_wheres(session());
    EXPECT_TRUE(rows.contains(QStringLiteral("reclass: Level 8"))) << rows.join(u'\n').toStdString();
    // Said once: the place names the level, the summary the classes.
    const PendingChange* level_row = session().staged(QStringLiteral("reclass"), {qint64(7)});
    ASSERT_TRUE(level_row);
    EXPECT_TRUE(level_row->summary.startsWith(QStringLiteral("Wizard → Fighter"))) << level_row->summary.toStdString();
    EXPECT_TRUE(rows.contains(QStringLiteral("char-field: Str (-1)")));
    EXPECT_TRUE(rows.contains(QStringLiteral("char-field: Dex (+1)")));
    const LevelEntry moved = *level_entry(session(), 7);
    EXPECT_EQ(moved.class_id, 4);
    EXPECT_EQ(moved.feats, std::vector<int>{45});
    EXPECT_EQ(moved.skill_deltas, (std::map<int, qint64>{{5, 1}}));
    EXPECT_EQ(moved.ability, QStringLiteral("Dex"));
    EXPECT_EQ(class_level_of(player(), 4), 6);
    EXPECT_EQ(class_level_of(player(), 10), 2);
}

TEST_F(ClassFlows, OneRowOfAReclassGoesOnlyWithTheWholeLevelAskedFirstAndUndoBringsItBack)
{
    use(synthetic_with_history());
    const auto before = trees(session());
    ReclassPlan plan;
    plan.index = 7;
    plan.old_level = *level_entry(session(), 7);
    plan.gains = hand_gains(4, "Fighter", 6, 8, {{45, QStringLiteral("Granted")}});
    plan.old_gains = hand_gains(10, "Wizard", 3, 8);
    LevelAnswers answers;
    answers.skills = {{5, rank(5) + 1}};
    answers.ability = QStringLiteral("Dex");
    ASSERT_TRUE(stage_edit(m_services, nullptr, [&](SaveEditor& s) { apply_reclass(s, plan, answers); }));
    const std::vector<PendingChange> staged = session().pending_changes();
    const auto after = trees(session());
    ASSERT_GT(staged.size(), 2u);

    // The ability point's row: asked about, named by the level, with every row of the re-class.
    std::optional<DiscardScope> asked;
    EXPECT_FALSE(session().discard_change(QStringLiteral("char-field"), {QStringLiteral("Dex")},
                                          [&](const DiscardScope& scope) {
                                              asked = scope;
                                              return false;
                                          }));
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->step.kind, QStringLiteral("reclass"));
    EXPECT_EQ(asked->step.where, QStringLiteral("Level 8"));
    EXPECT_EQ(asked->rows.size(), staged.size());
    EXPECT_EQ(session().pending_changes(), staged);
    EXPECT_EQ(trees(session()), after);

    ASSERT_TRUE(session().discard_change(QStringLiteral("char-field"), {QStringLiteral("Dex")},
                                         [](const DiscardScope&) { return true; }));
    EXPECT_TRUE(session().pending_changes().empty());
    EXPECT_EQ(trees(session()), before);
    // Taken back as any step: the whole re-class is there again, not to be done over.
    ASSERT_TRUE(session().can_undo());
    ASSERT_TRUE(session().undo());
    EXPECT_EQ(session().pending_changes(), staged);
    EXPECT_EQ(trees(session()), after);
}

TEST_F(ClassFlows, AnEditTheReclassWasWorkedOutOverCannotBeDiscardedUnderIt)
{
    use(synthetic_with_history());
    ASSERT_TRUE(stage_edit(m_services, nullptr, [&](SaveEditor& s) { add_feat(s, 6); }));
    ReclassPlan plan;
    plan.index = 7;
    plan.old_level = *level_entry(session(), 7);
    plan.gains = hand_gains(4, "Fighter", 6, 8, {{45, QStringLiteral("Granted")}});
    plan.old_gains = hand_gains(10, "Wizard", 3, 8);
    ASSERT_TRUE(stage_edit(m_services, nullptr, [&](SaveEditor& s) { apply_reclass(s, plan, {}); }));
    const std::vector<PendingChange> rows = session().pending_changes();
    const auto feat = std::find_if(rows.begin(), rows.end(), [](const PendingChange& r) {
        return r.kind == QLatin1String("feat") && r.key == ChangeKey{QStringLiteral("add"), qint64(6)};
    });
    ASSERT_NE(feat, rows.end());
    EXPECT_THROW(session().discard_change(feat->kind, feat->key), SaveEditError);
    EXPECT_EQ(session().pending_changes(), rows);
    EXPECT_TRUE(feat_ids(player()).count(6));
}

TEST_F(ClassFlows, AReclassThatGrantsTheOldLevelsFeatAgainKeepsIt)
{
    use(synthetic_with_history());
    ReclassPlan plan;
    plan.index = 7;
    plan.old_level = *level_entry(session(), 7);
    plan.gains = hand_gains(4, "Fighter", 6, 8, {{228, QStringLiteral("Again")}});
    plan.old_gains = hand_gains(10, "Wizard", 3, 8);
    EXPECT_FALSE(feats_kept(session(), plan).count(228));
    ASSERT_TRUE(stage_edit(m_services, nullptr, [&](SaveEditor& s) { apply_reclass(s, plan, {}); }));
    EXPECT_TRUE(feat_ids(player()).count(228));
    EXPECT_EQ(level_entry(session(), 7)->feats, std::vector<int>{228});
    for (const PendingChange& c : session().pending_changes())
        EXPECT_NE(c.kind, QStringLiteral("feat")) << c.where.toStdString();
}

TEST_F(ClassFlows, KeepingThePreviousClassMovesOnlyTheCounts)
{
    use(synthetic_with_history());
    const qint64 hide = rank(2);
    ReclassPlan plan;
    plan.index = 7;
    plan.old_level = *level_entry(session(), 7);
    plan.gains = hand_gains(4, "Fighter", 6, 8, {{45, QStringLiteral("Granted")}});
    plan.old_gains = hand_gains(10, "Wizard", 3, 8);
    plan.keep_previous = true;
    EXPECT_TRUE(feats_kept(session(), plan).count(228));
    LevelAnswers answers;
    answers.ability = QStringLiteral("Dex");
    ASSERT_TRUE(stage_edit(m_services, nullptr, [&](SaveEditor& s) { apply_reclass(s, plan, answers); }));
    EXPECT_EQ(rank(2), hide);
    EXPECT_TRUE(feat_ids(player()).count(228));
    EXPECT_TRUE(feat_ids(player()).count(45));
    EXPECT_EQ(stored_int(player(), "Str"), 16);
    EXPECT_EQ(stored_int(player(), "Dex"), 15);
    const LevelEntry moved = *level_entry(session(), 7);
    EXPECT_EQ(moved.class_id, 4);
    EXPECT_EQ(moved.feats, (std::vector<int>{228, 45}));
}

// A level-up and a re-class are one undo step each, and a row of either is discarded with the
// rest of its flow.
TEST_F(ClassFlows, FlowUndoTakesALevelUpAndAReclassBackAsOneStepEach)
{
    use(synthetic_with_history());
    const std::vector<Bytes> before = trees(session());
    LevelAnswers level;
    level.skills = {{0, 5}, {3, 9}};
    level.feat = 1;
    level.ability = QStringLiteral("Str");
    ASSERT_TRUE(stage_edit(m_services, nullptr, [&](SaveEditor& s) {
        apply_level(s, hand_gains(10, "Wizard", 4, 9, {{10, QStringLiteral("New")}}), LevelModifiers{2, 2},
                    level);
    }));
    const std::vector<Bytes> levelled = trees(session());
    const std::vector<PendingChange> levelled_rows = session().pending_changes();

    ReclassPlan plan;
    plan.index = 7;
    plan.old_level = *level_entry(session(), 7);
    plan.gains = hand_gains(4, "Fighter", 6, 9, {{45, QStringLiteral("Granted")}});
    plan.old_gains = hand_gains(10, "Wizard", 3, 8);
    LevelAnswers reclass;
    reclass.skills = {{5, rank(5) + 1}};
    reclass.ability = QStringLiteral("Dex");
    const auto stage_reclass = [&] {
        return stage_edit(m_services, nullptr, [&](SaveEditor& s) { apply_reclass(s, plan, reclass); });
    };
    ASSERT_TRUE(stage_reclass());
    const std::vector<Bytes> after = trees(session());
    ASSERT_GT(session().pending_changes().size(), levelled_rows.size() + 2);

    ASSERT_TRUE(session().undo());
    EXPECT_EQ(trees(session()), levelled);
    EXPECT_EQ(session().pending_changes(), levelled_rows);
    ASSERT_TRUE(session().undo());
    EXPECT_EQ(trees(session()), before);
    EXPECT_FALSE(session().can_undo());
    ASSERT_TRUE(session().redo());
    ASSERT_TRUE(session().redo());
    EXPECT_EQ(trees(session()), after);
    EXPECT_FALSE(session().can_redo());

    // The re-class row, or one of the ranks the re-class moved: the whole re-class goes.
    for (const ChangeRef& row : {ChangeRef{QStringLiteral("reclass"), {qint64(7)}},
                                 ChangeRef{QStringLiteral("skill"), {qint64(5)}}}) {
        SCOPED_TRACE(row.kind.toStdString());
        if (trees(session()) != after) {
            ASSERT_TRUE(stage_reclass());
        }
        ASSERT_TRUE(session().discard_change(row.kind, row.key));
        EXPECT_EQ(trees(session()), levelled);
        EXPECT_EQ(session().pending_changes(), levelled_rows);
    }
}

// A step that fails after the level was staged takes the whole flow back before the error box
// shows; nothing is left staged or offered to redo, and the window is told once.
TEST_F(ClassFlows, AFailurePartWayIsTakenBackBeforeTheBoxShows)
{
    use(synthetic_with_history());
    set_skill_rank(session(), 1, 1);
    const std::vector<Bytes> before = trees(session());
    const std::vector<PendingChange> staged = session().pending_changes();
    Script script;
    bool clean_when_shown = false;
    script.on_box = [&] {
        clean_when_shown = trees(session()) == before && session().pending_changes() == staged;
    };
    LevelAnswers answers;
    answers.skills = {{0, 5}, {99, 1}}; // no skill 99: the second rank fails after the level
    answers.feat = 1;
    EXPECT_FALSE(stage_edit(m_services, nullptr, [&](SaveEditor& s) {
        apply_level(s, hand_gains(10, "Wizard", 4, 9), LevelModifiers{}, answers);
    }));
    EXPECT_EQ(script.titles, QStringList{EDIT_FAILED});
    EXPECT_TRUE(clean_when_shown);
    EXPECT_EQ(m_services.m_notified, 1);
    EXPECT_FALSE(session().can_redo());
    EXPECT_EQ(session().pending_changes(), staged);
    EXPECT_EQ(trees(session()), before);
}

TEST_F(ClassFlows, WithoutClassTablesBothFlowsSaySoAndStageNothing)
{
    use(synthetic_with_history());
    CharacterScreen screen(m_services);
    // The sheet's buttons start the flows; the history shows before any session is open.
    QWidget* sheet = screen.tab_body(QStringLiteral("abilities"));
    auto* add = sheet->findChild<QPushButton*>(QStringLiteral("add_class_level"));
    auto* change = sheet->findChild<QPushButton*>(QStringLiteral("change_level_class"));
    ASSERT_TRUE(add && change);
    EXPECT_TRUE(add->isEnabled() && change->isEnabled());
    EXPECT_EQ(m_services.current_session(), nullptr);
    Script script;
    add->click();
    change->click();
    EXPECT_EQ(script.titles,
              (QStringList{QStringLiteral("Add class level"), QStringLiteral("Change a level's class")}));
    EXPECT_EQ(
        script.texts,
        (QStringList{
            QStringLiteral("The class tables can't be read for this save, so a level cannot be computed."),
            QStringLiteral("The class tables can't be read for this save, so a re-class cannot be "
                           "computed.")}));
    EXPECT_TRUE(session().pending_changes().empty());
    EXPECT_EQ(m_services.m_notified, 0);
}

// --- over the game's own tables and real characters

class RealClassFlows : public ClassFlows
{
protected:
    void SetUp() override
    {
        if (!install() || corpus::find(QStringLiteral("gff/testwizardpc1.bic")).isEmpty())
            GTEST_SKIP() << "no real character files or tables (../shared/fixtures is absent)";
        m_services.m_root = install()->root;
    }
    brinmarch::HakStack stack() { return *m_services.hak_stack(); }
    std::vector<int> skill_indexes()
    {
        std::vector<int> out;
        for (const EditableSkill& s : player_skills(session()))
            out.push_back(s.index);
        return out;
    }
    LevelModifiers modifiers(int class_id, std::optional<int> at_index = std::nullopt)
    {
        return level_modifiers(session(), m_services.race_table().get(), m_services.class_table().get(),
                               class_id, at_index);
    }
};

// testwizardpc1.bic cut down to its first three wizard levels, its first Pale Master level and
// its fourth wizard level: a real Wizard 4 / Pale Master 1, whose next level (6) brings a feat.
TEST_F(RealClassFlows, ARealWizardLevelsToFiveThenThatLevelBecomesFighterAndUndoRestoresTheTrees)
{
    save_builder::Parts parts = *real_parts(QStringLiteral("testwizardpc1.bic"));
    const brinmarch::HakStack tables = stack();
    const brinmarch::LevelUpCalculator calculator(tables);
    keep_levels(module_player(parts), {0, 1, 2, 3, 13}, calculator);
    mirror(parts);
    use(parts);
    const std::vector<Bytes> original = trees(session());
    ASSERT_EQ(player_classes(session()), (std::vector<std::pair<int, int>>{{10, 4}, {34, 1}}));
    const GffStruct before = player();
    const LevelModifiers mods = modifiers(10);
    const LevelGains wizard = *calculator.gains(10, 5, 6);
    // What the tables say of a fifth wizard level: a d4, 2 + Int skill points, no spells-known
    // table (a wizard learns into its spellbook), and at character level 6 a general feat.
    EXPECT_EQ(wizard.hit_die, 4);
    EXPECT_EQ(wizard.skill_point_base, 2);
    EXPECT_TRUE(wizard.general_feat);
    EXPECT_TRUE(brinmarch::spells_known_gained(stack(), 10, 4, 5).empty());
    // It learns two spells into its book, of any level it casts: at 5 and one more from the Pale
    // Master's first level, spell levels 1 to 3.
    const auto spell_levels = SpellLevels::for_install(install()->root, std::nullopt);
    ASSERT_TRUE(spell_levels && spell_levels->describes(10));
    std::map<int, std::vector<int>> ticked;

    CharacterScreen screen(m_services);
    Script script;
    script.picks = {10};
    std::map<int, qint64> allocations;
    std::optional<int> feat;
    script.on_wizard = [&](LevelUpWizard& w) {
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Add Wizard level 5"));
        // A fifth wizard level also brings the wizard's bonus feat.
        EXPECT_EQ(w.pageIds(),
                  (QList<int>{LevelUpWizard::SUMMARY_PAGE, LevelUpWizard::SKILLS_PAGE, LevelUpWizard::FEAT_PAGE,
                              LevelUpWizard::BONUS_FEAT_PAGE, LevelUpWizard::SPELLS_PAGE}));
        QTreeWidget* tree = w.spell_tree();
        if (!tree || !w.shared_spell_label()) {
            ADD_FAILURE() << "no shared spell page";
            return int(QDialog::Rejected);
        }
        std::vector<int> offered_levels;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            offered_levels.push_back(tree->topLevelItem(i)->text(0).mid(6).toInt());
        EXPECT_EQ(offered_levels, (std::vector<int>{1, 2, 3}));
        const int second = *spell_levels->spells_at(10, 2).begin();
        const std::set<int> thirds = spell_levels->spells_at(10, 3);
        EXPECT_TRUE(w.tick_spell(2, second));
        EXPECT_TRUE(w.tick_spell(3, *thirds.begin()));
        EXPECT_EQ(w.shared_spell_label()->text(), QStringLiteral("2 of 2 spells chosen, from any level"));
        EXPECT_TRUE(w.page_complete(LevelUpWizard::SPELLS_PAGE));
        EXPECT_TRUE(w.tick_spell(3, *std::next(thirds.begin())));
        EXPECT_EQ(w.shared_spell_label()->text(),
                  QStringLiteral("3 of 2 spells chosen, from any level  — over budget"));
        EXPECT_FALSE(w.page_complete(LevelUpWizard::SPELLS_PAGE));
        EXPECT_TRUE(w.tick_spell(3, *std::next(thirds.begin()), false));
        ticked = w.chosen_spells();
        EXPECT_EQ(w.summary_label(0)->text(),
                  QStringLiteral("+%1 HP · +%2 attack bonus · +%3 Fortitude / +%4 Reflex / +%5 Will.")
                      .arg(wizard.hit_points(mods.con))
                      .arg(wizard.bab_gain)
                      .arg(wizard.fort_gain)
                      .arg(wizard.ref_gain)
                      .arg(wizard.will_gain));
        EXPECT_EQ(w.skill_budget(), std::max(1, 2 + mods.intelligence));
        // The wizard level prices the ranks, as the game's own histories show: Listen and
        // Persuade, Pale Master skills, cost two points here.
        EXPECT_EQ(w.class_skills(), brinmarch::class_skill_ids(stack(), {10}));
        EXPECT_FALSE(w.class_skills().count(6) || w.class_skills().count(12));
        spend_skill_points(w, skill_indexes());
        EXPECT_EQ(w.skill_points_remaining(), 0);
        // A feat the wizard has is marked and cannot be taken again.
        EXPECT_FALSE(w.choose_feat(51));
        for (const auto& id : w.visible_feats())
            if (id && brinmarch::GameNames::for_stack(stack())->reference().is_base_feat(*id) &&
                w.choose_feat(*id))
                break;
        allocations = w.skill_allocations();
        feat = w.chosen_feat();
        return int(QDialog::Accepted);
    };
    screen.add_class_level_flow();
    ASSERT_TRUE(feat);
    EXPECT_FALSE(feat_ids(before).count(*feat));
    // Strict offers no class the game keeps from players.
    for (int id : class_options(stack(), false).non_player)
        EXPECT_EQ(std::count(script.offered.begin(), script.offered.end(), id), 0) << id;
    EXPECT_EQ(script.titles,
              (QStringList{QStringLiteral("Add a class level"), QStringLiteral("Add Wizard level 5")}));
    EXPECT_EQ(m_services.m_notified, 1);

    GffStruct& p = player();
    EXPECT_EQ(class_level_of(p, 10), 5);
    EXPECT_EQ(stored_int(p, "HitPoints"), stored_int(before, "HitPoints") + wizard.hit_points(0));
    EXPECT_EQ(stored_int(p, "MaxHitPoints"),
              stored_int(before, "MaxHitPoints") + wizard.hit_points(mods.con));
    EXPECT_EQ(stored_int(p, "WillSaveThrow"), stored_int(before, "WillSaveThrow") + wizard.will_gain);
    EXPECT_TRUE(feat_ids(p).count(*feat));
    std::map<int, qint64> raised;
    for (const auto& [skill, value] : allocations) {
        EXPECT_EQ(rank(skill), value);
        raised[skill] = value - stored_int(before.get_list("SkillList")->structs[size_t(skill)], "Rank");
    }
    // Cross-class ranks cost two points each.
    EXPECT_EQ(brinmarch::skill_points_spent(raised, brinmarch::class_skill_ids(stack(), {10})),
              wizard.skill_points(mods.intelligence));
    const LevelEntry fifth = level_history(session()).back();
    EXPECT_EQ(fifth.class_id, 10);
    EXPECT_EQ(fifth.hit_die, 4);
    EXPECT_EQ(fifth.feats.front(), *feat);
    // The spells are in the level's record and in the wizard's book.
    EXPECT_EQ(fifth.spells_known, ticked);
    auto in_book = [&](int level, int spell) {
        const GffStruct& book = player().get_list(CLASS_LIST)->structs.front();
        const GffList* known = book.get_list(QStringLiteral("KnownList%1").arg(level).toLatin1());
        return known && std::any_of(known->structs.begin(), known->structs.end(),
                                    [&](const GffStruct& s) { return s.get_int("Spell") == spell; });
    };
    ASSERT_EQ(ticked.size(), 2u);
    for (const auto& [level, ids] : ticked)
        for (int id : ids)
            EXPECT_TRUE(in_book(level, id)) << level << " " << id;
    const QStringList rows = kinds_and_wheres(session());
    EXPECT_EQ(rows.front(), QStringLiteral("class: Wizard"));
    // Both trees carry the level.
    EXPECT_EQ(class_level_of(SaveEditor::player_struct(*session().player_bic_tree()), 10), 5);

    // Level 6 (history index 5) re-classed to Fighter.
    const LevelGains fighter = *calculator.gains(4, 1, 6);
    const LevelGains old = *calculator.gains(10, 5, 6);
    const GffStruct levelled = player();
    script.titles.clear();
    script.picks = {4};
    script.reclass_index = 5;
    std::optional<int> fighter_feat;
    std::map<int, qint64> fighter_ranks;
    script.on_wizard = [&](LevelUpWizard& w) {
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Re-class level 6 to Fighter"));
        // The ranks the wizard level bought are free again, so they start at their base.
        for (const auto& [skill, value] : allocations)
            EXPECT_EQ(w.skill_box(skill)->value(), value - fifth.skill_deltas.at(skill));
        // The old level's feat is no longer held once the level moves, so it may be chosen.
        spend_skill_points(w, skill_indexes());
        for (const auto& id : w.visible_feats())
            if (id && *id != *feat &&
                brinmarch::GameNames::for_stack(stack())->reference().is_base_feat(*id) && w.choose_feat(*id))
                break;
        fighter_feat = w.chosen_feat();
        fighter_ranks = w.skill_allocations();
        return int(QDialog::Accepted);
    };
    screen.reclass_level_flow();
    EXPECT_FALSE(script.keep_box_offered); // strict
    EXPECT_EQ(script.titles, (QStringList{QStringLiteral("Change a level's class"),
                                          QStringLiteral("Re-class level 6 — pick the new class"),
                                          QStringLiteral("Re-class level 6 to Fighter")}));
    EXPECT_EQ(m_services.m_notified, 2);
    ASSERT_TRUE(fighter_feat);
    GffStruct& q = player();
    EXPECT_EQ(player_classes(session()), (std::vector<std::pair<int, int>>{{10, 4}, {34, 1}, {4, 1}}));
    EXPECT_EQ(stored_int(q, "BaseAttackBonus"),
              stored_int(levelled, "BaseAttackBonus") + fighter.bab_gain - old.bab_gain);
    EXPECT_EQ(stored_int(q, "FortSaveThrow"),
              stored_int(levelled, "FortSaveThrow") + fighter.fort_gain - old.fort_gain);
    EXPECT_EQ(stored_int(q, "HitPoints"),
              stored_int(levelled, "HitPoints") + fighter.hit_points(0) - wizard.hit_points(0));
    const std::set<int> feats = feat_ids(q);
    EXPECT_FALSE(feats.count(*feat));
    EXPECT_TRUE(feats.count(*fighter_feat));
    for (const auto& [id, name] : fighter.granted_feats)
        EXPECT_TRUE(feats.count(id)) << name.toStdString();
    for (const auto& [skill, value] : allocations)
        if (!fighter_ranks.count(skill)) {
            EXPECT_EQ(rank(skill), value - fifth.skill_deltas.at(skill)) << skill;
        }
    for (const auto& [skill, value] : fighter_ranks)
        EXPECT_EQ(rank(skill), value);
    const LevelEntry sixth = *level_entry(session(), 5);
    EXPECT_EQ(sixth.class_id, 4);
    // The wizard level's spells went with it.
    EXPECT_TRUE(sixth.spells_known.empty());
    for (const auto& [level, ids] : ticked)
        for (int id : ids)
            EXPECT_FALSE(in_book(level, id)) << level << " " << id;
    // The fighter's grants first, as the game records them, then the level's own pick.
    EXPECT_EQ(sixth.feats.back(), *fighter_feat);
    EXPECT_TRUE(kinds_and_wheres(session()).contains(QStringLiteral("reclass: Level 6")));

    while (session().undo()) {
    }
    EXPECT_EQ(trees(session()), original);
    EXPECT_TRUE(session().pending_changes().empty());
}

namespace
{

// MaxHitPoints as the game keeps it: the rolls the history records, the Constitution modifier the
// character has now for every level, and the level again with Toughness.
qint64 hit_point_rule(SaveEditor& session, const brinmarch::RaceTable* races,
                      const brinmarch::ClassTable* classes)
{
    const GffStruct& p = SaveEditor::player_struct(session.module_tree());
    qint64 rolls = 0;
    for (const LevelEntry& level : level_history(session))
        rolls += level.hit_die;
    const qint64 levels = qint64(level_history(session).size());
    const int con = level_modifiers(session, races, classes).con;
    return rolls + levels * con + (feat_ids(p).count(TOUGHNESS_FEAT) ? levels : 0);
}

} // namespace

// Every real history levelled again from nothing through the level-up's staging, as the player
// answers the wizard (its ranks, its feat, its ability point, its school or domains), the feats
// it recorded beyond them taken in the Feats tab: after every level MaxHitPoints is at the rule,
// whether Toughness, a point on Constitution or a disciple's Constitution moved it, and at the end
// it is what the game stored (but for a Pale Master, whose levels add more).
TEST_F(RealClassFlows, EveryRealHistoryLevelledAgainKeepsMaxHitPointsAtTheRule)
{
    const std::vector<QString> characters = save_builder::replayable_characters();
    ASSERT_FALSE(characters.empty());
    const auto races = m_services.race_table();
    const auto classes = m_services.class_table();
    for (const QString& path : characters) {
        SCOPED_TRACE(corpus::display_name(path).toStdString());
        save_builder::Parts parts = save_builder::parts_with_player(corpus::read(path));
        const GffStruct stored = module_player(parts);
        const brinmarch::HakStack tables = stack();
        const brinmarch::LevelUpCalculator calculator(tables);
        keep_levels(module_player(parts), {}, calculator);
        for (const char* field : {"HitPoints", "MaxHitPoints", "CurrentHitPoints"})
            module_player(parts).set_scalar(field, module_player(parts).field(field)->type, std::int64_t(0));
        mirror(parts);
        use(parts);
        const int race = int(stored.get_int("Race").value_or(-1));
        const std::vector<GffStruct>& history = stored.get_list(HISTORY)->structs;
        std::map<int, int> levels;
        for (size_t k = 0; k < history.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "level " << k + 1);
            const LevelEntry want = read_level_entry(history[k], int(k));
            LevelGains gains = *calculator.gains(want.class_id, ++levels[want.class_id], int(k) + 1, race);
            gains.hit_die = want.hit_die; // the roll the game made
            LevelAnswers answers;
            for (const EditableSkill& skill : player_skills(session()))
                if (want.skill_deltas.count(skill.index))
                    answers.skills[skill.index] = skill.rank + want.skill_deltas.at(skill.index);
            answers.class_skills = brinmarch::class_skill_ids(tables, {want.class_id});
            answers.ability = want.ability;
            answers.spells = want.spells_known;
            std::set<int> granted;
            for (const auto& [feat, name] : gains.granted_feats)
                granted.insert(feat);
            for (int feat : want.feats)
                if (!granted.count(feat) && !feat_ids(player()).count(feat)) {
                    answers.feat = feat;
                    break;
                }
            for (const GffStruct& c : stored.get_list(CLASS_LIST)->structs)
                if (c.get_int("Class") == want.class_id && levels[want.class_id] == 1) {
                    if (gains.pick_domains)
                        answers.domains = {int(stored_int(c, "Domain1")), int(stored_int(c, "Domain2"))};
                    if (gains.pick_school) answers.school = int(stored_int(c, "School"));
                }
            const LevelModifiers mods = modifiers(want.class_id);
            ASSERT_TRUE(stage_edit(m_services, nullptr,
                                   [&](SaveEditor& s) { apply_level(s, gains, mods, answers); }));
            for (int feat : want.feats)
                if (!feat_ids(player()).count(feat)) add_feat(session(), feat);
            const qint64 rule = hit_point_rule(session(), races.get(), classes.get());
            for (GffStruct* p : {&player(), &SaveEditor::player_struct(*session().player_bic_tree())}) {
                EXPECT_EQ(stored_int(*p, "MaxHitPoints"), rule);
                EXPECT_EQ(stored_int(*p, "CurrentHitPoints"), stored_int(*p, "HitPoints"));
            }
        }
        EXPECT_EQ(feat_ids(player()).count(TOUGHNESS_FEAT), feat_ids(stored).count(TOUGHNESS_FEAT));
        EXPECT_EQ(player().get_int("Con"), stored.get_int("Con"));
        if (class_level_of(stored, 34) == 0) {
            EXPECT_EQ(stored_int(player(), "MaxHitPoints"), stored_int(stored, "MaxHitPoints"));
        } else {
            EXPECT_LT(stored_int(player(), "MaxHitPoints"), stored_int(stored, "MaxHitPoints"));
        }
    }
}

// cazmaghui.bic is a real Sorcerer 4: its fifth level learns what cls_spkn_sorc gives.
TEST_F(RealClassFlows, ARealSorcererLearnsTheSpellsTheTablesGive)
{
    const auto parts = real_parts(QStringLiteral("cazmaghui.bic"));
    if (!parts) GTEST_SKIP() << "no cazmaghui.bic";
    use(*parts);
    ASSERT_EQ(player_classes(session()), (std::vector<std::pair<int, int>>{{9, 4}}));
    const std::map<int, int> budget = brinmarch::spells_known_gained(stack(), 9, 4, 5);
    ASSERT_FALSE(budget.empty());
    const auto levels = SpellLevels::for_install(install()->root, std::nullopt);
    ASSERT_TRUE(levels && levels->describes(9));
    std::set<int> known;
    for (const ClassSpellbook& book : player_spellbook(session()))
        for (const SpellList& list : book.lists)
            if (list.kind == QLatin1String("Known"))
                for (const auto& [id, name] : list.spells)
                    known.insert(id);

    CharacterScreen screen(m_services);
    Script script;
    script.picks = {9};
    std::map<int, std::vector<int>> ticked;
    script.on_wizard = [&](LevelUpWizard& w) {
        QTreeWidget* tree = w.spell_tree();
        EXPECT_TRUE(tree);
        if (!tree) return int(QDialog::Rejected);
        EXPECT_EQ(tree->topLevelItemCount(), int(budget.size()));
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* header = tree->topLevelItem(i);
            const int level = header->text(0).mid(6).toInt();
            EXPECT_EQ(header->text(1), QStringLiteral("0 of %1 chosen").arg(budget.at(level)));
            const std::set<int> offered = levels->spells_at(9, level);
            EXPECT_EQ(header->childCount(), int(offered.size()));
            int picked = 0;
            for (int spell : offered) {
                if (known.count(spell)) {
                    // A spell the sorcerer knows cannot spend the budget again.
                    EXPECT_FALSE(w.tick_spell(level, spell)) << level << " " << spell;
                } else if (picked < budget.at(level)) {
                    EXPECT_TRUE(w.tick_spell(level, spell)) << level << " " << spell;
                    ++picked;
                    ticked[level].push_back(spell);
                }
            }
        }
        EXPECT_TRUE(w.page_complete(LevelUpWizard::SPELLS_PAGE));
        return int(QDialog::Accepted);
    };
    screen.add_class_level_flow();
    ASSERT_FALSE(ticked.empty());
    EXPECT_EQ(level_history(session()).back().spells_known, ticked);
    const GffStruct& sorcerer = player().get_list(CLASS_LIST)->structs.front();
    for (const auto& [level, ids] : ticked)
        for (int id : ids) {
            bool found = false;
            for (const GffStruct& s :
                 sorcerer.get_list(QStringLiteral("KnownList%1").arg(level).toLatin1())->structs)
                found = found || s.get_int("Spell") == id;
            EXPECT_TRUE(found) << level << " " << id;
        }
}

TEST_F(RealClassFlows, ClassChoiceRules)
{
    use(*real_parts(QStringLiteral("cazmaghui.bic")));
    const brinmarch::HakStack tables = stack();
    const ClassOptions free_options = class_options(tables, false);
    ASSERT_FALSE(free_options.non_player.empty());
    CharacterScreen screen(m_services);

    // Free: a class the game keeps from players is offered, marked, and asked about.
    m_services.m_rule_mode = QStringLiteral("free");
    const int npc = *free_options.non_player.begin();
    const QString npc_name = brinmarch::class_name(npc);
    {
        Script script;
        script.picks = {npc};
        script.answer = QMessageBox::No;
        screen.add_class_level_flow();
        EXPECT_TRUE(script.offered_names.contains(
            QStringLiteral("%1  (not a player class)")
                .arg(std::find_if(free_options.options.begin(), free_options.options.end(),
                                  [&](const auto& o) { return o.first == npc; })
                         ->second)));
        ASSERT_EQ(script.titles.size(), 2);
        EXPECT_EQ(script.titles[1], QStringLiteral("Add ") + npc_name);
        EXPECT_TRUE(script.texts[0].startsWith(npc_name +
                                               QStringLiteral(" is not a player class. The game may not run "
                                                              "its features correctly on a PC.")));
        EXPECT_TRUE(script.texts[0].endsWith(QStringLiteral("\n\nAdd this class anyway?")));
    }

    // Strict: a class whose requirements the sorcerer does not meet is refused with the reason.
    m_services.m_rule_mode = QStringLiteral("strict");
    std::optional<int> unmet;
    for (const auto& [id, label] : class_options(tables, true).options)
        if (!brinmarch::check_prerequisites(tables, id, character_snapshot(session())).unmet.isEmpty()) {
            unmet = id;
            break;
        }
    ASSERT_TRUE(unmet);
    {
        Script script;
        script.picks = {*unmet};
        screen.add_class_level_flow();
        ASSERT_EQ(script.titles.size(), 2);
        EXPECT_EQ(script.titles[1], QStringLiteral("Add ") + brinmarch::class_name(*unmet));
        EXPECT_TRUE(script.texts[0].contains(QStringLiteral("This character does not meet:\n  • ")));
        EXPECT_TRUE(script.texts[0].endsWith(
            QStringLiteral("\n\nStrict rule mode blocks this. Switch to Free to override.")));
    }

    // Re-classing a level to the class it already has.
    {
        Script script;
        script.reclass_index = 0;
        script.picks = {9};
        screen.reclass_level_flow();
        EXPECT_EQ(script.titles.back(), QStringLiteral("Change a level's class"));
        EXPECT_EQ(script.texts, QStringList{QStringLiteral("Level 1 is already a Sorcerer level.")});
    }
    EXPECT_TRUE(session().pending_changes().empty());
    EXPECT_EQ(m_services.m_notified, 0);
}

// A level that brings a class bonus feat offers the class's bonus-feat list on its own page, with
// feats already held marked, and stages the pick like the general feat; a level without one shows
// no such page.
TEST_F(RealClassFlows, BonusFeatIsOfferedAndStagedOnlyWhereTheClassTableGivesOne)
{
    const struct {
        int class_id;
        int class_level; // the synthetic character is fighter 5 / wizard 3
        bool bonus;
    } cases[] = {{4, 6, true}, {10, 4, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.class_id);
        use(synthetic_with_history());
        const std::vector<int> offered = brinmarch::bonus_feat_choices(stack(), c.class_id, c.class_level);
        EXPECT_EQ(offered.empty(), !c.bonus);
        const std::set<int> held = feat_ids(player());
        Script script;
        script.picks = {c.class_id};
        std::optional<int> chosen;
        bool shown = false;
        script.on_wizard = [&](LevelUpWizard& w) {
            shown = w.pageIds().contains(LevelUpWizard::BONUS_FEAT_PAGE);
            spend_skill_points(w, skill_indexes());
            // The "pick later" row, then the list by id; nothing without the page.
            std::vector<std::optional<int>> expected;
            if (!offered.empty()) expected.push_back(std::nullopt);
            std::vector<int> by_id = offered;
            std::sort(by_id.begin(), by_id.end());
            expected.insert(expected.end(), by_id.begin(), by_id.end());
            EXPECT_EQ(w.visible_bonus_feats(), expected);
            for (int feat : offered) {
                // A held feat is marked and cannot be picked.
                if (held.count(feat)) EXPECT_FALSE(w.choose_bonus_feat(feat)) << feat;
                else if (!chosen && w.choose_bonus_feat(feat)) chosen = feat;
            }
            EXPECT_EQ(w.chosen_bonus_feat(), chosen);
            return int(QDialog::Accepted);
        };
        CharacterScreen screen(m_services);
        screen.add_class_level_flow();
        EXPECT_EQ(shown, c.bonus);
        EXPECT_EQ(chosen.has_value(), c.bonus);
        if (!chosen) continue;
        EXPECT_TRUE(feat_ids(player()).count(*chosen));
        const std::vector<int> recorded = level_history(session()).back().feats;
        EXPECT_NE(std::find(recorded.begin(), recorded.end(), *chosen), recorded.end());
        EXPECT_GE(kinds_and_wheres(session()).filter(QStringLiteral("feat")).size(), 1);
    }
}

// The bonus pick is staged and recorded after the general one, each once.
TEST_F(ClassFlows, BonusFeatIsRecordedAfterTheGeneralFeat)
{
    use(synthetic_with_history());
    const LevelGains fighter = hand_gains(4, "Fighter", 6, 9);
    LevelAnswers answers;
    answers.feat = 1;
    answers.bonus_feat = 10;
    EXPECT_TRUE(stage_edit(m_services, nullptr, [&](SaveEditor& s) {
        apply_level(s, fighter, LevelModifiers{2, 2}, answers);
    }));
    EXPECT_EQ(level_history(session()).back().feats, (std::vector<int>{1, 10}));
    const std::set<int> feats = feat_ids(player());
    EXPECT_TRUE(feats.count(1) && feats.count(10));
    EXPECT_EQ(kinds_and_wheres(session()).filter(QStringLiteral("feat")).size(), 2);
}

// The game records the race's feats in the first level's entry. Re-classing a real Half-Elf's
// first level (Bard) to Wizard keeps them, takes back the bard's own feats and the level's pick,
// and offers the level-1 general feat; a real Human's first level also brings the race's extra
// feat and skill points.
TEST_F(RealClassFlows, ReclassingTheFirstLevelKeepsTheRaceFeatsAndOffersItsFeatPages)
{
    using W = LevelUpWizard;
    const struct {
        const char* file;
        std::vector<int> pages;
        int extra_points; // the race's, per level
    } cases[] = {
        {"testbardrddpc1.bic", {W::SUMMARY_PAGE, W::SCHOOL_PAGE, W::SKILLS_PAGE, W::FEAT_PAGE, W::SPELLS_PAGE},
         0},
        {"keriiherbstwind.bic",
         {W::SUMMARY_PAGE, W::SCHOOL_PAGE, W::SKILLS_PAGE, W::FEAT_PAGE, W::EXTRA_FEAT_PAGE, W::SPELLS_PAGE},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::optional<save_builder::Parts> parts = real_parts(QString::fromLatin1(c.file));
        if (!parts) GTEST_SKIP() << c.file << " is not in the corpus";
        const brinmarch::HakStack tables = stack();
        const brinmarch::LevelUpCalculator calculator(tables);
        keep_levels(module_player(*parts), {0}, calculator);
        mirror(*parts);
        use(*parts);
        const int race = int(player().get_int("Race").value_or(-1));
        const std::set<int> race_feats = brinmarch::race_feats(stack(), race);
        ASSERT_FALSE(race_feats.empty());
        const LevelEntry first = *level_entry(session(), 0);
        for (int feat : race_feats)
            ASSERT_NE(std::find(first.feats.begin(), first.feats.end(), feat), first.feats.end()) << feat;
        // The first level is priced with the Intelligence it had then (the bard's disciple levels
        // added theirs later).
        const LevelModifiers mods = modifiers(10, 0);

        Script script;
        script.picks = {10};
        script.reclass_index = 0;
        std::vector<int> pages;
        int budget = 0;
        std::vector<int> picked;
        const auto spell_levels = SpellLevels::for_install(install()->root, std::nullopt);
        const std::set<int> cantrips = spell_levels->spells_at(10, 0);
        script.on_wizard = [&](LevelUpWizard& w) {
            for (int id : w.pageIds())
                pages.push_back(id);
            budget = w.skill_budget();
            // A first wizard level learns every cantrip and 3 + the Intelligence modifier
            // first-level spells.
            if (QTreeWidget* tree = w.spell_tree(); tree && tree->topLevelItemCount() == 2) {
                EXPECT_EQ(tree->topLevelItem(0)->childCount(), int(cantrips.size()));
                EXPECT_EQ(tree->topLevelItem(1)->text(1),
                          QStringLiteral("0 of %1 chosen").arg(3 + mods.intelligence));
                EXPECT_EQ(w.chosen_spells().at(0), std::vector<int>(cantrips.begin(), cantrips.end()));
            } else {
                ADD_FAILURE() << "no cantrips and first-level spells offered";
            }
            w.restart();
            // A first wizard level takes a school before it goes on.
            w.next();
            EXPECT_EQ(w.currentId(), W::SCHOOL_PAGE);
            EXPECT_FALSE(w.page_complete(W::SCHOOL_PAGE));
            w.school_choice()->setCurrentIndex(w.school_choice()->findData(5));
            for (int step = 0; step < 3 && w.currentId() != W::FEAT_PAGE; ++step)
                w.next();
            if (w.currentId() != W::FEAT_PAGE) return int(QDialog::Rejected);
            for (const auto& id : w.visible_feats())
                if (id && !feat_ids(player()).count(*id) && w.choose_feat(*id)) {
                    picked.push_back(*id);
                    break;
                }
            if (w.pageIds().contains(W::EXTRA_FEAT_PAGE)) {
                w.next();
                for (const auto& id : w.visible_extra_feats())
                    if (id && !feat_ids(player()).count(*id) && w.choose_extra_feat(*id)) {
                        picked.push_back(*id);
                        break;
                    }
            }
            return int(QDialog::Accepted);
        };
        CharacterScreen screen(m_services);
        screen.reclass_level_flow();
        EXPECT_EQ(pages, c.pages);
        EXPECT_EQ(budget, (std::max(1, 2 + mods.intelligence) + c.extra_points) * 4);
        EXPECT_EQ(picked.size(), c.pages.size() - 4);
        EXPECT_EQ(player().get_list(CLASS_LIST)->structs.back().get_int("School"), 5); // Evocation
        // The row names the school before the commit writes it.
        const PendingChange* row = session().staged(QStringLiteral("reclass"), {qint64(0)});
        ASSERT_TRUE(row);
        EXPECT_TRUE(row->summary.endsWith(QStringLiteral(" → Wizard  ·  school: Evocation")))
            << row->summary.toStdString();
        const std::set<int> held = feat_ids(player());
        const LevelEntry now = *level_entry(session(), 0);
        EXPECT_EQ(now.class_id, 10);
        // An evoker learns every cantrip but those of Conjuration, the school Evocation opposes.
        std::vector<int> evoker_cantrips;
        for (int id : cantrips)
            if (spell_levels->school_of(id) != QLatin1String("C")) evoker_cantrips.push_back(id);
        ASSERT_LT(evoker_cantrips.size(), cantrips.size());
        EXPECT_EQ(now.spells_known.at(0), evoker_cantrips);
        EXPECT_EQ(player().get_list(CLASS_LIST)->structs.back().get_list("KnownList0")->structs.size(),
                  evoker_cantrips.size());
        for (int feat : race_feats) {
            EXPECT_TRUE(held.count(feat)) << feat;
            EXPECT_NE(std::find(now.feats.begin(), now.feats.end(), feat), now.feats.end()) << feat;
        }
        for (int feat : picked)
            EXPECT_TRUE(held.count(feat)) << feat;
        // What the old class granted and the level picked is gone, unless the wizard grants it too.
        const LevelGains wizard = *calculator.gains(10, 1, 1);
        std::set<int> wizard_grants;
        for (const auto& [id, name] : wizard.granted_feats)
            wizard_grants.insert(id);
        for (int feat : first.feats)
            if (!race_feats.count(feat) && !wizard_grants.count(feat)) {
                EXPECT_FALSE(held.count(feat)) << feat;
            }
    }
}

// A level of a class no table knows (a hak not installed): the flow says what can and cannot be
// taken back before anything is staged; the re-class gives back only the recorded roll.
TEST_F(RealClassFlows, ReclassingALevelOfAClassNoTableKnowsSaysWhatStays)
{
    save_builder::Parts parts = synthetic_with_history();
    GffStruct& p = module_player(parts);
    for (GffStruct& c : p.get_list(CLASS_LIST)->structs)
        if (c.get_int("Class") == 10) c.set("Class", integer(200));
    for (GffStruct& e : p.get_list("LvlStatList")->structs)
        if (e.get_int("LvlStatClass") == 10) e.set("LvlStatClass", byte(200));
    mirror(parts);
    use(parts);
    const GffStruct before = player();
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        Script script;
        script.picks = {4};
        script.reclass_index = 7;
        script.answer = answer;
        script.on_wizard = [](LevelUpWizard&) { return int(QDialog::Accepted); };
        CharacterScreen screen(m_services);
        screen.reclass_level_flow();
        ASSERT_EQ(script.texts.size(), 1);
        EXPECT_TRUE(script.texts[0].startsWith(
            QStringLiteral("No class table this save can read knows level 8's class (Class 200), so only its "
                           "hit-die roll can be taken back.")));
        EXPECT_EQ(session().pending_changes().empty(), answer == QMessageBox::No);
    }
    EXPECT_EQ(stored_int(player(), "BaseAttackBonus"), stored_int(before, "BaseAttackBonus"));
    EXPECT_EQ(stored_int(player(), "FortSaveThrow"), stored_int(before, "FortSaveThrow"));
    EXPECT_EQ(level_entry(session(), 7)->class_id, 4);
}

namespace
{

// The game's tables without domains.2da, as a hak-built install might be; null without the
// fixtures.
const Install* install_without_domains()
{
    static const std::unique_ptr<Install> made = make_install({QStringLiteral("domains")});
    return made.get();
}

} // namespace

// The fixture wizard takes a first Cleric level: the wizard asks for two different domains
// before it goes on, and the level is written with them and the feats they grant (War: 306,
// Strength: 307, as the fixture cleric's first level recorded them).
TEST_F(RealClassFlows, AFirstClericLevelTakesTwoDifferentDomainsAndTheirFeats)
{
    use(*real_parts(QStringLiteral("testwizardpc1.bic")));
    constexpr int CLERIC = 2, WAR = 20, STRENGTH = 16;
    Script script;
    script.picks = {CLERIC};
    script.on_wizard = [&](LevelUpWizard& w) {
        EXPECT_TRUE(w.pageIds().contains(LevelUpWizard::DOMAINS_PAGE));
        EXPECT_FALSE(w.pageIds().contains(LevelUpWizard::SCHOOL_PAGE));
        w.restart();
        w.next();
        EXPECT_EQ(w.currentId(), LevelUpWizard::DOMAINS_PAGE);
        QComboBox* first = w.domain_choice(0);
        QComboBox* second = w.domain_choice(1);
        first->setCurrentIndex(first->findData(WAR));
        EXPECT_FALSE(w.page_complete(LevelUpWizard::DOMAINS_PAGE));
        second->setCurrentIndex(second->findData(WAR));
        EXPECT_FALSE(w.page_complete(LevelUpWizard::DOMAINS_PAGE));
        EXPECT_TRUE(w.chosen_domains().empty());
        second->setCurrentIndex(second->findData(STRENGTH));
        EXPECT_TRUE(w.page_complete(LevelUpWizard::DOMAINS_PAGE));
        EXPECT_EQ(w.chosen_domains(), (std::vector<int>{WAR, STRENGTH}));
        return int(QDialog::Accepted);
    };
    CharacterScreen screen(m_services);
    screen.add_class_level_flow();
    EXPECT_EQ(m_services.m_notified, 1);
    for (GffStruct* p : {&player(), &SaveEditor::player_struct(*session().player_bic_tree())}) {
        const GffStruct& cleric = p->get_list(CLASS_LIST)->structs.back();
        EXPECT_EQ(cleric.get_int("Class"), CLERIC);
        EXPECT_EQ(cleric.get_int("Domain1"), WAR);
        EXPECT_EQ(cleric.get_int("Domain2"), STRENGTH);
        EXPECT_TRUE(feat_ids(*p).count(306) && feat_ids(*p).count(307));
    }
    const std::vector<int> recorded = level_history(session()).back().feats;
    for (int feat : {306, 307})
        EXPECT_NE(std::find(recorded.begin(), recorded.end(), feat), recorded.end()) << feat;
    // The level's row names the domains, not only the feats they grant.
    const PendingChange* row = session().staged(QStringLiteral("class"), {qint64(CLERIC)});
    ASSERT_TRUE(row);
    EXPECT_EQ(row->where, QStringLiteral("Cleric"));
    EXPECT_EQ(row->summary, QStringLiteral("+1 level  ·  domains: War, Strength"));
}

// Without a domains table there is nothing to choose from: the first Cleric level is refused
// with the reason before the wizard opens, and nothing is staged.
TEST_F(RealClassFlows, AFirstClericLevelWithoutDomainsToChooseIsRefused)
{
    if (!install_without_domains()) GTEST_SKIP() << "no fixture tables";
    m_services.m_root = install_without_domains()->root;
    use(*real_parts(QStringLiteral("testwizardpc1.bic")));
    const std::vector<Bytes> before = trees(session());
    Script script;
    script.picks = {2};
    bool wizard_opened = false;
    script.on_wizard = [&](LevelUpWizard&) {
        wizard_opened = true;
        return int(QDialog::Accepted);
    };
    CharacterScreen screen(m_services);
    screen.add_class_level_flow();
    EXPECT_FALSE(wizard_opened);
    ASSERT_FALSE(script.texts.isEmpty());
    EXPECT_EQ(script.texts.back(),
              QStringLiteral("A first Cleric level needs two domains, and this save's "
                             "domains.2da offers none to choose from, so it cannot be taken."));
    EXPECT_EQ(trees(session()), before);
    EXPECT_TRUE(session().pending_changes().empty());
}

// --- every real level re-classed away and back through the flow

namespace
{

// A class entry's spell lists: the known ones as sets (an order the game does not read), the
// memorized ones as they stand.
struct SpellLists {
    std::map<QString, std::set<std::int64_t>> known;
    std::map<QString, std::vector<std::int64_t>> memorized;
    friend bool operator==(const SpellLists&, const SpellLists&) = default;
};
SpellLists spell_lists(const GffStruct& entry)
{
    SpellLists out;
    for (const GffStruct::Entry& e : entry.fields) {
        const auto kind = spell_list_label(e.label);
        const GffList* list = std::get_if<GffList>(&e.field.value);
        if (!kind || !list) continue;
        std::vector<std::int64_t> ids;
        for (const GffStruct& s : list->structs)
            ids.push_back(s.get_int("Spell").value_or(-1));
        if (ids.empty()) continue;
        if (kind->first == u"Known")
            out.known[QString::fromLatin1(e.label)] = std::set<std::int64_t>(ids.begin(), ids.end());
        else
            out.memorized[QString::fromLatin1(e.label)] = ids;
    }
    return out;
}

// The player's feat entries by id, each as written (its Uses and all).
std::map<int, Bytes> feat_entries(const GffStruct& player)
{
    std::map<int, Bytes> out;
    for (const GffStruct& f : player.get_list("FeatList")->structs) {
        Gff one;
        one.file_type = "TEST";
        one.root = f;
        out[int(f.get_int("Feat").value_or(-1))] = write_gff(one);
    }
    return out;
}

// What the away-and-back comparison reads of a history level.
struct LevelRecord {
    int class_id = -1;
    std::set<int> feats;
    std::map<int, std::set<int>> spells;
    std::optional<QString> ability;
    friend bool operator==(const LevelRecord&, const LevelRecord&) = default;
};
void PrintTo(const LevelRecord& r, std::ostream* os)
{
    *os << "class " << r.class_id << " feats {";
    for (int f : r.feats)
        *os << f << " ";
    *os << "} spells {";
    for (const auto& [level, ids] : r.spells) {
        *os << level << ":";
        for (int id : ids)
            *os << id << " ";
    }
    *os << "} ability " << (r.ability ? r.ability->toStdString() : "none");
}
LevelRecord record_of(const LevelEntry& e)
{
    LevelRecord r{e.class_id, std::set<int>(e.feats.begin(), e.feats.end()), {}, e.ability};
    for (const auto& [level, ids] : e.spells_known)
        r.spells[level] = std::set<int>(ids.begin(), ids.end());
    return r;
}

// The real characters whose every level the flows can re-class (base classes, one history entry
// per level), and two cut to a class of one level, whose entry goes with it and comes back: a
// Wizard 1 / Pale Master 2 and a Sorcerer 1.
std::vector<std::pair<QString, save_builder::Parts>> reclass_corpus(const brinmarch::LevelUpCalculator& calculator)
{
    std::vector<std::pair<QString, save_builder::Parts>> out;
    for (const QString& path : corpus::files({QStringLiteral("gff")}, {QStringLiteral(".bic")})) {
        save_builder::Parts parts = save_builder::parts_with_player(corpus::read(path));
        const GffStruct& p = module_player(parts);
        const GffList* history = p.get_list(HISTORY);
        const GffList* classes = p.get_list(CLASS_LIST);
        if (!history || !classes || history->structs.empty()) continue;
        qint64 total = 0;
        bool base = true;
        for (const GffStruct& c : classes->structs) {
            base = base && brinmarch::is_base_class(c.get_int("Class").value_or(-1));
            total += stored_int(c, "ClassLevel");
        }
        if (base && total == qint64(history->structs.size())) out.emplace_back(corpus::display_name(path), parts);
    }
    for (const auto& [file, keep] : {std::pair{"testwizardpc1.bic", std::vector<size_t>{0, 3, 4}},
                                     std::pair{"cazmaghui.bic", std::vector<size_t>{0}}})
        if (std::optional<save_builder::Parts> parts = real_parts(QString::fromLatin1(file))) {
            GffStruct& p = module_player(*parts);
            keep_levels(p, keep, calculator);
            // A point the cut leaves at a level that grants none goes.
            std::vector<GffStruct>& kept = p.get_list(HISTORY)->structs;
            for (size_t k = 0; k < kept.size(); ++k)
                if (const auto ability = read_level_entry(kept[k], int(k)).ability; ability && (k + 1) % 4 != 0) {
                    kept[k].remove("LvlStatAbility");
                    add_int(p, ability->toLatin1().constData(), -1);
                }
            mirror(*parts);
            out.emplace_back(QStringLiteral("%1 cut to levels %2").arg(file).arg(keep.size()), *parts);
        }
    return out;
}

} // namespace

// Every level of every real history, re-classed through the Character screen's flow to another
// class (Rogue, or Fighter for a rogue's level) and back, answered as a player would: away with
// nothing picked but the level's own ability point, back with what the level recorded (its ranks,
// its own general feats on the pages that take them, its point) and what the class's top level
// picked for its place (its bonus feat, its spells), which the way back is taken for. The
// character comes back:
// its feats with their Uses, every class entry with its spells, the history level by level; a
// feat the tables grant a held class level that an older save lacked may be added.
TEST_F(RealClassFlows, EveryRealLevelReclassedAwayAndBackThroughTheFlowGivesBackTheCharacter)
{
    const brinmarch::HakStack tables = stack();
    const brinmarch::LevelUpCalculator calculator(tables);
    m_services.m_rule_mode = QStringLiteral("free"); // the game's ranks, whatever the caps say
    int levels = 0, ranks_compared = 0;
    for (const auto& [name, parts] : reclass_corpus(calculator)) {
        SCOPED_TRACE(name.toStdString());
        const GffStruct stored = save_builder::Parts(parts).module.root.get_list("Mod_PlayerList")->structs.front();
        const int race = int(stored.get_int("Race").value_or(-1));
        const std::set<int> race_feats = brinmarch::race_feats(tables, race);
        // Feats the tables grant the character's class levels that its file lacks (an older
        // save's): a level taken again may bring them.
        std::set<int> may_add;
        for (const GffStruct& c : stored.get_list(CLASS_LIST)->structs)
            for (int l = 1; l <= stored_int(c, "ClassLevel"); ++l)
                if (const auto g = calculator.gains(int(*c.get_int("Class")), l, l))
                    for (const auto& [feat, label] : g->granted_feats)
                        if (!feat_ids(stored).count(feat)) may_add.insert(feat);
        const std::vector<LevelEntry> history = [&] {
            std::vector<LevelEntry> out;
            const GffList& list = *stored.get_list(HISTORY);
            for (size_t k = 0; k < list.structs.size(); ++k)
                out.push_back(read_level_entry(list.structs[k], int(k)));
            return out;
        }();
        // A spell a level recorded that this install does not list for its class (a hak's
        // id) cannot be picked again.
        const auto spell_levels = SpellLevels::for_install(install()->root, std::nullopt);
        std::set<std::pair<int, int>> unlisted; // (class, spell)
        for (const LevelEntry& e : history)
            for (const auto& [spell_level, ids] : e.spells_known)
                for (int id : ids)
                    if (!spell_levels->spells_at(e.class_id, spell_level).count(id)) unlisted.insert({e.class_id, id});
        const auto listed = [&](int cls, SpellLists lists) {
            for (auto& [label, ids] : lists.known)
                std::erase_if(ids, [&](std::int64_t id) { return unlisted.count({cls, int(id)}) > 0; });
            std::erase_if(lists.known, [](const auto& l) { return l.second.empty(); });
            return lists;
        };
        const auto listed_record = [&](LevelRecord r) {
            for (auto& [spell_level, ids] : r.spells)
                std::erase_if(ids, [&](int id) { return unlisted.count({r.class_id, id}) > 0; });
            std::erase_if(r.spells, [](const auto& l) { return l.second.empty(); });
            return r;
        };
        std::map<int, int> place_count;
        for (const LevelEntry& want : history) {
            const int k = want.index;
            const int place = ++place_count[want.class_id];
            SCOPED_TRACE(testing::Message() << "level " << k + 1);
            use(parts);
            const int away = want.class_id == 8 ? 4 : 8;
            const GffStruct* class_entry = nullptr;
            for (const GffStruct& c : stored.get_list(CLASS_LIST)->structs)
                if (c.get_int("Class") == want.class_id) class_entry = &c;
            ASSERT_TRUE(class_entry);
            // The level's own feats: what it recorded less its place's grants and the race's.
            std::set<int> grants;
            if (const auto g = calculator.gains(want.class_id, place, place))
                for (const auto& [feat, label] : g->granted_feats)
                    grants.insert(feat);
            for (const brinmarch::DomainOption& d : brinmarch::domain_options(tables))
                if (place == 1 && (class_entry->get_int("Domain1") == d.id || class_entry->get_int("Domain2") == d.id))
                    grants.insert(d.granted_feat);
            std::vector<int> own;
            for (int feat : want.feats)
                if (!grants.count(feat) && !(k == 0 && race_feats.count(feat))) own.push_back(feat);
            // A bonus feat goes with the class level it is picked at, and so do spells: the way
            // back takes the class's top level, so it picks what that level picked, and the level
            // gets its own place's back from the level after it.
            const LevelEntry& top = *std::find_if(history.rbegin(), history.rend(), [&](const LevelEntry& e) {
                return e.class_id == want.class_id;
            });
            const auto bonus_pick = [&](const LevelEntry& e, int at) -> std::optional<int> {
                std::optional<int> pick;
                const std::vector<int> list = brinmarch::bonus_feat_choices(tables, e.class_id, at);
                std::set<int> granted;
                if (const auto g = calculator.gains(e.class_id, at, at))
                    for (const auto& [feat, label] : g->granted_feats)
                        granted.insert(feat);
                for (int feat : e.feats)
                    if (!granted.count(feat) && !(e.index == 0 && race_feats.count(feat)) &&
                        std::find(list.begin(), list.end(), feat) != list.end())
                        pick = feat;
                return pick;
            };
            const int top_place = int(std::count_if(history.begin(), history.end(),
                                                    [&](const LevelEntry& e) { return e.class_id == want.class_id; }));
            if (const std::optional<int> mine = bonus_pick(want, place)) std::erase(own, *mine);
            const std::optional<int> top_bonus = bonus_pick(top, top_place);

            Script script;
            script.picks = {away, want.class_id};
            script.reclass_index = k;
            bool back = false, ranks_set = false;
            script.on_wizard = [&](LevelUpWizard& w) {
                if (QAbstractButton* point = w.ability_choice(want.ability)) point->click();
                if (!back) {
                    back = true;
                    return int(QDialog::Accepted);
                }
                if (QComboBox* first = w.domain_choice(0)) {
                    first->setCurrentIndex(first->findData(int(stored_int(*class_entry, "Domain1"))));
                    w.domain_choice(1)->setCurrentIndex(
                        w.domain_choice(1)->findData(int(stored_int(*class_entry, "Domain2"))));
                }
                if (QComboBox* school = w.school_choice())
                    school->setCurrentIndex(school->findData(int(stored_int(*class_entry, "School"))));
                // The ranks as recorded, where the level's own budget holds them.
                std::map<QSpinBox*, int> started;
                for (const auto& [skill, delta] : want.skill_deltas)
                    if (QSpinBox* box = w.skill_box(skill)) {
                        started.emplace(box, box->value());
                        box->setValue(box->value() + int(delta));
                    }
                ranks_set = w.skill_points_remaining() >= 0 &&
                            std::all_of(want.skill_deltas.begin(), want.skill_deltas.end(), [&](const auto& d) {
                                QSpinBox* box = w.skill_box(d.first);
                                return box && box->value() == started[box] + d.second;
                            });
                if (!ranks_set)
                    for (const auto& [box, value] : started)
                        box->setValue(value);
                // Each own feat on a page that takes it: the class's bonus list first.
                bool bonus = false, general = false, extra = false;
                if (top_bonus) {
                    EXPECT_TRUE(w.choose_bonus_feat(*top_bonus)) << "bonus feat " << *top_bonus;
                    bonus = true;
                }
                for (int feat : own) {
                    const auto offered = [feat](const std::vector<std::optional<int>>& ids) {
                        return std::find(ids.begin(), ids.end(), std::optional<int>(feat)) != ids.end();
                    };
                    if (!bonus && offered(w.visible_bonus_feats()) && w.choose_bonus_feat(feat))
                        bonus = true;
                    else if (!general && offered(w.visible_feats()) && w.choose_feat(feat))
                        general = true;
                    else if (!extra && offered(w.visible_extra_feats()) && w.choose_extra_feat(feat))
                        extra = true;
                    else
                        ADD_FAILURE() << "no page takes feat " << feat;
                }
                std::map<int, std::vector<int>> wanted;
                for (const auto& [spell_level, ids] : top.spells_known)
                    for (int id : ids)
                        if (!unlisted.count({top.class_id, id})) wanted[spell_level].push_back(id);
                for (const auto& [spell_level, ids] : wanted)
                    for (int id : ids)
                        if (!w.tick_spell(spell_level, id)) {
                            const auto chosen = w.chosen_spells();
                            const auto at = chosen.find(spell_level);
                            EXPECT_TRUE(at != chosen.end() &&
                                        std::find(at->second.begin(), at->second.end(), id) != at->second.end())
                                << "spell " << id << " at level " << spell_level << " is not offered";
                        }
                std::map<int, std::vector<int>> chosen = w.chosen_spells();
                for (auto* m : {&wanted, &chosen})
                    for (auto& [l, ids] : *m)
                        std::sort(ids.begin(), ids.end());
                EXPECT_EQ(chosen, wanted);
                if (w.page(LevelUpWizard::SPELLS_PAGE)) {
                    EXPECT_TRUE(w.page_complete(LevelUpWizard::SPELLS_PAGE));
                }
                return int(QDialog::Accepted);
            };
            CharacterScreen screen(m_services);
            const int notified = m_services.m_notified;
            screen.reclass_level_flow();
            screen.reclass_level_flow();
            ASSERT_EQ(m_services.m_notified, notified + 2) << script.texts.join(u'\n').toStdString();
            ++levels;

            for (GffStruct* p : {&player(), &SaveEditor::player_struct(*session().player_bic_tree())}) {
                const std::map<int, Bytes> was = feat_entries(stored);
                std::map<int, Bytes> now = feat_entries(*p);
                for (auto it = now.begin(); it != now.end();)
                    it = !was.count(it->first) && may_add.count(it->first) ? now.erase(it) : std::next(it);
                EXPECT_EQ(now, was);
                const std::vector<GffStruct>& classes = p->get_list(CLASS_LIST)->structs;
                ASSERT_EQ(classes.size(), stored.get_list(CLASS_LIST)->structs.size());
                for (size_t i = 0; i < classes.size(); ++i) {
                    const GffStruct& c = stored.get_list(CLASS_LIST)->structs[i];
                    for (const char* field : {"Class", "ClassLevel", "Domain1", "Domain2", "School"})
                        EXPECT_EQ(classes[i].get_int(field), c.get_int(field)) << field;
                    const int cls = int(c.get_int("Class").value_or(-1));
                    EXPECT_TRUE(listed(cls, spell_lists(classes[i])) == listed(cls, spell_lists(c)))
                        << "the spells of class " << i;
                }
                const GffList& levels_now = *p->get_list(HISTORY);
                ASSERT_EQ(levels_now.structs.size(), history.size());
                for (size_t j = 0; j < history.size(); ++j) {
                    LevelRecord now_level = record_of(read_level_entry(levels_now.structs[j], int(j)));
                    for (int feat : may_add)
                        if (!record_of(history[j]).feats.count(feat)) now_level.feats.erase(feat);
                    EXPECT_EQ(listed_record(now_level), listed_record(record_of(history[j])))
                        << "level " << j + 1 << " records otherwise";
                }
                if (ranks_set) {
                    for (size_t i = 0; i < stored.get_list("SkillList")->structs.size(); ++i)
                        EXPECT_EQ(stored_int(p->get_list("SkillList")->structs[i], "Rank"),
                                  stored_int(stored.get_list("SkillList")->structs[i], "Rank"))
                            << "skill " << i;
                }
            }
            ranks_compared += ranks_set;
        }
    }
    std::cout << "[ info ] " << levels << " levels re-classed away and back, the ranks of " << ranks_compared
              << " compared\n";
    EXPECT_GT(levels, 100);
}

// The real wizard's level 8 re-classed to Fighter with its point moved to Strength: Intelligence
// 18 comes a level later, so levels 9 to 11 get a point fewer each. Those that spent what they no
// longer have are named before anything is staged; No stages nothing, Yes stages the re-class
// with every later level's unspent points at its new budget.
TEST_F(RealClassFlows, AReclassThatLeavesLaterLevelsShortSaysSoBeforeStaging)
{
    use(*real_parts(QStringLiteral("testwizardpc1.bic")));
    const std::vector<Bytes> before = trees(session());
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        SCOPED_TRACE(answer == QMessageBox::Yes ? "yes" : "no");
        Script script;
        script.picks = {4};
        script.reclass_index = 7;
        script.answer = answer;
        script.on_wizard = [&](LevelUpWizard& w) {
            w.ability_choice(QStringLiteral("Str"))->click();
            spend_skill_points(w, skill_indexes());
            return int(QDialog::Accepted);
        };
        CharacterScreen screen(m_services);
        screen.reclass_level_flow();
        ASSERT_EQ(script.texts.size(), 1);
        EXPECT_EQ(script.titles.back(), QStringLiteral("Change a level's class"));
        EXPECT_EQ(script.texts[0],
                  QStringLiteral("Re-classing level 8 leaves later levels without skill points they spent:\n"
                                 "  • Level 10: 1 point\n  • Level 11: 1 point\n\n"
                                 "Their ranks stay as they are, and they keep no unspent points.\n\n"
                                 "Re-class this level anyway?"));
        if (answer == QMessageBox::No) {
            EXPECT_EQ(trees(session()), before);
            EXPECT_TRUE(session().pending_changes().empty());
        }
    }
    std::vector<qint64> points;
    for (const GffStruct& e : player().get_list(HISTORY)->structs)
        points.push_back(stored_int(e, "SkillPoints"));
    // Level 8 leaves the point level 7 left; level 9 spends it, 10 and 11 are short and keep none.
    EXPECT_EQ(points, (std::vector<qint64>{0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0}));
    EXPECT_EQ(level_entry(session(), 7)->ability, QStringLiteral("Str"));
}

// --- the numbers the game derives from the scores, the race and the feats

namespace
{

struct Derived {
    qint64 max_hp = 0, fort = 0, ref = 0, will = 0;
    friend bool operator==(const Derived&, const Derived&) = default;
    friend void PrintTo(const Derived& d, std::ostream* os)
    {
        *os << "max " << d.max_hp << " fort " << d.fort << " ref " << d.ref << " will " << d.will;
    }
};

Derived derived_of(const GffStruct& p)
{
    return {stored_int(p, "MaxHitPoints"), stored_int(p, "FortSaveThrow"), stored_int(p, "RefSaveThrow"),
            stored_int(p, "WillSaveThrow")};
}

} // namespace

// An edit of the Abilities or Details tab that moves the Con, Dex or Wis modifier (a race change
// moves all three) moves MaxHitPoints and the save by what it moves the rule, so the feat bonuses
// a record's saves hold stay; an edit that leaves the modifier where it was moves nothing.
TEST_F(RealClassFlows, AnEditThatMovesAModifierMovesTheSaveAndTheMaximumItCounts)
{
    struct Case {
        const char* what;
        const char* character;
        std::function<void(SaveEditor&)> edit;
        Derived before, after;
    };
    const auto field = [](const char* label, qint64 value) {
        return [=](SaveEditor& s) { set_character_field(s, QString::fromLatin1(label), value); };
    };
    const auto race = [](qint64 value) {
        return [=](SaveEditor& s) { change_race(s, value, QStringLiteral("Race")); };
    };
    const QString cleric = QStringLiteral("testclericpc1.bic"); // Cleric 15, Half-Orc
    const std::vector<Case> cases{
        {"a Cleric's Wis 19 to 20",
         "testclericpc1.bic",
         field("Wis", 20),
         {165, 11, 4, 13},
         {165, 11, 4, 14}},
        {"a Cleric's Wis 19 to 18, the same modifier",
         "testclericpc1.bic",
         field("Wis", 18),
         {165, 11, 4, 13},
         {165, 11, 4, 13}},
        {"a Cleric's Con 14 to 16",
         "testclericpc1.bic",
         field("Con", 16),
         {165, 11, 4, 13},
         {180, 12, 4, 13}},
        {"a Cleric's Con 14 to 11", "testclericpc1.bic", field("Con", 11), {165, 11, 4, 13}, {135, 9, 4, 13}},
        // A Halfling: Dex 19 plays as 21.
        {"a Rogue's Dex 19 to 20", "damienoneknife.bic", field("Dex", 20), {118, 9, 18, 6}, {118, 9, 19, 6}},
        // Con 12 to 16 and Dex 16 to 14 in play, on 15 levels.
        {"a Sorcerer made a Dwarf from an Elf", "testsorcpc1.bic", race(0), {90, 6, 8, 9}, {120, 8, 7, 9}},
        {"a Fighter made an Elf from a Dwarf", "daeris1.bic", race(1), {14, 6, 1, 0}, {12, 4, 2, 0}},
        {"a Rogue made a Human from a Halfling",
         "damienoneknife.bic",
         race(6),
         {118, 9, 18, 6},
         {118, 9, 17, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto parts = real_parts(QString::fromLatin1(c.character));
        if (!parts) GTEST_SKIP() << "no " << c.character;
        use(*parts);
        const std::vector<Bytes> original = trees(session());
        ASSERT_EQ(derived_of(player()), c.before);
        c.edit(session());
        EXPECT_EQ(derived_of(player()), c.after);
        EXPECT_EQ(derived_of(SaveEditor::player_struct(*session().player_bic_tree())), c.after);
        session().replay();
        EXPECT_EQ(derived_of(player()), c.after);
        while (session().undo()) {
        }
        EXPECT_EQ(trees(session()), original);
    }
}

// A level-up whose ability point raises the modifier gains the save's table step and the modifier's
// step; one whose point leaves the modifier gains the table's step alone.
TEST_F(RealClassFlows, ALevelUpsAbilityPointMovesTheSaveItsModifierCounts)
{
    struct Case {
        const char* character;
        int class_id;
        const char* ability;
        int fort, ref, will; // the modifier's steps
    };
    const std::vector<Case> cases{
        {"testclericpc1.bic", 2, "Wis", 0, 0, 1},  // Wis 19 to 20
        {"damienoneknife.bic", 8, "Dex", 0, 1, 0}, // Dex 21 to 22 in play
        {"testclericpc1.bic", 2, "Con", 0, 0, 0},  // Con 14 to 15: the same modifier
        {"testclericpc1.bic", 2, "Str", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.character << " " << c.ability);
        const auto parts = real_parts(QString::fromLatin1(c.character));
        if (!parts) GTEST_SKIP() << "no " << c.character;
        use(*parts);
        const Derived before = derived_of(player());
        const brinmarch::HakStack tables = stack();
        const brinmarch::LevelUpCalculator calculator(tables);
        const LevelGains gains = *calculator.gains(c.class_id, 16, 16, int(*player().get_int("Race")));
        ASSERT_TRUE(gains.ability_increase);
        LevelAnswers answers;
        answers.ability = QString::fromLatin1(c.ability);
        answers.class_skills = brinmarch::class_skill_ids(tables, {c.class_id});
        ASSERT_TRUE(stage_edit(m_services, nullptr, [&](SaveEditor& s) {
            apply_level(s, gains, modifiers(c.class_id), answers);
        }));
        EXPECT_EQ(stored_int(player(), "FortSaveThrow"), before.fort + gains.fort_gain + c.fort);
        EXPECT_EQ(stored_int(player(), "RefSaveThrow"), before.ref + gains.ref_gain + c.ref);
        EXPECT_EQ(stored_int(player(), "WillSaveThrow"), before.will + gains.will_gain + c.will);
    }
}

// A Red Dragon Disciple's seventh level grants Con +2: that level moves Fortitude with the
// maximum, and re-classing it away takes both back.
TEST_F(RealClassFlows, AClassStatGainMovesFortitudeAndAReclassTakesItBack)
{
    const auto parts = real_parts(QStringLiteral("testbardrddpc1.bic")); // Bard 5 / RDD 10, Con 14
    if (!parts) GTEST_SKIP() << "no testbardrddpc1.bic";
    save_builder::Parts cut = *parts;
    const brinmarch::HakStack tables = stack();
    const brinmarch::LevelUpCalculator calculator(tables);
    // Its history: Bard 1-5 at levels 1-5 and RDD 1-10 at 6-15 (checked below); keep up to RDD 6.
    std::vector<size_t> keep;
    for (size_t k = 0; k < 11; ++k)
        keep.push_back(k);
    keep_levels(module_player(cut), keep, calculator);
    mirror(cut);
    use(cut);
    ASSERT_EQ(player_classes(session()), (std::vector<std::pair<int, int>>{{1, 5}, {37, 6}}));
    const Derived before = derived_of(player());
    const qint64 rolls = stored_int(player(), "HitPoints");
    const LevelGains seventh = *calculator.gains(37, 7, 12, int(*player().get_int("Race")));
    LevelAnswers answers;
    answers.class_skills = brinmarch::class_skill_ids(tables, {37});
    ASSERT_TRUE(stage_edit(m_services, nullptr,
                           [&](SaveEditor& s) { apply_level(s, seventh, modifiers(37), answers); }));
    // Con 14 now plays as 16: +2 on eleven levels, +3 on twelve.
    const Derived levelled = derived_of(player());
    EXPECT_EQ(levelled.fort, before.fort + seventh.fort_gain + 1);
    EXPECT_EQ(levelled.ref, before.ref + seventh.ref_gain);
    EXPECT_EQ(levelled.will, before.will + seventh.will_gain);
    EXPECT_EQ(levelled.max_hp - before.max_hp, stored_int(player(), "HitPoints") - rolls + 12 * 3 - 11 * 2);

    // That level made a Bard level again: the gain goes, and so do its point and hit points.
    ReclassPlan plan;
    plan.index = 11;
    plan.old_level = *level_entry(session(), 11);
    plan.gains = *calculator.gains(1, 6, 12, int(*player().get_int("Race")));
    plan.old_gains = seventh;
    const qint64 levelled_rolls = stored_int(player(), "HitPoints");
    ASSERT_TRUE(stage_edit(m_services, nullptr, [&](SaveEditor& s) { apply_reclass(s, plan, answers); }));
    const Derived back = derived_of(player());
    EXPECT_EQ(back.fort, levelled.fort - seventh.fort_gain + plan.gains.fort_gain - 1);
    EXPECT_EQ(back.max_hp - levelled.max_hp,
              stored_int(player(), "HitPoints") - levelled_rolls + 12 * 2 - 12 * 3);
}

// Epic Toughness I to X add 20 hit points each, taken on the Feats tab or given up.
TEST_F(RealClassFlows, EpicToughnessCountsTwentyHitPointsEach)
{
    for (const char* name :
         {"testclericpc1.bic", "testsorcpc1.bic", "testbardrddpc1.bic", "testwizardpc1.bic"}) {
        SCOPED_TRACE(name);
        const auto parts = real_parts(QString::fromLatin1(name));
        if (!parts) GTEST_SKIP() << "no " << name;
        use(*parts);
        const qint64 stored = stored_int(player(), "MaxHitPoints");
        const qint64 current = stored_int(player(), "CurrentHitPoints");
        add_feat(session(), 754);
        EXPECT_EQ(stored_int(player(), "MaxHitPoints"), stored + 20);
        add_feat(session(), 763);
        EXPECT_EQ(stored_int(player(), "MaxHitPoints"), stored + 40);
        EXPECT_EQ(stored_int(SaveEditor::player_struct(*session().player_bic_tree()), "MaxHitPoints"),
                  stored + 40);
        remove_feat(session(), 754);
        EXPECT_EQ(stored_int(player(), "MaxHitPoints"), stored + 20);
        // Current hit points keep the scale of the rolls.
        EXPECT_EQ(stored_int(player(), "CurrentHitPoints"), current);
    }
}

// A change of base race swaps the race's feats: the old race's go unless a class or a later level
// gives them too, the new race's come; a PRC race keeps them, as the picker warns.
TEST_F(RealClassFlows, ARaceChangeSwapsTheRaceFeats)
{
    const auto sorcerer = real_parts(QStringLiteral("testsorcpc1.bic")); // Elf Sorcerer 15
    const auto wizard = real_parts(QStringLiteral("testwizardpc1.bic")); // Gnome Wizard 5 / Pale Master 10
    if (!sorcerer || !wizard) GTEST_SKIP() << "no real characters";
    const brinmarch::HakStack tables = stack();
    const std::set<int> elf = brinmarch::race_feats(tables, 1);
    const std::set<int> dwarf = brinmarch::race_feats(tables, 0);
    ASSERT_EQ(elf.size(), 8u);
    ASSERT_EQ(dwarf.size(), 8u);

    use(*sorcerer);
    const std::set<int> held = feat_ids(player());
    CharacterScreen screen(m_services);
    m_services.m_on_notify = [&] { screen.refresh(); };
    const auto pick_race = [&](qint64 race) {
        Script script;
        script.picks = {race};
        screen.show_tab(QStringLiteral("details"));
        screen.tab_body(QStringLiteral("details"))
            ->findChild<QWidget*>(QStringLiteral("detail_Race"))
            ->findChild<QPushButton*>(QStringLiteral("pick"))
            ->click();
        return script.titles;
    };
    EXPECT_EQ(pick_race(0), QStringList{QStringLiteral("Race")});
    std::set<int> feats = feat_ids(player());
    for (int feat : dwarf)
        EXPECT_TRUE(feats.count(feat)) << feat;
    for (int feat : elf)
        EXPECT_FALSE(feats.count(feat)) << feat;
    EXPECT_EQ(feat_ids(SaveEditor::player_struct(*session().player_bic_tree())), feats);
    EXPECT_EQ(stored_int(player(), "Race"), 0);
    // One undo step takes the race and its feats back.
    ASSERT_TRUE(session().undo());
    EXPECT_FALSE(session().can_undo());
    EXPECT_EQ(feat_ids(player()), held);

    // Darkvision is a Half-Orc's; a Half-Orc Cleric made a Human loses it, a Half-Orc Pale Master
    // keeps it, as its third Pale Master level gives it too.
    const auto cleric = real_parts(QStringLiteral("testclericpc1.bic"));
    ASSERT_TRUE(cleric);
    use(*cleric);
    ASSERT_TRUE(feat_ids(player()).count(228));
    EXPECT_EQ(race_feat_change(session(), 6), (RaceFeatChange{{228}, {258}}));
    use(*wizard);
    change_race(session(), 5);
    ASSERT_TRUE(feat_ids(player()).count(228));
    const RaceFeatChange human = race_feat_change(session(), 6);
    EXPECT_TRUE(std::find(human.removed.begin(), human.removed.end(), 228) == human.removed.end());
    EXPECT_EQ(human.added, std::vector<int>{258});

    // To and from a PRC race nothing is swapped.
    EXPECT_EQ(race_feat_change(session(), 200), RaceFeatChange{});
}

// Strict mode holds classes.2da's alignment restrictions and judges spell requirements from the
// classes held; Free mode asks and lets them through.
TEST_F(RealClassFlows, StrictModeHoldsAlignmentAndSpellRequirements)
{
    const auto sorcerer = real_parts(QStringLiteral("cazmaghui.bic"));   // Sorcerer 4, chaotic good
    const auto cleric = real_parts(QStringLiteral("testclericpc1.bic")); // Cleric 15, lawful neutral
    if (!sorcerer || !cleric) GTEST_SKIP() << "no real characters";
    constexpr int BARBARIAN = 0, MONK = 5, PALADIN = 6, PALE_MASTER = 34, ASSASSIN = 30;
    struct Case {
        const char* what;
        const save_builder::Parts* parts;
        std::optional<std::pair<int, int>> alignment; // law-chaos, good-evil set first
        int class_id;
        const char* refused; // a line the refusal names; empty when nothing is unmet
    };
    const std::vector<Case> cases{
        {"a chaotic evil Paladin", &*sorcerer, std::pair{0, 0}, PALADIN,
         "Alignment: lawful good (have chaotic evil)"},
        {"a chaotic evil Monk", &*sorcerer, std::pair{0, 0}, MONK, "Alignment: lawful (have chaotic evil)"},
        {"a lawful neutral Barbarian", &*cleric, std::nullopt, BARBARIAN,
         "Alignment: not lawful (have lawful neutral)"},
        {"a true neutral Assassin", &*cleric, std::pair{50, 50}, ASSASSIN,
         "Alignment: evil (have true neutral)"},
        {"a Pale Master casting no arcane spell", &*cleric, std::nullopt, PALE_MASTER,
         "Able to cast level-3 arcane spells"},
        {"a chaotic good Barbarian", &*sorcerer, std::nullopt, BARBARIAN, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* mode : {"strict", "free"}) {
            SCOPED_TRACE(mode);
            use(*c.parts);
            m_services.m_rule_mode = QString::fromLatin1(mode);
            if (c.alignment) {
                set_character_field(session(), QStringLiteral("LawfulChaotic"), c.alignment->first);
                set_character_field(session(), QStringLiteral("GoodEvil"), c.alignment->second);
            }
            const std::size_t rows = session().pending_changes().size();
            CharacterScreen screen(m_services);
            Script script;
            script.picks = {c.class_id};
            script.answer = QMessageBox::No;
            screen.add_class_level_flow();
            const QString text = script.texts.isEmpty() ? QString() : script.texts.front();
            if (*c.refused) {
                EXPECT_TRUE(text.contains(QStringLiteral("This character does not meet:")) &&
                            text.contains(QStringLiteral("\n  • ") + QString::fromUtf8(c.refused)))
                    << text.toStdString();
                EXPECT_TRUE(text.endsWith(
                    QString(mode) == QLatin1String("strict")
                        ? QStringLiteral("Strict rule mode blocks this. Switch to Free to override.")
                        : QStringLiteral("Add this class anyway?")))
                    << text.toStdString();
            } else {
                EXPECT_FALSE(text.contains(QStringLiteral("This character does not meet:")))
                    << text.toStdString();
            }
            EXPECT_EQ(session().pending_changes().size(), rows);
        }
    }
}

// The real Rogue 15 left 10 points unspent at level 13, which level 14 spent. Level 13 re-classed
// to Fighter leaves level 14 short; re-classing it back to Rogue, as it was, gives the character
// back its points as they were: the shortfall is paid before any point is left unspent again.
TEST_F(RealClassFlows, AReclassTakenBackByASecondOnePricesTheWayBackFromTheShortfall)
{
    save_builder::Parts parts = *real_parts(QStringLiteral("damienoneknife.bic"));
    use(parts);
    const auto points = [&] {
        std::vector<qint64> out;
        for (const GffStruct& e : player().get_list(HISTORY)->structs)
            out.push_back(stored_int(e, "SkillPoints"));
        out.push_back(stored_int(player(), "SkillPoints"));
        return out;
    };
    const std::vector<qint64> before = points();
    ASSERT_EQ(before[12], 10);
    Script script;
    script.picks = {4, 8};
    script.reclass_index = 12;
    script.on_wizard = [](LevelUpWizard&) { return int(QDialog::Accepted); };
    CharacterScreen screen(m_services);
    screen.reclass_level_flow();
    ASSERT_EQ(script.texts.size(), 1);
    EXPECT_TRUE(script.texts[0].contains(QStringLiteral("Level 14: 6 points"))) << script.texts[0].toStdString();
    screen.reclass_level_flow();
    EXPECT_EQ(script.texts.size(), 1) << script.texts.join(u'\n').toStdString();
    EXPECT_EQ(level_entry(session(), 12)->class_id, 8);
    EXPECT_EQ(points(), before);
    for (GffStruct* p : {&player(), &SaveEditor::player_struct(*session().player_bic_tree())})
        EXPECT_EQ(stored_int(*p, "SkillPoints"), 0);
}

// A specialist Wizard never learns a spell of the school its own opposes (spellschools.2da's
// Opposition): not as a cantrip its first level grants whole, not among the spells a level
// offers. The real Fighter's first level re-classed to Wizard of each school, and the real
// Wizard 3 made a specialist, levelled to 4.
TEST_F(RealClassFlows, ASpecialistWizardLearnsNoSpellOfItsOpposedSchool)
{
    const auto levels = SpellLevels::for_install(install()->root, std::nullopt);
    ASSERT_TRUE(levels && levels->describes(10));
    // Each offered row of the spell page: (spell level, id) -> whether it can be or is ticked.
    const auto offered_rows = [](LevelUpWizard& w) {
        std::map<std::pair<int, int>, bool> out;
        QTreeWidget* tree = w.spell_tree();
        for (int i = 0; tree && i < tree->topLevelItemCount(); ++i)
            for (int k = 0; k < tree->topLevelItem(i)->childCount(); ++k) {
                QTreeWidgetItem* row = tree->topLevelItem(i)->child(k);
                out[{tree->topLevelItem(i)->text(0).mid(6).toInt(), row->text(0).toInt()}] =
                    (row->flags() & Qt::ItemIsUserCheckable) || row->checkState(0) == Qt::Checked;
            }
        return out;
    };
    struct Case {
        int school;
        const char* opposed; // spells.2da's letter of the school left out
    };
    for (const Case& c : {Case{1, "C"}, Case{6, "E"}, Case{0, ""}}) {
        SCOPED_TRACE(c.school);
        use(*real_parts(QStringLiteral("daeris1.bic")));
        Script script;
        script.picks = {10};
        script.reclass_index = 0;
        std::map<std::pair<int, int>, bool> rows;
        script.on_wizard = [&](LevelUpWizard& w) {
            w.school_choice()->setCurrentIndex(w.school_choice()->findData(c.school));
            rows = offered_rows(w);
            for (const auto& [at, open] : rows)
                if (open && at.first == 1) w.tick_spell(at.first, at.second);
            return int(QDialog::Accepted);
        };
        CharacterScreen screen(m_services);
        screen.reclass_level_flow();
        ASSERT_FALSE(rows.empty());
        int cantrips = 0;
        for (const auto& [at, open] : rows) {
            const bool opposed = levels->school_of(at.second) == QLatin1String(c.opposed);
            EXPECT_EQ(open, !opposed) << "spell " << at.second << " of level " << at.first;
            cantrips += at.first == 0 && open;
        }
        const LevelEntry first = *level_entry(session(), 0);
        ASSERT_EQ(first.class_id, 10) << script.texts.join(u'\n').toStdString();
        ASSERT_TRUE(first.spells_known.count(0) && first.spells_known.count(1));
        ASSERT_EQ(int(first.spells_known.at(0).size()), cantrips);
        for (const auto& [level, ids] : first.spells_known)
            for (int id : ids)
                EXPECT_NE(levels->school_of(id), QLatin1String(c.opposed)) << "recorded spell " << id;
        EXPECT_FALSE(first.spells_known.at(1).empty());
        if (!*c.opposed) {
            EXPECT_EQ(first.spells_known.at(0).size(), levels->spells_at(10, 0).size());
        }
    }

    save_builder::Parts parts = *real_parts(QStringLiteral("testwizardpc1.bic"));
    const brinmarch::HakStack tables = stack();
    const brinmarch::LevelUpCalculator calculator(tables);
    keep_levels(module_player(parts), {0, 1, 2}, calculator);
    module_player(parts).get_list(CLASS_LIST)->structs.front().set("School", byte(1));
    mirror(parts);
    use(parts);
    Script script;
    script.picks = {10};
    std::map<std::pair<int, int>, bool> rows;
    script.on_wizard = [&](LevelUpWizard& w) {
        rows = offered_rows(w);
        return int(QDialog::Rejected);
    };
    CharacterScreen screen(m_services);
    screen.add_class_level_flow();
    ASSERT_FALSE(rows.empty());
    for (const auto& [at, open] : rows)
        EXPECT_NE(levels->school_of(at.second), QStringLiteral("C")) << "spell " << at.second;
}

// A spontaneous caster's level below the class's top re-classed away: the class loses its top
// level, so it keeps the spells its spells-known table gives one level fewer, and each later level
// of the class records what the level before it learnt. The real Sorcerer 4 and 15 and Bard 5.
TEST_F(RealClassFlows, ALowerCasterLevelReclassedAwayTakesTheTopLevelsSpells)
{
    const brinmarch::HakStack tables = stack();
    const struct {
        const char* file;
        int index;
        int class_id;
    } cases[] = {{"cazmaghui.bic", 0, 9}, {"testsorcpc1.bic", 0, 9}, {"testsorcpc1.bic", 7, 9}, {"testbardrddpc1.bic", 1, 1}};
    int tabled_books = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " level " << c.index + 1);
        use(*real_parts(QString::fromLatin1(c.file)));
        const auto known_counts = [&] {
            std::map<int, int> out;
            for (const GffStruct& entry : player().get_list(CLASS_LIST)->structs)
                if (entry.get_int("Class") == c.class_id)
                    for (int level = 0; level <= 9; ++level)
                        if (const GffList* list = entry.get_list(QStringLiteral("KnownList%1").arg(level).toLatin1()))
                            if (!list->structs.empty()) out[level] = int(list->structs.size());
            return out;
        };
        const std::vector<LevelEntry> before = level_history(session());
        std::vector<int> chain;
        for (const LevelEntry& e : before)
            if (e.class_id == c.class_id) chain.push_back(e.index);
        const int levels = int(chain.size());
        const std::map<int, int> known_before = known_counts();
        // What the book keeps: all but what the top level learnt, and where the save followed the
        // table, the table's row one level down.
        std::map<int, int> kept = known_before;
        for (const auto& [level, ids] : before[size_t(chain.back())].spells_known)
            if ((kept[level] -= int(ids.size())) == 0) kept.erase(level);
        const bool tabled = known_before == brinmarch::spells_known_gained(tables, c.class_id, 0, levels);
        Script script;
        script.picks = {4};
        script.reclass_index = c.index;
        script.on_wizard = [](LevelUpWizard&) { return int(QDialog::Accepted); };
        CharacterScreen screen(m_services);
        screen.reclass_level_flow();
        ASSERT_EQ(level_entry(session(), c.index)->class_id, 4) << script.texts.join(u'\n').toStdString();
        EXPECT_EQ(known_counts(), kept);
        if (tabled) {
            ++tabled_books;
            EXPECT_EQ(known_counts(), brinmarch::spells_known_gained(tables, c.class_id, 0, levels - 1));
        }
        const std::vector<LevelEntry> after = level_history(session());
        EXPECT_TRUE(after[size_t(c.index)].spells_known.empty());
        const auto at = std::find(chain.begin(), chain.end(), c.index);
        for (auto it = at + 1; it != chain.end(); ++it)
            EXPECT_EQ(after[size_t(*it)].spells_known, before[size_t(*(it - 1))].spells_known) << "level " << *it + 1;
    }
    EXPECT_GT(tabled_books, 0);
}

// A bonus feat goes with the class level it was picked at. The real Wizard 5 / Pale Master 10
// re-classes its first level to Barbarian: Wizard 4 brings no bonus feat, so the Craft Wand its
// fifth wizard level (level 15) picked goes, and the general feat that level took stays. The
// same Wizard cut to Wizard 4 / Pale Master 1 re-classes its Pale Master level to Wizard: the
// class's new fifth level brings a bonus feat, which is offered and recorded by its last level,
// while the re-classed level takes what that level recorded for the place before.
TEST_F(RealClassFlows, AReclassBelowTheTopTakesAndOffersTheBonusFeatOfTheClassLevelThatMoves)
{
    constexpr int CRAFT_WAND = 946, BREW_POTION = 944;
    const brinmarch::HakStack tables = stack();
    const brinmarch::LevelUpCalculator calculator(tables);
    // A lawful Wizard may not take Barbarian in Strict mode; what is tried here is the bonus feats.
    m_services.m_rule_mode = QStringLiteral("free");
    {
        use(*real_parts(QStringLiteral("testwizardpc1.bic")));
        ASSERT_EQ(level_entry(session(), 14)->feats, (std::vector<int>{BREW_POTION, CRAFT_WAND}));
        Script script;
        script.picks = {0};
        script.reclass_index = 0;
        script.on_wizard = [](LevelUpWizard&) { return int(QDialog::Accepted); };
        CharacterScreen screen(m_services);
        screen.reclass_level_flow();
        ASSERT_EQ(level_entry(session(), 0)->class_id, 0) << script.texts.join(u'\n').toStdString();
        EXPECT_EQ(level_entry(session(), 14)->feats, std::vector<int>{BREW_POTION});
        EXPECT_FALSE(feat_ids(player()).count(CRAFT_WAND));
        EXPECT_TRUE(feat_ids(player()).count(BREW_POTION));
    }
    save_builder::Parts parts = *real_parts(QStringLiteral("testwizardpc1.bic"));
    keep_levels(module_player(parts), {0, 1, 2, 3, 13}, calculator);
    mirror(parts);
    use(parts);
    const std::vector<LevelEntry> before = level_history(session());
    ASSERT_EQ(before[3].class_id, 34);
    ASSERT_FALSE(brinmarch::bonus_feat_choices(tables, 10, 5).empty());
    std::optional<int> picked;
    Script script;
    script.picks = {10};
    script.reclass_index = 3;
    script.on_wizard = [&](LevelUpWizard& w) {
        for (const auto& id : w.visible_bonus_feats())
            if (id && !feat_ids(player()).count(*id) && w.choose_bonus_feat(*id)) {
                picked = *id;
                break;
            }
        return int(QDialog::Accepted);
    };
    CharacterScreen screen(m_services);
    screen.reclass_level_flow();
    ASSERT_TRUE(picked) << "no bonus feat offered";
    const std::vector<LevelEntry> after = level_history(session());
    ASSERT_EQ(after[3].class_id, 10);
    EXPECT_NE(std::find(after[4].feats.begin(), after[4].feats.end(), *picked), after[4].feats.end());
    EXPECT_EQ(std::find(after[3].feats.begin(), after[3].feats.end(), *picked), after[3].feats.end());
    EXPECT_EQ(after[3].spells_known, before[4].spells_known);
    EXPECT_TRUE(feat_ids(player()).count(*picked));
}
