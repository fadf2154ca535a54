// Cross-frame narrowing: the candidate and decision records, the narrowing's own text fold, the
// small tests every narrowing lane shares, and the per-card patience.
#pragma once

#include "app/identify/narrow/narrow_patience.h"
#include "app/readers/lines/conf_report.h"
#include "app/readers/lines/line_conf.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tandrel {

struct SingleReadDecision;

// One candidate printing, built from one row of an answer.
struct NarrowCandidate {
    QString id;
    // Faces of a double card are joined by "//".
    QString name;
    QString set;
    QString number;
    std::optional<int> year;
    // The printing's pack key without the "game:" prefix.
    std::optional<QString> code;
    // Rarity code where plus marks matter (Gundam "LR+", "C++"); none elsewhere.
    std::optional<QString> rarity;

    // "name [set #number]".
    QString toString() const;
    friend bool operator==(const NarrowCandidate &, const NarrowCandidate &) = default;
};

// The narrowing's outcome for one frame.
struct NarrowDecision {
    // Left after the lanes, in input order.
    QList<NarrowCandidate> remaining;
    // The lanes that acted, in the order they acted.
    QStringList lanes;
    // "commit", "wait" or "picker".
    QString verdict;
    QString reason;
    // Only for the waits where the name read contradicts the candidates.
    bool hold = false;
    // The stamp lane's notes, sorted; empty when that lane did not act.
    QStringList stampNotes;
    // Per candidate id whose name a look-alike code shares: those codes.
    QMap<QString, QStringList> shared;
    std::optional<ConfidentRead> confident;
    // The answer may count as a clean-code commit.
    bool clean = false;
    std::optional<QString> artConflictLine;

    int candidates() const { return int(remaining.size()); }
    // With the name lane acting: the remaining ids not in `shared`, in order; else empty.
    QStringList nameAgreedIds() const;
    // "narrow: N candidates after a,b -> verdict (reason)".
    QString logLine() const;
    // One line per remaining candidate in `shared`.
    QStringList shareLogLines() const;
};

namespace narrow {

// False for a missing line or a missing confidence; else mean >= mean bar and min >= min bar. The
// bars default to the single-read bars.
bool lineClean(const std::optional<LineConf> &line, std::optional<double> meanBar = std::nullopt,
    std::optional<double> minBar = std::nullopt);
bool lineClean(
    const LineConf &line, std::optional<double> meanBar = std::nullopt, std::optional<double> minBar = std::nullopt);
// `lineClean` handed to a caller that takes its cleanliness test as a value.
using LineCleanFn
    = std::function<bool(const std::optional<LineConf> &, std::optional<double> meanBar, std::optional<double> minBar)>;
LineCleanFn lineCleanFn();

// Frames a question may wait before the picker opens: 1 for gundam and mtg, 3 otherwise.
int narrowWaitFrames(const QString &game);
// Whether the decision holds the card back: a wait of 2 or more candidates, or a wait flagged hold.
bool narrowHolds(const std::optional<NarrowDecision> &decision);
// "committed on this frame" or "second look (reason)".
QString confidentOutcome(const ConfidentRead &read, const SingleReadDecision &decision);
// The trace of a card answer that one of the old-card solvers decided.
bool retroDecided(const QString &trace);
// Lower-cased; only a-z, 0-9 and U+00C0..U+024F kept.
QString narrowFold(const QString &text);
// The code after "game:" in a matched text; none when it lacks the prefix or nothing follows it.
std::optional<QString> packCodeOfMatched(const QString &game, const QString &matched);

}  // namespace narrow

}  // namespace tandrel

namespace tandrel {

// Which lanes vouched for the single candidate a resolution answered.
struct FrameVouch {
    QString id;
    bool cleared = false;  // the verification lanes cleared it for commit
    bool badge = false;  // the badge lane passed it and no lane failed it

    // "clearance", "badge" or "clearance+badge"; empty when neither.
    QString lanes() const
    {
        QString out = cleared ? QStringLiteral("clearance") : QString();
        if (badge)
            out += out.isEmpty() ? QStringLiteral("badge") : QStringLiteral("+badge");
        return out;
    }
    friend bool operator==(const FrameVouch &, const FrameVouch &) = default;
};

}  // namespace tandrel
