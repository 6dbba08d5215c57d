#include "quillmoor/session/save_editor.h"

#include "brinmarch/formats/erf_reader.h"
#include "brinmarch/formats/gff_path_resolver.h"
#include "brinmarch/formats/gff_reader.h"
#include "brinmarch/formats/gff_scan.h"
#include "brinmarch/formats/gff_writer.h"
#include "brinmarch/quote.h"
#include "quillmoor/save/file_ops.h"
#include "quillmoor/save/native_path.h"
#include "quillmoor/save/save_resources.h"
#include "quillmoor/save/save_scan.h"
#include "quillmoor/session/edit_paths.h"
#include "quillmoor/session/save_editor_state.h"

#include <QFileInfo>

#include <algorithm>
#include <utility>
#include <filesystem>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace quillmoor {

using namespace brinmarch;



namespace {

constexpr int RES_IFO = 2014;
constexpr int RES_GIT = 2023;
constexpr std::int64_t OBJECT_ID_LIMIT = 0x7F000000;

// The largest ObjectId below the limit in `s`, leaving out what it still shares with `was`, the
// struct as it stood at the last count: the ids there were counted then. A struct is matched to
// its former self by its place, and a list's entries also by the entries they share, so an
// entry inserted or removed costs only itself.
void largest_object_id(const GffStruct& s, const GffStruct* was, std::int64_t& best)
{
    if (was && &was->fields.entries() == &s.fields.entries())
        return;
    const auto former = [&](size_t i, const Bytes& label) -> const GffValue* {
        if (!was || i >= was->fields.size() || was->fields[i].label != label)
            return was ? was->get(label) : nullptr;
        return &was->fields[i].field.value;
    };
    for (size_t i = 0; i < s.fields.size(); ++i) {
        const GffEntry& e = s.fields[i];
        const GffValue& v = e.field.value;
        if (e.label == "ObjectId") {
            if (const auto* id = std::get_if<std::int64_t>(&v); id && *id < OBJECT_ID_LIMIT)
                best = std::max(best, *id);
        } else if (const auto* box = std::get_if<Box<GffStruct>>(&v)) {
            const GffValue* old = former(i, e.label);
            const auto* old_box = old ? std::get_if<Box<GffStruct>>(old) : nullptr;
            largest_object_id(**box, old_box ? &**old_box : nullptr, best);
        } else if (const auto* list = std::get_if<GffList>(&v)) {
            const GffValue* old = former(i, e.label);
            const auto* old_list = old ? std::get_if<GffList>(old) : nullptr;
            // The former entries are walked along with these: mostly an entry is the next former
            // one, or a few places on past entries removed or changed since. Only a list changed
            // in many places looks its entries up among every former one.
            constexpr size_t NEAR = 16;
            const std::vector<GffStruct>* olds = old_list ? &old_list->structs : nullptr;
            size_t next = 0, misses = 0;
            std::vector<const void*> kept; // sorted, once the misses call for it
            for (const GffStruct& child : list->structs) {
                const void* block = &child.fields.entries();
                if (olds) {
                    bool seen = false;
                    for (size_t k = next; k < std::min(next + NEAR, olds->size()); ++k)
                        if (&(*olds)[k].fields.entries() == block) {
                            next = k + 1;
                            seen = true;
                            break;
                        }
                    if (seen)
                        continue;
                    if (++misses > NEAR) {
                        if (kept.empty()) {
                            kept.reserve(olds->size());
                            for (const GffStruct& former_child : *olds)
                                kept.push_back(&former_child.fields.entries());
                            std::sort(kept.begin(), kept.end());
                        }
                        if (std::binary_search(kept.begin(), kept.end(), block))
                            continue;
                    }
                }
                const GffStruct* old_child = olds && next < olds->size() ? &(*olds)[next] : nullptr;
                largest_object_id(child, old_child, best);
            }
        }
    }
}

} // namespace

void SaveEditor::rebuild_after_failure(const char* after) noexcept
{
    // The failure that led here is the one the user is shown; this one goes to the log.
    try {
        rebuild();
    } catch (const std::exception& e) {
        m_state_partial = true;
        qWarning("the edit session could not be rebuilt after %s: %s", after, e.what());
    } catch (...) {
        m_state_partial = true;
        qWarning("the edit session could not be rebuilt after %s", after);
    }
}

SaveEditor::SaveEditor(SaveGame save) : m_save(std::move(save))
{
    const std::optional<QString> sav = m_save.sav_path();
    if (!sav) {
        // Why, when it is more than a missing archive: a folder whose name is not valid text, say,
        // has no path to open it by.
        const std::optional<QString> why = m_save.problem ? m_save.problem : save_game_at(m_save.folder).problem;
        throw SaveEditError(why.value_or(QStringLiteral("save has no .sav file")));
    }
    m_sav_path = *sav;
    m_reader = std::make_unique<ErfReader>();
    m_state = std::make_unique<Staged>();
    m_pristine = std::make_unique<Pristine>();
}

SaveEditor::~SaveEditor() = default;

// ---------------------------------------------------------------------------------------------
// The ledger

bool SaveEditor::has_edits() const { return !m_state->ledger.empty(); }

std::vector<PendingChange> SaveEditor::pending_changes() const { return m_state->ledger.rows(); }

size_t SaveEditor::pending_count() const { return m_state->ledger.size(); }

const Ledger& SaveEditor::pending_ledger() const { return m_state->ledger; }

std::uint64_t SaveEditor::pending_revision() const { return m_state->ledger.revision(); }

bool SaveEditor::has_character_edits() const { return m_state->character_dirty; }

std::optional<Bytes> SaveEditor::staged_character_bytes()
{
    if (!m_state->character_dirty)
        return std::nullopt;
    Gff* bic = player_bic_tree();
    if (!bic)
        return std::nullopt;
    return write_gff(*bic);
}

std::optional<Bytes> SaveEditor::staged_area_bytes(const QString& resref)
{
    const QString lower = resref.toLower();
    const auto it = m_state->areas.find(lower);
    const Ledger& rows = m_state->ledger;
    const bool held = std::any_of(rows.begin(), rows.end(), [&](const PendingChange& row) {
        return row.written_area.compare(lower, Qt::CaseInsensitive) == 0;
    });
    if ((!m_state->dirty_areas.count(lower) && !held) || it == m_state->areas.end())
        return std::nullopt;
    return write_gff(it->second);
}

void SaveEditor::stage(PendingChange row) { m_state->ledger.stage(std::move(row)); }

bool SaveEditor::unstage(const QString& kind, const ChangeKey& key) { return m_state->ledger.remove(kind, key); }

const PendingChange* SaveEditor::staged(const QString& kind, const ChangeKey& key) const
{
    return m_state->ledger.find(kind, key);
}

void SaveEditor::mark_character_dirty()
{
    m_state->character_dirty = true;
    m_state->object_ids_unsure = true;
}

void SaveEditor::mark_area_dirty(const QString& resref)
{
    m_state->dirty_areas.insert(resref.toLower());
    m_state->object_ids_unsure = true;
}

void SaveEditor::mark_raw_dirty(const QString& resref, int res_type)
{
    m_state->object_ids_unsure = true;
    const QString lower = resref.toLower();
    if (res_type == RES_GIT)
        m_state->dirty_areas.insert(lower);
    else if (res_type == RES_IFO && lower == QLatin1String("module"))
        m_state->character_dirty = true;
    else
        m_state->raw_dirty.insert({lower, res_type});
}

int SaveEditor::next_sequence() { return ++m_state->sequence; }

void SaveEditor::reserve_object_ids(std::int64_t count)
{
    // What the staged trees hold counts, ids set by raw edits included, whenever a tree may have
    // changed since the last count.
    if (!m_state->max_object_id || m_state->object_ids_unsure) {
        std::int64_t best = std::max(areas_max_object_id(), m_state->max_object_id.value_or(0));
        Staged& st = *m_state;
        // What changed since the trees the last count kept; the structs still shared with those
        // hold no id above what they held then. Should that be above the rest, the trees are
        // read whole: the count is always what a whole reading gives.
        const auto count = [&](const StagedTree& module, const StagedTrees<QString>& areas, bool whole) {
            std::int64_t found = 0;
            if (module)
                largest_object_id(module->root, st.counted_module && !whole ? &st.counted_module->root : nullptr, found);
            for (const auto& [resref, tree] : areas) {
                // An area the last count did not read is read against the area as decoded: the
                // ids it holds as saved count anyway.
                const GffStruct* was = nullptr;
                if (!whole) {
                    if (const auto counted = st.counted_areas.find(resref); counted != st.counted_areas.end())
                        was = &counted->second.root;
                    else if (const auto saved = m_pristine->areas.find(resref); saved != m_pristine->areas.end())
                        was = &saved->second.root;
                }
                largest_object_id(tree.root, was, found);
            }
            return found;
        };
        module_root();
        std::int64_t now = count(st.module, st.areas, false);
        if (st.counted_max > std::max(best, now))
            now = count(st.module, st.areas, true);
        best = std::max(best, now);
        // The next count reads against a state between commands, whose trees no family holds a
        // reference into: the nearest checkpoint of this run, or the trees as decoded.
        const size_t at = m_running_at.value_or(m_log.size());
        const Checkpoint* boundary = nullptr;
        for (auto it = m_checkpoints.rbegin(); it != m_checkpoints.rend() && !boundary; ++it)
            if ((*it)->position <= at && prefix_at((*it)->position) == (*it)->prefix)
                boundary = it->get();
        const StagedTree& module = boundary ? boundary->state.module : m_pristine->module;
        const StagedTrees<QString>& areas = boundary ? boundary->state.areas : m_pristine->areas;
        const std::int64_t kept = std::max(st.counted_max, count(module, areas, false));
        st.max_object_id = best;
        st.object_ids_unsure = false;
        st.counted_module = module;
        st.counted_areas = areas;
        st.counted_max = kept;
    }
    const std::int64_t left = std::max<std::int64_t>(OBJECT_ID_LIMIT - 1 - *m_state->max_object_id, 0);
    if (count <= left) return;
    if (left == 0)
        throw SaveEditError(QStringLiteral("no fresh object id is left: the save already uses id 0x%1, the "
                                           "last below the game's 0x7F000000 (no object)")
                                .arg(QString::number(*m_state->max_object_id, 16).toUpper()));
    throw SaveEditError(
        QStringLiteral("not enough fresh object ids: the copy needs %1 and only %2 %3 left below "
                       "the game's 0x7F000000 (no object)")
            .arg(count)
            .arg(left)
            .arg(left == 1 ? QLatin1String("is") : QLatin1String("are")));
}

std::int64_t SaveEditor::new_object_id()
{
    reserve_object_ids(1);
    return ++*m_state->max_object_id;
}

std::int64_t SaveEditor::areas_max_object_id()
{
    // The areas as saved: what the session adds to them draws its ids from here anyway.
    if (!m_areas_max_object_id) {
        std::int64_t best = 0;
        pin_or_check();
        for (const ErfResource& res : m_reader->list_resources(m_sav_path)) {
            if (res.res_type != RES_GIT)
                continue;
            // Only the ids are read, not the whole area. What a damaged area still holds counts
            // too: an id too high costs nothing, one in use would clash.
            if (const auto id = largest_gff_integer(m_reader->read_resource_bytes(m_sav_path, res), "ObjectId",
                                                    OBJECT_ID_LIMIT))
                best = std::max(best, *id);
        }
        m_areas_max_object_id = best;
    }
    return *m_areas_max_object_id;
}

std::any& SaveEditor::family_slot(const std::string& family)
{
    // A checkpoint may share it: the first change after one copies it.
    std::shared_ptr<std::any>& slot = m_state->families[family];
    if (!slot)
        slot = std::make_shared<std::any>();
    else if (slot.use_count() > 1)
        slot = std::make_shared<std::any>(*slot);
    return *slot;
}

// ---------------------------------------------------------------------------------------------
// The trees

void SaveEditor::pin_or_check()
{
    // All at once: a player.bic read later must be the one that went with the archive, and what
    // a commit copies by path the one that went with both.
    if (!m_identity) {
        m_identity = std::make_unique<SaveIdentity>(
            m_save.folder, QStringList{QFileInfo(m_sav_path).fileName(), QStringLiteral("player.bic")});
        return;
    }
    check_unchanged_on_disk();
}

void SaveEditor::check_unchanged_on_disk(bool whole_folder) const
{
    if (!m_identity) return;
    const std::optional<QString> change =
        whole_folder ? m_identity->folder_change() : m_identity->read_files_change();
    if (change)
        throw SaveChangedError(QStringLiteral("the save %1 changed on disk since editing began: %2; read it "
                                              "again to stage the changes over it as it is now, or discard them")
                                   .arg(quoted(m_save.name()), *change),
                               *change);
}

void SaveEditor::check_untouched_while_copied() const
{
    if (!m_identity) return;
    if (const std::optional<QString> touched = m_identity->first_touched()) {
        check_unchanged_on_disk(true);
        throw SaveEditError(QStringLiteral("the save %1 was written to on disk while it was being saved (%2); "
                                           "nothing was changed: save again")
                                .arg(quoted(m_save.name()), *touched));
    }
}

void SaveEditor::settle_identity()
{
    if (m_identity) m_identity->settle();
}

Bytes SaveEditor::read_archive_resource(const QString& resref, int res_type, const QString& missing_message)
{
    pin_or_check();
    return read_save_resource(*m_reader, m_sav_path, resref, res_type, missing_message);
}

Gff& SaveEditor::module_tree()
{
    if (!m_state->module) {
        if (!m_pristine->module)
            m_pristine->module = read_gff(read_archive_resource(QStringLiteral("module"), RES_IFO,
                                                                QStringLiteral("save has no module.ifo")));
        else
            pin_or_check();
        m_state->module = m_pristine->module;
    }
    return *m_state->module;
}

Gff* SaveEditor::player_bic_tree()
{
    if (!m_state->bic_tried) {
        pin_or_check();
        m_state->bic_tried = true;
        if (!m_pristine->bic_tried) {
            m_pristine->bic_tried = true;
            if (const std::optional<QString> path = m_save.player_bic()) {
                QFile file(*path);
                if (file.open(QIODevice::ReadOnly)) {
                    try {
                        m_pristine->bic = read_gff(read_save_file(file));
                    } catch (const FormatError&) {
                        m_pristine->bic.reset(); // an unreadable mirror is left alone
                    }
                }
            }
        }
        m_state->bic = m_pristine->bic;
    }
    return m_state->bic ? &*m_state->bic : nullptr;
}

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
        auto decoded = m_pristine->areas.find(lower);
        if (decoded == m_pristine->areas.end()) {
            Gff tree = read_gff(read_archive_resource(
                lower, RES_GIT, QStringLiteral("area %1 is not in this save").arg(quoted(resref))));
            decoded = m_pristine->areas.emplace(lower, std::move(tree)).first;
        } else {
            pin_or_check();
        }
        it = m_state->areas.emplace(lower, shared_tree(decoded->second)).first;
    }
    return it->second;
}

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
        auto decoded = m_pristine->others.find(key);
        if (decoded == m_pristine->others.end()) {
            const QString name = lower + QLatin1Char('.') + extension_for_res_type(res_type);
            Gff tree = read_gff(
                read_archive_resource(lower, res_type, QStringLiteral("resource %1 not found in save").arg(name)));
            decoded = m_pristine->others.emplace(key, std::move(tree)).first;
        } else {
            pin_or_check();
        }
        it = m_state->others.emplace(key, shared_tree(decoded->second)).first;
    }
    return it->second;
}

GffStruct& SaveEditor::player_struct(Gff& tree)
{
    if (GffList* players = tree.root.get_list("Mod_PlayerList"); players && !players->structs.empty())
        return players->structs.front();
    if (tree.root.contains("FeatList") || tree.root.contains("ItemList") || tree.root.contains("Equip_ItemList"))
        return tree.root;
    throw SaveEditError(QStringLiteral("save has no player character"));
}

GffStruct& SaveEditor::item_at(GffStruct& player, const GffPath& path)
{
    if (GffStruct* at = brinmarch::resolve_path(player, path).structure)
        return *at;
    throw SaveEditError(QStringLiteral("item path %1 does not resolve").arg(render_item_path(path)));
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
    record_run(command, [&] { command->run(*this); });
}

void SaveEditor::record_run(const CommandPtr& command, const std::function<void()>& first_run)
{
    const bool outermost = m_depth == 0;
    const std::optional<ChangeKey> key = command->coalescing_key();
    // Never into an edit from before a discard: undoing the discard puts that edit back as it was.
    const bool coalesces = key && !m_log.empty() && m_log.back()->coalescing_key() == key &&
                           m_log_flows.back() == m_open_flow && !discard_on_top();
    // A run on a state a failed rebuild left behind tells nothing of what a replay would do.
    const bool sure = !m_state_partial;
    std::optional<CommandEffect> older;
    if (outermost && m_recording && !coalesces && sure)
        keep_checkpoint(m_log.size());
    if (outermost && coalesces && effect_known(m_log.size() - 1))
        older = m_effects[m_log.size() - 1];
    if (outermost)
        start_running(coalesces ? m_log.size() - 1 : m_log.size());
    ++m_depth;
    try {
        first_run();
    } catch (...) {
        --m_depth;
        if (outermost)
            abandon_running();
        // A family that failed part-way may have changed a tree already: rebuild without it.
        if (outermost && m_recording)
            rebuild_after_failure("a failed edit");
        throw;
    }
    --m_depth;
    if (outermost)
        finish_running();
    if (!outermost || !m_recording)
        return;
    const size_t position = coalesces ? m_log.size() - 1 : m_log.size();
    if (coalesces) {
        const CommandPtr both = command->coalesced_after(*m_log.back());
        m_log.back() = both ? both : command;
        renew_prefixes_from(m_log.size() - 1);
        drop_checkpoints_after(m_log.size() - 1);
    } else {
        m_log.push_back(command);
        m_log_flows.push_back(m_open_flow);
        renew_prefixes_from(m_log.size() - 1);
        drop_checkpoints_after(m_log.size()); // what redo would have brought back
    }
    // The one command standing for both did, from the state before the older one, what the two
    // runs did: every row either touched, as the ledger holds it now.
    CommandEffect& effect = m_effects[position];
    effect.prefix = sure && (!coalesces || older) ? m_log_prefixes[position] : 0;
    if (older) {
        std::vector<RowEffect> rows = effect.rows();
        for (RowEffect row : older->rows()) {
            const auto same =
                std::find_if(rows.begin(), rows.end(), [&](const RowEffect& r) { return r.ref == row.ref; });
            if (same != rows.end()) {
                same->by_name = same->by_name || row.by_name;
                continue;
            }
            const PendingChange* now = m_state->ledger.find(row.ref.kind, row.ref.key);
            row.summary = now ? std::optional<QString>(now->summary) : std::nullopt;
            rows.push_back(std::move(row));
        }
        effect.kept_rows = std::make_shared<const std::vector<RowEffect>>(std::move(rows));
    }
    drop_redo_later();
    tidy_checkpoints();
    release_some_dropped();
}

void SaveEditor::move_to_redo(size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        m_redo.push_back(m_log.back());
        m_redo_flows.push_back(m_log_flows.back());
        m_redo_prefixes.push_back(m_log_prefixes.back());
        m_log.pop_back();
        m_log_flows.pop_back();
        m_log_prefixes.pop_back();
    }
}

void SaveEditor::move_to_log(size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        m_log.push_back(m_redo.back());
        m_log_flows.push_back(m_redo_flows.back());
        m_log_prefixes.push_back(m_redo_prefixes.back());
        m_redo.pop_back();
        m_redo_flows.pop_back();
        m_redo_prefixes.pop_back();
    }
}

SaveEditor::Flow::Flow(SaveEditor& editor) : m_editor(editor)
{
    if (m_editor.m_flow_depth++ == 0)
        m_editor.m_open_flow = ++m_editor.m_flows_opened;
}

SaveEditor::Flow::~Flow()
{
    if (--m_editor.m_flow_depth == 0)
        m_editor.m_open_flow = 0;
}

size_t SaveEditor::newest_step_start() const
{
    size_t start = m_log.size() - 1;
    const std::uint64_t flow = m_log_flows[start];
    if (flow != 0)
        while (start > 0 && m_log_flows[start - 1] == flow)
            --start;
    return start;
}

void SaveEditor::start_running(size_t position)
{
    m_running_at = position;
    m_running_renumbered.clear();
    m_running_touches.clear();
    m_state->ledger.keep_journal(&m_running_touches);
}

void SaveEditor::abandon_running()
{
    m_state->ledger.keep_journal(nullptr);
    m_running_at.reset();
}

void SaveEditor::finish_running()
{
    // Only a run that went through replaces what the command renumbered and touched: one cut
    // short leaves those of its last whole run, which discards read.
    m_state->ledger.keep_journal(nullptr);
    const size_t position = *m_running_at;
    m_running_at.reset();
    if (m_renumbered.size() <= position)
        m_renumbered.resize(position + 1);
    // Most commands renumber nothing: those share no block at all.
    m_renumbered[position] = m_running_renumbered.empty()
                                 ? nullptr
                                 : std::make_shared<const std::vector<Renumbering>>(std::move(m_running_renumbered));
    m_running_renumbered.clear();
    if (m_effects.size() <= position)
        m_effects.resize(position + 1);
    CommandEffect& effect = m_effects[position];
    effect.prefix = position < m_log.size() ? m_log_prefixes[position] : 0;
    std::vector<RowEffect> rows;
    // Each row once, however often the command filed it (feat edits file every feat row anew).
    std::vector<std::pair<size_t, size_t>> order; // (hash, touch)
    order.reserve(m_running_touches.size());
    for (size_t i = 0; i < m_running_touches.size(); ++i)
        order.emplace_back(ChangeKeyHash{}(m_running_touches[i].ref.key) ^ qHash(m_running_touches[i].ref.kind), i);
    std::sort(order.begin(), order.end());
    for (size_t a = 0; a < order.size();) {
        size_t b = a;
        while (b < order.size() && order[b].first == order[a].first)
            ++b;
        const size_t first = rows.size();
        for (size_t k = a; k < b; ++k) {
            LedgerTouch& touch = m_running_touches[order[k].second];
            const auto same = std::find_if(rows.begin() + std::ptrdiff_t(first), rows.end(),
                                           [&](const RowEffect& r) { return r.ref == touch.ref; });
            if (same != rows.end()) {
                same->by_name = same->by_name || touch.by_name;
                continue;
            }
            const PendingChange* row = m_state->ledger.find(touch.ref.kind, touch.ref.key);
            rows.push_back(
                {std::move(touch.ref), row ? std::optional<QString>(row->summary) : std::nullopt, touch.by_name});
        }
        a = b;
    }
    // A run that did what the command's last run did keeps that block, which a discard kept
    // for undo may share.
    if (rows.empty())
        effect.kept_rows = nullptr;
    else if (!effect.kept_rows || *effect.kept_rows != rows)
        effect.kept_rows = std::make_shared<const std::vector<RowEffect>>(std::move(rows));
    m_running_touches.clear();
}

bool SaveEditor::effect_known(size_t position) const
{
    return position < m_effects.size() && m_effects[position].prefix != 0 &&
           m_effects[position].prefix == prefix_at(position + 1);
}

void SaveEditor::run_command(size_t position)
{
    start_running(position);
    ++m_depth;
    try {
        m_log[position]->run(*this);
    } catch (...) {
        --m_depth;
        abandon_running();
        throw;
    }
    --m_depth;
    finish_running();
}

void SaveEditor::renumber(const Renumbering& renumbering)
{
    if (m_running_at)
        m_running_renumbered.push_back(renumbering);
    // Only the rows whose slots run through the list can move.
    m_state->ledger.revise_through(renumbering.scope, renumbering.list, [&](const PendingChange& row) -> RowRevision {
        // Most rows of the list lie before the entry: those are left without building a key.
        if (!may_renumber(row.key, row.slots, renumbering))
            return {};
        const std::optional<ChangeKey> key = renumbered_key(row.key, row.slots, renumbering);
        if (!key)
            return {true}; // it named the removed entry or something inside it
        if (*key != row.key)
            return {false, repointed(row, *key)};
        return {};
    });
}

const std::vector<Renumbering>& SaveEditor::renumberings_of(size_t position) const
{
    static const std::vector<Renumbering> none;
    return position < m_renumbered.size() && m_renumbered[position] ? *m_renumbered[position] : none;
}

const std::vector<SaveEditor::RowEffect>& SaveEditor::CommandEffect::rows() const
{
    static const std::vector<RowEffect> none;
    return kept_rows ? *kept_rows : none;
}

SaveEditor::Mark SaveEditor::mark() const { return Mark{m_log.size(), m_log.empty() ? nullptr : m_log.back()}; }

void SaveEditor::rollback_to(const Mark& mark)
{
    const auto refuse = [] { throw SaveEditError(QStringLiteral("the changes to roll back to are no longer staged")); };
    if (m_log.size() < mark.log_size)
        refuse();
    if (mark.log_size > 0) {
        const CommandPtr& there = m_log[mark.log_size - 1];
        // The flow's first edit may have coalesced with the newest one before the mark.
        const std::optional<ChangeKey> key = mark.last->coalescing_key();
        if (there != mark.last && !(key && there->coalescing_key() == key))
            refuse();
    }
    if (m_log.size() == mark.log_size && (mark.log_size == 0 || m_log.back() == mark.last))
        return;
    const bool back_replaced = mark.log_size > 0 && m_log[mark.log_size - 1] != mark.last;
    m_log.resize(mark.log_size);
    m_log_flows.resize(mark.log_size);
    m_log_prefixes.resize(mark.log_size);
    if (back_replaced) {
        m_log.back() = mark.last;
        renew_prefixes_from(mark.log_size - 1);
    }
    drop_redo_later();
    rebuild();
    release_some_dropped();
}

void SaveEditor::reset() { m_state = std::make_unique<Staged>(); }

void SaveEditor::run_log(const Checkpoint* from)
{
    m_recording = false;
    m_state_partial = true;
    size_t start = 0;
    try {
        if (from) {
            // Shared with the checkpoint: the commands after it copy only the structs they change.
            *m_state = from->state;
            start = from->position;
        } else {
            reset();
        }
    } catch (...) {
        m_recording = true;
        throw;
    }
    run_forward(start);
}

void SaveEditor::run_forward(size_t position)
{
    m_recording = false;
    m_state_partial = true;
    try {
        for (size_t i = position; i < m_log.size(); ++i) {
            keep_checkpoint(i);
            run_command(i);
        }
        keep_checkpoint(m_log.size());
    } catch (...) {
        m_recording = true;
        throw;
    }
    m_recording = true;
    m_state_partial = false;
}

void SaveEditor::replay()
{
    if (!m_log.empty())
        check_unchanged_on_disk();
    run_log();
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
    // A discard whose log has since been rewritten otherwise (rolled back) is past undoing.
    while (!m_discards.empty() && !discard_on_top() && m_log.size() <= m_discards.back().size_after)
        m_discards.pop_back();
    if (discard_on_top()) {
        check_unchanged_on_disk();
        undo_discard();
        return true;
    }
    if (m_log.empty())
        return false;
    check_unchanged_on_disk();
    // The state before the undo stays whole, to tell which rows the undo hides and to come back
    // to should it fail.
    std::unique_ptr<Staged> previous = std::move(m_state);
    const bool previous_partial = m_state_partial;
    m_state = std::make_unique<Staged>();
    // A flow goes whole; the redo stack takes it newest first, so redo brings it back in order.
    const size_t start = newest_step_start(), count = m_log.size() - start;
    // The rows the undone commands filed, changed or removed are the only ones that can differ.
    std::vector<ChangeRef> touched;
    bool known = true;
    for (size_t i = start; known && i < m_log.size(); ++i) {
        known = effect_known(i);
        if (known)
            for (const RowEffect& row : m_effects[i].rows())
                touched.push_back(row.ref);
    }
    move_to_redo(count);
    try {
        rebuild();
    } catch (...) {
        move_to_log(count);
        m_state = std::move(previous);
        m_state_partial = previous_partial;
        throw;
    }
    const Ledger& before = previous->ledger;
    const Ledger& after = m_state->ledger;
    // Rows only before the undo, and only after it, each in ledger order.
    std::vector<const PendingChange*> gone, moved;
    if (known) {
        std::vector<size_t> gone_at, moved_at;
        for (const ChangeRef& ref : touched) {
            const std::optional<size_t> b = before.position(ref.kind, ref.key), a = after.position(ref.kind, ref.key);
            if (b && !a)
                gone_at.push_back(*b);
            else if (a && !b)
                moved_at.push_back(*a);
        }
        for (auto* at : {&gone_at, &moved_at}) {
            std::sort(at->begin(), at->end());
            at->erase(std::unique(at->begin(), at->end()), at->end());
        }
        for (size_t p : gone_at)
            gone.push_back(&before[p]);
        for (size_t p : moved_at)
            moved.push_back(&after[p]);
    } else {
        // Both states share the blocks of rows the undone step left alone, and those rows are in both.
        after.for_each_unshared(before, [&](const PendingChange& row) {
            if (!before.find(row.kind, row.key))
                moved.push_back(&row);
        });
        before.for_each_unshared(after, [&](const PendingChange& row) {
            if (!after.find(row.kind, row.key))
                gone.push_back(&row);
        });
    }
    // A row whose key only moved (an undone removal renumbers the entries after it) is still
    // staged: match it by its texts among the rows that came under new keys.
    std::vector<PendingChange> hidden;
    for (const PendingChange* row : gone) {
        const auto same = std::find_if(moved.begin(), moved.end(), [&](const PendingChange* m) {
            return m->kind == row->kind && m->where == row->where && m->summary == row->summary;
        });
        if (same != moved.end())
            moved.erase(same);
        else
            hidden.push_back(*row);
    }
    m_undone_groups.push_back(std::move(hidden));
    previous.reset();
    release_some_dropped();
    return true;
}

bool SaveEditor::redo()
{
    if (!m_redo_discards.empty() && m_redo_discards.back().redo_size == m_redo.size()) {
        check_unchanged_on_disk();
        redo_discard();
        return true;
    }
    if (m_redo.empty())
        return false;
    check_unchanged_on_disk();
    const std::uint64_t flow = m_redo_flows.back();
    const size_t from = m_log.size();
    size_t count = 0;
    do {
        move_to_log(1);
        ++count;
    } while (flow != 0 && !m_redo.empty() && m_redo_flows.back() == flow);
    std::optional<std::vector<PendingChange>> group;
    if (!m_undone_groups.empty()) {
        group = std::move(m_undone_groups.back());
        m_undone_groups.pop_back();
    }
    try {
        // The state stands where the undone commands start: they run on from it.
        if (m_state_partial) {
            rebuild();
        } else {
            run_forward(from);
            tidy_checkpoints();
        }
    } catch (...) {
        move_to_redo(count);
        if (group)
            m_undone_groups.push_back(std::move(*group));
        rebuild_after_failure("a failed redo");
        throw;
    }
    release_some_dropped();
    return true;
}

void SaveEditor::discard()
{
    m_dropped.reset();
    reset();
    m_state_partial = false;
    m_checkpoints.clear();
    m_log.clear();
    m_log_flows.clear();
    m_log_prefixes.clear();
    m_redo.clear();
    m_redo_flows.clear();
    m_redo_prefixes.clear();
    m_renumbered.clear();
    m_effects.clear();
    m_undone_groups.clear();
    m_discards.clear();
    m_redo_discards.clear();
    // The next read starts over on the save as it is on disk now, and so does what the families
    // read of it once (its code page, the names of its haks' rows).
    m_pristine = std::make_unique<Pristine>();
    m_lasting.clear();
    m_areas_max_object_id.reset();
    m_identity.reset();
}

std::vector<RefusedStep> SaveEditor::reread_from_disk()
{
    // The save as it is now is read before anything is let go: one that cannot be read leaves the
    // session as it was.
    std::unique_ptr<SaveIdentity> old_identity = std::move(m_identity);
    auto pristine = std::make_unique<Pristine>();
    try {
        pin_or_check();
        pristine->module = read_gff(read_save_resource(*m_reader, m_sav_path, QStringLiteral("module"), RES_IFO,
                                                       QStringLiteral("save has no module.ifo")));
    } catch (...) {
        m_identity = std::move(old_identity);
        throw;
    }

    // The steps, each with the rows it had staged, to name those left out.
    struct Step {
        size_t begin = 0, end = 0;
        std::vector<PendingChange> rows;
    };
    std::vector<Step> steps;
    for (size_t i = 0; i < m_log.size();) {
        size_t j = i + 1;
        if (m_log_flows[i] != 0)
            while (j < m_log.size() && m_log_flows[j] == m_log_flows[i])
                ++j;
        Step step{i, j, {}};
        for (size_t k = i; k < j; ++k) {
            if (!effect_known(k))
                continue;
            for (const RowEffect& row : m_effects[k].rows()) {
                const PendingChange* now = row.by_name ? m_state->ledger.find(row.ref.kind, row.ref.key) : nullptr;
                const auto same = [&](const PendingChange& r) { return r.kind == row.ref.kind && r.key == row.ref.key; };
                if (now && std::none_of(step.rows.begin(), step.rows.end(), same))
                    step.rows.push_back(*now);
            }
        }
        steps.push_back(std::move(step));
        i = j;
    }

    // Everything read from the old save, and every run over it, goes.
    m_pristine = std::move(pristine);
    m_lasting.clear();
    m_areas_max_object_id.reset();
    drop_redo_later();
    m_discards.clear();
    m_redo_discards.clear();
    for (auto& c : m_checkpoints)
        drop_later(std::move(c));
    m_checkpoints.clear();
    m_effects.clear();
    m_renumbered.clear();

    const std::vector<CommandPtr> log = m_log;
    const std::vector<std::uint64_t> flows = m_log_flows;
    std::vector<CommandPtr> kept;
    std::vector<std::uint64_t> kept_flows;
    std::vector<RefusedStep> refused;
    m_recording = false;
    m_state_partial = true;
    const int depth = m_depth;
    reset();
    for (const Step& step : steps) {
        const Staged before = *m_state;
        QString reason;
        try {
            ++m_depth;
            for (size_t k = step.begin; k < step.end; ++k)
                log[k]->run(*this);
            m_depth = depth;
            for (size_t k = step.begin; k < step.end; ++k) {
                kept.push_back(log[k]);
                kept_flows.push_back(flows[k]);
            }
            continue;
        } catch (const std::exception& e) {
            reason = QString::fromUtf8(e.what());
        } catch (...) {
            reason = QStringLiteral("Unexpected error");
        }
        // A step half run is no step: the state goes back to before it.
        m_depth = depth;
        *m_state = before;
        refused.push_back({step.rows, QString::fromUtf8(log[step.begin]->name()), reason});
    }
    m_recording = true;
    m_log = std::move(kept);
    m_log_flows = std::move(kept_flows);
    renew_prefixes_from(0);
    // Once more as any replay runs, so what the commands did is known to undo and discard.
    rebuild();
    release_some_dropped();
    return refused;
}

Ledger& SaveEditor::ledger() { return m_state->ledger; }

QList<ErfResource> SaveEditor::archive_resources()
{
    pin_or_check();
    return m_reader->list_resources(m_sav_path);
}

size_t SaveEditor::replay_length(Replay what, const QString& kind, const ChangeKey& key)
{
    // The commands a rebuild of the log's first `end` commands runs when nothing after `from`
    // can be reused.
    const auto rebuilt = [this](size_t from, size_t end) {
        size_t start = 0;
        for (const auto& c : m_checkpoints)
            if (c->position <= from && prefix_at(c->position) == c->prefix)
                start = c->position;
        return end > start ? end - start : 0;
    };
    switch (what) {
    case Replay::undo: {
        if (discard_on_top()) {
            const LogTail& before = m_discards.back().before;
            return rebuilt(before.from, before.from + before.log.size());
        }
        if (m_log.empty())
            return 0;
        const size_t start = newest_step_start();
        return rebuilt(start, start);
    }
    case Replay::redo: {
        if (!m_redo_discards.empty() && m_redo_discards.back().redo_size == m_redo.size()) {
            const DiscardStep& step = m_redo_discards.back();
            const size_t left = m_log.size() > step.removed.size() ? m_log.size() - step.removed.size() : 0;
            return rebuilt(step.before.from, left);
        }
        if (m_redo.empty())
            return 0;
        size_t count = 0;
        const std::uint64_t flow = m_redo_flows.back();
        for (auto f = m_redo_flows.rbegin(); f != m_redo_flows.rend() && (count == 0 || (flow != 0 && *f == flow)); ++f)
            ++count;
        return m_state_partial ? rebuilt(m_log.size(), m_log.size() + count) : count;
    }
    case Replay::discard: {
        // Finding the culprits may itself run the log where its last run is not known.
        for (size_t i = 0; i < m_log.size(); ++i)
            if (!effect_known(i))
                return m_log.size();
        const std::vector<size_t> culprits = commands_touching(watched_keys(ChangeRef{kind, key}));
        if (culprits.empty())
            return 0;
        size_t from = *std::min_element(culprits.begin(), culprits.end());
        std::set<std::uint64_t> flows;
        for (size_t c : culprits)
            if (m_log_flows[c] != 0)
                flows.insert(m_log_flows[c]);
        for (size_t i = 0; i < from; ++i)
            if (flows.count(m_log_flows[i])) {
                from = i;
                break;
            }
        return rebuilt(from, m_log.size());
    }
    }
    return 0;
}

} // namespace quillmoor
