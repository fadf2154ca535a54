// A process-wide way to the settings screen and to the camera the user picked there, for callers that
// have no scanner page at hand. The scanner page opens the settings screen through its own hook; while
// nothing is installed here the door opens nothing (false) and no camera is picked (none).
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tandrel {

struct SettingsDoor {
    // Opens the settings screen; false when none could be opened.
    std::function<bool()> open;
    // The listed camera a label names, as its device path; only listed cameras match.
    std::function<std::optional<QString>(const QString &cameraLabel, const QStringList &listedPaths)> pickCamera;

    bool openSettings() const { return open ? open() : false; }
    std::optional<QString> cameraFor(const QString &cameraLabel, const QStringList &listedPaths) const
    {
        return pickCamera ? pickCamera(cameraLabel, listedPaths) : std::nullopt;
    }

    static SettingsDoor &installed();
};

}  // namespace tandrel
