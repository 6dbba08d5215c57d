#pragma once

#include "brinmarch/formats/gff_path.h"
#include "quillmoor/edits/world_state.h"
#include "quillmoor/save/save_area.h"
#include "quillmoor/ui/screens/item_panels.h"
#include "quillmoor/ui/services/window_services.h"

#include <QIcon>
#include <QString>

#include <any>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

namespace quillmoor
{
class Command;
}

namespace quillmoor::ui
{

class NavRow;

// The Area Contents section: the save's areas, one decoded at a time, and its contents as a tree
// (stores, creatures and containers with the items they hold, the area's details, its variables
// and the module's factions). The tree shows the area as the session stages it and is read again
// after every edit that changes it, so each node addresses the entry it shows.
class AreaScreen : public SectionScreen, public ItemPanelHost
{
    Q_OBJECT
public:
    explicit AreaScreen(WindowServices& services, QWidget* parent = nullptr);

    void refresh() override;
    // The chosen area, the selected node and the open ones, across a theme switch.
    std::any capture_state() const override;
    void restore_state(const std::any& state) override;

    // The item-panel host.
    bool editing() const override;
    SaveEditor& session() override;
    void changed() override;
    std::shared_ptr<const brinmarch::ItemPropertyTables> property_tables() const override;
    std::set<PropertyKey> pending_property_keys() const override { return {}; }
    std::set<PropertyKey> pending_added_property_keys() const override { return {}; }
    WindowServices* services() const override { return &m_services; }

    // What the picker and the buttons do.
    void choose_area(const QString& resref);
    void edit_store();
    void place_item();
    void edit_variable();

    QString chosen_area() const { return m_resref.value_or(QString()); }
    const std::optional<AreaContents>& contents() const { return m_contents; }
    QTreeWidget* tree() const { return m_tree; }
    QPushButton* store_button() const { return m_store_button; }
    QPushButton* place_button() const { return m_place_button; }
    QPushButton* variable_button() const { return m_variable_button; }
    QWidget* panel() const { return m_panel; }
    // The picker's rows, in list order.
    std::vector<NavRow*> area_rows() const;
    // How many times the tree was read and built, for tests of when it is.
    int reloads() const { return m_reloads; }

private:
    enum class Role { none, store, item, variable };
    struct Holder {
        brinmarch::GffPath list_path;
        QString label;
    };
    struct Node {
        Role role = Role::none;
        int store_index = -1;
        const brinmarch::InventoryItem* item = nullptr;
        std::optional<Variable> variable;
        std::optional<Holder> holder;
    };
    // Where a node sits: its top-level group's key, then its row index under each parent.
    struct NodePath {
        QString group;
        std::vector<int> rows;
        bool operator==(const NodePath&) const = default;
    };
    // What tells whether the session's area may have changed since the tree was built.
    struct StagedStamp {
        const SaveEditor* session = nullptr;
        size_t log_size = 0;
        const Command* last = nullptr;
        int undone = 0;
        bool operator==(const StagedStamp&) const = default;
    };
    using IconKey = std::tuple<qint64, qint64, qint64, qint64, qint64, qint64, qint64, bool>;

    void rebuild_picker();
    struct ViewState {
        std::optional<QString> resref;
        std::optional<NodePath> selected;
        std::vector<NodePath> expanded;
    };
    ViewState view_state() const;
    void apply_view(const ViewState& view);
    // After an edit the open nodes stay open; choosing an area keeps only the path to the selection.
    void reload_area(bool after_edit = false);
    void populate();
    QTreeWidgetItem* add_group(const QString& key, const QString& label);
    QTreeWidgetItem* add_child(QTreeWidgetItem* parent, const QString& label);
    QTreeWidgetItem* add_child(QTreeWidgetItem* parent, const QString& label, Node node);
    void add_item_node(QTreeWidgetItem* parent, const brinmarch::InventoryItem& item,
                       const QString& prefix = {});
    std::optional<QIcon> icon_for(const brinmarch::InventoryItem& item);
    NodePath path_of(const QTreeWidgetItem* item) const;
    QTreeWidgetItem* item_at(const NodePath& path, bool expand);
    const Node* current_node() const;
    void on_current_changed();
    void update_buttons();
    void show_panel();
    StagedStamp staged_stamp() const;
    bool area_changed_since_read();

    WindowServices& m_services;
    QVBoxLayout* m_picker = nullptr;
    QTreeWidget* m_tree = nullptr;
    QPushButton* m_store_button = nullptr;
    QPushButton* m_place_button = nullptr;
    QPushButton* m_variable_button = nullptr;
    QVBoxLayout* m_detail = nullptr;
    QWidget* m_panel = nullptr;
    std::vector<NavRow*> m_rows;

    std::optional<QString> m_key;
    std::optional<QString> m_resref;
    std::optional<AreaContents> m_contents;
    std::vector<Variable> m_variables;
    std::map<QTreeWidgetItem*, Node> m_nodes;
    std::map<QTreeWidgetItem*, QString> m_groups;
    // The node whose item the panel just copied into the inventory, while it stays selected.
    std::optional<NodePath> m_copied;
    // The staged .git the tree was read from (none: the archive's own), and when it was read.
    std::optional<QByteArray> m_read_bytes;
    StagedStamp m_stamp;
    bool m_populating = false;
    int m_reloads = 0;
    std::map<IconKey, std::optional<QIcon>> m_icons;
    const void* m_icon_source = nullptr;
};

} // namespace quillmoor::ui
