// The rail's scan toggle: shows the scanning switch and sets it.
#include "app/scan_screen/scan_toggle.h"

#include <QPainter>
#include <QPainterPath>

namespace tandrel {

// Draws a round icon button with a caption under it and hands each click to a callback. The state
// is fixed at construction: a click passes the opposite of _scanning to _set and leaves the
// button's own look as it was, so showing the other state takes a newly built toggle. Tooltip,
// accessible name and painted text share caption().
ScanToggle::ScanToggle(bool scanning, std::function<void(bool)> setScanning, QWidget *parent)
    : QAbstractButton(parent), _scanning(scanning), _set(std::move(setScanning))
{
    setObjectName(QStringLiteral("scan-toggle"));
    setToolTip(caption());
    setAccessibleName(caption());
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (_set) {
            _set(!_scanning);
        }
    });
}

QString ScanToggle::caption() const { return _scanning ? QStringLiteral("Scanning") : QStringLiteral("Scan"); }

void ScanToggle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = QColor::fromRgba(0xFF9184D9);
    // At the hinted width of 72 the disc runs from 72 / 2 - 20 = 16 to 56; another width keeps it
    // centred.
    const QRectF disc(width() / 2.0 - 20, 4, 40, 40);
    QPainterPath path;
    path.addEllipse(disc);
    if (_scanning) {
        p.fillPath(path, accent);
    }
    p.setPen(QPen(accent, 1.5));
    p.drawPath(path);
    QFont icons(QStringLiteral("Material Icons"));
    icons.setPixelSize(22);
    p.setFont(icons);
    p.setPen(_scanning ? QColor::fromRgba(0xFF161826) : accent);
    // document_scanner
    p.drawText(disc, Qt::AlignCenter, QString(QChar(0xE5FA)));
    QFont label(QStringLiteral("Inter"));
    label.setPixelSize(11);
    label.setWeight(QFont::DemiBold);
    p.setFont(label);
    p.setPen(QColor::fromRgba(0xFFE9E9ED));
    p.drawText(QRectF(0, 46, width(), 16), Qt::AlignCenter, caption());
}

}  // namespace tandrel
