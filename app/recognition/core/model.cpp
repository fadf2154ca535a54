// ModelKeeper (not a model): its one instance and how lifecycle changes and memory pressure trim the
// text reader's model cache.
#include "app/recognition/core/model.h"

#include "app/diag/diag.h"
#include "app/recognition/core/idle_cache.h"
#include "app/recognition/paddle/paddle_eyes.h"

namespace tandrel {

std::unique_ptr<ModelKeeper> ModelKeeper::_instance;

namespace {

bool foreground(std::optional<AppLifecycleState> s)
{
    return s == AppLifecycleState::resumed || s == AppLifecycleState::inactive;
}

}  // namespace

void ModelKeeper::install()
{
    install(lifecycle::current());
}

void ModelKeeper::install(std::optional<AppLifecycleState> state)
{
    if (_instance) {
        return;
    }
    _instance.reset(new ModelKeeper());
    // The program's lifecycle channel, not Qt's state: a focus change must not release the models.
    static const int following = lifecycle::follow([](AppLifecycleState s) {
        if (_instance) {
            _instance->onLifecycle(s);
        }
    });
    Q_UNUSED(following);
    // Until the state is known the models stay held: a start in the background is the rare case.
    const bool hold = !state || foreground(state);
    PaddleEyes::models().setHold(hold);
    Diag::log(QStringLiteral("model keeper: installed, state=%1 hold=%2")
                  .arg(lifecycleName(state), hold ? QStringLiteral("true") : QStringLiteral("false")));
}

ModelKeeper *ModelKeeper::instance()
{
    return _instance.get();
}

void ModelKeeper::onLifecycle(AppLifecycleState state)
{
    PaddleEyes::onLifecycle(lifecycleName(state));
    const bool hold = foreground(state);
    auto &models = PaddleEyes::models();
    if (hold == models.hold()) {
        return;
    }
    models.setHold(hold);
    Diag::log(hold ? QStringLiteral("paddle models held (foreground)")
                   : QStringLiteral("paddle models: background; GPU models kept, CPU models freed in 3 min unless "
                                    "the app is back"));
}

void ModelKeeper::onMemoryPressure()
{
    const int n = PaddleEyes::models().trim();
    if (n > 0) {
        Diag::log(QStringLiteral("paddle models: memory pressure, freed %1 unused model set(s)").arg(n));
    }
}

void ModelKeeper::resetForTest()
{
    _instance.reset();
}

}  // namespace tandrel
