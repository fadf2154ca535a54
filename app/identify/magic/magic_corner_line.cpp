// The Magic collector line reader: normalising, tokens, set code and language, the number beside it.
#include "app/identify/magic/magic_corner_line.h"

#include "app/identify/magic/magic_corner_pairs.h"

#include <QRegularExpression>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::magic_solver_policy {
namespace {

// The line patterns accept the letter O wherever a digit may stand, since the reader confuses the
// two. A captured number has to pass through here before it is parsed, so "O123" becomes "0123".
QString zeroed(QString digits)
{
    digits.replace(u'O', u'0');
    return digits;
}

// Empty text, text with any other character and a value too large for an int all give nullopt, so
// callers can test the result without checking the text first.
std::optional<int> parsed(const QString &text)
{
    // toInt alone would also take a sign or surrounding blanks, which are no part of a printed
    // number.
    static const QRegularExpression decimal(u"^[0-9]+$"_s);
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// The letter O counts as a zero because callers pass the captured text before zeroed has run on
// it.
bool beginsWithZero(const QString &text)
{
    return !text.isEmpty() && (text[0] == u'0' || text[0] == u'O');
}

// A pattern built on [O0-9] also matches "OO", so a real digit is required before such a match is
// taken for a number.
bool hasDigit(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

bool loneRarity(const QString &token)
{
    static const QRegularExpression lone(u"^[CURMSTLPHE]$"_s);
    return lone.match(token).hasMatch();
}

// Unicode spaces become plain spaces one for one, so offsets into the text hold.
QString plainSpaces(const QString &text)
{
    QString out = text;
    for (QChar &c : out)
        if (c.isSpace() && c != u'\n' && c != u'\t' && c != u'\r')
            c = u' ';
    return out;
}

// Upper-cases the text and repairs totals after a slash. Each repair swaps one character for one,
// so match positions found before a repair still hold after it. Token offsets refer to this text
// and not to the raw line, as upper-casing can change the length.
QString normalise(const QString &text)
{
    QString up = plainSpaces(text).toUpper();
    // A T that ends a total is a misread 1: "123/27T" becomes "123/271". The lookahead leaves a T
    // alone when more letters or digits follow.
    static const QRegularExpression totalT(u"(/\\s*[O0-9]{2,3})T(?![A-Z0-9])"_s);
    for (auto it = totalT.globalMatch(up); it.hasNext();) {
        const auto m = it.next();
        up[m.capturedEnd(1)] = u'1';
    }
    // I, L and | inside a total are read as 1 and O as 0, so "123/2I5" becomes "123/215". Only the
    // total is rewritten, never the number before the slash.
    static const QRegularExpression run(u"([O0-9]{1,4}\\s*/\\s*)([OIL|0-9]{2,4})(?![A-Z0-9])"_s);
    QString out = up;
    for (auto it = run.globalMatch(up); it.hasNext();) {
        const auto m = it.next();
        const QString total = m.captured(2);
        if (!hasDigit(m.captured(1)) || !hasDigit(total))
            continue;
        QString repaired = total;
        for (QChar &c : repaired) {
            if (c == u'I' || c == u'L' || c == u'|')
                c = u'1';
            else if (c == u'O')
                c = u'0';
        }
        // A total that would start with zero keeps its original glyphs. "123/O15" stays as it is
        // here and gets its total of 15 later, when the capture goes through zeroed.
        if (repaired.startsWith(u'0'))
            continue;
        out.replace(m.capturedStart(2), repaired.size(), repaired);
    }
    return out;
}

// Everything outside A-Z, 0-9 and the slash separates tokens, so "ICE·EN" gives ICE and EN. The
// offsets let markYearZoneAndTrademarks look at the signs that were dropped between tokens.
CornerTokens tokenise(const QString &normalised)
{
    static const QRegularExpression token(u"[A-Z0-9/]+"_s);
    CornerTokens out;
    for (auto it = token.globalMatch(normalised); it.hasNext();) {
        const auto m = it.next();
        out.push_back({m.captured(0), m.capturedStart(0), m.capturedEnd(0)});
    }
    return out;
}

QString fixFinalFantasyCode(const QString &code)
{
    if (code == u"FJN"_s)
        return u"FIN"_s;
    if (code == u"FJC"_s)
        return u"FIC"_s;
    return code;
}

// The leading candidate of numberBeforeSet. The total is set only when the number's own token
// carries one, and index is that token's position, which joinSplitSetCode needs.
struct Winner {
    QString cn;
    QString printedCn;
    QString rarity;
    int score = 0;
    qsizetype index = 0;
    std::optional<int> total;
};

}  // namespace

// The text must be plain digits, so "2O22" is a year only after zeroed. Callers that test a number
// for being a year therefore convert it first.
bool _cornerTokenIsYear(const QString &text)
{
    const auto n = parsed(text);
    return n && *n >= 1990 && *n <= 2099;
}

bool cornerHeadIsCopyrightYear(int head)
{
    return head >= 1990 && head <= 2029;
}

// Together the two ranges cover 1990 to 2099 without a gap, the same span as _cornerTokenIsYear.
bool cornerPeelHeadIsDateShaped(int head)
{
    return cornerHeadIsCopyrightYear(head) || (head >= 2030 && head <= 2099);
}

// One to four letters, then digits, then at most one lower-case letter: "A12" and "ABCD7a" pass,
// "12" and "ABCDE7" do not.
bool retroCnIsLetterPrefixed(const QString &cn)
{
    static const QRegularExpression re(u"^[A-Za-z]{1,4}[0-9]+[a-z]?$"_s);
    return re.match(cn).hasMatch();
}

bool retroCandidateIsSetCode(const QString &candidate, const QStringList &setCodes)
{
    const QString up = candidate.toUpper();
    return std::any_of(setCodes.begin(), setCodes.end(), [&](const QString &code) { return code.toUpper() == up; });
}

// Gathers every plausible number in a window after the set code and answers only when there is
// exactly one. Two candidates give nullopt rather than a choice between them.
std::optional<CollectorAfterSet> collectorAfterSetCode(
    const CornerTokens &tokens, qsizetype setIndex, const CornerZone &copyrightZone)
{
    const qsizetype n = qsizetype(tokens.size());
    qsizetype end = setIndex + 1;
    for (int counted = 0; end < n && counted < 10; ++end)
        if (!copyrightZone.contains(end))
            ++counted;
    static const QRegularExpression slashForm(u"^([CURMSLPTEH])?([O0-9]{1,4})/([O0-9]{0,4})$"_s);
    static const QRegularExpression bareForm(u"^([CURMSLPTEH])?([O0-9]{3,4})$"_s);
    static const QRegularExpression bareTotal(u"^[O0-9]{3,4}$"_s);
    const auto loneAt = [&](qsizetype i) { return i >= 0 && i < n && loneRarity(tokens[i].text); };
    std::vector<CollectorAfterSet> found;
    for (qsizetype i = setIndex + 1; i < end; ++i) {
        const QString &text = tokens[i].text;
        if (isResolvedMtgMarker(text)) {
            // A marker right after the set code is that code's own language and is stepped over.
            // One further along ends the window.
            if (i == setIndex + 1)
                continue;
            break;
        }
        if (const auto m = slashForm.match(text); m.hasMatch() && hasDigit(m.captured(2))) {
            QString totalText = m.captured(3);
            qsizetype last = i;
            // A slash with nothing behind it takes its total from the next token, so "123/ 249"
            // reads as 123 of 249.
            if (totalText.isEmpty() && i + 1 < end && bareTotal.match(tokens[i + 1].text).hasMatch()) {
                totalText = tokens[i + 1].text;
                last = i + 1;
            }
            const auto total = parsed(zeroed(totalText));
            const auto number = parsed(zeroed(m.captured(2)));
            // The rarity before the number is looked up from its own position, while i moves on to
            // the total's token. Without that move the total could be read again as a second bare
            // number, and two candidates give no answer.
            const qsizetype at = i;
            i = last;
            // A total below 100 is not accepted in this position, so "12/64" is dropped, and so is
            // a number that reads as a year.
            if (!total || *total < 100 || !number || *number < 1 || _cornerTokenIsYear(zeroed(m.captured(2))))
                continue;
            QString rarity = m.captured(1);
            // A glued letter comes first, then a lone letter before the number, and last one after
            // it.
            if (rarity.isEmpty() && loneAt(at - 1))
                rarity = tokens[at - 1].text;
            else if (rarity.isEmpty() && loneAt(last + 1))
                rarity = tokens[last + 1].text;
            found.push_back({zeroed(m.captured(2)), *number, rarity, *total});
            continue;
        }
        const auto m = bareForm.match(text);
        if (!m.hasMatch() || !hasDigit(m.captured(2)))
            continue;
        const auto number = parsed(zeroed(m.captured(2)));
        if (!number || *number < 1 || _cornerTokenIsYear(zeroed(m.captured(2))))
            continue;
        QString rarity = m.captured(1);
        // Directly after the set code the token before is the code itself, which must not be taken
        // for a rarity.
        if (rarity.isEmpty() && i != setIndex + 1 && loneAt(i - 1))
            rarity = tokens[i - 1].text;
        // A bare number is weak evidence, so it needs a leading zero or a rarity letter: "0123"
        // counts, a plain "280" does not.
        if (beginsWithZero(m.captured(2)) || !rarity.isEmpty())
            found.push_back({zeroed(m.captured(2)), *number, rarity, std::nullopt});
    }
    if (found.size() != 1)
        return std::nullopt;
    // numberAfterSet does not set the token and helper flags that winnerCorner derives from these
    // letters, so a number carrying one is given up here.
    for (const CollectorAfterSet &c : found)
        if (c.rarity == u"T"_s || c.rarity == u"E"_s || c.rarity == u"H"_s)
            return std::nullopt;
    return found.front();
}

// The suffix is tested in lower case because numberBeforeSet writes it so. The shape score is
// kept, since a suffix and a rarity letter are each worth 2 there.
std::optional<Corner> gluedRarityReading(const Corner &corner)
{
    if (corner.set.isEmpty() || !corner.rarity.isEmpty() || corner.cn.size() < 2)
        return std::nullopt;
    const QChar letter = corner.cn.back();
    if (letter != u'p' && letter != u's')
        return std::nullopt;
    Corner plain = corner;
    plain.cn.chop(1);
    plain.rarity = letter.toUpper();
    return plain;
}

namespace {

// An empty function fits nothing, which turns off both the number after the set code and the
// joining of a split code.
bool setFitsPair(const SetFits &setFits, const QString &set, int number, int total)
{
    return setFits && setFits(set, number, total);
}

// What the line's reading steps share: the text and its tokens, the year zone and trademark glyphs,
// the set code and language found, and the number printed after the set code.
struct CornerRead {
    // Members are initialised in the order they are declared: tokens are cut from norm and n
    // counts tokens, so those three declarations must keep their order.
    CornerRead(const QString &text, const QSet<QString> *knownSetCodes, const SetFits &setFits)
        : knownSetCodes(knownSetCodes)
        , setFits(setFits)
        , raw(text.trimmed())
        , norm(normalise(text))
        , tokens(tokenise(norm))
        , n(qsizetype(tokens.size()))
    {
    }

    // The number after the set code as a corner, when the set is known and fits it.
    std::optional<Corner> numberAfterSet() const
    {
        // Without a list of set codes the membership test is skipped, but the number must still
        // fit the set.
        if (!after || (knownSetCodes && !knownSetCodes->contains(set))
            || !setFitsPair(setFits, set, after->number, after->total.value_or(0)))
            return std::nullopt;
        Corner c;
        c.set = set;
        c.cn = QString::number(after->number);
        c.raw = raw;
        c.printedCn = after->printedCn;
        c.total = after->total;
        c.lang = lang;
        c.rarity = after->rarity;
        // Three or more printed digits give 5, a rarity 2 and a total 4. "MKM EN 0123" scores 5
        // and "M10 EN 123/249 R" scores 11.
        c.shapeScore
            = (after->printedCn.size() > 2 ? 5 : 0) + (after->rarity.isEmpty() ? 0 : 2) + (after->total ? 4 : 0);
        return c;
    }

    const QSet<QString> *knownSetCodes;
    // Held by reference, as the code list is by pointer, so a CornerRead must not outlive the
    // arguments it was built from.
    const SetFits &setFits;
    const QString raw;
    const QString norm;
    const CornerTokens tokens;
    const qsizetype n;
    CornerZone zone;
    QSet<qsizetype> trademark;
    QString set;
    QString lang = u"en"_s;
    // Stays -1 until a code is found. It keeps pointing at the token the code was found in, even
    // when joinSplitSetCode later puts the token before in front of it.
    qsizetype setIndex = -1;
    // Filled by parseCornerText after findSetCode and before numberBeforeSet, which reads it.
    std::optional<CollectorAfterSet> after;
};

// The tokens near a copyright year, and the one-glyph tokens a trademark or copyright sign follows.
void markYearZoneAndTrademarks(CornerRead &r)
{
    const CornerTokens &tokens = r.tokens;
    const qsizetype n = r.n;
    // The zone is clamped to the token list, and zones of neighbouring years merge in the set. In
    // "Illus. Jane Doe 2022 0123 R DMU EN" the year is token 3, so tokens 2 to 7 are in the zone.
    for (qsizetype i = 0; i < n; ++i)
        if (_cornerTokenIsYear(tokens[i].text))
            for (qsizetype j = std::max<qsizetype>(0, i - 1); j <= std::min(n - 1, i + 4); ++j)
                r.zone.insert(j);
    static const QRegularExpression markAfter(u"^\\s*[&\\x{00A9}]"_s);
    // The sign itself is not a token, so it is looked for in the text that follows the token's
    // end.
    for (qsizetype i = 0; i < n; ++i)
        if (tokens[i].text.size() == 1 && markAfter.match(QStringView(r.norm).mid(tokens[i].end)).hasMatch())
            r.trademark.insert(i);
}

// The set code and language: a seated marker, then a marker glued to its code, a Phyrexian code, and
// last a glued marker of a language we refuse. Answers the refusal line when the marker is refused.
std::optional<QString> findSetCode(CornerRead &r)
{
    const CornerTokens &tokens = r.tokens;
    const qsizetype n = r.n;
    const QSet<QString> *knownSetCodes = r.knownSetCodes;
    // Starts at 1 because the set code stands before its marker. The first seated marker decides,
    // whether it is refused or resolved.
    for (qsizetype i = 1; i < n; ++i) {
        const QString &t = tokens[i].text;
        if (isUnsupportedMtgMarker(t) && _markerSeated(tokens, i))
            return _unsupportedLangLine(t);
        if (isResolvedMtgMarker(t) && _markerSeated(tokens, i)) {
            // Final Fantasy lines can carry a word between the code and the marker, as in "FIN •
            // FFVII • EN", so the position comes from the lookup and need not be i - 1.
            if (const auto ff = finalFantasySetAt(tokens, i - 1)) {
                r.set = ff->set;
                r.setIndex = ff->index;
            } else {
                r.set = tokens[i - 1].text;
                r.setIndex = i - 1;
            }
            r.lang = mtgMarkerLang(t).value_or(u"en"_s);
            break;
        }
    }
    if (r.set.isEmpty()) {
        // Code and marker share one token here, so setIndex is that token: "MKMJP" gives MKM and
        // Japanese. A number has to run into it.
        for (qsizetype i = 0; i < n; ++i) {
            const auto m = kGluedResolvedMarkerPattern().match(tokens[i].text);
            if (m.hasMatch() && _numberRunsInto(tokens, i)) {
                r.set = fixFinalFantasyCode(m.captured(1));
                r.lang = mtgMarkerLang(m.captured(2)).value_or(u"en"_s);
                r.setIndex = i;
                break;
            }
        }
    }
    // Tried only with a list of set codes: the code must be in that list as well as in the one
    // below.
    if (r.set.isEmpty() && knownSetCodes) {
        static const QStringList phyrexianSets = {u"ONE"_s, u"SLD"_s, u"NEO"_s, u"DMU"_s, u"PW22"_s, u"PW23"_s,
            u"J14"_s, u"JMP"_s, u"KHM"_s, u"PMEI"_s, u"SNC"_s};
        for (qsizetype i = 0; i < n; ++i) {
            const auto m = kGluedPhyrexianPattern().match(tokens[i].text);
            if (m.hasMatch() && phyrexianSets.contains(m.captured(1)) && knownSetCodes->contains(m.captured(1))
                && _numberRunsInto(tokens, i, true)) {
                r.set = m.captured(1);
                r.lang = u"ph"_s;
                r.setIndex = i;
                break;
            }
        }
    }
    // Refusing a glued marker comes last, so it cannot override a set code already found. Without
    // a list of codes "DMUSP" is left unread and not refused.
    if (r.set.isEmpty() && knownSetCodes) {
        for (qsizetype i = 0; i < n; ++i) {
            const auto m = kGluedRefusedMarkerPattern().match(tokens[i].text);
            if (m.hasMatch() && knownSetCodes->contains(m.captured(1)) && _numberRunsInto(tokens, i, true))
                return _unsupportedLangLine(m.captured(2));
        }
    }
    // This means only that nothing was refused. The set code may still be empty.
    return std::nullopt;
}

// A number and total split over tokens before the set code ("123 / 456"): the total and its token.
void findSplitTotal(const CornerRead &r, std::optional<int> &splitTotal, qsizetype &splitTotalIndex)
{
    const CornerTokens &tokens = r.tokens;
    const qsizetype n = r.n;
    const qsizetype setIndex = r.setIndex;
    static const QRegularExpression pairHead(u"^([O0-9]{1,4})/?$"_s);
    static const QRegularExpression pairTotal(u"^[O0-9]{2,4}$"_s);
    // Looks back from the set code for the number, leaving room for a total after it. For "123 /
    // 456 DMU EN" the code is token 3, the number token 0 and the total token 2. The outputs stay
    // untouched when no pair is found.
    for (qsizetype i = setIndex - 2; i >= std::max<qsizetype>(0, setIndex - 4); --i) {
        const auto head = pairHead.match(tokens[i].text);
        if (!head.hasMatch())
            continue;
        qsizetype j = i + 1;
        if (j < n && tokens[j].text == u"/"_s)
            ++j;
        if (j >= n || !pairTotal.match(tokens[j].text).hasMatch())
            continue;
        const QString numberText = head.captured(1);
        const QString totalText = tokens[j].text;
        const auto number = parsed(zeroed(numberText));
        const auto total = parsed(zeroed(totalText));
        if (!number || !total || *number < 1)
            continue;
        // A number under three digits needs a leading zero or a slash in its own token: "12 / 280"
        // is passed over, "12/ 280" and "012 / 280" are taken.
        if (!tokens[i].text.contains(u'/') && numberText.size() < 3 && !beginsWithZero(numberText))
            continue;
        if (beginsWithZero(totalText) || _cornerTokenIsYear(zeroed(numberText))
            || _cornerTokenIsYear(zeroed(totalText)))
            continue;
        splitTotal = total;
        // numberBeforeSet skips this token, so the total is not mistaken for the collector number.
        splitTotalIndex = j;
        break;
    }
}

// The best-shaped number among the tokens before the set code, with the rarity beside it.
std::optional<Winner> numberBeforeSet(const CornerRead &r, qsizetype splitTotalIndex)
{
    const CornerTokens &tokens = r.tokens;
    const qsizetype setIndex = r.setIndex;
    std::optional<Winner> winner;
    // A rarity letter may come glued after the number when the reader loses the gap ("0123U").
    static const QRegularExpression candidate(
        u"^([CURMSTLPHE])?([O0-9]{1,4})([PS])?(?:/([O0-9]{0,4}))?([CURMTLH])?$"_s);
    int counted = 0;
    for (qsizetype i = setIndex - 1; i >= 0 && counted < 4; --i) {
        if (!r.zone.contains(i))
            ++counted;
        if (i == splitTotalIndex)
            continue;
        const QString &t = tokens[i].text;
        const auto m = candidate.match(t);
        if (!m.hasMatch())
            continue;
        const QString number = m.captured(2);
        if (!hasDigit(number) || _cornerTokenIsYear(zeroed(number)))
            continue;
        if (setIndex - i > 4 && r.after && !beginsWithZero(number))
            continue;
        const auto value = parsed(zeroed(number));
        if (!value || *value == 0)
            continue;
        const bool slash = t.contains(u'/');
        // A slash gives 4, a leading zero 2, three or more digits 5, two digits 1, a P or S suffix
        // 2 and a rarity 2. "123/280 R" scores 4 + 5 + 2 = 11, "045" scores 7 and "45" only 1.
        int score = slash ? 4 : 0;
        if (beginsWithZero(number))
            score += 2;
        if (number.size() >= 3)
            score += 5;
        else if (number.size() == 2)
            score += 1;
        if (m.hasCaptured(3) && !m.captured(3).isEmpty())
            score += 2;
        QString rarity = m.captured(1);
        if (rarity.isEmpty())
            rarity = m.captured(5);
        if (rarity.isEmpty()) {
            const bool afterLone = i + 1 < setIndex && loneRarity(tokens[i + 1].text);
            const bool beforeLone = i >= 1 && loneRarity(tokens[i - 1].text);
            // The letter after the number normally wins over the one before. In "R 0123 M & DMU
            // EN" the M belongs to the sign behind it, so R is taken.
            if (number.size() == 4 && !slash && beforeLone && r.trademark.contains(i + 1))
                rarity = tokens[i - 1].text;
            else if (afterLone)
                rarity = tokens[i + 1].text;
            else if (beforeLone)
                rarity = tokens[i - 1].text;
        }
        if (!rarity.isEmpty())
            score += 2;
        // An equal score replaces the earlier winner, so of two equal candidates the one further
        // from the set code is kept.
        if (winner && score < winner->score)
            continue;
        Winner w;
        // "0123P" becomes cn "123p" and printedCn "0123": the suffix is kept in the first only,
        // the leading zero in the second only.
        w.cn = QString::number(*value) + m.captured(3).toLower();
        w.printedCn = zeroed(number);
        w.rarity = rarity;
        w.score = score;
        w.index = i;
        // "123/" has no digits after the slash and leaves the total unset, so parseCornerText can
        // fall back to the split total.
        if (const auto own = parsed(zeroed(m.captured(4))); own && *own >= 1)
            w.total = own;
        winner = w;
    }
    return winner;
}

// An OCR split of the set code ("D MU"): the token before joins it when the joined code is known and
// fits the number.
void joinSplitSetCode(CornerRead &r, const Winner &winner, const std::optional<int> &total, qsizetype splitTotalIndex)
{
    const QSet<QString> *knownSetCodes = r.knownSetCodes;
    const qsizetype setIndex = r.setIndex;
    if (r.set.isEmpty() || !knownSetCodes || setIndex < 1 || knownSetCodes->contains(r.set))
        return;
    const QString &before = r.tokens[setIndex - 1].text;
    // With a total read, a rarity letter alone between the pair and the set code is that card's
    // rarity and not the first piece of the code: in "123/280 R MU EN" the R is not joined to MU.
    const bool skip = total && setIndex == 2 + std::max(splitTotalIndex, winner.index) && loneRarity(before);
    const QString joined = before + r.set;
    const auto number = parsed(winner.printedCn);
    if (!skip && before.size() <= 3 && joined.size() <= 5 && knownSetCodes->contains(joined) && number
        && setFitsPair(r.setFits, joined, *number, total.value_or(0)))
        r.set = joined;
}

// Has to run after joinSplitSetCode, since it copies the set code as it stands. T and E mark a
// token, H a helper card.
Corner winnerCorner(const CornerRead &r, const Winner &winner, const std::optional<int> &total)
{
    Corner c;
    c.set = r.set;
    c.cn = winner.cn;
    c.token = winner.rarity == u"T"_s || winner.rarity == u"E"_s;
    c.raw = r.raw;
    c.printedCn = winner.printedCn;
    c.total = total;
    c.lang = r.lang;
    c.helper = winner.rarity == u"H"_s;
    c.shapeScore = winner.score;
    c.rarity = winner.rarity;
    return c;
}

}  // namespace

// Reads the set code first, then the numbers on both sides of it. A number before the code is
// preferred, then a pair found by pairFallback, and last the number after the code. A refused
// marker ends the reading before any number is looked at.
std::optional<Corner> parseCornerText(const QString &text, const QSet<QString> *knownSetCodes, const LineSink &onWhy,
    const LineSink &onRefuse, const SetFits &setFits)
{
    const auto refuse = [&](const QString &line) {
        if (onRefuse)
            onRefuse(line);
        return std::optional<Corner>();
    };
    CornerRead r(text, knownSetCodes, setFits);
    markYearZoneAndTrademarks(r);

    // Set code and language.
    if (const std::optional<QString> refused = findSetCode(r))
        return refuse(*refused);

    qsizetype resolvedMarkers = 0;
    for (const CornerToken &t : r.tokens)
        if (isResolvedMtgMarker(t.text))
            ++resolvedMarkers;
    // More than one resolved marker on the line means no number is looked for after the set code.
    r.after
        = !r.set.isEmpty() && resolvedMarkers <= 1 ? collectorAfterSetCode(r.tokens, r.setIndex, r.zone) : std::nullopt;

    // The number before the set code.
    std::optional<Winner> winner;
    std::optional<int> splitTotal;
    qsizetype splitTotalIndex = -1;
    // A set code in the first token has nothing before it, and -1 means there is no code at all.
    if (r.setIndex >= 1) {
        findSplitTotal(r, splitTotal, splitTotalIndex);
        winner = numberBeforeSet(r, splitTotalIndex);
    }
    // A total in the number's own token wins over one put together from separate tokens.
    const std::optional<int> total = winner && winner->total ? winner->total : splitTotal;

    if (winner) {
        joinSplitSetCode(r, *winner, total, splitTotalIndex);
        // A weak number before the code gives way to a well-shaped one after it. In "45 DMU EN
        // 0123" the 45 scores 1 and the 0123 scores 5, so 0123 is returned if the set prints it.
        if (winner->score < 5) {
            if (const auto afterCorner = r.numberAfterSet(); afterCorner && afterCorner->shapeScore >= 5)
                return afterCorner;
        }
        return winnerCorner(r, *winner, total);
    }

    // Set before the fallback runs, which can replace it with a more exact reason. It is reported
    // only when no later step returns or refuses.
    std::optional<QString> why;
    if (!r.set.isEmpty())
        why = u"set code "_s + r.set + u" read, but no collector number beside it"_s;
    const corner_pairs::PairInput in {r.norm, r.raw, r.set, r.lang, r.tokens, knownSetCodes, setFits};
    const corner_pairs::PairOutcome outcome = corner_pairs::pairFallback(in, why);
    if (outcome.refusal)
        return refuse(*outcome.refusal);
    if (outcome.corner)
        return outcome.corner;
    if (!r.set.isEmpty())
        if (auto c = r.numberAfterSet())
            return c;
    if (why && onWhy)
        onWhy(*why);
    return std::nullopt;
}

}  // namespace tandrel::magic_solver_policy
