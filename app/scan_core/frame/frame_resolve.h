// The resolve step of a frame: the reader input read and turned into a card, a question or nothing.
#pragma once

#include "app/index/magic_index.h"
#include "app/readers/gundam/gundam_name.h"
#include "app/readers/lines/line_conf.h"
#include "app/recognition/core/ocr_types.h"
#include "app/scan_core/read/read_text.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace tandrel {

class ScanCore;
class MagicFrame;
struct ZoneCuts;
struct GameZones;
class OcrEyes;
class CardEyes;
template <typename T> struct OcrOutcome;

// The answer pair of a resolve (a card or question, and the raw code text), or the reader's error.
struct ResolveAnswer {
    std::optional<CardResult> card;
    std::optional<QString> raw;
    std::optional<QString> error;
};

class FrameResolve final {
public:
    explicit FrameResolve(ScanCore &core)
        : _core(core)
    {
    }

    // Reads the input, keeps its line confidences and sets the context's OCR text to the read's
    // upright lines joined by a blank, then resolves the game's read. A read that outlived its game
    // answers nothing and is marked stale; one that the solver's reset overtook also undoes the
    // frame's votes and sightings. A reader failure answers its error; a core gone answers nothing.
    QCoro::Task<ResolveAnswer> ocrResolve(InputImage input);
    // Reads the frame's zones, both in flight before either is awaited, keeps the zone read on the
    // frame read with its log lines, and gives the band text the resolve works on; a zone without a
    // cut is not read.
    QCoro::Task<OcrOutcome<RecognizedText>> zoneRead(std::shared_ptr<ZoneCuts> cuts, std::shared_ptr<OcrEyes> eyes);
    // Reads the whole-card crop with a plan that labels the detector's boxes from the game's card
    // layout, keeps the whole-card read and its input on the frame read with its log lines, and gives
    // its band text placed in the aim box's crop.
    QCoro::Task<OcrOutcome<RecognizedText>> wholeCardRead(InputImage input, std::shared_ptr<CardEyes> eyes);
    // A question answered from a single crop, when the last pack resolution wished for a title and the
    // screen could open the question now, is resolved again with the title read from the kept frame;
    // any other answer comes back as it is. A read overtaken by a game change answers nothing.
    QCoro::Task<ResolveAnswer> titleOnQuestion(ResolveAnswer answer);
    // The Gundam name read kept for the card under the camera (by the stare's commit count and the
    // scene number), or none.
    std::optional<GundamNameRead> keptName();

    // The Gundam badge marks of a frame: the rarity badge beside the code line is cut from the image,
    // read again and looked at for a "+" mark; the frame read's plus count and evidence are set from
    // the code line, the badge read and the shape. Answers whether a badge picture was read (a badge
    // was found and the reader gave an answer for it); every failure is logged, never thrown.
    QCoro::Task<bool> readGundamBadge(InputImage image, GundamCodeLine codeLine, std::shared_ptr<CardEyes> eyes);
    // Only a card reader reads badges; any other reader answers false without reading.
    QCoro::Task<bool> readBadge(InputImage image, GundamCodeLine codeLine);
    // The marks of a zone read: the badge beside the text's Gundam code line, then the note of them.
    QCoro::Task<void> gundamZoneMarks(InputImage image, RecognizedText text);
    // Hands the frame read's marks to the narrowing patience once per image.
    void noteGundamMarks(const InputImage &image, const QStringList &lineTexts);
    void clearBadgeMarks();

private:
    bool current(const std::weak_ptr<const int> &life, int epoch) const;
    // The pack games' read: the plate pass, the game's resolve, the title on a question, the Gundam
    // plate against the code (a refused repaired code goes to the name pass) and on a code question,
    // and, when nothing was answered, the Japanese no-code step or else the Gundam effect pass entry.
    QCoro::Task<ResolveAnswer> packRead(std::weak_ptr<const int> life, int epoch);
    static QCoro::Task<ResolveAnswer> magicRead(MagicFrame &magic, RecognizedText text);
    // A frame without a card of its own: the card profile of earlier frames.
    static QCoro::Task<std::optional<ResolveAnswer>> magicSecondLook(MagicFrame &magic, ResolveAnswer first);
    void dropStale();
    std::vector<LineConf> zoneNameLines(
        const GameZones &zones, const ZoneCuts &cuts, const std::optional<RecognizedText> (&texts)[2]);

    ScanCore &_core;
    // The stare's motion count at the last Magic read.
    int _lastMotions = -1;
    // The bytes of the image whose marks were noted last; held so that its address stays its own.
    QByteArray _lastMarkedImage;
};

namespace frame_resolve {
// The text of every line in reading order, one per line.
QString joinedLines(const RecognizedText &read);
}  // namespace frame_resolve

}  // namespace tandrel
