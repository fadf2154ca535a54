// The price status as the icon, menu and fly-in show it: colours and labels, the menu's lines and
// place, the time texts (also in another time zone), the fly-in's frames and the icon's flip timer.
#include "app/recognition/core/timer_source.h"
#include "app/shell/window/price_status_icon.h"
#include "app/shell/window/price_status_view.h"

#include "tests/support/event_pump.h"
#include "tests/support/qstring_print.h"

#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <ctime>

using namespace Qt::Literals::StringLiterals;
namespace view = tandrel::price_status_view;

namespace tandrel {
namespace {

// 2026-06-01 00:00 UTC.
qint64 viewDay()
{
    return QDateTime(QDate(2026, 6, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
}

PriceLane viewLane(const QString &label, std::optional<qint64> sheet, std::optional<CheckRecord> record = {})
{
    PriceLane lane;
    lane.label = label;
    lane.sheetAsOf = sheet;
    lane.record = record;
    return lane;
}

// A time zone for the length of one test.
class PriceViewZone {
public:
    explicit PriceViewZone(const char *zone)
        : _old(qgetenv("TZ"))
        , _had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~PriceViewZone()
    {
        if (_had) {
            qputenv("TZ", _old);
        } else {
            qunsetenv("TZ");
        }
        tzset();
    }

private:
    QByteArray _old;
    bool _had;
};

class PriceViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock.setNowMs((viewDay() + 17 * 3600) * 1000);  // 17:00 UTC: today's 12:07 generation is required
        PriceStatus::Options o;
        o.lanes = [this]() -> QCoro::Task<PriceLanesRead> { co_return PriceLanesRead {lanes, {}}; };
        o.clock = &clock;
        o.cardDataDir = dir.path();
        status = std::make_unique<PriceStatus>(std::move(o));
    }
    void judge() { QCoro::waitFor(status->refresh()); }
    qint64 today() const { return viewDay() + 43'620; }

    PriceViewZone utc {"UTC"};
    QTemporaryDir dir;
    FakeClock clock;
    QList<PriceLane> lanes;
    std::unique_ptr<PriceStatus> status;
};

TEST_F(PriceViewTest, TheMenuSaysHowOldThePricesAreAndWhy)
{
    // Before a verdict: grey, out of date, still reading.
    view::MenuTexts texts = view::menuTexts(*status);
    EXPECT_EQ(view::statusColour(*status), view::kOutOfDate);
    EXPECT_EQ(view::statusColour(*status).rgba(), 0xFF9397ABu);
    EXPECT_EQ(view::iconLabel(*status), u"Prices out of date"_s);
    EXPECT_EQ(texts.title, u"Out of date"_s);
    EXPECT_EQ(texts.reason, u"Reading the prices on this PC…"_s);
    EXPECT_TRUE(texts.times.isEmpty());
    EXPECT_EQ(texts.footnote, u"New prices come out once a day, usually by 4:15 PM."_s);

    // All fresh: green, no reason line and no stale line.
    lanes = {viewLane(u"Magic"_s, std::nullopt, CheckRecord {today() + 600, today(), {}}),
        viewLane(u"Pokémon"_s, today()), viewLane(u"Lorcana"_s, today())};
    judge();
    texts = view::menuTexts(*status);
    EXPECT_EQ(view::statusColour(*status).rgba(), 0xFF5BD39Au);
    EXPECT_EQ(view::iconLabel(*status), u"Prices up to date"_s);
    EXPECT_EQ(texts.title, u"Up to date"_s);
    EXPECT_FALSE(texts.reason.has_value());
    EXPECT_FALSE(texts.staleLine.has_value());
    EXPECT_EQ(texts.times, (QStringList {u"Prices from Today 12:07 PM"_s, u"Checked Today 12:17 PM"_s}));

    // One of three stale: named; every lane stale: no such line.
    lanes[1].sheetAsOf = today() - 86'400;
    judge();
    texts = view::menuTexts(*status);
    EXPECT_EQ(texts.staleLine, u"Still on older prices: Pokémon"_s);
    EXPECT_EQ(texts.reason, u"Hasn't checked since the newest prices came out."_s);
    for (PriceLane &lane : lanes) {
        lane.sheetAsOf = today() - 86'400;
        lane.record.reset();
    }
    judge();
    texts = view::menuTexts(*status);
    EXPECT_FALSE(texts.staleLine.has_value());
    lanes.clear();
    judge();
    EXPECT_EQ(view::menuTexts(*status).reason, u"No game prices on this PC yet."_s);

    // A landing shows as the download time.
    status->landedAt = viewDay() + 30 * 60;
    EXPECT_EQ(view::menuTexts(*status).times, (QStringList {u"Downloaded Today 12:30 AM"_s}));
}

TEST_F(PriceViewTest, TimeTextsAreLocalAndTheUsualTimeRoundsUpToAQuarterHour)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(viewDay() + 17 * 3600);
    struct WhenCase {
        qint64 at;
        QString text;
    };
    const std::vector<WhenCase> cases = {
        {viewDay() + 30 * 60, u"Today 12:30 AM"_s},
        {viewDay() + 12 * 3600 + 5 * 60, u"Today 12:05 PM"_s},
        {viewDay() - 3 * 3600, u"Yesterday 9:00 PM"_s},
        {viewDay() - 5 * 86'400, u"May 27, 12:00 AM"_s},
        {viewDay() - 200 * 86'400 + 13 * 3600 + 9 * 60, u"Nov 13, 2025, 1:09 PM"_s},
        {viewDay() + 3 * 86'400, u"Jun 4, 12:00 AM"_s},
    };
    for (const WhenCase &c : cases) {
        EXPECT_EQ(view::priceWhenSec(c.at, now), c.text);
    }
    EXPECT_EQ(view::priceUsualTime(viewDay() + 17 * 3600), u"4:15 PM"_s);
    // Before 12:07 UTC the current generation is yesterday's; its usual time is the same clock time.
    EXPECT_EQ(view::priceUsualTime(viewDay() + 3600), u"4:15 PM"_s);
    {
        // UTC+5:45: 16:07 UTC is 21:52 there.
        PriceViewZone kathmandu("Asia/Kathmandu");
        EXPECT_EQ(view::priceUsualTime(viewDay() + 17 * 3600), u"10:00 PM"_s);
        EXPECT_EQ(view::priceWhenSec(viewDay() + 30 * 60, QDateTime::fromSecsSinceEpoch(viewDay() + 3600)),
            u"Today 6:15 AM"_s);
    }
}

TEST(PriceMenuGeometryTest, UnderTheIconWithinTheWindowsSides)
{
    struct PlaceCase {
        QRectF icon;
        QSizeF window;
        QRectF place;
    };
    const std::vector<PlaceCase> cases = {
        // Centred under the icon would pass the left edge: held at 16.
        {QRectF(20, 400, 48, 48), QSizeF(1280, 720), QRectF(16, 456, 320, 200)},
        // In the middle: centred under the icon.
        {QRectF(600, 100, 40, 40), QSizeF(1280, 720), QRectF(460, 148, 320, 200)},
        // Near the right edge: held at W − 16 − width.
        {QRectF(1250, 100, 20, 20), QSizeF(1280, 720), QRectF(944, 128, 320, 200)},
        // A narrow window: W − 32 wide; the room below caps the height.
        {QRectF(100, 500, 40, 40), QSizeF(200, 600), QRectF(16, 548, 168, 36)},
        // No room at all: nothing below 0.
        {QRectF(0, 0, 10, 10), QSizeF(20, 10), QRectF(16, 18, 0, 0)},
    };
    for (const PlaceCase &c : cases) {
        EXPECT_EQ(view::menuGeometry(c.icon, c.window, 0, 200), c.place) << c.icon.x() << "," << c.window.width();
    }
}

TEST(PriceArrivalFrameTest, FadeHoldAndFlightOntoTheIconOrTheTopCentre)
{
    const QSizeF layer(1000, 600);
    const QRectF start(443, 243, 114, 114);
    const QRectF icon(25, 400, 38, 38);
    // Fade-in over the first ninth, then the hold at the centre.
    view::ArrivalFrame f = view::arrivalFrame(1.0 / 18, false, layer, 0, icon);
    EXPECT_EQ(f.rect, start);
    EXPECT_NEAR(f.badgeOpacity, 0.5, 1e-9);
    EXPECT_NEAR(f.glowOpacity, 0.5, 1e-9);
    f = view::arrivalFrame(0.5, false, layer, 0, icon);
    EXPECT_EQ(f.rect, start);
    EXPECT_DOUBLE_EQ(f.badgeOpacity, 1);
    EXPECT_NEAR(f.glowTurn, 0.5 * view::kGlowTurn, 1e-12);
    // Halfway through the flight (the curve is symmetric): halfway between centre and icon.
    const double mid = view::kHoldPart + (1 - view::kHoldPart) / 2;
    f = view::arrivalFrame(mid, false, layer, 0, icon);
    EXPECT_NEAR(f.rect.center().x(), (start.center().x() + icon.center().x()) / 2, 0.5);
    EXPECT_NEAR(f.rect.width(), (114 + 38) / 2.0, 0.1);
    EXPECT_NEAR(f.glowOpacity, 0.5, 1e-3);
    EXPECT_DOUBLE_EQ(f.badgeOpacity, 1);
    f = view::arrivalFrame(1, false, layer, 0, icon);
    EXPECT_EQ(f.rect, icon);
    EXPECT_DOUBLE_EQ(f.badgeOpacity, 1);
    // Without a landing: to the top centre, fading over the last 30 % of the movement.
    f = view::arrivalFrame(1, false, layer, 10, std::nullopt);
    EXPECT_EQ(f.rect, QRectF(481, 20, 38, 38));
    EXPECT_DOUBLE_EQ(f.badgeOpacity, 0);
    f = view::arrivalFrame(mid, false, layer, 10, std::nullopt);
    EXPECT_DOUBLE_EQ(f.badgeOpacity, 1);
    // Reduced motion: standing at the centre, fully shown, unturned.
    for (double t : {0.0, 0.3, 0.9, 1.0}) {
        f = view::arrivalFrame(t, true, layer, 0, icon);
        EXPECT_EQ(f.rect, start);
        EXPECT_DOUBLE_EQ(f.badgeOpacity, 1);
        EXPECT_DOUBLE_EQ(f.glowOpacity, 1);
        EXPECT_DOUBLE_EQ(f.glowTurn, 0);
    }
}

TEST_F(PriceViewTest, TheIconsFlipTimerFiresASecondAfterFourSevenAndRefreshes)
{
    clock.setNowMs((viewDay() + 16 * 3600 + 6 * 60) * 1000);  // 16:06:00 UTC
    FakeTimerSource timers(&clock);
    PriceStatusIcon icon(*status, &timers);
    EXPECT_EQ(icon.flipDelay(), std::chrono::seconds(61));
    test::pumpEvents();
    const int before = status->refreshCount;
    timers.advance(std::chrono::seconds(60));
    EXPECT_EQ(status->refreshCount, before);
    timers.advance(std::chrono::seconds(1));  // 16:07:01
    EXPECT_EQ(status->refreshCount, before + 1);
    // Armed again for tomorrow's flip.
    EXPECT_EQ(icon.flipDelay(), std::chrono::seconds(86'400));
    // Pack-price and ledger changes refresh it too.
    status->_onLedger();
    EXPECT_EQ(status->refreshCount, before + 2);
}

}  // namespace
}  // namespace tandrel
