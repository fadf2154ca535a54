/*
 * Builds the row of brand, title, game pill, icons and account button, and keeps it in step with
 * the page state. The constructor lays out the fixed left part and then calls rebuild(), which
 * makes the three icons and, the first time, the account button. Later calls to rebuild() compare
 * a text key of what the icons show and, when it differs, put new icons into the old places
 * through _swap(). setGamePill() finds its place by the sound icon, so it relies on the
 * constructor having run rebuild(). Presses go straight to the page state, which the bar holds by
 * reference and which must outlive it.
 */
#include "app/scan_screen/controls/scanner_title_bar.h"

#include "app/scan_screen/controls/scanner_bar.h"
#include "app/scan_screen/layout/compact_layout.h"
#include "app/scan_screen/layout/compact_layout_widgets.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/theme.h"
#include "app/shell/parts/brand_mark.h"
#include "app/shell/window/tandrel_shell.h"

#include <QHBoxLayout>
#include <QLabel>

#include <qcoro/qcorotask.h>

namespace tandrel {

using namespace Qt::StringLiterals;

namespace {

const QColor kClearTint = kit::argb(0xFFEE8378);

}  // namespace

ScannerTitleBar::ScannerTitleBar(ScannerPageState &state, QWidget *parent)
    : QWidget(parent)
    , _state(state)
{
    setObjectName(u"scan-title-bar"_s);
    setFixedHeight(static_cast<int>(scan_overlay::kTitleBarHeight));
    // A page narrower than the bar's pieces clips the bar; the bar never widens the page.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // A child widget paints its palette's Window colour only with this on; otherwise the parent's
    // background shows through.
    setAutoFillBackground(true);
    QPalette page = palette();
    page.setColor(QPalette::Window, kit::kPage);
    setPalette(page);
    _row = new QHBoxLayout(this);
    _row->setContentsMargins(12, 0, 8, 0);
    _row->setSpacing(0);
    _row->addWidget(new TandrelIcon(34, this));
    _row->addSpacing(7);
    auto *title = new QLabel(u"Tandrel"_s, this);
    title->setObjectName(u"scan-title"_s);
    title->setFont(kit::screenTitle());
    QPalette ink = title->palette();
    ink.setColor(QPalette::WindowText, kit::kInk);
    title->setPalette(ink);
    _row->addWidget(title);
    // The stretch takes the free width, so what is added after it sits at the right edge.
    _row->addStretch(1);
    // Comes last because the icons are appended to the row. `_shown` is still empty here and the
    // key never is, so this first call always builds.
    rebuild();
}

// Puts `made` where `old` was, or at the end of the row when there is no old icon. The first
// rebuild() therefore sets the order of the icons and later ones keep it. Returns `made` so the
// caller can store it.
TdBarIcon *ScannerTitleBar::_swap(TdBarIcon *old, TdBarIcon *made)
{
    if (old) {
        _row->replaceWidget(old, made);
        // The old icon stays a child of the bar until the event loop deletes it, so it is hidden
        // to keep it from showing beside its replacement.
        old->hide();
        // The press that changed the state may still be inside the old icon.
        old->deleteLater();
    } else {
        _row->addWidget(made);
    }
    made->show();
    return made;
}

void ScannerTitleBar::rebuild()
{
    ScannerPageState &state = _state;
    const scanner_bar::KeyLabel &keys = state.keyLabel;
    const bool muted = state.muted;
    const bool rows = !state.sessionRows.isEmpty();
    const QString soundTip = scanner_bar::soundTip(muted, keys);
    const QString clearTip = scanner_bar::clearListTip(keys);
    const QString settingsTip = scanner_bar::settingsTip(keys);
    // Muted with rows gives "11" followed by the three tips. The \x1f separators keep a different
    // split of the same characters between tips from giving the same key.
    const QString shown = QString::number(int(muted)) + QString::number(int(rows)) + u'\x1f' + soundTip + u'\x1f'
        + clearTip + u'\x1f' + settingsTip;
    if (shown == _shown)
        return;
    _shown = shown;

    // The lambda captures the page state itself, not the local reference, so it stays usable after
    // rebuild() returns.
    auto *sound = new TdBarIcon(
        muted ? u"volume_off"_s : u"volume_up"_s, soundTip, [&state] { state._toggleMute(); }, !muted, std::nullopt,
        this);
    sound->setObjectName(u"scan-sound"_s);
    _sound = _swap(_sound, sound);

    // Inert on an empty list: there is nothing to clear.
    std::function<void()> clear;
    if (rows)
        clear = [this, &state] { QCoro::connect(state._clearSession(), this, [] {}); };
    auto *clearList = new TdBarIcon(u"delete_sweep"_s, clearTip, std::move(clear), true, kClearTint, this);
    clearList->setObjectName(u"scan-clear-list"_s);
    _clearList = _swap(_clearList, clearList);

    auto *settings = new TdBarIcon(
        u"settings"_s, settingsTip, [&state] { state._openSettings(); }, true, std::nullopt, this);
    settings->setObjectName(u"scan-settings"_s);
    _settings = _swap(_settings, settings);

    // Made once and never swapped: its icon, tip and size do not depend on the page state.
    if (!_account) {
        // The same round button as the shell's top bar, asking the shell for its account sheet.
        _row->addSpacing(8);
        _account = new TdButton(
            QString(),
            [&state] {
                // The hook is looked up at each press, so one set after the bar was built still
                // takes effect.
                if (state.deskHooks.accountRequest)
                    state.deskHooks.accountRequest();
                else
                    TandrelShellState::accountRequest().set(true);
            },
            TdButtonKind::secondary, 36, std::nullopt, u"person"_s, this);
        _account->setObjectName(u"scan-account"_s);
        _account->setToolTip(u"Account"_s);
        _row->addWidget(_account, 0, Qt::AlignVCenter);
    }
}

void ScannerTitleBar::setGamePill(QWidget *pill)
{
    // The same pill is put in again when another widget has become its parent in the meantime.
    // `_gamePill` is a QPointer, so it reads as null once the pill is destroyed.
    if (pill == _gamePill && (!pill || pill->parentWidget() == this))
        return;
    // A pill of our own that is replaced goes; one the page moved elsewhere stays where it is.
    if (_gamePill && _gamePill != pill && _gamePill->parentWidget() == this) {
        _row->removeWidget(_gamePill);
        _gamePill->deleteLater();
    }
    _gamePill = pill;
    if (pill) {
        // setParent() hides the widget, which is why show() follows.
        pill->setParent(this);
        _row->insertWidget(_row->indexOf(_sound), pill);
        pill->show();
    }
}

}  // namespace tandrel
