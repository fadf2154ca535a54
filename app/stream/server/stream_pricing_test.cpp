// The stream markup: the curve and its peak, the other modes, the labels, and the file's keys.
#include "app/stream/server/stream_pricing.h"

#include "app/stream/server/stream_files.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

// The expected prices follow price * (1 + percent / 100), where the percent moves linearly with
// the logarithm of the price between the two ends. For the default curve at $5.00 that is 50 - 40
// * ln 5 / ln 100 = 36.02 percent, so 6.801, shown as 6.80. Outside the ends the percent stays
// flat: $0.50 still gets 50 percent, $250.00 still gets 10.
TEST(StreamPricing, TheCurveMarksUpAlongTheLogOfThePriceAndNeverFallsPastItsPeak)
{
    const StreamPricing defaults = StreamPricing {}.copyWith({.mode = MarkupMode::curve});
    // The default curve is still rising at its high price, so the peak is that end itself and the
    // flattening changes nothing between $1 and $100.
    EXPECT_DOUBLE_EQ(defaults._curvePeakUsd(), 100.0);
    StreamPricing steep = defaults.copyWith(
        {.curveLowUsd = 10.0, .curveLowPercent = 100.0, .curveHighUsd = 20.0, .curveHighPercent = 0.0});
    // Here the percent falls faster than the price grows. The marked-up price is x * (2 - ln(x /
    // 10) / ln 2), which is highest where ln(x / 10) = 2 ln 2 - 1, at x = 14.72, and is worth
    // 21.23 there.
    EXPECT_NEAR(steep._curvePeakUsd(), 14.72, 0.005);
    struct Case {
        const StreamPricing *pricing;
        double raw;
        double shown;
    };
    // Without the flattening, the steep curve would give 20.74 at $18 and 20.00 at $20. At $25 the
    // plain result with 0 percent is 25.00, already above 21.23, so it shows unchanged.
    const Case cases[] = {
        {&defaults, 0.50, 0.75},
        {&defaults, 1.00, 1.50},
        {&defaults, 5.00, 6.80},
        {&defaults, 10.00, 13.00},
        {&defaults, 50.00, 58.01},
        {&defaults, 100.00, 110.00},
        {&defaults, 250.00, 275.00},
        // Past the peak the dearer card keeps the peak's price rather than showing less.
        {&steep, 12.00, 20.84},
        {&steep, 15.00, 21.23},
        {&steep, 16.00, 21.23},
        {&steep, 18.00, 21.23},
        {&steep, 20.00, 21.23},
        {&steep, 25.00, 25.00},
    };
    // Comparing doubles this tightly works because apply rounds to whole cents. The raw price is
    // printed, since the pointer would not tell which case failed.
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(c.pricing->apply(c.raw), c.shown) << c.raw;
}

TEST(StreamPricing, EachModeMarksUpAndAPriceOfZeroStaysZeroButFlat)
{
    const StreamPricing none;
    // Designated initializers must follow the order in which Changes declares its fields, so mode
    // comes before value here and in the other calls.
    const StreamPricing flat = none.copyWith({.mode = MarkupMode::flat, .value = 0.5});
    const StreamPricing percent = none.copyWith({.mode = MarkupMode::percent, .value = 10.0});
    const StreamPricing curve = none.copyWith({.mode = MarkupMode::curve});
    // Even without a markup the price is rounded to cents: 123.4 cents become 123.
    EXPECT_DOUBLE_EQ(none.apply(1.234), 1.23);
    EXPECT_DOUBLE_EQ(flat.apply(1.0), 1.5);
    EXPECT_DOUBLE_EQ(percent.apply(2.0), 2.2);
    // Cents round halves away from zero.
    EXPECT_DOUBLE_EQ(none.apply(0.125), 0.13);
    // Flat is left out of this list because it adds its amount to a price of 0 as well, which is
    // checked on its own below.
    for (const StreamPricing *p : {&none, &percent, &curve})
        EXPECT_DOUBLE_EQ(p->apply(0.0), 0.0) << markupModeName(p->mode).toStdString();
    EXPECT_DOUBLE_EQ(flat.apply(0.0), 0.5);
    // A negative raw price ends at 0 and not at a negative stream price.
    EXPECT_DOUBLE_EQ(none.apply(-3.0), 0.0);
}

TEST(StreamPricing, LabelsSayTheMarkupAndNothingWithoutOne)
{
    const StreamPricing p;
    struct Case {
        StreamPricing pricing;
        std::optional<QString> label;
    };
    // A whole percent is written without decimals and a fractional one with two, so 12.5 reads
    // "+12.50%". A curve has no label when both of its percents are 0, whatever its prices are.
    const Case cases[] = {
        {p, std::nullopt},
        {p.copyWith({.mode = MarkupMode::flat, .value = 1.5}), u"+$1.50"_s},
        {p.copyWith({.mode = MarkupMode::flat, .value = 0.0}), std::nullopt},
        {p.copyWith({.mode = MarkupMode::percent, .value = 10.0}), u"+10%"_s},
        {p.copyWith({.mode = MarkupMode::percent, .value = 12.5}), u"+12.50%"_s},
        {p.copyWith({.mode = MarkupMode::percent, .value = 0.0}), std::nullopt},
        {p.copyWith({.mode = MarkupMode::curve}), u"+50% to +10%"_s},
        {p.copyWith({.mode = MarkupMode::curve, .curveLowPercent = 0.0, .curveHighPercent = 0.0}), std::nullopt},
    };
    // The whole value is dumped on a failure, because the label alone does not say which mode and
    // amounts produced it.
    for (const Case &c : cases)
        EXPECT_EQ(c.pricing.label(), c.label) << c.pricing.toJson().dump();
}

TEST(StreamPricing, CopyWithCarriesEverythingElseAndEqualValuesHashAlike)
{
    StreamPricing p;
    // Changes has no field for paddleFirst, so it is set directly. A copyWith that began from the
    // defaults would turn it back to true and fail below.
    p.paddleFirst = false;
    const StreamPricing q = p.copyWith({.keepCamera = false, .scanEveryMs = 75});
    EXPECT_FALSE(q.keepCamera);
    EXPECT_EQ(q.scanEveryMs, 75);
    EXPECT_FALSE(q.paddleFirst);
    // Undoing both changes must give back an equal value, which also proves that no field outside
    // the two was touched on the way.
    EXPECT_EQ(q.copyWith({.keepCamera = true, .scanEveryMs = 0}), p);
    EXPECT_EQ(qHash(q.copyWith({.keepCamera = true, .scanEveryMs = 0})), qHash(p));
    // The values are compared here and not their hashes, since different values may share a hash.
    EXPECT_NE(q, p);
}

TEST(StreamPricing, TheFileKeepsItsKeyOrderAndRoundTrips)
{
    const StreamPricing p = StreamPricing {}.copyWith(
        {.mode = MarkupMode::percent, .value = 12.5, .ripButton = true, .keepCamera = false, .scanEveryMs = 80});
    // Comparing the dumped text pins the key order, which a comparison of parsed objects would not
    // show as plainly. Whole doubles keep their ".0", so the curve's low price is written as 1.0.
    EXPECT_EQ(p.toJson().dump(),
        R"({"mode":"percent","value":12.5,"showMarket":false,"ripButton":true,"breakButton":true,)"
        R"("stageControls":true,"keepCamera":false,"globalHotkeys":false,)"
        R"("curve":{"lowUsd":1.0,"lowPercent":50.0,"highUsd":100.0,"highPercent":10.0},"scanEveryMs":80,"paddleFirst":true})");
    EXPECT_EQ(StreamPricing::fromJson(p.toJson()), p);
    // The second round trip goes through text, so the numbers are parsed again as they are when
    // the file is read.
    EXPECT_EQ(StreamPricing::fromJson(Json::parse(p.toJson().dump())), p);
}

TEST(StreamPricing, EachKeyIsJudgedByItself)
{
    struct Case {
        const char *json;
        // A std::function is needed rather than a plain function pointer because one of the checks
        // captures the defaults.
        std::function<bool(const StreamPricing &)> holds;
    };
    const StreamPricing defaults;
    const auto curveIsDefault = [](const StreamPricing &p) {
        return p.curveLowUsd == 1.0 && p.curveLowPercent == 50.0 && p.curveHighUsd == 100.0
            && p.curveHighPercent == 10.0;
    };
    // The limits 50 and 100 are accepted, while 30, 120 and the fractional 60.5 fall back to 0.
    // The curve is judged as one group: equal prices or a missing percent discard its valid
    // numbers too. Mode names are case sensitive, and a bad value does not disturb a good mode
    // beside it.
    const Case cases[] = {
        {R"([1,2])", [defaults](const StreamPricing &p) { return p == defaults; }},
        {R"({"scanEveryMs":30})", [](const StreamPricing &p) { return p.scanEveryMs == 0; }},
        {R"({"scanEveryMs":120})", [](const StreamPricing &p) { return p.scanEveryMs == 0; }},
        {R"({"scanEveryMs":60.5})", [](const StreamPricing &p) { return p.scanEveryMs == 0; }},
        {R"({"scanEveryMs":50})", [](const StreamPricing &p) { return p.scanEveryMs == 50; }},
        {R"({"scanEveryMs":100})", [](const StreamPricing &p) { return p.scanEveryMs == 100; }},
        {R"({"curve":{"lowUsd":5,"lowPercent":80,"highUsd":5,"highPercent":20}})", curveIsDefault},
        {R"({"curve":{"lowUsd":2,"lowPercent":80,"highUsd":50}})", curveIsDefault},
        {R"({"curve":{"lowUsd":2,"lowPercent":80,"highUsd":50,"highPercent":20}})",
            [](const StreamPricing &p) {
                return p.curveLowUsd == 2 && p.curveLowPercent == 80 && p.curveHighUsd == 50
                    && p.curveHighPercent == 20;
            }},
        {R"({"breakButton":"x","showMarket":1})",
            [](const StreamPricing &p) { return p.breakButton && !p.showMarket; }},
        {R"({"keepCamera":false,"ripButton":true,"globalHotkeys":"yes"})",
            [](const StreamPricing &p) { return !p.keepCamera && p.ripButton && !p.globalHotkeys; }},
        {R"({"mode":"Curve","value":-1})",
            [](const StreamPricing &p) { return p.mode == MarkupMode::none && p.value == 0; }},
        {R"({"mode":"flat","value":"2"})",
            [](const StreamPricing &p) { return p.mode == MarkupMode::flat && p.value == 0; }},
        {R"({"mode":"flat","value":2})",
            [](const StreamPricing &p) { return p.mode == MarkupMode::flat && p.value == 2; }},
    };
    // Each text is well-formed JSON, so a failure here comes from the judging of keys and not from
    // the parsing.
    for (const Case &c : cases)
        EXPECT_TRUE(c.holds(StreamPricing::fromJson(Json::parse(c.json)))) << c.json;
}

TEST(StreamPricing, TheFileReadsBackWhatWasWrittenAndDefaultsWhenMissingOrDamaged)
{
    test::TempDir data;
    QStringList log;
    test::captureLog(log);
    // No file exists yet in the fresh folder. That is an ordinary first start, so it gives the
    // defaults without a log line.
    EXPECT_EQ(stage::readStreamPricing(data.path()), StreamPricing {});
    EXPECT_TRUE(log.isEmpty()) << log.join(u'\n').toStdString();

    // The writer makes carddata.
    const StreamPricing p = StreamPricing {}.copyWith({.mode = MarkupMode::flat, .value = 1.25, .breakButton = false});
    stage::writeStreamPricing(data.path(), p);
    // The write returns before the file is on disk; waiting for the writer to be idle makes the
    // reads below dependable.
    test::run(StreamFileWriter::of(stage::streamPricingFile(data.path())).idle());
    EXPECT_EQ(test::readAll(stage::streamPricingFile(data.path())), QByteArray::fromStdString(p.toJson().dump()));
    EXPECT_EQ(stage::readStreamPricing(data.path()), p);

    // The closing brace is missing, which makes the text a parse error rather than an object with
    // odd values.
    ASSERT_TRUE(test::writeAll(stage::streamPricingFile(data.path()), "{\"mode\":\"flat\""));
    EXPECT_EQ(stage::readStreamPricing(data.path()), StreamPricing {});
    test::stopCapturingLog();
    // One line in total also shows that the missing file, the write and the good read before it
    // logged nothing.
    ASSERT_EQ(log.size(), 1) << log.join(u'\n').toStdString();
    // The parser's own message stands between the parentheses, so just the fixed start and end are
    // compared.
    EXPECT_TRUE(log[0].startsWith(u"stream_pricing.json: unreadable ("_s)) << log[0].toStdString();
    EXPECT_TRUE(log[0].endsWith(u") — the defaults are used; kept as stream_pricing.json.corrupt"_s))
        << log[0].toStdString();
    // The copy holds the damaged bytes exactly as they were.
    EXPECT_EQ(test::readAll(stage::streamPricingFile(data.path()) + u".corrupt"_s), "{\"mode\":\"flat\"");
}

// When even the copy aside fails, nothing of this run replaces what could not be read.
TEST(StreamPricing, ADamagedFileThatCannotBeKeptAsideIsNeverWrittenOver)
{
    test::TempDir data;
    const QString file = stage::streamPricingFile(data.path());
    // A folder with something in it where the copy would go.
    ASSERT_TRUE(QDir().mkpath(file + u".corrupt/held"_s));
    ASSERT_TRUE(test::writeAll(file, "{\"mode\":"));
    QStringList log;
    test::captureLog(log);
    EXPECT_EQ(stage::readStreamPricing(data.path()), StreamPricing {});
    stage::writeStreamPricing(data.path(), StreamPricing {}.copyWith({.ripButton = true}));
    // Without this wait the unchanged file could simply mean that the write had not run yet.
    test::run(StreamFileWriter::of(file).idle());
    // Capturing ends before the ASSERT on the number of lines, which leaves the test on a failure
    // while the log is a local variable.
    test::stopCapturingLog();
    EXPECT_EQ(test::readAll(file), "{\"mode\":");
    // The read logs the first line and the refused write the second. The first lacks the "kept as"
    // ending because no copy was made.
    ASSERT_EQ(log.size(), 2) << log.join(u'\n').toStdString();
    EXPECT_TRUE(log[0].endsWith(u") — the defaults are used"_s)) << log[0].toStdString();
    EXPECT_TRUE(
        log[1].startsWith(u"stream_pricing.json: not saved this run — what is there could not be kept aside: "_s))
        << log[1].toStdString();
}

}  // namespace
}  // namespace tandrel
