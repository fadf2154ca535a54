// What identifies a card of each game (its spines) and which further clues may confirm or refute a
// candidate row (its verifier lanes): one constant table, compiled in.
#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <vector>

namespace tandrel {

// Where the row side of a lane's comparison comes from. The value names appear in lane keys.
enum class ClueLane {
    rowName,  // cell 1, the printed name
    rowSetName,  // cell 2, turned into the set's release year
    rowId,  // cell 5, of which the Yu-Gi-Oh passcode is taken
    rowArtist,  // cell 6, the artist names
    rowLabel,  // the rarity of the label, as printed on the card
    clueColumn,  // a named clue column
};

enum class MatchRule {
    exact,
    fuzzyAtLeast,
    argmaxMargin,
    bitmaskMargin,
    jaccardMargin,
    tokenSubset,
    eraWindow,
};

// When a lane that produced verdicts counts as having spoken.
enum class Presence {
    harvested,
    anyPass,
};

// One lane's answer for one candidate row.
enum class Verdict {
    pass,
    fail,
    unknown,
    na,
};

// The value's own name ("rowArtist", "eraWindow", "pass", ...).
QString nameOf(ClueLane lane);
QString nameOf(MatchRule rule);
QString nameOf(Presence presence);
QString nameOf(Verdict verdict);
// Type name, "." and value name ("ClueLane.rowArtist").
QString describe(ClueLane lane);
QString describe(MatchRule rule);
QString describe(Presence presence);
QString describe(Verdict verdict);

struct VerifierSpec {
    QString field;  // the read field checked: "artist", "passcode", "name", "title", "year", "badge", "text", "effect"
    ClueLane lane = ClueLane::rowName;
    std::optional<QString> column;  // clueColumn lanes only
    MatchRule rule = MatchRule::exact;
    double threshold = 0;  // least score, margin or year slack, by rule
    double floor = 0;  // argmaxMargin only
    double coverage = 0;  // declared share of pack rows that carry the lane's row value
    double coverageSlack = 0;  // how far a pack may fall below `coverage` before the lane is switched off
    bool clears = false;
    bool clearsAlone = false;
    bool live = false;  // a lane that is not live is skipped everywhere
    Presence presence = Presence::harvested;
    QString note;
};

struct SpineSpec {
    QString field;  // "key", "pair", "cn" or "effect"
    std::optional<QString> partner;
    QStringList requiredFields;  // locked and non-empty before an assembled read forms
    bool stopsLaterSpines = false;
    QStringList extras;
    std::vector<VerifierSpec> lanes;
    bool mayClear = false;
    bool allLanesMustPass = false;
    std::optional<int> partnerMinimum;
    std::chrono::milliseconds maxSpread {0};
    bool assembledNeedsLane = false;

    // The field, the partner, the required fields, the extras and every lane's field, in that order.
    QStringList kinds() const;
    // Whether a read assembled with these linked fields may commit without asking.
    bool assembledMayCommit(const QStringList &linked) const;
};

struct ClueSpec {
    QString game;
    std::vector<SpineSpec> spines;

    // Spines whose field is "key", "pair" or "cn", in table order.
    std::vector<const SpineSpec *> printed() const;
    // The first printed spine that may clear, else the first spine.
    const SpineSpec &frameSpine() const;
    // With a number pair read: the first "pair" spine when there is one; else frameSpine().
    const SpineSpec &frameSpineFor(bool pairRead) const;
    // The "effect" spine, if any.
    const SpineSpec *spineFor() const;
    // The threshold of the first "year" lane with the eraWindow rule, live or not; 1 when none.
    double yearSlack() const;
};

namespace clue_specs {

// Every game's entry, in table order: mtg, lorcana, yugioh, onepiece, pokemon, fab, gundam,
// riftbound, fusionworld, dbzmasters, pokemonjp.
const std::vector<ClueSpec> &all();
// The game's entry; none for a game without one.
const ClueSpec *specOf(const QString &game);

}  // namespace clue_specs

// What the lanes of one spine said about each candidate of a read. Candidates are addressed by their
// index in the candidate list that was verified.
struct ClueVerification {
    // Per candidate: lane key -> verdict, for the lanes that spoke.
    std::vector<QHash<QString, Verdict>> verdicts;
    // The lanes that spoke, in the spine's lane order.
    std::vector<VerifierSpec> spoke;
    SpineSpec spine;
    // The spine's live lanes that were not switched off for the pack.
    std::vector<VerifierSpec> armed;
    // Candidates whose year passed only through a reprint set's wide year window.
    QSet<int> yearByReprintOnly;

    // Field, "/", the lane's name, and ":" with the column for a column lane ("badge/clueColumn:rar").
    static QString keyOf(const VerifierSpec &spec);

    // The stored verdict; unknown for a lane without one.
    Verdict verdict(int i, const VerifierSpec &lane) const;
    bool failed(int i) const;
    bool unknownAnywhere(int i) const;
    bool badgePassed(int i) const;
    bool titlePassed(int i) const;
    // A lane that clears alone passed and no year lane failed.
    bool clearedAlone(int i) const;
    // The lanes clear the candidate for commit.
    bool clears(int i) const;
    // The year lane passed on a printing whose year is not only a reprint's.
    bool yearDecided(int i) const;
    // The fields of the spoken lanes that failed the candidate, joined by "+".
    QString failedLanes(int i) const;
    // Candidates without a failed lane, and those cleared alone, in index order.
    QList<int> survivors() const;
    bool silent() const { return spoke.empty(); }
};

}  // namespace tandrel
