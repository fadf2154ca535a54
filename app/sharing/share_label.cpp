// The live or countdown label of a followed shared binder.
#include "app/sharing/share_label.h"

#include "app/share/share_countdown.h"
#include "app/sharing/share_sheet.h"
#include "app/shell/kit/kit_colors.h"

#include <algorithm>

namespace tandrel::share_label {
namespace {
constexpr qint64 kMinuteMs = 60000;
}  // namespace

QLabel *shareLabel(const SharedCopy &copy, const QFont &font, QColor colour, const QString &key, QWidget *parent)
{
    QLabel *label = nullptr;
    if (copy.permanent) {
        auto *line = new ShareTextLine(shared_with_me::shareLiveLabel(copy, share_countdown::shareNowMs()), font,
            copy.stopped ? kit::kDanger : colour, parent);
        // "updated N min ago" follows the clock, redrawn as each minute of its age turns.
        if (!copy.stopped && copy.updated) {
            new ShareTicker(line, [line, live = copy]() -> std::optional<std::chrono::milliseconds> {
                const qint64 now = share_countdown::shareNowMs();
                line->setFull(shared_with_me::shareLiveLabel(live, now));
                return std::chrono::milliseconds(kMinuteMs - std::max<qint64>(0, now - *live.updated) % kMinuteMs);
            });
        }
        label = line;
    } else {
        label = new ShareCountdown(copy.expires, font, colour, parent);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    if (!key.isEmpty())
        label->setObjectName(key);
    return label;
}

}  // namespace tandrel::share_label
