#pragma once

#include "quillmoor/edits/area_edits.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QSpinBox;

namespace quillmoor
{
struct Store;
}

namespace quillmoor::ui
{

// A merchant's pricing: buy markup, sell-back markdown, its gold, the identify price, the most it
// pays for one item and whether it is a black market. Prefilled from the store as given; the
// caller stages the result.
class StoreEditDialog : public QDialog
{
    Q_OBJECT
public:
    explicit StoreEditDialog(const Store& store, QWidget* parent = nullptr);
    ~StoreEditDialog() override;

    // Read after acceptance: all six settings by store key (black_market 1 or 0), as the
    // session's set_store_fields takes them.
    StoreFieldValues values() const;
    // The same without the settings still as the dialog opened (a stored value outside a box's
    // range counts as opened clamped); empty when OK changes nothing.
    StoreFieldValues changed_values() const;

    QLabel* name_label() const { return m_name; }
    QSpinBox* markup_box() const { return m_markup; }
    QSpinBox* markdown_box() const { return m_markdown; }
    QSpinBox* gold_box() const { return m_gold; }
    QSpinBox* identify_box() const { return m_identify; }
    QSpinBox* max_buy_box() const { return m_max_buy; }
    QCheckBox* black_market_box() const { return m_black_market; }

private:
    StoreFieldValues m_opened;
    QLabel* m_name = nullptr;
    QSpinBox* m_markup = nullptr;
    QSpinBox* m_markdown = nullptr;
    QSpinBox* m_gold = nullptr;
    QSpinBox* m_identify = nullptr;
    QSpinBox* m_max_buy = nullptr;
    QCheckBox* m_black_market = nullptr;
};

} // namespace quillmoor::ui
