// Scan engines for the tests of the scanner screen: one that answers nothing, for a test's fake
// to derive from and replace only what it scripts, and one that counts what the page asks of it.
#pragma once

#include "app/scan_core/worker/scan_engine.h"

#include <QString>

namespace tandrel::test {

using namespace Qt::Literals::StringLiterals;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
// An engine whose every call does nothing and answers nothing, with a front door that admits nothing.
class NullScanEngine : public ScanEngine {
public:
    // The door the null engine hands out. Its pass is a value-initialised DoorPass and it drops
    // the frames given to it. A test that wants frames admitted derives its own door and overrides
    // frontDoor() to return that one, since this class is final.
    class NullDoor final : public FrontDoor {
    public:
        DoorPass admit() override { return {}; }
        void stareFrame(const ScanFrame &) override { }
        void frameIn(const ScanFrame &, qint64, bool) override { }
        // Zero whatever was passed to frameIn(), because this door keeps no record of frames.
        qint64 lastFrameMs() const override { return 0; }
    };

    // Held by value, so the references that frontDoor(), events() and finishFamily() return stay
    // good exactly as long as the engine does. Being public, these members can also be reached
    // straight from a test.
    NullDoor nullDoor;
    ScanUpdates updates;
    FinishFamilyCache family;

    FrontDoor &frontDoor() override { return nullDoor; }
    void completeFrame(const std::optional<CardResult> &winner, const std::optional<QString> &raw,
        const CompleteFrameArgs &args) override
    {
    }
    void frameCoaches(
        const std::optional<CardResult> &winner, const std::optional<QString> &raw, bool readWorks) override
    {
    }
    void endFrame(bool mounted) override { }
    ScanView view(qint64 nowMs) override { return {}; }
    FrameSnapshot frameSnapshot() override { return {}; }
    // For an optional the empty braces mean nullopt, "no answer", and not a value-initialised
    // ReadSnapshot. The same holds for the other optionals answered here.
    std::optional<ReadSnapshot> keptRead(const QString &meta) override { return {}; }
    int doorFrames() override { return {}; }
    bool settledNewCard() override { return {}; }
    QString evidenceSig(qint64 nowMs) override { return {}; }
    void syncFacts(const SyncFactsArgs &facts) override { }
    void setPickCanOpen(std::function<bool(const QString &)> pickCanOpen) override { }
    void setScreenHooks(MagicIndex::LangRowsHook languageRows, MagicIndex::LangCodesHook languageCodes,
        std::function<bool(const QString &)> pickCanOpen, MagicIndex::PriceHook price) override
    {
    }
    void enterGame(const QString &game) override { }
    void restoreGame(const QString &game) override { }
    void resetForGame(const QString &game) override { }
    void rearmForScan() override { }
    void forgetRecentPackKey() override { }
    void clearBorderShade() override { }
    void profileHygiene(bool keep) override { }
    void resetSolver() override { }
    void clearPartial() override { }
    void clearGundamKeep() override { }
    void resetTitleWait() override { }
    void resetPace() override { }
    void resetMissRun() override { }
    void resetStuckText() override { }
    void resetTiltCoach() override { }
    void clearEdges() override { }
    void refocusArmed(qint64 atMs) override { }
    void userZoom(qint64 untilMs) override { }
    void releaseMemory() override { }
    void setPickRows(const QString &id, std::vector<CardResult> rows) override { }
    std::optional<QString> pickHint(const QString &id) override { return {}; }
    void setPickHint(const QString &id, std::optional<QString> hint) override { }
    QSet<QString> pickAsReadOf(const QString &id) override { return {}; }
    bool pickNamePinsOf(const QString &id) override { return {}; }
    std::optional<int> pickPrintedTotalOf(const QString &id) override { return {}; }
    std::optional<QString> pickBorderShadeOf(const QString &id) override { return {}; }
    bool pickNameNarrowedOf(const QString &id) override { return {}; }
    void resetPending() override { }
    // The default argument is repeated because defaults are taken from the static type of the
    // object in the call. Without it, a call through this class with no argument would not
    // compile. setCoach() repeats its default for the same reason.
    void clearBallots(bool pending = false) override { }
    void setCoach(const QString &text, CoachKind kind, bool popup = true) override { }
    void coachShown(const QString &text) override { }
    void actionCoachCleared() override { }
    // A null pointer, not an empty map. A fake whose test has code reading the index must override
    // this.
    std::shared_ptr<const JsonMap> index() override { return {}; }
    // A null JSON value, which is neither an empty object nor an empty array.
    ordered_json sets() override { return {}; }
    void adoptRows(
        std::shared_ptr<JsonMap> rows, const magic_name_indexes::MagicIndexTables *tables, int version) override
    {
    }
    void adoptSets(ordered_json s) override { }
    void buildTitleIndex(const JsonMap &rows) override { }
    void adoptDelta(const std::vector<JsonMap::Entry> &rows, const std::optional<QSet<QString>> &baseKeys) override { }
    std::optional<CardResult> fromIndex(const QString &set, const QString &cn, const QString &lang) override
    {
        return {};
    }
    int maxPlainCn(const QString &set) override { return {}; }
    void packsChanged() override { }
    void pricesChanged() override { }
    // Returns an empty std::function. Calling that would throw std::bad_function_call, so a test
    // whose code calls the result has to override this.
    std::function<void()> langPacksChanged() override { return {}; }
    std::optional<StampData> stampData() override { return {}; }
    void setStampData(std::optional<StampData> data) override { }
    void putFinishFamily(const std::vector<CardResult> &rows) override { }
    QString titleName() override { return {}; }
    bool mtgWide() override { return {}; }
    FrameRect aimBox() override { return {}; }
    qint64 titleWaitedMs(qint64 nowMs) override { return {}; }
    bool titleWaitHolds(bool severalNames, qint64 nowMs, bool titleHeld) override { return {}; }
    QString heldPokemonTitle() override { return {}; }
    bool nameAgreed(const QString &cardId) override { return {}; }
    void engageEyes() override { }
    void dispose() override { }
    // The same object on every call, so what a listener connects to is what a derived fake emits
    // on. Nothing in this class emits.
    ScanUpdates &events() override { return updates; }
    // QCoro tasks start running at once, so this one is already finished when the caller gets it,
    // and awaiting it does not wait for the event loop. A fake that must show a read in progress
    // has to suspend in its own override.
    QCoro::Task<FrameReadAnswer> readFrame(ScanFrame, qint64, QString) override { co_return FrameReadAnswer {}; }
    QCoro::Task<void> fetchFlagPixels() override { co_return; }
    QCoro::Task<void> closeEyes() override { co_return; }
    void landed(const LandedArgs &) override { }
    void resetEvidence() override { }
    void resetFoilProof() override { }
    void resetStampProof() override { }
    void commitUsing(
        const QStringList &clues, const std::optional<QString> &anchor, const std::optional<QString> &) override
    {
    }
    qint64 noteSameCard() override { return {}; }
    std::optional<std::vector<CardResult>> pickRows(const QString &id) override { return {}; }
    FinishFamilyCache &finishFamily() override { return family; }
    QString ocrText() override { return {}; }
    QString trace() override { return {}; }
    std::optional<PackReadAttempt> packAttempt() override { return {}; }
    std::optional<int> releaseYearOf(const QString &) override { return {}; }
    int foilLastFrames() override { return {}; }
    bool foilLastAscii() override { return {}; }
    std::optional<QString> finishFor(const CardResult &, qint64, const QString &, const ReleaseYear &) override
    {
        return {};
    }
    std::optional<int> familyRowFor(const QList<CardResult> &, qint64, const QString &, const ReleaseYear &) override
    {
        return {};
    }
    // No answer is different from false here: nullopt says nothing about the print, while false
    // would state that it is not foil.
    std::optional<bool> printedFoil(const CardResult &, qint64, const QString &, const ReleaseYear &) override
    {
        return {};
    }
};

// An engine that keeps what the page hands it and counts its rearms.
class PageTestEngine final : public NullScanEngine {
public:
    // Goes up by one for each rearmForScan() and is not reset here, so a test interested in one
    // step compares it with the count from before that step.
    int rearms = 0;
    // Empty until the first zoom, so a zoom ending at 0 can be told from no zoom. A later call
    // replaces the value.
    std::optional<qint64> userZoomUntil;
    // Kept for the test to look at, not served back: index() still answers null and sets() a null
    // JSON after an adoption. The shared pointer keeps the rows alive even when the page drops its
    // own.
    std::shared_ptr<JsonMap> adopted;
    ordered_json adoptedSets;

    void rearmForScan() override { ++rearms; }
    void userZoom(qint64 untilMs) override { userZoomUntil = untilMs; }
    void adoptRows(
        std::shared_ptr<JsonMap> rows, const magic_name_indexes::MagicIndexTables *tables, int version) override
    {
        // The tables and the version are dropped, so a test can check which rows came but not what
        // came with them. A second adoption replaces the first.
        adopted = std::move(rows);
    }
    void adoptSets(ordered_json s) override { adoptedSets = std::move(s); }
};
#pragma GCC diagnostic pop

}  // namespace tandrel::test
