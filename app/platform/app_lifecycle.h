// The application lifecycle states the platform reports, shared by every area that pauses work in the
// background.
#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace tandrel {

// The application states the platform reports, named as the platform names them.
enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };
QString lifecycleName(std::optional<AppLifecycleState> state);
// The lifecycle state of a Qt application state; none for a state without one.
std::optional<AppLifecycleState> lifecycleOfQt(Qt::ApplicationState s);

}  // namespace tandrel
