// The diagnostics page and the two consent sheets on a real display: the page's texts by the opt-ins,
// the misread button's busy state and the recount after it, the log tail's copy and save, the sheets'
// barrier and answers, and the scanner page opening all of them from its settings rows.
#include "app/scan_screen/flags/debug_screen.h"

#include "app/diag/diag.h"
#include "app/diag/flag_upload.h"
#include "app/diag/telemetry_upload.h"
#include "app/platform/core/completion.h"
#include "app/scan_core/worker/scan_engine.h"
#include "app/scan_screen/flags/flag_consent.h"
#include "app/scan_screen/page/scanner_page.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/session/scan_calendar.h"
#include "app/session/session_journal.h"
#include "app/shell/desktop/desktop_files.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/theme.h"
#include "app/shell/kit/toasts.h"
#include "app/shell/window/settings_page.h"
#include "tests/support/scanner_page_parts.h"
#include "tests/support/test_support.h"
#include "tests/support/turn_wait.h"
#include "tests/support/ui_test_support.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Drives real widgets with synthetic clicks and keys, then polls on Qt's event loop until the
// coroutines behind them have moved on. A fixture gives each test a fresh data folder, an emptied
// log ring and a shown root window that the page, the sheets and the toasts appear over. Save
// dialogs, opt-in saves and sheet answers go through replaceable global hooks; tests point these
// at lambdas that capture their own locals, and the teardown clears them before another test can
// call them. Widgets are looked up by object name, so renaming one in the screens breaks these
// tests.
bool until(const std::function<bool()> &condition, int ms = 5000)
{
    return test::waitUntilQt(condition, ms);
}

void screenshot(QWidget &w, const QString &name)
{
    EXPECT_TRUE(test::saveScreenshot(w, name));
}

QString textOf(QWidget *box, const QString &name)
{
    auto *label = box ? box->findChild<QLabel *>(name) : nullptr;
    return label ? label->text() : u"<none>"_s;
}

// Finds by object name first and casts afterwards, so T need not carry Q_OBJECT, which
// findChildren on T itself would require. The first match of the right type wins; the root itself
// is not searched, and null comes back when nothing fits.
template <typename T> T *found(QWidget &root, const QString &name)
{
    for (QWidget *w : root.findChildren<QWidget *>(name)) {
        if (auto *typed = dynamic_cast<T *>(w))
            return typed;
    }
    return nullptr;
}

// Reads empty when no toast is up, which lets the cancelled save below check that none appeared.
QString toastText()
{
    TdToastView *toast = theme::currentToast();
    return toast ? toast->spec().text : QString();
}

// Leaves the last read, the resolver trace, the upload id and both summaries unset, so the page
// built from it shows its placeholders or drops the section. Tests that need those sections fill
// them in on their copy.
DebugFacts someFacts()
{
    DebugFacts facts;
    facts.ocrText = u"Llanowar Elves\n1/1"_s;
    facts.timing = u"ocr=41ms total=63ms"_s;
    facts.status = u"Point the camera at a card, then click Scan"_s;
    facts.zoom = u"1.00x  (device 1.0-4.0)"_s;
    facts.game = u"Magic: The Gathering"_s;
    facts.aimBox = u"L 0.10  T 0.20  W 0.80  H 0.60"_s;
    facts.throughput = u"0 cards (0 scanned this run)  ·  —\nwall    —\nactive  0.0 min   —\nidle    —\n"_s;
    return facts;
}

class DebugScreenUi : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
            theme::tdTheme(*app);
        // The data path must be set before the page opens, since writeBundle puts its files under
        // this same folder and the page has to count them there.
        qputenv("TANDREL_DATA", data.path().toUtf8());
        Diag::resetForTest();
        root.setPalette(theme::tdPalette());
        root.setAutoFillBackground(true);
        root.resize(520, 1100);
        root.show();
        // Clicks and screenshots need a window that is really on screen; when this assertion fails
        // in SetUp, the test body does not run.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
    }
    void TearDown() override
    {
        theme::tdToastDismiss();
        // These hooks are globals and hold lambdas with references into a finished test's stack.
        // Left in place, the next save or sheet would write through dangling references.
        desktop_files::saveDialog = {};
        flag_consent::answerSheet = {};
        flag_consent::saveFlagUpload = {};
        flag_consent::saveTelemetry = {};
        Diag::resetForTest();
        qunsetenv("TANDREL_DATA");
    }

    // Starts the page's coroutine and looks the screen up at once, without polling, so it relies
    // on the screen being built before that coroutine first suspends. The function returns a value
    // and so can't use ASSERT; callers must check the pointer themselves.
    DebugScreen *open(DebugFacts facts, DebugFlagAction flag = {})
    {
        closed = false;
        // The closed flag flips when the page's task ends, which is how tests notice that Escape
        // was handled.
        QCoro::connect(openDebugScreen(&root, std::move(facts), std::move(flag)), &root, [this] { closed = true; });
        DebugScreen *screen = found<DebugScreen>(root, u"debug-screen"_s);
        EXPECT_TRUE(screen);
        return screen;
    }
    // Writes one flagged report: up to three pictures and a text file, each 262144 bytes, a
    // quarter of a megabyte. Only three suffixes exist, so a larger picture count would index past
    // the list. A failed write leaves this helper only, not the calling test.
    void writeBundle(const QString &stamp, int pictures)
    {
        const QString dir = data.path() + u"/flagged/"_s;
        QDir().mkpath(dir);
        const QStringList names = {u".jpg"_s, u"_crop.jpg"_s, u"_read.jpg"_s};
        for (int i = 0; i < pictures; ++i)
            ASSERT_TRUE(test::writeAll(dir + stamp + names[i], QByteArray(1048576 / 4, 'p')));
        ASSERT_TRUE(test::writeAll(dir + stamp + u".txt"_s, QByteArray(1048576 / 4, 't')));
    }

    // Declared before the root so that it is destroyed after it: the folder outlives every widget
    // parented to the root.
    test::TempDir data;
    QWidget root;
    bool closed = false;
};

TEST_F(DebugScreenUi, NothingYetWithSendingOff)
{
    DebugScreen *screen = open(someFacts());
    ASSERT_TRUE(screen);
    // The count is an optional that stays empty until the folder has been counted, so the texts
    // are read only after it has a value, even when that value is 0.
    ASSERT_TRUE(until([&] { return screen->state().flaggedCount.has_value(); }));
    EXPECT_EQ(screen->page()->titleLabel()->text(), u"Diagnostics"_s);
    EXPECT_TRUE(textOf(screen, u"debug-intro"_s).endsWith(u"nothing is uploaded."_s));
    EXPECT_EQ(textOf(screen, u"debug-last-read"_s), u"(nothing)"_s);
    EXPECT_EQ(textOf(screen, u"debug-ocr"_s), u"Llanowar Elves\n1/1"_s);
    EXPECT_EQ(textOf(screen, u"debug-resolver"_s), u"—"_s);
    EXPECT_EQ(textOf(screen, u"debug-timing"_s), u"ocr=41ms total=63ms"_s);
    // The vision and picks summaries are unset in these facts, so their labels must be absent,
    // unlike the last read and the resolver, which keep a placeholder.
    EXPECT_EQ(textOf(screen, u"debug-vision"_s), u"<none>"_s);
    EXPECT_EQ(textOf(screen, u"debug-picks"_s), u"<none>"_s);
    EXPECT_EQ(textOf(screen, u"debug-flagged-value"_s), u"0  ·  0.0 MB"_s);
    EXPECT_EQ(textOf(screen, u"debug-tail"_s), u"(empty)"_s);
    EXPECT_FALSE(found<TdButton>(*screen, u"debug-copy"_s)->isEnabled());
    screenshot(root, u"debug_screen_empty"_s);

    // An empty ring saves nothing and asks for no path.
    bool asked = false;
    desktop_files::saveDialog = [&asked](desktop_files::SaveDialogAsk) -> QCoro::Task<std::optional<QString>> {
        asked = true;
        co_return std::nullopt;
    };
    // Save can still be pressed with an empty ring, while Copy is disabled, so the press has to
    // answer with a toast.
    QTest::mouseClick(found<TdButton>(*screen, u"debug-save"_s), Qt::LeftButton);
    ASSERT_TRUE(until([] { return toastText() == u"Nothing logged yet"_s; }));
    EXPECT_FALSE(asked);

    QTest::keyClick(screen, Qt::Key_Escape);
    ASSERT_TRUE(until([&] { return closed; }));
}

TEST_F(DebugScreenUi, CountsNotesCopyAndSave)
{
    writeBundle(u"2025-03-09T14-03-07-250"_s, 3);
    for (int i = 1; i <= 45; ++i)
        Diag::log(u"test: line %1"_s.arg(i));
    DebugFacts facts = someFacts();
    facts.lastRead = u"Llanowar Elves"_s;
    facts.resolveTrace = u"title=Llanowar Elves -> m19/314"_s;
    facts.uploadsAs = u"0f3a12345678"_s;
    facts.visionSummary = u"Suggestions taken: 4 of 5"_s;
    facts.pickSummary = u"Pickers answered: 2"_s;
    facts.telemetryOn = true;
    DebugScreen *screen = open(facts);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(until([&] { return screen->state().flaggedCount.has_value(); }));
    // Three pictures and one text of a quarter megabyte each: the size is 4 x 0.25 = 1.0 MB, but
    // the text file is left out of the count, which stays 3.
    EXPECT_EQ(textOf(screen, u"debug-flagged-value"_s), u"3  ·  1.0 MB"_s);
    EXPECT_TRUE(textOf(screen, u"debug-intro"_s).contains(u"SENDS them to the developer as \"0f3a12345678\""_s));
    EXPECT_TRUE(textOf(screen, u"debug-vision-note"_s).startsWith(u"These counts stay on this PC. They ride"_s));
    EXPECT_TRUE(textOf(screen, u"debug-picks-note"_s).startsWith(u"Counts like these go once"_s));
    const QString tail = textOf(screen, u"debug-tail"_s);
    EXPECT_EQ(tail.split(u'\n').size(), 40);
    EXPECT_TRUE(tail.endsWith(u"test: line 45"_s));
    screenshot(root, u"debug_screen_full"_s);

    auto *copy = found<TdButton>(*screen, u"debug-copy"_s);
    ASSERT_TRUE(copy->isEnabled());
    QTest::mouseClick(copy, Qt::LeftButton);
    // Checked right after the click with no wait, so the copy has to reach the clipboard inside
    // the click handler. It must equal the shown tail, not the whole ring.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), tail);
    ASSERT_TRUE(until([] { return toastText() == u"Log copied"_s; }));
    theme::tdToastDismiss();

    const QString downloads = data.path() + u"/Downloads"_s;
    QDir().mkpath(downloads);
    const struct {
        const char *what;
        std::optional<QString> path;
        QString toast;
    } cases[] = {
        {"written", downloads + u"/tandrel-log.txt"_s, u"Saved to Downloads"_s},
        {"cancelled", std::nullopt, QString()},
        {"not writable", data.path() + u"/missing/tandrel-log.txt"_s, u"Could not write to Downloads"_s},
    };
    for (const auto &c : cases) {
        std::optional<desktop_files::SaveDialogAsk> asked;
        // Copied out of the case and captured by value, so the hook holds its own answer and
        // doesn't refer to the table.
        const std::optional<QString> answer = c.path;
        desktop_files::saveDialog
            = [&asked, answer](desktop_files::SaveDialogAsk ask) -> QCoro::Task<std::optional<QString>> {
            asked = ask;
            co_return answer;
        };
        // Without this the toast of the case before would still be up: "Saved to Downloads" from
        // the first case would fail the cancelled one, which expects no toast at all.
        theme::tdToastDismiss();
        QTest::mouseClick(found<TdButton>(*screen, u"debug-save"_s), Qt::LeftButton);
        ASSERT_TRUE(until([&] { return asked.has_value(); })) << c.what;
        EXPECT_EQ(asked->suggestedName, u"tandrel-log.txt"_s);
        EXPECT_EQ(asked->extension, u"txt"_s);
        EXPECT_EQ(asked->groupLabel, u"TXT"_s);
        if (c.toast.isEmpty()) {
            // A cancelled save gives no signal to poll for, so the test lets the event loop turn
            // once and then checks that nothing was shown.
            EXPECT_TRUE(test::waitForNextTurn());
            EXPECT_EQ(toastText(), QString()) << c.what;
        } else {
            EXPECT_TRUE(until([&] { return toastText() == c.toast; })) << c.what << " " << toastText().toStdString();
        }
    }
    // The whole ring is saved, not only the tail.
    const QString saved = QString::fromUtf8(test::readAll(downloads + u"/tandrel-log.txt"_s));
    EXPECT_TRUE(saved.contains(u"test: line 1\n"_s));
    EXPECT_TRUE(saved.contains(u"test: line 45"_s));
}

TEST_F(DebugScreenUi, TheMisreadButtonIsBusyWhileFlaggingThenRecounts)
{
    writeBundle(u"2025-03-09T14-03-07-250"_s, 3);
    Completion<std::optional<QString>> flagged;
    // The action reads this pointer at each run, so the test can hand the second run a completion
    // of its own after the first one is used up.
    Completion<std::optional<QString>> *pending = &flagged;
    int runs = 0;
    DebugScreen *screen = open(someFacts(), [&]() -> QCoro::Task<std::optional<QString>> {
        ++runs;
        // Copied into the coroutine's own frame before it suspends. The screen that owns this
        // lambda may be destroyed during the wait, and a resumed run that went back to the
        // captures would then touch a dead closure.
        const Completion<std::optional<QString>> waiting = *pending;
        co_return co_await waiting;
    });
    ASSERT_TRUE(screen);
    // An optional without a value compares unequal to 3, so this waits for the first count as well
    // as for its value.
    ASSERT_TRUE(until([&] { return screen->state().flaggedCount == 3; }));
    auto *button = found<TdButton>(*screen, u"debug-flag"_s);
    QTest::mouseClick(button, Qt::LeftButton);
    // No wait is needed here because the action starts inside the click; it then stays suspended
    // until the test resolves the completion, which holds the button in its busy state.
    ASSERT_EQ(runs, 1);
    EXPECT_EQ(button->text(), u"Saving…"_s);
    EXPECT_FALSE(button->isEnabled());
    // A second press while busy starts nothing.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(runs, 1);
    screenshot(root, u"debug_screen_saving"_s);

    // The files and the log line must exist before the completion is resolved, since its end is
    // what makes the page count the folder and read the tail again.
    writeBundle(u"2025-03-09T14-05-00-000"_s, 2);
    Diag::log(u"FLAG 2025-03-09T14-05-00-000"_s);
    flagged.resolve(u"2025-03-09T14-05-00-000"_s);
    ASSERT_TRUE(until([&] { return screen->state().flaggedCount == 5; }));
    EXPECT_EQ(button->text(), u"Report a misread"_s);
    EXPECT_TRUE(button->isEnabled());
    // Five pictures and two texts make seven quarter-megabyte files: 7 x 0.25 = 1.75, shown
    // rounded as 1.8 MB, while the count takes in only the five pictures.
    EXPECT_EQ(textOf(screen, u"debug-flagged-value"_s), u"5  ·  1.8 MB"_s);
    EXPECT_TRUE(textOf(screen, u"debug-tail"_s).endsWith(u"FLAG 2025-03-09T14-05-00-000"_s));

    // Left while a flag runs: its end touches nothing gone.
    Completion<std::optional<QString>> later;
    pending = &later;
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(runs, 2);
    QTest::keyClick(screen, Qt::Key_Escape);
    ASSERT_TRUE(until([&] { return closed; }));
    // The end of the page's task and the destruction of its widget are waited for separately. The
    // late result below only tests the intended case once the widget is gone.
    ASSERT_TRUE(until([&] { return found<DebugScreen>(root, u"debug-screen"_s) == nullptr; }));
    later.resolve(std::nullopt);
    // The turn lets the resumed action run out while the completion and the counters it was given
    // are still in scope.
    EXPECT_TRUE(test::waitForNextTurn());
}

TEST_F(DebugScreenUi, ConsentSheetsHoldOnTheBarrierAndStoreAnAnswer)
{
    const struct {
        const char *what;
        bool telemetry;
        QString button;
        bool enabledAfter;
        QString logLine;
    } cases[] = {
        {"misreads, yes", false, u"consent-yes"_s, true, u"flag upload ON as \"0f3a12345678\""_s},
        {"misreads, no", false, u"consent-no"_s, false, u"flag upload off as \"0f3a12345678\""_s},
        {"picker stats, yes", true, u"consent-yes"_s, true, u"picker telemetry ON"_s},
        {"picker stats, no", true, u"consent-no"_s, false, u"picker telemetry off"_s},
    };
    for (const auto &c : cases) {
        Diag::resetForTest();
        FlagUpload upload;
        // Starts from the opposite of the expected value, so a sheet that stored nothing would
        // fail the check for "yes" and "no" alike.
        upload.enabled = !c.enabledAfter;
        upload.tester = u"0f3a12345678"_s;
        TelemetryUpload telemetry;
        telemetry.enabled = !c.enabledAfter;
        QStringList saves;
        flag_consent::saveFlagUpload = [&saves](FlagUpload &u) -> QCoro::Task<void> {
            // Records the opt-in as it stands when the save is called, which shows that the new
            // value was set before saving and not after.
            saves.append(u"flag "_s + (u.enabled ? u"1"_s : u"0"_s));
            co_return;
        };
        flag_consent::saveTelemetry = [&saves](TelemetryUpload &t) -> QCoro::Task<void> {
            saves.append(u"telemetry "_s + (t.enabled ? u"1"_s : u"0"_s));
            co_return;
        };
        // The outer optional tells whether the sheet's task has ended, the inner one what it
        // answered. A dismissal is therefore a set outer value holding an empty inner one.
        std::optional<std::optional<bool>> answer;
        if (c.telemetry) {
            QCoro::connect(flag_consent::_askTelemetry(&root, [&telemetry] { return &telemetry; }), &root,
                [&answer](std::optional<bool> a) { answer = a; });
        } else {
            QCoro::connect(flag_consent::_askFlagUpload(&root, [&upload] { return &upload; }), &root,
                [&answer](std::optional<bool> a) { answer = a; });
        }
        KitModal *modal = KitModal::topOn(&root);
        ASSERT_TRUE(modal) << c.what;
        const QList<QLabel *> labels = modal->findChildren<QLabel *>(u"consent-paragraph"_s);
        ASSERT_EQ(labels.size(), 3);
        const ConsentSheet sheet = c.telemetry ? flag_consent::telemetrySheet() : flag_consent::flagUploadSheet();
        EXPECT_EQ(textOf(modal, u"consent-title"_s), sheet.title);
        EXPECT_EQ(labels[1]->text(), sheet.paragraphs[1]);
        EXPECT_EQ(found<TdButton>(*modal, u"consent-no"_s)->text(), u"Keep them on my PC"_s);
        EXPECT_EQ(found<TdButton>(*modal, u"consent-yes"_s)->text(), u"Send them"_s);
        // A tap on the dimmed barrier leaves the sheet open.
        QTest::mouseClick(modal, Qt::LeftButton, {}, QPoint(4, 4));
        // Gives a wrongly accepted tap time to close the sheet; checking at once could pass before
        // the closing had run.
        EXPECT_TRUE(test::waitForNextTurn());
        ASSERT_EQ(KitModal::topOn(&root), modal) << c.what;
        EXPECT_FALSE(answer.has_value());
        if (&c == &cases[0] || &c == &cases[2])
            screenshot(root, c.telemetry ? u"consent_telemetry"_s : u"consent_flag_upload"_s);
        QTest::mouseClick(found<TdButton>(*modal, c.button), Qt::LeftButton);
        ASSERT_TRUE(until([&] { return answer.has_value(); })) << c.what;
        EXPECT_EQ(*answer, c.enabledAfter) << c.what;
        EXPECT_EQ(c.telemetry ? telemetry.enabled : upload.enabled, c.enabledAfter) << c.what;
        const QString kind = c.telemetry ? u"telemetry "_s : u"flag "_s;
        // Comparing the whole list also proves that there was exactly one save and that the other
        // opt-in's save was not called: "misreads, yes" must leave just "flag 1".
        EXPECT_EQ(saves, QStringList {kind + (c.enabledAfter ? u"1"_s : u"0"_s)}) << c.what;
        EXPECT_TRUE(Diag::ringText().endsWith(c.logLine)) << Diag::ringText().toStdString();
        // The next case takes whatever modal is on top as its own, so the old one has to be gone
        // before the loop goes round.
        ASSERT_TRUE(until([&] { return KitModal::topOn(&root) == nullptr; }));
    }
}

TEST_F(DebugScreenUi, ADismissedSheetChangesNothing)
{
    for (const bool telemetrySheet : {false, true}) {
        Diag::resetForTest();
        FlagUpload upload;
        TelemetryUpload telemetry;
        int saves = 0;
        flag_consent::saveFlagUpload = [&saves](FlagUpload &) -> QCoro::Task<void> {
            ++saves;
            co_return;
        };
        flag_consent::saveTelemetry = [&saves](TelemetryUpload &) -> QCoro::Task<void> {
            ++saves;
            co_return;
        };
        std::optional<std::optional<bool>> answer;
        if (telemetrySheet) {
            QCoro::connect(flag_consent::_askTelemetry(&root, [&telemetry] { return &telemetry; }), &root,
                [&answer](std::optional<bool> a) { answer = a; });
        } else {
            QCoro::connect(flag_consent::_askFlagUpload(&root, [&upload] { return &upload; }), &root,
                [&answer](std::optional<bool> a) { answer = a; });
        }
        KitModal *modal = KitModal::topOn(&root);
        ASSERT_TRUE(modal);
        // Escape closes it without an answer.
        ASSERT_TRUE(modal->maybePop());
        ASSERT_TRUE(until([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, std::nullopt);
        // Both objects were left at their defaults, on for misread reports and off for picker
        // stats, so these two lines check that a dismissal keeps either state.
        EXPECT_TRUE(upload.enabled);
        EXPECT_FALSE(telemetry.enabled);
        EXPECT_EQ(saves, 0);
        EXPECT_FALSE(Diag::ringText().contains(u"flag upload"_s));
        EXPECT_FALSE(Diag::ringText().contains(u"picker telemetry"_s));
    }
}

// The scanner page: its settings rows run the sheets and show the new labels, and its diagnostics row
// opens the page with the facts of the moment.
TEST_F(DebugScreenUi, TheScannerPageFillsTheSettingsRows)
{
    Notifier<bool> scanRequest {false};
    const QString dir = data.path() + u"/page"_s;
    ScannerPageParts parts = test::scannerPageParts(dir, LocalScanEngine::forScreen());
    parts.configure = [](ScannerPageState &s) {
        s.keepCamera = false;
        // Replaces the update check with one that answers at once with 0 and an empty object, so
        // the result doesn't depend on an outside service.
        s.gameData.checkUpdates = []() -> QCoro::Task<std::pair<int, nlohmann::ordered_json>> {
            co_return std::pair<int, nlohmann::ordered_json>(0, nlohmann::ordered_json::object());
        };
    };
    auto *page = new ScannerPage(false, scanRequest, &root, std::move(parts));
    page->resize(root.size());
    page->show();
    ScannerPageState &state = *page->state();
    state.flagUpload.enabled = true;
    state.flagUpload.tester = u"0f3a12345678"_s;
    state.status = u"nothing to flag yet — scan first"_s;
    state.debugHooks.lastRead = [] { return u"Llanowar Elves"_s; };
    int flags = 0;
    state.debugHooks.flag = [&flags]() -> QCoro::Task<std::optional<QString>> {
        ++flags;
        co_return std::nullopt;
    };
    int saves = 0;
    flag_consent::saveFlagUpload = [&saves](FlagUpload &) -> QCoro::Task<void> {
        ++saves;
        co_return;
    };
    flag_consent::saveTelemetry = [&saves](TelemetryUpload &) -> QCoro::Task<void> {
        ++saves;
        co_return;
    };
    QStringList asked;
    // The hook reads this variable each time a sheet is asked, so the test scripts the next answer
    // by changing it before the tap: first no, then yes, then a dismissal.
    std::optional<bool> reply = false;
    flag_consent::answerSheet = [&asked, &reply](ConsentSheet sheet) -> QCoro::Task<std::optional<bool>> {
        asked.append(sheet.title);
        co_return reply;
    };

    ASSERT_TRUE(state._openSettings());
    SettingsScreen *settings = nullptr;
    ASSERT_TRUE(until([&] { return (settings = found<SettingsScreen>(root, u"settings-screen"_s)) != nullptr; }));
    EXPECT_EQ(settings->valueOf(u"Misread reports"_s), u"On as \"0f3a12345678\""_s);
    EXPECT_EQ(settings->valueOf(u"Picker stats"_s), u"Off"_s);
    // An ASSERT inside the lambda leaves only the lambda, so after a missing row the test goes on
    // and fails at the following wait.
    const auto tap = [](TdRow *row) {
        ASSERT_TRUE(row);
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, row->height() / 2));
    };
    tap(settings->row(u"Misread reports"_s));
    ASSERT_TRUE(until([&] { return settings->valueOf(u"Misread reports"_s) == u"Off"_s; }));
    EXPECT_FALSE(state.flagUpload.enabled);
    reply = true;
    tap(settings->row(u"Picker stats"_s));
    ASSERT_TRUE(until([&] { return settings->valueOf(u"Picker stats"_s) == u"On"_s; }));
    EXPECT_TRUE(state.telemetryUpload.enabled);
    // A dismissal keeps the label.
    reply = std::nullopt;
    tap(settings->row(u"Picker stats"_s));
    // The label is meant to stay the same, so it can't be waited on; the third recorded question
    // shows that the tap got through, and one more turn lets any wrong change appear.
    EXPECT_TRUE(until([&] { return asked.size() == 3; }));
    EXPECT_TRUE(test::waitForNextTurn());
    EXPECT_EQ(settings->valueOf(u"Picker stats"_s), u"On"_s);
    EXPECT_EQ(asked, (QStringList {u"Send misread reports?"_s, u"Send picker stats?"_s, u"Send picker stats?"_s}));
    // Three questions but two saves: the dismissed sheet must not store anything.
    EXPECT_EQ(saves, 2);

    tap(settings->row(u"Diagnostics"_s));
    DebugScreen *screen = nullptr;
    ASSERT_TRUE(until([&] { return (screen = found<DebugScreen>(root, u"debug-screen"_s)) != nullptr; }));
    // A reference into the screen, so it may be read only until Escape closes the page below.
    const DebugFacts &facts = screen->facts();
    EXPECT_EQ(facts.lastRead, u"Llanowar Elves"_s);
    EXPECT_EQ(facts.status, u"nothing to flag yet — scan first"_s);
    // The tester id is still set, but misread reports were switched off above, so no id is passed
    // on. The intro then says that nothing is uploaded although picker stats are on.
    EXPECT_EQ(facts.uploadsAs, std::nullopt);
    EXPECT_TRUE(facts.telemetryOn);
    EXPECT_TRUE(facts.zoom.startsWith(u"1.00x  (device "_s)) << facts.zoom.toStdString();
    EXPECT_TRUE(facts.aimBox.startsWith(u"L "_s)) << facts.aimBox.toStdString();
    EXPECT_TRUE(facts.throughput.startsWith(u"0 cards (0 scanned this run)  ·  "_s));
    EXPECT_FALSE(facts.game.isEmpty());
    EXPECT_TRUE(textOf(screen, u"debug-intro"_s).endsWith(u"nothing is uploaded."_s));
    QTest::mouseClick(found<TdButton>(*screen, u"debug-flag"_s), Qt::LeftButton);
    ASSERT_TRUE(until([&] { return flags == 1; }));
    screenshot(root, u"debug_screen_over_scanner"_s);
    QTest::keyClick(screen, Qt::Key_Escape);
    ASSERT_TRUE(until([&] { return found<DebugScreen>(root, u"debug-screen"_s) == nullptr; }));
    // The page belongs to the root, which outlives this test body, while its hooks refer to locals
    // here. It is deleted by hand so that it can't run after those locals are gone.
    delete page;
    EXPECT_TRUE(test::waitForNextTurn());
}

}  // namespace
}  // namespace tandrel
