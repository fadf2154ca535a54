// The new-binder prompt of a filing on a real display: a blank name does nothing, a name makes and
// saves the binder, Cancel makes none.
#include "app/scan_screen/filing_create_binder.h"

#include "app/binders/binder_store.h"
#include "app/shell/dialogs.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace Qt::StringLiterals;

namespace tandrel {
namespace {

// Drives the prompt through its widgets against a store in a temporary folder, first with a name
// and then with Cancel. The two halves build on each other: the binder made in the first is the
// one the last count still expects. The prompt is a coroutine, so the test keeps the event loop
// turning with short waits and takes the result from a callback.
TEST(FilingCreateBinderUiTest, ANameMakesAndSavesTheBinder)
{
    test::TempDir dir;
    const QString data = dir.path();
    BinderStore store([data]() -> QCoro::Task<std::optional<QString>> { co_return data; });
    test::run(store.load());
    QWidget root;
    root.resize(800, 600);
    root.show();

    // The outer optional tells a prompt that is still open (no value) from one that ended without
    // a binder (a null pointer).
    std::optional<std::shared_ptr<Binder>> made;
    QCoro::connect(collection_screen::createBinder(&root, store, u"lorcana"_s), &root,
        [&](std::shared_ptr<Binder> b) { made = b; });
    QTest::qWait(10);
    KitModal *sheet = KitModal::topOn(&root);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->findChild<QLabel *>(u"binderNameTitle"_s)->text(), u"New Lorcana binder"_s);
    auto *create = sheet->findChild<QAbstractButton *>(u"binderNameCreate"_s);
    create->click();
    QTest::qWait(10);
    EXPECT_FALSE(made.has_value()) << "a blank name is not taken";
    sheet->findChild<QLineEdit *>(u"binderName"_s)->setText(u"  Ink box "_s);
    QDir().mkpath(QStringLiteral(TANDREL_SCREENSHOTS_DIR));
    root.grab().save(QStringLiteral(TANDREL_SCREENSHOTS_DIR) + u"/filing-new-binder.png"_s);
    create->click();
    // Waits at most 100 rounds of 10 ms, about a second, for the save to finish.
    for (int i = 0; i < 100 && !made; ++i)
        QTest::qWait(10);
    ASSERT_TRUE(made.has_value());
    ASSERT_NE(*made, nullptr);
    EXPECT_EQ((*made)->name(), u"Ink box"_s);
    EXPECT_EQ((*made)->game(), u"lorcana"_s);

    // A second store on the same folder knows only what was written out, so this checks the save
    // and not just the create.
    BinderStore reread([data]() -> QCoro::Task<std::optional<QString>> { co_return data; });
    test::run(reread.load());
    EXPECT_EQ(reread.binders().size(), 1u);

    // Cleared so that the wait below can't end on the first prompt's result.
    made.reset();
    QCoro::connect(collection_screen::createBinder(&root, store, u"mtg"_s), &root,
        [&](std::shared_ptr<Binder> b) { made = b; });
    QTest::qWait(10);
    sheet = KitModal::topOn(&root);
    ASSERT_NE(sheet, nullptr);
    for (QAbstractButton *b : sheet->findChildren<QAbstractButton *>()) {
        if (b->text() == u"Cancel"_s)
            b->click();
    }
    for (int i = 0; i < 100 && !made; ++i)
        QTest::qWait(10);
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(*made, nullptr);
    EXPECT_EQ(store.binders().size(), 1u);
}

}  // namespace
}  // namespace tandrel
