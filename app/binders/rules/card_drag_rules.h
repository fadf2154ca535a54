// The rules of dragging cards on a binder page: what a drop hands the page, the rows of the drop
// rail, where the three targets sit and when the pointer is on one, the rail's edge auto-scroll
// speeds, the timing of a pile's gather, and the facts a binder row of the rail shows. Pure apart
// from the binders' own counters.
#pragma once

#include "app/binders/store/binders.h"

#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace tandrel {

// Where a lifted card was let go; the order is the values' index.
enum class CardDropKind { trash, cart, binder, newBinder, group, newGroup };

// A binder's copies in the Tray, lifted together with one of their tiles.
struct CardPile {
    // The tiles that hold the pile's rows, the lifted tile's among them.
    QSet<QString> tileIds;
    qint64 copies = 0;
    BinderRows rows;
};

// The group targets of the rail: the page's binder, its groups in order, and "+ New group" while
// the binder has room for another.
struct CardGroupRail {
    std::shared_ptr<Binder> binder;
    std::vector<BinderGroup> groups;
    std::optional<QString> newGroupLabel;
};

// What a drop on a target hands the page.
struct CardDrop {
    BinderRows rows;
    CardDropKind kind = CardDropKind::trash;
    // The target binder of a binder drop.
    std::shared_ptr<Binder> binder;
    // The lifted pile; never on a Tray drop.
    std::optional<CardPile> pile;
    // A group drop: the target group; the other kinds but newGroup: the lifted group tile's id.
    std::optional<QString> groupId;
};

namespace card_drag {

inline constexpr double kRailRowExtent = 120;
inline constexpr double kRailRowHeight = 112;
inline constexpr double kTravel = 24;
inline constexpr double kTargetSlop = 12;
inline constexpr double kRailSlop = 24;
inline constexpr double kEdgeFullSpeed = 480;
inline constexpr std::chrono::milliseconds kArmAfter {250};
inline constexpr std::chrono::milliseconds kEntry {180};
inline constexpr std::chrono::milliseconds kSettle {180};
inline constexpr std::chrono::microseconds kFlight {220000};

// The group rail of a binder with at least one group; none without groups.
std::optional<CardGroupRail> cardGroupRailOf(const std::shared_ptr<Binder> &binder);

// One row of the rail, top to bottom: groups, the new-group row, binders, the new-binder row.
struct CardRailRow {
    enum class Kind { group, newGroup, binder, newBinder };
    Kind kind = Kind::binder;
    // Into the rail's groups or binders.
    int index = 0;
    bool operator==(const CardRailRow &) const = default;
};
std::vector<CardRailRow> cardRailRows(const std::optional<CardGroupRail> &groups, qsizetype binders, bool newBinderRow);

// The three targets in global coordinates; `rail` is the area of its rows.
struct CardDragTargets {
    QRectF tray;
    QRectF rail;
    QRectF trash;
    bool operator==(const CardDragTargets &) const = default;
};
// 0.58 of the safe width, held within 132..360.
double cardRailPanelWidth(double safeWidth);
// From the layer's safe rectangle and the global top of the page's card area (none: unknown).
CardDragTargets cardDragTargets(const QRectF &safe, std::optional<double> gridTop);
// The rail's drawn panel: its rows' area grown by 6 on every side.
QRectF cardRailPanel(const QRectF &rows);
// The trash and Tray targets are hit from 12 px outside their edges.
bool onCardTarget(const QRectF &target, QPointF pointer);
// The rail is hit from 24 px outside its rows' area.
bool fingerOnCardRail(const QRectF &rows, QPointF pointer);
// The row under the pointer: none outside the rail's height or hit zone, and past its last row.
std::optional<int> cardRailRowAt(const QRectF &rows, QPointF pointer, double scroll, int count);

// The rail's edge auto-scroll in px/s, negative upwards: 0 from `zone` px off the nearer edge,
// rising to the full 480 px/s within `full` px of it.
double railEdgeSpeed(double y, double top, double extent);
// The ramp of a scroll in one direction: 0..1 over its first 400 ms.
double railTimeFactor(std::chrono::microseconds elapsed);

// The gap between two flying tiles' starts: 60 ms over the gaps, at most 20 ms (whole microseconds).
std::chrono::microseconds pileStagger(int tiles);
// The whole gather: every stagger plus one 220 ms flight.
std::chrono::microseconds pileGatherDuration(int tiles);
// Flying tile i of n at the gather's progress x (0..1): its own eased flight, 0..1.
double pileFlightAt(int i, int n, double x);

double easeOutCubic(double t);
double easeOut(double t);

// Two thumbnails instead of three when the texts of a row of `width` need the room.
int railTopHitsFor(double valueWidth, double countWidth, double gameWidth, double width);

// What a binder row of the rail shows beside the name.
struct RailBinderFacts {
    QString valueLine;
    QString countLine;
    BinderRows topRows;
};
// "12 cards", "1 card".
QString railCountLine(qint64 copies);
// The facts of a binder, kept per binder while its edit counter and the price stamp stay as they
// were; a binder that is gone takes its entry with it at the next look.
const RailBinderFacts &railBinderFacts(const std::shared_ptr<Binder> &binder);
// How often the facts were worked out, for the bench and the tests.
qint64 railFactsComputed();

}  // namespace card_drag
}  // namespace tandrel
