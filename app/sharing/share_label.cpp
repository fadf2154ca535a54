// The live or countdown label of a followed shared binder.
#include "app/sharing/share_label.h"

#include "app/share/share_countdown.h"
#include "app/sharing/share_sheet.h"
#include "app/shell/kit_colors.h"

namespace tandrel::share_label {

QLabel *shareLabel(const SharedCopy &copy, const QFont &font, QColor colour, const QString &key, QWidget *parent)
{
    QLabel *label = nullptr;
    if (copy.permanent) {
        label = new ShareTextLine(shared_with_me::shareLiveLabel(copy, share_countdown::shareNowMs()), font,
            copy.stopped ? kit::kDanger : colour, parent);
    } else {
        label = new ShareCountdown(copy.expires, font, colour, parent);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    if (!key.isEmpty())
        label->setObjectName(key);
    return label;
}

}  // namespace tandrel::share_label
