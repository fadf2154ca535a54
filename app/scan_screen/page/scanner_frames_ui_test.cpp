// The scanner fed by image files: a rendered Magic card played through TANDREL_FRAMES with
// TANDREL_START=scanning, read by the real engine and models, committed into the session (the
// journal's "add" line and the list's name), with a screenshot of the list; then the same card flagged
// as a misread and sent to the stand-in data service; pack cards with their questions, and one played
// during a stream break, seen by the overlay server's pages in Chromium.
#include "app/diag/flag_upload.h"
#include "app/diag/service_settings.h"
#include "app/market/cart/cart_service.h"
#include "app/packs/install/game_packs.h"
#include "app/platform/core/clock.h"
#include "app/recognition/paddle/reader_test_support.h"
#include "app/scan_core/worker/scan_engine.h"
#include "app/scan_screen/flags/flag_preview.h"
#include "app/scan_screen/page/engine_bridge.h"
#include "app/scan_screen/page/frame_loop.h"
#include "app/scan_screen/page/scanner_page.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/scan_screen/page/scanner_page_test_stores.h"
#include "app/scan_screen/sheets/pickers.h"
#include "app/share/trade_scan.h"
#include "app/shell/window/scanner_app.h"
#include "app/stream/breaks/stream_break.h"
#include "app/stream/server/widget_server.h"
#include "app/stream/server/widget_server_fixture.h"
#include "app/stream/stage/stage_layout.h"
#include "tests/browser/chromium_tab.h"
#include "tests/support/layout_wait.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test_support.h"
#include "tools/cardgen/layouts/layout.h"
#include "tools/cardgen/recipe.h"
#include "tools/dataservice/dataservice_client.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>

#include <qcoro/qcorofuture.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

QCoro::Task<void> packsInstalled()
{
    co_await GamePacks::instance().ensureInstalled();
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sets an environment variable for one scope and puts back what was there.
class ScopedEnv final {
public:
    ScopedEnv(const char *name, const QByteArray &value)
        : _name(name)
        , _had(qEnvironmentVariableIsSet(name))
        , _old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (_had)
            qputenv(_name, _old);
        else
            qunsetenv(_name);
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *_name;
    bool _had;
    QByteArray _old;
};

struct ReloadServiceSettings final {
    ~ReloadServiceSettings() { service_settings::reloadForTest(); }
};

// A rendered Magic card played through the page's camera into the real engine until the session holds
// it. The page is built as the program builds it (its parts for the app, over a data folder of the
// test's own, the shipped card index and models one folder above this binary); TearDown closes the
// engine's eyes and drops the page.
class ScannerFrames : public ::testing::Test {
protected:
    // With `trade` the card goes to the Tray through trade scanning instead of into the session.
    void playCardAndCommit(bool trade = false)
    {
        const QString frames = dir.path() + u"/frames"_s;
        const QString recipe = u"" TANDREL_SCANS "/mtg/clean_modern/recipe.json"_s;
        expected = nlohmann::json::parse(readAll(u"" TANDREL_SCANS "/mtg/clean_modern/expected.json"_s).toStdString());
        QProcess gen;
        gen.start(u"" TANDREL_CARDGEN ""_s, {u"--case"_s, recipe, frames});
        ASSERT_TRUE(gen.waitForFinished(120'000));
        ASSERT_EQ(gen.exitCode(), 0) << gen.readAllStandardError().toStdString();

        test::captureLog(lines);
        capturing = true;
        QDir().mkpath(dir.path() + u"/carddata"_s);
        // No network: the card-data and card services answer from a closed local port.
        service_settings::reloadForTest();

        // The application's start asks for scanning after its first frame; the page's camera plays the
        // rendered pictures.
        const QMap<QString, QString> env {
            {u"TANDREL_START"_s, u"scanning"_s}, {u"TANDREL_FRAMES"_s, frames}, {u"TANDREL_DATA"_s, dir.path()}};
        app = std::make_unique<ScannerAppState>(env);
        QProcessEnvironment processEnv;
        for (auto it = env.cbegin(); it != env.cend(); ++it)
            processEnv.insert(it.key(), it.value());
        ScannerPageParts parts = ScannerPageParts::forApp(dir.path(), &stores.binders, &stores.undo, processEnv);
        eng = dynamic_cast<LocalScanEngine *>(parts.engine.get());
        ASSERT_NE(eng, nullptr) << "this build reads in-process";
        page = std::make_unique<ScannerPage>(true, app->scanRequest, nullptr, std::move(parts));
        page->resize(480, 360);
        page->show();
        ASSERT_TRUE(page->state());
        ScannerPageState &state = *page->state();
        ASSERT_TRUE(state.mounted()) << lines.join(u'\n').toStdString();
        if (trade) {
            CartService::instance()._resetForTest();
            test::run(CartService::instance().load());
            TradeScan::instance().start();
        }
        app->afterFirstFrame(true);

        const auto landed
            = [&state, trade] { return trade ? CartService::instance().count() > 0 : !state.sessionRows.isEmpty(); };
        (void)QTest::qWaitFor(landed, 90'000);
        if (trade) {
            ASSERT_EQ(CartService::instance().count(), 1) << lines.join(u'\n').toStdString();
            card = CartService::instance().rows().front()->card();
            return;
        }
        ASSERT_EQ(state.sessionRows.size(), 1) << lines.join(u'\n').toStdString();
        card = state.sessionRows.first().result;
    }

    void TearDown() override
    {
        TradeScan::instance().stop();
        if (eng)
            test::run(eng->closeEyes());
        page.reset();
        if (capturing)
            test::stopCapturingLog();
    }

    test::TempDir dir;
    // The data folder is the test's; nothing leaves the machine.
    const ScopedEnv _dataFolder {"TANDREL_DATA", dir.path().toUtf8()};
    const ScopedEnv _dataService {"TANDREL_DATA_SERVICE", "http://127.0.0.1:9"};
    const ScopedEnv _cardService {"TANDREL_CARD_SERVICE", "http://127.0.0.1:9"};
    const ReloadServiceSettings _reloadAtEnd;
    test::PageStores stores {dir.path()};
    nlohmann::json expected;
    QStringList lines;
    bool capturing = false;
    LocalScanEngine *eng = nullptr;
    std::unique_ptr<ScannerAppState> app;
    std::unique_ptr<ScannerPage> page;
    std::optional<CardResult> card;
};

TEST_F(ScannerFrames, ARenderedCardPlayedFromFilesIsReadAndCommitted)
{
    playCardAndCommit();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(card);
    EXPECT_EQ(card->id().toStdString(), expected["key"].get<std::string>());
    EXPECT_EQ(card->set().toUpper().toStdString(), expected["set"].get<std::string>());
    EXPECT_EQ(card->cn().toStdString(), expected["number"].get<std::string>());
    EXPECT_TRUE(lines.filter(u"stream started (frame source: "_s).size() == 1) << lines.join(u'\n').toStdString();
    // The page lists the card's name.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            auto *shown = page->findChild<QLabel *>(u"scanner-rows"_s);
            return shown && shown->text() == card->name();
        },
        10000));
    auto *rows = page->findChild<QLabel *>(u"scanner-rows"_s);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->text(), card->name());

    // The journal's "add" line for the card.
    const QString journalPath = dir.path() + u"/carddata/session_journal.jsonl"_s;
    QString journal;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            journal = QString::fromUtf8(readAll(journalPath));
            return journal.contains(u"\"add\""_s);
        },
        10000));
    EXPECT_TRUE(journal.contains(u"\"add\""_s)) << journal.toStdString();
    EXPECT_TRUE(journal.contains(card->id())) << journal.toStdString();

    QDir().mkpath(u"" TANDREL_SCREENSHOTS_DIR ""_s);
    page->grab().save(u"" TANDREL_SCREENSHOTS_DIR "/scanner-frames-committed.png"_s);
}

// Trade scanning on: the same card lands in the Tray as a new copy, with the trade line as the
// coach, and the session and its journal stay empty.
TEST_F(ScannerFrames, WithTradeScanningOnTheCardLandsInTheTrayNotTheSession)
{
    playCardAndCommit(true);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(card);
    EXPECT_EQ(card->id().toStdString(), expected["key"].get<std::string>());
    EXPECT_FALSE(CartService::instance().sourceOf(*CartService::instance().rows().front()));
    ScannerPageState &state = *page->state();
    EXPECT_TRUE(state.sessionRows.isEmpty());
    ASSERT_EQ(TradeScan::instance().rows().size(), 1u);
    EXPECT_EQ(TradeScan::instance().landed(), 1);
    // Whatever the landing queued for the journal is written by now.
    test::run(state.journal().drained());
    const QString journal = QString::fromUtf8(readAll(dir.path() + u"/carddata/session_journal.jsonl"_s));
    EXPECT_FALSE(journal.contains(u"\"add\""_s)) << journal.toStdString();
    EXPECT_EQ(state.coachText, card->name() + u" — added to the Tray"_s);
    TradeScan::instance().stop();
    CartService::instance()._resetForTest();
}

// The page's camera set-up starts the stream overlay: with 8765 held by another socket it listens on a
// port the system picks, and the played card's commit reaches the widget socket and the stage.
TEST_F(ScannerFrames, TheCommittedCardReachesTheStreamOverlayOnAFallbackPort)
{
    QTcpServer holder;
    // Another test's server may hold the port for a moment and let it go before the scanner binds, so this
    // test waits until it holds the port itself; one held by another program all that time is taken too.
    (void)QTest::qWaitFor([&] { return holder.isListening() || holder.listen(QHostAddress::LocalHost, 8765); }, 30000);
    playCardAndCommit();
    if (HasFatalFailure())
        return;
    ScannerPageState &state = *page->state();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.overlay.serverUp(); }, 10000)) << lines.join(u'\n').toStdString();
    WidgetServer &server = *state.overlay.server();
    const QString base = server.baseUri().toString();
    EXPECT_NE(server.port(), 8765);
    EXPECT_EQ(lines.filter(u"widget server: port 8765 busy ("_s).size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines.filter(u"widget server listening on "_s + base).size(), 1) << lines.join(u'\n').toStdString();
    ASSERT_TRUE(server.lastEvent);
    EXPECT_EQ(server.lastEvent->key, card->id());
    ASSERT_TRUE(server.stage.card);
    EXPECT_EQ(server.stage.card->name, card->name());
    EXPECT_EQ(server.stage.count, 1);

    // A widget connecting now gets the last scan.
    test::OverlaySocket widget(server.port(), u"ws"_s);
    ASSERT_TRUE(widget.waitFor(1));
    const nlohmann::ordered_json sent = widget.json(0);
    EXPECT_EQ(sent["kind"], "commit");
    EXPECT_EQ(sent["key"], card->id().toStdString());
    EXPECT_EQ(sent["name"], card->name().toStdString());

    // The stage page in Chromium against this server shows the card; a file player gives the camera box
    // no picture.
    if (QStandardPaths::findExecutable(u"chromium"_s).isEmpty())
        return;
    test::ChromiumTab tab;
    ASSERT_TRUE(tab.call(nlohmann::ordered_json {{"op", "open"}, {"url", (base + u"/stage"_s).toStdString()},
                             {"width", 1280}, {"height", 720}})
                    .value("ok", false));
    EXPECT_TRUE(tab.wait(u"document.querySelector('#b-card .name').textContent === "_s
        + QString::fromStdString(nlohmann::ordered_json(card->name().toStdString()).dump())))
        << tab.eval(u"document.querySelector('#b-card .name').textContent"_s).dump();
    EXPECT_EQ(tab.eval(u"document.querySelector('#b-tally .row .v').textContent"_s), "1");
    EXPECT_EQ(tab.eval(u"document.querySelector('#b-camera img').className"_s), "hidden");
    tab.shot(u"stage-scanner-commit"_s);
}

QByteArray bodyOf(const nlohmann::ordered_json &request)
{
    if (request.contains("body"))
        return QByteArray::fromStdString(request["body"].get<std::string>());
    return QByteArray::fromBase64(QByteArray::fromStdString(request.value("body_base64", std::string())));
}

// The committed card flagged the way the misread key does it, approved with "Send it": the bundle in
// the data folder's `flagged` folder, the toast, and the upload the data service records, report first.
TEST_F(ScannerFrames, AFlagOfTheCommittedCardWritesItsBundleAndSendsItReportFirst)
{
    // The bundle, tester.txt and the install id live in this test's own folder; tester.txt is
    // missing, so misread sending is on.
    playCardAndCommit();
    if (HasFatalFailure())
        return;
    ScannerPageState &state = *page->state();
    ASSERT_FALSE(QFile::exists(dir.path() + u"/carddata/tester.txt"_s));
    ASSERT_TRUE(state.flagUpload.enabled);

    const QString served = dir.path() + u"/served"_s;
    QDir().mkpath(served);
    test::DataService service({.root = served});
    ASSERT_TRUE(service.isRunning()) << service.error().toStdString();
    const QByteArray key = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ";
    // Declared first, so it reads the environment again after the two below are put back.
    const ReloadServiceSettings reloadAfter;
    const ScopedEnv serviceEnv("TANDREL_DATA_SERVICE", service.baseAddress().toUtf8());
    const ScopedEnv keyEnv("TANDREL_DATA_SERVICE_KEY", key);
    service_settings::reloadForTest();
    // The page takes its install id from the install id file it mints at start.
    (void)QTest::qWaitFor([&] { return !state.flagUpload.tester.isEmpty(); }, 10'000);
    const QString tester = state.flagUpload.tester;
    EXPECT_EQ(tester, test::run(FlagUpload::installIdOrAnon()));
    EXPECT_EQ(tester.size(), 12) << tester.toStdString();

    QStringList toasts;
    const auto pageToast = state.toast;
    state.toast = [&toasts, pageToast](const QString &line) {
        toasts << line;
        if (pageToast)
            pageToast(line);
    };

    flag_preview::scriptedAnswers().clear();
    flag_preview::scriptedAnswers().push_back({});  // no chip, then "Send it"
    const std::optional<QString> stamp = test::run(state._confirmFlag());
    ASSERT_TRUE(stamp) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(flag_preview::scriptedAnswers().empty());
    EXPECT_TRUE(toasts.contains(u"Report sent"_s)) << toasts.join(u'\n').toStdString();

    // This card is read on its first frame from the card crop itself (the read snapshot shares the
    // frame's crop buffer), so the committed snapshot holds no read crop of its own: the bundle rightly
    // has no _read.jpg, and three files go up, the report first.
    ASSERT_TRUE(state.committedFlagSnapshot);
    EXPECT_TRUE(state.committedFlagSnapshot->crop);
    EXPECT_FALSE(state.committedFlagSnapshot->readCrop);
    const QString flagged = dir.path() + u"/flagged/"_s + *stamp;
    const QStringList names {u".txt"_s, u".jpg"_s, u"_crop.jpg"_s};
    for (const QString &suffix : names)
        EXPECT_TRUE(QFile::exists(flagged + suffix)) << (flagged + suffix).toStdString();
    EXPECT_FALSE(QFile::exists(flagged + u"_read.jpg"_s));
    const QString report = QString::fromUtf8(readAll(flagged + u".txt"_s));
    EXPECT_TRUE(report.startsWith(u"app="_s)) << report.left(200).toStdString();
    EXPECT_TRUE(report.contains(u"consent=flag-v3 full-frame previewed\n"_s));
    EXPECT_FALSE(report.contains(u"\nreason:"_s));
    EXPECT_TRUE(report.contains(u"\n--- trace ("_s));

    const QString sentLine = u"flag upload "_s + *stamp + u": 3/3 sent as \""_s + tester + u'"';
    (void)QTest::qWaitFor([&] { return !lines.filter(u"flag upload "_s + *stamp + u": "_s).isEmpty(); }, 20'000);
    EXPECT_TRUE(lines.contains(sentLine)) << lines.join(u'\n').toStdString();

    const auto requests = service.requests();
    ASSERT_TRUE(requests) << service.error().toStdString();
    QStringList paths;
    for (const auto &request : *requests)
        paths << QString::fromStdString(request.value("path", std::string()));
    ASSERT_EQ(qsizetype(requests->size()), names.size()) << paths.join(u'\n').toStdString();
    for (qsizetype i = 0; i < names.size(); ++i) {
        const auto &request = (*requests)[std::size_t(i)];
        const QString suffix = names[i];
        const QString name = *stamp + suffix;
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(request["method"].get<std::string>(), "POST");
        EXPECT_EQ(QString::fromStdString(request["path"].get<std::string>()),
            u"/flag/"_s + tester + u'/' + *stamp + u'/' + name.toLower());
        EXPECT_EQ(request["headers"].value("x-tandrel-key", std::string()), key.toStdString());
        EXPECT_EQ(request["headers"].value("content-type", std::string()),
            suffix == u".txt"_s ? "text/plain; charset=utf-8" : "image/jpeg");
        EXPECT_EQ(bodyOf(request), readAll(flagged + suffix));
    }

    EXPECT_TRUE(test::waitUntilLaidOut(*page));
    QDir().mkpath(u"" TANDREL_SCREENSHOTS_DIR ""_s);
    page->grab().save(u"" TANDREL_SCREENSHOTS_DIR "/scanner-frames-flagged.png"_s);
}

// A card face painted in its layout, level and in colour: what a printing's reference picture shows.
QImage faceOf(const cardgen::Recipe &recipe)
{
    const cardgen::Layout *layout = cardgen::layoutFor(recipe.layout);
    const int width = 360;
    const int height = int(std::lround(width * 88.0 / 63.0));
    QImage face(width, height, QImage::Format_RGB32);
    face.fill(Qt::white);
    if (!layout)
        return face;
    QPainter painter(&face);
    painter.setRenderHint(QPainter::Antialiasing);
    layout->paint(painter, width, height, recipe.card, recipe.seed);
    return face;
}

// The same face with other art in its art box: the printing the camera is not looking at.
QImage otherArtOf(const cardgen::Recipe &recipe)
{
    QImage face = faceOf(recipe);
    QPainter painter(&face);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF art(face.width() * 0.07, face.height() * 0.07, face.width() * 0.86, face.height() * 0.64);
    painter.fillRect(art, QColor(24, 20, 36));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(250, 226, 120));
    painter.drawEllipse(art.center(), art.width() * 0.3, art.height() * 0.3);
    painter.setBrush(QColor(235, 235, 240));
    painter.drawRect(QRectF(art.left(), art.bottom() - art.height() * 0.18, art.width() * 0.45, art.height() * 0.18));
    return face;
}

cardgen::Recipe dbzCard(const QString &name, const QString &code, const QString &year, unsigned seed, int frames)
{
    cardgen::Recipe recipe;
    recipe.layout = u"dbzmasters"_s;
    recipe.card.name = name;
    recipe.card.code = code;
    recipe.card.year = year;
    recipe.width = 720;
    recipe.seed = seed;
    recipe.frames = frames;
    return recipe;
}

// Cards of a pack game played through the page over every game's card data, with the rows of some
// numbers edited (their pictures on the stand-in data service): the game is the one the user scanned
// last, and the user answers every question as the camera suggests.
class PackGameFrames : public ScannerFrames {
protected:
    void SetUp() override
    {
        QDir().mkpath(dir.path() + u"/carddata"_s);
        QDir().mkpath(served());
        service = std::make_unique<test::DataService>(test::DataService::Options {.root = served()});
        ASSERT_TRUE(service->isRunning()) << service->error().toStdString();
    }

    void TearDown() override
    {
        ScannerFrames::TearDown();
        GamePacks::setThreadInstance(nullptr);
        packs.reset();
    }

    QString served() const { return dir.path() + u"/served"_s; }

    // The card's frames in a folder of its own; their paths in play order.
    QStringList framesOf(const cardgen::Recipe &recipe, const QString &name)
    {
        QString error;
        const QString folder = dir.path() + u'/' + name;
        EXPECT_TRUE(cardgen::writeFrames(recipe, folder, &error)) << error.toStdString();
        QStringList files;
        for (int i = 0; i < recipe.frames; ++i)
            files << folder + u"/frame_%1.png"_s.arg(i, 2, 10, QChar(u'0'));
        return files;
    }

    // The empty desk between two cards, so the camera sees the first card leave.
    QString emptyDesk()
    {
        const QString path = dir.path() + u"/desk.png"_s;
        if (!QFile::exists(path)) {
            QImage desk(720, 1100, QImage::Format_Grayscale8);
            desk.fill(QColor(70, 72, 78));
            EXPECT_TRUE(desk.save(path));
        }
        return path;
    }

    // Saves the picture on the data service and answers its address.
    std::string servedPicture(const QImage &picture, const QString &name)
    {
        EXPECT_TRUE(picture.save(served() + u'/' + name));
        return service->url(u'/' + name).toString().toStdString();
    }

    // Writes every game's card data, lets `edit` change the cards of the game's pack, loads the packs,
    // makes the game the one scanned last and starts the page playing `played`.
    void startPage(const QString &game, const QStringList &played, const std::function<void(ordered_json &cards)> &edit,
        const std::function<void(ordered_json &pack)> &editPack = {})
    {
        const QString data = dir.path();
        const QString games = data + u"/games"_s;
        QDir().mkpath(games);
        QString error;
        for (const cardgen::Layout &layout : cardgen::layouts())
            ASSERT_TRUE(!layout.writeData || layout.writeData(games, &error)) << error.toStdString();
        const QString packFile = games + u'/' + game + u".json"_s;
        ordered_json pack = ordered_json::parse(readAll(packFile).toStdString());
        edit(pack["cards"]);
        if (editPack)
            editPack(pack);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(test::writeAll(packFile, QByteArray::fromStdString(pack.dump(1))));
        // A pack store of this test's own on this thread, so each test loads its own folder even when
        // the tests share one process.
        packs = std::make_unique<GamePacks>(GamePacks::Options {.gamesDir = games});
        GamePacks::setThreadInstance(packs.get());
        test::run(packsInstalled());
        ASSERT_TRUE(GamePacks::instance().isLoaded(game));
        ASSERT_TRUE(test::writeAll(data + u"/carddata/active_game.txt"_s, game.toUtf8()));

        test::captureLog(lines);
        capturing = true;
        service_settings::reloadForTest();
        const QMap<QString, QString> env {
            {u"TANDREL_START"_s, u"scanning"_s}, {u"TANDREL_FRAMES"_s, played.join(u';')}, {u"TANDREL_DATA"_s, data}};
        app = std::make_unique<ScannerAppState>(env);
        QProcessEnvironment processEnv;
        for (auto it = env.cbegin(); it != env.cend(); ++it)
            processEnv.insert(it.key(), it.value());
        ScannerPageParts parts = ScannerPageParts::forApp(data, &stores.binders, &stores.undo, processEnv);
        eng = dynamic_cast<LocalScanEngine *>(parts.engine.get());
        ASSERT_NE(eng, nullptr) << "this build reads in-process";
        page = std::make_unique<ScannerPage>(true, app->scanRequest, nullptr, std::move(parts));
        page->resize(480, 720);
        page->show();
        ASSERT_TRUE(page->state() && page->state()->mounted()) << lines.join(u'\n').toStdString();

        // The user takes the camera's suggestion on the sheet, and the lone candidate when asked.
        page->picker()->hooks.sheet
            = [this](std::shared_ptr<PickerSheetModel> sheet) -> QCoro::Task<std::optional<CardResult>> {
            asked.append(sheet->inputs());
            for (const CardResult &row : sheet->rows())
                if (sheet->inputs().suggestedId && row.id() == *sheet->inputs().suggestedId)
                    co_return row;
            co_return std::nullopt;
        };
        page->picker()->hooks.confirm = [](VariantConfirmState) -> QCoro::Task<std::optional<int>> { co_return 0; };
        app->afterFirstFrame(true);
    }

    // Waits until the session holds `rows` rows or 90 s have passed.
    void waitForRows(int rows)
    {
        (void)QTest::qWaitFor([&] { return page->state()->sessionRows.size() >= rows; }, 90'000);
    }

    std::unique_ptr<test::DataService> service;
    std::unique_ptr<GamePacks> packs;
    QList<PickerSheetModel::Inputs> asked;
};

// Two Dragon Ball Masters printings under one number, told apart only by their pictures; the camera shows the common
// one. The first time the question comes, the camera's clear match (reached well inside its 1500 ms) is the picker's
// suggestion and the user takes it; after another card has landed the same card comes again, and now the remembered
// choice is corroborated by the camera and commits with no question.
TEST_F(PackGameFrames, TheCameraSuggestsTheRightPrintingAndCorroboratesTheChoiceRememberedForIt)
{
    const cardgen::Recipe broly = dbzCard(u"Broly"_s, u"BT3-107 C"_s, u"2018"_s, 12, 2);
    const cardgen::Recipe goku = dbzCard(u"Son Goku"_s, u"BT1-031 C"_s, u"2017"_s, 3, 1);
    const QStringList brolyFrames = framesOf(broly, u"broly"_s);
    const QStringList played
        = brolyFrames + QStringList {emptyDesk()} + framesOf(goku, u"goku"_s) + QStringList {emptyDesk()} + brolyFrames;
    startPage(u"dbzmasters"_s, played, [&](ordered_json &cards) {
        ordered_json &rows = cards["BT3-107"];
        ASSERT_EQ(rows.size(), 2u);
        rows[0][3] = servedPicture(faceOf(broly), u"bt3-107-a.png"_s);
        rows[1][3] = servedPicture(otherArtOf(broly), u"bt3-107-spr.png"_s);
    });
    if (HasFatalFailure())
        return;
    ScannerPageState &state = *page->state();
    waitForRows(3);
    const QString log = lines.join(u'\n');
    ASSERT_EQ(state.game, u"dbzmasters"_s) << log.toStdString();
    ASSERT_EQ(state.sessionRows.size(), 3) << log.toStdString();

    // Every look: the camera's clear match, within its limit, suggests the common printing.
    static const QRegularExpression vision(
        uR"(^vision: pick:dbzmasters:BT3-107 n=2 suggest=dbs:bt3-107:a d=([0-9.]+) m=([0-9.]+) ms=(\d+)$)"_s);
    const QStringList looks = lines.filter(vision);
    ASSERT_GE(looks.size(), 2) << log.toStdString();
    for (const QString &look : looks) {
        const QRegularExpressionMatch m = vision.match(look);
        EXPECT_LE(m.captured(1).toDouble(), 0.5) << look.toStdString();
        EXPECT_GE(m.captured(2).toDouble(), 0.15) << look.toStdString();
        EXPECT_LE(m.captured(3).toInt(), 1500) << look.toStdString();
    }
    ASSERT_EQ(asked.size(), 1) << "only the first look asks; " << log.toStdString();
    EXPECT_EQ(asked.first().suggestedId, u"dbs:bt3-107:a"_s);
    EXPECT_FALSE(asked.first().rememberedId);
    EXPECT_TRUE(lines.contains(u"pick: pick:dbzmasters:BT3-107 chose=dbs:bt3-107:a visionAgree=true row=0"_s))
        << log.toStdString();

    // The second look: the remembered choice, and the camera agrees.
    const QStringList sticky
        = lines.filter(u"sticky: pick:dbzmasters:BT3-107 -> dbs:bt3-107:a (camera corroborates, d="_s);
    EXPECT_EQ(sticky.size(), 1) << log.toStdString();
    EXPECT_EQ(state.sessionRows.at(0).result.id(), u"dbs:bt3-107:a"_s);
    EXPECT_EQ(state.sessionRows.at(1).result.name(), u"Son Goku"_s);
    EXPECT_EQ(state.sessionRows.at(2).result.id(), u"dbs:bt3-107:a"_s);
    EXPECT_EQ(state.coachText,
        u"Broly — same version as before, and the camera agrees. Swipe the row away if that's wrong."_s)
        << log.toStdString();
    test::saveScreenshot(*page, u"scanner-frames-camera-settled"_s);
}

// A pack card played while a break runs on the stream: the page's overlay server works from the page's
// card data. The card lands in the spot its pack's break table gives its kind, the break board's hit
// panel offers the pack's games and sets and the hit table the card-data updates publish for the set,
// the stage in Chromium shows the card in its spot, and once the break ends the board's generator offers
// the pack's game, sets and table.
TEST_F(PackGameFrames, AStreamBreakRoutesThePlayedCardByItsPacksBreakTableAndTheBoardOffersThePublishedHitTable)
{
    const QString carddata = dir.path() + u"/carddata"_s;
    QList<SpotDef> kinds(2);
    kinds[0].label = u"Saiyans"_s;
    kinds[0].kinds = QStringList {u"Saiyan"_s};
    kinds[1].label = u"Everyone else"_s;
    kinds[1].kinds = QStringList {u"Other"_s};
    StreamBreak running = StreamBreak::create(0, kinds, BreakFormat::randomSpots, u"Friday"_s);
    stream_break::writeStreamBreak(dir.path(), &running);
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(carddata + u"/stream_break.json"_s); }));
    ASSERT_TRUE(test::writeAll(carddata + u"/versions.json"_s, R"({"hit_tables": 7})"));
    ASSERT_TRUE(test::writeAll(carddata + u"/hit_tables.json"_s, R"({"schema": 1, "version": 7, "exclude": "Promo",
      "tiers": {"dbs": [{"name": "Commons", "groups": ["C", "Standard"], "perCase": 200}]},
      "games": {"dbzmasters": [{"sets": ["Galactic Battle"], "tiers": "dbs", "source": "Published for this set.", "perCase": {}}]}})"));

    cardgen::Recipe goku = dbzCard(u"Son Goku"_s, u"BT1-031 C"_s, u"2017"_s, 3, 3);
    startPage(
        u"dbzmasters"_s, framesOf(goku, u"goku"_s), [](ordered_json &) {},
        [](ordered_json &pack) {
            pack["breaks"] = ordered_json::parse(R"([{"by": "key", "label": "Race", "kinds": ["Saiyan", "Other"],
            "keys": [["BT1-031", "BT2-068"], ["BT10-004", "SD3-02"]]}])");
        });
    if (HasFatalFailure())
        return;
    ScannerPageState &state = *page->state();
    waitForRows(1);
    const QString log = lines.join(u'\n');
    ASSERT_EQ(state.sessionRows.size(), 1) << log.toStdString();
    ASSERT_EQ(state.sessionRows.first().result.name(), u"Son Goku"_s);
    ASSERT_TRUE(test::waitUntil([&] { return state.overlay.serverUp(); })) << log.toStdString();
    WidgetServer &server = *state.overlay.server();

    // The break read back from its file counted the card in the spot of its kind.
    ASSERT_TRUE(server.stage.streamBreak);
    const QList<BreakSpot> &spots = server.stage.streamBreak->spots();
    ASSERT_EQ(spots.size(), 2);
    ASSERT_EQ(spots.at(0).cards.size(), 1) << server.stage.streamBreak->toJson().dump();
    EXPECT_EQ(spots.at(0).cards.at(0).name, u"Son Goku"_s);
    EXPECT_EQ(spots.at(0).cards.at(0).kinds, QStringList {u"Saiyan"_s});
    EXPECT_TRUE(spots.at(1).cards.isEmpty());

    // The board's catalogue: the page's game with its table's label and the pack's sets.
    const test::OverlayAnswer catalogue = test::overlayPost(server.port(), "break/catalog", "{}");
    ASSERT_EQ(catalogue.status, 200) << catalogue.body.toStdString();
    const ordered_json listed = ordered_json::parse(catalogue.body.toStdString());
    EXPECT_EQ(listed["game"], "dbzmasters");
    bool racedGame = false;
    for (const ordered_json &g : listed["games"])
        racedGame = racedGame || (g["id"] == "dbzmasters" && g["splits"] == ordered_json::array({"Race"}));
    EXPECT_TRUE(racedGame) << listed.dump();
    EXPECT_NE(std::find(listed["sets"].begin(), listed["sets"].end(), "Galactic Battle"), listed["sets"].end());

    if (QStandardPaths::findExecutable(u"chromium"_s).isEmpty())
        return;
    // The hit panel over the set: the updater's published table and its source.
    test::ChromiumTab board;
    ASSERT_TRUE(board.open(server.baseUri().toString() + u"/break"_s, 880, 1300));
    ASSERT_TRUE(board.wait(u"document.getElementById('hitGame').value === 'dbzmasters'"
                           u" && document.getElementById('hitSet').options.length > 0"_s))
        << board.text(u"document.getElementById('hits').innerText"_s).toStdString();
    board.eval(u"(function () { var e = document.getElementById('hitSet'); e.value = 'Galactic Battle';"
               u" e.dispatchEvent(new Event('change', {bubbles: true})); })()"_s);
    EXPECT_TRUE(board.wait(u"document.getElementById('hitStatus').textContent === 'Published for this set.'"_s))
        << board.text(u"document.getElementById('hitStatus').textContent"_s).toStdString();
    EXPECT_TRUE(board.wait(u"document.querySelector('#tierBody input') !== null"
                           u" && document.querySelector('#tierBody input').value === 'Commons'"_s))
        << board.text(u"document.getElementById('tierBody').innerHTML"_s).toStdString();
    board.shot(u"break-board-published-hits"_s);

    // The stage shows the spot holding the card.
    StageLayout shown = server.layout;
    shown.boxes[7] = StageBox {};
    shown.boxes[7].x = 0.02;
    shown.boxes[7].y = 0.03;
    shown.boxes[7].w = 0.5;
    shown.boxes[7].h = 0.4444444;
    test::run(server.applyStageLayout(shown));
    test::ChromiumTab stage;
    ASSERT_TRUE(stage.open(server.baseUri().toString() + u"/stage"_s, 1280, 720));
    EXPECT_TRUE(stage.wait(u"document.querySelectorAll('#b-break .cell').length === 2"
                           u" && document.querySelector('#b-break .cell').innerText.indexOf('Son Goku') >= 0"_s))
        << stage.text(u"document.getElementById('b-break').innerText"_s).toStdString();
    stage.shot(u"stage-break-scanned-pack-card"_s);

    // With the break ended the set-up's generator offers the page's game, its sets and its table.
    ASSERT_EQ(test::overlayPost(server.port(), "break/end", "{}").body, "ended");
    EXPECT_TRUE(board.wait(u"document.getElementById('genGame').value === 'dbzmasters'"
                           u" && Array.from(document.getElementById('genBy').options).some(function (o) {"
                           u" return o.value === 'kind:0' && o.textContent === 'Race'; })"_s))
        << board.text(u"document.getElementById('setup').innerText"_s).toStdString();
    EXPECT_TRUE(board.wait(u"Array.from(document.getElementById('genSet').options).some(function (o) {"
                           u" return o.value === 'Galactic Battle'; })"_s));
    board.shot(u"break-board-pack-generator"_s);
}

// A number printed with two arts folds into one row with two finish rows; the card lands by itself as
// the standard art, and the camera's picture, which shows the alternate art, switches the row to it.
TEST_F(PackGameFrames, ACardThatLandsWithTwoArtsIsSwitchedToTheArtTheCameraSees)
{
    cardgen::Recipe katarina;
    katarina.layout = u"riftbound"_s;
    katarina.card.name = u"Katarina"_s;
    katarina.card.code = u"OGN • 150/298"_s;
    katarina.card.credit = u"Kudos Productions"_s;
    katarina.card.year = u"2025"_s;
    katarina.width = 720;
    katarina.seed = 21;
    katarina.frames = 6;
    startPage(u"riftbound"_s, framesOf(katarina, u"katarina"_s), [&](ordered_json &cards) {
        cards["OGN/150"] = ordered_json::array({
            ordered_json::array({"Booster", "Katarina", "Origins",
                servedPicture(otherArtOf(katarina), u"ogn-150-a.png"_s), nullptr, "rb:ogn-150:a", ""}),
            ordered_json::array({"Alternate Art · Booster", "Katarina", "Origins",
                servedPicture(faceOf(katarina), u"ogn-150-alt.png"_s), nullptr, "rb:ogn-150:alt", ""}),
        });
    });
    if (HasFatalFailure())
        return;
    ScannerPageState &state = *page->state();
    waitForRows(1);
    const QString log = lines.join(u'\n');
    ASSERT_EQ(state.sessionRows.size(), 1) << log.toStdString();
    ASSERT_EQ(state.sessionRows.first().finishRows.size(), 2) << log.toStdString();

    static const QRegularExpression artPick(
        uR"(^art pick: riftbound:OGN/150 family=2 best=rb:ogn-150:alt d=([0-9.]+) margin=([0-9.]+) clear$)"_s);
    (void)QTest::qWaitFor([&] { return !lines.filter(artPick).isEmpty(); }, 10'000);
    ASSERT_EQ(lines.filter(artPick).size(), 1) << lines.join(u'\n').toStdString();
    const ScanEntry &row = state.sessionRows.first();
    EXPECT_EQ(row.finishIndex, 1);
    EXPECT_EQ(row.result.id(), u"rb:ogn-150:alt"_s);
    EXPECT_EQ(state.coachText, u"Katarina — printing matched by its picture. Foil switches it."_s);
    EXPECT_TRUE(asked.isEmpty());
    test::saveScreenshot(*page, u"scanner-frames-art-pick"_s);
}

}  // namespace
}  // namespace tandrel
