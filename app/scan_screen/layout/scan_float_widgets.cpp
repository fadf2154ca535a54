/*
 * Places, paints and animates the widgets that float over a scan viewfinder. The layer holds one
 * view per slot, turns each view's size hint and the current lift into a target rectangle, jumps
 * or glides the view there, and then cuts its own mask to the views' geometry. The painted widgets
 * measure in sizeHint with the same fonts that paintEvent draws with, so a text change needs a new
 * layout as well as a repaint. Fades drive a graphics opacity effect from a variant animation, and
 * glides drive setGeometry the same way. Size reports and banner placement after a resize are
 * queued to the event loop, so they run once the current layout work is done.
 */
#include "app/scan_screen/layout/scan_float_widgets.h"

#include "app/scan_screen/layout/viewfinder_widget.h"
#include "app/shell/kit/kit_colors.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// Rounds position and size separately, so a view gliding through fractional positions keeps its
// pixel size. Left 10.4 with width 20.4 gives 10 and 20; rounding both edges would give 10 and 31,
// a width of 21.
QRect rounded(const QRectF &r)
{
    return QRect(int(std::lround(r.left())), int(std::lround(r.top())), int(std::lround(r.width())),
        int(std::lround(r.height())));
}

// The value band's pieces and gaps: kicker 8 money 8 count 6 chip (6 tally).
constexpr double kBandPadX = 12;
constexpr double kBandHeight = 34;
constexpr double kChipPadX = 6;

QFont bandFont(double px, int weight)
{
    return kit::font(px, weight);
}

}  // namespace

// ---------------------------------------------------------------- the size probe

SizeProbe::SizeProbe(QWidget *child, Callback onSize, QWidget *parent)
    : QWidget(parent)
    , _child(child)
    , _onSize(std::move(onSize))
{
    // Without margins or spacing the probe's own size is the room given to the child, which is
    // what lets _check read size() on the probe itself.
    auto *wrap = new QVBoxLayout(this);
    wrap->setContentsMargins(0, 0, 0, 0);
    wrap->setSpacing(0);
    if (_child)
        wrap->addWidget(_child);
    // Copied once: a child that changes this attribute later leaves the probe as it was.
    setAttribute(Qt::WA_TransparentForMouseEvents, _child && _child->testAttribute(Qt::WA_TransparentForMouseEvents));
}

QSize SizeProbe::sizeHint() const
{
    // Without a child the invalid size tells a parent layout that there is no preference.
    return _child ? _child->sizeHint() : QSize();
}

void SizeProbe::resizeEvent(QResizeEvent *)
{
    _check();
}

void SizeProbe::_check()
{
    // Compares with the last size noted, which may still be waiting for its callback, so
    // reported() can run ahead of what _onSize has been told.
    const QSizeF now = size();
    if (_reported && *_reported == now)
        return;
    _reported = now;
    // One pending report is enough, because the timer reads _reported when it fires: widths of
    // 100, 120 and 140 within one frame are reported once, as 140.
    if (_queued)
        return;
    // After the frame in progress: the report may rebuild the page.
    _queued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the callback runs, so a resize caused by the callback can queue a report
        // of its own. The timer has the probe as context and is dropped if the probe is destroyed
        // first.
        _queued = false;
        if (_onSize && _reported)
            _onSize(*_reported);
    });
}

// ---------------------------------------------------------------- the yield fade

YieldFade::YieldFade(QWidget *target)
    : QObject(target)
    , _target(target)
    , _effect(new QGraphicsOpacityEffect(target))
    , _anim(new QVariantAnimation(this))
    , _deaf(target->testAttribute(Qt::WA_TransparentForMouseEvents))
{
    _effect->setOpacity(1);
    // No offscreen pass while fully shown.
    _effect->setEnabled(false);
    // The target takes ownership of the effect, and any graphics effect it had before is deleted.
    // A widget can therefore carry either this fade or another effect, not both.
    target->setGraphicsEffect(_effect);
    _anim->setDuration(kYieldFadeMs);
    connect(_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        const double o = v.toDouble();
        _effect->setOpacity(o);
        _effect->setEnabled(o < 1);
    });
}

void YieldFade::setYielding(bool yielding)
{
    // Set ahead of the early return, so each call reasserts the pointer state even when the fade
    // has nothing to do. A target that was deaf at construction stays deaf after yielding ends.
    _target->setAttribute(Qt::WA_TransparentForMouseEvents, yielding || _deaf);
    if (yielding == _yielding)
        return;
    _yielding = yielding;
    _anim->stop();
    // Starts from the opacity on screen, so a reversed fade doesn't jump: turned back at 0.4, it
    // runs from 0.4 to 1, over the full duration.
    _anim->setStartValue(_effect->isEnabled() ? _effect->opacity() : 1.0);
    _anim->setEndValue(yielding ? 0.0 : 1.0);
    // Nobody would see a fade on a hidden target, so it takes the end state directly and is right
    // when next shown.
    if (!_target->isVisible()) {
        _effect->setOpacity(yielding ? 0 : 1);
        _effect->setEnabled(yielding);
        return;
    }
    _anim->start();
}

double YieldFade::opacity() const
{
    // A disabled effect draws the target at full strength, so it counts as 1 whatever opacity it
    // stores.
    return _effect->isEnabled() ? _effect->opacity() : 1.0;
}

// ---------------------------------------------------------------- the floating layer

ScanFloatLayer::ScanFloatLayer(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"scan-float-layer"_s);
    for (std::size_t i = 0; i < _anims.size(); ++i) {
        auto *anim = new QVariantAnimation(this);
        anim->setEasingCurve(scannerCurve());
        connect(anim, &QVariantAnimation::valueChanged, this, [this, i](const QVariant &v) {
            // The view is looked up at each step through a guarded pointer, so the animation
            // survives a view that was replaced or deleted elsewhere.
            if (QWidget *view = _views[i])
                view->setGeometry(rounded(v.toRectF()));
            // The mask has to follow each step of a glide, or the moving view would be clipped to
            // where it started.
            _applyMask();
        });
        _anims[i] = anim;
    }
    _applyMask();
}

void ScanFloatLayer::setView(ScanFloat slot, QWidget *view)
{
    const std::size_t i = std::size_t(slot);
    if (_views[i] == view)
        return;
    if (_views[i])
        _views[i]->deleteLater();
    _anims[i]->stop();
    _views[i] = view;
    // A null target marks the slot as fresh, so place() puts the new view straight into position
    // instead of gliding it from wherever it was.
    _targets[i] = QRectF();
    if (view) {
        // Changing the parent hides a widget, hence the explicit show() afterwards.
        view->setParent(this);
        view->show();
    }
    place();
}

void ScanFloatLayer::setLift(double lift, int durationMs)
{
    // Kept even when the lift is unchanged, since later place() calls use it too. Negative
    // durations become 0, which means no glide.
    _durationMs = std::max(0, durationMs);
    if (lift == _lift)
        return;
    _lift = lift;
    place();
}

void ScanFloatLayer::place()
{
    const QSizeF layer = size();
    for (const ScanFloatSlot &slot : scanFloatSlots()) {
        const std::size_t i = std::size_t(slot.slot);
        QWidget *view = _views[i];
        if (!view)
            continue;
        // The hint is raised to the view's minimum, then cut to its maximum, then to the layer: a
        // hint of 300 by 40 in a layer 200 wide becomes 200 by 40. An invalid hint of -1 ends up
        // at the minimum size.
        QSize hint = view->sizeHint().expandedTo(view->minimumSize()).boundedTo(view->maximumSize());
        hint = hint.boundedTo(size());
        const QRectF target = scanFloatRect(slot, layer, QSizeF(hint), _lift);
        const bool fresh = _targets[i].isNull();
        // A view already gliding to this target, or already resting on it, is left alone.
        // Restarting the glide would begin its duration anew at every call.
        if (target == _targets[i]
            && (_anims[i]->state() == QAbstractAnimation::Running || view->geometry() == rounded(target)))
            continue;
        _targets[i] = target;
        _anims[i]->stop();
        // Only a move glides; a view of a new size takes its place at once.
        if (fresh || _durationMs == 0 || !isVisible() || rounded(target).size() != view->size()) {
            view->setGeometry(rounded(target));
            continue;
        }
        _anims[i]->setDuration(_durationMs);
        // Starts from the current geometry, so a target that changes in mid-glide bends the
        // movement without a jump.
        _anims[i]->setStartValue(QRectF(view->geometry()));
        _anims[i]->setEndValue(target);
        _anims[i]->start();
    }
    // Table order is painting order.
    for (const QPointer<QWidget> &view : _views)
        if (view)
            view->raise();
    // Views placed directly, without an animation step, have not updated the mask yet.
    _applyMask();
}

void ScanFloatLayer::resizeEvent(QResizeEvent *)
{
    // A new viewfinder size moves the views at once.
    for (QVariantAnimation *anim : _anims)
        anim->stop();
    // Forgetting the targets makes every view fresh, so place() sets its geometry without a glide.
    for (QRectF &t : _targets)
        t = QRectF();
    place();
}

void ScanFloatLayer::_applyMask()
{
    // Tests isHidden() and not isVisible(), because children of a layer that is not on screen yet
    // are not visible but still belong in the mask.
    QRegion region;
    for (const QPointer<QWidget> &view : _views)
        if (view && !view->isHidden())
            region += view->geometry();
    // An empty mask would mean no mask: a single pixel off the layer lets everything through.
    if (region.isEmpty())
        region = QRegion(-1, -1, 1, 1);
    setMask(region);
}

// ---------------------------------------------------------------- the pace chip

ScanPaceChip::ScanPaceChip(double ratePerMin, QWidget *parent)
    : QWidget(parent)
    , _rate(ratePerMin)
{
    setObjectName(u"pace-chip"_s);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(rateText() + u" "_s + paceChipLabel());
}

void ScanPaceChip::setRate(double ratePerMin)
{
    if (ratePerMin == _rate)
        return;
    _rate = ratePerMin;
    setAccessibleName(rateText() + u" "_s + paceChipLabel());
    updateGeometry();
    update();
}

QSize ScanPaceChip::sizeHint() const
{
    const QFontMetrics big(bandFont(17, 600));
    const QFontMetrics small(bandFont(9, 600));
    // The wider of the two lines sets the width, with 10 px on either side. The 10 added to the
    // height is the 5 px above and below the text that paintEvent leaves.
    const int w = std::max(big.horizontalAdvance(rateText()), small.horizontalAdvance(paceChipLabel())) + 20;
    return {w, big.height() + small.height() + 10};
}

void ScanPaceChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kit::alpha(kit::kInk, 8));
    p.drawRoundedRect(QRectF(rect()), 8, 8);
    const QFont big = bandFont(17, 600);
    const QFont small = bandFont(9, 600);
    const int bigH = QFontMetrics(big).height();
    p.setPen(kit::kInk55);
    p.setFont(big);
    p.drawText(QRect(0, 5, width(), bigH), Qt::AlignCenter, rateText());
    p.setFont(small);
    p.drawText(QRect(0, 5 + bigH, width(), height() - 5 - bigH - 5), Qt::AlignHCenter | Qt::AlignTop, paceChipLabel());
}

// The chip is found by its object name among the direct children, so the caller keeps no pointer
// and can simply call this again for each change.
void syncPaceChip(QWidget *parent, std::optional<double> ratePerMin, const QRect &viewport)
{
    if (!parent)
        return;
    auto *chip = dynamic_cast<ScanPaceChip *>(parent->findChild<QWidget *>(u"pace-chip"_s, Qt::FindDirectChildrenOnly));
    if (!ratePerMin) {
        if (chip)
            chip->deleteLater();
        // Deletion waits for the event loop; hiding takes the chip off the screen now.
        if (chip)
            chip->hide();
        return;
    }
    if (!chip) {
        chip = new ScanPaceChip(*ratePerMin, parent);
        chip->show();
    }
    // The rate goes in before the size hint is read, since a longer number makes a wider chip.
    chip->setRate(*ratePerMin);
    const QSize hint = chip->sizeHint();
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. For a viewport of rows
    // 0 to 399 and a chip 40 high, the top is 399 + 1 - 10 - 40 = 350, leaving 10 px below.
    chip->setGeometry(viewport.left() + 10, viewport.bottom() + 1 - 10 - hint.height(), hint.width(), hint.height());
    chip->raise();
}

// ---------------------------------------------------------------- the value band

SessionMoney::SessionMoney(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setFont(bandFont(34, 700));
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, kit::kInk);
    setPalette(palette);
}

double SessionMoney::naturalWidth() const
{
    return QFontMetricsF(font()).horizontalAdvance(text());
}

double SessionMoney::scale() const
{
    const double natural = naturalWidth();
    const double room = contentsRect().width();
    // Text 200 wide in 150 px of room is drawn at 0.75. Negative room counts as 0, and empty text,
    // with no width to divide by, gives 1.
    return natural > room && natural > 0 ? std::max(0.0, room) / natural : 1.0;
}

QSize SessionMoney::minimumSizeHint() const
{
    // An unwrapped label would otherwise ask for its full text width as a minimum, and a layout
    // could not squeeze it.
    return {0, QLabel::minimumSizeHint().height()};
}

void SessionMoney::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    const QRectF box(contentsRect());
    const double s = scale();
    const QFontMetricsF metrics(font());
    // Scaled about the left edge's middle: the line stays left-aligned and centred in height.
    p.translate(box.left(), box.center().y());
    p.scale(s, s);
    // The origin is the vertical centre, so the baseline lies half the difference of ascent and
    // descent below it: 30 and 10 give a baseline at 10, with the line spanning -20 to 20.
    p.drawText(QPointF(0, (metrics.ascent() - metrics.descent()) / 2), text());
}

ScanValueBand::ScanValueBand(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"scan-value-band"_s);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ScanValueBand::setText(const ValueBandText &text)
{
    // Every field that is drawn or spoken must take part in this test, or a change in it alone
    // would not reach the screen.
    if (text.kicker == _text.kicker && text.headline == _text.headline && text.count == _text.count
        && text.game == _text.game && text.tally == _text.tally)
        return;
    _text = text;
    QString spoken = text.kicker + u" "_s + text.headline + u", "_s + text.count + u", "_s + text.game;
    if (text.tally)
        spoken += u", "_s + *text.tally;
    setAccessibleName(spoken);
    updateGeometry();
    update();
}

namespace {

// One run of text on the band, with its look and the space in front of it. A chip also gets a
// filled box and padding on both sides.
struct BandPiece {
    QString text;
    QFont font;
    QColor ink;
    double gapBefore = 0;
    bool chip = false;
};

// Both naturalWidth() and paintEvent() walk this list, which keeps the measured width and the
// painted line in agreement.
QList<BandPiece> bandPieces(const ValueBandText &t)
{
    QList<BandPiece> pieces {
        {t.kicker, bandFont(11, 700), kit::kAccent, 0, false},
        {t.headline, bandFont(17, 700), kit::kInk, 8, false},
        {t.count, bandFont(13, 400), kit::kInk55, 8, false},
        {t.game, bandFont(11, 600), kit::kTagInk, 6, true},
    };
    if (t.tally)
        pieces.append({*t.tally, bandFont(12, 400), kit::kInk55, 6, false});
    return pieces;
}

double pieceWidth(const BandPiece &piece)
{
    return QFontMetricsF(piece.font).horizontalAdvance(piece.text) + (piece.chip ? 2 * kChipPadX : 0);
}

}  // namespace

// Adds both paddings, the gaps and the pieces. With texts 60, 70, 50 and 40 wide and no tally: 24
// + 60 + (8 + 70) + (8 + 50) + (6 + 40 + 12) = 278.
double ScanValueBand::naturalWidth() const
{
    double w = 2 * kBandPadX;
    for (const BandPiece &piece : bandPieces(_text))
        w += piece.gapBefore + pieceWidth(piece);
    return w;
}

QSize ScanValueBand::sizeHint() const
{
    // Rounded up, so a band given its hint never has to shrink for a fraction of a pixel.
    return {int(std::ceil(naturalWidth())), int(kBandHeight)};
}

void ScanValueBand::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Rounded at the bottom only: the panel hangs from the viewfinder's top edge.
    const QRectF r(rect());
    QPainterPath plate;
    plate.moveTo(r.topLeft());
    plate.lineTo(r.topRight());
    plate.lineTo(r.right(), r.bottom() - 8);
    plate.quadTo(r.bottomRight(), QPointF(r.right() - 8, r.bottom()));
    plate.lineTo(r.left() + 8, r.bottom());
    plate.quadTo(r.bottomLeft(), QPointF(r.left(), r.bottom() - 8));
    plate.closeSubpath();
    p.fillPath(plate, kit::argb(0xE6141620));

    // The plate is already painted at full size; only the line shrinks, padding included. A
    // natural width of 300 in 240 px gives a scale of 0.8.
    const double natural = naturalWidth();
    const double scale = natural > width() && natural > 0 ? width() / natural : 1.0;
    // Moves the origin to the vertical centre, so pieces in different font sizes are each centred
    // on the same axis.
    p.translate(0, height() / 2.0);
    p.scale(scale, scale);
    double x = kBandPadX;
    for (const BandPiece &piece : bandPieces(_text)) {
        x += piece.gapBefore;
        const double w = pieceWidth(piece);
        const QFontMetricsF m(piece.font);
        if (piece.chip) {
            p.setPen(Qt::NoPen);
            p.setBrush(kit::kTagFill);
            p.drawRoundedRect(QRectF(x, -m.height() / 2 - 1, w, m.height() + 2), 6, 6);
        }
        p.setFont(piece.font);
        p.setPen(piece.ink);
        p.drawText(QPointF(x + (piece.chip ? kChipPadX : 0), (m.ascent() - m.descent()) / 2), piece.text);
        x += w;
    }
}

// ---------------------------------------------------------------- the coach notice's motion

CoachNoticeMotion::CoachNoticeMotion(QWidget *notice)
    : QObject(notice)
    , _notice(notice)
    , _effect(new QGraphicsOpacityEffect(notice))
    , _fade(new QVariantAnimation(this))
    , _glide(new QVariantAnimation(this))
{
    notice->setGraphicsEffect(_effect);
    notice->setAttribute(Qt::WA_TransparentForMouseEvents);
    _effect->setOpacity(0);
    _fade->setDuration(kCoachNoticeMs);
    _fade->setStartValue(0.0);
    _fade->setEndValue(1.0);
    connect(_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _t = v.toDouble();
        _effect->setOpacity(opacity());
    });
    // Emitted when the fade runs to its end, not when setShownAt() stops it halfway. The notice is
    // hidden here but not shown again by this class, so showing it is up to the caller.
    connect(_fade, &QVariantAnimation::finished, this, [this] {
        _t = 1;
        _effect->setOpacity(0);
        _notice->hide();
    });
    _glide->setDuration(kDrawerMoveMs);
    _glide->setEasingCurve(scannerCurve());
    connect(_glide, &QVariantAnimation::valueChanged, this,
        [this](const QVariant &v) { _notice->setGeometry(rounded(v.toRectF())); });
}

void CoachNoticeMotion::setShownAt(std::optional<qint64> shownAtMs, qint64 nowMs)
{
    // The shown time identifies the notice: repeated calls with the same time and a later nowMs
    // leave the running fade alone.
    if (shownAtMs == _shownAt)
        return;
    _shownAt = shownAtMs;
    _fade->stop();
    if (!shownAtMs) {
        _t = 1;
        _effect->setOpacity(0);
        return;
    }
    // The age is held within the fade, so a shown time ahead of nowMs counts as just shown. With
    // 1500 ms, a notice shown 600 ms ago resumes at 0.4.
    const qint64 elapsed = std::clamp<qint64>(nowMs - *shownAtMs, 0, kCoachNoticeMs);
    _t = double(elapsed) / kCoachNoticeMs;
    _effect->setOpacity(opacity());
    if (elapsed >= kCoachNoticeMs)
        return;
    _fade->start();
    // Must follow start(), which rewinds a stopped animation to 0.
    _fade->setCurrentTime(int(elapsed));
}

void CoachNoticeMotion::moveTo(const QRect &target, bool atOnce)
{
    // The first placement has no earlier position to glide from, and a hidden notice has no
    // movement to show.
    if (!_placed || atOnce || !_notice->isVisible()) {
        _glide->stop();
        _placed = true;
        _notice->setGeometry(target);
        return;
    }
    // A glide already heading for this target goes on; a restart at each layout pass would keep
    // delaying its arrival.
    if (_glide->state() == QAbstractAnimation::Running && _glide->endValue().toRectF() == QRectF(target))
        return;
    if (_glide->state() != QAbstractAnimation::Running && _notice->geometry() == target)
        return;
    _glide->stop();
    _glide->setStartValue(QRectF(_notice->geometry()));
    _glide->setEndValue(QRectF(target));
    _glide->start();
}

double CoachNoticeMotion::opacity() const
{
    return scan_overlay::scanCoachOpacity(_t);
}

// ---------------------------------------------------------------- the action coach banner

namespace {

void placeBanner(QWidget *banner, const ScanViewfinder &viewfinder)
{
    // The rectangle is in the viewfinder's coordinates, so the banner must be its direct child by
    // now.
    const QSizeF viewport(viewfinder.size());
    const QRectF at = actionCoachRect(viewport, viewfinder.picture(), viewfinder.railTop().has_value(),
        viewfinder.guideBox(), QSizeF(banner->sizeHint()));
    banner->setGeometry(rounded(at));
    banner->raise();
}

// Places the banner again whenever the viewfinder changes size.
class BannerFollower final : public QObject {
public:
    // As a child of the banner the follower dies with it, which keeps the plain _banner pointer
    // valid. The viewfinder is guarded because it can go first.
    BannerFollower(QWidget *banner, ScanViewfinder *viewfinder)
        : QObject(banner)
        , _banner(banner)
        , _viewfinder(viewfinder)
    {
        setObjectName(QStringLiteral("action-coach-follower"));
        viewfinder->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The viewfinder lays its picture out in its own resize handling, after this filter. The type
        // goes first: the events of the viewfinder's own teardown reach here while it is no longer a
        // viewfinder, and reading the guarded pointer then casts a half-destroyed widget.
        if (event->type() == QEvent::Resize && watched == _viewfinder && _viewfinder) {
            // Queued with the follower as context, so the call is dropped if the follower is
            // deleted. The viewfinder is checked again inside, since it may vanish in between.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (_viewfinder)
                        placeBanner(_banner, *_viewfinder);
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QWidget *_banner;
    QPointer<ScanViewfinder> _viewfinder;
};

}  // namespace

void placeActionCoach(QWidget *banner, ScanViewfinder *viewfinder)
{
    if (!banner || !viewfinder)
        return;
    // The parent tells whether the banner is already set up here; repeated calls then only place
    // it again.
    if (banner->parentWidget() != viewfinder) {
        // One follower per banner: the one of an earlier viewfinder goes.
        for (QObject *child : banner->children())
            if (dynamic_cast<BannerFollower *>(child))
                child->deleteLater();
        banner->setParent(viewfinder);
        banner->setAttribute(Qt::WA_TransparentForMouseEvents);
        new BannerFollower(banner, viewfinder);
        banner->show();
    }
    placeBanner(banner, *viewfinder);
}

}  // namespace tandrel
