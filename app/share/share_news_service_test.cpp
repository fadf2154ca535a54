// Share news against the stand-in service: stopped and changed shares, the applied time and what it
// makes refresh, the daily and eightfold retry limits, unreadable news files, applications in turn,
// and the update poll that asks for news and hands it on.
#include "app/packs/install/check_ledger.h"
#include "app/packs/updates/updates.h"
#include "app/share/request_cart.h"
#include "app/share/share_news.h"
#include "app/share/share_service_fixture.h"
#include "app/share/shared_with_me.h"
#include "tests/support/qstring_print.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using Json = nlohmann::ordered_json;

// A day in milliseconds (24 * 60 * 60 * 1000). The tests move `now` by it because a failed try is
// due again only when a full day has passed: kT + kDay - 1 is still too early, kT + kDay is due.
constexpr qint64 kDay = 86400000;
// The `now` most news values here carry. Times are passed in and not read from a clock, so the
// applied time and a try's `at` can be compared as exact text.
constexpr qint64 kT = 1700000000000;
// Sixteen lower-case hex digits, the form an item's id needs to count; the same id in upper case
// or one digit shorter is ignored.
const QString kNewsId = u"0123456789abcdef"_s;
// Three stamps in the twelve-character form that news items need. A copy starts at kOld; kNew and
// kNewer stand for later edits by the sharer.
const QString kOld = u"aaaaaaaaaaa1"_s;
const QString kNew = u"bbbbbbbbbbb2"_s;
const QString kNewer = u"ccccccccccc3"_s;

// Runs ShareNews on a real SharedWithMeStore against the fixture's service. A test follows a
// share, changes what the service holds with sharerSets() or failFetches(), hands a news value to
// apply(), and then checks three results: how many fetches the service counted, what the two news
// files hold, and what the store's copy says. The share's content and the news value are set
// separately, so a test can make them disagree.
class ShareNewsTest : public test::ShareServiceTest {
protected:
    // The base class goes first, as `client` is taken from it, and the store comes before the news
    // object that is built on it.
    void SetUp() override
    {
        ShareServiceTest::SetUp();
        const QString data = followerDir.path();
        SharedWithMeStore::Config config;
        config.dataDir = [data]() -> QCoro::Task<std::optional<QString>> { co_return data; };
        config.client = client.get();
        // Read through `this` at each call, so a test that changes nowMs also changes the store's
        // time.
        config.now = [this] { return nowMs; };
        store = std::make_unique<SharedWithMeStore>(config);
        news = std::make_unique<ShareNews>(*store);
    }
    // The request cart is reached through a static call by share code, not through this store, so
    // each followed code is forgotten here to keep it out of later tests. This needs the store's
    // list and so runs before the base class shuts down.
    void TearDown() override
    {
        for (const SharedCopyPtr &copy : store->copies()) {
            RequestCart::_forget(copy->code);
        }
        ShareServiceTest::TearDown();
    }

    // A permanent share of this news id at stamp `stamp`, followed here; its code.
    QString followed(const QString &stamp = kOld)
    {
        const QString code = made(u"Live binder"_s);
        // The stamp is set before the pull, so the first fetched copy already carries it.
        sharerSets(code, stamp);
        // The tests compare news stamps with the copy's own, so a failed pull or a different stamp
        // would make their fetch counts meaningless.
        EXPECT_TRUE(test::run(store->pull(code)).ok());
        EXPECT_EQ(store->byCode(code)->newsT, stamp);
        return code;
    }
    // The sharer's content now carries `stamp`; `edited` also changes the rows, so the tag moves on.
    void sharerSets(const QString &code, const QString &stamp, bool edited = false)
    {
        // Sets the news id and stamp without touching the rows. Unless `edited` is set, a
        // conditional fetch can therefore still be answered as unchanged.
        const Json body {{"news", kNewsId.toStdString()}, {"news_t", stamp.toStdString()}};
        EXPECT_EQ(
            call("POST", u"/__control/share/"_s + code + u"/permanent"_s, QByteArray::fromStdString(body.dump())), 200);
        if (edited) {
            // The quantity grows with each edit (1, 2, ...), so no two edits of a test send the
            // same rows.
            const QByteArray payload = binder_share::encodeSharePayload(u"Edited"_s, u"mtg"_s, 1,
                {*SharedRow::fromJson(Json {{"id", "e"}, {"name", "E"}, {"qty", ++edits}})}, false);
            EXPECT_EQ(call("PUT", u"/__control/share/"_s + code + u"/payload"_s, payload), 200);
        }
    }
    // Makes each GET of this share answer 500, after `delayMs` if given. setFaults() takes the
    // whole list of rules, so this replaces earlier ones and an empty array lifts them.
    void failFetches(const QString &code, int delayMs = 0)
    {
        Json rule {{"path", (u"/share/"_s + code).toStdString()}, {"method", "GET"}, {"status", 500}};
        if (delayMs > 0) {
            rule["delay_ms"] = delayMs;
        }
        ASSERT_TRUE(service->setFaults(Json::array({rule}))) << qPrintable(service->error());
    }

    // A news value in the valid form. Tests of invalid values either pass a bad number here or
    // build the object by hand.
    static Json value(qint64 now, qint64 since, Json items)
    {
        return Json {{"v", 1}, {"now", now}, {"since", since}, {"items", std::move(items)}};
    }
    // An item is an array of id and stamp; the stamp "-" says that the share was stopped.
    static Json item(const QString &id, const QString &stamp)
    {
        return Json::array({id.toStdString(), stamp.toStdString()});
    }
    // Waits until the application has finished, so files, copies and fetch counts can be checked
    // on return.
    void apply(Json v) { test::run(news->apply(std::move(v))); }
    // News of one item for kNewsId. With `since` at 1, any applied time from 1 on covers the
    // period, so an unchanged stamp causes no fetch once something has been applied.
    void apply(qint64 now, const QString &stamp, qint64 since = 1)
    {
        apply(value(now, since, Json::array({item(kNewsId, stamp)})));
    }

    QString folder() const { return followerDir.file(u"carddata/shared_with_me"_s); }
    QString appliedFile() const { return folder() + u"/news_applied.txt"_s; }
    QString retryFile() const { return folder() + u"/news_retry.txt"_s; }
    // A missing file reads as empty, so tests can compare the text without checking for the file
    // first.
    QByteArray retryText() const { return QFile::exists(retryFile()) ? test::readAll(retryFile()) : QByteArray(); }
    // The try kept for `code`, as its JSON, or null.
    Json tryOf(const QString &code) const
    {
        // Parsing without exceptions gives a discarded value for bad or empty text. That is not an
        // object, so the answer is null and the comparison fails instead of the test throwing.
        const Json root = Json::parse(retryText().toStdString(), nullptr, false);
        return root.is_object() && root.contains(code.toStdString()) ? root[code.toStdString()] : Json();
    }
    // A running total that already includes the pull made by followed(), so tests compare it with
    // a count taken just before the step they check.
    int gets(const QString &code) { return service->count(u"/share/"_s + code); }

    // Declared before the store and the news object, so it is destroyed after them and the folder
    // is there as long as they are.
    test::TempDir followerDir;
    std::unique_ptr<SharedWithMeStore> store;
    std::unique_ptr<ShareNews> news;
    int edits = 0;
};

TEST_F(ShareNewsTest, AnInvalidNewsValueTouchesNoFileAndFetchesNothing)
{
    const QString code = followed();
    // Both files get known contents first, so a rejected value that still wrote the time or
    // rewrote the tries would show.
    ASSERT_TRUE(test::writeAll(appliedFile(), "5"));
    const QByteArray tries = R"({")" + code.toUtf8() + R"(":{"t":"*","n":1,"at":5}})";
    ASSERT_TRUE(test::writeAll(retryFile(), tries));
    const int before = gets(code);
    // Were one of the values holding this item accepted, the share would be marked stopped, which
    // makes `stopped` a sign of acceptance.
    const Json stopIt = Json::array({item(kNewsId, u"-"_s)});
    // Each entry breaks one rule: the version, a `now` that is zero, negative, text or too large
    // for a qint64, `items` of the wrong type, a missing `since`, or a value that is no object at
    // all.
    const struct {
        const char *what;
        Json value;
    } invalid[] = {
        {"version 2", Json {{"v", 2}, {"now", kT}, {"since", 1}, {"items", stopIt}}},
        {"now 0", value(0, 1, stopIt)},
        {"now below 0", value(-kT, 1, stopIt)},
        {"items an object", Json {{"v", 1}, {"now", kT}, {"since", 1}, {"items", Json::object()}}},
        {"no since", Json {{"v", 1}, {"now", kT}, {"items", stopIt}}},
        {"now as text", Json {{"v", 1}, {"now", "1700000000000"}, {"since", 1}, {"items", stopIt}}},
        {"now past every time", Json {{"v", 1}, {"now", 1.0e300}, {"since", 1}, {"items", stopIt}}},
        {"not an object", stopIt},
    };
    // The same copy and files serve all the entries, which works because a rejected value leaves
    // them untouched.
    for (const auto &c : invalid) {
        apply(c.value);
        EXPECT_EQ(test::readAll(appliedFile()), "5") << c.what;
        EXPECT_EQ(retryText(), tries) << c.what;
        EXPECT_FALSE(store->byCode(code)->stopped) << c.what;
        EXPECT_EQ(gets(code), before) << c.what;
    }
}

TEST_F(ShareNewsTest, AStoppedShareIsMarkedWithoutAFetchAndUpperCaseIdsAreIgnored)
{
    const QString code = followed();
    // An applied time equal to the news' `since` leaves no gap, so no refresh for an unknown
    // change can blur the fetch count.
    ASSERT_TRUE(test::writeAll(appliedFile(), "1"));
    const int before = gets(code);

    // An id in upper case and one of fifteen digits both miss the share, although each item says
    // stopped.
    apply(value(kT, 1, Json::array({item(kNewsId.toUpper(), u"-"_s), item(kNewsId.left(15), u"-"_s)})));
    EXPECT_FALSE(store->byCode(code)->stopped);
    // An open try for an edit, which the stop must drop: there is nothing left to fetch from a
    // stopped share.
    ASSERT_TRUE(test::writeAll(retryFile(), R"({")" + code.toUtf8() + R"(":{"t":"bbbbbbbbbbb2","n":3,"at":1}})"));

    apply(kT + 1, u"-"_s);
    EXPECT_TRUE(store->byCode(code)->stopped);
    // The mark must also be in the copy's own file, not just in memory, to survive a restart.
    EXPECT_EQ(Json::parse(test::readAll(folder() + u'/' + code + u".json"_s).toStdString())["stopped"], true);
    EXPECT_EQ(gets(code), before);
    EXPECT_FALSE(QFile::exists(retryFile()));
    EXPECT_EQ(test::readAll(appliedFile()), QByteArray::number(kT + 1));
}

TEST_F(ShareNewsTest, AnUnchangedStampRefreshesOnceOnlyWhenTheNewsCoversMoreThanWasApplied)
{
    const QString code = followed();
    // News tells of changes from `since` on. If the last applied time is earlier, changes in
    // between may have been missed, so even an unchanged stamp calls for one refresh.
    const qint64 since = kT - 1000;
    // The border is inclusive: applied at `since` leaves no gap, one millisecond less does. A
    // missing or unreadable time counts as nothing applied.
    const struct {
        const char *what;
        std::optional<QByteArray> applied;
        bool refreshes;
    } cases[] = {
        {"nothing applied yet", std::nullopt, true},
        {"applied before since", QByteArray::number(since - 1), true},
        {"unreadable applied time", QByteArray("soon"), true},
        {"applied at since", QByteArray::number(since), false},
        {"applied after since", QByteArray::number(since + 1), false},
    };
    for (const auto &c : cases) {
        // Each application writes kT, which is later than `since`; left in place, it would stop
        // the refresh the next case expects.
        QFile::remove(appliedFile());
        if (c.applied) {
            ASSERT_TRUE(test::writeAll(appliedFile(), *c.applied));
        }
        const int before = gets(code);
        // The stamp equals the copy's own, so a fetch can only come from the gap before `since`.
        apply(kT, kOld, since);
        EXPECT_EQ(gets(code), before + (c.refreshes ? 1 : 0)) << c.what;
        // The refresh answered (unchanged): nothing left to retry.
        EXPECT_FALSE(QFile::exists(retryFile())) << c.what;
        EXPECT_EQ(test::readAll(appliedFile()), QByteArray::number(kT)) << c.what;
    }

    // A refresh of unknown target that fails is kept as a "*" try and retried a day later; once the
    // news covers a period after that try, it is forgotten.
    QFile::remove(appliedFile());
    failFetches(code);
    apply(kT, kOld, since);
    // The news names no newer stamp to wait for, so the try is kept under "*" instead of a stamp.
    EXPECT_EQ(tryOf(code), Json::parse(R"({"t":"*","n":1,"at":1700000000000})"));
    const int before = gets(code);
    // The applied time is now kT and leaves no gap, so this fetch comes from the kept try, due
    // after exactly one day.
    apply(kT + kDay, kOld, since);
    EXPECT_EQ(gets(code), before + 1);
    EXPECT_EQ(tryOf(code)["n"], 2);
    // An hour after the second try nothing is due and the try stays as it is, but the applied time
    // moves on. The next step needs that: its `since` must not lie after the applied time, or a
    // new refresh would start.
    apply(kT + kDay + 3600000, kOld, since);
    EXPECT_EQ(tryOf(code), Json({{"t", "*"}, {"n", 2}, {"at", kT + kDay}}));
    // `since` is one millisecond after the try's `at`, so the try is dropped without another
    // fetch, even though its last fetch failed.
    apply(kT + 2 * kDay, kOld, kT + kDay + 1);
    EXPECT_EQ(gets(code), before + 1);
    EXPECT_FALSE(QFile::exists(retryFile()));
}

TEST_F(ShareNewsTest, AFailedRefreshWaitsADayAndStopsAfterEightTriesUntilANewerStamp)
{
    const QString code = followed();
    failFetches(code);
    // The expected total, raised by one before each check that expects a fetch and left alone
    // where none may happen.
    int fetched = gets(code);
    apply(kT, kNew);
    EXPECT_EQ(gets(code), ++fetched);
    // Compares the raw text, which fixes the order of the fields and the compact form as well as
    // the values.
    EXPECT_EQ(retryText(), R"({")" + code.toUtf8() + R"(":{"t":"bbbbbbbbbbb2","n":1,"at":1700000000000}})");

    // One millisecond short of a day: no fetch, and the kept try keeps its count and time.
    apply(kT + kDay - 1, kNew);
    EXPECT_EQ(gets(code), fetched);
    EXPECT_EQ(tryOf(code), Json::parse(R"({"t":"bbbbbbbbbbb2","n":1,"at":1700000000000})"));

    qint64 at = kT;
    // Tries two to eight, each exactly a day after the last, with the count and the time moving on
    // together.
    for (int n = 2; n <= 8; ++n) {
        at += kDay;
        apply(at, kNew);
        EXPECT_EQ(gets(code), ++fetched) << n;
        EXPECT_EQ(tryOf(code)["n"], n);
        EXPECT_EQ(tryOf(code)["at"], at);
    }
    // Waiting longer does not help after the eighth try. The entry stays in the file, since
    // dropping it would start the count again for the same stamp.
    apply(at + 30 * kDay, kNew);
    EXPECT_EQ(gets(code), fetched);
    EXPECT_EQ(tryOf(code)["n"], 8);

    // A newer edit starts over, and a refresh that brings its stamp ends the tries.
    apply(at + 31 * kDay, kNewer);
    EXPECT_EQ(gets(code), ++fetched);
    // A different stamp is fetched at once and counted from 1, without regard to the eight tries
    // spent on the earlier one.
    EXPECT_EQ(tryOf(code), Json({{"t", kNewer.toStdString()}, {"n", 1}, {"at", at + 31 * kDay}}));
    ASSERT_TRUE(service->setFaults(Json::array()));
    // The rows must change too, or the conditional fetch would be answered as unchanged and the
    // copy would keep its old stamp.
    sharerSets(code, kNewer, true);
    apply(at + 32 * kDay, kNewer);
    EXPECT_EQ(gets(code), ++fetched);
    EXPECT_EQ(store->byCode(code)->newsT, kNewer);
    EXPECT_EQ(store->byCode(code)->name, u"Edited"_s);
    EXPECT_FALSE(QFile::exists(retryFile()));
}

TEST_F(ShareNewsTest, ARefreshThatDoesNotBringTheStampIsAKeptTry)
{
    const QString code = followed();
    // The service says the content moved on, but the share still answers with what this PC has.
    apply(kT, kNew);
    // The fetch itself succeeded, yet the copy lacks the announced stamp, so it counts as a try
    // just like a failed one.
    EXPECT_EQ(store->byCode(code)->newsT, kOld);
    EXPECT_EQ(tryOf(code), Json({{"t", kNew.toStdString()}, {"n", 1}, {"at", kT}}));
    // A stop found while refreshing is no try either.
    ASSERT_TRUE(test::run(client->revoke(code)).ok());
    // A day later, so that the kept try is due and the refresh meets the revoked share. The news
    // item still carries an ordinary stamp, so the stop is learned from the fetch.
    apply(kT + kDay, kNew);
    EXPECT_TRUE(store->byCode(code)->stopped);
    EXPECT_FALSE(QFile::exists(retryFile()));
}

TEST_F(ShareNewsTest, WithoutFollowableCopiesOnlyTheAppliedTimeIsWritten)
{
    // This share is never given a news id, so its copy is a plain snapshot that news cannot refer
    // to.
    const QString snapshot = made(u"Snapshot"_s);
    ASSERT_TRUE(test::run(store->pull(snapshot)).ok());
    // A try for a code that is not followed. It would be cleared out if a followable copy existed;
    // here the retry file is left byte for byte as it was.
    const QByteArray tries = R"({"AAAAAAAA":{"t":"*","n":1,"at":5}})";
    ASSERT_TRUE(test::writeAll(retryFile(), tries));
    apply(kT, kNew);
    EXPECT_EQ(test::readAll(appliedFile()), QByteArray::number(kT));
    EXPECT_EQ(retryText(), tries);
}

TEST_F(ShareNewsTest, TheRetryFileKeepsOnlyWellFormedTriesOfShareCodes)
{
    const QString code = followed();
    // Text that is no JSON, and JSON that is no object, both read as no tries instead of failing.
    ASSERT_TRUE(test::writeAll(retryFile(), "{not json"));
    EXPECT_TRUE(test::run(store->newsTries()).empty());
    ASSERT_TRUE(test::writeAll(retryFile(), "[1,2]"));
    EXPECT_TRUE(test::run(store->newsTries()).empty());

    // The first key is the share's code in its dashed form and in lower case, which must be read
    // as the plain code. Each other entry has one flaw: a key that is no code, a stamp of
    // seventeen characters, a fractional count, a missing time, or a value that is no object.
    const QByteArray mixed = R"({
        ")"
        + binder_share::formatShareCode(code).toLower().toUtf8() + R"(": {"t": "bbbbbbbbbbb2", "n": 2, "at": 9},
        "not a code": {"t": "*", "n": 1, "at": 9},
        "BBBBBBBB": {"t": "0123456789abcdef0", "n": 1, "at": 9},
        "CCCCCCCC": {"t": "*", "n": 1.5, "at": 9},
        "DDDDDDDD": {"t": "*", "n": 1},
        "EEEEEEEE": [1, 2]
    })";
    ASSERT_TRUE(test::writeAll(retryFile(), mixed));
    const NewsTries read = test::run(store->newsTries());
    EXPECT_EQ(read, (NewsTries {{code, NewsTry {kNew, 2, 9}}}));

    // A try from the far past is due, however far.
    ASSERT_TRUE(test::writeAll(
        retryFile(), R"({")" + code.toUtf8() + R"(":{"t":"bbbbbbbbbbb2","n":1,"at":-9223372036854775808}})"));
    // The time just written is the lowest qint64, so a plain `now - at` would overflow; the try
    // must still count as due.
    failFetches(code);
    const int before = gets(code);
    apply(kT, kNew);
    EXPECT_EQ(gets(code), before + 1);
    // A count of 2 shows that the written try was read and continued, not replaced by a new one.
    EXPECT_EQ(tryOf(code), Json({{"t", kNew.toStdString()}, {"n", 2}, {"at", kT}}));
    ASSERT_TRUE(service->setFaults(Json::array()));

    // A try of a share no longer followed leaves the file with the next application.
    ASSERT_TRUE(test::writeAll(retryFile(), R"({"AAAAAAAA":{"t":"*","n":1,"at":5}})"));
    // The stamp is unchanged and the last application covers `since`, so nothing is fetched. The
    // foreign try is dropped, and with no tries left the file goes too.
    apply(kT, kOld, 1);
    EXPECT_FALSE(QFile::exists(retryFile()));
}

TEST_F(ShareNewsTest, OverlappingApplicationsRunInTurn)
{
    const QString code = followed();
    // The delay holds the first application in its fetch while the second is started.
    failFetches(code, 300);
    const int before = gets(code);
    // Started together: the second reads the try the first wrote, a day later it is due again.
    QCoro::Task<void> first = news->apply(value(kT, 1, Json::array({item(kNewsId, kNew)})));
    // A QCoro task starts running when it is called, so both are under way before either is waited
    // for.
    QCoro::Task<void> second = news->apply(value(kT + kDay, 1, Json::array({item(kNewsId, kNew)})));
    test::run(std::move(first));
    test::run(std::move(second));
    EXPECT_EQ(gets(code), before + 2);
    // Had they overlapped, the second would have found no try and written a count of 1.
    EXPECT_EQ(tryOf(code), Json({{"t", kNew.toStdString()}, {"n", 2}, {"at", kT + kDay}}));
    EXPECT_EQ(test::readAll(appliedFile()), QByteArray::number(kT + kDay));
}

// The update poll with the program's share hooks over this test's store.
class ShareNewsPollTest : public ShareNewsTest {
protected:
    // The ledger and the update hooks are static and may hold what an earlier test left, so both
    // are reset before this test's news object is hooked in.
    void SetUp() override
    {
        ShareNewsTest::SetUp();
        CheckLedger::resetForTest();
        CardDataUpdates::resetHooksForTest();
        share_news::installUpdateHooks(*news);
    }
    // The hooks were installed with this test's news object, so they go before the rest is torn
    // down.
    void TearDown() override
    {
        CardDataUpdates::resetHooksForTest();
        ShareNewsTest::TearDown();
    }
    // Answers the manifest request with the news inside, by a fault rule of status 200. It
    // replaces the rules set before it.
    void serveManifest(const Json &shareNews)
    {
        const Json manifest {{"generated", 1}, {"share_news", shareNews}};
        ASSERT_TRUE(
            service->setFaults(Json::array({{{"path", "/manifest.json"}, {"status", 200}, {"body", manifest}}})));
    }
    // The query of the last manifest request, and the If-None-Match of the last fetch of `code`.
    std::pair<std::string, std::string> lastAsked(const QString &code)
    {
        // "(none)" tells a request that was never made from one made with an empty query or
        // without the header.
        std::pair<std::string, std::string> out {"(none)", "(none)"};
        const auto requests = service->requests();
        // Later requests overwrite earlier ones, so the last of each kind remains.
        for (const Json &r : requests.value_or(Json::array())) {
            if (r["path"] == "/manifest.json") {
                out.first = r["query"].get<std::string>();
            }
            if (r["path"] == (u"/share/"_s + code).toStdString()) {
                out.second = r["headers"].value("if-none-match", std::string());
            }
        }
        return out;
    }

    // The update poll gets a folder of its own, apart from the one that holds the followed copies.
    test::TempDir cardData;
};

TEST_F(ShareNewsPollTest, NewsIsAskedForOnlyWithAFollowableCopyAndRefreshesItConditionally)
{
    CardDataUpdates updates(cardData.path());
    serveManifest(value(kT, 1, Json::array()));
    // Nothing is followed yet: the manifest is fetched without a query, and the news it carries
    // anyway is not applied.
    test::run(updates.checkForUpdates(nullptr));
    EXPECT_EQ(lastAsked(u"X"_s).first, "");
    EXPECT_FALSE(QFile::exists(appliedFile()));

    const QString code = followed();
    sharerSets(code, kNew, true);
    // Drops the requests made while following the share, so the tag found later must come from the
    // refresh.
    service->clearRequests();
    serveManifest(value(kT, 1, Json::array({item(kNewsId, kNew)})));
    test::run(updates.checkForUpdates(nullptr));
    // The news is applied on its own, after the poll.
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(appliedFile()); }));
    const auto [query, tag] = lastAsked(code);
    EXPECT_EQ(query, "news=1");
    // The tag of the content first pulled. The sharer has edited since, so the service answers
    // with the new rows, not with "unchanged".
    EXPECT_EQ(tag, "\"v1\"");
    EXPECT_EQ(store->byCode(code)->newsT, kNew);
    EXPECT_EQ(store->byCode(code)->name, u"Edited"_s);
    EXPECT_EQ(test::readAll(appliedFile()), QByteArray::number(kT));
    EXPECT_FALSE(QFile::exists(retryFile()));
}

}  // namespace
}  // namespace tandrel
