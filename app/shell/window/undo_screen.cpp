// The "Recent filings" page.
#include "app/shell/window/undo_screen.h"

#include "app/recognition/core/async.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/theme.h"
#include "app/shell/kit/toasts.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using kit::textLabel;

// One filing's row; a press anywhere on it is a tap.
class FilingRow final : public QWidget {
public:
    explicit FilingRow(std::function<void()> onTap)
        : _onTap(std::move(onTap))
    {
    }

protected:
    // The tap counts on release, and just when the pointer is still over the row, so a press can
    // be called off by dragging away before letting go.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap)
            _onTap();
    }

private:
    std::function<void()> _onTap;
};

}  // namespace

// Builds an empty page, then starts the state's boot in a detached coroutine that draws the list
// when it ends. The constructor returns without waiting, so the page can be shown, or destroyed,
// while the boot still runs.
UndoScreen::UndoScreen(QWidget *parent, BinderStore *store, UndoLog *log)
    : QWidget(parent)
    , _state(store ? *store : BinderStore::instance(), log ? *log : UndoLog::instance())
{
    setObjectName(u"undo-screen"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const kit::ScrollPage pageBody = kit::scrollPage({24, 8, 24, 24}, 12);
    QScrollArea *scroll = pageBody.scroll;
    _list = pageBody.column;
    _page = new TdScreen(u"Recent filings"_s, scroll);
    column->addWidget(_page);

    QPointer<UndoScreen> guard(this);
    // The pointer is passed as a parameter, not captured: a coroutine's frame keeps its
    // parameters, while the captures would die with this temporary lambda at the first wait.
    [](QPointer<UndoScreen> screen) -> Detached {
        auto booting = screen->_state.boot();
        co_await booting;
        if (screen)
            screen->_rebuild();
    }(guard);
}

UndoScreen::~UndoScreen() = default;

QDateTime UndoScreen::now() const
{
    return _now ? _now() : QDateTime::currentDateTime();
}

// Empties the list and builds it anew from the state, so no row has to be updated in place.
// Pointers to earlier rows must not be kept across a call.
void UndoScreen::_rebuild()
{
    while (QLayoutItem *item = _list->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Deletion waits for the event loop because a redraw can come while one of these rows
            // is still handling a click. Until then the row is hidden, so that it does not show
            // beside its replacement.
            w->hide();
            w->deleteLater();
        }
        // takeAt hands the layout item over to the caller. The stretch at the end has no widget,
        // so this is all it needs.
        delete item;
    }
    // A redraw before the boot has ended, for example from setNow, leaves the page blank.
    if (!_state.loaded())
        return;
    auto *intro = textLabel(_state.intro(), kit::body(), kit::kInk55);
    intro->setObjectName(u"undo-intro"_s);
    _list->addWidget(intro);
    // Read once, so that every row is told against the same moment.
    const QDateTime at = now();
    for (const auto &record : _state.records()) {
        _list->addWidget(new TdRule(kit::kHairline));
        const UndoScreenState::Row view = _state.rowFor(*record, at);
        // The row shares ownership of its record, which therefore outlives any change to the
        // state's list for as long as the row can be tapped.
        auto *row = new FilingRow([this, record] { _tapRow(record); });
        row->setObjectName(u"undo-row-"_s + record->id);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(textLabel(view.title, kit::rowTitle(), kit::kInk));
        auto *subtitle = textLabel(view.subtitle, kit::caption(), kit::kInk55);
        subtitle->setObjectName(u"undo-subtitle"_s);
        texts->addWidget(subtitle);
        line->addLayout(texts, 1);
        if (view.hasButton) {
            // Stays empty for a disabled button, which then has nothing to call.
            std::function<void()> press;
            if (view.buttonEnabled)
                press = [this, record] { _undo(record); };
            auto *button = new TdButton(u"Undo"_s, press, TdButtonKind::secondary, 36);
            button->setObjectName(u"undo-button"_s);
            button->setEnabled(view.buttonEnabled);
            line->addWidget(button);
        }
        if (view.dimmed) {
            // The effect sits on the row itself, so its texts fade along with it.
            auto *fade = new QGraphicsOpacityEffect(row);
            fade->setOpacity(0.55);
            row->setGraphicsEffect(fade);
        }
        _list->addWidget(row);
    }
    // Takes up the spare height, which keeps a short list at the top.
    _list->addStretch(1);
}

// Runs the check afresh at the tap instead of relying on what the row showed when it was drawn.
void UndoScreen::_tapRow(const std::shared_ptr<UndoRecord> &record)
{
    if (_state.running())
        return;
    if (_state.checkedFor(*record).verdict == UndoVerdict::ok)
        _undo(record);
    else
        _explain(record);
}

void UndoScreen::_explain(const std::shared_ptr<UndoRecord> &record)
{
    // The dialog belongs to the whole window, not just to this page.
    QWidget *root = window();
    auto *modal = new KitModal(root, {.maxWidth = 440});
    modal->setObjectName(u"undo-explain"_s);
    modal->body()->addWidget(textLabel(binder_undo::undoRowTitle(*record), kit::headline(), kit::kInk));
    modal->body()->addWidget(textLabel(_state.checkedFor(*record).text, kit::body(), kit::kInk));
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    QPointer<KitModal> guard(modal);
    auto *ok = new TdButton(
        u"OK"_s,
        [guard] {
            if (guard)
                guard->finish(true);
        },
        TdButtonKind::primary, 44);
    ok->setObjectName(u"undo-explain-ok"_s);
    row->addWidget(ok);
    modal->body()->addLayout(row);
}

// Hands the state the steps that need a screen: the question, the redraw and the time. The record
// is taken by value so that the coroutine owns a share of it while it waits.
void UndoScreen::_undo(std::shared_ptr<UndoRecord> record)
{
    if (_state.running())
        return;
    QPointer<UndoScreen> guard(this);
    [](QPointer<UndoScreen> screen, std::shared_ptr<UndoRecord> record) -> Detached {
        UndoScreenState::Confirm confirm
            = [screen](QString title, QString message, QString action) -> QCoro::Task<bool> {
            // With the page gone there is nobody to ask, which counts as a no.
            if (!screen)
                co_return false;
            auto asking = theme::tdConfirm(screen, std::move(message), std::move(action), std::move(title));
            co_return co_await asking;
        };
        // Drawn again once the undo runs, so every button shows it.
        std::function<bool()> shown = [screen] {
            if (screen)
                QMetaObject::invokeMethod(
                    screen,
                    [screen] {
                        if (screen)
                            screen->_rebuild();
                    },
                    Qt::QueuedConnection);
            // Tells the undo whether the page still exists.
            return !screen.isNull();
        };
        // The time is read here, before the question is answered.
        auto undoing = screen->_state.undo(record, confirm, shown, screen->now());
        const std::optional<QString> toast = co_await undoing;
        // The page may have been closed during the wait; then there is nothing to redraw and no
        // window for the toast.
        if (!screen)
            co_return;
        screen->_rebuild();
        if (toast)
            screen->showToast(*toast);
    }(guard, std::move(record));
}

void UndoScreen::showToast(const QString &text)
{
    // The overlay is made at the first toast and made again if the page has since moved to another
    // window, where the old one would show the toast in the wrong place.
    if (!_overlay || _overlay->root() != window())
        _overlay = std::make_shared<RootOverlay>(window());
    theme::tdToastOn(*_overlay, ToastSpec {text, std::nullopt, {}, std::nullopt, 2});
}

}  // namespace tandrel
