// A game packs store in a private folder, installing from the stand-in data service that serves the
// game-pack fixtures; the log lines are captured.
#pragma once

#include "app/diag/diag.h"
#include "app/market/lone_asks.h"
#include "app/model/service_settings.h"
#include "app/packs/game_packs.h"
#include "app/readers/finish_truth.h"
#include "tests/support/test_support.h"
#include "tools/dataservice/dataservice_client.h"

#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>

namespace tandrel::test {

// One data service is shared by the whole suite, while the folder, store and captured lines are
// new for each test. State kept outside the fixture has to be cleared in SetUp, or one test would
// see what another left behind.
class GamePacksServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        service = new test::DataService({.root = QString::fromUtf8(TANDREL_PACK_FIXTURES)});
        // The address must be in the environment before the settings are reloaded, or they would
        // not pick it up.
        qputenv("TANDREL_DATA_SERVICE", service->baseAddress().toUtf8());
        service_settings::reloadForTest();
    }
    static void TearDownTestSuite()
    {
        delete service;
        service = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(service->isRunning()) << qPrintable(service->error());
        service->reset();
        Diag::resetForTest();
        // Keeps the text after the first "| ", so "x | game pack" is stored as "game pack" and
        // patterns needn't match the prefix.
        Diag::setDebugSink(
            [this](const QString &text) { lines.append(text.mid(text.indexOf(QStringLiteral("| ")) + 2).trimmed()); });
        for (const char *pack : {"pokemon", "onepiece", "onepiecejp"}) {
            FinishTruth::forget(QString::fromLatin1(pack));
        }
        LoneAsks::instance().restore(nlohmann::ordered_json::parse(R"({"bundled": null, "device": {}, "pruned": {}})"));
    }
    void TearDown() override
    {
        // Background sheet and finish-lane fetches must end before the store goes.
        test::waitUntil([] { return false; }, 300);
        // The sink holds this fixture's pointer, so it is removed before lines is destroyed.
        Diag::setDebugSink({});
    }
    qsizetype count(const QString &pattern) const
    {
        const QRegularExpression re(pattern);
        return std::count_if(lines.begin(), lines.end(), [&re](const QString &l) { return re.match(l).hasMatch(); });
    }
    std::string log() const { return lines.join(u'\n').toStdString(); }
    QString file(const QString &name) const { return dir.file(name); }
    QStringList tmpFiles() const { return QDir(dir.path()).entryList({QStringLiteral("*.tmp")}, QDir::Files); }

    static inline test::DataService *service = nullptr;
    test::TempDir dir;
    // Declared after dir, so the folder exists when the store is built and outlives it.
    GamePacks packs {{.gamesDir = dir.path()}};
    QStringList lines;
};

}  // namespace tandrel::test
