// The kit's texts that totals and pictures share: money headlines, the no-price tallies and notes,
// the large-picture rule for card thumbnails and the price chip.
#include "app/shell/kit/theme_text.h"

#include "app/model/card/money_headline.h"

#include <QRegularExpression>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::theme {

namespace {

// Turns counts, amounts and picture URLs into the strings the interface shows, without keeping
// state between calls beyond one compiled pattern. The two tallies and the note sort their counts
// into the same cases: everything unpriced and nothing pending, some unpriced, only pending, or
// nothing to report, which returns no value so the caller can leave the line out. Pending cards
// block the "everything" wording because a price may still arrive for them. The picture rule works
// on the URL text alone and requests nothing.
QString n(qint64 v)
{
    return QString::number(v);
}

// Two decimals, halves away from zero (as the rest of the program rounds money).
QString twoDecimals(double v)
{
    // Rounding to whole cents first leaves QString::number only the formatting: 0.125 becomes
    // 12.5, then 13, then "0.13".
    const double cents = std::round(v * 100.0);
    return QString::number(cents / 100.0, 'f', 2);
}

// Matched anywhere in the URL and without a scheme, so http and https both fit.
const char16_t kMarketHost[] = u"tcgplayer-cdn.tcgplayer.com/product/";
const char16_t kPokemonHost[] = u"images.pokemontcg.io/";

}  // namespace

QString tdMoneyHeadline(bool anyPriced, bool anyUnpriced, double total)
{
    return money_headline::tdMoneyHeadline(anyPriced, anyUnpriced, total);
}

std::optional<QString> unpricedTallyShort(qint64 unpriced, qint64 total, qint64 pending)
{
    if (unpriced < 1) {
        if (pending > 0) {
            return n(pending) + u" pending"_s;
        }
        return std::nullopt;
    }
    // With 5 of 5 unpriced and 2 pending this is skipped, and the result is "5 unpriced · 2
    // pending".
    if (unpriced >= total && pending < 1) {
        return u"no price on file"_s;
    }
    QString out = n(unpriced) + u" unpriced"_s;
    if (pending > 0) {
        out += u" · "_s + n(pending) + u" pending"_s;
    }
    return out;
}

std::optional<QString> unpricedTally(qint64 unpriced, qint64 total, qint64 pending)
{
    // The unpriced > 0 test matters for an empty list, where 0 >= 0 would otherwise claim no price
    // for "any of these 0".
    if (unpriced > 0 && unpriced >= total && pending <= 0) {
        if (total == 1) {
            return u"no price on file for this card"_s;
        }
        return u"no price on file for any of these "_s + n(total);
    }
    if (unpriced > 0) {
        QString out = n(unpriced) + u" of "_s + n(total) + u" have no price on file"_s;
        if (pending > 0) {
            out += u" · "_s + n(pending) + u" not counted yet"_s;
        }
        return out;
    }
    if (pending < 1) {
        return std::nullopt;
    }
    return n(pending) + u" of "_s + n(total) + u" not counted yet"_s;
}

std::optional<QString> unpricedNote(qint64 unpriced, qint64 total, qint64 pendingCards)
{
    if (unpriced > 0 && unpriced >= total && pendingCards < 1) {
        if (total == 1) {
            return u"This card has no price on file, so there is no total to show."_s;
        }
        return u"None of these "_s + n(total) + u" cards has a price on file, so there is no total to show."_s;
    }
    if (unpriced > 0) {
        // The verb follows the unpriced count, not the total: "1 of these 3 cards has".
        QString out = n(unpriced) + u" of these "_s + n(total) + u" cards "_s + (unpriced == 1 ? u"has"_s : u"have"_s)
            + u" no price on file, so the total is a floor — the real number is higher."_s;
        if (pendingCards > 0) {
            out += u" "_s + (pendingCards == 1 ? u"One more is"_s : u"Another "_s + n(pendingCards) + u" are"_s)
                + u" still being priced and not counted yet."_s;
        }
        return out;
    }
    if (pendingCards < 1) {
        return std::nullopt;
    }
    // Worded apart so that a single card does not read "1 of these 1 cards".
    if (total == 1) {
        return u"This card is still being priced, so the total is a floor until it lands."_s;
    }
    return n(pendingCards) + u" of these "_s + n(total) + u" cards "_s + (pendingCards == 1 ? u"is"_s : u"are"_s)
        + u" still being priced, so the total is a floor until "_s
        + (pendingCards == 1 ? u"it lands"_s : u"they land"_s) + u"."_s;
}

std::optional<QString> tdCardImageAt(const std::optional<QString> &thumbnail)
{
    if (!thumbnail) {
        return std::nullopt;
    }
    QString url = *thumbnail;
    // Only the first "/small/" is replaced; 7 is its length. Returning here keeps the host rules
    // from changing the URL again.
    const qsizetype small = url.indexOf(u"/small/"_s);
    if (small >= 0) {
        return url.replace(small, 7, u"/large/"_s);
    }
    static const QRegularExpression kTcgThumb(u"_200w\\.jpg$"_s);
    if (url.contains(QString::fromUtf16(kMarketHost))) {
        const QRegularExpressionMatch m = kTcgThumb.match(url);
        if (m.hasMatch()) {
            return url.replace(m.capturedStart(), m.capturedLength(), u"_in_1000x1000.jpg"_s);
        }
    }
    // The "_hires.png" test keeps a URL that is already large from getting the suffix twice. A URL
    // with anything after ".png" falls through unchanged.
    if (url.contains(QString::fromUtf16(kPokemonHost)) && url.endsWith(u".png"_s) && !url.endsWith(u"_hires.png"_s)) {
        return url.left(url.size() - 4) + u"_hires.png"_s;
    }
    return url;
}

QString priceChipText(double price)
{
    // From 100 up the price is rounded to whole dollars, halves away from zero: 250.4 gives "$250"
    // and 100.5 gives "$101".
    if (price >= 100.0) {
        return u"$"_s + QString::number(std::round(price), 'f', 0);
    }
    return u"$"_s + twoDecimals(price);
}

}  // namespace tandrel::theme
