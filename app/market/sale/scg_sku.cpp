// Star City Games' product ids: range and exact rows of each set, split on first use.
#include "app/market/sale/store_catalogue.h"
#include "app/market/sale/storefront_export.h"

#include <mutex>
#include <unordered_map>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::scg_sku {

namespace {

// Builds a store product id for a card from the catalogue's rows for its set. scgSku first turns
// away cards by language, set and number, then tries an exact row and after that the number
// ranges; an empty string means no id. Each set's text is split once into ScgRows and cached under
// a lock until the catalogue generation moves.
struct ScgRows {
    QList<QStringList> ranges;
    QHash<QString, QStringList> exact;
};

const ScgRows &scgRows(const QString &code)
{
    // Node-based so a set's rows stay put while other sets are added; dropped when the catalogue changes.
    static std::unordered_map<QString, ScgRows> cache;
    static qint64 generation = -1;
    // A file may be built off the UI thread; see the title caches.
    static std::mutex lock;
    const std::lock_guard<std::mutex> guard(lock);
    if (generation != store_catalogue::generation()) {
        cache.clear();
        generation = store_catalogue::generation();
    }
    auto it = cache.find(code);
    if (it != cache.end())
        return it->second;
    ScgRows rows;
    const auto &table = store_catalogue::current().scgSkuRows;
    const auto text = table.constFind(code);
    if (text != table.constEnd()) {
        for (const QString &line : text->split(u'\n')) {
            if (line.isEmpty())
                continue;
            // "R|N|1|280|ABC|3" is a range: finish, first, last, id set, digit width.
            // "X|F|12a|ABC|012" is one card, stored under "F|12a". Lines of any other shape are
            // dropped.
            const QStringList f = line.split(u'|');
            if (f.first() == u"R"_s && f.size() == 6)
                rows.ranges.append(f);
            else if (f.first() == u"X"_s && f.size() == 5)
                rows.exact.insert(f[1] + u'|' + f[2], f);
        }
    }
    return cache.emplace(code, std::move(rows)).first->second;
}

}  // namespace

QString _sku(const QString &skuSet, const QString &skuNumber, const QString &finish)
{
    // "ABC", "012" and "F" give "SGL-MTG-ABC-012-ENF1".
    return u"SGL-MTG-"_s + skuSet + u'-' + skuNumber + u"-EN"_s + finish + u'1';
}

QString scgSku(const CardResult &card, bool foil)
{
    // The id has EN built in, so other languages get none.
    if (card.lang().trimmed().toLower() != u"en"_s)
        return QString();
    const QString code = card.set().trimmed().toLower();
    if (code.isEmpty() || !store_catalogue::current().scgSets.contains(code))
        return QString();
    const QString number = card.cn().trimmed();
    if (number.isEmpty())
        return QString();
    const QString f = foil ? u"F"_s : u"N"_s;
    const ScgRows &rows = scgRows(code);
    // Tried before the number is parsed, so "12a" can still have an id, and an exact row overrides
    // a range covering the same number.
    const auto exact = rows.exact.constFind(f + u'|' + number);
    if (exact != rows.exact.constEnd())
        return _sku((*exact)[3], (*exact)[4], f);
    bool ok = false;
    const qint64 n = number.toLongLong(&ok);
    if (!ok)
        return QString();
    // The first range that fits wins, so row order matters where ranges overlap.
    for (const QStringList &r : rows.ranges) {
        if (r[1] != f)
            continue;
        bool okFirst = false;
        bool okLast = false;
        const qint64 first = r[2].toLongLong(&okFirst);
        const qint64 last = r[3].toLongLong(&okLast);
        if (!okFirst || !okLast || n < first || n > last)
            continue;
        bool okWidth = false;
        const int width = r[5].toInt(&okWidth);
        // Number 7 with width 3 becomes "007". A longer number is not cut, and an unreadable width
        // means no padding.
        return _sku(r[4], QString::number(n).rightJustified(okWidth ? width : 0, u'0'), f);
    }
    return QString();
}

}  // namespace tandrel::scg_sku
