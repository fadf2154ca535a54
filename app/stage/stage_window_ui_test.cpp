// The stage and rip screens in the real shell window: the stage rail beside the camera once the
// overlay server runs, its rename and clear questions and the digit and next keys; the Ripping tab
// reached from the scanner's "Group by pack" with a price, two packs and a mixed one; the suggestion
// form posting to the stand-in data service; and the rip strip on the scanner. Each step photographed.
#include "app/collection/shell_window_fixture.h"

#include "app/scan_screen/desktop_layout_widgets.h"
#include "app/scan_screen/scanner_page.h"
#include "app/scan_screen/scanner_page_state.h"
#include "app/stage/desktop_stage_rail.h"
#include "app/stage/intake_screen.h"
#include "app/stage/rip_strip.h"
#include "app/stage/ripping_screen.h"
#include "app/stage/stream_rip_dialogs.h"
#include "app/binders/binder_store.h"
#include "app/binders/binders.h"
#include "app/stream/stream_break.h"
#include "app/stream/stream_pricing.h"
#include "app/stream/stage_layout.h"
#include "app/stream/widget_server.h"
#include "tests/support/event_pump.h"
#include "tests/support/qstring_print.h"
#include "tools/dataservice/dataservice_client.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollArea>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

ScanEntry ripRow(const QString &id, const QString &name, std::optional<double> usd, const QString &game = u"mtg"_s)
{
    ScanEntry e(CardResult(name, u"dsk"_s, u"Duskmourn"_s, u"1"_s + id, id, {}, game + u":"_s + id, std::nullopt,
                    std::nullopt, {u"nonfoil"_s, u"foil"_s}, u"en"_s),
        ScanEntry::Named {.finishRows = {}, .game = game, .qty = 1});
    e.prices.insert(u"usd"_s, usd);
    e.priceFetched = true;
    return e;
}

class StageWindowTest : public shell_window_test::ShellWindowFixture {
protected:
    void SetUp() override
    {
        ShellWindowFixture::SetUp();
        if (HasFatalFailure())
            return;
        services.rippingTab = ripping_screen::tabBuilder();
        StagePresets presets;
        for (const QString &name : {u"Wide"_s, u"Tight"_s, u"Break grid"_s}) {
            StageLayout layout;
            layout.boxes[0].w = name == u"Wide"_s ? 0.9 : 0.5;
            presets.presets << StagePreset {name, layout};
        }
        presets.active = u"Wide"_s;
        ASSERT_TRUE(test::writeAll(stage::stagePresetsFile(data.path()), QByteArray::fromStdString(presets.toJson().dump())));
    }
    ScannerPage *scanner()
    {
        startWindow(1280, 800);
        auto *page = dynamic_cast<ScannerPage *>(app->shell()->tabWidget(1));
        EXPECT_NE(page, nullptr);
        if (!page || !page->state())
            return nullptr;
        EXPECT_TRUE(test::waitUntilQt([page] { return page->state()->overlay.serverUp(); }, 10000))
            << lines.join(u'\n').toStdString();
        return page;
    }
    // The stream switches: the rip control on, the break button on.
    void streamSwitches()
    {
        StreamPricing pricing;
        pricing.ripButton = true;
        pricing.breakButton = true;
        ASSERT_TRUE(test::writeAll(stage::streamPricingFile(data.path()), QByteArray::fromStdString(pricing.toJson().dump())));
    }
    QAbstractButton *shown(const QString &key) const
    {
        for (QAbstractButton *b : app->findChildren<QAbstractButton *>(key))
            if (b->isVisible())
                return b;
        return nullptr;
    }
    StageRail *rail() const
    {
        for (StageRail *r : app->findChildren<StageRail *>(u"stage-rail"_s))
            if (r->isVisible())
                return r;
        return nullptr;
    }
    QString toast() const { return theme::currentToast() ? theme::currentToast()->shownText() : QString(); }
    void scan(ScannerPage &page, const ScanEntry &row)
    {
        page.state()->sessionRows.prepend(row);
        page.state()->journal().noteAdd(row);
        RipSession::instance().notifyListeners();
        test::pumpEvents();
    }
};

TEST_F(StageWindowTest, TheRailBesideTheCameraWithItsKeysRenameAndClearQuestion)
{
    ScannerPage *page = scanner();
    ASSERT_NE(page, nullptr);
    WidgetServer &server = *page->state()->overlay.server();
    ASSERT_TRUE(test::waitUntilQt([&] { return rail() != nullptr; }, 5000));
    EXPECT_TRUE(rail()->rowHighlighted(0));
    EXPECT_NE(rail()->nextLink(), nullptr);
    shot(u"stage-rail-three-presets"_s);

    // The next-layout key and a digit key, with the scanner's tab in front.
    QTest::keyClick(app.get(), Qt::Key_L);
    ASSERT_TRUE(test::waitUntilQt([&] { return server.presets.active == u"Tight"_s; }, 3000));
    EXPECT_TRUE(test::waitUntilQt([&] { return toast() == u"Stage layout: Tight"_s; }, 3000)) << toast().toStdString();
    QTest::keyClick(app.get(), Qt::Key_3);
    ASSERT_TRUE(test::waitUntilQt([&] { return server.presets.active == u"Break grid"_s; }, 3000));
    ASSERT_TRUE(test::waitUntilQt([&] { return rail() && rail()->rowHighlighted(2); }, 3000));

    // Rename "Tight" to "wide": the dialog, then the refusal naming the other preset.
    rail()->menu(1)->actions().at(1)->trigger();
    KitModal *dialog = sheetOpen();
    ASSERT_NE(dialog, nullptr);
    auto *field = dialog->findChild<QLineEdit *>(u"stage-rename-field"_s);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), u"Tight"_s);
    field->setText(u"wide"_s);
    shot(u"stage-rename-dialog"_s);
    click(dialog, u"stage-rename-action"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return toast() == u"There is already a layout called Wide"_s; }, 3000));
    // Its own name in other case goes.
    rail()->menu(1)->actions().at(1)->trigger();
    dialog = sheetOpen();
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QLineEdit *>(u"stage-rename-field"_s)->setText(u"TIGHT"_s);
    click(dialog, u"stage-rename-action"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return server.presets.byName(u"tight"_s)->name == u"TIGHT"_s; }, 3000));
    // Saved to the file, and the rail rebuilt with the new name.
    ASSERT_TRUE(test::waitUntilQt([&] {
        return stage::readStagePresets(data.path()).byName(u"tight"_s).value_or(StagePreset {}).name == u"TIGHT"_s;
    }, 3000));
    ASSERT_TRUE(test::waitUntilQt([&] { return rail() && rail()->row(1)->accessibleName() == u"TIGHT"_s; }, 3000));

    // The clear question clears only on its action.
    server.broadcast(ScanEvent {});
    const qint64 counted = server.stage.count;
    ASSERT_GT(counted, 0);
    click(rail(), u"stage-clear"_s);
    dialog = sheetOpen();
    ASSERT_NE(dialog, nullptr);
    shot(u"stage-clear-question"_s);
    click(dialog, u"confirm-cancel"_s);
    test::pumpEvents();
    EXPECT_EQ(server.stage.count, counted);
    click(rail(), u"stage-clear"_s);
    dialog = sheetOpen();
    ASSERT_NE(dialog, nullptr);
    click(dialog, u"confirm-action"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return server.stage.count == 0; }, 3000));
    EXPECT_TRUE(test::waitUntilQt([&] { return toast() == u"Stream screen cleared"_s; }, 3000)) << toast().toStdString();
    EXPECT_TRUE(lines.contains(u"stream screen cleared"_s));
}

TEST_F(StageWindowTest, TheRippingTabFromTheScannerWithAPriceTwoPacksAndAMixedOne)
{
    ScannerPage *page = scanner();
    ASSERT_NE(page, nullptr);
    // Group by pack, on the scanner's list, is the door to the Ripping tab.
    click(app.get(), u"scan-group-by-pack"_s);
    RippingScreen *tab = nullptr;
    ASSERT_TRUE(test::waitUntilQt([&] {
        tab = dynamic_cast<RippingScreen *>(app->shell()->tabWidget(2));
        return app->shell()->state().tab() == 2 && tab && tab->isVisible();
    }, 3000));
    shot(u"ripping-tab-empty"_s);

    scan(*page, ripRow(u"a"_s, u"Overlord of the Hauntwoods"_s, 21.5));
    scan(*page, ripRow(u"b"_s, u"Valgavoth's Lair"_s, 0.4));
    tab->priceField()->setFocus();
    QTest::keyClicks(tab->priceField(), u"$1,234.5"_s);
    QTest::keyClick(tab->priceField(), Qt::Key_Return);
    test::pumpEvents();
    EXPECT_EQ(RipSession::instance().basis(), 1234.5);
    EXPECT_EQ(tab->priceField()->text(), u"1234.50"_s);
    ASSERT_NE(tab->findChild<QAbstractButton *>(u"ripping-next-pack"_s), nullptr);
    test::run(rip_strip::ripNextPack(tab, RipSession::instance()));
    scan(*page, ripRow(u"c"_s, u"Enduring Tenacity"_s, 3.25));
    tab->buildAll();
    test::pumpEvents();
    shot(u"ripping-tab-basis-two-packs"_s);

    scan(*page, ripRow(u"d"_s, u"Stitch - Rock Star"_s, std::nullopt, u"lorcana"_s));
    tab->buildAll();
    test::pumpEvents();
    QLabel *mixed = nullptr;
    for (QLabel *l : tab->findChildren<QLabel *>(u"ripping-mixed-text"_s))
        if (!l->isHidden())
            mixed = l;
    ASSERT_NE(mixed, nullptr);
    EXPECT_TRUE(mixed->text().startsWith(u"Magic and Lorcana are all in the pack you're filling."_s));
    tab->list()->ensureWidgetVisible(mixed);
    shot(u"ripping-tab-mixed-pack"_s);

    // The rip strip on the scanner while the rip runs.
    QWidget *scanRail = app->shell()->rail()->item(u"Scan"_s);
    ASSERT_NE(scanRail, nullptr);
    QTest::mouseClick(scanRail, Qt::LeftButton, {}, scanRail->rect().center());
    ASSERT_TRUE(test::waitUntilQt([&] { return app->shell()->state().tab() == 1 && page->isVisible(); }, 3000));
    ASSERT_TRUE(test::waitUntilQt([&] {
        RipStrip *strip = page->desktopLayout() ? page->desktopLayout()->ripStrip() : nullptr;
        return strip && strip->isVisible();
    }, 3000));
    EXPECT_EQ(page->desktopLayout()->ripStrip()->shownState().pack, u"PACK 2"_s);
    shot(u"rip-strip-scanner"_s);
}

TEST_F(StageWindowTest, TheSuggestionFormPostsToTheStandInService)
{
    test::TempDir served;
    test::DataService service({.root = served.path()});
    ASSERT_TRUE(service.isRunning()) << qPrintable(service.error());
    ASSERT_TRUE(service.setFaults(Json::parse(R"([{"path": "/intake", "status": 200, "body": "ok"}])")));
    qputenv("TANDREL_DATA_SERVICE", service.baseAddress().toUtf8());
    qputenv("TANDREL_DATA_SERVICE_KEY", "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ");
    service_settings::reloadForTest();
    ScannerPage *page = scanner();
    ASSERT_NE(page, nullptr);
    click(app.get(), u"scan-group-by-pack"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return app->shell()->state().tab() == 2; }, 3000));
    click(app->shell()->tabWidget(2), u"ripping-suggestions"_s);
    IntakeScreen *form = nullptr;
    ASSERT_TRUE(test::waitUntilQt([&] { return (form = app->findChild<IntakeScreen *>(u"intake-screen"_s)) != nullptr; }, 3000));
    test::pumpEvents();
    shot(u"intake-form-empty"_s);
    click(form, u"intake-segment-collector"_s);
    click(form, u"intake-segment-flipper"_s);
    click(form, u"intake-volume-500-2000"_s);
    form->findChild<QPlainTextEdit *>(u"intake-want"_s)->setPlainText(u"What each pack pulled against what I paid."_s);
    test::pumpEvents();
    shot(u"intake-form-filled"_s);
    click(form, u"intake-send"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return form->findChild<QLabel *>(u"intake-thanks-message"_s) != nullptr; }, 5000));
    shot(u"intake-form-sent"_s);
    const std::optional<Json> requests = service.requests();
    ASSERT_TRUE(requests.has_value());
    Json posted = Json::array();
    for (const Json &request : *requests)
        if (request.value("path", "") == "/intake")
            posted.push_back(request);
    ASSERT_EQ(posted.size(), 1u);
    const Json body = Json::parse(posted[0].value("body", "{}"));
    EXPECT_EQ(body["segments"].dump(), R"(["collector","flipper"])");
    EXPECT_EQ(body.value("volume", ""), "500-2000");
    EXPECT_TRUE(QFileInfo::exists(data.path() + u"/carddata/intake_sent.txt"_s));
    // Back on the tab, the button offers another.
    click(form, u"intake-done"_s);
    ASSERT_TRUE(test::waitUntilQt([&] {
        for (auto *b : app->shell()->tabWidget(2)->findChildren<QAbstractButton *>(u"ripping-suggestions"_s))
            if (!b->isHidden() && b->text() == u"Sent — send another?"_s)
                return true;
        return false;
    }, 3000));
    qunsetenv("TANDREL_DATA_SERVICE_KEY");
}

TEST_F(StageWindowTest, AStreamRipFromTheScannerBarFilesItsCardsIntoTheBuyersBinders)
{
    streamSwitches();
    ScannerPage *page = scanner();
    ASSERT_NE(page, nullptr);
    WidgetServer &server = *page->state()->overlay.server();
    ASSERT_TRUE(test::waitUntilQt([&] { return shown(u"rip-start-button"_s) != nullptr; }, 5000));
    shot(u"stream-rip-start-button"_s);

    // A row scanned before the rip stays out of its binder; its pack is closed, so the rip opens on an
    // empty one.
    scan(*page, ripRow(u"z"_s, u"Before the rip"_s, 1.0));
    test::run(rip_strip::ripNextPack(page, RipSession::instance()));
    QTest::mouseClick(shown(u"rip-start-button"_s), Qt::LeftButton);
    KitModal *dialog = sheetOpen();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->findChild<QLineEdit *>(u"rip-buyer"_s), u"ana_b"_s);
    QTest::keyClicks(dialog->findChild<QLineEdit *>(u"rip-cost"_s), u"$40"_s);
    shot(u"stream-rip-cost-dialog"_s);
    click(dialog, u"rip-start"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return server.stage.ripOn; }, 3000));
    EXPECT_EQ(server.stage.ripCost, 40.0);
    // No card in the open pack yet: "Stop" alone.
    ASSERT_TRUE(test::waitUntilQt([&] { return shown(u"rip-stop"_s) != nullptr; }, 3000));
    EXPECT_EQ(shown(u"rip-next-pack"_s), nullptr);

    scan(*page, ripRow(u"a"_s, u"Overlord of the Hauntwoods"_s, 21.5));
    scan(*page, ripRow(u"b"_s, u"Pikachu"_s, 3.0, u"pokemon"_s));
    ASSERT_TRUE(test::waitUntilQt([&] { return shown(u"rip-next-pack"_s) != nullptr; }, 3000));
    shot(u"stream-rip-running"_s);

    QTest::mouseClick(shown(u"rip-stop"_s), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntilQt([&] { return toast().startsWith(u"Rip saved: 2 cards in"_s); }, 5000))
        << toast().toStdString();
    EXPECT_FALSE(server.stage.ripOn);
    ASSERT_TRUE(test::waitUntilQt([&] { return shown(u"rip-start-button"_s) != nullptr; }, 3000));
    QStringList names;
    for (const std::shared_ptr<Binder> &binder : page->state()->binderStore->binders())
        if (binder->name().startsWith(u"ana_b-"_s))
            names << binder->name();
    names.sort();
    ASSERT_EQ(names.size(), 2) << names.join(u", "_s).toStdString();
    EXPECT_TRUE(names[0].endsWith(u" (Magic)"_s)) << names[0].toStdString();
    EXPECT_TRUE(names[1].endsWith(u" (Pokémon)"_s)) << names[1].toStdString();
    shot(u"stream-rip-stopped"_s);

    // The buyer's dialog of a single sale, over the same window.
    std::optional<std::optional<QString>> sold;
    QCoro::connect(stream_rip_dialogs::askSoldTo(page), page, [&](std::optional<QString> buyer) { sold = buyer; });
    dialog = sheetOpen();
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QLineEdit *>(u"sold-to-buyer"_s)->setText(u"kai"_s);
    shot(u"sold-to-dialog"_s);
    click(dialog, u"sold-to-cancel"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return sold.has_value(); }, 3000));
    EXPECT_EQ(*sold, std::nullopt);
}

TEST_F(StageWindowTest, TheBreakButtonCountsTheSoldSpots)
{
    streamSwitches();
    ScannerPage *page = scanner();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(test::waitUntilQt([&] { return shown(u"scan-break"_s) != nullptr; }, 5000));
    EXPECT_EQ(shown(u"scan-break"_s)->text(), u"Break"_s);
    EXPECT_EQ(shown(u"scan-break"_s)->accessibleName(), u"Start a break board"_s);
    QList<BreakSpot> spots;
    for (int i = 0; i < 20; ++i) {
        BreakSpot spot;
        spot.label = u"Spot "_s + QString::number(i + 1);
        if (i < 7)
            spot.buyer = u"fan"_s + QString::number(i);
        spots << spot;
    }
    page->state()->overlay.server()->startBreak(StreamBreak(BreakFormat::randomSpots, spots, u"Friday"_s));
    ASSERT_TRUE(test::waitUntilQt([&] { return shown(u"scan-break"_s) && shown(u"scan-break"_s)->text() == u"7/20"_s; }, 3000));
    EXPECT_EQ(shown(u"scan-break"_s)->accessibleName(), u"Break board, 7 of 20 spots sold"_s);
    shot(u"break-button-seven-of-twenty"_s);
    page->state()->overlay.server()->endBreak();
}

}  // namespace
}  // namespace tandrel
