// What the card drag layer draws over the page: the rail with its rows, the trash and Tray pills,
// the pile behind the lifted copy, the copy itself and the pile's count chip. Texts are plain text;
// the targets are painted on an overlay masked to them and the moving pieces on a widget over their
// box, neither taking pointer input.
#include "app/collection/grid/card_drag_layer.h"

#include "app/binders/store/binder_io.h"
#include "app/model/card/money_headline.h"
#include "app/search/thumb_cache.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/parts/hold_ripple.h"

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

using namespace card_drag;

namespace {

// The corner radius shared by drawCard, the lifted copy's backing and the ripple over it; if one
// of them took another radius, the ripple or the border would no longer follow the card's edge.
constexpr double kCorner = 6;
// The inner padding of a rail row. railRowLook takes it off the rail's width twice when it works
// out how many top cards fit, and _railRow insets the row's body by it, so both have to use the
// same value.
constexpr double kRowPad = 10;
const QColor kPanel = kit::argb(0xF51C1E2A);
const QColor kRowFill = kit::kSurface;

// Where a card back lies in the pile: the offset from the lifted copy's top left corner and the
// turn in radians. drawCard converts the turn to degrees, so 0.07 comes out as about 4 degrees.
struct Slot {
    QPointF offset;
    double turn;
};
// The places of the two backs, the first up and to the right, the second to the left. _pile
// indexes this table directly with the number of a back, so lift.backs may not go above 2 unless
// the table grows with it.
constexpr Slot kSlots[2] = {{{7, -6}, 0.07}, {{-7, -3}, -0.06}};

// Straight interpolation: t at 0 gives a and t at 1 gives b. t is not clamped, so a value outside
// 0 to 1 overshoots.
QPointF lerp(QPointF a, QPointF b, double t)
{
    return a + (b - a) * t;
}
double lerp(double a, double b, double t)
{
    return a + (b - a) * t;
}

QFont railNameFont()
{
    return kit::font(14.5, 500);
}
// railRowLook measures the value line with this font and _railRow draws it with the same one. The
// measured width decides how many top cards fit beside the text, so measuring and drawing must go
// on sharing the font helpers.
QFont railValueFont()
{
    return kit::font(14.5, 500);
}
QFont railCountFont()
{
    return kit::font(11);
}
QFont railGameFont()
{
    return kit::font(10.5, 500, 0.2);
}

// One line, cut with an ellipsis to the width.
void drawLine(QPainter &p, const QRectF &box, const QString &text, const QFont &font, const QColor &colour,
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    p.setFont(font);
    p.setPen(colour);
    // Text that fits comes back unchanged; a longer one is cut to the box's width before drawing,
    // because drawText itself would run past the box.
    const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, box.width());
    p.drawText(box, static_cast<int>(align | Qt::TextSingleLine), shown);
}

// A card picture (or a blank face) turned about its centre.
void drawCard(QPainter &p, const QRectF &box, double turn, double opacity, const QPixmap *picture)
{
    // Leaves before the painter is touched, so a card that has faded out costs nothing and there
    // is no save without its restore.
    if (opacity <= 0)
        return;
    p.save();
    p.setOpacity(std::clamp(opacity, 0.0, 1.0));
    // The origin is moved to the card's centre before the turn, and the local box is laid around
    // that origin; with the two steps swapped the card would swing around the widget's corner.
    p.translate(box.center());
    p.rotate(turn * 180 / M_PI);
    const QRectF local(-box.width() / 2, -box.height() / 2, box.width(), box.height());
    QPainterPath face;
    face.addRoundedRect(local, kCorner, kCorner);
    p.fillPath(face, kit::kRaised);
    // The raised face is already filled here, so a null pointer or a null pixmap simply leaves a
    // blank card.
    if (picture && !picture->isNull()) {
        p.setClipPath(face);
        p.drawPixmap(local, *picture, QRectF(picture->rect()));
        // Clipping ends before the border is stroked: half of the 1 px line lies outside the path
        // and would be cut away by a clip to that same path.
        p.setClipping(false);
    }
    p.setPen(QPen(kit::alpha(kit::kInk, 30), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(face);
    p.restore();
}

}  // namespace

// Draws all the pieces of the drag. Its own paintEvent draws the targets, while CardDragFlight
// calls _paintMoving on this same object, so the cached copy, the cached rail, the fetched
// pictures and the ripple are held in one place for both widgets. The cached copy and rail are
// keyed by the lifted picture's cacheKey, so a lift with another picture rebuilds them on its
// first draw.
class CardDragOverlay final : public QWidget {
public:
    explicit CardDragOverlay(CardDragLayer &layer)
        : QWidget(&layer)
        , _layer(layer)
    {
        setObjectName(u"card-drag-overlay"_s);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        _popTimer.setInterval(16);
        connect(&_popTimer, &QTimer::timeout, this, [this] {
            // The ripple is handed the whole time since _popClock was started, not the step since
            // the last tick, so a late timer delays a frame without adding an error to the time.
            _pop.tick(std::chrono::microseconds(_popClock.nsecsElapsed() / 1000));
            if (!_pop.tickerRunning())
                _popTimer.stop();
            // Runs after the timer has been stopped too, so the ripple's last state is painted
            // once more and does not stay on screen half done.
            _layer._repaintMoving();
        });
    }
    ~CardDragOverlay() override
    {
        // Cancels the picture requests made for this overlay. The callback in _artOf also checks a
        // QPointer, which covers an answer that arrives after the overlay is gone.
        for (ThumbTicket &ticket : _tickets)
            ticket.cancel();
    }

    // The targets, then the pile, the lifted copy and its chip, in the layer's coordinates.
    void _paintTargets(QPainter &p);
    void _paintMoving(QPainter &p);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void _rail(QPainter &p, const CardLift &lift, const CardDragTargets &t, double in);
    void _railRow(QPainter &p, const CardLift &lift, int i, const QRectF &box);
    void _topHits(QPainter &p, const BinderRows &rows, int k, QPointF at);
    void _pill(QPainter &p, const QRectF &box, bool lit, const QColor &colour, const QString &icon,
        const QString &label, double scale, double opacity);
    void _pile(QPainter &p, const CardLift &lift, QPointF at);
    void _proxy(QPainter &p, const CardLift &lift, const QRectF &box, double scale);
    // Static because it reads nothing but its arguments: _proxy uses it both to fill the cached
    // pixmap and to paint straight onto the widget while the copy glides back.
    static void _paintProxy(QPainter &p, const CardLift &lift, const QRectF &local);

    CardDragLayer &_layer;
    // The lifted copy as drawn while dragging (scaled, on its backing, with its shadow), made once a
    // lift so a pointer move only places it.
    QPixmap _face;
    // The cacheKey of the picture _face was made from; -1 until the first lift is drawn.
    qint64 _faceOf = -1;
    // The rail as last drawn, and what it showed.
    struct RailKey {
        qint64 lift = -1;
        int candidate = -1;
        int armed = -1;
        double scroll = 0;
        QSizeF size;
        int rows = 0;
        // The defaulted comparison takes in each member, so a new field that changes the rail's
        // look needs only to be added to the struct and filled in _rail.
        bool operator==(const RailKey &) const = default;
    };
    QPixmap _railCache;
    RailKey _railKey;
    // The hold's pop going on over the lifted copy from where it was taken.
    HoldRippleState _pop;
    QTimer _popTimer;
    QElapsedTimer _popClock;
    // The cacheKey of the picture whose pop has been started. _proxy runs on each repaint, and
    // this keeps it from starting the pop again every time.
    qint64 _popOf = -1;
    // The top cards' pictures, fetched once each through the picture queue (a null one could not be
    // had), and whether the rail is being drawn (a picture from the memory cache comes at once).
    const QPixmap *_artOf(const QString &url);
    // Keyed by address. A null pixmap marks a request that is under way or has failed, which is
    // what stops a second one. Pointers from _artOf point into this hash, so each must be used
    // before the next insert, which may move the entries.
    QHash<QString, QPixmap> _art;
    std::vector<ThumbTicket> _tickets;
    // True while _rail fills its cache. A picture that arrives in that time is used by the row
    // being drawn, so _artOf then skips the cache reset and the repaint, which would otherwise be
    // asked for from inside painting.
    bool _drawingRail = false;
};

// The moving pieces on a widget of their own that follows them: moving it paints the page under its
// old and new places only, and the targets' overlay stays masked to the targets.
class CardDragFlight final : public QWidget {
public:
    CardDragFlight(CardDragLayer &layer, CardDragOverlay &overlay)
        : QWidget(&layer)
        , _layer(layer)
        , _overlay(overlay)
    {
        setObjectName(u"card-drag-flight"_s);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Both widgets count into the same number, and they count before the lift is tested, so a
        // paint that draws nothing is counted as well.
        ++_layer._overlayPaints;
        if (!_layer.state().lift())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Moves the painter back by the widget's place in the layer, so _paintMoving can go on
        // using layer coordinates: with the widget at (300, 200), a point at (310, 220) lands on
        // its pixel (10, 20).
        p.translate(-QPointF(pos()));
        _overlay._paintMoving(p);
    }

private:
    CardDragLayer &_layer;
    CardDragOverlay &_overlay;
};

// Builds both widgets hidden, as children the layer destroys. The flight is made second, which
// puts it above the overlay among the siblings, so the lifted copy passes over the rail and pills
// and not under them.
void CardDragLayer::_makeOverlay()
{
    auto *overlay = new CardDragOverlay(*this);
    overlay->hide();
    _overlay = overlay;
    _flight = new CardDragFlight(*this, *overlay);
    _flight->hide();
}

// Passes on the child's hint, so wrapping a page in the layer does not change the size a layout
// gives it.
QSize CardDragLayer::sizeHint() const
{
    return _child ? _child->sizeHint() : QWidget::sizeHint();
}
QSize CardDragLayer::minimumSizeHint() const
{
    return _child ? _child->minimumSizeHint() : QWidget::minimumSizeHint();
}

// The box the flight widget takes, in layer coordinates. Whatever _paintMoving draws outside it is
// cut off by the widget's edge, so a change to the shadow, the slots or the chip has to be matched
// by the margins here.
QRectF CardDragLayer::_movingBox() const
{
    const std::optional<CardLift> &lift = _state->lift();
    if (!lift)
        return {};
    const QPointF origin = _state->origin();
    // The copy's top left corner: pointer (500, 400) with grab (40, 60) and origin (100, 50) gives
    // (360, 290). Once let go, it starts from the stored settleFrom instead.
    const QPointF at = lift->settling ? lift->settleFrom : lift->pointer - lift->grab - origin;
    QRectF box(at, lift->size);
    // Takes in both ends of the glide back, so the widget need not be moved for the copy at each
    // frame.
    if (lift->settling)
        box |= QRectF(lift->tileOrigin - origin, lift->size);
    // Room for the scale, the shadow, the pile's turned backs and the chip above.
    box.adjust(-20, -34, 20, 20);
    for (int i = 0; i < static_cast<int>(lift->flock.size()); ++i) {
        const PileCard &card = lift->flock[static_cast<std::size_t>(i)];
        const double b = _state->_flightOf(i);
        const QPointF from = card.position - origin;
        const QSizeF size(
            lerp(card.size.width(), lift->size.width(), b), lerp(card.size.height(), lift->size.height(), b));
        // Follows each gathering card with the same progress and sizes as _pile. The slot's offset
        // and turn are left out of this box; the 20 px on each side is the room for them.
        box |= QRectF(lerp(from, at, b), size).adjusted(-20, -20, 20, 20);
    }
    return box;
}

QRegion CardDragLayer::_targetsRegion() const
{
    const std::optional<CardDragTargets> t = _state->_targets();
    if (!t)
        return {};
    const QPointF origin = _state->origin();
    // Each target with room for its fade-in slide and the lit pill's scale; kept apart, so the page
    // between them is not painted again.
    QRegion region(cardRailPanel(t->rail).translated(-origin).adjusted(-30, -2, 16, 2).toAlignedRect());
    // The margins belong to the slides in _paintTargets: the trash comes up from 24 px below, so
    // its foot gets 24 + 12 = 36, and the Tray comes down from 16 px above, so its top gets 16 + 8
    // = 24. A longer slide without a wider margin would be cut by the mask.
    region += t->trash.translated(-origin).adjusted(-20, -12, 20, 36).toAlignedRect();
    region += t->tray.translated(-origin).adjusted(-16, -24, 16, 16).toAlignedRect();
    return region;
}

// Brings both widgets in line with the state: hides them without a lift, otherwise reads the
// origin again, masks and repaints the targets, then places the moving pieces. _repaintMoving is
// the shorter way for when the targets have not changed.
void CardDragLayer::_repaint()
{
    const std::optional<CardLift> &lift = _state->lift();
    if (!lift) {
        // Hidden, each repaints the page under what it drew only: the targets' mask, the pieces' box.
        _overlay->hide();
        _flight->hide();
        return;
    }
    // Must come first: the targets' region and the moving box below are both worked out from this
    // origin.
    _state->_readOrigin();
    // The targets come in from nothing and are gone while the copy glides back (as they are painted).
    const QRegion targets = !lift->settling && _state->entry() > 0 ? _targetsRegion() : QRegion();
    if (targets.isEmpty()) {
        _overlay->hide();
    } else {
        // A see-through widget shown or masked again repaints the page under all it covers: masked
        // while hidden, it shows over the targets alone. Only a new size changes the mask while shown.
        if (_overlay->mask() != targets)
            _overlay->setMask(targets);
        // When visible, only the masked area is asked to repaint; a widget being shown gets its
        // paint from the show itself.
        if (_overlay->isVisible())
            _overlay->update(targets);
        else
            _overlay->show();
    }
    // Runs whether the targets were hidden or not, because the copy still has to be drawn while it
    // glides back.
    _placeFlight();
}

void CardDragLayer::_placeFlight()
{
    // Rounded outwards to whole pixels, so a fractional edge of the box is not cut off.
    const QRect box = _movingBox().toAlignedRect();
    if (box.isEmpty()) {
        _flight->hide();
        return;
    }
    // Moved or sized, it repaints its old and new places; in place, only itself.
    if (_flight->geometry() != box)
        _flight->setGeometry(box);
    else if (_flight->isVisible())
        _flight->update();
    // Shown only after its geometry is set, so it does not first appear at the place of the
    // previous lift.
    if (!_flight->isVisible())
        _flight->show();
}

void CardDragLayer::_repaintMoving()
{
    // With no lift or a hidden flight, the full _repaint decides what to show. On the short way
    // below, the origin is not read again and the targets keep their mask.
    if (!_state->lift() || !_flight->isVisible()) {
        _repaint();
        return;
    }
    _placeFlight();
}

CardDragLayer::RailRowLook CardDragLayer::railRowLook(int row) const
{
    RailRowLook look;
    const std::optional<CardLift> &lift = _state->lift();
    // Without a lift, or for a row outside 0 to railCount() - 1, the caller gets an empty look and
    // no failure.
    if (!lift || row < 0 || row >= lift->railCount())
        return look;
    // The meaning of r.index depends on the kind: it points into groupRail's groups for a group
    // row and into binders for a binder row. groupRail is read below without a test, so group and
    // newGroup rows may stand in railRows only when it is set.
    const CardRailRow r = lift->railRows[static_cast<std::size_t>(row)];
    switch (r.kind) {
    case CardRailRow::Kind::newGroup:
        look.name = lift->groupRail->newGroupLabel.value_or(QString());
        return look;
    case CardRailRow::Kind::newBinder:
        look.name = lift->newBinderLabel.value_or(QString());
        return look;
    case CardRailRow::Kind::group: {
        const BinderGroup &group = lift->groupRail->groups[static_cast<std::size_t>(r.index)];
        const BinderGroupFact fact = lift->groupRail->binder->groupFact(group);
        look.name = group.name;
        look.valueLine = fact.copies == 0
            ? u"Empty"_s
            : money_headline::tdMoneyHeadline(fact.anyPriced, fact.anyUnpriced, fact.value);
        look.countLine = railCountLine(fact.copies);
        look.thumbnails = 3;
        return look;
    }
    case CardRailRow::Kind::binder: {
        const std::shared_ptr<Binder> &binder = lift->binders[static_cast<std::size_t>(r.index)];
        const RailBinderFacts &facts = railBinderFacts(binder);
        look.name = binder->name();
        look.valueLine = facts.valueLine;
        look.countLine = facts.countLine;
        const std::optional<CardDragTargets> t = _state->_targets();
        // Without targets there is no rail to measure against, and the fit is worked out for a
        // width of 0.
        const double body = t ? t->rail.width() - 2 * kRowPad : 0;
        // Passes the widths of the value line, the count line and the game tag, in the fonts
        // _railRow draws them with, and the room there is. _railRow makes the tag its text plus 16
        // px, so the 18 here counts 2 px more than is drawn.
        look.thumbnails = railTopHitsFor(QFontMetricsF(railValueFont()).horizontalAdvance(facts.valueLine),
            QFontMetricsF(railCountFont()).horizontalAdvance(facts.countLine),
            QFontMetricsF(railGameFont()).horizontalAdvance(binder_io::gameLabel(binder->game())) + 18, body);
        look.emptyBox = facts.topRows.empty();
        return look;
    }
    }
    // Each case above returns, so this is reached only if kind holds none of the four values.
    return look;
}

// --- painting ---

void CardDragOverlay::paintEvent(QPaintEvent *)
{
    ++_layer._overlayPaints;
    if (!_layer.state().lift())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    _paintTargets(p);
}

// Needs a lift, which paintEvent has tested. The eased entry value drives both the slide and the
// opacity, so a target arrives at its place just as it becomes fully opaque.
void CardDragOverlay::_paintTargets(QPainter &p)
{
    CardDragLayerState &state = _layer.state();
    const CardLift &lift = *state.lift();
    const QPointF origin = state.origin();
    const bool readOnly = state.config().readOnly;
    const std::optional<CardDragTargets> targets = state._targets();
    const double in = easeOutCubic(state.entry());
    // The targets come in from nothing: the lift's first frame, at 0, shows the lifted card alone, and
    // the rail is drawn from the next frame on, so the lift's turn does not draw it too.
    if (lift.settling || !targets || in <= 0)
        return;
    // A read-only page gets neither the rail nor the trash. The Tray pill below is tested apart,
    // so it is still there.
    if (!readOnly)
        _rail(p, lift, *targets, in);
    if (!readOnly) {
        const bool group = lift.sourceGroupId.has_value();
        // The trash rises into place: with in at 0.5 it stands 12 px below its target at half
        // opacity. Dragging a group puts the configured group label on it instead of "Remove".
        _pill(p, targets->trash.translated(-origin).translated(0, 24 * (1 - in)), lift.overTrash, kit::kDanger,
            u"delete"_s, group ? state.config().groupTrashLabel : u"Remove"_s, state.trashScale(), in);
    }
    if (!lift.pile) {
        _pill(p, targets->tray.translated(-origin).translated(0, -16 * (1 - in)), lift.overTray, kit::kOk,
            u"shopping_basket"_s, state.config().trayLabel, state.trayScale(), in);
    }
}

// Draws from back to front: the pile, the copy over it, then the chip. Needs a lift, which the
// flight's paintEvent has tested, and a painter in layer coordinates.
void CardDragOverlay::_paintMoving(QPainter &p)
{
    CardDragLayerState &state = _layer.state();
    const CardLift &lift = *state.lift();
    const QPointF origin = state.origin();
    const double s = easeOut(state.settle());
    QPointF at = lift.pointer - lift.grab - origin;
    if (lift.settling)
        at = lerp(lift.settleFrom, lift.tileOrigin - origin, s);
    // Once let go, the pile stays at the place of the drop while the copy alone glides to its
    // tile.
    const QPointF pileAt = lift.settling ? lift.settleFrom : lift.pointer - lift.grab - origin;
    if (lift.pile)
        _pile(p, lift, pileAt);
    // Shrinks from 1.02 to exactly 1 over the glide, so the copy meets its tile at the tile's own
    // size; halfway along the easing it is 1.01.
    const double scale = lift.settling ? 1.02 - 0.02 * s : 1.02;
    const QRectF box(at, lift.size);
    _proxy(p, lift, box, scale);
    if (lift.pile && !lift.settling) {
        // The chip sits 29 px above the copy, its own 26 px and a gap of 3, but never above the
        // layer's top edge: with the copy's top at 10 it would start at -19 and is held at 0,
        // lying over the copy.
        const QRectF chip(box.left() + lift.size.width() / 2 - 60, std::max(box.top() - 29, 0.0), 120, 26);
        const QString copies = QString::number(lift.pile->copies);
        const QFont font = kit::font(14, 700);
        // Never narrower than its height, so one digit makes a circle with the 13 px radius below;
        // a number 30 px wide makes a pill of 48.
        const double w = std::max(26.0, QFontMetricsF(font).horizontalAdvance(copies) + 18);
        const QRectF pill(chip.center().x() - w / 2, chip.top(), w, 26);
        p.setPen(Qt::NoPen);
        p.setBrush(kit::kAccent);
        p.drawRoundedRect(pill, 13, 13);
        p.setFont(font);
        p.setPen(kit::kPage);
        p.drawText(pill, Qt::AlignCenter, copies);
    }
}

void CardDragOverlay::_paintProxy(QPainter &p, const CardLift &lift, const QRectF &local)
{
    // A soft shadow under the dark backing.
    p.setPen(Qt::NoPen);
    // Four faint layers, each reaching further out, add up to a shadow that is darkest next to the
    // card. The last goes 8 px out at the sides and, with the 3 px shift, 15 px below; kMargin in
    // _proxy has to hold that.
    for (int i = 1; i <= 4; ++i) {
        p.setBrush(QColor(0, 0, 0, 22));
        p.drawRoundedRect(local.translated(0, 3).adjusted(-i * 2, -i, i * 2, i * 3), kCorner + i, kCorner + i);
    }
    QPainterPath backing;
    backing.addRoundedRect(local, kCorner, kCorner);
    // The backing is opaque under the picture, so see-through parts of it show the page colour and
    // not the pile behind.
    p.fillPath(backing, kit::kPage);
    p.setClipPath(backing);
    p.drawPixmap(local, lift.picture, QRectF(lift.picture.rect()));
    p.setClipping(false);
}

void CardDragOverlay::_proxy(QPainter &p, const CardLift &lift, const QRectF &box, double scale)
{
    const QRectF local(-box.width() / 2, -box.height() / 2, box.width(), box.height());
    // Room around the scaled copy in the cached pixmap. The shadow reaches 15 px below the card,
    // or 15.3 at the scale of 1.02, so 16 just holds it.
    constexpr double kMargin = 16;
    // While dragging, the scale stays the same and one pixmap serves each frame. While settling,
    // the scale changes from frame to frame, so the copy is painted afresh at the end of this
    // method.
    if (!lift.settling) {
        if (_faceOf != lift.picture.cacheKey()) {
            const double ratio = devicePixelRatioF();
            // The pixmap is made in device pixels to stay sharp: a 100 x 140 card at 1.02 needs
            // 134 x 174.8 with the margins, which at a ratio of 2 becomes 268 x 350 pixels.
            const QSizeF size = box.size() * scale + QSizeF(2 * kMargin, 2 * kMargin);
            _face = QPixmap((size * ratio).toSize());
            _face.setDevicePixelRatio(ratio);
            _face.fill(Qt::transparent);
            // This painter ends with the block, before _face is drawn below; a pixmap must not be
            // used as a source while a painter is still active on it.
            QPainter face(&_face);
            face.setRenderHint(QPainter::Antialiasing);
            face.setRenderHint(QPainter::SmoothPixmapTransform);
            face.translate(size.width() / 2, size.height() / 2);
            face.scale(scale, scale);
            _paintProxy(face, lift, local);
            _faceOf = lift.picture.cacheKey();
        }
        p.save();
        p.setOpacity(_layer.state().proxyOpacity());
        const QSizeF size = _face.deviceIndependentSize();
        p.drawPixmap(QPointF(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2), _face);
        if (_popOf != lift.picture.cacheKey()) {
            _popOf = lift.picture.cacheKey();
            // The pop begins with the first paint of the copy, at the point where it was grabbed.
            // If the ripple asks for no ticks, the timer is not started.
            _pop.popAt(lift.grab, _layer.state().reducedMotion());
            _popClock.start();
            if (_pop.tickerRunning())
                _popTimer.start();
        }
        if (_pop.phase() != HoldRipplePhase::idle) {
            // Puts the origin at the scaled copy's top left corner. The grab point is measured
            // from the unscaled card's corner, so with this transform the ripple starts right
            // under the pointer.
            p.translate(box.center());
            p.scale(scale, scale);
            p.translate(-box.width() / 2, -box.height() / 2);
            HoldRipple::paintRipple(p, _pop, QRectF(QPointF(0, 0), box.size()), kCorner, {});
        }
        p.restore();
        return;
    }
    p.save();
    p.setOpacity(_layer.state().proxyOpacity());
    p.translate(box.center());
    p.scale(scale, scale);
    _paintProxy(p, lift, local);
    p.restore();
}

// Cards from other tiles fly from their places into the pile. The first two take the two slots and
// stay there as backs; later ones head for the first slot and fade out on the way. Where backs
// outnumber the flock, blank cards fill in.
void CardDragOverlay::_pile(QPainter &p, const CardLift &lift, QPointF at)
{
    CardDragLayerState &state = _layer.state();
    const QPointF origin = state.origin();
    const int n = static_cast<int>(lift.flock.size());
    const double trash = lift.overTrash ? 0.3 : 1;
    auto flyer = [&](int i) {
        const PileCard &card = lift.flock[static_cast<std::size_t>(i)];
        const double b = state._flightOf(i);
        // The min only keeps the index inside the table. For cards from the third on, the two
        // lines below take slot 0 instead of this one.
        const Slot &slot = kSlots[std::min(i, 1)];
        const QPointF to = at + (i < 2 ? slot.offset : kSlots[0].offset);
        // The turn grows with the flight, so a card leaves its tile straight and is fully turned
        // on arrival.
        const double turn = (i < 2 ? slot.turn : kSlots[0].turn) * b;
        const QSizeF size(
            lerp(card.size.width(), lift.size.width(), b), lerp(card.size.height(), lift.size.height(), b));
        double opacity = 1;
        // The later cards fade over the last 30 percent of their flight: at 0.85 the opacity is
        // 0.15 / 0.3 = 0.5, and at 1 the card is gone, so no more than the backs are left behind
        // the copy.
        if (i >= 2 && b >= 0.7)
            opacity = (1 - b) / 0.3;
        drawCard(p, QRectF(lerp(card.position - origin, to, b), size), turn, opacity * trash, &card.picture);
    };
    // Painted from the highest index down, so earlier cards lie over later ones and the first back
    // comes directly under the lifted copy.
    for (int i = n - 1; i >= 2; --i)
        flyer(i);
    for (int i = lift.backs - 1; i >= 0; --i) {
        if (i < n) {
            flyer(i);
            continue;
        }
        // A blank back has no tile to fly from, so it fades in with the targets, or stands there
        // at once with reduced motion. On letting go it fades out with the glide back.
        double opacity = state.reducedMotion() ? 1 : easeOut(state.entry());
        if (lift.settling)
            opacity = 1 - easeOut(state.settle());
        drawCard(p, QRectF(at + kSlots[i].offset, lift.size), kSlots[i].turn, opacity * trash, nullptr);
    }
}

void CardDragOverlay::_pill(QPainter &p, const QRectF &box, bool lit, const QColor &colour, const QString &icon,
    const QString &label, double scale, double opacity)
{
    p.save();
    p.setOpacity(opacity);
    p.translate(box.center());
    p.scale(scale, scale);
    const QRectF local(-box.width() / 2, -box.height() / 2, box.width(), box.height());
    const double r = box.height() / 2;
    p.setBrush(lit ? kit::alpha(colour, 22) : kPanel);
    p.setPen(lit ? QPen(colour, 2) : QPen(kit::kHairline, 1));
    p.drawRoundedRect(local, r, r);
    const QColor ink = lit ? colour : kit::kInk55;
    const QFont iconFont = kit::icons(20);
    const QFont labelFont = kit::font(14);
    // The label gives way to the icon's 20 px, the gap of 7 and 24 of side room: in a pill 160
    // wide it gets at most 109, and drawLine shortens the rest.
    const double labelW = std::min(QFontMetricsF(labelFont).horizontalAdvance(label), local.width() - 20 - 7 - 24);
    // Icon, gap and label are centred as one piece: a label of 60 makes 87, so the icon starts at
    // -43.5 and the label at -16.5 from the middle.
    const double total = 20 + 7 + labelW;
    const double left = -total / 2;
    p.setPen(ink);
    p.setFont(iconFont);
    p.drawText(QRectF(left, -12, 20, 24), Qt::AlignCenter, icon);
    // The extra pixel keeps a label that fits exactly from being cut by rounding in the text
    // measure.
    drawLine(p, QRectF(left + 27, -12, labelW + 1, 24), label, labelFont, ink);
    p.restore();
}

void CardDragOverlay::_rail(QPainter &p, const CardLift &lift, const CardDragTargets &t, double in)
{
    const QPointF origin = _layer.state().origin();
    // The slide from the left moves the cached picture only. Neither the slide nor the fade is
    // part of the key, so the rail coming in is not drawn again for each frame.
    const QRectF rows = t.rail.translated(-origin).translated(-24 * (1 - in), 0);
    const QRectF panel = cardRailPanel(rows);
    const double scroll = _layer.state().railScroll();
    // The rail is drawn again only when what it shows changed; a pointer passing over it only
    // places the drawn rail again.
    const RailKey key {lift.picture.cacheKey(), lift.candidate.value_or(-1), lift.armed.value_or(-1), scroll,
        panel.size(), lift.railCount()};
    constexpr double kShadow = 10;
    if (!(key == _railKey) || _railCache.isNull()) {
        const double ratio = devicePixelRatioF();
        const QSizeF size(panel.width() + kShadow, panel.height());
        _railCache = QPixmap((size * ratio).toSize());
        _railCache.setDevicePixelRatio(ratio);
        _railCache.fill(Qt::transparent);
        _drawingRail = true;
        QPainter r(&_railCache);
        r.setRenderHint(QPainter::Antialiasing);
        r.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF at(0, 0, panel.width(), panel.height());
        r.setPen(Qt::NoPen);
        // The shadow falls to the right only, in steps of 3, 6 and 9 px, which stay inside the
        // kShadow room added to the pixmap's width.
        for (int i = 1; i <= 3; ++i) {
            r.setBrush(QColor(0, 0, 0, 26));
            r.drawRoundedRect(at.adjusted(0, 0, i * 3, 0), 14, 14);
        }
        QPainterPath box;
        // Rounded on the right side only.
        box.addRoundedRect(at.adjusted(-14, 0, 0, 0), 14, 14);
        // The rounded box starts one corner radius left of the panel; cutting it with the panel's
        // own rectangle takes off the left corners and leaves that side straight.
        QPainterPath clip;
        clip.addRect(at);
        r.fillPath(box.intersected(clip), kPanel);
        const QRectF inner = at.adjusted(6, 6, -6, -6);
        r.setClipRect(inner.adjusted(0, 0, 1, 0));
        // Skips the rows scrolled wholly out at the top. With an extent of 120 and a scroll of 250
        // the first is row 2, drawn 10 px above the inner edge and cut by the clip. The max keeps
        // a negative scroll from giving a negative row.
        const int first = std::max(0, static_cast<int>(std::floor(scroll / kRailRowExtent)));
        for (int i = first; i < lift.railCount(); ++i) {
            const double top = inner.top() + i * kRailRowExtent - scroll;
            if (top > inner.bottom())
                break;
            _railRow(r, lift, i, QRectF(inner.left(), top, inner.width(), kRailRowHeight));
        }
        _railKey = key;
    }
    // Cleared even when the cache was reused, so a picture arriving later can reset the rail's key
    // again.
    _drawingRail = false;
    p.save();
    p.setOpacity(in);
    p.drawPixmap(panel.topLeft(), _railCache);
    p.restore();
}

void CardDragOverlay::_railRow(QPainter &p, const CardLift &lift, int i, const QRectF &box)
{
    const CardRailRow row = lift.railRows[static_cast<std::size_t>(i)];
    const bool fresh = row.kind == CardRailRow::Kind::newGroup || row.kind == CardRailRow::Kind::newBinder;
    QColor fill = fresh ? QColor(Qt::transparent) : kRowFill;
    QPen border(kit::kHairline, 1);
    if (fresh)
        border = QPen(kit::alpha(kit::kAccent, 60), 1);
    if (lift.candidate == i)
        border = QPen(kit::alpha(kit::kOk, 50), 1);
    // Tested after the candidate so that it wins: a row waiting to arm is only outlined, an armed
    // one is filled as well. An empty optional equals no index, so without a candidate or an armed
    // row neither test holds.
    if (lift.armed == i) {
        fill = kit::alpha(kit::kOk, 22);
        border = QPen(kit::kOk, 2);
    }
    p.setBrush(fill);
    p.setPen(border);
    // The half pixel inset puts a 1 px line on whole pixels, where it stays crisp.
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    const CardDragLayer::RailRowLook look = _layer.railRowLook(i);
    const QRectF body = box.adjusted(kRowPad, kRowPad, -kRowPad, -kRowPad);
    if (fresh) {
        p.setFont(railNameFont());
        p.setPen(kit::kAccent);
        const QFontMetricsF metrics(railNameFont());
        // At most two lines, the second cut with an ellipsis.
        QString text = look.name;
        // A text too long for one line is cut to the length of two lines less 8 px, since word
        // wrap leaves some of the first line unused; a body 180 wide allows 352.
        if (metrics.horizontalAdvance(text) > body.width()) {
            const QString elided = metrics.elidedText(text, Qt::ElideRight, body.width() * 2 - 8);
            text = elided;
        }
        p.drawText(body, Qt::AlignCenter | Qt::TextWordWrap, text);
        return;
    }
    drawLine(p, QRectF(body.left(), body.top(), body.width(), 20), look.name, railNameFont(), kit::kInk);
    const double top = body.top() + 20 + 6;
    const int k = look.thumbnails;
    // k slots of 32 px with gaps of 4: three make 96 + 8 = 104. _topHits steps by the same 36 px,
    // so the two have to change together.
    const double strip = 32.0 * k + 4.0 * (k - 1);
    const double textW = std::max(0.0, body.width() - 8 - strip);
    double y = top;
    if (row.kind == CardRailRow::Kind::binder) {
        const QString game = binder_io::gameLabel(lift.binders[static_cast<std::size_t>(row.index)]->game());
        const QFont gameFont = railGameFont();
        // The tag is its text with 8 px on each side, held to the text column so that it does not
        // run under the pictures.
        const double w = std::min(QFontMetricsF(gameFont).horizontalAdvance(game) + 16, textW);
        const QRectF tag(body.left(), y, w, 18);
        p.setPen(QPen(kit::kAccent, 1));
        p.setBrush(kit::alpha(kit::kAccent, 18));
        p.drawRoundedRect(tag.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        drawLine(p, tag.adjusted(8, 0, -8, 0), game, gameFont, kit::kAccent);
        y += 20;
    }
    drawLine(p, QRectF(body.left(), y, textW, 20), look.valueLine, railValueFont(), kit::kInk);
    y += 20;
    drawLine(p, QRectF(body.left(), y, textW, 16), look.countLine, railCountFont(), kit::kInk55);
    const QPointF stripAt(body.left() + textW + 8, top + 4);
    if (row.kind == CardRailRow::Kind::binder) {
        const RailBinderFacts &facts = railBinderFacts(lift.binders[static_cast<std::size_t>(row.index)]);
        _topHits(p, facts.topRows, k, stripAt);
    } else {
        const BinderGroup &group = lift.groupRail->groups[static_cast<std::size_t>(row.index)];
        // The fact may be a temporary, so its rows are handed over inside the one call and not
        // kept by reference.
        _topHits(p, lift.groupRail->binder->groupFact(group).top, k, stripAt);
    }
}

// Returns the stored picture, null while it is awaited or after it has failed, or a null pointer
// for an address that is not fetched. Callers must test for both. The first call for an address
// starts its fetch.
const QPixmap *CardDragOverlay::_artOf(const QString &url)
{
    if (const auto it = _art.constFind(url); it != _art.constEnd())
        return &*it;
    // Only web addresses are fetched; anything else keeps the grey box.
    if (!url.startsWith(u"https://"_s) && !url.startsWith(u"http://"_s))
        return nullptr;
    // Stored before the request is made, so that repaints meanwhile do not ask again, and so that
    // an answer given at once replaces this entry and is not overwritten by it.
    _art.insert(url, QPixmap());
    const QPointer<CardDragOverlay> self(this);
    const double ratio = devicePixelRatioF();
    const int px = std::clamp(thumb_cache::tdDecodePx(ratio, 32), 1, 672);
    _tickets.push_back(ThumbFetchQueue::request(
        url,
        [self, url, ratio, px](const std::optional<QByteArray> &bytes) {
            // On a failed fetch the null entry stays, so the slot keeps showing the set code and
            // the address is not tried again by this overlay.
            if (!self || !bytes)
                return;
            QImage image = QImage::fromData(*bytes);
            if (image.isNull())
                return;
            // Fitted to cover a 32 x 45 slot.
            const QSize cover = QSize(32, 45) * ratio;
            image = image.scaled(cover.expandedTo(QSize(px, 1)).boundedTo(QSize(672, 945)),
                Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            QPixmap art = QPixmap::fromImage(image);
            // Marks the pixels as device pixels, so _topHits reads the size back in layout units
            // and centres the picture correctly.
            art.setDevicePixelRatio(ratio);
            self->_art.insert(url, art);
            if (!self->_drawingRail) {
                // An empty key differs from the key of a drawn rail, so the next paint fills the
                // cache again, now with the picture.
                self->_railKey = {};
                self->_layer._repaint();
            }
        },
        true));
    // Looked up anew because the callback may already have replaced the entry during the request.
    const auto it = _art.constFind(url);
    return &*it;
}

void CardDragOverlay::_topHits(QPainter &p, const BinderRows &rows, int k, QPointF at)
{
    const double width = 32.0 * k + 4.0 * (k - 1);
    p.setPen(Qt::NoPen);
    if (rows.empty()) {
        const QRectF box(at, QSizeF(width, 45));
        p.setBrush(kit::kRaised);
        p.drawRoundedRect(box, 4, 4);
        p.setFont(kit::icons(18));
        p.setPen(kit::kInk42);
        p.drawText(box, Qt::AlignCenter, u"shopping_basket"_s);
        return;
    }
    for (int i = 0; i < k; ++i) {
        const QRectF slot(at.x() + i * 36.0, at.y(), 32, 45);
        // Set again for each slot, because the set code drawn for the slot before leaves a visible
        // pen that would outline this one.
        p.setPen(Qt::NoPen);
        p.setBrush(kit::kRaised);
        p.drawRoundedRect(slot, 4, 4);
        // Slots beyond the rows there are stay plain boxes, so the strip keeps its width.
        if (i < static_cast<int>(rows.size())) {
            const CardResult &card = rows[static_cast<std::size_t>(i)]->card();
            const QPixmap *art = card.img() ? _artOf(*card.img()) : nullptr;
            if (art && !art->isNull()) {
                QPainterPath rounded;
                rounded.addRoundedRect(slot, 4, 4);
                p.save();
                // The picture covers the slot and may be larger than it in one direction; centred
                // below, it loses the same amount on both sides to this clip.
                p.setClipPath(rounded);
                const QSizeF size = art->deviceIndependentSize();
                p.drawPixmap(
                    QPointF(slot.center().x() - size.width() / 2, slot.center().y() - size.height() / 2), *art);
                p.restore();
                continue;
            }
            // The set code in small type, as a tile without its picture shows.
            p.setFont(kit::font(8, 600));
            p.setPen(kit::kThumbInk);
            p.drawText(slot, Qt::AlignCenter, card.set().toUpper());
        }
    }
}

}  // namespace tandrel
