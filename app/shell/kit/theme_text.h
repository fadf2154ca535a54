// The kit's texts that totals and pictures share: money headlines, the no-price tallies and notes,
// the large-picture rule for card thumbnails and the price chip.
#pragma once

#include <QString>

#include <optional>

namespace tandrel::theme {

// "—" when something is unpriced and nothing priced; else "$" + total with two decimals, "+" when
// something is unpriced. The kit's name of money_headline::tdMoneyHeadline, which it calls.
QString tdMoneyHeadline(bool anyPriced, bool anyUnpriced, double total);

// The short value-band form; none when nothing is unpriced or pending.
std::optional<QString> unpricedTallyShort(qint64 unpriced, qint64 total, qint64 pending);
// The long form.
std::optional<QString> unpricedTally(qint64 unpriced, qint64 total, qint64 pending);
// The sentence under a money total.
std::optional<QString> unpricedNote(qint64 unpriced, qint64 total, qint64 pendingCards = 0);

// The URL of a large picture of the card whose thumbnail URL is given; the first matching rule wins.
std::optional<QString> tdCardImageAt(const std::optional<QString> &thumbnail);

// "$" and the price: no decimals at 100 or more, else two.
QString priceChipText(double price);

}  // namespace tandrel::theme
