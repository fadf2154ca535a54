// Look-alike glyph swaps of set prefixes.
#include "app/model/key_repairs.h"

#include <QSet>

namespace tandrel::game_profiles {

const std::array<GlyphSwaps, 17> kSetPrefixSwaps = {{
    {u'D', u"O0"}, {u'O', u"D0Q"}, {u'0', u"ODQ"}, {u'Q', u"O0"}, {u'1', u"IL"}, {u'I', u"1LT"},
    {u'L', u"1I"}, {u'T', u"I"},   {u'5', u"S"},   {u'S', u"5"},  {u'8', u"B"},  {u'B', u"8"},
    {u'2', u"Z"},  {u'Z', u"2"},   {u'G', u"C6"},  {u'C', u"G"},  {u'6', u"G"},
}};

namespace {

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
    void add(const QString &s)
    {
        if (!seen.contains(s)) {
            seen.insert(s);
            items.append(s);
        }
    }
};

// Edits current in place and swaps only at or after start, so no position is swapped twice. A
// branch that runs out of positions with swaps left adds nothing.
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
        // Puts the character back before moving on. Without it, S8 at depth 1 would give 58 and
        // then 5B instead of SB.
        current[pos] = original;
    }
}

}  // namespace

QStringList setPrefixRepairs(QStringView prefix) { return setPrefixRepairsAt(prefix, 1); }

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

}  // namespace tandrel::game_profiles
