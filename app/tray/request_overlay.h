// The floating request chip of a followed share's buy picks, in the Tray chip's place while a
// followed share's page is open, and the request sheet it opens: the lines with their steps and
// prices, the worth, the warnings of a share that can no longer take requests, and the send.
#pragma once

#include "app/collection/page/binder_request.h"
#include "app/share/request_cart.h"

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tandrel {

class TimerSource;

// The chip's mount point. Binder pages of followed shares opened over one another stack their
// carts; the chip shows the last one mounted, and the Tray's chip and panel stay hidden while any is.
class RequestOverlay final {
public:
    // Stacks `cart` and shows it on the window of `context`; without a window the cart still stacks
    // and a later mount that has one shows the top cart.
    static void mount(QWidget *context, std::shared_ptr<RequestCart> cart);
    // Takes the last mount of that very cart off the stack; null takes every cart off. The chip goes
    // with the last cart.
    static void unmount(const std::shared_ptr<RequestCart> &cart = nullptr);
    // The cart shown: the last mounted, or null.
    static std::shared_ptr<RequestCart> request();
    static const std::vector<std::shared_ptr<RequestCart>> &stack();
    // The chip's widget on the window while any cart is mounted there, or null.
    static QWidget *chip();
    // The hook the program's entry hands the binder pages.
    static binder_request::Panel panel();

    // The timers the sheet's expiry check runs on (the system's unless a test sets its own).
    static TimerSource &timers();
    static void setTimersForTest(TimerSource *timers);
    // Forgets the stack and the chip (tests).
    static void _resetForTest();

    static void _sync();
};

// What the chip shows, testable without painting.
class RequestFloatState final {
public:
    explicit RequestFloatState(std::shared_ptr<RequestCart> cart)
        : _cart(std::move(cart))
    {
    }

    // Nothing without a cart, for a cart with nothing that counts, and while a card is lifted.
    bool shows() const;
    QString countText() const;
    // "$" and the total with two decimals, "+" when a line has no price.
    QString moneyText() const;
    // "Your request: 2 cards, $3.00+".
    QString accessibleLabel() const;

private:
    std::shared_ptr<RequestCart> _cart;
};

// The request sheet's rules over one cart, testable without painting.
class RequestSheetState final {
public:
    struct Tile {
        QString key;
        QString name;
        // "<set name> · #<cn> · <finish word><kind words>".
        QString meta;
        qint64 qty = 0;
        // "—" without a unit price, else "$" and the unit price times the quantity.
        QString priceText;
        bool minusEnabled = false;
        bool plusEnabled = false;
        // The quantity has reached what the share offers.
        bool atCap = false;
        // Only a picture address the program would fetch from anyway.
        std::optional<QString> image;
        QString set;
        QString cn;
    };
    enum class Sent { sent, failed, gone };
    using Sender = std::function<QCoro::Task<ShareResult<ShareDone>>(QString name, QString note)>;

    // `sender` empty: the cart's own send.
    RequestSheetState(std::shared_ptr<RequestCart> cart, TimerSource &timers, Sender sender = {});
    ~RequestSheetState();
    Q_DISABLE_COPY_MOVE(RequestSheetState)

    bool sending = false;
    std::optional<QString> error;

    const std::shared_ptr<RequestCart> &cart() const { return _cart; }
    // "<share name>  ·  2 cards".
    QString subtitle() const;
    std::vector<Tile> tiles() const;
    // The money headline: "—" when only unpriced lines, else "$" and the total, "+" when some unpriced.
    QString worth() const;
    // Not permanent, and now is at or after the copy's expiry.
    bool expired() const;
    bool stopped() const;
    bool canSend() const;
    void minus(const QString &key);
    void plus(const QString &key);

    // Checks the expiry on every countdown tick until the copy has expired, calling `changed` at each.
    void watchExpiry(std::function<void()> changed);
    // Sends the lines with the name and the note trimmed. `failed` sets `error` (the share error's
    // text, or the generic line); `gone` when the state was destroyed meanwhile.
    QCoro::Task<Sent> send(QString name, QString note);

private:
    void _scheduleExpiry();

    std::shared_ptr<RequestCart> _cart;
    TimerSource &_timers;
    Sender _sender;
    std::function<void()> _changed;
    int _expiryTimer = 0;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

namespace request_overlay {

inline const QString kExpiredLine = QStringLiteral("This share has expired — it can no longer take requests.");
inline const QString kStoppedLine = QStringLiteral("The sharer stopped this share — it can no longer take requests.");
inline const QString kSendFailed = QStringLiteral("Could not send that request — try again.");

// "Foil", "Etched", else "Non-foil".
QString finishWord(const QString &finish);

// Opens the request sheet of `cart` over the window of `context`; completes when it has closed.
QCoro::Task<void> showRequestSheet(QWidget *context, std::shared_ptr<RequestCart> cart);

}  // namespace request_overlay

}  // namespace tandrel
