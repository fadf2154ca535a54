// The set search field, the sort chips and the print tiles of printings lists.
#include "app/card_detail/page/print_controls.h"

#include "app/binders/order/binder_tile_badges.h"
#include "app/search/td_art.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/parts/hold_ripple.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolButton>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

// Builds the widgets of a printings list and passes typing and taps on through callbacks given at
// construction. A tile's data is first turned into a plain look, from which the tile then places
// its child widgets and paints its caption. The row asks a tile factory for the indexes near the
// visible part, and scrolling, resizing and new lists all end in the same fill step. Tiles kept
// from earlier lists are looked up by key before the factory is asked. Children lie above those
// created before them, so the order of steps in the tile's constructor decides what covers what.
PrintSearchField::PrintSearchField(QString query, std::function<void(const QString &)> onChange, QWidget *parent)
    : QWidget(parent)
    , _onChange(std::move(onChange))
{
    setObjectName(u"print-search"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 4, 0);
    row->setSpacing(6);
    auto *glass = new QLabel(u"search"_s, this);
    glass->setFont(kit::icons(18));
    glass->setStyleSheet(u"color: rgba(233,233,237,140);"_s);
    row->addWidget(glass);
    _edit = new QLineEdit(query, this);
    _edit->setObjectName(u"print-search-edit"_s);
    _edit->setPlaceholderText(u"Search sets (Base, Commander)"_s);
    _edit->setFrame(false);
    _edit->setStyleSheet(u"QLineEdit { background: transparent; color: #E9E9ED; }"_s);
    row->addWidget(_edit, 1);
    _clear = new QToolButton(this);
    _clear->setObjectName(u"print-search-clear"_s);
    _clear->setText(u"close"_s);
    _clear->setFont(kit::icons(16));
    _clear->setToolTip(u"Clear search"_s);
    _clear->setAccessibleName(u"Clear search"_s);
    _clear->setAutoRaise(true);
    // Matches the starting query; from then on _changed() keeps the button in step with the text.
    _clear->setVisible(!query.isEmpty());
    row->addWidget(_clear);
    setFixedHeight(40);
    // A child widget does not fill its own background unless told to, and the fill takes the
    // palette's Window colour.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kit::kSurface);
    setPalette(palette);
    // Connected after the line edit got its query, so the starting text is not reported to the
    // owner.
    connect(_edit, &QLineEdit::textChanged, this, [this](const QString &text) { _changed(text); });
    // Clearing goes through textChanged just as typing does, so one click hides the button and
    // reports the empty query.
    connect(_clear, &QToolButton::clicked, this, [this] { _edit->clear(); });
}

// Runs for typing and for setQuery() alike. The clear button is updated in both cases; only the
// report is held back while _quiet is set.
void PrintSearchField::_changed(const QString &text)
{
    _clear->setVisible(!text.isEmpty());
    if (!_quiet && _onChange)
        _onChange(text);
}

// Acts only on an empty query: with "Base" in the field, setQuery("") clears it, while
// setQuery("Commander") leaves "Base" standing.
void PrintSearchField::setQuery(const QString &query)
{
    if (query.isEmpty() && !_edit->text().isEmpty()) {
        // clear() emits textChanged before it returns, so the flag has to be up around exactly
        // this call. Without it _changed() would report the owner's own query back to it.
        _quiet = true;
        _edit->clear();
        _quiet = false;
    }
}

QString PrintSearchField::text() const
{
    return _edit->text();
}

// --- sort chip ---

namespace {

// A text-only button for the word or the arrow of a sort chip; the arrow is a name drawn in the
// icon font. It paints itself because QAbstractButton leaves painting to its subclasses.
class ChipPart final : public QAbstractButton {
public:
    ChipPart(QString text, QFont font, QColor ink, std::function<void()> onTap, QWidget *parent)
        : QAbstractButton(parent)
        , _ink(std::move(ink))
    {
        setText(std::move(text));
        setFont(std::move(font));
        setCursor(Qt::PointingHandCursor);
        // The callback moves into the connection and lives as long as the button; an empty one
        // makes a click do nothing.
        connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
            if (onTap)
                onTap();
        });
    }
    // Follows the text in the current font: a word 40 px wide asks for 44 by 30.
    QSize sizeHint() const override { return {QFontMetrics(font()).horizontalAdvance(text()) + 4, 30}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(_ink);
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    QColor _ink;
};

}  // namespace

// Lays the chip out once for the state it is given. There is no setter, so a changed sort or
// direction needs a new chip. An inactive chip has no arrow and does not keep onFlip.
PrintSortChip::PrintSortChip(Labels labels, bool active, bool reversed, std::function<void()> onTap,
    std::function<void()> onFlip, QWidget *parent)
    : QWidget(parent)
    , _labels(std::move(labels))
    , _active(active)
    , _reversed(reversed)
{
    setObjectName(u"print-sort-"_s + _labels.keyWord);
    setFixedHeight(34);
    // shownText() reads members that the initialiser list has already set. With the labels
    // "Highest" and "Lowest", an active reversed chip reads "Lowest, sorting".
    setAccessibleName(active ? shownText() + u", sorting"_s : _labels.label + u", not sorting"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, active ? 6 : 12, 0);
    row->setSpacing(2);
    const QColor ink = active ? kit::kAccent : kit::kInk55;
    auto *body = new ChipPart(shownText(), kit::font(13, 600), ink, std::move(onTap), this);
    body->setObjectName(u"print-sort-body-"_s + _labels.keyWord);
    row->addWidget(body);
    if (active) {
        auto *flip = new ChipPart(
            reversed ? u"arrow_upward"_s : u"arrow_downward"_s, kit::icons(16), ink, std::move(onFlip), this);
        flip->setObjectName(u"print-sort-flip-"_s + _labels.keyWord);
        row->addWidget(flip);
    }
}

// Paints only the pill; the word and the arrow are child widgets above it.
void PrintSortChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side keeps the whole 1 px outline inside the widget. At a height of
    // 34 the box is 33 high and its ends are rounded at 16.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(_active ? kit::kAccent : kit::kHairline, 1));
    p.setBrush(_active ? kit::alpha(kit::kAccent, 14) : kit::kRaised);
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
}

QString PrintSortChip::shownText() const
{
    if (!_active)
        return _labels.label;
    return _reversed ? _labels.reverse : _labels.forward;
}

// --- print tile ---

namespace print_controls {

// Decides the look without touching a widget. Current and selected both give the strong frame,
// which wins over the thin frame of owned copies. The caret and the check tell the two apart, and
// a tile can show both.
PrintTileLook printTileLook(const PrintTileData &data, bool current, bool selected)
{
    PrintTileLook look;
    // An empty image text counts as no image. PrintTile dereferences the image on the strength of
    // this flag, so it must stay false when there is none.
    look.picture = data.image && !data.image->isEmpty();
    look.highlighted = current || selected;
    look.fill = data.owned;
    if (look.highlighted)
        look.frame = PrintTileLook::Frame::strong;
    else if (data.owned)
        look.frame = PrintTileLook::Frame::thin;
    look.caret = current;
    look.check = selected;
    look.setChip = data.setCode.toUpper();
    look.setChipAccent = data.owned;
    // The badge goes by the count, while the wash, the thin frame and the chip's accent go by the
    // owned flag. A count of 2 gives "×2"; 0 or less gives no badge.
    if (data.ownedCount > 0)
        look.countBadge = u"×"_s + QString::number(data.ownedCount);
    if (!data.priceText.isEmpty())
        look.priceChip = data.priceText;
    look.setLine = data.setName.isEmpty() ? data.setCode.toUpper() : data.setName;
    look.numberLine = u"#"_s + data.cn;
    if (data.stamp && !data.stamp->isEmpty())
        look.stamp = *data.stamp;
    // Needs the finished set line from above. Code "abc" without a set name, number 12 and price
    // "$1.50" read as "ABC, #12, $1.50".
    look.spoken = look.setLine + u", #"_s + data.cn + u", "_s + data.priceText;
    return look;
}

}  // namespace print_controls

namespace {

// Height under the picture: 4 px of inset, two 14 px lines that start 15 px apart, and 5 px left
// below them.
constexpr double kCaption = 38;
constexpr double kInset = 4;
constexpr double kCorner = 6;
const QColor kSetBoxFill = QColor(12, 13, 20);

// The dark box with the set code, in place of a picture and while one loads or when it fails.
void paintSetBox(QPainter &p, const QRectF &box, const QString &code)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kSetBoxFill);
    p.drawRoundedRect(box, kCorner, kCorner);
    p.setPen(kit::kInk55);
    const QFont mono = kit::mono(11);
    p.setFont(mono);
    // The text area loses 2 px on each side and the elision the same 4 px in all, so a shortened
    // code fits: 96 px in a box of 100.
    p.drawText(box.adjusted(2, 0, -2, 0), Qt::AlignCenter,
        QFontMetrics(mono).elidedText(code, Qt::ElideRight, int(box.width()) - 4));
}

class SetBox final : public QWidget {
public:
    SetBox(QString code, QWidget *parent = nullptr)
        : QWidget(parent)
        , _code(std::move(code))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintSetBox(p, QRectF(rect()), _code);
    }

private:
    QString _code;
};

// The caption under the picture, and the set box in place of a picture.
void paintTileBody(QPainter &p, const PrintTileLook &look, int width, int height)
{
    p.setRenderHint(QPainter::Antialiasing);
    // The same split as in the PrintTile constructor. The two have to agree, or the picture would
    // cover the caption or leave a gap above it.
    const double artH = height - kCaption;
    if (!look.picture)
        paintSetBox(p, QRectF(0, 0, width, artH), look.setChip);
    QFont name = kit::font(11, 600);
    p.setFont(name);
    p.setPen(kit::kInk);
    p.drawText(QRectF(0, artH + kInset, width, 14), Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(name).elidedText(look.setLine, Qt::ElideRight, width));
    const QFont small = kit::font(11);
    const QFontMetrics fm(small);
    p.setFont(small);
    const QRectF line(0, artH + kInset + 15, width, 14);
    const QString number = fm.elidedText(look.numberLine, Qt::ElideRight, width);
    p.setPen(kit::kInk55);
    p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, number);
    // The stamp follows the number on the same line after one space. If the number takes 30 px of
    // 100, the stamp gets 70; max() keeps the room from going below zero when the number fills the
    // line.
    if (look.stamp) {
        const int used = fm.horizontalAdvance(number + u" "_s);
        p.setPen(kit::kAccent.lighter(135));
        p.drawText(line.adjusted(used, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
            fm.elidedText(*look.stamp, Qt::ElideRight, std::max(0, width - used)));
    }
}

// The tile's body inside the press-and-hold of a tile with a hold action.
class TileBody final : public QWidget {
public:
    // Keeps a reference to the look inside the PrintTile, not a copy, so the body must not be
    // painted after its tile is gone.
    TileBody(const PrintTileLook &look, QWidget *parent)
        : QWidget(parent)
        , _look(look)
    {
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintTileBody(p, _look, width(), height());
    }

private:
    const PrintTileLook &_look;
};

// Over the picture: the frame, the wash and the check mark. The picture is a child, so they are a layer
// above it.
class TileFace final : public QWidget {
public:
    TileFace(const PrintTileLook &look, double checkTop, QWidget *parent)
        : QWidget(parent)
        , _look(look)
        , _checkTop(checkTop)
    {
        // The face covers the whole picture, so it lets presses through to what lies below and
        // must not paint a background over it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF art = QRectF(rect());
        if (_look.frame != PrintTileLook::Frame::none) {
            const bool strong = _look.frame == PrintTileLook::Frame::strong;
            const double pen = strong ? 2 : 1.5;
            // A pen is centred on its path, so moving in by half its width keeps the frame inside
            // the picture: 1 px for the strong frame, 0.75 px for the thin one.
            const QRectF box = art.adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
            p.setBrush(_look.fill ? QBrush(kit::alpha(kit::kAccent, 10)) : QBrush(Qt::NoBrush));
            p.setPen(QPen(strong ? kit::kAccent : kit::alpha(kit::kAccent, 60), pen));
            p.drawRoundedRect(box, kCorner, kCorner);
        } else if (_look.fill) {
            p.setPen(Qt::NoPen);
            p.setBrush(kit::alpha(kit::kAccent, 10));
            p.drawRoundedRect(art, kCorner, kCorner);
        }
        if (_look.check) {
            // On a picture 100 px wide the disc spans 78 to 96. The tick's points below are
            // offsets from its corner, so they move with it.
            const QRectF disc(art.right() - kInset - 18, _checkTop, 18, 18);
            p.setPen(Qt::NoPen);
            p.setBrush(kit::kAccent);
            p.drawEllipse(disc);
            QPen tick(QColor(20, 20, 28), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            p.setPen(tick);
            p.setBrush(Qt::NoBrush);
            const QPointF o = disc.topLeft();
            p.drawPolyline(QList<QPointF> {o + QPointF(4.8, 9.4), o + QPointF(7.8, 12.4), o + QPointF(13.4, 6.2)});
        }
    }

private:
    const PrintTileLook &_look;
    double _checkTop;
};

class CaretBar final : public QWidget {
public:
    explicit CaretBar(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(u"print-tile-caret"_s);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(kit::kAccent);
        p.drawRoundedRect(QRectF(rect()), 1, 1);
    }
};

}  // namespace

// Creates the children from back to front: picture, face, chips, caret. _look is computed from the
// _data member, not from the argument already moved from, so _data has to stay declared before
// _look.
PrintTile::PrintTile(PrintTileData data, bool current, bool selected, double width, int decodePx,
    std::function<void()> onTap, std::function<void()> onLongPress, QWidget *parent)
    : QAbstractButton(parent)
    , _data(std::move(data))
    , _look(print_controls::printTileLook(_data, current, selected))
{
    setObjectName(u"printing-row-"_s + _data.tileKey);
    setAccessibleName(_look.spoken);
    // The checked state mirrors the highlight and is no toggle: nextCheckState() is overridden to
    // do nothing, so a click leaves it as set here.
    setCheckable(true);
    setChecked(_look.highlighted);
    // A width of 100 gives a height of 161.29 and 123.29 for the picture; the widget sizes cut
    // these to 161 and 123.
    const double height = width / 0.62;
    const double artH = height - kCaption;
    setFixedSize(int(width), int(height));

    // A hold goes through the kit's press-and-hold, which takes a body widget; a tile without one is a
    // plain button that is its own body (lists of many tiles build faster without a hold's ripple and
    // an extra widget for each).
    QWidget *body = this;
    if (onLongPress) {
        body = new TileBody(_look, nullptr);
        body->setFixedSize(size());
    }
    if (_look.picture) {
        auto *art = new TdArt(*_data.image, width, artH, decodePx, TdArt::Fit::cover, true, new SetBox(_look.setChip),
            new SetBox(_look.setChip), body);
        art->setGeometry(0, 0, int(width), int(artH));
        // Presses pass through the picture to the widget under it, which handles the tap or the
        // hold.
        art->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Frame, wash and check over the picture, under the chips; the check sits under the top chips.
    if (_look.fill || _look.check || _look.frame != PrintTileLook::Frame::none) {
        // The check starts at 4 + 18 + 4 = 26 px from the top.
        auto *face = new TileFace(_look, kInset + 18 + 4, body);
        face->setGeometry(0, 0, int(width), int(artH));
    }
    // The chips along the top: the set code shrinks to the room the count leaves.
    const double room = width - 2 * kInset;
    // At a width of 100 the room is 92. A count 30 px wide sits at 66, and the set chip may then
    // take 92 - 34 = 58, from 4 to 62, which leaves 4 px between them. The count itself is held to
    // half the room, here 46.
    double countW = 0;
    if (_look.countBadge) {
        auto *count = binderTileCountBadge(_data.ownedCount, body);
        count->setObjectName(u"print-tile-count"_s);
        const QSize hint = count->sizeHint();
        countW = std::min<double>(hint.width(), room / 2);
        count->setGeometry(int(width - kInset - countW), int(kInset), int(countW), hint.height());
    }
    auto *set
        = binderTilePriceChip(_look.setChip, _look.setChipAccent ? std::optional(kit::kAccent) : std::nullopt, body);
    set->setObjectName(u"print-tile-set"_s);
    const QSize setHint = set->sizeHint();
    set->setGeometry(int(kInset), int(kInset),
        int(std::min<double>(setHint.width(), room - (countW > 0 ? countW + kInset : 0))), setHint.height());
    if (_look.priceChip) {
        auto *price = binderTilePriceChip(*_look.priceChip, std::nullopt, body);
        price->setObjectName(u"print-tile-price"_s);
        const QSize hint = price->sizeHint();
        const double w = std::min<double>(hint.width(), room);
        price->setGeometry(int(width - kInset - w), int(artH - kInset - hint.height()), int(w), hint.height());
    }
    if (_look.caret)
        (new CaretBar(body))->setGeometry(10, int(height) - 2, int(width) - 20, 2);

    // Copied before onTap is moved into the press-and-hold below, since the click connection needs
    // it too.
    std::function<void()> tap = onTap;
    if (onLongPress) {
        _press = new TdLongPress(std::move(onTap), std::move(onLongPress), body, kCorner, false, this);
        _press->setGeometry(rect());
    }
    // A click, or the keyboard's press of the button, is a tap.
    if (tap)
        connect(this, &QAbstractButton::clicked, this, [tap = std::move(tap)] { tap(); });
}

QSize PrintTile::sizeHint() const
{
    return size();
}

// With a hold action the TileBody paints the caption and set box, so painting them here as well
// would do the work twice.
void PrintTile::paintEvent(QPaintEvent *)
{
    if (_press)
        return;
    QPainter p(this);
    paintTileBody(p, _look, width(), height());
}

// --- tile row ---

namespace {

constexpr double kRowPad = 16;
constexpr double kRowGap = 10;
constexpr double kBuildAhead = 120;

// A fade from the page's colour to clear over one end of the row; it takes no touches.
class RowFade final : public QWidget {
public:
    RowFade(bool left, QWidget *parent)
        : QWidget(parent)
        , _left(left)
        , _colour(kit::kPage)
    {
        setObjectName(left ? u"print-row-fade-left"_s : u"print-row-fade-right"_s);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QLinearGradient g(0, 0, width(), 0);
        // The same colour at zero opacity, so only the opacity changes along the fade and not the
        // hue.
        QColor clear = _colour;
        clear.setAlpha(0);
        g.setColorAt(0, _left ? _colour : clear);
        g.setColorAt(1, _left ? clear : _colour);
        p.fillRect(rect(), g);
    }

public:
    void setColour(QColor colour)
    {
        _colour = colour;
        update();
    }

private:
    bool _left;
    QColor _colour;
};

}  // namespace

// Makes the scroll area, its content and the fades first, because setTiles() at the end sizes the
// content and fills it.
PrintTileRow::PrintTileRow(int count, TileAt tileAt, double tileWidth, double tileHeight, QWidget *parent, KeyAt keyAt)
    : QWidget(parent)
    , _count(count)
    , _tileAt(std::move(tileAt))
    , _tileWidth(tileWidth)
    , _tileHeight(tileHeight)
{
    setObjectName(u"print-tile-row"_s);
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(u"print-tile-list"_s);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // setTiles() sizes the content by hand to span the whole list, so the scroll area must not
    // resize it.
    _scroll->setWidgetResizable(false);
    _scroll->viewport()->setAutoFillBackground(false);
    _content = new QWidget;
    _content->setAutoFillBackground(false);
    _scroll->setWidget(_content);
    _fadeLeft = new RowFade(true, this);
    _fadeRight = new RowFade(false, this);
    // Room for the scroll bar is kept even while it is hidden, so the row's height does not jump.
    // The 2 px are one above and one below the tiles.
    const int bar = _scroll->horizontalScrollBar()->sizeHint().height();
    setFixedHeight(int(std::ceil(tileHeight)) + 2 + bar);
    connect(_scroll->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { _fill(); });
    setTiles(count, _tileAt, std::move(keyAt));
}

// Replaces the list in a fixed order: put the old tiles aside, store the new list, size the
// content, restore the scroll, fill, and only then trim the spares.
void PrintTileRow::setTiles(int count, TileAt tileAt, KeyAt keyAt, bool keepScroll)
{
    // Read first, since resizing the content can move the bar.
    const int at = _scroll->horizontalScrollBar()->value();
    // Tiles that show the same thing under the new list are kept for it (with the spares kept from
    // earlier lists); without keys nothing is kept.
    if (!keyAt)
        _trimSpares(0);
    for (auto &[index, tile] : _built) {
        if (!tile)
            continue;
        // The key stored when the tile was built. Asking _keyAt now could give the key of another
        // printing, because the owner's list may have changed already.
        const QString key = _keys.count(index) ? _keys.at(index) : QString();
        // When two tiles share a key, the first is kept and the second deleted.
        if (keyAt && !key.isEmpty() && !_spare.contains(key)) {
            tile->hide();
            _spare.insert(key, tile);
            // The key may still be listed from a tile taken earlier; removing it first keeps it
            // from standing twice and makes it the newest.
            _spareOrder.removeAll(key);
            _spareOrder.append(key);
        } else {
            delete tile.data();
        }
    }
    _built.clear();
    _keys.clear();
    // The list's fields are set before the content and the bar change, because a moved bar runs
    // _fill() at once.
    _count = std::max(0, count);
    _tileAt = std::move(tileAt);
    _keyAt = std::move(keyAt);
    // Three tiles 100 px wide span 32 + 3 * 110 - 10 = 352; the last tile has no gap after it.
    const double span = _count > 0 ? 2 * kRowPad + _count * (_tileWidth + kRowGap) - kRowGap : 0;
    _content->setFixedSize(int(std::ceil(span)), int(std::ceil(_tileHeight)) + 2);
    // The scroll bar's range follows the content's new size at once.
    _scroll->horizontalScrollBar()->setRange(0, std::max(0, _content->width() - _scroll->viewport()->width()));
    // The bar clamps the value to its range, so a shorter list ends up at its last position.
    _scroll->horizontalScrollBar()->setValue(keepScroll ? at : 0);
    // Called directly as well, since the bar sends no signal when its value stays the same.
    _fill();
    _trimSpares(_keepSpares);
}

// A negative number counts as 0, and a lower limit deletes the surplus at once.
void PrintTileRow::keepSpareTiles(int tiles)
{
    _keepSpares = std::max(0, tiles);
    _trimSpares(_keepSpares);
}

void PrintTileRow::_trimSpares(int keep)
{
    // Taken ones left the hash; their keys go from the order here.
    _spareOrder.removeIf([this](const QString &key) { return !_spare.contains(key); });
    // The order now lists just the keys still in the hash, so the front is the oldest spare.
    // Deleting a pointer that was cleared meanwhile does nothing.
    while (_spareOrder.size() > keep) {
        delete _spare.take(_spareOrder.takeFirst()).data();
    }
}

void PrintTileRow::setFadeColour(const QColor &colour)
{
    // The cast holds because the constructor makes both fades as RowFade and nothing replaces
    // them; the header knows them only as QWidget.
    static_cast<RowFade *>(_fadeLeft)->setColour(colour);
    static_cast<RowFade *>(_fadeRight)->setColour(colour);
}

QWidget *PrintTileRow::tileAt(int index) const
{
    const auto it = _built.find(index);
    return it == _built.end() ? nullptr : it->second.data();
}

// Aims at the tile's middle with half a tile plus the end padding as margin. Index 2 at a width of
// 100 starts at 236, so 286 ± 66 brings 220 to 352 into view. An index outside the list is
// ignored.
void PrintTileRow::showTile(int index)
{
    if (index < 0 || index >= _count)
        return;
    const int x = int(kRowPad + index * (_tileWidth + kRowGap));
    _scroll->ensureVisible(x + int(_tileWidth / 2), 0, int(_tileWidth / 2) + int(kRowPad), 0);
    _fill();
}

// A new width changes which tiles are near the view, so it ends in a fill. The fades are raised
// because they must lie above their sibling, the scroll area.
void PrintTileRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _scroll->setGeometry(rect());
    _fadeLeft->setGeometry(0, 0, int(kRowPad), int(std::ceil(_tileHeight)) + 2);
    _fadeRight->setGeometry(width() - int(kRowPad), 0, int(kRowPad), int(std::ceil(_tileHeight)) + 2);
    _fadeLeft->raise();
    _fadeRight->raise();
    _fill();
}

// Makes the built tiles match the scroll position: drops those out of range, then adds the missing
// ones. Tiles already in range are left alone, so calling it again costs little.
void PrintTileRow::_fill()
{
    if (_count == 0 || !_tileAt)
        return;
    const double step = _tileWidth + kRowGap;
    // With tiles 100 px wide, a row of 400 and the bar at 500, the range is 380 to 1020. That
    // gives first = floor(364 / 110) = 3 and last = floor(1004 / 110) = 9.
    const double left = _scroll->horizontalScrollBar()->value() - kBuildAhead;
    const double right = _scroll->horizontalScrollBar()->value() + std::max(width(), 1) + kBuildAhead;
    const int first = std::max(0, int(std::floor((left - kRowPad) / step)));
    const int last = std::min(_count - 1, int(std::floor((right - kRowPad) / step)));
    for (auto it = _built.begin(); it != _built.end();) {
        // An entry whose tile was deleted elsewhere is dropped too, and the loop below builds that
        // index again.
        if (it->first < first || it->first > last || !it->second) {
            delete it->second.data();
            _keys.erase(it->first);
            it = _built.erase(it);
        } else {
            ++it;
        }
    }
    for (int i = first; i <= last; ++i) {
        if (_built.count(i))
            continue;
        QWidget *tile = nullptr;
        // Taking removes the spare from the hash, so a tile cannot serve two indexes. Its key
        // stays in _spareOrder until the next trim.
        if (_keyAt && !_spare.isEmpty())
            tile = _spare.take(_keyAt(i)).data();
        if (!tile)
            tile = _tileAt(_content, i);
        // An index for which the factory gives nothing stays unbuilt and is asked for again on the
        // next fill.
        if (!tile)
            continue;
        tile->setParent(_content);
        tile->move(int(kRowPad + i * step), 1);
        // Spares were hidden when put aside, and a child added to a visible parent stays hidden
        // until shown.
        tile->show();
        _built.emplace(i, tile);
        if (_keyAt)
            _keys[i] = _keyAt(i);
    }
}

}  // namespace tandrel
