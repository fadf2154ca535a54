// The card drag layer's logic: lifting a tile or a pile, the targets and their hits, arming a rail
// row, the rail's edge auto-scroll, the drop and the glide back.
#include "app/collection/grid/card_drag_layer.h"

#include "app/market/cart/cart_service.h"
#include "app/platform/core/clock.h"
#include "app/recognition/core/timer_source.h"
#include "app/shell/parts/hold_ripple.h"
#include "app/shell/parts/sprite_loop.h"

#include <QEasingCurve>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

using namespace card_drag;
using namespace std::chrono_literals;

namespace {

// What the recogniser drives for one lift; a drag of an earlier lift reaches nothing.
class LiftDrag final : public HoldDrag {
public:
    LiftDrag(CardDragLayerState &state, QPointer<QWidget> view, qint64 serial, const qint64 &current)
        : _state(state)
        , _view(std::move(view))
        , _serial(serial)
        , _current(current)
    {
    }
    // The movement is a step since the last report, not a total: _moved() adds it to the pointer
    // it keeps. The second argument goes unused.
    void update(QPointF delta, QPointF) override
    {
        if (live())
            _state._moved(delta);
    }
    void end(QPointF) override
    {
        if (live())
            _state._dropped();
    }
    void cancel() override
    {
        if (live())
            _state._abandoned();
    }

private:
    // _serial is a copy from the time of the lift, while _current refers to the layer's running
    // counter, so the next lift makes the two differ. The view is tested first because the counter
    // lives in state that the view owns.
    bool live() const { return _view && _serial == _current; }
    CardDragLayerState &_state;
    QPointer<QWidget> _view;
    qint64 _serial;
    const qint64 &_current;
};

bool motionIsOff()
{
    const sprite_loop::MotionSignals motion = sprite_loop::motionSignals();
    return motion.animationsDisabled || motion.reduceMotion;
}

// The widget's global top-left when it and every ancestor have a size; else none.
std::optional<QPointF> laidOutGlobalOrigin(const QWidget *box)
{
    if (!box)
        return std::nullopt;
    for (const QWidget *w = box; w; w = w->parentWidget()) {
        if (w->size().isEmpty())
            return std::nullopt;
    }
    return QPointF(box->mapToGlobal(QPoint(0, 0)));
}

// The comparisons are strict, so boxes that only share an edge do not overlap: with a spanning 0
// to 100 and b 100 to 200 across, 100 < 100 fails.
bool overlaps(const QRectF &a, const QRectF &b)
{
    return a.left() < b.right() && b.left() < a.right() && a.top() < b.bottom() && b.top() < a.bottom();
}

}  // namespace

CardDragLayerState::CardDragLayerState(CardDragLayer &view, CardDragLayerConfig config)
    : _view(view)
    , _config(std::move(config))
{
    hold().setTimers(_config.timers);
    auto make = [this](Eased &eased, std::chrono::milliseconds duration, QEasingCurve curve) {
        eased.animation = new QVariantAnimation(&_view);
        eased.animation->setStartValue(0.0);
        eased.animation->setEndValue(1.0);
        eased.animation->setDuration(static_cast<int>(duration.count()));
        eased.animation->setEasingCurve(curve);
        // The handler keeps a reference to the Eased member itself, so these members must stay at
        // the same address for as long as the connection lives.
        QObject::connect(eased.animation, &QVariantAnimation::valueChanged, &_view, [this, &eased](const QVariant &v) {
            eased.value = v.toDouble();
            _changed();
        });
    };
    // The entry, settle and gather run linearly; their curves are applied where they are read.
    make(_inC, kEntry, QEasingCurve::Linear);
    make(_settleC, kSettle, QEasingCurve::Linear);
    // This duration is only a starting value; _begin() passes one that depends on the flock's
    // size.
    make(_gatherC, std::chrono::duration_cast<std::chrono::milliseconds>(kFlight), QEasingCurve::Linear);
    make(_trashFade, 120ms, QEasingCurve::OutQuad);
    make(_trashLit, 120ms, QEasingCurve::OutQuad);
    make(_trayLit, 120ms, QEasingCurve::OutQuad);
    // This value is the proxy's opacity, so its resting state is 1; it drops towards 0.3 while the
    // trash is lit.
    _trashFade.value = 1;
    // A glide back ends the lift from here, not from _settle(). The settling test keeps a finish
    // that arrives without a glide under way from ending a lift still held by the pointer.
    QObject::connect(_settleC.animation, &QAbstractAnimation::finished, &_view, [this] {
        if (!_disposed && _lift && _lift->settling)
            _endLift();
    });
    CardDragLayerSide::attach(&_view, this);
}

CardDragLayerState::~CardDragLayerState()
{
    // Set before anything is torn down, so that a callback reached during the teardown neither
    // repaints the view nor begins a new lift.
    _disposed = true;
    _disposeHold();
    if (_armTimer)
        _timers().cancel(*_armTimer);
    _armTimer.reset();
    _stopAutoScroll();
    for (Eased *e : {&_inC, &_settleC, &_gatherC, &_trashFade, &_trashLit, &_trayLit}) {
        // The animations are children of the view and outlive this object for a while, so their
        // handlers, which capture this, are cut before they are stopped.
        QObject::disconnect(e->animation, nullptr, &_view, nullptr);
        e->animation->stop();
    }
    for (const QMetaObject::Connection &watch : _flockWatches)
        QObject::disconnect(watch);
    _lift.reset();
    // Gives back this layer's share of the cart overlay's lift depth when the layer goes away in
    // the middle of a lift.
    _unsuppress();
    CardDragLayerSide::attach(&_view, nullptr);
}

// Meant for a time with no lift under way: a pending arm timer or ticker is cancelled through
// whichever source is set at that moment, and _tickerStart is a reading of the earlier clock.
void CardDragLayerState::setTimers(TimerSource *timers, Clock *clock)
{
    _config.timers = timers;
    _config.clock = clock;
    hold().setTimers(timers);
}

TimerSource &CardDragLayerState::_timers() const
{
    return _config.timers ? *_config.timers : TimerSource::system();
}

std::chrono::microseconds CardDragLayerState::_now() const
{
    const Clock &clock = _config.clock ? *_config.clock : Clock::system();
    return std::chrono::duration_cast<std::chrono::microseconds>(clock.monotonic());
}

QWidget *CardDragLayerState::_grid() const
{
    return _config.gridArea ? _config.gridArea() : nullptr;
}

void CardDragLayerState::_run(Eased &eased, double from, double to, std::chrono::milliseconds duration)
{
    eased.animation->stop();
    // With motion off the end value is written at once and the animation never starts, so
    // finished() does not fire. Code that relies on that signal has to handle _reduced itself, as
    // _settle() does.
    if (duration.count() <= 0 || _reduced) {
        eased.value = to;
        _changed();
        return;
    }
    eased.value = from;
    eased.animation->setStartValue(from);
    eased.animation->setEndValue(to);
    eased.animation->setDuration(static_cast<int>(duration.count()));
    eased.animation->start();
}

double CardDragLayerState::entry() const
{
    return _inC.value;
}
double CardDragLayerState::settle() const
{
    return _settleC.value;
}
double CardDragLayerState::gather() const
{
    return _gatherC.value;
}
double CardDragLayerState::proxyOpacity() const
{
    return _trashFade.value;
}
double CardDragLayerState::trashScale() const
{
    // Grows from 1 to 1.12 as the target lights; halfway, at 0.5, it is 1.06.
    return 1 + 0.12 * _trashLit.value;
}
double CardDragLayerState::trayScale() const
{
    return 1 + 0.12 * _trayLit.value;
}

void CardDragLayerState::_changed()
{
    if (!_disposed)
        _view._repaint();
}

void CardDragLayerState::_readOrigin()
{
    // When the view is not laid out the previous origin is kept.
    if (const std::optional<QPointF> at = laidOutGlobalOrigin(&_view))
        _origin = *at;
}

// --- the lift ---

std::unique_ptr<HoldDrag> CardDragLayerState::_begin(QPointF start)
{
    if (_disposed)
        return nullptr;
    // A card still gliding home does not block a new press: its lift is ended at once. A lift that
    // is still held does, and the new one is refused.
    if (_lift && _lift->settling)
        _endLift();
    if (_lift)
        return nullptr;
    CardDragSource *source = _pressedAt(start);
    // The pressed source must still be registered with this layer before it is asked for its tile.
    if (!source || std::find(sources().begin(), sources().end(), source) == sources().end())
        return nullptr;
    QWidget *tile = source->tile();
    if (!tile || tile->size().isEmpty())
        return nullptr;
    // Read once per lift, so the entry, the gather and the glide back of one lift agree on whether
    // they animate.
    _reduced = motionIsOff();
    const QPointF tileOrigin = tile->mapToGlobal(QPoint(0, 0));
    source->_rippleComplete();
    holdFiredFeedback(tile);

    const bool groupTile = source->sourceGroupId().has_value();
    std::optional<CardPile> pile;
    // A group tile lifts alone, and so does a tile in a read-only layer. Without a pile the lift
    // carries just the source's payload.
    if (!_config.readOnly && !groupTile && _config.pileFor)
        pile = _config.pileFor(source->sourceId(), source->payload());
    // Destinations are asked for the whole pile's rows, while lift.rows stays the pressed tile's
    // own. This may refer into pile, so its uses come before pile is moved into the lift.
    const BinderRows &targetRows = pile ? pile->rows : source->payload();

    CardLift lift;
    lift.rows = source->payload();
    // Taken before the tile's place goes empty.
    lift.picture = tile->grab();
    lift.size = QSizeF(tile->size());
    // The pointer's offset inside the tile. Subtracting it from the pointer later gives the
    // picture's top-left, so the card stays held at the spot that was pressed.
    lift.grab = start - tileOrigin;
    lift.tileOrigin = tileOrigin;
    lift.pointer = start;
    if (!_config.readOnly) {
        lift.binders = _config.destinationsFor(targetRows);
        lift.newBinderLabel = _config.newBinderLabelFor(targetRows);
        if (!groupTile && _config.groupRailFor)
            lift.groupRail = _config.groupRailFor(targetRows);
    }
    lift.sourceGroupId = source->sourceGroupId();
    if (pile) {
        lift.flock = _flock(*pile, *source, start);
        // At most two backs are drawn behind the card: a pile of 1 gives 0, a pile of 2 gives 1
        // and a pile of 5 gives 2.
        lift.backs = std::clamp(static_cast<int>(pile->tileIds.size()) - 1, 0, 2);
    }
    lift.pile = std::move(pile);
    lift.railRows
        = cardRailRows(lift.groupRail, static_cast<qsizetype>(lift.binders.size()), lift.newBinderLabel.has_value());
    // Raised after _flock() has run, which is why _flock() tags its watches with the serial plus
    // one.
    ++_liftSerial;
    _lift = std::move(lift);
    _railScroll = 0;
    _readOrigin();
    _liftedId = source->sourceId();
    _fadedIds = _lift->pile ? _lift->pile->tileIds : QSet<QString> {};
    _liftChanged();
    _suppress();
    _trashFade.animation->stop();
    _trashFade.value = 1;
    _trashLit.value = 0;
    _trayLit.value = 0;
    _run(_inC, 0, 1, kEntry);
    // With no other tiles to fly in, the gather counts as complete from the start.
    if (_lift->flock.empty()) {
        _gatherC.animation->stop();
        _gatherC.value = 1;
    } else {
        const auto total = pileGatherDuration(static_cast<int>(_lift->flock.size()));
        // Rounds microseconds to the nearest millisecond: 1499 becomes 1 and 1500 becomes 2.
        _run(_gatherC, 0, 1, std::chrono::milliseconds((total.count() + 500) / 1000));
    }
    _view._repaint();
    // The serial is passed twice on purpose, once to be copied as this lift's own and once by
    // reference as the counter to compare it with.
    return std::make_unique<LiftDrag>(*this, QPointer<QWidget>(&_view), _liftSerial, _liftSerial);
}

// Collects pictures of the pile's other tiles that are on screen, nearest to the press first. The
// order matters, because a card's index and the flock's size decide its flight in pileFlightAt().
std::vector<PileCard> CardDragLayerState::_flock(const CardPile &pile, const CardDragSource &pressed, QPointF start)
{
    std::optional<QRectF> viewport;
    QWidget *grid = _grid();
    // A scroll area's own box also takes in its scroll bars and frame; the viewport is the part
    // where tiles show.
    if (auto *area = qobject_cast<QAbstractScrollArea *>(grid))
        grid = area->viewport();
    if (const std::optional<QPointF> at = laidOutGlobalOrigin(grid))
        viewport = QRectF(*at, QSizeF(grid->size()));
    else if (const std::optional<QPointF> own = laidOutGlobalOrigin(&_view))
        viewport = QRectF(*own, QSizeF(_view.size()));
    std::vector<PileCard> flock;
    for (CardDragSource *source : sources()) {
        if (source == &pressed || !pile.tileIds.contains(source->sourceId()))
            continue;
        QWidget *tile = source->tile();
        const std::optional<QPointF> at = laidOutGlobalOrigin(tile);
        if (!at || !tile->isVisible())
            continue;
        const QRectF box(*at, QSizeF(tile->size()));
        // A tile scrolled out of view does not fly in, though it still belongs to the pile and
        // counts towards its backs.
        if (viewport && !overlaps(*viewport, box))
            continue;
        flock.push_back(PileCard {QPointer<QWidget>(tile), tile->grab(), *at, box.size()});
    }
    // For a press at (100, 100), a tile centred on (100, 120) is 20 away and goes before one
    // centred on (130, 140), which is 50 away. Ties keep the order of the sources.
    std::stable_sort(flock.begin(), flock.end(), [start](const PileCard &a, const PileCard &b) {
        const QPointF da = QRectF(a.position, a.size).center() - start;
        const QPointF db = QRectF(b.position, b.size).center() - start;
        return std::hypot(da.x(), da.y()) < std::hypot(db.x(), db.y());
    });
    // A tile that goes away meanwhile leaves the flock.
    const qint64 serial = _liftSerial + 1;
    for (const PileCard &card : flock) {
        auto leave = [state = this, serial, tile = card.tile.data()] {
            if (!state->_lift || state->_liftSerial != serial)
                return;
            auto &cards = state->_lift->flock;
            for (std::size_t i = 0; i < cards.size(); ++i) {
                // By the time a widget emits destroyed() its QPointer has normally been cleared,
                // so a null entry counts as a match. The address is only compared, not followed.
                if (cards[i].tile.isNull() || cards[i].tile.data() == tile) {
                    cards.erase(cards.begin() + static_cast<std::ptrdiff_t>(i));
                    // settleFlights runs parallel to the flock by index, so both lose the same
                    // entry; otherwise the later cards would take their neighbour's flight.
                    if (i < state->_lift->settleFlights.size())
                        state->_lift->settleFlights.erase(
                            state->_lift->settleFlights.begin() + static_cast<std::ptrdiff_t>(i));
                    break;
                }
            }
            state->_changed();
        };
        _flockWatches.push_back(QObject::connect(card.tile, &QObject::destroyed, &_view, std::move(leave)));
    }
    return flock;
}

double CardDragLayerState::_flightOf(int i) const
{
    if (!_lift)
        return 0;
    const int n = static_cast<int>(_lift->flock.size());
    if (!_lift->settling)
        return pileFlightAt(i, n, _gatherC.value);
    const double from = i < static_cast<int>(_lift->settleFlights.size()) ? _lift->settleFlights[i] : 1;
    // The way back starts from where the card was at release, not from a full flight: a card at
    // 0.6 is at 0.3 once the eased settle reaches 0.5.
    return from * (1 - easeOut(_settleC.value));
}

void CardDragLayerState::_moved(QPointF movement)
{
    if (!_lift || _lift->settling)
        return;
    _lift->pointer += movement;
    // Travel is measured from the point reached after the first movement, so that first step does
    // not count towards kTravel.
    if (!_lift->moveStart)
        _lift->moveStart = _lift->pointer;
    // Planning comes before steering, because _steer() reads the travelled, overTrash and overTray
    // flags that _replan() has just set.
    _replan();
    _steer();
    if (!_disposed)
        _view._repaintMoving();
}

void CardDragLayerState::_dropped()
{
    if (!_lift || _lift->settling)
        return;
    _stopAutoScroll();
    if (_armTimer)
        _timers().cancel(*_armTimer);
    _armTimer.reset();
    const CardLift &lift = *_lift;
    std::optional<CardDrop> drop;
    // The trash is tried first, then the tray, then the rail. The tray drop carries no pile, since
    // _replan() does not light the tray for one.
    if (lift.overTrash) {
        drop = CardDrop {lift.rows, CardDropKind::trash, nullptr, lift.pile, lift.sourceGroupId};
    } else if (lift.overTray) {
        drop = CardDrop {lift.rows, CardDropKind::cart, nullptr, std::nullopt, lift.sourceGroupId};
    } else if (lift.armed && lift.armed == lift.candidate && *lift.armed < lift.railCount()) {
        const CardRailRow row = lift.railRows[static_cast<std::size_t>(*lift.armed)];
        switch (row.kind) {
        case CardRailRow::Kind::group:
            // For a group row the last field names the group dropped onto; the trash, cart and
            // binder drops put the group the card came from there.
            drop = CardDrop {lift.rows, CardDropKind::group, nullptr, lift.pile,
                lift.groupRail->groups[static_cast<std::size_t>(row.index)].id};
            break;
        case CardRailRow::Kind::newGroup:
            drop = CardDrop {lift.rows, CardDropKind::newGroup, nullptr, lift.pile, std::nullopt};
            break;
        case CardRailRow::Kind::binder:
            drop = CardDrop {lift.rows, CardDropKind::binder, lift.binders[static_cast<std::size_t>(row.index)],
                lift.pile, lift.sourceGroupId};
            break;
        case CardRailRow::Kind::newBinder:
            drop = CardDrop {lift.rows, CardDropKind::newBinder, nullptr, lift.pile, lift.sourceGroupId};
            break;
        }
    }
    if (!drop) {
        _settle();
        return;
    }
    // The drop holds its own data by now, since this call destroys the lift that the reference
    // above points into. The tile is back and the cart overlay released before the hook runs.
    _endLift();
    // The page may run a flow that closes it; the hook is copied first.
    const std::function<void(const CardDrop &)> onDrop = _config.onDrop;
    onDrop(*drop);
}

void CardDragLayerState::_abandoned()
{
    if (!_lift || _lift->settling)
        return;
    _stopAutoScroll();
    if (_armTimer)
        _timers().cancel(*_armTimer);
    _armTimer.reset();
    _settle();
}

void CardDragLayerState::_settle()
{
    if (!_lift)
        return;
    CardLift &lift = *_lift;
    lift.overTray = false;
    lift.overTrash = false;
    lift.armed.reset();
    lift.candidate.reset();
    const std::optional<QPointF> at = laidOutGlobalOrigin(&_view);
    // With motion off no finished() would arrive to end the lift, and without a laid-out view
    // there is no origin to glide from, so it ends at once.
    if (!at || _reduced) {
        _endLift();
        return;
    }
    // The picture's top-left in the layer's own coordinates: pointer (500, 300), grab (20, 30) and
    // a layer at (100, 50) give (380, 220).
    lift.settleFrom = lift.pointer - lift.grab - *at;
    lift.settleFlights.clear();
    const int n = static_cast<int>(lift.flock.size());
    // Each card's flight is recorded as it stands, so that a release in the middle of the gather
    // turns the cards back without a jump.
    for (int i = 0; i < n; ++i)
        lift.settleFlights.push_back(pileFlightAt(i, n, _gatherC.value));
    _gatherC.animation->stop();
    lift.settling = true;
    _changed();
    _run(_settleC, 0, 1, kSettle);
}

void CardDragLayerState::_endLift()
{
    if (_armTimer)
        _timers().cancel(*_armTimer);
    _armTimer.reset();
    _stopAutoScroll();
    _settleC.animation->stop();
    _gatherC.animation->stop();
    _lift.reset();
    if (!_disposed) {
        // The ids are cleared before _liftChanged(), so that whoever reacts to it finds no tile
        // lifted or faded.
        _liftedId.reset();
        _fadedIds.clear();
        _liftChanged();
        _changed();
    }
    _unsuppress();
}

void CardDragLayerState::_suppress()
{
    // The depth is shared beyond this layer, so the flag makes one layer add at most one and take
    // back only what it added.
    if (_suppressed)
        return;
    _suppressed = true;
    Notifier<int> &depth = CartOverlay::liftDepth();
    depth.set(std::max(depth.value() + 1, 0));
}

void CardDragLayerState::_unsuppress()
{
    if (!_suppressed)
        return;
    _suppressed = false;
    Notifier<int> &depth = CartOverlay::liftDepth();
    depth.set(std::max(depth.value() - 1, 0));
}

// --- targets, arming and the rail's auto-scroll ---

std::optional<CardDragTargets> CardDragLayerState::_targets() const
{
    const std::optional<QPointF> at = laidOutGlobalOrigin(&_view);
    if (!at)
        return std::nullopt;
    const QRectF safe(*at, QSizeF(_view.size()));
    std::optional<double> gridTop;
    if (const std::optional<QPointF> grid = laidOutGlobalOrigin(_grid()))
        gridTop = grid->y();
    return cardDragTargets(safe, gridTop);
}

double CardDragLayerState::railMaxScroll() const
{
    const std::optional<CardDragTargets> t = _targets();
    if (!_lift || !t)
        return 0;
    // The part of the rows that does not fit the rail. If a row took 50 and the rail were 300
    // high, 10 rows would give 200, while 4 rows fit and give 0.
    return std::max(0.0, _lift->railCount() * kRailRowExtent - t->rail.height());
}

void CardDragLayerState::_replan()
{
    if (!_lift)
        return;
    const std::optional<CardDragTargets> t = _targets();
    if (!t)
        return;
    CardLift &lift = *_lift;
    if (!lift.travelled && lift.moveStart) {
        const QPointF d = lift.pointer - *lift.moveStart;
        // Once set, this stays set for the lift, so returning to the starting point does not turn
        // the targets off again.
        lift.travelled = std::hypot(d.x(), d.y()) >= kTravel;
    }
    const bool overTrash = !_config.readOnly && lift.travelled && onCardTarget(t->trash, lift.pointer);
    // The tray stays available in a read-only layer, unlike the trash and the rail, but it does
    // not take a pile.
    const bool overTray = !overTrash && !lift.pile && lift.travelled && onCardTarget(t->tray, lift.pointer);
    // The desktop has no selection click to play when either lights.
    if (overTrash != lift.overTrash) {
        lift.overTrash = overTrash;
        // The fades start from the current value, so leaving the trash halfway through a fade
        // turns it round without a jump.
        _run(_trashFade, _trashFade.value, overTrash ? 0.3 : 1.0, 120ms);
        _run(_trashLit, _trashLit.value, overTrash ? 1.0 : 0.0, 120ms);
    }
    if (overTray != lift.overTray) {
        lift.overTray = overTray;
        _run(_trayLit, _trayLit.value, overTray ? 1.0 : 0.0, 120ms);
    }
    std::optional<int> row;
    if (lift.travelled && !overTrash && !overTray && !_config.readOnly)
        row = cardRailRowAt(t->rail, lift.pointer, _railScroll, lift.railCount());
    _setCandidate(row);
}

void CardDragLayerState::_setCandidate(std::optional<int> row, bool restart)
{
    if (!_lift)
        return;
    // Movement within the same row leaves the timer running; restarting it here would keep a
    // slightly moving pointer from ever arming the row.
    if (!restart && row == _lift->candidate)
        return;
    if (_armTimer)
        _timers().cancel(*_armTimer);
    _armTimer.reset();
    // Worked out before the fields are overwritten. Restarting the wait on the same unarmed row
    // changes nothing visible, so it asks for no repaint.
    const bool was = _lift->armed.has_value() || _lift->candidate != row;
    _lift->candidate = row;
    _lift->armed.reset();
    if (row) {
        const qint64 serial = _liftSerial;
        const QPointer<QWidget> view(&_view);
        _armTimer = _timers().start(kArmAfter, [this, view, serial, row] {
            if (!view)
                return;
            // This timer has fired, so its handle is dropped before anything could try to cancel
            // it.
            _armTimer.reset();
            if (_liftSerial == serial)
                _arm(row, _lift ? &*_lift : nullptr);
        });
    }
    if (was)
        _changed();
}

void CardDragLayerState::_arm(std::optional<int> row, const CardLift *lift)
{
    _armTimer.reset();
    // The row arms only if it is still the candidate of the lift in progress.
    if (_disposed || !_lift || lift != &*_lift || _lift->candidate != row || !row)
        return;
    _lift->armed = row;
    _changed();
}

void CardDragLayerState::_steer()
{
    double speed = 0;
    const std::optional<CardDragTargets> t = _targets();
    if (_lift && t && !_config.readOnly && _lift->travelled && !_lift->settling && !_lift->overTrash && !_lift->overTray
        && fingerOnCardRail(t->rail, _lift->pointer)) {
        speed = railEdgeSpeed(_lift->pointer.y(), t->rail.top(), t->rail.height());
        // At either end of the range a push further outwards counts as no speed, so no ticker runs
        // for a rail that cannot move.
        if ((speed < 0 && _railScroll <= 0) || (speed > 0 && _railScroll >= railMaxScroll()))
            speed = 0;
    }
    if (speed == 0) {
        _stopAutoScroll();
        return;
    }
    // The ramp begins afresh when scrolling starts or turns round. A change of speed in the same
    // direction keeps the ramp reached so far.
    if (_edgeSpeed == 0 || (_edgeSpeed > 0) != (speed > 0))
        _ramp = 0us;
    _edgeSpeed = speed;
    // A running ticker keeps its time base; resetting it on pointer movement would lose the time
    // since the last tick.
    if (!_ticker) {
        _lastTick = 0us;
        _tickerStart = _now();
        const QPointer<QWidget> view(&_view);
        _ticker = _timers().start(kTick, [this, view] {
            if (view)
                _tick();
        });
    }
}

void CardDragLayerState::_tick()
{
    // The next frame is asked for first; a stop below cancels it.
    const QPointer<QWidget> view(&_view);
    _ticker = _timers().start(kTick, [this, view] {
        if (view)
            _tick();
    });
    const std::chrono::microseconds elapsed = _now() - _tickerStart;
    std::chrono::microseconds dt = elapsed - _lastTick;
    _lastTick = elapsed;
    if (!_lift || _edgeSpeed == 0)
        return;
    // A long gap between frames moves the rail by one frame's worth at most.
    dt = std::min<std::chrono::microseconds>(dt, std::chrono::microseconds(1000000 / 30));
    if (dt.count() <= 0)
        return;
    _ramp += dt;
    const double seconds = static_cast<double>(dt.count()) / 1e6;
    // Speed is per second: at 300, with a time factor of 1 and a step of 16000 microseconds, the
    // rail moves 4.8.
    const double next = std::clamp(_railScroll + _edgeSpeed * railTimeFactor(_ramp) * seconds, 0.0, railMaxScroll());
    // An unchanged position, as when the clamp holds it at an end, stops the ticker instead of
    // leaving it to run idle.
    if (next == _railScroll) {
        _stopAutoScroll();
        return;
    }
    _railScroll = next;
    // The pointer may be still while the rows slide beneath it, so the row under it has to be
    // looked up again.
    _replan();
    // No row arms while the rail moves under the pointer.
    _setCandidate(_lift->candidate, true);
    _changed();
}

void CardDragLayerState::_stopAutoScroll()
{
    // _railScroll is left alone, so the rail stays where it was scrolled to; only a new lift sets
    // it back to 0.
    _edgeSpeed = 0;
    _ramp = 0us;
    if (_ticker)
        _timers().cancel(*_ticker);
    _ticker.reset();
}

// --- the view ---

CardDragLayer::CardDragLayer(CardDragLayerConfig config, QWidget *child, QWidget *parent)
    : QWidget(parent)
    , _child(child)
{
    // These three hooks are called later without a test, so a missing one is refused here, before
    // the child is taken over. The other hooks are optional.
    if (!config.onDrop)
        throw std::invalid_argument("card drag layer: no onDrop");
    if (!config.destinationsFor)
        throw std::invalid_argument("card drag layer: no destinationsFor");
    if (!config.newBinderLabelFor)
        throw std::invalid_argument("card drag layer: no newBinderLabelFor");
    setObjectName(u"card-drag-layer"_s);
    if (_child) {
        _child->setParent(this);
        _child->show();
    }
    _makeOverlay();
    _state = std::make_unique<CardDragLayerState>(*this, std::move(config));
}

CardDragLayer::~CardDragLayer()
{
    // Destroyed while the view is still whole: the state's destructor stops animations that are
    // the view's children and detaches itself from the view.
    _state.reset();
}

bool CardDragLayer::laidOut() const
{
    return laidOutGlobalOrigin(this).has_value();
}

void CardDragLayer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (_child)
        _child->setGeometry(rect());
    _overlay->setGeometry(rect());
    // The child fills the same area, so the overlay is raised above it, and _flight is raised last
    // to come out on top of siblings.
    _overlay->raise();
    _flight->raise();
    // The targets' mask follows the new size.
    if (_state && _state->lift())
        _repaint();
}

}  // namespace tandrel
