/*
 * Builds the tree's rows in two stages: rebuild makes the top-level nodes from the root's fields,
 * and fetchMore makes a row's children when something opens it. Nodes hold finished cell texts and
 * a path, so the view is answered without touching the GFF tree; a later read asks the source for
 * the tree again and resolves the path in it. Until a row is read, its stored count alone says
 * that it has children. An index carries a pointer to its node, so a rebuild, which frees all
 * nodes, must run inside a model reset.
 */
#include "quillmoor/ui/screens/raw_model.h"

#include "brinmarch/formats/gff_path_resolver.h"
#include "brinmarch/formats/gff_types.h"
#include "quillmoor/ui/screens/raw_fields.h"

#include <array>

namespace quillmoor::ui
{

using brinmarch::Gff;
using namespace raw_fields;

namespace
{

constexpr int COLUMNS = 3;

QString plural_count(qsizetype n, const char* what)
{
    return QString::number(n) + QLatin1Char(' ') + QLatin1String(what);
}

} // namespace

QString raw_value_text(const GffField& field)
{
    QString text;
    // A byte array can also hold text, so the field's type has to agree before the size is shown
    // in place of the content.
    if (const auto* bytes = std::get_if<QByteArray>(&field.value); bytes && field.type == GffType::Void)
        text = QStringLiteral("<") + QString::number(bytes->size()) + QStringLiteral(" bytes>");
    else
        text = full_text(field);
    // A text of exactly 80 characters stays whole; one of 81 becomes 79 characters and the
    // ellipsis, 80 again.
    if (text.size() > RAW_VALUE_CHARS) text = text.left(RAW_VALUE_CHARS - 1) + QStringLiteral("\u2026");
    return text;
}

// A row: what it stands for (none for a message), its three cells, and its children once read.
struct RawModel::Node {
    // Not owned: the parent owns this node through `children`, so the pointer lives as long as the
    // node does. Null for the root.
    Node* parent = nullptr;
    int row = 0;
    std::optional<RawRow> role;
    std::array<QString, COLUMNS> texts;
    // A container's entries or fields as its row was made, so the view shows an arrow unread.
    int count = 0;
    // Also true from the start where there is nothing to read: the root, a message and a scalar.
    bool fetched = false;
    std::vector<std::unique_ptr<Node>> children;
};

RawModel::RawModel(TreeSource source, QObject* parent)
    : QAbstractItemModel(parent), m_source(std::move(source)), m_root(std::make_unique<Node>())
{
    m_root->fetched = true;
}

RawModel::~RawModel() = default;

bool RawModel::rebuild(brinmarch::CodePage page, const QString& absent)
{
    // All old nodes die inside the reset, and the new rows are complete and numbered before it
    // ends, since views ask for them right after.
    beginResetModel();
    m_page = page;
    m_root = std::make_unique<Node>();
    m_root->fetched = true;
    const Gff* gff = m_source ? m_source() : nullptr;
    if (!gff) {
        auto message = std::make_unique<Node>();
        message->parent = m_root.get();
        message->texts[0] = absent;
        message->fetched = true;
        m_root->children.push_back(std::move(message));
    } else {
        m_root->children.reserve(gff->root.fields.size());
        for (const GffStruct::Entry& entry : gff->root.fields)
            m_root->children.push_back(make_field(m_root.get(), entry.label, entry.field, child_path({}, entry.label)));
    }
    // createIndex takes a node's row from here, so the number must match its place among its
    // siblings.
    for (std::size_t i = 0; i < m_root->children.size(); ++i)
        m_root->children[i]->row = int(i);
    endResetModel();
    return gff != nullptr;
}

// Leaves the row number at 0; rebuild and fetchMore number the siblings once they are all made. A
// container gets a count but stays unread, which is what lets it be opened later.
std::unique_ptr<RawModel::Node> RawModel::make_field(Node* parent, const QByteArray& label, const GffField& field,
                                                     const GffPath& path) const
{
    auto node = std::make_unique<Node>();
    node->parent = parent;
    node->texts[0] = brinmarch::render_gff_label(label, m_page);
    if (const auto* list = std::get_if<GffList>(&field.value)) {
        node->count = int(list->structs.size());
        node->texts[1] = QStringLiteral("list");
        node->texts[2] = plural_count(node->count, "struct(s)");
        node->role = RawRow{QStringLiteral("list"), path};
    } else if (const auto* box = std::get_if<brinmarch::Box<GffStruct>>(&field.value)) {
        node->count = int((*box)->fields.size());
        node->texts[1] = QStringLiteral("struct");
        node->texts[2] = plural_count(node->count, "field(s)");
        node->role = RawRow{QStringLiteral("struct"), path};
    } else {
        node->texts[1] = QString::fromLatin1(brinmarch::gff_type_name(field.type)).toLower();
        node->texts[2] = raw_value_text(field);
        node->role = RawRow{QStringLiteral("scalar"), path};
        node->fetched = true;
    }
    return node;
}

// An entry shows the same type and kind as a struct field; what tells the two apart later is the
// index in the last step of its path.
std::unique_ptr<RawModel::Node> RawModel::make_entry(Node* parent, int index, const GffStruct& entry,
                                                     const GffPath& path) const
{
    auto node = std::make_unique<Node>();
    node->parent = parent;
    node->count = int(entry.fields.size());
    node->texts[0] = QStringLiteral("[") + QString::number(index) + QStringLiteral("]");
    node->texts[1] = QStringLiteral("struct");
    node->texts[2] = plural_count(node->count, "field(s)");
    node->role = RawRow{QStringLiteral("struct"), path};
    return node;
}

// An invalid index means the root, as Qt has it for top-level rows, so callers that want a real
// row test isValid first. An index of another model gives null, because its internal pointer is no
// Node.
RawModel::Node* RawModel::node_of(const QModelIndex& index) const
{
    if (!index.isValid()) return m_root.get();
    return index.model() == this ? static_cast<Node*>(index.internalPointer()) : nullptr;
}

std::optional<RawRow> RawModel::row_of(const QModelIndex& index) const
{
    const Node* node = index.isValid() ? node_of(index) : nullptr;
    return node ? node->role : std::nullopt;
}

int RawModel::count_of(const QModelIndex& index) const
{
    const Node* node = index.isValid() ? node_of(index) : nullptr;
    return node ? node->count : 0;
}

bool RawModel::built(const QModelIndex& index) const
{
    const Node* node = node_of(index);
    return node && node->fetched;
}

// Does nothing for a row that is read, empty or a message, so callers may repeat it freely.
void RawModel::build(const QModelIndex& index)
{
    if (canFetchMore(index)) fetchMore(index);
}

QModelIndex RawModel::child_at(const QModelIndex& parent, const GffPath& path) const
{
    const Node* node = node_of(parent);
    if (!node || path.empty()) return {};
    // An entry sits at its own index among a list's rows.
    if (const auto at = path.back().index; at && *at >= 0 && std::size_t(*at) < node->children.size()) {
        const Node* entry = node->children[std::size_t(*at)].get();
        // The position is just a shortcut; the whole path must match too, since `parent` need not
        // be the list that the path speaks of.
        if (entry->role && entry->role->path == path) return createIndex(entry->row, 0, entry);
    }
    // Fields are found by comparing paths in order, so of two fields with the same label the first
    // is returned.
    for (const auto& child : node->children)
        if (child->role && child->role->path == path) return createIndex(child->row, 0, child.get());
    return {};
}

QModelIndex RawModel::index(int row, int column, const QModelIndex& parent) const
{
    const Node* node = node_of(parent);
    if (!node || row < 0 || column < 0 || column >= COLUMNS || std::size_t(row) >= node->children.size())
        return {};
    return createIndex(row, column, node->children[std::size_t(row)].get());
}

QModelIndex RawModel::parent(const QModelIndex& index) const
{
    const Node* node = index.isValid() ? node_of(index) : nullptr;
    // The root node is never shown, so a top-level row reports no parent instead of an index for
    // it.
    if (!node || !node->parent || node->parent == m_root.get()) return {};
    return createIndex(node->parent->row, 0, node->parent);
}

int RawModel::rowCount(const QModelIndex& parent) const
{
    // Children hang under the first column, the usual rule for Qt tree models.
    if (parent.column() > 0) return 0;
    const Node* node = node_of(parent);
    return node ? int(node->children.size()) : 0;
}

int RawModel::columnCount(const QModelIndex&) const
{
    return COLUMNS;
}

QVariant RawModel::data(const QModelIndex& index, int role) const
{
    const Node* node = index.isValid() ? node_of(index) : nullptr;
    if (!node || role != Qt::DisplayRole || index.column() >= COLUMNS) return {};
    return node->texts[std::size_t(index.column())];
}

QVariant RawModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const std::array<QString, COLUMNS> titles{QStringLiteral("Field"), QStringLiteral("Type"),
                                                     QStringLiteral("Value")};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= COLUMNS) return {};
    return titles[std::size_t(section)];
}

Qt::ItemFlags RawModel::flags(const QModelIndex& index) const
{
    const Node* node = index.isValid() ? node_of(index) : nullptr;
    if (!node) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!node->role || node->role->kind == QLatin1String("scalar")) flags |= Qt::ItemNeverHasChildren;
    return flags;
}

bool RawModel::hasChildren(const QModelIndex& parent) const
{
    if (parent.column() > 0) return false;
    const Node* node = node_of(parent);
    if (!node) return false;
    // An unread list of five entries has a rowCount of 0 but still answers true here, so the view
    // draws an arrow for it.
    return node->fetched ? !node->children.empty() : node->count > 0;
}

bool RawModel::canFetchMore(const QModelIndex& parent) const
{
    const Node* node = parent.isValid() ? node_of(parent) : nullptr;
    return node && !node->fetched && node->count > 0;
}

void RawModel::fetchMore(const QModelIndex& parent)
{
    Node* node = parent.isValid() ? node_of(parent) : nullptr;
    if (!node || node->fetched) return;
    // Set before the read, so a row whose path leads nowhere is not tried again until rebuild
    // makes new nodes.
    node->fetched = true;
    const Gff* gff = m_source ? m_source() : nullptr;
    if (!gff || !node->role) return;
    const GffPath& path = node->role->path;
    // The path is looked up in the tree as it is now, which may hold other children than `count`
    // says.
    const Found found = brinmarch::resolve_path(gff->root, path);
    std::vector<std::unique_ptr<Node>> children;
    if (const GffList* list = list_of(found)) {
        children.reserve(list->structs.size());
        for (std::size_t i = 0; i < list->structs.size(); ++i)
            children.push_back(make_entry(node, int(i), list->structs[i], entry_path(path, int(i))));
    } else if (const GffStruct* s = found.structure) {
        children.reserve(s->fields.size());
        for (const GffStruct::Entry& entry : s->fields)
            children.push_back(make_field(node, entry.label, entry.field, child_path(path, entry.label)));
    }
    // beginInsertRows needs a last row no smaller than the first; with no children it would be
    // given 0 and -1.
    if (children.empty()) return;
    for (std::size_t i = 0; i < children.size(); ++i)
        children[i]->row = int(i);
    // The children are attached between the two calls, so the model still has no rows under this
    // node when the insertion is announced.
    beginInsertRows(createIndex(node->row, 0, node), 0, int(children.size()) - 1);
    node->children = std::move(children);
    endInsertRows();
}

} // namespace quillmoor::ui
