#pragma once

#include "quillmoor/ui/services/window_services.h"

#include <QList>
#include <QString>

#include <optional>
#include <vector>

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace quillmoor
{
struct ClassSpellbook;
struct SpellList;
} // namespace quillmoor

namespace quillmoor::ui
{

// The Spellbook section: the known and memorised spells of each caster class, one class and one
// spell level at a time or a class's whole book at once; while editing, spells are added through
// the id picker and removed one row at a time.
class SpellbookScreen : public SectionScreen
{
    Q_OBJECT
public:
    // The level choice that shows every level of the class at once.
    static constexpr int ALL = -1;

    explicit SpellbookScreen(WindowServices& services, QWidget* parent = nullptr);

    void refresh() override;
    // Where the screen stood, for the same screen built anew by a theme switch.
    std::any capture_state() const override;
    void restore_state(const std::any& state) override;

    std::optional<int> chosen_class() const { return m_class; }
    std::optional<int> chosen_level() const { return m_level; }
    QString filter_text() const { return m_filter; }

    // What the pills, the add buttons and the × buttons do.
    void choose_class(int class_index);
    void choose_level(int level);
    void add_spell_to(const ClassSpellbook& book, const SpellList& list);
    void remove_spell_from(const ClassSpellbook& book, const QString& list_field, int spell);

private:
    struct Row {
        QWidget* widget = nullptr;
        QString haystack;
    };

    QWidget* class_row(const std::vector<ClassSpellbook>& books, const ClassSpellbook& chosen);
    QWidget* level_row(const ClassSpellbook& book, const std::vector<int>& levels);
    QWidget* list_block(const ClassSpellbook& book, const SpellList& list);
    QWidget* all_levels_block(const ClassSpellbook& book, const QString& kind);
    QLineEdit* filter_field(const QList<Row>& rows);
    QWidget* spell_row(const ClassSpellbook& book, const QString& list_field, int spell, const QString& name,
                       std::optional<int> level);
    bool is_staged(int class_index, const QString& list_field, int spell) const;
    bool confirm_prc(const ClassSpellbook& book);

    WindowServices& m_services;
    QScrollArea* m_area = nullptr;
    std::optional<int> m_class;
    std::optional<int> m_level;
    QString m_filter;
};

// Whether a row stays visible under the filter text: the needle (trimmed, lower-cased) occurs in
// the name lower-cased, a blank and the id.
bool spell_row_matches(const QString& filter, const QString& name, int spell);

} // namespace quillmoor::ui
