// Anchor of data/app.so: the library's contents are the core and UI archives linked in whole.
namespace tandrel {
// Lets the runner check that it loaded a library of this program before calling into it.
extern "C" __attribute__((visibility("default"))) const char *tandrelAppName() { return "Tandrel"; }
}  // namespace tandrel
