/*
 * Shows one scanned row of the session as a bottom sheet and lets the user edit it. The opener
 * starts a coroutine that puts the sheet in a modal layer and waits until that layer finishes. The
 * sheet keeps the row's number, not the row: each edit goes to the page state, and the sheet then
 * looks the row up again and builds its content anew. Closing happens once and makes the sheet
 * inert, so handlers that arrive later do nothing. The page state is held by reference and must
 * outlive the sheet.
 */
#include "app/scan_screen/sheets/row_sheet_widgets.h"

#include "app/market/prices/spread_stack.h"
#include "app/scan_screen/session/graded_prices_block.h"
#include "app/session/session_games.h"

#include "app/scan_screen/page/scanner_page_state.h"
#include "app/scan_screen/row_sheet/row_sheet.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/theme.h"
#include "app/shell/parts/source_badge.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// Used both for the bar itself and for the room the detail leaves to it, so the two stay in step.
constexpr int kBarHeight = 56;
// The same share limits the modal's height and the detail's minimum height. If they differed, the
// detail could ask for more than the layer grants.
constexpr double kSheetShare = 0.9;

// The colour is written with its alpha, so translucent inks keep their transparency in the style
// sheet. The key becomes the object name, by which the label can be found.
QLabel *textLabel(
    const QString &text, const QString &key, int px, const QColor &colour, QWidget *parent, int weight = 400)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(key);
    label->setStyleSheet(
        u"color:%1; font-size:%2px; font-weight:%3;"_s.arg(colour.name(QColor::HexArgb)).arg(px).arg(weight));
    return label;
}

// One pixel thick; the other dimension is left to the layout.
QWidget *hairline(const QString &key, bool vertical, QWidget *parent)
{
    auto *rule = new QWidget(parent);
    rule->setObjectName(key);
    if (vertical)
        rule->setFixedWidth(1);
    else
        rule->setFixedHeight(1);
    rule->setStyleSheet(u"background:%1;"_s.arg(kit::kHairline.name(QColor::HexArgb)));
    return rule;
}

// The small bar at the sheet's top that shows it can be pulled.
class GrabHandle final : public QWidget {
public:
    explicit GrabHandle(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(u"scan-row-grab"_s);
        setFixedHeight(14);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(kit::kInk42);
        // Centred by the current width: at 100 pixels wide the 36 pixel bar starts at 32.
        p.drawRoundedRect(QRectF((width() - 36) / 2.0, 4, 36, 4), 2, 2);
    }
};

// The title cut to two lines with an ellipsis.
QString twoLines(const QString &text, const QFontMetrics &metrics, int width)
{
    // Treats the two lines as one run of twice the width. At width 300 a title up to 600 pixels
    // long is returned whole, and a longer one is cut to 600 less the width of an ellipsis. A
    // width of zero or less leaves the text alone.
    if (width <= 0 || metrics.horizontalAdvance(text) <= 2 * width)
        return text;
    return metrics.elidedText(text, Qt::ElideRight, 2 * width - metrics.horizontalAdvance(u"…"_s));
}

// A click on the picture opens the card page.
class PictureTap final : public QObject {
public:
    // Installed as an event filter on the picture and owned by it, so both go together.
    PictureTap(QObject *parent, std::function<void()> onTap)
        : QObject(parent)
        , _onTap(std::move(onTap))
    {
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            // The tap is handled on the next turn of the event loop, after the picture's mouse
            // event has ended. With `this` as context the call is dropped if the picture is
            // deleted before then.
            QTimer::singleShot(0, this, [this] { _onTap(); });
            // The release is consumed here and does not reach the picture; other events pass
            // through.
            return true;
        }
        return false;
    }

private:
    std::function<void()> _onTap;
};

}  // namespace

// `close` ends the layer around the sheet and may be empty. The grab handle is added once and
// stays on top, while the first `rebuild` puts the replaceable content below it.
ScanRowSheet::ScanRowSheet(ScannerPageState &state, qint64 seq, QPointer<QWidget> page, std::function<void()> close,
    RowSheetExtras extras, QWidget *parent)
    : QWidget(parent)
    , _state(state)
    , _seq(seq)
    , _page(std::move(page))
    , _closeSheet(std::move(close))
    , _extras(std::move(extras))
{
    setObjectName(u"scan-row-sheet"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new GrabHandle(this));
    rebuild();
}

// False as soon as closing has begun, even though the widget may still exist for a while, and also
// when the page is gone. The edit handlers and `rebuild` check this first.
bool ScanRowSheet::_live() const
{
    return !_closed && _page;
}

void ScanRowSheet::_close()
{
    if (_closed)
        return;
    // Set before the callback runs, so a second close that arrives during it returns at once.
    _closed = true;
    if (_closeSheet)
        _closeSheet();
}

// Brings the sheet in line with the row as it is now. A row that has left the session closes the
// sheet instead.
void ScanRowSheet::rebuild()
{
    if (!_live())
        return;
    // Looked up afresh each time, because an edit may have changed or removed the row since the
    // last build.
    const ScanEntry *row = _state._sessionRow(_seq);
    if (!row) {
        _close();
        return;
    }
    QWidget *next = _build(*row);
    if (_content) {
        layout()->replaceWidget(_content, next);
        // Hidden at once so that old and new content are not seen together, but deleted later: the
        // rebuild often runs inside the click handler of a button that belongs to this old
        // content.
        _content->hide();
        _content->deleteLater();
    } else {
        layout()->addWidget(next);
    }
    _content = next;
    if (QWidget *w = window())
        w->update();
    // The new content may have another height, so the sheet and its parent are both told to ask
    // for sizes again.
    updateGeometry();
    if (parentWidget())
        parentWidget()->updateGeometry();
}

// The texts are worked out once here and shared by the detail and the bar, so both describe the
// same state of the row. The bar lies outside the scrolling part and stays reachable however long
// the detail is.
QWidget *ScanRowSheet::_build(const ScanEntry &row)
{
    const RowSheetTexts t = rowSheetTexts(row, _state.filing.filedLine(row));
    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_buildDetail(row, t, content), 1);
    column->addWidget(hairline(u"scan-row-rule"_s, false, content));
    if (t.showsFinish) {
        QLabel *hint = textLabel(t.finishHelper, u"finish-helper"_s, 12, kit::kInk55, content);
        hint->setContentsMargins(4, 8, 4, 0);
        hint->setWordWrap(true);
        column->addWidget(hint);
    }
    column->addWidget(_buildEditBar(row, t, content));
    return content;
}

// The scrolling detail: the card's lines and chips, the picture and prices, the versions, the graded
// prices and "Add to a binder".
QScrollArea *ScanRowSheet::_buildDetail(const ScanEntry &row, const RowSheetTexts &t, QWidget *content)
{
    auto *detail = new QScrollArea(content);
    detail->setObjectName(u"scan-row-detail"_s);
    detail->setFrameShape(QFrame::NoFrame);
    // The inner widget follows the viewport's width, so with the horizontal bar switched off long
    // texts have to wrap.
    detail->setWidgetResizable(true);
    detail->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    detail->setStyleSheet(u"QScrollArea { background: transparent; }"_s);
    // Made without a parent because the scroll area takes ownership in `setWidget` below.
    auto *inner = new QWidget;
    inner->setAutoFillBackground(false);
    auto *lines = new QVBoxLayout(inner);
    lines->setContentsMargins(4, 4, 4, 12);
    lines->setSpacing(4);
    QLabel *title = textLabel(t.title, u"scan-row-title"_s, 20, kit::kInk, inner, 600);
    title->setWordWrap(true);
    // A window 420 wide gives 360 for the title; the floor of 200 applies below 260. Without a
    // page, 400 is assumed.
    const int width = _page ? std::max(200, _page->window()->width() - 60) : 400;
    title->setText(twoLines(t.title, QFontMetrics(title->font()), width));
    title->setMaximumHeight(2 * QFontMetrics(title->font()).lineSpacing() + 8);
    lines->addWidget(title);
    lines->addWidget(textLabel(t.setName, u"scan-row-set"_s, 14, kit::kInk55, inner));
    lines->addWidget(textLabel(t.meta, u"scan-row-meta"_s, 12, kit::kInk55, inner));
    if (t.filed)
        lines->addWidget(textLabel(*t.filed, u"scan-row-filed"_s, 12, kit::kInk42, inner));
    if (!t.chips.isEmpty()) {
        auto *chips = new QHBoxLayout;
        chips->setSpacing(6);
        for (const QString &chip : t.chips)
            chips->addWidget(new TdTag(chip, false, inner));
        chips->addStretch(1);
        lines->addLayout(chips);
    }

    lines->addLayout(_buildPriceBody(row, t, inner));
    // The picker is optional twice over: no function may be given, and the function may return
    // null for a row without a choice to offer.
    if (_extras.versionPicker) {
        // The picker may keep the callback and call it after the sheet is gone, so it goes through
        // a guarded pointer rather than `this`.
        QPointer<ScanRowSheet> self(this);
        if (QWidget *picker = _extras.versionPicker(
                row,
                [self] {
                    if (self)
                        self->rebuild();
                },
                inner))
            lines->addWidget(picker);
    }
    // The graded prices of the shipped table, only while it is loaded.
    if (GradedPrices::loaded()) {
        lines->addWidget(new GradedPricesBlock(session_store::sessionGameOf(row), row.result.id(), row.finish,
            row.result.lang(), row.result.img(), row.result.setName(), inner));
    }
    auto *add = new TdButton(
        u"Add to a binder"_s, [this] { _addToBinder(); }, TdButtonKind::secondary, 44, std::nullopt, u"library_add"_s,
        inner);
    add->setObjectName(u"entry-add-to-binder"_s);
    lines->addWidget(add);
    lines->addStretch(1);
    detail->setWidget(inner);
    // What the layer's share of the window leaves after the bar and a reserve of 120. A window 760
    // high gives 684 - 56 - 120 = 508.
    const int roomy = _page ? int(_page->window()->height() * kSheetShare) - kBarHeight - 120 : 480;
    // The detail asks for its content's height, between 80 and the room available; longer content
    // scrolls. The inner `max` keeps the upper bound from falling below the lower one, which
    // `std::clamp` does not allow: a window 200 high leaves just 4.
    detail->setMinimumHeight(std::clamp(inner->sizeHint().height(), 80, std::max(80, roomy)));
    return detail;
}

// The picture beside the price column.
QHBoxLayout *ScanRowSheet::_buildPriceBody(const ScanEntry &row, const RowSheetTexts &t, QWidget *inner)
{
    auto *body = new QHBoxLayout;
    body->setSpacing(14);
    body->setContentsMargins(0, 8, 0, 8);
    auto *thumb = new TdCardThumb(row.result.img(), row.result.set(), row.result.cn(), 90, 126, inner);
    thumb->setObjectName(u"scan-row-picture"_s);
    // Without a registered opener the picture gets neither the hand cursor nor a tap handler.
    if (row_sheet::cardPageOpener()) {
        thumb->setCursor(Qt::PointingHandCursor);
        // The row is captured by value because the session's own row may change or go before the
        // tap. The opener is tested again at that time, as it may have been cleared since the
        // build.
        thumb->installEventFilter(new PictureTap(thumb, [thumb, row] {
            if (row_sheet::cardPageOpener())
                row_sheet::cardPageOpener()(thumb, row);
        }));
    }
    body->addWidget(thumb, 0, Qt::AlignTop);
    auto *prices = new QVBoxLayout;
    prices->setSpacing(4);
    auto *priceLine = new QHBoxLayout;
    priceLine->setSpacing(6);
    // An unpriced row shows its status text smaller, lighter and in a fainter ink, without "each"
    // and the market badge, which make sense beside an amount.
    priceLine->addWidget(textLabel(t.price, u"scan-row-price"_s, t.priced ? 22 : 15, t.priced ? kit::kInk : kit::kInk55,
        inner, t.priced ? 600 : 400));
    if (t.priced) {
        priceLine->addWidget(textLabel(u"each"_s, u"scan-row-each"_s, 13, kit::kInk55, inner), 0, Qt::AlignBottom);
        priceLine->addWidget(new TdSourceBadge(u"TCG"_s, u"Market"_s, kit::kAccent, inner), 0, Qt::AlignVCenter);
    }
    priceLine->addStretch(1);
    prices->addLayout(priceLine);
    // The card's listing spread, priced or still pricing.
    auto *spread = new TdSpreadStackLoader(row.result.id(), row.result.lang(), row.finish, Qt::AlignLeft, inner);
    spread->setObjectName(u"scan-row-spread"_s);
    prices->addWidget(spread, 0, Qt::AlignLeft);
    if (t.lineTotal)
        prices->addWidget(textLabel(*t.lineTotal, u"scan-row-line-total"_s, 14, kit::kInk55, inner));
    prices->addStretch(1);
    body->addLayout(prices, 1);
    return body;
}

// The bar of edits: trash, minus, the count, plus and the finish choice.
QWidget *ScanRowSheet::_buildEditBar(const ScanEntry &row, const RowSheetTexts &t, QWidget *content)
{
    auto *bar = new QWidget(content);
    bar->setObjectName(u"scan-row-bar"_s);
    bar->setFixedHeight(kBarHeight);
    auto *row_ = new QHBoxLayout(bar);
    row_->setContentsMargins(0, 6, 0, 6);
    row_->setSpacing(6);
    auto *trash = new TdButton(
        QString(), [this] { _remove(); }, TdButtonKind::ghost, 44, kit::kDanger, u"delete"_s, bar);
    trash->setObjectName(u"scan-row-trash"_s);
    trash->setAccessibleName(t.trashSpoken);
    auto *minus = new TdButton(
        QString(), [this] { _oneFewer(); }, TdButtonKind::ghost, 44, std::nullopt, u"remove"_s, bar);
    minus->setObjectName(u"scan-row-minus"_s);
    minus->setAccessibleName(t.minusSpoken);
    QLabel *count = textLabel(t.count, u"scan-row-count"_s, 18, kit::kInk, bar, 600);
    count->setAlignment(Qt::AlignCenter);
    count->setMinimumWidth(28);
    count->setAccessibleName(t.countSpoken);
    // Shrunk to fit its place.
    QFont countFont = count->font();
    // Goes down a pixel at a time until the count is at most 44 wide or the font has reached 10
    // pixels, where it stops even if the text is still wider.
    while (countFont.pixelSize() > 10 && QFontMetrics(countFont).horizontalAdvance(t.count) > 44)
        countFont.setPixelSize(countFont.pixelSize() - 1);
    count->setFont(countFont);
    auto *plus = new TdButton(
        QString(), [this] { _oneMore(); }, TdButtonKind::ghost, 44, std::nullopt, u"add"_s, bar);
    plus->setObjectName(u"scan-row-plus"_s);
    plus->setAccessibleName(t.plusSpoken);
    row_->addWidget(trash);
    row_->addWidget(minus);
    row_->addWidget(count);
    row_->addWidget(plus);
    if (t.showsFinish) {
        row_->addWidget(hairline(u"scan-row-divider"_s, true, bar));
        // Tells what a segment's index means: a finish row of this entry, or a place in the fixed
        // list of finishes. It is copied for the handler because the texts no longer exist when
        // the user taps.
        const bool byRow = t.finishByRow;
        auto *finishes = new TdSegmented(
            t.finishLabels, t.finishSelected,
            [this, byRow](int i) {
                if (byRow)
                    _pickFinishRow(i);
                else if (i >= 0 && i < int(kRowSheetFinishes.size()))
                    _pickFinish(kRowSheetFinishes.at(i));
            },
            t.finishDisabled, 40, bar);
        finishes->setObjectName(u"scan-row-finishes"_s);
        row_->addWidget(finishes, 1);
        // A new card, finish or finish row: once laid out, the chosen segment is scrolled into view.
        const QString key = row.result.id() + u'|' + row.finish + u'|' + QString::number(row.finishIndex);
        if (key != _finishKey) {
            _finishKey = key;
            const int selected = t.finishSelected;
            // Waits a turn because the segments have no usable positions until the layout has run.
            // If another rebuild deletes this control first, the call is dropped with it.
            QTimer::singleShot(0, finishes, [finishes, selected] {
                const std::vector<QRect> rects = finishes->segmentRects();
                if (selected < 0 || selected >= int(rects.size()))
                    return;
                const QRect r = rects[size_t(selected)];
                QScrollArea *scroller = finishes->scroller();
                // A margin of half the viewport on either side of the segment's centre asks for it
                // in the middle: 100 pixels each way in a viewport 200 wide. At the ends of the
                // strip it comes as near as the scroll range allows.
                scroller->ensureVisible(
                    r.center().x(), r.center().y(), std::max(0, scroller->viewport()->width() / 2), 0);
            });
        }
    } else {
        row_->addStretch(1);
    }
    return bar;
}

// The pattern of the edits: the page state changes the row by its number, then `rebuild` reads the
// result back.
void ScanRowSheet::_oneMore()
{
    if (!_live())
        return;
    _state.rowSheet.oneMore(_seq);
    rebuild();
}

void ScanRowSheet::_oneFewer()
{
    if (!_live())
        return;
    // The page state decides whether this edit ends the sheet and calls back if so. `rebuild` then
    // finds the sheet closed and returns.
    _state.rowSheet.oneFewer(_seq, [this] { _close(); });
    rebuild();
}

void ScanRowSheet::_remove()
{
    if (!_live())
        return;
    // Closes first, so a rebuild set off by the removal finds a sheet that is no longer live.
    _close();
    _state._removeEntry(_seq);
}

// For finishes chosen by name from the fixed list. The edit may close the sheet through the
// callback, for instance when foil on a stack of nonfoil copies needs a question.
void ScanRowSheet::_pickFinish(const QString &finish)
{
    if (!_live())
        return;
    _state.rowSheet.pickFinish(_seq, finish, [this] { _close(); });
    rebuild();
}

// The counterpart of `_pickFinish` for entries whose segments stand for their own finish rows, so
// the index is passed on as it is.
void ScanRowSheet::_pickFinishRow(int index)
{
    if (!_live())
        return;
    _state.rowSheet.pickFinishRow(_seq, index, [this] { _close(); });
    rebuild();
}

void ScanRowSheet::_addToBinder()
{
    if (!_live())
        return;
    const ScanEntry *row = _state._sessionRow(_seq);
    if (!row) {
        _close();
        return;
    }
    // Copied because `row` points into the session's data, which may change while the filing is
    // under way.
    const ScanEntry copy = *row;
    QPointer<QWidget> page = _page;
    // The sheet leaves before the filing starts, so whatever that shows is not covered by it.
    _close();
    auto adding = _state.filing.addEntry(copy);
    // Bound to the page, not to the sheet, which is already closing.
    QCoro::connect(std::move(adding), page.data(), [] {});
}

// Shows the sheet and completes when its layer finishes. The row and the guarded page pointer are
// taken by value, so they live in the coroutine while it is suspended; the state is a reference
// and must last that long.
QCoro::Task<void> showScanRowSheet(
    ScannerPageState &state, ScanEntry row, QPointer<QWidget> page, RowSheetExtras extras)
{
    // Between the tap and this point the page may have gone or the row may have been removed; then
    // nothing is shown.
    if (!page || !state._sessionRow(row.seq))
        co_return;
    QWidget *root = page->window();
    auto *modal = new KitModal(root,
        {.maxWidth = 720,
            .sideMargin = 0,
            .topMargin = 0,
            .barrierDismisses = true,
            .refusesPop = false,
            .atBottom = true,
            .maxHeightShare = kSheetShare});
    modal->setObjectName(u"scan-row-sheet-layer"_s);
    modal->body()->setContentsMargins(16, 4, 16, 8);
    // `close` can be called after the layer has been deleted, and the guard turns such a call into
    // nothing.
    const QPointer<KitModal> layer(modal);
    const auto close = [layer] {
        if (layer)
            layer->finish(std::nullopt);
    };
    // The layer belongs to the window, which may outlive the page, so it has to be finished
    // explicitly. With the modal as context, the connection ends when the modal does.
    QObject::connect(page.data(), &QObject::destroyed, modal, close);
    auto *sheet = new ScanRowSheet(state, row.seq, page, close, std::move(extras), modal->panel());
    modal->body()->addWidget(sheet);
    modal->update();
    auto done = modal->result();
    // Any way out resumes here, a tap beside the sheet as well as `close`. The result is dropped
    // because the edits have already been made on the page state.
    co_await done;
}

// Makes the function a row tap calls. The state is kept by reference and the page by a guarded
// pointer, so a tap after the page is gone does nothing. `extras` is called anew for each opening,
// and an empty one gives a sheet without extras.
std::function<void(const ScanEntry &)> rowSheetOpener(
    ScannerPageState &state, QWidget *page, std::function<RowSheetExtras()> extras)
{
    return [&state, page = QPointer<QWidget>(page), extras = std::move(extras)](const ScanEntry &row) {
        if (!page)
            return;
        auto showing = showScanRowSheet(state, row, page, extras ? extras() : RowSheetExtras {});
        QCoro::connect(std::move(showing), page.data(), [] {});
    };
}

namespace row_sheet {

// One opener shared by all sheets, returned by reference so that it can be set from outside. It
// stays empty until then.
CardPageOpener &cardPageOpener()
{
    static CardPageOpener opener;
    return opener;
}

}  // namespace row_sheet

}  // namespace tandrel
