// The live-sale watch: sale lines read off the live-selling window (who bought, and which spot of the
// running break when the line names one), their reader that suggests each sale once, and the watcher
// that reads the window every 1500 ms while a break runs.
#pragma once

#include "app/platform/desktop/whatnot_capture.h"
#include "app/stream/breaks/stream_break.h"
#include "app/stream/live/ocr_binding.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tandrel {

// A sale read off the window: the buyer's handle (cleaned), the spot index or none, the line trimmed.
struct SaleSuggestion {
    QString buyer;
    std::optional<int> spot;
    QString line;
    bool operator==(const SaleSuggestion &other) const = default;
};

namespace whatnot_watch {

// The sale on one line, or none.
std::optional<SaleSuggestion> parseSaleLine(const QString &line, const StreamBreak &brk);
// The spot a line names: a spot label as a whole token (the longest, then the first), else a spot
// number matched against the labels' endings, else by position.
std::optional<int> spotInLine(const QString &line, const StreamBreak &brk);
// Lower case, only "a"-"z", "0"-"9" and "@" kept.
QString normalizeLine(const QString &line);
// The edit distance of a and b over UTF-16 units, or limit + 1 once it must exceed `limit`.
int boundedDistance(const QString &a, const QString &b, int limit);

}  // namespace whatnot_watch

class BreakSaleReader {
public:
    static constexpr int kMaxSeen = 300;

    // The new suggestions of one read, in line order. The first read after creation or reset only
    // fills the memory: sales already on screen when watching begins are never suggested.
    QList<SaleSuggestion> feed(const QStringList &lines, const StreamBreak &brk);
    void reset();

    const QStringList &seen() const { return _seen; }

private:
    bool _alike(const QString &normalized) const;

    QStringList _seen;
    QSet<QString> _proposed;
    bool _primed = false;
};

// What the watcher reads: the title its window must contain and the region of it, as fractions of the
// window's width and height (left, top, width, height).
struct WhatnotWatchSettings {
    using Region = std::array<double, 4>;
    static constexpr Region kDefaultRegion {0.66, 0.3, 0.33, 0.66};

    QString titleMatch = QStringLiteral("Whatnot");
    Region region = kDefaultRegion;

    WhatnotWatchSettings copyWith(std::optional<QString> title, std::optional<Region> area) const;
    // {"titleMatch", "region"}.
    nlohmann::ordered_json toJson() const;
    // Each member judged on its own; anything invalid takes its default.
    static WhatnotWatchSettings fromJson(const nlohmann::ordered_json &value);
    bool operator==(const WhatnotWatchSettings &other) const = default;
};

namespace whatnot_watch {

// dataDir + "/carddata/whatnot_watch.json".
QString whatnotWatchFile(const QString &dataDir);
// The defaults for a missing or unreadable file.
WhatnotWatchSettings readWhatnotWatch(const QString &dataDir);
// Through the file's one writer; a failed write is logged there and the settings in memory stay.
void writeWhatnotWatch(const QString &dataDir, const WhatnotWatchSettings &settings);

// The region's pixels of a W x H picture: products rounded half away from zero, then clamped so that at
// least one pixel is read.
QRect areaForOcr(int width, int height, const WhatnotWatchSettings::Region &region);
// The region as the recogniser reads best: grey (29 B + 150 G + 77 R) / 256, inverted when its mean is
// below 110 (light text on a dark chat), then twice the size, bilinear; no enlarging past 8192 a side.
QImage ocrPicture(const WinCapture &capture, const WhatnotWatchSettings::Region &region);
// Capture, image steps and TIFF encoding, for a worker thread; none without a picture.
std::optional<QByteArray> captureAreaTiff(qint64 hwnd, WhatnotWatchSettings::Region region);
// The whole window as PNG, at most 1100 wide; none without a picture. For a worker thread.
std::optional<QByteArray> capturePreviewPng(qint64 hwnd);

}  // namespace whatnot_watch

// One read of the watched region: its lines (trimmed, non-empty), none without a window or picture, or
// an error's description.
struct WatchRead {
    std::optional<QStringList> lines;
    QString error;
};

// The live-sale watcher: while on, reads the watched window every 1500 ms and queues the sales it sees
// for the seller to accept or skip. Nothing is written into the break here. UI thread only.
class WhatnotWatch final : public QObject {
public:
    using BreakSource = std::function<std::optional<StreamBreak>()>;
    using SaveHook = std::function<QCoro::Task<void>(WhatnotWatchSettings)>;
    static constexpr int kTickMs = 1500;

    // Both hooks are required. `ocrLibrary` empty: the plug-in beside the application library.
    WhatnotWatch(WhatnotWatchSettings settings, BreakSource breakSource, SaveHook save, QString ocrLibrary = {});
    ~WhatnotWatch() override;

    void start();
    void stop();
    QCoro::Task<WatchRead> readOnce();
    QList<WinWindow> windows() const;
    QCoro::Task<void> useWindow(WinWindow window);
    QCoro::Task<void> setRegion(WhatnotWatchSettings::Region region);
    QCoro::Task<std::optional<QByteArray>> preview();
    std::optional<SaleSuggestion> takeAt(int index);
    void clearQueue();
    nlohmann::ordered_json stateJson() const;
    QCoro::Task<void> dispose();

    int addListener(std::function<void()> listener);
    void removeListener(int id);

    bool running() const { return _timer != nullptr; }
    const QString &status() const { return _status; }
    const QList<SaleSuggestion> &queue() const { return _queue; }
    const WhatnotWatchSettings &settings() const { return _settings; }
    std::optional<qint64> window() const { return _window; }
    // Runs one periodic read now (what the timer does).
    QCoro::Task<void> tick();

private:
    void _notify();
    QCoro::Task<void> _changeSettings(WhatnotWatchSettings settings);
    std::optional<qint64> _findWindow();
    QString _cantSee() const;

    BreakSource _breakSource;
    SaveHook _save;
    QString _ocrLibrary;
    WhatnotWatchSettings _settings;
    QTimer *_timer = nullptr;
    bool _busy = false;
    bool _disposed = false;
    bool _waylandLogged = false;
    QString _status = QStringLiteral("Off");
    BreakSaleReader _reader;
    QList<SaleSuggestion> _queue;
    std::optional<qint64> _window;
    std::unique_ptr<Glyphwell> _engine;
    std::map<int, std::function<void()>> _listeners;
    int _lastListener = 0;
};

}  // namespace tandrel
