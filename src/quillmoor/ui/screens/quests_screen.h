#pragma once

#include "brinmarch/formats/gff.h"
#include "quillmoor/ui/services/window_services.h"

#include <QPointer>
#include <QString>

#include <vector>

class QLabel;
class QLineEdit;
class QScrollArea;

namespace quillmoor
{
struct Variable;
}

namespace quillmoor::ui
{

// Rows built at once; the rest wait behind "Show more".
inline constexpr int QUESTS_PAGE = 300;
// Longest value text a row shows.
inline constexpr int QUESTS_VALUE_CHARS = 48;

// `text` cut to its first `limit` characters, never inside a surrogate pair.
QString cut_to_chars(const QString& text, int limit);

// The Quests & World State section: the module's persistent variables, searchable, paged, and
// editable one value at a time while editing.
class QuestsScreen : public SectionScreen
{
    Q_OBJECT
public:
    explicit QuestsScreen(WindowServices& services, QWidget* parent = nullptr);

    void refresh() override;
    // Where the screen stood, for the same screen built anew by a theme switch.
    std::any capture_state() const override;
    void restore_state(const std::any& state) override;

    // Opens the editor fitting the variable's type and stages what it reports as changed.
    void edit_variable(const Variable& variable);

    QLineEdit* search_field() const { return m_search; }
    QLabel* caption() const { return m_caption; }
    QScrollArea* list_area() const { return m_area; }
    int shown() const { return m_shown; }

private:
    // What a built row shows; a row whose state is unchanged is left as it is, one whose value or
    // mark changed is shown anew in place.
    struct RowState {
        int index = 0;
        QString name;
        qint64 type = 0;
        brinmarch::GffValue value;
        bool staged = false;
        bool operator==(const RowState&) const = default;
    };
    // What the list around the rows shows: when it holds, only the rows that changed are built.
    struct ListShape {
        std::vector<int> indices;
        bool editing = false;
        int visible = 0;
        bool operator==(const ListShape&) const = default;
    };

    QWidget* row(const Variable& variable, bool staged, bool editing);
    // Shows `now` in a row built for `was`; false when it cannot (another variable, another kind).
    bool update_row(QWidget* row, const RowState& was, const RowState& now, const Variable& variable);
    void edit_variable_at(int index);
    void build_list(const std::vector<const Variable*>& visible, const std::vector<RowState>& states,
                    bool editing);

    WindowServices& m_services;
    QLabel* m_caption = nullptr;
    QLineEdit* m_search = nullptr;
    QScrollArea* m_area = nullptr;
    QString m_filter;
    int m_shown = QUESTS_PAGE;
    int m_edit_height = 0;
    // The list on screen, its shape and its rows.
    QPointer<QWidget> m_list;
    ListShape m_shape;
    std::vector<RowState> m_states;
    std::vector<QPointer<QWidget>> m_rows;
};

} // namespace quillmoor::ui
