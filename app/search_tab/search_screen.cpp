// The Search tab's screen over its engine: what each body state shows, the result rows with their
// pictures and owned copies, the game download doors, and the trade tour.
#include "app/search_tab/search_screen.h"

#include "app/binders/store/binder_io.h"
#include "app/binders/store/binder_store.h"
#include "app/card_detail/page/card_detail_screen.h"
#include "app/collection/tab/collection_views.h"
#include "app/diag/diag.h"
#include "app/index/card_lookup.h"
#include "app/index/search_core.h"
#include "app/market/cart/cart_service.h"
#include "app/model/card/card_languages.h"
#include "app/model/json/packed_map_view.h"
#include "app/model/profiles/game_profiles.h"
#include "app/packs/install/game_packs.h"
#include "app/packs/magic/magic_pack.h"
#include "app/packs/magic/pack_printings.h"
#include "app/packs/magic/printings_index.h"
#include "app/search/pixel_loader.h"
#include "app/search_tab/add_game_flow.h"
#include "app/share/share_links.h"
#include "app/shell/coach/coach_marks_model.h"
#include "app/shell/coach/coach_target.h"
#include "app/shell/coach/tours.h"
#include "app/shell/coach/tutorial_prefs.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/page_stack.h"
#include "app/shell/kit/plural.h"
#include "app/shell/kit/reused_rows.h"
#include "app/shell/kit/theme.h"
#include "app/shell/kit/toasts.h"
#include "app/shell/window/share_open.h"
#include "app/shell/window/tandrel_shell.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// The order must match the order in which the constructor adds the pages to `_body` and the names
// listed in `body()`, since both work by plain index.
enum Page { kLoading, kIntro, kEmpty, kResults };

// A pack counts as a companion when it has a language of its own. Companions are left out of the
// scope line's names and of its pending count, so a language pack never reads as a separate game.
bool isCompanion(const QString &game)
{
    return card_languages::languageOfPack(game).has_value();
}

// Magic is named first whether or not the index lists it, so the loop skips "mtg" to avoid naming
// it twice. An index of "mtg", one companion pack and one other game gives two names: Magic and
// that other game.
QString scopeNames(const QStringList &indexedGames)
{
    QStringList out {u"Magic"_s};
    for (const QString &game : indexedGames) {
        if (!isCompanion(game) && game != u"mtg"_s)
            out << binder_io::gameLabel(game);
    }
    return out.join(u" · "_s);
}

QString searchMoney(double value)
{
    return u"$"_s + QString::number(value, 'f', 2);
}

// A result row's box: a 1 px border with corners of 10, in the accent colour for a routed hit. Drawn
// here rather than by a style sheet, which would restyle every label of every row as it is filled.
class SearchRowFrame final : public QFrame {
    // The border's corners reach this far in from each side.
    static constexpr int kCorner = 11;

public:
    // A tap on the row outside its check box.
    std::function<void()> onTap;

    // Repaints only on a real change, because `_fill` calls this for a row whenever it is filled
    // again, mostly with the same value.
    void setRouted(bool routed)
    {
        if (routed != _routed) {
            _routed = routed;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // A paint inside the border (a picture loading, a text changed) leaves the border alone: the
        // loaders of every row in view paint each frame while their pictures come.
        const QRect r = rect();
        // The two bands form a cross that leaves out the 1 px edges and the four corner squares.
        // For a row of 200 x 60 they cover x 11 to 188 by y 1 to 58, and x 1 to 198 by y 11 to 48.
        // A paint that lies wholly within the cross touches no border pixel.
        const QRegion inside
            = QRegion(r.adjusted(kCorner, 1, -kCorner, -1)) + QRegion(r.adjusted(1, kCorner, -1, -kCorner));
        if ((event->region() - inside).isEmpty())
            return;
        // Four straight lines and the corners of a small rounded box drawn once: stroking the whole
        // rounded rectangle of a wide row costs more than painting all of its texts.
        QPainter p(this);
        const QColor ink = _routed ? kit::kAccent : kit::kHairline;
        // Below 22 px in either direction the corner pieces would overlap and the straight edges
        // would get a negative length, so the border of such a box is stroked whole.
        if (r.width() < 2 * kCorner || r.height() < 2 * kCorner) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(ink, 1));
            p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
            return;
        }
        const QPixmap &corners = _corners(ink, devicePixelRatioF());
        const int c = kCorner;
        const int w = r.width();
        const int h = r.height();
        // The source rectangle of `drawPixmap` counts the pixmap's own pixels while the target
        // counts logical ones, so only the source is scaled. At a ratio of 2 a corner is read as
        // 22 x 22 pixels and drawn as 11 x 11.
        const qreal px = corners.devicePixelRatio();
        const auto corner = [&](int x, int y, int fromX, int fromY) {
            p.drawPixmap(QRectF(x, y, c, c), corners, QRectF(fromX * px, fromY * px, c * px, c * px));
        };
        corner(0, 0, 0, 0);
        // The right and bottom pieces start at 12 in the 23 px box: 0 to 10 is one corner, 11 is
        // the spare middle pixel, and 12 to 22 is the opposite corner.
        corner(w - c, 0, c + 1, 0);
        corner(0, h - c, 0, c + 1);
        corner(w - c, h - c, c + 1, c + 1);
        p.fillRect(QRect(c, 0, w - 2 * c, 1), ink);
        p.fillRect(QRect(c, h - 1, w - 2 * c, 1), ink);
        p.fillRect(QRect(0, c, 1, h - 2 * c), ink);
        p.fillRect(QRect(w - 1, c, 1, h - 2 * c), ink);
    }
    // The tap counts on release and only if the pointer is still within the row, so pressing and
    // then dragging off cancels it. Clicks on the check box are taken by that button and do not
    // arrive here.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        QFrame::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap)
            onTap();
    }

private:
    // The border of a box one pixel wider than two corners, in `ink`, at the screen's pixel ratio.
    static const QPixmap &_corners(const QColor &ink, qreal ratio)
    {
        static QHash<QString, QPixmap> made;
        const QString key = ink.name(QColor::HexArgb) + u'@' + QString::number(ratio);
        auto found = made.find(key);
        if (found == made.end()) {
            const int side = 2 * kCorner + 1;
            QPixmap box(QSize(side, side) * ratio);
            box.setDevicePixelRatio(ratio);
            box.fill(Qt::transparent);
            QPainter p(&box);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(ink, 1));
            p.setBrush(Qt::NoBrush);
            // The 1 px pen is centred on its path, so the half pixel inset keeps the stroke inside
            // the box. With a radius of 10 the curve ends at 10.5, which is why a corner piece of
            // 11 px holds all of it.
            p.drawRoundedRect(QRectF(0, 0, side, side).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
            p.end();
            found = made.insert(key, box);
        }
        return *found;
    }

    bool _routed = false;
};

// The Tray check box of a row: a 36 x 40 tap area around a 20 x 20 rounded box, filled green with a dark
// check mark while the card is in the Tray, an empty faint frame otherwise.
class CartCheck final : public QAbstractButton {
public:
    CartCheck()
    {
        setObjectName(u"search-row-cart"_s);
        setCheckable(true);
        setFixedSize(36, 40);
        setCursor(Qt::PointingHandCursor);
        // Focus by Tab alone means a click on the box does not take the keyboard away from the
        // search field.
        setFocusPolicy(Qt::TabFocus);
    }
    // The click toggles nothing itself: the Tray decides what the box shows.
    void nextCheckState() override { }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Centred in the tap area: (36 - 20) / 2 gives 8 and (40 - 20) / 2 gives 10.
        const QRectF box(8, 10, 20, 20);
        if (isChecked()) {
            p.setPen(Qt::NoPen);
            p.setBrush(kit::kOk);
            p.drawRoundedRect(box, 5, 5);
            QPen mark(kit::kPage, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            p.setPen(mark);
            p.setBrush(Qt::NoBrush);
            // With the box spanning 8 to 28 across and 10 to 30 down, the mark runs from (13, 20)
            // through (16.5, 24) to (23.5, 16).
            const QPointF tick[] = {{box.left() + 5, box.center().y()}, {box.left() + 8.5, box.bottom() - 6},
                {box.right() - 4.5, box.top() + 6}};
            p.drawPolyline(tick, 3);
        } else {
            p.setPen(QPen(kit::kInk55, 1.5));
            p.setBrush(Qt::NoBrush);
            // The inset is half the 1.5 px pen, so the empty frame has the same outer size as the
            // filled box.
            p.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 5, 5);
        }
    }
};

}  // namespace

// ---- pure texts ----

QString SearchScreen::scopeLine(const QStringList &indexedGames, const QSet<QString> &installed, bool loadStarted)
{
    int pending = 0;
    for (const QString &game : installed) {
        if (!isCompanion(game) && !indexedGames.contains(game))
            ++pending;
    }
    const QString list = scopeNames(indexedGames);
    if (pending == 0 && loadStarted && installed.isEmpty())
        return u"Searching "_s + list + u" — checking for installed game packs…"_s;
    if (pending == 0)
        return u"Searching every card in "_s + list;
    // With two ordinary games installed and one of them indexed, `pending` is 1 and the line ends
    // in "loading 1 more game…"; with neither indexed it is 2 and the plural is used.
    return u"Searching "_s + list + u" — loading "_s + QString::number(pending)
        + (pending == 1 ? u" more game…"_s : u" more games…"_s);
}

// The result follows the order of `kGameProfiles`, which decides the names `uninstalledLine`
// spells out and the game the Install button offers. Magic is judged by its own flag alone;
// another game counts as present once its pack is either loaded or installed, so one that is still
// loading is not offered for download.
QStringList SearchScreen::uninstalledGames(
    bool magicInstalled, const QStringList &loadedKeys, const QSet<QString> &installed)
{
    QStringList out;
    for (const GameProfile &profile : kGameProfiles) {
        const QString id = profile.id.toString();
        if (id == u"mtg"_s) {
            if (!magicInstalled)
                out << id;
        } else if (!loadedKeys.contains(id) && !installed.contains(id)) {
            out << id;
        }
    }
    return out;
}

// Names at most two games and counts the rest: three labels A, B and C read "A, B and 1 more
// aren't installed…". An empty list gives an empty text, which `noMatchLines` takes as no line at
// all.
QString SearchScreen::uninstalledLine(const QStringList &labels)
{
    if (labels.isEmpty())
        return {};
    if (labels.size() == 1)
        return labels[0] + u" isn't installed, so its cards can't be searched yet."_s;
    if (labels.size() == 2)
        return labels[0] + u" and "_s + labels[1] + u" aren't installed, so their cards can't be searched yet."_s;
    return labels[0] + u", "_s + labels[1] + u" and "_s + QString::number(labels.size() - 2)
        + u" more aren't installed, so their cards can't be searched yet."_s;
}

// One part for each binder holding the card, with its copies and their value. Three copies worth
// 4.5 in all, in a binder named Trades, read "Trades ×3 ($4.50)".
QString SearchScreen::ownedLine(const SearchOwned &owned)
{
    QStringList parts;
    for (const auto &[binder, rows] : owned.byBinder) {
        BinderRows list;
        // `BinderMoney` takes a list of mutable entries while the search holds const ones. The
        // cast only bridges the types for the two sums; nothing here writes to a row.
        for (const auto &row : rows)
            list.push_back(std::const_pointer_cast<BinderEntry>(row));
        parts << binder->name() + u" ×"_s + QString::number(BinderMoney::totalQty(list)) + u" ("_s
                + searchMoney(BinderMoney::totalValue(list)) + u')';
    }
    return parts.join(u"  ·  "_s);
}

// ---- the screen ----

void SearchActions::require() const
{
    if (!scanShareQr)
        throw std::invalid_argument("the Search tab needs the share QR scan screen (SearchActions::scanShareQr)");
}

SearchScreen::SearchScreen(BinderStore &store, SearchCardData data, TimerSource &timers, SearchGames games,
    SearchActions actions, QWidget *parent)
    : QWidget(parent)
    , _store(store)
    , _data(data)
    , _games(std::move(games))
    , _actions(std::move(actions))
{
    // Checked before any widget exists or the defaults are filled in, so a bad set of actions
    // leaves nothing half built.
    _actions.require();
    if (!_actions.shares)
        _actions.shares = &SharedWithMeStore::instance();
    setObjectName(u"search-tab"_s);
    // Has to come before the first `_redraw`, which calls these functions without testing whether
    // they are set.
    _fillDefaultGames();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(32, 24, 32, 20);
    column->setSpacing(10);

    _buildHeader(column);
    _buildScope(column);
    auto *bodyHolder = new QWidget;
    _body = new QStackedLayout(bodyHolder);
    // The pages go in by the order of `Page`; `_redraw` selects them by that number.
    _body->addWidget(_buildLoading());
    _body->addWidget(_buildIntro());
    _body->addWidget(_buildEmpty());
    _body->addWidget(_buildResults());
    column->addWidget(bodyHolder, 1);

    // `_redraw` reads `_state` and the labels, so the widgets are built first and the state is
    // started only after the pointer has been assigned. `_data` was copied in the initialiser
    // list, so moving `data` away here leaves the screen its own way to the loaded packs.
    _state = std::make_unique<SearchScreenState>(store, std::move(data), timers, [this] { _redraw(); });
    // `textChanged` also reports changes made by the clear button or from code, which `textEdited`
    // would miss, so the state's query follows the field in those cases too.
    connect(_field, &QLineEdit::textChanged, this, [this](const QString &text) { _state->onChanged(text); });
    _state->start();
    // Shows the right page at once, without relying on `start()` to have called back.
    _redraw();
    _field->setFocus();
}

// Fills in only the functions the caller left empty, reading the program's own pack services.
// `tabBuilder` passes an empty set and so gets all four; a caller can replace any of them to run
// the screen without those services.
void SearchScreen::_fillDefaultGames()
{
    if (!_games.installed)
        _games.installed = [] { return GamePacks::instance().installed; };
    if (!_games.loadStarted)
        _games.loadStarted = [] { return GamePacks::instance().loadStarted(); };
    if (!_games.loadedKeys)
        _games.loadedKeys = [] { return GamePacks::instance().packs.keys(); };
    if (!_games.magicInstalled)
        _games.magicInstalled = [] { return MagicPack::instance().onDisk || MagicPack::instance().preinstalled; };
}

void SearchScreen::_buildHeader(QVBoxLayout *column)
{
    auto *headerRow = new QHBoxLayout;
    _field = new QLineEdit;
    _field->setObjectName(u"search-field"_s);
    _field->setPlaceholderText(u"Card name, or set + number (\"fdn 3\")"_s);
    _field->setClearButtonEnabled(true);
    _field->addAction(QIcon(), QLineEdit::LeadingPosition);
    coach_target::registerTarget(u"trade.search"_s, _field);
    headerRow->addWidget(_field, 1);
    // The button handlers start coroutines that can outlast the screen, so they carry a guarded
    // pointer that turns null when the screen is destroyed.
    const QPointer<SearchScreen> self(this);
    auto *shared = new TdToolButton(u"group"_s, u"Shared binder"_s, u"Open a shared binder"_s, [self] {
        if (self)
            QCoro::connect(_openSharedBinder(self), self.data(), [] {});
    });
    shared->setObjectName(u"trade-open-shared"_s);
    coach_target::registerTarget(u"trade.shared"_s, shared);
    auto *scan = new TdToolButton(
        u"photo_camera"_s, u"Scan to Search"_s, u"Scan cards to search them; each lands in the Tray"_s, [self] {
            if (self)
                self->_scanIntoCart();
        });
    scan->setObjectName(u"trade-scan-to-tray"_s);
    coach_target::registerTarget(u"trade.scan"_s, scan);
    headerRow->addWidget(shared);
    headerRow->addWidget(scan);
    column->addLayout(headerRow);
}

void SearchScreen::_buildScope(QVBoxLayout *column)
{
    auto *scopeRow = new QHBoxLayout;
    _scope = kit::textLabel({}, kit::body(), kit::kInk55);
    _scope->setObjectName(u"search-scope"_s);
    scopeRow->addWidget(_scope, 1);
    // The holder stays for the life of the screen while `_redraw` swaps its contents between the
    // button and the downloading text. The tour's target is registered on the holder, so it
    // survives those swaps.
    auto *addHolder = new QWidget;
    addHolder->setObjectName(u"trade-add-game-holder"_s);
    new QHBoxLayout(addHolder);
    addHolder->layout()->setContentsMargins(0, 0, 0, 0);
    _addGameButton = addHolder;
    coach_target::registerTarget(u"trade.addGame"_s, addHolder);
    scopeRow->addWidget(addHolder);
    column->addLayout(scopeRow);
}

QWidget *SearchScreen::_buildLoading()
{
    auto *loading = new QWidget;
    auto *loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addStretch(1);
    loadingColumn->addWidget(new PixelLoader(24), 0, Qt::AlignHCenter);
    auto *loadingText = kit::textLabel(u"Loading the card catalog…"_s, kit::body(), kit::kInk55);
    loadingText->setObjectName(u"search-loading"_s);
    loadingColumn->addWidget(loadingText, 0, Qt::AlignHCenter);
    loadingColumn->addStretch(1);
    return loading;
}

QWidget *SearchScreen::_buildIntro()
{
    auto *intro = new QWidget;
    auto *introColumn = new QVBoxLayout(intro);
    introColumn->addStretch(1);
    introColumn->addWidget(
        kit::textLabel(u"⌕"_s, QFont(kit::headline().family(), 48), kit::kInk55), 0, Qt::AlignHCenter);
    auto *introTitle = kit::textLabel(u"Searching for a card or trading with a friend?"_s, kit::headline(), kit::kInk);
    introTitle->setObjectName(u"search-intro"_s);
    introColumn->addWidget(introTitle, 0, Qt::AlignHCenter);
    introColumn->addStretch(1);
    return intro;
}

QWidget *SearchScreen::_buildEmpty()
{
    auto *empty = new QWidget;
    auto *emptyColumn = new QVBoxLayout(empty);
    emptyColumn->addStretch(1);
    _noMatch = kit::textLabel({}, kit::headline(), kit::kInk);
    _noMatch->setObjectName(u"search-no-match"_s);
    _noMatch->setWordWrap(true);
    _noMatch->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(_noMatch);
    _missingLine = kit::textLabel({}, kit::body(), kit::kInk55);
    _missingLine->setObjectName(u"search-uninstalled"_s);
    _missingLine->setWordWrap(true);
    _missingLine->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(_missingLine);
    // Left empty here: `_redraw` puts the install button or the downloading state in it, depending
    // on which games are missing.
    _installPlace = new QWidget;
    _installLayout = new QVBoxLayout(_installPlace);
    emptyColumn->addWidget(_installPlace, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    return empty;
}

QWidget *SearchScreen::_buildResults()
{
    auto *results = new QWidget;
    auto *resultsColumn = new QVBoxLayout(results);
    resultsColumn->setContentsMargins(0, 0, 0, 0);
    _header = kit::textLabel({}, kit::body(), kit::kInk55);
    _header->setObjectName(u"search-results-header"_s);
    resultsColumn->addWidget(_header);
    _scroll = kit::scrollArea(nullptr, {.seeThrough = false, .sideways = true});
    _scroll->setObjectName(u"search-results"_s);
    _rowsHolder = new QWidget;
    _rows = new QVBoxLayout(_rowsHolder);
    _rows->setContentsMargins(0, 0, 0, 0);
    _rows->setSpacing(8);
    // The stretch takes up the spare height, so a short list sits at the top instead of spreading
    // over the whole area.
    _rows->addStretch(1);
    _scroll->setWidget(_rowsHolder);
    // `make` appends to `_rowPool`, and `fill` uses one number for both the pool and `_shown`:
    // result 4 is shown by pool row 4. This pairing lets the click handlers in `_newRow` find
    // their card from a fixed index.
    _reused = new ReusedRows(_scroll, _rows,
        {.make =
                [this] {
                    // The index is the pool's size before the new row is added, which is the
                    // position the row then takes.
                    _rowPool.push_back(_newRow(int(_rowPool.size())));
                    return static_cast<QWidget *>(_rowPool.back().frame);
                },
            .fill = [this](size_t at) { _fill(_rowPool[at], _shown[at]); },
            .retire = {}},
        this);
    resultsColumn->addWidget(_scroll, 1);
    return results;
}

SearchScreen::~SearchScreen()
{
    // The state's callback holds a plain `this`, so the state is shut down first, while the
    // screen's members still exist. Coroutines that resume later test `mounted()` before they use
    // it.
    _state->dispose();
}

void SearchScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Set before `_maybeTradeTour`, which gives up when the tab is not marked visible.
    _visible = true;
    // The Tray floats over the window from the Search tab too when it comes first.
    if (window())
        CartOverlay::mount(window());
    _maybeTradeTour();
}

void SearchScreen::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    _visible = false;
}

// Gives the name of the current page; the table is indexed by `Page` and has to keep its order.
QString SearchScreen::body() const
{
    static const QString pages[] = {u"loading"_s, u"intro"_s, u"empty"_s, u"results"_s};
    return pages[_body->currentIndex()];
}

QString SearchScreen::header() const
{
    return _header->text();
}
QString SearchScreen::scopeText() const
{
    return _scope->text();
}

QStringList SearchScreen::noMatchLines() const
{
    QStringList lines {_noMatch->text()};
    if (!_missingLine->text().isEmpty())
        lines << _missingLine->text();
    return lines;
}

// Reads only the rows filled for the current results. The pool can be larger, because rows are
// made ahead, and the ones beyond `filled()` do not belong to a result.
QList<QStringList> SearchScreen::rowTexts() const
{
    QList<QStringList> out;
    for (size_t i = 0; i < _reused->filled(); ++i) {
        const Row &row = _rowPool[i];
        out << QStringList {row.name->text(), row.under->text(), row.end->text()};
    }
    return out;
}

// Asked anew on each call instead of being stored, so an install that has finished is seen at the
// next redraw or when the add-game sheet asks.
QStringList SearchScreen::_missing() const
{
    return uninstalledGames(_games.magicInstalled(), _games.loadedKeys(), _games.installed());
}

// Brings the whole tab in line with the state and can be called at any time after construction.
// The scope line and the add-game place are updated first because they show above every page; then
// the first matching case picks the page: loading, intro, unanswered query, no match, results.
void SearchScreen::_redraw()
{
    const SearchScreenState &s = *_state;
    _scope->setText(scopeLine(s.indexedGames(), _games.installed(), _games.loadStarted()));

    // The add-game button, or its downloading state, made again only when that changes.
    QLayout *layout = _addGameButton->layout();
    // `_addGameMade` covers the first call, when both values are still unset and would compare
    // equal, leaving the holder empty.
    if (layout && (!_addGameMade || _addGameShows != _installing)) {
        _addGameMade = true;
        _addGameShows = _installing;
        // `takeAt` hands over the layout item but not its widget, so the two are removed
        // separately. `deleteLater` keeps the widget alive until control is back in the event
        // loop, so a rebuild begun from the button's own click does not destroy it in the middle
        // of its signal.
        while (QLayoutItem *item = layout->takeAt(0)) {
            if (item->widget())
                item->widget()->deleteLater();
            delete item;
        }
        if (_installing) {
            layout->addWidget(new PixelLoader(16));
            auto *text = kit::textLabel(u"Downloading…"_s, kit::body(), kit::kInk55);
            text->setObjectName(u"trade-add-game"_s);
            layout->addWidget(text);
        } else {
            auto *button = new TdButton(
                u"Add a game"_s, [this] { _addGame(); }, TdButtonKind::secondary, 36, std::nullopt, u"add"_s);
            button->setObjectName(u"trade-add-game"_s);
            layout->addWidget(button);
        }
    }

    if (s.loading()) {
        _body->setCurrentIndex(kLoading);
        return;
    }
    if (!_rowsPrepared) {
        // The rows a run shows are made while the tab waits for its first key, so typing only fills them.
        _rowsPrepared = true;
        _reused->prepare(size_t(SearchScreenState::kShown));
    }
    // Tested before the answer check below, so clearing the field brings the intro back at once
    // instead of waiting for a run.
    if (search_core::searchTerms(s.query()).isEmpty()) {
        _body->setCurrentIndex(kIntro);
        return;
    }
    // A keystroke leaves the body as it is until its run answers: the results shown stay, and no query
    // reads "No card matches" before it has been searched.
    if (s.resultsQuery() != s.query())
        return;
    if (s.results().empty()) {
        _noMatch->setText(
            u"No card matches \""_s + s.query().trimmed() + u"\" in "_s + scopeNames(s.indexedGames()) + u'.');
        const QStringList missing = _missing();
        QStringList labels;
        for (const QString &game : missing)
            labels << binder_io::gameLabel(game);
        _missingLine->setText(uninstalledLine(labels));
        // Built again on each pass through here, since the missing games, the download and the
        // query can all have changed since the last one.
        while (QLayoutItem *item = _installLayout->takeAt(0)) {
            if (item->widget())
                item->widget()->deleteLater();
            delete item;
        }
        if (!missing.isEmpty()) {
            if (_installing) {
                _installLayout->addWidget(new PixelLoader(20), 0, Qt::AlignHCenter);
                auto *text = kit::textLabel(
                    u"Downloading "_s + binder_io::gameLabel(*_installing) + u"…"_s, kit::body(), kit::kInk55);
                text->setObjectName(u"search-installing"_s);
                _installLayout->addWidget(text);
            } else {
                // A single missing game is named on the button and installed directly; with
                // several, the button opens the sheet to choose from. `game` is captured by value
                // because `missing` ends with this call.
                const bool one = missing.size() == 1;
                const QString game = missing.first();
                auto *button
                    = new TdButton(one ? u"Install "_s + labels.first() : u"Install games"_s, [this, one, game] {
                          if (one)
                              _installFromSearch(game);
                          else
                              _addGame();
                      });
                button->setObjectName(u"search-install"_s);
                _installLayout->addWidget(button);
            }
        }
        _body->setCurrentIndex(kEmpty);
        return;
    }
    // The total counts all matches, while the results may be cut to a first part: 80 results out
    // of 200 read "RESULTS · 200 · SHOWING FIRST 80". When all of them are shown, the second half
    // is left off.
    QString header = u"RESULTS · "_s + QString::number(s.total());
    if (qsizetype(s.results().size()) < s.total())
        header += u" · SHOWING FIRST "_s + QString::number(s.results().size());
    _header->setText(header);
    // The rows are filled before the page is switched, so it does not come up with the previous
    // query's rows.
    _fillRows();
    _body->setCurrentIndex(kResults);
}

void SearchScreen::_fillRows()
{
    const std::vector<SearchDoc> &results = _state->results();
    // Lists are the same when they hold the same ids in the same order. Comparing the sizes first
    // also keeps `_shown[i]` within range in the loop.
    bool same = results.size() == _shown.size();
    for (std::size_t i = 0; same && i < results.size(); ++i)
        same = results[i].id() == _shown[i].id();
    // A keystroke redraws under the last run's results: the rows stay. The same results under the same
    // query (a price, Tray or binder change) are filled again.
    if (same && _reused->filled() > 0 && _state->query() != _rowsQuery)
        return;
    _rowsQuery = _state->query();
    // Assigned before `show`, whose fill callback reads `_shown`. It is a copy, so clicks on a row
    // keep meaning the card the row displays even after the state has moved on to other results.
    _shown = results;
    // The rows are kept and filled again from the top (app/shell/reused_rows).
    _reused->show(_shown.size());
}

// Makes an empty row and connects its handlers once. They capture the index and not the `Row` or a
// card, so they stay right when the pool grows and when the row is filled with another result.
SearchScreen::Row SearchScreen::_newRow(int index)
{
    Row row;
    auto *frame = new SearchRowFrame;
    row.frame = frame;
    row.frame->setObjectName(u"search-row"_s);
    row.frame->setCursor(Qt::PointingHandCursor);
    row.line = new QHBoxLayout(row.frame);
    row.line->setContentsMargins(4, 6, 10, 6);
    // Row `index` of the pool always shows result `index` of the list shown.
    const QPointer<SearchScreen> self(this);
    frame->onTap = [self, index] {
        // A row beyond the filled ones may still exist in the pool, while `_shown` can be shorter
        // than its index.
        if (!self || size_t(index) >= self->_reused->filled())
            return;
        QCoro::connect(_open(self, self->_shown[size_t(index)]), self.data(), [] {});
    };
    row.cart = new CartCheck;
    // `clicked` comes from the user only; the `setChecked` in `_fill` does not emit it, so filling
    // a row cannot change the Tray.
    connect(row.cart, &QAbstractButton::clicked, this, [this, index] {
        if (size_t(index) < _reused->filled())
            _toggleCart(_shown[size_t(index)]);
    });
    row.line->addWidget(row.cart);
    row.thumb = new TdCardThumb(std::nullopt, QString(), std::nullopt, 34, 46, row.frame);
    // The key `_fill` would compute for no picture and no set label, which is what the new thumb
    // was made with. A first fill with neither therefore leaves it alone.
    row.thumbKey = u"\n0\n"_s;
    row.line->addWidget(row.thumb);
    auto *texts = new QVBoxLayout;
    auto *top = new QHBoxLayout;
    row.name = new RowLabel(kit::body(), kit::kInk);
    row.name->setObjectName(u"search-row-name"_s);
    top->addWidget(row.name, 1);
    row.tag = new GameTag(QString(), row.frame);
    top->addWidget(row.tag);
    texts->addLayout(top);
    row.under = new RowLabel(kit::body(), kit::kInk55);
    row.under->setObjectName(u"search-row-line"_s);
    row.under->setWordWrap(true);
    texts->addWidget(row.under);
    row.line->addLayout(texts, 1);
    row.end = new RowLabel(kit::body(), kit::kInk);
    row.end->setObjectName(u"search-row-end"_s);
    row.line->addWidget(row.end);
    return row;
}

// Gathers picture, set label and printing count from the catalogue, lets an owned copy override
// the picture, and then writes the texts. It must set every part that depends on the card, because
// the row may have shown a different one before.
void SearchScreen::_fill(Row &row, const SearchDoc &doc)
{
    std::optional<QString> picture;
    QString setLabel;
    int printings = 0;
    // A companion pack's card is tagged with the game it belongs to, while the pack lookups below
    // still go by the card's own `doc.game()`.
    const QString game = card_languages::packGameOf(doc.game());
    if (doc.game() == u"mtg"_s) {
        const QList<Printing> prints = PrintingsIndex::forName(doc.name());
        printings = int(prints.size());
        // Picture and set label come from the same printing, the first that has a picture. If none
        // has one, the first printing still supplies the label.
        for (const Printing &p : prints) {
            if (p.img && !p.img->isEmpty()) {
                picture = p.img;
                setLabel = p.set;
                break;
            }
        }
        if (!picture && !prints.isEmpty())
            setLabel = prints.first().set;
    } else {
        // Stays null while the card's pack is not among the loaded ones; the row then has no
        // catalogue picture and counts 0 printings.
        std::shared_ptr<const JsonMap> map;
        for (const auto &[key, cards] : _data.loadedPacks()) {
            if (key == doc.game()) {
                map = cards;
                break;
            }
        }
        if (map) {
            for (const QString &key : doc.keys()) {
                const ordered_json rows = (*map)[key];
                if (!rows.is_array())
                    continue;
                for (const ordered_json &r : rows) {
                    // Pack data is checked before use: rows that are too short, or whose name
                    // (field 1) or picture (field 3) is not text, are passed over, since `get`
                    // would throw on a wrong type.
                    if (!r.is_array() || r.size() < 6 || !r[1].is_string() || !r[3].is_string())
                        continue;
                    const QString name = QString::fromStdString(r[1].get<std::string>());
                    const QString img = QString::fromStdString(r[3].get<std::string>());
                    // Rows found under a key are matched by folded name as well, so another card's
                    // picture under the same key is not taken.
                    if (!img.isEmpty() && search_core::searchFold(name) == doc.folded()) {
                        picture = img;
                        break;
                    }
                }
                if (picture)
                    break;
            }
            printings = int(pack_printings::packPrintingsOf(doc.game(), *map, doc).size());
        }
        if (!doc.keys().isEmpty()) {
            const QString first = doc.keys().first();
            const qsizetype slash = first.indexOf(u'/');
            // The part before the slash serves as the label: "ab1/27" has its slash at 3 and gives
            // "AB1". A key without a slash, or starting with one, is used whole.
            setLabel = (slash > 0 ? first.left(slash) : first).toUpper();
        }
    }
    const auto owned = _state->owned().constFind(doc.id());
    // An entry may be present with a quantity of 0; that counts as not owned, the same test as in
    // `_isOwned`.
    const bool isOwned = owned != _state->owned().cend() && owned->quantity > 0;
    if (isOwned) {
        // A copy in a binder replaces the catalogue's picture and label together, so the row shows
        // a printing the user has. Copies without a picture leave the earlier choice in place.
        for (const auto &[binder, rows] : owned->byBinder) {
            for (const auto &row : rows) {
                if (row->card().img() && !row->card().img()->isEmpty()) {
                    picture = row->card().img();
                    setLabel = row->card().set();
                    break;
                }
            }
        }
    }

    row.frame->setProperty("docId", doc.id());
    // The cast holds because `_newRow` makes the frame of a row as a `SearchRowFrame`.
    static_cast<SearchRowFrame *>(row.frame)->setRouted(_state->routed(doc.id()));
    // The picture is made again only when it changes: a new one starts its download.
    const QString thumbKey = picture.value_or(QString()) + u'\n' + (picture ? u"1"_s : u"0"_s) + u'\n' + setLabel;
    if (row.thumbKey != thumbKey) {
        // Refilled in place: a new picture view would cost its own layout and first paint.
        row.thumb->setCard(picture, setLabel, std::nullopt);
        row.thumbKey = thumbKey;
    }
    row.name->setText(doc.name());
    row.tag->setText(binder_io::gameLabel(game));
    // The Tray is asked by game and name, not by printing, so the box is checked whichever
    // printing of the card lies in it.
    const bool inTray = CartService::instance().hasIdentity(_gameOf(doc), doc.name());
    row.cart->setChecked(inTray);
    row.cart->setAccessibleName(
        (inTray ? u"Remove "_s : u"Add "_s) + doc.name() + (inTray ? u" from the Tray"_s : u" to the Tray"_s));
    row.cart->setProperty("cardName", doc.name());
    row.under->setText(isOwned ? ownedLine(*owned)
                               : QString::number(printings) + (printings == 1 ? u" printing"_s : u" printings"_s)
                + u" — none in your binders"_s);
    row.end->setText(isOwned ? searchMoney(owned->value()) : u"›"_s);
}

// Opens the sheet to pick a game. The three callbacks give it the games still missing, bring the
// search index up to date and report the running download; each tests the guarded pointer, because
// an install can outlast the tab.
void SearchScreen::_addGame()
{
    const QPointer<SearchScreen> self(this);
    QCoro::connect(add_game::addGameThroughSheet(
                       this, [self] { return self ? self->_missing() : QStringList(); },
                       [self]() -> QCoro::Task<void> {
                           if (self)
                               co_await self->_state->ensureIndex();
                       },
                       [self](std::optional<QString> game) {
                           if (self)
                               self->_onInstallBusy(std::move(game));
                       }),
        this, [](std::optional<QString>) {});
}

// The same flow for a game already known, without the sheet; it is reached from the no-match page
// when a single game is missing.
void SearchScreen::_installFromSearch(const QString &game)
{
    const QPointer<SearchScreen> self(this);
    QCoro::connect(add_game::addGameFlow(
                       this, game,
                       [self]() -> QCoro::Task<void> {
                           if (self)
                               co_await self->_state->ensureIndex();
                       },
                       [self](std::optional<QString> busy) {
                           if (self)
                               self->_onInstallBusy(std::move(busy));
                       }),
        this, [](bool) {});
}

// `game` is the one being downloaded, or empty when none is. The redraw switches both the add-game
// place and the install place on the no-match page.
void SearchScreen::_onInstallBusy(std::optional<QString> game)
{
    _installing = std::move(game);
    _redraw();
}

void SearchScreen::_maybeTradeTour()
{
    // `_tourQueued` stays set from here until the tour has ended or was called off, so showing the
    // tab again in between does not start a second one.
    if (_tourQueued || !TutorialPrefs::instance().due(u"trade"_s) || !_visible)
        return;
    _tourQueued = true;
    const QPointer<SearchScreen> self(this);
    // Waits one turn of the event loop so the show event is finished before the tour begins. The
    // timer is tied to `this` and does not fire once the screen is gone.
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        // Tested again because that turn may have hidden the tab, started another tour or marked
        // this one as done. Clearing the flag lets the next show event try again.
        if (coachShowing().value() || !self->_visible || !self->isVisible()
            || !TutorialPrefs::instance().due(u"trade"_s)) {
            self->_tourQueued = false;
            return;
        }
        QCoro::connect(runTradeTour(QPointer<QWidget>(self.data()), TutorialPrefs::instance()), self.data(), [self] {
            if (self)
                self->_tourQueued = false;
        });
    });
}

// ---- results and tool buttons ----

QWidget *SearchScreen::rowOf(const QString &name) const
{
    for (size_t i = 0; i < _reused->filled(); ++i) {
        if (_shown[size_t(i)].name() == name)
            return _rowPool[i].frame;
    }
    return nullptr;
}

QAbstractButton *SearchScreen::cartCheckOf(const QString &name) const
{
    for (size_t i = 0; i < _reused->filled(); ++i) {
        if (_shown[size_t(i)].name() == name)
            return _rowPool[i].cart;
    }
    return nullptr;
}

// The game under which the Tray and the binders know the card: for a companion pack's card this is
// its main game, not the pack.
QString SearchScreen::_gameOf(const SearchDoc &doc)
{
    return card_languages::packGameOf(doc.game());
}

bool SearchScreen::_isOwned(const SearchDoc &doc) const
{
    const auto owned = _state->owned().constFind(doc.id());
    return owned != _state->owned().cend() && owned->quantity > 0;
}

// The Tray's contents decide the direction, not the check box, whose state does not change by
// itself on a click.
void SearchScreen::_toggleCart(const SearchDoc &doc)
{
    CartService &tray = CartService::instance();
    const QString game = _gameOf(doc);
    if (tray.hasIdentity(game, doc.name())) {
        tray.removeIdentity(game, doc.name());
        return;
    }
    // Without an entry nothing is added, and the toast says why the box stays empty.
    const std::shared_ptr<BinderEntry> entry = _cartEntry(doc);
    if (!entry) {
        theme::tdToastOver(this, u"No printing data for "_s + doc.name() + u" yet"_s);
        return;
    }
    tray.addEntry(*entry);
}

std::shared_ptr<BinderEntry> SearchScreen::_cartEntry(const SearchDoc &doc)
{
    // The lookup is dereferenced without a test, which is sound only because `_isOwned` has just
    // found the same id in the same map.
    if (_isOwned(doc))
        return search_screen::ownedCartEntry(*_state->owned().constFind(doc.id()));
    // Passing no list marks the card as Magic for `_unownedFaceEntry`; other games pass a list
    // even when it is empty.
    if (doc.game() == u"mtg"_s)
        return _unownedFaceEntry(doc, std::nullopt);
    return _unownedFaceEntry(doc, _packPrintings(doc));
}

std::shared_ptr<BinderEntry> SearchScreen::_unownedFaceEntry(
    const SearchDoc &doc, const std::optional<QList<Printing>> &printings)
{
    // A missing list means Magic, whose printings come from the index by name. An empty list is
    // different: it means a pack card for which no printings were found.
    const bool magic = !printings.has_value();
    const QList<Printing> list = magic ? PrintingsIndex::forName(doc.name()) : *printings;
    const search_screen::SheetPrice sheet = [](const QString &id) -> std::optional<double> {
        const CardLookup::PriceRowHook &hook = CardLookup::priceFor();
        // With no price source set the price is left unknown instead of being given as 0.
        if (!hook)
            return std::nullopt;
        return card_lookup::sheetPriceForFinish(hook(id), u"nonfoil"_s);
    };
    return search_screen::unownedFaceEntry(doc, _gameOf(doc), list, magic, sheet);
}

// Returns an empty list both when the card's pack is not loaded and when it has no printings for
// the card.
QList<Printing> SearchScreen::_packPrintings(const SearchDoc &doc) const
{
    for (const auto &[key, cards] : _data.loadedPacks()) {
        if (key == doc.game())
            return search_screen::packPrintingsFor(doc, cards);
    }
    return {};
}

// A static coroutine with its parameters by value: the screen can be destroyed and `_shown`
// replaced while the detail page is open, so neither `this` nor a reference to the result may be
// relied on after a wait.
QCoro::Task<void> SearchScreen::_open(QPointer<SearchScreen> self, SearchDoc doc)
{
    if (!self)
        co_return;
    // Taken now because the save after the page closes has to work even if the screen is gone by
    // then. The store must therefore outlive the screen.
    BinderStore &store = self->_store;
    const bool magic = doc.game() == u"mtg"_s;
    const std::optional<QList<Printing>> printings
        = magic ? std::nullopt : std::optional<QList<Printing>>(self->_packPrintings(doc));
    CardDetailArgs args;
    args.store = &store;
    args.startIndex = 0;
    args.printings = printings;
    args.stackMode = BinderStackMode::name;
    if (!self->_isOwned(doc)) {
        const std::shared_ptr<BinderEntry> entry = self->_unownedFaceEntry(doc, printings);
        if (!entry)
            co_return;
        const QString game = _gameOf(doc);
        const AddTarget target = search_screen::addTargetFor(store.binders(), game);
        // `front()` is used only when the target is the single binder of that game. In the other
        // two cases the page opens on a temporary binder, so browsing a card the user does not own
        // changes no real one.
        args.binder = target == AddTarget::only ? search_screen::bindersOfGame(store.binders(), game).front()
                                                : search_screen::temporaryBinder(game);
        args.entries = {entry};
        args.browsing = true;
        // With several binders to choose from, the question is put off until the page asks for a
        // target, so merely looking at a card does not raise it.
        if (target == AddTarget::ask)
            args.pickBinder = [self, game] { return _addTargetBinder(self, game); };
        auto opening = CardDetailScreen::open(self.data(), std::move(args));
        co_await std::move(opening);
    } else {
        const search_screen::OwnedOpen pick = search_screen::ownedOpenPick(*self->_state->owned().constFind(doc.id()));
        if (!pick.binder || !pick.row)
            co_return;
        args.binder = pick.binder;
        args.entries = {pick.row};
        args.browsing = false;
        auto opening = CardDetailScreen::open(self.data(), std::move(args));
        co_await std::move(opening);
        // Copies trashed on the page down to 0 leave the binder now.
        pick.binder->removeEmpty();
        auto saving = store.save();
        co_await std::move(saving);
    }
    // Runs for owned and unowned cards alike, since copies may have been added too. The owned
    // copies are read again before the search is repeated, so the new run works with current
    // quantities.
    if (self && self->_state->mounted()) {
        self->_state->refreshOwned();
        self->_state->rerun();
    }
}

// Resolves to the binder that is to receive the card, or to null when the sheet is dismissed or
// the screen is gone.
QCoro::Task<std::shared_ptr<Binder>> SearchScreen::_addTargetBinder(QPointer<SearchScreen> self, QString game)
{
    if (!self)
        co_return std::shared_ptr<Binder>();
    // Read anew, because binders may have been added or removed since the page was opened. The
    // local copy also keeps them alive and in the same order while the sheet is up, so the index
    // it answers with still points to the row that was tapped.
    const std::vector<std::shared_ptr<Binder>> binders = search_screen::bindersOfGame(self->_store.binders(), game);
    switch (search_screen::addTargetFor(binders, game)) {
    case AddTarget::throwaway:
        co_return search_screen::temporaryBinder(game);
    case AddTarget::only:
        co_return binders.front();
    case AddTarget::ask:
        break;
    }
    auto asking = theme::showTdSheet(
        [binders](KitModal &sheet, QVBoxLayout &body) {
            sheet.setObjectName(u"search-which-binder"_s);
            body.addWidget(kit::textLabel(u"Which binder?"_s, kit::headline(), kit::kInk));
            QPointer<KitModal> modal(&sheet);
            for (std::size_t i = 0; i < binders.size(); ++i) {
                const std::shared_ptr<Binder> &binder = binders[i];
                auto *row = new TdRow(
                    binder->name(), plural::countNoun(BinderMoney::totalQty(binder->entries()), u"card"_s), nullptr,
                    [modal, i] {
                        if (modal)
                            modal->finish(QVariant(static_cast<int>(i)));
                    },
                    u"collections_bookmark"_s, 56);
                row->setObjectName(u"search-pick-binder"_s);
                row->setAccessibleName(binder->name());
                body.addWidget(row);
            }
        },
        self.data());
    const std::optional<QVariant> answer = co_await std::move(asking);
    if (!answer)
        co_return std::shared_ptr<Binder>();
    const int index = answer->toInt();
    // An answer outside the list is treated like a dismissed sheet instead of being used as an
    // index.
    if (index < 0 || size_t(index) >= binders.size())
        co_return std::shared_ptr<Binder>();
    co_return binders[size_t(index)];
}

// Asks for a code first and opens the binder after. A dismissed sheet gives no code, and a screen
// closed in the meantime has nothing to open over; both end quietly.
QCoro::Task<void> SearchScreen::_openSharedBinder(QPointer<SearchScreen> self)
{
    if (!self)
        co_return;
    auto showing = search_tab::showOpenSharedBinderSheet(self.data(), self->_actions.scanShareQr);
    const std::optional<QString> code = co_await std::move(showing);
    if (!code || !self || !self->_state->mounted())
        co_return;
    auto opening = _pullAndOpenShared(self, *code);
    co_await std::move(opening);
}

QCoro::Task<void> SearchScreen::_pullAndOpenShared(QPointer<SearchScreen> self, QString code)
{
    if (!self)
        co_return;
    // `shares` is never null here: the constructor puts in the shared instance when the caller
    // gave none.
    auto opening = shell_share::open(self.data(), *self->_actions.shares, code);
    co_await std::move(opening);
}

void SearchScreen::_scanIntoCart()
{
    try {
        // Started before anything on screen changes, so if it throws, the open pages and the
        // current tab stay as they were.
        TradeScan::instance().start();
    } catch (const std::exception &e) {
        // Only a window without its scanner page gets here; the program always has one.
        Diag::log(u"trade scan: "_s + QString::fromUtf8(e.what()));
        return;
    }
    // The tab shows no page of its own: every page over the window goes, so the Scanner tab shows.
    if (PageStack *pages = PageStack::find(window())) {
        // Pops until the stack reports that nothing is left to pop.
        while (pages->pop()) { }
    }
    // Tab 1 is the Scanner tab. It is requested last, when no page covers the tabs any more.
    TandrelShellState::tabRequest().set(1);
}

namespace search_tab {

// Checks the actions now, not when the tab is first built. The returned function keeps its own
// copy and hands a copy to each screen it makes, so it can be called more than once; the caller
// takes the new widget, which is made without a parent.
TabBuilder tabBuilder(SearchActions actions)
{
    actions.require();
    return [actions](BinderStore &store, SearchCardData data, TimerSource &timers) -> QWidget * {
        return new SearchScreen(store, std::move(data), timers, {}, actions);
    };
}

}  // namespace search_tab
}  // namespace tandrel
