// The scan event's JSON.
#include "app/stream/server/scan_event.h"

#include <QDateTime>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// ISO 8601 in local time without a zone: milliseconds always, microseconds only when not zero.
QString isoLocal(ScanEvent::Time at)
{
    using namespace std::chrono;
    // Rounds towards the earlier millisecond, also for times before 1970, so the remainder below
    // is never negative.
    const auto ms = floor<milliseconds>(at);
    const qint64 micros = (at - ms).count();
    QString text = QDateTime::fromMSecsSinceEpoch(ms.time_since_epoch().count(), Qt::LocalTime)
                       .toString(u"yyyy-MM-ddTHH:mm:ss.zzz"_s);
    // Padded to three digits because they continue the fraction: 7 after ".123" must give
    // ".123007", while ".1237" would be another time.
    if (micros != 0)
        text += QString::number(micros).rightJustified(3, u'0');
    return text;
}

}  // namespace

nlohmann::ordered_json ScanEvent::toJson() const
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    // A value that is not set leaves its name out of the object instead of writing null; a set but
    // empty text is still written.
    const auto put = [&out](const char *name, const std::optional<QString> &value) {
        if (value)
            out[name] = value->toStdString();
    };
    switch (kind) {
    case ScanEventKind::commit:
        out["kind"] = "commit";
        break;
    }
    out["at"] = isoLocal(at).toStdString();
    put("key", key);
    out["name"] = name.toStdString();
    put("set", set);
    put("number", number);
    put("price", price);
    out["priceIsEstimate"] = priceIsEstimate;
    put("imageUrl", imageUrl);
    return out;
}

}  // namespace tandrel
