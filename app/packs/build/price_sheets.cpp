// Parsing and applying price sheets.
#include "app/packs/build/price_sheets.h"

#include "app/model/json/json_file.h"
#include "app/model/json/json_number.h"
#include "app/packs/build/pack_build.h"

#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <cmath>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel::price_sheets {

namespace {

// In milliseconds; sheetIsStale uses it both as the allowed clock lead of a pack and as the
// allowed age gap of a sheet.
constexpr qint64 kStaleMs = 300'000;

// Truncated; 0 when the value is not a number or does not fit.
qint64 truncated(const Json &number)
{
    return json_number::integerOf<qint64>(number, json_number::Fraction::truncate).value_or(0);
}

// A missing or mistyped member gives the same 0 as a stored 0, so callers cannot tell them apart.
qint64 numberOr0(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_number() ? truncated(*it) : 0;
}

QSet<QString> textsOf(const Json &array)
{
    QSet<QString> texts;
    for (const Json &item : array) {
        // A number 3 and a text "3" become the same entry, because dump writes the number without
        // quotes.
        texts.insert(QString::fromStdString(item.is_string() ? item.get<std::string>() : item.dump()));
    }
    return texts;
}

// The callers read cells 4 and 5 by index. On a const row an index past the end is undefined, and
// on a mutable one it would grow the row, so shorter rows must be stopped here.
bool priceable(const Json &row)
{
    return row.is_array() && row.size() >= 6;
}

// Passes each row by reference, so fn edits the card map in place; it must not add or remove rows
// or keys while the loops run.
template <typename Fn> void forEachRow(Json &cards, Fn fn)
{
    if (!cards.is_object()) {
        return;
    }
    for (auto &[key, rows] : cards.items()) {
        if (!rows.is_array()) {
            continue;
        }
        for (Json &row : rows) {
            if (priceable(row)) {
                fn(row);
            }
        }
    }
}

}  // namespace

std::optional<QSet<QString>> parseEstimated(const Json &object)
{
    // Both branches give an iterator of the same value, so one comparison with end() covers a
    // non-object and a missing member. An empty list still gives a set, which differs from none.
    const auto it = object.is_object() ? object.find("estimated") : object.end();
    if (it == object.end() || !it->is_array()) {
        return std::nullopt;
    }
    return textsOf(*it);
}

PriceSheet parsePriceSheet(const Json &sheet)
{
    PriceSheet record;
    if (!sheet.is_object()) {
        return record;
    }
    record.version = numberOr0(sheet, "version");
    record.asof = numberOr0(sheet, "asof");
    if (const auto it = sheet.find("prices"); it != sheet.end() && it->is_object()) {
        record.prices.reserve(qsizetype(it->size()));
        for (const auto &[id, price] : it->items()) {
            // An id without a numeric price is left out, so applyPricesTo keeps the price its row
            // already has.
            if (price.is_number()) {
                record.prices.insert(QString::fromStdString(id), price.get<double>());
            }
        }
    }
    if (const auto it = sheet.find("comps"); it != sheet.end() && it->is_object()) {
        record.comps = *it;
    }
    record.estimated = parseEstimated(sheet);
    if (const auto it = sheet.find("pc_priced"); it != sheet.end() && it->is_array()) {
        record.pcPriced = textsOf(*it);
    }
    return record;
}

qint64 applyPricesTo(Json &cards, const QHash<QString, double> &prices, const RefusedFn &refused)
{
    qint64 changes = 0;
    forEachRow(cards, [&](Json &row) {
        if (row[5].is_string()) {
            const auto it = prices.constFind(QString::fromStdString(row[5].get<std::string>()));
            // An id the sheet lacks and a price too large for 64 bits both give none, and the row
            // keeps its old price. Fractions are cut: 120.9 is written as 120.
            const std::optional<qint64> cents = it != prices.constEnd()
                ? json_number::integerOfDouble<qint64>(*it, json_number::Fraction::truncate)
                : std::nullopt;
            if (cents) {
                row[4] = *cents;
                // Counts writes, not differences: writing the price that was already there adds
                // one too.
                ++changes;
            }
        }
        // Runs after the write so that it judges the new price, and also for rows the sheet did
        // not price. An empty function must be tested first, since calling one throws.
        if (refused && refused(row[5], row[4])) {
            row[4] = nullptr;
            ++changes;
        }
    });
    return changes;
}

qint64 refuseAsksIn(Json &cards, const RefusedFn &refused)
{
    qint64 cleared = 0;
    forEachRow(cards, [&](Json &row) {
        if (refused && refused(row[5], row[4])) {
            row[4] = nullptr;
            ++cleared;
        }
    });
    return cleared;
}

QSet<QString> pricedFlags(const Json *cards, const QSet<QString> &pcPriced)
{
    QSet<QString> marks;
    // With no wanted marks the result can only be empty, so the walk over all cards is skipped.
    if (pcPriced.isEmpty() || cards == nullptr || !cards->is_object()) {
        return marks;
    }
    for (const auto &[key, rows] : cards->items()) {
        if (!rows.is_array()) {
            continue;
        }
        for (const Json &row : rows) {
            // The type test must come before get<double>, which throws on null or text. A refused
            // price is null, so marks drop out only if refusals were applied before this call.
            if (!priceable(row) || !row[4].is_number() || row[4].get<double>() == 0) {
                continue;
            }
            // A label or id that is not text counts as empty, so key K with no label and id a
            // gives "K||a".
            const QString label = row[0].is_string() ? QString::fromStdString(row[0].get<std::string>()) : QString();
            const QString id = row[5].is_string() ? QString::fromStdString(row[5].get<std::string>()) : QString();
            const QString mark = QString::fromStdString(key) + u'|' + label + u'|' + id;
            if (pcPriced.contains(mark)) {
                marks.insert(mark);
            }
        }
    }
    return marks;
}

bool sheetIsStale(std::optional<qint64> packModifiedMs, qint64 sheetModifiedMs, qint64 nowMs)
{
    // With the pack dated now, a sheet 301 s older is stale and one exactly 300 s older is not.
    // Without a pack time the answer is false.
    return packModifiedMs && *packModifiedMs < nowMs + kStaleMs && sheetModifiedMs < *packModifiedMs - kStaleMs;
}

QCoro::Task<SheetRead> readPriceSheet(QString file)
{
    // The file name is captured by value, so the worker does not depend on the coroutine's own
    // copy staying alive.
    QFuture<SheetRead> work = QtConcurrent::run([file]() {
        pack_build::nameWorker(u"price-sheet"_s);
        SheetRead out;
        try {
            QFile in(file);
            if (!in.open(QIODevice::ReadOnly)) {
                out.error = file + u": "_s + in.errorString();
                return out;
            }
            JsonRead read = decodeJsonShared(in.readAll());
            if (!read) {
                out.error = file + u": "_s + read.error;
                return out;
            }
            if (!read.value->is_object()) {
                out.error = file + u": not a JSON object"_s;
                return out;
            }
            PriceSheet sheet = parsePriceSheet(*read.value);
            // The comps must be packed before the next line empties them; the sheet is stored
            // last, once packing has succeeded.
            out.comps = PackedJsonMap::fromMap(sheet.comps);
            sheet.comps = Json::object();
            out.sheet = std::move(sheet);
        } catch (const std::exception &e) {
            // Clearing the sheet keeps the rule that a result with an error text holds no sheet.
            out.sheet.reset();
            out.error = file + u": "_s + QString::fromUtf8(e.what());
        }
        return out;
    });
    SheetRead result = co_await work;
    co_return result;
}

}  // namespace tandrel::price_sheets
