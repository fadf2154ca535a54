#include "app/readers/lines/key_family_labels.h"

#include <algorithm>

namespace tandrel::key_family {

SplitLabel splitLabel(const QString &label)
{
    QStringList parts = label.split(kSeparator);
    const QString tail = parts.takeLast();
    return {parts, tail};
}

namespace {

QString cleanTail(const QString &rest)
{
    QString text = rest.trimmed();
    while (!text.isEmpty() && (text.front() == u':' || text.front() == u'-'))
        text.remove(0, 1);
    while (!text.isEmpty() && (text.back() == u':' || text.back() == u'-'))
        text.chop(1);
    text = text.trimmed();
    if (text.size() >= 2 && text.startsWith(u'(') && text.endsWith(u')'))
        text = text.mid(1, text.size() - 2).trimmed();
    if (text.endsWith(QStringLiteral(" Cards")))
        text.chop(6);
    return text;
}

}  // namespace

QStringList keyFamilyLabels(const QStringList &labels)
{
    if (labels.isEmpty())
        return {};
    const SplitLabel lead = splitLabel(labels.first());
    const auto foil = std::find_if(lead.parts.cbegin(), lead.parts.cend(), isFoilPart);
    QStringList out = {foil != lead.parts.cend() ? *foil : QStringLiteral("Non-foil")};
    for (qsizetype i = 1; i < labels.size(); ++i) {
        const SplitLabel label = splitLabel(labels[i]);
        QStringList pieces;
        for (const QString &part : label.parts) {
            if (lead.parts.contains(part))
                continue;
            pieces.append(
                part.startsWith(kEventStamp) ? part.mid(kEventStamp.size()) + QStringLiteral(" stamp") : part);
        }
        if (label.tail != lead.tail) {
            if (label.tail.startsWith(lead.tail)) {
                const QString rest = cleanTail(label.tail.mid(lead.tail.size()));
                if (!rest.isEmpty())
                    pieces.append(rest);
            } else {
                pieces.append(label.tail);
            }
        }
        out.append(pieces.join(kSeparator));
    }
    return out;
}

}  // namespace tandrel::key_family
