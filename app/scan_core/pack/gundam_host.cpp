// The scan core's side of the Gundam passes.
#include "app/scan_core/pack/gundam_host.h"

#include "app/identify/clue/clue_verify_lanes.h"
#include "app/model/layouts/clue_specs.h"
#include "app/packs/build/pack_clues.h"
#include "app/packs/install/game_packs.h"
#include "app/platform/core/clock.h"
#include "app/scan_core/frame/aim_geometry.h"
#include "app/scan_core/frame/frame_crops.h"
#include "app/scan_core/read/band_reads.h"
#include "app/scan_core/read/read_text.h"
#include "app/scan_core/worker/ask_copy.h"
#include "app/scan_core/worker/scan_core.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// Null when the game has no clue spec or the spec yields no spine. hasEffectSpine and verifyEffect
// both ask here, so they cannot disagree on whether effect text can be matched.
const SpineSpec *gundamEffectSpine()
{
    const ClueSpec *spec = clue_specs::specOf(u"gundam"_s);
    return spec ? spec->spineFor() : nullptr;
}

}  // namespace

// The pack, clue and lane sources ask GamePacks on each call instead of keeping a copy, so a pack
// change shows without rebuilding the host. The plate sources and _core refer to the core itself,
// so the host must not be used after the core is gone.
ScanGundamHost::ScanGundamHost(ScanCore &core)
    : pack([] { return std::shared_ptr<const JsonMap>(GamePacks::instance().cardMapOf(u"gundam"_s)); })
    , clues([] { return GamePacks::instance().cluesOf(u"gundam"_s); })
    , disabledLanes([] { return GamePacks::instance().disabledLanesOf(u"gundam"_s); })
    , framePlateRead([&core] { return core.read.gundamName; })
    , plateReader([&core] {
        // The token is taken when the read starts. The check handed to the band reader tests it
        // before core.active, because the read can resume after the core has ended and the
        // reference would then dangle.
        const std::weak_ptr<const int> life = core.lifeToken();
        return core.bands().gundamName([&core, life] { return !life.expired() && core.active; });
    })
    , keptPlateRead([&core] { return core.bands().keptGundamPlate(); })
    , _core(core)
{
}

std::weak_ptr<const int> ScanGundamHost::life() const
{
    return _core.lifeToken();
}
bool ScanGundamHost::open() const
{
    return _core.active;
}
int ScanGundamHost::cardEpoch() const
{
    return _core.context.epoch;
}
QString ScanGundamHost::game() const
{
    return _core.context.game;
}
qint64 ScanGundamHost::nowMs() const
{
    return Clock::current().nowMs();
}

void ScanGundamHost::log(const QString &line)
{
    // An empty std::function throws when called, so without a log sink the line is dropped.
    if (_core.log)
        _core.log(line);
}

QString ScanGundamHost::trace() const
{
    return _core.context.trace;
}
void ScanGundamHost::setTrace(const QString &text)
{
    _core.context.trace = text;
}
QString ScanGundamHost::frameText() const
{
    return _core.context.ocrText;
}
std::shared_ptr<const JsonMap> ScanGundamHost::gundamPack() const
{
    return pack ? pack() : nullptr;
}
bool ScanGundamHost::hasKeptFrame() const
{
    return _core.kept.frame.has_value();
}
bool ScanGundamHost::hasEffectSpine() const
{
    return gundamEffectSpine() != nullptr;
}

std::optional<double> ScanGundamHost::keptStrongShare() const
{
    // No edges for the kept frame gives nullopt, which keeps "not measured" apart from a measured
    // share of 0.
    if (!_core.kept.edges)
        return std::nullopt;
    return _core.kept.edges->strongShare;
}

std::pair<QStringList, std::vector<nlohmann::ordered_json>> ScanGundamHost::effectIndexOf(
    const std::shared_ptr<const JsonMap> &cards)
{
    if (!cards || !clues)
        return {};
    // clues() returns a temporary that ends with this statement; the shared pointer keeps the
    // index alive until it is copied into the result.
    const std::shared_ptr<const PackClues::GdTextIndex> index = clues().gdTextIndex(cards);
    if (!index)
        return {};
    return *index;
}

std::optional<GundamEffectVerdict> ScanGundamHost::verifyEffect(
    const QString &text, const ClueMask &mask, const std::vector<nlohmann::ordered_json> &rows)
{
    const SpineSpec *spine = gundamEffectSpine();
    // Nullopt means only that there is no spine to match with. Once matching runs, its outcome
    // comes back as a verdict, whatever it found.
    if (!spine)
        return std::nullopt;
    ReadClues read;
    read.text = text;
    read.mask = mask;
    // An unset clue source falls back to empty clues and an unset lane source to an empty set,
    // which switches no lane off.
    const ClueVerification verification = clue_verify::verifyCandidates(clues ? clues() : PackClues(),
        disabledLanes ? disabledLanes() : QSet<QString>(), u"gundam"_s, read, rows, *spine);
    const EffectResolution resolution = clue_verify::resolveByEffect(verification, int(rows.size()));
    return GundamEffectVerdict {resolution.card, resolution.choices, resolution.fits, resolution.note};
}

QCoro::Task<std::optional<GundamNameRead>> ScanGundamHost::readPlate()
{
    if (!plateReader)
        co_return std::nullopt;
    auto reading = plateReader();
    co_return co_await std::move(reading);
}

std::optional<GundamNameRead> ScanGundamHost::framePlate() const
{
    return framePlateRead ? framePlateRead() : std::nullopt;
}

std::optional<GundamNameRead> ScanGundamHost::keptPlate()
{
    return keptPlateRead ? keptPlateRead() : std::nullopt;
}

QCoro::Task<std::optional<QString>> ScanGundamHost::readEffectCrop()
{
    // Reads the aim's effect box out of the kept frame, not the current one. A failed read stays
    // nullopt, so callers can tell it from text that joins to an empty string.
    auto reading = _core.bands().readKeptBox(_core.aim().effectBox());
    const std::optional<RecognizedText> text = co_await std::move(reading);
    if (!text)
        co_return std::nullopt;
    co_return read_text::joinLines(*text);
}

std::function<QCoro::Task<std::optional<QString>>()> ScanGundamHost::cardReadEffect()
{
    // There are two levels here: the source may be unset, or it may hand back an empty function.
    // Both reach the caller as an empty function, which must be tested before it is called.
    return cardReader ? cardReader() : std::function<QCoro::Task<std::optional<QString>>()>();
}

std::optional<std::vector<CardResult>> ScanGundamHost::askRows(const QString &id) const
{
    return _core.vote.pickRows(id);
}

void ScanGundamHost::setAskRows(const QString &id, std::vector<CardResult> rows)
{
    _core.vote.setPickRows(id, std::move(rows));
}

std::optional<QSet<QString>> ScanGundamHost::asReadOf(const QString &id) const
{
    QSet<QString> ids = _core.vote.pickAsReadOf(id);
    // An empty set is reported as nullopt, so setting an empty set reads back the same as having
    // none.
    if (ids.isEmpty())
        return std::nullopt;
    return ids;
}

void ScanGundamHost::setAsRead(const QString &id, QSet<QString> ids)
{
    _core.vote.setPickAsRead(id, std::move(ids));
}

QString ScanGundamHost::tells(GundamTells kind, int count) const
{
    switch (kind) {
    case GundamTells::artGroup:
        return askTells(AskCopy::artGroupCard, count);
    case GundamTells::versions:
        return askTells(AskCopy::gameVersions, count);
    case GundamTells::textPrint:
        // textPrint leaves the switch for the shared return below, which also gives the function a
        // result for a value outside the enum. With no default label, compilers can warn when a
        // new kind is not handled.
        break;
    }
    return askTells(AskCopy::textPrint, count);
}

double ScanGundamHost::cameraZoom() const
{
    return _core.camera.zoom;
}
bool ScanGundamHost::cameraUp() const
{
    return _core.camera.cameraUp;
}

void ScanGundamHost::sendZoom(double zoom, const QString &reason)
{
    // This only emits a request. Nothing here writes the camera's zoom, so cameraZoom keeps
    // returning the value the core holds.
    _core.updates.emitUpdate(ZoomRequest {zoom, reason});
}

}  // namespace tandrel
