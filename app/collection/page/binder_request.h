// The request panel a followed share's binder page shows its buy picks in: the page mounts its
// request cart on it while it is open. The panel lives in a screen area above this one, so the
// program's entry installs it at start.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace tandrel {

class RequestCart;
class SharedWithMeStore;

namespace binder_request {

struct Panel {
    // Shows `cart` over the window of `context`, on top of the carts mounted before.
    std::function<void(QWidget *context, std::shared_ptr<RequestCart> cart)> mount;
    // Takes that cart off again (its last mount).
    std::function<void(const std::shared_ptr<RequestCart> &cart)> unmount;
};

void install(Panel panel);
bool installed();
// Throws std::logic_error (and logs) when no panel is installed: a followed page without it could
// take picks nobody sees.
void requireInstalled();

// One page's mount: opens the code's cart through `store`, mounts it once it is read (unless the
// page went meanwhile) and unmounts it when destroyed.
class PageMount final {
public:
    PageMount() = default;
    ~PageMount();
    PageMount(const PageMount &) = delete;
    PageMount &operator=(const PageMount &) = delete;

    // Nothing happens when the store does not follow the code (logged).
    void start(QWidget *page, SharedWithMeStore &store, const QString &code);
    const std::shared_ptr<RequestCart> &cart() const { return _cart; }

private:
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    std::shared_ptr<RequestCart> _cart;
};

}  // namespace binder_request

}  // namespace tandrel
