// The hold recogniser, the tile drag sources and the pointer side of the drag layer.
#include "app/collection/grid/hold_drag.h"

#include "app/recognition/core/timer_source.h"
#include "app/shell/parts/hold_ripple.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHash>
#include <QMouseEvent>
#include <QScroller>
#include <QTimer>
#include <QTouchEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// The areas drag layers were attached to.
QHash<const QWidget *, CardDragLayerSide *> &attachedLayers()
{
    // Kept in a function so it is made on first use. The keys are bare pointers: `attach` drops a
    // key when its area is destroyed, and the layer's destructor drops the entries that point to
    // it.
    static QHash<const QWidget *, CardDragLayerSide *> layers;
    return layers;
}

HoldPointerStep stepOf(HoldPointerStep::Kind kind, int pointer, QPointF global, HoldPointerKind device, quint64 at)
{
    return HoldPointerStep {kind, HoldPointerDown {pointer, global, device, at}};
}

}  // namespace

// Turns one Qt event into steps, one per pointer that changed. A mouse event gives at most one; a
// touch event can give several, so a press by one finger and a move by another in the same event
// come out as two. Other event types give an empty list.
std::vector<HoldPointerStep> holdPointerSteps(const QEvent *event)
{
    using Kind = HoldPointerStep::Kind;
    std::vector<HoldPointerStep> steps;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<const QMouseEvent *>(event);
        const Kind kind = event->type() == QEvent::MouseButtonPress ? Kind::down
            : event->type() == QEvent::MouseMove                    ? Kind::move
                                                                    : Kind::up;
        // A move event carries no button of its own, so the held buttons are asked instead; a
        // press or release names the button that changed. A hover or a right-button press
        // therefore gives no step.
        const bool left
            = kind == Kind::move ? mouse->buttons().testFlag(Qt::LeftButton) : mouse->button() == Qt::LeftButton;
        if (left)
            steps.push_back(
                stepOf(kind, kMousePointer, mouse->globalPosition(), HoldPointerKind::mouse, mouse->timestamp()));
        break;
    }
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        const auto *touch = static_cast<const QTouchEvent *>(event);
        for (const QEventPoint &point : touch->points()) {
            const QPointF global = point.globalPosition();
            const int id = point.id();
            // A cancelled touch ends all its points, whatever state each one reports.
            if (event->type() == QEvent::TouchCancel) {
                steps.push_back(stepOf(Kind::cancel, id, global, HoldPointerKind::touch, touch->timestamp()));
                continue;
            }
            switch (point.state()) {
            case QEventPoint::State::Pressed:
                steps.push_back(stepOf(Kind::down, id, global, HoldPointerKind::touch, touch->timestamp()));
                break;
            case QEventPoint::State::Updated:
                steps.push_back(stepOf(Kind::move, id, global, HoldPointerKind::touch, touch->timestamp()));
                break;
            case QEventPoint::State::Released:
                steps.push_back(stepOf(Kind::up, id, global, HoldPointerKind::touch, touch->timestamp()));
                break;
            // A finger that rests while another moves is listed too, but has nothing to report.
            default:
                break;
            }
        }
        break;
    }
    default:
        break;
    }
    return steps;
}

// --- one pointer's hold ---

HoldDragPointerState::HoldDragPointerState(
    HoldMultiDragGestureRecognizer &owner, const HoldPointerDown &down, bool claimOnMove)
    : _owner(owner)
    , _down(down)
    , _claimOnMove(claimOnMove)
{
    // The hold is timed from the press. The timer's callback points at this object, so the timer
    // has to be cancelled before the object goes; both `dispose` and the destructor do so.
    _holdTimer = _owner.timers().start(HoldMultiDragGestureRecognizer::kHold, [this] { _holdElapsed(); });
}

HoldDragPointerState::~HoldDragPointerState()
{
    _stopTimer();
}

void HoldDragPointerState::_stopTimer()
{
    if (_holdTimer) {
        _owner.timers().cancel(*_holdTimer);
        _holdTimer.reset();
    }
}

// Decides what a move during the hold means. Past the slop the hold is refused and the pointer may
// become a scroll; within it, `_claimOnMove` claims the pointer at once, though the drag still
// waits for the timer. Once claimed, later moves return at the top, so they can no longer refuse
// the hold.
void HoldDragPointerState::checkForResolutionAfterMove()
{
    if (_resolved || _disposed)
        return;
    // The straight distance counts, not the two axes apart: an offset of (3, 4) measures 5. A
    // distance equal to the slop still passes as holding still.
    if (std::hypot(_pendingDelta.x(), _pendingDelta.y()) > HoldMultiDragGestureRecognizer::kSlop) {
        _resolved = true;
        _stopTimer();
        // Refusing drops this state from the recogniser's map. The object outlives the call
        // because the recogniser parks it in `_dead` rather than deleting it.
        _owner._refuse(_down.pointer);
        return;
    }
    if (_claimOnMove) {
        _resolved = true;
        _owner._claim(_down.pointer);
    }
}

// Called once the pointer is claimed. If the hold time has already passed the drag starts here;
// otherwise the starter waits for `_holdElapsed`. So a drag needs both the claim and the time, in
// either order.
void HoldDragPointerState::accepted(std::function<void(QPointF start)> starter)
{
    if (_held) {
        starter(_down.global);
        return;
    }
    _pendingStarter = std::move(starter);
}

void HoldDragPointerState::_holdElapsed()
{
    // The timer has fired, so its handle is cleared first and `_stopTimer` has nothing left to
    // cancel.
    _holdTimer.reset();
    _held = true;
    if (_pendingStarter) {
        // The starter is moved to a local before it runs: starting can drop the pointer, and
        // `dispose` then clears `_pendingStarter`, which must not be the function being run.
        const std::function<void(QPointF)> starter = std::move(_pendingStarter);
        _pendingStarter = {};
        starter(_down.global);
        return;
    }
    // Nobody has claimed the pointer yet, so the elapsed time itself claims it. As `_held` is
    // already true, `accepted` starts the drag within this call.
    if (!_resolved) {
        _resolved = true;
        _owner._claim(_down.pointer);
    }
}

// Ends the hold once; a second call does nothing. The owner is told last, with whether the hold
// time was reached, when no timer or starter is left that could act afterwards.
void HoldDragPointerState::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    _stopTimer();
    _pendingStarter = {};
    _owner._ended(_down.pointer, _held);
}

// --- the recogniser ---

HoldMultiDragGestureRecognizer::HoldMultiDragGestureRecognizer(QObject *parent)
    : QObject(parent)
{
}

HoldMultiDragGestureRecognizer::~HoldMultiDragGestureRecognizer()
{
    // From here `_start` asks for no new drag and `_refuse` hands nothing to the scroller.
    _disposing = true;
    // The first entry is looked up afresh each round, since `_drop` erases it and runs
    // `onHoldEnd`. Running drags are cancelled, not ended, so teardown does not count as a drop.
    while (!_pointers.empty()) {
        const int pointer = _pointers.begin()->first;
        if (Tracked &t = _pointers.begin()->second; t.drag)
            t.drag->cancel();
        _drop(pointer);
    }
    _bury();
}

TimerSource &HoldMultiDragGestureRecognizer::timers() const
{
    return _timers ? *_timers : TimerSource::system();
}

void HoldMultiDragGestureRecognizer::setScrollArea(QAbstractScrollArea *area)
{
    // The viewport is kept rather than the area, because scroll input is mapped to its
    // coordinates. With a null area a refused hold is let go without becoming a scroll.
    _viewport = area ? area->viewport() : nullptr;
}

const HoldDragPointerState *HoldMultiDragGestureRecognizer::stateOf(int pointer) const
{
    const auto it = _pointers.find(pointer);
    return it == _pointers.end() ? nullptr : it->second.state.get();
}

bool HoldMultiDragGestureRecognizer::dragging(int pointer) const
{
    const auto it = _pointers.find(pointer);
    return it != _pointers.end() && it->second.drag;
}

// Starts tracking a press. Marks left by an earlier use of the same pointer id are wiped, or the
// new press would count as claimed or scrolling from the start.
void HoldMultiDragGestureRecognizer::addPointer(const HoldPointerDown &down)
{
    _bury();
    // A pointer id pressed again before its release was seen ends first.
    if (_pointers.contains(down.pointer))
        _drop(down.pointer);
    _claimed.remove(down.pointer);
    _scrolling.remove(down.pointer);
    Tracked tracked;
    tracked.last = down.global;
    tracked.lastTime = down.timestamp;
    tracked.state = std::make_unique<HoldDragPointerState>(*this, down, claimOnMove);
    _pointers.emplace(down.pointer, std::move(tracked));
}

// Returns whether the recogniser has taken the pointer, so the caller can keep the event from the
// tile. A scrolling pointer goes to the scroller, a dragging one to its drag, and any other adds
// its offset to the hold.
bool HoldMultiDragGestureRecognizer::move(int pointer, QPointF global, quint64 timestamp)
{
    _bury();
    if (_scrolling.contains(pointer)) {
        _scroll(pointer, QScroller::InputMove, global, timestamp);
        return true;
    }
    const auto it = _pointers.find(pointer);
    // A claimed pointer can be untracked, for instance when `onStart` gave no drag. Its moves
    // still count as taken until it is released.
    if (it == _pointers.end())
        return _claimed.contains(pointer);
    Tracked &t = it->second;
    const QPointF delta = global - t.last;
    t.last = global;
    t.lastTime = timestamp;
    if (t.drag) {
        t.drag->update(delta, global);
        return true;
    }
    t.state->_addDelta(delta);
    t.state->checkForResolutionAfterMove();
    // The state may have been refused (and dropped) by now.
    if (_scrolling.contains(pointer))
        return true;
    return _claimed.contains(pointer);
}

// Ends the pointer and returns whether it was taken. A short press is neither claimed nor
// scrolling and gives false, which leaves room for a tap; a completed hold gives true even if
// nothing was lifted.
bool HoldMultiDragGestureRecognizer::release(int pointer, QPointF global, quint64 timestamp)
{
    _bury();
    if (_scrolling.remove(pointer)) {
        _scroll(pointer, QScroller::InputRelease, global, timestamp);
        return true;
    }
    const bool taken = _claimed.remove(pointer);
    const auto it = _pointers.find(pointer);
    if (it == _pointers.end())
        return taken;
    if (it->second.drag) {
        // The drag is moved out of the map before `end` runs, so a callback that drops this
        // pointer cannot reach it. It is then parked until the next `_bury`.
        std::unique_ptr<HoldDrag> drag = std::move(it->second.drag);
        drag->end(global);
        _deadDrags.push_back(std::move(drag));
    }
    _drop(pointer);
    return taken;
}

// Like `release`, but a running drag is cancelled instead of ended, and a scroll is stopped where
// it is instead of being released.
void HoldMultiDragGestureRecognizer::cancel(int pointer)
{
    _bury();
    _claimed.remove(pointer);
    if (_scrolling.remove(pointer)) {
        if (_viewport)
            QScroller::scroller(_viewport.data())->stop();
        return;
    }
    const auto it = _pointers.find(pointer);
    if (it == _pointers.end())
        return;
    if (it->second.drag) {
        std::unique_ptr<HoldDrag> drag = std::move(it->second.drag);
        drag->cancel();
        _deadDrags.push_back(std::move(drag));
    }
    _drop(pointer);
}

bool HoldMultiDragGestureRecognizer::handle(const std::vector<HoldPointerStep> &steps)
{
    bool taken = false;
    for (const HoldPointerStep &step : steps) {
        switch (step.kind) {
        case HoldPointerStep::Kind::down:
            addPointer(step.at);
            break;
        case HoldPointerStep::Kind::move:
            // The call stands left of `||` so that it runs even when an earlier step was already
            // taken; the other way round, later pointers would miss their moves and releases.
            taken = move(step.at.pointer, step.at.global, step.at.timestamp) || taken;
            break;
        case HoldPointerStep::Kind::up:
            taken = release(step.at.pointer, step.at.global, step.at.timestamp) || taken;
            break;
        case HoldPointerStep::Kind::cancel:
            cancel(step.at.pointer);
            break;
        }
    }
    return taken;
}

// Marks the pointer as taken, then gives its state the starter. The mark comes first because
// `accepted` may start the drag at once, and it stays if that start drops the pointer.
void HoldMultiDragGestureRecognizer::_claim(int pointer)
{
    const auto it = _pointers.find(pointer);
    if (it == _pointers.end())
        return;
    _claimed.insert(pointer);
    it->second.state->accepted([this, pointer](QPointF start) { _start(pointer, start); });
}

void HoldMultiDragGestureRecognizer::_refuse(int pointer)
{
    const auto it = _pointers.find(pointer);
    if (it == _pointers.end())
        return;
    // Press and latest position are read before `_drop`, which erases the entry they come from.
    const QPointF from = it->second.state->initialPosition();
    const quint64 pressed = it->second.state->pressedAt();
    const QPointF now = it->second.last;
    const quint64 when = it->second.lastTime;
    _drop(pointer);
    if (!_viewport || _disposing)
        return;
    // The scroll takes the pointer from its press, as if it had had it all along.
    _scrolling.insert(pointer);
    _scroll(pointer, QScroller::InputPress, from, pressed);
    // The scroller gets the press and then the distance already covered, so the content catches up
    // with the finger. For a press at y 300 refused at y 280, it sees a press at 300 and a move to
    // 280.
    _scroll(pointer, QScroller::InputMove, now, when);
}

void HoldMultiDragGestureRecognizer::_ended(int pointer, bool held)
{
    if (onHoldEnd)
        onHoldEnd(pointer, held);
}

// Runs when a pointer is both claimed and held. Without a drag from `onStart` the pointer is
// dropped but stays claimed.
void HoldMultiDragGestureRecognizer::_start(int pointer, QPointF start)
{
    const auto it = _pointers.find(pointer);
    if (it == _pointers.end())
        return;
    std::unique_ptr<HoldDrag> drag = onStart && !_disposing ? onStart(start) : nullptr;
    // The start callback may have ended the pointer itself.
    const auto again = _pointers.find(pointer);
    if (again == _pointers.end())
        return;
    if (!drag) {
        _drop(pointer);
        return;
    }
    Tracked &t = again->second;
    t.drag = std::move(drag);
    const QPointF pending = t.state->pendingDelta();
    // What the pointer moved during the hold is passed on as the drag's first update, so small
    // movement within the slop is not lost.
    t.drag->update(pending, t.state->initialPosition());
}

// Takes a pointer out of the map and retires its state and drag. The entry is erased before
// `dispose` runs `onHoldEnd`, so a callback that returns with the same id finds nothing to drop
// twice. `_claimed` and `_scrolling` are left as they are.
void HoldMultiDragGestureRecognizer::_drop(int pointer)
{
    const auto it = _pointers.find(pointer);
    if (it == _pointers.end())
        return;
    std::unique_ptr<HoldDragPointerState> state = std::move(it->second.state);
    if (it->second.drag)
        _deadDrags.push_back(std::move(it->second.drag));
    _pointers.erase(it);
    state->dispose();
    // Parked, not deleted: `_drop` is often reached from inside this very state's own timer or
    // move handling, which still has to return through it.
    _dead.push_back(std::move(state));
}

// Frees what earlier calls retired. The pointer entry points call it first, before they touch a
// state or drag of their own.
void HoldMultiDragGestureRecognizer::_bury()
{
    _dead.clear();
    _deadDrags.clear();
}

void HoldMultiDragGestureRecognizer::_scroll(int, int input, QPointF global, quint64 timestamp)
{
    if (!_viewport)
        return;
    // The scroller works in the viewport's coordinates, so the global point is mapped on each
    // call.
    QScroller::scroller(_viewport.data())
        ->handleInput(
            static_cast<QScroller::Input>(input), _viewport->mapFromGlobal(global), static_cast<qint64>(timestamp));
}

// --- the layer's pointer side ---

CardDragLayerSide::CardDragLayerSide()
    : _hold(std::make_unique<HoldMultiDragGestureRecognizer>())
{
    // With the claim left to the timer, a press that moves a little and lifts early can still be a
    // tap.
    _hold->claimOnMove = false;
    _hold->onStart = [this](QPointF start) { return _begin(start); };
    _hold->onHoldEnd = [this](int pointer, bool held) { _holdEnded(pointer, held); };
}

CardDragLayerSide::~CardDragLayerSide()
{
    // The recogniser goes first, since its teardown still calls back into this layer. Then the
    // sources are detached and the attached areas forgotten, so `enclosing` cannot return a
    // destroyed layer.
    _disposeHold();
    for (CardDragSource *source : _sources)
        source->_leaveLayer();
    auto &layers = attachedLayers();
    for (auto it = layers.begin(); it != layers.end();) {
        if (it.value() == this)
            it = layers.erase(it);
        else
            ++it;
    }
}

void CardDragLayerSide::_disposeHold()
{
    if (_disposing)
        return;
    // Set before the reset: destroying the recogniser ends its pointers through `_holdEnded`,
    // which then leaves the ripples alone. It also makes a second call do nothing.
    _disposing = true;
    _hold->onStart = {};
    _hold.reset();
}

// Climbs from the widget's parent, so the widget itself does not count, and the nearest layer
// wins. An ancestor can be a layer by its own class or an area that `attach` listed.
CardDragLayerSide *CardDragLayerSide::enclosing(const QWidget *widget)
{
    const auto &layers = attachedLayers();
    for (const QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *layer = dynamic_cast<CardDragLayerSide *>(const_cast<QWidget *>(w)))
            return layer;
        if (const auto it = layers.find(w); it != layers.end())
            return it.value();
    }
    return nullptr;
}

void CardDragLayerSide::attach(QWidget *area, CardDragLayerSide *layer)
{
    if (!area)
        return;
    auto &layers = attachedLayers();
    // A null layer detaches the area.
    if (!layer) {
        layers.remove(area);
        return;
    }
    if (!layers.contains(area))
        QObject::connect(area, &QObject::destroyed, [area] { attachedLayers().remove(area); });
    layers.insert(area, layer);
}

void CardDragLayerSide::_down(const HoldPointerDown &down, CardDragSource &source)
{
    if (_disposing)
        return;
    _downs[down.pointer] = {down.global, QPointer<CardDragSource>(&source)};
    // Added before `_charging` is set: if the same pointer id was still held, `addPointer` ends
    // that hold and `_holdEnded` erases its entry, which would otherwise be the new one.
    _hold->addPointer(down);
    if (!_lifting()) {
        _charging[down.pointer] = QPointer<CardDragSource>(&source);
        source._rippleDown(down.global);
    }
}

void CardDragLayerSide::_up(int pointer)
{
    _downs.erase(pointer);
}

// Runs at the end of each hold, lifted or not. A pointer pressed while `_lifting()` was true has
// no entry and is skipped.
void CardDragLayerSide::_holdEnded(int pointer, bool)
{
    const auto it = _charging.find(pointer);
    if (it == _charging.end())
        return;
    const QPointer<CardDragSource> source = it->second;
    _charging.erase(it);
    if (!_disposing && source)
        source->_rippleCancel();
}

CardDragSource *CardDragLayerSide::_pressedAt(QPointF start) const
{
    for (const auto &[pointer, down] : _downs) {
        // The start point is the press position passed through unchanged, so it can serve as the
        // key. A source destroyed since the press is passed over.
        if (down.first == start && down.second)
            return down.second.data();
    }
    return nullptr;
}

void CardDragLayerSide::_liftChanged()
{
    for (CardDragSource *source : _sources)
        source->_showFade();
}

void CardDragLayerSide::_register(CardDragSource *source)
{
    // `build` registers on each call, so a source already listed is not added again.
    if (std::find(_sources.begin(), _sources.end(), source) == _sources.end())
        _sources.push_back(source);
}

void CardDragLayerSide::_unregister(CardDragSource *source)
{
    _sources.erase(std::remove(_sources.begin(), _sources.end(), source), _sources.end());
}

// --- the tile's drag source ---

CardDragSource::CardDragSource(QWidget *tile)
    : QObject(tile)
    , _tile(tile)
{
    setObjectName(u"card-drag-source"_s);
    // The source sees the tile's events before the tile does; returning true from the filter keeps
    // them from it.
    _tile->installEventFilter(this);
}

CardDragSource::~CardDragSource()
{
    if (_layer)
        _layer->_unregister(this);
}

CardDragSource *CardDragSource::of(const QWidget *tile)
{
    // The name set in the constructor is what identifies the source. Direct children only, so a
    // tile nested inside this one does not lend its source.
    return tile ? tile->findChild<CardDragSource *>(u"card-drag-source"_s, Qt::FindDirectChildrenOnly) : nullptr;
}

// Works out a lazy payload at the first request and keeps it. The rows are those of that moment,
// not of `buildLazy`, and stay the same until the next build.
const BinderRows &CardDragSource::payload() const
{
    if (_payloadSource) {
        _payload = _payloadSource();
        _payloadSource = {};
    }
    return _payload;
}

void CardDragSource::buildLazy(QString sourceId, std::function<BinderRows()> payload, std::function<void()> onTap,
    std::optional<QString> sourceGroupId)
{
    build(std::move(sourceId), {}, std::move(onTap), std::move(sourceGroupId));
    // Set after `build`, which clears `_payloadSource`.
    _payloadSource = std::move(payload);
}

void CardDragSource::build(
    QString sourceId, BinderRows payload, std::function<void()> onTap, std::optional<QString> sourceGroupId)
{
    _sourceId = std::move(sourceId);
    _payload = std::move(payload);
    _payloadSource = {};
    _onTap = std::move(onTap);
    _groupId = std::move(sourceGroupId);
    // The layer is searched for again on each build, so the tile must already sit inside its page;
    // a tile moved to another layer leaves the old one here.
    CardDragLayerSide *found = CardDragLayerSide::enclosing(_tile);
    if (found != _layer) {
        if (_layer)
            _layer->_unregister(this);
        _layer = found;
    }
    if (_layer)
        _layer->_register(this);
    // Touch points come to the tile itself only while a layer times them; else Qt makes a mouse tap of them.
    _tile->setAttribute(Qt::WA_AcceptTouchEvents, _layer != nullptr);
    _showFade();
}

HoldRipple *CardDragSource::ripple() const
{
    return static_cast<HoldRipple *>(_ripple.data());
}

void CardDragSource::_placeRipple()
{
    if (!_ripple)
        return;
    _ripple->setGeometry(_tile->rect());
    _ripple->raise();
}

void CardDragSource::_rippleDown(QPointF global)
{
    // A tile without a size has nowhere to show a ripple. Otherwise the ripple is made at the
    // first press and reused for later ones.
    if (_tile->size().isEmpty())
        return;
    if (!_ripple) {
        auto *box = new QWidget;
        box->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *ripple = new HoldRipple(
            box, {.borderRadius = kRippleCorner, .padding = {}, .popScale = 1.0, .popPoint = std::nullopt}, _tile);
        ripple->setObjectName(u"card-source-ripple"_s);
        ripple->setAttribute(Qt::WA_TransparentForMouseEvents);
        ripple->show();
        _ripple = ripple;
    }
    _placeRipple();
    ripple()->start(_ripple->mapFromGlobal(global));
}

void CardDragSource::_rippleComplete()
{
    if (HoldRipple *r = ripple())
        r->complete();
}

void CardDragSource::_rippleCancel()
{
    if (HoldRipple *r = ripple())
        r->cancel();
}

void CardDragSource::_showFade()
{
    double opacity = 1;
    if (_layer) {
        // The lifted tile turns fully transparent rather than hidden, so it keeps its place and
        // its pointer events keep coming. Being lifted wins over being faded.
        if (_layer->liftedId() == _sourceId)
            opacity = 0;
        else if (_layer->fadedIds().contains(_sourceId))
            opacity = 0.35;
    }
    _opacity = opacity;
    if (opacity >= 1) {
        // At full opacity the effect is removed, not set to 1, as an effect makes Qt draw the tile
        // through an offscreen image.
        if (_tile->graphicsEffect())
            _tile->setGraphicsEffect(nullptr);
        return;
    }
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(_tile->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(_tile);
        _tile->setGraphicsEffect(effect);
    }
    effect->setObjectName(u"card-source-fade-"_s + _sourceId);
    effect->setOpacity(opacity);
}

bool CardDragSource::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != _tile)
        return false;
    switch (event->type()) {
    case QEvent::Resize:
        _placeRipple();
        return false;
    case QEvent::ChildAdded:
        // A part of the tile made later would lie over the ripple.
        if (_ripple)
            QTimer::singleShot(0, _ripple.data(), [ripple = _ripple] {
                if (ripple)
                    ripple->raise();
            });
        return false;
    default:
        break;
    }
    if (!_layer)
        return false;
    const std::vector<HoldPointerStep> steps = holdPointerSteps(event);
    const bool touch = event->type() == QEvent::TouchBegin || event->type() == QEvent::TouchUpdate
        || event->type() == QEvent::TouchEnd || event->type() == QEvent::TouchCancel;
    if (steps.empty())
        return touch;
    // Ending a drag can run code that destroys this source or changes its layer, so both are
    // looked at again before each step.
    const QPointer<CardDragSource> alive(this);
    bool taken = false;
    bool tapped = false;
    for (const HoldPointerStep &step : steps) {
        CardDragLayerSide *layer = alive ? _layer : nullptr;
        if (!layer)
            break;
        switch (step.kind) {
        case HoldPointerStep::Kind::down:
            // A press is not marked as taken, so a mouse press still reaches the tile and its own
            // tap handling.
            layer->_down(step.at, *this);
            break;
        case HoldPointerStep::Kind::move:
            taken = layer->hold().move(step.at.pointer, step.at.global, step.at.timestamp) || taken;
            break;
        case HoldPointerStep::Kind::up: {
            const bool mine = layer->hold().release(step.at.pointer, step.at.global, step.at.timestamp);
            layer->_up(step.at.pointer);
            taken = mine || taken;
            // Only touch needs a tap made here, since the filter keeps touch events from the tile.
            // An untaken mouse release goes on to the tile instead. A finger lifted outside the
            // tile makes no tap.
            if (!mine && step.at.kind == HoldPointerKind::touch
                && _tile->rect().contains(_tile->mapFromGlobal(step.at.global).toPoint()))
                tapped = true;
            break;
        }
        case HoldPointerStep::Kind::cancel:
            layer->hold().cancel(step.at.pointer);
            layer->_up(step.at.pointer);
            break;
        }
    }
    if (tapped && alive && _onTap) {
        // The tap may hand the tile to another stack; it runs once the event is over.
        QTimer::singleShot(0, this, [this] {
            if (_onTap)
                _onTap();
        });
    }
    if (touch) {
        // Touch is accepted as a whole: Qt sends no updates for a touch whose begin was not
        // accepted, and the hold could not be followed.
        event->accept();
        return true;
    }
    // For the mouse, true hides moves and releases that belong to a hold or scroll, so letting go
    // of a lifted card is not also a tap.
    return taken;
}

}  // namespace tandrel
