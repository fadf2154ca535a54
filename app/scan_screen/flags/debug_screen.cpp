// The "Diagnostics" page.
#include "app/scan_screen/flags/debug_screen.h"

#include "app/diag/diag.h"
#include "app/platform/core/completion.h"
#include "app/readers/vision/vision_stats.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/scan_screen/page/screen_over_window.h"
#include "app/shell/desktop/desktop_files.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/kit_label.h"
#include "app/shell/kit/theme.h"
#include "app/shell/window/tandrel_shell.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using kit::textLabel;

// Builds the page once from a fixed set of facts; after that only the misread button, the flagged
// total, the Copy button and the log tail change. The constructor lays out the sections, hands the
// state its callbacks and starts a first recount, which comes back through `redraw` to _sync. A
// press on the misread button goes through _flag, which marks the state busy, waits for the action
// and recounts. The page can be deleted during a wait, so the waiting methods test a QPointer
// before they touch members again. openDebugScreen puts the page over a window, and wirePage makes
// that the page state's hook.
QLabel *wrapped(const QString &text, const QFont &font, const QColor &colour, const QString &name)
{
    return kit::label(text, {.colour = colour, .font = font, .wrap = true, .name = name});
}

// Selection by mouse and keyboard lets a user take part of a text; the Copy button takes the log
// tail only.
QLabel *selectable(const QString &text, double px, const QString &name)
{
    auto *label = wrapped(text, kit::mono(px), kit::kInk, name);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

void heading(QVBoxLayout *list, const QString &text)
{
    list->addSpacing(18);
    list->addWidget(new TdKicker(text));
    list->addSpacing(6);
}

// Only a zero-length text gets the fallback; one made of spaces is shown as it is.
QString orElse(const QString &text, const QString &fallback)
{
    return text.isEmpty() ? fallback : text;
}

}  // namespace

// The order matters: the _build methods create _flagged, _copyButton and _tail, which _sync uses
// without a null check, so the first _sync must follow them.
DebugScreen::DebugScreen(DebugFacts facts, DebugFlagAction flag, QWidget *parent)
    : QWidget(parent)
    , _facts(std::move(facts))
    , _flagAction(std::move(flag))
{
    setObjectName(u"debug-screen"_s);
    setFocusPolicy(Qt::StrongFocus);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const kit::ScrollPage pageBody = kit::scrollPage({24, 8, 24, 24}, 0);
    QScrollArea *scroll = pageBody.scroll;
    QVBoxLayout *list = pageBody.column;
    _page = new TdScreen(u"Diagnostics"_s, scroll, nullptr, {}, this);
    column->addWidget(_page);
    connect(_page->backButton(), &QAbstractButton::clicked, this, [this] { _close(); });

    list->addWidget(wrapped(debug_screen::intro(_facts.uploadsAs), kit::body(), kit::kInk55, u"debug-intro"_s));
    list->addSpacing(12);
    // A QPointer turns null when the page is destroyed, so a callback that outlives the page does
    // nothing instead of using a dead `this`.
    const QPointer<DebugScreen> self(this);
    _flagButton = new TdButton(
        u"Report a misread"_s,
        [self] {
            if (self)
                QCoro::connect(self->_flag(), self.data(), [] {});
        },
        TdButtonKind::primary, 48, std::nullopt, u"flag"_s);
    _flagButton->setObjectName(u"debug-flag"_s);
    list->addWidget(_flagButton);

    _buildReads(list);
    _buildSession(list);
    _buildTail(list);
    list->addStretch(1);

    // Both callbacks must be set before the recount below: _refresh asks `shown` before it stores
    // its values and calls `redraw` after, and without `redraw` the labels would keep their first
    // texts.
    _state.shown = [self] { return !self.isNull(); };
    _state.redraw = [self] {
        if (self)
            self->_sync();
    };
    _sync();
    QCoro::connect(_state._refresh(), this, [] {});
}

DebugScreen::~DebugScreen() = default;

// The five blocks are present whatever the facts hold, with "(nothing)" or a dash for an empty
// text. The two sections after them appear, heading included, only when their summary has a value.
void DebugScreen::_buildReads(QVBoxLayout *list)
{
    // The presence of a value is the switch: "anon" counts as uploads on just as an install id
    // does.
    const bool uploadsOn = _facts.uploadsAs.has_value();
    heading(list, u"LAST READ"_s);
    const auto block = [list](const QString &label, const QString &text, const QString &name) {
        list->addWidget(textLabel(label, kit::caption(), kit::kInk55));
        list->addSpacing(2);
        list->addWidget(selectable(text, 12, name));
        list->addSpacing(10);
    };
    block(u"Last read"_s, orElse(_facts.lastRead, u"(nothing)"_s), u"debug-last-read"_s);
    block(u"OCR text"_s, orElse(_facts.ocrText, u"(nothing)"_s), u"debug-ocr"_s);
    block(u"Resolver"_s, orElse(_facts.resolveTrace, u"—"_s), u"debug-resolver"_s);
    block(u"Timing"_s, orElse(_facts.timing, u"—"_s), u"debug-timing"_s);
    block(u"Status"_s, orElse(_facts.status, u"—"_s), u"debug-status"_s);

    if (_facts.visionSummary) {
        heading(list, u"CAMERA SUGGESTIONS"_s);
        list->addWidget(selectable(*_facts.visionSummary, 12, u"debug-vision"_s));
        list->addSpacing(6);
        list->addWidget(
            wrapped(debug_screen::visionNote(uploadsOn), kit::caption(), kit::kInk55, u"debug-vision-note"_s));
    }
    // The summary alone decides whether the section is shown; telemetryOn only picks the wording
    // of the note, so counts stay visible with sending off.
    if (_facts.pickSummary) {
        heading(list, u"PICKER STATS"_s);
        list->addWidget(selectable(*_facts.pickSummary, 12, u"debug-picks"_s));
        list->addSpacing(6);
        list->addWidget(
            wrapped(debug_screen::pickNote(_facts.telemetryOn), kit::caption(), kit::kInk55, u"debug-picks-note"_s));
    }
}

void DebugScreen::_buildSession(QVBoxLayout *list)
{
    list->addSpacing(12);
    auto *session = new TdRow(u"This session"_s,
        u"Active time counts frames actually read, so a card that fought back still counts as work"_s);
    session->setObjectName(u"debug-session"_s);
    list->addWidget(session);
    list->addWidget(selectable(_facts.throughput, 12, u"debug-throughput"_s));
    // The caller makes the value label and passes it in, which lets _flagged be kept for later
    // changes while the other values are handed over and forgotten. Turning word wrap off keeps a
    // value on one line.
    const auto valueRow = [list](const QString &title, const QString &subtitle, QLabel *value, const QString &name) {
        value->setWordWrap(false);
        auto *row = new TdRow(title, subtitle, value);
        row->setObjectName(name);
        list->addWidget(row);
        list->addWidget(new TdRule(kit::kHairline));
    };
    list->addSpacing(6);
    valueRow(u"Game"_s, {}, textLabel(_facts.game, kit::body(), kit::kInk55), u"debug-game"_s);
    valueRow(u"Zoom"_s, {}, textLabel(_facts.zoom, kit::mono(12), kit::kInk55), u"debug-zoom"_s);
    valueRow(u"Aim box"_s, {}, textLabel(_facts.aimBox, kit::mono(12), kit::kInk55), u"debug-aim"_s);
    // This is the one figure in the section that changes while the page is open, so it reads from
    // _state and not from _facts.
    _flagged = textLabel(_state.flaggedValue(), kit::mono(12), kit::kInk55);
    _flagged->setObjectName(u"debug-flagged-value"_s);
    valueRow(u"Flagged frames"_s, u"Pull them off the PC, then clear"_s, _flagged, u"debug-flagged"_s);
}

// Keeps _copyButton and _tail for _sync. The save button needs no member: it stays enabled, and
// _saveLog answers an empty log with a toast.
void DebugScreen::_buildTail(QVBoxLayout *list)
{
    const QPointer<DebugScreen> self(this);
    list->addSpacing(18);
    auto *tailBar = new QHBoxLayout;
    tailBar->setContentsMargins(0, 0, 0, 0);
    tailBar->addWidget(new TdKicker(u"LOG TAIL"_s));
    tailBar->addStretch(1);
    _copyButton = new TdButton(
        u"Copy"_s,
        [self] {
            if (self)
                self->_copy();
        },
        TdButtonKind::secondary, 34);
    _copyButton->setObjectName(u"debug-copy"_s);
    auto *save = new TdButton(
        u"Save log"_s,
        [self] {
            if (self)
                QCoro::connect(self->_saveLog(), self.data(), [] {});
        },
        TdButtonKind::secondary, 34);
    save->setObjectName(u"debug-save"_s);
    tailBar->addWidget(_copyButton);
    tailBar->addSpacing(8);
    tailBar->addWidget(save);
    list->addLayout(tailBar);
    list->addSpacing(8);
    auto *frame = new QFrame;
    frame->setObjectName(u"debug-tail-box"_s);
    // The selector names this one frame because QLabel derives from QFrame: a plain "QFrame" rule
    // would draw the border round the tail label too. HexArgb keeps the colour's alpha, which the
    // default name() drops.
    frame->setStyleSheet(u"QFrame#debug-tail-box { border: 1px solid %1; border-radius: 8px; }"_s.arg(
        kit::kHairline.name(QColor::HexArgb)));
    auto *frameColumn = new QVBoxLayout(frame);
    frameColumn->setContentsMargins(10, 8, 10, 8);
    _tail = selectable(u"(empty)"_s, 10, u"debug-tail"_s);
    frameColumn->addWidget(_tail);
    list->addWidget(frame);
}

// Copies _state into the widgets and changes nothing in it, so whoever changes `busy` or the
// counts has to call this afterwards.
void DebugScreen::_sync()
{
    _flagButton->setText(_state.busy ? u"Saving…"_s : u"Report a misread"_s);
    _flagButton->setEnabled(!_state.busy);
    _flagButton->update();
    _flagged->setText(_state.flaggedValue());
    _copyButton->setEnabled(!_state.logTail.isEmpty());
    _tail->setText(orElse(_state.logTail, u"(empty)"_s));
}

// Runs one flag at a time: busy on, action, busy off, recount. With an empty action the recount
// still happens. The stamp the action returns is not used here.
QCoro::Task<void> DebugScreen::_flag()
{
    if (_state.busy)
        co_return;
    // Set before the first wait, so a second call during the action returns at the check above.
    _state.busy = true;
    _sync();
    const QPointer<DebugScreen> self(this);
    // The copy lives in the coroutine's frame, so the callable and whatever it captured survive
    // the wait even if the page and its _flagAction are destroyed meanwhile.
    const DebugFlagAction action = _flagAction;
    if (action) {
        auto flagging = action();
        co_await std::move(flagging);
    }
    if (!self)
        co_return;
    // The button is released here and not left to the recount, because _refresh can return without
    // a redraw, for instance when the folder cannot be listed.
    _state.busy = false;
    _sync();
    auto refreshing = _state._refresh();
    co_await std::move(refreshing);
}

// Copies the tail as shown, while _saveLog writes the whole ring. The check for an empty tail
// keeps the clipboard's present content from being replaced by nothing.
void DebugScreen::_copy()
{
    if (_state.logTail.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(_state.logTail);
    _toast(u"Log copied"_s);
}

QCoro::Task<void> DebugScreen::_saveLog()
{
    // The text is taken before the dialog opens, so lines logged while the user picks a place are
    // not in the saved file.
    const QString ring = Diag::ringText();
    if (ring.trimmed().isEmpty()) {
        _toast(u"Nothing logged yet"_s);
        co_return;
    }
    const QPointer<DebugScreen> self(this);
    auto saving = desktop_files::saveFileWithDialog(u"tandrel-log.txt"_s, ring);
    const std::optional<QString> saved = co_await std::move(saving);
    // There are three outcomes: the text "save-cancelled" ends quietly, another value means saved,
    // and no value means the write failed. An empty optional never equals a text, so a failure
    // passes this test and reaches its toast.
    if (!self || saved == u"save-cancelled"_s)
        co_return;
    _toast(saved ? u"Saved to Downloads"_s : u"Could not write to Downloads"_s);
}

void DebugScreen::_toast(const QString &text)
{
    if (toast) {
        toast(text);
        return;
    }
    // The parent is asked first because window() on a page that is itself a window returns the
    // page, not the window it belongs to.
    QWidget *root = parentWidget() ? parentWidget()->window() : window();
    ShellPrompts(root).toast(text);
}

void DebugScreen::_close()
{
    // Emptying onClose before the call makes a second close do nothing, and the callable runs from
    // a local, so it may destroy the page.
    if (auto done = std::exchange(onClose, nullptr))
        done();
}

void DebugScreen::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        _close();
        return;
    }
    // The base class ignores keys it has no use for, which passes them on to the parent; Esc and
    // Back stop here.
    QWidget::keyPressEvent(event);
}

QCoro::Task<void> openDebugScreen(QPointer<QWidget> context, DebugFacts facts, DebugFlagAction flag)
{
    if (!context)
        co_return;
    // The top-level window becomes the page's parent, so the page is destroyed with that window at
    // the latest.
    QWidget *root = context->window();
    auto showing = screen_over_window::showUntilClosed(
        QPointer<DebugScreen>(new DebugScreen(std::move(facts), std::move(flag), root)));
    co_await std::move(showing);
}

// Only empty hooks are filled, so one set earlier wins and a second call changes nothing.
void debug_screen::wirePage(QWidget *page, ScannerPageState &state, std::function<VisionStats *()> visionStats)
{
    const QPointer<QWidget> screen(page);
    if (!state.debugHooks.show) {
        // The hook holds the page weakly; once the page is gone, openDebugScreen completes without
        // showing anything.
        state.debugHooks.show = [screen](DebugFacts facts, DebugFlagAction flag) {
            return openDebugScreen(screen, std::move(facts), std::move(flag));
        };
    }
    if (!state.debugHooks.visionSummary && visionStats) {
        state.debugHooks.visionSummary = [visionStats = std::move(visionStats)]() -> std::optional<QString> {
            const VisionStats *stats = visionStats();
            return stats ? std::optional<QString>(stats->summary()) : std::nullopt;
        };
    }
}

}  // namespace tandrel
