#pragma once

// The Raw Data screen's tree as an item model: one row per field, list entry or message, its
// children read from the save's tree only when the view first opens the row.
#include "brinmarch/formats/code_pages.h"
#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_path.h"

#include <QAbstractItemModel>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillmoor::ui
{

// Longest value text a tree row shows before it is cut.
inline constexpr int RAW_VALUE_CHARS = 80;

// A value as one tree cell: a localized string's first text, "<n bytes>" for void data, anything
// else its text form, cut to 79 characters and an ellipsis.
QString raw_value_text(const brinmarch::GffField& field);

// What a tree row stands for. Only the path is kept: the session's trees are rebuilt by undo and
// redo, so every use looks the path up afresh.
struct RawRow {
    QString kind; // "list", "struct" or "scalar"
    brinmarch::GffPath path;
};

// Rows over the tree the source gives at each use; the model keeps paths and texts, never a
// pointer into the tree.
class RawModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    using TreeSource = std::function<const brinmarch::Gff*()>;

    explicit RawModel(TreeSource source, QObject* parent = nullptr);
    ~RawModel() override;

    // The root's fields as the top-level rows, every row closed and unread; labels read in `page`.
    // Without a tree, the one row `absent` says so, and false.
    bool rebuild(brinmarch::CodePage page, const QString& absent);

    std::optional<RawRow> row_of(const QModelIndex& index) const;
    // A list's entries or a struct's fields, as counted when its row was made.
    int count_of(const QModelIndex& index) const;
    // Whether the row's children were read.
    bool built(const QModelIndex& index) const;
    // Reads the row's children when they are not read yet.
    void build(const QModelIndex& index);
    // The read child of `parent` (the root when invalid) whose path is `path`; invalid when none.
    QModelIndex child_at(const QModelIndex& parent, const brinmarch::GffPath& path) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

private:
    struct Node;

    Node* node_of(const QModelIndex& index) const;
    std::unique_ptr<Node> make_field(Node* parent, const QByteArray& label, const brinmarch::GffField& field,
                                     const brinmarch::GffPath& path) const;
    std::unique_ptr<Node> make_entry(Node* parent, int index, const brinmarch::GffStruct& entry,
                                     const brinmarch::GffPath& path) const;

    TreeSource m_source;
    brinmarch::CodePage m_page = brinmarch::CodePage::Windows1252;
    std::unique_ptr<Node> m_root;
};

} // namespace quillmoor::ui
