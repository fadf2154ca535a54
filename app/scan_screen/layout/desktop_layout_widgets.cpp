// The desktop scanner's grips and columns.
#include "app/scan_screen/layout/desktop_layout_widgets.h"
#include "app/scan_screen/session/trade_rows.h"
#include "app/share/trade_scan.h"

#include "app/model/profiles/game_profiles.h"
#include "app/scan_screen/controls/last_card_widgets.h"
#include "app/scan_screen/controls/scanner_bar.h"
#include "app/scan_screen/controls/scanner_title_bar.h"
#include "app/scan_screen/layout/compact_layout_widgets.h"
#include "app/scan_screen/layout/desktop_preview.h"
#include "app/scan_screen/layout/scan_float_widgets.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/scan_screen/session/session_rows_widgets.h"
#include "app/shell/coach/coach_target.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_label.h"
#include "app/shell/kit/theme.h"
#include "app/shell/kit/theme_text.h"

#include "app/stage/desktop_stage_rail.h"
#include "app/stage/rip_strip.h"
#include "app/stage/singles_views.h"
#include "app/stream/rips/rip.h"
#include <QEnterEvent>
#include <QHBoxLayout>

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

const QString kColumnTip = u"Drag to resize; double-click for the usual width"_s;
const QString kRowTipWide = u"Drag to resize the last card; double-click for the usual height"_s;
const QString kRowTipNarrow = u"Drag up for more, down for more camera; double-click for the usual height"_s;

// The spacing depends on both weight and size: the bold 11 px "SESSION VALUE" gets 1.2 px between
// letters, while the plain 13 px card count gets none.
QLabel *textLabel(const QString &text, int pixelSize, const QColor &colour, bool bold = false, const QString &name = {})
{
    // Small bold lines are kickers, spaced out.
    return kit::label(text,
        {.colour = colour,
            .pixelSize = pixelSize,
            .bold = bold,
            .letterSpacing = bold && pixelSize <= 12 ? 1.2 : 0,
            .name = name});
}

// A plain block with the given background.
class Panel final : public QWidget {
public:
    Panel(QColor fill, bool leftRule, QWidget *parent)
        : QWidget(parent)
        , _fill(fill)
        , _leftRule(leftRule)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), _fill);
        // The rule is painted over the fill in the leftmost pixel, so a child laid at x 0 would
        // cover it. The list column therefore keeps a left margin of 1.
        if (_leftRule)
            p.fillRect(QRect(0, 0, 1, height()), kit::kHairline);
    }

private:
    QColor _fill;
    bool _leftRule;
};

// A tab of the narrow layout's strip.
class TabLabel final : public QLabel {
public:
    // The selected look is fixed here. A tap does not recolour the label; it changes the page
    // state and the rebuild makes new labels.
    TabLabel(const QString &text, bool selected, std::function<void()> onTap, QWidget *parent)
        : QLabel(text, parent)
        , _onTap(std::move(onTap))
    {
        QFont f = font();
        f.setPixelSize(11);
        f.setBold(true);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
        setFont(f);
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, selected ? kit::kAccent : kit::kInk42);
        setPalette(palette);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // The tap usually ends in a rebuild that discards this label. That works because _build() uses
    // deleteLater(), so the label outlives its own handler.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && _onTap)
            _onTap();
    }

private:
    std::function<void()> _onTap;
};

}  // namespace

// The grip knows nothing of columns: it turns the mouse into signed pixel steps for onDrag, one
// onEnd when the button is let go, and onDoubleClick. With rows set it measures vertical movement,
// otherwise horizontal. Any callback may be empty.
ColumnGrip::ColumnGrip(bool rows, std::function<void(double)> onDrag, std::function<void()> onEnd,
    std::function<void()> onDoubleClick, const QString &tooltip, QWidget *parent)
    : QWidget(parent)
    , _rows(rows)
    , _onDrag(std::move(onDrag))
    , _onEnd(std::move(onEnd))
    , _onDoubleClick(std::move(onDoubleClick))
{
    setObjectName(rows ? u"row-grip"_s : u"column-grip"_s);
    setToolTip(tooltip);
    setCursor(rows ? Qt::SplitVCursor : Qt::SplitHCursor);
    setMouseTracking(true);
    // One animation serves both directions. It writes _light, which runs from 0 (at rest) to 1
    // (fully lit) and which paintEvent() turns into thickness and colour.
    _anim = new QVariantAnimation(this);
    _anim->setDuration(120);
    connect(_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _light = v.toDouble();
        update();
    });
}

// Fades from the present value rather than from an end point, so a change of direction does not
// jump: leaving the grip at 0.4 on the way up fades from 0.4 back to 0.
void ColumnGrip::_lightTo(double target)
{
    _anim->stop();
    // A hidden grip has nothing to animate. The value is set at once and the next paint after
    // showing uses it.
    if (!isVisible()) {
        _light = target;
        return;
    }
    _anim->setStartValue(_light);
    _anim->setEndValue(target);
    _anim->start();
}

void ColumnGrip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), kit::kPage);
    // From 1 px at rest to 3 px when lit. In an 8 px grip the centred line thus starts at 3.5 and
    // widens to start at 2.5.
    const double thickness = 1 + 2 * _light;
    const QColor faint = kit::kHairline;
    const QColor lit = kit::kAccent;
    // Blends one colour channel in step with _light: from 40 to 200 at 0.5 gives 120. Alpha is
    // blended as well, because the faint colour may be translucent.
    const auto mix = [&](int a, int b) { return int(a + (b - a) * _light); };
    const QColor colour(mix(faint.red(), lit.red()), mix(faint.green(), lit.green()), mix(faint.blue(), lit.blue()),
        mix(faint.alpha(), lit.alpha()));
    if (_rows)
        p.fillRect(QRectF(0, (height() - thickness) / 2, width(), thickness), colour);
    else
        p.fillRect(QRectF((width() - thickness) / 2, 0, thickness, height()), colour);
}

void ColumnGrip::enterEvent(QEnterEvent *)
{
    _hovered = true;
    _lightTo(1);
}

// The pointer can leave the narrow grip in the middle of a drag. The light then stays on, and
// mouseReleaseEvent() puts it out if the pointer has not come back.
void ColumnGrip::leaveEvent(QEvent *)
{
    _hovered = false;
    if (!_dragging)
        _lightTo(0);
}

void ColumnGrip::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    _dragging = true;
    // Global coordinates are needed because the grip itself moves while it resizes its neighbours.
    // Positions relative to the grip would shift with it and falsify the next step.
    _last = _rows ? event->globalPosition().y() : event->globalPosition().x();
    _lightTo(1);
}

void ColumnGrip::mouseMoveEvent(QMouseEvent *event)
{
    if (!_dragging)
        return;
    const double now = _rows ? event->globalPosition().y() : event->globalPosition().x();
    const double delta = now - _last;
    // The steps are relative to the previous event, not to the press: positions 100, 104, 103
    // report +4 and then -1. The receiver has to add them up.
    _last = now;
    // Movement purely along the grip gives a step of 0 and causes no relayout.
    if (delta != 0 && _onDrag)
        _onDrag(delta);
}

void ColumnGrip::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !_dragging)
        return;
    // Cleared before onEnd runs, so that a rebuild started from there no longer takes the grip for
    // dragged and may replace the widgets.
    _dragging = false;
    if (!_hovered)
        _lightTo(0);
    if (_onEnd)
        _onEnd();
}

// Qt sends press, release, double-click, release. The second press arrives here and starts no
// drag, so the last release is ignored and onEnd has run only for the first click.
void ColumnGrip::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && _onDoubleClick)
        _onDoubleClick();
}

// Only the title bar is made here. The columns wait for the first resize or rebuild(), because
// which of them exist depends on the width.
DesktopScannerLayout::DesktopScannerLayout(ScannerPageState &state, QWidget *viewport, QWidget *parent)
    : QWidget(parent)
    , _state(state)
    , _viewport(viewport)
{
    setObjectName(u"desktop-scanner"_s);
    _titleBar = new ScannerTitleBar(state, this);
}

void DesktopScannerLayout::setGamePill(QWidget *pill)
{
    _titleBar->setGamePill(pill);
}

// Absent grips are left out: the right one exists only in the wide layout, the row grip only while
// the detail panel is unfolded.
QList<ColumnGrip *> DesktopScannerLayout::grips() const
{
    QList<ColumnGrip *> out;
    for (ColumnGrip *g : {_leftGrip, _rightGrip, _rowGrip})
        if (g)
            out << g;
    return out;
}

// Before the first build there is no camera column, so the pointer is just kept and _build()
// adopts the widget. Null is accepted and leaves the column without a viewfinder.
void DesktopScannerLayout::setViewport(QWidget *viewport)
{
    _viewport = viewport;
    if (_viewport && _camera) {
        _viewport->setParent(_camera);
        _viewport->show();
        _place();
    }
}

// Takes the cheapest of three ways: sizes only during a drag, sizes and camera knobs when the same
// things are shown, or a full _build(). The title bar is refreshed in all three cases.
void DesktopScannerLayout::rebuild()
{
    _titleBar->rebuild();
    // While a grip is dragged only the sizes change.
    for (ColumnGrip *grip : grips()) {
        // The grips' own drag callbacks call rebuild() on each step. A full build here would hide
        // and discard the grip that holds the mouse, and the drag would break off.
        if (grip->dragging()) {
            _place();
            return;
        }
    }
    // The page rebuilds on every change of its state; the widgets are made again only when what they
    // show changed, so that the list's rows keep their state between coach lines and frames.
    const QString shown = _shownKey();
    // Another camera (or none) since the build: the docked panel must not outlive its source.
    const bool sameCamera
        = _dockedSource == _state.camera.frameSource() && (_dockedSource || !_state.camera.frameSource());
    // The frame source is compared separately because _shownKey() does not contain it. A camera
    // reopened under otherwise equal state must still give a new docked panel.
    if (_built && shown == _shown && sameCamera) {
        // Mirror, rotation, focus and exposure are not part of the key either. The docked panel is
        // brought up to date in place, and the columns around it stay.
        if (_docked)
            followCameraKnobs(*_docked, _state.camera.frameSource(), _dockedKnobs);
        _place();
        return;
    }
    _build();
    _place();
}

// Flattens what the columns show into one string that rebuild() compares with the string of the
// last build. A new value shown by the columns has to be added here, or its change alone will not
// refresh them. The width enters only as the kind of layout, so resizing within one kind keeps the
// key.
QString DesktopScannerLayout::_shownKey() const
{
    const ScannerPageState &s = _state;
    QString key = QString::number(int(desktop_wide::layoutFor(width())));
    const ScanColumns &c = s.desk.columns;
    // Unset sizes are written as -1. A left width of 300 with the others unset and the detail
    // panel open adds "|300|-1|-1|0".
    key += u'|' + QString::number(c.left().value_or(-1)) + u'|' + QString::number(c.right().value_or(-1)) + u'|'
        + QString::number(c.detail().value_or(-1)) + u'|' + QString::number(int(c.detailHidden()));
    key += u'|' + QString::number(s.desk.narrowTab) + u'|' + QString::number(int(s.sessionSort)) + u'|'
        + QString::number(int(s.singlesMode)) + QString::number(int(s.ripButton)) + QString::number(int(s.breakButton))
        + u'|' + s.game + u'|' + QString::number(s.freshEntryNumber.value_or(-1)) + u'|'
        + QString::number(int(bool(s.keyLabel))) + u'|' + streamControlsKey(s);
    // The stage rail: shown or not, its presets and the active one.
    if (s.stage) {
        if (const std::optional<StagePresets> rail = s.stage->_stageRail()) {
            key += u"|rail:"_s + rail->active.value_or(QString());
            for (const StagePreset &preset : rail->presets)
                key += u'/' + preset.name;
        }
    }
    // A row's part holds what can change its look. Entry 7 with two copies, finish "foil", no
    // price, not fetched, neither filed nor exported adds "|7,2,foil,-1,0,00".
    for (const ScanEntry &e : s.sessionRows) {
        key += u'|' + QString::number(e.seq) + u',' + QString::number(e.qty) + u',' + e.finish + u','
            + QString::number(e.price().value_or(-1)) + u',' + QString::number(int(e.priceFetched)) + u','
            + QString::number(int(s.sessionList.rowFiled(e))) + QString::number(int(s.sessionList.rowExported(e)));
    }
    return key;
}

// Runs on every step of a window resize, so it rebuilds only at the first size or when the list
// column comes or goes. Otherwise moving the existing widgets is enough.
void DesktopScannerLayout::resizeEvent(QResizeEvent *)
{
    const std::optional<desktop_wide::Layout> layout = _state.desk.layoutFor(width());
    // An empty layout counts as not wide and gets the tabs in place of the list column.
    const bool withList = layout == desktop_wide::Layout::wide;
    if (!_built || withList != _withList)
        _build();
    _place();
}

QWidget *DesktopScannerLayout::_valueColumn(QWidget *parent)
{
    auto *panel = new QWidget(parent);
    panel->setObjectName(u"scan-value-column"_s);
    coach_target::registerTarget(u"scan.value"_s, panel);
    // The attribute covers the children too, so clicks go through the whole block to what lies
    // beneath.
    panel->setAttribute(Qt::WA_TransparentForMouseEvents);
    panel->setMaximumWidth(210);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(textLabel(u"SESSION VALUE"_s, 11, kit::kAccent, true, u"scan-value-kicker"_s));
    bool anyPriced = false;
    bool anyUnpriced = false;
    qint64 unpriced = 0;
    qint64 pending = 0;
    // Flags are per entry, but the sums count copies. With 3 priced copies, 2 unpriced ones
    // already looked up and 1 still waiting, both flags are set, unpriced is 3 and pending is 1.
    for (const ScanEntry &entry : _state.sessionRows) {
        if (entry.price())
            anyPriced = true;
        else {
            anyUnpriced = true;
            unpriced += entry.qty;
            if (!entry.priceFetched)
                pending += entry.qty;
        }
    }
    const qint64 count = _state._count();
    auto *money = new SessionMoney(theme::tdMoneyHeadline(anyPriced, anyUnpriced, _state._total()), panel);
    money->setObjectName(u"scan-value-headline"_s);
    column->addWidget(money);
    if (const std::optional<QString> tally = theme::unpricedTally(unpriced, count, pending)) {
        QLabel *line = textLabel(*tally, 12, kit::kInk55, false, u"scan-value-tally"_s);
        // With the Ignored policy the line takes the width it is given; otherwise a long tally
        // would push the left column's minimum width up.
        line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        column->addWidget(line);
    }
    auto *countRow = new QHBoxLayout;
    countRow->setSpacing(8);
    countRow->addWidget(textLabel(QString::number(count) + (count == 1 ? u" card"_s : u" cards"_s), 13, kit::kInk55,
        false, u"scan-value-count"_s));
    QLabel *game = textLabel(
        game_profiles::gameProfile(_state.game).name.toString(), 11, kit::kTagInk, true, u"scan-value-game"_s);
    game->setStyleSheet(u"background:%1;border-radius:6px;padding:1px 6px;"_s.arg(kit::kTagFill.name()));
    countRow->addWidget(game);
    countRow->addStretch(1);
    column->addLayout(countRow);
    if (_state.singles && _state.singles->singlesOn()) {
        column->addSpacing(8);
        column->addWidget(new SinglesBand(_state.singles->_singlesTotals(), panel));
    }
    return panel;
}

QWidget *DesktopScannerLayout::_floatControls(QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(u"scan-desk-controls"_s);
    // The stream controls on a row of their own, over the flag and export: the column is too narrow
    // for all of them with their labels in one.
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *stream = new QHBoxLayout;
    stream->setSpacing(8);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    // Fills both rows: the stream controls go into the one passed last, the remaining pieces into
    // the first. The callback lets a piece have the columns refreshed.
    addFloatPieces(
        *row, _state, box, [this] { rebuild(); }, stream);
    stream->addStretch(1);
    row->addStretch(1);
    // The stretch added above is itself an item, so a count of 1 means there are no stream
    // controls. The unused row is deleted by hand since it has no parent yet, which also avoids an
    // empty gap of 8 px.
    if (stream->count() > 1)
        column->addLayout(stream);
    else
        delete stream;
    column->addLayout(row);
    return box;
}

// Builds the session list with its header. The wide layout puts it into a column of its own, the
// narrow one under the cards tab, so it must not rely on either parent.
QWidget *DesktopScannerLayout::_listBlock(QWidget *parent)
{
    auto *block = new QWidget(parent);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QWidget(block);
    header->setFixedHeight(44);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(12, 0, 8, 0);
    ScannerPageState &state = _state;
    row->addWidget(new SessionSortKicker(
        state.sessionSort,
        [this, &state](SessionSort sort) {
            state.sessionDrawer.setSort(sort);
            rebuild();
        },
        header));
    row->addStretch(1);
    if (ScanAppDesktopSingles *singles = state.singles.get(); singles && singles->singlesOn()) {
        // The click starts the save and does not wait for it. The empty continuation is bound to
        // the header, which may be replaced by a rebuild before the save is done.
        row->addWidget(desktop_singles::saveSinglesButton(
            singles->unsavedCount(), [singles, header] { QCoro::connect(singles->_saveSingles(), header, [] {}); },
            header));
    }
    auto *group = new TdButton(
        u"Group by pack"_s,
        [&state] {
            if (state.rowHooks.tabRequest)
                state.rowHooks.tabRequest(2);
        },
        TdButtonKind::ghost, 32, std::nullopt, u"inventory_2"_s, header);
    group->setObjectName(u"scan-group-by-pack"_s);
    row->addWidget(group);
    column->addWidget(header);
    auto *rule = new QWidget(block);
    rule->setFixedHeight(1);
    // The hairline colour can carry alpha, which the default form of name() would drop; HexArgb
    // keeps it.
    rule->setStyleSheet(u"background:%1;"_s.arg(kit::kHairline.name(QColor::HexArgb)));
    column->addWidget(rule);
    if (TradeScan::instance().isActive())
        column->addWidget(trade_rows::tradeHeader(TradeScan::instance(), block));
    auto *list = new SessionList(block);
    list->setObjectName(u"scan-session-list"_s);
    list->setRows(sessionRowSpecs(state));
    column->addWidget(list, 1);
    return block;
}

// The strip is built whether the panel is folded or not, as it holds the button that unfolds it.
QWidget *DesktopScannerLayout::_narrowTabs(QWidget *parent)
{
    auto *strip = new QWidget(parent);
    strip->setObjectName(u"scan-narrow-tabs"_s);
    strip->setFixedHeight(34);
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(12, 0, 8, 0);
    row->setSpacing(16);
    ScannerPageState &state = _state;
    auto *last = new TabLabel(
        u"LAST CARD"_s, state.desk.narrowTab == 0,
        [this, &state] {
            state.desk.selectNarrowTab(0);
            rebuild();
        },
        strip);
    last->setObjectName(u"scan-tab-last"_s);
    // The number counts rows, not copies: one entry with a quantity of 3 adds 1 here, whereas the
    // value column sums its unpriced cards by quantity.
    auto *cards = new TabLabel(
        u"CARDS ("_s + QString::number(state.sessionRows.size()) + u")"_s, state.desk.narrowTab == 1,
        [this, &state] {
            state.desk.selectNarrowTab(1);
            rebuild();
        },
        strip);
    cards->setObjectName(u"scan-tab-cards"_s);
    row->addWidget(last);
    row->addWidget(cards);
    row->addStretch(1);
    const bool folded = state.desk.columns.detailHidden();
    auto *fold = new TdButton(
        QString(),
        [this, &state] {
            state.desk.toggleDetail();
            rebuild();
        },
        TdButtonKind::ghost, 30, std::nullopt, folded ? u"expand_less"_s : u"expand_more"_s, strip);
    fold->setObjectName(u"scan-tab-fold"_s);
    fold->setToolTip(folded ? u"Show the panel"_s : u"Fold the panel"_s);
    row->addWidget(fold);
    return strip;
}

// Makes what stands under the viewfinder. Wide: the last card alone, which does its own folding.
// Narrow: the tab strip with the chosen tab's content below it. Sets _lastCard and _tabs on the
// way; _build() has cleared them before, so they stay null when not made.
QWidget *DesktopScannerLayout::_lowerPanel(bool narrow, QWidget *parent)
{
    ScannerPageState &state = _state;
    // Stays empty for a session without rows, and the last-card panel is then made without an
    // entry or choices.
    std::optional<ScanEntry> first;
    if (!state.sessionRows.isEmpty())
        first = state.sessionRows.first();
    // The desktop hook wins over the general row sheet; with neither set, opening an entry does
    // nothing. The panel keeps this callback, so it captures only the page state and no locals.
    const auto open = [&state](const ScanEntry &entry) {
        if (state.deskHooks.openEntry)
            state.deskHooks.openEntry(entry);
        else if (state.rowHooks.openRowSheet)
            state.rowHooks.openRowSheet(entry);
    };
    // Captures the local entry by reference, so it may only be called within this method and must
    // not be handed on to a widget.
    const auto choices = [&state, &first](QWidget *owner) -> QWidget * {
        return first && state.deskHooks.lastCardChoices ? state.deskHooks.lastCardChoices(*first, owner) : nullptr;
    };
    if (!narrow) {
        _lastCard = new LastCardPanel({first, choices(parent), state.desk.columns.detailHidden(), true,
                                          [this, &state] {
                                              state.desk.toggleDetail();
                                              rebuild();
                                          },
                                          open},
            parent);
        return _lastCard;
    }
    auto *panel = new Panel(kit::kSurface, false, parent);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _tabs = _narrowTabs(panel);
    column->addWidget(_tabs);
    if (!state.desk.columns.detailHidden()) {
        if (state.desk.narrowTab == 0) {
            // In the narrow layout the strip's button does the folding, and this branch runs only
            // when unfolded. The card therefore gets a fixed false and an empty toggle.
            _lastCard = new LastCardPanel({first, choices(panel), false, false, [] {}, open}, panel);
            column->addWidget(_lastCard, 1);
        } else {
            column->addWidget(_listBlock(panel), 1);
        }
    } else {
        // When folded, the stretch takes the free height and keeps the strip at the top of the
        // panel.
        column->addStretch(1);
    }
    return panel;
}

// Replaces all columns and grips with new ones; _place() must follow, as no geometry is set here.
// The viewfinder is moved out to the layout first, since it would otherwise be deleted along with
// the old camera column, its parent.
void DesktopScannerLayout::_build()
{
    const std::optional<desktop_wide::Layout> layout = _state.desk.layoutFor(width());
    _withList = layout == desktop_wide::Layout::wide;
    // The viewfinder outlives the rebuild.
    if (_viewport)
        _viewport->setParent(this);
    // A grip may be inside its own event: the old widgets go once the event loop is back.
    for (QWidget *w : {_left, _camera, _list, static_cast<QWidget *>(_leftGrip), static_cast<QWidget *>(_rightGrip)}) {
        if (w) {
            // Deletion comes later, so the old widgets are hidden now; they would otherwise lie
            // among the new ones until then.
            w->hide();
            w->deleteLater();
        }
    }
    // The strip, row grip, lower panel, tabs and last card are descendants of the old camera
    // column and go with it. These pointers are cleared because the build below may leave some
    // unset, such as the list and right grip in the narrow layout.
    _ripStrip = nullptr;
    _rowGrip = nullptr;
    _lower = nullptr;
    _tabs = nullptr;
    _lastCard = nullptr;
    _list = nullptr;
    _rightGrip = nullptr;
    _built = true;
    // Recorded together with the build, so the next rebuild() compares against exactly the state
    // these widgets were made from.
    _shown = _shownKey();

    ScannerPageState &state = _state;
    _left = new Panel(kit::kPage, false, this);
    _left->setObjectName(u"scan-left-column"_s);
    auto *leftColumn = new QVBoxLayout(_left);
    // The stage rail heads the column while the overlay server runs.
    if (state.stage) {
        if (StageRail *rail = desktop_stage_rail::stageRailFor(*state.stage, _left)) {
            leftColumn->addWidget(rail, 0, Qt::AlignLeft);
            leftColumn->addSpacing(14);
        }
    }
    leftColumn->addWidget(_valueColumn(_left));
    leftColumn->addSpacing(14);
    leftColumn->addWidget(_floatControls(_left));
    // A real camera's controls dock here; the picture then floats no copy of its own.
    _docked = nullptr;
    // Noted even when nothing gets docked, because rebuild() compares it in either case.
    _dockedSource = state.camera.frameSource();
    if (state.desk.controlsDocked) {
        leftColumn->addSpacing(14);
        _docked = pageCameraControls(state, true, _left);
        // Taken right after the panel is made, so followCameraKnobs() reacts only to later
        // changes.
        _dockedKnobs = cameraKnobsKey(state.camera.frameSource());
        coach_target::registerTarget(u"pc.camera"_s, _docked);
        leftColumn->addWidget(_docked);
    }
    leftColumn->addStretch(1);

    _camera = new Panel(kit::kPage, false, this);
    _camera->setObjectName(u"scan-camera-column"_s);
    if (_viewport)
        _viewport->setParent(_camera);
    // The rip strip along the viewfinder's bottom edge (hidden while no rip runs).
    _ripStrip = new RipStrip(RipSession::instance(), _camera);

    const bool withList = _withList;
    // The drag changes the sizes in the page state, and the rebuild() after it then only places
    // the widgets, as this grip is being dragged. The callbacks outlive this method, hence
    // withList is captured by value.
    _leftGrip = new ColumnGrip(
        false,
        [this, &state, withList](double delta) {
            state.desk.leftGripDrag(delta, width(), withList);
            rebuild();
        },
        [&state] { state.desk.gripDragEnd(); },
        [this, &state] {
            state.desk.leftGripReset();
            rebuild();
        },
        kColumnTip, this);
    if (_withList) {
        _rightGrip = new ColumnGrip(
            false,
            [this, &state](double delta) {
                state.desk.rightGripDrag(delta, width());
                rebuild();
            },
            [&state] { state.desk.gripDragEnd(); },
            [this, &state] {
                state.desk.rightGripReset();
                rebuild();
            },
            kColumnTip, this);
        _list = new Panel(kit::kPage, true, this);
        _list->setObjectName(u"scan-list-column"_s);
        auto *listColumn = new QVBoxLayout(_list);
        // The 1 px on the left leaves the panel's hairline uncovered.
        listColumn->setContentsMargins(1, 0, 0, 0);
        listColumn->addWidget(_listBlock(_list));
    }
    // A folded detail panel has no height to adjust, so there is no row grip.
    if (!state.desk.columns.detailHidden()) {
        _rowGrip = new ColumnGrip(
            true,
            [this, &state](double delta) {
                state.desk.rowGripDrag(delta, _camera ? _camera->height() : 0);
                rebuild();
            },
            [&state] { state.desk.gripDragEnd(); },
            [this, &state] {
                state.desk.rowGripReset();
                rebuild();
            },
            _withList ? kRowTipWide : kRowTipNarrow, _camera);
    }
    _lower = _lowerPanel(!_withList, _camera);
    // Qt leaves children hidden that are added to a parent already on screen, so they are shown
    // explicitly. The viewfinder needs it too, since setParent() hides a widget.
    for (QWidget *w : {_left, _camera, _list, static_cast<QWidget *>(_leftGrip), static_cast<QWidget *>(_rightGrip)})
        if (w)
            w->show();
    if (_viewport)
        _viewport->show();
    if (_rowGrip)
        _rowGrip->show();
    _lower->show();
}

// Sets all geometry from the present size and the page state and creates none of the columns,
// which makes it cheap enough for each step of a drag. Before the first build there is nothing to
// place.
void DesktopScannerLayout::_place()
{
    if (!_built)
        return;
    const double w = width();
    // The columns stand under the title bar, which spans the full width.
    const int top = int(scan_overlay::kTitleBarHeight);
    _titleBar->setGeometry(0, 0, int(w), top);
    const double h = std::max(0, height() - top);
    double left = 0;
    double right = 0;
    if (_withList) {
        const ScanColumns::Widths widths = _state.desk.columns.widths(w);
        left = widths.left;
        right = widths.right;
    } else {
        left = _state.desk.columns.leftAlone(w);
    }
    const int leftPx = int(std::lround(left));
    const int rightPx = int(std::lround(right));
    _left->setGeometry(0, top, leftPx, int(h));
    // The padding scales with the column: 12 px at a width of 300, 9 px at 225.
    const int pad = int(std::lround(left * 12 / 300));
    _left->layout()->setContentsMargins(pad, pad, pad, pad);
    _leftGrip->setGeometry(leftPx, top, 8, int(h));
    const int cameraX = leftPx + 8;
    // Gets what the other columns leave. With width 1400, left 300 and right 320 the camera starts
    // at 308 and is 764 wide, the right grip stands at 1072 and the list at 1080. Using the
    // rounded widths lets the columns meet without gaps, and the lower bound avoids a negative
    // width in a small window.
    const int cameraW = std::max(0, int(w) - cameraX - (_withList ? rightPx + 8 : 0));
    _camera->setGeometry(cameraX, top, cameraW, int(h));
    if (_withList) {
        _rightGrip->setGeometry(cameraX + cameraW, top, 8, int(h));
        _list->setGeometry(cameraX + cameraW + 8, top, rightPx, int(h));
    }
    const desktop_wide::CameraColumn column = desktop_wide::cameraColumn(_state.desk.columns, h);
    const int viewportH = int(std::lround(column.viewport));
    if (_viewport)
        _viewport->setGeometry(0, 0, cameraW, viewportH);
    if (_ripStrip) {
        // Lies over the lower edge of the viewfinder, or at the top when the viewfinder is shorter
        // than the strip.
        _ripStrip->setGeometry(0, std::max(0, viewportH - RipStrip::kHeight), cameraW, RipStrip::kHeight);
        // A viewfinder handed over by setViewport() after the build lands on top of its siblings
        // and would cover the strip.
        _ripStrip->raise();
    }
    syncPaceChip(_camera, _state._floatPace(), QRect(0, 0, cameraW, viewportH));
    // Stacks the rest below the viewfinder. At a height of 900 and a viewfinder of 600 the grip
    // takes 600 to 608 and the lower panel the remaining 292; without a grip the panel gets 300.
    int y = viewportH;
    if (_rowGrip) {
        _rowGrip->setGeometry(0, y, cameraW, 8);
        y += 8;
    }
    _lower->setGeometry(0, y, cameraW, int(h) - y);
}

}  // namespace tandrel
