// Confident single-frame reads, clean codes and the set line.
#include "app/identify/narrow/narrow_confident.h"

#include "app/identify/magic/magic_markers.h"
#include "app/identify/narrow/narrow_names.h"
#include "app/identify/solver/single_read.h"
#include "app/readers/lines/conf_report.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel::narrow {

namespace {

// Judges one candidate card against the text lines of one frame, by two separate routes.
// confidentRead checks the number line first, then either looks for the candidate's code among the
// plate codes or weighs the name lines, and it answers with the reason of the first check that
// fails. cleanCodeCounts judges the code instead, and refuses it when the pack also lists a
// sibling differing by a suffix letter that the number line does not show. The set and padding
// helpers search a line with a regular expression built from the expected value. The only state
// kept here is constant tables.
QString digitsOf(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9')
            out += c;
    }
    return out;
}

// A run of zeros comes back empty: "007" gives "7" but "000" gives "". Callers have to handle that
// case; numberPadded gives up on it, while lineShowsSuffix puts a single "0" back.
QString withoutLeadingZeros(const QString &digits)
{
    qsizetype i = 0;
    while (i < digits.size() && digits[i] == u'0')
        ++i;
    return digits.mid(i);
}

// nameConf holds the best agreeing mean found before the refusal. Checks that run ahead of the
// name lines leave it empty.
ConfidentRead notAgreed(
    const QString &reason, const std::optional<LineConf> &numberLine, std::optional<double> nameConf = std::nullopt)
{
    ConfidentRead r;
    r.ok = false;
    r.reason = reason;
    r.numberLine = numberLine;
    r.nameConf = nameConf;
    return r;
}

QString bar(double v)
{
    return single_read::two(v);
}

}  // namespace

const QList<CleanCodeRow> &cleanCodeRows()
{
    static const QList<CleanCodeRow> rows {
        {u"riftbound"_s, false},
        {u"onepiece"_s, false},
        {u"fusionworld"_s, false},
        {u"lorcana"_s, false},
        {u"yugioh"_s, true},
    };
    return rows;
}

std::optional<CleanCodeRow> cleanCodeRowOf(const QString &game)
{
    for (const CleanCodeRow &row : cleanCodeRows()) {
        if (row.game == game)
            return row;
    }
    return std::nullopt;
}

QString suffixLettersOf(const QString &game)
{
    return game == u"riftbound"_s ? u"abc"_s : QString();
}

// For "10E" the core of the pattern is 10[Ee], so a line with "10e" matches too. Letters that do
// not follow a digit must be capitals on the line: "m20" finds "M20" but not "m20".
QRegularExpression setToken(const QString &setCode)
{
    QString pattern = u"(?<![A-Za-z0-9])"_s;
    const QString upper = setCode.toUpper();
    for (qsizetype i = 0; i < upper.size(); ++i) {
        const QChar c = upper[i];
        const bool afterDigit = i > 0 && upper[i - 1] >= u'0' && upper[i - 1] <= u'9';
        if (afterDigit && c.isLetter() && c.toLower() != c) {
            pattern += u'[' + QRegularExpression::escape(QString(c)) + QRegularExpression::escape(QString(c.toLower()))
                + u']';
        } else {
            pattern += QRegularExpression::escape(QString(c));
        }
    }
    QStringList markers;
    for (const QString &m : magic_solver_policy::resolvedMtgMarkers())
        markers << QRegularExpression::escape(m);
    // The joining | is added only when there are markers. An empty alternative would let the
    // lookahead succeed anywhere, and "10E" would then match inside "10E5".
    pattern += u"(?="_s + (markers.isEmpty() ? QString() : markers.join(u'|') + u'|') + u"[^A-Za-z0-9]|$)"_s;
    return QRegularExpression(pattern);
}

// The first matching line wins whatever its confidence; the confidence bars are applied separately
// in setLineAgrees.
std::optional<LineConf> setLineFor(const QList<LineConf> &lines, const QString &setCode)
{
    if (setCode.isEmpty())
        return std::nullopt;
    const QRegularExpression token = setToken(setCode);
    for (const LineConf &line : lines) {
        if (token.match(line.text).hasMatch())
            return line;
    }
    return std::nullopt;
}

bool setLineAgrees(const std::optional<LineConf> &setLine, const QString &setCode)
{
    if (!setLine || setCode.isEmpty())
        return false;
    return lineClean(*setLine) && setToken(setCode).match(setLine->text).hasMatch();
}

bool numberPadded(const QString &numberLineText, const QString &number)
{
    const QString digits = withoutLeadingZeros(digitsOf(number));
    if (digits.isEmpty())
        return false;
    // The digit bounds keep "7" from matching inside "1007". Only the first match on the line is
    // judged, and group 2 records whether a slash follows it.
    const QRegularExpression re(u"(?<![0-9])(0*"_s + digits + u")(?![0-9])(\\s*/)?"_s);
    const auto m = re.match(numberLineText);
    if (!m.hasMatch())
        return false;
    const bool slash = m.capturedLength(2) > 0;
    // With number "7", "007/280" has three characters before the slash and passes, while a bare
    // "007" fails because four are needed without one. "123/280" also passes, since length is
    // counted and not zeros.
    return m.capturedLength(1) >= (slash ? 3 : 4);
}

bool printsNoNumber(const QString &game, const NarrowCandidate &candidate)
{
    static const QSet<QString> sets {u"lea"_s, u"leb"_s, u"2ed"_s, u"3ed"_s, u"4ed"_s, u"5ed"_s, u"arn"_s, u"atq"_s,
        u"leg"_s, u"drk"_s, u"fem"_s, u"ice"_s, u"chr"_s, u"hml"_s, u"all"_s, u"mir"_s, u"vis"_s, u"wth"_s, u"tmp"_s,
        u"sth"_s, u"por"_s, u"p02"_s};
    return game == u"mtg"_s && sets.contains(candidate.set.toLower());
}

// A suffixed code yields only its base ("OGN-012a" gives "OGN-012"), not the other letters, while
// a code ending in a digit yields all the suffixed forms. Matching is case-sensitive, so a code
// ending in a capital "A" has no siblings here.
QStringList suffixSiblingCodes(const QString &game, const QString &code)
{
    const QString letters = suffixLettersOf(game);
    if (letters.isEmpty() || code.isEmpty())
        return {};
    const QChar last = code.back();
    if (letters.contains(last))
        return {code.chopped(1)};
    if (last >= u'0' && last <= u'9') {
        QStringList out;
        for (const QChar l : letters)
            out << code + l;
        return out;
    }
    return {};
}

bool hasSuffixSibling(const QString &game, const QString &code, const PackNamesFn &packNames)
{
    // An empty std::function throws when called, so a lookup that was not supplied counts as no
    // sibling found.
    if (!packNames)
        return false;
    for (const QString &sibling : suffixSiblingCodes(game, code)) {
        if (!packNames(sibling).isEmpty())
            return true;
    }
    return false;
}

bool lineShowsSuffix(const QString &game, const QString &code, const std::optional<QString> &numberLineText)
{
    const QString letters = suffixLettersOf(game);
    if (letters.isEmpty() || !numberLineText || code.isEmpty() || !letters.contains(code.back()))
        return false;
    const QChar suffix = code.back();
    const qsizetype slash = code.lastIndexOf(u'/');
    // The part after the last slash, less its suffix, is what gets matched: "OGN/12a" leaves "12".
    // Without a slash lastIndexOf gives -1 and the whole code is used.
    const QString tail = code.mid(slash + 1).chopped(1);
    static const QRegularExpression shape(u"^([A-Za-z]*)([0-9]+)$"_s);
    const auto m = shape.match(tail);
    if (!m.hasMatch())
        return false;
    QString digits = withoutLeadingZeros(m.captured(2));
    // For an all-zero number one digit must remain, otherwise the pattern would need no digit at
    // all and the suffix letter alone could match.
    if (digits.isEmpty())
        digits = u"0"_s;
    // For "12a" this accepts "012a/298" and "12A", but not "112a" or "12ab". The case-insensitive
    // option also applies to the closing lookahead, so a following capital letter is refused as
    // well.
    const QRegularExpression shows(u"(?<![0-9])"_s + QRegularExpression::escape(m.captured(1)) + u"0*"_s + digits
            + QRegularExpression::escape(QString(suffix)) + u"(?![a-z])"_s,
        QRegularExpression::CaseInsensitiveOption);
    return shows.match(*numberLineText).hasMatch();
}

bool cleanCodeCounts(const NarrowCandidate &candidate, const QString &game,
    const std::optional<QString> &numberLineText, const PackNamesFn &packNames, bool oneRow, bool vouched)
{
    const auto row = cleanCodeRowOf(game);
    if (!row || !vouched || !candidate.code || candidate.code->isEmpty() || (row->onePrinting && !oneRow))
        return false;
    // A suffix seen on the line already tells the variant from its base, so the sibling lookup is
    // skipped. Otherwise one listed sibling is enough to make the code ambiguous.
    if (lineShowsSuffix(game, *candidate.code, numberLineText))
        return true;
    return !hasSuffixSibling(game, *candidate.code, packNames);
}

// The order of the checks decides which reason is reported, and everything after the number line
// test relies on numberLine being set.
std::optional<ConfidentRead> confidentRead(const QStringList &repairs, const NarrowCandidate &candidate, bool isCard,
    const QString &game, const QList<LineConf> &nameLines, const std::optional<LineConf> &numberLine, bool oneRow,
    const QSet<QString> &plateCodes, bool nameShared, const ConfidentSpec &spec)
{
    if (!isCard)
        return std::nullopt;
    if (spec.onePrinting && !oneRow)
        return notAgreed(u"several rarities of one card"_s, numberLine);
    if (!numberLine)
        return notAgreed(u"no number line on this frame"_s, std::nullopt);
    if (!repairs.isEmpty())
        return notAgreed(u"number repaired ("_s + repairs.join(u',') + u')', numberLine);
    if (!numberLine->mean || *numberLine->mean < spec.numMean)
        return notAgreed(
            u"number mean "_s + conf_report::two(numberLine->mean) + u" under "_s + bar(spec.numMean), numberLine);
    // A numMin of zero turns this check off. The mean check above has no such switch, and a
    // missing mean fails it.
    if (spec.numMin > 0 && (!numberLine->min || *numberLine->min < spec.numMin))
        return notAgreed(
            u"number min "_s + conf_report::two(numberLine->min) + u" under "_s + bar(spec.numMin), numberLine);
    if (spec.digitMin) {
        const auto token = conf_report::numberTokenConf(*numberLine, candidate.number);
        if (!token)
            return notAgreed(u"no per-character scores for the number"_s, numberLine);
        if (token->second < *spec.digitMin)
            return notAgreed(
                u"number digits min "_s + bar(token->second) + u" under "_s + bar(*spec.digitMin), numberLine);
    }
    // This lane returns before the name lines are looked at, so an agreed read from it has no
    // nameConf.
    if (spec.lane == ConfidentLane::plate) {
        if (candidate.code && !candidate.code->isEmpty() && plateCodes.contains(*candidate.code)) {
            if (nameShared)
                return notAgreed(u"name shared with a look-alike"_s, numberLine);
            ConfidentRead r;
            r.ok = true;
            r.numberLine = numberLine;
            return r;
        }
        const bool hasCode = candidate.code && !candidate.code->isEmpty();
        return notAgreed(u"no plate names "_s + (hasCode ? *candidate.code : u"this card"_s), numberLine);
    }
    QList<LineConf> lines;
    for (const LineConf &l : nameLines) {
        if (!neverAName(game, l.text))
            lines << l;
    }
    // The cut comes after the neverAName filter, so title1 keeps the first line that could be a
    // name and not simply the first line of the frame.
    if (spec.title1 && lines.size() > 1)
        lines.resize(1);
    std::optional<double> best;
    for (const LineConf &l : lines) {
        // A line with a low or missing mean, or fewer than four characters after folding, is
        // skipped entirely: it can neither support the name nor contradict it.
        if (!l.mean || *l.mean < spec.nameMean || narrowFold(l.text).size() < 4)
            continue;
        // Lines are compared one at a time, so a single confident line that disagrees refuses the
        // read even if an earlier line matched.
        const NameAgreement a = nameAgreement({l}, candidate.name, game);
        if (a == NameAgreement::none)
            return notAgreed(u"name contradicts "_s + l.text, numberLine, best);
        // In a lane other than contained, a partial match does not count, but it does not
        // contradict either; the loop just moves on.
        const bool counts
            = a == NameAgreement::exact || (a == NameAgreement::contained && spec.lane == ConfidentLane::contained);
        if (counts && (!best || *l.mean > *best))
            best = *l.mean;
    }
    if (!best)
        return notAgreed(u"no name line at "_s + bar(spec.nameMean) + u" agrees"_s, numberLine);
    if (nameShared)
        return notAgreed(u"name shared with a look-alike"_s, numberLine, best);
    ConfidentRead r;
    r.ok = true;
    r.numberLine = numberLine;
    r.nameConf = best;
    return r;
}

}  // namespace tandrel::narrow
