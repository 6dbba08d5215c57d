/*
 * Shows numbered entries in a searchable, sortable two-column table and turns collections of ids
 * into such entries. The constructor prepares the rows once; a read-only model serves them and a
 * proxy on top hides and orders them. Each change of the search text or category goes through
 * filter(), which updates the proxy and then selects the first row that can be picked. Without a
 * value box the current row is the answer. With one, the box is the answer and selecting a row
 * merely writes its id there, so a number that no row has can be returned too.
 */
#include "quillmoor/ui/dialogs/id_picker_dialog.h"

#include "brinmarch/game_data/character_reference.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/widgets.h"

#include <QAbstractTableModel>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QTreeView>
#include <QVBoxLayout>

namespace quillmoor::ui
{

namespace
{

// One line of the table with its texts worked out in advance, so a key press in the search field
// compares strings and converts none. A row without a category keeps it empty and passes the
// filter just under "all".
struct PickerRow {
    qint64 id = 0;
    QString name;     // with the mark suffix
    QString haystack; // "id name", lower-cased
    QString category;
    bool pickable = true;
};

} // namespace

// The rows are fixed at construction, so the model has no change signals to send. row() gives the
// proxy direct access without a trip through QVariant.
class IdPickerModel : public QAbstractTableModel
{
public:
    IdPickerModel(std::vector<PickerRow> rows, QString value_header, QObject* parent)
        : QAbstractTableModel(parent), m_rows(std::move(rows)), m_header(std::move(value_header))
    {
    }
    int rowCount(const QModelIndex& parent = {}) const override
    {
        // A tree view asks for children of rows as well. Answering 0 for a valid parent keeps the
        // table flat; otherwise each row would claim the whole table as its children.
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid()) return {};
        const PickerRow& row = m_rows[std::size_t(index.row())];
        // A name too long for the column is elided; its tooltip shows it whole.
        if (role == Qt::ToolTipRole && index.column() == 1) return row.name;
        if (role != Qt::DisplayRole && role != Qt::UserRole) return {};
        // Under UserRole either column gives the id, so code holding an index need not care which
        // column it is in.
        if (role == Qt::UserRole || index.column() == 0)
            return QVariant::fromValue<qlonglong>(row.id); // numeric, so the ID column sorts 2 before 10
        return row.name;
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        if (!index.isValid()) return Qt::NoItemFlags;
        // Neither enabled nor selectable: the row is still listed and searchable, but
        // first_pickable skips it and selected_id refuses it.
        if (!m_rows[std::size_t(index.row())].pickable) return Qt::ItemNeverHasChildren;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
        return section == 0 ? QStringLiteral("ID") : m_header;
    }
    const PickerRow& row(int i) const { return m_rows[std::size_t(i)]; }

private:
    std::vector<PickerRow> m_rows;
    QString m_header;
};

// Its source has to be an IdPickerModel, because both overrides cast to it without a check.
class IdPickerFilter : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void set(const QString& needle, const QString& category)
    {
        // The needle is expected in lower case, like the haystack it is looked for in; filter()
        // lowers it before the call.
        m_needle = needle;
        m_category = category;
        invalidateFilter();
        // Rows the filter lets in again come back unsorted without a dynamic sort: keep the order
        // the header shows.
        if (sortColumn() >= 0) sort(sortColumn(), sortOrder());
    }

protected:
    // Straight from the rows: ids as numbers, names in plain case-sensitive order and rows of one
    // name by id (a table can name many lines alike).
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override
    {
        const auto* model = static_cast<const IdPickerModel*>(sourceModel());
        const PickerRow& a = model->row(left.row());
        const PickerRow& b = model->row(right.row());
        // Ties on the name fall back to the id, which gives a fixed order: two rows called "Dodge"
        // with ids 7 and 3 come out as 3, 7, and as 7, 3 when sorted descending.
        if (left.column() == 0 || a.name == b.name) return a.id < b.id;
        return a.name < b.name;
    }
    bool filterAcceptsRow(int source_row, const QModelIndex&) const override
    {
        const PickerRow& row = static_cast<const IdPickerModel*>(sourceModel())->row(source_row);
        if (m_category != QLatin1String("all") && row.category != m_category) return false;
        // A plain substring test over id and name together. "12" finds id 12, but also id 112 and
        // a name with 12 in it.
        return m_needle.isEmpty() || row.haystack.contains(m_needle);
    }

private:
    QString m_needle;
    QString m_category = QStringLiteral("all");
};

IdPickerDialog::IdPickerDialog(const QString& title, const PickerItems& items, const IdPickerOptions& options,
                               QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    resize(480, 520);
    setStyleSheet(dialog_qss());

    std::vector<PickerRow> rows;
    rows.reserve(items.size());
    for (const PickerItem& item : items) {
        PickerRow row{item.id, item.name, {}, {}};
        // The mark joins the name before the haystack is built, so it can be searched for. Id 12,
        // "Dodge" and the mark "known" give the haystack "12 dodge  (known)".
        if (!options.mark_label.isEmpty() && options.mark_ids.count(item.id))
            row.name += QStringLiteral("  (%1)").arg(options.mark_label);
        row.haystack = (QString::number(item.id) + QLatin1Char(' ') + row.name).toLower();
        if (const auto it = options.category_of.find(item.id); it != options.category_of.end())
            row.category = it->second;
        row.pickable = !options.unpickable_ids.count(item.id);
        rows.push_back(std::move(row));
    }
    m_model = new IdPickerModel(std::move(rows), options.value_header, this);
    m_filter = new IdPickerFilter(this);
    m_filter->setSourceModel(m_model);
    m_filter->setSortCaseSensitivity(Qt::CaseSensitive);
    m_filter->setSortLocaleAware(false);
    // Sorting then happens on request: when it is switched on below, on a header click, and in the
    // proxy's own set() after filtering.
    m_filter->setDynamicSortFilter(false);

    auto* layout = new QVBoxLayout(this);
    if (!options.categories.isEmpty()) {
        m_categories = new SegmentedControl(options.categories);
        // Set before the signal is connected, because filter() uses the search field and the
        // table, which do not exist yet.
        m_categories->set_value(options.categories.first().first);
        connect(m_categories, &SegmentedControl::changed, this, [this] { filter(); });
        layout->addWidget(m_categories, 0, Qt::AlignLeft);
    }
    m_search = new QLineEdit;
    m_search->setPlaceholderText(QStringLiteral("Search by name or id…"));
    layout->addWidget(m_search);

    m_table = new QTreeView;
    m_table->setRootIsDecorated(false);
    // Lets the view measure one row and use that height for the rest, which matters with long
    // tables.
    m_table->setUniformRowHeights(true);
    m_table->setModel(m_filter);
    // Comes before sorting is enabled, since enabling it sorts at once by the column and order the
    // indicator shows.
    m_table->header()->setSortIndicator(1, Qt::AscendingOrder);
    m_table->setSortingEnabled(true); // sorts by name now; header clicks re-sort
    m_table->header()->setStretchLastSection(true);
    // The ID column fits the widest id. Measured from the texts, not the rows: sizing to contents
    // lays out a thousand rows per pass, which costs more than a frame.
    QString widest = QStringLiteral("ID");
    // Compares lengths in characters, starting from the header's own two. Ids 5, 40 and 1203 give
    // "1203", which is measured with one more digit and 24 pixels to spare.
    for (const PickerItem& item : items)
        if (const QString text = QString::number(item.id); text.size() > widest.size()) widest = text;
    m_table->header()->setSectionResizeMode(0, QHeaderView::Fixed);
    m_table->header()->resizeSection(
        0, m_table->fontMetrics().horizontalAdvance(widest + QStringLiteral("0")) + 24);
    m_table->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setStyleSheet(scrollbar_qss());
    apply_tree_palette(m_table);
    layout->addWidget(m_table, 1);

    if (options.allow_value) {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("Value:")));
        m_value = new SelectAllSpinBox;
        // The range goes in before the value, so the initial value meets the final limits and not
        // the box's defaults.
        m_value->set_range(options.value_range);
        m_value->set_value(options.initial.value_or(WholeNumber(0)));
        // Read back from the box and not from the options, so if the box adjusted the value,
        // changed() still compares with what was really shown at the start.
        m_initial = m_value->value();
        row->addWidget(m_value, 1);
        layout->addLayout(row);
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // Enter in the search field accepts; OK must not take the same key press a second time.
    for (QAbstractButton* b : buttons->buttons())
        if (auto* push = qobject_cast<QPushButton*>(b)) {
            push->setAutoDefault(false);
            push->setDefault(false);
        }
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    connect(m_search, &QLineEdit::textChanged, this, [this] { filter(); });
    connect(m_search, &QLineEdit::returnPressed, this, &QDialog::accept);
    connect(m_table, &QAbstractItemView::doubleClicked, this, &QDialog::accept);

    // The fallback, replaced if an enabled row has the initial id. An initial id that is absent,
    // or whose row cannot be picked, leaves the first enabled row selected; so does a value that
    // to_signed has no result for.
    QModelIndex start = first_pickable();
    if (options.initial)
        if (const auto id = options.initial->to_signed())
            for (int r = 0; r < m_filter->rowCount(); ++r)
                if (m_filter->index(r, 0).data(Qt::UserRole).toLongLong() == *id &&
                    (m_filter->flags(m_filter->index(r, 0)) & Qt::ItemIsEnabled)) {
                    start = m_filter->index(r, 0);
                    break;
                }
    // The current row is set before the box follows it, so an initial value no row has stays.
    if (start.isValid()) {
        m_table->selectionModel()->setCurrentIndex(start, QItemSelectionModel::ClearAndSelect |
                                                              QItemSelectionModel::Rows);
        m_table->scrollTo(start, QAbstractItemView::PositionAtCenter);
    }
    if (m_value)
        connect(m_table->selectionModel(), &QItemSelectionModel::currentChanged, this,
                [this](const QModelIndex& current) {
                    // A search without hits clears the current row. The box then keeps its last
                    // value instead of dropping to 0.
                    if (current.isValid())
                        m_value->set_value(WholeNumber(current.data(Qt::UserRole).toLongLong()));
                });
    // Typing goes to the filter from the start, whatever control comes first.
    m_search->setFocus();
}

QModelIndex IdPickerDialog::first_pickable() const
{
    // Goes by the order on screen, after filtering and sorting. The result is invalid when no row
    // is shown or none of those shown can be picked.
    for (int r = 0; r < m_filter->rowCount(); ++r)
        if (const QModelIndex at = m_filter->index(r, 0); m_filter->flags(at) & Qt::ItemIsEnabled) return at;
    return {};
}

IdPickerDialog::~IdPickerDialog() = default;

void IdPickerDialog::choose_category(const QString& key)
{
    if (!m_categories) return;
    m_categories->set_value(key);
    // Called directly so that the rows follow the new category whether or not set_value signals a
    // change; filtering twice gives the same rows.
    filter();
}

void IdPickerDialog::filter()
{
    // "all" is the word the proxy takes as no restriction, so a picker without categories shows
    // each row the search text allows.
    const QString category = m_categories ? m_categories->value() : QStringLiteral("all");
    m_filter->set(m_search->text().toLower(), category);
    // With a value box this also changes the box: the move of the current row writes the id of the
    // first match there, so typing a search alters the value.
    make_current(first_pickable());
}

void IdPickerDialog::make_current(const QModelIndex& proxy_index)
{
    if (!proxy_index.isValid()) {
        // Drops the current index along with the selection, so without a value box selected_id()
        // has nothing to return.
        m_table->selectionModel()->clear();
        return;
    }
    m_table->selectionModel()->setCurrentIndex(proxy_index, QItemSelectionModel::ClearAndSelect |
                                                                QItemSelectionModel::Rows);
    m_table->scrollTo(proxy_index);
}

std::optional<WholeNumber> IdPickerDialog::selected_value() const
{
    if (!m_value) return std::nullopt;
    return m_value->value();
}

std::optional<qint64> IdPickerDialog::selected_id() const
{
    // The box has the last word, whatever row is current. Nothing is returned when its number has
    // no signed form.
    if (m_value) return m_value->value().to_signed();
    const QModelIndex current = m_table->selectionModel()->currentIndex();
    if (!current.isValid() || !(m_filter->flags(current) & Qt::ItemIsEnabled)) return std::nullopt;
    return current.data(Qt::UserRole).toLongLong();
}

bool IdPickerDialog::changed() const
{
    // With a box, coming back to the starting value counts as unchanged. Without one, having a
    // pickable row selected counts as a change, even if it is the row the dialog opened on.
    if (m_value) return m_value->value() != m_initial;
    return selected_id().has_value();
}

std::vector<qint64> IdPickerDialog::visible_ids() const
{
    // The ids come in the order shown, rows that cannot be picked included, since the filter does
    // not hide those.
    std::vector<qint64> ids;
    ids.reserve(std::size_t(m_filter->rowCount()));
    for (int r = 0; r < m_filter->rowCount(); ++r)
        ids.push_back(m_filter->index(r, 0).data(Qt::UserRole).toLongLong());
    return ids;
}

namespace
{

QString by_id(qint64 id)
{
    return QStringLiteral("#%1").arg(id);
}

const QString* find_name(const brinmarch::IdTextMap& map, qint64 id)
{
    const auto it = map.find(id);
    // An empty name counts as no name, so callers go on to their fallback. The pointer leads into
    // the map and is good just as long as the map's entry is.
    return it != map.end() && !it->second.isEmpty() ? &it->second : nullptr;
}

} // namespace

std::optional<qint64> choose_subtype(QWidget* parent, const std::map<qint64, QString>& subtypes,
                                     qint64 current)
{
    PickerItems items;
    items.reserve(subtypes.size());
    for (const auto& [id, name] : subtypes)
        items.push_back({id, name});
    IdPickerOptions options;
    // Opens on the current subtype when the map has it, and otherwise on the first row by name.
    options.initial = WholeNumber(current);
    IdPickerDialog picker(QStringLiteral("Choose Subtype"), items, options, parent);
    if (run_modal(picker) != QDialog::Accepted) return std::nullopt;
    // There is no value box here, so this is the id of the selected row. Accepting with no row
    // selected, after a search without hits, gives nullopt, just as cancelling does.
    return picker.selected_id();
}

QString subtype_button_text(const QString& name)
{
    // A button's text: an "&" in the name is shown, not taken for a shortcut mark.
    return literal(name) + QStringLiteral("   (change…)");
}

PickerItems feat_items(const std::vector<qint64>& ids, const brinmarch::CharacterReference* names)
{
    PickerItems items;
    items.reserve(ids.size());
    for (qint64 id : ids) {
        // Tries three sources in turn: the base feat line, then prc_feat_names, then the number
        // itself. An empty name in the first moves on to the second. Id 4001 known to neither
        // becomes "#4001", as does each id when names is null.
        QString name;
        if (names)
            if (const brinmarch::FeatName* line = names->base_feat_line(id)) name = line->name;
        if (name.isEmpty() && names)
            if (const QString* prc = find_name(names->prc_feat_names, id)) name = *prc;
        items.push_back({id, name.isEmpty() ? by_id(id) : name});
    }
    return items;
}

PickerItems spell_items(const std::vector<qint64>& ids, const brinmarch::CharacterReference* names)
{
    PickerItems items;
    items.reserve(ids.size());
    for (qint64 id : ids) {
        // Points into the reference's own map; the item takes its copy of the text in the next
        // statement. An unnamed spell 900 is listed as "#900", so it can still be found and
        // picked.
        const QString* name = names ? find_name(names->spell_names, id) : nullptr;
        items.push_back({id, name ? *name : by_id(id)});
    }
    return items;
}

} // namespace quillmoor::ui
