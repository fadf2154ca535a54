// Whether this computer is on Wi-Fi or a wired network, through Qt's network information: the kind
// of the connection now, and a watch on its changes. A question that fails, as on a system without a
// backend that reports the connection kind, counts as Wi-Fi: large downloads are then never held back.
#include "app/market/lanes/card_lanes.h"

#include <QNetworkInformation>
#include <QObject>
#include <QPointer>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

QNetworkInformation *lanesNetworkInformation()
{
    if (QNetworkInformation *info = QNetworkInformation::instance();
        info && info->supports(QNetworkInformation::Feature::TransportMedium)) {
        return info;
    }
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::TransportMedium)) {
        return nullptr;
    }
    return QNetworkInformation::instance();
}

// Wi-Fi and Ethernet count; a kind that cannot be told counts too.
bool lanesCountsAsWifi(QNetworkInformation::TransportMedium medium)
{
    using M = QNetworkInformation::TransportMedium;
    return medium == M::WiFi || medium == M::Ethernet || medium == M::Unknown;
}

}  // namespace

bool CardLanes::_onWifiNow()
{
    try {
        QNetworkInformation *info = lanesNetworkInformation();
        return !info || lanesCountsAsWifi(info->transportMedium());
    } catch (...) {
        return true;
    }
}

CardLanes::WifiChanges CardLanes::_platformWifiChanges()
{
    return [](std::function<void(bool)> next, std::function<void(QString)>) -> std::function<void()> {
        QNetworkInformation *info = lanesNetworkInformation();
        if (!info) {
            throw TaskError(u"no network information backend reports the connection kind"_s);
        }
        auto *receiver = new QObject(info);
        QObject::connect(info, &QNetworkInformation::transportMediumChanged, receiver,
            [next](QNetworkInformation::TransportMedium medium) { next(lanesCountsAsWifi(medium)); });
        QPointer<QObject> held(receiver);
        // Cancelled from inside the signal as well: the receiver goes at the next turn.
        return [held] {
            if (held) {
                held->deleteLater();
            }
        };
    };
}

}  // namespace tandrel
