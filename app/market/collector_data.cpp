// Collector-number order and Magic set releases.
#include "app/market/collector_data.h"

#include "app/model/json_file.h"
#include "app/model/json_number.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// A listed set gets at most twice the number of entries plus one, so this stays above them all for
// a file of fewer than 2^29 entries.
constexpr qint64 kUnlistedOrder = 1073741824;

// QString::compare promises only the sign of its answer, so its results are brought down to -1, 0
// or 1 here.
int sign(int v)
{
    return (v > 0) - (v < 0);
}

// Cuts the text into alternating runs: "12a-3" gives "12", "a-" and "3", and an empty text gives
// no run. Only 0 to 9 count as digits; other scripts' digits stay in the text runs.
QStringList runsOf(const QString &text)
{
    static const QRegularExpression run(u"[0-9]+|[^0-9]+"_s);
    QStringList runs;
    auto it = run.globalMatch(text);
    while (it.hasNext()) {
        runs.append(it.next().captured(0));
    }
    return runs;
}

// The first character speaks for the whole run because runsOf never mixes digits with other
// characters.
bool isDigitRun(const QString &run)
{
    return !run.isEmpty() && run.at(0) >= u'0' && run.at(0) <= u'9';
}

QString withoutLeadingZeros(const QString &run)
{
    // Stops before the last character, so "000" becomes "0" and not an empty number.
    qsizetype i = 0;
    while (i < run.size() - 1 && run.at(i) == u'0') {
        ++i;
    }
    return run.mid(i);
}

}  // namespace

CollectorMtgMeta CollectorMtgMeta::fromJson(const nlohmann::ordered_json &decoded)
{
    CollectorMtgMeta meta;
    if (!decoded.is_object()) {
        return meta;
    }
    const auto it = decoded.find("meta");
    if (it == decoded.end() || !it->is_object()) {
        return meta;
    }
    const qint64 n = static_cast<qint64>(it->size());
    qint64 i = 0;
    for (const auto &[key, value] : it->items()) {
        const auto year = value.is_array() && value.size() >= 2 ? json_number::integerOf<int>(value[1], json_number::Fraction::truncate)
                                                                 : std::nullopt;
        if (year) {
            const QString code = QString::fromStdString(key).toLower();
            meta._years.insert(code, *year);
            meta._orders.insert(code, n - i);
        }
        // Skipped entries use up a place too: orders run from n for the first entry down to 1 for
        // the last, with a gap where an entry has no year.
        ++i;
    }
    return meta;
}

CollectorMtgMeta::Release CollectorMtgMeta::release(const QString &code) const
{
    QString c = code.toLower();
    if (const auto it = _years.constFind(c); it != _years.constEnd()) {
        // Doubling leaves the odd number above each listed set free for the codes derived from it:
        // order 3 gives 6 here, and 7 for a prefixed code below.
        return {*it, 2 * _orders.value(c)};
    }
    static const QRegularExpression worldChamps(u"^wc(\\d\\d)$"_s);
    if (const auto m = worldChamps.match(c); m.hasMatch()) {
        const int n = m.captured(1).toInt();
        // Two digits up to 90 belong to the 2000s, so wc02 is 2002 and wc97 is 1997. Order 0 lies
        // below every listed set, whose lowest is 2.
        return {n <= 90 ? 2000 + n : 1900 + n, 0};
    }
    static const QString prefixes = u"tpasfmow"_s;
    // The length is tested before each cut, so at least two characters are left to look up. The
    // listed code itself was tried first and wins over its trimmed form.
    for (int trims = 0; trims < 2 && c.size() >= 3 && prefixes.contains(c.at(0)); ++trims) {
        c = c.mid(1);
        if (const auto it = _years.constFind(c); it != _years.constEnd()) {
            return {*it, 2 * _orders.value(c) + 1};
        }
    }
    static const QHash<QString, int> fixed {{u"30a"_s, 2022}, {u"ced"_s, 1993}, {u"cei"_s, 1993}, {u"ptc"_s, 1996}};
    // Looks up the code as given, since the loop may have shortened c: "ptc" has become "tc" by
    // now.
    if (const auto it = fixed.constFind(code.toLower()); it != fixed.constEnd()) {
        return {*it, kUnlistedOrder};
    }
    return {std::nullopt, kUnlistedOrder};
}

namespace {

QString gAssetRootForTest;
std::optional<CollectorMtgMeta> gMtgMeta;

// The asset beside the program, or in its parent folder (a build tree); the first that exists.
QString assetFile(const QString &relative)
{
    if (!gAssetRootForTest.isEmpty()) {
        return gAssetRootForTest + u'/' + relative;
    }
    const QString base = QCoreApplication::applicationDirPath();
    const QString beside = base + u'/' + relative;
    if (QFileInfo::exists(beside)) {
        return beside;
    }
    // Not checked for existence: when it is missing too, the read fails and _loadMtgMeta answers
    // an empty meta.
    return base + u"/../"_s + relative;
}

}  // namespace

QCoro::Task<CollectorMtgMeta> CollectorSources::_loadMtgMeta()
{
    // Returned through a local copy: the task's promise moves from any lvalue it is handed, which
    // would empty the kept meta.
    if (gMtgMeta) {
        CollectorMtgMeta kept = *gMtgMeta;
        co_return kept;
    }
    const QString path = assetFile(u"assets/sets.json"_s);
    QCoro::Task<JsonRead> reading = readJsonFile(path);
    const JsonRead read = co_await reading;
    if (!read) {
        co_return CollectorMtgMeta();
    }
    // Another call may have finished its read while this one waited: the first kept meta stays.
    if (!gMtgMeta) {
        gMtgMeta = CollectorMtgMeta::fromJson(*read.value);
    }
    CollectorMtgMeta kept = *gMtgMeta;
    co_return kept;
}

void CollectorSources::setAssetRootForTest(const QString &folder)
{
    gAssetRootForTest = folder;
    // Without this the next load would answer from the metadata of the former folder.
    gMtgMeta.reset();
}

namespace collector_data {

int compareCollectorNumbers(const QString &a, const QString &b)
{
    const QStringList ra = runsOf(a);
    const QStringList rb = runsOf(b);
    const qsizetype common = std::min(ra.size(), rb.size());
    for (qsizetype i = 0; i < common; ++i) {
        const bool da = isDigitRun(ra.at(i));
        const bool db = isDigitRun(rb.at(i));
        if (da && db) {
            const QString na = withoutLeadingZeros(ra.at(i));
            const QString nb = withoutLeadingZeros(rb.at(i));
            // With leading zeros gone the longer number is the larger, so digit runs of any length
            // compare without conversion or overflow: "99" sorts before "0100" because 2 digits
            // are fewer than 3.
            if (na.size() != nb.size()) {
                return na.size() < nb.size() ? -1 : 1;
            }
            if (const int c = sign(QString::compare(na, nb)); c != 0) {
                return c;
            }
        } else if (da != db) {
            return da ? -1 : 1;
        } else if (const int c = sign(QString::compare(ra.at(i).toLower(), rb.at(i).toLower())); c != 0) {
            return c;
        }
    }
    if (ra.size() != rb.size()) {
        return ra.size() < rb.size() ? -1 : 1;
    }
    // Reached when the runs differ at most in leading zeros or case, as "007" and "7" or "A1" and
    // "a1" do. Comparing the raw texts gives those a fixed order and keeps 0 for identical texts.
    return sign(QString::compare(a, b));
}

}  // namespace collector_data
}  // namespace tandrel
