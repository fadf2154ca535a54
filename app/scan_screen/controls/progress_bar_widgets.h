// The clue progress bar over the scanner and the sweep bar along the top of the picture.
#pragma once

#include "app/scan_screen/controls/progress_bar.h"

#include <QWidget>

#include <memory>

class QVariantAnimation;

namespace tandrel {

class LowRateLoop;

// A grey track with a fill that glides to a new value over 260 ms (ease-out cubic); the first value
// is taken at once.
class ScanProgressBar final : public QWidget {
public:
    explicit ScanProgressBar(double fill, QWidget *parent = nullptr);
    void setFill(double fill);
    double fill() const { return _target; }
    // The animated value, 0..1.
    double shown() const { return _shown; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    double _target;
    double _shown;
    QVariantAnimation *_anim;
};

// A 3 px strip 2 px below the top of its parent, across its width; hidden without chips.
class ScanProgressBarOverlay final : public QWidget {
public:
    explicit ScanProgressBarOverlay(QWidget *parent = nullptr);
    void setClues(const std::vector<EvidenceClue> &clues, qint64 nowMs);
    ScanProgressBar *bar() const { return _bar; }
    // Follows the parent's width.
    void place();

private:
    ScanProgressBar *_bar;
};

// Violet at 20% with a solid segment sweeping across once per 1900 ms while running.
class SweepBar final : public QWidget {
public:
    explicit SweepBar(QWidget *parent = nullptr);
    ~SweepBar() override;
    LowRateLoop &loop() const { return *_loop; }

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    std::unique_ptr<LowRateLoop> _loop;
};

}  // namespace tandrel
