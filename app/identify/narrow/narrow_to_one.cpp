// The per-frame narrowing decision.
#include "app/identify/narrow/narrow_to_one.h"

#include "app/identify/narrow/narrow_art.h"
#include "app/identify/narrow/narrow_confident.h"
#include "app/identify/narrow/narrow_lookalike.h"
#include "app/identify/narrow/narrow_names.h"
#include "app/identify/narrow/narrow_stamp.h"
#include "app/readers/lines/conf_report.h"

#include <QRegularExpression>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::narrow {

namespace {

// Brings one frame's candidate printings down towards a single one, then answers commit, wait or
// picker. narrowToOne fills a OneNarrowing from the inputs and passes it through the cuts by name,
// print marks and art, which shrink the shared candidate list and append the lanes that acted. The
// look-alike and set notes follow, since they depend on what is left. The decide functions read
// those lanes, so the order of steps matters, and each outcome leaves through finish.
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

void addLane(QStringList &lanes, const QString &lane)
{
    if (!lanes.contains(lane))
        lanes << lane;
}

QString twoOrZero(std::optional<double> v)
{
    return single_read::two(v.value_or(0));
}

}  // namespace

bool isSpPrinting(const NarrowCandidate &candidate)
{
    // SP has to stand between spaces or at an end of the name: "Zaku II SP" matches, "Zaku IISP"
    // does not.
    static const QRegularExpression sp(u"(^|\\s)SP(\\s|$)"_s);
    return sp.match(candidate.name).hasMatch();
}

bool isTournamentCopy(const QString &game, const NarrowCandidate &candidate)
{
    const QStringList &words = tournamentWords(game);
    // A case-sensitive substring test, so the stem "Participa" also catches "Participation".
    return std::any_of(words.begin(), words.end(), [&](const QString &w) { return candidate.name.contains(w); });
}

bool voteMustAsk(const QString &game, bool secondFieldAgreed, const QString &id)
{
    return containedNameGame(game) && !id.startsWith(u"pick:"_s) && !secondFieldAgreed;
}

namespace {

// What the narrowing steps share: the inputs, the candidates still standing, the lanes that acted and
// the decision being filled.
struct OneNarrowing {
    explicit OneNarrowing(const NarrowInputs &in)
        : in(in)
        , game(in.game)
        , repairs(in.repairs)
        , candidates(in.candidates)
    {
        // Later steps test repairs for being empty, so a repaired title alone has to pass as
        // unrepaired.
        repairs.removeAll(u"title"_s);
    }

    // Copies the list and lanes as they stand now, so a lane has to be appended before the call.
    // Flags set on d earlier, such as hold and clean, go out with it.
    NarrowDecision finish(const QString &verdict, const QString &reason)
    {
        d.remaining = candidates;
        d.lanes = lanes;
        d.verdict = verdict;
        d.reason = reason;
        return d;
    }

    // This and game refer to the caller's inputs, which must outlive the object; repairs and
    // candidates are copies because they change.
    const NarrowInputs &in;
    const QString &game;
    QStringList repairs;
    QStringList lanes;
    QList<NarrowCandidate> candidates;
    bool cleanNumber = false;
    bool refuses = false;
    QStringList stampNotes;
    std::optional<QString> artConflict;
    QMap<QString, QStringList> shared;
    NarrowDecision d;
};

// The number lane, then the name: the printings whose name the frame's name lines agree with.
void cutByName(OneNarrowing &n)
{
    const NarrowInputs &in = n.in;
    // Confidence is not enough: any repair but the title makes the number unclean. A missing line
    // is unclean too, so numberLine may be dereferenced once this is true.
    n.cleanNumber = lineClean(in.numberLine) && n.repairs.isEmpty();
    if (n.cleanNumber)
        n.lanes << u"number"_s;

    if (nameCheckGame(n.game)) {
        n.refuses = nameRefuses(n.candidates, n.game, in.nameLines);
        QList<NarrowCandidate> agreeing;
        for (const NarrowCandidate &c : n.candidates) {
            if (nameAgreement(in.nameLines, c.name, n.game) != NameAgreement::none)
                agreeing << c;
        }
        // When no name agrees, the list stays whole rather than empty. When all agree, nothing is
        // cut but the lane is still noted, because a lone printing later needs it as its second
        // field.
        if (!agreeing.isEmpty()) {
            n.lanes << u"name"_s;
            if (agreeing.size() < n.candidates.size())
                n.candidates = agreeing;
        }
    }
}

// The print marks: the stamp, the artist credit, an SP print and the plus count of the rarity.
void cutByPrintMarks(OneNarrowing &n)
{
    const NarrowInputs &in = n.in;
    QList<NarrowCandidate> &candidates = n.candidates;
    if (in.stamp && candidates.size() >= 2) {
        if (auto cut = stampNarrow(candidates, *in.stamp)) {
            candidates = cut->kept;
            n.stampNotes = cut->notes;
            n.lanes << u"stamp"_s;
        }
    }

    // The size is tested again before each mark, so a mark gets no lane once a single printing is
    // left.
    if (candidates.size() > 1) {
        if (auto cut = artistNarrow(candidates, in.twinCredits)) {
            candidates = *cut;
            n.lanes << u"artist"_s;
        }
    }

    if (in.spSeen && candidates.size() > 1) {
        QList<NarrowCandidate> sp;
        for (const NarrowCandidate &c : candidates) {
            if (isSpPrinting(c))
                sp << c;
        }
        // If all are SP, or none is, the mark cannot tell them apart, so it neither cuts nor adds
        // a lane.
        if (!sp.isEmpty() && sp.size() < candidates.size()) {
            n.lanes << u"sp"_s;
            candidates = sp;
        }
    }

    if (in.plusCount > 0 && candidates.size() > 1) {
        QList<NarrowCandidate> pass;
        for (const NarrowCandidate &c : candidates) {
            // An unknown rarity passes. With a count of 1, "LR+" passes, "LR" fails, and a
            // tournament copy with "LR" passes; with a count of 2 that exception is gone and "LR+"
            // fails.
            const bool ok = !c.rarity || c.rarity->count(u'+') >= in.plusCount
                || (in.plusCount == 1 && isTournamentCopy(n.game, c));
            if (ok)
                pass << c;
        }
        // A tournament copy can pass without a plus of its own, so it must not win alone: from
        // "LR" and a Championship "LR" both stay.
        const bool loneTournament = pass.size() == 1 && isTournamentCopy(n.game, pass.first());
        if (!pass.isEmpty() && pass.size() < candidates.size() && !loneTournament) {
            candidates = pass;
            n.lanes << u"plus"_s;
        }
    }
}

// The art: it cuts the printings, or its conflict with the lanes that acted is noted.
void cutByArt(OneNarrowing &n)
{
    const NarrowInputs &in = n.in;
    QList<NarrowCandidate> &candidates = n.candidates;
    if (in.art && candidates.size() >= 2) {
        // Without a cut there are two outcomes: art that names none of the printings is noted as a
        // conflict, and art that names some leaves everything as it was.
        if (auto cut = artNarrow(candidates, *in.art)) {
            candidates = *cut;
            n.lanes << u"art"_s;
        } else if (std::none_of(candidates.begin(), candidates.end(),
                       [&](const NarrowCandidate &c) { return in.art->ids.contains(c.id); })) {
            QStringList acted = n.lanes;
            acted.removeAll(u"number"_s);
            n.artConflict = u"narrow: art conflicts with "_s + acted.join(u',') + u": kept "_s
                + idsOf(candidates).join(u',') + u" -- art said "_s + in.art->label;
        }
    }
}

// The codes whose printings share an agreed name, and the set lane of a lone printing.
void noteSharedNamesAndSet(OneNarrowing &n)
{
    const NarrowInputs &in = n.in;
    if (n.lanes.contains(u"name"_s)) {
        for (const NarrowCandidate &c : n.candidates) {
            if (!c.code || c.code->isEmpty())
                continue;
            const QStringList codes = nameSharedCodes(*c.code, n.game, c.name, in.nameLines, in.packNames);
            // An entry exists just for a printing with look-alikes, so later code can test for the
            // id alone.
            if (!codes.isEmpty())
                n.shared.insert(c.id, codes);
        }
    }

    // The printing's number must match as well as its set: "007/280 M20 EN" supports set m20 with
    // number 7. The size test comes first and keeps first() off an empty list.
    if (n.candidates.size() == 1 && in.numberLine && setLineAgrees(in.setLine, n.candidates.first().set)
        && numberPadded(in.numberLine->text, n.candidates.first().number))
        n.lanes << u"set"_s;
}

// Two printings or more: hold on a refusing name, wait for more frames, then the picker.
NarrowDecision decideAmongSeveral(OneNarrowing &n)
{
    n.d.shared = n.shared;
    const QString count = QString::number(n.candidates.size());
    // Comes before the frame count, so a refusing name waits even on the last frame instead of
    // reaching the picker.
    if (n.refuses) {
        n.d.hold = true;
        return n.finish(u"wait"_s, u"name disagrees with all "_s + count + u" printings"_s);
    }
    const int waitFrames = narrowWaitFrames(n.game);
    // Frames count from 1: a game with three waits on 1 and 2 and picks on 3, a game with one
    // picks at once.
    if (n.in.frame < waitFrames)
        return n.finish(u"wait"_s,
            count + u" printings, frame "_s + QString::number(n.in.frame) + u" of "_s + QString::number(waitFrames));
    return n.finish(u"picker"_s, u"frames ran out with "_s + count + u" printings"_s);
}

// One printing with a clean number: a second field that agrees, or a clean code, commits.
NarrowDecision decideCleanNumber(OneNarrowing &n, const NarrowCandidate &c, bool nameAgreed, bool inShared)
{
    const NarrowInputs &in = n.in;
    // A second field commits even when this is false, and the result then just goes out as clean.
    const bool counts = cleanCodeCounts(c, n.game, in.numberLine->text, in.packNames, in.oneRow, in.vouched);
    if (nameAgreed || n.lanes.contains(u"set"_s)) {
        n.d.clean = counts;
        return n.finish(u"commit"_s, u"number+"_s + (nameAgreed ? u"name"_s : u"set"_s) + u" agree"_s);
    }
    // Tested before the look-alike wait, so a code that counts settles a shared name.
    if (counts) {
        n.lanes << u"code"_s;
        n.d.clean = true;
        return n.finish(u"commit"_s, u"clean code, one printing"_s);
    }
    if (inShared)
        return n.finish(u"wait"_s, u"name shared with look-alike "_s + n.shared.value(c.id).join(u','));
    if (n.game != u"gundam"_s) {
        n.d.shared.clear();
        return n.finish(u"wait"_s, u"no second clean field"_s);
    }
    // Gundam commits on the clean number alone, but without setting clean, which tells this commit
    // from the one above.
    n.lanes << u"code"_s;
    return n.finish(u"commit"_s, u"clean code, one printing"_s);
}

// One printing without a clean number: a plate, print-mark or art lock, a confident read or a name
// with its credit line commits; otherwise the wait says what is missing.
NarrowDecision decideWithoutCleanNumber(OneNarrowing &n, const NarrowCandidate &c, bool nameAgreed)
{
    const NarrowInputs &in = n.in;
    const QString &game = n.game;
    const QStringList &repairs = n.repairs;
    QStringList &lanes = n.lanes;
    NarrowDecision &d = n.d;
    const bool hasCode = c.code && !c.code->isEmpty();
    const bool gundam = game == u"gundam"_s;
    const bool plateNames = hasCode && in.plateCodes.contains(*c.code);
    // The plate makes up for weak confidences: a number line at 0.50/0.50 still commits if nothing
    // was repaired and the plate locks this printing's code.
    if (gundam && repairs.isEmpty() && in.numberLine && plateNames) {
        lanes << u"code"_s << u"plate"_s;
        d.shared.clear();
        return n.finish(u"commit"_s, u"title lock: the plate names "_s + *c.code);
    }
    // With a number line the lock above would have committed already, so this one serves frames
    // without it: the mark chose the printing and the plate confirms its code. If both marks
    // acted, the reason names plus.
    if (gundam && (lanes.contains(u"plus"_s) || lanes.contains(u"sp"_s)) && repairs.isEmpty() && plateNames) {
        const QString mark = lanes.contains(u"plus"_s) ? u"plus"_s : u"sp"_s;
        lanes << u"plate"_s;
        d.shared.clear();
        return n.finish(u"commit"_s,
            u"printing lock: the plate names "_s + *c.code + u", the "_s + mark + u" leaves one printing"_s);
    }
    // The code settles the card and the art the printing. Neither the number line nor its
    // confidences are looked at.
    if (in.art && in.art->ids.contains(c.id) && repairs.isEmpty() && in.readCode && hasCode
        && *in.readCode == *c.code) {
        // The art may have cut already, or the printing may have come in alone; either way the
        // lane appears once.
        addLane(lanes, u"art"_s);
        lanes << u"code"_s;
        d.shared.clear();
        return n.finish(u"commit"_s,
            u"art lock: the code reads "_s + *in.readCode + u", the art "_s + in.art->label + u" names the printing"_s);
    }
    if (d.confident && d.confident->ok) {
        addLane(lanes, u"name"_s);
        return n.finish(u"commit"_s,
            u"confident read: number "_s + conf_report::confPair(in.numberLine) + u" + name "_s
                + d.confident->nameText() + u" agree"_s);
    }
    // With no number to read, the name and a credit line stand in. The tests run from sheet to
    // name to credit, and the first that fails gives the reason.
    if (printsNoNumber(game, c)) {
        if (!in.isCard)
            return n.finish(u"wait"_s, u"no number printed, a sheet"_s);
        if (!nameAgreed)
            return n.finish(u"wait"_s, u"no number printed, the name did not agree"_s);
        const QList<NarrowCredit> credits = in.credits ? in.credits(c) : QList<NarrowCredit>();
        // Takes the first clean line in the order given: a year at 0.50 is passed over for a clean
        // artist behind it.
        const auto it
            = std::find_if(credits.begin(), credits.end(), [](const NarrowCredit &r) { return lineClean(r.line); });
        if (it == credits.end())
            return n.finish(u"wait"_s, u"no number printed, no clean credit line"_s);
        addLane(lanes, it->field);
        return n.finish(u"commit"_s, u"name+"_s + it->field + u" agree, no number printed"_s);
    }
    if (!in.numberLine)
        return n.finish(u"wait"_s, u"no number line on this frame"_s);
    if (!repairs.isEmpty())
        return n.finish(u"wait"_s, u"repaired "_s + repairs.join(u','));
    // What is left is a number that is present and unrepaired yet not clean, so the bars are the
    // reason, as in "number 0.97/0.80 under 0.98/0.70".
    return n.finish(u"wait"_s,
        u"number "_s + twoOrZero(in.numberLine->mean) + u'/' + twoOrZero(in.numberLine->min) + u" under "_s
            + single_read::two(single_read::confMean()) + u'/' + single_read::two(single_read::confMin()));
}

}  // namespace

NarrowDecision narrowToOne(const NarrowInputs &in)
{
    OneNarrowing n(in);
    // The name goes first so its refusal is judged on the full list, the art after the other cuts
    // so its conflict line can name them, and the set lane last because it needs the final count.
    cutByName(n);
    cutByPrintMarks(n);
    cutByArt(n);
    noteSharedNamesAndSet(n);

    // Copied before the first return, so waits carry the notes too.
    n.d.stampNotes = n.stampNotes;
    n.d.artConflictLine = n.artConflict;

    if (n.candidates.isEmpty())
        return n.finish(u"wait"_s, u"no candidate"_s);
    if (n.candidates.size() >= 2)
        return decideAmongSeveral(n);

    const NarrowCandidate &c = n.candidates.first();
    const bool inShared = n.shared.contains(c.id);
    n.d.shared = n.shared;

    // A clean number skips this read unless the spec asks for it as well. It runs before the
    // refusal check, so a held decision still carries its result.
    if (const auto spec = single_read::confidentSpecFor(in.game, in.specLookup);
        spec && (!n.cleanNumber || spec->clean))
        n.d.confident = confidentRead(
            n.repairs, c, in.isCard, in.game, in.nameLines, in.numberLine, in.oneRow, in.plateCodes, inShared, *spec);

    // A refusing name overrides what follows, a clean number and the locks included.
    if (n.refuses) {
        n.d.hold = true;
        return n.finish(u"wait"_s, u"name disagrees with "_s + c.name);
    }

    // A name that look-alikes share cannot single out this card, so it does not count as the
    // second field.
    const bool nameAgreed = n.lanes.contains(u"name"_s) && !inShared;
    if (n.cleanNumber)
        return decideCleanNumber(n, c, nameAgreed, inShared);
    return decideWithoutCleanNumber(n, c, nameAgreed);
}

}  // namespace tandrel::narrow
