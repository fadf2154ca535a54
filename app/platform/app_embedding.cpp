/*
 * Keeps one process-wide engine host pointer, null until set, without locking.
 */
#include "app/platform/app_embedding.h"

namespace tandrel {

namespace {
EngineHost *gHost = nullptr;
}

EngineHost *currentEngineHost() { return gHost; }
void setCurrentEngineHost(EngineHost *host) { gHost = host; }

}  // namespace tandrel
