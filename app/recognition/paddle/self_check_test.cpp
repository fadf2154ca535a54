// The self-check comparison: box matching by IoU, texts, confidences, buckets and timing verdicts.
#include "app/recognition/paddle/self_check.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QFile>

namespace tandrel::self_check {
namespace {

using namespace Qt::Literals::StringLiterals;

// Checks the comparison rules and the verdict file on hand-made data, without loading a model. The
// comparison tests build two equal runs of twelve lines, alter one where needed and pass both to
// compareSelfCheck(), whose reason must name the difference. The boxes are 200 x 20 and start 30
// apart, so neighbours never overlap and a box can only match its own counterpart. The file tests
// save a record, read it back under its key, decode damaged records and ask which verdicts are
// final.
CheckRun twelveLines()
{
    CheckRun run;
    for (int i = 0; i < 12; ++i) {
        run.lines.push_back(CheckLine {u"line %1"_s.arg(i), 0.95, 10.0, 30.0 * i, 210.0, 30.0 * i + 20});
        run.recOnly.push_back(u"line %1"_s.arg(i));
    }
    for (const int w : {320, 480, 640, 800, 960}) {
        run.buckets[w] = std::vector<std::optional<QString>>(12, u"x"_s);
    }
    return run;
}

TEST(SelfCheck, Verdicts)
{
    struct Case {
        const char *name;
        std::function<void(CheckRun &)> change;
        // Zero times stand for an untimed check. The limit is inclusive: against 1000 ms on the
        // CPU, 1150 ms is exactly 15% slower and still "on", while 1151 ms is "no-gain".
        qint64 accelMs, cpuMs;
        QString label, verdict, reason;
    };
    const Case cases[] = {
        {"agrees", [](CheckRun &) {}, 0, 0, u"WebGPU"_s, u"on"_s, u"agrees; WebGPU 0ms vs CPU 0ms"_s},
        {"iou 0.79",
            [](CheckRun &a) {
                // 200 x 20 box shifted so that the overlap gives IoU 0.79
                a.lines[3].left += 23.6;
                // Both edges move together, so the box stays 200 wide. The overlap is 200 - 23.6 =
                // 176.4 and the union 200 + 23.6 = 223.6; the heights cancel out, giving 176.4 /
                // 223.6 = 0.789, just under 0.80.
                a.lines[3].right += 23.6;
            },
            0, 0, u"WebGPU"_s, u"off"_s, u"box 3 IoU 0.79 < 0.80"_s},
        {"confidence", [](CheckRun &a) { a.lines[5].confidence = 0.912; }, 0, 0, u"WebGPU"_s, u"off"_s,
            u"line 5 confidence 0.950 vs 0.912"_s},
        {"text first",
            [](CheckRun &a) {
                // Text and confidence both differ on this line, and the reason must name the text.
                a.lines[2].text = u"lime 2"_s;
                a.lines[2].confidence = 0.5;
            },
            0, 0, u"WebGPU"_s, u"off"_s, u"line 2 \"line 2\" vs \"lime 2\""_s},
        {"box count", [](CheckRun &a) { a.lines.pop_back(); }, 0, 0, u"WebGPU"_s, u"off"_s, u"box count 11 != 12"_s},
        {"rec-only", [](CheckRun &a) { a.recOnly[4] = u"l1ne 4"_s; }, 0, 0, u"WebGPU"_s, u"off"_s,
            u"rec-only line 4 \"line 4\" vs \"l1ne 4\""_s},
        {"bucket", [](CheckRun &a) { a.buckets[640][1] = std::nullopt; }, 0, 0, u"WebGPU"_s, u"off"_s,
            u"bucket 640 line 1 \"x\" vs null"_s},
        {"bucket lines", [](CheckRun &a) { a.buckets.erase(800); }, 0, 0, u"WebGPU"_s, u"off"_s,
            u"bucket 800: line count differs"_s},
        {"timed on", [](CheckRun &) {}, 1150, 1000, u"Core ML"_s, u"on"_s, u"agrees; Core ML 1150ms vs CPU 1000ms"_s},
        {"no gain", [](CheckRun &) {}, 1151, 1000, u"Core ML"_s, u"no-gain"_s,
            u"Core ML 1151ms is more than 15% slower than the CPU 1000ms"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CheckRun cpu = twelveLines();
        // A fresh run for each case, so one case's change cannot leak into the next.
        CheckRun accel = twelveLines();
        c.change(accel);
        // The CPU run comes first among the runs, but the accelerator's time comes first among the
        // times. Both times are qint64, so the compiler would not notice a swap.
        const SelfCheckResult r = compareSelfCheck(cpu, accel, c.label, c.accelMs, c.cpuMs);
        EXPECT_EQ(r.verdict, c.verdict);
        EXPECT_EQ(r.reason, c.reason) << r.reason.toStdString();
    }
}

TEST(SelfCheck, NoCpuLinesIsAnErrorAndCountsAreKept)
{
    // With no CPU lines there is nothing to compare against, which must not pass as agreement.
    EXPECT_EQ(compareSelfCheck(CheckRun {}, twelveLines(), u"WebGPU"_s, 0, 0).verdict, u"error");
    const SelfCheckResult r = compareSelfCheck(twelveLines(), twelveLines(), u"WebGPU"_s, 0, 0);
    EXPECT_EQ(r.cpuBoxes, 12);
    EXPECT_EQ(r.linesAgree, 12);
    // Five bucket widths times twelve lines.
    EXPECT_EQ(r.bucketsCompared, 60);
    EXPECT_EQ(r.bucketsAgree, 60);
    EXPECT_DOUBLE_EQ(r.minIoU, 1.0);
}

// A width missing from both runs is no disagreement, unlike the "bucket lines" case above, where
// only one side lacks it. Three widths of twelve lines remain, so 36 readings are compared.
TEST(SelfCheck, BucketsAbsentOnBothSidesAreSkipped)
{
    CheckRun cpu = twelveLines();
    cpu.buckets.erase(320);
    cpu.buckets.erase(480);
    // Copied after the erasures, so both sides lack the same widths.
    CheckRun accel = cpu;
    const SelfCheckResult r = compareSelfCheck(cpu, accel, u"WebGPU"_s, 0, 0);
    EXPECT_EQ(r.verdict, u"on");
    EXPECT_EQ(r.bucketsCompared, 36);
}

TEST(SelfCheck, MedianMs)
{
    EXPECT_EQ(medianMs({5, 1, 3, 2, 4}), 3);
    // With an even count the upper of the two middle values is taken: sorted 1, 4 gives 4, not
    // 2.5.
    EXPECT_EQ(medianMs({4, 1}), 4);
    EXPECT_EQ(medianMs({}), 0);
}

TEST(VerdictFiles, RoundTripAndKeys)
{
    test::TempDir dir;
    const auto store = VerdictStore::forKind(dir.path(), u"WebGPU"_s);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->path(), dir.file(u"webgpu_verdict.json"_s));
    EXPECT_EQ(VerdictStore::forKind(dir.path(), u"CoreML"_s)->path(), dir.file(u"coreml_verdict.json"_s));
    // Without a directory there is no store at all, so callers must test the pointer.
    EXPECT_FALSE(VerdictStore::forKind(std::nullopt, u"WebGPU"_s));

    const QString key = verdictKey(u"0.1.0+1"_s, u"1.29.0"_s, u"Debian GNU/Linux 12 6.1.0"_s, u"4747213-10843950"_s);
    EXPECT_EQ(key, u"0.1.0+1|1.29.0|os Debian GNU/Linux 12 6.1.0|4747213-10843950");
    // Nothing has been saved yet, and a missing file simply means no verdict.
    EXPECT_FALSE(store->load(key));
    const CoreMlVerdict record {
        key, u"off"_s, u"box 3 IoU 0.79 < 0.80"_s, 0, 0, u"WebGPU"_s, QString(), 1'765'000'000'000};
    store->save(record);
    EXPECT_EQ(store->load(key), record);
    // Pins the exact bytes: the order of the fields, the two-space indent and no newline at the
    // end. Changing any of them in the writer breaks this test.
    EXPECT_EQ(test::readAll(store->path()),
        QByteArray("{\n  \"key\": \"0.1.0+1|1.29.0|os Debian GNU/Linux 12 6.1.0|4747213-10843950\",\n"
                   "  \"verdict\": \"off\",\n  \"reason\": \"box 3 IoU 0.79 < 0.80\",\n  \"cpuMs\": 0,\n"
                   "  \"coreMlMs\": 0,\n  \"config\": \"WebGPU\",\n  \"partitions\": \"\",\n"
                   "  \"at\": 1765000000000\n}"));
    // A finished save leaves no temporary file beside the verdict.
    EXPECT_FALSE(QFile::exists(store->path() + u".tmp"_s));
    // Written under another build: not this key's verdict, so the next start checks again.
    EXPECT_FALSE(
        store->load(verdictKey(u"0.1.1+2"_s, u"1.29.0"_s, u"Debian GNU/Linux 12 6.1.0"_s, u"4747213-10843950"_s)));
}

TEST(VerdictFiles, UnusableRecordsAreNoVerdict)
{
    const struct {
        const char *name;
        QByteArray bytes;
        bool usable;
    } cases[] = {
        {"not JSON", "{", false},
        {"not an object", "[1]", false},
        {"no key", R"({"verdict":"on"})", false},
        {"no verdict", R"({"key":"k"})", false},
        {"unknown verdict", R"({"key":"k","verdict":"maybe"})", false},
        {"verdict not text", R"({"key":"k","verdict":1})", false},
        {"only key and verdict", R"({"key":"k","verdict":"no-gain"})", true},
    };
    for (const auto &c : cases) {
        // Asks for "k", the key used in the table, so a row that has a key is refused for its
        // verdict and not for a key mismatch.
        const auto r = VerdictStore::decode(c.bytes, u"k"_s);
        EXPECT_EQ(r.has_value(), c.usable) << c.name;
        if (r) {
            // Fields absent from the record come back as empty texts and zeros; only the key and a
            // known verdict are required.
            EXPECT_TRUE(r->reason.isEmpty());
            EXPECT_TRUE(r->config.isEmpty());
            EXPECT_EQ(r->cpuMs, 0);
            EXPECT_EQ(r->at, 0);
        }
    }
}

TEST(VerdictFiles, OnlyErrorIsCheckedAgain)
{
    // No record at all also calls for a check.
    EXPECT_FALSE(verdictIsFinal(std::nullopt));
    const auto record = [](const QString &v) {
        CoreMlVerdict r;
        r.key = u"k"_s;
        r.verdict = v;
        return r;
    };
    for (const QString &v : {u"on"_s, u"off"_s, u"no-gain"_s}) {
        EXPECT_TRUE(verdictIsFinal(record(v)));
    }
    EXPECT_FALSE(verdictIsFinal(record(u"error"_s)));
}

}  // namespace
}  // namespace tandrel::self_check
