// The Master Sets page frame, its loading and message views, the bar, the chips and the lazy column.
#include "app/master_sets/collector_frame.h"

#include "app/platform/core/completion.h"
#include "app/search/pixel_loader.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/kit_label.h"
#include "app/shell/kit/page_stack.h"
#include "app/shell/kit/theme.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <utility>

namespace tandrel::collector_frame {

using namespace Qt::Literals::StringLiterals;

namespace {

// The task is taken by value, so this coroutine's frame owns it until it has finished. A reference
// would dangle as soon as runDetached returned.
Detached runTask(QCoro::Task<void> task)
{
    co_await std::move(task);
}

// The ignored width hint and the zero minimum keep a long text from forcing the page wider: the
// label takes whatever width its row has left.
QLabel *oneLine(const QString &text, const QFont &font, const QColor &colour, const QString &key)
{
    QLabel *label = plainLabel(text, font, colour, key);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setMinimumWidth(0);
    return label;
}

}  // namespace

// The caller gets nothing back, neither a result nor a handle to wait on or cancel with, so the
// task must deal with its own outcome.
void runDetached(QCoro::Task<void> task)
{
    runTask(std::move(task));
}

// A plain child widget paints no background of its own, so without the fill whatever lies under
// the page would show through.
void coverWindow(QWidget *page)
{
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, kit::kPage);
    page->setPalette(palette);
}

// WindowText is the palette role a QLabel draws its text with. The palette is copied, changed and
// set again because the widget hands out only a const reference.
void setInk(QWidget *w, const QColor &colour)
{
    QPalette palette = w->palette();
    palette.setColor(QPalette::WindowText, colour);
    w->setPalette(palette);
}

QLabel *plainLabel(const QString &text, const QFont &font, const QColor &colour, const QString &key)
{
    return kit::label(text, {.colour = colour, .font = font, .name = key});
}

// Returns the box to put into a layout and hands the line edit out through edit, which must not be
// null. The box owns the edit, so that pointer is good only as long as the box lives. The key
// names the edit itself; the box gets the key with "-box" added.
QWidget *searchField(const QString &key, const QString &hint, QLineEdit **edit)
{
    auto *box = new QWidget;
    box->setObjectName(key + u"-box"_s);
    box->setFixedHeight(40);
    box->setAutoFillBackground(true);
    QPalette palette = box->palette();
    palette.setColor(QPalette::Window, kit::kSurface);
    box->setPalette(palette);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(10, 0, 4, 0);
    row->setSpacing(6);
    // The word is the name of a glyph, which the icon font set on the next line draws as a
    // picture.
    auto *glass = new QLabel(u"search"_s);
    glass->setFont(kit::icons(18));
    setInk(glass, kit::kInk42);
    row->addWidget(glass);
    *edit = new QLineEdit;
    (*edit)->setObjectName(key);
    (*edit)->setPlaceholderText(hint);
    (*edit)->setFrame(false);
    (*edit)->setStyleSheet(u"QLineEdit { background: transparent; color: #E9E9ED; }"_s);
    row->addWidget(*edit, 1);
    return box;
}

// --- the frame ---

CollectorScaffold::CollectorScaffold(const QString &title, std::optional<QString> subtitle,
    std::vector<QWidget *> actions, QWidget *header, QWidget *body, QWidget *parent)
    : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *backdrop = new TdBackdrop;
    outer->addWidget(backdrop);
    // The column keeps one order: the title bar at index 0, the header, if there is one, at 1, and
    // the body last with all the spare height.
    _column = new QVBoxLayout(backdrop);
    _column->setContentsMargins(0, 6, 0, 0);
    _column->setSpacing(0);

    auto *bar = new QWidget;
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(6, 4, 12, 4);
    row->setSpacing(6);
    _back = kit::backButton(bar, u"collector-back"_s);
    // The page is looked up at the click, so the scaffold may be the page itself or sit somewhere
    // inside it.
    connect(_back, &QAbstractButton::clicked, this, [this] { closePageOf(this); });
    row->addWidget(_back, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(1);
    titles->setContentsMargins(0, 6, 0, 0);
    _title = oneLine(title, kit::screenTitle(), kit::kInk, u"collector-title"_s);
    titles->addWidget(_title);
    // The label is made even without a subtitle and only hidden, so that setSubtitle can bring it
    // in later.
    _subtitle = oneLine(subtitle.value_or(QString()), kit::caption(), kit::kInk55, u"collector-subtitle"_s);
    _subtitle->setVisible(subtitle.has_value());
    titles->addWidget(_subtitle);
    row->addLayout(titles, 1);
    // Adding the actions to the bar's layout makes them children of the bar, which then owns them.
    for (QWidget *action : actions)
        row->addWidget(action, 0, Qt::AlignTop);
    // The bar has to be in the column before setHeader runs, since that inserts at index 1.
    _column->addWidget(bar);
    setHeader(header);
    setBody(body);
}

void CollectorScaffold::setTitle(const QString &title)
{
    _title->setText(title);
    _title->setAccessibleName(title);
}

void CollectorScaffold::setSubtitle(std::optional<QString> subtitle)
{
    _subtitle->setText(subtitle.value_or(QString()));
    _subtitle->setVisible(subtitle.has_value());
}

// Takes ownership of the header and deletes the one before it; null just removes it. The same
// pointer again is a no-op, as otherwise the widget would be deleted and then inserted. The delete
// is immediate, so don't call this from a handler of the old header.
void CollectorScaffold::setHeader(QWidget *header)
{
    if (_header == header)
        return;
    delete _header;
    _header = header;
    if (header)
        _column->insertWidget(1, header);
}

// Owns and replaces the body as setHeader does the header. Appending is enough here, because the
// header is always inserted ahead of it.
void CollectorScaffold::setBody(QWidget *body)
{
    if (_body == body)
        return;
    delete _body;
    _body = body;
    if (body)
        _column->addWidget(body, 1);
}

// Walks up from the given widget to the first ancestor the window's stack holds, and removes that
// page. Anything inside a page can therefore pass itself. False means no widget, no stack, no page
// around it, or a removal that the stack reported as failed.
bool closePageOf(QWidget *inside)
{
    if (!inside)
        return false;
    PageStack *stack = PageStack::find(inside->window());
    if (!stack)
        return false;
    for (QWidget *w = inside; w; w = w->parentWidget()) {
        if (stack->contains(w))
            return stack->remove(w);
    }
    return false;
}

// --- loading and message ---

QWidget *loading(const QString &text)
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    // This stretch and the equal one at the end keep the spinner and its text in the middle of
    // whatever height the box gets.
    column->addStretch(1);
    auto *spinner = new PixelLoader(28);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    auto *label = kit::textLabel(text, kit::body(), kit::kInk55);
    label->setObjectName(u"collector-loading"_s);
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label);
    column->addStretch(1);
    return box;
}

QWidget *message(const QString &text, QWidget *button)
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(32, 0, 32, 0);
    column->addStretch(1);
    auto *label = kit::textLabel(text, kit::body(), kit::kInk55);
    label->setObjectName(u"collector-message"_s);
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label);
    // The button is optional; when given, it becomes a child of the box and goes with it.
    if (button) {
        column->addSpacing(16);
        column->addWidget(button, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    return box;
}

// --- bar ---

Bar::Bar(double fraction, QColor colour, int thickness, QWidget *parent)
    : QWidget(parent)
    , _fraction(std::clamp(fraction, 0.0, 1.0))
    , _colour(colour)
    , _thickness(thickness)
{
    setFixedHeight(thickness);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setObjectName(u"collector-bar"_s);
}

// Out-of-range fractions are clamped as in the constructor, so 1.4 draws a full bar. The size
// doesn't depend on the fraction, so a repaint is enough.
void Bar::set(double fraction, QColor colour)
{
    _fraction = std::clamp(fraction, 0.0, 1.0);
    _colour = colour;
    update();
}

void Bar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF track(0, 0, width(), _thickness);
    p.setBrush(kit::alpha(kit::kInk, 10));
    p.drawRoundedRect(track, _thickness, _thickness);
    // The fill is clipped to the track's rounded shape. At 0.01 of a 200 pixel bar it is 2 pixels
    // wide, too narrow for the track's full corner radius, and would stick out past the rounded
    // end.
    if (_fraction > 0) {
        QPainterPath clip;
        clip.addRoundedRect(track, _thickness, _thickness);
        p.setClipPath(clip);
        p.setBrush(_colour);
        p.drawRoundedRect(QRectF(0, 0, width() * _fraction, _thickness), _thickness, _thickness);
    }
}

// --- chips ---

RailChip::RailChip(
    const QString &label, std::function<void()> onTap, bool selected, std::optional<bool> descending, QWidget *parent)
    : QAbstractButton(parent)
    , _selected(selected)
    , _descending(descending)
{
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFont(kit::font(12, selected ? 600 : 500));
    setFixedHeight(30);
    // Without a function the chip is left unconnected, since calling an empty std::function
    // throws.
    if (onTap)
        connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
}

// The arrow's 16 pixels are the gap of 2 and the glyph box of 14 that paintEvent uses, so the two
// must change together. A 40 pixel text gives 56, or 72 with an arrow. The test asks whether there
// is a direction at all, so an upward arrow gets its room too.
QSize RailChip::sizeHint() const
{
    const int textWidth = fontMetrics().horizontalAdvance(text());
    return {8 + textWidth + (arrowDown() ? 16 : 0) + 8, 30};
}

void RailChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side puts the 1 pixel outline wholly inside the widget instead of
    // half cut off at its edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(_selected ? kit::kAccent : kit::kHairline, 1));
    p.setBrush(_selected ? kit::alpha(kit::kAccent, 18) : kit::alpha(kit::kInk, 6));
    p.drawRoundedRect(box, 15, 15);
    p.setPen(_selected ? kit::kAccent : kit::kInk55);
    p.setFont(font());
    const int textWidth = fontMetrics().horizontalAdvance(text());
    p.drawText(QRect(8, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    // The outer test is for a direction being set, the inner value says which. The icon font is
    // set only now, after the label has been drawn in the chip's own font.
    if (const auto down = arrowDown()) {
        p.setFont(kit::icons(14));
        p.drawText(QRect(8 + textWidth + 2, 0, 14, height()), Qt::AlignCenter,
            *down ? u"arrow_downward"_s : u"arrow_upward"_s);
    }
}

// Returns the holder, not the chip: the holder carries the 5 pixel gap to the next chip in its
// right margin, so a row of them needs no spacing. Use chipOf to reach the chip.
QWidget *railChip(const QString &key, const QString &label, std::function<void()> onTap, bool selected,
    std::optional<bool> descending)
{
    auto *holder = new QWidget;
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 5, 0);
    row->setSpacing(0);
    auto *chip = new RailChip(label, std::move(onTap), selected, descending);
    chip->setObjectName(key);
    row->addWidget(chip);
    holder->setObjectName(key + u"-holder"_s);
    return holder;
}

// Takes either a chip or its holder. The cast of a null pointer gives null, so the null check can
// safely come second. Only direct children are searched, which is where railChip puts the chip.
RailChip *chipOf(QWidget *holder)
{
    if (auto *chip = dynamic_cast<RailChip *>(holder))
        return chip;
    if (!holder)
        return nullptr;
    // Not findChild: the chip has no meta-object of its own to be told apart by.
    for (QObject *child : holder->children()) {
        if (auto *chip = dynamic_cast<RailChip *>(child))
            return chip;
    }
    return nullptr;
}

// --- lazy column ---

LazyColumn::LazyColumn(Source source, QWidget *parent)
    : QWidget(parent)
    , _source(std::move(source))
{
    // The source tells the number of rows, their heights and how to make one. _layOut turns the
    // heights into offsets in _tops, _fill and _makeAhead make the widgets around the view through
    // _make, and _made holds one slot for each row, null while it has no widget.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // _layOut sizes the content itself to the sum of the row heights, so the scroll area must not
    // stretch it.
    _scroll->setWidgetResizable(false);
    _scroll->viewport()->setAutoFillBackground(false);
    _scroll->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"_s);
    _content = new QWidget;
    _content->setAutoFillBackground(false);
    _scroll->setWidget(_content);
    // The viewport also changes width when the scroll bar comes or goes, without the column itself
    // being resized, so its resizes are watched separately.
    _scroll->viewport()->installEventFilter(this);
    layout->addWidget(_scroll);
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { _fill(); });
}

void LazyColumn::reload(bool rowsLater)
{
    for (auto &w : _made)
        delete w.data();
    _made.clear();
    // No real width is -1, so _layOut sees a change and starts with fresh slots even when the
    // number of rows is the same.
    _width = -1;
    _layOut(rowsLater && isVisible());
}

// Null for an index out of range, and also for a row that isn't made at the moment, so callers
// must check.
QWidget *LazyColumn::rowWidget(int at) const
{
    return at >= 0 && at < int(_made.size()) ? _made[size_t(at)].data() : nullptr;
}

// _tops has one entry more than there are rows. With heights 40 and 60 it holds 0, 40 and 100, so
// asking for row 2 gives the total height. Anything beyond gives 0.
int LazyColumn::rowTop(int at) const
{
    return at >= 0 && at < int(_tops.size()) ? _tops[size_t(at)] : 0;
}

void LazyColumn::ensureVisible(int at)
{
    if (at < 0 || at + 1 >= int(_tops.size()))
        return;
    // Aims at the row's middle with a margin of half its height plus 1. A row from 200 to 260
    // gives 230 and 31, so 199 to 261 comes into view.
    _scroll->ensureVisible(
        0, (_tops[size_t(at)] + _tops[size_t(at) + 1]) / 2, 0, (_tops[size_t(at) + 1] - _tops[size_t(at)]) / 2 + 1);
    _fill();
    // The others in view may come at the next turns; this one is there now.
    _make(_tops[size_t(at)], _tops[size_t(at) + 1]);
}

void LazyColumn::resizeEvent(QResizeEvent *)
{
    _layOut();
}

bool LazyColumn::eventFilter(QObject *watched, QEvent *event)
{
    // The event is only looked at and then passed on, so the viewport still handles its own
    // resize.
    if (watched == _scroll->viewport() && event->type() == QEvent::Resize)
        _layOut();
    return QWidget::eventFilter(watched, event);
}

// Works out the offsets, settles whether the scroll bar shows, and then keeps or drops the rows.
// Changing the bar resizes the viewport, which calls back in here through eventFilter; _layingOut
// makes that inner call return at once.
void LazyColumn::_layOut(bool rowsLater)
{
    if (_layingOut)
        return;
    // A source without a count function is an empty column. _tops still gets its single 0, so
    // taking its last entry below is always valid.
    const int count = std::max(0, _source.count ? _source.count() : 0);
    const auto place = [this, count](int width) {
        _tops.assign(size_t(count) + 1, 0);
        for (int i = 0; i < count; ++i)
            _tops[size_t(i) + 1] = _tops[size_t(i)] + std::max(0, _source.height(i, width));
    };
    int width = std::max(1, _scroll->viewport()->width());
    place(width);
    // The scroll bar comes (or goes) with the rows' height, and the view narrows (or widens): the rows
    // are made at the width they will have, not made again at the resize that follows. Shown (or
    // hidden) now by its policy, not by the scroll area's own check queued for later, which would lay
    // the column out and paint the whole page again in the turn after.
    const QScrollBar *bar = _scroll->verticalScrollBar();
    // Judged by the heights at the present width and not judged again after the second placing, so
    // the bar can't flip back and forth within one call.
    const bool barAfter = _tops.back() > _scroll->viewport()->height();
    const Qt::ScrollBarPolicy policy = barAfter ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    if (_scroll->verticalScrollBarPolicy() != policy) {
        // The view's resize that follows comes back here: this call places the rows.
        _layingOut = true;
        _scroll->setVerticalScrollBarPolicy(policy);
        _layingOut = false;
    }
    if (_scroll->isVisible()) {
        // The viewport's real width is read back after the policy change. If a 12 pixel bar took
        // 400 down to 388, the heights are asked for again, since they may depend on the width.
        if (const int now = std::max(1, _scroll->viewport()->width()); now != width) {
            width = now;
            place(width);
        }
    } else if (barAfter != bar->isVisible()) {
        // Hidden, the scroll area lays itself out when shown.
        width = std::max(1, width + (barAfter ? -1 : 1) * bar->sizeHint().width());
        // The width here is an estimate from the bar's size hint, as the viewport hasn't been laid
        // out yet. showEvent runs the layout again with the real one.
        place(width);
    }
    const bool widthChanged = width != _width;
    _width = width;
    // With the same width and count the existing widgets stay. A source whose rows changed in
    // content but not in number therefore needs reload.
    if (widthChanged || int(_made.size()) != count) {
        for (auto &w : _made)
            delete w.data();
        _made.assign(size_t(count), {});
    }
    _content->resize(width, std::max(1, _tops.back()));
    if (rowsLater)
        _queueAhead(true);
    else
        _fill();
}

// While set, this clock replaces the real timer in _due. It is static and shared by every column,
// so a test has to empty it again afterwards.
std::function<qint64()> &LazyColumn::aheadClockForTest()
{
    static std::function<qint64()> clock;
    return clock;
}

void LazyColumn::showEvent(QShowEvent *)
{
    // Nothing is made while hidden: the rows come at the size they show at.
    _layOut();
}

void LazyColumn::_fill()
{
    if (!isVisible())
        return;
    const int view = std::max(1, _scroll->viewport()->height());
    const int top = _scroll->verticalScrollBar()->value();
    // The rows in view now, those of the top first, for about a slice (a row of tiles costs a few ms:
    // a long jump or a first build would hold the view for all of them at once); the rest of them,
    // then a screen below and one above at the next turns, so that a scroll finds them made without
    // its paint waiting for them. Rows further away go.
    if (_make(top, top + view, _due(kViewSliceMs)))
        _queueAhead(true);
    else
        _queueAhead();
    // Wider than the range that gets made, so that scrolling a little back and forth doesn't
    // delete and rebuild rows. With a view of 800 at 4000, rows are made from 3200 to 5600 and
    // kept from 1600 to 7200.
    const int keepFrom = top - 3 * view, keepTo = top + 4 * view;
    for (int i = 0; i < int(_made.size()); ++i) {
        auto &slot = _made[size_t(i)];
        if (slot && (_tops[size_t(i) + 1] <= keepFrom || _tops[size_t(i)] >= keepTo)) {
            delete slot.data();
            // The empty slot is what lets _make build the row again when the view comes back.
            slot = nullptr;
        }
    }
}

// Gives a check that turns true once the budget is spent: started at 100 with a budget of 8, it is
// true from 108 on. The timer is shared because the returned function outlives this call, and the
// start is read through the same clock so that a test clock may begin anywhere.
std::function<bool()> LazyColumn::_due(qint64 budgetMs)
{
    auto steady = std::make_shared<QElapsedTimer>();
    steady->start();
    const auto now = [steady] {
        const auto &clock = aheadClockForTest();
        return clock ? clock() : steady->elapsed();
    };
    const qint64 start = now();
    return [now, start, budgetMs] { return now() - start >= budgetMs; };
}

void LazyColumn::_queueAhead(bool inView)
{
    // Once some call has asked for rows in view, a later one without the flag must not take that
    // back before the queued turn has run.
    _inViewLeft = _inViewLeft || inView;
    if (_aheadQueued)
        return;
    _aheadQueued = true;
    atNextTurn(this, [this] {
        // Cleared before the rows are made, because _makeAhead queues the next turn through the
        // same flag.
        _aheadQueued = false;
        _makeAhead();
    });
}

void LazyColumn::_makeAhead()
{
    // Where the view is now: the rows left in it, those it would scroll to first, below, then the
    // screen above; about a slice a turn.
    const bool inView = std::exchange(_inViewLeft, false);
    if (!isVisible())
        return;
    const auto due = _due(inView ? kViewSliceMs : kAheadSliceMs);
    const int v = std::max(1, _scroll->viewport()->height());
    const int t = _scroll->verticalScrollBar()->value();
    // One count for all three ranges, so only the first row of the whole turn is exempt from the
    // clock, not the first of each range.
    int made = 0;
    if (_make(t, t + v, due, &made)) {
        // The screen above is tried only once the one below is complete. When no range has rows
        // left, nothing is queued and the chain of turns ends until the next fill.
        _queueAhead(true);
    } else if (_make(t + v, t + 2 * v, due, &made) || _make(t - v, t, due, &made)) {
        _queueAhead();
    }
}

// Makes the missing rows that overlap from up to, but not including, to. True means the time ran
// out with rows still left; false means the range is complete. Without a due function there is no
// limit.
bool LazyColumn::_make(int from, int to, const std::function<bool()> &due, int *madeInSlice)
{
    int own = 0;
    int &made = madeInSlice ? *madeInSlice : own;
    for (int i = 0; i < int(_made.size()); ++i) {
        const int y0 = _tops[size_t(i)], y1 = _tops[size_t(i) + 1];
        auto &slot = _made[size_t(i)];
        if (y1 > from && y0 < to && !slot) {
            // At least one row a call: a slice always gets on.
            if (due && made++ > 0 && due())
                return true;
            QWidget *w = _source.make(i, _width);
            // The content widget becomes the row's owner. Setting a parent also hides a widget, so
            // the show below is needed.
            w->setParent(_content);
            w->setGeometry(0, y0, _width, y1 - y0);
            w->show();
            slot = w;
        }
    }
    return false;
}

}  // namespace tandrel::collector_frame
