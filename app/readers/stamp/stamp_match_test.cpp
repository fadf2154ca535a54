// Stamp matching on drawn frames: which kinds are matched and cut, the list mark against its control
// window, promo and prerelease templates, the gold test, the narrowing calls and the log lines.
#include "app/readers/stamp/stamp_fixture.h"
#include "app/readers/stamp/stamp_match.h"

#include <QColor>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

using namespace tandrel;
using namespace tandrel::stamp_fixture;
using namespace Qt::Literals::StringLiterals;
using nlohmann::ordered_json;

namespace {

// 1080p luma with the card nine tenths of the frame high: about 1.04 frame pixels per card pixel.
constexpr int kW = 1920;
constexpr int kH = 1080;
// The rectangle holds fractions of the frame: left, top, width, height. The height is 0.9 x 1080 =
// 972 pixels, so a 672 x 936 card is 972 x 672 / 936, about 697.8 pixels wide, and dividing by the
// frame width gives about 0.3635. Leaving out that division would give pixels, not a fraction.
const FrameRect kCard {0.3, 0.05, 0.9 * kH * 672.0 / 936.0 / kW, 0.9};

// Both list marks have the same size and, in templates(), the same home, so only their pixels can
// tell the look "mb" from "list".
const Grey kListMark = drawMark(40, 30, 1);
const Grey kListOther = drawMark(40, 30, 2);
const Grey kPromoMark = drawMark(24, 24, 4);
const Grey kAbcMark = drawMark(30, 16, 6);
const Grey kXyzMark = drawMark(30, 16, 7);

// Builds the template set the drawn-frame tests share. `mend` edits the JSON before it is parsed,
// so a test's change passes the same validation as a file would. The order of the entries matters:
// the gradz test replaces the promo template by its index, 2.
StampData templates(const std::function<void(ordered_json &)> &mend = {})
{
    ordered_json file = fileJson({
        markSpec(u"l-mb"_s, u"list"_s, u"2015"_s, u"mb"_s, kListMark, 30, 860),
        markSpec(u"l-list"_s, u"list"_s, u"2015"_s, u"list"_s, kListOther, 30, 860),
        markSpec(u"promo"_s, u"promo"_s, u"-"_s, u"star"_s, kPromoMark, 300, 520),
        markSpec(u"abc"_s, u"prerelease"_s, u"-"_s, u"date"_s, kAbcMark, 500, 300, 6, 6, u"abc"_s),
        markSpec(u"xyz"_s, u"prerelease"_s, u"-"_s, u"date"_s, kXyzMark, 520, 330, 6, 6, u"xyz"_s),
    });
    if (mend)
        mend(file);
    QString error;
    auto data = StampData::fromJson(file, &error);
    EXPECT_TRUE(data) << error.toStdString();
    // A refused file has already failed the test above; the empty set lets the test run on without
    // reading an empty optional.
    return data ? *data : StampData {};
}

// Which marks are drawn on the textured card; with none set the frame shows a card without stamps.
struct Scene {
    bool list = false;
    bool promo = false;
    bool xyz = false;
};

// Draws the card, pastes the marks wanted and renders it into the frame at kCard. Each mark is
// pasted a few pixels off its template's home but within the search of 6, so a match at the home
// position alone would not pass: list at (27, 864) for (30, 860), promo at (303, 517) for (300,
// 520), xyz at (522, 327) for (520, 330).
PictureStampSource sourceOf(const Scene &scene)
{
    Grey card = textureCard();
    if (scene.list)
        paste(card, kListMark, 27, 864);
    if (scene.promo)
        paste(card, kPromoMark, 303, 517);
    if (scene.xyz)
        paste(card, kXyzMark, 522, 327);
    return PictureStampSource(renderFrame(card, kW, kH, kCard), kCard);
}

// Two printings of one name, one with the list mark and one plain. Only the name varies between
// tests, because the split-name rule depends on it.
std::vector<StampCandidate> listTwins(const QString &name = u"Lightning Bolt"_s)
{
    return {{name, u"plst"_s, u"M10-146"_s, u"list"_s}, {name, u"m10"_s, u"146"_s, std::nullopt}};
}

}  // namespace

// Runs the same twins with and without the mark, under a plain and a split name. The name changes
// the verdict only when the mark is missing: no becomes unsure, while a mark that is seen stays
// yes.
TEST(StampMatch, TheListMarkIsCutOnceWithItsControlWindowAndCalledByTheSplitNameRule)
{
    const StampData data = templates();
    struct Case {
        const char *name;
        bool mark;
        QString cardName;
        StampVerdict verdict;
        QString look;
    };
    const Case cases[] = {
        {"mark seen", true, u"Lightning Bolt"_s, StampVerdict::yes, u"mb"_s},
        {"no mark", false, u"Lightning Bolt"_s, StampVerdict::no, u"mb"_s},
        // The name of a split card runs into the mark's corner, so a missing mark is never sure.
        {"split name", false, u"Fire // Ice"_s, StampVerdict::unsure, u"mb"_s},
        {"split name, mark seen", true, u"Fire // Ice"_s, StampVerdict::yes, u"mb"_s},
    };
    for (const Case &c : cases) {
        PictureStampSource source = sourceOf({.list = c.mark});
        const auto results = stamp_match::stampMatchFrame(data, listTwins(c.cardName), {u"list"_s}, source);
        ASSERT_EQ(results.size(), 1u) << c.name;
        const StampResult &r = results[0];
        EXPECT_EQ(r.kind, u"list"_s);
        EXPECT_EQ(r.verdict, c.verdict) << c.name << " score " << r.score << " other " << r.other;
        // The look is checked only when the mark is there; without it, whichever look happens to
        // fit the texture best carries no meaning.
        if (c.mark) {
            EXPECT_EQ(r.look, c.look) << c.name;
            EXPECT_GT(r.score, 0.9) << c.name;
        } else {
            EXPECT_LT(r.score, 0.5) << c.name;
        }
        // `other` is low in all four cases, since the control window beside the mark holds only
        // card texture.
        EXPECT_LT(r.other, 0.5) << c.name;
        EXPECT_EQ(r.pool, 2);
        ASSERT_TRUE(r.patch);
        // The patch is the list box alone, without its control window: 134 - (-20) = 154 wide and
        // 964 - 796 = 168 high.
        EXPECT_EQ(r.patch->width, 154);
        EXPECT_EQ(r.patch->height, 168);
        ASSERT_EQ(source.cuts.size(), 1u) << c.name;
        EXPECT_EQ(source.cuts[0].first, u"list"_s);
        // One cut covers the list box and its control box, widened by 2 on each side. The list box
        // gives -20 - 2 = -22, 796 - 2 = 794 and 964 + 2 = 966; the right edge, 290, lies well
        // past the list box's own 134 because the control box is included.
        EXPECT_EQ(source.cuts[0].second, (stamp_windows::Box {-22, 794, 290, 966}));
        EXPECT_FALSE(stamp_match::stampGoldLine(r));
    }
}

// Covers three ways to have nothing to compare: the source refuses the cut, the box leaves the
// frame, and no template exists for the set. Each still gives one result per kind, and never a no,
// since an unseen window says nothing about the stamp.
TEST(StampMatch, AResultWithoutCutOrTemplateIsUnsureWithNoLook)
{
    PictureStampSource refusing = sourceOf({.list = true});
    refusing.refuse = true;
    const StampData data = templates();
    auto results = stamp_match::stampMatchFrame(data, listTwins(), {u"list"_s, u"promo"_s}, refusing);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].look, u"-"_s);
    EXPECT_EQ(results[0].verdict, StampVerdict::unsure);
    // For the list kind `other` comes from the control window, so it stays 0 without a cut. For
    // promo below it is 0.7 even though nothing was cut.
    EXPECT_EQ(results[0].other, 0.0);
    EXPECT_FALSE(results[0].patch);
    EXPECT_EQ(results[1].kind, u"promo"_s);
    EXPECT_EQ(results[1].look, u"-"_s);
    EXPECT_EQ(results[1].other, 0.7);
    EXPECT_EQ(results[1].verdict, StampVerdict::unsure);

    // A card seen so far to the left that the list box leaves the frame.
    Grey card = textureCard();
    // With the card at the frame's left edge, the list box starts 20 card pixels outside it, about
    // 21 frame pixels at this scale, so the window cannot be cut whole.
    const FrameRect edge {0.0, 0.05, kCard.width, kCard.height};
    PictureStampSource clipped(renderFrame(card, kW, kH, edge), edge);
    results = stamp_match::stampMatchFrame(data, listTwins(), {u"list"_s}, clipped);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].look, u"-"_s);
    EXPECT_EQ(results[0].verdict, StampVerdict::unsure);

    // Prerelease rows without a template of their set: no cut at all.
    PictureStampSource source = sourceOf({});
    // The templates know only the sets abc and xyz, so qqq finds none and the source must not be
    // asked for a cut.
    const std::vector<StampCandidate> rows
        = {{u"A"_s, u"qqq"_s, u"1p"_s, u"prerelease"_s}, {u"A"_s, u"qqq"_s, u"1"_s, {}}};
    results = stamp_match::stampMatchFrame(data, rows, {u"prerelease"_s}, source);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].look, u"-"_s);
    EXPECT_EQ(results[0].other, 0.75);
    EXPECT_TRUE(source.cuts.empty());
}

TEST(StampMatch, OnlyKindsOfTwinsWithASpecAreMatchedInListPromoPrereleaseOrder)
{
    PictureStampSource source = sourceOf({.list = true, .promo = true});
    const StampData data = templates();
    // A list candidate is among the rows, yet without a twin kind nothing is matched or cut: the
    // twin kinds decide, not the candidates alone.
    EXPECT_TRUE(stamp_match::stampMatchFrame(data, listTwins(), {}, source).empty());
    EXPECT_TRUE(source.cuts.empty());

    std::vector<StampCandidate> rows = listTwins();
    rows.push_back({u"Lightning Bolt"_s, u"m10"_s, u"146s"_s, u"promo"_s});
    // The kinds are passed as promo, list to show that the results keep their fixed order whatever
    // the order of the argument.
    const auto results = stamp_match::stampMatchFrame(data, rows, {u"promo"_s, u"list"_s}, source);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].kind, u"list"_s);
    EXPECT_EQ(results[1].kind, u"promo"_s);
    EXPECT_EQ(results[1].look, u"star"_s);
    EXPECT_EQ(results[1].verdict, StampVerdict::yes);
    EXPECT_GT(results[1].score, 0.9);
    // The pool counts all three candidates, not just the promo one.
    EXPECT_EQ(results[1].pool, 3);
    ASSERT_EQ(source.cuts.size(), 2u);
    // The promo box widened by 2: home 300, 520 less the search of 6, plus the mark and both reaches.
    EXPECT_EQ(source.cuts[1].first, u"promo"_s);
    EXPECT_EQ(source.cuts[1].second, (stamp_windows::Box {292, 512, 332, 552}));
}

TEST(StampMatch, PrereleaseTemplatesOfSeveralSetsShareOneCutAndTheBestSetNamesTheLook)
{
    const StampData data = templates();
    // The first set code is in upper case while its template's set is "abc"; the lookup
    // lower-cases the code, and the cut below covers both templates only if that works.
    const std::vector<StampCandidate> rows = {
        {u"Bear"_s, u"ABC"_s, u"5p"_s, u"prerelease"_s},
        {u"Bear"_s, u"xyz"_s, u"5p"_s, u"prerelease"_s},
        {u"Bear"_s, u"xyz"_s, u"5"_s, {}},
    };
    // A luma-only frame measures no gold: the correlation alone decides.
    PictureStampSource luma = sourceOf({.xyz = true});
    auto results = stamp_match::stampMatchFrame(data, rows, {u"prerelease"_s}, luma);
    ASSERT_EQ(results.size(), 1u);
    // A prerelease look joins the set of the best template and its look with a dot, so it also
    // tells which set's stamp was seen.
    EXPECT_EQ(results[0].look, u"xyz.date"_s);
    EXPECT_EQ(results[0].verdict, StampVerdict::yes);
    EXPECT_FALSE(results[0].gold);
    ASSERT_EQ(luma.cuts.size(), 1u);
    EXPECT_EQ(luma.cuts[0].first, u"prerelease"_s);
    // abc: (494, 294, 536, 322); xyz: (514, 324, 556, 352); their union widened by 2.
    EXPECT_EQ(luma.cuts[0].second, (stamp_windows::Box {492, 292, 558, 354}));
    EXPECT_EQ(stamp_match::stampGoldLine(results[0]),
        u"stamp: prerelease gold=- score="_s + stamp_match::fixed3(results[0].score) + u" near=yes verdict=yes"_s);

    // A frame with colour measures the gold of the template's bright pixels where it fitted.
    PictureStampSource colour = sourceOf({});
    // Records how many points the matcher asked about, to prove that the gold test was given some
    // of the template's bright pixels and not an empty list.
    std::size_t asked = 0;
    colour.colour = [&asked](const std::vector<std::pair<double, double>> &points) -> std::optional<double> {
        asked = points.size();
        return 0.01;
    };
    results = stamp_match::stampMatchFrame(data, rows, {u"prerelease"_s}, colour);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_GT(asked, 0u);
    ASSERT_TRUE(results[0].gold);
    EXPECT_EQ(*results[0].gold, 0.01);
    EXPECT_EQ(results[0].verdict, StampVerdict::no);
    EXPECT_TRUE(stamp_match::stampGoldLine(results[0])->startsWith(u"stamp: prerelease gold=0.010 score="_s));
}

// Feeds the verdict directly with scores around the bars. The score counts as near from 0.75 -
// 0.15 = 0.60, so 0.62 is near and 0.55 is not, though both lie between the no bar of 0.45 and the
// yes bar of 0.75, where the correlation alone is unsure.
TEST(StampMatch, TheGoldTestDecidesWhatTheCorrelationLeftUnsure)
{
    StampBars bars;
    bars.yes = 0.75;
    bars.no = 0.45;
    bars.margin = 0;
    bars.glareMax = 0.3;
    const StampGold gold;
    struct Case {
        std::optional<double> share;
        double score;
        double glare;
        StampVerdict verdict;
    };
    // The shares are taken at their limits, which are inclusive: 0.3 is enough for yes and 0.02 is
    // still low enough for no. Glare of 0.5, above the 0.3 allowed, keeps the same low share from
    // giving a no.
    const Case cases[] = {
        {0.3, 0.62, 0, StampVerdict::yes},  // within 0.15 below the yes bar, gold enough
        {0.29, 0.62, 0, StampVerdict::unsure},  // near, too little gold
        {std::nullopt, 0.62, 0, StampVerdict::unsure},
        {0.3, 0.55, 0, StampVerdict::unsure},  // not near: gold above 0.02 keeps it open
        {0.02, 0.55, 0, StampVerdict::no}, {0.02, 0.55, 0.5, StampVerdict::unsure},  // glare
        {0.0, 0.8, 0, StampVerdict::yes},  // the correlation alone says yes
        {0.9, 0.3, 0, StampVerdict::no},  // the correlation alone says no
    };
    for (const Case &c : cases)
        EXPECT_EQ(stamp_match::stampGoldVerdict(c.share, bars, gold, c.score, c.glare), c.verdict)
            << c.score << " " << c.share.value_or(-1);
}

// All three kinds have settled looks, so what differs between the cases is only the mode and
// whether the kind narrows. Prerelease has a yes call but does not narrow, so it appears in no
// expected map.
TEST(StampMatch, SettledCallsNarrowByMode)
{
    StampData data = templates([](ordered_json &f) { f["kinds"]["promo"]["narrows"] = true; });
    data.kinds[u"list"_s].narrows = true;
    data.kinds[u"prerelease"_s].narrows = false;
    StampProof proof;
    // Two equal looks are enough to settle a kind with these bars; a mixed pair would be unsure
    // and narrow nothing.
    proof.looks[u"list"_s] = {StampVerdict::yes, StampVerdict::yes};
    proof.looks[u"promo"_s] = {StampVerdict::no, StampVerdict::no};
    proof.looks[u"prerelease"_s] = {StampVerdict::yes, StampVerdict::yes};
    const QStringList kinds = {u"list"_s, u"promo"_s, u"prerelease"_s};
    struct Case {
        StampMode mode;
        QMap<QString, bool> calls;
    };
    const Case cases[] = {
        {StampMode::off, {}},
        {StampMode::yes, {{u"list"_s, true}}},
        {StampMode::all, {{u"list"_s, true}, {u"promo"_s, false}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(stamp_match::stampNarrowCalls(proof, data, c.mode, kinds), c.calls)
            << stampName(c.mode).toStdString();
    // Kinds not matched on this frame are not asked.
    EXPECT_TRUE(stamp_match::stampNarrowCalls(proof, data, StampMode::all, {u"prerelease"_s}).isEmpty());
}

TEST(StampMatch, LogLines)
{
    StampResult r;
    r.kind = u"list"_s;
    r.look = u"mb"_s;
    r.score = 0.9124;
    r.other = 0.3006;
    r.verdict = StampVerdict::yes;
    // 2499 and 2500 microseconds sit on either side of the rounding step, giving 2 ms and 3 ms.
    r.us = 2499;
    r.pool = 2;
    EXPECT_EQ(stamp_match::stampLogLine(r), u"stamp: list look=mb score=0.912 other=0.301 verdict=yes ms=2 pool=2"_s);
    r.us = 2500;
    EXPECT_EQ(r.ms(), 3);

    StampResult pre;
    pre.kind = u"prerelease"_s;
    EXPECT_FALSE(stamp_match::stampGoldLine(pre)) << "no patch, no gold line";
    // Even an empty patch allows a gold line; what counts is that there is one.
    pre.patch = StampPatch {};
    pre.score = 0.6;
    // For prerelease `other` is the bar that "near" is measured from: 0.75 - 0.15 = 0.60, so a
    // score of 0.6 is just near and 0.5 below is not.
    pre.other = 0.75;
    pre.gold = 0.3;
    pre.verdict = StampVerdict::yes;
    EXPECT_EQ(stamp_match::stampGoldLine(pre), u"stamp: prerelease gold=0.300 score=0.600 near=yes verdict=yes"_s);
    pre.score = 0.5;
    pre.gold.reset();
    pre.verdict = StampVerdict::unsure;
    EXPECT_EQ(stamp_match::stampGoldLine(pre), u"stamp: prerelease gold=- score=0.500 near=no verdict=unsure"_s);
}

namespace {

Grey lumaOf(const QImage &image)
{
    Grey g(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            g.at(x, y) = uint8_t(qGray(image.pixel(x, y)));
    return g;
}

// The share of points whose colour on the face is gold (hue 30 to 65, saturation 0.2, value 0.5).
std::optional<double> goldOn(const QImage &face, const std::vector<std::pair<double, double>> &points)
{
    int inside = 0, gold = 0;
    for (const auto &[u, v] : points) {
        const int x = int(u * face.width()), y = int(v * face.height());
        if (x < 0 || y < 0 || x >= face.width() || y >= face.height())
            continue;
        // Points off the face are left out of the total as well, so they do not dilute the share.
        ++inside;
        const QColor c = QColor(face.pixel(x, y)).toHsv();
        // Qt gives a hue of -1 for colours without one, so greys fail the lower hue limit.
        if (c.hsvHueF() * 360 >= 30 && c.hsvHueF() * 360 <= 65 && c.hsvSaturationF() >= 0.2 && c.valueF() >= 0.5)
            ++gold;
    }
    // No share is not a share of 0, which would fall under the 0.02 limit and count as evidence
    // against a stamp.
    if (inside == 0)
        return std::nullopt;
    return double(gold) / inside;
}

}  // namespace

TEST(StampMatch, TheCardgenMarksAreFoundOnTheirRendersAndNotOnThePlainCard)
{
    // Adjacent literals join into one, so the u prefix and the _s suffix apply to the whole path;
    // TANDREL_FIXTURES has to be a string literal for this to compile.
    QFile file(u"" TANDREL_FIXTURES "/stamps/stamp_templates.json"_s);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString error;
    const auto data = StampData::parse(QString::fromUtf8(file.readAll()), &error);
    ASSERT_TRUE(data) << error.toStdString();
    const QImage stamped(u"" TANDREL_FIXTURES "/stamps/stamped.jpg"_s);
    const QImage plain(u"" TANDREL_FIXTURES "/stamps/plain.jpg"_s);
    ASSERT_FALSE(stamped.isNull());
    ASSERT_FALSE(plain.isNull());

    const std::vector<StampCandidate> rows = {
        {u"Lightning Bolt"_s, u"plst"_s, u"M10-146"_s, u"list"_s},
        {u"Lightning Bolt"_s, u"m10"_s, u"146"_s, std::nullopt},
        {u"Lightning Bolt"_s, u"m10"_s, u"146s"_s, u"promo"_s},
        {u"Lightning Bolt"_s, u"m10"_s, u"146p"_s, u"prerelease"_s},
    };
    const QStringList kinds = {u"list"_s, u"promo"_s, u"prerelease"_s};
    struct Case {
        const char *name;
        const QImage *face;
        int height;
        bool colour;
        StampVerdict list, promo, prerelease;
    };
    const Case cases[] = {
        {"stamped 1080p luma", &stamped, 1080, false, StampVerdict::yes, StampVerdict::yes, StampVerdict::yes},
        {"stamped 1080p colour", &stamped, 1080, true, StampVerdict::yes, StampVerdict::yes, StampVerdict::yes},
        {"plain 1080p luma", &plain, 1080, false, StampVerdict::no, StampVerdict::no, StampVerdict::no},
        {"stamped 720p luma", &stamped, 720, false, StampVerdict::yes, StampVerdict::yes, StampVerdict::yes},
        {"plain 720p colour", &plain, 720, true, StampVerdict::no, StampVerdict::no, StampVerdict::no},
    };
    for (const Case &c : cases) {
        // Multiplying before dividing keeps the width exact: 1920 for 1080 and 1280 for 720. At
        // 720 the card is 648 pixels high, about 0.69 frame pixels per card pixel, so the marks
        // must be found with less detail than the reference card has.
        const int h = c.height, w = h * 16 / 9;
        const FrameRect card {0.3, 0.05, 0.9 * h * 672.0 / 936.0 / w, 0.9};
        PictureStampSource source(renderFrame(lumaOf(*c.face), w, h, card), card);
        // The frame itself is luma only; colour is answered from the face image, which works
        // because the points are fractions of the card and not of the frame.
        if (c.colour)
            source.colour = [face = c.face](const auto &points) { return goldOn(*face, points); };
        const auto results = stamp_match::stampMatchFrame(*data, rows, kinds, source);
        ASSERT_EQ(results.size(), 3u) << c.name;
        EXPECT_EQ(results[0].verdict, c.list) << c.name << " list " << results[0].score << " / " << results[0].other;
        EXPECT_EQ(results[1].verdict, c.promo) << c.name << " promo " << results[1].score;
        EXPECT_EQ(results[2].verdict, c.prerelease) << c.name << " prerelease " << results[2].score;
        EXPECT_EQ(results[2].gold.has_value(), c.colour) << c.name;
        if (c.colour && c.prerelease == StampVerdict::yes) {
            EXPECT_GT(*results[2].gold, 0.9) << c.name;
        } else if (c.colour) {
            // 0.02 is the largest share that still supports a no, so the plain face must stay at
            // or below it.
            EXPECT_LE(*results[2].gold, 0.02) << c.name;
        }
        if (c.list == StampVerdict::yes) {
            EXPECT_EQ(results[0].look, u"mb"_s);
            EXPECT_EQ(results[2].look, u"m10.date"_s);
        }
    }
}

// Runs one frame against the same edge template under both methods; only gradz turns the cut into
// gradients first, so only there do patch and template show the same kind of picture.
TEST(StampMatch, AGradzKindCorrelatesTheGradientOfTheCutWithItsTemplate)
{
    // The template holds the mark's gradient magnitudes, as a gradz template does.
    StampPatch markPatch;
    markPatch.width = kPromoMark.width;
    markPatch.height = kPromoMark.height;
    markPatch.values.assign(kPromoMark.px.begin(), kPromoMark.px.end());
    const StampPatch gradient = stamp_match::stampGradient(markPatch);
    const float top = *std::max_element(gradient.values.begin(), gradient.values.end());
    Grey edges(kPromoMark.width, kPromoMark.height);
    // Scaling the strongest gradient to 255 fits the values into a byte with the least rounding
    // loss. It does not affect the match, as zero-mean normalised correlation ignores a constant
    // factor.
    for (size_t i = 0; i < edges.px.size(); ++i)
        edges.px[i] = uint8_t(std::lround(gradient.values[i] / top * 255));
    const auto withPromo = [&edges](const char *method) {
        return templates([&edges, method](ordered_json &f) {
            f["kinds"]["promo"]["method"] = method;
            // Index 2 is the promo entry in templates(). The size and home stay the same, so both
            // methods search the same window.
            f["templates"][2] = templateJson(markSpec(u"promo"_s, u"promo"_s, u"-"_s, u"star"_s, edges, 300, 520));
        });
    };
    const std::vector<StampCandidate> rows = {{u"A"_s, u"m10"_s, u"1"_s, {}}, {u"A"_s, u"m10"_s, u"1s"_s, u"promo"_s}};
    PictureStampSource source = sourceOf({.promo = true});
    const auto gradz = stamp_match::stampMatchFrame(withPromo("gradz"), rows, {u"promo"_s}, source);
    const auto plain = stamp_match::stampMatchFrame(withPromo("zncc"), rows, {u"promo"_s}, source);
    ASSERT_EQ(gradz.size(), 1u);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(gradz[0].verdict, StampVerdict::yes) << gradz[0].score;
    // The wide gap shows that the method makes the difference: grey values correlate much worse
    // with an edge template than gradients do.
    EXPECT_GT(gradz[0].score, plain[0].score + 0.3);
    // The result keeps the grey patch, never its gradient.
    ASSERT_TRUE(gradz[0].patch);
    EXPECT_EQ(gradz[0].patch->values, plain[0].patch->values);
}
