// The scanner page's diagnostic lines about its reads.
#include "app/scan_screen/scan_flags.h"

#include "app/diag/diag.h"
#include "app/model/card_result.h"
#include "app/scan_core/scan_engine.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel::scan_flags {

std::optional<QString> asciiStarLine(const CardResult &card, bool proven, bool lastAscii, int frames)
{
    // A proven finish that rested on a printed star gives no line either.
    if (!proven || !lastAscii)
        return std::nullopt;
    return u"foil-proof: "_s + card.set() + u'/' + card.cn() + u" ascii star decided, "_s + QString::number(frames)
        + u" frame(s)"_s;
}

// The engine reports only on its last foil verdict, so call this before it judges another card.
// Without a proof it is not asked at all.
void _logAsciiStar(ScanEngine &engine, const CardResult &card, bool proven)
{
    if (!proven)
        return;
    if (const auto line = asciiStarLine(card, proven, engine.foilLastAscii(), engine.foilLastFrames()))
        Diag::log(*line);
}

}  // namespace tandrel::scan_flags
