/*
 * Lays out the compact scanner page: a title bar over a block in which the camera view, the
 * session drawer, the control box, the coach pill and the value floats are stacked and positioned
 * by hand. rebuild() reads ScannerPageState and refreshes the parts, then _place() turns the
 * drawer's current height into geometry; an animation calls _place() again while that height
 * moves. Measured sizes go back to the state through floatSized() and _noticeSized(), and later
 * passes read them. Parts with buttons compare a key string first and are replaced when it
 * changes, so presses survive ordinary rebuilds.
 */
#include "app/scan_screen/layout/compact_layout_widgets.h"
#include "app/scan_screen/session/trade_rows.h"
#include "app/share/trade_scan.h"
#include "app/stage/rip_strip.h"
#include "app/stage/singles_views.h"
#include "app/stage/stream_rip_dialogs.h"
#include "app/stream/rips/rip.h"
#include "app/stream/server/widget_server.h"

#include "app/scan_screen/controls/scanner_bar.h"
#include "app/scan_screen/layout/desktop_preview.h"
#include "app/scan_screen/layout/scan_float_widgets.h"
#include "app/scan_screen/layout/viewfinder_widget.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/scan_screen/session/session_rows_widgets.h"
#include "app/shell/coach/action_coach.h"
#include "app/shell/coach/coach_target.h"
#include "app/shell/desktop/key_bindings.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/theme.h"
#include "app/shell/parts/brand_mark.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// Shared by the control box and the coach pill. _rebuildSinglesBand() spells out the same number
// for its own plate, so a change of colour has to be made in both places.
const QColor kPlate = kit::argb(0xE6141620);

// A rounded plate behind its children.
class Plate final : public QWidget {
public:
    Plate(QColor colour, double radius, QWidget *parent = nullptr)
        : QWidget(parent)
        , _colour(colour)
        , _radius(radius)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(_colour);
        // A radius of 0, as the drawer uses, gives a plain rectangle. With a larger one the
        // corners outside the curve stay unpainted and show what lies behind.
        p.drawRoundedRect(QRectF(rect()), _radius, _radius);
    }

private:
    QColor _colour;
    double _radius;
};

// The finish button of the floating box: a plate at most 78 px wide, an icon over a label of at most
// two lines, centred and cut with an ellipsis; highlighted (accent outline, tinted plate, accent icon and
// label) for any finish but nonfoil.
class FinishButton final : public QAbstractButton {
public:
    static constexpr int kMaxWidth = 78;
    static constexpr int kIcon = 20;
    static constexpr int kPad = 6;

    FinishButton(const QString &text, QWidget *parent = nullptr, bool highlighted = true)
        : QAbstractButton(parent)
        , _highlighted(highlighted)
    {
        setText(text);
        setCursor(Qt::PointingHandCursor);
        setFont(kit::caption());
        setMaximumWidth(kMaxWidth);
    }
    QSize sizeHint() const override
    {
        const QFontMetrics fm(font());
        // The text plus 6 px on both sides, capped at 78. A 100 px label wants 112, gets 78 and
        // wraps at 66; a 10 px one counts as the 20 px icon, giving 32, which the next line widens
        // to 46.
        const int width = std::min(kMaxWidth, std::max(kIcon, fm.horizontalAdvance(text())) + 2 * kPad);
        // The height is the top pad, icon, a 2 px gap, the wrapped lines and the bottom pad.
        // paintEvent() steps through the same sums, so the two have to change together or the
        // label is cut off.
        return {std::max(width, 46), kPad + kIcon + 2 + int(lines(width - 2 * kPad).size()) * fm.height() + kPad};
    }
    // The label's lines at a given width: as many words as fit on the first, the rest on a second line
    // cut with an ellipsis.
    QStringList lines(int width) const
    {
        const QFontMetrics fm(font());
        const QStringList words = text().split(u' ', Qt::SkipEmptyParts);
        // Blank text has no words, and first() below needs at least one. The button then shows its
        // icon alone.
        if (words.isEmpty())
            return {};
        QString first = words.first();
        qsizetype i = 1;
        // Takes words while the joined text still fits. If "Reverse Holo" is 60 px and "Reverse
        // Holo Foil" 80 at a width of 66, the loop stops with i at 2 and "Foil" goes to the second
        // line.
        while (i < words.size() && fm.horizontalAdvance(first + u' ' + words[i]) <= width)
            first += u' ' + words[i++];
        // The first word is taken without a check, so a single word wider than the button is cut
        // here.
        QStringList out {fm.elidedText(first, Qt::ElideRight, width)};
        if (i < words.size())
            out << fm.elidedText(words.mid(i).join(u' '), Qt::ElideRight, width);
        return out;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(_highlighted ? kit::kAccent : kit::kHairline, 1));
        // Pressed is tested before highlighted, so both kinds of button give the same feedback
        // while held down.
        p.setBrush(isDown() ? kit::alpha(kit::kAccent, 30) : _highlighted ? kit::kTagFill : kit::alpha(kit::kInk, 6));
        // The half pixel inset centres the 1 px outline on whole pixels and keeps it inside the
        // widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        const QColor ink = _highlighted ? kit::kPaleViolet : kit::kInk;
        p.setPen(_highlighted ? kit::kAccent : ink);
        p.setFont(kit::icons(kIcon));
        p.drawText(QRect(0, kPad, width(), kIcon), Qt::AlignCenter, u"flare"_s);
        p.setPen(ink);
        p.setFont(font());
        const QFontMetrics fm(font());
        int y = kPad + kIcon + 2;
        // The label is wrapped again at the real width, since the layout may give the button
        // another width than sizeHint() asked for.
        for (const QString &line : lines(width() - 2 * kPad)) {
            p.drawText(QRect(kPad, y, width() - 2 * kPad, fm.height()), Qt::AlignCenter, line);
            y += fm.height();
        }
    }

private:
    bool _highlighted;
};

// The header link: accent text with a small icon.
class LinkButton final : public QAbstractButton {
public:
    LinkButton(const QString &icon, const QString &text, QWidget *parent = nullptr)
        : QAbstractButton(parent)
        , _icon(icon)
    {
        setText(text);
        setCursor(Qt::PointingHandCursor);
    }
    // The text starts 20 px in, after the icon, and 2 px are left over at its end. The font is
    // named here and again in paintEvent(), and the two must match for the text to fit.
    QSize sizeHint() const override { return {QFontMetrics(kit::caption()).horizontalAdvance(text()) + 22, 32}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(kit::kAccent);
        p.setFont(kit::icons(15));
        p.drawText(QRect(0, 0, 18, height()), Qt::AlignCenter, _icon);
        p.setFont(kit::caption());
        p.drawText(QRect(20, 0, width() - 20, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    QString _icon;
};

}  // namespace

// ---------------------------------------------------------------- the bar icon

TdBarIcon::TdBarIcon(QString icon, const QString &tooltip, std::function<void()> action, bool on,
    std::optional<QColor> tint, QWidget *parent)
    : QAbstractButton(parent)
    , _icon(std::move(icon))
    , _action(std::move(action))
    , _colour(colourFor(static_cast<bool>(_action), on, tint))
{
    // The initialiser list works out _colour from _action after moving the argument into it.
    // Members are set in the order the class declares them, so _action has to stay declared ahead
    // of _colour.
    setFixedSize(34, 44);
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setEnabled(static_cast<bool>(_action));
    setCursor(_action ? Qt::PointingHandCursor : Qt::ArrowCursor);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (_action)
            _action();
    });
}

// A missing action wins over everything else, then being off; a tint counts only for a button that
// is on and has an action.
QColor TdBarIcon::colourFor(bool hasAction, bool on, std::optional<QColor> tint)
{
    if (!hasAction)
        return kit::alpha(kit::kInk, 22);
    if (!on)
        return kit::alpha(kit::kInk, 38);
    return tint ? *tint : kit::alpha(kit::kInk, 65);
}

void TdBarIcon::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(kit::icons(19));
    p.setPen(_colour);
    p.drawText(rect(), Qt::AlignCenter, _icon);
}

// ---------------------------------------------------------------- the drawer's header

DrawerHeader::DrawerHeader(ScannerPageState &state, QWidget *parent)
    : QWidget(parent)
    , _state(state)
{
    setObjectName(u"scan-list-header"_s);
    setFixedHeight(static_cast<int>(scan_overlay::kDrawerHeaderHeight));
    _row = new QHBoxLayout(this);
    _row->setContentsMargins(14, 0, 10, 0);
    _row->setSpacing(8);
    rebuild();
}

// Names what the header's widgets depend on: the sort alone, as in "1", or with singles selling on
// and three unsaved cards "1|singles:3". Anything new that rebuild() shows must be added here, or
// the header keeps its old look.
QString DrawerHeader::builtKey() const
{
    QString key = QString::number(int(_state.sessionSort));
    if (const ScanAppDesktopSingles *singles = _state.singles.get(); singles && singles->singlesOn())
        key += u"|singles:"_s + QString::number(singles->unsavedCount());
    return key;
}

void DrawerHeader::rebuild()
{
    // Built again only for another sort or another singles count, so a press on the header's buttons
    // survives rebuilds.
    const QString key = builtKey();
    // _kicker is still null on the first call, which lets the constructor's build through.
    if (_kicker && key == _builtKey)
        return;
    _builtKey = key;
    while (_row->count() > 0) {
        QLayoutItem *item = _row->takeAt(0);
        // Taking an item hands over the layout item but leaves its widget alive, so both are dealt
        // with. deleteLater() waits for the event loop, which matters if the rebuild was started
        // by a click on one of these very widgets.
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    _kicker = new SessionSortKicker(
        _state.sessionSort, [this](SessionSort sort) { _state.sessionDrawer.setSort(sort); }, this);
    _row->addWidget(_kicker);
    _row->addStretch(1);
    // The old button has just been scheduled for deletion, so the pointer is cleared in case no
    // new one is made.
    _saveSingles = nullptr;
    if (ScanAppDesktopSingles *singles = _state.singles.get(); singles && singles->singlesOn()) {
        // The save button takes the grab's place: the header drags as before, and a narrow window has
        // room for the whole label.
        _saveSingles = desktop_singles::saveSinglesButton(
            singles->unsavedCount(), [singles, this] { QCoro::connect(singles->_saveSingles(), this, [] {}); }, this);
        _row->addWidget(_saveSingles);
    } else {
        auto *grab = new Plate(kit::alpha(kit::kInk, 30), 2, this);
        grab->setObjectName(u"scan-drawer-grab"_s);
        grab->setFixedSize(36, 4);
        // Presses on the grab go through to the header, which does the dragging. The stretches on
        // both sides keep it between the kicker and the link.
        grab->setAttribute(Qt::WA_TransparentForMouseEvents);
        _row->addWidget(grab, 0, Qt::AlignVCenter);
        _row->addStretch(1);
    }
    auto *link = new LinkButton(u"inventory_2"_s, u"Group by pack"_s, this);
    link->setObjectName(u"scan-group-by-pack"_s);
    connect(link, &QAbstractButton::clicked, this, [this] {
        // The hook is looked up at click time, so it may be set or replaced after the header was
        // built.
        if (_state.rowHooks.tabRequest)
            _state.rowHooks.tabRequest(2);
    });
    _groupByPack = link;
    _row->addWidget(link);
}

// The header draws nothing itself, so the drawer's plate shows behind the row.
void DrawerHeader::paintEvent(QPaintEvent *)
{
}

// Starts a gesture that is not yet a tap or a drag; mouseMoveEvent() and mouseReleaseEvent()
// decide. Global positions are used because the header moves with the drawer, which would distort
// local ones.
void DrawerHeader::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    _pressed = true;
    _dragging = false;
    _startY = _lastY = event->globalPosition().y();
    _velocity = 0;
    _moveClock.start();
}

void DrawerHeader::mouseMoveEvent(QMouseEvent *event)
{
    if (!_pressed)
        return;
    const double y = event->globalPosition().y();
    if (!_dragging) {
        // Less than 3 px of travel still counts as a tap. _lastY is left at the press point, so
        // the first drag update carries the whole distance and the drawer does not lag behind the
        // pointer.
        if (std::abs(y - _startY) < 3)
            return;
        _dragging = true;
        _state.sessionDrawer.headerDragStart();
    }
    const double dy = y - _lastY;
    // Two moves can fall within the same millisecond; the floor of 1 avoids a division by zero.
    // The velocity is in pixels per second, positive downwards: 6 px in 16 ms gives 375.
    const qint64 elapsed = std::max<qint64>(1, _moveClock.restart());
    _velocity = dy * 1000.0 / double(elapsed);
    _lastY = y;
    _state.sessionDrawer.headerDragUpdate(dy);
}

void DrawerHeader::mouseReleaseEvent(QMouseEvent *event)
{
    if (!_pressed || event->button() != Qt::LeftButton)
        return;
    // A release ends in exactly one of headerDragEnd() and headerTap(), depending on whether the 3
    // px threshold was passed.
    _pressed = false;
    if (_dragging) {
        _dragging = false;
        // A pause before the release is no fling.
        const double velocity = _moveClock.elapsed() > 100 ? 0 : _velocity;
        _state.sessionDrawer.headerDragEnd(velocity);
    } else {
        _state.sessionDrawer.headerTap();
    }
}

// ---------------------------------------------------------------- the layout

CompactScannerLayout::CompactScannerLayout(ScannerPageState &state, QWidget *viewfinder, QWidget *parent)
    : QWidget(parent)
    , _state(state)
    , _viewfinder(viewfinder)
{
    setObjectName(u"scan-compact-layout"_s);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kit::kPage);
    setPalette(palette);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    _titleBar = new ScannerTitleBar(_state, this);
    column->addWidget(_titleBar);
    QPalette ink = palette;
    ink.setColor(QPalette::WindowText, kit::kInk);

    // The block has no layout of its own. Its children are placed by _place(), because they
    // overlap and depend on the drawer's height.
    _block = new QWidget(this);
    _block->setObjectName(u"scan-viewfinder-block"_s);
    column->addWidget(_block, 1);
    if (_viewfinder) {
        // setParent() hides a widget, so it has to be shown again. The viewfinder may be null, and
        // later uses check for that too.
        _viewfinder->setParent(_block);
        _viewfinder->show();
    }

    _controls = new Plate(kPlate, 14, _block);
    _controls->setObjectName(u"scan-float-controls"_s);
    // Left empty here; _rebuildControls() fills it and sets its margins.
    new QHBoxLayout(_controls);

    _pill = new Plate(kPlate, 16, _block);
    _pill->setObjectName(u"scan-coach-pill"_s);
    auto *pillRow = new QHBoxLayout(_pill);
    pillRow->setContentsMargins(12, 8, 14, 8);
    pillRow->setSpacing(8);
    // One dot for the pill's life: it breathes while the coach is idle.
    _pillDot = new CoachDot(_state.coach.dotKind() == CoachKind::idle, _pill);
    _pillDot->setObjectName(u"scan-coach-dot"_s);
    pillRow->addWidget(_pillDot, 0, Qt::AlignVCenter);
    _pillText = new QLabel(_pill);
    _pillText->setObjectName(u"scan-notice-text"_s);
    _pillText->setTextFormat(Qt::PlainText);
    _pillText->setWordWrap(true);
    _pillText->setFont(kit::body());
    _pillText->setPalette(ink);
    pillRow->addWidget(_pillText, 1);

    // The value band hangs from the top, the pace chip rides on the drawer; the notice fades out.
    _floats = new ScanFloatLayer(_block);
    _valueBand = new ScanValueBand;
    coach_target::registerTarget(u"scan.value"_s, _valueBand);
    // The value column: the band, and the singles band under it while selling singles.
    _valueColumn = new QWidget;
    _valueColumn->setObjectName(u"scan-value-column"_s);
    auto *valueRows = new QVBoxLayout(_valueColumn);
    valueRows->setContentsMargins(0, 0, 0, 0);
    valueRows->setSpacing(8);
    valueRows->addWidget(_valueBand);
    // Reports the value column's size as the second argument, while _place() reports the control
    // box as the first. _rebuildFloats() reads both sizes from the state to decide whether the
    // column must yield.
    _valueProbe
        = new SizeProbe(_valueColumn, [this](QSizeF size) { _state.sessionDrawer.floatSized(std::nullopt, size); });
    _valueProbe->setObjectName(u"scan-value-probe"_s);
    _valueFade = new YieldFade(_valueProbe);
    _floats->setView(ScanFloat::value, _valueProbe);
    _pillMotion = new CoachNoticeMotion(_pill);
    // Hidden until _placeNotice() finds both a notice to show and room for it.
    _pill->hide();

    _drawer = new Plate(kit::kRaised, 0, _block);
    _drawer->setObjectName(u"scan-drawer"_s);
    auto *drawerColumn = new QVBoxLayout(_drawer);
    drawerColumn->setContentsMargins(0, 0, 0, 0);
    drawerColumn->setSpacing(0);
    _header = new DrawerHeader(_state, _drawer);
    drawerColumn->addWidget(_header);
    _list = new SessionList(_drawer);
    drawerColumn->addWidget(_list, 1);

    _drawerAnim = new QVariantAnimation(this);
    _drawerAnim->setDuration(kDrawerMoveMs);
    _drawerAnim->setEasingCurve(scannerCurve());
    // Every step of the animation runs the whole placement, so the control box, the camera row and
    // the pill travel with the drawer's edge.
    connect(_drawerAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _drawerHeight = v.toDouble();
        _place();
    });
    // Has to come last: it uses the widgets and the animation made above. The page is not visible
    // yet, so the drawer takes its height at once.
    rebuild();
}

// Worked out from the height of the whole page, not from _block, so it does not depend on the
// block having been laid out.
double CompactScannerLayout::viewfinderHeight() const
{
    return scan_overlay::scanViewfinderHeight(height());
}

// Brings the whole page in line with the state. The viewport size is stored first because code
// further down works with the state, and _place() runs last, when the contents it measures are up
// to date.
void CompactScannerLayout::rebuild()
{
    _state.drawer.viewportSize = QSizeF(width(), viewfinderHeight());
    _titleBar->rebuild();
    _header->rebuild();
    _rebuildList();
    _rebuildControls();

    _rebuildFloats();
    _pillDot->setPulse(_state.coach.dotKind() == CoachKind::idle);
    _pillText->setText(_state._coachText());

    const double target = scan_overlay::scanDrawerHeight(_state.drawer.position, viewfinderHeight());
    // While a finger or mouse holds the drawer it must follow directly, and a page nobody sees
    // needs no motion, so the height jumps.
    if (_state.drawer.dragging || !isVisible()) {
        _drawerAnim->stop();
        // _place() below uses this height in the same pass.
        _drawerHeight = target;
    } else if (target != _drawerTarget) {
        _drawerAnim->stop();
        // Starts from where the drawer is now, not from the old target. If it was at 320 on its
        // way to 200 and the new target is 500, it turns round at 320 without a jump. An unchanged
        // target leaves a running animation alone.
        _drawerAnim->setStartValue(_drawerHeight);
        _drawerAnim->setEndValue(target);
        _drawerAnim->start();
    }
    _drawerTarget = target;
    _place();
}

void CompactScannerLayout::_rebuildControls()
{
    QString label;
    bool highlighted = false;
    if (_state.rowEdits.topCanFoil()) {
        // first() needs a row to exist, so this relies on topCanFoil() being false for an empty
        // session.
        const ScanEntry &top = _state.sessionRows.first();
        // The finish's own name is passed along only when the card has two or more finish rows.
        label = finishButtonLabel(top.finish,
            top.finishRows.size() >= 2 ? std::optional<QString>(_state.rowEdits.entryFinishName(top)) : std::nullopt);
        highlighted = finishButtonHighlighted(top.finish);
    }
    // What the box was built for: the finish label and highlight, whether the export button is live,
    // and the stream switches the controls follow.
    const bool exportLive = scanner_bar::exportEnabled(_state.sessionRows.size());
    // The unit separator keeps the label from running into the flags. A highlighted "Foil" with a
    // live export and the rip button on starts with Foil, on, live, rip, and the stream key
    // follows. Whatever the box shows must be part of this string.
    const QString built = label + (highlighted ? u"\u001fon"_s : u"\u001foff"_s)
        + (exportLive ? u"\u001flive"_s : u"\u001fdead"_s) + (_state.singlesMode ? u"\u001fsingles"_s : QString())
        + (_state.ripButton ? u"\u001frip"_s : QString()) + (_state.breakButton ? u"\u001fbreak"_s : QString())
        + u'\u001f' + streamControlsKey(_state);
    // An unchanged key leaves the buttons in place, so one being held down is not swapped out
    // mid-press. _controlsBuilt lets the first call through.
    if (built == _controlsLabel && _controlsBuilt)
        return;
    _controlsLabel = built;
    _controlsBuilt = true;
    QLayout *row = _controls->layout();
    while (row->count() > 0) {
        QLayoutItem *item = row->takeAt(0);
        // The singles button's own click can lead here through the callback given to
        // addFloatPieces(). Deleting it outright would destroy a button whose handler is still
        // running.
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(8);
    if (!label.isEmpty()) {
        auto *finish = new FinishButton(label, _controls, highlighted);
        finish->setObjectName(u"scan-finish-button"_s);
        finish->setAccessibleName(finishButtonSpoken(label));
        connect(finish, &QAbstractButton::clicked, this, [this] { _state.rowEdits.cycleTopFinish(); });
        row->addWidget(finish);
    }
    // The stream controls, the misread flag and the export button (live while the session has rows).
    addFloatPieces(*static_cast<QHBoxLayout *>(row), _state, _controls, [this] { rebuild(); });
    // Shown now, not on the layout's later pass, so the box is measured with them at once.
    for (QWidget *piece : _controls->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        // Widgets awaiting deletion are still children of the box, but no longer in the row. This
        // check keeps them out.
        if (row->indexOf(piece) >= 0)
            piece->show();
    }
    // An empty box would show as a bare plate, so it is hidden.
    _controls->setVisible(row->count() > 0);
}

// Sums up the changing looks of the stream controls for the key in _rebuildControls(). A rip in
// progress whose pack cannot be closed yet adds "rip:10"; a control without its button switch or
// its backing object adds nothing.
QString streamControlsKey(const ScannerPageState &state)
{
    QString key;
    if (state.singles)
        key += state.singles->shownKey();
    if (state.breakButton && state.breakBoard)
        key += u"break:"_s + BreakButtonLook::of(state.breakBoard->running()).label;
    if (state.ripButton && state.streamRip)
        key += u"rip:"_s + QString::number(int(state.streamRip->ripping()))
            + QString::number(int(RipSession::instance().canCloseCurrentPack()));
    return key;
}

// Fills a bar in the order floatPieces() gives. Stream controls go to streamRow when there is one;
// the flag and the export button stay in the bar. The handlers hold state by reference, so it must
// outlive the buttons, and changed may be empty.
void addFloatPieces(
    QHBoxLayout &bar, ScannerPageState &state, QWidget *parent, std::function<void()> changed, QHBoxLayout *streamRow)
{
    const scanner_bar::KeyLabel keys = state.keyLabel;
    QHBoxLayout &row = streamRow ? *streamRow : bar;
    for (const scanner_bar::FloatPiece piece : scanner_bar::floatPieces(false)) {
        switch (piece) {
        case scanner_bar::FloatPiece::streamControls:
            for (const scanner_bar::StreamControl control :
                scanner_bar::streamControls(state.ripButton, state.breakButton)) {
                // The break button is set here and added after the branches. The rip and singles
                // controls add themselves and continue with the next control.
                TdButton *button = nullptr;
                if (control == scanner_bar::StreamControl::rip) {
                    // The control is built again on every change of the rip (the layouts' keys hold it).
                    if (!state.streamRip)
                        continue;
                    // The controls go before the page's state does; a dialog's answer after that finds the rip
                    // gone and stops (the rip checks its own lifetime after every wait).
                    ScanAppStreamRip *rip = state.streamRip.get();
                    // Becomes null once the parent is destroyed. The toast callback tests it
                    // before touching state, since the coroutine may report back after the page
                    // has gone.
                    const QPointer<QWidget> shown(parent);
                    auto *ripControl = new StreamRipControl(
                        rip->ripping(), RipSession::instance().canCloseCurrentPack(),
                        [rip, parent] { QCoro::connect(rip->_startStreamRip(), parent, [] {}); },
                        [&state, shown, parent] {
                            QCoro::connect(rip_strip::ripNextPack(parent, RipSession::instance(),
                                               [&state, shown](const QString &text) {
                                                   if (shown && state.toast)
                                                       state.toast(text);
                                               }),
                                parent, [] {});
                        },
                        [rip, parent] { QCoro::connect(rip->_stopStreamRip(), parent, [] {}); }, parent);
                    row.addWidget(ripControl);
                    continue;
                } else if (control == scanner_bar::StreamControl::breakBoard) {
                    if (!state.breakBoard)
                        continue;
                    ScanAppBreakBoard *board = state.breakBoard.get();
                    const BreakButtonLook look = BreakButtonLook::of(board->running());
                    button = new TdButton(
                        look.label, [board] { board->_openBreak(); },
                        look.hot ? TdButtonKind::primary : TdButtonKind::secondary, 46, std::nullopt, u"grid_view"_s,
                        parent);
                    button->setObjectName(u"scan-break"_s);
                    button->setStacked(true);
                    button->setAccessibleName(look.spoken);
                    button->setToolTip(desktop_shortcuts::withKey(look.tip, ScanAction::breakPanel));
                } else {
                    row.addWidget(new SinglesButton(
                        state.singlesMode,
                        [&state, changed] {
                            // The mode is switched before the callback runs, so the rebuild it
                            // triggers already sees the new value.
                            state._toggleSingles();
                            if (changed)
                                changed();
                        },
                        scanner_bar::singlesTip(keys), parent));
                    continue;
                }
                row.addWidget(button);
            }
            break;
        case scanner_bar::FloatPiece::flag: {
            // Fire and forget: the flow runs on by itself and ends quietly when the page goes away.
            auto *flag = new TdButton(
                QString(),
                [&state] { QCoro::connect(state._confirmFlag(), qApp, [](const std::optional<QString> &) {}); },
                TdButtonKind::secondary, 46, std::nullopt, u"flag"_s, parent);
            flag->setObjectName(u"scan-flag"_s);
            flag->setAccessibleName(u"Report the last scan as a misread"_s);
            flag->setToolTip(scanner_bar::misreadTip(keys));
            bar.addWidget(flag);
            break;
        }
        case scanner_bar::FloatPiece::exportButton: {
            std::function<void()> end;
            // Without rows the handler stays empty, leaving the button without an action. This is
            // decided when the button is built, which is why the control box's key carries the
            // live or dead part.
            if (scanner_bar::exportEnabled(state.sessionRows.size()))
                end = [&state] { state._endSessionFromBar(); };
            auto *exportButton = new TdButton(
                QString(), std::move(end), TdButtonKind::secondary, 46, std::nullopt, u"ios_share"_s, parent);
            exportButton->setObjectName(u"scan-export"_s);
            exportButton->setToolTip(scanner_bar::exportTip(keys));
            bar.addWidget(exportButton);
            break;
        }
        }
    }
}

// Adds the sold price strip to a row that belongs to singles selling and leaves other rows as they
// were. Call it once the spec has its entry, as the row is looked up by that entry's number.
void _withSold(ScannerPageState &state, SessionRow::Spec &spec)
{
    ScanAppDesktopSingles *singles = state.singles.get();
    const qint64 seq = spec.entry.seq;
    if (!singles || !singles->_isSinglesRow(seq))
        return;
    const std::optional<double> sold = singles->soldPrice(seq);
    // The key follows the price: "2.5" for a card sold at 2.5, and "-" for one not sold yet.
    spec.stripKey = sold ? QString::number(*sold) : u"-"_s;
    // A function that makes a new strip on each call; the widget has no parent, so the caller must
    // give it one. The price is captured by value, so the strip matches the key beside it.
    spec.strip = [singles, sold, seq]() -> QWidget * {
        return new SoldStrip(sold, [singles, seq] { QCoro::connect(singles->_editSold(seq), qApp, [] {}); });
    };
}

// Turns the session into the specs that SessionList shows, in the sorted order. The callbacks run
// long after the loop, so they hold copies of the entry or its number, and state by reference.
QList<SessionRow::Spec> sessionRowSpecs(ScannerPageState &state)
{
    // Trade scanning lists what it put into the Tray instead of the session.
    if (TradeScan::instance().isActive())
        return trade_rows::tradeRowSpecs(TradeScan::instance());
    QList<SessionRow::Spec> specs;
    for (const ScanEntry &entry : state.sessionList.sortedRows()) {
        const qint64 seq = entry.seq;
        SessionRow::Spec spec {entry, state.freshEntryNumber == seq, state.sessionList.rowFiled(entry),
            state.sessionList.rowExported(entry), state.rowHooks.priceEstimated && state.rowHooks.priceEstimated(entry),
            {}, {}, {}};
        // The sheet opens with the entry as it was when the specs were built. The swipe and landed
        // callbacks pass just the number instead.
        spec.onTap = [&state, entry] {
            if (state.rowHooks.openRowSheet)
                state.rowHooks.openRowSheet(entry);
        };
        spec.onSwipe = [&state, seq] { state._removeEntry(seq); };
        spec.onLanded = [&state, seq] { state.sessionList.sessionRowLanded(seq); };
        _withSold(state, spec);
        specs.append(std::move(spec));
    }
    return specs;
}

void CompactScannerLayout::_rebuildList()
{
    _list->setRows(sessionRowSpecs(_state));
}

// Sets the geometry of everything in the block from _drawerHeight and changes no contents. It runs
// on each animation step, so it should stay cheap. The order of the raise() calls is the stacking
// order: floats, drawer, control box, then the pill.
void CompactScannerLayout::_place()
{
    const double w = _block->width();
    const double v = _block->height();
    const QSizeF viewport(w, v);
    if (_viewfinder)
        _viewfinder->setGeometry(0, 0, int(w), int(v));
    // Capped so the drawer cannot grow past the block. With a block of 600 and a height of 250 the
    // drawer's top lies at 350.
    const double lift = std::min(_drawerHeight, v);
    _drawer->setGeometry(0, int(std::lround(v - lift)), int(w), int(std::lround(lift)));
    _floats->setGeometry(0, 0, int(w), int(v));
    // The float layer gets the height the drawer is heading for and the time the move takes, not
    // the current height. The time is 0 in the cases where the drawer itself jumps.
    _floats->setLift(std::min(_drawerTarget, v), _state.drawer.dragging || !isVisible() ? 0 : kDrawerMoveMs);
    _floats->raise();
    _drawer->raise();

    QSizeF controls;
    if (_controls->isVisible() || !_controls->isHidden()) {
        // The size is needed before the position can be worked out. isHidden() tells of the box's
        // own flag, so it is measured and placed even before the window is first shown.
        _controls->adjustSize();
        controls = _controls->isHidden() ? QSizeF() : QSizeF(_controls->size());
    }
    if (!_controls->isHidden()) {
        const QRectF at = scan_overlay::scanControlsRect(controls, viewport, lift);
        _controls->move(int(std::lround(at.left())), int(std::lround(at.top())));
        _controls->raise();
    }
    // The camera row rides above the drawer and the floating box, never under them.
    if (auto *finder = dynamic_cast<ScanViewfinder *>(_viewfinder); finder && finder->preview()) {
        // With the drawer at 250 and a box 60 px high the inset is 250 + 10 + 60 = 320; without a
        // box the 10 px gap goes too.
        const double box = controls.isEmpty() ? 0.0 : 10.0 + controls.height();
        finder->preview()->setBottomInset(int(std::lround(lift + box)));
    }

    _placeNotice(viewport, controls, lift);
    // Reported after the layout; a change rebuilds the page once.
    _state.sessionDrawer.floatSized(controls, std::nullopt);
}

// Refreshes what the float layer shows: the value text, the singles band and the pace chip.
// place() comes last, when the contents have their new text and limits.
void CompactScannerLayout::_rebuildFloats()
{
    const QSizeF viewport(_block->width(), _block->height());
    _valueBand->setText(_state._valueBandText());
    _rebuildSinglesBand();
    const std::optional<double> most = scanValueMaxWidth(viewport);
    // QWIDGETSIZE_MAX is Qt's own value for no limit, and it also lifts a limit set by an earlier,
    // narrower pass.
    _valueProbe->setMaximumWidth(most ? int(*most) : QWIDGETSIZE_MAX);
    const double lift = std::min(_drawerTarget, viewport.height());
    _valueFade->setYielding(
        scan_overlay::scanPanelYields(_state.drawer.controlsSize, _state.drawer.panelSize, viewport, lift));
    if (const std::optional<double> rate = _state._floatPace()) {
        // An existing chip takes the new rate and stays. The cast gives null when the slot is
        // empty, and a chip is then made.
        if (auto *chip = dynamic_cast<ScanPaceChip *>(_floats->view(ScanFloat::pace)))
            chip->setRate(*rate);
        else
            _floats->setView(ScanFloat::pace, new ScanPaceChip(*rate));
    } else {
        _floats->setView(ScanFloat::pace, nullptr);
    }
    _floats->place();
}

// Keeps the singles band under the value band while singles selling is on, and removes it
// otherwise.
void CompactScannerLayout::_rebuildSinglesBand()
{
    const ScanAppDesktopSingles *singles = _state.singles.get();
    QString key;
    SinglesTotals totals;
    if (singles && singles->singlesOn()) {
        totals = singles->_singlesTotals();
        // Totals with no cost, a market of 12.5, 4 sold, 3 cards and 1 sold card give
        // "-|12.5|4|3|1". The bars make the key non-empty whenever the band is wanted, so an empty
        // key can mean no band.
        key = (totals.cost ? QString::number(*totals.cost) : u"-"_s) + u'|' + QString::number(totals.market) + u'|'
            + QString::number(totals.sold) + u'|' + QString::number(totals.cards) + u'|'
            + QString::number(totals.soldCount);
    }
    // The second test makes sure that a band exists exactly when the key asks for one, even if the
    // text is the same.
    if (key == _singlesKey && (_singlesBand != nullptr) == !key.isEmpty())
        return;
    _singlesKey = key;
    if (_singlesPlate) {
        _valueColumn->layout()->removeWidget(_singlesPlate);
        // The band is a child of the plate and is deleted with it, so both pointers are cleared.
        delete _singlesPlate;
        _singlesPlate = nullptr;
        _singlesBand = nullptr;
    }
    if (key.isEmpty())
        return;
    // Over the camera picture the band sits on the value band's dark plate.
    _singlesPlate = new Plate(kit::argb(0xE6141620), 10, _valueColumn);
    auto *plateRows = new QVBoxLayout(_singlesPlate);
    plateRows->setContentsMargins(0, 0, 0, 0);
    _singlesBand = new SinglesBand(totals, _singlesPlate);
    plateRows->addWidget(_singlesBand);
    _valueColumn->layout()->addWidget(_singlesPlate);
    _singlesPlate->show();
}

// Finds a slot for the coach notice that respects the control box, the value panel and the drawer,
// then sizes the pill to its text. The notice height it plans with is the one reported by an
// earlier pass through _noticeSized().
void CompactScannerLayout::_placeNotice(QSizeF viewport, QSizeF controls, double lift)
{
    const std::optional<qint64> shownAt = _state.coach.shownAt();
    const qint64 now = _state.nowMs();
    NoticeInputs in;
    in.viewfinder = viewport;
    in.controls = controls;
    in.panel = _state.drawer.panelSize;
    in.picture = _state._livePreview(viewport);
    in.crop = _state._noticeCrops(viewport);
    in.lift = lift;
    in.noticeHeight = _state.drawer.noticeSize.height();
    const scan_overlay::ScanNoticeSlot slot = coachNoticeSlot(in);
    // All three are needed: a popup still within its time, a slot with some width, and text to
    // show.
    const bool show = scan_coach::coachPopupVisible(now, shownAt) && slot.width > 0 && !_pillText->text().isEmpty();
    if (!show) {
        _pill->hide();
        return;
    }
    // Margins 12 and 14, the dot and 8 between: the rest is the text's.
    const int chrome = 12 + 14 + _pillDot->width() + 8;
    const QFontMetrics metrics(_pillText->font());
    // As wide as the text on one line plus 2 px spare, but no wider than the slot. With a 10 px
    // dot the chrome is 44, so a 150 px text makes a pill of 196.
    const int pillWidth = std::min(int(slot.width), metrics.horizontalAdvance(_pillText->text()) + chrome + 2);
    // Measures the text wrapped at the width left for it; 10000 is just more height than a notice
    // will need.
    const QRect text
        = metrics.boundingRect(QRect(0, 0, pillWidth - chrome, 10000), Qt::TextWordWrap, _pillText->text());
    // The 16 is the row's top and bottom margin of 8 each.
    const int h = std::max(text.height(), 10) + 16;
    // The slot gives distances from the right and bottom edges. In a viewport 400 wide with right
    // at 12, a pill of 196 starts at 192.
    const QRect at(
        int(viewport.width() - slot.right - pillWidth), int(viewport.height() - slot.bottom - h), pillWidth, h);
    _pillMotion->setShownAt(shownAt, now);
    // isHidden() has to be read before show() below, which would make it false.
    _pillMotion->moveTo(at, _state.drawer.dragging || _pill->isHidden());
    _pill->show();
    _pill->raise();
    _state._noticeSized(QSizeF(pillWidth, h));
}

// A resize moves the drawer straight to its new height, as animating towards a size that keeps
// changing would trail behind the window.
void CompactScannerLayout::resizeEvent(QResizeEvent *)
{
    _state.drawer.viewportSize = QSizeF(width(), viewfinderHeight());
    const double target = scan_overlay::scanDrawerHeight(_state.drawer.position, viewfinderHeight());
    _drawerAnim->stop();
    // Setting the target as well keeps the next rebuild() from taking the new height for a change
    // and starting an animation.
    _drawerHeight = _drawerTarget = target;
    _place();
}

}  // namespace tandrel
