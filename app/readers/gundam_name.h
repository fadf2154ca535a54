// What a Gundam name plate was read as: the matched card name with the codes that carry it, how
// sure the match is, the trait and link lines set aside, and how such a read stands against a
// printed code.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tandrel {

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

namespace gundam_name {

// silent without a name, agrees when the read's codes hold the code (exact text), else refuses.
GundamNameCheck gundamNameAgainstCode(const GundamNameRead &read, const QString &code);

}  // namespace gundam_name

}  // namespace tandrel
