// Followed shares and their request carts against the stand-in service: pull, one refresh per code,
// stop on 404, refused refreshes, remove with undo, load, capping and sending.
#include "app/binders/store/binder_files.h"
#include "app/platform/files/gzip.h"
#include "app/share/request_cart.h"
#include "app/share/share_service_fixture.h"
#include "app/share/shared_with_me.h"
#include "tests/support/qstring_print.h"

#include <QDir>
#include <QFile>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using Json = nlohmann::ordered_json;

// Drives the followed-share store and the request carts against a service fixture, with files in a
// temporary folder. A share is made on the service, pulled into the store, then refreshed,
// stopped, removed or restored; the tests check the outcome in memory, on disk, in the log lines
// and by request counts. Folder, client and clock reach the store through its Config, so a test
// can set or hold them. Carts are found by code through static calls on RequestCart, outside the
// store, which is why they are forgotten after each test. Tests about overlapping work start tasks
// in the background and hold back the folder or the file worker.
class FollowedSharesTest : public test::ShareServiceTest {
protected:
    void SetUp() override
    {
        // Goes before the lines below because they read the inherited client; the store gets it as
        // a plain pointer and does not own it.
        ShareServiceTest::SetUp();
        const QString data = followerDir.path();
        SharedWithMeStore::Config config;
        // A coroutine lambda keeps its captures in the closure, not in the coroutine's frame. The
        // Config stored in the store holds that closure, so the path stays valid while a task
        // runs.
        config.dataDir = [data]() -> QCoro::Task<std::optional<QString>> { co_return data; };
        config.client = client.get();
        // Reads nowMs at each call, so a test that changes it moves the store's clock too.
        config.now = [this] { return nowMs; };
        store = std::make_unique<SharedWithMeStore>(config);
    }
    void TearDown() override
    {
        // copies() returns a vector by value, so the loop walks a snapshot. A cart left open here
        // could otherwise be found by a later test under the same code.
        for (const SharedCopyPtr &copy : store->copies()) {
            RequestCart::_forget(copy->code);
        }
        ShareServiceTest::TearDown();
    }
    QString copyFile(const QString &code) const
    {
        return followerDir.file(u"carddata/shared_with_me/"_s + code + u".json"_s);
    }
    // Sits beside the copy's file: AAAAAAAA.json has its picks in AAAAAAAA.picks.json.
    QString picksFile(const QString &code) const
    {
        return followerDir.file(u"carddata/shared_with_me/"_s + code + u".picks.json"_s);
    }
    // Refreshing a snapshot share yields no outcome at all, so tests that refresh need one
    // switched to permanent. The check is an EXPECT because a fatal ASSERT cannot be used in a
    // function that returns a value.
    QString permanentShare(int rows = 2)
    {
        const QString code = made(u"Live binder"_s, rows);
        EXPECT_EQ(call("POST", u"/__control/share/"_s + code + u"/permanent"_s), 200);
        return code;
    }
    // Compared before and after a step rather than with a fixed number, since the pull has already
    // talked to the service.
    int gets(const QString &code) { return service->count(u"/share/"_s + code); }

    // Declared before the store, so it is destroyed after it: the folder outlasts the store that
    // writes there.
    test::TempDir followerDir;
    std::unique_ptr<SharedWithMeStore> store;
};

TEST_F(FollowedSharesTest, PullKeepsACopyAndTwoRefreshesOfOneCodeMakeOneRequest)
{
    const QString code = permanentShare();
    // Pulled by the formatted code and looked up below by the plain one, so both spellings must
    // lead to the same copy.
    const ShareResult<SharedCopyPtr> pulled = test::run(store->pull(binder_share::formatShareCode(code)));
    ASSERT_TRUE(pulled.ok()) << pulled.error->message.toStdString();
    EXPECT_EQ((*pulled.value)->fetchedAt, nowMs);
    // The tag is kept with its double quotes, which are part of an HTTP ETag's value.
    EXPECT_EQ((*pulled.value)->etag, u"\"v1\""_s);
    const Json onDisk = Json::parse(test::readAll(copyFile(code)).toStdString());
    EXPECT_EQ(onDisk["permanent"], true);
    EXPECT_EQ(onDisk["rows"].size(), 2u);
    // Compares pointers: the pull hands out the very object the store lists, not an equal one.
    EXPECT_EQ(store->byCode(code), *pulled.value);

    const int before = gets(code);
    // A QCoro task starts running when called, so the first refresh is under way when the second
    // is asked for. The second names the share by its link, so joining the first depends on both
    // being reduced to the same code. Both get the outcome, for one request in all.
    QCoro::Task<std::optional<ShareFollowKind>> one = store->refresh(code);
    QCoro::Task<std::optional<ShareFollowKind>> two = store->refresh(binder_share::shareLink(code));
    EXPECT_EQ(test::run(std::move(one)), ShareFollowKind::unchanged);
    EXPECT_EQ(test::run(std::move(two)), ShareFollowKind::unchanged);
    EXPECT_EQ(gets(code), before + 1);

    // A snapshot share is never refreshed.
    const QString snapshot = made(u"Snapshot"_s);
    // No outcome and an unchanged request count together show that the refresh ended before asking
    // the service.
    ASSERT_TRUE(test::run(store->pull(snapshot)).ok());
    const int snapshotGets = gets(snapshot);
    EXPECT_EQ(test::run(store->refresh(snapshot)), std::nullopt);
    EXPECT_EQ(gets(snapshot), snapshotGets);
}

TEST_F(FollowedSharesTest, A404StopsTheCopyAndRefusedRefreshesKeepIt)
{
    const QString code = permanentShare();
    ASSERT_TRUE(test::run(store->pull(code)).ok());
    // Kept as a pointer, so the comparisons below notice even a replacement by a copy with the
    // same contents.
    const SharedCopyPtr kept = store->byCode(code);

    const struct {
        const char *what;
        QByteArray payload;
        const char *line;
    } refused[] = {
        {"no rows", binder_share::encodeSharePayload(u"x"_s, u"mtg"_s, 1, {}, false), "refused (no rows)"},
        {"more unreadable than read",
            [] {
                // One row can be read and two, the 7 and the 8, are not objects. With 2 unreadable
                // against 1 read the refresh is refused and the log names the 2.
                std::string text = R"({"v":1,"rows":[{"id":"a","qty":1},7,8]})";
                return *gzip::compress(QByteArrayView(text.data(), qsizetype(text.size())));
            }(),
            "refused (2 unreadable rows)"},
    };
    for (const auto &c : refused) {
        ASSERT_EQ(call("PUT", u"/__control/share/"_s + code + u"/payload"_s, c.payload), 200);
        // Emptied for each case, so the expected line has to come from this refresh and not from
        // the one before.
        lines.clear();
        EXPECT_EQ(test::run(store->refresh(code)), ShareFollowKind::failed) << c.what;
        EXPECT_EQ(store->byCode(code), kept) << c.what;
        EXPECT_TRUE(lines.contains(u"shared: refresh of "_s + code + u' ' + QString::fromUtf8(c.line))) << c.what;
    }

    // One row with a quantity of 4: cardCount() adds up quantities, so it gives 4 and not 1.
    const QByteArray renamed = binder_share::encodeSharePayload(
        u"Renamed"_s, u"mtg"_s, 1, {*SharedRow::fromJson(Json {{"id", "z"}, {"name", "Z"}, {"qty", 4}})}, false);
    ASSERT_EQ(call("PUT", u"/__control/share/"_s + code + u"/payload"_s, renamed), 200);
    EXPECT_EQ(test::run(store->refresh(code)), ShareFollowKind::changed);
    EXPECT_EQ(store->byCode(code)->name, u"Renamed"_s);
    EXPECT_EQ(store->byCode(code)->cardCount(), 4);

    // Revoking makes the next refresh end as gone. The copy stays listed but is marked stopped, in
    // memory and in its file, and a refresh after that gives no outcome.
    ASSERT_TRUE(test::run(client->revoke(code)).ok());
    EXPECT_EQ(test::run(store->refresh(code)), ShareFollowKind::gone);
    EXPECT_TRUE(store->byCode(code)->stopped);
    EXPECT_EQ(Json::parse(test::readAll(copyFile(code)).toStdString())["stopped"], true);
    EXPECT_EQ(test::run(store->refresh(code)), std::nullopt);
    EXPECT_EQ(shared_with_me::shareLiveLabel(*store->byCode(code), nowMs), u"No longer shared"_s);
}

TEST_F(FollowedSharesTest, RemoveForUndoThenRestoreBringsThePicksBackByteForByte)
{
    const QString code = permanentShare(3);
    ASSERT_TRUE(test::run(store->pull(code)).ok());
    const SharedCopyPtr copy = store->byCode(code);
    std::shared_ptr<RequestCart> cart = test::run(RequestCart::of(copy, store.get()));
    const QString k0 = copy->rows->at(0).key();
    const QString k2 = copy->rows->at(2).key();
    // Picked in the reverse of the row order, so that the reopened cart below can show it keeps
    // the order of picking: k2 comes first although its row is last.
    EXPECT_EQ(cart->add(k2), 1);
    EXPECT_EQ(cart->add(k0), 1);
    // add() returns before its write is done; without this wait the file could be read too early.
    test::run(cart->_writesDone());
    const QByteArray picks = test::readAll(picksFile(code));
    ASSERT_FALSE(picks.isEmpty());
    const QByteArray copyText = test::readAll(copyFile(code));

    const std::optional<SharedRemoval> removal = test::run(store->removeForUndo(code));
    ASSERT_TRUE(removal);
    EXPECT_FALSE(QFile::exists(copyFile(code)));
    EXPECT_FALSE(QFile::exists(picksFile(code)));
    EXPECT_EQ(store->byCode(code), nullptr);
    EXPECT_EQ(RequestCart::peek(code), nullptr);
    // The closed cart writes nothing any more.
    cart->add(copy->rows->at(1).key());
    // Gives a write queued by the closed cart the time to land, so that the missing file below
    // means something.
    test::run(cart->_writesDone());
    EXPECT_FALSE(QFile::exists(picksFile(code)));

    EXPECT_TRUE(test::run(store->restore(*removal)));
    // Compared as bytes, so a file with the same picks written in another order or layout would
    // fail.
    EXPECT_EQ(test::readAll(picksFile(code)), picks);
    EXPECT_EQ(test::readAll(copyFile(code)), copyText);
    const std::shared_ptr<RequestCart> reopened = test::run(RequestCart::of(store->byCode(code), store.get()));
    EXPECT_EQ(reopened->count(), 2);
    EXPECT_EQ(reopened->picks().front().first, k2);
    // Restoring once the code is back does nothing.
    EXPECT_FALSE(test::run(store->restore(*removal)));
}

// Runs the task in the background; its outcome lands in the slot when it ends.
template <typename T> std::shared_ptr<std::optional<T>> started(QCoro::Task<T> task)
{
    // Shared by the caller and the background coroutine, so the coroutine can still write its
    // outcome if the test has returned early.
    auto slot = std::make_shared<std::optional<T>>();
    // The task and slot are passed as parameters, which are moved into the coroutine's frame. As
    // captures they would be lost with the temporary lambda at the first suspension.
    [](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> s) -> Detached { *s = co_await std::move(t); }(
                                                                  std::move(task), slot);
    return slot;
}
std::shared_ptr<std::optional<Done>> started(QCoro::Task<void> task)
{
    // A void task has no value to store, so a Done in the slot marks its end.
    auto slot = std::make_shared<std::optional<Done>>();
    [](QCoro::Task<void> t, std::shared_ptr<std::optional<Done>> s) -> Detached {
        co_await std::move(t);
        *s = Done {};
    }(std::move(task), slot);
    return slot;
}

TEST_F(FollowedSharesTest, UnfollowingARestoredCopyWithItsCartReopenedFinishesAndTakesBothFiles)
{
    // How the data folder answers the writes of the picks: at once, after a short wait, only when let
    // go, with the picks' file steps failing, or throwing once.
    enum class Writes { atOnce, slowed, held, failing, throwingOnce };
    // Shared by the folder lambda, the step hook and the test body, so changing a member here
    // changes how the next folder request or file step behaves.
    struct Folder {
        Writes writes = Writes::atOnce;
        std::shared_ptr<Completion<Done>> gate;
        bool throwNext = false;
    };
    auto folder = std::make_shared<Folder>();
    const QString data = followerDir.path();
    SharedWithMeStore::Config config;
    config.dataDir = [folder, data]() -> QCoro::Task<std::optional<QString>> {
        if (folder->writes == Writes::slowed)
            co_await QCoro::sleepFor(std::chrono::milliseconds(2));
        // Takes its own reference to the gate. finishes() empties the folder's pointer before
        // resolving, and the completion must live on while it is awaited here.
        if (const std::shared_ptr<Completion<Done>> gate = folder->gate)
            co_await gate->settled();
        // The flag is cleared in the same step as it is read, so one request throws and the
        // following ones get the folder.
        if (std::exchange(folder->throwNext, false))
            throw std::runtime_error("the data folder went away");
        co_return data;
    };
    config.client = client.get();
    config.now = [this] { return nowMs; };
    // A store apart from the fixture's, which TearDown does not walk. Each case therefore has to
    // end with its share removed and its cart closed.
    SharedWithMeStore followed(config);
    binders::FileLayer layer;
    // Returning false makes the step fail. The filter on the name lets the steps of the copy's own
    // file through, so a failing case hits the picks alone.
    layer.setStepHook([folder](const QString &step) {
        return !(folder->writes == Writes::failing && step.contains(u".picks.json"_s));
    });

    // While held, the task waits on the folder; once let go it ends.
    const auto finishes = [&folder](const auto &slot) {
        if (folder->gate) {
            // A task held on the folder ends in no event of its own: a time it would have run past it in.
            test::waitUntil([] { return false; }, 30);
            EXPECT_FALSE(slot->has_value()) << "ran past the held folder";
            // Taken out of the folder before it is resolved, so requests made from then on find no
            // gate and do not wait.
            const std::shared_ptr<Completion<Done>> gate = std::exchange(folder->gate, nullptr);
            gate->resolve(Done {});
        }
        return test::waitUntil([&slot] { return slot->has_value(); }, 8000);
    };
    // Called right before a pick, so that the pick's write is the one that meets the gate or the
    // throw. For the other cases it does nothing.
    const auto hold = [&folder](Writes writes) {
        if (writes == Writes::held)
            folder->gate = std::make_shared<Completion<Done>>();
        if (writes == Writes::throwingOnce)
            folder->throwNext = true;
    };

    const struct {
        const char *what;
        Writes writes;
    } cases[] = {
        {"writes at once", Writes::atOnce},
        {"writes slowed", Writes::slowed},
        {"writes held until the remove waits", Writes::held},
        {"the picks' writes failing", Writes::failing},
        {"a write throwing", Writes::throwingOnce},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const bool slowed = c.writes == Writes::slowed;
        // A failing case starts out writing normally, because its first half needs a picks file to
        // remove and restore. Slowed applies from the start.
        folder->writes = slowed ? Writes::slowed : Writes::atOnce;
        const QString code = permanentShare(3);
        ASSERT_TRUE(test::run(followed.pull(code)).ok());
        const SharedCopyPtr copy = followed.byCode(code);
        const QString k0 = copy->rows->at(0).key();
        const QString k1 = copy->rows->at(1).key();
        const QString k2 = copy->rows->at(2).key();
        // Opened before hold(), so that opening the cart neither waits at the gate nor uses up the
        // single throw.
        std::shared_ptr<RequestCart> cart = test::run(RequestCart::of(copy, &followed));
        hold(c.writes);
        EXPECT_EQ(cart->add(k2), 1);
        EXPECT_EQ(cart->add(k0), 1);

        // The remove for Undo keeps the picks queued before it.
        const auto removing = started(followed.removeForUndo(code));
        ASSERT_TRUE(finishes(removing)) << "the remove for Undo never finished";
        ASSERT_TRUE(removing->value());
        const SharedRemoval removal = *removing->value();
        EXPECT_FALSE(QFile::exists(copyFile(code)));
        EXPECT_FALSE(QFile::exists(picksFile(code)));
        EXPECT_EQ(followed.byCode(code), nullptr);
        EXPECT_EQ(RequestCart::peek(code), nullptr);
        ASSERT_TRUE(removal.picks);
        // Both k2 and k0 are expected in every case, including the one where a write threw after
        // they were picked.
        EXPECT_EQ(Json::parse(removal.picks->toStdString())["picks"].size(), 2u);

        // Undo: both files back, the cart opened again over them.
        ASSERT_TRUE(test::run(followed.restore(removal)));
        EXPECT_TRUE(QFile::exists(copyFile(code)));
        EXPECT_EQ(test::readAll(picksFile(code)), *removal.picks);
        cart = test::run(RequestCart::of(followed.byCode(code), &followed));
        EXPECT_EQ(cart->count(), 2);

        // One more pick, written the case's way, then the unfollow.
        folder->writes = c.writes == Writes::failing ? Writes::failing : folder->writes;
        binders::FileLayer::setCurrent(&layer);
        hold(c.writes);
        EXPECT_EQ(cart->add(k1), 1);
        const auto unfollowing = started(followed.remove(code));
        const bool finished = finishes(unfollowing);
        // Uninstalled before the ASSERT below, which may return early: the layer is a local, and
        // the current pointer must not outlive it.
        binders::FileLayer::setCurrent(nullptr);
        ASSERT_TRUE(finished) << "the unfollow never finished";
        EXPECT_FALSE(QFile::exists(copyFile(code)));
        EXPECT_FALSE(QFile::exists(picksFile(code)));
        EXPECT_EQ(followed.byCode(code), nullptr);
        EXPECT_EQ(RequestCart::peek(code), nullptr);
        // Nothing queued brings the picks back afterwards.
        test::run(cart->_writesDone());
        // A write queued late would end in no event the test sees: a time it would have landed in.
        test::waitUntil([] { return false; }, 10);
        EXPECT_FALSE(QFile::exists(picksFile(code)));
        // The test still holds the cart, so it sees the closed state even though peek() no longer
        // finds it.
        EXPECT_TRUE(cart->closed());
        // Matched up to the opening bracket, since the reason that follows differs between a
        // failed step and a throw.
        if (c.writes == Writes::failing || c.writes == Writes::throwingOnce) {
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&code](const QString &line) {
                return line.startsWith(u"shared: could not save the request for "_s + code + u" ("_s);
            }));
        }
    }
}

// A copy's file is written on the file worker while the window goes on: an unfollow, or an unfollow
// for Undo, that comes while a refresh's new copy is being written waits for it, then takes the copy
// and its file; nothing written late brings them back.
TEST_F(FollowedSharesTest, AnUnfollowWhileARefreshedCopyIsBeingWrittenWaitsAndLeavesNothing)
{
    for (const bool forUndo : {false, true}) {
        SCOPED_TRACE(forUndo ? "for Undo" : "unfollow");
        const QString code = permanentShare(3);
        ASSERT_TRUE(test::run(store->pull(code)).ok());
        // A new name and row make the refresh find a change, which is what leads it to write a new
        // copy file.
        const QByteArray renamed = binder_share::encodeSharePayload(
            u"Renamed"_s, u"mtg"_s, 1, {*SharedRow::fromJson(Json {{"id", "z"}, {"name", "Z"}, {"qty", 4}})}, false);
        ASSERT_EQ(call("PUT", u"/__control/share/"_s + code + u"/payload"_s, renamed), 200);

        // The file worker stops at the write of the new copy until let go.
        std::atomic<bool> reached = false;
        std::promise<void> letGo;
        // A shared future can be copied into the hook and waited on repeatedly: once let go, later
        // matching steps pass straight through.
        const std::shared_future<void> goes = letGo.get_future().share();
        binders::FileLayer layer;
        layer.setStepHook([&reached, goes, code](const QString &step) {
            // The code followed directly by .json matches the copy's file, and its .tmp name as
            // well, but not CODE.picks.json.
            if (step.startsWith(u"write "_s) && step.contains(code + u".json"_s)) {
                reached = true;
                // Blocks the file worker alone; the test's thread goes on handling events, so the
                // unfollow can start meanwhile.
                goes.wait();
            }
            return true;
        });
        binders::FileLayer::setCurrent(&layer);
        const auto refreshing = started(store->refresh(code));
        ASSERT_TRUE(test::waitUntil([&] { return reached.load(); }, 8000)) << "the new copy was never written";
        std::shared_ptr<std::optional<Done>> removing;
        std::shared_ptr<std::optional<std::optional<SharedRemoval>>> removingForUndo;
        if (forUndo)
            removingForUndo = started(store->removeForUndo(code));
        else
            removing = started(store->remove(code));
        const auto removed = [&] { return forUndo ? removingForUndo->has_value() : removing->has_value(); };
        // An unfollow that waits ends in no event of its own: a time one that did not would have ended in.
        test::waitUntil([] { return false; }, 30);
        EXPECT_FALSE(removed()) << "the unfollow did not wait for the copy being written";
        letGo.set_value();
        // Waits for the refresh as well as the removal, as both still use the hook's locals
        // through the layer.
        const bool finished = test::waitUntil([&] { return refreshing->has_value() && removed(); }, 8000);
        binders::FileLayer::setCurrent(nullptr);
        ASSERT_TRUE(finished);
        // The first star opens the shared slot, the second the task's outcome, which is itself an
        // optional compared with the kind.
        EXPECT_EQ(**refreshing, ShareFollowKind::changed);
        if (forUndo) {
            ASSERT_TRUE(removingForUndo->value());
            EXPECT_EQ(removingForUndo->value()->copy->name, u"Renamed"_s) << "Undo brings back the copy as refreshed";
        }
        // A write landing late would end in no event the test sees: a time it would have landed in.
        test::waitUntil([] { return false; }, 20);
        EXPECT_EQ(store->byCode(code), nullptr);
        EXPECT_FALSE(QFile::exists(copyFile(code)));
        // The .tmp name is checked too, so a half-finished write would also be noticed.
        EXPECT_FALSE(QFile::exists(copyFile(code) + u".tmp"_s));
    }
}

// The copy's file is written a row at a time; its text is the copy's compact dump all the same.
TEST(SharedCopyFile, TheTextIsTheCopysCompactDumpBareOrWithEveryMember)
{
    for (const bool every : {false, true}) {
        // No row, one row and three rows cover the empty array, a row without a comma and rows
        // with commas between them.
        for (const int count : {0, 1, 3}) {
            SCOPED_TRACE(std::to_string(count) + (every ? " rows, every member" : " rows"));
            SharedCopy copy;
            copy.code = u"ABCDEFGH"_s;
            // The quotes need escaping and the accented letter takes more than one byte in UTF-8,
            // so both texts must treat them alike.
            copy.name = u"Trade \"shelf\" é"_s;
            copy.created = 1767225600000;
            copy.expires = 1767830400000;
            copy.fetchedAt = 1767225600123;
            // When skipped, the optional members stay unset and the flags keep their defaults, so
            // the text must leave out or write them just as toJson() does.
            if (every) {
                copy.stack = BinderStackMode::print;
                copy.permanent = true;
                copy.stopped = true;
                copy.news = u"0123456789abcdef"_s;
                copy.newsT = u"0123456789ab"_s;
                copy.etag = u"\"v2\""_s;
                copy.updated = 1767225600999;
            }
            std::vector<SharedRow> rows;
            for (int i = 0; i < count; ++i)
                rows.push_back(*SharedRow::fromJson(
                    Json {{"id", "id-" + std::to_string(i)}, {"name", "Bolt"}, {"qty", i + 1}, {"cond", "lp"}}));
            copy.rows = binder_share::keepRows(std::move(rows));
            EXPECT_EQ(copy.fileText().toStdString(), copy.toJson().dump());
        }
    }
}

TEST_F(FollowedSharesTest, LoadListsCopiesOnlyAndLeavesUnreadableFilesWhereTheyAre)
{
    const QString folder = followerDir.file(u"carddata/shared_with_me"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto put = [&folder](const QString &name, const std::string &text) {
        ASSERT_TRUE(test::writeAll(folder + u'/' + name, QByteArray::fromStdString(text)));
    };
    // The code inside is in small letters with a dash and is expected back as AAAAAAAA. The file
    // has news and stopped but no permanent, and the loaded copy is expected without either.
    put(u"AAAAAAAA.json"_s,
        R"({"v":1,"code":"aaaa-aaaa","fetchedAt":5,"news":"0123456789abcdef","stopped":true,"rows":[]})");
    put(u"BBBBBBBB.json"_s, R"({"v":1,"code":"BBBBBBBB","fetchedAt":9,"permanent":true,"rows":[{"id":"x","qty":1}]})");
    // A text where a number belongs makes this a file of the wrong shape: it is logged with the
    // member's name, not listed, and not deleted.
    put(u"CCCCCCCC.json"_s, R"({"v":1,"code":"CCCCCCCC","created":"soon"})");
    // Neither this file nor news_retry.txt is a copy, so the list below must still hold two
    // entries.
    put(u"AAAAAAAA.picks.json"_s, R"({"version":1,"picks":{}})");
    put(u"news_retry.txt"_s, "x");
    EXPECT_FALSE(store->loadStarted());
    // Asked before load(), so the answer cannot come from copies load() has listed. BBBBBBBB is
    // the permanent one that makes it true.
    EXPECT_TRUE(test::run(store->hasFollowable()));
    test::run(store->load());
    const std::vector<SharedCopyPtr> copies = store->copies();
    ASSERT_EQ(copies.size(), 2u);
    // The later fetchedAt comes first, 9 before 5, although the file names sort the other way
    // round.
    EXPECT_EQ(copies[0]->code, u"BBBBBBBB"_s);
    EXPECT_EQ(copies[1]->code, u"AAAAAAAA"_s);
    EXPECT_FALSE(copies[1]->news || copies[1]->stopped);
    EXPECT_TRUE(
        lines.contains(u"shared: unreadable copy CCCCCCCC.json (\"created\" is not a number) -- left where it is"_s));
    EXPECT_TRUE(QFile::exists(folder + u"/CCCCCCCC.json"_s));
}

TEST_F(FollowedSharesTest, TheCartCapsPicksDeletesItsFileWhenEmptyAndASendDropsOnlyTheSentKeys)
{
    const QString code = permanentShare(2);
    ASSERT_TRUE(test::run(store->pull(code)).ok());
    const SharedCopyPtr copy = store->byCode(code);
    std::shared_ptr<RequestCart> cart = test::run(RequestCart::of(copy, store.get()));
    const QString key = copy->rows->at(0).key();
    int told = 0;
    cart->addListener([&told] { ++told; });

    // Offered 3: one picked, then entries of 5 add only 2 more.
    EXPECT_EQ(cart->add(key), 1);
    const std::shared_ptr<Binder> binder = copy->toBinder();
    BinderEntry::CopyArgs fiveCopies;
    fiveCopies.qty = 5;
    std::shared_ptr<BinderEntry> five = BinderEntry::copyOf(*binder->entries()[0], fiveCopies);
    // Five are asked for, but one of the 3 offered is already picked: 3 - 1 leaves 2, and that is
    // what the call reports.
    EXPECT_EQ(cart->addEntries({five}), 2);
    EXPECT_EQ(cart->add(key), 0);
    // Two calls changed the cart and each told the listener once; the add that found no room told
    // nobody.
    EXPECT_EQ(told, 2);
    // A key that no offered row has is ignored: no pick is made and no listener is told.
    cart->setQty(u"not|offered"_s, 3);
    EXPECT_EQ(told, 2);
    EXPECT_EQ(cart->count(), 3);
    // Three picked copies of one row come to 3.75, which is 1.25 apiece.
    EXPECT_DOUBLE_EQ(cart->total(), 3.75);
    EXPECT_FALSE(cart->anyUnpriced());

    // A quantity of 0 takes the pick out. It was the last one, so the file is deleted instead of
    // being written empty.
    cart->setQty(key, 0);
    test::run(cart->_writesDone());
    EXPECT_FALSE(QFile::exists(picksFile(code)));
    EXPECT_TRUE(cart->isEmpty());

    // A pick whose row the share stops offering stays through a send.
    RequestCart::_forget(code);
    ASSERT_TRUE(test::writeAll(picksFile(code),
        QByteArray::fromStdString(R"({"version":1,"picks":{"gone|x|1|nonfoil|en":2,")"
            + copy->rows->at(1).key().toStdString() + R"(":1}})")));
    cart = test::run(RequestCart::of(copy, store.get()));
    // The file holds two picks, but lines() gives one, since the key starting with gone matches no
    // row of the copy.
    EXPECT_EQ(cart->lines().size(), 1u);
    ASSERT_TRUE(test::run(cart->send(u"Sam"_s, u""_s)).ok());
    test::run(cart->_writesDone());
    // The sent key is dropped and the unmatched one stays, so clearing the whole cart after a send
    // would fail here.
    ASSERT_EQ(cart->picks().size(), 1u);
    EXPECT_EQ(cart->picks().front().first, u"gone|x|1|nonfoil|en"_s);
    const ShareResult<std::vector<ShareRequest>> received = test::run(client->requests(code));
    ASSERT_TRUE(received.ok());
    ASSERT_EQ(received.value->size(), 1u);
    // The request as the service received it holds the row at index 1, the one pick that was on
    // offer.
    EXPECT_EQ(received.value->front().items.front().name, u"Card 1"_s);
}

}  // namespace
}  // namespace tandrel
