// Japanese Pokémon code reads against the Japanese pack and its clue tables.
#include "app/model/profiles/game_profiles_japanese.h"

#include "app/model/json/packed_map_view.h"
#include "app/model/profiles/game_profiles_bandai.h"
#include "app/model/profiles/game_profiles_pokemon.h"

#include <QRegularExpression>
#include <QSet>

namespace tandrel::game_profiles {
using namespace Qt::Literals::StringLiterals;

namespace {

bool hasLetter(QStringView s)
{
    for (const QChar c : s) {
        if (c.isLetter()) {
            return true;
        }
    }
    return false;
}

// Only the ASCII digits 0 to 9 count, where QChar's own digit test would also take digits of other
// scripts. Empty text is refused, so a key with nothing on one side of its slash does not pass as
// a number.
bool allDigits(QStringView s)
{
    if (s.isEmpty()) {
        return false;
    }
    for (const QChar c : s) {
        if (c < u'0' || c > u'9') {
            return false;
        }
    }
    return true;
}

// A decimal number's value; none for other text or a value past 64 bits.
std::optional<qint64> decimal(QStringView s)
{
    if (!allDigits(s)) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 value = s.toLongLong(&ok);
    if (!ok) {
        return std::nullopt;
    }
    return value;
}

// Compares ownership, not addresses. The weak pointer keeps the control block alive, so a new
// object that lands at the address of a freed one is still told apart. A null given pointer, or a
// remembered object that is gone or was never set, counts as different.
template <typename T> bool sameObject(const std::weak_ptr<T> &remembered, const std::shared_ptr<T> &given)
{
    return given && !remembered.expired() && !remembered.owner_before(given) && !given.owner_before(remembered);
}

}  // namespace

QStringList jpSetCodes(const JsonMap &pack)
{
    QStringList codes;
    QSet<QString> seen;
    for (const QString &key : pack.keys()) {
        // The last slash ends the code, so "S12a/1/2" gives "S12A/1". A result below 1 covers both
        // a key with no slash (-1) and one with nothing before it (0).
        const qsizetype slash = key.lastIndexOf(u'/');
        if (slash < 1) {
            continue;
        }
        const QString code = key.left(slash).toUpper();
        // Duplicates are looked for after upper-casing, so "sv1a/12" and "SV1A/13" give one code.
        // A part without a letter, as in "12/34", is a plain number and no set code.
        if (hasLetter(code) && !seen.contains(code)) {
            seen.insert(code);
            codes.append(code);
        }
    }
    return codes;
}

QStringList jpSetCodes(const std::shared_ptr<const JsonMap> &pack)
{
    if (!pack) {
        return {};
    }
    // The last pack's codes. Per thread, so a worker never shares the tables of the UI thread; a
    // pack reload brings a new object and so a new walk.
    thread_local std::weak_ptr<const JsonMap> jpCodesPack;
    thread_local QStringList jpCodes;
    // The weak pointer does not keep an old pack in memory. The list is filled before the pack is
    // remembered, so a remembered pack has its codes in place.
    if (!sameObject(jpCodesPack, pack)) {
        jpCodes = jpSetCodes(*pack);
        jpCodesPack = pack;
    }
    return jpCodes;
}

// Finds the pair in the text, scans the characters around it for set codes, and keeps a code only
// if that code with the read's number is a known key. For "sv2a 045/198" with the key 45/198 it
// tries "SV2A/45".
std::optional<GameRead> jpSetCodeRead(
    const GameRead &read, const QString &text, const QStringList &codes, const KnownKey &known)
{
    static const QRegularExpression tokenShape(u"[A-Z0-9][A-Z0-9+-]{0,7}"_s);
    if (read.jp() || codes.isEmpty()) {
        return std::nullopt;
    }
    const QString &key = read.key();
    const qsizetype slash = key.indexOf(u'/');
    // A second slash lands in the right-hand part and fails the digit test, so only number/total
    // passes.
    if (slash < 1 || !allDigits(QStringView(key).left(slash)) || !allDigits(QStringView(key).mid(slash + 1))) {
        return std::nullopt;
    }
    // The number comes from the key and not from the matched text: the printed "045" has already
    // become "45" there, which is the form the lookup needs.
    const QString number = key.left(slash);
    const QString upper = parserText(text).toUpper();
    const QString pair = parserText(read.matched()).toUpper();
    // An empty pair would be found at position 0 and put the window at the start of the text, so
    // it is treated as not found.
    const qsizetype at = pair.isEmpty() ? -1 : upper.indexOf(pair);
    if (at < 0) {
        return std::nullopt;
    }
    // The window is clipped to the text at both ends. A code that begins 25 characters before the
    // pair loses its first letter here: "SV2A" becomes "V2A" and no longer equals a code.
    const qsizetype from = std::max<qsizetype>(0, at - 24);
    const qsizetype to = std::min(upper.size(), at + pair.size() + 24);
    const QString window = upper.mid(from, to - from);
    std::optional<QString> found;
    QRegularExpressionMatchIterator it = tokenShape.globalMatch(window);
    while (it.hasNext()) {
        const QString token = it.next().captured(0);
        // The pair's own halves come up as tokens too, since the slash splits them. They hold no
        // letter and drop out here.
        if (token.size() < 2 || !hasLetter(token) || !codes.contains(token)) {
            continue;
        }
        const QString candidate = token + u'/' + number;
        if (!known(candidate)) {
            continue;
        }
        // The same code on both sides of the pair gives the same key and is fine. Two different
        // keys leave no way to choose, so the read is given up.
        if (found && *found != candidate) {
            return std::nullopt;
        }
        found = candidate;
    }
    if (!found) {
        return std::nullopt;
    }
    return read.asJapanese({.key = *found});
}

std::optional<QString> jpRegMarkPeel(
    const QString &key, const QStringList &codes, const KnownKey &known, const PeelCheck &corroborated)
{
    const qsizetype slash = key.lastIndexOf(u'/');
    if (slash < 0) {
        return std::nullopt;
    }
    const QString prefix = key.left(slash);
    // At least two characters must remain after the first is dropped. A key the pack already
    // holds, or a prefix that is itself a code, needs no peeling. A prefix led by S is left alone
    // even when the rest is a code, as with "SSV1/3" and SV1.
    if (prefix.size() < 3 || known(key) || codes.contains(prefix) || prefix.startsWith(u'S')) {
        return std::nullopt;
    }
    // A prefix that starts a longer code may be that code cut short. With "GM1LX" among the codes,
    // "GM1L/3" stays as it is although "M1L" is a code too.
    for (const QString &code : codes) {
        if (code.size() > prefix.size() && code.startsWith(prefix)) {
            return std::nullopt;
        }
    }
    const QString rest = prefix.mid(1);
    if (!hasLetter(rest) || !codes.contains(rest)) {
        return std::nullopt;
    }
    const QString peeled = rest + key.mid(slash);
    // The pack is asked first, so the clue check runs only for keys it holds.
    if (known(peeled) && corroborated(peeled)) {
        return peeled;
    }
    return std::nullopt;
}

std::optional<qint64> jpPrintedTotal(const QString &text)
{
    // At most three characters are taken, so the conversion cannot overflow. Upper-casing first
    // lets a small "o" count as well: "45 / 1o8" gives 108.
    static const QRegularExpression total(uR"(/\s*([0-9O]{1,3}))"_s);
    const QRegularExpressionMatch m = total.match(parserText(text).toUpper());
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    return _digits(m.captured(1)).toLongLong();
}

bool jpPeelCorroborated(const ordered_json &rows, const QString &yearText, const QString &matched,
    const SetNumbers &years, const SetNumbers &totals)
{
    const std::optional<qint64> year = decimal(yearText);
    if (!year || !rows.is_array() || years.isEmpty()) {
        return false;
    }
    const std::optional<qint64> printed = jpPrintedTotal(matched);
    for (const ordered_json &row : rows) {
        // The set name is in cell 2. A row without it is skipped and the search goes on, since one
        // fitting row is enough.
        if (!row.is_array() || row.size() <= 2 || !row[2].is_string()) {
            continue;
        }
        const QString set = QString::fromStdString(row[2].get<std::string>());
        const auto setYear = years.constFind(set);
        if (setYear == years.constEnd() || *setYear != *year) {
            continue;
        }
        const auto setTotal = totals.constFind(set);
        // A missing total does not count against the row, only a different one does. For a 2023
        // set of 198 cards, "045/198" and "045" pass in that year while "045/199" does not.
        if (setTotal == totals.constEnd() || !printed || *setTotal == *printed) {
            return true;
        }
    }
    return false;
}

JpTripleIndex jpTripleIndex(const JsonMap &pack, const SetNumbers &years, const SetNumbers &totals)
{
    JpTripleIndex index;
    pack.forEach([&](const QString &key, const ordered_json &rows) {
        const qsizetype slash = key.lastIndexOf(u'/');
        if (slash < 1 || !rows.is_array()) {
            return;
        }
        // Parsing drops leading zeros, so the keys "SV1/45" and "SV4/045" both go under "45/198"
        // when their sets have 198 cards. The original key is what gets stored.
        const std::optional<qint64> number = decimal(QStringView(key).mid(slash + 1));
        if (!number) {
            return;
        }
        QSet<QString> sets;
        for (const ordered_json &row : rows) {
            if (!row.is_array() || row.size() <= 2 || !row[2].is_string()) {
                continue;
            }
            const QString set = QString::fromStdString(row[2].get<std::string>());
            // Several rows of one key may name the same set, which must add only one entry.
            if (sets.contains(set)) {
                continue;
            }
            sets.insert(set);
            const auto total = totals.constFind(set);
            const auto year = years.constFind(set);
            if (total == totals.constEnd() || year == years.constEnd()) {
                continue;
            }
            index.byPair[QString::number(*number) + u'/' + QString::number(*total)].append({key, *year});
        }
    });
    return index;
}

JpTripleIndex jpTripleIndex(const std::shared_ptr<const JsonMap> &pack, const std::shared_ptr<const SetNumbers> &years,
    const std::shared_ptr<const SetNumbers> &totals)
{
    if (!pack || !years || !totals) {
        return {};
    }
    // The last index and the three objects it was built from; per thread, as for the set codes.
    struct Cached {
        std::weak_ptr<const JsonMap> pack;
        std::weak_ptr<const SetNumbers> years;
        std::weak_ptr<const SetNumbers> totals;
        JpTripleIndex index;
    };
    thread_local Cached jpTriple;
    // A change of any one of the three objects rebuilds the whole index, as each entry mixes data
    // from all of them.
    if (!sameObject(jpTriple.pack, pack) || !sameObject(jpTriple.years, years)
        || !sameObject(jpTriple.totals, totals)) {
        jpTriple = {pack, years, totals, jpTripleIndex(*pack, *years, *totals)};
    }
    // QHash is implicitly shared, so this copy is cheap and a later rebuild leaves the caller's
    // index as it was.
    return jpTriple.index;
}

std::optional<GameRead> jpTripleRead(const QString &text, const QString &yearText, const JpTripleIndex &index)
{
    const std::optional<qint64> year = decimal(yearText);
    if (index.isEmpty() || !year) {
        return std::nullopt;
    }
    const std::optional<GameRead> pair = pokemonPairRead(text);
    if (!pair || !pair->complete()) {
        return std::nullopt;
    }
    // The lookup needs the pair's key in the form the index uses, without leading zeros.
    const auto entry = index.byPair.constFind(pair->key());
    if (entry == index.byPair.constEnd()) {
        return std::nullopt;
    }
    QStringList keys;
    // The index holds keys of different years under one pair, and the year picks among them. A key
    // stored twice through two sets counts once.
    for (const auto &[key, keyYear] : *entry) {
        if (keyYear == *year && !keys.contains(key)) {
            keys.append(key);
        }
    }
    if (keys.size() != 1 || enMarkerBesidePair(text, pair->matched())) {
        return std::nullopt;
    }
    return pair->asJapanese({.key = keys[0], .complete = true});
}

bool enMarkerBesidePair(const QString &text, const QString &pairText)
{
    static const QRegularExpression enLed(u"^EN[0-9O]"_s);
    static const QRegularExpression standalone(u"(?<![A-Z])EN(?![A-Z])"_s);
    static const QRegularExpression glued(uR"(EN\s{0,2}$)"_s);
    const QString upper = parserText(text).toUpper();
    const QString pair = parserText(pairText).toUpper();
    const qsizetype at = pair.isEmpty() ? -1 : upper.indexOf(pair);
    // Without the pair there is no place to look for a marker, so the doubt counts against a
    // Japanese read.
    if (at < 0) {
        return true;
    }
    if (enLed.match(pair).hasMatch()) {
        return true;
    }
    const qsizetype from = std::max<qsizetype>(0, at - 12);
    const qsizetype to = std::min(upper.size(), at + pair.size() + 12);
    if (standalone.match(upper.mid(from, to - from)).hasMatch()) {
        return true;
    }
    // The standalone test misses an EN that ends a longer run of letters, as in "PEN 045/198".
    // This one takes it when at most two spaces part it from the pair. "ENERGY 045/198" passes
    // both tests, since letters follow its EN.
    return glued.match(upper.mid(from, at - from)).hasMatch();
}

}  // namespace tandrel::game_profiles
