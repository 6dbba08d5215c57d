/*
 * Builds the character page: a header with portrait, facts and skin swatches, above a strip of six
 * tabs whose pages are made when first shown. Reads come from the open session's tree, so staged
 * edits show at once, or from the loose character file when no session is open. A refresh reloads
 * that record, rebuilds the header if its inputs changed, marks the tabs stale and brings just the
 * current one up to date; the others wait until they are picked. Keys made from the displayed
 * inputs decide whether a part stays, is updated in place or is built anew. Ability edits go out
 * through stage_edit, and the abilities card must be made before the combat panel, which reads the
 * Dexterity in play that the card leaves behind.
 */
#include "quillmoor/ui/editor/screens/character_screen.h"

#include "brinmarch/formats/bic_reader.h"
#include "brinmarch/game_data/character.h"
#include "brinmarch/game_data/character_reference.h"
#include "brinmarch/game_data/game_names.h"
#include "brinmarch/game_data/hak_stack.h"
#include "brinmarch/game_data/item_property_tables.h"
#include "brinmarch/rules/ability_breakdown.h"
#include "brinmarch/rules/spell_resistance.h"
#include "quillmoor/edits/character_edits.h"
#include "quillmoor/edits/character_rules.h"
#include "quillmoor/edits/class_levels.h"
#include "quillmoor/edits/derived_views.h"
#include "quillmoor/edits/items.h"
#include "quillmoor/save/save_game.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/editor/lifecycle.h"
#include "quillmoor/ui/editor/repair_actions.h"
#include "quillmoor/ui/editor/screens/character_class_flows.h"
#include "quillmoor/ui/editor/screens/character_tabs.h"
#include "quillmoor/ui/editor/staging.h"
#include "quillmoor/ui/editor/tokens.h"
#include "quillmoor/ui/editor/widgets.h"
#include "quillmoor/ui/icons/icons.h"

#include <QAbstractButton>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string_view>

namespace quillmoor::ui
{

namespace
{

// The key identifies a tab in show_tab, rebuild_tab and update_markers, while the label is only
// what the strip displays. The key is decoded as Latin-1 and the label as UTF-8, so a label may
// hold characters outside ASCII but a key should not.
struct TabSpec {
    const char* key;
    const char* label;
};
// The order here is the order of the strip, and the first entry is the tab selected at start. The
// keys are repeated as literals in rebuild_tab and update_markers: a tab added or renamed here
// alone would be shown with an empty body and get no staged marker.
constexpr std::array<TabSpec, 6> TABS{{{"abilities", "Abilities & Combat"},
                                       {"details", "Details"},
                                       {"skills", "Skills"},
                                       {"feats", "Feats"},
                                       {"effects", "Effects"},
                                       {"biography", "Biography"}}};

// The field is the name used on the character record, in the summary's ability map and in the keys
// of staged changes; the label is for people.
struct AbilitySpec {
    const char* field;
    const char* label;
};
// This order fixes the order of the ability lines. update_abilities pairs new lines with the built
// ones by index, so both have to come from this same array.
constexpr std::array<AbilitySpec, 6> ABILITIES{{{"Str", "Strength"},
                                                {"Dex", "Dexterity"},
                                                {"Con", "Constitution"},
                                                {"Int", "Intelligence"},
                                                {"Wis", "Wisdom"},
                                                {"Cha", "Charisma"}}};

// The kind that marks a pending change as an edit of a record field. staged_fields keeps changes
// of this kind and takes the field name from the first element of their key.
const QString CHAR_FIELD = QStringLiteral("char-field");

// Turns a component's kind into the word put in brackets in the ability tooltip. A kind not listed
// passes through as it is, so a new one still shows something.
QString kind_word(const QString& kind)
{
    if (kind == QLatin1String("race")) return QStringLiteral("race");
    if (kind == QLatin1String("template")) return QStringLiteral("template");
    if (kind == QLatin1String("item")) return QStringLiteral("worn");
    return kind;
}

// A label in one family, size and colour; weight 0 keeps the family's normal weight.
QLabel* text_label(const QString& text, const char* family, double size, const QString& colour,
                   int weight = 0)
{
    auto* l = new QLabel(literal(text));
    // The format is fixed to plain text before the final setText, so a name holding characters
    // such as < or & appears as typed and is not read as markup.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    QString qss = label_qss(family, size, colour);
    if (weight > 0) qss += QStringLiteral(" font-weight: %1;").arg(weight);
    own_style(l, qss);
    return l;
}

// Makes a tab page with its layout already installed. The layout is handed out only on request:
// show_tab wants a bare placeholder, whereas rebuild_tab needs the layout to fill it.
QWidget* empty_body(QVBoxLayout** layout_out = nullptr)
{
    QWidget* body = transparent_widget();
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 8, 0);
    if (layout_out) *layout_out = layout;
    return body;
}

// Empties a layout by taking its first item until none is left, going down into nested layouts.
// takeAt hands the item over to the caller, so each branch deletes what it took. Deleting a
// widget's item does not delete the widget, which is why the widget goes to retire separately.
void clear_layout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            retire(w);
            delete item;
        } else if (QLayout* nested = item->layout()) {
            clear_layout(nested);
            // A nested layout is its own layout item, so this one delete frees both; deleting item
            // as well would free the same object twice.
            delete nested;
        } else {
            delete item;
        }
    }
}

QFrame* divider()
{
    auto* line = new QFrame;
    line->setFixedHeight(1);
    own_style(line, QStringLiteral("background: %1; border: none;").arg(hairline(0.12)));
    return line;
}

// Callers log here and then carry on with an empty or fallback value, so one unreadable part of a
// save does not take the whole screen down.
void log_failure(const char* what, const std::exception& e)
{
    std::fprintf(stderr, "Character screen: %s: %s\n", what, e.what());
}

// Named through the save's own game and haks, so a hak's class reads as the class picker names it.
QString classes_line(const brinmarch::CharacterInfo& info, WindowServices& services)
{
    std::shared_ptr<const brinmarch::GameNames> names;
    // A failure to read the haks is logged and leaves names null, which selects the default
    // reference below. The line is then still built, from the default names.
    try {
        if (const std::optional<brinmarch::HakStack> stack = services.hak_stack())
            names = brinmarch::GameNames::for_stack(*stack);
    } catch (const std::exception& e) {
        log_failure("class names", e);
    }
    // When names is set, the reference is obtained from it, so the shared pointer is kept in scope
    // until the loop below has finished with the reference.
    const brinmarch::CharacterReference& reference =
        names ? names->reference() : brinmarch::default_reference();
    QStringList parts;
    for (const auto& c : info.classes)
        parts << brinmarch::class_name(c.class_id, reference) + QLatin1Char(' ') + QString::number(c.level);
    // Two classes read like "Fighter 5, Wizard 3", in the order of the record's summary. A
    // character without classes gives a dash, so the label is never blank.
    return parts.isEmpty() ? QStringLiteral("—") : parts.join(QStringLiteral(", "));
}

// The ability lines' one sheet, set on the sheet card: each line's frame and labels, addressed by
// the part each widget plays, rather than a sheet of each widget's own.
QString ability_lines_qss()
{
    const QString bold = QStringLiteral(" font-weight: 700;");
    // Builds one rule such as QLabel[abilitypart="name"] { … }. The three strings go into a single
    // arg call, which substitutes them in one pass, so a percent sign inside the declarations is
    // not taken for another placeholder.
    auto rule = [](const char* type, const char* part, const QString& declarations) {
        return QStringLiteral(" %1[abilitypart=\"%2\"] { %3 }")
            .arg(QLatin1String(type), QLatin1String(part), declarations);
    };
    // Shared by the plain and the staged line, so staging an edit changes the background alone and
    // the row keeps its border and size.
    const QString line = QStringLiteral("border: none; border-bottom: 1px solid %1; border-radius: 6px;")
                             .arg(hairline(0.08));
    const QString sheet_text = tok(Tok::SHEET_TEXT);
    return rule("QFrame", "line", QStringLiteral("background: transparent; ") + line) +
           rule("QFrame", "line-staged", QStringLiteral("background: %1; ").arg(gold_tint(0.12)) + line) +
           rule("QLabel", "chip",
                QStringLiteral("border: 1px solid %1; border-radius: 11px; background: transparent; color: %1; "
                               "font-family: %2; font-size: %3; font-weight: 700;")
                    .arg(tok(Tok::GOLD), QLatin1String(UI_FAMILY), font_px(9))) +
           rule("QLabel", "name", label_qss(UI_FAMILY, 13.5, sheet_text)) +
           rule("QLabel", "before",
                label_qss(UI_FAMILY, 13, tok(Tok::TEXT_3)) + QStringLiteral(" text-decoration: line-through;")) +
           rule("QLabel", "score", label_qss(UI_FAMILY, 15, sheet_text) + bold) +
           rule("QLabel", "score-staged", label_qss(UI_FAMILY, 15, tok(Tok::GOLD)) + bold) +
           rule("QLabel", "in-play", label_qss(UI_FAMILY, 15, tok(Tok::GOLD)) + bold) +
           rule("QLabel", "up", label_qss(UI_FAMILY, 13, tok(Tok::GREEN)) + bold) +
           rule("QLabel", "down", label_qss(UI_FAMILY, 13, tok(Tok::DANGER)) + bold);
}

template <class W>
W* ability_part(W* widget, const char* which)
{
    // The property has to be set before the widget is first styled. Qt matches attribute selectors
    // when it polishes a widget and does not look again when a dynamic property changes later,
    // which is also why a changed line is replaced by a new one.
    widget->setProperty("abilitypart", QString::fromLatin1(which));
    paints_own_background(widget);
    return widget;
}

// Sets no style of its own: its look comes from the card's sheet through the part name. Outside
// the sheet card such a label would fall back to the inherited style.
QLabel* ability_label(const QString& text, const char* which)
{
    auto* l = new QLabel;
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    return ability_part(l, which);
}

// A swatch that reports a press.
class Swatch : public QLabel
{
public:
    // The callback runs on a left press, not on release. An empty callback is allowed and leaves
    // the swatch behaving like an ordinary label.
    Swatch(std::function<void()> on_press) : m_on_press(std::move(on_press)) {}

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && m_on_press) {
            event->accept();
            // Choosing a skin rebuilds the header, which retires this very swatch. Running a local
            // copy keeps the callable and what it captured alive even if the member goes away
            // during the call.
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

// The value with all 32 low bits set. Masking with it before comparing catches both forms of
// "none": 4294967295 itself, and -1 widened to 64 bits, since -1 & 4294967295 is 4294967295. A
// real id such as 42 is unchanged by the mask and passes.
constexpr qint64 NO_ID = 4294967295;
// Used both as the fixed width of a source label and as the width its text is cut to. The two must
// agree, or names would be clipped without an ellipsis or shortened too early.
constexpr int SOURCE_COLUMN = 176;

// Turns each struct of the record's EffectList into an entry, in stored order. A record without
// the list gives an empty result, and a missing type or subtype becomes 0 instead of dropping the
// entry.
std::vector<EffectEntry> read_effects(const brinmarch::GffStruct& player)
{
    std::vector<EffectEntry> out;
    const brinmarch::GffList* list = player.get_list("EffectList");
    if (!list) return out;
    for (const brinmarch::GffStruct& e : list->structs) {
        EffectEntry entry;
        if (const auto* tag = e.get_bytes("CustomTag")) entry.tag = brinmarch::gff_text::decode(*tag);
        entry.type = e.get_int("Type").value_or(0);
        entry.subtype = e.get_int("SubType").value_or(0);
        // Compared as the unsigned value it is stored as: all bits set means none.
        if (auto spell = e.get_int("SpellId"); spell && (*spell & NO_ID) != NO_ID)
            entry.spell = brinmarch::default_reference().spell_name(*spell);
        if (auto level = e.get_int("CasterLevel"); level && (*level & NO_ID) != NO_ID)
            entry.caster_level = *level;
        // The duration is tried as a real number first and as an integer second, so either stored
        // form is accepted. When neither is there the entry keeps its initial duration.
        if (auto d = e.get_real("Duration"))
            entry.duration = *d;
        else if (auto n = e.get_int("Duration"))
            entry.duration = double(*n);
        out.push_back(entry);
    }
    return out;
}

// Groups equal entries and counts them, keeping the order in which each first appears: A, B, A
// becomes A with 2 and B with 1. Each entry is searched for among the groups found so far, so the
// cost grows with entries times distinct groups.
std::vector<std::pair<EffectEntry, int>> collapse_effects(const std::vector<EffectEntry>& entries)
{
    std::vector<std::pair<EffectEntry, int>> out;
    for (const EffectEntry& e : entries) {
        auto it = std::find_if(out.begin(), out.end(), [&](const auto& p) { return p.first == e; });
        if (it != out.end())
            ++it->second;
        else
            out.push_back({e, 1});
    }
    return out;
}

// The score is clamped to a million either way before it is narrowed to int, because a 64-bit
// value could otherwise change on the way. A score of 5,000,000,000 is handed on as 1,000,000;
// ordinary scores are untouched.
int ability_modifier_of(qint64 score)
{
    return ability_modifier(int(std::clamp<qint64>(score, -1000000, 1000000)));
}

// Zero counts as positive and reads "+0". A negative number already brings its own minus sign, so
// nothing is added to it.
QString signed_text(qint64 value)
{
    return value >= 0 ? QStringLiteral("+") + QString::number(value) : QString::number(value);
}

// Writes digits in groups, 12345 as "12,345", whatever the system's locale. The C locale leaves
// group separators out by default, so its number options are reset to turn them on.
QString grouped(qint64 value)
{
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::DefaultNumberOptions);
    return c.toString(value);
}

// The experience at which a level begins: level 1 gives 0, level 2 gives 2 × 1 / 2 × 1000 = 1000,
// level 3 gives 3000 and level 10 gives 45000. One of two neighbouring numbers is even, so the
// halving loses nothing.
qint64 level_start_xp(qint64 level)
{
    return level * (level - 1) / 2 * 1000;
}

// Sets up the permanent frame of the screen and ends with a refresh that fills it. The strip, the
// stack, the tab entries and the three tab helpers must all exist by then, because refresh goes
// straight on to build the header and the first tab.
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

    KeyedLabels labels;
    for (const auto& t : TABS)
        labels.append({QString::fromLatin1(t.key), QString::fromUtf8(t.label)});
    m_tabs = new TabStrip(labels);
    m_tabs->set_value(QString::fromLatin1(TABS[0].key));
    layout->addWidget(m_tabs);
    // Connected after the initial set_value, so that call cannot reach show_tab while m_stack does
    // not exist yet.
    connect(m_tabs, &TabStrip::changed, this, [this] { show_tab(m_tabs->value()); });

    m_stack = new QStackedWidget;
    own_style(m_stack, QStringLiteral("background: transparent;"));
    // In place before the pages go in: every move of a styled tree restyles all of it.
    layout->addWidget(m_stack, 1);
    // A tab's scroll area is made when the tab is first shown: most of a screen's tabs never are.
    for (const auto& t : TABS) {
        Tab tab;
        tab.key = QString::fromLatin1(t.key);
        m_tab_pages.push_back(tab);
    }
    // The helpers receive the screen itself and are made before refresh. rebuild_tab calls them,
    // and the abilities and effects code also asks m_feats for the character's feats.
    m_details = std::make_unique<DetailsTab>(*this);
    m_skills = std::make_unique<SkillsTab>(*this);
    m_feats = std::make_unique<FeatsTab>(*this);
    refresh();
}

// Defaulted in this file, where the tab classes are complete types, as destroying the objects made
// in the constructor requires.
CharacterScreen::~CharacterScreen() = default;

void CharacterScreen::add_class_level_flow()
{
    // The ui:: qualifier picks the free function. Without it the name would find this member,
    // which hides the function of the same name.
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

// Gives the page now shown for a tab, or null for an unknown key. The pointer changes whenever
// rebuild_tab builds the tab anew, so a caller should fetch it again after a refresh and not hold
// on to it.
QWidget* CharacterScreen::tab_body(const QString& key) const
{
    for (const Tab& t : m_tab_pages)
        if (t.key == key) return t.body;
    return nullptr;
}

// Points m_player at the record the screen reads. It ends up in one of three states: inside the
// open session's tree, at the root of m_loose, which this screen owns, or null when there is
// nothing readable. Both members are cleared first, so a failed load cannot leave the previous
// record in place.
void CharacterScreen::load_player()
{
    m_player = nullptr;
    m_loose.reset();
    try {
        if (SaveEditor* open = m_services.current_session()) {
            // The session keeps ownership of this struct and its staged edits are already in it.
            // The pointer is looked up anew at every refresh and tab rebuild instead of being kept
            // across edits.
            m_player = &SaveEditor::player_struct(open->module_tree());
            return;
        }
        // Nothing is staged without a session, so the loose character file says the same.
        const SaveGame* save = m_services.save();
        const std::optional<QString> path = save ? save->player_bic() : std::nullopt;
        // No save, or a save without a loose character file, leaves m_player null. The readers
        // below treat that as an empty record and not as an error.
        if (!path) return;
        QFile file(*path);
        if (!file.open(QIODevice::ReadOnly)) return;
        // The parsed file is stored in the member before the pointer is taken, since m_player
        // refers into it. Resetting or replacing m_loose without also resetting m_player would
        // leave the pointer dangling.
        m_loose = brinmarch::read_gff(read_save_file(file));
        m_player = &m_loose->root;
    } catch (const std::exception& e) {
        log_failure("character record", e);
        m_player = nullptr;
        m_loose.reset();
    }
}

// The single entry point after anything changes: a staged edit, another skin or another effects
// view. The summary may be null after a failure, and the header and tabs each handle that case
// themselves.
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
    // Marking a tab stale costs nothing, while building one does. Only the current tab is handled
    // by the show_tab call below; another catches up when the user picks it, however many
    // refreshes happened in between.
    for (const Tab& t : m_tab_pages)
        m_stale.insert(t.key);
    show_tab(current_tab());
    update_markers();
}

// Brings one tab to the front, making and updating it as needed. An unknown key matches no entry,
// so nothing happens and the current page stays.
void CharacterScreen::show_tab(const QString& key)
{
    for (Tab& tab : m_tab_pages) {
        if (tab.key != key) continue;
        // Needed when the call comes from code and not from the strip. A call that started with
        // the strip already finds its value equal and does not set it again.
        if (m_tabs->value() != key) m_tabs->set_value(key);
        // First showing: the scroll area goes into the stack with an empty placeholder page.
        // rebuild_tab relies on the area being there, because it parents the new page to the
        // area's viewport.
        if (!tab.area) {
            tab.area = plain_scroll_area();
            m_stack->addWidget(tab.area);
            tab.body = empty_body();
            tab.area->setWidget(tab.body);
        }
        // A tab that is not stale is shown as it stands, which makes switching back and forth free
        // of rebuilding.
        if (m_stale.contains(key)) rebuild_tab(tab);
        m_stack->setCurrentWidget(tab.area);
        return;
    }
}

// Brings a stale tab up to date by the cheapest route that works: keep it if its inputs are the
// same, let its own update change it in place, or build a new page and swap it in. Each route
// removes the stale mark before returning; a route that forgot to would redo the work at every
// showing.
void CharacterScreen::rebuild_tab(Tab& tab)
{
    std::shared_ptr<const brinmarch::CharacterInfo> info;
    try {
        info = m_services.character_info();
    } catch (const std::exception& e) {
        log_failure("character summary", e);
    }
    // Loaded again here because the tab may be picked long after the refresh that marked it stale,
    // and the record pointer should be current before a builder reads it.
    load_player();
    // Updated where they stand when they can be: building a tab anew takes a while.
    std::optional<TabInputs> inputs;
    if (tab.key == QLatin1String("effects") || tab.key == QLatin1String("biography")) {
        inputs = tab_inputs(tab.key, info.get());
        // Left as it is when the edit changed nothing it shows.
        const auto built = m_built_from.find(tab.key);
        // Equal inputs are not enough: the page must also be the one that was built from them. The
        // comparison with tab.body keeps the first showing, whose page is still the empty
        // placeholder, from being taken as finished.
        if (built != m_built_from.end() && built->second.first == tab.body && built->second.second == *inputs) {
            m_stale.remove(tab.key);
            return;
        }
    }
    // Each key test guards its own update call, so at most one update runs. An update that returns
    // false means the page cannot be patched, and the full build below takes over.
    if ((tab.key == QLatin1String("feats") && m_feats->update(tab.body)) ||
        (tab.key == QLatin1String("skills") && m_skills->update(tab.body, info.get())) ||
        (tab.key == QLatin1String("details") && m_details->update(tab.body, info.get())) ||
        (tab.key == QLatin1String("abilities") && update_abilities(tab.body, info.get()))) {
        m_stale.remove(tab.key);
        return;
    }
    QVBoxLayout* layout = nullptr;
    QWidget* body = empty_body(&layout);
    // Built where it will be shown: moving a built tree under the window's sheet restyles all of it.
    body->hide();
    body->setParent(tab.area->viewport());
    if (tab.key == QLatin1String("abilities"))
        build_abilities(layout, info.get());
    else if (tab.key == QLatin1String("details"))
        m_details->build(layout, info.get());
    else if (tab.key == QLatin1String("skills"))
        m_skills->build(layout, info.get());
    else if (tab.key == QLatin1String("feats"))
        m_feats->build(layout, info.get());
    else if (tab.key == QLatin1String("effects"))
        build_effects(layout, info.get());
    else if (tab.key == QLatin1String("biography"))
        build_biography(layout, info.get());
    // tab.body is switched together with the page in the scroll area. The in-place updates and the
    // input check compare against it, so it must name the page that is really shown.
    set_scroll_widget(tab.area, body);
    tab.body = body;
    // Set only for the effects and biography tabs. The inputs were collected before the build, and
    // they are stored with the page they belong to, so the next stale pass can tell whether
    // anything differs.
    if (inputs) m_built_from[tab.key] = {body, std::move(*inputs)};
    m_stale.remove(tab.key);
}

// Collects what the effects or biography page is built from, for comparison at the next stale
// pass. Theme colours are part of it, so a change of those colours leads to a rebuild. A value
// that a builder starts to show has to be added here too, or the page would be kept when that
// value changes.
CharacterScreen::TabInputs CharacterScreen::tab_inputs(const QString& key, const brinmarch::CharacterInfo* info)
{
    TabInputs in;
    QStringList parts{tok(Tok::TEXT), tok(Tok::TEXT_2), tok(Tok::TEXT_3), QString::number(info != nullptr)};
    const GffStruct* record = player();
    if (key == QLatin1String("biography")) {
        parts << QString::number(m_services.editing()) << tok(Tok::GOLD);
        if (info) parts << info->biography;
        const QSet<QString> staged = staged_fields();
        for (const char* label : {"FirstName", "LastName"})
            parts << QString::number(staged.contains(QString::fromLatin1(label)));
        try {
            if (SaveEditor* open = m_services.current_session()) {
                // With a session the text fields are taken with their names, so a value moving
                // from one field to another still changes the key. Without one, only the two name
                // fields of the loose record are read.
                for (const CharacterField& f : player_fields(*open))
                    if (const auto* text = std::get_if<QString>(&f.value)) parts << f.field << *text;
            } else if (record) {
                for (const char* label : {"FirstName", "LastName"})
                    if (const auto* loc = record->get_locstring(label))
                        parts << QString::fromLatin1(label) << QString::fromUtf8(loc->text());
            }
        } catch (const std::exception&) {
            // A failed read leaves a fixed marker in the key. Repeated failures then compare equal
            // and keep the page, while the first successful read after them differs and rebuilds
            // it.
            parts << QStringLiteral("(unreadable)");
        }
    } else {
        // The Effects tab reads the record's effects, and its bonuses view the worn items, the feats
        // and the class facts as well.
        parts << m_effects_view;
        const bool bonuses = m_effects_view == QLatin1String("bonuses");
        // The active view depends on the effect list alone, so the worn items and feats are
        // skipped there and an edit to them leaves that page in place. The bonuses view compares
        // all three lists.
        for (const char* list : {"EffectList", "Equip_ItemList", "FeatList"}) {
            if (!bonuses && std::string_view(list) != "EffectList") continue;
            const brinmarch::GffList* found = record ? record->get_list(list) : nullptr;
            // Records whether the list exists at all. Without this an absent list and an empty one
            // would look the same, because an absent one is stored as an empty list below.
            parts << QString::number(found != nullptr);
            // A full copy, not a pointer: the loose record is released on every reload and the
            // session's tree is edited in place, so a pointer could not show what the page was
            // built from.
            in.lists.push_back(found ? *found : brinmarch::GffList());
        }
        if (bonuses && info)
            parts << classes_line(*info, m_services) << QString::number(info->base_attack_bonus)
                  << QString::number(info->save_fortitude) << QString::number(info->save_reflex)
                  << QString::number(info->save_will);
    }
    // Parts are joined with the control character U+001F, which keeps their borders visible.
    // Joined with nothing, "ab" and "c" would give the same key as "a" and "bc".
    in.key = parts.join(QChar(0x1f));
    return in;
}

// Sets the staged markers on the strip from the pending changes. It looks at the changes and not
// at the pages, so a tab that has not been built yet still gets its marker.
void CharacterScreen::update_markers()
{
    const QSet<QString> fields = staged_fields();
    bool skills = false;
    bool feats = false;
    // Skill and feat changes are told by their kind. Abilities and names are plain record fields,
    // so those are looked up by field name in the set taken above.
    for (const PendingChange& c : pending()) {
        skills = skills || c.kind == QLatin1String("skill");
        feats = feats || c.kind == QLatin1String("feat");
    }
    // Current hit points count towards the abilities tab because its card displays them, even
    // though they are edited on the Details tab.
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
    // Returns the session's present value, staged edits included. The fallback, usually the figure
    // from the character summary, is used when no session is open, the field is not listed or
    // reading fails, so callers need no error handling of their own.
    try {
        SaveEditor* open = m_services.current_session();
        if (!open) return fallback;
        for (const CharacterField& f : player_fields(*open))
            if (f.field == field) {
                if (const auto* v = std::get_if<qint64>(&f.value)) return *v;
                // The field was found but does not hold a whole number. The search stops here, as
                // the name has already matched.
                return fallback;
            }
    } catch (const std::exception&) {
    }
    return fallback;
}

// The session's staged changes, or an empty list when there is no session or the list cannot be
// read. Callers then see a character without edits.
std::vector<PendingChange> CharacterScreen::pending() const
{
    try {
        if (SaveEditor* s = m_services.current_session()) return s->pending_changes();
    } catch (const std::exception& e) {
        log_failure("pending changes", e);
    }
    return {};
}

// The names of the record fields with a staged edit. Changes of another kind, with an empty key or
// with a key that does not begin with text are passed over.
QSet<QString> CharacterScreen::staged_fields() const
{
    QSet<QString> out;
    for (const PendingChange& c : pending())
        if (c.kind == CHAR_FIELD && !c.key.empty())
            if (const auto* text = std::get_if<QString>(&c.key.front())) out.insert(*text);
    return out;
}

// The number a field held before it was edited. No session, no recorded original, a value that is
// not a whole number and a failed read all give nullopt. ability_lines stores the result as the
// struck-through old score, so nullopt there also means the line is drawn as unedited.
std::optional<qint64> CharacterScreen::original_value(const QString& field) const
{
    try {
        if (SaveEditor* s = m_services.current_session())
            if (auto v = original_field_value(*s, field))
                if (const auto* n = std::get_if<qint64>(&*v)) return *n;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

QSet<QString> CharacterScreen::editable_fields()
{
    // The number fields the character family edits that this record holds.
    QSet<QString> out;
    const GffStruct* record = player();
    // The record is tested inside the loop, so with no record the set is simply empty and the
    // ability lines then show plain numbers instead of steppers.
    for (const IntFieldSpec& spec : CHARACTER_FIELDS)
        if (record && record->contains(spec.label)) out.insert(QString::fromLatin1(spec.label));
    return out;
}

// Collects what the limit rules need: the stored type of the field, whether strict rules are on,
// and the character's level and hit points. The type stays unset when the record lacks the field,
// and a missing summary passes 0 for level and hit points.
rules::Limits CharacterScreen::limits(const QString& field, const brinmarch::CharacterInfo* info)
{
    std::optional<brinmarch::GffType> type;
    if (const GffStruct* record = player())
        if (const auto* f = record->field(field.toLatin1())) type = f->type;
    const bool strict = m_services.rule_mode() == QLatin1String("strict");
    return rules::limits_for(field, type, strict, info ? int(info->level) : 0, info ? info->hit_points : 0);
}

// Computes what is added to each stored ability score and by which source. An empty result means
// no record or a failed calculation, and the ability lines then show the stored scores without a
// value in play.
std::vector<brinmarch::AbilityTotal> CharacterScreen::breakdown()
{
    const GffStruct* record = player();
    if (!record) return {};
    try {
        std::shared_ptr<const brinmarch::RaceTable> races;
        std::shared_ptr<const brinmarch::ClassTable> classes;
        // The inner try covers only the two tables. If one cannot be loaded, its pointer stays
        // null and the breakdown still runs with what there is; sharing the outer try would lose
        // the whole result instead.
        try {
            races = m_services.race_table();
            classes = m_services.class_table();
        } catch (const std::exception& e) {
            // A save without its archive still shows its loose character file's own scores.
            log_failure("race and class tables", e);
        }
        return brinmarch::ability_breakdown(*record, races.get(), {}, classes.get());
    } catch (const std::exception& e) {
        log_failure("ability breakdown", e);
    }
    return {};
}

// Looks in three places in turn: the session's value, then the summary's ability map, then 10.
// With a session open and Str staged at 18, the result is 18 even when the summary says 16.
qint64 CharacterScreen::score(const QString& field, const brinmarch::CharacterInfo* info)
{
    qint64 fallback = 10;
    if (info) {
        auto it = info->abilities.find(field);
        if (it != info->abilities.end()) fallback = it->second;
    }
    return field_value(field, fallback);
}

// --- header

QWidget* CharacterScreen::portrait_box(const brinmarch::CharacterInfo* info, int box,
                                       const QString& placeholder, double placeholder_size,
                                       const QString& border, int radius)
{
    auto* frame = new QLabel;
    // The sheet card's portrait width gets its matching height; another width makes a square, so
    // the header's 76 gives a box of 76 by 76.
    frame->setFixedSize(box, box == PORTRAIT_W ? PORTRAIT_H : box);
    frame->setAlignment(Qt::AlignCenter);
    // The frame's own background is the chip colour. The transparent background is taken out of
    // the label_qss text because it stands later in the same declaration block, where it would
    // win.
    own_style(frame, QStringLiteral("background: %1; border: 1px solid %2; border-radius: %3px;")
                             .arg(tok(Tok::ICON_CHIP), border)
                             .arg(radius) +
                         label_qss(MONO_FAMILY, placeholder_size, tok(Tok::TEXT_3))
                             .remove(QStringLiteral("background: transparent;")) +
                         QStringLiteral(" font-weight: 600;"));
    std::optional<QPixmap> pixmap;
    // A blank name means there is no portrait to look up. A lookup or decoding failure is logged
    // and ends in the same placeholder text.
    if (info && !info->portrait_resref.trimmed().isEmpty()) {
        try {
            if (auto path = m_services.portrait_path(info->portrait_resref, m_services.save()))
                pixmap = tga_to_pixmap(*path, box);
        } catch (const std::exception& e) {
            log_failure("portrait", e);
        }
    }
    if (pixmap && !pixmap->isNull())
        frame->setPixmap(*pixmap);
    else
        frame->setText(placeholder);
    return frame;
}

// Sums up the header for build_header, which keeps the old one while this string is the same.
// Anything newly shown in the header belongs in this key, otherwise editing it would leave the old
// text standing.
QString CharacterScreen::header_key(const brinmarch::CharacterInfo* info)
{
    // Every input of the header, in one string.
    QStringList key{m_skin, tok(Tok::APP_BG), tok(Tok::TEXT_2), tok(Tok::TEXT_3), tok(Tok::GOLD),
                    tok(Tok::ICON_CHIP)};
    for (const SkinSwatch& s : skin_swatches())
        key << s.skin + s.colour;
    // Without a summary the key stops here and lacks the "character" prefix added at the end, so
    // the two kinds of header cannot be mistaken for one another.
    if (!info) return key.join(QChar(0x1f));
    key << info->name << classes_line(*info, m_services) << info->deity << info->portrait_resref
        << QString::number(field_value(QStringLiteral("LawfulChaotic"), info->alignment_lawful_chaotic))
        << QString::number(field_value(QStringLiteral("GoodEvil"), info->alignment_good_evil))
        << QString::number(field_value(QStringLiteral("Gold"), info->gold))
        << QString::number(field_value(QStringLiteral("Experience"), info->experience))
        << QString::number(info->level);
    // The resolved path is part of the key besides the portrait's name, because the same name may
    // resolve to a different file later. A name that resolves to nothing adds an empty part.
    try {
        if (!info->portrait_resref.trimmed().isEmpty())
            key << m_services.portrait_path(info->portrait_resref, m_services.save()).value_or(QString());
    } catch (const std::exception&) {
        key << QStringLiteral("(unreadable)");
    }
    return QStringLiteral("character") + key.join(QChar(0x1f));
}

void CharacterScreen::build_header(const brinmarch::CharacterInfo* info)
{
    // An edit the header does not show leaves it as it is.
    const QString key = header_key(info);
    // The count test covers the first build, when nothing has been put in the header yet whatever
    // the key says. Afterwards an equal key is enough to return early and keep the widgets.
    if (key == m_header_key && m_header_layout->count() > 0) return;
    m_header_key = key;
    clear_layout(m_header_layout);
    m_header_layout->addWidget(
        portrait_box(info, 76, QStringLiteral("PORTRAIT"), 8, gold_border(0.4), RADIUS_PANEL), 0,
        Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    m_header_layout->addLayout(column, 1);
    // Trimmed before the test, so a name made only of spaces also shows as "(unnamed)". The title
    // is the one fact shown even without a summary.
    const QString name = info ? info->name.trimmed() : QString();
    QLabel* title = heading(name.isEmpty() ? QStringLiteral("(unnamed)") : name, 22);
    title->setObjectName(QStringLiteral("character_name"));
    column->addWidget(title);
    if (info) {
        auto* facts = new QHBoxLayout;
        facts->setSpacing(12);
        column->addLayout(facts);
        const QString colour = tok(Tok::TEXT_2);
        facts->addWidget(text_label(classes_line(*info, m_services), UI_FAMILY, 13, colour));
        // Alignment, gold and experience go through field_value, so a staged edit shows in the
        // header before it is written. The summary's own figures serve when no session is open.
        const qint64 law = field_value(QStringLiteral("LawfulChaotic"), info->alignment_lawful_chaotic);
        const qint64 good = field_value(QStringLiteral("GoodEvil"), info->alignment_good_evil);
        auto* badge = new QLabel(brinmarch::lawful_chaotic_word(law) + QLatin1Char(' ') +
                                 brinmarch::good_evil_word(good));
        badge->setObjectName(QStringLiteral("alignment_badge"));
        own_style(badge,
                  QStringLiteral("color: %1; background: %2; border: 1px solid %3; border-radius: %4px; "
                                 "padding: 2px 7px; font-family: %5; font-size: %6; font-weight: 600;")
                      .arg(tok(Tok::GOLD), gold_tint(0.18), gold_border(0.4))
                      .arg(RADIUS_BADGE)
                      .arg(QLatin1String(UI_FAMILY), font_px(11)));
        facts->addWidget(badge);
        if (!info->deity.isEmpty())
            facts->addWidget(text_label(QStringLiteral("Deity: ") + info->deity, UI_FAMILY, 13, colour));
        facts->addWidget(
            text_label(QStringLiteral("Gold: ") + grouped(field_value(QStringLiteral("Gold"), info->gold)),
                       UI_FAMILY, 13, colour));
        facts->addStretch(1);
        column->addWidget(xp_bar(field_value(QStringLiteral("Experience"), info->experience), info->level));
    }
    // Added outside the summary check: the skin is a setting of this screen and can be changed
    // even when no character could be read.
    column->addWidget(skin_switcher());
    column->addStretch(1);
}

// Draws progress within the current level. At level 5 with 12500 experience the level starts at
// 10000 and the next at 15000, so the fraction is 2500 / 5000 = 0.5 and the two parts of the track
// get stretches of 500 and 500.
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
    // At level 0 both thresholds are 0, and the span would be 0 too. Holding it at 1 or more keeps
    // the division below defined.
    const qint64 span = std::max<qint64>(1, next - start);
    // Experience below the level's start gives an empty bar and experience past the next start a
    // full one, so the stretch factors made from this stay between 0 and 1000.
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
    const int filled = int(fraction * 1000);
    // Kept at 1 or more, so the unfilled part still has a stretch factor when the bar is full. The
    // split is then 1000 to 1, which looks full.
    const int remainder = std::max(1, int((1.0 - fraction) * 1000));
    track_layout->addWidget(fill, filled);
    track_layout->addWidget(rest, remainder);
    // A stretch of 0 does not by itself take a widget out of a layout, so the gold piece is hidden
    // to keep an empty bar free of any sliver of it.
    if (filled == 0) fill->hide();
    row->addWidget(track, 1);
    // Past the next level's start a "/ threshold" reads as if the count had run over: say what it
    // means instead.
    const QString goal = experience >= next ? QStringLiteral(" — ready to level up")
                                            : QStringLiteral(" / ") + grouped(next);
    QLabel* text = text_label(QStringLiteral("XP ") + grouped(experience) + goal, MONO_FAMILY, 11, tok(Tok::TEXT_3));
    text->setObjectName(QStringLiteral("xp_text"));
    row->addWidget(text);
    return holder;
}

// One round swatch per skin, the current one told apart by a gold border two pixels wide. The
// swatches have a fixed size, so the thicker border does not shift its neighbours.
QWidget* CharacterScreen::skin_switcher()
{
    QWidget* holder = transparent_widget();
    holder->setObjectName(QStringLiteral("skin_switcher"));
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(text_label(QStringLiteral("Sheet skin"), UI_FAMILY, 11, tok(Tok::TEXT_3)));
    for (const SkinSwatch& s : skin_swatches()) {
        const QString key = s.skin;
        // The key is captured by value. The loop variable is a reference that no longer exists
        // when the swatch is pressed.
        auto* swatch = new Swatch([this, key] { set_skin(key); });
        swatch->setObjectName(QStringLiteral("swatch_") + key);
        swatch->setFixedSize(22, 22);
        swatch->setCursor(Qt::PointingHandCursor);
        const bool current = key == m_skin;
        own_style(swatch, QStringLiteral("background: %1; border: %2px solid %3; border-radius: 11px;")
                              .arg(s.colour)
                              .arg(current ? 2 : 1)
                              .arg(current ? tok(Tok::GOLD) : hairline(0.25)));
        QString label = key;
        // The label is checked before its first character is changed, since indexing an empty
        // string would be out of range.
        if (!label.isEmpty()) label[0] = label[0].toUpper();
        set_tooltip(swatch, label + QStringLiteral(" sheet skin (appearance only)"));
        row->addWidget(swatch);
    }
    row->addStretch(1);
    return holder;
}

// Changes how the screen looks and stages nothing. The skin is part of both the header key and the
// card key, so the refresh rebuilds those parts instead of keeping them.
void CharacterScreen::set_skin(const QString& key)
{
    m_skin = key;
    refresh();
}

// Stages a new score for one ability. The session is also given the readable name, so "Dex" is
// passed along as "Dexterity"; a field outside the ability table is described by its own field
// name.
void CharacterScreen::set_ability(const QString& field, qint64 score)
{
    QString where = field;
    for (const auto& a : ABILITIES)
        if (field == QLatin1String(a.field)) where = QString::fromLatin1(a.label);
    // The edit captures the arguments and the local name by reference, so it has to run before
    // stage_edit returns and must not be kept for later.
    stage_edit(m_services, this,
               [&](SaveEditor& session) { set_character_field(session, field, score, where); });
}

// --- Effects

void CharacterScreen::set_effects_view(const QString& key)
{
    // The view's key goes into tab_inputs, so after this change the inputs differ and the refresh
    // builds the page anew instead of keeping it.
    m_effects_view = key;
    refresh();
}

// Puts the view switch on top and below it the one view that is selected; the other is not built.
// Switching goes through a refresh, so this whole page, the switch included, is made again.
void CharacterScreen::build_effects(QVBoxLayout* layout, const brinmarch::CharacterInfo* info)
{
    layout->setSpacing(12);
    auto* row = new QHBoxLayout;
    auto* views = new SegmentedControl({{QStringLiteral("active"), QStringLiteral("Active effects")},
                                        {QStringLiteral("bonuses"), QStringLiteral("Active bonuses")}});
    views->setObjectName(QStringLiteral("effects_view"));
    // The value is set before the signal is connected, so building the control cannot start
    // another rebuild.
    views->set_value(m_effects_view);
    connect(views, &SegmentedControl::changed, this, [this, views] {
        // The key is read into a local first. The call replaces this page, and with it the control
        // that sent the signal, so the control should not be read again afterwards.
        const QString key = views->value();
        call_from_slot("effects view", [&] { set_effects_view(key); });
    });
    row->addWidget(views);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addWidget(m_effects_view == QLatin1String("bonuses") ? bonuses_view(info)
                                                                 : active_effects_view());
    layout->addStretch(1);
}

// Lists the record's effects one row per distinct effect. A duration of exactly 0 reads as
// permanent, while 0.3 rounds down to "0s left". Having no record, no effects or an unreadable
// list all lead to the same short message.
QWidget* CharacterScreen::active_effects_view()
{
    QWidget* holder = transparent_widget();
    auto* v = new QVBoxLayout(holder);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    std::vector<EffectEntry> entries;
    try {
        if (const GffStruct* record = player()) entries = read_effects(*record);
    } catch (const std::exception& e) {
        log_failure("effects", e);
        // A failure may come after some entries were read. They are dropped, so the page does not
        // present part of the list as the whole.
        entries.clear();
    }
    if (entries.empty()) {
        v->addWidget(body(QStringLiteral("No active effects on this character."), tok(Tok::TEXT_2)));
        return holder;
    }
    auto* panel = new Panel(nullptr, -1, 0);
    panel->body_layout()->setSpacing(0);
    for (const auto& [entry, count] : collapse_effects(entries)) {
        auto* line = new QFrame;
        line->setObjectName(QStringLiteral("effect_row"));
        own_style(line, QStringLiteral("background: transparent; border: none; border-bottom: 1px solid %1;")
                            .arg(hairline(0.06)));
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(14, 9, 14, 9);
        h->setSpacing(12);
        // The title takes the best name there is: the spell, else the custom tag, else the raw
        // type number, as in "Effect type 30". Three identical copies of a spell's effect are
        // titled with 3× before its name.
        QString title = !entry.spell.isEmpty() ? entry.spell
                        : !entry.tag.isEmpty() ? entry.tag
                                               : QStringLiteral("Effect type ") + QString::number(entry.type);
        if (count > 1) title = QString::number(count) + QStringLiteral("×  ") + title;
        QLabel* t = text_label(title, UI_FAMILY, 13, tok(Tok::TEXT));
        t->setObjectName(QStringLiteral("title"));
        if (count > 1)
            set_tooltip(t, QStringLiteral("The save carries ") + QString::number(count) +
                               QStringLiteral(" identical copies of this effect."));
        h->addWidget(t, 1);
        // The tag gets a label of its own only when the spell took the title. Otherwise the tag is
        // already the title and would appear twice.
        if (!entry.spell.isEmpty() && !entry.tag.isEmpty())
            h->addWidget(text_label(entry.tag, UI_FAMILY, 12, tok(Tok::TEXT_2)));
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

// Gathers worn items, feats, effects and lookup tables, lets active_bonuses combine them, then
// lays out the result by category and adds panels for classes, feats and ongoing effects. Each
// source is read in its own try block, so one that fails leaves its own section empty and the
// others intact.
QWidget* CharacterScreen::bonuses_view(const brinmarch::CharacterInfo* info)
{
    QWidget* holder = transparent_widget();
    auto* v = new QVBoxLayout(holder);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    std::vector<EditableItem> items;
    std::vector<PlayerFeat> feats;
    try {
        // The session's record while one is open, else the loose file's: both say the same.
        if (const GffStruct* record = player()) {
            items = player_items(*record);
            feats = m_feats->named_feats();
        }
    } catch (const std::exception& e) {
        log_failure("worn items and feats", e);
        // Items and feats share one try block, so both are cleared: the items may already be
        // filled when reading the feats fails.
        items.clear();
        feats.clear();
    }
    std::vector<EffectRecord> records;
    try {
        if (const GffStruct* record = player())
            if (const brinmarch::GffList* list = record->get_list("EffectList"))
                for (const brinmarch::GffStruct& e : list->structs) {
                    EffectRecord r;
                    if (const auto* tag = e.get_bytes("CustomTag")) r.tag = brinmarch::gff_text::decode(*tag);
                    // Both the number and the name of the spell are kept. An effect with the
                    // "none" id gets neither, and its spell fields stay at their initial values.
                    if (auto spell = e.get_int("SpellId"); spell && (*spell & NO_ID) != NO_ID) {
                        r.spell_id = *spell;
                        r.spell = brinmarch::default_reference().spell_name(*spell);
                    }
                    if (auto level = e.get_int("CasterLevel"); level && (*level & NO_ID) != NO_ID)
                        r.caster_level = *level;
                    if (auto d = e.get_real("Duration")) r.duration = *d;
                    records.push_back(r);
                }
    } catch (const std::exception& e) {
        log_failure("effects", e);
        records.clear();
    }
    std::shared_ptr<const brinmarch::ItemPropertyTables> tables;
    try {
        // The tables are optional here. If they cannot be loaded the pointer stays null, and it is
        // passed to active_bonuses in that state.
        tables = m_services.property_tables();
    } catch (const std::exception&) {
    }
    ArmourClassTypeFunction ac_types;
    try {
        // Without a hak stack, or when reading it fails, ac_types stays an empty function and is
        // handed on that way.
        if (const std::optional<brinmarch::HakStack> stack = m_services.hak_stack())
            ac_types = armour_class_types(*stack);
    } catch (const std::exception& e) {
        log_failure("armour class kinds", e);
    }
    // Item names come through a callback into the window's services, so the calculation itself
    // stays free of the screen. The summary is passed as a pointer and may be null.
    const ActiveBonuses bonuses = active_bonuses(
        items, feats, info, records, [this](const EditableItem& item) { return m_services.item_name(item); },
        tables.get(), ac_types);

    v->addWidget(body(
        QStringLiteral("Where your numbers come from, as far as the save says. Each line names the item that "
                       "grants it."),
        tok(Tok::TEXT_2)));
    // Held in a local because both the loop and the check for an empty result further down read
    // it.
    const auto categories = bonuses.by_category();
    for (const auto& [category, groups] : categories) {
        v->addWidget(cap_label(category));
        auto* panel = new Panel(nullptr, -1, 0);
        panel->body_layout()->setSpacing(0);
        for (const BonusGroup& g : groups) {
            auto* row = new QFrame;
            row->setObjectName(QStringLiteral("bonus_group"));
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
            // Two separate explanations. With a limit of 12 and a total of 14 the tip says that
            // only 12 count. With no limit and sources of +2 and +3 the largest is 3 and the total
            // 5, so the tip explains why both are shown. A single source has equal figures and
            // gets no tip.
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
            for (const Contribution& c : g.contributions) {
                auto* line = new QHBoxLayout;
                line->setContentsMargins(10, 0, 0, 0);
                line->setSpacing(8);
                QLabel* source = text_label(c.source, UI_FAMILY, 11.5, tok(Tok::TEXT_3));
                source->setObjectName(QStringLiteral("source"));
                source->setFixedWidth(SOURCE_COLUMN);
                // The sheet's font is known once polished; cut the name to the column.
                source->ensurePolished();
                // The name is measured in the label's final font and shortened at its end with an
                // ellipsis if it is too wide. The full name stays available in the tooltip.
                source->setText(source->fontMetrics().elidedText(c.source, Qt::ElideRight, SOURCE_COLUMN));
                set_tooltip(source, c.source);
                line->addWidget(source);
                line->addWidget(text_label(c.label(), UI_FAMILY, 12, tok(Tok::TEXT_2)), 1);
                // A contribution may have no number, and then only its source and description are
                // shown. A stored 0 is still a number and appears as "+0".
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
            panel->body_layout()->addWidget(row);
        }
        v->addWidget(panel);
    }
    // Shown only when no category was produced. The panels below follow in either case.
    if (categories.empty())
        v->addWidget(body(QStringLiteral("Nothing equipped on this character grants a magical property."),
                          tok(Tok::TEXT_2)));

    // Where the rest comes from.
    v->addWidget(cap_label(QStringLiteral("Classes")));
    auto* classes = new Panel(nullptr, -1, 14);
    classes->setObjectName(QStringLiteral("classes_panel"));
    classes->body_layout()->setSpacing(6);
    classes->body_layout()->addWidget(text_label(
        bonuses.classes.isEmpty() ? QStringLiteral("—") : bonuses.classes.join(QStringLiteral(" · ")),
        UI_FAMILY, 13, tok(Tok::TEXT)));
    auto* facts = new QHBoxLayout;
    facts->setSpacing(20);
    // The label and value pairs are prepared by active_bonuses and shown as text side by side;
    // nothing is calculated here.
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
    classes->body_layout()->addWidget(
        body(QStringLiteral("These four are the numbers the record stores, quoted as-is — what the engine "
                            "folded into them before "
                            "writing is not recorded. Everything else a class grants — bonus attacks, sneak "
                            "dice, aura effects — "
                            "it recomputes on load and never writes down at all."),
             tok(Tok::TEXT_3), 11.5));
    v->addWidget(classes);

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

    v->addWidget(cap_label(QStringLiteral("Ongoing effects")));
    auto* ongoing = new Panel(nullptr, -1, 14);
    ongoing->setObjectName(QStringLiteral("ongoing_panel"));
    ongoing->body_layout()->setSpacing(6);
    // Effects that cannot be tied to a spell are counted instead of listed. With five effects of
    // which two are unattributed, three lines appear and the closing note says "2 of the 5".
    int unnamed = 0;
    for (const SpellEffect& e : bonuses.spell_effects) {
        if (!e.attributed) {
            ++unnamed;
            continue;
        }
        ongoing->body_layout()->addWidget(
            text_label(e.name + QStringLiteral(" — caster level ") + QString::number(e.caster_level),
                       UI_FAMILY, 12.5, tok(Tok::TEXT)));
    }
    // Three outcomes: no effects at all gives "None running.", some unattributed ones give the
    // counting note, and when each effect was named the list stands without a note.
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

// --- Biography

void CharacterScreen::build_biography(QVBoxLayout* layout, const brinmarch::CharacterInfo* info)
{
    // Shows the names and the biography read-only. The names come from the session or the record,
    // so staged edits appear, while the biography text comes from the summary. What is read here
    // has its counterpart in tab_inputs.
    layout->setSpacing(12);
    if (!info) {
        layout->addWidget(
            body(QStringLiteral("This save has no readable character record."), tok(Tok::TEXT_2)));
        layout->addStretch(1);
        return;
    }
    const QSet<QString> staged = staged_fields();
    std::map<QString, QString> names;
    try {
        if (SaveEditor* open = m_services.current_session()) {
            // Collects the text fields of the session by name; just the first and last name are
            // picked out below. Without a session these same two are read from the loose record.
            for (const CharacterField& f : player_fields(*open))
                if (const auto* text = std::get_if<QString>(&f.value)) names[f.field] = *text;
        } else if (const GffStruct* record = player()) {
            for (const char* label : {"FirstName", "LastName"})
                if (const auto* loc = record->get_locstring(label))
                    names[QString::fromLatin1(label)] = brinmarch::gff_text::decode(loc->text());
        }
    } catch (const std::exception& e) {
        log_failure("names", e);
    }
    auto* panel = new Panel(nullptr, -1, 14);
    // Each row is drawn even if the name was not found: looking it up in the map then creates an
    // empty string, and the value stays blank.
    for (const auto& [field, label] : {std::pair{QStringLiteral("FirstName"), QStringLiteral("First name")},
                                       std::pair{QStringLiteral("LastName"), QStringLiteral("Last name")}}) {
        QWidget* row = transparent_widget();
        row->setObjectName(QStringLiteral("name_") + field);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(10);
        // A staged name gets a dot before its label and is written in gold, so the edit is visible
        // although it cannot be made on this page.
        const bool dirty = staged.contains(field);
        if (dirty) h->addWidget(status_dot());
        h->addWidget(text_label(label, UI_FAMILY, 13, tok(Tok::TEXT_2)), 1);
        QLabel* value = text_label(names[field], UI_FAMILY, 13, dirty ? tok(Tok::GOLD) : tok(Tok::TEXT));
        value->setObjectName(QStringLiteral("value"));
        h->addWidget(value);
        panel->body_layout()->addWidget(row);
    }
    layout->addWidget(panel);
    if (m_services.editing()) {
        QLabel* pointer = text_label(QStringLiteral("Edit the name under Details → Identity."), UI_FAMILY,
                                     11.5, tok(Tok::TEXT_3));
        pointer->setObjectName(QStringLiteral("details_pointer"));
        layout->addWidget(pointer);
    }
    layout->addWidget(cap_label(QStringLiteral("Biography")));
    auto* bio = new Panel(nullptr, -1, 14);
    QLabel* text =
        body(info->biography.isEmpty() ? QStringLiteral("(no biography written)") : info->biography,
             tok(Tok::TEXT_2), 13);
    text->setObjectName(QStringLiteral("biography"));
    // Set to plain text so that whatever the player wrote appears literally, angle brackets
    // included.
    text->setTextFormat(Qt::PlainText);
    text->setMinimumHeight(60);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    bio->body_layout()->addWidget(text);
    layout->addWidget(bio);
    layout->addStretch(1);
}

// What one ability line of the sheet shows, so that a line whose numbers are the same stays.
struct CharacterScreen::AbilityLine {
    QString field;
    QString name;
    qint64 value = 0;
    // Filled only while an edit of this score is staged. Its presence is what makes the line draw
    // as staged, with the old number struck through.
    std::optional<qint64> before;
    std::optional<rules::Limits> limits; // set when the score is edited here
    std::vector<brinmarch::Component> components;
    // The sum reported by the breakdown. It is used only when there are components; without them
    // the score in play is the stored one.
    int added = 0;
    bool attributed = true;
    qint64 in_play = 0;
    // Compares every member, so a member added later automatically takes part in deciding whether
    // a line must be replaced. That is also why display inputs belong in this struct and should
    // not be fetched while drawing.
    bool operator==(const AbilityLine&) const = default;
};

// The sheet card and combat panel as built, with what they show, so that a staged edit replaces
// only the lines whose numbers it changed.
struct CharacterScreen::AbilityParts {
    struct Line {
        AbilityLine line;
        // A QPointer turns null when Qt destroys the widget, so update_abilities can tell a
        // vanished line from a living one instead of touching freed memory.
        QPointer<QFrame> widget;
    };
    // The tab page the parts were built in. update_abilities compares it with the page it is given
    // and refuses to patch anything else.
    QPointer<QWidget> body;
    // A plain pointer, usable only while the page above is alive; the checks at the top of
    // update_abilities come before any use of it. The same holds for stats and the card.
    QBoxLayout* layout = nullptr;
    QPointer<QWidget> card;
    QVBoxLayout* stats = nullptr;
    // Everything the card shows besides the ability lines, and what the combat panel shows.
    QString card_key;
    // In the order of the ability table, which lets new lines be matched to these by position.
    std::vector<Line> lines;
    QPointer<QWidget> combat;
    QString combat_key;
};

// --- Abilities & Combat

void CharacterScreen::build_abilities(QVBoxLayout* layout, const brinmarch::CharacterInfo* info)
{
    // Builds the whole page for a readable character, or a single message without one. The layout
    // must already belong to the tab page, since sheet_card records the layout's parent widget as
    // the page it was built in.
    layout->setSpacing(14);
    if (!info) {
        layout->addWidget(
            body(QStringLiteral("This save has no readable character record."), tok(Tok::TEXT_2)));
        layout->addStretch(1);
        return;
    }
    // Each part goes in where it is shown before it is filled: every move of a styled tree
    // restyles all of it.
    sheet_card(layout, info);
    // Made after the card because building the ability lines stores the Dexterity in play, which
    // the panel's initiative is derived from. In the other order the panel would show the modifier
    // of an earlier score.
    QWidget* combat = combat_panel(layout, info);
    // sheet_card has just stored the parts, without the combat half. Filling it in here is what
    // allows the next update, which gives up when either the card or the combat panel is missing.
    if (m_ability_parts) {
        m_ability_parts->combat = combat;
        m_ability_parts->combat_key = combat_key(info);
    }
    layout->addStretch(1);
}

// Works out the content of all the ability lines without making a widget. Both the first build and
// the in-place update use it, so the two cannot disagree about what a line should show.
std::vector<CharacterScreen::AbilityLine> CharacterScreen::ability_lines(const brinmarch::CharacterInfo* info)
{
    const auto totals = breakdown();
    const QSet<QString> staged = staged_fields();
    // While editing is off the set is empty, so no line receives limits and each score is drawn as
    // a plain label.
    const QSet<QString> editable = m_services.editing() ? editable_fields() : QSet<QString>();
    std::vector<AbilityLine> out;
    for (const auto& a : ABILITIES) {
        AbilityLine l;
        l.field = QString::fromLatin1(a.field);
        l.name = QString::fromLatin1(a.label);
        l.value = score(l.field, info);
        // The original is asked for only when the field is staged, so an unedited score carries no
        // struck-through number.
        l.before = staged.contains(l.field) ? original_value(l.field) : std::nullopt;
        if (editable.contains(l.field)) l.limits = limits(l.field, info);
        for (const auto& t : totals)
            if (t.field == l.field) {
                l.components = t.components;
                l.added = t.added();
                l.attributed = t.attributed;
            }
        // With a stored 14, +2 from race and +4 from a worn item, added is 6 and the score in play
        // is 20. Without components, for example after a failed breakdown, it is the stored 14.
        l.in_play = l.components.empty() ? l.value : l.value + l.added;
        out.push_back(std::move(l));
    }
    return out;
}

// Draws one line into the given layout at position at. It takes what it shows from the line
// struct, so comparing two structs is enough to know whether redrawing is needed. The frame is
// returned so that the caller can track it for a later replacement.
QFrame* CharacterScreen::ability_line(QBoxLayout* into, int at, const AbilityLine& l)
{
    const QString& field = l.field;
    const QString& name = l.name;
    const qint64 value = l.value;
    const bool dirty = l.before.has_value();

    auto* line = ability_part(new QFrame, dirty ? "line-staged" : "line");
    line->setObjectName(QStringLiteral("ability_") + field);
    into->insertWidget(at, line);
    auto* h = new QHBoxLayout(line);
    h->setContentsMargins(4, 5, 4, 5);
    h->setSpacing(10);
    if (dirty) h->addWidget(status_dot());
    auto* chip = ability_part(new QLabel(field.left(1).toUpper()), "chip");
    chip->setFixedSize(22, 22);
    chip->setAlignment(Qt::AlignCenter);
    h->addWidget(chip);
    h->addWidget(ability_label(name, "name"), 1);
    if (dirty) {
        QLabel* old = ability_label(QString::number(*l.before), "before");
        old->setObjectName(QStringLiteral("before"));
        set_tooltip(old, QStringLiteral("The value in the save; the edit is staged, not written."));
        h->addWidget(old);
    }
    if (l.limits) {
        const rules::Limits& lim = *l.limits;
        StepperSpec spec;
        spec.minimum = lim.minimum;
        // The upper end is not allowed below the lower one: limits of 3 and 1 would give a range
        // of 3 to 3 and not a reversed one.
        spec.maximum = std::uint64_t(std::max<qint64>(lim.minimum, lim.maximum));
        spec.value = WholeNumber(value);
        spec.keep_outside = true;
        spec.tooltip = lim.reason;
        spec.width = 54;
        // field is copied into the closure because the line struct belongs to the caller and may
        // be gone when the user commits. A value that does not fit a signed number is ignored and
        // stages nothing.
        spec.on_commit = [this, field](WholeNumber v) {
            if (auto n = v.to_signed()) set_ability(field, *n);
        };
        Stepper* step = stepper(spec);
        step->setObjectName(QStringLiteral("stepper"));
        h->addWidget(step);
    } else {
        QLabel* shown = ability_label(QString::number(value), dirty ? "score-staged" : "score");
        shown->setObjectName(QStringLiteral("score"));
        shown->setFixedWidth(34);
        shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        h->addWidget(shown);
    }
    const qint64 in_play = l.in_play;
    if (!l.components.empty()) {
        QLabel* arrow = ability_label(QStringLiteral("→ ") + QString::number(in_play), "in-play");
        arrow->setObjectName(QStringLiteral("in_play"));
        arrow->setFixedWidth(56);
        arrow->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The tooltip adds up the listed components itself, so its first line agrees with the
        // lines beneath it: a base of 14 with +2 and +4 is headed by 20 in play.
        int sum = 0;
        for (const auto& c : l.components)
            sum += c.amount;
        QStringList tip{name + QLatin1Char(' ') + QString::number(value + sum) + QStringLiteral(" in play"),
                        QStringLiteral("    ") + QString::number(value) +
                            QStringLiteral("\tbase, as stored in the save")};
        for (const auto& c : l.components)
            tip << QStringLiteral("    ") + signed_text(c.amount) + QLatin1Char('\t') + c.source +
                       QStringLiteral(" (") + kind_word(c.kind) + QLatin1Char(')');
        if (!l.attributed)
            tip << QString()
                << QStringLiteral("Part of this comes from the PRC skin, whose own registry did not account "
                                  "for the whole amount; it is shown as the item rather than split "
                                  "between templates.");
        arrow->setToolTip(tip.join(QLatin1Char('\n')));
        h->addWidget(arrow);
    } else {
        // A widget, not a spacing: the layout puts its gap beside widgets only, and a bare
        // spacing would pull this row's number 10 px out of line with the others.
        auto* gap = new QWidget;
        gap->setFixedWidth(56);
        h->addWidget(gap);
    }
    // Taken from the score in play and not from the stored one, so gear and race are reflected in
    // the modifier. A modifier of 0 counts as positive and is drawn as "+0" in the positive
    // colour.
    const int mod = ability_modifier_of(in_play);
    QLabel* modifier = ability_label(signed_text(mod), mod >= 0 ? "up" : "down");
    modifier->setObjectName(QStringLiteral("modifier"));
    modifier->setFixedWidth(34);
    modifier->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    set_tooltip(modifier, in_play != value
                              ? QStringLiteral("Derived from the score in play, as the engine derives it.")
                              : QStringLiteral("Derived from the score — the engine recomputes it."));
    h->addWidget(modifier);
    return line;
}

// Gives the spell resistance as a pair of number and tooltip, or nullopt when no source grants any
// or the calculation fails. With nullopt the card leaves the entry out instead of showing a zero.
std::optional<std::pair<QString, QString>> CharacterScreen::resistance_fact()
{
    std::optional<brinmarch::SpellResistance> sr;
    try {
        if (const GffStruct* record = player()) {
            int level = 0;
            int monk = 0;
            const auto table = m_services.class_table();
            for (const auto& [id, lv] : brinmarch::character_classes(*record)) {
                level += lv;
                // The Monk class is found by its label, ignoring case, so no class id is fixed
                // here. A character with five other levels and eight Monk levels gives level 13
                // and monk 8. Without a class table monk stays 0 while the total is still summed.
                if (table && monk == 0 &&
                    table->label(id).compare(QLatin1String("monk"), Qt::CaseInsensitive) == 0)
                    monk = lv;
            }
            // Turns the feat list into a lookup by id for the callback below. The callback holds
            // its own copy of the map and answers nullopt for a feat that is not in it.
            std::map<int, QString> feat_names;
            for (const PlayerFeat& f : m_feats->named_feats())
                feat_names[f.id] = f.name;
            const auto stack = m_services.hak_stack();
            sr = brinmarch::spell_resistance(
                *record, stack ? &*stack : nullptr, {},
                [feat_names](int id) -> std::optional<QString> {
                    auto it = feat_names.find(id);
                    if (it == feat_names.end()) return std::nullopt;
                    return it->second;
                },
                monk, level);
        }
    } catch (const std::exception& e) {
        log_failure("spell resistance", e);
        sr.reset();
    }
    if (!sr || sr->sources.empty()) return std::nullopt;
    QStringList tip{QStringLiteral("Spell resistance ") + QString::number(sr->effective())};
    if (auto applies = sr->applies()) tip << QStringLiteral("    from ") + applies->label;
    // The sources that lose out are listed with their values, so a player can see why a second
    // item changes nothing. The section is left out when there are none.
    const auto overridden = sr->overridden();
    if (!overridden.empty()) {
        tip << QString() << QStringLiteral("Also present, but doing nothing — resistance does not stack,")
            << QStringLiteral("only the greatest source applies:");
        for (const auto& o : overridden)
            tip << QStringLiteral("    ") + QString::number(o.value) + QLatin1Char('\t') + o.label;
    }
    tip << QString()
        << (sr->immune_to_player_casters()
                ? QStringLiteral("Above 66, so no spell a player can cast will get through.")
                : QStringLiteral("A caster rolls d20 + caster level + spell penetration "
                                 "against this."));
    tip << QStringLiteral("Resistance from the spell of the same name is temporary and is not counted.");
    return std::pair{QString::number(sr->effective()), tip.join(QLatin1Char('\n'))};
}

// Sums up the card apart from its ability lines; if this string changes, the whole page is built
// anew. It dereferences info, so callers must have checked it. The resistance is passed in because
// sheet_card has already computed it and need not do so twice.
QString CharacterScreen::card_key(const brinmarch::CharacterInfo* info,
                                  const std::optional<std::pair<QString, QString>>& resistance)
{
    // Every input of the card outside its ability lines, in one string.
    QStringList key{m_skin, ability_lines_qss()};
    for (const SheetSkin& s : sheet_skins())
        key << s.name + s.top + s.bottom + s.border + s.accent;
    key << info->portrait_resref;
    try {
        if (!info->portrait_resref.trimmed().isEmpty())
            key << m_services.portrait_path(info->portrait_resref, m_services.save()).value_or(QString());
    } catch (const std::exception&) {
        key << QStringLiteral("(unreadable)");
    }
    key << brinmarch::race_name(info->race_id)
        << QString::number(field_value(QStringLiteral("LawfulChaotic"), info->alignment_lawful_chaotic))
        << QString::number(field_value(QStringLiteral("GoodEvil"), info->alignment_good_evil))
        << classes_line(*info, m_services);
    // The same conditions as for the buttons in sheet_card. They have to stay in step, or a button
    // could remain after its condition no longer holds.
    if (m_services.editing() && m_services.class_level_editing_enabled()) {
        const brinmarch::GffList* history = player() ? player()->get_list("LvlStatList") : nullptr;
        key << QStringLiteral("buttons") << QString::number(history && !history->structs.empty())
            << QString::number(RepairActions(m_services, this).shown(RepairAction::add_prc_recompute_widget));
    }
    key << QString::number(info->armor_class)
        << QString::number(field_value(QStringLiteral("CurrentHitPoints"), info->current_hit_points))
        << QString::number(info->hit_points);
    if (resistance) key << resistance->first << resistance->second;
    return key.join(QChar(0x1f));
}

// Reads m_dex_in_play, which is set while the ability lines are handled. It must therefore be
// called after that step, both in the first build and in an update.
QString CharacterScreen::combat_key(const brinmarch::CharacterInfo* info) const
{
    return QStringList{QString::number(info->base_attack_bonus), QString::number(m_dex_in_play),
                       QString::number(info->save_fortitude), QString::number(info->save_reflex),
                       QString::number(info->save_will), tok(Tok::TEXT), tok(Tok::TEXT_3)}
        .join(QChar(0x1f));
}

// Tries to patch the built page. True means it is up to date; false tells rebuild_tab to build a
// new one. A false result after some lines were already replaced does no harm, because the whole
// page is then swapped out.
bool CharacterScreen::update_abilities(const QWidget* body, const brinmarch::CharacterInfo* info)
{
    AbilityParts* parts = m_ability_parts.get();
    // The tab's page may be the placeholder or a newer one than the parts were built in, and Qt
    // may have destroyed the widgets. In each of these cases there is nothing that can be patched.
    if (!parts || !info || !body || parts->body != body || !parts->card || !parts->combat) return false;
    if (parts->card_key != card_key(info, resistance_fact())) return false;
    const std::vector<AbilityLine> lines = ability_lines(info);
    if (lines.size() != parts->lines.size()) return false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        AbilityParts::Line& kept = parts->lines[i];
        const Stepper* step = kept.widget ? kept.widget->findChild<Stepper*>() : nullptr;
        // A stepper still holding clicks of its own is built anew, as a rebuild always did.
        if (kept.widget && kept.line == lines[i] && (!step || step->value() == WholeNumber(lines[i].value)))
            continue;
        // The position is looked up before the old line is retired, as the new line has to go in
        // exactly there. A line no longer found in the layout sends the caller to a full rebuild.
        const int at = kept.widget ? parts->stats->indexOf(kept.widget) : -1;
        if (at < 0) return false;
        retire(kept.widget);
        kept.line = lines[i];
        kept.widget = ability_line(parts->stats, at, lines[i]);
        // A child added to a parent that is already visible stays hidden until it is shown. On a
        // page that is not visible yet this is left to the parent's own showing.
        if (parts->card->isVisible()) kept.widget->show();
    }
    // Updated before the combat key is made, because initiative follows Dexterity: a staged change
    // of that score has to change the key and so replace the panel.
    for (const AbilityLine& l : lines)
        if (l.field == QLatin1String("Dex")) m_dex_in_play = l.in_play;
    const QString combat = combat_key(info);
    if (combat != parts->combat_key) {
        // The old panel's index is kept for the new one. Appending instead would put it after the
        // stretch at the end of the page.
        const int at = parts->layout->indexOf(parts->combat);
        if (at < 0) return false;
        retire(parts->combat);
        parts->combat = combat_panel(parts->layout, info, at);
        parts->combat_key = combat;
        if (parts->card->isVisible()) parts->combat->show();
    }
    return true;
}

// Builds the card with portrait, facts, class buttons and ability lines, and records it in
// m_ability_parts for later updates. The parts are filled in locally and stored at the very end,
// so the member does not point at a half-built card.
QWidget* CharacterScreen::sheet_card(QBoxLayout* into, const brinmarch::CharacterInfo* info)
{
    // Takes the skin whose name matches the current choice, else the first in the list. With an
    // empty list the default skin stays, and the card is built from its values.
    SheetSkin skin;
    for (const SheetSkin& s : sheet_skins())
        if (s.name == m_skin) skin = s;
    if (skin.name.isEmpty() && !sheet_skins().isEmpty()) skin = sheet_skins().front();

    auto* card = new SheetCard;
    card->setObjectName(QStringLiteral("sheet_card"));
    own_style(card, QStringLiteral(
                        "background: qlineargradient(x1: 0, y1: 0, x2: 0.6, y2: 1, stop: 0 %1, stop: 1 %2);"
                        " border: 1px solid %3; border-radius: %4px;")
                        .arg(skin.top, skin.bottom, skin.border)
                        .arg(RADIUS_SHEET));
    // setStyleSheet replaces the whole sheet, so the card's own style is read back and the ability
    // rules are appended to it. Setting the rules alone would lose the gradient and border.
    card->setStyleSheet(card->styleSheet() + ability_lines_qss());
    into->addWidget(card);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(18, 18, 18, 18);
    row->setSpacing(20);
    row->addWidget(portrait_box(info, PORTRAIT_W, QStringLiteral("CHARACTER ART"), 9, skin.border, 8), 0,
                   Qt::AlignTop);

    auto* stats = new QVBoxLayout;
    stats->setSpacing(10);
    row->addLayout(stats, 1);
    const QString sheet_text = tok(Tok::SHEET_TEXT);
    const qint64 law = field_value(QStringLiteral("LawfulChaotic"), info->alignment_lawful_chaotic);
    const qint64 good = field_value(QStringLiteral("GoodEvil"), info->alignment_good_evil);
    stats->addWidget(text_label(brinmarch::race_name(info->race_id) + QStringLiteral(", ") +
                                    brinmarch::lawful_chaotic_word(law) + QLatin1Char(' ') +
                                    brinmarch::good_evil_word(good),
                                UI_FAMILY, 13, skin.accent));
    stats->addWidget(text_label(classes_line(*info, m_services), UI_FAMILY, 14, sheet_text, 600));

    if (m_services.editing() && m_services.class_level_editing_enabled()) {
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        stats->addLayout(buttons);
        QPushButton* add = small_ghost(QStringLiteral("+ Add class level…"));
        add->setObjectName(QStringLiteral("add_class_level"));
        connect(add, &QPushButton::clicked, this, [this] { add_class_level_flow(); });
        buttons->addWidget(add);
        // Read from the record shown, so the button is there before a session is opened.
        const brinmarch::GffList* history = player() ? player()->get_list("LvlStatList") : nullptr;
        // Changing a level's class needs a recorded level history. A record without one, or with
        // an empty one, gets no such button.
        if (history && !history->structs.empty()) {
            QPushButton* change = small_ghost(QStringLiteral("↔ Change a level's class…"));
            change->setObjectName(QStringLiteral("change_level_class"));
            connect(change, &QPushButton::clicked, this, [this] { reclass_level_flow(); });
            buttons->addWidget(change);
        }
        if (RepairActions(m_services, this).shown(RepairAction::add_prc_recompute_widget)) {
            const RepairActionInfo& prc = repair_action_info(RepairAction::add_prc_recompute_widget);
            QPushButton* recompute = small_ghost(QString::fromUtf8(prc.label));
            recompute->setObjectName(QString::fromLatin1(prc.key));
            // A new RepairActions is made when the button is clicked, since the one used for the
            // check above was temporary and is gone by then. The slot therefore holds nothing but
            // the screen.
            connect(recompute, &QPushButton::clicked, this,
                    [this] { RepairActions(m_services, this).run(RepairAction::add_prc_recompute_widget); });
            buttons->addWidget(recompute);
        }
        buttons->addStretch(1);
    }
    stats->addWidget(divider());

    auto parts = std::make_shared<AbilityParts>();
    parts->stats = stats;
    for (const AbilityLine& l : ability_lines(info)) {
        // Leaves the Dexterity in play for combat_panel and combat_key, which run after this card
        // is finished.
        if (l.field == QLatin1String("Dex")) m_dex_in_play = l.in_play;
        // Inserting at the current count appends, so each line lands below the one before it. In
        // an update the same function receives the index of the line being replaced.
        parts->lines.push_back({l, ability_line(stats, stats->count(), l)});
    }
    stats->addWidget(divider());

    // AC, HP and spell resistance.
    auto* block = new QVBoxLayout;
    block->setSpacing(6);
    stats->addLayout(block);
    auto* facts = new QHBoxLayout;
    facts->setSpacing(20);
    block->addLayout(facts);
    auto fact = [&](const QString& label, const QString& value, const QString& name,
                    const QString& tooltip = {}) {
        auto* pair = new QHBoxLayout;
        pair->setSpacing(5);
        facts->addLayout(pair);
        pair->addWidget(text_label(label, UI_FAMILY, 13, skin.accent));
        QLabel* v = text_label(value, UI_FAMILY, 13, sheet_text, 700);
        v->setObjectName(name);
        set_tooltip(v, tooltip);
        pair->addWidget(v);
    };
    fact(QStringLiteral("AC:"), QString::number(info->armor_class), QStringLiteral("armor_class"));
    fact(QStringLiteral("HP:"),
         QString::number(field_value(QStringLiteral("CurrentHitPoints"), info->current_hit_points)) +
             QStringLiteral(" / ") + QString::number(info->hit_points),
         QStringLiteral("hit_points"));
    // Computed once and used twice: for the entry on the card and for the card key, so the key
    // describes exactly what was drawn.
    const auto sr = resistance_fact();
    if (sr) fact(QStringLiteral("Spell resistance:"), sr->first, QStringLiteral("spell_resistance"), sr->second);
    facts->addStretch(1);
    block->addWidget(
        body(QStringLiteral("AC and max HP are computed by the engine from your abilities, feats and gear — "
                            "edit those sources, not these totals. Current HP is edited on the Details tab."),
             tok(Tok::TEXT_3), 10.5));
    stats->addStretch(1);
    // The layout's parent widget is the tab page, the same pointer rebuild_tab later passes to
    // update_abilities. That match is what allows patching in place.
    parts->body = into->parentWidget();
    parts->layout = into;
    parts->card = card;
    parts->card_key = card_key(info, sr);
    m_ability_parts = std::move(parts);
    return card;
}

// Shows attack bonus, initiative and saves. update_abilities passes the index of the panel being
// replaced, and a negative index appends, as QBoxLayout defines it. info is dereferenced, so the
// caller must have checked it.
QWidget* CharacterScreen::combat_panel(QBoxLayout* into, const brinmarch::CharacterInfo* info, int at)
{
    QWidget* holder = transparent_widget();
    into->insertWidget(at, holder);
    auto* v = new QVBoxLayout(holder);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    auto* panel = new Panel(nullptr, -1, 16);
    v->addWidget(panel);
    auto* row = new QHBoxLayout;
    row->setSpacing(24);
    panel->body_layout()->addLayout(row);
    // Builds one column: caption, signed value and a small note on where the number comes from.
    // The object name goes on the column, while the number in each column is called "value", so it
    // has to be looked up within its column.
    auto stat = [&](const QString& caption, qint64 value, const QString& source, const QString& name) {
        QWidget* column = transparent_widget();
        column->setObjectName(name);
        column->setMinimumWidth(120);
        row->addWidget(column);
        auto* c = new QVBoxLayout(column);
        c->setContentsMargins(0, 0, 0, 0);
        c->setSpacing(2);
        c->addWidget(cap_label(caption));
        QLabel* shown = text_label(signed_text(value), UI_FAMILY, 17, tok(Tok::TEXT), 700);
        shown->setObjectName(QStringLiteral("value"));
        c->addWidget(shown);
        c->addWidget(text_label(source, UI_FAMILY, 10.5, tok(Tok::TEXT_3)));
    };
    const QString stored = QStringLiteral("stored");
    // Initiative is the one figure here that is worked out and not quoted from the summary. It
    // uses the Dexterity in play, so it follows staged edits as well as bonuses from race and
    // gear.
    const int dex = ability_modifier_of(m_dex_in_play);
    stat(QStringLiteral("Base attack bonus"), info->base_attack_bonus, stored,
         QStringLiteral("base_attack_bonus"));
    stat(QStringLiteral("Initiative"), dex, signed_text(dex) + QStringLiteral(" Dex (derived)"),
         QStringLiteral("initiative"));
    stat(QStringLiteral("Fortitude save"), info->save_fortitude, stored, QStringLiteral("save_fortitude"));
    stat(QStringLiteral("Reflex save"), info->save_reflex, stored, QStringLiteral("save_reflex"));
    stat(QStringLiteral("Will save"), info->save_will, stored, QStringLiteral("save_will"));
    row->addStretch(1);
    v->addWidget(body(
        QStringLiteral("What each feat adds is not shown, because the save records which feats you have and "
                       "never what they do. Attacks per round and off-hand attacks are not stored at all — "
                       "a feat like Perfect Two-Weapon Fighting changes them in the running game only, so "
                       "there is nothing here for it to appear as."),
        tok(Tok::TEXT_3), 11));
    return holder;
}

} // namespace quillmoor::ui
