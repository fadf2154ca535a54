// The scanner's rip controls.
#include "app/stream/stream_rip_control.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel::stream_rip_control {

// Names a rip's binder from a label and a moment, and answers the question of the buyer with none.
// Equal labels within the same minute give equal names.
QString ripBinderName(const QString &label, const QDateTime &time)
{
    const QString name = label.trimmed();
    return (name.isEmpty() ? u"rip"_s : name) + u'-' + time.toLocalTime().toString(u"yyyy-MM-dd-HHmm"_s);
}

QCoro::Task<std::optional<QString>> askSoldTo(QObject *) { co_return std::nullopt; }

}  // namespace tandrel::stream_rip_control
