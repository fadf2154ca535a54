/*
 * Checks the functions behind a picker sheet: which pick ids count as which kind of question, the
 * title and body wording, which rows fold away and which go on to the pager. The larger checks are
 * tables that put inputs beside the expected result, and a failure there prints the id or label of
 * its case. Shown rows, folded rows and the tapped row are all positions in the caller's row list.
 * The tests share no state.
 */
#include "app/index/numberless_sets.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
namespace ns = tandrel::numberless_sets;

namespace {

TEST(NumberlessSets, IdPredicates)
{
    // The two flags vary independently: a titleveto id is a title ask although the name is not the
    // question, family and titlenear ids are both, and plain title and trunc ids are neither.
    struct Case {
        QString id;
        bool nameQuestion;
        bool titleAsk;
    } cases[] = {
        {u"pick:mtg:titleveto-year:fog"_s, false, true},
        {u"pick:mtg:family:lea/161"_s, true, true},
        {u"pick:mtg:titlenear:fog"_s, true, true},
        {u"pick:mtg:title:fog"_s, false, false},
        {u"pick:mtg:trunc:lea/1"_s, false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ns::pickNameIsTheQuestion(c.id), c.nameQuestion) << c.id.toStdString();
        EXPECT_EQ(ns::isTitleAskPickId(c.id), c.titleAsk) << c.id.toStdString();
    }
    // Without a winner the answer is false even when the flag is set. With one, a family id needs
    // the flag, while a trunc id or an id without the pick prefix gives true even when it is off.
    EXPECT_FALSE(ns::winnerEndsStuckRun(std::nullopt, true));
    EXPECT_TRUE(ns::winnerEndsStuckRun(u"pick:mtg:family:x/1"_s, true));
    EXPECT_FALSE(ns::winnerEndsStuckRun(u"pick:mtg:family:x/1"_s, false));
    EXPECT_TRUE(ns::winnerEndsStuckRun(u"pick:mtg:trunc:x/1"_s, false));
    EXPECT_TRUE(ns::winnerEndsStuckRun(u"lea-161"_s, false));

    const QStringList games {u"pokemon"_s, u"mtg"_s};
    EXPECT_TRUE(ns::pickIsTruncationAsk(u"pick:mtg:trunc:x/1"_s, games, {}));
    // This id depends on how many distinct values matched: {a, a} is one value and gives false,
    // {a, b} is two and gives true.
    EXPECT_FALSE(ns::pickIsTruncationAsk(u"pick:fuzzy:pokemon:sv1/1"_s, games, {u"a"_s, u"a"_s}));
    EXPECT_TRUE(ns::pickIsTruncationAsk(u"pick:fuzzy:pokemon:sv1/1"_s, games, {u"a"_s, u"b"_s}));
    EXPECT_TRUE(ns::pickIsTruncationAsk(u"pick:pokemon:sv1/1"_s, games, {u"a"_s, u"b"_s}));
    EXPECT_FALSE(ns::pickIsTruncationAsk(u"pick:mtg:lea/1"_s, games, {u"a"_s, u"b"_s}));
    EXPECT_FALSE(ns::pickIsTruncationAsk(u"pick:lorcana:x/1"_s, games, {u"a"_s, u"b"_s}));  // not a given game
}

TEST(NumberlessSets, SheetTitles)
{
    // The flags are severalNames, nameIsTheQuestion, sameNumber and truncation, in that order.
    // When the name is in question the title must not state it, so Bolt appears only in the next
    // check, where that flag is off.
    EXPECT_EQ(ns::pickerSheetTitle(u"161"_s, u"Bolt"_s, false, true, true, false), u"Which card is this?"_s);
    EXPECT_EQ(ns::pickerSheetTitle(u"161"_s, u"Bolt"_s, false, false, true, false), u"Bolt — which one?"_s);
    // With several names, the shared number is what the title can still quote. Under truncation,
    // or when the rows do not share a number, the next two checks expect the general title.
    EXPECT_EQ(ns::pickerSheetTitle(u"161"_s, u"Bolt"_s, true, false, true, false), u"161 — which card?"_s);
    EXPECT_EQ(ns::pickerSheetTitle(u"161"_s, u"Bolt"_s, true, false, true, true), u"Which card is this?"_s);
    EXPECT_EQ(ns::pickerSheetTitle(u"161"_s, u"Bolt"_s, true, false, false, false), u"Which card is this?"_s);
}

TEST(NumberlessSets, BodyCopyRules)
{
    // Only the start of each text is compared, so a prefix must be long enough to tell its branch
    // from the others. The setamb cases need three: 2 rows, 1 row narrowed by name, and 1 row not
    // narrowed.
    struct Case {
        int n;
        bool different, narrowed, same;
        QString id;
        bool trunc;
        QString starts;
    } cases[] = {
        {3, false, false, false, u"pick:sp:x"_s, true, u"More than one card can wear that name."_s},
        {3, false, false, false, u"pick:mtg:trunc:x/1"_s, true, u"Glare can hide a digit, so 3 cards"_s},
        {2, false, false, false, u"pick:mtg:setamb:x/1"_s, false, u"More than one set printed"_s},
        {1, false, true, false, u"pick:mtg:setamb:x/1"_s, false, u"That number matched several"_s},
        {1, false, false, false, u"pick:mtg:setamb:x/1"_s, false, u"The copyright date did not read"_s},
        {2, false, false, false, u"pick:mtg:family:x/1"_s, false, u"The fine print did not name this card, so these"_s},
        {1, false, false, false, u"pick:mtg:family:x/1"_s, false, u"The fine print did not name this card, so it"_s},
        {2, false, false, false, u"pick:mtg:peel:x/1"_s, false, u"Part of that number did not read. These"_s},
        {1, false, false, false, u"pick:mtg:peel:x/1"_s, false, u"Part of that number did not read. This"_s},
        {1, true, false, false, u"pick:mtg:titlenear:x"_s, false, u"That name did not read cleanly. This is"_s},
        {2, true, false, false, u"pick:mtg:titlenear:x"_s, false, u"That name did not read cleanly, so"_s},
        {2, false, false, false, u"pick:mtg:titlenear:x"_s, false,
            u"That name did not read cleanly. These are printings of the closest match — tap the one in hand;"_s},
        {1, false, false, false, u"pick:mtg:titleveto-year:x"_s, false,
            u"The name matched, but the copyright year read differently from every printing of it — that line wears "
            "badly on old cards. Check it against"_s},
        {2, false, false, false, u"pick:mtg:titleveto-artist:x"_s, false,
            u"The name matched, but the artist line did not read clearly enough to point at one printing. Tap the one"_s},
        {2, false, false, false, u"pick:mtg:titleveto-fine:x"_s, false, u"The name matched, but the fine print"_s},
        {2, true, false, false, u"pick:mtg:promo:x/1"_s, false, u"These are different cards"_s},
        {2, false, false, false, u"pick:mtg:promolist:x/1"_s, false, u"A promo prints this same number"_s},
        {2, false, false, false, u"pick:mtg:stamplist:x/1"_s, false, u"Two tells here"_s},
        {2, false, false, false, u"pick:mtg:stamp:x/1"_s, false, u"A stamp on the card is the only tell"_s},
        {2, false, false, true, u"pick:mtg:x/1"_s, false, u"The printed number is the same on both."_s},
        {2, false, false, false, u"pick:mtg:x/1"_s, false, u"Two printings fit this read."_s},
        {3, false, false, false, u"pick:mtg:x/1"_s, false, u"These printings share the art"_s},
        {3, false, false, false, u"pick:pokemon:x"_s, false, u"These are versions of one card"_s},
    };
    for (const Case &c : cases) {
        const QString text = ns::pickerBodyCopy(c.n, c.different, c.narrowed, c.same, c.id, c.trunc);
        EXPECT_TRUE(text.startsWith(c.starts)) << c.id.toStdString() << ": " << text.toStdString();
    }
    // The table leaves endings open, and promo and promolist differ there: the list variant goes
    // on after "carry none" with the planeswalker symbol.
    const QString promo = ns::pickerBodyCopy(2, false, false, false, u"pick:mtg:promo:x/1"_s, false);
    EXPECT_TRUE(promo.endsWith(u"but many promos carry none."_s));
    EXPECT_TRUE(ns::pickerBodyCopy(2, false, false, false, u"pick:mtg:promolist:x/1"_s, false)
                    .endsWith(u"carry none. A planeswalker symbol in the bottom-left corner means The List."_s));
}

TEST(NumberlessSets, ConfirmBodyCopy)
{
    // An optional tests false only when it holds nothing, so these checks ask whether there is
    // copy, not what it says. For one setamb row the pool count decides: 3 gives none, 1 gives
    // copy.
    EXPECT_FALSE(ns::confirmBodyCopy(1, false, false, false, u"pick:mtg:setamb:x/1"_s, 3, false));
    EXPECT_TRUE(ns::confirmBodyCopy(1, false, false, false, u"pick:mtg:setamb:x/1"_s, 1, false));
    EXPECT_TRUE(ns::confirmBodyCopy(1, false, false, false, u"pick:mtg:peel:x/1"_s, std::nullopt, false));
    EXPECT_FALSE(ns::confirmBodyCopy(2, false, false, false, u"pick:mtg:family:x/1"_s, std::nullopt, false));
    EXPECT_TRUE(ns::confirmBodyCopy(4, false, false, false, u"pick:mtg:titleveto-year:x"_s, std::nullopt, false));
    EXPECT_FALSE(ns::confirmBodyCopy(1, false, false, false, u"pick:mtg:x/1"_s, 1, false));
}

TEST(NumberlessSets, SheetFoldByBorderAndTotal)
{
    // Compares lowercase codes exactly, so asking for M10 in capitals would give 0, as for an
    // unknown set.
    const auto maxCn = [](const QString &set) { return set == u"m10"_s ? 249 : set == u"abc"_s ? 100 : 0; };
    // The start is the first shown position: under a white shade LEA folds, so the sheet starts at
    // 1. With total 102, abc stays although its highest plain number is 100, and pabc and the PLST
    // row ABC-5 stay too, while lea at 0 and m10 at 249 fold. When no row would remain, nothing
    // folds and the label is empty.
    struct Case {
        const char *what;
        std::optional<QString> shade;
        std::optional<int> total;
        QStringList sets, cns;
        std::vector<int> shown, folded;
        QString label;
        int start;
    } cases[] = {
        {"white border", u"white"_s, std::nullopt, {u"LEA"_s, u"2ED"_s, u"M10"_s}, {u"1"_s, u"1"_s, u"1"_s}, {1, 2},
            {0}, u"1 more with a black border"_s, 1},
        {"black border", u"black"_s, std::nullopt, {u"lea"_s, u"2ed"_s, u"3ed"_s}, {u"1"_s, u"1"_s, u"1"_s}, {0},
            {1, 2}, u"2 more with a white border"_s, 0},
        {"no shade no total", std::nullopt, 0, {u"lea"_s, u"m10"_s}, {u"1"_s, u"1"_s}, {0, 1}, {}, QString(), 0},
        {"total folds", std::nullopt, 102, {u"lea"_s, u"abc"_s, u"pabc"_s, u"PLST"_s, u"m10"_s},
            {u"1"_s, u"5"_s, u"5s"_s, u"ABC-5"_s, u"7"_s}, {1, 2, 3}, {0, 4}, u"2 more that don't print /102"_s, 1},
        {"one folded", std::nullopt, 102, {u"abc"_s, u"m10"_s}, {u"1"_s, u"1"_s}, {0}, {1},
            u"1 more that doesn't print /102"_s, 0},
        {"none print", std::nullopt, 102, {u"lea"_s, u"m10"_s}, {u"1"_s, u"1"_s}, {0, 1}, {}, QString(), 0},
    };
    for (const Case &c : cases) {
        const auto fold = ns::sheetFold(c.shade, c.cns, maxCn, c.total, c.sets);
        EXPECT_EQ(fold.partition.shown, c.shown) << c.what;
        EXPECT_EQ(fold.partition.folded, c.folded) << c.what;
        EXPECT_EQ(fold.label, c.label) << c.what;
        EXPECT_EQ(fold.startIndex, c.start) << c.what;
    }
    const ns::BorderPartition p {{1, 2}, {0}};
    EXPECT_EQ(ns::displayedRows(p, false), (std::vector<int> {1, 2}));
    // Expanding appends the folded rows instead of restoring list order, so the rows already shown
    // keep their places.
    EXPECT_EQ(ns::displayedRows(p, true), (std::vector<int> {1, 2, 0}));
}

TEST(NumberlessSets, PagerHandoff)
{
    const std::vector<QString> rows {u"r0"_s, u"r1"_s, u"r2"_s, u"r3"_s};
    // Row 0 is second in the shown order {2, 0, 3}, so the index is 1, a position in the
    // handed-over rows and not in the original list.
    const auto open = ns::pagerHandoff(rows, {2, 0, 3}, 0);
    EXPECT_EQ(open.rows, (std::vector<QString> {u"r2"_s, u"r0"_s, u"r3"_s}));
    EXPECT_EQ(open.index, 1);
    // Row 1 is not among the shown rows, so it is handed over alone at index 0.
    const auto folded = ns::pagerHandoff(rows, {2, 0, 3}, 1);
    EXPECT_EQ(folded.rows, (std::vector<QString> {u"r1"_s}));
    EXPECT_EQ(folded.index, 0);
}

}  // namespace
