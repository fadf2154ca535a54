// The graded-price keys of the per-card price files.
#include "app/market/price_proto.h"

#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::price_proto {

// The keys come out most specific first; the tests pin that order.
QStringList protoGradedKeys(const QString &game, const QString &id, const QString &finish,
                            const std::optional<QString> &image, const std::optional<QString> &setName,
                            const std::function<bool(const QString &key)> &shared)
{
    QStringList keys;
    if (game == u"mtg"_s) {
        keys.append(id + u':' + (finish == u"nonfoil"_s ? u"normal"_s : finish));
    } else {
        // Digits count only when they stand between "/product/" and "_":
        // ".../product/4711_in_1000x1000.jpg" gives 4711, ".../product/abc.jpg" gives no match.
        static const QRegularExpression product(u"/product/(\\d+)_"_s);
        QString tail;
        // Without a picture the default match answers false to hasMatch(), so the set name is
        // used.
        const QRegularExpressionMatch m = image ? product.match(*image) : QRegularExpressionMatch();
        if (m.hasMatch()) {
            tail = m.captured(1);
        } else {
            tail = u"set:"_s + setName.value_or(QString());
        }
        keys.append(id + u'|' + tail);
        keys.append(id);
    }
    // Calling an empty std::function throws, so the default `shared` skips the filter.
    if (shared) {
        keys.removeIf([&shared](const QString &key) { return shared(key); });
    }
    return keys;
}

}  // namespace tandrel::price_proto
