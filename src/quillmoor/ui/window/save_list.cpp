#include "quillmoor/ui/window/save_list.h"

#include "quillmoor/ui/kit/lifecycle.h"
#include "quillmoor/ui/kit/tab_order.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"
#include "quillmoor/ui/window/save_row.h"
#include "quillmoor/ui/window/thumbnails.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace quillmoor::ui {

namespace {

constexpr int SAVE_LIST_BAR_GAP = 4;
// The list's gap between rows.
constexpr int SAVE_ROW_GAP = 3;
// Rows built a turn once the first screenful is shown: a few milliseconds' work.
constexpr qsizetype SAVE_ROWS_PER_TURN = 40;

} // namespace

SaveListArea::SaveListArea()
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize SaveListArea::sizeHint() const { return {QScrollArea::sizeHint().width(), m_fitted}; }

QSize SaveListArea::minimumSizeHint() const { return {QScrollArea::minimumSizeHint().width(), m_fitted}; }

void SaveListArea::fit()
{
    const QWidget* content = widget();
    QWidget* side = parentWidget();
    if (!content || !side || !side->layout())
        return;
    const int frame = 2 * frameWidth();
    const int step = SAVE_ROW_MIN_H + SAVE_ROW_GAP;
    const auto rows_height = [&](int rows) { return rows * step - SAVE_ROW_GAP + frame; };
    // Every row, as long as the list is (the rows still to be built hold their space), or the
    // line saying there is none.
    const int whole = content->sizeHint().height() + frame;
    const int rows = (whole - frame + SAVE_ROW_GAP) / step;
    int fitted = std::min(whole, maximumHeight());
    if (rows > 0) {
        // The room left with everything else in the sidebar at its least.
        const int others = side->layout()->minimumSize().height() - m_fitted;
        const int room = std::min(side->height() - others, maximumHeight());
        const int shown = std::clamp((room - frame + SAVE_ROW_GAP) / step, 1, rows);
        fitted = rows_height(shown);
    }
    if (fitted != m_fitted) {
        m_fitted = fitted;
        updateGeometry();
        // Laid out again now, not a turn later: the first paint shows the list at its height.
        side->layout()->activate();
    }
}

bool SaveListArea::event(QEvent* event)
{
    if (event->type() == QEvent::ParentAboutToChange && parentWidget())
        parentWidget()->removeEventFilter(this);
    const bool handled = QScrollArea::event(event);
    if (event->type() == QEvent::ParentChange && parentWidget())
        parentWidget()->installEventFilter(this);
    return handled;
}

bool SaveListArea::eventFilter(QObject* watched, QEvent* event)
{
    // The sidebar's height changed, or what is in it; or rows came or went (a row added to the
    // shown list takes its place a turn later).
    const bool sidebar = watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest);
    if (sidebar || (watched == widget() && event->type() == QEvent::LayoutRequest))
        fit();
    return QScrollArea::eventFilter(watched, event);
}

QString folder_key(const QString& folder) { return QDir::cleanPath(QFileInfo(folder).absoluteFilePath()); }

SaveList::SaveList(QWidget& window, const std::vector<SaveGame>& saves, const std::optional<SaveGame>& current,
                   std::function<bool(const SaveGame&)> select)
    : m_window(window), m_saves(saves), m_current(current), m_select(std::move(select))
{
}

SaveList::~SaveList() = default;

void SaveList::reset()
{
    m_save_rows.clear();
    m_waiting_rows.clear();
    m_waiting_space = nullptr;
    m_unpainted_list = nullptr;
    ++m_rows_generation;
    m_no_saves_line = nullptr;
}

void SaveList::drop_list()
{
    reset();
    m_save_list_layout = nullptr;
    if (m_save_scroll)
        delete m_save_scroll->widget();
}

void SaveList::set_scroll(SaveListArea* scroll)
{
    m_save_scroll = scroll;
    // A gap between the rows and the scroll bar, while there is one.
    connect(scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (m_save_list_layout)
            m_save_list_layout->setContentsMargins(0, 0, maximum > 0 ? SAVE_LIST_BAR_GAP : 0, 0);
    });
}

void SaveList::remember_place() { m_save_list_at = m_save_scroll ? m_save_scroll->verticalScrollBar()->value() : 0; }

void SaveList::add_row(const SaveGame& save)
{
    // A restored copy shares its original's name: both rows must now show their numbers.
    const bool twin = name_is_shared(save);
    if (m_no_saves_line) {
        retire(m_no_saves_line);
        m_no_saves_line = nullptr;
    }
    if (m_save_list_layout && twin) {
        populate();
    } else if (m_save_list_layout) {
        SaveRow* row = make_save_row(save, false);
        m_save_list_layout->insertWidget(0, row);
        m_save_rows.prepend(row);
        if (save.sav_available)
            request_row_thumbnail(row);
        keep_tab_order(m_save_scroll);
    }
    // The sidebar sized the list's scroll area when it was laid out; a row more may need more room.
    if (m_save_scroll)
        m_save_scroll->fit();
}

bool SaveList::name_is_shared(const SaveGame& save) const
{
    const QString name = save_base_name(save.name());
    const QString key = folder_key(save.folder);
    return std::any_of(m_saves.begin(), m_saves.end(), [&](const SaveGame& other) {
        return folder_key(other.folder) != key && save_base_name(other.name()) == name;
    });
}

SaveRow* SaveList::make_save_row(const SaveGame& save, bool shared)
{
    if (!m_row_look)
        m_row_look = save_row_look();
    auto* row = new SaveRow(save, m_row_look);
    if (shared)
        row->show_number();
    connect(row, &QPushButton::clicked, this, [this, row] {
        // Copied: selecting may rebuild the rows and take this one away.
        const SaveGame target = row->save();
        call_from_slot("save row", [&] { m_select(target); });
    });
    return row;
}

void SaveList::populate()
{
    if (!m_save_scroll)
        return;
    reset();
    m_row_look = save_row_look();
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("save_list"));
    m_unpainted_list = list;
    list->installEventFilter(this);
    // Not translucent: the scroll area fills it with the sidebar's colour, and a translucent list
    // styled before it was put in place showed unpainted memory between its rows.
    m_save_list_layout = new QVBoxLayout(list);
    m_save_list_layout->setContentsMargins(0, 0, m_save_scroll->verticalScrollBar()->maximum() > 0 ? SAVE_LIST_BAR_GAP : 0,
                                           0);
    m_save_list_layout->setSpacing(SAVE_ROW_GAP);
    // Set and put in place before the rows go in, so that each row is styled once, when shown.
    list->setStyleSheet(QStringLiteral("QPushButton#save_row { background: transparent; border: 1px solid transparent; "
                                       "border-radius: %1px; padding: 0px; }\n"
                                       "QPushButton#save_row:hover { background: %2; }\n"
                                       "QPushButton#save_row:checked { background: %3; border-color: %4; }")
                            .arg(RADIUS_ROW)
                            .arg(hairline(0.05), gold_tint(0.15), gold_border(0.4)));
    // A list scrolled away from its top is shown where it was at once, so it is built whole.
    // A rebuilt window's list comes in a new scroll area, at the place the old one had.
    const int rebuilt_at = std::exchange(m_save_list_at, 0);
    const bool scrolled = rebuilt_at != 0 || m_save_scroll->verticalScrollBar()->value() != 0;
    set_scroll_widget(m_save_scroll, list, [this, list, scrolled] {
        // Hidden meanwhile, so that showing it again shows the rows at once and the scroll
        // position is kept against their real height.
        list->hide();
        if (m_saves.empty()) {
            m_no_saves_line = body(QStringLiteral("No save games found."), tok(Tok::TEXT_3), 12);
            m_save_list_layout->addWidget(m_no_saves_line);
        }
        // Folders by name, once: asking each row's name of every other row was quadratic.
        QHash<QString, QSet<QString>> folders_by_name;
        for (const SaveGame& save : m_saves)
            folders_by_name[save_base_name(save.name())].insert(folder_key(save.folder));
        m_waiting_rows.reserve(m_saves.size());
        for (const SaveGame& save : m_saves)
            m_waiting_rows.emplace_back(save, folders_by_name.value(save_base_name(save.name())).size() > 1);
        m_waiting_space = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
        m_save_list_layout->addItem(m_waiting_space);
        m_save_list_layout->addStretch(1);
        // Styling a row costs most of its build: the first paint gets the rows the list can
        // show (and the current one), the rest come a slice a turn.
        qsizetype first = qsizetype(m_saves.size());
        if (!scrolled) {
            const QScreen* shown_on = m_window.screen();
            // No taller than its scroll area may grow, whatever the screen's height.
            const int height = std::min(shown_on ? shown_on->availableGeometry().height() : 1080,
                                        m_save_scroll->maximumHeight());
            first = height / (SAVE_ROW_MIN_H + SAVE_ROW_GAP) + 2;
            if (m_current) {
                const QString key = folder_key(m_current->folder);
                for (qsizetype i = 0; i < qsizetype(m_saves.size()); ++i)
                    if (folder_key(m_saves[size_t(i)].folder) == key)
                        first = std::max(first, i + 1);
            }
        }
        build_waiting_rows(first);
        list->show();
    });
    // A window not shown yet fits it when the sidebar gets its size: measured now, the whole
    // sidebar was laid out once more for a height it does not have.
    if (m_save_scroll->isVisible())
        m_save_scroll->fit();
    if (rebuilt_at != 0)
        scroll_to(m_save_scroll, rebuilt_at, 0);
    highlight_current();
    start_thumbnail_pump();
    build_waiting_rows_later();
}

QList<SaveRow*> SaveList::build_waiting_rows(qsizetype count)
{
    if (!m_save_list_layout || !m_waiting_space)
        return {};
    const qsizetype n = std::min(count, qsizetype(m_waiting_rows.size()));
    const QString current = m_current ? folder_key(m_current->folder) : QString();
    const int at = m_save_list_layout->indexOf(m_waiting_space);
    const bool shown = m_save_list_layout->parentWidget() && m_save_list_layout->parentWidget()->isVisible();
    QList<SaveRow*> built;
    for (qsizetype i = 0; i < n; ++i) {
        const auto& [save, shared] = m_waiting_rows[size_t(i)];
        SaveRow* row = make_save_row(save, shared);
        row->setChecked(!current.isEmpty() && folder_key(save.folder) == current);
        m_save_list_layout->insertWidget(at + int(i), row);
        // Shown now, not a turn later: a hidden row takes no room while its space is gone.
        if (shown)
            row->show();
        built << row;
    }
    m_waiting_rows.erase(m_waiting_rows.begin(), m_waiting_rows.begin() + n);
    m_save_rows << built;
    // Rows are of one fixed height, so the space left keeps the list's full length and range.
    m_waiting_space->changeSize(0, int(m_waiting_rows.size()) * (SAVE_ROW_MIN_H + SAVE_ROW_GAP), QSizePolicy::Minimum,
                                QSizePolicy::Fixed);
    m_save_list_layout->invalidate();
    if (m_waiting_rows.empty()) {
        m_save_list_layout->removeItem(m_waiting_space);
        delete m_waiting_space;
        m_waiting_space = nullptr;
        // Rows added a slice at a time joined the Tab chain at its end: once, in list order.
        keep_tab_order(m_save_scroll);
    }
    return built;
}

void SaveList::request_thumbnails(const QList<SaveRow*>& rows)
{
    // Rows built after the first paint ask for their own pictures, in list order.
    for (SaveRow* row : rows)
        if (row->save().sav_available)
            request_row_thumbnail(row);
}

bool SaveList::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint && watched == m_unpainted_list) {
        watched->removeEventFilter(this);
        m_unpainted_list = nullptr;
        build_waiting_rows_later();
    }
    return QObject::eventFilter(watched, event);
}

void SaveList::build_waiting_rows_later()
{
    if (m_waiting_rows.empty() || m_unpainted_list)
        return;
    QTimer::singleShot(0, this, [this, generation = m_rows_generation] {
        if (generation != m_rows_generation)
            return;
        request_thumbnails(build_waiting_rows(SAVE_ROWS_PER_TURN));
        build_waiting_rows_later();
    });
}

void SaveList::finish_save_rows() { request_thumbnails(build_waiting_rows(qsizetype(m_waiting_rows.size()))); }

QList<SaveRow*> SaveList::save_rows() const
{
    // Callers ask for every row; the ones still waiting are not left out.
    const_cast<SaveList*>(this)->finish_save_rows();
    return m_save_rows;
}

void SaveList::start_thumbnail_pump()
{
    // Pictures this run has decoded show at once; the rest are asked for a turn later, so that no
    // decoding competes with the first paint, the current save's and the visible rows first.
    QList<QPointer<SaveRow>> waiting;
    for (SaveRow* row : std::as_const(m_save_rows)) {
        // A cloud-only save's files are placeholders: reading one would fetch it from the cloud.
        if (!row->save().sav_available)
            continue;
        const std::optional<QString> shot = row->save().screenshot();
        if (!shot)
            continue;
        if (thumbnail_known(*shot))
            request_row_thumbnail(row, *shot);
        else
            waiting << row;
    }
    if (waiting.isEmpty())
        return;
    QTimer::singleShot(0, this, [this, waiting] {
        std::vector<SaveRow*> rows;
        for (const QPointer<SaveRow>& row : waiting)
            if (row && !is_retired(row))
                rows.push_back(row);
        // The current save's row, then those in view, then the rest in list order.
        const SaveRow* current = current_row();
        const auto rank = [current](const SaveRow* row) {
            return row == current ? 0 : row->visibleRegion().isEmpty() ? 2 : 1;
        };
        std::stable_sort(rows.begin(), rows.end(),
                         [&](const SaveRow* a, const SaveRow* b) { return rank(a) < rank(b); });
        for (SaveRow* row : rows)
            request_row_thumbnail(row);
    });
}

void SaveList::request_row_thumbnail(SaveRow* row)
{
    if (const std::optional<QString> shot = row->save().screenshot())
        request_row_thumbnail(row, *shot);
}

void SaveList::request_row_thumbnail(SaveRow* row, const QString& shot)
{
    // Decoded off this thread: a large screenshot must not hold up the window.
    request_thumbnail(shot, row, [row](const std::optional<QPixmap>& picture) {
        if (picture)
            row->set_thumbnail(*picture);
    });
}

SaveRow* SaveList::current_row() const
{
    if (!m_current)
        return nullptr;
    const QString key = folder_key(m_current->folder);
    for (SaveRow* row : m_save_rows)
        if (folder_key(row->save().folder) == key)
            return row;
    if (m_waiting_rows.empty())
        return nullptr;
    // The current save's row is still waiting for its turn.
    const_cast<SaveList*>(this)->finish_save_rows();
    for (SaveRow* row : m_save_rows)
        if (folder_key(row->save().folder) == key)
            return row;
    return nullptr;
}

void SaveList::scroll_to_current()
{
    SaveRow* row = current_row();
    if (!row || !m_save_scroll || !m_save_scroll->widget())
        return;
    // The rows just built have their places once the list is laid out.
    m_save_scroll->widget()->layout()->activate();
    m_save_scroll->ensureWidgetVisible(row, 0, 0);
}

void SaveList::highlight_current()
{
    SaveRow* current = current_row();
    for (SaveRow* row : std::as_const(m_save_rows))
        row->setChecked(row == current);
}

} // namespace quillmoor::ui
