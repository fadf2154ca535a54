/*
 * Tests how a card pack is offered, downloaded, announced and refreshed. The plain tests at the
 * top check texts, sizes, answers and progress steps without a data service. The PackInstallTest
 * cases run real installs against a local service, whose replies are changed through setFaults,
 * and read the outcome from the kPacksRefreshed counter, the cardLanesInstalled and pricesLanded
 * hooks, and the toasts of a fake screen. Those hooks, the counter and the Magic pack outlive a
 * single test, so the fixture resets or restores what it can and the tests compare the counter
 * with a value read beforehand.
 */
#include "app/packs/updates/pack_install_flow.h"

#include "app/diag/diag.h"
#include "app/diag/service_settings.h"
#include "app/model/card/finish_truth.h"
#include "app/packs/install/game_packs.h"
#include "tests/support/data_service_fixture.h"
#include "tests/support/fake_screen.h"
#include "tests/support/test_support.h"
#include "tools/cardgen/magic_pack_gen.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <deque>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

using namespace pack_install_flow;

// Answers the download questions from a queue and keeps what was asked.
class FakePrompts final : public PackInstallPrompts {
public:
    // Answers are used up from the front, one for each question asked.
    explicit FakePrompts(std::deque<bool> answers)
        : answers(std::move(answers))
    {
    }
    QCoro::Task<bool> askDownload(PackDownloadQuestion question) override
    {
        // Recorded before the answer is picked, so a question that gets no queued answer still
        // counts as asked.
        asked.push_back(std::move(question));
        // An empty queue stands for a dialog closed some other way.
        bool answer = false;
        // Calling front() on an empty deque is undefined, so the default false has to cover that
        // case.
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        co_return answer;
    }
    std::deque<bool> answers;
    std::vector<PackDownloadQuestion> asked;
};

TEST(PackDownloadQuestion, TitleBodyAndLearningLinePerGame)
{
    struct Case {
        QString game;
        QString title;
        QString body;
        // Optional rather than an empty string, because having no note at all is the expected
        // result for Magic.
        std::optional<QString> note;
    } cases[] = {
        {u"mtg"_s, u"Download Magic cards?"_s, u"About 31 MB — one time, kept on the PC."_s, std::nullopt},
        {u"lorcana"_s, u"Download Lorcana cards?"_s,
            u"About 0.9 MB — one time, kept on the PC. You can remove it later."_s,
            u"Lorcana scanning is still learning — some cards may scan slower or ask you to pick."_s},
        {u"fab"_s, u"Download Flesh & Blood cards?"_s,
            u"About 4.3 MB — one time, kept on the PC. You can remove it later."_s,
            u"Flesh & Blood scanning is still learning — some cards may scan slower or ask you to pick."_s},
        // A companion pack is not in the game table; it must not be named after Magic.
        {u"pokemonjp"_s, u"Download Japanese Pokémon cards?"_s,
            u"About 6.5 MB — one time, kept on the PC. You can remove it later."_s,
            u"Japanese Pokémon scanning is still learning — some cards may scan slower or ask you to pick."_s},
        {u"newgame"_s, u"Download newgame cards?"_s,
            u"About a few MB — one time, kept on the PC. You can remove it later."_s,
            u"newgame scanning is still learning — some cards may scan slower or ask you to pick."_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.game.toStdString());
        const PackDownloadQuestion q = downloadQuestion(c.game);
        EXPECT_EQ(q.title, c.title);
        EXPECT_EQ(q.body, c.body);
        EXPECT_EQ(q.note, c.note);
        EXPECT_EQ(q.cancelLabel, u"Cancel"_s);
        EXPECT_EQ(q.confirmLabel, u"Download"_s);
    }
}

// Keys must match exactly: "mtg" has a size and "MTG" has none. A game without a size can still be
// offered; the newgame case above expects the wording "About a few MB" for it.
TEST(PackDownloadQuestion, SizeTableCoversElevenGamesOnly)
{
    const char *const sized[] = {"mtg", "lorcana", "yugioh", "pokemon", "onepiece", "gundam", "fab", "dbzmasters",
        "fusionworld", "riftbound", "pokemonjp"};
    for (const char *game : sized) {
        EXPECT_TRUE(gameDownloadSize(QString::fromLatin1(game))) << game;
    }
    EXPECT_EQ(gameDownloadSize(u"yugioh"_s), u"9 MB"_s);
    // Covers an empty key, wrong case, a companion pack without a size of its own, and a key that
    // names no listed game.
    for (const QString &game : {u""_s, u"MTG"_s, u"onepiecejp"_s, u"slab"_s}) {
        EXPECT_FALSE(gameDownloadSize(game)) << game.toStdString();
    }
}

TEST(PackDownloadQuestion, OnlyDownloadConfirms)
{
    struct Case {
        const char *name;
        std::deque<bool> answers;
        bool expected;
    } cases[] = {
        {"Download", {true}, true},
        {"Cancel", {false}, false},
        {"dismissed", {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each case, so that asked starts empty. The answers are copied out of
        // the const case, and the constructor moves only that copy.
        auto prompts = std::make_shared<FakePrompts>(c.answers);
        EXPECT_EQ(test::run(confirmPackDownload(prompts, u"gundam"_s)), c.expected);
        // Fatal on purpose: the next line would read past the end if nothing had been asked.
        ASSERT_EQ(prompts->asked.size(), 1U);
        EXPECT_EQ(prompts->asked[0].title, u"Download Gundam cards?"_s);
    }
    // With no prompts object there is nobody to ask, and that has to count as a refusal, not as
    // consent.
    EXPECT_FALSE(test::run(confirmPackDownload(nullptr, u"gundam"_s)));
}

// The step is the number of whole tenths, and the line shows ten times the step: 0.47 gives step 4
// and "40%". Values above 1 stay at step 10, while negative values and NaN give -1 and a line
// without a percentage. The 0.3 case catches rounding trouble: dividing 0.3 by 0.1 in doubles
// yields slightly less than 3, which would truncate to 2.
TEST(PackDownloadLines, StepAndCoachLine)
{
    struct Case {
        double progress;
        int step;
        QString line;
    } cases[] = {
        {0.0, 0, u"Downloading Lorcana cards — 0%"_s},
        {0.0999, 0, u"Downloading Lorcana cards — 0%"_s},
        {0.1, 1, u"Downloading Lorcana cards — 10%"_s},
        {0.47, 4, u"Downloading Lorcana cards — 40%"_s},
        {0.3, 3, u"Downloading Lorcana cards — 30%"_s},
        {0.999, 9, u"Downloading Lorcana cards — 90%"_s},
        {1.0, 10, u"Downloading Lorcana cards — 100%"_s},
        {1.7, 10, u"Downloading Lorcana cards — 100%"_s},
        {-1.0, -1, u"Downloading Lorcana cards…"_s},
        {-0.0001, -1, u"Downloading Lorcana cards…"_s},
        {std::nan(""), -1, u"Downloading Lorcana cards…"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.progress);
        EXPECT_EQ(packDownloadStep(c.progress), c.step);
        EXPECT_EQ(packDownloadCoachLine(u"Lorcana"_s, c.progress), c.line);
    }
    EXPECT_EQ(packDownloadStartLine(u"One Piece"_s), u"Downloading One Piece cards now"_s);
}

// Installs routed to the Magic pack and the game packs, against the stand-in data service serving
// the game-pack fixtures and, beside them, a Magic pack.
class PackInstallTest : public test::DataServiceTest {
protected:
    // Runs once for the whole suite, so the tests share one served folder. They vary the replies
    // through faults and leave the files alone.
    static void SetUpTestSuite()
    {
        serveFolder([](const test::TempDir &root) {
            // The game-pack fixtures, copied so that the Magic pack can sit beside them.
            copyTree(QString::fromUtf8(TANDREL_PACK_FIXTURES), root.path());
            QDir().mkpath(root.file(u"magic"_s));
            cardgen::MagicPackSpec spec;
            // This version also appears in the file name below, in the entry added by
            // manifestWithMagic() and in the packVersion check of the routing test; change them
            // together.
            spec.version = 7;
            cardgen::writeMagicPack(root.file(u"magic/mtg_index_v7.json"_s), spec, {}, nullptr);
        });
    }
    static void copyTree(const QString &from, const QString &to)
    {
        // QFile::copy does not create missing folders, so the target must exist before the first
        // file is copied.
        QDir().mkpath(to);
        const QDir dir(from);
        for (const QString &name : dir.entryList(QDir::Files)) {
            QFile::copy(dir.filePath(name), to + u'/' + name);
        }
        // Without NoDotAndDotDot the listing would include "." and "..", and the recursion would
        // never end.
        for (const QString &name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            copyTree(dir.filePath(name), to + u'/' + name);
        }
    }
    // Returns the fixture manifest with a Magic entry added. It is sent as a reply body by the one
    // case that needs it and never written to the served folder, so the other cases still see a
    // manifest that offers no Magic.
    static QByteArray manifestWithMagic()
    {
        Json manifest = Json::parse(test::readAll(QString::fromUtf8(TANDREL_PACK_FIXTURES) + u"/manifest.json"_s));
        manifest["mtg_index"] = Json::parse(R"({"path": "magic/mtg_index_v7.json", "version": 7})");
        return QByteArray::fromStdString(manifest.dump());
    }
    void SetUp() override
    {
        // Points the data folder at a temporary one before anything else is set up; the routing
        // test later finds the installed Magic pack beneath it.
        qputenv("TANDREL_DATA", data.path().toUtf8());
        DataServiceTest::SetUp();
        // A fatal failure inside the base SetUp only leaves that function, so it has to be checked
        // here before going on.
        if (HasFatalFailure()) {
            return;
        }
        // The Magic pack is one instance for the process, so a pack loaded by an earlier test
        // would otherwise still be there.
        MagicPack::instance().resetForTest();
        FinishTruth::forget(u"pokemon"_s);
        // The hook is a global that captures this fixture, so TearDown must empty it before the
        // fixture is destroyed.
        cardLanesInstalled = [this](const QString &game) { told.append(game); };
    }
    void TearDown() override
    {
        // Background sheet and finish-lane fetches end before the store goes.
        EXPECT_TRUE(test::waitUntil([this] { return packs.backgroundFetches() == 0; })) << log();
        cardLanesInstalled = {};
        // A test may have replaced this global with a lambda over its own locals; the copy kept at
        // construction goes back in.
        pricesLanded = keptPricesLanded;
        DataServiceTest::TearDown();
        MagicPack::instance().resetForTest();
        qunsetenv("TANDREL_DATA");
        qunsetenv("TANDREL_DATA_SERVICE");
        // Comes after the variables are removed, so that the settings are not loaded again from
        // this test's environment.
        service_settings::reloadForTest();
    }
    std::string log() const { return lines.join(u'\n').toStdString(); }

    test::TempDir data;
    test::TempDir games;
    // Must stay below games, whose path it uses: members are built in declaration order and
    // destroyed in reverse, so the folder also outlives the packs.
    GamePacks packs {{.gamesDir = games.path()}};
    QStringList told;
    // Copied while the fixture is being constructed, which is before a test body can replace the
    // hook.
    const std::function<void(ScreenContext &)> keptPricesLanded = pricesLanded;
};

// The cases run in order on the same GamePacks. Pokémon is installed by the first case and fails
// in the second, yet must still be loaded at the end, so a failed download may not drop a pack
// that was already there.
TEST_F(PackInstallTest, RoutesEachGameAndAnnouncesOnlySuccess)
{
    struct Case {
        const char *name;
        QString game;
        Json faults;
        bool installed;
        QString failedLine;  // what the screen shows when the install failed
    } cases[] = {
        {"pack game", u"pokemon"_s, Json::array(), true, {}},
        {"pack game, pack missing", u"pokemon"_s,
            Json::parse(R"([{"path": "/games/pokemon/index_en.json", "status": 404}])"), false,
            u"Couldn't download Pokémon — check the connection"_s},
        {"pack game, download cut short", u"onepiece"_s,
            Json::parse(R"([{"path": "/games/onepiece/index_en.json", "cut_body_at": 40}])"), false,
            u"Couldn't download One Piece — check the connection"_s},
        // The game-pack manifest offers no Magic pack yet.
        {"Magic not offered", u"mtg"_s, Json::array(), false, u"Magic isn't available to download yet"_s},
        {"Magic, manifest down", u"mtg"_s, Json::parse(R"([{"path": "/manifest.json", "status": 503}])"), false,
            u"Couldn't download Magic — check the connection"_s},
        {"Magic offered", u"mtg"_s,
            Json::array(
                {Json {{"path", "/manifest.json"}, {"status", 200}, {"body", Json::parse(manifestWithMagic())}}}),
            true, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MagicPack::instance().resetForTest();
        ASSERT_TRUE(service->setFaults(c.faults));
        told.clear();
        lines.clear();
        // The counter is never reset between tests or cases, so only the difference from this
        // reading means something.
        const int before = kPacksRefreshed.value();
        QList<double> progress;
        const bool ok = test::run(installPack(packs, c.game, [&progress](double p) { progress.append(p); }));
        EXPECT_EQ(ok, c.installed) << log();
        if (c.installed) {
            EXPECT_EQ(kPacksRefreshed.value(), before + 1);
            // Comparing the whole list also catches a hook that fires twice or names another game.
            EXPECT_EQ(told, QStringList {c.game});
            EXPECT_FALSE(progress.isEmpty());
        } else {
            EXPECT_EQ(kPacksRefreshed.value(), before);
            EXPECT_TRUE(told.isEmpty());
            // Two Magic cases pass the same arguments here and expect different texts, so the line
            // depends on what the last install left behind. Ask for it before starting another
            // install.
            EXPECT_EQ(packDownloadFailedLine(c.game, gameName(c.game)), c.failedLine);
        }
    }
    // The installs landed where each store keeps them.
    EXPECT_TRUE(packs.isLoaded(u"pokemon"_s));
    EXPECT_TRUE(QFile::exists(data.file(u"carddata/magic/mtg_index.json"_s)));
    EXPECT_EQ(MagicPack::instance().packVersion, 7);
}

TEST_F(PackInstallTest, ListenersHearEveryInstall)
{
    QList<int> heard;
    // The listener writes to a local list by reference, so it has to be removed before the test
    // returns. As heard ends up with just the two new values, adding a listener must not report
    // the current one.
    const int id = kPacksRefreshed.addListener([&heard](const int &value) { heard.append(value); });
    const int before = kPacksRefreshed.value();
    ASSERT_TRUE(test::run(installPack(packs, u"onepiece"_s)));
    // Installing again still counts: the scanner must reload the refreshed data.
    ASSERT_TRUE(test::run(installPack(packs, u"onepiece"_s)));
    kPacksRefreshed.removeListener(id);
    EXPECT_EQ(heard, (QList<int> {before + 1, before + 2}));
    // Without the price files' hook an install still succeeds.
    cardLanesInstalled = {};
    // Calling an empty std::function throws, so the install has to check the hook before using it.
    EXPECT_TRUE(test::run(installPack(packs, u"onepiecejp"_s)));
}

// Three refreshes in a row on one installed pack: nothing new, then a new pack with new prices,
// then new prices only with the screen gone. Each round builds on the versions the previous one
// left.
TEST_F(PackInstallTest, AnnouncedRefreshShowsWhatArrivesAndWhatArrived)
{
    // With 3 and 5 the first refresh finds nothing stale; the second round then offers pack
    // version 4 and price version 6.
    ASSERT_TRUE(test::run(packs.install(u"pokemon"_s, 3, 5)));
    int landings = 0;
    pricesLanded = [&landings](ScreenContext &) { ++landings; };
    auto screen = std::make_shared<test::FakeScreen>();

    // Nothing stale: no toast, no counter, no landing.
    int before = kPacksRefreshed.value();
    EXPECT_TRUE(test::run(refreshPacksAnnounced(packs, screen)).isEmpty());
    EXPECT_EQ(kPacksRefreshed.value(), before);
    EXPECT_TRUE(screen->toasts().isEmpty());
    // The hook must be empty once a refresh has ended, both here and after a refresh that
    // downloaded something.
    EXPECT_FALSE(packs.onRefreshStart);

    // A new pack with a new set and a new sheet.
    const Json pack = Json::parse(R"({"version": 4, "cards": {
        "SVI/001": [["", "Sproutling", "Scarlet & Violet", "https://img.example/svi1.png", 120, "pkm:svi-1", "A"]],
        "OBF/020": [["", "Cindercub", "Obsidian Flames", "https://img.example/obf20.png", 75, "pkm:obf-20", "D"]],
        "OBF/021": [["", "Ashling", "Obsidian Flames", "https://img.example/obf21.png", 60, "pkm:obf-21", "D"]]}})");
    const Json sheet = Json::parse(R"({"version": 6, "asof": 1700086400, "prices": {"pkm:svi-1": 140}})");
    Json manifest = Json::parse(test::readAll(QString::fromUtf8(TANDREL_PACK_FIXTURES) + u"/manifest.json"_s));
    manifest["games"]["pokemon"] = Json::parse(R"({"version": 4, "count": 4, "prices": {"version": 6}})");
    // These faults are ordinary 200 replies that stand in for the served files. The versions
    // inside the pack and the sheet agree with those in the manifest.
    ASSERT_TRUE(service->setFaults(Json::array({
        {{"path", "/manifest.json"}, {"status", 200}, {"body", manifest}},
        {{"path", "/games/pokemon/index_en.json"}, {"status", 200}, {"body", pack}},
        {{"path", "/games/pokemon/prices_en.json"}, {"status", 200}, {"body", sheet}},
    })));
    before = kPacksRefreshed.value();
    EXPECT_EQ(test::run(refreshPacksAnnounced(packs, screen)), QStringList {u"pokemon"_s}) << log();
    EXPECT_EQ(kPacksRefreshed.value(), before + 1);
    // Fatal because the next lines index both toasts. The first announces the download, the second
    // names the set that was not there before.
    ASSERT_EQ(screen->toasts().size(), 2);
    EXPECT_EQ(screen->toasts()[0], u"New Pokémon cards — downloading now"_s);
    EXPECT_TRUE(screen->toasts()[1].contains(u"Obsidian Flames"_s)) << screen->toasts()[1].toStdString();
    EXPECT_EQ(landings, 1);
    EXPECT_FALSE(packs.onRefreshStart);

    // A screen that went away hears nothing, but the scanner still learns of the new data.
    manifest["games"]["pokemon"]["prices"]["version"] = 7;
    // Only the price version moves, from 6 to 7, while the pack stays at 4, so this round supplies
    // no new index file.
    Json sheet7 = sheet;
    sheet7["version"] = 7;
    ASSERT_TRUE(service->setFaults(Json::array({
        {{"path", "/manifest.json"}, {"status", 200}, {"body", manifest}},
        {{"path", "/games/pokemon/prices_en.json"}, {"status", 200}, {"body", sheet7}},
    })));
    screen->isMounted = false;
    before = kPacksRefreshed.value();
    EXPECT_EQ(test::run(refreshPacksAnnounced(packs, screen)), QStringList {u"pokemon"_s}) << log();
    EXPECT_EQ(kPacksRefreshed.value(), before + 1);
    // Both totals are unchanged from the round before: no third toast and no second landing,
    // although the counter above went up.
    EXPECT_EQ(screen->toasts().size(), 2);
    EXPECT_EQ(landings, 1);
}

}  // namespace
}  // namespace tandrel
