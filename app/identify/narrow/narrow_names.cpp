// Name agreement between the name-zone lines and a listed name.
#include "app/identify/narrow/narrow_names.h"

#include "app/identify/narrow/narrow_patience.h"
#include "app/identify/solver/single_read.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

QString describe(NameAgreement agreement)
{
    switch (agreement) {
    case NameAgreement::exact:
        return u"NameAgreement.exact"_s;
    case NameAgreement::contained:
        return u"NameAgreement.contained"_s;
    case NameAgreement::fuzzy:
        return u"NameAgreement.fuzzy"_s;
    // With no default label, compilers can warn when a new grade lacks its case; none falls
    // through to the final return.
    case NameAgreement::none:
        break;
    }
    return u"NameAgreement.none"_s;
}

namespace narrow {

namespace {

struct NeverANameRow {
    // Entries must be in the form narrowFold gives, lower case and without spaces, because they
    // are compared with folded text.
    QSet<QString> words;
    // The line may be several of the words run together, not just one of them.
    bool compound = false;
    // A line that ends in a full stop is taken as rules text.
    bool period = false;
    // Lines that hold a set code, or are mostly digits, are ruled out too.
    bool codeLines = false;
};

const NeverANameRow *neverANameRow(const QString &game)
{
    // The three flags after each word set are compound, period and codeLines, in that order. A
    // game without a row has no line ruled out.
    static const QMap<QString, NeverANameRow> rows {
        {u"yugioh"_s,
            {{u"dark"_s, u"light"_s, u"earth"_s, u"water"_s, u"fire"_s, u"wind"_s, u"divine"_s, u"spell"_s, u"trap"_s,
                 u"spellcard"_s, u"trapcard"_s},
                false, false, false}},
        {u"dbzmasters"_s,
            {{u"servant"_s, u"blocker"_s, u"barrier"_s, u"critical"_s, u"deflect"_s, u"doublestrike"_s,
                 u"triplestrike"_s, u"dualattack"_s, u"revenge"_s, u"ultimate"_s, u"auto"_s, u"energyexhaust"_s,
                 u"permanent"_s},
                true, true, true}},
        {u"fusionworld"_s,
            {{u"saiyan"_s, u"earthling"_s, u"universe6"_s, u"universe7"_s, u"friezaclan"_s, u"namekian"_s,
                 u"namekiangod"_s, u"angel"_s, u"redribbonarmy"_s, u"androidredribbonarmy"_s, u"androiduniverse7"_s},
                true, false, true}},
        {u"onepiece"_s,
            {{u"odyssey"_s, u"strawhatcrew"_s, u"supernovas"_s, u"navy"_s, u"formerwhitebeardpirates"_s,
                 u"landofwanowhitebeardpirates"_s, u"landofwanoformerwhitebeardpirates"_s,
                 u"odysseywhitebeardpirates"_s},
                true, false, true}},
    };
    const auto it = rows.constFind(game);
    return it == rows.constEnd() ? nullptr : &*it;
}

const QRegularExpression &setCodeToken()
{
    // One to three capitals and two digits, then optionally up to three more digits after a hyphen
    // or space. The look-arounds keep it from matching inside a longer word or number. FB01-00123
    // still matches, on FB01 alone, because the hyphen ends that token.
    static const QRegularExpression re(u"(?<![A-Za-z0-9])[A-Z]{1,3}[0-9]{2}(?:[- ]?[0-9]{1,3})?(?![A-Za-z0-9])"_s);
    return re;
}

bool isDigitsCodeLine(const QString &text)
{
    static const QRegularExpression letters3(u"[A-Za-z]{3}"_s);
    const auto digits = std::count_if(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    // A run of three Latin letters marks a possible name, so Vegeta 123 is not a code line while
    // 1234 5678 is.
    return digits >= 3 && !letters3.match(text).hasMatch();
}

const QRegularExpression &numberSuffix()
{
    // Matches a number in brackets at the very end, with the space before it, such as the one in
    // Luffy (001).
    static const QRegularExpression re(u" \\([0-9]+\\)$"_s);
    return re;
}

const QRegularExpression &gluedTail()
{
    // What may follow a name in an exact match: nothing, up to three digits, or v or lv with up to
    // three digits. So v and lv12 pass but vmax does not.
    static const QRegularExpression re(u"^(lv|v)?[0-9]{0,3}$"_s);
    return re;
}

// Whether the folded text can be cut, start to end, into words of the set.
bool splitsIntoWords(const QString &folded, const QSet<QString> &words)
{
    // reach[i] is set when the first i characters can be cut into words. For blockercritical,
    // blocker sets reach[7] and critical then sets reach[15], the full length.
    std::vector<char> reach(size_t(folded.size()) + 1, 0);
    reach[0] = 1;
    for (qsizetype i = 0; i < folded.size(); ++i) {
        if (!reach[size_t(i)])
            continue;
        // Every word is tried at each reachable position, not just the first that fits; otherwise
        // namekiangod could stop after namekian with god left over.
        for (const QString &w : words) {
            if (!w.isEmpty() && QStringView(folded).mid(i).startsWith(w))
                reach[size_t(i + w.size())] = 1;
        }
    }
    // Empty text would count as split, since reach[0] starts set; neverAName returns before that
    // can happen.
    return reach[size_t(folded.size())] != 0;
}

QStringList foldedFaces(const QString &name)
{
    QStringList out;
    for (const QString &part : name.split(u"//"_s)) {
        const QString f = narrowFold(part);
        // An empty face must be dropped: every line starts with an empty string, so exactName
        // would accept a line such as 123.
        if (!f.isEmpty())
            out << f;
    }
    return out;
}

bool exactName(const QString &line, const QString &name)
{
    if (line == name)
        return true;
    return line.startsWith(name) && gluedTail().match(QStringView(line).mid(name.size())).hasMatch();
}

}  // namespace

bool nameCheckGame(const QString &game)
{
    return game != u"gundam"_s;
}

bool containedNameGame(const QString &game)
{
    static const QSet<QString> games {
        u"lorcana"_s, u"onepiece"_s, u"dbzmasters"_s, u"fusionworld"_s, u"fab"_s, u"riftbound"_s, u"yugioh"_s};
    return games.contains(game);
}

int _lev(const QString &a, const QString &b)
{
    // Two rows are enough: prev holds the distances for the part of a already read, cur the row
    // being filled.
    std::vector<int> prev(size_t(b.size()) + 1), cur(size_t(b.size()) + 1);
    for (size_t j = 0; j < prev.size(); ++j)
        prev[j] = int(j);
    for (qsizetype i = 0; i < a.size(); ++i) {
        cur[0] = int(i) + 1;
        for (qsizetype j = 0; j < b.size(); ++j) {
            const int sub = prev[size_t(j)] + (a[i] == b[j] ? 0 : 1);
            cur[size_t(j) + 1] = std::min({prev[size_t(j) + 1] + 1, cur[size_t(j)] + 1, sub});
        }
        // After the swap the finished row is in prev, so the result is read from there. With an
        // empty a the loop never runs and the first row gives the length of b.
        std::swap(prev, cur);
    }
    return prev[size_t(b.size())];
}

bool neverAName(const QString &game, const QString &text)
{
    const NeverANameRow *row = neverANameRow(game);
    if (!row)
        return false;
    // The period and code checks read the raw text, because folding removes the punctuation and
    // capitals they look for.
    if (row->period) {
        QString right = text;
        while (!right.isEmpty() && right.back().isSpace())
            right.chop(1);
        if (right.endsWith(u'.'))
            return true;
    }
    if (row->codeLines && (setCodeToken().match(text).hasMatch() || isDigitsCodeLine(text)))
        return true;
    const QString folded = narrowFold(text);
    if (folded.isEmpty())
        return false;
    // Without compound the whole line must be one entry: yugioh rules out Spell Card through
    // spellcard, but not Spell Trap.
    if (!row->compound)
        return row->words.contains(folded);
    return splitsIntoWords(folded, row->words);
}

NameAgreement nameAgreement(const QList<LineConf> &lines, const QString &name, const QString &game)
{
    const QStringList full = foldedFaces(name);
    QStringList stripped;
    if (containedNameGame(game)) {
        const QString trimmed = name.trimmed();
        QString cut = trimmed;
        cut.remove(numberSuffix());
        // Compared with the trimmed name, so that outer spaces alone do not pass for a removed
        // suffix.
        if (cut != trimmed) {
            for (const QString &f : foldedFaces(cut)) {
                // A face the cut left unchanged is already in full and need not be tried twice.
                if (!full.contains(f))
                    stripped << f;
            }
        }
    }
    const bool contains = containedNameGame(game);
    const double meanBar = single_read::confMean();
    const double minBar = single_read::confMin();
    NameAgreement result = NameAgreement::none;
    for (const LineConf &line : lines) {
        // Frame words are skipped before any comparison, so a card whose listed name is itself
        // such a word cannot agree through that line.
        if (neverAName(game, line.text))
            continue;
        const QString folded = narrowFold(line.text);
        if (folded.isEmpty())
            continue;
        // Returns true only for an exact match, which ends the whole search. Weaker grades are
        // stored in result and the search goes on, as a later line may be exact.
        const auto tryName = [&](const QString &n, bool isFull) -> bool {
            if (exactName(folded, n))
                return true;
            // Fuzzy needs a full name of at least four characters and a line with both scores at
            // the bars; a missing score fails. One edit is allowed, or an eighth of the name's
            // length if that is more: a 13-letter name allows one, a 28-letter name three.
            if (isFull && n.size() >= 4 && line.mean && line.min && *line.mean >= meanBar && *line.min >= minBar
                && _lev(folded, n) <= std::max<qsizetype>(1, n.size() / 8)) {
                result = NameAgreement::fuzzy;
                return false;
            }
            // Contained is set only over none, so it never replaces a fuzzy grade, whereas fuzzy
            // above does replace contained.
            if (contains && result == NameAgreement::none) {
                const bool lineShorter = folded.size() <= n.size();
                const QString &shorter = lineShorter ? folded : n;
                const QString &longer = lineShorter ? n : folded;
                // Either side may be the shorter. The minimum of four characters keeps scraps such
                // as mic from matching inside mickeymouse.
                if (shorter.size() >= 4 && longer.contains(shorter))
                    result = NameAgreement::contained;
            }
            return false;
        };
        // Names without their number suffix can be exact or contained but not fuzzy, as isFull is
        // false for them.
        for (const QString &n : stripped) {
            if (tryName(n, false))
                return NameAgreement::exact;
        }
        for (const QString &n : full) {
            if (tryName(n, true))
                return NameAgreement::exact;
        }
    }
    return result;
}

bool nameLineSpeaks(const QList<LineConf> &lines, const QString &game)
{
    return std::any_of(lines.begin(), lines.end(),
        [&](const LineConf &l) { return !neverAName(game, l.text) && narrowFold(l.text).size() >= 4 && lineClean(l); });
}

bool nameRefuses(const QList<NarrowCandidate> &candidates, const QString &game, const QList<LineConf> &lines)
{
    // The empty check matters: all_of is true for an empty list, which would turn no candidates
    // into a refusal.
    if (!nameCheckGame(game) || candidates.isEmpty() || !nameLineSpeaks(lines, game))
        return false;
    // One clean line is enough to speak, but all lines are then graded, so a weaker line that
    // agrees still saves its candidate.
    return std::all_of(candidates.begin(), candidates.end(),
        [&](const NarrowCandidate &c) { return nameAgreement(lines, c.name, game) == NameAgreement::none; });
}

bool nameHoldEnds(const std::optional<NarrowDecision> &decision, const QString &game, const NarrowPatience &patience)
{
    if (!containedNameGame(game) || !decision || !decision->hold || !narrowHolds(decision))
        return false;
    // The first two frames are grace; from the third on, the hold ends if no id has agreed.
    if (patience.frames() <= 2)
        return false;
    return !patience.anyAgreed();
}

QList<LineConf> confidentNameLines(const QList<LineConf> &lines, const std::optional<ConfidentSpec> &spec)
{
    QList<LineConf> out;
    if (!spec)
        return out;
    for (const LineConf &l : lines) {
        // Only the mean is compared with the spec, not the lowest score, and a line without a mean
        // is dropped.
        if (l.mean && *l.mean >= spec->nameMean && narrowFold(l.text).size() > 3)
            out << l;
    }
    return out;
}

}  // namespace narrow

}  // namespace tandrel
