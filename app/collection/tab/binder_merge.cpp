// The binder merge: its question, preview strips, refusals, Tray repoint, Undo, and the merge-with sheet.
#include "app/collection/tab/binder_merge.h"

#include "app/binders/ops/binder_preview.h"
#include "app/binders/store/binder_io.h"
#include "app/collection/grid/binder_card_tile.h"
#include "app/collection/grid/card_move.h"
#include "app/market/cart/cart_service.h"
#include "app/platform/core/completion.h"
#include "app/search/thumb_cache.h"
#include "app/share/binder_share.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_label.h"
#include "app/shell/kit/theme_text.h"
#include "app/shell/parts/sprite_loop.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// The strip's sizeHint in the header repeats this 70 as a literal, so the two have to change
// together.
constexpr int kMergeStripHeight = 70;
// Narrower than the step between tiles: with the 58 px per row that the header gives for period(),
// 8 px stay open between neighbours.
constexpr int kMergeTileWidth = 50;

// Read once, when a strip is built. A setting that changes later reaches that strip through
// setMotionOff.
bool stripMotionOff()
{
    const sprite_loop::MotionSignals motion = sprite_loop::motionSignals();
    return motion.animationsDisabled || motion.reduceMotion;
}

// Outside names are shown as they are, never read as markup.
QLabel *mergeLabel(const QString &text, const QFont &font, const QColor &colour, QWidget *parent = nullptr)
{
    // Wrapping is on by default, so callers that need a single line turn it off again themselves.
    return kit::label(text, {.colour = colour, .font = font, .wrap = true}, parent);
}

// One preview tile: the card's picture, 50 × 70 with round corners, the price chip on its bottom edge.
QWidget *mergeStripTile(const std::shared_ptr<BinderEntry> &row, QWidget *parent)
{
    auto *tile = new QWidget(parent);
    tile->setFixedSize(kMergeTileWidth, kMergeStripHeight);
    // The pixel ratio comes from the parent, with 1.0 standing in when there is none.
    const int px = thumb_cache::tdDecodePx(parent ? parent->devicePixelRatioF() : 1.0, kMergeTileWidth);
    QWidget *art = binder_tiles::binderTileArt(*row, px, tile);
    art->setGeometry(0, 0, kMergeTileWidth, kMergeStripHeight);
    // An unknown price counts as 0 and leaves the tile without a chip, the same as a price of
    // zero.
    const double price = row->unitPriceUsd().value_or(0);
    if (price > 0) {
        QLabel *chip = mergeLabel(theme::priceChipText(price), kit::font(9, 600), kit::kInk, tile);
        chip->setWordWrap(false);
        chip->setAlignment(Qt::AlignCenter);
        // Without auto-fill the label would not paint its palette's Window colour, and the price
        // would stand straight on the picture.
        chip->setAutoFillBackground(true);
        QPalette palette = chip->palette();
        palette.setColor(QPalette::Window, QColor(0, 0, 0, 190));
        chip->setPalette(palette);
        // The top is 70 - 2 - 14 = 54, so the chip ends at 68, 2 px above the tile's edge, and its
        // 46 px width leaves 2 px on each side.
        chip->setGeometry(2, kMergeStripHeight - 2 - 14, kMergeTileWidth - 4, 14);
    }
    return tile;
}

// Built without a parent; the column it is added to hands it to the box that owns that column.
QWidget *mergeLinkLine(const QString &link)
{
    auto *line = new QWidget;
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(mergeLabel(u"↓"_s, kit::font(12, 700), kit::kAccent));
    QLabel *text = mergeLabel(link, kit::font(11), kit::kInk55);
    text->setObjectName(u"merge-link"_s);
    row->addWidget(text, 1);
    return line;
}

// Runs on after its caller returns, so everything is taken by value into the coroutine's frame.
// The store and the Tray are plain pointers and must outlive the wait, while the shared undo
// record keeps itself alive for the line said at the end.
Detached sayUndoMerge(card_move::Say say, BinderStore *store, CartService *tray, std::shared_ptr<BinderMergeUndo> undo,
    TrayRepoint repoint)
{
    auto undoing = store->undoMerge(undo);
    const BinderMergeUndoOutcome outcome = co_await undoing;
    // Only a merge that was really taken back gives the Tray's rows their source again.
    if (outcome == BinderMergeUndoOutcome::restored)
        tray->unrepointSource(repoint);
    say(binder_merge::mergeUndoLine(outcome, *undo->from, *undo->into));
}

}  // namespace

// --- the name line ---

namespace {

// Shared by laidAt, sizeHint and resizeEvent: the height reserved and the places the labels get
// agree because they use the same gaps.
constexpr int kNameDetailGap = 8;
constexpr int kNameDetailRun = 2;

}  // namespace

// Keeps the full name and detail apart from the labels, whose text resizeEvent replaces with a
// broken or shortened form. Each new width is then laid out from the whole text and not from an
// earlier cut.
AskNameLine::AskNameLine(const QString &name, const QString &detail, const QString &key, QWidget *parent)
    : QWidget(parent)
    , _name(name)
    , _detail(detail)
    , _nameLabel(mergeLabel(name, kit::font(14.5, 600), kit::kInk, this))
    , _detailLabel(mergeLabel(detail, kit::font(11), kit::kInk55, this))
{
    setObjectName(key);
    _nameLabel->setObjectName(key + u"-name"_s);
    // The line breaks come from laidAt as newlines; wrapping by the label itself could break the
    // text a second time.
    _nameLabel->setWordWrap(false);
    // Assistive technology gets the whole name even when the visible second line is cut.
    _nameLabel->setAccessibleName(name);
    _detailLabel->setObjectName(key + u"-detail"_s);
    _detailLabel->setWordWrap(false);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // A layout asks for heightForWidth only when the size policy says the height depends on the
    // width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Works out the lines, the detail's place and the height without touching the labels, so size
// hints can ask about any width. With a name 120 px wide and a detail of 60, 120 + 8 + 60 = 188:
// at width 200 the detail stands beside the name, at 180 it goes under it.
AskNameLine::Laid AskNameLine::laidAt(int width) const
{
    // Zero or negative widths are taken as 1, so line breaking and eliding get a positive width.
    width = std::max(width, 1);
    const QFontMetrics nameFm(_nameLabel->font());
    const QFontMetrics detailFm(_detailLabel->font());
    Laid laid;
    QTextLayout layout(_name, _nameLabel->font());
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The line is filled only once its width is set, so its text length must not be read
        // before this.
        line.setLineWidth(width);
        if (laid.nameLines.size() == 1) {
            // The second line takes the rest of the name, cut to the width when it runs on.
            laid.nameLines << nameFm.elidedText(_name.mid(line.textStart()).trimmed(), Qt::ElideRight, width);
            break;
        }
        // The space at which the line broke belongs to it, and is trimmed so that it does not
        // widen the measured name.
        laid.nameLines << _name.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    // At least one line is guaranteed, because the code below and resizeEvent call front() on the
    // list.
    if (laid.nameLines.isEmpty())
        laid.nameLines << QString();
    const int nameHeight = int(laid.nameLines.size()) * nameFm.lineSpacing();
    laid.detailBeside = laid.nameLines.size() == 1
        && nameFm.horizontalAdvance(laid.nameLines.front()) + kNameDetailGap + detailFm.horizontalAdvance(_detail)
            <= width;
    // Side by side, the taller of the two sets the height; stacked, the name's lines, the 2 px gap
    // and the detail add up.
    laid.height
        = laid.detailBeside ? std::max(nameHeight, detailFm.height()) : nameHeight + kNameDetailRun + detailFm.height();
    return laid;
}

// Asks for exactly the width at which name, gap and detail share one line, which just passes the
// "beside" test in laidAt.
QSize AskNameLine::sizeHint() const
{
    const int width = QFontMetrics(_nameLabel->font()).horizontalAdvance(_name) + kNameDetailGap
        + QFontMetrics(_detailLabel->font()).horizontalAdvance(_detail);
    return {width, laidAt(width).height};
}

// The height belongs to the 60 px width, where a long name needs two lines with the detail
// beneath.
QSize AskNameLine::minimumSizeHint() const
{
    return {60, laidAt(60).height};
}

// Puts laidAt's result on the labels; their shown text and geometry are set here, so a width
// change is what refreshes them.
void AskNameLine::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const Laid laid = laidAt(width());
    _nameLabel->setText(laid.nameLines.join(u'\n'));
    // Matters only when the detail stands beside the name, and then the first line is the whole
    // name.
    const int nameWidth = QFontMetrics(_nameLabel->font()).horizontalAdvance(laid.nameLines.front());
    const int nameHeight = int(laid.nameLines.size()) * QFontMetrics(_nameLabel->font()).lineSpacing();
    _nameLabel->setGeometry(0, 0, width(), nameHeight);
    const QFontMetrics detailFm(_detailLabel->font());
    // A detail that stands beside the name already fits, so the cut takes effect only when it is
    // under the name and wider than the widget.
    const QString detail = detailFm.elidedText(_detail, Qt::ElideRight, width());
    _detailLabel->setText(detail);
    if (laid.detailBeside)
        _detailLabel->setGeometry(nameWidth + kNameDetailGap, (nameHeight - detailFm.height()) / 2,
            width() - nameWidth - kNameDetailGap, detailFm.height());
    else
        _detailLabel->setGeometry(0, nameHeight + kNameDetailRun, width(), detailFm.height());
}

// --- the preview strip ---

BinderPreviewStrip::BinderPreviewStrip(BinderRows entries, bool source, QWidget *parent)
    : QWidget(parent)
    , _entries(std::move(entries))
    , _source(source)
    , _motionOff(stripMotionOff())
{
    setFixedHeight(kMergeStripHeight);
    setMinimumWidth(60);
    setAccessibleName(QString());
    // About 60 steps a second. The position is read from the elapsed clock, so a late or lost tick
    // does not slow the loop.
    _ticker.setInterval(16);
    QObject::connect(&_ticker, &QTimer::timeout, this, [this] { _tick(); });
    // An empty strip names itself here, and showBinderMergeConfirm leaves a name that is already
    // set alone.
    if (_entries.empty()) {
        setObjectName(u"merge-strip-empty"_s);
        auto *empty = mergeLabel(u"No cards yet"_s, kit::font(12), kit::kInk55, this);
        empty->setObjectName(u"merge-strip-empty-text"_s);
        empty->setAlignment(Qt::AlignCenter);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(empty);
    }
}

// Zero for an empty strip, which is why _relayout returns early before it divides by this.
double BinderPreviewStrip::period() const
{
    return double(_entries.size()) * binder_merge::kStripTile;
}

// Takes effect at once: a running strip drops to a single copy at offset 0, and a still one that
// does not fit starts to loop.
void BinderPreviewStrip::setMotionOff(bool off)
{
    _motionOff = off;
    _relayout();
}

void BinderPreviewStrip::resizeEvent(QResizeEvent *)
{
    _relayout();
}

// Decides between standing still and looping, builds the tiles that this needs, and starts or
// stops the ticker to match. It runs on every resize and when motion is switched.
void BinderPreviewStrip::_relayout()
{
    if (_entries.empty()) {
        _ticker.stop();
        return;
    }
    const int w = width();
    const bool fits = binder_merge::binderStripFits(static_cast<int>(_entries.size()), w);
    const bool run = !_motionOff && !fits;
    // The loop shifts the tiles left by up to one period, so the other copies must still cover the
    // width. Ten rows at 58 px make 580; at width 320 that is ceil(320 / 580) + 1 = 2 copies, and
    // with the first one shifted out the second still fills the strip.
    const int copies = run ? static_cast<int>(std::ceil(w / period())) + 1 : 1;
    // The rows stay the same for the strip's life, so tiles are rebuilt only when the number of
    // copies changes. The count starts at 0, which makes the first layout build them.
    if (copies != _copies) {
        for (QWidget *tile : _tiles)
            delete tile;
        _tiles.clear();
        for (int c = 0; c < copies; ++c)
            for (const auto &row : _entries) {
                QWidget *tile = mergeStripTile(row, this);
                // A child added to a parent that is already visible stays hidden until it is
                // shown.
                tile->show();
                _tiles.push_back(tile);
            }
        _copies = copies;
    }
    if (!run) {
        // Stopped before placeAt, which takes the offset as 0 only while the ticker is idle.
        _ticker.stop();
        placeAt(0);
        return;
    }
    // The clock restarts only from rest, so resizing a running strip does not throw it back to the
    // loop's start. Both must be started before _tick, which reads the clock and places the tiles
    // by the ticker's state.
    if (!_ticker.isActive()) {
        _clock.start();
        _ticker.start();
    }
    _tick();
}

void BinderPreviewStrip::_tick()
{
    const qint64 periodUs = binder_merge::stripPeriodMicros(static_cast<int>(_entries.size()));
    // Guards the remainder below against dividing by zero.
    if (periodUs <= 0)
        return;
    const qint64 us = _clock.nsecsElapsed() / 1000;
    // Whole loops drop out: with a period of 10,000,000 µs and 12,500,000 elapsed, 2,500,000
    // remain and v is 0.25.
    placeAt(double(us % periodUs) / double(periodUs));
}

// While the ticker is idle v has no effect and the tiles start at 0. When v wraps from 1 to 0 the
// shift jumps by one whole period, which cannot be seen because the next copy repeats the same
// tiles.
void BinderPreviewStrip::placeAt(double v)
{
    const double p = period();
    // With p = 580 and v = 0.25 the source stands at -435 and the destination at -145; as v grows
    // the first moves right towards 0 and the second left towards -580.
    _offset = _ticker.isActive() ? -(_source ? p * (1 - v) : p * v) : 0;
    for (size_t i = 0; i < _tiles.size(); ++i)
        _tiles[i]->move(static_cast<int>(std::lround(_offset + double(i) * binder_merge::kStripTile)), 0);
    update();
}

void BinderPreviewStrip::paintEvent(QPaintEvent *)
{
    // The ends fade into the page's colour over 8% of the width each (only the right end when the tiles
    // stand still but do not fit).
    if (_entries.empty())
        return;
    const bool fits = binder_merge::binderStripFits(static_cast<int>(_entries.size()), width());
    if (fits && !_ticker.isActive())
        return;
    QPainter p(this);
    const double fade = width() * 0.08;
    QColor solid = kit::kSurface;
    QColor clear = solid;
    clear.setAlpha(0);
    if (_ticker.isActive()) {
        QLinearGradient left(0, 0, fade, 0);
        left.setColorAt(0, solid);
        left.setColorAt(1, clear);
        p.fillRect(QRectF(0, 0, fade, height()), left);
    }
    QLinearGradient right(width() - fade, 0, width(), 0);
    right.setColorAt(0, clear);
    right.setColorAt(1, solid);
    p.fillRect(QRectF(width() - fade, 0, fade, height()), right);
}

namespace binder_merge {

// Checked before any step of the merge: the Tray is first used after the cards have moved, too
// late to find it missing.
void MergeServices::require() const
{
    if (!myShares)
        throw std::invalid_argument("binder merge: the own-shares source is not given");
    if (!tray)
        throw std::invalid_argument("binder merge: the Tray is not given");
}

namespace {

QCoro::Task<std::vector<MyShare>> programShares()
{
    auto reading = BinderShareClient::instance().myShares();
    co_return co_await reading;
}

}  // namespace

MergeServices defaultMergeServices()
{
    return MergeServices {programShares, &CartService::instance()};
}

// Looks at the source alone, so a shared destination does not stop a merge. An empty result is the
// caller's sign to go on.
QString mergeSharedLine(const Binder &source, const std::vector<MyShare> &shares)
{
    for (const MyShare &share : shares)
        if (share.binderId == source.id())
            return u"Can't merge: "_s + source.name() + u" is shared ("_s + binder_share::formatShareCode(share.code)
                + u"). Stop sharing it first, then merge."_s;
    return {};
}

// Destination comes before source here, the reverse of offerBinderMerge, and both have the same
// type, so the compiler will not notice a swap. The texts are taken by value because the coroutine
// waits for the answer.
QCoro::Task<bool> showBinderMergeConfirm(QWidget *context, std::shared_ptr<Binder> destination,
    std::shared_ptr<Binder> source, QString link, QString sentence, QString title, QString yesLabel)
{
    if (sentence.isEmpty())
        sentence = mergeSentence(*source, *destination);
    std::vector<QWidget *> body;
    auto *box = new QWidget;
    box->setObjectName(u"merge-confirm"_s);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *sourceStrip = new BinderPreviewStrip(binder_preview::topPricedEntries(*source), true);
    // An empty strip keeps the "merge-strip-empty" name from its constructor.
    if (sourceStrip->objectName().isEmpty())
        sourceStrip->setObjectName(u"merge-strip-source"_s);
    column->addWidget(sourceStrip);
    column->addSpacing(6);
    column->addWidget(new AskNameLine(source->name(), binder_merge::nameLineDetail(*source), u"merge-name-source"_s));
    column->addWidget(mergeLinkLine(link));
    column->addWidget(
        new AskNameLine(destination->name(), binder_merge::nameLineDetail(*destination), u"merge-name-dest"_s));
    column->addSpacing(6);
    auto *destStrip = new BinderPreviewStrip(binder_preview::topPricedEntries(*destination), false);
    if (destStrip->objectName().isEmpty())
        destStrip->setObjectName(u"merge-strip-dest"_s);
    column->addWidget(destStrip);
    column->addSpacing(12);
    QLabel *said = mergeLabel(sentence, kit::font(12.5), kit::kInk55);
    said->setObjectName(u"merge-sentence"_s);
    column->addWidget(said);
    body.push_back(box);
    auto asking = showAskPopup<bool>(context,
        AskPopup<bool> {title, std::move(body), {u"No"_s, false, u"merge-no"_s}, {yesLabel, true, u"merge-yes"_s}});
    const std::optional<bool> answer = co_await asking;
    // Closing the popup without an answer counts as No.
    co_return answer.value_or(false);
}

// The checks run from the quickest to the slowest: missing binders, the store's rules, the list of
// shares, then the question. No card moves before the yes. The store is held by reference, and by
// pointer in the Undo action, so it must outlive both.
QCoro::Task<BinderMergeFlow> offerBinderMerge(QWidget *context, BinderStore &store, std::shared_ptr<Binder> source,
    std::shared_ptr<Binder> destination, MergeServices services)
{
    services.require();
    const card_move::Say say(context);
    // Turns null if the screen is destroyed during a wait, which the raw pointer would not show.
    const QPointer<QWidget> screen(context);
    if (!source || !destination) {
        say(u"That binder is no longer there, so nothing was merged."_s);
        co_return BinderMergeFlow::refused;
    }
    if (const auto refusal = store.checkMerge(source, destination)) {
        say(mergeRefusalLine(*refusal, *source, *destination));
        co_return BinderMergeFlow::refused;
    }
    // A list of shares that cannot be read counts as none.
    std::vector<MyShare> shares;
    // A failed reading does not block the merge; it goes on as if the source were not shared.
    try {
        auto reading = services.myShares();
        shares = co_await reading;
    } catch (const std::exception &) {
        shares.clear();
    }
    if (const QString line = mergeSharedLine(*source, shares); !line.isEmpty()) {
        say(line);
        co_return BinderMergeFlow::refused;
    }
    // The screen may have been closed or hidden while the shares were read; the flow then ends
    // without a question or a line.
    if (!screen || !screen->isVisible())
        co_return BinderMergeFlow::cancelled;
    auto asking = showBinderMergeConfirm(screen, destination, source);
    if (!(co_await asking))
        co_return BinderMergeFlow::cancelled;
    // From here the merge runs to its end whatever happens to the screen; its line goes to the overlay.
    auto merging = store.merge(source, destination);
    const BinderMergeResult result = co_await merging;
    // The store can still refuse after the yes, since things may have changed while the question
    // was open. A result with neither a refusal nor an undo record is reported as failed.
    if (result.refusal || !result.undo) {
        say(mergeRefusalLine(result.refusal.value_or(BinderMergeRefusal::failed), *source, *destination));
        co_return BinderMergeFlow::refused;
    }
    // Done only after a successful merge. The returned record is what Undo hands back to
    // unrepointSource.
    const TrayRepoint repoint = services.tray->repointSource(source->id(), destination->id());
    // The Undo action outlives this coroutine, so it captures pointers and shared records by value
    // and nothing from the frame by reference.
    BinderStore *storePtr = &store;
    CartService *tray = services.tray;
    const std::shared_ptr<BinderMergeUndo> undo = result.undo;
    say(u"Merged into "_s + destination->name(), u"Undo"_s, card_move::kUndoHoldMs,
        [say, storePtr, tray, undo, repoint] { sayUndoMerge(say, storePtr, tray, undo, repoint); });
    // Returned while Undo is still on offer, so the caller's "merged" may yet be taken back.
    co_return BinderMergeFlow::merged;
}

QWidget *mergeWithRow(KitModal &sheet, Binder &target, const QString &hint, const QString &keyPrefix, QVariant pick)
{
    auto *row = new QPushButton;
    row->setObjectName(keyPrefix + u"-"_s + target.id());
    row->setFlat(true);
    row->setCursor(Qt::PointingHandCursor);
    auto *lines = new QVBoxLayout(row);
    lines->setContentsMargins(12, 8, 12, 8);
    QLabel *name = mergeLabel(target.name(), kit::font(14.5, 600), kit::kInk);
    name->setWordWrap(false);
    // Lets a tap on the text reach the button beneath; the facts label needs the same.
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    const QString detail = sheetRowDetail(target);
    QLabel *facts = mergeLabel(detail, kit::font(11), kit::kInk55);
    facts->setObjectName(keyPrefix + u"-detail-"_s + target.id());
    facts->setAttribute(Qt::WA_TransparentForMouseEvents);
    lines->addWidget(name);
    lines->addWidget(facts);
    // A push button sizes itself from its own text and icon, not from the layout inside it, so the
    // height has to be given.
    row->setMinimumHeight(56);
    // The button has no text of its own to be read out. The dot between the facts becomes a comma:
    // "3 cards  ·  $12.40+" is read as "3 cards, $12.40+" after the name.
    row->setAccessibleName(target.name() + u", "_s + detail.split(u"  ·  "_s).join(u", "_s));
    row->setAccessibleDescription(hint);
    // With the sheet as context, the connection ends when the sheet does, so the captured
    // reference is not used after it.
    QObject::connect(row, &QPushButton::clicked, &sheet, [&sheet, pick] { sheet.finish(pick); });
    return row;
}

QWidget *sheetColumn(const QString &key, QVBoxLayout *&column)
{
    auto *box = new QWidget;
    box->setObjectName(key);
    // The box owns the column; the caller's pointer is overwritten and stays valid as long as the
    // box lives.
    column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    return box;
}

void addCandidateRows(KitModal &sheet, QVBoxLayout &column, const BinderList &candidates,
    const std::function<QString(const Binder &)> &hint, const QString &keyPrefix)
{
    for (size_t i = 0; i < candidates.size(); ++i) {
        Binder &target = *candidates[i];
        // The pick is the position in this list, so whoever reads the answer must look it up in
        // the same list, unchanged.
        column.addWidget(mergeWithRow(sheet, target, hint(target), keyPrefix, QVariant(static_cast<int>(i))));
    }
}

void sheetHeaderWithCancel(QVBoxLayout &header, const QString &titleText, const QString &keyPrefix)
{
    auto *row = new QHBoxLayout;
    QLabel *title = mergeLabel(titleText, kit::screenTitle(), kit::kInk);
    title->setObjectName(keyPrefix + u"-header"_s);
    row->addWidget(title, 1);
    auto *cancel = new QPushButton(u"✕"_s);
    cancel->setObjectName(keyPrefix + u"-cancel"_s);
    cancel->setToolTip(u"Cancel"_s);
    cancel->setAccessibleName(u"Cancel"_s);
    cancel->setFlat(true);
    row->addWidget(cancel);
    header.addLayout(row);
    // The header builder is not given the sheet, so the click climbs the title's parents until it
    // meets the modal. Looking at click time matters, as the title is not yet inside the sheet
    // while the header is being built.
    QObject::connect(cancel, &QPushButton::clicked, title, [title] {
        for (QWidget *w = title; w; w = w->parentWidget())
            if (auto *modal = dynamic_cast<KitModal *>(w)) {
                modal->finish(std::nullopt);
                return;
            }
    });
}

QLabel *plainMergeLabel(const QString &text, const QFont &font, const QColor &colour, QWidget *parent)
{
    return mergeLabel(text, font, colour, parent);
}

QCoro::Task<std::shared_ptr<Binder>> showMergeWithSheet(
    QWidget *context, BinderStore &store, std::shared_ptr<Binder> binder)
{
    if (!binder)
        co_return std::shared_ptr<Binder> {};
    // A copy taken once: binders added or removed while the sheet is open do not shift the rows'
    // indexes.
    const BinderList candidates = mergeCandidates(store.binders(), binder);
    const QString game = binder_io::gameLabel(binder->game());
    auto asking = theme::showTdSheet(
        [candidates, binder, game](KitModal &sheet, QVBoxLayout &body) {
            QVBoxLayout *column = nullptr;
            QWidget *box = sheetColumn(u"merge-with-sheet"_s, column);
            if (candidates.empty()) {
                QLabel *none
                    = mergeLabel(u"No other "_s + game + u" binders to merge with"_s, kit::body(), kit::kInk55);
                none->setObjectName(u"merge-with-none"_s);
                column->addWidget(none);
            } else {
                column->addWidget(
                    mergeLabel(u"Pick a "_s + game + u" binder. "_s + binder->name() + u" moves into it."_s,
                        kit::body(), kit::kInk55));
                // The hint lambda may capture by reference because addCandidateRows calls it while
                // building the rows and does not keep it.
                addCandidateRows(
                    sheet, *column, candidates,
                    [&](const Binder &target) { return u"Merges "_s + binder->name() + u" into "_s + target.name(); },
                    u"merge-with"_s);
            }
            body.addWidget(box);
        },
        context,
        [candidates, binder](QVBoxLayout &header) {
            sheetHeaderWithCancel(header,
                candidates.empty() ? u"Merge with..."_s : u"Merge "_s + binder->name() + u" with..."_s,
                u"merge-with"_s);
        });
    const std::optional<QVariant> answer = co_await asking;
    if (!answer)
        co_return std::shared_ptr<Binder> {};
    const int index = answer->toInt();
    // The index is checked against the list before use, so an answer outside it counts as no pick.
    if (index < 0 || index >= static_cast<int>(candidates.size()))
        co_return std::shared_ptr<Binder> {};
    co_return candidates[static_cast<size_t>(index)];
}

}  // namespace binder_merge
}  // namespace tandrel
