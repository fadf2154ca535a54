// The request chip's mount point with its stack of carts, and the chip: when it shows, its texts and
// place, bound to the top cart.
#include "app/tray/request_overlay.h"

#include "app/binders/ops/binder_prices.h"
#include "app/market/cart/cart_service.h"
#include "app/recognition/core/timer_source.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/plural.h"
#include "app/shell/kit/theme_text.h"
#include "app/tray/cart_float.h"

#include <QChildEvent>
#include <QEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// Keeps a stack of request carts for the whole process and one chip widget that shows its top.
// Mounting and unmounting change the stack and then call _sync, which publishes the stack's size
// as the Tray's suppress depth and has the chip rebuild. The chip also rebuilds when its cart, the
// binder prices or the lift depth change, taking its texts and visibility from RequestFloatState.
// A tap opens the sheet for the cart bound at that moment.
std::vector<std::shared_ptr<RequestCart>> &cartStack()
{
    static std::vector<std::shared_ptr<RequestCart>> carts;
    return carts;
}

// Null stands for the system timers. The pointer is not owned, so a test's source must live until
// it is set back to null.
TimerSource *&sheetTimers()
{
    static TimerSource *timers = nullptr;
    return timers;
}

// The chip on the window: the top cart's count and money, a tap opens its sheet.
class RequestFloat final : public QWidget {
public:
    explicit RequestFloat(QWidget *root)
        : QWidget(root)
        , _root(root)
    {
        setObjectName(u"request-float"_s);
        _layout = new QVBoxLayout(this);
        _layout->setContentsMargins(0, 0, 0, 0);
        root->installEventFilter(this);
        _priceListener = BinderPrices::addListener([this] { rebuild(); });
        _liftListener = CartOverlay::liftDepth().addListener([this](const int &) { rebuild(); });
        rebuild();
    }
    // The listeners capture this, so each has to be removed before the chip goes, or a later
    // price, lift or cart change would call into a deleted widget.
    ~RequestFloat() override
    {
        if (_cart)
            _cart->removeListener(_cartListener);
        BinderPrices::removeListener(_priceListener);
        CartOverlay::liftDepth().removeListener(_liftListener);
        if (_root)
            _root->removeEventFilter(this);
    }
    Q_DISABLE_COPY_MOVE(RequestFloat)

    // Built again now, or right after the build under way.
    void rebuild()
    {
        // A change raised while building would replace the content halfway. It is put off to the
        // next event loop turn, and the timer is tied to this, so it is dropped if the chip dies
        // first.
        if (_rebuilding) {
            QTimer::singleShot(0, this, [this] { rebuild(); });
            return;
        }
        _rebuilding = true;
        _bind();
        if (_content) {
            // The old button may be the one whose signal led here, so it is deleted later. Hiding
            // it first takes it out of the layout and off the screen until then.
            _content->hide();
            _content->deleteLater();
            _content = nullptr;
        }
        const RequestFloatState state(_cart);
        if (state.shows())
            _buildChip(state);
        setVisible(_content != nullptr);
        _place();
        _raise();
        _rebuilding = false;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == _root) {
            if (event->type() == QEvent::Resize) {
                _place();
            } else if (event->type() == QEvent::ChildAdded) {
                // Pages opened later would cover the chip; sheets stay over it.
                auto *added = static_cast<QChildEvent *>(event)->child();
                if (!dynamic_cast<KitModal *>(added) && added != this)
                    _raise();
            }
        }
        // The base filter returns false, so the window still handles its own resize and child
        // events.
        return QWidget::eventFilter(watched, event);
    }

private:
    void _bind()
    {
        const std::shared_ptr<RequestCart> top = RequestOverlay::request();
        // Rebuilds mostly find the same cart on top; keeping its listener avoids removing and
        // adding it from within its own notification.
        if (top == _cart)
            return;
        if (_cart)
            _cart->removeListener(_cartListener);
        _cart = top;
        _cartListener = _cart ? _cart->addListener([this] { rebuild(); }) : 0;
    }
    void _buildChip(const RequestFloatState &state)
    {
        auto *chip = new QPushButton(this);
        chip->setObjectName(u"request-chip"_s);
        chip->setText(u"\u2709 "_s + state.countText() + u"\n"_s + state.moneyText());
        chip->setAccessibleName(state.accessibleLabel());
        chip->setCursor(Qt::PointingHandCursor);
        chip->setStyleSheet(u"QPushButton { background: %1; color: #15122b; border-radius: 14px; padding: 6px 12px;"
                            " font-weight: 600; }"_s.arg(kit::kAccent.name()));
        connect(chip, &QPushButton::clicked, this, [this] { _openSheet(); });
        _layout->addWidget(chip);
        _content = chip;
    }
    void _openSheet()
    {
        if (!_cart || _sheetOpen)
            return;
        // Set before the sheet starts, so a second tap while it is open does nothing.
        _sheetOpen = true;
        const QPointer<RequestFloat> self(this);
        // The lambda is gone once this statement ends, while the coroutine may still be waiting.
        // What it needs is therefore passed as parameters, which live in the coroutine's frame,
        // and not captured. The guarded pointer covers a chip deleted while its sheet is open.
        [](QPointer<RequestFloat> chip, QWidget *context, std::shared_ptr<RequestCart> cart) -> Detached {
            auto showing = request_overlay::showRequestSheet(context, std::move(cart));
            co_await std::move(showing);
            if (chip)
                chip->_sheetOpen = false;
        }(self, this, _cart);
    }
    void _place()
    {
        if (!_root || !_content)
            return;
        // The place comes from the Tray chip's own rule, fed with this button's size, so both
        // chips sit by the same reckoning.
        setGeometry(CartFloatState::chipRect(_root->size(), _content->sizeHint()));
    }
    // The chip goes above all its siblings first, then the open modals go above the chip; the
    // other order would leave it over the sheets.
    void _raise()
    {
        raise();
        for (KitModal *modal : KitModal::openOn(_root.data()))
            modal->raise();
    }

    QPointer<QWidget> _root;
    QVBoxLayout *_layout = nullptr;
    QWidget *_content = nullptr;
    std::shared_ptr<RequestCart> _cart;
    qint64 _cartListener = 0;
    qint64 _priceListener = 0;
    int _liftListener = 0;
    bool _rebuilding = false;
    bool _sheetOpen = false;
};

// The chip is a child of the window and dies with it. The guarded pointer then reads null, and the
// next mount with a window builds a new chip.
QPointer<RequestFloat> &floatEntry()
{
    static QPointer<RequestFloat> entry;
    return entry;
}

}  // namespace

// ---- the mount point ----

void RequestOverlay::mount(QWidget *context, std::shared_ptr<RequestCart> cart)
{
    if (!cart)
        return;
    // Stacked before the window is looked for, so a cart mounted without one still counts for the
    // Tray and can become the top later.
    cartStack().push_back(std::move(cart));
    _sync();
    if (floatEntry())
        return;
    QWidget *root = context ? context->window() : nullptr;
    if (!root)
        return;
    // The constructor rebuilds from the stack, which already holds the new cart, so no second
    // _sync is needed.
    floatEntry() = new RequestFloat(root);
}

void RequestOverlay::unmount(const std::shared_ptr<RequestCart> &cart)
{
    auto &carts = cartStack();
    if (!cart) {
        carts.clear();
    } else if (const auto last = std::find(carts.rbegin(), carts.rend(), cart); last != carts.rend()) {
        // Turns the reverse iterator into the forward one for the same element. With {a, b, a} and
        // cart a, the match is index 2, and stepping on once before base() gives index 2 again,
        // leaving {a, b}.
        carts.erase(std::next(last).base());
    }
    if (carts.empty() && floatEntry()) {
        // Gone a turn later: the call that got here may have come from inside the chip.
        floatEntry()->hide();
        floatEntry()->deleteLater();
        // Cleared at once, so chip() reads null, _sync leaves the dying widget alone, and a mount
        // in the same turn gets a fresh chip.
        floatEntry() = nullptr;
    }
    _sync();
}

std::shared_ptr<RequestCart> RequestOverlay::request()
{
    const auto &carts = cartStack();
    return carts.empty() ? nullptr : carts.back();
}

const std::vector<std::shared_ptr<RequestCart>> &RequestOverlay::stack()
{
    return cartStack();
}

QWidget *RequestOverlay::chip()
{
    return floatEntry().data();
}

binder_request::Panel RequestOverlay::panel()
{
    return {[](QWidget *context, std::shared_ptr<RequestCart> cart) { mount(context, std::move(cart)); },
        [](const std::shared_ptr<RequestCart> &cart) { unmount(cart); }};
}

TimerSource &RequestOverlay::timers()
{
    return sheetTimers() ? *sheetTimers() : TimerSource::system();
}

void RequestOverlay::setTimersForTest(TimerSource *timers)
{
    sheetTimers() = timers;
}

// The chip is deleted on the spot, not a turn later, so none of it reaches the next test. The lift
// depth is left as it is.
void RequestOverlay::_resetForTest()
{
    cartStack().clear();
    if (floatEntry())
        delete floatEntry().data();
    floatEntry() = nullptr;
    CartOverlay::suppressDepth().set(0);
}

void RequestOverlay::_sync()
{
    // The Tray's chip and panel give the request chip their place while any cart is mounted.
    CartOverlay::suppressDepth().set(int(cartStack().size()));
    // The rebuild binds the new top cart, or just refreshes when the top has not changed.
    if (floatEntry())
        floatEntry()->rebuild();
}

// ---- the chip's texts ----

bool RequestFloatState::shows() const
{
    // A cart can hold picks and still be empty here, when the share no longer offers their rows.
    return _cart && !_cart->isEmpty() && CartOverlay::liftDepth().value() < 1;
}

QString RequestFloatState::countText() const
{
    return _cart ? QString::number(_cart->count()) : u"0"_s;
}

QString RequestFloatState::moneyText() const
{
    // Unlike the sheet's headline, the chip never reads "—": only unpriced lines give "$0.00+".
    return _cart ? theme::tdMoneyHeadline(true, _cart->anyUnpriced(), _cart->total()) : u"$0.00"_s;
}

QString RequestFloatState::accessibleLabel() const
{
    return u"Your request: "_s + plural::countNoun(_cart ? _cart->count() : 0, u"card"_s) + u", "_s + moneyText();
}

}  // namespace tandrel
