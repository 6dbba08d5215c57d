/*
 * Builds a wizard from the gains of one class level and the caller's options, then hands the
 * choices back through getters. The constructor adds pages for the decisions this level opens, and
 * a getter for a page that was not built returns an empty result. Pages share state: the ability
 * choice sets the skill budget, the school choice bars spells, and a feat picked on one feat page
 * is hidden on the others. Control signals refresh labels and budgets, then ask the page to
 * re-evaluate its completeness. Build order matters: build_spells hooks the school combo, so
 * build_school must run first.
 */
#include "quillmoor/ui/dialogs/level_up_wizard.h"

#include "brinmarch/formats/abilities.h"
#include "brinmarch/natural_sort.h"
#include "brinmarch/rules/level_up.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QColor>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWizardPage>

#include <algorithm>
#include <array>
#include <functional>

namespace quillmoor::ui
{

namespace
{

// The feat and spell roles start at the same number. They do not clash because feats live in the
// QStandardItemModel of a feat page and spells in the QTreeWidget, so no item carries both sets.
constexpr int FEAT_ID_ROLE = Qt::UserRole + 1;
constexpr int HAYSTACK_ROLE = Qt::UserRole + 2;
constexpr int SPELL_ID_ROLE = Qt::UserRole + 1;
constexpr int SPELL_LEVEL_ROLE = Qt::UserRole + 2;
constexpr int SPELL_WHOLE_ROLE = Qt::UserRole + 3;
// Holds the bare spell name, without the "(opposed school)" mark, so mark_opposed_spells can
// restore the text. It is set just on spells not known yet, and its absence tells that method to
// leave a row alone.
constexpr int SPELL_NAME_ROLE = Qt::UserRole + 4;

struct AbilityName {
    const char* field;
    const char* name;
};
// The position in this array doubles as the button id on the ability page: build_ability adds
// button i for entry i, and chosen_ability turns the checked id back into the field name.
constexpr std::array<AbilityName, 6> ABILITIES = brinmarch::ability_table<AbilityName>();
constexpr int NOT_NOW = -1;

// A page whose completeness is a callback; `changed` re-evaluates it.
class LevelPage : public QWizardPage
{
public:
    // Left empty by pages that have nothing to enforce, such as the summary and the feat pages;
    // those count as complete.
    std::function<bool()> complete;
    bool isComplete() const override { return complete ? complete() : true; }
    // QWizard asks isComplete again when this signal arrives and updates its Next or Finish
    // button. A page whose callback depends on a control has to call this after the control
    // changes, or the button keeps its old state.
    void changed() { Q_EMIT completeChanged(); }
};

QString plural_points(qint64 count)
{
    return count == 1 ? QStringLiteral(" point") : QStringLiteral(" points");
}

// QString::number writes the minus itself, so just zero and positive values need a sign added: 3
// gives "+3", 0 gives "+0" and -1 stays "-1".
QString signed_gain(int value)
{
    return value >= 0 ? QStringLiteral("+") + QString::number(value) : QString::number(value);
}

// Forces plain text because a QLabel otherwise guesses the format, and a class, feat or skill name
// holding something like a tag would be rendered as rich text instead of shown as written.
QLabel* plain_body(const QString& text, const QString& colour, double size)
{
    QLabel* l = body(text, colour, size);
    l->setTextFormat(Qt::PlainText);
    return l;
}

QLabel* note(const QString& text)
{
    return plain_body(text, tok(Tok::TEXT_3), 11.5);
}

} // namespace

// Hides the feat rows the filter text does not match; the "pick later" row always stays.
class FeatOptionFilter : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    // Trimmed, so a filter of blanks counts as empty and shows all feats that are not excluded.
    // Lowercased to match the haystack, which build_feats stores in lower case; the comparison
    // itself is case-sensitive.
    void set_text(const QString& text)
    {
        m_text = text.trimmed().toLower();
        invalidateFilter();
    }
    void set_excluded(const std::set<int>& ids)
    {
        // exclude_other_picks runs on each page change, mostly with the same set, so an equal set
        // skips refiltering the whole feat list.
        if (ids == m_excluded) return;
        m_excluded = ids;
        invalidateFilter();
    }

protected:
    // A row without a feat id is the "pick later" row and is accepted before the other tests.
    // Exclusion comes next and beats the text: a feat picked on another page stays hidden even
    // when its name is typed in full.
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        const QModelIndex index = sourceModel()->index(row, 0, parent);
        const QVariant id = index.data(FEAT_ID_ROLE);
        if (!id.isValid()) return true;
        if (m_excluded.count(id.toInt())) return false;
        return m_text.isEmpty() || index.data(HAYSTACK_ROLE).toString().contains(m_text);
    }

private:
    QString m_text;
    std::set<int> m_excluded;
};

LevelUpWizard::LevelUpWizard(const brinmarch::LevelGains& gains, const LevelUpOptions& options,
                             QWidget* parent)
    : QWizard(parent)
{
    setWindowTitle(QStringLiteral("Add %1 level %2").arg(gains.class_name).arg(gains.class_level));
    setWizardStyle(QWizard::ModernStyle);
    setOption(QWizard::NoBackButtonOnStartPage);
    setStyleSheet(dialog_qss());
    // Both steps depend on the page being shown: the picks made on other feat pages may have
    // changed since this one was last visible, and paint_header finds the header label by the
    // current title.
    connect(this, &QWizard::currentIdChanged, this, [this](int id) {
        exclude_other_picks(id);
        paint_header();
    });
    resize(520, 560);

    m_plain_budget = gains.skill_points(options.int_modifier);
    // Two budgets are computed up front, without and with the level's ability point on
    // Intelligence, and update_budget switches between them. If no modifier with the point is
    // given, the plain one stands in and both budgets are equal.
    m_budget_with_point =
        gains.ability_increase
            ? gains.skill_points(options.int_modifier_with_point.value_or(options.int_modifier))
            : m_plain_budget;
    m_budget = m_plain_budget;
    m_class_skills = options.class_skills;
    build_summary(gains, options);
    if (gains.pick_domains) build_domains(options);
    if (gains.pick_school) build_school(options);
    // Tests the larger budget, so the page also exists when the plain budget is 0 but the ability
    // point on Intelligence would give points. The page then starts at "0 of 0 points remaining"
    // and gains room once Intelligence is chosen.
    if (std::max(m_plain_budget, m_budget_with_point) > 0 && !options.skills.empty()) build_skills(options);
    // Ids this level hands out by itself. build_feats greys them out in the lists, since picking
    // one would bring nothing new.
    std::set<int> granted;
    for (const auto& [id, name] : gains.granted_feats)
        granted.insert(id);
    if (gains.general_feat && !options.feat_options.empty())
        build_feats(m_general, FEAT_PAGE, QStringLiteral("Choose a general feat"),
                    QStringLiteral("This level grants a feat. Pick one, or leave it for the Feats tab."),
                    options.feat_options, options, granted);
    if (gains.general_feat && gains.extra_feats > 0 && !options.feat_options.empty())
        build_feats(m_extra, EXTRA_FEAT_PAGE, QStringLiteral("Choose another general feat"),
                    QStringLiteral("The race grants one more feat at the first level. Pick one, or leave it "
                                   "for the Feats tab."),
                    options.feat_options, options, granted);
    if (!options.bonus_feat_options.empty())
        build_feats(m_bonus, BONUS_FEAT_PAGE, QStringLiteral("Choose a bonus feat"),
                    QStringLiteral("This level grants a bonus feat from the class's list. Pick one, or leave "
                                   "it for the Feats tab."),
                    options.bonus_feat_options, options, granted);
    if (gains.ability_increase) build_ability(options);
    // A spells page is built if at least one spell level has a positive budget; an offer with
    // spells but a budget of 0 does not count, and build_spells skips such levels too.
    bool spells = false;
    for (const auto& [level, offer] : options.spells_known_options)
        spells = spells || offer.budget > 0;
    if (spells) build_spells(options);
}

LevelUpWizard::~LevelUpWizard() = default;

void LevelUpWizard::paint_header()
{
    // The modern style paints its page header from a palette the dialog sheet does not reach, so
    // under the dark theme it could come out light behind light text. The header is the widget
    // holding the title label.
    const QWizardPage* shown = currentPage();
    // QWizard has no current page before it is first started, and then there is no title to look
    // for.
    if (!shown) return;
    for (QLabel* label : findChildren<QLabel*>()) {
        QWidget* holder = label->parentWidget();
        // The header label is recognised by its text being equal to the page title. A label that
        // sits directly on a QWizardPage is page content, so it is passed over even if it happens
        // to carry the same text.
        if (label->text() != shown->title() || !holder || qobject_cast<QWizardPage*>(holder)) continue;
        QPalette colours = holder->palette();
        for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base})
            colours.setColor(role, QColor(tok(Tok::APP_BG)));
        holder->setPalette(colours);
        // Without auto-fill a plain widget does not paint its palette's background, so the colours
        // set above would not show.
        holder->setAutoFillBackground(true);
    }
}

void LevelUpWizard::build_summary(const brinmarch::LevelGains& gains, const LevelUpOptions& options)
{
    auto* page = new LevelPage;
    page->setTitle(QStringLiteral("Level %1 in %2").arg(gains.class_level).arg(gains.class_name));
    page->setSubTitle(QStringLiteral("What this level grants. Later steps gather the choices it opens up."));
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(10);

    auto add = [&](QLabel* line) {
        m_summary_lines.push_back(line);
        layout->addWidget(line);
    };
    add(plain_body(signed_gain(gains.hit_points(options.con_modifier)) + QStringLiteral(" HP · ") +
                       signed_gain(gains.bab_gain) + QStringLiteral(" attack bonus · ") +
                       signed_gain(gains.fort_gain) + QStringLiteral(" Fortitude / ") +
                       signed_gain(gains.ref_gain) + QStringLiteral(" Reflex / ") +
                       signed_gain(gains.will_gain) + QStringLiteral(" Will."),
                   tok(Tok::TEXT), 13));

    QStringList due;
    if (gains.general_feat)
        due << (gains.extra_feats > 0 ? QStringLiteral("%1 general feats").arg(1 + gains.extra_feats)
                                      : QStringLiteral("a general feat"));
    if (!options.bonus_feat_options.empty()) due << QStringLiteral("a bonus feat");
    if (gains.ability_increase) due << QStringLiteral("an ability point");
    // Kept as a member because update_budget rewrites the whole line when the ability choice
    // changes, and the list of feats and ability points due has to be appended again. It stays
    // empty when nothing is due.
    if (!due.isEmpty()) m_budget_tail = QStringLiteral(" · ") + due.join(QStringLiteral(", "));
    m_budget_line = plain_body(QString(), tok(Tok::TEXT_2), 12.5);
    // The label starts empty and update_budget fills it. At this point neither the skills nor the
    // ability page exists, so that call uses the plain budget and skips their widgets.
    add(m_budget_line);
    update_budget();

    if (!gains.granted_feats.empty()) {
        QStringList names;
        // A granted feat the character holds already is still listed, with a mark, so the line
        // shows everything the level brings.
        for (const auto& [id, name] : gains.granted_feats)
            names << (options.held_feats.count(id) ? name + QStringLiteral(" (already held)") : name);
        add(plain_body(QStringLiteral("Automatically granted: ") + names.join(QStringLiteral(", ")) +
                           QLatin1Char('.'),
                       tok(Tok::TEXT_2), 12.5));
    }
    if (!gains.is_base_class)
        add(note(QStringLiteral(
            "This is a PRC class. The numbers above apply to the save, but its script-managed features (a "
            "prestige spellbook, on-hit or skin abilities) are rebuilt in-game — once in play, type /relevel "
            "in chat (again to confirm) to re-level and wake them up. It preserves XP but clears PRC spell "
            "choices, so you re-pick spells.")));
    if (options.new_total_level > 40)
        add(note(
            QStringLiteral("Total level %1 passes the base cap of 40 (PRC extends it to 60). Make sure your "
                           "module allows it before loading the save.")
                .arg(options.new_total_level)));
    layout->addStretch(1);
    setPage(SUMMARY_PAGE, page);
}

void LevelUpWizard::build_skills(const LevelUpOptions& options)
{
    auto* page = new LevelPage;
    page->setTitle(QStringLiteral("Spend skill points"));
    page->setSubTitle(
        QStringLiteral("Raise ranks up to the budget. Unspent points are simply left unspent."));
    // Leftover points do not block the page; just overspending does. A remaining count of 0 or
    // more is complete, -1 is not.
    page->complete = [this] { return skill_points_remaining() >= 0; };
    m_skills_page = page;
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(10);
    m_remaining = new QLabel;
    m_remaining->setObjectName(QStringLiteral("remaining"));
    layout->addWidget(m_remaining);

    QScrollArea* area = plain_scroll_area();
    area->setStyleSheet(scroll_area_qss());
    QWidget* rows = transparent_widget();
    auto* list = new QVBoxLayout(rows);
    list->setContentsMargins(0, 0, 8, 0);
    list->setSpacing(4);
    std::vector<WizardSkill> skills = options.skills;
    // Sorts a copy, since the options are const. The sort affects the display alone: the boxes are
    // keyed by skill index, so the order of rows has no bearing on what is returned.
    std::stable_sort(skills.begin(), skills.end(), [](const WizardSkill& a, const WizardSkill& b) {
        return brinmarch::win_less(a.name, b.name);
    });
    for (const WizardSkill& skill : skills) {
        // The general cap applies unless skill_caps has an entry for this skill, which then
        // replaces it even if it is higher.
        qint64 cap = options.skill_cap;
        if (options.skill_caps)
            if (const auto it = options.skill_caps->find(skill.index); it != options.skill_caps->end())
                cap = it->second;
        auto* row = new QHBoxLayout;
        row->addWidget(plain_body(skill.name, tok(Tok::TEXT), 12.5), 1);
        auto* box = new QSpinBox;
        box->setObjectName(QStringLiteral("skill_%1").arg(skill.index));
        box->setFixedWidth(70);
        // A rank already above its cap stays where it is.
        box->setRange(int(skill.rank), int(std::max(skill.rank, cap)));
        box->setValue(int(skill.rank));
        box->setToolTip(QStringLiteral("Caps at %1").arg(cap));
        // The dialog sheet leaves the toolkit's arrows drawn as hairlines: caps beside the box
        // instead, as on the sheet's own steppers.
        box->setButtonSymbols(QAbstractSpinBox::NoButtons);
        box->setAlignment(Qt::AlignCenter);
        QPushButton* minus = small_ghost(QStringLiteral("−"));
        QPushButton* plus = small_ghost(QStringLiteral("+"));
        for (QPushButton* cap_button : {minus, plus}) {
            cap_button->setFixedSize(26, 26);
            cap_button->setFocusPolicy(Qt::NoFocus);
            // In a dialog, push buttons are auto-default, so pressing Enter could trigger a step
            // button instead of the wizard's own.
            cap_button->setAutoDefault(false);
            cap_button->setToolTip(box->toolTip());
        }
        connect(minus, &QPushButton::clicked, box, [box] { box->stepBy(-1); });
        connect(plus, &QPushButton::clicked, box, [box] { box->stepBy(1); });
        // Greys a step button at its end of the range. It is run once by hand below because the
        // box's first value was set before the signal was connected.
        auto enable_caps = [box, minus, plus] {
            minus->setEnabled(box->value() > box->minimum());
            plus->setEnabled(box->value() < box->maximum());
        };
        connect(box, &QSpinBox::valueChanged, box, enable_caps);
        enable_caps();
        row->addWidget(minus);
        row->addWidget(box);
        row->addWidget(plus);
        list->addLayout(row);
        // The starting rank is stored beside the box, because both the points spent and the final
        // allocations are worked out by comparing the box with it.
        m_skill_boxes[skill.index] = {box, skill.rank};
        // The label is refreshed first, then the page re-evaluates its completeness; both go
        // through skill_points_remaining, so the number shown and the state of the button agree.
        connect(box, &QSpinBox::valueChanged, page, [this, page] {
            update_remaining();
            page->changed();
        });
    }
    list->addStretch(1);
    area->setWidget(rows);
    layout->addWidget(area, 1);
    update_remaining();
    setPage(SKILLS_PAGE, page);
}

// Picks the budget that fits the current ability choice and refreshes whatever depends on it. It
// is called while the pages are still being built, so the budget line, the skills page and the
// warning are each tested for null. With budgets of 4 and 5 and no ability chosen, the line reads
// "4 skill points to spend (5 with the ability point on Intelligence)", followed by the tail.
void LevelUpWizard::update_budget()
{
    m_budget = chosen_ability() == QLatin1String("Int") ? m_budget_with_point : m_plain_budget;
    if (m_budget_line) {
        QString text = QString::number(m_budget) +
                       (m_budget == 1 ? QStringLiteral(" skill point") : QStringLiteral(" skill points")) +
                       QStringLiteral(" to spend");
        if (m_budget_with_point > m_plain_budget && m_budget == m_plain_budget)
            text += QStringLiteral(" (%1 with the ability point on Intelligence)").arg(m_budget_with_point);
        m_budget_line->setText(text + m_budget_tail + QLatin1Char('.'));
    }
    update_remaining();
    // The static cast holds because build_skills is where m_skills_page is set, always to a
    // LevelPage. LevelPage does not declare Q_OBJECT, so qobject_cast could not tell it from a
    // plain QWizardPage.
    if (auto* skills = static_cast<LevelPage*>(m_skills_page)) skills->changed();
    if (m_ability_warning) {
        // Positive when more is spent than the budget allows. Say the budgets are 4 and 5: with
        // Intelligence chosen, 5 points are spent, then the choice moves to Strength. The budget
        // falls to 4, the remainder is -1 and the warning names 1 point.
        const int over = -skill_points_remaining();
        m_ability_warning->setText(
            QStringLiteral(
                "The ranks chosen spend %1 more skill point%2 than this choice leaves. Put the point "
                "on Intelligence, or go back and spend fewer.")
                .arg(over)
                .arg(over == 1 ? "" : "s"));
        m_ability_warning->setVisible(over > 0);
    }
}

void LevelUpWizard::build_domains(const LevelUpOptions& options)
{
    auto* page = new LevelPage;
    page->setTitle(QStringLiteral("Choose two domains"));
    page->setSubTitle(
        QStringLiteral("This class's first level grants two domains and the powers they bring."));
    // chosen_domains returns either nothing or two different domains, so the size test also covers
    // a missing choice and a doubled one.
    page->complete = [this] { return chosen_domains().size() == 2; };
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(10);
    for (int which = 0; which < 2; ++which) {
        layout->addWidget(
            plain_body(which == 0 ? QStringLiteral("First domain") : QStringLiteral("Second domain"),
                       tok(Tok::TEXT_2), 12.5));
        auto* combo = new QComboBox;
        combo->setObjectName(QStringLiteral("domain_%1").arg(which + 1));
        // Added without data, so its currentData is an invalid QVariant. That is how
        // chosen_domains and the warning below tell "nothing chosen" from a real domain, whatever
        // its id.
        combo->addItem(QStringLiteral("— choose a domain —"));
        for (const brinmarch::DomainOption& d : options.domain_options)
            combo->addItem(d.name, d.id);
        m_domains[which] = combo;
        layout->addWidget(combo);
    }
    m_domain_warning = note(QStringLiteral("The two domains must differ."));
    m_domain_warning->hide();
    layout->addWidget(m_domain_warning);
    if (options.domain_options.empty())
        layout->addWidget(note(QStringLiteral("No domains can be read from this save's tables.")));
    layout->addStretch(1);
    // Connected after both combos exist, because the handler reads the two of them whichever one
    // changed.
    for (QComboBox* combo : m_domains)
        connect(combo, &QComboBox::currentIndexChanged, page, [this, page] {
            const QVariant first = m_domains[0]->currentData(), second = m_domains[1]->currentData();
            // The validity tests keep the warning away while both combos still show the
            // placeholder, whose empty data would otherwise compare as equal.
            m_domain_warning->setVisible(first.isValid() && second.isValid() && first == second);
            page->changed();
        });
    setPage(DOMAINS_PAGE, page);
}

void LevelUpWizard::build_school(const LevelUpOptions& options)
{
    auto* page = new LevelPage;
    page->setTitle(QStringLiteral("Choose a school of magic"));
    page->setSubTitle(
        QStringLiteral("This class's first level takes a school: General, or one to specialise in."));
    // A school is required: the page stays incomplete while the placeholder is current.
    page->complete = [this] { return chosen_school().has_value(); };
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(10);
    m_school = new QComboBox;
    m_school->setObjectName(QStringLiteral("school"));
    m_school->addItem(QStringLiteral("— choose a school —"));
    for (const auto& [id, name] : options.school_options)
        m_school->addItem(name, id);
    layout->addWidget(m_school);
    if (options.school_options.empty())
        layout->addWidget(note(QStringLiteral("No schools can be read from this save's tables.")));
    layout->addStretch(1);
    connect(m_school, &QComboBox::currentIndexChanged, page, [page] { page->changed(); });
    setPage(SCHOOL_PAGE, page);
}

// Returns both domains in the order of the combos, or an empty list; half a choice is never
// reported. The list is also empty when the domains page was not built.
std::vector<int> LevelUpWizard::chosen_domains() const
{
    if (!m_domains[0] || !m_domains[1]) return {};
    const QVariant first = m_domains[0]->currentData(), second = m_domains[1]->currentData();
    if (!first.isValid() || !second.isValid() || first == second) return {};
    return {first.toInt(), second.toInt()};
}

// Tests whether the entry has data rather than what its value is, so a school with id 0 counts as
// a choice. None is returned for the placeholder and when there is no school page.
std::optional<int> LevelUpWizard::chosen_school() const
{
    if (!m_school || !m_school->currentData().isValid()) return std::nullopt;
    return m_school->currentData().toInt();
}

int LevelUpWizard::skill_points_remaining() const
{
    std::map<int, qint64> increases;
    // Takes the rise over the starting rank, not the rank itself: a box raised from 4 to 6 counts
    // as 2. What a rise costs is worked out by skill_points_spent, which is given the class skills
    // as well. The result goes negative when the budget shrinks or is exceeded, and the callers
    // rely on that sign.
    for (const auto& [index, entry] : m_skill_boxes)
        increases[index] = entry.first->value() - entry.second;
    return m_budget - int(brinmarch::skill_points_spent(increases, m_class_skills));
}

void LevelUpWizard::update_remaining()
{
    // update_budget calls this from build_summary, before build_skills has made the label, and on
    // levels that get no skills page at all.
    if (!m_remaining) return;
    const int remaining = skill_points_remaining();
    QString text = QString::number(remaining) + QStringLiteral(" of ") + QString::number(m_budget) +
                   plural_points(m_budget) + QStringLiteral(" remaining");
    if (remaining < 0) text += QStringLiteral("  —  over budget");
    m_remaining->setText(text);
    own_style(m_remaining, label_qss(UI_FAMILY, 12.5, remaining < 0 ? tok(Tok::DANGER) : tok(Tok::TEXT)) +
                               QStringLiteral(" font-weight: 700;"));
}

void LevelUpWizard::build_feats(FeatPicker& picker, Page id_of_page, const QString& title,
                                const QString& subtitle, const std::vector<std::pair<int, QString>>& feats,
                                const LevelUpOptions& options, const std::set<int>& granted)
{
    auto* page = new LevelPage;
    page->setTitle(title);
    page->setSubTitle(subtitle);
    auto* layout = new QVBoxLayout(page);
    picker.filter = new QLineEdit;
    picker.filter->setPlaceholderText(QStringLiteral("Filter feats by name or id…"));
    layout->addWidget(picker.filter);

    picker.model = new QStandardItemModel(0, 2, this);
    picker.model->setHorizontalHeaderLabels({QStringLiteral("ID"), QStringLiteral("Feat")});
    // This row carries no FEAT_ID_ROLE. The filter, choose_in, chosen_in and visible_in all take a
    // missing id to mean "pick later", so a feat row must not be added without one.
    picker.model->appendRow(
        {new QStandardItem(), new QStandardItem(QStringLiteral("— pick later, in the Feats tab —"))});
    QString widest = QStringLiteral("ID");
    // By id, as the ID column reads; a class's bonus-feat table lists its feats in its own order.
    std::vector<std::pair<int, QString>> by_id = feats;
    std::stable_sort(by_id.begin(), by_id.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [id, name] : by_id) {
        QString shown = name;
        if (options.prc_feat_ids.count(id)) shown += QStringLiteral("  (PRC)");
        // Being held already takes precedence over being granted, so a feat that is both gets one
        // mark and one tooltip, "already taken".
        const bool taken = options.held_feats.count(id) > 0;
        const bool comes = !taken && granted.count(id) > 0;
        const bool held = taken || comes;
        if (taken) shown += QStringLiteral("  (already taken)");
        if (comes) shown += QStringLiteral("  (comes with this level)");
        auto* id_item = new QStandardItem(QString::number(id));
        id_item->setData(id, FEAT_ID_ROLE);
        // The search text holds the id and the name with its marks, so "prc" finds the PRC feats
        // as well as names containing it. It is stored on the ID column, where the filter reads
        // it.
        id_item->setData((QString::number(id) + QLatin1Char(' ') + shown).toLower(), HAYSTACK_ROLE);
        auto* name_item = new QStandardItem(shown);
        name_item->setToolTip(taken   ? QStringLiteral("The character has this feat already.")
                              : comes ? QStringLiteral("This level grants the feat by itself.")
                                      : shown);
        for (QStandardItem* item : {id_item, name_item}) {
            item->setEditable(false);
            // A feat held already, or granted by this very level, would spend the pick for nothing.
            if (held) {
                item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
                item->setForeground(QColor(tok(Tok::TEXT_3)));
            }
        }
        picker.model->appendRow({id_item, name_item});
        if (id_item->text().size() > widest.size()) widest = id_item->text();
    }
    for (int column = 0; column < 2; ++column)
        picker.model->item(0, column)->setEditable(false);

    picker.proxy = new FeatOptionFilter(this);
    picker.proxy->setSourceModel(picker.model);
    picker.list = new QTreeView;
    picker.list->setObjectName(id_of_page == BONUS_FEAT_PAGE   ? QStringLiteral("bonus_feat_list")
                               : id_of_page == EXTRA_FEAT_PAGE ? QStringLiteral("extra_feat_list")
                                                               : QStringLiteral("feat_list"));
    picker.list->setRootIsDecorated(false);
    picker.list->setUniformRowHeights(true);
    picker.list->setModel(picker.proxy);
    picker.list->setSelectionBehavior(QAbstractItemView::SelectRows);
    picker.list->setSelectionMode(QAbstractItemView::SingleSelection);
    picker.list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    picker.list->header()->setSectionResizeMode(0, QHeaderView::Fixed);
    // Sized from the longest id text plus one spare digit and some padding. Fixing the width from
    // the full list keeps the column from jumping as filtering changes which rows are visible.
    picker.list->header()->resizeSection(
        0, picker.list->fontMetrics().horizontalAdvance(widest + QStringLiteral("0")) + 24);
    picker.list->header()->setStretchLastSection(true);
    picker.list->setStyleSheet(scrollbar_qss());
    apply_tree_palette(picker.list);
    // Starts on "pick later", the first row of the model, so a page the user merely passes through
    // yields no feat.
    picker.list->setCurrentIndex(picker.proxy->index(0, 0));
    layout->addWidget(picker.list, 1);
    // The picker is captured by reference, so it has to outlive this connection. The pickers
    // passed in are members of the wizard, which is also the context object of the connection.
    connect(picker.filter, &QLineEdit::textChanged, this, [this, &picker](const QString& text) {
        // Read before the filter changes: once the chosen row is filtered out, the view moves its
        // current index elsewhere and the earlier choice can no longer be told.
        const std::optional<int> current = chosen_in(picker);
        picker.proxy->set_text(text);
        // The choice survives filtering while its row is shown; otherwise "pick later" holds.
        if (!choose_in(picker, current)) choose_in(picker, std::nullopt);
    });
    setPage(id_of_page, page);
}

// Makes the row of a feat current, or the "pick later" row when given none. It searches the
// filtered rows, so it returns false for a feat hidden by the text or by exclusion, and also for a
// greyed one; the current row is then left as it was.
bool LevelUpWizard::choose_in(FeatPicker& picker, std::optional<int> feat)
{
    if (!picker.list) return false;
    for (int row = 0; row < picker.proxy->rowCount(); ++row) {
        const QModelIndex index = picker.proxy->index(row, 0);
        const QVariant id = index.data(FEAT_ID_ROLE);
        const bool match = feat ? (id.isValid() && id.toInt() == *feat) : !id.isValid();
        if (!match) continue;
        if (!(index.flags() & Qt::ItemIsEnabled)) return false;
        picker.list->setCurrentIndex(index);
        return true;
    }
    return false;
}

// Hides on the feat page being shown what the other feat pages have picked, so one feat is not
// taken twice. If feat 10 is the general pick, the bonus page drops row 10, and on going back the
// general page drops the bonus pick in turn. Pages other than the feat pages are ignored.
void LevelUpWizard::exclude_other_picks(int page_id)
{
    FeatPicker* shown = page_id == FEAT_PAGE         ? &m_general
                        : page_id == EXTRA_FEAT_PAGE ? &m_extra
                        : page_id == BONUS_FEAT_PAGE ? &m_bonus
                                                     : nullptr;
    if (!shown || !shown->proxy) return;
    std::set<int> others;
    // A picker whose page was not built has no list, so chosen_in returns none for it and it adds
    // nothing to the set.
    for (const FeatPicker* picker : {&m_general, &m_extra, &m_bonus})
        if (picker != shown)
            if (const std::optional<int> feat = chosen_in(*picker)) others.insert(*feat);
    // As with the text filter, the choice is read before rows disappear, and "pick later" takes
    // over if it did not survive.
    const std::optional<int> current = chosen_in(*shown);
    shown->proxy->set_excluded(others);
    if (!choose_in(*shown, current)) choose_in(*shown, std::nullopt);
}

// Lists the rows left after filtering, from top to bottom, with none standing for "pick later".
// Greyed feats are included, so an id found here is not necessarily one that choose_in accepts.
std::vector<std::optional<int>> LevelUpWizard::visible_in(const FeatPicker& picker)
{
    std::vector<std::optional<int>> out;
    if (!picker.proxy) return out;
    for (int row = 0; row < picker.proxy->rowCount(); ++row) {
        const QVariant id = picker.proxy->index(row, 0).data(FEAT_ID_ROLE);
        out.push_back(id.isValid() ? std::optional<int>(id.toInt()) : std::nullopt);
    }
    return out;
}

void LevelUpWizard::build_ability(const LevelUpOptions& options)
{
    auto* page = new LevelPage;
    page->setTitle(QStringLiteral("Raise an ability"));
    page->setSubTitle(QStringLiteral("This character level grants +1 to an ability score."));
    // Ranks bought with the point on Intelligence need it to stay there.
    page->complete = [this] { return skill_points_remaining() >= 0; };
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(8);
    m_abilities = new QButtonGroup(page);
    for (int i = 0; i < int(ABILITIES.size()); ++i) {
        const QString field = QString::fromLatin1(ABILITIES[size_t(i)].field);
        QString text = QString::fromLatin1(ABILITIES[size_t(i)].name);
        // Stays empty when no scores were supplied or this ability is missing from them. The
        // choice is then shown without its "15 → 16" preview and is not checked against a maximum.
        std::optional<qint64> score;
        if (options.ability_scores)
            if (const auto it = options.ability_scores->find(field); it != options.ability_scores->end())
                score = it->second;
        if (score) text += QStringLiteral("  (%1 → %2)").arg(*score).arg(*score + 1);
        auto* choice = new QRadioButton(literal(text));
        choice->setObjectName(QStringLiteral("ability_") + field);
        // Disabled once the score has reached its maximum: with a maximum of 30, a score of 30 is
        // blocked and 29 can still be raised. An ability without an entry in ability_maximums has
        // no limit here.
        if (const auto cap = options.ability_maximums.find(field);
            score && cap != options.ability_maximums.end() && *score >= cap->second) {
            choice->setEnabled(false);
            own_style(choice, QStringLiteral("color: %1;").arg(tok(Tok::TEXT_3)));
            choice->setToolTip(QStringLiteral("Already at its highest allowed score, %1.").arg(cap->second));
        }
        m_abilities->addButton(choice, i);
        layout->addWidget(choice);
    }
    auto* later = new QRadioButton(literal(QStringLiteral("Not now — leave it for the Abilities & Combat tab")));
    later->setObjectName(QStringLiteral("ability_none"));
    later->setChecked(true);
    m_abilities->addButton(later, NOT_NOW);
    layout->addWidget(later);
    m_ability_warning = plain_body(QString(), tok(Tok::DANGER), 12);
    m_ability_warning->setWordWrap(true);
    m_ability_warning->hide();
    layout->addWidget(m_ability_warning);
    layout->addStretch(1);
    setPage(ABILITY_PAGE, page);
    connect(m_abilities, &QButtonGroup::idToggled, page, [this, page](int, bool checked) {
        // Moving from one radio button to another reports two toggles, the old one going off and
        // the new one going on. Acting on the second alone runs the update once, when the new
        // choice is in place.
        if (!checked) return;
        update_budget();
        page->changed();
    });
}

QAbstractButton* LevelUpWizard::ability_choice(const std::optional<QString>& field) const
{
    if (!m_abilities) return nullptr;
    if (!field) return m_abilities->button(NOT_NOW);
    // Compares with the same field names chosen_ability returns, so its result can be passed back
    // in to find the button. A field that is not in the table gives null.
    for (int i = 0; i < int(ABILITIES.size()); ++i)
        if (*field == QLatin1String(ABILITIES[size_t(i)].field)) return m_abilities->button(i);
    return nullptr;
}

void LevelUpWizard::build_spells(const LevelUpOptions& options)
{
    auto* page = new LevelPage;
    page->setTitle(QStringLiteral("Learn spells"));
    page->setSubTitle(QStringLiteral("This level lets the class know new spells. Pick up to the budget."));
    m_shared_spell_budget = options.shared_spell_budget;
    // Two limits can apply together: each spell level has its own budget, and a shared budget, if
    // given, caps the sum. With level budgets of 2 and 2 and a shared budget of 2, ticking 2 and 1
    // fits each level but fails at a total of 3. Picking fewer than allowed is fine.
    page->complete = [this] {
        size_t total = 0;
        for (const auto& [level, ids] : chosen_spells()) {
            if (int(ids.size()) > m_spell_budgets[level]) return false;
            total += ids.size();
        }
        return !m_shared_spell_budget || int(total) <= *m_shared_spell_budget;
    };
    auto* layout = new QVBoxLayout(page);
    m_spell_filter = new QLineEdit;
    m_spell_filter->setPlaceholderText(QStringLiteral("Filter spells by name or id…"));
    layout->addWidget(m_spell_filter);
    if (m_shared_spell_budget) {
        m_shared_spells = new QLabel;
        m_shared_spells->setObjectName(QStringLiteral("shared_spells"));
        layout->addWidget(m_shared_spells);
    }

    m_spell_tree = new QTreeWidget;
    m_spell_tree->setObjectName(QStringLiteral("spell_tree"));
    m_spell_tree->setColumnCount(2);
    m_spell_tree->setHeaderLabels({QStringLiteral("ID"), QStringLiteral("Spell")});
    m_spell_tree->setUniformRowHeights(true);
    m_spell_tree->setStyleSheet(scrollbar_qss());
    apply_tree_palette(m_spell_tree);
    m_updating_spells = true;
    for (const auto& [level, offer] : options.spells_known_options) {
        if (offer.budget <= 0) continue;
        m_spell_budgets[level] = offer.budget;
        auto* header = new QTreeWidgetItem({QStringLiteral("Level %1").arg(level), QString()});
        header->setFlags(Qt::ItemIsEnabled);
        header->setData(0, SPELL_LEVEL_ROLE, level);
        QFont bold = header->font(0);
        bold.setBold(true);
        header->setFont(0, bold);
        header->setFont(1, bold);
        // The header joins the tree before it is expanded further down, because setExpanded has no
        // effect on an item that is not in a tree yet.
        m_spell_tree->addTopLevelItem(header);
        for (const auto& [id, name] : offer.spells) {
            const bool known = options.known_spells.count(id) > 0;
            auto* row = new QTreeWidgetItem(
                {QString::number(id), known ? name + QStringLiteral("  (already known)") : name});
            row->setData(0, SPELL_ID_ROLE, id);
            row->setData(0, SPELL_LEVEL_ROLE, level);
            row->setData(0, SPELL_WHOLE_ROLE, offer.whole);
            // Only a spell not known yet may be left out for its school.
            if (!known) row->setData(0, SPELL_NAME_ROLE, name);
            // A spell the class knows already would spend the budget for nothing.
            if (known) {
                // No check state is set, so the row has no box and checkState reads as unchecked;
                // chosen_spells therefore never reports a spell known before.
                row->setFlags(Qt::NoItemFlags);
                for (int column = 0; column < 2; ++column)
                    row->setForeground(column, QColor(tok(Tok::TEXT_3)));
            } else if (offer.whole) {
                row->setFlags(Qt::ItemIsEnabled);
                row->setCheckState(0, Qt::Checked);
            } else {
                row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
                row->setCheckState(0, Qt::Unchecked);
            }
            header->addChild(row);
        }
        header->setExpanded(true);
    }
    m_updating_spells = false;
    m_spell_tree->resizeColumnToContents(0);
    layout->addWidget(m_spell_tree, 1);
    m_opposed_spells = options.opposed_spells;
    // The combo exists just when the school page was built earlier in the constructor. A new
    // school can untick spells, so the page has to re-evaluate its completeness too.
    if (m_school) connect(m_school, &QComboBox::currentIndexChanged, page, [this, page] {
            mark_opposed_spells();
            page->changed();
        });
    // Also run without a school: it ends in update_spell_headers, which writes the first "0 of 2
    // chosen" counts.
    mark_opposed_spells();
    connect(m_spell_tree, &QTreeWidget::itemChanged, page, [this, page] {
        // Rewriting rows or headers from code raises itemChanged as well. The flag lets those
        // changes through unhandled; otherwise update_spell_headers would trigger itself through
        // its own setText calls.
        if (m_updating_spells) return;
        update_spell_headers();
        page->changed();
    });
    connect(m_spell_filter, &QLineEdit::textChanged, this,
            [this](const QString& text) { filter_spells(text); });
    setPage(SPELLS_PAGE, page);
}

// Applies the chosen school to the spell rows: opposed spells are greyed, marked and unticked, and
// the others are put back to their normal state. It goes over all rows on each call, so switching
// schools both bars the new set and frees the old one. With no school chosen, or one without an
// entry, nothing is opposed.
void LevelUpWizard::mark_opposed_spells()
{
    const std::optional<int> school = chosen_school();
    const auto it = school ? m_opposed_spells.find(*school) : m_opposed_spells.end();
    const std::set<int> none;
    const std::set<int>& opposed = it == m_opposed_spells.end() ? none : it->second;
    m_updating_spells = true;
    for (int i = 0; i < m_spell_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* header = m_spell_tree->topLevelItem(i);
        for (int k = 0; k < header->childCount(); ++k) {
            QTreeWidgetItem* row = header->child(k);
            if (!row->data(0, SPELL_NAME_ROLE).isValid()) continue;
            const QString name = row->data(0, SPELL_NAME_ROLE).toString();
            const bool whole = row->data(0, SPELL_WHOLE_ROLE).toBool();
            if (opposed.count(row->data(0, SPELL_ID_ROLE).toInt())) {
                row->setText(1, name + QStringLiteral("  (opposed school)"));
                row->setFlags(Qt::NoItemFlags);
                row->setCheckState(0, Qt::Unchecked);
                for (int column = 0; column < 2; ++column)
                    row->setForeground(column, QColor(tok(Tok::TEXT_3)));
                continue;
            }
            // The text differs from the bare name just when the row was marked by an earlier
            // school, so it serves as the memory of that state and has to be read before the next
            // line resets it.
            const bool was_opposed = row->text(1) != name;
            row->setText(1, name);
            for (int column = 0; column < 2; ++column)
                row->setData(column, Qt::ForegroundRole, QVariant());
            // A spell from a whole list is ticked again when it is freed, since it comes without a
            // choice.
            if (whole) {
                row->setFlags(Qt::ItemIsEnabled);
                row->setCheckState(0, Qt::Checked);
            } else {
                row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
                // A spell that was not opposed keeps its tick when the school changes. One that
                // was opposed comes back unticked: its earlier tick was dropped and is not
                // restored.
                if (was_opposed) row->setCheckState(0, Qt::Unchecked);
            }
        }
    }
    // Cleared before the call below, which raises and clears the same flag itself. The flag does
    // not count nesting, so a guarded section must not go on making changes after calling that
    // method.
    m_updating_spells = false;
    update_spell_headers();
}

// Recounts the ticks and rewrites the count beside each level, plus the shared line if there is
// one. With a budget of 2 and 3 ticked, a header reads "3 of 2 chosen — over budget" in the danger
// colour; ticking too many is thus shown here and blocked by the page's completeness, not
// prevented.
void LevelUpWizard::update_spell_headers()
{
    const std::map<int, std::vector<int>> ticked = chosen_spells();
    m_updating_spells = true;
    int total = 0;
    for (int i = 0; i < m_spell_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* header = m_spell_tree->topLevelItem(i);
        const int level = header->data(0, SPELL_LEVEL_ROLE).toInt();
        const auto it = ticked.find(level);
        const int count = it == ticked.end() ? 0 : int(it->second.size());
        total += count;
        const int budget = m_spell_budgets[level];
        // Under a shared budget a level's own count says only what it holds of it.
        QString text = m_shared_spell_budget ? QStringLiteral("%1 chosen").arg(count)
                                             : QStringLiteral("%1 of %2 chosen").arg(count).arg(budget);
        if (count > budget) text += QStringLiteral("  — over budget");
        header->setText(1, text);
        header->setForeground(1, QColor(count > budget ? tok(Tok::DANGER) : tok(Tok::TEXT_2)));
    }
    if (m_shared_spells) {
        // The label is created just when a shared budget was given, so the optional holds a value
        // here.
        const int budget = *m_shared_spell_budget;
        QString text = QStringLiteral("%1 of %2 spell%3 chosen, from any level")
                           .arg(total)
                           .arg(budget)
                           .arg(budget == 1 ? "" : "s");
        if (total > budget) text += QStringLiteral("  — over budget");
        m_shared_spells->setText(text);
        own_style(m_shared_spells,
                  label_qss(UI_FAMILY, 12.5, total > budget ? tok(Tok::DANGER) : tok(Tok::TEXT)) +
                      QStringLiteral(" font-weight: 700;"));
    }
    m_updating_spells = false;
}

// Matches against the text now on the row, id and marks included, so "opposed" finds the barred
// spells. Rows are hidden, not removed: a ticked spell keeps its tick and still counts while out
// of sight. The level headers always stay visible.
void LevelUpWizard::filter_spells(const QString& text)
{
    const QString wanted = text.trimmed().toLower();
    for (int i = 0; i < m_spell_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* header = m_spell_tree->topLevelItem(i);
        for (int k = 0; k < header->childCount(); ++k) {
            QTreeWidgetItem* row = header->child(k);
            const QString haystack = (row->text(0) + QLatin1Char(' ') + row->text(1)).toLower();
            row->setHidden(!wanted.isEmpty() && !haystack.contains(wanted));
        }
    }
}

// Ticks or unticks one spell as a click on its box would; the change raises itemChanged, which
// updates the counts and the page. It returns false if there is no spells page, no such spell at
// that level, or the row cannot be ticked by hand: known already, opposed, or part of a whole
// list. The budget is not checked here.
bool LevelUpWizard::tick_spell(int level, int spell, bool ticked)
{
    if (!m_spell_tree) return false;
    for (int i = 0; i < m_spell_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* header = m_spell_tree->topLevelItem(i);
        if (header->data(0, SPELL_LEVEL_ROLE).toInt() != level) continue;
        for (int k = 0; k < header->childCount(); ++k) {
            QTreeWidgetItem* row = header->child(k);
            if (row->data(0, SPELL_ID_ROLE).toInt() != spell) continue;
            if (!(row->flags() & Qt::ItemIsUserCheckable)) return false;
            row->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
            return true;
        }
    }
    return false;
}

// Returns the new rank of each skill that was raised, not the number of ranks added: a skill going
// from 4 to 6 is reported as 6. Skills left alone are absent, so an empty map means no change.
std::map<int, qint64> LevelUpWizard::skill_allocations() const
{
    std::map<int, qint64> out;
    for (const auto& [index, entry] : m_skill_boxes)
        if (entry.first->value() != entry.second) out[index] = entry.first->value();
    return out;
}

std::optional<int> LevelUpWizard::chosen_feat() const
{
    return chosen_in(m_general);
}

std::optional<int> LevelUpWizard::chosen_extra_feat() const
{
    return chosen_in(m_extra);
}

std::optional<int> LevelUpWizard::chosen_bonus_feat() const
{
    return chosen_in(m_bonus);
}

// None covers three cases alike: the page was not built, nothing is current, or "pick later" is
// current.
std::optional<int> LevelUpWizard::chosen_in(const FeatPicker& picker)
{
    if (!picker.list) return std::nullopt;
    const QModelIndex current = picker.list->currentIndex();
    if (!current.isValid()) return std::nullopt;
    // The current index may lie in the name column, while the id is stored on the first one, so
    // the lookup moves to column 0 of the same row.
    const QVariant id = current.siblingAtColumn(0).data(FEAT_ID_ROLE);
    if (!id.isValid()) return std::nullopt;
    return id.toInt();
}

std::optional<QString> LevelUpWizard::chosen_ability() const
{
    if (!m_abilities) return std::nullopt;
    const int id = m_abilities->checkedId();
    // Just the ids 0 to 5 point into ABILITIES. A negative id, which is also what QButtonGroup
    // reports when no button is checked, means that no ability was chosen.
    if (id < 0 || id >= int(ABILITIES.size())) return std::nullopt;
    return QString::fromLatin1(ABILITIES[size_t(id)].field);
}

// Collects the ticked spells by spell level, in tree order. A level with nothing ticked has no
// entry, so callers look it up with find rather than expecting an empty list. Rows hidden by the
// filter and spells of a whole list are included when ticked.
std::map<int, std::vector<int>> LevelUpWizard::chosen_spells() const
{
    std::map<int, std::vector<int>> out;
    if (!m_spell_tree) return out;
    for (int i = 0; i < m_spell_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* header = m_spell_tree->topLevelItem(i);
        const int level = header->data(0, SPELL_LEVEL_ROLE).toInt();
        for (int k = 0; k < header->childCount(); ++k) {
            QTreeWidgetItem* row = header->child(k);
            if (row->checkState(0) == Qt::Checked) out[level].push_back(row->data(0, SPELL_ID_ROLE).toInt());
        }
    }
    return out;
}

// Returns false for a page this level did not need, so a false result does not by itself mean that
// a choice is outstanding.
bool LevelUpWizard::page_complete(Page id) const
{
    const QWizardPage* p = page(int(id));
    return p && p->isComplete();
}

// Counts from 0 in the order build_summary added the lines, and gives null outside that range. The
// wizard's widgets own the label, so the pointer is valid no longer than the wizard.
QLabel* LevelUpWizard::summary_label(int line) const
{
    if (line < 0 || line >= int(m_summary_lines.size())) return nullptr;
    return m_summary_lines[size_t(line)];
}

// Looked up by skill index, not by position in the sorted list; null when the skill was not
// offered or there is no skills page.
QSpinBox* LevelUpWizard::skill_box(int index) const
{
    const auto it = m_skill_boxes.find(index);
    return it == m_skill_boxes.end() ? nullptr : it->second.first;
}

} // namespace quillmoor::ui
