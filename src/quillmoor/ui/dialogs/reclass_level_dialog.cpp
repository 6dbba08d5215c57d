/*
 * Builds the small dialog that asks which recorded level to re-class and, where the caller allows
 * it, whether the old class's benefits stay. Each combo entry carries its history index as item
 * data, so the answer does not depend on the entry's position or label. The dialog changes nothing
 * itself: the caller reads both answers after acceptance.
 */
#include "quillmoor/ui/dialogs/reclass_level_dialog.h"

#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmoor::ui
{

ReclassLevelDialog::ReclassLevelDialog(const LevelChoices& levels, bool allow_keep_previous, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Change a level's class"));
    resize(440, 200);
    setStyleSheet(dialog_qss());

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    QLabel* intro =
        body(QStringLiteral("Pick the level to re-class. Its class will be swapped everywhere the save "
                            "records it — the class totals and the level-by-level history."),
             tok(Tok::TEXT_2), 12.5);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    m_levels = new QComboBox;
    for (const auto& [index, label] : levels)
        m_levels->addItem(label, index);
    layout->addWidget(m_levels);

    // Otherwise m_keep stays null, which keep_previous() reads as false.
    if (allow_keep_previous) {
        m_keep = new QCheckBox(QStringLiteral("Keep the previous class's benefits (break it)"));
        layout->addWidget(m_keep);
        QLabel* note =
            body(QStringLiteral("Free mode only. The level counts still move, but the old class's attack, "
                                "saves, hit points and feats are not removed — so the sheet keeps the "
                                "previous class's advantages and gains the new class's on top. This is a "
                                "deliberately over-powered, non-legal build."),
                 tok(Tok::TEXT_3), 11.5);
        note->setWordWrap(true);
        layout->addWidget(note);
    }
    layout->addStretch(1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // The wrapped notes need more than the opening height once the Free-mode note is shown.
    const int needed = layout->hasHeightForWidth() ? layout->totalHeightForWidth(440) : sizeHint().height();
    // The opening height is the floor: a needed height of 150 still gives 200, one of 320 gives
    // 320.
    resize(440, std::max(200, needed));
}

ReclassLevelDialog::~ReclassLevelDialog() = default;

std::optional<int> ReclassLevelDialog::selected_index() const
{
    // An empty combo has index -1. Without this test its missing data would convert to 0 and pass
    // for the level with history index 0.
    if (m_levels->currentIndex() < 0) return std::nullopt;
    return m_levels->currentData().toInt();
}

bool ReclassLevelDialog::keep_previous() const
{
    return m_keep && m_keep->isChecked();
}

} // namespace quillmoor::ui
