#pragma once

// The Character screen's Details, Skills and Feats tabs, each built over what the sheet offers
// it. The screen owns them, so what they keep lasts across its rebuilds.
#include "quillmoor/ui/editor/screens/character_tab.h"

#include <QPointer>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class QBoxLayout;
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
struct PlayerFeat;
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
    void place_feat_rows(std::vector<PlayerFeat> feats, std::set<qint64> staged);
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
