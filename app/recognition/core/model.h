// ModelKeeper (not a model): keeps the text reader's model cache while the application is in the
// foreground and trims it on memory pressure.
#pragma once

#include "app/platform/core/app_lifecycle.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace tandrel {

class ModelKeeper final : public QObject {
public:
    // Installs the one keeper of the process (a second call does nothing): with the lifecycle's state
    // when the platform knows it, else unknown, and follows the program's lifecycle channel.
    static void install();
    static void install(std::optional<AppLifecycleState> state);
    static ModelKeeper *instance();

    // Platform notices. Linux has no standard memory-pressure signal; a watcher calls this when it sees one.
    void onLifecycle(AppLifecycleState state);
    void onMemoryPressure();

    static void resetForTest();

private:
    ModelKeeper() = default;
    static std::unique_ptr<ModelKeeper> _instance;
};

}  // namespace tandrel
