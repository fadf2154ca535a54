// The card-picture view's three states where the window first shows a picture: the Scanner tab's
// last-card panel in the real shell window, its picture fetched from the stand-in data service —
// loading while the service holds the answer back, then shown, and failed for an address it does not
// have. A screenshot of each.
#include "app/collection/tab/shell_window_fixture.h"
#include "app/scan_screen/controls/last_card_widgets.h"
#include "app/scan_screen/layout/desktop_layout_widgets.h"
#include "app/scan_screen/page/scanner_page.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/search/td_art.h"
#include "tools/dataservice/dataservice_client.h"

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;

// Takes the last-card panel through a picture that loads, appears and fails. The fixture writes a
// two-coloured picture into a folder served by a local data service, and pictured() makes a scan
// entry whose image address points there. showCard() puts the entry into the page and rebuilds the
// layout, then artWhen() polls the panel until its picture view reaches the wanted phase. The
// delay must be set before the card is shown, or the loading phase may pass unseen.
ScanEntry pictured(const QString &id, const QString &name, std::optional<QString> img)
{
    ScanEntry e(CardResult(name, u"neo"_s, u"Kamigawa: Neon Dynasty"_s, u"1"_s, id, {}, u"mtg:neo/1"_s, std::move(img),
                    std::nullopt, {u"nonfoil"_s, u"foil"_s}, u"en"_s),
        ScanEntry::Named {.finishRows = {}, .game = u"mtg"_s, .qty = 1});
    e.prices.insert(u"usd"_s, 12.5);
    e.priceFetched = true;
    return e;
}

class LastCardWindowTest : public shell_window_test::ShellWindowFixture {
protected:
    void SetUp() override
    {
        ShellWindowFixture::SetUp();
        QImage picture(488, 680, QImage::Format_RGB32);
        picture.fill(QColor(200, 40, 40));
        // Rows 0 to 339 stay red and rows 340 to 679 turn blue, so a picture drawn upside down or
        // in one colour can be told from the right one.
        for (int y = 340; y < 680; ++y)
            for (int x = 0; x < 488; ++x)
                picture.setPixel(x, y, qRgb(40, 60, 200));
        // QImage::save() does not create missing folders, so this one has to exist first.
        QDir().mkpath(served.path() + u"/cards"_s);
        ASSERT_TRUE(picture.save(served.path() + u"/cards/neo1.png"_s));
        // The service's root is this folder, so cards/neo1.png in it answers at /cards/neo1.png.
        service = std::make_unique<test::DataService>(test::DataService::Options {.root = served.path()});
        ASSERT_TRUE(service->isRunning()) << service->error().toStdString();
    }
    void TearDown() override
    {
        // The window goes before the service, as it may still have a fetch running against it.
        app.reset();
        service.reset();
        ShellWindowFixture::TearDown();
    }
    // The panel's picture view once `done` holds for it; null when it never did.
    TdArt *artWhen(const std::function<bool(const TdArt &)> &done)
    {
        TdArt *found = nullptr;
        test::waitUntilQt(
            [&] {
                // Cleared on every round because a rebuild may replace the view, and a pointer
                // from an earlier round could then dangle.
                found = nullptr;
                auto *panel = app->findChild<LastCardPanel *>(u"last-card-panel"_s);
                for (QObject *child : panel && panel->picture() ? panel->picture()->children() : QObjectList())
                    if (auto *art = dynamic_cast<TdArt *>(child))
                        found = art;
                return found && done(*found);
            },
            10000);
        // The wait's own result is not used. After a timeout `found` may hold a view in another
        // phase, so the condition is asked once more.
        return found && done(*found) ? found : nullptr;
    }
    void showCard(ScannerPage &page, ScanEntry entry)
    {
        // The whole list is replaced, leaving this entry as the only candidate for the last card.
        page.state()->sessionRows = {std::move(entry)};
        // A failed ASSERT leaves only this helper; the test itself goes on to its next line.
        ASSERT_NE(page.desktopLayout(), nullptr);
        page.desktopLayout()->rebuild();
    }
    void panelShot(const QString &name)
    {
        EXPECT_TRUE(test::settled(*app)) << name.toStdString();
        EXPECT_TRUE(test::saveScreenshot(*app, name));
        if (auto *panel = app->findChild<LastCardPanel *>(u"last-card-panel"_s)) {
            EXPECT_TRUE(test::saveScreenshot(*panel, name + u"-panel"_s));
        }
    }

    test::TempDir served;
    std::unique_ptr<test::DataService> service;
};

TEST_F(LastCardWindowTest, ThePictureLoadsThenShowsAndAMissingOneFails)
{
    // Held back long enough to photograph the loader.
    ASSERT_TRUE(
        service->setFaults(nlohmann::ordered_json::parse(R"([{"path": "/cards/neo1.png", "delay_ms": 1500}])")));
    startWindow(1680, 1050);
    auto *page = dynamic_cast<ScannerPage *>(app->shell()->tabWidget(1));
    ASSERT_TRUE(page && page->state());
    // The page state has to be mounted before its rows are replaced from outside.
    ASSERT_TRUE(test::waitUntilQt([page] { return page->state()->mounted(); }, 5000));

    showCard(*page, pictured(u"kaito"_s, u"Kaito Shizuki"_s, service->baseAddress() + u"/cards/neo1.png"_s));
    // The service holds the picture back for 1500 ms, and the loader has to be seen within that
    // time.
    TdArt *loading = artWhen([](const TdArt &art) { return art.phase() == TdArt::Phase::loading; });
    ASSERT_NE(loading, nullptr) << "the picture never showed its loader";
    panelShot(u"last_card_window_loading"_s);

    TdArt *shown = artWhen([](const TdArt &art) { return art.phase() == TdArt::Phase::shown; });
    ASSERT_NE(shown, nullptr) << lines.join(u'\n').toStdString();
    const QImage drawn = shown->grab().toImage();
    // For a view 680 pixels high the samples are at rows 113 and 566, far from the colour change
    // at 340. The expected channels are 200 and the opposite ones 40, so a limit of 150 allows for
    // scaling yet fails on swapped halves.
    EXPECT_GT(qRed(drawn.pixel(drawn.width() / 2, drawn.height() / 6)), 150) << "the red top of the card";
    EXPECT_GT(qBlue(drawn.pixel(drawn.width() / 2, drawn.height() * 5 / 6)), 150) << "its blue bottom";
    // Going from the loader to the shown picture took one request, with no second fetch.
    EXPECT_EQ(service->count(u"/cards/neo1.png"_s), 1);
    panelShot(u"last_card_window_shown"_s);

    // The service is running but has no such file, so the failure is a 404 answer and not a lost
    // connection.
    const QString missing = service->baseAddress() + u"/cards/none.png"_s;
    showCard(*page, pictured(u"island"_s, u"Island"_s, missing));
    ASSERT_NE(artWhen([](const TdArt &art) { return art.phase() == TdArt::Phase::failed; }), nullptr);
    // The log line may arrive after the phase has changed, so it is waited for as well.
    EXPECT_TRUE(
        test::waitUntilQt([&] { return lines.contains(u"art fetch failed: "_s + missing + u" (404)"_s); }, 5000))
        << lines.join(u'\n').toStdString();
    panelShot(u"last_card_window_failed"_s);
}

}  // namespace
}  // namespace tandrel
