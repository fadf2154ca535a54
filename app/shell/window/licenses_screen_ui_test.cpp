// The licence pages on screen: the list and its rows, the notices texts whole and in blocks, the
// Google libraries' list and pages with their failures, and pages closed before their text came.
#include "app/shell/window/licenses_screen.h"

#include "app/platform/core/completion.h"
#include "app/shell/kit/kit_controls.h"
#include "tests/support/ui_test_support.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QTextBrowser>
#include <QTextEdit>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Opens the licence pages in a real window, drives them by mouse and keyboard and checks what they
// show. Texts come from the shipped assets, from memoryReader's map or from a read held open on
// purpose. Loading is asynchronous, so a test waits for loading() to end before it reads a page's
// content. Closing is asynchronous too, so tests wait for a guarded pointer to turn null, which
// shows that the page was destroyed and not just hidden. LicenseRegistry outlives a test, so the
// list test resets it at both ends. The pictures snap saves are compared with nothing.
void snap(QWidget &root, const QString &name)
{
    QDir().mkpath(QStringLiteral(TANDREL_SCREENSHOTS_DIR));
    root.grab().save(QStringLiteral(TANDREL_SCREENSHOTS_DIR) + u"/licenses-"_s + name + u".png"_s);
}

// Assets served from memory; a path not listed is missing.
licenses::AssetReader memoryReader(QMap<QString, QByteArray> files)
{
    // The map is captured by copy, so the reader stays usable after the caller's map has gone. A
    // listed file that is empty comes back as empty bytes, which is different from the nullopt of
    // a missing one.
    return [files](QString path) -> QCoro::Task<std::optional<QByteArray>> {
        if (!files.contains(path)) {
            co_return std::nullopt;
        }
        co_return files.value(path);
    };
}

// Clicks near the left edge at half height and lets posted work run, so the caller can look at
// lastOpened straight away. The assertion on a null row leaves only this function, and the calling
// test goes on, which is why callers check the opened page themselves.
void tap(QWidget *row)
{
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, row->height() / 2));
    test::landPosted();
}

// A shown window with a fixed size, since clicks and grabs need real geometry. Pages still
// parented to root when the test ends are deleted with it.
struct Window {
    Window()
    {
        root.resize(900, 640);
        root.show();
    }
    QWidget root;
};

// Runs the event loop until the condition holds or 3 seconds pass. A timeout returns false, so
// callers assert on the result before touching the views.
bool waitLoaded(const std::function<bool()> &loaded)
{
    return QTest::qWaitFor([&] { return loaded(); }, 3000);
}

// Puts the line end between lines only: 81 lines have 80 breaks and no final one, so splitting
// gives back exactly 81.
QString numbered(int count, const char *eol)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i) {
        lines.append(u"line "_s + QString::number(i));
    }
    return lines.join(QString::fromLatin1(eol));
}

TEST(LicensesScreenUiTest, ListRowsAndTheirPages)
{
    // The registry is shared by the whole process, so entries left by another test would otherwise
    // show in the toolkit list below.
    LicenseRegistry::resetForTest();
    Window w;
    // The shipped assets as the build gathered them, read beside the program.
    auto *screen = openLicensesScreen(&w.root);
    EXPECT_EQ(screen->parentWidget(), &w.root);
    EXPECT_EQ(screen->title(), u"Open-source licenses"_s);
    EXPECT_EQ(screen->findChild<QLabel *>(u"licenses-intro"_s)->text(), LicensesScreen::intro());
    auto *ocr = screen->findChild<TdRow *>(u"licenses-ocr"_s);
    auto *ort = screen->findChild<TdRow *>(u"licenses-ort"_s);
    ASSERT_NE(ocr, nullptr);
    ASSERT_NE(ort, nullptr);
    EXPECT_EQ(ocr->titleLabel()->text(), u"Card reader models"_s);
    EXPECT_EQ(ocr->subtitleLabel()->text(), u"PaddleOCR PP-OCRv6 and ONNX Runtime (reads the card text)"_s);
    EXPECT_EQ(ort->titleLabel()->text(), u"ONNX Runtime third-party notices"_s);
    EXPECT_EQ(ort->subtitleLabel()->text(), u"Notices for the code compiled into ONNX Runtime"_s);
    EXPECT_EQ(screen->findChild<TdRow *>(u"licenses-google"_s)->titleLabel()->text(), u"Google libraries"_s);
    EXPECT_EQ(screen->findChildren<QWidget *>(u"licenses-rule"_s).size(), 3);
    EXPECT_TRUE(test::settled(w.root));
    snap(w.root, u"list"_s);

    tap(ocr);
    // One class serves both notices pages, so the cast alone does not tell them apart. Which of
    // wholeView and blockView is null does.
    auto *whole = dynamic_cast<OcrNoticesScreen *>(screen->lastOpened.data());
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->title(), u"Card reader models"_s);
    ASSERT_TRUE(waitLoaded([&] { return !whole->loading(); }));
    ASSERT_NE(whole->wholeView(), nullptr);
    EXPECT_EQ(whole->blockView(), nullptr);
    EXPECT_TRUE(whole->text()->contains(u"PaddleOCR"_s));
    EXPECT_TRUE(test::settled(w.root));
    snap(w.root, u"card-reader-models"_s);
    // This page is closed with Escape and the next one with its back button, so both ways out are
    // covered.
    QTest::keyClick(whole, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen->lastOpened.isNull(); }, 5000));
    EXPECT_TRUE(screen->lastOpened.isNull());

    tap(ort);
    auto *blocks = dynamic_cast<OcrNoticesScreen *>(screen->lastOpened.data());
    ASSERT_NE(blocks, nullptr);
    EXPECT_EQ(blocks->title(), u"ONNX Runtime notices"_s);
    ASSERT_TRUE(waitLoaded([&] { return !blocks->loading(); }));
    ASSERT_NE(blocks->blockView(), nullptr);
    // At forty lines a block, more than 100 blocks means over 4000 lines, so this fails if the
    // shipped text was cut short or replaced by the one-line failure sentence.
    EXPECT_GT(blocks->_chunks().size(), 100);
    // The page shows every block, line ends made Unix ones.
    EXPECT_EQ(blocks->blockView()->toPlainText(), blocks->_chunks().join(u'\n'));
    EXPECT_TRUE(test::settled(w.root));
    snap(w.root, u"ort-notices"_s);
    blocks->page()->backButton()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen->lastOpened.isNull(); }, 5000));
    EXPECT_TRUE(screen->lastOpened.isNull());

    // Opened twice, the toolkit's page lists each package once.
    delete screen;
    // The registry is not reset between the two screens. Entries added through the first one would
    // appear again in the list below if registering were not limited to once per run.
    screen = new LicensesScreen;
    NoticePage::showOver(&w.root, screen);
    tap(screen->findChild<TdRow *>(u"licenses-toolkit"_s));
    auto *toolkit = dynamic_cast<ToolkitLicensePage *>(screen->lastOpened.data());
    ASSERT_NE(toolkit, nullptr);
    QStringList listed;
    for (int i = 0; i < toolkit->packages()->count(); ++i) {
        listed.append(toolkit->packages()->item(i)->text());
    }
    EXPECT_EQ(listed, (QStringList {u"Qt"_s, u"zxing-cpp"_s, u"zxing-cpp text codecs"_s, u"Barcode4J"_s}));
    EXPECT_EQ(toolkit->findChild<QLabel *>(u"toolkit-app-name"_s)->text(), u"Tandrel"_s);
    // Rows count from zero, so this selects zxing-cpp, and the notice pane has to follow the
    // selection.
    toolkit->packages()->setCurrentRow(1);
    EXPECT_TRUE(toolkit->notice()->toPlainText().contains(u"Nu-book"_s));
    snap(w.root, u"toolkit"_s);
    delete screen;
    LicenseRegistry::resetForTest();
}

TEST(LicensesScreenUiTest, NoticesTextWholeBlocksAndFailure)
{
    Window w;
    // The field shown is the expected text of an unchunked page and of a chunked page with a
    // single block. The 81-line cases leave it empty and compare with unix81 instead. blockLines
    // gives the expected lines of each block and is read only when chunked is true.
    struct Case {
        const char *what;
        QMap<QString, QByteArray> files;
        bool chunked;
        QString shown;
        std::vector<qsizetype> blockLines;
    };
    const QString unix81 = numbered(81, "\n");
    const std::vector<Case> cases {
        {"whole", {{u"assets/legal/a.txt"_s, "Copyright A\r\nline two"}}, false, u"Copyright A\r\nline two"_s, {}},
        {"blocks, CRLF", {{u"assets/legal/a.txt"_s, numbered(81, "\r\n").toUtf8()}}, true, {}, {40, 40, 1}},
        {"blocks, LF", {{u"assets/legal/a.txt"_s, unix81.toUtf8()}}, true, {}, {40, 40, 1}},
        {"missing", {}, false, licenses::loadFailure(), {}},
        {"missing, chunked", {}, true, licenses::loadFailure(), {1}},
    };
    for (const Case &c : cases) {
        auto *page
            = new OcrNoticesScreen(u"assets/legal/a.txt"_s, u"Notices"_s, c.chunked, nullptr, memoryReader(c.files));
        NoticePage::showOver(&w.root, page);
        ASSERT_TRUE(waitLoaded([&] { return !page->loading(); })) << c.what;
        if (c.chunked) {
            // Held by reference on purpose: the address comparison below can then tell a stored
            // list from one computed again.
            const QStringList &blocks = page->_chunks();
            ASSERT_EQ(static_cast<std::size_t>(blocks.size()), c.blockLines.size()) << c.what;
            for (std::size_t i = 0; i < c.blockLines.size(); ++i) {
                EXPECT_EQ(blocks[static_cast<qsizetype>(i)].split(u'\n').size(), c.blockLines[i]) << c.what;
            }
            // Kept once computed.
            EXPECT_EQ(&page->_chunks(), &blocks) << c.what;
            // Three blocks occur only in the two 81-line cases. Both must show the same text,
            // whichever line ends the asset had.
            if (c.blockLines.size() == 3) {
                EXPECT_EQ(page->blockView()->toPlainText(), unix81) << c.what;
            } else {
                EXPECT_EQ(page->blockView()->toPlainText(), c.shown) << c.what;
            }
        } else {
            ASSERT_NE(page->wholeView(), nullptr) << c.what;
            // The text view turns a CRLF into one line break and reports it as a plain newline, so
            // the expected text is converted before comparing.
            EXPECT_EQ(page->wholeView()->toPlainText(), QString(c.shown).replace(u"\r\n"_s, u"\n"_s)) << c.what;
        }
        // Only the unchunked missing case is photographed.
        if (!c.files.contains(u"assets/legal/a.txt"_s) && !c.chunked) {
            snap(w.root, u"notices-failure"_s);
        }
        // The back button still works on a failed page.
        QPointer<OcrNoticesScreen> alive(page);
        page->page()->backButton()->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 5000)) << c.what;
        EXPECT_TRUE(alive.isNull()) << c.what;
    }
}

TEST(LicensesScreenUiTest, GoogleLibrariesListAndPages)
{
    Window w;
    // The first line is 14 bytes with its newline, so the second notice starts at 14. It runs 11
    // bytes, the last of them 0xff, which brings the whole text to 25 bytes.
    const QByteArray text = "abseil notice\n"
                            "re2 notice\xff";
    const QMap<QString, QByteArray> files {
        {MlKitNotices::kIndexAsset,
            R"({"libraries":[{"name":"abseil \"<b>x</b>\"","start":0,"length":13},)"
            R"({"name":"re2","start":14,"length":11},{"name":"far","start":20,"length":50}]})"},
        {MlKitNotices::kTextAsset, text},
    };
    auto *screen = new MlKitNoticesScreen(nullptr, memoryReader(files));
    NoticePage::showOver(&w.root, screen);
    EXPECT_EQ(screen->title(), u"Google libraries"_s);
    ASSERT_TRUE(waitLoaded([&] { return !screen->loading(); }));
    // Two of the three entries have ranges that cannot be read, yet the list itself has not
    // failed. A range is judged only when its own page opens.
    EXPECT_FALSE(screen->failed());
    EXPECT_TRUE(screen->findChild<QLabel *>(u"mlkit-intro"_s)
                    ->text()
                    .endsWith(u"3 open-source projects. Every one of their notices is below."_s));
    // The index names no artifacts, so nothing follows the colon.
    EXPECT_EQ(screen->findChild<QLabel *>(u"mlkit-read-from"_s)->text(), u"Read from: "_s);
    const QList<TdRow *> rows = screen->findChildren<TdRow *>(u"mlkit-library"_s);
    ASSERT_EQ(rows.size(), 3);
    // A name with quotes and markup stays text.
    EXPECT_EQ(rows[0]->titleLabel()->text(), u"abseil \"<b>x</b>\""_s);
    // With automatic format detection the label could take the name's tags for rich text and show
    // bold letters in their place.
    EXPECT_EQ(rows[0]->titleLabel()->textFormat(), Qt::PlainText);
    snap(w.root, u"google"_s);

    struct Case {
        int row;
        QString shown;
    };
    // Row 0 covers bytes 0 to 12 and leaves out the newline. Row 1 reaches the 0xff byte at offset
    // 24. Row 2 would end at 70, beyond the 25 bytes there are.
    const std::vector<Case> cases {
        {0, u"abseil notice"_s}, {1, NoticeScreen::failureText()},  // not UTF-8
        {2, NoticeScreen::failureText()},  // past the end of the text
    };
    for (const Case &c : cases) {
        tap(rows[c.row]);
        auto *notice = dynamic_cast<NoticeScreen *>(screen->lastOpened.data());
        ASSERT_NE(notice, nullptr) << c.row;
        EXPECT_EQ(notice->title(), rows[c.row]->titleLabel()->text());
        ASSERT_TRUE(waitLoaded([&] { return !notice->loading(); })) << c.row;
        EXPECT_EQ(notice->view()->toPlainText(), c.shown) << c.row;
        // Notices keep their own line layout, so a long line scrolls sideways and is not folded.
        EXPECT_EQ(notice->view()->lineWrapMode(), QTextEdit::NoWrap);
        if (c.row == 0) {
            snap(w.root, u"notice"_s);
        }
        const QPointer<NoticeScreen> going(notice);
        notice->page()->backButton()->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return going.isNull(); }, 5000)) << c.row;
    }
    delete screen;

    // A malformed index: the failure sentence and no rows.
    for (const QByteArray &index : {QByteArray("{\"libraries\":[{\"name\":1}]}"), QByteArray()}) {
        QMap<QString, QByteArray> broken;
        // An empty index stands for a missing asset: the map stays empty and the reader returns
        // nullopt. The other index is valid JSON with a number for a name. Both must end in the
        // same failure sentence.
        if (!index.isEmpty()) {
            broken.insert(MlKitNotices::kIndexAsset, index);
        }
        auto *failed = new MlKitNoticesScreen(nullptr, memoryReader(broken));
        NoticePage::showOver(&w.root, failed);
        ASSERT_TRUE(waitLoaded([&] { return !failed->loading(); }));
        EXPECT_TRUE(failed->failed());
        EXPECT_EQ(failed->findChild<QLabel *>(u"notices-failure"_s)->text(), MlKitNoticesScreen::failureText());
        EXPECT_TRUE(failed->findChildren<QWidget *>(u"mlkit-library"_s).isEmpty());
        snap(w.root, u"google-failure"_s);
        delete failed;
    }
}

TEST(LicensesScreenUiTest, PageClosedBeforeItsTextCame)
{
    Window w;
    // The lambda and each read hold copies of this gate, while the test resolves the original, so
    // the test relies on the copies sharing one result.
    Completion<std::optional<QByteArray>> gate;
    int asked = 0;
    const licenses::AssetReader slow = [gate, &asked](QString) -> QCoro::Task<std::optional<QByteArray>> {
        ++asked;
        // Captures live in the lambda object and not in the coroutine's frame. This local copy
        // keeps the gate reachable while the read is suspended, even if the page that held the
        // reader is destroyed meanwhile.
        Completion<std::optional<QByteArray>> waiting = gate;
        co_return co_await waiting;
    };
    QPointer<NoticePage> text = new OcrNoticesScreen(u"assets/legal/a.txt"_s, u"A"_s, true, nullptr, slow);
    QPointer<NoticePage> index = new MlKitNoticesScreen(nullptr, slow);
    QPointer<NoticePage> notice = new NoticeScreen({u"n"_s, 0, 1}, nullptr, slow);
    for (const QPointer<NoticePage> &page : {text, index, notice}) {
        NoticePage::showOver(&w.root, page);
        EXPECT_NE(page->body()->objectName(), QString());  // the spinner
        // Closed while its read still waits at the gate, so the page goes away with the load
        // unfinished.
        page->close();
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return text.isNull() && index.isNull() && notice.isNull(); }, 5000));
    // Shows that all three pages really began a read. Without that, resolving the gate would wake
    // nothing and the test would prove little.
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(text.isNull() && index.isNull() && notice.isNull());
    // Wakes the three suspended reads after their pages were destroyed. A continuation that still
    // used its page would touch freed memory here.
    gate.resolve(QByteArray("x"));
    // The reads resume on pages that are gone: what that leaves for the loop runs before the test ends.
    test::landPosted();
}

}  // namespace
}  // namespace tandrel
