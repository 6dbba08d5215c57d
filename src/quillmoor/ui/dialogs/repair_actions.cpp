/*
 * Runs the tools that fix item art, add the recompute item, rescue scripted powers and delete the
 * haks made along the way. run() dispatches to a tool; the two slow ones copy what they need from
 * the session on the window's thread, search in a ToolJob on a worker, then return to the window's
 * thread to show dialogs and stage edits. During such a job the window is disabled and refuses to
 * close, and busy() finds the job by its object name. What follows a job works from captured
 * values and the window services, not from the RepairActions object.
 */
#include "quillmoor/ui/dialogs/repair_actions.h"

#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/key_bif_reader.h"
#include "brinmarch/game_data/hak_stack.h"
#include "brinmarch/game_data/item_icons.h"
#include "brinmarch/game_data/resource_stack.h"
#include "brinmarch/game_data/table_reader.h"
#include "quillmoor/edits/appearance_fix.h"
#include "quillmoor/edits/items.h"
#include "quillmoor/edits/power_rescue.h"
#include "quillmoor/edits/prc_recompute.h"
#include "quillmoor/edits/raw_edits.h"
#include "quillmoor/scripts/script_compiler.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/dialogs/appearance_wizard.h"
#include "quillmoor/ui/dialogs/dialog_job.h"
#include "quillmoor/ui/dialogs/rescue_power_dialog.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/guarded.h"
#include "quillmoor/ui/kit/lifecycle.h"
#include "quillmoor/ui/kit/widgets.h"
#include "quillmoor/ui/services/staging.h"
#include "quillmoor/ui/services/window_services.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace quillmoor::ui
{

namespace
{

const QString FIX_FAILED = QStringLiteral("Fix appearances failed");
const QString RECOMPUTE_FAILED = QStringLiteral("Recompute item failed");
const QString RESCUE_FAILED = QStringLiteral("Rescue failed");
const QString REMOVE_FAILED = QStringLiteral("Remove failed");
const QString TURN_ON_EDIT = QStringLiteral("Turn on Edit mode");
const QString NO_USER_FOLDER = QStringLiteral("No user folder");
const QString NOTHING_TO_REMOVE = QStringLiteral("Nothing to remove");

void inform(QWidget* parent, const QString& title, const QString& text)
{
    message(parent, QMessageBox::Information, title, text, QMessageBox::Ok);
}

void warn(QWidget* parent, const QString& title, const QString& text)
{
    message(parent, QMessageBox::Warning, title, text, QMessageBox::Ok);
}

// Puts each entry on its own line behind a bullet, with no newline at the end; an empty list gives
// an empty string, so callers test for that before adding a heading.
QString bullets(const QStringList& lines)
{
    QStringList out;
    for (const QString& line : lines)
        out << QStringLiteral("• ") + line;
    return out.join(QLatin1Char('\n'));
}

// Sorted with QString's own comparison, by code unit, so the order depends neither on the locale
// nor on the file system: "B.hak" comes before "a.hak". The results carry the folder in front, and
// a folder that does not exist gives an empty list.
QStringList sorted_files(const QString& folder, const QString& pattern)
{
    const QDir dir(folder);
    QStringList names = dir.entryList({pattern}, QDir::Files, QDir::NoSort);
    std::sort(names.begin(), names.end());
    QStringList out;
    for (const QString& name : names)
        out << dir.filePath(name);
    return out;
}

// The hak folder is the user folder's "hak", so the user folder is the one above it.
std::optional<QString> user_folder_of(const std::optional<QString>& hak_folder)
{
    if (!hak_folder || hak_folder->isEmpty()) return std::nullopt;
    // The path is cleaned first to drop a trailing slash: for "nwn/hak/" path() alone would give
    // "nwn/hak", not "nwn".
    return QFileInfo(QDir::cleanPath(*hak_folder)).path();
}

// The window takes no input while a slow job runs for it: what the job reads must not change
// under it. The wait cursor and the window come back when the job's outcome is handed back.
class BusyWindow
{
public:
    explicit BusyWindow(QWidget* over) : m_window(over ? over->window() : nullptr)
    {
        // Only a window that was enabled is disabled here, and m_disabled records it. One that
        // something else had already disabled stays that way when this object goes.
        if (m_window && m_window->isEnabled()) {
            m_window->setEnabled(false);
            m_disabled = true;
        }
    }
    ~BusyWindow()
    {
        if (m_window && m_disabled) m_window->setEnabled(true);
    }
    BusyWindow(const BusyWindow&) = delete;
    BusyWindow& operator=(const BusyWindow&) = delete;

    // The window is being destroyed: it is not to be touched again.
    void forget_window() { m_window = nullptr; }

private:
    QPointer<QWidget> m_window;
    bool m_disabled = false;
    WaitCursor m_cursor;
};

const QString TOOL_JOB = QStringLiteral("repair_tool_job");

// A tool's slow job on behalf of the window, a child of it. Until the job's outcome is handed
// back the window is busy: no input, the wait cursor, and a close refused, as the tool's caller
// is waiting for it. A window destroyed all the same waits for the job first, and its outcome
// then goes nowhere: nothing of the tool is staged.
class ToolJob : public QObject
{
public:
    // With no widget there is no window to own the job or be disabled; only the wait cursor shows,
    // and the job is then deleted by its own finish handler.
    explicit ToolJob(QWidget* over) : QObject(over ? over->window() : nullptr), m_busy(std::in_place, over)
    {
        // busy() looks for this name among the window's direct children, so name and parent must
        // both stay as they are.
        setObjectName(TOOL_JOB);
        if (parent()) parent()->installEventFilter(this);
    }
    ~ToolJob() override
    {
        // The wait comes before anything else is torn down, so the worker is done by the time the
        // members go. After a normal finish m_busy is already empty and the branch below is
        // skipped.
        m_job.wait();
        // Destroyed with the window: only the cursor is left to restore.
        if (m_busy) m_busy->forget_window();
    }

    // Starts `job` and hands its finished future to `done` once the window is itself again, so
    // the tool's boxes and dialogs come up over a window that takes input. The ToolJob is gone
    // by then.
    template <class F, class Done>
    void start(F&& job, Done&& done)
    {
        m_job.start(this, std::forward<F>(job),
                    [this, done = std::forward<Done>(done)](auto finished) mutable {
                        // Moved to the stack first: deleting this object takes m_job with it, and
                        // whatever that holds of this lambda. Nothing captured may be used after
                        // the delete.
                        auto go_on = std::move(done);
                        // Must come before the delete. If m_busy were still set, the destructor
                        // would take the window for one being destroyed, forget it, and leave it
                        // disabled.
                        m_busy.reset();
                        delete this;
                        go_on(std::move(finished));
                    });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Ignoring the event tells Qt that the close was refused, and returning true keeps the
        // window's own close handling from running. Both are needed; all other events pass
        // through.
        if (watched == parent() && event->type() == QEvent::Close) {
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Optional so that start() can end the busy state ahead of this object's own destruction.
    std::optional<BusyWindow> m_busy;
    // Last, so the job is waited for before the window comes back.
    DialogJob m_job;
};

ToolJobHook& tool_job_hook()
{
    static ToolJobHook hook;
    return hook;
}

// Starts a tool's slow job for the window `over` is in; see ToolJob.
template <class F, class Done>
void start_tool_job(QWidget* over, F job, Done&& done)
{
    (new ToolJob(over))
        ->start(
            [hook = tool_job_hook(), job = std::move(job)] {
                // The hook was copied when the job was set up, so replacing it later does not
                // touch a job already started. It runs ahead of the job and in the same place, so
                // it can also delay it.
                if (hook) hook();
                return job();
            },
            std::forward<Done>(done));
}

// What a tool's boxes open over once its job is back: the widget it was started from, or its
// window when that widget went in the meantime.
struct ToolParent {
    explicit ToolParent(QWidget* over) : widget(over), window(over ? over->window() : nullptr) {}
    // Asked for only once the job is back, as either widget may have gone by then. The result is
    // null when both are gone or none was given.
    QWidget* get() const { return widget ? widget.data() : window.data(); }
    QPointer<QWidget> widget;
    QPointer<QWidget> window;
};

// Item art as the save's haks were made with it (every hak of the folder) and as the module
// shows it (the module's own haks), each over the base game.
struct ArtViews {
    std::shared_ptr<const brinmarch::ResourceStack> original_stack;
    std::shared_ptr<const brinmarch::ResourceStack> target_stack;
    std::shared_ptr<const brinmarch::ItemIconSource> original;
    std::shared_ptr<const brinmarch::ItemIconSource> target;
};

// Builds both views over the same game root, so they differ only in their haks. The shared
// pointers keep the stacks alive after the worker is done: the wizard's later scans and the final
// edit still read them.
ArtViews art_views(const QStringList& all_haks, const QStringList& module_haks,
                   const std::optional<QString>& game_root)
{
    ArtViews views;
    views.original_stack = std::make_shared<const brinmarch::ResourceStack>(all_haks, game_root);
    views.target_stack = std::make_shared<const brinmarch::ResourceStack>(module_haks, game_root);
    const auto source = [&](const std::shared_ptr<const brinmarch::ResourceStack>& stack) {
        brinmarch::IconSourceOptions options;
        options.hak_reader = stack;
        return std::make_shared<const brinmarch::ItemIconSource>(game_root, std::nullopt, std::move(options));
    };
    views.original = source(views.original_stack);
    views.target = source(views.target_stack);
    return views;
}

// Holds the replacement for the system search and is empty until one is set. It is returned by
// reference so that set_compiler_search_source() can swap it in place.
CompilerSearchSource& compiler_search_source()
{
    static CompilerSearchSource source;
    return source;
}

RecomputeScriptSource& recompute_script_source()
{
    static RecomputeScriptSource source;
    return source;
}

// What the player answered about running a compiler found in their own folders, for this run.
std::shared_ptr<CompilerAnswers> compiler_answers()
{
    static const std::shared_ptr<CompilerAnswers> answers = std::make_shared<MemoryCompilerAnswers>();
    return answers;
}

// Found on the window's thread: a compiler in the player's own folders runs only once they said
// yes, and the question is a box.
std::shared_ptr<Compiler> find_compiler_asking(QWidget* parent, const std::optional<QString>& game_root)
{
    CompilerSearch search =
        compiler_search_source() ? compiler_search_source()() : CompilerSearch::from_system();
    // A search that brings its own answers keeps them. Otherwise the store shared by the whole run
    // is used, so an answer recorded there outlives this one tool run.
    if (!search.answers) search.answers = compiler_answers();
    // Guarded, because the search keeps the callback: should the parent go before the question is
    // put, the box gets a null parent and not a dangling one.
    QPointer<QWidget> over(parent);
    // Only an explicit Yes lets the compiler run; No is the default button. This replaces any
    // confirm callback the search came with.
    search.confirm = [over](const QString& exe) {
        return message(
                   over, QMessageBox::Question, QStringLiteral("Run this compiler?"),
                   QStringLiteral("Rescue item powers found an NWScript compiler in your own folders:\n\n") +
                       QDir::toNativeSeparators(exe) +
                       QStringLiteral("\n\nRun it to compile the powers you choose? Say yes only if you "
                                      "trust where it came from."),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    };
    return std::shared_ptr<Compiler>(find_compiler(game_root, search));
}

} // namespace

const RepairActionInfo& repair_action_info(RepairAction action)
{
    for (const RepairActionInfo& info : REPAIR_ACTIONS)
        if (info.action == action) return info;
    return REPAIR_ACTIONS.front(); // every enumerator is in the table
}

// Keys must match exactly, case included; an unknown key gives none and not a default action.
std::optional<RepairAction> repair_action_by_key(const QString& key)
{
    for (const RepairActionInfo& info : REPAIR_ACTIONS)
        if (key == QLatin1String(info.key)) return info.action;
    return std::nullopt;
}

RepairActions::RepairActions(WindowServices& services, QWidget* parent)
    : m_services(services), m_parent(parent)
{
}

// Reads the widget tree and no state of its own, so it finds a job whichever RepairActions object
// started it. Only direct children count, which keeps a job of another window nested below this
// one out. A job started without a widget has no window and is not found.
bool RepairActions::busy(const QWidget* over)
{
    const QWidget* window = over ? over->window() : nullptr;
    return window && window->findChild<QObject*>(TOOL_JOB, Qt::FindDirectChildrenOnly);
}

bool RepairActions::available(RepairAction)
{
    return true;
}

bool RepairActions::shown(RepairAction action) const
{
    // Outside Edit mode no tool is shown. The two removals further need something in the hak
    // folder to remove, which is looked up anew on each call.
    if (!available(action) || !m_services.editing()) return false;
    switch (action) {
    case RepairAction::remove_appearance_hak:
        return has_appearance_hak();
    case RepairAction::remove_rescued_powers:
        return has_rescue_hak();
    // It stands with the class-level buttons, which show only with class-level editing on.
    case RepairAction::add_prc_recompute_widget:
        return m_services.class_level_editing_enabled();
    default:
        return true;
    }
}

// Does not consult shown(): fixing, rescuing and adding the recompute item each test Edit mode
// themselves and explain the refusal in a box.
void RepairActions::run(RepairAction action)
{
    switch (action) {
    case RepairAction::fix_appearances:
        fix_appearances();
        break;
    case RepairAction::remove_appearance_hak:
        remove_appearance_hak();
        break;
    case RepairAction::rescue_powers:
        rescue_powers();
        break;
    case RepairAction::remove_rescued_powers:
        remove_rescued_powers();
        break;
    case RepairAction::add_prc_recompute_widget:
        add_prc_recompute_widget();
        break;
    }
}

// ---- Fix appearances

void RepairActions::fix_appearances(bool full_body)
{
    if (!m_services.editing()) {
        inform(m_parent, TURN_ON_EDIT,
               QStringLiteral("Switch on Edit mode first, then run Fix appearances."));
        return;
    }
    // This guard ends once the job has been started. What happens when the job comes back runs
    // later, outside it, and therefore has a guard of its own in run_fix().
    guarded(m_parent, FIX_FAILED, [&] { run_fix(full_body); });
}

void RepairActions::set_aside_appearance_manifest()
{
    const std::optional<QString> hak_folder = m_services.hak_dir();
    if (!hak_folder) return;
    const std::optional<QString> aside = set_aside_hak_manifest(*hak_folder);
    if (!aside) return;
    // has_appearance_hak() depends on the manifest and whether it can be read, so the window is
    // told at once, before the box holds things up.
    m_services.notify_changed();
    inform(m_parent, QStringLiteral("List of added art set aside"),
           QStringLiteral("The list of the art this editor added, %1, could not be read, so it was kept as %2.\n\n"
                          "Remove added art… offers every appearance hak of this editor in your hak folder "
                          "(named hm_ and eight letters or digits).")
               .arg(QDir::toNativeSeparators(QDir(*hak_folder).filePath(APPEARANCE_MANIFEST)),
                    QDir::toNativeSeparators(*aside)));
}

// Works in three steps: gather plain values from the session here, build the art views and scan
// the items on the worker, then show the wizard and stage its decisions back on the window's
// thread. This function returns as soon as the job has started.
void RepairActions::run_fix(bool full_body)
{
    set_aside_appearance_manifest();
    SaveEditor& session = m_services.session();
    const std::optional<QString> hak_folder = m_services.hak_dir();
    const std::optional<QString> game_root = m_services.game_root();
    QStringList names;
    try {
        names = brinmarch::hak_names_from_module(&session.module_root());
    } catch (const std::exception&) {
        // A module.ifo that does not decode lists no haks; the scan then says what it can.
    }
    const QStringList module_haks = brinmarch::HakStack::for_module(names, hak_folder).haks();
    const QStringList all_haks =
        hak_folder ? sorted_files(*hak_folder, QStringLiteral("*.hak")) : QStringList();

    // The worker reads a copy, so nothing of the session is touched off this thread.
    const brinmarch::GffStruct player = SaveEditor::player_struct(session.module_tree());
    // A character without a Gender field is treated as male.
    const bool female = player.get_int("Gender").value_or(0) == 1;
    std::optional<QStringList> prefixes;
    // The prefixes stay unset when there are no tables, when the lookup finds nothing usable, or
    // when it throws. The scan is then not limited to this body, and the tool goes on.
    try {
        if (const std::optional<brinmarch::HakStack> tables = m_services.hak_stack())
            prefixes = char_body_prefixes(player, female, *tables);
    } catch (const std::exception& e) {
        log_failure("Fix appearances", "body part names", e); // every body part is then offered
    }

    // A reconciler hands out free numbers for one scan, so every scan gets a fresh one.
    const auto scan = [player, female, prefixes](const ArtViews& views, bool all_bodies) {
        // The captures are copies, as this runs on the worker and is kept again for the wizard's
        // rescans. Passing no prefixes is what widens a scan to all bodies.
        brinmarch::IconReconciler reconciler(views.original, views.target, views.original_stack,
                                             views.target_stack, all_bodies ? std::nullopt : prefixes);
        return collect_reports(reconciler, player, female);
    };
    // Reading every hak's directory and comparing every item's pictures is the slow part.
    struct FirstScan {
        ArtViews views;
        // When false, the scan was not run and the empty entries say nothing about the items.
        bool readable = false;
        AppearanceEntries entries;
    };
    // The continuation takes this pointer and no `this`, as it runs after run_fix() has returned.
    // The services must outlive the job.
    WindowServices* services = &m_services;
    const ToolParent parent(m_parent);
    start_tool_job(
        m_parent,
        [all_haks, module_haks, game_root, scan, full_body] {
            FirstScan out;
            out.views = art_views(all_haks, module_haks, game_root);
            // Both views are needed, since the scan compares one with the other; if either cannot
            // be read the scan is skipped.
            out.readable = out.views.original->available() && out.views.target->available();
            if (out.readable) out.entries = scan(out.views, full_body);
            return out;
        },
        [services, parent, scan, prefixes, full_body, hak_folder](QFuture<FirstScan> finished) {
            QWidget* over = parent.get();
            guarded(over, FIX_FAILED, [&] {
                FirstScan first = brinmarch::result_of(std::move(finished));
                const ArtViews views = first.views;
                // Tested before the entries: unreadable game files also leave them empty, and the
                // player would wrongly be told that there is nothing to fix.
                if (!first.readable) {
                    warn(over, QStringLiteral("Game files needed"),
                         QStringLiteral(
                             "The game install must be found to read item art. Set the game folder first."));
                    return;
                }
                AppearanceEntries entries = std::move(first.entries);
                if (entries.empty()) {
                    inform(over, QStringLiteral("Nothing to fix"),
                           QStringLiteral("Every worn and carried item already renders in this module."));
                    return;
                }

                // The wizard scans again on its own, busy meanwhile; the window is itself again.
                AppearanceRescan rescan;
                // Without prefixes a narrow scan and a scan of all bodies are the same, so the
                // wizard gets no rescan function.
                if (prefixes) rescan = [scan, views](bool all_bodies) { return scan(views, all_bodies); };
                AppearanceWizardDialog wizard(std::move(entries), over, full_body, rescan);
                if (run_modal(wizard) != QDialog::Accepted) return;
                // Checked only after the wizard is accepted, so the player can look through the
                // findings even with no folder to write to. It is the folder read before the job
                // started.
                if (!hak_folder) {
                    warn(over, NO_USER_FOLDER,
                         QStringLiteral(
                             "Can't find your Neverwinter Nights user folder to write the appearance hak."));
                    return;
                }
                const std::vector<Decision> decisions = wizard.decisions();
                ApplySummary summary;
                const bool applied = stage_edit(
                    *services, over,
                    [&](SaveEditor& s) {
                        // The stack over every hak in the folder is passed, as art that the
                        // module's own haks lack has to come from elsewhere. The summary is filled
                        // through the capture and read only if the edit was applied.
                        summary = apply_decisions(s, *views.original_stack, decisions, *hak_folder,
                                                  hak_name_for(source_name(s)));
                    },
                    FIX_FAILED);
                // A failed edit ends here, so the success text below never appears for one.
                if (!applied) return;
                QString text =
                    QStringLiteral(
                        "Fixed %1 item(s), bundling %2 art file(s) into a hak and adding it to this save's "
                        "hak list. Save the game to keep the changes — the gear then renders correctly "
                        "in-world and in the inventory.")
                        .arg(summary.edited)
                        .arg(summary.files_written);
                // An item whose art could not be found was left as it was; the player should know which.
                if (!summary.notes.isEmpty()) text += QStringLiteral("\n\n") + bullets(summary.notes);
                inform(over, QStringLiteral("Appearances updated"), text);
            });
        });
}

// Builds the model name prefix of the character's body from "p", the gender letter, the RACE cell
// in lower case and the phenotype: a female with RACE "H" and phenotype 0 gives "pfh0", a male
// with "D" and 2 gives "pmd2". None means that no prefix could be worked out, which callers take
// as no limit.
std::optional<QStringList> char_body_prefixes(const brinmarch::GffStruct& player, bool female,
                                              const brinmarch::TableReader& tables)
{
    try {
        const std::optional<std::int64_t> appearance = player.get_int("Appearance_Type");
        // Keeps the narrowing to int below exact: a value outside 0 to INT32_MAX would otherwise
        // turn into some other row.
        if (!appearance || *appearance < 0 || *appearance > INT32_MAX) return std::nullopt;
        const std::optional<brinmarch::Table2da> table = tables.read_2da(QStringLiteral("appearance"));
        if (!table) return std::nullopt;
        const int row = int(*appearance);
        const std::optional<QStringView> model = table->cell(row, u"MODELTYPE");
        // Only rows whose model type is "P", in either case and with blanks trimmed, get a prefix;
        // any other model type gives none.
        if (!model || model->trimmed().toString().toUpper() != QLatin1String("P")) return std::nullopt;
        const std::optional<QStringView> race = table->cell(row, u"RACE");
        const QString letter = race ? race->trimmed().toString().toLower() : QString();
        if (letter.isEmpty() || brinmarch::Table2da::is_unset(letter)) return std::nullopt;
        // A missing phenotype counts as 0, unlike a missing appearance or race, which ends the
        // lookup.
        const std::int64_t phenotype = player.get_int("Phenotype").value_or(0);
        return QStringList{QStringLiteral("p") + (female ? QLatin1Char('f') : QLatin1Char('m')) + letter +
                           QString::number(phenotype)};
    } catch (const std::exception&) {
        // A game-data lookup, which never fails its caller: without the appearance table the scan
        // offers every body part.
        return std::nullopt;
    }
}

// ---- Add PRC recompute item

void RepairActions::add_prc_recompute_widget()
{
    if (!m_services.editing()) {
        inform(m_parent, TURN_ON_EDIT,
               QStringLiteral("Switch on Edit mode first, then add the recompute item."));
        return;
    }
    const std::optional<QString> hak_folder = m_services.hak_dir();
    if (!hak_folder) {
        warn(m_parent, NO_USER_FOLDER,
             QStringLiteral("Can't find your Neverwinter Nights user folder to write the widget hak."));
        return;
    }
    RecomputeSummary summary;
    const bool added = stage_edit(
        m_services, m_parent,
        [&](SaveEditor& s) {
            // Looked up inside the staged edit, so an error while reading the tables takes the
            // same route as any other failure of the edit. Without tables the footprints are
            // passed empty.
            const std::optional<brinmarch::HakStack> tables = m_services.hak_stack();
            // The script path comes from the replaceable source when one is set and from
            // default_script_path() otherwise.
            summary = add_widget(s, SaveEditor::player_struct(s.module_tree()), *hak_folder,
                                 RECOMPUTE_HAK_NAME,
                                 recompute_script_source() ? recompute_script_source()() : default_script_path(),
                                 tables ? inventory_footprints(*tables) : InventoryFootprints{});
        },
        RECOMPUTE_FAILED);
    if (!added) return;
    // The edit can go through without adding the item. The text then says so, and the notes follow
    // in both cases.
    QString text =
        summary.widget_added
            ? QStringLiteral(
                  "Added a “Recompute PRC Features” item to your inventory: activate its Unique Power "
                  "in-game to re-run PRC's maintenance pass (feats, skin, templates) and re-equip your "
                  "weapons, without a full re-level. Save the game to keep it.")
            : QStringLiteral("The recompute item was not added.");
    if (!summary.notes.isEmpty()) text += QStringLiteral("\n\n") + bullets(summary.notes);
    inform(m_parent, QStringLiteral("PRC recompute item"), text);
}

// ---- Rescue item powers

void RepairActions::rescue_powers()
{
    if (!m_services.editing()) {
        inform(m_parent, TURN_ON_EDIT,
               QStringLiteral("Switch on Edit mode first, then run Rescue item powers."));
        return;
    }
    const std::optional<QString> hak_folder = m_services.hak_dir();
    // None for an empty hak path as well as for a missing one, which is why both values are tested
    // below.
    const std::optional<QString> user_folder = user_folder_of(hak_folder);
    if (!hak_folder || !user_folder) {
        warn(m_parent, NO_USER_FOLDER,
             QStringLiteral(
                 "Can't find your Neverwinter Nights user folder to search for scripts and write the "
                 "rescue hak."));
        return;
    }
    guarded(m_parent, RESCUE_FAILED, [&] { run_rescue(*hak_folder, *user_folder); });
}

// Follows the same pattern as run_fix(): take a snapshot of the session, search on the worker,
// then hand over to offer_rescue() on the window's thread. The folders are copied into the
// continuation, since the references end with this call.
void RepairActions::run_rescue(const QString& hak_folder, const QString& user_folder)
{
    SaveEditor& session = m_services.session();
    // Read here, so the search on the worker touches archives only.
    const RescueSnapshot snapshot = rescue_snapshot(session, hak_folder);
    const QStringList sources = rescue_sources(user_folder);
    const std::optional<QString> game_root = m_services.game_root();
    struct Searched {
        RescueScan scan;
        // Every script needs the game's nwscript.nss, which declares the game's functions and
        // constants: without it every port fails on its first line.
        bool nwscript_found = false;
    };
    WindowServices* services = &m_services;
    const ToolParent parent(m_parent);
    start_tool_job(
        m_parent,
        [snapshot, sources, game_root] {
            Searched out;
            std::shared_ptr<const brinmarch::KeyBifReader> base_game;
            // With no install found, base_game stays null. The flag below is then false, and the
            // scan still runs, so the player can be shown which powers are orphaned even though
            // none can be compiled.
            if (std::optional<brinmarch::KeyBifReader> key = brinmarch::KeyBifReader::for_install(game_root))
                base_game = std::make_shared<const brinmarch::KeyBifReader>(std::move(*key));
            out.nwscript_found = base_game && base_game->resource_id(QStringLiteral("nwscript"), RES_TYPE_NSS);
            out.scan = scan_for_rescue(snapshot, sources, base_game);
            return out;
        },
        [services, parent, hak_folder, user_folder, game_root](QFuture<Searched> finished) {
            QWidget* over = parent.get();
            guarded(over, RESCUE_FAILED, [&] {
                const Searched searched = brinmarch::result_of(std::move(finished));
                offer_rescue(*services, over, searched.scan, searched.nwscript_found, hak_folder, user_folder,
                             game_root);
            });
        });
}

// Lets the player choose among the orphaned powers. The dialog gets two callbacks: compile_power
// ports one tag at a time and touches no session, and finalize stages the ported powers as one
// edit. Everything needed comes in as a parameter, so no RepairActions object has to be alive.
void RepairActions::offer_rescue(WindowServices& services, QWidget* over, const RescueScan& scan,
                                 bool nwscript_found, const QString& hak_folder, const QString& user_folder,
                                 const std::optional<QString>& game_root)
{
    if (scan.orphans.empty()) {
        inform(over, QStringLiteral("Nothing to rescue"),
               QStringLiteral(
                   "No item on this character has a scripted power that is missing its script in this "
                   "save."));
        return;
    }

    // Shared, because compile_power keeps it for use on the worker. Only the first match of a tag
    // is kept: emplace() ignores a later one with the same tag.
    auto matches = std::make_shared<std::map<QString, SourceMatch>>();
    for (const SourceMatch& match : scan.matches)
        matches->emplace(match.tag, match);
    // Without nwscript.nss nothing could compile, so the player is not asked about running a
    // compiler either.
    const std::shared_ptr<Compiler> compiler =
        nwscript_found ? find_compiler_asking(over, game_root) : std::shared_ptr<Compiler>();

    // Runs on the worker: plain values only.
    CompilePower compile_power;
    if (compiler) {
        const QString modules = QDir(user_folder).filePath(QStringLiteral("modules"));
        // The pointer is shared by all copies of the callback, and the optional inside stays empty
        // until the first port needs the list.
        auto haks = std::make_shared<std::optional<QStringList>>();
        compile_power = [compiler, matches, modules, hak_folder, haks](const QString& tag) -> PortAnswer {
            // An exception becomes the answer for this one tag, so a failing power is reported
            // with its reason and does not cut off the others.
            try {
                const auto found = matches->find(tag);
                if (found == matches->end())
                    return {false, QStringLiteral("nothing was found to port"), std::nullopt};
                // The folder is listed once and the list reused for later tags. There is no lock
                // around it, so the calls must come one after another.
                if (!*haks) *haks = sorted_files(hak_folder, QStringLiteral("*.hak"));
                const CompileControl control;
                const CompileFunction compile = [&](const QString& source, const ScriptLibrary& library) {
                    return compiler->compile(source, library, &control);
                };
                PortOutcome port = port_branch(found->second, modules, **haks, compile, &control);
                if (port.ported) return {true, QStringLiteral("compiled"), std::move(port.ported)};
                return {false, port.error, std::nullopt};
            } catch (const std::exception& e) {
                return {false, QString::fromUtf8(e.what()), std::nullopt};
            }
        };
    }
    const FinalizeRescue finalize = [&services, hak_folder](const std::vector<SourceMatch>& chosen,
                                                            const QStringList& failures) -> RescueOutcome {
        // Stays empty when nothing was chosen; no edit is staged then, and rescue_report() gets a
        // null summary.
        std::optional<RescueSummary> summary;
        if (!chosen.empty()) {
            // Returns the error as text, which goes into the outcome handed to the dialog. All
            // chosen powers go into a single edit.
            const std::optional<QString> error = stage_edit_reporting(services, [&](SaveEditor& s) {
                summary = apply_rescue(s, chosen, hak_folder, rescue_hak_name_for(source_name(s)));
            });
            if (error) {
                // The ports that failed before still say why.
                QString body = *error;
                if (!failures.isEmpty()) body += QStringLiteral("\n\nCould not port:\n") + bullets(failures);
                return {false, QStringLiteral("Couldn't rescue"), body};
            }
        }
        return rescue_report(summary ? &*summary : nullptr, failures);
    };
    // Three cases: refused with a reason when nwscript.nss is missing, offered when a compiler was
    // found, and not offered when there is none or the player declined it.
    const CompileOffer offer =
        !nwscript_found ? CompileOffer::refused(QStringLiteral(
                          "the game's nwscript.nss was not found, which every script needs: set the "
                          "Game installation folder in Settings…"))
                    : CompileOffer(bool(compiler));
    RescuePowerDialog dialog(scan.orphans, *matches, scan.tagbased, offer, compile_power, finalize, over);
    // The check runs whenever the dialog calls it, against the session as it stands at that
    // moment. Only a SaveEditError turns into a refusal text; any other exception goes on to the
    // caller.
    dialog.set_refusal([&services]() -> std::optional<QString> {
        try {
            check_hak_list_extendable(services.session());
        } catch (const SaveEditError& e) {
            return QString::fromUtf8(e.what());
        }
        return std::nullopt;
    });
    run_modal(dialog);
}

// One rescued power is enough for success: with 2 powers and 1 failure the outcome is true and the
// failure is listed below. A null summary or one with 0 powers gives "Couldn't rescue" if there
// are failures and "Nothing rescued" if there are none.
RescueOutcome rescue_report(const RescueSummary* summary, const QStringList& failures)
{
    if (summary && summary->powers > 0) {
        QString body =
            QStringLiteral("Bundled %1 script(s) for %2 power(s) into a hak and added it to this save's "
                           "hak list. Save the game to keep it, then activate the item in-game to use "
                           "the power. If it doesn't fire, the script may rely on content from its home "
                           "module that this one lacks.")
                .arg(summary->scripts)
                .arg(summary->powers);
        if (!failures.isEmpty()) body += QStringLiteral("\n\nCould not port:\n") + bullets(failures);
        return {true, QStringLiteral("Powers rescued"), body};
    }
    if (!failures.isEmpty())
        return {false, QStringLiteral("Couldn't rescue"),
                QStringLiteral("No power could be ported:\n") + bullets(failures)};
    return {false, QStringLiteral("Nothing rescued"), QStringLiteral("No power was rescued.")};
}

// Returns the source that was set before, so a caller can put it back. Setting an empty one brings
// back the system search.
CompilerSearchSource set_compiler_search_source(CompilerSearchSource source)
{
    return std::exchange(compiler_search_source(), std::move(source));
}

// Affects jobs started from now on; the previous hook is returned so it can be restored.
ToolJobHook set_tool_job_hook(ToolJobHook hook)
{
    return std::exchange(tool_job_hook(), std::move(hook));
}

// An empty source brings back default_script_path(); the previous one is returned.
RecomputeScriptSource set_recompute_script_source(RecomputeScriptSource source)
{
    return std::exchange(recompute_script_source(), std::move(source));
}

// ---- Removals

namespace
{

struct Removal {
    QString nothing;  // when the manifest lists nothing
    QString title;    // of the question
    QString question; // with the number of listed haks
};

// What the appearance removal offers: the manifest's names, and the fix's own haks once an
// unreadable manifest was set aside.
QStringList appearance_haks_listed(const QString& hak_folder)
{
    // A hak can be in the manifest and also be found by removable_haks(). Without the next step it
    // would count twice in the number the question shows.
    QStringList names = hak_manifest(hak_folder) + removable_haks(hak_folder);
    names.removeDuplicates();
    return names;
}

// Shared course of both removals: report an empty list, ask, delete, report. `remove` is called
// only for a list that is not empty and only after a Yes, and the question text needs a %1 for the
// number of haks.
void remove_listed(WindowServices& services, QWidget* parent, const QStringList& listed, const Removal& texts,
                   const std::function<int()>& remove)
{
    if (listed.isEmpty()) {
        inform(parent, NOTHING_TO_REMOVE, texts.nothing);
        return;
    }
    if (message(parent, QMessageBox::Question, texts.title, texts.question.arg(listed.size()),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    int removed = 0;
    const bool ok = guarded(parent, REMOVE_FAILED, [&] { removed = remove(); });
    // The buttons follow what is left on disk, also after a failure.
    services.notify_changed();
    // The count shown is what `remove` returned, not the length of the list. After a failure it
    // was never assigned, so no count is shown.
    if (ok) inform(parent, QStringLiteral("Removed"), QStringLiteral("Deleted %1 hak file(s).").arg(removed));
}

} // namespace

void RepairActions::remove_appearance_hak()
{
    // The list below depends on this step, so if setting the manifest aside fails, nothing is
    // offered for deletion.
    if (!guarded(m_parent, REMOVE_FAILED, [&] { set_aside_appearance_manifest(); })) return;
    const std::optional<QString> hak_folder = m_services.hak_dir();
    // The callback dereferences hak_folder without a test. That relies on the list being empty
    // when there is no folder, in which case remove_listed() returns before calling it.
    remove_listed(
        m_services, m_parent, hak_folder ? appearance_haks_listed(*hak_folder) : QStringList(),
        {QStringLiteral("No appearance hak from this editor was found."),
         QStringLiteral("Remove extracted art?"),
         QStringLiteral("Delete the %1 appearance hak(s) this editor created in your hak folder? Saves "
                        "that use them will show default pictures again until re-extracted. Your saves "
                        "are not otherwise changed.")},
        [&] { return remove_haks(*hak_folder); });
}

void RepairActions::remove_rescued_powers()
{
    const std::optional<QString> hak_folder = m_services.hak_dir();
    // The same rule holds here: no folder means an empty list, and the callback is then not
    // reached.
    remove_listed(
        m_services, m_parent, hak_folder ? rescue_hak_manifest(*hak_folder) : QStringList(),
        {QStringLiteral("No rescue hak from this editor was found."),
         QStringLiteral("Remove rescued powers?"),
         QStringLiteral("Delete the %1 rescue hak(s) this editor created in your hak folder? Saves that "
                        "use them lose the rescued power again until re-rescued. Your saves are not "
                        "otherwise changed.")},
        [&] { return remove_rescue_haks(*hak_folder); });
}

bool RepairActions::has_appearance_hak() const
{
    const std::optional<QString> hak_folder = m_services.hak_dir();
    // An unreadable manifest counts even when no hak is listed, so the removal stays on offer;
    // running it is what sets that manifest aside.
    return hak_folder && (!appearance_haks_listed(*hak_folder).isEmpty() || hak_manifest_unreadable(*hak_folder));
}

bool RepairActions::has_rescue_hak() const
{
    const std::optional<QString> hak_folder = m_services.hak_dir();
    return hak_folder && !rescue_hak_manifest(*hak_folder).isEmpty();
}

} // namespace quillmoor::ui
