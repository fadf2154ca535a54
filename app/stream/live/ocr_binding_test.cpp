// The OCR binding against a stand-in plug-in (answers set by the test) and against the real one.
#include "app/stream/live/ocr_binding.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QLibrary>
#include <QThreadPool>

#include <cstdio>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Makes a flat grey PNG in memory. The tests pick its width on purpose, since the plug-in reports
// back the width it was given.
QByteArray png(int width, int height)
{
    QImage picture(width, height, QImage::Format_Grayscale8);
    picture.fill(200);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

// The fixture loads the same library file that the binding loads. The loader gives one shared
// instance per file in a process, so an answer set through _set is the one the engine sees, and
// _counts reports on that engine.
class FakePlugin : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(_library.load()) << _library.errorString().toStdString();
        _set = reinterpret_cast<void (*)(const char16_t *, int)>(_library.resolve("FakeGlyphwellSet"));
        _counts = reinterpret_cast<void (*)(int *, int *, int *)>(_library.resolve("FakeGlyphwellCounts"));
        // A fatal failure in SetUp() keeps the test body from running, so the tests never call
        // through a null pointer.
        ASSERT_TRUE(_set && _counts);
    }

    // The engine over the stand-in, with its answer set.
    std::unique_ptr<Glyphwell> engine(const char16_t *answer, bool noEngine = false)
    {
        _set(answer, noEngine ? 1 : 0);
        Glyphwell::Made made = test::run(Glyphwell::create(QStringLiteral(FAKE_GLYPHWELL)));
        EXPECT_TRUE(made.error.isEmpty()) << made.error.toStdString();
        return std::move(made.engine);
    }
    OcrRead read(Glyphwell &engine, const QByteArray &bytes)
    {
        return test::run(engine.recognizeText(MemoryOcrSource(bytes)));
    }
    int enginesFreed()
    {
        int e = 0, r = 0, w = 0;
        _counts(&e, &r, &w);
        return e;
    }
    int resultsFreed()
    {
        int e = 0, r = 0, w = 0;
        _counts(&e, &r, &w);
        return r;
    }
    int width()
    {
        int e = 0, r = 0, w = 0;
        _counts(&e, &r, &w);
        return w;
    }

    QLibrary _library {QStringLiteral(FAKE_GLYPHWELL)};
    void (*_set)(const char16_t *, int) = nullptr;
    void (*_counts)(int *, int *, int *) = nullptr;
};

TEST_F(FakePlugin, ReadsAnswersAndFreesEachOne)
{
    const struct {
        const char16_t *answer;
        std::optional<OcrResult> result;
    } cases[] = {
        {u"{\"text\":\"\",\"lines\":[]}", OcrResult {}},
        {nullptr, OcrResult {}},
        {u"{\"text\":\"a\"}", OcrResult {u"a"_s, {}}},
        {u"{\"text\":null,\"lines\":null}", OcrResult {}},
        // Integer boxes are read as doubles; a line without text has empty text.
        {u"{\"text\":\"hi \\\"x\\\"\\nyo\",\"lines\":[{\"text\":\"hi "
         u"\\\"x\\\"\",\"x\":1,\"y\":2,\"width\":3,\"height\":4.5},"
         u"{\"x\":-1.25,\"y\":0,\"width\":0,\"height\":0}]}",
            OcrResult {u"hi \"x\"\nyo"_s, {{u"hi \"x\""_s, 1, 2, 3, 4.5}, {QString(), -1.25, 0, 0, 0}}}},
        {u"{\"text\":\"\",\"lines\":[{\"text\":\"a\",\"y\":2,\"width\":3,\"height\":4}]}", std::nullopt},
        {u"{\"text\":\"\",\"lines\":[{\"text\":\"a\",\"x\":\"1\",\"y\":2,\"width\":3,\"height\":4}]}", std::nullopt},
        {u"{\"text\":5,\"lines\":[]}", std::nullopt},
        {u"{\"text\":\"\",\"lines\":{}}", std::nullopt},
        {u"[1,2]", std::nullopt},
        {u"{\"text\":", std::nullopt},
    };
    // Cases with std::nullopt must give an error text, and the others must give none. The answer
    // is added to each message because the loop would not otherwise tell which case failed.
    for (const auto &c : cases) {
        auto glyphwell = engine(c.answer);
        ASSERT_TRUE(glyphwell);
        const OcrRead got = read(*glyphwell, png(31, 9));
        const QString what = c.answer ? QString::fromUtf16(c.answer) : u"null"_s;
        EXPECT_EQ(got.result, c.result) << what.toStdString() << " " << got.error.toStdString();
        EXPECT_EQ(got.error.isEmpty(), c.result.has_value()) << what.toStdString();
        // One freed result is expected even for answers that fail to parse, so the string has to
        // be released on the error path too. A null answer leaves nothing to free. The count is
        // per round, not a running total, so it has to start over with each engine().
        EXPECT_EQ(resultsFreed(), c.answer ? 1 : 0) << what.toStdString();
        EXPECT_EQ(width(), 31);
        test::run(glyphwell->dispose());
    }
}

TEST_F(FakePlugin, JunkBytesFailToDecode)
{
    auto glyphwell = engine(u"{\"text\":\"\",\"lines\":[]}");
    const OcrRead got = read(*glyphwell, QByteArrayLiteral("not a picture at all"));
    EXPECT_FALSE(got.result);
    EXPECT_EQ(got.error, u"Failed to decode image."_s);
    // A width of 0 shows that the bytes were turned down before a picture reached the plug-in.
    EXPECT_EQ(width(), 0);
}

TEST_F(FakePlugin, DisposeTwiceFreesOnce)
{
    auto glyphwell = engine(u"{\"text\":\"\",\"lines\":[]}");
    EXPECT_TRUE(read(*glyphwell, png(4, 4)).result);
    test::run(glyphwell->dispose());
    test::run(glyphwell->dispose());
    EXPECT_EQ(enginesFreed(), 1);
    // A read after the free fails as one without an engine.
    EXPECT_EQ(read(*glyphwell, png(4, 4)).error, u"Windows OCR engine not initialized."_s);
    glyphwell.reset();
    // Destroying the binding may leave work on the global pool. Waiting for it means a late second
    // free would show in the count below.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(enginesFreed(), 1);
}

TEST(OcrBinding, AMissingLibraryFailsWithTheLoadersError)
{
    test::TempDir dir;
    // The directory is new and empty, so the path is well formed but names no file.
    const QString path = dir.file(u"libglyphwell.so"_s);
    Glyphwell::Made made = test::run(Glyphwell::create(path));
    EXPECT_FALSE(made.engine);
    EXPECT_TRUE(made.error.contains(u"libglyphwell.so"_s)) << made.error.toStdString();
    EXPECT_TRUE(made.error.startsWith(u"Cannot load library"_s)) << made.error.toStdString();
}

TEST(OcrBinding, DefaultPathIsBesideTheApplicationLibrary)
{
    EXPECT_TRUE(ocr_binding::defaultLibraryPath().endsWith(u"/libglyphwell.so"_s));
}

// What the test writes on standard output meanwhile.
class StdoutCapture {
public:
    // Redirects descriptor 1 itself, so text written by a loaded library is caught as well as the
    // test's own. The flush comes first, or text already buffered would land in the file.
    explicit StdoutCapture(const QString &file)
    {
        std::fflush(stdout);
        _saved = ::dup(1);
        _file = std::fopen(QFile::encodeName(file).constData(), "w+");
        ::dup2(::fileno(_file), 1);
    }
    QByteArray finish()
    {
        // Flushed while descriptor 1 still points at the file; afterwards the buffered text would
        // go to the restored output.
        std::fflush(stdout);
        ::dup2(_saved, 1);
        ::close(_saved);
        // The redirected descriptor shares its position with _file, which therefore stands at the
        // end of what was written.
        std::fseek(_file, 0, SEEK_SET);
        QByteArray out;
        char chunk[512];
        while (const std::size_t n = std::fread(chunk, 1, sizeof chunk, _file))
            out.append(chunk, qsizetype(n));
        std::fclose(_file);
        return out;
    }

private:
    int _saved = -1;
    std::FILE *_file = nullptr;
};

TEST(OcrBinding, RealPluginWithoutLanguageDataWarnsOnceAndFailsEachRead)
{
    test::TempDir dir;
    // Points the recogniser at a directory without language data. It must be set before create(),
    // which makes the engine.
    qputenv("TESSDATA_PREFIX", dir.path().toUtf8());
    StdoutCapture capture(dir.file(u"stdout"_s));
    Glyphwell::Made made = test::run(Glyphwell::create(QStringLiteral(GLYPHWELL_LIBRARY)));
    // The capture ends before the first assertion: a failing ASSERT returns at once and would
    // leave standard output redirected.
    const QByteArray printed = capture.finish();
    qunsetenv("TESSDATA_PREFIX");
    ASSERT_TRUE(made.engine) << made.error.toStdString();
    EXPECT_EQ(printed, "Warning: Failed to create Windows OCR engine.\n");
    // The second read shows that the failure is repeated, not reported once and then lost.
    for (int i = 0; i < 2; ++i) {
        const OcrRead got = test::run(made.engine->recognizeText(MemoryOcrSource(png(8, 8))));
        EXPECT_FALSE(got.result);
        EXPECT_EQ(got.error, u"Windows OCR engine not initialized."_s);
    }
    test::run(made.engine->dispose());
}

}  // namespace
}  // namespace tandrel
