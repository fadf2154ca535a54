// The card profile: the fields one card's frames have read, how often and when each value was seen,
// which values are locked, which were carried over from the previous card, and the recent clue maps.
#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

namespace tandrel {

// One frame's clues: kind -> value, each kind once, in the order they were read.
using FrameClues = std::vector<std::pair<QString, QString>>;

// The value of the kind in the map; none when the map has no such kind.
std::optional<QString> clueValue(const FrameClues &map, const QString &kind);
// Sets the kind's value, keeping the kind's place when it is already there.
void putClue(FrameClues &map, const QString &kind, const QString &value);

class CardProfile final {
public:
    // Times are monotonic microseconds of the caller's clock.
    using Time = std::chrono::microseconds;

    CardProfile() = default;

    // Records one frame's clues. An empty map changes nothing.
    void observe(const FrameClues &clues, Time now);
    // The kind's only value counted twice or more; none when none or several are.
    std::optional<QString> locked(const QString &kind) const;
    // The locked title, unless it is a carried title not seen twice more since it was carried.
    std::optional<QString> lockedFresh() const;
    // Some kind of the map has a locked value other than the map's.
    bool contradicts(const FrameClues &clues) const;
    // More than one value of the kind counted twice or more.
    bool conflicted(const QString &kind) const;
    // One of the last 40 observations held both values.
    bool coOccurred(const QString &kindA, const QString &valueA, const QString &kindB, const QString &valueB) const;
    // Empties the profile 6 s after the last observation; expires carried values unseen for 6 s.
    void tick(Time now);
    QStringList carriedKinds() const;
    void dropKinds(const QStringList &kinds);
    // Clears every sighting, observation, carried value and mark.
    void reset();
    // Starts a new card, keeping the sightings of the kinds and carrying their locked values.
    void resetKeeping(const QStringList &kinds);
    bool isEmpty() const { return _sightings.empty(); }
    // "year=1999x3|2000x1* cn=123x1?", or "empty".
    QString describe() const;

    // The value's counted sightings; 0 when it was not seen.
    qint64 countOf(const QString &kind, const QString &value) const;
    // Last sighting minus first sighting of the value; zero when it was not seen.
    Time spreadOf(const QString &kind, const QString &value) const;

    bool secondLookSettled() const { return _secondLookSettled; }
    void settleSecondLook() { _secondLookSettled = true; }
    const std::optional<QString> &lastAssembly() const { return _lastAssembly; }
    void setLastAssembly(const std::optional<QString> &text) { _lastAssembly = text; }

private:
    struct Sight {
        qint64 count = 1;
        Time firstSeen {0};
        Time lastSeen {0};
    };
    using Values = std::vector<std::pair<QString, Sight>>;
    using Kinds = std::vector<std::pair<QString, Values>>;

    Values *valuesOf(const QString &kind);
    const Values *valuesOf(const QString &kind) const;
    void supersedeCarried(const QString &kind, const QString &value);
    void removeSight(const QString &kind, const QString &value);
    void removeCarried(const QString &kind);
    std::optional<qint64> carriedCount(const QString &kind) const;

    Kinds _sightings;
    std::vector<FrameClues> _observations;
    std::optional<Time> _lastObserved;
    FrameClues _carried;
    std::vector<std::pair<QString, qint64>> _carriedCounts;
    bool _secondLookSettled = false;
    std::optional<QString> _lastAssembly;
};

}  // namespace tandrel
