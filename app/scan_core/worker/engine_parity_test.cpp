// The engine hosted in the scan-core worker scans as the in-process one: a still card played frame by
// frame in the scanner screen's order gives the same winners, plans and status updates both ways.
#include "app/diag/diag.h"
#include "app/index/magic_fixture_test.h"
#include "app/model/json/packed_json_map.h"
#include "app/model/json/packed_map_view.h"
#include "app/platform/core/clock.h"
#include "app/scan_core/pack/pack_state.h"
#include "app/scan_core/worker/engine_proxy.h"
#include "app/scan_core/worker/scan_engine.h"
#include "app/scan_core/worker/scan_event_bridge.h"
#include "app/scan_core/worker/scan_worker.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

// One text line per read, under the single-read bars, so that only the vote of two frames commits.
class ScriptedEyes final : public OcrEyes {
public:
    explicit ScriptedEyes(QString text)
        : _text(std::move(text))
    {
    }
    QCoro::Task<OcrOutcome<RecognizedText>> processImage(InputImage) override
    {
        co_await QCoro::sleepFor(1ms);
        RecognizedText read;
        read.text = _text;
        read.blocks.push_back(TextBlock {_text, {TextLine {_text, {}, {}, {}, {}, 0.8, 0, 0.8, {}}}, {}, {}, {}});
        co_return OcrOutcome<RecognizedText>::success(read);
    }
    QCoro::Task<void> close() override { co_return; }

private:
    QString _text;
};

ScanFrame stillFrame()
{
    const int w = 360, h = 640;
    return ScanFrame {w, h, ScanFrameFormat::nv21, {ScanPlane {QByteArray(w * h, char(100)), w, 1, std::nullopt}}};
}

std::shared_ptr<const JsonMap> fixturePack(const QString &game)
{
    QFile file(u"" TANDREL_FIXTURES "/packs/"_s + game + u".json"_s);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const ordered_json pack = ordered_json::parse(file.readAll().toStdString(), nullptr, false);
    const ordered_json cards = pack.is_object() ? pack.value("cards", ordered_json::object()) : ordered_json::object();
    return std::make_shared<const PackedCards>(PackedJsonMap::fromMap(cards));
}

// The card data of one game, put straight into a core: the Magic fixture, or a fixture pack in
// place of the installed one.
void loadGame(LocalScanEngine &engine, const QString &game)
{
    if (game == u"mtg"_s) {
        const ordered_json fixture = test::magicFixture();
        engine.adoptRows(std::make_shared<PackedMapView>(PackedJsonMap::fromMap(fixture["rows"])), nullptr, 7);
        engine.adoptSets(fixture["sets"]);
        return;
    }
    PackState &pack = engine.core().pack();
    pack.sources.maps = [game, map = fixturePack(game)] { return PackMaps {{game, map}}; };
    pack.sources.clues = [](const QString &) { return PackClues(); };
    pack.sources.disabledLanes = [](const QString &) { return QSet<QString>(); };
}

// A worker as the program's entry builds it, with the scripted reader and the game's card data in
// place of the files it would load.
struct FixtureWorker {
    std::unique_ptr<QObject> context;
    std::shared_ptr<ScanCore> core;
    std::unique_ptr<ScanWorker> worker;
    WorkerPort port;
    ~FixtureWorker()
    {
        port.close();
        worker.reset();
        core.reset();
        Diag::redirectThread({});
    }
};

Detached runHandle(ScanWorker *worker, EngineCall call)
{
    auto handling = worker->handle(std::move(call));
    co_await std::move(handling);
}

Detached runHandleAll(ScanWorker *worker, EngineCalls calls)
{
    auto handling = worker->handleAll(std::move(calls));
    co_await std::move(handling);
}

std::function<void(WorkerBoot)> fixtureEntry(QString game)
{
    return [game](WorkerBoot boot) {
        // Taken down on its own thread as the thread finishes, before the thread's own storage goes.
        auto *host = new FixtureWorker();
        QObject::connect(
            QThread::currentThread(), &QThread::finished, QThread::currentThread(), [host] { delete host; },
            Qt::DirectConnection);
        const ScreenPort screen = boot.screenPort;
        Diag::redirectThread([screen](const QString &line, int level) { screen.post(EngineLog {line, level}); });
        host->context = std::make_unique<QObject>();
        auto stare = std::make_shared<StareMirror>(boot.stareView);
        ScanCore::Options options;
        options.eyes = boot.eyesFactory();
        options.stare = stare;
        host->core = std::make_shared<ScanCore>(std::move(options));
        host->worker = std::make_unique<ScanWorker>(
            host->core, stare, [screen](ScreenInbound message) { screen.post(std::move(message)); });
        loadGame(host->worker->engine(), game);
        ScanWorker *worker = host->worker.get();
        host->port = WorkerPort::open(host->context.get(), [worker](WorkerInbound message) {
            if (auto *call = std::get_if<EngineCall>(&message))
                runHandle(worker, std::move(*call));
            else if (auto *calls = std::get_if<EngineCalls>(&message))
                runHandleAll(worker, std::move(*calls));
        });
        screen.post(EngineReady {host->port});
    };
}

// What one frame gave the screen.
struct FrameRun {
    bool admitted = false;
    std::optional<QString> winner;
    std::optional<QString> plan;
    bool dup = false;
    bool committed = false;
    QStringList statuses;
    bool operator==(const FrameRun &) const = default;
};

std::ostream &operator<<(std::ostream &out, const FrameRun &r)
{
    return out << "admitted=" << r.admitted << " winner=" << r.winner.value_or(u"-"_s).toStdString()
               << " plan=" << r.plan.value_or(u"-"_s).toStdString() << " dup=" << r.dup << " committed=" << r.committed
               << " statuses=" << r.statuses.join(u" | "_s).toStdString();
}

// Plays the still card on an engine in the scanner screen's order and lists what each frame gave.
class StillCard {
public:
    // `top`: the card on top of the pile when the scan starts.
    StillCard(ScanEngine &engine, FakeClock &clock, std::function<void()> settle, std::optional<TopCard> top = {})
        : _engine(engine)
        , _clock(clock)
        , _settle(std::move(settle))
        , _top(std::move(top))
    {
        _engine.events().listen([this](const ScanUpdate &update) {
            if (const auto *status = std::get_if<ReadStatus>(&update))
                _statuses << status->text();
        });
    }

    std::vector<FrameRun> play(const QString &game, int frames)
    {
        _engine.enterGame(game);
        _engine.rearmForScan();
        std::vector<FrameRun> runs;
        for (int i = 0; i < frames; ++i)
            runs.push_back(frame());
        return runs;
    }

    // The last read as the screen got it.
    std::optional<ReadSnapshot> lastRead;
    const std::optional<TopCard> &top() const { return _top; }

private:
    FrameRun frame()
    {
        FrameRun run;
        _statuses.clear();
        SyncFactsArgs facts;
        facts.top = _top;
        _engine.syncFacts(facts);
        const ScanFrame f = stillFrame();
        FrontDoor &door = _engine.frontDoor();
        door.frameIn(f, _clock.nowMs(), false);
        door.stareFrame(f);
        if (door.admit().admitted) {
            run.admitted = true;
            const QString sig = _engine.evidenceSig(_clock.nowMs());
            const FrameReadAnswer answer = test::run(_engine.readFrame(f, _clock.nowMs(), sig));
            EXPECT_FALSE(answer.error) << qPrintable(answer.error.value_or(QString()));
            if (answer.outcome) {
                const FrameReadOutcome &o = *answer.outcome;
                if (o.winner)
                    run.winner = o.winner->id();
                if (o.plan)
                    run.plan = o.plan->id();
                run.dup = o.dup;
                if (o.read)
                    lastRead = o.read;
                if (o.winner && o.plan && !o.plan->id().startsWith(u"pick:"_s)) {
                    run.committed = true;
                    _session.prepend(ScanEntry(*o.plan));
                    _top = TopCard::of(_session);
                    _engine.landed({});
                }
                CompleteFrameArgs args;
                args.committed = run.committed;
                args.dup = o.dup;
                args.evSig0 = sig;
                args.profileWin = o.profileWin;
                _engine.completeFrame(o.winner, o.lastRaw, args);
                _engine.frameCoaches(o.winner, o.lastRaw, o.readWorks);
            }
        }
        _engine.endFrame(true);
        _settle();
        run.statuses = _statuses;
        _clock.advance(500ms);
        return run;
    }

    ScanEngine &_engine;
    FakeClock &_clock;
    std::function<void()> _settle;
    QStringList _statuses;
    QList<ScanEntry> _session;
    std::optional<TopCard> _top;
};

TEST(EngineParity, AStillCardScansTheSameInTheWorker)
{
    const struct Case {
        QString game;
        QString text;
        QString id;
    } cases[] = {
        {u"pokemon"_s, u"045/198"_s, u"sv1:45:a"_s},
        {u"mtg"_s, u"212/280 R DMU EN"_s, u"id-dmu-212"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.game.toStdString());
        QStringList lines;
        test::captureLog(lines);

        // A scan of the card, then a fresh engine told that the card lies on top of the pile.
        const auto local = [&]() {
            FakeClock clock;
            ScopedClock scoped {clock};
            std::vector<FrameRun> runs;
            std::optional<TopCard> top;
            for (int pass = 0; pass < 2; ++pass) {
                ScanCore::Options options;
                options.eyes = std::make_shared<ScriptedEyes>(c.text);
                options.stare = std::make_shared<Stare>(0);
                LocalScanEngine engine(std::make_shared<ScanCore>(options));
                loadGame(engine, c.game);
                StillCard card(
                    engine, clock, [] {}, top);
                for (const FrameRun &r : card.play(c.game, pass == 0 ? 6 : 2))
                    runs.push_back(r);
                top = card.top();
            }
            return runs;
        }();

        std::vector<FrameRun> hosted;
        {
            FakeClock clock;
            ScopedClock scoped {clock};
            std::optional<TopCard> top;
            for (int pass = 0; pass < 2; ++pass) {
                WorkerScanEngine::Options options;
                options.entry = fixtureEntry(c.game);
                options.eyesFactory = [text = c.text] { return std::make_shared<ScriptedEyes>(text); };
                std::unique_ptr<WorkerScanEngine> proxy = test::run(WorkerScanEngine::spawn(options));
                ASSERT_TRUE(proxy->hasMirror());
                // The worker has handled every call of the frame (its updates are in) before time moves on.
                WorkerScanEngine *p = proxy.get();
                StillCard card(
                    *proxy, clock,
                    [p] {
                        const Completion<std::any> ping = p->_ask(u"ping"_s);
                        ASSERT_TRUE(test::waitUntil([&] { return ping.isDone(); }, 5000));
                    },
                    top);
                for (const FrameRun &r : card.play(c.game, pass == 0 ? 6 : 2))
                    hosted.push_back(r);
                top = card.top();
                if (pass == 1)
                    continue;
                EXPECT_EQ(proxy->frameSnapshot().stareCommits, 1);

                // The read's crop stayed in the worker; a misread flag fetches it.
                ASSERT_TRUE(card.lastRead);
                EXPECT_FALSE(card.lastRead->crop);
                EXPECT_FALSE(proxy->keptRead(card.lastRead->meta));
                test::run(proxy->fetchFlagPixels());
                const std::optional<ReadSnapshot> kept = proxy->keptRead(card.lastRead->meta);
                ASSERT_TRUE(kept) << qPrintable(lines.join(u'\n'));
                EXPECT_TRUE(kept->crop);
                proxy->dispose();
            }
        }
        test::stopCapturingLog();

        // The card commits on the second frame and then rests, the same way both times.
        ASSERT_EQ(local.size(), 8u);
        EXPECT_EQ(local[0].winner, c.id);
        EXPECT_FALSE(local[0].plan);
        EXPECT_EQ(local[1].plan, c.id);
        EXPECT_TRUE(local[1].committed);
        // On top of the pile, the card is read again as a repeat.
        EXPECT_EQ(local[6].winner, c.id);
        EXPECT_TRUE(local[6].dup);
        ASSERT_EQ(hosted.size(), local.size());
        for (size_t i = 0; i < local.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(hosted[i], local[i]);
        }
        EXPECT_TRUE(lines.filter(u"failed"_s).isEmpty()) << qPrintable(lines.join(u'\n'));
    }
}

}  // namespace
}  // namespace tandrel
