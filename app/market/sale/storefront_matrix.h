// Which outside stores take a sell file for which games and copies, the plan of one store's file over
// a pile of scan entries, and every line and notice the sell flows show around the file.
#pragma once

#include "app/market/sale/storefront_export.h"
#include "app/model/card/model.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

namespace tandrel {

// The stores, in the order every list of them follows.
enum class StoreFile { scg, cardKingdom, tcgplayer };
// "StoreFile.scg", "StoreFile.cardKingdom", "StoreFile.tcgplayer".
QString toString(StoreFile file);

// The fixed facts of each store.
struct StoreFileInfo {
    // "scg", "ck", "tcg": the answer key of the export sheets.
    static QString key(StoreFile file);
    static QString label(StoreFile file);
    // "Sell to " + label; "Price-check on TCGplayer".
    static QString screenTitle(StoreFile file);
    static QString ext(StoreFile file);
    // The upload page's path on the store's site.
    static QString pagePath(StoreFile file);
    // The line under the store's row in the sell sheets.
    static QString sheetBody(StoreFile file);
};

// The entries one store's file takes (the entries themselves, in input order) and the copies it
// leaves out, by reason ("slab", "played" or a game id) in order of first appearance.
struct StoreFileSplit {
    StoreFile file = StoreFile::tcgplayer;
    QList<ScanEntry> rows;
    QList<std::pair<QString, qint64>> leftOut;

    qint64 leftOutCards() const;
};

// The plan of one sell file; made only when the split takes something.
struct StoreFilePlan {
    StoreFileSplit split;

    // The whole file; `lookup` names Magic sets by lower-case code (the two CSV stores use it).
    QString build(const SetNameLookup &lookup) const;
    // The same on a worker, so a large pile never holds the window: the lookup is asked here, on the
    // calling thread, for every code the file can ask about, and the worker reads those answers.
    QCoro::Task<QString> buildOffThread(SetNameLookup lookup) const;
    QString ext() const;
    QString url() const;
    QString screenTitle() const;
    QString guidance() const;
    std::optional<QString> handedOver() const;
    std::optional<QString> namingNotice() const;
    std::optional<QString> tokensNotice() const;
    std::optional<QString> leftOutNotice() const;
    // What the store page offers to paste, given what build() returned.
    QString pasteText(const QString &text) const;
    // The store's per-upload limit passed, given what build() returned; none within it.
    std::optional<QString> overCapLine(const QString &text) const;
};

namespace storefront_matrix {

// The ten games of the game table, then every id the card-image sources add ("pokemonjp").
const QStringList &kShippedGames();
// Store -> the games it takes.
const QStringList &kStoreFileGames(StoreFile file);

StoreFileSplit splitForStoreFile(StoreFile file, const QList<ScanEntry> &entries);
std::optional<StoreFilePlan> planStoreFile(StoreFile file, const QList<ScanEntry> &entries);
bool storeFileTakes(StoreFile file, const QString &game);
// Stores whose games hold one of `games`, in store order; sellStoresFor leaves TCGplayer out.
QList<StoreFile> storeFilesFor(const QStringList &games);
QList<StoreFile> sellStoresFor(const QStringList &games);
bool tcgplayerOfferedFor(const QStringList &games);
// "scg", "ck", "tcg" (exact); none for anything else.
std::optional<StoreFile> storeFileByKey(const QString &key);
// The entries' game ids in order of first appearance.
QStringList gamesOf(const QList<ScanEntry> &entries);
// A set of game ids in the game table's order, unknown ids after them by name.
QStringList orderedGames(const QSet<QString> &games);
QString storeGameLabel(const QString &reasonOrGame);

std::optional<QString> leftOutNote(const StoreFileSplit &split);
std::optional<QString> tokensTrimmedNote(StoreFile file, const QList<ScanEntry> &rows);
QString noFileStoreLine(const QStringList &games);
QString sentToStoreBody(StoreFile file, qint64 count);
// The present texts in order, joined by one blank.
QString sellDoorLine(const std::optional<QString> &a, const std::optional<QString> &b, const std::optional<QString> &c);

// The store's site (no trailing "/"): TANDREL_STORE_SITE_SCG, _CK or _TCG when set (read once),
// else the store's public site; tests and loopback runs replace it.
QString storeSite(StoreFile file);
void setStoreSite(StoreFile file, const QString &site);

// The collection sites a binder or a session is exported to.
enum class CollectionSite { moxfield, archidekt };
// The site (no trailing "/"): TANDREL_COLLECTION_SITE_MOXFIELD or _ARCHIDEKT when set (read once),
// else the site's public address; one setting for every export door that opens the site.
QString collectionSite(CollectionSite site);
void setCollectionSite(CollectionSite site, const QString &address);
// The page an export opens: Moxfield's collection ("/collection"), Archidekt's root ("/").
QString collectionPage(CollectionSite site);

}  // namespace storefront_matrix
}  // namespace tandrel
