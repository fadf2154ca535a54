/*
 * Decides whether card names belong together, first by a shared shortest prefix, then by comparing
 * names stripped of brackets and dash suffixes.
 */
#include "app/readers/variant_vision.h"

#include <QRegularExpression>

#include <algorithm>

namespace tandrel::variant_vision {

QString familyBase(const QString &name)
{
    static const QRegularExpression bracketed(QStringLiteral("\\([^)]*\\)|\\[[^\\]]*\\]"));
    QString base = name.toLower().trimmed();
    // Brackets go before the dash search, so a " - " inside them does not cut the name.
    base.remove(bracketed);
    const qsizetype dash = base.indexOf(QStringLiteral(" - "));
    if (dash >= 0)
        base.truncate(dash);
    return base.trimmed();
}

bool sameCardFamily(const QStringList &names)
{
    if (names.size() <= 1)
        return true;
    QStringList folded;
    for (const QString &name : names)
        folded.append(name.trimmed().toLower());
    QString stem = folded.first();
    for (const QString &name : folded) {
        if (name.size() < stem.size())
            stem = name;
    }
    if (std::all_of(folded.cbegin(), folded.cend(), [&](const QString &n) { return n.startsWith(stem); }))
        return true;
    const QString base = familyBase(names.first());
    // A name made up of brackets alone reduces to nothing, and two empty bases must not count as a
    // match.
    if (base.isEmpty())
        return false;
    return std::all_of(names.cbegin(), names.cend(), [&](const QString &n) { return familyBase(n) == base; });
}

}  // namespace tandrel::variant_vision
