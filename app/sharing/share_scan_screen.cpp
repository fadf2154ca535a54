// "Scan the QR": the QR-only camera source over the share band, the note, and the page around it.
#include "app/sharing/share_scan_screen.h"

#include "app/platform/core/clock.h"
#include "app/share/binder_share.h"
#include "app/sharing/band_viewport.h"
#include "app/sharing/scan_page.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/page_stack.h"
#include "app/shell/kit/theme.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// The read band in per cent of the frame; the viewport draws the same band.
constexpr BandPct kShareBand {15, 25, 70, 40};

// The band's outline over the preview.
void paintShareBand(QPainter &painter, const QRectF &, const QRectF &band)
{
    painter.setPen(QPen(kit::kInk, 2));
    painter.setBrush(Qt::NoBrush);
    // The pen is 2 wide and centred on its path, so moving the path in by 1 keeps the whole stroke
    // inside the band.
    painter.drawRoundedRect(band.adjusted(1, 1, -1, -1), 14, 14);
}

}  // namespace

// ---------------------------------------------------------------- the state

ShareScanScreenState::ShareScanScreenState(std::unique_ptr<SealedScanSource> source, Clock &clock, Hooks hooks)
    : _source(std::move(source))
    , _clock(clock)
    , _hooks(std::move(hooks))
{
}

// close() does its work once, so this is harmless after the page has closed the state and still
// shuts the source down if nobody did.
ShareScanScreenState::~ShareScanScreenState()
{
    close();
}

std::unique_ptr<SealedScanSource> ShareScanScreenState::makeSource(std::shared_ptr<SealedCameraPlugin> camera)
{
    return std::make_unique<DeviceSealedScanSource>(
        SealedScanOptions {kShareBand, DeviceSealedScanSource::kQrFormat, std::move(camera), nullptr});
}

void ShareScanScreenState::start()
{
    // A closed state cannot be started again, because its source has been shut down.
    if (_started || _closed) {
        return;
    }
    _started = true;
    // Registered before the source starts, so changes reported during the start already reach the
    // page.
    _listener = _source->addListener([this] {
        if (!_closed && _hooks.rebuild) {
            _hooks.rebuild();
        }
    });
    QCoro::connect(
        _source->start([this](const QStringList &texts) { onCodes(texts); }), QCoreApplication::instance(), [] {});
}

void ShareScanScreenState::onCodes(const QStringList &texts)
{
    // _done drops reports after an accepted code, _busy those that arrive while a hook called from
    // here is running, and _closed those that come late.
    if (_done || _busy || _closed) {
        return;
    }
    _busy = true;
    // Clears the flag on each way out, including the early return for an accepted code; a flag
    // left set would end scanning for good.
    struct ClearBusy {
        bool &busy;
        ~ClearBusy() { busy = false; }
    } clearBusy {_busy};
    for (const QString &text : texts) {
        // The first text that parses wins and the rest are ignored, so a share code is found even
        // with other QR codes in view.
        const std::optional<QString> code = binder_share::parseShareCode(text);
        if (!code) {
            continue;
        }
        // Set before the hook runs, since the page closes later, from the event loop, and more
        // reports may come until then.
        _done = true;
        _source->setPaused(true);
        if (_hooks.accept) {
            _hooks.accept(*code);
        }
        return;
    }
    const qint64 now = _clock.nowMs();
    // The camera can report the same wrong QR many times over, so the note and its rebuild are
    // held to one per kNoteEveryMs.
    if (now - _noteAtMs > kNoteEveryMs) {
        _note = u"That QR is not a share code"_s;
        _noteAtMs = now;
        if (_hooks.rebuild) {
            _hooks.rebuild();
        }
    }
}

void ShareScanScreenState::close()
{
    if (_closed) {
        return;
    }
    // Set first, so that a callback fired while the listener is removed or the source shuts down
    // finds the state closed.
    _closed = true;
    // 0 means no listener, as when the page closes before start() was called.
    if (_listener) {
        _source->removeListener(_listener);
        _listener = 0;
    }
    _source->shutdown();
}

// ---------------------------------------------------------------- the page

ShareScanScreen::ShareScanScreen(std::unique_ptr<SealedScanSource> source,
    std::function<void(std::optional<QString>)> onClose, Clock *clock, QWidget *parent)
    : QWidget(parent)
    , _answer(std::move(onClose))
{
    setObjectName(u"share-scan-screen"_s);
    // The back arrow and the "Type it instead" button give the same answer, none.
    QVBoxLayout &column = scan_page::build(*this, u"Scan the QR"_s, [this] { _finish(std::nullopt); });
    _camera = std::make_unique<CameraSlot>(column);
    _note = band_viewport::message({}, u"share-scan-note"_s, kit::kInk55);
    column.addWidget(_note);
    auto *typeIt = new TdButton(
        u"Type it instead"_s, [this] { _finish(std::nullopt); }, TdButtonKind::secondary, 44);
    typeIt->setObjectName(u"share-scan-type"_s);
    column.addWidget(typeIt);

    // Made after the slot and the note, because its rebuild hook writes to both. A null clock
    // means the system one.
    _state = std::make_unique<ShareScanScreenState>(std::move(source), clock ? *clock : Clock::system(),
        ShareScanScreenState::Hooks {
            .rebuild = [this] { rebuild(); },
            // After the source's report has returned: closing deletes the page and its source.
            .accept = [this](const QString &code) { QTimer::singleShot(0, this, [this, code] { _finish(code); }); },
        });
    // Shows the first picture of the page by hand; the state is started later, once the page has
    // been pushed.
    rebuild();
}

ShareScanScreen::~ShareScanScreen()
{
    // Closed while the members are still alive, so the source cannot call back into a page being
    // torn down. After that a waiting caller gets none, unless an answer was given.
    _state->close();
    _answer.abandon();
}

QCoro::Task<std::optional<QString>> ShareScanScreen::push(QWidget *context, std::shared_ptr<SealedCameraPlugin> camera)
{
    // The task completes with the answer after the page has left the stack, and with none if
    // `context` has no page stack.
    return scan_page::pushForAnswer<QString, ShareScanScreen>(
        context, [camera](std::function<void(std::optional<QString>)> onClose) {
            return new ShareScanScreen(ShareScanScreenState::makeSource(camera), std::move(onClose));
        });
}

void ShareScanScreen::rebuild()
{
    _note->setText(_state->note());
    const SealedCameraState state = _state->cameraState();
    Broadcast<Frame> *stream = _state->source().preview();
    // Starting and live show the same viewport.
    const int kind = int(state == SealedCameraState::starting ? SealedCameraState::live : state);
    // Because starting and live share a kind, going live keeps the viewport and just hands it the
    // current stream. A change to denied or failed replaces it with a message.
    _camera->show(kind, stream, [state, stream]() -> QWidget * {
        switch (state) {
        case SealedCameraState::denied:
            return band_viewport::message(u"Tandrel needs the camera to scan a QR code."_s, u"share-scan-denied"_s);
        case SealedCameraState::failed:
            return band_viewport::message(u"The camera did not start."_s, u"share-scan-failed"_s);
        case SealedCameraState::starting:
        case SealedCameraState::live:
            break;
        }
        // Uses the band the source was made with, so the outline marks the area that is read.
        return new BandViewport(
            stream, {kShareBand, QColor(8, 9, 14), paintShareBand, u"share-scan-viewport"_s, u"share-scan-preview"_s});
    });
}

void ShareScanScreen::_finish(std::optional<QString> code)
{
    // A code accepted through the timer and a press on back can both arrive; the first one counts.
    if (_answer.given()) {
        return;
    }
    // Closed before the answer is given, since giving it takes the page off the stack; no member
    // is used after that.
    _state->close();
    _answer.give(this, std::move(code));
}

namespace share_scan_screen {

ScanShareCode entry(std::shared_ptr<SealedCameraPlugin> camera)
{
    // The entry holds a share of the camera, so each page it opens uses the same one.
    return [camera](QWidget *context) { return ShareScanScreen::push(context, camera); };
}

}  // namespace share_scan_screen
}  // namespace tandrel
