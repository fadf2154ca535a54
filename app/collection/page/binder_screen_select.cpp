// The binder page's select mode: the header's select button, the band under the header, the Tray's
// select depth the page holds while it is current, and what a tile's tap does.
#include "app/collection/page/binder_screen.h"

#include "app/collection/grid/binder_grid.h"
#include "app/collection/grid/card_move.h"
#include "app/collection/tab/collection_views.h"
#include "app/market/cart/cart_service.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/page_stack.h"
#include "app/shell/kit/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

void _BinderScreenState::_setSelecting(bool on)
{
    if (_shared() || on == _selecting)
        return;
    _selecting = on;
    // With the card page a tile takes taps in and out of select mode, so the grid keeps its tiles,
    // band and layout: the header's button, the select band and the tiles' facts change. Without it a
    // tile takes taps only in select mode, and the grid is made again.
    BinderGrid *grid = _view.grid();
    if (grid && binder_grid::cardDetailOpener()) {
        if (!_swapSelectChrome())
            _view._rebuildChrome();
        grid->refreshFacts();
    } else {
        _view.rebuild();
    }
    _syncSelectHold();
}

namespace {

// A widget made again goes at the end of this turn (its own tap may have led here); nameless at once,
// so nobody finds it meanwhile.
void retire(QWidget *w)
{
    w->setObjectName(QString());
    w->hide();
    w->deleteLater();
}

}  // namespace

bool _BinderScreenState::_swapSelectChrome()
{
    QWidget *old = _view._header->findChild<QWidget *>(u"binder-select"_s);
    QLayout *header = _view._header->layout();
    QLayout *band = _view._band->layout();
    if (!old || !header || !band)
        return false;
    QWidget *fresh = _selectButton(old->parentWidget());
    if (!fresh)
        return false;
    QLayoutItem *was = header->replaceWidget(old, fresh);
    if (!was) {
        delete fresh;
        return false;
    }
    delete was;
    retire(old);
    while (QLayoutItem *item = band->takeAt(0)) {
        if (QWidget *w = item->widget())
            retire(w);
        delete item;
    }
    if (QWidget *made = _selectBand(_view._band)) {
        band->addWidget(made);
        _view._band->show();
    } else {
        _view._band->hide();
    }
    return true;
}

void _BinderScreenState::_syncSelectHold()
{
    bool current = _view.isVisible();
    if (current) {
        // A page pushed over the window covers this one unless this page lies inside it.
        if (PageStack *stack = PageStack::find(_view.window())) {
            QWidget *top = stack->top();
            if (top && top != &_view && !top->isAncestorOf(&_view))
                current = false;
        }
    }
    const bool hold = _selecting && !_shared() && current;
    if (hold == _selectHeld)
        return;
    _selectHeld = hold;
    _bumpSelect(hold ? 1 : -1);
}

void _BinderScreenState::_bumpSelect(int change)
{
    // Widgets never build inside a paint, so the depth changes at once.
    Notifier<int> &depth = CartOverlay::selectDepth();
    depth.set(std::max(0, depth.value() + change));
}

QWidget *_BinderScreenState::_selectButton(QWidget *parent)
{
    if (_shared())
        return nullptr;
    auto *button = new TdPlateButton(
        u"checklist"_s, {}, TdPlateTone::plain, 40, 22, std::nullopt, _selecting, false,
        [this] { _setSelecting(!_selecting); }, u"Select cards"_s, u"Select cards"_s, parent);
    button->setObjectName(u"binder-select"_s);
    return button;
}

QWidget *_BinderScreenState::_selectBand(QWidget *parent)
{
    if (!_selecting || _shared())
        return nullptr;
    auto *band = new QWidget(parent);
    band->setObjectName(u"binder-select-band"_s);
    auto *line = new QHBoxLayout(band);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->addWidget(collection_views::plainLabel(u"check_circle"_s, kit::icons(18), kit::kAccent, band), 0);
    auto *hint = collection_views::plainLabel(
        u"Tap cards to put them in the Tray. Tap again to take them out."_s, kit::font(12, 500), kit::kAccent, band);
    hint->setObjectName(u"binder-select-hint"_s);
    hint->setWordWrap(true);
    line->addWidget(hint, 1);
    auto *done = new TdButton(
        u"Done"_s, [this] { _setSelecting(false); }, TdButtonKind::ghost, 36, std::nullopt, {}, band);
    done->setObjectName(u"binder-select-done"_s);
    line->addWidget(done, 0);
    return band;
}

qint64 _BinderScreenState::_selectedOf(const BinderRows &stack)
{
    if (!_selecting || _shared())
        return 0;
    return CartService::instance().trayCopiesOf(*_binder, stack);
}

void _BinderScreenState::_trayChanged()
{
    if (!_selecting)
        return;
    // Only the counts of the tiles in view change: the grid keeps its tiles, band and layout.
    if (BinderGrid *grid = _view.grid()) {
        grid->refreshFacts();
        return;
    }
    _view._rebuildBody();
}

std::function<void()> _BinderScreenState::_tapFor(int stack)
{
    const bool opens = static_cast<bool>(binder_grid::cardDetailOpener());
    // Without the card page, a tile takes taps only in select mode (which rebuilds the grid).
    if (!opens && (_shared() || !_selecting))
        return {};
    return [page = QPointer<BinderScreen>(&_view), stack, opens] {
        if (!page)
            return;
        _BinderScreenState &state = page->state();
        if (state._selecting) {
            const std::vector<BinderRows> &stacks = state._ordered().stacks();
            if (stack >= 0 && stack < static_cast<int>(stacks.size()))
                QCoro::connect(card_move::cardSelectTap(page.data(), state._binder, stacks[stack]), page.data(), [] {});
            return;
        }
        if (opens)
            QCoro::connect(state._openCard(stack), page.data(), [] {});
    };
}

// --- view ---

void BinderScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Pages pushed over the window arrive as its children: each arrival and departure re-checks the hold.
    if (window() != _watchedWindow.data()) {
        if (_watchedWindow)
            _watchedWindow->removeEventFilter(this);
        _watchedWindow = window();
        if (_watchedWindow && _watchedWindow.data() != this)
            _watchedWindow->installEventFilter(this);
    }
    _state->_syncSelectHold();
    _state->_offerAddOnce();
}

void BinderScreen::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    _state->_syncSelectHold();
}

}  // namespace tandrel
