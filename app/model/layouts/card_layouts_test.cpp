/*
 * Checks the layout table, the probe-based frame recognition and the label corrections of
 * card_layouts in two ways. The first tests compare the table and single functions with literal
 * numbers. The parameterised test draws each listed design as black bars on a blank card, finds
 * the bars again by flood fill, passes their boxes to recogniseFrame and looks up each printed
 * line in the regions of the frame it returns. Drawing works in millimetres and pixels, while the
 * layout code sees only fractions of the card, so conversions have to agree on both paths. Many
 * expected numbers depend on the table's contents and order, so a change to the table usually
 * needs a matching change here.
 */
#include "app/model/layouts/card_layouts.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::Literals::StringLiterals;
using tandrel::BoxProbe;
using tandrel::CardFrame;
using tandrel::FieldRegion;
using tandrel::GameLayout;
namespace card_layouts = tandrel::card_layouts;

namespace {

// Takes the four edges, as regions and probes do. The four-number QRectF constructor would read
// the last two values as width and height, so the corners go in as points.
QRectF box(double l, double t, double r, double b)
{
    return QRectF(QPointF(l, t), QPointF(r, b));
}

// Searches the frames itself instead of calling GameLayout::frame, so the tests don't lean on that
// method. The result points into the layout's own list, which lets RefineFrame compare frames by
// address.
const CardFrame *frameNamed(const GameLayout &layout, const QString &id)
{
    for (const CardFrame &f : layout.frames) {
        if (f.id == id) {
            return &f;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------- the table

TEST(CardLayouts, TableShape)
{
    // One expected frame. The band is written as letters that bandOf expands, the regions are the
    // field names joined by commas in lookup order, and probes is a count only.
    struct Row {
        const char16_t *id;
        int from, to;
        const char16_t *band;
        const char16_t *regions;
        int probes;
    };
    // Rows are matched to frames by position, not by id. They must follow the order of
    // allLayouts() and, within a game, the order of its frames; a frame inserted in the table
    // needs its row at the same place.
    const Row rows[] = {
        {u"mtg.2015", 2014, 2099, u"C", u"name,type,pt,collector,copyright", 4},
        {u"mtg.2003", 2003, 2014, u"CAR", u"name,type,pt,artist,collector", 4},
        {u"mtg.1997", 1997, 2003, u"CAR", u"name,type,pt,artist,collector", 3},
        {u"mtg.1993", 1993, 1997, u"CAR", u"name,type,pt,artist,copyright", 4},
        {u"pokemon.left", 2017, 2099, u"CAR", u"name,collector,copyright", 4},
        {u"pokemon.right", 1999, 2016, u"CAR", u"name,collector,artist,copyright", 3},
        {u"gundam.unit", 2025, 2099, u"C", u"name,collector", 2},
        {u"gundam.pilot", 2025, 2099, u"C", u"name,collector", 3},
        {u"gundam.command", 2025, 2099, u"C", u"name,collector", 3},
        {u"gundam.base", 2025, 2099, u"C", u"name,collector", 2},
        {u"gundam.resource", 2025, 2099, u"C", u"name,collector", 1},
        {u"lorcana.character", 2023, 2099, u"CAR", u"name,type,pt,artist,collector,copyright", 5},
        {u"lorcana.action", 2023, 2099, u"CAR", u"name,type,artist,collector,copyright", 5},
        {u"yugioh.classic_edition_under_art", 2002, 2016, u"CR", u"name,type,pt,collector,copyright", 4},
        {u"yugioh.classic_spell_trap", 1999, 2099, u"CR", u"name,type,collector,copyright", 4},
        {u"yugioh.modern_edition_at_bottom", 2016, 2099, u"CR", u"name,type,pt,collector,copyright", 4},
        {u"yugioh.modern_spell_trap", 1999, 2099, u"CR", u"name,type,collector,copyright", 4},
        {u"yugioh.pendulum", 1999, 2099, u"CR", u"name,type,pt,collector,copyright", 4},
        {u"yugioh.link", 1999, 2099, u"CR", u"name,type,pt,collector,copyright", 4},
        {u"yugioh.egyptian_god_limited_edition", 1999, 2099, u"CR", u"name,collector,copyright", 3},
        {u"yugioh.speed_duel_skill_card", 1999, 2099, u"C", u"name,type,collector", 2},
        {u"riftbound.unit", 2025, 2099, u"CAR", u"name,type,pt,artist,collector,copyright", 4},
        {u"riftbound.champion_unit", 2025, 2099, u"CAR", u"name,type,pt,artist,collector,copyright", 4},
        {u"riftbound.gear", 2025, 2099, u"CAR", u"name,type,artist,collector,copyright", 4},
        {u"riftbound.legend", 2025, 2099, u"CAR", u"name,type,artist,collector,copyright", 4},
        {u"riftbound.token_unit", 2025, 2099, u"C", u"name,type,pt,collector", 4},
        {u"riftbound.rune", 2025, 2099, u"CAR", u"name,type,artist,collector,copyright", 4},
        {u"onepiece.modern_frame", 2022, 2099, u"C", u"name,type,collector", 3},
        {u"onepiece.modern_frame_2", 2022, 2099, u"C", u"name,type,collector", 3},
        {u"onepiece.modern_frame_3", 2022, 2099, u"C", u"name,type,collector", 3},
        {u"onepiece.parallel", 2022, 2099, u"C", u"name,type,collector", 3},
        {u"dbzmasters.battle_card", 2017, 2099, u"C", u"name,collector", 2},
        {u"dbzmasters.extra_card", 2017, 2099, u"C", u"name,collector", 2},
        {u"dbzmasters.unison_card", 2017, 2099, u"C", u"name,collector", 2},
        {u"dbzmasters.leader_card", 2017, 2099, u"C", u"name,collector", 2},
        {u"fusionworld.battle_card", 2024, 2099, u"C", u"name,type,collector", 3},
        {u"fusionworld.extra_card", 2024, 2099, u"C", u"name,type,collector", 3},
        {u"fusionworld.leader_card", 2024, 2099, u"C", u"name,type,collector", 3},
        {u"fusionworld.energy_marker", 2024, 2099, u"C", u"name,collector", 2},
        {u"fab.early_strip", 2019, 2099, u"C", u"name,type,collector", 3},
        {u"fab.late_strip", 2019, 2099, u"CR", u"name,type,collector,copyright", 4},
        {u"pokemonjp.jp_sv_2023", 2023, 2099, u"CAR", u"name,artist,collector,copyright", 4},
        {u"pokemonjp.jp_s_2019_2022", 2019, 2022, u"CAR", u"name,artist,collector,copyright", 4},
        {u"pokemonjp.jp_sm_2016_2019", 2016, 2019, u"CAR", u"name,artist,collector,copyright", 4},
        {u"pokemonjp.jp_xy_bw_2010", 2010, 2016, u"CAR", u"name,artist,collector,copyright", 4},
        {u"pokemonjp.jp_dpt_hgss_legend", 2008, 2011, u"CAR", u"name,artist,collector,copyright", 4},
        {u"pokemonjp.jp_mega_2025", 2025, 2099, u"CAR", u"name,artist,collector,copyright", 2},
    };
    const auto bandOf = [](const QString &code) {
        QStringList band;
        for (const QChar c : code) {
            band.append(c == u'C' ? u"collector"_s : c == u'A' ? u"artist"_s : u"copyright"_s);
        }
        return band;
    };
    QStringList games;
    // Flattens the frames of all games into one list that runs parallel to rows. The pointers
    // refer to the table behind the reference from allLayouts(), so nothing is copied.
    std::vector<const CardFrame *> frames;
    for (const GameLayout &layout : card_layouts::allLayouts()) {
        games.append(layout.game);
        EXPECT_EQ(layout.nameField, u"name"_s);
        EXPECT_EQ(layout.collectorField, u"collector"_s);
        for (const CardFrame &f : layout.frames) {
            frames.push_back(&f);
        }
    }
    EXPECT_EQ(games,
        (QStringList {u"mtg"_s, u"pokemon"_s, u"gundam"_s, u"lorcana"_s, u"yugioh"_s, u"riftbound"_s, u"onepiece"_s,
            u"dbzmasters"_s, u"fusionworld"_s, u"fab"_s, u"pokemonjp"_s}));
    // Has to be fatal: the loop below runs over frames and indexes rows with the same number, so
    // extra frames would read past the end of the array.
    ASSERT_EQ(frames.size(), std::size(rows));
    for (size_t i = 0; i < frames.size(); ++i) {
        const CardFrame &f = *frames[i];
        const Row &row = rows[i];
        // Adds the frame id to any failure in this iteration, since the bare number comparisons
        // below don't say which frame they belong to.
        SCOPED_TRACE(QString::fromUtf16(row.id).toStdString());
        EXPECT_EQ(f.id, QString::fromUtf16(row.id));
        EXPECT_EQ(f.fromYear, row.from);
        EXPECT_EQ(f.toYear, row.to);
        EXPECT_EQ(f.bandFields, bandOf(QString::fromUtf16(row.band)));
        QStringList names;
        for (const FieldRegion &r : f.regions) {
            names.append(r.name);
        }
        EXPECT_EQ(names.join(u','), QString::fromUtf16(row.regions));
        EXPECT_EQ(f.probes.size(), row.probes);
        EXPECT_LE(f.note.size(), 160);
        for (const BoxProbe &p : f.probes) {
            // Weights may be negative: such a probe counts against its frame when a box passes it.
            EXPECT_GE(p.weight, -3);
            EXPECT_LE(p.weight, 4);
        }
        for (const FieldRegion &r : f.regions) {
            // Regions may reach past the card by up to 0.04 on each side, as the 2015 collector
            // region does with its bottom at 1.04. A larger value points to a typing slip.
            EXPECT_GE(r.left, -0.04);
            EXPECT_LE(r.right, 1.04);
            EXPECT_GE(r.top, -0.04);
            EXPECT_LE(r.bottom, 1.04);
            // Strict comparison, so a region with swapped edges or no area fails here.
            EXPECT_LT(r.left, r.right);
            EXPECT_LT(r.top, r.bottom);
        }
        EXPECT_EQ(f.year.has_value(), f.id == u"mtg.2015"_s);
    }
    // Bands used when no frame is recognised. A game absent from this hash yields an empty code
    // and so an empty band, which then fails against any layout that has band fields; a new game
    // needs an entry here too.
    const QHash<QString, QString> layoutBands {{u"mtg"_s, u"CAR"_s}, {u"pokemon"_s, u"CAR"_s}, {u"lorcana"_s, u"CAR"_s},
        {u"riftbound"_s, u"CAR"_s}, {u"pokemonjp"_s, u"CAR"_s}, {u"yugioh"_s, u"CR"_s}, {u"fab"_s, u"CR"_s},
        {u"gundam"_s, u"C"_s}, {u"onepiece"_s, u"C"_s}, {u"dbzmasters"_s, u"C"_s}, {u"fusionworld"_s, u"C"_s}};
    for (const GameLayout &layout : card_layouts::allLayouts()) {
        EXPECT_EQ(layout.bandFields, bandOf(layoutBands.value(layout.game))) << layout.game.toStdString();
    }
}

TEST(CardLayouts, LayoutForAndText)
{
    // Upper case is given on purpose: the lookup folds the id to lower case. The null checks are
    // fatal because the next line dereferences the result.
    ASSERT_NE(card_layouts::layoutFor(u"MTG"_s), nullptr);
    EXPECT_EQ(card_layouts::layoutFor(u"MTG"_s)->game, u"mtg"_s);
    ASSERT_NE(card_layouts::layoutFor(u"pokemonjp"_s), nullptr);
    EXPECT_EQ(card_layouts::layoutFor(u"pokemonjp"_s)->frames.first().id, u"pokemonjp.jp_sv_2023"_s);
    EXPECT_EQ(card_layouts::layoutFor(u"chess"_s), nullptr);

    const CardFrame &f2015 = card_layouts::layoutFor(u"mtg"_s)->frames.first();
    EXPECT_EQ(f2015.regions.first().toString(), u"name[0.02,0.02,0.68,0.135]"_s);
    // Whole numbers keep one decimal, so a left edge of 0 prints as 0.0, while 0.835 keeps all its
    // digits and gets no padding.
    EXPECT_EQ(f2015.regions.at(3).toString(), u"collector[0.0,0.835,0.56,1.04]"_s);
    EXPECT_EQ(f2015.year, 2014);
}

TEST(CardLayouts, ProbeHit)
{
    // Uses a probe from the real table, so the boxes below are tied to the bounds of the first
    // 2015 probe.
    const BoxProbe &first = card_layouts::layoutFor(u"mtg"_s)->frames.first().probes.first();
    // Centre (0.05 + 0.35) / 2 = 0.2 and width 0.3 pass. The next box keeps the centre at 0.2 but
    // moves both side edges, which shows that a matching centre alone is not enough. The last box
    // has its centre at 0.34 and a width of 0.42.
    EXPECT_TRUE(first.hit(box(0.05, 0.95, 0.35, 0.97)));
    EXPECT_FALSE(first.hit(box(-0.1, 0.95, 0.5, 0.97)));  // same centre, width 0.6
    // Bounds are inclusive.
    EXPECT_TRUE(first.hit(box(0.13, 0.95, 0.55, 0.97)));
}

TEST(CardLayouts, RecognitionNeedsThreeAndAMargin)
{
    // One frame per score, each with one probe that every box passes.
    struct Case {
        std::vector<int> scores;
        int expected;  // index of the recognised frame, -1 for none
    };
    // Best score of at least 3, leading by at least 1: {5, 4} gives frame 0 with a lead of exactly
    // 1, while {5, 5} gives none. {4, 6, 5} and {6, 4, 6} check that the runner-up is found both
    // before and after the best frame. With no frames at all the result is null.
    const Case cases[] = {
        {{2}, -1},
        {{3}, 0},
        {{5, 4}, 0},
        {{5, 5}, -1},
        {{4, 5}, 1},
        {{3, 2}, 0},
        {{2, 3, 3}, -1},
        {{-1, -5}, -1},
        {{3, -2}, 0},
        {{}, -1},
        {{4, 6, 5}, 1},
        {{6, 4, 6}, -1},
    };
    for (const Case &c : cases) {
        // Built anew for each case and kept alive until the checks are done, because match.frame
        // points into a layout rather than holding a copy.
        GameLayout layout;
        for (size_t i = 0; i < c.scores.size(); ++i) {
            CardFrame f;
            f.id = QString::number(i);
            // Positional values: centre anywhere on the card, edges open from -1 to 2, width 0 to
            // 2, then the weight. The box below has its centre at (0.5, 0.5) and passes, so a
            // frame's score equals its entry in scores.
            f.probes = {BoxProbe {0, 0, 1, 1, -1, 2, -1, 2, 0, 2, c.scores[i]}};
            layout.frames.append(f);
        }
        const auto match = card_layouts::recogniseFrame(layout, {box(0.4, 0.4, 0.6, 0.6)});
        if (c.expected < 0) {
            EXPECT_EQ(match.frame, nullptr);
        } else {
            ASSERT_NE(match.frame, nullptr);
            EXPECT_EQ(match.frame->id, QString::number(c.expected));
        }
    }
    // A probe counts once however many boxes pass it.
    GameLayout twice;
    CardFrame f;
    f.id = u"f"_s;
    f.probes = {BoxProbe {0, 0, 1, 1, -1, 2, -1, 2, 0, 2, 2}};
    twice.frames.append(f);
    // Both boxes pass the single probe of weight 2. Counted per box the score would be 4 and the
    // frame would be recognised; counted once it is 2, below the minimum of 3.
    EXPECT_EQ(card_layouts::recogniseFrame(twice, {box(0, 0, 0.1, 0.1), box(0.2, 0.2, 0.3, 0.3)}).frame, nullptr);

    // On the Magic layout: the first 2015 probe alone scores 2.
    const GameLayout &mtg = *card_layouts::layoutFor(u"mtg"_s);
    // One fitting box isn't enough on a real layout either. The next check adds a second box at
    // the bottom right, and the two together carry the 2015 frame over the limit.
    EXPECT_EQ(card_layouts::recogniseFrame(mtg, {box(0.05, 0.95, 0.35, 0.97)}).frame, nullptr);
    // Set line bottom-left and copyright bottom-right: the modern frame.
    const auto modern = card_layouts::recogniseFrame(mtg, {box(0.05, 0.95, 0.35, 0.97), box(0.6, 0.95, 0.95, 0.97)});
    ASSERT_NE(modern.frame, nullptr);
    EXPECT_EQ(modern.frame->id, u"mtg.2015"_s);
    // Artist line over the copyright + number line, both at the left: 2003.
    const auto y2003 = card_layouts::recogniseFrame(mtg, {box(0.03, 0.905, 0.5, 0.925), box(0.03, 0.955, 0.6, 0.975)});
    ASSERT_NE(y2003.frame, nullptr);
    EXPECT_EQ(y2003.frame->id, u"mtg.2003"_s);
}

TEST(CardLayouts, FieldOf)
{
    // The two halves share the line x = 0.5. The first box below has its centre on that line, so
    // both regions could claim it and list order decides for a.
    const QList<FieldRegion> regions {{u"a"_s, 0, 0, 0.5, 1}, {u"b"_s, 0.5, 0, 1, 1}};
    EXPECT_EQ(card_layouts::fieldOf(regions, box(0.4, 0.4, 0.6, 0.6)), u"a"_s);
    EXPECT_EQ(card_layouts::fieldOf(regions, box(0.6, 0.4, 0.8, 0.6)), u"b"_s);
    // The centre lies at y = 1.2, below both regions. The result is then an empty optional, not an
    // empty string.
    EXPECT_EQ(card_layouts::fieldOf(regions, box(0.6, 1.1, 0.8, 1.3)), std::nullopt);
    const CardFrame &f2015 = card_layouts::layoutFor(u"mtg"_s)->frames.first();
    // The centre x is (0.5 + 0.62) / 2 = 0.56, right on the collector region's edge. It still
    // counts as inside, even though the box itself runs on to 0.62.
    EXPECT_EQ(card_layouts::fieldOf(f2015.regions, box(0.5, 0.9, 0.62, 0.95)), u"collector"_s);
}

TEST(CardLayouts, RefineField)
{
    // The position is part of the input because "2/3" becomes pt only for a Magic box on the
    // right; the same text in the middle, or in a Pokémon game, keeps its label.
    struct Case {
        std::optional<QString> label;
        QString text;
        QRectF where;
        QString game;
        std::optional<QString> expected;
    };
    const QRectF right = box(0.75, 0.88, 0.85, 0.92);  // centre x 0.8
    const QRectF middle = box(0.55, 0.88, 0.65, 0.92);  // centre x 0.6
    const Case cases[] = {
        {u"collector"_s, u"2/3"_s, right, u"mtg"_s, u"pt"_s},
        {u"collector"_s, u"2/3"_s, middle, u"mtg"_s, u"collector"_s},
        {u"collector"_s, u"2/3"_s, right, u"pokemon"_s, u"collector"_s},
        {std::nullopt, u"  Illus. Mark Tedin"_s, middle, u"mtg"_s, u"artist"_s},
        {std::nullopt, u"1llus. Someone"_s, middle, u"pokemon"_s, u"artist"_s},
        {u"collector"_s, u"© 1993 Wizards"_s, middle, u"mtg"_s, u"copyright"_s},
        {u"artist"_s, u"© 2003 Wizards 123/456"_s, middle, u"mtg"_s, u"collector"_s},
        {u"name"_s, u"Illus. © 123/456"_s, middle, u"mtg"_s, u"name"_s},
        {u"pt"_s, u"© Wizards"_s, middle, u"mtg"_s, u"pt"_s},
        {std::nullopt, u"plain words"_s, middle, u"mtg"_s, std::nullopt},
        {u"copyright"_s, u"© LSS WTR001"_s, middle, u"fab"_s, u"collector"_s},
        {u"copyright"_s, u"© LSS WTR001"_s, middle, u"mtg"_s, u"copyright"_s},
        {std::nullopt, u"Pokémon TM"_s, middle, u"pokemon"_s, u"copyright"_s},
    };
    // The cases carry no id, so the text is printed to show which one failed.
    for (const Case &c : cases) {
        EXPECT_EQ(card_layouts::refineField(c.label, c.text, c.where, c.game), c.expected) << c.text.toStdString();
    }
}

TEST(CardLayouts, RefineFrame)
{
    const GameLayout &mtg = *card_layouts::layoutFor(u"mtg"_s);
    // The checks below compare addresses, so refineFrame has to return the frame held in the
    // layout's list; an equal copy would fail.
    const CardFrame *f1993 = frameNamed(mtg, u"mtg.1993"_s);
    const CardFrame *f2003 = frameNamed(mtg, u"mtg.2003"_s);
    const CardFrame *f2015 = frameNamed(mtg, u"mtg.2015"_s);
    using Lines = QList<tandrel::LabelledLine>;
    // A collector number moves 1993 to 2003. The next two lines show what does not: an unlabelled
    // "2/2", and the same number on a line labelled pt.
    EXPECT_EQ(card_layouts::refineFrame(mtg, f1993, Lines {{u"collector"_s, u"123/350"_s}}), f2003);
    EXPECT_EQ(card_layouts::refineFrame(mtg, f1993, Lines {{std::nullopt, u"2/2"_s}}), f1993);
    EXPECT_EQ(card_layouts::refineFrame(mtg, f1993, Lines {{u"pt"_s, u"123/350"_s}}), f1993);
    // The legal phrase moves 2003 back to 1993 whatever its letter case, but not when it stands in
    // the name line, as the next check shows.
    EXPECT_EQ(card_layouts::refineFrame(mtg, f2003, Lines {{u"copyright"_s, u"All Rights reserved"_s}}), f1993);
    EXPECT_EQ(card_layouts::refineFrame(mtg, f2003, Lines {{u"name"_s, u"ALL RIGHTS RESERVED"_s}}), f2003);
    // Holds both the phrase and a number, yet the 2015 frame stays, since only the 1993 and 2003
    // frames are switched. A null frame comes back as null.
    EXPECT_EQ(card_layouts::refineFrame(mtg, f2015, Lines {{u"collector"_s, u"all rights reserved 1/2"_s}}), f2015);
    EXPECT_EQ(card_layouts::refineFrame(mtg, nullptr, Lines {{u"collector"_s, u"123/350"_s}}), nullptr);
    const GameLayout &pkm = *card_layouts::layoutFor(u"pokemon"_s);
    // Passes a Magic frame with the Pokémon layout: the line would switch it under mtg, so the
    // layout takes part in the decision as well.
    EXPECT_EQ(card_layouts::refineFrame(pkm, f1993, Lines {{u"collector"_s, u"123/350"_s}}), f1993);
}

TEST(CardLayouts, RescueLabels)
{
    // The name region spans x 0.02 to 0.68 and y 0.02 to 0.135. For the rescue it is stretched by
    // 0.1, so an unlabelled box may have its centre as low as 0.235.
    const CardFrame &f2015 = card_layouts::layoutFor(u"mtg"_s)->frames.first();
    using Labels = QList<std::optional<QString>>;
    // Both boxes sit just under the name region (outside every region) within its width.
    const QList<QRectF> boxes {
        box(0.1, 0.17, 0.4, 0.2), box(0.1, 0.14, 0.4, 0.16), box(0.1, 0.5, 0.4, 0.52), box(0.02, 0.14, 0.7, 0.16)};
    // Labels(4) is four empty labels. Boxes 0 and 1 have centres at y 0.185 and 0.15, both inside
    // the stretched band, and box 1 wins as the one nearer the top edge. Box 2 at 0.51 is too low,
    // and box 3 is as high as box 1 but reaches x 0.7, past the region's 0.68.
    EXPECT_EQ(card_layouts::rescueLabels(f2015.regions, boxes, Labels(4), {u"name"_s}),
        (Labels {std::nullopt, u"name"_s, std::nullopt, std::nullopt}));
    // Labelled boxes are never candidates; a name already given stops the rescue.
    EXPECT_EQ(card_layouts::rescueLabels(f2015.regions, boxes, Labels {u"x"_s, u"y"_s, u"z"_s, u"w"_s}, {u"name"_s}),
        (Labels {u"x"_s, u"y"_s, u"z"_s, u"w"_s}));
    // Box 2 already carries the name, although it lies far from the name region. The required
    // label is therefore not missing, and boxes 0 and 1 stay unlabelled.
    const Labels named {std::nullopt, std::nullopt, u"name"_s, std::nullopt};
    EXPECT_EQ(card_layouts::rescueLabels(f2015.regions, boxes, named, {u"name"_s}), named);
    // Too wide for the region: nothing.
    EXPECT_EQ(
        card_layouts::rescueLabels(f2015.regions, {box(0.0, 0.14, 0.7, 0.16)}, Labels(1), {u"name"_s}), Labels(1));
    // Past the stretched band (0.135 + 0.1): nothing.
    EXPECT_EQ(
        card_layouts::rescueLabels(f2015.regions, {box(0.1, 0.23, 0.4, 0.25)}, Labels(1), {u"name"_s}), Labels(1));
    // A bottom-half region takes the lowest candidate.
    const QList<FieldRegion> bottom {{u"collector"_s, 0.0, 0.8, 0.5, 0.9}};
    // The centres are at y 0.91 and 0.914, both under the region's bottom of 0.9 but within the
    // extra 0.1. In the lower half the nearest card edge is the bottom one, so the second box gets
    // the label.
    EXPECT_EQ(card_layouts::rescueLabels(
                  bottom, {box(0.1, 0.905, 0.3, 0.915), box(0.1, 0.91, 0.3, 0.918)}, Labels(2), {u"collector"_s}),
        (Labels {std::nullopt, u"collector"_s}));
}

// ---------------------------------------------------------------- rendered cards

// A printed line of a card design, in millimetres on the 63 × 88 mm card, and the field it is.
struct Line {
    double x0, y0, x1, y1;
    const char16_t *field = nullptr;  // nullptr: not checked
};

// One card to draw, with the id of the frame that recogniseFrame must find for it. The lines need
// clear space between them, because bars that touch would be found as one box.
struct Specimen {
    const char16_t *frame;
    std::vector<Line> lines;
    bool rulesText = true;  // two lines of rules text in the game's text box
};

// Gives a card of 630 × 880 pixels. Coordinates in tenths of a millimetre land on whole pixels, so
// a bar's detected edges match its design values.
constexpr int kPxPerMm = 10;
constexpr int kWidthPx = 63 * kPxPerMm;
constexpr int kHeightPx = 88 * kPxPerMm;
// A scanned card sits a little off: a slightly mis-cropped edge moves every line alike.
struct Shift {
    double x, y;
};
// In millimetres: 0.8 is about 0.013 of the width and 0.6 about 0.007 of the height. Regions and
// probes need at least that much slack around every design.
const Shift kShifts[] = {{0, 0}, {0.8, 0.6}, {-0.8, -0.6}};

// Only the bars move with the shift; border and art stay put. The result has one byte per pixel,
// which textBoxes relies on when it reads the scan lines.
QImage render(const Specimen &card, const std::pair<double, double> &rulesY, const Shift &shift)
{
    QImage image(kWidthPx, kHeightPx, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    QPainter p(&image);
    // Border and art in light tones, as a text detector sees them: not text.
    p.setPen(QColor(170, 170, 170));
    p.drawRect(QRectF(10, 10, kWidthPx - 20, kHeightPx - 20));
    // Both greys, 170 for the border and 200 for the art, lie above the cutoff of 128 in
    // textBoxes, so neither yields a box or joins two bars.
    p.fillRect(QRectF(40, 100, kWidthPx - 80, 380), QColor(200, 200, 200));
    // Turns corners in millimetres into a pixel position and size. The shift enters only the
    // position: a bar from (4, 3) to (40, 7.5) is 360 × 45 pixels under every shift and starts at
    // (40, 30) without one.
    const auto bar = [&](double x0, double y0, double x1, double y1) {
        p.fillRect(
            QRectF((x0 + shift.x) * kPxPerMm, (y0 + shift.y) * kPxPerMm, (x1 - x0) * kPxPerMm, (y1 - y0) * kPxPerMm),
            Qt::black);
    };
    for (const Line &l : card.lines) {
        bar(l.x0, l.y0, l.x1, l.y1);
    }
    // Adds two boxes that belong to no field. They act as a distraction for the probes and are
    // counted separately in the test.
    if (card.rulesText) {
        bar(5, rulesY.first, 57, rulesY.first + 1.5);
        bar(5, rulesY.second, 50, rulesY.second + 1.5);
    }
    return image;
}

// Bounding boxes of the dark connected parts, in card fractions.
QList<QRectF> textBoxes(const QImage &image)
{
    // Scans row by row, and at the first unvisited dark pixel floods the whole connected part
    // while growing its bounds. Boxes therefore come out in the order of their topmost pixels, not
    // in the order the lines were drawn.
    const int w = image.width();
    const int h = image.height();
    // One flag per pixel, stored row after row at y * w + x. The cast comes before the
    // multiplication so the index is computed as size_t.
    std::vector<char> seen(static_cast<size_t>(w) * h, 0);
    // Uses x directly as a byte offset, which holds only for a format with one byte per pixel such
    // as Grayscale8.
    const auto dark = [&](int x, int y) { return image.constScanLine(y)[x] < 128; };
    QList<QRectF> boxes;
    std::vector<std::pair<int, int>> stack;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (seen[static_cast<size_t>(y) * w + x] || !dark(x, y)) {
                continue;
            }
            int x0 = x, x1 = x, y0 = y, y1 = y;
            stack.assign(1, {x, y});
            // Pixels are marked when pushed, not when popped, so none enters the stack twice
            // through different neighbours.
            seen[static_cast<size_t>(y) * w + x] = 1;
            while (!stack.empty()) {
                // Copies the pair, because pop_back destroys the element that a reference would
                // still point to.
                const auto [cx, cy] = stack.back();
                stack.pop_back();
                x0 = std::min(x0, cx);
                x1 = std::max(x1, cx);
                y0 = std::min(y0, cy);
                y1 = std::max(y1, cy);
                // Only the four direct neighbours connect; parts that touch at a corner stay
                // separate boxes.
                for (const auto &[dx, dy] : {std::pair {1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                    const int nx = cx + dx;
                    const int ny = cy + dy;
                    // The range checks come first so that short-circuiting keeps seen and dark
                    // from being indexed outside the image.
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h || seen[static_cast<size_t>(ny) * w + nx]
                        || !dark(nx, ny)) {
                        continue;
                    }
                    seen[static_cast<size_t>(ny) * w + nx] = 1;
                    stack.emplace_back(nx, ny);
                }
            }
            // x1 and y1 are the last dark pixels, so one is added to reach the outer edge. A bar
            // over pixels 40 to 399 gives 40/630 to 400/630, the same as 4/63 to 40/63 in
            // millimetres.
            boxes.append(
                QRectF(QPointF(double(x0) / w, double(y0) / h), QPointF(double(x1 + 1) / w, double(y1 + 1) / h)));
        }
    }
    return boxes;
}

struct GameCards {
    const char16_t *game;
    std::pair<double, double> rulesY;  // where the game prints rules text, mm from the top
    std::vector<Specimen> cards;
};

// Needs no state of its own; it only makes one test instance per game.
class RenderedCards : public ::testing::TestWithParam<GameCards> { };

TEST_P(RenderedCards, EveryFrameIsRecognisedAndItsLinesFallInTheirFields)
{
    const GameCards &game = GetParam();
    const GameLayout *layout = card_layouts::layoutFor(QString::fromUtf16(game.game));
    ASSERT_NE(layout, nullptr);
    // Requires one card per frame of the layout, so adding a frame to the table without a design
    // here fails at once.
    ASSERT_EQ(game.cards.size(), static_cast<size_t>(layout->frames.size()));
    for (const Shift &shift : kShifts)
        for (const Specimen &card : game.cards) {
            SCOPED_TRACE(QString::fromUtf16(card.frame).toStdString() + " shifted " + std::to_string(shift.x) + ","
                + std::to_string(shift.y));
            const QImage image = render(card, game.rulesY, shift);
            const QList<QRectF> boxes = textBoxes(image);
            // Guards the drawing itself: bars that touch merge and lower the count. Stopping here
            // keeps a bad design from showing up as a recognition failure.
            ASSERT_EQ(boxes.size(), static_cast<qsizetype>(card.lines.size() + (card.rulesText ? 2 : 0)));
            const auto match = card_layouts::recogniseFrame(*layout, boxes);
            ASSERT_NE(match.frame, nullptr);
            EXPECT_EQ(match.frame->id, QString::fromUtf16(card.frame));
            for (const Line &l : card.lines) {
                // Lines without a field are still drawn and still reach the probes; only their
                // region lookup is skipped.
                if (!l.field) {
                    continue;
                }
                // Worked out from the design rather than taken from boxes, whose order differs
                // from that of the lines. The shift is added before dividing, as in render.
                const QRectF where
                    = box((l.x0 + shift.x) / 63, (l.y0 + shift.y) / 88, (l.x1 + shift.x) / 63, (l.y1 + shift.y) / 88);
                // Looks in the regions of the frame that was recognised, so a wrong frame may also
                // cause field failures here.
                EXPECT_EQ(card_layouts::fieldOf(match.frame->regions, where), QString::fromUtf16(l.field))
                    << l.x0 << "," << l.y0;
            }
        }
}

// What each design prints where (mm on the 63 × 88 mm card).
const Line kPkmName {4, 3, 40, 7.5, u"name"};
// Has no field, so it takes part in recognition without a lookup.
const Line kPkmHp {44, 3, 58, 7.5};
const Line kGdNumber {3.5, 84.5, 17, 86, u"collector"};
// Ends at y 85 and the number line starts at 85.3. That leaves 3 white pixels, enough to keep the
// two boxes apart.
const Line kLorIllus {3, 83.6, 25, 85, u"artist"};
const Line kLorNumber {3, 85.3, 28, 86.7, u"collector"};
const Line kLorCopyright {40, 85.3, 60, 86.7, u"copyright"};
const Line kYgoName {4, 4.5, 50, 9, u"name"};
const Line kYgoCopyright {36, 84.5, 59, 86.3, u"copyright"};
const Line kYgoNumber {44, 63, 59, 65.5, u"collector"};
// Each classic design and its modern counterpart draw the same lines except for the edition, which
// is here under the art or in kYgoEditionAtBottom. Recognition has to tell them apart by that box
// alone.
const Line kYgoEditionUnderArt {4, 63, 20, 65.5};
const Line kYgoEditionAtBottom {18, 84.5, 33, 86.3};
const Line kYgoPasscode {3, 84.5, 17, 86.3};
const Line kYgoType {5, 66.5, 38, 68.5, u"type"};
const Line kYgoAtkDef {29, 80.5, 59, 82.5, u"pt"};
const Line kYgoSpellLabel {30, 10.5, 58, 14, u"type"};
// Shared by the unit and champion designs; the champion adds a second name line that ends at y
// 46.5, just above this one.
const Line kRbUnitName {8, 47, 55, 51.5, u"name"};
const Line kRbUnitType {8, 52, 40, 54.5, u"type"};
const Line kRbMight {50, 3, 60, 9, u"pt"};
const Line kRbArtist {3, 82.5, 24, 84, u"artist"};
const Line kRbNumber {3, 84.4, 26, 86.2, u"collector"};
const Line kRbCopyright {40, 84.4, 60, 86.2, u"copyright"};
const Line kOpNumber {46, 83.5, 60, 85.5, u"collector"};
const Line kOpName {12, 73, 51, 77, u"name"};
const Line kOpType {16, 78, 47, 80.5, u"type"};
const Line kDbNumber {44, 84, 60, 86, u"collector"};
const Line kFwNumber {44, 84, 60, 86, u"collector"};
// Both strip designs share this name and the type line. They differ only at the bottom: one bar
// from x 3 to 45, or two bars with a gap from 18 to 28.
const Line kFabName {10, 3.5, 53, 8, u"name"};
const Line kFabType {10, 77.5, 53, 80, u"type"};
const Line kJpName {4, 3, 30, 7.5, u"name"};
// The xy_bw and dpt_hgss_legend designs share these three bottom lines, name and HP. The second is
// told apart by one extra box at x 32 to 42 in the top row.
const Line kJpXyIllus {3.5, 83.2, 20, 84.6, u"artist"};
const Line kJpXyCopyright {21, 83.2, 46, 84.6, u"copyright"};
const Line kJpXyNumber {48, 83.2, 59, 84.6, u"collector"};

// Each entry gives the game, the tops of its two rules lines, and one card per frame. A trailing
// false leaves the rules lines out. Magic isn't listed; RecognitionNeedsThreeAndAMargin checks two
// of its frames with hand-made boxes.
const GameCards kGames[] = {
    {u"pokemon", {58, 66},
        {{u"pokemon.left",
             {kPkmName, kPkmHp, {3.5, 82.2, 22, 83.6}, {3.5, 84.4, 24, 85.9, u"collector"},
                 {32, 84.6, 60, 86.0, u"copyright"}}},
            {u"pokemon.right",
                {kPkmName, kPkmHp, {3.5, 83.2, 20, 84.6, u"artist"}, {21, 83.2, 44, 84.6, u"copyright"},
                    {50, 83.2, 59, 84.6, u"collector"}}}}},
    {u"gundam", {66, 71},
        {{u"gundam.unit", {{3, 3, 9, 9}, {10, 50, 53, 54.5, u"name"}, {44, 79, 60, 83}, kGdNumber}},
            {u"gundam.pilot", {{10, 56.5, 53, 61, u"name"}, {47, 47, 60, 51}, kGdNumber}},
            {u"gundam.command", {{12, 4, 52, 8.5, u"name"}, {8, 46, 40, 49.5}, kGdNumber}},
            {u"gundam.base", {{10, 43, 53, 47.5, u"name"}, kGdNumber}},
            {u"gundam.resource", {{20, 77, 43, 80.5, u"name"}, kGdNumber}, false}}},
    {u"lorcana", {66, 72},
        {{u"lorcana.character",
             {{6, 50, 44, 54, u"name"}, {6, 54.5, 40, 57.5, u"name"}, {6, 59, 44, 61.5, u"type"},
                 {48, 52, 60, 58, u"pt"}, kLorIllus, kLorNumber, kLorCopyright}},
            {u"lorcana.action",
                {{10, 49.5, 53, 53.5, u"name"}, {22, 54.5, 41, 57, u"type"}, kLorIllus, kLorNumber, kLorCopyright}}}},
    {u"yugioh", {71, 75},
        {{u"yugioh.classic_edition_under_art",
             {kYgoName, kYgoEditionUnderArt, kYgoNumber, kYgoType, kYgoAtkDef, kYgoPasscode, kYgoCopyright}},
            {u"yugioh.classic_spell_trap",
                {kYgoName, kYgoSpellLabel, kYgoEditionUnderArt, kYgoNumber, kYgoPasscode, kYgoCopyright}},
            {u"yugioh.modern_edition_at_bottom",
                {kYgoName, kYgoNumber, kYgoType, kYgoAtkDef, kYgoPasscode, kYgoEditionAtBottom, kYgoCopyright}},
            {u"yugioh.modern_spell_trap",
                {kYgoName, kYgoSpellLabel, kYgoNumber, kYgoPasscode, kYgoEditionAtBottom, kYgoCopyright}},
            {u"yugioh.pendulum",
                {kYgoName, {12, 53, 51, 60}, {5, 61, 40, 63, u"type"}, {3, 80.8, 18, 82.6, u"collector"}, kYgoAtkDef,
                    kYgoPasscode, kYgoCopyright}},
            {u"yugioh.link",
                {kYgoName, kYgoNumber, kYgoType, {29, 80.5, 43, 82.5, u"pt"}, {46, 80.5, 59, 82.5, u"pt"}, kYgoPasscode,
                    kYgoEditionAtBottom, kYgoCopyright}},
            {u"yugioh.egyptian_god_limited_edition",
                // This frame has no type or stats fields.
                {kYgoName, kYgoNumber, {5, 66.5, 38, 68.5}, {29, 80.5, 59, 82.5}, {4, 84.5, 26, 86.3}, kYgoCopyright}},
            {u"yugioh.speed_duel_skill_card", {kYgoName, {38, 10.5, 58, 14, u"type"}, kYgoNumber}}}},
    {u"riftbound", {75, 79},
        {{u"riftbound.unit", {kRbUnitName, kRbUnitType, kRbMight, kRbArtist, kRbNumber, kRbCopyright}},
            {u"riftbound.champion_unit",
                {{8, 43, 40, 46.5, u"name"}, kRbUnitName, kRbUnitType, kRbMight, kRbArtist, kRbNumber, kRbCopyright}},
            {u"riftbound.gear",
                {{8, 55, 55, 59.5, u"name"}, {8, 60, 30, 62.5, u"type"}, kRbArtist, kRbNumber, kRbCopyright}},
            {u"riftbound.legend",
                {{6, 64, 57, 68.5, u"name"}, {6, 69, 30, 71.5, u"type"}, kRbArtist, kRbNumber, kRbCopyright}},
            {u"riftbound.token_unit", {kRbUnitName, kRbUnitType, kRbMight, {22, 84.3, 41, 86.2, u"collector"}}},
            {u"riftbound.rune", {{14, 74, 49, 78.5, u"name"}, kRbArtist, kRbNumber, kRbCopyright}, false}}},
    {u"onepiece", {66.5, 70},
        {{u"onepiece.modern_frame", {{3, 3, 9, 9}, {44, 3, 60, 8}, kOpName, kOpType, kOpNumber}},
            {u"onepiece.modern_frame_2", {{12, 57, 51, 61, u"name"}, {16, 62, 47, 64.5, u"type"}, kOpNumber}},
            {u"onepiece.modern_frame_3", {{8, 75.5, 55, 79.5, u"name"}, {16, 80.5, 47, 83, u"type"}, kOpNumber}},
            {u"onepiece.parallel", {kOpName, kOpType, {3, 83.5, 17, 85.5, u"collector"}}}}},
    {u"dbzmasters", {74, 78},
        {{u"dbzmasters.battle_card", {{10, 67.5, 53, 71.5, u"name"}, kDbNumber}},
            {u"dbzmasters.extra_card", {{10, 4, 53, 8, u"name"}, kDbNumber}},
            {u"dbzmasters.unison_card", {{10, 55, 53, 59, u"name"}, kDbNumber}},
            {u"dbzmasters.leader_card", {{10, 40, 53, 44, u"name"}, kDbNumber}}}},
    {u"fusionworld", {58, 62},
        {{u"fusionworld.battle_card", {{10, 66, 53, 70, u"name"}, {14, 71, 49, 73.5, u"type"}, kFwNumber}},
            {u"fusionworld.extra_card", {{10, 48, 53, 52, u"name"}, {14, 53, 49, 55.5, u"type"}, kFwNumber}},
            {u"fusionworld.leader_card", {{6, 70, 40, 74, u"name"}, {6, 75, 34, 77.5, u"type"}, kFwNumber}},
            {u"fusionworld.energy_marker", {{18, 40, 45, 46, u"name"}, kFwNumber}, false}}},
    {u"fab", {60, 66},
        {{u"fab.early_strip", {kFabName, kFabType, {3, 83.5, 45, 85.5, u"collector"}}},
            {u"fab.late_strip",
                {kFabName, kFabType, {3, 83.5, 18, 85.5, u"collector"}, {28, 83.5, 60, 85.5, u"copyright"}}}}},
    {u"pokemonjp", {58, 66},
        {{u"pokemonjp.jp_sv_2023",
             {kJpName, kPkmHp, {3.5, 82.8, 20, 84.2, u"artist"}, {3.5, 84.8, 26, 86.3, u"collector"},
                 {34, 85, 60, 86.3, u"copyright"}}},
            {u"pokemonjp.jp_s_2019_2022",
                {kJpName, kPkmHp, {3.5, 82.2, 20, 83.6, u"artist"}, {36, 82.2, 60, 83.6, u"copyright"},
                    {3.5, 84.2, 24, 85.7, u"collector"}}},
            {u"pokemonjp.jp_sm_2016_2019",
                {kJpName, kPkmHp, {3.5, 83, 20, 84.4, u"artist"}, {44, 83, 59, 84.4, u"collector"},
                    {3.5, 85, 40, 86.4, u"copyright"}}},
            {u"pokemonjp.jp_xy_bw_2010", {kJpName, kPkmHp, kJpXyIllus, kJpXyCopyright, kJpXyNumber}},
            {u"pokemonjp.jp_dpt_hgss_legend",
                {kJpName, {32, 4, 42, 8}, kPkmHp, kJpXyIllus, kJpXyCopyright, kJpXyNumber}},
            {u"pokemonjp.jp_mega_2025",
                {kJpName, kPkmHp, {3.5, 84.8, 20, 86.3, u"artist"}, {22, 84.8, 41, 86.3, u"collector"},
                    {44, 84.8, 60, 86.3, u"copyright"}}}}},
};

// Names each instance after its game instead of an index. GoogleTest accepts only unique names of
// letters, digits and underscores, so game ids used here must keep to that.
INSTANTIATE_TEST_SUITE_P(Games, RenderedCards, ::testing::ValuesIn(kGames),
    [](const ::testing::TestParamInfo<GameCards> &info) { return QString::fromUtf16(info.param.game).toStdString(); });

}  // namespace
