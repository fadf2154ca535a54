// One step of a tour on screen: the window dimmed but for a rounded hole over the target control, and a
// caption card beside it with a skip button and a button to go on.
#include "app/shell/coach/coach_marks.h"

#include "app/shell/coach/coach_target.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/kit_label.h"
#include "app/shell/kit/theme.h"
#include "app/shell/parts/sprite_loop.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// Shows one tour step as a child widget covering the window and turns the way the user leaves it
// into one answer. showCoachStep creates the page and awaits its result. While it is up, a timer
// passes the target's rectangle to measureWith, which makes a hole of it and rebuilds when that
// hole has changed; construction and window resizes rebuild too. Buttons, hole, Escape and the
// back button all end in _answer, which resolves the result, hides the page and schedules its
// deletion. The constructor and destructor keep live() in step for showingOn.
const QColor kScrim = QColor(0, 0, 0, 0xC7);
const QColor kHoleEdge = kit::argb(0xFF9184D9);

// The caption's rounded surface.
class CaptionCard final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 16, 16);
        p.fillPath(path, kit::kSurface);
    }
};

// The tappable hole: invisible, announced as a button.
class HoleButton final : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

protected:
    // paintEvent is pure virtual in QAbstractButton, so it must be overridden even to draw
    // nothing. The overlay paints the cut-out and its edge.
    void paintEvent(QPaintEvent *) override { }
};

// The steps up now (no meta-object of its own, so no qobject_cast to find them by).
std::vector<CoachMarkOverlay *> &live()
{
    // Holds plain pointers without owning them: each page adds itself on construction and erases
    // itself on destruction.
    static std::vector<CoachMarkOverlay *> all;
    return all;
}

QLabel *captionText(const QString &text, const QFont &font, const QColor &colour, const QString &name, QWidget *parent)
{
    return kit::label(text, {.colour = colour, .font = font, .wrap = true, .name = name}, parent);
}

}  // namespace

CoachMarkOverlay::CoachMarkOverlay(
    CoachStep step, std::optional<int> index, std::optional<int> of, QString skipLabel, QWidget *window)
    : QWidget(window)
    , _step(std::move(step))
    , _result(ResumeWaiters::nextTurn)
{
    setObjectName(u"coach-scrim"_s);
    live().push_back(this);
    setAccessibleName(_step.title);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);

    _card = new CaptionCard(this);
    _card->setObjectName(u"coach-card"_s);
    auto *outer = new QVBoxLayout(_card);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroll = kit::scrollArea(_card, {.seeThrough = false});
    _scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(_scroll);
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(6);
    // The count line needs both numbers; with only one of them given, none is shown.
    if (index && of) {
        column->addWidget(captionText(QString::number(*index) + u" of "_s + QString::number(*of), kit::caption(),
            kit::kAccent, u"coach-count"_s, content));
    }
    column->addWidget(captionText(_step.title, kit::headline(), kit::kInk, u"coach-title"_s, content));
    column->addWidget(captionText(_step.body, kit::body(), kit::kInk55, u"coach-body"_s, content));
    if (_step.footnote) {
        // The column's own spacing of 6 px already counts towards the gap, so this adds 4 px to
        // bring it to 10.
        column->addSpacing(10 - column->spacing());
        column->addWidget(captionText(*_step.footnote, kit::caption(), kit::kInk55, u"coach-footnote"_s, content));
    }
    column->addSpacing(8);
    auto *row = new QHBoxLayout;
    auto *skip = new TdButton(
        skipLabel, [this] { _answer(CoachAnswerKind::skip); }, TdButtonKind::ghost, 44);
    skip->setObjectName(u"coach-skip"_s);
    auto *next = new TdButton(
        _step.nextLabel, [this] { _answer(CoachAnswerKind::next); }, TdButtonKind::primary, 44);
    next->setObjectName(u"coach-next"_s);
    row->addWidget(skip);
    row->addStretch(1);
    row->addWidget(next);
    column->addLayout(row);
    // The scroll area takes ownership of the content, which was made without a parent.
    // _placeCaption reads it back through widget() to learn the height it wants.
    _scroll->setWidget(content);
    // setWidget turns the fill on; the card's rounded surface shows through instead.
    content->setAutoFillBackground(false);
    _scroll->setAutoFillBackground(false);

    // Without tapTarget, _hole stays null and _rebuild skips it. With it, the button stays hidden
    // until a measured hole gives it a place.
    if (_step.tapTarget) {
        auto *hole = new HoleButton(this);
        hole->setObjectName(u"coach-hole"_s);
        hole->setAccessibleName(_step.targetLabel.value_or(_step.title));
        hole->setCursor(Qt::PointingHandCursor);
        connect(hole, &QAbstractButton::clicked, this, [this] { _answer(CoachAnswerKind::target); });
        hole->hide();
        _hole = hole;
    }

    // A child does not follow its parent's size by itself, so the page watches the window for
    // Resize events to keep covering it.
    window->installEventFilter(this);
    // Escape and the back button reach the step before the shell's own back keys.
    qApp->installEventFilter(this);
    setGeometry(window->rect());
    // No target is measured yet, so this first pass centres the caption and leaves the hole
    // hidden.
    _rebuild();
    show();
    raise();
    setFocus();

    const sprite_loop::MotionSignals motion = sprite_loop::motionSignals();
    if (!motion.animationsDisabled && !motion.reduceMotion) {
        auto *fade = new QGraphicsOpacityEffect(this);
        fade->setOpacity(0.0);
        setGraphicsEffect(fade);
        auto *anim = new QPropertyAnimation(fade, "opacity", this);
        anim->setDuration(180);
        anim->setStartValue(0.0);
        anim->setEndValue(1.0);
        // Setting a null effect deletes the old one, so once the fade is over the page paints
        // directly again.
        connect(anim, &QPropertyAnimation::finished, this, [this] { setGraphicsEffect(nullptr); });
        anim->start(QAbstractAnimation::DeleteWhenStopped);
    }

    // Measured after the first frame, then after every frame while up.
    _frames.setInterval(16);
    connect(&_frames, &QTimer::timeout, this, [this] { _measure(); });
    QTimer::singleShot(0, this, [this] {
        _measure();
        _frames.start();
    });
}

CoachMarkOverlay::~CoachMarkOverlay()
{
    // qApp is null once the application object is gone, and a widget can still be destroyed after
    // that.
    if (qApp) {
        qApp->removeEventFilter(this);
    }
    std::erase(live(), this);
    // A page destroyed with its window releases the waiting showCoachStep here. This also runs
    // after _answer, so it relies on the first answer standing.
    _result.resolve(CoachAnswer {CoachAnswerKind::skip});
}

CoachMarkOverlay *CoachMarkOverlay::showingOn(const QWidget *window)
{
    if (!window) {
        return nullptr;
    }
    for (CoachMarkOverlay *o : live()) {
        // An answered page stays in the list until its deferred deletion runs; skipping it lets
        // the next step's page be found.
        if (o->parentWidget() == window && !o->_answered) {
            return o;
        }
    }
    return nullptr;
}

void CoachMarkOverlay::_measure()
{
    if (_answered) {
        return;
    }
    measureWith(CoachTarget::rectOf(_step.id));
}

bool CoachMarkOverlay::measureWith(const std::optional<QRectF> &windowRect)
{
    std::optional<QRectF> inOverlay;
    if (windowRect && width() > 0 && height() > 0) {
        // The page is a direct child of the window, so pos() is its offset there, and subracting
        // it gives overlay coordinates.
        inOverlay = QRectF(windowRect->topLeft() - QPointF(pos()), windowRect->size());
    }
    const std::optional<QRectF> hole = coach_marks::holeFor(inOverlay, QSizeF(size()));
    // The comparison is with the last accepted hole, not the last measurement, so slow drift adds
    // up: two moves of 0.3 px make 0.6 and the second one rebuilds.
    if (coach_marks::same(hole, _target)) {
        return false;
    }
    _target = hole;
    _rebuild();
    return true;
}

void CoachMarkOverlay::_rebuild()
{
    ++_rebuilds;
    if (_hole) {
        if (_target) {
            // Rounds outwards so the button covers the whole fractional hole: a left edge of 292.2
            // and a width of 116 become 292 and 117.
            _hole->setGeometry(_target->toAlignedRect());
            _hole->show();
        } else {
            _hole->hide();
        }
    }
    _placeCaption();
    // When no side has room the caption lies over the target, and its buttons must stay above the
    // hole button.
    _card->raise();
    update();
}

void CoachMarkOverlay::_placeCaption()
{
    const QSizeF area(size());
    // At most 400 px wide with 16 px left free on each side: a 300 px wide window gives 268.
    const double w = std::max(0.0, std::min(400.0, area.width() - 32));
    const bool beside = _target && desktopCoachCaptions;
    const double cap = beside ? std::max(0.0, area.height() - 32) : coachCaptionSlot(area.height(), 0, 0);
    QWidget *content = _scroll->widget();
    // heightForWidth is not positive when the layout has no height that depends on width; the size
    // hint serves then.
    const int wanted
        = content->heightForWidth(int(w)) > 0 ? content->heightForWidth(int(w)) : content->sizeHint().height();
    // A caption taller than the cap is cut to it, and the scroll area gives access to the rest.
    const double h = std::min(double(wanted), cap);
    const QSizeF s(w, h);
    QPointF at;
    if (_target) {
        at = coachBesideOffset(s, *_target, area);
    } else {
        at = QPointF((area.width() - w) / 2, std::max(16.0, (area.height() - h) / 2));
    }
    _card->setGeometry(QRectF(at, s).toAlignedRect());
}

void CoachMarkOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath scrim;
    // A point inside both the outer rectangle and the hole counts twice under this rule and stays
    // unfilled, which leaves the target undimmed.
    scrim.setFillRule(Qt::OddEvenFill);
    scrim.addRect(QRectF(rect()));
    if (_target) {
        QPainterPath hole;
        hole.addRoundedRect(*_target, 14, 14);
        scrim.addPath(hole);
        p.fillPath(scrim, kScrim);
        p.setPen(QPen(kHoleEdge, 2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(hole);
        return;
    }
    p.fillPath(scrim, kScrim);
}

void CoachMarkOverlay::mousePressEvent(QMouseEvent *event)
{
    // An ignored mouse event would go on to the parent window, so presses on the scrim are
    // accepted and end here.
    event->accept();
}

void CoachMarkOverlay::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    // Clicks on the hole normally go to the button above it. This answers for releases delivered
    // to the page itself, such as a press on the scrim dragged into the hole.
    if (event->button() == Qt::LeftButton && _step.tapTarget && _target && _target->contains(event->position())) {
        _answer(CoachAnswerKind::target);
    }
}

bool CoachMarkOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
            _rebuild();
        }
        return false;
    }
    // The application filter also sees events for objects that are not widgets, so this check must
    // come before the cast below.
    if (_answered || !watched->isWidgetType()) {
        return false;
    }
    auto *w = static_cast<QWidget *>(watched);
    // Other windows, such as a dialog, keep their own Escape and back button.
    if (w->window() != window()) {
        return false;
    }
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape) {
            // Repeats are swallowed without answering, so a key held down from one step does not
            // skip the next.
            if (!key->isAutoRepeat()) {
                _answer(CoachAnswerKind::skip);
            }
            return true;
        }
    } else if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonPress) {
        if (static_cast<QMouseEvent *>(event)->button() == Qt::BackButton) {
            // Press and release are both swallowed, so the shell never gets half a click; only the
            // release answers.
            if (event->type() == QEvent::MouseButtonRelease) {
                _answer(CoachAnswerKind::skip);
            }
            return true;
        }
    }
    return false;
}

void CoachMarkOverlay::_answer(CoachAnswerKind kind)
{
    // A double tap or a tap during the close counts once.
    if (_answered) {
        return;
    }
    // Set before resolving, so showingOn no longer returns this page when the waiting tour goes
    // on.
    _answered = true;
    _frames.stop();
    _result.resolve(CoachAnswer {kind});
    hide();
    // Deletion is deferred because this runs inside signal handlers of the page's own child
    // buttons.
    deleteLater();
}

QCoro::Task<CoachAnswer> showCoachStep(
    QWidget *context, CoachStep step, std::optional<int> index, std::optional<int> of, QString skipLabel)
{
    QWidget *window = context ? context->window() : nullptr;
    if (!window) {
        co_return CoachAnswer {CoachAnswerKind::skip};
    }
    coachShowing().set(true);
    Completion<CoachAnswer> result;
    try {
        auto *overlay = new CoachMarkOverlay(std::move(step), index, of, std::move(skipLabel), window);
        // The coroutine keeps its own copy of the completion, since the page may be gone before
        // the wait ends.
        result = overlay->result();
    } catch (...) {
        // Without this, a throw during construction would leave the flag set with no step on
        // screen.
        coachShowing().set(false);
        throw;
    }
    const CoachAnswer answer = co_await result;
    coachShowing().set(false);
    co_return answer;
}

}  // namespace tandrel
