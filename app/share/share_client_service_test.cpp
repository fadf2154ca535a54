// The share client against the stand-in service: the wire, every error text, hangs and cut bodies,
// and the record of own shares.
#include "app/share/share_service_fixture.h"
#include "tests/support/qstring_print.h"

#include <QTcpServer>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using Json = nlohmann::ordered_json;

std::string kShareTokenUtf8()
{
    return test::kShareToken.toStdString();
}

class ShareClientTest : public test::ShareServiceTest {
protected:
    // Keeps the last log entry with this method, so a test sees the request it has just caused and
    // not an earlier one. With no match it returns null JSON, and a log that could not be fetched
    // counts as empty.
    Json lastRequest(const char *method)
    {
        const Json all = service->requests().value_or(Json::array());
        Json last;
        for (const Json &r : all) {
            if (r["method"] == method) {
                last = r;
            }
        }
        return last;
    }
    // Reads through _readMine and not myShares, because myShares drops expired shares from the
    // file and so would change the record under test. The codes keep record order, which lets
    // tests compare whole lists.
    QStringList codesInRecord()
    {
        QStringList codes;
        for (const MyShare &s : test::run(client->_readMine())) {
            codes << s.code;
        }
        return codes;
    }
};

TEST_F(ShareClientTest, CreateSendsTheOwnerHeadersRecordsTheShareAndRevokeStopsIt)
{
    auto binder = shareBinder(u"My Binder & more"_s, 3);
    const ShareResult<MyShare> share = test::run(client->create(*binder));
    ASSERT_TRUE(share.ok()) << share.error->message.toStdString();
    const Json sent = lastRequest("POST");
    EXPECT_EQ(sent["headers"]["x-tandrel-device"], kShareTokenUtf8());
    EXPECT_EQ(sent["headers"]["x-tandrel-rows"], "3");
    // The name travels percent-encoded: each space becomes %20 and the ampersand %26. The open
    // below must give back the plain text.
    EXPECT_EQ(sent["headers"]["x-tandrel-name"], "My%20Binder%20%26%20more");
    EXPECT_EQ(sent["headers"]["content-type"], "application/octet-stream");
    EXPECT_TRUE(sent["headers"]["user-agent"].get<std::string>().starts_with("Tandrel/0.1 ("));
    EXPECT_EQ(share.value->rows, 3);
    EXPECT_EQ(share.value->created, nowMs);
    EXPECT_EQ(codesInRecord(), QStringList {share.value->code});

    const ShareResult<SharedBinder> opened = test::run(client->open(binder_share::shareLink(share.value->code)));
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(opened.value->name, u"My Binder & more"_s);
    ASSERT_EQ(opened.value->rows->size(), 3u);
    EXPECT_EQ(opened.value->rows->at(1).name, u"Card 1"_s);
    // Create and stop prove ownership with the device token; opening someone's share must not send
    // it.
    EXPECT_FALSE(lastRequest("GET")["headers"].contains("x-tandrel-device"));

    ASSERT_TRUE(test::run(client->revoke(share.value->code)).ok());
    EXPECT_EQ(lastRequest("DELETE")["headers"]["x-tandrel-device"], kShareTokenUtf8());
    EXPECT_TRUE(codesInRecord().isEmpty());
    // A second stop is answered 404, and counts as stopped just the same.
    EXPECT_TRUE(test::run(client->revoke(share.value->code)).ok());

    EXPECT_EQ(test::run(client->create(*std::make_shared<Binder>(u"e"_s, u"Empty"_s, BinderRows {}))).error->message,
        u"This binder is empty -- nothing to share."_s);
}

TEST_F(ShareClientTest, CreateRepliesWithoutExpiryOrWithEvictionsOrWithoutACode)
{
    // Two real shares go into the record first, so that the faked reply can evict one and the test
    // can see the other survive.
    const QString kept = made(u"Kept"_s);
    const QString evicted = made(u"Evicted"_s);
    ASSERT_EQ(codesInRecord(), (QStringList {kept, evicted}));
    auto binder = shareBinder(u"New"_s);
    // One reply covers three cases: a code in lower case with a dash, no expiry, and an evicted
    // list holding a recorded code next to a number that is no code.
    ASSERT_TRUE(service->setFaults(Json::parse(R"([{"path": "/share", "method": "POST", "status": 201, "times": 1,
        "body": {"code": "abcd-efgh", "evicted": [")"
        + evicted.toStdString() + R"(", 7]}}])")));
    const ShareResult<MyShare> share = test::run(client->create(*binder));
    ASSERT_TRUE(share.ok());
    EXPECT_EQ(share.value->code, u"ABCDEFGH"_s);
    // Without an expiry in the reply the client counts seven days from its own clock: 7 * 24 *
    // 3600 * 1000 = 604800000 ms.
    EXPECT_EQ(share.value->expires, nowMs + 604800000);
    // The evicted share has left the record, the stray 7 did no harm, and the new share stands
    // after the kept one under its normalised code.
    EXPECT_EQ(codesInRecord(), (QStringList {kept, u"ABCDEFGH"_s}));

    // The first body is already a JSON string literal and goes in as it is; the second is an
    // object. Its code has the right length of eight, so it is the closing 0 that gets it refused.
    for (const char *body : {R"("not json at all")", R"({"code": "ABCDEFG0"})"}) {
        ASSERT_TRUE(service->setFaults(Json::parse(std::string(R"([{"path": "/share", "status": 201, "body": )")
            + (body[0] == '"' ? body : Json::parse(body).dump()) + "}]")));
        lines.clear();
        EXPECT_EQ(test::run(client->create(*binder)).error->message, u"The share service sent back no code."_s);
        EXPECT_TRUE(lines.join(u'\n').contains(u"share: created, but the reply held no code"_s));
    }
    // The replies without a usable code added nothing to the record and removed nothing from it.
    EXPECT_EQ(codesInRecord(), (QStringList {kept, u"ABCDEFGH"_s}));
}

TEST_F(ShareClientTest, UnexpectedStatusesGiveTheirTexts)
{
    const struct {
        int status;
        const char *text;
    } cases[] = {
        {404, "That share is not there any more -- it may have expired or been stopped."},
        {413, "That binder is too big to share."},
        {429, "Too many shares today -- try again tomorrow."},
        {503, "Sharing is paused for now."},
        {418, "The share service said no (HTTP 418)."},
    };
    for (const auto &c : cases) {
        // The prefix match lets one fault answer both the open and the stop of a round, as both
        // paths begin with /share/. The loop relies on each new fault list taking over from the
        // last.
        ASSERT_TRUE(service->setFaults(Json::array({{{"path", "/share/"}, {"prefix", true}, {"status", c.status}}})));
        EXPECT_EQ(test::run(client->open(u"ABCD-EFGH"_s)).error->message, QString::fromUtf8(c.text)) << c.status;
        // A stop answered 404 is a stop like 204; the other statuses refuse it.
        const ShareResult<ShareDone> stopped = test::run(client->revoke(u"ABCDEFGH"_s));
        ASSERT_EQ(stopped.ok(), c.status == 404) << c.status;
        if (!stopped.ok()) {
            EXPECT_EQ(stopped.error->message, QString::fromUtf8(c.text)) << c.status;
        }
    }
    // The 418 fault is still set, so a call that reached the service would come back with the HTTP
    // 418 text. These messages show that the client refuses a bad code and an empty card list by
    // itself.
    EXPECT_EQ(test::run(client->open(u"nope"_s)).error->message, u"That is not a share code."_s);
    EXPECT_EQ(test::run(client->request(u"ABCDEFGH"_s, {}, {}, {})).error->message, u"Tick at least one card."_s);
}

TEST_F(ShareClientTest, RefusedCutAndHungCallsSayWhatHappened)
{
    const QString code = made();
    // Nothing listens on a port we held and closed.
    quint16 closed = 0;
    {
        // Listening makes the system pick a free port; the end of this block closes it again, so a
        // connection to that port is refused.
        QTcpServer hold;
        ASSERT_TRUE(hold.listen(QHostAddress::LocalHost));
        closed = hold.serverPort();
    }
    BinderShareClient::Config refusedConfig = clientConfig();
    refusedConfig.base = [closed] { return u"http://127.0.0.1:"_s + QString::number(closed); };
    BinderShareClient refused(refusedConfig);
    EXPECT_EQ(test::run(refused.open(code)).error->message, u"No connection -- try again when you are online."_s);

    ASSERT_TRUE(
        service->setFaults(Json::parse(R"([{"path": "/share/)" + code.toStdString() + R"(", "cut_body_at": 5}])")));
    // A body that breaks off after its headers reads as a lost connection, with the same text as a
    // refused one, and not as a damaged binder.
    EXPECT_EQ(test::run(client->open(code)).error->message, u"No connection -- try again when you are online."_s);

    ASSERT_TRUE(
        service->setFaults(Json::parse(R"([{"path": "/share/)" + code.toStdString() + R"(", "stall_ms": -1}])")));
    // The default deadline is 45 seconds; 300 ms ends the hung call quickly while the rest of the
    // configuration stays the same.
    BinderShareClient hasty(clientConfig(std::chrono::milliseconds(300)));
    lines.clear();
    EXPECT_EQ(test::run(hasty.open(code)).error->message, u"The share service did not answer. Try again."_s);
    ASSERT_EQ(lines.filter(u"share: call failed: "_s).size(), 1) << lines.join(u'\n').toStdString();
    // The conditional open turns the same timeout into a kind and not an error, so its reason
    // survives only in the log line checked next.
    EXPECT_EQ(test::run(hasty.openIfChanged(code, std::nullopt)).kind, ShareFollowKind::failed);
    EXPECT_EQ(lines.filter(u"share: follow failed (The share service did not answer. Try again.)"_s).size(), 1);
}

TEST_F(ShareClientTest, ConditionalFetchesSendTheStoredTagOnlyAndTellUnchangedChangedAndGone)
{
    const QString code = made();
    // Sets the share's permanent flag, news fields and update time on the service side, so the
    // open below can show that each reaches the client.
    ASSERT_EQ(call("POST", u"/__control/share/"_s + code + u"/permanent"_s,
                  R"({"news": "0123456789abcdef", "news_t": "0123456789ab", "updated": 42})"),
        200);
    const ShareResult<SharedBinder> first = test::run(client->open(code));
    ASSERT_TRUE(first.ok());
    EXPECT_TRUE(first.value->permanent);
    EXPECT_EQ(first.value->etag, u"\"v1\""_s);
    EXPECT_EQ(first.value->newsId, u"0123456789abcdef"_s);
    EXPECT_EQ(first.value->updated, 42);

    // An empty stored tag counts as no tag: the header is left out, the service sends the full
    // share, and the result is changed although nothing was edited.
    EXPECT_EQ(test::run(client->openIfChanged(code, u""_s)).kind, ShareFollowKind::changed);
    EXPECT_FALSE(lastRequest("GET")["headers"].contains("if-none-match"));
    EXPECT_EQ(test::run(client->openIfChanged(code, first.value->etag)).kind, ShareFollowKind::unchanged);
    // The quotes are part of the tag and must go back exactly as received, or the service could
    // not match it.
    EXPECT_EQ(lastRequest("GET")["headers"]["if-none-match"], "\"v1\"");

    const QByteArray next = binder_share::encodeSharePayload(u"Renamed"_s, u"mtg"_s, 1, {}, false);
    ASSERT_EQ(call("PUT", u"/__control/share/"_s + code + u"/payload"_s, next), 200);
    // The old tag no longer matches after the new payload, so the whole binder arrives together
    // with its next tag, which the caller must store.
    const ShareFollow changed = test::run(client->openIfChanged(code, first.value->etag));
    ASSERT_EQ(changed.kind, ShareFollowKind::changed);
    EXPECT_EQ(changed.binder->name, u"Renamed"_s);
    EXPECT_EQ(changed.binder->etag, u"\"v2\""_s);

    ASSERT_TRUE(test::run(client->revoke(code)).ok());
    EXPECT_EQ(test::run(client->openIfChanged(code, changed.binder->etag)).kind, ShareFollowKind::gone);
    // A malformed code gives failed and not gone, so a caller cannot mistake it for a share that
    // was stopped.
    EXPECT_EQ(test::run(client->openIfChanged(u"not a code"_s, std::nullopt)).kind, ShareFollowKind::failed);
}

TEST_F(ShareClientTest, BuyRequestsReachTheOwnerAndAReplyThatIsNotJsonIsNoAnswer)
{
    const QString code = made();
    RequestItem item;
    item.id = u"card 0"_s;
    item.name = u"Card 0"_s;
    item.qty = 2;
    item.gradeCo = u"psa"_s;
    item.grade = u"9"_s;
    ASSERT_TRUE(test::run(client->request(code, {item}, u"  Sam  "_s, u" two please "_s)).ok());
    const Json sent = Json::parse(lastRequest("POST")["body"].get<std::string>());
    // The ordered JSON type keeps the order of the keys, so this compares field order too. It also
    // shows the trimmed name and note, and the defaults sent for fields the item left unset.
    EXPECT_EQ(sent.dump(),
        R"({"from":"Sam","note":"two please","items":[{"id":"card 0","set":"","cn":"",)"
        R"("finish":"nonfoil","lang":"en","name":"Card 0","qty":2,"gco":"psa","gr":"9"}]})");
    const ShareResult<std::vector<ShareRequest>> got = test::run(client->requests(code));
    ASSERT_TRUE(got.ok());
    ASSERT_EQ(got.value->size(), 1u);
    EXPECT_EQ(got.value->front().from, u"Sam"_s);
    // The count adds up quantities and not rows: one item with a quantity of 2 gives 2.
    EXPECT_EQ(got.value->front().cardCount(), 2);
    EXPECT_EQ(got.value->front().items.front().gradeCo, u"psa"_s);

    ASSERT_TRUE(service->setFaults(Json::parse(
        R"([{"path": "/share/)" + code.toStdString() + R"(/requests", "status": 200, "body": "<html>"}])")));
    EXPECT_EQ(test::run(client->requests(code)).error->message, u"The share service did not answer. Try again."_s);
}

TEST_F(ShareClientTest, TheRecordDropsWhatExpiredKeepsWhatItCannotReadAsideAndSerialisesItsWrites)
{
    const QString file = dataDir.file(u"carddata/shares.json"_s);
    EXPECT_TRUE(test::run(client->myShares()).empty());
    EXPECT_FALSE(QFile::exists(file));

    // An ASSERT that fails in here leaves only the lambda, not the test, which then carries on
    // with the old file.
    const auto record = [&](const std::string &shares) {
        ASSERT_TRUE(QDir().mkpath(dataDir.file(u"carddata"_s)));
        ASSERT_TRUE(test::writeAll(file, QByteArray::fromStdString(R"({"version":1,"shares":)" + shares + "}")));
    };
    // Tests the edge of expiry: a share ending exactly now is expired, one ending 1 ms later is
    // live, and a missing time reads as 0 and so is expired.
    record(R"([{"code":"AAAAAAAA","expires":)" + std::to_string(nowMs) + R"(},{"code":"BBBBBBBB","expires":)"
        + std::to_string(nowMs + 1) + R"(},{"code":"CCCCCCCC"}])");
    const std::vector<MyShare> live = test::run(client->myShares());
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live.front().code, u"BBBBBBBB"_s);
    EXPECT_EQ(test::readAll(file),
        QByteArray(R"({"version":1,"shares":[{"code":"BBBBBBBB","binderId":"",)"
                   R"("binderName":"","created":0,"expires":1700000000001,"rows":0}]})"));

    // One time that is present but not a number makes the whole record unreadable, not just its
    // own entry.
    record(R"([{"code":"AAAAAAAA","created":"yesterday","expires":1}])");
    lines.clear();
    EXPECT_TRUE(test::run(client->_readMine()).empty());
    EXPECT_EQ(lines.filter(u"share: record unreadable ("_s).size(), 1);
    EXPECT_TRUE(lines.last().endsWith(u"); starting empty"_s));
    const QByteArray unreadable = test::readAll(file);
    // A create over the unreadable record sets it aside first.
    const QString code = made();
    EXPECT_EQ(test::readAll(file + u".corrupt"_s), unreadable);
    EXPECT_EQ(codesInRecord(), QStringList {code});

    // A prune and two creates running together lose nothing.
    nowMs += 1;
    auto a = shareBinder(u"A"_s);
    auto b = shareBinder(u"B"_s);
    // QCoro tasks start running when they are created, so all three are under way before the first
    // is awaited, and their changes to the record must take turns.
    QCoro::Task<std::vector<MyShare>> pruning = client->myShares();
    QCoro::Task<ShareResult<MyShare>> first = client->create(*a);
    QCoro::Task<ShareResult<MyShare>> second = client->create(*b);
    test::run(std::move(pruning));
    const QString c1 = test::run(std::move(first)).value->code;
    const QString c2 = test::run(std::move(second)).value->code;
    EXPECT_EQ(codesInRecord().size(), 3);
    EXPECT_TRUE(codesInRecord().contains(c1) && codesInRecord().contains(c2) && codesInRecord().contains(code));

    // Entries that are not objects are skipped one by one.
    record("[1,2]");
    EXPECT_TRUE(test::run(client->_readMine()).empty());
    // A root that is not an object reads as an empty record without a log line, unlike the bad
    // time above.
    ASSERT_TRUE(test::writeAll(file, "[]"));
    lines.clear();
    EXPECT_TRUE(test::run(client->_readMine()).empty());
    EXPECT_TRUE(lines.filter(u"share: record"_s).isEmpty());
}

}  // namespace
}  // namespace tandrel
