// The built plug-in, loaded as the application loads it: its exports, its null rules and a real read.
#include "glyphwell.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <dlfcn.h>

#include <cstdlib>
#include <optional>

#include <string>
#include <vector>

namespace {

// Owns the loaded library. The function pointers, and engines made through them, are usable only
// while this object lives, so a test frees its engines before the Plugin goes out of scope.
struct Plugin {
    void *library = nullptr;
    // The pointer types come from the header's declarations, so a changed signature there reaches
    // these calls too.
    decltype(&CreateOcrEngine) create = nullptr;
    decltype(&FreeOcrEngine) freeEngine = nullptr;
    decltype(&RecognizeTextFromMemory) recognize = nullptr;
    decltype(&FreeOcrResult) freeResult = nullptr;

    Plugin()
    {
        // One OpenMP thread per read, as the application runs it (set before the recogniser loads).
        ::setenv("OMP_THREAD_LIMIT", "1", 0);
        // RTLD_NOW resolves the symbols at load, so an unresolved function shows up here and not
        // in the middle of a read. RTLD_LOCAL keeps the plug-in's symbols from serving libraries
        // loaded later. On failure the pointers stay null and ready() is false.
        library = ::dlopen(GLYPHWELL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return;
        create = reinterpret_cast<decltype(create)>(::dlsym(library, "CreateOcrEngine"));
        freeEngine = reinterpret_cast<decltype(freeEngine)>(::dlsym(library, "FreeOcrEngine"));
        recognize = reinterpret_cast<decltype(recognize)>(::dlsym(library, "RecognizeTextFromMemory"));
        freeResult = reinterpret_cast<decltype(freeResult)>(::dlsym(library, "FreeOcrResult"));
    }
    ~Plugin()
    {
        if (library != nullptr)
            ::dlclose(library);
    }
    bool ready() const { return create && freeEngine && recognize && freeResult; }

    // The answer as text (none for null), freed at once.
    std::optional<QString> read(void *engine, const QImage &picture)
    {
        // Puts the bytes in the order R, G, B, A that the plug-in expects, whatever format the
        // picture had.
        const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
        std::vector<std::uint8_t> pixels;
        for (int y = 0; y < rgba.height(); ++y) {
            const auto *row = rgba.constScanLine(y);
            // Copies only the 4 * width bytes of pixels from each row, 800 for a picture 200 wide,
            // because the plug-in takes rows without padding.
            pixels.insert(pixels.end(), row, row + 4 * rgba.width());
        }
        char16_t *answer = recognize(engine, pixels.data(), rgba.width(), rgba.height());
        if (answer == nullptr)
            return std::nullopt;
        // Copies up to the terminating zero, so the answer can be released on the next line. It
        // goes back through the plug-in's own function, which matches the new[] it came from.
        QString text = QString::fromUtf16(answer);
        freeResult(answer);
        return text;
    }
};

// Compares the whole list, so an extra exported symbol fails the test just as a missing one does.
TEST(GlyphwellLibrary, ExportsExactlyTheFourFunctions)
{
    QProcess nm;
    nm.start(QStringLiteral("nm"),
        {QStringLiteral("-D"), QStringLiteral("--defined-only"), QStringLiteral(GLYPHWELL_LIBRARY)});
    // Also false when nm could not be started.
    ASSERT_TRUE(nm.waitForFinished(30000));
    QStringList names;
    // A line of nm's output ends with the symbol's name, so the last field is taken. Sorting then
    // makes the comparison independent of nm's order.
    for (const QString &line : QString::fromUtf8(nm.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts))
        names << line.section(u' ', -1);
    names.sort();
    EXPECT_EQ(names,
        (QStringList {QStringLiteral("CreateOcrEngine"), QStringLiteral("FreeOcrEngine"),
            QStringLiteral("FreeOcrResult"), QStringLiteral("RecognizeTextFromMemory")}));
}

TEST(GlyphwellLibrary, NullRulesAndABlankPicture)
{
    Plugin plugin;
    ASSERT_TRUE(plugin.ready()) << ::dlerror();
    // Passing null to either release function must simply return.
    plugin.freeEngine(nullptr);
    plugin.freeResult(nullptr);

    QImage blank(200, 80, QImage::Format_RGBA8888);
    blank.fill(Qt::white);
    // The picture is valid here, so the null answer comes from the null engine alone.
    EXPECT_EQ(plugin.read(nullptr, blank), std::nullopt);

    void *engine = plugin.create();
    ASSERT_NE(engine, nullptr);
    // One handle serves many reads.
    EXPECT_EQ(plugin.read(engine, blank), QStringLiteral("{\"text\":\"\",\"lines\":[]}"));
    // The same engine reads a second picture, and a plain black one must give the same empty
    // result as the white one.
    blank.fill(Qt::black);
    EXPECT_EQ(plugin.read(engine, blank), QStringLiteral("{\"text\":\"\",\"lines\":[]}"));
    plugin.freeEngine(engine);
}

// A locale whose language has no traineddata here falls back to English.
TEST(GlyphwellLibrary, FallsBackToEnglish)
{
    Plugin plugin;
    ASSERT_TRUE(plugin.ready()) << ::dlerror();
    // A null QByteArray means the variable was unset, as opposed to empty, so the end of the test
    // can restore either state.
    const QByteArray saved = qgetenv("LC_ALL");
    // The plug-in looks at LC_ALL before the other variables and does so on each create call. "xx"
    // has no Tesseract name, so English is loaded directly.
    qputenv("LC_ALL", "xx_YY.UTF-8");
    void *unknown = plugin.create();
    // "de" does map to a Tesseract language, so this engine tries German first and turns to
    // English only if that fails to load.
    qputenv("LC_ALL", "de_DE.UTF-8");
    void *german = plugin.create();
    if (saved.isNull())
        qunsetenv("LC_ALL");
    else
        qputenv("LC_ALL", saved);
    EXPECT_NE(unknown, nullptr);
    EXPECT_NE(german, nullptr);
    plugin.freeEngine(unknown);
    plugin.freeEngine(german);
}

TEST(GlyphwellLibrary, ReadsDarkTextOnLight)
{
    // The lines are drawn with a font, which needs a GUI application: a build without the widget layer
    // runs its tests under a plain core application.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        GTEST_SKIP() << "drawing text needs a GUI application";
    }
    Plugin plugin;
    ASSERT_TRUE(plugin.ready()) << ::dlerror();
    QImage picture(600, 120, QImage::Format_RGBA8888);
    picture.fill(Qt::white);
    {
        // The inner scope ends the painter before the picture is read.
        QPainter painter(&picture);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(30);
        painter.setFont(font);
        painter.setPen(Qt::black);
        // The y values are baselines: 45 and 95 put two lines of 30-pixel text 50 pixels apart
        // within the height of 120.
        painter.drawText(20, 45, QStringLiteral("@fan_42 won Spot 10"));
        painter.drawText(20, 95, QStringLiteral("kit bought pick #7"));
    }
    void *engine = plugin.create();
    ASSERT_NE(engine, nullptr);
    const auto answer = plugin.read(engine, picture);
    // Freed before the assertion, because a failing ASSERT leaves the function at once and would
    // leak the engine.
    plugin.freeEngine(engine);
    ASSERT_TRUE(answer);
    // Only the start is compared, since the box numbers after it depend on how the font is drawn.
    // The line break appears as JSON's two-character escape.
    EXPECT_TRUE(
        answer->startsWith(QStringLiteral("{\"text\":\"@fan_42 won Spot 10\\nkit bought pick #7\",\"lines\":[")))
        << answer->toStdString();
    EXPECT_TRUE(answer->contains(QStringLiteral("{\"text\":\"kit bought pick #7\",\"x\":"))) << answer->toStdString();
}

}  // namespace
