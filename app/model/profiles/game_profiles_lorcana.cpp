// The Lorcana footer parser, credit reader and promo-number repairs.
#include "app/model/profiles/game_profiles_lorcana.h"

#include "app/model/json/packed_map_view.h"

#include <QRegularExpression>
#include <QSet>

namespace tandrel::game_profiles {
using namespace Qt::Literals::StringLiterals;

namespace {

bool isAsciiUpper(QChar c)
{
    return c >= u'A' && c <= u'Z';
}
bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// A key with an empty row list counts as not held, the same as one whose value is no array.
bool held(const JsonMap &pack, const QString &key)
{
    const ordered_json rows = pack[key];
    return rows.is_array() && !rows.empty();
}

}  // namespace

QString _lorcanaPromoTrailingOne(const QString &code)
{
    // A lone "I" or "L" is kept, because it may be the whole code: "5/I EN 1" reads as I/5. A code
    // led by a digit, such as "2L", is kept too.
    if (code.size() < 2 || !isAsciiUpper(code[0]) || (code.back() != u'I' && code.back() != u'L')) {
        return code;
    }
    // Checks what lies between the first and last characters. Any other sign there, as in "P-I",
    // means this is no plain code and leaves it unchanged.
    for (qsizetype i = 1; i + 1 < code.size(); ++i) {
        if (!isAsciiUpper(code[i]) && !isAsciiDigit(code[i])) {
            return code;
        }
    }
    return code.chopped(1) + u'1';
}

QList<QRegularExpressionMatch> lorcanaFooterMatches(const QString &text)
{
    // The groups are card number, total or promo code, language, and set number. The second
    // pattern keeps the same order, so a caller can read a match without knowing which pattern
    // made it.
    static const QRegularExpression footer(
        uR"(\b(\d{1,3}[a-fA-F]?)\s*/\s*([0-9A-Za-z]{1,4})\s*[•·.*>|-]*\s*(EN|FR|DE|IT)\s*[•·.*>|-]*\s*([0-9Q]{1,3})\b)"_s);
    // Takes i, I, l, | or ! as the slash, and wants a letter right behind it. In "5lP1 EN 1" the
    // number is 5 and the code P1. The digit 1 is not in the list, since it could belong to the
    // number; lorcanaSlashAsOneRepair handles it with the pack's help.
    static const QRegularExpression slashFooter(
        uR"(\b(\d{1,3})[iIl|!]([A-Z][A-Z0-9]{0,3})\s*[•·.*>|-]*\s*(EN|FR|DE|IT)\s*[•·.*>|-]*\s*([0-9Q]{1,3})\b)"_s);
    const QString clean = parserText(text);
    QList<QRegularExpressionMatch> out;
    for (const QRegularExpression *re : {&footer, &slashFooter}) {
        QRegularExpressionMatchIterator it = re->globalMatch(clean);
        while (it.hasNext()) {
            out.append(it.next());
        }
        // A footer with a real slash wins wherever it stands: "5lP1 EN 1 then 7/204 DE 2" gives
        // only the second one.
        if (!out.isEmpty()) {
            break;
        }
    }
    return out;
}

std::optional<GameRead> parseLorcana(const QString &text)
{
    static const QRegularExpression decimal(u"^[0-9]+$"_s);
    const QList<QRegularExpressionMatch> matches = lorcanaFooterMatches(text);
    if (matches.isEmpty()) {
        return std::nullopt;
    }
    const QRegularExpressionMatch &m = matches.front();
    // The O's are replaced only to decide whether this is a total. A promo code is taken from the
    // capture again below, so its letters stay as read.
    QString total = m.captured(2);
    total.replace(u'O', u'0').replace(u'o', u'0');
    // A numeric total means a normal card, whose key starts with the set number: "12/2O4 EN 1"
    // gives 1/12. Otherwise the part after the slash is the promo code and the set number is not
    // used: "5/PI EN 1" gives P1/5.
    const QString prefix
        = decimal.match(total).hasMatch() ? m.captured(4) : _lorcanaPromoTrailingOne(m.captured(2).toUpper());
    return GameRead(prefix + u'/' + m.captured(1).toLower(), m.captured(0), {.printedLang = m.captured(3).toLower()});
}

QString lorcanaCreditFromText(const QString &text)
{
    static const QRegularExpression lines(u"\r\n|\r|\n"_s);
    static const QRegularExpression mark(u"[>›»→]"_s);
    static const QRegularExpression trailingPair(uR"(\s+\d{1,3}\s*/\s*\d{1,3}\b.*$)"_s);
    static const QRegularExpression twoLetters(u"[A-Za-zÀ-ÿ]{2,}"_s);
    for (const QString &line : parserText(text).split(lines)) {
        // The last mark on the line counts, so "a > b > Mei Lin 3 / 12 extra" starts at "Mei Lin".
        // The number pair and all that follows it is then cut off.
        const qsizetype last = line.lastIndexOf(mark);
        if (last < 0) {
            continue;
        }
        QString rest = line.mid(last + 1).trimmed();
        rest.remove(trailingPair);
        rest = rest.trimmed();
        // Two letters in a row are the least that passes for a name. A line such as "> 1 2" fails
        // this and the search moves on to the next line.
        if (rest.contains(twoLetters)) {
            return rest;
        }
    }
    return {};
}

std::optional<GameRead> lorcanaZeroedNumberRead(const QString &text, const JsonMap &pack)
{
    // A card number of digits and O's with at least one of each, before the slash.
    static const QRegularExpression number(u"\\b(?=[0-9O]{0,2}[0-9])(?=[0-9]{0,2}O)([0-9O]{1,3})(?=[a-fA-F]?\\s*/)"_s);
    QString zeroed = text;
    bool changed = false;
    // Positions are found in the original text and used in the copy. That works because each O is
    // replaced by one character, so the length never changes.
    for (const QRegularExpressionMatch &m : number.globalMatch(text)) {
        for (qsizetype i = m.capturedStart(1); i < m.capturedEnd(1); ++i) {
            if (zeroed[i] == u'O') {
                zeroed[i] = u'0';
                changed = true;
            }
        }
    }
    if (!changed) {
        return std::nullopt;
    }
    const std::optional<GameRead> read = parseLorcana(zeroed);
    if (!read) {
        return std::nullopt;
    }
    // The zero is a guess, so the pack has to bear it out: "1O/204·EN·5" passes only if 5/10 has
    // rows. The matched text in the read comes from the changed copy and shows "10" where the
    // original has "1O".
    const ordered_json rows = pack[read->key()];
    if (!rows.is_array() || rows.empty()) {
        return std::nullopt;
    }
    return read;
}

QStringList _lorcanaWidths(const JsonMap &pack, const QString &prefix, const QString &number)
{
    QStringList out;
    QSet<QString> seen;
    for (int width = 1; width <= 3; ++width) {
        const QString key = prefix + u'/' + number.rightJustified(width, u'0');
        // Padding never shortens, so a number longer than the width gives the same key again: "51"
        // makes P1/51 at widths 1 and 2, then P1/051.
        if (seen.contains(key)) {
            continue;
        }
        seen.insert(key);
        if (held(pack, key)) {
            out.append(key);
        }
    }
    return out;
}

std::optional<QString> lorcanaWidthTwin(const QString &key, const JsonMap *pack)
{
    // Takes only letter-led prefixes and numbers from 1 to 99 without leading zeros, with an
    // optional small letter behind them.
    static const QRegularExpression shape(uR"(^([A-Z][A-Z0-9]*)/([1-9]\d?)([a-z]?)$)"_s);
    static const QRegularExpression leadingZeros(uR"(^0+(?=\d))"_s);
    if (!pack || held(*pack, key)) {
        return std::nullopt;
    }
    const QRegularExpressionMatch m = shape.match(key);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    const QString prefix = m.captured(1);
    const QString number = m.captured(2);
    const QString head = prefix + u'/';
    // If the pack has a number that goes on from the read one, the read may be cut short: with
    // P1/50 present, "P1/5" is not changed to P1/005. Zeros are stripped first, so that P1/005
    // itself does not count as longer.
    for (const QString &other : pack->keys()) {
        if (!other.startsWith(head)) {
            continue;
        }
        QString rest = other.mid(head.size());
        rest.remove(leadingZeros);
        if (rest.size() > number.size() && rest.startsWith(number)) {
            return std::nullopt;
        }
    }
    // The letter takes up one of the padded places, so "5a" is tried as 5a and 05a but not as
    // 005a.
    const QStringList widths = _lorcanaWidths(*pack, prefix, number + m.captured(3));
    if (widths.size() != 1) {
        return std::nullopt;
    }
    return widths.front();
}

std::optional<std::pair<QString, QString>> lorcanaSlashAsOneRepair(const QString &text, const JsonMap &pack)
{
    static const QRegularExpression digitSlash(
        uR"(\b(\d{1,2})1([A-Z][A-Z0-9]{0,3})\s*[•·.*>|-]*\s*EN\s*[•·.*>|-]*\s*[0-9Q]{1,3}\b)"_s);
    const QRegularExpressionMatch m = digitSlash.match(parserText(text));
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    const QString code = _lorcanaPromoTrailingOne(m.captured(2));
    QStringList gathered;
    // The 1 may be the slash or a real digit with the slash lost: "51P1" can be number 5 or 51 of
    // P1. Both are tried in all widths, and only a single held key settles it.
    for (const QString &number : {m.captured(1), m.captured(1) + u'1'}) {
        for (const QString &key : _lorcanaWidths(pack, code, number)) {
            if (!gathered.contains(key)) {
                gathered.append(key);
            }
        }
    }
    if (gathered.size() != 1) {
        return std::nullopt;
    }
    return std::pair {m.captured(0), gathered.front()};
}

}  // namespace tandrel::game_profiles
