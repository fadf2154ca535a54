/*
 * Draws one stack of cards as a tile: child widgets carry the picture, badges and foil shimmer,
 * and the tile itself paints the name and value lines under them. A binder tile is driven by
 * setFacts, which compares the new facts with the old and then does nothing, swaps the select
 * badge, or rebuilds the children while keeping the picture and shimmer where they still fit.
 * Building, resizing and select changes end in _place, which lays out the children. The group
 * page's tile is simpler: its content is fixed in the constructor and later resizes just move it.
 * Both kinds share the fetch test, the grey art box and one accessibility class.
 */
#include "app/collection/grid/binder_card_tile.h"

#include "app/binders/order/binder_tile_badges.h"
#include "app/market/collector/slab_frame_widgets.h"
#include "app/market/prices/gain_chip.h"
#include "app/search/td_art.h"
#include "app/search/thumb_cache.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/plural.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <cmath>
#include <numbers>
#include <type_traits>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// The strip under the art is 4 + 14 + 16 = 34 px high. artRect, _place and paintEvent all work
// from these three numbers, so the gain chip stays on the value line when one of them changes.
constexpr double kUnderArt = 4;
constexpr double kNameLine = 14;
constexpr double kValueLine = 16;
const QColor kTileGrey = QColor(0x2E, 0x30, 0x3B);

void installTileAccessible();

// One counter for all tiles, handed out by reference. It grows for whole builds and for
// select-only updates, also when the tile turns out to have no card.
qint64 &tileBuilds()
{
    static qint64 n = 0;
    return n;
}

// The art view starts at a fixed size; here it follows the box it is laid into.
QWidget *sizedArt(TdArt *art)
{
    art->setMinimumSize(0, 0);
    art->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    return art;
}

// Decides between the fetched picture and the grey set-code box. A missing, blank or malformed
// address is refused, as is a scheme other than http or https. A true result also means the
// optional is set, which the callers rely on when they read the address.
bool fetchable(const std::optional<QString> &address)
{
    if (!address || address->trimmed().isEmpty())
        return false;
    const QUrl url(address->trimmed());
    return url.isValid() && (url.scheme() == u"https" || url.scheme() == u"http");
}

QFont tileNameFont()
{
    return kit::font(11, 500);
}
// Used for painting the value and for measuring it in _place; with two different fonts the gain
// chip would sit too near or too far.
QFont tileValueFont()
{
    return kit::font(11, 600);
}

}  // namespace

namespace binder_tiles {

// The geometry comes first, because the decode size depends on the column count it settles on.
BinderTileMetrics binderTileMetricsAt(double windowWidth, double devicePixelRatio)
{
    BinderTileMetrics m = binderTileGeometry(windowWidth);
    m.decodePx = thumb_cache::tdDecodePx(devicePixelRatio, binderTileDecodeWidth(windowWidth, m.columns));
    return m;
}

// Without a context the width is 0 and the pixel ratio 1.
BinderTileMetrics binderTileMetrics(const QWidget *context)
{
    const QWidget *window = context ? context->window() : nullptr;
    const double width = window ? window->width() : 0;
    const double ratio = context ? context->devicePixelRatioF() : 1.0;
    return binderTileMetricsAt(width, ratio);
}

// Builds the picture without a parent, then either hands it to the slab frame with the parent or
// sets the parent itself. The copy counts as a slab when both the company and the grade are
// present and not empty.
QWidget *binderTileArt(const BinderEntry &row, int decodePx, QWidget *parent)
{
    const CardResult &card = row.card();
    QWidget *picture;
    if (!fetchable(card.img())) {
        picture = new TileArtBox(card.set().toUpper(), false);
    } else {
        // The 10 by 10 start size has no effect on the layout, since sizedArt lifts the limits and
        // _place sets the geometry.
        picture = sizedArt(new TdArt(card.img()->trimmed(), 10, 10, decodePx, TdArt::Fit::cover, true, nullptr,
            new TileArtBox(QString(), true)));
    }
    picture->setObjectName(u"binder-tile-art"_s);
    if (row.gradeCo() && row.grade() && !row.gradeCo()->isEmpty() && !row.grade()->isEmpty())
        return slab_frame::slabOfCopy(picture, *row.gradeCo(), *row.grade(), parent);
    picture->setParent(parent);
    return picture;
}

QLinearGradient foilGradient(const QRectF &box, double phase, int index)
{
    const double t = 2 * std::numbers::pi * phase + 0.9 * index;
    const double x = 1.5 * std::sin(t);
    const double y = 1.2 * std::cos(2 * t);
    // Maps -1..1 to the box's edges with 0 at its centre; values beyond that lie outside the box.
    const auto at = [&box](double ax, double ay) {
        return QPointF(box.center().x() + ax * box.width() / 2, box.center().y() + ay * box.height() / 2);
    };
    QLinearGradient g(at(x - 1.4, y - 1.4), at(x + 1.4, y + 1.4));
    const auto tint = [](QRgb rgb, double opacity) {
        QColor c = QColor::fromRgb(rgb);
        c.setAlphaF(opacity);
        return c;
    };
    g.setColorAt(0.0, tint(0xFF5252, 0.27));
    g.setColorAt(0.25, tint(0xFFD740, 0.19));
    g.setColorAt(0.5, tint(0x69F0AE, 0.19));
    g.setColorAt(0.75, tint(0x40C4FF, 0.23));
    g.setColorAt(1.0, tint(0xB388FF, 0.31));
    return g;
}

// A trailing plus says that some copies have no price: 12.5 gives "$12.50", or "$12.50+" when part
// of the stack is unpriced. With nothing priced the value is ignored and a dash stands in.
QString tileValueText(bool anyPriced, bool anyUnpriced, double value)
{
    if (!anyPriced)
        return u"—"_s;
    return u"$"_s + QString::number(value, 'f', 2) + (anyUnpriced ? u"+"_s : QString());
}

}  // namespace binder_tiles

// --- the grey box ---

TileArtBox::TileArtBox(QString text, bool icon, QWidget *parent)
    : QWidget(parent)
    , _text(std::move(text))
    , _icon(icon)
{
    // Lets presses through to the tile, which handles the taps.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// A new text drops the stored drawing, so the next paint makes it afresh; the same text keeps it,
// which is what makes reusing the box for another stack cheap.
void TileArtBox::setText(QString text)
{
    if (text == _text)
        return;
    _text = std::move(text);
    _drawn = QPixmap();
    update();
}

void TileArtBox::paintEvent(QPaintEvent *)
{
    // Every tile in view repaints each frame of a scroll; the box itself only changes with its text.
    paintFromDrawing(*this, _drawn, [this](QPainter &p) {
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()), BinderCardTile::kArtCorner, BinderCardTile::kArtCorner);
        p.fillPath(box, kTileGrey);
        if (_icon) {
            // A quarter of the width, held between 12 and 28: a box 80 px wide gets a 20 px icon,
            // one 200 px wide gets 28.
            p.setFont(kit::icons(std::clamp(width() / 4.0, 12.0, 28.0)));
            p.setPen(kit::kInk42);
            p.drawText(rect(), Qt::AlignCenter, u"image"_s);
        } else {
            p.setFont(kit::font(10, 600));
            p.setPen(kit::kInk55);
            p.drawText(rect().adjusted(4, 0, -4, 0), Qt::AlignCenter,
                QFontMetricsF(p.font()).elidedText(_text, Qt::ElideRight, width() - 8));
        }
    });
}

// --- the foil shimmer ---

namespace {

// The shimmer over the art. It is a child of its tile, so the reference to the tile stays valid
// for its whole life, and it reads the phase and the tile's index at each paint; a shimmer kept
// for another stack therefore picks up the new index by itself.
class FoilShimmer final : public QWidget {
public:
    FoilShimmer(BinderCardTile &tile)
        : QWidget(&tile)
        , _tile(tile)
    {
        setObjectName(u"binder-tile-foil"_s);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    std::function<double()> phase;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // The rounded path depends on the size alone and is built again when that changes, not on
        // each frame.
        if (_boxSize != size()) {
            _box = QPainterPath();
            _box.addRoundedRect(QRectF(rect()), BinderCardTile::kArtCorner, BinderCardTile::kArtCorner);
            _boxSize = size();
        }
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QLinearGradient shimmer
            = binder_tiles::foilGradient(QRectF(rect()), phase ? phase() : 0.0, _tile.facts().index);
        // Filled a band of rows at a time: the raster engine hands a fill of many rows to its thread
        // pool and waits for it, and on busy cores that wait cost more than the fill. A clip on whole
        // rows leaves every pixel as one fill would draw it.
        const QRect asked = event->rect() & rect();
        // QRect's bottom is the last row itself, hence the + 1 for the height left. A request for
        // rows 0 to 99 is filled as bands of 40, 40 and 20.
        for (int top = asked.top(); top <= asked.bottom(); top += kBandRows) {
            p.setClipRect(QRect(asked.left(), top, asked.width(), std::min(kBandRows, asked.bottom() + 1 - top)));
            p.fillPath(_box, shimmer);
        }
    }

private:
    // Under the raster engine's threshold for a fill shared out to its threads (96 spans), with room
    // for the extra spans of the rounded corners' edges.
    static constexpr int kBandRows = 40;
    BinderCardTile &_tile;
    QPainterPath _box;
    QSize _boxSize;
};

}  // namespace

namespace {

// The select badge: an accent pill with a check mark, and the count when only part of the stack
// is in the Tray.
class SelectBadge final : public QWidget {
public:
    SelectBadge(std::optional<qint64> count, QWidget *parent)
        : QWidget(parent)
        , _count(count)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QSize sizeHint() const override
    {
        // The check mark takes 20 px; a count adds its width rounded up, plus 4. A count 13 px
        // wide gives a badge of 37, and paintEvent then has 37 - 22 = 15 px for the digits,
        // starting at 19.
        int w = 20;
        if (_count)
            w += static_cast<int>(std::ceil(QFontMetricsF(countFont()).horizontalAdvance(QString::number(*_count))))
                + 4;
        return {w, 20};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath pill;
        pill.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        p.fillPath(pill, kit::kAccent);
        p.setPen(Qt::white);
        p.setFont(kit::icons(14));
        p.drawText(QRectF(2, 0, 18, height()), Qt::AlignCenter, u"check"_s);
        if (_count) {
            p.setFont(countFont());
            p.drawText(
                QRectF(19, 0, width() - 22, height()), Qt::AlignLeft | Qt::AlignVCenter, QString::number(*_count));
        }
    }

private:
    static QFont countFont() { return kit::font(11, 700); }
    std::optional<qint64> _count;
};

// "binder-selected-" + the copies in the Tray, or "all"; empty outside select mode or with none.
QString selectBadgeName(const BinderTileFacts &facts)
{
    // The name also tells _putSelectBadge whether the badge on the tile still fits, so whatever
    // changes the badge's look has to change the name. With 2 of 3 copies selected it ends in "2",
    // with 3 of 3 in "all".
    if (!facts.selecting || facts.selected <= 0)
        return {};
    return u"binder-selected-"_s + (facts.selected >= facts.count ? u"all"_s : QString::number(facts.selected));
}

// The select badge the facts call for, or null.
QWidget *selectBadgeFor(const BinderTileFacts &facts, QWidget *tile)
{
    const QString name = selectBadgeName(facts);
    if (name.isEmpty())
        return nullptr;
    const bool all = facts.selected >= facts.count;
    auto *badge = new SelectBadge(all ? std::nullopt : std::optional<qint64>(facts.selected), tile);
    badge->setObjectName(name);
    return badge;
}

}  // namespace

// --- the binder tile ---

qint64 BinderCardTile::contentBuilds()
{
    return tileBuilds();
}

BinderCardTile::BinderCardTile(QWidget *parent)
    : QWidget(parent)
{
    // Has to happen before an accessibility client asks about the tile; from the second tile on it
    // does nothing.
    installTileAccessible();
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

bool BinderCardTile::graded() const
{
    return _facts.top && _facts.top->isGraded();
}

// Picks the cheapest update that is enough. The _made flag makes the first call build the tile
// even when the facts equal the default ones.
void BinderCardTile::setFacts(const BinderTileFacts &facts)
{
    if (_made && facts == _facts)
        return;
    // Select mode on or off, or another count of the stack's copies in the Tray: only the select badge
    // and the count badge's place change (select mode turned on redraws every tile in view).
    BinderTileFacts rest = facts;
    // The new facts with the old select fields put back: if that equals the old facts, nothing but
    // the selection changed. Going from 1 to 2 selected copies takes this short way, while a new
    // price along with it takes the full build.
    rest.selecting = _facts.selecting;
    rest.selected = _facts.selected;
    const bool selectOnly = _made && rest == _facts;
    _facts = facts;
    if (selectOnly)
        _putSelectBadge();
    else
        _build();
}

// Swaps the select badge and leaves the other children alone. Placing runs even when the badge
// stays, because the count badge's left limit depends on select mode.
void BinderCardTile::_putSelectBadge()
{
    ++tileBuilds();
    if (!_facts.top)
        return;
    // A badge showing the same stays.
    if (_select && _select->objectName() != selectBadgeName(_facts)) {
        delete _select;
        _select = nullptr;
    }
    if (!_select && (_select = selectBadgeFor(_facts, this))) {
        // Over everything else, as a tile built whole lays it.
        _select->raise();
        _select->show();
    }
    _place();
}

// An empty handler turns taps off: the arrow cursor returns and presses are no longer accepted.
void BinderCardTile::setOnTap(std::function<void()> onTap)
{
    _onTap = std::move(onTap);
    setCursor(_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// Rebuilds the children from the facts in a fixed order: choose what to keep, delete the rest,
// clear the pointers, create what is missing, restore the stacking, then place and show. The
// pointers must be cleared right after the deletion, since _place and _putSelectBadge take a
// non-null pointer for a live child.
void BinderCardTile::_build()
{
    ++tileBuilds();
    _made = true;
    // No widget has a width of -1, so both text caches are made again even if the tile's width
    // stays the same.
    _nameWidth = -1;
    _linesWidth = -1;
    // The same copy at the same decode size keeps its picture: a new price does not fetch it again.
    QWidget *keep = _art && _facts.top && _facts.top == _artRow && _facts.decodePx == _artDecode ? _art : nullptr;
    // A tile handed to another stack keeps what it can show again as it is: the grey set-code box of a
    // raw card without a picture and the foil shimmer (scrolling hands tiles on every frame).
    if (!keep && _facts.top) {
        // The cast gives null for a slab or a fetched picture, so just the bare box can be reused.
        auto *box = dynamic_cast<TileArtBox *>(_art);
        const BinderEntry &top = *_facts.top;
        // The same slab test as in binderTileArt. If the two differed, a graded copy could keep
        // the bare box and go without its frame.
        const bool slab = top.gradeCo() && top.grade() && !top.gradeCo()->isEmpty() && !top.grade()->isEmpty();
        if (box && !box->icon() && !slab && !fetchable(top.card().img())) {
            box->setText(top.card().set().toUpper());
            keep = box;
            _artRow = _facts.top;
            _artDecode = _facts.decodePx;
        }
    }
    // Kept when the new card's finish is also something other than nonfoil; otherwise the loop
    // below deletes it.
    QWidget *shimmer = _foil && _facts.top && _facts.top->shownFinish() != u"nonfoil"_s ? _foil : nullptr;
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child != keep && child != shimmer)
            delete child;
    }
    _art = keep;
    _count = nullptr;
    _each = nullptr;
    _pill = nullptr;
    _gain = nullptr;
    _foil = nullptr;
    _select = nullptr;
    setObjectName(_facts.tileId);
    // A tile without a card keeps no children. Forgetting the art's row lets go of the old entry.
    if (!_facts.top) {
        _artRow.reset();
        update();
        return;
    }
    BinderEntry &top = *_facts.top;
    if (!_art) {
        _art = binder_tiles::binderTileArt(top, _facts.decodePx, this);
        _artRow = _facts.top;
        _artDecode = _facts.decodePx;
    }
    if (_facts.groupMark) {
        _pill = new GroupMarkPill(_facts.groupMark->first, _facts.groupMark->second, this);
        _pill->setObjectName(u"binder-tile-group"_s);
    }
    // A single copy gets neither badge; the each badge comes along just with a count badge, and
    // _place relies on that.
    if (_facts.count >= 2) {
        _count = binderTileCountBadge(_facts.count, this);
        _count->setObjectName(u"binder-tile-count"_s);
        if (_facts.eachText) {
            const binder_tiles::EachBadgeText each = binder_tiles::eachBadgeText(*_facts.eachText);
            _each = binderTileEachBadge(each.price, each.average, this);
            _each->setObjectName(u"binder-tile-each"_s);
        }
    }
    if (shimmer) {
        _foil = shimmer;
        // A kept shimmer may have a new index, so it has to be painted again.
        _foil->update();
    } else if (top.shownFinish() != u"nonfoil"_s) {
        auto *made = new FoilShimmer(*this);
        // Looks up the tile's phase source at paint time, so one set or replaced after the build
        // still takes effect; without one the shimmer stands still at phase 0.
        made->phase = [this] { return _phase ? _phase() : 0.0; };
        _foil = made;
    }
    // The chip needs a price and a known gain other than zero, and shows in one's own binder
    // alone.
    if (_facts.ownBinder && _facts.anyPriced && _facts.gainCents && *_facts.gainCents != 0) {
        _gain = new GainChip(*_facts.gainCents, 10, this);
        _gain->setObjectName(u"binder-tile-gain"_s);
    }
    _select = selectBadgeFor(_facts, this);
    // A kept shimmer keeps its place over the picture and badges, under the gain chip and select badge.
    if (_foil)
        _foil->raise();
    if (_gain)
        _gain->raise();
    if (_select)
        _select->raise();
    setAccessibleName(top.card().name() + u", "_s + valueText());
    _place();
    // Children added to a widget that is already visible stay hidden until shown. Placing them
    // first avoids a frame at the wrong position.
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        child->show();
    update();
}

// What is left above the text lines: a tile 180 by 286 has art of 180 by 252. A tile lower than 34
// px gets an empty rectangle, not a negative height.
QRect BinderCardTile::artRect() const
{
    const int h = std::max(0, static_cast<int>(std::floor(height() - kUnderArt - kNameLine - kValueLine)));
    return {0, 0, width(), h};
}

// Sets the geometry of each child the tile has, from the art rectangle and the facts. QRect's
// right and bottom are the last pixel inside, so + 1 gives the edge itself.
void BinderCardTile::_place()
{
    const QRect art = artRect();
    if (_art)
        _art->setGeometry(art);
    if (_foil)
        _foil->setGeometry(art);
    const bool slab = graded();
    const int inset = static_cast<int>(kBadgeInset);
    if (_count) {
        // In select mode 30 px on the left are kept free for the select badge, also while no copy
        // is selected, so the count badge does not move with the first pick.
        const int left = _facts.selecting ? 30 : inset;
        const QSize countSize = _count->sizeHint();
        // On a slab the count badge goes to the bottom right corner, on a raw card to the top
        // right.
        const int y = slab ? art.bottom() + 1 - inset - countSize.height() : art.top() + inset;
        const int countX = art.right() + 1 - inset - countSize.width();
        if (_each) {
            // The pair ends at the right edge; the each badge shrinks into what the row leaves.
            const QSize eachSize = _each->sizeHint();
            // What the each badge may take once the count badge and a 3 px gap are set aside. If
            // the inset were 4, art 180 px wide with a left limit of 30 and a count badge of 24
            // would leave 180 - 4 - 30 - 24 - 3 = 119. At least 1 px is left, so the width stays
            // positive on a very narrow tile.
            const int room = std::max(1, art.right() + 1 - inset - left - countSize.width() - 3);
            const int eachW = std::min(eachSize.width(), room);
            const int eachX = art.right() + 1 - inset - eachW;
            _each->setGeometry(eachX, y + (countSize.height() - eachSize.height()) / 2, eachW, eachSize.height());
            _count->setGeometry(eachX - 3 - countSize.width(), y, countSize.width(), countSize.height());
        } else {
            _count->setGeometry(std::max(left, countX), y, countSize.width(), countSize.height());
        }
    }
    if (_select) {
        const QSize hint = _select->sizeHint();
        _select->setGeometry(art.left() + inset, art.top() + inset, std::min(hint.width(), art.width()), hint.height());
    }
    if (_pill) {
        // On a slab with two or more copies the count badge shares the bottom edge, so the pill
        // stops 38 px short of the right side.
        const int right = slab && _facts.count >= 2 ? 38 : inset;
        const QSize hint = _pill->sizeHint();
        const int w = std::max(1, std::min(hint.width(), art.width() - inset - right));
        _pill->setGeometry(inset, art.bottom() + 1 - inset - hint.height(), w, hint.height());
    }
    if (_gain) {
        const QFontMetricsF fm(tileValueFont());
        // The chip follows the painted value text after a 6 px gap, so it depends on the text and
        // not just on the tile's size. Its width is cut at the tile's right edge.
        const int x = static_cast<int>(std::ceil(fm.horizontalAdvance(valueText()))) + 6;
        const QSize hint = _gain->sizeHint();
        const int lineTop = art.bottom() + 1 + static_cast<int>(kUnderArt + kNameLine);
        _gain->setGeometry(x, lineTop + (static_cast<int>(kValueLine) - hint.height()) / 2,
            std::max(1, std::min(hint.width(), width() - x)), hint.height());
    }
}

QString BinderCardTile::valueText() const
{
    return binder_tiles::tileValueText(_facts.anyPriced, _facts.anyUnpriced, _facts.value);
}

// Spoken for a partly selected stack, such as "2 of 3 in the Tray". With none or all copies
// selected it is empty, and the selected state says enough.
QString BinderCardTile::selectValue() const
{
    if (!_facts.selecting || _facts.selected <= 0 || _facts.selected >= _facts.count)
        return {};
    return QString::number(_facts.selected) + u" of "_s + QString::number(_facts.count) + u" in the "_s + u"Tray"_s;
}

QString BinderCardTile::shownName() const
{
    if (!_facts.top)
        return {};
    // Measured again when the width changes or _build has reset the stored width; other calls
    // reuse the shortened name.
    if (_nameWidth != width()) {
        _nameShown = QFontMetricsF(tileNameFont()).elidedText(_facts.top->card().name(), Qt::ElideRight, width());
        _nameWidth = width();
    }
    return _nameShown;
}

void BinderCardTile::paintEvent(QPaintEvent *)
{
    if (!_facts.top)
        return;
    QPainter p(this);
    const QRect art = artRect();
    const double nameTop = art.bottom() + 1 + kUnderArt;
    const QFont nameFont = tileNameFont();
    const QFont valueFont = tileValueFont();
    // The two lines are laid out once per width and build, and a scroll then just draws them. A
    // change to the name or value must go through _build, or the old text stays on screen.
    if (_linesWidth != width()) {
        _nameLine = QStaticText(shownName());
        // Plain text is set outright because the default would read a name that looks like markup
        // as rich text.
        _nameLine.setTextFormat(Qt::PlainText);
        _nameLine.prepare(QTransform(), nameFont);
        _valueLine = QStaticText(valueText());
        _valueLine.setTextFormat(Qt::PlainText);
        _valueLine.prepare(QTransform(), valueFont);
        _linesWidth = width();
    }
    // Left aligned and centred in each line, as the lines' boxes ask.
    const auto lineTop
        = [](double top, double line, const QFont &font) { return top + (line - QFontMetricsF(font).height()) / 2; };
    p.setFont(nameFont);
    p.setPen(kit::kInk);
    p.drawStaticText(QPointF(0, lineTop(nameTop, kNameLine, nameFont)), _nameLine);
    p.setFont(valueFont);
    p.setPen(_facts.anyPriced ? kit::kInk : kit::kInk55);
    p.drawStaticText(QPointF(0, lineTop(nameTop + kNameLine, kValueLine, valueFont)), _valueLine);
}

void BinderCardTile::resizeEvent(QResizeEvent *)
{
    _place();
}

void BinderCardTile::mousePressEvent(QMouseEvent *event)
{
    // Without a tap handler or with another button the press is refused and goes on to the parent
    // widget.
    _pressed = event->button() == Qt::LeftButton && _onTap;
    event->setAccepted(_pressed);
}

void BinderCardTile::mouseReleaseEvent(QMouseEvent *event)
{
    // The release must come inside the tile after an accepted press, so dragging off the tile
    // cancels the tap.
    const bool tap = _pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    _pressed = false;
    if (tap && _onTap) {
        // The handler may hand the tile to another stack; run it once the event is over.
        QTimer::singleShot(0, this, [this] {
            // Checked again because the handler can be taken away before the timer fires. With the
            // tile as the timer's context, a tile deleted meanwhile is not called at all.
            if (_onTap)
                _onTap();
        });
    }
}

QStringList tileActionNames(const QString &press, const std::vector<TileAction> &actions)
{
    QStringList names {press};
    for (const TileAction &a : actions)
        names << a.label;
    return names;
}

// Runs the first action that has this label and something to run; later ones with the same label
// are not reached. False means that nothing ran.
bool runTileAction(const std::vector<TileAction> &actions, const QString &name)
{
    for (const TileAction &a : actions) {
        if (a.label == name && a.run) {
            a.run();
            return true;
        }
    }
    return false;
}

// --- the group page's tile ---

namespace {

// Spoken as a button: the press taps the tile, then the tile's own actions.
template <typename Tile> class TileAccessible final : public QAccessibleWidget {
public:
    explicit TileAccessible(Tile *tile)
        : QAccessibleWidget(tile, QAccessible::Button)
    {
    }
    QStringList actionNames() const override { return tileActionNames(pressAction(), tile()->actions()); }
    QString localizedActionDescription(const QString &name) const override { return name; }
    // Sends the press as real mouse events, so it takes the same path as a click and does nothing
    // on a tile without a handler. Both events carry the timestamp 0, so the group tile measures a
    // hold of 0 ms and takes it for a tap, not a long press.
    void doAction(const QString &name) override
    {
        if (name == pressAction()) {
            QMouseEvent press(
                QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QMouseEvent release(
                QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(tile(), &press);
            QCoreApplication::sendEvent(tile(), &release);
            return;
        }
        runTileAction(tile()->actions(), name);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }
    // A binder tile in select mode is selectable, and selected while the Tray holds its copies.
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if constexpr (std::is_same_v<Tile, BinderCardTile>) {
            const BinderTileFacts &facts = tile()->facts();
            if (facts.selecting) {
                s.selectable = true;
                s.selected = facts.selected > 0;
            }
        }
        return s;
    }
    QString text(QAccessible::Text t) const override
    {
        if constexpr (std::is_same_v<Tile, BinderCardTile>) {
            if (t == QAccessible::Value)
                return tile()->selectValue();
        }
        return QAccessibleWidget::text(t);
    }

private:
    // The cast holds because the factory picks the template argument by the tile's real type.
    Tile *tile() const { return static_cast<Tile *>(widget()); }
};

// The tiles declare no meta-object of their own, so they come here under their base's class name.
QAccessibleInterface *tileAccessibleFactory(const QString &className, QObject *object)
{
    // Null for any other widget leaves the question to the other factories.
    if (className != u"QWidget"_s)
        return nullptr;
    if (auto *tile = dynamic_cast<BinderCardTile *>(object))
        return new TileAccessible<BinderCardTile>(tile);
    if (auto *tile = dynamic_cast<GroupCardTile *>(object))
        return new TileAccessible<GroupCardTile>(tile);
    return nullptr;
}

void installTileAccessible()
{
    // A static local is initialised once, so the factory is installed a single time however many
    // tiles are made.
    static const bool installed = [] {
        QAccessible::installFactory(tileAccessibleFactory);
        return true;
    }();
    (void)installed;
}

}  // namespace

// A missing price and a price of zero both read as a dash. Otherwise the unit price is multiplied
// by the count: 3 copies at 1.50 format 4.50.
QString GroupCardTile::money(BinderEntry &entry, qint64 count)
{
    const std::optional<double> unit = entry.unitPriceUsd();
    if (!unit || !(*unit != 0))
        return u"—"_s;
    return binder_tiles::groupTileMoney(*unit * count);
}

QString GroupCardTile::spokenText(const QString &name, qint64 count, const QString &money)
{
    return name + u", "_s + plural::countNoun(count, u"copy"_s, u"copies"_s) + u" in this group, "_s + money
        + u". Opens the card."_s;
}

// The entry must not be null, as it is read at once. The money, badges and spoken text are fixed
// here, so a new price or count needs a new tile; positions follow in resizeEvent.
GroupCardTile::GroupCardTile(std::shared_ptr<BinderEntry> entry, qint64 count, int decodePx,
    std::function<void()> onTap, std::function<void()> onLongPress, std::vector<Action> actions, QWidget *parent)
    : QWidget(parent)
    , _entry(std::move(entry))
    , _onTap(std::move(onTap))
    , _onLongPress(std::move(onLongPress))
    , _actions(std::move(actions))
{
    installTileAccessible();
    _money = money(*_entry, count);
    const CardResult &card = _entry->card();
    const QString code = card.set().toUpper();
    QWidget *picture;
    if (!fetchable(card.img())) {
        picture = new TileArtBox(code, false);
    } else {
        picture = sizedArt(new TdArt(card.img()->trimmed(), 10, 10, decodePx, TdArt::Fit::cover, true,
            new TileArtBox(code, false), new TileArtBox(code, false)));
    }
    picture->setObjectName(u"group-card-art"_s);
    // isGraded has to guarantee that company and grade are both set, since they are read here
    // without another check.
    if (_entry->isGraded())
        _art = slab_frame::slabOfCopy(picture, *_entry->gradeCo(), *_entry->grade(), this);
    else {
        picture->setParent(this);
        _art = picture;
    }
    if (count > 1) {
        _count = binderTileCountBadge(count, this);
        _count->setObjectName(u"group-card-count"_s);
    }
    const QString finish = _entry->shownFinish();
    if (finish != u"nonfoil"_s) {
        _finish = binderTilePillBadge(finish.toUpper(), this);
        _finish->setObjectName(u"group-card-finish"_s);
    }
    setAccessibleName(spokenText(card.name(), count, _money));
    setCursor(Qt::PointingHandCursor);
}

QRect GroupCardTile::_artRect() const
{
    // Takes off the 4 px gap and the lines of 12 and 15 px that paintEvent draws, 31 in all: a
    // tile 131 px high has 100 px of art. The heights here and there must change together.
    return {0, 0, width(), std::max(0, height() - static_cast<int>(kUnderArt + 12 + 15))};
}

void GroupCardTile::resizeEvent(QResizeEvent *)
{
    const QRect art = _artRect();
    _art->setGeometry(art);
    const bool slab = _entry->isGraded();
    if (_count) {
        const QSize s = _count->sizeHint();
        // The count badge sits 4 px from the right edge, at the bottom on a slab and at the top
        // otherwise. The finish pill below takes the bottom left corner.
        _count->setGeometry(
            art.right() + 1 - 4 - s.width(), slab ? art.bottom() + 1 - 4 - s.height() : 4, s.width(), s.height());
    }
    if (_finish) {
        const QSize s = _finish->sizeHint();
        _finish->setGeometry(4, art.bottom() + 1 - 4 - s.height(), std::min(s.width(), art.width() - 8), s.height());
    }
}

void GroupCardTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect art = _artRect();
    const double top = art.bottom() + 1 + kUnderArt;
    QFont name = kit::font(10.5, 500);
    p.setFont(name);
    p.setPen(kit::kInk);
    p.drawText(QRectF(0, top, width(), 12), Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetricsF(name).elidedText(_entry->card().name(), Qt::ElideRight, width()));
    // The money shrinks to fit.
    QFont money = kit::font(11, 600);
    const double w = QFontMetricsF(money).horizontalAdvance(_money);
    // The size shrinks by the ratio of room to text: text 100 px wide in a tile of 80 gives 11 *
    // 80 / 100 = 8.8, floored to 8. It stops at 1, because a font needs a positive pixel size.
    if (w > width() && w > 0)
        money.setPixelSize(std::max(1, static_cast<int>(std::floor(11 * width() / w))));
    p.setFont(money);
    p.setPen(_money == u"—"_s ? kit::kInk55 : kit::kInk);
    p.drawText(QRectF(0, top + 12, width(), 15), Qt::AlignLeft | Qt::AlignVCenter, _money);
}

void GroupCardTile::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Notes when the press began; a negative value means that no press is pending.
    _pressedAt = event->timestamp();
}

void GroupCardTile::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || _pressedAt < 0)
        return;
    const qint64 held = static_cast<qint64>(event->timestamp()) - _pressedAt;
    // Cleared before the position test and the handlers, so one press leads to at most one call.
    _pressedAt = -1;
    if (!rect().contains(event->position().toPoint()))
        return;
    // The long press is decided at release, not while the button is held: 500 ms or more calls its
    // handler, 499 ms is a tap. Without a long press handler a long hold counts as a tap too.
    if (held >= 500 && _onLongPress)
        _onLongPress();
    else if (_onTap)
        _onTap();
}

}  // namespace tandrel
