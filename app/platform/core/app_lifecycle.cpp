// Names of the lifecycle states, their mapping from Qt's application states, and the lifecycle channel.
#include "app/platform/core/app_lifecycle.h"

#include <map>

namespace tandrel {

// Converts lifecycle states to names and from Qt's states, and keeps one process-wide channel with
// the current state and its followers. A delivery that changes the state stores it first and then
// calls the followers one by one, inside the call to deliver. Nothing here locks, so all calls
// belong on one thread.
QString lifecycleName(std::optional<AppLifecycleState> state)
{
    if (!state) {
        return QStringLiteral("unknown");
    }
    switch (*state) {
    case AppLifecycleState::resumed:
        return QStringLiteral("resumed");
    case AppLifecycleState::inactive:
        return QStringLiteral("inactive");
    case AppLifecycleState::hidden:
        return QStringLiteral("hidden");
    case AppLifecycleState::paused:
        return QStringLiteral("paused");
    case AppLifecycleState::detached:
        return QStringLiteral("detached");
    }
    // Reached only by a value outside the enumerators.
    return QStringLiteral("unknown");
}

std::optional<AppLifecycleState> lifecycleOfQt(Qt::ApplicationState s)
{
    switch (s) {
    case Qt::ApplicationActive:
        return AppLifecycleState::resumed;
    case Qt::ApplicationInactive:
        return AppLifecycleState::inactive;
    case Qt::ApplicationHidden:
        return AppLifecycleState::hidden;
    case Qt::ApplicationSuspended:
        return AppLifecycleState::paused;
    }
    return std::nullopt;
}

namespace lifecycle {

namespace {
struct Channel {
    AppLifecycleState state = AppLifecycleState::resumed;
    std::map<int, std::function<void(AppLifecycleState)>> followers;
    int lastId = 0;
};
Channel &channel()
{
    // Built on first use, so followers may register during static initialisation.
    static Channel c;
    return c;
}
}  // namespace

AppLifecycleState current()
{
    return channel().state;
}

void deliver(AppLifecycleState state)
{
    Channel &c = channel();
    if (state == c.state) {
        return;
    }
    // Stored before anyone is told, so a follower that calls current() sees the new state.
    c.state = state;
    // A copy: a follower may leave, or another follow, while being told.
    const auto followers = c.followers;
    for (const auto &[id, follower] : followers) {
        // Checks the live map: if follower 1 removes follower 2, 2 is skipped although the copy
        // holds it. One added meanwhile waits for the next change.
        if (c.followers.count(id)) {
            follower(state);
        }
    }
}

int follow(std::function<void(AppLifecycleState)> follower)
{
    Channel &c = channel();
    // Ids start at 1 and are not reused, so the map's key order is the order of following.
    c.followers.emplace(++c.lastId, std::move(follower));
    return c.lastId;
}

void unfollow(int id)
{
    channel().followers.erase(id);
}

}  // namespace lifecycle

}  // namespace tandrel
