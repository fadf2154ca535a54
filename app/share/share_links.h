// Share links: the code a link carries, opening a shared binder behind the "Opening…" wait (one pull
// at a time, one page per code), and the listener of the links the program is handed; and trade
// scanning, which the shell stops off the scanner tab.
#pragma once

#include "app/share/shared_with_me.h"
#include "app/share/trade_scan.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tandrel {

// What an open shows: the wait, toasts and the binder page of a copy. Made by the screen that opens.
class SharedOpenUi {
public:
    virtual ~SharedOpenUi() = default;
    // Whether the screen the open started from is still there.
    virtual bool mounted() const = 0;
    // The modal "Opening…" wait (key "shared-pull-progress"), closed by neither a tap outside nor back.
    virtual void showProgress() = 0;
    virtual void closeProgress() = 0;
    virtual void toast(const QString &text) = 0;
    // Shows the read-only page of the copy; a page already open for the code is replaced by it.
    // Completes when that page is closed.
    virtual QCoro::Task<void> showPage(QString code, SharedCopyPtr copy) = 0;
};

namespace share_link {

inline constexpr qint64 kRepeatWindowMs = 5000;

// The canonical code of an https link on the data service's host whose path ends in "/s/<code>" (one
// "/" after it allowed), or of "tandrel://share/<code>"; none for any other link. `serviceBase`:
// the data service's address (empty: the program's setting).
std::optional<QString> shareCodeFromUri(const QUrl &link, const QString &serviceBase = {});

// Pulls the code (a typed code, or a whole link) into the followed shares behind the wait and shows
// its page. A second open of a code whose pull runs is dropped; pulls run one after the other. A
// share error toasts its message, or, for a code pulled before, "Couldn't refresh that share —
// showing what was last pulled." and shows the old copy.
QCoro::Task<void> openSharedBinderCode(std::shared_ptr<SharedOpenUi> ui, SharedWithMeStore &store, QString codeOrLink);

// The codes whose pull is under way (tests).
const QSet<QString> &opening();

}  // namespace share_link

// The links the program is handed (the one it was started with, then the ones that reach it while it
// runs), opened once the shell has drawn its first frame; the same code twice within 5 s opens once.
class ShareLinkListener final {
public:
    // `open` opens a code in the shell's current screen; `now` is the clock in ms since the epoch.
    ShareLinkListener(std::function<void(const QString &code)> open, std::function<qint64()> now);
    ~ShareLinkListener();
    Q_DISABLE_COPY_MOVE(ShareLinkListener)

    // Begins listening; `initialLink` is the link the program was started with, if any.
    void start(std::optional<QString> initialLink = std::nullopt);
    void dispose();
    bool listening() const { return _listening; }

    // A link that reached the running program.
    void onUri(const QString &link);
    // The shell's first frame is drawn: what came before it opens now, in order.
    void drain();

    bool ready() const { return _ready; }
    const QStringList &pending() const { return _pending; }

private:
    std::function<void(const QString &)> _open;
    std::function<qint64()> _now;
    bool _listening = false;
    bool _ready = false;
    QStringList _pending;
    QString _lastCode;
    qint64 _lastAt = 0;
};

}  // namespace tandrel
