// The still-learning note: once per newer game, its marker written before it shows, never for
// Magic, and a marker that cannot be written skips the note with a log line.
#include "app/shell/coach/learning_note.h"

#include "app/shell/kit/dialogs.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using namespace learning_note;

TEST(LearningNoteUiTest, ShowsOncePerNewerGame)
{
    test::TempDir dir;
    QWidget root;
    root.resize(800, 600);
    root.show();

    // Magic: nothing shown, no marker.
    bool done = false;
    // The callback sets `done` when the task finishes, and qWaitFor keeps the event loop running
    // meanwhile, for up to ten seconds.
    QCoro::connect(maybeShowLearningNote(&root, dir.path(), u"mtg"_s, u"Magic"_s, true), &root, [&] { done = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    EXPECT_EQ(KitModal::topOn(&root), nullptr);
    EXPECT_FALSE(QFile::exists(learningNoteMarker(dir.path(), u"mtg"_s)));

    // The flag is still true from the Magic run and has to be cleared, or the later checks would
    // pass on the old value.
    done = false;
    QCoro::connect(
        maybeShowLearningNote(&root, dir.path(), u"lorcana"_s, u"Lorcana"_s, false), &root, [&] { done = true; });
    KitModal *note = nullptr;
    // The predicate also stores the modal it finds, so `note` is set once the wait succeeds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return (note = KitModal::topOn(&root)) != nullptr; }, 10000));
    ASSERT_NE(note, nullptr);
    // The task must stay suspended for as long as the note is open.
    EXPECT_FALSE(done);
    QFile marker(learningNoteMarker(dir.path(), u"lorcana"_s));
    // The marker is read while the note is still up, which proves it was written before the user
    // answered.
    ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
    EXPECT_EQ(marker.readAll(), "seen");
    EXPECT_EQ(note->findChild<QLabel *>(u"learning-note-title"_s)->text(), u"Still learning Lorcana"_s);
    QStringList paragraphs;
    for (QLabel *label : note->findChildren<QLabel *>(u"learning-note-body"_s))
        paragraphs.append(label->text());
    EXPECT_EQ(paragraphs, learningNoteBody(false));
    EXPECT_EQ(paragraphs.value(2),
        u"A flag saves the photos in the frame at that moment, on this PC, so have the problem card in the frame."_s);
    EXPECT_TRUE(learningNoteBody(true).at(2).startsWith(u"A flag sends the photos"_s));
    // Saving an image does not create missing folders, so the folder is made first.
    QDir().mkpath(QStringLiteral(TANDREL_SCREENSHOTS_DIR));
    root.grab().save(QStringLiteral(TANDREL_SCREENSHOTS_DIR) + u"/learning-note.png"_s);
    note->findChild<QAbstractButton *>(u"learning-note-ok"_s)->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));

    // The second time: nothing.
    EXPECT_FALSE(shouldShowLearningNote(dir.path(), u"lorcana"_s));
    // The Japanese Pokémon id is listed and has no marker yet, so it is due. The Japanese One
    // Piece id is not listed, so it is refused although it has no marker either.
    EXPECT_TRUE(shouldShowLearningNote(dir.path(), u"pokemonjp"_s));
    EXPECT_FALSE(shouldShowLearningNote(dir.path(), u"onepiecejp"_s));
}

TEST(LearningNoteUiTest, AnUnwritableMarkerSkipsTheNote)
{
    test::TempDir dir;
    QStringList log;
    test::captureLog(log);
    // A file where the carddata folder should be.
    QFile blocker(dir.path() + u"/carddata"_s);
    // With a plain file of that name in the way, mkpath fails and markLearningNoteSeen returns
    // false before it tries to write.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QWidget root;
    root.resize(800, 600);
    root.show();
    bool done = false;
    QCoro::connect(
        maybeShowLearningNote(&root, dir.path(), u"yugioh"_s, u"Yu-Gi-Oh!"_s, true), &root, [&] { done = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    EXPECT_EQ(KitModal::topOn(&root), nullptr);
    ASSERT_FALSE(log.isEmpty());
    // Only the start is compared, because the rest holds the temporary folder's path, which
    // changes from run to run.
    EXPECT_TRUE(log.last().startsWith(u"learning note skipped: "_s)) << log.last().toStdString();
    test::stopCapturingLog();
}

}  // namespace
}  // namespace tandrel
