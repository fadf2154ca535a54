// A game packs store in a private folder, installing from the stand-in data service that serves the
// game-pack fixtures; the log lines are captured.
#pragma once

#include "app/binders/csv/lone_asks.h"
#include "app/model/card/finish_truth.h"
#include "app/packs/install/game_packs.h"
#include "tests/support/data_service_fixture.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>

namespace tandrel::test {

class GamePacksServiceTest : public DataServiceTest {
protected:
    static void SetUpTestSuite() { startService({.root = QString::fromUtf8(TANDREL_PACK_FIXTURES)}); }
    void SetUp() override
    {
        DataServiceTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        for (const char *pack : {"pokemon", "onepiece", "onepiecejp"}) {
            FinishTruth::forget(QString::fromLatin1(pack));
        }
        LoneAsks::instance().restore(nlohmann::ordered_json::parse(R"({"bundled": null, "device": {}, "pruned": {}})"));
    }
    void TearDown() override
    {
        // Background sheet and finish-lane fetches end before the store goes.
        EXPECT_TRUE(test::waitUntil([this] { return packs.backgroundFetches() == 0; })) << log();
        DataServiceTest::TearDown();
    }
    qsizetype count(const QString &pattern) const
    {
        const QRegularExpression re(pattern);
        return std::count_if(lines.begin(), lines.end(), [&re](const QString &l) { return re.match(l).hasMatch(); });
    }
    std::string log() const { return lines.join(u'\n').toStdString(); }
    QString file(const QString &name) const { return dir.file(name); }
    QStringList tmpFiles() const { return QDir(dir.path()).entryList({QStringLiteral("*.tmp")}, QDir::Files); }

    test::TempDir dir;
    GamePacks packs {{.gamesDir = dir.path()}};
};

}  // namespace tandrel::test
