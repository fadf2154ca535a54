// What the engine keeps across frames for the nine pack games, and the pack read of one frame: the
// last read attempt, a recently read Yu-Gi-Oh key, a short-lived inferred code, the Chinese-print
// latch, the partial key board, the lone read waiting for a second look and the title wait.
#pragma once

#include "app/identify/clue/clue_verify_lanes.h"
#include "app/identify/pack/pack_read_policy.h"
#include "app/identify/solver/card_profile.h"
#include "app/identify/solver/partial_key.h"
#include "app/identify/solver/tandrel_solver.h"
#include "app/model/card/card_result.h"
#include "app/packs/build/pack_clues.h"
#include "app/readers/lines/title_wait.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tandrel {

class PackCandidateResolver;
class ScanCore;

// A code inferred from number, total and year, waiting for a second frame that infers it again.
// Frames are named by an identity of their own (none when unknown); times are milliseconds.
class InferConfirm final {
public:
    static constexpr qint64 kWindowMs = 4000;
    // An unknown frame is offered the value only once this much time passed.
    static constexpr qint64 kUnknownFrameMs = 150;

    std::optional<QString> priorFor(const std::optional<quintptr> &frame, qint64 nowMs);
    void after(const PackReadAttempt &attempt, const std::optional<quintptr> &frame, qint64 nowMs);
    void clear();

    const std::optional<QString> &value() const { return _value; }

private:
    std::optional<QString> _value;
    std::optional<qint64> _at;
    std::optional<quintptr> _frame;
};

// A key put together from the card profile of several frames: the plan to resolve it with, the
// solver's assembly and the clues it carries.
struct PackAssembly {
    PackReadPlan plan;
    AssembledRead assembled;
    ReadClues clues;
};

// Feeds what each pack frame read into the core's per-card profile solver.
class PackSolverAdapter final {
public:
    explicit PackSolverAdapter(TandrelSolver &solver)
        : _solver(solver)
    {
    }

    void observe(const PackReadAttempt &attempt, const ReadClues &clues, const QString &packIdentity,
        const GameProfile &profile, bool blank, const QString &titleName);
    // A new card under the camera: the title and year of the last one are let go.
    void newCard();
    // The key the profile assembled, when the last frame read that key cleanly and agrees with
    // every field assembled with it; none otherwise.
    std::optional<PackAssembly> assemble(const ClueSpec &spec) const;

    const std::optional<PackReadPlan> &lastPlan() const { return _lastPlan; }
    const FrameClues &lastClues() const { return _lastClues; }
    bool skip() const { return _skip; }

private:
    TandrelSolver &_solver;
    std::optional<PackReadPlan> _lastPlan;
    std::optional<QString> _lastPack;
    FrameClues _lastClues;
    bool _skip = false;
    bool _titleLane = false;
};

class PackState final {
public:
    // The pack maps, clue lanes and disabled lanes the reads are made against; by default the
    // installed game packs.
    struct Sources {
        std::function<PackMaps()> maps;
        std::function<PackClues(const QString &pack)> clues;
        std::function<QSet<QString>(const QString &pack)> disabledLanes;
    };
    using Answer = std::pair<std::optional<CardResult>, std::optional<QString>>;

    static constexpr qint64 kRecentKeyMs = 2500;
    static constexpr qint64 kChineseLatchMs = 4000;

    explicit PackState(ScanCore &core);
    ~PackState();
    PackState(const PackState &) = delete;
    PackState &operator=(const PackState &) = delete;

    PartialBoard partial;
    // The card serial of the partial board: the stare's change count it last began a card with.
    int partialSerial = 0;
    TitleWait titleWait;
    // The last read attempt of a pack game, after the Chinese latch; none before the first.
    std::optional<PackReadAttempt> attempt;
    // A card one vote ballot alone named, waiting for a second look, and when it was read.
    std::optional<std::pair<qint64, CardResult>> loneRead;
    // The stare's change count at the last noted pack frame.
    int observedChanges = 0;
    InferConfirm inferConfirm;
    Sources sources;

    // The answer to one frame's OCR text and title: a card, a question or none, and the raw code text.
    Answer resolveGame(const QString &ocrText, const QString &title);
    Answer resolvePackPlan(const PackReadPlan &plan, const QString &ocrText, const QString &title);
    // The resolution of one key against a pack map; the resolver is not applied to the engine.
    std::pair<std::shared_ptr<PackCandidateResolver>, Answer> resolvePackKey(
        const std::shared_ptr<const JsonMap> &codes, const QString &key, const QString &repairNote = {});
    PackCandidateResolver packCandidateResolver(const PackReadPlan &plan, const QString &ocrText, const QString &title);
    // One question over the candidates of several keys, put under `askId`; none when no key resolves.
    std::optional<Answer> askOverKeys(const std::shared_ptr<const JsonMap> &codes, const QStringList &keys,
        const QString &askId, const QString &matchedLabel, const QStringList &roots = {},
        const QString &repairNote = {});
    std::optional<QString> creditOf(const QString &ocrText, const GameRead *read) const;
    std::optional<QString> recentPackKeyFor(const QString &game) const;
    QString heldPokemonTitle() const;
    QString gameVersionsAsk(int count) const;

    // The second look of a pack frame, given its first answer: a lone earlier read the locked title
    // vouches for, the key the profile assembled, or a half-read Pokemon number; none when nothing
    // adds to the frame's own answer.
    std::optional<Answer> resolveAccumulatedPack(const Answer &first);
    // The lone read turned into the card or a one-tap confirmation once the locked fields agree.
    std::optional<Answer> lateSecondLook(const Answer &first, bool yields);
    // Pokemon: the number the partial board settles for its locked title, pinned, confirmed or asked.
    std::optional<Answer> partialKeyRead(const Answer &first, bool yields);
    // The title and year the profile locked, else those the partial board agrees on.
    std::optional<QString> lockedTitle() const;
    std::optional<QString> lockedYear() const;

    // The note step of a pack frame: what it read goes into the card profile and, for Pokemon, its
    // number fragments onto the partial board.
    void observePackFrame();
    // A frame that shows nothing to read: Japanese or Chinese text, or no text and no card edges.
    bool blankFrame() const;
    PackSolverAdapter &solverAdapter();

    // Resets the partial board, forgets the lone read and resets the title wait.
    void clearPartial();
    // Forgets the recent key and the inferred code.
    void forgetRecentKey();
    // What a commit forgets: the partial state, the Chinese latch, the recent key and the inferred code.
    void resetForCommit();
    // The printed code of the current read plan; none without a plan.
    std::optional<QString> planPrintedCode() const;
    int sceneNumber() const { return partialSerial; }
    const std::optional<QString> &recentKey() const { return _recentKey; }

private:
    std::optional<quintptr> keptFrameId() const;

    ScanCore &_core;
    std::optional<QString> _recentKey;
    std::optional<qint64> _recentKeyAt;
    std::optional<qint64> _chineseSeenAt;
    std::optional<QString> _chineseTotal;
    // A key held because kana stood beside it, with the stare's change count of that card.
    std::optional<pack_read_policy::JapaneseSighting> _japaneseHold;
    int _japaneseHoldChanges = 0;
    QSet<QString> _ownPackLogged;
    std::unique_ptr<PackSolverAdapter> _adapter;
};

}  // namespace tandrel
