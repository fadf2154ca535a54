// "Scan the box": the full-page camera screen that names the sealed product being opened from its
// retail barcode, asks the user to confirm or choose when the catalogue knows the code, and explains
// itself when it does not. The Ripping tab opens it through the entry the program's start-up hands it.
#pragma once

#include "app/search/sealed_camera.h"
#include "app/search/sealed_packs.h"
#include "app/search/sealed_scan_screen.h"
#include "app/search/sealed_scan_source.h"
#include "app/sharing/scan_page.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace tandrel {

class Sfx;
class TimerSource;

// The screen's logic, testable without painting. UI thread only.
class SealedScanScreenState final {
public:
    static constexpr std::chrono::milliseconds kCoachAfter {6000};

    struct Hooks {
        // The line, the paid button or the source's state changed.
        std::function<void()> rebuild;
        // One line as a toast over the screen.
        std::function<void(const QString &text)> toast;
        // The picker sheet over these products (one or more, for `key`): the product chosen, or none
        // when turned down or dismissed.
        std::function<QCoro::Task<std::optional<SealedProduct>>(QList<SealedProduct> products, QString key)> pick;
        // The screen closes with this result: a product chosen, or the wish to enter what was paid.
        std::function<void(SealedScanResult result)> close;
        // Makes and prepares the scanner's sounds; called only when the catalogue holds a barcode.
        // None keeps the screen silent.
        std::function<std::unique_ptr<Sfx>()> sounds;
    };
    // `source` is the camera barcode source the screen owns from start to close; `timers` run the
    // coach.
    SealedScanScreenState(
        SealedPacks &packs, std::unique_ptr<SealedScanSource> source, TimerSource &timers, Hooks hooks);
    ~SealedScanScreenState();
    SealedScanScreenState(const SealedScanScreenState &) = delete;
    SealedScanScreenState &operator=(const SealedScanScreenState &) = delete;

    // The retail-barcode source over the default band of the given camera (the desktop's when empty).
    static std::unique_ptr<SealedScanSource> makeSource(std::shared_ptr<SealedCameraPlugin> camera = {});
    static QString firstLine() { return QStringLiteral("Point at the barcode on the box"); }
    static QString emptyLine();
    static QString coachLine();
    static QString tooManyLine();
    static QString missLine();
    static QString declinedLine();

    // Listens to the source; with a barcode on file prepares the sounds, starts the camera and arms the
    // coach, else shows the download note and opens no camera. Once.
    void start();
    // "Try again": starts the source again with the same frame handler.
    void retry();
    // The texts the source decoded from one frame.
    void onCodes(const QStringList &texts);
    // "Enter what you paid instead": closes with (none, true).
    void enterPaid();
    // Cancels the coach, stops listening, shuts the source down and lets the sounds go; safe to repeat.
    void close();

    SealedPacks &packs() const { return _packs; }
    SealedScanSource &source() const { return *_source; }
    SealedCameraState cameraState() const { return _source->state(); }
    // Whether the catalogue holds a barcode (the camera is only opened then).
    bool scanning() const { return _scanning; }
    const QString &line() const { return _line; }
    bool offerPaid() const { return _offerPaid; }
    bool picking() const { return _picking; }
    bool committed() const { return _committed; }
    const std::optional<QString> &lastMissKey() const { return _lastMissKey; }
    const std::optional<QString> &declinedKey() const { return _declinedKey; }
    bool coachArmed() const { return _coach != 0; }
    const Sfx *sounds() const { return _sfx.get(); }

    // The picker's title and the line under it, for n products.
    static QString pickerTitle(qsizetype n);
    static QString pickerBlurb(qsizetype n);
    // The catalogue's date as "as of …" against `now`; none when the catalogue has no date.
    static std::optional<QString> asOfText(qint64 asOfSeconds, const QDateTime &now);

private:
    void _missed(const std::optional<QString> &key, bool force = false, const QString &line = missLine());
    QCoro::Task<void> _pick(QList<SealedProduct> products, QString key);
    void _commit(const SealedProduct &product);
    void _armCoach();
    void _cancelCoach();
    void _changed();

    SealedPacks &_packs;
    std::unique_ptr<SealedScanSource> _source;
    TimerSource &_timers;
    Hooks _hooks;
    std::unique_ptr<Sfx> _sfx;
    int _listener = 0;
    int _coach = 0;
    bool _started = false;
    bool _scanning = false;
    bool _closed = false;
    QString _line = firstLine();
    bool _offerPaid = false;
    bool _picking = false;
    bool _committed = false;
    std::optional<QString> _lastMissKey;
    std::optional<QString> _declinedKey;
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};

// What the page stands on besides its catalogue and source; every empty member takes the real one.
struct SealedScanScreenParts {
    TimerSource *timers = nullptr;
    // The scanner's sounds, made and prepared.
    std::function<std::unique_ptr<Sfx>()> sounds;
    // The clock of the picker's as-of text.
    std::function<QDateTime()> now;
};

// The page: the support blurb, the camera area with the band over it, the status line and "Enter what
// you paid instead".
class SealedScanScreen final : public QWidget {
    Q_OBJECT
public:
    using Parts = SealedScanScreenParts;
    // `onClose` runs once: with the result, or with none when the page was left by its back action.
    SealedScanScreen(SealedPacks &packs, std::unique_ptr<SealedScanSource> source,
        std::function<void(std::optional<SealedScanResult>)> onClose, Parts parts = {}, QWidget *parent = nullptr);
    ~SealedScanScreen() override;
    Q_DISABLE_COPY_MOVE(SealedScanScreen)

    // Pushes the screen as a full page over the window of `context`, starts it, and completes with its
    // result, or none when left otherwise (also without a window).
    static QCoro::Task<std::optional<SealedScanResult>> push(
        QWidget *context, SealedPacks &packs, std::shared_ptr<SealedCameraPlugin> camera = {});

    const SealedScanScreenState &state() const { return *_state; }
    SealedScanScreenState &state() { return *_state; }
    void rebuild();

private:
    QCoro::Task<std::optional<SealedProduct>> _picker(QList<SealedProduct> products);
    void _finish(std::optional<SealedScanResult> result);

    PageAnswer<SealedScanResult> _answer;
    std::function<QDateTime()> _now;
    std::unique_ptr<SealedScanScreenState> _state;
    std::unique_ptr<CameraSlot> _camera;
    QLabel *_line = nullptr;
    QWidget *_paid = nullptr;
};

namespace sealed_scan_screen {

// What the Ripping tab is handed to offer "Scan the box": opens the screen over the window of
// `context` with the program's catalogue and gives its result, or none when backed out of.
using OpenSealedScan = std::function<QCoro::Task<std::optional<SealedScanResult>>(QWidget *context)>;
OpenSealedScan entry(std::shared_ptr<SealedCameraPlugin> camera = {});

}  // namespace sealed_scan_screen
}  // namespace tandrel
