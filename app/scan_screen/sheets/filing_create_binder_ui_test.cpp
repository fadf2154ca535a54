// The new-binder flow on a real display: a name makes and saves the binder, Cancel makes none; without
// a game the game sheet asks first, and a blank name is named by the store.
#include "app/scan_screen/sheets/filing_create_binder.h"

#include "app/binders/store/binder_store.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/toasts.h"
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

// The games on this computer, as the game sheet's check answers in these tests.
class GamesHere {
public:
    // Swaps in a check that answers at once with two fixed games, so the sheet's marks don't
    // depend on what is installed on the machine running the tests.
    GamesHere()
    {
        collection_screen::setGamesPresentCheck([]() -> QCoro::Task<QSet<QString>> {
            co_return QSet<QString> {u"mtg"_s, u"lorcana"_s};
        });
    }
    // The check is shared by the whole process, so it is put back here even when an ASSERT leaves
    // the test early.
    ~GamesHere() { collection_screen::setGamesPresentCheck({}); }
};

// The folder is a by-value parameter, so the coroutine frame owns its copy and doesn't depend on
// the lambda that called it.
QCoro::Task<std::optional<QString>> folderAnswer(QString folder)
{
    co_return folder;
}

// Passes the game in, so the name sheet is the first to open. Two rounds run against one store:
// the first makes a binder, the second is cancelled and must leave the count alone.
TEST(FilingCreateBinderUiTest, ANameMakesAndSavesTheBinder)
{
    GamesHere games;
    test::TempDir dir;
    const QString data = dir.path();
    BinderStore store([data]() -> QCoro::Task<std::optional<QString>> { co_return data; });
    test::run(store.load());
    QWidget root;
    root.resize(800, 600);
    root.show();

    // The outer optional tells a flow still running (empty) from one that ended with nothing
    // (holding a null pointer).
    std::optional<std::shared_ptr<Binder>> made;
    // Connecting instead of awaiting lets the test go on and work the sheet while the flow is
    // suspended.
    QCoro::connect(collection_screen::createBinder(&root, store, u"lorcana"_s), &root,
        [&](std::shared_ptr<Binder> b) { made = b; });
    KitModal *sheet = nullptr;
    // The condition also stores the sheet it finds; waiting turns the event loop so that the flow
    // can get as far as opening it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return (sheet = KitModal::topOn(&root)) != nullptr; }, 10000));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->findChild<QLabel *>(u"binderNameTitle"_s)->text(), u"Name your Lorcana binder"_s);
    EXPECT_EQ(sheet->findChild<QLineEdit *>(u"binderName"_s)->placeholderText(), u"Trade binder, Bulk box…"_s);
    auto *create = sheet->findChild<QAbstractButton *>(u"binderNameCreate"_s);
    // createBinder passes the field's text on untouched, so the name "Ink box" expected below
    // shows that the blanks are trimmed further down, in making the binder.
    sheet->findChild<QLineEdit *>(u"binderName"_s)->setText(u"  Ink box "_s);
    QDir().mkpath(QStringLiteral(TANDREL_SCREENSHOTS_DIR));
    root.grab().save(QStringLiteral(TANDREL_SCREENSHOTS_DIR) + u"/filing-new-binder.png"_s);
    create->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return made.has_value(); }, 10000));
    ASSERT_TRUE(made.has_value());
    ASSERT_NE(*made, nullptr);
    EXPECT_EQ((*made)->name(), u"Ink box"_s);
    EXPECT_EQ((*made)->game(), u"lorcana"_s);

    // A second store over the same folder knows only what is on disk, so finding one binder there
    // proves the save and not just the list in memory.
    BinderStore reread([data]() -> QCoro::Task<std::optional<QString>> { co_return data; });
    test::run(reread.load());
    EXPECT_EQ(reread.binders().size(), 1u);

    // Without the reset the next wait would succeed at once on the first round's binder.
    made.reset();
    QCoro::connect(
        collection_screen::createBinder(&root, store, u"mtg"_s), &root, [&](std::shared_ptr<Binder> b) { made = b; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return KitModal::topOn(&root) != nullptr; }, 10000));
    sheet = KitModal::topOn(&root);
    ASSERT_NE(sheet, nullptr);
    // The Cancel button has no object name, so it is found by its text.
    for (QAbstractButton *b : sheet->findChildren<QAbstractButton *>()) {
        if (b->text() == u"Cancel"_s)
            b->click();
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return made.has_value(); }, 10000));
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(*made, nullptr);
    EXPECT_EQ(store.binders().size(), 1u);
}

TEST(FilingCreateBinderUiTest, WithoutAGameTheGameSheetAsksFirst)
{
    GamesHere here;
    test::TempDir dir;
    const QString data = dir.path();
    BinderStore store([data]() -> QCoro::Task<std::optional<QString>> { co_return data; });
    test::run(store.load());
    // One binder exists beforehand, so that the blank name further down has to become "Binder 2"
    // and not "Binder 1".
    store.create(u"Old"_s, u"mtg"_s);
    test::run(store.save());
    QWidget root;
    root.resize(800, 900);
    root.show();

    // A game row, then a blank name: the store names it after the binders before it.
    std::optional<std::shared_ptr<Binder>> made;
    // No game is passed, which sends createBinder through askBinderGame first.
    QCoro::connect(collection_screen::createBinder(&root, store), &root, [&](std::shared_ptr<Binder> b) { made = b; });
    KitModal *sheet = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (sheet = KitModal::topOn(&root)) != nullptr; }, 10000));
    ASSERT_NE(sheet, nullptr);
    auto *gameTitle = sheet->findChild<QLabel *>(u"binderGameTitle"_s);
    ASSERT_NE(gameTitle, nullptr);
    EXPECT_EQ(gameTitle->text(), u"New binder — which game?"_s);
    QStringList games;
    // TdRow has no meta object of its own: the rows are found by their names.
    for (QWidget *w : sheet->findChildren<QWidget *>()) {
        // The colon in the prefix matters: "binderGameTitle" and "binderGameMissing:…" belong to
        // labels, and casting one of those to TdRow would be undefined behaviour.
        if (w->objectName().startsWith(u"binderGame:"_s) || w->objectName() == u"binderGameAdd"_s)
            games << static_cast<TdRow *>(w)->titleLabel()->text();
    }
    // The rows must come in the order of the game profiles, with the add row last.
    EXPECT_EQ(games,
        (QStringList {u"Magic"_s, u"Lorcana"_s, u"Yu-Gi-Oh!"_s, u"Pokémon"_s, u"One Piece"_s, u"Gundam"_s,
            u"Flesh & Blood"_s, u"DB Masters"_s, u"Fusion World"_s, u"Riftbound"_s, u"Add a game"_s}));
    QDir().mkpath(QStringLiteral(TANDREL_SCREENSHOTS_DIR));
    root.grab().save(QStringLiteral(TANDREL_SCREENSHOTS_DIR) + u"/filing-new-binder-game.png"_s);
    // Pokémon is not among the games GamesHere answers, so this also shows that a game without
    // downloaded cards can still be chosen.
    auto *pokemon = sheet->findChild<QWidget *>(u"binderGame:pokemon"_s);
    ASSERT_NE(pokemon, nullptr);
    QTest::mouseClick(pokemon, Qt::LeftButton);
    KitModal *named = nullptr;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // The game sheet may still be on top for a moment, so only a sheet holding the name
            // title counts as the next one.
            KitModal *top = KitModal::topOn(&root);
            if (top && top->findChild<QLabel *>(u"binderNameTitle"_s))
                named = top;
            return named != nullptr;
        },
        10000));
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->findChild<QLabel *>(u"binderNameTitle"_s)->text(), u"Name your Pokémon binder"_s);
    // Clicked with the field left empty, which is the blank answer.
    named->findChild<QAbstractButton *>(u"binderNameCreate"_s)->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return made.has_value(); }, 10000));
    ASSERT_TRUE(made.has_value());
    ASSERT_NE(*made, nullptr);
    EXPECT_EQ((*made)->name(), u"Binder 2"_s);
    EXPECT_EQ((*made)->game(), u"pokemon"_s);

    // "Add a game" without the add-game step installed ends the flow with nothing made.
    made.reset();
    QCoro::connect(collection_screen::createBinder(&root, store), &root, [&](std::shared_ptr<Binder> b) { made = b; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return KitModal::topOn(&root) != nullptr; }, 10000));
    sheet = KitModal::topOn(&root);
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(sheet->findChild<QWidget *>(u"binderGameAdd"_s), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return made.has_value(); }, 10000));
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(*made, nullptr);
    // "Old" and "Binder 2" remain; the ended flow added nothing.
    EXPECT_EQ(store.binders().size(), 2u);
}

// Goes through the failing branch of createBinder: the binder is made in memory, the save reports
// failure, and the binder is removed again before null comes back.
TEST(FilingCreateBinderUiTest, ABinderTheStoreCannotSaveIsNotMadeAndTheUserIsTold)
{
    test::TempDir dir;
    // The data folder lies under a plain file: nothing can be written.
    ASSERT_TRUE(test::writeAll(dir.file(u"blocked"_s), "x"));
    const QString blocked = dir.file(u"blocked"_s);
    BinderStore store([blocked] { return folderAnswer(blocked); });
    test::run(store.load());
    QWidget root;
    root.resize(800, 600);
    root.show();
    std::optional<std::shared_ptr<Binder>> made;
    QCoro::connect(
        collection_screen::createBinder(&root, store, u"mtg"_s), &root, [&](std::shared_ptr<Binder> b) { made = b; });
    KitModal *sheet = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (sheet = KitModal::topOn(&root)) != nullptr; }, 10000));
    ASSERT_NE(sheet, nullptr);
    sheet->findChild<QAbstractButton *>(u"binderNameCreate"_s)->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return made.has_value(); }, 10000));
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(*made, nullptr);
    // The list in memory must be empty too, or a later save could write a binder the user was told
    // was not made.
    EXPECT_TRUE(store.binders().empty());
    ASSERT_NE(theme::currentToast(), nullptr);
    EXPECT_EQ(theme::currentToast()->spec().text, collection_screen::kNotSavedToast.toString());
    // The current toast is not tied to this test's window, so it is dismissed here to keep it from
    // reaching another test.
    theme::tdToastDismiss();
}

}  // namespace
}  // namespace tandrel
