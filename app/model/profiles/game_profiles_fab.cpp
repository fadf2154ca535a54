// The Flesh and Blood code parser, its rarity, language and credit readers, and the bent-code read.
#include "app/model/profiles/game_profiles_fab.h"

#include "app/model/json/packed_map_view.h"
#include "app/model/profiles/game_profiles_bandai.h"

#include <QRegularExpression>

#include <array>
#include <utility>
#include <vector>

namespace tandrel::game_profiles {
using namespace Qt::Literals::StringLiterals;

namespace {

// Finds a set-and-number code in noisy strip text and reads the rarity, language and credit
// printed around it. Both entry points first space out a glued language marker and upper-case the
// text, then match codes and hand the chosen one to _fabReadAt. parseFab takes the last code as it
// stands, while fabBentCodeRead folds look-alike letters and accepts a code only when exactly one
// pack key fits. Match positions refer to the upper-cased text, which decides whether the credit
// can be read. The folded index is cached per thread and per pack object.
struct LangCode {
    QStringView printed;
    QStringView code;
};
// The printed forms must agree with the alternations in kFabLangBefore and spacedGluedLanguage. JA
// and JP both give "ja". The lookup is case-sensitive, so it relies on upper-cased input.
constexpr LangCode kFabLangs[] = {
    {u"EN", u"en"},
    {u"DE", u"de"},
    {u"ES", u"es"},
    {u"FR", u"fr"},
    {u"IT", u"it"},
    {u"JA", u"ja"},
    {u"JP", u"ja"},
};

std::optional<QString> langOf(QStringView printed)
{
    for (const LangCode &row : kFabLangs) {
        if (row.printed == printed) {
            return row.code.toString();
        }
    }
    return std::nullopt;
}

// All four are anchored at the end, so they see only what touches the code. They accept, in order:
// a marker between two bars, one after a lone rarity letter, one that opens the text with a bar
// after it, and one with a real bar before it. I, L and 1 count as misread bars; the last pattern
// leaves them out.
const std::array<QRegularExpression, 4> &kFabLangBefore()
{
    static const std::array<QRegularExpression, 4> patterns = {
        QRegularExpression(uR"([|·•IL1]\s*(EN|DE|ES|FR|IT|JA|JP)\s*[|·•IL1]\s*$)"_s),
        QRegularExpression(uR"((?:^|[^A-Z0-9])[BCFLMPRSTV]\s*[|·•IL1]?\s*(EN|DE|ES|FR|IT|JA|JP)\s*[|·•IL1]?\s*$)"_s),
        QRegularExpression(uR"(^\s*(EN|DE|ES|FR|IT|JA|JP)\s*[|·•IL1]\s*$)"_s),
        QRegularExpression(uR"([|·•]\s*(EN|DE|ES|FR|IT|JA|JP)\s*$)"_s),
    };
    return patterns;
}

// The text with a language marker glued before the code, and perhaps the rarity letter before that
// ("ENOUT045", "CENOUT045"), spaced as the strip prints it ("EN | OUT045", "C | EN | OUT045"), so the
// code, the language and the rarity read as they do apart; other text unchanged.
QString spacedGluedLanguage(const QString &text)
{
    // The lookarounds demand a whole word, and at least two letters must remain after the marker.
    // ENF045 therefore stays whole, since only F045 would be left, while EN0UT045 splits because
    // the optional digit takes the 0.
    static const QRegularExpression glued(
        uR"((?<![A-Za-z0-9])([BCFLMPRSTV]?)(EN|DE|ES|FR|IT|JA|JP)([0-9]?[A-Za-z]{2,3}[0-9Oo]{3})(?![A-Za-z0-9]))"_s,
        QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype at = 0;
    QRegularExpressionMatchIterator it = glued.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // Copies the text between the previous match and this one; the tail is added at the end,
        // so text without a match comes back unchanged.
        out += text.mid(at, m.capturedStart(0) - at);
        if (!m.captured(1).isEmpty())
            out += m.captured(1) + u" | "_s;
        out += m.captured(2) + u" | "_s + m.captured(3);
        at = m.capturedEnd(0);
    }
    return out + text.mid(at);
}

// "fab codes by bend class": each pack object's index, kept only while the pack lives.
struct IndexedPack {
    // Weak, so the cache does not keep a replaced pack in memory.
    std::weak_ptr<const JsonMap> pack;
    FabCodeIndex index;
};

// The reference points into the thread's vector, so it holds only until the next call on the same
// thread, which may erase or add entries.
const FabCodeIndex &codeIndexOf(const std::shared_ptr<const JsonMap> &pack)
{
    // Per thread, so a worker never shares the tables of the UI thread.
    thread_local std::vector<IndexedPack> fabCodesByFold;
    std::erase_if(fabCodesByFold, [](const IndexedPack &entry) { return entry.pack.expired(); });
    for (const IndexedPack &entry : fabCodesByFold) {
        // Neither side ordering before the other means both share one control block. That is a
        // stricter test than comparing addresses, which a new pack could reuse.
        if (!entry.pack.owner_before(pack) && !pack.owner_before(entry.pack)) {
            return entry.index;
        }
    }
    fabCodesByFold.push_back({pack, _fabCodeIndex(*pack)});
    return fabCodesByFold.back().index;
}

}  // namespace

// Expects upper case: 0UT gives OUT, 1HP gives IHP, LRC gives IRC, and a small l is left alone.
QString _fabFold(QStringView prefix)
{
    QString out = prefix.toString();
    for (QChar &c : out) {
        if (c == u'0') {
            c = u'O';
        } else if (c == u'L' || c == u'1') {
            c = u'I';
        }
    }
    return out;
}

FabCodeIndex _fabCodeIndex(const JsonMap &pack)
{
    FabCodeIndex index;
    for (const QString &key : pack.keys()) {
        // The last three characters are taken as the number, so a shorter key would leave no
        // prefix.
        if (key.size() < 4) {
            continue;
        }
        const QString prefix = key.chopped(3);
        QStringList &prefixes = index[_fabFold(prefix)];
        // Many cards share a prefix; a repeated entry would yield the same candidate twice and
        // make a clear code look ambiguous.
        if (!prefixes.contains(prefix)) {
            prefixes.append(prefix);
        }
    }
    return index;
}

std::optional<QString> fabRarityBefore(const QString &upper, qsizetype position)
{
    // I, L and 1 also stand for bars here, so "M I EN I " gives M. In "XR EN " the R touches
    // another letter and is refused.
    static const QRegularExpression rarity(uR"((?:^|[^A-Z0-9])([BCFLMPRSTV])[\sIL1|·•.>\-]+EN[\sIL1|·•.>\-]*$)"_s);
    const QRegularExpressionMatch m = rarity.match(upper.left(std::max<qsizetype>(position, 0)));
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    return m.captured(1);
}

std::optional<QString> fabLangBefore(const QString &upper, qsizetype position)
{
    const QString before = upper.left(std::max<qsizetype>(position, 0));
    for (const QRegularExpression &pattern : kFabLangBefore()) {
        const QRegularExpressionMatch m = pattern.match(before);
        if (m.hasMatch()) {
            // The first pattern that matches settles the language.
            return langOf(m.captured(1));
        }
    }
    return std::nullopt;
}

std::optional<QString> fabCreditAfter(const QString &text, qsizetype position)
{
    static const QRegularExpression lineBreak(u"[\r\n]"_s);
    // Drops a printed rarity such as " - R " after the code, which would otherwise open the
    // credit.
    static const QRegularExpression raritySuffix(uR"(^\s*[-–]\s*[A-Za-z0-9]\s+)"_s);
    static const QRegularExpression copyright(uR"([©@]|\(\s*[cC]\s*\)|(?<![0-9])(?:19|20)[0-9]{2}(?![0-9])|\bLegend)"_s,
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression letter(u"[A-Za-zÀ-ÿ]"_s);
    if (position < 0 || position >= text.size()) {
        return std::nullopt;
    }
    QString rest = text.mid(position);
    if (const qsizetype end = rest.indexOf(lineBreak); end >= 0) {
        rest.truncate(end);
    }
    rest.remove(raritySuffix);
    if (const QRegularExpressionMatch m = copyright.match(rest); m.hasMatch()) {
        rest.truncate(m.capturedStart(0));
    }
    rest = rest.trimmed();
    qsizetype letters = 0;
    QRegularExpressionMatchIterator it = letter.globalMatch(rest);
    // Stops at the fifth letter, since only "more than four" matters: "Anna" has four and gives
    // none.
    while (it.hasNext() && letters <= 4) {
        it.next();
        ++letters;
    }
    if (letters <= 4) {
        return std::nullopt;
    }
    return rest;
}

GameRead _fabReadAt(
    const QString &text, const QString &upper, qsizetype start, const QString &matched, const QString &key)
{
    std::optional<QString> credit;
    // Positions of the upper-cased text are only valid in the given text when upper-casing kept the
    // length (a sharp s grows to SS).
    if (text.size() == upper.size()) {
        // Rarity and language are read from the upper-cased text itself, so they stay right even
        // when the credit is skipped.
        credit = fabCreditAfter(text, start + matched.size());
    }
    return GameRead(key, matched,
        {.complete = true,
            .rarity = fabRarityBefore(upper, start),
            .printedLang = fabLangBefore(upper, start),
            .credit = credit});
}

std::optional<GameRead> parseFab(const QString &text)
{
    // Single spaces may split the letters, so "W TR128" matches; the read keeps that text as
    // matched, while the key becomes WTR128.
    static const QRegularExpression code(uR"(\b([0-9]?[A-Z](?: ?[A-Z]){1,2})([0-9O]{3})\b)"_s);
    const QString given = spacedGluedLanguage(parserText(text));
    const QString upper = given.toUpper();
    std::optional<QRegularExpressionMatch> last;
    QRegularExpressionMatchIterator it = code.globalMatch(upper);
    while (it.hasNext()) {
        last = it.next();
    }
    if (!last) {
        return std::nullopt;
    }
    const QString key = QString(last->captured(1)).remove(u' ') + _digits(last->captured(2));
    return _fabReadAt(given, upper, last->capturedStart(0), last->captured(0), key);
}

std::optional<GameRead> fabBentCodeRead(const QString &text, const std::shared_ptr<const JsonMap> &pack)
{
    // Any three letters or digits may form the prefix, since a look-alike can stand in any place,
    // but unlike in the parser no spaces are allowed.
    static const QRegularExpression code(uR"(\b([0-9A-Z]{3})([0-9O]{3})\b)"_s);
    if (!pack) {
        return std::nullopt;
    }
    const QString given = spacedGluedLanguage(parserText(text));
    const QString upper = given.toUpper();
    const FabCodeIndex &index = codeIndexOf(pack);
    QList<QRegularExpressionMatch> matches;
    QRegularExpressionMatchIterator it = code.globalMatch(upper);
    while (it.hasNext()) {
        matches.append(it.next());
    }
    for (qsizetype i = matches.size() - 1; i >= 0; --i) {
        const QRegularExpressionMatch &m = matches[i];
        const QString number = _digits(m.captured(2));
        QStringList candidates;
        for (const QString &prefix : index.value(_fabFold(m.captured(1)))) {
            if (packHolds(*pack, prefix + number)) {
                candidates.append(prefix + number);
            }
        }
        // With LRC012 and IRC012 both held, 1RC012 folds to IRC and finds two candidates, so the
        // loop moves to the code on its left; no candidate does the same.
        if (candidates.size() == 1) {
            return _fabReadAt(given, upper, m.capturedStart(0), m.captured(0), candidates[0]);
        }
    }
    return std::nullopt;
}

}  // namespace tandrel::game_profiles
