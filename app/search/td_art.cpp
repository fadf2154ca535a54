// The card-art view every card picture goes through: its bytes come from the shared fetch queue and
// memory cache, are decoded no wider than asked and kept decoded under "url@px"; a placeholder while
// they come and a fallback view when they cannot.
#include "app/search/td_art.h"

#include "app/diag/diag.h"
#include "app/platform/core/completion.h"
#include "app/search/pixel_loader.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

// Both the constructor and setSource lead to _resolve, which tries three sources in order: bytes
// held in memory, a picture already decoded at this width, then the fetch queue. Bytes from either
// the cache or the queue pass to _decode, which works on a pool thread and comes back to the view
// afterwards. Each outcome ends in _show, which sets the phase, the kept picture and the
// visibility of the two child views together. Answers arrive late, so each carries the _generation
// it started under and is dropped once that has moved on.
QString TdArt::pixmapKey(const QString &url, int px)
{
    return url + u'@' + QString::number(px);
}

QImage TdArt::decode(const QByteArray &bytes, int px)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize natural = reader.size();
    // Never enlarged: at or above the natural width the picture keeps its own size.
    if (natural.isValid() && px > 0 && px < natural.width()) {
        // A 488x680 picture asked at 135 gives 680 * 135 / 488 = 188.1, so 135x188. The floor of 1
        // keeps a very wide, flat picture from rounding to no height at all.
        const double height = double(natural.height()) * px / natural.width();
        reader.setScaledSize(QSize(px, std::max(1, int(std::lround(height)))));
    }
    return reader.read();
}

TdArt::TdArt(const QString &url, double width, double height, int decodePx, Fit fit, bool cacheBytes,
    QWidget *placeholder, QWidget *fallback, QWidget *parent)
    : QWidget(parent)
    , _url(url)
    , _decodePx(decodePx)
    , _fit(fit)
    , _cache(cacheBytes)
    , _placeholder(placeholder)
    , _fallback(fallback)
{
    setFixedSize(int(std::lround(width)), int(std::lround(height)));
    if (!_placeholder) {
        _placeholder = new PixelLoader(12);
    }
    // Reparenting hides a widget, hence the explicit show() after it; as children, both views are
    // deleted with this one.
    _placeholder->setParent(this);
    _placeholder->show();
    if (_fallback) {
        _fallback->setParent(this);
        _fallback->hide();
    }
    _layOut();
    _resolve();
}

TdArt::~TdArt()
{
    // Takes this view's listener off the job; a job still waiting with no listeners left is
    // skipped by the queue instead of fetched.
    _ticket.cancel();
}

void TdArt::setSource(const QString &url, int decodePx, Fit fit)
{
    if (fit != _fit) {
        _fit = fit;
        update();
    }
    if (url == _url && decodePx == _decodePx) {
        return;
    }
    _ticket.cancel();
    _ticket = {};
    _url = url;
    _decodePx = decodePx;
    // Cancelling the ticket does not stop a decode already running, so the number must move before
    // _resolve captures it.
    ++_generation;
    _resolve();
}

void TdArt::_layOut()
{
    if (_placeholder) {
        // A fixed-size placeholder (the default loader) sits in the middle; any other fills the box.
        const QSize fixed
            = _placeholder->minimumSize() == _placeholder->maximumSize() ? _placeholder->minimumSize() : QSize();
        // A 12x12 loader in a 90x126 box lands at (39, 57).
        if (fixed.isValid() && !fixed.isEmpty()) {
            _placeholder->setGeometry(
                QRect(QPoint((width() - fixed.width()) / 2, (height() - fixed.height()) / 2), fixed));
        } else {
            _placeholder->setGeometry(rect());
        }
    }
    if (_fallback) {
        _fallback->setGeometry(rect());
    }
}

void TdArt::resizeEvent(QResizeEvent *)
{
    _layOut();
}

void TdArt::_resolve()
{
    if (std::optional<QByteArray> held = ThumbCache::get(_url)) {
        _decode(std::move(*held));
        return;
    }
    QPixmap decoded;
    if (QPixmapCache::find(pixmapKey(_url, _decodePx), &decoded)) {
        _show(Phase::shown, decoded.toImage());
        return;
    }
    // A picture still up keeps its phase and stays drawn; a failure clears _picture, so a retry
    // after one does return to loading.
    if (_picture.isNull()) {
        _show(Phase::loading);
    }
    QPointer<TdArt> self(this);
    const quint64 generation = _generation;
    _ticket = ThumbFetchQueue::request(
        _url,
        [self, generation](const std::optional<QByteArray> &bytes) {
            if (!self || self->_generation != generation) {
                return;
            }
            self->_ticket = {};
            if (!bytes) {
                self->_show(Phase::failed);
                return;
            }
            self->_decode(*bytes);
        },
        _cache);
}

namespace {

QCoro::Task<QImage> decodeOffThread(QByteArray bytes, int px)
{
    QFuture<QImage> decoding = QtConcurrent::run([bytes = std::move(bytes), px] { return TdArt::decode(bytes, px); });
    co_return co_await decoding;
}

}  // namespace

void TdArt::_decode(QByteArray bytes)
{
    // Everything is passed as a parameter because captures would die with this temporary lambda at
    // the first suspension, while parameters live in the coroutine's frame.
    [](QPointer<TdArt> self, quint64 generation, QString url, int px, QByteArray bytes) -> Detached {
        QCoro::Task<QImage> decoding = decodeOffThread(std::move(bytes), px);
        QImage picture = co_await std::move(decoding);
        if (!self || self->_generation != generation) {
            co_return;
        }
        if (picture.isNull()) {
            Diag::log(u"art fetch failed: "_s + url + u" (not a picture)"_s);
            self->_show(Phase::failed);
            co_return;
        }
        // Made after the await, since QPixmap belongs to the GUI thread; the worker hands over a
        // QImage.
        QPixmapCache::insert(pixmapKey(url, px), QPixmap::fromImage(picture));
        self->_show(Phase::shown, std::move(picture));
    }(this, _generation, _url, _decodePx, std::move(bytes));
}

void TdArt::_show(Phase phase, QImage picture)
{
    _phase = phase;
    // Loading leaves the old picture in place; failing drops it.
    if (phase != Phase::loading) {
        _picture = phase == Phase::shown ? std::move(picture) : QImage();
    }
    const bool drawing = phase == Phase::shown || (phase == Phase::loading && !_picture.isNull());
    if (_placeholder) {
        // The fallback stands in for the placeholder when it fails; without one the placeholder stays.
        _placeholder->setVisible(!drawing && (phase == Phase::loading || !_fallback));
    }
    if (_fallback) {
        _fallback->setVisible(phase == Phase::failed);
    }
    update();
}

void TdArt::paintEvent(QPaintEvent *)
{
    if (_picture.isNull() || _phase == Phase::failed) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF box = size();
    // For a 135x188 picture in a 90x126 box, cover draws about 90.5x126 and the clip trims the
    // sides, while contain draws 90x125.3 with a thin gap above and below.
    const QSizeF drawn = QSizeF(_picture.size())
                             .scaled(box, _fit == Fit::cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    const QRectF target(
        (box.width() - drawn.width()) / 2, (box.height() - drawn.height()) / 2, drawn.width(), drawn.height());
    p.setClipRect(rect());
    p.drawImage(target, _picture);
}

}  // namespace tandrel
