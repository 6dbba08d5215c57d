#pragma once

// The Character screen's Skills tab: each skill's rank beside its total. The screen owns it, so what
// it keeps lasts across its rebuilds.
#include "quillmoor/ui/screens/character_tab.h"

#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class QBoxLayout;
class QFrame;
class QVBoxLayout;
class QWidget;

namespace brinmarch
{
struct CharacterInfo;
}

namespace quillmoor::ui
{

class CharacterSheet;
class WindowServices;

// Each skill's rank beside its total, under a filter.
class SkillsTab : public CharacterTab
{
public:
    explicit SkillsTab(CharacterSheet& sheet);

    QString key() const override { return QStringLiteral("skills"); }
    QString label() const override { return QStringLiteral("Skills"); }
    void build(QVBoxLayout* layout, const brinmarch::CharacterInfo* info) override;
    // Replaces in place the rows built in `body` whose numbers changed; false when the tab must be
    // built anew.
    bool update(const QWidget* body, const brinmarch::CharacterInfo* info) override;

private:
    struct SkillLine;
    struct SkillRows;
    std::map<QString, int> scores_in_play(const brinmarch::CharacterInfo* info);
    // Each skill's row as shown, in name order; none without a skill list.
    std::optional<std::vector<SkillLine>> skill_lines(const brinmarch::CharacterInfo* info);
    QFrame* skill_row(QBoxLayout* into, int at, const SkillLine& line);

    CharacterSheet& m_sheet;
    WindowServices& m_services;
    // Kept across rebuilds, so a staged edit does not undo the player's filtering.
    QString m_skill_filter;
    std::shared_ptr<SkillRows> m_skill_rows;
};

} // namespace quillmoor::ui
