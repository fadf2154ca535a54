// What the runner hands the application code it loads from data/app.so: its end of the channel link,
// the place for the root view, a callback at the next drawn frame, and the program's arguments.
#pragma once

#include <QStringList>

#include <functional>

class QWidget;

namespace tandrel {

class BinaryMessenger;

class EngineHost {
public:
    virtual ~EngineHost() = default;
    // The application's end of the four channels.
    virtual BinaryMessenger &messenger() = 0;
    // Takes the application's root view as the window's only content; the host keeps it.
    virtual void setRootView(QWidget *view) = 0;
    // The arguments after the program name, UTF-8 (one that did not convert arrives as "").
    virtual QStringList arguments() const = 0;
};

// The one entry of data/app.so: starts the application inside the host and returns at once (the
// start-up runs on the event loop). Its C name is kAppEntryName.
using AppEntry = void (*)(EngineHost *host);
inline constexpr const char kAppEntryName[] = "tandrelAppMain";

// The host the application was started in; null in tests and benchmarks that build screens alone.
EngineHost *currentEngineHost();
void setCurrentEngineHost(EngineHost *host);

}  // namespace tandrel
