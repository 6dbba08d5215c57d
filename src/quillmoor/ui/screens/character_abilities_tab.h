#pragma once

// The Character screen's Abilities & Combat tab: the skinned sheet card with the six ability lines,
// and the combat panel.
#include "quillmoor/ui/screens/character_tab.h"

#include <QFrame>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QBoxLayout;

namespace quillmoor::ui
{

class CharacterSheet;
class FeatsTab;
class WindowServices;

// The card behind the character sheet; named so that its gradient reaches only the card.
class SheetCard : public QFrame
{
    Q_OBJECT
public:
    using QFrame::QFrame;
};

class AbilitiesTab : public CharacterTab
{
public:
    // The feats tab names the feats the spell resistance reads.
    AbilitiesTab(CharacterSheet& sheet, FeatsTab& feats);
    ~AbilitiesTab() override;

    QString key() const override { return QStringLiteral("abilities"); }
    QString label() const override { return QStringLiteral("Abilities & Combat"); }
    void build(QVBoxLayout* layout, const brinmarch::CharacterInfo* info) override;
    // Replaces in place the lines and panel whose numbers changed; false when the tab must be
    // built anew.
    bool update(const QWidget* body, const brinmarch::CharacterInfo* info) override;

private:
    // Each adds itself to `into` first (the panel at `at`, else at the end), then fills itself in place.
    QWidget* sheet_card(QBoxLayout* into, const brinmarch::CharacterInfo* info);
    QWidget* combat_panel(QBoxLayout* into, const brinmarch::CharacterInfo* info, int at = -1);
    // The tab's parts, kept across staged edits while what they show is the same.
    struct AbilityLine;
    struct AbilityParts;
    std::vector<AbilityLine> ability_lines(const brinmarch::CharacterInfo* info);
    QFrame* ability_line(QBoxLayout* into, int at, const AbilityLine& line);
    // The spell resistance fact's value and tooltip; none without a source.
    std::optional<std::pair<QString, QString>> resistance_fact();
    QString card_key(const brinmarch::CharacterInfo* info,
                     const std::optional<std::pair<QString, QString>>& resistance);
    QString combat_key(const brinmarch::CharacterInfo* info) const;
    void set_ability(const QString& field, qint64 score);

    CharacterSheet& m_sheet;
    WindowServices& m_services;
    FeatsTab& m_feats;
    // The Dex in play of the sheet last built, for the initiative.
    qint64 m_dex_in_play = 10;
    std::shared_ptr<AbilityParts> m_ability_parts;
};

} // namespace quillmoor::ui
