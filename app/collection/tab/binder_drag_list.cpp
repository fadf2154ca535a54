// The binder list's lift: holds on the grab bar (claimed at once, so the list never scrolls) and on
// the card (a move the scroll claims first scrolls), the drop plan, arming, the trash, the glide onto
// a merge target and the edge auto-scroll.
#include "app/collection/tab/binder_drag_list.h"

#include <QGraphicsOpacityEffect>

#include "app/binders/rules/card_drag_rules.h"
#include "app/recognition/core/timer_source.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/parts/sprite_loop.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QLayout>
#include <QLineF>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>

#include <chrono>
#include <limits>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

bool binderLiftMotionOff()
{
    const sprite_loop::MotionSignals motion = sprite_loop::motionSignals();
    return motion.animationsDisabled || motion.reduceMotion;
}

class BinderLiftDrag final : public HoldDrag {
public:
    explicit BinderLiftDrag(BinderDragList &list)
        : _list(&list)
    {
    }
    void update(QPointF, QPointF global) override
    {
        if (_list)
            _list->_moved(global);
    }
    void end(QPointF) override
    {
        if (_list)
            _list->_dropped();
    }
    void cancel() override
    {
        if (_list)
            _list->_abandoned();
    }

private:
    QPointer<BinderDragList> _list;
};

constexpr int kBinderRowGap = 10;  // the list's spacing under each row
constexpr int kCardCorner = 14;
constexpr int kTrashLitMs = 120;
constexpr int kCopyFadeMs = 120;

double easeOut(double t)
{
    return QEasingCurve(QEasingCurve::OutCubic).valueForProgress(std::clamp(t, 0.0, 1.0));
}

class BinderRowAccessible final : public QAccessibleWidget {
public:
    explicit BinderRowAccessible(BinderDragRow *row)
        : QAccessibleWidget(row, QAccessible::ListItem)
    {
    }
    QStringList actionNames() const override
    {
        QStringList names;
        for (const auto &[label, run] : row()->actions)
            names << label;
        return names;
    }
    QString localizedActionDescription(const QString &name) const override { return name; }
    void doAction(const QString &name) override
    {
        for (const auto &[label, run] : row()->actions)
            if (label == name && run) {
                const auto act = run;
                act();
                return;
            }
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    BinderDragRow *row() const { return static_cast<BinderDragRow *>(widget()); }
};

// The rows declare no meta-object of their own, so they come here under their base's class name.
QAccessibleInterface *binderRowAccessibleFactory(const QString &className, QObject *object)
{
    if (className != u"QWidget"_s)
        return nullptr;
    if (auto *row = dynamic_cast<BinderDragRow *>(object))
        return new BinderRowAccessible(row);
    return nullptr;
}

}  // namespace

BinderDragRow::BinderDragRow(QWidget *parent)
    : QWidget(parent)
{
    static const bool installed = [] {
        QAccessible::installFactory(binderRowAccessibleFactory);
        return true;
    }();
    (void)installed;
}

void BinderDragList::Config::require() const
{
    if (!onReorder)
        throw std::invalid_argument("binder drag list: onReorder is not given");
    if (!onMerge)
        throw std::invalid_argument("binder drag list: onMerge is not given");
    if (!mergeHover)
        throw std::invalid_argument("binder drag list: mergeHover is not given");
    if (!onTrash)
        throw std::invalid_argument("binder drag list: onTrash is not given");
    if (!onHover)
        throw std::invalid_argument("binder drag list: onHover is not given");
}

BinderDragList::BinderDragList(QScrollArea &scroll, Config config)
    : QObject(&scroll)
    , _scroll(scroll)
    , _config(std::move(config))
{
    _config.require();
    _grip = std::make_unique<HoldMultiDragGestureRecognizer>();
    _grip->claimOnMove = true;
    _body = std::make_unique<HoldMultiDragGestureRecognizer>();
    _body->setScrollArea(&_scroll);
    for (HoldMultiDragGestureRecognizer *r : {_grip.get(), _body.get()}) {
        r->onStart = [this, r](QPointF start) {
            auto drag = _begin(start);
            if (drag)
                _liftedBy = r;
            return drag;
        };
        r->onHoldEnd = [this](int pointer, bool held) { _holdEnded(pointer, held); };
    }
    _overlay = new BinderDragOverlay(*this, _scroll.viewport());
    _overlay->setObjectName(u"binder-drag-overlay"_s);
    _overlay->hide();
    _glide.setStartValue(0.0);
    _glide.setEndValue(1.0);
    _glide.setDuration(binder_drag::kGlideMs);
    connect(&_glide, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _glideT = v.toDouble();
        _overlay->refresh();
    });
    // The trash, its light and the copy's fade run from wherever they stand (a reversal halfway takes
    // half the time); the curves are read at paint.
    for (const auto &eased :
        {std::pair {&_trashRise, &_trashT}, std::pair {&_trashLit, &_trashLitT}, std::pair {&_copyFade, &_copyFadeT}}) {
        double *value = eased.second;
        connect(eased.first, &QVariantAnimation::valueChanged, this, [this, value](const QVariant &v) {
            *value = v.toDouble();
            _overlayChanged();
        });
    }
    _settle.setStartValue(0.0);
    _settle.setEndValue(1.0);
    _settle.setDuration(binder_drag::kSettleMs);
    _settle.setEasingCurve(QEasingCurve::OutCubic);
    connect(&_settle, &QVariantAnimation::valueChanged, this, [this] { _placeSettling(); });
    connect(&_settle, &QVariantAnimation::finished, this, [this] { _finishSettle(); });
    _copyPopTicker.setInterval(16);
    connect(&_copyPopTicker, &QTimer::timeout, this, [this] {
        _copyPop.tick(std::chrono::microseconds(_copyPopClock.nsecsElapsed() / 1000));
        if (!_copyPop.tickerRunning())
            _copyPopTicker.stop();
        _overlay->refresh();
    });
    _ticker.setInterval(16);
    connect(&_ticker, &QTimer::timeout, this, [this] { _tick(); });
}

BinderDragList::~BinderDragList()
{
    // Set first: nothing animates from here on.
    _disposed = true;
    qApp->removeEventFilter(this);
    _cancelArm();
    _ticker.stop();
    _copyPopTicker.stop();
    for (QVariantAnimation *animation : {&_trashRise, &_trashLit, &_copyFade, &_glide, &_settle}) {
        animation->disconnect(this);
        animation->stop();
    }
    _grip.reset();
    _body.reset();
}

void BinderDragList::setTimers(TimerSource *timers)
{
    _timers = timers;
    _grip->setTimers(timers);
    _body->setTimers(timers);
}

TimerSource &BinderDragList::_timerSource() const
{
    return _timers ? *_timers : TimerSource::system();
}

void BinderDragList::_cancelArm()
{
    if (_armTimer)
        _timerSource().cancel(*std::exchange(_armTimer, std::nullopt));
}

HoldRipple *BinderDragList::ripple(const QString &binderId) const
{
    return _ripples.value(binderId).data();
}

void BinderDragList::_run(QVariantAnimation &animation, double &value, double to, int ms)
{
    animation.stop();
    if (_disposed)
        return;
    if (_motionOff || ms <= 0 || value == to) {
        value = to;
        _overlayChanged();
        return;
    }
    // A stopped animation tells its value again when its ends are set (at the time where it stopped):
    // that would overwrite the value this run starts from.
    const double from = value;
    {
        const QSignalBlocker quiet(&animation);
        animation.setStartValue(from);
        animation.setEndValue(to);
        animation.setDuration(std::max(1, int(std::lround(ms * std::abs(to - from)))));
    }
    animation.start();
}

void BinderDragList::_overlayChanged()
{
    // The overlay stays while the trash runs back after a lift.
    if (!_lift && _trashT <= 0) {
        _overlay->hide();
        return;
    }
    _overlay->refresh();
}

double BinderDragList::trashScale() const
{
    return 1.0 + 0.12 * easeOut(_trashLitT);
}

double BinderDragList::copyOpacity() const
{
    if (_lift && _lift->gliding)
        return 1.0 - 0.6 * _glideT;
    return 1.0 - 0.7 * easeOut(_copyFadeT);
}

void BinderDragList::setRows(BinderList binders, std::vector<BinderDragRow *> rows, std::vector<QWidget *> grips)
{
    // The host may hand the same widgets in again: each is watched once.
    for (auto it = _grips.keyBegin(); it != _grips.keyEnd(); ++it) {
        (*it)->removeEventFilter(this);
        disconnect(*it, &QObject::destroyed, this, nullptr);
    }
    for (auto it = _bodies.keyBegin(); it != _bodies.keyEnd(); ++it) {
        (*it)->removeEventFilter(this);
        disconnect(*it, &QObject::destroyed, this, nullptr);
    }
    for (auto it = _sharedCards.keyBegin(); it != _sharedCards.keyEnd(); ++it)
        disconnect(*it, &QObject::destroyed, this, nullptr);
    _grips.clear();
    _bodies.clear();
    _sharedCards.clear();
    for (auto it = _cards.begin(); it != _cards.end();)
        it = it.value() ? std::next(it) : _cards.erase(it);
    // Another list while rows still glide to their places: they take them at once.
    if (!_settlePending && _settle.state() != QAbstractAnimation::Stopped)
        _finishSettle();
    _binders = std::move(binders);
    _rows.assign(rows.begin(), rows.end());
    const int n = int(rows.size());
    for (int i = 0; i < n; ++i) {
        BinderDragRow *row = rows[size_t(i)];
        if (!row)
            continue;
        row->actions.clear();
        const QPointer<BinderDragList> self(this);
        if (i > 0)
            row->actions.emplace_back(u"Move up"_s, [self, i] {
                if (self)
                    self->_config.onReorder(i, i - 1);
            });
        if (i < n - 1)
            row->actions.emplace_back(u"Move down"_s, [self, i] {
                if (self)
                    self->_config.onReorder(i, i + 1);
            });
    }
    for (size_t i = 0; i < grips.size() && i < _binders.size(); ++i)
        if (grips[i]) {
            _grips.insert(grips[i], _binders[i]->id());
            grips[i]->installEventFilter(this);
            connect(grips[i], &QObject::destroyed, this, [this](QObject *gone) { _grips.remove(gone); });
        }
    if (!_lift) {
        // The host's list after a reorder drop: the rows start where they were drawn.
        if (_settlePending)
            _startSettle(false);
        return;
    }
    // The host rebuilt the list: a lift whose binder went ends, a target that went is cleared.
    // A shared lift ends with its card.
    const int at = _indexOf(_lift->binder);
    if (_lift->shared ? !_lift->sharedCard : at < 0) {
        _endLift();
        return;
    }
    if (_lift->gliding)
        return;
    _lift->fromIndex = _lift->shared ? -1 : at;
    if (_lift->candidate && _indexOf(_lift->candidate) < 0)
        _setCandidate(nullptr);
    // The new rows take their places once the new list is laid out; then they are held by hand again.
    _baseTops.clear();
    _shown.clear();
    const quint64 generation = _lift->generation;
    QTimer::singleShot(0, this, [this, generation] {
        if (!_disposed && _lift && _lift->generation == generation)
            _holdRows();
    });
}

void BinderDragList::_holdRows()
{
    QWidget *lifted = _lift && _lift->fromIndex >= 0 && size_t(_lift->fromIndex) < _rows.size()
        ? _rows[size_t(_lift->fromIndex)].data()
        : nullptr;
    if (_hiddenRow && _hiddenRow != lifted)
        _showHiddenRow();
    if (lifted) {
        // The lifted row keeps its room, so the rows can be laid out again while it floats.
        QSizePolicy policy = lifted->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        lifted->setSizePolicy(policy);
        lifted->hide();
        _hiddenRow = lifted;
    }
    _takeLayout();
    _shown.assign(_rows.size(), 0);
    _replan();
}

bool BinderDragList::_takeLayout()
{
    QWidget *content = _scroll.widget();
    if (content != _heldContent) {
        if (_heldContent)
            _heldContent->removeEventFilter(this);
        _heldContent = content;
        if (content)
            content->installEventFilter(this);
    }
    QLayout *layout = content ? content->layout() : nullptr;
    if (layout) {
        // Laid out anew even when nothing changed: the rows may stand where they were drawn by hand.
        layout->setEnabled(true);
        layout->invalidate();
        layout->activate();
    }
    std::vector<int> tops;
    tops.reserve(_rows.size());
    for (const auto &r : _rows)
        tops.push_back(r ? r->y() : 0);
    if (layout)
        layout->setEnabled(false);
    const bool moved = tops != _baseTops;
    _baseTops = std::move(tops);
    return moved;
}

void BinderDragList::_showHiddenRow()
{
    QPointer<QWidget> row = std::exchange(_hiddenRow, nullptr);
    if (!row)
        return;
    QSizePolicy policy = row->sizePolicy();
    policy.setRetainSizeWhenHidden(false);
    row->setSizePolicy(policy);
    // A row the host no longer lists stays as the host left it.
    if (std::find(_rows.begin(), _rows.end(), row) != _rows.end())
        row->show();
}

void BinderDragList::_releaseLayout()
{
    _showHiddenRow();
    if (_heldContent)
        _heldContent->removeEventFilter(this);
    _heldContent = nullptr;
    _baseTops.clear();
    if (QWidget *content = _scroll.widget(); content && content->layout()) {
        content->layout()->setEnabled(true);
        content->layout()->invalidate();
        content->layout()->activate();
    }
}

void BinderDragList::_contentRelaid()
{
    if (_lift) {
        // Rows not yet held (a rebuild waits for its layout) are taken then.
        if (_baseTops.empty())
            return;
        // A card built meanwhile (the auto-scroll brings rows into view) may have changed the heights,
        // and laying out put every row back in its place: each is drawn at its place with its shift
        // again, and the plan follows when the places moved.
        const bool moved = _takeLayout();
        for (int i = 0; i < int(_rows.size()); ++i) {
            QWidget *row = _rows[size_t(i)];
            if (!row || i == _lift->fromIndex || size_t(i) >= _shown.size())
                continue;
            const int y = _baseTops[size_t(i)] + int(std::lround(_shown[size_t(i)]));
            if (row->y() == y)
                continue;
            for (auto *glide : row->findChildren<QPropertyAnimation *>(Qt::FindDirectChildrenOnly))
                glide->stop();
            row->move(row->x(), y);
        }
        if (moved)
            _replan();
        return;
    }
    if (_settle.state() == QAbstractAnimation::Stopped)
        return;
    // Laying out put the gliding rows in their places: they go back on their way.
    _takeLayout();
    for (Settling &s : _settling)
        if (size_t(s.index) < _baseTops.size())
            s.top = _baseTops[size_t(s.index)];
    _placeSettling();
}

void BinderDragList::_placeSettling()
{
    const double left = 1.0 - _settle.currentValue().toDouble();
    for (const Settling &s : _settling)
        if (s.row)
            s.row->move(s.row->x(), s.top + int(std::lround(s.offset * left)));
}

void BinderDragList::_startSettle(bool fromDrawn)
{
    _settlePending = false;
    _settle.stop();
    _settling.clear();
    // Where each row is drawn now, for a list whose order the host did not change.
    std::vector<int> drawn;
    for (const auto &r : _rows)
        drawn.push_back(r && r != _hiddenRow ? r->y() : std::numeric_limits<int>::min());
    _showHiddenRow();
    _takeLayout();
    if (!_motionOff && !_disposed) {
        for (int i = 0; i < int(_rows.size()) && size_t(i) < _binders.size(); ++i) {
            QWidget *row = _rows[size_t(i)];
            double offset = _settleOffsets.value(_binders[size_t(i)]->id(), 0);
            if (fromDrawn)
                offset
                    = drawn[size_t(i)] == std::numeric_limits<int>::min() ? 0 : drawn[size_t(i)] - _baseTops[size_t(i)];
            if (!row || offset == 0)
                continue;
            _settling.push_back({row, i, _baseTops[size_t(i)], offset});
            row->move(row->x(), _baseTops[size_t(i)] + int(std::lround(offset)));
        }
    }
    _settleOffsets.clear();
    if (_settling.empty()) {
        _finishSettle();
        return;
    }
    _settle.start();
}

void BinderDragList::_finishSettle()
{
    _settlePending = false;
    _settleOffsets.clear();
    _settle.stop();
    for (const Settling &s : _settling)
        if (s.row)
            s.row->move(s.row->x(), s.top);
    _settling.clear();
    _releaseLayout();
}

void BinderDragList::_rippleDown(int pointer, const QString &binderId, QPointF global)
{
    QWidget *card = _cards.value(binderId);
    if (!card || card->size().isEmpty())
        return;
    QPointer<HoldRipple> &ripple = _ripples[binderId];
    if (!ripple || ripple->parentWidget() != card) {
        // The card's own box is its whole height: the gap under it is the list's spacing.
        auto *box = new QWidget;
        box->setAttribute(Qt::WA_TransparentForMouseEvents);
        ripple
            = new HoldRipple(box, {.borderRadius = kCardCorner, .padding = {}, .popScale = 1.0, .popPoint = {}}, card);
        ripple->setObjectName(u"binder-ripple-"_s + binderId);
        ripple->setAttribute(Qt::WA_TransparentForMouseEvents);
        ripple->show();
    }
    ripple->setGeometry(card->rect());
    ripple->raise();
    ripple->start(ripple->mapFromGlobal(global));
    _charging[pointer] = binderId;
}

void BinderDragList::watchBody(QWidget *card, const QString &binderId)
{
    if (!card)
        return;
    const bool watched = _bodies.contains(card);
    _bodies.insert(card, binderId);
    _cards.insert(binderId, card);
    if (watched)
        return;
    card->installEventFilter(this);
    connect(card, &QObject::destroyed, this, [this](QObject *gone) { _bodies.remove(gone); });
}

void BinderDragList::watchShared(QWidget *card, std::shared_ptr<Binder> display)
{
    if (!card || !display)
        return;
    _sharedCards.insert(card, display);
    _bodies.insert(card, display->id());
    _cards.insert(display->id(), card);
    card->installEventFilter(this);
    connect(card, &QObject::destroyed, this, [this](QObject *gone) {
        _sharedCards.remove(gone);
        _bodies.remove(gone);
    });
}

int BinderDragList::_indexOf(const std::shared_ptr<Binder> &binder) const
{
    const auto it = std::find(_binders.begin(), _binders.end(), binder);
    return it == _binders.end() ? -1 : int(it - _binders.begin());
}

bool BinderDragList::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest) {
        if (watched == _heldContent)
            _contentRelaid();
        return false;
    }
    if (event->type() == QEvent::Resize) {
        if (const auto id = _bodies.find(watched); id != _bodies.end())
            if (HoldRipple *r = ripple(id.value()); r && r->parentWidget() == watched)
                r->setGeometry(static_cast<QWidget *>(watched)->rect());
        return false;
    }
    // While lifted every pointer step of the window comes here first: the row that was pressed may
    // be rebuilt (and its widget gone) before the drop.
    if (_lift && _liftedBy && watched->isWidgetType()) {
        const std::vector<HoldPointerStep> steps = holdPointerSteps(event);
        bool taken = false;
        for (const HoldPointerStep &step : steps) {
            if (!_lift || !_liftedBy)
                break;
            switch (step.kind) {
            case HoldPointerStep::Kind::down:
                break;
            case HoldPointerStep::Kind::move:
                taken = _liftedBy->move(step.at.pointer, step.at.global, step.at.timestamp) || taken;
                break;
            case HoldPointerStep::Kind::up:
                taken = _liftedBy->release(step.at.pointer, step.at.global, step.at.timestamp) || taken;
                _pressed.erase(step.at.pointer);
                break;
            case HoldPointerStep::Kind::cancel:
                _liftedBy->cancel(step.at.pointer);
                _pressed.erase(step.at.pointer);
                taken = true;
                break;
            }
        }
        if (taken)
            return true;
    }
    const bool grip = _grips.contains(watched);
    const bool body = !grip && _bodies.contains(watched);
    if (!grip && !body)
        return false;
    const QString id = grip ? _grips.value(watched) : _bodies.value(watched);
    HoldMultiDragGestureRecognizer &r = grip ? *_grip : *_body;
    const std::vector<HoldPointerStep> steps = holdPointerSteps(event);
    bool taken = false;
    for (const HoldPointerStep &step : steps) {
        switch (step.kind) {
        case HoldPointerStep::Kind::down:
            _pressed[step.at.pointer] = {step.at.global, id};
            r.addPointer(step.at);
            if (!_lift)
                _rippleDown(step.at.pointer, id, step.at.global);
            // The grab bar keeps its pointer; a card lets its own tap through.
            taken = grip || taken;
            break;
        case HoldPointerStep::Kind::move:
            taken = r.move(step.at.pointer, step.at.global, step.at.timestamp) || taken;
            break;
        case HoldPointerStep::Kind::up:
            taken = r.release(step.at.pointer, step.at.global, step.at.timestamp) || taken;
            _pressed.erase(step.at.pointer);
            break;
        case HoldPointerStep::Kind::cancel:
            r.cancel(step.at.pointer);
            _pressed.erase(step.at.pointer);
            break;
        }
    }
    return taken || (grip && !steps.empty());
}

std::optional<QRectF> BinderDragList::_rowRect(int i) const
{
    if (i < 0 || i >= int(_rows.size()))
        return std::nullopt;
    QWidget *row = _rows[size_t(i)];
    QWidget *content = _scroll.widget();
    if (!row || !content || row->size().isEmpty())
        return std::nullopt;
    const int top = (_lift && size_t(i) < _baseTops.size()) ? _baseTops[size_t(i)] : row->y();
    const QPoint origin = content->mapToGlobal(QPoint(row->x(), top));
    return QRectF(origin, QSizeF(row->width(), row->height() + kBinderRowGap));
}

QRectF BinderDragList::_listRect() const
{
    QWidget *viewport = _scroll.viewport();
    return QRectF(viewport->mapToGlobal(QPoint(0, 0)), QSizeF(viewport->size()));
}

std::unique_ptr<HoldDrag> BinderDragList::_begin(QPointF start)
{
    if (_lift || _disposed)
        return nullptr;
    // Rows still gliding after the last drop take their places first: the lift reads them.
    if (settling())
        _finishSettle();
    std::optional<QString> id;
    for (const auto &[pointer, press] : _pressed)
        if (press.first == start)
            id = press.second;
    if (!id)
        return nullptr;
    int index = -1;
    for (size_t i = 0; i < _binders.size(); ++i)
        if (_binders[i]->id() == *id)
            index = int(i);
    // A shared card of the header: lifted from its own rectangle, never from a row.
    QWidget *sharedCard = nullptr;
    std::shared_ptr<Binder> sharedBinder;
    if (index < 0) {
        for (auto it = _sharedCards.begin(); it != _sharedCards.end(); ++it)
            if (it.value()->id() == *id) {
                sharedCard = static_cast<QWidget *>(it.key());
                sharedBinder = it.value();
            }
        if (!sharedCard || !sharedCard->isVisible() || sharedCard->size().isEmpty())
            return nullptr;
    }
    const std::optional<QRectF> rect = sharedCard ? std::optional<QRectF>(QRectF(sharedCard->mapToGlobal(QPoint(0, 0)),
                                           QSizeF(sharedCard->width(), sharedCard->height() + kBinderRowGap)))
                                                  : _rowRect(index);
    if ((index < 0 && !sharedCard) || !rect)
        return nullptr;
    _motionOff = binderLiftMotionOff();
    QWidget *row = sharedCard ? sharedCard : _rows[size_t(index)].data();
    Lift lift;
    lift.binder = sharedCard ? sharedBinder : _binders[size_t(index)];
    lift.fromIndex = lift.slot = lift.release = index;
    lift.shared = sharedCard != nullptr;
    lift.sharedCard = sharedCard;
    lift.height = rect->height();
    lift.width = rect->width();
    lift.left = rect->left();
    lift.grab = start - rect->topLeft();
    lift.pointer = lift.start = start;
    // The copy is taken without the charged ripple; its own pop is drawn over it.
    HoldRipple *charged = ripple(lift.binder->id());
    if (charged)
        charged->hide();
    lift.picture = row->grab();
    if (charged) {
        charged->show();
        // An own binder's ripple pops; a shared card's fades, since the card stays in its section.
        if (sharedCard)
            charged->cancel();
        else
            charged->complete();
    }
    holdFiredFeedback(&_scroll);
    lift.generation = ++_generation;
    _lift = lift;
    _copyPop.animationsDisabled = sprite_loop::motionSignals().animationsDisabled;
    _copyPop.popAt(
        lift.grab - QPointF(sharedCard ? 0 : binder_drag::kGrabBar, 0), sprite_loop::motionSignals().reduceMotion);
    _copyPopClock.start();
    if (_copyPop.tickerRunning())
        _copyPopTicker.start();
    if (sharedCard) {
        // The card stays in the section, dimmed, while its copy floats.
        auto *dim = new QGraphicsOpacityEffect(sharedCard);
        dim->setOpacity(0.4);
        sharedCard->setGraphicsEffect(dim);
    }
    // The rows are placed by hand while lifted; the layout takes them back at the end.
    _holdRows();
    _trashLabel = lift.shared ? u"Unfollow"_s : u"Delete"_s;
    qApp->installEventFilter(this);
    // The trash rises 24 px and fades in over 180 ms (at once with motion off), plain and at rest.
    _trashRed = false;
    _trashLit.stop();
    _trashLitT = 0;
    _copyFade.stop();
    _copyFadeT = 0;
    _run(_trashRise, _trashT, 1.0, binder_drag::kSettleMs);
    _overlay->setGeometry(_scroll.viewport()->rect());
    _overlay->show();
    _overlay->raise();
    _overlay->refresh();
    return std::make_unique<BinderLiftDrag>(*this);
}

void BinderDragList::_holdEnded(int pointer, bool)
{
    if (_disposed)
        return;
    // A pointer the recogniser let go before any lift is forgotten (one that lifted ends at its drop).
    if (!_lift)
        _pressed.erase(pointer);
    const auto charging = _charging.find(pointer);
    if (charging == _charging.end())
        return;
    const QString id = charging->second;
    _charging.erase(charging);
    // A hold let go early: its ripple fades. One that fired has popped already.
    if (HoldRipple *r = ripple(id); r && r->state().phase() == HoldRipplePhase::charging)
        r->cancel();
}

void BinderDragList::_moved(QPointF global)
{
    if (!_lift)
        return;
    _lift->pointer = global;
    _replan();
    _steerScroll();
}

void BinderDragList::_replan()
{
    if (!_lift)
        return;
    Lift &lift = *_lift;
    if (!lift.travelled && QLineF(lift.pointer, lift.start).length() >= binder_drag::kTravel)
        lift.travelled = true;
    const bool wasOver = lift.overTrash;
    lift.overTrash = !lift.gliding && lift.travelled
        && binder_drag::fingerOnBinderTrash(lift.pointer, binder_drag::binderTrashRect(_listRect()));
    if (lift.overTrash != wasOver) {
        // The box lights red at once and grows to 1.12; the copy fades to 0.3.
        _trashRed = lift.overTrash;
        _run(_trashLit, _trashLitT, lift.overTrash ? 1.0 : 0.0, kTrashLitMs);
        _run(_copyFade, _copyFadeT, lift.overTrash ? 1.0 : 0.0, kCopyFadeMs);
    }
    if (lift.overTrash) {
        _setCandidate(nullptr);
        lift.slot = lift.release = lift.fromIndex;
    } else if (lift.shared) {
        // Over a card itself (not the gap under it), the first listed binder there.
        const double y = lift.pointer.y() - lift.grab.y() + lift.height / 2;
        std::shared_ptr<Binder> over;
        for (int i = 0; i < int(_rows.size()) && !over; ++i)
            if (const auto rect = _rowRect(i); rect && rect->top() <= y && y < rect->bottom() - kBinderRowGap)
                over = _binders[size_t(i)];
        _setCandidate(over);
    } else {
        std::vector<std::optional<QRectF>> rects;
        rects.reserve(_rows.size());
        for (int i = 0; i < int(_rows.size()); ++i)
            rects.push_back(_rowRect(i));
        const double y = lift.pointer.y() - lift.grab.y() + lift.height / 2;
        const BinderDropPlan plan = binder_drag::planBinderDrop(lift.fromIndex, rects, lift.slot, lift.height, y);
        lift.slot = plan.slot;
        lift.release = plan.release;
        _setCandidate(plan.merge ? _binders[size_t(*plan.merge)] : nullptr);
    }
    _placeRows(!_motionOff);
    _overlay->refresh();
}

void BinderDragList::_setCandidate(std::shared_ptr<Binder> candidate)
{
    if (!_lift || _lift->candidate == candidate)
        return;
    _cancelArm();
    _lift->candidate = candidate;
    _lift->armed = nullptr;
    _showArmed(nullptr);
    if (!candidate)
        return;
    const quint64 generation = _lift->generation;
    const QPointer<BinderDragList> self(this);
    _armTimer = _timerSource().start(std::chrono::milliseconds(binder_drag::kArmMs), [self, generation, candidate] {
        if (!self)
            return;
        self->_armTimer.reset();
        self->_arm(generation, candidate);
    });
}

void BinderDragList::_arm(quint64 generation, std::shared_ptr<Binder> candidate)
{
    // A wait that ends after the lift changed does nothing.
    if (_disposed || !_lift || _lift->generation != generation || _lift->candidate != candidate)
        return;
    _lift->armed = candidate;
    _showArmed(candidate);
    _overlay->refresh();
}

void BinderDragList::_showArmed(std::shared_ptr<Binder> armed)
{
    if (armed == _shownArmed)
        return;
    if (_shownArmed)
        _config.onHover(_shownArmed, BinderMergeHover::none);
    _shownArmed = armed;
    if (armed && _lift)
        _config.onHover(armed, _config.mergeHover(_lift->binder, armed));
}

double BinderDragList::drawnShift(int i) const
{
    return i >= 0 && size_t(i) < _shown.size() ? _shown[size_t(i)] : 0;
}

void BinderDragList::_placeRows(bool animate)
{
    if (!_lift)
        return;
    for (int i = 0; i < int(_rows.size()); ++i) {
        QWidget *row = _rows[size_t(i)];
        // Rows not yet held by hand (a rebuild waits for its layout) are left where they are.
        if (!row || i == _lift->fromIndex || size_t(i) >= _shown.size() || size_t(i) >= _baseTops.size())
            continue;
        const double want = binder_drag::rowShift(_lift->fromIndex, _lift->slot, i, _lift->height);
        if (want == _shown[size_t(i)])
            continue;
        _shown[size_t(i)] = want;
        const QPoint to(row->x(), _baseTops[size_t(i)] + int(std::lround(want)));
        if (!animate) {
            row->move(to);
            continue;
        }
        auto *glide = new QPropertyAnimation(row, "pos", row);
        glide->setDuration(binder_drag::kSettleMs);
        glide->setEasingCurve(QEasingCurve::OutCubic);
        glide->setEndValue(to);
        glide->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

void BinderDragList::_steerScroll()
{
    double speed = 0;
    if (_lift && !_lift->overTrash && !_lift->gliding && _lift->travelled) {
        const QRectF list = _listRect();
        if (list.height() > 0)
            speed = card_drag::railEdgeSpeed(_lift->pointer.y(), list.top(), list.height());
        QScrollBar *bar = _scroll.verticalScrollBar();
        if ((speed < 0 && bar->value() <= bar->minimum()) || (speed > 0 && bar->value() >= bar->maximum()))
            speed = 0;
    }
    if (speed == 0) {
        _speed = 0;
        _rampUs = 0;
        _ticker.stop();
        return;
    }
    if (_speed == 0 || (speed > 0) != (_speed > 0))
        _rampUs = 0;
    _speed = speed;
    if (!_ticker.isActive()) {
        _clock.start();
        _lastTickUs = 0;
        _ticker.start();
    }
}

void BinderDragList::_tick()
{
    if (!_lift || _speed == 0) {
        _ticker.stop();
        return;
    }
    const qint64 now = _clock.nsecsElapsed() / 1000;
    const qint64 dt = std::min<qint64>(now - _lastTickUs, 1000000 / 30);
    _lastTickUs = now;
    if (dt <= 0)
        return;
    _rampUs += dt;
    QScrollBar *bar = _scroll.verticalScrollBar();
    const double step = _speed * card_drag::railTimeFactor(std::chrono::microseconds(_rampUs)) * double(dt) / 1e6;
    const int next = std::clamp(bar->value() + int(std::lround(step)), bar->minimum(), bar->maximum());
    if (next == bar->value()) {
        if (step != 0 && std::abs(step) >= 0.5) {
            _ticker.stop();
            _speed = 0;
        }
        return;
    }
    bar->setValue(next);
    const quint64 generation = _lift->generation;
    QTimer::singleShot(0, this, [this, generation] {
        if (!_disposed && _lift && _lift->generation == generation)
            _replan();
    });
}

void BinderDragList::_dropped()
{
    if (!_lift)
        return;
    _cancelArm();
    _pressed.clear();
    _speed = 0;
    _ticker.stop();
    const Lift lift = *_lift;
    if (lift.overTrash) {
        _endLift();
        _config.onTrash(lift.binder);
        return;
    }
    if (lift.armed) {
        const bool ok = _config.mergeHover(lift.binder, lift.armed) == BinderMergeHover::ok;
        if (ok && !_motionOff && _rowRect(_indexOf(lift.armed))) {
            _lift->gliding = true;
            _glideT = 0;
            _glide.start();
            _overlay->refresh();
            const quint64 generation = lift.generation;
            QTimer::singleShot(binder_drag::kGlideMs, this, [this, generation, lift] {
                // A glide that ends after the lift changed does nothing.
                if (_disposed || !_lift || _lift->generation != generation)
                    return;
                _finishMerge(lift.binder, lift.armed);
            });
            return;
        }
        _finishMerge(lift.binder, lift.armed);
        return;
    }
    if (!lift.shared && lift.release != lift.fromIndex)
        _noteSettle(lift);
    _endLift();
    if (lift.shared || lift.release == lift.fromIndex)
        return;
    _config.onReorder(lift.fromIndex, lift.release);
    // A host that does not lay out a new order (the move was refused): the rows glide back from where
    // they are drawn.
    const int generation = _settleGeneration;
    QTimer::singleShot(0, this, [this, generation] {
        if (!_disposed && _settlePending && _settleGeneration == generation)
            _startSettle(true);
    });
}

void BinderDragList::_noteSettle(const Lift &lift)
{
    // Each row starts from where it is drawn for the slot, measured from where it lands for release.
    _settleOffsets.clear();
    for (int i = 0; i < int(_binders.size()); ++i)
        _settleOffsets.insert(_binders[size_t(i)]->id(),
            binder_drag::rowShift(lift.fromIndex, lift.slot, i, lift.height)
                - binder_drag::rowShift(lift.fromIndex, lift.release, i, lift.height));
    ++_settleGeneration;
    _settlePending = true;
}

void BinderDragList::_finishMerge(std::shared_ptr<Binder> binder, std::shared_ptr<Binder> target)
{
    _endLift();
    _config.onMerge(std::move(binder), std::move(target));
}

void BinderDragList::_abandoned()
{
    if (!_lift)
        return;
    _pressed.clear();
    _endLift();
}

void BinderDragList::_endLift()
{
    _cancelArm();
    _speed = 0;
    _ticker.stop();
    if (_lift) {
        for (int i = 0; i < int(_rows.size()); ++i) {
            QWidget *row = _rows[size_t(i)];
            if (!row)
                continue;
            for (auto *glide : row->findChildren<QPropertyAnimation *>(Qt::FindDirectChildrenOnly))
                glide->stop();
            // After a reorder drop the rows stay where they are drawn until the new order is laid out.
            if (!_settlePending && size_t(i) < _baseTops.size())
                row->move(row->x(), _baseTops[size_t(i)]);
        }
    }
    _showArmed(nullptr);
    if (_lift && _lift->sharedCard)
        _lift->sharedCard->setGraphicsEffect(nullptr);
    _lift.reset();
    _glide.stop();
    _copyPopTicker.stop();
    _liftedBy = nullptr;
    qApp->removeEventFilter(this);
    _shown.clear();
    if (!_settlePending)
        _releaseLayout();
    _hideTrash();
}

void BinderDragList::_hideTrash()
{
    // Back down over 180 ms; the light it had stays while it goes.
    _run(_trashRise, _trashT, 0.0, binder_drag::kSettleMs);
}

QString BinderDragList::ringLabel() const
{
    if (!_lift || !_lift->armed)
        return {};
    if (_config.mergeHover(_lift->binder, _lift->armed) != BinderMergeHover::ok)
        return u"Different game"_s;
    return _lift->shared ? u"Add here"_s : u"Merge here"_s;
}

// --- what lies over the list ---

BinderDragOverlay::BinderDragOverlay(BinderDragList &list, QWidget *parent)
    : QWidget(parent)
    , _list(list)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

std::optional<QRectF> BinderDragOverlay::copyRect() const
{
    const auto &lift = _list._lift;
    if (!lift)
        return std::nullopt;
    const QPointF origin = mapToGlobal(QPointF(0, 0));
    const QRectF resting(QPointF(lift->left - origin.x(), lift->pointer.y() - lift->grab.y() - origin.y()),
        QSizeF(lift->width, lift->height - kBinderRowGap));
    if (lift->gliding) {
        if (const auto target = _list._rowRect(_list._indexOf(lift->armed))) {
            // From where it was dropped onto the target's middle, shrinking to 0.6.
            const double shift = _list.drawnShift(_list._indexOf(lift->armed));
            const QPointF to = target->center() + QPointF(0, shift) - origin;
            const double t = QEasingCurve(QEasingCurve::InOutCubic).valueForProgress(_list._glideT);
            const QPointF centre = resting.center() + (to - resting.center()) * t;
            const double scale = 1.02 + (0.6 - 1.02) * t;
            return QRectF(
                centre - QPointF(resting.width() * scale / 2, resting.height() * scale / 2), resting.size() * scale);
        }
    }
    // Held up a little: 1.02 about its middle.
    constexpr double kRest = 1.02;
    return QRectF(
        resting.center() - QPointF(resting.width() * kRest / 2, resting.height() * kRest / 2), resting.size() * kRest);
}

std::optional<QRectF> BinderDragOverlay::ringRect() const
{
    const auto &lift = _list._lift;
    if (!lift || !lift->armed)
        return std::nullopt;
    const int index = _list._indexOf(lift->armed);
    const auto row = _list._rowRect(index);
    if (!row)
        return std::nullopt;
    const QPointF origin = mapToGlobal(QPointF(0, 0));
    QRectF card(row->left() + binder_drag::kGrabBar, row->top() + _list.drawnShift(index),
        row->width() - binder_drag::kGrabBar, row->height() - kBinderRowGap);
    return card.translated(-origin).adjusted(-3, -3, 3, 3);
}

QRectF BinderDragOverlay::trashRect() const
{
    const QPointF origin = mapToGlobal(QPointF(0, 0));
    return binder_drag::binderTrashRect(_list._listRect()).translated(-origin);
}

QRegion BinderDragOverlay::_drawnNow() const
{
    QRegion region;
    if (const auto copy = copyRect())
        region += copy->adjusted(-4, -4, 4, 4).toAlignedRect();
    // The ring's label stands 11 px above its top.
    if (const auto ring = ringRect())
        region += ring->adjusted(-4, -16, 4, 4).toAlignedRect();
    if (_list._trashT > 0) {
        const QRectF trash = trashRect();
        const double grow = trash.width() * 0.07;
        region += trash.adjusted(-grow, -grow - 4, grow, 24 + grow).toAlignedRect();
    }
    return region;
}

void BinderDragOverlay::refresh()
{
    const QRegion now = _drawnNow();
    update(now + _drawn);
    _drawn = now;
}

void BinderDragOverlay::paintEvent(QPaintEvent *)
{
    const auto &lift = _list._lift;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Bottom to top: the floating copy, the merge ring, the trash (which runs down after the lift).
    if (!lift) {
        _paintTrash(p);
        return;
    }
    if (const auto copy = copyRect()) {
        p.save();
        p.setOpacity(_list.copyOpacity());
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // A soft shadow under the card part, a few widening rings of faint black.
        const double skipShadow
            = lift->shared ? 0.0 : binder_drag::kGrabBar * copy->width() / std::max(1.0, lift->width);
        const QRectF card = copy->adjusted(skipShadow, 0, 0, 0);
        p.setPen(Qt::NoPen);
        for (int ring = 1; ring <= 4; ++ring) {
            p.setBrush(QColor(0, 0, 0, 22));
            const double grow = 2.0 * ring;
            p.drawRoundedRect(card.adjusted(-grow, -grow + 4, grow, grow + 4), kCardCorner + grow, kCardCorner + grow);
        }
        p.drawPixmap(*copy, lift->picture, QRectF(lift->picture.rect()));
        // The hold's pop over the card part of the copy.
        if (_list._copyPop.phase() != HoldRipplePhase::idle) {
            const double scale = copy->width() / std::max(1.0, lift->width);
            const double skip = lift->shared ? 0.0 : binder_drag::kGrabBar;
            p.translate(copy->topLeft() + QPointF(skip * scale, 0));
            p.scale(scale, scale);
            HoldRipple::paintRipple(
                p, _list._copyPop, QRectF(0, 0, lift->width - skip, lift->height - kBinderRowGap), kCardCorner, {});
        }
        p.restore();
    }
    if (const auto ring = ringRect()) {
        const bool ok = _list.ringLabel() != u"Different game"_s;
        const QColor colour = ok ? kit::kOk : kit::kDanger;
        p.setPen(QPen(colour, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(*ring, 14, 14);
        const QString label = _list.ringLabel();
        p.setFont(kit::font(11, 700));
        const QFontMetricsF fm(p.font());
        const QRectF tag(ring->right() - 12 - fm.horizontalAdvance(label) - 16, ring->top() - 11,
            fm.horizontalAdvance(label) + 16, 22);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawRoundedRect(tag, 11, 11);
        p.setPen(kit::kPage);
        p.drawText(tag, Qt::AlignCenter, label);
    }
    _paintTrash(p);
}

void BinderDragOverlay::_paintTrash(QPainter &p)
{
    if (_list._trashT <= 0)
        return;
    // Rising 24 px and fading in; red, and grown to 1.12, while the pointer is over it.
    const double rise = card_drag::easeOutCubic(_list._trashT);
    const QRectF trash = trashRect().translated(0, 24 * (1 - rise));
    const bool over = _list._trashRed;
    p.save();
    p.setOpacity(rise);
    p.setPen(QPen(over ? kit::kDanger : kit::kHairline, 2));
    QColor fill = over ? kit::kDanger : kit::kSurface;
    if (over)
        fill.setAlpha(80);
    p.setBrush(fill);
    const double scale = _list.trashScale();
    const QRectF box(
        trash.center() - QPointF(trash.width() * scale / 2, trash.height() * scale / 2), trash.size() * scale);
    p.drawRoundedRect(box, 14, 14);
    p.setPen(over ? kit::kDanger : kit::kInk);
    // The icon and the label on one line, the label scaled down when a long one would not fit.
    constexpr double kIcon = 20, kSpace = 6, kPad = 12;
    const QString label = _list.trashLabel();
    const double room = box.width() - 2 * kPad - kIcon - kSpace;
    const double wide = QFontMetricsF(kit::font(14, 600)).horizontalAdvance(label);
    const QFont font = wide > room && room > 0 ? kit::font(std::max(6.0, 14 * room / wide), 600) : kit::font(14, 600);
    const double labelWide = std::min(wide, room);
    const double left = box.center().x() - (kIcon + kSpace + labelWide) / 2;
    p.setFont(kit::icons(kIcon));
    p.drawText(QRectF(left, box.center().y() - 12, kIcon, 24), Qt::AlignCenter, u"delete"_s);
    p.setFont(font);
    p.drawText(
        QRectF(left + kIcon + kSpace, box.top(), labelWide + 2, box.height()), Qt::AlignVCenter | Qt::AlignLeft, label);
    p.restore();
}

}  // namespace tandrel
