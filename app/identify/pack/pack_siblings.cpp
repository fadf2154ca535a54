/*
 * Relates a card number read from text to the keys and rows of a pack. One group of functions
 * works on the number: it proposes other keys the pack holds that fit a read with lost digits, and
 * judges a read by its place in the line or its digit count. The other scans a whole pack for set
 * roots or artist names and caches the result per pack, so later calls can skip the scan.
 */
#include "app/identify/pack/pack_siblings.h"

#include "app/identify/clue/pack_name_index.h"
#include "app/identify/solver/partial_decide.h"
#include "app/model/card/model.h"
#include "app/model/json/packed_map_view.h"
#include "app/model/json/weak_map_cache.h"

#include <QRegularExpression>

namespace tandrel::pack_siblings {
namespace {

using nlohmann::ordered_json;

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool holdsList(const JsonMap &pack, const QString &key)
{
    return pack[key].is_array();
}

// The number before the slash: up to three digits (O counting as one), maybe an A or B after them.
const QRegularExpression &numberPattern()
{
    // Anchored at the end, so text before the number is skipped: "SV1 45" captures "45", and "45A"
    // captures "45" without the letter.
    static const QRegularExpression pattern(QStringLiteral("([0-9O]{1,3})[AB]?\\s*$"));
    return pattern;
}

WeakMapCache<JsonMap, std::shared_ptr<const QSet<QString>>> &codedSetsCache()
{
    static WeakMapCache<JsonMap, std::shared_ptr<const QSet<QString>>> cache(QStringLiteral("pkm coded sets"));
    return cache;
}

WeakMapCache<JsonMap, std::shared_ptr<const PackNameIndex>> &artistIndexCache()
{
    static WeakMapCache<JsonMap, std::shared_ptr<const PackNameIndex>> cache(QStringLiteral("pkm artist index"));
    return cache;
}

}  // namespace

// Inserts each digit at each position that touches a digit, up to and including maxPos, and keeps
// the keys under which the pack holds a list. For "45/198" with maxPos 2 it tries "045/198" first
// and "459/198" last, leaving the total alone; without maxPos the total is varied too.
QStringList packTruncationSiblings(const JsonMap &pack, const QString &key, std::optional<int> maxPos)
{
    QStringList out;
    const qsizetype last = maxPos ? qMin<qsizetype>(*maxPos, key.size()) : key.size();
    for (qsizetype pos = 0; pos <= last; ++pos) {
        const bool before = pos > 0 && isDigit(key[pos - 1]);
        const bool at = pos < key.size() && isDigit(key[pos]);
        if (!before && !at)
            continue;
        for (char d = '0'; d <= '9'; ++d) {
            QString candidate = key;
            candidate.insert(pos, QChar::fromLatin1(d));
            // The same text can arise twice: a 4 put before or after the 4 of "45" gives "445".
            if (candidate != key && !out.contains(candidate) && holdsList(pack, candidate))
                out.append(candidate);
        }
    }
    return out;
}

// True once the trimmed match occurs in a line with a non-space character somewhere before it: "x
// 45/198" passes for "45/198", a line with only spaces before it does not. A blank match gives
// false.
bool pairEdgeSafe(const QString &ocrText, const QString &matched)
{
    const QString needle = matched.trimmed();
    if (needle.isEmpty())
        return false;
    static const QRegularExpression lineBreaks(QStringLiteral("[\\r\\n]+"));
    static const QRegularExpression somethingBefore(QStringLiteral("\\S\\s+$|\\S$"));
    for (const QString &line : ocrText.split(lineBreaks)) {
        // The search starts at column 1, since a match at column 0 has nothing before it.
        for (qsizetype at = line.indexOf(needle, 1); at > 0; at = line.indexOf(needle, at + 1)) {
            if (somethingBefore.match(line.left(at)).hasMatch())
                return true;
        }
    }
    return false;
}

// Counts the digits read before the slash, with O as a digit and a trailing A or B left out:
// "O45A/198" gives 3. Without a slash the answer is 3; with no number before the slash it is 0.
int rawNumeratorWidth(const QString &matched)
{
    const QString upper = matched.toUpper();
    const qsizetype slash = upper.indexOf(u'/');
    if (slash < 0)
        return 3;
    const QRegularExpressionMatch m = numberPattern().match(upper.left(slash));
    return m.hasMatch() ? int(m.capturedLength(1)) : 0;
}

bool holdsPaddedRow(const JsonMap &pack, const QString &key, const PackClues &clues)
{
    const ordered_json rows = pack[key];
    if (!rows.is_array())
        return false;
    for (const ordered_json &row : rows) {
        if (!row.is_array())
            continue;
        // A row without a known year does not count; one row from 2020 or later is enough.
        const std::optional<int> year = clues.yearOf(row);
        if (year && *year > 2019)
            return true;
    }
    return false;
}

// Finds the numbers from 1 to 999 whose three-digit form contains the digits read in the same
// order, under the key's total. The digits "45" fit 145 and 405 but not 54, as "054" has no 5
// after its 4.
QStringList paddedInOrderSiblings(
    const JsonMap &pack, const QString &key, const QString &matched, const PackClues &clues)
{
    const qsizetype keySlash = key.indexOf(u'/');
    if (keySlash <= 0)
        return {};
    const QString total = key.mid(keySlash + 1);
    const QString upper = matched.toUpper();
    const qsizetype slash = upper.indexOf(u'/');
    if (slash < 0)
        return {};
    const QRegularExpressionMatch m = numberPattern().match(upper.left(slash));
    if (!m.hasMatch())
        return {};
    QString digits = m.captured(1);
    digits.replace(u'O', u'0');
    // Three digits already fill the padded form, so none can be missing.
    if (digits.size() >= 3)
        return {};

    QStringList out;
    for (int n = 1; n <= 999; ++n) {
        const QString padded = QString::number(n).rightJustified(3, u'0');
        qsizetype from = 0;
        bool inOrder = true;
        for (const QChar d : digits) {
            const qsizetype at = padded.indexOf(d, from);
            if (at < 0) {
                inOrder = false;
                break;
            }
            // Moving past the digit found makes a repeat need its own match: "11" fits "101" but
            // not "010".
            from = at + 1;
        }
        if (!inOrder)
            continue;
        const QString candidate = QString::number(n) + u'/' + total;
        if (candidate != key && holdsList(pack, candidate) && holdsPaddedRow(pack, candidate, clues))
            out.append(candidate);
    }
    return out;
}

QString setRootOf(const ordered_json &id)
{
    if (!id.is_string())
        return {};
    const QString root = partial_key::rowRoot(QString::fromStdString(id.get<std::string>()));
    const qsizetype dash = root.lastIndexOf(u'-');
    // Cuts at the last dash, so "sv1-45" becomes "sv1"; a root with no dash, or only a leading
    // one, stays whole.
    return dash > 0 ? root.left(dash) : root;
}

// A missing year counts as 0 and fails, while 2023 itself passes. The size check guards the read
// of cell 5.
bool pokemonRowPrintsCode(const std::shared_ptr<const JsonMap> &pack, const PackClues &clues, const ordered_json &row)
{
    if (clues.yearOf(row).value_or(0) < 2023 || !row.is_array() || row.size() < 6)
        return false;
    return pokemonCodedSets(pack)->contains(setRootOf(row[5]));
}

std::shared_ptr<const QSet<QString>> pokemonCodedSets(const std::shared_ptr<const JsonMap> &pack)
{
    // A null pack gives an empty set, not a null pointer, because pokemonRowPrintsCode
    // dereferences the result at once.
    if (!pack)
        return std::make_shared<const QSet<QString>>();
    if (auto *known = codedSetsCache().find(pack))
        return *known;
    QSet<QString> roots;
    pack->forEach([&](const QString &key, const ordered_json &value) {
        if (!key.contains(u'/') || model::packKeyIsPkmLegacy(QStringLiteral("pokemon"), key) || !value.is_array())
            return;
        for (const ordered_json &row : value) {
            if (row.is_array() && row.size() > 5)
                roots.insert(setRootOf(row[5]));
        }
    });
    // An id that is not text has an empty root; left in, it would make such rows count as coded.
    roots.remove(QString());
    auto built = std::make_shared<const QSet<QString>>(std::move(roots));
    codedSetsCache().put(pack, built);
    return built;
}

std::shared_ptr<const PackNameIndex> pokemonArtistIndex(
    const std::shared_ptr<const JsonMap> &pack, const PackClues &clues)
{
    if (!pack)
        return std::make_shared<const PackNameIndex>();
    if (auto *known = artistIndexCache().find(pack))
        return *known;
    ClueMap<QStringList> names;
    pack->forEach([&](const QString &, const ordered_json &value) {
        if (!value.is_array())
            return;
        for (const ordered_json &row : value) {
            if (!row.is_array())
                continue;
            for (const QString &artist : clues.artistsOf(row)) {
                const QString name = artist.trimmed();
                // Only the keys carry data here: each trimmed name is stored once, with an empty
                // list.
                if (!name.isEmpty() && !names.contains(name))
                    names.set(name, {});
            }
        }
    });
    auto built = std::make_shared<const PackNameIndex>(std::move(names));
    artistIndexCache().put(pack, built);
    return built;
}

size_t codedSetsCacheSize()
{
    return codedSetsCache().size();
}

size_t artistIndexCacheSize()
{
    return artistIndexCache().size();
}

}  // namespace tandrel::pack_siblings
