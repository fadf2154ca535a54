// The last-card panel's texts and geometry.
#include "app/scan_screen/controls/last_card.h"

#include "app/model/card/model.h"
#include "app/readers/stamp/finish_family.h"
#include "app/shell/kit/theme_text.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::last_card {

QString lastCardPrice(const ScanEntry &entry)
{
    const std::optional<double> price = entry.price();
    // A price of 0 is passed over here, and since it is still a value it also skips the waiting
    // sign below, so it reads as "No price" even before the fetch ends.
    if (price && *price != 0)
        return theme::tdMoneyHeadline(true, false, *price);
    if (!entry.priceFetched && !price)
        return u"…"_s;
    return u"No price"_s;
}

QString lastCardSetLine(const CardResult &card)
{
    QStringList parts;
    if (!card.setName().isEmpty())
        parts << card.setName();
    const QString code = card.set().toUpper();
    // Compared in capitals, so a set named "M21" with the code "m21" shows it once.
    if (!code.isEmpty() && code != card.setName().toUpper())
        parts << code;
    if (!card.cn().isEmpty())
        parts << u"#"_s + card.cn();
    return parts.join(u" · "_s);
}

QString lastCardFinish(const ScanEntry &entry)
{
    const QString game = finish_family::rowGameOf(entry.result.matched());
    // Games other than Magic take the finish from the card's tells; when those name none, the
    // entry's own finish decides, as it does for Magic.
    if (game != u"mtg"_s) {
        const QString name = finish_family::finishNameOf(game, entry.result.tells());
        if (!name.isEmpty())
            return name;
    }
    if (entry.finish == u"foil"_s)
        return u"Foil"_s;
    if (entry.finish == u"etched"_s)
        return u"Etched"_s;
    return u"Non-foil"_s;
}

QStringList lastCardChips(const ScanEntry &entry)
{
    QStringList chips {lastCardFinish(entry)};
    const QString lang = entry.result.lang();
    if (!lang.isEmpty() && lang != u"en"_s)
        chips << lang.toUpper();
    if (entry.qty > 1)
        chips << u"×"_s + QString::number(entry.qty);
    return chips;
}

QString lastCardFoldedLine(const ScanEntry &entry)
{
    return entry.result.name() + u"  ·  "_s + lastCardPrice(entry);
}

QSizeF pictureSize(double bodyHeight)
{
    // The clamp applies after the margin is taken off: a body of 40 leaves 24 and is raised to 60,
    // so the picture can be taller than a very small body.
    const double height = std::clamp(bodyHeight - 16, 60.0, 420.0);
    return {height * 0.716, height};
}

bool sideBySide(double bodyWidth, double pictureWidth)
{
    // The limit counts as wide enough: 744 - 200 - 24 is exactly 520.
    return bodyWidth - pictureWidth - 24 >= 520;
}

}  // namespace tandrel::last_card
