// How sure the text reader was of a read: the line that carries the collector number, the
// confidence of the number inside it (or of a printed code's digits), the fields a read had to
// repair, the confident single-frame read's verdict, and the "conf: " and "confident read: " lines.
#pragma once

#include "app/readers/lines/line_conf.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace tandrel {

// The verdict of the confident single-frame read.
struct ConfidentRead {
    bool ok = false;
    QString reason;  // empty when ok
    std::optional<LineConf> numberLine;
    std::optional<double> nameConf;  // mean confidence of the agreeing name line

    // `nameConf` with two decimals, or "-".
    QString nameText() const;
    // "confident read: " + name [set #number] + the number line's pair, the number token's pair when
    // there is one, the name confidence, " -> " and the outcome.
    QString traceLine(const QString &name, const QString &set, const QString &number, const QString &outcome) const;
};

namespace conf_report {

// The line carrying the collector number: the best plain number score, the earlier line on a tie;
// none when the number occurs in no line or has no digits.
std::optional<LineConf> numberLineFor(const std::vector<LineConf> &lines, const QString &number);
// (mean, minimum) over the characters of the number's most code-like occurrence (the later one on
// a tie, leading zeros included); none without one confidence per character.
std::optional<std::pair<double, double>> numberTokenConf(const LineConf &line, const QString &number);
// The confidences of the code's digits where the code was read as printed; none when a digit was
// repaired, the code is absent from the line, or the counts do not match.
std::optional<LineConf> codeDigitsConf(const LineConf &line, const QString &readCode, const QString &code);
// "set", "number", "code", "healed", in that order, from the plan's flags and the repair note.
QStringList repairedFieldsOf(bool setRepaired, bool healed, bool codeInferred, const QString &repairNote);

// The scores of each occurrence of the number in the text, in order: plain (0 to 3) or code (0 to 4).
std::vector<int> numberScores(const QString &text, const QString &number, bool code);

// Two decimals, or "-" for none.
QString two(std::optional<double> v);
// "mean/min" of the line, "-/-" for none.
QString confPair(const std::optional<LineConf> &line);
QString confLogLine(const QString &number, bool oneFrame, const std::optional<LineConf> &nameLine,
    const std::optional<LineConf> &numberLine, const QStringList &repaired, const QString &set, const QString &reason);

}  // namespace conf_report

}  // namespace tandrel
