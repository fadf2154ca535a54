// The set search field, the sort chips and the print tiles of printings lists.
#include "app/card_detail/print_controls.h"

#include "app/search/td_art.h"
#include "app/shell/kit_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

// Provides the controls around a list of printings: a set search field, chips that choose and flip
// the sort, and tiles that show one printing each. The controls don't search or sort; they report
// typing and clicks through callbacks given at construction. The search field tells user edits
// from a silent reset with a flag. Chips and tiles are mostly painted by hand, and a tile stacks
// its own placeholder, the art and an overlay so that labels end up on top.
PrintSearchField::PrintSearchField(QString query, std::function<void(const QString &)> onChange, QWidget *parent)
    : QWidget(parent), _onChange(std::move(onChange))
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
    // Set by hand because the text was given to the edit before its signal was connected. For the
    // same reason the starting query isn't reported to the callback.
    _clear->setVisible(!query.isEmpty());
    row->addWidget(_clear);
    setFixedHeight(40);
    // The background comes from the palette, which is filled in only when this is on.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kit::kSurface);
    setPalette(palette);
    connect(_edit, &QLineEdit::textChanged, this, [this](const QString &text) { _changed(text); });
    // Clearing goes through textChanged like typing does, so the callback receives the empty text
    // and the button hides itself.
    connect(_clear, &QToolButton::clicked, this, [this] { _edit->clear(); });
}

// The clear button follows the text even during a silent reset; only the callback is held back.
void PrintSearchField::_changed(const QString &text)
{
    _clear->setVisible(!text.isEmpty());
    if (!_quiet && _onChange)
        _onChange(text);
}

// Only an empty query has an effect: it clears the field without calling back. A query with text
// leaves the field as it is, so the user's typing isn't overwritten.
void PrintSearchField::setQuery(const QString &query)
{
    if (query.isEmpty() && !_edit->text().isEmpty()) {
        // clear() emits textChanged before it returns, so the flag needs to cover just this one
        // call.
        _quiet = true;
        _edit->clear();
        _quiet = false;
    }
}

QString PrintSearchField::text() const { return _edit->text(); }

// --- sort chip ---

namespace {

// One clickable piece of a sort chip, painted as bare text so that the chip's outline behind it
// shows. The same class serves words and icon glyphs; only the font differs.
class ChipPart final : public QAbstractButton {
public:
    ChipPart(QString text, QFont font, QColor ink, std::function<void()> onTap, QWidget *parent)
        : QAbstractButton(parent), _ink(std::move(ink))
    {
        setText(std::move(text));
        setFont(std::move(font));
        setCursor(Qt::PointingHandCursor);
        connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
            if (onTap)
                onTap();
        });
    }
    // Four spare pixels beside the text, and a height of 30 that fits inside the chip's fixed 34.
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

// An active chip has two click targets, the label and the flip arrow. An inactive one has only the
// label, and its onFlip is never connected.
PrintSortChip::PrintSortChip(Labels labels, bool active, bool reversed, std::function<void()> onTap,
    std::function<void()> onFlip, QWidget *parent)
    : QWidget(parent), _labels(std::move(labels)), _active(active), _reversed(reversed)
{
    setObjectName(u"print-sort-"_s + _labels.keyWord);
    setFixedHeight(34);
    setAccessibleName(active ? shownText() + u", sorting"_s : _labels.label + u", not sorting"_s);
    auto *row = new QHBoxLayout(this);
    // The right margin shrinks when active because the arrow sits there and brings its own spare
    // width.
    row->setContentsMargins(12, 0, active ? 6 : 12, 0);
    row->setSpacing(2);
    const QColor ink = active ? kit::kAccent : kit::kInk55;
    auto *body = new ChipPart(shownText(), kit::font(13, 600), ink, std::move(onTap), this);
    body->setObjectName(u"print-sort-body-"_s + _labels.keyWord);
    row->addWidget(body);
    if (active) {
        auto *flip = new ChipPart(reversed ? u"arrow_upward"_s : u"arrow_downward"_s, kit::icons(16), ink,
            std::move(onFlip), this);
        flip->setObjectName(u"print-sort-flip-"_s + _labels.keyWord);
        row->addWidget(flip);
    }
}

void PrintSortChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel of inset puts the one-pixel outline on whole pixels and inside the widget. It
    // leaves a box 33 high, so the radius of 16.5 rounds the ends fully.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(_active ? kit::kAccent : kit::kHairline, 1));
    p.setBrush(_active ? kit::alpha(kit::kAccent, 14) : kit::kRaised);
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
}

// An inactive chip shows its neutral label whatever the direction; only an active one names the
// order in force.
QString PrintSortChip::shownText() const
{
    if (!_active)
        return _labels.label;
    return _reversed ? _labels.reverse : _labels.forward;
}

// --- print tile ---

namespace {

// Height kept below the art for two text lines. They are 15 high and start 2 and 17 below the art,
// so they end at 32 and leave 2 spare. The constructor and both painting methods must agree on it.
constexpr double kCaption = 34;


// Paints over the tile's art: the art is a child, so the tile's own painting would lie under it.
class TileFace final : public QWidget {
public:
    TileFace(std::function<void(QPainter &)> paint, QWidget *parent) : QWidget(parent), _paint(std::move(paint))
    {
        // The overlay covers the whole tile, so without this it would take the clicks meant for
        // the button.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Keeps Qt from filling a background, which would hide the art beneath.
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        _paint(p);
    }

private:
    std::function<void(QPainter &)> _paint;
};

}  // namespace

// A tile's size follows from its width alone: 124 wide gives 124 / 0.62 = 200 high, of which 34 is
// caption and 166 is art.
PrintTile::PrintTile(PrintTileData data, bool current, double width, int decodePx, std::function<void()> onTap,
    QWidget *parent)
    : QAbstractButton(parent), _data(std::move(data)), _current(current), _width(width)
{
    setObjectName(u"printing-row-"_s + _data.tileKey);
    // Falls back to the set code when there is no name; _paintFace makes the same choice for the
    // caption, so the spoken and shown names match.
    const QString setShown = _data.setName.isEmpty() ? _data.setCode.toUpper() : _data.setName;
    setAccessibleName(setShown + u", #"_s + _data.cn + u", "_s + _data.priceText);
    const double artH = width / 0.62 - kCaption;
    setFixedSize(int(width), int(width / 0.62));
    // Without a picture the set box alone, painted by the tile; never a picture load.
    if (_data.image && !_data.image->isEmpty()) {
        _art = new TdArt(*_data.image, width, artH, decodePx, TdArt::Fit::cover, true, nullptr, nullptr, this);
        _art->setGeometry(0, 0, int(width), int(artH));
        // The art is a child widget, so it must let clicks through to the tile for onTap to work
        // on the picture.
        _art->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    auto *face = new TileFace([this](QPainter &p) { _paintFace(p); }, this);
    // Uses the tile's fixed size set above, so that call must come first. The overlay isn't
    // resized afterwards.
    face->setGeometry(rect());
    face->raise();
    if (onTap)
        connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
}

QSize PrintTile::sizeHint() const { return size(); }

// The bottom layer: a box with the set code, visible where no art covers it. Child widgets paint
// later, so art and overlay land on top.
void PrintTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF art(0, 0, width(), height() - kCaption);
    p.setPen(Qt::NoPen);
    p.setBrush(kit::kSurface);
    p.drawRoundedRect(art, 6, 6);
    p.setPen(kit::kInk55);
    p.setFont(kit::mono(11));
    p.drawText(art, Qt::AlignCenter, _data.setCode.toUpper());
}

// Runs inside the overlay's paint event, with a painter in the overlay's coordinates. These equal
// the tile's, because the overlay fills it from the corner.
void PrintTile::_paintFace(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing);
    const double artH = height() - kCaption;
    const QRectF art(0, 0, width(), artH);
    // The chips over the art.
    const auto chip = [&](const QString &text, const QPointF &at, bool right, QColor fill) {
        QFont font = kit::font(11, 600);
        p.setFont(font);
        const double w = QFontMetricsF(font).horizontalAdvance(text) + 10;
        QRectF box(right ? at.x() - w : at.x(), at.y(), w, 18);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(box, 4, 4);
        p.setPen(kit::kInk);
        p.drawText(box, Qt::AlignCenter, text);
    };
    if (_data.owned || _current) {
        if (_data.owned)
            p.fillRect(art, kit::alpha(kit::kAccent, 10));
        p.setBrush(Qt::NoBrush);
        // Being the current printing outranks being owned: it gets the full accent at 2 wide,
        // while an owned tile that isn't current gets a fainter line at 1.5.
        p.setPen(QPen(_current ? kit::kAccent : kit::alpha(kit::kAccent, 60), _current ? 2 : 1.5));
        p.drawRoundedRect(art.adjusted(1, 1, -1, -1), 6, 6);
    }
    chip(_data.setCode.toUpper(), {4, 4}, false, _data.owned ? kit::kAccent : QColor(0, 0, 0, 170));
    // Shown from one copy up, so a single owned copy reads ×1.
    if (_data.ownedCount > 0)
        chip(u"×"_s + QString::number(_data.ownedCount), {double(width()) - 4, 4}, true, QColor(0, 0, 0, 170));
    if (!_data.priceText.isEmpty())
        chip(_data.priceText, {double(width()) - 4, artH - 22}, true, QColor(0, 0, 0, 170));
    p.setPen(kit::kInk);
    QFont name = kit::font(11, 600);
    p.setFont(name);
    const QString setShown = _data.setName.isEmpty() ? _data.setCode.toUpper() : _data.setName;
    p.drawText(QRectF(0, artH + 2, width(), 15), Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(name).elidedText(setShown, Qt::ElideRight, width()));
    p.setPen(kit::kInk55);
    p.setFont(kit::font(11));
    QString number = u"#"_s + _data.cn;
    if (_data.stamp)
        number += u" "_s + *_data.stamp;
    p.drawText(QRectF(0, artH + 17, width(), 15), Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(kit::font(11)).elidedText(number, Qt::ElideRight, width()));
}

}  // namespace tandrel
