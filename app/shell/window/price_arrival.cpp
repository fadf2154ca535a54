// The arrival fly-in of new prices.
#include "app/shell/window/price_arrival.h"

#include "app/binders/store/binder_store.h"
#include "app/packs/updates/pack_install_flow.h"
#include "app/shell/parts/sprite_loop.h"
#include "app/shell/window/price_status_view.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// The fly-in's name for assistive technology; Qt 6.4 has no live region, so its start raises an alert.
const QString kPriceArrivalName = u"Prices updated"_s;

}  // namespace

// Plays the fly-in once on a see-through layer over the window. The go notifier or the layer's
// Show event leads to _maybePlay, which draws the badge into a pixmap and starts the run. Each
// value of the run goes through _tick, which stores the progress and asks for a repaint of the
// area the frame touches. _tick, _paintedBox and paintEvent share the progress and the landing
// place, and the last two must call arrivalFrame with the same arguments or the repainted area
// would not match the picture. At the end the layer hides and calls the completion.
PriceArrival::PriceArrival(PriceStatus &status, std::shared_ptr<Notifier<bool>> go, bool reducedMotion,
    std::function<void()> done, QString glowPath, QWidget *parent)
    : QWidget(parent)
    , _status(&status)
    , _go(std::move(go))
    , _reduced(reducedMotion)
    , _done(std::move(done))
    , _glowPath(std::move(glowPath))
{
    setObjectName(u"price-arrival"_s);
    setAccessibleName(kPriceArrivalName);
    // The layer fills the window, so without this it would swallow the clicks meant for the
    // widgets below it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    _run.setStartValue(0.0);
    _run.setEndValue(1.0);
    _run.setDuration(price_status_view::kRunMs);
    connect(&_run, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { _tick(v.toDouble()); });
    connect(&_run, &QVariantAnimation::finished, this, [this] {
        _tick(1.0);
        hide();
        if (_done) {
            // A copy: the completion removes this layer.
            const std::function<void()> done = _done;
            done();
        }
    });
    // The listener sits on a shared notifier that may outlive this widget, so the destructor
    // removes it by the number kept here.
    if (_go) {
        QPointer<PriceArrival> self(this);
        _goListener = _go->addListener([self](const bool &on) {
            if (on && self) {
                self->_maybePlay();
            }
        });
    }
    _resolveGlow();
}

// Stopping the run by hand does not emit finished, so the completion is not called for a layer
// destroyed midway.
PriceArrival::~PriceArrival()
{
    if (_go) {
        _go->removeListener(_goListener);
    }
    _run.stop();
}

// Decodes the glow at the device pixel width needed now: 228 at a ratio of 1, 342 at 1.5. The
// width is remembered before anything is read, so an empty path or a failed decode is not tried
// again until the ratio changes.
void PriceArrival::_resolveGlow()
{
    const int width = int(std::ceil(228 * devicePixelRatioF()));
    if (width == _glowWidth) {
        return;
    }
    _glowWidth = width;
    _glow = QImage();
    if (_glowPath.isEmpty()) {
        return;
    }
    QImageReader reader(_glowPath);
    const QSize natural = reader.size();
    // Keeps the picture's proportions, so one of 400 by 200 becomes 228 by 114 at a ratio of 1. If
    // the reader cannot tell the size beforehand, a square is assumed.
    const int height = natural.isValid() && natural.width() > 0
        ? int(std::ceil(double(width) * natural.height() / natural.width()))
        : width;
    reader.setScaledSize(QSize(width, height));
    // A glow that does not decode is left out; the badge flies alone.
    _glow = reader.read();
}

bool PriceArrival::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::ScreenChangeInternal:
        _resolveGlow();
        // Covers a go that was already true when the layer appears. If the listener got there
        // first, _played makes this call do nothing.
        if (_go && _go->value()) {
            _maybePlay();
        }
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void PriceArrival::_maybePlay()
{
    if (_played || !_go || !_go->value()) {
        return;
    }
    // Set before any other work and not cleared again, so a later go or Show cannot start a second
    // run.
    _played = true;
    const qreal dpr = devicePixelRatioF();
    const int side = int(std::ceil(price_status_view::kCentreSize * dpr));
    _badge = QPixmap(side, side);
    // A new pixmap has undefined content, and the area around the badge must stay clear.
    _badge.fill(Qt::transparent);
    {
        QPainter p(&_badge);
        price_status_view::paintPriceBadge(
            p, QSizeF(side, side), _status ? price_status_view::statusColour(*_status) : price_status_view::kCurrent);
    }
    // Set only after painting, so the badge above is drawn in plain device pixels over the full
    // side. The inner scope has ended the painter by then.
    _badge.setDevicePixelRatio(dpr);
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
    // An invalid clock makes the first tick start the measurement, so the time before the run is
    // not counted as a frame.
    _frameClock.invalidate();
    _t = 0;
    _run.start();
    update();
}

void PriceArrival::seek(double t)
{
    // Paused so that the run's own timer does not overwrite the chosen moment. The direct repaint
    // puts it on screen before this returns.
    _run.pause();
    _tick(t);
    repaint();
}

void PriceArrival::_tick(double t)
{
    // Gaps between the run's own frames (from its first frame on).
    if (_frameClock.isValid()) {
        // With ticks at 0, 16 and 50 ms the gaps are 16 and 34, and 34 is kept.
        _longestFrame = std::max(_longestFrame, _frameClock.restart());
    } else if (_run.state() == QAbstractAnimation::Running) {
        _frameClock.start();
    }
    _t = t;
    // The landing place is looked up once, at the first tick past the hold, so the target does not
    // shift during the flight. It stays empty when the status is gone or gives no rectangle.
    if (!_landingFixed && t >= price_status_view::kHoldPart) {
        _landingFixed = true;
        _landing = _status ? _status->_restingRectIn(this) : std::nullopt;
    }
    // Only where the badge and its glow were and are now: the layer is see-through, so a repaint of
    // all of it would repaint the whole window under it on every frame.
    const QRect now = _paintedBox();
    update(QRegion(now) + QRegion(_lastBox));
    _lastBox = now;
}

QRect PriceArrival::_paintedBox() const
{
    const price_status_view::ArrivalFrame frame
        = price_status_view::arrivalFrame(_t, _reduced, QSizeF(size()), 0, _landing);
    // The turned glow square reaches half its diagonal from the centre.
    const double reach = frame.rect.width() * std::sqrt(2.0) + 2;
    const QPointF c = frame.rect.center();
    return QRectF(c.x() - reach, c.y() - reach, 2 * reach, 2 * reach)
        .toAlignedRect()
        .united(frame.rect.toAlignedRect());
}

void PriceArrival::paintEvent(QPaintEvent *)
{
    if (!_played || _badge.isNull()) {
        return;
    }
    const price_status_view::ArrivalFrame frame
        = price_status_view::arrivalFrame(_t, _reduced, QSizeF(size()), 0, _landing);
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (frame.glowOpacity > 0 && !_glow.isNull()) {
        const double side = frame.rect.width() * 2;
        // The glow goes first so the badge lies on top of it. Moving the origin to the centre
        // makes it turn in place, and the restore keeps that turn off the badge.
        p.save();
        p.setOpacity(frame.glowOpacity);
        p.translate(frame.rect.center());
        p.rotate(frame.glowTurn * 180.0 / 3.14159265358979323846);
        p.drawImage(QRectF(-side / 2, -side / 2, side, side), _glow);
        p.restore();
    }
    p.setOpacity(frame.badgeOpacity);
    p.drawPixmap(frame.rect, _badge, QRectF(_badge.rect()));
}

PriceArrivalEntry::PriceArrivalEntry(PriceStatus &status, std::shared_ptr<Notifier<bool>> go, bool reducedMotion,
    std::function<void()> done, QString glowPath)
    : _status(&status)
    , _go(std::move(go))
    , _reduced(reducedMotion)
    , _done(std::move(done))
    , _glowPath(std::move(glowPath))
{
}

// Gives no layer when the status was destroyed before the overlay was built. The new layer is a
// child of root and gets copies of the entry's values.
QWidget *PriceArrivalEntry::buildLayer(QWidget *root)
{
    if (!_status) {
        return nullptr;
    }
    return new PriceArrival(*_status, _go, _reduced, _done, _glowPath, root);
}

PriceArrival *PriceArrivalEntry::arrival() const
{
    return dynamic_cast<PriceArrival *>(layer());
}

namespace price_arrival {

PriceStatus::EntryFactory entryFactory(QString glowPath)
{
    // The path is captured by value and copied into each entry, so one factory can make several.
    return [glowPath](PriceStatus &status, std::shared_ptr<Notifier<bool>> go, bool reducedMotion,
               std::function<void()> done) -> std::shared_ptr<OverlayEntry> {
        return std::make_shared<PriceArrivalEntry>(status, std::move(go), reducedMotion, std::move(done), glowPath);
    };
}

// The store is kept as a plain pointer and read each time the test runs, so binders added later
// count, but the store must outlive that use. The pricesLanded hook is a single shared slot, so
// the shell wired last receives the landings. Once its status is destroyed they go to
// PriceStatus::instance().
void wireShell(PriceStatus &status, BinderStore *store, QString glowPath)
{
    status.hasMagicBinder = [store] {
        if (store == nullptr) {
            return false;
        }
        for (const auto &binder : store->binders()) {
            if (binder && binder->game() == u"mtg"_s) {
                return true;
            }
        }
        return false;
    };
    status.setShellHooks([](ScreenContext &context) { return motionOff(context); }, entryFactory(std::move(glowPath)));
    // The stale-pack refresh's landings go to the status this shell shows.
    pack_install_flow::pricesLanded = [held = QPointer<PriceStatus>(&status)](ScreenContext &screen) {
        (held ? *held : PriceStatus::instance()).pricesLanded(screen);
    };
}

// Looks beside the program, then one directory up: for /opt/t/bin the second try is
// /opt/t/assets/fx/price_glow.webp. If neither exists the first path is returned anyway, its image
// fails to load, and the badge flies without a glow.
QString shippedGlowPath()
{
    const QString base = QCoreApplication::applicationDirPath();
    for (const QString &candidate : {base + u"/assets"_s, base + u"/../assets"_s}) {
        const QString path = candidate + u"/fx/price_glow.webp"_s;
        if (QFileInfo::exists(path)) {
            return QDir::cleanPath(path);
        }
    }
    return base + u"/assets/fx/price_glow.webp"_s;
}

}  // namespace price_arrival

}  // namespace tandrel
