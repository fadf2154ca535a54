// Names of the lifecycle states and their mapping from Qt's application states.
#include "app/platform/app_lifecycle.h"

namespace tandrel {

// An empty state and a value outside the enum both give "unknown", so the result of lifecycleOfQt
// can be passed straight in.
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
    // Reached only by a value matching no enumerator; with no default label, compilers can warn
    // when a new state lacks a case.
    return QStringLiteral("unknown");
}

// No Qt state maps to detached. Qt::ApplicationSuspended becomes paused, which lifecycleName turns
// into "paused".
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

}  // namespace tandrel
