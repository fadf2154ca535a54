/*
 * Gives the session-end review its numbers, texts and destination cards, all from the row list
 * handed over at construction. The first request for a total or a count walks the rows in _sums(),
 * which keeps the result in _cache for the later ones. The headline, breakdown and filed line are
 * worded from those sums, and the games found there decide which stores the sell section offers.
 */
#include "app/scan_screen/session/session_review.h"

#include "app/binders/store/binder_io.h"
#include "app/session/filing.h"
#include "app/shell/kit/theme_text.h"

#include <QStringList>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

QString plural(qint64 n, const QString &word)
{
    return QString::number(n) + u' ' + word + (n == 1 ? u""_s : u"s"_s);
}

const QString kDot = u"  ·  "_s;

}  // namespace

// Hours and days start at two, so neither needs a singular: 119 minutes gives "119 minutes", 120
// "2 hours", 2879 "47 hours" and 2880 "2 days". Division drops the rest: 179 minutes is still "2
// hours".
QString sessionAgeText(std::optional<qint64> elapsedMs)
{
    // A missing, zero or negative time counts as no minutes, so a clock set back reads "just
    // started".
    const qint64 minutes = elapsedMs && *elapsedMs > 0 ? *elapsedMs / 60000 : 0;
    if (minutes < 1)
        return u"just started"_s;
    if (minutes < 120)
        return plural(minutes, u"minute"_s);
    if (minutes < 48 * 60)
        return QString::number(minutes / 60) + u" hours"_s;
    return QString::number(minutes / (24 * 60)) + u" days"_s;
}

// filedTo and the functions in stores may be empty; each is tested before it is called.
SessionReviewState::SessionReviewState(QList<ScanEntry> rows, std::optional<qint64> elapsedMs,
    std::function<QSet<QString>(const ScanEntry &)> filedTo, SellStoreList stores)
    : _rows(std::move(rows))
    , _elapsedMs(elapsedMs)
    , _filedToFn(std::move(filedTo))
    , _stores(std::move(stores))
{
}

const SessionReviewState::Sums &SessionReviewState::_sums() const
{
    if (_cache)
        return *_cache;
    // Filled in a local and stored last, so an exception from the filed-to callback leaves no
    // half-counted cache.
    Sums s;
    for (const ScanEntry &row : _rows) {
        s.total += row.price().value_or(0) * row.qty;
        if (row.unpriced()) {
            s.anyUnpriced = true;
            if (row.priceSettled())
                s.unpricedCards += row.qty;
        } else {
            s.anyPriced = true;
        }
        // Asked of priced rows too, while an unpriced row still waiting counts only here and not
        // in unpricedCards.
        if (!row.priceSettled())
            s.pendingPriceCards += row.qty;
        const QSet<QString> keys = _filedToFn ? _filedToFn(row) : QSet<QString> {};
        // One match is enough, so a row in two binders counts once. Binder and CSV are counted
        // apart: 3 copies filed to both add 3 to each, and the two sums together can exceed
        // cards().
        if (std::any_of(keys.cbegin(), keys.cend(), [](const QString &k) { return k.startsWith(u"b:"_s); }))
            s.inBinder += row.qty;
        if (keys.contains(u"csv"_s))
            s.exported += row.qty;
    }
    // The walk's own grouping, so the review counts what the walk will offer, in its order.
    for (const SessionGameGroup &group : session_store::groupSessionByGame(_rows))
        s.groups.append({group.game, group.cards()});
    _cache = std::move(s);
    return *_cache;
}

double SessionReviewState::total() const
{
    return _sums().total;
}
bool SessionReviewState::anyPriced() const
{
    return _sums().anyPriced;
}
bool SessionReviewState::anyUnpriced() const
{
    return _sums().anyUnpriced;
}
qint64 SessionReviewState::unpricedCards() const
{
    return _sums().unpricedCards;
}
qint64 SessionReviewState::pendingPriceCards() const
{
    return _sums().pendingPriceCards;
}
qint64 SessionReviewState::inBinder() const
{
    return _sums().inBinder;
}
qint64 SessionReviewState::exported() const
{
    return _sums().exported;
}
const QList<std::pair<QString, qint64>> &SessionReviewState::groups() const
{
    return _sums().groups;
}

qint64 SessionReviewState::cards() const
{
    qint64 n = 0;
    for (const ScanEntry &row : _rows)
        n += row.qty;
    return n;
}

QSet<QString> SessionReviewState::games() const
{
    QSet<QString> out;
    for (const auto &group : groups())
        out.insert(group.first);
    return out;
}

QString SessionReviewState::headline() const
{
    return theme::tdMoneyHeadline(anyPriced(), anyUnpriced(), total());
}

QString SessionReviewState::_line() const
{
    return plural(cards(), u"card"_s) + kDot + sessionAgeText(_elapsedMs);
}

QString SessionReviewState::_breakdown() const
{
    // One game would only repeat the card count of _line(), so it gets no breakdown.
    if (groups().size() < 2)
        return {};
    QStringList parts;
    for (const auto &[game, count] : groups()) {
        // The "slab" group is worded here and not by gameLabel, since it needs a plural: "1 slab",
        // "2 slabs".
        if (game == u"slab"_s)
            parts.append(QString::number(count) + (count == 1 ? u" slab"_s : u" slabs"_s));
        else
            parts.append(QString::number(count) + u' ' + binder_io::gameLabel(game));
    }
    return parts.join(kDot);
}

QString SessionReviewState::_filedLine() const
{
    QStringList parts;
    if (inBinder() > 0)
        parts.append(QString::number(inBinder()) + u" already in a binder"_s);
    if (exported() > 0)
        parts.append(QString::number(exported()) + u" exported"_s);
    // The closing words are added only to a real part; 3 in a binder and 2 exported give "3
    // already in a binder  ·  2 exported — still in the pile".
    if (parts.isEmpty())
        return {};
    return parts.join(kDot) + u" — still in the pile"_s;
}

std::optional<QString> SessionReviewState::unpricedNote() const
{
    return theme::unpricedNote(unpricedCards(), cards(), pendingPriceCards());
}

DestCard SessionReviewState::_destCard(
    ExportDest dest, const QString &icon, const QString &title, const QString &subtitle) const
{
    return DestCard {dest, icon, title, subtitle};
}

QList<DestCard> SessionReviewState::_dests() const
{
    const QString binderSub = groups().size() >= 2 ? u"Game by game — a binder holds one game. Saved on this PC."_s
                                                   : u"Into your collection on this PC."_s;
    return {
        _destCard(ExportDest::binder, u"binder"_s, u"Save to a binder"_s, binderSub),
        _destCard(
            ExportDest::csv, u"file"_s, u"Save the CSV"_s, u"To your files. Moxfield's own columns, nothing to fix."_s),
        _destCard(
            ExportDest::moxfield, u"open"_s, u"Moxfield"_s, u"Opens your collection. Its file picker gets our CSV."_s),
        _destCard(ExportDest::archidekt, u"open"_s, u"Archidekt"_s, u"Opens bulk import and fills the box for you."_s),
    };
}

SessionReviewState::SellSection SessionReviewState::_sellCards() const
{
    SellSection section;
    const QSet<QString> gameSet = games();
    const QList<ExportDest> stores = _stores.sellStoresFor ? _stores.sellStoresFor(gameSet) : QList<ExportDest> {};
    // A store without a branch here adds no card, so a new sell store needs one.
    for (ExportDest store : stores) {
        if (store == ExportDest::sellScg)
            section.sell.append(
                _destCard(store, u"store"_s, u"Star City Games"_s, u"Their sell-cart file, in their own set names."_s));
        else if (store == ExportDest::sellCardKingdom)
            section.sell.append(_destCard(
                store, u"store"_s, u"Card Kingdom"_s, u"Their sell-list file: title, edition, foil, quantity."_s));
    }
    // Tests the cards made and not the list of stores, so the line also appears when every listed
    // store was skipped.
    if (section.sell.isEmpty())
        section.noFileLine = _stores.noFileStoreLine ? _stores.noFileStoreLine(gameSet)
                                                     : u"No store takes a sell file for these cards yet."_s;
    // Independent of the sell cards: it can stand beside them or beside the no-file line.
    if (_stores.tcgplayerOfferedFor && _stores.tcgplayerOfferedFor(gameSet))
        section.priceCheck = _destCard(ExportDest::sellTcgplayer, u"store"_s, u"TCGplayer Mass Entry"_s,
            u"Their shopping-cart list tool - see what each card sells for there. A price check, not a sale: "
            u"TCGplayer closed its buylist on July 17, 2024."_s);
    return section;
}

}  // namespace tandrel
