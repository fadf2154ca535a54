// A slot that holds one panel and moves when it changes: its height goes from what it shows to the new
// panel's over 180 ms, and, when it fades, the panel leaving fades out while the new one fades in.
// `PanelMotion` is that motion read at a time, so that it can be checked without painting.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QGraphicsOpacityEffect;
class QTimer;

namespace tandrel {

// The height of a slot and the fades of its panels at a time (ms on any steady clock), linear over
// `kMs`. A new height starts from the one shown at that time, so a change in mid-motion is smooth.
class PanelMotion final {
public:
    static constexpr qint64 kMs = 180;

    // Shows `height` at once, with nothing moving and nothing fading.
    void jump(int height);
    // From the height shown at `now` to `height`.
    void moveTo(qint64 now, int height);
    // The panel coming in starts to fade in, the ones leaving to fade out.
    void fade(qint64 now);
    int height(qint64 now) const;
    int target() const { return _to; }
    // 0 when the height starts to move, 1 once it has arrived.
    double progress(qint64 now) const;
    // The opacity of the panel coming in and of the panels leaving.
    double incoming(qint64 now) const;
    double leaving(qint64 now) const { return 1 - incoming(now); }
    // Something still moves or fades.
    bool moving(qint64 now) const { return progress(now) < 1 || incoming(now) < 1; }

private:
    qint64 _start = 0;
    qint64 _fadeStart = 0;
    int _from = 0;
    int _to = 0;
    bool _started = false;
    bool _fading = false;
};

class PanelSlot final : public QWidget {
public:
    // A height change of at most this many pixels, with nothing fading, is taken at once: over 180 ms
    // it would be a creep rather than a motion, and each of its frames lays out and repaints all the
    // slot holds (a measure that dips for one layout pass while the panel's parts settle would
    // otherwise keep the slot moving).
    static constexpr int kJumpPx = 8;

    // The steady clock the slots read (ms); tests put a fake one here.
    static std::function<qint64()> &clock();
    // Motion is on (neither switched off nor reduced by the user's settings).
    static bool motionAllowed();

    // `fades`: panels fade in and out as they change; else only the height moves.
    explicit PanelSlot(bool fades, QWidget *parent = nullptr);
    ~PanelSlot() override;

    // Puts `panel` in the slot (null: empties it). With `fromHeight`, the slot starts the motion at
    // that height (a slot made again in place of another). Motion switched off: at once.
    void setPanel(QWidget *panel, std::optional<int> fromHeight = std::nullopt);
    QWidget *panel() const { return _panel; }
    // The panels still fading out.
    int leavingCount() const;
    const PanelMotion &motion() const { return _motion; }
    // Applies the motion as it is now: the height, the fades, and the end of the panels that left.
    void tick();
    // The height the slot shows.
    int shownHeight() const { return _shown; }
    // The width a panel is measured at before the slot has been laid out.
    void setWidthHint(int width) { _widthHint = width; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int _measure(QWidget *panel) const;
    // To `target` from the height shown now: in motion, or at once when the change is small and
    // nothing fades.
    void _follow(qint64 now, int target);
    void _place();
    void _start(qint64 now);
    void _finish();

    bool _fades;
    PanelMotion _motion;
    QPointer<QWidget> _panel;
    std::vector<QPointer<QWidget>> _leaving;
    QTimer *_frames = nullptr;
    int _shown = 0;
    int _widthHint = 0;
};

}  // namespace tandrel
