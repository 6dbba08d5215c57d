#pragma once

// One tab of the Character screen: what the screen asks of each, so that it holds them alike.
#include "brinmarch/formats/gff.h"

#include <QString>

#include <optional>
#include <vector>

class QVBoxLayout;
class QWidget;

namespace brinmarch
{
struct CharacterInfo;
}

namespace quillmoor::ui
{

// What a tab shows depends on, so that an edit it does not show leaves it as it is.
struct TabInputs {
    QString key;
    std::vector<brinmarch::GffList> lists;
    bool operator==(const TabInputs&) const = default;
};

class CharacterTab
{
public:
    virtual ~CharacterTab() = default;

    // The tab strip's key and label.
    virtual QString key() const = 0;
    virtual QString label() const = 0;
    virtual void build(QVBoxLayout* layout, const brinmarch::CharacterInfo* info) = 0;
    // Brings the tab built in `body` up to date in place; false when it must be built anew.
    virtual bool update(const QWidget* /*body*/, const brinmarch::CharacterInfo* /*info*/) { return false; }
    // For a tab left as it is while these stay the same; none for one that updates itself.
    virtual std::optional<TabInputs> inputs(const brinmarch::CharacterInfo* /*info*/) { return std::nullopt; }
};

} // namespace quillmoor::ui
