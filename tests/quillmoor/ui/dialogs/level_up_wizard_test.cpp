// The level-up wizard on plain values: which pages a level shows, the budgets that block moving
// on, the filters, held feats and known spells, and the four answers it hands back.
#include "quillmoor/ui/dialogs/level_up_wizard.h"

#include "brinmarch/rules/level_up.h"

#include "quillmoor/ui/kit/tokens.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTreeView>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace quillmoor::ui;
using brinmarch::LevelGains;

namespace
{

// Character level alone decides which gains are due: multiples of 3 bring a general feat and
// multiples of 4 an ability point. So 5 and 7 bring neither, 6 a feat, 8 an ability point and 12
// both. The class level stays at 5 whatever is passed in.
LevelGains gains(int character_level, int skill_base = 2)
{
    LevelGains g;
    g.class_id = 10;
    g.class_name = QStringLiteral("Wizard");
    g.class_level = 5;
    g.character_level = character_level;
    g.hit_die = 4;
    g.bab_gain = 0;
    g.fort_gain = 1;
    g.ref_gain = 0;
    g.will_gain = 1;
    g.skill_point_base = skill_base;
    g.general_feat = character_level % 3 == 0;
    g.ability_increase = character_level % 4 == 0;
    g.is_base_class = true;
    return g;
}

// Three skills with an id, a name and a current rank, under a cap of 8. The ranks 2 and 4 leave
// room to grow, while Hide at 9 already stands above the cap. With the default skill base of 2 the
// budget comes to 2 plus the modifier passed here.
LevelUpOptions with_skills(int int_modifier = 0)
{
    LevelUpOptions o;
    o.int_modifier = int_modifier;
    o.new_total_level = 5;
    o.skills = {{3, QStringLiteral("lore"), 2},
                {0, QStringLiteral("Concentration"), 4},
                {7, QStringLiteral("Hide"), 9}};
    o.skill_cap = 8;
    return o;
}

// Copies the Qt list into a std::vector, so that the tests can compare it with a plain braced
// list.
std::vector<int> page_ids(const LevelUpWizard& w)
{
    std::vector<int> out;
    for (int id : w.pageIds())
        out.push_back(id);
    return out;
}

} // namespace

TEST(LevelUpWizard, PagesFollowWhatTheLevelLeavesOpen)
{
    using W = LevelUpWizard;
    // Each row pairs the gains of a level with the options on offer, because a page needs both. A
    // due feat without feat options brings no page, and neither do feat options at a level that
    // has no feat due.
    struct Case {
        const char* what;
        int character_level;
        int skill_base;
        int int_modifier;
        bool skills;
        bool feats;
        int spell_budget;
        std::vector<int> pages;
    };
    // In the first row the sum is 0 - 9 = -9, which is raised to 1, so the skills page still
    // appears. The level 6 rows differ just in whether feat options are given, and the page comes
    // and goes with them.
    const Case cases[] = {
        {"the smallest budget is 1", 5, 0, -9, true, true, 0, {W::SUMMARY_PAGE, W::SKILLS_PAGE}},
        {"no skills given", 5, 2, 0, false, true, 0, {W::SUMMARY_PAGE}},
        {"a feat level", 6, 2, 0, true, true, 0, {W::SUMMARY_PAGE, W::SKILLS_PAGE, W::FEAT_PAGE}},
        {"a feat level without options", 6, 2, 0, true, false, 0, {W::SUMMARY_PAGE, W::SKILLS_PAGE}},
        {"feat and ability", 12, 2, 0, false, true, 0, {W::SUMMARY_PAGE, W::FEAT_PAGE, W::ABILITY_PAGE}},
        {"spells", 5, 2, 0, false, false, 2, {W::SUMMARY_PAGE, W::SPELLS_PAGE}},
        {"a spell level of budget 0 is dropped", 5, 2, 0, false, false, 0, {W::SUMMARY_PAGE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LevelUpOptions o = with_skills(c.int_modifier);
        if (!c.skills) o.skills.clear();
        if (c.feats) o.feat_options = {{1, QStringLiteral("Alertness")}};
        // Spell level 1 gets an entry in every row, mostly with a budget of 0. Those rows
        // therefore also prove that an entry without a budget brings no spells page.
        o.spells_known_options[1] = {c.spell_budget, {{44, QStringLiteral("Magic Missile")}}};
        LevelUpWizard w(gains(c.character_level, c.skill_base), o);
        EXPECT_EQ(page_ids(w), c.pages);
    }
    // A budget never drops below 1, so a level with skills given always offers them.
    LevelUpOptions none;
    none.new_total_level = 5;
    LevelUpWizard w(gains(5, 0), none);
    EXPECT_EQ(page_ids(w), std::vector<int>{W::SUMMARY_PAGE});
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Add Wizard level 5"));
    EXPECT_EQ(w.size(), QSize(520, 560));
    // The summary is the start page and has nothing before it, so QWizard is told to show no Back
    // button there.
    EXPECT_TRUE(w.testOption(QWizard::NoBackButtonOnStartPage));
}

TEST(LevelUpWizard, SummaryLines)
{
    // Level 12 is a multiple of both 3 and 4, so the second label has to name a feat and an
    // ability point together.
    LevelGains g = gains(12);
    g.granted_feats = {{944, QStringLiteral("Brew Potion")}, {945, QStringLiteral("Scribe Scroll")}};
    g.is_base_class = false;
    LevelUpOptions o;
    // Added to the hit die of 4, this gives the +6 HP in the first label.
    o.con_modifier = 2;
    o.int_modifier = -1; // 2 - 1 = 1 point
    o.new_total_level = 41;
    // One of the two granted feats is held already. It stays in the summary with a mark instead of
    // being dropped.
    o.held_feats = {945};
    LevelUpWizard w(g, o);
    EXPECT_EQ(w.summary_label(0)->text(),
              QStringLiteral("+6 HP · +0 attack bonus · +1 Fortitude / +0 Reflex / +1 Will."));
    // The line is built from the gains, not from the pages: no feat options are given here, yet
    // the general feat is named. A budget of 1 also has to read "point", not "points".
    EXPECT_EQ(w.summary_label(1)->text(),
              QStringLiteral("1 skill point to spend · a general feat, an ability point."));
    EXPECT_EQ(w.summary_label(2)->text(),
              QStringLiteral("Automatically granted: Brew Potion, Scribe Scroll (already held)."));
    EXPECT_TRUE(w.summary_label(3)->text().startsWith(QStringLiteral("This is a PRC class.")));
    // This label has index 4 because each optional line before it applies here: the granted feats
    // and the PRC note come first.
    EXPECT_EQ(
        w.summary_label(4)->text(),
        QStringLiteral("Total level 41 passes the base cap of 40 (PRC extends it to 60). Make sure your "
                       "module allows it before loading the save."));

    LevelUpOptions plain;
    // 40 is the highest total level without the warning, as 41 above already brings it.
    plain.new_total_level = 40;
    plain.int_modifier = 1;
    LevelUpWizard base(gains(5), plain);
    // Skill base 2 plus a modifier of 1 gives 3. With neither a feat nor an ability point due, the
    // sentence ends after the points.
    EXPECT_EQ(base.summary_label(1)->text(), QStringLiteral("3 skill points to spend."));
    EXPECT_EQ(base.summary_label(2), nullptr); // no granted feats, base class, level 40
    EXPECT_EQ(base.page(LevelUpWizard::SUMMARY_PAGE)->title(), QStringLiteral("Level 5 in Wizard"));
}

TEST(LevelUpWizard, OverspentSkillsBlockMovingOn)
{
    LevelUpOptions o = with_skills(-1); // budget 1
    LevelUpWizard w(gains(5), o);
    // A QWizard has no current page until it is shown or restarted, so next() needs this first to
    // arrive at the skills page.
    w.show();
    w.next();
    ASSERT_EQ(w.currentId(), LevelUpWizard::SKILLS_PAGE);
    EXPECT_EQ(w.remaining_label()->text(), QStringLiteral("1 of 1 point remaining"));
    // Lore goes from 2 to 3 and uses up the single point. No class skills are set in these
    // options, so a rank costs one point in each skill.
    w.skill_box(3)->setValue(3);
    EXPECT_EQ(w.remaining_label()->text(), QStringLiteral("0 of 1 point remaining"));
    // No feat, ability or spell page follows at level 5, so the skills page is the last one and
    // its completeness drives the Finish button directly.
    EXPECT_TRUE(w.button(QWizard::FinishButton)->isEnabled());
    // The box accepts a rank the budget cannot pay for. Overspending is shown as a negative
    // remainder and holds the page, rather than being stopped in the box.
    w.skill_box(0)->setValue(5);
    EXPECT_EQ(w.remaining_label()->text(), QStringLiteral("-1 of 1 point remaining  —  over budget"));
    EXPECT_TRUE(w.remaining_label()->styleSheet().contains(tok(Tok::DANGER)));
    EXPECT_FALSE(w.page_complete(LevelUpWizard::SKILLS_PAGE));
    EXPECT_FALSE(w.button(QWizard::FinishButton)->isEnabled());
    w.skill_box(0)->setValue(4);
    EXPECT_TRUE(w.page_complete(LevelUpWizard::SKILLS_PAGE));
    // The answer holds the new rank, not the points spent, and leaves out unchanged skills:
    // Concentration is back at its starting 4 and is missing from the map.
    EXPECT_EQ(w.skill_allocations(), (std::map<int, qint64>{{3, 3}}));

    // A rank above its cap stays put; the others run from their rank to the cap.
    EXPECT_EQ(w.skill_box(7)->minimum(), 9);
    EXPECT_EQ(w.skill_box(7)->maximum(), 9);
    EXPECT_EQ(w.skill_box(3)->maximum(), 8);
    EXPECT_EQ(w.skill_box(3)->toolTip(), QStringLiteral("Caps at 8"));
    // A cap given for one skill replaces the common cap for that skill alone. Lore now stops at 4,
    // while Concentration has no entry and keeps 8.
    o.skill_caps = std::map<int, qint64>{{3, 4}};
    LevelUpWizard capped(gains(5), o);
    EXPECT_EQ(capped.skill_box(3)->maximum(), 4);
    EXPECT_EQ(capped.skill_box(0)->maximum(), 8);
}

TEST(LevelUpWizard, FeatListMarksHeldAndPrcFeatsAndFiltersAroundPickLater)
{
    LevelUpOptions o;
    o.new_total_level = 6;
    // Id 0 is a real feat here, so "nothing chosen" has to be told apart from 0. That is why the
    // picks are optionals.
    o.feat_options = {{0, QStringLiteral("Alertness")},
                      {12, QStringLiteral("Dodge")},
                      {120, QStringLiteral("Toughness")},
                      {4000, QStringLiteral("Spell Power")}};
    o.prc_feat_ids = {4000};
    o.held_feats = {12};
    LevelGains six = gains(6);
    // Alertness is both on offer and granted by the level itself, which gives it a different mark
    // from a feat taken earlier.
    six.granted_feats = {{0, QStringLiteral("Alertness")}};
    LevelUpWizard w(six, o);
    ASSERT_TRUE(w.feat_list());
    EXPECT_EQ(w.chosen_feat(), std::nullopt); // "pick later" starts current
    const QAbstractItemModel* model = w.feat_list()->model();
    EXPECT_EQ(model->index(0, 1).data().toString(), QStringLiteral("— pick later, in the Feats tab —"));
    EXPECT_EQ(model->index(1, 1).data().toString(), QStringLiteral("Alertness  (comes with this level)"));
    EXPECT_EQ(model->index(2, 1).data().toString(), QStringLiteral("Dodge  (already taken)"));
    EXPECT_EQ(model->index(4, 1).data().toString(), QStringLiteral("Spell Power  (PRC)"));

    // A held feat cannot be chosen, so it can never be recorded for this level.
    EXPECT_FALSE(w.choose_feat(12));
    EXPECT_FALSE(w.choose_feat(0));
    EXPECT_EQ(w.chosen_feat(), std::nullopt);
    EXPECT_TRUE(w.choose_feat(120));
    EXPECT_EQ(w.chosen_feat(), 120);

    struct Case {
        const char* filter;
        std::vector<std::optional<int>> shown;
    };
    // "12" finds ids 12 and 120 by their digits, since no name contains it. "  PRC " is trimmed
    // and finds the mark in the row's text. The empty optional stands for the "pick later" row,
    // which stays in each result, even for "zzz".
    const Case cases[] = {{"12", {std::nullopt, 12, 120}},
                          {"  PRC ", {std::nullopt, 4000}},
                          {"zzz", {std::nullopt}},
                          {"", {std::nullopt, 0, 12, 120, 4000}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        w.feat_filter()->setText(QString::fromLatin1(c.filter));
        EXPECT_EQ(w.visible_feats(), c.shown);
    }
    w.feat_filter()->setText(QStringLiteral("zzz"));
    // Feat 120 was chosen before the filters ran. With the "pick later" row alone in sight, a
    // hidden feat must not be handed back as the answer.
    EXPECT_EQ(w.chosen_feat(), std::nullopt);
}

// A bonus-feat table lists feats in its own order; the page lists them by id, as the general one.
TEST(LevelUpWizard, BonusFeatsAreListedById)
{
    LevelUpOptions o;
    o.new_total_level = 5;
    o.bonus_feat_options = {{166, QStringLiteral("Spell Focus (Conjuration)")},
                            {35, QStringLiteral("Spell Focus (Abjuration)")},
                            {7, QStringLiteral("Combat Casting")}};
    // Level 5 has no general feat due, so the bonus options alone are enough to bring the page.
    LevelUpWizard w(gains(5), o);
    ASSERT_TRUE(w.bonus_feat_list());
    EXPECT_EQ(w.visible_bonus_feats(), (std::vector<std::optional<int>>{std::nullopt, 7, 35, 166}));
}

// One feat fills one slot: each feat page leaves out what the other feat pages picked, and a
// Human's first level brings a second general feat page.
TEST(LevelUpWizard, AFeatPickedOnOnePageIsLeftOutOfTheOthers)
{
    using W = LevelUpWizard;
    LevelGains g = gains(1);
    // Set by hand, because gains() grants a general feat at multiples of 3 and 1 is not one.
    g.general_feat = true;
    g.extra_feats = 1;
    LevelUpOptions o;
    o.new_total_level = 1;
    o.feat_options = {{7, QStringLiteral("Combat Casting")},
                      {35, QStringLiteral("Spell Focus (Abjuration)")},
                      {40, QStringLiteral("Toughness")}};
    // Both bonus feats are also general feats, so picks on the two general pages can empty this
    // list.
    o.bonus_feat_options = {{7, QStringLiteral("Combat Casting")},
                            {35, QStringLiteral("Spell Focus (Abjuration)")}};
    W w(g, o);
    EXPECT_EQ(page_ids(w),
              (std::vector<int>{W::SUMMARY_PAGE, W::FEAT_PAGE, W::EXTRA_FEAT_PAGE, W::BONUS_FEAT_PAGE}));
    // Base 2 gives 8 points here, four times the base, because this is a first character level. No
    // skills are given, so the points are named in the summary although there is no skills page.
    EXPECT_EQ(w.summary_label(1)->text(),
              QStringLiteral("8 skill points to spend · 2 general feats, a bonus feat."));
    // Makes the summary the current page without showing the window, so that next() has a page to
    // start from.
    w.restart();
    w.next();
    ASSERT_EQ(w.currentId(), W::FEAT_PAGE);
    ASSERT_TRUE(w.choose_feat(7));
    w.next();
    ASSERT_EQ(w.currentId(), W::EXTRA_FEAT_PAGE);
    EXPECT_EQ(w.visible_extra_feats(), (std::vector<std::optional<int>>{std::nullopt, 35, 40}));
    ASSERT_TRUE(w.choose_extra_feat(35));
    w.next();
    ASSERT_EQ(w.currentId(), W::BONUS_FEAT_PAGE);
    // 7 is held by the first feat page and 35 by the second, which leaves nothing but "pick
    // later".
    EXPECT_EQ(w.visible_bonus_feats(), (std::vector<std::optional<int>>{std::nullopt}));
    // Back on the first page, a pick the later pages hold is left out there too; taking it back
    // frees it for them again.
    w.back();
    w.back();
    ASSERT_EQ(w.currentId(), W::FEAT_PAGE);
    // 35 is missing because the second page holds it, while 7 stays: a page does not leave out its
    // own pick.
    EXPECT_EQ(w.visible_feats(), (std::vector<std::optional<int>>{std::nullopt, 7, 40}));
    ASSERT_TRUE(w.choose_feat(40));
    w.next();
    w.next();
    // Moving the first pick from 7 to 40 frees 7 for this page, and 35 is still taken. The way
    // here leads through the second page, whose pick has to survive that pass, as the check on the
    // extra feat confirms.
    EXPECT_EQ(w.visible_bonus_feats(), (std::vector<std::optional<int>>{std::nullopt, 7}));
    EXPECT_EQ(w.chosen_feat(), 40);
    EXPECT_EQ(w.chosen_extra_feat(), 35);
    EXPECT_EQ(w.chosen_bonus_feat(), std::nullopt);
}

TEST(LevelUpWizard, AbilityChoice)
{
    LevelUpOptions o;
    o.new_total_level = 8;
    // Strength has room below its maximum of 18 and Intelligence has none. The other abilities
    // have no score here, so Dexterity is shown without a from-to pair and Constitution can still
    // be chosen.
    o.ability_scores = std::map<QString, qint64>{{QStringLiteral("Str"), 16}, {QStringLiteral("Int"), 18}};
    o.ability_maximums = {{QStringLiteral("Int"), 18}, {QStringLiteral("Str"), 18}};
    LevelUpWizard w(gains(8), o);
    EXPECT_EQ(w.ability_choice(QStringLiteral("Str"))->text(), QStringLiteral("Strength  (16 → 17)"));
    EXPECT_EQ(w.ability_choice(QStringLiteral("Dex"))->text(), QStringLiteral("Dexterity"));
    // Qt reads a single ampersand in a button's text as a shortcut mark. The doubled one is drawn
    // as a plain "&", and text() returns it doubled.
    EXPECT_EQ(w.ability_choice(std::nullopt)->text(),
              QStringLiteral("Not now — leave it for the Abilities && Combat tab"));
    EXPECT_TRUE(w.ability_choice(std::nullopt)->isChecked());
    EXPECT_EQ(w.chosen_ability(), std::nullopt);
    // At its highest allowed score an ability cannot take the point.
    EXPECT_FALSE(w.ability_choice(QStringLiteral("Int"))->isEnabled());
    w.ability_choice(QStringLiteral("Con"))->setChecked(true);
    EXPECT_EQ(w.chosen_ability(), QStringLiteral("Con"));
    // The "not now" button excludes the others like one more ability, so checking it takes the
    // point back from Constitution.
    w.ability_choice(std::nullopt)->setChecked(true);
    EXPECT_EQ(w.chosen_ability(), std::nullopt);
}

TEST(LevelUpWizard, SpellsAgainstTheirBudgets)
{
    LevelUpOptions o;
    o.new_total_level = 5;
    // The first number is how many spells may be chosen at this level. It is smaller than the
    // list, so the test can go over it.
    o.spells_known_options[1] = {2,
                                 {{44, QStringLiteral("Magic Missile")},
                                  {107, QStringLiteral("Sleep")},
                                  {167, QStringLiteral("Grease")},
                                  {100, QStringLiteral("Mage Armor")}}};
    o.spells_known_options[2] = {1, {{50, QStringLiteral("Invisibility")}}};
    o.spells_known_options[3] = {0, {{60, QStringLiteral("Fireball")}}};
    o.known_spells = {100};
    LevelUpWizard w(gains(5), o);
    QTreeWidget* tree = w.spell_tree();
    ASSERT_TRUE(tree);
    ASSERT_EQ(tree->topLevelItemCount(), 2); // level 3 has no budget
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("Level 1"));
    EXPECT_EQ(tree->topLevelItem(0)->text(1), QStringLiteral("0 of 2 chosen"));
    // The row of a spell level is a heading and carries no tick of its own; ticks belong to the
    // spells below it.
    EXPECT_FALSE(tree->topLevelItem(0)->flags() & Qt::ItemIsUserCheckable);
    EXPECT_EQ(tree->topLevelItem(0)->child(3)->text(1), QStringLiteral("Mage Armor  (already known)"));
    EXPECT_FALSE(w.tick_spell(1, 100));
    EXPECT_TRUE(w.chosen_spells().empty());

    for (int spell : {44, 107, 167})
        EXPECT_TRUE(w.tick_spell(1, spell));
    EXPECT_EQ(tree->topLevelItem(0)->text(1), QStringLiteral("3 of 2 chosen  — over budget"));
    EXPECT_FALSE(w.page_complete(LevelUpWizard::SPELLS_PAGE));
    w.tick_spell(1, 107, false);
    EXPECT_TRUE(w.page_complete(LevelUpWizard::SPELLS_PAGE));
    w.tick_spell(2, 50);
    // The answer is grouped by spell level, and Sleep is gone from it after its tick was removed.
    EXPECT_EQ(w.chosen_spells(), (std::map<int, std::vector<int>>{{1, {44, 167}}, {2, {50}}}));

    // The filter trims the space and ignores case, so it finds "Magic Missile" and no other spell.
    w.spell_filter()->setText(QStringLiteral(" MISS"));
    EXPECT_FALSE(tree->topLevelItem(0)->child(0)->isHidden());
    EXPECT_TRUE(tree->topLevelItem(0)->child(1)->isHidden());
    EXPECT_FALSE(tree->topLevelItem(1)->isHidden()); // headers stay
    EXPECT_TRUE(tree->topLevelItem(1)->child(0)->isHidden());
}

// A spellbook's offers: a first level's cantrips all come with it, ticked and fixed, a known one
// left out; a later level's two spells are counted over every level together.
TEST(LevelUpWizard, WholeLevelsComeTickedAndASharedBudgetCountsEveryLevel)
{
    LevelUpOptions first;
    first.new_total_level = 1;
    first.spells_known_options[0] = {3,
                                     {{37, QStringLiteral("Daze")}, {100, QStringLiteral("Light")},
                                      {144, QStringLiteral("Ray of Frost")}},
                                     true};
    first.spells_known_options[1] = {1, {{44, QStringLiteral("Magic Missile")}, {107, QStringLiteral("Sleep")}}};
    first.known_spells = {100};
    LevelUpWizard w(gains(1), first);
    EXPECT_FALSE(w.shared_spell_label());
    // Light is known already and is left out of the ticks, so 37 and 144 make 2 of the 3. Falling
    // short of a budget does not hold the page, as the check further down shows.
    EXPECT_EQ(w.spell_tree()->topLevelItem(0)->text(1), QStringLiteral("2 of 3 chosen"));
    EXPECT_FALSE(w.tick_spell(0, 37, false)); // fixed
    EXPECT_TRUE(w.tick_spell(1, 107));
    EXPECT_EQ(w.chosen_spells(), (std::map<int, std::vector<int>>{{0, {37, 144}}, {1, {107}}}));
    EXPECT_TRUE(w.page_complete(LevelUpWizard::SPELLS_PAGE));

    LevelUpOptions later;
    later.new_total_level = 5;
    later.spells_known_options[1] = {2, {{44, QStringLiteral("Magic Missile")}, {107, QStringLiteral("Sleep")}}};
    later.spells_known_options[2] = {2, {{50, QStringLiteral("Invisibility")}, {51, QStringLiteral("Knock")}}};
    // The shared budget takes the place of the two per-level ones, so the level headings show a
    // bare count and the limit moves to its own label.
    later.shared_spell_budget = 2;
    LevelUpWizard v(gains(5), later);
    ASSERT_TRUE(v.shared_spell_label());
    EXPECT_EQ(v.shared_spell_label()->text(), QStringLiteral("0 of 2 spells chosen, from any level"));
    EXPECT_TRUE(v.tick_spell(1, 44));
    EXPECT_TRUE(v.tick_spell(2, 50));
    EXPECT_EQ(v.spell_tree()->topLevelItem(1)->text(1), QStringLiteral("1 chosen"));
    EXPECT_TRUE(v.page_complete(LevelUpWizard::SPELLS_PAGE));
    // Level 1 now has one spell and level 2 has two, each within its own number of 2. The sum of 3
    // against the shared 2 is what blocks the page.
    EXPECT_TRUE(v.tick_spell(2, 51));
    EXPECT_EQ(v.shared_spell_label()->text(),
              QStringLiteral("3 of 2 spells chosen, from any level  — over budget"));
    EXPECT_FALSE(v.page_complete(LevelUpWizard::SPELLS_PAGE));
}

// Lore (3) is a class skill, Concentration (0) is not: its rank costs two of the budget.
TEST(LevelUpWizard, CrossClassRanksCostTwoPoints)
{
    LevelUpOptions o = with_skills(1); // budget 3
    o.class_skills = {3};
    LevelUpWizard w(gains(5), o);
    w.show();
    w.next();
    // From 4 to 5 is one rank outside the class skills: 3 - 2 = 1 point is left, just enough for
    // one rank of Lore.
    w.skill_box(0)->setValue(5);
    EXPECT_EQ(w.skill_points_remaining(), 1);
    w.skill_box(3)->setValue(3);
    EXPECT_EQ(w.skill_points_remaining(), 0);
    EXPECT_TRUE(w.page_complete(LevelUpWizard::SKILLS_PAGE));
    // Two ranks of Concentration cost 4 and the rank of Lore costs 1, so 3 - 5 = -2.
    w.skill_box(0)->setValue(6);
    EXPECT_EQ(w.skill_points_remaining(), -2);
    EXPECT_FALSE(w.page_complete(LevelUpWizard::SKILLS_PAGE));
    EXPECT_EQ(w.class_skills(), (std::set<int>{3}));
}

// A level whose ability point on Intelligence raises its modifier: the budget grows when the
// point is chosen, whichever page is filled first, and ranks bought with it keep the point from
// moving elsewhere until they are given back.
TEST(LevelUpWizard, TheAbilityPointOnIntelligenceCountsTowardsTheBudget)
{
    using W = LevelUpWizard;
    LevelUpOptions options = with_skills(1);
    // The options carry both modifiers, and the choice on the ability page decides which one
    // counts. A score of 13 becomes 14 with the point, which is where the modifier goes from 1 to
    // 2.
    options.int_modifier_with_point = 2;
    options.ability_scores = std::map<QString, qint64>{{QStringLiteral("Int"), 13}};
    W w(gains(8), options); // 2 + 1, or 2 + 2 with the point
    EXPECT_EQ(w.skill_budget(), 3);
    EXPECT_EQ(w.summary_label(1)->text(),
              QStringLiteral(
                  "3 skill points to spend (4 with the ability point on Intelligence) · an ability point."));

    // Skills first: four ranks are over the budget until the point goes on Intelligence.
    w.skill_box(3)->setValue(2 + 4);
    EXPECT_EQ(w.skill_points_remaining(), -1);
    EXPECT_FALSE(w.page_complete(W::SKILLS_PAGE));
    w.ability_choice(QStringLiteral("Int"))->click();
    EXPECT_EQ(w.skill_budget(), 4);
    EXPECT_EQ(w.skill_points_remaining(), 0);
    EXPECT_TRUE(w.page_complete(W::SKILLS_PAGE));
    EXPECT_TRUE(w.page_complete(W::ABILITY_PAGE));
    // Once the point is on Intelligence, the hint in brackets goes away and the larger budget is
    // stated as the plain one.
    EXPECT_EQ(w.summary_label(1)->text(), QStringLiteral("4 skill points to spend · an ability point."));
    EXPECT_EQ(w.remaining_label()->text(), QStringLiteral("0 of 4 points remaining"));

    // Moving the point elsewhere takes the fourth point back: the ability page holds the wizard.
    w.ability_choice(QStringLiteral("Str"))->click();
    EXPECT_EQ(w.skill_budget(), 3);
    EXPECT_FALSE(w.page_complete(W::ABILITY_PAGE));
    EXPECT_FALSE(w.page_complete(W::SKILLS_PAGE));
    // Putting the point off is no way out either: the budget stays at 3 while four ranks are still
    // bought, so the page goes on holding.
    w.ability_choice(std::nullopt)->click();
    EXPECT_FALSE(w.page_complete(W::ABILITY_PAGE));
    w.skill_box(3)->setValue(2 + 3);
    EXPECT_TRUE(w.page_complete(W::ABILITY_PAGE));
    EXPECT_TRUE(w.page_complete(W::SKILLS_PAGE));

    // Without an ability point due, the raised modifier is never offered.
    W plain(gains(7), options);
    EXPECT_EQ(plain.skill_budget(), 3);
    EXPECT_EQ(plain.summary_label(1)->text(), QStringLiteral("3 skill points to spend."));
}

// A first level of a class that picks a school: the school page holds the wizard until one is
// chosen, and a first level of a class that picks domains asks for two different ones.
TEST(LevelUpWizard, AFirstLevelAsksForItsSchoolOrDomains)
{
    using W = LevelUpWizard;
    LevelGains wizard = gains(1);
    // gains() fixes the class level at 5, so a first level has to be set here.
    wizard.class_level = 1;
    wizard.pick_school = true;
    LevelUpOptions options;
    options.school_options = {{0, QStringLiteral("General")}, {5, QStringLiteral("Evocation")}};
    // Schools and domains are both offered to both wizards below. The flags in the gains decide
    // which page appears, so spare options alone bring none.
    options.domain_options = {{0, QStringLiteral("Air"), 311}, {20, QStringLiteral("War"), 306}};
    W school(wizard, options);
    EXPECT_EQ(page_ids(school), (std::vector<int>{W::SUMMARY_PAGE, W::SCHOOL_PAGE}));
    EXPECT_FALSE(school.page_complete(W::SCHOOL_PAGE));
    EXPECT_FALSE(school.chosen_school());
    // The list is searched by the id stored with each entry, since an entry's position need not
    // equal its id.
    school.school_choice()->setCurrentIndex(school.school_choice()->findData(5));
    EXPECT_TRUE(school.page_complete(W::SCHOOL_PAGE));
    EXPECT_EQ(school.chosen_school(), 5);
    EXPECT_TRUE(school.chosen_domains().empty());

    LevelGains cleric = wizard;
    cleric.pick_school = false;
    cleric.pick_domains = true;
    W domains(cleric, options);
    EXPECT_EQ(page_ids(domains), (std::vector<int>{W::SUMMARY_PAGE, W::DOMAINS_PAGE}));
    EXPECT_FALSE(domains.chosen_school());
    // Both boxes get the same domain. The pair is then treated as unanswered: the page holds and
    // the answer stays empty instead of listing 20 twice.
    for (int which : {0, 1})
        domains.domain_choice(which)->setCurrentIndex(domains.domain_choice(which)->findData(20));
    EXPECT_FALSE(domains.page_complete(W::DOMAINS_PAGE));
    EXPECT_TRUE(domains.chosen_domains().empty());
    // Domain 0 is a real choice, so the page must not take its id for an empty box.
    domains.domain_choice(0)->setCurrentIndex(domains.domain_choice(0)->findData(0));
    EXPECT_TRUE(domains.page_complete(W::DOMAINS_PAGE));
    EXPECT_EQ(domains.chosen_domains(), (std::vector<int>{0, 20}));
}
