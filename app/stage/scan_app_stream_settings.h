// The scanner page's side of the streaming settings: applying a changed stream pricing record to the
// page, the camera, the hot keys, a running stream rip, the stage and the file.
#pragma once

#include "app/stream/server/stream_pricing.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace tandrel {

class WidgetServer;

// UI thread only. Owned by the scanner page.
class ScanAppStreamSettings final {
public:
    // All required: a missing one throws `std::invalid_argument` at construction.
    struct Host {
        // The record in force, and making a new one the record in force (the page's copies, the frame
        // feed's light-scanning interval and the stage's pricing all follow it).
        std::function<StreamPricing()> pricing;
        std::function<void(const StreamPricing &)> setPricing;
        std::function<void(const QString &line)> log;
        // Switches the system-wide hot keys on or off (runs on by itself).
        std::function<void(bool on)> applyGlobalHotkeys;
        // The scanner tab is the visible one.
        std::function<bool()> visible;
        // Releases or opens the camera (each runs on by itself).
        std::function<void()> releaseCam;
        std::function<void()> initCam;
        // A stream rip runs, and stopping it as its Stop button does (its rows are filed).
        std::function<bool()> ripping;
        std::function<void()> stopStreamRip;
        std::function<WidgetServer *()> server;
        std::function<bool()> mounted;
        std::function<void()> rebuild;
        // Writes the record to stream_pricing.json; completes once written (a failure is logged there).
        std::function<QCoro::Task<void>(StreamPricing)> write;
    };
    explicit ScanAppStreamSettings(Host host);
    ~ScanAppStreamSettings();
    Q_DISABLE_COPY_MOVE(ScanAppStreamSettings)

    // Applies a changed record, in order: the light-scanning line, the record, the hot keys, the camera
    // of a hidden tab, a running rip whose button went off, the stage, the page, the file.
    QCoro::Task<void> _setStreamPricing(StreamPricing next);

private:
    Host _host;
};

}  // namespace tandrel
