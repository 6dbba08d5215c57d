#pragma once

#include <QString>
#include <QWizard>

#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QStandardItemModel;
class QTreeView;
class QTreeWidget;

namespace brinmarch
{
struct LevelGains;
struct DomainOption;
} // namespace brinmarch

namespace quillmoor::ui
{

class FeatOptionFilter;

// One skill the level's points may be spent on, at the rank it starts from.
struct WizardSkill {
    int index = 0;
    QString name;
    qint64 rank = 0;
};

// The new spells one spell level lets the class learn: how many, and which are offered; with
// `whole`, every offered spell comes with the level (a first Wizard level's cantrips).
struct SpellOffer {
    int budget = 0;
    std::vector<std::pair<int, QString>> spells;
    bool whole = false;
};

// What the wizard is told besides the gains. Plain values: it never sees the save.
struct LevelUpOptions {
    int con_modifier = 0;
    int int_modifier = 0;
    // The Intelligence modifier with this level's ability point on Intelligence, when the point
    // raises it: the budget then grows as soon as the point is chosen.
    std::optional<int> int_modifier_with_point;
    int new_total_level = 1;
    std::vector<WizardSkill> skills;
    qint64 skill_cap = 255;
    std::optional<std::map<int, qint64>> skill_caps;
    // A cross-class rank costs two points; empty when the class skills cannot be told.
    std::set<int> class_skills;
    std::vector<std::pair<int, QString>> feat_options;
    // The class's bonus-feat list, when this class level brings a bonus feat.
    std::vector<std::pair<int, QString>> bonus_feat_options;
    std::set<int> prc_feat_ids;
    // Feats the character holds already: shown marked and not offered, and not granted twice.
    std::set<int> held_feats;
    std::optional<std::map<QString, qint64>> ability_scores;
    // An ability already at its highest allowed score cannot take the point.
    std::map<QString, qint64> ability_maximums;
    std::map<int, SpellOffer> spells_known_options;
    // At most so many ticked over all levels together (a Wizard's two new spells of any level it
    // casts); none when each level counts on its own.
    std::optional<int> shared_spell_budget;
    // Spells the class knows already: shown marked and not tickable.
    std::set<int> known_spells;
    // Asked when the gains say the class's first level picks them.
    std::vector<brinmarch::DomainOption> domain_options;
    std::vector<std::pair<int, QString>> school_options;
    // School -> the offered spells a specialist of it may not learn: left out, whole ones too,
    // while that school is chosen.
    std::map<int, std::set<int>> opposed_spells;
};

// The level-up wizard: what one class level grants, then the choices it leaves open (skill
// points, a general feat, an ability point, new spells), each against the budget the level gives.
// Read the four choices after it was accepted; the caller stages them.
class LevelUpWizard : public QWizard
{
    Q_OBJECT
public:
    enum Page {
        SUMMARY_PAGE,
        DOMAINS_PAGE,
        SCHOOL_PAGE,
        SKILLS_PAGE,
        FEAT_PAGE,
        EXTRA_FEAT_PAGE,
        BONUS_FEAT_PAGE,
        ABILITY_PAGE,
        SPELLS_PAGE
    };

    LevelUpWizard(const brinmarch::LevelGains& gains, const LevelUpOptions& options,
                  QWidget* parent = nullptr);
    ~LevelUpWizard() override;

    // Skill index -> new rank, for every box left at another value than it started with.
    std::map<int, qint64> skill_allocations() const;
    // None for "pick later" and without the feat page.
    std::optional<int> chosen_feat() const;
    // None for "pick later" and without the race's extra first-level feat page.
    std::optional<int> chosen_extra_feat() const;
    // None for "pick later" and without the bonus feat page.
    std::optional<int> chosen_bonus_feat() const;
    // "Str" .. "Cha"; none for "Not now" and without the ability page.
    std::optional<QString> chosen_ability() const;
    // Spell level -> the ticked spell ids in list order; levels with nothing ticked left out.
    std::map<int, std::vector<int>> chosen_spells() const;
    // The two domains chosen, first and second; empty without the domains page or until two
    // different ones are chosen.
    std::vector<int> chosen_domains() const;
    // None without the school page or until one is chosen.
    std::optional<int> chosen_school() const;

    int skill_budget() const { return m_budget; }
    const std::set<int>& class_skills() const { return m_class_skills; }
    int skill_points_remaining() const;
    bool page_complete(Page page) const;

    // The controls, for driving the wizard without a pointer.
    QLabel* summary_label(int line) const;
    QLabel* remaining_label() const { return m_remaining; }
    QSpinBox* skill_box(int index) const;
    QLineEdit* feat_filter() const { return m_general.filter; }
    QTreeView* feat_list() const { return m_general.list; }
    // Makes the feat with this id the current row, as a click on it does; false when it is not
    // offered or cannot be picked.
    bool choose_feat(std::optional<int> feat) { return choose_in(m_general, feat); }
    bool choose_extra_feat(std::optional<int> feat) { return choose_in(m_extra, feat); }
    bool choose_bonus_feat(std::optional<int> feat) { return choose_in(m_bonus, feat); }
    // Ids of the feat rows shown, top to bottom (the "pick later" row as none).
    std::vector<std::optional<int>> visible_feats() const { return visible_in(m_general); }
    std::vector<std::optional<int>> visible_extra_feats() const { return visible_in(m_extra); }
    std::vector<std::optional<int>> visible_bonus_feats() const { return visible_in(m_bonus); }
    QTreeView* bonus_feat_list() const { return m_bonus.list; }
    // The choice for "Str" .. "Cha", or "Not now" for none.
    QAbstractButton* ability_choice(const std::optional<QString>& field) const;
    // The domain choices (0 first, 1 second) and the school choice; the first entry of each is
    // "no choice yet".
    QComboBox* domain_choice(int which) const
    {
        return which == 0 || which == 1 ? m_domains[which] : nullptr;
    }
    QComboBox* school_choice() const { return m_school; }
    QLineEdit* spell_filter() const { return m_spell_filter; }
    QTreeWidget* spell_tree() const { return m_spell_tree; }
    // "{n} of {budget} spells chosen, from any level" under a shared budget; null without one.
    QLabel* shared_spell_label() const { return m_shared_spells; }
    // Ticks or clears one offered spell; false when it is not offered or cannot be ticked.
    bool tick_spell(int level, int spell, bool ticked = true);

private:
    void build_summary(const brinmarch::LevelGains& gains, const LevelUpOptions& options);
    void build_skills(const LevelUpOptions& options);
    // One feat page's controls; the general and the bonus feat pages are alike.
    struct FeatPicker {
        QLineEdit* filter = nullptr;
        QTreeView* list = nullptr;
        QStandardItemModel* model = nullptr;
        FeatOptionFilter* proxy = nullptr;
    };
    void build_feats(FeatPicker& picker, Page id, const QString& title, const QString& subtitle,
                     const std::vector<std::pair<int, QString>>& feats, const LevelUpOptions& options,
                     const std::set<int>& granted);
    bool choose_in(FeatPicker& picker, std::optional<int> feat);
    static std::vector<std::optional<int>> visible_in(const FeatPicker& picker);
    static std::optional<int> chosen_in(const FeatPicker& picker);
    // Leaves out of the shown feat page what the other feat pages picked, so one feat never
    // fills two slots.
    void exclude_other_picks(int page_id);
    void build_domains(const LevelUpOptions& options);
    void build_school(const LevelUpOptions& options);
    void build_ability(const LevelUpOptions& options);
    // The budget follows the ability point: with it on Intelligence, the raised modifier counts.
    void update_budget();
    void build_spells(const LevelUpOptions& options);
    void paint_header();
    void update_remaining();
    void update_spell_headers();
    void filter_spells(const QString& text);
    // Leaves the chosen school's opposed spells out of the spell page.
    void mark_opposed_spells();

    int m_budget = 0;
    int m_plain_budget = 0;
    int m_budget_with_point = 0;
    std::set<int> m_class_skills;
    QLabel* m_budget_line = nullptr;
    QString m_budget_tail; // what else the level brings, after the budget on the summary
    QLabel* m_ability_warning = nullptr;
    QWizardPage* m_skills_page = nullptr;
    QComboBox* m_domains[2] = {nullptr, nullptr};
    QLabel* m_domain_warning = nullptr;
    QComboBox* m_school = nullptr;
    std::vector<QLabel*> m_summary_lines;
    QLabel* m_remaining = nullptr;
    std::map<int, std::pair<QSpinBox*, qint64>> m_skill_boxes; // index -> (box, starting rank)
    FeatPicker m_general;
    FeatPicker m_extra;
    FeatPicker m_bonus;
    QButtonGroup* m_abilities = nullptr;
    QLineEdit* m_spell_filter = nullptr;
    QTreeWidget* m_spell_tree = nullptr;
    std::map<int, int> m_spell_budgets;
    std::optional<int> m_shared_spell_budget;
    std::map<int, std::set<int>> m_opposed_spells;
    QLabel* m_shared_spells = nullptr;
    bool m_updating_spells = false;
};

} // namespace quillmoor::ui
