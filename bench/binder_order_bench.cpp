// The binder page's ordering over one binder of 100k rows (nameless, graded and slab rows, groups):
// the resolver, the row filter, the stacks, their facts, the shelves and the set facts under each first
// sort key, fresh and warm, in microseconds per row; a whole fresh view per first key; what a price
// bump under Name re-stacks; and the peak memory. With a first key's word and a count after the rows,
// only that fresh view, that many times, for a profiler.
#include "app/binders/ops/binder_prices.h"
#include "app/binders/order/binder_order_view.h"
#include "app/binders/order/binder_rarity.h"
#include "app/binders/order/binder_sets.h"
#include "app/binders/order/binder_shelves.h"
#include "app/binders/order/binder_stacks.h"
#include "app/binders/rules/collection_lines.h"
#include "app/index/search_core.h"
#include "bench/resident_memory.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

using namespace Qt::Literals::StringLiterals;
using namespace tandrel;

namespace {

// Both the row filter and the views are handed this one function, so the timed searches fold text
// the way the search core does.
QString benchFold(const QString &text)
{
    return search_core::searchFold(text);
}

// Everything in a row is worked out from its index, with no random input, so two runs of the same
// size time the same binder. Names come from r / 4, so rows 0 to 3 are all "Card 0", and past
// 100,000 rows the names start over.
std::shared_ptr<Binder> makeBinder(int rows)
{
    // This array and the next run in parallel and one index, r % 12, reads both, so a set added
    // here needs its name at the same place below and a new modulus.
    static const QString sets[] = {u"dmu"_s, u"bro"_s, u"one"_s, u"mom"_s, u"woe"_s, u"lci"_s, u"mkm"_s, u"otj"_s,
        u"blb"_s, u"dsk"_s, u"fdn"_s, u"dft"_s};
    static const QString names[] = {u"Dominaria United"_s, u"The Brothers' War"_s, u"Phyrexia: All Will Be One"_s,
        u"March of the Machine"_s, u"Wilds of Eldraine"_s, u"The Lost Caverns of Ixalan"_s,
        u"Murders at Karlov Manor"_s, u"Outlaws of Thunder Junction"_s, u"Bloomburrow"_s,
        u"Duskmourn: House of Horror"_s, u"Foundations"_s, u"Aetherdrift"_s};
    BinderInit init;
    init.entries.reserve(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        const int s = r % 12;
        BinderEntryInit row;
        row.qty = 1 + r % 3;
        // Scatters the times so that they don't follow row order: row 1 gets offset 37, while row
        // 2703 gives 100,011, which wraps to 8.
        row.addedAt = 1'700'000'000'000 + r * 37 % 100'003;
        // Rows 7, 27, 47 and so on are graded, from 8 to 10: row 7 gets 9, row 27 gets 8, row 47
        // gets 10.
        if (r % 20 == 7) {
            row.gradeCo = u"psa"_s;
            row.grade = QString::number(8 + r % 3);
        }
        // Every ninth row carries a value of its own, from 100 to 599 cents; row 9 gets 109.
        if (r % 9 == 0) {
            row.yourValueCents = 100 + r % 500;
            row.yourValueAt = 1;
        }
        // A name shared by ~4 prints, so name stacks hold several rows.
        const QString name = u"Card "_s + QString::number(r / 4 % 25'000);
        // The set code stays when the name is left empty. As 5 and 12 share no factor, each set
        // ends up with both named and nameless rows.
        const QString setName = r % 5 == 0 ? QString() : names[s];
        // Slab rows end in 3 and graded rows end in 7, so no row is both.
        const QString game = r % 50 == 3 ? u"slab"_s : u"mtg"_s;
        const QString id = u"id"_s + QString::number(r);
        // Collector numbers repeat every 300 rows, and each 13th row gets a letter: row 13 is
        // "13a". Each fourth row has no price; the others run from 0.25 to 99.75, so a price of
        // zero never occurs.
        init.entries.push_back(std::make_shared<BinderEntry>(
            CardResult(name, sets[s], setName, QString::number(r % 300) + (r % 13 == 0 ? u"a"_s : QString()), id, {},
                u"binder"_s, std::nullopt, std::nullopt),
            game, r % 4 == 0 ? std::optional<double>() : std::optional<double>(0.25 * (r % 400)), row));
    }
    auto binder = std::make_shared<Binder>(u"big"_s, u"Big"_s, init);
    // Group g takes one copy of rows g, g + 97, g + 194 and so on. With g below 97 no row falls in
    // two groups, and 100,000 rows give each group 1,031 of them. One copy is always there to
    // take, since quantities start at 1.
    for (int g = 0; g < 10; ++g) {
        const auto group = binder->createGroup(u"Deck "_s + QString::number(g));
        PickMap picks;
        for (int r = g; r < rows; r += 97)
            picks.emplace_back(binder->entries()[static_cast<size_t>(r)], 1);
        if (group)
            binder->addCopies(*group, picks);
    }
    return binder;
}

// Runs from its construction and is never restarted, so the place where one is declared decides
// what gets timed.
struct Clock {
    QElapsedTimer t;
    Clock() { t.start(); }
    // Callers pass the binder's full row count even for steps that work on stacks or shelves, so
    // the figures can be added up: 300 ms over 100,000 rows is 3 us.
    double usPerRow(qsizetype rows) const
    {
        return static_cast<double>(t.nsecsElapsed()) / 1e3 / static_cast<double>(rows);
    }
};

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The row count has to be a positive number, because each figure is divided by it.
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100'000;
    // Stands in for real rarity data by taking the length of the collector number: "5" is
    // uncommon, "45" rare, "299" mythic and "104a" special. No generated number is empty, so
    // "common" doesn't come up.
    binder_rarity::setMagicRarityLookup([](const QString &, const QString &cn) -> std::optional<QString> {
        static const QString ladder[] = {u"common"_s, u"uncommon"_s, u"rare"_s, u"mythic"_s, u"special"_s};
        return ladder[cn.size() % 5];
    });
    // Read before the binder exists, so that its rows count in the difference printed at the end.
    const qint64 before = bench::residentBytes();
    auto binder = makeBinder(rows);
    const BinderRows &all = binder->entries();
    const qsizetype n = static_cast<qsizetype>(all.size());
    std::printf("binder_order: %lld rows, %zu groups\n", static_cast<long long>(n), binder->groups().size());
    // With a first key's word and a count, only that fresh view, that many times (for a profiler).
    if (argc > 3) {
        const auto only = collection_screen::binderSortNamed(QString::fromUtf8(argv[2]));
        if (!only) {
            std::fprintf(stderr, "binder_order: no sort key named %s\n", argv[2]);
            return 1;
        }
        // The view is made inside the loop, so no round can reuse what an earlier one worked out.
        // It is destroyed after the time is read, which keeps its teardown out of the figure.
        for (int i = 0, times = std::atoi(argv[3]); i < times; ++i) {
            Clock clock;
            BinderOrderView view(*binder, benchFold);
            view.refresh({{{*only, false}}, QString(), nullptr, 0});
            (void)binder_sets::binderSetFacts(all, view.resolver());
            std::printf("binder_order: fresh view, first %s %.3f us/row\n", argv[2], clock.usPerRow(n));
        }
        return 0;
    }

    // Both passes run the same code and build a new resolver; "warm" means only that the process
    // has done the work once already.
    for (const char *pass : {"fresh", "warm"}) {
        Clock resolverClock;
        const BinderShelfResolver resolver(all);
        const double resolverUs = resolverClock.usPerRow(n);
        const QSet<QString> hidden {u"bloomburrow"_s, u"foundations"_s};
        Clock filterClock;
        // The filtered rows are only counted. The stacks below are built from all rows, so their
        // figures don't depend on this search.
        const BinderRows shown = binder_sets::filterBinderRows(all, u"card 1"_s, hidden, resolver, benchFold);
        const double filterUs = filterClock.usPerRow(n);
        Clock factsClock;
        const auto facts = binder_sets::binderSetFacts(all, resolver);
        const double factsUs = factsClock.usPerRow(n);
        std::printf("binder_order: %s resolver %.3f us/row, filter %.3f us/row (%zu pass), set facts %.3f us/row "
                    "(%zu sets)\n",
            pass, resolverUs, filterUs, shown.size(), factsUs, facts.size());
        // The cast needs the sort keys to be numbered from 0 without gaps.
        for (int f = 0; f < kBinderSortCount; ++f) {
            const auto first = static_cast<BinderSort>(f);
            const BinderSortQueue rest {{BinderSort::name, false}, {BinderSort::price, true}};
            Clock stackClock;
            // The resolver is passed only when this first key and stack mode group by shelf;
            // otherwise the stacks are built with a null one.
            const auto stacks = collection_screen::buildBinderStacks(all, first, binder->stackMode(), false,
                collection_screen::binderStackUsesShelf(first, binder->stackMode()) ? &resolver : nullptr, rest);
            const double stackUs = stackClock.usPerRow(n);
            Clock infoClock;
            // One entry per stack, in the order of the stacks, since the shelf totals below are
            // folded from the two together.
            std::vector<StackInfo> infos;
            infos.reserve(stacks.size());
            for (const BinderRows &stack : stacks)
                infos.push_back(collection_screen::_computeStackInfo(stack, *binder));
            const double infoUs = infoClock.usPerRow(n);
            Clock shelfClock;
            // Rarity has a shelf builder of its own. The time covers building the shelves and
            // folding each one's totals.
            const auto shelves = first == BinderSort::rarity ? collection_screen::binderRarityShelves(stacks)
                                                             : collection_screen::binderShelves(stacks);
            for (const BinderShelf &shelf : shelves)
                (void)collection_screen::_foldShelfTotals(shelf.stacks, infos);
            const double shelfUs = shelfClock.usPerRow(n);
            std::printf("binder_order: %s first %-6s stacks %.3f us/row (%zu stacks), stack infos %.3f us/row, "
                        "shelves %.3f us/row (%zu)\n",
                pass, qPrintable(BinderSortLabel::word(first)), stackUs, stacks.size(), infoUs, shelfUs,
                shelves.size());
        }
    }

    // A whole fresh view per first key: resolver, stacks, infos, shelves and totals, plus the set facts.
    double worst = 0;
    for (int f = 0; f < kBinderSortCount; ++f) {
        const auto first = static_cast<BinderSort>(f);
        Clock clock;
        BinderOrderView view(*binder, benchFold);
        view.refresh({{{first, false}}, QString(), nullptr, 0});
        (void)binder_sets::binderSetFacts(all, view.resolver());
        // Read before the infos and totals are asked for, so the worst figure leaves them out and
        // they are printed as an extra.
        const double us = clock.usPerRow(n);
        worst = std::max(worst, us);
        // The view works a stack's facts out when a tile asks; here every stack's, as a whole list does.
        Clock allInfos;
        (void)view.infos();
        (void)view.totals();
        std::printf("binder_order: fresh view, first %-6s %.3f us/row (every stack's facts and totals: +%.3f)\n",
            qPrintable(BinderSortLabel::word(first)), us, allInfos.usPerRow(n));
    }
    // The aim is only printed; a slower run still exits with 0.
    std::printf("binder_order: fresh view at most %.3f us/row (aim: under 3)\n", worst);

    // Unlike the views above, this one is kept through all the refreshes that follow, so each
    // figure shows what a single change costs.
    BinderOrderView view(*binder, benchFold);
    BinderOrderInputs in {{{BinderSort::name, false}}, QString(), nullptr, 0};
    view.refresh(in);
    // Noted after the first refresh, so that the difference printed below counts only the stacking
    // the price bump causes.
    const qint64 stacked = view.stackBuilds();
    Clock bumpClock;
    BinderPrices::bump();
    view.refresh(in);
    std::printf("binder_order: price bump under Name %.3f us/row, re-stacked %lld times, stack infos %lld times\n",
        bumpClock.usPerRow(n), static_cast<long long>(view.stackBuilds() - stacked),
        static_cast<long long>(view.infoBuilds() - 1));
    Clock searchClock;
    in.query = u"card 12"_s;
    view.refresh(in);
    std::printf("binder_order: a new search under Name %.3f us/row (%zu rows pass)\n", searchClock.usPerRow(n),
        view.rows().size());
    // The inputs are the same as in the refresh before, so this is the cost of finding that
    // nothing has to be redone.
    Clock idleClock;
    view.refresh(in);
    std::printf("binder_order: a refresh with nothing changed %.4f us/row\n", idleClock.usPerRow(n));

    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in kilobytes, so one division by 1024 makes megabytes, while the
    // resident figure is in bytes and needs two. The peak is that of the whole process, not of the
    // rows alone.
    std::printf("binder_order: rows took %lld MB; peak memory %ld MB\n",
        static_cast<long long>((bench::residentBytes() - before) / (1024 * 1024)), usage.ru_maxrss / 1024);
    return 0;
}
