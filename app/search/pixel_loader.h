// The small "loading" square of card pictures and other waits: a 4 x 4 grid of squares pulsing in
// size and shade, every loader on screen driven by one shared clock.
#pragma once

#include "app/platform/core/notifier.h"

#include <QWidget>

#include <chrono>
#include <memory>

class QTimer;

namespace tandrel {

// The one clock of every pixel loader: a phase in [0, 1) over a 6 s cycle, ticking on every frame
// (about 60 a second) only while at least one shown loader holds it. UI thread only.
class PixelClock final {
public:
    static constexpr std::chrono::microseconds kCycle {6'000'000};

    static Notifier<double> &phase();
    static void retain();
    static void release();
    static int users();
    // Whether the per-frame registration exists.
    static bool registered();
    // The phase for the time since the registration began (restarting at 0 with each registration).
    static void tick(std::chrono::microseconds elapsed);
};

class PixelLoader final : public QWidget {
public:
    static constexpr int kGrid = 4;

    explicit PixelLoader(int size, QWidget *parent = nullptr);
    ~PixelLoader() override;
    QSize sizeHint() const override { return {_size, _size}; }
    // Whether this loader holds the clock (it does while it is shown).
    bool retained() const { return _retained; }

    // The square of cell i (0..15) for side `size` at phase p, and its shade (0 black .. 1 grey).
    struct Square {
        QRectF rect;
        double shade;
    };
    static Square square(int i, double size, double phase);

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    void _hold(bool on);

    int _size;
    bool _retained = false;
    int _listener = 0;
};

}  // namespace tandrel
