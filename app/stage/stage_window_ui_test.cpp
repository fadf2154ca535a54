// The stage and rip screens in the real shell window: the stage rail beside the camera once the
// overlay server runs, its rename and clear questions and the digit and next keys; the Ripping tab
// reached from the scanner's "Group by pack" with a price, two packs and a mixed one; the suggestion
// form posting to the stand-in data service; and the rip strip on the scanner. Each step photographed.
#include "app/collection/tab/shell_window_fixture.h"

#include "app/binders/store/binder_store.h"
#include "app/binders/store/binders.h"
#include "app/scan_screen/layout/compact_layout_widgets.h"
#include "app/scan_screen/layout/desktop_layout_widgets.h"
#include "app/scan_screen/layout/scan_float_widgets.h"
#include "app/scan_screen/page/scanner_page.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/shell/coach/coach_marks.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/theme.h"
#include "app/shell/window/settings_page.h"
#include "app/stage/desktop_stage_rail.h"
#include "app/stage/intake_screen.h"
#include "app/stage/rip_strip.h"
#include "app/stage/ripping_screen.h"
#include "app/stage/singles_views.h"
#include "app/stage/stream_rip_dialogs.h"
#include "app/stage/streaming_settings.h"
#include "app/stream/breaks/stream_break.h"
#include "app/stream/server/stream_pricing.h"
#include "app/stream/server/widget_server.h"
#include "app/stream/stage/stage_layout.h"
#include "tests/browser/chromium_tab.h"
#include "tests/support/event_pump.h"
#include "tests/support/qstring_print.h"
#include "tools/dataservice/dataservice_client.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSlider>
#include <QStandardPaths>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

// Finishes at once with no result, so the Ripping tab can be built without the sealed box scan.
QCoro::Task<std::optional<SealedScanResult>> noScan()
{
    co_return std::nullopt;
}

// A row that already carries its price, so no lookup is needed. The id keeps rows apart: "a" gives
// "1a" and "mtg:a". A `usd` of none makes a row without a known price.
ScanEntry ripRow(const QString &id, const QString &name, std::optional<double> usd, const QString &game = u"mtg"_s)
{
    ScanEntry e(CardResult(name, u"dsk"_s, u"Duskmourn"_s, u"1"_s + id, id, {}, game + u":"_s + id, std::nullopt,
                    std::nullopt, {u"nonfoil"_s, u"foil"_s}, u"en"_s),
        ScanEntry::Named {.finishRows = {}, .game = game, .qty = 1});
    e.prices.insert(u"usd"_s, usd);
    // Set even when `usd` is none: such a row counts as looked up and found without a price, not
    // as still waiting for one.
    e.priceFetched = true;
    return e;
}

// Runs the real window on files written beforehand. `scanner()` starts the window, so whatever it
// should find at the start, such as `streamSwitches()`, is written before that call.
class StageWindowTest : public shell_window_test::ShellWindowFixture {
protected:
    void SetUp() override
    {
        ShellWindowFixture::SetUp();
        // A fatal failure in the base `SetUp` returns from that function alone, so it has to be
        // checked here before the fixture is used further.
        if (HasFatalFailure())
            return;
        // The sealed box scan lives above this area; its own window test opens it from the tab.
        ripping_screen::Hooks hooks;
        hooks.openSealedScan = [](QWidget *) { return noScan(); };
        services.rippingTab = ripping_screen::tabBuilder(hooks);
        StagePresets presets;
        // The order fixes the numbers used in the tests: "Wide" is row 0, "Tight" row 1, and
        // "Break grid" row 2 with digit key 3.
        for (const QString &name : {u"Wide"_s, u"Tight"_s, u"Break grid"_s}) {
            StageLayout layout;
            layout.boxes[0].w = name == u"Wide"_s ? 0.9 : 0.5;
            presets.presets << StagePreset {name, layout};
        }
        // With "Wide" active, the first step of the next-layout key must land on "Tight".
        presets.active = u"Wide"_s;
        // Written before any window starts, under the name the stage reads its presets from.
        ASSERT_TRUE(
            test::writeAll(stage::stagePresetsFile(data.path()), QByteArray::fromStdString(presets.toJson().dump())));
    }
    ScannerPage *scanner()
    {
        // Wide enough for the desktop layout. The compact test starts its own window of 520 by 900
        // instead of calling this.
        startWindow(1280, 800);
        auto *page = dynamic_cast<ScannerPage *>(app->shell()->tabWidget(1));
        // gtest's ASSERT macros need a void function, so a failure here is reported and answered
        // with null, which the callers then check with ASSERT_NE.
        EXPECT_NE(page, nullptr);
        if (!page || !page->state())
            return nullptr;
        // The tests go on to dereference `overlay.server()`, so the page is handed out after
        // waiting for the server to come up.
        EXPECT_TRUE(test::waitUntilQt([page] { return page->state()->overlay.serverUp(); }, 10000))
            << lines.join(u'\n').toStdString();
        return page;
    }
    // The stream switches: the rip control on, the break button on.
    void streamSwitches()
    {
        // Call before `scanner()`, so that the page finds both switches on when it starts.
        StreamPricing pricing;
        pricing.ripButton = true;
        pricing.breakButton = true;
        ASSERT_TRUE(
            test::writeAll(stage::streamPricingFile(data.path()), QByteArray::fromStdString(pricing.toJson().dump())));
    }
    // Hidden widgets under the same key are passed over. Null means that no such button is on
    // screen, which tests both wait for and assert.
    QAbstractButton *shown(const QString &key) const
    {
        for (QAbstractButton *b : app->findChildren<QAbstractButton *>(key))
            if (b->isVisible())
                return b;
        return nullptr;
    }
    // Fetched again at each use, because the rail is built anew when the presets change and a kept
    // pointer could be the old one.
    StageRail *rail() const
    {
        for (StageRail *r : app->findChildren<StageRail *>(u"stage-rail"_s))
            if (r->isVisible())
                return r;
        return nullptr;
    }
    // The last binder a singles save made.
    static std::shared_ptr<Binder> singlesBinder(ScannerPageState &state)
    {
        // The loop does not stop at a match, so the last binder in the store's order wins. Null
        // when no singles were saved.
        std::shared_ptr<Binder> binder;
        for (const std::shared_ptr<Binder> &b : state.binderStore->binders())
            if (b->name().startsWith(u"Singles-"_s))
                binder = b;
        return binder;
    }
    // Empty when no toast is up, so it can be compared directly inside a wait.
    QString toast() const { return theme::currentToast() ? theme::currentToast()->shownText() : QString(); }
    // The button's label is drawn whole under its icon: the bar gave it the width it asks.
    static bool labelShows(QAbstractButton *button)
    {
        auto *kit = dynamic_cast<TdButton *>(button);
        // The text is measured in the caption font and needs 8 pixels beside it: a label 60 wide
        // passes on a button of 68 and fails on one of 67.
        return kit && kit->stacked() && !button->text().isEmpty()
            && button->width() >= QFontMetrics(kit::caption()).horizontalAdvance(button->text()) + 8;
    }
    // Puts a row into the session and the journal directly, past `_addCard`, so no sold question
    // comes up. The newest row goes first.
    void scan(ScannerPage &page, const ScanEntry &row)
    {
        page.state()->sessionRows.prepend(row);
        page.state()->journal().noteAdd(row);
        // The row went in without the rip session taking part, so its listeners are told by hand
        // before the events are pumped.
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
    // "Wide" is row 0 and was written as the active preset, so the highlight shows that the saved
    // file was read.
    EXPECT_TRUE(rail()->rowHighlighted(0));
    EXPECT_NE(rail()->nextLink(), nullptr);
    shot(u"stage-rail-three-presets"_s);

    // The next-layout key and a digit key, with the scanner's tab in front.
    QTest::keyClick(app.get(), Qt::Key_L);
    // The key's work finishes later in the event loop, so the outcome is waited for rather than
    // read straight after the key.
    ASSERT_TRUE(test::waitUntilQt([&] { return server.presets.active == u"Tight"_s; }, 3000));
    EXPECT_TRUE(test::waitUntilQt([&] { return toast() == u"Stage layout: Tight"_s; }, 3000)) << toast().toStdString();
    // Digit 3 is the third preset, row 2 on the rail.
    QTest::keyClick(app.get(), Qt::Key_3);
    ASSERT_TRUE(test::waitUntilQt([&] { return server.presets.active == u"Break grid"_s; }, 3000));
    // The rail may be between two builds while this polls, so it is fetched and checked for null
    // on each try.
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
    // "wide" equals "Wide" when case is ignored, so this name clashes with another preset and must
    // be refused.
    click(dialog, u"stage-rename-action"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return toast() == u"There is already a layout called Wide"_s; }, 3000));
    // Its own name in other case goes.
    rail()->menu(1)->actions().at(1)->trigger();
    // The refused rename ended its dialog, so the new one has to be fetched.
    dialog = sheetOpen();
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QLineEdit *>(u"stage-rename-field"_s)->setText(u"TIGHT"_s);
    click(dialog, u"stage-rename-action"_s);
    // The lookup ignores case and finds the preset before and after the rename. Comparing the
    // stored spelling is what tells the two apart.
    ASSERT_TRUE(test::waitUntilQt([&] { return server.presets.byName(u"tight"_s)->name == u"TIGHT"_s; }, 3000));
    // Saved to the file, and the rail rebuilt with the new name.
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            // The fallback to an empty preset makes this false while the preset cannot be read,
            // instead of dereferencing nothing.
            return stage::readStagePresets(data.path()).byName(u"tight"_s).value_or(StagePreset {}).name == u"TIGHT"_s;
        },
        3000));
    // Still row 1: the rename keeps the preset's position.
    ASSERT_TRUE(test::waitUntilQt([&] { return rail() && rail()->row(1)->accessibleName() == u"TIGHT"_s; }, 3000));

    // The clear question clears only on its action.
    server.broadcast(ScanEvent {});
    const qint64 counted = server.stage.count;
    // On a count of 0 the check after the cancel would hold whatever the button did.
    ASSERT_GT(counted, 0);
    click(rail(), u"stage-clear"_s);
    dialog = sheetOpen();
    ASSERT_NE(dialog, nullptr);
    shot(u"stage-clear-question"_s);
    click(dialog, u"confirm-cancel"_s);
    // Gives a clear that was wrongly started the chance to run before the count is compared.
    test::pumpEvents();
    EXPECT_EQ(server.stage.count, counted);
    click(rail(), u"stage-clear"_s);
    dialog = sheetOpen();
    ASSERT_NE(dialog, nullptr);
    click(dialog, u"confirm-action"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return server.stage.count == 0; }, 3000));
    EXPECT_TRUE(test::waitUntilQt([&] { return toast() == u"Stream screen cleared"_s; }, 3000))
        << toast().toStdString();
    EXPECT_TRUE(lines.contains(u"stream screen cleared"_s));
}

// The start tour on the scanner beside a running stage: its stage step points at the rail's layout
// button, and a tap there opens the stage's layout editor.
TEST_F(StageWindowTest, TheStartToursStageStepOpensTheLayoutEditor)
{
    ScannerPage *page = scanner();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(test::waitUntilQt([&] { return rail() != nullptr; }, 5000));
    ScannerPageState &state = *page->state();
    // The page's stage with its windows noted instead of opened in a browser.
    QStringList opened;
    // A full set of callbacks is needed, but opening the editor asks nothing, so the two questions
    // answer no and none at once.
    ScanAppDesktopStage::Host host;
    // Looked up at each call, so the editor's address comes from the page's running server.
    host.server = [&state] { return state.overlay.server(); };
    host.stageControls = [] { return true; };
    host.mounted = [&state] { return state.mounted(); };
    host.toast = [](const QString &) {};
    host.log = [](const QString &) {};
    host.confirm = [](QString, QString, QString) -> QCoro::Task<bool> { co_return false; };
    host.askName = [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    host.openWindow = [&opened](const QUrl &address) {
        opened << address.toString();
        return true;
    };
    // Swapped in before the tour starts, so the tap on the stage step reaches this host and lands
    // in `opened`.
    state.stage = std::make_unique<ScanAppDesktopStage>(std::move(host));
    ASSERT_TRUE(state.tours.hooks.runStart);

    // The task runs up to its first wait and is kept here. Its result is collected at the end of
    // the test, once the tour has been skipped.
    auto tour = state.tours.hooks.runStart();
    // Waits for an overlay, lets the window settle and then asks again, because the overlay may
    // have been replaced in between.
    const auto coach = [&]() -> CoachMarkOverlay * {
        test::waitUntilQt([&] { return CoachMarkOverlay::showingOn(app.get()) != nullptr; }, 3000);
        EXPECT_TRUE(test::settled(*app));
        return CoachMarkOverlay::showingOn(app.get());
    };
    const auto title = [](CoachMarkOverlay *o) {
        auto *label = o->findChild<QLabel *>(u"coach-title"_s);
        return label ? label->text() : QString();
    };
    QStringList seen;
    bool tapped = false;
    // Steps through the tour until the stage step has been tapped. The limit of five ends the loop
    // if that step never comes.
    for (int i = 0; i < 5 && !tapped; ++i) {
        CoachMarkOverlay *o = coach();
        ASSERT_NE(o, nullptr) << seen.join(u", "_s).toStdString();
        seen << title(o);
        const bool stageStep = seen.last() == u"Your stage is what viewers see"_s;
        // On the stage step the press goes to the hole over the layout button, as a user's would;
        // on the steps before it, to "Next".
        QWidget *press = o->findChild<QWidget *>(stageStep ? u"coach-hole"_s : u"coach-next"_s);
        ASSERT_NE(press, nullptr) << seen.last().toStdString();
        QTest::mouseClick(press, Qt::LeftButton);
        tapped = stageStep;
        if (!tapped) {
            // The QPointer turns null if the overlay is deleted, so a new overlay at the same
            // address is not taken for the old one.
            const QPointer<CoachMarkOverlay> was(o);
            ASSERT_TRUE(test::waitUntilQt(
                [&] {
                    CoachMarkOverlay *now = CoachMarkOverlay::showingOn(app.get());
                    // The next step may come as another overlay or as new text in the same one;
                    // either counts as having moved on.
                    return now && (now != was || title(now) != seen.last());
                },
                3000))
                << "the step after " << seen.last().toStdString();
        }
    }
    ASSERT_TRUE(tapped) << "the steps: " << seen.join(u", "_s).toStdString();
    ASSERT_TRUE(test::waitUntilQt([&] { return !opened.isEmpty(); }, 3000));
    EXPECT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].endsWith(u"/stage?edit"_s)) << opened[0].toStdString();
    // The tour goes on past the stage; skipping ends it.
    CoachMarkOverlay *o = coach();
    // An overlay is still up after the editor was opened: the tap moved the tour on without ending
    // it.
    ASSERT_NE(o, nullptr);
    QTest::mouseClick(o->findChild<QWidget *>(u"coach-skip"_s), Qt::LeftButton);
    // A tour that was skipped reports false.
    EXPECT_FALSE(test::run(std::move(tour)));
}

TEST_F(StageWindowTest, TheRippingTabFromTheScannerWithAPriceTwoPacksAndAMixedOne)
{
    ScannerPage *page = scanner();
    ASSERT_NE(page, nullptr);
    // Group by pack, on the scanner's list, is the door to the Ripping tab.
    click(app.get(), u"scan-group-by-pack"_s);
    RippingScreen *tab = nullptr;
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            // The tab widget is looked up on each try, and its type and visibility are checked
            // along with the shell's current tab.
            tab = dynamic_cast<RippingScreen *>(app->shell()->tabWidget(2));
            return app->shell()->state().tab() == 2 && tab && tab->isVisible();
        },
        3000));
    shot(u"ripping-tab-empty"_s);

    scan(*page, ripRow(u"a"_s, u"Overlord of the Hauntwoods"_s, 21.5));
    scan(*page, ripRow(u"b"_s, u"Valgavoth's Lair"_s, 0.4));
    // The keys below go to the field, so it takes the focus first.
    tab->priceField()->setFocus();
    QTest::keyClicks(tab->priceField(), u"$1,234.5"_s);
    QTest::keyClick(tab->priceField(), Qt::Key_Return);
    test::pumpEvents();
    // The dollar sign and the comma are dropped on reading: "$1,234.5" is 1234.5, and the field is
    // then rewritten with two decimals.
    EXPECT_EQ(RipSession::instance().basis(), 1234.5);
    EXPECT_EQ(tab->priceField()->text(), u"1234.50"_s);
    ASSERT_NE(tab->findChild<QAbstractButton *>(u"ripping-next-pack"_s), nullptr);
    // Closes the pack holding the first two cards, so "Enduring Tenacity" opens pack 2.
    test::run(rip_strip::ripNextPack(tab, RipSession::instance()));
    scan(*page, ripRow(u"c"_s, u"Enduring Tenacity"_s, 3.25));
    // Builds the list before the picture is taken, so that the second pack is in it.
    tab->buildAll();
    test::pumpEvents();
    shot(u"ripping-tab-basis-two-packs"_s);

    // A Lorcana card without a price joins the Magic card in the open pack 2, which makes that
    // pack a mixed one.
    scan(*page, ripRow(u"d"_s, u"Stitch - Rock Star"_s, std::nullopt, u"lorcana"_s));
    tab->buildAll();
    test::pumpEvents();
    QLabel *mixed = nullptr;
    // Takes the last label that is not explicitly hidden, because rows of an earlier build can
    // still be among the children.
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
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            // The desktop layout is checked for null on each try, so the wait can run before the
            // layout is there.
            RipStrip *strip = page->desktopLayout() ? page->desktopLayout()->ripStrip() : nullptr;
            return strip && strip->isVisible();
        },
        3000));
    // One pack was closed, so the cards since then belong to the second.
    EXPECT_EQ(page->desktopLayout()->ripStrip()->shownState().pack, u"PACK 2"_s);
    shot(u"rip-strip-scanner"_s);
}

TEST_F(StageWindowTest, TheSuggestionFormPostsToTheStandInService)
{
    test::TempDir served;
    test::DataService service({.root = served.path()});
    ASSERT_TRUE(service.isRunning()) << qPrintable(service.error());
    // Has the local service answer every post to /intake with a plain 200, so the form goes
    // through its success path.
    ASSERT_TRUE(service.setFaults(Json::parse(R"([{"path": "/intake", "status": 200, "body": "ok"}])")));
    // Both variables are set and the settings read again before the window starts, so the form
    // finds the local service.
    qputenv("TANDREL_DATA_SERVICE", service.baseAddress().toUtf8());
    qputenv("TANDREL_DATA_SERVICE_KEY", "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ");
    service_settings::reloadForTest();
    ScannerPage *page = scanner();
    ASSERT_NE(page, nullptr);
    click(app.get(), u"scan-group-by-pack"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return app->shell()->state().tab() == 2; }, 3000));
    click(app->shell()->tabWidget(2), u"ripping-suggestions"_s);
    IntakeScreen *form = nullptr;
    // The assignment inside the condition keeps the form that ended the wait, for use in the steps
    // below.
    ASSERT_TRUE(test::waitUntilQt(
        [&] { return (form = app->findChild<IntakeScreen *>(u"intake-screen"_s)) != nullptr; }, 3000));
    test::pumpEvents();
    shot(u"intake-form-empty"_s);
    // Two segments are picked and both are expected in the post, so the second click must add to
    // the choice and not replace it.
    click(form, u"intake-segment-collector"_s);
    click(form, u"intake-segment-flipper"_s);
    click(form, u"intake-volume-500-2000"_s);
    form->findChild<QPlainTextEdit *>(u"intake-want"_s)->setPlainText(u"What each pack pulled against what I paid."_s);
    test::pumpEvents();
    shot(u"intake-form-filled"_s);
    click(form, u"intake-send"_s);
    // The thanks message comes after the sending, so the service's record can be read from here
    // on.
    ASSERT_TRUE(
        test::waitUntilQt([&] { return form->findChild<QLabel *>(u"intake-thanks-message"_s) != nullptr; }, 5000));
    shot(u"intake-form-sent"_s);
    const std::optional<Json> requests = service.requests();
    ASSERT_TRUE(requests.has_value());
    Json posted = Json::array();
    // Other requests may be on record as well. Filtering by path makes the count of one mean that
    // the form was posted once.
    for (const Json &request : *requests)
        if (request.value("path", "") == "/intake")
            posted.push_back(request);
    ASSERT_EQ(posted.size(), 1u);
    const Json body = Json::parse(posted[0].value("body", "{}"));
    // Compared as text, so the order of the segments counts too.
    EXPECT_EQ(body["segments"].dump(), R"(["collector","flipper"])");
    EXPECT_EQ(body.value("volume", ""), "500-2000");
    // The sending leaves a file in the data directory, beside the change of the tab's button
    // checked below.
    EXPECT_TRUE(QFileInfo::exists(data.path() + u"/carddata/intake_sent.txt"_s));
    // Back on the tab, the button offers another.
    click(form, u"intake-done"_s);
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            // The button is looked for by its new text among those not hidden, since the tab may
            // hold an older one under the same key.
            for (auto *b : app->shell()->tabWidget(2)->findChildren<QAbstractButton *>(u"ripping-suggestions"_s))
                if (!b->isHidden() && b->text() == u"Sent — send another?"_s)
                    return true;
            return false;
        },
        3000));
    // The environment belongs to the whole process, so the key is taken out again for the tests
    // that follow.
    qunsetenv("TANDREL_DATA_SERVICE_KEY");
}

TEST_F(StageWindowTest, AStreamRipFromTheScannerBarFilesItsCardsIntoTheBuyersBinders)
{
    // Written before the window starts; the wait below relies on the rip button being switched on.
    streamSwitches();
    ScannerPage *page = scanner();
    ASSERT_NE(page, nullptr);
    WidgetServer &server = *page->state()->overlay.server();
    ASSERT_TRUE(test::waitUntilQt([&] { return shown(u"rip-start-button"_s) != nullptr; }, 5000));
    test::pumpEvents();
    EXPECT_TRUE(labelShows(shown(u"rip-start-button"_s)));
    shot(u"stream-rip-start-button"_s);

    // A row scanned before the rip stays out of its binder; its pack is closed, so the rip opens on an
    // empty one.
    scan(*page, ripRow(u"z"_s, u"Before the rip"_s, 1.0));
    test::run(rip_strip::ripNextPack(page, RipSession::instance()));
    QTest::mouseClick(shown(u"rip-start-button"_s), Qt::LeftButton);
    KitModal *dialog = sheetOpen();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->findChild<QLineEdit *>(u"rip-buyer"_s), u"ana_b"_s);
    // Typed with its dollar sign, as a user might; the stage must receive the plain number 40.
    QTest::keyClicks(dialog->findChild<QLineEdit *>(u"rip-cost"_s), u"$40"_s);
    shot(u"stream-rip-cost-dialog"_s);
    click(dialog, u"rip-start"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return server.stage.ripOn; }, 3000));
    EXPECT_EQ(server.stage.ripCost, 40.0);
    // No card in the open pack yet: "Stop" alone.
    ASSERT_TRUE(test::waitUntilQt([&] { return shown(u"rip-stop"_s) != nullptr; }, 3000));
    // A next pack makes sense once the open one holds a card. After the two scans below the button
    // must appear.
    EXPECT_EQ(shown(u"rip-next-pack"_s), nullptr);

    scan(*page, ripRow(u"a"_s, u"Overlord of the Hauntwoods"_s, 21.5));
    // A second game in the same rip: on stopping, the cards are split into one binder for each
    // game.
    scan(*page, ripRow(u"b"_s, u"Pikachu"_s, 3.0, u"pokemon"_s));
    ASSERT_TRUE(test::waitUntilQt([&] { return shown(u"rip-next-pack"_s) != nullptr; }, 3000));
    // On the desktop bar every stream control shows its label under its icon.
    test::pumpEvents();
    for (const QString &key : {u"rip-next-pack"_s, u"rip-stop"_s, u"scan-break"_s, u"scan-singles"_s})
        EXPECT_TRUE(labelShows(shown(key))) << key.toStdString();
    shot(u"stream-rip-running"_s);

    QTest::mouseClick(shown(u"rip-stop"_s), Qt::LeftButton);
    // Two cards, not three: the row scanned before the rip is left out of the count.
    ASSERT_TRUE(test::waitUntilQt([&] { return toast().startsWith(u"Rip saved: 2 cards in"_s); }, 5000))
        << toast().toStdString();
    EXPECT_FALSE(server.stage.ripOn);
    ASSERT_TRUE(test::waitUntilQt([&] { return shown(u"rip-start-button"_s) != nullptr; }, 3000));
    QStringList names;
    for (const std::shared_ptr<Binder> &binder : page->state()->binderStore->binders())
        if (binder->name().startsWith(u"ana_b-"_s))
            names << binder->name();
    // Sorted so that the Magic binder comes before the Pokémon one, whatever order the store holds
    // them in.
    names.sort();
    ASSERT_EQ(names.size(), 2) << names.join(u", "_s).toStdString();
    EXPECT_TRUE(names[0].endsWith(u" (Magic)"_s)) << names[0].toStdString();
    EXPECT_TRUE(names[1].endsWith(u" (Pokémon)"_s)) << names[1].toStdString();
    shot(u"stream-rip-stopped"_s);

    // The buyer's dialog of a single sale, over the same window.
    std::optional<std::optional<QString>> sold;
    // As with the rename dialog, the outer optional means "answered" and the inner one holds the
    // buyer.
    QCoro::connect(stream_rip_dialogs::askSoldTo(page), page, [&](std::optional<QString> buyer) { sold = buyer; });
    dialog = sheetOpen();
    ASSERT_NE(dialog, nullptr);
    // A name is filled in before the cancel, to show that a cancel gives none even when there is
    // text.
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
    // The plain text stands while no board runs; the count replaces it once one does.
    EXPECT_EQ(shown(u"scan-break"_s)->text(), u"Break"_s);
    EXPECT_EQ(shown(u"scan-break"_s)->accessibleName(), u"Start a break board"_s);
    QList<BreakSpot> spots;
    // Twenty spots, with a buyer on those numbered 0 to 6: seven sold, so the button must read
    // 7/20.
    for (int i = 0; i < 20; ++i) {
        BreakSpot spot;
        spot.label = u"Spot "_s + QString::number(i + 1);
        if (i < 7)
            spot.buyer = u"fan"_s + QString::number(i);
        spots << spot;
    }
    // Started on the server and not through the button, so the button has to follow a change that
    // it did not make.
    page->state()->overlay.server()->startBreak(StreamBreak(BreakFormat::randomSpots, spots, u"Friday"_s));
    ASSERT_TRUE(
        test::waitUntilQt([&] { return shown(u"scan-break"_s) && shown(u"scan-break"_s)->text() == u"7/20"_s; }, 3000));
    EXPECT_EQ(shown(u"scan-break"_s)->accessibleName(), u"Break board, 7 of 20 spots sold"_s);
    test::pumpEvents();
    EXPECT_TRUE(labelShows(shown(u"scan-break"_s))) << "the count shows on the bar, not only in the tooltip";
    shot(u"break-button-seven-of-twenty"_s);
    page->state()->overlay.server()->endBreak();
}

// The streaming settings from the scanner's title bar: each markup kind with its line, the curve's
// preview and its error, lighter scanning, the camera of another tab and the ripping switch during a
// rip; each change saved and pushed to the stage.
TEST_F(StageWindowTest, TheStreamingSettingsFromTheScannerApplyEachChange)
{
    streamSwitches();
    ScannerPage *page = scanner();
    ASSERT_NE(page, nullptr);
    ScannerPageState &state = *page->state();
    WidgetServer &server = *state.overlay.server();
    const QString file = stage::streamPricingFile(data.path());
    // Parsing with exceptions off gives a discarded value for text that is not valid JSON, so
    // polling while the file is being written does not throw.
    const auto saved
        = [&] { return StreamPricing::fromJson(Json::parse(test::readAll(file).toStdString(), nullptr, false)); };

    // A rip runs, with one card, when the settings open.
    ASSERT_TRUE(test::waitUntilQt([&] { return shown(u"rip-start-button"_s) != nullptr; }, 5000));
    QTest::mouseClick(shown(u"rip-start-button"_s), Qt::LeftButton);
    KitModal *dialog = sheetOpen();
    ASSERT_NE(dialog, nullptr);
    // The cost is left empty here. The buyer "mo" is what the rip's binder is recognised by
    // further down.
    QTest::keyClicks(dialog->findChild<QLineEdit *>(u"rip-buyer"_s), u"mo"_s);
    click(dialog, u"rip-start"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return server.stage.ripOn; }, 3000));
    // Gives the rip a card, so that there is something to file when the ripping switch goes off.
    scan(*page, ripRow(u"r"_s, u"Ripped card"_s, 4.0));

    QAbstractButton *gear = shown(u"scan-settings"_s);
    ASSERT_NE(gear, nullptr);
    QTest::mouseClick(gear, Qt::LeftButton);
    DesktopStreamingSettings *panel = nullptr;
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            panel = dynamic_cast<DesktopStreamingSettings *>(app->findChild<QWidget *>(u"streaming-settings"_s));
            return panel && panel->isVisible();
        },
        3000));
    auto *list = app->findChild<QScrollArea *>(u"settings-list"_s);
    ASSERT_NE(list, nullptr);
    list->ensureWidgetVisible(panel);
    // The panel must start from the record the overlay is using, or its first change would write
    // back stale values.
    EXPECT_EQ(panel->state().pricing(), state.overlay.streamPricing);
    // A change builds the panel again; the old rows are hidden until they go.
    const auto text = [&](const QString &key) {
        for (QLabel *label : panel->findChildren<QLabel *>(key))
            if (label->isVisible())
                return label->text();
        return QString();
    };
    const auto field = [&](const QString &key) -> QLineEdit * {
        for (QLineEdit *line : panel->findChildren<QLineEdit *>(key))
            if (line->isVisible())
                return line;
        return nullptr;
    };
    // Clicks a segment and checks that the mode followed. The index is the mode's own number: 1 is
    // flat, 2 the percentage and 3 the curve.
    const auto mode = [&](int index) {
        TdSegmented *seg = nullptr;
        for (QWidget *w : panel->findChildren<QWidget *>(u"streaming-markup-mode"_s))
            if (w->isVisible())
                seg = dynamic_cast<TdSegmented *>(w);
        // An ASSERT inside a lambda leaves the lambda alone. The test goes on with the failure
        // recorded.
        ASSERT_NE(seg, nullptr);
        QWidget *row = seg->scroller()->widget();
        // The segment rectangles are measured in the widget inside the scroller, so the click is
        // sent to that widget and not to the control around it.
        QTest::mouseClick(row, Qt::LeftButton, {}, seg->segmentRects().at(std::size_t(index)).center());
        test::pumpEvents();
        ASSERT_EQ(int(panel->state().pricing().mode), index);
    };
    EXPECT_EQ(text(u"streaming-example"_s), u"Prices show at market."_s);
    EXPECT_NE(panel->row(u"OBS Browser Source address"_s), nullptr) << "a server runs";
    EXPECT_EQ(panel->row(u"Windows updates"_s), nullptr) << "no update check in this build";
    shot(u"streaming-settings-none"_s);

    // Flat: "0" is no markup; $1.50 marks a $10 card up to $11.50.
    mode(1);
    QLineEdit *amount = field(u"streaming-amount"_s);
    ASSERT_NE(amount, nullptr);
    QTest::keyClicks(amount, u"0"_s);
    EXPECT_EQ(text(u"streaming-example"_s), u"Prices show at market."_s);
    // Selected first, so the new amount replaces the "0" instead of being added behind it.
    amount->selectAll();
    QTest::keyClicks(amount, u"1.5"_s);
    EXPECT_EQ(text(u"streaming-example"_s), u"A $10.00 card shows as $11.50 (+$1.50)."_s);
    // The example line changes at once, but the file is written a little later, so the saved
    // record is waited for.
    ASSERT_TRUE(test::waitUntilQt([&] { return saved().value == 1.5 && saved().mode == MarkupMode::flat; }, 3000));
    shot(u"streaming-settings-flat"_s);

    mode(2);
    // The amount typed for the flat markup is kept and now read as a percentage: 10.00 × 1.015 =
    // 10.15.
    EXPECT_EQ(text(u"streaming-example"_s), u"A $10.00 card shows as $10.15 (+1.50%)."_s);
    shot(u"streaming-settings-percent"_s);

    // The curve at its defaults, then high = low: the error over the unchanged preview, then corrected.
    mode(3);
    // Collected again on each call, because a change builds the panel's rows anew.
    const auto preview = [&] {
        QStringList out;
        for (QLabel *line : panel->findChildren<QLabel *>(u"streaming-preview-line"_s))
            if (line->isVisible())
                out << line->text();
        return out;
    };
    const QStringList curve = preview();
    ASSERT_EQ(curve.size(), 7);
    EXPECT_TRUE(curve[4].startsWith(u"$50.00  →  $58.01  (+"_s)) << curve[4].toStdString();
    shot(u"streaming-settings-curve"_s);
    QLineEdit *high = field(u"streaming-curve-highUsd"_s);
    ASSERT_NE(high, nullptr);
    // The field holds 100, and the typed "1" replaces it. That no longer lies above the low price,
    // so the value is refused.
    high->selectAll();
    QTest::keyClicks(high, u"1"_s);
    EXPECT_EQ(text(u"streaming-curve-note"_s), u"The high price must be above the low price."_s);
    // A refused value leaves the last accepted curve in force, in the preview as well as in the
    // record.
    EXPECT_EQ(preview(), curve);
    EXPECT_EQ(panel->state().pricing().curveHighUsd, 100.0);
    shot(u"streaming-settings-curve-error"_s);
    // Typed without selecting, so the digits go behind the "1" and make 100 again, which is
    // accepted.
    QTest::keyClicks(high, u"00"_s);
    EXPECT_EQ(text(u"streaming-curve-note"_s), stream_settings::kCurveNote);
    EXPECT_EQ(state.overlay.streamPricing.curveHighUsd, 100.0);
    EXPECT_EQ(server.pricing().mode, MarkupMode::curve) << "the stage reads the record in force";

    // Lighter scanning: on at 75 ms, its line logged and its file written.
    TdRow *lighter = panel->row(u"Lighter scanning for older PCs"_s);
    ASSERT_NE(lighter, nullptr);
    QTest::mouseClick(lighter->findChild<QAbstractButton *>(u"streaming-switch"_s), Qt::LeftButton);
    test::pumpEvents();
    QSlider *slider = nullptr;
    for (QSlider *s : panel->findChildren<QSlider *>(u"streaming-lighter-slider"_s))
        if (s->isVisible())
            slider = s;
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->value(), 75);
    // The row is looked up again, because the switch built the panel anew and `lighter` may belong
    // to the old rows.
    EXPECT_TRUE(panel->row(u"Lighter scanning for older PCs"_s)->subtitleLabel()->text().contains(u"every 75 ms"_s));
    EXPECT_TRUE(lines.contains(u"lighter scanning on: at most one frame every 75 ms"_s))
        << lines.join(u'\n').toStdString();
    // Reading the file back shows that the interval was saved and not merely applied.
    ASSERT_TRUE(test::waitUntilQt([&] { return saved().scanEveryMs == 75; }, 3000));
    shot(u"streaming-settings-lighter"_s);

    // The ripping switch off during the rip files it and zeroes the stage's rip box.
    list->ensureWidgetVisible(panel->row(u"Ripping button on the scanner"_s));
    QTest::mouseClick(
        panel->row(u"Ripping button on the scanner"_s)->findChild<QAbstractButton *>(u"streaming-switch"_s),
        Qt::LeftButton);
    ASSERT_TRUE(test::waitUntilQt([&] { return !server.stage.ripOn; }, 3000));
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            // The binder named after the buyer shows that the running rip was filed when its
            // switch went off, not thrown away.
            for (const std::shared_ptr<Binder> &b : state.binderStore->binders())
                if (b->name().startsWith(u"mo-"_s))
                    return true;
            return false;
        },
        5000));
    EXPECT_FALSE(state.ripButton);

    // On another tab with the camera kept, then the switch off: the camera goes.
    ASSERT_NE(state.camera.source(), nullptr);
    // Leaving the scanner hides the page; what happens to the camera then depends on the switch
    // tried below.
    app->shell()->state().go(0);
    ASSERT_TRUE(test::waitUntilQt([&] { return !state.visible; }, 3000));
    // Lets a release that was wrongly started run, so that the check after it means something.
    test::pumpEvents();
    EXPECT_NE(state.camera.source(), nullptr) << "kept while the switch is on";
    QTest::mouseClick(
        panel->row(u"Keep the camera on when leaving Scan"_s)->findChild<QAbstractButton *>(u"streaming-switch"_s),
        Qt::LeftButton);
    // The page is already hidden, so the change of the switch itself must let the camera go, not
    // the next change of tab.
    ASSERT_TRUE(test::waitUntilQt([&] { return state.camera.source() == nullptr; }, 5000));
    ASSERT_TRUE(test::waitUntilQt([&] { return !saved().keepCamera && !saved().ripButton; }, 3000));
}

// Singles from the scanner bar: the cost, a question for each card scanned after the start, the sold
// strips and the band, the save into a binder carrying the cost, and its return line in the
// Collection tab.
// The streaming settings' "Open stage window" starts the browser as an app window on the running
// server's stage, which Chromium then shows. A stand-in browser first on PATH notes how it was started.
TEST_F(StageWindowTest, OpenStageWindowInTheStreamingSettingsOpensTheStageOfTheRunningServer)
{
    ScannerPage *page = scanner();
    ASSERT_NE(page, nullptr);
    WidgetServer &server = *page->state()->overlay.server();

    const QString bin = data.path() + u"/bin"_s;
    const QString noted = data.path() + u"/browser-args.txt"_s;
    QDir().mkpath(bin);
    ASSERT_TRUE(
        test::writeAll(bin + u"/chromium"_s, (u"#!/bin/sh\nprintf '%s\\n' \"$@\" > '"_s + noted + u"'\n"_s).toUtf8()));
    // The execute permission is needed for a search of PATH to accept the script as a program.
    QFile::setPermissions(bin + u"/chromium"_s, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    // Placed in front of the old path, so that the script is found before an installed browser.
    qputenv("PATH", bin.toUtf8() + ':' + path);
    // Puts PATH back when a failed ASSERT returns early. The variable is shared by the whole
    // process.
    auto restorePath = qScopeGuard([&path] { qputenv("PATH", path); });

    QAbstractButton *gear = shown(u"scan-settings"_s);
    ASSERT_NE(gear, nullptr);
    QTest::mouseClick(gear, Qt::LeftButton);
    DesktopStreamingSettings *panel = nullptr;
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            panel = dynamic_cast<DesktopStreamingSettings *>(app->findChild<QWidget *>(u"streaming-settings"_s));
            return panel && panel->isVisible();
        },
        3000));
    auto *list = app->findChild<QScrollArea *>(u"settings-list"_s);
    ASSERT_NE(list, nullptr);
    TdRow *open = panel->row(u"Open stage window"_s);
    ASSERT_NE(open, nullptr);
    ASSERT_TRUE(open->tappable());
    list->ensureWidgetVisible(open);
    shot(u"streaming-settings-open-stage"_s);
    QTest::mouseClick(open, Qt::LeftButton, {}, QPoint(20, 20));
    // The shell creates the file before `printf` fills it, so its existence alone is not enough.
    ASSERT_TRUE(test::waitUntilQt([&] { return QFile::exists(noted) && !test::readAll(noted).isEmpty(); }, 5000));
    const QString stage = server.baseUri().toString() + u"/stage"_s;
    // The whole argument list is compared, so an extra argument or another order fails as well.
    EXPECT_EQ(QString::fromUtf8(test::readAll(noted)).split(u'\n', Qt::SkipEmptyParts),
        (QStringList {u"--app="_s + stage, u"--window-size=540,960"_s}));
    EXPECT_EQ(toast(), QString()) << "no failure was shown";

    // The real browser from here on.
    qputenv("PATH", path);
    // PATH was put back just above, because the real browser is needed now, so the guard has
    // nothing left to do.
    restorePath.dismiss();
    // A machine without Chromium ends the test here; the start of the browser has been checked by
    // then.
    if (QStandardPaths::findExecutable(u"chromium"_s).isEmpty())
        return;
    test::ChromiumTab window;
    // Opened at the 540 by 960 that the window was asked to have, so the picture shows the stage
    // as the user would see it.
    ASSERT_TRUE(window.open(stage, 540, 960));
    // Waits for the title and for the card's element, so the picture is not taken of a page that
    // is still loading.
    EXPECT_TRUE(window.wait(u"document.title === 'Tandrel Stage' && document.getElementById('b-card') !== null"_s))
        << window.text(u"document.title"_s).toStdString();
    window.shot(u"stage-window-from-streaming-settings"_s);
}

TEST_F(StageWindowTest, SinglesFromTheScannerAskEachCardAndSaveThemWithTheirCost)
{
    ScannerPage *page = scanner();
    ASSERT_NE(page, nullptr);
    ScannerPageState &state = *page->state();
    // Scanned before singles start: the totals, the button's count and the saved binder must all
    // leave it out.
    scan(*page, ripRow(u"z"_s, u"Before singles"_s, 1.0));
    ASSERT_TRUE(test::waitUntilQt([&] { return shown(u"scan-singles"_s) != nullptr; }, 5000));
    QTest::mouseClick(shown(u"scan-singles"_s), Qt::LeftButton);
    KitModal *dialog = sheetOpen();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->findChild<QLineEdit *>(u"singles-cost"_s), u"40"_s);
    shot(u"singles-cost-dialog"_s);
    click(dialog, u"singles-cost-start"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return state.singles->singlesOn(); }, 3000));

    // Two commits: the first is asked at once, the second waits for it.
    const auto committed = [](const QString &id, const QString &name, std::optional<QString> usd) {
        // `_addCard` takes a card with its price as text, where `ripRow` builds a finished row.
        // None gives a card without a price.
        return CardResult(name, u"dsk"_s, u"Duskmourn"_s, u"1"_s + id, id, {}, u"mtg:"_s + id, std::nullopt, usd,
            {u"nonfoil"_s, u"foil"_s}, u"en"_s);
    };
    // Goes through the page's own commit, which puts the sold question. `scan()` would add the row
    // without asking.
    ASSERT_TRUE(state._addCard(committed(u"a"_s, u"Overlord of the Hauntwoods"_s, u"21.50"_s)));
    ASSERT_TRUE(state._addCard(committed(u"b"_s, u"Hauntwoods Shrieker"_s, std::nullopt)));
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            // There may be no dialog on top yet, so it is checked for null before its name is
            // read.
            return KitModal::topOn(app.get()) && KitModal::topOn(app.get())->objectName() == u"sold-price-dialog"_s;
        },
        3000));
    dialog = KitModal::topOn(app.get());
    EXPECT_EQ(
        dialog->findChild<QLabel *>(u"sold-price-subtitle"_s)->text(), u"Overlord of the Hauntwoods  ·  TCG $21.50"_s);
    QTest::keyClicks(dialog->findChild<QLineEdit *>(u"sold-price"_s), u"10"_s);
    shot(u"singles-sold-question"_s);
    QTest::keyClick(dialog->findChild<QLineEdit *>(u"sold-price"_s), Qt::Key_Return);
    // Both questions carry the same object name, so the second is recognised by being a different
    // dialog.
    ASSERT_TRUE(
        test::waitUntilQt([&] { return KitModal::topOn(app.get()) && KitModal::topOn(app.get()) != dialog; }, 3000));
    EXPECT_TRUE(KitModal::topOn(app.get())
                    ->findChild<QLabel *>(u"sold-price-subtitle"_s)
                    ->text()
                    .startsWith(u"Hauntwoods Shrieker"_s));
    // "Not sold" closes the question without a price. The card stays in the singles and counts
    // towards the market value.
    click(KitModal::topOn(app.get()), u"sold-price-not-sold"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return KitModal::topOn(app.get()) == nullptr; }, 3000));

    QStringList strips;
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            // Emptied on each try, or the texts of earlier tries would add up to a wrong count.
            strips.clear();
            // `SoldStrip` declares no Q_OBJECT, so a search by type cannot tell it from another
            // widget. It is found by object name and then cast.
            for (QWidget *w : app->findChildren<QWidget *>(u"sold-strip"_s))
                if (auto *strip = dynamic_cast<SoldStrip *>(w); strip && strip->isVisible())
                    strips << strip->text();
            // Sorted so that the comparison does not depend on the order in which the widgets are
            // found.
            strips.sort();
            return strips.size() == 2;
        },
        3000))
        << strips.join(u", "_s).toStdString();
    EXPECT_EQ(strips, QStringList({u"Not sold — tap to set"_s, u"Sold $10.00"_s}));
    SinglesBand *band = nullptr;
    for (QWidget *w : app->findChildren<QWidget *>(u"singles-band"_s))
        if (w->isVisible())
            band = dynamic_cast<SinglesBand *>(w);
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(band->valueOf(u"Bulk cost"_s), u"$40.00"_s);
    // Both cards are counted, but the one without a price adds nothing: 21.50 in all.
    EXPECT_EQ(band->valueOf(u"Market (2 cards)"_s), u"$21.50"_s);
    EXPECT_EQ(band->valueOf(u"Sold (1)"_s), u"$10.00"_s);
    // Sold less cost is 10 − 40 = −30, and −30 / 40 is −75%.
    EXPECT_EQ(band->valueOf(u"Return"_s), u"-$30.00  (-75%)"_s);
    QAbstractButton *save = shown(u"scan-save-singles"_s);
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->text(), u"Save singles (2)"_s);
    shot(u"singles-strip-and-band"_s);

    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntilQt([&] { return toast().startsWith(u"Singles saved: 2 cards in Singles-"_s); }, 5000))
        << toast().toStdString();
    std::shared_ptr<Binder> binder = singlesBinder(state);
    ASSERT_NE(binder, nullptr);
    // The cost given at the start travels with the binder, which is what lets its return be worked
    // out later.
    EXPECT_EQ(binder->cost(), 40.0);
    EXPECT_EQ(binder->soldCount(), 1);
    EXPECT_EQ(binder->entries().size(), 2u) << "the row from before the start stays out";
    // Saved cards leave the count, so the button falls back to 0 and stays on screen while singles
    // are on.
    ASSERT_TRUE(test::waitUntilQt(
        [&] { return shown(u"scan-save-singles"_s) && shown(u"scan-save-singles"_s)->text() == u"Save singles (0)"_s; },
        3000));

    // The binder's return in the Collection tab.
    ASSERT_TRUE(clickBindersRail());
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            // Searched by its text, because the binder's line must show the same return as the
            // band did.
            for (QLabel *label : app->findChildren<QLabel *>())
                if (label->isVisible() && label->text() == u"ROI -$30.00  (-75%)"_s)
                    return true;
            return false;
        },
        5000));
    shot(u"singles-binder-return-line"_s);
}

// A narrow window: the scanner's compact layout shows the singles band under its value band and the
// save button in its drawer's header, each following the sold prices and the saves.
TEST_F(StageWindowTest, SinglesInTheCompactLayoutShowTheBandAndTheSaveButton)
{
    // Started directly, because `scanner()` opens a window wide enough for the desktop layout.
    startWindow(520, 900);
    auto *page = dynamic_cast<ScannerPage *>(app->shell()->tabWidget(1));
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->state(), nullptr);
    ScannerPageState &state = *page->state();
    CompactScannerLayout *compact = page->compactLayout();
    ASSERT_TRUE(test::waitUntilQt([&] { return compact->isVisible() && shown(u"scan-singles"_s) != nullptr; }, 5000));
    // Neither the band nor the button exists before singles start; both accessors give null and
    // not a hidden widget.
    EXPECT_EQ(compact->singlesBand(), nullptr);
    EXPECT_EQ(compact->header()->saveSingles(), nullptr);

    QTest::mouseClick(shown(u"scan-singles"_s), Qt::LeftButton);
    KitModal *dialog = sheetOpen();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->findChild<QLineEdit *>(u"singles-cost"_s), u"40"_s);
    click(dialog, u"singles-cost-start"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return state.singles->singlesOn() && compact->singlesBand(); }, 3000));
    EXPECT_EQ(compact->singlesBand()->valueOf(u"Bulk cost"_s), u"$40.00"_s);
    // Nothing is sold yet, so the whole cost counts as lost: 0 − 40 = −40, or −100%.
    EXPECT_EQ(compact->singlesBand()->valueOf(u"Return"_s), u"-$40.00  (-100%)"_s);
    ASSERT_NE(compact->header()->saveSingles(), nullptr);
    EXPECT_EQ(compact->header()->saveSingles()->text(), u"Save singles (0)"_s);
    // There is nothing to save yet, so the button is shown but cannot be pressed.
    EXPECT_FALSE(compact->header()->saveSingles()->isEnabled());

    ASSERT_TRUE(state._addCard(CardResult(u"Overlord of the Hauntwoods"_s, u"dsk"_s, u"Duskmourn"_s, u"1a"_s, u"a"_s,
        {}, u"mtg:a"_s, std::nullopt, u"21.50"_s, {u"nonfoil"_s, u"foil"_s}, u"en"_s)));
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            return KitModal::topOn(app.get()) && KitModal::topOn(app.get())->objectName() == u"sold-price-dialog"_s;
        },
        3000));
    QLineEdit *price = KitModal::topOn(app.get())->findChild<QLineEdit *>(u"sold-price"_s);
    QTest::keyClicks(price, u"50"_s);
    QTest::keyClick(price, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            // The band may be replaced when a price comes in, so it is fetched on each try and
            // checked for null.
            return KitModal::topOn(app.get()) == nullptr && compact->singlesBand()
                && compact->singlesBand()->valueOf(u"Sold (1)"_s) == u"$50.00"_s;
        },
        3000));
    SinglesBand *band = compact->singlesBand();
    EXPECT_EQ(band->valueOf(u"Market (1 card)"_s), u"$21.50"_s);
    // 50 − 40 = +10, and 10 / 40 is 25%. A gain carries its sign on the amount and not on the
    // percentage.
    EXPECT_EQ(band->valueOf(u"Return"_s), u"+$10.00  (25%)"_s);
    // Brings both widgets into the compact layout's coordinates; positions taken from different
    // parents could not be compared.
    const auto inLayout = [compact](QWidget *w) { return QRect(w->mapTo(compact, QPoint(0, 0)), w->size()); };
    EXPECT_TRUE(test::waitUntilQt(
        [&] {
            // QRect's `bottom()` is the last row inside the rectangle, so a band that starts
            // directly under the value band passes.
            return band->isVisible() && compact->valueBand()->isVisible()
                && inLayout(band).top() > inLayout(compact->valueBand()).bottom();
        },
        3000))
        << "the band hangs under the value band";
    QAbstractButton *save = compact->header()->saveSingles();
    ASSERT_NE(save, nullptr);
    EXPECT_TRUE(save->isVisible());
    EXPECT_EQ(save->text(), u"Save singles (1)"_s);
    EXPECT_TRUE(save->isEnabled());
    EXPECT_GE(save->width(), save->sizeHint().width()) << "the header leaves the button its whole label";
    shot(u"singles-compact-band-and-save"_s);

    QTest::mouseClick(save, Qt::LeftButton);
    // One card, so the toast uses the singular.
    ASSERT_TRUE(test::waitUntilQt([&] { return toast().startsWith(u"Singles saved: 1 card in Singles-"_s); }, 5000))
        << toast().toStdString();
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            // The button is fetched again on each try, because the header may replace it when the
            // count changes.
            return compact->header()->saveSingles()
                && compact->header()->saveSingles()->text() == u"Save singles (0)"_s;
        },
        3000));
    EXPECT_FALSE(compact->header()->saveSingles()->isEnabled());
    std::shared_ptr<Binder> binder = singlesBinder(state);
    ASSERT_NE(binder, nullptr);
    EXPECT_EQ(binder->cost(), 40.0);
    // The sold price given in the dialog was saved with the card, not just shown in the band.
    EXPECT_EQ(binder->soldCount(), 1);

    // Singles off: the band and the button go.
    QTest::mouseClick(shown(u"scan-singles"_s), Qt::LeftButton);
    // The second tap turns singles off straight away, with no dialog to answer.
    ASSERT_TRUE(test::waitUntilQt([&] { return !state.singles->singlesOn(); }, 3000));
    // Waited for on its own, because the layout may follow the change of state a little later.
    ASSERT_TRUE(test::waitUntilQt(
        [&] { return compact->singlesBand() == nullptr && compact->header()->saveSingles() == nullptr; }, 3000));
}

}  // namespace
}  // namespace tandrel
