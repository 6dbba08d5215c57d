#pragma once

// What the Character screen's tabs and class-level flows read from the sheet and ask of it, so
// that they build over the screen without knowing it.
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

class QWidget;

namespace brinmarch
{
struct AbilityTotal;
struct CharacterInfo;
struct GffStruct;
} // namespace brinmarch

namespace quillmoor
{
struct PendingChange;
}

namespace quillmoor::rules
{
struct Limits;
}

namespace quillmoor::ui
{

class WindowServices;

class CharacterSheet
{
public:
    virtual ~CharacterSheet() = default;

    virtual WindowServices& services() = 0;
    // The sheet's own widget: the parent of the dialogs the tabs open, and the owner of their
    // connections, so that they end with the screen.
    virtual QWidget* widget() = 0;
    // The player record the sheet reads: the session's while one is open, else the loose file's.
    virtual const brinmarch::GffStruct* player() const = 0;

    // Reads, each guarded with its fallback.
    virtual std::vector<PendingChange> pending() const = 0;
    virtual QSet<QString> staged_fields() const = 0;
    // A number field's staged value while a session is open, else `fallback`.
    virtual qint64 field_value(const QString& field, qint64 fallback) = 0;
    // The value in the save of a field with a staged edit.
    virtual std::optional<qint64> original_value(const QString& field) const = 0;
    // The number fields the character family edits that the record holds.
    virtual QSet<QString> editable_fields() = 0;
    virtual rules::Limits limits(const QString& field, const brinmarch::CharacterInfo* info) = 0;
    virtual std::vector<brinmarch::AbilityTotal> breakdown() = 0;
    virtual qint64 score(const QString& field, const brinmarch::CharacterInfo* info) = 0;
    // The sheet card's skin.
    virtual QString skin() const = 0;
};

} // namespace quillmoor::ui
