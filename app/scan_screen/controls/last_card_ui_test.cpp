// The last-card panel's picture on a real display: the card's image fetched from the stand-in data
// service, cropped into the rounded box, fetched once across the page's rebuilds, and the dark box
// when the card has no image address; with a screenshot of the panel.
#include "app/scan_screen/controls/last_card_widgets.h"

#include "app/market/lanes/graded_prices.h"

#include "app/search/td_art.h"
#include "app/shell/kit/theme.h"
#include "tests/support/data_service_fixture.h"
#include "tests/support/layout_wait.h"
#include "tests/support/ui_test_support.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

bool until(const std::function<bool()> &condition, int ms = 5000)
{
    return test::waitUntilQt(condition, ms);
}

ScanEntry card(const QString &name, std::optional<QString> img)
{
    ScanEntry e(CardResult(name, u"neo"_s, u"Kamigawa: Neon Dynasty"_s, u"1"_s, name.toLower(), {}, u"mtg:neo/1"_s,
                    std::move(img), std::nullopt, {u"nonfoil"_s, u"foil"_s}, u"ja"_s),
        ScanEntry::Named {.finishRows = {}, .game = u"mtg"_s, .qty = 3});
    e.prices.insert(u"usd"_s, 12.5);
    e.priceFetched = true;
    return e;
}

class LastCardPicture : public test::DataServiceTest {
protected:
    static void SetUpTestSuite()
    {
        serveFolder([](const test::TempDir &root) {
            QDir().mkpath(root.path() + u"/cards"_s);
            // A card-shaped picture: a red top half and a blue bottom half.
            QImage picture(488, 680, QImage::Format_RGB32);
            picture.fill(QColor(200, 40, 40));
            for (int y = 340; y < 680; ++y)
                for (int x = 0; x < 488; ++x)
                    picture.setPixel(x, y, qRgb(40, 60, 200));
            ASSERT_TRUE(picture.save(root.path() + u"/cards/neo1.png"_s));
        });
    }
    void SetUp() override
    {
        test::DataServiceTest::SetUp();
        if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
            theme::tdTheme(*app);
    }
    QString address(const QString &path) const { return service->baseAddress() + path; }

    // The picture view has no meta-object of its own: found by its type.
    static TdArt *artOf(LastCardPanel &panel)
    {
        for (QObject *child : panel.picture()->children()) {
            if (auto *art = dynamic_cast<TdArt *>(child))
                return art;
        }
        return nullptr;
    }
};

TEST_F(LastCardPicture, TheImageIsFetchedOnceAcrossRebuildsAndCroppedIntoTheBox)
{
    const ScanEntry entry = card(u"Kaito Shizuki"_s, address(u"/cards/neo1.png"_s));
    auto first = std::make_unique<LastCardPanel>(LastCardPanel::Spec {entry, nullptr, false, true, {}, {}});
    first->resize(900, 331);
    first->show();
    ASSERT_TRUE(until([&] { return artOf(*first) && artOf(*first)->phase() == TdArt::Phase::shown; }));
    TdArt *art = artOf(*first);
    // A 296 px body gives a 280 x 200 picture; the image was decoded for that width, cropped to fill.
    EXPECT_EQ(first->picture()->size(), QSize(200, 280));
    EXPECT_EQ(art->size(), first->picture()->size());
    EXPECT_FALSE(art->picture().isNull());
    EXPECT_FALSE(art->mask().isEmpty());
    QDir().mkpath(QStringLiteral(TANDREL_SCREENSHOTS_DIR));
    EXPECT_TRUE(first->grab().save(QStringLiteral(TANDREL_SCREENSHOTS_DIR) + u"/scanner-last-card.png"_s));
    const QImage shot = first->picture()->grab().toImage();
    EXPECT_GT(qRed(shot.pixel(100, 40)), 150);
    EXPECT_GT(qBlue(shot.pixel(100, 240)), 150);

    // The page builds the next panel before the old one goes: the same card keeps its picture.
    auto second = std::make_unique<LastCardPanel>(LastCardPanel::Spec {entry, nullptr, false, true, {}, {}});
    second->resize(900, 331);
    second->show();
    EXPECT_TRUE(test::waitUntilLaidOut(*second));
    first.reset();
    EXPECT_EQ(artOf(*second), art);
    EXPECT_EQ(art->phase(), TdArt::Phase::shown);
    EXPECT_TRUE(art->isVisible());

    // After the panel is gone, the next panel of the same card still takes the kept view.
    second.reset();
    LastCardPanel third({entry, nullptr, false, true, {}, {}});
    third.resize(900, 331);
    third.show();
    EXPECT_TRUE(test::waitUntilLaidOut(third));
    EXPECT_EQ(artOf(third), art);
    EXPECT_EQ(service->count(u"/cards/neo1.png"_s), 1);
}

TEST_F(LastCardPicture, ACardWithoutAnImageOrWithAFailedOneShowsTheDarkBox)
{
    LastCardPanel none({card(u"Plains"_s, std::nullopt), nullptr, false, true, {}, {}});
    none.resize(900, 331);
    none.show();
    EXPECT_TRUE(test::waitUntilLaidOut(none));
    EXPECT_EQ(artOf(none), nullptr);
    const QImage box = none.picture()->grab().toImage();
    EXPECT_EQ(QColor(box.pixel(100, 20)), QColor(0x29, 0x2B, 0x31));

    LastCardPanel missing({card(u"Island"_s, address(u"/cards/none.png"_s)), nullptr, false, true, {}, {}});
    missing.resize(900, 331);
    missing.show();
    ASSERT_TRUE(until([&] { return artOf(missing) && artOf(missing)->phase() == TdArt::Phase::failed; }));
    EXPECT_TRUE(logged(u"art fetch failed: "_s + address(u"/cards/none.png"_s) + u" (404)"_s));
}

// The choices block the layout hands over sits under the market price, above "Open card", and
// goes with the panel.
TEST(LastCardChoices, TheGivenBlockSitsBetweenThePriceAndOpenCard)
{
    auto *choices = new QLabel(u"FINISH"_s);
    const QPointer<QLabel> watched(choices);
    {
        LastCardPanel panel({card(u"Plains"_s, std::nullopt), choices, false, true, {}, {}});
        panel.resize(900, 421);
        panel.show();
        EXPECT_TRUE(test::waitUntilLaidOut(panel));
        QWidget *details = panel.findChild<QWidget *>(u"last-card-details"_s);
        ASSERT_NE(details, nullptr);
        ASSERT_TRUE(details->isAncestorOf(choices));
        auto *price = details->findChild<QLabel *>(u"last-card-price"_s);
        auto *open = details->findChild<QWidget *>(u"last-card-open"_s);
        ASSERT_TRUE(price && open);
        // The price, its "Market price" label, 12 px, the choices, 6 px, the button.
        EXPECT_GT(choices->geometry().top(), price->geometry().bottom());
        EXPECT_EQ(open->geometry().top() - choices->geometry().bottom() - 1, 6);
        EXPECT_TRUE(choices->isVisible());
    }
    EXPECT_TRUE(watched.isNull());
}

TEST(LastCardGraded, TheGradedListShowsTheTablesRowsWrappingWithTheCredit)
{
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        theme::tdTheme(*app);
    // The card of card(): id "kaito shizuki", a Japanese Magic card (Magic keeps its own rows).
    const auto table = GradedPrices::parse(R"({"t":["psa10","bgs10","cgc10","sgc10","bgs10b","g9_5","g9","g8"],
        "r":{"kaito shizuki:normal":[0,0,0,[12345,11000,9900,8800,30000,5000,4000,3000]]}})");
    ASSERT_TRUE(table.has_value());
    GradedPrices::setLoadedForTest(std::make_shared<const GradedPrices>(*table));
    LastCardPanel panel({card(u"Kaito Shizuki"_s, std::nullopt), nullptr, false, true, {}, {}});
    panel.resize(700, 331);
    panel.show();
    EXPECT_TRUE(test::waitUntilLaidOut(panel));
    QWidget *list = panel.findChild<QWidget *>(u"last-card-graded"_s);
    ASSERT_NE(list, nullptr);
    QStringList shown;
    QList<int> tops;
    for (QWidget *pair : list->findChildren<QWidget *>(u"graded-price"_s)) {
        shown << pair->accessibleName();
        tops << pair->y();
    }
    EXPECT_EQ(shown,
        (QStringList {u"PSA 10  $123.45"_s, u"BGS 10  $110.00"_s, u"CGC 10  $99.00"_s, u"SGC 10  $88.00"_s,
            u"BGS Black Label  $300.00"_s, u"Any 9.5  $50.00"_s, u"Any 9  $40.00"_s, u"Any 8  $30.00"_s}));
    EXPECT_GT(tops.back(), tops.front()) << "the rows wrap in the panel's column";
    auto *credit = panel.findChild<QLabel *>(u"last-card-graded-credit"_s);
    ASSERT_NE(credit, nullptr);
    EXPECT_EQ(credit->text(), u"Graded prices: PriceCharting"_s);
    EXPECT_EQ(panel.findChild<QLabel *>(u"last-card-graded-none"_s), nullptr);
    test::saveScreenshot(panel, u"last_card_graded"_s);

    GradedPrices::resetForTest();
    LastCardPanel without({card(u"Kaito Shizuki"_s, std::nullopt), nullptr, false, true, {}, {}});
    ASSERT_NE(without.findChild<QLabel *>(u"last-card-graded-none"_s), nullptr);
    EXPECT_EQ(without.findChild<QLabel *>(u"last-card-graded-none"_s)->text(), u"No graded prices for this card"_s);
}

}  // namespace
}  // namespace tandrel
