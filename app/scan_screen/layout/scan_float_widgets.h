// The viewfinder's floating widgets: the layer that holds them in their slots, the size probe, the
// yield fade, the session value band, the pace chip and the coach notice's fade and glide.
#pragma once

#include "app/scan_screen/layout/scan_float.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace tandrel {

class ScanViewfinder;

// Wraps one child and reports the child's laid-out size after the current frame, only when it changed.
class SizeProbe final : public QWidget {
public:
    using Callback = std::function<void(QSizeF)>;
    SizeProbe(QWidget *child, Callback onSize, QWidget *parent = nullptr);
    // A new callback is used from the next report on.
    void setOnSize(Callback onSize) { _onSize = std::move(onSize); }
    QWidget *child() const { return _child; }
    std::optional<QSizeF> reported() const { return _reported; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    void _check();
    QWidget *_child;
    Callback _onSize;
    std::optional<QSizeF> _reported;
    bool _queued = false;
};

// Fades a widget out (and back in) over 160 ms; while it yields the widget ignores the pointer.
class YieldFade final : public QObject {
public:
    explicit YieldFade(QWidget *target);
    void setYielding(bool yielding);
    bool yielding() const { return _yielding; }
    double opacity() const;

private:
    QWidget *_target;
    QGraphicsOpacityEffect *_effect;
    QVariantAnimation *_anim;
    // Deaf to the pointer of its own, yielding or not.
    bool _deaf;
    bool _yielding = false;
};

// The stack over the viewfinder holding one view per floating slot, in the slot table's order. A
// lifting slot rides on the drawer; inset changes glide over the layer's duration (0: at once).
// The layer is cut to its views, so the pointer goes through to the viewfinder off them.
class ScanFloatLayer final : public QWidget {
public:
    explicit ScanFloatLayer(QWidget *parent = nullptr);
    // Takes the view (none: the slot is emptied and its old view deleted).
    void setView(ScanFloat slot, QWidget *view);
    QWidget *view(ScanFloat slot) const { return _views[std::size_t(slot)]; }
    void setLift(double lift, int durationMs);
    double lift() const { return _lift; }
    // Places every view again (call after a view's size changed).
    void place();
    // Where a slot's view is going.
    QRectF targetOf(ScanFloat slot) const { return _targets[std::size_t(slot)]; }

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    void _applyMask();
    std::array<QPointer<QWidget>, 4> _views {};
    std::array<QRectF, 4> _targets {};
    std::array<QVariantAnimation *, 4> _anims {};
    double _lift = 0;
    int _durationMs = kDrawerMoveMs;
};

// The cards-per-minute chip: the rate with one decimal over "CARDS/MIN". Deaf to the pointer.
class ScanPaceChip final : public QWidget {
public:
    explicit ScanPaceChip(double ratePerMin, QWidget *parent = nullptr);
    void setRate(double ratePerMin);
    double rate() const { return _rate; }
    QString rateText() const { return paceChipRate(_rate); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    double _rate;
};

// Shows, moves or removes the pace chip over a viewport's bottom-left corner (10 px in) inside
// `parent`; none removes it.
void syncPaceChip(QWidget *parent, std::optional<double> ratePerMin, const QRect &viewport);

// The session value band: one line (kicker, money, count, game chip, short tally) on a panel with
// rounded bottom corners, scaled down to fit its width. Deaf to the pointer.
class ScanValueBand final : public QWidget {
public:
    explicit ScanValueBand(QWidget *parent = nullptr);
    void setText(const ValueBandText &text);
    const ValueBandText &text() const { return _text; }
    // The line's natural width (unscaled) with the panel's padding.
    double naturalWidth() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    ValueBandText _text;
};

// The session value as a headline: one line, never wrapped, scaled down (never up) to fit its
// width, left-aligned. It may be squeezed to any width; the text then shrinks.
class SessionMoney final : public QLabel {
public:
    explicit SessionMoney(const QString &text, QWidget *parent = nullptr);
    // The text's width at full size.
    double naturalWidth() const;
    // The share of its full size the text is drawn at: 1 when it fits.
    double scale() const;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
};

// The coach notice's life: its opacity follows a 1500 ms fade that restarts for each new line, and
// it glides to a new place over 220 ms (at once while the drawer is dragged).
class CoachNoticeMotion final : public QObject {
public:
    explicit CoachNoticeMotion(QWidget *notice);
    // A shown time other than the last restarts the fade (from how long ago it was shown).
    void setShownAt(std::optional<qint64> shownAtMs, qint64 nowMs);
    void moveTo(const QRect &target, bool atOnce);
    // The fade's progress 0..1 and the opacity it gives.
    double progress() const { return _t; }
    double opacity() const;

private:
    QWidget *_notice;
    QGraphicsOpacityEffect *_effect;
    QVariantAnimation *_fade;
    QVariantAnimation *_glide;
    std::optional<qint64> _shownAt;
    double _t = 1;
    bool _placed = false;
};

// Puts the action coach banner into the viewfinder and keeps it placed there (`actionCoachRect` of
// the viewfinder's picture, rail and guide box), again at each resize of the viewfinder.
void placeActionCoach(QWidget *banner, ScanViewfinder *viewfinder);

}  // namespace tandrel
