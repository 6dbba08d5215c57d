#pragma once

// What the Character screen's header and tabs share.
#include "quillmoor/ui/kit/widgets.h"

#include "brinmarch/formats/abilities.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/services/window_services.h"

#include <QPointer>
#include <QString>

#include <array>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class QLineEdit;
class QWidget;

namespace brinmarch
{
struct CharacterInfo;
}

namespace quillmoor::ui
{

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
inline constexpr std::array<AbilitySpec, 6> ABILITIES = brinmarch::ability_table<AbilitySpec>();

// A read the sheet shows its fallback for, noted in the log under the screen's name.
inline void log_failure(const char* what, const std::exception& e)
{
    log_failure("Character screen", what, e);
}

// Named through the save's own game and haks, so a hak's class reads as the class picker names it.
QString classes_line(const brinmarch::CharacterInfo& info, WindowServices& services);
// Class names as that line gives them: the game's names of the save's haks.
std::function<QString(qint64)> class_namer(WindowServices& services);

// The character's portrait in a frame of `box` wide, else the placeholder text.
QWidget* portrait_box(WindowServices& services, const brinmarch::CharacterInfo* info, int box,
                      const QString& placeholder, double placeholder_size, const QString& border, int radius);

// What the Details, Skills and Feats tabs share.

// The chrome of the tabs' line edits, built from the active palette.
QString tab_input_qss();

// A row of a list that a filter field shows or hides.
struct FilterRow {
    QPointer<QWidget> widget;
    QString haystack; // lower case
};

using FilterRows = std::shared_ptr<std::vector<FilterRow>>;

bool filter_keeps(const FilterRow& row, const QString& text);

// A filter over `rows` that starts from `kept` and keeps every change there. The rows may be
// refilled later; the filter then works on what they hold.
QLineEdit* filter_field(const QString& name, const QString& placeholder, FilterRows rows, QString& kept);

// A panel of list rows.
Panel* list_panel();

// The keys at `at` of the pending changes of `kind`.

// A read of the player record the tabs show: the open session's, else the loose file's.
template <class Fn>
auto record_read(WindowServices& services, const GffStruct* loose, const char* what, Fn&& fn)
    -> std::optional<decltype(fn(std::declval<const GffStruct&>()))>
{
    try {
        if (SaveEditor* open = services.current_session())
            return fn(SaveEditor::player_struct(open->module_tree()));
        if (loose) return fn(*loose);
    } catch (const std::exception& e) {
        log_failure(what, e);
    }
    return std::nullopt;
}

} // namespace quillmoor::ui
