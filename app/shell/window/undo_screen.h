// The "Recent filings" page: the last 10 filings, each with its check, and the undo of one of them.
#pragma once

#include "app/session/undo_screen_state.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QVBoxLayout;

namespace tandrel {

class RootOverlay;
class TdScreen;

class UndoScreen final : public QWidget {
public:
    // On the process-wide binder store and undo log unless others are given.
    explicit UndoScreen(QWidget *parent = nullptr, BinderStore *store = nullptr, UndoLog *log = nullptr);
    ~UndoScreen() override;

    UndoScreenState &state() { return _state; }
    // The kit's full page: the back bar titled "Recent filings" over the list.
    TdScreen *page() const { return _page; }
    // The time the texts are told against; the wall clock unless set (tests). Draws the page again.
    void setNow(std::function<QDateTime()> now)
    {
        _now = std::move(now);
        _rebuild();
    }

    // Draws the page again from the state.
    void _rebuild();
    // A tap on a filing's row: its undo when it can be taken back, else its explanation.
    void _tapRow(const std::shared_ptr<UndoRecord> &record);
    void _undo(std::shared_ptr<UndoRecord> record);
    void _explain(const std::shared_ptr<UndoRecord> &record);

private:
    QDateTime now() const;
    void showToast(const QString &text);

    UndoScreenState _state;
    QVBoxLayout *_list = nullptr;
    TdScreen *_page = nullptr;
    std::function<QDateTime()> _now;
    std::shared_ptr<RootOverlay> _overlay;
};

}  // namespace tandrel
