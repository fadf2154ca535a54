// The price panel on its own (headlines through the pager, the companies and graded rows, the history
// block and its chart) and on the card page of the real shell window, with its records read from the
// card files the stand-in data service serves, the buy plate opening the browser through xdg-open.
#include "app/card_detail/page/card_carousel.h"
#include "app/card_detail/page/card_detail_screen.h"
#include "app/card_detail/page/printing_template.h"
#include "app/card_detail/prices/buy_it_plate.h"
#include "app/card_detail/prices/price_proto_card.h"

#include "app/collection/grid/binder_grid.h"
#include "app/collection/tab/card_detail_opener.h"
#include "app/collection/tab/shell_window_fixture.h"
#include "app/index/card_lookup.h"
#include "app/market/lanes/card_files.h"
#include "app/market/sale/marketplace_pref.h"
#include "app/search/thumb_cache.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/page_stack.h"
#include "app/shell/kit/theme.h"
#include "app/shell/kit/toasts.h"
#include "app/shell/parts/sprite_loop.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test_support.h"
#include "tools/dataservice/dataservice_client.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tandrel {
namespace {

// Checks the widgets from outside: the tests find them by object name, click or move them, then
// read their accessible names, sizes and counters. The first fixture puts single widgets in a bare
// window and hands them ready-made records, so a price goes straight from the test into the panel.
// The second writes card files, serves them and opens the card page in the shell window, so the
// same prices arrive late and through the whole program. Settings, environment variables and hooks
// are shared by the whole process, so each fixture puts up its own before a window exists and
// takes them down again afterwards.
constexpr qint64 kPanelDay = 86400;

// Finds a child by object name and casts it at run time. Null comes back for a null parent, a
// missing name or a widget of another class, so a failed lookup can be asserted on or polled for.
template <class T> T *panelNamed(QObject *in, const QString &key)
{
    return in ? dynamic_cast<T *>(in->findChild<QWidget *>(key)) : nullptr;
}

// Reads the accessible name, which gives the tests the text of widgets that are not labels. A
// missing widget and an unnamed one both give an empty string.
QString panelKicker(QWidget *in, const QString &key)
{
    auto *w = in->findChild<QWidget *>(key);
    return w ? w->accessibleName() : QString();
}

// Builds one point a day, oldest first and ending exactly at `last`. The price climbs 3 cents a
// day with a five-day ripple on top: for 21 days from 500 the first point is 500, the second 500 +
// 3 + 28 = 531 and the last 500 + 60 = 560.
QList<ProtoPoint> panelDaily(qint64 last, int days, qint64 from = 500)
{
    QList<ProtoPoint> points;
    for (int i = days - 1; i >= 0; --i)
        points.append({last - i * kPanelDay, from + (days - 1 - i) * 3 + (i % 5) * 7});
    return points;
}

// Resolves the lookup before the panel sees it. An empty value is therefore also an answer, and no
// test on the plain window has to wait for a spread.
comps::CompsLookup panelComps(std::optional<SourceComps> comps)
{
    comps::CompsLookup lookup;
    lookup.resolve(std::move(comps));
    return lookup;
}

// --- the panel on a plain window ---

class PricePanelTest : public ::testing::Test {
protected:
    // The data folder is set before the company choice is reset, so that choices saved by a test
    // land in the temporary folder. The reset matters because a new panel state starts with the
    // company chosen in this run: a BGS pick in one test would otherwise change the PSA headlines
    // of the next.
    void SetUp() override
    {
        qputenv("TANDREL_DATA", data.path().toUtf8());
        GradingCompanyPref::resetForTest();
        // Stops the sprite loops for the screenshots. The pager's slide does not depend on it: the
        // tests below still see it run and have to wait for its end.
        sprite_loop::setMotionSignals({.animationsDisabled = true});
        if (auto *application = qobject_cast<QApplication *>(QCoreApplication::instance()))
            theme::tdTheme(*application);
        window = std::make_unique<QWidget>();
        window->resize(420, 900);
        window->setAutoFillBackground(true);
        auto *palette = new QVBoxLayout(window.get());
        palette->setContentsMargins(16, 16, 16, 16);
        column = palette;
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    // The window goes first, so its panels are destroyed while the settings they were built with
    // are still in place. The motion signals, the company choice and the data folder are shared by
    // the process and are put back after that.
    void TearDown() override
    {
        window.reset();
        sprite_loop::setMotionSignals({});
        GradingCompanyPref::resetForTest();
        qunsetenv("TANDREL_DATA");
    }
    // Adds a panel to the window and lets it settle, so sizes can be read at once. Without a state
    // the panel still has one, reached through state(); passing one in lets a test preset the
    // condition, range or company before the first build. The panel belongs to the window, and a
    // test that needs another one deletes it first. The check is an EXPECT because ASSERT cannot
    // be used in a function that returns a value.
    ProtoPriceCard *panel(ProtoCard card, ProtoPrices prices = {}, std::optional<SourceComps> comps = std::nullopt,
        std::shared_ptr<ProtoPriceCardState> state = {})
    {
        // A record time of zero counts as not given and becomes day 20000, which is 1,728,000,000
        // seconds. The history test builds its points back from the same day, so the dates do not
        // depend on the clock.
        if (prices.asof == 0)
            prices.asof = 20000 * kPanelDay;
        auto *made = new ProtoPriceCard(
            std::move(card), std::move(prices), panelComps(std::move(comps)), nullptr, std::move(state), window.get());
        column->addWidget(made);
        column->addStretch(1);
        made->show();
        EXPECT_TRUE(test::settled(*made));
        return made;
    }
    // Joins label, value and source into one string, so a single comparison covers the whole
    // headline. A part whose widget is missing stays empty, which shows as a gap between the bars.
    QString headline(QWidget *in)
    {
        auto *value = in->findChild<QWidget *>(u"proto-headline-value"_s);
        auto *source = in->findChild<QWidget *>(u"proto-headline-source"_s);
        return panelKicker(in, u"proto-headline-label"_s) + u" | "_s + (value ? value->accessibleName() : QString())
            + u" | "_s + (source ? source->accessibleName() : QString());
    }
    void shot(const QString &name)
    {
        EXPECT_TRUE(test::settled(*window)) << name.toStdString();
        EXPECT_TRUE(test::saveScreenshot(*window, name)) << name.toStdString();
    }
    // Clicks the middle of a button and then lets posted work run, so a rebuild asked for by the
    // click is done on return. Pointers to widgets inside the panel may be stale by then and are
    // looked up again. The ASSERT leaves this helper alone: the calling test goes on after a
    // missing button.
    void click(QWidget *root, const QString &key)
    {
        auto *button = root->findChild<QAbstractButton *>(key);
        ASSERT_NE(button, nullptr) << key.toStdString();
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        test::landPosted();
    }

    // Declared before the window, so the folder outlives it when the fixture is destroyed.
    test::TempDir data;
    std::unique_ptr<QWidget> window;
    // The window's layout, owned by the window; it is not to be used after TearDown has reset the
    // window.
    QVBoxLayout *column = nullptr;
};

// Takes a record with nothing but its key through both pages. It fixes the wording for missing
// prices and the two end heights, 83 px for Raw without a sales count and 200 px for Graded,
// between which the pager moves.
TEST_F(PricePanelTest, AnEmptyRecordThroughBothPagesAndHalfASwipe)
{
    ProtoPriceCard *card = panel(ProtoCard {.key = u"cards|mtg|x|nonfoil|en"_s});
    EXPECT_EQ(headline(card), u"Market | — | No Near Mint price on file"_s);
    EXPECT_EQ(card->pager()->height(), 83);
    EXPECT_EQ(panelNamed<QWidget>(card, u"proto-sales"_s), nullptr);
    auto *notice = card->findChild<QLabel *>(u"proto-history-notice"_s);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), u"Coming soon"_s);
    EXPECT_NE(card->findChild<QWidget *>(u"proto-history-soon"_s), nullptr);
    EXPECT_EQ(card->chart(), nullptr);
    // The spread line's word case and the PriceCharting line's blank.
    EXPECT_EQ(
        panelNamed<QWidget>(card, u"proto-spread-words"_s)->accessibleName(), u"High / Listing / Low: Coming soon"_s);
    EXPECT_EQ(panelNamed<QWidget>(card, u"proto-pc-value"_s)->accessibleName(), u"Not available"_s);
    // Without a link there is no info button, and a blank of fixed size, 10 by 25 px, is in the
    // line instead.
    EXPECT_EQ(card->findChild<QWidget *>(u"proto-pc-info"_s), nullptr);
    ASSERT_NE(card->findChild<QWidget *>(u"proto-pc-blank"_s), nullptr);
    EXPECT_EQ(card->findChild<QWidget *>(u"proto-pc-blank"_s)->size(), QSize(10, 25));
    const int builds = card->builds();

    // Halfway through a swipe: the height is halfway to 200, both dots 10 px, the headline switched.
    card->pager()->setPosition(0.49);
    // The tab index is the position rounded to a page: 0.49 still gives 0 and 0.5 already gives 1.
    // These two steps pin down both sides of the switch.
    EXPECT_EQ(card->state().tabIndex(), 0);
    card->pager()->setPosition(0.5);
    // Halfway the height is 83 + 117 × 0.5 = 141.5, which lround takes away from zero to 142.
    // Truncating would give 141.
    EXPECT_EQ(card->pager()->height(), int(std::lround(83 + (200 - 83) * 0.5)));
    EXPECT_EQ(card->state().tabIndex(), 1);
    EXPECT_EQ(headline(card), u"Graded  ·  PSA | — | No slab prices on file"_s);
    EXPECT_DOUBLE_EQ(price_panel::dotWidth(card->pager()->position(), 0), 10);
    EXPECT_DOUBLE_EQ(price_panel::dotWidth(card->pager()->position(), 1), 10);
    // The count was taken before the first move. A swipe moves the pager at each step, so a build
    // per step would rebuild the panel under the user's finger.
    EXPECT_EQ(card->builds(), builds) << "the pager's movement builds nothing";
    shot(u"price_panel_mid_swipe"_s);

    card->pager()->setPosition(1);
    EXPECT_EQ(card->pager()->height(), 200);
    auto *soon = card->findChild<QLabel *>(u"proto-graded-soon"_s);
    ASSERT_NE(soon, nullptr);
    EXPECT_EQ(soon->text(), u"Graded prices: Coming soon"_s);
    // Every tab and chip stays enabled without graded prices.
    EXPECT_TRUE(card->findChild<QAbstractButton *>(u"proto-tab-Graded"_s)->isEnabled());
    EXPECT_TRUE(card->findChild<QAbstractButton *>(u"proto-company-PSA"_s)->isEnabled());

    // A tab tap slides over 260 ms; the tab index follows the position, not the tap.
    click(card, u"proto-tab-Raw"_s);
    // The slide has only started, so the position is still near 1 and rounds to page 1. The index
    // turns to 0 when the slide passes the middle, hence the wait before the next checks.
    EXPECT_TRUE(card->pager()->animating());
    EXPECT_EQ(card->state().tabIndex(), 1);
    ASSERT_TRUE(test::waitUntilQt([&] { return !card->pager()->animating(); }, 3000));
    EXPECT_EQ(card->state().tabIndex(), 0);
    EXPECT_EQ(card->pager()->height(), 83);

    // An unpriced played condition, then a priced one.
    card->applyCondition(u"lp"_s);
    // The record holds no condition prices, so the headline shows a dash and names the condition
    // asked for; it does not fall back to another condition's price.
    EXPECT_EQ(headline(card), u"Market  ·  Lightly Played | — | No Lightly Played price on file"_s);
}

// Each case presets the condition in the state and compares the full headline. Together they show
// where the headline price comes from: the Near Mint price, or the record's price for the chosen
// condition.
TEST_F(PricePanelTest, SourcesSalesAndTheRawPageHeight)
{
    const struct {
        const char *name;
        std::optional<qint64> nm;
        std::optional<QString> source;
        QString cond;
        QString headline;
    } cases[] = {
        {"tonight's price", 1234, u"tcgplayer"_s, u"nm"_s,
            u"Market  ·  Near Mint | $12.34 | TCGplayer  ·  tonight's price"_s},
        {"PriceCharting's price stands on its own line", 1234, u"pricecharting"_s, u"nm"_s,
            u"Market  ·  Near Mint | — | TCGplayer  ·  no price tonight"_s},
        {"a priced played copy", 1234, u"tcgplayer"_s, u"lp"_s,
            u"Market  ·  Lightly Played | $9.00 | JustTCG  ·  tonight's price"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The PriceCharting price and a sales count are the same in all cases, so the Raw page has
        // its sales line each time and is 123 px high, 40 more than without it. In the second case
        // 1234 cents counts as PriceCharting's price: the headline keeps its dash while the
        // PriceCharting line shows $12.34.
        ProtoCard record {.key = u"k"_s, .nmCents = c.nm, .nmSource = c.source, .pcCents = 1234, .pcSales = 3};
        record.conditionCents = {{u"lp"_s, 900}};
        // The condition is put into the state before the panel exists, so the first build already
        // shows it and applyCondition plays no part here.
        auto state = std::make_shared<ProtoPriceCardState>(record.key);
        state->cond = c.cond;
        ProtoPriceCard *card = panel(record, {}, std::nullopt, state);
        EXPECT_EQ(headline(card), c.headline);
        EXPECT_EQ(card->pager()->height(), 123);
        EXPECT_EQ(panelNamed<QWidget>(card, u"proto-sales-count"_s)->accessibleName(),
            u"3 sales in the past year, according to PriceCharting"_s);
        EXPECT_EQ(panelNamed<QWidget>(card, u"proto-pc-value"_s)->accessibleName(), u"$12.34"_s);
        // Takes this case's panel out of the window and its layout before the next one is added.
        delete card;
    }
    // Spread and sales, as the Raw page shows them.
    SourceComps spread;
    // The market value is set but appears nowhere in the expected line. High is 1500, Listing is
    // the middle value 1200 and Low is 999, so a mix-up of market and middle would show as $1.00.
    spread.marketCents = 100;
    spread.lowCents = 999;
    spread.midCents = 1200;
    spread.highCents = 1500;
    ProtoPriceCard *card
        = panel(ProtoCard {.key = u"k"_s, .nmCents = 1100, .nmSource = u"tcgplayer"_s, .pcCents = 1234, .pcSales = 1},
            {}, spread);
    EXPECT_EQ(panelNamed<QWidget>(card, u"proto-spread-values"_s)->accessibleName(),
        u"High $15.00    Listing $12.00    Low $9.99"_s);
    EXPECT_EQ(card->pager()->height(), 123);
    shot(u"price_panel_raw_spread_sales"_s);
}

// Covers the grade list from its default row through a picked row to a change of company. The
// numbered grades belong to no company and stay in the list, while the ten is a tier of its own
// for each company.
TEST_F(PricePanelTest, CompaniesGradedRowsAndTheirFade)
{
    ProtoCard record {.key = u"k"_s};
    record.gradedCents = {{u"psa10"_s, 20000}, {u"g9"_s, 9000}, {u"g8"_s, 6000}, {u"g7"_s, 4000}, {u"bgs10"_s, 30000}};
    ProtoPrices prices;
    prices.labels = {
        {u"psa10"_s, u"PSA 10"_s}, {u"bgs10"_s, u"BGS 10"_s}, {u"g9"_s, u"9"_s}, {u"g8"_s, u"8"_s}, {u"g7"_s, u"7"_s}};
    ProtoPriceCard *card = panel(record, prices);
    card->pager()->setPosition(1);
    // No row has been picked, so the headline takes the ten of the current company, PSA, at 20000
    // cents.
    EXPECT_EQ(headline(card), u"PSA 10 | $200.00 | PriceCharting  ·  no history yet"_s);

    // Four rows or more fade from 78 % of the list's height down to 25 % at its bottom.
    auto *list = card->findChild<QScrollArea *>(u"proto-grade-list"_s);
    ASSERT_NE(list, nullptr);
    auto *veil = list->findChild<QWidget *>(u"proto-grade-fade"_s);
    ASSERT_NE(veil, nullptr);
    EXPECT_EQ(veil->geometry(), list->rect());
    // The veil lies over the whole list, so it has to let the mouse through or the rows under it
    // could not be clicked.
    EXPECT_TRUE(veil->testAttribute(Qt::WA_TransparentForMouseEvents));
    QImage faded(veil->size(), QImage::Format_ARGB32);
    faded.fill(Qt::transparent);
    // Empty render flags leave out the window background and child widgets, so the image holds
    // just what the veil itself paints. With the default flags a background could cover the
    // picture and spoil the alpha values.
    veil->render(&faded, QPoint(), QRegion(), QWidget::RenderFlags());
    // The veil hides what lies under it, so the visible share is one minus its alpha: an alpha of
    // 0.75 in the last row leaves 0.25 shown. Multiplying by height - 1 keeps a share of 1 inside
    // the image.
    const auto shownAt
        = [&](double share) { return 1 - faded.pixelColor(5, int(share * (faded.height() - 1))).alphaF(); };
    EXPECT_DOUBLE_EQ(shownAt(0.5), 1.0);
    // The tolerance of 0.02 allows for the sampled row being cut to a whole pixel and for alpha
    // being stored in 8 bits.
    EXPECT_NEAR(shownAt(0.78), 1.0, 0.02);
    EXPECT_NEAR(shownAt(1.0), 0.25, 0.02);
    EXPECT_EQ(list->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    shot(u"price_panel_graded_rows_fade"_s);

    // A row picked, the list scrolled; then another company clears both and is saved.
    click(card, u"proto-grade-g9"_s);
    EXPECT_EQ(headline(card), u"Grade 9  ·  any company | $90.00 | PriceCharting  ·  no history yet"_s);
    // The click on the row may have replaced the list, so it is looked up again before it is
    // scrolled.
    list = card->findChild<QScrollArea *>(u"proto-grade-list"_s);
    // The scroll bar clamps 40 to its maximum if the list is shorter than that. The state is
    // therefore compared with the value the bar really took.
    list->verticalScrollBar()->setValue(40);
    EXPECT_EQ(card->state().gradeScroll, list->verticalScrollBar()->value());
    const int builds = card->builds();
    click(card, u"proto-company-BGS"_s);
    // The change of company costs exactly one build. The headline falls back to the ten of BGS
    // because the picked grade 9 was cleared, and the new list starts at the top.
    EXPECT_EQ(card->builds(), builds + 1);
    EXPECT_FALSE(card->state().gradeKey);
    EXPECT_EQ(card->state().company(), GradingCompany::bgs);
    EXPECT_EQ(headline(card), u"BGS 10 | $300.00 | PriceCharting  ·  no history yet"_s);
    EXPECT_EQ(card->findChild<QScrollArea *>(u"proto-grade-list"_s)->verticalScrollBar()->value(), 0);
    const QString file = data.path() + u"/carddata/grading_company.txt"_s;
    // The choice is written some time after the click, so the test waits for the file before
    // reading it.
    ASSERT_TRUE(test::waitUntilQt([&] { return QFile::exists(file); }, 3000));
    EXPECT_EQ(test::readAll(file).trimmed(), "bgs");
    // The chosen chip does nothing: no build, no save.
    QFile::remove(file);
    click(card, u"proto-company-BGS"_s);
    EXPECT_EQ(card->builds(), builds + 1);
    // Still the one save from the first click. The file was removed before the second click, so a
    // second save would also show as the file coming back.
    EXPECT_EQ(card->state().companySaves(), 1);
    // No second save was started (the count above), so nothing is left to write the file.
    test::landPosted();
    EXPECT_FALSE(QFile::exists(file));

    // Three rows or fewer: nothing fades. Another company's ten tier alone: the company's own ten, "—".
    ProtoCard few {.key = u"f"_s};
    few.gradedCents = {{u"bgs10"_s, 30000}};
    auto state = std::make_shared<ProtoPriceCardState>(few.key);
    // CGC differs from the company chosen so far, so the pick is accepted and returns true; the
    // same company again would return false. It is made on the state before the panel exists, so
    // the panel's first build is already for CGC.
    ASSERT_TRUE(state->pickCompany(GradingCompany::cgc));
    delete card;
    card = panel(few, prices, std::nullopt, state);
    card->pager()->setPosition(1);
    list = card->findChild<QScrollArea *>(u"proto-grade-list"_s);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->findChild<QWidget *>(u"proto-grade-fade"_s), nullptr);
    // The labels have no entry for this tier, so its bare key stands in the headline. The BGS
    // price on the record is not borrowed for it.
    EXPECT_EQ(headline(card), u"cgc10 | — | No cgc10 sales on file"_s);
}

// Follows the history block from a single point to a drawn chart, then the condition button in
// both widths and through its picker.
TEST_F(PricePanelTest, HistoryBlockRangesAndTheConditionButton)
{
    const qint64 asof = 20000 * kPanelDay;
    ProtoCard record {.key = u"k"_s, .nmCents = 500, .nmSource = u"tcgplayer"_s};
    // A single point is too little to draw, so the block gives the date of that point, 30 days
    // before the record's time.
    record.history = {{asof - 30 * kPanelDay, 700}};
    ProtoPriceCard *card = panel(record);
    EXPECT_EQ(card->findChild<QLabel *>(u"proto-history-notice"_s)->text(),
        u"Tracking since "_s + price_proto::protoDate(asof - 30 * kPanelDay));
    delete card;

    // Three weeks of points: two ranges; a range picked and then no longer offered shows the widest.
    record.history = panelDaily(asof, 21);
    auto state = std::make_shared<ProtoPriceCardState>(record.key);
    // A year is not offered for 21 days of points. The panel then shows All as checked, while the
    // choice in the state is replaced only when a range is clicked.
    state->range = ProtoRange::year;
    card = panel(record, {}, std::nullopt, state);
    ASSERT_NE(card->chart(), nullptr);
    auto *all = card->findChild<QAbstractButton *>(u"proto-range-All"_s);
    auto *week = card->findChild<QAbstractButton *>(u"proto-range-7D"_s);
    ASSERT_TRUE(all && week);
    EXPECT_TRUE(all->isChecked());
    EXPECT_FALSE(week->isChecked());
    click(card, u"proto-range-7D"_s);
    EXPECT_EQ(card->state().range, ProtoRange::week);
    EXPECT_TRUE(card->findChild<QAbstractButton *>(u"proto-range-7D"_s)->isChecked());
    EXPECT_NE(card->findChild<QWidget *>(u"proto-change"_s), nullptr);

    // The condition button: its full name, and the short one where its place is narrow.
    auto *condition = card->findChild<QAbstractButton *>(u"proto-condition"_s);
    ASSERT_NE(condition, nullptr);
    // The property holds the label really shown, which shortens with the width. The accessible
    // name keeps the full condition, as the check after the resize shows.
    EXPECT_EQ(condition->property("shownLabel").toString(), u"Near Mint"_s);
    card->applyCondition(u"dmg"_s);
    // Looked up again after the change of condition, so the test does not rely on the earlier
    // button having survived.
    condition = card->findChild<QAbstractButton *>(u"proto-condition"_s);
    condition->setMaximumWidth(50);
    condition->resize(50, condition->height());
    // Waits, since the short label need not be in place as soon as resize returns.
    EXPECT_TRUE(QTest::qWaitFor([&] { return condition->property("shownLabel").toString() == u"DMG"_s; }, 5000));
    EXPECT_EQ(condition->property("shownLabel").toString(), u"DMG"_s);
    EXPECT_EQ(condition->accessibleName(), u"Condition Damaged. Tap to change the price shown."_s);

    // A condition picked on the Graded page: the headline takes it and the pager slides back to Raw.
    card->pager()->setPosition(1);
    // The picker waits for an answer that this test gives itself further down. Waiting for the
    // task here would block for good, so it is started and left to run.
    QCoro::connect(card->_pickCondition(), card, [] {});
    KitModal *modal = nullptr;
    ASSERT_TRUE(test::waitUntilQt([&] { return (modal = KitModal::topOn(window.get())) != nullptr; }, 3000));
    auto *lp = modal->findChild<QAbstractButton *>(u"copy-condition-lp"_s);
    ASSERT_NE(lp, nullptr);
    QTest::mouseClick(lp, Qt::LeftButton, {}, lp->rect().center());
    // The answer comes back through the waiting task, so the condition changes some time after the
    // click. The slide starts from page 1 because the pager was moved there before the picker
    // opened.
    ASSERT_TRUE(test::waitUntilQt([&] { return card->state().cond == u"lp"_s; }, 3000));
    ASSERT_TRUE(card->pager()->animating());
    auto *slide = card->pager()->findChild<QVariantAnimation *>();
    ASSERT_NE(slide, nullptr);
    EXPECT_EQ(slide->duration(), 260);
    // The easing curve ends at exactly 1, so the slide lands on the page itself and not just
    // beside it. The position can then be compared with 0 without a tolerance.
    EXPECT_DOUBLE_EQ(slide->easingCurve().valueForProgress(1), 1.0);
    ASSERT_TRUE(test::waitUntilQt([&] { return !card->pager()->animating(); }, 3000));
    EXPECT_EQ(card->pager()->position(), 0);
    EXPECT_EQ(headline(card), u"Market  ·  Lightly Played | — | No Lightly Played price on file"_s);
}

// Works on the chart directly, without a panel. repaintsAsked counts requested repaints, so the
// test can tell a move that changes nothing from one that reaches a new point.
TEST_F(PricePanelTest, TheChartScrubsRepaintsOnlyOnANewPointAndFades)
{
    // Under two points: the empty box.
    auto lone = std::make_shared<const QList<ProtoPoint>>(QList<ProtoPoint> {{0, 5}});
    auto *empty = new ProtoHistoryChart(lone, kit::kAccent, 0, window.get());
    column->addWidget(empty);
    // The empty box is 56 px high against 128 px for a drawn chart. Scrubbing it selects nothing,
    // since there is no line to follow.
    EXPECT_EQ(empty->height(), 56);
    auto *emptyText = empty->findChild<QLabel *>(u"proto-chart-empty"_s);
    ASSERT_NE(emptyText, nullptr);
    EXPECT_EQ(emptyText->text(), u"No price history to draw"_s);
    empty->_scrubAt(10, 100);
    EXPECT_FALSE(empty->scrubIndex());

    auto points = std::make_shared<const QList<ProtoPoint>>(panelDaily(20000 * kPanelDay, 400));
    auto *chart = new ProtoHistoryChart(points, kit::kAccent, 0, window.get());
    column->addWidget(chart);
    column->addStretch(1);
    EXPECT_TRUE(test::settled(*window));
    ASSERT_EQ(chart->height(), 128);
    const int W = chart->width();
    EXPECT_TRUE(chart->accessibleName().startsWith(u"Price history from $"_s)) << qPrintable(chart->accessibleName());
    // Taken after the window has settled, so the repaints of the first layout do not count towards
    // the press below.
    const int rest = chart->repaintsAsked();

    QTest::mousePress(chart, Qt::LeftButton, {}, QPoint(5, 60));
    ASSERT_TRUE(chart->scrubIndex());
    EXPECT_EQ(chart->repaintsAsked(), rest + 1);
    // Within one point's reach (400 points over about W px: under a pixel each) nothing repaints.
    chart->_scrubAt(double(W - 8) * 200 / 399, W);
    // With 388 px, the window's 420 less its two margins, the points are (388 - 8) / 399 ≈ 0.95 px
    // apart. A move of 0.1 px from here stays on the same point, so the count must not change.
    const int asked = chart->repaintsAsked();
    chart->_scrubAt(double(W - 8) * 200 / 399 + 0.1, W);
    EXPECT_EQ(chart->repaintsAsked(), asked);
    chart->_scrubAt(-40, W);
    // Positions outside the chart are clamped to its ends: -40 gives the first point and W + 40
    // the last, index 399 of 400. A drag past the edge keeps its bubble.
    EXPECT_EQ(*chart->scrubIndex(), 0);
    chart->_scrubAt(W + 40, W);
    EXPECT_EQ(*chart->scrubIndex(), 399);
    shot(u"price_panel_scrubbed_bubble"_s);
    // The bubble at the right edge ends 4 px before it.
    QImage canvas(chart->size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&canvas);
    // Paints into an image by hand, because lastLabelAt is set by painting and this makes sure it
    // belongs to the last point. Its x has to be at least 4 and below W - 16, for example 372 in a
    // chart 388 px wide.
    chart->painter().paint(painter, QSizeF(chart->size()));
    painter.end();
    EXPECT_LT(chart->painter().lastLabelAt.x(), W - 4 - 12);
    EXPECT_GE(chart->painter().lastLabelAt.x(), 4);
    QTest::mouseRelease(chart, Qt::LeftButton, {}, QPoint(W + 40, 60));
    // Letting go clears the scrubbed point, even though the release lies 40 px outside the chart.
    EXPECT_FALSE(chart->scrubIndex());

    // Swiped halfway toward the graded prices: the note at half opacity; at 0.02 none.
    auto *note = chart->findChild<QLabel *>(u"proto-graded-history-note"_s);
    ASSERT_NE(note, nullptr);
    chart->setInputs(points, kit::kAccent, 0.5);
    EXPECT_TRUE(note->isVisible());
    EXPECT_DOUBLE_EQ(static_cast<QGraphicsOpacityEffect *>(note->graphicsEffect())->opacity(), 0.5);
    // The note lies over the chart and must not take the presses that scrub it.
    EXPECT_TRUE(note->testAttribute(Qt::WA_TransparentForMouseEvents));
    shot(u"price_panel_chart_fading"_s);
    // The same list, colour and fade are handed in a second time. Since that asks for no repaint,
    // callers may pass their inputs again without checking for a change first.
    const int before = chart->repaintsAsked();
    chart->setInputs(points, kit::kAccent, 0.5);
    EXPECT_EQ(chart->repaintsAsked(), before) << "the same inputs paint nothing";
    chart->setInputs(points, kit::kAccent, 0.02);
    EXPECT_FALSE(note->isVisible());
}

// Compares a plate made without an action to one with an action. The missing function is what dims
// the plate to 0.4, disables it and changes its spoken name.
TEST_F(PricePanelTest, APlateWithoutAProductIsDimmedAndInert)
{
    int taps = 0;
    auto *dim = new BuyItPlate({}, window.get());
    auto *lit = new BuyItPlate([&] { ++taps; }, window.get());
    column->addWidget(dim);
    column->addWidget(lit);
    column->addStretch(1);
    EXPECT_TRUE(test::settled(*window));
    EXPECT_DOUBLE_EQ(dim->shownOpacity(), 0.4);
    EXPECT_FALSE(dim->isEnabled());
    EXPECT_EQ(dim->accessibleName(), u"Buy on TCGplayer: no listing known for this printing"_s);
    QTest::mouseClick(dim, Qt::LeftButton, {}, dim->rect().center());
    EXPECT_DOUBLE_EQ(lit->shownOpacity(), 1.0);
    EXPECT_EQ(lit->accessibleName(), u"Buy on TCGplayer"_s);
    QTest::mouseClick(lit, Qt::LeftButton, {}, lit->rect().center());
    EXPECT_EQ(taps, 1);
    shot(u"price_panel_plates"_s);

    // The arrow repaints only for another colour.
    auto *arrow = new OutArrow(kit::kInk, window.get());
    column->addWidget(arrow);
    arrow->show();
    // The first paint has to be over before the count is taken, or it would later look like a
    // repaint caused by setting the same colour.
    EXPECT_TRUE(QTest::qWaitFor([&] { return arrow->paints() > 0; }, 5000));
    const int paints = arrow->paints();
    arrow->setColour(kit::kInk);
    // A paint of another widget of the window paints every update waiting with it.
    EXPECT_TRUE(test::painted(*lit));
    EXPECT_EQ(arrow->paints(), paints);

    // The info button's spoken names, warned and not.
    EXPECT_EQ(ProtoInfoButton({}, 13, false).accessibleName(), u"Where these prices come from"_s);
    // Kept in a variable, unlike the button before it, because its child is looked up as well.
    ProtoInfoButton warned({}, 13, true);
    EXPECT_EQ(warned.accessibleName(), u"Where these prices come from, with warnings"_s);
    EXPECT_NE(warned.findChild<QWidget *>(u"proto-info-warn"_s), nullptr);
}

// The plate's shadow is drawn from the plate's own shape: painting it lays out nothing else of its
// window (a widget of the window never shown keeps its size change pending), and the shadow shows just
// under the plate.
TEST_F(PricePanelTest, APlatesShadowPaintsWithoutLayingOutTheRestOfItsWindow)
{
    // Counts resize events. Qt holds back the resize event of a widget that was never shown, so
    // any count above zero means that something else made the window deliver it.
    struct Unshown final : QWidget {
        using QWidget::QWidget;
        int resizes = 0;
        void resizeEvent(QResizeEvent *) override { ++resizes; }
    };
    auto *unshown = new Unshown(window.get());
    unshown->resize(120, 80);
    auto *plate = new BuyItPlate([] {}, window.get());
    column->addWidget(plate, 0, Qt::AlignHCenter);
    column->addStretch(1);
    plate->show();
    EXPECT_TRUE(test::settled(*window));
    EXPECT_TRUE(test::painted(*plate));
    plate->update();
    EXPECT_TRUE(test::painted(*plate));
    // Read before the window is grabbed below, so the count speaks for the painting of the plate
    // alone.
    EXPECT_EQ(unshown->resizes, 0);

    // Looks at three points under the middle of the plate: 2 px down lies the shadow, 30 px down
    // the bare ground, and at 14 px the ground colour must be back. The plate's geometry is used
    // directly as image coordinates, which needs a device pixel ratio of 1.
    const QImage shot = window->grab().toImage();
    const QRect at = plate->geometry();
    const QColor ground = shot.pixelColor(at.center().x(), at.bottom() + 30);
    const QColor shadow = shot.pixelColor(at.center().x(), at.bottom() + 2);
    EXPECT_LT(shadow.lightness(), ground.lightness()) << "a shadow under the plate";
    EXPECT_EQ(shot.pixelColor(at.center().x(), at.bottom() + 14), ground) << "and none further down";
}

// --- the card page in the real window, over the stand-in data service ---

class PricePanelWindowTest : public shell_window_test::ShellWindowFixture {
protected:
    PricePanelWindowTest()
        : ShellWindowFixture(Options {.captureLog = false})
    {
    }
    // Has to equal the id that magicRow builds for the name Ral and number 1, since the spread
    // hook compares against it.
    static constexpr char16_t kMagic[] = u"mh3-1-Ral";
    // The order matters. The day is fixed before the files that carry it are written, and the
    // service must be running before its address can go into the environment. The settings and the
    // card files are then reset so that both start from the new address. No window is open yet:
    // the tests open it themselves.
    void SetUp() override
    {
        ShellWindowFixture::SetUp();
        sprite_loop::setMotionSignals({.animationsDisabled = true});
        card_detail_opener::install(*store);
        // Cuts the current time to the start of its UTC day, for example 1,700,000,000 to 19675 ×
        // 86400 = 1,699,920,000. The files count in whole days, so the division by kPanelDay later
        // leaves no remainder.
        asof = QDateTime::currentSecsSinceEpoch() / kPanelDay * kPanelDay;
        serveCardFiles();
        service = std::make_unique<test::DataService>(test::DataService::Options {.root = served.path()});
        ASSERT_TRUE(service->isRunning()) << qPrintable(service->error());
        qputenv("TANDREL_DATA_SERVICE", service->baseAddress().toUtf8());
        service_settings::reloadForTest();
        CardFiles::resetForTest();
        // A recording browser opener, first on the path.
        bin = served.path() + u"/bin"_s;
        QDir().mkpath(bin);
        opened = served.path() + u"/opened.txt"_s;
        ASSERT_TRUE(test::writeAll(
            bin + u"/xdg-open"_s, (u"#!/bin/sh\nprintf '%s\\n' \"$@\" >> '"_s + opened + u"'\n"_s).toUtf8()));
        // A script without the execute bit could not be started, so the permission is set after
        // writing it.
        QFile::setPermissions(
            bin + u"/xdg-open"_s, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        oldPath = qgetenv("PATH");
        qputenv("PATH", bin.toUtf8() + ":" + oldPath);
    }
    // The hooks come out while the window still exists, then the base closes the window. The card
    // files are reset before the service stops, so they do not carry this test's data or address
    // into the next one. The old search path comes back last.
    void TearDown() override
    {
        comps::clearHooks(this);
        CardLookup::setTcgplayerIdHook({});
        card_detail_opener::uninstall();
        ShellWindowFixture::TearDown();
        CardFiles::resetForTest();
        service.reset();
        qputenv("PATH", oldPath);
        sprite_loop::setMotionSignals({});
    }
    // The Magic card's product number and spread, as the scanner page's hooks answer them; put in once
    // the window's scanner page has put in its own.
    void installHooks()
    {
        // The page fills the product lookup once its card index has loaded (here: failed to).
        test::waitUntilQt([] { return bool(CardLookup::tcgplayerIdHook()); }, 3000);
        // Knows a product for number 1 of the set and for nothing else. This is why the second row
        // of the binder has no listing and its plate is dimmed.
        CardLookup::setTcgplayerIdHook(
            [](const QString &set, const QString &number, const QString &) -> std::optional<qint64> {
                if (set == u"mh3"_s && number == u"1"_s)
                    return 123;
                return std::nullopt;
            });
        // The first lookup is a coroutine: it takes its strings by value and captures nothing, so
        // nothing it uses can vanish while it is suspended. The second answers at once with
        // nothing, so the spread can reach the panel only through the first. `this` marks the
        // hooks as this fixture's, and clearHooks takes them out by it.
        comps::installHooks(
            this,
            [](QString id, QString, QString) -> QCoro::Task<std::optional<CardComps>> {
                if (id != QString::fromUtf16(kMagic))
                    co_return std::nullopt;
                SourceComps spread;
                spread.marketCents = 1000;
                spread.lowCents = 899;
                spread.midCents = 1150;
                spread.highCents = 1700;
                co_return CardComps {{spread}, std::nullopt};
            },
            [](const QString &, const QString &, const QString &) -> std::optional<CardComps> { return std::nullopt; });
    }
    // Writes an index and one file for each of the two games. Each game declares a single shard,
    // which matches its one file, 1-0.json.
    void serveCardFiles()
    {
        const QString cards = served.path() + u"/data/cards"_s;
        QDir().mkpath(cards + u"/mtg"_s);
        QDir().mkpath(cards + u"/onepiece"_s);
        // In these braces a list made up wholly of pairs that start with a string becomes a JSON
        // object, and other lists become arrays. An extra or missing pair of braces therefore
        // changes the shape of the file without a compile error.
        const Json lane = {{"shards", 1}, {"version", 9}, {"day", asof / kPanelDay}};
        // Five tiers and four conditions are named here, as many as there are numbers in the grade
        // and condition lists of the card record below. A change on one side needs the same change
        // on the other.
        const Json index = {{"version", 1}, {"asof", asof}, {"keep_days", 400}, {"format", 1},
            {"lanes", {{"mtg", lane}, {"onepiece", lane}}}, {"tiers", {"psa10", "bgs10", "g9", "g8", "g7"}},
            {"labels",
                {{"psa10", "PSA 10"}, {"bgs10", "BGS 10"}, {"g9", "Grade 9"}, {"g8", "Grade 8"}, {"g7", "Grade 7"}}},
            {"link", "https://" + price_proto::pricechartingHost().toStdString() + "/offers?product={id}"},
            {"conditions", {"LP", "MP", "HP", "DMG"}}};
        ASSERT_TRUE(test::writeAll(cards + u"/index.json"_s, QByteArray::fromStdString(index.dump())));
        Json history = Json::array();
        // Puts day and price side by side in one flat array, every third day. From 200 days back
        // that makes 67 points, the last one two days before today. The price step uses the day
        // already moved on and lies between -2 and +4 cents.
        for (qint64 d = asof / kPanelDay - 200, c = 900; d <= asof / kPanelDay; d += 3, c += (d % 7) - 2) {
            history.push_back(d);
            history.push_back(c);
        }
        // The tests read this record back as $12.34 and 27 sales.
        const Json magic = {{"r",
            {{"mh3-1-Ral:normal",
                {{"pc", {"4711", 1234, 27, {20000, 30000, 9000, 6000, 4000}}}, {"c", {900, 700, 500, 300}},
                    {"h", history}}}}}};
        ASSERT_TRUE(test::writeAll(cards + u"/mtg/1-0.json"_s, QByteArray::fromStdString(magic.dump())));
        // "pj": the price of the Japanese print filed under the English row; "pc": the English one's.
        const Json onePiece = {{"r",
            {{"op:op01-001", {{"pj", {"88", 2500, 4, {0, 0, 0, 0, 0}}}, {"pc", {"87", 1800, 9, {0, 0, 0, 0, 0}}}}}}}};
        ASSERT_TRUE(test::writeAll(cards + u"/onepiece/1-0.json"_s, QByteArray::fromStdString(onePiece.dump())));
    }
    // The id is put together from number and name, so Ral with number 1 gives mh3-1-Ral, the id of
    // the served record. Any other row finds no record and no product.
    std::shared_ptr<BinderEntry> magicRow(const QString &name, const QString &cn)
    {
        const QString id = u"mh3-"_s + cn + u"-"_s + name;
        return std::make_shared<BinderEntry>(CardResult(name, u"mh3"_s, u"Horizons"_s, cn, id, QString(), u"binder"_s,
                                                 std::nullopt, std::nullopt, CardResult::defaultFinishes(), u"en"_s),
            u"mtg"_s, 10.0, BinderEntryInit {});
    }
    // The page opens some time after the click or call that asks for it, so this polls for up to
    // three seconds. Null means that no such page turned up.
    CardDetailScreen *page()
    {
        CardDetailScreen *found = nullptr;
        test::waitUntilQt(
            [&] {
                found = panelNamed<CardDetailScreen>(app.get(), u"card-detail"_s);
                return found && found->isVisible();
            },
            3000);
        return found;
    }
    PrintingTemplate *printing(CardDetailScreen *card)
    {
        return panelNamed<PrintingTemplate>(card, u"printing-template"_s);
    }
    // Searches for the panel anew on each try, because the page rebuilds as data comes in and an
    // earlier panel may be gone. The pointer returned holds until the next rebuild. On a timeout
    // the message gives the service's request log, the key and the price found, which tells a
    // request never made from a record not matched.
    ProtoPriceCard *waitForRecord(CardDetailScreen *card, const std::function<bool(const ProtoPriceCard &)> &ready)
    {
        ProtoPriceCard *found = nullptr;
        EXPECT_TRUE(test::waitUntilQt(
            [&] {
                found = panelNamed<ProtoPriceCard>(card, u"proto-price-card"_s);
                return found && ready(*found);
            },
            8000))
            << (service->requests() ? service->requests()->dump() : std::string("no log")) << " key "
            << (found ? found->card().key.toStdString() : std::string("none")) << " pc "
            << (found && found->card().pcCents ? *found->card().pcCents : -1);
        return found;
    }
    // Scrolls a part of the page into view and waits for it to settle, so that screenshots show it
    // and mouse events reach it.
    void showPanel(CardDetailScreen *card, QWidget *part)
    {
        card->scroll()->ensureWidgetVisible(part, 0, 40);
        EXPECT_TRUE(test::settled(*card));
    }

    qint64 asof = 0;
    test::TempDir served;
    std::unique_ptr<test::DataService> service;
    QString bin, opened;
    QByteArray oldPath;
};

// Follows one card from its tile in the binder to the browser, then moves to a neighbour that has
// neither record nor product. The two rows share a binder so that the page can go from one to the
// other.
TEST_F(PricePanelWindowTest, ATilesPagePricesItsRecordAndTheBuyPlateOpensTheBrowser)
{
    auto binder = store->create(u"Main"_s, u"mtg"_s);
    auto ral = magicRow(u"Ral"_s, u"1"_s);
    auto other = magicRow(u"Nobody"_s, u"2"_s);
    ASSERT_TRUE(binder->add(ral));
    ASSERT_TRUE(binder->add(other));
    ASSERT_TRUE(test::run(store->save()));
    BinderScreen *binderPage = openBinderInWindow(binder, 1280, 900);
    ASSERT_NE(binderPage, nullptr);
    // Called once the window is open, since it waits for the window's own product lookup before
    // replacing it. Put in earlier, it would be overwritten.
    installHooks();
    BinderCardTile *tile = nullptr;
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            BinderGrid *grid = binderPage->grid();
            // The list of live tiles may still be empty, and value(0) then gives null where an
            // index would fail.
            tile = grid ? grid->liveTiles().value(0) : nullptr;
            return tile && tile->isVisible();
        },
        3000));
    QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
    CardDetailScreen *card = page();
    ASSERT_NE(card, nullptr);
    ASSERT_EQ(card->state().e()->card().id(), u"mh3-1-Ral"_s);
    // The page builds again as the record and the spread come in: the panel is looked up each time.
    const auto panel = [&] { return panelNamed<ProtoPriceCard>(card, u"proto-price-card"_s); };

    // The record arrives from the card files; the spread from the comps.
    ASSERT_NE(waitForRecord(card,
                  [](const ProtoPriceCard &p) {
                      // The price comes from the card files and the spread from the comps lookup,
                      // in no fixed order. Waiting for both keeps the checks below from meeting a
                      // half-filled panel.
                      return p.card().pcCents && p.findChild<QWidget *>(u"proto-spread-values"_s);
                  }),
        nullptr);
    EXPECT_TRUE(test::settled(*card));
    ASSERT_NE(panel(), nullptr);
    EXPECT_EQ(panel()->card().pcSales, 27);
    EXPECT_EQ(panelNamed<QWidget>(panel(), u"proto-spread-values"_s)->accessibleName(),
        u"High $17.00    Listing $11.50    Low $8.99"_s);
    EXPECT_EQ(panel()->pager()->height(), 123);
    ASSERT_NE(panel()->chart(), nullptr);
    EXPECT_EQ(card->findChild<QLabel *>(u"printing-pc-line"_s)->text(), u"PriceCharting  $12.34"_s);
    EXPECT_NE(card->findChild<QWidget *>(u"proto-pc-info"_s), nullptr);
    ASSERT_NE(panelNamed<BuyItPlate>(card, u"buy-it-plate"_s), nullptr);
    EXPECT_TRUE(panelNamed<BuyItPlate>(card, u"buy-it-plate"_s)->live());
    showPanel(card, panel()->pager());
    shot(u"price_panel_window_raw"_s);

    // A swipe halfway and the Graded page with its rows; the state outlives the page's rebuilds.
    panel()->pager()->setPosition(0.5);
    shot(u"price_panel_window_mid_swipe"_s);
    panel()->pager()->setPosition(1);
    card->rebuild();
    ASSERT_NE(panel(), nullptr);
    // The rebuild has made a new panel, yet it opens on Graded at full height: the position lives
    // in the state, which is kept for the same card.
    EXPECT_EQ(panel()->state().tabIndex(), 1);
    EXPECT_EQ(panel()->pager()->height(), 200);
    EXPECT_NE(panel()->findChild<QWidget *>(u"proto-grade-g9"_s), nullptr);
    EXPECT_NE(panel()->findChild<QWidget *>(u"proto-grade-fade"_s), nullptr);
    showPanel(card, panel()->pager());
    shot(u"price_panel_window_graded"_s);

    // A scrubbed point on the chart.
    panel()->pager()->setPosition(0);
    // The pager is back on Raw at this point, so the chart is not faded and no note lies over it.
    ProtoHistoryChart *chart = panel()->chart();
    ASSERT_NE(chart, nullptr);
    showPanel(card, chart);
    QTest::mousePress(chart, Qt::LeftButton, {}, QPoint(chart->width() / 3, 60));
    ASSERT_TRUE(chart->scrubIndex());
    shot(u"price_panel_window_scrubbed"_s);
    QTest::mouseRelease(chart, Qt::LeftButton, {}, QPoint(chart->width() / 3, 60));

    // The plate hands xdg-open exactly the product page.
    BuyItPlate *plate = panelNamed<BuyItPlate>(card, u"buy-it-plate"_s);
    showPanel(card, plate);
    shot(u"price_panel_window_plate_lit"_s);
    QTest::mouseClick(plate, Qt::LeftButton, {}, plate->rect().center());
    // The browser opener is a separate process, so its file fills some time after the click.
    ASSERT_TRUE(test::waitUntilQt([&] { return !test::readAll(opened).isEmpty(); }, 5000));
    // The script writes one line per argument, so this also proves that it was called once and
    // with the address as its one argument.
    EXPECT_EQ(test::readAll(opened), (u"https://"_s + buy_link::siteHost() + u"/product/123\n"_s).toUtf8());
    EXPECT_EQ(printing(card)->buyAddress(), u"https://"_s + buy_link::siteHost() + u"/product/123"_s);

    // Without the opener the launch fails: the toast gives the address to type.
    QFile::remove(bin + u"/xdg-open"_s);
    plate = panelNamed<BuyItPlate>(card, u"buy-it-plate"_s);
    QTest::mouseClick(plate, Qt::LeftButton, {}, plate->rect().center());
    // The failed start shows up as a toast after a while. It is dismissed after the check so that
    // it does not lie over the screenshot of the next card.
    ASSERT_TRUE(test::waitUntilQt([] { return theme::currentToast() != nullptr; }, 3000));
    EXPECT_EQ(theme::currentToast()->spec().text,
        u"Couldn't open a browser. The address is https://"_s + buy_link::siteHost() + u"/product/123"_s);
    theme::tdToastDismiss();

    // The next row: no product known and no history; the plate dims.
    card->carousel()->jumpTo(1);
    ASSERT_TRUE(test::waitUntilQt([&] { return card->state().e() == other; }, 3000));
    // The state may name the new row before the panel has followed, so the test also waits for a
    // panel whose key holds the new id.
    ASSERT_NE(
        waitForRecord(card, [](const ProtoPriceCard &p) { return p.card().key.contains(u"mh3-2-Nobody"_s); }), nullptr);
    EXPECT_TRUE(test::settled(*card));
    plate = panelNamed<BuyItPlate>(card, u"buy-it-plate"_s);
    ASSERT_NE(plate, nullptr);
    EXPECT_FALSE(plate->live());
    EXPECT_EQ(plate->accessibleName(), u"Buy on TCGplayer: no listing known for this printing"_s);
    EXPECT_EQ(card->findChild<QLabel *>(u"printing-pc-line"_s)->text(), u"PriceCharting  not available"_s);
    EXPECT_NE(card->findChild<QWidget *>(u"proto-history-soon"_s), nullptr);
    showPanel(card, panel());
    shot(u"price_panel_window_empty_history_plate_dimmed"_s);
}

// Both rows have the same card id and differ in language alone. The same served record thus has to
// give two prices, $25.00 for the Japanese row and $18.00 for the English one, and the note for
// just the first.
TEST_F(PricePanelWindowTest, AJapaneseOnePiecePrintPricedByPriceChartingCarriesTheTariffNote)
{
    startWindow(1280, 900);
    installHooks();
    auto binder = store->create(u"One Piece"_s, u"onepiece"_s);
    const auto onePiece = [](const QString &lang) {
        return std::make_shared<BinderEntry>(
            CardResult(u"Luffy"_s, u"OP01"_s, u"Romance Dawn"_s, u"001"_s, u"op:op01-001"_s, QString(), u"binder"_s,
                std::nullopt, std::nullopt, CardResult::defaultFinishes(), lang),
            u"onepiece"_s, std::nullopt, BinderEntryInit {});
    };
    auto japanese = onePiece(u"ja"_s);
    auto english = onePiece(u"en"_s);
    ASSERT_TRUE(binder->add(japanese));
    Printing print;
    print.set = u"OP01"_s;
    print.setName = u"Romance Dawn"_s;
    print.cn = u"001"_s;
    print.id = u"op:op01-001"_s;
    print.name = u"Luffy"_s;
    print.finishes = {u"nonfoil"_s};
    // The page is used and closed further down while this call may still be running, so it is
    // started without waiting for its end.
    QCoro::connect(CardDetailScreen::open(app.get(),
                       {.store = store.get(), .binder = binder, .entries = {japanese}, .printings = QList {print}}),
        app.get(), [] {});
    CardDetailScreen *card = page();
    ASSERT_NE(card, nullptr);
    ProtoPriceCard *panel = waitForRecord(card, [](const ProtoPriceCard &p) { return p.card().pcCents.has_value(); });
    ASSERT_NE(panel, nullptr);
    // The rebuild may replace the panel just found, so the checks from here on search from the
    // card.
    card->rebuild();
    EXPECT_TRUE(test::settled(*card));
    auto *note = card->findChild<QWidget *>(u"printing-note"_s);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->accessibleName(), u"Price typically includes tariff and shipping markup."_s);
    // The 2500 cents come from the record's entry for the Japanese print, not from the 1800 filed
    // for the English one beside it.
    EXPECT_EQ(card->findChild<QLabel *>(u"printing-pc-line"_s)->text(), u"PriceCharting  $25.00"_s);
    showPanel(card, note);
    shot(u"price_panel_window_tariff_note"_s);
    card->close();
    // page() searches the window by name, so the first page has to be gone before the second
    // opens, or the old one could be found again.
    ASSERT_TRUE(
        test::waitUntilQt([&] { return panelNamed<CardDetailScreen>(app.get(), u"card-detail"_s) == nullptr; }, 3000));

    // Its English twin has no such note.
    auto twins = store->create(u"One Piece EN"_s, u"onepiece"_s);
    ASSERT_TRUE(twins->add(english));
    QCoro::connect(CardDetailScreen::open(app.get(),
                       {.store = store.get(), .binder = twins, .entries = {english}, .printings = QList {print}}),
        app.get(), [] {});
    card = page();
    ASSERT_NE(card, nullptr);
    panel = waitForRecord(card, [](const ProtoPriceCard &p) { return p.card().pcCents.has_value(); });
    ASSERT_NE(panel, nullptr);
    // The same record read for an English row gives its other price, 1800 cents.
    EXPECT_EQ(card->findChild<QLabel *>(u"printing-pc-line"_s)->text(), u"PriceCharting  $18.00"_s);
    EXPECT_EQ(card->findChild<QWidget *>(u"printing-note"_s), nullptr);
}

}  // namespace
}  // namespace tandrel

#pragma GCC diagnostic pop
