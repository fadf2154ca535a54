// The "Diagnostics" page: the last read and the resolver's trail, the counts that stay on the PC, the
// session's pace, the flagged bundles on disk and the tail of the log, with a misread button and the
// log's copy and save.
#pragma once

#include "app/scan_screen/flags/debug_screen_state.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace tandrel {

class ScannerPageState;
class TdButton;
class TdScreen;
class VisionStats;

class DebugScreen final : public QWidget {
public:
    DebugScreen(DebugFacts facts, DebugFlagAction flag, QWidget *parent = nullptr);
    ~DebugScreen() override;

    DebugScreenState &state() { return _state; }
    const DebugFacts &facts() const { return _facts; }
    TdScreen *page() const { return _page; }
    // Called once when the page is left (back button, Esc).
    std::function<void()> onClose;
    // Shows a toast; empty: the shell's toast over the window.
    std::function<void(const QString &)> toast;

    // The misread button: busy while the flag runs, then a recount.
    QCoro::Task<void> _flag();
    void _copy();
    QCoro::Task<void> _saveLog();
    // Shows the state's counts and tail.
    void _sync();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    // The page's sections, top to bottom: the last read, this session's figures, the log tail.
    void _buildReads(QVBoxLayout *list);
    void _buildSession(QVBoxLayout *list);
    void _buildTail(QVBoxLayout *list);
    void _toast(const QString &text);
    void _close();

    DebugFacts _facts;
    DebugFlagAction _flagAction;
    DebugScreenState _state;
    TdScreen *_page = nullptr;
    TdButton *_flagButton = nullptr;
    TdButton *_copyButton = nullptr;
    QLabel *_flagged = nullptr;
    QLabel *_tail = nullptr;
};

// Shows the page over the whole window of `context` and completes when it is left (or torn down).
QCoro::Task<void> openDebugScreen(QPointer<QWidget> context, DebugFacts facts, DebugFlagAction flag);

namespace debug_screen {
// Fills the page state's screen and vision-statistics hooks where they are empty; `visionStats` is
// asked at each opening (null: none).
void wirePage(QWidget *page, ScannerPageState &state, std::function<VisionStats *()> visionStats);
}  // namespace debug_screen

}  // namespace tandrel
