// The Search tab's screen over a generated 35,000-name Magic pack (the card generator's Magic pack) and
// nine generated packs of 20,000 keys: "lightning bolt" typed key by key, each keystroke's time to the
// first paint that shows its results and to the last paint of its rows, the 100 result rows drawn as
// the list is scrolled to its end with their pictures from a server on 127.0.0.1 (the 150 "Lightning
// Bolt" cards are owned, with a picture each), the longest stall of the UI thread through all of it
// (the goal: none over 16 ms), each key's own longest stall, and the peak memory. The tab is made after
// the program's window is up (bench/real_window.h), as the shell makes it on first use.
#include "app/binders/store/binder_store.h"
#include "app/model/json/packed_map_view.h"
#include "app/recognition/core/timer_source.h"
#include "app/search_tab/search_screen.h"
#include "app/shell/kit/theme.h"
#include "bench/event_trace.h"
#include "bench/picture_server.h"
#include "bench/real_window.h"
#include "bench/stall_meter.h"
#include "tools/cardgen/magic_pack_gen.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

QCoro::Task<std::optional<QString>> benchFolder(QString data)
{
    co_return data;
}
QCoro::Task<std::optional<QString>> noQrCode()
{
    co_return std::nullopt;
}

// Notes when the watched widgets were last painted, and the first paint once the results answer `typed`.
class PaintClock : public QObject {
public:
    QElapsedTimer *clock = nullptr;
    tandrel::SearchScreen *screen = nullptr;
    QString typed;
    qint64 lastPaint = -1;
    qint64 answerPaint = -1;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            lastPaint = clock->nsecsElapsed();
            if (answerPaint < 0 && screen->state().resultsQuery() == typed)
                answerPaint = lastPaint;
        }
        return QObject::eventFilter(watched, event);
    }
};

// A thumbnail-sized card picture, its own hue for each card.
QByteArray artPng(int i)
{
    QImage img(146, 204, QImage::Format_RGB32);
    const QColor face = QColor::fromHsv((i * 37) % 360, 110, 210);
    img.fill(face.darker(170));
    QPainter(&img).fillRect(img.rect().adjusted(8, 8, -8, -8), face);
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    img.save(&out, "PNG");
    return png;
}

QStringList magicNames()
{
    tandrel::cardgen::MagicPackSpec spec;
    spec.rows = 105000;
    spec.wrapped = false;
    const auto rows = nlohmann::json::parse(tandrel::cardgen::magicPackJson(spec).toStdString());
    QStringList names;
    QSet<QString> seen;
    for (const auto &[key, row] : rows.items()) {
        if (!row.is_array() || row.size() < 2 || !row[1].is_string())
            continue;
        const QString name = QString::fromStdString(row[1].get<std::string>());
        if (!seen.contains(name)) {
            seen.insert(name);
            names << name;
        }
    }
    // Names the typed query meets on its way: many "lightning …", a few "lightning bolt …".
    for (int i = 0; i < 400; ++i)
        names << u"Lightning Strike "_s + QString::number(i);
    for (int i = 0; i < 150; ++i)
        names << u"Lightning Bolt "_s + QString::number(i);
    return names;
}

std::shared_ptr<const tandrel::JsonMap> packOf(const QString &game, int keys, quint32 seed)
{
    tandrel::ordered_json map = tandrel::ordered_json::object();
    static const char *parts[] = {"ka", "lo", "mi", "ra", "zen", "thor", "vel", "ash", "bri", "dun", "el", "fyr"};
    for (int i = 0; i < keys; ++i) {
        seed = seed * 1664525U + 1013904223U;
        std::string name;
        for (int p = 0; p < 3; ++p)
            name += parts[(seed >> (8 + 4 * p)) % 12];
        name += " " + std::to_string(i);
        const std::string key = game.toStdString().substr(0, 3) + "/" + std::to_string(i);
        map[key] = tandrel::ordered_json::array(
            {tandrel::ordered_json::array({"x", name, "Set", "", 0, game.toStdString() + "-" + std::to_string(i)})});
    }
    return std::make_shared<tandrel::PackedCards>(tandrel::PackedJsonMap::fromMap(map));
}

// A picture server on its own thread: /bolt<i>.png for i below `count`.
double ms(qint64 ns)
{
    return static_cast<double>(ns) / 1e6;
}

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The program's window has its own data folder; the bench's store and pictures keep theirs.
    qputenv("TANDREL_DATA_SERVICE", "http://127.0.0.1:9");
    QTemporaryDir windowData;
    qputenv("TANDREL_DATA", windowData.path().toUtf8());
    QTemporaryDir data;
    tandrel::bench::TracedApplication app(argc, argv);
    tandrel::theme::tdTheme(app);

    const QStringList names = magicNames();
    std::vector<tandrel::SearchCardData::Pack> packs;
    const QStringList games {u"lorcana"_s, u"yugioh"_s, u"pokemon"_s, u"onepiece"_s, u"gundam"_s, u"fab"_s,
        u"dbzmasters"_s, u"fusionworld"_s, u"riftbound"_s};
    quint32 seed = 7;
    for (const QString &game : games)
        packs.emplace_back(game, packOf(game, 20000, seed += 101));

    // The owned cards' pictures, served as the card data's pictures are: over HTTP, from a server on
    // this machine that runs on a thread of its own, as a remote server would not load the UI thread.
    constexpr int kBolts = 150;
    // --no-pictures: the same rows without pictures, to tell the rows' own cost from the pictures'.
    const bool withPictures = !QCoreApplication::arguments().contains(u"--no-pictures"_s);
    tandrel::bench::PictureServer pictures(kBolts, u"/bolt%1.png"_s, artPng);
    const quint16 port = pictures.port();
    if (port == 0) {
        std::fprintf(stderr, "search screen: no port on 127.0.0.1 for the pictures\n");
        return 1;
    }

    tandrel::BinderStore store([dir = data.path()] { return benchFolder(dir); });
    QCoro::waitFor(store.load());
    auto trade = store.create(u"Trade"_s, u"mtg"_s);
    for (int i = 0; i < kBolts; ++i) {
        const QString name = u"Lightning Bolt "_s + QString::number(i);
        trade->add(std::make_shared<tandrel::BinderEntry>(
            tandrel::CardResult(name, u"m10"_s, u"Magic 2010"_s, QString::number(i + 1), u"bolt-%1"_s.arg(i), QString(),
                u"mtg:m10-%1"_s.arg(i + 1),
                withPictures ? std::optional<QString>(u"http://127.0.0.1:%1/bolt%2.png"_s.arg(port).arg(i))
                             : std::nullopt,
                std::nullopt),
            u"mtg"_s, 1.25, tandrel::BinderEntryInit {}));
    }
    tandrel::SearchCardData d;
    d.printingsGeneration = [] { return qint64(1); };
    d.magicRevision = [] { return qint64(1); };
    d.loadedPacks = [&packs] { return packs; };
    d.ensurePrintings = []() -> QCoro::Task<void> { co_return; };
    d.magicNames = [&names] { return names; };
    d.namesOfSetCn = [](const QString &, const QString &) { return QStringList(); };
    d.ensureInstalled = []() -> QCoro::Task<void> { co_return; };
    tandrel::SearchGames installed;
    installed.installed = [&games] { return QSet<QString>(games.begin(), games.end()); };
    installed.loadStarted = [] { return true; };
    installed.loadedKeys = [&games] { return games; };
    installed.magicInstalled = [] { return true; };

    tandrel::TimerSource &timers = tandrel::TimerSource::system();
    // The tab is built on first use in a process whose window is up, as the shell builds it: the
    // window's first frame and the kit's warm-up came before. The window is then put away, as the tab
    // takes its place and nothing is painted under it; the tab shows in a window of its own here.
    tandrel::bench::RealWindow real(windowData.path());
    real.print("search screen");
    real.root()->hide();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QWidget window;
    window.resize(1280, 800);
    tandrel::bench::StallMeter stalls;
    QElapsedTimer clock;
    clock.start();
    // The sheet's QR scan is never pressed here.
    tandrel::SearchActions actions;
    actions.scanShareQr = [](QWidget *) { return noQrCode(); };
    app.mark("search screen");
    auto *screen = new tandrel::SearchScreen(store, d, timers, installed, actions, &window);
    screen->resize(window.size());
    window.show();
    const double constructionMs = ms(clock.nsecsElapsed());
    while (screen->state().loading() || screen->state().indexing())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const double buildMs = ms(clock.nsecsElapsed());
    const qint64 buildStall = stalls.longest;

    PaintClock paints;
    paints.clock = &clock;
    paints.screen = screen;
    screen->installEventFilter(&paints);
    for (QWidget *w : screen->findChildren<QWidget *>())
        w->installEventFilter(&paints);
    stalls.restart();
    std::vector<double> keys;
    std::vector<double> answers;
    std::vector<qint64> keyStalls;
    QString typed;
    for (const QChar c : u"lightning bolt"_s) {
        typed += c;
        app.mark(qPrintable(u"key "_s + typed));
        const qint64 longestBefore = stalls.longest;
        stalls.longest = 0;
        const qint64 before = clock.nsecsElapsed();
        paints.lastPaint = -1;
        paints.answerPaint = -1;
        paints.typed = typed;
        screen->field()->setText(typed);
        // The query runs 150 ms after the last key; the key's paint is the first paint after its run.
        QElapsedTimer wait;
        wait.start();
        while (wait.elapsed() < 400)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        keys.push_back(paints.lastPaint > before ? ms(paints.lastPaint - before) : 0);
        answers.push_back(paints.answerPaint > before ? ms(paints.answerPaint - before) : 0);
        keyStalls.push_back(stalls.longest);
        stalls.longest = std::max(stalls.longest, longestBefore);
    }
    const qint64 typingStall = stalls.longest;

    // The results drawn and scrolled to their end.
    auto *scroll = screen->findChild<QScrollArea *>(u"search-results"_s);
    stalls.restart();
    int steps = 0;
    while (scroll && steps < 400) {
        QScrollBar *bar = scroll->verticalScrollBar();
        if (bar->value() >= bar->maximum() && screen->rowTexts().size() >= int(screen->state().results().size()))
            break;
        bar->setValue(bar->value() + 120);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ++steps;
    }
    // The pictures of the rows drawn come in.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const qint64 scrollStall = stalls.longest;

    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::sort(keys.begin(), keys.end());
    std::sort(answers.begin(), answers.end());
    std::printf(
        "search screen: %lld Magic names, 9 packs of 20000 keys, the tab made and shown in %.1f ms, catalogue built "
        "in %.0f ms (longest stall %lld ms, the tab's making included)\n",
        static_cast<long long>(names.size()), constructionMs, buildMs, static_cast<long long>(buildStall));
    std::printf("search screen: \"lightning bolt\" typed key by key (after the 150 ms pause): keystroke to the first"
                " paint of its results median %.1f ms, worst %.1f ms; to the last paint of its rows median %.1f ms,"
                " worst %.1f ms; header %s\n",
        answers.empty() ? 0 : answers[answers.size() / 2], answers.empty() ? 0 : answers.back(),
        keys.empty() ? 0 : keys[keys.size() / 2], keys.empty() ? 0 : keys.back(),
        screen->header().toUtf8().constData());
    std::printf("search screen: %lld rows drawn over %d scroll steps, %d pictures fetched from 127.0.0.1\n",
        static_cast<long long>(screen->rowTexts().size()), steps, pictures.fetched());
    std::printf(
        "search screen: longest UI stall while typing %lld ms, while scrolling %lld ms (goal: none over 16 ms)\n",
        static_cast<long long>(typingStall), static_cast<long long>(scrollStall));
    std::printf("search screen: longest stall per key of \"lightning bolt\":");
    for (const qint64 stall : keyStalls)
        std::printf(" %lld", static_cast<long long>(stall));
    std::printf(" ms\n");
    std::printf("search screen: peak memory %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    delete screen;
    return 0;
}
