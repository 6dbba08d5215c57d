/*
 * Shows the backups of the current save in a left column and, on the right, the field differences
 * between the chosen backup and that save. The state that outlives a rebuild is the selected
 * backup and the last kept diff; refresh() tears down both columns and builds them again from
 * these. Clicks on a row or on the diff button change that state first and then ask for a refresh,
 * so widgets are not patched in place. A kept diff carries a generation number, by which a refresh
 * knows whether the old scroll position still fits. Restoring copies a backup back as a new save
 * and hands it to the window, which may replace this screen.
 */
#include "quillmoor/ui/screens/backups_screen.h"

#include "quillmoor/errors.h"
#include "quillmoor/save/backups.h"
#include "quillmoor/save/save_game.h"
#include "quillmoor/save/save_scan.h"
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
    // Zero is where a new scroll area starts anyway, so there is nothing to queue.
    if (!area || value <= 0)
        return;
    // The area is the timer's context object, so Qt drops the call if another rebuild deletes the
    // area first.
    QTimer::singleShot(0, area, [area, value] { area->verticalScrollBar()->setValue(value); });
}

// A missing area reads as 0, which restore_scroll() ignores, so callers need no null check of
// their own.
int scroll_value(const QScrollArea* area) { return area ? area->verticalScrollBar()->value() : 0; }

// The gap between a field row's parts.
constexpr int ROW_SPACING = 10;

// One line of monospace text that takes what its row can spare: where that is less than the
// text needs it shows the text elided, and the whole text in its tooltip. Line breaks are shown
// as blanks, so that a row never grows tall.
class FittingLabel : public QLabel
{
public:
    FittingLabel(const QString& text, Tok colour) : m_full(text), m_flat(text)
    {
        // The pair goes first: replaced singly, "\r\n" would turn into two blanks instead of one.
        m_flat.replace(QLatin1String("\r\n"), QStringLiteral(" "))
            .replace(QLatin1Char('\n'), QLatin1Char(' '))
            .replace(QLatin1Char('\r'), QLatin1Char(' '));
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        own_style(this, label_qss(MONO_FAMILY, 11, tok(colour)));
        // The stylesheet's font is what gets drawn, and it is known only once polished.
        ensurePolished();
        // Measured on the flattened text, since that is what is drawn. The limit in
        // FieldRows::share() allows for the same two extra pixels.
        m_natural = fontMetrics().horizontalAdvance(m_flat) + 2;
        set_preferred_width(m_natural);
    }

    // The text's own width.
    int natural_width() const { return m_natural; }
    // Asks for no width of its own and takes what the row has left (the path).
    void take_the_rest()
    {
        // Set before the width: set_preferred_width(0) calls fit(), which for a label not yet
        // visible must take the natural width here, or the path would be elided to nothing.
        m_rest = true;
        set_preferred_width(0);
    }
    // The width asked of the row's layout; the label may be given less, never needs more.
    void set_preferred_width(int width)
    {
        // An unchanged width must not call updateGeometry() again: FieldRows sets widths from its
        // own resize event, and a fresh layout request each time could keep the layout running.
        if (width == m_preferred)
            return;
        m_preferred = width;
        updateGeometry();
        // Until it is laid out the label shows what fits the width it asks for.
        fit(isVisible() ? this->width() : m_rest ? m_natural : width);
    }
    // The width comes from m_preferred and not from the text on show, so eliding the text does not
    // change what the label asks for and cannot set off another layout round.
    QSize sizeHint() const override { return {m_preferred, QLabel::sizeHint().height()}; }
    // A minimum of zero lets the row squeeze the label below its text; QLabel's own minimum would
    // hold the row, and the card around it, wide.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        fit(event->size().width());
    }

private:
    // Picks the text for a width, starting from m_flat each time and not from what is on show, so
    // an elided label gets its full text back when it grows.
    void fit(int width)
    {
        const QFontMetrics metrics = fontMetrics();
        const QString shown = metrics.horizontalAdvance(m_flat) <= width
                                  ? m_flat
                                  : metrics.elidedText(m_flat, Qt::ElideRight, std::max(0, width));
        if (shown != text())
            setText(shown);
        // Compared with the original text, not the flattened one: "a\nb" is shown as "a b" and
        // keeps a tooltip with the line break even when it fits.
        setToolTip(shown != m_full ? m_full : QString());
    }

    QString m_full;
    QString m_flat;
    int m_natural = 0;
    // Starts below any width that is passed in, so the constructor's first call is not taken for
    // an unchanged one.
    int m_preferred = -1;
    bool m_rest = false;
};

} // namespace

// A resource's field rows. The before and after columns each take one width in every row, so
// the arrows line up, and never more than a third of the row, so that a card never passes the
// view's width: the path takes the rest, elided where it must be.
class FieldRows : public QWidget
{
public:
    FieldRows()
    {
        m_layout = new QVBoxLayout(this);
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(0);
    }

    // The row becomes a child of this widget, while the labels are only remembered: they must live
    // inside the row, so that the pointers last as long as it does. The widest arrow is kept
    // because share() has to subtract it.
    void add(QWidget* row, FittingLabel* before, QLabel* arrow, FittingLabel* after)
    {
        m_layout->addWidget(row);
        m_befores << before;
        m_afters << after;
        m_arrow = std::max(m_arrow, arrow->sizeHint().width());
    }
    // Before the rows are laid out: each column as wide as its widest value, up to the limit.
    void share() { share(QWIDGETSIZE_MAX); }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        share(event->size().width());
    }

private:
    void share(int width)
    {
        // Four parts leave three gaps. With a width of 630 and an arrow of 12, (630 - 12 - 30) / 3
        // gives each value column at most 196, and the path gets at least as much.
        const qint64 room = (qint64(width) - m_arrow - 3 * ROW_SPACING) / 3;
        // A very narrow row makes the room negative, which becomes 0. Before layout the width is
        // QWIDGETSIZE_MAX, so the third of the row is no real limit and the fixed maximum takes
        // over.
        const int most = int(std::clamp<qint64>(room, 0, DIFF_VALUE_MAX_W + 2));
        // Each column is measured by itself, so before and after may differ in width, but within a
        // column the rows all get the same one.
        for (const QList<FittingLabel*>* column : {&m_befores, &m_afters}) {
            int widest = 0;
            for (const FittingLabel* l : *column)
                widest = std::max(widest, l->natural_width());
            for (FittingLabel* l : *column)
                l->set_preferred_width(std::min(widest, most));
        }
    }

    QVBoxLayout* m_layout = nullptr;
    QList<FittingLabel*> m_befores;
    QList<FittingLabel*> m_afters;
    int m_arrow = 0;
};

// Rounds to the nearest whole megabyte, with exact halves going to the even neighbour; zero and
// negative sizes give 0.
qint64 whole_megabytes(qint64 bytes)
{
    if (bytes <= 0)
        return 0;
    const qint64 whole = bytes / MEGABYTE;
    const qint64 rest = bytes % MEGABYTE;
    // Doubling the rest keeps the test in whole numbers. 1572864 bytes (1.5) has an odd whole part
    // and becomes 2; 2621440 bytes (2.5) has an even one and stays 2.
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

// Gives no folder when no save is open or the save has no folder of its own; the empty optional is
// passed on to list_backups() as it is.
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
    // Accepting keeps the press from travelling on to the parent widgets.
    event->accept();
    // The press rebuilds the list, which retires this row: touch nothing after it.
    if (m_on_press) {
        // The copy on the stack keeps the callable alive while it runs, and with it the captured
        // Backup that select_backup() receives by reference, even if the row and its member go
        // away meanwhile.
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
        // Needs m_left and m_right in place, since it clears and fills both.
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

// Lists anew on every call and keeps nothing, so a refresh picks up backups added or removed since
// the last one.
std::vector<Backup> BackupsScreen::backups() const { return list_backups(backups_dir()); }

// Points into m_diff, so the pointer holds only until the diff is dropped or replaced, which a
// refresh or a new selection can do.
const SaveDiff* BackupsScreen::shown_diff() const { return m_diff ? &m_diff->diff : nullptr; }

void BackupsScreen::refresh()
{
    // The positions and the generation have to be read before the columns are cleared, because the
    // scroll areas go with them.
    const int rows_scroll = scroll_value(m_rows_area);
    const int diff_scroll = scroll_value(m_diff_area);
    const int shown_generation = m_diff_area_generation;
    clear_layout(m_left);
    clear_layout(m_right);
    // Cleared at once, because the paths below that return early, or a listing that throws, build
    // no replacements and would leave these pointing at retired widgets.
    m_rows_area = nullptr;
    m_diff_area = nullptr;
    m_restore = nullptr;
    m_diff_button = nullptr;
    // Stands for no diff area on show; build_diff_panel() sets the real number only when it builds
    // one.
    m_diff_area_generation = -1;

    m_left->addWidget(heading(QStringLiteral("Backups")));
    const std::vector<Backup> listed = backups();
    if (listed.empty()) {
        // With no backups left, neither a selection nor a diff has anything to refer to.
        m_selected.reset();
        m_diff.reset();
        m_left->addWidget(body(QStringLiteral("No backups yet. Overwriting a save with the backup box ticked "
                                              "archives the previous version here."),
                               tok(Tok::TEXT_3), 12.5));
        m_left->addStretch(1);
        m_right->addStretch(1);
        return;
    }

    // The selection is matched by folder and replaced with the newly listed entry, so its details
    // are current. If that folder has gone, the first listed backup is selected instead.
    std::optional<Backup> keep;
    if (m_selected) {
        for (const Backup& b : listed) {
            if (b.folder == m_selected->folder)
                keep = b;
        }
    }
    m_selected = keep ? keep : listed.front();

    const SaveGame* save = m_services.save();
    // A diff belongs to one pair of folders. Once the selected backup or the open save is another
    // one, or no save is open, it would describe the wrong pair. m_selected is set here, since the
    // list is not empty.
    if (m_diff && (!save || m_diff->backup_folder != m_selected->folder || m_diff->save_folder != save->folder))
        m_diff.reset();

    // Selection and diff must be settled by now: the rows take their highlight from the one, the
    // right column its content from the other.
    build_left(listed);
    build_diff_panel();

    restore_scroll(m_rows_area, rows_scroll);
    // Only the very diff that was on show gets its position back; comparing the same backup again
    // yields a new generation and starts at the top.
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
        // The callback holds its own copy of the backup, because the list belongs to refresh() and
        // is gone by the time a row is clicked.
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

// Shows one of three things: a hint when there is no diff, a sentence when both sides are
// identical, or the scrollable list. Only the last sets m_diff_area, so in the other two there is
// no position to keep.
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
    // Side a is the backup and side b the current save because diff_against_current() passes them
    // in that order; changing the order there would swap these labels' meaning.
    for (const QString& name : diff.only_in_a)
        blocks->addWidget(body(QStringLiteral("Only in the backup: ") + name, tok(Tok::TEXT_3), 12));
    for (const QString& name : diff.only_in_b)
        blocks->addWidget(body(QStringLiteral("Only in the current save: ") + name, tok(Tok::TEXT_3), 12));
    blocks->addStretch(1);
    m_diff_area->setWidget(content);
    m_right->addWidget(m_diff_area, 1);
}

// Builds one resource's card. An opaque resource gets a sentence in place of rows; others list at
// most DIFF_ROWS_SHOWN fields and then say how many were left out, so five above the limit reads
// "… and 5 more".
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
    auto* rows = new FieldRows;
    const int shown = qMin(resource.count(), DIFF_ROWS_SHOWN);
    for (int i = 0; i < shown; ++i)
        field_row(*rows, resource.fields[size_t(i)]);
    // Comes after the loop because the column widths depend on the widest value among all the
    // rows.
    rows->share();
    layout->addWidget(rows);
    if (resource.count() > DIFF_ROWS_SHOWN) {
        layout->addWidget(body(QStringLiteral("… and ") + QString::number(resource.count() - DIFF_ROWS_SHOWN) +
                                   QStringLiteral(" more"),
                               tok(Tok::TEXT_3), 11));
    }
    return panel;
}

void BackupsScreen::field_row(FieldRows& rows, const FieldDiff& field)
{
    auto* row = new QFrame;
    row->setObjectName(QStringLiteral("diff_row"));
    own_style(row, QStringLiteral("background: transparent; border: none; border-bottom: 1px solid %1;")
                       .arg(hairline(0.06)));
    auto* parts = new QHBoxLayout(row);
    parts->setContentsMargins(0, 4, 0, 4);
    parts->setSpacing(ROW_SPACING);
    auto* path = new FittingLabel(field.path, Tok::TEXT_2);
    // Asking for no width while holding the row's only stretch, the path gets what the value
    // columns and the arrow leave over.
    path->take_the_rest();
    parts->addWidget(path, 1);
    auto* before = new FittingLabel(field.before_text(), Tok::TEXT_3);
    before->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    parts->addWidget(before);
    QLabel* arrow = body(QStringLiteral("→"), tok(Tok::TEXT_3), 11);
    // Without wrapping, the arrow's size hint is its one-line width, which FieldRows::add() reads
    // for the column sum.
    arrow->setWordWrap(false);
    parts->addWidget(arrow);
    auto* after = new FittingLabel(field.after_text(), Tok::TEXT);
    after->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    parts->addWidget(after);
    rows.add(row, before, arrow, after);
}

// The way to refresh from a click: listing the backups can throw, and Qt does not support
// exceptions leaving a slot. The constructor and restore_state() call refresh() directly.
void BackupsScreen::refresh_from_slot()
{
    call_from_slot("backups refresh", [this] { refresh(); });
}

void BackupsScreen::select_backup(const Backup& backup)
{
    m_selected = backup;
    // The diff goes even when the same backup is clicked again, so a click on a row always returns
    // the right column to its hint.
    m_diff.reset();
    refresh_from_slot();
}

void BackupsScreen::diff_against_current()
{
    const SaveGame* save = m_services.save();
    if (!save || !m_selected)
        return;
    // Both sides are copied, so the folders recorded with the diff are those that were compared,
    // whatever happens to the selection or the open save in between.
    const Backup backup = *m_selected;
    const SaveGame current = *save;
    std::optional<SaveDiff> result;
    const bool ok = guarded(this, QStringLiteral("Diff failed"), [&] {
        const WaitCursor wait;
        result = diff_saves(backup.save(), current, DIFF_LIMIT);
    });
    // After a failure the earlier diff, if there is one, stays on show.
    if (!ok || !result)
        return;
    // The increased generation marks this as a new diff, so refresh() does not reuse the old
    // scroll position. The two folders let it drop the diff once either side changes.
    m_diff = KeptDiff{std::move(*result), backup.folder, current.folder, ++m_generation};
    refresh_from_slot();
}

void BackupsScreen::restore_selected()
{
    const SaveGame* save = m_services.save();
    if (!save || !m_selected)
        return;
    const Backup backup = *m_selected;
    // The saves folder is the parent of the open save's folder: for "/saves/one" it is "/saves".
    const QString saves_dir = QFileInfo(save->folder).absolutePath();
    const QMessageBox::StandardButton answer =
        message(this, QMessageBox::Question, QStringLiteral("Restore backup"),
                QStringLiteral("Copy “") + backup.original_name +
                    QStringLiteral("” back into your saves folder?\n\nIt is restored as a new save — nothing "
                                   "currently in the folder is replaced, and the backup itself is kept."),
                QMessageBox::Yes | QMessageBox::No);
    // Anything but Yes, closing the box included, leaves the disk untouched.
    if (answer != QMessageBox::Yes)
        return;
    std::optional<SaveGame> restored;
    const bool ok = guarded(this, QStringLiteral("Restore failed"), [&] {
        try {
            restored = restore(backup, saves_dir);
        } catch (const SaveWrittenError& e) {
            // The box says what could not be made sure; the restored save is there all the same.
            if (!e.folder().isEmpty()) restored = save_game_at(e.folder());
            // Thrown on so that guarded() still reports the problem and returns false, although
            // restored may now hold a save.
            throw;
        }
    });
    // Tests the save and not ok: a restore that was written but reported an error still has to
    // reach the window. Only the success message below depends on ok.
    if (!restored)
        return;
    if (ok)
        message(this, QMessageBox::Information, QStringLiteral("Restored"),
                QStringLiteral("Restored as “") + restored->name() + QStringLiteral("”."), QMessageBox::Ok);
    // The window rebuilds its screens, this one among them: nothing of it is touched afterwards.
    WindowServices& services = m_services;
    SaveGame added = std::move(*restored);
    // Captures just the two locals and not the screen, which may be gone before add_save()
    // returns.
    call_from_slot("adding the restored save", [&services, &added] { services.add_save(std::move(added)); });
}

namespace
{

// What a rebuilt screen gets back: the selection and the list's scroll position. The diff is not
// carried over and has to be run again.
struct BackupsState {
    std::optional<Backup> selected;
    int scrolled = 0;
};

} // namespace

std::any BackupsScreen::capture_state() const { return BackupsState{m_selected, scroll_value(m_rows_area)}; }

void BackupsScreen::restore_state(const std::any& any)
{
    // The pointer form of any_cast gives null for an empty or foreign state instead of throwing,
    // and the screen then stays as it is.
    const auto* state = std::any_cast<BackupsState>(&any);
    if (!state) return;
    m_selected = state->selected;
    // Checks the restored selection against the present list, so a backup that has since vanished
    // falls back to the first one. It also creates the scroll area that the next line needs.
    refresh();
    restore_scroll(m_rows_area, state->scrolled);
}

} // namespace quillmoor::ui
