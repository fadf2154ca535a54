// Gundam code shapes, the card-in-hand filter's companions, the format read and the silver-ink
// token repair.
#include "app/model/profiles/game_profiles_gundam.h"

#include "app/model/json/packed_map_view.h"
#include "app/model/profiles/game_profiles_bandai.h"

#include <QRegularExpression>

namespace tandrel::game_profiles {
using namespace Qt::Literals::StringLiterals;

// Recognises Gundam card codes in read text and repairs misread ones. The shape tests and both
// repairs run their patterns on the form made by upperOf. The repairs build the keys a misread
// code may stand for, keep those that are held, and let the first code with a held candidate
// decide. The codeless counter keeps nothing here between calls: the caller hands back the count
// it was given. The order of this array is also the order in which silver-ink candidates are
// listed.
const std::array<QStringView, 7> kGundamTokenPrefixes = {u"T", u"R", u"RP", u"EXR", u"EXB", u"EXRP", u"EXBP"};

namespace {

// Either two characters and two set digits or their look-alikes, or one of the short prefixes. The
// lookbehind keeps a match from starting inside a word, so XGD01-001 has no code start at GD01.
const QString kCodeStart = uR"((?<![A-Z0-9])(?:[A-Z0-9]{2}[0-9OILSZB]{2}|T|RP?|EXRP?|EXBP?))"_s;

QString upperOf(const QString &text)
{
    return parserText(text).toUpper();
}

// The set prefix a misread pair of prefix glyphs stands for.
QString formatPrefix(QStringView glyphs)
{
    // Needs at least two glyphs; the caller's pattern captures exactly two.
    const QChar a = glyphs[0];
    const QChar b = glyphs[1];
    if ((a == u'S' || a == u'5' || a == u'6') && (b == u'T' || b == u'7' || b == u'1' || b == u'I')) {
        return u"ST"_s;
    }
    if (a == u'E' && (b == u'B' || b == u'8')) {
        return u"EB"_s;
    }
    // Any other pair becomes GD, even XX. This is only a guess, which the caller must check
    // against the held keys.
    return u"GD"_s;
}

// The digits a glyph of the set number may stand for.
QString gdDigitLikes(QChar c)
{
    switch (c.unicode()) {
    case u'O':
        return u"0"_s;
    case u'I':
    case u'L':
        return u"1"_s;
    case u'S':
        return u"56"_s;
    case u'B':
        return u"8"_s;
    case u'Z':
        return u"2"_s;
    case u'8':
        // An 8 may also be a misread 0, so 8I gives both 81 and 01.
        return u"80"_s;
    default:
        break;
    }
    if (c >= u'0' && c <= u'9') {
        return QString(c);
    }
    return {};
}

}  // namespace

bool isGundamCodeShape(const QString &text)
{
    // Nothing is asked of what follows the three digits, so GD01-0O7X passes while GD01-01 is a
    // digit short.
    static const QRegularExpression shape(kCodeStart + uR"(\s?-\s?[0-9O]{3})"_s);
    return shape.match(upperOf(text)).hasMatch();
}

bool isGundamBentCode(const QString &text)
{
    // The lookahead wants a letter before the first hyphen, which keeps out all-digit starts.
    // After the hyphen one digit at any distance on the line is enough, so GD01-01 passes here.
    static const QRegularExpression bent(u"(?=[^-]*[A-Z])"_s + kCodeStart + uR"(\s?-.*\d)"_s);
    return bent.match(upperOf(text)).hasMatch();
}

bool silverInkSp(const QString &text)
{
    static const QRegularExpression sp(u"(^|[^A-Z0-9])SP([^A-Z0-9]|$)"_s);
    return sp.match(upperOf(text)).hasMatch();
}

CodelessArm armCodelessEffect(bool gundam, bool codeRead, const QString &text, int count, bool cardPresent)
{
    if (!gundam || codeRead || !cardPresent) {
        return {0, false};
    }
    const QString trimmed = parserText(text).trimmed();
    const bool sp = silverInkSp(trimmed);
    // Text of 13 or more characters without SP breaks the run and resets the count; 12 characters
    // still count as a short frame.
    if (trimmed.size() >= 13 && !sp) {
        return {0, false};
    }
    // With count 0 a short frame returns 1 unarmed; with count 1 it arms and returns 0, so the
    // next arming without SP needs two short frames again.
    if (sp || count + 1 >= 2) {
        return {0, true};
    }
    return {count + 1, false};
}

std::optional<GameRead> gundamFormatRead(const QString &text, const KnownKey &has)
{
    static const QRegularExpression code(uR"((?<![A-Z0-9])([A-Z0-9]{2})([0-9OILSZB]{2})-([0-9O]{3}))"_s);
    const QString upper = upperOf(text);
    QRegularExpressionMatchIterator it = code.globalMatch(upper);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString prefix = formatPrefix(m.capturedView(1));
        const QString firsts = gdDigitLikes(m.capturedView(2)[0]);
        const QString seconds = gdDigitLikes(m.capturedView(2)[1]);
        if (firsts.isEmpty() || seconds.isEmpty()) {
            continue;
        }
        // The number is put into digits before the lookup, so 0O2 can find a key ending in 002.
        const QString number = _digits(m.captured(3));
        QStringList candidates;
        // Tries each pairing of the two digit readings: GD8I-001 gives GD81-001 and GD01-001.
        for (const QChar a : firsts) {
            for (const QChar b : seconds) {
                const QString candidate = prefix + a + b + u'-' + number;
                if (has(candidate)) {
                    candidates.append(candidate);
                }
            }
        }
        if (candidates.isEmpty()) {
            continue;
        }
        // Both cases end the whole search instead of moving to the next code: two held keys leave
        // the choice open, and a code held as read needs no rewriting.
        if (candidates.size() > 1 || candidates[0] == m.captured(1) + m.captured(2) + u'-' + number) {
            return std::nullopt;
        }
        // The rarity offset comes from a match on upper, so it must be used with that same string.
        return GameRead(candidates[0], m.captured(0),
            {.complete = true,
                .rarity = gundamRarityAfter(upper, m.capturedEnd(0)),
                .formatFrom = m.captured(1) + m.captured(2)});
    }
    return std::nullopt;
}

std::optional<SilverTokenRepair> gundamSilverTokenRepair(
    const QString &text, const JsonMap &pack, const SpRowTest &isSpRow)
{
    static const QRegularExpression token(u"(^|[^A-Z0-9])([A-Z]{2,4})-([0-9O]{2,3})(?![0-9O])"_s);
    const QString upper = upperOf(text);
    const bool sp = silverInkSp(upper);
    QRegularExpressionMatchIterator it = token.globalMatch(upper);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString letters = m.captured(2);
        const QString number = _digits(m.captured(3));
        QStringList prefixes;
        for (const QStringView prefix : kGundamTokenPrefixes) {
            // The letters read are taken as the start of a prefix: EX fits EXR, EXB, EXRP and
            // EXBP, while RP fits only RP.
            if (prefix.startsWith(letters)) {
                prefixes.append(prefix.toString());
            }
        }
        if (prefixes.isEmpty()) {
            continue;
        }
        QStringList numbers;
        if (number.size() == 3) {
            numbers.append(number);
        } else {
            // A two-digit number has lost one digit, so each digit is put in at each of the three
            // places: 01 gives 001, 021 and 010 among others. Some come up twice, as 001 does,
            // hence the duplicate check below.
            for (qsizetype at = 0; at <= number.size(); ++at) {
                for (char16_t d = u'0'; d <= u'9'; ++d) {
                    numbers.append(QString(number).insert(at, QChar(d)));
                }
            }
        }
        const QString asRead = letters + u'-' + number;
        QStringList candidates;
        for (const QString &prefix : prefixes) {
            for (const QString &n : numbers) {
                const QString candidate = prefix + u'-' + n;
                // The code as read is left out, so an intact EXRP-001 is not reported as a repair.
                if (candidate != asRead && !candidates.contains(candidate) && packHolds(pack, candidate)) {
                    candidates.append(candidate);
                }
            }
        }
        if (candidates.isEmpty()) {
            continue;
        }
        if (sp) {
            QStringList spPrints;
            for (const QString &candidate : candidates) {
                const ordered_json rows = pack[candidate];
                for (const ordered_json &row : rows) {
                    // The size check comes first, so isSpRow is only given arrays with at least
                    // two elements.
                    if (row.is_array() && row.size() >= 2 && isSpRow(row)) {
                        spPrints.append(candidate);
                        break;
                    }
                }
            }
            // Narrows only when some candidate has an SP row; otherwise the full list stays.
            if (!spPrints.isEmpty()) {
                candidates = spPrints;
            }
        }
        SilverTokenRepair repair;
        // With several candidates the key stays unset and the list carries the choice to the
        // caller.
        if (candidates.size() == 1) {
            repair.key = candidates[0];
        }
        // Built from the raw capture and not from number, so the token keeps the O of EX-O1.
        repair.token = letters + u'-' + m.captured(3);
        repair.candidates = candidates;
        return repair;
    }
    return std::nullopt;
}

}  // namespace tandrel::game_profiles
