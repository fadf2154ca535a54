// The bell's, the alerts screen's and the settings sheet's texts.
#include "app/alerts/movers_screen_text.h"

#include "app/binders/store/binders.h"
#include "app/diag/device_identity.h"
#include "app/market/prices/mover_knobs.h"
#include "app/market/prices/price_memory.h"
#include "app/model/profiles/game_profiles.h"

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::movers_screen {

// Turns price moves, hot listings and the alert settings into the finished strings, groups and row
// height that the bell and its screens show. The functions keep no state and build on one another:
// amounts end in _usd, day counts in _daysLabel, and the two section builders choose a title, an
// empty text or a note from the settings and what has been loaded. splitMoves does the one piece
// of arranging, parting falling rows from rising ones and ordering the rising groups by the game
// table. Amounts are whole cents throughout, and a missing text is an empty optional rather than
// an empty string.
QString _usd(qint64 cents)
{
    // Both parts come from the absolute value, because % on a negative number gives a negative
    // remainder. -250 becomes 2 and 50, and the minus is added once from the original sign. The
    // padding turns 5 cents into "05".
    const qint64 whole = std::llabs(cents) / 100;
    const qint64 part = std::llabs(cents) % 100;
    return u"$"_s + (cents < 0 ? u"-"_s : QString()) + QString::number(whole) + u'.'
        + QString::number(part).rightJustified(2, u'0');
}

QString knobMoney(qint64 cents)
{
    if (cents % 100 == 0) {
        return u"$"_s + QString::number(cents / 100);
    }
    return _usd(cents);
}

QString knobPct(double fraction)
{
    // Rounds before the cast because a fraction such as 0.29 times 100 lands just below 29 in a
    // double, and plain truncation would show 28%.
    return QString::number(qint64(std::round(fraction * 100.0))) + u'%';
}

QString _daysLabel(qint64 days)
{
    return days == 1 ? u"1 day"_s : QString::number(days) + u" days"_s;
}

QString knobsSummary(const MoverKnobs &knobs)
{
    return u"Your settings: "_s + knobPct(knobs.minPct()) + u" and "_s + knobMoney(knobs.minCents()) + u", "_s
        + _daysLabel(knobs.windowDays()) + u", cards worth "_s + knobMoney(knobs.minCardCents()) + u"+."_s;
}

QString _count(qint64 n)
{
    return device_identity::groupedInt(n);
}

qint64 moverPct(qint64 thenCents, qint64 nowCents)
{
    // An earlier price of zero has no percentage, so this returns 0 before the division below.
    if (thenCents == 0) {
        return 0;
    }
    // The sign is dropped here, so callers show the direction themselves: 1000 to 750 is -25 and
    // returns 25.
    return std::llabs(std::llround(double(nowCents - thenCents) / double(thenCents) * 100.0));
}

QString moverDeltaLine(qint64 thenCents, qint64 nowCents)
{
    // The sign goes in front of the "$", so _usd gets the absolute difference and cannot add a
    // second minus. Equal prices read "+$0.00".
    return (nowCents < thenCents ? u"-"_s : u"+"_s) + _usd(std::llabs(nowCents - thenCents));
}

QString moverDayLabel(const QString &dayKey)
{
    const std::optional<QDateTime> at = price_memory::_parseDay(dayKey);
    if (!at) {
        return dayKey;
    }
    // Fixed English month names keep the label the same whatever the system's locale.
    static const QStringList months {u"Jan"_s, u"Feb"_s, u"Mar"_s, u"Apr"_s, u"May"_s, u"Jun"_s, u"Jul"_s, u"Aug"_s,
        u"Sep"_s, u"Oct"_s, u"Nov"_s, u"Dec"_s};
    const QDate d = at->date();
    return months[d.month() - 1] + u' ' + QString::number(d.day());
}

std::optional<QString> moverWindowLabel(const std::optional<QString> &since, qint64 days, bool withinWindow)
{
    if (!since) {
        return std::nullopt;
    }
    if (!withinWindow) {
        return u"since "_s + moverDayLabel(*since);
    }
    return _daysLabel(days);
}

SectionText moverSectionText(
    bool todayHeld, const MoverKnobs &knobs, qint64 ownedCount, const std::optional<QString> &since, bool withinWindow)
{
    // With default settings the wording spells out 20% and $1 instead of reading the knobs, so it
    // has to change together with the defaults that isDefault() tests.
    const bool plain = knobs.isDefault();
    const QString threshold = plain
        ? u"20% (and $1)"_s
        : knobPct(knobs.minPct()) + u" and "_s + knobMoney(knobs.minCents()) + u" or more"_s;
    // The order of these checks decides which reason is given: no cards first, then no earlier
    // price, then no prices today. Only past all three can the text say that nothing moved. The
    // check on `since` must also stay above the last lines, which dereference it.
    if (ownedCount == 0) {
        return {u"Price moves"_s, u"Add cards to a binder and the bell watches their prices."_s};
    }
    if (!since) {
        return {u"Price moves"_s,
            u"Price moves show up once Tandrel has an earlier price to compare: it saves your cards' prices each day you open it."_s};
    }
    if (!todayHeld) {
        return {u"Price moves"_s, u"Your cards have no prices loaded yet today, so there is nothing to compare."_s};
    }
    // Inside the window the title names the window's length from the settings, not the age of the
    // baseline.
    if (withinWindow) {
        if (plain) {
            return {u"Price moves · 7 days"_s, u"Nothing you own moved 20% (and $1) this week."_s};
        }
        const QString days = _daysLabel(knobs.windowDays());
        return {u"Price moves · "_s + days, u"Nothing you own moved "_s + threshold + u" in "_s + days + u'.'};
    }
    const QString day = moverDayLabel(*since);
    return {u"Price moves · since "_s + day, u"Nothing you own moved "_s + threshold + u" since "_s + day + u'.'};
}

HotText hotSectionText(const MoverKnobs &knobs, qint64 compsChecked, qint64 ownedCount)
{
    // Needs at least one owned card: with none owned, zero checked is no sign of missing prices
    // and the general sentence below is used.
    if (ownedCount > 0 && compsChecked == 0) {
        return {u"No listing prices are loaded for your cards yet, so there is nothing to check."_s, std::nullopt};
    }
    HotText text {u"No card you own worth "_s + knobMoney(knobs.minCardCents())
            + u" or more has listings asking well over what it sells for."_s,
        std::nullopt};
    // The note appears only for a partial check, such as 1,234 of 12,345. When the counts are
    // equal it stays empty.
    if (compsChecked < ownedCount) {
        text.note = u"Checked the "_s + _count(compsChecked) + u" of your "_s + _count(ownedCount)
            + u" printings that have listing prices loaded."_s;
    }
    return text;
}

std::optional<QString> finishTag(const QString &shownFinish)
{
    if (shownFinish.isEmpty() || shownFinish == u"nonfoil") {
        return std::nullopt;
    }
    if (shownFinish == u"foil") {
        return u"Foil"_s;
    }
    if (shownFinish == u"etched") {
        return u"Etched"_s;
    }
    return shownFinish;
}

QString moverTileSemantics(const MoverRow &row)
{
    QStringList parts {row.entry->card().name()};
    if (const std::optional<QString> tag = finishTag(row.entry->shownFinish())) {
        parts << *tag;
    }
    const Mover &m = row.mover;
    parts << _usd(m.nowCents);
    parts << (m.thenCents < m.nowCents ? u"up"_s : u"down"_s) + u' '
            + QString::number(moverPct(m.thenCents, m.nowCents)) + u"% from "_s + _usd(m.thenCents);
    return parts.join(u", "_s);
}

QString hotTileSemantics(const HotRow &row)
{
    QStringList parts {row.entry->card().name()};
    if (const std::optional<QString> tag = finishTag(row.entry->shownFinish())) {
        parts << *tag;
    }
    // Market is optional, so its part is left out, not shown as zero, when there is no figure.
    if (row.comps.marketCents) {
        parts << u"Market "_s + _usd(*row.comps.marketCents);
    }
    parts << comps::listingHotSemantics(row.comps);
    return parts.join(u", "_s);
}

SplitMoves splitMoves(const QList<MoverRow> &moves)
{
    SplitMoves out;
    for (const MoverRow &row : moves) {
        // An unchanged price counts as falling here, so the rising groups hold only rows with a
        // real gain.
        if (row.mover.thenCents >= row.mover.nowCents) {
            out.falling.append(row);
            continue;
        }
        // A row without a game joins the "mtg" group instead of forming a nameless one.
        const QString game = row.entry->game().isEmpty() ? u"mtg"_s : row.entry->game();
        auto it
            = std::find_if(out.rising.begin(), out.rising.end(), [&](const RisingGroup &g) { return g.game == game; });
        if (it == out.rising.end()) {
            out.rising.append(RisingGroup {game, {}});
            // The append may move the list's storage, so the iterator is taken again before it is
            // used below.
            it = out.rising.end() - 1;
        }
        it->rows.append(row);
    }
    // Gives a game's index in the table, or the table's size when it is not there, which sorts
    // unknown games behind every known one.
    const auto place = [](const QString &game) {
        for (size_t i = 0; i < kGameProfiles.size(); ++i) {
            if (kGameProfiles[i].id == game) {
                return int(i);
            }
        }
        return int(kGameProfiles.size());
    };
    // Unknown games all share one place, so their ids decide between them. Rows inside a group
    // keep the order they came in.
    std::stable_sort(out.rising.begin(), out.rising.end(), [&](const RisingGroup &a, const RisingGroup &b) {
        const int pa = place(a.game);
        const int pb = place(b.game);
        return pa != pb ? pa < pb : a.game < b.game;
    });
    return out;
}

int bellRowHeight(double textScale)
{
    // Only the 84 px part grows with the text: a scale of 1.5 gives 126 + 158 = 284.
    return int(std::lround(84.0 * textScale)) + 158;
}

QString badgeText(int unread)
{
    return unread >= 100 ? u"99+"_s : QString::number(unread);
}

QString bellLabel(int unread)
{
    // Unlike the badge, the spoken label is not capped: 150 unread reads "150 new" while the badge
    // shows "99+".
    return unread == 0 ? u"Price alerts"_s : u"Price alerts, "_s + QString::number(unread) + u" new"_s;
}

QString _n(qint64 count, const QString &word)
{
    // Takes the singular word and adds a plain "s" for every count but 1, zero included.
    return QString::number(count) + u' ' + word + (count == 1 ? QString() : u"s"_s);
}

QString liveLine(qint64 moves, qint64 hot)
{
    return u"Showing "_s + _n(moves, u"move"_s) + u" and "_s + _n(hot, u"hot listing"_s) + u" with these settings."_s;
}

}  // namespace tandrel::movers_screen
