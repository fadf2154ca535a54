// Number pairs of collector lines without a seated set code: the pair after the copyright notice, and
// pairs rebuilt from glued digits, spaced digits and runs whose slash was misread or lost.
#include "app/identify/magic/magic_corner_pairs.h"

#include "app/identify/clue/clue_verify_harvest.h"
#include "app/identify/magic/magic_copyright_years.h"
#include "app/identify/magic/magic_credits.h"

#include <QRegularExpression>

#include <tuple>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::magic_solver_policy::corner_pairs {
namespace {

// Fills only what the pair itself gives; year, artist and set code are left to the caller. `cn` is
// written back from the integer and loses leading zeros, while `printedCn` keeps them: "040" gives
// cn "40" and printedCn "040".
Corner pairCorner(const PairInput &in, int number, const QString &printedCn, int total)
{
    Corner c;
    c.cn = QString::number(number);
    c.raw = in.raw;
    c.printedCn = printedCn;
    c.total = total;
    return c;
}

// One spaced reading. Equality leaves out `printed`, so "040 350" and "40 350" on one line count
// as the same pair and not as an ambiguity; the first spelling seen is kept.
struct SpacedRecord {
    int number = 0;
    int total = 0;
    std::optional<int> alt;
    QString printed;

    bool sameAs(const SpacedRecord &o) const { return number == o.number && total == o.total && alt == o.alt; }
};

// The line's last copyright year: the text the pairs are read from, the year and its range end, and
// whether it dates a pair.
struct DatedLine {
    QString yearText;
    // Its offsets count in `yearText`, so they may be compared only with matches made on that
    // text, not on the normalised line.
    QRegularExpressionMatch lastYear;
    bool hasYear = false;
    std::optional<int> year;
    std::optional<int> yearMax;
    bool usable = false;
    QString artist;

    Corner dated(Corner c) const
    {
        c.year = year;
        c.yearMax = yearMax;
        c.artist = artist;
        return c;
    }
};

DatedLine dateLine(const PairInput &in)
{
    DatedLine line;
    line.yearText = clue_verify::splitMergedYearRange(in.normalised, u"19[89][0-9]|20[0-2][0-9]");
    static const QRegularExpression yearPattern(u"(?<!\\d)(19[89][0-9]|20[0-2][0-9])(?!\\d)"_s);
    for (auto it = yearPattern.globalMatch(line.yearText); it.hasNext();)
        line.lastYear = it.next();
    line.hasYear = line.lastYear.hasMatch();
    line.year = line.hasYear ? std::optional<int>(line.lastYear.captured(1).toInt()) : std::nullopt;
    line.yearMax = line.hasYear ? foldedCopyrightRangeEnd(line.yearText, line.lastYear) : std::nullopt;
    // A year that opens a range dates a pair only if the range end was read. In "1995-I99B" the
    // end folds to 1998 and the line is usable; with an unreadable end the later year stays
    // unknown and the line is not.
    line.usable = line.hasYear && (line.yearMax || !startsCopyrightRange(line.yearText, line.lastYear));
    line.artist = _artistFrom(in.raw);
    return line;
}

// A pair printed with its slash: dated when the line has a usable year, else kept only beside a known
// set code that fits it.
PairOutcome readSlashedPair(
    const PairInput &in, const DatedLine &line, const QRegularExpressionMatch &pair, std::optional<QString> &why)
{
    const QString numberText = pair.captured(1);
    const QString totalText = pair.captured(2);
    const int number = numberText.toInt();
    const int total = totalText.toInt();
    const QString asRead = numberText + u'/' + totalText;
    // The dated path accepts a number equal to its total. A number above it only writes `why` and
    // returns an empty outcome, which is not a refusal.
    if (line.usable) {
        if (number <= total)
            return {line.dated(pairCorner(in, number, numberText, total)), std::nullopt};
        why = asRead + u" read, but the number does not fit its printed total"_s;
        return {};
    }
    why = asRead + u" read, but no \u00A9 year on the line to date it"_s
        + (line.hasYear ? u" (the \u00A9 range end did not read)"_s : QString());
    // The undated pair is accepted only beside exactly one resolved marker; a line with two is
    // turned down.
    qsizetype resolvedMarkers = 0;
    for (const CornerToken &t : in.tokens)
        if (isResolvedMtgMarker(t.text))
            ++resolvedMarkers;
    if (!in.set.isEmpty() && in.knownSetCodes && in.knownSetCodes->contains(in.set) && resolvedMarkers == 1) {
        // Takes a lone capital right after the pair: " R" gives R, while " RARE" gives nothing
        // because another letter follows. The offset comes from a match on `normalised`, so the
        // rest must be cut from that same text.
        static const QRegularExpression letterAfter(u"^\\s*([A-Z])(?![A-Z0-9])"_s);
        const auto m = letterAfter.match(QStringView(in.normalised).mid(pair.capturedEnd(0)));
        const QString letter = m.hasMatch() ? m.captured(1) : QString();
        // Without a year the test is stricter than on the dated path: the number must lie below
        // the total and the total above 99. An empty `setFits` fails too, so no undated pair gets
        // through without that check.
        if (number >= 1 && number < total && total > 99 && letter != u"T"_s && letter != u"E"_s && letter != u"H"_s
            && in.setFits && in.setFits(in.set, number, total)) {
            Corner c = pairCorner(in, number, numberText, total);
            c.set = in.set;
            c.lang = in.lang;
            c.rarity = letter;
            // "040/350 R" scores 5 for the three-digit number and 2 for the letter, 7 in all;
            // "40/350" scores 0. Year and artist are not set on this corner.
            c.shapeScore = (numberText.size() >= 3 ? 5 : 0) + (letter.isEmpty() ? 0 : 2);
            return {c, std::nullopt};
        }
    }
    return {};
}

// Glued pairs after the year: one is the pair, several or a year fragment refuse; a run that is not a
// pair is left in `runNote`.
std::optional<PairOutcome> readGluedPairs(const PairInput &in, const DatedLine &line, std::optional<QString> &runNote)
{
    const qsizetype yearEnd = line.lastYear.capturedEnd(0);
    // The last three digits of a run of five to seven are the total and the rest is the number:
    // "40350" splits into 40 and 350. The digit guards keep longer runs from being cut somewhere
    // inside.
    static const QRegularExpression gluedPattern(u"(?<!\\d)(\\d{2,4})(\\d{3})(?!\\d)"_s);
    std::vector<QRegularExpressionMatch> glued;
    std::vector<QRegularExpressionMatch> all;
    for (auto it = gluedPattern.globalMatch(line.yearText); it.hasNext();) {
        const auto m = it.next();
        all.push_back(m);
        if (m.capturedStart(0) >= yearEnd)
            glued.push_back(m);
    }
    if (glued.empty())
        glued = all;
    std::vector<QRegularExpressionMatch> candidates;
    std::optional<QString> fragmentNote;
    for (const auto &m : glued) {
        const int number = m.captured(1).toInt();
        const int total = m.captured(2).toInt();
        const QString pairText = m.captured(1) + u'/' + m.captured(2);
        if (total >= number && total > 99 && number != 0) {
            const int head = m.captured(0).left(4).toInt();
            if (cornerHeadIsCopyrightYear(head)) {
                if (!fragmentNote)
                    fragmentNote = m.captured(0) + u" — could be "_s + pairText + u" or a \u00A9"_s
                        + m.captured(0).left(4) + u" fragment"_s;
            } else {
                candidates.push_back(m);
            }
        } else if (!runNote) {
            // `pairFallback` uses this note only when no later reading gives an outcome. "350040"
            // lands here, since 350 is above 40.
            runNote = m.captured(0) + u" is not a pair ("_s + pairText + u')';
        }
    }
    // A single candidate wins even if another run was set aside as a year fragment; the fragment
    // refuses only when no candidate is left.
    if (candidates.size() == 1) {
        const auto &m = candidates.front();
        Corner c = line.dated(pairCorner(in, m.captured(1).toInt(), m.captured(1), m.captured(2).toInt()));
        c.gluedPair = true;
        return PairOutcome {c, std::nullopt};
    }
    if (candidates.size() > 1) {
        QStringList pairs;
        for (const auto &m : candidates)
            pairs.append(m.captured(1) + u'/' + m.captured(2));
        return PairOutcome {std::nullopt, u"glued pair ambiguous ("_s + pairs.join(u" vs "_s) + u") — refused"_s};
    }
    if (fragmentNote)
        return PairOutcome {std::nullopt, u"glued pair "_s + *fragmentNote + u" — refused"_s};
    return std::nullopt;
}

// Pairs whose parts the recogniser spaced apart (a lone first digit may stand apart too): one is the
// pair, several refuse.
std::optional<PairOutcome> readSpacedPairs(const PairInput &in, const DatedLine &line)
{
    const QString &yearText = line.yearText;
    std::vector<SpacedRecord> records;
    const auto keep = [&](const SpacedRecord &r) {
        for (const SpacedRecord &o : records)
            if (o.sameAs(r))
                return;
        records.push_back(r);
    };
    static const QRegularExpression threePart(u"(?<![A-Z0-9])([1-9I|])\\s+([0-9]{2,3})\\s+([0-9]{3})(?![A-Z0-9])"_s);
    static const QRegularExpression twoPart(u"(?<![A-Z0-9])([0-9]{2,4})\\s+([0-9]{3})(?![A-Z0-9])"_s);
    std::vector<std::pair<qsizetype, qsizetype>> spans;
    for (auto it = threePart.globalMatch(yearText); it.hasNext();) {
        const auto m = it.next();
        // The span is noted even if the pair is then rejected. Otherwise `twoPart` would read the
        // tail of "9 23 350" as 23/350 after 923/350 had failed.
        spans.emplace_back(m.capturedStart(0), m.capturedEnd(0));
        const QString head = m.captured(1) == u"I"_s || m.captured(1) == u"|"_s ? u"1"_s : m.captured(1);
        const QString printed = head + m.captured(2);
        const int number = printed.toInt();
        const int total = m.captured(3).toInt();
        const int middle = m.captured(2).toInt();
        if (number != 0 && total >= number && total >= 100)
            keep({number, total, middle == 0 ? std::nullopt : std::optional<int>(middle), printed});
    }
    for (auto it = twoPart.globalMatch(yearText); it.hasNext();) {
        const auto m = it.next();
        bool overlaps = false;
        for (const auto &[start, end] : spans)
            if (m.capturedStart(0) < end && start < m.capturedEnd(0))
                overlaps = true;
        if (overlaps)
            continue;
        // Spaced pairs are looked for on the whole line, the year included. A year before a
        // three-digit number drops out by size: "1997 350" would be number 1997, which is above
        // 350.
        const int number = m.captured(1).toInt();
        const int total = m.captured(2).toInt();
        if (number != 0 && total >= number && total >= 100)
            keep({number, total, std::nullopt, m.captured(1)});
    }
    if (records.size() == 1) {
        const SpacedRecord &r = records.front();
        Corner c = line.dated(pairCorner(in, r.number, r.printed, r.total));
        c.gluedPair = true;
        if (r.alt)
            c.cnAlts.append(QString::number(*r.alt));
        return PairOutcome {c, std::nullopt};
    }
    if (records.size() > 1) {
        QStringList pairs;
        for (const SpacedRecord &r : records)
            pairs.append(QString::number(r.number) + u'/' + QString::number(r.total));
        return PairOutcome {std::nullopt, u"spaced pair ambiguous ("_s + pairs.join(u" vs "_s) + u") — refused"_s};
    }
    return std::nullopt;
}

// Runs of an older card whose slash was read as a letter or lost: every pair they could be, the first
// committed with the others as alternatives.
std::optional<PairOutcome> readSlashlessRuns(const PairInput &in, const DatedLine &line)
{
    const QString &yearText = line.yearText;
    const qsizetype yearEnd = line.lastYear.capturedEnd(0);
    QStringList alts;
    // The order of calls matters, because the first pair added is the one committed. Leading zeros
    // are gone before the comparison, so "04/350" and "4/350" count once.
    const auto addPair = [&](const QString &numberText, const QString &totalText) {
        bool okNumber = false;
        bool okTotal = false;
        const int number = numberText.toInt(&okNumber);
        const int total = totalText.toInt(&okTotal);
        if (!okNumber || !okTotal || number == 0 || total < number || total < 100)
            return;
        const QString text = QString::number(number) + u'/' + QString::number(total);
        if (!alts.contains(text))
            alts.append(text);
    };
    const auto addRun = [&](const QString &run) {
        if (run.size() < 5 || run.size() > 7 || cornerPeelHeadIsDateShaped(run.left(4).toInt()))
            return;
        addPair(run.left(run.size() - 3), run.right(3));
    };
    static const QRegularExpression letterSlash(u"(?<![A-Z0-9])([0-9]{1,4})([A-Z|!])([0-9]{1,4})(?![A-Z0-9])"_s);
    for (auto it = letterSlash.globalMatch(yearText); it.hasNext();) {
        const auto m = it.next();
        if (m.capturedStart(0) < yearEnd)
            continue;
        const QString left = m.captured(1);
        const QString right = m.captured(3);
        // The plain reading goes in first: "12I350" gives 12/350. The runs after it drop the
        // letter or put a digit in its place, so "121350" can add 121/350 if it passes the checks
        // in `addRun`.
        if (right.size() == 3)
            addPair(left, right);
        addRun(left + right);
        for (int d = 0; d <= 9; ++d)
            addRun(left + QString::number(d) + right);
    }
    static const QRegularExpression four(u"(?<![A-Z0-9])([0-9]{4})(?![A-Z0-9])"_s);
    for (auto it = four.globalMatch(yearText); it.hasNext();) {
        const auto m = it.next();
        const QString digits = m.captured(1);
        const int value = digits.toInt();
        // A four-digit run that may itself be a year, or whose halves are equal as in "3535", is
        // passed over.
        if (m.capturedStart(0) < yearEnd || (value >= 1990 && value <= 2099) || digits.left(2) == digits.right(2))
            continue;
        // One digit is taken as lost, so each digit is tried at each of the five places. For
        // "4350" a leading 0 comes first and gives 4/350, unless `addRun` turns its head down;
        // later "40350" gives 40/350.
        for (int at = 0; at <= 4; ++at)
            for (int d = 0; d <= 9; ++d)
                addRun(QString(digits).insert(at, QString::number(d)));
    }
    if (alts.isEmpty())
        return std::nullopt;
    const QStringList first = alts.first().split(u'/');
    Corner c = line.dated(pairCorner(in, first[0].toInt(), first[0], first[1].toInt()));
    c.gluedPair = true;
    // The list includes the committed pair, at its head.
    c.pairAlts = alts;
    return PairOutcome {c, std::nullopt};
}

}  // namespace

PairOutcome pairFallback(const PairInput &in, std::optional<QString> &why)
{
    const DatedLine line = dateLine(in);

    static const QRegularExpression pairPattern(u"(?<![0-9])([0-9]{1,4})\\s*/\\s*([0-9]{2,4})(?![0-9])"_s);
    // Only the first slashed pair counts, and finding one ends the search even if
    // `readSlashedPair` rejects it. The match runs on `normalised` because that function cuts the
    // text behind the pair by its offset.
    const auto pair = pairPattern.match(in.normalised);
    if (pair.hasMatch())
        return readSlashedPair(in, line, pair, why);
    if (!line.usable)
        return {};

    std::optional<QString> runNote;
    // An outcome of either kind ends the chain: an ambiguous glued pair is refused here and not
    // tried again as a spaced one.
    if (std::optional<PairOutcome> glued = readGluedPairs(in, line, runNote))
        return std::move(*glued);
    if (std::optional<PairOutcome> spaced = readSpacedPairs(in, line))
        return std::move(*spaced);
    // `year` has a value here, because a line is usable only if it has a year.
    if (*line.year <= 2014) {
        if (std::optional<PairOutcome> runs = readSlashlessRuns(in, line))
            return std::move(*runs);
    }
    if (!why && runNote)
        why = u"glued run "_s + *runNote;
    return {};
}

}  // namespace tandrel::magic_solver_policy::corner_pairs
