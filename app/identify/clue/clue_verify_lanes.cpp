// The verification lanes of pack reads, the narrowing of one read and the effect-text resolution.
#include "app/identify/clue/clue_verify_lanes.h"

#include "app/model/layouts/clue_verify_names.h"
#include "app/model/layouts/ocr_mask.h"
#include "app/model/profiles/game_profiles.h"
#include "app/readers/lines/year_window.h"

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using Row = PackClues::Row;
using Verdicts = std::vector<Verdict>;
using Scores = std::vector<std::optional<double>>;

// Reprint sets whose year window opens at the first printing's year.
const QStringList &reprintSets()
{
    static const QStringList sets = {u"30th Celebration"_s, u"30th Celebration: Classic Collection"_s};
    return sets;
}

// Reads one cell of a row. A row that is no array, is too short or holds something other than text
// there gives no value. The callers take the card name from column 1 and the set name from column
// 2.
std::optional<QString> textAt(const Row &row, size_t at)
{
    if (!row.is_array() || row.size() <= at || !row[at].is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(row[at].get<std::string>());
}

std::optional<int> yearOfText(const QString &year)
{
    // An empty or damaged year fails the conversion, and the year lane then stays silent.
    bool ok = false;
    const int value = year.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// Scores the rows for the artist and name lanes. There are two kinds of "no value": an empty
// result means the read gives this lane nothing to compare, while an empty entry means that one
// row has nothing to compare with.
std::optional<Scores> scoresOf(
    const VerifierSpec &lane, const PackClues &clues, const ReadClues &read, const std::vector<Row> &rows)
{
    Scores scores(rows.size());
    if (lane.lane == ClueLane::rowArtist) {
        // The credit is required even when `artist` is set.
        if (read.credit.trimmed().isEmpty()) {
            return std::nullopt;
        }
        const QString artistFold = read.artist.isEmpty() ? QString() : clue_verify::foldName(read.artist);
        for (size_t j = 0; j < rows.size(); ++j) {
            const QStringList names = clues.artistsOf(rows[j]);
            if (names.isEmpty()) {
                continue;
            }
            // A row with several artists takes its best one. With a known artist the score is 1.0
            // or 0.0, so a merely similar name gains nothing.
            double best = 0.0;
            for (const QString &name : names) {
                if (!read.artist.isEmpty()) {
                    if (clue_verify::foldName(name) == artistFold) {
                        best = 1.0;
                    }
                } else {
                    best = std::max(best, clue_verify::bestWindowSimilarity(name, read.credit));
                }
            }
            scores[j] = best;
        }
        return scores;
    }
    if (lane.lane == ClueLane::rowName) {
        const bool title = lane.field == u"title"_s;
        const QString &against = title ? read.title : read.text;
        // A title must also pass the plate check; otherwise the lane is silent and no row is
        // judged against it.
        if (against.trimmed().isEmpty() || (title && !clue_verify::titlePlateHasName(read.title))) {
            return std::nullopt;
        }
        for (size_t j = 0; j < rows.size(); ++j) {
            const std::optional<QString> cell = textAt(rows[j], 1);
            if (!cell || cell->trimmed().isEmpty()) {
                continue;
            }
            const QString name = clue_verify::baseCardName(*cell);
            scores[j] = title ? clue_verify::titlePlateSimilarity(name, read.title)
                              : clue_verify::bestWindowSimilarity(name, read.text);
        }
        return scores;
    }
    return std::nullopt;
}

// Turns scores into verdicts. Rows are first refused by the floor or by the title name, then the
// best remaining row must lead the next one by `lane.threshold`. An empty result leaves the lane
// silent, which differs from a list of unknowns: that one counts as spoken and can keep a row from
// clearing. `scores` is taken by value because the title name may overwrite entries.
std::optional<Verdicts> rankByMargin(
    const VerifierSpec &lane, const ReadClues &read, const std::vector<Row> &rows, Scores scores)
{
    const size_t n = rows.size();
    if (std::none_of(scores.begin(), scores.end(), [](const auto &s) { return s.has_value(); })) {
        return Verdicts(n, Verdict::unknown);
    }
    std::vector<bool> refused(n, false);
    for (size_t j = 0; j < n; ++j) {
        // A row without a score is not refused; it stays unknown.
        refused[j] = scores[j] && *scores[j] < lane.floor;
    }
    // A title name overrides the similarity both ways. Agreement lifts a refusal by the floor and
    // sets the score to 1.0, while disagreement refuses the row however high it scored. If two
    // rows agree, both have 1.0, and with a threshold above zero neither wins.
    if (lane.field == u"title"_s && !read.titleName.isEmpty()) {
        for (size_t j = 0; j < n; ++j) {
            const std::optional<QString> name = textAt(rows[j], 1);
            if (!scores[j] || !name) {
                continue;
            }
            if (clue_verify::plateNameAgrees(read.titleName, *name)) {
                refused[j] = false;
                scores[j] = 1.0;
            } else {
                refused[j] = true;
            }
        }
    }
    std::optional<size_t> best;
    double bestScore = -1.0;
    double runnerUp = -1.0;
    for (size_t j = 0; j < n; ++j) {
        if (!scores[j] || refused[j]) {
            continue;
        }
        const double s = *scores[j];
        // On equal scores the earlier row stays best and the later one becomes the runner-up,
        // which makes the lead 0.
        if (!best || s > bestScore) {
            if (best) {
                runnerUp = bestScore;
            }
            best = j;
            bestScore = s;
        } else {
            runnerUp = std::max(runnerUp, s);
        }
    }
    // A pass on such a lane can outweigh failures elsewhere, so here refused rows count as rivals
    // too. With a best of 1.0, a refused row at 0.95 and a threshold of 0.1, the lead is 0.05 and
    // nothing passes.
    if (lane.clearsAlone && best) {
        runnerUp = -1.0;
        for (size_t j = 0; j < n; ++j) {
            if (j != *best && scores[j]) {
                runnerUp = std::max(runnerUp, *scores[j]);
            }
        }
    }
    const bool anyRefused = std::find(refused.begin(), refused.end(), true) != refused.end();
    Verdicts out(n, Verdict::unknown);
    if (!best) {
        if (!anyRefused) {
            return std::nullopt;
        }
        // All scored rows were refused, so they all fail; rows without a score stay unknown.
        for (size_t j = 0; j < n; ++j) {
            out[j] = scores[j] ? Verdict::fail : Verdict::unknown;
        }
        return out;
    }
    // The outcome when no winner can be named: refused rows still fail, and the rest, including
    // the best one, stay unknown.
    const auto refusedOnly = [&] {
        for (size_t j = 0; j < n; ++j) {
            out[j] = refused[j] ? Verdict::fail : Verdict::unknown;
        }
        return out;
    };
    // The best row needs at least 0.55 before it can pass. With a threshold of 0.1, scores of 0.90
    // and 0.85 are too close and stay unknown, while 0.90 and 0.70 give a pass and a fail. A
    // runner-up of -1 means there is no rival, and the lead is not tested.
    if (bestScore >= 0.55) {
        if (runnerUp >= 0 && bestScore - runnerUp < lane.threshold) {
            return refusedOnly();
        }
        for (size_t j = 0; j < n; ++j) {
            out[j] = j == *best ? Verdict::pass : scores[j] ? Verdict::fail : Verdict::unknown;
        }
        return out;
    }
    // The best score is weak, but the refusals still hold. Without any refusal the lane stays
    // silent.
    if (anyRefused) {
        return refusedOnly();
    }
    return std::nullopt;
}

// Unlike the margin ranking above, scored rows below the best fail even when the lead is too small
// for a pass. Scores of 0.8, 0.8 and 0.5 give unknown, unknown and fail.
Verdicts rankByMask(const VerifierSpec &lane, const Scores &scores)
{
    double best = 0.0;
    double runnerUp = 0.0;
    int atBest = 0;
    for (const std::optional<double> &s : scores) {
        // A score of zero cannot become the best, but the row still fails below once another row
        // scores higher.
        if (!s || *s <= 0) {
            continue;
        }
        if (*s > best) {
            runnerUp = best;
            best = *s;
            atBest = 1;
        } else if (*s == best) {
            ++atBest;
        } else if (*s > runnerUp) {
            runnerUp = *s;
        }
    }
    Verdicts out(scores.size(), Verdict::unknown);
    if (atBest == 0) {
        return out;
    }
    // The runner-up starts at 0, so a lone row must itself reach the threshold: 0.05 against a
    // threshold of 0.1 stays unknown.
    const bool clear = atBest == 1 && best - runnerUp >= lane.threshold;
    for (size_t j = 0; j < scores.size(); ++j) {
        if (!scores[j]) {
            continue;
        }
        if (*scores[j] != best) {
            out[j] = Verdict::fail;
        } else if (clear) {
            out[j] = Verdict::pass;
        }
    }
    return out;
}

// Applies one lane's rule to all rows. An empty result means the lane has no say for this read;
// otherwise there is one verdict per row, in row order.
std::optional<Verdicts> runLane(const VerifierSpec &lane, const PackClues &clues, const QString &game,
    const ReadClues &read, const std::vector<Row> &rows)
{
    switch (lane.rule) {
    case MatchRule::exact:
        if (lane.field == u"passcode"_s) {
            if (read.passcodes.isEmpty()) {
                return std::nullopt;
            }
            Verdicts out;
            for (const Row &row : rows) {
                const QString code = PackClues::passcodeOf(row);
                // A row without a passcode cannot be contradicted by the read, so it is unknown
                // and does not fail.
                out.push_back(code.isEmpty()            ? Verdict::unknown
                        : read.passcodes.contains(code) ? Verdict::pass
                                                        : Verdict::fail);
            }
            return out;
        }
        if (lane.field == u"badge"_s) {
            // The badge is compared just when one candidate is left. A badge of "+?" is treated
            // like a missing one.
            if (read.badge.isEmpty() || read.badge == u"+?"_s || rows.size() != 1) {
                return std::nullopt;
            }
            QString printed;
            if (lane.lane == ClueLane::rowLabel) {
                const QString rarity = clues.rarityOf(rows[0]);
                printed = game_profiles::printedRarityOf(game, rarity).value_or(QString());
            } else if (lane.lane == ClueLane::clueColumn && lane.column) {
                printed = clues.cell(rows[0], *lane.column);
            }
            // With no printed value to compare, the lane still counts as spoken, and its unknown
            // can keep the candidate from clearing.
            if (printed.isEmpty()) {
                return Verdicts {Verdict::unknown};
            }
            return Verdicts {printed == read.badge ? Verdict::pass : Verdict::fail};
        }
        return std::nullopt;
    // Each row is judged by itself against the threshold, so several can pass.
    case MatchRule::fuzzyAtLeast: {
        const std::optional<Scores> scores = scoresOf(lane, clues, read, rows);
        if (!scores) {
            return std::nullopt;
        }
        Verdicts out;
        for (const std::optional<double> &s : *scores) {
            out.push_back(!s ? Verdict::unknown : *s >= lane.threshold ? Verdict::pass : Verdict::fail);
        }
        return out;
    }
    case MatchRule::argmaxMargin: {
        std::optional<Scores> scores = scoresOf(lane, clues, read, rows);
        if (!scores) {
            return std::nullopt;
        }
        return rankByMargin(lane, read, rows, std::move(*scores));
    }
    case MatchRule::jaccardMargin: {
        // Needs a clue column and a mask in the read; rows without a mask of their own get no
        // score and stay unknown.
        if (lane.lane != ClueLane::clueColumn || !lane.column || !read.mask) {
            return std::nullopt;
        }
        Scores scores;
        for (const Row &row : rows) {
            const std::optional<ClueMask> mask = clues.maskOf(row, *lane.column);
            scores.push_back(mask ? std::optional<double>(ocr_mask::jaccard(*mask, *read.mask)) : std::nullopt);
        }
        return rankByMask(lane, scores);
    }
    case MatchRule::eraWindow: {
        const std::optional<int> year = yearOfText(read.year);
        if (!year) {
            return std::nullopt;
        }
        // A read year before the earliest known one leaves the lane silent instead of failing rows
        // with it.
        if (const std::optional<int> earliest = clues.earliestYear(); earliest && *year < *earliest) {
            return std::nullopt;
        }
        Verdicts out;
        for (const Row &row : rows) {
            const std::optional<int> setYear = clues.yearOf(row);
            if (!setYear) {
                out.push_back(Verdict::unknown);
                continue;
            }
            // For this rule the threshold is the slack in years, not a similarity.
            const bool fits = year_window::yearFits(*year, *setYear, textAt(row, 2), lane.threshold);
            out.push_back(fits ? Verdict::pass : Verdict::fail);
        }
        return out;
    }
    case MatchRule::bitmaskMargin:
    case MatchRule::tokenSubset:
        return std::nullopt;
    }
    return std::nullopt;
}

// Finds the rows whose year fits though it is further from the set's own year than the slack
// allows. `yearDecided` refuses these rows, because the wider window of a reprint set is too weak
// to settle a card by year.
QSet<int> reprintOnlyYears(
    const ClueVerification &v, const PackClues &clues, const ReadClues &read, const std::vector<Row> &rows)
{
    QSet<int> out;
    const std::optional<int> year = yearOfText(read.year);
    const auto lane
        = std::find_if(v.spoke.begin(), v.spoke.end(), [](const VerifierSpec &s) { return s.field == u"year"_s; });
    // The year lane is looked up among the lanes that spoke, so `v.spoke` must be complete before
    // this is called.
    if (!year || lane == v.spoke.end()) {
        return out;
    }
    const double slack = lane->threshold;
    for (size_t j = 0; j < rows.size(); ++j) {
        const std::optional<QString> set = textAt(rows[j], 2);
        if (!set || !reprintSets().contains(*set)) {
            continue;
        }
        const int *setYear = clues.years().find(*set);
        if (!setYear) {
            continue;
        }
        // With a set year of 2020, a read year of 2000 and a slack of 1, the distance of 20
        // exceeds the slack, so a fit can come only from the reprint window.
        if (year_window::yearFits(*year, *setYear, set, slack) && std::abs(double(*setYear - *year)) > slack) {
            out.insert(int(j));
        }
    }
    return out;
}

QString fieldsOf(const std::vector<VerifierSpec> &lanes)
{
    QStringList fields;
    for (const VerifierSpec &lane : lanes) {
        fields.append(lane.field);
    }
    return fields.join(u'+');
}

// Looks through the verdicts stored for one row. Silent lanes have stored nothing, so they do not
// count as unknown here, and `na` is a value of its own. An index out of range gives false.
bool hasVerdict(const ClueVerification &v, int i, Verdict wanted)
{
    if (i < 0 || size_t(i) >= v.verdicts.size()) {
        return false;
    }
    const QHash<QString, Verdict> &map = v.verdicts[size_t(i)];
    return std::find(map.cbegin(), map.cend(), wanted) != map.cend();
}

bool spokenFieldPassed(const ClueVerification &v, int i, const QString &field)
{
    return std::any_of(v.spoke.begin(), v.spoke.end(),
        [&](const VerifierSpec &lane) { return lane.field == field && v.verdict(i, lane) == Verdict::pass; });
}

QList<int> allOf(int count)
{
    QList<int> out;
    for (int i = 0; i < count; ++i) {
        out.append(i);
    }
    return out;
}

}  // namespace

ReadClues ReadClues::withCreditYear(QString newArtist, QString newCredit, QString newYear) const
{
    // Works on a copy, so the caller's read keeps its old artist, credit and year.
    ReadClues out = *this;
    out.artist = std::move(newArtist);
    out.credit = std::move(newCredit);
    out.year = std::move(newYear);
    return out;
}

ReadClues ReadClues::withTitle(QString newTitle, QString newTitleName) const
{
    ReadClues out = *this;
    out.title = std::move(newTitle);
    out.titleName = std::move(newTitleName);
    return out;
}

// A lane without a stored verdict also answers unknown. `unknownAnywhere`, in contrast, sees only
// verdicts that were stored.
Verdict ClueVerification::verdict(int i, const VerifierSpec &lane) const
{
    if (i < 0 || size_t(i) >= verdicts.size()) {
        return Verdict::unknown;
    }
    return verdicts[size_t(i)].value(keyOf(lane), Verdict::unknown);
}

bool ClueVerification::failed(int i) const
{
    return hasVerdict(*this, i, Verdict::fail);
}

bool ClueVerification::unknownAnywhere(int i) const
{
    return hasVerdict(*this, i, Verdict::unknown);
}

bool ClueVerification::badgePassed(int i) const
{
    return spokenFieldPassed(*this, i, u"badge"_s);
}

bool ClueVerification::titlePassed(int i) const
{
    return spokenFieldPassed(*this, i, u"title"_s);
}

// True when a lane that may clear by itself passed this row. A failed year cancels that wherever
// it stands in the lane order; failures in other fields do not.
bool ClueVerification::clearedAlone(int i) const
{
    bool cleared = false;
    for (const VerifierSpec &lane : spoke) {
        const Verdict v = verdict(i, lane);
        if (lane.field == u"year"_s && v == Verdict::fail) {
            return false;
        }
        if (lane.clearsAlone && v == Verdict::pass) {
            cleared = true;
        }
    }
    return cleared;
}

// Decides whether a row can be accepted without asking. The order matters: the lone clearing is
// tested before failures and unknowns, so it can outweigh both, except for a failed year. After
// that, one failure or unknown is enough to refuse.
bool ClueVerification::clears(int i) const
{
    if (!spine.mayClear) {
        return false;
    }
    if (clearedAlone(i)) {
        return true;
    }
    if (failed(i) || unknownAnywhere(i)) {
        return false;
    }
    // Without the stricter rule, one pass from a lane marked `clears` is enough.
    if (!spine.allLanesMustPass) {
        return std::any_of(spoke.begin(), spoke.end(),
            [&](const VerifierSpec &lane) { return lane.clears && verdict(i, lane) == Verdict::pass; });
    }
    // Goes through the armed lanes, not just those that spoke, so a lane that stayed silent for
    // this read prevents clearing. `na` is accepted as well as a pass.
    for (const VerifierSpec &lane : armed) {
        if (!lane.live || lane.clearsAlone) {
            continue;
        }
        const QString key = keyOf(lane);
        const bool spoken
            = std::any_of(spoke.begin(), spoke.end(), [&](const VerifierSpec &s) { return keyOf(s) == key; });
        const Verdict v = verdict(i, lane);
        if (!spoken || (v != Verdict::na && v != Verdict::pass)) {
            return false;
        }
    }
    return true;
}

// The year may settle a row only when no lane failed it and the fit did not come from a reprint
// window.
bool ClueVerification::yearDecided(int i) const
{
    if (failed(i) || yearByReprintOnly.contains(i)) {
        return false;
    }
    const auto lane
        = std::find_if(spoke.begin(), spoke.end(), [](const VerifierSpec &s) { return s.field == u"year"_s; });
    return lane != spoke.end() && verdict(i, *lane) == Verdict::pass;
}

QString ClueVerification::failedLanes(int i) const
{
    QStringList fields;
    for (const VerifierSpec &lane : spoke) {
        if (verdict(i, lane) == Verdict::fail) {
            fields.append(lane.field);
        }
    }
    return fields.join(u'+');
}

QList<int> ClueVerification::survivors() const
{
    QList<int> out;
    for (int i = 0; i < int(verdicts.size()); ++i) {
        // A row that was cleared alone stays in despite its failures. A row without verdicts stays
        // in too, since nothing speaks against it.
        if (!failed(i) || clearedAlone(i)) {
            out.append(i);
        }
    }
    return out;
}

namespace clue_verify {

// Runs the lanes over all candidate rows. `armed` holds the lanes that are live and not disabled,
// and `spoke` those that had something to say; the difference between the two is what `clears`
// uses to notice a silent lane.
ClueVerification verifyCandidates(const PackClues &clues, const QSet<QString> &disabledLanes, const QString &game,
    const ReadClues &read, const std::vector<Row> &rows, const SpineSpec &spine)
{
    ClueVerification v;
    v.spine = spine;
    // Sized before the early return, so the callers that compare this size with their candidate
    // count still find a match.
    v.verdicts.resize(rows.size());
    for (const VerifierSpec &lane : spine.lanes) {
        if (lane.live && !disabledLanes.contains(ClueVerification::keyOf(lane))) {
            v.armed.push_back(lane);
        }
    }
    if (v.armed.empty() || rows.empty()) {
        return v;
    }
    for (const VerifierSpec &lane : v.armed) {
        const std::optional<Verdicts> verdicts = runLane(lane, clues, game, read, rows);
        if (!verdicts || verdicts->empty()) {
            continue;
        }
        // Such a lane counts only if it passes at least one row. Otherwise it is dropped whole,
        // and its failures reject nobody.
        if (lane.presence == Presence::anyPass
            && std::find(verdicts->begin(), verdicts->end(), Verdict::pass) == verdicts->end()) {
            continue;
        }
        v.spoke.push_back(lane);
        const QString key = ClueVerification::keyOf(lane);
        for (size_t j = 0; j < verdicts->size() && j < rows.size(); ++j) {
            Verdict verdict = (*verdicts)[j];
            // A row that lists no artist is marked `na` instead of unknown, so the gap in the data
            // does not keep it from clearing.
            if (lane.lane == ClueLane::rowArtist && verdict == Verdict::unknown && clues.artistsOf(rows[j]).isEmpty()) {
                verdict = Verdict::na;
            }
            v.verdicts[j].insert(key, verdict);
        }
    }
    v.yearByReprintOnly = reprintOnlyYears(v, clues, read, rows);
    return v;
}

// Turns the verdicts into the candidates to keep, whether to ask, a note, and whether the card is
// settled. Indices from `ownCount` on are siblings. The verdicts must cover exactly `count` rows,
// or all candidates are kept without a note.
FrameNarrowing narrowByVerification(const ClueVerification &v, int count, int ownCount, bool yearMayDecide)
{
    FrameNarrowing keepAll {allOf(count), false, QString(), false};
    if (v.silent() || int(v.verdicts.size()) != count) {
        return keepAll;
    }
    const QString lanes = fieldsOf(v.spoke);
    const QList<int> survivors = v.survivors();
    // When the lanes reject all candidates, none is dropped: the full list is kept and the user is
    // asked.
    if (survivors.isEmpty()) {
        return FrameNarrowing {
            allOf(count), true, u" · "_s + lanes + u" rejected all "_s + QString::number(count) + u" → ask"_s, false};
    }
    if (survivors.size() < count) {
        // Set when exactly one row is left. With `ownCount` 3, a lone survivor at index 4 is a
        // sibling, and it leads to a question even if its lanes would clear it.
        const std::optional<int> r = survivors.size() == 1 ? std::optional<int>(survivors[0]) : std::nullopt;
        const bool sibling = r && *r >= ownCount;
        // The year is a fallback, tried when the row does not clear by the normal rules and the
        // caller permits it.
        const bool byYear = r && !sibling && yearMayDecide && !v.clears(*r) && v.yearDecided(*r);
        const bool verified = r && !sibling && (v.clears(*r) || byYear);
        QString tail;
        if (byYear) {
            tail = u" → verified by year"_s;
        } else if (verified) {
            tail = u" → verified"_s;
            // A verified row can have failed lanes only if it was cleared alone, so the note names
            // what was outweighed.
            if (const QString failed = v.failedLanes(*r); !failed.isEmpty()) {
                tail += u" — title outranks "_s + failed;
            }
        } else if (sibling) {
            tail = u" → sibling elected — ask"_s;
        } else {
            tail = u" → still ask"_s;
        }
        return FrameNarrowing {survivors, !verified,
            u" · "_s + lanes + u" dropped "_s + QString::number(count - survivors.size()) + tail, verified};
    }
    // From here on no candidate was dropped. A single one can still be confirmed, or be questioned
    // when a lane that spoke could not judge it.
    if (count == 1) {
        if (v.clears(0)) {
            QString note = u" · "_s + lanes + u" confirms"_s;
            if (const QString failed = v.failedLanes(0); !failed.isEmpty()) {
                note += u" — title outranks "_s + failed;
            }
            return FrameNarrowing {survivors, false, note, true};
        }
        if (yearMayDecide && v.yearDecided(0)) {
            return FrameNarrowing {survivors, false, u" · "_s + lanes + u" confirms by year"_s, true};
        }
        QStringList silentFields;
        for (const VerifierSpec &lane : v.spoke) {
            const auto it = v.verdicts[0].constFind(ClueVerification::keyOf(lane));
            if (it == v.verdicts[0].cend() || *it == Verdict::unknown) {
                silentFields.append(lane.field);
            }
        }
        if (!silentFields.isEmpty()) {
            return FrameNarrowing {survivors, true,
                u" · "_s + silentFields.join(u'+') + u" read but the only candidate cannot answer it → ask"_s, false};
        }
    }
    // Reached with several candidates that all survived, or with a single one that neither cleared
    // nor left a lane unknown.
    return keepAll;
}

// Picks out a lone survivor that still needs a question but has nothing against it: one of the own
// candidates, with no failure, no unknown and at least one pass. In all other cases there is no
// value.
std::optional<int> secondFrameSurvivor(const ClueVerification &v, const FrameNarrowing &narrowing, int ownCount)
{
    if (!narrowing.ask || narrowing.cleared || narrowing.survivors.size() != 1) {
        return std::nullopt;
    }
    const int b = narrowing.survivors[0];
    if (b < 0 || b >= ownCount || size_t(b) >= v.verdicts.size() || v.failed(b) || v.unknownAnywhere(b)) {
        return std::nullopt;
    }
    const bool passed = std::any_of(
        v.spoke.begin(), v.spoke.end(), [&](const VerifierSpec &lane) { return v.verdict(b, lane) == Verdict::pass; });
    return passed ? std::optional<int>(b) : std::nullopt;
}

// Sorts the result by the number of survivors. Of 10 cards, 3 survivors are offered for choice, 6
// are too many, and 10 mean that the text told nothing apart.
EffectResolution resolveByEffect(const ClueVerification &v, int count)
{
    if (v.silent() || int(v.verdicts.size()) != count || count == 0) {
        return EffectResolution {std::nullopt, {}, 0, u"no effect text"_s};
    }
    const QList<int> survivors = v.survivors();
    const auto n = int(survivors.size());
    if (n == 1 && v.clears(survivors[0])) {
        return EffectResolution {survivors[0], {}, 0, u"effect text → 1 card"_s};
    }
    // A single candidate that survives is not counted as "matched nothing"; if it does not clear,
    // it goes to the next case.
    if (n == 0 || (n == count && count > 1)) {
        return EffectResolution {std::nullopt, {}, 0, u"effect text matched nothing"_s};
    }
    if (n == 1) {
        return EffectResolution {std::nullopt, {}, 1, u"effect text picked one card but not clearly enough to say"_s};
    }
    if (n > 4) {
        return EffectResolution {
            std::nullopt, {}, n, u"effect text fits "_s + QString::number(n) + u" cards — too generic to say"_s};
    }
    // Two to four survivors are left here, and this is the one result that hands back the list.
    return EffectResolution {
        std::nullopt, survivors, 0, u"effect text → "_s + QString::number(n) + u" cards, tap to choose"_s};
}

}  // namespace clue_verify
}  // namespace tandrel
