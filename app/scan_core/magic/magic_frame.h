// The Magic steps of a frame: the collector corner of a modern card, the clues of an old one, lost
// digits and token-sheet totals, and the background lookups of corners the offline index lacks.
#pragma once

#include "app/identify/magic/vintage_census.h"
#include "app/identify/solver/tandrel_solver.h"
#include "app/index/magic_corner.h"
#include "app/model/card/card_result.h"
#include "app/recognition/core/ocr_types.h"
#include "app/scan_core/read/vote_state.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tandrel {

class ScanCore;

// Feeds the card profile solver with the clues of each Magic frame and reads the profile back.
class MagicSolverAdapter final {
public:
    explicit MagicSolverAdapter(TandrelSolver &solver)
        : _solver(solver)
    {
    }

    // The clues of the frame's bottom text, under the old-card source.
    void observe(const QString &ocrText);
    // Year, number, total and artist assembled from the profile; none while it assembles nothing.
    std::optional<ProfileRead> assemble() const;

private:
    TandrelSolver &_solver;
};

class MagicFrame final {
public:
    explicit MagicFrame(ScanCore &core);

    // The last band census line; cleared by the resolve step at each Magic frame.
    QString censusNote;
    // Two looks at the bottom band of a card from before collector numbers.
    VintageLookVote lookVote;

    // The frame's answer: a card or question (or none), and the raw text that goes with it.
    QCoro::Task<std::pair<std::optional<CardResult>, std::optional<QString>>> resolveMagicFrame(RecognizedText text);
    // The card profile built over earlier frames; none while it assembles nothing new.
    QCoro::Task<std::optional<CardResult>> assembleFromProfile();
    // The note step of a Magic frame: its clues go to the profile, or the card context ends.
    void observeMagicFrame(const std::optional<QString> &firstRaw);
    MagicSolverAdapter &solverAdapter() { return _adapter; }

    // A band that prints only a credit: two different looks, then the title pass.
    QCoro::Task<std::optional<CardResult>> censusPass(BandCensus census, QString artist);

    std::optional<Corner> parseCorner(const RecognizedText &text, QString *note, QString *refusal);
    // Upper-cased set codes of the set table; none without one. Rebuilt when the table's size changes.
    const QSet<QString> *knownSetCodes();
    bool setFitsPair(const QString &set, const QString &numberText, int number);

    // A corner whose number carries a glued P or S read the way the set prints it: as the suffix, or as
    // the rarity letter when the set prints the plain number only. When it prints both, `other` is the
    // rarity reading, to be asked about beside the corner's own card.
    struct GluedLetter {
        Corner corner;
        std::optional<Corner> other;
    };
    GluedLetter gluedLetterCorner(const Corner &corner);
    // The question between the two readings of a glued letter; the card when the other reading has no row.
    CardResult gluedLetterAsk(const Corner &corner, const Corner &other, const CardResult &card);
    std::optional<CardResult> mtgTruncationCheck(const Corner &corner, const CardResult &card);
    std::vector<CardResult> mtgTruncationSiblings(const QString &set, const QString &digits, const QString &lang);
    std::optional<CardResult> mtgTokenTotalCheck(const Corner &corner, const CardResult &card);

    void prefetch(const QString &set, const QString &number, bool token, const QString &lang, bool helper);
    static QString prefetchKey(const QString &set, const QString &number, bool token, const QString &lang, bool helper);
    bool prefetchInFlight(const QString &key) const { return _inFlight.contains(key); }
    // The remembered online answers by prefetch key: a card, or none for a miss the service confirmed.
    const QHash<QString, std::optional<CardResult>> &lookupMemo() const { return _memo; }

    // Forgets the weak-corner memo; run when a card lands.
    void clearWeakCornerRetroMemo() { _weakMemo.reset(); }
    void forgetWeakCorner() { clearWeakCornerRetroMemo(); }

private:
    // A frame without a corner: the clues of the card's era.
    QCoro::Task<std::pair<std::optional<CardResult>, std::optional<QString>>> eraClues(
        RecognizedText text, QString note);
    // A credit without a year: the band census decides.
    QCoro::Task<std::pair<std::optional<CardResult>, std::optional<QString>>> bandCensus(
        RecognizedText text, QString artist);
    static QCoro::Task<> runPrefetch(MagicFrame *self, std::weak_ptr<const int> life, QString key, QString set,
        QString number, bool token, QString lang, bool helper);
    void log(const QString &line) const;
    static QString setOfMatched(const CardResult &card);
    CardResult questionOf(const CardResult &card, const QString &number, const QString &id, const QString &matched);

    ScanCore &_core;
    MagicSolverAdapter _adapter;
    QSet<QString> _knownCodes;
    bool _knownBuilt = false;
    struct WeakMemo {
        QString key;
        std::optional<CardResult> result;
    };
    std::optional<WeakMemo> _weakMemo;
    QSet<QString> _inFlight;
    QHash<QString, std::optional<CardResult>> _memo;
};

}  // namespace tandrel
