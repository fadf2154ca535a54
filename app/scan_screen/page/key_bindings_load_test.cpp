// The scanner page takes the user's keys from the data folder when it starts.
#include "app/scan_screen/page/scanner_page_state.h"

#include "app/platform/core/clock.h"
#include "app/scan_screen/page/scanner_page_test_engine.h"
#include "tests/support/scanner_page_fixture.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

class ScannerPageKeys : public test::ScannerPageFixture {
protected:
    ScannerPageKeys()
        : test::ScannerPageFixture({.captureLog = false, .cardDataFolder = false})
    {
    }
    // The page as the program starts it, after the test has written its files.
    void startPage()
    {
        buildPage(engine);
        state->cameraEnv.dataDir = dir.path();
        initPage(false);
    }
    test::NullScanEngine engine;
};

TEST_F(ScannerPageKeys, StartingThePagePublishesTheFilesKeys)
{
    QDir().mkpath(dir.path() + u"/carddata"_s);
    {
        QFile file(dir.path() + u"/key_bindings.json"_s);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"foil":{"key":107},"misread":{"key":51}})");
    }
    desktop_shortcuts::keyBindings().set(desktop_shortcuts::defaultBindings());
    int told = 0;
    const int listener = desktop_shortcuts::keyBindings().addListener([&told](const KeyBindings &) { ++told; });

    startPage();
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
