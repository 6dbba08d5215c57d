/*
 * Lets a player tell the host where the game's folders and any extra save folders are, and shows
 * how many saves they hold. The host is the one store: a picked folder is written there first,
 * then the rows, the extra list and the count are read back from it. A folder row just signals a
 * pick and the dialog acts on it, while the extra block writes to the host itself and then
 * signals. A change that is taken ends in update_status, which scans again and decides whether the
 * editor can be opened. The launcher step scans once more after acceptance.
 */
#include "quillmoor/ui/dialogs/first_run_dialog.h"

#include "brinmarch/game_data/install_discovery.h"
#include "quillmoor/save/interrupted_commits.h"
#include "quillmoor/save/save_scan.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/lifecycle.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"
#include "quillmoor/ui/services/host.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QScrollArea>
#include <QVBoxLayout>

#include <stdexcept>

namespace quillmoor::ui
{

namespace
{

const QChar ZERO_WIDTH_SPACE(0x200B);

// Long paths rarely hold a blank to wrap at; a zero-width space after each separator lets the
// label break there instead of widening the dialog.
QString breakable_path(const QString& path)
{
    QString out;
    // Room for about one separator in eight characters; a path with more of them just makes the
    // string grow. "/a/b" has 4 characters and comes out with 6.
    out.reserve(path.size() + path.size() / 8);
    for (const QChar c : path) {
        out += c;
        if (c == QLatin1Char('/') || c == QLatin1Char('\\')) out += ZERO_WIDTH_SPACE;
    }
    return out;
}

QLabel* path_text(const QString& text)
{
    QLabel* label = mono(text, tok(Tok::TEXT_2), 11.5);
    label->setWordWrap(true);
    // The shown text carries break hints; copying it would carry them too.
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    // A fresh policy starts without height-for-width, so the flag is set before the label gets it.
    // Without it the layout would not ask how tall the wrapped path is at the width it has, and
    // lower lines could be cut off.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    return label;
}

void show_path(QLabel* label, const std::optional<QString>& folder)
{
    // "not set" is dimmer than a path, so it does not read as a folder of that name.
    own_style(label, label_qss(MONO_FAMILY, 11.5, tok(folder ? Tok::TEXT_2 : Tok::TEXT_3)));
    if (folder) {
        label->setText(breakable_path(QDir::toNativeSeparators(*folder)));
        // The tooltip holds the path without break hints, so it differs from the label's text even
        // though both look alike.
        label->setToolTip(QDir::toNativeSeparators(*folder));
    } else {
        label->setText(QStringLiteral("not set"));
        // The same label is reused when the folder changes, so the tooltip of an earlier path has
        // to be cleared.
        label->setToolTip(QString());
    }
}

// Buttons inside a dialog must not turn into its default button when they take focus: Enter
// would open a picker or remove a folder.
QPushButton* row_button(const QString& text)
{
    QPushButton* button = small_ghost(text);
    button->setAutoDefault(false);
    return button;
}

QString home()
{
    return QDir::homePath();
}

// The folder itself when it is there, else the nearest folder above it that is; empty when none.
QString nearest_folder(const QString& path)
{
    // Climbs one level per turn. With only /home/a present, /home/a/x/y goes to /home/a/x and then
    // to /home/a, which is returned. A path that names a file also fails isDir, so it leads to the
    // folder holding it.
    QFileInfo at(path);
    while (!at.isDir()) {
        const QString up = at.absolutePath();
        // A root is its own parent. Without this stop, a root that is not there, such as a drive
        // that is gone, would keep the loop turning for good.
        if (up == at.absoluteFilePath())
            return {};
        at = QFileInfo(up);
    }
    return at.absoluteFilePath();
}

// Where the game keeps the folder on this platform; the user folder is there whether or not
// it was made yet, a game folder only where one is installed, else where Steam would put it.
QString usual_place(const QString& key)
{
    const brinmarch::DiscoveryEnvironment env = brinmarch::DiscoveryEnvironment::from_system();
    if (key == QLatin1String(GAME_ROOT_KEY)) {
        // Discovery can list an install that is not on disk, so the first one that exists wins, in
        // the order discovery gives them.
        for (const brinmarch::GameInstall& install : brinmarch::discover_installs(env))
            if (install.exists())
                return install.root;
        // The first candidate is returned without a look at the disk; folder_picker_start passes
        // it through nearest_folder, which copes with a path that is not there.
        const QStringList steam = brinmarch::steam_candidates(env);
        return steam.isEmpty() ? QString() : steam.front();
    }
    return brinmarch::user_documents_dir(env);
}

} // namespace

QString folder_picker_start(const QString& key, const std::optional<QString>& chosen)
{
    // A chosen folder that has gone is dropped altogether, not climbed from: the picker then
    // starts near the usual place instead of somewhere above the old choice.
    if (chosen && QFileInfo(*chosen).isDir())
        return *chosen;
    const QString usual = nearest_folder(usual_place(key));
    return usual.isEmpty() ? home() : usual;
}

QString folder_label(const QString& key)
{
    if (key == QLatin1String(GAME_USER_DIR_KEY)) return QStringLiteral("User files folder");
    if (key == QLatin1String(GAME_ROOT_KEY)) return QStringLiteral("Game installation");
    return key;
}

QString folder_missing_text(const QString& key)
{
    if (key == QLatin1String(GAME_ROOT_KEY))
        return QStringLiteral("Not found. Names will show as raw ids until this is set.");
    return QStringLiteral("Not found — no saves can be listed.");
}

QString found_status_text(int count)
{
    // Zero and below share one text, so the singular and plural forms deal with positive counts
    // alone: 1 gives "1 save game found.", 3 gives "3 save games found."
    if (count <= 0) return QStringLiteral("No save games found yet — choose a folder above.");
    if (count == 1) return QStringLiteral("✓  1 save game found.");
    return QStringLiteral("✓  %1 save games found.").arg(count);
}

bool check_game_folder(QWidget* parent, const QString& folder)
{
    // The optional carries the reason for a refusal, and no value means the folder passed. The
    // warning is shown before returning, so a caller that gets false has nothing more to tell the
    // player.
    const std::optional<QString> problem = game_folder_problem(folder);
    if (problem)
        message(parent, QMessageBox::Warning, QStringLiteral("Game folder not used"), *problem, QMessageBox::Ok);
    return !problem;
}

bool take_game_folder(QWidget* parent, EditorHost& host, const QString& folder)
{
    if (!check_game_folder(parent, folder)) return false;
    // The game root goes first and the user folder second. The folder that was not picked is
    // passed as nullopt, here and in folder_chosen.
    host.set_game_paths(folder, std::nullopt);
    return true;
}

QVBoxLayout* block_layout(QWidget* owner, int spacing)
{
    // Constructing the layout with its owner installs it there at once, so widgets added later
    // become children of that owner.
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// ---------------------------------------------------------------------------------------------
// FolderRow

FolderRow::FolderRow(const Options& options, QWidget* parent)
    : QWidget(parent), m_key(options.key), m_folder(options.folder)
{
    QVBoxLayout* column = block_layout(this, 4);
    column->addWidget(body(folder_label(m_key), tok(Tok::TEXT), 13));
    column->addWidget(body(options.note, tok(Tok::TEXT_3), 11.5));

    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 2, 0, 0);
    line->setSpacing(8);
    // Starts empty; set_folder at the end of the constructor gives it its text, colour and
    // tooltip, so there is one place that decides how a path looks.
    m_path = path_text(QString());
    line->addWidget(m_path, 1);
    if (options.choosable) {
        m_choose = row_button(QStringLiteral("Choose…"));
        connect(m_choose, &QPushButton::clicked, this,
                [this] { call_from_slot("choose folder", [this] { choose(); }); });
        line->addWidget(m_choose, 0, Qt::AlignTop);
    }
    column->addLayout(line);

    if (options.warn_when_missing) {
        m_missing = body(folder_missing_text(m_key), tok(Tok::PRC_AMBER), 11.5);
        column->addWidget(m_missing);
    }
    m_gone = body(FOLDER_GONE_TEXT, tok(Tok::PRC_AMBER), 11.5);
    column->addWidget(m_gone);
    // Has to come last: set_folder uses m_path and m_gone without a null check. Both warning
    // labels are in the layout by now and so have a parent; showing a label without one would open
    // it as a window of its own.
    set_folder(m_folder);
}

void FolderRow::set_folder(const std::optional<QString>& folder)
{
    // Three states follow from the folder. None set: "not set", plus the missing warning if this
    // row has one. Set but not a directory: the path and the gone warning. Set and there: the path
    // alone.
    m_folder = folder;
    show_path(m_path, m_folder);
    if (m_missing) m_missing->setVisible(!m_folder);
    m_gone->setVisible(m_folder && !QFileInfo(*m_folder).isDir());
}

void FolderRow::choose()
{
    // The row's own folder stays as it was after a pick. It changes when the owner, having
    // accepted the folder, calls set_folder, so a refused pick needs no undoing. A cancelled
    // picker or an empty path emits nothing.
    const std::optional<QString> picked = choose_folder(
        window(), QStringLiteral("Choose your %1").arg(folder_label(m_key)), folder_picker_start(m_key, m_folder));
    if (picked && !picked->isEmpty()) Q_EMIT chosen(*picked);
}

// ---------------------------------------------------------------------------------------------
// ExtraFoldersBlock

ExtraFoldersBlock::ExtraFoldersBlock(EditorHost& host, const QString& note, QWidget* parent)
    : QWidget(parent), m_host(host)
{
    m_layout = block_layout(this, 6);
    m_layout->addWidget(body(note, tok(Tok::TEXT_3), 11.5));
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    m_add = row_button(QStringLiteral("Add folder…"));
    connect(m_add, &QPushButton::clicked, this,
            [this] { call_from_slot("add save folder", [this] { choose_and_add(); }); });
    buttons->addWidget(m_add);
    buttons->addStretch(1);
    m_layout->addLayout(buttons);
    // Needs the note in place already, because the list goes in at layout index 1: the note stays
    // at 0 and the button line moves from 1 to 2.
    rebuild_list();
}

QStringList ExtraFoldersBlock::folders() const
{
    // Read from the host on each call; the block keeps no copy that could fall behind.
    return host_extra_save_dirs(&m_host);
}

bool ExtraFoldersBlock::add_folder(const QString& folder)
{
    // When the host's list did not change, neither the lines nor the listeners are touched. When
    // changed() is emitted, the host already holds the new list and the lines show it, so a
    // listener may read either.
    if (!add_extra_save_dir(m_host, folder)) return false;
    rebuild_list();
    Q_EMIT changed();
    return true;
}

bool ExtraFoldersBlock::remove_folder(const QString& folder)
{
    // Builds the list without the folder and compares sizes to learn whether it was there. Equal
    // entries all go at once: removing a from [a, b, a] leaves [b]. The comparison is on exact
    // text, so the same folder spelled differently stays.
    const QStringList old = folders();
    QStringList kept;
    for (const QString& f : old)
        if (f != folder) kept << f;
    if (kept.size() == old.size()) return false;
    // The host is updated before the lines are rebuilt, since rebuild_list asks the host for the
    // folders.
    m_host.set_extra_save_dirs(kept);
    rebuild_list();
    Q_EMIT changed();
    return true;
}

QList<QPushButton*> ExtraFoldersBlock::remove_buttons() const
{
    QList<QPushButton*> out;
    if (!m_list) return out;
    // The search covers the current list widget alone, so buttons of a list already retired are
    // not among the results. The property set in rebuild_list is what marks a Remove button.
    for (QPushButton* b : m_list->findChildren<QPushButton*>())
        if (b->property("folder").isValid()) out << b;
    return out;
}

void ExtraFoldersBlock::choose_and_add()
{
    // Save folders are most often beside the game's own, in its user folder.
    const std::optional<QString> picked =
        choose_folder(window(), QStringLiteral("Choose a folder that holds NWN save sub-folders"),
                      folder_picker_start(QString::fromLatin1(GAME_USER_DIR_KEY), host_ctx(&m_host).game_user_dir));
    if (picked) add_folder(*picked);
}

void ExtraFoldersBlock::rebuild_list()
{
    // A Remove button may be the one whose click got us here: retire, never delete.
    if (m_list) retire(m_list);
    // Made without a parent; inserting it into the block's layout at the end gives it one.
    m_list = new QWidget;
    QVBoxLayout* lines = block_layout(m_list, 3);
    // The old label belongs to the list just retired. Cleared here, empty_label() is null whenever
    // there are folders and does not point into the old list.
    m_empty = nullptr;
    const QStringList dirs = folders();
    if (dirs.isEmpty()) {
        m_empty = body(QStringLiteral("None added."), tok(Tok::TEXT_3), 12);
        lines->addWidget(m_empty);
    }
    for (const QString& dir : dirs) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        QLabel* path = path_text(QString());
        show_path(path, dir);
        line->addWidget(path, 1);
        QPushButton* remove = row_button(QStringLiteral("Remove"));
        remove->setProperty("folder", dir);
        // The folder is captured by value, because the click comes long after this loop and its
        // list are gone.
        connect(remove, &QPushButton::clicked, this,
                [this, dir] { call_from_slot("remove save folder", [&] { remove_folder(dir); }); });
        line->addWidget(remove, 0, Qt::AlignTop);
        lines->addLayout(line);
    }
    // After the note, before the Add button.
    m_layout->insertWidget(1, m_list);
}

// ---------------------------------------------------------------------------------------------
// FirstRunDialog

FirstRunDialog::FirstRunDialog(EditorHost& host, QWidget* parent) : QDialog(parent), m_host(host)
{
    // Checked before anything is built. The rows and the extra block call the host's setters
    // without asking again, so this is the one guard for both.
    if (!host.can_set_game_paths() || !host.can_set_extra_save_dirs())
        throw std::logic_error("the first-run dialog needs a host that can change its folders");

    setWindowTitle(QStringLiteral("Set up the Save Editor"));
    setModal(true);
    setMinimumWidth(FIRST_RUN_MIN_W);
    resize(FIRST_RUN_W, FIRST_RUN_H);
    style_dialog(this);

    QVBoxLayout* outer = block_layout(this, 0);

    // The blocks scroll, so that a long list of folders never squeezes the notes over each other.
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The content takes the width of the viewport and long paths can break at their separators, so
    // the blocks grow downwards instead of sideways.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(scroll_area_qss(tok(Tok::APP_BG)));
    auto* content = own_style(new QWidget, QStringLiteral("background: %1;").arg(tok(Tok::APP_BG)));
    QVBoxLayout* blocks = block_layout(content, 14);
    blocks->setContentsMargins(22, 20, 22, 4);

    blocks->addWidget(heading(QStringLiteral("Set up the Save Editor"), 20));
    blocks->addWidget(
        body(QStringLiteral("No save games were found automatically. Point the editor at your "
                            "Neverwinter Nights folders and it will remember them — you only do "
                            "this once."),
             tok(Tok::TEXT_2), 12.5));
    blocks->addWidget(cap_label(QStringLiteral("Folders")));

    // One copy of the context fills both rows, so they start from the same state of the host.
    const EditorContext ctx = host_ctx(&m_host);
    m_user_row =
        new FolderRow({QString::fromLatin1(GAME_USER_DIR_KEY),
                       QStringLiteral("The Neverwinter Nights folder NWN writes to — its saves, haks and "
                                      "portraits live under it. Saves are read from its nwn.ini SAVES "
                                      "location (plus any Additional save folders below)."),
                       ctx.game_user_dir, true, false});
    m_root_row =
        new FolderRow({QString::fromLatin1(GAME_ROOT_KEY),
                       QStringLiteral("Only needed to show names: items, feats and spells are stored as "
                                      "numbers, and the names come from the game's files."),
                       ctx.game_root, true, false});
    for (FolderRow* row : {m_user_row, m_root_row}) {
        // Both rows share one handler and the row's key tells it which folder was picked. The row
        // is captured by value, as the loop variable does not outlive the loop.
        connect(row, &FolderRow::chosen, this, [this, row](const QString& folder) {
            call_from_slot("first-run folder", [&] { folder_chosen(row->key(), folder); });
        });
        blocks->addWidget(row);
    }

    blocks->addWidget(hline());
    blocks->addWidget(cap_label(QStringLiteral("Additional save folders")));
    m_extra = new ExtraFoldersBlock(m_host, QStringLiteral("Any other folder that holds save sub-folders — a "
                                                           "second saves directory, a backup drive."));
    // The block has already told the host and redrawn itself when this arrives, so what remains is
    // to count the saves again.
    connect(m_extra, &ExtraFoldersBlock::changed, this, [this] { update_status(); });
    blocks->addWidget(m_extra);
    blocks->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    // The footer lies outside the scroll area, so the status and both buttons stay in view however
    // long the folder list gets.
    auto* bottom = own_style(new QWidget, QStringLiteral("background: %1;").arg(tok(Tok::APP_BG)));
    QVBoxLayout* foot = block_layout(bottom, 14);
    foot->setContentsMargins(22, 10, 22, 18);
    m_status = body(QString(), tok(Tok::TEXT_2), 12.5);
    m_status->setObjectName(QStringLiteral("first_run_status"));
    foot->addWidget(m_status);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_quit = ghost_button(QStringLiteral("Quit"));
    // A dialog's push button takes over as default when focused unless this is off; "Open editor"
    // is to remain the one Enter stands for.
    m_quit->setAutoDefault(false);
    connect(m_quit, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_quit);
    m_open = gold_button(QStringLiteral("Open editor"));
    m_open->setDefault(true);
    connect(m_open, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(m_open);
    foot->addLayout(buttons);
    outer->addWidget(bottom);

    // The first count waits until the status label and the open button exist, since update_status
    // writes to both.
    update_status();
}

std::vector<SaveGame> FirstRunDialog::found_saves() const
{
    const std::optional<QString> user_dir = host_ctx(&m_host).game_user_dir;
    const QStringList extra_dirs = host_extra_save_dirs(&m_host);
    // Runs over the same folders and before the scan, so that the scan sees what the recovery
    // leaves behind. The method is const for the dialog, yet each call does this work anew;
    // nothing is cached.
    recover_interrupted_commits(user_dir, extra_dirs);
    return scan_all_saves(user_dir, extra_dirs);
}

FolderRow* FirstRunDialog::row(const QString& key) const
{
    if (key == QLatin1String(GAME_USER_DIR_KEY)) return m_user_row;
    if (key == QLatin1String(GAME_ROOT_KEY)) return m_root_row;
    return nullptr;
}

void FirstRunDialog::folder_chosen(const QString& key, const QString& folder)
{
    // Any key but the game root's is handled as the user folder. A refused game folder returns
    // here, so the rows and the status keep showing what the host still has.
    if (key == QLatin1String(GAME_ROOT_KEY)) {
        if (!take_game_folder(this, m_host, folder)) return;
    } else {
        m_host.set_game_paths(std::nullopt, folder);
    }
    // Shows what the host now holds, not the text that was picked. found_saves reads the same
    // host, so the rows and the count cannot tell different stories.
    const EditorContext ctx = host_ctx(&m_host);
    m_user_row->set_folder(ctx.game_user_dir);
    m_root_row->set_folder(ctx.game_root);
    update_status();
}

void FirstRunDialog::update_status()
{
    // One count drives the text, the colour and the button. With 0 the line is amber and the
    // button off; from 1 on it is green and the editor can be opened.
    const int count = int(found_saves().size());
    m_status->setText(found_status_text(count));
    own_style(m_status, label_qss(UI_FAMILY, 12.5, tok(count > 0 ? Tok::GREEN : Tok::PRC_AMBER)));
    m_open->setEnabled(count > 0);
}

FirstRunResult run_first_run_dialog(EditorHost& host)
{
    FirstRunDialog dialog(host);
    // Quit, Escape and closing the window all end here, with an empty list of saves.
    if (run_modal(dialog) != QDialog::Accepted) return {false, {}};
    // Scanned again on acceptance instead of kept from the last status update, so the launcher
    // gets the saves as they are now.
    return {true, dialog.found_saves()};
}

} // namespace quillmoor::ui
