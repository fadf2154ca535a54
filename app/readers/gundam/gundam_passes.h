// The Gundam name-plate and effect-text passes of the scan engine: the second looks that run once a
// Gundam frame's printed code has answered a question, been refused by the plate, or failed.
#pragma once

#include "app/model/card/card_result.h"
#include "app/model/json/packed_map_view.h"
#include "app/model/layouts/ocr_mask.h"
#include "app/readers/gundam/gundam_name.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tandrel {

// One pack row with its code.
struct SpRow {
    QString code;
    nlohmann::ordered_json row;
};

// Whether the effect text that picked a code also picks it against the whole pack.
struct PackWideConfirm {
    bool wins = false;
    // The code the text named instead, if any.
    std::optional<QString> winner;
    QString note;
};

// The verifier's effect-text answer over a list of rows: one card, 2 to 4 choices, or nothing.
struct GundamEffectVerdict {
    std::optional<int> card;
    QList<int> choices;
    // 1 for an unclear single fit, the fit count for a text too generic to list.
    int fits = 0;
    QString note;
};

// The name pass's decision on one effect text over a family of codes.
struct EffectDecision {
    std::optional<int> pick;
    QList<int> survivors;
    bool scored = false;
    QString trace;
    QString note;
};

// A card answer (which may be a question) or none, and the text it was read from.
using GundamPassResult = std::pair<std::optional<CardResult>, std::optional<QString>>;

// The verifier over rows, given the joined effect text and its mask (all other clues empty); none
// when the Gundam clue spec has no effect spine.
using GundamVerify = std::function<std::optional<GundamEffectVerdict>(
    const QString &text, const ClueMask &mask, const std::vector<nlohmann::ordered_json> &rows)>;

// The question wordings the passes use.
enum class GundamTells { artGroup, versions, textPrint };

// What the passes need of the scan engine that owns them. The engine implements it; tests script it.
// Every method runs on the engine's thread.
class GundamPassHost {
public:
    virtual ~GundamPassHost() = default;

    // Expires with the engine; a read that outlives it finds it gone.
    virtual std::weak_ptr<const int> life() const = 0;
    // Whether the engine is still open.
    virtual bool open() const = 0;
    // Changes whenever the engine starts on another card.
    virtual int cardEpoch() const = 0;
    virtual QString game() const = 0;
    virtual qint64 nowMs() const = 0;
    virtual void log(const QString &line) = 0;
    // The trace text of the current read.
    virtual QString trace() const = 0;
    virtual void setTrace(const QString &text) = 0;
    // The frame's OCR text.
    virtual QString frameText() const = 0;

    // The Gundam pack's card map; null when the pack is not loaded.
    virtual std::shared_ptr<const JsonMap> gundamPack() const = 0;
    virtual bool hasKeptFrame() const = 0;
    virtual bool hasEffectSpine() const = 0;
    // The kept frame's share of strong-edge cells; none without an edge grid.
    virtual std::optional<double> keptStrongShare() const = 0;
    // For every code of the map whose rows carry a "txt" mask, the code and the row of its most
    // frequent mask; parallel lists.
    virtual std::pair<QStringList, std::vector<nlohmann::ordered_json>> effectIndexOf(
        const std::shared_ptr<const JsonMap> &cards)
        = 0;
    virtual std::optional<GundamEffectVerdict> verifyEffect(
        const QString &text, const ClueMask &mask, const std::vector<nlohmann::ordered_json> &rows)
        = 0;

    // This frame's name plate, read by the band reader; none without one.
    virtual QCoro::Task<std::optional<GundamNameRead>> readPlate() = 0;
    // The plate read of this frame, if the resolve step made one.
    virtual std::optional<GundamNameRead> framePlate() const = 0;
    // The plate kept from an earlier frame of the same card, while it holds.
    virtual std::optional<GundamNameRead> keptPlate() = 0;
    // The effect box of the kept frame read as a reticle crop: the upright lines joined with single
    // spaces; none when the crop cannot be cut or the read failed.
    virtual QCoro::Task<std::optional<QString>> readEffectCrop() = 0;
    // A reader of the effect text from the frame's whole-card read, or an empty function when the
    // frame has none.
    virtual std::function<QCoro::Task<std::optional<QString>>()> cardReadEffect() = 0;

    virtual std::optional<std::vector<CardResult>> askRows(const QString &id) const = 0;
    virtual void setAskRows(const QString &id, std::vector<CardResult> rows) = 0;
    // The choice ids of the question that the read itself named; none when none were stored.
    virtual std::optional<QSet<QString>> asReadOf(const QString &id) const = 0;
    virtual void setAsRead(const QString &id, QSet<QString> ids) = 0;
    virtual QString tells(GundamTells kind, int count) const = 0;

    virtual double cameraZoom() const = 0;
    virtual bool cameraUp() const = 0;
    virtual void sendZoom(double zoom, const QString &reason) = 0;
};

class GundamPasses final {
public:
    // Without a host every pass answers none.
    explicit GundamPasses(std::shared_ptr<GundamPassHost> host = {});

    // The name pass: the effect text picks among the codes the plate names. Without `read` the pass
    // reads the plate itself; a strict pass answers a single pick only when it wins the whole pack.
    QCoro::Task<std::optional<GundamPassResult>> gundamNamePass(
        std::optional<GundamNameRead> read = std::nullopt, bool strict = false);
    // Cuts a question raised from a printed code to the choices the plate names.
    QCoro::Task<GundamPassResult> filterGundamAsk(GundamPassResult result, GundamNameRead read);
    // The entry when a Gundam frame gave no card: arms the effect lane, then the name pass, then the
    // effect pass.
    QCoro::Task<std::optional<GundamPassResult>> maybeGundamEffectPass(std::optional<QString> codeText);
    // The card from its effect text alone, against every text of the pack.
    QCoro::Task<std::optional<GundamPassResult>> gundamEffectPass();

    // The verifier's effect answer over the whole effect index; none for text without a mask or an
    // empty index.
    std::optional<GundamEffectVerdict> gdEffectVerdict(
        const QString &text, const std::shared_ptr<const JsonMap> &cards);

    CardResult spCardResult(const SpRow &row) const;
    CardResult gundamArtPick(const QString &askId, std::vector<CardResult> choices);
    void ensureGdTextIndex(const std::shared_ptr<const JsonMap> &cards);
    std::function<QCoro::Task<std::optional<QString>>()> cardReadEffect();

    const std::shared_ptr<GundamPassHost> &host() const { return _host; }
    const QStringList &effectCodes() const { return _effectCodes; }
    const std::vector<nlohmann::ordered_json> &effectRows() const { return _effectRows; }

    // When the last zoom-out request went out. The user's own zoom sets it ahead (now + 30 s), which
    // holds requests back until then.
    void setLastZoomAt(qint64 atMs) { _lastZoomAt = atMs; }
    std::optional<qint64> lastZoomAt() const { return _lastZoomAt; }
    // Consecutive Gundam frames without a code; the engine zeroes it on an answer.
    int codelessFrames = 0;

private:
    // The effect text: the whole-card reader first when there is one, then the crop. `refusal` gives
    // none when a whole-card text stands, else what it read as (for the log). None when nothing read.
    QCoro::Task<std::optional<QString>> readEffectText(
        QString lane, std::function<std::optional<QString>(const QString &joined)> refusal);
    EffectDecision decideEffect(const QString &text, const QList<SpRow> &family, bool strict);

    std::shared_ptr<GundamPassHost> _host;
    QStringList _effectCodes;
    std::vector<nlohmann::ordered_json> _effectRows;
    std::weak_ptr<const JsonMap> _effectIndexPack;
    bool _effectIndexBuilt = false;
    std::optional<qint64> _lastZoomAt;
};

namespace gundam_name {

// A name that names more than 8 codes is too wide to ask about.
bool gundamNameFamilyTooWide(qsizetype codes);
// Whether `code`, picked from a family by its effect text, also wins the text against every code of
// the effect index (`codes` and `rows` parallel), checked by `verify`.
PackWideConfirm confirmFamilyPackWide(const GundamVerify &verify, const QString &code, const QStringList &codes,
    const std::vector<nlohmann::ordered_json> &rows, const QString &text, const ClueMask &mask);

}  // namespace gundam_name
}  // namespace tandrel
