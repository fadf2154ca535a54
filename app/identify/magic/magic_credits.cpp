// Artist credits of Magic cards.
#include "app/identify/magic/magic_credits.h"

#include "app/identify/clue/clue_verify_harvest.h"
#include "app/identify/magic/magic_copyright_years.h"
#include "app/index/magic_index.h"
#include "app/readers/lines/year_window.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel::magic_solver_policy {
namespace {

// Finds the "Illus." anchor through misreadings: up to three look-alike letters, then u or v, then
// s, so "lllus." and "IIus." also count. A stray mark such as "@r" before a capital is skipped.
// The captured name ends at the first character that is not a basic letter, a space or name
// punctuation, which is why "José Ruiz" yields "Jos".
const QRegularExpression &illusAnchor()
{
    static const QRegularExpression re(
        u"[IJTL1liftN]{1,3}[UuVv][Ss][.,]?\\s*(?:\\(\\s*[Cc]\\s*\\)\\s*|[^A-Za-z0-9\\s]\\s*)*"
        "(?:(?:[OCQG@0][rv]?|[rv])\\s*(?=[A-Z]))?([A-Za-z][A-Za-z .\\x27\\x{2019}-]{2,40})"_s);
    return re;
}

const QRegularExpression &firstMark()
{
    // The year is bounded by digits only: the recogniser often drops the gap around it ("&1994Wizards").
    static const QRegularExpression re(u"(?:\\x{00A9}|\\(C\\)|TM|\\bWIZARDS\\b|(?<!\\d)(?:19|20)\\d{2}(?!\\d))"_s,
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Unlike in `firstMark`, TM and the year need word boundaries here, so a "tm" inside a name does
// not cut it. In a name captured by `illusAnchor` only TM and WIZARDS can occur, as digits,
// brackets and © end that capture.
const QRegularExpression &cutMark()
{
    static const QRegularExpression re(u"(?:\\x{00A9}|\\(C\\)|\\bTM\\b|\\bWIZARDS\\b|\\b(?:19|20)\\d{2}\\b)"_s,
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Two to four capitalised words; one such word alone is not enough to be taken for a name.
const QRegularExpression &capitalisedRun()
{
    static const QRegularExpression re(
        u"[A-Z][A-Za-z\\x{E0}-\\x{FF}\\x27\\x{2019}.-]+(?:\\s+[A-Z][A-Za-z\\x{E0}-\\x{FF}\\x27\\x{2019}.-]+){1,3}"_s);
    return re;
}

std::optional<int> lastCreditYear(const QString &text)
{
    std::optional<int> last;
    auto it = _creditYear().globalMatch(text);
    while (it.hasNext())
        last = it.next().captured(1).toInt();
    return last;
}

}  // namespace

const QRegularExpression &_creditYear()
{
    static const QRegularExpression re(u"(?<!\\d)(19[89][0-9]|20[0-4][0-9])(?!\\d)"_s);
    return re;
}

// The whole text must be one to four capitalised words. Lines that are no credit can fit too, so a
// match means little until it is compared with a known artist.
const QRegularExpression &_bareName()
{
    static const QRegularExpression re(
        u"^[A-Z][A-Za-z\\x{E0}-\\x{FF}'\\x{2019}.-]+(?:\\s+[A-Z][A-Za-z\\x{E0}-\\x{FF}'\\x{2019}.-]+){0,3}$"_s);
    return re;
}

QString _cutAtMark(const QString &text)
{
    const auto m = cutMark().match(text);
    return m.hasMatch() ? text.left(m.capturedStart(0)) : text;
}

// Tells whether the last word is leftover noise. A single letter is; two or three capitals are,
// unless they are in the list or the word before is in capitals too. So "QX" is debris after
// "Smith" but stays after "SMITH", and "EN" stays after both.
bool _isCreditDebris(const QStringList &words)
{
    if (words.isEmpty())
        return false;
    const QString &last = words.last();
    if (last.size() == 1)
        return true;
    if (last.size() < 2 || last.size() > 3)
        return false;
    static const QRegularExpression capitals(u"^[A-Z]+$"_s);
    static const QRegularExpression capitalsDots(u"^[A-Z.]+$"_s);
    static const QStringList suffixes = {u"JR"_s, u"SR"_s, u"LEE"_s, u"RO"_s, u"WEN"_s, u"GAS"_s, u"ADI"_s, u"CHU"_s,
        u"EN"_s, u"KOH"_s, u"YU"_s, u"TEI"_s, u"YAO"_s, u"LU"_s, u"RIO"_s, u"NA"_s};
    if (!capitals.match(last).hasMatch() || suffixes.contains(last))
        return false;
    return !(words.size() >= 2 && capitalsDots.match(words[words.size() - 2]).hasMatch());
}

QString _trimName(const QString &text)
{
    static const QRegularExpression space(u"\\s+"_s);
    static const QRegularExpression other(u"[^A-Za-z .\\x27-]"_s);
    QString out = text;
    // Whitespace has to become plain spaces first; otherwise the next step would delete a line
    // break and join two words. Accented letters are deleted, not replaced: "Peña" becomes "Pea".
    out.replace(space, u" "_s);
    out.remove(other);
    out = out.trimmed();
    QStringList words = out.split(u' ');
    if (words.size() > 2 && _isCreditDebris(words)) {
        words.removeLast();
        return words.join(u' ');
    }
    return out;
}

QString _artistFrom(const QString &line)
{
    // An anchor decides alone, even if trimming leaves nothing. Without one, the name is the last
    // capitalised run before the first mark, and a line with no mark has no credit.
    const auto anchor = illusAnchor().match(line);
    if (anchor.hasMatch())
        return _trimName(_cutAtMark(anchor.captured(1)));
    const auto mark = firstMark().match(line);
    if (!mark.hasMatch())
        return QString();
    const QString before = line.left(mark.capturedStart(0));
    QString last;
    auto it = capitalisedRun().globalMatch(before);
    while (it.hasNext())
        last = it.next().captured(0);
    return last.isEmpty() ? QString() : _trimName(last);
}

bool _creditNames(const QString &name, const QString &artist, const QStringList &others, const ArtistClose &close)
{
    if (name.isEmpty() || artist.isEmpty() || !close(name, artist))
        return false;
    // One close match among the others is enough to make the name useless as evidence. Empty
    // artists are skipped.
    for (const QString &other : others)
        if (!other.isEmpty() && close(name, other))
            return false;
    return true;
}

bool artistNamedIn(const QString &name, const QString &artistField)
{
    if (MagicIndex::artistClose(name, artistField))
        return true;
    // A joint credit is tried part by part only after the whole field has failed. The word
    // boundaries around "and" keep a name such as Brandon in one piece.
    static const QRegularExpression joint(u"\\s*(?:&|\\band\\b)\\s*"_s, QRegularExpression::CaseInsensitiveOption);
    const QStringList parts = artistField.split(joint);
    if (parts.size() < 2)
        return false;
    for (const QString &part : parts)
        if (!part.isEmpty() && MagicIndex::artistClose(name, part))
            return true;
    return false;
}

std::vector<CreditFinding> numberlessCredits(const std::vector<LineConf> &lines, const QString &artist,
    const std::vector<TwinCredit> &twins, std::optional<int> year)
{
    // Kept index for index with `lines`: the reading uses the split text, while a finding returns
    // the original line.
    QStringList texts;
    for (const LineConf &line : lines)
        texts.append(clue_verify::splitMergedYearRange(line.text));
    for (const QString &text : texts) {
        auto it = _creditYear().globalMatch(text);
        while (it.hasNext())
            if (startsCopyrightRange(text, it.next()))
                return {};
    }
    QStringList twinArtists;
    for (const TwinCredit &twin : twins)
        twinArtists.append(twin.artist);
    const auto printsYear = [&](const QString &text) {
        if (!year)
            return false;
        const auto last = lastCreditYear(text);
        if (!last || !year_window::yearFits(*last, *year))
            return false;
        // A twin whose year also fits makes the year no evidence; a twin without a known year does
        // not stand in the way.
        for (const TwinCredit &twin : twins)
            if (twin.year && year_window::yearFits(*last, *twin.year))
                return false;
        return true;
    };
    std::vector<CreditFinding> out;
    for (size_t i = 0; i < lines.size(); ++i) {
        const QString name = _artistFrom(texts[qsizetype(i)]);
        // The artist is tried before the year, so a line gives at most one finding.
        if (_creditNames(name, artist, twinArtists, &MagicIndex::artistClose))
            out.push_back({u"artist"_s, lines[i]});
        else if (printsYear(texts[qsizetype(i)]))
            out.push_back({u"year"_s, lines[i]});
    }
    return out;
}

std::vector<CreditFinding> twinCreditsOf(const std::vector<LineConf> &lines, const CreditCandidate &candidate,
    const std::vector<CreditCandidate> &others, const ArtistOf &artistOf)
{
    const QString artist = artistOf(candidate.set, candidate.cn);
    QStringList otherArtists;
    // `others` may contain the candidate itself. Without this test its own artist would count as a
    // rival and cancel every match.
    for (const CreditCandidate &other : others)
        if (other.id != candidate.id)
            otherArtists.append(artistOf(other.set, other.cn));
    std::vector<CreditFinding> out;
    for (const LineConf &line : lines) {
        QString name = _artistFrom(line.text);
        // A line without anchor or mark is still tried if it is nothing but a name;
        // `numberlessCredits` has no such step.
        if (name.isEmpty()) {
            const QString trimmed = line.text.trimmed();
            if (_bareName().match(trimmed).hasMatch())
                name = _trimName(trimmed);
        }
        if (_creditNames(name, artist, otherArtists, &artistNamedIn))
            out.push_back({u"artist"_s, line});
    }
    return out;
}

std::vector<CreditFinding> twinCreditsOf(const std::vector<LineConf> &lines, const CreditCandidate &candidate,
    const std::vector<CreditCandidate> &others, const MagicIndex &index)
{
    return twinCreditsOf(
        lines, candidate, others, [&index](const QString &set, const QString &cn) { return index.artist(set, cn); });
}

}  // namespace tandrel::magic_solver_policy
