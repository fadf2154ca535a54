// The runner's engine: loads the application code (data/app.so, or an entry handed in), gives it its
// end of the channel link and a view to fill, and tells the window when the first frame is drawn.
#include "runner/app_engine.h"

#include <QEvent>
#include <QFileInfo>
#include <QLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <dlfcn.h>

namespace tandrel {

EngineProject EngineProject::fromProgramFolder(const QString &programFolder, QStringList arguments)
{
    EngineProject p;
    p.dataFolder = programFolder + QStringLiteral("/data");
    p.appLibrary = p.dataFolder + QStringLiteral("/app.so");
    p.arguments = std::move(arguments);
    return p;
}

AppEngine::AppEngine(const EngineProject &project)
    : _project(project)
{
    if (_project.entry) {
        _entry = _project.entry;
    } else if (!QFileInfo::exists(_project.appLibrary)) {
        _error = QStringLiteral("cannot load ") + _project.appLibrary + QStringLiteral(": no such file");
    } else {
        _library = dlopen(
            QFileInfo(_project.appLibrary).absoluteFilePath().toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
        if (!_library) {
            _error = QStringLiteral("cannot load ") + _project.appLibrary + QStringLiteral(": ")
                + QString::fromLocal8Bit(dlerror());
        } else {
            void *symbol = dlsym(_library, kAppEntryName);
            if (!symbol) {
                _error = _project.appLibrary + QStringLiteral(" has no entry ") + QString::fromLatin1(kAppEntryName);
            } else {
                _entry = reinterpret_cast<AppEntry>(symbol);
            }
        }
    }
    _view = new QWidget;
    _view->setObjectName(QStringLiteral("engine-view"));
    auto *layout = new QVBoxLayout(_view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _view->setAttribute(Qt::WA_StyledBackground);
    _view->setStyleSheet(QStringLiteral("#engine-view { background: #161826; }"));
}

AppEngine::~AppEngine()
{
    if (_root) {
        _root->removeEventFilter(this);
    }
    delete _root.data();
    // The library stays mapped: objects it made may still be torn down by Qt after this point.
}

void AppEngine::run()
{
    if (_started || !_entry) {
        return;
    }
    _started = true;
    _entry(this);
}

void AppEngine::setRootView(QWidget *view)
{
    if (_root) {
        _root->removeEventFilter(this);
        delete _root.data();
    }
    _root = view;
    if (!view) {
        return;
    }
    view->installEventFilter(this);
    if (_view) {
        _view->layout()->addWidget(view);
    }
    if (!_frameWaiters.empty()) {
        _drawSoon();
    }
}

void AppEngine::onNextFrame(std::function<void()> done)
{
    _frameWaiters.push_back(std::move(done));
    if (_root) {
        _drawSoon();
    }
}

void AppEngine::_drawSoon()
{
    QTimer::singleShot(0, this, [this] {
        if (!_root || _frameWaiters.empty()) {
            return;
        }
        if (_root->isVisible()) {
            _root->update();
            return;
        }
        // A hidden window draws nothing. Drawing it off screen instead (QWidget::grab) is no stand-in:
        // the page's columns, made while that render laid the hidden view out, kept their updates
        // switched off and never painted once the window showed (black rows, empty columns). The
        // view is laid out at the window's size and the frame counts as drawn; the window paints it
        // for real when it shows.
        if (_view) {
            _view->resize(_view->window()->size());
            if (QLayout *layout = _view->layout()) {
                layout->activate();
            }
        }
        auto waiters = std::move(_frameWaiters);
        _frameWaiters.clear();
        for (const auto &w : waiters) {
            w();
        }
    });
}

bool AppEngine::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _root && event->type() == QEvent::Paint && !_frameWaiters.empty()) {
        auto waiters = std::move(_frameWaiters);
        _frameWaiters.clear();
        // After the paint has finished, as a callback at the next rendered frame would run.
        QTimer::singleShot(0, this, [waiters = std::move(waiters)] {
            for (const auto &w : waiters) {
                w();
            }
        });
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace tandrel
