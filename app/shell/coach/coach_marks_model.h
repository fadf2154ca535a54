// The steps of a tour, the answers a step gives, and where a step's caption and hole go.
#pragma once

#include "app/packs/magic/magic_pack.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace tandrel {

struct CoachStep {
    // The coach target the step points at.
    QString id;
    QString title;
    QString body;
    // "Next", "Got it", "Done", "Later".
    QString nextLabel;
    // Tapping the highlighted control answers `target`.
    bool tapTarget = false;
    // The tappable hole's spoken name; the title when none.
    std::optional<QString> targetLabel;
    // Small print under the body (a shortcut hint).
    std::optional<QString> footnote;
};

enum class CoachAnswerKind { next, skip, target };

struct CoachAnswer {
    CoachAnswerKind kind = CoachAnswerKind::skip;
    bool operator==(const CoachAnswer &) const = default;
};

// True exactly while a coach step is on screen; no tour starts over a running one.
Notifier<bool> &coachShowing();
// Start-up turns it on: a caption with a target sits beside it and may take the whole height less 32 px.
extern bool desktopCoachCaptions;

namespace coach_marks {

// Both none, or each edge and size within half a pixel: sub-pixel jitter does not rebuild the overlay.
bool same(const std::optional<QRectF> &a, const std::optional<QRectF> &b);
// The hole over a target given in the overlay's coordinates: grown by 8 px on every side and clipped to
// the overlay; none when nothing is left.
std::optional<QRectF> holeFor(const std::optional<QRectF> &target, QSizeF overlay);

}  // namespace coach_marks

// Where a caption of `caption` size goes beside `target` in an area of `area` size: right, left, below
// or above, whichever has the most room (ties in that order); over the target's lower part when no side
// has room. Every position stays 16 px inside the area where it can.
QPointF coachBesideOffset(QSizeF caption, const QRectF &target, QSizeF area);
// The height a caption without a target may take in an area `height` high with these insets.
double coachCaptionSlot(double height, double topInset, double bottomInset);

}  // namespace tandrel
