// The toolkit's save dialog on a real X server: how it is set up for an ask, and the awaited answer
// when the user picks a file or cancels.
#include "app/shell/parts/save_dialog.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

QFileDialog *openDialog()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible())
            return d;
    }
    return nullptr;
}

TEST(SaveDialog, OffersOneFileTypeInTheStartFolderUnderTheSuggestedName)
{
    test::TempDir dir;
    std::unique_ptr<QFileDialog> dialog(save_dialog::makeSaveDialog({u"CSV"_s, u"csv"_s, dir.path(), u"box.csv"_s}));
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->nameFilters(), QStringList {u"CSV (*.csv)"_s});
    EXPECT_EQ(dialog->directory().absolutePath(), QDir(dir.path()).absolutePath());
    ASSERT_EQ(dialog->selectedFiles().size(), 1);
    EXPECT_EQ(QFileInfo(dialog->selectedFiles().first()).fileName(), u"box.csv"_s);
}

TEST(SaveDialog, AnswersThePickedPathOrNoneWhenCancelled)
{
    // The toolkit's own dialog, which the test can find and answer (a desktop theme may offer another).
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    test::TempDir dir;
    const QString picked = dir.file(u"mine.csv"_s);
    const struct {
        bool accept;
        std::optional<QString> answer;
    } cases[] = {{true, picked}, {false, std::nullopt}};
    for (const auto &c : cases) {
        // Answer the dialog once it is up: it opens a moment after the ask, later on a busy machine.
        QTimer poll;
        int tries = 0;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QFileDialog *d = openDialog();
            if (!d) {
                if (++tries == 1000)
                    ADD_FAILURE() << "no save dialog opened";
                return;
            }
            poll.stop();
            if (c.accept) {
                d->selectFile(picked);
                static_cast<QDialog *>(d)->accept();  // the dialog's own accept, through the public slot
            } else {
                d->reject();
            }
        });
        poll.start(10);
        const auto answer = test::run(save_dialog::systemSaveDialog({u"CSV"_s, u"csv"_s, dir.path(), u"box.csv"_s}));
        EXPECT_EQ(answer, c.answer) << c.accept;
    }
}

}  // namespace
}  // namespace tandrel
