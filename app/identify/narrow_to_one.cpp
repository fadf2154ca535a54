// The per-frame narrowing decision.
#include "app/identify/narrow_to_one.h"

#include "app/identify/narrow_art.h"
#include "app/identify/narrow_confident.h"
#include "app/identify/narrow_lookalike.h"
#include "app/identify/narrow_names.h"
#include "app/identify/narrow_stamp.h"
#include "app/readers/conf_report.h"

#include <QRegularExpression>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::narrow {

namespace {

// Only gundam has marker words here; any other game gets the empty list, which makes
// isTournamentCopy false for it. "Participa" is a stem, so it finds both "Participant" and
// "Participation".
const QStringList &tournamentWords(const QString &game)
{
    static const QStringList gundam {u"Tournament"_s, u"Championship"_s, u"Finalist"_s, u"Participa"_s};
    static const QStringList none;
    return game == u"gundam"_s ? gundam : none;
}

QStringList idsOf(const QList<NarrowCandidate> &candidates)
{
    QStringList ids;
    for (const NarrowCandidate &c : candidates)
        ids << c.id;
    return ids;
}

// Keeps a lane from being listed twice when a closing rule names one that an earlier cut may
// already have added, as art and name can be.
void addLane(QStringList &lanes, const QString &lane)
{
    if (!lanes.contains(lane))
        lanes << lane;
}

QString twoOrZero(std::optional<double> v) { return single_read::two(v.value_or(0)); }

}  // namespace

bool isSpPrinting(const NarrowCandidate &candidate)
{
    // SP has to stand between whitespace or the ends of the name: "Zaku SP" matches, while "SPEED"
    // and "(SP)" do not.
    static const QRegularExpression sp(u"(^|\\s)SP(\\s|$)"_s);
    return sp.match(candidate.name).hasMatch();
}

bool isTournamentCopy(const QString &game, const NarrowCandidate &candidate)
{
    const QStringList &words = tournamentWords(game);
    // A case-sensitive substring test, so a marker word counts wherever it stands in the name.
    return std::any_of(words.begin(), words.end(), [&](const QString &w) { return candidate.name.contains(w); });
}

bool voteMustAsk(const QString &game, bool secondFieldAgreed, const QString &id)
{
    return containedNameGame(game) && !id.startsWith(u"pick:"_s) && !secondFieldAgreed;
}

// Works in two stages. First a chain of cuts (name, stamp, artist, sp, plus, art) shrinks the
// candidate list, and lanes records which evidence spoke. Then the length of the list and the
// lanes choose between wait, picker and commit. The order matters, since each cut works on what
// the one before it left over.
NarrowDecision narrowToOne(const NarrowInputs &in)
{
    const QString &game = in.game;
    QStringList repairs = in.repairs;
    // A repaired title must not count against the number: cleanNumber and several commit rules
    // below ask for an empty repairs list.
    repairs.removeAll(u"title"_s);

    QStringList lanes;
    QList<NarrowCandidate> candidates = in.candidates;

    const bool cleanNumber = lineClean(in.numberLine) && repairs.isEmpty();
    if (cleanNumber)
        lanes << u"number"_s;

    bool refuses = false;
    if (nameCheckGame(game)) {
        // Asked of the full list, before any cut. The answer is kept for later, because a refusal
        // holds the card even when the other cuts get down to one printing.
        refuses = nameRefuses(candidates, game, in.nameLines);
        QList<NarrowCandidate> agreeing;
        for (const NarrowCandidate &c : candidates) {
            if (nameAgreement(in.nameLines, c.name, game) != NameAgreement::none)
                agreeing << c;
        }
        // The name lane is added even when nothing is cut. With three candidates of which two
        // agree, the list drops to two; if all three agree it stays at three and the lane is still
        // set. If none agrees, both the list and the lanes stay as they were.
        if (!agreeing.isEmpty()) {
            lanes << u"name"_s;
            if (agreeing.size() < candidates.size())
                candidates = agreeing;
        }
    }

    QStringList stampNotes;
    if (in.stamp && candidates.size() >= 2) {
        if (auto cut = stampNarrow(candidates, *in.stamp)) {
            candidates = cut->kept;
            stampNotes = cut->notes;
            lanes << u"stamp"_s;
        }
    }

    if (candidates.size() > 1) {
        if (auto cut = artistNarrow(candidates, in.twinCredits)) {
            candidates = *cut;
            lanes << u"artist"_s;
        }
    }

    if (in.spSeen && candidates.size() > 1) {
        QList<NarrowCandidate> sp;
        for (const NarrowCandidate &c : candidates) {
            if (isSpPrinting(c))
                sp << c;
        }
        // The mark tells nothing when no candidate or every candidate is an SP printing, so the
        // cut and its lane need a true subset.
        if (!sp.isEmpty() && sp.size() < candidates.size()) {
            lanes << u"sp"_s;
            candidates = sp;
        }
    }

    if (in.plusCount > 0 && candidates.size() > 1) {
        QList<NarrowCandidate> pass;
        for (const NarrowCandidate &c : candidates) {
            // A candidate of unknown rarity passes, since it cannot contradict the read. For a
            // plusCount of 2, a rarity "R+" drops out while "R++" and "R+++" stay. With a single
            // plus read, a tournament copy passes whatever its rarity says.
            const bool ok = !c.rarity || c.rarity->count(u'+') >= in.plusCount
                || (in.plusCount == 1 && isTournamentCopy(game, c));
            if (ok)
                pass << c;
        }
        // A plus read may not single out a tournament copy. When that copy is the one survivor,
        // the whole cut is dropped and the candidates go on as they were.
        const bool loneTournament = pass.size() == 1 && isTournamentCopy(game, pass.first());
        if (!pass.isEmpty() && pass.size() < candidates.size() && !loneTournament) {
            candidates = pass;
            lanes << u"plus"_s;
        }
    }

    // A note for the decision only: a conflict leaves the candidates and the verdict alone. It is
    // written when the art made no cut and names none of the remaining candidates; art that names
    // at least one of them is no conflict.
    std::optional<QString> artConflict;
    if (in.art && candidates.size() >= 2) {
        if (auto cut = artNarrow(candidates, *in.art)) {
            candidates = *cut;
            lanes << u"art"_s;
        } else if (std::none_of(candidates.begin(), candidates.end(),
                                [&](const NarrowCandidate &c) { return in.art->ids.contains(c.id); })) {
            // The number lane is left out of the note because it marks a clean read and cuts
            // nothing from the list.
            QStringList acted = lanes;
            acted.removeAll(u"number"_s);
            artConflict = u"narrow: art conflicts with "_s + acted.join(u',') + u": kept "_s
                + idsOf(candidates).join(u',') + u" -- art said "_s + in.art->label;
        }
    }

    // Maps a candidate's id to the codes its name is shared with. Built after the cuts, so it
    // covers the surviving candidates alone, and it later stops a shared name from counting as a
    // second field.
    QMap<QString, QStringList> shared;
    if (lanes.contains(u"name"_s)) {
        for (const NarrowCandidate &c : candidates) {
            if (!c.code || c.code->isEmpty())
                continue;
            const QStringList codes = nameSharedCodes(*c.code, game, c.name, in.nameLines, in.packNames);
            if (!codes.isEmpty())
                shared.insert(c.id, codes);
        }
    }

    // The set lane needs the set line and the number to fit the same single printing; a matching
    // set by itself adds nothing.
    if (candidates.size() == 1 && in.numberLine && setLineAgrees(in.setLine, candidates.first().set)
        && numberPadded(in.numberLine->text, candidates.first().number))
        lanes << u"set"_s;

    NarrowDecision d;
    d.stampNotes = stampNotes;
    d.artConflictLine = artConflict;
    // Copies candidates and lanes at the moment of the call, so a rule must add its lanes and set
    // hold, clean or shared before it calls finish.
    const auto finish = [&](const QString &verdict, const QString &reason) {
        d.remaining = candidates;
        d.lanes = lanes;
        d.verdict = verdict;
        d.reason = reason;
        return d;
    };

    if (candidates.isEmpty())
        return finish(u"wait"_s, u"no candidate"_s);

    if (candidates.size() >= 2) {
        d.shared = shared;
        const QString count = QString::number(candidates.size());
        if (refuses) {
            d.hold = true;
            return finish(u"wait"_s, u"name disagrees with all "_s + count + u" printings"_s);
        }
        const int waitFrames = narrowWaitFrames(game);
        // With a limit of 10, frames 0 to 9 wait and frame 10 opens the picker.
        if (in.frame < waitFrames)
            return finish(u"wait"_s, count + u" printings, frame "_s + QString::number(in.frame) + u" of "_s
                                         + QString::number(waitFrames));
        return finish(u"picker"_s, u"frames ran out with "_s + count + u" printings"_s);
    }

    const NarrowCandidate &c = candidates.first();
    const bool inShared = shared.contains(c.id);
    const bool hasCode = c.code && !c.code->isEmpty();
    d.shared = shared;

    // Tried when the number is not clean, or when the spec also covers clean ones. It runs before
    // the refusal check, so d.confident is filled in on a held card too, but its ok flag is read
    // only after the clean-number branch.
    if (const auto spec = single_read::confidentSpecFor(game, in.specLookup); spec && (!cleanNumber || spec->clean))
        d.confident = confidentRead(repairs, c, in.isCard, game, in.nameLines, in.numberLine, in.oneRow,
                                    in.plateCodes, inShared, *spec);

    if (refuses) {
        d.hold = true;
        return finish(u"wait"_s, u"name disagrees with "_s + c.name);
    }

    // A name shared with a look-alike cannot tell the two apart, so it does not count as agreement
    // even though the lane is set.
    const bool nameAgreed = lanes.contains(u"name"_s) && !inShared;

    if (cleanNumber) {
        const bool counts = cleanCodeCounts(c, game, in.numberLine->text, in.packNames, in.oneRow, in.vouched);
        // A clean number plus one agreeing field is enough to commit. The result of
        // cleanCodeCounts is stored in d.clean and does not change this verdict.
        if (nameAgreed || lanes.contains(u"set"_s)) {
            d.clean = counts;
            return finish(u"commit"_s, u"number+"_s + (nameAgreed ? u"name"_s : u"set"_s) + u" agree"_s);
        }
        // Without a second field, the clean code has to carry the commit by itself.
        if (counts) {
            lanes << u"code"_s;
            d.clean = true;
            return finish(u"commit"_s, u"clean code, one printing"_s);
        }
        if (inShared)
            return finish(u"wait"_s, u"name shared with look-alike "_s + shared.value(c.id).join(u','));
        // Gundam alone goes on to commit on a clean code that did not count; other games wait for
        // a second field.
        if (game != u"gundam"_s) {
            d.shared.clear();
            return finish(u"wait"_s, u"no second clean field"_s);
        }
        lanes << u"code"_s;
        return finish(u"commit"_s, u"clean code, one printing"_s);
    }

    // Every path above returns when the number is clean, so from here on the number line is
    // missing, unclean or repaired. The rules run in order and the first that fits decides.
    const bool gundam = game == u"gundam"_s;
    const bool plateNames = hasCode && in.plateCodes.contains(*c.code);
    if (gundam && repairs.isEmpty() && in.numberLine && plateNames) {
        lanes << u"code"_s << u"plate"_s;
        d.shared.clear();
        return finish(u"commit"_s, u"title lock: the plate names "_s + *c.code);
    }
    // Unlike the title lock, this needs no number line, but a plus or sp cut must have picked the
    // printing.
    if (gundam && (lanes.contains(u"plus"_s) || lanes.contains(u"sp"_s)) && repairs.isEmpty() && plateNames) {
        const QString mark = lanes.contains(u"plus"_s) ? u"plus"_s : u"sp"_s;
        lanes << u"plate"_s;
        d.shared.clear();
        return finish(u"commit"_s,
                      u"printing lock: the plate names "_s + *c.code + u", the "_s + mark + u" leaves one printing"_s);
    }
    // Two independent sources must meet: the art names this candidate, and the code that was read
    // equals its code exactly.
    if (in.art && in.art->ids.contains(c.id) && repairs.isEmpty() && in.readCode && hasCode && *in.readCode == *c.code) {
        addLane(lanes, u"art"_s);
        lanes << u"code"_s;
        d.shared.clear();
        return finish(u"commit"_s, u"art lock: the code reads "_s + *in.readCode + u", the art "_s + in.art->label
                                       + u" names the printing"_s);
    }
    if (d.confident && d.confident->ok) {
        addLane(lanes, u"name"_s);
        return finish(u"commit"_s, u"confident read: number "_s + conf_report::confPair(in.numberLine) + u" + name "_s
                                       + d.confident->nameText() + u" agree"_s);
    }
    // A card without a printed number can never pass the rules on the number line, so an agreeing
    // name and one clean credit line take its place.
    if (printsNoNumber(game, c)) {
        if (!in.isCard)
            return finish(u"wait"_s, u"no number printed, a sheet"_s);
        if (!nameAgreed)
            return finish(u"wait"_s, u"no number printed, the name did not agree"_s);
        // The credits callback may be unset; that gives an empty list and ends in the wait below.
        const QList<NarrowCredit> credits = in.credits ? in.credits(c) : QList<NarrowCredit>();
        const auto it = std::find_if(credits.begin(), credits.end(), [](const NarrowCredit &r) { return lineClean(r.line); });
        if (it == credits.end())
            return finish(u"wait"_s, u"no number printed, no clean credit line"_s);
        addLane(lanes, it->field);
        return finish(u"commit"_s, u"name+"_s + it->field + u" agree, no number printed"_s);
    }
    // The remaining returns only explain the wait. This check has to come first, because the last
    // one reads the number line.
    if (!in.numberLine)
        return finish(u"wait"_s, u"no number line on this frame"_s);
    if (!repairs.isEmpty())
        return finish(u"wait"_s, u"repaired "_s + repairs.join(u','));
    return finish(u"wait"_s, u"number "_s + twoOrZero(in.numberLine->mean) + u'/' + twoOrZero(in.numberLine->min)
                                 + u" under "_s + single_read::two(single_read::confMean()) + u'/'
                                 + single_read::two(single_read::confMin()));
}

}  // namespace tandrel::narrow
