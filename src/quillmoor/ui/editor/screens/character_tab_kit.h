#pragma once

// What the Character screen's header and tabs share.
#include "quillmoor/ui/editor/widgets.h"

#include <QString>

#include <array>
#include <exception>

class QWidget;

namespace brinmarch
{
struct CharacterInfo;
}

namespace quillmoor::ui
{

class WindowServices;

// (score - 10) / 2 rounded down, so 9 gives -1.
int ability_modifier_of(qint64 score);
// "+3", "+0", "-2".
QString signed_text(qint64 value);
// Digits grouped by commas: 15,000.
QString grouped(qint64 value);

struct AbilitySpec {
    const char* field;
    const char* label;
};
inline constexpr std::array<AbilitySpec, 6> ABILITIES{{{"Str", "Strength"},
                                                       {"Dex", "Dexterity"},
                                                       {"Con", "Constitution"},
                                                       {"Int", "Intelligence"},
                                                       {"Wis", "Wisdom"},
                                                       {"Cha", "Charisma"}}};

// A read the sheet shows its fallback for, noted in the log under the screen's name.
inline void log_failure(const char* what, const std::exception& e)
{
    log_failure("Character screen", what, e);
}

// Named through the save's own game and haks, so a hak's class reads as the class picker names it.
QString classes_line(const brinmarch::CharacterInfo& info, WindowServices& services);

// The character's portrait in a frame of `box` wide, else the placeholder text.
QWidget* portrait_box(WindowServices& services, const brinmarch::CharacterInfo* info, int box,
                      const QString& placeholder, double placeholder_size, const QString& border, int radius);

} // namespace quillmoor::ui
