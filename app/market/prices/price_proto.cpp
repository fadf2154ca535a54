// The per-card price record, its graded keys, and the money, date, sales, percent and graded-row texts.
#include "app/market/prices/price_proto.h"

#include "app/diag/device_identity.h"
#include "app/diag/diag.h"
#include "app/market/lanes/graded_keys.h"
#include "app/model/card/copy_kind.h"
#include "app/model/json/json_number.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <limits>

#ifndef TANDREL_PRICECHARTING_HOST_DEFAULT
#error "TANDREL_PRICECHARTING_HOST_DEFAULT must be set by the build"
#endif

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {

namespace {

constexpr qint64 kDayLength = 86400;

// A PriceCharting amount counts only above zero. Zero, a negative number and a value that cannot
// be read all become none, so callers have a single test for "no price".
std::optional<qint64> positivePcCents(const Json &v)
{
    const std::optional<qint64> n = json_number::integerOf<qint64>(v, json_number::Fraction::truncate);
    return n && *n > 0 ? n : std::nullopt;
}

}  // namespace

const QList<GradingCompany> &GradingCompanyInfo::all()
{
    static const QList<GradingCompany> list {GradingCompany::psa, GradingCompany::bgs, GradingCompany::cgc,
        GradingCompany::sgc, GradingCompany::tag, GradingCompany::ace};
    return list;
}

QString GradingCompanyInfo::name(GradingCompany company)
{
    switch (company) {
    case GradingCompany::psa:
        return u"psa"_s;
    case GradingCompany::bgs:
        return u"bgs"_s;
    case GradingCompany::cgc:
        return u"cgc"_s;
    case GradingCompany::sgc:
        return u"sgc"_s;
    case GradingCompany::tag:
        return u"tag"_s;
    case GradingCompany::ace:
        return u"ace"_s;
    }
    // Reached only for a value outside the enumeration. The switch has no default label, so a
    // compiler can warn when a company is added without a name.
    return u"psa"_s;
}

QString GradingCompanyInfo::word(GradingCompany company)
{
    return name(company).toUpper();
}

// Gives the key under which gradedCents holds the company's ten, such as "psa10". It is built from
// name(), so changing a name also changes the price that is looked up.
QString GradingCompanyInfo::tenTier(GradingCompany company)
{
    return name(company) + u"10"_s;
}

QString debugText(GradingCompany company)
{
    return u"GradingCompany."_s + GradingCompanyInfo::name(company);
}

namespace {

// Name, chip label and days of each range, in the enumeration's order.
struct ProtoRangeInfo {
    const char16_t *name;
    const char16_t *label;
    int days;
};
constexpr ProtoRangeInfo kProtoRanges[]
    = {{u"week", u"7D", 7}, {u"month", u"30D", 30}, {u"quarter", u"90D", 90}, {u"year", u"1Y", 365}};

const ProtoRangeInfo &protoRangeInfo(ProtoRange range)
{
    // The enumerator's value is used as an index without a check, so the table and ProtoRange must
    // be extended and reordered together.
    return kProtoRanges[static_cast<int>(range)];
}

}  // namespace

QString debugText(ProtoRange range)
{
    return u"ProtoRange."_s + QString::fromUtf16(protoRangeInfo(range).name);
}

QDebug operator<<(QDebug debug, GradingCompany company)
{
    // Puts the stream's settings back on return; otherwise noquote would stay on for whatever the
    // caller writes next.
    QDebugStateSaver saver(debug);
    debug.noquote() << debugText(company);
    return debug;
}

QDebug operator<<(QDebug debug, ProtoRange range)
{
    QDebugStateSaver saver(debug);
    debug.noquote() << debugText(range);
    return debug;
}

QString ProtoPrices::tierLabel(const QString &tier) const
{
    // A tier without a label is shown by its key.
    return labels.value(tier, tier);
}

// Assembles the card in steps that build on each other: the near mint source, the PriceCharting
// fields, the amount that may be borrowed from near mint, and last the link, which needs the id.
// The parts are taken by value so that their larger containers can be moved out.
ProtoCard ProtoCard::make(Parts parts)
{
    ProtoCard card;
    card.key = u"cards|"_s + parts.game + u'|' + parts.id + u'|' + parts.finish + u'|' + parts.lang;
    card.nmCents = parts.nmCents;
    if (parts.nmCents) {
        // Any source other than "pricecharting" is recorded as "tcgplayer". Without a near mint
        // amount the source is left unset, which rawHeadline reports as no price on file.
        card.nmSource = parts.priceSource == u"pricecharting"_s ? u"pricecharting"_s : u"tcgplayer"_s;
    }
    if (parts.pc) {
        card.pcCents = parts.pc->cents;
        card.pcId = parts.pc->id;
        card.pcSales = parts.pc->sales;
        card.gradedCents = std::move(parts.pc->graded);
    }
    // A near mint price that came from PriceCharting also fills a missing PriceCharting amount.
    // This must follow both blocks above, since either can decide the outcome.
    if (!card.pcCents && card.nmSource == u"pricecharting"_s) {
        card.pcCents = card.nmCents;
    }
    // The template and the id come from downloaded data and the link is opened in the browser: the id
    // goes in as one encoded path segment and only a PriceCharting https page is kept.
    if (parts.linkTemplate && card.pcId && !card.pcId->isEmpty() && parts.linkTemplate->contains(u"{id}"_s)) {
        QString link = *parts.linkTemplate;
        link.replace(u"{id}"_s, QString::fromLatin1(QUrl::toPercentEncoding(*card.pcId)));
        // The finished address is checked, not the template, so the inserted id is covered as
        // well. On failure the link stays unset and soldListingsUrl builds one from the host and
        // the id.
        if (price_proto::isPricechartingAddress(link)) {
            card.link = link;
        }
    }
    card.conditionCents = std::move(parts.conditionCents);
    card.history = std::move(parts.history);
    return card;
}

std::optional<qint64> ProtoCard::kindCents(
    const QString &cond, const std::optional<QString> &grade, const std::optional<QString> &gradeCo) const
{
    // A grade takes precedence over the condition. Once a tier is found, a missing amount for it
    // gives none; the raw price is not used in its place.
    if (const std::optional<QString> tier = copy_kind::gradeTierOf(gradeCo, grade)) {
        const auto it = gradedCents.constFind(*tier);
        return it == gradedCents.cend() ? std::nullopt : std::optional<qint64>(*it);
    }
    // A valid played condition likewise answers for itself, with or without a price. Near mint,
    // and a code that validCondition turns down, get nmCents.
    if (cond != u"nm"_s && copy_kind::validCondition(cond)) {
        const auto it = conditionCents.constFind(cond);
        return it == conditionCents.cend() ? std::nullopt : std::optional<qint64>(*it);
    }
    return nmCents;
}

std::optional<QString> ProtoCard::soldListingsUrl() const
{
    if (link && !link->isEmpty()) {
        return link;
    }
    if (pcId && !pcId->isEmpty()) {
        // The id is encoded because it becomes a single path segment; a slash inside it would
        // otherwise start a new one.
        return u"https://"_s + price_proto::pricechartingHost() + u"/game/"_s
            + QString::fromLatin1(QUrl::toPercentEncoding(*pcId));
    }
    return std::nullopt;
}

}  // namespace tandrel

namespace tandrel::price_proto {

QStringList protoGradedKeys(const QString &game, const QString &id, const QString &finish,
    const std::optional<QString> &image, const std::optional<QString> &setName,
    const std::function<bool(const QString &key)> &shared)
{
    QStringList keys = graded_keys::gradedKeysOf(game, id, finish, image, setName);
    // An empty function would throw when called, so it is tested first and then means that no key
    // is dropped. The remaining keys keep their order.
    if (shared) {
        keys.removeIf([&shared](const QString &key) { return shared(key); });
    }
    return keys;
}

QString jsonText(const Json &value)
{
    // Strings are taken as they are, since dump would put quotes around them. A number 42 becomes
    // "42", so ids may arrive in either form.
    if (value.is_string()) {
        return QString::fromStdString(value.get<std::string>());
    }
    // The replace handler matters: by default dump throws on text that is not valid UTF-8.
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::optional<ProtoPcEntry> readPcEntry(const Json &value, const QStringList &tiers)
{
    // An entry is an array of id, cents, sales and graded amounts, in that order. A shorter one is
    // refused as a whole, and elements after the fourth are ignored.
    if (!value.is_array() || value.size() < 4) {
        return std::nullopt;
    }
    ProtoPcEntry entry;
    entry.id = jsonText(value[0]);
    entry.cents = positivePcCents(value[1]);
    // Unlike the amounts, a count of zero is kept, so "no sales" stays distinct from "not known".
    entry.sales = json_number::integerOf<qint64>(value[2], json_number::Fraction::truncate);
    const Json &graded = value[3];
    if (graded.is_array()) {
        // Amounts belong to tiers by position alone. Stopping at the shorter of the two lists
        // ignores the surplus on either side.
        const size_t n = std::min(graded.size(), static_cast<size_t>(tiers.size()));
        for (size_t i = 0; i < n; ++i) {
            const QString &tier = tiers[static_cast<qsizetype>(i)];
            // If a tier is listed twice, its first positive amount stays. An earlier zero does not
            // claim the tier: 0 followed by 500 gives 500.
            if (const std::optional<qint64> cents = positivePcCents(graded[i]); cents && !entry.graded.contains(tier)) {
                entry.graded.insert(tier, *cents);
            }
        }
    }
    return entry;
}

QString pricechartingHost()
{
    // Chosen and logged once, on the first call; changing the environment variable later has no
    // effect on the running process. A value of only spaces counts as unset. It is lowered because
    // isPricechartingAddress compares exactly and QUrl gives hosts in lower case.
    static const QString host = [] {
        const QString env = qEnvironmentVariable("TANDREL_PRICECHARTING_HOST").trimmed().toLower();
        const QString chosen = env.isEmpty() ? QStringLiteral(TANDREL_PRICECHARTING_HOST_DEFAULT) : env;
        Diag::log(u"pricecharting host: "_s + chosen
            + (env.isEmpty() ? u" (build setting)"_s : u" (TANDREL_PRICECHARTING_HOST)"_s));
        return chosen;
    }();
    return host;
}

bool isPricechartingAddress(const QString &address)
{
    // Strict mode refuses a malformed address where the default mode would try to repair it. The
    // host must match in full, so a subdomain fails. A port of -1 means that none was written,
    // which for https is the same as 443.
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() && url.scheme() == u"https"_s && url.host() == pricechartingHost() && url.userInfo().isEmpty()
        && (url.port() == -1 || url.port() == 443);
}

QString protoMoney(qint64 cents)
{
    // The magnitude as unsigned, so the most negative value has one too.
    const quint64 magnitude = cents < 0 ? 0 - static_cast<quint64>(cents) : static_cast<quint64>(cents);
    // The cents are split off and padded by hand: -5 has magnitude 5 and gives "-$0.05". The whole
    // part has no separators, so 123456 gives "$1234.56".
    const quint64 rest = magnitude % 100;
    return (cents < 0 ? u"-$"_s : u"$"_s) + QString::number(magnitude / 100) + u'.' + (rest < 10 ? u"0"_s : QString())
        + QString::number(rest);
}

QString protoMoneyOrDash(const std::optional<qint64> &cents)
{
    return cents ? protoMoney(*cents) : u"—"_s;
}

QString protoDate(qint64 seconds, bool utc)
{
    static const char16_t *const kMonths[]
        = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun", u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
    // The same second can fall on different days in UTC and local time, so `utc` can change the
    // date shown.
    const QDateTime at = QDateTime::fromSecsSinceEpoch(seconds, utc ? Qt::UTC : Qt::LocalTime);
    if (!at.isValid()) {
        return u"—"_s;
    }
    const QDate day = at.date();
    // QDate counts months from 1 and the table from 0. The names are fixed here, so the text does
    // not change with the locale.
    return QString::fromUtf16(kMonths[day.month() - 1]) + u' ' + QString::number(day.day()) + u", "_s
        + QString::number(day.year());
}

QString protoSalesText(qint64 count)
{
    return device_identity::groupedInt(count) + (count == 1 ? u" sale"_s : u" sales"_s) + u" in the past year"_s;
}

int protoRangeDays(ProtoRange range)
{
    return protoRangeInfo(range).days;
}

namespace {

qint64 protoRangeStart(ProtoRange range, qint64 now)
{
    // Counts back from the moment `now`, not from midnight. The start itself belongs to the range,
    // so daily points ending at `now` give eight for a week.
    return now - protoRangeDays(range) * kDayLength;
}

// There is no upper bound, so points later than `now` count too. The test must stay the same as in
// protoPointsIn, because protoRangeLabel compares the two sizes.
qsizetype protoCountIn(const QList<ProtoPoint> &history, ProtoRange range, qint64 now)
{
    const qint64 from = protoRangeStart(range, now);
    return std::count_if(history.cbegin(), history.cend(), [from](const ProtoPoint &p) { return p.time >= from; });
}

QString protoOwnLabel(ProtoRange range)
{
    return QString::fromUtf16(protoRangeInfo(range).label);
}

}  // namespace

QList<ProtoPoint> protoPointsIn(const QList<ProtoPoint> &history, ProtoRange range, qint64 now)
{
    const qint64 from = protoRangeStart(range, now);
    QList<ProtoPoint> out;
    for (const ProtoPoint &p : history) {
        if (p.time >= from) {
            out.append(p);
        }
    }
    return out;
}

QList<ProtoRange> protoRangesFor(const QList<ProtoPoint> &history, qint64 now)
{
    const qsizetype year = protoCountIn(history, ProtoRange::year, now);
    // Fewer than two points within a year cannot make a line in any range.
    if (year < 2) {
        return {};
    }
    QList<std::pair<ProtoRange, qsizetype>> taken;
    for (const ProtoRange range : {ProtoRange::week, ProtoRange::month, ProtoRange::quarter, ProtoRange::year}) {
        const qsizetype n = protoCountIn(history, range, now);
        taken.append({range, n});
        // Goes from narrow to wide and stops once a range holds 95 percent of the year's points,
        // as wider ones would add almost nothing. With 21 daily points week has 8 and month 21, so
        // quarter and year are not reached.
        if (static_cast<double>(n) >= 0.95 * static_cast<double>(year)) {
            break;
        }
    }
    QList<ProtoRange> out;
    for (qsizetype i = 0; i < taken.size(); ++i) {
        // Ranges with fewer than two points drop out, but the last one taken always stays. The
        // result is therefore not empty here, and historyView can take its last element.
        if (taken[i].second >= 2 || i == taken.size() - 1) {
            out.append(taken[i].first);
        }
    }
    return out;
}

QString protoRangeLabel(ProtoRange range, const QList<ProtoPoint> &history, qint64 now)
{
    const QList<ProtoPoint> points = protoPointsIn(history, range, now);
    const qsizetype year = protoCountIn(history, ProtoRange::year, now);
    if (!points.isEmpty() && points.size() == year) {
        // "All" replaces the label when the range holds the whole year's points and they fill less
        // than nine tenths of it. For month the limit is 29 * 0.9 = 26.1 days: a first point 20
        // days back gives "All", one 28 days back "30D".
        const double span = static_cast<double>(protoRangeDays(range) - 1) * 0.9 * static_cast<double>(kDayLength);
        if (static_cast<double>(now - points.first().time) < span) {
            return u"All"_s;
        }
    }
    return protoOwnLabel(range);
}

std::optional<double> protoPctChange(const QList<ProtoPoint> &points)
{
    // A first price of zero would divide by zero, and a negative one would turn the sign of the
    // change around. Only the two ends count, so the list must be in time order.
    if (points.size() < 2 || points.first().cents <= 0) {
        return std::nullopt;
    }
    const double first = static_cast<double>(points.first().cents);
    return (static_cast<double>(points.last().cents) - first) * 100.0 / first;
}

QString protoPctText(double percent)
{
    if (!std::isfinite(percent)) {
        return u"0.0%"_s;
    }
    const double a = std::abs(percent);
    // Small changes get a second decimal: 0.04 is written "0.04", while 0.25 has only one. A value
    // such as 0.001 becomes "0.00", and the next test turns that into an unsigned zero.
    const QString written = QString::number(a, 'f', a >= 0.1 ? 1 : 2);
    if (written.toDouble() == 0.0) {
        return u"0.0%"_s;
    }
    // The minus is U+2212, not a hyphen. protoPctDirection looks for these same two signs, so both
    // functions must change together.
    return (percent > 0 ? u"+"_s : u"\u2212"_s) + written + u'%';
}

int protoPctDirection(double percent)
{
    // Read from the printed text and not from the number, so that a change shown as "0.0%" also
    // counts as no direction.
    const QString text = protoPctText(percent);
    if (text.startsWith(u'+')) {
        return 1;
    }
    return text.startsWith(u'\u2212') ? -1 : 0;
}

std::optional<qint64> protoHistoryStoppedAt(const QList<ProtoPoint> &history, qint64 now)
{
    if (history.isEmpty()) {
        return std::nullopt;
    }
    const qint64 last = history.last().time;
    // A last point exactly three days old still counts as current; one second more and the history
    // has stopped.
    return last < now - 3 * kDayLength ? std::optional<qint64>(last) : std::nullopt;
}

QList<ProtoGradeRow> protoGradeRows(
    const ProtoCard &card, GradingCompany company, const std::function<QString(const QString &tier)> &label)
{
    const auto labelOf = [&label](const QString &tier) { return label ? label(tier) : tier; };
    const auto centsOf = [&card](const QString &tier) {
        const auto it = card.gradedCents.constFind(tier);
        return it == card.gradedCents.cend() ? std::nullopt : std::optional<qint64>(*it);
    };
    QList<ProtoGradeRow> rows;
    const QString ten = GradingCompanyInfo::tenTier(company);
    // The ten tier is added even without a price, so the list has at least one row.
    rows.append({ten, labelOf(ten), false, centsOf(ten), 100});
    // Two companies have a second ten tier under its own key. It is listed only when priced, and
    // its weight of 99 puts it right below the plain ten.
    const QString special = company == GradingCompany::bgs ? u"bgs10b"_s
        : company == GradingCompany::cgc                   ? u"cgc10p"_s
                                                           : QString();
    if (!special.isEmpty()) {
        if (const std::optional<qint64> cents = centsOf(special)) {
            rows.append({special, labelOf(special), false, cents, 99});
        }
    }
    static const std::pair<const char16_t *, double> kGrades[] = {{u"g9_5", 9.5}, {u"g9", 9.0}, {u"g8", 8.5},
        {u"g7", 7.5}, {u"g6", 6.0}, {u"g5", 5.0}, {u"g4", 4.0}, {u"g3", 3.0}, {u"g2", 2.0}, {u"g1", 1.0}};
    for (const auto &[key, weight] : kGrades) {
        const QString tier = QString::fromUtf16(key);
        if (const std::optional<qint64> cents = centsOf(tier)) {
            QString text = labelOf(tier);
            if (text.startsWith(u"Grade "_s)) {
                // Takes off "Grade " and leaves "9", because gradedHeadline puts the word back in
                // front for rows open to any company.
                text.remove(0, 6);
            }
            rows.append({tier, text, true, cents, weight});
        }
    }
    // The rows are already added in falling weight. The sort keeps that order if one is later
    // added elsewhere, and being stable it leaves equal weights as they were.
    std::stable_sort(
        rows.begin(), rows.end(), [](const ProtoGradeRow &a, const ProtoGradeRow &b) { return a.weight > b.weight; });
    return rows;
}

}  // namespace tandrel::price_proto
