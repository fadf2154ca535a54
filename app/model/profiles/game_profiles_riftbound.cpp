// The Riftbound code parser.
#include "app/model/profiles/game_profiles_riftbound.h"

#include "app/model/profiles/game_profiles_bandai.h"

#include <QRegularExpression>

namespace tandrel::game_profiles {
using namespace Qt::Literals::StringLiterals;

// The codes have equal length and differ from one another, so their order can't change which one
// matches at a given place.
const std::array<QStringView, 7> kRiftboundSets = {u"OGN", u"OGS", u"UNL", u"SFD", u"VEN", u"SGN", u"RAD"};

namespace {

struct TotalSet {
    QStringView total;
    QStringView set;
};
// Totals are compared as text with their zeros kept, so 024 names OGS and 24 names nothing. Each
// total stands once, which makes the lookup unambiguous.
constexpr TotalSet kTotalSets[] = {
    {u"298", u"OGN"},
    {u"219", u"UNL"},
    {u"221", u"SFD"},
    {u"166", u"VEN"},
    {u"024", u"OGS"},
    {u"003", u"SGN"},
    {u"167", u"RAD"},
};

QString setAlternation()
{
    QStringList codes;
    for (const QStringView code : kRiftboundSets) {
        codes.append(code.toString());
    }
    return codes.join(u'|');
}

// The card number as a decimal without leading zeros (O read as 0).
QString numberOf(const QString &digits)
{
    // Passing through an integer drops the zeros: 0O7 becomes 007 and then 7.
    return QString::number(_digits(digits).toInt());
}

}  // namespace

std::optional<QString> riftboundSetOfTotal(QStringView total)
{
    for (const TotalSet &row : kTotalSets) {
        if (row.total == total) {
            return row.set.toString();
        }
    }
    return std::nullopt;
}

std::optional<GameRead> parseRiftbound(const QString &text)
{
    // Built on the first call, and before the two patterns that embed it.
    static const QString codes = setAlternation();
    // Groups: 1 set, 2 separator, 3 number, 4 letter, 5 star, 6 total. Group 2 may match empty
    // text, and its length later tells a glued number from a spaced one.
    static const QRegularExpression numbered(
        uR"(\b()"_s + codes + uR"()(?![A-Z])(\s*[•·.*>\-|]*\s*)([0-9O]{1,3})([A-C])?\s*(\*)?\s*/\s*([0-9O]{1,3})\b)"_s);
    // The boundary after the set code means that a rune, token or special can't be glued to it.
    static const QRegularExpression special(
        uR"(\b()"_s + codes + uR"()\b\s*[•·.*>\-|]*\s*(R[0-9O]{2}[A-C]?|T[0-9O]{2}|SP[0-9O])\b)"_s);
    // The leading boundary stops a match inside a glued run, so the 012/298 in UNL012/298 isn't
    // read as a bare pair.
    static const QRegularExpression bare(uR"(\b([0-9O]{1,3})([A-C])?\s*(\*)?\s*/\s*([0-9O]{3})\b)"_s);
    const QString upper = parserText(text).toUpper();

    if (const QRegularExpressionMatch m = numbered.match(upper); m.hasMatch()) {
        // The letter isn't counted: 012a/298 is complete, 5a/298 isn't.
        const bool full = m.capturedLength(3) == 3 && m.capturedLength(6) == 3;
        // A number glued to the set code is trusted only when the total names that very set.
        const bool accepted
            = m.capturedLength(2) > 0 || (full && riftboundSetOfTotal(_digits(m.captured(6))) == m.captured(1));
        if (accepted) {
            // An absent star group has start -1. The matched text is the upper-cased one, while
            // the key's letter is lower case.
            return GameRead(m.captured(1) + u'/' + numberOf(m.captured(3)) + m.captured(4).toLower(), m.captured(0),
                {.complete = full, .starred = m.capturedStart(5) >= 0});
        }
    }
    if (const QRegularExpressionMatch m = special.match(upper); m.hasMatch()) {
        // Zeros stay in these keys: R05A gives r05a, and SPO gives sp0.
        return GameRead(m.captured(1) + u'/' + _digits(m.captured(2)).toLower(), m.captured(0), {.complete = true});
    }
    if (const QRegularExpressionMatch m = bare.match(upper); m.hasMatch()) {
        // The set is inferred from the total here, so the read is never marked complete, even for
        // 012/298.
        if (const std::optional<QString> set = riftboundSetOfTotal(_digits(m.captured(4)))) {
            return GameRead(*set + u'/' + numberOf(m.captured(1)) + m.captured(2).toLower(), m.captured(0),
                {.starred = m.capturedStart(3) >= 0});
        }
    }
    return std::nullopt;
}

}  // namespace tandrel::game_profiles
