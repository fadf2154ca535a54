// The stream files' one writer each: writes coalesce behind the one under way, a failed write is
// logged and the next goes on, a kill at any file step leaves a whole break, and a damaged break file
// is kept aside before anything replaces it.
#include "app/stream/server/stream_files.h"

#include "app/binders/store/binder_files.h"
#include "app/stream/breaks/stream_break.h"
#include "app/stream/breaks/stream_break_kill_scenario.h"
#include "tests/support/kill_sweep.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QSemaphore>

#include <gtest/gtest.h>

#include <atomic>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// A file layer whose first write step waits until the test lets it go; every step is counted.
class HeldLayer final : public binders::FileLayer {
public:
    HeldLayer()
    {
        setStepHook([this](const QString &step) {
            steps.fetch_add(1);
            if (step.startsWith(u"rename"_s))
                renames.fetch_add(1);
            if (holdFirst.exchange(false)) {
                entered.release();
                go.acquire();
            }
            return !failNext.exchange(false);
        });
        setCurrent(this);
    }
    ~HeldLayer() override { setCurrent(nullptr); }
    std::atomic<bool> holdFirst {false};
    std::atomic<bool> failNext {false};
    std::atomic<int> steps {0};
    std::atomic<int> renames {0};
    QSemaphore entered;
    QSemaphore go;
};

TEST(StreamFileWriter, ChangesDuringAWriteGiveOneMoreWriteOfTheLastState)
{
    test::TempDir data;
    const QString file = data.file(u"carddata/coalesce.json"_s);
    StreamFileWriter &writer = StreamFileWriter::of(file);
    HeldLayer layer;
    layer.holdFirst = true;
    writer.save(QByteArray("state 0"));
    // The event loop goes on while the write waits on the file worker.
    layer.entered.acquire();
    EXPECT_TRUE(writer.busy());
    for (int i = 1; i <= 10; ++i)
        writer.save(QByteArray("state ") + QByteArray::number(i));
    EXPECT_EQ(writer.writesStarted(), 1);
    layer.go.release();
    test::run(writer.idle());
    EXPECT_EQ(writer.writesStarted(), 2);
    EXPECT_EQ(layer.renames.load(), 2);
    EXPECT_EQ(test::readAll(file), "state 10");
    EXPECT_FALSE(QFileInfo::exists(file + u".tmp"_s));

    // A failed write keeps the file as it was, says so once, and the next change writes again.
    QStringList log;
    test::captureLog(log);
    layer.failNext = true;
    writer.save(QByteArray("lost"));
    test::run(writer.idle());
    EXPECT_EQ(test::readAll(file), "state 10");
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith(u"coalesce.json: write failed: injected failure: write "_s)) << log[0].toStdString();
    writer.save(QByteArray("state 11"));
    test::run(writer.idle());
    test::stopCapturingLog();
    EXPECT_EQ(test::readAll(file), "state 11");

    // No break deletes the file.
    writer.remove();
    test::run(writer.idle());
    EXPECT_FALSE(QFileInfo::exists(file));
}

TEST(StreamBreakFile, AKillAtAnyFileStepLeavesTheLastFinishedSaveWhole)
{
    const StreamBreak start = test::killScenarioStart();
    std::vector<StreamBreak> states {start};
    for (const auto &change : test::killScenarioChanges()) {
        StreamBreak next = states.back();
        change(next);
        states.push_back(std::move(next));
    }
    ASSERT_EQ(states.back().spots()[3].cards.size(), 2);
    ASSERT_EQ(states.back().unclaimed().size(), 5);
    ASSERT_EQ(states.back().soldCount(), 20);

    test::KillSweep sweep;
    sweep.program = QStringLiteral(STREAM_BREAK_KILL_CHILD);
    // Each of the 50 saves writes, syncs and renames; the end deletes.
    sweep.minSteps = 151;
    sweep.prepare = [&start](const QString &folder) {
        QDir().mkpath(folder + u"/carddata"_s);
        test::writeAll(stream_break::streamBreakFile(folder), QByteArray::fromStdString(start.toJson().dump()));
    };
    test::sweepKills(sweep, [&states](const test::KillPoint &point) {
        QStringList log;
        test::captureLog(log);
        const std::optional<StreamBreak> read = stream_break::readStreamBreak(point.folder);
        test::stopCapturingLog();
        EXPECT_TRUE(log.isEmpty()) << point.at << log.join(u'\n').toStdString();
        if (point.whole) {
            EXPECT_FALSE(read) << point.at;
            EXPECT_FALSE(QFileInfo::exists(stream_break::streamBreakFile(point.folder) + u".tmp"_s));
            return;
        }
        int renamed = 0;
        for (int i = 0; i < point.taken; ++i)
            renamed += point.run.names[i].startsWith(u"rename"_s) ? 1 : 0;
        ASSERT_TRUE(read) << point.at;
        EXPECT_EQ(*read, states[static_cast<size_t>(renamed)]) << point.at << " after " << renamed << " saves";
    });
}

TEST(StreamBreakFile, ADamagedFileGivesNoBreakAndIsKeptBeforeANewBreakReplacesIt)
{
    test::TempDir data;
    QDir().mkpath(data.file(u"carddata"_s));
    const QString file = stream_break::streamBreakFile(data.path());
    EXPECT_FALSE(stream_break::readStreamBreak(data.path()));

    const QByteArray damaged[] = {"{\"format\":\"snake\",\"spots\":[{\"label\":\"A\"", R"({"spots":[]})", "\xff\xfe"};
    for (const QByteArray &bytes : damaged) {
        QStringList log;
        test::captureLog(log);
        ASSERT_TRUE(test::writeAll(file, bytes));
        EXPECT_FALSE(stream_break::readStreamBreak(data.path()));
        test::stopCapturingLog();
        ASSERT_EQ(log.size(), 1) << bytes.toStdString();
        EXPECT_TRUE(log[0].startsWith(u"stream_break.json: unreadable ("_s)) << log[0].toStdString();
        EXPECT_TRUE(log[0].contains(u") — no break; kept as stream_break.json.corrupt"_s)) << log[0].toStdString();
        const QStringList kept = QDir(data.file(u"carddata"_s)).entryList({u"stream_break.json.corrupt*"_s});
        bool found = false;
        for (const QString &name : kept)
            found = found || test::readAll(data.file(u"carddata/"_s + name)) == bytes;
        EXPECT_TRUE(found) << bytes.toStdString();
    }
    // Reading the same damaged file again keeps no second copy.
    const qsizetype copies = QDir(data.file(u"carddata"_s)).entryList({u"*.corrupt*"_s}).size();
    stream_break::readStreamBreak(data.path());
    EXPECT_EQ(QDir(data.file(u"carddata"_s)).entryList({u"*.corrupt*"_s}).size(), copies);

    const StreamBreak fresh = StreamBreak::create(4, {}, BreakFormat::packBreak, u"New"_s);
    stream_break::writeStreamBreak(data.path(), &fresh);
    test::run(StreamFileWriter::of(file).idle());
    EXPECT_EQ(stream_break::readStreamBreak(data.path()), fresh);

    // A ".tmp" a kill left whole where no file is any more is taken in.
    ASSERT_TRUE(QFile::rename(file, file + u".tmp"_s));
    EXPECT_EQ(stream_break::readStreamBreak(data.path()), fresh);
    EXPECT_TRUE(QFileInfo::exists(file));
}

}  // namespace
}  // namespace tandrel
