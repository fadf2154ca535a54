// The scanner fed by image files: a rendered Magic card played through TANDREL_FRAMES with
// TANDREL_START=scanning, read by the real engine and models, committed into the session (the
// journal's "add" line and the list's name), with a screenshot of the list.
#include "app/model/packed_map_view.h"
#include "app/platform/clock.h"
#include "app/recognition/reader_test_support.h"
#include "app/scan_core/scan_engine.h"
#include "app/scan_screen/engine_bridge.h"
#include "app/scan_screen/frame_loop.h"
#include "app/scan_screen/scanner_page_state.h"
#include "app/scan_screen/scanner_page.h"
#include "app/session/scan_calendar.h"
#include "app/session/session_journal.h"
#include "app/shell/scanner_app.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"
#include "tools/cardgen/magic_pack_gen.h"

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

QCoro::Task<std::optional<QString>> folder(QString path) { co_return path; }

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(ScannerFrames, ARenderedCardPlayedFromFilesIsReadAndCommitted)
{
    test::TempDir dir;
    const QString frames = dir.path() + u"/frames"_s;
    const QString recipe = u"" TANDREL_SCANS "/mtg/clean_modern/recipe.json"_s;
    const auto expected
        = nlohmann::json::parse(readAll(u"" TANDREL_SCANS "/mtg/clean_modern/expected.json"_s).toStdString());
    QProcess gen;
    gen.start(u"" TANDREL_CARDGEN ""_s, {u"--case"_s, recipe, frames});
    ASSERT_TRUE(gen.waitForFinished(120'000));
    ASSERT_EQ(gen.exitCode(), 0) << gen.readAllStandardError().toStdString();

    // The Magic card data the case's card belongs to.
    cardgen::MagicPackSpec spec;
    spec.rows = 3000;
    QString error;
    const QString pack = dir.path() + u"/mtg.json"_s, sets = dir.path() + u"/mtg.sets.json"_s;
    ASSERT_TRUE(cardgen::writeMagicPack(pack, spec, sets, &error)) << error.toStdString();
    const ordered_json packJson = ordered_json::parse(readAll(pack).toStdString());

    QStringList lines;
    test::captureLog(lines);
    QDir().mkpath(dir.path() + u"/carddata"_s);
    const QString data = dir.path();
    const auto dataDir = [data] { return folder(data); };
    auto engine = LocalScanEngine::forScreen(test::assetLoader());
    engine->adoptRows(std::make_shared<PackedMapView>(PackedJsonMap::fromMap(packJson.at("rows"))), nullptr, spec.version);
    engine->adoptSets(ordered_json::parse(readAll(sets).toStdString()));
    engine->enterGame(u"mtg"_s);
    LocalScanEngine &eng = *engine;

    // The application's start asks for scanning after its first frame; the page's camera plays the
    // rendered pictures.
    const QMap<QString, QString> env{{u"TANDREL_START"_s, u"scanning"_s}, {u"TANDREL_FRAMES"_s, frames}};
    ScannerAppState app(env);
    ScannerPageParts parts;
    parts.engine = std::move(engine);
    parts.calendar = std::make_unique<ScanCalendar>(dataDir);
    parts.journal = std::make_unique<SessionJournal>(dataDir);
    for (auto it = env.cbegin(); it != env.cend(); ++it)
        parts.camera.env.insert(it.key(), it.value());
    parts.configure = [&eng](ScannerPageState &s) { installFrameLoop(eng, s, Clock::system()); };
    auto page = std::make_unique<ScannerPage>(true, app.scanRequest, nullptr, std::move(parts));
    page->resize(480, 360);
    page->show();
    ASSERT_TRUE(page->state());
    ScannerPageState &state = *page->state();
    app.afterFirstFrame(true);

    QElapsedTimer waited;
    waited.start();
    while (state.sessionRows.isEmpty() && waited.elapsed() < 60'000)
        QTest::qWait(50);
    ASSERT_EQ(state.sessionRows.size(), 1) << lines.join(u'\n').toStdString();
    const CardResult card = state.sessionRows.first().result;
    EXPECT_EQ(card.id().toStdString(), expected["key"].get<std::string>());
    EXPECT_EQ(card.set().toUpper().toStdString(), expected["set"].get<std::string>());
    EXPECT_EQ(card.cn().toStdString(), expected["number"].get<std::string>());
    EXPECT_TRUE(lines.filter(u"stream started (frame source: "_s).size() == 1) << lines.join(u'\n').toStdString();
    // The page lists the card's name.
    QTest::qWait(10);
    auto *rows = page->findChild<QLabel *>(u"scanner-rows"_s);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->text(), card.name());

    // The journal's "add" line for the card.
    const QString journalPath = dir.path() + u"/carddata/session_journal.jsonl"_s;
    QString journal;
    for (int i = 0; i < 100 && !journal.contains(u"\"add\""_s); ++i) {
        QTest::qWait(20);
        journal = QString::fromUtf8(readAll(journalPath));
    }
    EXPECT_TRUE(journal.contains(u"\"add\""_s)) << journal.toStdString();
    EXPECT_TRUE(journal.contains(card.id())) << journal.toStdString();

    QDir().mkpath(u"" TANDREL_SCREENSHOTS_DIR ""_s);
    page->grab().save(u"" TANDREL_SCREENSHOTS_DIR "/scanner-frames-committed.png"_s);

    test::run(eng.closeEyes());
    page.reset();
    test::stopCapturingLog();
}

}  // namespace
}  // namespace tandrel
