// The per-card solver: keeps one card's fields over frames in its profile, assembles a card key from
// locked values, and runs a frame's read with at most one second look per card, dropping any read that
// finished after the card changed.
#pragma once

#include "app/identify/solver/card_profile.h"
#include "app/model/layouts/clue_specs.h"
#include "app/platform/core/clock.h"
#include "app/readers/lines/read_evidence.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tandrel {

// A card key put together from values locked over several frames.
struct AssembledRead {
    QString game;
    QString kind;  // the spine's field: "pair", "cn", "key" or "effect"
    QString value;
    FrameClues linked;  // locked fields observed together with the value
    FrameClues dropped;  // locked fields never observed together with it
    bool mayCommit = false;

    // "mtg cn=123 linked{year=1998} dropped{artist} ask-only"
    QString text() const;
};

// A Magic read made from an assembled profile.
struct ProfileRead {
    int year = 0;
    QString number;
    std::optional<int> total;
    QString artist;
    bool artistLinked = false;
};

template <class T> struct SolverFrameResult {
    T result {};
    bool fromSecondLook = false;
    bool stale = false;  // the card or frame changed while reading: throw the answer away
};

namespace card_profile {

// The spec's first spine that assembles from the profile; none when none does.
std::optional<AssembledRead> assembleProfile2(const CardProfile &profile, const ClueSpec &spec);
// Magic only: year, number, total and artist of an assembled read.
std::optional<ProfileRead> profileReadFromAssembly(const AssembledRead &read);

}  // namespace card_profile

class TandrelSolver final {
public:
    // Times come from the clock's monotonic time; without one, from the current clock at each call.
    TandrelSolver() = default;
    explicit TandrelSolver(Clock &clock)
        : _clock(&clock)
    {
    }
    ~TandrelSolver() { *_alive = false; }
    TandrelSolver(const TandrelSolver &) = delete;
    TandrelSolver &operator=(const TandrelSolver &) = delete;

    CardProfile &profile() { return _profile; }
    const CardProfile &profile() const { return _profile; }

    // One frame's clues for the card named by the key. A new key starts a new card; with
    // resetOnAnchorChange, so does a new value of the anchor kind.
    void observe(const FrameClues &clues, const QString &cardKey, const std::optional<QString> &anchorKind = {},
        bool resetOnAnchorChange = false);
    // Starts a new card; a solve in flight becomes stale.
    void reset();
    // Starts over keeping what the kinds established; a solve in flight becomes stale.
    void resetKeeping(const QStringList &kinds);
    void dropKinds(const QStringList &kinds);
    // Forgets every field carried over from the previous card.
    void dropCarried();
    // The number of resets and keeping resets so far.
    int resetCount() const { return _generation; }
    // The latest value of each kind that has one, locked unless the last frame contradicted a lock.
    std::vector<SolverField> fields(const QStringList &kinds) const;
    const FrameClues &latest() const { return _latest; }
    // A key assembled from the profile; none after a contradiction or a settled second look.
    std::optional<AssembledRead> assemble(const ClueSpec &spec) const;

    // Runs the adapter's read, notes it and, once per card, takes its second look. The adapter has an
    // `Answer` type and `read`, `note`, `secondLook` (a task of an optional answer) and `agree`.
    template <class Adapter>
    QCoro::Task<SolverFrameResult<typename Adapter::Answer>> solve(Adapter adapter, std::function<bool()> isCurrent);

private:
    CardProfile::Time now() const;

    CardProfile _profile;
    int _generation = 0;
    std::optional<QString> _cardKey;
    FrameClues _latest;
    bool _contradicted = false;
    Clock *_clock = nullptr;
    // Turns false when the solver goes, so that a solve awaiting a read never touches it again.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

template <class Adapter>
QCoro::Task<SolverFrameResult<typename Adapter::Answer>> TandrelSolver::solve(
    Adapter adapter, std::function<bool()> isCurrent)
{
    using Answer = typename Adapter::Answer;
    const std::shared_ptr<bool> alive = _alive;
    const int before = _generation;
    auto reading = adapter.read();
    Answer first = co_await std::move(reading);
    if (!*alive || !isCurrent() || _generation != before)
        co_return SolverFrameResult<Answer> {std::move(first), false, true};
    adapter.note(first);
    if (!*alive)
        co_return SolverFrameResult<Answer> {std::move(first), false, true};
    const int noted = _generation;
    if (!_profile.secondLookSettled() && !_contradicted) {
        auto looking = adapter.secondLook(first);
        std::optional<Answer> second = co_await std::move(looking);
        if (!*alive || !isCurrent() || _generation != noted)
            co_return SolverFrameResult<Answer> {std::move(first), false, true};
        if (second && adapter.agree(first, *second)) {
            _profile.settleSecondLook();
            co_return SolverFrameResult<Answer> {std::move(*second), true, false};
        }
    }
    co_return SolverFrameResult<Answer> {std::move(first), false, false};
}

}  // namespace tandrel
