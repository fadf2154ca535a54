// Settling printing questions, played against a fake engine, a fake clock and fake timers: the
// camera's suggestion thresholds, the two-look vote on special prints, the remembered choice, the
// reference fetch's time limit, the Pokémon title wait and the measuring mode.
#include "app/scan_screen/page/settling.h"

#include "app/camera/capture/source_timers.h"
#include "app/platform/core/clock.h"
#include "app/readers/lines/title_wait.h"
#include "app/readers/vision/vision_stats.h"
#include "app/scan_core/worker/scan_engine.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/scan_screen/page/scanner_page_test_engine.h"
#include "tests/support/log_capture.h"
#include "tests/support/scanner_page_fixture.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFutureInterface>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace tandrel {
namespace {

// An engine that answers what a test scripts: the printing questions, their hints, the title and its wait.
class FakeEngine final : public test::NullScanEngine {
public:
    // Keyed by pick id. An id that is absent makes pickRows answer nullopt, which differs from an
    // id present with an empty list.
    std::map<QString, std::vector<CardResult>> questions;
    QHash<QString, std::optional<QString>> hints;
    QString title;
    // A real TitleWait rather than a scripted answer, so the title tests run against its own
    // counting and the fake clock's times.
    TitleWait wait;
    // Holds whatever install hands over, so a test can call the gate as the engine would, and can
    // see it become empty after uninstall.
    std::function<bool(const QString &)> pickGate;

    void setPickCanOpen(std::function<bool(const QString &)> gate) override { pickGate = std::move(gate); }
    // Replaces the stored rows, so an order the settler writes back is what a later pickRows, or a
    // test reading questions, gets.
    void setPickRows(const QString &id, std::vector<CardResult> rows) override { questions[id] = std::move(rows); }
    std::optional<QString> pickHint(const QString &id) override { return hints.value(id); }
    void setPickHint(const QString &id, std::optional<QString> hint) override { hints[id] = hint; }
    QString titleName() override { return title; }
    qint64 titleWaitedMs(qint64 nowMs) override { return wait.waitedMs(nowMs); }
    bool titleWaitHolds(bool severalNames, qint64 nowMs, bool titleHeld) override
    {
        return wait.holds(severalNames, nowMs, titleHeld);
    }
    std::optional<std::vector<CardResult>> pickRows(const QString &id) override
    {
        // Looks up with find because operator[] would insert an empty row list and turn an unknown
        // question into a known one.
        const auto it = questions.find(id);
        return it == questions.end() ? std::nullopt : std::optional(it->second);
    }
};

// Records the shots and fires none by itself: a time limit expires when the test calls the stored
// callback. The context object is dropped, so destroying it does not cancel a recorded shot.
class FakeTimers final : public Timers {
public:
    struct Shot {
        std::chrono::milliseconds delay;
        std::function<void()> callback;
    };
    std::vector<Shot> shots;
    void singleShot(std::chrono::milliseconds delay, QObject *, std::function<void()> callback) override
    {
        shots.push_back({delay, std::move(callback)});
    }
};

CardResult row(const QString &id, const QString &name, const QString &matched, const QString &set = u"TFC"_s)
{
    return CardResult(name, set, u"The First Chapter"_s, u"1"_s, id, {}, matched, std::nullopt, std::nullopt);
}

// Puts the pick id where an ordinary card has its own id; this is what the tests pass to _addCard
// to raise a printing question.
CardResult question(const QString &pickId)
{
    return CardResult(u"?"_s, {}, {}, {}, pickId, {}, {}, std::nullopt, std::nullopt);
}

// Contains no co_await, and a QCoro task starts running when called, so the picture is ready at
// once. With the other default hooks equally immediate, a whole settling can finish inside
// _addCard and the tests can check the result on the next line.
QCoro::Task<std::optional<QImage>> picture()
{
    QImage image(48, 66, QImage::Format_RGB32);
    image.fill(Qt::gray);
    co_return image;
}
// Hands out identical default signatures, one per row. They carry no difference to compare, so a
// test that needs a match must replace bestVariant or bestArtGroup.
QCoro::Task<QList<std::optional<VariantSig>>> references(qsizetype n)
{
    co_return QList<std::optional<VariantSig>>(n, VariantSig {});
}

// Puts a real page state and a real settler between fake neighbours. Tests script the engine's
// rows and the camera's match, send a question through state->_addCard, then read the picker
// requests, session rows, log and statistics.
class SettlingTest : public test::ScannerPageFixture {
protected:
    SettlingTest()
        : test::ScannerPageFixture({.captureLog = false, .cameraOff = false})
    {
        buildPage(engine);
        // The camera look depends on automatic scanning; with this off the settler goes to the
        // picker without grabbing a frame.
        state->autoScan = true;
        settler = std::make_unique<PickSettler>(*state, engine, clock, timers);
        settler->visionStats = &stats;
        stats.load();
        settler->hooks.mounted = [] { return true; };
        settler->hooks.grabFrame = [this] {
            ++grabs;
            return picture();
        };
        settler->hooks.fetchReferences = [](std::vector<CardResult> rows) { return references(rows.size()); };
        settler->hooks.openPicker = [this](PickerRequest request) -> QCoro::Task<void> {
            pickers.push_back(request);
            // Copies the rows at the moment of opening, after the settler has put them in order,
            // so later changes to the engine's questions do not disturb the check.
            rowsAtPicker = engine.questions[request.pickId];
            if (onPicker)
                onPicker(request);
            co_return;
        };
        // No camera suggestion unless a test says what the camera sees.
        settler->bestVariant
            = [](const VariantSig &, const QList<std::optional<VariantSig>> &) { return std::optional<VisionMatch>(); };
        // Connects the settler to the page's commit hooks and the engine's gate; this is how the
        // questions passed to _addCard reach it.
        settler->install();
        test::captureLog(log);
    }
    void TearDown() override
    {
        // Uninstalling comes before the reset, so neither the page nor the engine keeps a hook
        // into a destroyed settler. The settler in turn goes before the fixture's teardown because
        // it holds a reference to the page state.
        settler->uninstall();
        settler.reset();
        test::ScannerPageFixture::TearDown();
        test::stopCapturingLog();
    }

    // The camera's best match for the next settling.
    void cameraSays(int index, double d, double m)
    {
        // Copies the three values into the closure, since it outlives this call. The index is a
        // position in the row list at matching time, and the answer stays in force until
        // bestVariant is replaced.
        settler->bestVariant = [=](const VariantSig &, const QList<std::optional<VariantSig>> &) {
            return std::optional<VisionMatch>(VisionMatch {index, d, m});
        };
    }
    bool logged(const QString &text) const
    {
        // Searches by substring through everything captured since the constructor, so a line
        // logged in an earlier step of the same test also counts.
        return std::any_of(log.begin(), log.end(), [&](const QString &l) { return l.contains(text); });
    }

    FakeEngine engine;
    FakeTimers timers;
    VisionStats stats {
        QDir(dir.path()).filePath(u"carddata/vision_stats.json"_s), u"0123456789abcdef0123456789abcdef"_s};
    // Declared after the engine, timers and statistics it refers to: members are destroyed in
    // reverse order, so the settler would go first even without the reset in TearDown.
    std::unique_ptr<PickSettler> settler;
    std::vector<PickerRequest> pickers;
    std::vector<CardResult> rowsAtPicker;
    // Runs inside the open picker, before its task completes, so a test can commit a card while
    // the question's own _addCard is still on the stack.
    std::function<void(const PickerRequest &)> onPicker;
    int grabs = 0;
};

TEST_F(SettlingTest, ACloseAndClearMatchIsASuggestedCommit)
{
    struct Case {
        double d, m;
        bool commit;
    };
    const QString pick = u"pick:lorcana:elsa"_s;
    // Both limits are inclusive: 0.5 with 0.15 commits, a distance of 0.5001 is just too far, and
    // a margin of 0.1499 is just too small even at distance 0.2. The suggestion of row b is made
    // in the three cases; what changes is suggestedCommit.
    for (const Case &c : std::vector<Case> {{0.5, 0.15, true}, {0.5001, 0.15, false}, {0.2, 0.1499, false}}) {
        pickers.clear();
        engine.questions[pick] = {row(u"a"_s, u"Elsa - Snow Queen"_s, u"lorcana:elsa"_s),
            row(u"b"_s, u"Elsa - Snow Queen"_s, u"lorcana:elsa"_s)};
        cameraSays(1, c.d, c.m);
        EXPECT_FALSE(state->_addCard(question(pick)));
        ASSERT_EQ(pickers.size(), 1u) << c.d;
        EXPECT_EQ(pickers[0].suggestedId, std::optional<QString>(u"b"_s));
        EXPECT_EQ(pickers[0].suggestedCommit, c.commit) << c.d << " " << c.m;
        EXPECT_FALSE(state->pickState.handling);
    }
    // Index 1 is row b, and the time is 0 ms because the fake clock does not move during this
    // test.
    EXPECT_TRUE(logged(u"vision: pick:lorcana:elsa n=2 suggest=b d=0.500 m=0.150 ms=0"_s));
}

TEST_F(SettlingTest, WithoutAutoScanningOrWithOneRowThereIsNoCameraLook)
{
    const QString pick = u"pick:lorcana:elsa"_s;
    engine.questions[pick] = {row(u"a"_s, u"Elsa"_s, u"lorcana:elsa"_s), row(u"b"_s, u"Elsa"_s, u"lorcana:elsa"_s)};
    state->autoScan = false;
    state->_addCard(question(pick));
    engine.questions[u"pick:lorcana:one"_s] = {row(u"c"_s, u"Elsa"_s, u"lorcana:elsa"_s)};
    state->autoScan = true;
    state->_addCard(question(u"pick:lorcana:one"_s));
    EXPECT_EQ(grabs, 0);
    ASSERT_EQ(pickers.size(), 2u);
    EXPECT_FALSE(pickers[0].suggestedId);
    // No timer was started either, so the reference fetch and its limit were skipped along with
    // the camera.
    EXPECT_TRUE(timers.shots.empty());
}

TEST_F(SettlingTest, APickerCommitBeforeTheFirstWaitCountsTheFrameAsCommitted)
{
    const QString pick = u"pick:lorcana:one"_s;
    const CardResult only = row(u"c"_s, u"Elsa"_s, u"lorcana:elsa"_s);
    engine.questions[pick] = {only};
    // The nested _addCard commits the card and sets the flag; the outer _addCard then reports the
    // question as committed, although the question itself is not a card.
    onPicker = [&](const PickerRequest &) {
        if (state->_addCard(only))
            settler->noteAmbiguityCommitted();
    };
    EXPECT_TRUE(state->_addCard(question(pick)));
    EXPECT_EQ(state->sessionRows.size(), 1);
    // The next question is not counted as committed by the last one.
    onPicker = nullptr;
    // Reading the flag also clears it, so this question, whose picker commits nothing, answers
    // false.
    engine.questions[u"pick:lorcana:two"_s] = {row(u"d"_s, u"Anna"_s, u"lorcana:anna"_s)};
    EXPECT_FALSE(state->_addCard(question(u"pick:lorcana:two"_s)));
}

TEST_F(SettlingTest, SpecialPrintsCommitOnASecondAgreeingLookWithinTenSeconds)
{
    struct Case {
        std::chrono::milliseconds gap;
        bool commits;
    };
    const QString pick = u"pick:spv:gd01-001"_s;
    for (const Case &c : std::vector<Case> {{9'000ms, true}, {11'000ms, false}}) {
        // Rows, cooldowns and the earlier vote are dropped, so the outcome of a round depends on
        // its gap alone.
        state->sessionRows.clear();
        state->pickState.cooldowns.until.clear();
        settler->spLook.reset();
        pickers.clear();
        engine.questions[pick] = {row(u"gd01-001"_s, u"Gundam"_s, u"gundam:gd01-001"_s, u"GD01"_s),
            row(u"gd01-001-sp"_s, u"Gundam (SP)"_s, u"gundam:gd01-001"_s, u"GD01"_s)};
        settler->bestArtGroup
            = [](const VariantSig &, const QList<std::optional<VariantSig>> &, const QList<QList<int>> &groups) {
                  // The two rows form two art groups; index 1 is the one holding gd01-001-sp, the
                  // row committed below.
                  EXPECT_EQ(groups.size(), 2);
                  return std::optional<ArtGroupMatch>(ArtGroupMatch {1, 0.1, 0.3});
              };
        state->_addCard(question(pick));
        EXPECT_TRUE(pickers.empty());
        EXPECT_TRUE(state->sessionRows.isEmpty());
        EXPECT_TRUE(logged(u"sp vision: pick:spv:gd01-001 group of 1 d=0.100 m=0.300"_s));
        clock.advance(c.gap);
        // After 9 s this look confirms the first and commits. After 11 s the first has lapsed, so
        // this one commits nothing and, like a first look, opens no picker.
        state->_addCard(question(pick));
        EXPECT_TRUE(pickers.empty()) << c.gap.count();
        ASSERT_EQ(state->sessionRows.size(), c.commits ? 1 : 0) << c.gap.count();
        if (c.commits) {
            EXPECT_EQ(state->sessionRows.first().result.id(), u"gd01-001-sp"_s);
            EXPECT_EQ(state->coachText,
                u"Gundam (SP) — the art matched twice in a row. Swipe the row away if that's wrong."_s);
            EXPECT_TRUE(settler->_pickSheetBlocked(pick));  // the 12 s cooldown
            // One millisecond past the cooldown that began with the commit, since the clock has
            // not moved in between.
            clock.advance(12'001ms);
            EXPECT_FALSE(settler->_pickSheetBlocked(pick));
        }
    }
    // Two looks in two rounds make 4 suggestions, and the 9 s round alone adds a commit. The
    // counts are under gundam, the prefix in the rows, not spv, the pick id's second field.
    EXPECT_EQ(stats.count(u"gundam"_s, u"spSuggest"_s), 4);
    EXPECT_EQ(stats.count(u"gundam"_s, u"spCommit"_s), 1);
}

TEST_F(SettlingTest, SpecialPrintsThatDisagreeOrMatchWeaklyGoToThePicker)
{
    const QString pick = u"pick:spv:gd01-002"_s;
    engine.questions[pick] = {row(u"x"_s, u"Zaku"_s, u"gundam:gd01-002"_s, u"GD01"_s),
        row(u"x-sp"_s, u"Zaku (SP)"_s, u"gundam:gd01-002"_s, u"GD01"_s)};
    int group = 0;
    // Captures group by reference, so changing it between the looks makes the second look name the
    // other art.
    settler->bestArtGroup
        = [&](const VariantSig &, const QList<std::optional<VariantSig>> &, const QList<QList<int>> &) {
              return std::optional<ArtGroupMatch>(ArtGroupMatch {group, 0.1, 0.3});
          };
    state->_addCard(question(pick));
    group = 1;
    state->_addCard(question(pick));
    ASSERT_EQ(pickers.size(), 1u);
    EXPECT_EQ(stats.notes().size(), 1);
    EXPECT_TRUE(stats.notes().first().startsWith(u"spDisagree gundam pick:spv:#"_s));
    settler->bestArtGroup
        = [](const VariantSig &, const QList<std::optional<VariantSig>> &, const QList<QList<int>> &) {
              // The margin is still 0.3 as before, so the distance of 0.51 is what makes this
              // match too weak. It goes to the picker at once, giving the second fallback.
              return std::optional<ArtGroupMatch>(ArtGroupMatch {0, 0.51, 0.3});
          };
    state->_addCard(question(pick));
    EXPECT_EQ(pickers.size(), 2u);
    EXPECT_EQ(stats.count(u"gundam"_s, u"spPickerFallback"_s), 2);
}

TEST_F(SettlingTest, TheRememberedChoiceCommitsOnlyWhenTheCameraAgrees)
{
    const QString pick = u"pick:lorcana:elsa"_s;
    const auto rows = [] {
        return std::vector<CardResult> {row(u"a"_s, u"Elsa"_s, u"lorcana:elsa"_s),
            row(u"b"_s, u"Elsa"_s, u"lorcana:elsa"_s), row(u"c"_s, u"Elsa"_s, u"lorcana:elsa"_s)};
    };
    // Remembered c, camera says b clearly: asked, c first and b second, a veto counted.
    engine.questions[pick] = rows();
    state->pickState.sticky[pick] = u"c"_s;
    cameraSays(1, 0.1, 0.3);
    state->_addCard(question(pick));
    ASSERT_EQ(pickers.size(), 1u);
    EXPECT_EQ(pickers[0].rememberedId, std::optional<QString>(u"c"_s));
    QStringList order;
    for (const CardResult &r : rowsAtPicker)
        order.append(r.id());
    EXPECT_EQ(order, (QStringList {u"c"_s, u"b"_s, u"a"_s}));
    EXPECT_TRUE(logged(u"sticky: pick:lorcana:elsa remembered=c NOT corroborated (vision=b) — asking"_s));
    EXPECT_EQ(stats.count(u"lorcana"_s, u"stickyVeto"_s), 1);

    // The camera agrees with the remembered c: committed without asking.
    engine.questions[pick] = rows();
    // Index 2 means c because the rows were just put back as a, b, c. The previous settling left
    // them as c, b, a, where index 2 would be a.
    cameraSays(2, 0.1, 0.3);
    state->_addCard(question(pick));
    EXPECT_EQ(pickers.size(), 1u);
    ASSERT_EQ(state->sessionRows.size(), 1);
    EXPECT_EQ(state->sessionRows.first().result.id(), u"c"_s);
    EXPECT_EQ(stats.count(u"lorcana"_s, u"stickyCommit"_s), 1);
    EXPECT_TRUE(logged(u"sticky: pick:lorcana:elsa -> c (camera corroborates, d=0.100 m=0.300)"_s));

    // A remembered id the engine no longer offers is forgotten.
    const QString other = u"pick:lorcana:anna"_s;
    engine.questions[other] = {row(u"d"_s, u"Anna"_s, u"lorcana:anna"_s), row(u"e"_s, u"Anna"_s, u"lorcana:anna"_s)};
    // The remembered id is not among the rows d and e, so it must neither be offered nor stay
    // stored.
    state->pickState.sticky[other] = u"gone"_s;
    settler->bestVariant = [](const VariantSig &, const QList<std::optional<VariantSig>> &) { return std::nullopt; };
    state->_addCard(question(other));
    ASSERT_EQ(pickers.size(), 2u);
    EXPECT_FALSE(pickers[1].rememberedId);
    EXPECT_FALSE(state->pickState.sticky.contains(other));
}

TEST_F(SettlingTest, LateReferencesOpenThePickerUnsuggested)
{
    const QString pick = u"pick:lorcana:elsa"_s;
    engine.questions[pick] = {row(u"a"_s, u"Elsa"_s, u"lorcana:elsa"_s), row(u"b"_s, u"Elsa"_s, u"lorcana:elsa"_s)};
    // A match this clear would normally bring a suggested commit, so its absence below shows that
    // the limit ended the look, not a weak match.
    cameraSays(0, 0.1, 0.3);
    QFutureInterface<void> never;
    // Started but not finished, so the fetch stays suspended at its co_await until the test
    // reports the end.
    never.reportStarted();
    settler->hooks.fetchReferences
        = [&](std::vector<CardResult> rows) -> QCoro::Task<QList<std::optional<VariantSig>>> {
        co_await never.future();
        co_return QList<std::optional<VariantSig>>(rows.size(), VariantSig {});
    };
    state->_addCard(question(pick));
    ASSERT_EQ(timers.shots.size(), 1u);
    EXPECT_EQ(timers.shots[0].delay, 1500ms);
    EXPECT_TRUE(pickers.empty());
    EXPECT_TRUE(settler->_pickSheetBlocked(pick));  // settling
    EXPECT_FALSE(settler->_pickCanOpen(pick));
    timers.shots[0].callback();
    // The settling may resume through the event loop, so events are pumped until the picker opens,
    // with 50 turns as the bound that keeps a failure from hanging.
    for (int i = 0; i < 50 && pickers.empty(); ++i)
        QCoreApplication::processEvents();
    ASSERT_EQ(pickers.size(), 1u);
    EXPECT_FALSE(pickers[0].suggestedId);
    EXPECT_FALSE(pickers[0].suggestedCommit);
    EXPECT_FALSE(state->pickState.handling);
    // The answer that comes after the limit changes nothing.
    never.reportFinished();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(pickers.size(), 1u);
}

TEST_F(SettlingTest, AFailedFetchEndsTheSettlingAndFreesTheGate)
{
    const QString pick = u"pick:lorcana:elsa"_s;
    engine.questions[pick] = {row(u"a"_s, u"Elsa"_s, u"lorcana:elsa"_s), row(u"b"_s, u"Elsa"_s, u"lorcana:elsa"_s)};
    QStringList errors;
    settler->hooks.uncaught = [&](const QString &e) { errors.append(e); };
    settler->hooks.fetchReferences = [](std::vector<CardResult>) -> QCoro::Task<QList<std::optional<VariantSig>>> {
        throw std::runtime_error("store closed");
        // Not reached, but it makes the lambda a coroutine: the exception is then kept in the task
        // and comes out where the settler awaits it, instead of being thrown by the call itself.
        co_return {};
    };
    state->_addCard(question(pick));
    EXPECT_TRUE(pickers.empty());
    // If this stayed set after the error, the gate would go on blocking later questions.
    EXPECT_FALSE(state->pickState.handling);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(u"store closed"_s));
}

TEST_F(SettlingTest, APokemonQuestionOfTwoNamesWaitsUpToThreeSecondsForATitle)
{
    state->game = u"pokemon"_s;
    const QString pick = u"pick:pokemon:sv1-25"_s;
    engine.questions[pick]
        = {row(u"p"_s, u"Pikachu ex"_s, u"pokemon:sv1-25"_s), row(u"r"_s, u"Raichu"_s, u"pokemon:sv1-25"_s)};
    // The first ask starts the wait, hence 0 of 3000 ms in the log. At 2999 ms the sheet is still
    // held; at exactly 3000 ms it opens.
    EXPECT_TRUE(settler->_titleWaitHolds(pick));
    EXPECT_TRUE(
        logged(u"title wait: pick:pokemon:sv1-25 offers 2 names and no title is held -- sheet held (0 of 3000 ms)"_s));
    clock.advance(2'999ms);
    EXPECT_FALSE(state->_addCard(question(pick)));
    EXPECT_TRUE(pickers.empty());
    clock.advance(1ms);
    state->_addCard(question(pick));
    EXPECT_EQ(pickers.size(), 1u);

    // A title read in this frame opens the picker at once; one name never waits; other games never wait.
    engine.wait.reset();
    engine.title = u"Pikachu"_s;
    EXPECT_FALSE(settler->_titleWaitHolds(pick));
    engine.title.clear();
    engine.wait.reset();
    // Two rows but one distinct name: the wait counts names, and a title could not tell these rows
    // apart.
    engine.questions[pick]
        = {row(u"p"_s, u"Pikachu ex"_s, u"pokemon:sv1-25"_s), row(u"q"_s, u"Pikachu ex"_s, u"pokemon:sv1-25"_s)};
    EXPECT_FALSE(settler->_titleWaitHolds(pick));
    state->game = u"lorcana"_s;
    engine.questions[pick]
        = {row(u"p"_s, u"Pikachu ex"_s, u"pokemon:sv1-25"_s), row(u"r"_s, u"Raichu"_s, u"pokemon:sv1-25"_s)};
    EXPECT_FALSE(settler->_titleWaitHolds(pick));
}

TEST_F(SettlingTest, MeasuringModeLogsTheOptionsAndNeverAsks)
{
    settler->measureMode = true;
    const QString pick = u"pick:lorcana:elsa"_s;
    engine.questions[pick] = {row(u"a"_s, u"Elsa"_s, u"lorcana:elsa"_s), row(u"b"_s, u"Elsa"_s, u"lorcana:elsa"_s),
        row(u"c"_s, u"Elsa"_s, u"lorcana:elsa"_s)};
    EXPECT_FALSE(state->_addCard(question(pick)));
    EXPECT_TRUE(logged(u"measure: ask pick:lorcana:elsa options=a|b|c"_s));
    EXPECT_TRUE(pickers.empty());
    settler->measureMode = false;
    // With the mode off the question is not taken here, so it goes on to normal settling.
    EXPECT_FALSE(settler->_measureAsk(question(pick)));
}

TEST_F(SettlingTest, TheEngineGateAndTheHooksAreEmptiedOnUninstall)
{
    ASSERT_TRUE(engine.pickGate);
    const QString pick = u"pick:lorcana:elsa"_s;
    engine.questions[pick] = {row(u"a"_s, u"Elsa"_s, u"lorcana:elsa"_s)};
    // The gate follows the page's live state: the same question is let through, then refused while
    // a picker is open.
    EXPECT_TRUE(engine.pickGate(pick));
    state->pickState.open = true;
    EXPECT_FALSE(engine.pickGate(pick));
    state->pickState.open = false;
    settler->uninstall();
    EXPECT_FALSE(engine.pickGate);
    EXPECT_FALSE(state->hooks.handleAmbiguous);
    // Installed again so that TearDown's uninstall meets the same state as in the other tests.
    settler->install();
}

}  // namespace
}  // namespace tandrel
