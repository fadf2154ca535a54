// The card drag layer around a binder page: once a tile has been held, it lifts the tile (or the
// selected pile with it), follows the pointer with a copy of it, offers the drop targets (the rail of
// groups and binders on the left, the trash at the bottom, the Tray at the top right) and hands the
// page a CardDrop when the card is let go on one; anywhere else the copy glides back.
//
// A pointer move only repaints what the moving pieces leave and cover; the page itself is never built
// again during a drag, and its tiles are painted again only under what the layer draws.
#pragma once

#include "app/binders/rules/card_drag_rules.h"
#include "app/collection/grid/hold_drag.h"

#include <QPixmap>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QVariantAnimation;

namespace tandrel {

class CardDragLayer;
class Clock;
class TimerSource;

// What the page gives its layer. The first three are required: the layer refuses to be made
// without them.
struct CardDragLayerConfig {
    std::function<void(const CardDrop &)> onDrop;
    // The binders the rail offers for these rows.
    std::function<BinderList(const BinderRows &)> destinationsFor;
    // "+ New " + game label + " binder".
    std::function<QString(const BinderRows &)> newBinderLabelFor;
    // A binder shared with the user: only the Tray target, reading "Request".
    bool readOnly = false;
    QString trayLabel = QStringLiteral("Tray");
    // The page's scrolling card area; none or not laid out: the rail starts under the Tray target.
    std::function<QWidget *()> gridArea;
    // The pile a tile lifts with it, or none; absent on a shared binder.
    std::function<std::optional<CardPile>(const QString &tileId, const BinderRows &rows)> pileFor;
    // The group rows of the rail; absent without groups.
    std::function<std::optional<CardGroupRail>(const BinderRows &rows)> groupRailFor;
    QString groupTrashLabel = QStringLiteral("Delete group");
    // The hold, arming and auto-scroll timers and the ticker's clock; null: the system's.
    TimerSource *timers = nullptr;
    Clock *clock = nullptr;
};

// A tile flying into the lifted pile: its picture, where it was (global) and its size.
struct PileCard {
    QPointer<QWidget> tile;
    QPixmap picture;
    QPointF position;
    QSizeF size;
};

// One lift. Positions are global unless said.
struct CardLift {
    BinderRows rows;
    QPixmap picture;
    QSizeF size;
    QPointF grab;
    QPointF tileOrigin;
    QPointF pointer;
    std::optional<QPointF> moveStart;
    bool travelled = false;
    BinderList binders;
    std::optional<QString> newBinderLabel;
    std::optional<CardGroupRail> groupRail;
    std::optional<QString> sourceGroupId;
    bool overTrash = false;
    bool overTray = false;
    std::optional<int> candidate;
    std::optional<int> armed;
    bool settling = false;
    // Layer coordinates.
    QPointF settleFrom;
    std::vector<double> settleFlights;
    std::optional<CardPile> pile;
    std::vector<PileCard> flock;
    int backs = 0;
    std::vector<card_drag::CardRailRow> railRows;

    int railCount() const { return static_cast<int>(railRows.size()); }
};

// The layer's logic, testable without painting: the lift, the targets, arming, auto-scroll and the
// drop. It is the pointer side the page's drag sources report to.
class CardDragLayerState final : public CardDragLayerSide {
public:
    static constexpr std::chrono::milliseconds kTick {16};

    CardDragLayerState(CardDragLayer &view, CardDragLayerConfig config);
    ~CardDragLayerState() override;

    const CardDragLayerConfig &config() const { return _config; }
    // The hooks, for a bench or test that gives the rail rows a page does not offer yet.
    CardDragLayerConfig &_mutableConfig() { return _config; }
    const std::optional<CardLift> &lift() const { return _lift; }
    bool reducedMotion() const { return _reduced; }

    std::unique_ptr<HoldDrag> _begin(QPointF start) override;
    std::optional<QString> liftedId() const override { return _liftedId; }
    QSet<QString> fadedIds() const override { return _fadedIds; }
    bool _lifting() const override { return _lift && !_lift->settling; }

    void _moved(QPointF movement);
    void _dropped();
    void _abandoned();

    // The three targets (global), or none while the layer is not laid out.
    std::optional<card_drag::CardDragTargets> _targets() const;
    void _replan();
    void _setCandidate(std::optional<int> row, bool restart = false);
    void _arm(std::optional<int> row, const CardLift *lift);
    void _steer();
    void _tick();
    void _stopAutoScroll();

    double railScroll() const { return _railScroll; }
    double railMaxScroll() const;
    double edgeSpeed() const { return _edgeSpeed; }
    std::chrono::microseconds ramp() const { return _ramp; }
    bool tickerRunning() const { return _ticker.has_value(); }
    bool arming() const { return _armTimer.has_value(); }
    bool suppressed() const { return _suppressed; }

    // The animations' values, 0..1.
    double entry() const;
    double settle() const;
    double gather() const;
    // The proxy's opacity (0.3 over the trash) and the pills' scales, as they animate.
    double proxyOpacity() const;
    double trashScale() const;
    double trayScale() const;
    QVariantAnimation *entryAnimation() const { return _inC.animation; }
    QVariantAnimation *settleAnimation() const { return _settleC.animation; }
    QVariantAnimation *gatherAnimation() const { return _gatherC.animation; }
    // The timers and clock from now on (tests); the hold's too.
    void setTimers(TimerSource *timers, Clock *clock);

    // A flying tile's progress.
    double _flightOf(int i) const;
    // The layer's last known global top-left.
    QPointF origin() const { return _origin; }
    void _readOrigin();

private:
    std::vector<PileCard> _flock(const CardPile &pile, const CardDragSource &pressed, QPointF start);
    void _settle();
    void _endLift();
    void _suppress();
    void _unsuppress();
    void _changed();
    QWidget *_grid() const;
    TimerSource &_timers() const;
    std::chrono::microseconds _now() const;

    CardDragLayer &_view;
    CardDragLayerConfig _config;
    bool _disposed = false;
    bool _suppressed = false;
    bool _reduced = false;
    std::optional<CardLift> _lift;
    // Bumped at every lift, so a timer of an earlier lift can tell it is stale.
    qint64 _liftSerial = 0;
    // The flock tiles' destroyed watches. The layer's own children are destroyed after this state,
    // so the watches must go with the state rather than with the layer.
    std::vector<QMetaObject::Connection> _flockWatches;
    std::optional<QString> _liftedId;
    QSet<QString> _fadedIds;
    QPointF _origin;
    double _railScroll = 0;
    // An animation of 0..1 and its value now; a run of no time sets the value at once.
    struct Eased {
        QVariantAnimation *animation = nullptr;
        double value = 0;
    };
    void _run(Eased &eased, double from, double to, std::chrono::milliseconds duration);
    Eased _inC;
    Eased _settleC;
    Eased _gatherC;
    Eased _trashFade;
    Eased _trashLit;
    Eased _trayLit;
    std::optional<int> _armTimer;
    std::optional<int> _ticker;
    std::chrono::microseconds _tickerStart {0};
    std::chrono::microseconds _lastTick {0};
    double _edgeSpeed = 0;
    std::chrono::microseconds _ramp {0};
};

// The view: the page's content, with the targets' overlay and the widget of the moving pieces (the
// pile and the lifted copy) laid over it while a card is lifted.
class CardDragLayer final : public QWidget {
public:
    // Throws std::invalid_argument naming a missing required hook.
    CardDragLayer(CardDragLayerConfig config, QWidget *child, QWidget *parent = nullptr);
    ~CardDragLayer() override;

    CardDragLayerState &state() { return *_state; }
    QWidget *child() const { return _child; }
    QWidget *overlay() const { return _overlay; }
    // The paints of the targets' overlay and the moving pieces over it (bench, tests).
    qint64 overlayPaints() const { return _overlayPaints; }
    // The overlay repaints what may have changed: the targets and the moving pieces.
    void _repaint();
    // Only the lifted copy, its pile and chip moved.
    void _repaintMoving();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Laid out: the layer and every ancestor have a size.
    bool laidOut() const;
    // The rail's row facts as drawn: name, value and count lines and the number of thumbnails.
    struct RailRowLook {
        QString name;
        QString valueLine;
        QString countLine;
        int thumbnails = 0;
        bool emptyBox = false;
    };
    RailRowLook railRowLook(int row) const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class CardDragOverlay;
    friend class CardDragFlight;
    void _makeOverlay();
    // The moving pieces' box in layer coordinates, as drawn now.
    QRectF _movingBox() const;
    QRegion _targetsRegion() const;
    // The moving pieces' widget over their box, shown.
    void _placeFlight();
    QWidget *_child;
    // The targets, masked to them while shown, and the moving pieces above them.
    QWidget *_overlay = nullptr;
    QWidget *_flight = nullptr;
    std::unique_ptr<CardDragLayerState> _state;
    qint64 _overlayPaints = 0;
};

}  // namespace tandrel
