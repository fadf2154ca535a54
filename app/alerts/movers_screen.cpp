// The bell, the alerts screen's sections and tiles, and the screen's open-and-seen cycle.
#include "app/alerts/movers_screen.h"

#include "app/alerts/mover_knobs_sheet.h"
#include "app/alerts/movers_screen_text.h"
#include "app/binders/store/binder_io.h"
#include "app/binders/store/binder_store.h"
#include "app/binders/store/binders.h"
#include "app/card_detail/page/card_detail_screen.h"
#include "app/market/sale/tabular_text.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/page_stack.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// Turns the state of a MoversService into a bell with an unread badge and a screen of card strips.
// The bell opens MoversScreen, whose MoversScreenState watches the service, refreshes it and marks
// the movers as seen once they have been drawn. On each notification the screen replaces its whole
// body with sections built from the service's current lists. A section's BellStrip makes its tiles
// only as they come near the view, so the tile callbacks carry their own copies of the rows.
// Tapping a tile opens that card's detail page.
const QColor kRising(0x5B, 0xD3, 0x9A);
const QColor kFalling(0xE0, 0x61, 0x6B);

// Figures in tabular digits, so prices and percents line up from tile to tile.
class FigureLabel final : public QLabel {
public:
    FigureLabel(const QString &text, const QFont &font, const QColor &colour)
        : QLabel(text)
    {
        setFont(font);
        setTextFormat(Qt::PlainText);
        _colour = colour;
    }
    QSize sizeHint() const override
    {
        // Measured the same way as it is painted, since QLabel's own hint would assume the font's
        // ordinary digit widths. Rounding up keeps the last figure from being cut.
        return {int(std::ceil(tabular_text::width(text(), font()))), QFontMetrics(font()).height()};
    }
    // The minimum equals the hint, so a tight layout has to take space from a neighbour and not
    // from the figures.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(_colour);
        const QFontMetricsF fm(font());
        // The y value is the baseline that centres the text: with height 20, ascent 12 and descent
        // 4 it is 14, so the text runs from 2 to 18.
        tabular_text::draw(p, QPointF(0, (height() + fm.ascent() - fm.descent()) / 2.0), text(), font());
    }

private:
    QColor _colour;
};

// At most two lines, the second cut with an ellipsis.
QString twoLines(const QString &text, const QFont &font, int width)
{
    const QFontMetrics fm(font);
    // Skipping empty parts folds runs of spaces into one.
    const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
    QString first;
    qsizetype i = 0;
    for (; i < words.size(); ++i) {
        const QString next = first.isEmpty() ? words[i] : first + u' ' + words[i];
        // The first word is accepted even when it is too wide, so the first line is not left
        // empty; elidedText shortens it below.
        if (fm.horizontalAdvance(next) > width && !first.isEmpty()) {
            break;
        }
        first = next;
    }
    // Every word found room on the first line, or there were no words at all, which gives an empty
    // string.
    if (i >= words.size()) {
        return fm.elidedText(first, Qt::ElideRight, width);
    }
    const QString rest = QStringList(words.mid(i)).join(u' ');
    return fm.elidedText(first, Qt::ElideRight, width) + u'\n' + fm.elidedText(rest, Qt::ElideRight, width);
}

QWidget *progress()
{
    auto *box = new QWidget;
    box->setObjectName(u"bell-progress"_s);
    auto *column = new QVBoxLayout(box);
    column->addStretch(1);
    auto *bar = new QProgressBar;
    // A range of 0 to 0 makes Qt show a busy bar with no percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(120, 3);
    // HexArgb keeps the alpha channel; the plain colour name would drop it and paint the faint
    // track solid.
    bar->setStyleSheet(u"QProgressBar { border: none; background: %1; } QProgressBar::chunk { background: %2; }"_s.arg(
        kit::alpha(kit::kInk, 10).name(QColor::HexArgb), kit::kAccent.name(QColor::HexArgb)));
    column->addWidget(bar, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return box;
}

}  // namespace

// --- BellStrip ---

BellStrip::BellStrip(int count, std::function<QWidget *(int index)> tileAt, QWidget *parent)
    : QScrollArea(parent)
    , _tileAt(std::move(tileAt))
    , _tiles(size_t(std::max(0, count)), nullptr)
{
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const int height = movers_screen::bellRowHeight(kTextScale);
    setFixedHeight(height + 12);
    _row = new QWidget;
    // The last tile has no gap after it, so three tiles take three pitches less one gap. With no
    // tiles the sum is negative and is raised to 0.
    _row->setFixedSize(std::max(0, count * kPitch - kGap), height);
    setWidget(_row);
    setWidgetResizable(false);
    // Scrolling is what brings the later tiles into being; the first ones come from the call
    // below.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { _fill(); });
    _fill();
}

int BellStrip::built() const
{
    return int(std::count_if(_tiles.begin(), _tiles.end(), [](const QWidget *t) { return t != nullptr; }));
}

QWidget *BellStrip::tileAt(int index) const
{
    // Null means either an index out of range or a tile that has not been made yet.
    return index >= 0 && size_t(index) < _tiles.size() ? _tiles[size_t(index)] : nullptr;
}

void BellStrip::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    // A wider view can uncover slots that are still empty.
    _fill();
}

void BellStrip::_fill()
{
    if (_tiles.empty())
        return;
    // Half a view either side of what shows; before the first layout the view counts as wide as a
    // large window, so the tiles first seen are there at once.
    const int view = std::max(viewport()->width(), kFirstView);
    const int x = horizontalScrollBar()->value();
    const int last = int(_tiles.size()) - 1;
    // With a view of 1000, a pitch of 100 and x at 2000, say, this gives tiles 15 to 35. At x = 0
    // the start would be -5 and is clamped to 0. Tiles already made are kept when they leave this
    // range.
    const int from = std::clamp((x - view / 2) / kPitch, 0, last);
    const int to = std::clamp((x + view + view / 2) / kPitch, 0, last);
    for (int i = from; i <= to; ++i)
        _make(i);
}

void BellStrip::_make(int i)
{
    const int last = int(_tiles.size()) - 1;
    // Bad indexes and filled slots are ignored, so _fill() can go over the same range again and
    // eventFilter() can ask for neighbours past either end.
    if (i < 0 || i > last || _tiles[size_t(i)])
        return;
    // The callback must return a new widget, which then belongs to the row.
    QWidget *tile = _tileAt(i);
    tile->setParent(_row);
    tile->setGeometry(i * kPitch, 0, BellTile::kWidth, movers_screen::bellRowHeight(kTextScale));
    // eventFilter() reads this to find the tile's place in the strip.
    tile->setProperty("bellIndex", i);
    tile->installEventFilter(this);
    // setParent() leaves a widget hidden, so it has to be shown explicitly.
    tile->show();
    _tiles[size_t(i)] = tile;
    // Keyboard order follows the strip, whichever tiles came first.
    for (int j = i - 1; j >= 0; --j) {
        if (_tiles[size_t(j)]) {
            QWidget::setTabOrder(_tiles[size_t(j)], tile);
            break;
        }
    }
    // The nearest made tile on each side is linked, whatever the gap: if 3 and 8 exist when 5 is
    // made, the order becomes 3, 5, 8.
    for (int k = i + 1; k <= last; ++k) {
        if (_tiles[size_t(k)]) {
            QWidget::setTabOrder(tile, _tiles[size_t(k)]);
            break;
        }
    }
}

bool BellStrip::eventFilter(QObject *watched, QEvent *event)
{
    // A tile taking focus has both neighbours made, so Tab and Shift+Tab go on along the strip.
    if (event->type() == QEvent::FocusIn) {
        if (auto *tile = qobject_cast<QWidget *>(watched)) {
            const int i = tile->property("bellIndex").toInt();
            _make(i - 1);
            _make(i + 1);
            // If this scrolls the strip, the scroll bar's signal runs _fill() as well, so more
            // than the two neighbours may be made.
            ensureWidgetVisible(tile, 0, 0);
        }
    }
    // The event is passed on, so the tile still receives its focus change.
    return QScrollArea::eventFilter(watched, event);
}

// --- MoverArrow ---

MoverArrow::MoverArrow(bool up, QColor colour, QWidget *parent)
    : QWidget(parent)
    , _up(up)
    , _colour(colour)
{
    // The triangle in paintEvent() is drawn in fixed coordinates that fill exactly this 9 by 8
    // box.
    setFixedSize(9, 8);
    setObjectName(up ? u"mover-arrow-up"_s : u"mover-arrow-down"_s);
}

void MoverArrow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    if (_up) {
        path.moveTo(4.5, 0);
        path.lineTo(9, 8);
        path.lineTo(0, 8);
    } else {
        path.moveTo(0, 0);
        path.lineTo(9, 0);
        path.lineTo(4.5, 8);
    }
    path.closeSubpath();
    p.fillPath(path, _colour);
}

// --- WholeOrNothing ---

WholeOrNothing::WholeOrNothing(const QString &text, const QFont &font, const QColor &colour, QWidget *parent)
    : QWidget(parent)
    , _text(text)
    , _colour(colour)
{
    setFont(font);
    // Ignored lets the layout give this widget whatever width is left, whatever its hint says; the
    // height stays that of one text line.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

bool WholeOrNothing::fits() const
{
    // A text exactly as wide as the widget still fits.
    return QFontMetrics(font()).horizontalAdvance(_text) <= width();
}

QSize WholeOrNothing::sizeHint() const
{
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(_text), fm.height()};
}

QSize WholeOrNothing::minimumSizeHint() const
{
    // The zero width lets the row squeeze this text away before its neighbours have to give up
    // space.
    return {0, QFontMetrics(font()).height()};
}

void WholeOrNothing::paintEvent(QPaintEvent *)
{
    // Nothing is painted when the text is too wide, because a cut amount could be read as a
    // different one.
    if (!fits()) {
        return;
    }
    QPainter p(this);
    p.setPen(_colour);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, _text);
}

// --- BellTile ---

namespace {

// The bell and a tile are each spoken as one button with its own label: the tile's name, price and
// line and the bell's badge are parts of that label and are not read out again one by one.
class OneSpokenButton final : public QAccessibleWidget {
public:
    explicit OneSpokenButton(QAbstractButton *button)
        : QAccessibleWidget(button, QAccessible::Button)
    {
    }
    // With no children reported here, and none given by the three lookups below, a screen reader
    // does not reach the labels inside.
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        // click() emits the same signal as a tap, so a press through assistive technology runs the
        // same handler.
        if (name == pressAction())
            static_cast<QAbstractButton *>(widget())->click();
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }
};

// Neither declares a meta-object of its own, so both come here under their base's class name.
QAccessibleInterface *oneSpokenButtonFactory(const QString &className, QObject *object)
{
    // Null tells Qt to go on looking. Other plain QAbstractButton subclasses, such as KnobChip,
    // pass this test but fail both casts below and also end at null, so they keep Qt's usual
    // interface.
    if (className != u"QAbstractButton"_s)
        return nullptr;
    if (auto *tile = dynamic_cast<BellTile *>(object))
        return new OneSpokenButton(tile);
    if (auto *bell = dynamic_cast<MoversBell *>(object))
        return new OneSpokenButton(bell);
    return nullptr;
}

void installOneSpokenButton()
{
    // The static initialiser runs once per process, however many tiles and bells are built.
    static const bool installed = [] {
        QAccessible::installFactory(oneSpokenButtonFactory);
        return true;
    }();
    (void)installed;
}

}  // namespace

BellTile::BellTile(const BinderEntry &row, const QString &price, QWidget *line, const QString &label,
    std::function<void()> onTap, QWidget *parent)
    : QAbstractButton(parent)
{
    // Done before the accessible name is set, so an interface created from then on is the one that
    // speaks the tile as a single button.
    installOneSpokenButton();
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(label);
    setToolTip(label);
    setFixedWidth(kWidth);
    const CardResult &card = row.card();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 0, 8, 0);
    column->setSpacing(4);
    // A card without a number passes no value at all, not an empty string.
    std::optional<QString> number;
    if (!card.cn().isEmpty()) {
        number = card.cn();
    }
    auto *thumb = new TdCardThumb(card.img(), card.set(), number, 96, 134);
    thumb->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (const std::optional<QString> tag = movers_screen::finishTag(row.shownFinish())) {
        // The chip is a child of the thumbnail and lies outside the layout, so it is sized and
        // placed by hand. It needs its size first: a chip 16 high goes to y = 134 - 16 - 4 = 114,
        // four pixels above the lower edge.
        auto *chip = new TdTag(*tag, true, thumb);
        chip->setObjectName(u"bell-tile-finish"_s);
        chip->adjustSize();
        chip->move(4, 134 - chip->height() - 4);
    }
    column->addWidget(thumb);
    const QFont nameFont = kit::font(12, 600);
    // The name is broken at 96 pixels, the width of the thumbnail above it.
    QLabel *name = kit::textLabel(twoLines(card.name(), nameFont, 96), nameFont, kit::kInk);
    name->setObjectName(u"bell-tile-name"_s);
    column->addWidget(name);
    QLabel *priceLabel = new FigureLabel(price, kit::font(13, 600), kit::kInk);
    priceLabel->setObjectName(u"bell-tile-price"_s);
    column->addWidget(priceLabel);
    column->addWidget(line);
    // Spare height gathers at the bottom, so thumbnails line up between tiles with one and two
    // lines of name.
    column->addStretch(1);
    // This must follow the last addWidget, because findChildren sees only widgets that already
    // belong to the tile. It reaches nested ones too, such as the parts of line, so that a click
    // anywhere lands on the button.
    for (QWidget *child : findChildren<QWidget *>()) {
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
        // An empty onTap is allowed and makes the tap do nothing.
        if (onTap) {
            onTap();
        }
    });
}

QSize BellTile::sizeHint() const
{
    return {kWidth, movers_screen::bellRowHeight(BellStrip::kTextScale)};
}

void BellTile::paintEvent(QPaintEvent *)
{
    if (underMouse() || hasFocus()) {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(kit::alpha(kit::kInk, 6));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(rect(), 8, 8);
    }
}

// --- MoversScreenState ---

MoversScreenState::MoversScreenState(MoversService &service, std::function<void()> rebuild)
    : _service(service)
    , _rebuild(std::move(rebuild))
{
    _serviceListener = _service.addListener([this] { _rebuild(); });
    _knobsListener = _service.knobs().addListener([this] { _rebuild(); });
}

MoversScreenState::~MoversScreenState()
{
    // Closing first ends the watch if the screen is still open; after an earlier close() this does
    // nothing.
    close();
    _service.removeListener(_serviceListener);
    _service.knobs().removeListener(_knobsListener);
}

void MoversScreenState::open()
{
    // The guard keeps watch() and unwatch() paired, one for one, however often open() or close()
    // is called.
    if (_open) {
        return;
    }
    _open = true;
    _service.watch();
    // The coroutine can outlive this object, so it takes a weak pointer to _alive along with the
    // raw pointer.
    [](MoversScreenState *self, MoversService *service, std::weak_ptr<bool> alive) -> Detached {
        auto refreshing = service->refresh();
        co_await std::move(refreshing);
        // The lifetime test has to come first, because self may be read only if the object still
        // exists. Leaving before the refresh ends also stops here, so those movers are not marked
        // as seen.
        if (!alive.lock() || !self->_open) {
            co_return;
        }
        // Cleared before the rebuild, which would otherwise still find the screen loading.
        self->_loading = false;
        self->_rebuild();
        // From here on only the service is used, so the screen may close while the marking is
        // under way.
        auto marking = service->markSeen();
        co_await std::move(marking);
    }(this, &_service, _alive);
}

void MoversScreenState::close()
{
    if (!_open) {
        return;
    }
    _open = false;
    _service.unwatch();
}

// --- MoversScreen ---

MoversScreen::MoversScreen(MoversService &service, QWidget *parent)
    : QWidget(parent)
    , _service(service)
{
    setObjectName(u"movers-screen"_s);
    auto *holder = new QWidget;
    _holder = new QVBoxLayout(holder);
    _holder->setContentsMargins(0, 0, 0, 0);
    kit::framePage(this, u"Moving fast"_s, holder, {new MoverKnobsButton(service)});
    // The callback draws into _holder, so the state is created after it. Opening comes last, when
    // a first body is already in place for the refresh to replace.
    _state = std::make_unique<MoversScreenState>(service, [this] { rebuild(); });
    rebuild();
    _state->open();
}

MoversScreen::~MoversScreen()
{
    // Resetting by hand removes the listeners while the screen's members and child widgets still
    // exist, so no late notification can rebuild a half-destroyed screen.
    _state.reset();
}

QCoro::Task<void> MoversScreen::open(QWidget *context, MoversService &service)
{
    PageStack *stack = PageStack::of(context);
    // Without a page stack around the context nothing is opened, and the task completes at once.
    if (!stack) {
        co_return;
    }
    auto *screen = new MoversScreen(service);
    auto pushing = stack->push(screen);
    co_await std::move(pushing);
}

void MoversScreen::rebuild()
{
    // The old body is deleted later because a rebuild may begin while one of its widgets is still
    // handling an event.
    if (_body) {
        _body->hide();
        _body->deleteLater();
    }
    // _state is null while it is being created and while it is being reset, and a notification may
    // arrive at either time.
    if (_state && _state->showsProgress()) {
        _body = progress();
        _holder->addWidget(_body);
        return;
    }
    auto *scroll = kit::scrollArea(nullptr, {.seeThrough = false});
    auto *list = new QWidget;
    list->setObjectName(u"bell-sections"_s);
    auto *sections = new QVBoxLayout(list);
    sections->setContentsMargins(20, 16, 20, 24);
    sections->setSpacing(22);
    const MoverKnobs &knobs = _service.knobs();
    if (!knobs.isDefault()) {
        QLabel *line = kit::textLabel(movers_screen::knobsSummary(knobs), kit::caption(), kit::kInk55);
        line->setObjectName(u"bell-settings-line"_s);
        line->setWordWrap(true);
        sections->addWidget(line);
    }
    const bool within = _service.sinceWithinWindow();
    if (_service.moves().isEmpty()) {
        const movers_screen::SectionText text = movers_screen::moverSectionText(
            _service.todayHeld(), knobs, _service.ownedCount(), _service.since(), within);
        // With a count of 0 the tile callback is never called, so an empty one will do.
        sections->addWidget(
            _section(u"bell-section-moves"_s, text.title, std::nullopt, std::nullopt, text.emptyText, 0, {}));
    } else {
        const movers_screen::SplitMoves split = movers_screen::splitMoves(_service.moves());
        const std::optional<QString> trailing
            = movers_screen::moverWindowLabel(_service.since(), knobs.windowDays(), within);
        // Each game with rising cards has its own section. The rows are copied into the callback
        // because tiles are made on scrolling, long after split is gone and perhaps after the
        // service's list has changed.
        for (const movers_screen::RisingGroup &group : split.rising) {
            sections->addWidget(_section(u"bell-section-rising-"_s + group.game,
                u"Top movers · "_s + binder_io::gameLabel(group.game), trailing, std::nullopt, std::nullopt,
                int(group.rows.size()), [this, rows = group.rows](int i) { return _moverTile(rows[i]); }));
        }
        // Falling cards of all games share one section, which is left out when there are none.
        if (!split.falling.isEmpty()) {
            sections->addWidget(_section(u"bell-section-falling"_s, u"Falling"_s, trailing, std::nullopt, std::nullopt,
                int(split.falling.size()), [this, rows = split.falling](int i) { return _moverTile(rows[i]); }));
        }
    }
    const movers_screen::HotText hotText
        = movers_screen::hotSectionText(knobs, _service.compsChecked(), _service.ownedCount());
    // This section is shown even with no hot rows; the empty text then takes the strip's place.
    sections->addWidget(
        _section(u"bell-section-hot"_s, u"Listings running hot"_s, std::nullopt, hotText.note, hotText.emptyText,
            int(_service.hot().size()), [this, rows = _service.hot()](int i) { return _hotTile(rows[i]); }));
    sections->addStretch(1);
    scroll->setWidget(list);
    _body = scroll;
    _holder->addWidget(_body);
}

QWidget *MoversScreen::_section(const QString &key, const QString &title, const std::optional<QString> &trailing,
    const std::optional<QString> &note, const std::optional<QString> &emptyText, int count,
    std::function<QWidget *(int index)> tileAt)
{
    // The key is also the stem of the names of the parts: bell-section-hot gives
    // bell-section-hot-title, -note, and -strip or -empty.
    auto *section = new QWidget;
    section->setObjectName(key);
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *header = new QHBoxLayout;
    auto *kicker = new TdKicker(title, kit::kAccent);
    kicker->setObjectName(key + u"-title"_s);
    kicker->setAccessibleName(title);
    header->addWidget(kicker, 1, Qt::AlignLeft);
    if (trailing) {
        QLabel *label = kit::textLabel(*trailing, kit::caption(), kit::kInk55);
        label->setObjectName(key + u"-trailing"_s);
        header->addWidget(label);
    }
    column->addLayout(header);
    if (note) {
        QLabel *label = kit::textLabel(*note, kit::caption(), kit::kInk55);
        label->setObjectName(key + u"-note"_s);
        label->setWordWrap(true);
        column->addWidget(label);
    }
    if (count > 0) {
        auto *strip = new BellStrip(count, std::move(tileAt));
        strip->setObjectName(key + u"-strip"_s);
        column->addWidget(strip);
    } else {
        QLabel *label = kit::textLabel(emptyText.value_or(QString()), kit::caption(), kit::kInk55);
        label->setObjectName(key + u"-empty"_s);
        label->setWordWrap(true);
        column->addWidget(label);
    }
    return section;
}

QWidget *MoversScreen::_moverTile(const MoverRow &row)
{
    const Mover &m = row.mover;
    // Equal prices would count as falling, since only a strictly higher price now is a rise.
    const bool rising = m.thenCents < m.nowCents;
    const QColor colour = rising ? kRising : kFalling;
    auto *line = new QWidget;
    auto *parts = new QHBoxLayout(line);
    parts->setContentsMargins(0, 0, 0, 0);
    parts->setSpacing(4);
    parts->addWidget(new MoverArrow(rising, colour), 0, Qt::AlignVCenter);
    QLabel *pct = new FigureLabel(
        QString::number(movers_screen::moverPct(m.thenCents, m.nowCents)) + u'%', kit::font(12, 600), colour);
    pct->setObjectName(u"bell-tile-pct"_s);
    parts->addWidget(pct);
    auto *delta
        = new WholeOrNothing(movers_screen::moverDeltaLine(m.thenCents, m.nowCents), kit::caption(), kit::kInk55);
    delta->setObjectName(u"bell-tile-delta"_s);
    // The amount takes the width left over by the arrow and the percent, and disappears if that is
    // too little.
    parts->addWidget(delta, 1);
    // The callback shares ownership of the binder and the entry, so both stay alive as long as the
    // tile can be tapped.
    auto *tile = new BellTile(*row.entry, movers_screen::_usd(m.nowCents), line, movers_screen::moverTileSemantics(row),
        [this, binder = row.binder, entry = row.entry] { _openCard(binder, entry); });
    tile->setObjectName(row.seenKey());
    return tile;
}

QWidget *MoversScreen::_hotTile(const HotRow &row)
{
    auto *line = new QWidget;
    auto *parts = new QHBoxLayout(line);
    parts->setContentsMargins(0, 0, 0, 0);
    parts->setSpacing(4);
    parts->addWidget(new MoverArrow(true, kit::kAccent), 0, Qt::AlignVCenter);
    // Shrunk to fit the tile's width on one line.
    double px = 12;
    QFont font = kit::font(px, 600);
    const QString text = comps::listingHotLine(row.comps);
    // The 16 is the tile's two side margins of 8, and the 13 is the arrow's 9 plus the spacing of
    // 4.
    const int room = BellTile::kWidth - 16 - 13;
    // The size goes down from 12 in half steps and ends at 7 after ten of them at most, even if
    // the text is still too wide then.
    while (px > 7 && QFontMetrics(font).horizontalAdvance(text) > room) {
        px -= 0.5;
        font = kit::font(px, 600);
    }
    QLabel *hotLine = kit::textLabel(text, font, kit::kAccent);
    hotLine->setObjectName(u"bell-hot-line"_s);
    parts->addWidget(hotLine, 1);
    // A card without a market price shows a dash, so it cannot be mistaken for one worth nothing.
    const QString price = row.comps.marketCents ? movers_screen::_usd(*row.comps.marketCents) : u"—"_s;
    auto *tile = new BellTile(*row.entry, price, line, movers_screen::hotTileSemantics(row),
        [this, binder = row.binder, entry = row.entry] { _openCard(binder, entry); });
    tile->setObjectName(row.seenKey());
    return tile;
}

void MoversScreen::_openCard(const std::shared_ptr<Binder> &binder, const std::shared_ptr<BinderEntry> &entry)
{
    CardDetailArgs args;
    args.store = &BinderStore::instance();
    args.binder = binder;
    // The detail page gets this one card and not the rest of the strip.
    args.entries = {entry};
    args.startIndex = 0;
    args.browsing = false;
    args.stackMode = BinderStackMode::name;
    // The arguments are moved into the coroutine's own frame, so they outlast this call; the
    // screen is held weakly and tested before use.
    [](QPointer<QWidget> context, CardDetailArgs args) -> Detached {
        if (!context) {
            co_return;
        }
        auto opening = CardDetailScreen::open(context.data(), std::move(args));
        co_await std::move(opening);
    }(this, std::move(args));
}

// --- MoversBell ---

MoversBell::MoversBell(MoversService &service, QWidget *parent)
    : QAbstractButton(parent)
    , _service(service)
{
    installOneSpokenButton();
    setObjectName(u"movers-bell"_s);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(38, 38);
    _badge = new QLabel(this);
    _badge->setObjectName(u"movers-badge"_s);
    // The count is in the button's own label; the badge is not read out again.
    _badge->setAccessibleName(QString());
    // Clicks on the badge fall through to the bell beneath it.
    _badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    _listener = _service.addListener([this] { rebuild(); });
    connect(this, &QAbstractButton::clicked, this, [this] {
        [](QPointer<QWidget> context, MoversService *service) -> Detached {
            if (!context) {
                co_return;
            }
            auto opening = MoversScreen::open(context.data(), *service);
            co_await std::move(opening);
        }(this, &_service);
    });
    // The listener reports only later changes, so the first label and badge are set here.
    rebuild();
}

MoversBell::~MoversBell()
{
    _service.removeListener(_listener);
}

QString MoversBell::badge() const
{
    const int n = _service.unread();
    return n > 0 ? movers_screen::badgeText(n) : QString();
}

void MoversBell::rebuild()
{
    const int n = _service.unread();
    setAccessibleName(movers_screen::bellLabel(n));
    setToolTip(movers_screen::bellLabel(n));
    // The cast holds because the constructor creates _badge as a QLabel.
    auto *label = static_cast<QLabel *>(_badge);
    if (n > 0) {
        label->setText(movers_screen::badgeText(n));
        label->setFont(kit::font(9, 700));
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(u"QLabel { background: %1; color: %2; border-radius: 7px; padding: 0 3px; }"_s.arg(
            kit::kAccent.name(), kit::kPage.name()));
        // Text, font and style must be set before this measurement. A narrow count is widened to
        // 14 and becomes a circle with the 7-pixel radius; a badge 20 wide is placed at x = 38 -
        // 20 = 18, flush with the right edge.
        label->adjustSize();
        label->resize(std::max(14, label->width()), 14);
        label->move(width() - label->width(), 0);
        label->show();
    } else {
        label->clear();
        label->hide();
    }
    // The bell itself is repainted too, because its icon is darker while something is unread.
    update();
}

void MoversBell::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(underMouse() ? kit::alpha(kit::kInk, 10) : kit::alpha(kit::kInk, 5));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    p.setFont(kit::icons(22));
    p.setPen(_service.unread() > 0 ? kit::kInk : kit::kInk55);
    p.drawText(rect(), Qt::AlignCenter, u"notifications_none"_s);
}

}  // namespace tandrel
