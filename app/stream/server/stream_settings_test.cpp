// The streaming settings panel's working copy: the curve's check, the preview and the panel's lines.
#include "app/stream/server/stream_settings.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Covers the difference between the two formatters at 0 and the texts a new state starts with.
TEST(StreamSettings, NumberTexts)
{
    using stream_settings::fmt;
    using stream_settings::fmt0;
    EXPECT_EQ(fmt(0), QString());
    EXPECT_EQ(fmt0(0), u"0"_s);
    EXPECT_EQ(fmt(50), u"50"_s);
    EXPECT_EQ(fmt(1.5), u"1.5"_s);
    EXPECT_EQ(fmt(0.1), u"0.1"_s);
    // A format with six significant digits would turn this into an exponent and lose the cents.
    EXPECT_EQ(fmt(12345678.25), u"12345678.25"_s);
    const StreamingSettingsState fresh {StreamPricing {}};
    // The amount is empty because it is 0 by default, while the curve fields show their numbers in
    // full.
    EXPECT_EQ(QStringList({fresh._amount, fresh._lowUsd, fresh._lowPct, fresh._highUsd, fresh._highPct}),
        QStringList({QString(), u"1"_s, u"50"_s, u"100"_s, u"10"_s}));
}

TEST(StreamSettings, TheDefaultCurvesPreviewHasALineForEachPrice)
{
    StreamPricing curve;
    curve.mode = MarkupMode::curve;
    const QStringList lines = stream_settings::previewLines(curve);
    // An ASSERT, because the loop below indexes seven lines and must not run on a shorter list.
    ASSERT_EQ(lines.size(), 7);
    // Most entries pin just the raw price and the order; the stream prices are checked in full for
    // two of them below.
    const QStringList starts {u"$1.00  →  "_s, u"$5.00  →  "_s, u"$10.00  →  "_s, u"$25.00  →  "_s,
        u"$50.00  →  $58.01  (+"_s, u"$100.00  →  "_s, u"$500.00  →  "_s};
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(lines[i].startsWith(starts[i])) << lines[i].toStdString();
    EXPECT_EQ(lines[0], u"$1.00  →  $1.50  (+50%)"_s);
    // The curve gives 16.02 percent at $50, so 58.01 is shown, and the percent rounds to a whole
    // 16.
    EXPECT_EQ(lines[4], u"$50.00  →  $58.01  (+16%)"_s);
}

// The steps build on one state, so their order matters: an ignored text, two refused ends, then a
// correction that must start from the curve before the refusals.
TEST(StreamSettings, CurveEditsAreCheckedBeforeTheyApply)
{
    StreamPricing curve;
    curve.mode = MarkupMode::curve;
    StreamingSettingsState s {curve};
    // Taken before the edits, to show later that a refused one leaves the preview alone.
    const QStringList before = stream_settings::previewLines(s.pricing());

    // Not a number or negative: nothing at all happens.
    EXPECT_EQ(s._curveField(u"lowPct"_s, u"."_s), std::nullopt);
    // The error concerns the two prices, so a text that is no number does not raise it.
    EXPECT_EQ(s.curveError(), std::nullopt);

    // High = low: the error, and the preview stays at the previous curve.
    EXPECT_EQ(s._curveField(u"highUsd"_s, u"1"_s), std::nullopt);
    EXPECT_EQ(s.curveError(), stream_settings::kCurveError);
    EXPECT_EQ(s.curveNote(), u"The high price must be above the low price."_s);
    EXPECT_EQ(stream_settings::previewLines(s.pricing()), before);
    EXPECT_EQ(s._highUsd, u"1"_s) << "the field keeps what was typed";

    // A low price of 0 is refused the same way.
    EXPECT_EQ(s._curveField(u"lowUsd"_s, u"0"_s), std::nullopt);
    EXPECT_EQ(s.curveError(), stream_settings::kCurveError);

    // Corrected: the error clears and the curve applies.
    const std::optional<StreamPricing> fixed = s._curveField(u"highUsd"_s, u"200"_s);
    ASSERT_TRUE(fixed.has_value());
    EXPECT_EQ(fixed->curveHighUsd, 200.0);
    // The low field still holds "0" at this point, but the check uses the working copy, where the
    // low price is 1.
    EXPECT_EQ(fixed->curveLowUsd, 1.0) << "the refused low end never applied";
    EXPECT_EQ(s.curveError(), std::nullopt);
    EXPECT_EQ(s.curveNote(), stream_settings::kCurveNote);

    // The percents take any number of at least 0.
    ASSERT_TRUE(s._curveField(u"highPct"_s, u"0"_s).has_value());
    // Zero is refused as a low price but accepted as a percent. Reading it from the state shows
    // that the edit was stored and not just returned.
    EXPECT_EQ(s.pricing().curveHighPercent, 0.0);
}

TEST(StreamSettings, AmountAndExampleLines)
{
    // A lone point counts as no number and an empty text as nothing, so both give 0. With mode
    // none the 5 is stored, yet the line still says market, because the mode decides before the
    // amount.
    const struct {
        MarkupMode mode;
        QString text;
        double value;
        QString line;
    } cases[] = {
        {MarkupMode::flat, u"0"_s, 0, u"Prices show at market."_s},
        {MarkupMode::flat, u"1.5"_s, 1.5, u"A $10.00 card shows as $11.50 (+$1.50)."_s},
        {MarkupMode::flat, u"."_s, 0, u"Prices show at market."_s},
        {MarkupMode::percent, u"10"_s, 10, u"A $10.00 card shows as $11.00 (+10%)."_s},
        {MarkupMode::percent, QString(), 0, u"Prices show at market."_s},
        {MarkupMode::none, u"5"_s, 5, u"Prices show at market."_s},
    };
    for (const auto &c : cases) {
        StreamPricing p;
        p.mode = c.mode;
        // A new state per case keeps one amount from leaking into the next.
        StreamingSettingsState s {p};
        const StreamPricing next = s._amountField(c.text);
        EXPECT_EQ(next.value, c.value) << c.text.toStdString();
        EXPECT_EQ(stream_settings::exampleLine(next), c.line) << c.text.toStdString();
    }
}

TEST(StreamSettings, LighterScanningAndTheObsLine)
{
    EXPECT_EQ(stream_settings::lighterSubtitle(0), u"Off: the scanner reads every camera frame"_s);
    EXPECT_EQ(stream_settings::lighterSubtitle(75),
        u"Reads a frame at most every 75 ms -- less CPU, a little slower to lock in. The stream picture stays smooth."_s);
    // 75 lies halfway and goes up to 80, 64.9 drops to 60, and values outside the range end at 50
    // or 100.
    const struct {
        double in;
        int stop;
    } stops[] = {{75, 80}, {74, 70}, {50, 50}, {100, 100}, {30, 50}, {130, 100}, {64.9, 60}};
    for (const auto &c : stops)
        EXPECT_EQ(stream_settings::sliderStop(c.in), c.stop) << c.in;
    EXPECT_EQ(stream_settings::obsSubtitle(u"http://127.0.0.1:8765/stage"_s, QSize(1080, 1920)),
        u"http://127.0.0.1:8765/stage  ·  set the source to 1080 × 1920"_s);
    // Without a known output size the address stands alone, with no separator after it.
    EXPECT_EQ(
        stream_settings::obsSubtitle(u"http://127.0.0.1:8765/stage"_s, std::nullopt), u"http://127.0.0.1:8765/stage"_s);
}

}  // namespace
}  // namespace tandrel
