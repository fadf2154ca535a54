// Applying a changed streaming settings record on the scanner page, over a host that records what the
// page was asked to do.
#include "app/stage/scan_app_stream_settings.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Checks the order of effects when a settings record is applied, using a fake page whose hooks
// append a line to steps instead of acting. The fake also plays the page's state: pricing is what
// the hooks read and replace, and visible and ripping are set by a test before the call. A test
// applies a record and compares steps with the expected list, so a missing, extra or misplaced
// effect fails it. The hooks capture this, so an Applied has to stay where it was built.
struct Applied {
    StreamPricing pricing;
    bool visible = false;
    bool ripping = false;
    QStringList steps;
    std::unique_ptr<ScanAppStreamSettings> settings;

    Applied()
    {
        ScanAppStreamSettings::Host h;
        h.pricing = [this] { return pricing; };
        h.setPricing = [this](const StreamPricing &p) {
            pricing = p;
            steps << u"set"_s;
        };
        h.log = [this](const QString &line) { steps << u"log "_s + line; };
        h.applyGlobalHotkeys = [this](bool on) { steps << (on ? u"hotkeys on"_s : u"hotkeys off"_s); };
        h.visible = [this] { return visible; };
        h.releaseCam = [this] { steps << u"release camera"_s; };
        h.initCam = [this] { steps << u"open camera"_s; };
        h.ripping = [this] { return ripping; };
        h.stopStreamRip = [this] { steps << u"stop rip"_s; };
        // With no server the push to the stage is skipped, so it leaves no step to expect.
        h.server = [] { return nullptr; };
        h.mounted = [] { return true; };
        h.rebuild = [this] { steps << u"rebuild"_s; };
        h.write = [this](StreamPricing p) -> QCoro::Task<void> {
            steps << u"write "_s + QString::fromStdString(p.toJson().dump());
            // The step is recorded when write is called, and the task comes from an inner lambda
            // without captures, so the coroutine never depends on a closure that may be gone.
            return []() -> QCoro::Task<void> { co_return; }();
        };
        settings = std::make_unique<ScanAppStreamSettings>(std::move(h));
    }
};

TEST(StreamSettingsApply, EachChangeRunsItsStepsInOrderThenRebuildsAndWrites)
{
    // Visibility decides the two camera cases: the same keepCamera change releases the camera on a
    // hidden tab and does nothing to it on a visible one.
    const struct {
        const char *name;
        StreamPricing::Changes change;
        bool visible;
        bool ripping;
        QStringList before;  // the steps before the rebuild and the write
    } cases[] = {
        {"lighter scanning on", {.scanEveryMs = 75}, true, false,
            {u"log lighter scanning on: at most one frame every 75 ms"_s, u"set"_s}},
        {"lighter scanning to 90", {.scanEveryMs = 90}, true, false,
            {u"log lighter scanning on: at most one frame every 90 ms"_s, u"set"_s}},
        {"hot keys", {.globalHotkeys = true}, true, false, {u"set"_s, u"hotkeys on"_s}},
        {"camera let go on another tab", {.keepCamera = false}, false, false, {u"set"_s, u"release camera"_s}},
        {"camera kept while the tab shows", {.keepCamera = false}, true, false, {u"set"_s}},
        {"ripping off during a rip", {.ripButton = false}, true, true, {u"set"_s, u"stop rip"_s}},
        {"ripping off without a rip", {.ripButton = false}, true, false, {u"set"_s}},
        {"markup", {.mode = MarkupMode::flat, .value = 2.0}, true, false, {u"set"_s}},
    };
    for (const auto &c : cases) {
        Applied page;
        // On beforehand, so that the cases setting ripButton to false are real changes.
        page.pricing.ripButton = true;
        // The 90 case starts from 75, to show that moving between two intervals logs the "on" line
        // again with the new number; the others start from 0.
        page.pricing.scanEveryMs = c.name == std::string("lighter scanning to 90") ? 75 : 0;
        page.visible = c.visible;
        page.ripping = c.ripping;
        const StreamPricing next = page.pricing.copyWith(c.change);
        test::run(page.settings->_setStreamPricing(next));
        QStringList expected = c.before;
        // These two end every case, because the fake page is mounted and the write is
        // unconditional.
        expected << u"rebuild"_s << u"write "_s + QString::fromStdString(next.toJson().dump());
        EXPECT_EQ(page.steps, expected) << c.name;
        EXPECT_EQ(page.pricing, next) << c.name;
    }

    // Off again, and the camera opened again on another tab once it is kept again.
    Applied page;
    page.pricing.scanEveryMs = 75;
    page.pricing.keepCamera = false;
    // Going from 75 to 0 takes the "off" wording, and the camera opens because visible starts out
    // false.
    test::run(page.settings->_setStreamPricing(page.pricing.copyWith({.keepCamera = true, .scanEveryMs = 0})));
    EXPECT_EQ(page.steps.mid(0, 3),
        QStringList({u"log lighter scanning off: every camera frame is read"_s, u"set"_s, u"open camera"_s}));
}

TEST(StreamSettingsApply, AMissingHookIsRefusedAtConstruction)
{
    // A default Host has only empty functions, so the constructor throws before any hook could be
    // called.
    ScanAppStreamSettings::Host empty;
    EXPECT_THROW(ScanAppStreamSettings {empty}, std::invalid_argument);
}

}  // namespace
}  // namespace tandrel
