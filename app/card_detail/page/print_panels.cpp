// The card page's print tiles and panels: the top printing panel with its copies or the pile, a
// section's row of print tiles with the open print's panel under it, the add pill, and what a tap or
// a hold on a tile or a pile's print tag does.
#include "app/card_detail/page/card_detail_screen.h"
#include "app/card_detail/prices/price_panel_parts.h"

#include "app/binders/order/binder_tile_metrics.h"
#include "app/card_detail/copies/copy_kind_picker.h"
#include "app/card_detail/page/panel_slot.h"
#include "app/card_detail/page/print_controls.h"
#include "app/card_detail/page/printing_template.h"
#include "app/card_detail/prices/your_value_block.h"
#include "app/market/collector/collector_data.h"
#include "app/market/prices/your_value_view.h"
#include "app/search/thumb_cache.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/next_turn.h"
#include "app/shell/kit/theme.h"
#include "app/shell/kit/toasts.h"
#include "app/shell/parts/sprite_loop.h"

#include <QDateTime>
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <qcoro/qcorotimer.h>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

using price_panel_parts::panelLabel;

// One length of time serves three uses here: the wait between the tap that opens a print and the
// scroll to its panel, how recent a wheel turn must be to hold that scroll back, and how long the
// scroll itself lasts.
constexpr int kPanelMotionMs = 180;

// The full-width add pill: the add icon and "+ Add to binder" in the accent colour, framed in it.
class AddPill final : public QAbstractButton {
public:
    AddPill(std::function<void()> onTap, QWidget *parent)
        : QAbstractButton(parent)
    {
        setObjectName(u"detail-add-printing"_s);
        setAccessibleName(u"Add to binder"_s);
        setText(u"+ Add to binder"_s);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(44);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The callback moves into the connection and lives as long as it does; an empty one makes
        // the tap do nothing.
        connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
            if (onTap)
                onTap();
        });
    }
    QSize sizeHint() const override { return {240, 44}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor frame = kit::kAccent;
        frame.setAlphaF(0.6);
        p.setPen(QPen(frame, 1));
        p.setBrush(isDown() ? QColor(145, 132, 217, 30) : Qt::transparent);
        // The half-pixel inset puts the one-pixel pen on whole pixels inside the widget, and a
        // radius of 22 is half the fixed height of 44, so both ends are full half circles.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 22, 22);
        const QFont icon = kit::icons(20);
        const QFont label = kit::font(14, 600);
        const int iconW = QFontMetrics(icon).horizontalAdvance(u"add"_s);
        const int textW = QFontMetrics(label).horizontalAdvance(text());
        // Icon, gap and text are centred as one run, with 20 for the icon and 6 for the gap. In a
        // pill 300 wide with text 110 wide, left is (300 - 136) / 2 = 82 and the text starts at
        // 108.
        const int left = (width() - (20 + 6 + textW)) / 2;
        p.setPen(kit::kAccent);
        p.setFont(icon);
        p.drawText(QRect(left, 0, std::max(20, iconW), height()), Qt::AlignVCenter | Qt::AlignLeft, u"add"_s);
        p.setFont(label);
        p.drawText(QRect(left + 26, 0, textW + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
};

// The open print's rounded box: tinted with the accent and framed in it for a held print, else plain
// with a faint frame.
class DropBox final : public QWidget {
public:
    DropBox(bool held, QWidget *parent)
        : QWidget(parent)
        , _held(held)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor tint = kit::kAccent;
        tint.setAlphaF(0.10);
        p.setBrush(_held ? QBrush(tint) : QBrush(Qt::NoBrush));
        p.setPen(QPen(_held ? kit::kAccent : kit::kHairline, 1));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }

private:
    // Set once at construction, so a print that becomes held or stops being held needs a new box
    // to change its look.
    bool _held;
};

}  // namespace

// --- the top printing panel ---

QWidget *CardDetailScreen::_printingRow(const Printing &printing, const QString &current, qint64 count,
    const QList<card_detail::PrintGroup> &pile, const BinderRows &pileCopies, QWidget *parent)
{
    CardDetailScreenState &s = *_state;
    // Worked out once and handed on as isOwnedOverride, so the panel inside does not decide it
    // again for itself.
    const bool held = s.isHeld(printing, count);
    auto *panel = new QWidget(parent);
    panel->setObjectName(u"card-top-template"_s);
    auto *outer = new QVBoxLayout(panel);
    outer->setContentsMargins(16, 8, 16, 8);
    outer->setSpacing(0);
    // The top box keeps the plain frame even for a held print; only the boxes under a tile row
    // take the accent.
    auto *box = new DropBox(false, panel);
    box->setObjectName(u"card-top-box"_s);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(4);
    const QString setShown = printing.setName.isEmpty() ? printing.set.toUpper() : printing.setName;
    column->addWidget(
        panelLabel(setShown + u"  ·  #"_s + printing.cn, kit::body(), kit::kInk55, u"card-top-set"_s, box));
    if (const auto stamp = card_detail::stampLabel(printing.stampKind))
        column->addWidget(panelLabel(*stamp, kit::font(11), kit::kSparkle, u"card-top-stamp"_s, box));
    PanelOptions options;
    options.bare = true;
    options.isOwnedOverride = held;
    // These options hold plain pointers to this method's own arguments. That works because
    // _printingPanel reads them before it returns; they must not be kept for a later callback.
    options.pile = pile.isEmpty() ? nullptr : &pile;
    options.pileValue = pileCopies.empty() ? nullptr : &pileCopies;
    column->addWidget(_printingPanel(printing, current, count, options, box));
    // The box's height moves to its new one: from the height the last build's top panel showed.
    auto *slot = new PanelSlot(false, panel);
    slot->setObjectName(u"card-top-slot"_s);
    // The 32 is the outer column's left and right margins of 16, so the slot is told the width it
    // will really get: a viewport of 400 gives 368.
    slot->setWidthHint(_scroll->viewport()->width() - 32);
    std::optional<int> from;
    // The old height has to be read before _topSlot is pointed at the new slot below. With no
    // earlier slot it stays empty and there is no height to move from.
    if (_topSlot)
        from = _topSlot->shownHeight();
    slot->setPanel(box, from);
    _topSlot = slot;
    outer->addWidget(slot);
    return panel;
}

// Gathers everything the template shows into one set of arguments: price and tag for the chosen
// finish, the value block, then the body of editors or add pill. The top panel and the open prints
// under a row both come through here, told apart by options.bare.
QWidget *CardDetailScreen::_printingPanel(
    const Printing &printing, const QString &current, qint64 count, const PanelOptions &options, QWidget *parent)
{
    CardDetailScreenState &s = *_state;
    (void)current;
    const QString key = s.printKey(printing);
    const bool held = options.isOwnedOverride.value_or(s.isHeld(printing, count));
    // The finish picked here decides the price, the foil-only tag and which copies are compared
    // for the price's source further down, so all of them speak of the same finish.
    const auto [lang, finish] = card_detail::rowLangFinish(printing, s.mine().value(key));
    const BinderRows copies = s.ownedCopiesOf(printing);
    // Copies are edited only in a binder of the store, never in a request or a search's binder.
    const bool editable = !s.request() && s.args().store && s.args().store->holds(s.args().binder);

    PrintingTemplateArgs args;
    args.game = s.e()->game();
    args.printing = printing;
    args.finish = finish;
    args.language = lang;
    args.price = s.priceOf(printing, finish);
    args.foilOnlyTag = PrintingTemplate::foilOnlyTag(printing.finishes, finish);
    args.showArt = options.showArt && !options.bare;
    const int windowWidth = window() ? window()->width() : 800;
    // A window 400 wide gives 344 for the top panel and 336 for one under a tile row. The width
    // never falls below 200, and 800 stands in while the screen has no window.
    args.width = std::max(200, windowWidth - (options.bare ? 56 : 64));
    // A search's binder holds no copies of the user's: nothing to value there.
    if (editable) {
        // The pile's rows, when given, win over the copies of this one print. If neither applies
        // the list stays empty and no value block is made.
        BinderRows valued;
        if (options.pileValue)
            valued = *options.pileValue;
        else if (held)
            valued = copies;
        // The template that shows this block is made only at the end of the method, so the screen
        // is the parent until then. The same goes for the editors, the gap and the pill.
        if (!valued.empty())
            args.yourValue = new YourValueBlock(YourValueInputs::of(your_value_view::yourValueOf(valued)), this);
    }
    QWidget *editors = nullptr;
    if (editable && options.pile)
        editors = _pileEditors(*options.pile, this);
    else if (editable && held)
        editors = _entryEditors(printing, this);
    if (editors)
        args.body.append(editors);
    // Taken from the pointer and not from held, because both editor builders return null when they
    // find no copies, even for a print that counts as held.
    args.noEditors = editors == nullptr;
    if (!held && s.canAdd() && !options.bare) {
        auto *gap = new QWidget(this);
        gap->setFixedHeight(8);
        args.body.append(gap);
        args.body.append(_addPill(printing, this));
    }
    // The copy whose near-mint price is the one shown tells whether that price is PriceCharting's.
    if (args.price) {
        // The page's own entry is tried first and then the owned copies; the first one that fits
        // ends the search, so this order decides which card's data is passed on when several fit.
        BinderRows candidates {s.e()};
        candidates.insert(candidates.end(), copies.begin(), copies.end());
        for (const auto &copy : candidates) {
            if (copy->card().id() != printing.id || copy->finish() != finish)
                continue;
            const std::optional<double> nm = s.nmUsd(*copy);
            // Prices are compared in whole cents, so small differences in the doubles do not
            // matter: 12.499 and 12.5 both round to 1250. If no copy fits, tells and matched keep
            // their defaults.
            if (nm && std::llround(*nm * 100) == std::llround(*args.price * 100)) {
                args.tells = copy->card().tells();
                args.matched = copy->card().matched();
                break;
            }
        }
    }
    QPointer<CardDetailScreen> self(this);
    const bool top = options.bare;
    // The screen keeps the price card's state, so a panel built again for the same record key gets
    // the same object back, while another key replaces it. The top panel and the open print have a
    // field each and do not push each other's state out. Once the screen is gone the caller gets a
    // state nobody else keeps.
    args.panelState = [self, top](const QString &recordKey) {
        if (!self)
            return std::make_shared<ProtoPriceCardState>(recordKey);
        std::shared_ptr<ProtoPriceCardState> &kept = top ? self->_panelState : self->_openPanelState;
        if (!kept || kept->key() != recordKey)
            kept = std::make_shared<ProtoPriceCardState>(recordKey);
        return kept;
    };
    return new PrintingTemplate(std::move(args), parent);
}

// The pill's callback owns a copy of the printing, since a tap comes long after the caller's
// reference may have ended, and it starts the add only while the screen still exists.
QWidget *CardDetailScreen::_addPill(const Printing &printing, QWidget *parent)
{
    QPointer<CardDetailScreen> self(this);
    return new AddPill(
        [self, printing] {
            if (self)
                QCoro::connect(self->_addPrinting(printing), self.data(), [] {});
        },
        parent);
}

// The printing is taken by value because the coroutine outlives the call that starts it. After the
// wait the screen may be closed or deleted, so self is checked before the toast; no toast appears
// when addPrinting gives back no text.
QCoro::Task<void> CardDetailScreen::_addPrinting(Printing printing)
{
    QPointer<CardDetailScreen> self(this);
    auto adding = _state->addPrinting(std::move(printing));
    const std::optional<QString> said = co_await std::move(adding);
    if (said && self && !self->_closed)
        theme::tdToastOver(self, *said);
}

// --- a section's tile row and the open print's panel ---

QWidget *CardDetailScreen::_printBlock(const QList<Printing> &printings, const QString &current,
    const QHash<QString, qint64> &tally, QWidget *parent, const QString &section)
{
    CardDetailScreenState &s = *_state;
    auto *block = new QWidget(parent);
    block->setObjectName(u"print-block"_s);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const double windowWidth = window() ? window()->width() : 800;
    const BinderTileMetrics metrics = binder_tiles::binderTileGeometry(windowWidth);
    // The row's tile maker, its keyer and the entry in _blocks share this one object. It has to
    // outlive the build, since tiles may be made later and _showOpenPanels reads it on a tap.
    auto data = std::make_shared<BlockData>(BlockData {
        printings, current, tally, metrics.tileWidth, thumb_cache::tdDecodePx(devicePixelRatioF(), metrics.tileWidth)});
    // The height follows from the width at a ratio of 0.62, so a tile 124 wide is 200 high.
    auto *row = new PrintTileRow(
        int(printings.size()), _tileMaker(data), metrics.tileWidth, metrics.tileWidth / 0.62, block, _tileKeyer(data));
    row->setProperty("section", section);
    column->addWidget(row);
    const auto kept = _rowScrolls.constFind(section);
    // A row without a section name never gets its place back, as there is no name to find it
    // under.
    const bool scrolled = !section.isEmpty() && kept != _rowScrolls.constEnd();
    if (scrolled) {
        // Where the user left it, once the row has its width.
        QPointer<PrintTileRow> guard(row);
        const int at = *kept;
        // Set now and once more in the next turn, because a scroll bar clamps its value to its
        // range and the range may still be too short before the row is laid out.
        row->list()->horizontalScrollBar()->setValue(at);
        QTimer::singleShot(0, row, [guard, at] {
            if (guard)
                guard->list()->horizontalScrollBar()->setValue(at);
        });
    }
    auto *slot = new PanelSlot(true, block);
    slot->setObjectName(u"print-panel-slot"_s);
    slot->setWidthHint(_scroll->viewport()->width());
    column->addWidget(slot);
    // Recorded before the early return below, so that a block with nothing open can still open a
    // panel later through _showOpenPanels without a rebuild.
    _blocks.push_back({data, row, slot});

    // Null means that no print is open or that the open one is not in this block. Past the check
    // the open key is known to be set, which the loop below relies on when it dereferences it.
    QWidget *panels = _openPanels(*data, slot);
    if (!panels)
        return block;
    // A row built afresh shows its open tile.
    if (!scrolled) {
        for (qsizetype i = 0; i < printings.size(); ++i) {
            if (s.printKey(printings[i]) == *s.openKey()) {
                row->showTile(int(i));
                break;
            }
        }
    }
    // A panel opened since the last build comes in moving; one already open is there at once.
    std::optional<int> from;
    if (_drawnOpenKey != s.openKey())
        from = 0;
    slot->setPanel(panels, from);
    return block;
}

std::function<QWidget *(QWidget *, int)> CardDetailScreen::_tileMaker(std::shared_ptr<const BlockData> data)
{
    QPointer<CardDetailScreen> self(this);
    // Each tile is built from the list as it was when the block was.
    return [self, data](QWidget *in, int i) -> QWidget * {
        if (!self || i < 0 || i >= data->printings.size())
            return nullptr;
        const Printing &printing = data->printings[i];
        const qint64 count = data->tally.value(self->_state->printKey(printing), 0);
        return self->_printTile(printing, data->current, count, data->tileWidth, data->decodePx, in);
    };
}

// The key carries the open mark, so opening a print changes the keys of two tiles at most groups:
// a tile keyed "a" becomes "a|open" and one keyed "b|open" goes back to "b". The others keep their
// key, which lets setTiles leave them alone.
std::function<QString(int)> CardDetailScreen::_tileKeyer(std::shared_ptr<const BlockData> data)
{
    QPointer<CardDetailScreen> self(this);
    return [self, data](int i) -> QString {
        if (!self || i < 0 || i >= data->printings.size())
            return {};
        const QString key = self->_state->printKey(data->printings[i]);
        return self->_state->openKey() == key ? key + u"|open"_s : key;
    };
}

// Builds one holder with a box for each printing of the block that has the open key. It also sets
// _openPanelKey, by which _scrollOpenPanel later finds the holder.
QWidget *CardDetailScreen::_openPanels(const BlockData &data, QWidget *parent)
{
    CardDetailScreenState &s = *_state;
    const std::optional<QString> &open = s.openKey();
    if (!open)
        return nullptr;
    // A list, because several printings can share one print key; each gets its own box, and all of
    // them are given the count tallied under that key.
    QList<Printing> opened;
    for (const Printing &printing : data.printings) {
        if (s.printKey(printing) == *open)
            opened << printing;
    }
    if (opened.isEmpty())
        return nullptr;
    auto *holder = new QWidget(parent);
    // Nothing here empties this name when the print closes again, so _scrollOpenPanel asks for the
    // open key as well.
    _openPanelKey = u"print-open-"_s + *open;
    holder->setObjectName(_openPanelKey);
    auto *panels = new QVBoxLayout(holder);
    panels->setContentsMargins(16, 8, 16, 0);
    panels->setSpacing(8);
    for (const Printing &printing : std::as_const(opened))
        panels->addWidget(_printDropDown(printing, data.current, data.tally.value(*open, 0), holder));
    return holder;
}

// Brings the built blocks in line with the open key without a rebuild: each row is given its maker
// and keyer again, and each slot its new panel.
void CardDetailScreen::_showOpenPanels()
{
    if (_closed)
        return;
    if (_drawnOpenKey == _state->openKey())
        return;
    for (const BlockRef &block : _blocks) {
        if (!block.row || !block.slot)
            continue;
        const auto &data = block.data;
        // Only the tiles whose open mark changed are made again; the row stays where it is.
        block.row->setTiles(int(data->printings.size()), _tileMaker(data), _tileKeyer(data), true);
        QWidget *panels = _openPanels(*data, block.slot);
        // A slot that shows nothing and gets nothing is left alone. Null is passed on only where a
        // panel has to go away.
        if (panels || block.slot->panel())
            block.slot->setPanel(panels);
    }
    // Set after all blocks are done. A later build that finds the same key here puts the open
    // panel up at once and does not play its opening again.
    _drawnOpenKey = _state->openKey();
}

QWidget *CardDetailScreen::_printTile(
    const Printing &printing, const QString &current, qint64 count, double width, int decodePx, QWidget *parent)
{
    CardDetailScreenState &s = *_state;
    (void)current;
    const QString key = s.printKey(printing);
    const auto [lang, finish] = card_detail::rowLangFinish(printing, s.mine().value(key));
    const auto tag = PrintingTemplate::foilOnlyTag(printing.finishes, finish);
    PrintTileData data;
    data.tileKey = key;
    data.setCode = printing.set;
    data.setName = printing.setName;
    data.cn = printing.cn;
    data.image = printing.img;
    data.stamp = card_detail::stampLabel(printing.stampKind);
    // The price is that of the finish chosen above, and the tag comes from the same finish, so the
    // two cannot disagree on a tile.
    data.priceText = card_detail::tilePriceText(s.priceOf(printing, finish), tag);
    data.ownedCount = count;
    data.owned = s.isHeld(printing, count);
    const bool open = s.openKey() == key;
    QPointer<CardDetailScreen> self(this);
    std::function<void()> hold;
    // Only a tile with at least one copy in the tally can be held to sell. Any other gets an empty
    // callback, even if isHeld says the print is held.
    if (count >= 1) {
        hold = [self, printing] {
            if (self)
                self->_sellPrinting(printing);
        };
    }
    return new PrintTile(
        std::move(data), open, false, width, decodePx,
        [self, key] {
            if (self)
                self->_tapTile(key);
        },
        std::move(hold), parent);
}

// Toggles the print in the state and plans the scroll to its panel. The wait gives the slot time
// to open, so that the scroll measures a page that has taken its new height.
void CardDetailScreen::_tapTile(const QString &key)
{
    const bool opening = _state->togglePrint(key);
    if (!_scrollTimer) {
        _scrollTimer = new QTimer(this);
        _scrollTimer->setSingleShot(true);
        _scrollTimer->setInterval(kPanelMotionMs);
        connect(_scrollTimer, &QTimer::timeout, this, [this] {
            // After the frame that draws the opened panel.
            QPointer<CardDetailScreen> self(this);
            kit::atNextTurn(this, [self] {
                if (self)
                    self->_scrollOpenPanel();
            });
        });
    }
    // Each tap cancels the scroll still waiting. Open a print and close it 100 ms later, and
    // nothing scrolls; open another at 100 ms, and the full wait of 180 ms starts again from
    // there.
    _scrollTimer->stop();
    if (opening)
        _scrollTimer->start();
}

void CardDetailScreen::_scrollOpenPanel()
{
    // The tap was some time ago, so the screen may have closed or the print been shut since.
    if (_closed || _openPanelKey.isEmpty() || !_state->openKey())
        return;
    auto *panel = _scroll->widget()->findChild<QWidget *>(_openPanelKey);
    if (!panel || !panel->isVisible())
        return;
    // Never while the user scrolls: a finger on the list, the bar held, a wheel turned just now, or a
    // scroll of ours under way.
    QScrollBar *bar = _scroll->verticalScrollBar();
    const bool wheeling = QDateTime::currentMSecsSinceEpoch() - _wheelAt < kPanelMotionMs;
    if (_dragging || bar->isSliderDown() || wheeling || _scrollMotion)
        return;
    // Measured in the scrolled content, the same scale as the bar's value, so the two can be
    // compared directly.
    const int top = panel->mapTo(_scroll->widget(), QPoint(0, 0)).y();
    // The panel's own height, not the part of it its slot shows yet.
    const int height = panel->height();
    const int view = _scroll->viewport()->height();
    const int at = bar->value();
    // With a view of 600 at 1000, a panel from 1300 to 1800 ends below the view and moves it to
    // 1800 - 600 = 1200. A panel 700 high cannot fit, so its top at 1300 becomes the target. One
    // that ends inside the view leaves it where it is, even if it starts above.
    int target = at;
    if (height > view)
        target = top;
    else if (top + height > at + view)
        target = top + height - view;
    // Clamped before the comparison, so that a target the bar could not reach does not start a
    // motion that leads nowhere.
    target = std::clamp(target, bar->minimum(), bar->maximum());
    if (target == at)
        return;
    if (!PanelSlot::motionAllowed()) {
        bar->setValue(target);
        return;
    }
    auto *motion = new QVariantAnimation(this);
    motion->setDuration(kPanelMotionMs);
    motion->setStartValue(at);
    motion->setEndValue(target);
    // The standard ease-out, as the page's other motions read "ease-out".
    QEasingCurve ease(QEasingCurve::BezierSpline);
    // The curve starts at full speed and slows to a stop. The last point has to be (1, 1), where
    // an easing curve must end.
    ease.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    motion->setEasingCurve(ease);
    QPointer<QScrollBar> guard(bar);
    connect(motion, &QVariantAnimation::valueChanged, this, [guard](const QVariant &value) {
        if (guard)
            guard->setValue(value.toInt());
    });
    // Kept so that a further call returns early while this motion runs. The animation deletes
    // itself when it stops.
    _scrollMotion = motion;
    motion->start(QAbstractAnimation::DeleteWhenStopped);
}

QWidget *CardDetailScreen::_printDropDown(
    const Printing &printing, const QString &current, qint64 count, QWidget *parent)
{
    CardDetailScreenState &s = *_state;
    const QString key = s.printKey(printing);
    const bool held = s.isHeld(printing, count);
    auto *box = new DropBox(held, parent);
    // The printing's id is part of the name because printings that share a key each have a box in
    // the same holder.
    box->setObjectName(u"print-drop-"_s + key + u"-"_s + printing.id);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(0);
    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    const PrintSetInfo set = s.printSets().of(printing);
    auto *title = panelLabel(card_detail::panelTitle(printing, set.year), kit::font(14.5 * 4.0 / 3.0, 600), kit::kInk,
        u"print-drop-title"_s, box);
    lines->addWidget(title);
    auto *number = panelLabel(
        card_detail::panelNumberLine(printing), kit::font(11 * 4.0 / 3.0), kit::kInk55, u"print-drop-number"_s, box);
    lines->addWidget(number);
    head->addLayout(lines, 1);
    if (s.canEdit() && held && count > 0)
        head->addWidget(_wrenchPlate(printing, box), 0, Qt::AlignTop);
    column->addLayout(head);
    column->addSpacing(10);
    PanelOptions options;
    // A held print shows its editors in the panel, one not held its art.
    options.showArt = !held;
    column->addWidget(_printingPanel(printing, current, count, options, box));
    return box;
}

// --- copy editors of one print or of the pile ---

QWidget *CardDetailScreen::_entryEditors(const Printing &printing, QWidget *parent)
{
    CardDetailScreenState &s = *_state;
    const BinderRows copies = s.ownedCopiesOf(printing);
    // Null, not an empty holder, is what makes _printingPanel set noEditors.
    if (copies.empty())
        return nullptr;
    return _copyEditors(s.printKey(printing), copies, {}, parent);
}

// Flattens the groups into one list of copies, with a second list that names the group at the same
// index. The two must stay the same length and in the same order. The group pointers are good only
// while the caller's list lives.
QWidget *CardDetailScreen::_pileEditors(const QList<card_detail::PrintGroup> &groups, QWidget *parent)
{
    BinderRows copies;
    std::vector<const card_detail::PrintGroup *> groupOf;
    for (const card_detail::PrintGroup &group : groups) {
        for (const auto &copy : group.copies) {
            copies.push_back(copy);
            groupOf.push_back(&group);
        }
    }
    if (copies.empty())
        return nullptr;
    // Print tags are of use only when the pile mixes prints. A single group drops them and keeps
    // its focus under the copy's own key, while two or more share the key "*pile".
    const bool multi = groups.size() >= 2;
    if (!multi)
        groupOf.clear();
    return _copyEditors(multi ? u"*pile"_s : _state->copyKey(*copies.front()), copies, groupOf, parent);
}

// Builds the kind strip and a line for each copy. The callers make sure copies is not empty, and
// groupOf is either empty, for no tags, or has an entry for each copy.
QWidget *CardDetailScreen::_copyEditors(const QString &key, const BinderRows &copies,
    const std::vector<const card_detail::PrintGroup *> &groupOf, QWidget *parent)
{
    CardDetailScreenState &s = *_state;
    auto *holder = new QWidget(parent);
    holder->setObjectName(u"card-copies"_s);
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    // The one copy the strip edits; its line is the one marked as selected below.
    const std::shared_ptr<BinderEntry> focus = s.focusOf(key, copies);
    std::vector<copy_kind_picker::CopyLineRow> measured;
    // Each copy has its entry at the same index, which makeLine relies on. A nonfoil copy gets no
    // finish text.
    for (const auto &copy : copies) {
        const QString finish = copy->shownFinish();
        measured.push_back({finish == u"nonfoil"_s ? std::nullopt : std::optional<QString>(finish),
            card_detail::kindLabel(*copy), card_detail::linePrice(*copy)});
    }
    // Label share and tag width are measured over all copies before any line is made, so lines
    // added in later turns line up with the first ones.
    const double share = copy_kind_picker::copyLineLabelShare(measured);
    int tagWidth = 0;
    if (!groupOf.empty()) {
        QStringList tags;
        for (const auto *group : groupOf)
            tags << group->label;
        tagWidth = copy_kind_picker::copyLineTagWidth(tags);
    }
    QPointer<CardDetailScreen> self(this);
    // Starts an action on the state, or does nothing if the screen is gone. It calls make before
    // it returns, which is why the small lambdas passed to it may capture by reference while the
    // callbacks around them hold their values by copy.
    const auto run = [self](auto make) {
        if (self)
            QCoro::connect(make(self->state()), self.data(), [] {});
    };
    // A slab gets no strip, only its lines.
    if (focus->game() != u"slab"_s) {
        column->addSpacing(8);
        auto *strip = new CopyKindStrip(
            focus->cond(), focus->gradeCo(), focus->grade(),
            [run, key, focus](QWidget *context) {
                run([&](CardDetailScreenState &st) { return st.pickCondition(key, focus, context); });
            },
            [run, key, focus](QWidget *context) {
                run([&](CardDetailScreenState &st) { return st.pickGrade(key, focus, context); });
            },
            [run, key, focus] {
                run([&](CardDetailScreenState &st) {
                    return st.setKind(key, focus, u"nm"_s, std::nullopt, std::nullopt, std::nullopt);
                });
            },
            holder);
        strip->setObjectName(u"copy-kind-strip"_s);
        column->addWidget(strip);
    }
    column->addSpacing(6);
    // Each line from what the editors were made of: the print groups are copied, since a slice made
    // later outlives the build that listed them.
    std::vector<std::optional<card_detail::PrintGroup>> groups;
    for (const auto *group : groupOf)
        groups.push_back(*group);
    // Everything is captured by value, because _moreCopyLines calls this after the method has
    // returned and its locals are gone.
    auto makeLine = [self, key, copies, measured, share, tagWidth, focus, groups = std::move(groups), run](
                        size_t i, QWidget *in) -> QWidget * {
        const auto copy = copies[i];
        CopyLine::Fields fields = CopyLine::measuredFields(measured[i], share, copy->qty());
        // A lone copy has nothing to be chosen from, so it gets neither the mark nor the tap.
        if (copies.size() > 1) {
            fields.selected = copy == focus;
            fields.onTap = [self, key, copy] {
                if (self)
                    self->state().select(key, copy);
            };
        }
        if (!groups.empty() && groups[i]) {
            const card_detail::PrintGroup &group = *groups[i];
            fields.printTag = group.label;
            fields.printTagWidth = tagWidth;
            // A tap opens the page of this one copy, while a hold sells the copies of its whole
            // group.
            fields.onPrintTag = [self, copy] {
                if (self)
                    QCoro::connect(self->_openPrint(copy), self.data(), [] {});
            };
            fields.onPrintTagHold = [self, group] {
                if (self)
                    self->_sellPrint(group);
            };
        }
        fields.onMinus = [run, copy] { run([&](CardDetailScreenState &st) { return st.step(copy, -1); }); };
        fields.onPlus = [run, copy] { run([&](CardDetailScreenState &st) { return st.step(copy, 1); }); };
        fields.onTrash = [run, copy] { run([&](CardDetailScreenState &st) { return st.trash(copy); }); };
        // Has to come after the print tag is set, since the label is made from it, and before the
        // fields are moved into the line.
        fields.trashLabel = card_detail::trashLabel(*copy, fields.printTag);
        auto *line = new CopyLine(std::move(fields), in);
        line->setObjectName(u"copy-line-"_s + QString::number(i));
        return line;
    };
    // The lines a page shows under its carousel now; a long pile's others in later turns, a few at a
    // time, so that no turn of the window makes them all.
    const size_t now = std::min(copies.size(), kCopyLinesAtOnce);
    for (size_t i = 0; i < now; ++i)
        column->addWidget(makeLine(i, holder));
    if (now < copies.size()) {
        // The lines to come hold their room from the start, so the page under them does not move.
        auto *rest = new QWidget(holder);
        rest->setObjectName(u"card-copies-rest"_s);
        // Each line takes its height and the column's spacing of 2, less the one gap the column
        // adds after this widget itself. Ten lines of height h need 10h + 18, which is ten lines
        // and the nine gaps between them.
        rest->setFixedHeight(int(copies.size() - now) * (kCopyLineHeight + 2) - 2);
        column->addWidget(rest);
        QCoro::connect(_moreCopyLines(holder, rest, now, copies.size(), std::move(makeLine)), holder, [] {});
    }
    return holder;
}

// Adds the remaining lines in slices. The widgets come as guarded pointers and the maker by value,
// since all of them are used again after each wait.
QCoro::Task<void> CardDetailScreen::_moreCopyLines(QPointer<QWidget> holder, QPointer<QWidget> rest, size_t from,
    size_t count, std::function<QWidget *(size_t, QWidget *)> makeLine)
{
    QPointer<CardDetailScreen> self(this);
    // The build these lines belong to. If the number has changed after a wait, another build has
    // begun and the loop gives up.
    const qint64 build = _buildGen;
    // The inner loop moves i on, so the header has no step of its own.
    for (size_t i = from; i < count;) {
        // The first slice a frame after the build (which paints in its own), the others a turn apart.
        if (i == from) {
            auto frame = QCoro::sleepFor(std::chrono::milliseconds(kFrameMs));
            co_await std::move(frame);
        } else {
            auto turn = collector_data::yieldTurn();
            co_await std::move(turn);
        }
        // A new build (an edit, a page change) or the page's close drops the holder with its body:
        // these lines are not wanted.
        if (!self || self->_closed || self->_buildGen != build || !holder || !rest)
            co_return;
        // The cast holds because _copyEditors gave the holder a QVBoxLayout; the two have to
        // change together.
        auto *column = static_cast<QVBoxLayout *>(holder->layout());
        for (size_t n = 0; n < kCopyLinesAtOnce && i < count; ++n, ++i) {
            QWidget *line = makeLine(i, holder);
            // Put just before the placeholder, so the lines stay in copy order with the unused
            // room below them.
            column->insertWidget(column->indexOf(rest), line);
            line->show();
        }
        // The placeholder shrinks by just what the new lines take: after four of ten, 6h + 10
        // remains and the four with their gaps use 4h + 8, again 10h + 18 in all. After the last
        // line it is deleted, as even an empty widget would keep a gap of 2 in the column.
        if (i < count)
            rest->setFixedHeight(int(count - i) * (kCopyLineHeight + 2) - 2);
        else
            delete rest.data();
    }
}

// --- selling and opening from tiles and print tags ---

void CardDetailScreen::_sellPrinting(const Printing &printing)
{
    // An empty sale means there is nothing to sell for this printing, and the hold ends without a
    // word.
    const auto sale = _state->printingSale(printing);
    if (!sale)
        return;
    // With a request cart the copies go into it and a toast tells the outcome; otherwise they go
    // to the tray.
    if (const auto &cart = _state->args().requestCart) {
        theme::tdToastOver(this, card_detail::requestAddedText(cart->addEntries(sale->copies)));
        return;
    }
    _state->_toTray(this, sale->copies, sale->count, sale->label);
}

void CardDetailScreen::_sellPrint(const card_detail::PrintGroup &group)
{
    // The whole group is sold, not just the copy on the line that was held.
    if (const auto sale = _state->groupSale(group))
        _state->_toTray(this, sale->copies, sale->count, sale->label);
}

// The copy is taken by value, so it stays alive through the wait on the opened page.
QCoro::Task<void> CardDetailScreen::_openPrint(std::shared_ptr<BinderEntry> copy)
{
    QPointer<CardDetailScreen> self(this);
    auto opening = CardDetailScreen::open(this, _state->printPageArgs(copy));
    co_await std::move(opening);
    // The copies may have changed in the meantime, so this page is built again, but only if it
    // still exists, is not closed and has something to show.
    if (self && !self->_closed && self->_state->shown())
        self->scheduleRebuild();
}

}  // namespace tandrel
