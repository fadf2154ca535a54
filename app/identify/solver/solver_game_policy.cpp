/*
 * Turns a game's clue spec into ordered, captioned chips, works out from a resolve trace which
 * chips a commit used, and trims artist credits. railChipsFor gets its kinds from solverFieldKinds
 * and its captions from solverFieldLabel. usedChipIdsFor spells its ids "field:game:kind" just as
 * railChipsFor does, so the two must change together. Magic has fixed ids on both paths and reads
 * no spec. No call leaves state behind for the next.
 */
#include "app/identify/solver/solver_game_policy.h"

#include "app/model/card/card_languages.h"
#include "app/model/profiles/game_profiles_lorcana.h"

#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::solver_game_policy {

namespace {

void addOnce(QStringList &list, const QString &value)
{
    if (!list.contains(value))
        list.append(value);
}

}  // namespace

QStringList solverFieldKinds(const ClueSpec &spec)
{
    QStringList kinds;
    for (const SpineSpec &spine : spec.spines) {
        // A spine led by another field, such as "effect", adds nothing here, not even its partner
        // or lanes.
        if (spine.field != u"key"_s && spine.field != u"pair"_s && spine.field != u"cn"_s)
            continue;
        addOnce(kinds, spine.field);
        if (spine.partner)
            addOnce(kinds, *spine.partner);
        for (const QString &field : spine.requiredFields + spine.extras)
            addOnce(kinds, field);
        // A lane that is not live adds no field here, though assembleProfile2 does take it in.
        for (const VerifierSpec &lane : spine.lanes)
            if (lane.live)
                addOnce(kinds, lane.field);
    }
    // Removed last because a kept spine can bring these in as partner, extra or lane.
    for (const QString &dropped : {u"name"_s, u"text"_s, u"effect"_s})
        kinds.removeAll(dropped);
    return kinds;
}

QString solverFieldLabel(const QString &game, const QString &kind)
{
    if (kind == u"key"_s) {
        if (game == u"yugioh"_s)
            return u"Set code"_s;
        if (game == u"pokemon"_s)
            return u"Set / number"_s;
        if (game == u"pokemonjp"_s)
            return u"JP set / number"_s;
        if (game == u"lorcana"_s)
            return u"Card number"_s;
        return u"Card code"_s;
    }
    static const std::vector<std::pair<QString, QString>> labels = {
        {u"pair"_s, u"Number / total"_s},
        {u"cn"_s, u"Collector number"_s},
        {u"passcode"_s, u"Passcode"_s},
        {u"artist"_s, u"Illustrator"_s},
        {u"year"_s, u"© year"_s},
        {u"badge"_s, u"Rarity"_s},
        {u"title"_s, u"Title"_s},
        {u"name"_s, u"Name"_s},
    };
    for (const auto &[k, label] : labels)
        if (k == kind)
            return label;
    // A kind without a caption shows as itself, so "effect" gives "effect" and an empty kind gives
    // an empty label.
    return kind;
}

std::vector<ChipSpec> railChipsFor(const QString &game, bool vintageGeometry)
{
    if (game == u"mtg"_s) {
        if (vintageGeometry)
            return {ChipSpec {u"year"_s, u"© year"_s, false}, ChipSpec {u"total"_s, u"number/total"_s, false},
                ChipSpec {u"artist"_s, u"artist"_s, false}, ChipSpec {u"title"_s, u"title"_s, false}};
        return {ChipSpec {u"set"_s, u"Set code"_s, false}, ChipSpec {u"cn"_s, u"Collector number"_s, true}};
    }
    const ClueSpec *spec = clue_specs::specOf(game);
    if (!spec)
        return {};
    QStringList kinds = solverFieldKinds(*spec);
    kinds.removeAll(u"badge"_s);
    QStringList ordered;
    // Fixes the display order whatever the spec's: key, title, artist, year, pair becomes key,
    // pair, title, artist, year.
    for (const QString &kind :
        {u"key"_s, u"pair"_s, u"cn"_s, u"passcode"_s, u"title"_s, u"name"_s, u"badge"_s, u"artist"_s, u"year"_s})
        if (kinds.contains(kind))
            ordered.append(kind);
    // Kinds the fixed order does not name go to the end instead of being lost.
    for (const QString &kind : kinds)
        addOnce(ordered, kind);
    QString anchor;
    // The first match wins, so a game with both key and pair anchors on the key alone.
    for (const QString &kind : {u"key"_s, u"pair"_s, u"cn"_s}) {
        if (kinds.contains(kind)) {
            anchor = kind;
            break;
        }
    }
    std::vector<ChipSpec> chips;
    for (const QString &kind : ordered)
        chips.push_back(ChipSpec {u"field:"_s + game + u':' + kind, solverFieldLabel(game, kind), kind == anchor});
    // solverFieldKinds strips "name", so this chip has to be added by hand.
    if (game == u"gundam"_s)
        chips.push_back(ChipSpec {u"field:gundam:name"_s, u"Name"_s, false});
    return chips;
}

QStringList usedLanesFromTrace(const QString &trace)
{
    // The character class holds neither digits nor the dot, so a match stays within one segment:
    // "· row 3 ·pair confirms" yields just "pair".
    static const QRegularExpression confirms(u"\u00B7\\s*([a-z+ ]+?)\\s+confirms"_s);
    QStringList lanes;
    auto matches = confirms.globalMatch(trace);
    while (matches.hasNext()) {
        const auto match = matches.next();
        for (const QString &part : match.captured(1).split(u'+')) {
            const QString lane = part.trimmed();
            // Other lanes, such as title, are passed over; "rarity" and "badge" fold into one
            // entry.
            if (lane == u"passcode"_s || lane == u"artist"_s || lane == u"year"_s || lane == u"pair"_s)
                addOnce(lanes, lane);
            else if (lane == u"badge"_s || lane == u"rarity"_s)
                addOnce(lanes, u"badge"_s);
        }
    }
    return lanes;
}

QStringList usedChipIdsFor(const QString &game, const QString &trace)
{
    if (game == u"mtg"_s)
        return {u"set"_s, u"cn"_s};
    QStringList ids;
    for (const QString &lane : usedLanesFromTrace(trace))
        ids.append(u"field:"_s + game + u':' + lane);
    return ids;
}

QString cleanCredit(const QString &game, const QString &credit, const std::optional<QString> &keyHead)
{
    QString text = credit.trimmed();
    if (text.isEmpty())
        return text;
    if (game == u"lorcana"_s) {
        const QString found = game_profiles::lorcanaCreditFromText(text);
        return found.isEmpty() ? text : found;
    }
    if (card_languages::packGameOf(game) != u"pokemon"_s)
        return text;
    static const QRegularExpression mark(
        u"^(Illus\\.?|Mus\\.?|Ilus\\.?|lllus\\.?)\\s*"_s, QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression strayCapital(u"\\s[A-Z]$"_s);
    static const QRegularExpression language(u"\\s+EN\\b.*$"_s);
    text.remove(mark);
    if (keyHead && !keyHead->isEmpty()) {
        // Both sides are upper-cased so that the head "SWSH123" finds "swsh123".
        const qsizetype at = text.toUpper().indexOf(keyHead->toUpper());
        // A head at position 0 would leave no name, so "123 Ab" with the head "123" stays whole.
        if (at > 0) {
            text = text.left(at);
            while (!text.isEmpty() && text.back().isSpace())
                text.chop(1);
            // "Xy Zw H 123/198" has become "Xy Zw H" by now, and the lone capital goes together
            // with its space. The pattern wants that letter at the very end, hence the loop before
            // it.
            if (strayCapital.match(text).hasMatch())
                text.chop(2);
            text = text.trimmed();
        }
    }
    // The word boundary keeps "Ab ENDO" whole, while "Xy Zw EN 5/90" is cut from the space before
    // EN.
    const auto tail = language.match(text);
    if (tail.hasMatch())
        text = text.left(tail.capturedStart()).trimmed();
    return text;
}

}  // namespace tandrel::solver_game_policy
