// The session review page on a real display: its texts, the single selection, the export bar's
// answers, and a screenshot.
#include "app/scan_screen/session/session_review_screen.h"
#include "app/scan_screen/session/session_sell.h"

#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/theme.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tandrel;

namespace {

// Each row starts with the game mtg, even one whose matched id begins with pokemon; a test that
// needs another game sets it afterwards. Without a price the prices stay empty, yet the row still
// counts as fetched.
ScanEntry row(const QString &name, const QString &matched, std::optional<double> price, int qty)
{
    CardResult card(name, u"DOM"_s, u"Dominaria"_s, u"60"_s, name.toLower(), QString(), matched, std::nullopt,
        std::nullopt, {u"nonfoil"_s});
    ScanEntry e(card, ScanEntry::Named {.finishRows = {}, .game = u"mtg"_s, .qty = qty});
    if (price)
        e.prices.insert(u"usd"_s, *price);
    e.priceFetched = true;
    return e;
}

// The state is declared before the screen, so it is built first and destroyed last, as the
// screen's reference to it requires. The answer callback holds `this`, so a Shown must stay where
// it was built.
struct Shown {
    SessionReviewState state;
    // The outer optional says whether the page has answered, the inner one what: a destination, or
    // none for staying with the scan.
    std::optional<std::optional<ExportDest>> answer;
    std::unique_ptr<SessionReviewScreen> screen;
    // The age is 5 * 60'000 = 300,000 ms, written as 5 minutes. Each row is reported as filed to
    // csv, so the whole pile counts as exported.
    explicit Shown(QList<ScanEntry> rows, SellStoreList stores = {})
        : state(
            std::move(rows), 5 * 60'000, [](const ScanEntry &) { return QSet<QString> {u"csv"_s}; }, std::move(stores))
    {
        screen = std::make_unique<SessionReviewScreen>(state, [this](std::optional<ExportDest> a) { answer = a; });
        screen->resize(420, 900);
        screen->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    }
};

// isVisible is true only when all parents are visible too, so the count means something only once
// the screen is shown.
int selectedCount(const SessionReviewScreen &screen)
{
    int n = 0;
    for (const auto &[dest, box] : screen.cards())
        n += box->findChild<QLabel *>(u"destCheck"_s)->isVisible() ? 1 : 0;
    return n;
}

}  // namespace

TEST(SessionReviewScreenTest, TextsSelectionAndAnswers)
{
    // Worked through: 2 × 1.00 + 3 × 0.50 gives $3.50, and 2 + 3 gives 5 cards. Rows come newest
    // first, so Opt is the older one and Magic leads the breakdown.
    Shown shown({row(u"Pikachu"_s, u"pokemon:sv1-25"_s, 1.0, 2), row(u"Opt"_s, u"dom/60"_s, 0.5, 3)});
    SessionReviewScreen &screen = *shown.screen;
    EXPECT_EQ(screen.page()->titleLabel()->text(), u"Session review"_s);
    const QStringList texts = screen.shownTexts();
    ASSERT_GE(texts.size(), 4);
    EXPECT_EQ(texts.at(0), u"$3.50"_s);
    EXPECT_EQ(texts.at(1), u"5 cards  ·  5 minutes"_s);
    EXPECT_EQ(texts.at(2), u"3 Magic  ·  2 Pokémon"_s);
    EXPECT_EQ(texts.at(3), u"5 exported — still in the pile"_s);

    ASSERT_GE(screen.cards().size(), 4);
    // Nothing has been tapped yet; the one mark belongs to the state's starting choice.
    EXPECT_EQ(selectedCount(screen), 1);
    QDir().mkpath(QStringLiteral(TANDREL_SCREENSHOTS_DIR));
    EXPECT_TRUE(screen.grab().save(QStringLiteral(TANDREL_SCREENSHOTS_DIR) + u"/session_review.png"_s));

    // A tap on the Archidekt card moves the one selection there; Export answers it.
    QFrame *archidekt = screen.cards().at(3).second;
    // Checked before the tap, so a changed card order fails here and not as a puzzling wrong
    // answer.
    ASSERT_EQ(screen.cards().at(3).first, ExportDest::archidekt);
    // The click is sent to the frame itself, which is where the tap filter sits.
    QTest::mouseClick(archidekt, Qt::LeftButton);
    EXPECT_EQ(shown.state.selected(), ExportDest::archidekt);
    EXPECT_EQ(selectedCount(screen), 1);
    QTest::mouseClick(screen.exportButton(), Qt::LeftButton);
    ASSERT_TRUE(shown.answer);
    EXPECT_EQ(*shown.answer, ExportDest::archidekt);
}

TEST(SessionReviewScreenTest, KeepScanningAndBackAnswerNone)
{
    // Each way out gets a fresh page, because a page answers only once.
    for (int viaBack = 0; viaBack < 2; ++viaBack) {
        Shown shown({row(u"Opt"_s, u"dom/60"_s, std::nullopt, 1)});
        EXPECT_EQ(shown.screen->shownTexts().at(0), u"—"_s);
        QAbstractButton *button = viaBack ? shown.screen->page()->backButton() : shown.screen->keepButton();
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(shown.answer) << viaBack;
        // The line before proves that an answer came; this one that it names no destination.
        EXPECT_FALSE(*shown.answer) << viaBack;
    }
}

TEST(SessionReviewScreenTest, TheStoresOfTheMatrixAreOffered)
{
    ScanEntry pikachu = row(u"Pikachu"_s, u"pokemon:sv1-25"_s, 1.0, 1);
    // With Opt left as mtg, the pile now holds two games.
    pikachu.game = u"pokemon"_s;
    Shown shown({pikachu, row(u"Opt"_s, u"dom/60"_s, 0.5, 2)}, session_sell::matrixStores());
    QList<ExportDest> dests;
    // Sell cards and the price-check card are built by the same _card call as the session
    // destinations, so cards() lists them all. The checks ask only for presence, not for a
    // position.
    for (const auto &[dest, box] : shown.screen->cards())
        dests << dest;
    EXPECT_TRUE(dests.contains(ExportDest::sellScg));
    EXPECT_TRUE(dests.contains(ExportDest::sellCardKingdom));
    EXPECT_TRUE(dests.contains(ExportDest::sellTcgplayer));
    QDir().mkpath(QStringLiteral(TANDREL_SCREENSHOTS_DIR));
    EXPECT_TRUE(shown.screen->grab().save(QStringLiteral(TANDREL_SCREENSHOTS_DIR) + u"/session_review_stores.png"_s));

    // A Pokémon pile alone: no buying store, the no-file line, and the price check.
    Shown pokemon({pikachu}, session_sell::matrixStores());
    // The section is read from the state directly, since the no-file line is not a card.
    const SessionReviewState::SellSection section = pokemon.state._sellCards();
    EXPECT_TRUE(section.sell.isEmpty());
    EXPECT_EQ(section.noFileLine,
        u"Star City Games and Card Kingdom take Magic uploads only - nothing to send for Pokémon."_s);
    EXPECT_TRUE(section.priceCheck);
}
