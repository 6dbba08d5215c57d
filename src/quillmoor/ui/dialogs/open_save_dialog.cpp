#include "quillmoor/ui/dialogs/open_save_dialog.h"

#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/lifecycle.h"
#include "quillmoor/ui/kit/widgets.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#ifdef Q_OS_WIN
// Raised while asking, so that QFileInfo reads the folder's access lists instead of its attributes.
extern Q_CORE_EXPORT int qt_ntfs_permission_lookup;
#else
#include <unistd.h>
#endif

namespace quillmoor::ui {

namespace {

const QString NORMAL = QStringLiteral("normal");
const QString READONLY = QStringLiteral("readonly");
const QString CORRUPT = QStringLiteral("corrupt");
const QString CLOUD = QStringLiteral("cloud");
// The scan found why the save cannot be opened (a dangling link, a pipe for an archive, a folder
// name that is not text): say that, not "in cloud".
const QString UNOPENABLE = QStringLiteral("unopenable");
const QString PENDING = QStringLiteral("pending");
const QString SEPARATOR = QStringLiteral("  \u00B7  ");
const QString NO_VALUE = QStringLiteral("\u2014");

WriteCheck& write_check()
{
    static WriteCheck check;
    return check;
}

bool os_can_write(const QString& folder)
{
#ifdef Q_OS_WIN
    ++qt_ntfs_permission_lookup;
    const bool writable = QFileInfo(folder).isWritable();
    --qt_ntfs_permission_lookup;
    return writable;
#else
    return ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
#endif
}

bool can_write(const QString& folder)
{
    const WriteCheck& check = write_check();
    return check ? check(folder) : os_can_write(folder);
}

// One row of the list: a card that reports presses to the dialog.
class OpenSaveRow : public QFrame {
    Q_OBJECT
public:
    OpenSaveRow(std::function<void()> on_press, QWidget* parent) : QFrame(parent), m_on_press(std::move(on_press))
    {
        setObjectName(QStringLiteral("saveRow"));
        setProperty("chosen", false);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton) {
            const auto on_press = m_on_press;
            call_from_slot("open save row press", [&] {
                if (on_press)
                    on_press();
            });
            return;
        }
        QFrame::mousePressEvent(event);
    }

private:
    std::function<void()> m_on_press;
};

} // namespace

bool SaveState::openable() const { return state == NORMAL || state == READONLY; }
bool SaveState::resolved() const { return state != PENDING; }
QString SaveState::action_label() const
{
    return state == READONLY ? QStringLiteral("Open read-only") : QStringLiteral("Open");
}

WriteCheck set_write_check(WriteCheck check) { return std::exchange(write_check(), std::move(check)); }

qint64 folder_size(const QString& folder)
{
    if (folder.isEmpty())
        return 0;
    // Links are skipped, not followed: a link back up the tree would otherwise never end, and a
    // link out of the folder is not part of the save.
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot |
                                QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    qint64 total = 0;
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isFile() && !info.isSymLink())
            total += qMax<qint64>(0, info.size());
    }
    return total;
}

SaveState inspect_save(const SaveGame& save, bool resolve)
{
    SaveState s;
    s.save = save;
    s.saved = save.saved;
    s.size = folder_size(save.folder);
    s.state = save.problem ? UNOPENABLE : save.sav_available ? PENDING : CLOUD;
    if (resolve)
        resolve_state(s);
    return s;
}

SaveState& resolve_state(SaveState& state)
{
    if (state.resolved())
        return state;
    std::optional<ModuleSaveInfo> info;
    try {
        // Area names cost one more archive lookup per area; the list never shows them.
        info = state.save.module_info(false);
    } catch (...) {
        info.reset();
    }
    if (!info) {
        state.state = CORRUPT;
    } else {
        bool writable = false;
        try {
            writable = can_write(state.save.folder);
        } catch (...) {
            writable = false;
        }
        state.state = writable ? NORMAL : READONLY;
    }
    state.module = info && !info->name.isEmpty() ? info->name : NO_VALUE;
    return state;
}

QString human_size(qint64 bytes)
{
    constexpr qint64 GB = 1073741824;
    constexpr qint64 MB = 1048576;
    // nearbyint rounds halves to the even neighbour under the default rounding mode.
    if (bytes >= GB)
        return QString::number(double(bytes) / double(GB), 'f', 1) + QStringLiteral(" GB");
    if (bytes >= MB)
        return QString::number(qint64(std::nearbyint(double(bytes) / double(MB)))) + QStringLiteral(" MB");
    return QString::number(qint64(std::nearbyint(double(qMax<qint64>(0, bytes)) / 1024.0))) + QStringLiteral(" KB");
}

QString meta_text(const SaveState& state)
{
    const QString stamp = state.saved && state.saved->isValid()
                              ? state.saved->toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                              : NO_VALUE;
    if (state.state == UNOPENABLE)
        return *state.save.problem;
    if (state.state == CLOUD) {
        const QString location = state.save.location.trimmed();
        const QString where = location.isEmpty() || location == GAME_LOCATION_FAILED
                                  ? QStringLiteral("Not downloaded to this device")
                                  : location;
        return where + SEPARATOR + stamp;
    }
    const QString module = state.state == PENDING ? QStringLiteral("Reading\u2026") : state.module;
    return module + SEPARATOR + stamp + SEPARATOR + human_size(state.size);
}

QString badge_text(const QString& state)
{
    if (state == CORRUPT)
        return QStringLiteral("corrupt");
    if (state == READONLY)
        return QStringLiteral("readonly");
    if (state == CLOUD)
        return QStringLiteral("in cloud");
    if (state == UNOPENABLE)
        return QStringLiteral("cannot open");
    return {};
}

QString badge_tooltip(const QString& state)
{
    if (state == CORRUPT)
        return QStringLiteral("This save's module.ifo could not be decoded, so it cannot be opened.");
    if (state == READONLY)
        return QStringLiteral("This save's folder is not writable \u2014 it can be opened, but not overwritten.");
    if (state == CLOUD)
        return QStringLiteral("This save is stored only in the cloud and is not downloaded to this device, so it "
                              "cannot be opened yet. Make it available offline \u2014 e.g. in OneDrive, right-click "
                              "the save folder and choose \u201CAlways keep on this device\u201D \u2014 then reopen.");
    return {};
}

QString input_qss(const char* family)
{
    return QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: 5px; color: %3;"
                          " font-family: %4; font-size: 12px; padding: 7px 9px;"
                          " selection-color: %5; selection-background-color: %6; }"
                          " QLineEdit:focus { border: 1px solid %7; }")
        .arg(tok(Tok::INPUT_BG), hairline(0.18), tok(Tok::TEXT), QLatin1String(family), tok(Tok::GOLD),
             gold_tint(0.5), gold_border(0.5));
}

struct OpenSaveDialog::Impl {
    struct Row {
        OpenSaveRow* frame = nullptr;
        ElidingLabel* name = nullptr;
        ElidingLabel* meta = nullptr;
        QLabel* badge = nullptr;
        QString search;
    };

    std::vector<SaveState> states;
    std::vector<Row> rows;
    std::optional<int> chosen;
    QLineEdit* search = nullptr;
    QPushButton* open = nullptr;
    bool painted = false;
    bool waiting_for_paint = false;

    static QString search_text(const SaveState& s)
    {
        return (s.save.name() + QLatin1Char(' ') + s.module + QLatin1Char(' ') + s.save.location).toLower();
    }

    // Rows are styled by one sheet on the list (a sheet per widget made hundreds of rows slow to
    // show); the chosen row and a danger badge are told apart by properties.
    static void repolish(QWidget* w)
    {
        w->style()->unpolish(w);
        w->style()->polish(w);
        w->update();
    }

    static QString list_qss()
    {
        const QString label = QStringLiteral("font-family: %1; background: transparent; border: none;")
                                  .arg(QLatin1String(UI_FAMILY));
        return QStringLiteral("QWidget#saveList { background: %1; }"
                              " QFrame#saveRow { border: 1px solid %2; background: %3; border-radius: %4px; }"
                              " QFrame#saveRow[chosen=\"true\"] { border: 1px solid %5; background: %6; }"
                              " QLabel#rowName { %7 font-size: 13px; font-weight: 600; color: %8; }"
                              " QLabel#rowMeta { %7 font-size: 12px; color: %9; }")
                   .arg(tok(Tok::APP_BG), hairline(0.06), tok(Tok::INSET), QString::number(RADIUS_ROW),
                        gold_border(0.5), gold_tint(0.15), label, tok(Tok::TEXT), tok(Tok::TEXT_3)) +
               QStringLiteral(" QLabel#rowBadge { font-family: %1; font-size: 9px; font-weight: 700;"
                              " color: %2; border: 1px solid %2; border-radius: %3px; padding: 1px 6px;"
                              " background: transparent; }"
                              " QLabel#rowBadge[tone=\"danger\"] { color: %4; border: 1px solid %4; }")
                   .arg(QLatin1String(UI_FAMILY), tok(Tok::TEXT_2), QString::number(RADIUS_BADGE), tok(Tok::DANGER));
    }

    void style_row(int i)
    {
        Row& r = rows[size_t(i)];
        if (!r.frame)
            return;
        const bool is_chosen = chosen && *chosen == i;
        if (r.frame->property("chosen").toBool() != is_chosen) {
            r.frame->setProperty("chosen", is_chosen);
            repolish(r.frame);
        }
        // Only rows that can be chosen invite a press.
        r.frame->setCursor(states[size_t(i)].openable() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }

    void fill_row(int i)
    {
        const SaveState& s = states[size_t(i)];
        Row& r = rows[size_t(i)];
        if (!r.frame)
            return;
        r.meta->setText(meta_text(s));
        const QString badge = badge_text(s.state);
        r.badge->setText(badge);
        r.badge->setToolTip(s.state == UNOPENABLE ? *s.save.problem : badge_tooltip(s.state));
        r.badge->setVisible(!badge.isEmpty());
        const QString tone = s.state == CORRUPT || s.state == UNOPENABLE ? QStringLiteral("danger") : QStringLiteral("plain");
        if (r.badge->property("tone").toString() != tone) {
            r.badge->setProperty("tone", tone);
            repolish(r.badge);
        }
        r.search = search_text(s);
        style_row(i);
    }

    void restyle_all()
    {
        for (int i = 0; i < int(rows.size()); ++i)
            style_row(i);
    }

    QScrollArea* scroll = nullptr;
    QWidget* list = nullptr;
    QVBoxLayout* list_layout = nullptr;
    // Rows [0, built) exist; the others are made a batch per turn.
    int built = 0;

    void build_row(int i, std::function<void()> on_press)
    {
        Row& r = rows[size_t(i)];
        r.frame = new OpenSaveRow(std::move(on_press), list);
        auto* h = new QHBoxLayout(r.frame);
        h->setContentsMargins(14, 10, 14, 10);
        h->setSpacing(12);
        auto* text = new QVBoxLayout;
        text->setContentsMargins(0, 0, 0, 0);
        text->setSpacing(2);
        r.name = new ElidingLabel(states[size_t(i)].save.name(), r.frame);
        r.name->setObjectName(QStringLiteral("rowName"));
        r.meta = new ElidingLabel(QString(), r.frame);
        r.meta->setObjectName(QStringLiteral("rowMeta"));
        text->addWidget(r.name);
        text->addWidget(r.meta);
        h->addLayout(text, 1);
        r.badge = new QLabel(r.frame);
        r.badge->setObjectName(QStringLiteral("rowBadge"));
        r.badge->setProperty("tone", QStringLiteral("plain"));
        h->addWidget(r.badge, 0, Qt::AlignVCenter);
        // Before the closing stretch.
        list_layout->insertWidget(list_layout->count() - 1, r.frame);
        fill_row(i);
    }

    void update_button()
    {
        open->setEnabled(can_open());
        open->setText(chosen ? states[size_t(*chosen)].action_label() : QStringLiteral("Open"));
    }

    QString needle() const { return search ? search->text().trimmed().toLower() : QString(); }

    // Whether row i is out of the player's sight: hidden by the search, or, while it is not made
    // yet, about to be.
    bool hidden(int i) const
    {
        if (const Row& r = rows[size_t(i)]; r.frame)
            return r.frame->isHidden();
        const QString n = needle();
        return !n.isEmpty() && !search_text(states[size_t(i)]).contains(n);
    }

    // Only a row the player can see may be opened.
    bool can_open() const { return chosen && !hidden(*chosen) && states[size_t(*chosen)].openable(); }

    void choose_first_openable()
    {
        chosen.reset();
        for (int i = 0; i < int(states.size()); ++i) {
            if (!hidden(i) && states[size_t(i)].openable()) {
                chosen = i;
                return;
            }
        }
    }

    // The chosen row gives way to the first openable one in sight when it cannot be opened.
    void rechoose_if_needed()
    {
        if (!can_open()) {
            choose_first_openable();
            restyle_all();
        }
        update_button();
    }

    void apply_search()
    {
        const QString n = needle();
        for (const Row& r : rows) {
            if (r.frame)
                r.frame->setVisible(n.isEmpty() || r.search.contains(n));
        }
        rechoose_if_needed();
    }
};

OpenSaveDialog::OpenSaveDialog(std::vector<SaveGame> saves, QWidget* parent) : QDialog(parent), m(new Impl)
{
    setWindowTitle(QStringLiteral("Open Save"));
    style_dialog(this);
    setFixedWidth(OPEN_DIALOG_W);
    setMinimumHeight(OPEN_DIALOG_MIN_H);
    resize(OPEN_DIALOG_W, 560);

    m->states.reserve(saves.size());
    for (size_t i = 0; i < saves.size(); ++i)
        m->states.push_back(inspect_save(saves[i], i < size_t(EAGER_ROWS)));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 18, 20, 18);
    outer->setSpacing(12);
    outer->addWidget(heading(QStringLiteral("Open a save")));

    m->search = new QLineEdit;
    m->search->setObjectName(QStringLiteral("searchField"));
    m->search->setPlaceholderText(QStringLiteral("Search by name or module\u2026"));
    m->search->setClearButtonEnabled(true);
    m->search->setStyleSheet(input_qss(UI_FAMILY));
    outer->addWidget(m->search);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("saveScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    // The list takes the focus on Tab, and shows it: its arrow keys move the choice.
    scroll->setFocusPolicy(Qt::StrongFocus);
    scroll->setStyleSheet(scroll_area_qss() +
                          QStringLiteral(" QScrollArea#saveScroll { border: 1px solid transparent; border-radius: %1px; }"
                                         " QScrollArea#saveScroll:focus { border: 1px solid %2; }")
                              .arg(QString::number(RADIUS_ROW), gold_border(0.7)));
    m->scroll = scroll;
    auto* list = new QWidget;
    // Opaque, so that the chosen row's translucent tint has something to blend with.
    list->setObjectName(QStringLiteral("saveList"));
    list->setAttribute(Qt::WA_StyledBackground, true);
    list->setStyleSheet(Impl::list_qss());
    m->list = list;
    m->list_layout = new QVBoxLayout(list);
    // Room for the scroll bar, so that it never touches the cards.
    m->list_layout->setContentsMargins(0, 0, 10, 0);
    m->list_layout->setSpacing(6);
    if (m->states.empty())
        m->list_layout->addWidget(body(QStringLiteral("No save games were found."), tok(Tok::TEXT_2), 13));
    m->list_layout->addStretch(1);
    // In place before the rows are made: moving a finished list into the dialog would restyle
    // every row once more.
    scroll->setWidget(list);
    outer->addWidget(scroll, 1);
    m->rows.resize(m->states.size());
    build_rows(FIRST_ROWS);
    m->choose_first_openable();
    m->restyle_all();

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(0, 0, 0, 0);
    footer->setSpacing(8);
    footer->addStretch(1);
    auto* cancel = ghost_button(QStringLiteral("Cancel"));
    cancel->setAutoDefault(false);
    m->open = gold_button(QStringLiteral("Open"));
    m->open->setObjectName(QStringLiteral("openButton"));
    m->open->setDefault(true);
    footer->addWidget(cancel);
    footer->addWidget(m->open);
    outer->addLayout(footer);
    m->update_button();
    // Typing filters at once; Enter opens the chosen save.
    m->search->setFocus();

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m->open, &QPushButton::clicked, this, [this] {
        if (m->can_open())
            accept();
    });
    connect(m->search, &QLineEdit::textChanged, this, [this] { m->apply_search(); });
    m->search->installEventFilter(this);
    scroll->installEventFilter(this);

    const bool pending = std::any_of(m->states.begin(), m->states.end(),
                                     [](const SaveState& s) { return !s.resolved(); });
    if (pending || m->built < int(m->rows.size()))
        QTimer::singleShot(0, this, [this] { settle_turn(); });
}

OpenSaveDialog::~OpenSaveDialog() = default;

bool OpenSaveDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || (watched != m->search && watched != m->scroll))
        return QDialog::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool in_list = watched == m->scroll;
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        if (mods != Qt::NoModifier)
            break;
        move_choice(key->key());
        return true;
    case Qt::Key_Home:
    case Qt::Key_End:
        // In the search field they move the text cursor; with Ctrl, and in the list, the choice.
        if (in_list ? mods != Qt::NoModifier : mods != Qt::ControlModifier)
            break;
        move_choice(key->key());
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!in_list)
            break;
        if (m->can_open())
            accept();
        return true;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void OpenSaveDialog::move_choice(int key)
{
    // The rows in sight that can be opened, in list order.
    std::vector<int> open;
    for (int i = 0; i < int(m->states.size()); ++i)
        if (!m->hidden(i) && m->states[size_t(i)].openable())
            open.push_back(i);
    if (open.empty())
        return;
    const auto at = m->chosen ? std::find(open.begin(), open.end(), *m->chosen) : open.end();
    const int here = at == open.end() ? -1 : int(at - open.begin());
    // A page is as many rows as the view shows.
    int page = 1;
    if (const QWidget* first = m->rows.front().frame; first && first->height() > 0)
        page = std::max(1, m->scroll->viewport()->height() / (first->height() + m->list_layout->spacing()));
    const int last = int(open.size()) - 1;
    int to = here;
    switch (key) {
    case Qt::Key_Up: to = here < 0 ? 0 : here - 1; break;
    case Qt::Key_Down: to = here + 1; break;
    case Qt::Key_PageUp: to = here < 0 ? 0 : here - page; break;
    case Qt::Key_PageDown: to = here + page; break;
    case Qt::Key_Home: to = 0; break;
    case Qt::Key_End: to = last; break;
    default: return;
    }
    const int target = open[size_t(std::clamp(to, 0, last))];
    // A row further down than those made so far is made now.
    if (target >= m->built)
        build_rows(target + 1 - m->built);
    if (!choose(target))
        return;
    if (QWidget* row = m->rows[size_t(target)].frame) {
        m->list_layout->activate();
        m->scroll->ensureWidgetVisible(row, 0, 0);
    }
}

void OpenSaveDialog::settle_turn()
{
    // A shown dialog settles nothing before its first paint, so the list appears at once.
    if (isVisible() && !m->painted) {
        m->waiting_for_paint = true;
        // Should no paint ever come (a window that is never exposed), carry on anyway.
        QTimer::singleShot(100, this, [this] {
            if (m->waiting_for_paint) {
                m->waiting_for_paint = false;
                settle_turn();
            }
        });
        return;
    }
    std::vector<int> pending;
    for (int i = 0; i < int(m->states.size()); ++i) {
        if (!m->states[size_t(i)].resolved())
            pending.push_back(i);
    }
    build_rows(ROW_BATCH);
    for (size_t k = 0; k < pending.size() && k < size_t(RESOLVE_BATCH); ++k) {
        const int i = pending[k];
        resolve_state(m->states[size_t(i)]);
        m->fill_row(i);
    }
    m->rechoose_if_needed();
    if (pending.size() > size_t(RESOLVE_BATCH) || m->built < int(m->rows.size()))
        QTimer::singleShot(0, this, [this] { settle_turn(); });
}

void OpenSaveDialog::build_rows(int count)
{
    const int end = std::min<int>(int(m->rows.size()), m->built + count);
    for (; m->built < end; ++m->built) {
        const int i = m->built;
        m->build_row(i, [this, i] { choose(i); });
        // A row made after the search was typed obeys it at once.
        const QString needle = m->needle();
        if (!needle.isEmpty() && !m->rows[size_t(i)].search.contains(needle))
            m->rows[size_t(i)].frame->hide();
    }
}

void OpenSaveDialog::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    if (m->painted)
        return;
    m->painted = true;
    if (m->waiting_for_paint) {
        m->waiting_for_paint = false;
        QTimer::singleShot(0, this, [this] { settle_turn(); });
    }
}

std::optional<SaveGame> OpenSaveDialog::selected_save() const
{
    if (!m->can_open())
        return std::nullopt;
    return m->states[size_t(*m->chosen)].save;
}

bool OpenSaveDialog::choose(int index)
{
    if (index < 0 || index >= int(m->states.size()) || !m->states[size_t(index)].openable() || m->hidden(index))
        return false;
    m->chosen = index;
    m->restyle_all();
    m->update_button();
    return true;
}

std::optional<int> OpenSaveDialog::chosen_index() const { return m->chosen; }
const std::vector<SaveState>& OpenSaveDialog::states() const { return m->states; }
QWidget* OpenSaveDialog::row(int index) const
{
    return index >= 0 && index < int(m->rows.size()) ? m->rows[size_t(index)].frame : nullptr;
}
QLineEdit* OpenSaveDialog::search_field() const { return m->search; }
QPushButton* OpenSaveDialog::open_button() const { return m->open; }

} // namespace quillmoor::ui

#include "open_save_dialog.moc"
