/*
 * Lists items with their original, current and closest pictures and lets the player choose for
 * each whether to keep, match or extract, which decisions() reads back from the checked radios.
 * Entries are cached by body mode: flipping the box shows the cached ones or starts a rescan that
 * ends in rescanned(). m_mode names the mode whose rows are on screen and is changed only right
 * before build_rows(). During a rescan set_busy() locks the box and OK, so the rows can't be
 * accepted while they are about to be replaced. Rebuilding starts the choices afresh from their
 * preselection.
 */
#include "quillmoor/ui/dialogs/appearance_wizard.h"

#include "quillmoor/ui/icons/icons.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/lifecycle.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>

namespace quillmoor::ui
{

namespace
{

constexpr int THUMB = 48;
// 48 + 16 = 64 pixels is the least width of a picture column; the constructor widens it when a
// caption word needs more.
constexpr int PICTURE_COLUMN = THUMB + 16;
// What the header is kept clear of when the style names no scroll-bar width.
constexpr int FALLBACK_SCROLL_BAR = 14;

// In grid column order, matching the cells add_row() places; 1 to 3 are the picture columns.
const char* const HEADERS[] = {"Item", "Original", "In-game now", "Closest", "Choice"};

// The header and the rows line up because both grids size their columns alike: the pictures'
// columns at one fixed width, the other two sharing the rest by stretch alone, whatever their
// contents would like (see spread()).
void size_columns(QGridLayout* grid, int picture_column)
{
    grid->setHorizontalSpacing(12);
    // Together with column 4 this splits the remaining width 3 to 5: of 400 pixels left beside the
    // pictures, the item column gets about 150 and the choices about 250.
    grid->setColumnStretch(0, 3);
    for (int c = 1; c <= 3; ++c) {
        grid->setColumnMinimumWidth(c, picture_column);
        grid->setColumnStretch(c, 0);
    }
    grid->setColumnStretch(4, 5);
}

// A cell whose width request must not move its column: the stretch decides.
QWidget* spread(QWidget* cell)
{
    // The existing policy is altered instead of replaced, so a wrapping label keeps its
    // height-for-width flag and its row still grows with the wrapped text.
    QSizePolicy policy = cell->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Ignored);
    cell->setSizePolicy(policy);
    return cell;
}

// The label has its full size with or without a picture, so rows keep their shape. The aspect
// ratio is kept: a 64 x 128 image is drawn as 24 x 48, centred. Without a usable image a dash
// stands in.
QLabel* thumbnail(const std::optional<brinmarch::TGAImage>& image)
{
    auto* label = new QLabel;
    label->setFixedSize(THUMB, THUMB);
    label->setAlignment(Qt::AlignCenter);
    own_style(label, QStringLiteral("color: %1; background: transparent;").arg(tok(Tok::TEXT_3)));
    if (const std::optional<QPixmap> pixmap = image_pixmap(image))
        label->setPixmap(pixmap->scaled(THUMB, THUMB, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    else
        label->setText(QStringLiteral("—"));
    return label;
}

// The closing parenthesis belongs to the caller's text, which opens it: 1 gives "1 file)" and 3
// gives "3 files)".
QString file_count(std::size_t n)
{
    return QString::number(n) + (n == 1 ? QStringLiteral(" file)") : QStringLiteral(" files)"));
}

// Lets a click on a choice's words check its radio.
class ClickForwarder : public QObject
{
public:
    // The label is the parent, so the filter is deleted with it and add_choice() need not keep the
    // pointer. The radio is only borrowed.
    ClickForwarder(QLabel* words, QRadioButton* radio) : QObject(words), m_radio(radio)
    {
        words->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Goes through click(), so the radio acts as if pressed itself and the group unchecks the
        // others. Returning false lets the label handle the event as well.
        if (event->type() == QEvent::MouseButtonRelease && m_radio->isEnabled()) m_radio->click();
        return false;
    }

private:
    QRadioButton* m_radio;
};

// Radio texts are long: a radio without text of its own and a wrapping label beside it keeps the
// choice column from pushing the rows wider than the dialog. The radio carries the text as its
// accessible name.
QRadioButton* add_choice(QVBoxLayout* column, QButtonGroup* group, AppearanceChoice id, const QString& text)
{
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto* radio = new QRadioButton;
    radio->setAccessibleName(text);
    auto* words = new QLabel(text);
    words->setWordWrap(true);
    words->setCursor(Qt::PointingHandCursor);
    own_style(words, label_qss(UI_FAMILY, 12, tok(Tok::TEXT)));
    new ClickForwarder(words, radio);
    line->addWidget(radio, 0, Qt::AlignTop);
    line->addWidget(words, 1);
    column->addLayout(line);
    // The enum value doubles as the button id: set_all() looks buttons up by it and decisions()
    // casts it back. Its values must not be negative, because Qt replaces an id of -1 with one of
    // its own and reports -1 when nothing is checked.
    group->addButton(radio, int(id));
    return radio;
}

} // namespace

// Gives the word stored in a Decision. A value outside the enum also ends up as "keep", the choice
// that changes nothing about the item.
QString appearance_choice_text(AppearanceChoice choice)
{
    switch (choice) {
    case AppearanceChoice::match:
        return QStringLiteral("match");
    case AppearanceChoice::extract:
        return QStringLiteral("extract");
    case AppearanceChoice::keep:
        break;
    }
    return QStringLiteral("keep");
}

AppearanceWizardDialog::AppearanceWizardDialog(AppearanceEntries entries, QWidget* parent, bool full_body,
                                               AppearanceRescan recompute)
    : QDialog(parent), m_recompute(std::move(recompute)), m_mode(full_body)
{
    setWindowTitle(QStringLiteral("Fix Item Appearances"));
    setStyleSheet(dialog_qss());
    resize(680, 560);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->addWidget(heading(QStringLiteral("Fix Item Appearances")));
    QLabel* intro =
        cap_label(QStringLiteral("These items' art isn't in the module you're playing, so they show "
                                 "default pictures. Pick what to do with each."));
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* set_row = new QHBoxLayout;
    set_row->setSpacing(8);
    set_row->addWidget(cap_label(QStringLiteral("Set all:")));
    for (const auto& [text, choice] :
         {std::pair{"Keep", AppearanceChoice::keep}, std::pair{"Closest match", AppearanceChoice::match},
          std::pair{"Extract", AppearanceChoice::extract}}) {
        QPushButton* button = ghost_button(QString::fromUtf8(text));
        // A copy of its own for the lambda, which outlives the loop's temporary list.
        const AppearanceChoice c = choice;
        connect(button, &QPushButton::clicked, this, [this, c] { set_all(c); });
        set_row->addWidget(button);
    }
    set_row->addStretch(1);
    m_body = new QCheckBox(QStringLiteral("All body types"));
    // Set before the signal is connected, so opening the dialog in full-body mode does not count
    // as a flip.
    m_body->setChecked(m_mode);
    set_tooltip(m_body,
                QStringLiteral("Off: extract only your character's own body model (far fewer files).\n"
                               "On: extract every gender/phenotype variant — bigger, only needed if "
                               "you later change appearance."));
    // Without a rescan callback there are no entries for the other mode, so the box only shows the
    // current one.
    m_body->setEnabled(bool(m_recompute));
    connect(m_body, &QCheckBox::toggled, this, &AppearanceWizardDialog::body_mode_flipped);
    set_row->addWidget(m_body);
    layout->addLayout(set_row);

    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setStyleSheet(scroll_area_qss());

    QWidget* header = transparent_widget();
    auto* header_grid = new QGridLayout(header);
    QList<QLabel*> captions;
    for (const char* text : HEADERS)
        captions << cap_label(QString::fromUtf8(text));
    // Wide enough for the thumbnail and for each word of its caption, which wraps: the text
    // columns need the room more.
    m_picture_column = PICTURE_COLUMN;
    for (int c = 1; c <= 3; ++c) {
        // Polishing applies the style sheet first; otherwise the metrics below could be those of
        // another font than the one drawn.
        captions[c]->ensurePolished();
        // Measured word by word because the caption wraps: "In-game now" needs room for "In-game",
        // not for the whole text. The widest word of the three captions, plus 4 pixels, sets the
        // one width the columns share.
        for (const QString& word : captions[c]->text().split(QLatin1Char(' ')))
            m_picture_column =
                std::max(m_picture_column, captions[c]->fontMetrics().horizontalAdvance(word) + 4);
        captions[c]->setWordWrap(true);
        captions[c]->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    }
    size_columns(header_grid, m_picture_column);
    // The rows' scroll bar is always there; the header stops where it starts.
    m_scroll->verticalScrollBar()->ensurePolished();
    int bar = m_scroll->verticalScrollBar()->sizeHint().width();
    // A styled scroll bar may report no width; then the style's own metric is asked, and the
    // constant is the last resort.
    if (bar <= 0) bar = m_scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scroll);
    if (bar <= 0) bar = FALLBACK_SCROLL_BAR;
    header_grid->setContentsMargins(0, 0, bar, 0);
    for (int c = 0; c < 5; ++c) {
        if (c == 0 || c == 4)
            header_grid->addWidget(spread(captions[c]), 0, c, Qt::AlignLeft | Qt::AlignTop);
        else
            header_grid->addWidget(spread(captions[c]), 0, c, Qt::AlignTop);
    }
    layout->addWidget(header);
    layout->addWidget(m_scroll, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // The given entries count as the scan of the starting mode, so flipping back to it later needs
    // no rescan.
    m_cache[m_mode] = std::move(entries);
    build_rows(m_cache[m_mode]);
}

AppearanceWizardDialog::~AppearanceWizardDialog() = default;

void AppearanceWizardDialog::build_rows(const AppearanceEntries& entries)
{
    // Cleared first because the rows point to button groups owned by the old content, which is
    // retired below.
    m_rows.clear();
    QWidget* content = transparent_widget();
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(0, 0, 0, 0);
    size_columns(grid, m_picture_column);
    grid->setVerticalSpacing(10);
    int at = 0;
    for (const auto& [path, report] : entries)
        add_row(grid, at++, path, report);
    // The empty row after the last one takes up spare height, so a short list stays at the top
    // instead of spreading out.
    grid->setRowStretch(at, 1);
    // The old rows go with their content, later: a click of the body box may still be on the stack.
    if (QWidget* old = m_scroll->takeWidget()) retire(old);
    // setWidget() deletes at once a widget the area still holds, which is why the old content had
    // to be taken out before.
    m_scroll->setWidget(content);
}

void AppearanceWizardDialog::add_row(QGridLayout* grid, int at, const brinmarch::GffPath& path,
                                     const brinmarch::ItemReport& report)
{
    // A resref is one long word: it may break after each underscore.
    QString name = report.resref;
    // The zero-width space goes into the displayed copy only, letting "it_sword_01" wrap after
    // "it_" or "sword_". The report keeps the real resref.
    name.replace(QLatin1Char('_'), QStringLiteral("_\u200B"));
    QLabel* item = body(name + QStringLiteral("\n(") + report.slot + QStringLiteral(")"), {}, 12.5);
    item->setWordWrap(true);
    grid->addWidget(spread(item), at, 0, Qt::AlignTop);
    grid->addWidget(thumbnail(report.original_image), at, 1, Qt::AlignHCenter | Qt::AlignTop);
    grid->addWidget(thumbnail(report.current_image), at, 2, Qt::AlignHCenter | Qt::AlignTop);
    grid->addWidget(thumbnail(report.match_image), at, 3, Qt::AlignHCenter | Qt::AlignTop);

    QWidget* column = transparent_widget();
    auto* choices = new QVBoxLayout(column);
    choices->setContentsMargins(0, 0, 0, 0);
    choices->setSpacing(2);
    // Owned by the row's column, so the pointer kept in m_rows is valid as long as the content
    // widget lives.
    auto* group = new QButtonGroup(column);
    group->setExclusive(true);
    const auto choice = [&](AppearanceChoice id, const QString& text) {
        return add_choice(choices, group, id, text);
    };
    // Keep is offered in every row. Each later option that exists takes over as the preselection,
    // so extract wins over match and match over keep.
    QRadioButton* preferred = choice(AppearanceChoice::keep,
                                     QStringLiteral("Keep original (looks right only where its haks load)"));
    // The small addend guards the truncation against binary rounding: 0.29 * 100 comes out just
    // below 29 and would otherwise read 28. A match without a score reads 0 %.
    if (report.match_number) {
        // Truncated, so 87.6 % reads 87.
        const int percent = int(std::floor(report.match_score.value_or(0.0) * 100.0 + 1e-9));
        preferred =
            choice(AppearanceChoice::match, QStringLiteral("Closest match (%1% similar)").arg(percent));
    }
    if (report.extract)
        preferred = choice(AppearanceChoice::extract,
                           QStringLiteral("Extract original art → hak (true look in this save, ") +
                               file_count(report.extract->copies.size()));
    preferred->setChecked(true);
    grid->addWidget(spread(column), at, 4, Qt::AlignTop);
    m_rows.push_back({path, report, group});
}

// Rows that don't offer the choice have no button with that id and keep what they had. After
// "Extract", an item with nothing to extract may thus still stand on match or keep.
void AppearanceWizardDialog::set_all(AppearanceChoice choice)
{
    for (const Row& row : m_rows)
        if (QAbstractButton* radio = row.choices->button(int(choice))) radio->setChecked(true);
}

// Rows count from 0 in entry order; an index outside them gives null, as -1 or 3 would with three
// rows.
QButtonGroup* AppearanceWizardDialog::row_choices(int row) const
{
    return row >= 0 && row < int(m_rows.size()) ? m_rows[std::size_t(row)].choices : nullptr;
}

std::vector<Decision> AppearanceWizardDialog::decisions() const
{
    std::vector<Decision> out;
    out.reserve(m_rows.size());
    for (const Row& row : m_rows) {
        const int id = row.choices->checkedId();
        // checkedId() is -1 when nothing is checked, which is read as keep.
        const AppearanceChoice choice = id < 0 ? AppearanceChoice::keep : AppearanceChoice(id);
        out.push_back({row.path, row.report, appearance_choice_text(choice)});
    }
    return out;
}

void AppearanceWizardDialog::body_mode_flipped(bool all_bodies)
{
    // A flip to the mode already shown needs no work, and a second scan is not started while one
    // runs.
    if (!m_recompute || all_bodies == m_mode || m_rescan.running()) return;
    if (!m_cache.count(all_bodies)) {
        set_busy(true);
        // The scan gets copies of the callback and the flag, not the dialog; the dialog is touched
        // only by the second lambda, once the scan has finished. Until then m_mode and the rows
        // stay those of the old mode.
        m_rescan.start(
            this, [rescan = m_recompute, all_bodies] { return rescan(all_bodies); },
            [this, all_bodies](QFuture<AppearanceEntries> finished) { rescanned(all_bodies, std::move(finished)); });
        return;
    }
    m_mode = all_bodies;
    build_rows(m_cache[all_bodies]);
}

// Cancel is not locked, so the player can leave during a scan. The box comes back only if a rescan
// callback exists.
void AppearanceWizardDialog::set_busy(bool busy)
{
    if (busy)
        m_wait = std::make_unique<WaitCursor>();
    else
        m_wait.reset();
    m_body->setEnabled(!busy && bool(m_recompute));
    if (m_ok) m_ok->setEnabled(!busy);
}

void AppearanceWizardDialog::rescanned(bool all_bodies, QFuture<AppearanceEntries> finished)
{
    // Still empty after the try block means the scan failed, whatever was thrown; an empty list of
    // entries is a valid result.
    std::optional<AppearanceEntries> scanned;
    QString error;
    try {
        scanned = brinmarch::result_of(std::move(finished));
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("Unexpected error");
    }
    // Released before the outcome is looked at, so the wait cursor is gone and the controls work
    // again when the warning appears.
    set_busy(false);
    if (!scanned) {
        // The rows stay those of the old mode, so the box must say that mode again.
        const QSignalBlocker quiet(m_body);
        m_body->setChecked(m_mode);
        // Nothing was cached for the failed mode, so ticking the box again starts a new scan.
        message(this, QMessageBox::Warning, QStringLiteral("Couldn't scan again"),
                QStringLiteral("The items could not be scanned for this body setting: ") + error,
                QMessageBox::Ok);
        return;
    }
    // From here on both modes are cached and flipping the box only rebuilds the rows.
    m_cache[all_bodies] = std::move(*scanned);
    m_mode = all_bodies;
    build_rows(m_cache[all_bodies]);
}

} // namespace quillmoor::ui
