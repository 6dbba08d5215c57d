// The Character screen's frame: the header above the tab strip, the sheet the tabs read through,
// and each tab's scroll area, built when the tab is first shown and updated in place after.
#include "quillmoor/ui/screens/character_screen.h"

#include "brinmarch/formats/bic_reader.h"
#include "brinmarch/formats/gff_reader.h"
#include "brinmarch/game_data/character.h"
#include "brinmarch/game_data/character_reference.h"
#include "brinmarch/rules/ability_breakdown.h"
#include "quillmoor/edits/character_edits.h"
#include "quillmoor/edits/character_rules.h"
#include "quillmoor/save/save_game.h"
#include "quillmoor/save/save_resources.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/kit/lifecycle.h"
#include "quillmoor/ui/kit/tab_order.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"
#include "quillmoor/ui/screens/character_abilities_tab.h"
#include "quillmoor/ui/screens/character_biography_tab.h"
#include "quillmoor/ui/screens/character_class_flows.h"
#include "quillmoor/ui/screens/character_details_tab.h"
#include "quillmoor/ui/screens/character_effects_tab.h"
#include "quillmoor/ui/screens/character_feats_tab.h"
#include "quillmoor/ui/screens/character_skills_tab.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace quillmoor::ui
{

namespace
{


// Makes a tab body with no parent, so the caller must give it an owner: `show_tab` passes it to
// the scroll area, `rebuild_tab` parents it to the viewport. The layout is handed out only when
// asked for, because the placeholder that `show_tab` makes is never filled.
QWidget* empty_body(QVBoxLayout** layout_out = nullptr)
{
    QWidget* body = transparent_widget();
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 8, 0);
    if (layout_out) *layout_out = layout;
    return body;
}

// A swatch that reports a press.
class Swatch : public QLabel
{
public:
    Swatch(std::function<void()> on_press) : m_on_press(std::move(on_press)) {}

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && m_on_press) {
            event->accept();
            // The press leads to `set_skin`, which can rebuild the header this swatch sits in.
            // Calling a local copy keeps the callable alive even if the swatch and its member go
            // meanwhile, and nothing after the call touches the swatch.
            auto fn = m_on_press;
            call_from_slot("sheet skin", fn);
            return;
        }
        QLabel::mousePressEvent(event);
    }

private:
    std::function<void()> m_on_press;
};

} // namespace

// Level 1 and anything below it begin at 0 without a look at the table; level 2 reads entry 1,
// level 3 entry 2. `xp_bar` calls this for both the current level and the one after it.
qint64 level_start_xp(qint64 level)
{
    // The game's level table, whose entry L - 1 is the experience at which level L begins.
    return level <= 1 ? 0 : brinmarch::BicFileReader::get_xp_for_level(level - 1);
}

// Builds the frame only. The tab strip has to exist before `refresh` runs, since that asks it for
// the current tab, and no tab gets its content until the screen is polished.
CharacterScreen::CharacterScreen(WindowServices& services, QWidget* parent)
    : SectionScreen(parent), m_services(services)
{
    own_style(this, QStringLiteral("background: %1;").arg(tok(Tok::APP_BG)));
    paints_own_background(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(26, 22, 26, 22);
    layout->setSpacing(20);

    m_header = transparent_widget();
    m_header_layout = new QHBoxLayout(m_header);
    m_header_layout->setContentsMargins(0, 0, 0, 0);
    m_header_layout->setSpacing(18);
    layout->addWidget(m_header);

    // The tabs in strip order; Abilities & Combat and Effects read the feats the Feats tab names.
    auto feats = std::make_unique<FeatsTab>(*this);
    // A borrowed pointer: `m_tab_pages` ends up owning the tab. Moving the `unique_ptr` later does
    // not move the tab itself, so this pointer and the references given to the other tabs stay
    // good.
    m_feats = feats.get();
    auto effects = std::make_unique<EffectsTab>(*this, *feats,
                                                [this](const QString& key) { set_effects_view(key); });
    m_effects = effects.get();
    std::vector<std::unique_ptr<CharacterTab>> pages;
    // Must come before `feats` is moved into the list, as the local pointer is null from then on
    // and `*feats` could not be taken.
    pages.push_back(std::make_unique<AbilitiesTab>(*this, *feats));
    pages.push_back(std::make_unique<DetailsTab>(*this));
    pages.push_back(std::make_unique<SkillsTab>(*this));
    pages.push_back(std::move(feats));
    pages.push_back(std::move(effects));
    pages.push_back(std::make_unique<BiographyTab>(*this));
    // A tab's scroll area is made when the tab is first shown: most of a screen's tabs never are.
    for (auto& page : pages) {
        Tab tab;
        tab.page = std::move(page);
        m_tab_pages.push_back(std::move(tab));
    }

    KeyedLabels labels;
    for (const Tab& t : m_tab_pages)
        labels.append({t.page->key(), t.page->label()});
    m_tabs = new TabStrip(labels);
    // The first value is set before `changed` is connected, so choosing it cannot run `show_tab`
    // while the screen is still half made.
    m_tabs->set_value(m_tab_pages.front().page->key());
    layout->addWidget(m_tabs);
    connect(m_tabs, &TabStrip::changed, this, [this] { show_tab(m_tabs->value()); });

    m_stack = new QStackedWidget;
    own_style(m_stack, QStringLiteral("background: transparent;"));
    // In place before the pages go in: every move of a styled tree restyles all of it.
    layout->addWidget(m_stack, 1);
    // Loads the record, builds the header and marks every tab stale. Its call to `show_tab` stops
    // early here because `m_polished` is still false.
    refresh();
}

CharacterScreen::~CharacterScreen() = default;

void CharacterScreen::add_class_level_flow()
{
    // The `ui::` is needed: inside the class the bare name finds this member, which takes no
    // argument, and hides the free function.
    ui::add_class_level_flow(*this);
}

void CharacterScreen::reclass_level_flow()
{
    ui::reclass_level_flow(*this);
}

QString CharacterScreen::current_tab() const
{
    return m_tabs->value();
}

// The first tab is built on the first Polish event, once the base class has handled it. The flag
// is raised before `show_tab`, which returns early while it is false, and it also keeps later
// Polish events from doing this again.
bool CharacterScreen::event(QEvent* event)
{
    const bool handled = SectionScreen::event(event);
    if (event->type() == QEvent::Polish && !m_polished) {
        m_polished = true;
        show_tab(current_tab());
    }
    return handled;
}

// `ensurePolished` delivers the Polish event that `event` answers by building the current tab.
// Callers can thus inspect the tab of a screen that has not been shown yet; once polished, this
// does nothing.
void CharacterScreen::build_chosen_tab() const
{
    if (!m_polished) const_cast<CharacterScreen*>(this)->ensurePolished();
}

// Asking about the current tab may build it first, so the answer is what a shown screen would
// give. Other tabs are not built by asking; they just report whether a rebuild is waiting.
bool CharacterScreen::is_stale(const QString& key) const
{
    if (key == current_tab()) build_chosen_tab();
    return m_stale.contains(key);
}

// Has the same side effect as `is_stale` for the current tab. Gives null for an unknown key. The
// pointer should not be held across a rebuild, which can put another body in its place.
QWidget* CharacterScreen::tab_body(const QString& key) const
{
    if (key == current_tab()) build_chosen_tab();
    for (const Tab& t : m_tab_pages)
        if (t.page->key() == key) return t.body;
    return nullptr;
}

// Returns a pointer into `m_tab_pages`, which is filled in the constructor and not resized
// afterwards here, so it stays valid; null when no tab has the key.
CharacterScreen::Tab* CharacterScreen::find_tab(const QString& key)
{
    for (Tab& t : m_tab_pages)
        if (t.page->key() == key) return &t;
    return nullptr;
}

// Points `m_player` at the record to read: the session's module tree when one is open, otherwise
// the root of a loose file kept in `m_loose`. The pointer is borrowed either way, so it is taken
// again on each refresh and each tab rebuild.
void CharacterScreen::load_player()
{
    // Cleared before anything else, so the early returns for no save, no character file or a file
    // that won't open leave null, not a pointer into the document being dropped.
    m_player = nullptr;
    m_loose.reset();
    try {
        if (SaveEditor* open = m_services.current_session()) {
            m_player = &SaveEditor::player_struct(open->module_tree());
            return;
        }
        // Nothing is staged without a session, so the loose character file says the same.
        const SaveGame* save = m_services.save();
        const std::optional<QString> path = save ? save->player_bic() : std::nullopt;
        if (!path) return;
        QFile file(*path);
        if (!file.open(QIODevice::ReadOnly)) return;
        m_loose = brinmarch::read_gff(read_save_file(file));
        m_player = &m_loose->root;
    } catch (const std::exception& e) {
        log_failure("character record", e);
        // Pointer and document go together, since `m_player` may point into `m_loose`.
        m_player = nullptr;
        m_loose.reset();
    }
}

// Rereads everything, but rebuilds only the header and the current tab; the other tabs wait,
// marked stale, until they are chosen. If the summary can't be read, the header and tabs are given
// a null `info` and must cope with it.
void CharacterScreen::refresh()
{
    load_player();
    std::shared_ptr<const brinmarch::CharacterInfo> info;
    try {
        info = m_services.character_info();
    } catch (const std::exception& e) {
        log_failure("character summary", e);
    }
    build_header(info.get());
    // All are marked before `show_tab` runs, because it rebuilds a tab only if it finds its key
    // here.
    for (const Tab& t : m_tab_pages)
        m_stale.insert(t.page->key());
    show_tab(current_tab());
    update_markers();
}

namespace
{

// What survives when the screen is replaced, passed around inside a `std::any`. The scroll
// position belongs to the tab named in `tab`; those of the other tabs are not kept.
struct CharacterScreenState {
    QString tab;
    QString skin;
    QString effects_view;
    int scrolled = 0;
};

} // namespace

std::any CharacterScreen::capture_state() const
{
    CharacterScreenState state;
    state.tab = current_tab();
    state.skin = m_skin;
    state.effects_view = effects_view();
    // A tab without a scroll area yet has nothing to measure, and `scrolled` stays 0.
    for (const Tab& t : m_tab_pages)
        if (t.page->key() == state.tab && t.area) state.scrolled = t.area->verticalScrollBar()->value();
    return state;
}

void CharacterScreen::restore_state(const std::any& any)
{
    // The pointer form of `any_cast` gives null for an empty value or another type instead of
    // throwing, and the screen is then left as it is.
    const auto* state = std::any_cast<CharacterScreenState>(&any);
    if (!state) return;
    // Compared before the members are overwritten. Skin and view are set directly, not through
    // `set_skin` and `set_effects_view`, so that a change in both costs one refresh, and no change
    // costs none.
    const bool same_look = state->skin == m_skin && state->effects_view == effects_view();
    m_skin = state->skin;
    m_effects->set_view(state->effects_view);
    if (!same_look) refresh();
    show_tab(state->tab);
    if (state->scrolled == 0) return;
    // Comes after `show_tab`, which is what makes the scroll area of a tab not shown before.
    for (Tab& t : m_tab_pages)
        if (t.page->key() == state->tab && t.area) scroll_to(t.area, state->scrolled, 0);
}

// Before the screen is polished this only records the choice in the strip, and `event` builds that
// tab later. An unknown key changes nothing.
void CharacterScreen::show_tab(const QString& key)
{
    Tab* tab = find_tab(key);
    if (!tab) return;
    // Setting the strip can signal `changed` and so enter this method again; the inner call finds
    // the values equal and does not set it a second time.
    if (m_tabs->value() != key) m_tabs->set_value(key);
    if (!m_polished) return;
    if (!tab->area) {
        tab->area = plain_scroll_area();
        m_stack->addWidget(tab->area);
        // An empty placeholder, so that `update` and the scroll area have a widget to work with
        // until the first build replaces it.
        tab->body = empty_body();
        tab->area->setWidget(tab->body);
    }
    // Done before the stack switches, so the tab comes into view with its current content.
    if (m_stale.contains(key)) rebuild_tab(*tab);
    m_stack->setCurrentWidget(tab->area);
    // Rows rebuilt in place, and a header built anew, rejoin the Tab chain where they are shown.
    keep_tab_order(this);
}

// Brings one tab up to date by the cheapest way that works: leave it alone if its inputs match
// those it was built from, let the page update its body in place, or build a new body. The stale
// mark goes in each case.
void CharacterScreen::rebuild_tab(Tab& tab)
{
    std::shared_ptr<const brinmarch::CharacterInfo> info;
    try {
        info = m_services.character_info();
    } catch (const std::exception& e) {
        log_failure("character summary", e);
    }
    // The record is taken again before the page is asked for its inputs, since the tabs read it
    // through this screen.
    load_player();
    const QString key = tab.page->key();
    // Updated where they stand when they can be: building a tab anew takes a while.
    std::optional<TabInputs> inputs = tab.page->inputs(info.get());
    // Left as it is when the edit changed nothing it shows.
    if (inputs && tab.built_from && tab.built_body == tab.body && *tab.built_from == *inputs) {
        m_stale.remove(key);
        return;
    }
    // A page that returns false has asked for a full build, which follows.
    if (tab.page->update(tab.body, info.get())) {
        m_stale.remove(key);
        return;
    }
    QVBoxLayout* layout = nullptr;
    QWidget* body = empty_body(&layout);
    // Built where it will be shown: moving a built tree under the window's sheet restyles all of it.
    body->hide();
    body->setParent(tab.area->viewport());
    // The old body stays the scroll area's widget while the new one is filled out of sight;
    // `set_scroll_widget` then swaps them.
    tab.page->build(layout, info.get());
    set_scroll_widget(tab.area, body);
    tab.body = body;
    // The inputs are stored with the body they describe, and the shortcut above checks both. A
    // page that gives no inputs never takes that shortcut.
    if (inputs) {
        tab.built_body = body;
        tab.built_from = std::move(inputs);
    }
    // Removed last, so a build that throws leaves the tab stale and it is tried again the next
    // time it is shown.
    m_stale.remove(key);
}

// Sets the strip's marks for staged edits from the ledger, not from the tabs, so a tab that was
// never built is marked too.
void CharacterScreen::update_markers()
{
    const QSet<QString> fields = staged_fields();
    const bool skills = !staged_skills(staged_rows()).empty();
    const bool feats = !staged_feats(staged_rows()).empty();
    // Current hit points count towards the abilities tab, as does a staged edit to any field
    // listed in `ABILITIES`.
    bool abilities = fields.contains(QStringLiteral("CurrentHitPoints"));
    for (const auto& a : ABILITIES)
        abilities = abilities || fields.contains(QString::fromLatin1(a.field));
    m_tabs->set_dirty(QStringLiteral("abilities"), abilities);
    m_tabs->set_dirty(QStringLiteral("skills"), skills);
    m_tabs->set_dirty(QStringLiteral("feats"), feats);
    m_tabs->set_dirty(QStringLiteral("biography"), fields.contains(QStringLiteral("FirstName")) ||
                                                       fields.contains(QStringLiteral("LastName")));
}

// --- reads

qint64 CharacterScreen::field_value(const QString& field, qint64 fallback)
{
    try {
        SaveEditor* open = m_services.current_session();
        // With no session there are no edits to read, so the caller's fallback stands, usually the
        // value from the character summary.
        if (!open) return fallback;
        for (const CharacterField& f : player_fields(*open))
            if (f.field == field) {
                // The field's value is a variant; one that holds something other than an integer
                // counts as absent and gives the fallback.
                if (const auto* v = std::get_if<qint64>(&f.value)) return *v;
                return fallback;
            }
    } catch (const std::exception& e) {
        log_failure("staged field", e);
    }
    return fallback;
}

const Ledger& CharacterScreen::staged_rows() const
{
    // Static, so the reference returned when no session is open outlives the call.
    static const Ledger none;
    SaveEditor* s = m_services.current_session();
    return s ? s->pending_ledger() : none;
}

// No session and a failed read look the same to the caller: an empty list. Only the failure is
// logged.
std::vector<PendingChange> CharacterScreen::pending() const
{
    try {
        if (SaveEditor* s = m_services.current_session()) return s->pending_changes();
    } catch (const std::exception& e) {
        log_failure("pending changes", e);
    }
    return {};
}

QSet<QString> CharacterScreen::staged_fields() const
{
    QSet<QString> out;
    // Qualified because the member of the same name would hide the free function that reads the
    // ledger.
    for (const QString& field : quillmoor::staged_fields(staged_rows()))
        out.insert(field);
    return out;
}

// The result is empty when there is no session, the field has no original value, that value is not
// an integer, or reading it throws. Callers can't tell these apart.
std::optional<qint64> CharacterScreen::original_value(const QString& field) const
{
    try {
        if (SaveEditor* s = m_services.current_session())
            if (auto v = original_field_value(*s, field))
                if (const auto* n = std::get_if<qint64>(&*v)) return *n;
    } catch (const std::exception& e) {
        log_failure("saved field value", e);
    }
    return std::nullopt;
}

QSet<QString> CharacterScreen::editable_fields()
{
    // The number fields the character family edits that this record holds.
    QSet<QString> out;
    // Without a record no field passes the test below, and the set comes back empty.
    const GffStruct* record = player();
    for (const IntFieldSpec& spec : CHARACTER_FIELDS)
        if (record && record->contains(spec.label)) out.insert(QString::fromLatin1(spec.label));
    return out;
}

rules::Limits CharacterScreen::limits(const QString& field, const brinmarch::CharacterInfo* info)
{
    std::optional<brinmarch::GffType> type;
    // The stored field's type is passed on to `limits_for`; with no record or no such field it
    // stays empty. A missing `info` likewise goes in as level 0 and 0 hit points.
    if (const GffStruct* record = player())
        if (const auto* f = record->field(field.toLatin1())) type = f->type;
    const bool strict = m_services.rule_mode() == QLatin1String("strict");
    return rules::limits_for(field, type, strict, info ? int(info->level) : 0, info ? info->hit_points : 0);
}

// The race and class rows under the names the sheet gives them (the game's "Half-Orc", not the
// table's HalfOrc).
std::vector<brinmarch::AbilityTotal>
CharacterScreen::named_as_the_sheet(std::vector<brinmarch::AbilityTotal> totals, const GffStruct& record,
                                    const brinmarch::RaceTable* races, const brinmarch::ClassTable* classes)
{
    // Maps the text a breakdown row carries to the text the sheet shows. The keys must match what
    // `ability_breakdown` writes into `source`, fallbacks included, or the row keeps its old name.
    std::map<QString, QString> names;
    if (races)
        if (const auto race = record.get_int("Race")) {
            const QString label = races->label(int(*race));
            names[label.isEmpty() ? QStringLiteral("Race %1").arg(*race) : label] =
                brinmarch::race_name(*race);
        }
    if (classes) {
        const std::function<QString(qint64)> class_name = class_namer(m_services);
        for (const auto& [id, level] : brinmarch::character_classes(record)) {
            const QString label = classes->label(id);
            // The level is part of both key and name: a class labelled Fighter at level 4 is
            // looked up as "Fighter 4", and class 57 with no label at level 3 as "Class 57 3".
            const QString level_text = QLatin1Char(' ') + QString::number(level);
            names[(label.isEmpty() ? QStringLiteral("Class %1").arg(id) : label) + level_text] =
                class_name(id) + level_text;
        }
    }
    // Only race and class rows are renamed, so a component of another kind that happens to carry
    // the same text keeps it. Rows without a match are left alone.
    for (brinmarch::AbilityTotal& t : totals)
        for (brinmarch::Component& c : t.components)
            if (c.kind == brinmarch::ComponentKind::Race || c.kind == brinmarch::ComponentKind::Class)
                if (const auto it = names.find(c.source); it != names.end()) c.source = it->second;
    return totals;
}

std::vector<brinmarch::AbilityTotal> CharacterScreen::breakdown()
{
    const GffStruct* record = player();
    if (!record) return {};
    try {
        std::shared_ptr<const brinmarch::RaceTable> races;
        std::shared_ptr<const brinmarch::ClassTable> classes;
        // A failure here leaves null whichever table was not loaded, and the breakdown goes on
        // without it. If only the class table fails, the race table is still used.
        try {
            races = m_services.race_table();
            classes = m_services.class_table();
        } catch (const std::exception& e) {
            // A save without its archive still shows its loose character file's own scores.
            log_failure("race and class tables", e);
        }
        std::vector<brinmarch::AbilityTotal> totals =
            brinmarch::ability_breakdown(*record, races.get(), {}, classes.get());
        return named_as_the_sheet(std::move(totals), *record, races.get(), classes.get());
    } catch (const std::exception& e) {
        log_failure("ability breakdown", e);
    }
    return {};
}

qint64 CharacterScreen::score(const QString& field, const brinmarch::CharacterInfo* info)
{
    // The order of preference is the session's field value, then the summary's ability score, then
    // 10.
    qint64 fallback = 10;
    if (info) {
        auto it = info->abilities.find(field);
        if (it != info->abilities.end()) fallback = it->second;
    }
    return field_value(field, fallback);
}

// --- header

QString CharacterScreen::header_key(const brinmarch::CharacterInfo* info)
{
    // Every input of the header but the values of the facts line and the XP bar, in one string.
    QStringList key{m_skin, tok(Tok::APP_BG), tok(Tok::TEXT_2), tok(Tok::TEXT_3), tok(Tok::GOLD),
                    tok(Tok::ICON_CHIP)};
    // The swatches are painted in these colours, so a changed colour has to give a new key and a
    // rebuilt header.
    for (const SkinSwatch& s : skin_swatches())
        key << s.skin + s.colour;
    // The separator keeps neighbouring parts from running together, so "ab", "c" and "a", "bc"
    // give different keys. Keys with a character also get a prefix that tells them from this one.
    if (!info) return key.join(QChar(0x1f));
    key << info->name << classes_line(*info, m_services) << info->deity << info->portrait_resref;
    // The resolved path is part of the key as well as the portrait's name, so the header is
    // rebuilt when the same name leads to another file.
    try {
        if (!info->portrait_resref.trimmed().isEmpty())
            key << m_services.portrait_path(info->portrait_resref, m_services.save()).value_or(QString());
    } catch (const std::exception&) {
        // Only the cache key: the portrait box reads it again, logs the failure and shows its placeholder.
        key << QStringLiteral("(unreadable)");
    }
    return QStringLiteral("character") + key.join(QChar(0x1f));
}

// The values that can change without rebuilding the header. Alignment is compared as its displayed
// name, so a shift that stays within the same name counts as no change. Level comes from the
// summary alone, while the others prefer the session's value.
CharacterScreen::HeaderValues CharacterScreen::header_values(const brinmarch::CharacterInfo& info)
{
    const qint64 law = field_value(QStringLiteral("LawfulChaotic"), info.alignment_lawful_chaotic);
    const qint64 good = field_value(QStringLiteral("GoodEvil"), info.alignment_good_evil);
    return {brinmarch::alignment_name(law, good),
            QStringLiteral("Gold: ") + grouped(field_value(QStringLiteral("Gold"), info.gold)),
            field_value(QStringLiteral("Experience"), info.experience), info.level};
}

// Does the least it can: nothing when key and values match, new texts and perhaps a new XP bar
// when only the values differ, and a full rebuild otherwise.
void CharacterScreen::build_header(const brinmarch::CharacterInfo* info)
{
    // An edit the header does not show leaves it as it is; one of its gold, alignment or
    // experience changes only those, as a Details edit does.
    const QString key = header_key(info);
    const std::optional<HeaderValues> values = info ? std::optional(header_values(*info)) : std::nullopt;
    // The count check makes sure an empty header is built whatever the stored key says.
    if (key == m_header_key && m_header_layout->count() > 0) {
        if (values == m_header_values) return;
        if (values && m_alignment_badge && m_gold_label && m_xp_bar && m_header_column) {
            m_alignment_badge->setText(values->alignment);
            m_gold_label->setText(values->gold);
            // `m_header_values` can be read here: the same key with values present means the last
            // header was also built for a character.
            if (values->experience != m_header_values->experience || values->level != m_header_values->level) {
                // The position is looked up before the old bar is retired, so that the new one
                // takes its place between the facts line and the skin switcher.
                const int at = m_header_column->indexOf(m_xp_bar);
                if (at >= 0) {
                    // Read while the old bar is still in place. The new bar is shown at once only
                    // if the old one was on screen.
                    const bool shown = m_xp_bar->isVisible();
                    retire(m_xp_bar);
                    m_xp_bar = xp_bar(values->experience, values->level);
                    m_header_column->insertWidget(at, m_xp_bar);
                    if (shown) m_xp_bar->show();
                }
            }
            // If the bar is not in the column, the short way has failed, and control falls through
            // to the full rebuild.
            if (m_header_column->indexOf(m_xp_bar) >= 0) {
                m_header_values = values;
                return;
            }
        }
    }
    m_header_key = key;
    m_header_values = values;
    clear_layout(m_header_layout);
    m_header_layout->addWidget(
        portrait_box(m_services, info, 76, QStringLiteral("PORTRAIT"), 8, gold_border(0.4), RADIUS_PANEL), 0,
        Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    m_header_layout->addLayout(column, 1);
    m_header_column = column;
    const QString name = info ? info->name.trimmed() : QString();
    QLabel* title = heading(name.isEmpty() ? QStringLiteral("(unnamed)") : name, 22);
    title->setObjectName(QStringLiteral("character_name"));
    column->addWidget(title);
    // The old widgets went with the cleared layout, so their pointers must not be kept. Without a
    // character they stay null, which also rules out the short way above.
    m_alignment_badge = nullptr;
    m_gold_label = nullptr;
    m_xp_bar = nullptr;
    if (info) {
        auto* facts = new QHBoxLayout;
        facts->setSpacing(12);
        column->addLayout(facts);
        const QString colour = tok(Tok::TEXT_2);
        facts->addWidget(text_label(classes_line(*info, m_services), UI_FAMILY, 13, colour));
        auto* badge = new QLabel(values->alignment);
        badge->setObjectName(QStringLiteral("alignment_badge"));
        own_style(badge,
                  QStringLiteral("color: %1; background: %2; border: 1px solid %3; border-radius: %4px; "
                                 "padding: 2px 7px; font-family: %5; font-size: %6; font-weight: 600;")
                      .arg(tok(Tok::GOLD), gold_tint(0.18), gold_border(0.4))
                      .arg(RADIUS_BADGE)
                      .arg(QLatin1String(UI_FAMILY), font_px(11)));
        facts->addWidget(badge);
        m_alignment_badge = badge;
        if (!info->deity.isEmpty())
            facts->addWidget(text_label(QStringLiteral("Deity: ") + info->deity, UI_FAMILY, 13, colour));
        QLabel* gold = text_label(values->gold, UI_FAMILY, 13, colour);
        gold->setObjectName(QStringLiteral("header_gold"));
        facts->addWidget(gold);
        m_gold_label = gold;
        facts->addStretch(1);
        m_xp_bar = xp_bar(values->experience, values->level);
        column->addWidget(m_xp_bar);
    }
    column->addWidget(skin_switcher());
    column->addStretch(1);
}

// Shows progress within the current level, not from zero. If the level starts at 3000 and the next
// at 6000, 4500 experience gives a fraction of 0.5 and stretches of 500 and 500.
QWidget* CharacterScreen::xp_bar(qint64 experience, qint64 level)
{
    QWidget* holder = transparent_widget();
    holder->setObjectName(QStringLiteral("xp_bar"));
    holder->setFixedWidth(340);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    const qint64 start = level_start_xp(level);
    const qint64 next = level_start_xp(level + 1);
    // At least 1, so two levels with the same start can't cause a division by zero. The clamp
    // below handles experience outside the level: less than its start shows an empty bar, more
    // than the next start a full one.
    const qint64 span = std::max<qint64>(1, next - start);
    const double fraction = std::clamp(double(experience - start) / double(span), 0.0, 1.0);

    auto* track = new QFrame;
    track->setFixedHeight(6);
    own_style(track, QStringLiteral("background: %1; border-radius: 3px;").arg(hairline(0.08)));
    auto* track_layout = new QHBoxLayout(track);
    track_layout->setContentsMargins(0, 0, 0, 0);
    track_layout->setSpacing(0);
    auto* fill = new QFrame;
    fill->setObjectName(QStringLiteral("xp_fill"));
    own_style(fill, QStringLiteral("background: %1; border-radius: 3px;").arg(tok(Tok::GOLD)));
    auto* rest = new QWidget;
    // The bar is drawn by two widgets sharing the track in thousandths. `rest` keeps a stretch of
    // at least 1, so a full bar is 1000 to 1.
    const int filled = int(fraction * 1000);
    const int remainder = std::max(1, int((1.0 - fraction) * 1000));
    track_layout->addWidget(fill, filled);
    track_layout->addWidget(rest, remainder);
    // A stretch of 0 alone does not take a widget out of the layout, so an empty bar hides its
    // fill.
    if (filled == 0) fill->hide();
    row->addWidget(track, 1);
    // Past the next level's start a "/ threshold" reads as if the count had run over: say what it
    // means instead.
    const QString goal = experience >= next ? QStringLiteral(" — ready to level up")
                                            : QStringLiteral(" / ") + grouped(next);
    // Reaching the threshold exactly counts as ready: with a next start of 6000, 5999 still shows
    // the goal and 6000 does not.
    QLabel* text = text_label(QStringLiteral("XP ") + grouped(experience) + goal, MONO_FAMILY, 11, tok(Tok::TEXT_3));
    text->setObjectName(QStringLiteral("xp_text"));
    row->addWidget(text);
    return holder;
}

QWidget* CharacterScreen::skin_switcher()
{
    QWidget* holder = transparent_widget();
    holder->setObjectName(QStringLiteral("skin_switcher"));
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(text_label(QStringLiteral("Sheet skin"), UI_FAMILY, 11, tok(Tok::TEXT_3)));
    for (const SkinSwatch& s : skin_swatches()) {
        // Copied because the press handler runs long after this loop's reference is gone.
        const QString key = s.skin;
        auto* swatch = new Swatch([this, key] { set_skin(key); });
        swatch->setObjectName(QStringLiteral("swatch_") + key);
        swatch->setFixedSize(22, 22);
        swatch->setCursor(Qt::PointingHandCursor);
        // The gold ring is fixed when the swatch is made. It moves to another swatch because the
        // skin is part of the header key, so choosing one rebuilds the header.
        const bool current = key == m_skin;
        own_style(swatch, QStringLiteral("background: %1; border: %2px solid %3; border-radius: 11px;")
                              .arg(s.colour)
                              .arg(current ? 2 : 1)
                              .arg(current ? tok(Tok::GOLD) : hairline(0.25)));
        QString label = key;
        // Indexing the first character needs a string that has one.
        if (!label.isEmpty()) label[0] = label[0].toUpper();
        set_tooltip(swatch, label + QStringLiteral(" sheet skin (appearance only)"));
        row->addWidget(swatch);
    }
    row->addStretch(1);
    return holder;
}

// The full refresh marks all tabs stale, so those not on screen are brought up to date for the new
// skin when next shown.
void CharacterScreen::set_skin(const QString& key)
{
    m_skin = key;
    refresh();
}

QString CharacterScreen::effects_view() const
{
    return m_effects->view();
}

// The Effects tab holds the chosen view; the screen only passes it on and refreshes.
// `capture_state` reads it back through `effects_view`.
void CharacterScreen::set_effects_view(const QString& key)
{
    m_effects->set_view(key);
    refresh();
}

} // namespace quillmoor::ui
