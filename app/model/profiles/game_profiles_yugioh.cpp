// The Yu-Gi-Oh code parser and its repairs.
#include "app/model/profiles/game_profiles_yugioh.h"

#include "app/model/json/packed_map_view.h"

#include <QRegularExpression>

namespace tandrel::game_profiles {
using namespace Qt::Literals::StringLiterals;

namespace {

// Turns recognised text into Yu-Gi-Oh card codes and proposes other keys for a code the pack
// lacks. parseYugioh takes the first hyphenated piece with a known shape, and yugiohSpacedCodeRead
// looks for a space in the hyphen's place. repairYugiohKey then tries language, deck-letter and
// prefix swaps, and accepts a key only when one of its rows carries the sole passcode in the text.
// The parser and the swaps share this pattern: prefix, up to two region letters, an optional
// letter other than O, then two or three digits where O may stand for 0.
const QRegularExpression &suffixShape()
{
    static const QRegularExpression re(u"^([A-Z0-9]{2,4})-([A-Z]{0,2})([A-NP-Z]?)([0-9O]{2,3})$"_s);
    return re;
}

QString zeroed(QString s)
{
    s.replace(u'O', u'0');
    return s;
}

std::optional<QString> regionLangOf(const QString &region)
{
    // The match is exact, so a single region letter such as the E of SDK-E001 finds no language.
    static const std::pair<QStringView, QStringView> table[] = {
        {u"EN", u"en"},
        {u"PT", u"pt"},
        {u"FR", u"fr"},
        {u"DE", u"de"},
        {u"IT", u"it"},
        {u"SP", u"es"},
        {u"JP", u"ja"},
        {u"KR", u"ko"},
    };
    for (const auto &[r, lang] : table) {
        if (r == region) {
            return lang.toString();
        }
    }
    return std::nullopt;
}

bool completeNumber(qsizetype digits, bool extraLetter)
{
    // Two digits need the extra letter and three must stand without it: ABC-ENA01 and ABC-EN001
    // are complete, ABC-EN01 is not.
    return (digits == 2 && extraLetter) || (digits == 3 && !extraLetter);
}

std::optional<QChar> deckDigit(QChar letter)
{
    static const std::pair<char16_t, char16_t> table[] = {
        {u'I', u'1'},
        {u'L', u'1'},
        {u'T', u'1'},
        {u'S', u'5'},
        {u'B', u'8'},
        {u'Z', u'2'},
        {u'G', u'6'},
    };
    for (const auto &[l, d] : table) {
        if (letter == QChar(l)) {
            return QChar(d);
        }
    }
    return std::nullopt;
}

QStringView prefixSwapsOf(QChar c)
{
    switch (c.unicode()) {
    case u'O':
        return u"0";
    case u'0':
        return u"O";
    case u'I':
        return u"1T";
    case u'1':
        return u"I";
    case u'T':
        return u"I";
    default:
        return {};
    }
}

// Keeps the order of first insertion, which a QSet alone would lose; a candidate reached twice
// holds its earlier place.
struct OrderedSet {
    QStringList items;
    QSet<QString> seen;
    void add(const QString &s)
    {
        if (!seen.contains(s)) {
            seen.insert(s);
            items.append(s);
        }
    }
    void add(const std::optional<QString> &s)
    {
        if (s) {
            add(*s);
        }
    }
};

}  // namespace

std::optional<QString> yugiohRegionLang(const QString &region)
{
    return regionLangOf(region);
}

std::optional<GameRead> parseYugioh(const QString &text)
{
    // A code must fill a whole piece between separators, so ABCDE-EN001 gives nothing rather than
    // a match on its last four prefix letters.
    static const QRegularExpression split(u"[^A-Z0-9-]+"_s);
    static const QRegularExpression product(
        u"^([A-Z0-9]{2,4})-((?:(?:EN(?:SE|SP|DE|AS|BS|CS|PP|SV|AE|GV|PL|SS)|SE)[0-9])|(?:EN[0-9]{2}K)|"
        u"(?:EN[0-9]{3}K)|(?:[A-Z]{2}TKN))$"_s);
    const QString upper = parserText(text).toUpper();
    for (const QString &piece : upper.split(split, Qt::SkipEmptyParts)) {
        // The key gets its number with O turned to 0 while the matched text stays as read:
        // ABCD-FR0O5 gives the key ABCD-FR005. The prefix is left alone here and is only varied by
        // prefixSwaps.
        if (const QRegularExpressionMatch m = suffixShape().match(piece); m.hasMatch()) {
            const QString number = zeroed(m.captured(4));
            const QString extra = m.captured(3);
            return GameRead(m.captured(1) + u'-' + m.captured(2) + extra + number, piece,
                {.complete = completeNumber(number.size(), !extra.isEmpty()),
                    .printedLang = yugiohRegionLang(m.captured(2))});
        }
        if (const QRegularExpressionMatch m = product.match(piece); m.hasMatch()) {
            return GameRead(m.captured(1) + u'-' + m.captured(2), piece);
        }
    }
    return std::nullopt;
}

std::optional<GameRead> yugiohSpacedCodeRead(const QString &text, const KnownKey &known)
{
    // The lookbehind refuses a prefix that continues a longer code, as in X-ABC EN001. Only the
    // region EN and exactly one space fit.
    static const QRegularExpression spaced(u"(?<![A-Z0-9-])([A-Z0-9]{2,4}) EN([A-NP-Z]?)([0-9O]{2,3})(?![A-Z0-9])"_s);
    const QString upper = parserText(text).toUpper();
    QRegularExpressionMatchIterator it = spaced.globalMatch(upper);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString number = zeroed(m.captured(3));
        const QString key = m.captured(1) + u"-EN"_s + m.captured(2) + number;
        // An unknown key moves on to the next match instead of ending the search, and an empty
        // function accepts nothing.
        if (known && known(key)) {
            return GameRead(key, m.captured(0), {.complete = completeNumber(number.size(), !m.captured(2).isEmpty())});
        }
    }
    return std::nullopt;
}

std::optional<QString> englishLanguageSwap(const QString &key)
{
    const QRegularExpressionMatch m = suffixShape().match(key);
    if (!m.hasMatch() || m.captured(2) != u"DN"_s) {
        return std::nullopt;
    }
    const QString swapped = m.captured(1) + u"-EN"_s + m.captured(3) + zeroed(m.captured(4));
    if (swapped == key) {
        return std::nullopt;
    }
    return swapped;
}

std::optional<QString> deckSwap(const QString &key)
{
    const QRegularExpressionMatch m = suffixShape().match(key);
    // The letter must be present before its first character is read below. It becomes the leading
    // digit, so ABC-ENI01 turns into ABC-EN101.
    if (!m.hasMatch() || m.captured(3).isEmpty()) {
        return std::nullopt;
    }
    const std::optional<QChar> digit = deckDigit(m.captured(3)[0]);
    if (!digit) {
        return std::nullopt;
    }
    const QString swapped = m.captured(1) + u'-' + m.captured(2) + *digit + zeroed(m.captured(4));
    if (swapped == key) {
        return std::nullopt;
    }
    return swapped;
}

QStringList prefixSwaps(const QString &key)
{
    QStringList out;
    const qsizetype hyphen = key.indexOf(u'-');
    if (hyphen < 1) {
        return out;
    }
    // Each candidate changes one position of a fresh copy, so IO-EN001 gives 1O, TO and I0 but
    // never 10.
    for (qsizetype pos = 0; pos < hyphen; ++pos) {
        for (QChar swap : prefixSwapsOf(key[pos])) {
            QString candidate = key;
            candidate[pos] = swap;
            out.append(candidate);
        }
    }
    return out;
}

QStringList yugiohRepairCandidates(const QString &key)
{
    if (key.indexOf(u'-') < 1) {
        return {};
    }
    OrderedSet set;
    // A candidate combines at most two swaps of different kinds: TO-DNI01 reaches IO-ENI01 and
    // TO-EN101, but not IO-EN101.
    if (const std::optional<QString> en = englishLanguageSwap(key)) {
        set.add(*en);
        for (const QString &p : prefixSwaps(*en)) {
            set.add(p);
        }
        set.add(deckSwap(*en));
    }
    if (const std::optional<QString> deck = deckSwap(key)) {
        set.add(*deck);
        for (const QString &p : prefixSwaps(*deck)) {
            set.add(p);
        }
        set.add(englishLanguageSwap(*deck));
    }
    for (const QString &p : prefixSwaps(key)) {
        set.add(p);
        set.add(deckSwap(p));
        set.add(englishLanguageSwap(p));
    }
    set.items.removeAll(key);
    return set.items;
}

QSet<QString> yugiohPasscodesIn(const QString &text)
{
    // The digit guards on both sides keep a nine-digit run from yielding a passcode. The form with
    // a leading O also refuses a letter or digit before it, so XO1234567 gives none.
    static const QRegularExpression passcode(u"(?<![0-9])[0-9]{8}(?![0-9])|(?<![0-9A-Za-z])O[0-9]{7}(?![0-9])"_s);
    QSet<QString> out;
    QRegularExpressionMatchIterator it = passcode.globalMatch(parserText(text));
    while (it.hasNext()) {
        QString code = it.next().captured(0);
        if (code.startsWith(u'O')) {
            code[0] = u'0';
        }
        out.insert(code);
    }
    return out;
}

QSet<QString> yugiohRowPasscodes(const JsonMap &pack, const QString &key)
{
    static const QRegularExpression rowId(uR"(^ygo:(\d+):)"_s);
    QSet<QString> out;
    const ordered_json rows = pack[key];
    if (!rows.is_array()) {
        return out;
    }
    for (const ordered_json &row : rows) {
        // The size check must precede the read of the sixth cell, which holds the row id.
        if (!row.is_array() || row.size() <= 5 || !row[5].is_string()) {
            continue;
        }
        const QString id = QString::fromStdString(row[5].get<std::string>());
        const QRegularExpressionMatch m = rowId.match(id);
        // Padding lets the id ygo:1234567:1 meet the printed 01234567; longer numbers are skipped.
        if (m.hasMatch() && m.captured(1).size() <= 8) {
            out.insert(m.captured(1).rightJustified(8, u'0'));
        }
    }
    return out;
}

std::optional<QString> repairYugiohKey(const QString &key, const QString &text, const JsonMap &pack)
{
    // The set folds repeats, so one passcode read twice still counts as one; two different ones
    // leave the witness ambiguous.
    const QSet<QString> passcodes = yugiohPasscodesIn(text);
    if (passcodes.size() != 1) {
        return std::nullopt;
    }
    const QString passcode = *passcodes.begin();
    std::optional<QString> found;
    for (const QString &candidate : yugiohRepairCandidates(key)) {
        const ordered_json rows = pack[candidate];
        if (!rows.is_array() || rows.empty() || !yugiohRowPasscodes(pack, candidate).contains(passcode)) {
            continue;
        }
        // The loop runs on after a hit because a second key with the same passcode makes the
        // repair ambiguous, and then none is returned.
        if (found && *found != candidate) {
            return std::nullopt;
        }
        found = candidate;
    }
    return found;
}

}  // namespace tandrel::game_profiles
