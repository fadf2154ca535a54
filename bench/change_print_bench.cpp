// The Change print sheet over a Magic card with 800 printings (pictures at hand), opened over the
// program's window: the sheet's first build, each key of "commander" typed into its set field, the Price
// chip and two flips of its arrow; prints the time of each redraw (the change and the painting after it),
// the longest UI-thread stall and the peak memory.
#include "app/card_detail/page/print_controls.h"
#include "app/card_detail/page/print_edit.h"
#include "app/search/thumb_cache.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/theme.h"
#include "bench/event_trace.h"
#include "bench/figures.h"
#include "bench/printing_pictures.h"
#include "bench/real_window.h"
#include "bench/stall_meter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

// Set names as Magic has them: core sets, expansions, Commander decks, promos and lists.
const QStringList kSetWords {u"Commander"_s, u"Core Set"_s, u"Masters"_s, u"Secret Lair Drop"_s, u"Promos"_s,
    u"Commander Legends"_s, u"Duel Decks"_s, u"The List"_s, u"Judge Gift Cards"_s, u"Friday Night Magic"_s};

QList<tandrel::Printing> manyPrintings(int count)
{
    QList<tandrel::Printing> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        tandrel::Printing p;
        const int set = i / 2;
        p.set = u"s"_s + QString::number(set, 36);
        p.setName = kSetWords[set % kSetWords.size()] + u" "_s + QString::number(1993 + set % 33);
        p.cn = QString::number(1 + i % 2 * 300 + set % 97);
        p.id = u"sol-ring-"_s + QString::number(i);
        p.name = u"Sol Ring"_s;
        p.img = u"https://cards.example/sol-ring/"_s + QString::number(i) + u".jpg"_s;
        p.finishes = {u"nonfoil"_s};
        out << p;
    }
    return out;
}

using tandrel::bench::settle;

template <class T> T *keyed(QWidget *root, const QString &key)
{
    return root ? dynamic_cast<T *>(root->findChild<QWidget *>(key)) : nullptr;
}

}  // namespace

int main(int argc, char **argv)
{
    using namespace tandrel;
    QTemporaryDir windowData;
    qputenv("TANDREL_DATA", windowData.path().toUtf8());
    qputenv("TANDREL_DATA_SERVICE", "http://127.0.0.1:9");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::TracedApplication app(argc, argv);
    theme::tdTheme(app);
    const int count = argc > 1 ? std::max(10, std::atoi(argv[1])) : 800;
    const QList<Printing> printings = manyPrintings(count);
    PrintSetResolver sets(
        [](const QString &code, const QString &) {
            PrintSetResolver::Release r;
            const int n = code.mid(1).toInt(nullptr, 36);
            r.year = 1993 + n % 33;
            r.order = n;
            return r;
        },
        true);

    const print_sets::PriceOf priceOf = [](const Printing &p) -> std::optional<double> {
        const int n = p.id.section(u'-', -1).toInt();
        if (n % 9 == 0)
            return std::nullopt;
        return 0.25 + (n * 37 % 1000) / 10.0;
    };
    // The memory cache holds the pictures shown last (fewer than 800): every picture goes in, then those
    // the sheet shows first in each list the bench opens, types or sorts, so that each tile shown has
    // its picture at hand and nothing is fetched.
    bench::putPrintingPictures(printings);
    {
        ChangePrintState order({u"mtg"_s, QString(), printings, sets, priceOf, {}});
        QList<Printing> firsts;
        const auto take = [&] { firsts << order.rows().mid(0, 12); };
        take();
        QString typed;
        for (const QChar c : u"commander"_s) {
            typed += c;
            order.setQuery(typed);
            take();
        }
        order.tapSort(PrintSort::price);
        take();
        order.flipSort();
        take();
        bench::putPrintingPictures(firsts);
    }

    // The list work alone: the sheet's state narrowed and sorted without widgets.
    std::vector<double> listKeys;
    double listFirst = 0, keysFirst = 0;
    {
        ChangePrintState state({u"mtg"_s, QString(), printings, sets, {}, {}});
        QElapsedTimer l;
        l.start();
        (void)state.rows();
        listFirst = double(l.nsecsElapsed()) / 1e6;
        l.restart();
        (void)state.tileKey(printings.front());
        keysFirst = double(l.nsecsElapsed()) / 1e6;
        QString typed;
        for (const QChar c : u"commander"_s) {
            typed += c;
            l.restart();
            state.setQuery(typed);
            listKeys.push_back(double(l.nsecsElapsed()) / 1e6);
        }
    }

    // The sheet opens over the program's window, as the card page's wrench opens it: the window has
    // drawn its rail, tabs and fonts and run the kit's warm-up by then.
    bench::RealWindow real(windowData.path());
    QWidget &window = *real.root();
    settle(50);
    bench::StallMeter meter;
    qint64 longest = 0;

    // The first build: from the call until the sheet has been painted once.
    meter.restart();
    QElapsedTimer t;
    t.start();
    bool done = false;
    QCoro::connect(
        print_edit::showChangePrintSheet(&window, {}, u"mtg"_s, u"Commander 2021 #263"_s, priceOf, printings, sets),
        &window, [&done](std::optional<Printing>) { done = true; });
    KitModal *sheet = KitModal::topOn(&window);
    if (!sheet) {
        std::fprintf(stderr, "the sheet did not open\n");
        return 1;
    }
    auto *field = keyed<PrintSearchField>(sheet, u"print-search"_s);
    auto *row = keyed<PrintTileRow>(sheet, u"print-tile-row"_s);
    if (!field || !row) {
        std::fprintf(stderr, "the sheet has no field or tiles\n");
        return 1;
    }
    // Until the tiles are in, turn by turn (the sheet shows first, its tiles a turn later).
    const auto untilTiles = [&] {
        while (row->count() == 0 && t.elapsed() < 5000)
            QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        return double(t.nsecsElapsed()) / 1e6;
    };
    const double first = untilTiles();
    settle(100);
    const qint64 firstStall = meter.longest;
    const int built = row->builtTiles();

    // One redraw: the change, then the turn of the event loop that paints what it changed (as a frame
    // of the running window does); the events after it are waited out.
    std::vector<double> keys, sorts;
    const auto redraw = [&](const std::function<void()> &change) {
        meter.restart();
        QElapsedTimer r;
        r.start();
        change();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        const double ms = double(r.nsecsElapsed()) / 1e6;
        settle(20);
        longest = std::max(longest, meter.longest);
        return ms;
    };
    const double paintOnly = redraw([&] { window.update(); });
    const QString word = u"commander"_s;
    std::vector<int> shown;
    for (const QChar c : word) {
        keys.push_back(redraw([&] { field->edit()->insert(QString(c)); }));
        shown.push_back(row->count());
    }
    // The chips act on the next turn (the tapped chip is built again): the turn is part of the redraw.
    const auto tap = [&](const QString &key) {
        return redraw([&] {
            if (auto *button = keyed<QAbstractButton>(sheet, key))
                button->click();
            QCoreApplication::processEvents();
        });
    };
    sorts.push_back(tap(u"print-sort-body-price"_s));
    sorts.push_back(tap(u"print-sort-flip-price"_s));
    sorts.push_back(tap(u"print-sort-flip-price"_s));
    const QString sortText = keyed<QWidget>(sheet, u"print-sort-price"_s)
        ? keyed<QWidget>(sheet, u"print-sort-price"_s)->accessibleName()
        : QString();
    sheet->finish(std::nullopt);
    settle(20);
    // The bench turns the event loop from main, where deleteLater is not carried out: the closed sheet is
    // deleted here, as the program's running loop does.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // A second opening in the warm program: what a user waits for each time after the first.
    app.mark("warm opening");
    meter.restart();
    t.restart();
    bool again = false;
    QCoro::connect(
        print_edit::showChangePrintSheet(&window, {}, u"mtg"_s, u"Commander 2021 #263"_s, {}, printings, sets), &window,
        [&again](std::optional<Printing>) { again = true; });
    KitModal *second = KitModal::topOn(&window);
    row = keyed<PrintTileRow>(second, u"print-tile-row"_s);
    const double warm = row ? untilTiles() : 0;
    settle(40);
    const qint64 warmStall = meter.longest;
    if (second)
        second->finish(std::nullopt);
    settle(20);

    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("change print sheet over %d printings of one Magic card\n", count);
    std::printf("  first build (shown with its tiles): %.2f ms (%d tiles made), longest stall %lld ms\n", first, built,
        static_cast<long long>(firstStall));
    real.print("  change print");
    std::printf("  of which the list's first sort %.2f ms and its tile keys %.2f ms\n", listFirst, keysFirst);
    std::printf("  first build of a second sheet (warm program): %.2f ms, longest stall %lld ms\n", warm,
        static_cast<long long>(warmStall));
    std::printf("  the whole window painted once: %.2f ms\n", paintOnly);
    std::printf("  keys of \"commander\":");
    for (size_t i = 0; i < keys.size(); ++i)
        std::printf(" %.2f", keys[i]);
    std::printf(" ms per redraw (median %.2f, longest %.2f); %d printings left\n", bench::median(keys),
        bench::most(keys), shown.empty() ? 0 : shown.back());
    std::printf("  of which the list alone (narrowed and sorted, no widgets): median %.2f, longest %.2f ms\n",
        bench::median(listKeys), bench::most(listKeys));
    std::printf(
        "  Price, flip, flip: %.2f %.2f %.2f ms per redraw (%s)\n", sorts[0], sorts[1], sorts[2], qPrintable(sortText));
    std::printf("  longest UI stall after the first build: %lld ms%s\n", static_cast<long long>(longest),
        longest > 16 ? " (over 16 ms)" : "");
    std::printf("  peak memory: %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    return done && again ? 0 : 1;
}
