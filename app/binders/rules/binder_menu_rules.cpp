#include "app/binders/rules/binder_menu_rules.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel::binder_menu_rules {

std::optional<QString> stackNote(const BinderSortQueue &queue)
{
    if (queue.isEmpty())
        return std::nullopt;
    const BinderSort first = queue.front().sort;
    if (first == BinderSort::set_ || first == BinderSort::rarity)
        return u"Set and Rarity sorts always show each print."_s;
    return std::nullopt;
}

std::vector<MenuRow> ownMenuRows(bool hasRows)
{
    std::vector<MenuRow> rows {{u"edit"_s, u"Rename"_s, u"rename"_s}};
    if (hasRows)
        rows.push_back({u"create_new_folder"_s, u"New group"_s, u"newgroup"_s});
    rows.push_back({u"call_merge"_s, u"Merge with..."_s, u"merge"_s});
    // The binder's cards out of the program: a CSV or a collection site, a store's sell file.
    rows.push_back({u"ios_share"_s, u"Export..."_s, u"export"_s});
    rows.push_back({u"sell"_s, u"Sell this binder"_s, u"sell"_s});
    // The add-cards sheet, whose ways include the CSV imports.
    rows.push_back({u"upload_file"_s, u"Import CSV"_s, u"import"_s});
    // Sharing: the share flow and the own shares with their requests.
    rows.push_back({u"share"_s, u"Share this binder"_s, u"share"_s});
    rows.push_back({u"folder_shared"_s, u"Shared binders"_s, u"shared"_s});
    rows.push_back({u"payments"_s, u"Purchase cost…"_s, u"cost"_s});
    rows.push_back({u"delete"_s, u"Delete binder"_s, u"delete"_s});
    return rows;
}

std::vector<MenuRow> sharedMenuRows()
{
    std::vector<MenuRow> rows;
    rows.push_back({u"library_add"_s, u"Add to a binder..."_s, u"add"_s});
    // A followed copy exports its own name and rows.
    rows.push_back({u"ios_share"_s, u"Export..."_s, u"export"_s});
    rows.push_back({u"delete"_s, u"Delete binder"_s, u"delete"_s});
    return rows;
}

std::optional<QString> renamedTo(const std::optional<QString> &answer)
{
    if (!answer)
        return std::nullopt;
    const QString name = answer->trimmed();
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

}  // namespace tandrel::binder_menu_rules
