#include "quillmoor/ui/editor/window.h"

#include "quillmoor/save_editor.h"
#include "quillmoor/ui/editor/appicon.h"
#include "quillmoor/ui/editor/dialog_style.h"
#include "quillmoor/ui/editor/discovery.h"
#include "quillmoor/ui/editor/geometry.h"
#include "quillmoor/ui/editor/guarded.h"
#include "quillmoor/ui/editor/guide.h"
#include "quillmoor/ui/editor/host.h"
#include "quillmoor/ui/editor/ledger.h"
#include "quillmoor/ui/editor/lifecycle.h"
#include "quillmoor/ui/editor/sections.h"
#include "quillmoor/ui/editor/tokens.h"
#include "quillmoor/ui/editor/widgets.h"
#include "quillmoor/ui/icons/icons.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <exception>
#include <utility>

namespace quillmoor::ui {

namespace {

constexpr int SAVES_LIST_MAX_H = 196;
constexpr int PLACEHOLDER_W = 420;
constexpr int EMPTY_CHIP_W = 520;

ScreenBuilders& default_builders()
{
    static ScreenBuilders builders;
    return builders;
}

WindowActions& window_actions()
{
    static WindowActions a;
    return a;
}

QString px(double size) { return QString::number(size) + QStringLiteral("px"); }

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

} // namespace

void set_default_screen_builders(ScreenBuilders builders) { default_builders() = std::move(builders); }
const ScreenBuilders& default_screen_builders() { return default_builders(); }
WindowActions set_window_actions(WindowActions a) { return std::exchange(window_actions(), std::move(a)); }

// ---------------------------------------------------------------------------------------------
// Construction

SaveEditorWindow::SaveEditorWindow(std::vector<SaveGame> saves, EditorHost* host, QWidget* parent,
                                   std::optional<ScreenBuilders> builders)
    : QMainWindow(parent), m_host(host), m_builders(builders ? std::move(*builders) : default_screen_builders()),
      m_saves(std::move(saves))
{
    setWindowTitle(QStringLiteral("Save Game Editor"));
    setWindowIcon(app_icon());
    try {
        m_icons = item_icon_source(m_host);
    } catch (...) {
        m_icons.reset();
    }
    ui::set_theme(saved_theme(m_host));
    apply_tooltip_palette(m_host);
    build_ui();
    for (int i = 0; i < int(m_saves.size()); ++i) {
        if (m_saves[size_t(i)].sav_available) {
            select_save(i);
            break;
        }
    }
    set_section(QStringLiteral("character"));
    sync_edit_state();
    install_shortcuts();
    geometry::restore_window(*this, m_host);
}

// A prewarm thread still running reads the advisor it shares; it must end before the window does.
SaveEditorWindow::~SaveEditorWindow() { stop_prc_prewarm(); }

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
    m_screens.clear();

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

    // The old central widget usually holds the control whose click set off this rebuild.
    if (QWidget* old = takeCentralWidget())
        retire(old);
    setCentralWidget(central);
    if (m_ledger)
        retire(m_ledger);
    m_ledger = new ChangeLedger(*this);
    if (m_current && *m_current < m_save_rows.size())
        m_save_rows[*m_current]->setChecked(true);
    update_save_label();
}

QWidget* SaveEditorWindow::build_toolbar()
{
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("toolbar"));
    own_style(bar, QStringLiteral("background: %1; border-bottom: 1px solid %2;").arg(tok(Tok::SURFACE), hairline(0.08)));
    bar->setFixedHeight(TOOLBAR_H);
    auto* h = new QHBoxLayout(bar);
    h->setContentsMargins(20, 0, 20, 0);
    h->setSpacing(12);

    auto* mark = new QLabel(literal(wordmark_for(m_host)));
    own_style(mark, QStringLiteral("background: transparent; color: %1; font-family: %2; font-size: 15px; "
                                   "font-weight: 700; letter-spacing: 0.04em;")
                        .arg(tok(Tok::GOLD), QString::fromLatin1(DISPLAY_FAMILY)));
    h->addWidget(mark);
    h->addWidget(vline());
    m_save_label = eliding_body(QString(), tok(Tok::TEXT_2), 12.5);
    m_save_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    h->addWidget(m_save_label, 1);

    auto add = [&](QPushButton* button, const QString& tip, std::function<void()> fn) {
        set_tooltip(button, tip);
        connect(button, &QPushButton::clicked, this, [this, fn = std::move(fn)] { call_from_slot("toolbar", fn); });
        h->addWidget(button);
        return button;
    };
    add(ghost_button(QStringLiteral("Open Save…")), QStringLiteral("Open another save  (Ctrl+O)"),
        [this] { run_action(window_actions().open_save); });
    add(ghost_button(QStringLiteral("Refresh")),
        QStringLiteral("Re-read the save folders — for a game you just saved  (F5)"), [this] { rescan(); });
    add(ghost_button(QStringLiteral("Guide…")), QStringLiteral("How the save editor works  (F1)"), [this] {
        EditorGuideDialog guide(this);
        run_modal(guide);
    });
    add(ghost_button(QStringLiteral("Settings…")),
        QStringLiteral("Which game folders the editor is reading  (Ctrl+,)"),
        [this] { run_action(window_actions().settings); });

    m_rule = new SegmentedControl({{QStringLiteral("strict"), QStringLiteral("Strict")},
                                   {QStringLiteral("free"), QStringLiteral("Free")}});
    m_rule->set_value(m_rule_mode);
    set_tooltip(m_rule, QStringLiteral("Strict blocks values that break the game's rules. Free writes them as "
                                       "entered — the game may clamp or reject them on load."));
    connect(m_rule, &SegmentedControl::changed, this, [this] {
        m_rule_mode = m_rule->value();
        refresh_screens();
    });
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
    h->addWidget(m_theme, 0, Qt::AlignVCenter);

    m_undo = add(ghost_button(QStringLiteral("Undo")), QStringLiteral("Undo the last staged change  (Ctrl+Z)"),
                 [this] { undo(); });
    m_undo->setEnabled(false);
    m_redo = add(ghost_button(QStringLiteral("Redo")), QStringLiteral("Redo an undone change  (Ctrl+Shift+Z)"),
                 [this] { redo(); });
    m_redo->setEnabled(false);

    m_edit_pill = pill_toggle(QStringLiteral("Edit"));
    set_tooltip(m_edit_pill, QStringLiteral("Enter or leave edit mode  (Ctrl+E)"));
    connect(m_edit_pill, &QPushButton::toggled, this,
            [this](bool on) { call_from_slot("edit gate", [&] { set_edit_mode(on); }); });
    h->addWidget(m_edit_pill);
    m_save_as = add(gold_button(QStringLiteral("Save as New…")),
                    QStringLiteral("Write the staged changes to a new save folder  (Ctrl+S)"),
                    [this] { run_action(window_actions().save_as_new); });
    m_overwrite = add(ghost_button(QStringLiteral("Overwrite…")),
                      QStringLiteral("Replace this save in place, with a backup  (Ctrl+Shift+S)"),
                      [this] { run_action(window_actions().overwrite); });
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
    auto* list = new QWidget;
    list->setAttribute(Qt::WA_TranslucentBackground);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(3);
    list->setStyleSheet(QStringLiteral("QPushButton#save_row { background: transparent; border: 1px solid transparent; "
                                       "border-radius: %1px; text-align: left; }\n"
                                       "QPushButton#save_row:hover { background: %2; }\n"
                                       "QPushButton#save_row:checked { background: %3; border-color: %4; }\n"
                                       "QLabel#save_name { %5 }\nQLabel#save_meta { %6 }")
                            .arg(RADIUS_ROW)
                            .arg(hairline(0.05), gold_tint(0.1), gold_border(0.35),
                                 label_qss(UI_FAMILY, 12.5, tok(Tok::TEXT)), label_qss(UI_FAMILY, 11, tok(Tok::TEXT_3))));
    if (m_saves.empty())
        rows->addWidget(body(QStringLiteral("No save games found."), tok(Tok::TEXT_3), 12));
    for (int i = 0; i < int(m_saves.size()); ++i) {
        const SaveGame& save = m_saves[size_t(i)];
        const QString meta = !save.sav_available ? QStringLiteral("In cloud — make available offline")
                             : save.location.isEmpty() ? QStringLiteral("—")
                                                       : save.location;
        auto* row = new QPushButton;
        row->setCheckable(true);
        row->setCursor(Qt::PointingHandCursor);
        row->setMinimumHeight(46);
        auto* lines = new QVBoxLayout(row);
        lines->setContentsMargins(10, 6, 10, 6);
        lines->setSpacing(1);
        // One sheet on the list styles every row: a sheet per widget would be parsed once per row.
        auto* name = new ElidingLabel(save.name());
        auto* sub = new ElidingLabel(meta);
        row->setObjectName(QStringLiteral("save_row"));
        name->setObjectName(QStringLiteral("save_name"));
        sub->setObjectName(QStringLiteral("save_meta"));
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        sub->setAttribute(Qt::WA_TransparentForMouseEvents);
        lines->addWidget(name);
        lines->addWidget(sub);
        connect(row, &QPushButton::clicked, this, [this, i] { call_from_slot("save row", [&] { select_save(i); }); });
        rows->addWidget(row);
        m_save_rows << row;
    }
    rows->addStretch(1);
    scroll->setWidget(list);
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
            auto folder = choose_folder(this, QStringLiteral("Choose a folder that holds NWN save sub-folders"), {});
            if (!folder)
                return;
            QStringList dirs = host_extra_save_dirs(m_host);
            if (!dirs.contains(*folder))
                dirs << *folder;
            m_host->set_extra_save_dirs(dirs);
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

QWidget* SaveEditorWindow::build_footer()
{
    m_footer = new QWidget;
    m_footer->setObjectName(QStringLiteral("footer"));
    own_style(m_footer, QStringLiteral("background: %1; border-top: 1px solid %2;").arg(tok(Tok::SURFACE), hairline(0.08)));
    auto* h = new QHBoxLayout(m_footer);
    h->setContentsMargins(20, 10, 20, 10);
    h->setSpacing(12);
    m_footer_caption = cap_label(QStringLiteral("PENDING CHANGES (0)"));
    h->addWidget(m_footer_caption);
    h->addStretch(1);
    auto* discard = ghost_button(QStringLiteral("Discard All"));
    connect(discard, &QPushButton::clicked, this, [this] { call_from_slot("discard all", [&] { discard_all(); }); });
    h->addWidget(discard);
    m_footer->setVisible(false);
    return m_footer;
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
    outer->addStretch(1);
    outer->addWidget(card, 0, Qt::AlignHCenter);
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
                screen = it->second(*this);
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
    ++m_char_edit_token;
    refresh_pending();
    for (const auto& [key, widget] : m_screens) {
        if (m_section_key && key == *m_section_key)
            refresh_one(key, widget);
        else
            m_stale.insert(key);
    }
}

void SaveEditorWindow::refresh_pending()
{
    const int count = m_session ? int(m_session->pending_changes().size()) : 0;
    if (m_footer_caption)
        m_footer_caption->setText(QStringLiteral("PENDING CHANGES (%1)").arg(count));
    for (auto& [key, row] : m_nav_rows) {
        bool dirty = false;
        if (m_session) {
            for (const PendingChange& change : m_session->pending_changes()) {
                if (section_for_kind(change.kind) == key) {
                    dirty = true;
                    break;
                }
            }
        }
        row->set_dirty(dirty);
    }
    sync_edit_state();
}

// ---------------------------------------------------------------------------------------------
// Saves and the edit gate

const SaveGame* SaveEditorWindow::save() const
{
    return m_current ? &m_saves[size_t(*m_current)] : nullptr;
}

SaveEditor& SaveEditorWindow::session()
{
    if (!m_session) {
        if (!m_current)
            throw SaveEditError(QStringLiteral("no save selected"));
        m_session = std::make_unique<SaveEditor>(m_saves[size_t(*m_current)]);
    }
    return *m_session;
}

QString SaveEditorWindow::rule_mode() const { return m_rule_mode; }

bool SaveEditorWindow::confirm_discard(const QString& what)
{
    if (!m_session || !m_session->has_edits())
        return true;
    const int count = int(m_session->pending_changes().size());
    const auto answer = message(this, QMessageBox::Question, QStringLiteral("Discard changes?"),
                                QStringLiteral("%1 discards %2 staged change(s).\n\nDiscard them?").arg(what).arg(count),
                                QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer != QMessageBox::Discard)
        return false;
    try {
        m_session->discard();
    } catch (...) {
        // The user asked to drop the changes; a replay that fails drops the session instead.
        m_session.reset();
    }
    return true;
}

void SaveEditorWindow::select_save(int index)
{
    if (index < 0 || index >= int(m_saves.size()))
        return;
    const SaveGame& target = m_saves[size_t(index)];
    auto recheck = [this] {
        for (int i = 0; i < m_save_rows.size(); ++i)
            m_save_rows[i]->setChecked(m_current && *m_current == i);
    };
    if (!target.sav_available) {
        message(this, QMessageBox::Information, QStringLiteral("Save is in the cloud"),
                QStringLiteral("This save's files are not on this device yet. Make it available offline, then "
                               "press Refresh."),
                QMessageBox::Ok);
        recheck();
        return;
    }
    if (m_current && *m_current == index) {
        recheck();
        return;
    }
    if (!confirm_discard(QStringLiteral("Switching saves"))) {
        recheck();
        return;
    }
    m_current = index;
    m_session.reset();
    recheck();
    update_save_label();
    refresh_pending();
    refresh_screens();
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

void SaveEditorWindow::set_edit_mode(bool on)
{
    if (on == m_editing) {
        sync_edit_state();
        return;
    }
    if (!on && !confirm_discard(QStringLiteral("Leaving edit mode"))) {
        sync_edit_state();
        return;
    }
    m_editing = on && m_current.has_value();
    refresh_pending();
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
    m_undo->setEnabled(m_session && m_session->can_undo());
    m_redo->setEnabled(m_session && m_session->can_redo());
}

void SaveEditorWindow::undo()
{
    if (!m_session)
        return;
    bool did = false;
    guarded(this, QStringLiteral("Undo failed"), [&] { did = m_session->undo(); });
    if (did || m_session)
        notify_changed();
}

void SaveEditorWindow::redo()
{
    if (!m_session)
        return;
    bool did = false;
    guarded(this, QStringLiteral("Redo failed"), [&] { did = m_session->redo(); });
    if (did || m_session)
        notify_changed();
}

void SaveEditorWindow::rescan()
{
    const QString keep = m_current ? m_saves[size_t(*m_current)].folder : QString();
    const EditorContext ctx = host_ctx(m_host);
    m_saves = scan_all_saves(ctx.game_user_dir, host_extra_save_dirs(m_host));
    std::optional<int> found;
    for (int i = 0; i < int(m_saves.size()); ++i)
        if (m_saves[size_t(i)].folder == keep)
            found = i;
    if (!found) {
        m_session.reset();
        m_editing = false;
    }
    m_current = found;
    rebuild();
    if (!m_current) {
        for (int i = 0; i < int(m_saves.size()); ++i) {
            if (m_saves[size_t(i)].sav_available) {
                select_save(i);
                break;
            }
        }
    }
}

void SaveEditorWindow::add_save(SaveGame save)
{
    m_saves.insert(m_saves.begin(), std::move(save));
    if (m_current)
        ++*m_current;
    const std::optional<int> previous = m_current;
    rebuild();
    select_save(0);
    if (!m_current || *m_current != 0)
        m_current = previous;
}

void SaveEditorWindow::reload_saves() { rescan(); }

void SaveEditorWindow::discard_all()
{
    if (!m_session || !m_session->has_edits())
        return;
    if (confirm_discard(QStringLiteral("Discard All")))
        notify_changed();
}

void SaveEditorWindow::save_as_new() { run_action(window_actions().save_as_new); }

void SaveEditorWindow::overwrite_current() { run_action(window_actions().overwrite); }

void SaveEditorWindow::toggle_ledger()
{
    if (m_ledger)
        m_ledger->toggle();
}

void SaveEditorWindow::run_action(const std::function<void(SaveEditorWindow&)>& action)
{
    if (action)
        action(*this);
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
    build_ui();
    m_rule->set_value(m_rule_mode);
    m_theme->set_value(active_theme());
    set_section(key);
    refresh_pending();
    refresh_screens();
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
    try {
        m_icons = item_icon_source(m_host);
    } catch (...) {
        m_icons.reset();
    }
    rebuild();
}

void SaveEditorWindow::reload_icons() { forget_game_tables(); }

// ---------------------------------------------------------------------------------------------
// Shortcuts and closing

void SaveEditorWindow::install_shortcuts()
{
    // A typed value still in a field stages when the field loses focus; make that happen before a
    // shortcut reads the staged state.
    auto flush = [] {
        if (QWidget* w = QApplication::focusWidget())
            w->clearFocus();
    };
    auto bind = [this](const QKeySequence& keys, std::function<void()> fn) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [fn = std::move(fn)] { call_from_slot("shortcut", fn); });
    };
    bind(QKeySequence(QStringLiteral("Ctrl+O")), [this, flush] {
        flush();
        run_action(window_actions().open_save);
    });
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
    bind(QKeySequence(QStringLiteral("Ctrl+,")), [this] { run_action(window_actions().settings); });
    bind(QKeySequence(Qt::Key_F5), [this] { rescan(); });
    bind(QKeySequence(Qt::Key_F1), [this] {
        EditorGuideDialog guide(this);
        run_modal(guide);
    });
}

void SaveEditorWindow::closeEvent(QCloseEvent* event)
{
    geometry::remember_window(*this, m_host);
    QMainWindow::closeEvent(event);
}

} // namespace quillmoor::ui
