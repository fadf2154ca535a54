// The One Piece, Gundam, Fusion World and DB Masters code parsers and their rarity readers.
#include "app/model/profiles/game_profiles_bandai.h"

#include <QRegularExpression>

#include <algorithm>

namespace tandrel::game_profiles {
using namespace Qt::Literals::StringLiterals;

// Membership is tested on whole pieces, so the order within these lists does not matter and UC is
// not mistaken for C.
const std::array<QStringView, 8> kOnePieceRarities = {u"C", u"UC", u"R", u"SR", u"SEC", u"L", u"PR", u"TR"};
const std::array<QStringView, 6> kFusionWorldRarities = {u"C", u"UC", u"R", u"SR", u"SCR", u"L"};
const std::array<QStringView, 8> kDbzMastersRarities = {u"C", u"UC", u"R", u"SR", u"SPR", u"SLR", u"SCR", u"PR"};
// Not every letter takes every plus mark: R++ and U++ are absent, and gundamRarityAfter answers
// "+?" for them.
const std::array<QStringView, 10> kGundamRarities
    = {u"C", u"U", u"R", u"LR", u"C+", u"U+", u"R+", u"LR+", u"C++", u"LR++"};

namespace {

bool contains(std::span<const QStringView> set, QStringView value)
{
    return std::find(set.begin(), set.end(), value) != set.end();
}

// The parsers' common view of their input: Unicode spaces as ASCII ones, then upper case.
QString prepared(const QString &text)
{
    // Upper-casing can change a text's length, so match offsets are valid only in this prepared
    // string; the parsers pass the same string on to the rarity readers. It is also why matched()
    // comes out in capitals for lower-case input.
    return asciiSpaces(text).toUpper();
}

// Lookaheads consume nothing, so a rarity glued to the number begins exactly at this offset and is
// still there for the rarity reader.
qsizetype endOf(const QRegularExpressionMatch &m)
{
    return m.capturedEnd(0);
}

}  // namespace

// Meant for the number parts only: run over a whole code it would turn the O of an OP prefix into
// a zero as well.
QString _digits(QStringView text)
{
    QString out = text.toString();
    for (QChar &c : out) {
        if (c == u'O' || c == u'o') {
            c = u'0';
        }
    }
    return out;
}

std::optional<GameRead> parseOnePiece(const QString &text)
{
    // The reader can drop the gap before the rarity ("OP01-001L"): a rarity glued after the number ends it too.
    static const QRegularExpression code(
        uR"(\b(?:(SP)\s*)?((?:OP|ST|EB|PRB)[0-9O]{1,2}|P)-([0-9O]{3})(?=(?:SEC|SR|UC|TR|PR|C|R|L)?(?![A-Z0-9_])))"_s);
    // Separates the letters of the set from its digits, so that OPO1 becomes OP plus O1 and then
    // OP01, with the O of the prefix kept.
    static const QRegularExpression setSplit(u"^(OP|ST|EB|PRB)(.+)$"_s);
    const QString upper = prepared(text);
    const QRegularExpressionMatch m = code.match(upper);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    QString set = m.captured(2);
    // The promo prefix P has no digits to repair and would not match setSplit.
    if (set != u"P"_s) {
        const QRegularExpressionMatch s = setSplit.match(set);
        set = s.captured(1) + _digits(s.captured(2));
    }
    const QString number = m.captured(3);
    std::optional<QString> mark;
    // The start is -1 when the optional SP group took no part, which keeps the mark absent rather
    // than empty.
    if (m.capturedStart(1) >= 0) {
        mark = m.captured(1);
    }
    // The pattern takes exactly three number characters, so each read from here is complete.
    return GameRead(set + u'-' + _digits(number), m.captured(0),
        {.complete = number.size() == 3, .rarity = rarityAfter(upper, endOf(m), kOnePieceRarities), .printMark = mark});
}

std::optional<GameRead> parseGundam(const QString &text)
{
    // Only a further digit or O is refused after the number, so GD01-0010 gives no card while a
    // glued rarity letter does not prevent a match.
    static const QRegularExpression card(uR"(\b([A-Z]{2,3})([0-9O]{2})-([0-9O]{3})(?![0-9O]))"_s);
    // Tried only when the text has no card code. It allows two or three digits, and only three
    // count as complete: T-001 is complete, EXRP-01 is not.
    static const QRegularExpression token(uR"(\b(T|RP?|EXRP?|EXBP?)-([0-9O]{2,3})(?![0-9O]))"_s);
    const QString upper = prepared(text);
    QRegularExpressionMatch m = card.match(upper);
    QString key;
    bool complete = false;
    if (m.hasMatch()) {
        key = m.captured(1) + _digits(m.captured(2)) + u'-' + _digits(m.captured(3));
        complete = m.capturedLength(3) == 3;
    } else {
        m = token.match(upper);
        if (!m.hasMatch()) {
            return std::nullopt;
        }
        key = m.captured(1) + u'-' + _digits(m.captured(2));
        complete = m.capturedLength(2) == 3;
    }
    return GameRead(key, m.captured(0), {.complete = complete, .rarity = gundamRarityAfter(upper, endOf(m))});
}

std::optional<QString> gundamRarityAfter(const QString &text, qsizetype position)
{
    static const QRegularExpression spaces(uR"(\s+)"_s);
    static const QRegularExpression letter(uR"(^[^A-Z0-9+]*(LR|[CUR])(.*)$)"_s);
    static const QRegularExpression oneDigit(u"^[0-9]$"_s);
    // Split on whitespace alone, so that plus marks and stray signs stay attached to their letter
    // and can be judged with it.
    const QStringList pieces = text.mid(position).trimmed().split(spaces, Qt::SkipEmptyParts);
    const qsizetype count = std::min<qsizetype>(pieces.size(), 3);
    for (qsizetype i = 0; i < count; ++i) {
        const QRegularExpressionMatch m = letter.match(pieces[i]);
        if (!m.hasMatch()) {
            continue;
        }
        const QString letters = m.captured(1);
        const QString rest = m.captured(2);
        if (rest.isEmpty()) {
            return letters;
        }
        if (contains(kGundamRarities, QString(letters + rest))) {
            return letters + rest;
        }
        // A single digit after the letter is dropped, so R1 gives R; R12 falls through to the
        // doubtful answer.
        if (oneDigit.match(rest).hasMatch()) {
            return letters;
        }
        // The walk ends here even if a later piece would read cleanly. In "(R)" the opening
        // bracket is skipped, but the closing one is left over and gives "+?".
        return u"+?"_s;
    }
    return std::nullopt;
}

std::optional<GameRead> parseFusionWorld(const QString &text)
{
    // The recogniser often drops the gap before the rarity ("FB01-001SR"), so a rarity may follow glued.
    static const QRegularExpression card(uR"(\b(FB|FS|SB|ST)([0-9O]{2})-([0-9O]{2,3})(?=(?:SCR|SR|UC|C|R|L)?\b))"_s);
    static const QRegularExpression promo(uR"(\bFP-([0-9O]{3})(?=(?:PR)?\b))"_s);
    static const QRegularExpression energy(uR"(\bE([0-9O]{2})-([0-9O]{2})\b)"_s);
    static const QRegularExpression energyShort(uR"(\bE-([0-9O]{2,3})\b)"_s);
    const QString upper = prepared(text);
    // The four forms are tried in a fixed order over the whole text, so a card code wins even when
    // a promo or energy code stands before it.
    if (const QRegularExpressionMatch m = card.match(upper); m.hasMatch()) {
        // FS numbers are two digits wide and the others three, so FS01-01 is complete while
        // FB01-01 is read but left incomplete.
        const qsizetype width = m.captured(1) == u"FS"_s ? 2 : 3;
        return GameRead(m.captured(1) + _digits(m.captured(2)) + u'-' + _digits(m.captured(3)), m.captured(0),
            {.complete = m.capturedLength(3) == width,
                .rarity = rarityAfter(upper, endOf(m), kFusionWorldRarities),
                .starred = fusionWorldStarAfter(upper, endOf(m))});
    }
    if (const QRegularExpressionMatch m = promo.match(upper); m.hasMatch()) {
        return GameRead(u"FP-"_s + _digits(m.captured(1)), m.captured(0), {.complete = true});
    }
    // Both energy forms leave complete at its default of false and read no rarity.
    if (const QRegularExpressionMatch m = energy.match(upper); m.hasMatch()) {
        return GameRead(u"E"_s + _digits(m.captured(1)) + u'-' + _digits(m.captured(2)), m.captured(0));
    }
    if (const QRegularExpressionMatch m = energyShort.match(upper); m.hasMatch()) {
        return GameRead(u"E-"_s + _digits(m.captured(1)), m.captured(0));
    }
    return std::nullopt;
}

bool fusionWorldStarAfter(const QString &text, qsizetype position)
{
    // Anchored at the number's end, with room for one stray piece of one or two characters before
    // the rarity: " • SR *" passes over the bullet and finds SR with its star.
    static const QRegularExpression kFwStarBadge(uR"(^\s*(?:\S{1,2}\s+)?([A-Z]{1,3})\s?[★☆*])"_s);
    const QRegularExpressionMatch m = kFwStarBadge.match(text.mid(position));
    // The pattern accepts up to three capitals of any kind, so the list test is what turns down
    // "XY★".
    return m.hasMatch() && contains(kFusionWorldRarities, m.captured(1));
}

std::optional<GameRead> parseDbzMasters(const QString &text)
{
    // A rarity may follow glued to the number, as in parseFusionWorld.
    static const QRegularExpression card(
        uR"(\b(BT|DB|EB|EX|SD|TB|XD)([0-9O]{1,2})-(EM)?([0-9O]{2,3})(?=(?:SPR|SLR|SCR|SR|UC|PR|C|R)?\b))"_s);
    static const QRegularExpression promo(uR"(\bP-([0-9O]{3})(?=(?:PR)?\b))"_s);
    static const QRegularExpression mark(uR"(\bM-([0-9O]{2})\b)"_s);
    const QString upper = prepared(text);
    if (const QRegularExpressionMatch m = card.match(upper); m.hasMatch()) {
        const QString prefix = m.captured(1);
        const bool em = m.capturedStart(3) >= 0;
        // EM numbers are two digits wide whatever the prefix; otherwise BT, DB and TB take three
        // and the rest two. BT1-EM01 and BT1-001 are complete, BT1-01 and EB1-001 are not.
        const qsizetype width = em ? 2 : (prefix == u"BT"_s || prefix == u"DB"_s || prefix == u"TB"_s) ? 3 : 2;
        return GameRead(prefix + _digits(m.captured(2)) + u'-' + (em ? u"EM"_s : QString()) + _digits(m.captured(4)),
            m.captured(0),
            {.complete = m.capturedLength(4) == width, .rarity = rarityAfter(upper, endOf(m), kDbzMastersRarities)});
    }
    // Unlike the Fusion World promo, this one reads its rarity and leaves complete false.
    if (const QRegularExpressionMatch m = promo.match(upper); m.hasMatch()) {
        return GameRead(u"P-"_s + _digits(m.captured(1)), m.captured(0),
            {.rarity = rarityAfter(upper, endOf(m), kDbzMastersRarities)});
    }
    if (const QRegularExpressionMatch m = mark.match(upper); m.hasMatch()) {
        return GameRead(u"M-"_s + _digits(m.captured(1)), m.captured(0));
    }
    return std::nullopt;
}

std::optional<QString> rarityAfter(const QString &text, qsizetype position, std::span<const QStringView> rarities)
{
    // The plus sign is no separator, so "SR+" stays one piece and does not pass for SR.
    static const QRegularExpression separators(u"[^A-Z0-9+]+"_s);
    static const QRegularExpression trailingDigits(uR"(\d+$)"_s);
    const QStringList pieces = text.mid(position).split(separators, Qt::SkipEmptyParts);
    // The limit keeps letters farther along in the text from being taken for the rarity. A piece
    // of digits alone uses up one of the three places.
    const qsizetype count = std::min<qsizetype>(pieces.size(), 3);
    for (qsizetype i = 0; i < count; ++i) {
        const QString &piece = pieces[i];
        if (contains(rarities, piece)) {
            return piece;
        }
        const QString bare = QString(piece).remove(trailingDigits);
        // A piece made of digits only is empty once they are stripped. SCR12 becomes SCR, but
        // digits in front, as in 1SR, are not removed.
        if (!bare.isEmpty() && contains(rarities, bare)) {
            return bare;
        }
    }
    return std::nullopt;
}

}  // namespace tandrel::game_profiles
