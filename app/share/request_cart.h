// The buy picks of one followed share: capped at what the share offers, priced, kept in
// shared_with_me/<code>.picks.json and sent to the sharer as one buy request.
#pragma once

#include "app/platform/core/completion.h"
#include "app/platform/core/notifier.h"
#include "app/share/shared_with_me.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tandrel {

class RequestCart final {
public:
    struct Line {
        qint64 qty = 0;
        SharedRow row;
    };

    // The code's cart, opened and read from its file on first use; later callers share that read.
    static QCoro::Task<std::shared_ptr<RequestCart>> of(SharedCopyPtr copy, SharedWithMeStore *store = nullptr);
    // The open cart of a code (or link), or null; opens and reads nothing.
    static std::shared_ptr<RequestCart> peek(const QString &code);
    // An open cart of the copy's code follows the new copy; listeners told, nothing written.
    static void _rebind(SharedCopyPtr copy);
    static void _forget(const QString &code);

    RequestCart(SharedCopyPtr copy, SharedWithMeStore &store);
    Q_DISABLE_COPY_MOVE(RequestCart)

    const SharedCopyPtr &copy() const { return _copy; }
    qint64 capOf(const QString &key) const;
    qint64 qtyOf(const QString &key) const;
    // 1 when one more copy of the row fitted, else 0.
    qint64 add(const QString &key);
    // Entries of the shared binder, each capped; the copies added.
    qint64 addEntries(const BinderRows &entries);
    void setQty(const QString &key, qint64 qty);
    bool isEmpty() const;
    qint64 count() const;
    std::vector<Line> lines() const;
    std::optional<double> unitPrice(const SharedRow &row) const;
    double total() const;
    bool anyUnpriced() const;
    static QString kindWords(const SharedRow &row);
    // Sends the lines; on success the sent keys leave the picks. A failure changes nothing.
    QCoro::Task<ShareResult<ShareDone>> send(QString name, QString note);

    qint64 addListener(std::function<void()> listener);
    void removeListener(qint64 handle);

    // The picks as stored, in pick order.
    const std::vector<std::pair<QString, qint64>> &picks() const { return _picks; }
    // The share is going: nothing is written any more.
    void _close() { _closed = true; }
    bool closed() const { return _closed; }
    // Completes once every write queued so far has run.
    QCoro::Task<void> _writesDone();

private:
    QCoro::Task<void> _read();
    void _changed();
    QCoro::Task<void> _write(std::shared_ptr<Completion<Done>> before, std::shared_ptr<Completion<Done>> mine);
    QCoro::Task<std::optional<QString>> _file();
    qint64 _picked(const QString &key) const;
    void _setPick(const QString &key, qint64 qty);
    void _notify();

    SharedCopyPtr _copy;
    SharedWithMeStore &_store;
    std::vector<std::pair<QString, qint64>> _picks;
    bool _closed = false;
    Completion<Done> _readDone;
    std::shared_ptr<Completion<Done>> _writeTail;
    Listeners<> _listeners;
};

}  // namespace tandrel
