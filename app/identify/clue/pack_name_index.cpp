// Building the pack name index and resolving title lines against it.
#include "app/identify/clue/pack_name_index.h"

#include "app/model/json/packed_map_view.h"

#include <algorithm>
#include <bitset>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using clue_verify::Bigrams;
using clue_verify::foldName;

// A Dice score is accepted from kAccept up if the next different name lies at least kMargin lower.
// Their difference is the floor: a name below it cannot spoil the margin of an accepted score, so
// the first pass may skip it.
constexpr double kAccept = 0.7;
constexpr double kMargin = 0.2;
// 0.49999999999999994: the difference is taken in double precision on purpose.
constexpr double kFloor = std::clamp(kAccept - kMargin, 0.0, 1.0);
constexpr double kExact = 0.999;
constexpr qsizetype kShortestFold = 6;
constexpr double kMissShare = 1.0 - kAccept;  // 0.30000000000000004
constexpr double kOrderAccept = 0.85;
constexpr double kOrderMargin = 0.15;
constexpr double kInsideMargin = 0.05;
constexpr double kMissBias = 1e-9;
constexpr qsizetype kEndingMax = 5;
constexpr qsizetype kContainingCap = 50000;

// A line's bigrams as a bit set for the passes over every entry. Folds hold only a-z and
// U+00E0..U+00FF, 58 letters, so a bigram is one of 64 x 64 slots.
class LineBigrams {
public:
    // The size counts every given bigram, even one without a slot that sets no bit, so such a
    // bigram still lowers the Dice score.
    explicit LineBigrams(const Bigrams &bigrams)
        : _size(bigrams.size())
    {
        for (const quint32 b : bigrams) {
            if (const int slot = slotOf(b); slot >= 0) {
                _bits.set(size_t(slot));
            }
        }
    }
    size_t size() const { return _size; }
    int common(const Bigrams &entry) const
    {
        int n = 0;
        for (const quint32 b : entry) {
            const int slot = slotOf(b);
            n += slot >= 0 && _bits.test(size_t(slot)) ? 1 : 0;
        }
        return n;
    }

private:
    // Maps a-z to 0..25 and U+00E0..U+00FF to 26..57, so U+00E9 gives 9 + 26 = 35. Any other
    // character gives -1.
    static int letterOf(quint32 c)
    {
        if (c >= u'a' && c <= u'z') {
            return int(c - u'a');
        }
        if (c >= 0xE0 && c <= 0xFF) {
            return int(c - 0xE0) + 26;
        }
        return -1;
    }
    // The first letter sits in the upper 16 bits, the second in the lower. "ba" gives 1 * 64 + 0 =
    // 64; the largest slot is 57 * 64 + 57 = 3705, inside the 4096 bits.
    static int slotOf(quint32 bigram)
    {
        const int first = letterOf(bigram >> 16);
        const int second = letterOf(bigram & 0xFFFF);
        return first < 0 || second < 0 ? -1 : first * 64 + second;
    }

    std::bitset<64 * 64> _bits;
    size_t _size;
};

double diceOf(const PackNameEntry &entry, const QString &fold, const LineBigrams &bigrams)
{
    if (entry.folded.isEmpty() || fold.isEmpty()) {
        return 0.0;
    }
    // Equality comes before the bigram test, because a one-letter fold has no bigrams and would
    // score 0 against itself.
    if (entry.folded == fold) {
        return 1.0;
    }
    if (entry.bigrams.empty() || bigrams.size() == 0) {
        return 0.0;
    }
    // With 4 bigrams on each side and 1 in common this is 2 * 1 / 8 = 0.25.
    return 2.0 * bigrams.common(entry.bigrams) / double(entry.bigrams.size() + bigrams.size());
}

// The bias rescues a product that rounding left just under a whole number: (1.0 - 0.9) * 10 comes
// out as 0.9999999999999998 and must count as 1 miss, not 0.
int floorOf(double value)
{
    return int(std::floor(value + kMissBias));
}

// No other name holds the line nearly as well as the candidate does.
bool insideUnique(
    const PackNameIndex &index, const QString &fold, const LineBigrams &bigrams, const PackNameEntry &candidate)
{
    // The bar a rival has to reach is the candidate's own value less 0.05, so a near tie also
    // refuses the candidate.
    const double a = clue_verify::orderInside(fold, candidate.folded) - kInsideMargin;
    const int allow = floorOf((1.0 - a) * double(fold.size()));
    const double len = double(fold.size());
    for (const PackNameEntry &other : index.entries()) {
        // Names with the candidate's fold cannot be told apart by the line, so they are no rivals.
        if (other.folded == candidate.folded) {
            continue;
        }
        // A shorter rival is capped by its length: 8 letters against a line of 10 allow at most
        // 0.8, so a bar of 0.85 rules it out before orderInside runs.
        if (other.folded.size() < fold.size() && 1.0 - (len - double(other.folded.size())) / len < a) {
            continue;
        }
        if (bigrams.common(other.bigrams) < int(bigrams.size()) - 2 * allow) {
            continue;
        }
        if (clue_verify::orderInside(fold, other.folded) >= a) {
            return false;
        }
    }
    return true;
}

// A line that survived cleaning. It keeps its position in the input, so that the split-name pass
// can tell true neighbours from lines that had a skipped one between them.
struct Seen {
    qsizetype at;
    QString line;
    QString raw;
};

}  // namespace

// Entries follow the map's order, which settles ties and shared folds later. Names with the same
// fold stay separate entries.
PackNameIndex::PackNameIndex(ClueMap<QStringList> byName)
    : _byName(std::move(byName))
{
    _entries.reserve(size_t(_byName.size()));
    for (const auto &[name, keys] : _byName.entries()) {
        PackNameEntry entry;
        entry.name = name;
        entry.folded = foldName(name);
        entry.bigrams = *clue_verify::bigramsOf(entry.folded);
        entry.keys = keys;
        _entries.push_back(std::move(entry));
    }
}

PackNameIndex PackNameIndex::build(const JsonMap &cards)
{
    // Names in first-met order with their key lists, gathered before the ordered map is filled.
    std::vector<std::pair<QString, QStringList>> names;
    // Holds positions in names, not pointers, because the vector moves its elements as it grows.
    QHash<QString, size_t> at;
    cards.forEach([&](const QString &key, const ordered_json &rows) {
        if (!rows.is_array()) {
            return;
        }
        for (const ordered_json &row : rows) {
            if (!row.is_array() || row.size() <= 1 || !row[1].is_string()) {
                continue;
            }
            const QString name = clue_verify::packPrintedName(QString::fromStdString(row[1].get<std::string>()));
            if (name.isEmpty()) {
                continue;
            }
            auto it = at.constFind(name);
            if (it == at.cend()) {
                it = at.insert(name, names.size());
                names.emplace_back(name, QStringList());
            }
            // Taken only after the insertion above, which could have moved the element.
            QStringList &keys = names[*it].second;
            // Comparing with the last key is enough, as all rows of one key are handled together.
            // A card with two rows of the same name is listed once.
            if (keys.isEmpty() || keys.last() != key) {
                keys.append(key);
            }
        }
    });
    ClueMap<QStringList> byName;
    for (auto &[name, keys] : names) {
        byName.set(name, std::move(keys));
    }
    return PackNameIndex(std::move(byName));
}

// Null when no entry has the fold. The pointer leads into _entries, so it must not outlive the
// index.
const PackNameEntry *PackNameIndex::byFold(const QString &fold) const
{
    if (!_byFold) {
        _byFold.emplace();
        for (qsizetype i = 0; i < qsizetype(_entries.size()); ++i) {
            if (!_byFold->contains(_entries[size_t(i)].folded)) {
                _byFold->insert(_entries[size_t(i)].folded, i);
            }
        }
    }
    const auto it = _byFold->constFind(fold);
    return it == _byFold->cend() ? nullptr : &_entries[size_t(*it)];
}

namespace pack_name_index {

// Each line gets a Dice pass, then an order-based rescue if that score was fair but not enough.
// The best read over all lines is kept, and a name split over two lines may still replace it at
// the end.
PackNameRead resolvePackName(const QStringList &lines, const PackNameIndex &index, const Plate &plate)
{
    PackNameRead kept;
    if (index.length() == 0) {
        return kept;
    }
    std::vector<Seen> seen;
    for (qsizetype at = 0; at < lines.size(); ++at) {
        const QString &raw = lines[at];
        const QString line = (plate ? plate(raw) : raw).trimmed();
        if (line.isEmpty()) {
            continue;
        }
        const QString fold = foldName(line);
        if (fold.isEmpty()) {
            continue;
        }
        seen.push_back({at, line, raw});
        const LineBigrams bigrams(*clue_verify::bigramsOf(fold));
        const auto g = double(bigrams.size());

        const PackNameEntry *best = nullptr;
        double bestScore = 0.0;
        double runnerUp = 0.0;
        for (const PackNameEntry &entry : index.entries()) {
            const auto f = double(entry.bigrams.size());
            // The best Dice score these two sizes permit. With 3 and 10 bigrams it is 6 / 13 =
            // 0.46, so the entry is skipped. Two sizes of zero go on, because equal one-letter
            // folds must still match.
            if (f + g > 0 && 2.0 * std::min(f, g) / (f + g) < kFloor) {
                continue;
            }
            const double s = diceOf(entry, fold, bigrams);
            // The earlier entry wins a tie unless only the later one equals the line's fold.
            // Different folds can tie at 1.0: "aba" and "bab" both consist of the bigrams ab and
            // ba.
            if (s > bestScore || (s == bestScore && entry.folded == fold && best && best->folded != fold)) {
                // The displaced best becomes the runner-up only if its fold differs; otherwise two
                // spellings of one fold would destroy each other's margin.
                if (best && best->folded != entry.folded) {
                    runnerUp = std::max(runnerUp, bestScore);
                }
                best = &entry;
                bestScore = s;
            } else if (!best || entry.folded != best->folded) {
                runnerUp = std::max(runnerUp, s);
            }
        }
        if (!best) {
            continue;
        }
        const bool exact = bestScore >= kExact && best->folded == fold;
        // An equal fold needs neither the minimum length nor the margin, so a one-letter name can
        // be read.
        bool accepted
            = exact || (fold.size() >= kShortestFold && bestScore >= kAccept && bestScore - runnerUp >= kMargin);

        if (!accepted && fold.size() >= kShortestFold && bestScore >= kFloor) {
            const PackNameEntry *winner = nullptr;
            double top = 0.0;
            double second = 0.0;
            const auto L = double(fold.size());
            for (const PackNameEntry &entry : index.entries()) {
                const auto E = double(entry.folded.size());
                const double M = std::max(L, E);
                // The length difference alone limits the similarity: 10 letters against 7 give 0.7
                // and stay, 10 against 6 give 0.6 and are skipped. M is at least 6 here, so the
                // division is sound.
                if (1.0 - std::abs(E - L) / M < kAccept) {
                    continue;
                }
                const int allow = floorOf(kMissShare * M);
                // One wrong letter touches at most two bigrams. For M = 10 allow is 3, so a line
                // with 9 bigrams asks for at least 9 - 6 = 3 in common.
                if (bigrams.common(entry.bigrams) < int(bigrams.size()) - 2 * allow) {
                    continue;
                }
                const double o = clue_verify::orderSimilarity(fold, entry.folded);
                if (o > top) {
                    if (winner && winner->folded != entry.folded) {
                        second = std::max(second, top);
                    }
                    winner = &entry;
                    top = o;
                } else if (!winner || entry.folded != winner->folded) {
                    second = std::max(second, o);
                }
            }
            // The rescue may pick another name than the Dice pass did, so the winner must itself
            // reach the Dice floor and have no close rival that holds the line.
            if (winner && top >= kOrderAccept && top - second >= kOrderMargin
                && diceOf(*winner, fold, bigrams) >= kFloor && insideUnique(index, fold, bigrams, *winner)) {
                best = winner;
                // The Dice value is stored, not the order similarity, so that scores of different
                // lines stay comparable.
                bestScore = diceOf(*winner, fold, bigrams);
                accepted = true;
            }
        }

        // On equal scores the earlier line stays, except that an exact read replaces an inexact
        // one.
        if (accepted && (bestScore > kept.score || (exact && !kept.exact))) {
            kept = PackNameRead {best->name, bestScore, runnerUp, exact, line, raw, QString()};
        } else if (!kept.name && bestScore > kept.score) {
            kept = PackNameRead {std::nullopt, bestScore, runnerUp, false, line, raw, QString()};
        }
    }

    // A name split over two neighbouring lines, its second line a short ending.
    for (size_t i = 0; i + 1 < seen.size(); ++i) {
        const Seen &first = seen[i];
        const Seen &next = seen[i + 1];
        if (next.at != first.at + 1) {
            continue;
        }
        const QString ending = foldName(next.line);
        if (ending.isEmpty() || ending.size() > kEndingMax) {
            continue;
        }
        // Lines folding to "charizard" and "vmax" look up "charizardvmax". A hit overrides even an
        // exact read of the first line alone, since the longer name explains both; if that name is
        // already kept, its single-line read stands.
        if (const PackNameEntry *entry = index.byFold(foldName(first.line) + ending)) {
            if (kept.name != entry->name) {
                return PackNameRead {entry->name, 1.0, 0.0, true, first.line + u' ' + next.line, first.raw, next.raw};
            }
            return kept;
        }
    }
    return kept;
}

}  // namespace pack_name_index

NameIndexes::NameIndexes(Log log)
    : _log(std::move(log))
{
}

namespace {

// Compares ownership, not addresses, as a new map may reuse a freed one's address. The weak
// pointer keeps the old control block, so a new owner always differs. Before the first build it is
// empty, hence expired.
bool sameMap(const std::weak_ptr<const JsonMap> &held, const std::shared_ptr<const JsonMap> &given)
{
    return !held.owner_before(given) && !given.owner_before(held) && !held.expired();
}

}  // namespace

void NameIndexes::ensurePokemon(const std::shared_ptr<const JsonMap> &cards)
{
    if (!cards || sameMap(_pokemonSource, cards)) {
        return;
    }
    _pokemon = std::make_shared<const PackNameIndex>(PackNameIndex::build(*cards));
    // Recorded after the build, so a build that throws is tried again on the next call.
    _pokemonSource = cards;
    _containing.clear();
    if (_log) {
        _log(u"pokemon name index: "_s + QString::number(_pokemon->length()) + u" printed names of "_s
            + QString::number(cards->length()) + u" keys"_s);
    }
}

void NameIndexes::ensureGundam(const std::shared_ptr<const JsonMap> &cards)
{
    if (!cards || sameMap(_gundamSource, cards)) {
        return;
    }
    _gundam = std::make_shared<const GundamNameIndex>(GundamNameIndex::build(*cards));
    _gundamSource = cards;
    if (_log) {
        _log(u"gundam name index: "_s + QString::number(_gundam->length()) + u" names of "_s
            + QString::number(cards->length()) + u" codes"_s);
    }
}

// Null means the title was never noted, while an empty list is a noted answer. The pointer holds
// only until the next insertion or clearing.
const QStringList *NameIndexes::containing(const QString &title) const
{
    const auto it = _containing.constFind(title);
    return it == _containing.cend() ? nullptr : &*it;
}

void NameIndexes::noteContaining(const QString &title, QStringList names)
{
    if (_containing.size() > kContainingCap - 1 && !_containing.contains(title)) {
        _containing.clear();
    }
    _containing.insert(title, std::move(names));
}

}  // namespace tandrel
