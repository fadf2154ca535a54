// An application that times each event it delivers: with the variable BENCH_EVENT_TRACE set to a
// number of milliseconds, every outermost delivery that took longer is printed with its receiver and
// event type, so that a long turn of the event loop can be told apart from the others. With
// BENCH_PAINT_TRACE set as well, each widget painted inside a traced delivery is printed with the
// rectangle it painted, so that a repaint wider than what changed shows.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPaintEvent>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace tandrel::bench {

class TracedApplication final : public QApplication {
public:
    TracedApplication(int &argc, char **argv)
        : QApplication(argc, argv)
    {
        if (const char *ms = std::getenv("BENCH_EVENT_TRACE"))
            _overMs = std::atof(ms);
        _paints = std::getenv("BENCH_PAINT_TRACE") != nullptr;
        _clock.start();
    }
    // Says where the bench is, between the events traced.
    void mark(const char *what) const
    {
        if (_overMs > 0)
            std::fprintf(stderr, "%9.2f -- %s\n", double(_clock.nsecsElapsed()) / 1e6, what);
    }
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (_overMs <= 0)
            return QApplication::notify(receiver, event);
        if (_depth > 0) {
            if (_paints && event->type() == QEvent::Paint && receiver->isWidgetType())
                _notePaint(static_cast<QWidget *>(receiver), static_cast<QPaintEvent *>(event));
            return QApplication::notify(receiver, event);
        }
        ++_depth;
        QElapsedTimer t;
        t.start();
        const double at = double(_clock.nsecsElapsed()) / 1e6;
        const int type = int(event->type());
        // Taken before: the event may delete its receiver.
        const QByteArray name = receiver->objectName().toUtf8();
        const char *className = receiver->metaObject()->className();
        const bool ok = QApplication::notify(receiver, event);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        --_depth;
        if (ms > _overMs) {
            std::fprintf(stderr, "%9.2f event %d to %s '%s': %.2f ms\n", at, type, className, name.constData(), ms);
        }
        return ok;
    }

private:
    static void _notePaint(QWidget *widget, QPaintEvent *event)
    {
        const QRect r = event->rect();
        std::fprintf(stderr, "            paint %s '%s' %dx%d at %d,%d\n", widget->metaObject()->className(),
            widget->objectName().toUtf8().constData(), r.width(), r.height(), r.x(), r.y());
    }

    QElapsedTimer _clock;
    bool _paints = false;
    double _overMs = 0;
    int _depth = 0;
};

}  // namespace tandrel::bench
