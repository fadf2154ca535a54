// A binder page over a real store in a temporary data folder, for the UI tests that build the page
// on a plain root widget: the log captured, the price cache cleared, the store loaded and its saves
// counted.
#pragma once

#include "app/binders/ops/binder_prices.h"
#include "app/binders/store/binder_store.h"
#include "app/tray/request_overlay.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace tandrel::binder_page_test {

inline QCoro::Task<std::optional<QString>> binderPageFolder(QString folder)
{
    co_return folder;
}

class BinderPageFixture : public ::testing::Test {
protected:
    // The root the pages are built on, shown at `rootSize`.
    explicit BinderPageFixture(QSize rootSize)
        : rootSize_(rootSize)
    {
    }

    void SetUp() override
    {
        qputenv("TANDREL_DATA", data.path().toUtf8());
        test::captureLog(log);
        BinderPrices::resetForTest();
        // A followed share's page mounts its request cart, as in the program.
        binder_request::install(RequestOverlay::panel());
        store = std::make_unique<BinderStore>(dataDir());
        ASSERT_TRUE(test::run(store->load()));
        store->addSaveListener([this] { ++saves; });
        root.resize(rootSize_);
        root.show();
    }
    void TearDown() override
    {
        // A test may end on what a save wrote first (a binder's file) while the rest of that save is
        // still to run; the store must see it end, or it resumes into freed memory in the next test.
        if (store)
            test::run(store->save());
        BinderPrices::resetForTest();
        RequestOverlay::_resetForTest();
        binder_request::install({});
        test::stopCapturingLog();
        qunsetenv("TANDREL_DATA");
    }
    // The test's data folder, as a store asks for it.
    std::function<QCoro::Task<std::optional<QString>>()> dataDir() const
    {
        const QString folder = data.path();
        // Not a coroutine lambda: GCC 12 destroys such a lambda's captures when its coroutine ends.
        return [folder] { return binderPageFolder(folder); };
    }

    test::TempDir data;
    QStringList log;
    std::unique_ptr<BinderStore> store;
    int saves = 0;
    QWidget root;

private:
    QSize rootSize_;
};

}  // namespace tandrel::binder_page_test
