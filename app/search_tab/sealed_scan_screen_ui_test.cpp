// "Scan the box" over a scripted barcode source and fake timers: what each frame's verdict does to the
// line, the paid button, the toasts and the picker; the decline; the commit; the coach line; an empty
// catalogue; and the denied and failed cameras with "Try again".
#include "app/search_tab/sealed_scan_screen.h"

#include "app/recognition/core/timer_source.h"
#include "app/scan_screen/page/scan_sounds.h"
#include "app/shell/kit/theme.h"
#include "tests/support/scripted_scan_source.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace sealed_scan_test {

// Drives the screen's state by handing it frames directly and checking what comes out of its
// hooks. The fixture builds a small catalogue, a scripted source and fake timers, and its hooks
// only count or record. The picker is a pending answer that each test resolves itself, so a test
// can look at the state while the sheet is open. Time moves only when a test advances it. The last
// test swaps the bare state for the real page and looks at its widgets.
const QString kBox = u"4006381333931"_s;
const QString kTwo = u"012345678905"_s;  // UPC-A of two products
const QString kUnknown = u"5901234123457"_s;

// Counts plays in an integer shared with the fixture, so the count can still be read after the
// screen has let its sounds go.
class CountingPlayer final : public SfxPlayer {
public:
    explicit CountingPlayer(std::shared_ptr<int> plays)
        : _plays(std::move(plays))
    {
    }
    std::optional<QString> restart() override
    {
        ++*_plays;
        return std::nullopt;
    }

private:
    std::shared_ptr<int> _plays;
};

class SealedScanStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The theme needs a widget application; the cast gives null for any other kind, and the
        // step is skipped.
        if (auto *application = qobject_cast<QApplication *>(QCoreApplication::instance()))
            theme::tdTheme(*application);
        packs.resetForTest();
        // One code carries a single product and the other two, which covers both the confirming
        // and the choosing picker. The second is stored with 13 digits, so the 12-digit kTwo
        // matches only after a leading zero is added.
        ASSERT_TRUE(packs.adopt(Json::parse(R"({"asof": 1765700000, "sealed": {
            "4006381333931": [["mtg", "Play Booster Box", "DSK", 14999]],
            "0012345678905": [["pokemon", "Tin", "SV", 0], ["pokemon", "Elite Trainer Box", "SV", 4999]]}})")));
    }

    // Returns a state that is already started. Its hooks point into the fixture, which outlives it
    // because each test holds the state in a local variable.
    std::unique_ptr<SealedScanScreenState> state(SealedCameraState camera = SealedCameraState::live)
    {
        auto s = std::make_unique<SealedScanScreenState>(packs,
            std::make_unique<test::ScriptedScanSource>(seen, camera), timers,
            SealedScanScreenState::Hooks {
                .rebuild = [this] { ++rebuilds; },
                .toast = [this](const QString &text) { toasts.append(text); },
                .pick = [this](QList<SealedProduct> products, QString key) { return asked(std::move(products), key); },
                .close = [this](SealedScanResult result) { closed.push_back(result); },
                .sounds =
                    [this] {
                        // Counted so a test can show that an empty catalogue never asks for
                        // sounds.
                        ++soundsMade;
                        auto sfx
                            = std::make_unique<Sfx>([plays = ticks](const QString &, const QString &,
                                                        QString &) { return std::make_unique<CountingPlayer>(plays); },
                                &clock, [](const QString &) {});
                        sfx->init(u"/assets"_s);
                        return sfx;
                    },
            });
        s->start();
        return s;
    }
    // The picker: records what it was asked and waits for the test's answer.
    QCoro::Task<std::optional<SealedProduct>> asked(QList<SealedProduct> products, QString key)
    {
        pickedProducts.append(products.size());
        pickedKeys.append(key);
        // Each question gets a fresh pending answer. Resuming at once means the code after the
        // wait has run by the time resolve() returns, so tests can check the result on the next
        // line.
        answer = Completion<std::optional<SealedProduct>>(ResumeWaiters::atOnce);
        const Completion<std::optional<SealedProduct>> waiting = answer;
        co_return co_await waiting;
    }
    void frame(const QStringList &texts)
    {
        // The handler exists only after the source was started. A failed assertion here leaves
        // just this helper, not the test that called it.
        ASSERT_TRUE(seen->onCodes);
        seen->onCodes(texts);
    }

    SealedPacks packs;
    std::shared_ptr<test::ScriptedSourceSeen> seen = std::make_shared<test::ScriptedSourceSeen>();
    FakeClock clock;
    FakeTimerSource timers;
    int rebuilds = 0;
    int soundsMade = 0;
    std::shared_ptr<int> ticks = std::make_shared<int>(0);
    QStringList toasts;
    QList<qsizetype> pickedProducts;
    QStringList pickedKeys;
    Completion<std::optional<SealedProduct>> answer;
    std::vector<SealedScanResult> closed;
};

TEST_F(SealedScanStateTest, UnknownUnreadableAndCrowdedFramesSetTheLineTheToastAndThePaidButton)
{
    auto s = state();
    EXPECT_EQ(seen->started, 1);
    EXPECT_EQ(soundsMade, 1);
    EXPECT_EQ(s->line(), u"Point at the barcode on the box"_s);
    EXPECT_FALSE(s->offerPaid());

    // An unknown code held for many frames: one toast, the line stays, the paid button shows.
    for (int i = 0; i < 6; ++i)
        frame({kUnknown});
    // Six frames give one toast, because the key remembered from the first equals that of the
    // other five.
    EXPECT_EQ(toasts, QStringList {u"No record of that barcode."_s});
    EXPECT_EQ(s->line(), u"No record of that barcode."_s);
    EXPECT_TRUE(s->offerPaid());
    EXPECT_EQ(s->lastMissKey(), kUnknown);

    // A code that gives no key is a miss of its own, so it toasts again.
    frame({u"12345670"_s});
    // The first of these two frames toasts and the second repeats its marker, which brings the
    // total from 1 to 2.
    frame({u"12345670"_s});
    EXPECT_EQ(toasts.size(), 2);
    EXPECT_EQ(s->lastMissKey(), u"<unkeyable>"_s);

    // Two codes in view: the crowded line, no paid button, and the miss forgotten.
    frame({kUnknown, kBox});
    EXPECT_EQ(s->line(), u"More than one barcode in view — move closer to the one you want."_s);
    EXPECT_FALSE(s->offerPaid());
    // A crowded frame clears the remembered miss, and the toast count further down depends on
    // that.
    EXPECT_EQ(s->lastMissKey(), std::nullopt);
    // A known code beside one without a key is still a crowd: the known one is not picked out.
    frame({kBox, u"12345670"_s});
    EXPECT_EQ(s->line(), u"More than one barcode in view — move closer to the one you want."_s);
    frame({kUnknown});
    EXPECT_EQ(toasts.size(), 3) << "the same unknown code after a crowded frame toasts again";

    // A frame without a code changes nothing.
    const int before = rebuilds;
    // Even a redraw would show here, since the rebuild hook counts every call.
    frame({});
    EXPECT_EQ(rebuilds, before);
    EXPECT_TRUE(pickedKeys.isEmpty());
    EXPECT_TRUE(closed.empty());
}

TEST_F(SealedScanStateTest, ADeclinedBoxKeptInViewDoesNotReopenThePickerUntilAMissClearsIt)
{
    auto s = state();
    frame({kTwo});
    // The picker receives the catalogue's 13-digit key, not the 12 digits that were read.
    ASSERT_EQ(pickedKeys, QStringList {u"0012345678905"_s});
    EXPECT_EQ(pickedProducts, QList<qsizetype> {2});
    EXPECT_TRUE(s->picking());
    EXPECT_TRUE(seen->paused);
    // Frames that still arrive while the picker is open are ignored.
    frame({kBox});
    // An unknown code would normally toast, so the empty toast list below shows that the frame was
    // dropped before it was judged.
    frame({kUnknown});
    EXPECT_EQ(pickedKeys.size(), 1);
    EXPECT_TRUE(toasts.isEmpty());

    // Resolving with none is the user turning the sheet down; the state resumes scanning within
    // this call.
    answer.resolve(std::nullopt);
    EXPECT_FALSE(s->picking());
    EXPECT_FALSE(seen->paused);
    EXPECT_EQ(s->declinedKey(), u"0012345678905"_s);
    EXPECT_EQ(s->line(), u"That's all we have on file for that barcode."_s);
    EXPECT_EQ(toasts, QStringList {u"That's all we have on file for that barcode."_s});
    EXPECT_TRUE(s->offerPaid());

    // The same box (read as EAN-13 this time) stays in view: no picker, the line stays.
    frame({kTwo});
    // Both readings lead to the same key, so the decline holds whichever format the decoder
    // reports.
    frame({u"0012345678905"_s});
    EXPECT_EQ(pickedKeys.size(), 1);
    EXPECT_EQ(s->line(), u"That's all we have on file for that barcode."_s);
    // Another known box still opens its picker.
    frame({kBox});
    ASSERT_EQ(pickedKeys.size(), 2);
    answer.resolve(std::nullopt);
    // Only the latest decline is remembered; this one replaces the key of the first box.
    EXPECT_EQ(s->declinedKey(), kBox);

    // A miss clears the decline; so does a crowded frame.
    frame({kUnknown});
    EXPECT_EQ(s->declinedKey(), std::nullopt);
    frame({kBox});
    // The count reaches 3 only because the miss before it cleared the decline of the same box.
    ASSERT_EQ(pickedKeys.size(), 3);
    answer.resolve(std::nullopt);
    frame({kBox, kTwo});
    EXPECT_EQ(s->declinedKey(), std::nullopt);
    frame({kBox});
    // Openings so far: the two-product box once, then this box three times, the last after the
    // crowded frame cleared its decline.
    EXPECT_EQ(pickedKeys.size(), 4);
    EXPECT_TRUE(closed.empty());
}

TEST_F(SealedScanStateTest, APickClosesOnceWithTheProductAndATick)
{
    auto s = state();
    frame({kBox});
    ASSERT_EQ(pickedKeys.size(), 1);
    EXPECT_EQ(pickedProducts, QList<qsizetype> {1});
    const SealedProduct box {u"mtg"_s, u"Play Booster Box"_s, u"DSK"_s, 14999, false};
    // The commit, the tick and the close hook all run inside this call.
    answer.resolve(box);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].product, box);
    EXPECT_FALSE(closed[0].manual);
    EXPECT_TRUE(s->committed());
    EXPECT_TRUE(seen->paused);
    EXPECT_EQ(*ticks, 1);
    // The coach was cancelled when the picker opened, and a commit does not arm it again.
    EXPECT_FALSE(s->coachArmed());
    // Later frames and the paid button do nothing more.
    frame({kBox});
    frame({kUnknown});
    // The answer has already been given, so this must not produce a second result.
    s->enterPaid();
    EXPECT_EQ(closed.size(), 1u);
    EXPECT_EQ(pickedKeys.size(), 1);
    s->close();
    // A repeated close must not reach the source again, hence the single shutdown expected below.
    s->close();
    EXPECT_EQ(seen->shutdowns, 1);
}

TEST_F(SealedScanStateTest, EnterWhatYouPaidClosesWithNoProduct)
{
    auto s = state();
    frame({kUnknown});
    s->enterPaid();
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].product, std::nullopt);
    EXPECT_TRUE(closed[0].manual);
    // The tick belongs to a recognised product, so leaving by the paid button stays silent.
    EXPECT_EQ(*ticks, 0);
}

TEST_F(SealedScanStateTest, TheCoachLineComesSixSecondsAfterOpeningAndAfterADeclineButNotAfterAMiss)
{
    {
        auto s = state();
        EXPECT_TRUE(s->coachArmed());
        // One millisecond short of the 6000 ms limit, to pin the boundary from both sides.
        timers.advance(5999ms);
        EXPECT_EQ(s->line(), u"Point at the barcode on the box"_s);
        timers.advance(1ms);
        EXPECT_EQ(s->line(), u"Hold the box 6–8 inches from the camera and keep the whole barcode inside the band."_s);
        // A timer that has fired no longer counts as armed, and nothing arms it again by itself.
        EXPECT_FALSE(s->coachArmed());
    }
    {
        // A miss cancels it; a turned-down picker arms it again.
        auto s = state();
        timers.advance(3000ms);
        frame({kUnknown});
        EXPECT_FALSE(s->coachArmed());
        // Well past the 3 seconds that were left on the timer, so a coach that had survived the
        // miss would have replaced the line by now.
        timers.advance(10s);
        EXPECT_EQ(s->line(), u"No record of that barcode."_s);
        frame({kBox});
        timers.advance(10s);
        EXPECT_EQ(s->line(), u"No record of that barcode."_s) << "no coach while the picker is open";
        answer.resolve(std::nullopt);
        // A decline is the one event after opening that arms the coach again, with the full six
        // seconds.
        EXPECT_TRUE(s->coachArmed());
        timers.advance(6s);
        EXPECT_EQ(s->line(), u"Hold the box 6–8 inches from the camera and keep the whole barcode inside the band."_s);
    }
    {
        // Closing cancels it; a timer never fires into a closed screen.
        auto s = state();
        s->close();
        EXPECT_FALSE(s->coachArmed());
        // No timers are left over from the blocks above either: both coaches had fired before
        // their states were destroyed.
        EXPECT_EQ(timers.pending(), 0);
    }
}

TEST_F(SealedScanStateTest, AnEmptyCatalogueOpensNoCameraAndMakesNoSounds)
{
    // Must come before state(), because start() looks at the catalogue once and decides there
    // whether to scan.
    packs.resetForTest();
    auto s = state();
    EXPECT_EQ(seen->started, 0);
    EXPECT_FALSE(s->scanning());
    EXPECT_EQ(soundsMade, 0);
    EXPECT_FALSE(s->coachArmed());
    EXPECT_EQ(s->line(), u"Sealed prices haven't downloaded yet. They arrive with the daily update."_s);
    // Trying again does not get round the empty catalogue: retry() returns while the screen is not
    // scanning.
    s->retry();
    EXPECT_EQ(seen->started, 0);
    EXPECT_EQ(sealed_scan_screen::sealedSupportBlurb(packs.games()), u"No sealed boxes on file yet."_s);
}

TEST_F(SealedScanStateTest, TheAsOfTextNeedsADate)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1765700000 + 3600);
    // Values below 1 stand for a catalogue without a date, so both zero and a negative number give
    // none.
    EXPECT_EQ(SealedScanScreenState::asOfText(0, now), std::nullopt);
    EXPECT_EQ(SealedScanScreenState::asOfText(-5, now), std::nullopt);
    EXPECT_EQ(SealedScanScreenState::asOfText(1765700000, now), u"as of today"_s);
    EXPECT_EQ(SealedScanScreenState::pickerTitle(1), u"Is this the box?"_s);
    EXPECT_EQ(SealedScanScreenState::pickerTitle(2), u"Which one is it?"_s);
    EXPECT_EQ(
        SealedScanScreenState::pickerBlurb(3), u"This barcode is printed on 3 products. Pick the one in your hands."_s);
}

TEST_F(SealedScanStateTest, TheDeniedAndFailedCamerasShowTheirTextAndTryAgainStartsTheSourceAgain)
{
    const struct {
        SealedCameraState camera;
        QString key;
        QString text;
    } cases[] = {
        {SealedCameraState::denied, u"sealed-scan-denied"_s, u"Tandrel needs the camera to read a barcode."_s},
        {SealedCameraState::failed, u"sealed-scan-failed"_s, u"The camera did not start."_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        // A new record for each case keeps the start and shutdown counts from adding up across the
        // two.
        seen = std::make_shared<test::ScriptedSourceSeen>();
        // The page takes ownership, but the raw pointer is kept to change the script later; it is
        // valid until the page is reset.
        auto *source = new test::ScriptedScanSource(seen, c.camera);
        std::vector<std::optional<SealedScanResult>> results;
        // The sounds maker is present but returns nothing. An absent one would make the page fall
        // back to the program's real sounds.
        auto screen = std::make_unique<SealedScanScreen>(
            packs, std::unique_ptr<SealedScanSource>(source),
            [&results](std::optional<SealedScanResult> r) { results.push_back(r); },
            SealedScanScreen::Parts {.timers = &timers, .sounds = [] { return std::unique_ptr<Sfx>(); }, .now = {}});
        screen->resize(480, 640);
        screen->show();
        // The page is not started yet, but the catalogue holds a barcode, which is enough for the
        // viewport to be shown.
        EXPECT_NE(screen->findChild<QWidget *>(u"sealed-scan-viewport"_s), nullptr) << "starting shows the viewport";
        screen->state().start();
        QWidget *area = nullptr;
        ASSERT_TRUE(
            test::waitUntilQt([&] { return (area = screen->findChild<QWidget *>(c.key)) && area->isVisible(); }, 3000));
        EXPECT_EQ(area->findChild<QLabel *>(u"sealed-scan-camera-text"_s)->text(), c.text);
        // A camera problem has its own text in the camera area and leaves the status line as it
        // was.
        EXPECT_EQ(screen->findChild<QLabel *>(u"sealed-scan-line"_s)->text(), u"Point at the barcode on the box"_s);
        EXPECT_FALSE(screen->findChild<QWidget *>(u"sealed-scan-paid"_s)->isVisible());

        // "Try again" with the camera now streaming: the live viewport, and frames still reach the screen.
        source->setAfterStart(SealedCameraState::live);
        auto *again = area->findChild<QAbstractButton *>(u"sealed-scan-retry"_s);
        ASSERT_NE(again, nullptr);
        QTest::mouseClick(again, Qt::LeftButton, {}, again->rect().center());
        // One start from start() and one from the button.
        EXPECT_EQ(seen->started, 2);
        QWidget *live = nullptr;
        ASSERT_TRUE(test::waitUntilQt(
            [&] { return (live = screen->findChild<QWidget *>(u"sealed-scan-viewport"_s)) && live->isVisible(); },
            3000));
        // Uses the handler handed over by the second start, showing that trying again reconnects
        // the frames to the screen.
        seen->onCodes({kUnknown});
        EXPECT_EQ(screen->findChild<QLabel *>(u"sealed-scan-line"_s)->text(), u"No record of that barcode."_s);
        EXPECT_TRUE(screen->findChild<QWidget *>(u"sealed-scan-paid"_s)->isVisible());
        // Destroying the page without an answer must still call back exactly once, with none.
        screen.reset();
        ASSERT_EQ(results.size(), 1u) << "left without an answer";
        EXPECT_EQ(results[0], std::nullopt);
        // The page's destructor and then the state's both close, yet the source is shut down once.
        EXPECT_EQ(seen->shutdowns, 1);
    }
}

}  // namespace sealed_scan_test
}  // namespace tandrel
