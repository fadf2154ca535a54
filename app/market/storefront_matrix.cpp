// Which outside stores take a sell file for which games.
#include "app/market/storefront_matrix.h"

#include "app/binders/binder_io.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::storefront_matrix {

// Answers the sell flow's questions while no store takes a file: planStoreFile() gives none,
// sellStoresFor() is empty and tcgplayerOfferedFor() is false whatever they are given. The text
// helpers do work in full: gamesOf() reduces rows to game ids, and noFileStoreLine() turns those
// into a sentence. Nothing here keeps state.
QSet<QString> gamesOf(const QList<ScanEntry> &rows)
{
    QSet<QString> games;
    for (const ScanEntry &row : rows) {
        const QString &key = row.result.matched();
        const qsizetype colon = key.indexOf(u':');
        // "pokemon:x" gives "pokemon". No colon (-1) or a leading one (0) both fall to "mtg", so
        // no empty id gets into the set.
        games.insert(colon <= 0 ? u"mtg"_s : key.left(colon));
    }
    return games;
}

QString noFileStoreLine(const QSet<QString> &games)
{
    if (games.isEmpty())
        return u"Nothing here to sell yet."_s;
    QStringList labels;
    for (const QString &game : games)
        labels << binder_io::gameLabel(game);
    // A QSet has no fixed order, so without the sort the same games could read differently from
    // run to run.
    std::sort(labels.begin(), labels.end());
    return u"Nothing to send for "_s + labels.join(u", "_s) + u'.';
}

std::optional<StoreFilePlan> planStoreFile(const StoreFile &, const QList<ScanEntry> &) { return std::nullopt; }

QString sellDoorLine(const std::optional<QString> &a, const std::optional<QString> &b, const std::optional<QString> &c)
{
    QStringList parts;
    for (const auto *part : {&a, &b, &c}) {
        if (*part)
            parts << **part;
    }
    return parts.join(u' ');
}

QList<StoreFile> sellStoresFor(const QSet<QString> &) { return {}; }

QString sentToStoreBody(const StoreFile &store, qint64 cards)
{
    const bool priceCheck = store.id == u"tcgplayer"_s;
    return QString::number(cards) + u" card"_s + (cards == 1 ? u""_s : u"s"_s)
           + u" went out, and they are still in your pile - so you can "_s
           + (priceCheck ? u"save them to a binder or sell them"_s : u"save them to a binder or sell them somewhere else too"_s)
           + u". Only Clear deletes."_s;
}

bool tcgplayerOfferedFor(const QSet<QString> &) { return false; }

}  // namespace tandrel::storefront_matrix
