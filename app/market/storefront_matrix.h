// Which outside stores take a sell file for which games, and the lines the sell flow shows about it.
// No store takes a sell file yet: every game is one with nothing to send.
#pragma once

#include "app/model/model.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace tandrel {

// A store that takes a sell file.
struct StoreFile {
    QString id;
    QString name;
    // The games it takes; empty: every game.
    QStringList games;
};

// The rows one store's file would carry.
struct StoreFilePlan {
    StoreFile store;
    QList<ScanEntry> rows;
    // Rows left out -> count by reason.
    QList<QPair<QString, qint64>> leftOut;
};

namespace storefront_matrix {

// The rows' game ids (the matched key before its first ":", "mtg" without one).
QSet<QString> gamesOf(const QList<ScanEntry> &rows);
// "Nothing here to sell yet." for no games, else "Nothing to send for " and the games' labels.
QString noFileStoreLine(const QSet<QString> &games);
// Nothing is kept while no store takes a file.
std::optional<StoreFilePlan> planStoreFile(const StoreFile &store, const QList<ScanEntry> &rows);
// The present texts joined by single blanks.
QString sellDoorLine(const std::optional<QString> &a, const std::optional<QString> &b, const std::optional<QString> &c);
// The stores whose sell file takes these games, in the store table's order; none yet.
QList<StoreFile> sellStoresFor(const QSet<QString> &games);
QString sentToStoreBody(const StoreFile &store, qint64 cards);
// A price-check list is offered for these games; for none yet.
bool tcgplayerOfferedFor(const QSet<QString> &games);

}  // namespace storefront_matrix
}  // namespace tandrel
