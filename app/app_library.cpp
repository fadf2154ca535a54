// Anchor of data/app.so: the library's contents are the core and UI archives linked in whole; its one
// entry starts the application inside the runner's host.
#include "app/binders/binder_store.h"
#include "app/collection/collection_screen.h"
#include "app/platform/app_embedding.h"
#include "app/recognition/async.h"
#include "app/shell/app_main.h"

namespace tandrel {
// Lets the runner check that it loaded a library of this program before calling into it.
extern "C" __attribute__((visibility("default"))) const char *tandrelAppName() { return "Tandrel"; }

namespace {
// The composition root: the screens above the shell reach it here.
Detached startApp(EngineHost *host)
{
    co_await app_main::main(host, collection_screen::tabBuilder(BinderStore::instance()));
}
}  // namespace

extern "C" __attribute__((visibility("default"))) void tandrelAppMain(EngineHost *host) { startApp(host); }
}  // namespace tandrel
