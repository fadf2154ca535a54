// The Search tab's screen over a generated 35,000-name Magic pack (the card generator's Magic pack) and
// nine generated packs of 20,000 keys: "lightning bolt" typed key by key, each keystroke's time to the
// next paint of the screen, the 100 result rows drawn as the list is scrolled to its end, the longest
// stall of the UI thread through all of it (the goal: none over 16 ms) and the peak memory.
#include "app/binders/binder_store.h"
#include "app/model/packed_map_view.h"
#include "app/recognition/timer_source.h"
#include "app/search_tab/search_screen.h"
#include "app/shell/theme.h"
#include "tools/cardgen/magic_pack_gen.h"
#include "bench/stall_meter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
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

QCoro::Task<std::optional<QString>> benchFolder(QString data) { co_return data; }

// Notes when the watched widget was last painted.
class PaintClock : public QObject {
public:
    QElapsedTimer *clock = nullptr;
    qint64 lastPaint = -1;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            lastPaint = clock->nsecsElapsed();
        return QObject::eventFilter(watched, event);
    }
};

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
        map[key] = tandrel::ordered_json::array({tandrel::ordered_json::array(
            {"x", name, "Set", "", 0, game.toStdString() + "-" + std::to_string(i)})});
    }
    return std::make_shared<tandrel::PackedCards>(tandrel::PackedJsonMap::fromMap(map));
}

double ms(qint64 ns) { return static_cast<double>(ns) / 1e6; }

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir data;
    qputenv("TANDREL_DATA", data.path().toUtf8());
    QApplication app(argc, argv);
    tandrel::theme::tdTheme(app);

    const QStringList names = magicNames();
    std::vector<tandrel::SearchCardData::Pack> packs;
    const QStringList games{u"lorcana"_s, u"yugioh"_s, u"pokemon"_s, u"onepiece"_s, u"gundam"_s, u"fab"_s,
        u"dbzmasters"_s, u"fusionworld"_s, u"riftbound"_s};
    quint32 seed = 7;
    for (const QString &game : games)
        packs.emplace_back(game, packOf(game, 20000, seed += 101));

    tandrel::BinderStore store([dir = data.path()] { return benchFolder(dir); });
    QCoro::waitFor(store.load());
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
    QWidget window;
    window.resize(1280, 800);
    tandrel::bench::StallMeter stalls;
    QElapsedTimer clock;
    clock.start();
    auto *screen = new tandrel::SearchScreen(store, d, timers, installed, &window);
    screen->resize(window.size());
    window.show();
    while (screen->state().loading() || screen->state().indexing())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const double buildMs = ms(clock.nsecsElapsed());
    const qint64 buildStall = stalls.longest;

    PaintClock paints;
    paints.clock = &clock;
    screen->installEventFilter(&paints);
    for (QWidget *w : screen->findChildren<QWidget *>())
        w->installEventFilter(&paints);
    stalls.restart();
    std::vector<double> keys;
    QString typed;
    for (const QChar c : u"lightning bolt"_s) {
        typed += c;
        const qint64 before = clock.nsecsElapsed();
        paints.lastPaint = -1;
        screen->field()->setText(typed);
        // The query runs 150 ms after the last key; the key's paint is the first paint after its run.
        QElapsedTimer wait;
        wait.start();
        while (wait.elapsed() < 400)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        keys.push_back(paints.lastPaint > before ? ms(paints.lastPaint - before) : 0);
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
    const qint64 scrollStall = stalls.longest;

    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::sort(keys.begin(), keys.end());
    std::printf("search screen: %lld Magic names, 9 packs of 20000 keys, catalogue built in %.0f ms (longest stall %lld ms)\n",
        static_cast<long long>(names.size()), buildMs, static_cast<long long>(buildStall));
    std::printf("search screen: \"lightning bolt\" typed key by key: keystroke to paint median %.1f ms, worst %.1f ms"
                " (after the 150 ms pause); header %s\n",
        keys.empty() ? 0 : keys[keys.size() / 2], keys.empty() ? 0 : keys.back(),
        screen->header().toUtf8().constData());
    std::printf("search screen: %lld rows drawn over %d scroll steps\n",
        static_cast<long long>(screen->rowTexts().size()), steps);
    std::printf("search screen: longest UI stall while typing %lld ms, while scrolling %lld ms (goal: none over 16 ms)\n",
        static_cast<long long>(typingStall), static_cast<long long>(scrollStall));
    std::printf("search screen: peak memory %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    delete screen;
    return 0;
}
