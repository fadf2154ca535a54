// The fly-in that greets newly landed prices: a large badge with a turning glow comes up in the middle
// of the window, holds, then flies into the rail's price-status icon.
#pragma once

#include "app/packs/install/price_status.h"
#include "app/shell/kit/toasts.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace tandrel {

// The window-filling layer of one fly-in. It shows nothing until `go` turns true, then plays once.
class PriceArrival final : public QWidget {
public:
    PriceArrival(PriceStatus &status, std::shared_ptr<Notifier<bool>> go, bool reducedMotion,
        std::function<void()> done, QString glowPath, QWidget *parent = nullptr);
    ~PriceArrival() override;
    Q_DISABLE_COPY_MOVE(PriceArrival)

    bool played() const { return _played; }
    bool reducedMotion() const { return _reduced; }
    // Progress of the run, 0..1.
    double progress() const { return _t; }
    // Moves the run to `t` and repaints (tests photograph set moments).
    void seek(double t);
    const std::optional<QRectF> &landing() const { return _landing; }
    bool hasGlow() const { return !_glow.isNull(); }
    QSize glowSize() const { return _glow.size(); }
    QSize badgeSize() const { return _badge.size(); }
    // The longest gap between two frames of the run so far, in ms.
    qint64 longestFrameMs() const { return _longestFrame; }

protected:
    void paintEvent(QPaintEvent *) override;
    bool event(QEvent *event) override;

private:
    void _maybePlay();
    void _tick(double t);
    void _resolveGlow();
    // The part of the layer the frame at the current progress paints.
    QRect _paintedBox() const;

    QPointer<PriceStatus> _status;
    std::shared_ptr<Notifier<bool>> _go;
    int _goListener = 0;
    bool _reduced;
    std::function<void()> _done;
    QString _glowPath;
    QImage _glow;
    int _glowWidth = 0;
    QPixmap _badge;
    bool _played = false;
    bool _landingFixed = false;
    std::optional<QRectF> _landing;
    double _t = 0;
    QVariantAnimation _run;
    QElapsedTimer _frameClock;
    qint64 _longestFrame = 0;
    QRect _lastBox;
};

// The overlay entry of a fly-in: its layer is a PriceArrival filling the window.
class PriceArrivalEntry final : public LayerOverlayEntry {
public:
    PriceArrivalEntry(PriceStatus &status, std::shared_ptr<Notifier<bool>> go, bool reducedMotion,
        std::function<void()> done, QString glowPath);
    QWidget *buildLayer(QWidget *root) override;
    PriceArrival *arrival() const;

private:
    QPointer<PriceStatus> _status;
    std::shared_ptr<Notifier<bool>> _go;
    bool _reduced;
    std::function<void()> _done;
    QString _glowPath;
};

namespace price_arrival {

// The price status's maker of fly-in entries, drawing the glow from `glowPath`.
PriceStatus::EntryFactory entryFactory(QString glowPath);

}  // namespace price_arrival

}  // namespace tandrel

namespace tandrel {

class BinderStore;

namespace price_arrival {

// The shell's part of the price status: the Magic-binder test over `store` (null: no binders), the
// desktop's reduced-motion setting and the fly-in drawn with the glow at `glowPath`.
void wireShell(PriceStatus &status, BinderStore *store, QString glowPath);
// The glow picture shipped beside the program (assets/fx/price_glow.webp), found as the other assets are.
QString shippedGlowPath();

}  // namespace price_arrival

}  // namespace tandrel
