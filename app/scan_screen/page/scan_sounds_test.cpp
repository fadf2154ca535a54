/*
 * Drives Sfx with a fake clock and players that only record, so rate limits, mute and failures are
 * checked without an audio device. The fixture's make() builds an Sfx over the Recorder and runs
 * init, which loads the players and logs the ready line; a test then calls sounds and compares the
 * recorder, the counters and the log. Two further suites read the built wave files and check that
 * the page's mute switch reaches its Sfx.
 */
#include "app/scan_screen/page/scan_sounds.h"

#include "app/platform/core/clock.h"
#include "app/scan_screen/page/scanner_page_state.h"

#include "app/scan_screen/page/scanner_page_test_engine.h"
#include "tests/support/scanner_page_fixture.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using namespace std::chrono_literals;

// Players that record what started; a sound named in `broken` fails to restart.
struct Recorder {
    QStringList started;
    QStringList made;
    QStringList missing;  // files that do not load
    QString broken;

    // The maker and its players keep a pointer to this Recorder, so it must outlive them.
    // `missing` is read when a player is made and `broken` at each restart, which decides when a
    // test has to set them.
    SfxPlayerMaker maker()
    {
        return [this](const QString &id, const QString &file, QString &error) -> std::unique_ptr<SfxPlayer> {
            // "/assets/sfx/buzz.wav" gives "buzz": the part after the last slash, less the four
            // characters of ".wav".
            const QString name = file.section(QLatin1Char('/'), -1).chopped(4);
            if (missing.contains(name)) {
                error = QStringLiteral("cannot read %1").arg(file);
                return nullptr;
            }
            made << id;
            struct Player final : SfxPlayer {
                Recorder *owner;
                QString name;
                std::optional<QString> restart() override
                {
                    if (name == owner->broken)
                        return QStringLiteral("device lost");
                    owner->started << name;
                    return std::nullopt;
                }
            };
            auto player = std::make_unique<Player>();
            player->owner = this;
            player->name = name;
            return player;
        };
    }
};

struct SfxFixture : ::testing::Test {
    FakeClock clock;
    Recorder rec;
    QStringList log;
    std::unique_ptr<Sfx> make()
    {
        auto sfx = std::make_unique<Sfx>(rec.maker(), &clock, [this](const QString &line) { log << line; });
        sfx->init(QStringLiteral("/assets"));
        return sfx;
    }
};

TEST_F(SfxFixture, ReadyStateLineAndPlayerIds)
{
    auto sfx = make();
    EXPECT_EQ(sfx->stateLine(), u"sfxReady=6/6 sfxMuted=false sfxPlayed=0 sfxFailed=0"_s);
    EXPECT_EQ(log, QStringList {u"sfx ready 6/6"_s});
    ASSERT_EQ(rec.made.size(), 6);
    EXPECT_EQ(rec.made.front(), QStringLiteral("tandrel_%1_pip").arg(sfx->number()));
    // This one is never initialised, so the number that keeps player ids apart is already there
    // after construction.
    Sfx other(rec.maker(), &clock, [](const QString &) {});
    EXPECT_NE(other.number(), sfx->number());
}

TEST_F(SfxFixture, PipsAndTicksAreRateLimited)
{
    auto sfx = make();
    // Pips at 0, 500 and 1000 ms: the first and the third. Ticks at 0, 200, 400 ms: 0 and 400.
    sfx->pip();
    clock.advance(500ms);
    sfx->pip();
    clock.advance(500ms);
    sfx->pip();
    // The pip at 500 ms is dropped, yet the one at 1000 ms sounds, so the wait runs from the last
    // pip that played, not from a dropped one.
    EXPECT_EQ(rec.started.count(u"pip"_s), 2);

    // No time has passed since the third pip, so this tick sounds only because ticks have a limit
    // of their own.
    sfx->tick();
    clock.advance(200ms);
    sfx->tick();
    clock.advance(200ms);
    sfx->tick();
    EXPECT_EQ(rec.started.count(u"tick"_s), 2);
    EXPECT_EQ(sfx->played(), 4);
}

TEST_F(SfxFixture, SuccessByTierAndByNameWithoutLimit)
{
    auto sfx = make();
    sfx->success();
    sfx->success(QStringLiteral("median"));
    sfx->success(QStringLiteral("high"));
    sfx->play(QStringLiteral("ping_mid"));
    sfx->buzz();
    sfx->buzz();
    EXPECT_EQ(
        rec.started, (QStringList {u"ping"_s, u"ping_mid"_s, u"ping_high"_s, u"ping_mid"_s, u"buzz"_s, u"buzz"_s}));
}

TEST_F(SfxFixture, MutedPlaysNothingCountsNothingAndLogsOnlyChanges)
{
    auto sfx = make();
    log.clear();
    sfx->setMuted(true);
    sfx->setMuted(true);
    sfx->pip();
    sfx->buzz();
    rec.missing << u"x"_s;
    sfx->setMuted(false);
    EXPECT_TRUE(rec.started.isEmpty());
    EXPECT_EQ(sfx->stateLine(), u"sfxReady=6/6 sfxMuted=false sfxPlayed=0 sfxFailed=0"_s);
    EXPECT_EQ(log, (QStringList {u"sfx muted=true"_s, u"sfx muted=false"_s}));
    // The rate limit moved on while muted: a pip right after unmuting stays quiet.
    sfx->pip();
    // The clock has not moved since the muted pip, so this one comes 0 ms after it.
    EXPECT_TRUE(rec.started.isEmpty());
}

TEST_F(SfxFixture, MissingSoundIsCountedAndLoggedOnceAMinute)
{
    // Must come before make(), because init loads the sounds there.
    rec.missing << u"buzz"_s;
    auto sfx = make();
    EXPECT_TRUE(log.contains(u"sfx load buzz failed: cannot read /assets/sfx/buzz.wav"_s));
    EXPECT_TRUE(log.contains(u"sfx ready 5/6"_s));
    log.clear();
    sfx->buzz();
    clock.advance(30s);
    sfx->buzz();
    sfx->success();
    clock.advance(31s);
    sfx->buzz();
    EXPECT_EQ(sfx->stateLine(), u"sfxReady=5/6 sfxMuted=false sfxPlayed=1 sfxFailed=3"_s);
    // The buzzes fall at 0, 30 and 61 s. All three count as failed, but the one at 30 s is within
    // a minute of the first line and logs nothing.
    EXPECT_EQ(log, (QStringList {u"sfx play buzz skipped: not loaded"_s, u"sfx play buzz skipped: not loaded"_s}));
}

TEST_F(SfxFixture, FailingPlayerAndSoundsBeforeInit)
{
    Sfx early(rec.maker(), &clock, [this](const QString &line) { log << line; });
    early.tick();
    EXPECT_EQ(early.failed(), 1);
    EXPECT_EQ(log, QStringList {u"sfx play tick skipped: not loaded"_s});

    // The ping player still loads; it fails only when restarted, so this takes the "failed" path
    // and not "not loaded".
    rec.broken = u"ping"_s;
    auto sfx = make();
    log.clear();
    sfx->success();
    sfx->success();
    EXPECT_EQ(sfx->failed(), 2);
    EXPECT_EQ(log, QStringList {u"sfx play ping failed: device lost"_s});
    sfx->dispose();
    // Disposal drops the loaded players from the ready count but keeps the failures counted so
    // far.
    EXPECT_EQ(sfx->stateLine(), u"sfxReady=0/6 sfxMuted=false sfxPlayed=0 sfxFailed=2"_s);
}

TEST(SfxAssets, TheBuildWritesSixPcmWaves)
{
    for (const char *sound : Sfx::kSounds) {
        QFile file(QStringLiteral(TANDREL_SFX_DIR "/%1.wav").arg(QLatin1String(sound)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << sound;
        // 44 bytes is the size of a plain PCM wave header. Bytes 4 to 7 hold a length that differs
        // by file, so only the tags on either side are compared.
        const QByteArray head = file.read(44);
        ASSERT_EQ(head.size(), 44) << sound;
        EXPECT_EQ(head.mid(0, 4), "RIFF");
        EXPECT_EQ(head.mid(8, 4), "WAVE");
        EXPECT_GT(file.size(), 1000) << sound;
    }
}

class SfxPage : public test::ScannerPageFixture {
protected:
    SfxPage()
        : test::ScannerPageFixture({.captureLog = false, .cardDataFolder = false, .cameraOff = false})
    {
        buildPage(engine);
    }
    test::PageTestEngine engine;
};

TEST_F(SfxPage, ToggleMuteHandsTheFlagToTheSounds)
{
    // The test loads and plays nothing, so an empty maker is enough; only the flag and its log
    // lines matter.
    state->sfx = std::make_unique<Sfx>(SfxPlayerMaker {}, &clock, [this](const QString &line) { log << line; });
    state->_toggleMute();
    EXPECT_TRUE(state->muted);
    EXPECT_TRUE(state->sfx->muted());
    state->_toggleMute();
    EXPECT_FALSE(state->muted);
    EXPECT_FALSE(state->sfx->muted());
    EXPECT_EQ(log, (QStringList {u"sfx muted=true"_s, u"sfx muted=false"_s}));
}

}  // namespace
}  // namespace tandrel
