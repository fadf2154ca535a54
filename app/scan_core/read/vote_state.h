// Questions kept by the scan core: the candidate rows of every "pick:" id and the side facts the
// picker reads beside them.
#pragma once

#include "app/identify/magic/vintage_census.h"
#include "app/model/card/card_result.h"
#include "app/readers/gundam/gundam_rows.h"
#include "app/scan_core/frame/frame_door.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tandrel {

// One frame's vote for a card.
struct BallotVote {
    QString cardId;
    qint64 atMs = 0;
    friend bool operator==(const BallotVote &, const BallotVote &) = default;
};

// How the ballots of a card land: not yet, on the vote window, on the second-look window, or as
// the frame's own question.
enum class BallotLanding { none, extended, shortWindow, oneLook };

// The winner's ballots against the strongest rival's, within the vote window.
struct BallotTally {
    int count = 0;
    int rival = 0;
};

// Two looks at a silver-ink question: the art group suggested on the first look must come back on a
// second look at the same rows within 10 s.
class SpLookVote final {
public:
    // `atUs` in microseconds.
    SpLookOutcome feed(const QString &askId, const QString &rowsKey, const QString &groupKey, qint64 atUs);
    void reset() { _first.reset(); }

private:
    struct Look {
        QString askId;
        QString groupKey;
        QString rowsKey;
        qint64 atUs = 0;
    };
    std::optional<Look> _first;
};

enum class VintageLook { first, tooSoon, sameLook, confirmed };

// Two looks at an old card's bottom band: a band census that says "a credit only" counts once it
// comes back on a second, different look (the card moved a little) at least 300 ms after the first.
class VintageLookVote final {
public:
    static constexpr qint64 tooSoonMs = 300;
    static constexpr qint64 staleMs = 6000;

    VintageLook offer(const BandCensus &census, qint64 nowMs);
    void reset() { *this = VintageLookVote(); }

    bool confirmed() const { return _confirmed; }
    // The rail's "bare" chip was locked for this card.
    bool bareLocked() const { return _bareLocked; }
    void setBareLocked() { _bareLocked = true; }
    // 1 for the first look plus 1 for each same look.
    int lookCount() const { return _sameLooks; }
    std::optional<qint64> lastLookAt() const { return _lastAt; }

private:
    std::optional<BandCensus> _first;
    std::optional<qint64> _lastAt;
    bool _confirmed = false;
    bool _bareLocked = false;
    int _sameLooks = 0;
};

class VoteState final {
public:
    static constexpr qint64 voteWindowBaseMs = 4000;
    static constexpr qint64 secondLookBaseMs = 1800;

    // The admitted-frame gaps that stretch the vote windows.
    FramePace pace;

    qint64 voteWindow() const { return pace.window(voteWindowBaseMs); }
    qint64 secondLookWindow() const { return pace.window(secondLookBaseMs); }

    // Ballots cast by the frames of the current card, oldest first; the agreeing-frame count shown
    // as "(n/2)".
    const std::vector<BallotVote> &ballots() const { return _ballots; }
    int pendingVotes() const { return _pending; }
    void setPendingVotes(int n) { _pending = n; }
    void resetPending() { _pending = 0; }
    // Casts a ballot at `atMs`, drops those older than the vote window and counts them; the count
    // becomes the pending votes.
    BallotTally castBallot(const QString &cardId, qint64 atMs);
    // How the winner's ballots land at `atMs`; `oneLook` when the frame asked this question itself.
    BallotLanding landing(const QString &winnerId, qint64 atMs, bool oneLook) const;
    // Some ballot for the card was cast within the vote window before `atMs`.
    bool recentBallotFor(const QString &cardId, qint64 atMs) const;
    // Empties the ballots; with `pending` also the pending votes.
    void clearBallots(bool pending = false)
    {
        _ballots.clear();
        if (pending)
            _pending = 0;
    }
    // Everything the vote keeps, for a new game.
    void clear();

    // A one-card question and the card whose read licensed it, waiting for the next vote.
    struct SecondFrame {
        QString askId;
        QString cardId;
        friend bool operator==(const SecondFrame &, const SecondFrame &) = default;
    };
    const std::optional<SecondFrame> &pendingSecondFrame() const { return _secondFrame; }
    void setPendingSecondFrame(std::optional<SecondFrame> pair) { _secondFrame = std::move(pair); }

    std::optional<std::vector<CardResult>> pickRows(const QString &id) const;
    void setPickRows(const QString &id, std::vector<CardResult> rows);
    void removePickRows(const QString &id) { _rows.remove(id); }
    // The questions that hold rows.
    QStringList pickIds() const { return _rows.keys(); }

    std::optional<QString> pickHint(const QString &id) const;
    void setPickHint(const QString &id, std::optional<QString> hint);

    // The ids that match the number as read; empty when none were stored.
    QSet<QString> pickAsReadOf(const QString &id) const { return _asRead.value(id); }
    void setPickAsRead(const QString &id, QSet<QString> ids) { _asRead.insert(id, std::move(ids)); }

    bool pickNamePinsOf(const QString &id) const { return _namePins.value(id, false); }
    void setPickNamePins(const QString &id, bool pins) { _namePins.insert(id, pins); }

    std::optional<int> pickPrintedTotalOf(const QString &id) const;
    void setPickPrintedTotal(const QString &id, int total) { _printedTotal.insert(id, total); }

    std::optional<QString> pickBorderShadeOf(const QString &id) const;
    void setPickBorderShade(const QString &id, const QString &shade) { _borderShade.insert(id, shade); }

    bool pickNameNarrowedOf(const QString &id) const { return _nameNarrowed.value(id, false); }
    void setPickNameNarrowed(const QString &id, bool narrowed) { _nameNarrowed.insert(id, narrowed); }

private:
    std::vector<BallotVote> _ballots;
    int _pending = 0;
    std::optional<SecondFrame> _secondFrame;
    QHash<QString, std::vector<CardResult>> _rows;
    QHash<QString, QString> _hint;
    QHash<QString, QSet<QString>> _asRead;
    QHash<QString, bool> _namePins;
    QHash<QString, int> _printedTotal;
    QHash<QString, QString> _borderShade;
    QHash<QString, bool> _nameNarrowed;
};

}  // namespace tandrel
