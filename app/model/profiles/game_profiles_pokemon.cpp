// The Pokémon code parser, its number pairs and its set-code repairs.
#include "app/model/profiles/game_profiles_pokemon.h"

#include "app/model/layouts/key_repairs.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <array>

namespace tandrel::game_profiles {
using namespace Qt::Literals::StringLiterals;

namespace {

// Turns recognised card text into a GameRead whose key joins a set code and a number, or holds the
// number pair alone. parsePokemon runs parseSpaced on the text as given and, where a code is glued
// to its number, again on a spaced copy, then chooses between the two reads. parseSpaced finds the
// number pair, scans the tokens near it into SpacedCodes, settles on an English code, and then
// decides between the POR, Japanese or Chinese, English and plain pair reads. The pack's codes are
// the one piece of changeable shared state: set-code repairs look candidates up there, so they
// give nothing until setPokemonPackCodes has filled it.
struct PackCodes {
    QStringList list;
    QSet<QString> set;
};

PackCodes &packCodes()
{
    static PackCodes codes;
    return codes;
}

// Adds no anchoring of its own: the match covers the whole string only because the patterns passed
// in carry ^ and $. A new pattern without them would accept a partial match.
bool fullMatch(const QRegularExpression &re, QStringView s)
{
    return re.match(s).hasMatch();
}

// Strips prefixes and suffixes so that callers can count the printed digits: "045" gives three,
// "TG05" gives two. O is kept because it may be a misread zero.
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
    // Stops one character before the end, so "000" becomes "0" and not an empty string; "O45"
    // becomes "45".
    while (i + 1 < d.size() && d[i] == u'0') {
        ++i;
    }
    return d.mid(i);
}

// True for an empty rest as well, which lets gluedWindows accept a token that ends right after its
// three-letter code.
bool isEmn(QStringView rest)
{
    return std::all_of(rest.begin(), rest.end(), [](QChar c) { return c == u'E' || c == u'M' || c == u'N'; });
}

// Short capital words that have the shape of a set code; tokens equal to one of these are refused
// as a code before the pair, a pack code or a letter code.
constexpr std::array<QStringView, 11> kPkmRarityWords
    = {u"RR", u"AR", u"SR", u"UR", u"TR", u"PR", u"SAR", u"CSR", u"CHR", u"SSR", u"ACE"};
// The letters _pkmCanon accepts in front of a card number. Any other prefix makes that side of the
// pair invalid, which is how "SVI045" is kept from passing as a number.
constexpr std::array<QStringView, 11> kPkmSidePrefixes
    = {u"TG", u"SV", u"RC", u"H", u"GG", u"SWSH", u"HGSS", u"XY", u"SM", u"BW", u"DP"};

template <size_t N> bool among(const std::array<QStringView, N> &set, QStringView value)
{
    return std::find(set.begin(), set.end(), value) != set.end();
}

struct ModernCode {
    QStringView code;
    // Letters that may trail the code inside one word, at most two of them; "SVPEN" is SVP
    // followed by E and N, both in its glue.
    QStringView glue;
    // Words that may follow the code and vouch for it without an EN marker. Only the first
    // markerCount entries are filled.
    std::array<QStringView, 3> markers;
    int markerCount;
    bool askOnly;
};
constexpr std::array<ModernCode, 3> kModernCodes = {{
    {u"SVP", u"EMN", {}, 0, false},
    {u"MEP", u"EMN", {}, 0, false},
    {u"SVE", u"EMNDIO", {u"IN", u"DN", u"LN"}, 3, true},
}};

// Needs an exact match and returns a pointer into the constant table, so it stays valid for the
// whole run; null means the code has no special handling.
const ModernCode *modernCode(QStringView code)
{
    for (const ModernCode &m : kModernCodes) {
        if (m.code == code) {
            return &m;
        }
    }
    return nullptr;
}

// The digit count at which an era code counts as complete: HGSS05 is full at two digits, SWSH045
// at three.
int eraWidth(QStringView era)
{
    return era == u"DP" || era == u"HGSS" ? 2 : 3;
}

const QRegularExpression &pairShape()
{
    // Up to two of I, L, | or ! after the total are swallowed as stray strokes, so "045/198I"
    // still matches. Any other letter or digit there rejects the pair, which is why
    // spacedGluedCodes must split "165C" first.
    static const QRegularExpression re(
        uR"(\b([A-Z]{0,4}[0-9O]{1,3}[AB]?)\s*/\s*([A-Z]{0,4}[0-9O]{1,3})([IL|!]{0,2})(?![A-Z0-9]))"_s);
    return re;
}

const QRegularExpression &illusArtifact()
{
    // Covers ILLUS and misreads of it such as "LLUS" or "ILL05", which would otherwise pass the
    // shape tests for set codes.
    static const QRegularExpression re(u"^I{0,2}L{1,2}[UO0][S5]$"_s);
    return re;
}

bool isIllus(QStringView s)
{
    return fullMatch(illusArtifact(), s);
}

// Depends on the original letter case, so it must be given the recognised text and never the
// upper-cased token.
bool isSurname(QStringView s)
{
    static const QRegularExpression re(u"^[A-Z][a-z]+$"_s);
    return fullMatch(re, s);
}

// Catches a year with a glyph stuck in front and a misread first digit: "CI996" is C, I, 9, 96.
// Without this test it would fit the Japanese code shape as CI plus 996.
bool isCopyrightYear(QStringView s)
{
    static const QRegularExpression re(u"^[A-Z][IL1]9[0-9]{0,2}[A-Z]?$"_s);
    return fullMatch(re, s);
}

// The same guard for years ending in 15 to 26: "CO024" reads as CO, 0, 24 and is refused as a
// Japanese code.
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
    static const QRegularExpression pair(u"^[A-Z]{0,4}[0-9]+[ab]?/[A-Z]{0,4}[0-9]+$"_s);
    return !read.jp() && fullMatch(pair, read.key());
}

// Gives a result only when the hits agree. The same code found through two windows still counts as
// one answer, while two different codes are ambiguous and give none.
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

// Refers to the shared list itself, so a reference kept across setPokemonPackCodes shows the new
// codes, and iterators into the old list are no longer valid.
const QStringList &pokemonPackCodes()
{
    return packCodes().list;
}

// Compares exactly, case included; callers pass upper-cased tokens, so a code stored in lower case
// would not be found by them.
bool pokemonPackHolds(QStringView code)
{
    return packCodes().set.contains(code.toString());
}

void setPokemonPackCodes(const QStringList &codes)
{
    // Built aside and moved in at the end, so the list and the set change together and the call
    // also works when it is handed the current list.
    PackCodes fresh;
    for (const QString &c : codes) {
        if (!fresh.set.contains(c)) {
            fresh.set.insert(c);
            fresh.list.append(c);
        }
    }
    packCodes() = std::move(fresh);
}

// Takes the part before the first slash. "SVI/045" gives SVI; "45/198" gives nothing because 45
// has no letters, and a key without a slash is skipped.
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

// "EN045" becomes "045". Left on, EN would be taken for a number prefix, which _pkmCanon refuses,
// and the whole pair would be lost. A digit or O must follow, so "EN" alone is returned as it is.
QString _shedNumeratorEn(const QString &side)
{
    if (side.size() >= 3 && side.startsWith(u"EN"_s) && (side[2].isDigit() || side[2] == u'O')) {
        return side.mid(2);
    }
    return side;
}

std::optional<QString> _pkmCanon(const QString &side)
{
    static const QRegularExpression shape(u"^([A-Z]{1,4})?([0-9O]{1,3})([AB])?$"_s);
    const QRegularExpressionMatch m = shape.match(side.trimmed());
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    QString prefix = m.captured(1);
    QString digits = m.captured(2);
    // The greedy prefix group also takes O's that stand for zeros. "TGO5" splits into TGO and 5;
    // the loop moves the O over as a zero, leaving TG and "05", and the result is "TG5". It stops
    // as soon as the prefix is a known one.
    while (!prefix.isEmpty() && prefix.endsWith(u'O') && !among(kPkmSidePrefixes, prefix)) {
        prefix.chop(1);
        digits.prepend(u'0');
    }
    if (!prefix.isEmpty() && !among(kPkmSidePrefixes, prefix)) {
        return std::nullopt;
    }
    return prefix + asNumber(digits) + m.captured(3).toLower();
}

// Splits a lone six-character run in half: "045198" gives 045 and 198. The run may not touch a
// letter, digit or slash, so part of a longer code is never cut out.
std::optional<SlashLostMatch> pkmSlashLostMatch(const QString &upper)
{
    static const QRegularExpression shape(u"(?<![A-Z0-9/])([0-9O]{3})([0-9O]{3})(?![A-Z0-9/])"_s);
    static const QRegularExpression nonZero(u"[1-9]"_s);
    std::optional<SlashLostMatch> found;
    int counted = 0;
    QRegularExpressionMatchIterator it = shape.globalMatch(upper);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // A half without a digit from 1 to 9 is no usable number or total; such a run is passed
        // over and does not count as a rival.
        if (!m.captured(1).contains(nonZero) || !m.captured(2).contains(nonZero)) {
            continue;
        }
        // With two plausible runs there is no telling which is the pair, so neither is used.
        if (++counted > 1) {
            return std::nullopt;
        }
        found = SlashLostMatch {m.capturedStart(0), m.capturedEnd(0), m.captured(0), m.captured(1), m.captured(2)};
    }
    return found;
}

std::optional<GameRead> pokemonPairRead(const QString &text)
{
    const QString upper = parserText(text).toUpper();
    const QRegularExpressionMatch m = pairShape().match(upper);
    if (m.hasMatch()) {
        const std::optional<QString> number = _pkmCanon(_shedNumeratorEn(m.captured(1)));
        const std::optional<QString> total = _pkmCanon(m.captured(2));
        // A pair with a slash but an unknown prefix ends the search here; the lost-slash form is
        // tried only when no slash pair matched.
        if (!number || !total) {
            return std::nullopt;
        }
        // Both sides must show three digits: 045/198 is complete, while 45/198 and TG05/TG30 are
        // not.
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

// Tries the token as it stands before turning O into 0, so a pack code that really contains an O
// wins. The result is always a code the pack holds, and the first character must be an ASCII
// digit.
std::optional<QString> _pokemonDigitLedCode(const QString &token)
{
    if (token.isEmpty() || !token[0].isDigit() || token[0].unicode() > 0x7F) {
        return std::nullopt;
    }
    if (pokemonPackHolds(token)) {
        return token;
    }
    QString zeroed = token;
    zeroed.replace(u'O', u'0');
    if (pokemonPackHolds(zeroed)) {
        return zeroed;
    }
    return std::nullopt;
}

// For "SVIEN" the windows are SVI and VIE, and only those the pack holds count. With six letters
// only the window starting at the second letter can fit, since the first would leave three letters
// over.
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

// Handles tokens that mix letters and digits; plain letters belong to _pokemonUnglue. The window
// and its setPrefixRepairs variants are looked up in the pack, and more than one distinct hit
// gives none.
std::optional<QString> _pokemonHealCluster(const QString &token)
{
    static const QRegularExpression shape(u"^[A-Z0-9]{3,6}$"_s);
    static const QRegularExpression digit(u"[0-9]"_s);
    static const QRegularExpression letter(u"[A-Z]"_s);
    if (pokemonPackCodes().isEmpty() || !fullMatch(shape, token) || !token.contains(digit) || !token.contains(letter)) {
        return std::nullopt;
    }
    QStringList hits;
    for (const QString &window : gluedWindows(token)) {
        QStringList candidates {window};
        candidates += setPrefixRepairs(window);
        for (const QString &c : candidates) {
            if (pokemonPackHolds(c)) {
                hits.append(c);
            }
        }
    }
    return single(hits);
}

// RR, alone or with one more letter, is treated as a rarity mark and never outranks. With no pack
// loaded any other code does; with one loaded, only a code it holds.
bool englishCodeOutranksJp(const std::optional<QString> &code)
{
    static const QRegularExpression rarityGarble(u"^RR[A-Z]?$"_s);
    if (!code || fullMatch(rarityGarble, *code)) {
        return false;
    }
    if (pokemonPackCodes().isEmpty()) {
        return true;
    }
    return pokemonPackHolds(*code);
}

// "SV2ACN" fits as SV, 2, A, C, N and "SV1C" as SV, 1, C. The C after the digits is what sets
// these apart from the other codes.
bool looksLikeChineseSetCode(const QString &code)
{
    static const QRegularExpression re(u"^[A-Z]{1,3}[0-9]{1,2}[A-Z]?C[A-Z]?$"_s);
    return fullMatch(re, parserText(code).toUpper());
}

// Decides whether a repaired code may be trusted as English. An EN marker settles it; otherwise
// there must be a pair, no Japanese code, and a three-digit number starting with zero, so 045
// passes and 145 does not.
bool _modernEnPrint(
    const std::optional<QString> &jpCode, const std::optional<GameRead> &pair, const QString &digits, bool enSeen)
{
    if (enSeen) {
        return true;
    }
    if (jpCode || !pair || digits.size() != 3) {
        return false;
    }
    return digits[0] == u'0' || digits[0] == u'O';
}

// Reads a listed code followed by a number with no total: "SVP EN 045" gives the key SVP/45. Words
// are tried in order, and one that fails a test leaves the later ones their chance.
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
                // At least one glue letter is required, since the exact word was already looked
                // up, and two is the most allowed.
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
        // An empty marker list would build a pattern that matches in front of any word and count
        // as a marker seen, so it is skipped.
        if (!markers.isEmpty()) {
            const QRegularExpression marker(uR"(^\s*(?:)"_s + markers.join(u'|') + uR"()\b)"_s);
            markerSeen = marker.match(tail).hasMatch();
        }
        // The three letters alone are weak evidence; glue letters, a marker or an EN seen
        // elsewhere must back them up.
        if (!enSeen && !glued && !markerSeen) {
            continue;
        }
        // The number must follow directly, with at most EN or one marker between. The first
        // alternative lets three digits run straight into letters, as in "003EN"; otherwise the
        // number must end at a word boundary.
        const QRegularExpression number(uR"(^\s*(?:(?:)"_s + (QStringList {u"EN"_s} + markers).join(u'|')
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

// Where the number pair stands in the upper-cased text, and its number side.
struct SpacedPair {
    bool hasPair = false;
    qsizetype pairStart = 0;
    qsizetype pairEnd = 0;
    QString numberSide;
};

SpacedPair findSpacedPair(const QString &upper, const std::optional<GameRead> &pairRead)
{
    SpacedPair pair;
    // The slash form is placed by shape alone, even if pokemonPairRead refused its prefix, so
    // hasPair can be true while there is no pair read. The lost-slash form is placed only when it
    // did give a read.
    if (const QRegularExpressionMatch m = pairShape().match(upper); m.hasMatch()) {
        pair.hasPair = true;
        pair.pairStart = m.capturedStart(0);
        pair.pairEnd = m.capturedEnd(0);
        pair.numberSide = m.captured(1);
    } else if (pairRead) {
        if (const std::optional<SlashLostMatch> lost = pkmSlashLostMatch(upper)) {
            pair.hasPair = true;
            pair.pairStart = lost->start;
            pair.pairEnd = lost->end;
            pair.numberSide = lost->number;
        }
    }
    return pair;
}

// What the tokens around the pair showed: the EN and POR markers and the first code of each kind.
struct SpacedCodes {
    bool enSeen = false;
    bool porSeen = false;
    // packCode, heal and unglue are codes the pack holds. codeBefore, letterCode and gluedEn may
    // be letters no pack has confirmed, which is why englishCodeOf ranks them by position and
    // marker.
    std::optional<QString> gluedEn, codeBefore, heal, unglue, chinese, packCode, letterCode, jpCode;
};

// A set code glued to the EN marker just before the pair ("SVIEN"); true when the token was taken.
bool takeGluedEnCode(SpacedCodes &codes, const QString &token, bool justBefore)
{
    static const QRegularExpression gluedShape(u"^[A-Z][A-Z0-9]{1,3}$"_s);
    static const QRegularExpression nonZeroDigit(u"[1-9]"_s);
    static const QRegularExpression letter(u"[A-Z]"_s);
    if (codes.gluedEn || !justBefore || (token.size() != 5 && token.size() != 6) || !token.endsWith(u"EN"_s)) {
        return false;
    }
    const QString bare = token.chopped(2);
    if (const std::optional<QString> digitLed = _pokemonDigitLedCode(bare)) {
        // The digit-led test comes first because the branch below refuses a bare code containing 1
        // to 9.
        codes.gluedEn = digitLed;
    } else if (!bare.contains(nonZeroDigit) && bare.contains(letter)) {
        QString lettered = bare;
        // Zeros in an otherwise lettered code are read as O: "P0REN" loses EN, and P0R becomes
        // POR.
        lettered.replace(u'0', u'O');
        if (fullMatch(gluedShape, lettered) && !isIllus(lettered)) {
            codes.gluedEn = lettered;
        }
    }
    return codes.gluedEn.has_value();
}

// A code token just before the pair: a digit-led code, a cluster to heal, three letters, or letters to
// unglue.
void takeCodeBeforePair(SpacedCodes &codes, const QString &token, const QString &span, bool justBefore)
{
    static const QRegularExpression beforeShape(u"^[A-Z0-9]{3,6}$"_s);
    static const QRegularExpression lettersOnly(u"^[A-Z]+$"_s);
    // Position is the evidence here: three letters directly before the pair are taken without
    // asking the pack. Hence the exclusions for ILLUS misreads, capitalised names and rarity
    // words, which can stand in the same spot.
    if (!codes.codeBefore && justBefore && fullMatch(beforeShape, token) && !isIllus(token) && !isSurname(span)
        && !among(kPkmRarityWords, token)) {
        const bool allLetters = fullMatch(lettersOnly, token);
        if (!allLetters) {
            if (const std::optional<QString> digitLed = _pokemonDigitLedCode(token)) {
                codes.codeBefore = digitLed;
            } else if (!codes.heal) {
                codes.heal = _pokemonHealCluster(token);
            }
        } else if (token.size() == 3) {
            codes.codeBefore = token;
        } else if (!codes.unglue) {
            codes.unglue = _pokemonUnglue(token);
        }
    }
}

// The other codes a token may be: a Chinese set code, the POR marker, a pack code before the pair, a
// letter code, a Japanese code (or one behind a stray glyph).
void takeOtherCodes(
    SpacedCodes &codes, const QString &token, const QString &span, qsizetype end, const SpacedPair &pair)
{
    static const QRegularExpression chineseShape(u"^([LMS]|[A-Z]{2})[0-9]{1,3}[A-Z]{3}$"_s);
    static const QRegularExpression letterCodeShape(u"^[A-Z]{2,4}(-[A-Z]{2,4})?$"_s);
    static const QRegularExpression jpShape(u"^([LMS]|[A-Z]{2})[0-9]{1,3}[A-Z]{0,2}(-P)?$"_s);
    static const QRegularExpression strayJpShape(u"^[A-Z]([LMS]|[A-Z]{2})[0-9]{1,3}[A-Z]{0,2}$"_s);
    // Tested before the length gate below, because these codes may be six characters long. HP is
    // excluded since hit points can look like letters and digits of a code.
    if (!codes.chinese && (token.size() == 5 || token.size() == 6) && !token.startsWith(u"HP"_s) && !isIllus(token)
        && fullMatch(chineseShape, token) && looksLikeChineseSetCode(token)) {
        codes.chinese = token;
    }
    if (token.size() < 2 || token.size() > 5) {
        return;
    }
    if (token == u"POR"_s) {
        codes.porSeen = true;
    }
    // Where a pair exists, a pack code counts only if it ends before the pair; without one, any
    // position will do.
    if (!codes.packCode && (!pair.hasPair || end <= pair.pairStart) && !among(kPkmRarityWords, token) && !isIllus(token)
        && !isSurname(span)) {
        if (const std::optional<QString> digitLed = _pokemonDigitLedCode(token)) {
            codes.packCode = digitLed;
        } else if (pokemonPackHolds(token)) {
            codes.packCode = token;
        }
    }
    if (!codes.letterCode && !among(kPkmRarityWords, token) && !isIllus(token) && fullMatch(letterCodeShape, token)) {
        codes.letterCode = token;
        return;
    }
    if (!codes.jpCode && !token.startsWith(u"HP"_s) && !isIllus(token) && !isCopyrightYear(token)
        && !isCopyrightYear20(token) && fullMatch(jpShape, token)) {
        codes.jpCode = token;
    }
    if (codes.jpCode || token.size() <= 3) {
        return;
    }
    // Drops one stray leading letter: "XSV2A" fails the Japanese shape, but its rest, SV2A, is
    // taken. The remainder goes through the exclusions again, since removing the letter can expose
    // HP or a year.
    const QString rest = token.mid(1);
    if (rest.startsWith(u"HP"_s) || isIllus(token) || isIllus(rest) || isCopyrightYear(rest)) {
        return;
    }
    if (fullMatch(strayJpShape, token)) {
        codes.jpCode = rest;
    }
}

// Every token within reach of the pair, in order; a Chinese code stands in for a missing Japanese one.
SpacedCodes scanSpacedTokens(const QString &recognised, const QString &upper, const SpacedPair &pair)
{
    static const QRegularExpression tokenRe(u"[A-Z0-9-]+"_s);
    // Upper-casing can change the length of a text, as ß becomes SS. Offsets then no longer line
    // up, so the token itself serves as the span and the capitalised-name test has no effect.
    const bool sameLength = upper.size() == recognised.size();
    const QString &numberSide = pair.numberSide;
    SpacedCodes codes;
    codes.enSeen = numberSide.size() >= 3 && numberSide.startsWith(u"EN"_s)
        && (numberSide[2].isDigit() || numberSide[2] == u'O');

    QRegularExpressionMatchIterator it = tokenRe.globalMatch(upper);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString token = m.captured(0);
        const qsizetype start = m.capturedStart(0);
        const qsizetype end = m.capturedEnd(0);
        const QString span = sameLength ? recognised.mid(start, end - start) : token;
        const qsizetype gapBefore = pair.pairStart - end;
        const bool justBefore = pair.hasPair && gapBefore >= 0 && gapBefore <= 2;

        if (pair.hasPair) {
            // Only tokens within eight characters of the pair are considered, and those lying
            // inside it are skipped so that its own prefix is not taken for a set code.
            if (gapBefore > 8 || start - pair.pairEnd > 8 || (start >= pair.pairStart && end <= pair.pairEnd)) {
                continue;
            }
        }
        // Stops here because EN also fits the letter-code shape and would take that slot.
        if (token == u"EN"_s) {
            codes.enSeen = true;
            continue;
        }
        if (takeGluedEnCode(codes, token, justBefore)) {
            continue;
        }
        takeCodeBeforePair(codes, token, span, justBefore);
        takeOtherCodes(codes, token, span, end, pair);
    }

    if (!codes.jpCode) {
        codes.jpCode = codes.chinese;
    }
    return codes;
}

// The English set code among the codes seen; a healed cluster marks the read healed.
std::optional<QString> englishCodeOf(
    SpacedCodes &codes, const std::optional<GameRead> &pairRead, const QString &numberSide, bool &healed)
{
    std::optional<QString> english;
    if (codes.gluedEn) {
        english = _pokemonUnglue(*codes.gluedEn).value_or(*codes.gluedEn);
        codes.enSeen = true;
    } else if (codes.codeBefore) {
        english = codes.codeBefore;
    } else if (!codes.unglue && !codes.heal) {
        // Also the fallback when a repair was found but the print does not look English; the
        // repaired code is then dropped.
        english = codes.packCode ? codes.packCode : codes.letterCode;
    } else if (_modernEnPrint(codes.jpCode, pairRead, digitsAndOs(numberSide), codes.enSeen)) {
        if (codes.unglue) {
            english = codes.unglue;
        } else {
            english = codes.heal;
            healed = true;
        }
    } else {
        english = codes.packCode ? codes.packCode : codes.letterCode;
    }
    return english;
}

// No number pair: a Japanese promo, an era code with its number, or a bare modern number.
std::optional<GameRead> readWithoutPair(const QString &upper, bool enSeen)
{
    static const QRegularExpression jpPromo(uR"(\b0*([0-9O]{1,3})\s*/\s*([A-Z]{1,2}-P)\b)"_s);
    static const QRegularExpression era(uR"(\b(SWSH|HGSS|XY|SM|BW|DP)([0-9O]{1,3})([AB])?\b)"_s);
    // "045/SV-P" gives the key SV-P/45. Its right side has no digits, so the ordinary pair shape
    // does not match it.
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

// The English code with the pair's number; the pair read itself when the pair does not read again.
std::optional<GameRead> englishPairRead(
    const QString &upper, const QString &english, bool healed, const std::optional<GameRead> &pairRead)
{
    static const QRegularExpression englishPair(uR"(\b([A-Z]{0,2}[0-9O]{1,3})\s*/\s*([A-Z]{0,2}[0-9O]{1,3})\b)"_s);
    static const QRegularExpression twoLetterNumber(u"^[A-Z]{2}[0-9]+$"_s);
    static const QRegularExpression decimal(u"^[0-9]+$"_s);
    const QRegularExpressionMatch m = englishPair.match(upper);
    // This pattern is narrower than pairShape: a pair with a lost slash, an A or B suffix or
    // strokes after the total does not match, and the read keeps its plain key without the set
    // code.
    if (!m.hasMatch()) {
        return pairRead;
    }
    QString number = _shedNumeratorEn(m.captured(1));
    number.replace(u'O', u'0');
    // Only a plain number loses its leading zeros: 045 becomes 45, while TG05 keeps its zero,
    // unlike in the plain pair key, where it is TG5.
    if (!fullMatch(twoLetterNumber, number) && fullMatch(decimal, number)) {
        number = asNumber(number);
    }
    const ModernCode *modern = modernCode(english);
    return GameRead(english + u'/' + number, m.captured(0),
        {.complete = digitsAndOs(m.captured(1)).size() == digitsAndOs(m.captured(2)).size(),
            .healed = healed,
            .askOnly = modern && modern->askOnly});
}

std::optional<GameRead> parseSpaced(const QString &text)
{
    const QString recognised = parserText(text);
    const QString upper = recognised.toUpper();

    const std::optional<GameRead> pairRead = pokemonPairRead(recognised);
    const SpacedPair pair = findSpacedPair(upper, pairRead);
    SpacedCodes codes = scanSpacedTokens(recognised, upper, pair);

    bool healed = false;
    const std::optional<QString> english = englishCodeOf(codes, pairRead, pair.numberSide, healed);
    // Must be read after englishCodeOf, which sets the flag when the code was glued to EN.
    const bool enSeen = codes.enSeen;

    // Without an EN marker POR marks the language and the pair keeps its plain key. With EN
    // present, POR stays available as a set code.
    if (codes.porSeen && !enSeen) {
        if (pairRead) {
            return GameRead(pairRead->key(), pairRead->matched(), {.pt = true});
        }
        return GameRead(u"POR"_s, u"POR"_s, {.pt = true});
    }

    // Reached also when a pair was found but one of its sides was refused.
    if (!pairRead) {
        return readWithoutPair(upper, enSeen);
    }

    const std::optional<QString> &jpCode = codes.jpCode;
    // A Japanese code wins unless an EN marker or a credible English code speaks against it. The
    // total is dropped: 45/165 with SV2A becomes SV2A/45.
    if (jpCode && !englishCodeOutranksJp(english) && !enSeen) {
        const QString number = pairRead->key().section(u'/', 0, 0);
        GameRead read = pairRead->asJapanese({.key = *jpCode + u'/' + number});
        if (looksLikeChineseSetCode(*jpCode)) {
            read = read.copyWith({.printedLang = u"zhs"_s});
        }
        return read;
    }

    if (english) {
        return englishPairRead(upper, *english, healed, pairRead);
    }

    // A zero-padded number with neither a code nor an EN marker leaves the language open, so the
    // read is only flagged as possible.
    if (!enSeen && pair.numberSide.startsWith(u'0')) {
        return pairRead->copyWith({.ptMaybe = true});
    }
    return pairRead;
}

}  // namespace

std::optional<GameRead> parsePokemon(const QString &text)
{
    const QString given = parserText(text);
    std::optional<GameRead> read = parseSpaced(given);
    // "SVI045/198" reads as nothing when given, since SVI is no number prefix; its twin "SVI
    // 045/198" gives SVI/45.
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
    // Splitting also parts real number prefixes, as in "TG 05/TG30". Requiring a code the pack
    // holds keeps the original TG5/TG30 from being replaced by a set code TG the pack does not
    // have.
    const bool heldCode = !unglued->jp() && !barePair(*unglued) && pokemonPackHolds(unglued->key().section(u'/', 0, 0));
    return barePair(*read) && heldCode ? unglued : read;
}

}  // namespace tandrel::game_profiles
