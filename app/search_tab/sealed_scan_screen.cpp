// "Scan the box": the retail-barcode source over the default band, each frame judged against the
// sealed catalogue, the picker sheet, the coach line, and the page around them.
#include "app/search_tab/sealed_scan_screen.h"

#include "app/alerts/movers_screen_text.h"
#include "app/market/prices/comps.h"
#include "app/recognition/core/timer_source.h"
#include "app/scan_screen/page/scan_sounds.h"
#include "app/scan_screen/page/scan_sounds_effect.h"
#include "app/scan_screen/page/scanner_camera.h"
#include "app/sharing/band_viewport.h"
#include "app/sharing/scan_page.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/kit_label.h"
#include "app/shell/kit/theme.h"
#include "app/shell/kit/toasts.h"
#include "app/shell/parts/source_badge.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// Turns barcode texts from a camera source into one answer: a chosen product, a wish to type the
// price, or none. Each decoded frame enters onCodes(), whose verdict either opens the picker or
// changes the status line. The state class draws nothing itself: it calls hooks, and the page
// reads it back in rebuild(). The flags _closed, _committed and _picking decide whether a late
// frame, timer or picker reply may still act. Constructing the page does not start the source;
// start() must be called on its state. An answer travels through the close hook to _finish(),
// which shuts the state down before handing the result over.
const QColor kViewportDark = kit::argb(0xFF161826);

// Everything but the read band dimmed, the band outlined in the accent colour.
void paintSealedBand(QPainter &painter, const QRectF &picture, const QRectF &band)
{
    // Works on a copy, because the shared colour must stay opaque for the viewport background.
    QColor dim = kViewportDark;
    dim.setAlphaF(0.55);
    QPainterPath outside;
    outside.addRect(picture);
    QPainterPath cell;
    cell.addRect(band);
    // Subtracting the band from the picture leaves a hole, so the barcode area keeps its full
    // brightness.
    painter.fillPath(outside.subtracted(cell), dim);
    painter.setPen(QPen(kit::kAccent, 2));
    painter.setBrush(Qt::NoBrush);
    // A pen 2 wide straddles its path by 1 on each side, so insetting by 1 puts the outline's
    // outer edge exactly on the band's edge.
    painter.drawRoundedRect(band.adjusted(1, 1, -1, -1), 4, 4);
}

// Labels made here wrap by default; callers that need a single line switch that off afterwards.
// The key becomes the object name, which is how the UI test finds a label.
QLabel *plain(const QString &text, const QFont &font, const QColor &colour, const QString &key,
    Qt::Alignment align = Qt::AlignLeft)
{
    QLabel *label = kit::label(text, {.colour = colour, .font = font, .wrap = true, .name = key});
    label->setAlignment(align);
    return label;
}

// One product of the picker: a tap answers with it.
class PickerRow final : public QWidget {
public:
    PickerRow(std::function<void()> onTap, QWidget *parent = nullptr)
        : QWidget(parent)
        , _onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // Taken so the release comes here too, wherever on the row the press lands.
    void mousePressEvent(QMouseEvent *event) override { event->setAccepted(event->button() == Qt::LeftButton); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The release must still lie inside the row, so sliding off before letting go cancels the
        // tap.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap) {
            _onTap();
        }
    }

private:
    std::function<void()> _onTap;
};

QWidget *divider()
{
    auto *line = new QFrame;
    line->setFixedHeight(1);
    line->setStyleSheet(u"background:%1;"_s.arg(kit::kHairline.name(QColor::HexArgb)));
    return line;
}

// The picker's row of one product: its name, its set, then its price line.
QWidget *pickerRow(
    const SealedProduct &product, const std::optional<QString> &asOf, int index, std::function<void()> onTap)
{
    auto *row = new PickerRow(std::move(onTap));
    row->setObjectName(u"sealed-picker-row-%1"_s.arg(index));
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(0, 10, 0, 10);
    column->setSpacing(4);
    column->addWidget(plain(product.name, kit::rowTitle(), kit::kInk, u"sealed-picker-name"_s));
    column->addWidget(plain(product.set, kit::caption(), kit::kInk55, u"sealed-picker-set"_s));
    // A product without a price returns early: the source badge and the date describe a price and
    // would have nothing to refer to.
    if (!product.priceCents) {
        column->addWidget(plain(u"—  no market price yet"_s, kit::body(), kit::kInk55, u"sealed-picker-price"_s));
        return row;
    }
    auto *priceRow = new QHBoxLayout;
    priceRow->setSpacing(8);
    QLabel *price
        = plain(movers_screen::_usd(*product.priceCents), kit::font(16, 600), kit::kInk, u"sealed-picker-price"_s);
    // The price shares its row with the badge and the date, so it must not break over two lines
    // when space is tight.
    price->setWordWrap(false);
    priceRow->addWidget(price);
    auto *badge = product.pcPriced ? new TdSourceBadge(u"PriceCharting"_s, std::nullopt, kit::kAccent)
                                   : new TdSourceBadge(u"TCG"_s, u"Market"_s, kit::kAccent);
    badge->setObjectName(product.pcPriced ? u"sealed-pc-badge"_s : u"sealed-tcg-badge"_s);
    priceRow->addWidget(badge);
    if (asOf) {
        QLabel *date = plain(*asOf, kit::caption(), kit::kInk55, u"sealed-picker-date"_s);
        date->setWordWrap(false);
        priceRow->addWidget(date);
    }
    // The stretch takes the spare width, keeping price, badge and date together at the left.
    priceRow->addStretch(1);
    column->addLayout(priceRow);
    return row;
}

// The default for the sounds hook, used when the page is given no maker of its own. It runs from
// start(), so an empty catalogue never loads the sounds.
std::unique_ptr<Sfx> programSounds()
{
    auto sounds = std::make_unique<Sfx>(soundEffectPlayers());
    sounds->init(shippedAssetsDir());
    return sounds;
}

}  // namespace

// ---------------------------------------------------------------- the state

SealedScanScreenState::SealedScanScreenState(
    SealedPacks &packs, std::unique_ptr<SealedScanSource> source, TimerSource &timers, Hooks hooks)
    : _packs(packs)
    , _source(std::move(source))
    , _timers(timers)
    , _hooks(std::move(hooks))
{
}

// Destruction goes through close() as well, so a pending coach timer is cancelled and the source
// shut down even when nobody closed the screen first.
SealedScanScreenState::~SealedScanScreenState()
{
    close();
}

std::unique_ptr<SealedScanSource> SealedScanScreenState::makeSource(std::shared_ptr<SealedCameraPlugin> camera)
{
    return std::make_unique<DeviceSealedScanSource>(
        SealedScanOptions {BandPct {}, DeviceSealedScanSource::kRetailFormats, std::move(camera), nullptr});
}

QString SealedScanScreenState::emptyLine()
{
    return u"Sealed prices haven't downloaded yet. They arrive with the daily update."_s;
}
QString SealedScanScreenState::coachLine()
{
    return u"Hold the box 6–8 inches from the camera and keep the whole barcode inside the band."_s;
}
QString SealedScanScreenState::tooManyLine()
{
    return u"More than one barcode in view — move closer to the one you want."_s;
}
QString SealedScanScreenState::missLine()
{
    return u"No record of that barcode."_s;
}
QString SealedScanScreenState::declinedLine()
{
    return u"That's all we have on file for that barcode."_s;
}

// A single match is still put as a question, because the code alone does not settle which box is
// in hand.
QString SealedScanScreenState::pickerTitle(qsizetype n)
{
    return n == 1 ? u"Is this the box?"_s : u"Which one is it?"_s;
}

QString SealedScanScreenState::pickerBlurb(qsizetype n)
{
    if (n == 1) {
        return u"One product on file carries this barcode. Most sealed product has no barcode on file at all, so "
               u"the pack or case beside it may carry the same one — check the name."_s;
    }
    return u"This barcode is printed on %1 products. Pick the one in your hands."_s.arg(n);
}

std::optional<QString> SealedScanScreenState::asOfText(qint64 asOfSeconds, const QDateTime &now)
{
    // Zero and negative values both mean that the catalogue carries no date.
    if (asOfSeconds < 1) {
        return std::nullopt;
    }
    // The catalogue counts seconds and Qt's call wants milliseconds. The result is moved to local
    // time, which is also what the page's default clock gives for `now`.
    return comps::asOfLabel(QDateTime::fromMSecsSinceEpoch(asOfSeconds * 1000).toLocalTime(), now);
}

// The listener is attached before the source is started, so the first state change it reports
// already reaches the page. Without a barcode on file the method stops after setting the note,
// leaving _scanning false, and that also disarms retry().
void SealedScanScreenState::start()
{
    if (_started || _closed) {
        return;
    }
    _started = true;
    _listener = _source->addListener([this] { _changed(); });
    if (!_packs.ready()) {
        _line = emptyLine();
        _changed();
        return;
    }
    // Must be set before retry() below, which returns at once while it is false.
    _scanning = true;
    if (_hooks.sounds) {
        _sfx = _hooks.sounds();
    }
    retry();
    _armCoach();
}

void SealedScanScreenState::retry()
{
    if (!_scanning || _closed) {
        return;
    }
    // Nobody waits for the start to finish, hence the empty continuation; the page learns the
    // camera's state through the listener instead.
    QCoro::connect(
        _source->start([this](const QStringList &texts) { onCodes(texts); }), QCoreApplication::instance(), [] {});
}

// Frames are dropped once the screen is closed or has its answer, and while the picker is open,
// since pausing the source does not by itself rule out a frame still being delivered.
void SealedScanScreenState::onCodes(const QStringList &texts)
{
    if (_closed || _committed || _picking) {
        return;
    }
    SealedFrameVerdict verdict = sealed_scan_screen::sealedFrameVerdict(texts, _packs);
    switch (verdict.kind) {
    case SealedFrameKind::hit:
    case SealedFrameKind::collision:
        // A declined box usually remains in front of the camera. Without this check its next frame
        // would reopen the sheet the user just dismissed.
        if (verdict.key == _declinedKey) {
            return;
        }
        _lastMissKey.reset();
        QCoro::connect(
            _pick(std::move(verdict.products), verdict.key.value_or(QString())), QCoreApplication::instance(), [] {});
        return;
    // The coach is cancelled so that its advice cannot replace the miss line a few seconds later.
    // The decline is dropped too: after an unknown code, the declined box may open the picker
    // again.
    case SealedFrameKind::miss:
        _cancelCoach();
        _declinedKey.reset();
        _missed(verdict.key);
        return;
    // Clearing the last miss means the same unknown code toasts again once it is alone in the
    // band. The paid button goes away, because the user can still get a reading by moving closer.
    case SealedFrameKind::tooMany:
        _cancelCoach();
        _lastMissKey.reset();
        _declinedKey.reset();
        _line = tooManyLine();
        _offerPaid = false;
        _changed();
        return;
    // An empty frame leaves the line, the coach and both remembered keys alone, so a brief loss of
    // the barcode does not repeat a toast or forget a decline.
    case SealedFrameKind::none:
        return;
    }
}

// Serves misses and declines alike: both set a line and offer the paid button. A decline passes
// `force`, so its toast appears whatever was remembered before.
void SealedScanScreenState::_missed(const std::optional<QString> &key, bool force, const QString &line)
{
    // Codes that yield no key share one marker, so two different ones in a row count as the same
    // miss and toast once.
    const QString shown = key.value_or(u"<unkeyable>"_s);
    // One toast per unknown code while it stays in view; the line keeps saying so.
    if ((force || shown != _lastMissKey) && _hooks.toast) {
        _hooks.toast(line);
    }
    _lastMissKey = shown;
    _line = line;
    _offerPaid = true;
    _changed();
}

// Runs as a coroutine that may outlive the frame report that began it, so products and key are
// taken by value. It suspends while the sheet is open, then either commits the choice or returns
// to scanning.
QCoro::Task<void> SealedScanScreenState::_pick(QList<SealedProduct> products, QString key)
{
    if (_picking || _committed || _closed || !_hooks.pick) {
        co_return;
    }
    // Raised before pausing and asking, so any frame arriving from here on is refused by
    // onCodes().
    _picking = true;
    _cancelCoach();
    _source->setPaused(true);
    _changed();
    // The weak pointer lives in the coroutine's own frame and stays readable after this object is
    // destroyed.
    const std::weak_ptr<int> alive = _alive;
    auto asking = _hooks.pick(products, key);
    const std::optional<SealedProduct> chosen = co_await std::move(asking);
    // The expiry test has to come first: reading _closed on a destroyed object would touch freed
    // memory.
    if (alive.expired() || _closed) {
        co_return;
    }
    _picking = false;
    if (!chosen) {
        // The box stays in view: its code is ignored until a miss or a crowded frame clears it.
        _declinedKey = key;
        // Scanning resumes only after the declined key is stored, so the first new frame of the
        // same box is already ignored.
        _source->setPaused(false);
        _missed(std::nullopt, true, declinedLine());
        _armCoach();
        co_return;
    }
    _commit(*chosen);
}

void SealedScanScreenState::_commit(const SealedProduct &product)
{
    // The paid button does not check for an open picker, so a product may arrive after enterPaid()
    // has answered; the first answer wins.
    if (_committed) {
        return;
    }
    _committed = true;
    _cancelCoach();
    _source->setPaused(true);
    // The medium haptic tap has nothing to drive on the desktop; the tick is silent without an audio
    // device.
    if (_sfx) {
        _sfx->tick();
    }
    if (_hooks.close) {
        _hooks.close(SealedScanResult {product, false});
    }
}

// Ends the screen like a commit, but without a product and without the tick. The result's second
// member tells the caller that the price will be typed in.
void SealedScanScreenState::enterPaid()
{
    if (_closed || _committed) {
        return;
    }
    _committed = true;
    _cancelCoach();
    _source->setPaused(true);
    if (_hooks.close) {
        _hooks.close(SealedScanResult {std::nullopt, true});
    }
}

// Any earlier timer is cancelled first, so at most one is pending. Zero in _coach means none is
// armed.
void SealedScanScreenState::_armCoach()
{
    _cancelCoach();
    const std::weak_ptr<int> alive = _alive;
    _coach = _timers.start(kCoachAfter, [this, alive] {
        if (alive.expired()) {
            return;
        }
        // The timer has fired, so its id is forgotten before anything else can try to cancel it.
        _coach = 0;
        if (_closed || _committed || _picking) {
            return;
        }
        _line = coachLine();
        _changed();
    });
}

void SealedScanScreenState::_cancelCoach()
{
    if (_coach) {
        _timers.cancel(_coach);
        _coach = 0;
    }
}

void SealedScanScreenState::_changed()
{
    // Nothing is redrawn after closing, when the page may be in the middle of its own destruction.
    if (!_closed && _hooks.rebuild) {
        _hooks.rebuild();
    }
}

void SealedScanScreenState::close()
{
    if (_closed) {
        return;
    }
    // Set first, so that a change reported while the source is being shut down no longer reaches
    // the page, and a repeated call returns early.
    _closed = true;
    _cancelCoach();
    if (_listener) {
        _source->removeListener(_listener);
        _listener = 0;
    }
    _source->shutdown();
    if (_sfx) {
        _sfx->dispose();
        _sfx.reset();
    }
}

// ---------------------------------------------------------------- the page

SealedScanScreen::SealedScanScreen(SealedPacks &packs, std::unique_ptr<SealedScanSource> source,
    std::function<void(std::optional<SealedScanResult>)> onClose, Parts parts, QWidget *parent)
    : QWidget(parent)
    , _answer(std::move(onClose))
    , _now(parts.now ? std::move(parts.now) : [] { return QDateTime::currentDateTime(); })
{
    setObjectName(u"sealed-scan-screen"_s);
    QVBoxLayout &column = scan_page::build(*this, u"Scan the box"_s, [this] { _finish(std::nullopt); });
    column.addWidget(plain(sealed_scan_screen::sealedSupportBlurb(packs.games()), kit::caption(), kit::kInk55,
        u"sealed-scan-blurb"_s, Qt::AlignCenter));
    // The column fills from top to bottom in the order of these calls, which places the camera
    // between the blurb and the status line.
    _camera = std::make_unique<CameraSlot>(column);
    _line = plain({}, kit::body(), kit::kInk, u"sealed-scan-line"_s, Qt::AlignCenter);
    column.addWidget(_line);
    auto *paid = new TdButton(
        u"Enter what you paid instead"_s, [this] { _state->enterPaid(); }, TdButtonKind::secondary, 44);
    paid->setObjectName(u"sealed-scan-paid"_s);
    _paid = paid;
    column.addWidget(paid);

    // Made after the widgets, because its rebuild hook writes to the line, the paid button and the
    // camera slot.
    _state = std::make_unique<SealedScanScreenState>(packs, std::move(source),
        parts.timers ? *parts.timers : TimerSource::system(),
        SealedScanScreenState::Hooks {
            .rebuild = [this] { rebuild(); },
            .toast = [this](const QString &text) { theme::tdToastOver(this, text); },
            .pick = [this](QList<SealedProduct> products, QString) { return _picker(std::move(products)); },
            // After the source's report has returned: closing deletes the page and its source.
            .close
            = [this](SealedScanResult result) { QTimer::singleShot(0, this, [this, result] { _finish(result); }); },
            .sounds = parts.sounds ? std::move(parts.sounds) : std::function<std::unique_ptr<Sfx>()>(programSounds),
        });
    rebuild();
}

// The state is closed while the widgets its hooks use still exist. A page destroyed before it
// answered then reports none to its caller.
SealedScanScreen::~SealedScanScreen()
{
    _state->close();
    _answer.abandon();
}

QCoro::Task<std::optional<SealedScanResult>> SealedScanScreen::push(
    QWidget *context, SealedPacks &packs, std::shared_ptr<SealedCameraPlugin> camera)
{
    // The catalogue is captured by reference and must outlive the page; the camera is shared.
    return scan_page::pushForAnswer<SealedScanResult, SealedScanScreen>(
        context, [&packs, camera](std::function<void(std::optional<SealedScanResult>)> onClose) {
            return new SealedScanScreen(packs, SealedScanScreenState::makeSource(camera), std::move(onClose));
        });
}

void SealedScanScreen::rebuild()
{
    const SealedScanScreenState &state = *_state;
    _line->setText(state.line());
    _paid->setVisible(state.offerPaid());
    // None: the catalogue holds no barcode, so no camera is opened.
    const std::optional<SealedCameraState> camera = state.scanning() || state.packs().ready()
        ? std::optional<SealedCameraState>(state.cameraState())
        : std::nullopt;
    Broadcast<Frame> *stream = state.source().preview();
    // Starting and live show the same viewport.
    const int kind = !camera ? -1 : int(*camera == SealedCameraState::starting ? SealedCameraState::live : *camera);
    // The kind is -1 without a camera, and starting counts as live, so the step from starting to
    // live presents the slot with an unchanged kind.
    _camera->show(kind, stream, [this, camera, stream]() -> QWidget * {
        if (!camera) {
            // An empty catalogue opens no camera: the area stays empty.
            auto *nothing = new QWidget;
            nothing->setObjectName(u"sealed-scan-nothing"_s);
            return nothing;
        }
        if (*camera == SealedCameraState::denied || *camera == SealedCameraState::failed) {
            const bool denied = *camera == SealedCameraState::denied;
            auto *area = new QWidget;
            area->setObjectName(denied ? u"sealed-scan-denied"_s : u"sealed-scan-failed"_s);
            auto *column = new QVBoxLayout(area);
            column->addStretch(1);
            column->addWidget(band_viewport::message(
                denied ? u"Tandrel needs the camera to read a barcode."_s : u"The camera did not start."_s,
                u"sealed-scan-camera-text"_s));
            auto *again = new TdButton(
                u"Try again"_s, [this] { _state->retry(); }, TdButtonKind::primary, 44);
            again->setObjectName(u"sealed-scan-retry"_s);
            column->addWidget(again, 0, Qt::AlignHCenter);
            column->addStretch(1);
            return area;
        }
        // Uses the same default band as makeSource(), so the outline matches the area the source
        // reads.
        return new BandViewport(
            stream, {BandPct {}, kViewportDark, paintSealedBand, u"sealed-scan-viewport"_s, u"sealed-scan-preview"_s});
    });
}

QCoro::Task<std::optional<SealedProduct>> SealedScanScreen::_picker(QList<SealedProduct> products)
{
    const qsizetype n = products.size();
    // Worked out before the wait, since the clock and the catalogue are reached through the page.
    const std::optional<QString> asOf = SealedScanScreenState::asOfText(_state->packs().asOf(), _now());
    auto showing = theme::showTdSheet(
        [products, n, asOf](KitModal &sheet, QVBoxLayout &body) {
            sheet.setObjectName(u"sealed-picker"_s);
            body.setSpacing(8);
            body.addWidget(
                plain(SealedScanScreenState::pickerTitle(n), kit::headline(), kit::kInk, u"sealed-picker-title"_s));
            body.addWidget(
                plain(SealedScanScreenState::pickerBlurb(n), kit::body(), kit::kInk55, u"sealed-picker-blurb"_s));
            KitModal *modal = &sheet;
            // Each row answers with its position in the list, and the refusing button with -1.
            for (qsizetype i = 0; i < n; ++i) {
                if (i > 0) {
                    body.addWidget(divider());
                }
                body.addWidget(pickerRow(products[i], asOf, int(i), [modal, i] { modal->finish(QVariant(int(i))); }));
            }
            if (n == 1) {
                // With a single product this button gives the same answer as tapping row 0.
                auto *yes = new TdButton(u"Yes, that's it"_s, [modal] { modal->finish(QVariant(0)); });
                yes->setObjectName(u"sealed-picker-yes"_s);
                body.addWidget(yes);
            }
            auto *no = new TdButton(
                n == 1 ? u"Not this one"_s : u"None of these"_s, [modal] { modal->finish(QVariant(-1)); },
                TdButtonKind::secondary);
            no->setObjectName(u"sealed-picker-none"_s);
            body.addWidget(no);
        },
        this);
    const std::optional<QVariant> answer = co_await std::move(showing);
    // Nothing of the page is touched from here: it may be gone.
    if (!answer) {
        co_return std::nullopt;
    }
    const int index = answer->toInt();
    // With two products, 1 returns the second, while -1 from the refusing button ends as none.
    if (index < 0 || index >= n) {
        co_return std::nullopt;
    }
    co_return products[index];
}

void SealedScanScreen::_finish(std::optional<SealedScanResult> result)
{
    if (_answer.given()) {
        return;
    }
    // The state is closed before the answer is given, because giving it may delete the page.
    _state->close();
    _answer.give(this, std::move(result));
}

namespace sealed_scan_screen {

OpenSealedScan entry(std::shared_ptr<SealedCameraPlugin> camera)
{
    // The catalogue is looked up at each opening rather than when the entry is made.
    return [camera](QWidget *context) { return SealedScanScreen::push(context, SealedPacks::instance(), camera); };
}

}  // namespace sealed_scan_screen
}  // namespace tandrel
