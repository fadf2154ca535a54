// The filing walk through its real sheets on a display: a session of Magic and Pokémon cards filed
// into an existing binder and a binder made from the offer, the pile kept; then the same Magic cards
// again ("Add them again?" dismissed, then "Add again"), the pile cleared and the Pokémon cards
// trashed. The binder files on disk hold what was filed.
#include "app/scan_screen/sheets/filing_sheets.h"

#include "app/binders/store/binder_store.h"
#include "app/platform/core/clock.h"
#include "app/scan_screen/page/scan_screen_test_rows.h"
#include "app/scan_screen/page/scanner_page_test_engine.h"
#include "app/session/binder_undo.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/theme.h"
#include "tests/support/event_pump.h"
#include "tests/support/layout_wait.h"
#include "tests/support/scanner_page_fixture.h"
#include "tests/support/test_support.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/support/qstring_print.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

ScanEntry row(const QString &key, int qty)
{
    return test::plainRow(key, qty);
}

// Runs the walk against real modals on one root widget. The walk is a coroutine, so a test starts
// it, then plays the user: it waits for a modal, checks it, answers it and waits for the next. The
// helpers below find the modals and act on them.
class FilingSheetsUiTest : public test::ScannerPageFixture {
protected:
    FilingSheetsUiTest()
    {
        // The engine is a member of this class, so it exists only once this constructor's body
        // runs; the base class constructor could not have used it.
        buildPage(engine);
        store = &stores->binders;
        state->toast = [this](const QString &t) { toasts << t; };
        // The hook receives title, message, action, while tdConfirm takes message, action, title.
        // All three are strings, so a mix-up would still compile.
        state->rowHooks.confirm = [this](QString title, QString message, QString action) {
            return theme::tdConfirm(&root, std::move(message), std::move(action), std::move(title));
        };
        filing_sheets::fillFilingAsks(*state, &root);
        initPage();
        test::run(store->load());
        root.resize(800, 760);
        root.show();
    }
    void TearDown() override
    {
        // The log is printed only for a failed test and before the base class takes the fixture
        // down.
        if (HasFailure())
            std::fprintf(stderr, "log:\n%s\n", qPrintable(log.join(u'\n')));
        test::ScannerPageFixture::TearDown();
    }
    // Seeds the page's rows and the journal with the same entries, and waits for the journal to
    // drain so that the two agree before a walk starts.
    void session(QList<ScanEntry> rows)
    {
        state->sessionRows = rows;
        state->sessionStartedAt = clock.nowMs();
        for (const ScanEntry &r : rows)
            state->journal().noteAdd(r);
        test::run(state->journal().drained());
    }
    // The top layer once `ready` holds for it (a sheet is built a moment after it is asked for).
    KitModal *top(const std::function<bool(KitModal *)> &ready)
    {
        // Each poll sets this afresh, so a modal that matched on an earlier turn and has since
        // closed is not handed back. Only the topmost modal is looked at; one covered by another
        // is not found. After 10 seconds the result is null, which callers assert on.
        KitModal *found = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                KitModal *modal = KitModal::topOn(&root);
                found = modal && ready(modal) ? modal : nullptr;
                return found != nullptr;
            },
            10000);
        return shown ? found : nullptr;
    }
    // Matches the label's name and its whole text, because successive sheets share label names:
    // "Saved to Deck." and "Saved to Pika." are both in pile-ask-title, and the name alone could
    // match the wrong one.
    KitModal *withLabel(const QString &name, const QString &text)
    {
        return top([&](KitModal *m) {
            auto *label = m->findChild<QLabel *>(name);
            return label && label->text() == text;
        });
    }
    KitModal *offer(const QString &title) { return withLabel(u"offer-title"_s, title); }
    static QStringList tiles(KitModal *sheet)
    {
        QStringList out;
        // TdRow has no meta-object of its own: findChildren hands every widget.
        for (QWidget *r : sheet->findChildren<QWidget *>()) {
            // The name prefix leaves out rows that are not offer tiles. Accessible names carry the
            // title without the card count, so a binder reads "Deck" here.
            if (dynamic_cast<TdRow *>(r) && r->objectName().startsWith(u"offer-"_s))
                out << r->accessibleName();
        }
        return out;
    }
    static void tap(KitModal *sheet, const QString &tile)
    {
        for (QWidget *r : sheet->findChildren<QWidget *>()) {
            if (dynamic_cast<TdRow *>(r) && r->accessibleName() == tile) {
                QTest::mouseClick(r, Qt::LeftButton);
                // Returning straight after the click keeps the loop away from child widgets that
                // the click may have destroyed.
                return;
            }
        }
        ADD_FAILURE() << "no tile " << tile.toStdString();
    }
    static QStringList buttons(KitModal *dialog)
    {
        QStringList out;
        for (QAbstractButton *b : dialog->findChildren<QAbstractButton *>())
            out << b->text();
        return out;
    }
    // A tap on the barrier beside the panel (laid out once painted).
    void beside(KitModal *modal)
    {
        // Grabbing renders the window, which gives the panel its place before the click; the point
        // (3, 3) is then in the modal's corner, away from the panel.
        root.grab();
        QTest::mouseClick(modal, Qt::LeftButton, {}, QPoint(3, 3));
    }
    // A failed assertion here leaves only this helper, not the calling test, which then goes on to
    // its own next check.
    static void press(KitModal *dialog, const QString &key)
    {
        auto *button = dialog->findChild<QAbstractButton *>(key);
        ASSERT_NE(button, nullptr) << key.toStdString();
        button->click();
    }
    void shot(const QString &name)
    {
        EXPECT_TRUE(test::waitUntilLaidOut(root));
        // Saving a pixmap does not create missing folders, so the folder is made first.
        QDir().mkpath(QStringLiteral(TANDREL_SCREENSHOTS_DIR));
        root.grab().save(QStringLiteral(TANDREL_SCREENSHOTS_DIR) + u"/"_s + name);
    }
    // The binders as a fresh store reads them from disk: name -> (game, cards).
    QMap<QString, std::pair<QString, qint64>> onDisk()
    {
        // A second store over the same folder sees only what was written, so cards that exist just
        // in the first store's memory do not count. The map is keyed by name, which needs the
        // test's binders to have distinct names.
        BinderStore reread(dataDir());
        test::run(reread.load());
        QMap<QString, std::pair<QString, qint64>> out;
        for (const auto &b : reread.binders())
            out.insert(b->name(), {b->game(), b->cardCount()});
        return out;
    }
    // The flag is taken by reference because the walk's callback flips it while events are
    // processed; a copy would stay false until the timeout.
    bool waitFor(const bool &flag)
    {
        return QTest::qWaitFor([&] { return flag; }, 10000);
    }

    test::NullScanEngine engine;
    BinderStore *store = nullptr;
    QWidget root;
    QStringList toasts;
};

TEST_F(FilingSheetsUiTest, TwoGamesWalkedThroughTheSheets)
{
    // Magic was scanned first, so it is offered first.
    session({row(u"pokemon:p1"_s, 1), row(u"mtg:m2"_s, 3), row(u"mtg:m1"_s, 2)});
    // Deck is the only binder at the start, so the Magic group has one to choose from and the
    // Pokémon group has none.
    store->create(u"Deck"_s, u"mtg"_s);
    test::run(store->save());

    bool walked = false;
    // The walk suspends at its first question and control comes back here. The callback sets the
    // flag once the whole walk has ended.
    QCoro::connect(state->filing.saveSession(), &root, [&] { walked = true; });

    // The rows hold 1 + 3 + 2 = 6 copies, of which 3 + 2 = 5 are Magic.
    KitModal *sheet = offer(u"Of the 6 cards in this session, 5 are Magic."_s);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->findChild<QLabel *>(u"offer-subtitle"_s)->text(),
        u"Trash them, or add them to a binder? A binder holds one game."_s);
    EXPECT_EQ(tiles(sheet), (QStringList {u"Deck"_s, u"New binder…"_s, u"Trash these 5 cards"_s}));
    shot(u"filing-offer.png"_s);
    tap(sheet, u"Deck"_s);

    KitModal *pile = withLabel(u"pile-ask-title"_s, u"Saved to Deck."_s);
    ASSERT_NE(pile, nullptr);
    EXPECT_EQ(pile->findChild<QLabel *>(u"pile-ask-body"_s)->text(),
        u"5 cards went in — and they're still in your pile, so you can export them or bind them somewhere else too. "
        u"Only Clear deletes."_s);
    EXPECT_EQ(buttons(pile), (QStringList {u"Clear it"_s, u"Next group"_s, u"Keep the pile"_s}));
    shot(u"filing-pile.png"_s);
    // A tap beside the dialog does not close it.
    beside(pile);
    // Gives a close that is merely queued the chance to happen; checked at once, the dialog could
    // still be on top although the tap had closed it.
    EXPECT_TRUE(test::waitForNextTurn());
    EXPECT_EQ(KitModal::topOn(&root), pile);
    // Moving on keeps the Magic rows, which is why the next title still speaks of 6 cards.
    press(pile, u"pile-next"_s);

    sheet = offer(u"Of the 6 cards in this session, 1 is Pokémon."_s);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(tiles(sheet), (QStringList {u"New binder…"_s, u"Trash these 1 card"_s}));
    tap(sheet, u"New binder…"_s);
    KitModal *name = top([](KitModal *m) { return m->findChild<QLineEdit *>(u"binderName"_s) != nullptr; });
    ASSERT_NE(name, nullptr);
    // The click is sent directly to the tile's widget, so it arrives although the name prompt lies
    // on top. The two open modals counted next are the offer and that one prompt.
    tap(sheet, u"New binder…"_s);
    EXPECT_TRUE(test::waitForNextTurn());
    EXPECT_EQ(KitModal::openOn(&root).size(), 2u) << "a second tap opens no second prompt";
    name->findChild<QLineEdit *>(u"binderName"_s)->setText(u"Pika"_s);
    name->findChild<QAbstractButton *>(u"binderNameCreate"_s)->click();

    pile = withLabel(u"pile-ask-title"_s, u"Saved to Pika."_s);
    ASSERT_NE(pile, nullptr);
    // No group follows this one, so "Next group" is missing.
    EXPECT_EQ(buttons(pile), (QStringList {u"Clear it"_s, u"Keep the pile"_s})) << "the Magic cards are kept";
    press(pile, u"pile-keep"_s);
    ASSERT_TRUE(waitFor(walked));
    test::run(state->journal().drained());
    EXPECT_EQ(state->sessionRows.size(), 3);
    // The message sums up the whole walk: 5 cards in Deck and 1 in Pika.
    EXPECT_EQ(state->coach.text(), u"Saved 6 cards across 2 binders — the pile is still here"_s);
    auto binders = onDisk();
    EXPECT_EQ(binders.value(u"Deck"_s), std::make_pair(u"mtg"_s, qint64(5)));
    EXPECT_EQ(binders.value(u"Pika"_s), std::make_pair(u"pokemon"_s, qint64(1)));

    // The same Magic cards again: the question is dismissed beside it, then answered.
    walked = false;
    QCoro::connect(state->filing.saveSession(), &root, [&] { walked = true; });
    // The pile was kept, so the second walk opens with the same title as the first.
    sheet = offer(u"Of the 6 cards in this session, 5 are Magic."_s);
    ASSERT_NE(sheet, nullptr);
    tap(sheet, u"Deck"_s);
    // All 5 copies went into Deck in the first walk. With nothing fresh to add, there is no button
    // for adding only the new ones.
    KitModal *again = withLabel(u"duplicate-ask-title"_s, u"Add them again?"_s);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(buttons(again), (QStringList {u"Cancel"_s, u"Add again"_s}));
    shot(u"filing-duplicate.png"_s);
    // Unlike the pile question, this one closes on a tap beside it.
    beside(again);
    sheet = offer(u"Of the 6 cards in this session, 5 are Magic."_s);
    ASSERT_NE(sheet, nullptr) << "a dismissed question offers the group again";
    tap(sheet, u"Deck"_s);
    again = withLabel(u"duplicate-ask-title"_s, u"Add them again?"_s);
    ASSERT_NE(again, nullptr);
    press(again, u"duplicate-add-all"_s);
    pile = withLabel(u"pile-ask-title"_s, u"Saved to Deck."_s);
    ASSERT_NE(pile, nullptr);
    // Clearing removes the Magic rows, so the offer that follows counts only the Pokémon card that
    // is left.
    press(pile, u"pile-clear"_s);

    sheet = offer(u"The last 1 card is Pokémon."_s);
    ASSERT_NE(sheet, nullptr);
    // Pika, made during the first walk, is now offered as an existing binder.
    EXPECT_EQ(tiles(sheet), (QStringList {u"Pika"_s, u"New binder…"_s, u"Trash these 1 card"_s}));
    // Trashing first asks through the confirm hook set in the fixture, so the walk cannot end
    // until that dialog is answered.
    tap(sheet, u"Trash these 1 card"_s);
    KitModal *confirm
        = top([](KitModal *m) { return m->findChild<QAbstractButton *>(u"confirm-action"_s) != nullptr; });
    ASSERT_NE(confirm, nullptr);
    press(confirm, u"confirm-action"_s);
    ASSERT_TRUE(waitFor(walked));
    test::run(state->journal().drained());
    EXPECT_TRUE(state->sessionRows.isEmpty());
    // Only Deck is named, since the second walk filed into no other binder.
    EXPECT_EQ(state->coach.text(), u"Saved to Deck"_s);
    binders = onDisk();
    // The first walk filed 5 copies and "Add again" stacked 5 more, making 10. Pika stays at 1
    // because its card was trashed from the session, not from the binder.
    EXPECT_EQ(binders.value(u"Deck"_s), std::make_pair(u"mtg"_s, qint64(10)));
    EXPECT_EQ(binders.value(u"Pika"_s), std::make_pair(u"pokemon"_s, qint64(1)));
    EXPECT_EQ(KitModal::topOn(&root), nullptr);
}

// One game: its own title, no trash tile; a dismissed offer ends the walk and files nothing.
TEST_F(FilingSheetsUiTest, OneGameOfferDismissed)
{
    session({row(u"mtg:m1"_s, 2)});
    bool walked = false;
    QCoro::connect(state->filing.saveSession(), &root, [&] { walked = true; });
    KitModal *sheet = offer(u"Which Magic binder?"_s);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->findChild<QLabel *>(u"offer-subtitle"_s)->text(), u"You have no Magic binder yet — make one."_s);
    EXPECT_EQ(tiles(sheet), (QStringList {u"New binder…"_s}));
    beside(sheet);
    ASSERT_TRUE(waitFor(walked));
    // Dismissing the offer costs nothing: the row is still in the session.
    EXPECT_EQ(state->sessionRows.size(), 1);
    EXPECT_TRUE(onDisk().isEmpty());
}

// The buyer tile asks for the buyer; closing that question leaves the offer open, a name makes the
// buyer's binder (named for them and the moment) as the offer's answer.
TEST_F(FilingSheetsUiTest, TheBuyerTileMakesTheBuyersBinder)
{
    // The offer is built by hand and given straight to the sheet, so no session or walk is
    // involved and the sheet's own answer can be checked.
    ScannerPageState::GroupOffer o;
    o.group = SessionGameGroup {u"mtg"_s, {row(u"mtg:m1"_s, 1)}};
    o.label = u"Magic"_s;
    o.title = u"Which Magic binder?"_s;
    o.soldTo = true;
    // The outer optional tells whether the sheet has answered at all; the inner one is the answer,
    // which can be empty. One level could not tell an open sheet from an empty answer.
    std::optional<std::optional<ScannerPageState::GroupRoute>> answer;
    QCoro::connect(filing_sheets::offerGroup(&root, store, o, u"mtg"_s), &root,
        [&](std::optional<ScannerPageState::GroupRoute> route) { answer = route; });
    KitModal *sheet = offer(u"Which Magic binder?"_s);
    ASSERT_NE(sheet, nullptr);
    // Clicks the buyer tile and waits up to 2 seconds for the buyer dialog to be on top. It looks
    // the tile up on each call, as the test asks twice.
    const auto askBuyer = [&]() -> KitModal * {
        auto *tile = sheet->findChild<QWidget *>(u"offer-sold-to"_s);
        if (!tile)
            return nullptr;
        QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
        KitModal *dialog = nullptr;
        test::waitUntilQt(
            [&] {
                dialog = KitModal::topOn(&root);
                return dialog && dialog->objectName() == u"sold-to-dialog"_s;
            },
            2000);
        // The name is checked again because after a timeout the pointer may hold whatever modal
        // was on top, such as the offer sheet itself.
        return dialog && dialog->objectName() == u"sold-to-dialog"_s ? dialog : nullptr;
    };
    KitModal *dialog = askBuyer();
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->findChild<QAbstractButton *>(u"sold-to-cancel"_s), Qt::LeftButton);
    // Lets pending events run, so an answer set off by the cancel would have arrived before the
    // checks.
    test::pumpEvents();
    EXPECT_FALSE(answer.has_value()) << "the offer stays open";
    EXPECT_EQ(store->binders().size(), 0u);

    dialog = askBuyer();
    ASSERT_NE(dialog, nullptr);
    // The spaces around the name test the trimming: the expected binder name begins directly with
    // "kai".
    dialog->findChild<QLineEdit *>(u"sold-to-buyer"_s)->setText(u"  kai "_s);
    QTest::mouseClick(dialog->findChild<QAbstractButton *>(u"sold-to-make"_s), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntilQt([&] { return answer.has_value(); }, 3000));
    // Checks the inner optional and then the binder pointer, since the lines below dereference
    // both.
    ASSERT_TRUE(*answer && (*answer)->binder);
    EXPECT_TRUE(
        QRegularExpression(u"\\Akai-\\d{4}-\\d\\d-\\d\\d-\\d{4}\\z"_s).match((*answer)->binder->name()).hasMatch())
        << (*answer)->binder->name().toStdString();
}

}  // namespace
}  // namespace tandrel
