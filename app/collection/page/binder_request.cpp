// The request panel's hook and a followed page's mount of its cart.
#include "app/collection/page/binder_request.h"

#include "app/diag/diag.h"
#include "app/platform/core/completion.h"
#include "app/share/request_cart.h"
#include "app/share/shared_with_me.h"

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::binder_request {

namespace {

// Made at first use with two empty functions, which is how it stays until a panel is installed.
Panel &panel()
{
    static Panel installedPanel;
    return installedPanel;
}

}  // namespace

void install(Panel p)
{
    panel() = std::move(p);
}

bool installed()
{
    // Both hooks are needed: a cart that could be mounted but not taken off would outlast its
    // page. Installing an empty panel makes this false again.
    return panel().mount && panel().unmount;
}

void requireInstalled()
{
    if (installed())
        return;
    Diag::log(u"shared: a followed share's page opened with no request panel installed"_s);
    throw std::logic_error("no request panel is installed for followed shares' pages");
}

// Clearing the flag tells a `start` still waiting for its cart that this object is gone. A cart
// already mounted is taken off here.
PageMount::~PageMount()
{
    *_alive = false;
    if (_cart && panel().unmount)
        panel().unmount(_cart);
}

void PageMount::start(QWidget *page, SharedWithMeStore &store, const QString &code)
{
    // The page checked for the panel when it was made.
    if (!installed())
        return;
    const SharedCopyPtr copy = store.byCode(code);
    if (!copy) {
        Diag::log(u"shared: no followed share of code "_s + code + u" for the page's request"_s);
        return;
    }
    // Everything the coroutine needs is a parameter, since parameters live in its frame, while a
    // capture would die with the temporary lambda at the first wait.
    [](PageMount *self, std::shared_ptr<bool> alive, QPointer<QWidget> page, SharedWithMeStore *store,
        SharedCopyPtr copy) -> Detached {
        std::shared_ptr<RequestCart> cart;
        try {
            auto opening = RequestCart::of(std::move(copy), store);
            cart = co_await std::move(opening);
        } catch (const std::exception &e) {
            Diag::log(u"shared: the page's request could not be opened: "_s + QString::fromUtf8(e.what()));
            co_return;
        }
        // The page may have closed while the picks were read.
        if (!*alive || !page || !cart || !installed())
            co_return;
        // Kept before mounting, so the destructor can unmount it.
        self->_cart = cart;
        panel().mount(page.data(), std::move(cart));
    }(this, _alive, QPointer<QWidget>(page), &store, copy);
}

}  // namespace tandrel::binder_request
