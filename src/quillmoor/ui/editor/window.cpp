#include "quillmoor/ui/editor/window.h"

#include "brinmarch/quote.h"
#include "quillmoor/edits/row_names.h"
#include "quillmoor/save/backups.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/dialogs/open_save_dialog.h"
#include "quillmoor/ui/dialogs/save_dialog.h"
#include "quillmoor/ui/editor/appicon.h"
#include "quillmoor/ui/editor/dialog_style.h"
#include "quillmoor/ui/editor/discovery.h"
#include "quillmoor/ui/editor/editor_services.h"
#include "quillmoor/ui/editor/geometry.h"
#include "quillmoor/ui/editor/guarded.h"
#include "quillmoor/ui/editor/guide.h"
#include "quillmoor/ui/editor/host.h"
#include "quillmoor/ui/editor/ledger.h"
#include "quillmoor/ui/editor/lifecycle.h"
#include "quillmoor/ui/editor/screens/screen_table.h"
#include "quillmoor/ui/editor/sections.h"
#include "quillmoor/ui/editor/thumbnails.h"
#include "quillmoor/ui/editor/tokens.h"
#include "quillmoor/ui/editor/toolbar_row.h"
#include "quillmoor/ui/editor/widgets.h"
#include "quillmoor/ui/icons/icons.h"

#include <QApplication>
#include <QCloseEvent>
#include <QResizeEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <map>
#include <tuple>
#include <utility>

namespace quillmoor::ui {

namespace {

constexpr int SAVES_LIST_MAX_H = 196;
constexpr int PLACEHOLDER_W = 420;
constexpr int EMPTY_CHIP_W = 520;

ScreenBuilders& default_builders()
{
    // Every window, the launcher's or a host's through show_for, gets the program's screens.
    static ScreenBuilders builders = standard_screens();
    return builders;
}


QWidget* background(QWidget* w, Tok token)
{
    return own_style(w, QStringLiteral("background: %1;").arg(tok(token)));
}

QLabel* centred(QLabel* label)
{
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(false);
    return label;
}

// The width below which the toolbar's save label is not worth showing beside the wordmark: the
// wordmark gives way first, so that a laptop screen keeps every button and the save's number
// and name.
constexpr int SAVE_LABEL_MIN_W = 140;
constexpr int SAVE_LIST_BAR_GAP = 4;
constexpr int TOOLBAR_SPACING = 8;
constexpr int TOOLBAR_MARGIN = 16;

// Folders compare by their cleaned absolute path, so "saves/x" and "saves/x/" are one save.
QString folder_key(const QString& folder) { return QDir::cleanPath(QFileInfo(folder).absoluteFilePath()); }


} // namespace

namespace {
// The list's gap between rows.
constexpr int SAVE_ROW_GAP = 3;
// Rows built a turn once the first screenful is shown: a few milliseconds' work.
constexpr qsizetype SAVE_ROWS_PER_TURN = 40;

} // namespace
void set_default_screen_builders(ScreenBuilders builders) { default_builders() = std::move(builders); }
const ScreenBuilders& default_screen_builders() { return default_builders(); }

// ---------------------------------------------------------------------------------------------
// Construction

SaveEditorWindow::SaveEditorWindow(std::vector<SaveGame> saves, EditorHost* host, QWidget* parent,
                                   std::optional<ScreenBuilders> builders)
    : EditorShell(parent), m_host(host), m_builders(builders ? std::move(*builders) : default_screen_builders()),
      m_saves(std::move(saves))
{
    setWindowTitle(QStringLiteral("Save Game Editor"));
    setWindowIcon(app_icon());
    m_services = std::make_unique<EditorServices>(*this, m_host);
    ui::set_theme(saved_theme(m_host));
    apply_tooltip_palette(m_host);
    build_ui();
    if (const std::optional<SaveGame> first = first_openable_save())
        select_save(*first);
    set_section(QStringLiteral("character"));
    sync_edit_state();
    install_shortcuts();
    geometry::restore_window(*this, m_host);
}

SaveEditorWindow::~SaveEditorWindow() = default;

SaveEditorWindow* SaveEditorWindow::show_for(EditorHost* host, QWidget* parent)
{
    const EditorContext ctx = host_ctx(host);
    auto* window = new SaveEditorWindow(scan_all_saves(ctx.game_user_dir, host_extra_save_dirs(host)), host, parent);
    if (!parent)
        window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    return window;
}

void SaveEditorWindow::build_ui()
{
    m_nav_rows.clear();
    m_save_rows.clear();
    m_waiting_rows.clear();
    m_waiting_space = nullptr;
    ++m_rows_generation;
    m_no_saves_line = nullptr;
    m_screens.clear();

    // The old central widget usually holds the control whose click set off this rebuild. Out of
    // the window before the window's sheet changes, so that nothing in it is restyled in vain.
    if (QWidget* old = takeCentralWidget())
        retire(old);
    setStyleSheet(QStringLiteral("QMainWindow { background: %1; }\n").arg(tok(Tok::APP_BG)) + message_box_qss() +
                  QLatin1Char('\n') + tooltip_qss());

    auto* central = background(new QWidget, Tok::APP_BG);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(build_toolbar());
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(build_sidebar());
    m_stack = new QStackedWidget;
    background(m_stack, Tok::APP_BG);
    m_empty_page = build_empty_state();
    m_stack->addWidget(m_empty_page);
    row->addWidget(m_stack, 1);
    column->addLayout(row, 1);
    column->addWidget(build_footer());

    setCentralWidget(central);
    // The rows go in once the list is in place: each step that moves a styled tree restyles all
    // that is in it.
    populate_saves();
    if (m_ledger)
        retire(m_ledger);
    m_ledger = new ChangeLedger(*this);
    update_save_label();
}

QWidget* SaveEditorWindow::build_toolbar()
{
    auto* bar = new ToolbarRow;
    bar->setObjectName(QStringLiteral("toolbar"));
    own_style(bar, QStringLiteral("background: %1; border-bottom: 1px solid %2;").arg(tok(Tok::SURFACE), hairline(0.08)));
    bar->setFixedHeight(TOOLBAR_H);
    auto* h = new QHBoxLayout(bar);
    h->setContentsMargins(TOOLBAR_MARGIN, 0, TOOLBAR_MARGIN, 0);
    h->setSpacing(TOOLBAR_SPACING);
    // Narrower than the kit's buttons, so that the row fits a laptop screen.
    const auto compact = [](QWidget* w, const QString& selector) {
        w->setStyleSheet(w->styleSheet() + QStringLiteral(" %1 { padding-left: 10px; padding-right: 10px; }").arg(selector));
    };

    auto* mark = new QLabel(literal(wordmark_for(m_host)));
    own_style(mark, QStringLiteral("background: transparent; color: %1; font-family: %2; font-size: 15px; "
                                   "font-weight: 700; letter-spacing: 0.04em;")
                        .arg(tok(Tok::GOLD), QString::fromLatin1(DISPLAY_FAMILY)));
    h->addWidget(mark);
    QFrame* divider = vline();
    h->addWidget(divider);
    bar->set_wordmark(mark, divider);
    m_save_label = eliding_body(QString(), tok(Tok::TEXT_2), 12.5);
    m_save_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Never cut down to a bare "…": the number and the first words of the name stay readable.
    m_save_label->setMinimumWidth(SAVE_LABEL_MIN_W);
    h->addWidget(m_save_label, 1);
    bar->set_save_label(m_save_label);
    compact(bar->more_button(), QStringLiteral("QPushButton"));
    h->addWidget(bar->more_button());

    auto add = [&](QPushButton* button, const QString& tip, std::function<void()> fn) {
        compact(button, QStringLiteral("QPushButton"));
        set_tooltip(button, tip);
        connect(button, &QPushButton::clicked, this, [this, fn = std::move(fn)] { call_from_slot("toolbar", fn); });
        h->addWidget(button);
        return button;
    };
    QPushButton* open = add(ghost_button(QStringLiteral("Open Save…")), QStringLiteral("Open another save  (Ctrl+O)"),
                            [this] { choose_save(); });
    QPushButton* refresh = add(ghost_button(QStringLiteral("Refresh")),
        QStringLiteral("Re-read the save folders — for a game you just saved  (F5)"), [this] { refresh_saves(); });
    QPushButton* guide = add(ghost_button(QStringLiteral("Guide…")), QStringLiteral("How the save editor works  (F1)"), [this] {
        EditorGuideDialog guide(this);
        run_modal(guide);
    });
    QPushButton* settings = add(ghost_button(QStringLiteral("Settings…")),
                                QStringLiteral("Which game folders the editor is reading  (Ctrl+,)"),
                                [this] { open_settings(); });

    m_rule = new SegmentedControl({{QStringLiteral("strict"), QStringLiteral("Strict")},
                                   {QStringLiteral("free"), QStringLiteral("Free")}});
    m_rule->set_value(m_rule_mode);
    set_tooltip(m_rule, QStringLiteral("Strict blocks values that break the game's rules. Free writes them as "
                                       "entered — the game may clamp or reject them on load."));
    connect(m_rule, &SegmentedControl::changed, this, [this] {
        m_rule_mode = m_rule->value();
        refresh_screens();
    });
    compact(m_rule, qss_selector<SegmentedControl>() + QStringLiteral(" QPushButton"));
    h->addWidget(m_rule, 0, Qt::AlignVCenter);

    m_theme = new SegmentedControl({{QStringLiteral("dark"), QStringLiteral("Dark")},
                                    {QStringLiteral("light"), QStringLiteral("Light")}});
    m_theme->set_value(active_theme());
    set_tooltip(m_theme, QStringLiteral("The editor's colour theme"));
    connect(m_theme, &SegmentedControl::changed, this, [this] {
        const QString name = m_theme->value();
        // The control being clicked is torn down by the rebuild: switch after the click returns.
        QMetaObject::invokeMethod(this, [this, name] { call_from_slot("theme", [&] { set_theme(name); }); },
                                  Qt::QueuedConnection);
    });
    compact(m_theme, qss_selector<SegmentedControl>() + QStringLiteral(" QPushButton"));
    h->addWidget(m_theme, 0, Qt::AlignVCenter);

    m_undo = add(ghost_button(QStringLiteral("Undo")), QStringLiteral("Undo the last staged change  (Ctrl+Z)"),
                 [this] { undo(); });
    m_undo->setEnabled(false);
    m_redo = add(ghost_button(QStringLiteral("Redo")), QStringLiteral("Redo an undone change  (Ctrl+Shift+Z)"),
                 [this] { redo(); });
    m_redo->setEnabled(false);

    m_edit_pill = pill_toggle(QStringLiteral("Edit"));
    compact(m_edit_pill, QStringLiteral("QPushButton"));
    set_tooltip(m_edit_pill, QStringLiteral("Enter or leave edit mode  (Ctrl+E)"));
    connect(m_edit_pill, &QPushButton::toggled, this,
            [this](bool on) { call_from_slot("edit gate", [&] { set_edit_mode(on); }); });
    h->addWidget(m_edit_pill);
    m_save_as = add(gold_button(QStringLiteral("Save as New…")),
                    QStringLiteral("Write the staged changes to a new save folder  (Ctrl+S)"),
                    [this] { save_as_new(); });
    m_overwrite = add(ghost_button(QStringLiteral("Overwrite…")),
                      QStringLiteral("Replace this save in place, with a backup  (Ctrl+Shift+S)"),
                      [this] { overwrite_current(); });
    // What stages and writes never gives way; what a player reaches for least goes first.
    bar->give_way({guide, settings, m_theme, refresh, open});
    return bar;
}

QWidget* SaveEditorWindow::build_sidebar()
{
    auto* side = new QWidget;
    side->setObjectName(QStringLiteral("sidebar"));
    own_style(side, QStringLiteral("background: %1; border-right: 1px solid %2;").arg(tok(Tok::SIDEBAR_BG), hairline(0.08)));
    side->setFixedWidth(SIDEBAR_W);
    auto* v = new QVBoxLayout(side);
    v->setContentsMargins(12, 14, 12, 14);
    v->setSpacing(14);
    v->addWidget(cap_label(QStringLiteral("Open saves")));

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setMaximumHeight(SAVES_LIST_MAX_H);
    scroll->setStyleSheet(scroll_area_qss());
    m_save_scroll = scroll;
    // A gap between the rows and the scroll bar, while there is one.
    connect(scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (m_save_list_layout)
            m_save_list_layout->setContentsMargins(0, 0, maximum > 0 ? SAVE_LIST_BAR_GAP : 0, 0);
    });
    v->addWidget(scroll);

    auto add_rows = [&](bool advanced) {
        auto* box = new QVBoxLayout;
        box->setSpacing(3);
        for (const Section& section : SECTIONS) {
            if (section.advanced != advanced)
                continue;
            auto* nav = new NavRow(section.key, section.label, section.code);
            connect(nav, &QPushButton::clicked, this,
                    [this, key = section.key] { call_from_slot("section", [&] { set_section(key); }); });
            box->addWidget(nav);
            m_nav_rows[section.key] = nav;
        }
        v->addLayout(box);
    };
    v->addWidget(cap_label(QStringLiteral("Sections")));
    add_rows(false);
    v->addWidget(cap_label(QStringLiteral("Advanced")));
    add_rows(true);
    v->addStretch(1);
    return side;
}

QWidget* SaveEditorWindow::build_empty_state()
{
    auto* page = background(new QWidget, Tok::APP_BG);
    page->setObjectName(QStringLiteral("no_saves_page"));
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(40, 40, 40, 40);
    v->setSpacing(11);
    v->addStretch(1);
    v->addWidget(centred(heading(QStringLiteral("No save games found"), 22)));
    v->addWidget(centred(body(QStringLiteral("The editor looked for Neverwinter Nights saves in this folder:"),
                              tok(Tok::TEXT_2), 13)));
    const std::optional<QString> saves_dir = primary_saves_dir(host_ctx(m_host).game_user_dir);
    auto* chip = new ElidingLabel(saves_dir ? *saves_dir : QStringLiteral("— no saves folder is set —"));
    chip->setObjectName(QStringLiteral("saves_folder_chip"));
    chip->setAlignment(Qt::AlignCenter);
    chip->setFixedWidth(EMPTY_CHIP_W);
    own_style(chip, QStringLiteral("background: %1; border: 1px solid %2; border-radius: 6px; padding: 9px 12px; "
                                   "color: %3; font-family: %4; font-size: 12px;")
                        .arg(tok(Tok::INSET), hairline(0.14), tok(Tok::TEXT), QString::fromLatin1(MONO_FAMILY)));
    v->addWidget(chip, 0, Qt::AlignHCenter);
    v->addWidget(centred(body(QStringLiteral("Save a game in Neverwinter Nights and it will appear here."),
                              tok(Tok::TEXT_3), 12)));
    const bool can_add = m_host && m_host->can_set_extra_save_dirs();
    if (can_add)
        v->addWidget(centred(body(QStringLiteral("If your saves live somewhere else, add that folder below."),
                                  tok(Tok::TEXT_3), 12)));
    v->addSpacing(6);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    auto* rescan_button = ghost_button(QStringLiteral("Rescan"));
    set_tooltip(rescan_button, QStringLiteral("Look again — for a game you just saved"));
    connect(rescan_button, &QPushButton::clicked, this, [this] {
        QMetaObject::invokeMethod(this, [this] { call_from_slot("rescan", [&] { rescan(); }); }, Qt::QueuedConnection);
    });
    buttons->addWidget(rescan_button);
    if (can_add) {
        auto* add = ghost_button(QStringLiteral("Add a folder…"));
        add->setObjectName(QStringLiteral("add_folder"));
        set_tooltip(add, QStringLiteral("Point the editor at another folder that holds saves"));
        connect(add, &QPushButton::clicked, this, [this] {
            auto folder = choose_folder(this, QStringLiteral("Choose a folder that holds NWN save sub-folders"),
                                        QDir::homePath());
            if (!folder)
                return;
            add_extra_save_dir(*m_host, *folder);
            QMetaObject::invokeMethod(this, [this] { call_from_slot("rescan", [&] { rescan(); }); },
                                      Qt::QueuedConnection);
        });
        buttons->addWidget(add);
    }
    buttons->addStretch(1);
    v->addLayout(buttons);
    v->addStretch(2);
    return page;
}

// ---------------------------------------------------------------------------------------------
// Screens

QWidget* SaveEditorWindow::placeholder(const QString& key)
{
    const std::optional<Section> section = by_key(key);
    auto* page = background(new QWidget, Tok::APP_BG);
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(40, 40, 40, 40);
    auto* card = new Panel(nullptr, RADIUS_PANEL, 24);
    card->setFixedWidth(PLACEHOLDER_W);
    auto* v = card->body_layout();
    v->setSpacing(10);
    auto* chip = new QLabel(section ? section->code : QString());
    chip->setFixedSize(48, 48);
    chip->setAlignment(Qt::AlignCenter);
    own_style(chip, QStringLiteral("border: 1px solid %1; background: %2; color: %3; font-size: 15px; font-weight: 700; "
                                   "border-radius: %4px;")
                        .arg(gold_border(0.4), gold_tint(0.12), tok(Tok::GOLD))
                        .arg(RADIUS_PANEL));
    v->addWidget(chip, 0, Qt::AlignHCenter);
    v->addWidget(centred(heading(section ? section->label : key)));
    if (auto blurb = section_blurb(key)) {
        auto* text = centred(body(*blurb, tok(Tok::TEXT_2), 13));
        text->setWordWrap(true);
        v->addWidget(text);
    }
    // Centred by stretches, not by alignment: an aligned item gets its plain size hint, which is
    // too short for the wrapped blurb, and the chip then overlaps the heading.
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(card);
    row->addStretch(1);
    outer->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
    return page;
}

QWidget* SaveEditorWindow::error_page(const QString& key, const QString& error)
{
    const std::optional<Section> section = by_key(key);
    auto* page = background(new QWidget, Tok::APP_BG);
    page->setObjectName(QStringLiteral("screen_error_page"));
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(40, 40, 40, 40);
    v->setSpacing(10);
    v->addStretch(1);
    v->addWidget(centred(heading(QStringLiteral("%1 could not be shown").arg(section ? section->label : key))));
    auto* text = centred(body(error, tok(Tok::TEXT_2), 13));
    text->setWordWrap(true);
    v->addWidget(text);
    v->addStretch(2);
    return page;
}

QWidget* SaveEditorWindow::make_screen(const QString& key)
{
    QWidget* screen = nullptr;
    if (by_key(key)) {
        auto it = m_builders.find(key);
        if (it == m_builders.end() || !it->second) {
            screen = placeholder(key);
        } else {
            // A screen that cannot be built (a save whose archive is gone, say) must not take the
            // window down with it: that section shows why instead.
            try {
                screen = it->second(*m_services);
                if (!screen)
                    screen = placeholder(key);
            } catch (const std::exception& e) {
                qWarning("section %s could not be built: %s", qPrintable(key), e.what());
                screen = error_page(key, QString::fromUtf8(e.what()));
            } catch (...) {
                qWarning("section %s could not be built", qPrintable(key));
                screen = error_page(key, QStringLiteral("Unexpected error"));
            }
        }
    } else {
        screen = new QWidget;
    }
    m_stack->addWidget(screen);
    return screen;
}

QWidget* SaveEditorWindow::screen(const QString& key)
{
    if (auto it = m_screens.find(key); it != m_screens.end())
        return it->second;
    QWidget* built = make_screen(key);
    m_screens[key] = built;
    return built;
}

QWidget* SaveEditorWindow::find_screen(const QString& key) const
{
    auto it = m_screens.find(key);
    return it == m_screens.end() ? nullptr : it->second;
}

QStringList SaveEditorWindow::built_sections() const
{
    QStringList keys;
    for (const auto& [key, screen] : m_screens)
        keys << key;
    return keys;
}

NavRow* SaveEditorWindow::nav_row(const QString& key) const
{
    auto it = m_nav_rows.find(key);
    return it == m_nav_rows.end() ? nullptr : it->second;
}

void SaveEditorWindow::show_empty_state()
{
    m_section_key.reset();
    for (auto& [key, row] : m_nav_rows) {
        row->setChecked(false);
        row->setEnabled(false);
    }
    m_stack->setCurrentWidget(m_empty_page);
}

void SaveEditorWindow::set_section(const QString& key)
{
    if (m_saves.empty()) {
        show_empty_state();
        return;
    }
    for (auto& [k, row] : m_nav_rows) {
        row->setEnabled(true);
        row->setChecked(k == key);
    }
    m_section_key = key;
    QWidget* shown = screen(key);
    if (m_stale.contains(key)) {
        m_stale.remove(key);
        refresh_one(key, shown);
    }
    m_stack->setCurrentWidget(shown);
    if (auto it = m_restore_states.find(key); it != m_restore_states.end()) {
        if (auto* s = qobject_cast<SectionScreen*>(shown)) {
            std::any state = it->second;
            if (safely([&] { s->restore_state(state); }))
                m_restore_states.erase(key);
        } else {
            m_restore_states.erase(it);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Refresh

bool SaveEditorWindow::safely(const std::function<void()>& fn)
{
    if (m_rebuilding)
        return false;
    m_rebuilding = true;
    try {
        fn();
    } catch (...) {
        m_rebuilding = false;
        throw;
    }
    m_rebuilding = false;
    return true;
}

void SaveEditorWindow::refresh_one(const QString& key, QWidget* widget)
{
    auto* s = qobject_cast<SectionScreen*>(widget);
    if (!s)
        return;
    try {
        // A refresh dropped because another runs leaves the screen behind: it catches up when shown.
        if (!safely([s] { s->refresh(); }))
            m_stale.insert(key);
    } catch (const std::exception& e) {
        qWarning("refresh of section %s failed: %s", qPrintable(key), e.what());
    } catch (...) {
        qWarning("refresh of section %s failed", qPrintable(key));
    }
}

void SaveEditorWindow::refresh_screens()
{
    m_stale.clear();
    for (const auto& [key, widget] : m_screens)
        refresh_one(key, widget);
}

void SaveEditorWindow::notify_changed()
{
    m_services->note_change();
    refresh_pending();
    for (const auto& [key, widget] : m_screens) {
        if (m_section_key && key == *m_section_key)
            refresh_one(key, widget);
        else
            m_stale.insert(key);
    }
}

// ---------------------------------------------------------------------------------------------
// Saves

const SaveGame* SaveEditorWindow::save() const { return m_current ? &*m_current : nullptr; }

SaveEditor& SaveEditorWindow::session()
{
    if (!m_session) {
        if (!m_current)
            throw SaveEditError(QStringLiteral("no save selected"));
        m_session = std::make_unique<SaveEditor>(*m_current);
        // Its feat and spell rows take their names from the player's game.
        set_game_folders(*m_session, m_services->game_root(), m_services->hak_dir());
    }
    return *m_session;
}

void SaveEditorWindow::drop_session() { m_session.reset(); }

QString SaveEditorWindow::rule_mode() const { return m_rule_mode; }

bool SaveEditorWindow::name_is_shared(const SaveGame& save) const
{
    const QString name = save_base_name(save.name());
    const QString key = folder_key(save.folder);
    return std::any_of(m_saves.begin(), m_saves.end(), [&](const SaveGame& other) {
        return folder_key(other.folder) != key && save_base_name(other.name()) == name;
    });
}

SaveRow* SaveEditorWindow::make_save_row(const SaveGame& save, bool shared)
{
    if (!m_row_look)
        m_row_look = save_row_look();
    auto* row = new SaveRow(save, m_row_look);
    if (shared)
        row->show_number();
    connect(row, &QPushButton::clicked, this, [this, row] {
        // Copied: selecting may rebuild the rows and take this one away.
        const SaveGame target = row->save();
        call_from_slot("save row", [&] { select_save(target); });
    });
    return row;
}

void SaveEditorWindow::populate_saves()
{
    if (!m_save_scroll)
        return;
    m_save_rows.clear();
    m_waiting_rows.clear();
    m_waiting_space = nullptr;
    ++m_rows_generation;
    m_no_saves_line = nullptr;
    m_row_look = save_row_look();
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("save_list"));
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
        // Styling a row costs most of its build: the first paint gets the rows a screen can
        // show (and the current one), the rest come a slice a turn.
        qsizetype first = qsizetype(m_saves.size());
        if (!scrolled) {
            const QScreen* shown_on = QWidget::screen();
            const int height = shown_on ? shown_on->availableGeometry().height() : 1080;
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
    if (rebuilt_at != 0)
        scroll_to(m_save_scroll, rebuilt_at, 0);
    highlight_current();
    start_thumbnail_pump();
    build_waiting_rows_later();
}

QList<SaveRow*> SaveEditorWindow::build_waiting_rows(qsizetype count)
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
    }
    return built;
}

void SaveEditorWindow::request_thumbnails(const QList<SaveRow*>& rows)
{
    // Rows built after the first paint ask for their own pictures, in list order.
    for (SaveRow* row : rows)
        if (row->save().sav_available)
            request_row_thumbnail(row);
}

void SaveEditorWindow::build_waiting_rows_later()
{
    if (m_waiting_rows.empty())
        return;
    QTimer::singleShot(0, this, [this, generation = m_rows_generation] {
        if (generation != m_rows_generation)
            return;
        request_thumbnails(build_waiting_rows(SAVE_ROWS_PER_TURN));
        build_waiting_rows_later();
    });
}

void SaveEditorWindow::finish_save_rows() { request_thumbnails(build_waiting_rows(qsizetype(m_waiting_rows.size()))); }

QList<SaveRow*> SaveEditorWindow::save_rows() const
{
    // Callers ask for every row; the ones still waiting are not left out.
    const_cast<SaveEditorWindow*>(this)->finish_save_rows();
    return m_save_rows;
}

void SaveEditorWindow::start_thumbnail_pump()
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

void SaveEditorWindow::request_row_thumbnail(SaveRow* row)
{
    if (const std::optional<QString> shot = row->save().screenshot())
        request_row_thumbnail(row, *shot);
}

void SaveEditorWindow::request_row_thumbnail(SaveRow* row, const QString& shot)
{
    // Decoded off this thread: a large screenshot must not hold up the window.
    request_thumbnail(shot, row, [row](const std::optional<QPixmap>& picture) {
        if (picture)
            row->set_thumbnail(*picture);
    });
}

SaveRow* SaveEditorWindow::current_row() const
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
    const_cast<SaveEditorWindow*>(this)->finish_save_rows();
    for (SaveRow* row : m_save_rows)
        if (folder_key(row->save().folder) == key)
            return row;
    return nullptr;
}

void SaveEditorWindow::highlight_current()
{
    SaveRow* current = current_row();
    for (SaveRow* row : std::as_const(m_save_rows))
        row->setChecked(row == current);
}

std::optional<SaveGame> SaveEditorWindow::first_openable_save() const
{
    for (const SaveGame& save : m_saves)
        if (save.sav_available)
            return save;
    return std::nullopt;
}

bool SaveEditorWindow::select_save(int index)
{
    if (index < 0 || index >= int(m_saves.size()))
        return false;
    const SaveGame target = m_saves[size_t(index)];
    return select_save(target);
}

bool SaveEditorWindow::select_save(const SaveGame& target)
{
    if (m_current && folder_key(m_current->folder) == folder_key(target.folder)) {
        highlight_current();
        return true;
    }
    if (target.problem) {
        message(this, QMessageBox::Information, QStringLiteral("Save cannot be opened"), *target.problem,
                QMessageBox::Ok);
        highlight_current();
        return false;
    }
    if (!target.sav_available) {
        message(this, QMessageBox::Information, QStringLiteral("Save is in the cloud"),
                QStringLiteral("This save is stored only in the cloud and is not downloaded to this device, so it "
                               "cannot be opened yet.\n\nMake it available offline — for OneDrive, right-click the "
                               "save folder in File Explorer and choose “Always keep on this device” — then reopen "
                               "it here."),
                QMessageBox::Ok);
        highlight_current();
        return false;
    }
    if (!confirm_discard(QStringLiteral("Switching saves"))) {
        highlight_current();
        return false;
    }
    m_current = target;
    m_session.reset();
    update_save_label();
    highlight_current();
    refresh_pending();
    refresh_screens();
    return true;
}

void SaveEditorWindow::update_save_label()
{
    if (!m_save_label)
        return;
    const SaveGame* s = save();
    m_save_label->setText(!s ? QStringLiteral("No save open")
                             : QStringLiteral("%1  —  %2")
                                   .arg(s->name(), s->location.isEmpty() ? QStringLiteral("no location") : s->location));
}

void SaveEditorWindow::reload_saves()
{
    const EditorContext ctx = host_ctx(m_host);
    std::vector<SaveGame> scanned = scan_all_saves(ctx.game_user_dir, host_extra_save_dirs(m_host));
    if (m_current) {
        // The current save keeps its object (and what it has cached); a scan that lost its folder
        // must not take the selection and the staged changes with it.
        const QString key = folder_key(m_current->folder);
        bool found = false;
        for (SaveGame& save : scanned) {
            if (!found && folder_key(save.folder) == key) {
                save = *m_current;
                found = true;
            }
        }
        if (!found)
            scanned.insert(scanned.begin(), *m_current);
    }
    m_saves = std::move(scanned);
    populate_saves();
}

void SaveEditorWindow::refresh_saves()
{
    reload_saves();
    if (m_current)
        return;
    if (const std::optional<SaveGame> first = first_openable_save())
        select_save(*first);
    set_section(QStringLiteral("character"));
    sync_edit_state();
}

void SaveEditorWindow::rescan()
{
    reload_saves();
    const std::optional<SaveGame> first = first_openable_save();
    if (first)
        select_save(*first);
    // A list of cloud-only saves leaves the no-saves page too: its rows must be reachable.
    if (first || (!m_section_key && !m_saves.empty()))
        set_section(QStringLiteral("character"));
    sync_edit_state();
}

void SaveEditorWindow::choose_save()
{
    flush_focused_editor();
    OpenSaveDialog dialog(m_saves, this);
    if (run_modal(dialog) != QDialog::Accepted)
        return;
    const std::optional<SaveGame> chosen = dialog.selected_save();
    if (!chosen)
        return;
    const QString key = folder_key(chosen->folder);
    for (const SaveGame& save : m_saves) {
        if (folder_key(save.folder) == key) {
            const SaveGame target = save;
            select_save(target);
            return;
        }
    }
    select_save(*chosen);
}

void SaveEditorWindow::add_save(SaveGame save)
{
    m_saves.insert(m_saves.begin(), save);
    // A restored copy shares its original's name: both rows must now show their numbers.
    const bool twin = name_is_shared(save);
    if (m_no_saves_line) {
        retire(m_no_saves_line);
        m_no_saves_line = nullptr;
    }
    if (m_save_list_layout && twin) {
        populate_saves();
    } else if (m_save_list_layout) {
        SaveRow* row = make_save_row(save, false);
        m_save_list_layout->insertWidget(0, row);
        m_save_rows.prepend(row);
        if (save.sav_available)
            request_row_thumbnail(row);
    }
    // Selecting keeps the current save until the new one is really taken, so a refusal leaves the
    // previous save, its session and its staged changes as they were.
    if (!select_save(save))
        highlight_current();
    if (!m_section_key)
        set_section(QStringLiteral("character"));
    sync_edit_state();
}

// ---------------------------------------------------------------------------------------------
// The edit gate

void SaveEditorWindow::set_edit_mode(bool on)
{
    if (!on && m_editing && !confirm_discard(QStringLiteral("Leaving edit mode"))) {
        // Kept editing: the pill is checked again, as if it had been clicked on.
        if (m_edit_pill && !m_edit_pill->isChecked())
            m_edit_pill->setChecked(true);
        else
            set_edit_mode(true);
        return;
    }
    m_editing = on && m_current.has_value();
    sync_edit_state();
    refresh_screens();
}

void SaveEditorWindow::sync_edit_state()
{
    if (!m_edit_pill)
        return;
    const bool staged = m_session && m_session->has_edits();
    {
        const QSignalBlocker block(m_edit_pill);
        m_edit_pill->setChecked(m_editing);
        m_edit_pill->setText(m_editing ? QStringLiteral("Editing ✓") : QStringLiteral("Edit"));
    }
    m_edit_pill->setEnabled(m_current.has_value());
    m_footer->setVisible(m_editing);
    m_save_as->setEnabled(m_editing && staged);
    m_overwrite->setEnabled(m_editing && staged);
    if (m_footer)
        m_footer->discard_button()->setEnabled(staged);
}

void SaveEditorWindow::undo()
{
    if (!m_session)
        return;
    bool did = false;
    const bool ok = guarded(this, QStringLiteral("Undo failed"), [&] { did = m_session->undo(); });
    // After a failed replay the footer and screens must show what the session was left with.
    if (did || !ok)
        notify_changed();
}

void SaveEditorWindow::redo()
{
    if (!m_session)
        return;
    bool did = false;
    const bool ok = guarded(this, QStringLiteral("Redo failed"), [&] { did = m_session->redo(); });
    if (did || !ok)
        notify_changed();
}


// ---------------------------------------------------------------------------------------------
// Rebuild

void SaveEditorWindow::rebuild()
{
    QString key = QStringLiteral("character");
    for (const auto& [k, row] : m_nav_rows)
        if (row->isChecked())
            key = k;
    m_restore_states.clear();
    for (const auto& [k, widget] : m_screens) {
        if (auto* s = qobject_cast<SectionScreen*>(widget)) {
            std::any state;
            try {
                state = s->capture_state();
            } catch (const std::exception& e) {
                qWarning("section %s could not keep its state: %s", qPrintable(k), e.what());
            }
            if (state.has_value())
                m_restore_states[k] = std::move(state);
        }
    }
    m_stale.clear();
    // The save list is built anew in a new scroll area; it keeps its place, as the screens keep theirs.
    m_save_list_at = m_save_scroll ? m_save_scroll->verticalScrollBar()->value() : 0;
    build_ui();
    m_rule->set_value(m_rule_mode);
    m_theme->set_value(active_theme());
    // The shown screen is built afresh here, from the current state: refreshing it again only
    // built it twice.
    set_section(key);
    refresh_pending();
}

void SaveEditorWindow::set_theme(const QString& name)
{
    if (name == active_theme())
        return;
    ui::set_theme(name);
    apply_tooltip_palette(m_host);
    remember_theme(m_host, active_theme());
    rebuild();
}

void SaveEditorWindow::forget_game_tables()
{
    m_services->renew_icons();
    rebuild();
}

void SaveEditorWindow::reload_icons() { forget_game_tables(); }

// ---------------------------------------------------------------------------------------------
// Shortcuts and closing

void SaveEditorWindow::install_shortcuts()
{
    // A typed value still in a field stages when the field loses focus; make that happen before a
    // shortcut reads the staged state.
    auto flush = [] { flush_focused_editor(); };
    auto bind = [this](const QKeySequence& keys, std::function<void()> fn) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [fn = std::move(fn)] { call_from_slot("shortcut", fn); });
    };
    bind(QKeySequence(QStringLiteral("Ctrl+O")), [this] { choose_save(); });
    bind(QKeySequence(QStringLiteral("Ctrl+E")), [this, flush] {
        flush();
        if (m_current && m_edit_pill->isEnabled())
            m_edit_pill->click();
    });
    bind(QKeySequence(QStringLiteral("Ctrl+S")), [this, flush] {
        flush();
        if (m_save_as->isEnabled())
            m_save_as->click();
    });
    bind(QKeySequence(QStringLiteral("Ctrl+Shift+S")), [this, flush] {
        flush();
        if (m_overwrite->isEnabled())
            m_overwrite->click();
    });
    bind(QKeySequence(QStringLiteral("Ctrl+Z")), [this] { undo(); });
    bind(QKeySequence(QStringLiteral("Ctrl+Shift+Z")), [this] { redo(); });
    bind(QKeySequence(QStringLiteral("Ctrl+Y")), [this] { redo(); });
    bind(QKeySequence(QStringLiteral("Ctrl+,")), [this] { open_settings(); });
    bind(QKeySequence(Qt::Key_F5), [this] { refresh_saves(); });
    bind(QKeySequence(Qt::Key_F1), [this] {
        EditorGuideDialog guide(this);
        run_modal(guide);
    });
}

void SaveEditorWindow::closeEvent(QCloseEvent* event)
{
    // A repair's slow job is still running on behalf of this window; it ends on its own.
    if (blocking_job_running()) {
        event->ignore();
        return;
    }
    // Asked whoever sends the close: the title bar's button or a host ending the editor. A host
    // learns of a refusal as Qt tells any caller, by close() returning false.
    if (!confirm_close()) {
        event->ignore();
        return;
    }
    geometry::remember_window(*this, m_host);
    QMainWindow::closeEvent(event);
}

void SaveEditorWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (m_ledger && m_ledger->isVisible())
        m_ledger->reposition();
}

} // namespace quillmoor::ui
