/*
 * Turns lines of text into sale suggestions in two stages. parseSaleLine asks for a sale verb,
 * then for a buyer, and lets spotInLine look for a spot of the given break. BreakSaleReader::feed
 * stands in front of it: a line is reduced by normalizeLine and passed over when _alike finds it
 * among the remembered ones, so only fresh lines are parsed. _seen, _proposed and _primed carry
 * over from one feed to the next until reset clears them.
 */
#include "app/stream/whatnot_watch.h"

#include "app/stream/stream_text.h"

#include <QRegularExpression>

#include <algorithm>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace whatnot_watch {

namespace {

// ASCII classes throughout (no Unicode properties): \b, \W, \s and \d as the patterns mean them.
const QRegularExpression &verbPattern()
{
    static const QRegularExpression re(u"\\b(?:won|wins|bought|buys|purchased|claimed|grabbed|got|assigned|secured)\\b"_s,
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &handlePattern()
{
    static const QRegularExpression re(u"@([A-Za-z0-9_.]{2,30})"_s);
    return re;
}

const QRegularExpression &byNamePattern()
{
    static const QRegularExpression re(
        u"\\b(?:won|bought|purchased|claimed|assigned|secured)\\s+(?:by|to)\\s+@?([A-Za-z0-9_.]{2,30})"_s,
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Tied to the start of the line, so the buyer must be its first word: "kit bought pick #7" gives
// kit, but in "Congrats, kit bought pick #7" the comma after the first word stops the match.
const QRegularExpression &subjectPattern()
{
    static const QRegularExpression re(
        u"^\\W*([A-Za-z0-9_.]{2,30})\\s+(?:just\\s+|has\\s+|was\\s+)?(?:won|wins|bought|buys|purchased|claimed|grabbed|got|assigned|secured)\\b"_s,
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &spotNumberPattern()
{
    // The closing \b refuses longer numbers instead of cutting them: "#1234" does not match as
    // 123.
    static const QRegularExpression re(u"(?:\\bspot|\\bpick|\\bpack|\\bslot|\\bteam|\\bbox|#)\\s*#?\\s*(\\d{1,3})\\b"_s,
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isWordAscii(QChar c)
{
    return (c >= u'a' && c <= u'z') || isAsciiDigit(c);
}

// `label` occurs in `line` with neither a letter a-z nor a digit right before or after it.
bool holdsToken(const QString &line, const QString &label)
{
    // Moves on by one after a miss: in "spot 10, spot 1" the label "spot 1" fails at 0, where a
    // digit follows, and holds at 9.
    for (qsizetype at = line.indexOf(label); at >= 0; at = line.indexOf(label, at + 1)) {
        const qsizetype end = at + label.size();
        if ((at == 0 || !isWordAscii(line[at - 1])) && (end == line.size() || !isWordAscii(line[end])))
            return true;
    }
    return false;
}

}  // namespace

std::optional<int> spotInLine(const QString &line, const StreamBreak &brk)
{
    const QList<BreakSpot> &spots = brk.spots();
    const QString lower = line.toLower();
    std::optional<int> best;
    qsizetype bestLength = 0;
    for (int i = 0; i < spots.size(); ++i) {
        const QString label = stream_text::trimmed(spots[i].label).toLower();
        // The size limit also keeps out an empty label, which indexOf would find in any line. With
        // <= against bestLength, an equally long later label cannot replace the first.
        if (label.size() <= 2 || label.size() <= bestLength)
            continue;
        if (holdsToken(lower, label)) {
            best = i;
            bestLength = label.size();
        }
    }
    if (best)
        return best;

    const QRegularExpressionMatch number = spotNumberPattern().match(line);
    if (!number.hasMatch())
        return std::nullopt;
    const int n = number.captured(1).toInt();
    const QString digits = QString::number(n);
    for (int i = 0; i < spots.size(); ++i) {
        const QString label = stream_text::trimmed(spots[i].label);
        // The digit check keeps 1 from matching a label such as "Spot 11".
        if (label.endsWith(digits) && (label.size() == digits.size() || !isAsciiDigit(label[label.size() - digits.size() - 1])))
            return i;
    }
    // No label ends in the number, so it counts from 1: with twelve spots 7 gives index 6, while 0
    // or 13 gives none.
    if (n >= 1 && n <= spots.size())
        return n - 1;
    return std::nullopt;
}

std::optional<SaleSuggestion> parseSaleLine(const QString &line, const StreamBreak &brk)
{
    if (!verbPattern().match(line).hasMatch())
        return std::nullopt;
    QString name;
    // The first pattern to match decides, so the order matters: in "Spot was claimed by jo" the
    // second finds jo, where the third would take "Spot".
    for (const QRegularExpression *pattern : {&handlePattern(), &byNamePattern(), &subjectPattern()}) {
        const QRegularExpressionMatch match = pattern->match(line);
        if (match.hasMatch()) {
            name = match.captured(1);
            break;
        }
    }
    if (name.isEmpty())
        return std::nullopt;
    static const QSet<QString> refused {u"you"_s, u"someone"_s, u"they"_s, u"he"_s, u"she"_s, u"i"_s, u"we"_s,
        u"seller"_s, u"host"_s, u"the"_s, u"a"_s, u"an"_s, u"spot"_s, u"pick"_s, u"pack"_s, u"this"_s, u"that"_s,
        u"who"_s, u"it"_s, u"nobody"_s};
    if (refused.contains(name.toLower()))
        return std::nullopt;
    const QString buyer = stream_break::cleanBuyer(name);
    if (buyer.isEmpty())
        return std::nullopt;
    return SaleSuggestion {buyer, spotInLine(line, brk), stream_text::trimmed(line)};
}

QString normalizeLine(const QString &line)
{
    QString out;
    for (const QChar c : line.toLower()) {
        if (isWordAscii(c) || c == u'@')
            out.append(c);
    }
    return out;
}

int boundedDistance(const QString &a, const QString &b, int limit)
{
    if (std::abs(a.size() - b.size()) > limit)
        return limit + 1;
    std::vector<int> previous(std::size_t(b.size()) + 1), row(std::size_t(b.size()) + 1);
    for (std::size_t j = 0; j < previous.size(); ++j)
        previous[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        row[0] = int(i);
        bool over = row[0] > limit;
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int substitute = previous[std::size_t(j - 1)] + (a[i - 1] == b[j - 1] ? 0 : 1);
            row[std::size_t(j)] = std::min({previous[std::size_t(j)] + 1, row[std::size_t(j - 1)] + 1, substitute});
            over = over && row[std::size_t(j)] > limit;
        }
        // The smallest value of a row is never below that of the row before, so once a whole row
        // is over the limit the result must be too.
        if (over)
            return limit + 1;
        std::swap(previous, row);
    }
    return previous.back();
}

}  // namespace whatnot_watch

namespace {

QString digitsOf(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9')
            out.append(c);
    }
    return out;
}

}  // namespace

bool BreakSaleReader::_alike(const QString &normalized) const
{
    // One edit per twelve characters, but at least one: 11 characters allow 1, 24 allow 2.
    const int tolerance = std::max<int>(1, int(normalized.size() / 12));
    const QString digits = digitsOf(normalized);
    for (auto it = _seen.crbegin(); it != _seen.crend(); ++it) {
        if (*it == normalized)
            return true;
        // Digits must agree exactly, since "spot 4" and "spot 5" are one edit apart yet name
        // different spots.
        if (digitsOf(*it) == digits && whatnot_watch::boundedDistance(*it, normalized, tolerance) <= tolerance)
            return true;
    }
    return false;
}

QList<SaleSuggestion> BreakSaleReader::feed(const QStringList &lines, const StreamBreak &brk)
{
    const bool wasPrimed = _primed;
    _primed = true;
    QList<SaleSuggestion> found;
    for (const QString &line : lines) {
        const QString normalized = whatnot_watch::normalizeLine(line);
        if (normalized.size() < 4 || _alike(normalized))
            continue;
        // Remembered before parsing, so a repeat within the same read is caught as well. Trimming
        // _seen leaves _proposed alone, so a known buyer and spot pair stays dropped after its
        // line is forgotten.
        _seen.append(normalized);
        if (_seen.size() > kMaxSeen)
            _seen.removeFirst();
        if (!wasPrimed)
            continue;
        std::optional<SaleSuggestion> sale = whatnot_watch::parseSaleLine(line, brk);
        if (!sale)
            continue;
        if (sale->spot) {
            if (brk.spots()[*sale->spot].buyer.toLower() == sale->buyer.toLower())
                continue;
            const QString pair = sale->buyer.toLower() + u'|' + QString::number(*sale->spot);
            if (_proposed.contains(pair))
                continue;
            _proposed.insert(pair);
        }
        found.append(std::move(*sale));
    }
    return found;
}

// All three go together: with _primed left true and _seen empty, the sales still on screen would
// be suggested as new.
void BreakSaleReader::reset()
{
    _seen.clear();
    _proposed.clear();
    _primed = false;
}

}  // namespace tandrel
