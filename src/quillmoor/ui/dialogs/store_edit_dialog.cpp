/*
 * Builds a form over one store and reports the edits as a key-to-number map. The constructor fills
 * each box from the store, then takes a snapshot through values(). After that, values() reads the
 * boxes afresh and changed_values() compares that reading with the snapshot. The store itself is
 * only read, never written.
 */
#include "quillmoor/ui/dialogs/store_edit_dialog.h"

#include "quillmoor/save/save_area.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmoor::ui
{

namespace
{

constexpr int MAX_PERCENT = 10000;
constexpr int MAX_GOLD = 2000000000;

QSpinBox* percent_box(qint64 value)
{
    auto* box = new QSpinBox;
    box->setRange(0, MAX_PERCENT);
    box->setSuffix(QStringLiteral(" %"));
    // Clamping comes before the cast, so a 64-bit value too big for int cannot wrap. The range
    // must be set first as well, since a new spin box stops at 99 and would cut a markup of 150.
    box->setValue(int(std::clamp<qint64>(value, 0, MAX_PERCENT)));
    return box;
}

// -1 is the game's "no amount", shown as a word.
QSpinBox* amount_box(qint64 value, const QString& none)
{
    auto* box = new QSpinBox;
    box->setRange(-1, MAX_GOLD);
    // Qt shows this text in place of the number at the box's minimum, here -1. Zero stays an
    // ordinary amount, so "Unlimited" gold and 0 gold remain distinct.
    box->setSpecialValueText(none);
    box->setValue(int(std::clamp<qint64>(value, -1, MAX_GOLD)));
    return box;
}

} // namespace

StoreEditDialog::StoreEditDialog(const Store& store, QWidget* parent) : QDialog(parent)
{
    // A store without a name goes by its tag, as in the area tree, never by nothing.
    const QString shown_name =
        !store.name.isEmpty() ? store.name : !store.tag.isEmpty() ? store.tag : QStringLiteral("Store");
    setWindowTitle(QStringLiteral("Edit Store — ") + shown_name);
    setMinimumWidth(400);
    auto* layout = new QVBoxLayout(this);

    m_name = new QLabel;
    m_name->setObjectName(QStringLiteral("store_name"));
    m_name->setTextFormat(Qt::RichText);
    m_name->setWordWrap(true);
    // The label renders rich text, so the name and tag are escaped; a "<" in a store's name would
    // otherwise be read as markup. The window title is plain text and takes the name as it is.
    QString heading = QStringLiteral("<b>%1</b>").arg(shown_name.toHtmlEscaped());
    // The tag is added only when it tells more than the name: a store shown by its tag does not
    // repeat it.
    if (!store.tag.isEmpty() && shown_name != store.tag)
        heading += QStringLiteral("&nbsp;&nbsp;[%1]").arg(store.tag.toHtmlEscaped());
    m_name->setText(heading);
    layout->addWidget(m_name);

    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_markup = percent_box(store.markup);
    form->addRow(QStringLiteral("Buy markup (%):"), m_markup);
    m_markdown = percent_box(store.markdown);
    form->addRow(QStringLiteral("Sell-back markdown (%):"), m_markdown);
    m_gold = amount_box(store.store_gold, QStringLiteral("Unlimited"));
    form->addRow(QStringLiteral("Store gold:"), m_gold);
    m_identify = amount_box(store.identify_price, QStringLiteral("None"));
    form->addRow(QStringLiteral("Identify price:"), m_identify);
    m_max_buy = amount_box(store.max_buy_price, QStringLiteral("No limit"));
    form->addRow(QStringLiteral("Max buy price:"), m_max_buy);
    m_black_market = new QCheckBox(QStringLiteral("Black market (buys stolen/illegal goods)"));
    m_black_market->setChecked(store.black_market);
    form->addRow(m_black_market);
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // This must come after every box is filled, because values() reads all six. Taking the
    // snapshot from the boxes rather than the store makes clamped values count as unchanged: a
    // stored markup of 12000 opens as 10000 and is not reported unless the user alters it.
    m_opened = values();
}

StoreEditDialog::~StoreEditDialog() = default;

StoreFieldValues StoreEditDialog::values() const
{
    return {
        {QStringLiteral("markup"), m_markup->value()},
        {QStringLiteral("markdown"), m_markdown->value()},
        {QStringLiteral("store_gold"), m_gold->value()},
        {QStringLiteral("identify_price"), m_identify->value()},
        {QStringLiteral("max_buy_price"), m_max_buy->value()},
        {QStringLiteral("black_market"), m_black_market->isChecked() ? 1 : 0},
    };
}

StoreFieldValues StoreEditDialog::changed_values() const
{
    StoreFieldValues out = values();
    // Both maps come from values() and so hold the same keys, which is why at() finds each one. A
    // key added there needs no change here.
    std::erase_if(out, [this](const auto& entry) { return m_opened.at(entry.first) == entry.second; });
    return out;
}

} // namespace quillmoor::ui
