// What the "Recent filings" screen shows and does, without painting: its start, the row of each
// filing with its cached check, and the undo of one filing.
#pragma once

#include "app/binders/store/binder_store.h"
#include "app/session/binder_undo.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace tandrel {

class UndoScreenState final {
public:
    // The row of one filing as the screen draws it.
    struct Row {
        QString title;
        QString subtitle;
        UndoVerdict verdict = UndoVerdict::ok;
        // Drawn at 55% and without a button unless the filing can be taken back.
        bool dimmed = false;
        bool hasButton = false;
        bool buttonEnabled = false;
    };
    // Asks the user (title, message, action); true to go on.
    using Confirm = std::function<QCoro::Task<bool>(QString title, QString message, QString action)>;

    UndoScreenState(BinderStore &store, UndoLog &log);

    // The store's load, then the log's; the page is empty until then.
    QCoro::Task<void> boot();
    bool loaded() const { return _loaded; }
    bool running() const { return _running; }

    QString intro() const;
    const std::vector<std::shared_ptr<UndoRecord>> &records() const { return _log.records(); }
    Row rowFor(const UndoRecord &record, const QDateTime &now);
    // The store's first binder with the record's binder id.
    std::shared_ptr<Binder> binderFor(const UndoRecord &record) const;
    // Reused while the binder found is the same object with the same edits.
    UndoCheck checkedFor(const UndoRecord &record);

    // Checks again, asks, takes the filing back and saves. The toast text when it was taken back (or
    // that the save failed); none when nothing was done (the check changed, the user said no, or the
    // page went). `stillShown` is asked after the question.
    QCoro::Task<std::optional<QString>> undo(
        std::shared_ptr<UndoRecord> record, Confirm confirm, std::function<bool()> stillShown, QDateTime now);

private:
    struct Cached {
        std::weak_ptr<Binder> binder;
        bool hadBinder = false;
        qint64 edits = -1;
        bool undone = false;
        UndoCheck check;
    };

    BinderStore &_store;
    UndoLog &_log;
    bool _loaded = false;
    bool _running = false;
    QHash<QString, Cached> _checks;
};

}  // namespace tandrel
