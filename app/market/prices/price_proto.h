// The per-card price record of one printing, finish and language (near-mint, PriceCharting, graded and
// played-copy prices, daily history), the keys its records are filed under, and the texts and graded
// rows every price screen writes from it.
#pragma once

#include <QDebug>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

namespace tandrel {

// One day of a price history: the UTC midnight that begins the day, in seconds, and the price in cents.
struct ProtoPoint {
    qint64 time = 0;
    qint64 cents = 0;

    bool operator==(const ProtoPoint &) const = default;
};

enum class GradingCompany { psa, bgs, cgc, sgc, tag, ace };

// History ranges offered as chips: 7, 30, 90 and 365 days.
enum class ProtoRange { week, month, quarter, year };

struct GradingCompanyInfo {
    // In display order.
    static const QList<GradingCompany> &all();
    // The lower-case name: "psa".
    static QString name(GradingCompany company);
    // The display word: "PSA".
    static QString word(GradingCompany company);
    // The company's grade-10 tier key: "psa10".
    static QString tenTier(GradingCompany company);
};

// "GradingCompany.psa", "ProtoRange.week": how the enumerations read in log and debug text.
QString debugText(GradingCompany company);
QString debugText(ProtoRange range);
QDebug operator<<(QDebug debug, GradingCompany company);
QDebug operator<<(QDebug debug, ProtoRange range);

// The card-files index's labels of tier keys and the time its prices are of.
struct ProtoPrices {
    QMap<QString, QString> labels;
    qint64 asof = 0;  // seconds; the index's "asof", or the current time when no index is held

    // The label of `tier`, or the key itself when the index gives none.
    QString tierLabel(const QString &tier) const;
};

// A card record's PriceCharting entry ("pc", or "pj" for a card filed under its English printing),
// read against the index's tier list.
struct ProtoPcEntry {
    std::optional<QString> id;  // element 0 in text form: a string is its text, any other value its compact JSON
    std::optional<qint64> cents;  // element 1 when above 0
    std::optional<qint64> sales;  // element 2 when a number
    QMap<QString, qint64> graded;  // element 3: tier key at position i of `tiers` → cents above 0
};

// Everything the price screens know of one printing in one finish and one language. Built once
// (ProtoCard::make), never changed; maps are empty rather than absent.
struct ProtoCard {
    QString key;  // "cards|<game>|<id>|<finish>|<lang>"
    std::optional<qint64> nmCents;
    std::optional<QString> nmSource;  // "pricecharting" or "tcgplayer"; none without nmCents
    std::optional<qint64> pcCents;
    std::optional<QString> pcId;
    std::optional<QString> link;  // the index's sold-listings template filled with pcId, when it is a safe address
    std::optional<qint64> pcSales;
    QMap<QString, qint64> gradedCents;  // tier key → cents
    QMap<QString, qint64> conditionCents;  // "lp", "mp", "hp", "dmg" → cents
    QList<ProtoPoint> history;  // one point per day, oldest first

    struct Parts {
        QString game, id, finish, lang;
        std::optional<qint64> nmCents;  // the price the caller shows
        std::optional<QString> priceSource;  // "pricecharting" when the caller's price is PriceCharting's
        std::optional<ProtoPcEntry> pc;
        std::optional<QString> linkTemplate;  // the index's "link"
        QMap<QString, qint64> conditionCents;
        QList<ProtoPoint> history;
    };
    static ProtoCard make(Parts parts);

    // A valid company and grade read their tier (none when unpriced: no fall-back); otherwise a valid
    // condition other than "nm" reads its played price; anything else is nmCents.
    std::optional<qint64> kindCents(const QString &cond = QStringLiteral("nm"),
        const std::optional<QString> &grade = {}, const std::optional<QString> &gradeCo = {}) const;
    bool hasGraded() const { return !gradedCents.isEmpty(); }
    // `link`, else the PriceCharting product page of pcId on the configured host, else none.
    std::optional<QString> soldListingsUrl() const;
};

// One row of a company's graded prices.
struct ProtoGradeRow {
    QString key;  // tier key: "psa10", "g9_5"
    QString label;
    bool anyCompany = false;  // a "g…" tier, true for every company
    std::optional<qint64> cents;
    double weight = 0;  // 100 for the company's 10, 99 for its black label or pristine, else the grade

    bool operator==(const ProtoGradeRow &) const = default;
};

}  // namespace tandrel

namespace tandrel::price_proto {

// Magic: "<id>:<finish>" ("normal" for "nonfoil"). Other games: "<id>|<tail>" then "<id>", the tail
// being the product number of the picture address, else "set:<set name>". Keys `shared` answers true
// for are left out.
QStringList protoGradedKeys(const QString &game, const QString &id, const QString &finish,
    const std::optional<QString> &image, const std::optional<QString> &setName,
    const std::function<bool(const QString &key)> &shared = {});

// A JSON value in text form: a string is its text, anything else its compact JSON.
QString jsonText(const nlohmann::ordered_json &value);

// The PriceCharting entry of `value`, a record's "pc" or "pj": none unless it is a list of at least 4
// elements. Money of 0 or below, and numbers a 64-bit integer cannot hold, are absent; reals truncate.
std::optional<ProtoPcEntry> readPcEntry(const nlohmann::ordered_json &value, const QStringList &tiers);

// The host PriceCharting pages are opened on: TANDREL_PRICECHARTING_HOST when set and not blank, else
// the build setting; read once.
QString pricechartingHost();
// True for an https address on pricechartingHost() with no user part and the default port: the only
// addresses a sold-listings link may open.
bool isPricechartingAddress(const QString &address);

// "$1.05", "-$2.50", "$0.00": no thousands separators.
QString protoMoney(qint64 cents);
// "—" for none.
QString protoMoneyOrDash(const std::optional<qint64> &cents);
// "Jan 1, 1970"; in UTC unless `utc` is false.
QString protoDate(qint64 seconds, bool utc = true);
// "1 sale in the past year", "1,000 sales in the past year".
QString protoSalesText(qint64 count);

int protoRangeDays(ProtoRange range);
// The points at or after now − days of the range, in their order.
QList<ProtoPoint> protoPointsIn(const QList<ProtoPoint> &history, ProtoRange range, qint64 now);
// The ranges worth a chip: none for fewer than 2 points in the year; else the ranges up to the first
// that holds 95% of the year's points, those of fewer than 2 points left out except the last.
QList<ProtoRange> protoRangesFor(const QList<ProtoPoint> &history, qint64 now);
// "7D", "30D", "90D", "1Y", or "All" when the range holds the whole, shorter history.
QString protoRangeLabel(ProtoRange range, const QList<ProtoPoint> &history, qint64 now);
// Percent from the first point to the last; none for fewer than 2 points or a first value not above 0.
std::optional<double> protoPctChange(const QList<ProtoPoint> &points);
// "+12.3%", "−0.05%" (U+2212), "0.0%" for what rounds to zero.
QString protoPctText(double percent);
// +1, −1, or 0 when the text shows no change.
int protoPctDirection(double percent);
// The last point's time when it lies more than 3 days before now; none otherwise.
std::optional<qint64> protoHistoryStoppedAt(const QList<ProtoPoint> &history, qint64 now);
// The company's graded rows, highest weight first: its 10 always, its black label or pristine and the
// "g…" tiers only when priced.
QList<ProtoGradeRow> protoGradeRows(
    const ProtoCard &card, GradingCompany company, const std::function<QString(const QString &tier)> &label);

}  // namespace tandrel::price_proto
