// FinishLane, one pack's finish-lane file as parsed: the row ids the data service knows to be foil (with
// their finish word) or not. The registry that holds the lanes and applies them is finish_truth.h.
#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

namespace tandrel {

class FinishLane final {
public:
    // None for a value that is not a JSON object; an object without usable entries is still a lane.
    static std::optional<FinishLane> parse(const nlohmann::ordered_json &value);

    qint64 version() const { return _version; }
    bool listsFoil(const QString &rowId) const { return _foil.contains(rowId); }
    bool listsNonfoil(const QString &rowId) const { return _nonfoilSet.contains(rowId); }
    // The lane's finish word of a foil row; none when the row is not listed under "foil".
    std::optional<QString> foilWordOf(const QString &rowId) const;
    // In file order.
    const QStringList &foilIds() const { return _foilOrder; }
    const QStringList &nonfoilIds() const { return _nonfoilOrder; }

private:
    qint64 _version = 0;
    QHash<QString, QString> _foil;
    QStringList _foilOrder;
    QSet<QString> _nonfoilSet;
    QStringList _nonfoilOrder;
};

}  // namespace tandrel
