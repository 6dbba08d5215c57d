// The Character screen's Skills tab: each skill's rank beside its total, under a filter, the rows
// replaced in place where an edit changed their numbers.
#include "quillmoor/ui/screens/character_skills_tab.h"

#include "brinmarch/formats/bic_reader.h"
#include "brinmarch/game_data/character.h"
#include "brinmarch/game_data/character_reference.h"
#include "brinmarch/game_data/hak_stack.h"
#include "brinmarch/rules/ability_breakdown.h"
#include "brinmarch/rules/prerequisites.h"
#include "quillmoor/edits/character_edits.h"
#include "quillmoor/edits/character_rules.h"
#include "quillmoor/edits/items.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/kit/lifecycle.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"
#include "quillmoor/ui/screens/character_sheet.h"
#include "quillmoor/ui/screens/character_tab_kit.h"
#include "quillmoor/ui/services/staging.h"
#include "quillmoor/ui/services/window_services.h"
#include "quillmoor/views/derived_views.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace quillmoor::ui
{

namespace
{

// The rank column: a stepper while editing, else a number.
constexpr int SKILL_STEPPER_W = 56 + 2 * 28 + 2;
// Shared by the rank label and the Rank caption, so the numbers line up under it. While editing,
// the caption takes SKILL_STEPPER_W instead, which comes to 114.
constexpr int SKILL_RANK_W = 64;

// The skill rows' one sheet: the kit's list row and the labels' looks, addressed by the part each
// widget plays.
QString skill_rows_qss()
{
    const QString text = label_qss(UI_FAMILY, 13, tok(Tok::TEXT));
    // Starts with a space because build() appends it to the panel's own sheet. The text holds the
    // palette's colours, so update() also compares it to notice a changed palette. In the total's
    // rule the weight follows the shared label style, so that it wins.
    return QStringLiteral(" QFrame[skillpart=\"row\"] { background: transparent; border: none;"
                          " border-bottom: 1px solid %1; }"
                          " QLabel[skillpart=\"name\"], QLabel[skillpart=\"rank\"] { %2 }"
                          " QLabel[skillpart=\"breakdown\"] { %3 }"
                          " QLabel[skillpart=\"total\"] { %2 font-weight: 700; }")
        .arg(hairline(0.06), text, label_qss(MONO_FAMILY, 11, tok(Tok::TEXT_3)));
}

} // namespace

// CharacterSheet is abstract and can only be held by reference, so the sheet has to outlive this
// tab.
SkillsTab::SkillsTab(CharacterSheet& sheet) : m_sheet(sheet), m_services(sheet.services()) {}

// Gives each ability field its score from the sheet plus what the breakdown adds to it: a score of
// 16 with one matching entry that adds 2 comes out as 18. skill_lines() feeds the result to
// skill_totals().
std::map<QString, int> SkillsTab::scores_in_play(const brinmarch::CharacterInfo* info)
{
    const auto totals = m_sheet.breakdown();
    std::map<QString, int> out;
    for (const char* f : brinmarch::ABILITY_FIELDS) {
        const QString field = QString::fromLatin1(f);
        qint64 value = m_sheet.score(field, info);
        // Every entry for the field counts; a field without one keeps its plain score.
        for (const auto& t : totals)
            if (t.field == field) value += t.added();
        // Clamped while still 64 bits wide, since a plain cast could wrap: 3000000000 becomes
        // 2147483647 here, not a negative score.
        out[field] = int(std::clamp<qint64>(value, INT_MIN, INT_MAX));
    }
    return out;
}

// What one skill row shows, so that a row whose numbers are the same stays.
struct SkillsTab::SkillLine {
    // The skill's identity: totals, staged edits and the row's object name go by it, while the
    // position in the list follows the sorted names.
    int index = 0;
    QString name;
    qint64 rank = 0;
    bool dirty = false;
    // False when the totals could not be worked out or hold nothing for this skill. The breakdown,
    // total and detail then keep their defaults, and the row leaves those columns out.
    bool has_total = false;
    QString breakdown;
    qint64 total = 0;
    QString detail;
    std::optional<rules::Limits> limits; // set while editing
    // Compares every field, so anything a row displays must be a field here, or update() would
    // keep a row that is out of date.
    bool operator==(const SkillLine&) const = default;
};

// The Skills tab's rows as built, with what each shows, so that a staged edit replaces only the
// rows whose numbers it changed.
struct SkillsTab::SkillRows {
    struct Row {
        SkillLine line;
        QPointer<QFrame> widget;
    };
    // Clears itself when the widget is destroyed, so update() can tell that these rows are gone.
    QPointer<QWidget> body;
    QPointer<QWidget> panel;
    // A plain pointer that is good only while the panel lives, so check the panel before using it.
    QVBoxLayout* list = nullptr;
    // What the rows were built with: another mode or palette builds the tab anew.
    bool editing = false;
    QString sheet;
    std::vector<Row> rows;
    // In the rows' order.
    FilterRows filter_rows = std::make_shared<std::vector<FilterRow>>();
};

// Works out the content of all rows without touching a widget, for both build() and update().
// Empty when the skills can't be read or there are none. Failures over class skills or totals are
// logged and only thin out the lines.
std::optional<std::vector<SkillsTab::SkillLine>> SkillsTab::skill_lines(const brinmarch::CharacterInfo* info)
{
    const bool editing = m_services.editing();
    // Class skills only bound the rank steppers, which exist only while editing.
    std::set<int> class_skills;
    if (editing && info) {
        try {
            if (const std::optional<brinmarch::HakStack> stack = m_services.hak_stack()) {
                std::set<int> ids;
                for (const brinmarch::ClassLevel& c : info->classes)
                    ids.insert(int(c.class_id));
                class_skills = brinmarch::class_skill_ids(*stack, ids);
            }
        } catch (const std::exception& e) {
            // An empty set makes every skill count as a class skill further down, so a failure
            // here still leaves each stepper with limits.
            log_failure("class skills", e);
            class_skills.clear();
        }
    }
    const auto skills = record_read(m_services, m_sheet.player(), "skills",
                                    [](const GffStruct& p) { return player_skills(p); });
    if (!skills || skills->empty()) return std::nullopt;

    std::map<int, SkillTotal> totals;
    try {
        // Worn items that can't be read count as none, so the totals still appear, without the
        // gear's share.
        const auto items = record_read(m_services, m_sheet.player(), "worn items",
                                       [](const GffStruct& p) { return player_items(p); });
        const std::optional<brinmarch::HakStack> stack = m_services.hak_stack();
        for (SkillTotal& t :
             skill_totals(*skills, scores_in_play(info), items.value_or(std::vector<EditableItem>{}),
                          m_services.game_root(), stack ? &*stack : nullptr))
            totals[t.index] = std::move(t);
    } catch (const std::exception& e) {
        // Without totals the rows still show name and rank.
        log_failure("skill totals", e);
        totals.clear();
    }

    const std::set<int> staged = staged_skills(m_sheet.pending());
    const bool strict = m_services.rule_mode() == QLatin1String("strict");
    const int level = info ? int(info->level) : 0;

    // Points into the skills read above, which must stay unchanged until the lines are made.
    std::vector<const EditableSkill*> order;
    for (const EditableSkill& s : *skills)
        order.push_back(&s);
    // Sorted by name regardless of case, with equal names left in the order they were read. The
    // order has to be repeatable because update() matches lines to built rows by position.
    std::stable_sort(order.begin(), order.end(), [](const EditableSkill* a, const EditableSkill* b) {
        return a->name.toLower() < b->name.toLower();
    });
    std::vector<SkillLine> out;
    out.reserve(order.size());
    for (const EditableSkill* s : order) {
        SkillLine l;
        l.index = s->index;
        l.name = s->name;
        l.rank = s->rank;
        l.dirty = staged.count(s->index) > 0;
        if (auto it = totals.find(s->index); it != totals.end()) {
            l.has_total = true;
            l.breakdown = it->second.breakdown();
            l.total = it->second.total();
            l.detail = it->second.detail();
        }
        if (editing) {
            const bool class_skill = class_skills.empty() || class_skills.count(s->index) > 0;
            // Set only while editing; skill_row() takes the presence of limits as its cue to make
            // a stepper instead of a label.
            l.limits = rules::skill_limits(strict, level, class_skill);
        }
        out.push_back(std::move(l));
    }
    return out;
}

// Makes one row at position `at` of the list, for a first build and for a replacement alike. The
// layout's widget becomes its parent and owner.
QFrame* SkillsTab::skill_row(QBoxLayout* into, int at, const SkillLine& l)
{
    auto* row = styled_part(new QFrame, "skillpart", "row");
    row->setObjectName(QStringLiteral("skill_") + QString::number(l.index));
    into->insertWidget(at, row);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(14, 8, 14, 8);
    h->setSpacing(12);
    if (l.dirty) h->addWidget(status_dot());
    QLabel* name = part_label(l.name, "skillpart", "name");
    name->setObjectName(QStringLiteral("name"));
    h->addWidget(name, 1);
    if (l.has_total) {
        QLabel* parts = part_label(l.breakdown, "skillpart", "breakdown");
        parts->setObjectName(QStringLiteral("breakdown"));
        h->addWidget(parts);
        h->addSpacing(12);
        QLabel* total = part_label(QString::number(l.total), "skillpart", "total");
        total->setObjectName(QStringLiteral("total"));
        // The same width as the Total caption in build(), which keeps the column aligned.
        total->setFixedWidth(46);
        total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        set_tooltip(total, l.detail);
        h->addWidget(total);
        h->addSpacing(12);
    }
    if (l.limits) {
        const rules::Limits& lim = *l.limits;
        StepperSpec spec;
        spec.minimum = lim.minimum;
        // Never below the minimum or zero, because a negative number cast to unsigned turns huge:
        // limits of 0 and -1 give a maximum of 0, limits of 0 and 10 give 10.
        spec.maximum = std::uint64_t(std::max<qint64>({lim.minimum, lim.maximum, 0}));
        spec.value = WholeNumber(l.rank);
        spec.keep_outside = true;
        spec.tooltip = lim.reason;
        // The same 56 that SKILL_STEPPER_W starts from; change them together or the Rank caption
        // drifts off the steppers.
        spec.width = 56;
        // build() adds the stepper's style to the panel's sheet while editing, so the stepper
        // needs none of its own.
        spec.styled_by_parent = true;
        // Copied because the callback runs long after the line passed in, which belongs to the
        // caller's local list, is gone.
        const int index = l.index;
        const QString where = l.name;
        spec.on_commit = [this, index, where](WholeNumber v) {
            // A value that doesn't fit a signed number stages nothing.
            if (auto n = v.to_signed())
                stage_edit(m_services, m_sheet.widget(),
                           [&](SaveEditor& session) { set_skill_rank(session, index, *n, where); });
        };
        // Made in its row, so that its parts are styled once.
        auto* step = new Stepper(spec, row);
        step->setObjectName(QStringLiteral("stepper"));
        h->addWidget(step);
    } else {
        QLabel* rank = part_label(QString::number(l.rank), "skillpart", "rank");
        rank->setObjectName(QStringLiteral("rank"));
        rank->setFixedWidth(SKILL_RANK_W);
        rank->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        h->addWidget(rank);
    }
    return row;
}

void SkillsTab::build(QVBoxLayout* layout, const brinmarch::CharacterInfo* info)
{
    layout->setSpacing(10);
    // Dropped before anything can return early, so that update() refuses to work on rows of an
    // earlier build, also when there is no skill list.
    m_skill_rows.reset();
    const bool editing = m_services.editing();
    const auto lines = skill_lines(info);
    if (!lines) {
        layout->addWidget(body(QStringLiteral("This character has no skill list."), tok(Tok::TEXT_2)));
        layout->addStretch(1);
        return;
    }

    const int rank_width = editing ? SKILL_STEPPER_W : SKILL_RANK_W;
    Panel* panel = list_panel();
    panel->setObjectName(QStringLiteral("skill_panel"));
    // One sheet over all the rows and their steppers rather than a sheet of each one's own.
    panel->setStyleSheet(panel->styleSheet() + skill_rows_qss() + (editing ? stepper_qss() : QString()));
    // Each part goes in where it is shown before it is filled: every move of a styled tree
    // restyles all of it.
    const int filter_at = layout->count();
    layout->addWidget(panel);
    auto rows = std::make_shared<SkillRows>();
    // update() compares this with the body it is given, so the layout must already be installed on
    // its widget.
    rows->body = layout->parentWidget();
    rows->panel = panel;
    rows->list = panel->body_layout();
    rows->editing = editing;
    rows->sheet = skill_rows_qss();
    for (const SkillLine& l : *lines) {
        QFrame* row = skill_row(rows->list, rows->list->count(), l);
        // Both lists grow together: update() uses one index for the row and its filter entry.
        rows->rows.push_back({l, row});
        rows->filter_rows->push_back({row, l.name.toLower()});
    }

    // Made after the rows because it takes their filter list, then inserted above the panel. With
    // the header put in next, the order is filter, header, panel.
    layout->insertWidget(filter_at, filter_field(QStringLiteral("skill_filter"), QStringLiteral("Filter skills…"),
                                                 rows->filter_rows, m_skill_filter));
    m_skill_rows = std::move(rows);
    QWidget* header = transparent_widget();
    layout->insertWidget(filter_at + 1, header);
    auto* hh = new QHBoxLayout(header);
    // The side margins match those of the rows, as the spacings below match the gaps between their
    // columns.
    hh->setContentsMargins(14, 0, 14, 0);
    hh->setSpacing(0);
    hh->addWidget(cap_label(QStringLiteral("Skill")), 1);
    hh->addWidget(cap_label(QStringLiteral("Breakdown")));
    hh->addSpacing(12);
    QLabel* total_caption = cap_label(QStringLiteral("Total"));
    total_caption->setFixedWidth(46);
    total_caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    hh->addWidget(total_caption);
    hh->addSpacing(12);
    QLabel* rank_caption = cap_label(QStringLiteral("Rank"));
    rank_caption->setFixedWidth(rank_width);
    rank_caption->setAlignment((editing ? Qt::AlignHCenter : Qt::AlignRight) | Qt::AlignVCenter);
    hh->addWidget(rank_caption);
    layout->addWidget(body(
        QStringLiteral(
            "Total is rank + the skill's key ability modifier + bonuses from equipped gear; hover one to "
            "see every part. The modifier comes from the ability score in play, which is how your race, "
            "class levels and any PRC templates reach a skill — none of them has skill columns of its "
            "own. Feat and spell effects are not included: the save stores only ranks, and the rest is "
            "the engine's to recompute."),
        tok(Tok::TEXT_3), 11.5));
    layout->addStretch(1);
}

// Brings the built rows up to date and replaces only those that differ. False means the rows can't
// be patched and the tab needs a full build; some rows may already have been replaced by then.
bool SkillsTab::update(const QWidget* body, const brinmarch::CharacterInfo* info)
{
    SkillRows* rows = m_skill_rows.get();
    if (!rows || !body || rows->body != body || !rows->panel) return false;
    if (rows->editing != m_services.editing() || rows->sheet != skill_rows_qss()) return false;
    const auto lines = skill_lines(info);
    // Rows are paired by position, so the counts must agree. A changed order is still handled,
    // since index and name are part of the comparison.
    if (!lines || lines->size() != rows->rows.size()) return false;
    // A row added to a panel already on screen doesn't appear at once by itself and is shown
    // below; in a hidden panel it appears along with the panel.
    const bool shown = rows->panel->isVisible();
    for (std::size_t i = 0; i < lines->size(); ++i) {
        SkillRows::Row& kept = rows->rows[i];
        const SkillLine& line = (*lines)[i];
        const Stepper* step = kept.widget ? kept.widget->findChild<Stepper*>() : nullptr;
        // A stepper still holding clicks of its own is built anew, as a rebuild always did.
        if (kept.widget && kept.line == line && (!step || step->value() == WholeNumber(line.rank))) continue;
        // Looked up while the old row is still in the layout, so that the new one takes its place.
        // A destroyed row gives -1 and ends the update.
        const int at = kept.widget ? rows->list->indexOf(kept.widget) : -1;
        if (at < 0) return false;
        retire(kept.widget);
        kept.line = line;
        kept.widget = skill_row(rows->list, at, line);
        // Changed inside the shared list, the same one filter_field() was given, so the entry no
        // longer points to the retired row.
        FilterRow& filter = (*rows->filter_rows)[i];
        filter = {kept.widget.data(), line.name.toLower()};
        // A new row knows nothing of the filter text already typed, so it is applied here;
        // otherwise an edit could bring a filtered-out row back into view.
        if (!m_skill_filter.trimmed().isEmpty())
            kept.widget->setVisible(filter_keeps(filter, m_skill_filter));
        else if (shown)
            kept.widget->show();
    }
    return true;
}

} // namespace quillmoor::ui
