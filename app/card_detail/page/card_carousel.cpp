// The card page's painted carousel.
#include "app/card_detail/page/card_carousel.h"

#include "app/market/collector/slab_frame_widgets.h"
#include "app/market/prices/card_detail.h"
#include "app/search/pixel_loader.h"
#include "app/search/td_art.h"
#include "app/shell/parts/hold_ripple.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// Width over height: _pageRect multiplies a height by it, so a plain card 500 high is 358 wide.
constexpr double kCardAspect = 0.716;

}  // namespace

// Everything shown follows from _pos, the fractional page position. A drag, a slide and a jump
// each change it, then have the near pictures loaded, the loader placed and a repaint queued;
// _settled holds the last whole page reached and changes only in _settle and setPages.
CardCarousel::CardCarousel(std::function<int()> initialPage, std::function<void(int)> onPage, QWidget *parent)
    : QWidget(parent)
    , _initialPage(std::move(initialPage))
    , _onPage(std::move(onPage))
{
    setObjectName(u"card-carousel"_s);
    _loader = new PixelLoader(40, this);
    _loader->setObjectName(u"card-page-loader"_s);
    _loader->hide();
    _slide = new QVariantAnimation(this);
    _slide->setDuration(220);
    _slide->setEasingCurve(QEasingCurve::OutCubic);
    connect(_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        _pos = value.toDouble();
        _ensureNear();
        _placeLoader();
        update();
    });
    // Pictures arrive in their own time: look again while any near page is still loading.
    _poll.setInterval(120);
    // The loader is placed and a repaint queued on the last tick too, after the timer has stopped;
    // without that the picture that just finished would not appear until something else caused a
    // paint.
    connect(&_poll, &QTimer::timeout, this, [this] {
        bool loading = false;
        for (TdArt *art : std::as_const(_arts))
            loading = loading || art->phase() == TdArt::Phase::loading;
        if (!loading)
            _poll.stop();
        _placeLoader();
        update();
    });
}

CardCarousel::~CardCarousel() = default;

void CardCarousel::setPages(int count, std::function<Page(int)> page, int decodePx)
{
    // A negative count becomes 0, which leaves the near range empty (0 to -1), so nothing is
    // loaded or painted.
    _count = std::max(0, count);
    _page = std::move(page);
    _decodePx = decodePx;
    // Pictures are kept by page number alone, and the same number can now mean another card, so
    // all go before _ensureNear fills the range again.
    for (TdArt *art : std::as_const(_arts))
        art->deleteLater();
    _arts.clear();
    _slabPage = -1;
    if (_slab)
        _slab->deleteLater();
    // The owner's answer is clamped: with 3 pages, 7 opens page 2, and with no pages the position
    // is 0.
    const int start = _initialPage ? _initialPage() : 0;
    _pos = std::clamp(start, 0, std::max(0, _count - 1));
    _settled = static_cast<int>(_pos);
    _ensureNear();
    _placeLoader();
    update();
}

// Neighbouring centres lie kViewport of the width apart. In a widget 500 wide that is 400, so at
// _pos 1.5 page 2 is centred at 250 + 0.5 * 400 = 450. The page callback is asked on each call,
// also while painting.
QRectF CardCarousel::_pageRect(int page) const
{
    const double pageW = kViewport * width();
    const double centre = width() / 2.0 + (page - _pos) * pageW;
    const bool slab = _page && _page(page).slab.has_value();
    const double aspect = slab ? card_detail::kSlabAspect : kCardAspect;
    // The tighter side decides. With a height of 600 and 400 per page, a card may be min(584, 376
    // / 0.716 = 525) high, so the width limits it. The floor of 1 keeps a tiny widget from giving
    // an empty or negative rectangle.
    const double h = std::max(1.0, std::min(height() - 16.0, (pageW - 24) / aspect));
    const double w = h * aspect;
    return {centre - w / 2, (height() - h) / 2, w, h};
}

void CardCarousel::_ensureNear()
{
    if (!_page)
        return;
    // One page beyond each page in view is kept: at _pos 1.0 that is 0 to 2, at 1.5 it is 0 to 3,
    // cut to the pages there are.
    const int lo = std::max(0, static_cast<int>(std::floor(_pos)) - 1);
    const int hi = std::min(_count - 1, static_cast<int>(std::ceil(_pos)) + 1);
    for (auto it = _arts.begin(); it != _arts.end();) {
        if (it.key() < lo || it.key() > hi) {
            it.value()->deleteLater();
            it = _arts.erase(it);
        } else {
            ++it;
        }
    }
    for (int i = lo; i <= hi; ++i) {
        if (_arts.contains(i))
            continue;
        const Page page = _page(i);
        // Such a page gets no entry in _arts, which _placeLoader takes as still waiting.
        if (!page.image || page.image->isEmpty())
            continue;
        const QRectF rect = _pageRect(i);
        auto *art = new TdArt(
            *page.image, rect.width(), rect.height(), _decodePx, TdArt::Fit::contain, false, nullptr, nullptr, this);
        // The view only loads and holds the picture; paintEvent draws it, so it must stay hidden
        // or it would cover the painting.
        art->hide();
        _arts.insert(i, art);
        _poll.start();
    }
}

void CardCarousel::_placeLoader()
{
    // The nearest page gets the loader, so it changes pages halfway through a drag. The overshoot
    // of 0.3 at either end still rounds to a real page.
    const int current = page();
    bool waiting = _count > 0;
    if (TdArt *art = _arts.value(current))
        waiting = art->phase() == TdArt::Phase::loading;
    _loader->setVisible(waiting);
    if (waiting) {
        const QRectF rect = _pageRect(current);
        _loader->move(int(rect.center().x() - 20), int(rect.center().y() - 20));
        _loader->raise();
    }
}

// Null until the page's view has its picture in hand; paintEvent skips such a page.
QPixmap CardCarousel::_pictureOf(int page)
{
    TdArt *art = _arts.value(page);
    if (!art || art->phase() != TdArt::Phase::shown || art->picture().isNull())
        return {};
    const QPixmap picture = QPixmap::fromImage(art->picture());
    const Page info = _page(page);
    if (!info.slab)
        return picture;
    // The slab is drawn once per picture and size, then painted like any page.
    const QRectF rect = _pageRect(page);
    const qint64 key = picture.cacheKey() ^ (qint64(rect.width()) << 32) ^ qint64(rect.height());
    if (_slabPage == page && _slabKey == key && !_slabPixmap.isNull())
        return _slabPixmap;
    if (_slab)
        _slab->deleteLater();
    auto *label = new QLabel;
    label->setPixmap(picture);
    label->setScaledContents(true);
    SlabFrame *frame = slab_frame::slabOfCopy(label, info.slab->first, info.slab->second, this);
    frame->setObjectName(u"card-page-slab"_s);
    frame->resize(rect.size().toSize());
    frame->hide();
    _slab = frame;
    _slabPixmap = frame->grab();
    _slabPage = page;
    _slabKey = key;
    return _slabPixmap;
}

void CardCarousel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The same range as in _ensureNear, so the pages painted here are those kept loaded.
    const int lo = std::max(0, static_cast<int>(std::floor(_pos)) - 1);
    const int hi = std::min(_count - 1, static_cast<int>(std::ceil(_pos)) + 1);
    for (int i = lo; i <= hi; ++i) {
        const QPixmap picture = _pictureOf(i);
        if (picture.isNull())
            continue;
        // Distance from the current position, at most one page either way: at _pos 1.25, page 1
        // gets -0.25, page 2 gets 0.75 and page 3 gets 1 instead of 1.75.
        const double d = std::clamp(i - _pos, -1.0, 1.0);
        const QRectF rect = _pageRect(i);
        p.save();
        p.setOpacity(card_detail::carouselOpacity(d));
        // The origin moves to the page's centre before the turn, so the page rotates about itself.
        // The clip is set after both and turns with it.
        p.translate(rect.center());
        p.rotate(card_detail::carouselTurn(d) * 180.0 / M_PI);
        const QRectF local(-rect.width() / 2, -rect.height() / 2, rect.width(), rect.height());
        QPainterPath clip;
        clip.addRoundedRect(local, 10, 10);
        p.setClipPath(clip);
        const QSizeF fitted = QSizeF(picture.size()).scaled(local.size(), Qt::KeepAspectRatio);
        p.drawPixmap(QRectF(-fitted.width() / 2, -fitted.height() / 2, fitted.width(), fitted.height()), picture,
            QRectF(picture.rect()));
        p.restore();
    }
}

void CardCarousel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // A slide stopped before its end does not emit finished, so _settle is not run and _settled
    // still names the page the slide left.
    _slide->stop();
    _pressed = true;
    _moved = false;
    _held = false;
    _pressX = event->position().x();
    _pressPos = _pos;
    if (_onHold) {
        // Made once, on the first press with a hold action set; the handler reads _onHold when it
        // fires, so a later setOnHold needs no new timer.
        if (!_hold) {
            _hold = new QTimer(this);
            _hold->setSingleShot(true);
            _hold->setInterval(
                int(std::chrono::duration_cast<std::chrono::milliseconds>(HoldRippleState::kHoldTime).count()));
            connect(_hold, &QTimer::timeout, this, [this] {
                if (!_pressed || _moved || !_onHold)
                    return;
                // Set before the call, so a release delivered while the action runs already counts
                // as the end of a hold.
                _held = true;
                _onHold();
            });
        }
        _hold->start();
    }
}

void CardCarousel::mouseMoveEvent(QMouseEvent *event)
{
    if (!_pressed || width() <= 0)
        return;
    const double dx = event->position().x() - _pressX;
    // Up to 6 pixels the page follows the pointer but the press still counts as a tap or hold.
    // Once passed, it stays a drag even if the pointer comes back.
    if (std::abs(dx) > 6) {
        _moved = true;
        if (_hold)
            _hold->stop();
    }
    // Measured from the press, not from the last move. Dragging left raises the position: 100
    // pixels in a widget 500 wide is 0.25 of a page.
    _pos = std::clamp(_pressPos - dx / (kViewport * width()), -0.3, std::max(0, _count - 1) + 0.3);
    _ensureNear();
    _placeLoader();
    update();
}

void CardCarousel::mouseReleaseEvent(QMouseEvent *event)
{
    if (!_pressed)
        return;
    _pressed = false;
    if (_hold)
        _hold->stop();
    if (_held) {
        _held = false;
        return;
    }
    int target = _settled;
    if (_moved) {
        const double moved = _pos - _pressPos;
        // One page at most, however far the drag went. At a width of 500 the limit of 0.15 is 60
        // pixels; a shorter drag slides back.
        target = std::abs(moved) > 0.15 ? _settled + (moved > 0 ? 1 : -1) : _settled;
    } else {
        // A tap on a page beside the current one goes there.
        const double x = event->position().x();
        if (x < _pageRect(_settled).left())
            target = _settled - 1;
        else if (x > _pageRect(_settled).right())
            target = _settled + 1;
    }
    // May be -1 or past the last page here; animateTo clamps it.
    animateTo(target);
}

void CardCarousel::animateTo(int page)
{
    page = std::clamp(page, 0, std::max(0, _count - 1));
    _slide->stop();
    _slide->setStartValue(_pos);
    _slide->setEndValue(double(page));
    // The previous target's handler goes first, or the end of this slide would settle on the old
    // page as well.
    disconnect(_slide, &QVariantAnimation::finished, this, nullptr);
    connect(_slide, &QVariantAnimation::finished, this, [this, page] { _settle(page); });
    _slide->start();
}

void CardCarousel::jumpTo(int page)
{
    _slide->stop();
    _pos = std::clamp(page, 0, std::max(0, _count - 1));
    _ensureNear();
    // The same end as a finished slide: _onPage runs if the page differs from the settled one.
    _settle(static_cast<int>(_pos));
}

void CardCarousel::_settle(int page)
{
    _pos = page;
    _placeLoader();
    update();
    if (page != _settled) {
        // Recorded before the owner is told, so a call back into the carousel from _onPage starts
        // from the new page. Coming back to the same page tells nothing.
        _settled = page;
        if (_onPage)
            _onPage(page);
    }
}

void CardCarousel::resizeEvent(QResizeEvent *)
{
    // The page stays; the pictures are laid out again for the new size.
    _slabPage = -1;
    // Painted pages get their rectangles again at the next paint; the loader is a real child
    // widget and has to be moved.
    _placeLoader();
}

}  // namespace tandrel
