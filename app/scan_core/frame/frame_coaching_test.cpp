// The coaching lines of frames that do not read: the tilt and stuck lines of a card played frame by
// frame in the scanner screen's order, and the trace lines, their arms and the counters' resets
// through the pipeline with the engine's fake clock.
#include "app/model/json/packed_json_map.h"
#include "app/packs/updates/lang_packs.h"
#include "app/platform/core/clock.h"
#include "app/scan_core/frame/frame_pipeline.h"
#include "app/scan_core/frame/resolve_steps.h"
#include "app/scan_core/pack/pack_state.h"
#include "app/scan_core/worker/scan_engine.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <QFile>

#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

// The expected lines are written out again here word for word, so a change of wording in the
// pipeline has to be made in both places.
const QString kTilt = u"Shine on the code — tilt the top of the card away a touch"_s;
const QString kNumber = u"The number isn't coming through — try tilting the card, or moving out of the direct light"_s;
const QString kColored = u"That colored light is hiding the print — whiter light reads much faster"_s;
// The line of a magic hold that brings no line of its own.
const QString kGlare = u"Glare on the number — tilt the card a touch"_s;

// A reader that reads the same text on every crop.
class ScriptedEyes final : public OcrEyes {
public:
    QString text;
    QCoro::Task<OcrOutcome<RecognizedText>> processImage(InputImage) override
    {
        // A real 1 ms timer, apart from the fake clock: the read ends on a later turn of the event
        // loop, so callers go through a true suspension, while the fake time stays put.
        co_await QCoro::sleepFor(1ms);
        RecognizedText read;
        read.text = text;
        // An empty text gives a successful read without blocks instead of a block with an empty
        // line.
        if (!text.isEmpty())
            read.blocks.push_back(TextBlock {text, {TextLine {text, {}, {}, {}, {}, 0.8, 0, 0.8, {}}}, {}, {}, {}});
        co_return OcrOutcome<RecognizedText>::success(read);
    }
    QCoro::Task<void> close() override { co_return; }
};

// Picks the two stripe values: 250 and 200 for glare, 120 and 20 for dim. The dim pair still has
// strong edges, but no shine.
enum class Light { glare, dim };
enum class Planes { luma, neutralColour, tintedColour };

// A still card of vertical stripes (structure everywhere): bright ones under glare, dark ones in dim
// light. A luma frame has no chroma; a three-plane frame carries neutral or strongly tinted chroma.
ScanFrame stripedFrame(Light light, Planes planes)
{
    const int w = 360, h = 640;
    const char hi = light == Light::glare ? char(250) : char(120);
    const char lo = light == Light::glare ? char(200) : char(20);
    QByteArray luma(w * h, lo);
    // Stripes are 6 pixels wide: x 0 to 5 are bright, 6 to 11 dark, 12 to 17 bright again, the
    // same in each row. That puts edges across the whole frame, so any crop of it has structure.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((x / 6) % 2 == 0)
                luma[y * w + x] = hi;
    // One plane alone leaves no chroma to sample, which is why the stuck log of such a frame says
    // cast=null.
    if (planes == Planes::luma)
        return ScanFrame {w, h, ScanFrameFormat::nv21, {ScanPlane {luma, w, 1, std::nullopt}}};
    // Each chroma plane has half the width and half the height, 180 x 320 bytes here. 128 is
    // neutral; a V of 200 lies 72 above it, the cast the colored light test looks for in the log.
    const QByteArray u((w / 2) * (h / 2), char(128));
    const QByteArray v((w / 2) * (h / 2), planes == Planes::tintedColour ? char(200) : char(128));
    return ScanFrame {w, h, ScanFrameFormat::yuv420,
        {ScanPlane {luma, w, 1, std::nullopt}, ScanPlane {u, w / 2, 1, std::nullopt},
            ScanPlane {v, w / 2, 1, std::nullopt}}};
}

// A file that cannot be opened fails the test but does not stop it: the helper goes on and returns
// an empty pack, as it does for a pack without a "cards" object.
std::shared_ptr<const JsonMap> fixturePack(const QString &game)
{
    QFile file(u"" TANDREL_FIXTURES "/packs/"_s + game + u".json"_s);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    // The last argument turns parse exceptions off: broken JSON gives a discarded value, which is
    // not an object, so the next line falls back to no cards.
    const ordered_json pack = ordered_json::parse(file.readAll().toStdString(), nullptr, false);
    const ordered_json cards = pack.is_object() ? pack.value("cards", ordered_json::object()) : ordered_json::object();
    return std::make_shared<const PackedCards>(PackedJsonMap::fromMap(cards));
}

// Used where a test needs a winner at all; the tests here do not look at its fields.
CardResult aCard()
{
    return CardResult(
        u"Pikachu"_s, u"sv1"_s, u"Scarlet"_s, u"45"_s, u"sv1:45:a"_s, u"C"_s, u"045/198"_s, std::nullopt, u"1.00"_s);
}

// A coach line as sent, with the fake time it was sent at.
struct SentLine {
    QString text;
    CoachKind kind;
    qint64 atMs;
};

// Drives the coaching in two ways: frame() plays camera frames through the door, the read and the
// coaching, while coach() calls the pipeline alone on state the test has set by hand. What the
// engine sends is collected in coaches and nudges, what it logs in lines. The fake clock is shared
// by all engines of one test and is not set back by start().
class FrameCoachingTest : public ::testing::Test {
protected:
    // The capture fills `lines`, a member, so it has to end before the members are destroyed.
    ~FrameCoachingTest() override { test::stopCapturingLog(); }

    // May be called repeatedly in one test, as the table tests do for each case. It drops what the
    // last engine sent and builds a new core, so stuckRun, tiltShown, coachClock and the coach
    // arms start afresh. Anything set on the core beforehand is lost.
    void start(const QString &game = u"pokemon"_s)
    {
        // The capture ends before its list is cleared, and starts again on the empty list once the
        // new engine stands.
        test::stopCapturingLog();
        lines.clear();
        coaches.clear();
        nudges.clear();
        ScanCore::Options options;
        options.eyes = eyes;
        options.stare = std::make_shared<Stare>(0);
        engine = std::make_unique<LocalScanEngine>(std::make_shared<ScanCore>(options));
        // The time is taken from the fake clock as the line arrives, so the gap between two lines
        // can be checked to the millisecond.
        engine->events().listen([this](const ScanUpdate &update) {
            if (const auto *line = std::get_if<CoachLine>(&update))
                coaches.push_back({line->text, line->kind, clock.nowMs()});
            if (const auto *nudge = std::get_if<LangPackNudge>(&update))
                nudges.push_back(nudge->lang);
        });
        test::captureLog(lines);
        PackState &pack = core().pack();
        // The pokemon fixture is served under whichever game id was asked for, so mtg and gundam
        // cases run without packs of their own; they test the coaching, not the match. The id is
        // captured by value because the stored function outlives this call.
        pack.sources.maps = [game] { return PackMaps {{game, fixturePack(u"pokemon"_s)}}; };
        pack.sources.clues = [](const QString &) { return PackClues(); };
        pack.sources.disabledLanes = [](const QString &) { return QSet<QString>(); };
        // The sources are set before the game is entered, so that entering it finds the fixture
        // pack and not the usual sources.
        engine->enterGame(game);
        engine->rearmForScan();
    }

    // One camera frame in the screen's order, as the engine's commit tests play it; the next frame
    // comes 500 ms later. True when the door admitted it.
    bool frame(const ScanFrame &f)
    {
        bool admitted = false;
        FrontDoor &door = engine->frontDoor();
        // The door sees the frame and the stare sees it before admit() is asked, since the answer
        // is about the frame just handed in.
        door.frameIn(f, clock.nowMs(), false);
        door.stareFrame(f);
        if (door.admit().admitted) {
            admitted = true;
            // Taken before the read and passed on as evSig0, so that completeFrame can tell
            // whether the read changed the evidence.
            const QString sig = engine->evidenceSig(clock.nowMs());
            const FrameReadAnswer answer = test::run(engine->readFrame(f, clock.nowMs(), sig));
            EXPECT_FALSE(answer.error) << qPrintable(answer.error.value_or(QString()));
            if (answer.outcome) {
                const FrameReadOutcome &o = *answer.outcome;
                // These tests play text that matches no card. A winner here would end the coaching
                // without a line, so it is reported at once together with the log.
                EXPECT_FALSE(o.winner) << qPrintable(log());
                engine->completeFrame(
                    o.winner, o.lastRaw, {.committed = false, .dup = o.dup, .evSig0 = sig, .profileWin = o.profileWin});
                // Coaching comes after completeFrame, with the same winner and raw text. A frame
                // that was refused or had no outcome gets neither call and does not count towards
                // the stuck run.
                engine->frameCoaches(o.winner, o.lastRaw, o.readWorks);
            }
        }
        // Ends the frame whether or not it was admitted, and time moves on either way: 60 calls
        // are 30 s of fake time.
        engine->endFrame(true);
        clock.advance(500ms);
        return admitted;
    }

    // The pipeline's coaching of one frame whose trace, text and crop are set by the caller.
    void coach(const std::optional<CardResult> &winner = std::nullopt, std::optional<QString> raw = std::nullopt)
    {
        // readWorks is fixed to false, so no call through here clears the run; a test that needs a
        // working read calls the pipeline itself.
        core().pipeline().frameCoaches(winner, raw, false);
    }

    // A bright, structured last crop: shiny with structure, as the tilt line wants it.
    void shinyCrop()
    {
        // Every byte at 250 makes the crop shiny, and a strong share of 0.3 is far above the 0.02
        // that counts as structure. The chroma cast is not touched, so a test that wants one sets
        // it.
        KeptFrame &kept = core().kept;
        kept.colourCrop = QByteArray(96 * 48, char(250));
        kept.colourWidth = 96;
        kept.colourHeight = 48;
        EdgeGrid grid;
        grid.strongShare = 0.3;
        kept.edges = grid;
    }

    QStringList texts() const
    {
        QStringList out;
        for (const SentLine &line : coaches)
            out << line.text;
        return out;
    }

    // Valid only after start(); before that there is no engine to ask.
    ScanCore &core() { return engine->core(); }
    QString log() const { return lines.join(u'\n'); }

    // The order of these members matters: they are destroyed from the bottom up, so the engine
    // goes while the fake clock is still installed, and the scope that installed it goes before
    // the clock itself.
    FakeClock clock;
    ScopedClock scoped {clock};
    std::shared_ptr<ScriptedEyes> eyes = std::make_shared<ScriptedEyes>();
    std::unique_ptr<LocalScanEngine> engine;
    std::vector<SentLine> coaches;
    QStringList nudges;
    QStringList lines;
};

// Plays whole frames, so the count, the tilt line and the 30 s gap are tested as the scanner
// screen would meet them.
TEST_F(FrameCoachingTest, AShinyCardGetsTheTiltLineOnceThenTheStuckLineNoSoonerThan30sLater)
{
    start();
    eyes->text = u"zzqx wvvk"_s;
    const ScanFrame f = stripedFrame(Light::glare, Planes::luma);
    int admitted = 0;
    // The loop counts admitted frames, not played ones: a refused frame moves the clock on but
    // leaves the stuck run alone.
    while (admitted < 11)
        admitted += frame(f) ? 1 : 0;
    EXPECT_TRUE(coaches.empty()) << qPrintable(texts().join(u'\n'));
    // Each admitted frame carried text without a read and added one, so the run stands one short
    // of the limit and no line may have been sent.
    ASSERT_EQ(core().pipeline().stuckRun, 11) << qPrintable(log());

    // The twelfth frame that has text but does not read shows the tilt line, with its log line.
    while (admitted < 12)
        admitted += frame(f) ? 1 : 0;
    // One line, not two: the tilt line starts the coach clock, which holds the stuck line back in
    // the same frame.
    ASSERT_EQ(texts(), QStringList {kTilt}) << qPrintable(log());
    EXPECT_EQ(coaches[0].kind, CoachKind::warn);
    const QStringList tiltLog = lines.filter(u"tilt coach: "_s);
    ASSERT_EQ(tiltLog.size(), 1);
    EXPECT_TRUE(tiltLog[0].contains(u" run=12"_s)) << qPrintable(tiltLog[0]);
    EXPECT_TRUE(QRegularExpression(u"specular=\\d\\.\\d{3} scatter=\\d\\.\\d{3} edges=\\d\\.\\d{3}"_s)
                    .match(tiltLog[0])
                    .hasMatch())
        << qPrintable(tiltLog[0]);

    // The card stays stuck: the next line is the number line, at the earliest 30 s after the tilt line.
    while (coaches.size() < 2 && clock.nowMs() - coaches[0].atMs < 40'000)
        frame(f);
    // The loop above also gives up after 40 s of fake time, so a line that does not come fails
    // here instead of looping for good.
    ASSERT_EQ(texts(), (QStringList {kTilt, kNumber})) << qPrintable(log());
    // Frames come 500 ms apart and the gap must be exceeded, so the earliest possible value is
    // 30'500.
    EXPECT_GT(coaches[1].atMs - coaches[0].atMs, 30'000);
    // ...and on one of the next admitted frames after that.
    EXPECT_LE(coaches[1].atMs - coaches[0].atMs, 32'000);
    const QStringList stuckLog = lines.filter(u"stuck coach: "_s);
    ASSERT_EQ(stuckLog.size(), 1);
    // A luma frame carries no chroma cast.
    EXPECT_TRUE(stuckLog[0].contains(u" cast=null "_s)) << qPrintable(stuckLog[0]);
    // The logged size is that of the trimmed text: "zzqx wvvk" has nine characters, the blank
    // included.
    EXPECT_TRUE(stuckLog[0].endsWith(u" text=9"_s)) << qPrintable(stuckLog[0]);
}

TEST_F(FrameCoachingTest, AStrongCastOfAColourFrameGetsTheColoredLightLine)
{
    // Dim stripes: structure but no shine, so only a strong cast makes the stuck line.
    const struct Case {
        const char *name;
        Planes planes;
        std::optional<QString> line;
    } cases[] = {
        {"tinted colour frame", Planes::tintedColour, kColored},
        {"neutral colour frame", Planes::neutralColour, std::nullopt},
        {"luma frame", Planes::luma, std::nullopt},
    };
    // Each case gets a new engine through start(), so the count and the coach clock of the case
    // before do not carry over.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start();
        eyes->text = u"zzqx wvvk"_s;
        const ScanFrame f = stripedFrame(Light::dim, c.planes);
        int admitted = 0;
        // Two frames more than the limit: a line sent again on the thirteenth or fourteenth frame
        // would show up as a second entry.
        while (admitted < 14)
            admitted += frame(f) ? 1 : 0;
        ASSERT_GE(core().pipeline().stuckRun, 12) << qPrintable(log());
        if (c.line) {
            ASSERT_EQ(texts(), QStringList {*c.line}) << qPrintable(log());
            const QStringList stuckLog = lines.filter(u"stuck coach: "_s);
            ASSERT_EQ(stuckLog.size(), 1);
            // run=12 shows that the first stuck line does not wait for the gap, because no line
            // has started the clock yet. U is neutral and V is 72 above 128, which is the cast in
            // the log.
            EXPECT_TRUE(stuckLog[0].contains(u" run=12 cast=U 128.0 V 200.0 cast 72.0 "_s)) << qPrintable(stuckLog[0]);
        } else {
            EXPECT_TRUE(coaches.empty()) << qPrintable(texts().join(u'\n'));
        }
    }
}

TEST_F(FrameCoachingTest, TracesOfFramesThatDoNotReadGetTheirLines)
{
    // The two traces differ only in their reason, and only the missing pack is expected to nudge
    // with "ja".
    const QString jaMissing = lang_packs::langMissTrace(LangMiss::packMissing, u"dmu/212"_s, u"ja"_s);
    const QString jaNoRow = lang_packs::langMissTrace(LangMiss::noRow, u"dmu/212"_s, u"ja"_s);
    const struct Case {
        const char *name;
        QString game;
        QString trace;
        QString ocr;
        bool magicHold;
        std::optional<QString> holdLine;
        std::optional<QString> line;  // none: the shine lines go on
        QStringList nudges;
    } cases[] = {
        {"token sheet hold", u"mtg"_s, {}, {}, true,
            u"That total reads like a token sheet — check the card and rescan"_s,
            u"That total reads like a token sheet — check the card and rescan"_s, {}},
        {"hold without a line", u"mtg"_s, {}, {}, true, std::nullopt, kGlare, {}},
        {"missing language pack", u"mtg"_s, jaMissing, {}, false, std::nullopt,
            lang_packs::langMissCoach(*lang_packs::langMissOf(jaMissing)), {u"ja"_s}},
        {"no row in the pack", u"mtg"_s, jaNoRow, {}, false, std::nullopt,
            lang_packs::langMissCoach(*lang_packs::langMissOf(jaNoRow)), {}},
        {"JP print", u"pokemon"_s, u"JP print 045/198"_s, {}, false, std::nullopt,
            u"Japanese card spotted — grab the Japanese pack and it scans like any other"_s, {}},
        {"JP no code", u"pokemon"_s, ResolveSteps::kJpNoCodeTrace + u" (title only)"_s, {}, false, std::nullopt,
            u"Japanese card — hold the code in the box"_s, {}},
        {"non-English", u"pokemon"_s, u"non-English title, no code"_s, {}, false, std::nullopt,
            u"Can't read the set code — Japanese cards need the code box in the frame"_s, {}},
        {"silver SP", u"gundam"_s, {}, u"MOBILE SUIT SP"_s, false, std::nullopt,
            u"Silver-ink SP — the code is foil. Tilt it into the light"_s, {}},
        {"SP inside a word", u"gundam"_s, {}, u"SPEED"_s, false, std::nullopt, std::nullopt, {}},
        {"SP of another game", u"pokemon"_s, {}, u"MOBILE SUIT SP"_s, false, std::nullopt, std::nullopt, {}},
        {"Chinese", u"pokemon"_s, u"Chinese not supported yet"_s, {}, false, std::nullopt,
            u"Chinese not supported yet"_s, {}},
        {"Korean print", u"pokemon"_s, u"Korean print (KR 045/198) — not supported yet"_s, {}, false, std::nullopt,
            u"Korean-language card spotted — those prints aren't supported yet"_s, {}},
        {"not supported without a print", u"pokemon"_s, u"Korean stamp — not supported yet"_s, {}, false, std::nullopt,
            std::nullopt, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Comes before the state is set, since it replaces the core that holds it.
        start(c.game);
        // Stuck long enough and shiny: a trace line ends the coaching before the tilt line.
        core().pipeline().stuckRun = 20;
        shinyCrop();
        core().context.trace = c.trace;
        core().context.ocrText = c.ocr;
        core().read.magicHold = c.magicHold;
        core().read.magicHoldLine = c.holdLine;
        coach();
        if (c.line) {
            ASSERT_EQ(texts(), QStringList {*c.line});
            EXPECT_EQ(coaches[0].kind, CoachKind::warn);
        } else {
            // A case without a line must fall through to the shine lines. With a long run and a
            // shiny crop that gives the tilt line, which proves that missCoaches matched nothing.
            EXPECT_EQ(texts(), QStringList {kTilt});
        }
        // Compared in every case, so a nudge sent with the wrong trace fails as well.
        EXPECT_EQ(nudges, c.nudges);
    }
}

// Everything that could bring a line is set at once: a long run, shine, a strong cast, a missing
// pack and a magic hold. The winner alone has to silence them all.
TEST_F(FrameCoachingTest, AWinnerGetsNoCoachLine)
{
    start(u"mtg"_s);
    core().pipeline().stuckRun = 20;
    shinyCrop();
    core().kept.chroma = ChromaCast {128, 200};
    core().context.trace = lang_packs::langMissTrace(LangMiss::packMissing, u"dmu/212"_s, u"ja"_s);
    core().read.magicHold = true;
    coach(aCard());
    EXPECT_TRUE(coaches.empty()) << qPrintable(texts().join(u'\n'));
    EXPECT_TRUE(nudges.isEmpty());
    // An unset clock shows that the shine lines were not merely held back by the gap but not
    // reached.
    EXPECT_FALSE(core().pipeline().coachClock);
    // Not a working read, so the card is still stuck.
    EXPECT_EQ(core().pipeline().stuckRun, 21);
}

TEST_F(FrameCoachingTest, TheSameLanguageMissWithin30sWhileALineShowsIsSentOnce)
{
    start(u"mtg"_s);
    // A noRow miss sends its line without a nudge, which keeps the test to the coach line alone.
    const QString trace = lang_packs::langMissTrace(LangMiss::noRow, u"dmu/212"_s, u"ph"_s);
    const QString line = lang_packs::langMissCoach(*lang_packs::langMissOf(trace));
    core().context.trace = trace;
    coach();
    ASSERT_EQ(texts(), QStringList {line});
    // Tells the engine that the screen now shows the line; the arm holds a repeat back only while
    // that is so.
    engine->coachShown(line);

    // Well inside the 30 s and the line is still on show, so the second miss sends nothing.
    clock.advance(10s);
    coach();
    EXPECT_EQ(texts(), QStringList {line});

    // Once the screen has dropped the line, the arm fires again at once.
    engine->coachShown(QString());
    coach();
    EXPECT_EQ(texts(), (QStringList {line, line}));

    // A line on show holds the arm only for 30 s.
    engine->coachShown(line);
    // One millisecond past the 30 s since the last sending, with the line still on show: the age
    // of the line alone lets the arm fire.
    clock.advance(30'001ms);
    coach();
    EXPECT_EQ(texts(), (QStringList {line, line, line}));
}

TEST_F(FrameCoachingTest, AWorkingReadTheGameAndTheEngineResetsRestartTheStuckRunAndTheTiltLine)
{
    const struct Case {
        const char *name;
        // Each reset is run on an engine that has just shown the tilt line at a run of 12.
        std::function<void(LocalScanEngine &)> reset;
        bool stuckCleared;
        bool tiltCleared;
    } cases[] = {
        {"working read", [](LocalScanEngine &e) { e.core().pipeline().frameCoaches(aCard(), u"045/198"_s, true); },
            true, true},
        {"game entry", [](LocalScanEngine &e) { e.enterGame(u"pokemon"_s); }, true, true},
        {"resetStuckText", [](LocalScanEngine &e) { e.resetStuckText(); }, true, false},
        {"resetTiltCoach", [](LocalScanEngine &e) { e.resetTiltCoach(); }, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start();
        shinyCrop();
        core().context.ocrText = u"zzqx"_s;
        // Twelve calls bring the run to the limit, and the twelfth sends the tilt line.
        for (int i = 0; i < 12; ++i)
            coach();
        ASSERT_EQ(texts(), QStringList {kTilt});
        c.reset(*engine);
        coaches.clear();
        // Shiny crops keep coming; the coach clock is kept, so only the tilt line can come back.
        shinyCrop();
        // Set again, like the crop, so that the next frame is the same in each case whatever the
        // reset did to them.
        core().context.ocrText = u"zzqx"_s;
        // The fake clock has not moved since the tilt line, so the gap is 0 ms and the stuck line
        // cannot come in its place.
        coach();
        const FramePipeline &p = core().pipeline();
        // A cleared run counts this one frame, a kept one goes from 12 to 13.
        EXPECT_EQ(p.stuckRun, c.stuckCleared ? 1 : 13);
        // Only resetTiltCoach meets both conditions: the run is still past 12 and the tilt line
        // may show again. After a working read or a game entry the flag is clear too, but a run of
        // 1 is too short.
        EXPECT_EQ(texts(), c.tiltCleared && !c.stuckCleared ? QStringList {kTilt} : QStringList {});
        // The flag ends up false only when both were cleared. With resetStuckText it was never
        // taken back; with resetTiltCoach the frame above has just set it again.
        EXPECT_EQ(p.tiltShown, !c.tiltCleared || !c.stuckCleared);
    }
}

TEST_F(FrameCoachingTest, AFrameWithoutAReadSendsItsStatusOrARepaintWhenTheRailChanged)
{
    start();
    std::vector<ScanUpdate> updates;
    // A second listener beside the fixture's, since that one keeps only coach lines and nudges.
    engine->events().listen([&updates](const ScanUpdate &update) { updates.push_back(update); });
    // The clock stays still from here on, so a signature computed in frameStatus equals this one
    // unless a case alters it, as the last one does by adding a character.
    const QString sig = engine->evidenceSig(clock.nowMs());
    const struct Case {
        const char *name;
        std::optional<QString> raw;
        QString sigBefore;
        bool status;  // a ReadStatus "reading…" with the raw text
        bool repaint;  // an EvidenceChanged
    } cases[] = {
        {"raw text", u"zz 12"_s, sig, true, false},
        {"blank raw text, rail unchanged", u"  "_s, sig, false, false},
        {"no raw text, rail changed", std::nullopt, sig + u"+"_s, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        updates.clear();
        core().pipeline().frameStatus(std::nullopt, c.raw, c.sigBefore, false, false);
        // A frame sends a status or a repaint, not both; blank text on an unchanged rail sends
        // nothing at all.
        ASSERT_EQ(updates.size(), c.status || c.repaint ? 1u : 0u);
        if (c.status) {
            const auto *status = std::get_if<ReadStatus>(&updates[0]);
            ASSERT_TRUE(status);
            // The raw text goes out as it was read, without trimming.
            EXPECT_EQ(status->raw, *c.raw);
            EXPECT_EQ(status->text(), u"reading…"_s);
        }
        if (c.repaint) {
            EXPECT_TRUE(std::holds_alternative<EvidenceChanged>(updates[0]));
        }
    }
}

}  // namespace
}  // namespace tandrel
