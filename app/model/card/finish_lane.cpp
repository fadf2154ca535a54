// Parsing one pack's finish-lane file into a FinishLane.
#include "app/model/card/finish_lane.h"

#include "app/model/json/json_number.h"

#include <cmath>
#include <limits>

namespace tandrel {

// Only a value that is not an object fails. A missing or mistyped section is passed over and
// leaves its part of the lane at its initial state, and entries that are not text are skipped one
// by one.
std::optional<FinishLane> FinishLane::parse(const nlohmann::ordered_json &value)
{
    if (!value.is_object()) {
        return std::nullopt;
    }
    FinishLane lane;
    if (const auto it = value.find("foil"); it != value.end() && it->is_object()) {
        for (const auto &[key, word] : it->items()) {
            if (!word.is_string()) {
                continue;
            }
            const QString id = QString::fromStdString(key);
            // The order list takes an id once, at its first appearance, while the insert below
            // lets a later word replace an earlier one.
            if (!lane._foil.contains(id)) {
                lane._foilOrder.append(id);
            }
            lane._foil.insert(id, QString::fromStdString(word.get<std::string>()));
        }
    }
    if (const auto it = value.find("nonfoil"); it != value.end() && it->is_array()) {
        for (const auto &item : *it) {
            if (!item.is_string()) {
                continue;
            }
            const QString id = QString::fromStdString(item.get<std::string>());
            // The set keeps duplicates out of the list, which preserves file order.
            if (!lane._nonfoilSet.contains(id)) {
                lane._nonfoilSet.insert(id);
                lane._nonfoilOrder.append(id);
            }
        }
    }
    if (const auto it = value.find("version"); it != value.end()) {
        // A version that yields no integer leaves the field untouched instead of failing the
        // parse.
        if (const auto v = json_number::integerOf<qint64>(*it, json_number::Fraction::truncate)) {
            lane._version = *v;
        }
    }
    return lane;
}

// Looks only at the foil section, so nullopt does not show that the id is listed as non-foil.
std::optional<QString> FinishLane::foilWordOf(const QString &rowId) const
{
    const auto it = _foil.constFind(rowId);
    if (it == _foil.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

}  // namespace tandrel
