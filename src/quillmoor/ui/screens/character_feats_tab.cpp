// The Character screen's Feats tab: the feat list under a filter, with the feat picker.
#include "quillmoor/ui/screens/character_feats_tab.h"

#include "brinmarch/formats/bic_reader.h"
#include "brinmarch/formats/table_2da.h"
#include "brinmarch/game_data/character.h"
#include "brinmarch/game_data/character_reference.h"
#include "brinmarch/game_data/game_names.h"
#include "brinmarch/game_data/hak_stack.h"
#include "brinmarch/natural_sort.h"
#include "brinmarch/rules/prc_advisor.h"
#include "brinmarch/rules/prerequisites.h"
#include "quillmoor/edits/character_edits.h"
#include "quillmoor/edits/character_rules.h"
#include "quillmoor/edits/items.h"
#include "quillmoor/edits/level_history.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/dialogs/id_picker_dialog.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/lifecycle.h"
#include "quillmoor/ui/kit/tab_order.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"
#include "quillmoor/ui/screens/character_sheet.h"
#include "quillmoor/ui/screens/character_tab_kit.h"
#include "quillmoor/ui/services/staging.h"
#include "quillmoor/ui/services/window_services.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

namespace quillmoor::ui
{

namespace
{


// Answers "feat" with one table read up front, everything else from the hak stack: the
// prerequisite check reads the feat table for every feat it is asked about.
class FeatTableReader : public brinmarch::TableReader
{
public:
    FeatTableReader(const brinmarch::TableReader& stack, brinmarch::Table2da feats)
        : m_stack(stack), m_feats(std::move(feats))
    {
    }
    std::optional<brinmarch::Table2da> read_2da(const QString& name) const override
    {
        if (name.compare(QLatin1String("feat"), Qt::CaseInsensitive) == 0) return m_feats;
        return m_stack.read_2da(name);
    }

private:
    const brinmarch::TableReader& m_stack;
    brinmarch::Table2da m_feats;
};

// What the kit's PRC badge says.
const QString PRC_BADGE_TIP = QStringLiteral("PRC manages this from its own data and regenerates it on rest, "
                                             "level-up or area load \u2014 an edit here "
                                             "may not stick in-game.");

// The feat rows' one sheet: the kit's list row, label, PRC badge and small ghost button looks,
// addressed by the part each widget plays.
QString feat_rows_qss()
{
    return QStringLiteral(
               "QWidget#feat_rows { background: transparent; }"
               " QFrame[featpart=\"row\"] { background: transparent; border: none;"
               " border-bottom: 1px solid %1; }"
               " QLabel[featpart=\"name\"] { %2 }"
               " QLabel[featpart=\"id\"] { %3 }"
               " QLabel[featpart=\"prc\"] { color: %4; border: 1px solid %5; border-radius: %6px;"
               " padding: 1px 4px; font-family: %7; font-size: 9px; font-weight: 700;"
               " background: transparent; }"
               " QPushButton[featpart=\"remove\"] { font-family: %7; font-size: 11px; font-weight: 600;"
               " border-radius: %8px; padding: 3px 9px; border: 1px solid %9; background: transparent;"
               " color: %10; }"
               " QPushButton[featpart=\"remove\"]:hover { color: %11; background: %12; }")
        .arg(hairline(0.06), label_qss(UI_FAMILY, 13, tok(Tok::TEXT)),
             label_qss(MONO_FAMILY, 11, tok(Tok::TEXT_3)), tok(Tok::PRC_AMBER), tok(Tok::PRC_BORDER),
             QString::number(RADIUS_BADGE), QLatin1String(UI_FAMILY), QString::number(RADIUS_CHIP),
             hairline(0.16))
        .arg(tok(Tok::TEXT_2), tok(Tok::TEXT), hairline(0.06));
}

// The shipped reference completed with the names of the save's own game and haks: the shipped
// data holds no feat names of its own, the player's game does.
std::shared_ptr<const brinmarch::GameNames> game_names(WindowServices& services)
{
    try {
        std::optional<brinmarch::HakStack> stack;
        try {
            stack = services.hak_stack();
        } catch (const std::exception& e) {
            log_failure("hak list", e);
        }
        if (!stack)
            if (const std::optional<QString> root = services.game_root())
                stack = brinmarch::HakStack({}, root);
        if (stack) return brinmarch::GameNames::for_stack(*stack);
    } catch (const std::exception& e) {
        log_failure("feat names", e);
    }
    return nullptr;
}

} // namespace

FeatsTab::FeatsTab(CharacterSheet& sheet) : m_sheet(sheet), m_services(sheet.services()) {}

std::vector<PlayerFeat> FeatsTab::named_feats()
{
    std::vector<PlayerFeat> feats =
        record_read(m_services, m_sheet.player(), "feats", [](const GffStruct& p) {
            return player_feats(p);
        }).value_or(std::vector<PlayerFeat>{});
    const auto names = game_names(m_services);
    const brinmarch::CharacterReference& reference =
        names ? names->reference() : brinmarch::default_reference();
    for (PlayerFeat& f : feats) {
        f.name = reference.feat_name(f.id);
        f.is_base = reference.is_base_feat(f.id);
    }
    std::sort(feats.begin(), feats.end(),
              [](const PlayerFeat& a, const PlayerFeat& b) { return a.id < b.id; });
    std::stable_sort(feats.begin(), feats.end(), [](const PlayerFeat& a, const PlayerFeat& b) {
        return brinmarch::win_less(a.name, b.name);
    });
    return feats;
}

namespace
{

// Rows built at once when the tab is first built; the rest follow in slices of as many through
// the event loop, so a character with hundreds of feats does not hold up the first paint.
constexpr std::size_t FEAT_ROWS_AT_ONCE = 60;

} // namespace

// The Feats tab's rows as built, so that a staged edit updates them in place and a long list fills
// in through the event loop.
struct FeatsTab::FeatRow {
    int id = 0;
    QPointer<QFrame> widget;
    QString name;
    bool is_base = true;
    QPointer<QLabel> dot;
};

struct FeatsTab::FeatRows {
    QPointer<QWidget> body;
    QPointer<QLabel> count;
    QPointer<QWidget> holder;
    QVBoxLayout* list = nullptr;
    // What the rows were built with: another mode or palette builds the tab anew.
    bool editing = false;
    QString sheet;
    // What the tab shows, in order (each feat once); the first built.size() have their rows.
    std::vector<PlayerFeat> feats;
    std::set<int> staged;
    std::vector<FeatRow> built;
    FilterRows filter_rows = std::make_shared<std::vector<FilterRow>>();
    // Bumped on every placing, so that a slice queued for an older list does nothing.
    quint64 generation = 0;
};

void FeatsTab::build(QVBoxLayout* layout, const brinmarch::CharacterInfo* info)
{
    (void)info;
    layout->setSpacing(10);
    const bool editing = m_services.editing();
    std::vector<PlayerFeat> feats = named_feats();

    auto* head = new QHBoxLayout;
    layout->addLayout(head);
    QLabel* count = text_label(QString(), UI_FAMILY, 12, tok(Tok::TEXT_2));
    count->setObjectName(QStringLiteral("feat_count"));
    head->addWidget(count);
    head->addStretch(1);
    if (editing) {
        QPushButton* add = small_ghost(QStringLiteral("+ Add a feat…"));
        add->setObjectName(QStringLiteral("add_feat"));
        QObject::connect(add, &QPushButton::clicked, m_sheet.widget(),
                         [this] { call_from_slot("add a feat", [&] { add_a_feat(); }); });
        head->addWidget(add);
        try {
            m_services.prewarm_prc_index();
        } catch (const std::exception& e) {
            log_failure("PRC feat index", e);
        }
    }

    Panel* panel = list_panel();
    panel->setObjectName(QStringLiteral("feat_panel"));
    // Hundreds of rows: one sheet over all of them, since a sheet of each widget's own takes most
    // of a second to build for a high-level character.
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("feat_rows"));
    holder->setStyleSheet(feat_rows_qss());
    auto* list = new QVBoxLayout(holder);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    // In place before the rows go in: every move of a styled tree restyles all of it.
    panel->body_layout()->addWidget(holder);
    const int filter_at = layout->count();
    layout->addWidget(panel);

    m_feat_rows = std::make_shared<FeatRows>();
    m_feat_rows->body = layout->parentWidget();
    m_feat_rows->count = count;
    m_feat_rows->holder = holder;
    m_feat_rows->list = list;
    m_feat_rows->editing = editing;
    m_feat_rows->sheet = holder->styleSheet();
    place_feat_rows(std::move(feats), staged_feats(m_sheet.pending()));
    layout->insertWidget(filter_at, filter_field(QStringLiteral("feat_filter"),
                                                 QStringLiteral("Filter feats by name or id…"),
                                                 m_feat_rows->filter_rows, m_feat_filter));
    layout->addStretch(1);
}

bool FeatsTab::update(const QWidget* body, const brinmarch::CharacterInfo* /*info*/)
{
    FeatRows* rows = m_feat_rows.get();
    if (!rows || !body || rows->body != body || !rows->holder || !rows->count) return false;
    if (rows->editing != m_services.editing() || rows->sheet != feat_rows_qss()) return false;
    if (rows->editing) {
        try {
            m_services.prewarm_prc_index();
        } catch (const std::exception& e) {
            log_failure("PRC feat index", e);
        }
    }
    place_feat_rows(named_feats(), staged_feats(m_sheet.pending()));
    return true;
}

QFrame* FeatsTab::feat_row(const PlayerFeat& f, int at)
{
    FeatRows& rows = *m_feat_rows;
    auto part = [](QWidget* w, const char* which) {
        w->setProperty("featpart", QString::fromLatin1(which));
        return w;
    };
    auto* row = new QFrame;
    row->setObjectName(QStringLiteral("feat_") + QString::number(f.id));
    part(row, "row");
    rows.list->insertWidget(at, row);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(14, 7, 14, 7);
    h->setSpacing(10);
    auto* name = new QLabel;
    name->setTextFormat(Qt::PlainText);
    name->setText(f.name);
    name->setObjectName(QStringLiteral("name"));
    h->addWidget(part(name, "name"), 1);
    if (!f.is_base) {
        auto* badge = new QLabel(QStringLiteral("PRC"));
        set_tooltip(badge, PRC_BADGE_TIP);
        h->addWidget(part(badge, "prc"));
    }
    auto* id = new QLabel(QString::number(f.id));
    id->setObjectName(QStringLiteral("id"));
    h->addWidget(part(id, "id"));
    if (rows.editing) {
        auto* remove = new QPushButton(QStringLiteral("×"));
        remove->setCursor(Qt::PointingHandCursor);
        part(remove, "remove");
        remove->setObjectName(QStringLiteral("remove"));
        set_tooltip(remove, QStringLiteral("Remove ") + f.name);
        const int feat = f.id;
        const bool base = f.is_base;
        QObject::connect(remove, &QPushButton::clicked, m_sheet.widget(), [this, feat, base] {
            call_from_slot("remove a feat", [&] { remove_a_feat(feat, base); });
        });
        h->addWidget(remove);
    }
    return row;
}

void FeatsTab::place_feat_rows(std::vector<PlayerFeat> feats, std::set<int> staged)
{
    FeatRows& rows = *m_feat_rows;
    ++rows.generation;
    rows.count->setText(QString::number(feats.size()) + QStringLiteral(" feats"));
    // As many rows as were there, at least the first screenful; the rest come in slices.
    const std::size_t now = std::min(feats.size(), std::max(rows.built.size(), FEAT_ROWS_AT_ONCE));

    // A row stays when its feat still has one among the rows placed now and shows the same.
    std::map<int, std::size_t> wanted;
    for (std::size_t i = 0; i < now; ++i)
        wanted[feats[i].id] = i;
    std::vector<std::optional<FeatRow>> kept(now);
    for (FeatRow& r : rows.built) {
        auto it = wanted.find(r.id);
        if (r.widget && it != wanted.end() && feats[it->second].name == r.name &&
            feats[it->second].is_base == r.is_base)
            kept[it->second] = std::move(r);
        else if (r.widget)
            retire(r.widget);
    }
    rows.built.clear();
    rows.feats = std::move(feats);
    rows.staged = std::move(staged);
    rows.filter_rows->clear();
    for (std::size_t i = 0; i < now; ++i) {
        const PlayerFeat& f = rows.feats[i];
        FeatRow row;
        if (kept[i]) {
            row = std::move(*kept[i]);
            // Moved to its place when a feat before it came or went out of order.
            if (rows.list->indexOf(row.widget) != int(i)) {
                rows.list->removeWidget(row.widget);
                rows.list->insertWidget(int(i), row.widget);
            }
        } else {
            row = new_feat_row(f, int(i));
        }
        add_feat_row(row);
    }
    if (now < rows.feats.size()) queue_feat_rows();
}

FeatsTab::FeatRow FeatsTab::new_feat_row(const PlayerFeat& f, int at)
{
    FeatRow row;
    row.id = f.id;
    row.name = f.name;
    row.is_base = f.is_base;
    row.widget = feat_row(f, at);
    return row;
}

void FeatsTab::add_feat_row(FeatRow& row)
{
    FeatRows& rows = *m_feat_rows;
    const int id = row.id;
    const bool staged = rows.staged.count(id) > 0;
    if (staged && !row.dot) {
        row.dot = status_dot();
        static_cast<QBoxLayout*>(row.widget->layout())->insertWidget(0, row.dot);
        if (row.widget->isVisible()) row.dot->show();
    } else if (!staged && row.dot) {
        retire(row.dot);
        row.dot = nullptr;
    }
    FilterRow filter{row.widget.data(), row.name.toLower() + QLatin1Char(' ') + QString::number(id)};
    // A row that arrives later follows what the filter holds now.
    if (!m_feat_filter.trimmed().isEmpty())
        row.widget->setVisible(filter_keeps(filter, m_feat_filter));
    else if (rows.holder->isVisible() && row.widget->isHidden())
        row.widget->show();
    rows.filter_rows->push_back(filter);
    rows.built.push_back(std::move(row));
}

void FeatsTab::queue_feat_rows()
{
    const std::weak_ptr<FeatRows> queued_for = m_feat_rows;
    const quint64 generation = m_feat_rows->generation;
    QTimer::singleShot(0, m_sheet.widget(), [this, queued_for, generation] {
        if (!m_feat_rows || m_feat_rows != queued_for.lock() || m_feat_rows->generation != generation ||
            !m_feat_rows->holder)
            return;
        call_from_slot("feat rows", [&] {
            FeatRows& rows = *m_feat_rows;
            const std::size_t from = rows.built.size();
            const std::size_t to = std::min(rows.feats.size(), from + FEAT_ROWS_AT_ONCE);
            for (std::size_t i = from; i < to; ++i) {
                FeatRow row = new_feat_row(rows.feats[i], int(i));
                add_feat_row(row);
            }
            keep_tab_order(rows.list->parentWidget());
            if (to < rows.feats.size()) queue_feat_rows();
        });
    });
}

bool FeatsTab::confirm_prc(const QString& word)
{
    const QString text =
        QStringLiteral("This ") + word +
        QStringLiteral(" is managed by the PRC, which regenerates it from its own data on rest, "
                       "level-up or area load.\n\nThe edit will be staged, but it may not stick "
                       "in-game. Continue?");
    return message(m_sheet.widget(), QMessageBox::Warning, QStringLiteral("PRC ") + word, text,
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

void FeatsTab::remove_a_feat(int id, bool is_base)
{
    if (!is_base && !confirm_prc(QStringLiteral("feat"))) return;
    stage_edit(m_services, m_sheet.widget(), [&](SaveEditor& session) { remove_feat(session, id); });
}

void FeatsTab::add_a_feat()
{
    std::shared_ptr<const brinmarch::CharacterInfo> info;
    try {
        info = m_services.character_info();
    } catch (const std::exception& e) {
        log_failure("character summary", e);
    }
    const auto names = game_names(m_services);
    const brinmarch::CharacterReference& reference =
        names ? names->reference() : brinmarch::default_reference();
    // A feat held already is shown, marked, but cannot be picked: adding it would change nothing.
    const auto held =
        record_read(m_services, m_sheet.player(), "feats", [](const GffStruct& p) { return feat_ids(p); });
    PickerItems items;
    IdPickerOptions options;
    for (const brinmarch::IdText& feat : reference.all_feat_ids()) {
        // A line the game marks reserved or deleted is no feat to give a character.
        if (feat.name == QLatin1String("Unknown")) continue;
        QString name = feat.name;
        if (!reference.is_base_feat(feat.id)) name += QStringLiteral("  (PRC)");
        if (held && held->count(int(feat.id))) {
            name += QStringLiteral("  (already taken)");
            options.unpickable_ids.insert(feat.id);
        }
        items.push_back({feat.id, name});
    }
    if (items.empty()) {
        // An empty picker would look like a fault; the list is missing, and the player can fix that.
        message(m_sheet.widget(), QMessageBox::Information, QStringLiteral("No feats to add"),
                QStringLiteral("No feat list was found: set the game folder in Settings\u2026, or make the "
                               "reference data from your game (see the README)."),
                QMessageBox::Ok);
        return;
    }
    options.value_header = QStringLiteral("Feat");

    // Categories need the game's feat table; without a hak stack the picker has none.
    try {
        if (const std::optional<brinmarch::HakStack> stack = m_services.hak_stack()) {
            const WaitCursor wait;
            SaveEditor& session = m_services.session();
            const brinmarch::CharacterSnapshot character = character_snapshot(session);
            brinmarch::FeatSnapshot snapshot;
            snapshot.feats = character.feats;
            snapshot.skills = character.skills;
            snapshot.bab = character.bab;
            if (info) {
                for (const auto& [field, value] : info->abilities)
                    snapshot.abilities[field] = int(value);
                snapshot.level = int(info->level);
                for (const brinmarch::ClassLevel& c : info->classes)
                    snapshot.class_levels[int(c.class_id)] += int(c.level);
            }
            for (const CharacterField& f : player_fields(session))
                if (f.field == QLatin1String("FortSaveThrow"))
                    if (const auto* n = std::get_if<qint64>(&f.value)) snapshot.fort_save = int(*n);
            const FeatTableReader reader(
                *stack, stack->read_2da(QStringLiteral("feat")).value_or(brinmarch::Table2da()));
            std::map<qint64, QString> category_of;
            for (const PickerItem& item : items) {
                const int id = int(item.id);
                category_of[item.id] = snapshot.feats.count(id) ? QStringLiteral("taken")
                                       : brinmarch::meets_prerequisites(reader, id, snapshot)
                                           ? QStringLiteral("applicable")
                                           : QStringLiteral("other");
            }
            options.categories = {{QStringLiteral("all"), QStringLiteral("All")},
                                  {QStringLiteral("applicable"), QStringLiteral("Applicable")},
                                  {QStringLiteral("taken"), QStringLiteral("Taken")}};
            options.category_of = std::move(category_of);
        }
    } catch (const std::exception& e) {
        log_failure("feat categories", e);
        options.categories.clear();
        options.category_of.clear();
    }

    IdPickerDialog picker(QStringLiteral("Add a Feat"), items, options, m_sheet.widget());
    style_dialog(&picker);
    if (run_modal(picker) != QDialog::Accepted) return;
    const std::optional<qint64> chosen = picker.selected_id();
    if (!chosen) return;
    const int feat = int(*chosen);

    // A feat the character already holds is not recorded again.
    const auto now =
        record_read(m_services, m_sheet.player(), "feats", [](const GffStruct& p) { return feat_ids(p); });
    if (now && now->count(feat)) return;

    if (!reference.is_base_feat(feat)) {
        std::optional<brinmarch::FeatAdvice> advice;
        try {
            advice = m_services.prc_advise(feat);
        } catch (const std::exception& e) {
            // Without advice the plain warning still asks.
            log_failure("PRC advice", e);
            advice.reset();
        }
        if (!advice) {
            if (!confirm_prc(QStringLiteral("feat"))) return;
        } else {
            const QString text = advice->headline + QStringLiteral("\n\n") + advice->direction +
                                 QStringLiteral("\n\nThe edit will be staged either way. Continue?");
            if (message(m_sheet.widget(), QMessageBox::Warning,
                        QStringLiteral("Add PRC feat: ") + advice->label, text,
                        QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
                return;
        }
    }
    stage_edit(m_services, m_sheet.widget(), [&](SaveEditor& session) { add_feat(session, feat); });
}

} // namespace quillmoor::ui
