// An application that times each event it delivers: with the variable BENCH_EVENT_TRACE set to a
// number of milliseconds, every outermost delivery that took longer is printed with its receiver and
// event type, so that a long turn of the event loop can be told apart from the others.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace tandrel::bench {

class TracedApplication final : public QApplication {
public:
    TracedApplication(int &argc, char **argv) : QApplication(argc, argv)
    {
        if (const char *ms = std::getenv("BENCH_EVENT_TRACE"))
            _overMs = std::atof(ms);
    }
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (_overMs <= 0 || _depth > 0)
            return QApplication::notify(receiver, event);
        ++_depth;
        QElapsedTimer t;
        t.start();
        const int type = int(event->type());
        const bool ok = QApplication::notify(receiver, event);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        --_depth;
        if (ms > _overMs) {
            const QByteArray name = receiver->objectName().toUtf8();
            std::fprintf(stderr, "event %d to %s '%s': %.2f ms\n", type, receiver->metaObject()->className(),
                name.constData(), ms);
        }
        return ok;
    }

private:
    double _overMs = 0;
    int _depth = 0;
};

}  // namespace tandrel::bench
