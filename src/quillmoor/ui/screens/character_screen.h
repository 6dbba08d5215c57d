#pragma once

#include "brinmarch/formats/gff.h"
#include "quillmoor/ui/screens/character_sheet.h"
#include "quillmoor/ui/screens/character_tab.h"
#include "quillmoor/ui/screens/character_tab_kit.h"
#include "quillmoor/ui/services/window_services.h"

#include <QPointer>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QScrollArea;
class QStackedWidget;

namespace brinmarch
{
struct AbilityTotal;
struct CharacterInfo;
} // namespace brinmarch

namespace quillmoor
{
struct PendingChange;
class Ledger;
} // namespace quillmoor

namespace quillmoor::rules
{
struct Limits;
}

namespace quillmoor::ui
{

class EffectsTab;
class FeatsTab;
class TabStrip;

// The experience at which level `level` starts, and the next one.
qint64 level_start_xp(qint64 level);

// The player character as a skinned sheet: a header above six tabs, each built only when shown.
class CharacterScreen : public SectionScreen, public CharacterSheet
{
    Q_OBJECT
public:
    explicit CharacterScreen(WindowServices& services, QWidget* parent = nullptr);
    ~CharacterScreen() override;

    void refresh() override;
    // The tab shown, its scroll position, the sheet's skin and the effects' view: a rebuilt
    // window (a theme switch) shows the character where it was.
    std::any capture_state() const override;
    void restore_state(const std::any& state) override;

    TabStrip* tabs() const { return m_tabs; }
    QString current_tab() const;
    // The body now shown inside a tab's scroll area; none for a tab never shown.
    QWidget* tab_body(const QString& key) const;
    bool is_stale(const QString& key) const;
    QString skin() const override { return m_skin; }
    QWidget* header() const { return m_header; }

    void set_skin(const QString& key);
    QString effects_view() const;
    void set_effects_view(const QString& key);
    void show_tab(const QString& key);

    // The class-level flows behind the sheet card's two buttons (character_class_flows.h).
    void add_class_level_flow();
    void reclass_level_flow();

protected:
    bool event(QEvent* event) override;

private:
    struct Tab {
        std::unique_ptr<CharacterTab> page;
        QScrollArea* area = nullptr;
        QWidget* body = nullptr;
        // For a tab left as it is while what it shows stays the same: the body last built, and from what.
        QPointer<QWidget> built_body;
        std::optional<TabInputs> built_from;
    };

    Tab* find_tab(const QString& key);
    void rebuild_tab(Tab& tab);
    void build_header(const brinmarch::CharacterInfo* info);
    QString header_key(const brinmarch::CharacterInfo* info);
    void update_markers();

    // What the tabs and flows reach the sheet through.
    WindowServices& services() override { return m_services; }
    QWidget* widget() override { return this; }

    // Reads, each guarded with its fallback.
    qint64 field_value(const QString& field, qint64 fallback) override;
    std::vector<PendingChange> pending() const override;
    QSet<QString> staged_fields() const override;
    // The session's staged rows where it keeps them, for the reads that look at every one.
    const Ledger& staged_rows() const;
    std::optional<qint64> original_value(const QString& field) const override;
    QSet<QString> editable_fields() override;
    rules::Limits limits(const QString& field, const brinmarch::CharacterInfo* info) override;
    std::vector<brinmarch::AbilityTotal> breakdown() override;
    std::vector<brinmarch::AbilityTotal> named_as_the_sheet(std::vector<brinmarch::AbilityTotal> totals,
                                                            const brinmarch::GffStruct& record,
                                                            const brinmarch::RaceTable* races,
                                                            const brinmarch::ClassTable* classes);
    qint64 score(const QString& field, const brinmarch::CharacterInfo* info) override;
    // The player record the sheet reads: the session's while one is open, else the loose file's.
    void load_player();
    const brinmarch::GffStruct* player() const override { return m_player; }

    QWidget* xp_bar(qint64 experience, qint64 level);
    QWidget* skin_switcher();

    WindowServices& m_services;
    QString m_skin = QStringLiteral("leather");
    QWidget* m_header = nullptr;
    QHBoxLayout* m_header_layout = nullptr;
    TabStrip* m_tabs = nullptr;
    QStackedWidget* m_stack = nullptr;
    // The six tabs in strip order, kept across rebuilds with what they hold.
    std::vector<Tab> m_tab_pages;
    FeatsTab* m_feats = nullptr;
    EffectsTab* m_effects = nullptr;
    QSet<QString> m_stale;
    std::optional<brinmarch::Gff> m_loose;
    const brinmarch::GffStruct* m_player = nullptr;
    // What the header was last built from.
    QString m_header_key;
    // What the header's facts line and XP bar show, updated in place when only they change.
    struct HeaderValues {
        QString alignment;
        QString gold;
        qint64 experience = 0;
        qint64 level = 0;
        bool operator==(const HeaderValues&) const = default;
    };
    HeaderValues header_values(const brinmarch::CharacterInfo& info);
    std::optional<HeaderValues> m_header_values;
    QPointer<QVBoxLayout> m_header_column;
    QPointer<QLabel> m_alignment_badge;
    QPointer<QLabel> m_gold_label;
    QPointer<QWidget> m_xp_bar;
    // Until the screen is first polished (shown, or painted into a picture) the chosen tab is
    // only remembered: another is often chosen before the first paint, and each costs a build.
    bool m_polished = false;
    // The chosen tab built now if it waits for the first polish; for what looks at the tabs.
    void build_chosen_tab() const;
};

} // namespace quillmoor::ui
