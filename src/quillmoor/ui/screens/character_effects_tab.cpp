// The Character screen's Effects tab: the record's effects as the save stores them, or, in the
// bonuses view, where each of its numbers comes from as far as the save says.
#include "quillmoor/ui/screens/character_effects_tab.h"

#include "brinmarch/formats/bic_reader.h"
#include "brinmarch/game_data/hak_stack.h"
#include "brinmarch/game_data/item_property_tables.h"
#include "quillmoor/edits/items.h"
#include "quillmoor/ui/kit/lifecycle.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"
#include "quillmoor/ui/screens/character_feats_tab.h"
#include "quillmoor/ui/screens/character_sheet.h"
#include "quillmoor/ui/screens/character_tab_kit.h"
#include "quillmoor/ui/services/window_services.h"
#include "quillmoor/views/derived_views.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>
#include <memory>
#include <string_view>
#include <utility>

namespace quillmoor::ui
{

namespace
{

// Width in pixels of the source name column. The label is fixed to it and the name is elided to
// it, so both uses must keep the same value for the amounts and labels to line up.
constexpr int SOURCE_COLUMN = 176;

// One group of gear bonuses: its subject and summary over a line per source.
QFrame* bonus_group_row(const BonusGroup& g)
{
    auto* row = new QFrame;
    row->setObjectName(QStringLiteral("bonus_group"));
    // The row draws only its bottom border. add_gear_groups stacks the rows without spacing, so
    // these lines are what separates one group from the next.
    own_style(row,
              QStringLiteral("background: transparent; border: none; border-bottom: 1px solid %1;")
                  .arg(hairline(0.06)));
    auto* col = new QVBoxLayout(row);
    col->setContentsMargins(14, 9, 14, 9);
    col->setSpacing(5);
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    head->addWidget(text_label(g.subject, UI_FAMILY, 13, tok(Tok::TEXT), 600), 1);
    QLabel* summary = text_label(g.summary(), UI_FAMILY, 12.5, tok(Tok::GOLD), 700);
    // The tooltip appears only when something is really lost: with a limit of 12, a total of 14
    // gets it and a total of exactly 12 does not. A group without a limit is explained only when
    // its sum differs from its largest bonus, so a single source of +3, where both are 3, stays
    // without a tooltip.
    if (g.limit() && g.total() && *g.total() > *g.limit())
        set_tooltip(summary,
                    QStringLiteral("NWN adds these item bonuses up to +%1 and drops the rest.")
                        .arg(*g.limit()));
    else if (!g.limit() && g.largest() && g.total() != g.largest())
        set_tooltip(
            summary,
            QStringLiteral("NWN does not add up item bonuses of this kind, so the sum is shown beside "
                           "the largest rather than instead of it."));
    head->addWidget(summary);
    col->addLayout(head);
    // The lines follow the order of the contributions as they come in the group; nothing is sorted
    // or merged here.
    for (const Contribution& c : g.contributions) {
        auto* line = new QHBoxLayout;
        line->setContentsMargins(10, 0, 0, 0);
        line->setSpacing(8);
        QLabel* source = text_label(c.source, UI_FAMILY, 11.5, tok(Tok::TEXT_3));
        source->setObjectName(QStringLiteral("source"));
        source->setFixedWidth(SOURCE_COLUMN);
        // The sheet's font is known once polished; cut the name to the column.
        source->ensurePolished();
        // Eliding needs the font the label will be drawn with, so it has to follow
        // ensurePolished(). The tooltip below keeps the full name for when the text was cut.
        source->setText(source->fontMetrics().elidedText(c.source, Qt::ElideRight, SOURCE_COLUMN));
        set_tooltip(source, c.source);
        line->addWidget(source);
        line->addWidget(text_label(c.label(), UI_FAMILY, 12, tok(Tok::TEXT_2)), 1);
        // A contribution may carry no number. It then shows only its source and label, which is
        // different from an amount of 0, which is printed.
        if (c.amount) {
            QLabel* amount = text_label(signed_text(*c.amount), MONO_FAMILY, 11.5, tok(Tok::TEXT_2));
            if (*c.amount < 0)
                set_tooltip(amount,
                            QStringLiteral(
                                "A penalty. The property is stored as a positive magnitude on a "
                                "\"Decreased …\" property, which is why its description reads +."));
            line->addWidget(amount);
        }
        col->addLayout(line);
    }
    return row;
}

// The gear bonuses by category, or a line saying there are none.
void add_gear_groups(QVBoxLayout* v, const ActiveBonuses& bonuses)
{
    // The grouping is computed once and kept, since both the loop and the check for an empty
    // result need it.
    const auto categories = bonuses.by_category();
    for (const auto& [category, groups] : categories) {
        v->addWidget(cap_label(category));
        auto* panel = new Panel(nullptr, -1, 0);
        panel->body_layout()->setSpacing(0);
        for (const BonusGroup& g : groups)
            panel->body_layout()->addWidget(bonus_group_row(g));
        v->addWidget(panel);
    }
    // Tests the grouped result rather than the item list, so worn items that grant nothing also
    // lead to this message.
    if (categories.empty())
        v->addWidget(body(QStringLiteral("Nothing equipped on this character grants a magical property."),
                          tok(Tok::TEXT_2)));
}

// Where the rest comes from: the class facts the record stores.
void add_class_panel(QVBoxLayout* v, const ActiveBonuses& bonuses)
{
    v->addWidget(cap_label(QStringLiteral("Classes")));
    auto* classes = new Panel(nullptr, -1, 14);
    classes->setObjectName(QStringLiteral("classes_panel"));
    classes->body_layout()->setSpacing(6);
    classes->body_layout()->addWidget(text_label(
        bonuses.classes.isEmpty() ? QStringLiteral("—") : bonuses.classes.join(QStringLiteral(" · ")),
        UI_FAMILY, 13, tok(Tok::TEXT)));
    auto* facts = new QHBoxLayout;
    facts->setSpacing(20);
    // One column per fact, in stored order. The minimum width keeps short values such as a single
    // digit from crowding their neighbours, and the stretch after the loop pushes the columns to
    // the left.
    for (const auto& [label, value] : bonuses.class_facts) {
        QWidget* column = transparent_widget();
        column->setMinimumWidth(120);
        auto* c = new QVBoxLayout(column);
        c->setContentsMargins(0, 0, 0, 0);
        c->setSpacing(2);
        c->addWidget(cap_label(label));
        c->addWidget(text_label(value, UI_FAMILY, 17, tok(Tok::TEXT), 700));
        c->addWidget(text_label(QStringLiteral("stored on the record"), UI_FAMILY, 10.5, tok(Tok::TEXT_3)));
        facts->addWidget(column);
    }
    facts->addStretch(1);
    classes->body_layout()->addLayout(facts);
    // The wording says four, while the loop above shows whatever class_facts holds, so a change to
    // that list has to be carried into this text by hand.
    classes->body_layout()->addWidget(
        body(QStringLiteral("These four are the numbers the record stores, quoted as-is — what the engine "
                            "folded into them before "
                            "writing is not recorded. Everything else a class grants — bonus attacks, sneak "
                            "dice, aura effects — "
                            "it recomputes on load and never writes down at all."),
             tok(Tok::TEXT_3), 11.5));
    v->addWidget(classes);
}

// Shows a count only, never a value per feat. Its text refers to gear feats listed above, so this
// panel has to be added after add_gear_groups.
void add_feat_panel(QVBoxLayout* v, const ActiveBonuses& bonuses)
{
    v->addWidget(cap_label(QStringLiteral("Feats")));
    auto* feat_panel = new Panel(nullptr, -1, 14);
    feat_panel->body_layout()->addWidget(
        body(QString::number(bonuses.feat_count) +
                 QStringLiteral(
                     " feats on this character. The save records which feats you have, never what each one "
                     "contributes — that is the rules engine's arithmetic, so no feat is credited with a "
                     "number here. "
                     "Feats handed out by your gear are listed above under \"Feats granted by gear\"."),
             tok(Tok::TEXT_2)));
    v->addWidget(feat_panel);
}

// Lists the effects that can be tied to a spell and only counts the others. With five effects of
// which two are not attributed, it shows three lines and then a note beginning "2 of the 5".
void add_ongoing_panel(QVBoxLayout* v, const ActiveBonuses& bonuses)
{
    v->addWidget(cap_label(QStringLiteral("Ongoing effects")));
    auto* ongoing = new Panel(nullptr, -1, 14);
    ongoing->setObjectName(QStringLiteral("ongoing_panel"));
    ongoing->body_layout()->setSpacing(6);
    int unnamed = 0;
    for (const SpellEffect& e : bonuses.spell_effects) {
        // An effect without attribution is counted before its name or caster level is used, so no
        // line with an empty name is added.
        if (!e.attributed) {
            ++unnamed;
            continue;
        }
        ongoing->body_layout()->addWidget(
            text_label(e.name + QStringLiteral(" — caster level ") + QString::number(e.caster_level),
                       UI_FAMILY, 12.5, tok(Tok::TEXT)));
    }
    // There are three outcomes: no effects at all gives "None running.", some unnamed ones give
    // the note with the count, and if every effect was attributed the lines above stand alone.
    if (bonuses.spell_effects.empty())
        ongoing->body_layout()->addWidget(body(QStringLiteral("None running."), tok(Tok::TEXT_2)));
    else if (unnamed > 0)
        ongoing->body_layout()->addWidget(body(
            QString::number(unnamed) + QStringLiteral(" of the ") +
                QString::number(bonuses.spell_effects.size()) +
                QStringLiteral(
                    " effects on this character name no spell. What each one changes is stored against the "
                    "engine's internal effect enum, which this editor deliberately does not guess at — see "
                    "the "
                    "Active effects view for the raw entries."),
            tok(Tok::TEXT_2)));
    v->addWidget(ongoing);
}

} // namespace

// The tab keeps references to the sheet, its services and the feats tab and owns none of them, so
// all three must outlive it.
EffectsTab::EffectsTab(CharacterSheet& sheet, FeatsTab& feats, std::function<void(const QString&)> choose_view)
    : m_sheet(sheet), m_services(sheet.services()), m_feats(feats), m_choose_view(std::move(choose_view))
{
}

// Builds the view switch and then only the view that m_view names. Picking the other view does not
// change m_view here: the choice goes to m_choose_view, and the tab shows it once set_view has
// been called and the tab is built again.
void EffectsTab::build(QVBoxLayout* layout, const brinmarch::CharacterInfo* info)
{
    layout->setSpacing(12);
    auto* row = new QHBoxLayout;
    auto* views = new SegmentedControl({{QStringLiteral("active"), QStringLiteral("Active effects")},
                                        {QStringLiteral("bonuses"), QStringLiteral("Active bonuses")}});
    views->setObjectName(QStringLiteral("effects_view"));
    // The value is set before the signal is connected, so showing the current view cannot be
    // mistaken for the player choosing one.
    views->set_value(m_view);
    QObject::connect(views, &SegmentedControl::changed, m_sheet.widget(), [this, views] {
        // The key is copied out of the control first, so the callback does not depend on the
        // control still being there if the choice leads to a rebuild.
        const QString key = views->value();
        call_from_slot("effects view", [&] { m_choose_view(key); });
    });
    row->addWidget(views);
    row->addStretch(1);
    layout->addLayout(row);
    // Any key other than "bonuses" falls back to the active effects. inputs() makes the same test
    // and must stay in step with this one.
    layout->addWidget(m_view == QLatin1String("bonuses") ? bonuses_view(info)
                                                                 : active_effects_view());
    layout->addStretch(1);
}

// The returned widget has no parent yet; it gets one when build() adds it to the layout.
QWidget* EffectsTab::active_effects_view()
{
    QWidget* holder = transparent_widget();
    auto* v = new QVBoxLayout(holder);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    std::vector<EffectEntry> entries;
    try {
        // Without a record the list simply stays empty. A failed read is logged and ends the same
        // way, so both show the message for no effects.
        if (const GffStruct* record = m_sheet.player()) entries = read_effects(*record);
    } catch (const std::exception& e) {
        log_failure("effects", e);
        entries.clear();
    }
    if (entries.empty()) {
        v->addWidget(body(QStringLiteral("No active effects on this character."), tok(Tok::TEXT_2)));
        return holder;
    }
    auto* panel = new Panel(nullptr, -1, 0);
    panel->body_layout()->setSpacing(0);
    // Identical effects are folded into one row with their count, so the panel may have fewer rows
    // than the save has entries.
    for (const auto& [entry, count] : collapse_effects(entries)) {
        auto* line = new QFrame;
        line->setObjectName(QStringLiteral("effect_row"));
        own_style(line, QStringLiteral("background: transparent; border: none; border-bottom: 1px solid %1;")
                            .arg(hairline(0.06)));
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(14, 9, 14, 9);
        h->setSpacing(12);
        // The title takes the first name available: the spell, then the tag, then the raw type. An
        // effect with neither spell nor tag and type 7 reads "Effect type 7".
        QString title = !entry.spell.isEmpty() ? entry.spell
                        : !entry.tag.isEmpty() ? entry.tag
                                               : QStringLiteral("Effect type ") + QString::number(entry.type);
        // The count goes in front only for repeats: three copies read "3×" before the title, and a
        // single one has no prefix.
        if (count > 1) title = QString::number(count) + QStringLiteral("×  ") + title;
        QLabel* t = text_label(title, UI_FAMILY, 13, tok(Tok::TEXT));
        t->setObjectName(QStringLiteral("title"));
        if (count > 1)
            set_tooltip(t, QStringLiteral("The save carries ") + QString::number(count) +
                               QStringLiteral(" identical copies of this effect."));
        h->addWidget(t, 1);
        // The tag gets its own label only when the spell has taken the title. Without this check
        // an effect with just a tag would show it twice.
        if (!entry.spell.isEmpty() && !entry.tag.isEmpty())
            h->addWidget(text_label(entry.tag, UI_FAMILY, 12, tok(Tok::TEXT_2)));
        // A caster level of 0 is left out rather than printed.
        if (entry.caster_level != 0) {
            QLabel* level = text_label(QStringLiteral("caster level ") + QString::number(entry.caster_level),
                                       UI_FAMILY, 12.5, tok(Tok::TEXT_2));
            level->setObjectName(QStringLiteral("caster_level"));
            h->addWidget(level);
        }
        // Half a second rounds away from zero, as std::llround does.
        QLabel* left = text_label(entry.duration == 0 ? QStringLiteral("permanent")
                                                      : QString::number(std::llround(entry.duration)) +
                                                            QStringLiteral("s left"),
                                  UI_FAMILY, 12.5, tok(Tok::TEXT_2));
        // Only a duration of exactly 0 reads as permanent. One of 0.4 rounds down and shows "0s
        // left", and one of 12.5 shows "13s left".
        left->setObjectName(QStringLiteral("duration"));
        h->addWidget(left);
        QLabel* ids = text_label(QStringLiteral("type ") + QString::number(entry.type) + QLatin1Char('/') +
                                     QString::number(entry.subtype),
                                 MONO_FAMILY, 10.5, tok(Tok::TEXT_3));
        set_tooltip(ids,
                    QStringLiteral(
                        "The engine's internal effect type and subtype, exactly as the save stores them. "
                        "They are not the EFFECT_TYPE_* constants scripts use — that is a different enum — "
                        "so this editor shows the numbers rather than a wrong name."));
        h->addWidget(ids);
        panel->body_layout()->addWidget(line);
    }
    v->addWidget(panel);
    v->addWidget(
        body(QStringLiteral(
                 "Read-only — the engine derives these from equipped items, active feats and ongoing "
                 "spells. To change one, edit the item, feat or spell that grants it. Effect types are "
                 "shown as raw ids on purpose: the number a save stores is the engine's internal effect "
                 "type, which is a different enum from the EFFECT_TYPE_* constants scripts see, so naming "
                 "them from those would be confidently wrong."),
             tok(Tok::TEXT_3), 12));
    return holder;
}

// Collects each source in its own try block, so that one that cannot be read is logged and left
// out while the others still reach active_bonuses.
ActiveBonuses EffectsTab::read_bonuses(const brinmarch::CharacterInfo* info)
{
    std::vector<EditableItem> items;
    std::vector<PlayerFeat> feats;
    try {
        // The session's record while one is open, else the loose file's: both say the same.
        if (const GffStruct* record = m_sheet.player()) {
            // The items are already filled when the feats are read. If that second step throws,
            // the handler clears both, so the view never works from half of this pair.
            items = player_items(*record);
            feats = m_feats.named_feats();
        }
    } catch (const std::exception& e) {
        log_failure("worn items and feats", e);
        items.clear();
        feats.clear();
    }
    // Read apart from the items and feats, so a fault in the effect list does not cost the gear
    // bonuses, nor the other way round.
    std::vector<EffectRecord> records;
    try {
        if (const GffStruct* record = m_sheet.player()) records = read_effect_records(*record);
    } catch (const std::exception& e) {
        log_failure("effects", e);
        records.clear();
    }
    // Held until the function returns, because active_bonuses is handed only the raw pointer. That
    // pointer is null when the tables could not be loaded.
    std::shared_ptr<const brinmarch::ItemPropertyTables> tables;
    try {
        tables = m_services.property_tables();
    } catch (const std::exception& e) {
        log_failure("item property tables", e); // the effects show their raw ids
    }
    // Stays an empty function when there is no hak stack or reading it fails, and is passed on in
    // that state.
    ArmourClassTypeFunction ac_types;
    try {
        if (const std::optional<brinmarch::HakStack> stack = m_services.hak_stack())
            ac_types = armour_class_types(*stack);
    } catch (const std::exception& e) {
        log_failure("armour class kinds", e);
    }
    return active_bonuses(
        items, feats, info, records, [this](const EditableItem& item) { return m_services.item_name(item); },
        tables.get(), ac_types);
}

QWidget* EffectsTab::bonuses_view(const brinmarch::CharacterInfo* info)
{
    QWidget* holder = transparent_widget();
    auto* v = new QVBoxLayout(holder);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    // Read once for the whole view, so the four sections below describe the same state of the
    // record.
    const ActiveBonuses bonuses = read_bonuses(info);

    v->addWidget(body(
        QStringLiteral("Where your numbers come from, as far as the save says. Each line names the item that "
                       "grants it."),
        tok(Tok::TEXT_2)));
    // The gear comes first because the feat panel's text points back up to it.
    add_gear_groups(v, bonuses);
    add_class_panel(v, bonuses);
    add_feat_panel(v, bonuses);
    add_ongoing_panel(v, bonuses);

    // The limits in this text are typed in, while the tooltips in bonus_group_row take theirs from
    // the group. A changed limit has to be updated here as well.
    v->addWidget(body(
        QStringLiteral(
            "Scope: these are the bonuses your equipped gear grants, read straight off the items. NWN adds "
            "up item bonuses to an ability (to +12), a saving throw (to +20), a skill (to +50) and dodge "
            "armour class (to +20); armour class of any other type takes only the largest. Elsewhere a group "
            "with more than one source shows both the largest and the sum rather than picking for you. Feats, class abilities and untagged spell effects are "
            "listed but carry no number: working out what they contribute means running the game's rules, "
            "which this editor does not do."),
        tok(Tok::TEXT_3), 11.5));
    return holder;
}

// Gathers what the current view is made from: plain values go into the key and the record's lists
// are kept beside it. Whatever a view starts to read from the record should be added here too.
std::optional<TabInputs> EffectsTab::inputs(const brinmarch::CharacterInfo* info)
{
    TabInputs in;
    // The text colours are part of the key because the labels are given them when they are built,
    // so another palette calls for new labels. The last part tells a missing character summary
    // from a present one.
    QStringList parts{tok(Tok::TEXT), tok(Tok::TEXT_2), tok(Tok::TEXT_3), QString::number(info != nullptr)};
    const GffStruct* record = m_sheet.player();
    // The active view reads the record's effects, and the bonuses view the worn items, the feats
    // and the class facts as well.
    parts << m_view;
    const bool bonuses = m_view == QLatin1String("bonuses");
    for (const char* list : {"EffectList", "Equip_ItemList", "FeatList"}) {
        // Compared as a string_view, since comparing the two char pointers would test addresses
        // and not the text. The active view keeps only "EffectList", while the bonuses view keeps
        // all three.
        if (!bonuses && std::string_view(list) != "EffectList") continue;
        const brinmarch::GffList* found = record ? record->get_list(list) : nullptr;
        // A missing list is stored below as an empty one, so this flag is what tells the two
        // apart: "0" for missing and "1" for present but empty.
        parts << QString::number(found != nullptr);
        in.lists.push_back(found ? *found : brinmarch::GffList());
    }
    // Only the bonuses view shows the class facts, so a change to a saving throw leaves the key of
    // the active view as it was.
    if (bonuses && info)
        parts << classes_line(*info, m_services) << QString::number(info->base_attack_bonus)
              << QString::number(info->save_fortitude) << QString::number(info->save_reflex)
              << QString::number(info->save_will);
    // The separator keeps neighbouring parts distinct. Without it, values 1 and 23 would join to
    // the same text as 12 and 3.
    in.key = parts.join(QChar(0x1f));
    return in;
}

} // namespace quillmoor::ui
