// The Magic frame test bench: a scripted reader and an engine over the Magic index fixture, driven
// frame by frame in the screen's order.
#pragma once

#include "app/scan_core/magic/magic_frame.h"

#include "app/index/magic_fixture_test.h"
#include "app/index/magic_lookup.h"
#include "app/platform/core/clock.h"
#include "app/scan_core/frame/aim_geometry.h"
#include "app/scan_core/worker/scan_engine.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>

namespace tandrel::test {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

// A reader that answers one text line per read after yielding to the event loop once.
class ScriptedEyes final : public OcrEyes {
public:
    QString text;
    // When set, the read is the credit line "Illus. Weber" of an old card's bottom band, its words over
    // 30..60 % of the input's width and its line box up to this share of it.
    std::optional<double> creditLineRight;
    // A further word on the credit line, over 62..66 % of the width; none when empty.
    QString extraWord;
    QCoro::Task<OcrOutcome<RecognizedText>> processImage(InputImage input) override
    {
        co_await QCoro::sleepFor(1ms);
        RecognizedText read;
        if (creditLineRight) {
            const double w = input.metadata.width;
            const double h = input.metadata.height;
            const auto box = [&](double left, double right) { return OcrRect {left * w, 0.3 * h, right * w, 0.6 * h}; };
            TextLine line {u"Illus. Weber"_s,
                {TextElement {u"Illus."_s, box(0.3, 0.4), 0.9, 0, {}},
                    TextElement {u"Weber"_s, box(0.41, 0.6), 0.9, 0, {}}},
                box(0.3, *creditLineRight), {}, {}, 0.9, 0, {}, {}};
            if (!extraWord.isEmpty()) {
                line.text += u' ' + extraWord;
                line.elements.push_back(TextElement {extraWord, box(0.62, 0.66), 0.9, 0, {}});
            }
            read.text = line.text;
            read.blocks.push_back(TextBlock {line.text, {line}, {}, {}, {}});
            co_return OcrOutcome<RecognizedText>::success(read);
        }
        read.text = text;
        if (!text.isEmpty())
            read.blocks.push_back(TextBlock {text, {TextLine {text, {}, {}, {}, {}, 0.9, 0, {}, {}}}, {}, {}, {}});
        co_return OcrOutcome<RecognizedText>::success(read);
    }
    QCoro::Task<void> close() override { co_return; }
};

inline ScanFrame portraitFrame()
{
    return ScanFrame {360, 640, ScanFrameFormat::nv21, {ScanPlane {QByteArray(360 * 640, 100), 360, 1, std::nullopt}}};
}

class MagicFrameTest : public ::testing::Test {
protected:
    void start(const ordered_json &extraRows = ordered_json::object())
    {
        ScanCore::Options options;
        options.eyes = eyes;
        options.stare = std::make_shared<Stare>(0);
        engine = std::make_unique<LocalScanEngine>(std::make_shared<ScanCore>(options));
        const ordered_json fixture = test::magicFixture();
        ordered_json rows = fixture["rows"];
        for (const auto &[key, value] : extraRows.items())
            rows[key] = value;
        core().magic().adoptRows(std::make_shared<PackedMapView>(PackedJsonMap::fromMap(rows)), nullptr, 7);
        core().magic().adoptSets(fixture["sets"]);
        lines.clear();
        test::captureLog(lines);
        engine->rearmForScan();
        engine->enterGame(u"mtg"_s);
    }
    ~MagicFrameTest() override { test::stopCapturingLog(); }

    ScanCore &core() { return engine->core(); }

    // One frame in the screen's order; the read's answer.
    FrameReadAnswer frame(const QString &text)
    {
        eyes->text = text;
        const ScanFrame f = portraitFrame();
        FrontDoor &door = engine->frontDoor();
        door.frameIn(f, clock.nowMs(), false);
        door.stareFrame(f);
        FrameReadAnswer answer;
        if (door.admit().admitted) {
            const QString sig = engine->evidenceSig(clock.nowMs());
            answer = test::run(engine->readFrame(f, clock.nowMs(), sig));
            if (answer.outcome)
                engine->completeFrame(answer.outcome->winner, answer.outcome->lastRaw, {.evSig0 = sig});
        }
        engine->endFrame(true);
        clock.advance(100ms);
        return answer;
    }

    static ordered_json row(const QString &id, const QString &name)
    {
        return ordered_json::array(
            {id.toStdString(), name.toStdString(), "Dominaria United", "normal", "", 1, "Ann Ink", "common"});
    }

    FakeClock clock;
    ScopedClock scoped {clock};
    std::shared_ptr<ScriptedEyes> eyes = std::make_shared<ScriptedEyes>();
    std::unique_ptr<LocalScanEngine> engine;
    QStringList lines;
};

// Waits on the event loop so background lookups can end.
inline void settle(std::chrono::milliseconds wait)
{
    test::run([wait]() -> QCoro::Task<> { co_await QCoro::sleepFor(wait); }());
}

}  // namespace tandrel::test
