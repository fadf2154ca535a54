/*
 * Takes a binder from the wish to share it to a sheet with its code, and supplies the small
 * widgets share screens show. shareBinderFlow refuses or asks first, creates the share under a
 * modal wait and hands the result to ShareCreatedSheet, which redraws itself whole from two state
 * flags. The coroutines can outlive the page or sheet they serve, so after an await they test a
 * QPointer before touching it again. ShareTicker drives ShareCountdown through a callback that
 * both draws and returns the delay to the next draw.
 */
#include "app/sharing/share_sheet.h"

#include "app/market/cart/cart_service.h"
#include "app/search/pixel_loader.h"
#include "app/share/share_countdown.h"
#include "app/share/share_qr.h"
#include "app/share/share_screen_rules.h"
#include "app/share/shared_with_me.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/theme.h"
#include "app/shell/kit/toasts.h"

#include <QClipboard>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

void ShareServices::require() const
{
    if (!client)
        throw std::invalid_argument("the share screens have no share client");
    if (!tray)
        throw std::invalid_argument("the share screens have no Tray");
}

ShareServices defaultShareServices()
{
    return {&BinderShareClient::instance(), &CartService::instance()};
}

ShareTextLine::ShareTextLine(QString text, const QFont &font, QColor colour, QWidget *parent)
    : QLabel(parent)
    , _full(std::move(text))
{
    setTextFormat(Qt::PlainText);
    setFont(font);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, colour);
    setPalette(pal);
    setMinimumWidth(40);
    // Ignored makes the layout disregard the width hint, which changes with every cut; otherwise a
    // long text would widen its row. The minimum of 40 still holds.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setToolTip(_full);
    setText(_full);
}

void ShareTextLine::setFull(QString text)
{
    if (text == _full)
        return;
    _full = std::move(text);
    setToolTip(_full);
    // A new text brings no resize of its own, so it is cut here to the present width.
    setText(fontMetrics().elidedText(_full, Qt::ElideRight, width()));
}

// --- ShareTicker ---

ShareTicker::ShareTicker(QWidget *label, Redraw redraw)
    : QObject(label)
    , _label(label)
    , _redraw(std::move(redraw))
    , _timer(new QTimer(this))
{
    _timer->setSingleShot(true);
    connect(_timer, &QTimer::timeout, this, [this] {
        if (_label->isVisible())
            _drawAndSchedule();
    });
    label->installEventFilter(this);
    // The callback already runs inside this constructor, so whatever it captures must be ready
    // before the ticker is made.
    _drawAndSchedule();
}

bool ShareTicker::armed() const
{
    return _timer->isActive();
}

void ShareTicker::restart()
{
    _timer->stop();
    _drawAndSchedule();
}

bool ShareTicker::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _label) {
        if (event->type() == QEvent::Show)
            restart();
        else if (event->type() == QEvent::Hide)
            _timer->stop();
    }
    return QObject::eventFilter(watched, event);
}

void ShareTicker::_drawAndSchedule()
{
    // With an empty answer the timer is left stopped, which ends the ticking until restart is
    // called.
    if (const std::optional<std::chrono::milliseconds> next = _redraw())
        _timer->start(*next);
}

void ShareTextLine::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    // The cut starts from _full and not from the text on show, so a line made wider gets its lost
    // characters back.
    setText(fontMetrics().elidedText(_full, Qt::ElideRight, width()));
}

// --- RasterQrImage ---

RasterQrImage::RasterQrImage(QString text, int size, QWidget *parent)
    : QWidget(parent)
    , _text(std::move(text))
    , _size(size)
{
    setObjectName(u"share-qr"_s);
    setAccessibleName(u"QR code of the share link"_s);
    // Ten pixels of white on each side: size 220 makes a widget of 240 by 240.
    setFixedSize(sizeHint());
    // The watcher is a child of the widget and reports in the widget's thread. If the widget goes
    // first the watcher goes with it, and the handler below never runs on a dead object.
    auto *watcher = new QFutureWatcher<std::optional<QByteArray>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        const std::optional<QByteArray> bytes = watcher->result();
        watcher->deleteLater();
        if (!bytes)
            return;
        QImage image = QImage::fromData(*bytes, "PNG");
        if (image.isNull())
            return;
        // Bytes and picture are stored together, after the decode worked, so png() is filled
        // exactly when rendered() is true.
        _png = *bytes;
        _image = std::move(image);
        update();
    });
    // The future is set after the connect, so a result that comes quickly is not missed. The task
    // works on its own copy of the text and never touches the widget.
    watcher->setFuture(QtConcurrent::run([text = _text] { return share_qr::renderPng(text); }));
}

void RasterQrImage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, _size + 20, _size + 20);
    QPainterPath rounded;
    rounded.addRoundedRect(box, 12, 12);
    p.fillPath(rounded, Qt::white);
    const QRect inner(10, 10, _size, _size);
    if (_image.isNull()) {
        p.setPen(QColor(0x75, 0x79, 0x8C));
        p.setFont(kit::body());
        p.drawText(inner, Qt::AlignCenter, u"…"_s);
        return;
    }
    // Nearest-neighbour: the modules stay sharp at any scale.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(inner, _image);
}

// --- ShareCountdown ---

ShareCountdown::ShareCountdown(qint64 expiresAt, const QFont &font, QColor colour, QWidget *parent)
    : QLabel(parent)
    , _expiresAt(expiresAt)
    , _colour(colour)
{
    setObjectName(u"share-countdown"_s);
    setTextFormat(Qt::PlainText);
    setFont(font);
    // _ticker is still unassigned when this first runs, from within the ticker's constructor, so
    // neither the callback nor _redraw may use it.
    _ticker = new ShareTicker(this, [this]() -> std::optional<std::chrono::milliseconds> {
        _redraw();
        const qint64 left = _expiresAt - share_countdown::shareNowMs();
        if (left > 0)
            return share_countdown::nextShareTick(left);
        return std::nullopt;
    });
}

void ShareCountdown::setExpiresAt(qint64 expiresAt)
{
    if (expiresAt == _expiresAt)
        return;
    _expiresAt = expiresAt;
    // The pending tick was timed for the old expiry, and a countdown that had run out has none at
    // all; restart serves both.
    _ticker->restart();
}

bool ShareCountdown::armed() const
{
    return _ticker->armed();
}

bool ShareCountdown::expired() const
{
    return share_countdown::shareNowMs() >= _expiresAt;
}

void ShareCountdown::_redraw()
{
    const qint64 now = share_countdown::shareNowMs();
    setText(shared_with_me::timeLeftLabel(_expiresAt, now));
    QPalette pal = palette();
    // Set at every draw and not just at expiry: a later expiry given to a red label must bring
    // _colour back.
    pal.setColor(QPalette::WindowText, now >= _expiresAt ? kit::kDanger : _colour);
    setPalette(pal);
}

// --- ShareCreatedSheet ---

ShareCreatedSheet::ShareCreatedSheet(MyShare share, ShareServices services, QWidget *parent)
    : QWidget(parent)
    , _share(std::move(share))
    , _services(services)
    , _column(new QVBoxLayout(this))
{
    _services.require();
    setObjectName(u"share-created-sheet"_s);
    _column->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

void ShareCreatedSheet::rebuild()
{
    // deleteLater and not delete, since a button inside the old content may have started the call
    // that led here.
    if (_content)
        _content->deleteLater();
    auto *content = new QWidget(this);
    _content = content;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *title = kit::textLabel(u"Sharing \""_s + _share.binderName + u"\""_s, kit::headline(), kit::kInk);
    title->setObjectName(u"share-created-title"_s);
    column->addWidget(title);
    auto *status = kit::textLabel(_state.stopped ? u"This share has been stopped — the code no longer works."_s
                                                 : u"Anyone with the code below can view this list until it expires."_s,
        kit::body(), kit::kInk55);
    status->setObjectName(u"share-created-status"_s);
    column->addWidget(status);
    if (!_state.stopped) {
        const QString link = binder_share::shareLink(_share.code);
        column->addWidget(new RasterQrImage(link, 220), 0, Qt::AlignHCenter);
        auto *code = kit::textLabel(binder_share::formatShareCode(_share.code), kit::font(32, 600, 4), kit::kInk);
        code->setObjectName(u"share-created-code"_s);
        code->setAlignment(Qt::AlignHCenter);
        column->addWidget(code);
        auto *linkRow = new QHBoxLayout;
        auto *linkLine = new ShareTextLine(link, kit::body(), kit::kInk55);
        linkLine->setObjectName(u"share-created-link"_s);
        linkRow->addWidget(linkLine, 1);
        QPointer<ShareCreatedSheet> self(this);
        auto *copy = new TdButton(
            u"Copy"_s,
            [self, link] {
                QGuiApplication::clipboard()->setText(link);
                if (self)
                    theme::tdToastOver(self, u"Link copied"_s);
            },
            TdButtonKind::secondary, 36);
        copy->setObjectName(u"share-created-copy"_s);
        linkRow->addWidget(copy);
        column->addLayout(linkRow);
        auto *expires
            = kit::textLabel(u"Expires "_s + share_sheet::formatShareDateMs(_share.expires), kit::body(), kit::kInk);
        expires->setObjectName(u"share-created-expires"_s);
        column->addWidget(expires);
        std::function<void()> stop;
        // While a revoke is under way the button is given an empty function, so another press has
        // nothing to start.
        if (!_state.stopping) {
            stop = [self] {
                if (self)
                    QCoro::connect(self->_stopSharing(), self.data(), [] {});
            };
        }
        auto *stopButton
            = new TdButton(_state.stopping ? u"Stopping…"_s : u"Stop sharing"_s, stop, TdButtonKind::secondary);
        stopButton->setObjectName(u"share-created-stop"_s);
        column->addWidget(stopButton, 0, Qt::AlignLeft);
    }
    // The stopped sheet keeps the height it opened with: its two lines stay at the top.
    column->addStretch(1);
    _column->addWidget(content);
}

// _state is changed before each rebuild, because rebuild chooses what to show from it. After a
// failed revoke both flags are false again, so the code and a working stop button come back and
// the toast gives the reason.
QCoro::Task<void> ShareCreatedSheet::_stopSharing()
{
    if (_state.stopping || _state.stopped)
        co_return;
    const QPointer<ShareCreatedSheet> self(this);
    auto asking = theme::tdConfirm(this, u"The code stops working right away — nobody can open this list again."_s,
        u"Yes, stop sharing"_s, u"Stop sharing?"_s);
    const bool yes = co_await std::move(asking);
    if (!yes || !self)
        co_return;
    _state.stopping = true;
    rebuild();
    BinderShareClient *client = _services.client;
    auto stopping = client->revoke(_share.code);
    const ShareResult<ShareDone> done = co_await std::move(stopping);
    if (!self)
        co_return;
    _state.stopping = false;
    if (done.ok()) {
        _state.stopped = true;
        rebuild();
        theme::tdToastOver(this, u"Stopped sharing this binder"_s);
    } else {
        rebuild();
        theme::tdToastOver(this, done.error->message);
    }
}

namespace share_sheet {

QWidget *showSharingProgress(QWidget *context)
{
    QWidget *root = context ? context->window() : nullptr;
    if (!root)
        return nullptr;
    // Neither a tap nor the back key closes this modal, so the caller must call finish on every
    // way out or the window stays covered.
    auto *modal = new KitModal(root, {.maxWidth = 280, .barrierDismisses = false, .refusesPop = true});
    modal->setObjectName(u"share-progress"_s);
    auto *row = new QHBoxLayout;
    row->addWidget(new PixelLoader(16));
    auto *line = kit::textLabel(u"Sharing…"_s, kit::body(), kit::kInk);
    line->setObjectName(u"share-progress-text"_s);
    row->addWidget(line, 1);
    modal->body()->addLayout(row);
    return modal;
}

QCoro::Task<void> shareBinderFlow(QWidget *context, std::shared_ptr<Binder> binder, ShareServices services)
{
    services.require();
    if (!context || !binder)
        co_return;
    const QPointer<QWidget> page(context);
    // Tested afresh at each call: a page that still exists but is hidden counts as gone.
    const auto shown = [page] { return page && page->isVisible(); };
    // The refusal comes before the consent question, so nobody is asked to agree to a share that
    // cannot be made.
    if (const std::optional<QString> refusal = shareRefusal(shareableRows(*binder))) {
        theme::tdToastOver(context, *refusal);
        co_return;
    }
    auto asking = theme::tdConfirm(context, kConsent, u"Share"_s, kConsentTitle);
    const bool yes = co_await std::move(asking);
    if (!yes || !shown())
        co_return;
    // The wait lies on the window, which outlives the page: it closes whatever the page does meanwhile.
    const QPointer<QWidget> progress(showSharingProgress(context));
    const QPointer<QWidget> window(context->window());
    ShareResult<MyShare> made;
    // The wait must come down on failure too, and the error is then rethrown to whoever awaits the
    // flow. The casts hold because showSharingProgress makes nothing but a KitModal.
    try {
        auto creating = services.client->create(*binder);
        made = co_await std::move(creating);
    } catch (...) {
        if (progress)
            static_cast<KitModal *>(progress.data())->finish(std::nullopt);
        throw;
    }
    if (progress)
        static_cast<KitModal *>(progress.data())->finish(std::nullopt);
    // By now the share may exist. Leaving the page does not revoke it; just the sheet or the error
    // goes unseen.
    if (!shown())
        co_return;
    if (!made.ok()) {
        theme::tdToastOver(page, made.error->message);
        co_return;
    }
    const MyShare share = *made.value;
    // The builder holds its own copies of share and services, and adding the parentless sheet to
    // the modal's layout gives it its parent.
    auto showing = theme::showTdSheet(
        [share, services](KitModal &, QVBoxLayout &body) { body.addWidget(new ShareCreatedSheet(share, services)); },
        page);
    co_await std::move(showing);
}

}  // namespace share_sheet

}  // namespace tandrel
