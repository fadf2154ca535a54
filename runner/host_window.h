// The main window: the engine's view as its only content, the four channels to the application
// (window, drop, cameras, hot keys), the saved placement, full screen and the close handshake.
#pragma once

#include "runner/app_engine.h"
#include "runner/global_hotkeys.h"
#include "runner/runner_timers.h"
#include "runner/win32_window.h"
#include "runner/window_placement.h"

#include "app/platform/net/method_channel.h"

#include <QVariantList>

#include <memory>

namespace tandrel {

// The inputs the window lists for "list": index (the N of /dev/videoN), name, path (the by-id link,
// else the node).
QVariantList ListVideoInputDevices();

// Every argument after the program name; one that is not UTF-8 becomes "".
QStringList CommandLineArguments(int argc, char **argv);

class HostWindow final : public Win32Window {
public:
    static constexpr int kCloseTimerMs = 5000;
    static constexpr QSize kMinimumSize {960, 620};

    explicit HostWindow(EngineProject project, RunnerTimers &timers = RunnerTimers::system());
    ~HostWindow() override;
    Q_DISABLE_COPY_MOVE(HostWindow)

    void HandleWindowCall(const method_codec::MethodCall &call, MethodResult result);
    void HandleCamerasCall(const method_codec::MethodCall &call, MethodResult result);
    void HandleHotkeysCall(const method_codec::MethodCall &call, MethodResult result);
    void UnregisterHotkeys();
    void FinishClose();
    void OnCloseReply(const method_codec::Reply &reply);

    AppEngine *engine() { return _engine.get(); }
    bool isFullScreenNow() const { return fullScreen; }
    bool closeIsPending() const { return closePending; }
    bool closeIsAllowed() const { return closeAllowed; }
    // Why CreateContent failed, one line; empty when it did not.
    const QString &contentError() const { return _contentError; }

protected:
    bool OnWindowMessage(QEvent *event) override;
    bool CreateContent() override;
    void DestroyContent() override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    WindowPlacement _currentPlacement() const;
    void _restorePlacement();

    EngineProject project;
    RunnerTimers &_timers;
    std::unique_ptr<AppEngine> _engine;
    std::unique_ptr<MethodChannel> windowChannel;
    std::unique_ptr<MethodChannel> camerasChannel;
    std::unique_ptr<MethodChannel> hotkeysChannel;
    std::unique_ptr<MethodChannel> dropChannel;
    std::unique_ptr<GlobalHotkeys> _hotkeys;
    bool closePending = false;
    bool closeAllowed = false;
    bool minimized = false;
    bool restoreMaximized = false;
    bool fullScreen = false;
    WindowPlacement savedPlacement;
    int _closeTimer = 0;
    QString _contentError;
};

}  // namespace tandrel
