#pragma once

#include "brinmarch/formats/gff.h"
#include "quillmoor/ui/editor/screens/character_sheet.h"
#include "quillmoor/ui/editor/window_services.h"

#include <QFrame>
#include <QPointer>
#include <QSet>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QBoxLayout;
class QHBoxLayout;
class QLayout;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace brinmarch
{
struct AbilityTotal;
struct CharacterInfo;
} // namespace brinmarch

namespace quillmoor
{
struct PendingChange;
} // namespace quillmoor

namespace quillmoor::rules
{
struct Limits;
}

namespace quillmoor::ui
{

class DetailsTab;
class FeatsTab;
class SkillsTab;
class TabStrip;

// (score - 10) / 2 rounded down, so 9 gives -1.
int ability_modifier_of(qint64 score);
// "+3", "+0", "-2".
QString signed_text(qint64 value);
// Digits grouped by commas: 15,000.
QString grouped(qint64 value);
// The experience at which level `level` starts, and the next one.
qint64 level_start_xp(qint64 level);

// One entry of the player's EffectList as the Effects tab shows it.
struct EffectEntry {
    QString tag;
    qint64 type = 0;
    qint64 subtype = 0;
    QString spell;
    qint64 caster_level = 0;
    double duration = 0;
    bool operator==(const EffectEntry&) const = default;
};
// The effects of a player record, in list order; none without an EffectList.
std::vector<EffectEntry> read_effects(const brinmarch::GffStruct& player);
// Entries equal in every value folded into the first, with their count, in order of first appearance.
std::vector<std::pair<EffectEntry, int>> collapse_effects(const std::vector<EffectEntry>& entries);

// The card behind the character sheet; named so that its gradient reaches only the card.
class SheetCard : public QFrame
{
    Q_OBJECT
public:
    using QFrame::QFrame;
};

// The player character as a skinned sheet: a header above six tabs, each built only when shown.
class CharacterScreen : public SectionScreen, public CharacterSheet
{
    Q_OBJECT
public:
    explicit CharacterScreen(WindowServices& services, QWidget* parent = nullptr);
    ~CharacterScreen() override;

    void refresh() override;

    TabStrip* tabs() const { return m_tabs; }
    QString current_tab() const;
    // The body now shown inside a tab's scroll area; none for a tab never shown.
    QWidget* tab_body(const QString& key) const;
    bool is_stale(const QString& key) const { return m_stale.contains(key); }
    QString skin() const { return m_skin; }
    QWidget* header() const { return m_header; }

    void set_skin(const QString& key);
    QString effects_view() const { return m_effects_view; }
    void set_effects_view(const QString& key);
    void show_tab(const QString& key);

    // The class-level flows behind the sheet card's two buttons (character_class_flows.h).
    void add_class_level_flow();
    void reclass_level_flow();

private:
    struct Tab {
        QString key;
        QScrollArea* area = nullptr;
        QWidget* body = nullptr;
    };

    void rebuild_tab(Tab& tab);
    // What the Effects or Biography tab shows depends on, so that an edit it does not show leaves
    // it as it is.
    struct TabInputs {
        QString key;
        std::vector<brinmarch::GffList> lists;
        bool operator==(const TabInputs&) const = default;
    };
    TabInputs tab_inputs(const QString& key, const brinmarch::CharacterInfo* info);
    void build_header(const brinmarch::CharacterInfo* info);
    QString header_key(const brinmarch::CharacterInfo* info);
    void build_abilities(QVBoxLayout* layout, const brinmarch::CharacterInfo* info);
    void build_effects(QVBoxLayout* layout, const brinmarch::CharacterInfo* info);
    void build_biography(QVBoxLayout* layout, const brinmarch::CharacterInfo* info);
    QWidget* active_effects_view();
    QWidget* bonuses_view(const brinmarch::CharacterInfo* info);
    void update_markers();
    void set_ability(const QString& field, qint64 score);

    // What the tabs and flows reach the sheet through.
    WindowServices& services() override { return m_services; }
    QWidget* widget() override { return this; }

    // Reads, each guarded with its fallback.
    qint64 field_value(const QString& field, qint64 fallback);
    std::vector<PendingChange> pending() const override;
    QSet<QString> staged_fields() const override;
    std::optional<qint64> original_value(const QString& field) const;
    QSet<QString> editable_fields();
    rules::Limits limits(const QString& field, const brinmarch::CharacterInfo* info) override;
    std::vector<brinmarch::AbilityTotal> breakdown() override;
    qint64 score(const QString& field, const brinmarch::CharacterInfo* info) override;
    // The player record the sheet reads: the session's while one is open, else the loose file's.
    void load_player();
    const brinmarch::GffStruct* player() const override { return m_player; }

    QWidget* portrait_box(const brinmarch::CharacterInfo* info, int box, const QString& placeholder,
                          double placeholder_size, const QString& border, int radius);
    QWidget* xp_bar(qint64 experience, qint64 level);
    QWidget* skin_switcher();
    // Each adds itself to `into` first (the panel at `at`, else at the end), then fills itself in place.
    QWidget* sheet_card(QBoxLayout* into, const brinmarch::CharacterInfo* info);
    QWidget* combat_panel(QBoxLayout* into, const brinmarch::CharacterInfo* info, int at = -1);
    // The Abilities & Combat tab's parts, kept across staged edits while what they show is the same.
    struct AbilityLine;
    struct AbilityParts;
    std::vector<AbilityLine> ability_lines(const brinmarch::CharacterInfo* info);
    QFrame* ability_line(QBoxLayout* into, int at, const AbilityLine& line);
    // The spell resistance fact's value and tooltip; none without a source.
    std::optional<std::pair<QString, QString>> resistance_fact();
    QString card_key(const brinmarch::CharacterInfo* info,
                     const std::optional<std::pair<QString, QString>>& resistance);
    QString combat_key(const brinmarch::CharacterInfo* info) const;
    // Replaces in place the lines and panel whose numbers changed; false when the tab must be
    // built anew.
    bool update_abilities(const QWidget* body, const brinmarch::CharacterInfo* info);

    WindowServices& m_services;
    QString m_skin = QStringLiteral("leather");
    QString m_effects_view = QStringLiteral("active");
    QWidget* m_header = nullptr;
    QHBoxLayout* m_header_layout = nullptr;
    TabStrip* m_tabs = nullptr;
    QStackedWidget* m_stack = nullptr;
    std::vector<Tab> m_tab_pages;
    QSet<QString> m_stale;
    // The Dex in play of the sheet last built, for the initiative.
    qint64 m_dex_in_play = 10;
    std::optional<brinmarch::Gff> m_loose;
    const brinmarch::GffStruct* m_player = nullptr;
    // Details, Skills and Feats (character_tabs.h), kept across rebuilds with what they hold.
    std::unique_ptr<DetailsTab> m_details;
    std::unique_ptr<SkillsTab> m_skills;
    std::unique_ptr<FeatsTab> m_feats;
    std::shared_ptr<AbilityParts> m_ability_parts;
    // What the header was last built from.
    QString m_header_key;
    // The body each of those two tabs was last built as, and from what.
    std::map<QString, std::pair<QPointer<QWidget>, TabInputs>> m_built_from;
};

} // namespace quillmoor::ui
