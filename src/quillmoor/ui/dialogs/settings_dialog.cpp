/*
 * Lets the user change the host's settings, with sections shown, locked or left out according to
 * what the host permits. Folder picks wait in m_chosen until Apply hands them to the host, while
 * the theme, icon and class level controls act at once, so Close does not undo them. After a
 * change the window is told to refresh what depends on it. build() creates all the widgets and
 * runs again after a theme switch, putting back the waiting picks and the scroll position.
 */
#include "quillmoor/ui/dialogs/settings_dialog.h"

#include "quillmoor/ui/dialogs/first_run_dialog.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/lifecycle.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"
#include "quillmoor/ui/services/host.h"
#include "quillmoor/ui/services/shell.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace quillmoor::ui
{

namespace
{

// Checkbox text sits this far right of the box's left edge; notes under a box start there too.
constexpr int TOGGLE_NOTE_INDENT = 21;

QLabel* caption(const QString& text)
{
    QLabel* label = cap_label(text);
    label->setObjectName(QStringLiteral("settings_caption"));
    return label;
}

QCheckBox* toggle(const QString& text, bool checked)
{
    auto* box = new QCheckBox(literal(text));
    box->setChecked(checked);
    box->setCursor(Qt::PointingHandCursor);
    box->setStyleSheet(QStringLiteral("QCheckBox { font-family: %1; font-size: 13px; color: %2;"
                                      " background: transparent; spacing: 8px; }")
                           .arg(QLatin1String(UI_FAMILY), tok(Tok::TEXT)));
    return box;
}

// A toggle over its wrapped note, the note lined up with the toggle's text.
QWidget* toggle_group(QCheckBox* box, const QString& note)
{
    auto* group = new QWidget;
    QVBoxLayout* column = block_layout(group, 4);
    column->addWidget(box);
    QLabel* text = body(note, tok(Tok::TEXT_3), 11.5);
    text->setContentsMargins(TOGGLE_NOTE_INDENT, 0, 0, 0);
    column->addWidget(text);
    return group;
}

} // namespace

// Without a parent the dialog belongs to the window. The host is taken once here and may be null:
// the permission checks below then return false, which locks the folder rows and leaves out the
// optional sections.
SettingsDialog::SettingsDialog(EditorShell& window, QWidget* parent)
    : QDialog(parent ? parent : &window), m_window(&window), m_host(window.host())
{
    setWindowTitle(QStringLiteral("Settings"));
    setModal(true);
    setMinimumWidth(SETTINGS_MIN_W);
    resize(SETTINGS_W, SETTINGS_H);
    build();
}

// Creates the widgets anew instead of restyling them, since their colours are written into style
// sheets at creation. Unapplied picks live in m_chosen, not in the widgets, and so outlast a
// rebuild.
void SettingsDialog::build()
{
    // Built again in the new colours when its own control switches the theme, keeping the folders
    // chosen and the place scrolled to.
    const int scrolled = m_scroll ? m_scroll->verticalScrollBar()->value() : 0;
    // A widget accepts no second layout while it has one, so the old one is emptied and deleted
    // first. takeAt(0) shifts the rest down, so index 0 is taken until nothing is left.
    if (QLayout* old = layout()) {
        while (QLayoutItem* item = old->takeAt(0)) {
            // Deleting a layout item leaves its widget alive, so widgets go to retire()
            // separately. The theme control whose signal can be running this call sits inside one
            // of them, and a plain delete here would destroy the sender in mid-signal.
            if (QWidget* w = item->widget()) retire(w);
            delete item;
        }
        delete old;
    }
    // These are built only under a condition; once cleared, one that is not built this time is
    // null instead of pointing at a retired widget.
    m_warning = nullptr;
    m_extra = nullptr;
    m_exact = m_hak = m_class = nullptr;
    m_apply = nullptr;
    m_built_theme = active_theme();
    style_dialog(this);

    QVBoxLayout* outer = block_layout(this, 0);
    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(scroll_area_qss(tok(Tok::APP_BG)));
    auto* content = own_style(new QWidget, QStringLiteral("background: %1;").arg(tok(Tok::APP_BG)));
    content->setObjectName(QStringLiteral("settings_content"));
    QVBoxLayout* blocks = block_layout(content, 14);
    blocks->setContentsMargins(22, 20, 22, 18);

    blocks->addWidget(heading(QStringLiteral("Settings"), 20));
    if (!editable()) {
        m_warning = warning_panel(
            QStringLiteral("These folders are managed by %1, which opened this editor. Change them there — "
                           "editing them here would have no effect on what the editor actually reads.")
                .arg(host_display_name(m_host)));
        blocks->addWidget(m_warning);
    }

    // Folders.
    blocks->addWidget(caption(QStringLiteral("Folders")));
    const EditorContext ctx = host_ctx(m_host);
    m_user_row =
        new FolderRow({QString::fromLatin1(GAME_USER_DIR_KEY),
                       QStringLiteral("The Neverwinter Nights folder NWN writes to — your saves, haks, "
                                      "portraits and override live under it. Saves come from its nwn.ini "
                                      "SAVES location (plus any Additional save folders below)."),
                       ctx.game_user_dir, editable(), true});
    m_root_row =
        new FolderRow({QString::fromLatin1(GAME_ROOT_KEY),
                       QStringLiteral("Only needed for names: items, feats and spells are stored as "
                                      "numbers, and the names come from the game's 2DAs and dialog.tlk."),
                       ctx.game_root, editable(), true});
    for (FolderRow* row : {m_user_row, m_root_row}) {
        connect(row, &FolderRow::chosen, this, [this, row](const QString& folder) {
            // Only the game root is checked. A refused folder returns here before it is recorded,
            // so the earlier pick and the folder on show stay. The user folder is taken as chosen.
            if (row == m_root_row && !check_game_folder(this, folder)) return;
            m_chosen[row->key()] = folder;
            row->set_folder(folder);
        });
        blocks->addWidget(row);
    }

    if (extra_saves_editable()) {
        blocks->addWidget(hline());
        blocks->addWidget(caption(QStringLiteral("Additional save folders")));
        m_extra =
            new ExtraFoldersBlock(*m_host, QStringLiteral("Scanned alongside the install's own saves. Each "
                                                          "is a folder that contains save sub-folders — a "
                                                          "second saves directory, a backup drive."));
        // Unlike the two rows above, a change here reloads the window's saves at once and does not
        // wait for Apply.
        connect(m_extra, &ExtraFoldersBlock::changed, this, [this] {
            if (m_window) call_from_slot("reload saves", [this] { m_window->reload_saves(); });
        });
        blocks->addWidget(m_extra);
    }

    if (icons_editable()) {
        blocks->addWidget(hline());
        blocks->addWidget(caption(QStringLiteral("Item icons")));
        // The effective values, as the icon source reads them.
        m_exact = toggle(QStringLiteral("Show each item's own icon"), exact_item_icons_enabled(m_host));
        m_hak = toggle(QStringLiteral("Look in your haks too"), hak_item_icons_enabled(m_host));
        // Uses clicked rather than toggled, because setChecked() does not emit it: only a click
        // writes to the host, not code that sets the box to show a value.
        connect(m_exact, &QCheckBox::clicked, this, [this](bool on) { set_icon_option(false, on); });
        connect(m_hak, &QCheckBox::clicked, this, [this](bool on) { set_icon_option(true, on); });
        blocks->addWidget(toggle_group(
            m_exact, QStringLiteral("Off, every item of a type shows that type's one picture.")));
        blocks->addWidget(
            toggle_group(m_hak, QStringLiteral("Custom content keeps its icons in haks — without this a "
                                               "CEP or PRC item falls back to a generic picture. Costs "
                                               "about a second, once.")));
    }

    blocks->addWidget(hline());
    blocks->addWidget(caption(QStringLiteral("Appearance")));
    auto* theme_row = new QHBoxLayout;
    theme_row->setContentsMargins(0, 0, 0, 0);
    theme_row->setSpacing(12);
    QLabel* theme_label = body(QStringLiteral("Colour theme"), tok(Tok::TEXT_2), 13);
    theme_label->setWordWrap(false);
    theme_row->addWidget(theme_label);
    m_theme = new SegmentedControl({{QStringLiteral("dark"), QStringLiteral("Dark")},
                                    {QStringLiteral("light"), QStringLiteral("Light")}});
    m_theme->set_value(active_theme());
    // The window rebuilds behind this dialog, which stays open in the colours it was built with.
    connect(m_theme, &SegmentedControl::changed, this, [this] {
        const QString name = m_theme->value();
        if (m_window) call_from_slot("theme", [&] { m_window->set_theme(name); });
        // Tests the theme in force, not the name picked, so a switch that had no effect keeps the
        // widgets. Going from "dark" to "light", m_built_theme is still "dark" while
        // active_theme() is "light", so the dialog is rebuilt and focus goes to the new control.
        if (active_theme() != m_built_theme) {
            build();
            m_theme->setFocus();
        }
    });
    theme_row->addWidget(m_theme);
    theme_row->addStretch(1);
    blocks->addLayout(theme_row);

    if (class_editing_available()) {
        blocks->addWidget(hline());
        blocks->addWidget(caption(QStringLiteral("Advanced")));
        m_class = toggle(QStringLiteral("Enable class level editing"), class_level_editing_enabled(m_host));
        connect(m_class, &QCheckBox::clicked, this, [this](bool on) {
            call_from_slot("class level editing", [&] {
                m_host->set_class_level_editing(on);
                // Screens already built show or hide their class-level buttons now, not at the
                // next edit.
                if (m_window) m_window->notify_changed();
            });
        });
        blocks->addWidget(toggle_group(
            m_class,
            QStringLiteral("Add class levels, or re-class an already-taken level to a different class — "
                           "applying the hit points, attack, saves and XP a level brings. Off by default: "
                           "a level-up writes several fields, and a PRC class level still needs an "
                           "in-game re-level to set up its features.")));
    }
    blocks->addStretch(1);
    m_scroll->setWidget(content);
    outer->addWidget(m_scroll, 1);

    auto* footer = new QFrame;
    footer->setObjectName(QStringLiteral("settings_footer"));
    own_style(footer, QStringLiteral("background: %1; border: none; border-top: 1px solid %2;")
                          .arg(tok(Tok::SURFACE), hairline(0.1)));
    auto* buttons = new QHBoxLayout(footer);
    buttons->setContentsMargins(22, 12, 22, 12);
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_close = ghost_button(QStringLiteral("Close"));
    m_close->setAutoDefault(false);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_close);
    if (editable()) {
        m_apply = gold_button(QStringLiteral("Apply"));
        m_apply->setDefault(true);
        connect(m_apply, &QPushButton::clicked, this,
                [this] { call_from_slot("apply folders", [this] { apply(); }); });
        buttons->addWidget(m_apply);
    }
    outer->addWidget(footer);
    // The new rows were filled from the host, which does not know of picks still waiting. After
    // choosing a root folder and then switching theme, this puts that choice back on show.
    for (const auto& [key, folder] : m_chosen)
        if (FolderRow* r = row(key)) r->set_folder(folder);
    // Comes last, once the content is in the scroll area; before that there is nothing to scroll.
    // 0 is where a new area starts, so it needs no call.
    if (scrolled != 0) scroll_to(m_scroll, scrolled, 0);
}

// A missing host counts as permitting nothing. The three checks below follow the same rule, which
// is what lets the code they guard use m_host without a test of its own.
bool SettingsDialog::editable() const
{
    return m_host && m_host->can_set_game_paths();
}
bool SettingsDialog::icons_editable() const
{
    return m_host && m_host->can_set_item_icon_options();
}
bool SettingsDialog::extra_saves_editable() const
{
    return m_host && m_host->can_set_extra_save_dirs();
}
bool SettingsDialog::class_editing_available() const
{
    return m_host && m_host->can_set_class_level_editing();
}

FolderRow* SettingsDialog::row(const QString& key) const
{
    if (key == QLatin1String(GAME_USER_DIR_KEY)) return m_user_row;
    if (key == QLatin1String(GAME_ROOT_KEY)) return m_root_row;
    return nullptr;
}

// The hak argument picks which option changes and on is its new value. The other option is passed
// as nullopt, so ticking the hak box sends (nullopt, true). The icons are reloaded afterwards,
// once the host has the new value.
void SettingsDialog::set_icon_option(bool hak, bool on)
{
    call_from_slot("item icon option", [&] {
        if (hak)
            m_host->set_item_icon_options(on, std::nullopt);
        else
            m_host->set_item_icon_options(std::nullopt, on);
        if (m_window) m_window->reload_icons();
    });
}

// Hands over the waiting picks, then closes; with none waiting it only closes. If set_game_paths()
// throws, the picks are kept and accept() is not reached, so the dialog stays open.
void SettingsDialog::apply()
{
    if (!m_chosen.empty() && editable()) {
        // Gives nullopt for a folder that was not picked. The root comes first in the call, so
        // picking only the user folder sends (nullopt, folder).
        const auto chosen = [this](const char* key) -> std::optional<QString> {
            const auto it = m_chosen.find(QString::fromLatin1(key));
            return it == m_chosen.end() ? std::nullopt : std::optional<QString>(it->second);
        };
        m_host->set_game_paths(chosen(GAME_ROOT_KEY), chosen(GAME_USER_DIR_KEY));
        m_chosen.clear();
        // Comes after the new paths are set, so that tables read again from then on are looked up
        // with the new folders.
        if (m_window) m_window->forget_game_tables();
    }
    accept();
}

} // namespace quillmoor::ui
