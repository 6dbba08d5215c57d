#include "quillmoor/ui/window/window.h"

#include "quillmoor/save/interrupted_commits.h"
#include "quillmoor/save/save_game.h"
#include "quillmoor/save/save_scan.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/dialogs/settings_dialog.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/lifecycle.h"
#include "quillmoor/ui/kit/tab_order.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"
#include "quillmoor/ui/screens/screen_table.h"
#include "quillmoor/ui/services/host.h"
#include "quillmoor/ui/window/appicon.h"
#include "quillmoor/ui/window/change_ledger.h"
#include "quillmoor/ui/window/editor_services.h"
#include "quillmoor/ui/window/field_keys.h"
#include "quillmoor/ui/window/geometry.h"
#include "quillmoor/ui/window/guide.h"
#include "quillmoor/ui/window/sections.h"
#include "quillmoor/ui/window/toolbar_row.h"

#include <QCloseEvent>
#include <QDir>
#include <QFont>
#include <QFontMetrics>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <map>
#include <utility>

namespace quillmoor::ui {

namespace {

constexpr int SAVES_LIST_MAX_H = 196;
constexpr int PLACEHOLDER_W = 420;
constexpr int EMPTY_CHIP_W = 520;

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
constexpr int TOOLBAR_SPACING = 8;
constexpr int TOOLBAR_MARGIN = 16;

} // namespace

const ScreenBuilders& default_screen_builders()
{
    // Every window, the launcher's or a host's through show_for, gets the program's screens.
    static const ScreenBuilders builders = standard_screens();
    return builders;
}

// ---------------------------------------------------------------------------------------------
// Construction

SaveEditorWindow::SaveEditorWindow(std::vector<SaveGame> saves, EditorHost* host, QWidget* parent,
                                   std::optional<ScreenBuilders> builders)
    : EditorShell(parent), m_host(host), m_builders(builders ? std::move(*builders) : default_screen_builders()),
      m_saves(std::move(saves))
{
    build_frame();
    if (const std::optional<SaveGame> first = first_openable_save())
        select_save(*first);
    show_first_section(QStringLiteral("character"));
    sync_edit_state();
    install_shortcuts();
    geometry::restore_window(*this, m_host);
}

SaveEditorWindow::SaveEditorWindow(PendingSaves saves, EditorHost* host, QWidget* parent,
                                   std::optional<ScreenBuilders> builders)
    : EditorShell(parent), m_host(host), m_builders(builders ? std::move(*builders) : default_screen_builders()),
      m_scan(std::move(saves.scan)), m_scanning(true)
{
    build_frame();
    // Shown as it will be once the saves are in, so the frame does not change when they come.
    for (auto& [key, row] : m_nav_rows)
        row->setChecked(key == QLatin1String("character"));
    m_section_key = QStringLiteral("character");
    sync_edit_state();
    install_shortcuts();
    geometry::restore_window(*this, m_host);
    auto* watcher = new QFutureWatcher<std::vector<SaveGame>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        call_from_slot("save scan", [&] { take_scanned_saves(); });
    });
    watcher->setFuture(m_scan);
}

SaveEditorWindow::~SaveEditorWindow()
{
    // A job still running uses the session this window holds; its failure was heard or goes
    // with the window. The start's scan may still be recovering an interrupted commit.
    try {
        m_job.waitForFinished();
    } catch (...) {
    }
    try {
        m_scan.waitForFinished();
    } catch (...) {
    }
}

void SaveEditorWindow::build_frame()
{
    setWindowTitle(QStringLiteral("Save Game Editor"));
    setWindowIcon(window_icon());
    // A window manager lets the window go no smaller than this, where every screen still fits.
    setMinimumSize(WINDOW_MIN_W, WINDOW_MIN_H);
    m_services = std::make_unique<EditorServices>(*this, m_host);
    m_save_list = std::make_unique<SaveList>(*this, m_saves, m_current,
                                             [this](const SaveGame& save) { return select_save(save); });
    ui::set_theme(saved_theme(m_host));
    apply_tooltip_palette(m_host);
    build_ui();
}

SaveEditorWindow* SaveEditorWindow::show_for(EditorHost* host, QWidget* parent)
{
    const EditorContext ctx = host_ctx(host);
    const QStringList extra_dirs = host_extra_save_dirs(host);
    recover_interrupted_commits(ctx.game_user_dir, extra_dirs);
    auto* window = new SaveEditorWindow(scan_all_saves(ctx.game_user_dir, extra_dirs), host, parent);
    if (!parent)
        window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    return window;
}

void SaveEditorWindow::build_ui()
{
    m_nav_rows.clear();
    m_save_list->drop_list();
    m_screens.clear();

    // The old central widget usually holds the control whose click set off this rebuild. Out of
    // the window before the window's sheet changes, so that nothing in it is restyled in vain.
    if (QWidget* old = takeCentralWidget())
        retire(old);
    setStyleSheet(QStringLiteral("QMainWindow { background: %1; }\n").arg(tok(Tok::APP_BG)) + message_box_qss() +
                  QLatin1Char('\n') + tooltip_qss());

    auto* central = background(new QWidget, Tok::APP_BG);
    // Each part goes in where it is shown before it is filled: every move of a styled tree
    // restyles all of it.
    setCentralWidget(central);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    build_toolbar(*column);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    column->addLayout(row, 1);
    build_sidebar(*row);
    m_stack = new QStackedWidget;
    background(m_stack, Tok::APP_BG);
    m_busy_page = nullptr;
    row->addWidget(m_stack, 1);
    // Built when first shown: a window with saves never shows it.
    m_empty_page = nullptr;
    column->addWidget(build_footer());
    // The rows go in once the list is in place: each step that moves a styled tree restyles all
    // that is in it. Until the start's scan ends there is nothing to list, not even "none".
    if (!m_scanning)
        m_save_list->populate();
    // Made when first opened, in the theme of that moment.
    if (m_ledger)
        retire(m_ledger);
    m_ledger = nullptr;
    update_save_label();
}

void SaveEditorWindow::build_toolbar(QBoxLayout& into)
{
    auto* bar = new ToolbarRow;
    into.addWidget(bar);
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

    // A plain label: it shows an "&" as it is, and would show a doubled one twice.
    auto* mark = new QLabel(wordmark_for(m_host));
    mark->setTextFormat(Qt::PlainText);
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
}

void SaveEditorWindow::build_sidebar(QBoxLayout& into)
{
    auto* side = new QWidget;
    into.addWidget(side);
    side->setObjectName(QStringLiteral("sidebar"));
    own_style(side, QStringLiteral("background: %1; border-right: 1px solid %2;").arg(tok(Tok::SIDEBAR_BG), hairline(0.08)));
    side->setFixedWidth(SIDEBAR_W);
    auto* v = new QVBoxLayout(side);
    v->setContentsMargins(12, 14, 12, 14);
    v->setSpacing(14);
    v->addWidget(cap_label(QStringLiteral("Open saves")));

    auto* scroll = new SaveListArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setMaximumHeight(SAVES_LIST_MAX_H);
    scroll->setStyleSheet(scroll_area_qss());
    m_save_list->set_scroll(scroll);
    v->addWidget(scroll);

    // The section rows in one column, 3 px apart and as far from their captions as the blocks
    // are apart: where the window is short, every row gives way alike.
    auto* nav_rows = new QVBoxLayout;
    nav_rows->setSpacing(3);
    // In place before the rows go in, so that each row is styled once, in the sidebar.
    v->addLayout(nav_rows);
    const int caption_gap = v->spacing() - nav_rows->spacing();
    auto add_rows = [&](const QString& caption, bool advanced) {
        if (nav_rows->count() > 0)
            nav_rows->addSpacing(caption_gap);
        nav_rows->addWidget(cap_label(caption));
        nav_rows->addSpacing(caption_gap);
        for (const Section& section : SECTIONS) {
            if (section.advanced != advanced)
                continue;
            auto* nav = new NavRow(section.key, section.label, section.code, side);
            connect(nav, &QPushButton::clicked, this,
                    [this, key = section.key] { call_from_slot("section", [&] { set_section(key); }); });
            nav_rows->addWidget(nav);
            m_nav_rows[section.key] = nav;
        }
    };
    add_rows(QStringLiteral("Sections"), false);
    add_rows(QStringLiteral("Advanced"), true);
    v->addStretch(1);
    // Wider where the font needs it: the chosen row's bold name stays whole beside its dot.
    int widest = 0;
    for (const auto& [key, nav] : m_nav_rows) {
        ElidingLabel* label = nav->label();
        label->ensurePolished();
        QFont bold = label->font();
        bold.setWeight(QFont::DemiBold);
        const QMargins row = nav->layout()->contentsMargins();
        // The chip, the name and the dot with the gaps between them, and the row's 1 px border.
        widest = std::max(widest, row.left() + NAV_CHIP + 2 * nav->layout()->spacing() +
                                      QFontMetrics(bold).horizontalAdvance(label->full_text()) + 1 +
                                      STATUS_DOT + row.right() + 2);
    }
    const QMargins margins = v->contentsMargins();
    side->setFixedWidth(std::max(SIDEBAR_W, widest + margins.left() + margins.right()));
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
                const ScreenParent in_stack(m_stack);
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
    if (!m_empty_page) {
        m_empty_page = build_empty_state();
        m_stack->addWidget(m_empty_page);
    }
    m_stack->setCurrentWidget(m_empty_page);
}

void SaveEditorWindow::show_first_section(const QString& key)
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
    m_first_screen_due = true;
    QTimer::singleShot(0, this, [this] { call_from_slot("first screen", [&] { first_screen_turn(false); }); });
}

void SaveEditorWindow::first_screen_turn(bool after_paint)
{
    if (!m_first_screen_due)
        return;
    // The paint came between this turn's asking and now (the saves came in just before it): the
    // turn the paint asked for builds it, after the rest of that frame.
    if (!after_paint && m_after_paint_turn_asked)
        return;
    // A shown window builds its screen after its first paint, which the paint itself sets off.
    if (isVisible() && !m_painted) {
        // Should no paint come (a window that is never exposed), build it all the same.
        QTimer::singleShot(250, this, [this] {
            call_from_slot("first screen", [&] {
                if (m_first_screen_due && m_section_key)
                    set_section(*m_section_key);
            });
        });
        return;
    }
    if (m_section_key)
        set_section(*m_section_key);
}

bool SaveEditorWindow::event(QEvent* event)
{
    if (event->type() == QEvent::Paint && !m_painted) {
        m_painted = true;
        // After the whole frame: the rest of it is painted in the same pass.
        if (m_first_screen_due) {
            m_after_paint_turn_asked = true;
            QTimer::singleShot(0, this, [this] { call_from_slot("first screen", [&] { first_screen_turn(true); }); });
        }
    }
    return EditorShell::event(event);
}

void SaveEditorWindow::set_section(const QString& key)
{
    // Whatever section is shown now, the start's wait for its own is over.
    m_first_screen_due = false;
    if (m_saves.empty() && !m_scanning) {
        show_empty_state();
        return;
    }
    for (auto& [k, row] : m_nav_rows) {
        row->setEnabled(true);
        row->setChecked(k == key);
    }
    m_section_key = key;
    // The section chosen while the saves are looked for is built once they are in.
    if (m_scanning)
        return;
    // Building a screen reads the session: the section chosen is built once the job ended.
    if (m_job_running)
        return;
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
    if (m_job_running) {
        m_refresh_after_job = true;
        return;
    }
    m_stale.clear();
    for (const auto& [key, widget] : m_screens)
        refresh_one(key, widget);
}

void SaveEditorWindow::notify_changed()
{
    if (m_job_running) {
        m_refresh_after_job = true;
        return;
    }
    m_services->note_change();
    refresh_pending();
    for (const auto& [key, widget] : m_screens) {
        if (m_section_key && key == *m_section_key) {
            // The rebuild takes the focused control (the Edit… a dialog was opened from) away;
            // the one in its place takes the focus back, or the next key lands on the toolbar.
            const std::optional<FocusPlace> focus = focus_place(widget);
            refresh_one(key, widget);
            if (focus)
                restore_focus(widget, *focus);
        } else {
            m_stale.insert(key);
        }
    }
}

QString SaveEditorWindow::rule_mode() const { return m_rule_mode; }

// ---------------------------------------------------------------------------------------------
// Rebuild

void SaveEditorWindow::rebuild()
{
    if (m_job_running) {
        // Its controls are off while a job runs; a rebuild asked for all the same comes after it.
        QTimer::singleShot(50, this, [this] { call_from_slot("rebuild", [&] { rebuild(); }); });
        return;
    }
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
    m_save_list->remember_place();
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

// The window's Settings… button and Ctrl+, end here unless another action was installed.
void SaveEditorWindow::open_settings()
{
    if (m_job_running)
        return;
    SettingsDialog dialog(*this);
    run_modal(dialog);
}

void SaveEditorWindow::install_shortcuts()
{
    // A typed value still in a field stages when the field loses focus; make that happen before a
    // shortcut reads the staged state.
    auto flush = [this] {
        if (!m_job_running)
            flush_focused_editor();
    };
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
    // A field keeps these only while it has an undo of its own to do.
    new FieldUndoKeys(*this);
    bind(QKeySequence(QStringLiteral("Ctrl+Z")), [this] { undo(); });
    bind(QKeySequence(QStringLiteral("Ctrl+Shift+Z")), [this] { redo(); });
    bind(QKeySequence(QStringLiteral("Ctrl+Y")), [this] { redo(); });
    bind(QKeySequence(QStringLiteral("Ctrl+,")), [this] { open_settings(); });
    bind(QKeySequence(Qt::Key_F5), [this] { refresh_saves(); });
    // Through closeEvent, so staged changes are asked about as for the title bar's close button.
    bind(QKeySequence(QStringLiteral("Ctrl+Q")), [this, flush] {
        flush();
        close();
    });
    bind(QKeySequence(Qt::Key_F1), [this] {
        EditorGuideDialog guide(this);
        run_modal(guide);
    });
}

void SaveEditorWindow::closeEvent(QCloseEvent* event)
{
    // A job over the session ends first: the question about staged changes comes after it.
    if (m_job_running) {
        m_close_after_job = true;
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
