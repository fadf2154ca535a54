/*
 * Decides which pieces of text read from a card may belong to its printed number, and scores them
 * against known numbers. Text is split into tokens, those that look like a year, HP, level,
 * damage, body measure or Pokédex number are dropped, and the rest can be compared once lookalike
 * glyphs are folded into digit classes. The comparison functions keep no state, while the title
 * lookup shares a cache behind a mutex. PartialBoard keeps the recent frames and reports a title
 * or year once it clearly leads among them.
 */
#include "app/identify/solver/partial_key.h"

#include "app/identify/solver/pokemon_species.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace tandrel {
namespace partial_key {
namespace {

using RE = QRegularExpression;

// Strips punctuation from both ends, so "(045/198)" becomes "045/198". The slash, bar and
// exclamation mark stay because a slash splits number from total and the other two fold to the
// digit 1.
const RE &trimPattern()
{
    static const RE re(QStringLiteral("^[^A-Za-z0-9/|!]+|[^A-Za-z0-9/|!]+$"));
    return re;
}

bool matches(const RE &re, const QString &text)
{
    return re.match(text).hasMatch();
}

const RE kDigit(QStringLiteral("[0-9]"));
const RE kBareNumber(QStringLiteral("^[0-9]+$"));
const RE kShortNumber(QStringLiteral("^[0-9]{1,3}$"));
const RE kDamageMark(QStringLiteral("^[+xX\u00D7\u2715*][0-9]*$"));
const RE kHpWord(QStringLiteral("^[Hh][PpFf][.:]?$"));
const RE kHpGlued(QStringLiteral("^(?:[Hh][PpFf][0-9]+|[0-9]+[Hh][PpFf])$"));
const RE kLevelWord(QStringLiteral("^L[VvYy][.:,]?$"));
const RE kLevelToken(QStringLiteral("^L[VvYy][.:,]?[0-9]*$"));
const RE kLevelWithNumber(QStringLiteral("^L[VvYy][.:,]?[0-9]+$"));
const RE kDexMarkerInside(QStringLiteral("[#\u2116]"));
const RE kDexMarkerWord(QStringLiteral("^(?:[#\u2116]|N[o0c][.:]?|N[\u00B0\u00BA.:])$"), RE::CaseInsensitiveOption);
// A separator between the N and the digits is required, so "No.025" matches but a code such as
// "N25" does not.
const RE kDexMarkerLead(
    QStringLiteral("^[^A-Za-z0-9]*N(?:[o0c]?\\s*[.:\u00B0\u00BA]|[\u00B0\u00BA])\\s*[0-9]"), RE::CaseInsensitiveOption);
const RE kBodyLead(QStringLiteral("^(?:ht|wt|weight|height)[.:]?$"), RE::CaseInsensitiveOption);
const RE kBodyUnit(QStringLiteral("^(?:lbs?|kg|ft)[.:]?$"), RE::CaseInsensitiveOption);
const RE kDecimalToken(QStringLiteral("^[^/]*[0-9OIl][.,'\"\u2019\u2032\u2033][0-9OIl][^/]*$"));
const RE kPrintYear(QStringLiteral("^[A-Za-z]?[^A-Za-z0-9]*(?:19|20)[0-9][0-9]$"));
// Accepts years with misread digits, such as "l99O" or "Z02I", and a stray 0 or O in front.
const RE kPrintYearGlyph(QStringLiteral("^[0O]?[1Il]9[0-9OIl]{2}$|^[0O]?[2Z]0[0-9OIl]{2}$"));
const RE kSpeciesWord(QStringLiteral("[\\p{L}\\p{N}']+"), RE::UseUnicodePropertiesOption);
const RE kSpace(QStringLiteral("\\s+"));

bool isAsciiLetter(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}
bool isDigitClass(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Counts real ASCII digits, not lookalikes: "O45" has two, "O4S" has one.
int digitCount(const QString &text)
{
    return int(std::count_if(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }));
}

// Prices a substitution between folded characters: 0 when equal, 0.5 for a pair that is easily
// confused, in either order, and 1 otherwise. Reading 4 for 9 costs 0.5, reading 4 for 5 costs 1.
double substitutionCost(QChar a, QChar b)
{
    if (a == b)
        return 0.0;
    static const char16_t near[][2]
        = {{u'/', u'1'}, {u'/', u'7'}, {u'3', u'8'}, {u'4', u'9'}, {u'0', u'9'}, {u'5', u'6'}};
    for (const auto &pair : near) {
        if ((a == QChar(pair[0]) && b == QChar(pair[1])) || (a == QChar(pair[1]) && b == QChar(pair[0])))
            return 0.5;
    }
    return 1.0;
}

// Text made of zeros comes back empty, so callers have to allow for an empty result.
QString withoutLeadingZeros(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i) == u'0')
        ++i;
    return text.mid(i);
}

struct Species {
    int number;
    QStringList words;
};

// Built once, on first use. The number is the name's index plus one, so the names must stay in
// Pokédex order, and they are split by the same wordsOf as titles so that the two compare equal.
const std::vector<Species> &speciesWords()
{
    static const std::vector<Species> table = [] {
        std::vector<Species> out;
        out.reserve(kSpeciesCount);
        const auto &names = speciesNames();
        for (std::size_t i = 0; i < names.size(); ++i)
            out.push_back({int(i) + 1, wordsOf(QString::fromUtf8(names[i]))});
        return out;
    }();
    return table;
}

// An empty run is never found; otherwise a name without words would match every title.
bool containsRun(const QStringList &words, const QStringList &run)
{
    if (run.isEmpty() || run.size() > words.size())
        return false;
    for (qsizetype start = 0; start + run.size() <= words.size(); ++start) {
        bool all = true;
        for (qsizetype k = 0; k < run.size() && all; ++k)
            all = words.at(start + k) == run.at(k);
        if (all)
            return true;
    }
    return false;
}

}  // namespace

QStringList partialFragments(const QString &text)
{
    const QStringList tokens = text.split(kSpace, Qt::SkipEmptyParts);
    QStringList out;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        QString cleaned = tokens.at(i);
        cleaned.remove(trimPattern());
        // Two real digits are required, and the length limits drop short reads such as "45" as
        // well as long strings.
        if (cleaned.size() < 3 || cleaned.size() > 12 || digitCount(cleaned) < 2)
            continue;
        // Neighbours are passed untrimmed, because markers such as "No." or "+" are recognised by
        // their punctuation.
        const QString previous = i > 0 ? tokens.at(i - 1) : QString();
        const QString next = i + 1 < tokens.size() ? tokens.at(i + 1) : QString();
        const QString beforePrevious = i > 1 ? tokens.at(i - 2) : QString();
        if (notAnIndex(tokens.at(i), cleaned, previous, next, beforePrevious).isEmpty())
            out.append(cleaned);
    }
    return out;
}

// Returns the reason a token cannot be a card number, or an empty string to keep it. The first
// matching rule wins, so order decides the label, though partialFragments checks just whether it
// is empty. The raw token is needed as well as the cleaned one because trimming removes marks such
// as the # of "#025".
QString notAnIndex(const QString &raw, const QString &cleaned, const QString &previous, const QString &next,
    const QString &beforePrevious)
{
    const QString p = previous.trimmed();
    const QString n = next.trimmed();
    const QString q = beforePrevious.trimmed();
    if (matches(kDexMarkerInside, raw) || matches(kDexMarkerLead, raw))
        return QStringLiteral("pokedex");
    // Covers a number two places after a level word, such as the 025 in "LV. 42 025".
    if (matches(kLevelWord, q) && matches(kShortNumber, p))
        return QStringLiteral("pokedex");
    if (matches(kPrintYear, cleaned) || matches(kPrintYearGlyph, cleaned))
        return QStringLiteral("year");
    if (matches(kDecimalToken, cleaned) || matches(kBodyLead, p) || matches(kBodyUnit, n))
        return QStringLiteral("body");
    if (matches(kDexMarkerWord, p))
        return QStringLiteral("pokedex");
    if (matches(kLevelToken, cleaned))
        return QStringLiteral("level");
    if (matches(kLevelWord, p) || matches(kLevelWithNumber, p))
        return QStringLiteral("pokedex");
    if (matches(kHpGlued, cleaned) || matches(kHpWord, n) || matches(kHpWord, p))
        return QStringLiteral("hp");
    // The remaining rules concern bare digits, so "120/198" or "XY120" is kept from here on.
    if (!matches(kBareNumber, cleaned))
        return {};
    bool ok = false;
    const qlonglong value = cleaned.size() <= 12 ? cleaned.toLongLong(&ok) : 0;
    if (!ok)
        return {};
    // A multiple of ten from 100 to 340 without a leading zero is taken as damage even with no
    // mark beside it. A lone "120" is therefore dropped, while "060" and "350" go on to the checks
    // for context.
    if (cleaned.size() == 3 && cleaned.at(0) != u'0' && value % 10 == 0 && value >= 100 && value <= 340)
        return QStringLiteral("damage");
    if (value < 10 || value > 400 || value % 10 != 0)
        return {};
    // Recovers what trimming cut off the end: raw "060+" with cleaned "060" leaves "+", which
    // marks damage.
    const qsizetype at = raw.lastIndexOf(cleaned);
    const QString rest = at >= 0 ? raw.mid(at + cleaned.size()).trimmed() : QString();
    if ((!rest.isEmpty() && matches(kDamageMark, rest)) || matches(kDamageMark, n))
        return QStringLiteral("damage");
    static const QStringList damageLead = {QStringLiteral("does"), QStringLiteral("deals"), QStringLiteral("deal"),
        QStringLiteral("do"), QStringLiteral("for")};
    static const QStringList damageTail
        = {QStringLiteral("damage"), QStringLiteral("more"), QStringLiteral("less"), QStringLiteral("dmg")};
    if (damageLead.contains(p.toLower()) || damageTail.contains(n.toLower()))
        return QStringLiteral("damage");
    return {};
}

// Folds glyphs that are easily mistaken for a digit into that digit, and upper-cases the others.
// Case can matter: B becomes 8 but b becomes 6, and G becomes 6 but g becomes 9.
QChar glyphClass(QChar c)
{
    switch (c.unicode()) {
    case u'O':
    case u'o':
    case u'D':
    case u'Q':
    case u'0':
        return u'0';
    case u'I':
    case u'l':
    case u'|':
    case u'!':
    case u'i':
    case u'L':
    case u'1':
        return u'1';
    case u'Z':
    case u'z':
    case u'2':
        return u'2';
    case u'S':
    case u's':
    case u'5':
        return u'5';
    case u'B':
    case u'8':
        return u'8';
    case u'G':
    case u'b':
    case u'6':
        return u'6';
    case u'T':
    case u'7':
        return u'7';
    case u'g':
    case u'q':
    case u'9':
        return u'9';
    case u'A':
    case u'4':
        return u'4';
    default:
        return c.toUpper();
    }
}

// Maps one character to one character, so positions in the result line up with the input;
// fragmentClasses relies on that.
QString classes(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        out.append(glyphClass(c));
    return out;
}

// Counts leading letters that do not fold to a digit. "XY45" gives 2, but "SV045" gives 0 because
// S folds to 5.
int codeLetters(const QString &text)
{
    int count = 0;
    for (QChar c : text) {
        if (!isAsciiLetter(c) || isDigitClass(glyphClass(c)))
            break;
        ++count;
    }
    return count;
}

// Without a slash, a lone letter before a digit becomes a null character, which equals nothing in
// a printed number. "H045" thus fits both "045" and "H045" at 0.75, the letter costing 1 of 4.
QString fragmentClasses(const QString &fragment)
{
    QString out = classes(fragment);
    if (!fragment.contains(u'/') && codeLetters(fragment) == 1 && out.size() > 1 && isDigitClass(out.at(1)))
        out[0] = QChar(u'\0');
    return out;
}

// Scores from 0 to 1 how well the fragment matches some stretch of the printed number. "45/19"
// scores 1 against "045/198", while "045/198" against "099/198" costs 0.5 + 1 over 7 characters,
// about 0.79. The arguments are not interchangeable, as the cost is divided by the fragment's
// length.
double fragmentFit(const QString &fragment, const QString &printed)
{
    const QString a = fragmentClasses(fragment);
    const QString b = classes(printed);
    if (a.isEmpty() || b.isEmpty())
        return 0.0;
    // One row over b: row[j] is the least cost of turning the first i characters of a into a stretch of b
    // ending at j, with any prefix of b skipped free.
    std::vector<double> row(std::size_t(b.size()) + 1, 0.0);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        // Keeps the previous row's value at j - 1, which the single array is about to overwrite.
        double diagonal = row[0];
        row[0] = double(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const double above = row[std::size_t(j)];
            // In order: drop a fragment character, skip a printed character, or substitute one for
            // the other.
            const double best = std::min(
                {above + 1.0, row[std::size_t(j - 1)] + 1.0, diagonal + substitutionCost(a.at(i - 1), b.at(j - 1))});
            diagonal = above;
            row[std::size_t(j)] = best;
        }
    }
    // Taking the least value over the whole row leaves the rest of the printed number unread at no
    // cost.
    const double cost = *std::min_element(row.cbegin(), row.cend());
    return std::max(0.0, 1.0 - cost / double(a.size()));
}

// Collects the folded number with zero or more leading code letters removed, without leading
// zeros. "XY045" gives XY045, Y045 and 45; "SV045" gives just 5V045, since S counts as a digit and
// stops the stripping. Zeros alone give an empty set.
QSet<QString> numberForms(const QString &text)
{
    QSet<QString> out;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i > 0) {
            const QChar before = text.at(i - 1);
            if (!isAsciiLetter(before) || isDigitClass(glyphClass(before)))
                break;
        }
        const QString form = withoutLeadingZeros(classes(text.mid(i)));
        if (!form.isEmpty())
            out.insert(form);
    }
    return out;
}

// Returns the folded total, not the text as read: "045/198" gives 198 and "TG12/TG30" gives 7630.
// A total under two characters, as in "45/1", counts as absent.
std::optional<QString> slashTotal(const QString &text)
{
    const QString c = classes(text);
    const qsizetype slash = c.indexOf(u'/');
    if (slash < 0)
        return std::nullopt;
    const QString total = withoutLeadingZeros(c.mid(slash + 1));
    if (total.size() < 2)
        return std::nullopt;
    return total;
}

// Number and total must each share a form, so "O45/198" equals "45/198". Text without a slash
// equals nothing, not even itself.
bool numTotEqual(const QString &a, const QString &b)
{
    const qsizetype sa = a.indexOf(u'/');
    const qsizetype sb = b.indexOf(u'/');
    if (sa < 0 || sb < 0)
        return false;
    return numberForms(a.left(sa)).intersects(numberForms(b.left(sb)))
        && numberForms(a.mid(sa + 1)).intersects(numberForms(b.mid(sb + 1)));
}

// One leading letter is ignored, so with 25 in the set "H025" and "O25" both match. Two or more
// code letters, as in "XY25", or a slash mark a card number instead.
bool fragmentIsDexNumber(const QString &fragment, const QSet<int> &dex)
{
    if (dex.isEmpty() || fragment.contains(u'/'))
        return false;
    const int letters = codeLetters(fragment);
    if (letters >= 2)
        return false;
    const QString rest = classes(fragment.mid(letters));
    if (rest.isEmpty() || !std::all_of(rest.cbegin(), rest.cend(), isDigitClass))
        return false;
    // Leading zeros only pad; what is left past nine digits is beyond any Pokédex number.
    const QString number = withoutLeadingZeros(rest);
    return number.size() <= 9 && dex.contains(number.toInt());
}

// Lower-cases and splits at anything but letters, digits and apostrophes: "Pikachu-GX" gives
// pikachu and gx.
QStringList wordsOf(const QString &text)
{
    QStringList words;
    auto it = kSpeciesWord.globalMatch(text.toLower());
    while (it.hasNext())
        words.append(it.next().captured(0));
    return words;
}

// Finds the numbers of all species whose whole name occurs in the title, so "Mewtwo" does not
// match Mew. Titles without a species are cached too, as an empty set.
QSet<int> dexNumbersOfTitle(const QString &title)
{
    // Titles repeat frame after frame; the cache is dropped whole once it grows past this many titles.
    constexpr qsizetype kMaxCachedTitles = 49999;
    static QMutex mutex;
    static QHash<QString, QSet<int>> cache;
    {
        // This lock ends with its block. The species scan runs unlocked, and the later lock would
        // deadlock if this one were still held; two threads may compute the same title, but they
        // store the same result.
        const QMutexLocker lock(&mutex);
        const auto found = cache.constFind(title);
        if (found != cache.cend())
            return found.value();
    }
    QSet<int> numbers;
    const QStringList words = wordsOf(title);
    if (!words.isEmpty()) {
        for (const Species &species : speciesWords()) {
            if (containsRun(words, species.words))
                numbers.insert(species.number);
        }
    }
    const QMutexLocker lock(&mutex);
    if (cache.size() > kMaxCachedTitles)
        cache.clear();
    cache.insert(title, numbers);
    return numbers;
}

}  // namespace partial_key

// Returns the value seen at least twice and more often than any other; blanks do not vote. {a, a,
// b} gives a, while {a, a, b, b} gives nothing, so the hash's arbitrary iteration order cannot
// affect the answer.
std::optional<QString> PartialBoard::locked(const QStringList &values)
{
    QHash<QString, int> counts;
    for (const QString &value : values) {
        if (!value.isEmpty())
            ++counts[value];
    }
    std::optional<QString> best;
    int bestCount = 0;
    int secondCount = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // The old best moves down to second place. An equal count falls to the other branch and
        // raises the second count to the best, which is how a tie shows.
        if (it.value() > bestCount) {
            secondCount = bestCount;
            bestCount = it.value();
            best = it.key();
        } else if (it.value() > secondCount) {
            secondCount = it.value();
        }
    }
    if (bestCount >= 2 && bestCount > secondCount)
        return best;
    return std::nullopt;
}

std::optional<QString> PartialBoard::lockedTitle() const
{
    QStringList titles;
    for (const PartialFrame &frame : _frames)
        titles.append(frame.title);
    return locked(titles);
}

std::optional<QString> PartialBoard::lockedYear() const
{
    QStringList years;
    for (const PartialFrame &frame : _frames)
        years.append(frame.year);
    return locked(years);
}

// Adds a frame and updates the title lock. Frames with a lower serial are ignored, and a higher
// serial goes through newCard before the frame is stored.
void PartialBoard::observe(const PartialFrame &frame)
{
    if (frame.serial < _serial)
        return;
    if (frame.serial > _serial)
        newCard(frame.serial);
    // The window is measured back from the incoming frame's time, not from a clock; a frame
    // exactly kWindowMicros old stays.
    _frames.removeIf([&](const PartialFrame &old) { return old.at < frame.at - kWindowMicros; });
    _frames.append(frame);
    const std::optional<QString> title = lockedTitle();
    // An unchanged lock keeps its start time, so the lock's duration goes on growing.
    if (title == _lastLockedTitle)
        return;
    if (title) {
        // Frames before the first one with the locked title are dropped. The title was counted
        // from these frames, so the search finds one, and the erase removes no vote for it.
        const auto first
            = std::find_if(_frames.cbegin(), _frames.cend(), [&](const PartialFrame &f) { return f.title == *title; });
        _frames.erase(_frames.cbegin(), first);
    }
    _lastLockedTitle = title;
    // The lock starts at the frame that decided it, not at the title's first appearance, and
    // losing the lock clears the time.
    _lockedAt = title ? std::optional<qint64>(frame.at) : std::nullopt;
}

}  // namespace tandrel
