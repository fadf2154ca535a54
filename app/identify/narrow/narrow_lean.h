// The build's lean rules (G1: the Gundam code-format fallback of the pack read; L2: a one-row Magic
// question settles on its row) and the narrowing's settings lines.
#pragma once

#include <QSet>
#include <QString>

namespace tandrel::narrow {

// Trimmed and lower-cased: "", "false", "off", "none" give none; "true", "all" both; otherwise the
// comma pieces that are G1 or L2.
QSet<QString> parseLeanRules(const QString &text);
// Parsed once from the build switch.
const QSet<QString> &kLeanRules();
bool leanOn(const QString &rule);
// Sorted and joined by ",", or "off".
QString leanRulesText(const QSet<QString> &rules);
QString leanRulesText();
// "lean rules: <text> (TANDREL_LEAN_RULES)".
QString leanRulesSettingsLine();
// The question kinds rule L2 may settle.
bool leanOneRowKind(const QString &id);
// The clean-code rules as the scanner logs them at start.
QString cleanCodeSettingsLine();

}  // namespace tandrel::narrow
