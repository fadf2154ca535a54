// The narrowing's records, its fold and the small tests its lanes share.
#include "app/identify/narrow/narrow.h"

#include "app/identify/solver/single_read.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

QString NarrowCandidate::toString() const
{
    return name + u" ["_s + set + u" #"_s + number + u']';
}

QStringList NarrowDecision::nameAgreedIds() const
{
    QStringList ids;
    // Without the name lane no name has been compared, so the answer is empty rather than all
    // remaining ids.
    if (!lanes.contains(u"name"_s))
        return ids;
    for (const NarrowCandidate &c : remaining) {
        if (!shared.contains(c.id))
            ids << c.id;
    }
    return ids;
}

QString NarrowDecision::logLine() const
{
    return u"narrow: "_s + QString::number(candidates()) + u" candidates after "_s
        + (lanes.isEmpty() ? u"-"_s : lanes.join(u',')) + u" -> "_s + verdict + u" ("_s + reason + u')';
}

QStringList NarrowDecision::shareLogLines() const
{
    QStringList lines;
    // Walks the remaining candidates and not the map, so lines follow candidate order and an id
    // already cut by a lane prints nothing.
    for (const NarrowCandidate &c : remaining) {
        const auto it = shared.constFind(c.id);
        if (it == shared.constEnd())
            continue;
        lines << u"narrow: name shared with look-alike "_s + it->join(u',') + u": "_s + c.toString()
                + u" -- no second field"_s;
    }
    return lines;
}

namespace narrow {

bool lineClean(const LineConf &line, std::optional<double> meanBar, std::optional<double> minBar)
{
    if (!line.mean || !line.min)
        return false;
    // Each bar falls back on its own, so a caller may override just one. A value equal to its bar
    // is clean.
    return *line.mean >= meanBar.value_or(single_read::confMean())
        && *line.min >= minBar.value_or(single_read::confMin());
}

bool lineClean(const std::optional<LineConf> &line, std::optional<double> meanBar, std::optional<double> minBar)
{
    // Dereferencing selects the LineConf overload; passing the optional on would make this
    // function call itself.
    return line && lineClean(*line, meanBar, minBar);
}

LineCleanFn lineCleanFn()
{
    // A lambda is needed because the name lineClean is overloaded and cannot be turned into a
    // std::function by itself. Default arguments are lost in that type, so callers pass both bars,
    // with nullopt for the standard ones.
    return [](const std::optional<LineConf> &line, std::optional<double> meanBar, std::optional<double> minBar) {
        return lineClean(line, meanBar, minBar);
    };
}

int narrowWaitFrames(const QString &game)
{
    return game == u"gundam"_s || game == u"mtg"_s ? 1 : 3;
}

bool narrowHolds(const std::optional<NarrowDecision> &decision)
{
    if (!decision || decision->verdict != u"wait"_s)
        return false;
    // A wait with a single candidate left does not hold the card unless it is flagged.
    return decision->candidates() >= 2 || decision->hold;
}

QString confidentOutcome(const ConfidentRead &read, const SingleReadDecision &decision)
{
    // A read that is not ok gives its own reason, whatever the decision says.
    if (!read.ok)
        return u"second look ("_s + read.reason + u')';
    if (decision.single)
        return u"committed on this frame"_s;
    return u"second look ("_s + decision.reason + u')';
}

bool retroDecided(const QString &trace)
{
    // Matched by prefix and by case. "one-solver " ends in a space, so a longer word starting the
    // same way does not match.
    static const QStringList starts {
        u"legacy"_s, u"retro"_s, u"title"_s, u"one-solver "_s, u"pre-1998"_s, u"vintage"_s};
    for (const QString &s : starts) {
        if (trace.startsWith(s))
            return true;
    }
    return false;
}

QString narrowFold(const QString &text)
{
    const QString lower = text.toLower();
    QString out;
    out.reserve(lower.size());
    for (const QChar ch : lower) {
        const char16_t u = ch.unicode();
        // Accented letters are kept, not reduced to their base letter: "Café #2" becomes "café2"
        // and does not equal the fold of "Cafe #2".
        if ((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || (u >= 0x00C0 && u <= 0x024F))
            out += ch;
    }
    return out;
}

std::optional<QString> packCodeOfMatched(const QString &game, const QString &matched)
{
    const QString prefix = game + u':';
    // For game "mtg", "mtg:m20/123" gives "m20/123", while a bare "mtg:" gives none and not an
    // empty code.
    if (matched.size() <= prefix.size() || !matched.startsWith(prefix))
        return std::nullopt;
    return matched.mid(prefix.size());
}

}  // namespace narrow

}  // namespace tandrel
