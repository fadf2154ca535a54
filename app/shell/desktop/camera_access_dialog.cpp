// The camera access dialog in the kit, and the check the shell and the scanner run over a window.
#include "app/shell/desktop/camera_access_dialog.h"

#include "app/platform/core/completion.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/theme.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPointer>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::camera_access {
namespace {

// The dialog's parts, redrawn from its state after every check.
struct AccessView {
    std::shared_ptr<CameraAccessDialogState> state;
    // The widgets are held by QPointer, which turns null when they are deleted, so the view may
    // outlive the dialog.
    QPointer<KitModal> modal;
    QPointer<QLabel> message;
    QPointer<QLabel> note;
    QPointer<TdButton> later;
    QPointer<TdButton> on;

    void refresh() const
    {
        // One check stands for all the parts, because the labels and buttons sit inside the
        // modal's body.
        if (!modal)
            return;
        const CameraAccess &reading = state->reading();
        message->setText(dialogMessage(reading));
        note->setText(state->note().value_or(QString()));
        // Hidden when there is no note, so that an empty label takes no room in the layout.
        note->setVisible(state->note().has_value());
        later->setText(laterLabel(reading));
        later->setEnabled(!state->busy());
        on->setVisible(state->offersTurnOn());
        // The label follows the note: once a check has left one, the button offers another try.
        on->setText(primaryLabel(state->note().has_value()));
        on->setEnabled(!state->busy());
        modal->update();
    }
};

}  // namespace

QCoro::Task<std::optional<bool>> showCameraAccessDialog(
    QWidget *context, CameraAccess reading, CameraAccessDialogState::Ops ops)
{
    // Without a context there is no window to cover, and the answer is none, the same as for a
    // dismissed dialog.
    QWidget *root = context ? context->window() : nullptr;
    if (!root)
        co_return std::nullopt;
    // Ops left empty get the real reading and the real change, so a caller can replace either one
    // alone.
    if (!ops.read)
        ops.read = [] { return readCameraAccess(); };
    if (!ops.allow)
        ops.allow = allowCameraForThisUser;
    auto *modal = new KitModal(root, {.maxWidth = 480 + 48, .sideMargin = 24, .topMargin = 24});
    modal->setObjectName(u"camera-access"_s);
    auto view = std::make_shared<AccessView>();
    view->state = std::make_shared<CameraAccessDialogState>(reading, std::move(ops));
    view->modal = modal;
    QVBoxLayout *body = modal->body();
    body->addWidget(kit::textLabel(dialogTitle(), kit::headline(), kit::kInk));
    view->message = kit::textLabel(QString(), kit::body(), kit::kInk);
    body->addWidget(view->message);
    view->note = kit::textLabel(QString(), kit::body(), kit::kInk55);
    view->note->setObjectName(u"camera-access-note"_s);
    body->addWidget(view->note);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    // The view belongs to this coroutine and to a check in progress. The button handlers hold it
    // weakly, so they neither keep it alive nor touch it after it is gone.
    const std::weak_ptr<AccessView> weak = view;
    view->later = new TdButton(
        QString(),
        [weak] {
            // Ignored while a check runs, so the dialog cannot answer false with a result still to
            // come.
            if (auto v = weak.lock(); v && v->modal && !v->state->busy())
                v->modal->finish(false);
        },
        TdButtonKind::ghost);
    view->later->setObjectName(u"camera-access-later"_s);
    row->addWidget(view->later);
    view->on = new TdButton(QString(), [weak] {
        auto v = weak.lock();
        if (!v || v->state->busy())
            return;
        // The view is passed as a parameter and so held by the coroutine's frame: it stays valid
        // through the await even if the dialog is dismissed and the outer coroutine has ended.
        [](std::shared_ptr<AccessView> v) -> Detached {
            const QPointer<KitModal> modal = v->modal;
            // The function lets turnOn ask whether the dialog still exists.
            QCoro::Task<bool> checking = v->state->turnOn([modal] { return !modal.isNull(); });
            // Drawn between the start of the check and the wait for it, so the buttons are
            // disabled for as long as the state is busy.
            v->refresh();
            const bool allowed = co_await std::move(checking);
            // The dialog may have been dismissed during the wait; its answer is then already given
            // and must not be given again.
            if (!modal)
                co_return;
            if (allowed) {
                modal->finish(true);
                co_return;
            }
            // Still not allowed: the dialog stays open and shows the note and the button labels of
            // the new state.
            v->refresh();
        }(v);
    });
    view->on->setObjectName(u"camera-access-on"_s);
    row->addWidget(view->on);
    body->addLayout(row);
    // The texts were created empty, so this first call fills them before the dialog waits for an
    // answer.
    view->refresh();
    const std::optional<QVariant> answer = co_await modal->result();
    // Dismissing gives no value, which is kept apart from the false of the "later" button.
    if (!answer)
        co_return std::nullopt;
    co_return std::optional<bool>(answer->toBool());
}

QCoro::Task<void> maybeShowCameraAccessOver(QWidget *context, std::function<void()> onAllowed)
{
    // The check may outlast the widget, so both functions below go through this pointer. If the
    // widget is gone by the time the dialog is wanted, the context is null and the answer is none.
    const QPointer<QWidget> screen(context);
    CheckOps ops {[] { return readCameraAccess(); }, [screen] { return !screen.isNull(); },
        [screen](CameraAccess reading) { return showCameraAccessDialog(screen, reading); }};
    QCoro::Task<void> checking = maybeShowCameraAccess(std::move(ops), std::move(onAllowed));
    co_await std::move(checking);
}

}  // namespace tandrel::camera_access
