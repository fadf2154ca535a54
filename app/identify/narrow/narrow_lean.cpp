// Lean rules and the narrowing's settings lines.
#include "app/identify/narrow/narrow_lean.h"

#include "app/identify/narrow/narrow_confident.h"
#include "app/identify/solver/single_read.h"

#include <QStringList>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::narrow {

// Turns the build's lean rule setting into a set of rule names and writes the settings as text
// lines. The setting is parsed once, on first use, and leanOn and the text functions share that
// result. Names are stored in upper case and leanOn compares exactly, so it must be asked for
// "G1", not "g1".
QSet<QString> parseLeanRules(const QString &text)
{
    const QString t = text.trimmed().toLower();
    if (t.isEmpty() || t == u"false"_s || t == u"off"_s || t == u"none"_s)
        return {};
    if (t == u"true"_s || t == u"all"_s)
        return {u"G1"_s, u"L2"_s};
    QSet<QString> out;
    // Unknown names are dropped silently. The off words count only as the whole text, so "off,l2"
    // still gives L2.
    for (const QString &piece : text.split(u',')) {
        const QString rule = piece.trimmed().toUpper();
        if (rule == u"G1"_s || rule == u"L2"_s)
            out.insert(rule);
    }
    return out;
}

const QSet<QString> &kLeanRules()
{
    static const QSet<QString> rules = parseLeanRules(QString::fromUtf8(TANDREL_LEAN_RULES));
    return rules;
}

bool leanOn(const QString &rule)
{
    return kLeanRules().contains(rule);
}

QString leanRulesText(const QSet<QString> &rules)
{
    if (rules.isEmpty())
        return u"off"_s;
    QStringList sorted(rules.begin(), rules.end());
    // QSet has no fixed order; sorting keeps the text the same from run to run.
    std::sort(sorted.begin(), sorted.end());
    return sorted.join(u',');
}

QString leanRulesText()
{
    return leanRulesText(kLeanRules());
}

QString leanRulesSettingsLine()
{
    return u"lean rules: "_s + leanRulesText() + u" (TANDREL_LEAN_RULES)"_s;
}

bool leanOneRowKind(const QString &id)
{
    return id.startsWith(u"pick:mtg:family:"_s) || id.startsWith(u"pick:mtg:setamb:"_s);
}

QString cleanCodeSettingsLine()
{
    QStringList games, onePrinting;
    for (const CleanCodeRow &row : cleanCodeRows()) {
        games << row.game;
        if (row.onePrinting)
            onePrinting << row.game;
    }
    // This sorts local copies, so the shared table keeps its own order.
    std::sort(games.begin(), games.end());
    std::sort(onePrinting.begin(), onePrinting.end());
    QString line = u"clean code: "_s + games.join(u", "_s) + u" num>="_s + single_read::two(single_read::confMean())
        + u" min>="_s + single_read::two(single_read::confMin()) + u", no repair, no suffix sibling"_s;
    if (!onePrinting.isEmpty())
        line += u"; one printing: "_s + onePrinting.join(u", "_s);
    return line;
}

}  // namespace tandrel::narrow
