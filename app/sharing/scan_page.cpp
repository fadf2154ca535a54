// The page around a barcode scan's camera area and the slot that area lives in.
#include "app/sharing/scan_page.h"

#include "app/sharing/band_viewport.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"

#include <QAbstractButton>
#include <QVBoxLayout>

namespace tandrel {

// A stretching slot holds one camera widget at a time, and build() makes the titled page whose
// column the slot joins. show() may be called on each state change: it makes a new widget only for
// a new kind, but hands the stream on each time.
CameraSlot::CameraSlot(QVBoxLayout &column)
{
    auto *holder = new QWidget;
    _holder = new QVBoxLayout(holder);
    _holder->setContentsMargins(0, 0, 0, 0);
    column.addWidget(holder, 1);
}

void CameraSlot::show(int kind, Broadcast<Frame> *stream, const std::function<QWidget *()> &make)
{
    // The pointer also turns null if the widget was deleted elsewhere, which makes a new one even
    // for the same kind.
    if (!_widget || _kind != kind) {
        if (_widget) {
            // Hidden at once so that old and new never show together; deletion waits for the event
            // loop, as the old widget may still be handling an event.
            _widget->hide();
            _widget->deleteLater();
        }
        _kind = kind;
        _widget = make();
        _holder->addWidget(_widget);
    }
    // A message widget fails the cast and has no use for a stream.
    if (auto *live = dynamic_cast<BandViewport *>(_widget.data())) {
        live->setStream(stream);
    }
}

namespace scan_page {

QVBoxLayout &build(QWidget &page, const QString &title, std::function<void()> back)
{
    page.setAutoFillBackground(true);
    QPalette palette = page.palette();
    palette.setColor(QPalette::Window, kit::kPage);
    page.setPalette(palette);

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(12);
    auto *outer = new QVBoxLayout(&page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *screen = new TdScreen(title, body, nullptr, {}, &page);
    // With the page as context, the callback cannot run after the page is gone.
    QObject::connect(screen->backButton(), &QAbstractButton::clicked, &page, std::move(back));
    outer->addWidget(screen);
    return *column;
}

}  // namespace scan_page
}  // namespace tandrel
