// The kit's modal layers over the window: confirm dialogs, sheets shown as centred dialogs, and the
// ask popup with two coloured answers. Each lies over a barrier of the page colour at 66%.
#include "app/shell/kit/dialogs.h"

#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace tandrel {

namespace theme {
bool sheetsAsDialogs = false;
}

namespace {

// The layers of every window in the order they opened.
std::vector<QPointer<KitModal>> &layers()
{
    // Weak pointers, so a layer destroyed elsewhere reads as null here instead of dangling.
    static std::vector<QPointer<KitModal>> all;
    return all;
}

class Panel final : public QWidget {
public:
    using QWidget::QWidget;
    // Set by KitModal::placeAt, when the body draws the box itself.
    bool bare = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (bare)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 14, 14);
        p.fillPath(path, kit::kSurface);
    }
};

using kit::textLabel;

QWidget *rootOf(QWidget *context)
{
    return context ? context->window() : nullptr;
}

}  // namespace

// `root` must not be null: it becomes the parent, which owns the layer, and its events are
// filtered so that the layer can follow a resize. The layer registers itself and shows at once, on
// top and with the focus.
KitModal::KitModal(QWidget *root, Look look)
    : QWidget(root)
    , _look(look)
{
    setObjectName(QStringLiteral("kit-modal"));
    _panel = new Panel(this);
    _panel->setObjectName(QStringLiteral("kit-modal-panel"));
    _body = new QVBoxLayout(_panel);
    _body->setContentsMargins(24, 22, 24, 18);
    _body->setSpacing(12);
    root->installEventFilter(this);
    layers().push_back(this);
    setGeometry(root->rect());
    show();
    raise();
    setFocus();
}

// Takes this layer out of the shared list, along with entries that have already gone null.
// Resolving here lets a caller go on when the window is destroyed under an open layer.
KitModal::~KitModal()
{
    auto &all = layers();
    all.erase(std::remove_if(all.begin(), all.end(), [this](const QPointer<KitModal> &m) { return !m || m == this; }),
        all.end());
    _result.resolve(std::nullopt);
}

// An empty function returns the panel to its usual place and lets it paint its own background
// again.
void KitModal::placeAt(std::function<QRect(const QSize &window)> place)
{
    _placeAt = std::move(place);
    static_cast<Panel *>(_panel)->bare = static_cast<bool>(_placeAt);
    _place();
}

void KitModal::finish(std::optional<QVariant> value)
{
    if (_done) {
        return;
    }
    // Set before the result resolves, so a call that comes back in from there returns at once: the
    // first answer stands.
    _done = true;
    _result.resolve(std::move(value));
    hide();
    // Deletion is deferred because finish is called from the layer's own buttons and mouse
    // handler, which are still running.
    deleteLater();
}

bool KitModal::maybePop()
{
    if (_look.refusesPop || _done) {
        return false;
    }
    finish(std::nullopt);
    return true;
}

// Skips layers that are finished but still wait for their deletion. The list keeps the opening
// order, so the last entry is the top one.
std::vector<KitModal *> KitModal::openOn(const QWidget *root)
{
    std::vector<KitModal *> out;
    for (const auto &m : layers()) {
        if (m && !m->_done && m->parentWidget() == root) {
            out.push_back(m.data());
        }
    }
    return out;
}

KitModal *KitModal::topOn(const QWidget *root)
{
    const auto open = openOn(root);
    return open.empty() ? nullptr : open.back();
}

// Sizes the layer to its window, then the panel within it. With maxWidth 560 and side margins of
// 24, a window 1000 wide gives a panel of 560 at x 220, and one 400 wide gives 352 at x 24. The
// lower bound of 0 keeps a tiny window from producing a negative size.
void KitModal::_place()
{
    if (!parentWidget()) {
        return;
    }
    setGeometry(parentWidget()->rect());
    if (_placeAt) {
        _panel->setGeometry(_placeAt(size()));
        return;
    }
    const int w = std::min(_look.maxWidth, std::max(0, width() - 2 * _look.sideMargin));
    _panel->setFixedWidth(w);
    if (_look.atBottom) {
        // In a window 800 high with a share of 0.5 the room is 400, so a body asking for 600 gets
        // 400 and starts at y 400.
        const int room = int(height() * std::clamp(_look.maxHeightShare, 0.0, 1.0));
        const int h = std::min(_panel->sizeHint().height(), room);
        _panel->setFixedHeight(h);
        _panel->move((width() - w) / 2, height() - h);
        return;
    }
    const int h = std::min(_panel->sizeHint().height(), std::max(0, height() - 2 * _look.topMargin));
    _panel->setFixedHeight(h);
    _panel->move((width() - w) / 2, (height() - h) / 2);
}

void KitModal::paintEvent(QPaintEvent *)
{
    // Placed again at each paint, so the panel picks up a changed size hint without a resize.
    _place();
    QPainter p(this);
    p.fillRect(rect(), kit::alpha(kit::kPage, 66));
}

void KitModal::mousePressEvent(QMouseEvent *event)
{
    if (!_panel->geometry().contains(event->position().toPoint()) && _look.barrierDismisses) {
        finish(std::nullopt);
    }
    // Accepted even when nothing closes; an ignored press would go on to the window below the
    // barrier.
    event->accept();
}

bool KitModal::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        _place();
    }
    // The resize is only observed; the window still handles it itself.
    return QWidget::eventFilter(watched, event);
}

namespace theme {

QCoro::Task<bool> tdConfirm(QWidget *context, QString message, QString actionLabel, QString title)
{
    QWidget *root = rootOf(context);
    if (!root) {
        co_return false;
    }
    auto *modal = new KitModal(root, {.maxWidth = 440});
    modal->body()->addWidget(textLabel(title, kit::headline(), kit::kInk));
    modal->body()->addWidget(textLabel(message, kit::body(), kit::kInk));
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    QPointer<KitModal> guard(modal);
    auto *cancel = new TdButton(
        QStringLiteral("Cancel"),
        [guard] {
            if (guard)
                guard->finish(false);
        },
        TdButtonKind::ghost, 44);
    cancel->setObjectName(QStringLiteral("confirm-cancel"));
    auto *act = new TdButton(
        actionLabel,
        [guard] {
            if (guard)
                guard->finish(true);
        },
        TdButtonKind::primary, 44);
    act->setObjectName(QStringLiteral("confirm-action"));
    row->addWidget(cancel);
    row->addWidget(act);
    modal->body()->addLayout(row);
    const auto answer = co_await modal->result();
    // Cancel answers false and a tap on the barrier answers none; both come out as false.
    co_return answer && answer->toBool();
}

QCoro::Task<std::optional<QVariant>> showTdSheet(std::function<void(KitModal &sheet, QVBoxLayout &body)> body,
    QWidget *context, std::function<void(QVBoxLayout &header)> header)
{
    QWidget *root = rootOf(context);
    if (!root) {
        co_return std::nullopt;
    }
    auto *modal = new KitModal(root, {.maxWidth = 560, .sideMargin = 24, .topMargin = 24});
    // The callers that pass a header expect it to be seen, in the dialog form too.
    if (header) {
        auto *top = new QVBoxLayout;
        header(*top);
        modal->body()->addLayout(top);
    }
    auto *scroll = kit::scrollArea();
    auto *inner = new QWidget;
    auto *layout = new QVBoxLayout(inner);
    layout->setContentsMargins(0, 0, 0, 0);
    // The body is filled before the scroll area takes it, because the minimum height below is
    // measured from its contents. It also gets the modal, so its widgets can finish it.
    body(*modal, *layout);
    scroll->setWidget(inner);
    // A body 300 high asks for 300; one 900 high asks for 480 and scrolls.
    scroll->setMinimumHeight(std::min(inner->sizeHint().height(), 480));
    modal->body()->addWidget(scroll);
    co_return co_await modal->result();
}

KitModal *openAskPopup(QWidget *context, const QString &title, std::vector<QWidget *> body, const QString &firstLabel,
    const QString &firstKey, const QString &secondLabel, const QString &secondKey)
{
    QWidget *root = rootOf(context);
    if (!root) {
        // The widgets were handed over, so they are deleted here when there is no window to show
        // them in.
        for (QWidget *w : body) {
            delete w;
        }
        return nullptr;
    }
    // The huge maximum leaves the margins as the only limit: a window 1000 wide gives a panel of
    // 960.
    auto *modal = new KitModal(root, {.maxWidth = 100000, .sideMargin = 20, .topMargin = 24});
    modal->body()->addWidget(textLabel(title, kit::headline(), kit::kInk));
    auto *scroll = kit::scrollArea(nullptr, {.seeThrough = false, .sideways = true});
    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    for (QWidget *w : body) {
        column->addWidget(w, 0, Qt::AlignLeft);
    }
    scroll->setWidget(inner);
    modal->body()->addWidget(scroll);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    QPointer<KitModal> guard(modal);
    auto *first = new TdButton(
        firstLabel,
        [guard] {
            // The number is the answer's index: showAskPopup turns 0 into the first value and
            // another number into the second, so the two handlers must keep theirs.
            if (guard)
                guard->finish(0);
        },
        TdButtonKind::primary, 44, kit::kDanger);
    first->setObjectName(firstKey);
    auto *second = new TdButton(
        secondLabel,
        [guard] {
            if (guard)
                guard->finish(1);
        },
        TdButtonKind::primary, 44, kit::kOk);
    second->setObjectName(secondKey);
    row->addWidget(first);
    row->addWidget(second);
    modal->body()->addLayout(row);
    return modal;
}

}  // namespace theme

}  // namespace tandrel
