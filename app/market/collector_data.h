// The one collector-number order of the program and the release year and order of a Magic set code.
#pragma once

#include <QHash>
#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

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

// Where the collector screens get their data from.
class CollectorSources final {
public:
    CollectorSources() = delete;

    // The Magic set metadata from the asset "assets/sets.json" (beside the program or in its parent
    // folder), read on a worker once per run and kept. When the asset cannot be read or decoded the
    // answer is an empty meta that is not kept, so the next call tries again. Never fails. UI thread.
    static QCoro::Task<CollectorMtgMeta> _loadMtgMeta();

    // Tests: look for assets under `folder` instead ("" restores the program's folders), and forget
    // the kept metadata.
    static void setAssetRootForTest(const QString &folder);
};

namespace collector_data {

// Negative, zero or positive: numbers by their digit runs' values, then other runs without case,
// fewer runs first, and the whole texts last. Never fails.
int compareCollectorNumbers(const QString &a, const QString &b);

}  // namespace collector_data
}  // namespace tandrel
