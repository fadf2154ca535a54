// Title band reads and the name lines of a frame.
#include "app/scan_core/read/band_reads.h"

#include "app/identify/narrow/narrow_patience.h"
#include "app/model/layouts/clue_specs.h"
#include "app/model/layouts/clue_verify_names.h"
#include "app/packs/install/game_packs.h"
#include "app/platform/core/clock.h"
#include "app/readers/gundam/gundam_name_index.h"
#include "app/recognition/core/ocr_text.h"
#include "app/scan_core/frame/aim_geometry.h"
#include "app/scan_core/frame/crop_zones.h"
#include "app/scan_core/frame/frame_crops.h"
#include "app/scan_core/frame/frame_door.h"
#include "app/scan_core/frame/frame_resolve.h"
#include "app/scan_core/frame/resolve_steps.h"
#include "app/scan_core/read/read_text.h"
#include "app/scan_core/worker/scan_core.h"

#include <QElapsedTimer>

#include <algorithm>

namespace tandrel {

using namespace Qt::Literals::StringLiterals;

namespace {

// The same camera image: the same size and the same plane buffers.
bool sameFrame(const ScanFrame &a, const ScanFrame &b)
{
    // The plane counts must match before the loop below, because it uses an index of `a` to read
    // the planes of `b`.
    if (a.width != b.width || a.height != b.height || a.planes.size() != b.planes.size())
        return false;
    // Buffer addresses and lengths are compared, not pixels, so the cost does not grow with the
    // image. Equal pictures in different buffers count as different frames and lead to a fresh
    // read.
    for (std::size_t i = 0; i < a.planes.size(); ++i)
        if (a.planes[i].bytes.constData() != b.planes[i].bytes.constData()
            || a.planes[i].bytes.size() != b.planes[i].bytes.size())
            return false;
    return true;
}

QString score(double value)
{
    return QString::number(value, 'f', 2);
}

// Whether a read begun under `epoch` may still land: the core lives, is active and has not changed game.
bool stillCurrent(const std::weak_ptr<const int> &life, const ScanCore &core, int epoch)
{
    // The token is tested first, and the short circuit matters: once it has expired, `core` may
    // refer to a destroyed object and its fields must not be read.
    return !life.expired() && core.active && core.context.epoch == epoch;
}

}  // namespace

void GundamPlateKeep::remember(const GundamNameRead &read, bool moved, int epoch, int motions, qint64 nowMs)
{
    // A refused read leaves an earlier kept plate in place; only `recall` drops one.
    if (moved || !read.filters())
        return;
    _read = read;
    _epoch = epoch;
    _motions = motions;
    _keptAt = nowMs;
}

// Gives back the kept plate only for the same epoch, the same motion count and an age from 0 to
// `kHoldMs`, both ends included. A clock that stepped back gives a negative age and counts as
// stale.
std::optional<GundamNameRead> GundamPlateKeep::recall(int epoch, int motions, qint64 nowMs)
{
    const qint64 age = nowMs - _keptAt;
    if (_read && epoch == _epoch && motions == _motions && age >= 0 && age <= kHoldMs)
        return _read;
    // One failed recall drops the plate for good, so returning to the old epoch or motion count
    // does not bring it back.
    _read.reset();
    return std::nullopt;
}

// Both sides of the keep ask this: `gundamNameOfPlate` before it stores a plate and
// `keptGundamPlate` before it recalls one.
bool BandReads::gundamKeepLive()
{
    FrameDoor &door = _core.door();
    return !door.stareOff() && door.stare().hasVerdict();
}

std::optional<GundamNameRead> BandReads::keptGundamPlate()
{
    if (!gundamKeepLive())
        return std::nullopt;
    return plateKeep.recall(_core.context.epoch, _core.door().stare().motions(), Clock::current().nowMs());
}

// Picks one source in a fixed order: the resolved title for games whose names are a vocabulary,
// then the zone read, then the whole card. Without a zone read or a whole-card read the list is
// empty, even if a title is held.
std::vector<LineConf> BandReads::narrowNameLines() const
{
    const FrameRead &read = _core.read;
    if (!read.zoneRead && !read.wholeCard)
        return {};
    if (crop_zones::nameIsVocabulary(_core.context.game))
        return vocabularyTitle();
    if (read.zoneRead)
        return read.zoneRead->nameLines;
    // The whole-card read is certain to be set here: the first check returned when both reads were
    // missing, and the zone read has just been handled.
    std::vector<LineConf> out;
    for (const WholeCardLine &line : read.wholeCard->nameLines())
        out.push_back(LineConf {line.text, line.mean, line.min, std::nullopt});
    return out;
}

std::vector<LineConf> BandReads::vocabularyTitle() const
{
    const FrameRead &read = _core.read;
    // `pokemonTitle` clears this text when no name matched, so an unmatched title yields no line.
    if (read.pokemonTitleText.isEmpty())
        return {};
    LineConf line;
    // An exact match passes on the name from the index; a looser match passes on the line it was
    // found on. The confidence comes from the line as read in both cases, and stays unset when no
    // such line was found.
    line.text = read.pokemonTitleHeld ? read.titleName : read.pokemonTitleText;
    if (read.pokemonTitleLine) {
        line.mean = read.pokemonTitleLine->mean;
        line.min = read.pokemonTitleLine->min;
    }
    return {line};
}

// Gets the title lines from the zone read, from the lines kept for this frame, or from a new band
// read, then matches them against the name index. The result is the text as read, not the matched
// name; the match goes into the fields of `core->read`.
QCoro::Task<std::optional<QString>> BandReads::pokemonTitle()
{
    ScanCore *core = &_core;
    const std::weak_ptr<const int> life = core->lifeToken();
    // Taken before any wait, so that a change of game during the read shows up as a different
    // number afterwards.
    const int epoch = core->context.epoch;
    std::optional<QStringList> lines;
    if (core->read.zoneRead) {
        lines = read_text::titleLinesOfConfs(core->read.zoneRead->nameLines);
    } else {
        if (!core->kept.frame) {
            core->log(u"title: NO FRAME (stream image null at solve time)"_s);
            co_return std::nullopt;
        }
        const std::optional<FrameRect> box = core->aim().titleBox(core->camera.aspect);
        if (!box) {
            core->log(u"title: NO BOX (name plate off-frame)"_s);
            co_return std::nullopt;
        }
        KeptFrame &kept = core->kept;
        // Kept lines are reused only if both the title box and the image are unchanged, since a
        // moved box would cut out another part of the same image.
        if (kept.titleFrame && kept.titleBox == box && sameFrame(*kept.titleFrame, *kept.frame)) {
            lines = kept.titleLines;
        } else {
            // A copy is needed because the kept frame may be replaced during the wait. The same
            // copy is stored afterwards, so the lines stay paired with the image they came from.
            const ScanFrame frame = *kept.frame;
            auto reading = titleBand(frame);
            lines = co_await std::move(reading);
            if (!stillCurrent(life, *core, epoch))
                co_return std::nullopt;
            core->kept.titleFrame = frame;
            core->kept.titleBox = box;
            // A failed read is stored as well: a null here stops the same frame and box from being
            // read again.
            core->kept.titleLines = lines;
        }
    }
    // A usable result needs at least two entries, the joined text and one line of the band, so a
    // list of one counts as empty.
    if (!lines || lines->size() < 2) {
        core->log(u"title: EMPTY ("_s + (lines ? u"no lines"_s : u"read returned null"_s) + u")"_s);
        co_return std::nullopt;
    }
    const QStringList bandLines = lines->mid(1);
    const QString text = clue_verify::titleReadText(bandLines);
    if (text.isEmpty()) {
        core->log(u"title: EMPTY after the evolution cut ("_s + QString::number(bandLines.size()) + u" lines)"_s);
        co_return std::nullopt;
    }
    core->log(u"title: read=\""_s + QString(text).replace(u'\n', u" | "_s) + u"\""_s);

    const std::shared_ptr<const PackedCards> cards = GamePacks::instance().cardMapOf(core->context.game);
    if (cards) {
        NameIndexes &names = core->steps().names;
        names.ensurePokemon(cards);
        // Without cards or an index the name fields keep their earlier values, and the read text
        // is still returned.
        if (const std::shared_ptr<const PackNameIndex> &index = names.pokemon()) {
            const PackNameRead found
                = pack_name_index::resolvePackName(text.split(u'\n'), *index, clue_verify::titlePlate);
            FrameRead &read = core->read;
            // The four fields are written together, so a read without a match also wipes the title
            // of an earlier one. Held means that a name was found and that it was exact.
            read.titleName = found.name.value_or(QString());
            read.pokemonTitleHeld = found.name && found.exact;
            read.pokemonTitleText = found.name ? found.line : QString();
            read.pokemonTitleLine = found.name ? titleConfOf(found) : std::nullopt;
            core->log(u"title: name="_s + found.name.value_or(u"NONE"_s) + u" score="_s + score(found.score)
                + u" run="_s + score(found.runnerUp) + (found.name && found.exact ? u" exact"_s : QString())
                + u" on \""_s + found.line + u"\""_s);
        }
    }
    co_return text;
}

QCoro::Task<std::optional<QStringList>> BandReads::titleBand(ScanFrame frame)
{
    ScanCore *core = &_core;
    // A whole card read from this very frame already holds its name lines.
    if (core->read.wholeCard && core->kept.frame && sameFrame(frame, *core->kept.frame))
        co_return whole_card::titleBandLines(core->read.wholeCard->nameLines());
    const std::optional<FrameRect> box = core->aim().titleBox(core->camera.aspect);
    if (!box)
        co_return std::nullopt;
    auto reading = readBox(std::move(frame), *box);
    const std::optional<RecognizedText> text = co_await std::move(reading);
    // `_readCrop` gives text only while the core is alive, active and in the same epoch. This null
    // check therefore also guards the use of `core` below.
    if (!text)
        co_return std::nullopt;
    // Filled for `confOfLine`, which looks up confidences by line text. If two lines read the
    // same, the later one replaces the earlier.
    for (const LineConf &line : read_text::lineConfsOf(*text))
        core->read.lineByText.insert(line.text, line);
    co_return read_text::titleLinesOf(*text);
}

// `cropped` says whether the box gave a crop; `ms` is the reading time.
struct BandReads::CropRead {
    bool cropped = false;
    std::optional<RecognizedText> text;
    qint64 ms = 0;
};

QCoro::Task<BandReads::CropRead> BandReads::_readCrop(ScanFrame frame, ReticleOptions options)
{
    ScanCore *core = &_core;
    const std::weak_ptr<const int> life = core->lifeToken();
    const int epoch = core->context.epoch;
    std::optional<InputImage> crop = core->crops().reticle(frame, core->camera.rotation, options);
    // A missing crop returns before the OCR is started, with `cropped` false. This lets a caller
    // tell a box that is off the frame from a read that failed.
    if (!crop)
        co_return CropRead {};
    // The shared pointer is held locally so that the reader outlives the wait even if the core
    // goes away.
    const std::shared_ptr<OcrEyes> eyes = core->eyesShared();
    QElapsedTimer watch;
    watch.start();
    auto reading = eyes->processImage(std::move(*crop));
    OcrOutcome<RecognizedText> outcome = co_await std::move(reading);
    CropRead read {.cropped = true, .text = std::nullopt, .ms = watch.elapsed()};
    // A late result loses its text but keeps `cropped` true. For example, a read begun in epoch 4
    // that ends in epoch 5 returns its time and no text.
    if (stillCurrent(life, *core, epoch) && outcome.ok())
        read.text = std::move(*outcome.value);
    co_return read;
}

QCoro::Task<std::optional<RecognizedText>> BandReads::readBox(ScanFrame frame, FrameRect box)
{
    ReticleOptions options;
    options.box = box;
    options.keepCrop = false;
    // Everything needed from the core is copied before the wait; afterwards only the local result
    // is used.
    options.native = _core.camera.native;
    auto reading = _readCrop(std::move(frame), options);
    CropRead read = co_await std::move(reading);
    co_return std::move(read.text);
}

QCoro::Task<std::optional<RecognizedText>> BandReads::readKeptBox(FrameRect box)
{
    if (!_core.kept.frame || !_core.active)
        co_return std::nullopt;
    auto reading = readBox(*_core.kept.frame, box);
    co_return co_await std::move(reading);
}

QCoro::Task<std::optional<QStringList>> BandReads::keptTitleBand()
{
    if (!_core.kept.frame)
        co_return std::nullopt;
    const ScanFrame frame = *_core.kept.frame;
    auto reading = titleBand(frame);
    const std::optional<QStringList> lines = co_await std::move(reading);
    // The first entry is every line joined; the band's own lines follow it.
    if (!lines)
        co_return std::nullopt;
    // Null means that the band could not be read, while a result with only the joined entry gives
    // an empty list.
    co_return lines->mid(1);
}

// A name can span two lines. Both must then have a known confidence, or there is no result at all,
// since half a title would pass for the whole.
std::optional<LineConf> BandReads::titleConfOf(const PackNameRead &read) const
{
    const std::optional<LineConf> first = confOfLine(read.raw.isEmpty() ? read.line : read.raw);
    if (read.nextRaw.isEmpty())
        return first;
    const std::optional<LineConf> second = confOfLine(read.nextRaw);
    if (!first || !second)
        return std::nullopt;
    LineConf both;
    both.text = first->text + u" "_s + second->text;
    // The weaker line decides: means of 0.9 and 0.7 give 0.7. If either line lacks the value, it
    // stays unset.
    if (first->mean && second->mean)
        both.mean = std::min(*first->mean, *second->mean);
    if (first->min && second->min)
        both.min = std::min(*first->min, *second->min);
    return both;
}

std::optional<LineConf> BandReads::confOfLine(const QString &text) const
{
    const QHash<QString, LineConf> &byText = _core.read.lineByText;
    if (auto found = byText.constFind(text); found != byText.constEnd())
        return *found;
    // The second pass trims only the stored keys, so " Mew " is found for "Mew". The text passed
    // in must already be trimmed to match here.
    for (auto it = byText.constBegin(); it != byText.constEnd(); ++it)
        if (it.key().trimmed() == text)
            return *it;
    return std::nullopt;
}

QCoro::Task<std::optional<GundamNameRead>> BandReads::gundamName(std::function<bool()> live)
{
    ScanCore *core = &_core;
    const std::shared_ptr<const PackedCards> cards = GamePacks::instance().cardMapOf(u"gundam"_s);
    if (!cards || !core->kept.frame || !clue_specs::specOf(u"gundam"_s))
        co_return std::nullopt;
    const Stare &stare = core->door().stare();
    // The epoch, motion count and disturbance are captured before the OCR wait, so the plate is
    // later kept under the state in which its read began.
    const PlatePass pass {core->context.epoch, stare.motionsAtPass(), stare.disturbedAtPass()};

    std::optional<RecognizedText> text;
    qint64 ms = 0;
    if (core->read.wholeCard) {
        // The whole-card read carries no name field of its own yet: there is no plate to resolve.
        co_return std::nullopt;
    } else if (!core->read.zoneRead) {
        ReticleOptions options;
        options.box = core->aim().nameBox();
        options.keepCrop = false;
        options.native = core->camera.native;
        options.budget = 1'550'000;
        auto reading = _readCrop(*core->kept.frame, options);
        CropRead read = co_await std::move(reading);
        if (!read.cropped) {
            core->log(u"name: NO BOX (name plate off-frame)"_s);
            co_return std::nullopt;
        }
        // The text is tested first, so `live` is asked only about a read that produced something.
        if (!read.text || !live())
            co_return std::nullopt;
        ms = read.ms;
        text = std::move(read.text);
    } else if (std::optional<GundamNameRead> kept = core->resolve().keptName()) {
        core->read.gundamName = kept;
        co_return kept;
    }

    QStringList lines;
    // No text here means that the zone read is set: the branches above either returned or filled
    // `text`. The reading time then stays 0.
    if (!text) {
        for (const LineConf &line : core->read.zoneRead->nameLines)
            lines.append(line.text);
    } else {
        for (const TextLine &line : read_text::uprightLines(*text))
            lines.append(line.text);
    }
    const QString plate = text ? text->text : lines.join(u'\n');
    // A Japanese plate gives no name before the index is built for it.
    if (ocr_text::hasCjk(plate)) {
        core->log(u"gundam name pass: the plate reads Japanese -- no name"_s);
        co_return std::nullopt;
    }
    NameIndexes &names = core->steps().names;
    // The index has to be ensured before it is fetched, and it can still be null afterwards.
    names.ensureGundam(cards);
    const std::shared_ptr<const GundamNameIndex> index = names.gundam();
    if (!index)
        co_return std::nullopt;
    co_return gundamNameOfPlate(lines, plate, ms, *index, pass);
}

std::optional<GundamNameRead> BandReads::gundamNameOfPlate(
    const QStringList &lines, const QString &plate, qint64 ms, const GundamNameIndex &index, const PlatePass &pass)
{
    ScanCore &core = _core;
    if (ocr_text::hasCjk(plate)) {
        core.log(u"gundam name pass: the plate reads Japanese -- no name"_s);
        return std::nullopt;
    }
    const GundamNameRead read = gundam_name::resolveGundamName(lines, index);
    // Without a name nothing is stored: the frame's earlier name, the evidence and the kept plate
    // stay as they were.
    if (!read.name) {
        core.log(u"gundam name pass: ocr=%1ms lines=%2 → no name (best %3 on \"%4\")%5"_s.arg(ms)
                     .arg(lines.size())
                     .arg(score(read.score), read.line.value_or(QString()), read.skippedNote()));
        return std::nullopt;
    }
    core.evidence.see(u"field:gundam:name"_s);
    core.read.gundamName = read;
    // The plate outlives this frame only if the epoch is still the one the pass began in. The name
    // set on the current read above does not depend on that.
    if (core.context.epoch == pass.epoch && gundamKeepLive())
        plateKeep.remember(read, pass.moved, pass.epoch, pass.motions, Clock::current().nowMs());
    const QString match
        = read.exact ? u"exact"_s : u"score %1 runner %2"_s.arg(score(read.score), score(read.runnerUp));
    const qsizetype n = read.codes.size();
    // `arg` fills the lowest remaining placeholder first, so the order of these calls must follow
    // the numbers in the text.
    core.log(u"gundam name pass: ocr=%1ms → \"%2\" %3 from \"%4\" (%5 %6)%7"_s.arg(ms)
                 .arg(*read.name, match, read.line.value_or(QString()))
                 .arg(n)
                 .arg(n == 1 ? u"printing"_s : u"printings"_s, read.skippedNote()));
    // `keepName` dereferences the zone read without a check of its own, so it may be called only
    // when there is one.
    if (core.read.zoneRead)
        keepName(read);
    return read;
}

void BandReads::keepName(const GundamNameRead &read)
{
    std::optional<LineConf> line;
    for (const LineConf &candidate : _core.read.zoneRead->nameLines) {
        // The first zone line whose trimmed text equals the matched line supplies the confidence.
        // If none does, the name is still handed on, with no line.
        if (read.line && candidate.text.trimmed() == *read.line) {
            line = candidate;
            break;
        }
    }
    if (const std::optional<QString> kept = _core.steps().patience.keepName(read, line))
        _core.log(*kept);
}

}  // namespace tandrel
