// Press-and-hold to drag: the hold recogniser (a drag starts only after a pointer was held 500 ms
// within 48 px of where it went down), the drag source wrapped around each card tile of a binder
// page with its hold ripple and fade, and the pointer side of the drag layer the sources report to.
//
// Widgets have no gesture arena: the tile's drag source filters its press, move and release (a
// mouse's, and each touch point's) and hands them to the layer's recogniser. A pointer the
// recogniser refuses goes to the scroll area's QScroller; one it claims goes nowhere else.
#pragma once

#include "app/binders/store/binders.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QAbstractScrollArea;
class QEvent;
class QWidget;

namespace tandrel {

class CardDragSource;
class HoldMultiDragGestureRecognizer;
class HoldRipple;
class TimerSource;

enum class HoldPointerKind { mouse, touch };

// The mouse's pointer id; a touch point's id is its own (0 and up).
inline constexpr int kMousePointer = -1;

// A pointer going down: its id, where (global coordinates), which kind, and when (ms, the event's).
struct HoldPointerDown {
    int pointer = kMousePointer;
    QPointF global;
    HoldPointerKind kind = HoldPointerKind::mouse;
    quint64 timestamp = 0;
};

// One pointer step of an input event: the mouse's left button, or one touch point.
struct HoldPointerStep {
    enum class Kind { down, move, up, cancel };
    Kind kind = Kind::move;
    HoldPointerDown at;
};
// The steps of a mouse or touch event (none for any other event); stationary touch points give none.
std::vector<HoldPointerStep> holdPointerSteps(const QEvent *event);

// What the start callback gives for a lift: told of every movement after it (the movement since
// the last report and where the pointer is now), then of its end or a cancel.
class HoldDrag {
public:
    virtual ~HoldDrag() = default;
    virtual void update(QPointF delta, QPointF global) = 0;
    virtual void end(QPointF global) = 0;
    virtual void cancel() = 0;
};

// One pointer's hold, as the recogniser keeps it from the press to its end.
class HoldDragPointerState final {
public:
    HoldDragPointerState(HoldMultiDragGestureRecognizer &owner, const HoldPointerDown &down, bool claimOnMove);
    ~HoldDragPointerState();
    Q_DISABLE_COPY_MOVE(HoldDragPointerState)

    int pointer() const { return _down.pointer; }
    QPointF initialPosition() const { return _down.global; }
    HoldPointerKind kind() const { return _down.kind; }
    quint64 pressedAt() const { return _down.timestamp; }
    bool held() const { return _held; }
    bool resolved() const { return _resolved; }
    bool timing() const { return _holdTimer.has_value(); }
    // The sum of every movement since the press, kept until the drag starts.
    QPointF pendingDelta() const { return _pendingDelta; }
    void _addDelta(QPointF delta) { _pendingDelta += delta; }

    // After each move before the drag started: beyond 48 px (straight line from the press) refuses;
    // within it, with claimOnMove, claims.
    void checkForResolutionAfterMove();
    // The pointer is this recogniser's: the starter runs now when the hold passed, else when it does.
    void accepted(std::function<void(QPointF start)> starter);
    // The hold timer fired.
    void _holdElapsed();
    // The pointer ends: the timer stops, and the owner hears once whether the hold had passed.
    void dispose();

private:
    void _stopTimer();

    HoldMultiDragGestureRecognizer &_owner;
    HoldPointerDown _down;
    bool _claimOnMove;
    std::optional<int> _holdTimer;
    std::function<void(QPointF)> _pendingStarter;
    bool _held = false;
    bool _resolved = false;
    bool _disposed = false;
    QPointF _pendingDelta;
};

// The hold recogniser: every pointer it is given is timed on its own. The owner hands it each press
// (addPointer) and the pointer's later events (move, release, cancel), which answer whether the event
// is taken (after a claim, and while a refused pointer scrolls).
class HoldMultiDragGestureRecognizer final : public QObject {
public:
    static constexpr double kSlop = 48.0;
    static constexpr std::chrono::milliseconds kHold {500};
    using StartCallback = std::function<std::unique_ptr<HoldDrag>(QPointF start)>;

    explicit HoldMultiDragGestureRecognizer(QObject *parent = nullptr);
    // Every pointer still tracked ends (its hold-end told).
    ~HoldMultiDragGestureRecognizer() override;

    // Claim a pointer at its first move inside the slop, so no scroll can take it.
    bool claimOnMove = false;
    // Where the owner begins its lift; none: no drag starts.
    StartCallback onStart;
    // Told once when a pointer stops being tracked, with whether its hold had passed.
    std::function<void(int pointer, bool held)> onHoldEnd;

    // The timers of the holds (tests put fake ones in); null: the system's.
    void setTimers(TimerSource *timers) { _timers = timers; }
    TimerSource &timers() const;
    // The scroll that takes a refused pointer; none: nobody does.
    void setScrollArea(QAbstractScrollArea *area);

    void addPointer(const HoldPointerDown &down);
    // True: the event is the recogniser's and goes nowhere else.
    bool move(int pointer, QPointF global, quint64 timestamp);
    bool release(int pointer, QPointF global, quint64 timestamp);
    void cancel(int pointer);
    // The steps of one event, presses included (for owners that let the recogniser see every press).
    bool handle(const std::vector<HoldPointerStep> &steps);

    bool tracking(int pointer) const { return _pointers.contains(pointer); }
    qsizetype trackedCount() const { return static_cast<qsizetype>(_pointers.size()); }
    const HoldDragPointerState *stateOf(int pointer) const;
    bool dragging(int pointer) const;
    // A refused pointer the scroll has taken.
    bool scrolling(int pointer) const { return _scrolling.contains(pointer); }

    // --- the arena, as the pointer states reach it ---
    void _claim(int pointer);
    void _refuse(int pointer);
    void _ended(int pointer, bool held);

private:
    struct Tracked {
        std::unique_ptr<HoldDragPointerState> state;
        std::unique_ptr<HoldDrag> drag;
        QPointF last;
        quint64 lastTime = 0;
    };
    void _start(int pointer, QPointF start);
    // Takes the pointer out and disposes its state (later freed, so a state may end itself).
    void _drop(int pointer);
    void _bury();
    void _scroll(int pointer, int input, QPointF global, quint64 timestamp);

    TimerSource *_timers = nullptr;
    QPointer<QWidget> _viewport;
    std::map<int, Tracked> _pointers;
    // Claimed pointers no longer tracked (their start gave no drag): their release is still taken.
    QSet<int> _claimed;
    QSet<int> _scrolling;
    std::vector<std::unique_ptr<HoldDragPointerState>> _dead;
    std::vector<std::unique_ptr<HoldDrag>> _deadDrags;
    bool _disposing = false;
};

// The pointer side of the drag layer around a binder page's tiles: the recogniser (claimOnMove off),
// the presses of its sources and the ripples they charge. The drag layer derives from it and begins
// its lift in _begin.
class CardDragLayerSide {
public:
    CardDragLayerSide();
    virtual ~CardDragLayerSide();
    CardDragLayerSide(const CardDragLayerSide &) = delete;
    CardDragLayerSide &operator=(const CardDragLayerSide &) = delete;

    // The nearest layer around a widget: an ancestor that is one, or an area a layer was attached to.
    static CardDragLayerSide *enclosing(const QWidget *widget);
    // The layer of every source inside `area` (null detaches); the sources find it at their next build.
    static void attach(QWidget *area, CardDragLayerSide *layer);

    HoldMultiDragGestureRecognizer &hold() { return *_hold; }

    // A source's pointer went down: noted, timed, and (with no lift under way) its ripple charges.
    void _down(const HoldPointerDown &down, CardDragSource &source);
    void _up(int pointer);
    // The hold passed for a press at `start`; the lift, or none (the pointer is then dropped).
    virtual std::unique_ptr<HoldDrag> _begin(QPointF start) = 0;
    // The recogniser stopped tracking a pointer: a ripple still charging fades.
    void _holdEnded(int pointer, bool held);
    // The source pressed exactly at `start`, or null.
    CardDragSource *_pressedAt(QPointF start) const;
    qsizetype _downCount() const { return static_cast<qsizetype>(_downs.size()); }
    bool _chargingFor(int pointer) const { return _charging.contains(pointer); }

    // What the sources show: the lifted tile's id (its place left empty), the faded ids of a pile.
    virtual std::optional<QString> liftedId() const { return std::nullopt; }
    virtual QSet<QString> fadedIds() const { return {}; }
    // A lift is under way and not settling back: new presses are timed but charge no ripple.
    virtual bool _lifting() const { return false; }
    // Every source shows the lifted and faded ids again.
    void _liftChanged();

    // The mounted sources, in registration order.
    const std::vector<CardDragSource *> &sources() const { return _sources; }
    void _register(CardDragSource *source);
    void _unregister(CardDragSource *source);

protected:
    // Stops the recogniser while the derived layer still lives: call first in its destructor.
    void _disposeHold();

private:
    std::unique_ptr<HoldMultiDragGestureRecognizer> _hold;
    std::map<int, std::pair<QPointF, QPointer<CardDragSource>>> _downs;
    std::map<int, QPointer<CardDragSource>> _charging;
    std::vector<CardDragSource *> _sources;
    bool _disposing = false;
};

// The drag source of one tile: lives as the tile's child, filters its pointer events to the layer,
// charges the hold ripple laid over the tile, and dims the tile while it or its pile is lifted.
// Without an enclosing layer the tile stays a plain tappable tile.
class CardDragSource final : public QObject {
public:
    static constexpr double kRippleCorner = 6;

    explicit CardDragSource(QWidget *tile);
    ~CardDragSource() override;

    // The source attached to a tile, or null.
    static CardDragSource *of(const QWidget *tile);

    // A build: the tile's facts, then registration with the nearest layer and the lift's fade.
    // `onTap` runs for a touch tap (a mouse tap reaches the tile's own handler).
    void build(QString sourceId, BinderRows payload, std::function<void()> onTap,
        std::optional<QString> sourceGroupId = std::nullopt);
    // The same with rows worked out when first asked for (at a lift): a strip of many group tiles
    // then never gathers rows that nobody lifts.
    void buildLazy(QString sourceId, std::function<BinderRows()> payload, std::function<void()> onTap,
        std::optional<QString> sourceGroupId = std::nullopt);

    QWidget *tile() const { return _tile; }
    const QString &sourceId() const { return _sourceId; }
    const BinderRows &payload() const;
    const std::optional<QString> &sourceGroupId() const { return _groupId; }
    CardDragLayerSide *layer() const { return _layer; }
    // Null until a press first charged it.
    HoldRipple *ripple() const;
    // 0 for the lifted tile, 0.35 for the rest of a lifted pile, else 1.
    double opacity() const { return _opacity; }

    void _rippleDown(QPointF global);
    void _rippleComplete();
    void _rippleCancel();
    void _showFade();
    void _leaveLayer() { _layer = nullptr; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _placeRipple();

    QWidget *_tile;
    QString _sourceId;
    mutable BinderRows _payload;
    mutable std::function<BinderRows()> _payloadSource;
    std::function<void()> _onTap;
    std::optional<QString> _groupId;
    CardDragLayerSide *_layer = nullptr;
    // The HoldRipple laid over the tile.
    QPointer<QWidget> _ripple;
    double _opacity = 1;
};

}  // namespace tandrel
