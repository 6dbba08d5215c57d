#pragma once

// The Character screen's Details tab: every stored field the sheet card does not carry. The screen owns it, so what
// it keeps lasts across its rebuilds.
#include "quillmoor/ui/screens/character_tab.h"

#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QFrame;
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
class WindowServices;

// Every stored field the sheet card does not carry, in groups.
class DetailsTab : public CharacterTab
{
public:
    explicit DetailsTab(CharacterSheet& sheet);

    QString key() const override { return QStringLiteral("details"); }
    QString label() const override { return QStringLiteral("Details"); }
    void build(QVBoxLayout* layout, const brinmarch::CharacterInfo* info) override;
    // Brings the tab built in `body` up to date, replacing only the rows an edit changed; false when
    // it must be built anew (another mode, palette or set of fields).
    bool update(const QWidget* body, const brinmarch::CharacterInfo* info) override;

private:
    struct DetailLine;
    struct DetailRows;
    // What the tab shows, row by row, with what lays the rows out; none without a record.
    std::optional<std::vector<DetailLine>> detail_lines(const brinmarch::CharacterInfo* info);
    QString frame_key(const std::optional<std::vector<DetailLine>>& lines) const;
    QFrame* detail_row(const DetailLine& line);
    void set_detail(const QString& field, qint64 value, const QString& where);
    void set_name(const QString& field, const QString& text, const QString& where);
    void pick_race(qint64 stored);
    void pick_appearance(const CharacterField& field);
    void pick_portrait(const CharacterField& field);

    CharacterSheet& m_sheet;
    WindowServices& m_services;
    // The rows as last built, so that an edit replaces only the rows it changed.
    std::shared_ptr<DetailRows> m_rows;
};

} // namespace quillmoor::ui
