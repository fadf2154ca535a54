// Look-alike glyph tables and the Bandai-family prefix and code-token repairs.
#include "app/model/layouts/key_repairs.h"

#include "app/model/json/packed_map_view.h"

#include <QList>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <utility>
#include <vector>

namespace tandrel::game_profiles {
using namespace Qt::Literals::StringLiterals;

// Repairs card codes whose letters and digits were mistaken for look-alikes, accepting a repair
// only if the caller's lookup knows the resulting key. Prefix candidates are generated by number
// of swaps, and the smallest number that hits decides; several hits at that number settle nothing.
// A unique hit is then tested against a wider table, built once from the first two below, and
// marked contested if another known key is as near or nearer. Number parts go through a table of
// their own that yields digits only.
const std::array<GlyphSwaps, 17> kSetPrefixSwaps = {{
    {u'D', u"O0"},
    {u'O', u"D0Q"},
    {u'0', u"ODQ"},
    {u'Q', u"O0"},
    {u'1', u"IL"},
    {u'I', u"1LT"},
    {u'L', u"1I"},
    {u'T', u"I"},
    {u'5', u"S"},
    {u'S', u"5"},
    {u'8', u"B"},
    {u'B', u"8"},
    {u'2', u"Z"},
    {u'Z', u"2"},
    {u'G', u"C6"},
    {u'C', u"G"},
    {u'6', u"G"},
}};

// ContestTable uses these rows in reverse, taking the first glyph as the printed one and the
// others as what it may be read as.
const std::array<GlyphSwaps, 18> kGlyphLikes = {{
    {u'0', u"DQ186"},
    {u'1', u"IL0"},
    {u'2', u"Z"},
    {u'5', u"S"},
    {u'6', u"GS0"},
    {u'8', u"BD0"},
    {u'B', u"8"},
    {u'C', u"G"},
    {u'D', u"08UE"},
    {u'E', u"D"},
    {u'G', u"C6"},
    {u'I', u"1LT"},
    {u'L', u"1I"},
    {u'Q', u"0"},
    {u'S', u"56"},
    {u'T', u"I"},
    {u'U', u"D"},
    {u'Z', u"2"},
}};

// Each replacement must be a digit, as bandaiTailOptions builds digit strings from them. A letter
// without a row makes the whole number unusable.
const std::array<GlyphSwaps, 8> kTailGlyphs = {{
    {u'O', u"0"},
    {u'Q', u"0"},
    {u'D', u"08"},
    {u'S', u"56"},
    {u'I', u"1"},
    {u'L', u"1"},
    {u'B', u"8"},
    {u'Z', u"2"},
}};

namespace {

// Owns the characters the contest table's rows point at; built once.
struct ContestTable {
    QList<std::pair<char16_t, QString>> rows;
    // Points into the strings held by rows, so it is filled only once rows is complete; a later
    // append to those strings could leave it dangling.
    std::vector<GlyphSwaps> view;

    ContestTable()
    {
        for (const GlyphSwaps &row : kSetPrefixSwaps) {
            rows.append({row.read, row.swaps.toString()});
        }
        for (const GlyphSwaps &like : kGlyphLikes) {
            const QChar printed(like.read);
            for (const QChar shown : like.swaps) {
                if (shown == printed) {
                    continue;
                }
                // Turns the row round: the glyph that was read becomes the key and the printed one
                // a replacement. From the row for 0, the entry 1 with "IL" grows to "IL0"; U has
                // no entry until the row for D adds one with "D".
                auto it
                    = std::find_if(rows.begin(), rows.end(), [&](const auto &r) { return r.first == shown.unicode(); });
                if (it == rows.end()) {
                    rows.append({shown.unicode(), QString(printed)});
                } else if (!it->second.contains(printed)) {
                    it->second.append(printed);
                }
            }
        }
        view.reserve(size_t(rows.size()));
        for (const auto &row : rows) {
            view.push_back({row.first, QStringView(row.second)});
        }
    }
};

SwapTable contestTable()
{
    // Static, so the strings and rows behind the returned table live on after the call.
    static const ContestTable table;
    return SwapTable(table.view);
}

// An empty result means the glyph has no look-alikes, which walk takes as nothing to try and
// bandaiTailOptions as a failure.
QStringView swapsOf(SwapTable table, QChar c)
{
    for (const GlyphSwaps &row : table) {
        if (row.read == c.unicode()) {
            return row.swaps;
        }
    }
    return {};
}

// Insertion-ordered set of strings.
struct OrderedSet {
    QStringList items;
    QSet<QString> seen;
    bool add(const QString &s)
    {
        if (seen.contains(s)) {
            return false;
        }
        seen.insert(s);
        items.append(s);
        return true;
    }
};

// Changes exactly left positions, choosing them from left to right so that no set of positions
// comes up twice. Branches that run out of characters first add nothing.
void walk(QString &current, qsizetype start, int left, SwapTable table, OrderedSet &out)
{
    if (left == 0) {
        out.add(current);
        return;
    }
    for (qsizetype pos = start; pos < current.size(); ++pos) {
        const QChar original = current[pos];
        for (QChar swap : swapsOf(table, original)) {
            current[pos] = swap;
            walk(current, pos + 1, left - 1, table, out);
        }
        // Later positions must start from the glyph as read, or this swap would leak into them as
        // an uncounted edit.
        current[pos] = original;
    }
}

// With three replacements per glyph, 12 glyphs at depth 3 make 220 * 27 = 5940 candidates.
constexpr qsizetype kLongestSwappedPrefix = 12;

bool isDigitOrO(QChar c)
{
    return (c >= u'0' && c <= u'9') || c == u'O';
}

}  // namespace

// Must stay below the two glyph tables it is built from, since globals in one file are initialised
// in order of definition.
const SwapTable kBandaiContestTable = contestTable();

QStringList setPrefixRepairs(QStringView prefix)
{
    return setPrefixRepairsAt(prefix, 1);
}

// Depth 0 gives the prefix itself, which lets bandaiTokenRepair try the code as read in the same
// loop. With kSetPrefixSwaps, "OP" at depth 1 gives "DP", "0P" and "QP", as P has no row.
QStringList setPrefixRepairsAt(QStringView prefix, int depth, SwapTable table)
{
    if (depth < 1) {
        return {prefix.toString()};
    }
    // A depth beyond the prefix's length can never be reached.
    if (depth > prefix.size()) {
        return {};
    }
    OrderedSet out;
    QString current = prefix.toString();
    walk(current, 0, depth, table, out);
    return out.items;
}

// Tries one, two, then three swaps in the prefix and leaves the rest of the key alone. The key as
// given is not looked up, so a caller that wants an exact match must test for it first.
std::optional<BandaiKeyRepair> repairKeyPrefixDetail(const QString &key, const KnownKey &has)
{
    const qsizetype hyphen = key.indexOf(u'-');
    // Three swaps over a long prefix are billions of candidates; no code of these games has a set
    // prefix anywhere near this long, so such a key is garbage, not a code.
    if (hyphen <= 0 || hyphen > kLongestSwappedPrefix) {
        return std::nullopt;
    }
    const QString prefix = key.left(hyphen);
    const QString tail = key.mid(hyphen);
    for (int depth = 1; depth <= 3; ++depth) {
        std::optional<QString> found;
        for (const QString &swapped : setPrefixRepairsAt(prefix, depth)) {
            const QString candidate = swapped + tail;
            if (!has(candidate)) {
                continue;
            }
            // Candidates of one depth are distinct, so a second hit is a different key. Going
            // deeper would not settle the tie, so the search ends.
            if (found) {
                return std::nullopt;
            }
            found = candidate;
        }
        if (found) {
            return BandaiKeyRepair {*found, depth, bandaiPrefixContested(prefix, {tail}, *found, depth, has)};
        }
    }
    return std::nullopt;
}

// Each tail must bring its own hyphen. With edits at 0 the loop doesn't run, so a code whose
// prefix needed no swap is not contested.
bool bandaiPrefixContested(
    QStringView prefix, const QStringList &tails, const QString &chosen, int edits, const KnownKey &has)
{
    for (int depth = 1; depth <= edits; ++depth) {
        for (const QString &swapped : setPrefixRepairsAt(prefix, depth, kBandaiContestTable)) {
            for (const QString &tail : tails) {
                const QString candidate = swapped + tail;
                if (candidate != chosen && has(candidate)) {
                    return true;
                }
            }
        }
    }
    return false;
}

// Builds every digit reading by extending each earlier option with each possible digit: "O0S"
// grows from "0" to "00" to "005" and "006". An empty number gives one empty option.
QStringList bandaiTailOptions(QStringView number)
{
    QStringList options {QString()};
    for (const QChar c : number) {
        QString digits;
        if (c >= u'0' && c <= u'9') {
            digits = QString(c);
        } else {
            digits = swapsOf(kTailGlyphs, c).toString();
            if (digits.isEmpty()) {
                return {};
            }
        }
        QStringList next;
        next.reserve(options.size() * digits.size());
        for (const QString &earlier : options) {
            for (const QChar d : digits) {
                next.append(earlier + d);
            }
        }
        options = std::move(next);
    }
    return options;
}

std::optional<BandaiTokenRepair> bandaiTokenRepair(const QString &text, const JsonMap &pack)
{
    return bandaiTokenRepair(text, packHeldTest(pack));
}

// Collects the code-like tokens of the text and repairs each one separately. A token without a
// single best key is passed over, but two tokens that lead to different keys void the whole
// result.
std::optional<BandaiTokenRepair> bandaiTokenRepair(const QString &text, const KnownKey &has)
{
    static const QRegularExpression kBandaiToken(u"(?<![A-Z0-9])([A-Z0-9]{3,5})-[ ]?([A-Z0-9]{2,6})"_s);
    const QString upper = parserText(text).toUpper();
    std::optional<BandaiTokenRepair> repair;
    QSet<QString> seen;
    QRegularExpressionMatchIterator it = kBandaiToken.globalMatch(upper);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (seen.contains(m.captured(0))) {
            continue;
        }
        seen.insert(m.captured(0));
        const QString prefix = m.captured(1);
        const QString number = m.captured(2);

        // Digit string -> how many number characters it was read from, in insertion order.
        QStringList options;
        // Runs parallel to options, so both must be appended to together.
        QList<qsizetype> widths;
        for (const qsizetype width : {qsizetype(3), qsizetype(2)}) {
            // A width counts only if the number ends there or goes on with something other than a
            // digit or O. "001SR" is read as 001 alone, while "01SR" gives 015 and 016 at width 3
            // and 01 at width 2, and the lookup decides.
            if (number.size() == width || (number.size() > width && !isDigitOrO(number[width]))) {
                for (const QString &option : bandaiTailOptions(QStringView(number).left(width))) {
                    if (!options.contains(option)) {
                        options.append(option);
                        widths.append(width);
                    }
                }
            }
        }
        if (options.isEmpty()) {
            continue;
        }

        std::optional<BandaiTokenRepair> chosen;
        // Starts at 0 so that a known code with an intact prefix wins over any repaired one.
        for (int edits = 0; edits <= 3; ++edits) {
            QStringList candidates;
            QList<qsizetype> candidateWidths;
            for (const QString &swapped : setPrefixRepairsAt(prefix, edits)) {
                for (qsizetype i = 0; i < options.size(); ++i) {
                    const QString candidate = swapped + u'-' + options[i];
                    if (has(candidate)) {
                        candidates.append(candidate);
                        candidateWidths.append(widths[i]);
                    }
                }
            }
            if (candidates.isEmpty()) {
                continue;
            }
            // With more than one hit, chosen stays empty and the break still ends the search: more
            // swaps can't make a tied token clearer.
            if (candidates.size() == 1) {
                QStringList tails;
                for (const QString &option : options) {
                    tails.append(u'-' + option);
                }
                const bool contested = bandaiPrefixContested(prefix, tails, candidates[0], edits, has);
                // The second value is the code as read, cut to the width that matched and without
                // a space after the hyphen.
                chosen = BandaiTokenRepair {
                    candidates[0], prefix + u'-' + number.left(candidateWidths[0]), edits, contested};
            }
            break;
        }
        if (!chosen) {
            continue;
        }
        if (!repair) {
            repair = chosen;
        } else if (repair->key != chosen->key) {
            // The same key from a later token keeps the first token's details, and doubt about
            // either marks the result contested.
            return std::nullopt;
        } else if (chosen->contested) {
            repair->contested = true;
        }
    }
    return repair;
}

}  // namespace tandrel::game_profiles
