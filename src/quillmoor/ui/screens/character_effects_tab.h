#pragma once

// The Character screen's Effects tab: the record's effects as stored, or the bonuses its worn
// items, classes, feats and spells account for.
#include "quillmoor/ui/screens/character_tab.h"

#include <QString>

#include <functional>

class QVBoxLayout;

namespace quillmoor
{
struct ActiveBonuses;
}

namespace quillmoor::ui
{

class CharacterSheet;
class FeatsTab;
class WindowServices;

class EffectsTab : public CharacterTab
{
public:
    // `choose_view` is asked for the other view when the player picks it.
    EffectsTab(CharacterSheet& sheet, FeatsTab& feats, std::function<void(const QString&)> choose_view);

    QString key() const override { return QStringLiteral("effects"); }
    QString label() const override { return QStringLiteral("Effects"); }
    void build(QVBoxLayout* layout, const brinmarch::CharacterInfo* info) override;
    // The effects read, and for the bonuses view the worn items, the feats and the class facts too.
    std::optional<TabInputs> inputs(const brinmarch::CharacterInfo* info) override;

    QString view() const { return m_view; }
    void set_view(const QString& key) { m_view = key; }

private:
    QWidget* active_effects_view();
    QWidget* bonuses_view(const brinmarch::CharacterInfo* info);
    // What the worn items, feats, class facts and effects of the record grant.
    ActiveBonuses read_bonuses(const brinmarch::CharacterInfo* info);

    CharacterSheet& m_sheet;
    WindowServices& m_services;
    FeatsTab& m_feats;
    std::function<void(const QString&)> m_choose_view;
    QString m_view = QStringLiteral("active");
};

} // namespace quillmoor::ui
