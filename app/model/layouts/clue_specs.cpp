// The clue table of every game (its spines, lanes and verifiers) and its lookups.
#include "app/model/layouts/clue_specs.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace tandrel {

// Builds one in-memory table on the first call to all() and answers lookups from it. Rows written
// as plain literals pass through laneOf() and spine() into the spec types, buildTable() sets the
// flags that differ between games, and specOf() hands out pointers into the finished vector. The
// ClueSpec lookups walk the spines in listed order and stop at the first match, so the order
// inside an entry is part of its meaning. The enum names matter beyond display, because keyOf()
// builds a lane's key from them.
QString nameOf(ClueLane lane)
{
    switch (lane) {
    case ClueLane::rowName:
        return u"rowName"_s;
    case ClueLane::rowSetName:
        return u"rowSetName"_s;
    case ClueLane::rowId:
        return u"rowId"_s;
    case ClueLane::rowArtist:
        return u"rowArtist"_s;
    case ClueLane::rowLabel:
        return u"rowLabel"_s;
    case ClueLane::clueColumn:
        return u"clueColumn"_s;
    }
    return {};
}

// The switch has no default label, so a compiler with switch warnings can report an enumerator
// added without a name. A value outside the enum drops out of the switch and yields a null string.
QString nameOf(MatchRule rule)
{
    switch (rule) {
    case MatchRule::exact:
        return u"exact"_s;
    case MatchRule::fuzzyAtLeast:
        return u"fuzzyAtLeast"_s;
    case MatchRule::argmaxMargin:
        return u"argmaxMargin"_s;
    case MatchRule::bitmaskMargin:
        return u"bitmaskMargin"_s;
    case MatchRule::jaccardMargin:
        return u"jaccardMargin"_s;
    case MatchRule::tokenSubset:
        return u"tokenSubset"_s;
    case MatchRule::eraWindow:
        return u"eraWindow"_s;
    }
    return {};
}

QString nameOf(Presence presence)
{
    switch (presence) {
    case Presence::harvested:
        return u"harvested"_s;
    case Presence::anyPass:
        return u"anyPass"_s;
    }
    return {};
}

QString nameOf(Verdict verdict)
{
    switch (verdict) {
    case Verdict::pass:
        return u"pass"_s;
    case Verdict::fail:
        return u"fail"_s;
    case Verdict::unknown:
        return u"unknown"_s;
    case Verdict::na:
        return u"na"_s;
    }
    return {};
}

QString describe(ClueLane lane)
{
    return u"ClueLane."_s + nameOf(lane);
}
QString describe(MatchRule rule)
{
    return u"MatchRule."_s + nameOf(rule);
}
QString describe(Presence presence)
{
    return u"Presence."_s + nameOf(presence);
}
QString describe(Verdict verdict)
{
    return u"Verdict."_s + nameOf(verdict);
}

namespace {

// Rows are filled by position, and three doubles and three bools stand side by side, so two
// swapped values still compile. The order is threshold, floor, coverage, then clears, clearsAlone,
// live. The pointers refer to string literals, which live as long as the program.
struct LaneRow {
    const char16_t *field;
    ClueLane lane;
    const char16_t *column;  // nullptr: none
    MatchRule rule;
    double threshold;
    double floor;
    double coverage;
    bool clears;
    bool clearsAlone;
    bool live;
    Presence presence;
};

// Every lane may fall 15 points short of its declared coverage, except the Pokemon artist lanes.
constexpr double kCoverageSlack = 0.15;
constexpr double kPokemonArtistSlack = 0.30;

// Copies a row into an owning spec. The row has no slack of its own, so the general value is set
// here and an exception has to be applied to the result afterwards.
VerifierSpec laneOf(const LaneRow &r)
{
    VerifierSpec s;
    s.field = QString::fromUtf16(r.field);
    s.lane = r.lane;
    // A null column must leave the optional empty. Converting it anyway would store an empty
    // string, and keyOf() would then end the key with a bare colon.
    if (r.column) {
        s.column = QString::fromUtf16(r.column);
    }
    s.rule = r.rule;
    s.threshold = r.threshold;
    s.floor = r.floor;
    s.coverage = r.coverage;
    s.coverageSlack = kCoverageSlack;
    s.clears = r.clears;
    s.clearsAlone = r.clearsAlone;
    s.live = r.live;
    s.presence = r.presence;
    return s;
}

constexpr bool yes = true;
constexpr bool no = false;
using L = ClueLane;
using M = MatchRule;
using P = Presence;

// Fills in the field, lanes and spread; the other members keep their defaults, so a spine may not
// clear until buildTable() says so. Lane order is kept from the list.
SpineSpec spine(QString field, std::vector<LaneRow> lanes, std::chrono::milliseconds spread = 1800ms)
{
    SpineSpec s;
    s.field = std::move(field);
    for (const LaneRow &r : lanes) {
        s.lanes.push_back(laneOf(r));
    }
    s.maxSpread = spread;
    return s;
}

std::vector<ClueSpec> buildTable()
{
    // Hours convert to milliseconds without loss: 365 * 24 h is 31,536,000,000 ms, against the
    // 1800 ms that spine() uses by default.
    constexpr std::chrono::milliseconds kYear = 365 * 24h;
    std::vector<ClueSpec> t;

    {
        SpineSpec pair = spine(u"pair"_s,
            {{u"artist", L::rowArtist, nullptr, M::fuzzyAtLeast, 0.70, 0, 1.0, no, no, yes, P::harvested}}, kYear);
        pair.partner = u"year"_s;
        pair.stopsLaterSpines = true;
        pair.mayClear = true;
        // This spine has no lanes and leaves mayClear false, so assembledMayCommit() refuses
        // whatever fields were linked. It stands after the pair spine, whose stopsLaterSpines flag
        // concerns the spines that follow it.
        SpineSpec cn = spine(u"cn"_s, {}, kYear);
        cn.partner = u"year"_s;
        cn.requiredFields = {u"artist"_s};
        cn.partnerMinimum = 1998;
        t.push_back({u"mtg"_s, {pair, cn}});
    }
    {
        SpineSpec key = spine(
            u"key"_s, {{u"artist", L::rowArtist, nullptr, M::fuzzyAtLeast, 0.60, 0, 1.0, yes, no, yes, P::harvested}});
        key.mayClear = true;
        t.push_back({u"lorcana"_s, {key}});
    }
    {
        SpineSpec key
            = spine(u"key"_s, {{u"passcode", L::rowId, nullptr, M::exact, 0, 0, 0.9969, yes, no, yes, P::harvested}});
        key.mayClear = true;
        t.push_back({u"yugioh"_s, {key}});
    }
    {
        SpineSpec key
            = spine(u"key"_s, {{u"name", L::rowName, nullptr, M::fuzzyAtLeast, 0.75, 0, 1.0, no, no, yes, P::anyPass}});
        key.extras = {u"badge"_s};
        t.push_back({u"onepiece"_s, {key}});
    }
    {
        SpineSpec key = spine(u"key"_s,
            {{u"title", L::rowName, nullptr, M::argmaxMargin, 0.20, 0, 1.0, yes, yes, yes, P::harvested},
                {u"artist", L::rowArtist, nullptr, M::argmaxMargin, 0.08, 0.45, 0.878, yes, no, yes, P::harvested},
                {u"year", L::rowSetName, nullptr, M::eraWindow, 1, 0, 1.0, no, no, yes, P::harvested}});
        key.mayClear = true;
        SpineSpec pair = spine(u"pair"_s,
            {{u"artist", L::rowArtist, nullptr, M::argmaxMargin, 0.08, 0.45, 0.878, no, no, yes, P::harvested},
                {u"year", L::rowSetName, nullptr, M::eraWindow, 1, 0, 1.0, no, no, yes, P::harvested},
                {u"title", L::rowName, nullptr, M::argmaxMargin, 0.20, 0.70, 1.0, yes, yes, yes, P::harvested}});
        pair.extras = {u"year"_s};
        pair.mayClear = true;
        pair.allLanesMustPass = true;
        // Both spines are patched while they are still local, since the push_back below copies
        // them into the table. With a coverage of 0.878 the artist lanes tolerate a pack down to
        // 0.578; the general slack would put the limit at 0.728.
        for (SpineSpec *s : {&key, &pair}) {
            for (VerifierSpec &lane : s->lanes) {
                if (lane.field == u"artist"_s) {
                    lane.coverageSlack = kPokemonArtistSlack;
                }
            }
        }
        t.push_back({u"pokemon"_s, {key, pair}});
    }
    {
        SpineSpec key = spine(u"key"_s,
            {{u"year", L::rowSetName, nullptr, M::eraWindow, 2, 0, 0.8977, no, no, yes, P::harvested},
                {u"badge", L::clueColumn, u"rar", M::exact, 0, 0, 1.0, no, no, yes, P::harvested},
                {u"artist", L::rowArtist, nullptr, M::fuzzyAtLeast, 0.70, 0, 0.9114, yes, no, yes, P::harvested},
                {u"name", L::rowName, nullptr, M::fuzzyAtLeast, 0.75, 0, 1.0, no, no, no, P::anyPass}});
        key.extras = {u"badge"_s};
        key.mayClear = true;
        // Artist is the one lane here that is both live and clearing, so an assembled read may
        // commit when "artist" is among the linked fields, and not on "year" and "badge" alone.
        key.assembledNeedsLane = true;
        t.push_back({u"fab"_s, {key}});
    }
    {
        SpineSpec key = spine(u"key"_s,
            {{u"badge", L::rowLabel, nullptr, M::exact, 0, 0, 1.0, no, no, yes, P::harvested},
                {u"name", L::rowName, nullptr, M::fuzzyAtLeast, 0.75, 0, 1.0, no, no, no, P::anyPass},
                {u"text", L::clueColumn, u"type", M::tokenSubset, 0, 0, 1.0, no, no, no, P::harvested}});
        key.extras = {u"badge"_s};
        // The effect spine may clear but is not a printed one, so frameSpine() passes over it and
        // falls back to the key spine, which must therefore stay first in the entry.
        SpineSpec effect = spine(u"effect"_s,
            {{u"effect", L::clueColumn, u"txt", M::jaccardMargin, 0.15, 0, 0.882, yes, no, yes, P::harvested}});
        effect.mayClear = true;
        t.push_back({u"gundam"_s, {key, effect}});
    }
    {
        // Two lanes check the same field "text" and stay distinct through their columns: their
        // keys are "text/clueColumn:sig" and "text/clueColumn:type".
        SpineSpec key = spine(u"key"_s,
            {{u"badge", L::rowLabel, nullptr, M::exact, 0, 0, 0.9899, no, no, no, P::harvested},
                {u"text", L::clueColumn, u"sig", M::bitmaskMargin, 0.25, 0, 0.0091, yes, no, no, P::harvested},
                {u"name", L::rowName, nullptr, M::fuzzyAtLeast, 0.75, 0, 1.0, no, no, no, P::anyPass},
                {u"text", L::clueColumn, u"type", M::tokenSubset, 0, 0, 0.996, no, no, no, P::harvested}});
        t.push_back({u"riftbound"_s, {key}});
    }
    {
        SpineSpec key = spine(u"key"_s,
            {{u"badge", L::rowLabel, nullptr, M::exact, 0, 0, 1.0, no, no, yes, P::harvested},
                {u"text", L::clueColumn, u"cost", M::tokenSubset, 0, 0, 0.8867, no, no, no, P::harvested}});
        key.extras = {u"badge"_s};
        t.push_back({u"fusionworld"_s, {key}});
    }
    {
        SpineSpec key = spine(u"key"_s,
            {{u"badge", L::rowLabel, nullptr, M::exact, 0, 0, 1.0, no, no, yes, P::harvested},
                {u"year", L::rowSetName, nullptr, M::eraWindow, 1, 0, 1.0, no, no, no, P::harvested},
                {u"text", L::clueColumn, u"trt", M::tokenSubset, 0, 0, 0.0702, no, no, no, P::harvested}});
        key.extras = {u"badge"_s};
        t.push_back({u"dbzmasters"_s, {key}});
    }
    {
        SpineSpec key
            = spine(u"key"_s, {{u"year", L::rowSetName, nullptr, M::eraWindow, 1, 0, 1.0, no, no, no, P::harvested}});
        // The pair is an extra kind of the key spine, not a spine of its own, so
        // frameSpineFor(true) finds no pair spine and returns this one.
        key.extras = {u"pair"_s};
        t.push_back({u"pokemonjp"_s, {key}});
    }
    return t;
}

bool isPrinted(const SpineSpec &s)
{
    return s.field == u"key"_s || s.field == u"pair"_s || s.field == u"cn"_s;
}

}  // namespace

// Repeats are kept and lanes that are not live count too: the Pokemon pair spine gives "pair",
// "year", "artist", "year", "title". A caller that needs each kind once has to remove duplicates.
QStringList SpineSpec::kinds() const
{
    QStringList out {field};
    if (partner)
        out.append(*partner);
    out.append(requiredFields);
    out.append(extras);
    for (const VerifierSpec &lane : lanes)
        out.append(lane.field);
    return out;
}

// The two early returns settle the cases in which linked plays no part. Past them one live
// clearing lane with a linked field is enough, and a spine without lanes gives false.
bool SpineSpec::assembledMayCommit(const QStringList &linked) const
{
    if (!mayClear)
        return false;
    if (!assembledNeedsLane)
        return true;
    return std::any_of(lanes.begin(), lanes.end(),
        [&](const VerifierSpec &lane) { return lane.live && lane.clears && linked.contains(lane.field); });
}

// The pointers refer to elements of this object's own spines, so they hold only while that vector
// is neither changed nor destroyed.
std::vector<const SpineSpec *> ClueSpec::printed() const
{
    std::vector<const SpineSpec *> out;
    for (const SpineSpec &s : spines) {
        if (isPrinted(s)) {
            out.push_back(&s);
        }
    }
    return out;
}

// The vector from printed() is temporary, but the spine it points to belongs to this object, so
// the returned reference outlives the loop.
const SpineSpec &ClueSpec::frameSpine() const
{
    for (const SpineSpec *s : printed()) {
        if (s->mayClear) {
            return *s;
        }
    }
    // Every entry of the table has a spine.
    return spines.front();
}

const SpineSpec &ClueSpec::frameSpineFor(bool pairRead) const
{
    // A pair spine is taken here even when it may not clear, unlike in frameSpine(). For Pokemon
    // this switches from the key spine to the pair spine.
    if (pairRead) {
        for (const SpineSpec &s : spines) {
            if (s.field == u"pair"_s) {
                return s;
            }
        }
    }
    return frameSpine();
}

const SpineSpec *ClueSpec::spineFor() const
{
    for (const SpineSpec &s : spines) {
        if (s.field == u"effect"_s) {
            return &s;
        }
    }
    return nullptr;
}

// Reads the tolerance from the table so that it is stated in one place: 2 for fab from its key
// spine, and the fallback 1 for a game such as lorcana without a year lane.
double ClueSpec::yearSlack() const
{
    for (const SpineSpec &s : spines) {
        for (const VerifierSpec &lane : s.lanes) {
            if (lane.field == u"year"_s && lane.rule == MatchRule::eraWindow) {
                return lane.threshold;
            }
        }
    }
    return 1;
}

namespace clue_specs {

// A function-local static is built once, on first use, even when several threads arrive together.
// The table is const afterwards, which keeps pointers from specOf() valid for the rest of the run.
const std::vector<ClueSpec> &all()
{
    static const std::vector<ClueSpec> table = buildTable();
    return table;
}

// Compares names exactly, case included, in a linear scan over a handful of entries. Callers must
// check for null before using the result.
const ClueSpec *specOf(const QString &game)
{
    for (const ClueSpec &spec : all()) {
        if (spec.game == game) {
            return &spec;
        }
    }
    return nullptr;
}

}  // namespace clue_specs

// The column is part of the key because lanes can share both field and source. An artist lane
// gives "artist/rowArtist", without a colon.
QString ClueVerification::keyOf(const VerifierSpec &spec)
{
    QString key = spec.field + u'/' + nameOf(spec.lane);
    if (spec.column) {
        key += u':' + *spec.column;
    }
    return key;
}

}  // namespace tandrel
