// The binder merge over a real store, a Tray on the same folder and a window: refusals before the
// question (itself, another game, a shared source), the question's lines and strips, the merge with
// the Tray following and every undo outcome, a screen closed after the question, the strips' loop and
// the merge-with sheet.
#include "app/collection/tab/binder_merge.h"

#include "app/collection/grid/binder_grid_fixture.h"
#include "app/collection/page/binder_page_fixture.h"
#include "app/market/cart/cart_service.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/toasts.h"
#include "app/shell/parts/sprite_loop.h"
#include "tests/support/ui_test_support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tandrel {
namespace {

using grid_fixture::gridRow;
using test::run;

// The list is taken by value so that the coroutine's own frame holds it: the task may be awaited
// after the caller's vector has gone.
QCoro::Task<std::vector<MyShare>> sharesOf(std::vector<MyShare> shares)
{
    co_return shares;
}

// Each test starts from four saved binders at fixed places: First at 0, Bulk at 1, Trade at 2 and
// Pika, of another game, at 3. The tests check those places through indexOf, so the order of the
// create calls in SetUp matters.
class BinderMergeTest : public binder_page_test::BinderPageFixture {
protected:
    BinderMergeTest()
        : BinderPageFixture(QSize(900, 760))
    {
    }

    void SetUp() override
    {
        // The base fixture goes first, since the store, the window and the data folder used below
        // are its own. The Tray is then loaded from that same folder.
        BinderPageFixture::SetUp();
        tray = std::make_unique<CartService>(dataDir());
        run(tray->load());
        theme::setAssistiveNavigationForTest(false);
        // Toasts take their timers from the fixture's own source instead of the real clock, so the
        // tests can read a toast's text and hold time without racing it. The pointer is cleared
        // again in TearDown because toastTimers dies with the fixture.
        theme::setToastTimersForTest(&toastTimers);
        sprite_loop::setMotionSignals({});
        first = store->create(u"First"_s, u"mtg"_s);
        bulk = store->create(u"Bulk"_s, u"mtg"_s);
        trade = store->create(u"Trade"_s, u"mtg"_s);
        pika = store->create(u"Pika"_s, u"pokemon"_s);
        ASSERT_TRUE(run(store->save()));
    }
    // The order matters: a question left open by a failed test is finished without an answer, the
    // toast is dismissed while its timer source is still set, and only then are the test settings
    // withdrawn and the base fixture taken down.
    void TearDown() override
    {
        for (KitModal *modal : KitModal::openOn(&root))
            modal->finish(std::nullopt);
        theme::tdToastDismiss();
        theme::setToastTimersForTest(nullptr);
        theme::setAssistiveNavigationForTest(std::nullopt);
        BinderPageFixture::TearDown();
    }
    // Gives the merge its two outside needs: a way to ask which shares exist, and the Tray whose
    // rows follow the cards. The lambda keeps a copy of the list, so it can be asked at any later
    // turn.
    binder_merge::MergeServices services(std::vector<MyShare> shares = {})
    {
        return {[shares] { return sharesOf(shares); }, tray.get()};
    }
    // Polls for up to three seconds, because a flow reads the shares before it can ask anything.
    // Null means that no question came up in that time.
    KitModal *modal()
    {
        KitModal *top = nullptr;
        test::waitUntilQt([&] { return (top = KitModal::topOn(&root)) != nullptr; }, 3000);
        return top;
    }
    // Looks only inside the top modal, by object name and type, so a widget of the same name
    // elsewhere in the window is not taken. Null when there is no modal or no match.
    template <typename T = QWidget> T *inModal(const QString &key)
    {
        KitModal *top = modal();
        return top ? top->findChild<T *>(key) : nullptr;
    }
    // A missing label reads as an empty string, so a failed lookup shows as a text mismatch and
    // not as a crash.
    QString labelIn(const QString &key)
    {
        auto *label = inModal<QLabel>(key);
        return label ? label->text() : QString();
    }
    // A missing widget fails the test here, but the assertion returns from this helper only: the
    // calling test goes on to its next line.
    void clickIn(const QString &key)
    {
        QWidget *w = inModal(key);
        ASSERT_NE(w, nullptr) << key.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        test::landPosted();
    }
    static QString toastText()
    {
        TdToastView *toast = theme::currentToast();
        return toast ? toast->spec().text : QString();
    }
    // An undo passes through waiting store steps before it speaks, so its toast is polled for up
    // to five seconds instead of being read once.
    static bool says(const QString &text)
    {
        return test::waitUntilQt([&] { return toastText() == text; }, 5000);
    }
    // Changes the binder in memory only. A test that needs the row in the file saves the store
    // itself; the returned row is the one to hand to the Tray.
    std::shared_ptr<BinderEntry> add(const std::shared_ptr<Binder> &binder, grid_fixture::GridRowSpec spec)
    {
        auto row = gridRow(spec);
        binder->add(row);
        return row;
    }
    // Compares the binder objects and not their ids, so a test can also tell that an undo brought
    // the very same object back. Gives -1 once the store no longer holds it.
    qint64 indexOf(const std::shared_ptr<Binder> &binder) const
    {
        const auto &list = store->binders();
        const auto it = std::find(list.begin(), list.end(), binder);
        return it == list.end() ? -1 : it - list.begin();
    }

    FakeTimerSource toastTimers;
    std::unique_ptr<CartService> tray;
    std::shared_ptr<Binder> first, bulk, trade, pika;
};

// Every refusal must leave the four binders and Bulk's single card as they were and give its
// reason in a toast alone.
TEST_F(BinderMergeTest, RefusalsBeforeTheQuestionAskNothingAndChangeNothing)
{
    struct Case {
        const char *what;
        std::shared_ptr<Binder> source, destination;
        std::vector<MyShare> shares;
        QString line;
    };
    add(bulk, {.name = u"Opt"_s});
    // In the shared case a foreign share comes first and two shares of Bulk follow. The line names
    // just the first one that belongs to Bulk, with ABCD1234 written as ABCD-1234.
    const Case cases[] = {
        {"itself", bulk, bulk, {}, u"Pick a different binder to merge with."_s},
        {"another game", bulk, pika, {},
            u"Can't merge: Bulk holds Magic and Pika holds Pokémon. A binder holds one game."_s},
        {"a shared source", bulk, trade,
            {MyShare {u"OTHR9999"_s, u"x"_s}, MyShare {u"ABCD1234"_s, bulk->id()}, MyShare {u"EFGH5678"_s, bulk->id()}},
            u"Can't merge: Bulk is shared (ABCD-1234). Stop sharing it first, then merge."_s},
        {"a gone destination", bulk, std::make_shared<Binder>(u"gone"_s, u"Gone"_s), {},
            u"That binder is no longer there, so nothing was merged."_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        theme::tdToastDismiss();
        // The flow is run straight to its end with nothing clicked, which works because a refused
        // merge puts up no question to wait for.
        const auto flow
            = run(binder_merge::offerBinderMerge(&root, *store, c.source, c.destination, services(c.shares)));
        EXPECT_EQ(flow, BinderMergeFlow::refused);
        EXPECT_EQ(toastText(), c.line);
        EXPECT_EQ(KitModal::topOn(&root), nullptr);
        EXPECT_EQ(store->binders().size(), 4u);
        EXPECT_EQ(bulk->cardCount(), 1);
    }
    // A share of another binder does not block.
    auto flow = binder_merge::offerBinderMerge(&root, *store, bulk, trade, services({MyShare {u"OTHR9999"_s, u"x"_s}}));
    ASSERT_NE(modal(), nullptr);
    clickIn(u"merge-no"_s);
    EXPECT_EQ(run(std::move(flow)), BinderMergeFlow::cancelled);
    EXPECT_EQ(indexOf(bulk), 1);
}

// The boundary is strict: a share that ends at now - 1 or at exactly now lets the question come,
// while one that ends at now + 60'000 ms refuses the merge.
TEST_F(BinderMergeTest, OnlyAnUnexpiredShareOfTheSourceInTheShareRecordBlocksTheMerge)
{
    // The share client's own record, read at a fixed time: expired shares leave it unread.
    constexpr qint64 now = 1'760'000'000'000;
    // The clock is fixed so that the case of a share expiring exactly now can be met; a running
    // clock would move on between writing the record and reading it.
    BinderShareClient client({.base = {}, .deviceToken = {}, .dataDir = dataDir(), .now = [] { return now; }});
    const binder_merge::MergeServices real {[&client] { return client.myShares(); }, tray.get()};
    struct Case {
        const char *what;
        qint64 expires;
        bool blocks;
    };
    const Case cases[] = {
        {"expired a moment ago", now - 1, false},
        {"expiring now", now, false},
        {"a minute left", now + 60'000, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        theme::tdToastDismiss();
        // The record is written anew for each case with a single share of Bulk, made one day
        // (86'400'000 ms) before now, so that the expiry is the one thing that differs.
        run(client._writeMine({MyShare {.code = u"ABCD1234"_s,
            .binderId = bulk->id(),
            .binderName = u"Bulk"_s,
            .created = now - 86'400'000,
            .expires = c.expires,
            .rows = 0}}));
        auto flow = binder_merge::offerBinderMerge(&root, *store, bulk, trade, real);
        if (c.blocks) {
            EXPECT_EQ(run(std::move(flow)), BinderMergeFlow::refused);
            EXPECT_EQ(toastText(), u"Can't merge: Bulk is shared (ABCD-1234). Stop sharing it first, then merge."_s);
            EXPECT_EQ(KitModal::topOn(&root), nullptr);
        } else {
            ASSERT_NE(modal(), nullptr);
            clickIn(u"merge-no"_s);
            EXPECT_EQ(run(std::move(flow)), BinderMergeFlow::cancelled);
        }
        EXPECT_EQ(indexOf(bulk), 1);
    }
}

TEST_F(BinderMergeTest, ANameLineCutsTheNameAtTwoLinesAndPutsTheDetailBesideOnlyWhenBothFit)
{
    const QString detail = u"Magic  ·  3 cards"_s;
    const QFontMetrics nameFm(kit::font(14.5, 600));
    const int detailWide = QFontMetrics(kit::font(11)).horizontalAdvance(detail);
    const QString longName = u"The binder of every card I ever pulled from the big box"_s;
    struct Case {
        const char *what;
        QString name;
        int width;
        int lines;
        bool cut;
        bool beside;
    };
    // Widths are measured from the font in use, so the limits hold on any machine. The second case
    // has room for name and detail but none for a gap between them, so they do not stand side by
    // side. The third is 4 px short of the whole name and wraps at its space. The last runs past
    // two lines and ends in an ellipsis.
    const Case cases[] = {
        {"short", u"Bulk"_s, 400, 1, false, true},
        {"one line, no room for the detail", u"Bulk"_s, nameFm.horizontalAdvance(u"Bulk"_s) + detailWide, 1, false,
            false},
        {"two lines", u"Trade binder"_s, nameFm.horizontalAdvance(u"Trade binder"_s) - 4, 2, false, false},
        {"runs on", longName + u" "_s + longName, 200, 2, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        AskNameLine line(c.name, detail, u"merge-name-test"_s);
        // The height is asked for the same width, because it depends on how the name wraps there
        // and on whether the detail needs a line of its own.
        line.resize(c.width, line.heightForWidth(c.width));
        line.show();
        const AskNameLine::Laid laid = line.laidAt(c.width);
        ASSERT_EQ(laid.nameLines.size(), c.lines) << laid.nameLines.join(u'|').toStdString();
        EXPECT_EQ(laid.nameLines.last().endsWith(u"…"_s), c.cut);
        EXPECT_EQ(laid.detailBeside, c.beside);
        for (const QString &text : laid.nameLines)
            EXPECT_LE(nameFm.horizontalAdvance(text), c.width);
        // What the labels show is what was laid out, the detail on its own line when not beside.
        auto *name = line.findChild<QLabel *>(u"merge-name-test-name"_s);
        auto *shown = line.findChild<QLabel *>(u"merge-name-test-detail"_s);
        ASSERT_TRUE(name && shown);
        EXPECT_EQ(name->text(), laid.nameLines.join(u'\n'));
        // Beside means that the detail starts above the name's bottom edge; otherwise it has to
        // start at or below that edge.
        EXPECT_EQ(shown->geometry().top() >= name->geometry().bottom(), !c.beside);
        EXPECT_GE(line.height(), shown->geometry().bottom());
    }
}

// The counts tell the story: Bulk starts with 2 + 1 = 3 cards and Trade with 1, the merge leaves 4
// in Trade, and the undo brings back 3 and 1.
TEST_F(BinderMergeTest, TheQuestionMergesTheTrayFollowsAndUndoWorksOnce)
{
    auto opt = add(bulk, {.name = u"Opt"_s, .cn = u"1"_s, .price = 4, .qty = 2});
    add(bulk, {.name = u"Bolt"_s, .cn = u"2"_s, .price = 9});
    add(trade, {.name = u"Sol"_s, .cn = u"3"_s, .price = 1});
    ASSERT_TRUE(run(store->save()));
    // One of Opt's two copies goes into the Tray, which gives the Tray a row whose source is Bulk.
    // That source must turn to Trade with the merge and back to Bulk with the undo.
    tray->addFromBinder(*bulk, {{opt, 1}});
    ASSERT_EQ(tray->rows().size(), 1u);
    auto flow = binder_merge::offerBinderMerge(&root, *store, bulk, trade, services());
    ASSERT_NE(modal(), nullptr);
    EXPECT_EQ(labelIn(u"merge-sentence"_s), u"Merge Bulk into Trade? 3 cards move into Trade. Bulk is removed."_s);
    EXPECT_EQ(labelIn(u"merge-name-source-name"_s), u"Bulk"_s);
    EXPECT_EQ(labelIn(u"merge-name-source-detail"_s), u"Magic  ·  3 cards"_s);
    EXPECT_EQ(labelIn(u"merge-name-dest-detail"_s), u"Magic  ·  1 card"_s);
    EXPECT_EQ(labelIn(u"merge-link"_s), u"goes into"_s);
    // A binder's name is the user's own text: shown as plain text, a name that looks like markup
    // is not rendered as markup.
    EXPECT_EQ(inModal<QLabel>(u"merge-name-source-name"_s)->textFormat(), Qt::PlainText);
    ASSERT_NE(inModal(u"merge-strip-source"_s), nullptr);
    ASSERT_NE(inModal(u"merge-strip-dest"_s), nullptr);
    EXPECT_EQ(inModal<QAbstractButton>(u"merge-yes"_s)->text(), u"Yes, merge"_s);
    EXPECT_TRUE(test::saveScreenshot(root, u"binder_merge_question"_s));
    clickIn(u"merge-yes"_s);
    EXPECT_EQ(run(std::move(flow)), BinderMergeFlow::merged);

    TdToastView *toast = theme::currentToast();
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->spec().text, u"Merged into Trade"_s);
    EXPECT_EQ(toast->spec().actionLabel, u"Undo"_s);
    // SetUp turned assistive navigation off, so the toast holds for six seconds; the next test
    // turns it on and expects eight.
    EXPECT_EQ(toast->hold(), std::chrono::milliseconds(6000));
    EXPECT_EQ(indexOf(bulk), -1);
    EXPECT_EQ(trade->cardCount(), 4);
    EXPECT_EQ(tray->sourceOf(*tray->rows().front()), trade->id());
    EXPECT_TRUE(test::saveScreenshot(root, u"binder_merge_undo_toast"_s));

    // The action is copied before the press, since pressing may take away the toast that owns it.
    // The copy is called further down to try the same undo a second time.
    const std::function<void()> undo = toast->spec().action;
    toast->pressAction();
    ASSERT_TRUE(says(u"Bulk is back."_s));
    EXPECT_EQ(indexOf(bulk), 1);
    EXPECT_EQ(bulk->cardCount(), 3);
    EXPECT_EQ(trade->cardCount(), 1);
    EXPECT_EQ(tray->sourceOf(*tray->rows().front()), bulk->id());
    // The second call must change nothing: the Tray's source and Bulk's three cards stay as the
    // first undo left them.
    undo();
    ASSERT_TRUE(says(u"Already undone."_s));
    EXPECT_EQ(tray->sourceOf(*tray->rows().front()), bulk->id());
    EXPECT_EQ(bulk->cardCount(), 3);
}

// The card added to Trade after the merge is what stops the undo. Bulk stays gone and Trade keeps
// both cards, the merged one and the new one.
TEST_F(BinderMergeTest, AnUndoAfterTheDestinationChangedSaysSoAndAssistiveHoldsEightSeconds)
{
    theme::setAssistiveNavigationForTest(true);
    add(bulk, {.name = u"Opt"_s});
    auto flow = binder_merge::offerBinderMerge(&root, *store, bulk, trade, services());
    clickIn(u"merge-yes"_s);
    ASSERT_EQ(run(std::move(flow)), BinderMergeFlow::merged);
    ASSERT_EQ(toastText(), u"Merged into Trade"_s);
    EXPECT_EQ(theme::currentToast()->hold(), std::chrono::milliseconds(8000));
    add(trade, {.name = u"Bolt"_s, .cn = u"9"_s});
    theme::currentToast()->pressAction();
    ASSERT_TRUE(says(u"Can't undo: Trade was changed after the merge, and undoing now would lose that."_s));
    EXPECT_EQ(indexOf(bulk), -1);
    EXPECT_EQ(trade->cardCount(), 2);
}

TEST_F(BinderMergeTest, AnEmptySourceSaysSoAndAScreenClosedAfterTheQuestionStillGetsItsLine)
{
    auto *screen = new QWidget(&root);
    screen->show();
    auto flow = binder_merge::offerBinderMerge(screen, *store, bulk, trade, services());
    ASSERT_NE(modal(), nullptr);
    EXPECT_EQ(
        labelIn(u"merge-sentence"_s), u"Merge Bulk into Trade? Bulk is empty, so nothing moves. Bulk is removed."_s);
    EXPECT_EQ(labelIn(u"merge-strip-empty-text"_s), u"No cards yet"_s);
    // The question sits on the window and not on the screen it was asked from, so it can still be
    // answered once that screen is deleted, and the merge and its toast go through.
    delete screen;
    clickIn(u"merge-yes"_s);
    EXPECT_EQ(run(std::move(flow)), BinderMergeFlow::merged);
    EXPECT_EQ(toastText(), u"Merged into Trade"_s);
    EXPECT_EQ(indexOf(bulk), -1);

    // Gone before the question: nothing is asked.
    auto *gone = new QWidget(&root);
    // Unlike the screen above, this widget is not shown, and that is enough for the flow to end as
    // cancelled. First keeps its place at 0.
    auto early = binder_merge::offerBinderMerge(gone, *store, first, trade, services());
    EXPECT_EQ(run(std::move(early)), BinderMergeFlow::cancelled);
    EXPECT_EQ(indexOf(first), 0);
    delete gone;
}

TEST_F(BinderMergeTest, StripsStandStillWhenTheyFitAndLoopAtTwentyFourPixelsASecond)
{
    struct Case {
        int rows, width;
        bool running;
        double period;
    };
    // A card takes 58 px with its gap, so five make a period of 290 and six one of 348. Five stand
    // still from 282 px on, since the gap of 8 after the last card is not needed; at 281 they
    // loop.
    const Case cases[] = {{5, 282, false, 290}, {5, 281, true, 290}, {6, 300, true, 348}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        BinderRows rows;
        for (int i = 0; i < c.rows; ++i)
            rows.push_back(gridRow({.cn = QString::number(i), .price = double(i + 1)}));
        BinderPreviewStrip strip(rows, false, &root);
        strip.resize(c.width, 70);
        strip.show();
        test::landPosted();
        EXPECT_TRUE(test::waitUntilQt([&] { return strip.running() == c.running; }, 3000));
        EXPECT_EQ(strip.running(), c.running);
        EXPECT_EQ(strip.period(), c.period);
        if (c.running) {
            // Halfway through a loop the cards stand half a period to the left, 145 px for five
            // cards. Turning motion off stops the loop and puts them back at 0.
            strip.placeAt(0.5);
            EXPECT_DOUBLE_EQ(strip.offset(), -c.period / 2);
            strip.setMotionOff(true);
            EXPECT_FALSE(strip.running());
            EXPECT_EQ(strip.offset(), 0);
        }
    }
}

// Bulk itself and Pika, which holds another game, must be missing from the sheet, while First is
// offered although it is empty.
TEST_F(BinderMergeTest, TheMergeWithSheetListsBindersOfTheGameAndGivesThePick)
{
    add(trade, {.name = u"Sol"_s, .price = 12.4, .qty = 2});
    add(trade, {.name = u"Bolt"_s, .cn = u"2"_s});
    auto picking = binder_merge::showMergeWithSheet(&root, *store, bulk);
    ASSERT_NE(modal(), nullptr);
    EXPECT_EQ(labelIn(u"merge-with-header"_s), u"Merge Bulk with..."_s);
    // Two copies at $12.40 make $24.80, and the plus sign tells that the third card has no price.
    EXPECT_EQ(labelIn(u"merge-with-detail-"_s + trade->id()), u"3 cards  ·  $24.80+"_s);
    EXPECT_NE(inModal(u"merge-with-"_s + first->id()), nullptr);
    EXPECT_EQ(inModal(u"merge-with-"_s + bulk->id()), nullptr);
    EXPECT_EQ(inModal(u"merge-with-"_s + pika->id()), nullptr);
    EXPECT_EQ(inModal(u"merge-with-"_s + trade->id())->accessibleName(), u"Trade, 3 cards, $24.80+"_s);
    EXPECT_TRUE(test::saveScreenshot(root, u"binder_merge_with_sheet"_s));
    clickIn(u"merge-with-"_s + trade->id());
    EXPECT_EQ(run(std::move(picking)), trade);

    // Pika is the only binder of its game, so the sheet still opens but says so, and cancelling it
    // gives null instead of a binder.
    auto none = binder_merge::showMergeWithSheet(&root, *store, pika);
    ASSERT_NE(modal(), nullptr);
    EXPECT_EQ(labelIn(u"merge-with-header"_s), u"Merge with..."_s);
    EXPECT_EQ(labelIn(u"merge-with-none"_s), u"No other Pokémon binders to merge with"_s);
    clickIn(u"merge-with-cancel"_s);
    EXPECT_EQ(run(std::move(none)), nullptr);
}

}  // namespace
}  // namespace tandrel

#pragma GCC diagnostic pop
