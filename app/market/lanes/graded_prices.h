// The graded price table shipped with the program (assets/proto/proto_graded.json): a few graded
// prices of a scanned card without any download, for the scanner's rows, its last-card panel and
// the stream stage.
#pragma once

#include "app/model/json/packed_json_map.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace tandrel {

// One looked-up graded price.
struct GradedRow {
    QString label;  // "PSA 10", "Any 9.5"
    qint64 cents = 0;

    bool operator==(const GradedRow &) const = default;
};

class GradedPrices final {
public:
    static constexpr const char *kAsset = "proto/proto_graded.json";
    static constexpr const char *kCredit = "Graded prices: PriceCharting";

    QStringList tiers;  // the "t" list: the order of each row's prices
    PackedJsonMap rows;  // graded key -> [_, _, _, [cents aligned with tiers], ...]
    qint64 asof = 0;  // UTC seconds: the latest of the "asof" object's numbers

    // None unless the text is a JSON object whose "t" is a list and whose "r" is an object.
    static std::optional<GradedPrices> parse(const QByteArray &text);
    // The same over a decoded document.
    static std::optional<GradedPrices> fromJson(const nlohmann::ordered_json &doc);
    static std::optional<GradedPrices> fromDecoded(const nlohmann::json &doc);

    // The card's graded prices in display order: the companies' tens, then at most three of the
    // "Any" grades. Nothing for a language filed under the English rows, or without a row.
    QList<GradedRow> lookup(const QString &game, const QString &cardId, const QString &finish,
        const std::optional<QString> &imageUrl, const QString &language, const std::optional<QString> &setName) const;

    // The stream stage's record of the looked-up rows, carrying the table's time.
    nlohmann::ordered_json stageJson(const QString &cardName, const QList<GradedRow> &rows) const;

    // The table loaded this run; null until loaded and for the whole run when loading failed.
    static std::shared_ptr<const GradedPrices> loaded();
    // Loads the table once (read, then parsed and packed on a worker) from `assetsDir`; every call
    // answers the same load, a failed one is not tried again. Logs what it loaded or why not.
    static QCoro::Task<std::shared_ptr<const GradedPrices>> ensure(QString assetsDir);
    // Forgets the loaded table and the load (tests only).
    static void resetForTest();
    // Puts a table in the slot as if loaded (tests only).
    static void setLoadedForTest(std::shared_ptr<const GradedPrices> table);
};

namespace graded_prices {

// "$" and the dollars with two decimals.
QString money(qint64 cents);

}  // namespace graded_prices

}  // namespace tandrel
