// The application lifecycle states the platform reports, shared by every area that pauses work in the
// background.
#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace tandrel {

// The application states the platform reports, named as the platform names them.
enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };
QString lifecycleName(std::optional<AppLifecycleState> state);
// The lifecycle state of a Qt application state; none for a state without one.
std::optional<AppLifecycleState> lifecycleOfQt(Qt::ApplicationState s);

// The program's one lifecycle channel: what the window reports (minimised: hidden, restored: resumed),
// told to everything that pauses in the background. Qt's focus-driven application state is not fed
// in, so losing the focus changes nothing. User-interface thread only.
namespace lifecycle {

// The state last delivered; resumed at start.
AppLifecycleState current();
// Tells every follower, in the order they followed; a state equal to the current one tells nobody.
void deliver(AppLifecycleState state);
// Returns an id for unfollow. A follower may unfollow itself while being told.
int follow(std::function<void(AppLifecycleState)> follower);
void unfollow(int id);

}  // namespace lifecycle

}  // namespace tandrel
