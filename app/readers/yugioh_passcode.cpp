// The Yu-Gi-Oh passcode reader.
#include "app/readers/yugioh_passcode.h"

#include "app/model/packed_map_view.h"

namespace tandrel::yugioh_passcode {

// Takes the second element of the key's first row as the name. An entry that is no array or is
// empty, a row with fewer than two elements, or a name that is not a string gives an empty string.
QString yugiohCardName(const JsonMap &pack, const QString &key)
{
    const ordered_json rows = pack[key];
    if (!rows.is_array() || rows.empty()) {
        return {};
    }
    const ordered_json &row = rows.front();
    if (!row.is_array() || row.size() < 2 || !row[1].is_string()) {
        return {};
    }
    return QString::fromStdString(row[1].get<std::string>());
}

std::optional<PasscodeResolution> yugiohPasscodeResolve(
    const QString &, const std::optional<QString> &, const JsonMap &, const std::optional<QString> &)
{
    return std::nullopt;
}

}  // namespace tandrel::yugioh_passcode
