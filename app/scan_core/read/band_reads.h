// The bands that name a card apart from its printed code: the Pokemon title band, read from the
// frame's zone read or cut from the kept frame, and the name lines the narrowing steps take.
#pragma once

#include "app/identify/clue/pack_name_index.h"
#include "app/readers/gundam/gundam_name.h"
#include "app/readers/lines/line_conf.h"

#include <QtGlobal>

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace tandrel {

class ScanCore;
class GundamNameIndex;
struct FrameRect;
struct RecognizedText;
struct ReticleOptions;
struct ScanFrame;

// A Gundam name plate read kept across the frames of one still card: it holds while the game and the
// stare's motion count stay as they were and for 30 seconds.
class GundamPlateKeep final {
public:
    static constexpr qint64 kHoldMs = 30'000;

    // Keeps a read that may narrow a question; nothing for a pass admitted while the picture moved.
    void remember(const GundamNameRead &read, bool moved, int epoch, int motions, qint64 nowMs);
    // The kept read while it holds; otherwise the keep is emptied and none is given.
    std::optional<GundamNameRead> recall(int epoch, int motions, qint64 nowMs);
    void clear() { _read.reset(); }

private:
    std::optional<GundamNameRead> _read;
    int _epoch = 0;
    int _motions = 0;
    qint64 _keptAt = 0;
};

class BandReads final {
public:
    explicit BandReads(ScanCore &core)
        : _core(core)
    {
    }

    GundamPlateKeep plateKeep;

    // The lines that name the card in this frame; empty without a zone or whole-card read.
    std::vector<LineConf> narrowNameLines() const;
    // The title text of this frame, with the name it holds noted on the frame read; none when there
    // is no title to read. Each missing input logs one "title: ..." line.
    QCoro::Task<std::optional<QString>> pokemonTitle();
    // The title candidates of the frame's title band (all lines joined first, then each line), none
    // without a band box or crop.
    QCoro::Task<std::optional<QStringList>> titleBand(ScanFrame frame);
    // The lines of the kept frame's title band, one by one; none without a kept frame, band or crop.
    QCoro::Task<std::optional<QStringList>> keptTitleBand();
    // The text the eyes read in one box of a frame (the crop is not kept); none without a crop, when
    // the read fails, or when it is no longer current at its end: the core gone, the game changed or
    // scanning stopped meanwhile.
    QCoro::Task<std::optional<RecognizedText>> readBox(ScanFrame frame, FrameRect box);
    // The same read of one box of the kept frame; none without a kept frame or while scanning is off.
    QCoro::Task<std::optional<RecognizedText>> readKeptBox(FrameRect box);
    // Whether a plate may be kept or recalled now: the stare is on and has judged a frame.
    bool gundamKeepLive();
    // The kept name plate read while it still holds, or none.
    std::optional<GundamNameRead> keptGundamPlate();

    // The Gundam name plate of this frame: the name kept for the card, or the plate read (from the
    // zone read's name lines, or a crop of the kept frame at the name box) and resolved against the
    // Gundam pack's names; none without the pack, a kept frame, a plate or a name, and none when
    // `live` fails after the plate was read. A Japanese or Chinese plate gives no name.
    QCoro::Task<std::optional<GundamNameRead>> gundamName(std::function<bool()> live);

    // The pass that admitted the frame: the game's epoch, the stare's motion count and whether the
    // picture moved.
    struct PlatePass {
        int epoch = 0;
        int motions = 0;
        bool moved = false;
    };
    // The plate's lines resolved against the index, with the name noted, kept and logged as a name
    // read of this frame; `ms` is the plate's reading time.
    std::optional<GundamNameRead> gundamNameOfPlate(
        const QStringList &lines, const QString &plate, qint64 ms, const GundamNameIndex &index, const PlatePass &pass);

private:
    // One crop of a frame read by the eyes, with the one check of every box read: no text without the crop,
    // when the read fails, or when it is no longer current at its end.
    struct CropRead;
    QCoro::Task<CropRead> _readCrop(ScanFrame frame, ReticleOptions options);

    std::vector<LineConf> vocabularyTitle() const;
    std::optional<LineConf> titleConfOf(const PackNameRead &read) const;
    std::optional<LineConf> confOfLine(const QString &text) const;
    void keepName(const GundamNameRead &read);

    ScanCore &_core;
};

}  // namespace tandrel
