// A count followed by its noun, singular only for exactly one.
#include "app/shell/kit/plural.h"

namespace tandrel::plural {

QString countNoun(
    qint64 count, const QString &noun, const std::optional<QString> &many, const std::function<QString(qint64)> &format)
{
    const QString number = format ? format(count) : QString::number(count);
    const QString word = count == 1 ? noun : many.value_or(noun + u's');
    return number + u' ' + word;
}

}  // namespace tandrel::plural
