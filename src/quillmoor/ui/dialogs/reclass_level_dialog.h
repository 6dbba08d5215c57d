#pragma once

#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

class QCheckBox;
class QComboBox;

namespace quillmoor::ui
{

// (history index, label) of one recorded level.
using LevelChoices = QList<QPair<int, QString>>;

// The first step of re-classing: which recorded level moves to another class and, in the Free
// rule mode only, whether the old class's benefits stay.
class ReclassLevelDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ReclassLevelDialog(const LevelChoices& levels, bool allow_keep_previous = false,
                                QWidget* parent = nullptr);
    ~ReclassLevelDialog() override;

    // Read after acceptance: the history index the chosen entry carries; none for no levels.
    std::optional<int> selected_index() const;
    bool keep_previous() const;

    QComboBox* level_combo() const { return m_levels; }
    // Null unless keeping the previous class was allowed.
    QCheckBox* keep_previous_box() const { return m_keep; }

private:
    QComboBox* m_levels = nullptr;
    QCheckBox* m_keep = nullptr;
};

} // namespace quillmoor::ui
