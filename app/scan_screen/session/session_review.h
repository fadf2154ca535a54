// The session review: what the pile holds, what it is worth and what is already filed, and where it
// goes next. The state is worked out once from a copy of the rows; the page never sees later changes.
#pragma once

#include "app/market/sale/storefront_matrix.h"
#include "app/model/card/model.h"

#include <QList>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tandrel {

// Where the reviewed pile goes, in the order the page lists them.
enum class ExportDest : int { binder, csv, moxfield, archidekt, sellTcgplayer, sellCardKingdom, sellScg };

// The store section: which sell files the session's games can go to. Without the store list, no store
// takes a file and TCGplayer is not offered.
struct SellStoreList {
    std::function<QList<ExportDest>(const QSet<QString> &games)> sellStoresFor;
    std::function<QString(const QSet<QString> &games)> noFileStoreLine;
    std::function<bool(const QSet<QString> &games)> tcgplayerOfferedFor;
};

// One destination card: its choice, icon name, title and subtitle.
struct DestCard {
    ExportDest dest;
    QString icon;
    QString title;
    QString subtitle;
};

// The session's age as the review writes it: "just started", minutes below two hours, hours below two
// days, else days.
QString sessionAgeText(std::optional<qint64> elapsedMs);

class SessionReviewState final {
public:
    // `rows` newest first; `elapsedMs` none or zero when the start is unknown.
    SessionReviewState(QList<ScanEntry> rows, std::optional<qint64> elapsedMs,
        std::function<QSet<QString>(const ScanEntry &)> filedTo, SellStoreList stores = {});

    const QList<ScanEntry> &rows() const { return _rows; }
    ExportDest selected() const { return _selected; }
    void select(ExportDest dest) { _selected = dest; }
    bool canExport() const { return !_rows.isEmpty(); }

    double total() const;
    bool anyPriced() const;
    bool anyUnpriced() const;
    qint64 unpricedCards() const;
    qint64 pendingPriceCards() const;
    qint64 inBinder() const;
    qint64 exported() const;
    qint64 cards() const;
    QSet<QString> games() const;
    // The cards per game in the order the binder walk files them (oldest game first, slabs last).
    const QList<std::pair<QString, qint64>> &groups() const;

    // The money headline, the cards-and-age line, the per-game breakdown (empty with one group or
    // none), the filed line (empty when nothing was filed) and the unpriced note.
    QString headline() const;
    QString _line() const;
    QString _breakdown() const;
    QString _filedLine() const;
    std::optional<QString> unpricedNote() const;

    DestCard _destCard(ExportDest dest, const QString &icon, const QString &title, const QString &subtitle) const;
    // The four session destinations.
    QList<DestCard> _dests() const;
    // The store section: the sell cards (or, with none, the no-file line) and TCGplayer's card when
    // it is offered.
    struct SellSection {
        QList<DestCard> sell;
        QString noFileLine;
        std::optional<DestCard> priceCheck;
    };
    SellSection _sellCards() const;

private:
    QList<ScanEntry> _rows;
    std::optional<qint64> _elapsedMs;
    std::function<QSet<QString>(const ScanEntry &)> _filedToFn;
    SellStoreList _stores;
    ExportDest _selected = ExportDest::csv;

    // Worked out once, on first use.
    struct Sums {
        double total = 0;
        bool anyPriced = false;
        bool anyUnpriced = false;
        qint64 unpricedCards = 0;
        qint64 pendingPriceCards = 0;
        qint64 inBinder = 0;
        qint64 exported = 0;
        QList<std::pair<QString, qint64>> groups;
    };
    const Sums &_sums() const;
    mutable std::optional<Sums> _cache;
};

// What the session end hands to its neighbours. Each has a least form when empty: no review (the end
// stops), no binder walk, no sell flow, no import page, no pile question (the pile stays), the
// journal's "kept" line for keeping the pile, no foil flow to prune.
struct SessionEndHooks {
    std::function<QCoro::Task<std::optional<ExportDest>>(SessionReviewState *state)> openReview;
    std::function<QCoro::Task<void>()> saveToBinder;
    std::function<QCoro::Task<void>(ExportDest dest, QList<ScanEntry> rows)> sellSession;
    // Address, title, the card list, the file to offer (none), and whether the page fills the box.
    std::function<QCoro::Task<void>(
        QString url, QString title, QString listText, std::optional<QString> path, bool fill)>
        importScreen;
    // The pile question: "clear", "keep" or none.
    std::function<QCoro::Task<std::optional<QString>>(QString title, QString body)> askPile;
    std::function<QCoro::Task<void>(QList<ScanEntry> rows)> keepPile;
    std::function<void(const QList<ScanEntry> &remaining)> pruneFoilFlow;
    SellStoreList stores;
    // The import pages, from the collection-site setting every export door shares.
    QString moxfieldUrl = storefront_matrix::collectionPage(storefront_matrix::CollectionSite::moxfield);
    QString archidektUrl = storefront_matrix::collectionSite(storefront_matrix::CollectionSite::archidekt);
};

}  // namespace tandrel
