// Number/total key repairs of Pokémon pair reads.
#include "app/model/profiles/game_profiles_pokemon_totals.h"

#include "app/model/profiles/game_profiles_bandai.h"

#include <QRegularExpression>

namespace tandrel::game_profiles {
using namespace Qt::Literals::StringLiterals;

namespace {

// The key's number side and total side around its first slash; none without a slash after the
// first character.
struct Sides {
    // Everything before the first slash. It can't be empty, because a slash at index 0 gives no
    // sides.
    QString number;
    // Everything after the first slash. It may be empty, so the repairs check its size before they
    // build on it.
    QString total;
};

std::optional<Sides> sidesOf(const QString &key)
{
    const qsizetype slash = key.indexOf(u'/');
    // One test covers both a missing slash (-1) and a leading one (0).
    if (slash < 1) {
        return std::nullopt;
    }
    return Sides {key.left(slash), key.mid(slash + 1)};
}

}  // namespace

std::optional<QString> repairSplitTotal(
    const QString &key, const QString &matched, const QString &text, const KnownKey &has)
{
    // The lookahead refuses a longer run as a whole: in "12/1 234" the group can't take 23 or fall
    // back to 2, since a digit follows either.
    static const QRegularExpression closing(uR"(^[ \t]{0,2}([0-9O]{1,2})(?![0-9O]))"_s);
    const std::optional<Sides> sides = sidesOf(key);
    // A held key is left as it stands. An empty matched text is refused because it would be found
    // at every position.
    if (!sides || matched.isEmpty() || sides->total.isEmpty() || sides->total.size() > 2 || has(key)) {
        return std::nullopt;
    }
    const QString upper = parserText(text).toUpper();
    const QString needle = parserText(matched).toUpper();
    // A place that fails doesn't end the search: "12/1 x 12/1 98" fails at the first pair and
    // gives 12/198 at the second.
    for (qsizetype at = upper.indexOf(needle); at >= 0; at = upper.indexOf(needle, at + 1)) {
        const QRegularExpressionMatch m = closing.match(QStringView(upper).mid(at + needle.size()));
        // A total has at most three characters, so 19 followed by 80 is passed over.
        if (!m.hasMatch() || sides->total.size() + m.capturedLength(1) > 3) {
            continue;
        }
        const QString candidate = sides->number + u'/' + sides->total + _digits(m.captured(1));
        if (has(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::optional<QString> repairStrokeTotal(const QString &key, const QString &matched, const KnownKey &has)
{
    // The text is upper-cased before matching, so a small l counts as a stroke too. A digit or O
    // must stand before the strokes, so "45/ I" has none.
    static const QRegularExpression strokes(u"[0-9O]([IL|!]{1,2})$"_s);
    const std::optional<Sides> sides = sidesOf(key);
    if (!sides || has(key)) {
        return std::nullopt;
    }
    const QRegularExpressionMatch m = strokes.match(parserText(matched).toUpper());
    if (!m.hasMatch() || sides->total.isEmpty() || sides->total.size() + m.capturedLength(1) > 3) {
        return std::nullopt;
    }
    // One 1 is added for each stroke: total 1 read from "1II" becomes 111.
    const QString candidate = sides->number + u'/' + sides->total + QString(m.capturedLength(1), u'1');
    if (has(candidate)) {
        return candidate;
    }
    return std::nullopt;
}

std::optional<QString> repairLostTotalDigit(const QString &key, const QString &matched, const KnownKey &has)
{
    static const QRegularExpression spacedSlash(u"/[ \t]"_s);
    const std::optional<Sides> sides = sidesOf(key);
    // The gap is looked for in the matched text, as the key no longer shows it.
    if (!sides || sides->total.size() != 2 || has(key) || !spacedSlash.match(matched).hasMatch()) {
        return std::nullopt;
    }
    std::optional<QString> found;
    for (char16_t d = u'0'; d <= u'9'; ++d) {
        const QString candidate = sides->number + u'/' + QChar(d) + sides->total;
        if (!has(candidate)) {
            continue;
        }
        // A second held total makes the digit ambiguous: with 45/198 and 45/298 both held, 45/98
        // stays unrepaired.
        if (found) {
            return std::nullopt;
        }
        found = candidate;
    }
    return found;
}

}  // namespace tandrel::game_profiles
