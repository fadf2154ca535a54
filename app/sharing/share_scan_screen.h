// "Scan the QR": the full-page camera screen that reads a friend's share QR code and gives its share
// code back to the screen that opened it.
#pragma once

#include "app/search/sealed_camera.h"
#include "app/search/sealed_scan_source.h"
#include "app/sharing/scan_page.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace tandrel {

class Clock;

// The screen's logic, testable without painting. UI thread only.
class ShareScanScreenState final {
public:
    static constexpr qint64 kNoteEveryMs = 2000;

    struct Hooks {
        // The source's state or the note changed.
        std::function<void()> rebuild;
        // A share code was read: the screen closes with it.
        std::function<void(const QString &code)> accept;
    };
    // `source` is the camera barcode source the screen owns from start to close.
    ShareScanScreenState(std::unique_ptr<SealedScanSource> source, Clock &clock, Hooks hooks);
    ~ShareScanScreenState();
    ShareScanScreenState(const ShareScanScreenState &) = delete;
    ShareScanScreenState &operator=(const ShareScanScreenState &) = delete;

    // The QR-only source over the share band (15, 25, 70, 40) of the given camera (the desktop's when
    // empty).
    static std::unique_ptr<SealedScanSource> makeSource(std::shared_ptr<SealedCameraPlugin> camera = {});
    static QString firstNote() { return QStringLiteral("Point the camera at the friend's QR code"); }

    // Listens to the source and starts its camera.
    void start();
    // The texts the source decoded from one frame: the first share code among them closes the screen,
    // once; a frame of other texts sets "That QR is not a share code", at most every 2 s.
    void onCodes(const QStringList &texts);
    // Stops listening and shuts the source down; safe to repeat.
    void close();

    SealedScanSource &source() const { return *_source; }
    SealedCameraState cameraState() const { return _source->state(); }
    const QString &note() const { return _note; }
    bool done() const { return _done; }
    bool busy() const { return _busy; }

private:
    std::unique_ptr<SealedScanSource> _source;
    Clock &_clock;
    Hooks _hooks;
    int _listener = 0;
    bool _started = false;
    bool _closed = false;
    bool _done = false;
    bool _busy = false;
    QString _note = firstNote();
    qint64 _noteAtMs = 0;
};

// The page: the camera viewport with the band drawn over it, the note and "Type it instead".
class ShareScanScreen final : public QWidget {
    Q_OBJECT
public:
    // `onClose` runs once, with the code read or with none ("Type it instead").
    ShareScanScreen(std::unique_ptr<SealedScanSource> source, std::function<void(std::optional<QString>)> onClose,
        Clock *clock = nullptr, QWidget *parent = nullptr);
    ~ShareScanScreen() override;
    Q_DISABLE_COPY_MOVE(ShareScanScreen)

    // Pushes the screen as a full page over the window of `context` and completes with the canonical
    // share code read, or none when the screen was closed otherwise (also without a window).
    static QCoro::Task<std::optional<QString>> push(QWidget *context, std::shared_ptr<SealedCameraPlugin> camera = {});

    const ShareScanScreenState &state() const { return *_state; }
    ShareScanScreenState &state() { return *_state; }
    void rebuild();

private:
    void _finish(std::optional<QString> code);

    PageAnswer<QString> _answer;
    std::unique_ptr<ShareScanScreenState> _state;
    std::unique_ptr<CameraSlot> _camera;
    QLabel *_note = nullptr;
};

namespace share_scan_screen {

// What the share-code sheet is handed to offer "Scan the QR": opens the screen over the window of
// `context` and gives the share code read, or none.
using ScanShareCode = std::function<QCoro::Task<std::optional<QString>>(QWidget *context)>;
ScanShareCode entry(std::shared_ptr<SealedCameraPlugin> camera = {});

}  // namespace share_scan_screen
}  // namespace tandrel
