// The floating Tray: a chip in the window's top right corner that opens into a panel of the Tray's
// rows with their quantities and finishes, and its actions: Move to…, Trash, Export (a CSV file or a
// store's sell file and page), Empty with its undo, and Remove from my binders.
#pragma once

#include "app/binders/store/binder_store.h"
#include "app/market/cart/cart_batch.h"
#include "app/market/cart/cart_service.h"
#include "app/market/sale/store_sale.h"
#include "app/tray/cart_overlay.h"

#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tandrel {

class TradeScan;

namespace cart_overlay {

// "from <binder name>", or "from a binder that is gone" when no store is given or it has no binder
// of that id.
QString trayFromLine(const QString &sourceId, const BinderStore *store);
// The finish word of a row: nothing for "nonfoil", "Foil", "Etched", else "Non-foil".
QString finishWord(const QString &finish);
// The chips of a row: the card's finishes, or the row's own finish alone when the card lists none.
QStringList finishChipsFor(const QStringList &finishes, const QString &current);

}  // namespace cart_overlay

// What the float shows, testable without painting.
class CartFloatState final {
public:
    enum class Show { nothing, chip, panel };
    struct Tile {
        QString name;
        QString game;
        QString meta;  // "<SET> · #<cn> · <price>"
        std::optional<QString> from;  // rows with a source
        QString finishWord;  // rows with a source, or a row whose finish is no choice
        QStringList chips;  // rows without a source whose finish is a choice
        QString chosen;
        QString minusLabel;
        QString plusLabel;
        QString qtyText;
    };

    CartFloatState(CartService &tray, const BinderStore *store);

    bool open = false;
    int aside = 0;
    bool busy = false;

    Show show() const;
    // Hidden while a sheet of the panel is open.
    bool hiddenAside() const { return aside > 0; }
    QString countText() const;
    QString moneyText() const;
    // "Tray: 1 card, $2.50".
    QString accessibleLabel() const;
    // "Tray · 2 cards · $5.00".
    QString headerText() const;
    Tile tile(BinderEntry &row) const;

    // Where the chip goes in a window of `window` size: 58 from the top, 10 from the right.
    static QRect chipRect(QSize window, QSize chip);
    // The panel: min(window width − 24, 360) wide, at most 62 % of the window high.
    static QRect panelRect(QSize window, int wantedHeight);

    void minus(const std::shared_ptr<BinderEntry> &row);
    void plus(const std::shared_ptr<BinderEntry> &row);
    // Takes every row out (saved) and closes the panel; the take the toast's Undo puts back.
    TrayTake empty();

private:
    CartService &_tray;
    const BinderStore *_store;
};

// What the panel's flows reach outside the window; an empty member takes the program's own.
struct CartFlowHooks {
    // The store's page (openImportScreen over the window).
    std::function<QCoro::Task<void>(StorePageArgs args)> storePage;
    // The exports folder (app_dirs::appExportsDir).
    std::function<QCoro::Task<std::optional<QString>>()> exportsDir;
    // Now in ms since the epoch.
    std::function<qint64()> now;
    // Makes a binder of the game (collection_screen::createBinder with the game preset).
    std::function<QCoro::Task<std::shared_ptr<Binder>>(QWidget *context, QString game)> createBinder;
};

// The float's widget, a child of the window kept above its pages.
class CartFloat final : public QWidget {
public:
    // The hooks every float made from now on takes (tests set them before the window starts).
    static CartFlowHooks &defaultHooks();

    // `store` names the rows' source binders; after each of its saves an open panel is drawn again, so
    // a row whose binder was deleted reads as from a binder that is gone.
    CartFloat(QWidget *root, CartService &tray, TradeScan &trade, BinderStore *store);
    ~CartFloat() override;
    Q_DISABLE_COPY_MOVE(CartFloat)

    CartFloatState &state() { return _state; }
    CartFlowHooks &hooks() { return _hooks; }
    void rebuild();

    // The panel's actions, as its buttons run them (each behind the busy guard).
    void moveToBinders();
    void trash();
    void exportTray();
    void removeFromBinders();
    // The sale to the store of that key ("scg", "ck", "tcg"), as the export sheet's answer runs it.
    void sellTo(const QString &key);

    // The float of the program's Tray on the window (what CartOverlay's maker does).
    static QObject *mountOn(QObject *root);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _place();
    void _buildChip();
    void _buildPanel();
    QWidget *_tileWidget(const std::shared_ptr<BinderEntry> &row);
    void _empty();

    // The busy guard: a flow asked for while one runs is ignored; released at its end, errors too.
    void _oneFlow(std::function<QCoro::Task<void>()> flow);
    // The float hidden while the sheet is open; the sheet's answer.
    QCoro::Task<std::optional<QVariant>> _asideWhile(QCoro::Task<std::optional<QVariant>> sheet);
    // True (confirmed), false (Cancel) or none (dismissed).
    QCoro::Task<std::optional<bool>> _confirmSheet(QColor colour, QString label, QStringList lines, QString title);
    // The Tray wrapped in a throwaway binder "cart" named "Tray", for the binder conversions.
    std::shared_ptr<Binder> _trayBinder() const;
    cart::TrayRowList _trayRows() const;

    QCoro::Task<void> _exportFlow();
    QCoro::Task<void> _exportCsv();
    QCoro::Task<void> _sellCart(QString key);
    QCoro::Task<void> _sellNotice(QString title, QString text);
    QCoro::Task<void> _moveFlow();
    QCoro::Task<void> _trashFlow();
    QCoro::Task<void> _removeFlow();
    // The binder for the game's cards, a new one made through the sheet, or none; `created` tells which.
    QCoro::Task<std::shared_ptr<Binder>> _pickBinder(QString game, BinderList binders, bool *created);
    void _finishBatch(const TrayPlan &plan, const BinderManyResult &result, const TrayTake &take,
        const cart_overlay::TrayBatchWords &words, bool trash);
    void _toast(const QString &line);
    std::shared_ptr<ScreenOverlay> _windowOverlay();

    QPointer<QWidget> _root;
    CartService &_tray;
    TradeScan &_trade;
    BinderStore *_store;
    CartFloatState _state;
    CartFlowHooks _hooks;
    // The window's overlay the flows' toasts go on; kept so a later Undo can still speak.
    std::shared_ptr<ScreenOverlay> _overlay;
    QVBoxLayout *_layout = nullptr;
    QWidget *_content = nullptr;
    qint64 _trayListener = 0;
    qint64 _priceListener = 0;
    qint64 _storeListener = 0;
    std::vector<std::pair<Notifier<int> *, int>> _counterListeners;
    bool _rebuilding = false;
};

}  // namespace tandrel
