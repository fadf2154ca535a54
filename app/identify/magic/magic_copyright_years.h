// Copyright years of Magic credit lines: ranges and their garbled ends.
#pragma once

#include <QRegularExpression>
#include <QString>

#include <optional>

namespace tandrel::magic_solver_policy {

// "(?<!\d)(19[89][0-9]|20[0-4][0-9])(?!\d)": 1980 to 2049 apart from other digits.
const QRegularExpression &copyrightYearPattern();

// The matched year opens a range: it is 1993, or a dash follows it.
bool startsCopyrightRange(const QString &line, const QRegularExpressionMatch &year);
// Digits and their look-alikes read as one integer; none when a character is no digit's look-alike.
std::optional<int> foldGarbledYear(const QString &text);
// The garbled end of the range that the matched year opens, folded; none for an all-digit end, an end
// not above the start or above 2015.
std::optional<int> foldedCopyrightRangeEnd(const QString &line, const QRegularExpressionMatch &year);

}  // namespace tandrel::magic_solver_policy
