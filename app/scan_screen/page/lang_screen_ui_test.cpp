// The card-languages page on a real display over real language packs, downloading from the stand-in
// data service: its rows and texts, a download held mid-way, the toasts after it, the removal
// question, and the scanner page opening it and redrawing once it is closed.
#include "app/scan_screen/page/lang_screen.h"

#include "app/packs/updates/lang_packs.h"
#include "app/scan_core/worker/scan_engine.h"
#include "app/scan_screen/page/scanner_page.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/session/scan_calendar.h"
#include "app/session/session_journal.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/theme.h"
#include "app/shell/kit/toasts.h"
#include "tests/support/data_service_fixture.h"
#include "tests/support/scanner_page_parts.h"
#include "tests/support/test_support.h"
#include "tests/support/turn_wait.h"
#include "tests/support/ui_test_support.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

// The served pack's exact bytes. The tests compare the installed file's size and the size label
// with this text's length, so its wording can change without touching any expected number.
const QByteArray kPhPack = R"({"one/1": ["ph-one-1", "Vorinclex", "Phyrexia: All Will Be One", "", "", 1]})";

// Returns false when the time runs out instead of failing by itself, so each caller wraps it in an
// assertion.
bool until(const std::function<bool()> &condition, int ms = 5000)
{
    return test::waitUntilQt(condition, ms);
}

void screenshot(QWidget &w, const QString &name)
{
    EXPECT_TRUE(test::saveScreenshot(w, name));
}

QString textOf(QWidget *box, const char *name)
{
    auto *label = box ? box->findChild<QLabel *>(QString::fromLatin1(name)) : nullptr;
    return label ? label->text() : u"<none>"_s;
}

// The page over the window, if one is open (it has no meta-object of its own: found by its name).
LangScreen *openScreen(QWidget &root)
{
    for (QWidget *w : root.findChildren<QWidget *>(u"lang-screen"_s)) {
        if (auto *screen = dynamic_cast<LangScreen *>(w)) {
            return screen;
        }
    }
    // Null is an answer too: tests wait for it to know that a closed page has really left the
    // window.
    return nullptr;
}

// No toast reads as an empty string, which lets a test state that nothing was said.
QString toastText()
{
    TdToastView *toast = theme::currentToast();
    return toast ? toast->spec().text : QString();
}

// Every test gets a fresh data folder, packs object and window, while the served folder is made
// once for the whole suite. The page is always looked up through the window, since opening it
// hands back a task and not the widget.
class LangScreenUi : public test::DataServiceTest {
protected:
    static void SetUpTestSuite()
    {
        serveFolder([](const test::TempDir &root) {
            QDir().mkpath(root.path() + u"/packs"_s);
            QFile pack(root.path() + u"/packs/index_ph.json"_s);
            ASSERT_TRUE(pack.open(QIODevice::WriteOnly));
            pack.write(kPhPack);
        });
    }

    void SetUp() override
    {
        test::DataServiceTest::SetUp();
        if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance())) {
            theme::tdTheme(*app);
        }
        // The window paints its own themed background, so screenshots do not depend on the
        // desktop's palette.
        root.setPalette(theme::tdPalette());
        root.setAutoFillBackground(true);
        root.resize(480, 820);
        root.show();
        // Clicks and screenshots need a window that is really on the display, so no test body
        // starts before it is exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
    }
    void TearDown() override
    {
        // The current toast is reached through a free function and not through this window, so one
        // left showing could be read by the next test's toastText().
        theme::tdToastDismiss();
        test::DataServiceTest::TearDown();
    }

    // The page over the window, opened as the scanner opens it; closed by its back button.
    LangScreen *open(std::function<bool()> englishReady = [] { return false; })
    {
        // Reset first, because some tests open the page more than once and a leftover true would
        // end the next wait for closing at once.
        closed = false;
        // The task runs as soon as it is called, up to its first suspension. The page is therefore
        // already under the window on the next line, with no wait.
        QCoro::connect(openLangScreen(&root, &packs, std::move(englishReady)), &root, [this] { closed = true; });
        LangScreen *screen = openScreen(root);
        // A fatal assertion cannot be used in a function that returns a value, so this only
        // records the failure and callers assert on the pointer again.
        EXPECT_TRUE(screen);
        return screen;
    }
    QWidget *row(LangScreen *screen, const QString &code)
    {
        // Rows drawn before wait hidden for their deletion: the shown one is the row.
        for (QWidget *w : screen->findChildren<QWidget *>(u"lang-row-"_s + code)) {
            // isHidden() looks at the row's own hide flag, so a row is not skipped merely because
            // some parent is not on display.
            if (!w->isHidden()) {
                return w;
            }
        }
        return nullptr;
    }
    // A missing row gives false as well, so a test expecting no control should also check that the
    // row is there.
    bool hasControl(LangScreen *screen, const QString &code, const char *name)
    {
        QWidget *box = row(screen, code);
        return box && box->findChild<QWidget *>(QString::fromLatin1(name));
    }
    // The row must exist, as it is used unchecked. A missing button ends only this helper, not the
    // calling test.
    void tap(LangScreen *screen, const QString &code, const char *name)
    {
        auto *button = row(screen, code)->findChild<QAbstractButton *>(QString::fromLatin1(name));
        ASSERT_TRUE(button) << name;
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }

    test::TempDir data;
    // Built from the folder above, so it must stay declared after it. The window comes later still
    // and is destroyed first, taking any open page with it while the packs that page refers to are
    // alive.
    LangPacks packs {data.path() + u"/packs"_s};
    QWidget root;
    bool closed = false;
};

// Each case opens a new page with a fixed answer to the "is English here" question. The Japanese
// and Phyrexian rows must read the same in both cases, since that answer concerns English alone.
TEST_F(LangScreenUi, TheEnglishRowFollowsTheMagicDownloadAndBackClosesThePage)
{
    const struct {
        const char *name;
        bool ready;
        QString subtitle;
        bool check;
    } cases[] = {
        {"without it", false, u"Comes with the Magic download"_s, false},
        {"with it", true, u"On this PC  ·  104,114 printings"_s, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LangScreen *screen = open([&] { return c.ready; });
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->page()->titleLabel()->text(), u"Card languages"_s);
        auto *english = dynamic_cast<TdRow *>(screen->findChild<QWidget *>(u"lang-row-en"_s));
        ASSERT_TRUE(english);
        EXPECT_EQ(english->titleLabel()->text(), u"English"_s);
        ASSERT_TRUE(english->subtitleLabel());
        EXPECT_EQ(english->subtitleLabel()->text(), c.subtitle);
        // The mark must be absent as well as present: the lookup's null result is compared with
        // the case's flag.
        EXPECT_EQ(screen->findChild<QWidget *>(u"lang-english-check"_s) != nullptr, c.check);
        EXPECT_EQ(textOf(row(screen, u"ja"_s), "lang-status"), u"Not downloaded  ·  about 13 MB"_s);
        EXPECT_EQ(textOf(row(screen, u"ph"_s), "lang-status"), u"Not downloaded  ·  about 12 KB"_s);
        EXPECT_TRUE(hasControl(screen, u"ja"_s, "lang-get"));
        QStringList chips;
        for (QLabel *chip : screen->findChildren<QLabel *>(u"lang-chip"_s)) {
            chips.append(chip->text());
        }
        // List equality covers order and count, so a chip that is missing, doubled or moved fails
        // here.
        EXPECT_EQ(chips, LangScreenState::notReadYet());
        if (!c.ready) {
            screenshot(root, u"lang_screen_nothing_installed"_s);
        }
        QTest::mouseClick(screen->page()->backButton(), Qt::LeftButton);
        ASSERT_TRUE(until([&] { return closed; }));
        // The task can finish before the widget is deleted. openScreen() returns the first match,
        // so without this wait the next case could be handed the old page.
        ASSERT_TRUE(until([&] { return openScreen(root) == nullptr; }));
    }
}

TEST_F(LangScreenUi, GetShowsTheDownloadWithNoControlsThenTheInstalledSizeAndItsToast)
{
    // The answer's head goes out at once, its body only after a while: the download is seen mid-way.
    ASSERT_TRUE(
        service->setFaults(Json::array({{{"path", "/packs/index_ph.json"}, {"stall_ms", 1500}, {"times", 1}}})));
    LangScreen *screen = open();
    ASSERT_TRUE(screen);
    tap(screen, u"ph"_s, "lang-get");
    // The row is looked up anew on every try, because each redraw replaces the row widgets and an
    // old pointer would go stale.
    ASSERT_TRUE(until([&] { return row(screen, u"ph"_s) && row(screen, u"ph"_s)->findChild<QProgressBar *>(); }));
    ASSERT_TRUE(row(screen, u"ja"_s));
    // The body is held back for 1500 ms, so no byte has been counted yet and the text starts from
    // zero.
    EXPECT_EQ(textOf(row(screen, u"ph"_s), "lang-status"), u"0 KB of about 12 KB"_s);
    EXPECT_FALSE(hasControl(screen, u"ph"_s, "lang-get"));
    // The Japanese row loses its buttons too, although only Phyrexian is downloading: no pack can
    // be fetched or removed while another is on its way.
    EXPECT_FALSE(hasControl(screen, u"ja"_s, "lang-get"));
    EXPECT_FALSE(hasControl(screen, u"ja"_s, "lang-remove"));
    screenshot(root, u"lang_screen_downloading"_s);

    ASSERT_TRUE(until([&] { return toastText() == u"Phyrexian cards are ready to scan"_s; }))
        << qPrintable(toastText());
    // The new rows show at a later turn.
    EXPECT_TRUE(QTest::qWaitFor([&] { return hasControl(screen, u"ph"_s, "lang-remove"); }, 10000));
    const qint64 size = QFileInfo(packs.fileFor(u"ph"_s)).size();
    EXPECT_EQ(size, kPhPack.size());
    // The expected text uses the page's own size formatter, so this checks which size is shown and
    // not how it is rounded.
    EXPECT_EQ(textOf(row(screen, u"ph"_s), "lang-status"), u"Installed  ·  "_s + LangScreenState::_mb(size));
    EXPECT_TRUE(hasControl(screen, u"ph"_s, "lang-remove"));
    EXPECT_TRUE(hasControl(screen, u"ja"_s, "lang-get"));
    ASSERT_TRUE(row(screen, u"ph"_s));
    EXPECT_FALSE(row(screen, u"ph"_s)->findChild<QProgressBar *>());
    // The file on disk is not enough: the pack must also be loaded, as that is what packOf() hands
    // out.
    ASSERT_TRUE(packs.packOf(u"ph"_s));
    screenshot(root, u"lang_screen_installed"_s);
}

TEST_F(LangScreenUi, AFailedDownloadToastsAndLeavesThePackAbsent)
{
    ASSERT_TRUE(
        service->setFaults(Json::array({{{"path", "/packs/index_ph.json"}, {"status", 503}, {"body", "down"}}})));
    LangScreen *screen = open();
    ASSERT_TRUE(screen);
    tap(screen, u"ph"_s, "lang-get");
    ASSERT_TRUE(until([&] {
        return toastText() == u"Couldn't download Phyrexian — check your connection and try again"_s;
    })) << qPrintable(toastText());
    // The toast and the redrawn row do not arrive together, so the row gets a wait of its own.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return textOf(row(screen, u"ph"_s), "lang-status") == u"Not downloaded  ·  about 12 KB"_s; }, 10000));
    // Asked again after the wait because the wait reports only true or false, while this prints
    // the text actually shown.
    EXPECT_EQ(textOf(row(screen, u"ph"_s), "lang-status"), u"Not downloaded  ·  about 12 KB"_s);
    EXPECT_TRUE(hasControl(screen, u"ph"_s, "lang-get"));
    // Zero is the size of a pack that is not installed, so a failed download must leave no partial
    // file counted.
    EXPECT_EQ(packs.sizeOf(u"ph"_s), 0);
}

// The order of the cases matters: cancelling must keep the pack, because the confirmed case then
// needs it installed to remove it.
TEST_F(LangScreenUi, RemoveAsksFirstAndOnlyTheActionRemovesThePack)
{
    // Installed through the packs object and not through the page, so no download toast is around
    // to disturb the later check for an empty toast.
    ASSERT_TRUE(test::run(packs.install(u"ph"_s)));
    // Taken while the pack is installed, since both the row and the question quote it and it is no
    // longer available after the removal.
    const QString freed = LangScreenState::_mb(packs.sizeOf(u"ph"_s));
    const struct {
        const char *name;
        const char *answer;
        bool removed;
    } cases[] = {{"cancelled", "Cancel", false}, {"confirmed", "Remove", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LangScreen *screen = open();
        ASSERT_TRUE(screen);
        EXPECT_EQ(textOf(row(screen, u"ph"_s), "lang-status"), u"Installed  ·  "_s + freed);
        auto *remove = row(screen, u"ph"_s)->findChild<QWidget *>(u"lang-remove"_s);
        ASSERT_TRUE(remove);
        EXPECT_EQ(remove->toolTip(), u"Remove"_s);
        tap(screen, u"ph"_s, "lang-remove");
        KitModal *ask = nullptr;
        // The assignment inside the condition keeps the modal found by the successful try, so it
        // need not be looked up again.
        ASSERT_TRUE(until([&] { return (ask = KitModal::topOn(&root)) != nullptr; }));
        QStringList texts;
        for (QLabel *label : ask->findChildren<QLabel *>()) {
            texts.append(label->text());
        }
        EXPECT_TRUE(texts.contains(u"Remove Phyrexian cards?"_s)) << qPrintable(texts.join(u'|'));
        EXPECT_TRUE(texts.contains(u"Frees "_s + freed
            + u". Phyrexian cards will stop scanning until you download it again. Cards already in your list stay."_s))
            << qPrintable(texts.join(u'|'));
        if (c.removed) {
            screenshot(root, u"lang_screen_remove_question"_s);
        }
        // The answer is found by its visible text, so a renamed button fails at the assertion
        // below instead of clicking the wrong one.
        QAbstractButton *answer = nullptr;
        for (QAbstractButton *button : ask->findChildren<QAbstractButton *>()) {
            if (button->text() == QString::fromLatin1(c.answer)) {
                answer = button;
            }
        }
        ASSERT_TRUE(answer);
        QTest::mouseClick(answer, Qt::LeftButton, {}, answer->rect().center());
        ASSERT_TRUE(until([&] { return KitModal::topOn(&root) == nullptr; }));
        // Both the file and the loaded pack must follow the answer. For "Remove", exists is false
        // and packOf() is null, so each comparison holds only once that half is gone. For "Cancel"
        // both hold from the start and the wait ends at once.
        EXPECT_TRUE(until([&] {
            return QFileInfo::exists(packs.fileFor(u"ph"_s)) == !c.removed
                && (packs.packOf(u"ph"_s) == nullptr) == c.removed;
        }));
        // The two halves are checked apart so that a failure tells whether the file or the loaded
        // pack is wrong.
        EXPECT_EQ(QFileInfo::exists(packs.fileFor(u"ph"_s)), !c.removed);
        EXPECT_EQ(packs.packOf(u"ph"_s) == nullptr, c.removed);
        EXPECT_EQ(textOf(row(screen, u"ph"_s), "lang-status"),
            c.removed ? u"Not downloaded  ·  about 12 KB"_s : u"Installed  ·  "_s + freed);
        // Neither answer raises a toast; the redrawn row is the only feedback.
        EXPECT_TRUE(toastText().isEmpty());
        QTest::mouseClick(screen->page()->backButton(), Qt::LeftButton);
        ASSERT_TRUE(until([&] { return closed; }));
    }
}

// The scanner page opens the page over its own packs and redraws when it is closed.
TEST_F(LangScreenUi, TheScannerPageOpensItOverItsPacksAndRedrawsOnceItCloses)
{
    // The pack file is written and closed before the packs object over this folder is built, so it
    // is there to be found from the start.
    QDir().mkpath(data.path() + u"/page/packs"_s);
    QFile installed(data.path() + u"/page/packs/index_ph.json"_s);
    ASSERT_TRUE(installed.open(QIODevice::WriteOnly));
    installed.write(kPhPack);
    installed.close();

    Notifier<bool> scanRequest {false};
    const QString dir = data.path() + u"/page"_s;
    ScannerPageParts parts = test::scannerPageParts(dir, LocalScanEngine::forScreen());
    // The scanner page takes ownership of these packs, which matters below: deleting that page
    // also ends the packs the language page was opened over.
    parts.langPacks = std::make_unique<LangPacks>(dir + u"/packs"_s);
    parts.configure = [](ScannerPageState &s) {
        s.keepCamera = false;
        // The update check is answered on the spot with 0 and an empty object, so it neither
        // reaches a service nor finishes at an unforeseen time.
        s.gameData.checkUpdates = []() -> QCoro::Task<std::pair<int, nlohmann::ordered_json>> {
            co_return std::pair<int, nlohmann::ordered_json>(0, nlohmann::ordered_json::object());
        };
    };
    auto *page = new ScannerPage(false, scanRequest, &root, std::move(parts));
    page->resize(root.size());
    page->show();
    ScannerPageState &state = *page->state();
    ASSERT_TRUE(state.mounted());
    int redraws = 0;
    // The page's own redraw is kept and called from the counter, so counting does not stop the
    // page from drawing.
    const auto view = state.onRebuild;
    state.onRebuild = [&redraws, view] {
        ++redraws;
        if (view) {
            view();
        }
    };

    bool done = false;
    QCoro::connect(state._openLanguages(), &root, [&] { done = true; });
    LangScreen *screen = nullptr;
    // Unlike open(), this goes through the scanner page's state, so the language page is waited
    // for and not expected at once.
    ASSERT_TRUE(until([&] { return (screen = openScreen(root)) != nullptr; }));
    // The page's own packs: the pack in its folder shows as installed.
    EXPECT_EQ(textOf(row(screen, u"ph"_s), "lang-status"), u"Installed  ·  "_s + LangScreenState::_mb(kPhPack.size()));
    screenshot(root, u"lang_screen_over_scanner"_s);
    // The page's own start-up redraws are over before the count is taken. They come from its own
    // loads, with no event that says the last one is in, so this stays a quiet window of real time.
    QTest::qWait(300);
    const int before = redraws;
    // A second, shorter pause shows that the count has settled; otherwise a late start-up redraw
    // could be taken for the one caused by closing.
    QTest::qWait(100);
    ASSERT_EQ(redraws, before);
    QTest::mouseClick(screen->page()->backButton(), Qt::LeftButton);
    ASSERT_TRUE(until([&] { return done; }));
    // Exactly one more: none would leave the scanner page stale, and two would mean it draws twice
    // for one close.
    EXPECT_EQ(redraws, before + 1);
    ASSERT_TRUE(until([&] { return openScreen(root) == nullptr; }));

    // Opened again, then the scanner page goes while it is open: closing it touches nothing gone.
    done = false;
    // Tied to the window and not to the scanner page, because a callback bound to the page would
    // be dropped with it and done would never turn true.
    QCoro::connect(state._openLanguages(), &root, [&] { done = true; });
    ASSERT_TRUE(until([&] { return (screen = openScreen(root)) != nullptr; }));
    // The language page belongs to the window, so it outlives the scanner page, its state and its
    // packs.
    delete page;
    // Lets work already queued by the deletion run before the page is looked up again.
    EXPECT_TRUE(test::waitForNextTurn());
    ASSERT_TRUE(openScreen(root));
    QTest::mouseClick(openScreen(root)->page()->backButton(), Qt::LeftButton);
    ASSERT_TRUE(until([&] { return done; }));
    ASSERT_TRUE(until([&] { return openScreen(root) == nullptr; }));
}

}  // namespace
}  // namespace tandrel
