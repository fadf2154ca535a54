// Old Magic bottom lines: number candidates, the old-card read, era signals and cross-frame clues.
#include "app/identify/magic/magic_retro_line.h"
#include "app/identify/magic/magic_key_text.h"

#include "app/identify/clue/clue_verify_harvest.h"
#include "app/identify/magic/magic_copyright_years.h"
#include "app/identify/magic/magic_corner_line.h"
#include "app/identify/magic/magic_credits.h"
#include "app/identify/magic/magic_markers.h"
#include "app/index/magic_solver_policy.h"
#include "app/recognition/core/ocr_text.h"

#include <algorithm>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::magic_solver_policy {
namespace {

struct NumberRecord {
    qsizetype start = 0;
    qsizetype end = 0;
    QStringList out;
    bool yearish = false;
};

using magic_key_text::asciiLetters;

// Numbers in this range are never offered as plain collector numbers, even when a repaired bar
// creates them: "199I" offers 199 but not 1991.
bool isYearValue(qint64 n)
{
    return n >= 1990 && n <= 2099;
}

// Maps capitals that are easily read in place of a digit. Everything else, lower case included,
// comes back unchanged, so the text must be upper-cased first.
QChar foldLetter(QChar c)
{
    switch (c.unicode()) {
    case u'O':
        return u'0';
    case u'I':
    case u'J':
        return u'1';
    case u'S':
        return u'5';
    case u'B':
        return u'8';
    case u'Z':
        return u'2';
    case u'G':
        return u'6';
    default:
        return c;
    }
}

bool isFoldLetter(QChar c)
{
    return foldLetter(c) != c;
}

// A marker of another language, seated after a collector-number-like token, makes the line a
// foreign print's.
bool foreignLine(const QString &upper)
{
    static const QRegularExpression split(u"[^A-Z0-9]+"_s);
    CornerTokens tokens;
    auto it = split.globalMatch(upper);
    qsizetype from = 0;
    // Adds the stretch since the last separator as a token with its offsets, and skips empty
    // stretches so that neighbouring tokens in the list are real neighbours on the line.
    auto push = [&](qsizetype end) {
        if (end > from)
            tokens.push_back({upper.mid(from, end - from), from, end});
    };
    while (it.hasNext()) {
        const auto m = it.next();
        push(m.capturedStart());
        from = m.capturedEnd();
    }
    push(upper.size());
    const auto &table = mtgMarkerTable();
    // Starts at the second token, because a marker needs a token before it to follow.
    for (qsizetype i = 1; i < qsizetype(tokens.size()); ++i) {
        const auto rec = std::find_if(
            table.begin(), table.end(), [&](const auto &entry) { return entry.first == tokens[i].text; });
        if (rec != table.end() && rec->second.foreignText && _markerCorroborated(tokens, i))
            return true;
    }
    return false;
}

std::optional<QRegularExpressionMatch> lastMatch(const QRegularExpression &re, const QString &text)
{
    std::optional<QRegularExpressionMatch> last;
    auto it = re.globalMatch(text);
    while (it.hasNext())
        last = it.next();
    return last;
}

// A failed parse (no digits, or more than 64 bits hold) gives none, which keeps it apart from a
// real zero.
std::optional<qint64> parsedNumber(const QString &digits)
{
    bool ok = false;
    const qint64 n = digits.toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

}  // namespace

// Collects plain numbers and letter-prefixed numbers in two passes, sorts them by position and
// picks by place. Without a year the last usable number wins. With a year run, exactly one record
// may stand after the run or at the very start of the line. The list returned holds the
// alternative readings of that one token, not several tokens.
QStringList retroCnCandidates(const QString &line)
{
    // Every offset below refers to this split text, not to the line passed in.
    const QString s = clue_verify::splitMergedYearRange(line);
    qsizetype runEnd = -1;
    qsizetype firstYear = s.size();
    {
        static const QRegularExpression busyGap(u"[A-Z0-9]"_s);
        auto it = copyrightYearPattern().globalMatch(s);
        bool first = true;
        bool stopped = false;
        while (it.hasNext() && !stopped) {
            const auto m = it.next();
            if (first) {
                firstYear = m.capturedStart();
                runEnd = m.capturedEnd();
                first = false;
                continue;
            }
            // A further year extends the run only across a short gap without capitals or digits,
            // such as a dash. The first gap that fails ends the run for good, so a later year
            // cannot pull the numbers before it into the run.
            const QString gap = s.mid(runEnd, m.capturedStart() - runEnd);
            if (gap.size() > 6 || gap.contains(busyGap))
                stopped = true;
            else
                runEnd = m.capturedEnd();
        }
    }
    static const QRegularExpression lead(u"^[^A-Z0-9]*"_s);
    const qsizetype firstToken = lead.match(s).capturedEnd();

    std::vector<NumberRecord> records;
    static const QRegularExpression plain(u"(?<![A-Z0-9])([I|]{0,2})([0-9]{1,4})([I|]{0,2})(?![A-Z0-9])"_s);
    for (auto it = plain.globalMatch(s); it.hasNext();) {
        const auto m = it.next();
        NumberRecord rec {m.capturedStart(), m.capturedEnd(), {}, false};
        const QString digits = m.captured(2);
        // Bars beside the digits may be a frame edge or a misread 1, so both readings are tried,
        // the one without the bar first. Two bars on a side still add a single 1. "I23I" gives 23,
        // 231, 123 and 1231.
        const QStringList prefixes
            = m.capturedLength(1) > 0 ? QStringList {QString(), u"1"_s} : QStringList {QString()};
        const QStringList suffixes
            = m.capturedLength(3) > 0 ? QStringList {QString(), u"1"_s} : QStringList {QString()};
        for (const QString &prefix : prefixes) {
            for (const QString &suffix : suffixes) {
                const QString text = prefix + digits + suffix;
                // Collector numbers stop at four digits, so "I1234" keeps 1234 and drops 11234.
                if (text.size() >= 5)
                    continue;
                const auto n = parsedNumber(text);
                if (!n || *n == 0 || isYearValue(*n))
                    continue;
                // Printing the parsed value drops leading zeros ("0123" becomes 123). The
                // duplicate test matters for "I1I", where a 1 added on either side gives 11.
                const QString value = QString::number(*n);
                if (!rec.out.contains(value))
                    rec.out.append(value);
            }
        }
        const auto alone = parsedNumber(digits);
        rec.yearish = alone && isYearValue(*alone);
        records.push_back(std::move(rec));
    }

    static const QRegularExpression lettered(u"(?<![A-Z0-9])([A-Z]{1,3})([0-9OIJSBZG]{1,4})(?![A-Z0-9])"_s);
    static const QRegularExpression onlyBars(u"^I+$"_s);
    static const QRegularExpression slashDigit(u"^/[0-9]"_s);
    static const QRegularExpression copySign(u"^[CGOQ]+$"_s);
    static const QRegularExpression realDigit(u"[0-9]"_s);
    for (auto it = lettered.globalMatch(s); it.hasNext();) {
        const auto m = it.next();
        const QString prefix = m.captured(1);
        const QString number = m.captured(2);
        if (onlyBars.match(prefix).hasMatch())
            continue;
        const bool folds = std::any_of(number.cbegin(), number.cend(), isFoldLetter);
        if (folds) {
            // The prefix match is greedy, so when it ends in a letter that could itself be a digit
            // the split is uncertain: "AO1O" divides into AO and 1O and is dropped.
            if (isFoldLetter(prefix.back()))
                continue;
            // Letters alone are probably a word, so "AO" is dropped. A slash and a digit right
            // after them vouch for a number: "AS/350" is read as A5.
            if (!number.contains(realDigit) && !slashDigit.match(s.mid(m.capturedEnd())).hasMatch())
                continue;
        }
        QString folded = number;
        for (QChar &c : folded)
            c = foldLetter(c);
        const auto n = parsedNumber(folded);
        const bool yr = n && isYearValue(*n);
        const bool copy = copySign.match(prefix).hasMatch();
        static const QStringList rarities {u"C"_s, u"U"_s, u"R"_s, u"M"_s, u"S"_s, u"B"_s};
        const bool rarity = rarities.contains(prefix);
        NumberRecord rec {m.capturedStart(), m.capturedEnd(), {}, yr || copy || rarity};
        // Unlike a plain number, the lettered one keeps its leading zeros: "A012" stays A012.
        if (!copy && !rarity && n && *n != 0 && !yr)
            rec.out.append(prefix + folded);
        records.push_back(std::move(rec));
    }

    // The two passes append separately, and the backward search below needs the order of the line.
    std::stable_sort(
        records.begin(), records.end(), [](const NumberRecord &a, const NumberRecord &b) { return a.start < b.start; });
    // Points into records, which must not grow or be reordered from here on.
    std::vector<const NumberRecord *> live;
    for (const NumberRecord &rec : records)
        if (!rec.out.isEmpty() || rec.yearish)
            live.push_back(&rec);

    if (runEnd < 0) {
        for (auto it = live.rbegin(); it != live.rend(); ++it)
            if (!(*it)->out.isEmpty())
                return (*it)->out;
        return {};
    }
    const NumberRecord *counted = nullptr;
    int count = 0;
    for (const NumberRecord *rec : live) {
        // "At the start" uses <= because a leading "|" belongs to the number but comes before the
        // first letter or digit. The end test keeps a year that opens the line from counting as
        // its number.
        if (rec->start >= runEnd || (rec->start <= firstToken && rec->end <= firstYear)) {
            counted = rec;
            ++count;
        }
    }
    // A lone record can still be a year or a rarity token, in which case its empty list is the
    // answer.
    return count == 1 ? counted->out : QStringList();
}

// Each step can reject the line: a foreign marker, a misplaced number pair, no year, a short
// credit or no candidate. The first candidate becomes the number and the rest its alternatives, so
// "I23" gives 23 with 123 as the alternative.
std::optional<RetroRead> parseRetroCorner(const QString &bottomText)
{
    static const QRegularExpression box(u"(?<![0-9])[0-9]{1,2}\\s*/\\s*[0-9]{1,2}(?![0-9])"_s);
    QString upper = bottomText.toUpper();
    // Small pairs such as "2/2" go first. Left in, one would be taken for the number pair below
    // and reject the line.
    upper.replace(box, u" "_s);
    if (foreignLine(upper))
        return std::nullopt;
    static const QRegularExpression pair(u"(?<![0-9])[0-9]{1,4}\\s*/\\s*[0-9]{1,4}(?![0-9])"_s);
    static const QRegularExpression lead(u"^[^A-Z0-9]*"_s);
    static const QRegularExpression glued(u"^[A-Z]{1,3}$"_s);
    const auto p = pair.match(upper);
    if (p.hasMatch()) {
        const qsizetype from = lead.match(upper).capturedEnd();
        // A remaining pair is accepted only with one to three capitals glued in front and nothing
        // else before it: "A123/350" passes, while "123/350" and a pair after the credit do not.
        if (!glued.match(upper.mid(from, p.capturedStart() - from)).hasMatch())
            return std::nullopt;
    }
    // Accepts 1998 to 2049 and takes the last one, so a line whose only year is 1997 ends here.
    static const QRegularExpression ownYear(u"(?<!\\d)(199[89]|20[0-4][0-9])(?!\\d)"_s);
    const auto year = lastMatch(ownYear, upper);
    if (!year)
        return std::nullopt;
    const QString artist = _artistFrom(bottomText);
    if (asciiLetters(artist) < 5)
        return std::nullopt;
    const QStringList candidates = retroCnCandidates(upper);
    if (candidates.isEmpty())
        return std::nullopt;
    return RetroRead {candidates.first(), artist, year->captured(1).toInt(), candidates.mid(1)};
}

std::optional<Pre1998Signals> pre1998Signals(const QString &bottomText)
{
    if (bottomText.trimmed().isEmpty())
        return std::nullopt;
    // The second number needs two digits, so "2/2" does not rule the line out but "12/350" does.
    static const QRegularExpression numberPair(u"(?<![0-9])\\d{1,4}\\s*/\\s*\\d{2,4}(?![0-9])"_s);
    if (bottomText.contains(numberPair))
        return std::nullopt;
    const QString s = clue_verify::splitMergedYearRange(bottomText);
    if (const auto year = lastMatch(copyrightYearPattern(), s)) {
        const int y = year->captured(1).toInt();
        if (y < 1999 && !startsCopyrightRange(s, *year))
            return Pre1998Signals {_artistFrom(s), y};
        return std::nullopt;
    }
    const QString artist = _artistFrom(s);
    static const QRegularExpression digitRun(u"[0-9]{2,}"_s);
    // Without a year the credit needs five letters, and two digits in a row anywhere reject the
    // line: a trailing 7 passes, 17 does not.
    if (asciiLetters(artist) >= 5 && !s.contains(digitRun))
        return Pre1998Signals {artist, std::nullopt};
    return std::nullopt;
}

// Stricter than pre1998Signals in needing both year and credit, but looser in that it does not
// test for a number pair.
std::optional<Pre1998Signals> legacyEraSignals(const QString &bottomText)
{
    if (bottomText.trimmed().isEmpty())
        return std::nullopt;
    const QString s = clue_verify::splitMergedYearRange(bottomText);
    const auto year = lastMatch(copyrightYearPattern(), s);
    if (!year)
        return std::nullopt;
    const int y = year->captured(1).toInt();
    if (y < 1993 || y > 2035 || startsCopyrightRange(s, *year))
        return std::nullopt;
    const QString artist = _artistFrom(s);
    if (asciiLetters(artist) < 5)
        return std::nullopt;
    return Pre1998Signals {artist, y};
}

int legacyEraClaimYear(const std::optional<Corner> &corner, int fallback)
{
    if (!corner)
        return fallback;
    return corner->yearMax.value_or(corner->year.value_or(fallback));
}

// Each clue is gathered on its own, so a missing one does not block the others. Lines with CJK
// text or a foreign marker give none at all.
std::map<QString, QString> harvestMtgClues(const QString &bottomText)
{
    std::map<QString, QString> clues;
    if (bottomText.trimmed().isEmpty() || ocr_text::hasCjk(bottomText))
        return clues;
    const QString upper = bottomText.toUpper();
    if (foreignLine(upper))
        return clues;
    const QString s = clue_verify::splitMergedYearRange(upper);
    if (const auto year = lastMatch(copyrightYearPattern(), s)) {
        // A range whose end was misread still yields its end year: "1995-2OO3" gives 2003. If the
        // end cannot be recovered, the opening year is withheld, since it is not the card's own
        // year.
        if (const auto folded = foldedCopyrightRangeEnd(s, *year))
            clues[u"year"_s] = QString::number(*folded);
        else if (!startsCopyrightRange(s, *year))
            clues[u"year"_s] = year->captured(1);
    }
    static const QRegularExpression pair(u"(?<![0-9])([0-9]{1,4})\\s*/\\s*([0-9]{2,4})(?![0-9])"_s);
    const auto p = pair.match(s);
    if (p.hasMatch()) {
        const int n = p.captured(1).toInt();
        const int t = p.captured(2).toInt();
        // An impossible pair such as "12/10" gives no clue, and the number search is skipped too
        // because a pair was matched. Leading zeros go: "012/350" becomes "12/350".
        if (n >= 1 && t >= n)
            clues[u"pair"_s] = u"%1/%2"_s.arg(n).arg(t);
    } else {
        const QStringList candidates = retroCnCandidates(s);
        // Several readings, as from "I23", are too uncertain for a clue.
        if (candidates.size() == 1)
            clues[u"cn"_s] = candidates.first();
    }
    const QString artist = _artistFrom(bottomText);
    if (asciiLetters(artist) >= 5)
        clues[u"artist"_s] = artist;
    return clues;
}

// The cap matters because parseRetroCorner itself accepts years up to 2049.
bool weakCornerRetroRetryAdmits(const std::optional<RetroRead> &read)
{
    return read && read->year <= 2035 && retroCnIsLetterPrefixed(read->cn);
}

QString weakCornerRetroMemoKey(const RetroRead &read)
{
    QString credit;
    // Case, spaces, punctuation and digits drop out, so "Jane D'Orsey-2" and "jane dorsey" share
    // one key.
    for (QChar c : read.artist.toLower())
        if (c >= u'a' && c <= u'z')
            credit.append(c);
    return u"%1|%2|%3"_s.arg(read.year).arg(read.cn, credit);
}

}  // namespace tandrel::magic_solver_policy
