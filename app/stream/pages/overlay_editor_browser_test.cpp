// The stage layout editor and its guided tour in a real headless Chromium against the overlay server:
// boxes dragged and resized with the pointer, snapping with and without Alt, the output size, saving
// and its refusal, presets and the unsaved-edits question, the panel remembered in local storage, and
// the tour's steps, skips, arrangements and save step. What the page sends is checked at the server and
// in the saved stage_layout.json. Screenshots go to the screenshots folder.
#include "app/stream/server/widget_server.h"
#include "tests/browser/chromium_tab.h"
#include "tests/support/test_support.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using Json = nlohmann::ordered_json;
using Tab = test::ChromiumTab;

// Notes every td-saved event the editor fires; the type of each socket message, as the page's own
// handler gets it (this listener is added first, so it runs first in the same dispatch); and each
// answer to the tour's question once the page has acted on it (a turn after its body is read, when
// the promise callbacks that read it have run).
const QString kEvents = uR"JS(
window.tdSavedEvents = [];
document.addEventListener('td-saved', function (e) { window.tdSavedEvents.push(e.detail); });
window.tdMessages = [];
window.tdTourAnswers = 0;
(function () {
  var Real = window.WebSocket;
  window.WebSocket = function (url, protocols) {
    var s = protocols ? new Real(url, protocols) : new Real(url);
    s.addEventListener('message', function (e) {
      try { window.tdMessages.push(JSON.parse(e.data).type); } catch (x) { window.tdMessages.push(null); }
    });
    return s;
  };
  window.WebSocket.prototype = Real.prototype;
  var json = Response.prototype.json;
  Response.prototype.json = function () {
    var read = json.call(this);
    if (/\/stage\/tour$/.test(this.url))
      read.then(function () { setTimeout(function () { ++window.tdTourAnswers; }, 0); }, function () {});
    return read;
  };
})();
)JS"_s;
// How many socket messages of `type` the page has had.
QString messagesOf(const char *type)
{
    // Returns a JavaScript expression, not a number, so a caller can evaluate it for a count or
    // join it into a longer wait condition. The preset test does both.
    return u"window.tdMessages.filter(function (t) { return t === '%1'; }).length"_s.arg(QLatin1String(type));
}

// GoogleTest builds a new fixture for each test, so the folder, the server and the tour flags
// start fresh. Tests set server state and `due` before opening a page, then compare three views of
// the result: the page, the server's memory and the saved files.
class StageEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip or a failed assertion in SetUp keeps the test body from running, so the tests can
        // take a started server for granted.
        if (QStandardPaths::findExecutable(u"chromium"_s).isEmpty())
            GTEST_SKIP() << "chromium is not installed (scripts/setup installs it)";
        ASSERT_TRUE(data.isValid());
        const QString dir = data.path();
        // The hook holds its own copy of the folder path and takes the layout by value, so both
        // outlive the call that started the coroutine. It has written the file by the time it
        // finishes.
        server.onLayout = [dir](StageLayout l) -> QCoro::Task<void> {
            stage::writeStageLayout(dir, l);
            co_return;
        };
        server.onPresets = [dir](StagePresets p) -> QCoro::Task<void> {
            stage::writeStagePresets(dir, p);
            co_return;
        };
        // Reads the flag at the moment it is asked, so a page opened after tourSeen has run gets
        // false, while an earlier page got true.
        server.tourDue = [this] { return due; };
        server.tourSeen = [this]() -> QCoro::Task<void> {
            // Counting the calls, rather than setting a flag, lets the tests tell one report from
            // two.
            ++seen;
            due = false;
            co_return;
        };
        // Port 0 lets the system pick a free port, so both addresses below can be built only once
        // the server has started.
        ASSERT_TRUE(server.start(0));
        base = server.origin();
        // The same server by its other name: a page of that origin is refused every write (403).
        other = u"http://localhost:"_s + QString::number(server.port());
    }
    // Reads a file under the folder's carddata directory. A file that cannot be opened gives a
    // JSON null, and text that does not parse gives a discarded value instead of an exception, so
    // a caller can poll while the file is missing or incomplete.
    Json saved(const QString &name)
    {
        QFile f(data.path() + u"/carddata/"_s + name);
        if (!f.open(QIODevice::ReadOnly))
            return nullptr;
        return Json::parse(f.readAll().toStdString(), nullptr, false);
    }
    // Polls for up to 10 seconds until the file parses and `check` accepts it. An older version of
    // the file just fails the check and is read again. The check runs on parsed, non-null JSON,
    // but the keys it indexes must exist.
    bool savedAs(const QString &name, const std::function<bool(const Json &)> &check)
    {
        // qWaitFor keeps the Qt event loop turning between tries, which the server needs because
        // it runs in this same process.
        return QTest::qWaitFor(
            [&] {
                const Json j = saved(name);
                return !j.is_discarded() && !j.is_null() && check(j);
            },
            10000);
    }
    // Opens the page with the event recorder in place and waits until the stage object and its 11
    // layer rows exist, so no test acts on a half-built panel. The default window size matters:
    // the pixel sums in the tests count on a canvas 1010 wide and 720 high.
    bool openEditor(Tab &tab, const QString &origin, int width = 1280, int height = 720)
    {
        return tab.open(origin + u"/stage?edit"_s, width, height, kEvents)
            && tab.wait(u"!!window.tdStage && document.querySelectorAll('#layers .layer').length === 11"_s);
    }
    // Reads one side of a widget's box as the page holds it, saved or not, as a fraction of the
    // canvas. Anything but a number becomes -1, which makes the comparison fail instead of
    // throwing.
    double box(Tab &tab, const QString &id, const char *field)
    {
        const Json v = tab.eval(u"window.tdStage.layout().widgets['%1'].%2"_s.arg(id, QString::fromLatin1(field)));
        return v.is_number() ? v.get<double>() : -1;
    }
    // Setting a value from script fires no event, so the change event is sent by hand. Dumping the
    // value as JSON quotes and escapes it, which keeps a name with quotation marks in it a single
    // string literal.
    void choose(Tab &tab, const QString &id, const QString &value)
    {
        tab.eval(
            u"(function () { var e = document.getElementById('%1'); e.value = %2; e.dispatchEvent(new Event('change', {bubbles: true})); })()"_s
                .arg(id, QString::fromStdString(Json(value.toStdString()).dump())));
    }
    QString status(Tab &tab) { return tab.text(u"document.getElementById('status').textContent"_s); }
    // Gives the tour step now on show, or 0 when there is no tour card. It looks once and does not
    // wait; atStep is the one to use after a click.
    int step(Tab &tab)
    {
        const Json v = tab.eval(
            u"document.getElementById('tt-card') ? Number(document.getElementById('tt-card').dataset.step) : 0"_s);
        return v.is_number() ? v.get<int>() : 0;
    }
    bool atStep(Tab &tab, int n)
    {
        return tab.wait(
            u"!!document.getElementById('tt-card') && document.getElementById('tt-card').dataset.step === '%1'"_s.arg(
                n));
    }
    // Returns without waiting for the next card, so callers follow it with atStep or a wait for
    // the card to go.
    void mainButton(Tab &tab) { tab.eval(u"document.querySelector('#tt-card .tt-main').click()"_s); }

    // Declared before the server so that it is destroyed after it: the folder the save hooks write
    // to outlasts the server holding those hooks.
    QTemporaryDir data;
    WidgetServer server;
    QString base, other;
    // Off by default, so the tests that are not about the tour open the editor without a card over
    // it.
    bool due = false;
    int seen = 0;
};

TEST_F(StageEditor, BoxesMoveAndResizeWithinTheCanvasAndSnapUnlessAltIsHeld)
{
    Tab tab;
    ASSERT_TRUE(openEditor(tab, base));
    EXPECT_EQ(tab.text(u"document.getElementById('status').textContent"_s),
        u"Drag a widget to move it; drag any edge or corner to resize. Close this page\u2019s ?edit view when you are done — the live stage shows no panel."_s);
    EXPECT_EQ(tab.text(u"document.querySelector('#layers .layer label').textContent"_s), u" Movers ticker"_s);
    EXPECT_EQ(tab.eval(u"document.querySelector('#layers .layer button.up').disabled"_s), true);

    // The price box's left handle dragged past its right side: 0.04 wide, its right side where it was.
    ASSERT_TRUE(tab.drag(tab.centre(u"#f-price .hd.l"_s), tab.centre(u"#f-price .hd.l"_s) + QPointF(600, 0)));
    // The pull of 600 pixels is about 0.59 of the canvas, far more than the box is wide, so the
    // width stops at its minimum. The right side stays at 0.93 + 0.04 = 0.97.
    EXPECT_NEAR(box(tab, u"price"_s, "w"), 0.04, 1e-9);
    EXPECT_NEAR(box(tab, u"price"_s, "x"), 0.93, 1e-9);
    // The tally dragged far right stops at the canvas edge.
    ASSERT_TRUE(tab.drag(
        tab.centre(u"#f-tally .fname"_s) + QPointF(40, 10), tab.centre(u"#f-tally .fname"_s) + QPointF(640, 10)));
    // At x = 0.66 a box 0.34 wide ends exactly at 1. The drag is level, so y must not change.
    EXPECT_NEAR(box(tab, u"tally"_s, "x"), 0.66, 1e-9);
    EXPECT_NEAR(box(tab, u"tally"_s, "y"), 0.75, 1e-9);
    EXPECT_EQ(status(tab), u"Unsaved changes."_s);

    // The card's middle dropped 5 screen pixels from the canvas middle: on it, unless Alt is held.
    const double canvasWidth
        = tab.eval(u"document.getElementById('canvas').getBoundingClientRect().width"_s).get<double>();
    // Checked because the sums below, and the camera test's, turn pixels into fractions with this
    // width.
    EXPECT_NEAR(canvasWidth, 1010, 0.5);
    // The card starts at x = 0.03 and is 0.58 wide, so its middle is at 0.32. Moving it by 0.18 of
    // 1010 pixels plus 5 is 186.8 pixels, which leaves it 5 pixels beyond the canvas middle, close
    // enough to snap.
    const QPointF toMiddle((0.5 - 0.32) * canvasWidth + 5, 0);
    // The last argument, 1, holds Alt. The card then lands where it was dropped, at about 0.215,
    // and not at the snapped 0.21; the tolerance of 1e-6 tells the two apart.
    ASSERT_TRUE(tab.drag(tab.centre(u"#f-card"_s), tab.centre(u"#f-card"_s) + toMiddle, 8, 1));
    EXPECT_NEAR(box(tab, u"card"_s, "x"), 0.03 + toMiddle.x() / canvasWidth, 1e-6);
    // Alt is held on the way back too, so that no snap on the way can shift the starting point of
    // the next drag.
    ASSERT_TRUE(tab.drag(tab.centre(u"#f-card"_s), tab.centre(u"#f-card"_s) - toMiddle, 8, 1));
    EXPECT_NEAR(box(tab, u"card"_s, "x"), 0.03, 1e-6);
    // The same move without Alt, and with the button left down: x snaps to 0.5 - 0.58 / 2 = 0.21.
    // The guides last as long as the drag, so they must be counted and photographed before the
    // release below.
    ASSERT_TRUE(tab.drag(tab.centre(u"#f-card"_s), tab.centre(u"#f-card"_s) + toMiddle, 8, 0, false));
    EXPECT_NEAR(box(tab, u"card"_s, "x"), 0.21, 1e-9);
    EXPECT_GE(tab.eval(u"document.querySelectorAll('#frames .guide').length"_s).get<int>(), 1);
    tab.shot(u"stage-editor-guides"_s);
    ASSERT_TRUE(tab.mouse("mouseReleased", tab.centre(u"#f-card"_s)));
    EXPECT_EQ(tab.eval(u"document.querySelectorAll('#frames .guide').length"_s), 0);

    // A layer one step forward keeps the keyboard on its button.
    tab.eval(u"document.querySelector('#layers .layer[data-id=\"card\"] button.up').click()"_s);
    EXPECT_EQ(tab.text(u"document.activeElement.title"_s), u"Move Current card forward"_s);
    tab.eval(u"document.querySelector('#layers .layer[data-id=\"rip\"] input[data-row=\"pulledMarkup\"]').click()"_s);

    tab.eval(u"document.getElementById('save').click()"_s);
    ASSERT_TRUE(tab.wait(u"document.getElementById('status').textContent === 'Saved.'"_s));
    // Exactly one event, carrying true: the save was reported once and as a success.
    EXPECT_EQ(tab.eval(u"window.tdSavedEvents"_s), Json::array({true}));
    ASSERT_TRUE(savedAs(u"stage_layout.json"_s, [](const Json &j) {
        return std::abs(j["widgets"]["card"]["x"].get<double>() - 0.21) < 1e-9
            && std::abs(j["widgets"]["price"]["w"].get<double>() - 0.04) < 1e-9;
    }));
    const Json file = saved(u"stage_layout.json"_s);
    // The row just ticked appears between its neighbours, not at the end of the list.
    EXPECT_EQ(file["ripItems"], Json::parse(R"(["cost","pulled","pulledMarkup","profit","pack"])"));
    const Json order = file["order"];
    // A later place in the order is nearer the front, so one step forward has put the card after
    // the price.
    EXPECT_LT(std::find(order.begin(), order.end(), "price") - order.begin(),
        std::find(order.begin(), order.end(), "card") - order.begin());
    EXPECT_NEAR(server.layout.box(u"tally").x, 0.66, 1e-9);

    // Saved and idle on the live stage: a layout switched from the scanner shows at once.
    test::run(server.applyStageLayout(
        StageLayout::fromJson(Json::parse(R"({"background":"green","widgets":{"card":{"x":0.1}}})"))));
    ASSERT_TRUE(tab.wait(u"window.tdStage.layout().background === 'green'"_s));
    EXPECT_NEAR(box(tab, u"card"_s, "x"), 0.1, 1e-9);
    EXPECT_EQ(tab.text(u"document.getElementById('background').value"_s), u"green"_s);
}

TEST_F(StageEditor, TheCameraKeepsItsPictureShapeWhileResized)
{
    // Set before the page opens. 1600 x 1200 is 1.33 to 1, and the wait below for a shape above
    // 1.3 shows the page has received it.
    server.cameraSize = QSize(1600, 1200);
    Tab tab;
    ASSERT_TRUE(openEditor(tab, base));
    ASSERT_TRUE(tab.wait(u"window.tdStage.camAspect() > 1.3"_s));
    // 4:3 in a 1010 x 720 canvas hugs the default box (1 x 0.62) to 0.62 high and 0.62 * 720 * 4 / 3 / 1010 wide.
    const double w0 = 0.62 * 720 * 4 / 3 / 1010;
    // The box is refitted after the camera's shape arrives, hence the wait. The width comes to
    // 595.2 / 1010, about 0.5893. It is written with 12 digits because rounding to the default six
    // could use up half of the 1e-6 tolerance.
    ASSERT_TRUE(tab.wait(u"Math.abs(window.tdStage.layout().widgets.camera.w - %1) < 1e-6"_s.arg(w0, 0, 'g', 12)));
    // One scale for both sides, the larger of the two the handle asks; the corner or side opposite stays.
    for (const auto &[handle, by] :
        {std::pair {"br", QPointF(-101, -30)}, std::pair {"r", QPointF(50.5, 0)}, std::pair {"tl", QPointF(40, 30)}}) {
        // Read anew each time round, because every drag starts from the box the one before it
        // left.
        const double x = box(tab, u"camera"_s, "x"), y = box(tab, u"camera"_s, "y"), w = box(tab, u"camera"_s, "w"),
                     h = box(tab, u"camera"_s, "h");
        const QString sides = QString::fromLatin1(handle);
        const double dx = by.x() / 1010, dy = by.y() / 720;
        // A right handle widens the box by dx and a left handle narrows it by dx. A handle with no
        // say in a direction gives 0, so the other direction decides.
        const double sx = sides.contains(u'r') ? (w + dx) / w : sides.contains(u'l') ? (w - dx) / w : 0;
        const double sy = sides.contains(u'b') ? (h + dy) / h : sides.contains(u't') ? (h - dy) / h : 0;
        // For the first drag, dx = -0.1 asks for a scale of about 0.830 and dy = -30 / 720 asks
        // for 0.933, so 0.933 is used for both sides. The right handle alone has sy = 0 and scales
        // by sx. The last drag, 40 by 30, is itself 4:3, so both directions ask for the same
        // scale.
        const double k = std::max(sx, sy);
        const QString selector = u"#f-camera .hd."_s + sides;
        // Alt is held, since a snap would move the box off the computed size.
        ASSERT_TRUE(tab.drag(tab.centre(selector), tab.centre(selector) + by, 8, 1));
        EXPECT_NEAR(box(tab, u"camera"_s, "w"), w * k, 1e-6) << handle;
        EXPECT_NEAR(box(tab, u"camera"_s, "h"), h * k, 1e-6) << handle;
        // With a left handle the right side x + w stays put, so x has to move by whatever the
        // width lost or gained. The top handles treat y in the same way below.
        EXPECT_NEAR(box(tab, u"camera"_s, "x"), sides.contains(u'l') ? x + w - w * k : x, 1e-6) << handle;
        EXPECT_NEAR(box(tab, u"camera"_s, "y"), sides.contains(u't') ? y + h - h * k : y, 1e-6) << handle;
    }
}

TEST_F(StageEditor, OutputSizeRefusedSavesPresetsAndTheHiddenPanel)
{
    server.presets = StagePresets::fromJson(
        Json::parse(R"({"active":"Wide","presets":[{"name":"Wide","layout":{"background":"green"}}]})"));
    Tab tab;
    {
        ASSERT_TRUE(openEditor(tab, base));
        // Two entries: the live stage, whose value is the empty string, and the one preset.
        ASSERT_TRUE(tab.wait(u"document.getElementById('working').options.length === 2"_s));
        EXPECT_EQ(tab.text(u"document.getElementById('working').options[1].textContent"_s), u"Wide — on stage"_s);
        EXPECT_EQ(tab.text(u"document.getElementById('sizeNote').textContent"_s),
            u"The stage fills whatever size the window or OBS source is."_s);
        choose(tab, u"outSize"_s, u"1080x1920"_s);
        EXPECT_EQ(tab.text(u"document.getElementById('sizeNote').textContent"_s),
            u"Set the OBS Browser Source to 1080 × 1920."_s);
        choose(tab, u"outSize"_s, u"custom"_s);
        // Choosing custom keeps the size already set and fills the fields from it.
        EXPECT_EQ(tab.text(u"document.getElementById('customW').value"_s), u"1080"_s);
        tab.eval(
            u"(function () { var w = document.getElementById('customW'); w.value = '300'; w.dispatchEvent(new Event('input')); })()"_s);
        // A width of 300 is not taken, so the layout keeps its last accepted size while the field
        // shows the typed number.
        EXPECT_EQ(tab.eval(u"window.tdStage.layout().size"_s), Json::parse(R"({"w":1080,"h":1920})"));
        tab.eval(
            u"(function () { var w = document.getElementById('customW'); w.value = '1280.4'; w.dispatchEvent(new Event('input')); })()"_s);
        // 1280.4 is rounded to a whole pixel, and the height is left alone.
        EXPECT_EQ(tab.eval(u"window.tdStage.layout().size"_s), Json::parse(R"({"w":1280,"h":1920})"));
        EXPECT_EQ(tab.text(u"document.getElementById('outSize').value"_s), u"custom"_s);
        EXPECT_EQ(tab.eval(u"getComputedStyle(document.getElementById('area')).backgroundColor"_s), "rgb(36, 37, 45)");

        // Declining the unsaved-edits question keeps the edits and the menu entry.
        tab.answerDialogs(Json::parse(R"([{"accept": false}, {"accept": true}])"));
        // The answers queued above are used in order: this first choice meets the refusal, and the
        // same choice further down meets the acceptance.
        choose(tab, u"working"_s, u"Wide"_s);
        EXPECT_EQ(tab.text(u"document.getElementById('working').value"_s), QString());
        EXPECT_EQ(tab.eval(u"window.tdStage.layout().size.w"_s), 1280);
        EXPECT_EQ(tab.events()["dialogs"][0]["message"], "Discard your unsaved changes?");
        // Accepting works on the preset; a layout pushed meanwhile leaves it alone.
        choose(tab, u"working"_s, u"Wide"_s);
        EXPECT_EQ(status(tab), u"Working on the preset “Wide”. The stage is unchanged until you show it."_s);
        EXPECT_EQ(tab.eval(u"window.tdStage.layout().background"_s), "green");
        EXPECT_EQ(tab.text(u"document.getElementById('save').textContent"_s), u"Save preset"_s);
        // Counted before the push so that the wait below needs one more message. Without it, the
        // check that the background is still green could pass merely because the new layout had
        // not arrived yet.
        const int layouts = tab.eval(messagesOf("layout")).get<int>();
        test::run(server.applyStageLayout(StageLayout::fromJson(Json::parse(R"({"background":"transparent"})"))));
        // The page keeps its work whatever the pushed layout says, once its handler has had it.
        ASSERT_TRUE(tab.wait(messagesOf("layout") + u" > "_s + QString::number(layouts)));
        EXPECT_EQ(tab.eval(u"window.tdStage.layout().background"_s), "green");
        choose(tab, u"background"_s, u"color"_s);
        tab.eval(u"document.getElementById('save').click()"_s);
        ASSERT_TRUE(tab.wait(u"document.getElementById('status').textContent === 'Saved to the preset “Wide”.'"_s));
        ASSERT_TRUE(savedAs(
            u"stage_presets.json"_s, [](const Json &j) { return j["presets"][0]["layout"]["background"] == "color"; }));
        EXPECT_EQ(server.layout.background, u"color"_s) << "Wide is on the stage, so saving it changes the stage";

        // Saved under an existing name (after the question) and shown on the stage.
        (void)tab.events();
        // Reading the events just above clears the dialog accepted earlier, so exactly two are
        // counted below. The typed name has spaces round it and a small w, yet it matches Wide:
        // spaces and case are ignored, and the existing spelling is kept.
        tab.answerDialogs(Json::parse(R"([{"accept": true, "text": " wide "}, {"accept": true}])"));
        tab.eval(u"document.getElementById('saveNew').click()"_s);
        ASSERT_TRUE(tab.wait(u"document.getElementById('status').textContent === 'Saved as the preset “Wide”.'"_s));
        const Json asked = tab.events()["dialogs"];
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_EQ(asked[0]["message"], "Name for the new preset");
        EXPECT_EQ(asked[1]["message"], "Replace the preset “Wide”?");
        tab.eval(u"document.getElementById('showOnStage').click()"_s);
        ASSERT_TRUE(tab.wait(u"document.getElementById('status').textContent === '“Wide” is on the stage.'"_s));
        EXPECT_EQ(server.presets.active, u"Wide"_s);

        // The preset deleted from the scanner: back to the live stage.
        test::run(server.setStagePresets(StagePresets {}));
        // Removing the presets at the server takes away the one being worked on. The page must
        // then fall back to the live stage, and its save button goes back to saving the layout.
        ASSERT_TRUE(tab.wait(
            u"document.getElementById('status').textContent === 'That preset is gone — back to the live stage.'"_s));
        EXPECT_EQ(tab.text(u"document.getElementById('save').textContent"_s), u"Save layout"_s);

        tab.eval(u"document.getElementById('panelTab').click()"_s);
        EXPECT_EQ(tab.text(u"document.getElementById('panelTab').textContent"_s), u"‹ Layout panel"_s);
        // With the panel hidden the stage area takes the full 1280 pixels of the window.
        EXPECT_NEAR(
            tab.eval(u"document.getElementById('area').getBoundingClientRect().width"_s).get<double>(), 1280, 0.5);
    }
    // The hidden panel survives a reload.
    ASSERT_TRUE(openEditor(tab, base));
    // The choice is kept under the page's origin in local storage, so it is checked by opening the
    // same address in the same tab.
    EXPECT_EQ(
        tab.eval(u"document.body.classList.contains('nopanel') && localStorage.getItem('tdPanelHidden') === '1'"_s),
        true);
    EXPECT_EQ(tab.text(u"document.getElementById('panelTab').textContent"_s), u"‹ Layout panel"_s);

    // A page the server refuses (another origin): "Not saved (403)." and the edits stay unsaved.
    Tab refused;
    ASSERT_TRUE(openEditor(refused, other));
    refused.eval(u"document.getElementById('panelTab').click()"_s);
    refused.eval(u"document.querySelector('#layers .layer[data-id=\"movers\"] input[type=checkbox]').click()"_s);
    refused.eval(u"document.getElementById('save').click()"_s);
    ASSERT_TRUE(refused.wait(u"document.getElementById('status').textContent === 'Not saved (403).'"_s));
    EXPECT_EQ(refused.eval(u"window.tdSavedEvents"_s), Json::array({false}));
    refused.answerDialogs(Json::parse(R"([{"accept": false}])"));
    // Choosing the live stage again would ask nothing if the edits counted as saved, so the single
    // dialog proves they did not. Declining it keeps them.
    refused.eval(
        u"(function () { var w = document.getElementById('working'); w.value = ''; w.dispatchEvent(new Event('change')); })()"_s);
    EXPECT_EQ(refused.events()["dialogs"].size(), 1u) << "the refused save left the edits unsaved";
    // The click turned the ticker on in the page alone; the server's copy and the file below must
    // both still have it off.
    EXPECT_FALSE(server.layout.box(u"movers").on);
    // The defaults cover a missing key, but value() throws on a null, so this relies on
    // stage_layout.json having been written earlier in the test.
    EXPECT_EQ(saved(u"stage_layout.json"_s)
                  .value("widgets", Json::object())
                  .value("movers", Json::object())
                  .value("on", false),
        false);
}

TEST_F(StageEditor, TheTourSkipsStepsWhoseBoxesAreOffAndStopsOnEscape)
{
    // Five boxes are switched off so that two steps have nothing to point at: the tour goes from 2
    // to 4 and from 4 to 6. A layout set beforehand also makes the stage count as already
    // arranged.
    server.layout = StageLayout::fromJson(Json::parse(
        R"({"widgets":{"camera":{"on":false},"card":{"on":false},"price":{"on":false},"tally":{"on":false},"recent":{"on":false}}})"));
    due = true;
    Tab tab;
    ASSERT_TRUE(openEditor(tab, base));
    ASSERT_TRUE(atStep(tab, 1));
    EXPECT_EQ(tab.text(u"document.querySelector('#tt-card h3').textContent"_s), u"Set up your first stage"_s);
    mainButton(tab);
    ASSERT_TRUE(atStep(tab, 2));
    EXPECT_EQ(tab.text(u"document.querySelector('#tt-card .tt-main').textContent"_s), u"Keep it as it is"_s);
    // Docked over the panel, 16 pixels from the window's right edge.
    EXPECT_NEAR(
        tab.eval(u"document.getElementById('tt-card').getBoundingClientRect().right"_s).get<double>(), 1280 - 16, 0.5);
    // An arranged (not fresh) stage: the shape sets the output size and moves no box.
    tab.eval(u"document.querySelector('.tt-choice[data-size=\"1080x1920\"]').click()"_s);
    EXPECT_EQ(tab.eval(u"window.tdStage.layout().size"_s), Json::parse(R"({"w":1080,"h":1920})"));
    EXPECT_NEAR(box(tab, u"card"_s, "x"), 0.03, 1e-9);
    EXPECT_NEAR(box(tab, u"card"_s, "w"), 0.58, 1e-9);
    mainButton(tab);
    ASSERT_TRUE(atStep(tab, 4));
    mainButton(tab);
    ASSERT_TRUE(atStep(tab, 6));
    ASSERT_TRUE(tab.key(u"Escape"_s));
    ASSERT_TRUE(
        tab.wait(u"!document.getElementById('tt-card') && document.querySelectorAll('.tt-block').length === 0"_s));
    // Leaving with Escape counts as having seen the tour, and is reported once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return seen == 1; }, 5000));
}

TEST_F(StageEditor, TheTourArrangesAFreshStageForEachShapeAndEndsWithTheOBSSteps)
{
    server.cameraSize = QSize(1920, 1080);
    due = true;
    Tab tab;
    ASSERT_TRUE(openEditor(tab, base));
    // The arrangements depend on the camera's shape, so the test waits until the page knows it is
    // 16:9, about 1.78, before choosing one.
    ASSERT_TRUE(tab.wait(u"window.tdStage.camAspect() > 1.7"_s));
    ASSERT_TRUE(atStep(tab, 1));
    tab.shot(u"stage-tour-1"_s);
    mainButton(tab);
    ASSERT_TRUE(atStep(tab, 2));
    tab.shot(u"stage-tour-2"_s);

    tab.eval(u"document.querySelector('.tt-choice[data-size=\"1080x1920\"]').click()"_s);
    EXPECT_EQ(tab.text(u"document.querySelector('#tt-card .tt-main').textContent"_s), u"Next"_s);
    EXPECT_EQ(tab.text(u"document.getElementById('outSize').value"_s), u"1080x1920"_s);
    EXPECT_NEAR(box(tab, u"camera"_s, "w"), 1.0, 1e-9);
    // At full width a 16:9 picture on a 1080 x 1920 stage is 607.5 high, and 607.5 / 1920 is about
    // 0.316, inside the tolerance round 0.32.
    EXPECT_NEAR(box(tab, u"camera"_s, "h"), 0.32, 0.005);
    EXPECT_NEAR(box(tab, u"camera"_s, "x"), 0.0, 1e-9);
    EXPECT_NEAR(box(tab, u"camera"_s, "y") + box(tab, u"camera"_s, "h") / 2, 0.31, 1e-9) << "centred in the top 62 %";
    EXPECT_NEAR(box(tab, u"card"_s, "y"), 0.64, 1e-9);

    // Choosing another shape arranges the boxes again: the first choice does not turn the fresh
    // stage into one to be left alone.
    tab.eval(u"document.querySelector('.tt-choice[data-size=\"1920x1080\"]').click()"_s);
    EXPECT_EQ(tab.eval(u"window.tdStage.layout().size"_s), Json::parse(R"({"w":1920,"h":1080})"));
    // Stage and camera are both 16:9 here, so the width and height are the same fraction.
    EXPECT_NEAR(box(tab, u"camera"_s, "w"), 0.66, 1e-6);
    EXPECT_NEAR(box(tab, u"camera"_s, "h"), 0.66, 1e-6);
    for (const QString &id : {u"card"_s, u"price"_s, u"tally"_s})
        EXPECT_NEAR(box(tab, id, "x"), 0.70, 1e-9) << id.toStdString();
    EXPECT_NEAR(box(tab, u"recent"_s, "y"), 0.74, 1e-9);
    EXPECT_NEAR(box(tab, u"recent"_s, "w"), 0.96, 1e-9);

    // Every box the tour points at is on, so unlike the test above no step is passed over.
    for (int n = 3; n <= 7; ++n) {
        mainButton(tab);
        ASSERT_TRUE(atStep(tab, n));
        tab.shot(u"stage-tour-"_s + QString::number(n));
    }
    // Step 7 has no main button of its own. The keyboard is put on the editor's save button, and a
    // successful save is what brings up step 8.
    EXPECT_EQ(tab.eval(u"document.activeElement === document.getElementById('save')"_s), true);
    EXPECT_EQ(tab.eval(u"document.querySelectorAll('#tt-card .tt-main').length"_s), 0);
    tab.eval(u"document.getElementById('save').click()"_s);
    ASSERT_TRUE(atStep(tab, 8));
    // The third line repeats the size chosen in step 2, so the instructions follow the layout just
    // saved.
    EXPECT_EQ(tab.text(u"document.querySelectorAll('#tt-card li')[2].textContent"_s),
        u"Set Width to 1920 and Height to 1080, then click OK."_s);
    EXPECT_EQ(tab.text(u"document.querySelector('#tt-card .tt-url').textContent"_s), base + u"/stage"_s);
    EXPECT_EQ(tab.eval(u"document.querySelectorAll('#tt-card .tt-skip').length"_s), 0);
    tab.shot(u"stage-tour-8"_s);
    ASSERT_TRUE(savedAs(u"stage_layout.json"_s, [](const Json &j) {
        return j["size"] == Json::parse(R"({"w":1920,"h":1080})")
            && std::abs(j["widgets"]["camera"]["w"].get<double>() - 0.66) < 1e-6;
    }));
    mainButton(tab);
    ASSERT_TRUE(tab.wait(u"!document.getElementById('tt-card')"_s));
    EXPECT_TRUE(QTest::qWaitFor([&] { return seen == 1; }, 5000));
}

TEST_F(StageEditor, AFailedSaveKeepsTheTourOnItsStepAndASkipIsRemembered)
{
    due = true;
    {
        Tab refused;
        // By this name the server still serves the page and says the tour is due; what it refuses
        // is the writes. The tour therefore runs as usual up to the save.
        ASSERT_TRUE(openEditor(refused, other));
        ASSERT_TRUE(atStep(refused, 1));
        for (int n = 2; n <= 7; ++n) {
            mainButton(refused);
            ASSERT_TRUE(atStep(refused, n));
        }
        refused.eval(u"document.getElementById('save').click()"_s);
        ASSERT_TRUE(refused.wait(
            u"document.querySelector('#tt-card .tt-status').textContent === 'That did not save. Check that Tandrel is open, then click it again.'"_s));
        EXPECT_EQ(step(refused), 7);
        EXPECT_EQ(refused.text(u"document.getElementById('status').textContent"_s), u"Not saved (403)."_s);
    }
    {
        Tab tab;
        ASSERT_TRUE(openEditor(tab, base));
        ASSERT_TRUE(atStep(tab, 1));
        tab.eval(u"document.querySelector('#tt-card .tt-skip').click()"_s);
        // Waiting here also makes sure `due` is false before the next page asks. The count of
        // exactly 1 shows that the first page, whose save failed, did not report the tour as seen.
        EXPECT_TRUE(QTest::qWaitFor([&] { return seen == 1; }, 5000));
    }
    Tab again;
    ASSERT_TRUE(openEditor(again, base));
    // The page has asked whether the tour is due and acted on the answer: a tour by itself would be on.
    ASSERT_TRUE(again.wait(u"window.tdTourAnswers === 1"_s));
    EXPECT_EQ(step(again), 0) << "seen: no tour by itself";
    // The button starts the tour whether or not it is due.
    again.eval(u"document.getElementById('tourBtn').click()"_s);
    ASSERT_TRUE(atStep(again, 1));
}

TEST_F(StageEditor, PresetNamesShowAsTextAndResetTallyResetsTheStage)
{
    // If this name were put into the page as markup, it would make an image that fails to load and
    // then sets tdRan. The test looks for both the variable and the image.
    const std::string hostile = "<img src=x onerror=\"window.tdRan=1\">";
    server.presets = StagePresets::fromJson(
        Json {{"active", hostile}, {"presets", Json::array({Json {{"name", hostile}, {"layout", Json::object()}}})}});
    // One scan is sent before the page opens, so the tally stands at 1 and the reset at the end
    // has something to clear.
    server.broadcast([] {
        ScanEvent e;
        e.key = u"m10-1"_s;
        e.name = u"Lightning Bolt"_s;
        e.price = u"$2.00"_s;
        e.priceValue = 2.0;
        return e;
    }());
    Tab tab;
    ASSERT_TRUE(openEditor(tab, base));
    ASSERT_TRUE(tab.wait(u"document.getElementById('working').options.length === 2"_s));
    EXPECT_EQ(tab.text(u"document.getElementById('working').options[1].textContent"_s).toStdString(),
        hostile + " — on stage");
    // Choosing the preset puts its name into the status line as well, a second place where it must
    // come out as plain text.
    choose(tab, u"working"_s, QString::fromStdString(server.presets.presets.value(0).name.toStdString()));
    EXPECT_EQ(status(tab).toStdString(),
        "Working on the preset “" + server.presets.presets.value(0).name.toStdString()
            + "”. The stage is unchanged until you show it.");
    // Markup that ran would do so on the page's own time, with no event the test sees: a time it would
    // have run in.
    QTest::qWait(300);
    EXPECT_EQ(tab.eval(u"window.tdRan === undefined && document.querySelectorAll('#panel img').length === 0"_s), true);

    EXPECT_EQ(server._stateMessage()["tally"]["count"], 1);
    tab.eval(u"document.getElementById('resetTally').click()"_s);
    ASSERT_TRUE(tab.wait(u"document.getElementById('status').textContent === 'Tally reset.'"_s));
    // Read from the server's own state, so the reset is shown to have reached the server and not
    // just the page.
    EXPECT_EQ(server._stateMessage()["tally"]["count"], 0);
}

}  // namespace
}  // namespace tandrel
