// Product numbers and addresses of TCGplayer pages, and the browser opener.
#include "app/market/sale/buy_link.h"

#include "app/diag/diag.h"

#include <QDesktopServices>

#include <exception>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::buy_link {

namespace {

QString hostSetting(const char *name, const char *built)
{
    // A blank variable counts as unset, and " Shop.Example " is read as "shop.example". The build
    // setting is taken exactly as given.
    const QString env = qEnvironmentVariable(name).trimmed().toLower();
    const QString chosen = env.isEmpty() ? QString::fromUtf8(built) : env;
    Diag::log(u"buy link: "_s + QString::fromLatin1(name) + u" = "_s + chosen
        + (env.isEmpty() ? u" (build setting)"_s : u" (environment)"_s));
    return chosen;
}

// Digits above 0 that fit a 64-bit number.
std::optional<qint64> positive(const QString &digits)
{
    // An empty string, a stray character or a number past 64 bits leaves `ok` false, so overflow
    // gives none and not a wrapped number.
    bool ok = false;
    const qint64 v = digits.toLongLong(&ok);
    return ok && v > 0 ? std::optional<qint64>(v) : std::nullopt;
}

}  // namespace

QString siteHost()
{
    // The static is set on the first call, so a later change of the environment has no effect and
    // the log line appears once.
    static const QString host = hostSetting("TANDREL_TCGPLAYER_SITE", TANDREL_TCGPLAYER_SITE_DEFAULT);
    return host;
}

QString imageHost()
{
    static const QString host = hostSetting("TANDREL_TCGPLAYER_IMAGES", TANDREL_TCGPLAYER_IMAGES_DEFAULT);
    return host;
}

const QRegularExpression &productPicturePattern()
{
    // The host is escaped so that its dots match only dots, and after it only a port or a slash
    // may follow, which keeps out a longer host that merely starts the same. "[^?#]*" holds the
    // search inside the path: a "/product/55_" in a query does not count. The image host is fixed
    // by the time the pattern is built, so one static pattern serves every call.
    static const QRegularExpression pattern(
        u"^https?://"_s + QRegularExpression::escape(imageHost()) + u"(?::\\d+)?(?:/[^?#]*)?/product/(\\d+)_"_s,
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

std::optional<qint64> productOfPicture(const QString &address)
{
    const QRegularExpressionMatch m = productPicturePattern().match(address);
    return m.hasMatch() ? positive(m.captured(1)) : std::nullopt;
}

// The order of the checks is the rule. Slabs leave first, even with an id that carries a number,
// and the "pkmjp:" test comes before the language test, which would otherwise turn Japanese prints
// away.
std::optional<qint64> tcgplayerProductId(
    const QString &game, const CardResult &card, const QString &finish, const Lookups &lookups)
{
    if (game == u"slab"_s)
        return std::nullopt;
    // Magic is settled in this block: when the index has no number, the card's picture is not
    // tried.
    if (game == u"mtg"_s) {
        if (card.lang() != u"en"_s || !lookups.magicId)
            return std::nullopt;
        const std::optional<qint64> id = lookups.magicId(card.set(), card.cn(), finish);
        return id && *id > 0 ? id : std::nullopt;
    }
    // Once the prefix matches, the id alone decides: "pkmjp:0:" gives none even if the card has a
    // usable picture.
    static const QRegularExpression japanesePokemon(u"^pkmjp:(\\d+):"_s);
    if (const QRegularExpressionMatch m = japanesePokemon.match(card.id()); m.hasMatch())
        return positive(m.captured(1));
    if (card.lang() != u"en"_s)
        return std::nullopt;
    // Order matters, because the first candidate that yields a product ends the search.
    QList<std::optional<QString>> candidates;
    if (lookups.packPicture)
        candidates.append(lookups.packPicture(card.cn(), game, card.id(), card.mark(), card.set(), card.tells()));
    candidates.append(card.img());
    for (const std::optional<QString> &candidate : candidates) {
        // A missing picture, another host or product 0 only skips this candidate; the next one
        // still gets its turn.
        const std::optional<qint64> product = candidate ? productOfPicture(*candidate) : std::nullopt;
        if (!product)
            continue;
        // No lookup or no answer counts as not shared, so the product is accepted. A shared one
        // ends the search with none and does not fall back to the card's own picture.
        const std::optional<QSet<QString>> names
            = lookups.productNames ? lookups.productNames(game, *product, productPicturePattern()) : std::nullopt;
        // A picture several products share names none of them for sure.
        if (!names || names->size() < 2)
            return product;
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> tcgplayerUriOfId(std::optional<qint64> id)
{
    if (!id || *id < 1)
        return std::nullopt;
    return u"https://"_s + siteHost() + u"/product/"_s + QString::number(*id);
}

std::optional<QString> tcgplayerProductUri(
    const QString &game, const CardResult &card, const QString &finish, const Lookups &lookups)
{
    return tcgplayerUriOfId(tcgplayerProductId(game, card, finish, lookups));
}

bool _launch(const QUrl &address)
{
    return QDesktopServices::openUrl(address);
}

QCoro::Task<bool> openTcgplayerProduct(QString address, Launch launch)
{
    // Strict parsing refuses malformed text, but a relative address such as "product/1" still
    // parses, so the scheme is checked as well.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        Diag::log(u"buy link: not an address: "_s + address);
        co_return false;
    }
    // A throwing launcher is logged and answered as false, so callers get a plain answer and no
    // exception.
    try {
        co_return launch ? launch(url) : _launch(url);
    } catch (const std::exception &e) {
        Diag::log(u"buy link: the browser could not be started: "_s + QString::fromUtf8(e.what()));
    } catch (...) {
        Diag::log(u"buy link: the browser could not be started"_s);
    }
    co_return false;
}

}  // namespace tandrel::buy_link
