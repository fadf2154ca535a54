// The graded-price keys of a card.
#include "app/market/lanes/graded_keys.h"

#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::graded_keys {

// Builds the lookup keys purely from its arguments, with the more specific key ahead of the bare
// id.
QStringList gradedKeysOf(const QString &game, const QString &id, const QString &finish,
    const std::optional<QString> &image, const std::optional<QString> &setName)
{
    if (game == u"mtg"_s)
        return {id + u':' + (finish == u"nonfoil"_s ? u"normal"_s : finish)};
    static const QRegularExpression product(u"/product/(\\d+)_"_s);
    const QRegularExpressionMatch m = image ? product.match(*image) : QRegularExpressionMatch();
    // For id "p1", a picture address holding "/product/42_in" gives "p1|42" then "p1"; without
    // one, set "Alpha" gives "p1|set:Alpha" first.
    const QString tail = m.hasMatch() ? m.captured(1) : u"set:"_s + setName.value_or(QString());
    return {id + u'|' + tail, id};
}

}  // namespace tandrel::graded_keys
