// Settling the scanner's printing questions ("pick:" answers) without bothering the user where the
// camera, a two-look vote on special prints or a choice made before can answer them; the gates that
// keep a question's sheet from opening; the Pokémon title wait; the measuring mode's questions; and the
// art pick after a landing. UI thread only.
#pragma once

#include "app/model/card/card_result.h"
#include "app/readers/vision/variant_vision.h"
#include "app/scan_core/read/vote_state.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tandrel {

class Clock;
class ScanEngine;
class ScanEntry;
class ScannerPageState;
class Timers;
class VisionStats;

// What the variant picker is opened with.
struct PickerRequest {
    QString pickId;
    std::optional<QString> suggestedId;
    std::optional<QString> rememberedId;
    bool suggestedCommit = false;
    bool settledNewCard = false;
    bool namesAgreed = false;
    friend bool operator==(const PickerRequest &, const PickerRequest &) = default;
};

// The neighbours the settling asks. The camera's picture and the reference pictures are the page's
// own from the constructor on; the others have a least behaviour until their owner fills them in.
struct SettleHooks {
    // A picture of the live frame (none: no camera signature); the engine's current frame.
    std::function<QCoro::Task<std::optional<QImage>>()> grabFrame;
    // The candidates' reference signatures, one per row (none for a row without a picture); the
    // page's card data fetches them.
    std::function<QCoro::Task<QList<std::optional<VariantSig>>>(std::vector<CardResult>)> fetchReferences;
    // Opens the variant picker and completes when it has closed. Empty: dismissed at once.
    std::function<QCoro::Task<void>(PickerRequest)> openPicker;
    // The art pick within the printing family after a landing.
    std::function<void(const ScanEntry &)> artPick;
    // The coach line of a settled question; empty: the page state's coach text is set.
    std::function<void(const QString &)> coach;
    // Whether the page is still mounted; empty: the page state says.
    std::function<bool()> mounted;
    // The application log; empty: the diagnostic log.
    std::function<void(const QString &)> log;
    // Errors nobody else caught; empty: the log.
    std::function<void(const QString &)> uncaught;
};

class PickSettler final {
public:
    // Everything given outlives the settler. `timers` runs the limit on the reference fetch.
    PickSettler(ScannerPageState &page, ScanEngine &engine, Clock &clock, Timers &timers);
    ~PickSettler();
    Q_DISABLE_COPY_MOVE(PickSettler)

    SettleHooks hooks;
    // The page's vision statistics; none: nothing is counted.
    VisionStats *visionStats = nullptr;
    bool measureMode = false;
    // Bumped by a game switch: a settling that finds it changed after its fetch drops its question.
    int epoch = 0;
    SpLookVote spLook;
    bool ambiguityCommitted = false;
    std::chrono::milliseconds referenceLimit {1500};
    // The picture comparisons; tests put in their own distances.
    std::function<std::optional<VisionMatch>(const VariantSig &, const QList<std::optional<VariantSig>> &)> bestVariant
        = variant_vision::bestVariant;
    std::function<std::optional<ArtGroupMatch>(
        const VariantSig &, const QList<std::optional<VariantSig>> &, const QList<QList<int>> &)>
        bestArtGroup = variant_vision::bestArtGroup;

    // Fills the page's commit hooks and the engine's pick gate with this settler; `uninstall` empties them.
    void install();
    void uninstall();

    QCoro::Task<void> _handleAmbiguous(QString pickId);
    bool _pickSheetBlocked(const QString &pickId) const;
    bool _pickCanOpen(const QString &pickId) const;
    bool _pickRescanRefuses(const QString &pickId) const;
    bool _titleWaitHolds(const QString &pickId);
    bool _measureAsk(const CardResult &card);
    void _artPickAfterLanding(const ScanEntry &entry);
    bool _stareSettledNow();
    // The picker committed its single candidate at once.
    void noteAmbiguityCommitted() { ambiguityCommitted = true; }
    // Answers, then clears, whether the last question was settled by a commit before its first wait.
    bool takeAmbiguityCommitted() { return std::exchange(ambiguityCommitted, false); }

    // The statistics namespace of a pick id: its second ":" field, "?" without one.
    static QString pickGame(const QString &pickId);

private:
    struct Vision;
    QCoro::Task<void> _settle(QString pickId);
    // The settling's steps; a coroutine step answers false when the settling ends there (the
    // settler gone, the page left, a newer question).
    QCoro::Task<bool> _grabSignature(std::weak_ptr<int> alive, QString pickId, Vision &vision);
    QCoro::Task<bool> _matchReferences(std::weak_ptr<int> alive, QString pickId, Vision &vision, int startEpoch);
    void _judgeSuggestion(const QString &pickId, Vision &vision);
    std::optional<QString> _rememberedRow(const QString &pickId, bool sameFamily, const std::vector<CardResult> &fresh);
    // True when the remembered row was committed on the camera's word (the settling ends).
    bool _commitRemembered(const QString &pickId, const Vision &vision, const std::optional<QString> &remembered,
        const std::vector<CardResult> &fresh);
    void _orderRows(const QString &pickId, const Vision &vision, const std::optional<QString> &remembered,
        std::vector<CardResult> &fresh);
    QCoro::Task<std::optional<QList<std::optional<VariantSig>>>> _references(std::vector<CardResult> rows);
    // The special-print steps: true when the settling ends there.
    QCoro::Task<bool> _specialPrints(const QString &pickId, const Vision &vision, std::vector<CardResult> &fresh);
    bool _commitRow(const QString &pickId, const CardResult &row);
    void _bump(const QString &ns, const QString &counter);
    void _log(const QString &line) const;
    void _coach(const QString &text);
    QCoro::Task<void> _openPicker(PickerRequest request);

    ScannerPageState &_page;
    ScanEngine &_engine;
    Clock &_clock;
    Timers &_timers;
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
    QObject _context;
};

}  // namespace tandrel
