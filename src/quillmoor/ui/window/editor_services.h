#pragma once

#include "quillmoor/ui/services/window_services.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace brinmarch
{
class PrcAdvisor;
class PrcIndexBuild;
class TableReader;
} // namespace brinmarch

namespace quillmoor::ui
{

class EditorShell;

// The main window's services, as its screens and dialogs receive them. The gate, the selection,
// the session, the rule mode and the refresh moments stay the window's own (its shell); this
// object reads them from the window and keeps what the game data needs: the character summary,
// the race and class tables, the PRC advisor and its background build, the item-icon source.
//
// Game-data services never fail for missing data: an absent install, table or picture gives none.
// None of them opens the session: without one the hak stack comes from the save's archive.
class EditorServices final : public WindowServices
{
public:
    EditorServices(EditorShell& window, EditorHost* host);
    // A prewarm thread still running reads the advisor it shares; it ends before the services do.
    ~EditorServices() override;
    EditorServices(const EditorServices&) = delete;
    EditorServices& operator=(const EditorServices&) = delete;

    // The window's gate, selection and session.
    bool editing() const override;
    const SaveGame* save() const override;
    SaveEditor& session() override;
    SaveEditor* current_session() const override;
    QString rule_mode() const override;
    void notify_changed() override;
    void add_save(SaveGame save) override;

    EditorHost* host() const override { return m_host; }
    std::optional<QString> game_root() const override;
    // <user folder>/hak, none without a user folder.
    std::optional<QString> hak_dir() const override;
    // Read from the host on every call, so the Settings toggle counts at the next refresh.
    bool class_level_editing_enabled() const override;

    // The selected save's character summary, with item names from the talk table; null without
    // a save or without player.bic. Parsed once per save (and again when player.bic changes on
    // disk); while character edits are staged, parsed from the staged bytes after every
    // notify_changed(). Callers may keep the pointer: a re-parse makes a new summary.
    std::shared_ptr<const brinmarch::CharacterInfo> character_info() override;
    bool character_is_female() override;
    // The module's own name text, else the talk table's text for its StrRef, else the stored name.
    QString item_name(const ItemNaming& item) const override;
    using WindowServices::item_label;
    using WindowServices::item_name;
    // The install's talk-table name resolver; one without a table when there is no install.
    std::shared_ptr<const brinmarch::ItemNameResolver> resolver() const override;

    // Made on the first ask, so that the start paints before the game's KEY is indexed.
    ItemIconSource* icons() const override;
    // Where portraits are looked for, nearest first, only folders that exist: the save's folder,
    // then ovr, override and portraits of the user folder and of the game folder.
    QStringList portrait_dirs(const SaveGame* save) const override;
    // The host's answer when it has a portrait lookup (none included); else the window's search.
    std::optional<QString> portrait_path(const QString& resref, const SaveGame* save) const override;
    std::shared_ptr<const brinmarch::PortraitSource> portrait_source() const override;

    // The selected save's hak search path from its staged module.ifo, or from the archive's
    // summary while no session is open; built anew on every call. None without a save or when
    // the hak names cannot be read; SaveEditError when the save has no archive.
    std::optional<brinmarch::HakStack> hak_stack() override;
    // Kept until the hak stack differs in value from the one they were built over.
    std::shared_ptr<const brinmarch::RaceTable> race_table() override;
    std::shared_ptr<const brinmarch::ClassTable> class_table() override;
    std::shared_ptr<const brinmarch::LookTables> look_tables() const override;
    std::shared_ptr<const brinmarch::ItemPropertyTables> property_tables() const override;

    // <settings folder>/prc_cache, hosted or not.
    QString prc_cache_dir() const;
    // One advisor per hak set, seeded from that set's cache file; none without a hak stack.
    std::shared_ptr<brinmarch::PrcAdvisor> prc_advisor_for();
    // Builds the advisor's index in the background unless it is ready or a build runs already.
    void prewarm_prc_index() override;
    bool prc_prewarm_running() const;
    // None without an advisor. Shows the wait cursor while an index has to be built here.
    std::optional<brinmarch::FeatAdvice> prc_advise(int feat_id) override;
    // Where advisors read their tables: the hak stack itself unless set (tests hold a build).
    using PrcTableSource =
        std::function<std::shared_ptr<const brinmarch::TableReader>(const brinmarch::HakStack& stack)>;
    void set_prc_table_source(PrcTableSource source) { m_prc_table_source = std::move(source); }

    // For the window: a staged change moves the character's edit token; new game folders or icon
    // options make a new icon source on the next ask.
    void note_change() { ++m_char_edit_token; }
    void renew_icons();

private:
    struct CharacterKey {
        QString folder;
        qint64 size = -1;
        qint64 mtime_ns = 0;
        std::optional<qint64> edit_token;
        bool operator==(const CharacterKey&) const = default;
    };
    void stop_prc_prewarm();
    // Says once per save and reason that its hak list could not be read: every table lookup
    // asks again.
    void warn_hak_list(const QString& folder, const char* why);

    EditorShell& m_window;
    EditorHost* m_host = nullptr;
    mutable std::shared_ptr<ItemIconSource> m_icons;
    mutable bool m_icons_made = false;
    std::shared_ptr<const brinmarch::CharacterInfo> m_char_cache;
    std::optional<CharacterKey> m_char_cache_for;
    qint64 m_char_edit_token = 0;
    std::shared_ptr<const brinmarch::RaceTable> m_races;
    std::shared_ptr<const brinmarch::HakStack> m_races_for;
    std::shared_ptr<const brinmarch::ClassTable> m_classes;
    std::shared_ptr<const brinmarch::HakStack> m_classes_for;
    std::shared_ptr<brinmarch::PrcAdvisor> m_prc_advisor;
    std::shared_ptr<const brinmarch::HakStack> m_prc_advisor_for;
    QString m_prc_cache_path;
    std::shared_ptr<brinmarch::PrcIndexBuild> m_prc_prewarm;
    std::weak_ptr<brinmarch::PrcAdvisor> m_prc_prewarm_advisor;
    PrcTableSource m_prc_table_source;
    QString m_hak_warning;
};

} // namespace quillmoor::ui
