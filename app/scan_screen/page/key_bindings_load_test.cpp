// The scanner page takes the user's keys from the data folder when it starts.
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/scan_screen/page/scanner_page_test_stores.h"

#include "app/camera/testing/fake_timing.h"
#include "app/platform/core/clock.h"
#include "app/scan_screen/page/scanner_page_test_engine.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

QCoro::Task<std::optional<QString>> folder(QString path)
{
    co_return path;
}

struct Page {
    explicit Page(const QString &data)
    {
        const auto dataDir = [data] { return folder(data); };
        calendar = std::make_unique<ScanCalendar>(dataDir, &clock);
        auto journal = std::make_unique<SessionJournal>(dataDir, [this] { return clock.nowMs(); });
        state = std::make_unique<ScannerPageState>(engine, std::move(journal), *calendar, clock);
        stores = std::make_unique<test::PageStores>(data);
        stores->give(*state);
        state->keepCamera = false;
        state->cameraEnv.timers = &timers;
        state->cameraEnv.dataDir = data;
    }
    ~Page()
    {
        state->_disposeScreen();
        test::run(state->journal().drained());
        test::run(calendar->saved());
    }
    FakeClock clock;
    test::FakeTimers timers {clock};
    test::NullScanEngine engine;
    std::unique_ptr<ScanCalendar> calendar;
    std::unique_ptr<test::PageStores> stores;
    std::unique_ptr<ScannerPageState> state;
};

TEST(ScannerPageKeys, StartingThePagePublishesTheFilesKeys)
{
    test::TempDir dir;
    QDir().mkpath(dir.path() + u"/carddata"_s);
    {
        QFile file(dir.path() + u"/key_bindings.json"_s);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"foil":{"key":107},"misread":{"key":51}})");
    }
    desktop_shortcuts::keyBindings().set(desktop_shortcuts::defaultBindings());
    int told = 0;
    const int listener = desktop_shortcuts::keyBindings().addListener([&told](const KeyBindings &) { ++told; });

    Page page(dir.path());
    page.state->_initScreen();
    QCoreApplication::processEvents();

    EXPECT_EQ(told, 1);
    EXPECT_EQ(desktop_shortcuts::shortcutLabel(ScanAction::foil), u"K"_s);
    EXPECT_EQ(desktop_shortcuts::shortcutLabel(ScanAction::misread), u"M"_s);  // a digit is fixed
    EXPECT_EQ(desktop_shortcuts::withKey(u"Choose game"_s, ScanAction::gameSelect), u"Choose game (G)"_s);
    desktop_shortcuts::keyBindings().removeListener(listener);
    desktop_shortcuts::keyBindings().set(desktop_shortcuts::defaultBindings());
}

}  // namespace
}  // namespace tandrel
