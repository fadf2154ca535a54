// The watcher against a stand-in "Whatnot - Live" window on the test's own X server, its chat drawn by
// QPainter, read through the real OCR plug-in (and a stand-in plug-in for the failures).
#include "app/stream/live/whatnot_watch.h"

#include "app/stream/live/whatnot_stand_in.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test_support.h"

#include <gtest/gtest.h>

#include <QLibrary>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using test::ChatWindow;

// Four of these six lines parse as sales against a twelve-spot break, and the two chat lines do
// not, so an empty queue after the first read shows that old sales were held back.
const QStringList kChat {u"@fan_42 won Spot 3"_s, u"kit bought pick #7"_s, u"hello from the chat"_s,
    u"rue got the big hit"_s, u"claimed by @ab.cd"_s, u"next pack after this one"_s};

// Holds one watcher at a time, along with the break it reads, the settings it saves and the
// captured log.
class Watching : public ::testing::Test {
protected:
    void SetUp() override { test::captureLog(_log); }
    void TearDown() override
    {
        // Disposal runs to its end while the members its callbacks use still exist, and before log
        // capture stops.
        if (_watch)
            test::run(_watch->dispose());
        test::stopCapturingLog();
    }

    // Each call disposes and replaces the previous watcher, so a reference from an earlier call
    // must not be used afterwards.
    WhatnotWatch &watch(WhatnotWatchSettings settings = {}, QString library = QStringLiteral(GLYPHWELL_LIBRARY))
    {
        if (_watch)
            test::run(_watch->dispose());
        // The break is looked up on each call rather than copied here, so a test can end it under
        // a running watcher by resetting _break.
        _watch = std::make_unique<WhatnotWatch>(
            std::move(settings), [this] { return _break; },
            [this](WhatnotWatchSettings saved) -> QCoro::Task<void> {
                // Saves are collected in memory, which lets a test count them and writes no
                // settings file.
                _saved.push_back(saved);
                co_return;
            },
            std::move(library));
        return *_watch;
    }
    void show(QWidget &window)
    {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Painted once the server holds the chat's background.
        ASSERT_TRUE(test::waitUntilQt(
            [&] {
                // An exposed window may not be drawn yet. A capture that yields nothing counts as
                // not ready, and polling goes on for up to 10 seconds.
                const auto picture = whatnot_capture::captureWindow(qint64(window.winId()));
                return picture && (quint8(picture->pixels[0]) == 0x2b && quint8(picture->pixels[1]) == 0x2b);
            },
            10000));
    }

    // Spots are counted from 0 while labels start at 1, so Spot 10 is index 9.
    std::optional<StreamBreak> _break = StreamBreak::create(12, {}, BreakFormat::randomSpots, u"Test"_s);
    std::vector<WhatnotWatchSettings> _saved;
    QStringList _log;
    // Declared last and so destroyed first, before the members its callbacks reach through this.
    std::unique_ptr<WhatnotWatch> _watch;
};

TEST_F(Watching, ReadsTheChatLinesExactly)
{
    ChatWindow chat(u"Whatnot - Live"_s, kChat);
    show(chat);
    WhatnotWatch &w = watch();
    // Reads directly, without start() or a tick, so the lines can be compared in full, order
    // included.
    const WatchRead read = test::run(w.readOnce());
    EXPECT_TRUE(read.error.isEmpty()) << read.error.toStdString();
    ASSERT_TRUE(read.lines);
    EXPECT_EQ(*read.lines, kChat);
    EXPECT_EQ(w.window(), qint64(chat.winId()));
    test::saveScreenshot(chat, u"whatnot_watch_stand_in"_s);
}

TEST_F(Watching, QueuesANewSaleOnceAndLogsIt)
{
    ChatWindow chat(u"Whatnot - Live"_s, kChat);
    show(chat);
    WhatnotWatch &w = watch();
    int told = 0;
    w.addListener([&] { ++told; });
    w.start();
    EXPECT_EQ(w.status(), u"Starting…"_s);
    // Waits for any other status, so a failed read also ends the wait and shows its text in the
    // next check.
    ASSERT_TRUE(test::waitUntil([&] { return w.status() != u"Starting…"_s; }));
    // The first read primes: what was on screen is never suggested.
    EXPECT_EQ(w.status(), u"Reading — 6 lines on screen"_s);
    EXPECT_TRUE(w.queue().isEmpty());
    // A lower bound, because further reads may notify again before this line.
    EXPECT_GE(told, 2);

    chat.say(u"@fan_42 won Spot 10"_s);
    ASSERT_TRUE(test::waitUntil([&] { return !w.queue().isEmpty(); }));
    ASSERT_EQ(w.queue().size(), 1);
    EXPECT_EQ(w.queue()[0], (SaleSuggestion {u"fan_42"_s, 9, u"@fan_42 won Spot 10"_s}));
    EXPECT_TRUE(_log.contains(u"whatnot watch: 1 sale(s) seen: @fan_42 -> Spot 10"_s))
        << _log.join(u'\n').toStdString();
    EXPECT_TRUE(_log.contains(u"whatnot watch: on (window \"Whatnot\")"_s));
    // The sale is still on screen in this extra read, yet the queue must stay at one entry.
    test::run(w.tick());
    EXPECT_EQ(w.queue().size(), 1);
    EXPECT_EQ(w.status(), u"Reading — 7 lines on screen"_s);

    const auto state = w.stateJson();
    // The expected text is parsed and dumped again so both sides share one formatting.
    // ordered_json keeps key order, so the order of members is checked too.
    EXPECT_EQ(state.dump(),
        nlohmann::ordered_json::parse(
            u"{\"type\":\"watch\",\"running\":true,\"status\":\"Reading — 7 lines on screen\",\"hwnd\":%1,"
            u"\"window\":\"Whatnot - Live\",\"region\":[0.66,0.3,0.33,0.66],"
            u"\"queue\":[{\"buyer\":\"fan_42\",\"spot\":9,\"line\":\"@fan_42 won Spot 10\"}]}"_s.arg(chat.winId())
                .toStdString())
            .dump());

    // With one entry, index 1 is out of range: nothing is returned and the queue stays as it was.
    EXPECT_EQ(w.takeAt(1), std::nullopt);
    EXPECT_EQ(w.queue().size(), 1);
    EXPECT_EQ(w.takeAt(0)->buyer, u"fan_42"_s);

    // The break ends: the next tick turns watching off.
    _break.reset();
    test::run(w.tick());
    EXPECT_FALSE(w.running());
    EXPECT_EQ(w.status(), u"Off"_s);
    EXPECT_TRUE(_log.contains(u"whatnot watch: off"_s));
}

TEST_F(Watching, NeverOffersItsOwnWindowsAndSaysWhatItCannotSee)
{
    // This title contains "Whatnot", the default match, so only the rule against the program's own
    // windows keeps it from being read.
    ChatWindow own(u"Tandrel — Whatnot board"_s);
    ChatWindow other(u"Sales board 2"_s);
    show(own);
    show(other);
    WhatnotWatch &w = watch();
    for (const WinWindow &listed : w.windows())
        EXPECT_FALSE(listed.title.startsWith(u"Tandrel"_s));
    test::run(w.tick());
    EXPECT_EQ(w.status(), u"Can't see the \"Whatnot\" window — is it open, and not minimised?"_s);
    EXPECT_EQ(w.window(), std::nullopt);
    EXPECT_EQ(w.stateJson()["hwnd"], nullptr);

    ChatWindow live(u"Whatnot - Live"_s);
    show(live);
    const auto offered = w.windows();
    ASSERT_FALSE(offered.isEmpty());
    // The matching window comes first in the list although it was shown last.
    EXPECT_EQ(offered[0].title, u"Whatnot - Live"_s);

    test::run(w.useWindow(WinWindow {qint64(other.winId()), u"Sales board 2"_s}));
    EXPECT_EQ(w.settings().titleMatch, u"Sales board 2"_s);
    test::run(w.useWindow(offered[0]));
    // A Whatnot window is stored as plain "Whatnot", not its full title, while other titles are
    // kept whole, as above.
    EXPECT_EQ(w.settings().titleMatch, u"Whatnot"_s);
    test::run(w.setRegion({0.1, 0.1, 0.5, 0.5}));
    // Two window choices and one region change make three saves.
    ASSERT_EQ(_saved.size(), 3u);
    EXPECT_EQ(_saved.back().region, (WhatnotWatchSettings::Region {0.1, 0.1, 0.5, 0.5}));

    const auto png = test::run(w.preview());
    ASSERT_TRUE(png);
    const QImage picture = QImage::fromData(*png, "PNG");
    // The preview shows the whole window: cut to the region just set, it would be 500 by 400.
    EXPECT_EQ(picture.size(), QSize(1000, 800));
}

TEST_F(Watching, ReadFailuresShowInTheStatus)
{
    ChatWindow chat(u"Whatnot - Live"_s, kChat);
    show(chat);
    {
        test::TempDir dir;
        // The temporary folder holds no such file, so loading fails.
        WhatnotWatch &w = watch({}, dir.file(u"libglyphwell.so"_s));
        test::run(w.tick());
        EXPECT_TRUE(w.status().startsWith(u"Read failed: Cannot load library"_s)) << w.status().toStdString();
        // The next watch() call disposes this same watcher again, so a second dispose must be
        // harmless.
        test::run(w.dispose());
    }
    // The watcher loads the same file, and a process holds one copy of it, so answers set here
    // reach the watcher's reads.
    QLibrary fake(QStringLiteral(FAKE_GLYPHWELL));
    ASSERT_TRUE(fake.load());
    const auto set = reinterpret_cast<void (*)(const char16_t *, int)>(fake.resolve("FakeGlyphwellSet"));
    set(u"{}", 1);
    WhatnotWatch &w = watch({}, QStringLiteral(FAKE_GLYPHWELL));
    test::run(w.tick());
    EXPECT_EQ(w.status(), u"Read failed: Windows OCR engine not initialized."_s);
    set(nullptr, 0);
    WhatnotWatch &again = watch({}, QStringLiteral(FAKE_GLYPHWELL));
    test::run(again.tick());
    // An empty result is a successful read of 0 lines, not a failure.
    EXPECT_EQ(again.status(), u"Reading — 0 lines on screen"_s);
    // Lines are trimmed and blank ones left out.
    set(u"{\"text\":\"\",\"lines\":[{\"text\":\" one \",\"x\":0,\"y\":0,\"width\":1,\"height\":1},"
        u"{\"text\":\"  \",\"x\":0,\"y\":0,\"width\":1,\"height\":1}]}",
        0);
    WhatnotWatch &one = watch({}, QStringLiteral(FAKE_GLYPHWELL));
    EXPECT_EQ(test::run(one.readOnce()).lines, QStringList {u"one"_s});
    test::run(one.tick());
    // Exactly one line takes the singular; 0 and 6 take "lines".
    EXPECT_EQ(one.status(), u"Reading — 1 line on screen"_s);
}

}  // namespace
}  // namespace tandrel
