// Start-up as the user feels it: milliseconds from the application root's creation to its first drawn
// frame, and the longest stall of the UI thread from then until the shell's 8 s chain has ended.
#include "app/shell/kit/theme.h"
#include "app/shell/window/scanner_app.h"
#include "bench/real_window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

class FirstPaint final : public QObject {
public:
    qint64 atMs = -1;
    QElapsedTimer *clock = nullptr;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && atMs < 0) {
            atMs = clock->elapsed();
        }
        return false;
    }
};

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QTemporaryDir data;
    qputenv("TANDREL_DATA", data.path().toUtf8());
    // No data service answers here: the chain's network steps fail fast, as on a computer offline.
    qputenv("TANDREL_DATA_SERVICE", "http://127.0.0.1:9");
    QApplication app(argc, argv);
    tandrel::theme::tdTheme(app);

    QElapsedTimer clock;
    clock.start();
    FirstPaint paint;
    paint.clock = &clock;
    // The services as the program's entry hands them over, the Collection tab among them.
    tandrel::ShellServices services = tandrel::bench::programServices(data.path());
    auto *root = new tandrel::ScannerApp(services);
    root->installEventFilter(&paint);
    root->resize(1280, 720);
    root->show();

    qint64 last = clock.elapsed();
    qint64 longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (paint.atMs >= 0) {
            longest = std::max(longest, now - last);
        }
        last = now;
        const bool chainDone = root->shell()->state().startChainStep() == 6;
        if ((paint.atMs >= 0 && chainDone) || now > 30000) {
            app.quit();
        }
    });
    tick.start(1);
    app.exec();
    std::printf("shell_start: first frame %lld ms\n", static_cast<long long>(paint.atMs));
    std::printf("shell_start: longest UI-thread stall until the 8 s chain ended %lld ms (chain step %d)\n",
        static_cast<long long>(longest), root->shell()->state().startChainStep());
    delete root;
    return 0;
}
