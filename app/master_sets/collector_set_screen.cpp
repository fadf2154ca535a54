// The Master Set page: its count, cost and chips, the grid of its cells and the missing list's sheet.
#include "app/master_sets/collector_set_screen.h"

#include "app/binders/store/binder_io.h"
#include "app/binders/store/binder_store.h"
#include "app/market/collector/collector_book.h"
#include "app/master_sets/cell_viewer.h"
#include "app/master_sets/collector_frame.h"
#include "app/master_sets/collector_tiles.h"
#include "app/model/card/money_headline.h"
#include "app/platform/core/completion.h"
#include "app/search/pixel_loader.h"
#include "app/search/td_art.h"
#include "app/search/thumb_cache.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/theme.h"
#include "app/shell/kit/toasts.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QRegion>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tandrel {

using namespace Qt::Literals::StringLiterals;
using collector_frame::CollectorScaffold;

namespace {

// Margin at both page edges and space between tiles. tileWidth, the grid's height callback and
// _gridRow all count on these two, so the rows keep their height and place only while the three
// agree.
constexpr int kSide = 16;
constexpr int kGap = 10;
constexpr double kTileAspect = 0.62;  // width / height

using collector_frame::runDetached;
using collector_frame::setInk;

QLabel *keyedText(const QString &text, const QFont &font, const QColor &colour, const QString &key = {})
{
    return collector_frame::plainLabel(text, font, colour, key);
}

// The new children of a shown `holder` shown now, not by their layout's queued show a turn later: the
// page is laid out with them in the turn that made them, and is not laid out again in the next.
void showNow(QWidget *holder)
{
    // In a hidden holder nothing needs doing, as the children appear along with it. In a shown
    // one, a widget added later stays hidden until it is shown itself.
    if (!holder->isVisible())
        return;
    for (QWidget *child : holder->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        // A child that was already shown or hidden by an explicit call keeps that choice, so one
        // hidden on purpose is not brought up here.
        if (!child->testAttribute(Qt::WA_WState_ExplicitShowHide))
            child->show();
    }
}

// The width of one tile once both margins and the gaps between columns are taken off: 390 wide
// with 4 columns is (390 - 32 - 30) / 4 = 82. Integer division leaves any remainder at the right
// edge, and the floor of 1 keeps a page too narrow for its margins from giving a zero or negative
// size.
int tileWidth(int width, int columns)
{
    return std::max(1, (width - 2 * kSide - (columns - 1) * kGap) / columns);
}

// A section's header line: caret, then "HAVE  ·  12"; a tap folds or opens it.
class SectionHeader final : public QWidget {
public:
    SectionHeader(const QString &key, const QString &text, bool folded, std::function<void()> onTap)
        : _onTap(std::move(onTap))
    {
        setObjectName(u"collector-group-"_s + key);
        setAccessibleName(text);
        setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(kSide, 10, kSide, 6);
        row->setSpacing(6);
        auto *caret = new QLabel(folded ? u"chevron_right"_s : u"expand_more"_s);
        caret->setObjectName(u"collector-group-caret"_s);
        caret->setFont(kit::icons(18));
        setInk(caret, kit::kInk55);
        row->addWidget(caret);
        row->addWidget(keyedText(text.toUpper(), kit::mono(11, 600), kit::kInk55, u"collector-group-text"_s), 1);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The widget pressed also gets the release when the pointer has moved off it, so the rect
        // test lets a user cancel a tap by dragging away.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap)
            _onTap();
    }

private:
    // May be empty, which makes a tap do nothing. _gridRow passes one that goes through _later,
    // because the rebuild it leads to replaces this header while its own mouse event would still
    // be running.
    std::function<void()> _onTap;
};

// A grey box with centred small text: a cell without a picture, or one whose picture cannot be had.
QWidget *greyBox(const QString &text, const QFont &font, const QString &key)
{
    auto *box = new QLabel(text);
    box->setObjectName(key);
    // The text can come from card data, so it is shown literally and never read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setAlignment(Qt::AlignCenter);
    box->setFont(font);
    box->setAutoFillBackground(true);
    QPalette palette = box->palette();
    palette.setColor(QPalette::Window, kit::kRaised);
    palette.setColor(QPalette::WindowText, kit::kThumbInk);
    box->setPalette(palette);
    // Clicks go through to the tile beneath, which does the tap handling.
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    return box;
}

// The green frame around a cell held in every finish. It lies over the picture as a widget of its
// own and lets the mouse through, so it does not take the tile's taps.
class Outline final : public QWidget {
public:
    explicit Outline(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(u"collector-all-outline"_s);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(kit::kOk, 2));
        p.setBrush(Qt::NoBrush);
        // A 2 wide pen is centred on its path, so the rectangle is drawn 1 in from each edge and
        // the whole stroke stays inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
};

// One cell of the grid: its picture (greyed unless lit), the held outline and copy badge, then
// "#<number> <name>" and the price of the unit it stands for.
class CellTile final : public QWidget {
public:
    // Builds the tile once, with fixed geometry and no layout; a changed standing or sort needs a
    // new tile. The height covers the picture and the text lines but not the gap below. Unit 0
    // stands for the cell as a whole, while another index picks that unit's picture, price and
    // label.
    CellTile(const CollectorCell &cell, const CellStatus &status, qsizetype unit, bool byPrice, int decodePx, int width,
        int height, std::function<void()> onTap)
        : _onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
        resize(width, height);
        const auto light = collector_tiles::_cellLight(cell, status, unit, byPrice);
        _lit = light.lit;
        const CollectorState state = status.state();
        // Room for the two text lines: the name takes 2 to 17 below the picture and the price 17
        // to 31, so both fit in 32. A change to either line's geometry below has to keep within
        // this.
        constexpr int kTexts = 32;
        const int pictureHeight = std::max(1, height - kTexts);
        const std::optional<QString> address = unit != 0 ? cell.imageOfUnit(unit) : cell.image;
        // No address and an empty one are treated alike: the set code and number stand in for the
        // picture. An address whose picture cannot be had shows the other grey box, the one passed
        // to TdArt below.
        if (!address || address->isEmpty()) {
            _picture = greyBox(cell.code + u"\n#"_s + cell.number, kit::font(9), u"collector-cell-code"_s);
        } else {
            auto *loader = new QWidget;
            auto *middle = new QVBoxLayout(loader);
            middle->addWidget(new PixelLoader(22), 0, Qt::AlignCenter);
            auto *art = new TdArt(*address, width, pictureHeight, decodePx, TdArt::Fit::cover, true, loader,
                greyBox(u"image"_s, kit::icons(20), u"collector-cell-nopicture"_s));
            art->setObjectName(u"collector-cell-art"_s);
            collector_tiles::greyArt(art, TdArt::Fit::cover, !_lit);
            _picture = art;
        }
        // The picture becomes a child before the outline and the badge do. Later siblings stack
        // above earlier ones, so making it last would cover both.
        _picture->setParent(this);
        _picture->setGeometry(0, 0, width, pictureHeight);
        _picture->setAttribute(Qt::WA_TransparentForMouseEvents);
        QPainterPath corners;
        corners.addRoundedRect(QRectF(0, 0, width, pictureHeight), 6, 6);
        // Cuts the picture's corners with the same radius of 6 that Outline draws, so no square
        // corner sticks out beyond the green frame. A mask works in whole pixels, hence the
        // conversion to an integer polygon.
        _picture->setMask(QRegion(corners.toFillPolygon().toPolygon()));
        if (state == CollectorState::all)
            (new Outline(this))->setGeometry(0, 0, width, pictureHeight);
        // A single copy gets no badge; the number appears from two on. The badge is sized to its
        // text first, as its place is measured back from the right edge.
        if (light.count > 1) {
            auto *badge = new QLabel(u"×"_s + QString::number(light.count), this);
            badge->setObjectName(u"collector-cell-badge"_s);
            badge->setFont(kit::font(10, 700));
            badge->setStyleSheet(u"QLabel { background: rgba(22,24,38,220); color: #E9E9ED; border-radius: 6px; "
                                 "padding: 1px 5px; }"_s);
            badge->adjustSize();
            badge->move(width - badge->width() - 4, 4);
        }
        auto *name = keyedText(u"#"_s + cell.number + u' ' + cell.name, kit::font(10, 500),
            _lit ? kit::kInk : kit::kInk42, u"collector-cell-name"_s);
        name->setParent(this);
        name->setGeometry(0, pictureHeight + 2, width, 15);
        // Stays null when the unit is negative or past the end, as with unit 0 of a cell that has
        // no units. The sign is tested before the cast, since a negative index would turn into a
        // huge size_t. The price line is then made from no price at all.
        const CollectorUnit *shown
            = unit >= 0 && size_t(unit) < cell.units.size() ? &cell.units[size_t(unit)] : nullptr;
        QString price = collector_tiles::_money(shown ? shown->priceUsd() : std::nullopt);
        if (unit != 0 && shown && !shown->label.isEmpty())
            price += u" · "_s + shown->label;
        auto *priceLine = keyedText(price, kit::font(9.5), kit::kInk42, u"collector-cell-price"_s);
        priceLine->setParent(this);
        priceLine->setGeometry(0, pictureHeight + 17, width, 14);
        for (QLabel *label : {name, priceLine})
            label->setAttribute(Qt::WA_TransparentForMouseEvents);

        QString spoken = cell.name + u", number "_s + cell.number;
        // Sorted by price, a tile stands for one unit, so the spoken text names that unit and says
        // held or not. Sorted by number it stands for the whole cell, and the text tells all
        // finishes from some.
        if (byPrice) {
            if (unit != 0 && shown)
                spoken += u", "_s + shown->label;
            spoken += _lit ? u", held"_s : u", not in your binders"_s;
        } else {
            spoken += state == CollectorState::all ? u", held in every finish"_s
                : state == CollectorState::some    ? u", held in some finishes"_s
                                                   : u", not in your binders"_s;
        }
        setAccessibleName(spoken);
    }
    bool lit() const { return _lit; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap)
            _onTap();
    }

private:
    std::function<void()> _onTap;
    QWidget *_picture = nullptr;
    bool _lit = false;
};

}  // namespace

// --- state ---

CollectorSetScreenState::CollectorSetScreenState(std::shared_ptr<CollectorSet> set)
    : set(std::move(set))
{
}

// Picking the current sort again turns it round, and picking another starts it unreversed. Price,
// Price, Number from a fresh Number sort gives price, then price reversed, then number unreversed:
// the direction is not remembered per sort.
void CollectorSetScreenState::pickSort(CollectorSort next)
{
    if (sort == next) {
        reversed = !reversed;
    } else {
        sort = next;
        reversed = false;
    }
}

// Each limit belongs to the wider layout: 339 gives 3 columns, 340 gives 4, 600 gives 6 and 900
// gives 8. The result is at least 3, so callers can divide by it, even for a page that has no
// width yet.
int CollectorSetScreenState::columnsFor(int width)
{
    if (width < 340)
        return 3;
    if (width < 600)
        return 4;
    if (width < 900)
        return 6;
    return 8;
}

QString CollectorSetScreenState::percent(qsizetype owned, qsizetype total)
{
    // Rounds down, so 199 of 200 reads 99% and 100% appears only when owned reaches the total. The
    // product is taken in 64 bits because qsizetype is narrower on 32-bit platforms. A total of
    // zero gives 0% in place of a division by zero.
    const qint64 pct = total > 0 ? qint64(owned) * 100 / qint64(total) : 0;
    return QString::number(pct) + u'%';
}

std::optional<QString> CollectorSetScreenState::costLine(qsizetype missing, const CollectorMissingCost &cost)
{
    // With nothing missing, or no priced part to show a sum for, there is no line at all, and
    // _fillCountLine then leaves the label out.
    if (missing <= 0 || !cost.priced)
        return std::nullopt;
    return u"≈ "_s + money_headline::tdMoneyHeadline(cost.priced, cost.unpriced, cost.usd) + u" to finish"_s;
}

// Joins only the parts that exist, so a set without a year or code shows no stray separator. The
// game's label is added in every case.
QString CollectorSetScreenState::subtitle() const
{
    QStringList parts;
    if (set->year)
        parts.append(QString::number(*set->year));
    if (!set->code.isEmpty())
        parts.append(set->code);
    parts.append(binder_io::gameLabel(set->game));
    return parts.join(u" · "_s);
}

// Takes the filtered, searched and sorted cells from collectorView and, when grouped, deals them
// into held and missing without changing their order. The counts given to Have and Missing are
// those of the whole set: with 12 owned and a search that matches 3 of them, the header still says
// 12 above 3 tiles.
std::vector<CollectorSetScreenState::Section> CollectorSetScreenState::sections(const CollectorStanding &standing) const
{
    const std::vector<qsizetype> view = collector_data::collectorView(*set, standing, filter, query, reversed, sort);
    std::vector<Section> out;
    if (!grouped) {
        // The empty title tells _layOutGrid to make no header row. Without a header nothing can
        // fold this section.
        out.push_back({u"all"_s, QString(), qsizetype(view.size()), view});
        return out;
    }
    std::vector<qsizetype> held, rest;
    for (const qsizetype c : view) {
        // A cell with no status of its own counts as not held, so an index beyond the statuses
        // lands in Missing and is not read out of bounds.
        const bool has = c >= 0 && size_t(c) < standing.statuses.size() && standing.statuses[size_t(c)].copies() > 0;
        (has ? held : rest).push_back(c);
    }
    if (filter != CollectorFilter::missing)
        out.push_back({u"have"_s, u"Have"_s, standing.owned, std::move(held)});
    if (filter != CollectorFilter::have)
        out.push_back({u"missing"_s, u"Missing"_s, standing.total - standing.owned, std::move(rest)});
    return out;
}

// Strings the open sections together into the one order the cell viewer walks through, and notes
// where each begins. With 12 cells in Have and 30 in Missing, Missing starts at 12; with Have
// folded it starts at 0 and the held cells are not in the order.
CollectorSetScreenState::Flat CollectorSetScreenState::flat(const std::vector<Section> &sections) const
{
    Flat out;
    for (const Section &section : sections) {
        if (collapsed.contains(section.key))
            continue;
        out.starts.insert(section.key, qsizetype(out.order.size()));
        out.order.insert(out.order.end(), section.cells.begin(), section.cells.end());
    }
    return out;
}

std::optional<QString> CollectorSetScreenState::emptyText(const std::vector<Section> &sections) const
{
    // Folded sections are looked at too, so folding everything leaves the headers on the page and
    // does not bring up the message.
    for (const Section &section : sections) {
        if (!section.cells.empty())
            return std::nullopt;
    }
    const QString trimmed = query.trimmed();
    // A search is named first as the reason, before the filter: an unmatched search under the
    // missing filter must not claim that the set is complete.
    if (!trimmed.isEmpty())
        return u"No card in this set matches \""_s + trimmed + u"\"."_s;
    if (filter == CollectorFilter::missing)
        return u"Nothing missing — this set is complete."_s;
    return u"You hold nothing from this set yet."_s;
}

// --- the share sheet ---

CollectorShare::Present &CollectorShare::present()
{
    // Made once, at the first call, and handed out by reference, so that assigning to it changes
    // what _shareMissing opens from then on.
    static Present present = [](QWidget *context, QString title, QString text) {
        return presentSheet(context, std::move(title), std::move(text));
    };
    return present;
}

// Counts the lines that have a # as their very first character, so a heading is not counted: a
// title line followed by "#1 A" and "#2 B" gives 2. An indented # does not count, which ties this
// to the layout of the list's text.
qsizetype CollectorShare::printingsIn(const QString &text)
{
    qsizetype n = 0;
    for (const QStringView line : QStringView(text).split(u'\n'))
        n += line.startsWith(u'#') ? 1 : 0;
    return n;
}

QCoro::Task<void> CollectorShare::presentSheet(QWidget *context, QString title, QString text)
{
    // The sheet can outlast the page that opened it, so the page is held by a pointer that turns
    // null when it is deleted. Title and text are taken by value and live on in the coroutine.
    QPointer<QWidget> page = context;
    if (!page)
        co_return;
    const qsizetype printings = printingsIn(text);
    auto shown = theme::showTdSheet(
        [title, text, printings, page](KitModal &sheet, QVBoxLayout &body) {
            auto *heading = keyedText(title, kit::headline(), kit::kInk, u"collector-share-title"_s);
            heading->setWordWrap(true);
            body.addWidget(heading);
            auto *line = keyedText(QString::number(printings) + (printings == 1 ? u" printing"_s : u" printings"_s)
                    + u" — copy the list into a note or a message and take it to the table."_s,
                kit::body(), kit::kInk55, u"collector-share-line"_s);
            line->setWordWrap(true);
            body.addWidget(line);
            auto *box = new QPlainTextEdit(text);
            box->setObjectName(u"collector-share-text"_s);
            box->setReadOnly(true);
            // Set after setReadOnly, which itself resets the interaction flags and would drop
            // selection by keyboard.
            box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            box->setFont(kit::mono(12));
            box->setMaximumHeight(240);
            box->setLineWrapMode(QPlainTextEdit::NoWrap);
            box->setStyleSheet(
                u"QPlainTextEdit { background: %1; color: #E9E9ED; border: 1px solid %2; "
                "border-radius: 8px; }"_s.arg(kit::kSurface.name(), kit::kHairline.name(QColor::HexArgb)));
            body.addWidget(box);
            QPointer<KitModal> layer = &sheet;
            auto *copy = new TdButton(
                u"Copy list"_s,
                [layer, page, text] {
                    // The text goes to the clipboard first, whatever has become of the sheet or
                    // page. The toast is put over the page, as the sheet is closing, and is left
                    // out when the page is gone.
                    QGuiApplication::clipboard()->setText(text);
                    if (layer)
                        layer->finish(std::nullopt);
                    if (page)
                        theme::tdToastOver(page, u"Missing list copied"_s);
                },
                TdButtonKind::primary, 48);
            copy->setObjectName(u"collector-share-copy"_s);
            body.addWidget(copy);
        },
        page);
    co_await std::move(shown);
}

// --- the page ---

CollectorSetScreen::ShowCell CollectorSetScreen::viewerShowCell()
{
    return [](CollectorSetScreen &page, std::vector<qsizetype> order, qsizetype position,
               std::shared_ptr<const CollectorStanding> standing, bool byPrice) {
        const std::shared_ptr<CollectorSet> &set = page.state().set;
        // Worked out in a statement of its own, before the call below moves the order away. Inside
        // that call's arguments it could run after the move and see an empty order.
        std::vector<qsizetype> units = _CellViewer::unitsFor(set->cells(), order, byPrice);
        runDetached(
            _CellViewer::open(&page, set, std::move(standing), std::move(order), std::move(units), byPrice, position));
    };
}

CollectorSetScreen::ShowCell &CollectorSetScreen::showCell()
{
    // Holds the viewer's opener by default. The reference lets it be replaced for all pages at
    // once, or emptied, which _showCell answers with an exception.
    static ShowCell show = viewerShowCell();
    return show;
}

CollectorSetScreen::CollectorSetScreen(BinderStore &store, std::shared_ptr<CollectorSet> set, QWidget *parent)
    : QWidget(parent)
    , _store(store)
    , _state(std::move(set))
{
    setObjectName(u"collector-set-page"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *share = new QToolButton;
    share->setObjectName(u"collector-share-missing"_s);
    share->setToolTip(u"Share the missing list"_s);
    share->setAccessibleName(u"Share the missing list"_s);
    share->setText(u"ios_share"_s);
    share->setFont(kit::icons(22));
    share->setAutoRaise(true);
    share->setFixedSize(40, 40);
    connect(share, &QToolButton::clicked, this, [this] { _shareMissing(); });
    _frame = new CollectorScaffold(_state.set->name, _state.subtitle(), {share}, nullptr, nullptr);
    layout->addWidget(_frame);
    // Needs _frame, as it ends by giving the header to it. The rebuild that closes this
    // constructor in turn needs the header's widgets, the grid and the message, so it has to stay
    // last.
    _buildHeader();

    // The page's own until the frame takes it: the loading view may come first.
    _body = new QWidget(this);
    // Until the frame takes it, the body is a child of the page outside its layout, and would
    // otherwise show on top of the frame when the page is shown.
    _body->hide();
    auto *column = new QVBoxLayout(_body);
    column->setContentsMargins(0, 0, 0, 0);
    // The column asks for its rows through these callbacks, which read _rows, _columns and
    // _sections at the time of the call. Those must therefore be up to date before reload, and any
    // change to them must be followed by one.
    _grid = new collector_frame::LazyColumn({
        .count = [this] { return int(_rows.size()); },
        .height =
            [this](int at, int width) {
                if (_rows[size_t(at)].header)
                    return 36;
                const int tile = tileWidth(width, _columns);
                // The same sum as in _gridRow, and the two must match or tiles are cut off or
                // spaced apart. At 390 wide with 4 columns a tile is 82 by 132, so a row is 142
                // high and the last one 166. A folded header that ends the list stays at 36.
                const int tall = int(std::round(tile / kTileAspect));
                // The last tile row carries the 24 that closes the list.
                const bool last = at + 1 == int(_rows.size());
                return tall + kGap + (last ? 24 : 0);
            },
        .make = [this](int at, int width) { return _gridRow(at, width); },
    });
    column->addWidget(_grid);
    _message = collector_frame::message(QString());
    column->addWidget(_message);
    rebuild();
}

CollectorSetScreen::~CollectorSetScreen() = default;

// Runs the change and the rebuild together at the next turn of the event loop. With the page as
// the timer's context, neither happens if the page is deleted first.
void CollectorSetScreen::_later(std::function<void()> change)
{
    // Out of the tapped control's own event: the controls are made again by the rebuild.
    QTimer::singleShot(0, this, [this, change = std::move(change)] {
        change();
        rebuild();
    });
}

void CollectorSetScreen::_buildHeader()
{
    auto *header = new QWidget;
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(kSide, 4, kSide, 6);
    column->setSpacing(6);

    QWidget *field = collector_frame::searchField(u"collector-card-search"_s, u"Search this set"_s, &_search);
    // The cast relies on searchField laying out its widget with a QHBoxLayout; the clear button
    // becomes the last item in that row.
    auto *fieldRow = static_cast<QHBoxLayout *>(field->layout());
    _clear = new QToolButton;
    _clear->setObjectName(u"collector-card-search-clear"_s);
    _clear->setText(u"close"_s);
    _clear->setFont(kit::icons(16));
    _clear->setToolTip(u"Clear search"_s);
    _clear->setAccessibleName(u"Clear search"_s);
    _clear->setAutoRaise(true);
    _clear->setVisible(false);
    fieldRow->addWidget(_clear);
    // Rebuilds at once and not through _later, since a rebuild leaves the search field in place.
    // The clear button only empties the field: this same signal then resets the query and the
    // grid.
    connect(_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        _state.query = text;
        rebuild();
    });
    connect(_clear, &QToolButton::clicked, this, [this] { _search->clear(); });
    column->addWidget(field);

    _countLine = new QWidget;
    column->addWidget(_countLine);

    auto *chipScroll = new QScrollArea;
    chipScroll->setObjectName(u"collector-chip-rail"_s);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setFixedHeight(38);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setWidgetResizable(true);
    chipScroll->viewport()->setAutoFillBackground(false);
    chipScroll->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"_s);
    _chips = new QWidget;
    _chips->setAutoFillBackground(false);
    auto *chipRow = new QHBoxLayout(_chips);
    chipRow->setContentsMargins(0, 4, 0, 4);
    chipRow->setSpacing(0);
    chipScroll->setWidget(_chips);
    column->addWidget(chipScroll);
    _frame->setHeader(header);
}

namespace {

// Up to this many binder rows of the game a book is warmed in the turn that opened the page.
constexpr qsizetype kWarmAtOnceRows = 5'000;

}  // namespace

// Tells whether the standing can be worked out now without a long pause, and starts the book's
// warming when it cannot. With no book or no homes there is nothing to warm, so the answer is yes.
// Otherwise a false means that a later turn will call rebuild again.
bool CollectorSetScreen::_standingReady(const std::shared_ptr<CollectorBook> &book)
{
    CollectorSet &set = *_state.set;
    const std::shared_ptr<CollectorHomes> homes = set._where();
    if (!book || !homes || set.standingKept(book) || book->placed(set.game, homes))
        return true;
    // One warming per book: rebuilds made in the meantime, by typing for instance, do not start
    // another. A newer book takes this place, and the coroutine of the older one sees that and
    // ends without touching the page.
    if (_warming.lock() != book) {
        _warming = book;
        // True only while runDetached is starting the coroutine. If the warming ends without ever
        // giving up the turn, the coroutine finds this still set and skips its rebuild, because
        // the rebuild that called this method is still running and goes on with the ready book.
        _startingWarm = true;
        // A large book starts warming at the next turn: this one has the page and its loading view to show.
        qsizetype rows = 0;
        if (const auto binders = _store.bindersShared()) {
            // Only binders of this set's game count towards the limit. Exactly 5,000 rows still
            // warm in this turn; 5,001 wait for the next.
            for (const auto &binder : *binders) {
                if (binder && binder->game() == set.game)
                    rows += qsizetype(binder->entries().size());
            }
        }
        const bool later = rows > kWarmAtOnceRows;
        const QPointer<CollectorSetScreen> self(this);
        // The lambda captures nothing and gets everything as parameters. Parameters are kept in
        // the coroutine's frame, while captures would belong to the lambda object, which is gone
        // by the time the coroutine resumes.
        collector_frame::runDetached(
            [](QPointer<CollectorSetScreen> self, std::shared_ptr<CollectorBook> book, QString game,
                std::shared_ptr<CollectorHomes> homes, bool later) -> QCoro::Task<void> {
                if (later) {
                    QCoro::Task<void> turn = collector_data::yieldTurn();
                    co_await turn;
                    if (!self)
                        co_return;
                }
                QCoro::Task<void> warming = book->warmThrough(std::move(game), std::move(homes));
                co_await warming;
                // A page gone, or waiting for a newer book, has nothing to do with this one.
                if (!self || self->_warming.lock() != book)
                    co_return;
                if (self->_startingWarm) {
                    self->_warming.reset();
                    co_return;
                }
                // The page is built at a turn of its own, not in the one of the warming's last slice.
                QCoro::Task<void> turn = collector_data::yieldTurn();
                co_await turn;
                if (!self || self->_warming.lock() != book)
                    co_return;
                // Cleared before the rebuild: should the book turn out not to be placed after all,
                // as with other homes by then, _standingReady can start a new warming and does not
                // take this finished one for one still running.
                self->_warming.reset();
                self->rebuild();
            }(self, book, set.game, homes, later));
        _startingWarm = false;
    }
    // A small book is warm before its warming first gives the event loop a turn.
    return book->placed(set.game, homes);
}

// Brings the whole page in line with _state and the binders. A ready book gives a new standing;
// one still warming leaves the old standing in use, so filters and sorting keep working; with
// neither, the loading view shows and the rest waits. The steps after that read _standing and need
// it set.
void CollectorSetScreen::rebuild()
{
    const std::shared_ptr<CollectorBook> book = CollectorBook::of(_store.bindersShared());
    if (_standingReady(book)) {
        _standing = _state.set->standing(book);
    } else if (!_standing) {
        // Put up once. Further rebuilds during the wait leave it as it is, while a search typed
        // meanwhile is kept in _state for the first real layout.
        if (!_frame->body())
            _frame->setBody(collector_frame::loading(u"Counting your copies…"_s));
        return;
    }
    // Otherwise the standing before stays until the book is warm.
    if (_frame->body() != _body) {
        // In place of the loading view the whole page paints: its rows wait for the turns after.
        _rowsLater = _frame->body() != nullptr;
        _frame->setBody(_body);
        _body->show();
    }
    // Comes before _fillCountLine, which prints this cost.
    _cost = collector_data::collectorMissingCost(*_state.set, *_standing);
    _clear->setVisible(!_state.query.isEmpty());
    _fillCountLine();
    _fillChips();
    _layOutGrid();
}

void CollectorSetScreen::_fillCountLine()
{
    // A widget takes no second layout while it has one, so the old one is deleted first. That does
    // not delete the widgets it arranged, hence the next line. It takes direct children only:
    // deeper ones die with their parents and would otherwise be deleted twice.
    delete _countLine->layout();
    qDeleteAll(_countLine->findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
    const qsizetype owned = _standing->owned, total = _standing->total, missing = total - owned;
    // An empty set has 0 of 0, which would pass the second test alone, so at least one cell is
    // needed to count as complete.
    const bool complete = total >= 1 && owned >= total;
    auto *column = new QVBoxLayout(_countLine);
    column->setContentsMargins(0, 2, 0, 0);
    column->setSpacing(6);
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    auto *count = keyedText(QString::number(owned) + u" / "_s + QString::number(total), kit::font(15, 600),
        complete ? kit::kOk : kit::kInk, u"collector-set-count"_s);
    count->setProperty("complete", complete);
    row->addWidget(count);
    row->addWidget(keyedText(u"· "_s + CollectorSetScreenState::percent(owned, total), kit::font(13), kit::kInk55,
        u"collector-set-percent"_s));
    row->addStretch(1);
    if (const auto cost = CollectorSetScreenState::costLine(missing, _cost)) {
        auto *costLabel = keyedText(*cost, kit::font(13, 500), kit::kInk55, u"collector-cost"_s);
        costLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(costLabel);
    }
    column->addLayout(row);
    // The test for zero keeps 0 / 0 from giving the bar a value that is not a number.
    column->addWidget(new collector_frame::Bar(
        total > 0 ? double(owned) / double(total) : 0.0, complete ? kit::kOk : kit::kAccent, 4));
    showNow(_countLine);
}

void CollectorSetScreen::_fillChips()
{
    auto *row = static_cast<QHBoxLayout *>(_chips->layout());
    // An item taken out belongs to the caller, so both it and its widget are deleted. Spacings and
    // the stretch have no widget, and deleting null does nothing. The chips go at once, which is
    // why their taps pass through _later.
    while (QLayoutItem *item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const qsizetype owned = _standing->owned, missing = _standing->total - _standing->owned;
    const auto filterChip = [this](CollectorFilter chip, const QString &key, const QString &label) {
        return collector_frame::railChip(
            key, label, [this, chip] { _later([this, chip] { _state.filter = chip; }); }, _state.filter == chip);
    };
    row->addWidget(filterChip(CollectorFilter::all, u"collector-filter-all"_s, u"All"_s));
    row->addWidget(filterChip(CollectorFilter::have, u"collector-filter-have"_s, u"Have "_s + QString::number(owned)));
    row->addWidget(
        filterChip(CollectorFilter::missing, u"collector-filter-missing"_s, u"Missing "_s + QString::number(missing)));
    row->addSpacing(10);
    row->addWidget(collector_frame::railChip(
        u"collector-sort-number"_s, u"Number"_s, [this] { _later([this] { _state.pickSort(CollectorSort::number); }); },
        _state.sort == CollectorSort::number, _state.reversed));
    // Hands on the opposite of the flag that Number does: with reversed false, Number passes false
    // and Price true.
    row->addWidget(collector_frame::railChip(
        u"collector-sort-price"_s, u"Price"_s, [this] { _later([this] { _state.pickSort(CollectorSort::price); }); },
        _state.sort == CollectorSort::price, !_state.reversed));
    row->addSpacing(10);
    row->addWidget(collector_frame::railChip(
        u"collector-group"_s, u"Group"_s, [this] { _later([this] { _state.grouped = !_state.grouped; }); },
        _state.grouped));
    row->addStretch(1);
    showNow(_chips);
}

void CollectorSetScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int columns = CollectorSetScreenState::columnsFor(width());
    // Only a new column count changes how cells are split into rows: going from 590 to 610 wide
    // moves from 4 to 6 columns and lays out again, while 610 to 700 does not. Before the first
    // standing there is nothing to lay out.
    if (columns != _columns && _standing) {
        _layOutGrid();
    } else {
        // The column makes its rows again at the new width; their pictures decode at it.
        _decodePx = thumb_cache::tdDecodePx(devicePixelRatioF(), double(width()) / _columns);
    }
}

void CollectorSetScreen::_layOutGrid()
{
    _columns = CollectorSetScreenState::columnsFor(width());
    // Uses the full page width per column, margins and gaps included, so pictures decode slightly
    // larger than their tile: 97.5 against 82 for 390 wide with 4 columns.
    _decodePx = thumb_cache::tdDecodePx(devicePixelRatioF(), double(width()) / _columns);
    _sections = _state.sections(*_standing);
    _flat = _state.flat(_sections);
    // The old rows hold indexes into the sections just replaced. They are dropped before the
    // layouts are activated below, where the column could ask for rows that no longer match.
    _rows.clear();
    const auto empty = _state.emptyText(_sections);
    if (empty)
        _message->findChild<QLabel *>(u"collector-message"_s)->setText(*empty);
    _message->setVisible(empty.has_value());
    _grid->setVisible(!empty.has_value());
    // Laid out now, while the grid has no rows: it then makes its rows in view once, at the size they
    // show at, not again when the layouts' queued requests give it its size.
    if (isVisible()) {
        // From the inside out: the count line just filled sets the header's height, the header the body's.
        for (QWidget *w = _countLine; w; w = w == this ? nullptr : w->parentWidget()) {
            // Some of the widgets on the way up may have no layout. The body is not on this path,
            // as it sits beside the header in the frame, so it is activated separately afterwards.
            if (w->layout())
                w->layout()->activate();
        }
        _body->layout()->activate();
    }
    if (!empty) {
        // The header row is added before the fold is checked, so that a folded section keeps the
        // line that opens it again. Cells are cut into runs of _columns: 14 cells in 4 columns
        // give rows starting at 0, 4, 8 and 12, the last with two tiles.
        for (int s = 0; s < int(_sections.size()); ++s) {
            const auto &section = _sections[size_t(s)];
            if (!section.title.isEmpty())
                _rows.push_back({s, true, 0});
            if (_state.collapsed.contains(section.key))
                continue;
            for (qsizetype i = 0; i < qsizetype(section.cells.size()); i += _columns)
                _rows.push_back({s, false, i});
        }
    }
    // The exchange uses the flag up, so only the first layout after the loading view puts its rows
    // off, and later reloads do not.
    _grid->reload(std::exchange(_rowsLater, false));
}

QWidget *CollectorSetScreen::_gridRow(int at, int width)
{
    const GridRow &row = _rows[size_t(at)];
    const auto &section = _sections[size_t(row.section)];
    if (row.header) {
        const bool folded = _state.collapsed.contains(section.key);
        const QString key = section.key;
        // The key is captured as a copy, since the rebuild that follows replaces _sections and any
        // reference into it. Removing it succeeds only if the section was folded, which makes the
        // one tap both fold and open.
        return new SectionHeader(key, section.title + u"  ·  "_s + QString::number(section.count), folded, [this, key] {
            _later([this, key] {
                if (!_state.collapsed.remove(key))
                    _state.collapsed.insert(key);
            });
        });
    }
    auto *line = new QWidget;
    const int tile = tileWidth(width, _columns);
    const int tall = int(std::round(tile / kTileAspect));
    const bool byPrice = _state.sort == CollectorSort::price;
    const auto &cells = _state.set->cells();
    // The start is there for any section whose cells are laid out, because _rows and _flat both
    // leave out the folded ones.
    const qsizetype start = _flat.starts.value(section.key, 0);
    for (int k = 0; k < _columns; ++k) {
        const qsizetype i = row.first + k;
        if (i >= qsizetype(section.cells.size()))
            break;
        const qsizetype c = section.cells[size_t(i)];
        const CollectorCell &cell = cells[size_t(c)];
        const qsizetype unit = byPrice ? cell.topUnitIndex() : 0;
        const qsizetype position = start + i;
        // The tap carries the place in _flat.order, not the cell's index, so the viewer opens in
        // the order the grid shows. The object name below uses the index in the set, which stays
        // the same through sorting and filtering.
        auto *view = new CellTile(cell, _standing->statuses[size_t(c)], unit, byPrice, _decodePx, tile, tall,
            [this, position] { _showCell(position); });
        view->setObjectName(u"collector-cell-"_s + QString::number(c));
        view->setParent(line);
        // Tiles are placed by hand, one tile and gap apart. With tiles of 82 the fourth starts at
        // 16 + 3 * 92 = 292 and ends at 374, which leaves the margin of 16 at 390 wide.
        view->move(kSide + k * (tile + kGap), 0);
    }
    return line;
}

void CollectorSetScreen::_showCell(qsizetype position)
{
    const ShowCell &show = showCell();
    if (!show)
        throw std::logic_error("CollectorSetScreen::showCell was never installed");
    show(*this, _flat.order, position, _standing, _state.sort == CollectorSort::price);
}

void CollectorSetScreen::_shareMissing()
{
    // Shares what the page currently shows: while a newer book is warming this is still the
    // standing before it. The list covers the whole set, regardless of the search, filter or
    // folded sections.
    const auto standing = _standing;
    // Nothing to share before the page knows what the binders hold.
    if (!standing)
        return;
    if (collector_data::collectorMissingPrintings(*_state.set, *standing).empty()) {
        theme::tdToastOver(this, u"Nothing missing — this set is complete"_s);
        return;
    }
    const QString text
        = collector_data::collectorMissingText(*_state.set, *standing, binder_io::gameLabel(_state.set->game));
    // The click handler cannot wait for the sheet to close, so the task runs detached. What it
    // needs is passed by value, except the page, which presentSheet guards itself.
    runDetached(CollectorShare::present()(this, u"Missing from "_s + _state.set->name, text));
}

}  // namespace tandrel
