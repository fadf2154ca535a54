// What a Gundam name plate was read as: the matched card name with the codes that carry it, how
// sure the match is, the trait and link lines set aside, and how such a read stands against a
// printed code.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace tandrel {

class GundamNameIndex;

// How a name read stands against a printed code.
enum class GundamNameCheck { silent, agrees, refuses };

// "GundamNameCheck.silent" and so on.
QString describe(GundamNameCheck check);

// One plate read; a value. The empty read has no name, no codes, scores 0.0, no line, nothing
// skipped and both doubt flags off.
struct GundamNameRead {
    std::optional<QString> name;
    // The codes whose rows carry `name`, in pack order; empty without a name.
    QStringList codes;
    // Similarities of the winning line (of the best-scoring line when no name matched), 0 to 1.
    double score = 0.0;
    double runnerUp = 0.0;
    // The winning line folds to a known name exactly.
    bool exact = false;
    // The trimmed plate line that won or scored best.
    std::optional<QString> line;
    // Trimmed trait and link lines set aside, in reading order.
    QStringList skipped;
    // Doubts: the name is the first words of another name; the name belongs to Pilot cards only.
    bool partial = false;
    bool pilotOnly = false;

    // The read may narrow a question: a name matched, no doubt flag, at most 8 codes.
    bool filters() const;
    // "" when nothing was skipped, else " · skipped N trait/link line(s): " and the lines quoted.
    QString skippedNote() const;
    // A copy with the skipped lines set; the same read for an empty list.
    GundamNameRead withSkipped(const QStringList &lines) const;

    friend bool operator==(const GundamNameRead &, const GundamNameRead &) = default;
};

// What a plate line is: a candidate name line, a trait or pilot line in brackets, a pilot line whose
// opening bracket was lost, or a pilot name framed by two bars read as I, l or 1.
enum class GundamLineKind { title, bracketed, orphanCloser, lookalikePair };
QString describe(GundamLineKind kind);

// What a name read does to a Gundam question: nothing, hand it to the name lane (the name names none
// of the offered codes), or cut it down to the choices the name names.
enum class GundamAskAction { unchanged, nameLane, cut };
QString describe(GundamAskAction action);

struct GundamAskPlan {
    GundamAskAction action = GundamAskAction::unchanged;
    // For cut: the positions of the choices to keep, in order.
    QList<qsizetype> choiceIndices;
    // The distinct codes the question offers, in choice order, and those of them the name names.
    QStringList askCodes;
    QStringList keptCodes;

    friend bool operator==(const GundamAskPlan &, const GundamAskPlan &) = default;
};

namespace gundam_name {

// One scored plate line: the best name, its similarity, the best similarity of any other name, whether
// the line's fold is a known name fold, and whether the match may be trusted.
struct LineScore {
    QString name;
    double score = 0.0;
    double runnerUp = 0.0;
    bool exact = false;
    bool sure = false;
};

// The line scored against every name of the index; none for an empty fold or an empty index.
std::optional<LineScore> _scoreLine(const QString &line, const GundamNameIndex &index);
// The text scores sure and its name belongs to Pilot cards only.
bool _namesAPilot(const QString &text, const GundamNameIndex &index);
GundamLineKind gundamLineKind(const QString &line, const GundamNameIndex &index);
// The name the plate lines (in reading order) most likely show, with the trait and link lines set
// aside; without a sure line, a nameless read with the best score seen.
GundamNameRead resolveGundamName(const QStringList &lines, const GundamNameIndex &index);

// The read's codes when it filters, else none.
QSet<QString> gundamLockCodes(const std::optional<GundamNameRead> &read);
// silent without a name, agrees when the read's codes hold the code (exact text), else refuses.
GundamNameCheck gundamNameAgainstCode(const GundamNameRead &read, const QString &code);

// How a question whose choices carry these matched keys ("gundam:" + code), in choice order, is cut
// down by the read. Codes compare without regard to case.
GundamAskPlan planGundamAsk(const QStringList &matched, const GundamNameRead &read);
// The codes the read names (case aside), in their order; all of them when the read does not filter.
QStringList gundamAskKeep(const QStringList &codes, const GundamNameRead &read);
// Questions raised from a printed code: "pick:gundam:" and "pick:fuzzy:gundam:".
bool isGundamCodeAsk(const QString &askId);
// (the only choice id, the ask id) for a one-choice "pick:fuzzy:gundam:" or "pick:spv:gdname:" question.
std::optional<std::pair<QString, QString>> gundamOneRowAsk(const QString &askId, const QStringList &choiceIds);

}  // namespace gundam_name

}  // namespace tandrel
