/*
 * Builds the party and campaign page: a read-only summary of the save, the module settings that
 * can be edited, and a report on the campaign database embedded in the save. The constructor sets
 * up one scrolling column, and refresh() empties it and runs the three section builders, which
 * read the window services afresh and append to that column. Each builder catches its own read
 * errors and puts a single line of text in place of its section, so one unreadable part does not
 * cost the others. An edit starts at a settings row's button, passes through a modal dialog and is
 * handed to stage_edit(); no widget's text is changed directly.
 */
#include "quillmoor/ui/screens/party_screen.h"

#include "brinmarch/formats/erf_reader.h"
#include "quillmoor/edits/world_state.h"
#include "quillmoor/save/module_info.h"
#include "quillmoor/save/save_game.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/dialogs/property_editor_dialog.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/lifecycle.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"
#include "quillmoor/ui/services/staging.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <set>

namespace quillmoor::ui
{

namespace
{

const QString DASH = QStringLiteral("—");

// Keeps a row's value column from going blank: an empty text becomes a dash, while any other text,
// even one made of spaces, is returned as it is.
QString or_dash(const QString& text)
{
    return text.isEmpty() ? DASH : text;
}

// A panel row; the last one drops its border (the panel draws the edge) and rounds its fill to
// the panel's corners.
QFrame* row_frame(const QString& fill, int top_bottom, bool last)
{
    auto* row = new QFrame;
    // The radius is one less than the panel's own, so the fill follows the inside of the panel's
    // corner. Both corner rules use the same %1, which a single arg() call fills in twice.
    const QString edge =
        last ? QStringLiteral("border-bottom-left-radius: %1px; border-bottom-right-radius: %1px;")
                   .arg(RADIUS_PANEL - 1)
             : QStringLiteral("border-bottom: 1px solid %1;").arg(hairline(0.06));
    // The edge rule has to come after "border: none", since the later declaration wins in a style
    // sheet; the other way round, the separator line would vanish.
    own_style(row, QStringLiteral("background: %1; border: none; %2").arg(fill, edge));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(14, top_bottom, 14, top_bottom);
    line->setSpacing(10);
    return row;
}

// The stretch of 1 goes to the label, so the value is pushed to the right edge. The row is named
// after its label, as in "summary:Module", and the value label inside is always named "value", so
// both can be found by object name.
QWidget* summary_row(const QString& label, const QString& value, bool last = false)
{
    QFrame* row = row_frame(QStringLiteral("transparent"), 8, last);
    row->setObjectName(QStringLiteral("summary:") + label);
    // The cast is unchecked and relies on row_frame() having installed a QHBoxLayout; changing the
    // layout type there means changing it here and in setting_row().
    auto* line = static_cast<QHBoxLayout*>(row->layout());
    line->addWidget(body(label, tok(Tok::TEXT_2), 12.5), 1);
    QLabel* shown = mono(value, tok(Tok::TEXT), 11.5);
    shown->setObjectName(QStringLiteral("value"));
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->addWidget(shown);
    return row;
}

QLabel* wrapped(const QString& text, Tok colour, double size)
{
    QLabel* label = body(text, tok(colour), size);
    label->setWordWrap(true);
    return label;
}

// Labels of the settings with a staged change.
std::set<QString> staged_settings(const SaveEditor* session)
{
    std::set<QString> out;
    // With no session there can be no staged change, so null is accepted and gives an empty set.
    if (!session) return out;
    for (const PendingChange& change : session->pending_changes()) {
        // Changes for which staged_module_field() gives no label are skipped. Several changes to
        // one setting collapse into a single entry, because the result is a set.
        if (auto label = staged_module_field(change)) out.insert(*label);
    }
    return out;
}

// Reads the field as an integer. A field whose variant holds another type gives 0 instead of
// throwing, as std::get would.
qint64 whole(const CharacterField& field)
{
    const auto* v = std::get_if<qint64>(&field.value);
    return v ? *v : 0;
}

} // namespace

// Groups digits by thousands whatever the user's locale: 1048576 becomes "1,048,576".
QString comma_grouped(qint64 value)
{
    QLocale c = QLocale::c();
    // The C locale leaves out group separators unless told otherwise; resetting the number options
    // clears that flag.
    c.setNumberOptions(QLocale::DefaultNumberOptions);
    return c.toString(value);
}

// A missing date and an invalid one both give the dash. The C locale keeps month names in English
// on every system.
QString saved_time_text(const std::optional<QDateTime>& saved)
{
    if (!saved || !saved->isValid()) return DASH;
    return QLocale::c().toString(*saved, QStringLiteral("dd MMM yyyy HH:mm"));
}

PartyScreen::PartyScreen(WindowServices& services, QWidget* parent)
    : SectionScreen(parent), m_services(services)
{
    own_style(this, QStringLiteral("background: %1;").arg(tok(Tok::APP_BG)));
    // A short window scrolls the column instead of squeezing its rows.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QScrollArea* area = plain_scroll_area();
    QWidget* content = transparent_widget();
    area->setWidget(content);
    outer->addWidget(area);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(26, 22, 26, 22);
    m_column->setSpacing(14);
    refresh();
}

// Throws the whole column away and rebuilds it, so pointers to earlier rows must not be kept
// across a call. The builders append to m_column, which makes the call order the order on screen.
void PartyScreen::refresh()
{
    clear_layout(m_column);
    m_column->addWidget(heading(QStringLiteral("Party & Campaign")));
    m_column->addWidget(cap_label(QStringLiteral("This save")));
    build_summary();
    m_column->addWidget(cap_label(QStringLiteral("Module settings")));
    build_settings();
    m_column->addWidget(cap_label(QStringLiteral("Campaign database")));
    build_campaign_db();
    // The stretch must be added last: it takes up the spare height, so the sections stay packed at
    // the top.
    m_column->addStretch(1);
}

void PartyScreen::build_summary()
{
    const SaveGame* save = m_services.save();
    std::optional<ModuleSaveInfo> info;
    // A module.ifo cut short in its body cannot be summarised; the screen says so instead of
    // stopping half-built. Nothing is written either way.
    try {
        if (save) info = save->module_info(true);
    } catch (const std::exception& e) {
        qWarning("module state could not be read: %s", e.what());
        info.reset();
    }
    if (!info) {
        QLabel* none =
            wrapped(QStringLiteral("This save's module state could not be read."), Tok::TEXT_3, 12.5);
        none->setObjectName(QStringLiteral("summary_unreadable"));
        m_column->addWidget(none);
        return;
    }
    // From here on save is not null, because info is only ever filled from it.
    auto* panel = new Panel(nullptr, -1, 0);
    panel->setObjectName(QStringLiteral("summary"));
    QVBoxLayout* rows = panel->body_layout();
    rows->setSpacing(0);
    QString module = info->name;
    if (!info->tag.isEmpty()) module += QStringLiteral("  [") + info->tag + QLatin1Char(']');
    rows->addWidget(summary_row(QStringLiteral("Module"), module));
    rows->addWidget(summary_row(QStringLiteral("Saved"), saved_time_text(save->saved)));
    rows->addWidget(summary_row(QStringLiteral("Location"), or_dash(save->location)));
    // This row is left out when there is no game time. It can be, since it is not the last row and
    // so does not carry the rounded corners.
    if (const QString when = info->game_time(); !when.isEmpty())
        rows->addWidget(summary_row(QStringLiteral("In-game date"), when));
    rows->addWidget(summary_row(QStringLiteral("Day length"),
                                QString::number(info->minutes_per_hour) + QStringLiteral(" min/hour, dawn ") +
                                    QString::number(info->dawn_hour) + QStringLiteral(", dusk ") +
                                    QString::number(info->dusk_hour)));
    rows->addWidget(summary_row(QStringLiteral("Entry area"), or_dash(info->entry_area)));
    rows->addWidget(summary_row(QStringLiteral("Min game version"), or_dash(info->min_game_version)));
    // The closing row passes true for last; a row added below it has to take that flag over, or
    // the rounded corners end up mid-panel.
    rows->addWidget(summary_row(QStringLiteral("Players / areas"),
                                QString::number(info->player_count) + QStringLiteral(" / ") +
                                    QString::number(info->areas.size()),
                                true));
    m_column->addWidget(panel);
}

void PartyScreen::build_settings()
{
    std::vector<CharacterField> fields;
    try {
        if (m_services.save()) fields = module_fields(m_services.session());
    } catch (const std::exception& e) {
        qWarning("module settings could not be read: %s", e.what());
        fields.clear();
    }
    // No save, a failed read and a module without these settings all arrive here as an empty list
    // and share one label.
    if (fields.empty()) {
        QLabel* none =
            wrapped(QStringLiteral("This module records none of the party settings Hollowmere edits."),
                    Tok::TEXT_3, 12.5);
        none->setObjectName(QStringLiteral("settings_none"));
        m_column->addWidget(none);
        return;
    }
    const std::set<QString> staged = staged_settings(m_services.current_session());
    auto* panel = new Panel(nullptr, -1, 0);
    panel->setObjectName(QStringLiteral("settings"));
    panel->body_layout()->setSpacing(0);
    // A field counts as staged when its identifier, not its display text, is in the set. With
    // three fields, the one at index 2 is drawn as the last.
    for (std::size_t i = 0; i < fields.size(); ++i)
        panel->body_layout()->addWidget(
            setting_row(fields[i], staged.count(fields[i].field) > 0, i + 1 == fields.size()));
    m_column->addWidget(panel);
    // The note explains two settings; a module recording neither would be pointed at rows it lacks.
    const bool party = std::any_of(fields.begin(), fields.end(), [](const CharacterField& f) {
        return f.field == QLatin1String("Mod_MaxHenchmen") || f.field == QLatin1String("Mod_PartyControl");
    });
    if (!party) return;
    QLabel* about = wrapped(QStringLiteral("Party control decides whether the player may take direct control "
                                           "of henchmen; the henchmen cap is how many may follow at once."),
                            Tok::TEXT_3, 11.5);
    about->setObjectName(QStringLiteral("settings_note"));
    m_column->addWidget(about);
}

// A staged row gets a gold tint, a dot before its name and the "staged" property. The edit button
// exists only while editing is on, so the row must be rebuilt when that mode changes.
QWidget* PartyScreen::setting_row(const CharacterField& field, bool staged, bool last)
{
    QFrame* row = row_frame(staged ? gold_tint(0.12) : QStringLiteral("transparent"), 9, last);
    row->setObjectName(QStringLiteral("setting:") + field.field);
    row->setProperty("staged", staged);
    auto* line = static_cast<QHBoxLayout*>(row->layout());
    if (staged) line->addWidget(status_dot());
    line->addWidget(body(field.display, tok(staged ? Tok::GOLD : Tok::TEXT), 12.5), 1);
    QLabel* value = mono(QString::number(whole(field)), tok(Tok::TEXT_2), 12);
    value->setObjectName(QStringLiteral("value"));
    line->addWidget(value);
    if (m_services.editing()) {
        QPushButton* edit = small_ghost(QStringLiteral("Edit…"));
        edit->setObjectName(QStringLiteral("edit"));
        // Copied so that the click handler owns its text: the field belongs to a list local to
        // build_settings(), which is gone by the time the button is pressed.
        const QString label = field.field;
        connect(edit, &QPushButton::clicked, this, [this, label] { edit_setting(label); });
        line->addWidget(edit);
    }
    return row;
}

// Looks the field up again by its identifier, so the dialog starts from the session's present
// value and not from what the row showed when it was built. If the field is no longer there,
// nothing happens.
void PartyScreen::edit_setting(const QString& label)
{
    std::optional<CharacterField> field;
    try {
        for (const CharacterField& f : module_fields(m_services.session()))
            if (f.field == label) field = f;
    } catch (const std::exception& e) {
        message(this, QMessageBox::Critical, EDIT_FAILED, QString::fromUtf8(e.what()), QMessageBox::Ok);
        return;
    }
    if (!field) return;
    ValueEditOptions options;
    // The upper bound is unsigned, so a negative maximum is raised to 0 first; cast directly, -1
    // would become 18446744073709551615.
    options.range =
        brinmarch::StorableRange{field->minimum, std::uint64_t(std::max<qint64>(field->maximum, 0))};
    options.title = QStringLiteral("Edit Value");
    PropertyEditDialog dialog(field->display, field->display + QLatin1Char(':'), WholeNumber(whole(*field)),
                              options, this);
    style_dialog(&dialog);
    dialog.spin()->setObjectName(QStringLiteral("party_value"));
    // A value stored outside the editor's range opens clamped: accepting it untouched keeps it.
    if (run_modal(dialog) != QDialog::Accepted || !dialog.changed()) return;
    const std::optional<std::int64_t> chosen = dialog.value().to_signed();
    if (!chosen) return;
    const QString where = field->display;
    // The lambda borrows label, chosen and where by reference, so it has to run before this
    // function returns.
    stage_edit(m_services, this,
               [&](SaveEditor& session) { set_module_field(session, label, *chosen, where); });
}

// Finds the database by resource type in the save's archive listing and takes its size from that
// entry; the first match ends the search. The size is optional so that an entry of 0 bytes still
// counts as present, while no save, no archive path, no match or a read error leaves it unset.
void PartyScreen::build_campaign_db()
{
    std::optional<qint64> size;
    try {
        if (const SaveGame* save = m_services.save()) {
            if (const std::optional<QString> sav = save->sav_path()) {
                brinmarch::ErfReader reader;
                for (const brinmarch::ErfResource& r : reader.list_resources(*sav)) {
                    if (r.res_type == CAMPAIGN_DB_RESTYPE) {
                        size = qint64(r.size);
                        break;
                    }
                }
            }
        }
    } catch (const std::exception& e) {
        qWarning("campaign database could not be looked for: %s", e.what());
        size.reset();
    }
    if (!size) {
        QLabel* none = wrapped(QStringLiteral("This save carries no campaign database."), Tok::TEXT_3, 12.5);
        none->setObjectName(QStringLiteral("campaign_db"));
        m_column->addWidget(none);
        return;
    }
    QLabel* report = wrapped(QStringLiteral("This save carries an embedded campaign database of ") +
                                 comma_grouped(*size) + QStringLiteral(" bytes (SQLite)."),
                             Tok::TEXT_2, 12.5);
    report->setObjectName(QStringLiteral("campaign_db"));
    m_column->addWidget(report);
    m_column->addWidget(
        wrapped(QStringLiteral("Hollowmere reads and rewrites it byte for byte but never opens it: its "
                               "tables belong to the module's own scripts, and editing a schema we do "
                               "not own is a reliable way to break a campaign."),
                Tok::TEXT_3, 11.5));
}

} // namespace quillmoor::ui
