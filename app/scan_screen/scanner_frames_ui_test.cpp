// The scanner fed by image files: a rendered Magic card played through TANDREL_FRAMES with
// TANDREL_START=scanning, read by the real engine and models, committed into the session (the
// journal's "add" line and the list's name), with a screenshot of the list; then the same card flagged
// as a misread and sent to the stand-in data service.
#include "app/diag/flag_upload.h"
#include "app/diag/service_settings.h"
#include "app/platform/clock.h"
#include "app/recognition/reader_test_support.h"
#include "app/scan_core/scan_engine.h"
#include "app/scan_screen/engine_bridge.h"
#include "app/scan_screen/flag_preview.h"
#include "app/scan_screen/frame_loop.h"
#include "app/scan_screen/scanner_page_state.h"
#include "app/scan_screen/scanner_page.h"
#include "app/scan_screen/scanner_page_test_stores.h"
#include "app/shell/scanner_app.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"
#include "tools/dataservice/dataservice_client.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

extern "C" const char *__lsan_default_suppressions() { return "leak:libonnxruntime.so\n"; }

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sets an environment variable for one scope and puts back what was there.
class ScopedEnv final {
public:
    ScopedEnv(const char *name, const QByteArray &value)
        : _name(name), _had(qEnvironmentVariableIsSet(name)), _old(qgetenv(name))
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
    void playCardAndCommit()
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
        const QMap<QString, QString> env{{u"TANDREL_START"_s, u"scanning"_s}, {u"TANDREL_FRAMES"_s, frames},
            {u"TANDREL_DATA"_s, dir.path()}};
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
        app->afterFirstFrame(true);

        QElapsedTimer waited;
        waited.start();
        while (state.sessionRows.isEmpty() && waited.elapsed() < 90'000)
            QTest::qWait(50);
        ASSERT_EQ(state.sessionRows.size(), 1) << lines.join(u'\n').toStdString();
        card = state.sessionRows.first().result;
    }

    void TearDown() override
    {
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
    QTest::qWait(10);
    auto *rows = page->findChild<QLabel *>(u"scanner-rows"_s);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->text(), card->name());

    // The journal's "add" line for the card.
    const QString journalPath = dir.path() + u"/carddata/session_journal.jsonl"_s;
    QString journal;
    for (int i = 0; i < 100 && !journal.contains(u"\"add\""_s); ++i) {
        QTest::qWait(20);
        journal = QString::fromUtf8(readAll(journalPath));
    }
    EXPECT_TRUE(journal.contains(u"\"add\""_s)) << journal.toStdString();
    EXPECT_TRUE(journal.contains(card->id())) << journal.toStdString();

    QDir().mkpath(u"" TANDREL_SCREENSHOTS_DIR ""_s);
    page->grab().save(u"" TANDREL_SCREENSHOTS_DIR "/scanner-frames-committed.png"_s);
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
    // The page takes its install id from the device token it mints at start.
    QElapsedTimer waitedId;
    waitedId.start();
    while (state.flagUpload.tester.isEmpty() && waitedId.elapsed() < 10'000)
        QTest::qWait(20);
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
    const QStringList names{u".txt"_s, u".jpg"_s, u"_crop.jpg"_s};
    for (const QString &suffix : names)
        EXPECT_TRUE(QFile::exists(flagged + suffix)) << (flagged + suffix).toStdString();
    EXPECT_FALSE(QFile::exists(flagged + u"_read.jpg"_s));
    const QString report = QString::fromUtf8(readAll(flagged + u".txt"_s));
    EXPECT_TRUE(report.startsWith(u"app="_s)) << report.left(200).toStdString();
    EXPECT_TRUE(report.contains(u"consent=flag-v3 full-frame previewed\n"_s));
    EXPECT_FALSE(report.contains(u"\nreason:"_s));
    EXPECT_TRUE(report.contains(u"\n--- trace ("_s));

    const QString sentLine = u"flag upload "_s + *stamp + u": 3/3 sent as \""_s + tester + u'"';
    QElapsedTimer waited;
    waited.start();
    while (lines.filter(u"flag upload "_s + *stamp + u": "_s).isEmpty() && waited.elapsed() < 20'000)
        QTest::qWait(20);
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

    QTest::qWait(10);
    QDir().mkpath(u"" TANDREL_SCREENSHOTS_DIR ""_s);
    page->grab().save(u"" TANDREL_SCREENSHOTS_DIR "/scanner-frames-flagged.png"_s);
}

}  // namespace
}  // namespace tandrel
