#include "quillmoor/ui/dialogs/portrait_picker.h"

#include "brinmarch/formats/tga_reader.h"
#include "brinmarch/game_data/portraits.h"
#include "quillmoor/ui/icons/icons.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/lifecycle.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"

#include <QDebug>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <utility>

namespace quillmoor::ui
{

namespace
{

const char* const RESREF_PROPERTY = "portraitResref";
const char* const LOOK_PROPERTY = "portraitLook";
// The longest resref the game stores.
constexpr int MAX_RESREF = 16;
const QString PACKED_PREFIX = QStringLiteral("po_");

// One sheet for the whole grid: a per-widget sheet is parsed and matched for each of thousands of
// cells, which made "Show all" slow. Rules name the cells' own property, so they never reach a
// tooltip.
QString grid_qss()
{
    const QString caption =
        QStringLiteral("font-family: %1; font-size: %2; background: transparent; color: %3;")
            .arg(QLatin1String(UI_FAMILY), font_px(9.5));
    return QStringLiteral(
               "QWidget#portrait_grid { background: transparent; }"
               "QWidget[%1=\"cell\"] { background: transparent; border: 1px solid %2; border-radius: 6px; }"
               "QWidget[%1=\"chosen\"] { background: %3; border: 1px solid %4; border-radius: 6px; }"
               "QLabel[%1=\"caption\"] { %5 }"
               "QLabel[%1=\"chosen-caption\"] { %6 }"
               "QLabel[%1=\"queued\"] { background: %7; border: none; border-radius: 4px; }"
               "QLabel[%1=\"picture\"] { background: transparent; border: none; }"
               "QLabel[%1=\"none\"] { font-family: %8; font-size: 10px; color: %9; background: "
               "transparent; border: 1px dashed %10; border-radius: 4px; }")
        .arg(QLatin1String(LOOK_PROPERTY), hairline(0.12), gold_tint(0.18), tok(Tok::GOLD),
             caption.arg(tok(Tok::TEXT_2)), caption.arg(tok(Tok::GOLD)), tok(Tok::ICON_CHIP),
             QLatin1String(UI_FAMILY), tok(Tok::TEXT_3))
        .arg(hairline(0.16));
}

// Sets a grid widget's look and restyles it under the grid's sheet.
void set_look(QWidget* widget, const char* look)
{
    if (!widget || widget->property(LOOK_PROPERTY).toString() == QLatin1String(look)) return;
    widget->setProperty(LOOK_PROPERTY, QString::fromLatin1(look));
    // A widget not yet polished picks the look up when it is.
    if (widget->testAttribute(Qt::WA_WState_Polished)) {
        widget->style()->unpolish(widget);
        widget->style()->polish(widget);
        widget->update();
    }
}

// The grid's widgets declare the look property: the sheet's rules ask every widget for it, and
// a property only set at run time is searched for through every base class before it is found.
class PortraitCell : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString portraitLook MEMBER m_look)
public:
    using QWidget::QWidget;

private:
    QString m_look;
};

// Under the grid's sheet a label's style is set before it is polished, and the polish matches
// the sheet's rules again and measures the frame anew: measuring it on that earlier style change
// as well cost as much as the polish, for each of thousands of labels.
bool styled_at_polish(const QWidget* label, const QEvent* event)
{
    return event->type() == QEvent::StyleChange && !label->testAttribute(Qt::WA_WState_Polished);
}

class PictureLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(QString portraitLook MEMBER m_look)
public:
    using QLabel::QLabel;

protected:
    bool event(QEvent* event) override { return styled_at_polish(this, event) || QLabel::event(event); }

private:
    QString m_look;
};

// A cell's caption on one line, cut at its end when the name is wider than the cell: centred
// text wider than its label lost both ends. The whole name stays the label's text.
class CellCaption : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(QString portraitLook MEMBER m_look)
public:
    using QLabel::QLabel;

    QSize sizeHint() const override { return {0, fontMetrics().height()}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

    // What the caption shows.
    QString shown_text() const
    {
        return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, contentsRect().width()));
    }

protected:
    bool event(QEvent* event) override { return styled_at_polish(this, event) || QLabel::event(event); }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setFont(font());
        p.setPen(palette().color(foregroundRole()));
        p.drawText(contentsRect(), Qt::AlignHCenter | Qt::AlignVCenter, shown_text());
    }

private:
    QString m_look;
};

} // namespace

PortraitPictures portrait_pictures(std::shared_ptr<const brinmarch::PortraitSource> source)
{
    return [source = std::move(source)](const QString& resref) -> std::optional<QByteArray> {
        if (!source) return std::nullopt;
        return source->image_bytes(resref, QLatin1Char(brinmarch::GRID_SIZE));
    };
}

PortraitPickerDialog::PortraitPickerDialog(std::vector<Entry> entries,
                                           std::shared_ptr<const brinmarch::PortraitSource> source,
                                           const QString& current, bool female, std::optional<int> race,
                                           QWidget* parent)
    : PortraitPickerDialog(std::move(entries), portrait_pictures(std::move(source)), current, female, race, parent)
{
}

PortraitPickerDialog::PortraitPickerDialog(std::vector<Entry> entries, PortraitPictures source,
                                           const QString& current, bool female, std::optional<int> race,
                                           QWidget* parent)
    : QDialog(parent), m_entries(std::move(entries)), m_source(std::move(source)),
      m_current(current.trimmed()), m_female(female), m_chosen(m_current)
{
    // A race no portrait of the character's sex is drawn for (a custom one) would leave the
    // grid empty; the sex alone fits then.
    const int sex = m_female ? brinmarch::SEX_FEMALE : brinmarch::SEX_MALE;
    if (race && std::any_of(m_entries.begin(), m_entries.end(),
                            [&](const Entry& e) { return e.sex == sex && e.race == race; }))
        m_race = race;
    setWindowTitle(QStringLiteral("Choose a Portrait"));
    resize(760, 640);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading(QStringLiteral("Choose a Portrait")));

    auto* row = new QHBoxLayout;
    m_filter = new QLineEdit;
    m_filter->setPlaceholderText(QStringLiteral("Filter by name…"));
    row->addWidget(m_filter, 1);
    m_audience = new SegmentedControl({{QStringLiteral("fits"), QStringLiteral("Fits this character")},
                                       {QStringLiteral("male"), QStringLiteral("Male")},
                                       {QStringLiteral("female"), QStringLiteral("Female")},
                                       {QStringLiteral("all"), QStringLiteral("Everything")}});
    m_audience->set_value(QStringLiteral("fits"));
    row->addWidget(m_audience);
    layout->addLayout(row);

    m_count = cap_label(QString());
    layout->addWidget(m_count);

    m_area = plain_scroll_area();
    layout->addWidget(m_area, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    m_fill = new QTimer(this);
    m_fill->setInterval(0);
    connect(m_fill, &QTimer::timeout, this,
            [this] { call_from_slot("portrait picture pump", [this] { tick(); }); });

    connect(m_filter, &QLineEdit::textChanged, this, [this] { reset_and_rebuild(); });
    connect(m_audience, &SegmentedControl::changed, this, [this] { reset_and_rebuild(); });

    rebuild();
}

PortraitPickerDialog::~PortraitPickerDialog() = default;

QString PortraitPickerDialog::selected_resref() const
{
    if (m_chosen.isEmpty()) return {};
    if (!m_current.isEmpty() && brinmarch::same_portrait(m_chosen, m_current)) return m_current;
    if (m_chosen.startsWith(PACKED_PREFIX, Qt::CaseInsensitive)) return m_chosen.left(MAX_RESREF);
    return (PACKED_PREFIX + m_chosen).left(MAX_RESREF);
}

bool PortraitPickerDialog::filling() const
{
    return m_fill->isActive();
}

QStringList PortraitPickerDialog::shown_resrefs() const
{
    QStringList out;
    for (const LiveCell& c : m_cells)
        if (c.cell) out << c.resref;
    for (std::size_t i = m_next_build; i < m_to_build.size(); ++i)
        out << m_to_build[i];
    return out;
}

QWidget* PortraitPickerDialog::cell(const QString& resref) const
{
    for (const LiveCell& c : m_cells)
        if (c.cell && c.resref == resref) return c.cell;
    return nullptr;
}

QLabel* PortraitPickerDialog::picture(const QString& resref) const
{
    for (const LiveCell& c : m_cells)
        if (c.cell && c.resref == resref) return c.picture;
    return nullptr;
}

std::vector<const PortraitPickerDialog::Entry*> PortraitPickerDialog::visible_entries() const
{
    const QString needle = m_filter->text().trimmed().toLower();
    const QString audience = m_audience->value();
    const int fitting_sex = m_female ? brinmarch::SEX_FEMALE : brinmarch::SEX_MALE;
    std::vector<const Entry*> out;
    for (const Entry& e : m_entries) {
        if (!needle.isEmpty() && !e.resref.toLower().contains(needle)) continue;
        if (audience == QLatin1String("all")) {
            out.push_back(&e);
            continue;
        }
        if (!e.sex) continue;
        const bool fits = audience != QLatin1String("male") && audience != QLatin1String("female");
        const int wanted = audience == QLatin1String("male")     ? brinmarch::SEX_MALE
                           : audience == QLatin1String("female") ? brinmarch::SEX_FEMALE
                                                                 : fitting_sex;
        if (*e.sex != wanted) continue;
        if (fits && m_race && e.race != m_race) continue;
        out.push_back(&e);
    }
    return out;
}

void PortraitPickerDialog::reset_and_rebuild()
{
    m_number_shown = PAGE;
    rebuild();
}

void PortraitPickerDialog::rebuild()
{
    const std::vector<const Entry*> visible = visible_entries();
    const std::size_t page = std::min(visible.size(), std::size_t(std::max(m_number_shown, 0)));
    std::vector<const Entry*> shown(visible.begin(), visible.begin() + qsizetype(page));

    // The current portrait is always on screen, wherever the filter and the page would put it.
    if (!m_chosen.isEmpty()) {
        const auto is_chosen = [this](const Entry* e) {
            return brinmarch::same_portrait(e->resref, m_chosen);
        };
        if (std::none_of(shown.begin(), shown.end(), is_chosen)) {
            const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                         [&](const Entry& e) { return is_chosen(&e); });
            if (it != m_entries.end()) shown.insert(shown.begin(), &*it);
        }
    }

    QString count = QStringLiteral("%1 portrait(s)").arg(visible.size());
    if (shown.size() < visible.size()) count += QStringLiteral(" — showing %1").arg(shown.size());
    m_count->setText(count);

    ++m_generation;
    m_pending.clear();
    m_cells.clear();
    m_to_build.clear();
    m_next_build = 0;
    // The old cells go at once: taken out of the dialog with their grid, under its sheet, every
    // one was styled again on its way out. None is on the stack here: a press on a cell never
    // rebuilds; the paging buttons that do are outside the bands and go with the grid.
    for (const Band& band : m_bands)
        delete band.widget.data();
    m_bands.clear();
    m_next_band = 0;
    m_fresh = true;

    // Built inside the viewport, hidden, so that putting it in place restyles nothing again.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("portrait_grid"));
    content->setAttribute(Qt::WA_StyledBackground, true);
    content->setStyleSheet(grid_qss());
    content->setParent(m_area->viewport());
    content->hide();
    auto* column = new QVBoxLayout(content);
    column->setSpacing(10);
    column->setContentsMargins(0, 0, 6, 0);
    if (shown.empty()) {
        column->addWidget(body(QStringLiteral("No portrait matches that."), tok(Tok::TEXT_3), 12));
    } else {
        for (const Entry* e : shown)
            m_to_build.push_back(e->resref);
        // The grid in bands of whole rows, each built in one turn; a band not built yet keeps
        // its room, so the scroll bar does not change as the bands come.
        for (std::size_t first = 0; first < shown.size();) {
            const std::size_t size = first == 0 ? FIRST_BAND_CELLS : BAND_CELLS;
            const int count = int(std::min(size, shown.size() - first));
            first += std::size_t(count);
            const int rows = (count + COLUMNS - 1) / COLUMNS;
            auto* band = new QWidget;
            auto* grid = new QGridLayout(band);
            grid->setSpacing(10);
            grid->setContentsMargins(0, 0, 0, 0);
            // Cells keep their spacing on a wide dialog instead of spreading out.
            grid->setColumnStretch(COLUMNS, 1);
            if (!m_bands.empty()) {
                band->setMinimumHeight(rows * (THUMB_H + 30) + (rows - 1) * grid->spacing());
                QSizePolicy policy = band->sizePolicy();
                policy.setRetainSizeWhenHidden(true);
                band->setSizePolicy(policy);
                band->hide();
            }
            column->addWidget(band);
            m_bands.push_back({band, grid, count});
        }
        build_band();
    }

    const std::size_t not_shown = visible.size() - page;
    if (not_shown > 0) {
        auto* paging = new QHBoxLayout;
        paging->setContentsMargins(0, 6, 0, 0);
        auto* more = ghost_button(QStringLiteral("Show %1 more").arg(std::min<std::size_t>(PAGE, not_shown)));
        more->setObjectName(QStringLiteral("show_more"));
        auto* all = ghost_button(QStringLiteral("Show all %1").arg(visible.size()));
        all->setObjectName(QStringLiteral("show_all"));
        set_tooltip(all, QStringLiteral("Build every remaining cell now; the pictures fill in"));
        const int total = int(visible.size());
        for (QPushButton* b : {more, all}) {
            b->setAutoDefault(false);
            paging->addWidget(b);
        }
        paging->addStretch(1);
        // The rebuild retires the clicked button; retire keeps it alive until this event is done.
        connect(more, &QPushButton::clicked, this, [this] {
            m_number_shown += PAGE;
            rebuild();
        });
        connect(all, &QPushButton::clicked, this, [this, total] {
            m_number_shown = total;
            rebuild();
        });
        column->addLayout(paging);
    }
    column->addStretch(1);

    set_scroll_widget(m_area, content);
}

QWidget* PortraitPickerDialog::make_cell(const QString& resref)
{
    auto* cell = new PortraitCell;
    cell->setAttribute(Qt::WA_StyledBackground, true);
    cell->setFixedSize(THUMB_W + 12, THUMB_H + 30);
    cell->setCursor(Qt::PointingHandCursor);
    cell->setProperty(RESREF_PROPERTY, resref);
    cell->installEventFilter(this);
    // The cell is of a fixed size, so its two labels are placed once instead of by a layout of
    // their own in each of thousands of cells: the picture centred at the top, the caption in the
    // rest below it.
    constexpr int MARGIN = 5;
    constexpr int BOTTOM = 4;
    constexpr int GAP = 3;
    const int inner_w = cell->width() - 2 * MARGIN;
    auto* pic = new PictureLabel(cell);
    pic->setGeometry(MARGIN + (inner_w - THUMB_W) / 2, MARGIN, THUMB_W, THUMB_H);
    pic->setFixedSize(THUMB_W, THUMB_H);
    pic->setAlignment(Qt::AlignCenter);
    pic->setProperty(LOOK_PROPERTY, QStringLiteral("queued"));

    QString name = resref;
    while (name.endsWith(QLatin1Char('_')))
        name.chop(1);
    auto* caption = new CellCaption(name, cell);
    const int caption_y = MARGIN + THUMB_H + GAP;
    caption->setGeometry(MARGIN, caption_y, inner_w, cell->height() - BOTTOM - caption_y);
    caption->setObjectName(QStringLiteral("caption"));
    caption->setAlignment(Qt::AlignCenter);
    set_tooltip(caption, QStringLiteral("Portrait resource: ") + resref);

    LiveCell live{resref, cell, pic, caption};
    style_cell(live, !m_chosen.isEmpty() && brinmarch::same_portrait(resref, m_chosen));
    m_cells.push_back(live);
    queue_picture(pic, resref);
    return cell;
}

void PortraitPickerDialog::build_band()
{
    if (m_next_band >= m_bands.size()) return;
    const Band band = m_bands[m_next_band++];
    for (int i = 0; i < band.cells && m_next_build < m_to_build.size(); ++i, ++m_next_build)
        band.grid->addWidget(make_cell(m_to_build[m_next_build]), i / COLUMNS, i % COLUMNS);
    // Shown once full: each cell shown into a shown band laid the whole band out again.
    if (band.widget && band.widget->isHidden()) band.widget->show();
    if (m_next_band < m_bands.size() && !m_fill->isActive()) m_fill->start();
}

void PortraitPickerDialog::style_cell(const LiveCell& c, bool chosen) const
{
    set_look(c.cell.data(), chosen ? "chosen" : "cell");
    set_look(c.caption.data(), chosen ? "chosen-caption" : "caption");
}

void PortraitPickerDialog::choose(const QString& resref)
{
    if (resref.isEmpty() || (!m_chosen.isEmpty() && brinmarch::same_portrait(resref, m_chosen))) return;
    const QString previous = m_chosen;
    m_chosen = resref;
    std::erase_if(m_cells, [](const LiveCell& c) { return !c.cell; });
    for (const LiveCell& c : m_cells) {
        if (brinmarch::same_portrait(c.resref, m_chosen))
            style_cell(c, true);
        else if (!previous.isEmpty() && brinmarch::same_portrait(c.resref, previous))
            style_cell(c, false);
    }
}

bool PortraitPickerDialog::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
        const QVariant resref = watched->property(RESREF_PROPERTY);
        if (resref.isValid()) {
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                choose(resref.toString());
                if (type == QEvent::MouseButtonDblClick) accept();
            }
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void PortraitPickerDialog::queue_picture(QLabel* label, const QString& resref)
{
    const auto cached = m_cache.constFind(resref.toLower());
    if (cached != m_cache.constEnd()) {
        apply(label, *cached);
        return;
    }
    m_pending.push_back({label, resref});
    if (!m_fill->isActive()) m_fill->start();
}

std::size_t PortraitPickerDialog::next_job() const
{
    const std::size_t window = std::min(m_pending.size(), std::size_t(PREFERRED_WINDOW));
    for (std::size_t i = 0; i < window; ++i) {
        const QLabel* label = m_pending[i].label;
        if (!label || !label->visibleRegion().isEmpty()) return i;
    }
    return 0;
}

void PortraitPickerDialog::tick()
{
    // The cells first, a band per turn; their pictures once all are in place, those in view first.
    if (m_next_band < m_bands.size()) {
        if (!std::exchange(m_fresh, false)) build_band();
        return;
    }
    const quint64 generation = m_generation;
    for (int n = 0; n < FILL_PER_TICK && !m_pending.empty(); ++n) {
        const std::size_t i = next_job();
        const Job job = m_pending[i];
        m_pending.erase(m_pending.begin() + qsizetype(i));
        if (!job.label) continue; // its grid is gone; nobody waits for this picture
        const QString key = job.resref.toLower();
        auto it = m_cache.find(key);
        if (it == m_cache.end()) it = m_cache.insert(key, decode(job.resref));
        const std::optional<QPixmap> result = *it;
        if (generation != m_generation) return;
        apply(job.label, result);
    }
    if (m_pending.empty()) m_fill->stop();
}

std::optional<QPixmap> PortraitPickerDialog::decode(const QString& resref) const
{
    std::optional<QByteArray> bytes;
    try {
        if (m_source) bytes = m_source(resref);
    } catch (const std::exception& e) {
        qWarning().noquote() << "Portrait" << resref << "could not be read:" << e.what();
        bytes.reset();
    } catch (...) {
        qWarning().noquote() << "Portrait" << resref << "could not be read";
        bytes.reset();
    }
    if (!bytes || bytes->isEmpty()) return std::nullopt;
    brinmarch::TGAReader reader;
    const std::optional<QPixmap> pixmap = image_pixmap(reader.read_bytes(*bytes));
    if (!pixmap) return std::nullopt;
    return crop_portrait(*pixmap).scaled(THUMB_W, THUMB_H, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

void PortraitPickerDialog::apply(QLabel* label, const std::optional<QPixmap>& picture) const
{
    if (!label) return;
    if (picture) {
        set_look(label, "picture");
        label->setPixmap(*picture);
        return;
    }
    label->setText(QStringLiteral("no\nimage"));
    set_look(label, "none");
}

std::optional<QString> choose_portrait(QWidget* parent, std::vector<PortraitPickerDialog::Entry> entries,
                                       PortraitPictures source, const QString& current, bool female,
                                       std::optional<int> race)
{
    PortraitPickerDialog dialog(std::move(entries), std::move(source), current, female, race, parent);
    if (run_modal(*style_dialog(&dialog)) != QDialog::Accepted) return std::nullopt;
    const QString chosen = dialog.selected_resref();
    if (chosen.isEmpty() || chosen == current.trimmed()) return std::nullopt;
    return chosen;
}

} // namespace quillmoor::ui

#include "portrait_picker.moc"
