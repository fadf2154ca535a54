// The band census: one walk over the band's words and one over its edge grid.
#include "app/identify/magic/vintage_census.h"

#include "app/identify/clue/clue_verify_harvest.h"
#include "app/model/layouts/clue_verify_names.h"
#include "app/readers/vision/edges.h"
#include "app/recognition/core/ocr_types.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// Shares compared against a bar: a difference that prints as the bar reaches it.
constexpr double kSlack = 1e-9;

const QRegularExpression &powerToughnessBox()
{
    static const QRegularExpression re(u"^(?=[^0-9]*[0-9])[0-9TIl]{1,2}\\s*/\\s*[0-9TIl]{1,2}$"_s);
    return re;
}

// Exactly one digit and nothing else: "7" matches, "12" does not.
const QRegularExpression &loneDigit()
{
    static const QRegularExpression re(u"^[0-9]$"_s);
    return re;
}

// Misreads of the credit's anchor word, "Illus.".
const QRegularExpression &anchorShape()
{
    // One to three stroke-like characters, u or v, s, then at most one dot or comma: "Illus." and
    // "1llvs" match, "Illustrated" does not.
    static const QRegularExpression re(u"^[IJTL1lift]{1,3}[UuVv][Ss][.,]?$"_s);
    return re;
}

// The credit's anchor word with the first name glued on, the gap between them dropped ("Illus.Jane").
const QRegularExpression &gluedAnchor()
{
    // Capture 1 is the text after the anchor, "Jane" in "Illus.Jane"; isCredit accepts the word
    // only if that text is found in the credit.
    static const QRegularExpression re(u"^[IJTL1lift]{1,3}[UuVv][Ss][.,]?(.+)$"_s);
    return re;
}

// Misreads of the copyright sign.
const QRegularExpression &ringShape()
{
    // "O" and "@r" match; "OO" does not.
    static const QRegularExpression re(u"^[OCQG@0]r?$"_s);
    return re;
}

// A copyright-sign misread glued in front of a word.
const QRegularExpression &gluedSign()
{
    // Both "@Smith" and "@rSmith" capture "Smith". A bare r or v in front is also cut, so the
    // match proves nothing until the rest is found in the credit.
    static const QRegularExpression re(u"^(?:[OCQG@0][rv]?|[rv])(.+)$"_s);
    return re;
}

const QRegularExpression &publisherLine()
{
    // TM has to stand as a word of its own, while the other two match inside longer words:
    // "coastal" counts, "atm" does not.
    static const QRegularExpression re(u"WIZARDS|COAST|\\bTM\\b"_s, QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &yearPattern()
{
    // Covers 1980 to 2049 and refuses a year with another digit on either side, so "11995" does
    // not match.
    static const QRegularExpression re(u"(?<!\\d)(19[89][0-9]|20[0-4][0-9])(?!\\d)"_s);
    return re;
}

const QRegularExpression &digitRun()
{
    // The letter O may join a run as a misread zero. censusOf counts a run only if it also holds a
    // real digit: "1O3" is one run, "OO" is none.
    static const QRegularExpression re(u"[0-9O]+"_s);
    return re;
}

// This test defines what censusOf counts as residue: ASCII letters and digits plus U+00C0 to
// U+00FF. Spaces and ASCII punctuation add nothing.
bool isInk(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')
        || (u >= 0x00C0 && u <= 0x00FF);
}

bool holdsInk(const QString &text)
{
    return std::any_of(text.begin(), text.end(), isInk);
}

// The word without leading and trailing characters other than letters and digits, in upper case.
QString elKey(const QString &word)
{
    // "(3ED)." becomes "3ED". A word of punctuation alone lets from run up to to and gives an
    // empty key.
    qsizetype from = 0;
    qsizetype to = word.size();
    while (from < to && !word.at(from).isLetterOrNumber())
        ++from;
    while (to > from && !word.at(to - 1).isLetterOrNumber())
        --to;
    return word.mid(from, to - from).toUpper();
}

QString fixed2(double value)
{
    return QString::number(value, 'f', 2);
}

QString flag(bool value)
{
    return value ? u"true"_s : u"false"_s;
}

// A line or word with a non-finite edge is left out of the geometry, but its text still counts.
bool finite(const OcrRect &r)
{
    return std::isfinite(r.left) && std::isfinite(r.right) && std::isfinite(r.top) && std::isfinite(r.bottom);
}

std::optional<double> present(std::optional<double> value)
{
    if (value && std::isfinite(*value))
        return value;
    return std::nullopt;
}

// A missing, NaN or infinite value leaves the minimum as it was; the first usable value is taken
// outright.
void lower(std::optional<double> &least, std::optional<double> value)
{
    if (const auto v = present(value))
        least = least ? std::min(*least, *v) : *v;
}

// The darkness bounds (low, high) for the band's width over the card's.
std::pair<double, double> darkBounds(double bw)
{
    // At or under low, darkness costs nothing in q(); above high, the verdict cannot be a pass.
    return bw >= 0.8 ? std::pair {0.45, 0.6} : std::pair {0.2, 0.25};
}

// Tells credit words from residue. The credit is folded once, but the set codes are held by
// reference, so that set must outlive the object.
class CreditWords {
public:
    CreditWords(const QString &credit, const QSet<QString> &codes)
        : _folded(clue_verify::foldName(credit))
        , _codes(codes)
    {
    }

    // A known set code is refused before the looser tests run, so it stays residue even when its
    // letters occur in the artist's name. Empty words and words without ink count as credit, which
    // keeps stray marks out of the residue.
    bool isCredit(const QString &trimmed) const
    {
        if (trimmed.isEmpty())
            return true;
        if (_codes.contains(elKey(trimmed)))
            return false;
        if (anchorShape().match(trimmed).hasMatch() || ringShape().match(trimmed).hasMatch())
            return true;
        if (!holdsInk(trimmed))
            return true;
        if (inCredit(trimmed))
            return true;
        const QRegularExpressionMatch glued = gluedSign().match(trimmed);
        if (glued.hasMatch() && inCredit(glued.captured(1)))
            return true;
        const QRegularExpressionMatch anchored = gluedAnchor().match(trimmed);
        return anchored.hasMatch() && inCredit(anchored.captured(1));
    }

private:
    bool inCredit(const QString &text) const
    {
        // Fewer than three folded characters could turn up in a name by chance, so they are
        // refused. An empty credit contains nothing.
        const QString fold = clue_verify::foldName(text);
        return fold.size() >= 3 && !_folded.isEmpty() && _folded.contains(fold);
    }

    QString _folded;
    const QSet<QString> &_codes;
};

}  // namespace

// unknownReason and bandIsCreditOnly both need at least five; accented letters do not count.
int BandCensus::_creditLetters() const
{
    return int(std::count_if(credit.begin(), credit.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
    }));
}

// A product of four factors within 0..1, so a zero in one makes the grade zero. With bw 0.9, cov
// 0.4, residual 0, dark 0.3 and no conf it is 0.9 * 1 * 0.85 * 1 = 0.765.
double BandCensus::q() const
{
    const double coverage = std::clamp(cov * bw / 0.4, 0.0, 1.0);
    const double residue = std::clamp(1.0 - residual / 6.0, 0.0, 1.0);
    // Confidence never pulls the grade down by more than this floor: conf 0.5 scales to about 0.23
    // and is raised to 0.85.
    const double confidence = conf ? std::max(std::clamp((*conf - 0.35) / 0.65, 0.0, 1.0), 0.85) : 0.85;
    const auto [low, high] = darkBounds(bw);
    // A missing grid counts as fully dark, which brings the factor to 0. At bw 0.9 a dark of 0.5
    // gives 1 - 0.05 / 0.15, about 0.67.
    const double d = dark.value_or(1.0);
    const double darkness = d <= low ? 1.0 : std::clamp(1.0 - (d - low) / (high - low), 0.0, 1.0);
    return coverage * residue * confidence * darkness;
}

// Names the first obstacle, with the limits and order of the unknown tests in bandIsCreditOnly; a
// limit changed in one must change in the other. It does not look at the fail conditions.
QString BandCensus::unknownReason() const
{
    const double high = darkBounds(bw).second;
    if (_creditLetters() < 5)
        return u"credit unread"_s;
    if (clipped)
        return u"band clipped"_s;
    if (cov * bw < 0.24)
        return u"covCard="_s + fixed2(cov * bw);
    if (span * bw < 0.15)
        return u"spanCard="_s + fixed2(span * bw);
    if (!dark)
        return u"no structure grid"_s;
    if (*dark > high)
        return u"dark="_s + fixed2(*dark);
    if (conf && *conf < 0.35)
        return u"conf="_s + fixed2(*conf);
    const double grade = q();
    if (grade >= 0.55)
        return u"none"_s;
    return u"q="_s + fixed2(grade);
}

// Mirrors the fail test of bandIsCreditOnly. One digit run is enough, while residue is tolerated
// up to 6 characters and fails at 7.
QString BandCensus::failReason() const
{
    if (digits > 0)
        return u"digits="_s + QString::number(digits);
    if (year)
        return u"year"_s;
    if (wotc)
        return u"wotc line"_s;
    if (code)
        return u"set code"_s;
    if (residual <= 6)
        return u"none"_s;
    return u"residual="_s + QString::number(residual);
}

// cov and span are printed as shares of the band, whereas unknownReason prints them multiplied by
// bw.
QString BandCensus::note(Verdict verdict) const
{
    const auto maybe = [](const std::optional<double> &v) { return v ? fixed2(*v) : u"n/a"_s; };
    return u"residual="_s + QString::number(residual) + u" digits="_s + QString::number(digits) + u" year="_s
        + flag(year) + u" wotc="_s + flag(wotc) + u" code="_s + flag(code) + u" · cov="_s + fixed2(cov) + u" span="_s
        + fixed2(span) + u" bw="_s + fixed2(bw) + u" dark="_s + maybe(dark) + u" conf="_s + maybe(conf) + u" q="_s
        + fixed2(q()) + u" · "_s + nameOf(verdict) + (clipped ? u" (clipped)"_s : QString());
}

namespace vintage_census {

// The walk over the lines gathers extents, credit edges and residue; flags and shares are derived
// afterwards. A width below 1 leaves the shares at 0 and dark unset, so the verdict cannot be a
// pass.
BandCensus censusOf(const RecognizedText &band, int width, int height, const QSet<QString> &knownSetCodes,
    const QString &credit, const EdgeGrid *grid, double bw)
{
    BandCensus c;
    c.credit = credit;
    c.bw = bw;
    const CreditWords words(credit, knownSetCodes);

    std::vector<std::pair<double, double>> extents;  // kept lines, left and right
    QString residualText;
    QStringList residualWords;
    std::optional<double> creditL;
    std::optional<double> creditR;
    std::optional<double> leastWord;
    std::optional<double> leastLine;
    for (const TextBlock &block : band.blocks) {
        for (const TextLine &line : block.lines) {
            // A line whose angle is unknown counts as upright: its words still count as residue.
            if (std::isfinite(line.angle) && std::abs(line.angle) > 40)
                continue;
            const QString text = line.text.trimmed();
            // Skipped before the rectangle is read, so such a line at the edge neither sets
            // clipped nor adds coverage.
            if (powerToughnessBox().match(text).hasMatch() || loneDigit().match(text).hasMatch())
                continue;
            const OcrRect &r = line.rect;
            if (finite(r)) {
                extents.emplace_back(r.left, r.right);
                // The sides have a margin of 2 and the bottom has none; the top is not tested. At
                // width 600, a right edge of 598 sets clipped and 597 does not.
                if (r.left <= 2 || r.right >= width - 2 || r.bottom > height)
                    c.clipped = true;
            }
            bool creditLine = false;
            for (const TextElement &word : line.elements) {
                const QString w = word.text.trimmed();
                if (powerToughnessBox().match(w).hasMatch())
                    continue;
                if (!words.isCredit(w)) {
                    // The space keeps digits of neighbouring words from joining into one run or
                    // hiding a year. The separate word list serves the set code test, which
                    // compares whole words.
                    residualText += word.text + u' ';
                    residualWords.append(w);
                    continue;
                }
                creditLine = true;
                if (finite(word.rect)) {
                    creditL = creditL ? std::min(*creditL, word.rect.left) : word.rect.left;
                    creditR = creditR ? std::max(*creditR, word.rect.right) : word.rect.right;
                }
                lower(leastWord, word.confidence);
            }
            if (creditLine)
                lower(leastLine, line.confidence);
        }
    }

    c.residual = int(std::count_if(residualText.begin(), residualText.end(), isInk));
    for (auto it = digitRun().globalMatch(residualText); it.hasNext();) {
        const QString run = it.next().captured(0);
        if (std::any_of(run.begin(), run.end(), [](QChar ch) { return ch.unicode() >= u'0' && ch.unicode() <= u'9'; }))
            ++c.digits;
    }
    // yearPattern would refuse "19931995" as it stands, because each year touches another digit;
    // hence the split first.
    c.year = yearPattern().match(clue_verify::splitMergedYearRange(residualText)).hasMatch();
    c.wotc = publisherLine().match(residualText).hasMatch();
    c.code = std::any_of(
        residualWords.begin(), residualWords.end(), [&](const QString &w) { return knownSetCodes.contains(elKey(w)); });

    if (width >= 1) {
        const double w = width;
        if (!extents.empty()) {
            // Overlapping lines are merged so that shared width counts once: 10-50, 40-90 and
            // 100-120 give 80 + 20 = 100, a cov of 0.5 at width 200.
            auto merged = extents;
            std::sort(merged.begin(), merged.end());
            double covered = 0;
            auto [from, to] = merged.front();
            for (std::size_t i = 1; i < merged.size(); ++i) {
                if (merged[i].first <= to) {
                    to = std::max(to, merged[i].second);
                    continue;
                }
                covered += std::max(0.0, to - from);
                std::tie(from, to) = merged[i];
            }
            covered += std::max(0.0, to - from);
            c.cov = std::clamp(covered / w, 0.0, 1.0);
        }
        // The span runs from the leftmost to the rightmost credit word, gaps included. With no
        // located credit word both shares stay 0.
        if (creditL && creditR) {
            c.span = std::clamp((*creditR - *creditL) / w, 0.0, 1.0);
            c.creditLeft = std::clamp(*creditL / w, 0.0, 1.0);
        }
        // A grid of another shape measured something else: no darkness rather than a misread.
        if (grid && grid->columns == EdgeGrid::kColumns && grid->rows == EdgeGrid::kRows) {
            int counted = 0;
            for (int j = 0; j < EdgeGrid::kColumns; ++j) {
                const double colLeft = w * j / EdgeGrid::kColumns;
                const double colRight = w * (j + 1) / EdgeGrid::kColumns;
                // Both comparisons are strict, so merely touching a column's border does not
                // count. At width 480 a line from 20 to 40 fills columns 2 and 3 only.
                const bool texted = std::any_of(extents.begin(), extents.end(),
                    [&](const auto &e) { return e.first < colRight && e.second > colLeft; });
                if (texted)
                    continue;
                bool ink = false;
                for (int i = 0; i < EdgeGrid::kRows && !ink; ++i)
                    ink = grid->cells[std::size_t(i * EdgeGrid::kColumns + j)] >= 0.5f;
                counted += ink ? 1 : 0;
            }
            // Divided by all columns, not just those without text: 12 inked columns of 48 give
            // 0.25.
            c.dark = double(counted) / EdgeGrid::kColumns;
        }
    }
    // Line confidences serve only when no credit word has a finite one.
    c.conf = leastWord ? leastWord : leastLine;
    return c;
}

// Fail is decided first, because foreign print counts even in a clipped or faint band. A pass in
// practice needs a residual of 2 or less: 3 already halves the grade, below the 0.55 bar, and so
// gives unknown.
Verdict bandIsCreditOnly(const BandCensus &c)
{
    if (c.digits > 0 || c.year || c.wotc || c.code || c.residual > 6)
        return Verdict::fail;
    if (c._creditLetters() <= 4 || c.clipped)
        return Verdict::unknown;
    // Multiplying by bw turns band shares into card shares: cov 0.3 goes on at bw 0.9 (0.27) but
    // stops at bw 0.7 (0.21).
    if (c.cov * c.bw < 0.24 || c.span * c.bw < 0.15)
        return Verdict::unknown;
    if (!c.dark || *c.dark > darkBounds(c.bw).second)
        return Verdict::unknown;
    if (c.conf && *c.conf < 0.35)
        return Verdict::unknown;
    return c.q() >= 0.55 ? Verdict::pass : Verdict::unknown;
}

// Either difference is enough. A census without a located credit has creditLeft 0, so it differs
// from one whose credit starts at 0.02 or further in.
bool looksDiffer(const BandCensus &a, const BandCensus &b)
{
    if (std::abs(a.cov - b.cov) >= 0.05 - kSlack)
        return true;
    return std::abs(a.creditLeft - b.creditLeft) >= 0.02 - kSlack;
}

// The comparison is case-sensitive, so the upper-case form used for knownSetCodes would find
// nothing here.
bool censusPassKeeps(const QString &setCode)
{
    static const QSet<QString> kept {u"lea"_s, u"leb"_s, u"2ed"_s, u"3ed"_s, u"arn"_s, u"atq"_s, u"ced"_s, u"cei"_s,
        u"sum"_s, u"30a"_s, u"fbb"_s, u"4bb"_s, u"ren"_s, u"rin"_s};
    return kept.contains(setCode);
}

}  // namespace vintage_census

}  // namespace tandrel
