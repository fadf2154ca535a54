// What the runner hands the application code it loads from data/app.so: its end of the channel link,
// the place for the root view, a callback at the next drawn frame, and the program's arguments.
#include "app/platform/desktop/app_embedding.h"

namespace tandrel {

namespace {
EngineHost *gHost = nullptr;
}

EngineHost *currentEngineHost()
{
    return gHost;
}
void setCurrentEngineHost(EngineHost *host)
{
    gHost = host;
}

}  // namespace tandrel
