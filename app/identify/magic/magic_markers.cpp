// Language markers of the Magic collector line.
#include "app/identify/magic/magic_markers.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel::magic_solver_policy {
namespace {

// Both ends of the range count as years.
bool isYear(int n)
{
    return n >= 1990 && n <= 2099;
}

// Takes its argument by value so that the replacement leaves the caller's token alone. The letter
// O is read as zero: "O12" becomes "012" and gives 12.
int zeroedNumber(QString digits)
{
    digits.replace(u'O', u'0');
    return digits.toInt();
}

bool beginsWithZero(const QString &text)
{
    return !text.isEmpty() && (text[0] == u'0' || text[0] == u'O');
}

}  // namespace

// The flags are positional: resolved, foreignText, glueable, needsCorroboration. The order of rows
// carries through to the resolved list and the glued patterns.
const std::vector<std::pair<QString, MtgMarker>> &mtgMarkerTable()
{
    static const std::vector<std::pair<QString, MtgMarker>> table = {
        {u"EN"_s, {u"en"_s, true, false, true, false}},
        {u"JP"_s, {u"ja"_s, true, false, true, false}},
        {u"PH"_s, {u"ph"_s, true, true, false, true}},
        {u"SP"_s, {u"es"_s, false, true, true, true}},
        {u"FR"_s, {u"fr"_s, false, true, true, true}},
        {u"DE"_s, {u"de"_s, false, true, true, true}},
        {u"IT"_s, {u"it"_s, false, true, true, true}},
        {u"PT"_s, {u"pt"_s, false, true, true, true}},
        {u"KO"_s, {u"ko"_s, false, true, false, true}},
        {u"RU"_s, {u"ru"_s, false, true, true, true}},
        {u"CS"_s, {u"zhs"_s, false, true, true, true}},
        {u"CT"_s, {u"zht"_s, false, true, true, true}},
    };
    return table;
}

// The pointer refers into the static table, so it stays valid for the rest of the run; null means
// the token is no marker.
static const MtgMarker *markerOf(const QString &token)
{
    for (const auto &[marker, record] : mtgMarkerTable())
        if (marker == token)
            return &record;
    return nullptr;
}

std::optional<QString> mtgMarkerLang(const QString &token)
{
    if (const MtgMarker *m = markerOf(token))
        return m->lang;
    return std::nullopt;
}

bool isResolvedMtgMarker(const QString &token)
{
    const MtgMarker *m = markerOf(token);
    return m && m->resolved;
}

// Not the plain opposite of the resolved test: an unknown token such as "XX" is false in both.
bool isUnsupportedMtgMarker(const QString &token)
{
    const MtgMarker *m = markerOf(token);
    return m && !m->resolved;
}

const QStringList &resolvedMtgMarkers()
{
    static const QStringList markers = [] {
        QStringList out;
        for (const auto &[marker, record] : mtgMarkerTable())
            if (record.resolved)
                out.append(marker);
        return out;
    }();
    return markers;
}

const QRegularExpression &_setCodeToken()
{
    static const QRegularExpression re(u"^[A-Z0-9]{2,5}$"_s);
    return re;
}

const QRegularExpression &_franchiseToken()
{
    static const QRegularExpression re(u"^(FF[IVXLR]{0,4}|FEX[IVXL]{0,3})$"_s);
    return re;
}

// Markers are two letters long and the match is anchored at both ends, so the split is
// unambiguous: "DMUSP" gives "DMU" and "SP". PH and KO are not glueable and never enter the
// pattern. The filter is a plain function pointer, so a lambda passed here cannot capture.
QString _gluedMarkerPattern(bool (*filter)(const MtgMarker &))
{
    QStringList markers;
    for (const auto &[marker, record] : mtgMarkerTable())
        if (record.glueable && filter(record))
            markers.append(marker);
    return u"^([A-Z0-9]{2,5})("_s + markers.join(u'|') + u")$"_s;
}

const QRegularExpression &kGluedResolvedMarkerPattern()
{
    static const QRegularExpression re(_gluedMarkerPattern([](const MtgMarker &m) { return m.resolved; }));
    return re;
}

const QRegularExpression &kGluedRefusedMarkerPattern()
{
    static const QRegularExpression re(_gluedMarkerPattern([](const MtgMarker &m) { return !m.resolved; }));
    return re;
}

// PH is kept out of the table-built patterns, so its glued form has a pattern of its own.
const QRegularExpression &kGluedPhyrexianPattern()
{
    static const QRegularExpression re(u"^([A-Z0-9]{2,5})PH$"_s);
    return re;
}

bool _collectorNumberish(const QString &token, bool seatRule)
{
    // An optional letter, one to four digits with O allowed for zero, an optional P or S, then an
    // optional total.
    static const QRegularExpression shape(u"^([CURMSTLPHE])?([O0-9]{1,4})([PS])?(?:/[O0-9]{1,4})?$"_s);
    const auto m = shape.match(token);
    if (!m.hasMatch())
        return false;
    const QString number = m.captured(2);
    // At least one real digit is required, so "OOO" fails, and a value of zero such as "000" fails
    // too.
    if (!number.contains(QRegularExpression(u"[0-9]"_s)) || zeroedNumber(number) == 0)
        return false;
    const bool slash = token.contains(u'/');
    // A bare "2023" is taken for a year under the seat rule. A leading zero or a total after a
    // slash exempts the number.
    if (seatRule && !beginsWithZero(number) && !slash && isYear(zeroedNumber(number)))
        return false;
    // One or two digits are weak evidence alone: "12" fails, while "12/280" and "012" pass.
    if (number.size() < 3 && !beginsWithZero(number))
        return slash;
    return true;
}

bool _markerCorroborated(const CornerTokens &tokens, qsizetype i)
{
    // The set code sits one back, so the number is two back, or three when a rarity letter stands
    // between: in "0123 R DMU PH" the marker at 3 finds the number at 0.
    for (qsizetype back : {2, 3})
        if (i - back >= 0 && i - back < qsizetype(tokens.size()) && _collectorNumberish(tokens[i - back].text, true))
            return true;
    return false;
}

bool _markerSeated(const CornerTokens &tokens, qsizetype i)
{
    if (i < 1 || i >= qsizetype(tokens.size()) || !_setCodeToken().match(tokens[i - 1].text).hasMatch())
        return false;
    // EN and JP need only the set code before them; the other markers also need a collector number
    // nearby.
    const MtgMarker *m = markerOf(tokens[i].text);
    if (m && !m->needsCorroboration)
        return true;
    return _markerCorroborated(tokens, i);
}

bool _numberRunsInto(const CornerTokens &tokens, qsizetype i, bool markerSeat)
{
    // i may equal the token count, which asks about the end of the line; only tokens before i are
    // read.
    if (i < 1 || i > qsizetype(tokens.size()))
        return false;
    if (_collectorNumberish(tokens[i - 1].text, markerSeat))
        return true;
    // A single letter may separate the number from position i, so "0123 R" still counts as running
    // into it.
    static const QRegularExpression lone(u"^[CURMSTLPHE]$"_s);
    return i >= 2 && lone.match(tokens[i - 1].text).hasMatch() && _collectorNumberish(tokens[i - 2].text, markerSeat);
}

QString _unsupportedLangLine(const QString &marker)
{
    if (marker == u"CS"_s || marker == u"CT"_s)
        return u"Chinese not supported yet"_s;
    static const std::pair<QStringView, QStringView> names[] = {
        {u"es", u"Spanish"},
        {u"fr", u"French"},
        {u"de", u"German"},
        {u"it", u"Italian"},
        {u"pt", u"Portuguese"},
        {u"ko", u"Korean"},
        {u"ru", u"Russian"},
    };
    // A marker without a display name here is shown as it was given.
    QString name = marker;
    if (const auto lang = mtgMarkerLang(marker)) {
        for (const auto &[code, display] : names)
            if (code == *lang)
                name = display.toString();
    }
    return name + u" print — not supported yet"_s;
}

std::optional<SetAt> finalFantasySetAt(const CornerTokens &tokens, qsizetype k)
{
    if (k < 0 || k >= qsizetype(tokens.size()))
        return std::nullopt;
    // Undoes a J read in place of I; other codes pass through unchanged.
    const auto fix = [](QString code) {
        if (code == u"FJN"_s)
            return u"FIN"_s;
        if (code == u"FJC"_s)
            return u"FIC"_s;
        return code;
    };
    const QString &at = tokens[k].text;
    // With the franchise token at k, the set code must come just before it. Another code there, as
    // in "XLN FFVII", ends the search without trying the later forms.
    if (_franchiseToken().match(at).hasMatch() && k >= 1) {
        const QString code = fix(tokens[k - 1].text);
        if (code == u"FIN"_s || code == u"FIC"_s || code == u"FCA"_s)
            return SetAt {code, k - 1};
        return std::nullopt;
    }
    if (at == u"FJN"_s || at == u"FJC"_s)
        return SetAt {fix(at), k};
    // These two-letter remains of a set code are too weak alone, so they count only right after a
    // franchise token: "FFX JC" gives FIC at k.
    if ((at == u"IN"_s || at == u"IC"_s || at == u"JC"_s) && k >= 1
        && _franchiseToken().match(tokens[k - 1].text).hasMatch())
        return SetAt {at == u"IN"_s ? u"FIN"_s : u"FIC"_s, k};
    return std::nullopt;
}

}  // namespace tandrel::magic_solver_policy
