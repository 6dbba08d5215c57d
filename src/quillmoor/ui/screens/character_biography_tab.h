#pragma once

// The Character screen's Biography tab: the character's names and the biography it carries.
#include "quillmoor/ui/screens/character_tab.h"

#include <QString>

namespace quillmoor::ui
{

class CharacterSheet;
class WindowServices;

class BiographyTab : public CharacterTab
{
public:
    explicit BiographyTab(CharacterSheet& sheet);

    QString key() const override { return QStringLiteral("biography"); }
    QString label() const override { return QStringLiteral("Biography"); }
    void build(QVBoxLayout* layout, const brinmarch::CharacterInfo* info) override;
    std::optional<TabInputs> inputs(const brinmarch::CharacterInfo* info) override;

private:
    CharacterSheet& m_sheet;
    WindowServices& m_services;
};

} // namespace quillmoor::ui
