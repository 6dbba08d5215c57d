#pragma once

// The Character screen's Details tab: every stored field the sheet card does not carry. The screen owns it, so what
// it keeps lasts across its rebuilds.
#include "quillmoor/ui/editor/screens/character_tab.h"

#include <QPointer>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

class QVBoxLayout;
class QWidget;

namespace brinmarch
{
struct CharacterInfo;
}

namespace quillmoor
{
struct CharacterField;
} // namespace quillmoor

namespace quillmoor::ui
{

class CharacterSheet;
class Stepper;
class WindowServices;

// Every stored field the sheet card does not carry, in groups.
class DetailsTab : public CharacterTab
{
public:
    explicit DetailsTab(CharacterSheet& sheet);

    QString key() const override { return QStringLiteral("details"); }
    QString label() const override { return QStringLiteral("Details"); }
    void build(QVBoxLayout* layout, const brinmarch::CharacterInfo* info) override;
    // True when the tab built in `body` already shows what it would be built with now.
    bool update(const QWidget* body, const brinmarch::CharacterInfo* info) override;

private:
    QString shown_key(const std::optional<std::vector<CharacterField>>& fields,
                      const brinmarch::CharacterInfo* info);
    QWidget* detail_row(const CharacterField& field, const brinmarch::CharacterInfo* info, bool dirty);
    void set_detail(const QString& field, qint64 value, const QString& where);
    void set_name(const QString& field, const QString& text, const QString& where);
    void pick_race(qint64 stored);
    void pick_appearance(const CharacterField& field);
    void pick_portrait(const CharacterField& field);

    CharacterSheet& m_sheet;
    WindowServices& m_services;
    // What the tab was last built as, and from what.
    QPointer<QWidget> m_shown_body;
    QString m_shown_key;
    std::vector<std::pair<QPointer<Stepper>, qint64>> m_steppers;
};

} // namespace quillmoor::ui
