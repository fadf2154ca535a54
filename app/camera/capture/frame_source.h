// The one interface through which the scanner reads desktop camera frames.
#pragma once

#include "app/camera/capture/argument_error.h"
#include "app/camera/capture/broadcast.h"
#include "app/camera/device/windows_preview.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

namespace tandrel {

// The answer of a source's start: ok, or the state error's text.
struct SourceOutcome {
    bool ok = true;
    QString error;
    explicit operator bool() const { return ok; }
    static SourceOutcome failed(QString text) { return {false, std::move(text)}; }
};

class FrameSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~FrameSource() override = default;

    // Completes when the source delivers frames, or with the failure; a second call does nothing.
    virtual QCoro::Task<SourceOutcome> start() = 0;
    // Completes when the source has let go of its device; the source is then closed for good.
    virtual QCoro::Task<void> stop() = 0;
    // Every delivered frame, in order.
    virtual Broadcast<Frame> &frames() = 0;
    // One line for logs and labels.
    virtual QString deviceName() const = 0;
    // The factors setZoom accepts.
    virtual std::pair<double, double> zoomRange() const = 0;
    // Takes effect on the next delivered frame; a factor outside zoomRange is refused.
    virtual std::optional<ArgumentError> setZoom(double factor) = 0;
};

}  // namespace tandrel
