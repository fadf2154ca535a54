// The clue rail: the chips beside the viewfinder, their sightings, and the hold that keeps a just
// committed card from being committed again.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <vector>

namespace tandrel {

// One chip the rail shows; one of them may be the anchor (the clue that names the card).
struct ChipSpec {
    QString name;
    QString label;
    bool anchor = false;
};

struct EvidenceClue {
    QString name;
    std::optional<QString> value;
    int sightings = 0;
    // Epoch ms of the last counted sighting; none before the first.
    std::optional<qint64> lastSeenMs;
    bool checked = false;
};

// A field of the card profile as the rail shows it: its kind, its value and the chip label.
struct ProjectedField {
    QString kind;
    QString value;
};

class ReadEvidence final {
public:
    ReadEvidence() = default;

    // Installed by the scan core: called once per lock, and with each line the rail logs.
    std::function<void()> lockHook;
    std::function<void(const QString &line)> logHook;

    void configure(std::vector<ChipSpec> chips);
    // A sighting of a clue ("year", "total", "artist", "border", "bare"); counted again only after 300 ms.
    void see(const QString &clue);
    void sight(const QString &field, const QString &value);
    void lock(const QString &clue);
    void commitUsing(const QStringList &clues, const std::optional<QString> &anchorValue,
                     const std::optional<QString> &cardId);
    void release();
    void reset();
    void sceneChanged();
    void clearKeepGate();
    void noteAnchorCard(const QString &anchorValue, const QString &cardId);
    qint64 noteSameCard();
    void projectFields(const QString &game, const std::vector<ProjectedField> &fields,
                       const std::function<QString(const QString &kind)> &label);
    void tick(qint64 nowMs);
    void vote(int count);

    bool holding() const { return _holding; }
    bool isEmpty() const;
    bool hasClues() const { return !_clues.empty(); }
    const std::vector<EvidenceClue> &clues() const { return _clues; }
    bool glowing(qint64 nowMs) const { return glowingAt(_glowStart, nowMs); }
    bool refusingSameCard(qint64 nowMs) const { return refusingAt(_refusalStart, nowMs); }
    bool anchorGreen() const { return false; }
    bool frozen() const { return false; }
    std::optional<qint64> refusalStart() const { return _refusalStart; }
    std::optional<qint64> glowStart() const { return _glowStart; }
    int votes() const { return _votes; }

    // Two equal signatures mean an unchanged rail.
    QString sig(qint64 nowMs) const;
    static QString sigOf(const std::vector<EvidenceClue> &clues, bool glowing, bool holding, qint64 nowMs, int votes);
    static bool glowingAt(std::optional<qint64> start, qint64 nowMs);
    static bool refusingAt(std::optional<qint64> start, qint64 nowMs);

private:
    void log(const QString &line) const;

    std::vector<EvidenceClue> _clues;
    bool _holding = false;
    std::optional<qint64> _glowStart;
    std::optional<qint64> _refusalStart;
    int _votes = 0;
};

}  // namespace tandrel
