// The singles selling mode over a host whose questions and filing the test answers: which rows are
// asked and in what order, what two saves file, the stop question and a filing that fails halfway.
#include "app/stage/scan_app_singles.h"

#include "app/model/card/model.h"
#include "app/platform/core/completion.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <deque>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Drives the singles mode through a fake page whose hooks record each call and whose sold-price
// questions stay open until a test answers them. scan() puts a row on top and enqueues it,
// answer() resolves the oldest open question, and _saveSingles() hands its rows to a filing hook
// that succeeds unless the test replaces it. Tests then compare the recorded names, prices, costs,
// toasts and log lines with what they expect. Rows get no sequence number from this helper, so
// tests look it up by name with seqOf().
ScanEntry card(const QString &name, std::optional<double> price = std::nullopt, int qty = 1)
{
    CardResult result(name, u"S"_s, u"Set"_s, u"1"_s, name, {}, u"mtg:"_s + name, std::nullopt, std::nullopt);
    ScanEntry row(result, ScanEntry::Named {.finishRows = {}, .game = u"mtg"_s, .qty = qty});
    row.prices.insert(u"usd"_s, price);
    return row;
}

// What one call of the fileSingles hook was given, with the names in the order they arrived.
struct Filed {
    QStringList names;
    std::optional<double> cost;
    QHash<qint64, QList<double>> sold;
};

// A page with a session list, the questions held until the test answers them, and a filing that
// answers what the test says.
struct Page {
    QList<ScanEntry> rows;
    bool mounted = true;
    QStringList toasts, log, asked, confirms;
    // Two levels of "none" matter here: an empty outer value is a cancelled start, while a
    // CostAnswer holding no cost starts the mode without one.
    std::optional<ScanAppDesktopSingles::CostAnswer> costAnswer = ScanAppDesktopSingles::CostAnswer {40.0};
    // Open sold-price questions, oldest at the front. answer() resolves the copy stored here, and
    // that releases the coroutine waiting on the other copy.
    std::deque<Completion<std::optional<double>>> sold;
    bool confirmAnswer = true;
    QList<Filed> filed;
    // The filing's answer for the rows it is given; empty: all filed, the cost with them.
    std::function<RipFilingResult(const QList<ScanEntry> &, std::optional<double>)> filing;
    int rebuilds = 0;
    std::unique_ptr<ScanAppDesktopSingles> singles;

    Page()
    {
        ScanAppDesktopSingles::Host h;
        h.rows = [this] { return rows; };
        h.mounted = [this] { return mounted; };
        h.toast = [this](const QString &t) { toasts << t; };
        h.log = [this](const QString &l) { log << l; };
        h.askSinglesCost
            = [this]() -> QCoro::Task<std::optional<ScanAppDesktopSingles::CostAnswer>> { co_return costAnswer; };
        h.askSoldPrice = [this](QString name, QString label) -> QCoro::Task<std::optional<double>> {
            // This outer lambda isn't a coroutine, so the question is recorded as soon as the hook
            // is called, before anything waits.
            asked << name + u"  ·  TCG "_s + label;
            Completion<std::optional<double>> answer;
            sold.push_back(answer);
            // The completion is passed as a parameter and not captured: parameters are kept in the
            // coroutine frame, while captures would die with this temporary lambda.
            return [](Completion<std::optional<double>> c) -> QCoro::Task<std::optional<double>> {
                co_return co_await c;
            }(answer);
        };
        h.confirm = [this](QString title, QString message, QString action) -> QCoro::Task<bool> {
            confirms << title + u'|' + message + u'|' + action;
            return [](bool yes) -> QCoro::Task<bool> { co_return yes; }(confirmAnswer);
        };
        h.fileSingles = [this](QList<ScanEntry> list, QString name, std::optional<double> cost,
                            QHash<qint64, QList<double>> prices) -> QCoro::Task<RipFilingResult> {
            QStringList names;
            for (const ScanEntry &r : list)
                names << r.result.name();
            filed.append({names, cost, prices});
            RipFilingResult result;
            if (filing) {
                result = filing(list, cost);
            } else {
                result.ok = true;
                for (const ScanEntry &r : list)
                    result.filedRows << r.seq;
                result.costFiled = cost.has_value();
            }
            result.binders << name;
            return [](RipFilingResult r) -> QCoro::Task<RipFilingResult> { co_return r; }(result);
        };
        h.rebuild = [this] { ++rebuilds; };
        // A fixed clock keeps the binder name independent of the day the tests run.
        h.now = [] { return QDateTime(QDate(2026, 12, 14), QTime(9, 5)); };
        singles = std::make_unique<ScanAppDesktopSingles>(std::move(h));
    }
    // A commit puts the row on top, then the queue runs after it.
    void scan(const ScanEntry &row)
    {
        rows.prepend(row);
        singles->_singlesEnqueue();
    }
    void answer(std::optional<double> price)
    {
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_FALSE(sold.empty());
        Completion<std::optional<double>> next = sold.front();
        // Removed before it is resolved, because the resumed drain may push the next question onto
        // the same deque.
        sold.pop_front();
        next.resolve(price);
        QCoreApplication::processEvents();
    }
    qint64 seqOf(const QString &name) const
    {
        for (const ScanEntry &r : rows)
            if (r.result.name() == name)
                return r.seq;
        return -1;
    }
};

// Four quick scans lead to three questions, as the drain asks one at a time and looks each row up
// again when its turn comes.
TEST(SinglesMode, QuickScansAreAskedOldestFirstOnceEachAndEarlierOrRemovedRowsNever)
{
    Page page;
    page.rows = {card(u"Before"_s, 3.0)};
    test::run(page.singles->_toggleSingles());
    ASSERT_TRUE(page.singles->singlesOn());
    EXPECT_EQ(page.log.last(), u"singles on (cost 40)"_s);
    EXPECT_FALSE(page.singles->_isSinglesRow(page.seqOf(u"Before"_s)));

    // Three scans while the first question is open, and one removed before its turn.
    page.scan(card(u"One"_s, 1.25));
    page.scan(card(u"Two"_s));
    page.scan(card(u"Gone"_s));
    page.scan(card(u"Three"_s));
    // "Gone" is already queued here, so the drain has to skip it by itself; that is why three
    // answers are enough.
    page.rows.removeIf([](const ScanEntry &r) { return r.result.name() == u"Gone"_s; });
    EXPECT_EQ(page.asked, QStringList({u"One  ·  TCG $1.25"_s}));
    page.answer(5.0);
    // "Two" is answered as not sold: it gets no price but still counts as an unsaved single.
    page.answer(std::nullopt);
    page.answer(2.0);
    EXPECT_EQ(page.asked, QStringList({u"One  ·  TCG $1.25"_s, u"Two  ·  TCG —"_s, u"Three  ·  TCG —"_s}));
    EXPECT_TRUE(page.sold.empty());
    // Nothing new was scanned, so this call finds the three remaining singles already marked as
    // queued.
    page.singles->_singlesEnqueue();
    EXPECT_EQ(page.asked.size(), 3) << "each row is asked once";

    EXPECT_EQ(page.singles->soldPrice(page.seqOf(u"One"_s)), 5.0);
    EXPECT_EQ(page.singles->soldPrice(page.seqOf(u"Two"_s)), std::nullopt);
    EXPECT_EQ(page.singles->unsavedCount(), 3);
    // Sold is 5 + 2 = 7. Market is 1.25 from "One" alone, since "Two" and "Three" have no price
    // and the 3.0 of "Before" lies in the baseline.
    const SinglesTotals totals = page.singles->_singlesTotals();
    EXPECT_EQ(totals.cards, 3);
    EXPECT_DOUBLE_EQ(totals.sold, 7.0);
    EXPECT_DOUBLE_EQ(totals.market, 1.25);
}

TEST(SinglesMode, TwoSavesPutTheCostOnTheFirstAndTheSecondHoldsOnlyLaterRows)
{
    Page page;
    page.rows = {card(u"Before"_s)};
    test::run(page.singles->_toggleSingles());
    // A quantity of 3 at 2.0 makes the market total 6.0, and with one "B" the card count is 4. The
    // sold price of 10.0 is counted once for the row, not per copy.
    page.scan(card(u"A"_s, 2.0, 3));
    page.answer(10.0);
    page.scan(card(u"B"_s));
    page.answer(std::nullopt);
    EXPECT_DOUBLE_EQ(page.singles->_singlesTotals().sold, 10.0);
    EXPECT_DOUBLE_EQ(page.singles->_singlesTotals().market, 6.0);
    EXPECT_EQ(page.singles->_singlesTotals().cards, 4);
    test::run(page.singles->_saveSingles());
    page.scan(card(u"C"_s));
    page.answer(1.0);
    test::run(page.singles->_saveSingles());
    // Every single is saved by now, so this third save only shows the toast and doesn't reach the
    // filing hook.
    test::run(page.singles->_saveSingles());

    ASSERT_EQ(page.filed.size(), 2);
    // Filing keeps the list order, newest first, unlike the questions, which go oldest first.
    EXPECT_EQ(page.filed[0].names, QStringList({u"B"_s, u"A"_s}));
    EXPECT_EQ(page.filed[0].cost, 40.0);
    // "B" was not sold, so it is filed without an entry in the price hash.
    EXPECT_EQ(page.filed[0].sold, (QHash<qint64, QList<double>> {{page.seqOf(u"A"_s), {10.0}}}));
    EXPECT_EQ(page.filed[1].names, QStringList({u"C"_s}));
    EXPECT_EQ(page.filed[1].cost, std::nullopt);
    EXPECT_EQ(page.toasts, QStringList({u"No singles to save yet"_s}));
    // The saved rows keep their sold prices and still count in the band.
    EXPECT_EQ(page.singles->_singlesTotals().soldCount, 2);
}

// Covers a declined stop, a confirmed one, and a stop with nothing unsaved, which must not ask at
// all. The scan counts 2 and 1 also check the plural and singular wording.
TEST(SinglesMode, StoppingAsksWhileCardsAreUnsaved)
{
    const struct {
        int scans;
        bool confirm;
        QString message;
        bool stillOn;
    } cases[] = {
        {2, false, u"2 cards are not saved to a binder yet; the sold prices are dropped. The cards stay in the list."_s,
            true},
        {1, true, u"1 card is not saved to a binder yet; the sold prices are dropped. The cards stay in the list."_s,
            false},
        {0, false, QString(), false},
    };
    for (const auto &c : cases) {
        Page page;
        page.confirmAnswer = c.confirm;
        test::run(page.singles->_toggleSingles());
        for (int i = 0; i < c.scans; ++i) {
            page.scan(card(u"Card "_s + QString::number(i)));
            // Answered as not sold, which shows that unsaved cards bring up the stop question even
            // without a price to lose.
            page.answer(std::nullopt);
        }
        test::run(page.singles->_toggleSingles());
        EXPECT_EQ(page.singles->singlesOn(), c.stillOn) << c.scans;
        EXPECT_EQ(page.confirms,
            c.message.isEmpty() ? QStringList() : QStringList({u"Stop selling singles?|"_s + c.message + u"|Stop"_s}));
        if (!c.stillOn) {
            EXPECT_EQ(page.log.last(), u"singles off"_s);
        }
    }
}

// The first save reports only "A" as filed, so the second must offer "B" alone. That holds because
// rows are marked saved from filedRows, whatever the overall result says.
TEST(SinglesMode, AFilingThatFailsHalfwayNeverFilesItsSavedRowsAgain)
{
    Page page;
    page.costAnswer = ScanAppDesktopSingles::CostAnswer {std::nullopt};
    test::run(page.singles->_toggleSingles());
    EXPECT_EQ(page.log.last(), u"singles on (cost not entered)"_s);
    page.scan(card(u"A"_s));
    page.answer(std::nullopt);
    page.scan(card(u"B"_s));
    page.answer(std::nullopt);
    // The first binder (A) was saved, the second (B) was not.
    const qint64 a = page.seqOf(u"A"_s);
    page.filing = [a](const QList<ScanEntry> &, std::optional<double>) {
        // Here ok isn't set; only the list of filed rows tells the mode what was saved.
        RipFilingResult r;
        r.filedRows = {a};
        return r;
    };
    test::run(page.singles->_saveSingles());
    EXPECT_EQ(page.singles->unsavedCount(), 1);
    // An empty function brings back the default answer, which files every row it is given.
    page.filing = {};
    test::run(page.singles->_saveSingles());
    ASSERT_EQ(page.filed.size(), 2);
    EXPECT_EQ(page.filed[1].names, QStringList({u"B"_s}));
    EXPECT_EQ(page.singles->unsavedCount(), 0);

    // The cost is none when it was never entered, and a cancelled start changes nothing.
    Page other;
    other.costAnswer = std::nullopt;
    test::run(other.singles->_toggleSingles());
    EXPECT_FALSE(other.singles->singlesOn());
}

// A default Host leaves every hook empty. The test covers that case only, not a host with a single
// hook missing.
TEST(SinglesMode, AMissingHookIsRefusedAtConstruction)
{
    ScanAppDesktopSingles::Host empty;
    EXPECT_THROW(ScanAppDesktopSingles {empty}, std::invalid_argument);
}

}  // namespace
}  // namespace tandrel
