// Press-and-hold to drag the own binders of the Collection tab's list: a held binder lifts and
// follows the pointer, the other rows open a space where it would land, resting 300 ms over another
// binder's middle arms it as a merge target, and a trash target rises while it is lifted. The list
// changes no binder: it tells its host of each drop after the lift has ended.
#pragma once

#include "app/binders/rules/binder_drag_rules.h"
#include "app/binders/store/binders.h"
#include "app/collection/grid/hold_drag.h"
#include "app/shell/parts/hold_ripple.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QScrollArea;

namespace tandrel {

class BinderDragOverlay;

// One row of the list: the grab bar and the card. Assistive technology reaches "Move up" (not on the
// first row) and "Move down" (not on the last) on it.
class BinderDragRow final : public QWidget {
public:
    explicit BinderDragRow(QWidget *parent = nullptr);
    // The row's spoken actions, in order; each with what it runs.
    std::vector<std::pair<QString, std::function<void()>>> actions;
};

class BinderDragList final : public QObject {
public:
    struct Config {
        // (from, to): the binder at from is to end at index to.
        std::function<void(int from, int to)> onReorder;
        std::function<void(std::shared_ptr<Binder> lifted, std::shared_ptr<Binder> target)> onMerge;
        std::function<BinderMergeHover(const std::shared_ptr<Binder> &lifted, const std::shared_ptr<Binder> &target)>
            mergeHover;
        std::function<void(std::shared_ptr<Binder> lifted)> onTrash;
        // A row's card is shown as an armed target (ok or blocked), or no longer (none).
        std::function<void(const std::shared_ptr<Binder> &target, BinderMergeHover hover)> onHover;
        // Throws std::invalid_argument naming a missing one.
        void require() const;
    };

    // Lies over the scroll area; the rows are given at each build of the list.
    BinderDragList(QScrollArea &scroll, Config config);
    ~BinderDragList() override;
    Q_DISABLE_COPY_MOVE(BinderDragList)

    // The own binders in display order with their row (grab bar and card) and grab bar; a lift of a
    // binder no longer listed ends, an armed target no longer listed is cleared.
    void setRows(BinderList binders, std::vector<BinderDragRow *> rows, std::vector<QWidget *> grips);
    // A binder's card, once built: a hold on it lifts the binder unless the scroll claims the move first.
    void watchBody(QWidget *card, const QString &binderId);
    // A followed shared binder's card in the list's header, with its display binder: a hold lifts it
    // like a card, to be dropped on an own binder or the trash; it never reorders anything.
    void watchShared(QWidget *card, std::shared_ptr<Binder> display);
    // The display binder of the shared card lifted now, or null.
    std::shared_ptr<Binder> liftedShared() const { return _lift && _lift->shared ? _lift->binder : nullptr; }
    // The hold and arming timers (tests); null: the system's.
    void setTimers(TimerSource *timers);

    // --- the lift, for the host's tests ---
    bool lifted() const { return _lift.has_value(); }
    std::shared_ptr<Binder> liftedBinder() const { return _lift ? _lift->binder : nullptr; }
    int slot() const { return _lift ? _lift->slot : -1; }
    int release() const { return _lift ? _lift->release : -1; }
    std::shared_ptr<Binder> candidate() const { return _lift ? _lift->candidate : nullptr; }
    std::shared_ptr<Binder> armed() const { return _lift ? _lift->armed : nullptr; }
    bool overTrash() const { return _lift && _lift->overTrash; }
    bool gliding() const { return _lift && _lift->gliding; }
    QString trashLabel() const { return _trashLabel; }
    // The ring's label while a target is armed, else empty.
    QString ringLabel() const;
    // How far row i is drawn moved now.
    double drawnShift(int i) const;
    BinderDragOverlay *overlay() const { return _overlay; }
    // The ripple a press charges on a binder's card, once a press made it; else null.
    HoldRipple *ripple(const QString &binderId) const;
    // The trash's rise (0 hidden, 1 risen; it runs back after the lift), its light while the pointer
    // is over it (the box's scale), the floating copy's fade over it, and the rows' settle after a
    // reorder. Tests move them with setCurrentTime.
    QVariantAnimation &trashAnimation() { return _trashRise; }
    QVariantAnimation &trashLitAnimation() { return _trashLit; }
    QVariantAnimation &copyFadeAnimation() { return _copyFade; }
    QVariantAnimation &settleAnimation() { return _settle; }
    double trashShown() const { return _trashT; }
    double trashScale() const;
    double copyOpacity() const;
    // Rows still gliding to their places after a reorder (or waiting for the host's new order).
    bool settling() const { return _settlePending || _settle.state() != QAbstractAnimation::Stopped; }
    HoldMultiDragGestureRecognizer &grip() { return *_grip; }
    HoldMultiDragGestureRecognizer &body() { return *_body; }

    // --- the gesture's steps ---
    std::unique_ptr<HoldDrag> _begin(QPointF start);
    void _holdEnded(int pointer, bool held);
    void _moved(QPointF global);
    void _dropped();
    void _abandoned();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Lift {
        std::shared_ptr<Binder> binder;
        int fromIndex = 0;
        double height = 0, width = 0, left = 0;
        QPointF grab, pointer, start;
        int slot = 0, release = 0;
        std::shared_ptr<Binder> candidate, armed;
        bool overTrash = false, gliding = false, travelled = false;
        // A shared binder from the header: fromIndex, slot and release stay -1.
        bool shared = false;
        QPointer<QWidget> sharedCard;
        QPixmap picture;
        quint64 generation = 0;
    };
    void _replan();
    // Notes where each row starts its glide once the host has laid out the new order.
    void _noteSettle(const Lift &lift);
    // Notes where every row rests, then holds them there by hand (the lifted one hidden).
    void _holdRows();
    // Lays the content out once and notes the rows' resting tops; the layout is held off afterwards
    // so that rows can be drawn away from their places. False when nothing moved.
    bool _takeLayout();
    // Gives the rows back to the content's layout.
    void _releaseLayout();
    // The row hidden while its binder floats takes its place again.
    void _showHiddenRow();
    // A card built or resized while the rows are held: their resting places are taken again.
    void _contentRelaid();
    // After a reorder drop: each row starts where it was drawn for the slot and glides to its new
    // place; `fromDrawn`: from where it stands now (the host kept the old order).
    void _startSettle(bool fromDrawn);
    void _finishSettle();
    // Each gliding row where the settle has it now.
    void _placeSettling();
    void _rippleDown(int pointer, const QString &binderId, QPointF global);
    // Runs a 0..1 animation from its value to `to` in `ms` × the distance; at once with motion off.
    void _run(QVariantAnimation &animation, double &value, double to, int ms);
    // Paints the overlay again, or hides it once nothing is lifted and the trash is down.
    void _overlayChanged();
    void _setCandidate(std::shared_ptr<Binder> candidate);
    // Tells the host which card to show armed (the old one shown plain again).
    void _showArmed(std::shared_ptr<Binder> armed);
    void _arm(quint64 generation, std::shared_ptr<Binder> candidate);
    void _endLift();
    void _hideTrash();
    void _cancelArm();
    TimerSource &_timerSource() const;
    void _placeRows(bool animate);
    void _steerScroll();
    void _tick();
    std::optional<QRectF> _rowRect(int i) const;
    QRectF _listRect() const;
    int _indexOf(const std::shared_ptr<Binder> &binder) const;
    void _finishMerge(std::shared_ptr<Binder> binder, std::shared_ptr<Binder> target);

    QScrollArea &_scroll;
    Config _config;
    std::unique_ptr<HoldMultiDragGestureRecognizer> _grip;
    std::unique_ptr<HoldMultiDragGestureRecognizer> _body;
    // The recogniser whose pointer the lift follows.
    HoldMultiDragGestureRecognizer *_liftedBy = nullptr;
    BinderDragOverlay *_overlay = nullptr;
    BinderList _binders;
    std::vector<QPointer<QWidget>> _rows;
    QHash<QObject *, QString> _grips;
    QHash<QObject *, QString> _bodies;
    // Shared cards in the header: card -> its display binder.
    QHash<QObject *, std::shared_ptr<Binder>> _sharedCards;
    // pointer id → (down position, binder id)
    std::map<int, std::pair<QPointF, QString>> _pressed;
    // pointer id → binder id whose hold ripple charges
    std::map<int, QString> _charging;
    // binder id → its card (own or shared) and the ripple laid over it
    QHash<QString, QPointer<QWidget>> _cards;
    QHash<QString, QPointer<HoldRipple>> _ripples;
    std::optional<Lift> _lift;
    // The rows' resting tops while lifted (content coordinates) and where each is drawn now.
    std::vector<int> _baseTops;
    std::vector<double> _shown;
    TimerSource *_timers = nullptr;
    std::optional<int> _armTimer;
    std::shared_ptr<Binder> _shownArmed;
    QVariantAnimation _trashRise;
    QVariantAnimation _trashLit;
    QVariantAnimation _copyFade;
    QVariantAnimation _glide;
    double _glideT = 0;
    double _trashT = 0;
    double _trashLitT = 0;
    double _copyFadeT = 0;
    // The trash is drawn red: the pointer is over it, or it was when the binder was dropped there.
    bool _trashRed = false;
    // The pop of the hold ripple over the floating copy.
    HoldRippleState _copyPop;
    QTimer _copyPopTicker;
    QElapsedTimer _copyPopClock;
    // The content whose layout the list holds off (while lifted or settling), watched for new sizes.
    QPointer<QWidget> _heldContent;
    QPointer<QWidget> _hiddenRow;
    // binder id → px from its new place at which a row starts its settle; waiting for the host's
    // rebuild while pending.
    QHash<QString, double> _settleOffsets;
    bool _settlePending = false;
    int _settleGeneration = 0;
    QVariantAnimation _settle;
    // The rows gliding now: each with its resting top and its starting offset.
    struct Settling {
        QPointer<QWidget> row;
        int index = 0;
        int top = 0;
        double offset = 0;
    };
    std::vector<Settling> _settling;
    QString _trashLabel = QStringLiteral("Delete");
    quint64 _generation = 0;
    QTimer _ticker;
    double _speed = 0;
    qint64 _rampUs = 0;
    qint64 _lastTickUs = -1;
    QElapsedTimer _clock;
    bool _motionOff = false;
    bool _disposed = false;
    friend class BinderDragOverlay;
};

// What lies over the list while a binder is lifted: the floating copy, the merge ring and the trash.
class BinderDragOverlay final : public QWidget {
public:
    BinderDragOverlay(BinderDragList &list, QWidget *parent);
    // Where the floating copy stands, in the overlay's coordinates; none while nothing is lifted.
    std::optional<QRectF> copyRect() const;
    std::optional<QRectF> ringRect() const;
    QRectF trashRect() const;
    // Paints again only where the copy, the ring and the trash stood and stand now: the cards under
    // the rest of the list are not painted again at each move.
    void refresh();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _paintTrash(QPainter &p);
    QRegion _drawnNow() const;

    BinderDragList &_list;
    QRegion _drawn;
};

}  // namespace tandrel
