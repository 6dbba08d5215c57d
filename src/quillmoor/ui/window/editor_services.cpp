// What the main window offers its screens: the character, item names, folders, portraits, the
// game tables that follow the save's haks, and PRC feat advice.
#include "quillmoor/ui/window/editor_services.h"

#include "quillmoor/ui/icons/icons.h"
#include "quillmoor/ui/kit/lifecycle.h"
#include "quillmoor/ui/services/shell.h"

#include "brinmarch/file_lookup.h"
#include "brinmarch/formats/bic_reader.h"
#include "brinmarch/formats/erf_reader.h"
#include "brinmarch/formats/gff_reader.h"
#include "brinmarch/formats/gff_writer.h"
#include "brinmarch/game_data/character.h"
#include "brinmarch/game_data/hak_stack.h"
#include "brinmarch/game_data/item_names.h"
#include "brinmarch/game_data/item_property_tables.h"
#include "brinmarch/game_data/look_tables.h"
#include "brinmarch/game_data/portraits.h"
#include "brinmarch/rules/ability_breakdown.h"
#include "brinmarch/rules/prc_advisor.h"
#include "quillmoor/errors.h"
#include "quillmoor/save/module_info.h"
#include "quillmoor/save/save_game.h"
#include "quillmoor/save/save_resources.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/services/host.h"
#include "quillmoor/ui/services/settings_dir.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <exception>
#include <filesystem>

namespace quillmoor::ui {

namespace {

constexpr const char* PORTRAIT_SUBDIRS[] = {"ovr", "override", "portraits"};

// Size and modification time of a regular file, so a summary is read again when the game
// re-saved into the same folder; (-1, 0) when there is no such file.
std::pair<qint64, qint64> file_pin(const QString& path)
{
    // The error_code overloads report a missing or unreadable file through ec instead of throwing,
    // so the pin can be taken on every refresh without a try block.
    std::error_code ec;
    const std::filesystem::path p(QFile::encodeName(path).toStdString());
    const auto size = std::filesystem::file_size(p, ec);
    if (ec)
        return {-1, 0};
    const auto time = std::filesystem::last_write_time(p, ec);
    if (ec)
        return {-1, 0};
    // The ticks count from the file clock's own epoch, which need not be 1970. The value serves
    // only to be compared with another pin of the same kind, not to be shown as a date.
    return {qint64(size), qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count())};
}

// Game data that cannot be had is none; the screens show raw ids or a placeholder instead.
template <class F> auto or_none(const char* what, F&& fn) -> decltype(fn())
{
    // The fallback is a value-initialised result of fn's own return type: a null pointer for the
    // shared_ptr lookups made through this helper. Their callers must therefore be ready for null.
    try {
        return fn();
    } catch (const std::exception& e) {
        qWarning("%s unavailable: %s", what, e.what());
    } catch (...) {
        qWarning("%s unavailable", what);
    }
    return {};
}

// The player record of the save's archive (module.ifo's, as staged when a session is open) read
// as a character file: what the game loads when the loose player.bic is damaged.
std::optional<brinmarch::CharacterInfo> archive_character(SaveEditor* session, const SaveGame& save,
                                                          const brinmarch::BicFileReader& reader)
{
    // Every step below may throw on a damaged archive or tree. A standard exception ends as a
    // logged warning and nullopt, as does, without the warning, a record that parses but is not
    // valid.
    try {
        brinmarch::Gff record;
        // GFF file types are four characters long, hence the trailing space. The player struct
        // becomes the root of a new tree, because inside module.ifo it is only a part of a larger
        // one.
        record.file_type = "BIC ";
        if (session) {
            // The open session's tree already holds the staged edits; reading the archive here
            // would show the character without them.
            record.root = SaveEditor::player_struct(session->module_tree());
        } else {
            const std::optional<QString> sav = save.sav_path();
            if (!sav)
                return std::nullopt;
            brinmarch::ErfReader archive;
            brinmarch::Gff module = brinmarch::read_gff(read_save_resource(
                archive, *sav, QStringLiteral("module"), 2014, QStringLiteral("save has no module.ifo")));
            record.root = SaveEditor::player_struct(module);
        }
        // The record is serialised and parsed again so that the same reader that handles
        // player.bic also produces this summary, and both sources give the same kind of result.
        brinmarch::CharacterInfo info = reader.read_bytes(brinmarch::write_gff(record));
        if (info.is_valid)
            return info;
    } catch (const std::exception& e) {
        qWarning("the archive's player record could not be read: %s", e.what());
    }
    return std::nullopt;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The window's services: the shell's state read from the window, the game data kept here

EditorServices::EditorServices(EditorShell& window, EditorHost* host) : m_window(window), m_host(host) {}

// The index build must be stopped and joined while the members it was started from still exist.
EditorServices::~EditorServices() { stop_prc_prewarm(); }

bool EditorServices::editing() const { return m_window.editing(); }
const SaveGame* EditorServices::save() const { return m_window.save(); }
SaveEditor& EditorServices::session() { return m_window.session(); }
SaveEditor* EditorServices::current_session() const { return m_window.current_session(); }
QString EditorServices::rule_mode() const { return m_window.rule_mode(); }
void EditorServices::notify_changed() { m_window.notify_changed(); }
void EditorServices::add_save(SaveGame save) { m_window.add_save(std::move(save)); }

ItemIconSource* EditorServices::icons() const
{
    // The flag, not the pointer, tells whether a source was tried. A failed attempt leaves the
    // pointer null with the flag set, so later calls return null at once instead of trying again
    // on each repaint.
    if (!m_icons_made) {
        m_icons_made = true;
        // Icons are decoration: a source that cannot be made means no icons.
        try {
            m_icons = item_icon_source(icon_source_options(m_host));
        } catch (...) {
            m_icons.reset();
        }
    }
    // The pointer is borrowed from m_icons. Callers should ask again after renew_icons() and not
    // keep the old one.
    return m_icons.get();
}

// Pointer and flag must be cleared together: with the flag left set, icons() would return null
// from then on. The new source is made at the next icons() call, from the host's options at that
// time.
void EditorServices::renew_icons()
{
    m_icons.reset();
    m_icons_made = false;
}

// ---------------------------------------------------------------------------------------------
// The character

std::shared_ptr<const brinmarch::CharacterInfo> EditorServices::character_info()
{
    const SaveGame* current = save();
    if (!current)
        return nullptr;
    SaveEditor* const staged_in = current_session();
    // A session alone is not enough. With only other edits staged, the character is still read
    // from player.bic.
    const bool staged = staged_in && staged_in->has_character_edits();
    // Screens ask on every refresh: one look at the file decides both whether it is there and
    // whether it changed.
    const QString bic_path = QDir(current->folder).filePath(QStringLiteral("player.bic"));
    CharacterKey key{current->folder};
    // Without a player.bic the key holds size -1 and time 0, so the file's later appearance
    // changes the key and forces a new read.
    std::tie(key.size, key.mtime_ns) = file_pin(bic_path);
    const std::optional<QString> bic = key.size >= 0 ? std::optional<QString>(bic_path) : std::nullopt;
    // Staged edits do not touch the file, so its size and time cannot reveal them; the token
    // stands in for them. With no character edits staged the key keeps its default token.
    if (staged)
        key.edit_token = m_char_edit_token;
    // A matching key is a hit even when the cached pointer is null. A character that could not be
    // read is thus not parsed again on every refresh, only once the folder, file or token changes.
    if (m_char_cache_for && *m_char_cache_for == key)
        return m_char_cache;

    const brinmarch::BicFileReader reader;
    // Sources are tried in order: staged bytes, then player.bic, then the archive's record. The
    // file is read only if the staged bytes gave no result at all; a result that is present but
    // invalid goes straight to the archive.
    std::optional<brinmarch::CharacterInfo> info;
    if (staged) {
        try {
            if (const std::optional<Bytes> bytes = staged_in->staged_character_bytes())
                info = reader.read_bytes(*bytes, bic_path);
        } catch (const std::exception& e) {
            // The staged tree did not serialise; the file on disk is the best there is.
            qWarning("staged character could not be read: %s", e.what());
        }
    }
    if (!info && bic)
        info = reader.read_file(*bic);
    // A damaged loose file shows the archive's character, never a summary made up for it.
    if (info && !info->is_valid)
        info = archive_character(staged_in, *current, reader);
    std::shared_ptr<brinmarch::CharacterInfo> parsed;
    if (info) {
        // The summary is held as non-const only here, so that the resolver can fill it in before
        // it is shared. Callers get a pointer to const, and may keep it after the cache has moved
        // on to another character.
        parsed = std::make_shared<brinmarch::CharacterInfo>(std::move(*info));
        resolver()->resolve_character(*parsed);
    }
    m_char_cache = std::move(parsed);
    m_char_cache_for = key;
    return m_char_cache;
}

bool EditorServices::character_is_female()
{
    const auto info = character_info();
    return info && info->gender == brinmarch::Gender::FEMALE;
}

// ---------------------------------------------------------------------------------------------
// Items

QString EditorServices::item_name(const ItemNaming& item) const
{
    // The resolver gives none for a negative reference and for an empty text.
    return item.named ? item.name : resolver()->name_for(item.name_strref).value_or(item.name);
}

// Never returns null, so callers dereference the result unchecked. Without a talk table they all
// share one resolver built with no table, made on first use.
std::shared_ptr<const brinmarch::ItemNameResolver> EditorServices::resolver() const
{
    auto found = or_none("talk table", [&] { return brinmarch::resolver_for(game_root()); });
    if (found)
        return found;
    static const auto without_table = std::make_shared<const brinmarch::ItemNameResolver>();
    return without_table;
}

// ---------------------------------------------------------------------------------------------
// Folders and the host

std::optional<QString> EditorServices::game_root() const { return host_ctx(m_host).game_root; }

std::optional<QString> EditorServices::hak_dir() const
{
    // An empty folder setting counts as none, because QDir reads an empty path as the current
    // directory and would look for haks there. Whether the hak folder exists is not checked.
    const std::optional<QString> user = host_ctx(m_host).game_user_dir;
    if (!user || user->isEmpty())
        return std::nullopt;
    return QDir(*user).filePath(QStringLiteral("hak"));
}

// The ui:: prefix is needed: inside the class the bare name finds this member and hides the free
// function that takes the host.
bool EditorServices::class_level_editing_enabled() const { return ui::class_level_editing_enabled(m_host); }

// ---------------------------------------------------------------------------------------------
// Portraits

QStringList EditorServices::portrait_dirs(const SaveGame* save) const
{
    // The save's own folder comes first, then the user folder's matches, then the install's. With
    // every folder present that is 1 + 2 × 3 = 7 entries; absent ones are left out, so the list
    // may be empty.
    QStringList dirs;
    if (save && QFileInfo(save->folder).isDir())
        dirs << save->folder;
    const EditorContext ctx = host_ctx(m_host);
    for (const std::optional<QString>& base : {ctx.game_user_dir, ctx.game_root}) {
        if (!base || base->isEmpty())
            continue;
        // The game's folder names are case-blind; a Linux install may spell them "Override".
        for (const char* sub : PORTRAIT_SUBDIRS)
            if (auto found = brinmarch::find_in_folder(*base, QString::fromLatin1(sub), brinmarch::EntryKind::folder))
                dirs << *found;
    }
    return dirs;
}

std::optional<QString> EditorServices::portrait_path(const QString& resref, const SaveGame* save) const
{
    if (resref.isEmpty())
        return std::nullopt;
    const QStringList extra = save ? QStringList{save->folder} : QStringList{};
    // An answer from the host ends the search. The folders are searched here only when the host
    // gives no answer.
    if (const std::optional<PortraitAnswer> answer = host_portrait_path(m_host, resref, extra))
        return answer->path;
    return brinmarch::resolve_portrait(resref, portrait_dirs(save));
}

std::shared_ptr<const brinmarch::PortraitSource> EditorServices::portrait_source() const
{
    return or_none("portrait source",
                   [&] { return brinmarch::portrait_source_for(game_root(), portrait_dirs(save()), hak_dir()); });
}

// ---------------------------------------------------------------------------------------------
// Game tables

std::optional<brinmarch::HakStack> EditorServices::hak_stack()
{
    const SaveGame* current = save();
    if (!current)
        return std::nullopt;
    // No value means the list could not be learned, which is not the same as an empty list: a
    // module without haks still gets a stack, built from the hak folder and the install.
    std::optional<QStringList> names;
    if (SaveEditor* open = current_session()) {
        try {
            names = brinmarch::hak_names_from_module(&open->module_root());
        } catch (const std::exception& e) {
            // An open session whose list cannot be read gives no stack at all. Falling back to the
            // archive's list could show numbers from tables that do not match the staged module.
            warn_hak_list(current->folder, e.what());
            return std::nullopt;
        }
    } else {
        // Nothing is staged without a session, so the archive's own list is the staged one; the
        // numbers shown before the first edit then come from the same tables as after it.
        if (!current->sav_path())
            throw SaveEditError(QStringLiteral("save has no .sav file"));
        // Only a failure to read the module is caught here. The error for a missing .sav is thrown
        // before this try, so it passes through the table and PRC methods to their callers.
        try {
            if (const std::optional<ModuleSaveInfo> info = current->module_info(false))
                names = info->haks;
        } catch (const std::exception& e) {
            warn_hak_list(current->folder, e.what());
        }
        if (!names)
            return std::nullopt;
    }
    // A new stack is made on each call. The methods that build on it keep the stack they used and
    // compare by value, so an equal stack reuses their tables.
    return brinmarch::HakStack::for_module(*names, hak_dir(), game_root());
}

void EditorServices::warn_hak_list(const QString& folder, const char* why)
{
    // Only the latest warning is remembered. Repeated refreshes of one save log its failure once,
    // while going from save A to B and back to A logs three times.
    const QString warning = folder + QLatin1Char('\n') + QString::fromUtf8(why);
    if (warning == m_hak_warning)
        return;
    m_hak_warning = warning;
    qWarning("hak list of %s could not be read: %s", qPrintable(folder), why);
}

std::shared_ptr<const brinmarch::RaceTable> EditorServices::race_table()
{
    const std::optional<brinmarch::HakStack> stack = hak_stack();
    if (!stack)
        return nullptr;
    // The table is rebuilt when the save, its staged hak list or the folders lead to a different
    // stack. Screens still holding the former table keep it alive through their own pointer.
    if (!m_races || !m_races_for || *m_races_for != *stack) {
        m_races = std::make_shared<const brinmarch::RaceTable>(*stack);
        m_races_for = std::make_shared<const brinmarch::HakStack>(*stack);
    }
    return m_races;
}

std::shared_ptr<const brinmarch::ClassTable> EditorServices::class_table()
{
    const std::optional<brinmarch::HakStack> stack = hak_stack();
    if (!stack)
        return nullptr;
    // The classes keep their own copy of the stack, since either table may be asked for first, or
    // alone, after the haks change.
    if (!m_classes || !m_classes_for || *m_classes_for != *stack) {
        m_classes = std::make_shared<const brinmarch::ClassTable>(*stack);
        m_classes_for = std::make_shared<const brinmarch::HakStack>(*stack);
    }
    return m_classes;
}

std::shared_ptr<const brinmarch::LookTables> EditorServices::look_tables() const
{
    // These tables depend on the install and the hak folder only. The save's hak list plays no
    // part, so they are available without an open save.
    return or_none("look tables", [&] { return brinmarch::LookTables::for_install(game_root(), hak_dir()); });
}

std::shared_ptr<const brinmarch::ItemPropertyTables> EditorServices::property_tables() const
{
    return or_none("item property tables",
                   [&] { return brinmarch::ItemPropertyTables::for_install(game_root(), hak_dir()); });
}

// ---------------------------------------------------------------------------------------------
// PRC advice

QString EditorServices::prc_cache_dir() const
{
    return QDir(default_settings_dir()).filePath(QStringLiteral("prc_cache"));
}

std::shared_ptr<brinmarch::PrcAdvisor> EditorServices::prc_advisor_for()
{
    const std::optional<brinmarch::HakStack> stack = hak_stack();
    if (!stack)
        return nullptr;
    if (m_prc_advisor && m_prc_advisor_for && *m_prc_advisor_for == *stack)
        return m_prc_advisor;

    // One copy of the stack serves twice: as the key for the next comparison and, unless
    // m_prc_table_source supplies another reader, as the source of the tables.
    auto held = std::make_shared<const brinmarch::HakStack>(*stack);
    std::shared_ptr<const brinmarch::TableReader> reader = held;
    if (m_prc_table_source)
        if (auto chosen = m_prc_table_source(*stack))
            reader = std::move(chosen);
    auto advisor = std::make_shared<brinmarch::PrcAdvisor>(std::move(reader));
    // The fingerprint of the hak list is part of the file name, so each hak set has its own index
    // file and switching between saves does not overwrite the other's.
    const QString cache = QDir(prc_cache_dir())
                              .filePath(QStringLiteral("prc_feat_index_%1.json")
                                            .arg(brinmarch::hak_fingerprint(stack->haks())));
    if (const std::optional<QJsonObject> index = brinmarch::load_membership_index(cache))
        advisor->seed_membership(*index);

    // A build for the old hak set is wasted work now; it ends at its next table and writes nothing.
    if (m_prc_prewarm && m_prc_prewarm_advisor.lock() == m_prc_advisor)
        m_prc_prewarm->stop();
    // The advisor, its key and its cache path change together, and only after the steps that may
    // throw, so a failure leaves the former three matching. The running build has to be compared
    // with the old advisor before this line replaces it.
    m_prc_advisor = std::move(advisor);
    m_prc_advisor_for = std::move(held);
    m_prc_cache_path = cache;
    return m_prc_advisor;
}

bool EditorServices::prc_prewarm_running() const { return m_prc_prewarm && !m_prc_prewarm->finished(); }

void EditorServices::prewarm_prc_index()
{
    // This call may itself stop a build for a former hak set. Until that build has finished it
    // still counts as running, so nothing new starts now and a later call has to start it.
    const std::shared_ptr<brinmarch::PrcAdvisor> advisor = prc_advisor_for();
    if (!advisor || advisor->membership_ready() || prc_prewarm_running())
        return;
    m_prc_prewarm.reset(); // a finished build: joins at once
    m_prc_prewarm = std::make_shared<brinmarch::PrcIndexBuild>(advisor, m_prc_cache_path);
    // Held weakly: it only tells which advisor the build belongs to, and does not keep a replaced
    // advisor alive.
    m_prc_prewarm_advisor = advisor;
}

std::optional<brinmarch::FeatAdvice> EditorServices::prc_advise(int feat_id)
{
    const std::shared_ptr<brinmarch::PrcAdvisor> advisor = prc_advisor_for();
    if (!advisor)
        return std::nullopt;
    if (advisor->membership_ready())
        return advisor->advise(feat_id);
    brinmarch::FeatAdvice advice;
    {
        // Without a ready index the advisor may have to read many tables on this thread. The inner
        // block ends the wait cursor before the index is written, and also if advise() throws.
        const WaitCursor wait;
        advice = advisor->advise(feat_id);
    }
    // Asked again because the call above may have completed the index. Saving it lets
    // prc_advisor_for() seed the next advisor for the same haks from the file; an incomplete index
    // is not written.
    if (advisor->membership_ready())
        brinmarch::save_membership_index(m_prc_cache_path, advisor->membership_index());
    return advice;
}

void EditorServices::stop_prc_prewarm()
{
    if (!m_prc_prewarm)
        return;
    // The order matters: stop() only asks the build to end at its next table, and join() waits
    // until it has. Joining first would wait for the whole build.
    m_prc_prewarm->stop();
    m_prc_prewarm->join();
    m_prc_prewarm.reset();
}

} // namespace quillmoor::ui
