#include "app/search/pixel_loader.h"

#include <QPainter>
#include <QTimer>

namespace tandrel {

namespace {

// The eight cells round a 3 x 3 grid, clockwise from the top left.
constexpr int kCells[8][2] = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}};

}  // namespace

PixelLoader::PixelLoader(int size, QWidget *parent) : QWidget(parent), _size(size), _timer(new QTimer(this))
{
    setFixedSize(size, size);
    _timer->setInterval(90);
    connect(_timer, &QTimer::timeout, this, [this] {
        _step = (_step + 1) % 8;
        update();
    });
}

void PixelLoader::showEvent(QShowEvent *)
{
    _timer->start();
}

void PixelLoader::hideEvent(QHideEvent *)
{
    _timer->stop();
}

void PixelLoader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const double cell = _size / 3.0;
    const double dot = cell * 0.7;
    for (int i = 0; i < 8; ++i) {
        const int age = (_step - i + 8) % 8;
        QColor c(0xE9, 0xE9, 0xED);
        c.setAlphaF(age == 0 ? 0.95 : age < 3 ? 0.5 : 0.18);
        p.fillRect(QRectF(kCells[i][0] * cell + (cell - dot) / 2, kCells[i][1] * cell + (cell - dot) / 2, dot, dot), c);
    }
}

}  // namespace tandrel
