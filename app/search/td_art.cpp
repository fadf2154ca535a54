// The card-art view: a card picture fetched once from its URL, decoded at the asked width and laid
// into the box; a placeholder while it comes and an error view when it cannot.
#include "app/search/td_art.h"

#include "app/diag/diag.h"
#include "app/platform/completion.h"
#include "app/platform/http_request.h"

#include <QApplication>
#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QTimer>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <memory>

using namespace std::chrono_literals;

namespace tandrel {

namespace {

QPointer<QNetworkAccessManager> gTestClient;

QNetworkAccessManager *client()
{
    if (gTestClient) {
        return gTestClient.data();
    }
    // Owned by the application object, so it goes before the event loop's end, not after.
    static QPointer<QNetworkAccessManager> own;
    if (!own) {
        own = new QNetworkAccessManager(QCoreApplication::instance());
    }
    return own.data();
}

// A small spinner: an arc turning while the picture comes.
class Loader final : public QWidget {
public:
    explicit Loader(QWidget *parent)
        : QWidget(parent)
    {
        _turn.setInterval(80);
        QObject::connect(&_turn, &QTimer::timeout, this, [this] {
            _step = (_step + 1) % 12;
            update();
        });
        _turn.start();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const int side = std::min({width(), height(), 16});
        const QRectF box((width() - side) / 2.0, (height() - side) / 2.0, side, side);
        p.setPen(QPen(QColor(0x75, 0x79, 0x8C), 2));
        p.drawArc(box.adjusted(1, 1, -1, -1), -_step * 30 * 16, 270 * 16);
    }

private:
    QTimer _turn;
    int _step = 0;
};

// Decodes at most `decodePx` wide, keeping the picture's proportions; a null image when it is not one.
QImage decode(const QByteArray &bytes, int decodePx)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (full.isValid() && full.width() > decodePx && decodePx > 0) {
        reader.setScaledSize(QSize(decodePx,
            std::max(1, static_cast<int>(std::lround(static_cast<double>(full.height()) * decodePx / full.width())))));
    }
    return reader.read();
}

}  // namespace

void TdArt::setNetworkForTest(QNetworkAccessManager *network)
{
    gTestClient = network;
}

TdArt::TdArt(const QString &url, double width, double height, int decodePx, Fit fit, bool cache, QWidget *placeholder,
    QWidget *error, QWidget *parent)
    : QWidget(parent)
    , _url(url)
    , _decodePx(decodePx)
    , _fit(fit)
    , _cache(cache)
    , _placeholder(placeholder)
    , _error(error)
{
    setFixedSize(static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height)));
    if (!_placeholder) {
        _placeholder = new Loader(this);
    }
    _placeholder->setParent(this);
    _placeholder->setGeometry(rect());
    _placeholder->show();
    if (_error) {
        _error->setParent(this);
        _error->setGeometry(rect());
        _error->hide();
    }
    _fetch();
}

TdArt::~TdArt() = default;

void TdArt::resizeEvent(QResizeEvent *)
{
    for (QWidget *w : {_placeholder.data(), _error.data()}) {
        if (w) {
            w->setGeometry(rect());
        }
    }
}

void TdArt::_show(Phase phase, QImage picture)
{
    _phase = phase;
    _picture = std::move(picture);
    if (_placeholder) {
        // The error view stands in for the placeholder when it fails; without one the placeholder stays.
        _placeholder->setVisible(phase == Phase::loading || (phase == Phase::failed && !_error));
    }
    if (_error) {
        _error->setVisible(phase == Phase::failed);
    }
    update();
}

void TdArt::_fetch()
{
    const QUrl url(_url);
    if (!url.isValid() || (url.scheme() != u"https" && url.scheme() != u"http")) {
        _show(Phase::failed);
        return;
    }
    [](QPointer<TdArt> self, QUrl url, int decodePx) -> Detached {
        QCoro::Task<void> fetching = fetchInto(std::move(self), std::move(url), decodePx);
        co_await fetching;
    }(this, url, _decodePx);
}

QCoro::Task<void> TdArt::fetchInto(QPointer<TdArt> self, QUrl url, int decodePx)
{
    auto body = std::make_shared<QByteArray>();
    http_request::Options options;
    options.limits = {.whole = 30s, .headers = 10s, .stall = 10s};
    options.skipNon200Body = true;
    options.onHeaders = [](const http_request::Reply &r) {
        return r.declaredLength > kMaxBytes ? QStringLiteral("picture too large") : QString();
    };
    options.sink = [body](QByteArrayView chunk, const http_request::Reply &) {
        if (body->size() + chunk.size() > kMaxBytes) {
            return QStringLiteral("picture too large");
        }
        body->append(chunk.data(), chunk.size());
        return QString();
    };
    QFuture<http_request::Reply> asked = http_request::get(client(), url, {}, std::move(options));
    const http_request::Reply reply = co_await asked;
    if (!self) {
        co_return;
    }
    if (reply.failed() || reply.status != 200) {
        Diag::log(QStringLiteral("art fetch failed: ") + url.toDisplayString() + QStringLiteral(" (")
            + (reply.failed() ? reply.error : QString::number(reply.status)) + u')');
        self->_show(Phase::failed);
        co_return;
    }
    QFuture<QImage> decoding = QtConcurrent::run([bytes = *body, decodePx] { return decode(bytes, decodePx); });
    QImage picture = co_await decoding;
    if (!self) {
        co_return;
    }
    if (picture.isNull()) {
        Diag::log(QStringLiteral("art fetch failed: ") + url.toDisplayString() + QStringLiteral(" (not a picture)"));
        self->_show(Phase::failed);
        co_return;
    }
    self->_show(Phase::shown, std::move(picture));
}

void TdArt::paintEvent(QPaintEvent *)
{
    if (_phase != Phase::shown || _picture.isNull()) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF box = size();
    QSizeF drawn = QSizeF(_picture.size())
                       .scaled(box, _fit == Fit::cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    const QRectF target(
        (box.width() - drawn.width()) / 2, (box.height() - drawn.height()) / 2, drawn.width(), drawn.height());
    p.setClipRect(rect());
    p.drawImage(target, _picture);
}

}  // namespace tandrel
