// Card Kingdom's titles and editions: suffixed titles, "Variants" editions, bare-title refusals,
// two-faced titles and the List's origin labels, from the catalogue tables split per edition on use.
#include "app/market/sale/store_catalogue.h"
#include "app/market/sale/storefront_export.h"

#include <mutex>
#include <unordered_map>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::storefront_export {

namespace {

// Turns a card into the title and edition the store lists it under, by look-ups in the catalogue's
// packed text tables. ckTitleAndEdition drives it: the List edition goes through origin labels,
// other editions go through suffix rows when the collector number is numeric, and a card that
// matches nothing gets a bare name, which the table may refuse. Most tables hold one text per
// edition, split into hashes on first use and kept until the catalogue generation moves. Names are
// lowered for look-ups, while the returned title keeps the card's own spelling.
const QString kListEdition = u"Mystery Booster/the List"_s;

// A map filled per key on first use, dropped whole when the catalogue in force changes.
// A file may be built off the UI thread: every cache look-up holds the cache's lock; a value handed
// out stays valid since the map is node-based and only a change of catalogue (on the UI thread,
// never while a file is built) empties it.
template <typename V> struct PerKeyCache {
    std::mutex lock;
    qint64 generation = -1;
    // Node-based, so a value handed out stays where it is while other keys are added.
    std::unordered_map<QString, V> values;

    // Call with the lock held, since it may clear the shared map. References taken under an
    // earlier generation die here.
    std::unordered_map<QString, V> &fresh()
    {
        if (generation != store_catalogue::generation()) {
            values.clear();
            generation = store_catalogue::generation();
        }
        return values;
    }
};

// Keeps an absent key (none) apart from a key whose text is empty.
std::optional<QString> tableText(const QHash<QString, QString> &table, const QString &key)
{
    const auto it = table.constFind(key);
    if (it == table.constEnd())
        return std::nullopt;
    return *it;
}

}  // namespace

QString ckEditionOf(const QString &setCode)
{
    return store_catalogue::current().ckEditions.value(setCode.trimmed().toLower());
}

// "Fire // Ice" gives "Fire". The spaces belong to the separator, so "A//B" stays whole.
QString ckFrontFace(const QString &name)
{
    const qsizetype at = name.indexOf(u" // "_s);
    return (at < 0 ? name : name.left(at)).trimmed();
}

// The whole name comes first and the front face last. ckTitleAndEdition relies on that order, and
// on two entries meaning a two-faced name.
QStringList _ckNames(const QString &name)
{
    const QString whole = name.trimmed();
    const QString front = ckFrontFace(whole);
    if (front == whole)
        return {whole};
    return {whole, front};
}

std::optional<qint64> _ckNumber(const CardResult &card)
{
    QString n = card.cn().trimmed();
    // The star goes only for pairs listed in the table: "abc/12★" there lets "12★" read as 12.
    // Otherwise the star stays, the parse fails and the card has no number.
    if (n.endsWith(u"★"_s) && store_catalogue::current().ckStarTrim.contains(card.set().trimmed().toLower() + u'/' + n))
        n.chop(1);
    bool ok = false;
    const qint64 v = n.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

// Splits at the second bar: "shock|12|A|B" becomes key "shock|12" with rest "A|B", whose own bar
// _ckPickFinish reads. Lines with fewer than two bars are dropped, and a repeated key keeps its
// last line.
QHash<QString, QString> _ckPackedRows(const std::optional<QString> &text)
{
    QHash<QString, QString> rows;
    if (!text)
        return rows;
    for (const QString &line : text->split(u'\n')) {
        if (line.isEmpty())
            continue;
        const qsizetype i = line.indexOf(u'|');
        if (i < 0)
            continue;
        const qsizetype j = line.indexOf(u'|', i + 1);
        if (j < 0)
            continue;
        rows.insert(line.left(j), line.mid(j + 1));
    }
    return rows;
}

// An edition without a table is cached as an empty hash, so callers get a reference either way and
// the miss is not repeated.
const QHash<QString, QString> &_ckRows(const QString &edition)
{
    static PerKeyCache<QHash<QString, QString>> cache;
    const std::lock_guard<std::mutex> guard(cache.lock);
    auto &values = cache.fresh();
    auto it = values.find(edition);
    if (it == values.end())
        it = values.emplace(edition, _ckPackedRows(tableText(store_catalogue::current().ckTitleSuffixes, edition)))
                 .first;
    return it->second;
}

const QHash<QString, QString> &_ckVariantRows(const QString &edition)
{
    static PerKeyCache<QHash<QString, QString>> cache;
    const std::lock_guard<std::mutex> guard(cache.lock);
    auto &values = cache.fresh();
    auto it = values.find(edition);
    if (it == values.end())
        it = values.emplace(edition, _ckPackedRows(tableText(store_catalogue::current().ckVariantSuffixes, edition)))
                 .first;
    return it->second;
}

// Left of the bar is non-foil, right is foil, and text without a bar serves both. "A|" gives "A"
// for non-foil and none for foil; an empty part counts as none so that no title ends in "()".
std::optional<QString> _ckPickFinish(const std::optional<QString> &rest, bool foil)
{
    if (!rest)
        return std::nullopt;
    const qsizetype bar = rest->indexOf(u'|');
    if (bar >= 0) {
        const QString part = foil ? rest->mid(bar + 1) : rest->left(bar);
        if (part.isEmpty())
            return std::nullopt;
        return part;
    }
    if (rest->isEmpty())
        return std::nullopt;
    return *rest;
}

const QHash<QString, QSet<qint64>> &_ckBareRows(const QString &edition)
{
    static PerKeyCache<QHash<QString, QSet<qint64>>> cache;
    const std::lock_guard<std::mutex> guard(cache.lock);
    auto &values = cache.fresh();
    auto it = values.find(edition);
    if (it != values.end())
        return it->second;
    QHash<QString, QSet<qint64>> rows;
    if (const std::optional<QString> text = tableText(store_catalogue::current().ckBareTitles, edition)) {
        for (const QString &line : text->split(u'\n')) {
            if (line.isEmpty())
                continue;
            // "shock|12|15" maps shock to {12, 15}. A name alone maps to an empty set, which
            // refuses the bare title for any number.
            const QStringList fields = line.split(u'|');
            QSet<qint64> numbers;
            for (qsizetype i = 1; i < fields.size(); ++i) {
                bool ok = false;
                const qint64 n = fields[i].toLongLong(&ok);
                if (ok)
                    numbers.insert(n);
            }
            rows.insert(fields.first(), numbers);
        }
    }
    return values.emplace(edition, std::move(rows)).first->second;
}

// A listed name is refused except for the numbers in its row: with "shock|12", 12 passes and 13 is
// refused. A card without a numeric number cannot claim an exception.
bool _ckBareRefused(const QString &edition, const QString &name, std::optional<qint64> number)
{
    const auto &rows = _ckBareRows(edition);
    const auto it = rows.constFind(name);
    if (it == rows.constEnd())
        return false;
    if (!number)
        return true;
    return !it->contains(*number);
}

bool _ckSpellsBothFaces(const QString &edition, const QString &whole)
{
    const std::optional<QString> text = tableText(store_catalogue::current().ckBothFaces, edition);
    if (!text)
        return false;
    const QStringList lines = text->split(u'\n');
    // Compares entire lines, so part of a listed name does not match. The caller passes the name
    // in lower case.
    return lines.contains(whole);
}

std::optional<QString> _ckListTitle(const CardResult &card, bool foil, const SetNameLookup &lookup)
{
    const QString number = card.cn().trimmed();
    const qsizetype i = number.indexOf(u'-');
    // In "abc-123" the part before the dash is the origin's set code. No dash, or a leading one,
    // leaves no origin to look for.
    if (i <= 0)
        return std::nullopt;
    const QString prefix = number.left(i).trimmed().toLower();
    if (prefix.isEmpty())
        return std::nullopt;
    QSet<QString> wanted;
    if (lookup) {
        const QString r = lookup(prefix).trimmed();
        // A look-up that only echoes the code adds no usable edition name.
        if (!r.isEmpty() && r.toLower() != prefix)
            wanted.insert(r.toLower());
    }
    const QString edition = ckEditionOf(prefix);
    if (!edition.isEmpty())
        wanted.insert(edition.toLower());
    if (wanted.isEmpty())
        return std::nullopt;
    const QString p = foil ? u"foil - "_s : u"non-foil - "_s;
    const auto &origins = store_catalogue::current().ckListOrigins;
    for (const QString &name : _ckNames(card.name())) {
        const auto it = origins.constFind(name.toLower());
        if (it == origins.constEnd())
            continue;
        for (const QString &l : it->split(u'\n')) {
            if (l.isEmpty())
                continue;
            const QString lower = l.toLower();
            // A label may open with its finish. For a non-foil card, "Non-Foil - Alpha" loses 11
            // characters and matches a wanted "alpha"; a foil card does not match it. A label
            // without a finish serves both.
            if (wanted.contains(lower) || (lower.startsWith(p) && wanted.contains(lower.mid(p.size()))))
                return name + u" ("_s + l + u')';
        }
    }
    return std::nullopt;
}

std::pair<QString, QString> ckTitleAndEdition(
    const CardResult &card, const QString &edition, bool foil, const SetNameLookup &lookup)
{
    const QStringList names = _ckNames(card.name());
    // A List card without a matching origin label falls through to the bare title below.
    if (edition == kListEdition) {
        if (const std::optional<QString> title = _ckListTitle(card, foil, lookup))
            return {edition, *title};
    } else if (const std::optional<qint64> n = _ckNumber(card)) {
        const QString num = QString::number(*n);
        // The edition's own rows are tried before those filed under its " Variants" name, and
        // within each the whole name before the front face. An empty finish does not stop the
        // search.
        for (const QString &ed : {edition, edition + u" Variants"_s}) {
            const auto &rows = _ckRows(ed);
            for (const QString &name : names) {
                const auto it = rows.constFind(name.toLower() + u'|' + num);
                if (const auto s
                    = _ckPickFinish(it == rows.constEnd() ? std::nullopt : std::optional<QString>(*it), foil))
                    return {ed, name + u" ("_s + *s + u')'};
            }
        }
        // These rows are filed under the plain edition, yet a match moves the card to the "
        // Variants" edition.
        const auto &variants = _ckVariantRows(edition);
        for (const QString &name : names) {
            const auto it = variants.constFind(name.toLower() + u'|' + num);
            if (const auto s
                = _ckPickFinish(it == variants.constEnd() ? std::nullopt : std::optional<QString>(*it), foil))
                return {edition + u" Variants"_s, name + u" ("_s + *s + u')'};
        }
    }
    const QString whole = names.first();
    const QString bare = names.size() == 2 && _ckSpellsBothFaces(edition, whole.toLower()) ? whole : names.last();
    // A refused front face gives way to the whole name. A refused whole name gets its collector
    // number as printed, such as "Shock (12a)", and without a number the bare name stands.
    if (_ckBareRefused(edition, bare.toLower(), _ckNumber(card))) {
        if (bare != whole)
            return {edition, whole};
        const QString printed = card.cn().trimmed();
        if (!printed.isEmpty())
            return {edition, whole + u" ("_s + printed + u')'};
    }
    return {edition, bare};
}

}  // namespace tandrel::storefront_export
