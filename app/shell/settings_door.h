// The way from the scanner to the settings screen and to the camera the user picked there. Until the
// settings screen is installed the door opens nothing (false) and no camera is picked (none); the
// settings page itself is then an empty "Settings" page.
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
