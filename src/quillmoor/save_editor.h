#pragma once

#include "brinmarch/formats/gff.h"
#include "quillmoor/errors.h"
#include "quillmoor/pending_change.h"
#include "quillmoor/save_game.h"

#include <any>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brinmarch {
class ErfReader;
struct ErfPlan;
}

namespace quillmoor {

using brinmarch::Bytes;
using brinmarch::Gff;
using brinmarch::GffStruct;

class SaveEditor;

// How a logged removal renumbers the entries after it, so a later row's key can be walked back.
struct ListRemoval {
    QString kind;   // the row kind whose keys it renumbers ("raw", "area-item")
    QString target; // the first element of those keys (a resource or an area resref)
    GffPath list_path;
    int index = 0;
};

// Removal of an item property, which renumbers the later properties of that item.
struct PropertyRemoval {
    std::optional<QString> area; // none for the player's items
    GffPath item_path;
    int index = 0;
};

// A place a command edits: the row kind's scope, its target and the path within it.
struct CommandAddress {
    QString kind;
    QString target;
    GffPath path;
    std::optional<int> property; // an item property's index, when it addresses one
};

// One logged call of an edit operation. Commands are immutable once logged and are run again
// on every replay; the session compares them by identity.
class Command {
public:
    virtual ~Command() = default;
    virtual const char* name() const = 0;
    virtual void run(SaveEditor& editor) const = 0;
    // Consecutive commands with one key collapse into the newest.
    virtual std::optional<ChangeKey> coalescing_key() const { return std::nullopt; }
    virtual std::optional<ListRemoval> list_removal() const { return std::nullopt; }
    virtual std::optional<PropertyRemoval> property_removal() const { return std::nullopt; }
    // The entries of lists it edits; used to refuse a discard that would re-point it.
    virtual std::vector<CommandAddress> addresses() const { return {}; }
};

// An edit operation's arguments, stored by value. `A` provides `static constexpr const char*
// NAME` and `void apply(SaveEditor&) const`, and optionally `coalescing_key()`,
// `list_removal()`, `property_removal()` and `addresses()`.
template <class A> class RecordedCommand final : public Command {
public:
    explicit RecordedCommand(A a) : args(std::move(a)) {}
    const A args;

    const char* name() const override { return A::NAME; }
    void run(SaveEditor& editor) const override { args.apply(editor); }
    std::optional<ChangeKey> coalescing_key() const override
    {
        if constexpr (requires { args.coalescing_key(); })
            return args.coalescing_key();
        else
            return std::nullopt;
    }
    std::optional<ListRemoval> list_removal() const override
    {
        if constexpr (requires { args.list_removal(); })
            return args.list_removal();
        else
            return std::nullopt;
    }
    std::optional<PropertyRemoval> property_removal() const override
    {
        if constexpr (requires { args.property_removal(); })
            return args.property_removal();
        else
            return std::nullopt;
    }
    std::vector<CommandAddress> addresses() const override
    {
        if constexpr (requires { args.addresses(); })
            return args.addresses();
        else
            return {};
    }
};

using CommandPtr = std::shared_ptr<const Command>;

// The edit session over one save. Every edit goes to decoded copies of the save's GFF
// resources; the save on disk is only read until `save_as` writes a new folder. Undo, redo
// and discard rebuild the state from disk by replaying the command log.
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
    bool has_character_edits() const;
    // The staged player.bic serialised, when character edits are staged and it is readable.
    std::optional<Bytes> staged_character_bytes();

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
    bool can_undo() const { return !m_log.empty(); }
    bool can_redo() const { return !m_redo.empty(); }
    int undone_count() const { return int(m_redo.size()); }
    std::vector<PendingChange> undone_changes() const;
    bool undo();
    bool redo();
    void discard();
    bool discard_change(const QString& kind, const ChangeKey& key);
    const std::vector<CommandPtr>& command_log() const { return m_log; }

    // --- writing
    // Writes the staged save to `destination` (a new folder, or with `overwrite` the save's
    // own folder, the old one moved into `backups_dir` or deleted when none is given).
    SaveGame save_as(const QString& destination, bool overwrite = false,
                     const std::optional<QString>& backups_dir = std::nullopt);

    // --- for the edit families
    template <class A> void record(A args) { record_command(std::make_shared<RecordedCommand<A>>(std::move(args))); }
    void record_command(CommandPtr command);
    bool recording() const { return m_recording; }
    void stage(PendingChange row);
    bool unstage(const QString& kind, const ChangeKey& key);
    const PendingChange* staged(const QString& kind, const ChangeKey& key) const;
    // The rows themselves, for families that re-point keys after a list removal.
    Ledger& ledger();
    void mark_character_dirty();
    void mark_area_dirty(const QString& resref);
    void mark_raw_dirty(const QString& resref, int res_type);
    // Numbers structural rows; starts again at 1 after every reset.
    int next_sequence();
    // A fresh ObjectId above the largest below 0x7F000000 in module.ifo; restarts on reset.
    std::int64_t new_object_id();
    // State a family keeps until the next reset (its originals, say).
    template <class T> T& family_state(const std::string& family)
    {
        std::any& slot = family_slot(family);
        if (!slot.has_value())
            slot = T{};
        return std::any_cast<T&>(slot);
    }
    brinmarch::ErfReader& archive_reader() { return *m_reader; }

    // Rebuilds the staged state from disk and runs the log again.
    void replay();

private:
    struct Staged;
    struct Pin {
        qint64 size = -1;
        qint64 mtime_ns = 0;
        bool operator==(const Pin&) const = default;
    };

    std::any& family_slot(const std::string& family);
    void reset();
    void run_log(const std::vector<CommandPtr>& log);
    void check_unchanged_on_disk() const;
    void pin(std::optional<Pin>& slot, const QString& path);
    Bytes read_archive_resource(const QString& resref, int res_type, const QString& missing_message);
    std::vector<ChangeRef> watched_keys(const ChangeRef& now) const;
    std::vector<size_t> commands_touching(const std::vector<ChangeRef>& watched);
    void refuse_repointing_discard(const std::vector<size_t>& culprits) const;
    // Writes the staging folder; returns how its archive was laid out.
    brinmarch::ErfPlan write_staging(const QString& staging, const std::map<std::pair<QString, int>, Bytes>& archive,
                                     const std::map<QString, Bytes>& files);
    void verify_staging(const QString& staging, const brinmarch::ErfPlan& plan,
                        const std::map<std::pair<QString, int>, Bytes>& archive, const std::map<QString, Bytes>& files);
    std::map<std::pair<QString, int>, Bytes> archive_replacements();
    std::map<QString, Bytes> file_replacements();

    SaveGame m_save;
    QString m_sav_path;
    std::unique_ptr<brinmarch::ErfReader> m_reader;
    std::unique_ptr<Staged> m_state;

    std::vector<CommandPtr> m_log;
    std::vector<CommandPtr> m_redo;
    std::vector<std::vector<PendingChange>> m_undone_groups;
    bool m_recording = true;
    int m_depth = 0;
    std::optional<Pin> m_sav_pin;
    std::optional<Pin> m_bic_pin;
};

// Whether `name` may name a save folder on every platform the game runs on; the reason when
// it may not.
std::optional<QString> invalid_save_name_reason(const QString& name);

} // namespace quillmoor
