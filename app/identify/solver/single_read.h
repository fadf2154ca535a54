// When one frame may commit a card on its own: the confidence gate on the number line, the
// single-read decision, the per-frame confirmation of a lone candidate, and the table of confident
// single-frame reads per game, with the build switches behind them.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace tandrel {

struct ClueVerification;

struct SingleReadDecision {
    bool single = false;
    QString reason;
};

struct ConfGate {
    bool pass = false;
    QString reason;
};

// How a confident read matches the card's name: exactly, exactly or contained in the line, or by
// the name plate read on the frame (no name line).
enum class ConfidentLane { exact, contained, plate };

// "ConfidentLane.exact" and so on.
QString describe(ConfidentLane lane);

// One row of the confident-read table.
struct ConfidentSpec {
    bool on = false;
    QString offReason;
    bool killSwitch = false;
    ConfidentLane lane = ConfidentLane::exact;
    bool title1 = false;
    double numMean = 0;
    double numMin = 0;  // 0: no bar
    double nameMean = 0;
    std::optional<double> digitMin;
    bool onePrinting = false;
    bool clean = false;
};

namespace single_read {

// Parse rules of the build switches.
// A decimal number from 0 to 1 inclusive, else the fallback.
double parseConfBar(const QString &text, double fallback);
// On for "1" or "true", trimmed and in any case.
bool parseConfidentOff(const QString &text);
// Comma list, pieces trimmed and lower-cased, empty pieces skipped.
QSet<QString> parseSingleReadGames(const QString &text);
// As above; none (all games) for an empty set.
std::optional<QSet<QString>> parseConfidentGames(const QString &text);

// The switches as this program was built, each parsed once.
struct Switches {
    // Raw texts, for the settings lines' notes.
    QString confMeanText, confMinText, mtgNumMeanText, mtgNumMinText, mtgNameMeanText;
    double confMean = 0.98;
    double confMin = 0.70;
    double mtgNumMean = 0.95;
    double mtgNumMin = 0;
    double mtgNameMean = 0.95;
    bool confidentOff = false;
    bool mtgConfidentOff = false;
    std::optional<QSet<QString>> confidentGames;
    QSet<QString> singleReadGames;
};
const Switches &switches();

// The single-read bars.
double confMean();
double confMin();

// The confident-read table by game id (the Magic row built from the Magic bars).
using SpecTable = std::map<QString, ConfidentSpec>;
const SpecTable &confidentSpecs();
// The table with the given switch values; confidentSpecs() is this over switches().
SpecTable confidentSpecsWith(const Switches &s);

bool singleReadGameOn(const QString &game);

// The number line's confidences against the single-read bars, then the second field. The confirmed
// lanes are verifier names joined with "+"; repaired lists the field kinds whose read was repaired.
// A confidence that is missing or not finite counts as none.
ConfGate confidenceGate(const QString &confirmedLanes, bool titleExact, std::optional<double> titleMean,
    std::optional<double> numberMean, std::optional<double> numberMin, const QStringList &repaired);
// The same with the bars given.
ConfGate confidenceGateWith(double meanBar, double minBar, const QString &confirmedLanes, bool titleExact,
    std::optional<double> titleMean, std::optional<double> numberMean, std::optional<double> numberMin,
    const QStringList &repaired);

SingleReadDecision singleReadDecision(
    bool oneCard, const ConfGate &gate, bool secondClue, bool freshSettledCard, bool gameListed);

// A lane among title, artist and year passed candidate i, which failed no lane; false outside the
// candidates.
bool frameConfirmsCandidate(const ClueVerification &verification, int i);
// Those lanes' names in the verification's order, joined with "+"; "" when none.
QString frameConfirmedBy(const ClueVerification &verification, int i);

// Overrides of the lookup; an unset member takes the built value.
struct SpecLookup {
    std::optional<bool> off;
    // Set: the games that may use a confident read, none meaning all.
    std::optional<std::optional<QSet<QString>>> only;
    const SpecTable *table = nullptr;
};
std::optional<ConfidentSpec> confidentSpecFor(const QString &game, const SpecLookup &lookup = {});

// Two decimals.
QString two(double v);
// "exact", "contained" or "plate".
QString laneName(ConfidentLane lane);

}  // namespace single_read

}  // namespace tandrel
