// The words and numbers of the bell, the "Moving fast" screen and its settings sheet.
#pragma once

#include "app/market/prices/movers.h"

#include <QList>
#include <QString>

#include <optional>

namespace tandrel {

class MoverKnobs;

namespace movers_screen {

// "$12.50"; a negative amount keeps its minus behind the "$" ("$-2.50").
QString _usd(qint64 cents);
// Whole dollars when the cents are a multiple of 100 ("$1", "$25"), else _usd ("$0.25").
QString knobMoney(qint64 cents);
// "5%", "20%", "100%".
QString knobPct(double fraction);
// "1 day", "3 days".
QString _daysLabel(qint64 days);
// "Your settings: 30% and $2, 3 days, cards worth $5+."
QString knobsSummary(const MoverKnobs &knobs);
// "12,345".
QString _count(qint64 n);
// |round((now - then) / then × 100)|, halves away from zero.
qint64 moverPct(qint64 thenCents, qint64 nowCents);
// "+$2.50" or "-$2.50".
QString moverDeltaLine(qint64 thenCents, qint64 nowCents);
// "Oct 5"; the key unchanged when it is not a date.
QString moverDayLabel(const QString &dayKey);
// None without a baseline; "since Oct 14" outside the window; else "1 day" or "<n> days".
std::optional<QString> moverWindowLabel(const std::optional<QString> &since, qint64 days, bool withinWindow);

struct SectionText {
    QString title;
    QString emptyText;
};
SectionText moverSectionText(
    bool todayHeld, const MoverKnobs &knobs, qint64 ownedCount, const std::optional<QString> &since, bool withinWindow);

struct HotText {
    QString emptyText;
    std::optional<QString> note;
};
HotText hotSectionText(const MoverKnobs &knobs, qint64 compsChecked, qint64 ownedCount);

// The tile's finish tag: "Foil", "Etched", any other word unchanged; none for "nonfoil" and empty.
std::optional<QString> finishTag(const QString &shownFinish);
// "<name>, [<finish>, ]$12.50, up 25% from $10.00".
QString moverTileSemantics(const MoverRow &row);
// "<name>, [<finish>, ][Market $1.00, ]Listings run hot: asking 1.4 times Market".
QString hotTileSemantics(const HotRow &row);

struct RisingGroup {
    QString game;
    QList<MoverRow> rows;
};
struct SplitMoves {
    QList<MoverRow> falling;
    QList<RisingGroup> rising;
};
// Falling (then >= now) in order; rising grouped by game in the games' table order, unknown games last.
SplitMoves splitMoves(const QList<MoverRow> &moves);

// The strip of tiles: the text scale applied to 84 px, plus 158 px.
int bellRowHeight(double textScale = 1.0);
// "99+" from 100; the number otherwise.
QString badgeText(int unread);
// "Price alerts" or "Price alerts, <n> new".
QString bellLabel(int unread);
// "1 move", "2 moves", "0 hot listings".
QString _n(qint64 count, const QString &word);
// "Showing 1 move and 0 hot listings with these settings."
QString liveLine(qint64 moves, qint64 hot);

}  // namespace movers_screen
}  // namespace tandrel
