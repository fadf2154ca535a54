/*
 * Runs the language pack store against a fixture data service and a temporary folder, then checks
 * the miss texts on their own without either. The store tests install the small "ph" pack first
 * where they need one, then change what the service answers or what the manifest advertises. They
 * judge the outcome by four things: the files on disk, the loaded sets, the log lines and the
 * requests the service received. Expected sizes come from the fixture file itself, so the byte
 * counts follow when that file changes.
 */
#include "app/packs/updates/lang_packs.h"

#include "tests/support/data_service_fixture.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

const QString kRoot = QString::fromUtf8(TANDREL_DATASERVICE_FIXTURES) + u"/updates"_s;
// Must stay below kRoot: constants of one source file are initialized from top to bottom, and this
// one reads the path. The size on disk is what the store compares with an advertised count.
const qint64 kPhSize = QFileInfo(kRoot + u"/packs/index_ph.json"_s).size();

class LangPacksTest : public test::DataServiceTest {
protected:
    static void SetUpTestSuite() { startService({.root = kRoot}); }

    // Gives one entry per request for the path, so the list shows both how often it was fetched
    // and with which query. A fetch without a query adds an empty string, which differs from an
    // empty list, meaning no fetch.
    QStringList queriesOf(const QString &path)
    {
        QStringList out;
        const std::optional<Json> requests = service->requests();
        for (const Json &r : requests.value_or(Json::array())) {
            if (r["path"] == path.toStdString()) {
                out.append(QString::fromStdString(r["query"].get<std::string>()));
            }
        }
        return out;
    }

    // Declared before packs, because members are built in this order and packs needs the folder's
    // path; it is also destroyed after it.
    test::TempDir dir;
    LangPacks packs {dir.path()};
};

TEST_F(LangPacksTest, AnInstallStoresThePackAndItsSetsAndTheNextStartLoadsIt)
{
    int revisions = 0;
    QObject::connect(&packs, &LangPacks::revisionChanged, [&](int) { ++revisions; });
    QList<double> progress;
    ASSERT_TRUE(test::run(packs.install(u"ph"_s, std::nullopt, [&](double p) { progress.append(p); })));
    // One entry that is empty: the pack was fetched once, and without "?v=", as no advertised
    // count was passed.
    EXPECT_EQ(queriesOf(u"/packs/index_ph.json"_s), QStringList {u""_s});
    EXPECT_EQ(packs.sizeOf(u"ph"_s), kPhSize);
    EXPECT_EQ(packs.setsIn(u"ph"_s), (QSet<QString> {u"one"_s, u"mom"_s}));
    EXPECT_EQ(packs.revision(), 1);
    EXPECT_EQ(revisions, 1);
    EXPECT_FALSE(progress.isEmpty());
    // The log gives megabytes with one decimal, so a pack of a few kilobytes reads "0.0MB".
    EXPECT_TRUE(logged(u"lang pack ph installed: 3 printings, 0.0MB"_s));

    // A second store on the same folder stands for the next start: it shares nothing in memory
    // with the first, so what it knows comes from the file.
    LangPacks later(dir.path());
    test::run(later.loadInstalled());
    EXPECT_TRUE(logged(u"lang pack ph loaded: 3 printings, 2 sets"_s));
    ASSERT_TRUE(later.packOf(u"ph"_s));
    EXPECT_EQ((*later.packOf(u"ph"_s))["mom/9"]["name"], "Elesh Norn");
    EXPECT_TRUE(later.setsIn(u"ja"_s).isEmpty());
}

// Each case breaks the install at a different stage: the transfer, the check for an empty pack,
// and the decoding. All three must leave the same bytes, sets and revision behind.
TEST_F(LangPacksTest, AFailedInstallKeepsTheInstalledPack)
{
    ASSERT_TRUE(test::run(packs.install(u"ph"_s)));
    // Kept as bytes, so the comparison would also notice a file that was rewritten with the same
    // size.
    const QByteArray installed = test::readAll(packs.fileFor(u"ph"_s));
    struct Case {
        const char *name;
        Json rule;
        QString error;
    } cases[] = {
        {"404", {{"path", "/packs/index_ph.json"}, {"status", 404}, {"body", "gone"}}, u"HTTP 404"_s},
        {"empty object", {{"path", "/packs/index_ph.json"}, {"status", 200}, {"body", Json::object()}},
            u"empty pack"_s},
        {"a list", {{"path", "/packs/index_ph.json"}, {"status", 200}, {"body", Json::array({1})}},
            u"not a JSON object"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared each round, so that a line logged by an earlier case cannot satisfy this one.
        lines.clear();
        ASSERT_TRUE(service->setFaults(Json::array({c.rule})));
        EXPECT_FALSE(test::run(packs.install(u"ph"_s)));
        EXPECT_TRUE(logged(u"lang pack ph install error: "_s + c.error)) << qPrintable(lines.join(u'\n'));
        EXPECT_EQ(test::readAll(packs.fileFor(u"ph"_s)), installed);
        EXPECT_FALSE(QFileInfo::exists(packs.fileFor(u"ph"_s) + u".tmp"_s));
        EXPECT_EQ(packs.setsIn(u"ph"_s).size(), 2);
        // Still 1 from the first install; a failed one must not tell listeners that something
        // changed.
        EXPECT_EQ(packs.revision(), 1);
    }
    // A code outside the table is refused before it can become part of a file name or an address.
    EXPECT_FALSE(test::run(packs.install(u"../x"_s)));
    EXPECT_TRUE(logged(u"lang pack ../x install error: unknown language"_s));
}

TEST_F(LangPacksTest, RefreshFetchesOnlyInstalledPacksWhoseAdvertisedSizeChanged)
{
    // Not installed: never fetched by a refresh.
    EXPECT_TRUE(test::run(packs.refreshChanged(Json::parse(R"({"ja": {"bytes": 13296241}, "ph": {"bytes": 11448}})"))));
    // Both packs are advertised but neither file exists, so no request may go out.
    EXPECT_EQ(service->count(u"/packs/index_ph.json"_s), 0);
    // A "packs" member that is not an object means there is nothing to do, which counts as
    // success.
    EXPECT_TRUE(test::run(packs.refreshChanged(Json(5))));

    ASSERT_TRUE(test::run(packs.install(u"ph"_s)));
    service->clearRequests();
    // The steps depend on their order, since each one meets the note left by the one before.
    // "Written with .0" fetches and notes kPhSize + 100, "the same count again" is held back by
    // that note, and "a new count" gets past it and replaces it.
    struct Step {
        const char *name;
        Json packsMember;
        QStringList queries;  // of this step's fetches
        bool noteAfter;
    } steps[] = {
        {"same size", {{"ph", {{"bytes", kPhSize}}}}, {}, false},
        {"a fraction is no size", {{"ph", {{"bytes", kPhSize + 0.5}}}}, {}, false},
        {"zero is no size", {{"ph", {{"bytes", 0}}}}, {}, false},
        {"written with .0", {{"ph", {{"bytes", double(kPhSize + 100)}}}},
            {u"v="_s + QString::number(kPhSize + 100).rightJustified(6, u'0')}, true},
        {"the same count again", {{"ph", {{"bytes", kPhSize + 100}}}}, {}, true},
        {"a new count", {{"ph", {{"bytes", 13400000}}}}, {u"v=13400000"_s}, true},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.name);
        service->clearRequests();
        lines.clear();
        // True in each step: skipping a pack is a success, and so is a fetch whose file does not
        // have the advertised size, as long as the note could be written.
        EXPECT_TRUE(test::run(packs.refreshChanged(s.packsMember)));
        EXPECT_EQ(queriesOf(u"/packs/index_ph.json"_s), s.queries);
        EXPECT_EQ(QFileInfo::exists(dir.file(u"index_ph.advert"_s)), s.noteAfter);
    }
    EXPECT_EQ(test::readAll(dir.file(u"index_ph.advert"_s)), "13400000");
    EXPECT_TRUE(logged(u"lang pack ph: the manifest says 13400000 bytes, the file is "_s + QString::number(kPhSize)
        + u"; not fetched again for that count"_s));

    // A refresh that does not land answers false.
    ASSERT_TRUE(service->setFaults(Json::parse(R"([{"path": "/packs/index_ph.json", "status": 500}])")));
    // 99 matches neither the installed size nor the noted 13400000, so a fetch is tried and runs
    // into the 500.
    EXPECT_FALSE(test::run(packs.refreshChanged(Json::parse(R"({"ph": {"bytes": 99}})"))));

    // Removing the pack drops its note too.
    packs.remove(u"ph"_s);
    EXPECT_FALSE(QFileInfo::exists(packs.fileFor(u"ph"_s)));
    EXPECT_FALSE(QFileInfo::exists(dir.file(u"index_ph.advert"_s)));
    EXPECT_TRUE(packs.setsIn(u"ph"_s).isEmpty());
    EXPECT_TRUE(logged(u"lang pack ph removed"_s));
}

TEST_F(LangPacksTest, ConcurrentRefreshesShareOneRun)
{
    ASSERT_TRUE(test::run(packs.install(u"ph"_s)));
    service->clearRequests();
    // Seven bytes off the real size, so a fetch is certainly needed.
    const Json advert = {{"ph", {{"bytes", kPhSize + 7}}}};
    bool first = false;
    bool second = false;
    auto both = [&]() -> QCoro::Task<void> {
        // Both calls are made before either is awaited. A QCoro task runs from the call to its
        // first suspension, so the second call finds the first one's run in progress and joins it.
        auto a = packs.refreshChanged(advert);
        auto b = packs.refreshChanged(advert);
        first = co_await std::move(a);
        second = co_await std::move(b);
    };
    test::run(both());
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    EXPECT_EQ(service->count(u"/packs/index_ph.json"_s), 1);
}

TEST_F(LangPacksTest, AnUnreadablePackIsSetAsideAtStart)
{
    // JSON cut off in the middle, as a half-written file would be.
    ASSERT_TRUE(test::writeAll(packs.fileFor(u"ja"_s), "{\"neo/1\": "));
    test::run(packs.loadInstalled());
    EXPECT_FALSE(packs.packOf(u"ja"_s));
    EXPECT_FALSE(QFileInfo::exists(packs.fileFor(u"ja"_s)));
    EXPECT_TRUE(QFileInfo::exists(packs.fileFor(u"ja"_s) + u".corrupt"_s));
    EXPECT_TRUE(logged(u"lang pack ja quarantined as .corrupt"_s));
    // The renamed file no longer counts as installed.
    EXPECT_EQ(packs.sizeOf(u"ja"_s), 0);
}

TEST(LangPackTexts, SizeLabels)
{
    // 13296241 bytes go to the nearest megabyte, 11448 bytes up to the next kilobyte, and "ko" is
    // not in the table.
    EXPECT_EQ(lang_packs::langPackSizeLabel(u"ja"_s), u"13 MB"_s);
    EXPECT_EQ(lang_packs::langPackSizeLabel(u"ph"_s), u"12 KB"_s);
    EXPECT_EQ(lang_packs::langPackSizeLabel(u"ko"_s), u"a few MB"_s);
}

// Takes each row both ways: the trace is built from reason, key and code, then read back into the
// same three, and the coach line is made from what was read. The "sld" row covers a key without a
// number.
TEST(LangPackTexts, MissTracesReadBackAndCoach)
{
    struct Case {
        LangMiss reason;
        QString code;
        QString key;
        QString trace;
        QString coach;
    } cases[] = {
        {LangMiss::packMissing, u"ja"_s, u"neo/123"_s, u"neo/123 needs the Japanese pack"_s,
            u"Japanese card — get the Japanese pack (13 MB) to read it"_s},
        {LangMiss::noRow, u"ph"_s, u"one/7"_s, u"one/7 — no Phyrexian printing on file"_s,
            u"Phyrexian ONE 7 — no Phyrexian printing on file for that number"_s},
        {LangMiss::packStale, u"ja"_s, u"neo/123"_s, u"neo/123 — the Japanese pack predates this set"_s,
            u"Japanese NEO 123 — your Japanese pack predates this set."_s},
        {LangMiss::packStale, u"ja"_s, u"sld"_s, u"sld — the Japanese pack predates this set"_s,
            u"Japanese SLD — your Japanese pack predates this set."_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.trace.toStdString());
        EXPECT_EQ(lang_packs::langMissTrace(c.reason, c.key, c.code), c.trace);
        const auto read = lang_packs::langMissOf(c.trace);
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, (LangMissRead {c.reason, c.code, c.key}));
        EXPECT_EQ(lang_packs::langMissCoach(*read), c.coach);
    }
    // Three texts that must not be read as a miss: one with no key before the ending, one naming a
    // language outside the table, and one with no known ending.
    EXPECT_FALSE(lang_packs::langMissOf(u"— the Japanese pack predates this set"_s));
    EXPECT_FALSE(lang_packs::langMissOf(u"neo/1 — the Korean pack predates this set"_s));
    EXPECT_FALSE(lang_packs::langMissOf(u"neo/1 (404-all)"_s));
}

}  // namespace
}  // namespace tandrel
