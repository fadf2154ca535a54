// The one collector-number order of the program and the release year and order of a Magic set code.
#pragma once

#include <QHash>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace tandrel {

// Magic set metadata: release year and order per lower-case set code. An empty meta knows no set.
class CollectorMtgMeta final {
public:
    struct Release {
        std::optional<int> year;
        qint64 order = 0;
    };

    // From {"meta": {code: [name, year, ...], ...}}: entries earlier in the object get higher orders.
    // Anything else gives an empty meta.
    static CollectorMtgMeta fromJson(const nlohmann::ordered_json &decoded);

    // The year and order of a set code. Codes derived from a known set (a promo or token prefix)
    // sort right behind it; unknown codes sort after every known set. Never fails.
    Release release(const QString &code) const;

    bool isEmpty() const { return _years.isEmpty(); }

private:
    QHash<QString, int> _years;
    QHash<QString, qint64> _orders;
};

namespace collector_data {

// Negative, zero or positive: numbers by their digit runs' values, then other runs without case,
// fewer runs first, and the whole texts last. Never fails.
int compareCollectorNumbers(const QString &a, const QString &b);

}  // namespace collector_data
}  // namespace tandrel
