// Sharing a binder: the flow from the binder menu (refusals, the consent question, the "Sharing…"
// wait, the create call), the sheet that shows the new share (QR picture, code, link, expiry, stop),
// the QR picture control and the countdown text the share screens show.
#pragma once

#include "app/share/share_client.h"

#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTimer;
class QVBoxLayout;

namespace tandrel {

class CartService;

// What the share screens stand on: the share client and the Tray.
struct ShareServices {
    BinderShareClient *client = nullptr;
    CartService *tray = nullptr;
    // Throws std::invalid_argument naming a missing one.
    void require() const;
};
// The program's own: the one share client and the one Tray.
ShareServices defaultShareServices();

// One line of plain text, cut with an ellipsis to its width; the whole text is its tooltip.
class ShareTextLine final : public QLabel {
public:
    ShareTextLine(QString text, const QFont &font, QColor colour, QWidget *parent = nullptr);
    const QString &full() const { return _full; }
    void setFull(QString text);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QString _full;
};

// Draws a share label again while it is shown: `redraw` draws it and gives the delay to its next
// change, none once it no longer changes. Drawn at once, again each time the label is shown; no timer
// runs while it is hidden.
class ShareTicker final : public QObject {
public:
    using Redraw = std::function<std::optional<std::chrono::milliseconds>()>;
    ShareTicker(QWidget *label, Redraw redraw);
    // Whether a redraw is pending.
    bool armed() const;
    // Draws now and waits for the next change.
    void restart();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _drawAndSchedule();
    QWidget *_label;
    Redraw _redraw;
    QTimer *_timer;
};

// The QR code of a text at `size` logical pixels on a white box (radius 12, 10 around it). The picture
// is made once, off the window's thread, at 660 pixels and drawn without smoothing; until it is
// there, or when it cannot be made, the box shows "…".
class RasterQrImage final : public QWidget {
public:
    explicit RasterQrImage(QString text, int size = 220, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {_size + 20, _size + 20}; }
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The PNG bytes once made (empty before and after a failure) and their picture.
    const QByteArray &png() const { return _png; }
    const QImage &image() const { return _image; }
    bool rendered() const { return !_image.isNull(); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString _text;
    int _size;
    QByteArray _png;
    QImage _image;
};

// The time left until `expiresAt` (shared_with_me::timeLeftLabel against share_countdown::shareNowMs),
// red once it has run out; it draws itself again at each tick while time is left and it is shown.
class ShareCountdown final : public QLabel {
public:
    ShareCountdown(qint64 expiresAt, const QFont &font, QColor colour, QWidget *parent = nullptr);
    void setExpiresAt(qint64 expiresAt);
    qint64 expiresAt() const { return _expiresAt; }
    // Whether a tick is pending.
    bool armed() const;
    bool expired() const;

private:
    void _redraw();
    qint64 _expiresAt;
    QColor _colour;
    ShareTicker *_ticker;
};

class ShareCreatedSheet;

class ShareCreatedSheetState final {
public:
    bool stopped = false;
    bool stopping = false;
};

// The new share: its title, status line and, until it is stopped, the QR picture of its link, the
// code, the link with "Copy", the expiry date and "Stop sharing".
class ShareCreatedSheet final : public QWidget {
public:
    ShareCreatedSheet(MyShare share, ShareServices services, QWidget *parent = nullptr);
    const MyShare &share() const { return _share; }
    ShareCreatedSheetState &state() { return _state; }
    void rebuild();
    // Asks, then stops the share; the sheet then shows only its title and the stopped line.
    QCoro::Task<void> _stopSharing();

private:
    MyShare _share;
    ShareServices _services;
    ShareCreatedSheetState _state;
    QVBoxLayout *_column;
    QPointer<QWidget> _content;
};

namespace share_sheet {

// The whole share of one binder from `context` (the binder page): completes once the created sheet
// is closed or the flow ended early. Nothing is shown once the context has gone or is hidden.
QCoro::Task<void> shareBinderFlow(QWidget *context, std::shared_ptr<Binder> binder, ShareServices services);

// The "Sharing…" wait on the window of `context`: no tap outside and no back key close it.
QWidget *showSharingProgress(QWidget *context);

}  // namespace share_sheet

}  // namespace tandrel
