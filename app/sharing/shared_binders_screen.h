// The user's own shares and the buy requests sent to one of them: "Shared binders" lists the live
// shares with "Stop"; a share's requests page matches each request against the binder as it is now
// and moves what is still there into the Tray.
#pragma once

#include "app/binders/store/binder_store.h"
#include "app/share/share_screen_rules.h"
#include "app/sharing/share_sheet.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

class QVBoxLayout;

namespace tandrel {

class TdScreen;

// What a list page shows: loading, an error text, or its items.
template <typename T> struct ShareListState {
    bool loading = true;
    std::optional<QString> error;
    std::vector<T> items;
    // Raised by every load; a load that finds it moved on drops its answer.
    qint64 generation = 0;
};

// "Shared binders": one row per live share with "Stop"; a row opens the share's requests.
class SharedBindersScreen final : public QWidget {
public:
    SharedBindersScreen(BinderStore &store, ShareServices services, QWidget *parent = nullptr);
    const ShareListState<MyShare> &state() const { return _state; }
    TdScreen *page() const { return _page; }
    // A new load replaces the list (the "Refresh" button).
    QCoro::Task<void> _load();
    QCoro::Task<void> _stop(MyShare share);
    QCoro::Task<void> _openRequests(MyShare share);

private:
    void _rebuild();
    BinderStore &_store;
    ShareServices _services;
    ShareListState<MyShare> _state;
    TdScreen *_page;
    QVBoxLayout *_list;
};

// One share's buy requests, each a card with its lines, worth and "Add to Tray".
class SharedBinderRequestsScreen final : public QWidget {
public:
    SharedBinderRequestsScreen(MyShare share, BinderStore &store, ShareServices services, QWidget *parent = nullptr);
    const ShareListState<ShareRequest> &state() const { return _state; }
    TdScreen *page() const { return _page; }
    // The first binder of the store with the share's binder id, or null once it is gone.
    std::shared_ptr<Binder> _binder() const;
    QCoro::Task<void> _load();
    // Fresh copies of what the binder still holds of the request go into the Tray; the toast says how many.
    void _addToCart(const ShareRequest &request);

private:
    void _rebuild();
    QWidget *_requestCard(const ShareRequest &request, int index);
    MyShare _share;
    BinderStore &_store;
    ShareServices _services;
    ShareListState<ShareRequest> _state;
    TdScreen *_page;
    QVBoxLayout *_list;
};

namespace shared_binders_screen {

// "Stop sharing?" for the share, then its stop: the toast `Stopped sharing "<name>"` and true, or the
// failure's message as the toast and false (the own shares left as they were); false when not asked
// through or `context` went meanwhile.
QCoro::Task<bool> stopSharing(QWidget *context, BinderShareClient &client, MyShare share);
// Pushes the share's requests page over the window of `context` and completes once it has closed.
QCoro::Task<void> openShareRequests(QWidget *context, BinderStore &store, ShareServices services, MyShare share);
// Pushes "Shared binders" over the window of `context` and completes once it has closed.
QCoro::Task<void> openSharedBinders(QWidget *context, BinderStore &store, ShareServices services);

}  // namespace shared_binders_screen

}  // namespace tandrel
