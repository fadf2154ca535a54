/*
 * Lists the binders being shared and, one level deeper, the requests that came in for one of them,
 * each of which can be put into the Tray. Both screens work alike: _load takes a new generation
 * number, shows a spinner, awaits the share client and lets _rebuild draw the column afresh from
 * _state. Stopping a share or coming back from its requests loads the list again. A request is
 * matched against the binder in the store twice, when its card is drawn and when it is added.
 */
#include "app/sharing/shared_binders_screen.h"

#include "app/market/cart/cart_service.h"
#include "app/search/pixel_loader.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/kit_label.h"
#include "app/shell/kit/page_stack.h"
#include "app/shell/kit/theme.h"
#include "app/shell/kit/toasts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

using namespace shared_binders_screen;

// The page's scrolling body; `list` is the column the page fills.
QScrollArea *scrollingBody(QVBoxLayout *&list, int margin)
{
    const kit::ScrollPage pageBody = kit::scrollPage({margin, margin, margin, margin}, 0);
    QScrollArea *scroll = pageBody.scroll;
    list = pageBody.column;
    return scroll;
}

void clearColumn(QVBoxLayout *list)
{
    // takeAt hands over the item, so it is deleted here; spacings and stretches have no widget and
    // go with it. Widgets wait for the event loop, as a click on one of them may have led here.
    while (QLayoutItem *item = list->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
}

// The spinner, or a dimmed line 40 px below the top.
void showLoadingOrLine(QVBoxLayout *list, bool loading, const QString &line, const QString &key)
{
    if (loading) {
        auto *spinner = new PixelLoader(24);
        spinner->setObjectName(u"share-list-loading"_s);
        list->addSpacing(40);
        list->addWidget(spinner, 0, Qt::AlignHCenter);
    } else {
        auto *label = kit::textLabel(line, kit::body(), kit::kInk55);
        label->setObjectName(key);
        label->setAlignment(Qt::AlignHCenter);
        list->addSpacing(40);
        list->addWidget(label);
    }
    list->addStretch(1);
}

// A list page's "Refresh": a new load of `screen` replaces the one shown.
template <typename Screen> QWidget *refreshButton(Screen *screen, const QString &key)
{
    // A press during a running load starts another one; the generation number in _load settles
    // which answer is shown.
    const QPointer<Screen> self(screen);
    auto *refresh = new TdButton(
        u"Refresh"_s,
        [self] {
            if (self)
                QCoro::connect(self->_load(), self.data(), [] {});
        },
        TdButtonKind::secondary, 36);
    refresh->setObjectName(key);
    return refresh;
}

// The page's back arrow takes it off the window's stack.
void backLeaves(QWidget *screen, TdScreen *page)
{
    QObject::connect(page->backButton(), &QAbstractButton::clicked, screen, [screen] {
        if (PageStack *stack = PageStack::find(screen->window()))
            stack->remove(screen);
    });
}

QLabel *dimmed(const QString &text, const QString &key)
{
    return kit::label(text, {.colour = kit::kInk55, .font = kit::caption(), .wrap = true, .name = key});
}

// One requested line: the card tile, name, set line with its status, "×N" and the price of what it gives.
QWidget *itemRow(const RequestStep &step)
{
    auto *row = new QWidget;
    row->setObjectName(u"request-line"_s);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 4);
    line->setSpacing(10);
    // have is empty where the plan found no copy for the line; the tile then gets no picture and
    // goes by the fields of the item.
    const std::optional<QString> img = step.have ? step.have->card().img() : std::nullopt;
    line->addWidget(new TdCardThumb(img, step.item.set, step.item.cn, 34, 46));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = new ShareTextLine(lineTitle(step), kit::rowTitle(), kit::kInk);
    title->setObjectName(u"request-line-title"_s);
    texts->addWidget(title);
    auto *detail = new ShareTextLine(lineDetail(step), kit::caption(), lineStatus(step) ? kit::kDanger : kit::kInk55);
    detail->setObjectName(u"request-line-detail"_s);
    texts->addWidget(detail);
    // The texts take the spare width and, as their lines ignore their own width hint, give way
    // first in a narrow row; quantity and price keep theirs.
    line->addLayout(texts, 1);
    auto *qty = kit::textLabel(u"×"_s + QString::number(step.item.qty), kit::body(), kit::kInk);
    qty->setWordWrap(false);
    qty->setObjectName(u"request-line-qty"_s);
    line->addWidget(qty);
    auto *price = kit::textLabel(linePrice(step), kit::body(), kit::kInk);
    price->setWordWrap(false);
    price->setObjectName(u"request-line-price"_s);
    // A fixed width with right alignment lines the prices up from row to row, whatever their
    // number of digits.
    price->setFixedWidth(64);
    price->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(price);
    return row;
}

}  // namespace

// --- SharedBindersScreen ---

SharedBindersScreen::SharedBindersScreen(BinderStore &store, ShareServices services, QWidget *parent)
    : QWidget(parent)
    , _store(store)
    , _services(services)
{
    _services.require();
    setObjectName(u"shared-binders-screen"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // Building the page also sets _list through scrollingBody, and _load draws into it, so this
    // must come before the first load.
    _page = new TdScreen(u"Shared binders"_s, scrollingBody(_list, 0), nullptr,
        {refreshButton(this, u"shared-binders-refresh"_s)}, this);
    column->addWidget(_page);
    backLeaves(this, _page);
    QCoro::connect(_load(), this, [] {});
}

QCoro::Task<void> SharedBindersScreen::_load()
{
    const QPointer<SharedBindersScreen> self(this);
    const qint64 generation = ++_state.generation;
    _state.loading = true;
    _rebuild();
    auto loading = _services.client->myShares();
    std::vector<MyShare> shares = co_await std::move(loading);
    // self is tested first because _state lies in the screen. If loads 5 and 6 overlap, the answer
    // to 5 finds generation 6 and is dropped, whichever comes first; it leaves loading untouched,
    // as that now belongs to load 6.
    if (!self || generation != _state.generation)
        co_return;
    _state.loading = false;
    _state.error.reset();
    _state.items = std::move(shares);
    _rebuild();
}

void SharedBindersScreen::_rebuild()
{
    clearColumn(_list);
    // Loading wins over an error, and an error over an empty list. During a reload the old items
    // and error are still in _state but are not drawn.
    if (_state.loading || _state.error || _state.items.empty()) {
        showLoadingOrLine(_list, _state.loading, _state.error.value_or(u"Nothing shared yet."_s),
            _state.error ? u"shared-binders-error"_s : u"shared-binders-empty"_s);
        return;
    }
    const QPointer<SharedBindersScreen> self(this);
    bool first = true;
    for (const MyShare &share : _state.items) {
        if (!first)
            _list->addWidget(new TdRule(kit::kHairline));
        first = false;
        auto *stop = new TdButton(
            u"Stop"_s,
            [self, share] {
                if (self)
                    QCoro::connect(self->_stop(share), self.data(), [] {});
            },
            TdButtonKind::secondary, 36);
        stop->setObjectName(u"shared-binder-stop"_s);
        auto *row = new TdRow(shareRowTitle(share), shareRowSubtitle(share), stop, [self, share] {
            if (self)
                QCoro::connect(self->_openRequests(share), self.data(), [] {});
        });
        row->setObjectName(u"shared-binder-"_s + share.code);
        _list->addWidget(row);
    }
    _list->addStretch(1);
}

// share comes by value because a coroutine keeps its parameters in its frame across the waits; a
// reference into _state.items would dangle once a reload replaces them.
QCoro::Task<void> SharedBindersScreen::_stop(MyShare share)
{
    const QPointer<SharedBindersScreen> self(this);
    auto stopping = shared_binders_screen::stopSharing(this, *_services.client, std::move(share));
    // The await stands before the self test in this condition, so self is read after the question
    // and the revoke are over. The list is reloaded only if the share was stopped.
    if (!(co_await std::move(stopping)) || !self)
        co_return;
    auto reloading = _load();
    co_await std::move(reloading);
}

QCoro::Task<void> SharedBindersScreen::_openRequests(MyShare share)
{
    const QPointer<SharedBindersScreen> self(this);
    auto pushing = shared_binders_screen::openShareRequests(this, _store, _services, std::move(share));
    co_await std::move(pushing);
    if (!self)
        co_return;
    auto reloading = _load();
    co_await std::move(reloading);
}

// --- SharedBinderRequestsScreen ---

SharedBinderRequestsScreen::SharedBinderRequestsScreen(
    MyShare share, BinderStore &store, ShareServices services, QWidget *parent)
    : QWidget(parent)
    , _share(std::move(share))
    , _store(store)
    , _services(services)
{
    _services.require();
    setObjectName(u"shared-binder-requests-screen"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _page = new TdScreen(_share.binderName.isEmpty() ? u"Requests"_s : _share.binderName, scrollingBody(_list, 14),
        nullptr, {refreshButton(this, u"shared-requests-refresh"_s)}, this);
    column->addWidget(_page);
    backLeaves(this, _page);
    QCoro::connect(_load(), this, [] {});
}

// Looked up by id at each use and not kept, so a binder deleted meanwhile gives null; planRequest
// and addedToast are told of that case. The shared pointer keeps a found binder alive while the
// caller works with it.
std::shared_ptr<Binder> SharedBinderRequestsScreen::_binder() const
{
    for (const auto &binder : _store.binders()) {
        if (binder->id() == _share.binderId)
            return binder;
    }
    return nullptr;
}

QCoro::Task<void> SharedBinderRequestsScreen::_load()
{
    const QPointer<SharedBinderRequestsScreen> self(this);
    const qint64 generation = ++_state.generation;
    _state.loading = true;
    _rebuild();
    auto loading = _services.client->requests(_share.code);
    ShareResult<std::vector<ShareRequest>> answer = co_await std::move(loading);
    if (!self || generation != _state.generation)
        co_return;
    _state.loading = false;
    if (answer.ok()) {
        _state.error.reset();
        _state.items = std::move(*answer.value);
    } else {
        _state.error = answer.error->message;
        // Requests from an earlier load go too, so once an answer is in, error and items are never
        // both filled.
        _state.items.clear();
    }
    _rebuild();
}

void SharedBinderRequestsScreen::_rebuild()
{
    clearColumn(_list);
    if (_state.loading || _state.error || _state.items.empty()) {
        showLoadingOrLine(_list, _state.loading, _state.error.value_or(u"No requests yet."_s),
            _state.error ? u"shared-requests-error"_s : u"shared-requests-empty"_s);
        return;
    }
    _list->setSpacing(10);
    for (size_t i = 0; i < _state.items.size(); ++i)
        _list->addWidget(_requestCard(_state.items[i], int(i)));
    _list->addStretch(1);
}

QWidget *SharedBinderRequestsScreen::_requestCard(const ShareRequest &request, int index)
{
    // The plan is made at every build: it follows the binder as it is now.
    const std::shared_ptr<Binder> binder = _binder();
    const RequestPlan plan = planRequest(binder.get(), request);
    auto *card = new QFrame;
    card->setObjectName(u"request-card-"_s + QString::number(index));
    // QLabel is a QFrame too, so a plain QFrame rule would draw a border round the labels in the
    // card as well. The selector names this one card, such as request-card-2, which is why the
    // object name is set first.
    card->setStyleSheet(u"QFrame#%1{border:1px solid %2;border-radius:8px;background:transparent;}"_s.arg(
        card->objectName(), kit::kHairline.name(QColor::HexArgb)));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);
    auto *header = new QHBoxLayout;
    auto *from = kit::textLabel(request.from.isEmpty() ? u"Someone"_s : request.from, kit::rowTitle(), kit::kInk);
    from->setObjectName(u"request-from"_s);
    header->addWidget(from, 1);
    auto *at = dimmed(share_sheet::formatShareDateMs(request.at), u"request-date"_s);
    at->setWordWrap(false);
    header->addWidget(at);
    column->addLayout(header);
    if (!request.note.isEmpty())
        column->addWidget(dimmed(request.note, u"request-note"_s));
    // Lines past kShownLines are not drawn but still count: moreLine and worthLine get the whole
    // plan, and adding to the Tray plans the full request again.
    for (size_t i = 0; i < plan.size() && i < size_t(kShownLines); ++i)
        column->addWidget(itemRow(plan[i]));
    if (const auto more = moreLine(plan))
        column->addWidget(dimmed(*more, u"request-more"_s));
    if (const auto worth = worthLine(plan))
        column->addWidget(dimmed(*worth, u"request-worth"_s));
    const QPointer<SharedBinderRequestsScreen> self(this);
    auto *add = new TdButton(
        u"Add to Tray"_s,
        [self, request] {
            if (self)
                self->_addToCart(request);
        },
        TdButtonKind::primary);
    add->setObjectName(u"request-add"_s);
    column->addWidget(add, 0, Qt::AlignLeft);
    return card;
}

// Plans again instead of using the plan the card was drawn from, so the Tray gets copies the
// binder has at the moment of the click, even if the card shows an older state.
void SharedBinderRequestsScreen::_addToCart(const ShareRequest &request)
{
    const std::shared_ptr<Binder> binder = _binder();
    const RequestPlan plan = planRequest(binder.get(), request);
    const BinderRows copies = trayCopies(plan);
    // Copies are counted by quantity and not by row: rows of 2 and 3 make added 5.
    qint64 added = 0;
    for (const auto &copy : copies)
        added += copy->qty();
    // An empty list is not passed on, but the toast still comes, with added at 0; its last
    // argument tells a binder that is gone from one that has nothing to give.
    if (!copies.empty())
        _services.tray->addAll(copies);
    theme::tdToastOver(this, addedToast(added, request.cardCount(), binder != nullptr));
}

namespace shared_binders_screen {

// True means the share was revoked and context is still there. False does not mean it is still
// shared: a revoke that succeeded after context had gone also gives false. client is held by
// reference across the waits and must outlive the task.
QCoro::Task<bool> stopSharing(QWidget *context, BinderShareClient &client, MyShare share)
{
    const QPointer<QWidget> screen(context);
    auto asking = theme::tdConfirm(context, u"\""_s + share.binderName + u"\" stops being viewable right away."_s,
        u"Yes, stop sharing"_s, u"Stop sharing?"_s);
    const bool yes = co_await std::move(asking);
    if (!yes || !screen)
        co_return false;
    auto stopping = client.revoke(share.code);
    const ShareResult<ShareDone> done = co_await std::move(stopping);
    if (!screen)
        co_return false;
    if (!done.ok()) {
        theme::tdToastOver(screen, done.error->message);
        co_return false;
    }
    theme::tdToastOver(screen, u"Stopped sharing \""_s + share.binderName + u"\""_s);
    co_return true;
}

QCoro::Task<void> openShareRequests(QWidget *context, BinderStore &store, ShareServices services, MyShare share)
{
    PageStack *stack = PageStack::of(context);
    if (!stack)
        co_return;
    auto pushing = stack->push(new SharedBinderRequestsScreen(std::move(share), store, services));
    co_await std::move(pushing);
}

QCoro::Task<void> openSharedBinders(QWidget *context, BinderStore &store, ShareServices services)
{
    PageStack *stack = PageStack::of(context);
    if (!stack)
        co_return;
    // A missing service makes the constructor throw; the task keeps the exception, and it surfaces
    // where the caller awaits.
    auto pushing = stack->push(new SharedBindersScreen(store, services));
    co_await std::move(pushing);
}

}  // namespace shared_binders_screen

}  // namespace tandrel
