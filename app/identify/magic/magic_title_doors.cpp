// The title doors: pure functions over the lookups they are handed.
#include "app/identify/magic/magic_title_doors.h"

#include "app/identify/magic/vintage_census.h"
#include "app/index/magic_solver_policy.h"

#include <QRegularExpression>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::magic_solver_policy {

namespace {

// One row from these sets in a pool is enough for titleAskPool to add the extra rows.
const QStringList kCoreSets {u"lea"_s, u"leb"_s, u"2ed"_s, u"3ed"_s, u"4ed"_s, u"5ed"_s};

// Keys carry the set code before the first slash; a key without a slash is taken as the set code
// itself.
QString setOf(const QString &key)
{
    const qsizetype slash = key.indexOf(u'/');
    return slash < 0 ? key : key.left(slash);
}

// A year either side is tolerated. A set with no known release year is not near, so it cannot
// support a row.
bool releasedNear(const QString &key, int year, const ReleaseYearOfSet &releaseYearOfSet)
{
    const auto released = releaseYearOfSet(setOf(key));
    return released && std::abs(*released - year) <= 1;
}

// Splits on anything but ASCII letters, so "O'Brien" leaves only "brien"; a credit made of short
// words gives an empty list.
QStringList creditWords(const QString &text)
{
    static const QRegularExpression split(u"[^A-Za-z]+"_s);
    QStringList out;
    for (const QString &word : text.split(split, Qt::SkipEmptyParts))
        if (word.size() >= 4)
            out.append(word.toLower());
    return out;
}

// When bareProven is set this filter is strict: it may leave nothing, and there is no falling back
// to the full rows.
QStringList bareKept(const QStringList &rows, bool bareProven)
{
    if (!bareProven)
        return rows;
    QStringList kept;
    for (const QString &key : rows)
        if (vintage_census::censusPassKeeps(setOf(key)))
            kept.append(key);
    return kept;
}

}  // namespace

// One shared word is enough, so "Jane Smith" matches "Jane Dorsey" through the first name. If
// either credit has no word of four letters, nothing matches.
bool titleAskArtistWordMatch(const QString &readCredit, const QString &indexCredit)
{
    const QStringList theirs = creditWords(indexCredit);
    if (theirs.isEmpty())
        return false;
    const QStringList ours = creditWords(readCredit);
    for (const QString &a : ours)
        for (const QString &b : theirs)
            if (std::abs(a.size() - b.size()) <= 1 && levenshteinAtMost(a, b, 1) <= 1)
                return true;
    return false;
}

// Narrows in a fixed order: band, year, then credit among the rows the year left. Year and credit
// are preferences: a filter that would empty the pool is ignored, so a misread year or credit
// still leaves rows to offer.
QStringList titleAskPool(const QString &credit, const ArtistOfKey &artistOfKey, bool bareProven,
    const QStringList &rows, const QStringList &extraRows, std::optional<int> year,
    const ReleaseYearOfSet &releaseYearOfSet)
{
    QStringList pool = bareKept(rows, bareProven);
    if (year) {
        QStringList near;
        for (const QString &key : pool)
            if (releasedNear(key, *year, releaseYearOfSet))
                near.append(key);
        if (!near.isEmpty())
            pool = near;
    }
    if (!credit.isEmpty()) {
        QStringList drawn;
        for (const QString &key : pool)
            if (titleAskArtistWordMatch(credit, artistOfKey(key)))
                drawn.append(key);
        if (!drawn.isEmpty())
            pool = drawn;
    }
    // Looks at the narrowed pool, so the extra rows join only if a core row survived. They are
    // appended as given, without passing through the filters above.
    const bool core
        = std::any_of(pool.begin(), pool.end(), [](const QString &key) { return kCoreSets.contains(setOf(key)); });
    if (core)
        pool += extraRows;
    return pool;
}

QStringList titleAskFill(
    const std::vector<TitleAskName> &names, const std::function<QStringList(const QString &)> &poolOfName)
{
    QStringList out;
    for (const TitleAskName &name : names) {
        const QStringList pool = poolOfName(name.name);
        // Stops instead of skipping ahead, so a smaller pool further down never overtakes a nearer
        // name. Pools of 10 and 8 give 10 rows; a first pool of 17 gives none, and exactly 16
        // fits.
        if (out.size() + pool.size() > kTitleAskRows)
            break;
        out += pool;
    }
    return out;
}

// Year and artist are judged separately over all candidates. If both exclude everything, or
// neither does, no single cause can be named and the answer is "fine".
QString titleVetoChannel(const QString &credit, const ArtistOfKey &artistOfKey, const QStringList &candidates,
    std::optional<int> year, const ReleaseYearOfSet &releaseYearOfSet)
{
    // One candidate with an unknown release year is enough to clear the year. The empty test is
    // needed because all_of is true for an empty list.
    const bool yearOff
        = year && !candidates.isEmpty() && std::all_of(candidates.begin(), candidates.end(), [&](const QString &key) {
              const auto released = releaseYearOfSet(setOf(key));
              return released && std::abs(*released - *year) > 1;
          });
    // In the same way, a candidate without a credit cannot be excluded by the artist.
    const bool artistOff = !credit.isEmpty() && !candidates.isEmpty()
        && std::all_of(candidates.begin(), candidates.end(), [&](const QString &key) {
               const QString artist = artistOfKey(key);
               return !artist.isEmpty() && !MagicIndex::artistClose(credit, artist);
           });
    if (yearOff && !artistOff)
        return u"year"_s;
    if (artistOff && !yearOff)
        return u"artist"_s;
    return u"fine"_s;
}

QString titleVetoNamespace(const QString &channel)
{
    return u"titleveto-"_s + channel;
}

// The channel is judged on the rows before year and credit narrow them. The pool then ignores a
// filter that excludes every row, so the vetoed printings can still be offered: with a read year
// of 2001 and rows only from 1993, the channel is "year" and those rows remain.
std::optional<TitleDoorAsk> titleVetoDoor(const QString &credit, const ArtistOfKey &artistOfKey, bool bareProven,
    const QStringList &rows, const QString &title, const QStringList &extraRows, std::optional<int> year,
    const ReleaseYearOfSet &releaseYearOfSet)
{
    const QString channel = titleVetoChannel(credit, artistOfKey, bareKept(rows, bareProven), year, releaseYearOfSet);
    // A single name goes through the fill only for its row limit; more than 16 rows leave no
    // question to ask.
    const QStringList offered = titleAskFill({TitleAskName {title, 0, u"veto"_s}}, [&](const QString &) {
        return titleAskPool(credit, artistOfKey, bareProven, rows, extraRows, year, releaseYearOfSet);
    });
    if (offered.isEmpty())
        return std::nullopt;
    return TitleDoorAsk {
        u"pick:mtg:"_s + titleVetoNamespace(channel) + u':' + title, offered, u"ask[titleveto:"_s + channel + u']'};
}

// Measures each name against the read and, if different, the stripped read, then keeps the names
// at the least distance. Small distances pass alone (R1); larger ones need support from a matching
// credit (R2) or, for long reads, from the year (R3).
std::vector<TitleAskName> titleNearMissNames(const QString &credit, const ArtistOfKey &artistOfKey,
    const RowsOfName &rowsOfName, const QStringList &names, const QString &read, std::optional<int> year,
    const ReleaseYearOfSet &releaseYearOfSet)
{
    std::vector<std::pair<QString, QString>> lanes {{QString(), read}};
    const QString stripped = titleStripJunk(read);
    if (stripped != read)
        lanes.emplace_back(u"/s"_s, stripped);

    std::map<QString, std::pair<int, QString>> recorded;  // name -> (distance, tag), in name order
    for (const auto &[label, text] : lanes) {
        const auto length = text.size();
        if (length < 4)
            continue;
        // The tolerance grows with length. A read of 12 letters has b = 2, so distances up to 3
        // are R1 and 4 to 7 need support; from 20 letters on b stays 4.
        const int b = std::clamp(int(length / 5), 1, 4);
        for (const QString &name : names) {
            // The length difference is a lower bound on the distance, so such names cannot
            // qualify.
            if (std::abs(name.size() - length) > b + 5)
                continue;
            const int e = levenshteinAtMost(text, name, b + 5);
            QString kind;
            if (e <= b + 1) {
                kind = u"R1"_s;
            } else if (e > b + 5) {
                continue;
            } else {
                const QStringList rows = rowsOfName(name);
                // When a year is known, the same row must match both the credit and the year; two
                // different rows cannot each supply half.
                const bool byCredit
                    = !credit.isEmpty() && std::any_of(rows.begin(), rows.end(), [&](const QString &key) {
                          return titleAskArtistWordMatch(credit, artistOfKey(key))
                              && (!year || releasedNear(key, *year, releaseYearOfSet));
                      });
                if (byCredit)
                    kind = u"R2"_s;
                else if (year && length >= 16 && std::any_of(rows.begin(), rows.end(), [&](const QString &key) {
                             return releasedNear(key, *year, releaseYearOfSet);
                         }))
                    kind = u"R3"_s;
                else
                    continue;
            }
            const auto at = recorded.find(name);
            // The nearer lane wins, and on a tie the earlier entry stays, so the read itself is
            // preferred to the stripped one.
            if (at != recorded.end() && at->second.first <= e)
                continue;
            recorded[name] = {e, kind + label};
        }
    }
    if (recorded.empty())
        return {};
    int least = INT_MAX;
    for (const auto &entry : recorded)
        least = std::min(least, entry.second.first);
    std::vector<TitleAskName> out;
    for (const auto &[name, hit] : recorded) {
        if (hit.first != least)
            continue;
        out.push_back(TitleAskName {name, hit.first, hit.second});
        // The map is sorted by name, so a tie among more than four names is cut by name order, not
        // by class.
        if (out.size() == 4)
            break;
    }
    return out;
}

// Finds the nearest names and fills one question from their pools, asking only if rows remain. The
// question key uses the first name alone.
std::optional<TitleDoorAsk> titleNearDoor(const QString &credit, const ArtistOfKey &artistOfKey, bool bareProven,
    const RowsOfName &rowsOfName, const RowsOfName &extraRowsOfName, const QStringList &names, const QString &read,
    std::optional<int> year, const ReleaseYearOfSet &releaseYearOfSet)
{
    const std::vector<TitleAskName> near
        = titleNearMissNames(credit, artistOfKey, rowsOfName, names, read, year, releaseYearOfSet);
    if (near.empty())
        return std::nullopt;
    const QStringList offered = titleAskFill(near, [&](const QString &name) {
        return titleAskPool(
            credit, artistOfKey, bareProven, rowsOfName(name), extraRowsOfName(name), year, releaseYearOfSet);
    });
    if (offered.isEmpty())
        return std::nullopt;
    QStringList written;
    // Lists every near name with distance and tag, as in "name(d2,R1/s)", including names whose
    // rows the fill left out.
    for (const TitleAskName &n : near)
        written.append(n.name + u"(d"_s + QString::number(n.d) + u',' + n.tag + u')');
    return TitleDoorAsk {
        u"pick:mtg:titlenear:"_s + near.front().name, offered, u"near-miss → ask[titlenear] "_s + written.join(u' ')};
}

}  // namespace tandrel::magic_solver_policy
