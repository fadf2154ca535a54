// The clue rail: the chips beside the viewfinder, their sightings, and the hold that keeps a just
// committed card from being committed again while it still lies under the camera.
#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <vector>

namespace tandrel {

// One chip the rail shows; one of them may be the anchor (the clue that names the card).
struct ChipSpec {
    QString id;
    QString label;
    bool anchor = false;
};

// One field of the solver's card profile as the rail shows it.
struct SolverField {
    QString kind;
    QString value;
    bool locked = false;
    int count = 0;
};

// One chip. Times are epoch milliseconds.
struct EvidenceClue {
    QString name;
    std::optional<QString> value;
    qint64 firstSeen = 0;
    qint64 lastSeen = 0;
    int sightings = 0;  // 0 for a grey chip
    bool committed = false;  // green

    // Committed, or sighted within the last 2.2 s.
    bool isLit(qint64 t) const;
    // 2 green, 1 lit, 0 grey.
    int looksAt(qint64 t) const;
    // Valueless, sighted once at t, not green.
    void restart(qint64 t);
    void grey(qint64 t);
};

class ReadEvidence final {
public:
    ReadEvidence() = default;

    // Called with no argument when a chip turns green by a lock or a projection.
    std::function<void()> onLock;
    // Takes each line the rail logs.
    std::function<void(const QString &line)> log;

    // The rail's chips, one per spec; identical specs (ids and labels) change nothing. An empty
    // list leaves a free-form rail, which makes a chip for any id it is told about.
    void configure(const std::vector<ChipSpec> &specs);

    // Configured: the chips in spec order; free-form: by first sighting, oldest first.
    std::vector<EvidenceClue> clues() const;
    bool hasClues() const { return configured() || !_chips.empty(); }
    bool isEmpty() const;
    bool anchorGreen() const;
    bool holding() const { return _held; }
    int votes() const { return _vote; }
    const std::optional<QString> &anchorValue() const { return _anchorValue; }

    // A clue was sighted (no value).
    void see(const QString &id);
    // A field was read with a value; one value read twice at least 300 ms apart turns it green.
    void sight(const QString &id, const QString &value);
    // A resolver confirmed the clue; `at` defaults to now; a detail that is not blank becomes the value.
    void lock(const QString &id, std::optional<qint64> at = std::nullopt, const QString &detail = {});
    // The solver's fields, chip "field:" + game + ":" + kind; a free-form rail tells onNewKind of a
    // kind it had no chip for.
    void projectFields(const QString &game, const std::vector<SolverField> &fields,
        const std::function<void(const QString &kind)> &onNewKind = {});
    // A card was committed on these clues: the rail holds until release().
    void commitUsing(
        const QStringList &used, const std::optional<QString> &anchorValue, const std::optional<QString> &cardId);
    // The board greys; sightings of the committed card stay ignored until a new anchor or scene.
    void release();
    void reset();
    // The frame was discarded: the board greys but the gate stays.
    void clearKeepGate();
    void sceneChanged();
    void tick(qint64 now);
    void vote(int n);

    void noteAnchorCard(const QString &value, const QString &cardId);
    qint64 noteSameCard();
    bool refusingSameCard(qint64 now) const { return refusingAt(_refusalAt, now); }
    bool glowing(qint64 now) const { return glowingAt(_changedAt, now); }
    // When the same-card refusal began and when the rail last changed (its glow), or none.
    const std::optional<qint64> &refusalAt() const { return _refusalAt; }
    const std::optional<qint64> &changedAt() const { return _changedAt; }
    static bool refusingAt(std::optional<qint64> start, qint64 now);
    static bool glowingAt(std::optional<qint64> start, qint64 now);

    // Two equal signatures mean an unchanged rail.
    QString sig(qint64 now) const;
    static QString sigOf(const std::vector<EvidenceClue> &clues, bool glowing, bool held, qint64 now, int vote);

private:
    struct Observation {
        QString value;
        qint64 lastSeen = 0;
        qint64 lastCounted = 0;  // moved only when a sighting counts
        int count = 0;
    };

    bool configured() const { return _specs && !_specs->empty(); }
    EvidenceClue *chip(const QString &id);
    EvidenceClue &addChip(const QString &id, qint64 t);
    void removeChip(const QString &id);
    bool gated(const std::optional<QString> &anchorSighting, qint64 t);
    void emitChip(const EvidenceClue &chip, const QString &why, qint64 t) const;
    void say(const QString &line) const;
    void greyAll(qint64 t);
    bool anyActive() const;

    std::vector<EvidenceClue> _chips;  // insertion order
    QHash<QString, Observation> _observations;
    QSet<QString> _projected;
    std::optional<std::vector<ChipSpec>> _specs;
    std::optional<QString> _anchorId;
    bool _held = false;
    std::optional<QString> _anchorValue;
    std::optional<QString> _cardId;
    std::optional<QString> _lastIgnored;
    QStringList _anchorOrder;  // anchorCards' keys, oldest first
    QHash<QString, QString> _anchorCards;
    std::optional<qint64> _changedAt;
    int _vote = 0;
    int _votesNeeded = 2;
    std::optional<qint64> _refusalAt;
};

namespace read_evidence {

// The refusal line when this frame reads another card than the held one; none otherwise.
std::optional<QString> chipHoldRefusal(
    const QString &anchorKey, const QString &frameCardId, const QString &frameCardText, const QString &heldCardId);

}  // namespace read_evidence

}  // namespace tandrel
