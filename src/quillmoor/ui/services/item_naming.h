#pragma once

#include <QString>

#include <concepts>
#include <optional>

// What naming an item asks of it. The character summary's items and the session's editable items
// are different records with the same few fields; a view over those fields lets one set of rules
// name both.
namespace quillmoor::ui {

struct ItemNaming {
    QString name;
    // The module gave the item name text of its own, which wins over the talk table.
    bool named = false;
    qint64 name_strref = -1;
    // None when the record has no stack size at all.
    std::optional<qint64> stack_size;
    // What the item is, for a name when neither the save nor the talk table gives one.
    qint64 base_item = -1;
    QString resref;
};

inline ItemNaming item_naming(const ItemNaming& item) { return item; }

// Any record with a `name`; `named`, `name_strref`, `stack_size`, `base_item` and `resref` are read
// when it has them.
template <class Item>
    requires requires(const Item& i) { QString(i.name); }
ItemNaming item_naming(const Item& item)
{
    ItemNaming view;
    view.name = QString(item.name);
    if constexpr (requires { bool(item.named); })
        view.named = bool(item.named);
    if constexpr (requires { qint64(item.name_strref); })
        view.name_strref = qint64(item.name_strref);
    if constexpr (requires { item.stack_size.has_value(); }) {
        if (item.stack_size.has_value())
            view.stack_size = qint64(*item.stack_size);
    } else if constexpr (requires { qint64(item.stack_size); }) {
        view.stack_size = qint64(item.stack_size);
    }
    if constexpr (requires { qint64(item.base_item); })
        view.base_item = qint64(item.base_item);
    if constexpr (requires { QString(item.resref); })
        view.resref = QString(item.resref);
    return view;
}

// The name of an item whose own name cannot be read (a standard item names itself only through the
// game's talk table): its base item and resref, "Armor (nw_aarcl002)"; the stored name when the
// base item is unknown too.
QString unread_item_name(const ItemNaming& item);

// The stack size, at least 1: a missing, zero or negative size counts as one item.
qint64 item_stack_size(const ItemNaming& item);
template <class Item> qint64 item_stack_size(const Item& item) { return item_stack_size(item_naming(item)); }

} // namespace quillmoor::ui
