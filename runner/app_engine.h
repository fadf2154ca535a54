// The runner's engine: loads the application code (data/app.so, or an entry handed in), gives it its
// end of the channel link and a view to fill, and tells the window when the first frame is drawn.
#pragma once

#include "app/platform/desktop/app_embedding.h"
#include "app/platform/net/method_channel.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace tandrel {

// Where the application code lies and what it is given.
struct EngineProject {
    QString dataFolder;  // "data" beside the program
    QString appLibrary;  // dataFolder + "/app.so"
    QStringList arguments;
    // In place of the library (tests, benchmarks): the entry itself.
    AppEntry entry = nullptr;

    static EngineProject fromProgramFolder(const QString &programFolder, QStringList arguments);
};

class AppEngine final : public QObject, public EngineHost {
public:
    // Loads and resolves the entry; check ok() before use.
    explicit AppEngine(const EngineProject &project);
    ~AppEngine() override;
    Q_DISABLE_COPY_MOVE(AppEngine)

    bool ok() const { return _entry != nullptr; }
    // Why the library did not load; one line.
    const QString &error() const { return _error; }

    // The view the window embeds; the application's root view lands inside it.
    QWidget *view() { return _view; }
    BinaryMessenger &runnerMessenger() { return _link.runnerEnd(); }
    // Runs the application's entry (once).
    void run();
    // `done` runs once, after the next frame of the application's view has been drawn; while the
    // window is hidden that frame is drawn off screen.
    void onNextFrame(std::function<void()> done);

    // EngineHost
    BinaryMessenger &messenger() override { return _link.appEnd(); }
    void setRootView(QWidget *view) override;
    QStringList arguments() const override { return _project.arguments; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _drawSoon();
    EngineProject _project;
    MessengerLink _link;
    void *_library = nullptr;
    AppEntry _entry = nullptr;
    QString _error;
    QPointer<QWidget> _view;
    QPointer<QWidget> _root;
    std::vector<std::function<void()>> _frameWaiters;
    bool _started = false;
};

}  // namespace tandrel
