// The Pokémon code parser, its number pairs and its set-code repairs.
#include "app/model/game_profiles_pokemon.h"

#include "app/model/key_repairs.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <array>

namespace tandrel::game_profiles {
using namespace Qt::Literals::StringLiterals;

namespace {

// The same codes twice: the list keeps the order in which they were first given, the set answers
// lookups. Both are filled together and must hold the same codes.
struct PackCodes {
    QStringList list;
    QSet<QString> set;
};

// One instance for the whole process, built at the first call and empty until setPokemonPackCodes
// fills it.
PackCodes &packCodes()
{
    static PackCodes codes;
    return codes;
}

// Nothing here ties the match to the ends of the text: a pattern passed in must carry its own ^
// and $.
bool fullMatch(const QRegularExpression &re, QStringView s) { return re.match(s).hasMatch(); }

// Callers use the length of the result as the count of digits, so a letter O stands for a misread
// zero: "TGO5" gives "O5", which counts as two.
QString digitsAndOs(QStringView s)
{
    QString out;
    for (QChar c : s) {
        if (c.isDigit() || c == u'O') {
            out.append(c);
        }
    }
    return out;
}

// Digits and O's (as zero) read as a decimal number, without leading zeros.
QString asNumber(QStringView digits)
{
    QString d = digits.toString();
    d.replace(u'O', u'0');
    qsizetype i = 0;
    // Stops before the last character, so "000" becomes "0" and not an empty text; "O45" becomes
    // "45".
    while (i + 1 < d.size() && d[i] == u'0') {
        ++i;
    }
    return d.mid(i);
}

// True for an empty rest as well, which lets a token of exactly three characters pass as its own
// window.
bool isEmn(QStringView rest)
{
    return std::all_of(rest.begin(), rest.end(), [](QChar c) { return c == u'E' || c == u'M' || c == u'N'; });
}

// Words that look like set codes by their shape. parseSpaced passes them over for the code before
// the pair, the pack code and the letter code.
constexpr std::array<QStringView, 11> kPkmRarityWords = {u"RR", u"AR",  u"SR",  u"UR",  u"TR", u"PR",
                                                         u"SAR", u"CSR", u"CHR", u"SSR", u"ACE"};
// The letters _pkmCanon accepts in front of a number; with other letters there the side is no
// number.
constexpr std::array<QStringView, 11> kPkmSidePrefixes = {u"TG", u"SV", u"RC", u"H",  u"GG", u"SWSH",
                                                          u"HGSS", u"XY", u"SM", u"BW", u"DP"};

template <size_t N> bool among(const std::array<QStringView, N> &set, QStringView value)
{
    return std::find(set.begin(), set.end(), value) != set.end();
}

// A set code that may be read with a lone number, without a total. The code is three letters long,
// because _modernBareNumberRead cuts windows of three. The glue lists the letters that may hang on
// to it, and of the markers the first markerCount are words that confirm it when they follow.
struct ModernCode {
    QStringView code;
    QStringView glue;
    std::array<QStringView, 3> markers;
    int markerCount;
    bool askOnly;
};
constexpr std::array<ModernCode, 3> kModernCodes = {{
    {u"SVP", u"EMN", {}, 0, false},
    {u"MEP", u"EMN", {}, 0, false},
    {u"SVE", u"EMNDIO", {u"IN", u"DN", u"LN"}, 3, true},
}};

// Points into the constant table, so the result stays valid for the whole run; null when the code
// is not in it.
const ModernCode *modernCode(QStringView code)
{
    for (const ModernCode &m : kModernCodes) {
        if (m.code == code) {
            return &m;
        }
    }
    return nullptr;
}

// The digits a full number has after its era letters. parseSpaced calls "DP05" complete, but
// "SWSH05" not, as that needs three.
int eraWidth(QStringView era) { return era == u"DP" || era == u"HGSS" ? 2 : 3; }

const QRegularExpression &pairShape()
{
    // Up to two strokes read after the total (I, L, | or !) are taken into the match. A further
    // letter or digit rules it out, so "045/1985" is no pair. The letters before the number are
    // captured whatever they are: "SVI045/198" matches here and is turned down later by _pkmCanon.
    static const QRegularExpression re(
        uR"(\b([A-Z]{0,4}[0-9O]{1,3}[AB]?)\s*/\s*([A-Z]{0,4}[0-9O]{1,3})([IL|!]{0,2})(?![A-Z0-9]))"_s);
    return re;
}

// Matches "ILLUS" and near misreads of it such as "LL05", which would otherwise have the shape of
// a Japanese set code.
const QRegularExpression &illusArtifact()
{
    static const QRegularExpression re(u"^I{0,2}L{1,2}[UO0][S5]$"_s);
    return re;
}

bool isIllus(QStringView s) { return fullMatch(illusArtifact(), s); }

// Needs the text in its recognised case: "Ito" is a name, while its upper-case form would pass for
// a three-letter set code.
bool isSurname(QStringView s)
{
    static const QRegularExpression re(u"^[A-Z][a-z]+$"_s);
    return fullMatch(re, s);
}

bool isCopyrightYear(QStringView s)
{
    static const QRegularExpression re(u"^[A-Z][IL1]9[0-9]{0,2}[A-Z]?$"_s);
    return fullMatch(re, s);
}

// The same guard for later years: two letters, then digits ending in 15 to 26, as in "CZ016".
bool isCopyrightYear20(QStringView s)
{
    static const QRegularExpression re(u"^[A-Z]{2}[0-9]?0?(1[5-9]|2[0-6])$"_s);
    return fullMatch(re, s);
}

// The windows a glued token may hide its three-letter code in: from its start or one character in,
// followed by nothing or at most two of E, M and N.
QStringList gluedWindows(const QString &token)
{
    QStringList out;
    for (qsizetype start : {0, 1}) {
        if (token.size() < start + 3) {
            continue;
        }
        // More than one window can pass: "SVIEN" gives "SVI" with "EN" left over and "VIE" with
        // "N" left over. The callers let the pack decide between them.
        const QStringView rest = QStringView(token).mid(start + 3);
        if (rest.size() <= 2 && isEmn(rest)) {
            out.append(token.mid(start, 3));
        }
    }
    return out;
}

// The text with a set code glued to its number ("SVI045/198", "SVIEN045/198", "HSV2a045/165C") spaced
// as the card prints it: a blank between the code and the number, and one between the total and the
// letters glued after it. The code part ends in a letter; the number is three digits or O's, or one
// or two digits. A text with nothing glued comes back unchanged.
QString spacedGluedCodes(const QString &text)
{
    // The code part is matched as short as possible but must end in a letter right before the
    // number, so "HSV2a045/" splits into "HSV2a" and "045". A side prefix is split as well:
    // "TG05/30" becomes "TG 05/30", which is why parsePokemon does not simply trust the spaced
    // text.
    static const QRegularExpression codeNumber(
        uR"((?<![A-Za-z0-9])([A-Za-z0-9]*?[A-Za-z])([0-9Oo]{3}|[0-9]{1,2})(?=\s*/))"_s);
    static const QRegularExpression totalLetters(uR"((/\s*[0-9Oo]{2,3})([A-Za-z]{1,3})(?![A-Za-z0-9]))"_s);
    QString out = text;
    out.replace(codeNumber, u"\\1 \\2"_s);
    out.replace(totalLetters, u"\\1 \\2"_s);
    return out;
}

// A read of the number pair alone: no set code in its key.
bool barePair(const GameRead &read)
{
    // A Japanese key such as "SV2/45" has the same shape as a pair, so the shape alone does not
    // settle it and jp() is asked first.
    static const QRegularExpression pair(u"^[A-Z]{0,4}[0-9]+[ab]?/[A-Z]{0,4}[0-9]+$"_s);
    return !read.jp() && fullMatch(pair, read.key());
}

// The one code on which all hits agree. The same code found twice still counts as one answer; two
// different codes give none, since nothing here can choose between them.
std::optional<QString> single(const QStringList &hits)
{
    if (hits.isEmpty()) {
        return std::nullopt;
    }
    for (const QString &h : hits) {
        if (h != hits.front()) {
            return std::nullopt;
        }
    }
    return hits.front();
}

}  // namespace

// A reference to the live list, whose contents change with the next setPokemonPackCodes; copy it
// to keep the present codes.
const QStringList &pokemonPackCodes() { return packCodes().list; }

bool pokemonPackHolds(QStringView code) { return packCodes().set.contains(code.toString()); }

// Replaces the codes held so far instead of adding to them. The new pair is built aside and moved
// in at the end, so the argument may even be the list that pokemonPackCodes returned.
void setPokemonPackCodes(const QStringList &codes)
{
    PackCodes fresh;
    for (const QString &c : codes) {
        if (!fresh.set.contains(c)) {
            fresh.set.insert(c);
            fresh.list.append(c);
        }
    }
    packCodes() = std::move(fresh);
}

// Takes the part before the first slash and keeps it if it is three letters, or digits followed by
// letters. "SVI/45" gives "SVI"; "45/198" gives nothing, and neither does a key without a slash.
// Each code comes once, in order of first appearance.
QStringList pokemonSetCodesFrom(const QStringList &keys)
{
    static const QRegularExpression letters(u"^[A-Z]{3}$"_s);
    static const QRegularExpression digitLed(u"^[0-9]+[A-Z]+$"_s);
    QStringList out;
    QSet<QString> seen;
    for (const QString &key : keys) {
        const qsizetype slash = key.indexOf(u'/');
        if (slash < 0) {
            continue;
        }
        const QString code = key.left(slash);
        if ((fullMatch(letters, code) || fullMatch(digitLed, code)) && !seen.contains(code)) {
            seen.insert(code);
            out.append(code);
        }
    }
    return out;
}

QString _shedNumeratorEn(const QString &side)
{
    // The third character must be a digit or O, so "EN045" becomes "045" while a word that merely
    // starts with EN stays whole.
    if (side.size() >= 3 && side.startsWith(u"EN"_s) && (side[2].isDigit() || side[2] == u'O')) {
        return side.mid(2);
    }
    return side;
}

// One side of a pair in the form used in keys: prefix, number without leading zeros, suffix in
// lower case. "H05A" becomes "H5a". None when the shape does not fit or the prefix is unknown.
std::optional<QString> _pkmCanon(const QString &side)
{
    static const QRegularExpression shape(u"^([A-Z]{1,4})?([0-9O]{1,3})([AB])?$"_s);
    const QRegularExpressionMatch m = shape.match(side.trimmed());
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    QString prefix = m.captured(1);
    QString digits = m.captured(2);
    // The pattern gives an O after the letters to the prefix. Here it goes back to the number as a
    // zero: "TGO5" is first split into "TGO" and "5", then becomes "TG" and "05", and ends as
    // "TG5". A lone "O" before "45" leaves no prefix at all.
    while (!prefix.isEmpty() && prefix.endsWith(u'O') && !among(kPkmSidePrefixes, prefix)) {
        prefix.chop(1);
        digits.prepend(u'0');
    }
    if (!prefix.isEmpty() && !among(kPkmSidePrefixes, prefix)) {
        return std::nullopt;
    }
    return prefix + asNumber(digits) + m.captured(3).toLower();
}

// Finds a pair whose slash was not read: six digits or O's in one run, as in "045198" for 045 and
// 198. A run that touches a letter, another digit or a slash does not count.
std::optional<SlashLostMatch> pkmSlashLostMatch(const QString &upper)
{
    static const QRegularExpression shape(u"(?<![A-Z0-9/])([0-9O]{3})([0-9O]{3})(?![A-Z0-9/])"_s);
    static const QRegularExpression nonZero(u"[1-9]"_s);
    std::optional<SlashLostMatch> found;
    int counted = 0;
    QRegularExpressionMatchIterator it = shape.globalMatch(upper);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // A half made of zeros is neither a card number nor a total, so "000198" is passed over
        // and does not count as a second find.
        if (!m.captured(1).contains(nonZero) || !m.captured(2).contains(nonZero)) {
            continue;
        }
        // With two such runs there is no telling which is the pair, so neither is used.
        if (++counted > 1) {
            return std::nullopt;
        }
        found = SlashLostMatch{m.capturedStart(0), m.capturedEnd(0), m.captured(0), m.captured(1), m.captured(2)};
    }
    return found;
}

// Reads the number pair without looking for a set code. A pair with a slash comes first; the run
// with a lost slash is tried when no such pair is in the text.
std::optional<GameRead> pokemonPairRead(const QString &text)
{
    const QString upper = parserText(text).toUpper();
    const QRegularExpressionMatch m = pairShape().match(upper);
    if (m.hasMatch()) {
        const std::optional<QString> number = _pkmCanon(_shedNumeratorEn(m.captured(1)));
        const std::optional<QString> total = _pkmCanon(m.captured(2));
        // A slash pair with an unknown prefix ends the search here, without a try for a lost
        // slash. parseSpaced still learns where that pair stands, as it matches the shape itself.
        if (!number || !total) {
            return std::nullopt;
        }
        // Complete means three digits or O's on both sides: "O45/198" is, "45/198" is not, though
        // both give the key "45/198".
        const bool complete = digitsAndOs(m.captured(1)).size() == 3 && digitsAndOs(m.captured(2)).size() == 3;
        return GameRead(*number + u'/' + *total, m.captured(0), {.complete = complete});
    }
    const std::optional<SlashLostMatch> lost = pkmSlashLostMatch(upper);
    if (lost) {
        const std::optional<QString> number = _pkmCanon(lost->number);
        const std::optional<QString> total = _pkmCanon(lost->total);
        if (number && total) {
            return GameRead(*number + u'/' + *total, lost->text, {.complete = true});
        }
    }
    return std::nullopt;
}

std::optional<QString> _pokemonDigitLedCode(const QString &token)
{
    // isDigit also accepts digits of other scripts; the second test keeps to plain ASCII.
    if (token.isEmpty() || !token[0].isDigit() || token[0].unicode() > 0x7F) {
        return std::nullopt;
    }
    if (pokemonPackHolds(token)) {
        return token;
    }
    // The token as it stands has been asked first, so a held code with a real letter O wins over
    // the form with zeros. "1OA" is asked as "1OA", then as "10A".
    QString zeroed = token;
    zeroed.replace(u'O', u'0');
    if (pokemonPackHolds(zeroed)) {
        return zeroed;
    }
    return std::nullopt;
}

// Finds the set code in a run of four to six letters: "SVIEN" gives "SVI" if the pack holds that
// and not "VIE". Without pack codes there is nothing to check against, so the answer is none.
std::optional<QString> _pokemonUnglue(const QString &token)
{
    static const QRegularExpression shape(u"^[A-Z]{4,6}$"_s);
    if (pokemonPackCodes().isEmpty() || !fullMatch(shape, token)) {
        return std::nullopt;
    }
    QStringList hits;
    for (const QString &window : gluedWindows(token)) {
        if (pokemonPackHolds(window)) {
            hits.append(window);
        }
    }
    return single(hits);
}

// The counterpart of _pokemonUnglue for tokens that mix letters and digits, where a letter may
// have been misread. Each window is asked as it stands and with its repairs, and a code counts
// only if the pack holds it.
std::optional<QString> _pokemonHealCluster(const QString &token)
{
    static const QRegularExpression shape(u"^[A-Z0-9]{3,6}$"_s);
    static const QRegularExpression digit(u"[0-9]"_s);
    static const QRegularExpression letter(u"[A-Z]"_s);
    if (pokemonPackCodes().isEmpty() || !fullMatch(shape, token) || !token.contains(digit)
        || !token.contains(letter)) {
        return std::nullopt;
    }
    QStringList hits;
    for (const QString &window : gluedWindows(token)) {
        QStringList candidates{window};
        candidates += setPrefixRepairs(window);
        // All held candidates are gathered instead of stopping at the first, so that single can
        // see when two different codes are possible and give none.
        for (const QString &c : candidates) {
            if (pokemonPackHolds(c)) {
                hits.append(c);
            }
        }
    }
    return single(hits);
}

// Whether an English code is sound enough to set a Japanese one aside. "RR" with or without one
// more letter is not, being a garbled rarity mark.
bool englishCodeOutranksJp(const std::optional<QString> &code)
{
    static const QRegularExpression rarityGarble(u"^RR[A-Z]?$"_s);
    if (!code || fullMatch(rarityGarble, *code)) {
        return false;
    }
    // With no pack codes set there is nothing to check against, so a code that got this far is
    // accepted.
    if (pokemonPackCodes().isEmpty()) {
        return true;
    }
    return pokemonPackHolds(*code);
}

// The mark is a C after the number, with at most one letter on either side of it: "CSV3C" fits,
// "SV2A" does not. Cleans and upper-cases its input itself, so raw text may be passed.
bool looksLikeChineseSetCode(const QString &code)
{
    static const QRegularExpression re(u"^[A-Z]{1,3}[0-9]{1,2}[A-Z]?C[A-Z]?$"_s);
    return fullMatch(re, parserText(code).toUpper());
}

// Decides whether a repaired code may be used. A seen EN is enough; otherwise there must be a
// pair, no Japanese code, and a three-digit number that starts with zero: "045" passes, "145" and
// "05" do not.
bool _modernEnPrint(const std::optional<QString> &jpCode, const std::optional<GameRead> &pair,
                    const QString &digits, bool enSeen)
{
    if (enSeen) {
        return true;
    }
    if (jpCode || !pair || digits.size() != 3) {
        return false;
    }
    return digits[0] == u'0' || digits[0] == u'O';
}

// Reads a code of kModernCodes followed by a number without a total. "SVPEN 045" gives "SVP/45":
// the letters EN after SVP are allowed glue. "SVE IN 003" gives "SVE/3", marked as ask-only. A
// word that fails a step is passed over and the next one tried.
std::optional<GameRead> _modernBareNumberRead(const QString &upper, bool enSeen)
{
    static const QRegularExpression words(uR"(\b[A-Z]{3,6}\b)"_s);
    QRegularExpressionMatchIterator it = words.globalMatch(upper);
    while (it.hasNext()) {
        const QRegularExpressionMatch w = it.next();
        const QString word = w.captured(0);
        const ModernCode *code = modernCode(word);
        bool glued = false;
        if (!code) {
            for (qsizetype start : {0, 1}) {
                const qsizetype after = word.size() - start - 3;
                // At least one letter must be left over, since a word of exactly three letters was
                // already looked up above.
                if (after < 1 || after > 2) {
                    continue;
                }
                const ModernCode *candidate = modernCode(QStringView(word).mid(start, 3));
                const QStringView rest = QStringView(word).mid(start + 3);
                if (candidate
                    && std::all_of(rest.begin(), rest.end(), [&](QChar c) { return candidate->glue.contains(c); })) {
                    code = candidate;
                    glued = true;
                    break;
                }
            }
        }
        if (!code) {
            continue;
        }
        const QString tail = upper.mid(w.capturedEnd(0));
        QStringList markers;
        for (int i = 0; i < code->markerCount; ++i) {
            markers.append(code->markers[size_t(i)].toString());
        }
        bool markerSeen = false;
        // Without this test an empty marker list would make a pattern that matches in front of the
        // next word and so confirms the code by mistake.
        if (!markers.isEmpty()) {
            const QRegularExpression marker(uR"(^\s*(?:)"_s + markers.join(u'|') + uR"()\b)"_s);
            markerSeen = marker.match(tail).hasMatch();
        }
        // The code alone is not proof enough: it needs an EN somewhere, glued letters, or one of
        // its markers right after it.
        if (!enSeen && !glued && !markerSeen) {
            continue;
        }
        // The number must follow at once, with at most an EN or a marker between. Three digits may
        // have letters glued to them; fewer must end the word.
        const QRegularExpression number(uR"(^\s*(?:(?:)"_s + (QStringList{u"EN"_s} + markers).join(u'|')
                                        + uR"()\s+)?([0-9O]{3}(?=[A-Z])|[0-9O]{1,3}\b))"_s);
        const QRegularExpressionMatch n = number.match(tail);
        if (!n.hasMatch()) {
            continue;
        }
        return GameRead(code->code.toString() + u'/' + asNumber(n.captured(1)), word + u' ' + n.captured(1),
                        {.askOnly = code->askOnly});
    }
    return std::nullopt;
}

namespace {

// Finds the pair first, then walks the tokens once and notes the first candidate for each kind of
// code without deciding anything. The choice comes after the walk, and the order of the returns is
// the ranking: the pt read, reads without a pair, the Japanese code, the English code, the bare
// pair.
std::optional<GameRead> parseSpaced(const QString &text)
{
    static const QRegularExpression tokenRe(u"[A-Z0-9-]+"_s);
    static const QRegularExpression beforeShape(u"^[A-Z0-9]{3,6}$"_s);
    static const QRegularExpression lettersOnly(u"^[A-Z]+$"_s);
    static const QRegularExpression gluedShape(u"^[A-Z][A-Z0-9]{1,3}$"_s);
    static const QRegularExpression nonZeroDigit(u"[1-9]"_s);
    static const QRegularExpression letter(u"[A-Z]"_s);
    static const QRegularExpression chineseShape(u"^([LMS]|[A-Z]{2})[0-9]{1,3}[A-Z]{3}$"_s);
    static const QRegularExpression letterCodeShape(u"^[A-Z]{2,4}(-[A-Z]{2,4})?$"_s);
    static const QRegularExpression jpShape(u"^([LMS]|[A-Z]{2})[0-9]{1,3}[A-Z]{0,2}(-P)?$"_s);
    static const QRegularExpression strayJpShape(u"^[A-Z]([LMS]|[A-Z]{2})[0-9]{1,3}[A-Z]{0,2}$"_s);
    static const QRegularExpression jpPromo(uR"(\b0*([0-9O]{1,3})\s*/\s*([A-Z]{1,2}-P)\b)"_s);
    static const QRegularExpression era(uR"(\b(SWSH|HGSS|XY|SM|BW|DP)([0-9O]{1,3})([AB])?\b)"_s);
    static const QRegularExpression englishPair(uR"(\b([A-Z]{0,2}[0-9O]{1,3})\s*/\s*([A-Z]{0,2}[0-9O]{1,3})\b)"_s);
    static const QRegularExpression twoLetterNumber(u"^[A-Z]{2}[0-9]+$"_s);
    static const QRegularExpression decimal(u"^[0-9]+$"_s);

    const QString recognised = parserText(text);
    const QString upper = recognised.toUpper();
    // Upper-casing can lengthen a text ("ß" becomes "SS"), and then positions no longer fit the
    // recognised text. The upper-case token stands in for it in that case, and isSurname does not
    // match that.
    const bool sameLength = upper.size() == recognised.size();

    const std::optional<GameRead> pairRead = pokemonPairRead(recognised);
    bool hasPair = false;
    qsizetype pairStart = 0;
    qsizetype pairEnd = 0;
    QString numberSide;
    // Matched again for its position and number side, which a read does not give. hasPair can be
    // true while pairRead is empty, as for "SVI045/198".
    if (const QRegularExpressionMatch m = pairShape().match(upper); m.hasMatch()) {
        hasPair = true;
        pairStart = m.capturedStart(0);
        pairEnd = m.capturedEnd(0);
        numberSide = m.captured(1);
    } else if (pairRead) {
        if (const std::optional<SlashLostMatch> lost = pkmSlashLostMatch(upper)) {
            hasPair = true;
            pairStart = lost->start;
            pairEnd = lost->end;
            numberSide = lost->number;
        }
    }

    // An EN glued to the number, as in "EN045/198", counts like one standing alone.
    bool enSeen = numberSide.size() >= 3 && numberSide.startsWith(u"EN"_s)
                  && (numberSide[2].isDigit() || numberSide[2] == u'O');
    bool porSeen = false;
    std::optional<QString> gluedEn, codeBefore, heal, unglue, chinese, packCode, letterCode, jpCode;

    QRegularExpressionMatchIterator it = tokenRe.globalMatch(upper);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString token = m.captured(0);
        const qsizetype start = m.capturedStart(0);
        const qsizetype end = m.capturedEnd(0);
        const QString span = sameLength ? recognised.mid(start, end - start) : token;
        // The characters between the token and the pair; negative once the token ends after the
        // pair has begun.
        const qsizetype gapBefore = pairStart - end;
        const bool justBefore = hasPair && gapBefore >= 0 && gapBefore <= 2;

        if (hasPair) {
            // Tokens more than eight characters from the pair are taken for other text on the
            // card, and the pair's own parts are no codes. Without a pair the whole text is
            // searched.
            if (gapBefore > 8 || start - pairEnd > 8 || (start >= pairStart && end <= pairEnd)) {
                continue;
            }
        }
        if (token == u"EN"_s) {
            enSeen = true;
            continue;
        }
        if (!gluedEn && justBefore && (token.size() == 5 || token.size() == 6) && token.endsWith(u"EN"_s)) {
            const QString bare = token.chopped(2);
            if (const std::optional<QString> digitLed = _pokemonDigitLedCode(bare)) {
                // A zero in front of EN may be a misread O: "0BFEN" gives "OBF". Another digit
                // cannot be explained so, and such a token goes on to the steps below.
                gluedEn = digitLed;
            } else if (!bare.contains(nonZeroDigit) && bare.contains(letter)) {
                QString lettered = bare;
                lettered.replace(u'0', u'O');
                if (fullMatch(gluedShape, lettered) && !isIllus(lettered)) {
                    gluedEn = lettered;
                }
            }
            if (gluedEn) {
                continue;
            }
        }
        // The word right before the pair is the strongest place for a code. Three letters are
        // taken as they are, even if the pack lacks them. What comes from healing or ungluing is
        // kept apart, because it is a guess that is weighed after the walk.
        if (!codeBefore && justBefore && fullMatch(beforeShape, token) && !isIllus(token) && !isSurname(span)
            && !among(kPkmRarityWords, token)) {
            const bool allLetters = fullMatch(lettersOnly, token);
            if (!allLetters) {
                if (const std::optional<QString> digitLed = _pokemonDigitLedCode(token)) {
                    codeBefore = digitLed;
                } else if (!heal) {
                    heal = _pokemonHealCluster(token);
                }
            } else if (token.size() == 3) {
                codeBefore = token;
            } else if (!unglue) {
                unglue = _pokemonUnglue(token);
            }
        }
        // Must come before the length limit below, because a token such as "SV2ACN" has six
        // characters. Its three letters after the number are also one more than jpShape allows.
        if (!chinese && (token.size() == 5 || token.size() == 6) && !token.startsWith(u"HP"_s) && !isIllus(token)
            && fullMatch(chineseShape, token) && looksLikeChineseSetCode(token)) {
            chinese = token;
        }
        if (token.size() < 2 || token.size() > 5) {
            continue;
        }
        if (token == u"POR"_s) {
            porSeen = true;
        }
        // A code the pack holds may stand anywhere before the pair within reach, not just next to
        // it.
        if (!packCode && (!hasPair || end <= pairStart) && !among(kPkmRarityWords, token) && !isIllus(token)
            && !isSurname(span)) {
            if (const std::optional<QString> digitLed = _pokemonDigitLedCode(token)) {
                packCode = digitLed;
            } else if (pokemonPackHolds(token)) {
                packCode = token;
            }
        }
        // The weakest candidate, since any short word of letters fits. It ranks behind the pack
        // code.
        if (!letterCode && !among(kPkmRarityWords, token) && !isIllus(token) && fullMatch(letterCodeShape, token)) {
            letterCode = token;
            continue;
        }
        // "HP60" has the shape of a Japanese code too, so hit points are ruled out by their
        // letters.
        if (!jpCode && !token.startsWith(u"HP"_s) && !isIllus(token) && !isCopyrightYear(token)
            && !isCopyrightYear20(token) && fullMatch(jpShape, token)) {
            jpCode = token;
        }
        if (jpCode || token.size() <= 3) {
            continue;
        }
        // A stray letter may be read in front of the code: "GSV2A" gives "SV2A". The guards are
        // repeated on the rest, so that "IHP60" does not become "HP60".
        const QString rest = token.mid(1);
        if (rest.startsWith(u"HP"_s) || isIllus(token) || isIllus(rest) || isCopyrightYear(rest)) {
            continue;
        }
        if (fullMatch(strayJpShape, token)) {
            jpCode = rest;
        }
    }

    if (!jpCode) {
        jpCode = chinese;
    }

    std::optional<QString> english;
    bool healed = false;
    if (gluedEn) {
        // The part before EN can still have a stray letter: "XSVIEN" left "XSVI", from which "SVI"
        // is taken if the pack holds it. Otherwise the part stays as read.
        english = _pokemonUnglue(*gluedEn).value_or(*gluedEn);
        enSeen = true;
    } else if (codeBefore) {
        english = codeBefore;
    } else if (!unglue && !heal) {
        english = packCode ? packCode : letterCode;
    } else if (_modernEnPrint(jpCode, pairRead, digitsAndOs(numberSide), enSeen)) {
        if (unglue) {
            english = unglue;
        } else {
            english = heal;
            healed = true;
        }
    } else {
        // The print does not back the repaired code, so it is dropped in favour of a code that was
        // read outright.
        english = packCode ? packCode : letterCode;
    }

    // POR is also a set code in its own right. It counts as the pt mark when no EN was seen.
    if (porSeen && !enSeen) {
        if (pairRead) {
            return GameRead(pairRead->key(), pairRead->matched(), {.pt = true});
        }
        return GameRead(u"POR"_s, u"POR"_s, {.pt = true});
    }

    if (!pairRead) {
        // Without a pair the promo shapes are tried, from the most specific: "012/SV-P" gives
        // "SV-P/12", "SWSH045" gives "SWSH45", and last a modern code with a lone number.
        if (const QRegularExpressionMatch m = jpPromo.match(upper); m.hasMatch()) {
            return GameRead(m.captured(2) + u'/' + asNumber(m.captured(1)), m.captured(0), {.jp = true});
        }
        const QRegularExpressionMatch m = era.match(upper);
        if (!m.hasMatch()) {
            return _modernBareNumberRead(upper, enSeen);
        }
        const QString key = m.captured(1) + asNumber(m.captured(2)) + m.captured(3).toLower();
        return GameRead(key, m.captured(0), {.complete = m.captured(2).size() == eraWidth(m.captured(1))});
    }

    // The set code comes from the token and the number from the pair: "SV2A 045/165" gives
    // "SV2A/45", without the total. An EN anywhere in reach rules this out.
    if (jpCode && !englishCodeOutranksJp(english) && !enSeen) {
        const QString number = pairRead->key().section(u'/', 0, 0);
        GameRead read = pairRead->asJapanese({.key = *jpCode + u'/' + number});
        if (looksLikeChineseSetCode(*jpCode)) {
            read = read.copyWith({.printedLang = u"zhs"_s});
        }
        return read;
    }

    if (english) {
        const QRegularExpressionMatch m = englishPair.match(upper);
        // A number with an a or b suffix, a longer prefix or a lost slash does not fit this
        // narrower shape. The pair is then returned without the set code.
        if (!m.hasMatch()) {
            return pairRead;
        }
        QString number = _shedNumeratorEn(m.captured(1));
        number.replace(u'O', u'0');
        // Plain digits lose their leading zeros, so "045" becomes "45"; a number with letters,
        // such as "TG05", keeps them.
        if (!fullMatch(twoLetterNumber, number) && fullMatch(decimal, number)) {
            number = asNumber(number);
        }
        const ModernCode *modern = modernCode(*english);
        // Complete here means equally many digits on both sides, so "045/198" is and "45/198" is
        // not.
        return GameRead(*english + u'/' + number, m.captured(0),
                        {.complete = digitsAndOs(m.captured(1)).size() == digitsAndOs(m.captured(2)).size(),
                         .healed = healed,
                         .askOnly = modern && modern->askOnly});
    }

    // At this point neither an English nor a Japanese code was found. A number starting with zero
    // and no EN leaves the language open.
    if (!enSeen && numberSide.startsWith(u'0')) {
        return pairRead->copyWith({.ptMaybe = true});
    }
    return pairRead;
}

}  // namespace

// Reads the text as given and, if something in it is glued, once more with blanks put in.
// "SVI045/198" reads nothing at first, because SVI is no side prefix; as "SVI 045/198" it gives
// "SVI/45".
std::optional<GameRead> parsePokemon(const QString &text)
{
    const QString given = parserText(text);
    std::optional<GameRead> read = parseSpaced(given);
    const QString spaced = spacedGluedCodes(given);
    if (spaced == given) {
        return read;
    }
    // A code glued to its number reads as its spaced twin. The twin stands in where the text as given
    // read nothing, and over a bare number pair only with a set code the pack holds: the split never
    // makes a code of letters the pack does not know.
    std::optional<GameRead> unglued = parseSpaced(spaced);
    if (!unglued) {
        return read;
    }
    if (!read) {
        return unglued;
    }
    // "TG05/TG30" shows the need for the pack: its twin "TG 05/TG30" reads TG as a set code, and
    // unless the pack holds TG the first read, "TG5/TG30", stands.
    const bool heldCode = !unglued->jp() && !barePair(*unglued) && pokemonPackHolds(unglued->key().section(u'/', 0, 0));
    return barePair(*read) && heldCode ? unglued : read;
}

}  // namespace tandrel::game_profiles
