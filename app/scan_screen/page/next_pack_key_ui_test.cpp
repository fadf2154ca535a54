// The Next pack key on a real scanner page: it closes the rip's open pack only when the pack holds a
// card, writes the journal's boundary, and a restart over that journal brings the same rip back.
#include "app/scan_screen/page/desktop_keys.h"

#include "app/scan_core/worker/scan_core.h"
#include "app/scan_core/worker/scan_engine.h"
#include "app/scan_screen/page/scan_screen_test_rows.h"
#include "app/scan_screen/page/scanner_page.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/session/scan_calendar.h"
#include "app/session/session_journal.h"
#include "app/stream/rips/rip.h"
#include "tests/support/log_capture.h"
#include "tests/support/scanner_page_parts.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// The page can be closed and opened again over one data folder within a test, which is how a
// restart is played. The log and the toasts are kept outside the page, so they add up across both
// pages.
class NextPackKeyUiTest : public ::testing::Test {
protected:
    NextPackKeyUiTest()
    {
        // Capturing starts before the page exists so that no line of its start-up is missed.
        test::captureLog(log);
        QDir().mkpath(data.path() + u"/frames"_s);
        QImage picture(300, 420, QImage::Format_RGB32);
        picture.fill(QColor(30, 70, 120));
        EXPECT_TRUE(picture.save(data.path() + u"/frames/card0.png"_s));
        // The bindings are shared by the whole process, so they are put back to the defaults in
        // case another test changed them.
        desktop_shortcuts::keyBindings().set(desktop_shortcuts::defaultBindings());
        window.resize(900, 640);
        column = new QVBoxLayout(&window);
        window.show();
        window.activateWindow();
        // Keyboard focus needs an active window; without it pressN() would find no focused widget
        // and fall back to the window.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        openPage();
    }
    ~NextPackKeyUiTest() override
    {
        // The page goes first, while the folder, window and lists it uses are still alive; the
        // members are destroyed only after this body.
        closePage();
        test::stopCapturingLog();
    }

    // A page over the test's data folder, as the program starts one.
    void openPage()
    {
        ScannerPageParts p = test::scannerPageParts(data.path(), LocalScanEngine::forScreen(), {.frames = true});
        // Toasts land in a list instead of on the screen, so the test can compare their exact
        // texts and number.
        p.configure = [this](ScannerPageState &s) { s.toast = [this](const QString &text) { toasts << text; }; };
        page = new ScannerPage(true, scanRequest, &window, std::move(p));
        column->addWidget(page, 1);
        page->setFocus();
    }
    void closePage()
    {
        if (!page)
            return;
        // Waiting for the journal's pending writes keeps the last lines from being lost, since the
        // next page rebuilds the rip from that file alone.
        test::run(page->state()->journal().drained());
        delete page;
        page = nullptr;
    }
    void pressN()
    {
        // The events go straight to the focused widget and are handled before sendEvent() returns,
        // so the key's direct effects can be checked on the next line.
        QWidget *to = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        QKeyEvent down(QEvent::KeyPress, Qt::Key_N, {}, QString());
        QApplication::sendEvent(to, &down);
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_N, {}, QString());
        QApplication::sendEvent(to, &up);
    }
    // The journal's "pack" lines so far.
    int packLines()
    {
        // The file is read only after the pending writes are done; otherwise a line just noted
        // could be missed.
        test::run(page->state()->journal().drained());
        int n = 0;
        for (const QByteArray &line : test::readAll(data.path() + u"/carddata/session_journal.jsonl"_s).split('\n')) {
            // Matches the raw start of the line, so it relies on "op" and "at" being written first
            // and in that order, without spaces.
            if (line.startsWith("{\"op\":\"pack\",\"at\":"))
                ++n;
        }
        return n;
    }
    // The id feeds several fields: "1" gives the name "Card 1", the card id "dsk-1" and the key
    // "mtg:dsk-1".
    static CardResult pull(const QString &id, const QString &price)
    {
        return CardResult(
            u"Card "_s + id, u"DSK"_s, u"Duskmourn"_s, id, u"dsk-"_s + id, {}, u"mtg:dsk-"_s + id, std::nullopt, price);
    }
    // Counts since the fixture was built, not since the last call, and only lines that match in
    // full.
    int shortcutLines() const
    {
        return static_cast<int>(std::count(log.cbegin(), log.cend(), u"shortcut: nextPack"_s));
    }

    QTemporaryDir data;
    QStringList log;
    QStringList toasts;
    Notifier<bool> scanRequest {false};
    QWidget window;
    QVBoxLayout *column = nullptr;
    ScannerPage *page = nullptr;
};

TEST_F(NextPackKeyUiTest, TheKeyClosesAPackThatHoldsACardAndARestartBringsTheRipBack)
{
    // One session object serves the whole process; the page binds it when it opens and lets go of
    // it when it closes.
    RipSession &rip = RipSession::instance();
    ASSERT_TRUE(rip.bound());

    // Nothing scanned yet: no pack to close, nothing written.
    pressN();
    EXPECT_EQ(shortcutLines(), 1);
    EXPECT_EQ(packLines(), 0);
    EXPECT_EQ(rip.currentPackIndex(), 0);

    ASSERT_TRUE(page->state()->_addCard(pull(u"1"_s, u"2.50"_s)));
    EXPECT_TRUE(rip.canCloseCurrentPack());
    pressN();
    EXPECT_EQ(rip.currentPackIndex(), 1);
    // The pack index moves at once, but the toast may come at a later turn, so it is waited for.
    EXPECT_TRUE(test::waitUntil([&] { return !toasts.isEmpty(); }, 5000));
    EXPECT_EQ(toasts, QStringList {u"Pack closed — the next cards start a new one"_s});
    EXPECT_EQ(packLines(), 1);
    EXPECT_TRUE(rip.ripping());

    // The new pack is empty: a second press closes nothing.
    pressN();
    // Three presses give three log lines but one journal line: the key is logged even when there
    // is nothing to close.
    EXPECT_EQ(shortcutLines(), 3);
    EXPECT_EQ(packLines(), 1);
    EXPECT_EQ(rip.currentPackIndex(), 1);

    ASSERT_TRUE(page->state()->_addCard(pull(u"2"_s, u"7.00"_s)));
    const RipTotals before = rip.totals();
    EXPECT_EQ(before.cards, 2);
    // The index counts from 0 and the number from 1, so the second pack has index 1 and packNumber
    // 2.
    EXPECT_EQ(before.packs, 2);
    EXPECT_EQ(before.packNumber, 2);
    const RipView viewBefore = rip.view();
    ASSERT_EQ(viewBefore.packs.size(), 2u);

    // A restart: a new page over the same journal.
    closePage();
    EXPECT_FALSE(rip.bound());
    openPage();
    // The rows come back from the journal some time after the page opens, so nothing is compared
    // before both are there.
    ASSERT_TRUE(test::waitUntil([&] { return page->state()->sessionRows.size() == 2; }, 5000));
    const RipTotals after = rip.totals();
    EXPECT_EQ(after.cards, before.cards);
    EXPECT_DOUBLE_EQ(after.value, before.value);
    EXPECT_EQ(after.anyPriced, before.anyPriced);
    EXPECT_EQ(after.anyUnpriced, before.anyUnpriced);
    EXPECT_EQ(after.packs, before.packs);
    EXPECT_EQ(after.packNumber, before.packNumber);
    EXPECT_EQ(rip.currentPackIndex(), 1);
    const RipView viewAfter = rip.view();
    ASSERT_EQ(viewAfter.packs.size(), viewBefore.packs.size());
    for (size_t i = 0; i < viewAfter.packs.size(); ++i) {
        EXPECT_EQ(viewAfter.packs[i].index, viewBefore.packs[i].index);
        ASSERT_EQ(viewAfter.packs[i].rows.size(), viewBefore.packs[i].rows.size());
        EXPECT_EQ(viewAfter.packs[i].rows.first().result.id(), viewBefore.packs[i].rows.first().result.id());
    }
    // A fixed id besides the comparison above, which would also pass if both views had put the
    // cards in the wrong packs.
    EXPECT_EQ(viewAfter.packs[1].rows.first().result.id(), u"dsk-2"_s);
}

}  // namespace
}  // namespace tandrel
