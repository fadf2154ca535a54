// The desktop's light or dark app mode, read from the desktop portal's colour-scheme setting, and a
// watch on its changes. This stands in for the system's "apps use the light theme" switch.
#pragma once

#include <QObject>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

namespace tandrel::system_theme {

// 1 when apps are to be light, 0 when dark; none when the setting cannot be read (no session bus, no
// portal, no answer within half a second).
std::optional<quint32> appsUseLightTheme();

// The portal's colour scheme (0 no preference, 1 prefer dark, 2 prefer light) as that switch: no
// preference counts as light, the system's default; any other value is unreadable.
std::optional<quint32> lightThemeFromColorScheme(quint32 scheme);

// Calls `changed` at every change of the colour scheme while the returned object lives; null when
// there is no session bus to watch.
std::unique_ptr<QObject> watchColorScheme(std::function<void()> changed);

}  // namespace tandrel::system_theme
