// Reading the stores' catalogue: the shipped tables and the replacement file in the card-data folder.
#include "app/market/sale/store_catalogue.h"

#include "app/diag/diag.h"
#include "app/model/json/carddata_file.h"

#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <mutex>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel::store_catalogue {

namespace {

// Holds the catalogue that the title and product-id code reads. parse turns JSON into a Catalogue
// or fails as a whole, and current hands out the replacement when one is loaded, else the shipped
// tables, parsed on first request. ensureLoaded looks for the replacement file once and raises the
// generation when it takes it, which tells the caches built from the tables to drop what they
// split. All of this shares one State.
QString qs(const std::string &s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Object of texts -> map; wrong value kinds are skipped.
bool readTable(const Json &doc, const char *member, QHash<QString, QString> &out, QString *error)
{
    // A missing member is fine and leaves the table empty. The error pointer is written without a
    // check, so it must not be null.
    const auto it = doc.find(member);
    if (it == doc.end())
        return true;
    if (!it->is_object()) {
        *error = u"\""_s + QString::fromLatin1(member) + u"\" is not an object"_s;
        return false;
    }
    for (const auto &[key, value] : it->items()) {
        if (value.is_string())
            out.insert(qs(key), qs(value.get<std::string>()));
    }
    return true;
}

struct State {
    std::optional<Catalogue> replacement;
    std::optional<Catalogue> shipped;
    bool looked = false;
    // Starts at 1, so a cache that starts at -1 counts as stale on its first use.
    qint64 generation = 1;
};

State &state()
{
    static State s;
    return s;
}

}  // namespace

std::optional<Catalogue> parse(const QByteArray &json, QString *error)
{
    QString err;
    // The final false turns exceptions off: bad input comes back as a discarded value, which is
    // tested below.
    const Json doc = Json::parse(json.constData(), json.constData() + json.size(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        if (error)
            *error = doc.is_discarded() ? u"not JSON"_s : u"not a JSON object"_s;
        return std::nullopt;
    }
    Catalogue c;
    if (const auto it = doc.find("scgSets"); it != doc.end()) {
        if (!it->is_object()) {
            if (error)
                *error = u"\"scgSets\" is not an object"_s;
            return std::nullopt;
        }
        for (const auto &[key, value] : it->items()) {
            if (value.is_string())
                c.scgSets.insert(qs(key), qs(value.get<std::string>()));
            else if (value.is_null())
                c.scgSets.insert(qs(key), std::nullopt);
        }
    }
    // The chain stops at the first table that fails, so the error names that one.
    const bool tables = readTable(doc, "scgSkuRows", c.scgSkuRows, &err)
        && readTable(doc, "ckEditions", c.ckEditions, &err)
        && readTable(doc, "ckTitleSuffixes", c.ckTitleSuffixes, &err)
        && readTable(doc, "ckVariantSuffixes", c.ckVariantSuffixes, &err)
        && readTable(doc, "ckBareTitles", c.ckBareTitles, &err) && readTable(doc, "ckBothFaces", c.ckBothFaces, &err)
        && readTable(doc, "ckListOrigins", c.ckListOrigins, &err);
    if (!tables) {
        if (error)
            *error = err;
        return std::nullopt;
    }
    if (const auto it = doc.find("ckStarTrim"); it != doc.end()) {
        if (!it->is_string()) {
            if (error)
                *error = u"\"ckStarTrim\" is not a text"_s;
            return std::nullopt;
        }
        for (const QString &line : qs(it->get<std::string>()).split(u'\n')) {
            const QString t = line.trimmed();
            // Stored as written apart from the trim. The look-up lowers the set code, so an entry
            // matches only with its set part in lower case.
            if (!t.isEmpty())
                c.ckStarTrim.insert(t);
        }
    }
    return c;
}

const Catalogue &current()
{
    State &s = state();
    // The shipped tables are parsed once, whichever thread asks first.
    static std::mutex lock;
    // The lock covers the first parse, not the use of the returned reference, which lasts until
    // the replacement is changed.
    const std::lock_guard<std::mutex> guard(lock);
    if (s.replacement)
        return *s.replacement;
    if (!s.shipped) {
        QString error;
        s.shipped = parse(shippedJson(), &error);
        if (!s.shipped) {
            Diag::log(u"stores: shipped catalogue unreadable ("_s + error + u")"_s);
            // Storing an empty catalogue keeps the failed parse and its log line from recurring on
            // each call; look-ups then find nothing.
            s.shipped = Catalogue {};
        }
    }
    return *s.shipped;
}

qint64 generation()
{
    return state().generation;
}

QCoro::Task<void> ensureLoaded(std::function<QCoro::Task<std::optional<QString>>()> dataDir)
{
    State &s = state();
    if (s.looked)
        co_return;
    // Set before the first suspension, so an overlapping call does not read the file again; it
    // returns without waiting. A failed look is not repeated either.
    s.looked = true;
    auto finding = carddata_file::dataFolder(std::move(dataDir));
    const std::optional<QString> data = co_await finding;
    // Only looked for: a missing folder is no reason to make one.
    const std::optional<QString> path
        = data ? std::optional<QString>(*data + u"/carddata/store_catalogue.json"_s) : std::nullopt;
    if (!path || !QFileInfo::exists(*path))
        co_return;
    QFile in(*path);
    QString error;
    std::optional<Catalogue> read;
    if (!in.open(QIODevice::ReadOnly)) {
        error = in.errorString();
    } else {
        read = parse(in.readAll(), &error);
    }
    if (!read) {
        Diag::log(u"stores: catalogue unreadable ("_s + error + u"); using the shipped one"_s);
        co_return;
    }
    // The tables change before the count does. The other way round, a cache could split the old
    // text and keep it under the new generation.
    s.replacement = std::move(read);
    ++s.generation;
    Diag::log(u"stores: catalogue from "_s + *path);
}

void setForTest(std::optional<Catalogue> catalogue)
{
    State &s = state();
    s.replacement = std::move(catalogue);
    s.looked = false;
    // Raised even when the replacement is cleared, since the caches must then go back to the
    // shipped tables.
    ++s.generation;
}

}  // namespace tandrel::store_catalogue
