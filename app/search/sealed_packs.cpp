// Parsing and holding the sealed-product catalogue.
#include "app/search/sealed_packs.h"

#include "app/model/json/json_number.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {

namespace {

// Integer part of a number; 0 for anything else.
qint64 wholeOf(const Json &doc, const char *key)
{
    const auto it = doc.find(key);
    return it == doc.end() ? 0 : json_number::integerOf<qint64>(*it, json_number::Fraction::truncate).value_or(0);
}

QString text(const Json &v)
{
    // The value must be a string, as get throws on other types; callers test is_string first.
    return QString::fromStdString(v.get<std::string>());
}

QString entryText(const Json &v)
{
    // An entry that is not a string becomes its JSON text, so an odd one does not abort the parse.
    return v.is_string() ? text(v) : QString::fromStdString(v.dump());
}

}  // namespace

QString SealedProduct::toString() const
{
    return u"SealedProduct("_s + game + u", "_s + name + u", "_s + set + u", "_s
        + (priceCents ? QString::number(*priceCents) : u"null"_s) + u')';
}

// A complete result kept apart from the live catalogue, so a document that fails to parse changes
// nothing there.
struct SealedPacks::Parsed {
    QHash<QString, QList<SealedProduct>> barcodes;
    QStringList games;
    qint64 asOf = 0;
    qint64 version = 0;
};

SealedPacks &SealedPacks::instance()
{
    static SealedPacks packs;
    return packs;
}

std::optional<SealedPacks::Parsed> SealedPacks::parse(const Json &doc)
{
    static const QRegularExpression kKeyShape(u"^[0-9]{13,14}$"_s);
    if (!doc.is_object()) {
        return std::nullopt;
    }
    // A missing or null schema is accepted. A present one must be a number whose whole part is 1:
    // 1.5 passes, 2 and the string "1" do not.
    if (const auto schema = doc.find("schema"); schema != doc.end() && !schema->is_null()) {
        if (!schema->is_number() || std::trunc(schema->get<double>()) != 1.0) {
            return std::nullopt;
        }
    }
    const auto sealed = doc.find("sealed");
    if (sealed == doc.end() || !sealed->is_object()) {
        return std::nullopt;
    }
    // Entries have the form barcode|game|name|set, the same string that is put together for each
    // priced row below.
    QSet<QString> pcPriced;
    if (const auto pc = doc.find("pc_priced"); pc != doc.end() && pc->is_array()) {
        for (const Json &entry : *pc) {
            pcPriced.insert(entryText(entry));
        }
    }
    Parsed out;
    QSet<QString> seenGames;
    for (const auto &item : sealed->items()) {
        const QString barcode = QString::fromStdString(item.key());
        // A bad key or row is skipped by itself and does not fail the whole document.
        if (!kKeyShape.match(barcode).hasMatch() || !item.value().is_array()) {
            continue;
        }
        QList<SealedProduct> products;
        for (const Json &row : item.value()) {
            // Columns are game, name, set and price. Further columns are ignored, but a row with
            // fewer than four is dropped.
            if (!row.is_array() || row.size() < 4 || !row[0].is_string() || !row[1].is_string()
                || !row[2].is_string()) {
                continue;
            }
            SealedProduct p {text(row[0]), text(row[1]), text(row[2]), std::nullopt, false};
            if (p.game.isEmpty() || p.name.isEmpty()) {
                continue;
            }
            if (row[3].is_number()) {
                const qint64 cents
                    = json_number::integerOf<qint64>(row[3], json_number::Fraction::truncate).value_or(0);
                // Cents are cut to whole numbers first, so 499.9 gives 499 and 0.5 gives 0. Below
                // 1 the product stays listed without a price, and pcPriced stays false.
                if (cents >= 1) {
                    p.priceCents = cents;
                    p.pcPriced = pcPriced.contains(barcode + u'|' + p.game + u'|' + p.name + u'|' + p.set);
                }
            }
            // The list keeps the order in which games first appear; the set merely makes the
            // duplicate check quick.
            if (!seenGames.contains(p.game)) {
                seenGames.insert(p.game);
                out.games.append(p.game);
            }
            products.append(std::move(p));
        }
        if (products.isEmpty()) {
            continue;
        }
        // Orders by name regardless of case, then set, then game. The sort is stable, so rows
        // equal in all three keep their document order.
        std::stable_sort(products.begin(), products.end(), [](const SealedProduct &a, const SealedProduct &b) {
            if (const int c = a.name.toLower().compare(b.name.toLower()); c != 0) {
                return c < 0;
            }
            if (const int c = a.set.compare(b.set); c != 0) {
                return c < 0;
            }
            return a.game.compare(b.game) < 0;
        });
        out.barcodes.insert(barcode, products);
    }
    // A document that yields no product counts as unusable, so adopt cannot replace a filled
    // catalogue with an empty one.
    if (out.barcodes.isEmpty()) {
        return std::nullopt;
    }
    out.asOf = wholeOf(doc, "asof");
    out.version = wholeOf(doc, "version");
    return out;
}

bool SealedPacks::usable(const Json &doc)
{
    return parse(doc).has_value();
}

bool SealedPacks::adopt(const Json &doc)
{
    std::optional<Parsed> parsed = parse(doc);
    if (!parsed) {
        return false;
    }
    // All four fields are replaced before any listener runs, so listeners see the new catalogue
    // whole.
    _barcodes = std::move(parsed->barcodes);
    _games = std::move(parsed->games);
    _asOf = parsed->asOf;
    _version = parsed->version;
    // A copy: a listener may add or remove listeners while being told.
    const auto listeners = _listeners;
    // Because of the copy, a listener removed during this round is still called once more, and one
    // added has to wait for the next adopt.
    for (const auto &[id, listener] : listeners) {
        listener();
    }
    return true;
}

QList<SealedProduct> SealedPacks::lookup(const QString &scanned) const
{
    // The scan is brought to the catalogue's key form first. An unusable scan and an unknown
    // barcode both give an empty list.
    const std::optional<QString> key = sealed_packs::sealedBarcodeKey(scanned);
    return key ? _barcodes.value(*key) : QList<SealedProduct> {};
}

qsizetype SealedPacks::rowCount() const
{
    // Counts rows, not distinct products: one listed under two barcodes counts twice.
    qsizetype n = 0;
    for (const auto &products : _barcodes) {
        n += products.size();
    }
    return n;
}

int SealedPacks::addListener(std::function<void()> listener)
{
    // Ids keep rising, even across resetForTest, so an id from before a reset cannot remove a
    // later listener.
    const int id = _nextListener++;
    _listeners.append({id, std::move(listener)});
    return id;
}

void SealedPacks::removeListener(int id)
{
    _listeners.removeIf([id](const auto &entry) { return entry.first == id; });
}

// Listeners are dropped without being told that the catalogue was emptied.
void SealedPacks::resetForTest()
{
    _barcodes.clear();
    _games.clear();
    _asOf = 0;
    _version = 0;
    _listeners.clear();
}

namespace sealed_packs {

std::optional<QString> sealedBarcodeKey(const QString &scanned)
{
    QString digits;
    for (const QChar c : scanned) {
        if (c >= u'0' && c <= u'9') {
            digits.append(c);
        }
    }
    // Brings the lengths of one code together: 00012345678905 loses its leading zero and
    // 012345678905 gains one, so both become 0012345678905. Fourteen digits starting with another
    // digit stay as they are.
    if (digits.size() == 14 && digits.startsWith(u'0')) {
        digits.remove(0, 1);
    } else if (digits.size() == 12) {
        digits.prepend(u'0');
    }
    // Any other count of digits, such as 8 or none at all, gives no key.
    if (digits.size() == 13 || digits.size() == 14) {
        return digits;
    }
    return std::nullopt;
}

}  // namespace sealed_packs

}  // namespace tandrel
