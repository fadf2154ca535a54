// The rail's scan toggle: a ring around the scan glyph that runs a light while scanning, beats
// slowly while off and goes still after 8 s off without the pointer coming near.
#pragma once

#include <QAbstractButton>

#include <functional>
#include <memory>

class QTimer;

namespace tandrel {

class LowRateLoop;

class ScanToggle final : public QAbstractButton {
public:
    // A tap asks `setScanning` for the opposite of `scanning`; the owner rebuilds the toggle.
    ScanToggle(bool scanning, std::function<void(bool)> setScanning, QWidget *parent = nullptr);
    ~ScanToggle() override;

    // "Scanning. Tap to stop." or "Not scanning. Tap to start.".
    QString caption() const;
    bool on() const { return _scanning; }
    // Off and left alone for 8 s: the ring is still.
    bool dormant() const { return _asleep && !_scanning; }
    LowRateLoop &loop() const { return *_c; }
    QSize sizeHint() const override { return {74, 74}; }

    static constexpr int kSleepMs = 8000;

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    void _wake();
    bool _scanning;
    std::function<void(bool)> _set;
    std::unique_ptr<LowRateLoop> _c;
    bool _asleep = false;
    QTimer *_sleepTimer;
};

}  // namespace tandrel
