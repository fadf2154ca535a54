// The group band's strip and its tiles.
#include "app/collection/grid/group_strip.h"

#include "app/collection/grid/binder_card_tile.h"
#include "app/collection/grid/binder_grid.h"
#include "app/collection/grid/hold_drag.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/theme_text.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace group_strip {

double groupTileWidth(double screenWidth)
{
    return std::clamp((screenWidth - 32 - 20) / 3, 0.0, 220.0);
}

double groupTileHeight(double screenWidth)
{
    return groupTileWidth(screenWidth) / 0.62;
}

QString groupMoneyLine(const BinderGroupFact &facts)
{
    if (facts.copies < 1)
        return u"Empty"_s;
    return QString::number(facts.copies) + (facts.copies == 1 ? u" card"_s : u" cards"_s) + u"  ·  "_s
        + theme::tdMoneyHeadline(facts.anyPriced, facts.anyUnpriced, facts.value);
}

QString groupTileMoney(double usd)
{
    const qint64 cents = std::llround(std::abs(usd) * 100.0);
    QString whole = QString::number(cents / 100);
    for (qsizetype at = whole.size() - 3; at > 0; at -= 3)
        whole.insert(at, u',');
    const QString frac = QString::number(cents % 100).rightJustified(2, u'0');
    return (usd < 0 && cents > 0 ? u"-$"_s : u"$"_s) + whole + u"."_s + frac;
}

QString groupTileSpoken(const QString &name, const QString &moneyLine)
{
    const QString lead = name.startsWith(u"Group"_s) ? QString() : u"Group "_s;
    return lead + name + u", "_s + moneyLine + u". Opens the group."_s;
}

}  // namespace group_strip

namespace {

constexpr int kInside = 6;
constexpr int kStripGap = 10;

// The strip under the tiles, painted in the page's own colour and opaque: a see-through strip would
// have the page under it painted again on every step of a sideways scroll.
class StripBackground final : public QWidget {
public:
    StripBackground() { setAttribute(Qt::WA_OpaquePaintEvent); }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        p.fillRect(event->rect(), kit::kPage);
    }
};
// Under the raster engine's threshold for drawing shared out to its threads (96 spans), with room for
// the spans of the box's rounded corners and both its sides.
constexpr int kBandRows = 24;
constexpr int kNameHeight = 18;
constexpr int kMoneyHeight = 16;

QFont nameFont()
{
    return kit::font(13, 600);
}
QFont moneyFont()
{
    return kit::font(11);
}

// A faint box with an icon: the fan of a group without copies.
class EmptyFan final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(kit::kInk55, 1));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        p.setFont(kit::icons(22));
        p.drawText(rect(), Qt::AlignCenter, u"style"_s);
    }
};

// Spoken as a button: the press opens the group, then the tile's own actions.
class GroupTileAccessible final : public QAccessibleWidget {
public:
    explicit GroupTileAccessible(GroupTile *tile)
        : QAccessibleWidget(tile, QAccessible::Button)
    {
    }
    QStringList actionNames() const override { return tileActionNames(pressAction(), tile()->actions()); }
    QString localizedActionDescription(const QString &name) const override { return name; }
    void doAction(const QString &name) override
    {
        if (name == pressAction()) {
            tile()->tap();
            return;
        }
        runTileAction(tile()->actions(), name);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    GroupTile *tile() const { return static_cast<GroupTile *>(widget()); }
};

// The tile declares no meta-object of its own, so it comes here under its base's class name.
QAccessibleInterface *groupTileAccessible(const QString &className, QObject *object)
{
    if (className != u"QWidget"_s)
        return nullptr;
    if (auto *tile = dynamic_cast<GroupTile *>(object))
        return new GroupTileAccessible(tile);
    return nullptr;
}

void installGroupTileAccessible()
{
    static const bool installed = [] {
        QAccessible::installFactory(groupTileAccessible);
        return true;
    }();
    (void)installed;
}

}  // namespace

GroupTile::GroupTile(std::shared_ptr<Binder> binder, BinderGroup group, double screenWidth, int decodePx,
    std::function<void()> onTap, QWidget *parent)
    : QWidget(parent)
    , _binder(std::move(binder))
    , _group(std::move(group))
    , _onTap(std::move(onTap))
{
    installGroupTileAccessible();
    setObjectName(u"group-tile-"_s + _group.id);
    setFixedSize(static_cast<int>(std::floor(group_strip::groupTileWidth(screenWidth))),
        static_cast<int>(std::floor(group_strip::groupTileHeight(screenWidth))));
    const BinderGroupFact facts = _binder->groupFact(_group);
    _money = group_strip::groupMoneyLine(facts);
    if (facts.copies < 1 || facts.top.empty()) {
        _emptyFan = new EmptyFan(this);
        _emptyFan->setObjectName(u"group-tile-empty"_s);
    } else {
        // The last card is made first, so the priciest lies on top.
        for (auto it = facts.top.rbegin(); it != facts.top.rend(); ++it) {
            QWidget *art = binder_tiles::binderTileArt(**it, decodePx, this);
            art->setAttribute(Qt::WA_TransparentForMouseEvents);
            _fan.insert(_fan.begin(), art);
        }
    }
    setAccessibleName(group_strip::groupTileSpoken(_group.name, _money));
    setToolTip(QString());
    if (_onTap)
        setCursor(Qt::PointingHandCursor);
    _place();
}

void GroupTile::attach()
{
    // Held, the tile lifts the group's rows as a group.
    CardDragSource *drag = CardDragSource::of(this);
    if (!drag)
        drag = new CardDragSource(this);
    drag->buildLazy(
        u"group-"_s + _group.id, [binder = _binder, group = _group] { return binder->groupRows(group); }, _onTap,
        _group.id);
}

void GroupTile::_place()
{
    const QRect box = rect().adjusted(kInside, kInside, -kInside, -kInside);
    const int fanH = std::max(0, box.height() - 4 - kNameHeight - kMoneyHeight);
    const QRect fanBox(box.left(), box.top(), box.width(), fanH);
    if (_emptyFan)
        _emptyFan->setGeometry(fanBox);
    const auto n = static_cast<int>(_fan.size());
    if (n == 0)
        return;
    const double t = width();
    double h = t * 0.56 * 7 / 5;
    const double bound = fanH - 4 - (n - 1) * 3.0;
    if (h > bound)
        h = bound < 8 ? 8 : bound;
    const double w = 5 * h / 7;
    const double s = 0.16 * t;
    const double base = (fanBox.width() - w - (n - 1) * s) / 2 + (n - 1) * s;
    for (int i = 0; i < n; ++i) {
        _fan[static_cast<std::size_t>(i)]->setGeometry(static_cast<int>(fanBox.left() + base - i * s),
            static_cast<int>(fanBox.top() + (n - 1 - i) * 3 + 4), static_cast<int>(w), static_cast<int>(h));
    }
    // Row 0 (the priciest) on top.
    for (int i = n - 1; i >= 0; --i)
        _fan[static_cast<std::size_t>(i)]->raise();
}

void GroupTile::resizeEvent(QResizeEvent *)
{
    _place();
}

void GroupTile::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(kit::kSurface);
    p.setPen(QPen(kit::kInk55.darker(160), 1));
    // Drawn a band of rows at a time: the raster engine hands a box of many rows to its thread pool
    // and waits for it, which on busy cores costs more than the drawing (the strip's tiles are painted
    // again whenever the page moves under them). A clip on whole rows leaves every pixel as drawn whole.
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QRect asked = event->rect() & rect();
    for (int top = asked.top(); top <= asked.bottom(); top += kBandRows) {
        p.setClipRect(QRect(asked.left(), top, asked.width(), std::min(kBandRows, asked.bottom() + 1 - top)));
        p.drawRoundedRect(outline, 8, 8);
    }
    p.setClipping(false);
    const QRect box = rect().adjusted(kInside, kInside, -kInside, -kInside);
    const int nameTop = box.bottom() + 1 - kNameHeight - kMoneyHeight;
    _fitLines(box.width());
    p.setFont(nameFont());
    p.setPen(kit::kInk);
    p.drawText(QRect(box.left(), nameTop, box.width(), kNameHeight), Qt::AlignLeft | Qt::AlignVCenter, _nameShown);
    p.setFont(_moneyFont);
    p.setPen(kit::kInk55);
    p.drawText(QRect(box.left(), nameTop + kNameHeight, box.width(), kMoneyHeight), Qt::AlignLeft | Qt::AlignVCenter,
        _moneyShown);
}

void GroupTile::_fitLines(int width) const
{
    if (width == _linesWidth)
        return;
    _linesWidth = width;
    _nameShown = QFontMetricsF(nameFont()).elidedText(_group.name, Qt::ElideRight, width);
    // The money line shrinks to fit its one line.
    QFont money = moneyFont();
    while (money.pointSizeF() > 7 && QFontMetricsF(money).horizontalAdvance(_money) > width)
        money.setPointSizeF(money.pointSizeF() - 0.5);
    _moneyFont = money;
    _moneyShown = QFontMetricsF(money).elidedText(_money, Qt::ElideRight, width);
}

void GroupTile::tap()
{
    if (_onTap)
        _onTap();
}

void GroupTile::mousePressEvent(QMouseEvent *event)
{
    _pressed = event->button() == Qt::LeftButton && _onTap;
    event->setAccepted(_pressed);
}

void GroupTile::mouseReleaseEvent(QMouseEvent *event)
{
    const bool tap = _pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    _pressed = false;
    if (tap && _onTap)
        QTimer::singleShot(0, this, [this] {
            if (_onTap)
                _onTap();
        });
}

GroupBand::GroupBand(std::shared_ptr<Binder> binder, bool folded, std::function<void()> onToggle, double screenWidth,
    int decodePx, std::function<void(const BinderGroup &)> onOpen, std::function<void()> onNew,
    std::function<std::vector<TileAction>(const BinderGroup &)> actionsFor, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"binder-group-band-box"_s);
    _binder = binder;
    _groups = binder->groups();
    _screenWidth = screenWidth;
    _decodePx = decodePx;
    _onOpen = std::move(onOpen);
    _actionsFor = std::move(actionsFor);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *head = new QHBoxLayout;
    head->setContentsMargins(0, 0, 0, 0);
    head->addWidget(
        new GroupBandHeader(static_cast<qsizetype>(binder->groups().size()), folded, std::move(onToggle), this), 1);
    if (onNew) {
        auto *add = new TdPlateButton(u"add"_s, u"New group"_s, TdPlateTone::plain, 32, 18, std::nullopt, false, false,
            std::move(onNew), u"New group"_s, u"New group"_s, this);
        add->setObjectName(u"binder-new-group"_s);
        head->addWidget(add, 0, Qt::AlignVCenter);
    }
    column->addLayout(head);
    if (folded)
        return;
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(u"group-strip"_s);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // See-through without a style sheet: one would run every tile of the strip through the style
    // sheet's polish as it is made.
    _scroll->setAutoFillBackground(false);
    _scroll->viewport()->setAutoFillBackground(false);
    _strip = new StripBackground;
    const auto count = static_cast<int>(_groups.size());
    const int tileW = static_cast<int>(std::floor(group_strip::groupTileWidth(screenWidth)));
    const int tileH = static_cast<int>(std::floor(group_strip::groupTileHeight(screenWidth)));
    // The tiles side by side from 16 px in, 10 px apart; the strip as wide as all of them.
    const int side = static_cast<int>(BinderGridLayout::kSide);
    _strip->setFixedSize(side + count * tileW + std::max(0, count - 1) * kStripGap, tileH);
    _scroll->setWidget(_strip);
    _strip->setAutoFillBackground(false);
    _stripHeight = tileH + 14;
    _scroll->setFixedHeight(_stripHeight);
    column->addWidget(_scroll);
    _scroll->viewport()->installEventFilter(this);
    connect(_scroll->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { _placeTiles(); });
    _placeTiles();
}

std::vector<GroupTile *> GroupBand::tiles() const
{
    std::vector<GroupTile *> out;
    out.reserve(_live.size());
    for (const auto &[index, tile] : _live)
        out.push_back(tile);
    return out;
}

bool GroupBand::eventFilter(QObject *watched, QEvent *event)
{
    if (_scroll && watched == _scroll->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        _placeTiles();
    return QWidget::eventFilter(watched, event);
}

GroupTile *GroupBand::_makeTile(int index)
{
    const BinderGroup &group = _groups[static_cast<std::size_t>(index)];
    std::function<void()> tap;
    if (_onOpen)
        tap = [onOpen = _onOpen, group] { onOpen(group); };
    auto *tile = new GroupTile(_binder, group, _screenWidth, _decodePx, std::move(tap), _strip);
    if (_actionsFor)
        tile->setActions(_actionsFor(group));
    // Inside the page now, the tile finds its drag layer.
    tile->attach();
    return tile;
}

void GroupBand::_placeTiles()
{
    if (!_scroll || _groups.empty())
        return;
    const int tileW = static_cast<int>(std::floor(group_strip::groupTileWidth(_screenWidth)));
    const int step = std::max(1, tileW + kStripGap);
    const int side = static_cast<int>(BinderGridLayout::kSide);
    const int left = _scroll->horizontalScrollBar()->value();
    // Before the band is laid out its view has no width yet: the screen's width stands in for it.
    const int viewW = _scroll->viewport()->width() > 1 ? _scroll->viewport()->width() : static_cast<int>(_screenWidth);
    const auto count = static_cast<int>(_groups.size());
    const int first = std::max(0, (left - side) / step - 1);
    const int last = std::min(count - 1, (left + viewW - side) / step + 1);
    for (auto it = _live.begin(); it != _live.end();) {
        if (it->first >= first && it->first <= last) {
            ++it;
            continue;
        }
        // A tile under the pointer may be mid-event: it goes after this turn.
        it->second->hide();
        it->second->deleteLater();
        it = _live.erase(it);
    }
    for (int i = first; i <= last; ++i) {
        GroupTile *&tile = _live[i];
        if (!tile)
            tile = _makeTile(i);
        tile->move(side + i * step, 0);
        tile->show();
    }
}

QSize GroupBand::sizeHint() const
{
    return {200, 40 + (_stripHeight > 0 ? 6 + _stripHeight : 0)};
}

}  // namespace tandrel
