// The misread preview on a real display: its texts by the sending and log-mirror states, the
// thumbnails, the chips in their order, its three ways to close, and a whole flag answered through
// the scripted answers.
#include "app/scan_screen/flags/flag_preview.h"

#include "app/diag/diag.h"
#include "app/diag/flag_upload.h"
#include "app/platform/core/clock.h"
#include "app/shell/kit/dialogs.h"
#include "tests/support/layout_wait.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test_support.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

void shoot(QWidget &w, const QString &name)
{
    test::saveScreenshot(w, name);
}

// Encodes a solid picture in memory. The format is named in `save` because a QBuffer has no file
// name from which Qt could take it, and the buffer must be opened for writing first.
QByteArray jpeg(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

// With `allPictures` false only the full frame is set, so the preview has a single thumbnail to
// show. The sizes differ in shape on purpose of the fitting checks: the frame is 16:9, the two
// crops are much wider than high.
FlagPreviewInput input(bool sendingOff, bool mirrorOn, bool allPictures = true)
{
    FlagPreviewInput in;
    in.images.full = jpeg(320, 180, QColor(90, 120, 160));
    if (allPictures) {
        in.images.crop = jpeg(300, 80, QColor(200, 200, 200));
        in.images.read = jpeg(240, 60, QColor(150, 150, 150));
    }
    // Four lines, one more than the three the preview shows, so the text on screen has to end in
    // an ellipsis.
    in.ocrText = u"Lightning Bolt\nInstant\nLightning Bolt deals 3 damage to any target.\nM10 146"_s;
    in.sendingOff = sendingOff;
    in.uploadsAs = u"abc123def456"_s;
    in.mirrorOn = mirrorOn;
    return in;
}

// The first bullet and the approving button's label are checked against the sending state, the
// third bullet against the log mirror. The second and fourth bullets must read the same in both
// rows.
TEST(FlagPreviewState, TextsFollowSendingAndMirror)
{
    const struct {
        bool off;
        bool mirror;
        QString first;
        QString traceHas;
        QString yes;
    } cases[] = {
        {true, false,
            u"·  Misread sending is off. Approving below turns it on and sends this report to the developer."_s,
            u"held in memory only and never written to your PC"_s, u"Enable & send"_s},
        {false, true,
            u"·  Sends these images, the scan text, the scan-accuracy counts, a diagnostic trace and the reason you tap below as \"abc123def456\"."_s,
            u"On this PC it is also kept in a log file that stays on this PC (tandrel.log)"_s, u"Send it"_s},
    };
    for (const auto &c : cases) {
        const FlagPreviewState state(input(c.off, c.mirror));
        const QStringList bullets = state.bullets();
        ASSERT_EQ(bullets.size(), 4);
        EXPECT_EQ(bullets[0], c.first);
        EXPECT_TRUE(bullets[1].startsWith(u"·  The camera frame as it was on screen when you tapped"_s));
        EXPECT_TRUE(bullets[2].contains(c.traceHas));
        EXPECT_EQ(bullets[3], u"·  Used only to make scanning better, then deleted."_s);
        EXPECT_EQ(state.yesLabel(), c.yes);
    }
    // Blanks count as no text, because the state trims the OCR text before testing it; two spaces
    // therefore give the "read nothing" sentence. With the crops left out, the one thumbnail is
    // the camera frame.
    FlagPreviewInput bare = input(false, false, false);
    bare.ocrText = u"  "_s;
    const FlagPreviewState state(bare);
    EXPECT_EQ(state.ocrText(), u"The last frame read nothing."_s);
    ASSERT_EQ(state.thumbs().size(), 1u);
    EXPECT_EQ(state.thumbs()[0].caption, u"camera frame"_s);
}

// Tapped as slow, then wrong card, the reasons still join in chip order as "wrong card,slow", and
// a text that is no chip adds nothing. A second tap on each takes it out again, which leaves an
// empty string.
TEST(FlagPreviewState, ChipsJoinInTheirOrder)
{
    FlagPreviewState state(input(false, false));
    state.toggle(u"slow"_s);
    state.toggle(u"wrong card"_s);
    state.toggle(u"not a reason"_s);
    EXPECT_EQ(state.reasons(), u"wrong card,slow"_s);
    state.toggle(u"slow"_s);
    state.toggle(u"wrong card"_s);
    EXPECT_EQ(state.reasons(), QString());
}

// Covers both ways of running over: by line breaks, where "three" gains an ellipsis although it
// fits in 500 px, and by width, where 200 words without a break wrap at 200 px. The kept lines
// come back joined by line breaks, so splitting on them counts the lines.
TEST(FlagPreviewState, OcrCutAtThreeLines)
{
    const QFont font(u"monospace"_s, 12);
    EXPECT_EQ(elideLines(u"one\ntwo"_s, font, 500, 3), u"one\ntwo"_s);
    const QStringList cut = elideLines(u"one\ntwo\nthree\nfour"_s, font, 500, 3).split(u'\n');
    EXPECT_EQ(cut, (QStringList {u"one"_s, u"two"_s, u"three…"_s}));
    const QString long1 = QString(u"word "_s).repeated(200);
    const QStringList wrapped = elideLines(long1, font, 200, 3).split(u'\n');
    ASSERT_EQ(wrapped.size(), 3);
    EXPECT_TRUE(wrapped[2].endsWith(u"…"_s));
}

// `done` is separate from `answer` because an empty answer is a valid result: without it, a
// preview closed by "Not now" would look the same as one still open.
struct Opened {
    bool done = false;
    std::optional<QString> answer;
};

// Starts the preview without awaiting it, so the test can click while it is open. The callback
// writes through a reference, so `opened` has to live until the answer has come. When no modal
// appears within five seconds the result is null, which callers assert before using it.
KitModal *open(QWidget &root, Opened &opened, FlagPreviewInput in)
{
    QCoro::connect(flag_preview::showFlagPreview(&root, std::move(in)), &root, [&opened](std::optional<QString> a) {
        opened.done = true;
        opened.answer = a;
    });
    (void)QTest::qWaitFor([&root] { return KitModal::topOn(&root) != nullptr; }, 5000);
    // Positions and sizes read from the dialog mean nothing before its layout has run, so the wait
    // comes before the pointer is handed out.
    EXPECT_TRUE(test::waitUntilLaidOut(root));
    return KitModal::topOn(&root);
}

TEST(FlagPreviewUi, ShowsItsPiecesAndAnswersWithTheChips)
{
    QWidget root;
    root.resize(900, 820);
    root.show();
    Opened opened;
    KitModal *dialog = open(root, opened, input(false, false));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel *>(u"flag-preview-title"_s)->text(), u"Report this as a misread?"_s);
    QStringList captions;
    for (const QLabel *l : dialog->findChildren<QLabel *>(u"flag-thumb-caption"_s))
        captions << l->text();
    EXPECT_EQ(captions, (QStringList {u"camera frame"_s, u"what it read"_s, u"read frame"_s}));
    // Each picture fitted whole into a box 110 px high.
    for (const QLabel *l : dialog->findChildren<QLabel *>(u"flag-thumb"_s)) {
        EXPECT_EQ(l->height(), 110);
        ASSERT_FALSE(l->pixmap().isNull());
        EXPECT_LE(l->pixmap().height(), 110);
        EXPECT_LE(l->pixmap().width(), l->width());
        // One side must touch the box, or the picture was made smaller than needed. The 320x180
        // frame is about 195 px wide at 110 high; the 300x80 crop would need about 412 px at that
        // height, so a narrower box limits it by width instead.
        EXPECT_TRUE(l->pixmap().height() == 110 || l->pixmap().width() == l->width());
    }
    // The chips' second row is inside the dialog, above the buttons.
    auto *lastChip = dialog->findChild<QAbstractButton *>(u"flag-reason-6"_s);
    auto *noButton = dialog->findChild<QAbstractButton *>(u"flag-preview-no"_s);
    // Both points are mapped into the dialog's coordinates, since the two widgets' own positions
    // are relative to their parents and could not be compared.
    EXPECT_LT(lastChip->mapTo(dialog, QPoint(0, lastChip->height())).y(), noButton->mapTo(dialog, QPoint(0, 0)).y());
    const QString ocr = dialog->findChild<QLabel *>(u"flag-preview-ocr"_s)->text();
    EXPECT_LE(ocr.split(u'\n').size(), 3);
    EXPECT_TRUE(ocr.endsWith(u"…"_s));
    EXPECT_EQ(dialog->findChild<QLabel *>(u"flag-preview-prompt"_s)->text(),
        u"What went wrong? Pick any that fit (optional)"_s);
    QStringList chips;
    for (int i = 0; i < 7; ++i)
        chips << dialog->findChild<QAbstractButton *>(u"flag-reason-%1"_s.arg(i))->text();
    EXPECT_EQ(chips,
        (QStringList {u"wrong card"_s, u"wrong price"_s, u"wrong finish"_s, u"would not read"_s, u"slow"_s,
            u"price check"_s, u"other"_s}));
    EXPECT_EQ(dialog->findChild<QAbstractButton *>(u"flag-preview-no"_s)->text(), u"Not now"_s);
    auto *yes = dialog->findChild<QAbstractButton *>(u"flag-preview-yes"_s);
    EXPECT_EQ(yes->text(), u"Send it"_s);

    // Taps "slow" (place 4) before "wrong card" (place 0), so the answer below can only match if
    // it follows the chips' order and not the taps'.
    QTest::mouseClick(dialog->findChild<QAbstractButton *>(u"flag-reason-4"_s), Qt::LeftButton);
    QTest::mouseClick(dialog->findChild<QAbstractButton *>(u"flag-reason-0"_s), Qt::LeftButton);
    EXPECT_TRUE(dialog->findChild<QAbstractButton *>(u"flag-reason-0"_s)->isChecked());
    EXPECT_TRUE(test::waitUntilLaidOut(root));
    shoot(root, u"flag-preview-send-it"_s);
    QTest::mouseClick(yes, Qt::LeftButton);
    // The answer arrives through the coroutine's callback, which need not have run when the click
    // returns.
    ASSERT_TRUE(test::waitUntil([&] { return opened.done; }, 2000));
    EXPECT_EQ(opened.answer, u"wrong card,slow"_s);
}

// Pressing the other button and clicking the backdrop must both end the task with no value, not
// with an empty string: an empty string is what an approval without reasons would give.
TEST(FlagPreviewUi, NotNowAndDismissAnswerNothing)
{
    const struct {
        const char *name;
        bool barrier;
    } cases[] = {{"not now", false}, {"the barrier", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each round gets its own window, so `topOn` cannot find the previous round's modal.
        QWidget root;
        root.resize(900, 820);
        root.show();
        Opened opened;
        KitModal *dialog = open(root, opened, input(true, true, false));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->findChild<QAbstractButton *>(u"flag-preview-yes"_s)->text(), u"Enable & send"_s);
        EXPECT_EQ(dialog->findChildren<QLabel *>(u"flag-thumb"_s).size(), 1);
        if (c.barrier) {
            // The modal takes clicks on its backdrop too; a point 3 px from its corner lies
            // outside the panel with the texts and buttons.
            QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
        } else {
            shoot(root, u"flag-preview-enable-and-send"_s);
            QTest::mouseClick(dialog->findChild<QAbstractButton *>(u"flag-preview-no"_s), Qt::LeftButton);
        }
        ASSERT_TRUE(test::waitUntil([&] { return opened.done; }, 2000));
        EXPECT_EQ(opened.answer, std::nullopt);
    }
}

// This and `sentCount` finish without suspending, so saving and sending add no waiting to the flow
// under test.
QCoro::Task<void> noWait()
{
    co_return;
}
QCoro::Task<int> sentCount(int n)
{
    co_return n;
}

// Runs the real flow and the real preview, with the saving, sending and picture building replaced.
// Sending starts switched off, so the approval has to switch it on before the report goes out.
TEST(FlagPreviewUi, WholeFlagAnsweredThroughTheScript)
{
    Diag::resetForTest();
    test::TempDir dir;
    QWidget root;
    root.resize(900, 820);
    root.show();
    // The fixed moment is given in local time, so 09:05:03.000 yields a stamp ending in
    // "T09-05-03-000" whatever the machine's time zone.
    FakeClock clock(QDateTime(QDate(2025, 3, 9), QTime(9, 5, 3), Qt::LocalTime).toMSecsSinceEpoch());
    FlagUpload upload;
    upload.enabled = false;
    upload.tester = u"abc123def456"_s;
    QStringList toasts;
    QStringList sentFiles;

    FlagFlowDeps deps;
    deps.lastOcrText = [] { return u"Lightning Bolt"_s; };
    deps.toast = [&](const QString &t) { toasts << t; };
    deps.upload = &upload;
    deps.dataFolder = [&]() -> std::optional<QString> { return dir.path(); };
    deps.clock = &clock;
    // Only the full picture is supplied, which is why a .jpg but no _crop.jpg is expected in the
    // folder at the end.
    deps.buildImages = [](const std::optional<FlagSnapshot> &, const std::optional<QByteArray> &) {
        FlagImages images;
        images.full = jpeg(320, 180, Qt::darkCyan);
        return images;
    };
    deps.preview = [&root](FlagPreviewInput in) { return flag_preview::showFlagPreview(&root, std::move(in)); };
    deps.saveUpload = [] { return noWait(); };
    // Reports as many files sent as it was given, which the flow answers with the "Report sent"
    // toast.
    deps.sendUpload = [&](QString, QStringList files, std::function<void()>) {
        sentFiles = files;
        return sentCount(int(files.size()));
    };

    // The answer must be queued before the flow starts, because the preview looks for it once
    // shown. No button is named, so the default, send, applies. The queue is checked empty
    // afterwards: a leftover answer would be taken by the next preview.
    flag_preview::scriptedAnswers().push_back({.taps = {u"slow"_s, u"wrong card"_s}});
    const std::optional<QString> stamp = test::run(flag_flow::confirmFlag(deps));
    EXPECT_TRUE(flag_preview::scriptedAnswers().empty());
    ASSERT_EQ(stamp, u"2025-03-09T09-05-03-000"_s);
    EXPECT_TRUE(upload.enabled);
    EXPECT_EQ(toasts, QStringList {u"Report sent"_s});
    EXPECT_EQ(sentFiles.size(), 4);
    const QString report = QString::fromUtf8(test::readAll(dir.path() + u"/flagged/"_s + *stamp + u".txt"_s));
    EXPECT_TRUE(report.contains(u"\nreason:wrong card,slow\n"_s));
    EXPECT_TRUE(QFileInfo::exists(dir.path() + u"/flagged/"_s + *stamp + u".jpg"_s));
    EXPECT_FALSE(QFileInfo::exists(dir.path() + u"/flagged/"_s + *stamp + u"_crop.jpg"_s));
}

}  // namespace
}  // namespace tandrel
