// What the binder page's two menus hold: the stack note under the stack switch, the rows of an own
// binder's menu and of a followed copy's menu, and how a typed new name is read.
#pragma once

#include "app/binders/order/binder_sort.h"

#include <QString>

#include <optional>
#include <vector>

namespace tandrel::binder_menu_rules {

// One row of a menu: the icon's name in the app's icon font, its title and the key the menu closes with.
struct MenuRow {
    QString icon;
    QString title;
    QString key;
    bool operator==(const MenuRow &) const = default;
};

// "Set and Rarity sorts always show each print." when the queue's first key sorts by set or rarity;
// none otherwise (an empty queue orders as newest first).
std::optional<QString> stackNote(const BinderSortQueue &queue);

// The own binder's rows in menu order; "New group" only for a binder with rows. Rows whose screens
// this program does not have yet are left out.
std::vector<MenuRow> ownMenuRows(bool hasRows);

// A followed copy's rows.
std::vector<MenuRow> sharedMenuRows();

// The name a rename saves: the answer trimmed; none for no answer or a blank one.
std::optional<QString> renamedTo(const std::optional<QString> &answer);

}  // namespace tandrel::binder_menu_rules
