// Lane drift over a pack's rows and the clue summary line.
#include "app/packs/build/clue_lanes.h"

#include "app/model/layouts/clue_specs.h"

#include <QHash>

#include <cmath>
#include <functional>
#include <vector>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel::clue_lanes {

namespace {

// Calls `visit` with every value of the card map, in map order.
using ValueWalk = std::function<void(const std::function<void(const Json &)> &visit)>;

// Expects `row` to be an array, which the sampling loop in `drift` checks first. A cell that is
// missing or blank counts as no answer: a name of two spaces fails after trimming, and a clue
// column lane with no column set answers false for any row.
bool laneAnswers(const VerifierSpec &lane, const Json &row, const PackClues &clues)
{
    switch (lane.lane) {
    case ClueLane::rowName:
        return row.size() > 1 && row[1].is_string()
            && !QString::fromStdString(row[1].get<std::string>()).trimmed().isEmpty();
    case ClueLane::rowSetName:
        return clues.yearOf(row).has_value();
    case ClueLane::rowId:
        return !PackClues::passcodeOf(row).isEmpty();
    case ClueLane::rowArtist:
        return !clues.artistsOf(row).isEmpty();
    case ClueLane::rowLabel:
        return !clues.rarityOf(row).isEmpty();
    case ClueLane::clueColumn:
        return lane.column && !clues.cell(row, *lane.column).isEmpty();
    }
    return false;
}

// One decimal, halves away from zero.
QString percent1(double share)
{
    // Scaling by 1000 before rounding keeps one decimal: 5 of 7 rows is 0.71428, which becomes
    // 714.28, then 714, then "71.4".
    return QString::number(std::round(share * 1000.0) / 10.0, 'f', 1);
}

// Calls `walk` twice, first to count rows and then to sample them, because the step depends on the
// total. An early return hands back an empty result, which means no lane is switched off.
LaneDrift drift(const QString &game, const ValueWalk &walk, const PackClues &clues)
{
    LaneDrift out;
    const ClueSpec *spec = clue_specs::specOf(game);
    if (!spec) {
        return out;
    }
    // A lane key shared by two spines (the Pokemon key and pair spines check the same three row
    // values) is measured once: counting it per spine would double its hits and hide a short pack.
    std::vector<const VerifierSpec *> watched;
    // Runs parallel to `watched`: index i in `keys`, `watched` and later `hits` is the same lane,
    // so the three must grow together.
    QStringList keys;
    for (const SpineSpec &spine : spec->spines) {
        for (const VerifierSpec &lane : spine.lanes) {
            if (!lane.live) {
                continue;
            }
            const QString key = ClueVerification::keyOf(lane);
            if (keys.contains(key)) {
                continue;
            }
            keys.append(key);
            // Stores a pointer into the game's clue table, which works because both loops bind by
            // reference. A by-value loop variable would leave it dangling.
            watched.push_back(&lane);
        }
    }
    if (watched.empty()) {
        return out;
    }

    qint64 rows = 0;
    walk([&rows](const Json &value) {
        if (value.is_array()) {
            rows += qint64(value.size());
        }
    });
    if (rows == 0) {
        return out;
    }
    // Rounds the division up so that the sample cannot exceed the limit: 4000 rows give step 1,
    // 4001 give (4001 + 3999) / 4000 = 2, and 10000 give 3, which takes 3334 rows.
    const qint64 step = rows <= kSampleRows ? 1 : (rows + kSampleRows - 1) / kSampleRows;

    // Runs on across card keys instead of restarting for each. With a restart, row 0 of every key
    // would be taken, and a pack of many one-row cards would be read whole.
    qint64 number = 0;
    qint64 sampled = 0;
    std::vector<qint64> hits(watched.size(), 0);
    walk([&](const Json &value) {
        if (!value.is_array()) {
            return;
        }
        for (const Json &row : value) {
            const bool take = number % step == 0 && row.is_array();
            ++number;
            if (!take) {
                continue;
            }
            ++sampled;
            for (size_t i = 0; i < watched.size(); ++i) {
                if (laneAnswers(*watched[i], row, clues)) {
                    ++hits[i];
                }
            }
        }
    });
    // Reached when the items the step landed on were not arrays; it also keeps the division below
    // from being by zero.
    if (sampled == 0) {
        return out;
    }

    for (size_t i = 0; i < watched.size(); ++i) {
        const VerifierSpec &lane = *watched[i];
        const double coverage = double(hits[i]) / double(sampled);
        // With coverage 1.00 and slack 0.15 the limit is 0.85: 8 of 10 rows (0.80) switches the
        // lane off, 9 of 10 (0.90) leaves it on. The comparison is strict, so a share equal to the
        // limit passes.
        if (coverage < lane.coverage - lane.coverageSlack) {
            out.disabled.append(keys[qsizetype(i)]);
            out.lines.append(u"clue lane DISABLED "_s + game + u' ' + keys[qsizetype(i)] + u": pack coverage "_s
                + percent1(coverage) + u"% vs declared "_s + percent1(lane.coverage) + u"% (slack "_s
                + QString::number(std::round(lane.coverageSlack * 100.0), 'f', 0) + u"%)"_s);
        }
    }
    return out;
}

}  // namespace

LaneDrift laneDrift(const QString &game, const Json &cards, const PackClues &clues)
{
    if (!cards.is_object()) {
        return {};
    }
    // Capturing `cards` by reference is fine here because `drift` finishes both walks before it
    // returns.
    return drift(
        game,
        [&cards](const std::function<void(const Json &)> &visit) {
            for (const auto &[key, value] : cards.items()) {
                visit(value);
            }
        },
        clues);
}

LaneDrift laneDrift(const QString &game, const JsonMap &cards, const PackClues &clues)
{
    return drift(
        game,
        [&cards](const std::function<void(const Json &)> &visit) {
            cards.forEach([&visit](const QString &, const Json &value) { visit(value); });
        },
        clues);
}

QString cluesNote(const PackClues &clues)
{
    if (clues.schema() < 2) {
        return u"schema 1 — no clue lane"_s;
    }
    return u"schema %1: %2 cols, %3 set years, %4 rarity words, %5 artist aliases"_s.arg(clues.schema())
        .arg(clues.columns().size())
        .arg(clues.years().size())
        .arg(clues.rarities().size())
        .arg(clues.aliases().size());
}

}  // namespace tandrel::clue_lanes
