// "Scan the QR": the QR-only camera source over the share band, the note, and the page around it.
#include "app/sharing/share_scan_screen.h"

#include "app/platform/clock.h"
#include "app/share/binder_share.h"
#include "app/shell/kit_colors.h"
#include "app/shell/kit_controls.h"
#include "app/shell/page_stack.h"
#include "app/shell/theme.h"
#include "app/sharing/band_viewport.h"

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
constexpr BandPct kShareBand{15, 25, 70, 40};

// The band's outline over the preview.
void paintShareBand(QPainter &painter, const QRectF &, const QRectF &band)
{
    painter.setPen(QPen(kit::kInk, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(band.adjusted(1, 1, -1, -1), 14, 14);
}

QCoro::Task<std::optional<QString>> pushOver(QPointer<QWidget> context, std::shared_ptr<SealedCameraPlugin> camera)
{
    PageStack *stack = context ? PageStack::of(context) : nullptr;
    if (!stack) {
        co_return std::nullopt;
    }
    const auto result = std::make_shared<std::optional<QString>>();
    auto *screen = new ShareScanScreen(ShareScanScreenState::makeSource(std::move(camera)),
                                       [result](std::optional<QString> code) { *result = std::move(code); });
    QPointer<ShareScanScreen> guard(screen);
    auto pushing = stack->push(screen);
    screen->state().start();
    co_await std::move(pushing);
    co_return *result;
}

}  // namespace

// ---------------------------------------------------------------- the state

ShareScanScreenState::ShareScanScreenState(std::unique_ptr<SealedScanSource> source, Clock &clock, Hooks hooks)
    : _source(std::move(source))
    , _clock(clock)
    , _hooks(std::move(hooks))
{
}

ShareScanScreenState::~ShareScanScreenState() { close(); }

std::unique_ptr<SealedScanSource> ShareScanScreenState::makeSource(std::shared_ptr<SealedCameraPlugin> camera)
{
    return std::make_unique<DeviceSealedScanSource>(
        SealedScanOptions{kShareBand, DeviceSealedScanSource::kQrFormat, std::move(camera), nullptr});
}

void ShareScanScreenState::start()
{
    if (_started || _closed) {
        return;
    }
    _started = true;
    _listener = _source->addListener([this] {
        if (!_closed && _hooks.rebuild) {
            _hooks.rebuild();
        }
    });
    QCoro::connect(_source->start([this](const QStringList &texts) { onCodes(texts); }), QCoreApplication::instance(),
                   [] {});
}

void ShareScanScreenState::onCodes(const QStringList &texts)
{
    if (_done || _busy || _closed) {
        return;
    }
    _busy = true;
    struct ClearBusy {
        bool &busy;
        ~ClearBusy() { busy = false; }
    } clearBusy{_busy};
    for (const QString &text : texts) {
        const std::optional<QString> code = binder_share::parseShareCode(text);
        if (!code) {
            continue;
        }
        _done = true;
        _source->setPaused(true);
        if (_hooks.accept) {
            _hooks.accept(*code);
        }
        return;
    }
    const qint64 now = _clock.nowMs();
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
    _closed = true;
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
    , _onClose(std::move(onClose))
{
    setObjectName(u"share-scan-screen"_s);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kit::kPage);
    setPalette(palette);

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(12);
    auto *holder = new QWidget;
    _viewportHolder = new QVBoxLayout(holder);
    _viewportHolder->setContentsMargins(0, 0, 0, 0);
    column->addWidget(holder, 1);
    _note = new QLabel;
    _note->setObjectName(u"share-scan-note"_s);
    _note->setTextFormat(Qt::PlainText);
    _note->setAlignment(Qt::AlignCenter);
    _note->setWordWrap(true);
    QPalette notePalette = _note->palette();
    notePalette.setColor(QPalette::WindowText, kit::kInk55);
    _note->setPalette(notePalette);
    column->addWidget(_note);
    auto *typeIt = new TdButton(u"Type it instead"_s, [this] { _finish(std::nullopt); }, TdButtonKind::secondary, 44);
    typeIt->setObjectName(u"share-scan-type"_s);
    column->addWidget(typeIt);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *page = new TdScreen(u"Scan the QR"_s, body, nullptr, {}, this);
    // The back arrow leaves without a code.
    connect(page->backButton(), &QAbstractButton::clicked, this, [this] { _finish(std::nullopt); });
    outer->addWidget(page);

    _state = std::make_unique<ShareScanScreenState>(std::move(source), clock ? *clock : Clock::system(),
        ShareScanScreenState::Hooks{
            .rebuild = [this] { rebuild(); },
            // After the source's report has returned: closing deletes the page and its source.
            .accept = [this](const QString &code) {
                QTimer::singleShot(0, this, [this, code] { _finish(code); });
            },
        });
    rebuild();
}

ShareScanScreen::~ShareScanScreen()
{
    _state->close();
    if (!_finished && _onClose) {
        _finished = true;
        _onClose(std::nullopt);
    }
}

QCoro::Task<std::optional<QString>> ShareScanScreen::push(QWidget *context, std::shared_ptr<SealedCameraPlugin> camera)
{
    return pushOver(context, std::move(camera));
}

void ShareScanScreen::rebuild()
{
    _note->setText(_state->note());
    const SealedCameraState state = _state->cameraState();
    Broadcast<Frame> *stream = _state->source().preview();
    if (_viewport && _shownState == state) {
        if (_live) {
            _live->setStream(stream);
        }
        return;
    }
    if (_viewport) {
        _viewport->hide();
        _viewport->deleteLater();
    }
    _shownState = state;
    switch (state) {
    case SealedCameraState::denied:
        _viewport = band_viewport::message(u"Tandrel needs the camera to scan a QR code."_s, u"share-scan-denied"_s);
        break;
    case SealedCameraState::failed:
        _viewport = band_viewport::message(u"The camera did not start."_s, u"share-scan-failed"_s);
        break;
    case SealedCameraState::starting:
    case SealedCameraState::live: {
        auto *live = new BandViewport(stream, {kShareBand, QColor(8, 9, 14), paintShareBand, u"share-scan-viewport"_s,
                                               u"share-scan-preview"_s});
        _live = live;
        _viewport = live;
        break;
    }
    }
    _viewportHolder->addWidget(_viewport);
}

void ShareScanScreen::_finish(std::optional<QString> code)
{
    if (_finished) {
        return;
    }
    _finished = true;
    _state->close();
    if (_onClose) {
        _onClose(std::move(code));
    }
    if (PageStack *stack = PageStack::find(window())) {
        stack->remove(this);
    }
}

namespace share_scan_screen {

ScanShareCode entry(std::shared_ptr<SealedCameraPlugin> camera)
{
    return [camera](QWidget *context) { return ShareScanScreen::push(context, camera); };
}

}  // namespace share_scan_screen
}  // namespace tandrel
