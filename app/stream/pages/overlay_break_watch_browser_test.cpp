// The break board's screen read in a real headless Chromium against the overlay server, with the real
// watcher reading a stand-in "Whatnot - Live" window on the test's own X server through the real OCR
// plug-in: the window found by its title, the area drawn with the pointer on the window's preview, the
// test read with its sale lines, and a sale seen while watching added to its spot and saved.
#include "app/platform/desktop/whatnot_capture.h"
#include "app/stream/live/whatnot_stand_in.h"
#include "app/stream/live/whatnot_watch.h"
#include "app/stream/server/widget_server.h"
#include "tests/browser/chromium_tab.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test_support.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using Json = nlohmann::ordered_json;

TEST(BreakBoardScreenRead, FindsTheWindowTakesTheDrawnAreaAndAddsASaleToItsSpot)
{
    if (QStandardPaths::findExecutable(u"chromium"_s).isEmpty())
        GTEST_SKIP() << "chromium is not installed (scripts/setup installs it)";
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    test::ChatWindow chat(u"Whatnot - Live"_s, {u"hello from the chat"_s, u"@fan_42 won Spot 3"_s});
    chat.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chat));
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            const auto picture = whatnot_capture::captureWindow(qint64(chat.winId()));
            return picture && quint8(picture->pixels[0]) == 0x2b;
        },
        10000));

    WidgetServer server;
    const QString dir = data.path();
    server.onBreak = [dir](const StreamBreak *b) { stream_break::writeStreamBreak(dir, b); };
    std::vector<WhatnotWatchSettings> saved;
    WhatnotWatch watcher(
        {}, [&server] { return server.stage.streamBreak; },
        [&saved](WhatnotWatchSettings s) -> QCoro::Task<void> {
            saved.push_back(s);
            co_return;
        },
        QStringLiteral(GLYPHWELL_LIBRARY));
    server.setWatch(&watcher);
    ASSERT_TRUE(server.start(0));
    server.startBreak(StreamBreak::create(12, {}, BreakFormat::randomSpots, u"Test"_s));

    test::ChromiumTab tab;
    ASSERT_TRUE(tab.open(server.origin() + u"/break"_s, 880, 1000));
    // The window whose title names the app is chosen by itself.
    ASSERT_TRUE(tab.wait(
        u"document.getElementById('windows').value === '%1' && !document.getElementById('chooseArea').disabled"_s.arg(
            chat.winId())));
    EXPECT_EQ(watcher.window(), qint64(chat.winId()));

    // The area drawn over the window's preview, from 62 % across and 25 % down to the bottom right.
    tab.eval(u"document.getElementById('chooseArea').click()"_s);
    ASSERT_TRUE(tab.wait(u"document.getElementById('pickImg').naturalWidth === 1000"_s));
    const Json r = tab.eval(
        u"(function () { var r = document.getElementById('pickImg').getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; })()"_s);
    const auto at = [&](double fx, double fy) {
        return QPointF(r[0].get<double>() + fx * r[2].get<double>(), r[1].get<double>() + fy * r[3].get<double>());
    };
    ASSERT_TRUE(tab.drag(at(0.62, 0.25), at(0.995, 0.995), 10));
    tab.eval(u"document.getElementById('testRead').click()"_s);
    ASSERT_TRUE(tab.wait(
        u"document.getElementById('testRead').textContent === 'Test read' && document.getElementById('testNote').textContent !== ''"_s,
        30));
    EXPECT_EQ(tab.text(u"document.getElementById('testNote').textContent"_s), u"Read 2 lines; sales found in green:"_s);
    EXPECT_EQ(tab.text(u"document.querySelector('#testLines .sale-line').textContent"_s),
        u"@fan_42 won Spot 3   →   @fan_42 · Spot 3"_s);
    const WhatnotWatchSettings::Region drawn = watcher.settings().region;
    EXPECT_NEAR(drawn[0], 0.62, 0.01);
    EXPECT_NEAR(drawn[1], 0.25, 0.01);
    EXPECT_NEAR(drawn[0] + drawn[2], 0.995, 0.01);
    ASSERT_FALSE(saved.empty());
    tab.shot(u"break-board-area-picker"_s);
    tab.eval(u"document.getElementById('useArea').click()"_s);
    EXPECT_EQ(tab.eval(u"document.getElementById('picker').offsetParent === null"_s), true);

    // Watching: a sale that comes up in the chat is offered at its spot and added on the seller's word.
    tab.eval(u"document.getElementById('watchOn').click()"_s);
    ASSERT_TRUE(test::waitUntil([&] { return watcher.running() && watcher.status().startsWith(u"Reading"_s); }, 15000));
    chat.say(u"@kit_7 won Spot 5"_s);
    ASSERT_TRUE(tab.wait(u"document.getElementById('sales').offsetParent !== null"_s, 20));
    EXPECT_EQ(tab.text(u"document.querySelector('#saleList .said').textContent"_s), u"“@kit_7 won Spot 5”"_s);
    EXPECT_EQ(tab.text(u"document.querySelector('#saleList select').value"_s), u"4"_s);
    tab.shot(u"break-board-sale-seen"_s);
    tab.eval(u"document.querySelector('#saleList button').click()"_s);
    ASSERT_TRUE(tab.wait(u"document.getElementById('sales').offsetParent === null"_s));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QFile f(dir + u"/carddata/stream_break.json"_s);
            return f.open(QIODevice::ReadOnly)
                && Json::parse(f.readAll().toStdString(), nullptr, false)["spots"][4].value("buyer", "") == "kit_7";
        },
        10000));
    EXPECT_EQ(tab.text(u"document.querySelectorAll('#rows input.buyer')[4].value"_s), u"kit_7"_s);

    tab.eval(u"document.getElementById('watchOn').click()"_s);
    ASSERT_TRUE(test::waitUntil([&] { return !watcher.running(); }));
    server.setWatch(nullptr);
    test::run(watcher.dispose());
}

}  // namespace
}  // namespace tandrel
