/*
 * Keeps a save's parsed trees in memory, lets commands change them, and logs each outermost
 * command so that undo, redo and discarding one change can rebuild the result. Nothing is reversed
 * in place: the staged state is thrown away and the log runs again on trees read afresh from disk.
 * The trees are read when first asked for, and the files they come from are pinned at that moment,
 * because a replay is only sound on the same files. Commands also file rows in the ledger and mark
 * what they dirtied, all of it state that a replay builds anew.
 */
#include "quillmoor/save_editor.h"

#include "brinmarch/formats/erf_reader.h"
#include "quillmoor/edit_paths.h"
#include "quillmoor/save_editor_state.h"

#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <set>

namespace quillmoor {

using namespace brinmarch;



namespace {

constexpr int RES_IFO = 2014;
constexpr int RES_GIT = 2023;
// Ids from this value up are passed over when the largest id in use is sought, so one of them
// cannot push the new ids up past it.
constexpr std::int64_t OBJECT_ID_LIMIT = 0x7F000000;

// Size and modification time stand for the file's content. The error_code overloads turn a missing
// or unreadable file into none instead of an exception.
std::optional<std::pair<qint64, qint64>> identity_of(const QString& path)
{
    std::error_code ec;
    const std::filesystem::path p(path.toStdString());
    const auto size = std::filesystem::file_size(p, ec);
    if (ec)
        return std::nullopt;
    const auto time = std::filesystem::last_write_time(p, ec);
    if (ec)
        return std::nullopt;
    // Counted from the file clock's own epoch, so the number is only good for comparing with
    // another one from this function.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    return std::make_pair(qint64(size), qint64(ns));
}

// Walks nested structs and lists to the bottom, raising `best` as it goes; the caller sets its
// starting value. Starting at 0, the ids 5, 12 and 0x7F000001 give 12.
void largest_object_id(const GffStruct& s, std::int64_t& best)
{
    for (const auto& e : s.fields) {
        const GffValue& v = e.field.value;
        if (e.label == "ObjectId") {
            if (const auto* i = std::get_if<std::int64_t>(&v); i && *i < OBJECT_ID_LIMIT)
                best = std::max(best, *i);
        } else if (const auto* box = std::get_if<Box<GffStruct>>(&v)) {
            largest_object_id(**box, best);
        } else if (const auto* list = std::get_if<GffList>(&v)) {
            for (const GffStruct& child : list->structs)
                largest_object_id(child, best);
        }
    }
}

} // namespace

SaveEditor::SaveEditor(SaveGame save) : m_save(std::move(save))
{
    const std::optional<QString> sav = m_save.sav_path();
    if (!sav)
        throw SaveEditError(QStringLiteral("save has no .sav file"));
    m_sav_path = *sav;
    m_reader = std::make_unique<ErfReader>();
    m_state = std::make_unique<Staged>();
}

SaveEditor::~SaveEditor() = default;

// ---------------------------------------------------------------------------------------------
// The ledger

bool SaveEditor::has_edits() const { return !m_state->ledger.empty(); }

std::vector<PendingChange> SaveEditor::pending_changes() const { return m_state->ledger.rows(); }

bool SaveEditor::has_character_edits() const { return m_state->character_dirty; }

// None has two meanings here: no character edits, or edits with no readable character file beside
// the archive to write them into.
std::optional<Bytes> SaveEditor::staged_character_bytes()
{
    if (!m_state->character_dirty)
        return std::nullopt;
    Gff* bic = player_bic_tree();
    if (!bic)
        return std::nullopt;
    return write_gff(*bic);
}

void SaveEditor::stage(PendingChange row) { m_state->ledger.stage(std::move(row)); }

bool SaveEditor::unstage(const QString& kind, const ChangeKey& key) { return m_state->ledger.remove(kind, key); }

const PendingChange* SaveEditor::staged(const QString& kind, const ChangeKey& key) const
{
    return m_state->ledger.find(kind, key);
}

void SaveEditor::mark_character_dirty() { m_state->character_dirty = true; }

// Lower case, as area_tree keys its trees, so both name an area alike however the caller spells
// it.
void SaveEditor::mark_area_dirty(const QString& resref) { m_state->dirty_areas.insert(resref.toLower()); }

// Sorts resources the way resource_tree does: a raw edit of an area or of the module changes the
// shared tree, so it has to raise that tree's own flag and not a separate raw one.
void SaveEditor::mark_raw_dirty(const QString& resref, int res_type)
{
    const QString lower = resref.toLower();
    if (res_type == RES_GIT)
        m_state->dirty_areas.insert(lower);
    else if (res_type == RES_IFO && lower == QLatin1String("module"))
        m_state->character_dirty = true;
    else
        m_state->raw_dirty.insert({lower, res_type});
}

// The counter is part of the staged state, so a replay starts it over and the same commands get
// the same numbers again.
int SaveEditor::next_sequence() { return ++m_state->sequence; }

// The module tree is searched on the first call only, then the kept maximum counts up: with 41 the
// largest, the calls give 42, 43 and so on. A reset forgets the maximum, so a replay hands out the
// same ids in the same order.
std::int64_t SaveEditor::new_object_id()
{
    if (!m_state->max_object_id) {
        std::int64_t best = 0;
        largest_object_id(module_root(), best);
        m_state->max_object_id = best;
    }
    return ++*m_state->max_object_id;
}

// The slot goes with the staged state, so a reference to it must not be held across an undo, redo
// or discard.
std::any& SaveEditor::family_slot(const std::string& family) { return m_state->families[family]; }

// ---------------------------------------------------------------------------------------------
// The trees

void SaveEditor::pin(std::optional<Pin>& slot, const QString& path)
{
    // The first pin stands. Taking a new one at a later read would accept a file that changed in
    // between as the one editing began with.
    if (slot)
        return;
    if (const auto id = identity_of(path))
        slot = Pin{id->first, id->second};
}

// A file that was not pinned is not compared, as nothing was read from it. A pinned one that has
// gone, or that the save no longer names, counts as changed.
void SaveEditor::check_unchanged_on_disk() const
{
    auto changed = [](const std::optional<Pin>& pin, const std::optional<QString>& path) {
        if (!pin)
            return false;
        const auto id = path ? identity_of(*path) : std::nullopt;
        return !id || Pin{id->first, id->second} != *pin;
    };
    if (changed(m_sav_pin, m_sav_path) || changed(m_bic_pin, m_save.player_bic()))
        throw SaveEditError(QStringLiteral(
            "the save changed on disk since editing began; discard the changes and reopen it"));
}

Bytes SaveEditor::read_archive_resource(const QString& resref, int res_type, const QString& missing_message)
{
    // Pinned ahead of the read: if the file is replaced while it is being read, the pin holds the
    // older identity and the next check notices.
    pin(m_sav_pin, m_sav_path);
    return read_save_resource(*m_reader, m_sav_path, resref, res_type, missing_message);
}

// Assigned only once the read and parse succeed, so a failure leaves it unset and the next call
// tries again. The reference lasts until the next reset.
Gff& SaveEditor::module_tree()
{
    if (!m_state->module)
        m_state->module = read_gff(read_archive_resource(QStringLiteral("module"), RES_IFO,
                                                         QStringLiteral("save has no module.ifo")));
    return *m_state->module;
}

Gff* SaveEditor::player_bic_tree()
{
    if (!m_state->bic_tried) {
        // Set before the attempt, so a missing or unreadable file is tried once per staged state
        // and then stays null.
        m_state->bic_tried = true;
        if (const std::optional<QString> path = m_save.player_bic()) {
            QFile file(*path);
            if (file.open(QIODevice::ReadOnly)) {
                pin(m_bic_pin, *path);
                try {
                    m_state->bic = read_gff(read_save_file(file));
                } catch (const FormatError&) {
                    m_state->bic.reset(); // an unreadable mirror is left alone
                }
            }
        }
    }
    return m_state->bic ? &*m_state->bic : nullptr;
}

// The module tree comes first and must be there; the character file is added only when it can be
// read. A character edit has to be made in each tree returned to keep the two copies in step.
std::vector<Gff*> SaveEditor::character_trees()
{
    std::vector<Gff*> out{&module_tree()};
    if (Gff* bic = player_bic_tree())
        out.push_back(bic);
    return out;
}

Gff& SaveEditor::area_tree(const QString& resref)
{
    const QString lower = resref.toLower();
    auto it = m_state->areas.find(lower);
    if (it == m_state->areas.end()) {
        // Parsed before it is put in the map, so a failed read leaves no empty area behind.
        Gff tree = read_gff(read_archive_resource(lower, RES_GIT, QStringLiteral("area %1 not found in save").arg(lower)));
        it = m_state->areas.emplace(lower, std::move(tree)).first;
    }
    return it->second;
}

// Areas and the module are handed to their own accessors, so a raw edit and an ordinary one work
// on one tree and cannot overwrite each other's changes.
Gff& SaveEditor::resource_tree(const QString& resref, int res_type)
{
    const QString lower = resref.toLower();
    if (res_type == RES_GIT)
        return area_tree(lower);
    if (res_type == RES_IFO && lower == QLatin1String("module"))
        return module_tree();
    const auto key = std::make_pair(lower, res_type);
    auto it = m_state->others.find(key);
    if (it == m_state->others.end()) {
        const QString name = lower + QLatin1Char('.') + extension_for_res_type(res_type);
        Gff tree = read_gff(read_archive_resource(lower, res_type, QStringLiteral("resource %1 not found in save").arg(name)));
        it = m_state->others.emplace(key, std::move(tree)).first;
    }
    return it->second;
}

// Takes either kind of character tree. A module holds the character as the first entry of its
// player list; a character file is the character itself, known by any one of three fields at its
// root.
GffStruct& SaveEditor::player_struct(Gff& tree)
{
    if (GffList* players = tree.root.get_list("Mod_PlayerList"); players && !players->structs.empty())
        return players->structs.front();
    if (tree.root.contains("FeatList") || tree.root.contains("ItemList") || tree.root.contains("Equip_ItemList"))
        return tree.root;
    throw SaveEditError(QStringLiteral("save has no player character"));
}

// Each step picks a list in the current struct and an entry of it, counted from 0: ItemList 2 then
// ItemList 0 is the first entry inside the third item. An empty path gives the player itself.
GffStruct& SaveEditor::item_at(GffStruct& player, const GffPath& path)
{
    GffStruct* at = &player;
    for (const PathStep& step : path) {
        GffList* list = at->get_list(step.label);
        if (!list || !step.index || *step.index < 0 || size_t(*step.index) >= list->structs.size())
            throw SaveEditError(QStringLiteral("item path %1 does not resolve").arg(render_item_path(path)));
        at = &list->structs[size_t(*step.index)];
    }
    return *at;
}

GffStruct& SaveEditor::property_at(GffStruct& item, int index)
{
    GffList* props = item.get_list("PropertiesList");
    if (!props || index < 0 || size_t(index) >= props->structs.size())
        throw SaveEditError(QStringLiteral("property %1 out of range").arg(index));
    return props->structs[size_t(index)];
}

// ---------------------------------------------------------------------------------------------
// Recording and replay

void SaveEditor::record_command(CommandPtr command)
{
    // Only the outermost command is logged. One that it runs in turn is run again by it on replay,
    // and logging both would apply the inner one twice.
    const bool outermost = m_depth == 0;
    ++m_depth;
    try {
        command->run(*this);
    } catch (...) {
        --m_depth;
        // A family that failed part-way may have changed a tree already: rebuild without it.
        if (outermost && m_recording) {
            try {
                // A failure of the rebuild is swallowed, so the caller gets the command's own
                // error.
                replay();
            } catch (...) {
            }
        }
        throw;
    }
    --m_depth;
    if (!outermost || !m_recording)
        return;
    // A command with the same key as the last one logged takes its place, so repeated changes of
    // one value are a single undo step. Replay then runs the later one alone, so commands may
    // share a key only if the later makes the earlier needless.
    const std::optional<ChangeKey> key = command->coalescing_key();
    if (key && !m_log.empty() && m_log.back()->coalescing_key() == key)
        m_log.back() = std::move(command);
    else
        m_log.push_back(std::move(command));
    // The undone commands followed on a log that has now gone another way.
    m_redo.clear();
    m_undone_groups.clear();
}

// Drops the trees, ledger, flags and counters together, but not the log or the pins. Every
// reference or pointer into a tree is dead afterwards.
void SaveEditor::reset() { m_state = std::make_unique<Staged>(); }

// With recording off, commands that go through record_command are neither logged again nor
// answered with a nested rebuild. When one throws, the state is left half built and the caller
// must rebuild it.
void SaveEditor::run_log(const std::vector<CommandPtr>& log)
{
    m_recording = false;
    try {
        reset();
        for (const CommandPtr& command : log)
            command->run(*this);
    } catch (...) {
        m_recording = true;
        throw;
    }
    m_recording = true;
}

void SaveEditor::replay()
{
    // An empty log only resets the state, which reads nothing from disk.
    if (!m_log.empty())
        check_unchanged_on_disk();
    run_log(m_log);
}

std::vector<PendingChange> SaveEditor::undone_changes() const
{
    std::vector<PendingChange> out;
    for (const auto& group : m_undone_groups)
        out.insert(out.end(), group.begin(), group.end());
    return out;
}

bool SaveEditor::undo()
{
    if (m_log.empty())
        return false;
    // Checked before the log is touched, so a refusal leaves the edits and both stacks as they
    // were.
    check_unchanged_on_disk();
    const std::vector<PendingChange> before = m_state->ledger.rows();
    m_redo.push_back(m_log.back());
    m_log.pop_back();
    try {
        replay();
    } catch (...) {
        m_log.push_back(m_redo.back());
        m_redo.pop_back();
        try {
            replay();
        } catch (...) {
        }
        throw;
    }
    std::vector<PendingChange> hidden;
    // Only rows that vanished are kept as undone; one that fell back to an earlier value is still
    // in the ledger.
    for (const PendingChange& row : before)
        if (!m_state->ledger.find(row.kind, row.key))
            hidden.push_back(row);
    // Pushed even when empty: each undo adds one group, so redo can take groups off in step with
    // the commands.
    m_undone_groups.push_back(std::move(hidden));
    return true;
}

bool SaveEditor::redo()
{
    if (m_redo.empty())
        return false;
    check_unchanged_on_disk();
    m_log.push_back(m_redo.back());
    m_redo.pop_back();
    std::optional<std::vector<PendingChange>> group;
    if (!m_undone_groups.empty()) {
        group = std::move(m_undone_groups.back());
        m_undone_groups.pop_back();
    }
    try {
        replay();
    } catch (...) {
        // Puts the command and its group back where they came from, then rebuilds the shorter log.
        m_redo.push_back(m_log.back());
        m_log.pop_back();
        if (group)
            m_undone_groups.push_back(std::move(*group));
        try {
            replay();
        } catch (...) {
        }
        throw;
    }
    return true;
}

// Letting go of the pins as well makes the next read accept the files as they are on disk by then.
void SaveEditor::discard()
{
    reset();
    m_log.clear();
    m_redo.clear();
    m_undone_groups.clear();
    m_sav_pin.reset();
    m_bic_pin.reset();
}

namespace {

// The pair a row was filed under before `command` ran, given the pair after it.
ChangeRef walk_back(const ChangeRef& after, const Command& command)
{
    ChangeRef before = after;
    ChangeKey& key = before.key;
    if (const auto removal = command.list_removal()) {
        if (after.kind == removal->kind && key.size() >= 2) {
            const auto* target = std::get_if<QString>(&key[0]);
            auto* path = std::get_if<GffPath>(&key[1]);
            if (target && path && same_target(*target, removal->target))
                *path = unshift_path(*path, removal->list_path, removal->index);
        }
        return before;
    }
    if (const auto removal = command.property_removal()) {
        if (!removal->area && (after.kind == QLatin1String("property") || after.kind == QLatin1String("prop-add")) &&
            key.size() == 2) {
            const auto* path = std::get_if<GffPath>(&key[0]);
            auto* index = std::get_if<qint64>(&key[1]);
            // A removal closes the gap, so going back opens it again: after property 2 was
            // removed, the row now at 2 was at 3 before, while the row at 1 keeps its number.
            if (path && index && *path == removal->item_path && *index >= removal->index)
                ++*index;
        } else if (removal->area && after.kind == QLatin1String("area-item") && key.size() == 3) {
            const auto* area = std::get_if<QString>(&key[0]);
            const auto* path = std::get_if<GffPath>(&key[1]);
            auto* index = std::get_if<qint64>(&key[2]);
            if (area && path && index && same_target(*area, *removal->area) && *path == removal->item_path &&
                *index >= removal->index)
                ++*index;
        }
    }
    return before;
}

} // namespace

// Entry i is the row's name before command i ran and entry i + 1 its name after it, so three
// commands give four entries. Filled from the back, as only today's name is known.
std::vector<ChangeRef> SaveEditor::watched_keys(const ChangeRef& now) const
{
    std::vector<ChangeRef> watched(m_log.size() + 1);
    watched.back() = now;
    for (size_t i = m_log.size(); i > 0; --i)
        watched[i - 1] = walk_back(watched[i], *m_log[i - 1]);
    return watched;
}

// Runs the whole log again and looks the row up under its name of the time on both sides of each
// command. Unless a command throws, the state ends up complete, as the log makes it.
std::vector<size_t> SaveEditor::commands_touching(const std::vector<ChangeRef>& watched)
{
    using Identity = std::optional<std::pair<QString, QString>>;
    auto identity = [this](const ChangeRef& ref) -> Identity {
        if (const PendingChange* row = m_state->ledger.find(ref.kind, ref.key))
            return std::make_pair(row->kind, row->summary);
        return std::nullopt;
    };
    std::vector<size_t> culprits;
    m_recording = false;
    try {
        reset();
        for (size_t i = 0; i < m_log.size(); ++i) {
            const Identity before = identity(watched[i]);
            m_log[i]->run(*this);
            // Compares kind and summary, not the key, so a command that merely renumbered the row
            // is not counted. The indices come out ascending, which the binary search in
            // discard_change relies on.
            if (identity(watched[i + 1]) != before)
                culprits.push_back(i);
        }
    } catch (...) {
        m_recording = true;
        throw;
    }
    m_recording = true;
    return culprits;
}

// Dropping a removal brings its entry back and renumbers those behind it. If property 1 was
// removed and a later edit names property 1, that edit means the former 2 and would hit the wrong
// one. Such a discard is refused.
void SaveEditor::refuse_repointing_discard(const std::vector<size_t>& culprits) const
{
    const std::set<size_t> dropped(culprits.begin(), culprits.end());
    for (size_t c : culprits) {
        const auto list = m_log[c]->list_removal();
        const auto property = m_log[c]->property_removal();
        if (!list && !property)
            continue;
        for (size_t j = c + 1; j < m_log.size(); ++j) {
            // A command that is dropped too will not run, so what it refers to does not matter.
            if (dropped.count(j))
                continue;
            for (const CommandAddress& a : m_log[j]->addresses()) {
                bool moved = false;
                if (list && a.kind == list->kind && same_target(a.target, list->target)) {
                    const auto shifted = shift_path(a.path, list->list_path, list->index);
                    moved = !shifted || *shifted != a.path;
                }
                if (property && a.property && a.path == property->item_path && *a.property >= property->index) {
                    moved = property->area ? (a.kind == QLatin1String("area-item") && same_target(a.target, *property->area))
                                           : a.kind == QLatin1String("property");
                }
                if (moved)
                    throw SaveEditError(QStringLiteral(
                        "this change cannot be discarded on its own: a later edit refers to the entries it "
                        "renumbered; undo back to it instead"));
            }
        }
    }
}

bool SaveEditor::discard_change(const QString& kind, const ChangeKey& key)
{
    if (!m_log.empty())
        check_unchanged_on_disk();
    const std::vector<ChangeRef> watched = watched_keys(ChangeRef{kind, key});
    const std::vector<size_t> culprits = commands_touching(watched);
    if (culprits.empty())
        return false;
    // Throws before the log is changed, with the state already rebuilt from the full log by the
    // search above.
    refuse_repointing_discard(culprits);

    const std::vector<CommandPtr> before = m_log;
    std::vector<CommandPtr> kept;
    for (size_t i = 0; i < m_log.size(); ++i)
        if (!std::binary_search(culprits.begin(), culprits.end(), i))
            kept.push_back(m_log[i]);
    m_log = std::move(kept);
    try {
        run_log(m_log);
    } catch (const std::exception& e) {
        // A later edit needed what the discarded one made: leave everything as it was.
        m_log = before;
        try {
            run_log(m_log);
        } catch (...) {
        }
        throw SaveEditError(QStringLiteral("this change cannot be discarded: a later edit depends on it (%1)")
                                .arg(QString::fromUtf8(e.what())));
    }
    // The commands waiting for redo were undone from a log that still held the discarded ones.
    m_redo.clear();
    m_undone_groups.clear();
    return true;
}

Ledger& SaveEditor::ledger() { return m_state->ledger; }

} // namespace quillmoor
