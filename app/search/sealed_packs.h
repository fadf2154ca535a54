// The sealed-product catalogue: retail barcodes to the sealed products that carry them, with prices.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

namespace tandrel {

struct SealedProduct {
    QString game;
    QString name;
    QString set;
    std::optional<qint64> priceCents;  // at least 1 when set
    bool pcPriced = false;  // the price comes from the price guide

    bool operator==(const SealedProduct &) const = default;
    // "SealedProduct(<game>, <name>, <set>, <priceCents>)"
    QString toString() const;
};

class SealedPacks final {
public:
    // The one catalogue of the program; empty until the first successful adopt.
    static SealedPacks &instance();

    // Replaces the whole catalogue when the document parses and tells the listeners; false leaves it
    // as it was.
    bool adopt(const nlohmann::ordered_json &doc);
    // Whether adopt would accept the document; nothing changes.
    static bool usable(const nlohmann::ordered_json &doc);

    // The products of the scanned text's barcode key; empty when it has none or the key is unknown.
    QList<SealedProduct> lookup(const QString &scanned) const;

    bool ready() const { return !_barcodes.isEmpty(); }
    qsizetype keyCount() const { return _barcodes.size(); }
    qsizetype rowCount() const;
    // Game ids of every kept row, in the order first met.
    const QStringList &games() const { return _games; }
    qint64 asOf() const { return _asOf; }
    qint64 version() const { return _version; }

    // Told after each successful adopt; returns an id for removeListener.
    int addListener(std::function<void()> listener);
    void removeListener(int id);

    void resetForTest();

private:
    struct Parsed;
    static std::optional<Parsed> parse(const nlohmann::ordered_json &doc);

    QHash<QString, QList<SealedProduct>> _barcodes;
    QStringList _games;
    qint64 _asOf = 0;
    qint64 _version = 0;
    QList<std::pair<int, std::function<void()>>> _listeners;
    int _nextListener = 1;
};

namespace sealed_packs {

// The catalogue key of a scanned barcode text: its digits, a 14-digit code led by "0" shortened to
// 13, a 12-digit code led by a "0" added; none unless 13 or 14 digits result.
std::optional<QString> sealedBarcodeKey(const QString &scanned);

}  // namespace sealed_packs

}  // namespace tandrel
