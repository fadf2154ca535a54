// The TCGplayer product page of a printing: which product number it has, its address, and opening an
// address in the user's browser.
#pragma once

#include "app/model/card/card_result.h"

#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tandrel::buy_link {

// What the product number is looked up in; an empty function answers none.
struct Lookups {
    // Magic: the product number of (set code, collector number, finish) in the loaded card index.
    std::function<std::optional<qint64>(const QString &set, const QString &number, const QString &finish)> magicId;
    // The pack's own picture of a printing: (number, game, id, reprint mark, set code, tells).
    std::function<std::optional<QString>(const QString &cn, const QString &game, const QString &id, const QString &mark,
        const QString &set, const QString &tells)>
        packPicture;
    // The lower-case card names whose pack pictures carry the product number, found by `pattern`.
    std::function<std::optional<QSet<QString>>(const QString &game, qint64 product, const QRegularExpression &pattern)>
        productNames;
};

// TCGplayer's web site and picture server: the build settings TANDREL_TCGPLAYER_SITE and
// TANDREL_TCGPLAYER_IMAGES, each replaced at run time by the environment variable of that name when
// it is set and not blank; read once.
QString siteHost();
QString imageHost();
// A picture address on the picture server whose path holds "/product/<digits>_": group 1 is the digits.
const QRegularExpression &productPicturePattern();
// The product number of a picture address; none for another address or a number not above 0.
std::optional<qint64> productOfPicture(const QString &address);

// The printing's product number (always above 0), or none: none for slabs; Magic in English through
// the card index; a "pkmjp:<digits>:" id carries its own; other non-English prints none; else the
// first picture of the product (the pack's, then the card's own) unless two or more names share it.
std::optional<qint64> tcgplayerProductId(
    const QString &game, const CardResult &card, const QString &finish, const Lookups &lookups);
// "https://<site>/product/<id>"; none for none or an id below 1.
std::optional<QString> tcgplayerUriOfId(std::optional<qint64> id);
std::optional<QString> tcgplayerProductUri(
    const QString &game, const CardResult &card, const QString &finish, const Lookups &lookups);

// Hands an address to the platform's opener; true when it took it.
using Launch = std::function<bool(const QUrl &address)>;
// The platform's URL opener (the user's browser).
bool _launch(const QUrl &address);
// Opens `address` through `launch` (empty: `_launch`); false when the address does not parse, the
// launcher answers false or it throws.
QCoro::Task<bool> openTcgplayerProduct(QString address, Launch launch = {});

}  // namespace tandrel::buy_link
