#pragma once

// The Character screen's Feats tab: the feat list with the feat picker. The screen owns it, so what
// it keeps lasts across its rebuilds.
#include "quillmoor/ui/screens/character_tab.h"

#include <QString>

#include <memory>
#include <set>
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
struct PlayerFeat;
} // namespace quillmoor

namespace quillmoor::ui
{

class CharacterSheet;
class WindowServices;

// The feat list under a filter, with the feat picker.
class FeatsTab : public CharacterTab
{
public:
    explicit FeatsTab(CharacterSheet& sheet);

    QString key() const override { return QStringLiteral("feats"); }
    QString label() const override { return QStringLiteral("Feats"); }
    void build(QVBoxLayout* layout, const brinmarch::CharacterInfo* info) override;
    // Updates the rows built in `body` in place; false when the tab must be built anew.
    bool update(const QWidget* body, const brinmarch::CharacterInfo* info) override;
    // The record's feats named by the save's own game and haks, ordered by name.
    std::vector<PlayerFeat> named_feats();

private:
    // The Feats tab's rows, kept across staged edits.
    struct FeatRow;
    struct FeatRows;
    // Makes the rows for `feats` from those there, the first screenful at once.
    void place_feat_rows(std::vector<PlayerFeat> feats, std::set<int> staged);
    QFrame* feat_row(const PlayerFeat& f, int at);
    FeatRow new_feat_row(const PlayerFeat& f, int at);
    void add_feat_row(FeatRow& row);
    void queue_feat_rows();
    void add_a_feat();
    void remove_a_feat(int id, bool is_base);
    bool confirm_prc(const QString& word);

    CharacterSheet& m_sheet;
    WindowServices& m_services;
    // Kept across rebuilds, so a staged edit does not undo the player's filtering.
    QString m_feat_filter;
    std::shared_ptr<FeatRows> m_feat_rows;
};

} // namespace quillmoor::ui
