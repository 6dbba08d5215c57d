#pragma once

#include "brinmarch/formats/gff.h"
#include "quillmoor/errors.h"
#include "quillmoor/save/save_game.h"
#include "quillmoor/save/save_identity.h"
#include "quillmoor/session/edit_paths.h"
#include "quillmoor/session/pending_change.h"

#include <QList>

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace brinmarch {
class ErfReader;
struct ErfResource;
} // namespace brinmarch

namespace quillmoor {

using brinmarch::Bytes;
using brinmarch::Gff;
using brinmarch::GffStruct;

class SaveEditor;

// One logged call of an edit operation: its arguments, kept by value, run again on every replay.
// Logged commands are immutable and compared by identity.
//
// The renumbering contract, which lets the session walk ledger keys back across the log and
// refuse a discard that would send a later command to another entry, without knowing any
// family:
// - A command that inserts an entry into a list, appends one (an insertion at the old length)
//   or removes one says so while it runs, through `SaveEditor::renumber`, once per list entry
//   it inserts or removes, in the order it does so. Dropping a whole ClassList entry is a
//   removal from the player's ClassList like any other: every row and command addressing a
//   later class index moves with it. The session re-points the staged rows whose key slots run
//   through that list (dropping those that pointed into a removed entry); the family re-points
//   only its own state, such as its originals, with `renumbered` or `renumbered_key`.
// - `addresses()` returns every list entry the command reads or changes by index, as the
//   save stood just before it ran, each with the index of every list step on its path: a field
//   edit the path of its field, a property edit the item's path followed by
//   ("PropertiesList", index), a spell edit ("ClassList", class index), a removal the removed
//   entry, an insertion at a given index the entry at that index. An append names only the
//   list (its last step without an index), since it addresses the end whatever the end is.
// - Rows are staged with `PendingChange::slots` naming where their keys point, so the session
//   can follow a row through later renumberings.
class Command {
public:
    virtual ~Command() = default;
    virtual const char* name() const = 0;
    virtual void run(SaveEditor& editor) const = 0;
    // Consecutive commands with one key collapse into one: the newest, or what it makes of the
    // two when it sets only some of its target's values.
    virtual std::optional<ChangeKey> coalescing_key() const { return std::nullopt; }
    // The one command standing for `older` and then this one (same key); null for this one alone.
    virtual std::shared_ptr<const Command> coalesced_after(const Command& older) const
    {
        (void)older;
        return nullptr;
    }
    virtual std::vector<SaveAddress> addresses() const { return {}; }
};

// An edit operation's arguments, stored by value. `A` provides `static constexpr const char*
// NAME` and ` apply(SaveEditor&) const` (whose result `SaveEditor::record` hands back), and
// optionally `coalescing_key()`, `after(const A& older)` (the arguments of the two calls as one)
// and `addresses()`.
template <class A> class RecordedCommand final : public Command {
public:
    explicit RecordedCommand(A a) : args(std::move(a)) {}
    const A args;

    const char* name() const override { return A::NAME; }
    void run(SaveEditor& editor) const override { (void)args.apply(editor); }
    std::optional<ChangeKey> coalescing_key() const override
    {
        if constexpr (requires { args.coalescing_key(); })
            return args.coalescing_key();
        else
            return std::nullopt;
    }
    std::shared_ptr<const Command> coalesced_after(const Command& older) const override
    {
        if constexpr (requires { args.after(args); }) {
            if (const auto* same = dynamic_cast<const RecordedCommand*>(&older))
                return std::make_shared<const RecordedCommand>(args.after(same->args));
        }
        return nullptr;
    }
    std::vector<SaveAddress> addresses() const override
    {
        if constexpr (requires { args.addresses(); })
            return args.addresses();
        else
            return {};
    }
};

using CommandPtr = std::shared_ptr<const Command>;

// A step of the log (one edit, or a level's or a repair's edits together) that no longer applies
// to the save as it is on disk now: the rows it had staged, and why it was refused.
struct RefusedStep {
    std::vector<PendingChange> rows;
    QString command; // the edit's own name, for a step that had staged no row
    QString reason;
};

// What discarding one ledger row takes with it: every staged row it drops or changes (the one
// asked for among them), and the row the step it was staged in filed first (a level's own row).
struct DiscardScope {
    std::vector<PendingChange> rows;
    PendingChange step;
};

// The edit session over one save. Every edit goes to decoded copies of the save's GFF
// resources; the save on disk is only read until `save_as` writes a new folder, and each tree is
// decoded from it once. Undo and discard rebuild the state by replaying the command log from the
// nearest checkpoint (a copy of the staged state, sharing what did not change since, kept at
// every position near the present and ever more sparsely farther back) or from the trees as
// decoded; redo runs the undone commands on from the state as it stands.
class SaveEditor {
public:
    explicit SaveEditor(SaveGame save);
    ~SaveEditor();
    SaveEditor(const SaveEditor&) = delete;
    SaveEditor& operator=(const SaveEditor&) = delete;

    const SaveGame& save() const { return m_save; }

    // --- the ledger
    bool has_edits() const;
    std::vector<PendingChange> pending_changes() const;
    size_t pending_count() const;
    // The staged rows themselves, valid until the next edit, undo, redo or discard: for reading
    // a few rows without copying them all.
    const Ledger& pending_ledger() const;
    // Changes whenever rows are staged, through edits, undo, redo and discards (a replay that
    // files the same rows again changes it too): a view that showed the rows at one revision
    // need not read them again while it holds.
    std::uint64_t pending_revision() const;
    bool has_character_edits() const;
    // The staged player.bic serialised, when character edits are staged and it is readable.
    std::optional<Bytes> staged_character_bytes();
    // An area's staged .git serialised, as a commit would write it; none while it is unedited.
    std::optional<Bytes> staged_area_bytes(const QString& resref);

    // --- the trees, decoded on first use and kept until the next reset
    Gff& module_tree();
    GffStruct& module_root() { return module_tree().root; }
    // The loose player.bic, or null when the save has none or it cannot be decoded.
    Gff* player_bic_tree();
    // module.ifo, then player.bic when it is readable: where character edits go.
    std::vector<Gff*> character_trees();
    Gff& area_tree(const QString& resref);
    // Any GFF resource of the archive; an area's .git is the tree area_tree gives.
    Gff& resource_tree(const QString& resref, int res_type);

    static GffStruct& player_struct(Gff& tree);
    static GffStruct& item_at(GffStruct& player, const GffPath& path);
    static GffStruct& property_at(GffStruct& item, int index);

    // --- undo, redo, discard
    // A discard of one row is a step like an edit: undo brings the row back and redo drops it again.
    bool can_undo() const { return !m_log.empty() || discard_on_top(); }
    bool can_redo() const { return !m_redo.empty() || !m_redo_discards.empty(); }
    int undone_count() const { return int(m_redo.size()); }
    std::vector<PendingChange> undone_changes() const;
    bool undo();
    bool redo();
    void discard();
    // Drops the row and everything staged with it in one step (a level, a repair). When that is
    // more than the row itself and `confirm` is given, it hears what would go, and nothing goes
    // unless it answers true. False when nothing was discarded.
    using DiscardConfirm = std::function<bool(const DiscardScope&)>;
    bool discard_change(const QString& kind, const ChangeKey& key, const DiscardConfirm& confirm = {});
    const std::vector<CommandPtr>& command_log() const { return m_log; }

    // --- writing
    // Writes the staged save to `destination` (a new folder, or with `overwrite` the save's
    // own folder, the old one moved into `backups_dir` or deleted when none is given).
    // `progress`, when given, hears how many bytes of the work are done out of a total, on the
    // thread that runs the commit; it may run off the GUI thread while nothing else uses the
    // session.
    using CommitProgress = std::function<void(qint64 done, qint64 total)>;
    SaveGame save_as(const QString& destination, bool overwrite = false,
                     const std::optional<QString>& backups_dir = std::nullopt, const CommitProgress& progress = {});
    // Reads the save again as it is on disk now (after the game saved over it) and runs the log
    // over it, one step at a time: a step that no longer applies is left out and returned, with
    // why. Redo and the undone rows are forgotten. Nothing changes when the save cannot be read.
    std::vector<RefusedStep> reread_from_disk();
    // Waits until the session holds what the save's files held as it first read them, which it
    // takes in the background: until then, a file touched on disk without being changed counts
    // as changed.
    void settle_identity();
    // Frees at once what the presses so far set aside to free later, and returns when it is
    // freed: for reading what a session holds.
    void settle_freeing();

    // A point in the log to come back to. A flow of several recorded calls (a level-up, adding
    // a hak, a repair's decisions) takes a mark first and rolls back to it when a later call
    // fails, so nothing half-done stays staged or is offered to redo.
    // Taking a mark changes nothing: every screen edit takes one, and a later edit of the same
    // target still coalesces with the one before the mark.
    struct Mark {
        size_t log_size = 0;
        CommandPtr last; // the newest command at the mark, to tell a log that was rewound
    };
    Mark mark() const;
    // Drops every command logged after `mark` (and puts back the one a later edit coalesced
    // with), clears redo and the undone rows, and replays. When nothing was logged since the mark
    // it changes nothing, so a refused single edit keeps the redo list.
    void rollback_to(const Mark& mark);

    // A flow of several recorded calls (a level-up, a re-class, a repair's decisions) is one
    // undo step: undo and redo take its calls together, and discarding a row that one of them
    // made discards the whole flow. The calls recorded while a Flow lives belong to it; a flow
    // opened inside another joins it. A flow's calls never coalesce with calls outside it.
    class Flow {
    public:
        explicit Flow(SaveEditor& editor);
        ~Flow();
        Flow(const Flow&) = delete;
        Flow& operator=(const Flow&) = delete;

    private:
        SaveEditor& m_editor;
    };

    // --- for the edit families
    // Runs the operation, logs it for replay and hands back what it returned.
    template <class A> auto record(A args)
    {
        auto command = std::make_shared<const RecordedCommand<A>>(std::move(args));
        using Result = decltype(command->args.apply(*this));
        if constexpr (std::is_void_v<Result>) {
            record_run(command, [&] { command->args.apply(*this); });
        } else {
            std::optional<Result> result;
            record_run(command, [&] { result.emplace(command->args.apply(*this)); });
            return std::move(*result);
        }
    }
    void record_command(CommandPtr command);
    // Called by a command while it runs, for every list entry it inserts or removes (see
    // Command): re-points the staged rows and notes the renumbering for the log.
    void renumber(const Renumbering& renumbering);
    bool recording() const { return m_recording; }
    void stage(PendingChange row);
    bool unstage(const QString& kind, const ChangeKey& key);
    const PendingChange* staged(const QString& kind, const ChangeKey& key) const;
    // The rows themselves; `renumber` already re-points those whose slots run through a list.
    Ledger& ledger();
    void mark_character_dirty();
    void mark_area_dirty(const QString& resref);
    void mark_raw_dirty(const QString& resref, int res_type);
    // Numbers structural rows; starts again at 1 after every reset.
    int next_sequence();
    // A fresh ObjectId above the largest below 0x7F000000 in module.ifo and every area as staged
    // and as saved, and above every id handed out since the last reset; restarts on reset, so a
    // replay hands out the same ids. Refuses when the next would be 0x7F000000, the game's "no
    // object".
    std::int64_t new_object_id();
    // Refuses, before anything is drawn, an edit that needs `count` fresh ids when fewer are left,
    // saying how many it needs and how many are left.
    void reserve_object_ids(std::int64_t count);
    // State a family keeps until the next reset (its originals, say).
    template <class T> T& family_state(const std::string& family)
    {
        std::any& slot = family_slot(family);
        if (!slot.has_value())
            slot = T{};
        return std::any_cast<T&>(slot);
    }
    // State a family keeps for the whole session: replays keep it, so what it read once (names
    // from the player's game) reads the same on every replay.
    template <class T> T& lasting_state(const std::string& family)
    {
        std::any& slot = m_lasting[family];
        if (!slot.has_value())
            slot = T{};
        return std::any_cast<T&>(slot);
    }
    brinmarch::ErfReader& archive_reader() { return *m_reader; }
    // The archive's resources in stored order, refusing a save that changed on disk since the
    // session pinned it; empty when the archive cannot be listed.
    QList<brinmarch::ErfResource> archive_resources();

    // Rebuilds the staged state from the trees as decoded and runs the whole log again.
    void replay();

    // How many commands the next undo or redo, or a discard of the row, would run again from the
    // state it starts at (a checkpoint, or the trees as decoded): a window runs a long one off
    // its thread. An estimate, never run: the spacing of the checkpoints may move before.
    enum class Replay { undo, redo, discard };
    size_t replay_length(Replay what, const QString& kind = {}, const ChangeKey& key = {});

private:
    struct Staged;
    struct Pristine;
    struct Checkpoint;
    struct Dropped;
    // What the latest whole run of the command at a log position did to the ledger: every row
    // it filed, changed or removed, with its summary after the command (none when it was gone).
    // A discard reads these to find the commands that made a row without running the log again.
    struct RowEffect {
        ChangeRef ref;
        std::optional<QString> summary;
        bool by_name = false; // filed or removed by name, not only re-pointed or dropped among others
        friend bool operator==(const RowEffect&, const RowEffect&) = default;
    };
    // The rows are never changed once kept, only replaced whole: the copies of the log's tail a
    // discard keeps for undo share them with the log instead of copying every row.
    struct CommandEffect {
        std::uint64_t prefix = 0; // the run of commands it came from (see m_log_prefixes); 0 for none
        std::shared_ptr<const std::vector<RowEffect>> kept_rows;
        const std::vector<RowEffect>& rows() const;
    };
    // What a command renumbered, shared like a CommandEffect's rows.
    using Renumberings = std::shared_ptr<const std::vector<Renumbering>>;

    std::any& family_slot(const std::string& family);
    std::int64_t areas_max_object_id();
    void reset();
    // Runs the log from `from` (its state and the commands after it), or from the trees as decoded.
    void run_log(const Checkpoint* from = nullptr);
    // Runs the log's commands from `position` on the staged state, which stands there.
    void run_forward(size_t position);
    // The state for the log as it stands, from the nearest checkpoint that still agrees with it.
    void rebuild();
    // After a failure the caller passes on: rebuilds the state for the log and, should that fail
    // too, marks the trees as not the log's and notes it in the log under `after`.
    void rebuild_after_failure(const char* after) noexcept;
    // Keeps a copy of the staged state as it stands after the log's first `position` commands,
    // when the checkpoints' spacing wants one there.
    void keep_checkpoint(size_t position);
    // Whether a checkpoint after `position` commands is kept: every one near the present, ever
    // fewer farther off.
    bool wanted_checkpoint(size_t position) const;
    // Drops the checkpoints that no longer agree with the log and redo, or that the spacing no
    // longer wants.
    void tidy_checkpoints();
    // Forgets the checkpoints of more than `position` commands.
    void drop_checkpoints_after(size_t position);
    // What names the run of the first `position` commands of the log, read on through redo.
    std::optional<std::uint64_t> prefix_at(size_t position) const;
    // Names anew every run of the log's commands longer than `position`, after a rewrite there.
    void renew_prefixes_from(size_t position);
    // Refuses a save whose archive or player.bic changed on disk since the session first read
    // it; with `whole_folder`, one where anything a commit copies changed.
    void check_unchanged_on_disk(bool whole_folder = false) const;
    // Refuses a commit during whose copy anything in the save folder was written to, changed or
    // not: the copy may hold parts of two versions of it.
    void check_untouched_while_copied() const;
    // Takes the save's identity at the first decode; later decodes check it.
    void pin_or_check();
    Bytes read_archive_resource(const QString& resref, int res_type, const QString& missing_message);
    void record_run(const CommandPtr& command, const std::function<void()>& first_run);
    // Moves the newest `count` commands of the log onto the redo stack, and back.
    void move_to_redo(size_t count);
    void move_to_log(size_t count);
    void start_running(size_t position);
    // Keeps what the outermost command renumbered and did to the ledger, once its run went through.
    void finish_running();
    void abandon_running();
    // Whether the effect kept for a log position came from the run of the log as it stands.
    bool effect_known(size_t position) const;
    // Sets aside what a press no longer needs: a checkpoint, freed on a thread of its own, and
    // the commands and rows it took off redo, freed a slice at a time by the presses after it.
    void drop_later(std::unique_ptr<Checkpoint> checkpoint);
    void drop_redo_later();
    // Hands the checkpoints set aside to the thread that frees them.
    void hand_dropped_checkpoints();
    void release_some_dropped();
    void run_command(size_t position);
    const std::vector<Renumbering>& renumberings_of(size_t position) const;
    // Where the newest undo step of the log starts: its flow's first command, or the newest one.
    size_t newest_step_start() const;
    std::vector<std::optional<ChangeRef>> watched_keys(const ChangeRef& now) const;
    std::vector<size_t> commands_touching(const std::vector<std::optional<ChangeRef>>& watched);
    void refuse_repointing_discard(const std::vector<size_t>& culprits) const;
    // The log from `from` on, with what each of its commands last did: what a discard rewrote,
    // put back when the discard is declined or undone.
    struct LogTail {
        size_t from = 0;
        std::vector<CommandPtr> log;
        std::vector<std::uint64_t> flows, prefixes;
        std::vector<Renumberings> renumbered;
        std::vector<CommandEffect> effects;
    };
    // A discard of one row as a step of undo: the log as it was, the commands it took out, and
    // the log it left (its length and newest command, to tell it still stands).
    struct DiscardStep {
        LogTail before;
        std::vector<CommandPtr> removed;
        size_t size_after = 0;
        CommandPtr last_after;
        size_t redo_size = 0; // once undone: the redo stack's length under it
    };
    LogTail tail_from(size_t from) const;
    void put_back(LogTail tail);
    // Takes `removed` out of the log and rebuilds; the log as it was stays when that fails.
    void remove_commands(const std::vector<CommandPtr>& removed, size_t from);
    bool discard_on_top() const;
    void undo_discard();
    void redo_discard();
    std::map<std::pair<QString, int>, Bytes> archive_replacements();
    std::map<QString, Bytes> file_replacements();

    SaveGame m_save;
    QString m_sav_path;
    std::unique_ptr<brinmarch::ErfReader> m_reader;
    std::unique_ptr<Staged> m_state;

    std::vector<CommandPtr> m_log;
    std::vector<CommandPtr> m_redo;
    std::vector<std::unique_ptr<Checkpoint>> m_checkpoints; // by position, the lowest first
    // Each run of the log's first i + 1 commands has its own number, kept while the run stays as
    // it is (undo and redo carry it), so a checkpoint knows the run it was laid after.
    std::vector<std::uint64_t> m_log_prefixes;
    std::vector<std::uint64_t> m_redo_prefixes;
    std::uint64_t m_prefixes_made = 0;
    // What the command at each log position renumbered when it last ran, in order.
    std::vector<Renumberings> m_renumbered;
    std::unique_ptr<Pristine> m_pristine;
    // Set while a rebuild runs and left set when one fails: such a state is never checkpointed.
    bool m_state_partial = false;
    // The flow each command of the log and of the redo stack belongs to; 0 for none.
    std::vector<std::uint64_t> m_log_flows;
    std::vector<std::uint64_t> m_redo_flows;
    std::uint64_t m_open_flow = 0;
    std::uint64_t m_flows_opened = 0;
    int m_flow_depth = 0;
    std::vector<std::vector<PendingChange>> m_undone_groups;
    std::vector<DiscardStep> m_discards;      // oldest first
    std::vector<DiscardStep> m_redo_discards; // undone ones, the most recently undone last
    std::map<std::string, std::any> m_lasting;
    bool m_recording = true;
    int m_depth = 0;
    std::optional<size_t> m_running_at; // the log position of the outermost command running now
    std::vector<Renumbering> m_running_renumbered; // what it renumbered so far
    std::vector<LedgerTouch> m_running_touches;    // and the rows it touched so far
    std::vector<CommandEffect> m_effects;          // by log position, as m_renumbered
    std::unique_ptr<Dropped> m_dropped;
    std::optional<std::int64_t> m_areas_max_object_id; // read from disk once per session
    std::unique_ptr<SaveIdentity> m_identity; // the save as first read; none until then
};

} // namespace quillmoor
