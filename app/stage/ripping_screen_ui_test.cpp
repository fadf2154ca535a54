// The Ripping tab over a real session journal: the PRICE field and its modes, Next pack, the packs
// with a mixed one, the sealed box, a restart, the strip, and the shared collapsed packs.
#include "app/stage/ripping_screen.h"

#include "app/binders/store/binder_store.h"
#include "app/search/sealed_packs.h"
#include "app/session/session_journal.h"
#include "app/stage/intake_screen.h"
#include "app/stage/rip_strip.h"
#include "app/stream/live/intake_client.h"
#include "tests/support/event_pump.h"
#include "tests/support/qstring_print.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

// Both the journal and the sealed price's date label read this fixed clock, in milliseconds, so no
// result depends on when the tests run. The catalogue below is dated 1749900000 in seconds, which
// is 100,000 seconds before it.
constexpr qint64 kNow = 1'750'000'000'000;

// The id goes into the name ("a" gives "Card a"), and the tests look rows up by that name. Set and
// number are the same for every row, hence the "DSK · 12" in the expected lines. An empty `usd` is
// still inserted under its key: that is a row without a price, not one worth $0.00. Two calls with
// the same arguments give rows that look alike.
ScanEntry pulled(const QString &id, std::optional<double> usd, const QString &game = u"mtg"_s, int qty = 1)
{
    ScanEntry e(CardResult(
        u"Card "_s + id, u"dsk"_s, u"Set"_s, u"12"_s, id, {}, game + u":"_s + id, std::nullopt, std::nullopt));
    e.qty = qty;
    e.game = game;
    e.finish = u"nonfoil"_s;
    e.prices.insert(u"usd"_s, usd);
    return e;
}

// The result is taken by value because a coroutine keeps its own copy of such a parameter; a
// reference could be left dangling once the caller's temporary is gone.
QCoro::Task<std::optional<SealedScanResult>> scanned(std::optional<SealedScanResult> result)
{
    co_return result;
}

class RippingScreenTest : public ::testing::Test {
public:
    RippingScreenTest()
    {
        journal = openJournal();
        rip.bind(&rows, journal.get());
        test::pumpEvents();
    }
    // The order matters. The screen goes first, as it refers to the rip and listens to it until
    // its end. The rip then lets go of the journal, and the journal finishes its writes while the
    // temporary folder still exists. The sealed catalogue is shared by the whole process, so it is
    // reset to keep one test's products out of the next.
    ~RippingScreenTest() override
    {
        screen.reset();
        rip.unbind(journal.get());
        test::run(journal->drained());
        SealedPacks::instance().resetForTest();
    }

    // Each call gives a new journal over the same folder, so a second call acts as the next start
    // of the program and can restore what the first one wrote.
    std::unique_ptr<SessionJournal> openJournal()
    {
        const QString data = dir.path();
        return std::make_unique<SessionJournal>(
            [data]() -> QCoro::Task<std::optional<QString>> { co_return data; }, [] { return kNow; });
    }
    ripping_screen::Hooks hooks()
    {
        ripping_screen::Hooks h;
        // `nextScan` is read when the scan is opened, not when the hooks are made, so a test may
        // set it after show().
        h.openSealedScan = [this](QWidget *) { return scanned(nextScan); };
        const QString data = dir.path();
        h.intakeClient = [data] {
            IntakeClient::Options o;
            o.dataDir = [data]() -> QCoro::Task<std::optional<QString>> { co_return data; };
            return IntakeClient(std::move(o));
        };
        h.now = [] { return QDateTime::fromMSecsSinceEpoch(kNow); };
        return h;
    }
    RippingScreen &show()
    {
        // The size is set before the tab is shown because it decides how many packs are in view,
        // and with that how many get built. The pump afterwards gives the list below the header
        // its turn.
        screen = std::make_unique<RippingScreen>(rip, SealedPacks::instance(), hooks());
        screen->resize(900, 1400);
        screen->show();
        test::pumpEvents();
        return *screen;
    }
    // A pull has to reach both the rows and the journal, since the rip is bound to the two of
    // them. New rows go to the front of the list. The notify is by hand, and the pump lets the
    // tab, if there is one, catch up before the test looks at it.
    void scan(ScanEntry row)
    {
        rows.prepend(row);
        journal->noteAdd(row);
        rip.notifyListeners();
        test::pumpEvents();
    }
    // The shown widget of a name (the ones a rebuild replaced are hidden until they go).
    template <typename T = QWidget> T *shown(const QString &name) const
    {
        // isHidden() and not !isVisible(): a child that was never hidden itself still counts as
        // shown when a parent is not visible. The first match wins, so a name used by many rows
        // has to be searched for under its pack instead.
        for (T *w : screen->findChildren<T *>(name))
            if (!w->isHidden())
                return w;
        return nullptr;
    }
    QString text(const QString &name) const
    {
        QLabel *label = shown<QLabel>(name);
        return label ? label->text() : u"<none>"_s;
    }
    // Goes through the state and not the key events: the text is set, committed to the rip, and
    // the notify makes the view bring its field in step. With no focus on the field, "10" comes
    // back as "10.00".
    void type(const QString &price)
    {
        screen->state().basisField = price;
        screen->state()._commitBasis();
        rip.notifyListeners();
        test::pumpEvents();
    }
    QStringList basisLines()
    {
        // The journal writes on its own time, so the file is read only once everything queued is
        // on disk. The lines come back as raw text in file order, which lets a test check both the
        // exact form of a line and that no extra one was written.
        test::run(journal->drained());
        QStringList out;
        for (const QByteArray &line : test::readAll(dir.path() + u"/carddata/session_journal.jsonl"_s).split('\n'))
            if (line.startsWith("{\"op\":\"basis\""))
                out << QString::fromUtf8(line);
        return out;
    }

    test::TempDir dir;
    std::unique_ptr<SessionJournal> journal;
    QList<ScanEntry> rows;
    RipSession rip;
    std::optional<SealedScanResult> nextScan;
    std::unique_ptr<RippingScreen> screen;
};

TEST(RippingTexts, PriceReadsCountLinesAndGameJoins)
{
    // `refused` and an empty amount are different answers: "$" has nothing left once the sign is
    // stripped and clears the basis, while "1.2.3" is refused and leaves the stored basis alone.
    // "0" is a real price and must not be read as none.
    const struct {
        const char16_t *text;
        bool refused;
        std::optional<double> amount;
    } prices[] = {
        {u"$1,234.5", false, 1234.5},
        {u"  12 ", false, 12.0},
        {u"", false, std::nullopt},
        {u"$", false, std::nullopt},
        {u"1.2.3", true, std::nullopt},
        {u"..", true, std::nullopt},
        {u"0", false, 0.0},
    };
    for (const auto &c : prices) {
        const ripping_screen::BasisRead read = ripping_screen::readBasis(QString::fromUtf16(c.text));
        EXPECT_EQ(read.refused, c.refused) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(read.amount, c.amount) << QString::fromUtf16(c.text).toStdString();
    }
    EXPECT_EQ(ripping_screen::joinGames({}), QString());
    EXPECT_EQ(ripping_screen::joinGames({u"Magic"_s}), u"Magic"_s);
    EXPECT_EQ(ripping_screen::joinGames({u"Magic"_s, u"Lorcana"_s, u"Pokémon"_s}), u"Magic, Lorcana and Pokémon"_s);
    EXPECT_EQ(ripping_screen::gameLabel(u"slab"_s), u"Graded slabs"_s);
    RipTotals one;
    one.cards = 1;
    EXPECT_EQ(ripping_screen::countLine(one, 1), u"1 card pulled"_s);
    RipTotals many;
    many.cards = 12;
    many.banked = 2;
    EXPECT_EQ(ripping_screen::countLine(many, 3), u"12 cards pulled  ·  3 packs  ·  2 out of the box"_s);
    // One mixed pack of two takes the singular wording; the second number is the count of packs in
    // the view.
    EXPECT_EQ(ripping_screen::mixedPacksNote(1, 2),
        u"1 pack here holds more than one game, so it is counted under each of them — that is why the pack counts "
        u"above can add up to more than 2."_s);
    EXPECT_EQ(ripping_screen::mixedKicker(2), u"TWO GAMES IN THIS PACK"_s);
    EXPECT_EQ(ripping_screen::mixedKicker(3), u"3 GAMES IN THIS PACK"_s);
}

TEST_F(RippingScreenTest, ThePriceFieldStoresCentsShowsTwoDecimalsAndClears)
{
    show();
    scan(pulled(u"a"_s, 3.0));
    type(u"$1,234.5"_s);
    EXPECT_EQ(rip.basis(), 1234.5);
    EXPECT_EQ(screen->priceField()->text(), u"1234.50"_s);
    // The pack holds one card at $3.00 against $1234.50 paid, so the rip is down 1234.50 - 3.00 =
    // $1231.50.
    EXPECT_EQ(text(u"ripping-delta"_s), u"down $1231.50"_s);

    // No number at all: refused, the stored basis comes back into the field.
    type(u"1.2.3"_s);
    EXPECT_EQ(rip.basis(), 1234.5);
    EXPECT_EQ(screen->priceField()->text(), u"1234.50"_s);

    // Emptied: no basis, and the delta gives way to the prompt.
    type(QString());
    EXPECT_EQ(rip.basis(), std::nullopt);
    EXPECT_EQ(text(u"ripping-delta"_s), u"Enter what you paid to see what you pulled against it."_s);
    EXPECT_EQ(shown(u"ripping-packs-line"_s), nullptr);
    // Two lines for three entries: the refused text wrote nothing. "pp" marks the per pack mode,
    // which is the choice a new state starts with, and clearing writes a null without a mode.
    EXPECT_EQ(basisLines(),
        (QStringList {u"{\"op\":\"basis\",\"v\":1234.5,\"m\":\"pp\"}"_s, u"{\"op\":\"basis\",\"v\":null}"_s}));
}

TEST_F(RippingScreenTest, TheModeWithoutABasisIsOnlyAChoiceAndWithOneANewBasisLine)
{
    show();
    scan(pulled(u"a"_s, 3.0));
    test::run(rip.nextPack());
    scan(pulled(u"b"_s, 4.0));
    // With no basis stored, this changes only the choice held by the tab: the buttons follow it,
    // but the journal gets no line.
    screen->state()._setPerPack(false);
    test::pumpEvents();
    EXPECT_TRUE(shown(u"ripping-all-together"_s)->property("chosen").toBool());
    EXPECT_FALSE(shown(u"ripping-per-pack"_s)->property("chosen").toBool());
    EXPECT_TRUE(basisLines().isEmpty());
    // The next price goes in all together.
    type(u"10"_s);
    // A basis line without "m" means all together. The price took the mode chosen before there was
    // any basis.
    EXPECT_EQ(basisLines(), QStringList {u"{\"op\":\"basis\",\"v\":10.0}"_s});
    EXPECT_EQ(shown(u"ripping-packs-line"_s), nullptr);
    // Per pack again, the same amount in a new line, and the line that multiplies it by the packs.
    screen->state()._setPerPack(true);
    test::pumpEvents();
    EXPECT_EQ(basisLines(),
        (QStringList {u"{\"op\":\"basis\",\"v\":10.0}"_s, u"{\"op\":\"basis\",\"v\":10.0,\"m\":\"pp\"}"_s}));
    // The amount stays 10.0 in the journal and is multiplied only for display: two packs at $10.00
    // give $20.00.
    EXPECT_EQ(text(u"ripping-packs-line"_s), u"x 2 packs = $20.00"_s);
}

TEST_F(RippingScreenTest, NextPackAndTheStripChipWaitForACardInTheOpenPack)
{
    show();
    RipStrip strip(rip);
    // A fresh session: the strip takes no space, the button is off.
    EXPECT_TRUE(strip.isHidden());
    EXPECT_FALSE(shown<QAbstractButton>(u"ripping-next-pack"_s)->isEnabled());
    EXPECT_EQ(text(u"ripping-empty"_s).left(19), u"Nothing pulled yet."_s);
    scan(pulled(u"a"_s, 3.0));
    EXPECT_TRUE(shown<QAbstractButton>(u"ripping-next-pack"_s)->isEnabled());
    EXPECT_TRUE(strip.isHidden()) << "a card alone is no rip yet";
    test::run(rip.nextPack());
    test::pumpEvents();
    EXPECT_FALSE(strip.isHidden());
    EXPECT_EQ(strip.shownState().pack, u"PACK 2"_s);
    EXPECT_EQ(strip.chip(), nullptr);
    // The new pack is empty, so the button is off again and the strip has no chip, although the
    // session already holds a card. The check is on the open pack alone.
    EXPECT_FALSE(shown<QAbstractButton>(u"ripping-next-pack"_s)->isEnabled());
    scan(pulled(u"b"_s, 1.0));
    EXPECT_NE(strip.chip(), nullptr);

    // A stored price alone starts the strip too.
    RipSession other;
    // The second session gets its own folder, so its basis line does not end up in the fixture's
    // journal.
    auto second = std::make_unique<SessionJournal>(
        [data = dir.path() + u"/other"_s]() -> QCoro::Task<std::optional<QString>> { co_return data; },
        [] { return kNow; });
    QList<ScanEntry> none;
    other.bind(&none, second.get());
    RipStrip fresh(other);
    EXPECT_TRUE(fresh.isHidden());
    other.setCostBasis(5.0, false);
    EXPECT_FALSE(fresh.isHidden());
    // `second` is declared after `other` and so is destroyed before it; the rip has to let go of
    // the journal while it still exists. Draining then finishes the writes before the fixture
    // removes the folder.
    other.unbind(second.get());
    test::run(second->drained());
}

TEST_F(RippingScreenTest, TwoPacksOneOfTwoGamesShowMixedAndTheSingularNote)
{
    show();
    scan(pulled(u"a"_s, 3.0));
    test::run(rip.nextPack());
    scan(pulled(u"b"_s, 2.0));
    scan(pulled(u"c"_s, std::nullopt, u"lorcana"_s));
    // Packs out of view are not built until they are scrolled to, so everything is built here
    // before the packs are searched by name.
    screen->buildAll();
    test::pumpEvents();
    EXPECT_EQ(text(u"ripping-count"_s), u"3 cards pulled  ·  2 packs"_s);
    EXPECT_NE(shown(u"ripping-mixed-notice"_s), nullptr);
    EXPECT_TRUE(text(u"ripping-mixed-text"_s).startsWith(u"Magic and Lorcana are all in the pack you're filling."_s));
    QWidget *second = shown(u"ripping-pack-2"_s);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->findChild<QWidget *>(u"ripping-pack-mixed"_s), nullptr);
    QStringList lines;
    for (QLabel *line : second->findChildren<QLabel *>(u"ripping-row-line"_s))
        lines << line->text();
    // Rows name their game only in a mixed pack; in a pack of one game the line starts with the
    // set.
    EXPECT_EQ(lines, (QStringList {u"Magic · DSK · 12"_s, u"Lorcana · DSK · 12"_s}));
    QWidget *first = shown(u"ripping-pack-1"_s);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->findChild<QLabel *>(u"ripping-pack-game"_s)->text(), u"MAGIC"_s);
    // The per-game counts are 2 packs for Magic and 1 for Lorcana, which is 3 for 2 packs in the
    // view, and this note explains why.
    EXPECT_EQ(text(u"ripping-mixed-note"_s),
        u"1 pack here holds more than one game, so it is counted under each of them — that is why the pack counts "
        u"above can add up to more than 2."_s);
    QStringList games;
    for (QLabel *line : shown(u"ripping-per-game"_s)->findChildren<QLabel *>(u"ripping-game-line"_s))
        games << line->text();
    // Magic has $3.00 and $2.00 over two packs, so $2.50 a pack. Lorcana's only card has no price,
    // which reads as no prices and not as $0.00.
    EXPECT_EQ(
        games, (QStringList {u"2 packs  ·  2 cards  ·  $2.50 a pack"_s, u"1 pack  ·  1 card  ·  no prices yet"_s}));

    // A tap folds a pack; a cleared session opens every pack again.
    QTest::mouseClick(first->findChild<QAbstractButton *>(u"ripping-pack-header"_s), Qt::LeftButton);
    test::pumpEvents();
    // The set holds pack indexes from 0, while the widget names and the titles count from 1.
    EXPECT_TRUE(RippingScreenState::collapsedPacks().contains(0));
    journal->noteClear();
    rows.clear();
    test::pumpEvents();
    // Nothing has notified the rip since the clear, so the rebuild is asked for by hand. It notes
    // the journal's new epoch at its start and empties the collapsed set, which outlives any
    // single tab.
    screen->rebuild();
    EXPECT_TRUE(RippingScreenState::collapsedPacks().isEmpty());
}

TEST(RippingTab, TheBuilderRefusesToStartWithoutTheSealedBoxScan)
{
    // The missing scan is reported when the builder is made, before any tab is asked for. The
    // second check only makes the builder too, and never calls it.
    EXPECT_THROW(ripping_screen::tabBuilder({}), std::invalid_argument);
    ripping_screen::Hooks hooks;
    hooks.openSealedScan = [](QWidget *) { return scanned(std::nullopt); };
    EXPECT_NO_THROW(ripping_screen::tabBuilder(hooks));
}

TEST_F(RippingScreenTest, TheSealedBoxWithoutAPriceAndAfterARestart)
{
    // The scan button is enabled only while the catalogue holds a product, so one is adopted
    // first. The product that the scan returns comes from `nextScan`, not from a lookup in here.
    ASSERT_TRUE(SealedPacks::instance().adopt(
        Json::parse(R"({"asof": 1749900000, "sealed": {"4006381333931": [["mtg", "Play Booster Box", "DSK", 0]]}})")));
    show();
    ASSERT_TRUE(shown<QAbstractButton>(u"ripping-scan-box"_s)->isEnabled());
    nextScan = SealedScanResult {SealedProduct {u"mtg"_s, u"Play Booster Box"_s, u"DSK"_s, std::nullopt, false}, false};
    // Awaited to its end, so the box is set before the first card is scanned and both packs get
    // its stamp. `focusField` is empty because this scan returns a product and no one chooses to
    // type a price.
    test::run(screen->state()._openSealedScan(screen.get(), {}));
    test::pumpEvents();
    EXPECT_EQ(text(u"ripping-sealed-name"_s), u"Play Booster Box"_s);
    EXPECT_EQ(text(u"ripping-sealed-price"_s), u"No market price for this one yet."_s);
    EXPECT_EQ(shown(u"ripping-sealed-box-line"_s), nullptr);
    scan(pulled(u"a"_s, 3.0));
    EXPECT_EQ(shown(u"ripping-sealed-box-line"_s), nullptr) << "no price, no box line";
    test::run(rip.nextPack());
    scan(pulled(u"b"_s, 3.0));

    // A restart: the journal keeps the packs' stamps; the box itself was memory only.
    screen.reset();
    rip.unbind(journal.get());
    // The rip object lives on through this restart, so its box is dropped by hand to match a new
    // process, which would start without one.
    rip._clearSealed();
    // The old journal must have written everything before another one restores from the same
    // folder; otherwise the last rows or stamps could be lacking.
    test::run(journal->drained());
    journal = openJournal();
    BinderStore store([data = dir.path()]() -> QCoro::Task<std::optional<QString>> { co_return data; });
    rows = test::run(journal->restore(store));
    rip.bind(&rows, journal.get());
    test::pumpEvents();
    show();
    screen->buildAll();
    test::pumpEvents();
    // The scan button is back, so no box is held. The product names below can therefore come only
    // from the stamps restored with the packs.
    EXPECT_NE(shown(u"ripping-scan-box"_s), nullptr);
    for (const QString &pack : {u"ripping-pack-1"_s, u"ripping-pack-2"_s}) {
        QWidget *item = shown(pack);
        ASSERT_NE(item, nullptr) << pack.toStdString();
        QLabel *product = item->findChild<QLabel *>(u"ripping-pack-product"_s);
        ASSERT_NE(product, nullptr) << pack.toStdString();
        EXPECT_EQ(product->text(), u"Play Booster Box"_s);
    }
}

TEST_F(RippingScreenTest, AFocusedPriceFieldIsNeverOverwritten)
{
    show();
    // A widget has the keyboard focus only in an active window, and activation takes effect some
    // time later, hence the wait of up to two seconds.
    screen->activateWindow();
    screen->priceField()->setFocus();
    ASSERT_TRUE(test::waitUntilQt([&] { return screen->priceField()->hasFocus(); }, 2000));
    QTest::keyClicks(screen->priceField(), u"4"_s);
    // Another part of the program stores a basis while the user types.
    rip.setCostBasis(9.0, false);
    test::pumpEvents();
    EXPECT_EQ(screen->priceField()->text(), u"4"_s);
    // Leaving the field commits what was typed.
    screen->priceField()->clearFocus();
    test::pumpEvents();
    // The typed 4 replaces the 9 stored in the meantime: leaving the field commits its text, and
    // only then is the field free to be rewritten with two decimals.
    EXPECT_EQ(rip.basis(), 4.0);
    EXPECT_EQ(screen->priceField()->text(), u"4.00"_s);
}

TEST_F(RippingScreenTest, OnlyThePacksInViewAreBuiltEvenAfterTwoRebuildsInOneTurn)
{
    for (int p = 0; p < 12; ++p) {
        for (int r = 0; r < 10; ++r) {
            const ScanEntry row = pulled(u"p"_s + QString::number(p) + u"r"_s + QString::number(r), 1.0);
            rows.prepend(row);
            journal->noteAdd(row);
        }
        // No next pack after the last one; it would leave an open pack with no cards, and the
        // count of packs would no longer be 12.
        if (p + 1 < 12) {
            ASSERT_TRUE(test::run(rip.nextPack()));
        }
    }
    show();
    ASSERT_EQ(rip.view().packs.size(), 12);
    const int shownAtFirst = screen->builtItems();
    EXPECT_LT(shownAtFirst, 8);
    // Two notifies before the loop turns: the second set of items is placed like the first.
    rip.notifyListeners();
    rip.notifyListeners();
    test::pumpEvents();
    // The same number as before the two notifies. Items not yet laid out could all seem to be in
    // view, and then every pack would be built at once.
    EXPECT_EQ(screen->builtItems(), shownAtFirst);
    screen->buildAll();
    // Twelve packs and one more, since builtItems() counts the header too.
    EXPECT_EQ(screen->builtItems(), 13);
}

// The packs come a turn after the header: what the rip says by then is what they show, and a tab gone
// before that turn leaves nothing behind.
TEST_F(RippingScreenTest, ThePacksFollowTheHeaderWithTheRipAsItIsThen)
{
    scan(pulled(u"a"_s, 3.0));
    test::run(rip.nextPack());
    // show() is not used here because it pumps events; without a pump, the test sees the tab as it
    // is before the list's first turn.
    screen = std::make_unique<RippingScreen>(rip, SealedPacks::instance(), hooks());
    screen->resize(900, 1400);
    screen->show();
    // The header is there as soon as the tab is made, with no turn of the loop.
    EXPECT_NE(text(u"ripping-count"_s), u"<none>"_s);
    EXPECT_EQ(shown(u"ripping-pack-1"_s), nullptr);
    // A row scanned before the list's turn: the second pack is there with it.
    rows.prepend(pulled(u"b"_s, 2.0));
    journal->noteAdd(rows.first());
    rip.notifyListeners();
    ASSERT_TRUE(test::waitUntilQt([&] { return !screen->building(); }, 5000));
    ASSERT_NE(shown(u"ripping-pack-2"_s), nullptr);
    const std::vector<QWidget *> open = screen->packRows(shown(u"ripping-pack-2"_s));
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0]->findChild<QLabel *>(u"ripping-row-name"_s)->text(), u"Card b"_s);
    EXPECT_EQ(screen->packRows(shown(u"ripping-pack-1"_s)).size(), 1u);

    // Closed before its list came.
    screen = std::make_unique<RippingScreen>(rip, SealedPacks::instance(), hooks());
    screen->show();
    // The tab is gone with its first turn still queued. The pump then runs whatever is left in the
    // queue, and the scan notifies the rip, which must no longer reach the destroyed listener.
    screen.reset();
    test::pumpEvents();
    scan(pulled(u"c"_s, 1.0));
}

// A rebuild keeps the widgets of the rows that look the same: whatever changed between two rebuilds,
// each pack shows exactly its rows, in order, with their texts, and nothing of the rows before.
struct ReuseCase {
    const char *name;
    // Takes the base fixture because RippingReuseTest is declared further down and needs this
    // struct first. A case that uses the helpers of the derived fixture casts to it, which holds
    // because the suite runs only on that fixture.
    std::function<void(RippingScreenTest &)> change;
    // The expected rows from top to bottom. An empty list stands for a folded pack as well as for
    // one that is not there.
    QStringList pack1;
    QStringList pack2;
    // Rows (by name) that keep the widget they had.
    QStringList kept;
};

class RippingReuseTest : public RippingScreenTest, public ::testing::WithParamInterface<ReuseCase> {
public:
    void settle()
    {
        test::pumpEvents();
        // Building is cut into short slices over several turns, so one pump may not finish it. A
        // failed assertion here leaves only this helper and not the test that called it.
        ASSERT_TRUE(test::waitUntilQt([&] { return !screen->building(); }, 5000));
    }
    // The pack's rows as shown, each "name | line | price"; empty for no such pack.
    QStringList rowsOf(const QString &pack) const
    {
        QStringList out;
        QWidget *item = shown(pack);
        if (!item)
            return out;
        for (QWidget *row : screen->packRows(item)) {
            QStringList parts;
            for (const QString &name : {u"ripping-row-name"_s, u"ripping-row-line"_s, u"ripping-row-price"_s})
                parts << row->findChild<QLabel *>(name)->text();
            out << parts.join(u" | "_s);
        }
        return out;
    }
    // The rows in the pack's panel as laid out, a rule between two; a row out of place or two rules
    // in a row give an empty list and a failure.
    std::vector<QWidget *> laidOut(const QString &pack) const
    {
        std::vector<QWidget *> out;
        QWidget *item = shown(pack);
        QWidget *panel = item ? item->findChild<QWidget *>(u"ripping-pack-panel"_s) : nullptr;
        if (!panel)
            return out;
        QLayout *rows = panel->layout();
        for (int i = 0; i < rows->count(); ++i) {
            QWidget *w = rows->itemAt(i)->widget();
            const bool row = w && w->objectName() == u"ripping-row"_s;
            // Even places hold rows and odd places hold rules: two rows make row, rule, row at 0,
            // 1 and 2. A mismatch reports a failure, which does not stop the function, so it
            // returns at once with nothing.
            if (row != (i % 2 == 0)) {
                ADD_FAILURE() << pack.toStdString() << ": item " << i << " is not what belongs there";
                return {};
            }
            if (row)
                out.push_back(w);
        }
        return out;
    }
    // Every row widget left under the pack, shown or not.
    qsizetype widgetsUnder(const QString &pack) const
    {
        QWidget *item = shown(pack);
        return item ? item->findChildren<QWidget *>(u"ripping-row"_s).size() : 0;
    }
    QHash<QString, QPointer<QWidget>> rowWidgets() const
    {
        // QPointer turns null when its widget is destroyed, so a new widget that happens to get
        // the old address can't pass for the kept one. Rows are keyed by name, so of two rows with
        // the same name only the later one is held.
        QHash<QString, QPointer<QWidget>> out;
        for (const QString &pack : {u"ripping-pack-1"_s, u"ripping-pack-2"_s})
            if (QWidget *item = shown(pack))
                for (QWidget *row : screen->packRows(item))
                    out.insert(row->findChild<QLabel *>(u"ripping-row-name"_s)->text(), row);
        return out;
    }
    void remove(const QString &name)
    {
        // Takes out the first row of that name only, and stops, as the positions after it have
        // moved.
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (rows[i].result.name() == name) {
                const ScanEntry row = rows.takeAt(i);
                journal->noteRemove(row);
                break;
            }
        }
        rip.notifyListeners();
    }
    void reprice(const QString &name, double usd)
    {
        // Every row of the name gets the new price, each with its own journal update; one notify
        // at the end covers them all.
        for (ScanEntry &row : rows) {
            if (row.result.name() == name) {
                row.prices.insert(u"usd"_s, usd);
                journal->noteUpdate(row);
            }
        }
        rip.notifyListeners();
    }
};

TEST_P(RippingReuseTest, EachPackShowsExactlyItsRows)
{
    const ReuseCase &c = GetParam();
    show();
    // The four rows give each pack two, with distinct names. Card d has no price, so the rebuilds
    // cover a row with a dash too.
    scan(pulled(u"a"_s, 3.0));
    scan(pulled(u"b"_s, 1.0));
    test::run(rip.nextPack());
    scan(pulled(u"c"_s, 2.0));
    scan(pulled(u"d"_s, std::nullopt));
    settle();
    ASSERT_EQ(rowsOf(u"ripping-pack-2"_s).size(), 2);
    // Taken once the list is fully built; a pack still waiting would have no widgets to compare
    // with later.
    const QHash<QString, QPointer<QWidget>> before = rowWidgets();

    c.change(*this);
    test::pumpEvents();
    settle();
    EXPECT_EQ(rowsOf(u"ripping-pack-1"_s), c.pack1);
    EXPECT_EQ(rowsOf(u"ripping-pack-2"_s), c.pack2);
    EXPECT_EQ(widgetsUnder(u"ripping-pack-1"_s), c.pack1.size());
    EXPECT_EQ(widgetsUnder(u"ripping-pack-2"_s), c.pack2.size());
    for (const QString &pack : {u"ripping-pack-1"_s, u"ripping-pack-2"_s}) {
        if (QWidget *item = shown(pack)) {
            // Compares the widgets themselves: packRows() tells the order the screen keeps,
            // laidOut() the order in the panel, and a reused row must be moved in both.
            EXPECT_EQ(laidOut(pack), screen->packRows(item)) << pack.toStdString() << " is laid out in another order";
        }
    }
    const QHash<QString, QPointer<QWidget>> after = rowWidgets();
    for (const QString &name : c.kept) {
        // Asserted first because value() gives a null pointer for a missing name, and two nulls
        // would compare as equal.
        ASSERT_TRUE(after.contains(name)) << name.toStdString();
        EXPECT_EQ(after.value(name), before.value(name)) << name.toStdString() << " was made again";
    }
}

// Rows are expected by price, highest first, with unpriced ones last, and not in the order they
// were scanned.
const QString kA = u"Card a | DSK · 12 | $3.00"_s;
const QString kB = u"Card b | DSK · 12 | $1.00"_s;
const QString kC = u"Card c | DSK · 12 | $2.00"_s;
const QString kD = u"Card d | DSK · 12 | —"_s;

// Some examples of the order: Card e at $2.50 goes above Card c at $2.00, and Card a repriced to
// $0.50 drops below Card b at $1.00. A row whose text changes is not listed as kept, so Card c and
// Card d are left out when a second game adds "Magic" to their lines. Card c is also left out when
// a like row joins it, as the name no longer picks one widget.
INSTANTIATE_TEST_SUITE_P(Rebuilds, RippingReuseTest,
    ::testing::Values(ReuseCase {"nothing_changed", [](RippingScreenTest &t) { t.rip.notifyListeners(); }, {kA, kB},
                          {kC, kD}, {u"Card a"_s, u"Card b"_s, u"Card c"_s, u"Card d"_s}},
        ReuseCase {"a_row_added_between_two", [](RippingScreenTest &t) { t.scan(pulled(u"e"_s, 2.5)); }, {kA, kB},
            {u"Card e | DSK · 12 | $2.50"_s, kC, kD}, {u"Card a"_s, u"Card b"_s, u"Card c"_s, u"Card d"_s}},
        ReuseCase {"a_like_row_added", [](RippingScreenTest &t) { t.scan(pulled(u"c"_s, 2.0)); }, {kA, kB},
            {kC, kC, kD}, {u"Card a"_s, u"Card b"_s, u"Card d"_s}},
        ReuseCase {"a_row_removed",
            [](RippingScreenTest &t) { static_cast<RippingReuseTest &>(t).remove(u"Card b"_s); }, {kA}, {kC, kD},
            {u"Card a"_s, u"Card c"_s, u"Card d"_s}},
        ReuseCase {"the_last_row_of_a_pack_removed",
            [](RippingScreenTest &t) {
                // Both rows go before the loop turns again, so the pack empties without a pump
                // between its two rebuild requests.
                auto &r = static_cast<RippingReuseTest &>(t);
                r.remove(u"Card a"_s);
                r.remove(u"Card b"_s);
            },
            // The open pack is now the only one, numbered 1.
            {kC, kD}, {}, {u"Card c"_s, u"Card d"_s}},
        ReuseCase {"a_price_changed",
            [](RippingScreenTest &t) { static_cast<RippingReuseTest &>(t).reprice(u"Card a"_s, 0.5); },
            {kB, u"Card a | DSK · 12 | $0.50"_s}, {kC, kD}, {u"Card b"_s, u"Card c"_s, u"Card d"_s}},
        ReuseCase {"a_pack_closed",
            [](RippingScreenTest &t) {
                // A real click on the header, so the whole path from the button to the shared
                // collapsed set is used. The folded pack stays in the list but must hold no row
                // widgets at all.
                QTest::mouseClick(t.shown(u"ripping-pack-1"_s)->findChild<QAbstractButton *>(u"ripping-pack-header"_s),
                    Qt::LeftButton);
            },
            {}, {kC, kD}, {u"Card c"_s, u"Card d"_s}},
        ReuseCase {"a_second_game_in_the_open_pack",
            [](RippingScreenTest &t) { t.scan(pulled(u"f"_s, std::nullopt, u"lorcana"_s)); }, {kA, kB},
            {u"Card c | Magic · DSK · 12 | $2.00"_s, u"Card d | Magic · DSK · 12 | —"_s,
                u"Card f | Lorcana · DSK · 12 | —"_s},
            {u"Card a"_s, u"Card b"_s}},
        ReuseCase {"the_session_cleared",
            [](RippingScreenTest &t) {
                // The journal is told first, then the rows it described are dropped, and only then
                // is the rip notified, so the rebuild finds both empty.
                t.journal->noteClear();
                t.rows.clear();
                t.rip.notifyListeners();
            },
            {}, {}, {}}),
    [](const ::testing::TestParamInfo<ReuseCase> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tandrel
