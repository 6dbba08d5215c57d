#include "quillmoor/ui/screens/backups_screen.h"

#include "quillmoor/ui/dialogs/open_save_dialog.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/guarded.h"
#include "quillmoor/ui/kit/lifecycle.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLayout>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace quillmoor::ui {

namespace {

constexpr qint64 MEGABYTE = 1048576;

// Puts a scroll position back once the new content has its size, which is a turn later.
void restore_scroll(QScrollArea* area, int value)
{
    if (!area || value <= 0)
        return;
    QTimer::singleShot(0, area, [area, value] { area->verticalScrollBar()->setValue(value); });
}

int scroll_value(const QScrollArea* area) { return area ? area->verticalScrollBar()->value() : 0; }

// A monospace value cut to fit, whole in its tooltip; line breaks would make a row grow tall.
QLabel* value_label(const QString& text, Tok colour)
{
    QString flat = text;
    flat.replace(QLatin1String("\r\n"), QStringLiteral(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '))
        .replace(QLatin1Char('\r'), QLatin1Char(' '));
    QLabel* label = mono(flat, tok(colour), 11);
    // The stylesheet's font is what gets drawn, and it is known only once polished.
    label->ensurePolished();
    const QString shown = label->fontMetrics().elidedText(flat, Qt::ElideRight, DIFF_VALUE_MAX_W);
    if (shown != text) {
        label->setText(shown);
        label->setToolTip(text);
    }
    return label;
}

// One width for a column of labels, so the arrows of a block line up.
void share_width(const QList<QLabel*>& labels, Qt::Alignment alignment)
{
    int widest = 0;
    for (const QLabel* l : labels)
        widest = qMax(widest, l->fontMetrics().horizontalAdvance(l->text()));
    for (QLabel* l : labels) {
        l->setFixedWidth(qMin(widest + 2, DIFF_VALUE_MAX_W + 2));
        l->setAlignment(alignment | Qt::AlignVCenter);
    }
}

} // namespace

qint64 whole_megabytes(qint64 bytes)
{
    if (bytes <= 0)
        return 0;
    const qint64 whole = bytes / MEGABYTE;
    const qint64 rest = bytes % MEGABYTE;
    if (rest * 2 > MEGABYTE || (rest * 2 == MEGABYTE && whole % 2 == 1))
        return whole + 1;
    return whole;
}

QString backup_meta_text(const Backup& backup)
{
    const QString when = backup.taken ? backup.taken->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                      : QStringLiteral("unknown time");
    // A small save's backup reads in KB: "0 MB" would say it is empty.
    return when + QStringLiteral("  ·  ") + human_size(backup.size());
}

std::optional<QString> backups_dir_of(const SaveGame* save)
{
    if (!save || save->folder.isEmpty())
        return std::nullopt;
    return backups_dir_for(save->folder);
}

// ---- a backup row

BackupRow::BackupRow(const Backup& backup, bool selected, std::function<void()> on_press, QWidget* parent)
    : QFrame(parent), m_folder(backup.folder), m_selected(selected), m_on_press(std::move(on_press))
{
    own_style(this, QStringLiteral("border-radius: %1px; border: 1px solid %2; background: %3;")
                        .arg(QString::number(RADIUS_ROW), selected ? gold_border(0.5) : hairline(0.06),
                             selected ? gold_tint(0.15) : tok(Tok::INSET)));
    setCursor(Qt::PointingHandCursor);
    auto* lines = new QVBoxLayout(this);
    lines->setContentsMargins(12, 9, 12, 9);
    lines->setSpacing(2);
    QLabel* name = body(backup.original_name, tok(Tok::TEXT), 12.5);
    add_own_style(name, QStringLiteral("font-weight: 600;"));
    lines->addWidget(name);
    lines->addWidget(body(backup_meta_text(backup), tok(Tok::TEXT_3), 11));
}

void BackupRow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QFrame::mousePressEvent(event);
        return;
    }
    event->accept();
    // The press rebuilds the list, which retires this row: touch nothing after it.
    if (m_on_press) {
        const auto callback = m_on_press;
        callback();
    }
}

// ---- the screen

BackupsScreen::BackupsScreen(WindowServices& services, QWidget* parent)
    : SectionScreen(parent), m_services(services)
{
    own_style(this, QStringLiteral("background: %1;").arg(tok(Tok::APP_BG)));
    auto* columns = new QHBoxLayout(this);
    columns->setContentsMargins(26, 22, 26, 22);
    columns->setSpacing(16);

    auto* left = new QWidget;
    left->setFixedWidth(320);
    m_left = new QVBoxLayout(left);
    m_left->setContentsMargins(0, 0, 0, 0);
    m_left->setSpacing(10);
    auto* right = new QWidget;
    m_right = new QVBoxLayout(right);
    m_right->setContentsMargins(0, 0, 0, 0);
    m_right->setSpacing(10);
    columns->addWidget(left);
    columns->addWidget(right, 1);

    // The screen must come up even when the backups folder cannot be listed; the window prints
    // the same failure on every later refresh.
    try {
        refresh();
    } catch (const std::exception& e) {
        qWarning("backups could not be listed: %s", e.what());
    }
}

BackupsScreen::~BackupsScreen() = default;

std::optional<QString> BackupsScreen::backups_dir() const
{
    return backups_dir_of(m_services.save());
}

std::vector<Backup> BackupsScreen::backups() const { return list_backups(backups_dir()); }

const SaveDiff* BackupsScreen::shown_diff() const { return m_diff ? &m_diff->diff : nullptr; }

void BackupsScreen::refresh()
{
    const int rows_scroll = scroll_value(m_rows_area);
    const int diff_scroll = scroll_value(m_diff_area);
    const int shown_generation = m_diff_area_generation;
    clear_layout(m_left);
    clear_layout(m_right);
    m_rows_area = nullptr;
    m_diff_area = nullptr;
    m_restore = nullptr;
    m_diff_button = nullptr;
    m_diff_area_generation = -1;

    m_left->addWidget(heading(QStringLiteral("Backups")));
    const std::vector<Backup> listed = backups();
    if (listed.empty()) {
        m_selected.reset();
        m_diff.reset();
        m_left->addWidget(body(QStringLiteral("No backups yet. Overwriting a save with the backup box ticked "
                                              "archives the previous version here."),
                               tok(Tok::TEXT_3), 12.5));
        m_left->addStretch(1);
        m_right->addStretch(1);
        return;
    }

    std::optional<Backup> keep;
    if (m_selected) {
        for (const Backup& b : listed) {
            if (b.folder == m_selected->folder)
                keep = b;
        }
    }
    m_selected = keep ? keep : listed.front();

    const SaveGame* save = m_services.save();
    if (m_diff && (!save || m_diff->backup_folder != m_selected->folder || m_diff->save_folder != save->folder))
        m_diff.reset();

    build_left(listed);
    build_diff_panel();

    restore_scroll(m_rows_area, rows_scroll);
    if (m_diff && m_diff->generation == shown_generation)
        restore_scroll(m_diff_area, diff_scroll);
}

void BackupsScreen::build_left(const std::vector<Backup>& listed)
{
    // A long folder name cannot wrap everywhere: the tooltip and a selectable text keep it whole.
    const QString folder = backups_dir().value_or(QString());
    QLabel* where = body(folder, tok(Tok::TEXT_3), 11);
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    set_tooltip(where, folder);
    m_left->addWidget(where);

    m_rows_area = plain_scroll_area();
    QWidget* content = transparent_widget();
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    for (const Backup& b : listed) {
        const bool selected = m_selected && b.folder == m_selected->folder;
        rows->addWidget(new BackupRow(b, selected, [this, b] { select_backup(b); }));
    }
    rows->addStretch(1);
    m_rows_area->setWidget(content);
    m_left->addWidget(m_rows_area, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    m_restore = ghost_button(QStringLiteral("Restore…"));
    m_diff_button = gold_button(QStringLiteral("Diff against current save"));
    connect(m_restore, &QPushButton::clicked, this, [this] { restore_selected(); });
    connect(m_diff_button, &QPushButton::clicked, this, [this] { diff_against_current(); });
    buttons->addWidget(m_restore);
    buttons->addWidget(m_diff_button);
    buttons->addStretch(1);
    m_left->addLayout(buttons);
}

void BackupsScreen::build_diff_panel()
{
    m_right->addWidget(heading(QStringLiteral("Differences")));
    if (!m_diff) {
        m_right->addWidget(body(QStringLiteral("Pick a backup and choose “Diff against current save” to compare "
                                               "them field by field."),
                                tok(Tok::TEXT_3), 12.5));
        m_right->addStretch(1);
        return;
    }
    const SaveDiff& diff = m_diff->diff;
    if (diff.is_empty()) {
        const SaveGame* save = m_services.save();
        m_right->addWidget(body(QStringLiteral("This backup is identical to ") +
                                    (save ? save->name() : QStringLiteral("the current save")) + QLatin1Char('.'),
                                tok(Tok::TEXT_2), 12.5));
        m_right->addStretch(1);
        return;
    }

    m_right->addWidget(body(QString::number(diff.total_fields()) + QStringLiteral(" field(s) across ") +
                                QString::number(qsizetype(diff.resources.size())) +
                                QStringLiteral(" resource(s) differ."),
                            tok(Tok::TEXT_2), 12.5));
    m_diff_area = plain_scroll_area();
    m_diff_area_generation = m_diff->generation;
    QWidget* content = transparent_widget();
    auto* blocks = new QVBoxLayout(content);
    blocks->setContentsMargins(0, 0, 6, 0);
    blocks->setSpacing(10);
    for (const ResourceDiff& resource : diff.resources)
        blocks->addWidget(resource_block(resource));
    for (const QString& name : diff.only_in_a)
        blocks->addWidget(body(QStringLiteral("Only in the backup: ") + name, tok(Tok::TEXT_3), 12));
    for (const QString& name : diff.only_in_b)
        blocks->addWidget(body(QStringLiteral("Only in the current save: ") + name, tok(Tok::TEXT_3), 12));
    blocks->addStretch(1);
    m_diff_area->setWidget(content);
    m_right->addWidget(m_diff_area, 1);
}

QWidget* BackupsScreen::resource_block(const ResourceDiff& resource)
{
    auto* panel = new Panel(nullptr, -1, 12);
    QVBoxLayout* layout = panel->body_layout();
    layout->addWidget(cap_label(resource.name + QStringLiteral("  (") + QString::number(resource.count()) +
                                QLatin1Char(')')));
    if (resource.opaque) {
        layout->addWidget(body(QStringLiteral("This resource differs but is not a GFF, so it cannot be compared "
                                              "field by field."),
                               tok(Tok::TEXT_3), 11.5));
        return panel;
    }
    // Rows sit flush, parted by their own bottom lines.
    auto* rows = new QVBoxLayout;
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    const int shown = qMin(resource.count(), DIFF_ROWS_SHOWN);
    QList<QLabel*> befores, afters;
    for (int i = 0; i < shown; ++i)
        rows->addWidget(field_row(resource.fields[size_t(i)], befores, afters));
    share_width(befores, Qt::AlignRight);
    share_width(afters, Qt::AlignLeft);
    layout->addLayout(rows);
    if (resource.count() > DIFF_ROWS_SHOWN) {
        layout->addWidget(body(QStringLiteral("… and ") + QString::number(resource.count() - DIFF_ROWS_SHOWN) +
                                   QStringLiteral(" more"),
                               tok(Tok::TEXT_3), 11));
    }
    return panel;
}

QWidget* BackupsScreen::field_row(const FieldDiff& field, QList<QLabel*>& befores, QList<QLabel*>& afters)
{
    auto* row = new QFrame;
    row->setObjectName(QStringLiteral("diff_row"));
    own_style(row, QStringLiteral("background: transparent; border: none; border-bottom: 1px solid %1;")
                       .arg(hairline(0.06)));
    auto* parts = new QHBoxLayout(row);
    parts->setContentsMargins(0, 4, 0, 4);
    parts->setSpacing(10);
    QLabel* path = mono(field.path, tok(Tok::TEXT_2), 11);
    path->setMinimumWidth(0);
    parts->addWidget(path, 1);
    befores << value_label(field.before_text(), Tok::TEXT_3);
    parts->addWidget(befores.back());
    QLabel* arrow = body(QStringLiteral("→"), tok(Tok::TEXT_3), 11);
    arrow->setWordWrap(false);
    parts->addWidget(arrow);
    afters << value_label(field.after_text(), Tok::TEXT);
    parts->addWidget(afters.back());
    return row;
}

void BackupsScreen::refresh_from_slot()
{
    call_from_slot("backups refresh", [this] { refresh(); });
}

void BackupsScreen::select_backup(const Backup& backup)
{
    m_selected = backup;
    m_diff.reset();
    refresh_from_slot();
}

void BackupsScreen::diff_against_current()
{
    const SaveGame* save = m_services.save();
    if (!save || !m_selected)
        return;
    const Backup backup = *m_selected;
    const SaveGame current = *save;
    std::optional<SaveDiff> result;
    const bool ok = guarded(this, QStringLiteral("Diff failed"), [&] {
        const WaitCursor wait;
        result = diff_saves(backup.save(), current, DIFF_LIMIT);
    });
    if (!ok || !result)
        return;
    m_diff = KeptDiff{std::move(*result), backup.folder, current.folder, ++m_generation};
    refresh_from_slot();
}

void BackupsScreen::restore_selected()
{
    const SaveGame* save = m_services.save();
    if (!save || !m_selected)
        return;
    const Backup backup = *m_selected;
    const QString saves_dir = QFileInfo(save->folder).absolutePath();
    const QMessageBox::StandardButton answer =
        message(this, QMessageBox::Question, QStringLiteral("Restore backup"),
                QStringLiteral("Copy “") + backup.original_name +
                    QStringLiteral("” back into your saves folder?\n\nIt is restored as a new save — nothing "
                                   "currently in the folder is replaced, and the backup itself is kept."),
                QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    std::optional<SaveGame> restored;
    if (!guarded(this, QStringLiteral("Restore failed"), [&] { restored = restore(backup, saves_dir); }) || !restored)
        return;
    message(this, QMessageBox::Information, QStringLiteral("Restored"),
            QStringLiteral("Restored as “") + restored->name() + QStringLiteral("”."), QMessageBox::Ok);
    // The window rebuilds its screens, this one among them: nothing of it is touched afterwards.
    WindowServices& services = m_services;
    SaveGame added = std::move(*restored);
    call_from_slot("adding the restored save", [&services, &added] { services.add_save(std::move(added)); });
}

namespace
{

struct BackupsState {
    std::optional<Backup> selected;
    int scrolled = 0;
};

} // namespace

std::any BackupsScreen::capture_state() const { return BackupsState{m_selected, scroll_value(m_rows_area)}; }

void BackupsScreen::restore_state(const std::any& any)
{
    const auto* state = std::any_cast<BackupsState>(&any);
    if (!state) return;
    m_selected = state->selected;
    refresh();
    restore_scroll(m_rows_area, state->scrolled);
}

} // namespace quillmoor::ui
