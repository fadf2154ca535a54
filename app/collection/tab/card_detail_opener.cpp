// The card page's openers: a tapped binder tile pages over the binder's tiles; a session row's picture
// opens the card as search opens a result.
#include "app/collection/tab/card_detail_opener.h"

#include "app/card_detail/page/card_detail_screen.h"
#include "app/collection/grid/binder_grid.h"
#include "app/collection/grid/card_move.h"
#include "app/scan_screen/sheets/row_sheet_widgets.h"
#include "app/share/request_cart.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel::card_detail_opener {

namespace {

// The buy picks of a followed share, as the card page asks for them.
class ShareCart final : public card_detail::RequestCartLink {
public:
    explicit ShareCart(std::shared_ptr<RequestCart> cart)
        : _cart(std::move(cart))
    {
    }
    qint64 add(const QString &rowKey) override { return _cart->add(rowKey); }
    qint64 addEntries(const BinderRows &copies) override { return _cart->addEntries(copies); }

private:
    std::shared_ptr<RequestCart> _cart;
};

// Does nothing when the request has no widget to open from, no binder or no rows. The request is
// taken by value, so it lives through the wait and its rows and printings can be moved into the
// page's arguments.
QCoro::Task<void> openTile(CardDetailRequest request)
{
    if (!request.context || !request.binder || request.rows.empty())
        co_return;
    CardDetailArgs args;
    args.store = request.store;
    args.binder = request.binder;
    args.entries = std::move(request.rows);
    args.startIndex = request.startIndex;
    args.browsing = request.stayOpen;
    args.sort = request.sort;
    args.stackMode = request.stackMode;
    args.printings = std::move(request.printings);
    // The prefix shared: marks the display binder of a followed copy. Its seven characters are cut
    // off and the rest is what the cart is looked up by, so shared:ABCD asks for ABCD. Without a
    // cart the page opens with no request link.
    const QString &id = request.binder->id();
    if (id.startsWith(u"shared:"_s)) {
        if (auto cart = RequestCart::peek(id.mid(7)))
            args.requestCart = std::make_shared<ShareCart>(std::move(cart));
    }
    auto opening = CardDetailScreen::open(request.context, std::move(args));
    co_await std::move(opening);
}

}  // namespace

// The picture hook keeps a reference to the store, so the store has to outlive the hooks or
// uninstall() has to run first.
void install(BinderStore &store)
{
    binder_grid::cardDetailOpener() = [](CardDetailRequest request) { return openTile(std::move(request)); };
    row_sheet::cardPageOpener() = [&store](QWidget *context, const ScanEntry &row) {
        QPointer<QWidget> guard(context);
        auto opening = card_detail::openFromSearch(context, store, row.result, row.game, row.finish);
        // The hook returns at once; the opening goes on by itself, tied to the widget it was
        // started from.
        QCoro::connect(std::move(opening), context, [] {});
    };
    card_detail::howManyAsk() = [](QWidget *context, BinderRows rows, QString title, QString verb) {
        return card_move::showHowManySheet(context, std::move(rows), std::move(title), std::move(verb));
    };
}

// Clears each hook that install() sets, so that none is left holding a store a test has destroyed.
void uninstall()
{
    binder_grid::cardDetailOpener() = {};
    row_sheet::cardPageOpener() = {};
    card_detail::howManyAsk() = {};
}

}  // namespace tandrel::card_detail_opener
