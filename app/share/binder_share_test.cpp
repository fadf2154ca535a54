// Share codes, row reading and writing, payload bounds and reply headers.
#include "app/platform/files/gzip.h"
#include "app/share/binder_share.h"
#include "tests/support/qstring_print.h"
#include "tests/support/test_support.h"

#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using Json = nlohmann::ordered_json;

// Compresses hand-written text, so a test can feed the decoder payloads the encoder would not
// write: a wrong version, cut JSON, a repeated member. The view carries an explicit length, so the
// text is not measured by a terminating zero.
QByteArray gz(const std::string &text)
{
    return *gzip::compress(QByteArrayView(text.data(), qsizetype(text.size())));
}

// A readable row that the tests patch one member at a time. It names no "cond", "gco" or "gr", so
// it reads as condition "nm" without a grade. The member order matters: the writing test expects
// the same order back from toJson.
Json shareRowJson(const char *name = "Bolt")
{
    return Json {{"id", "bolt"}, {"set", "m10"}, {"setName", "Magic 2010"}, {"cn", "1"}, {"name", name},
        {"finish", "foil"}, {"lang", "en"}, {"qty", 2}, {"price", 1.5}, {"img", nullptr}};
}

TEST(ShareCode, ParsesTypedSpacedHyphenatedAndLinkedCodesAndRefusesTheRest)
{
    // The link cases show that the code is taken after "/s/" whatever the scheme, with a query or
    // a closing slash dropped. Among the refusals, ABCDEFG0 and ABCDEFGL have the right length but
    // hold a character that codes do not use, while ABCDEFGHJ has nine characters.
    const struct {
        const char *text;
        std::optional<QString> code;
    } cases[] = {
        {"abcd efgh", u"ABCDEFGH"_s},
        {"ABCD-EFGH", u"ABCDEFGH"_s},
        {"  abcdefgh  ", u"ABCDEFGH"_s},
        {"https://data.tandrel.app/s/abcd-efgh?from=qr", u"ABCDEFGH"_s},
        {"tandrel://share/x/s/ABCDEFGH/", u"ABCDEFGH"_s},
        {"ABCDEFG0", std::nullopt},
        {"ABCDEFGHJ", std::nullopt},
        {"ABCDEFGL", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(binder_share::parseShareCode(QString::fromUtf8(c.text)), c.code) << c.text;
    }
    EXPECT_EQ(binder_share::formatShareCode(u"ABCDEFGH"_s), u"ABCD-EFGH"_s);
    // Seven characters are no full code, so the text comes back without a hyphen.
    EXPECT_EQ(binder_share::formatShareCode(u"ABCDEFG"_s), u"ABCDEFG"_s);
}

TEST(SharedRowReading, QuantitiesNamesDefaultsPricesAndCopyKinds)
{
    // Each patch replaces members of the readable base row, whose quantity is 2. That is why the
    // case that takes away the name expects 2: the id alone still identifies the card. With the
    // name null and the id a number, no text is left to identify it and the row is refused.
    const struct {
        const char *what;
        Json patch;
        std::optional<qint64> qty;  // none: no row
    } cases[] = {
        {"qty 2.9 truncates", {{"qty", 2.9}}, 2},
        {"qty 0", {{"qty", 0}}, std::nullopt},
        {"qty -1", {{"qty", -1}}, std::nullopt},
        {"qty above the cap", {{"qty", 1000001}}, std::nullopt},
        {"qty 2.5e9", {{"qty", 2.5e9}}, std::nullopt},
        {"qty as text", {{"qty", "3"}}, std::nullopt},
        {"qty at the cap", {{"qty", 1000000}}, 1000000},
        {"an id without a name", {{"name", nullptr}}, 2},
        {"neither id nor name", {{"name", nullptr}, {"id", 5}}, std::nullopt},
    };
    for (const auto &c : cases) {
        Json row = shareRowJson();
        for (auto it = c.patch.begin(); it != c.patch.end(); ++it) {
            // Assigning through the key overwrites the member the base row already has, so the
            // object never holds two members of one name.
            row[it.key()] = it.value();
        }
        const std::optional<SharedRow> read = SharedRow::fromJson(row);
        // Whether there is a row at all is settled first, because both optionals are dereferenced
        // below.
        ASSERT_EQ(read.has_value(), c.qty.has_value()) << c.what;
        if (read) {
            EXPECT_EQ(read->qty, *c.qty) << c.what;
        }
    }
    // Finish and language are left out here to reach their defaults. A price of 0 reads as no
    // price, as does the negative one set next, and neither costs the row itself.
    Json bare = Json {{"id", "x"}, {"qty", 1}, {"price", 0}};
    const SharedRow defaults = *SharedRow::fromJson(bare);
    EXPECT_EQ(defaults.finish, u"nonfoil"_s);
    EXPECT_EQ(defaults.lang, u"en"_s);
    EXPECT_FALSE(defaults.price);
    bare["price"] = -2;
    EXPECT_FALSE(SharedRow::fromJson(bare)->price);

    // A grade counts only when company and grade fit together. "bgs" with "10p" does not, so the
    // row falls back to its condition "lp". "cgc" with "10p" does, and then the "lp" still in the
    // object is ignored and the condition stays "nm".
    Json graded = shareRowJson();
    graded["gco"] = "bgs";
    graded["gr"] = "10p";
    graded["cond"] = "lp";
    const SharedRow notGraded = *SharedRow::fromJson(graded);
    EXPECT_FALSE(notGraded.gradeCo);
    EXPECT_EQ(notGraded.cond, u"lp"_s);
    graded["gco"] = "cgc";
    const SharedRow pristine = *SharedRow::fromJson(graded);
    EXPECT_EQ(pristine.gradeCo, u"cgc"_s);
    EXPECT_EQ(pristine.cond, u"nm"_s);
    // The last part of the key is the copy kind, here "g:" with company and grade run together.
    // Graded and ungraded copies of one printing therefore get different keys.
    EXPECT_EQ(pristine.key(), u"bolt|m10|1|foil|en|g:cgc10p"_s);
}

TEST(SharedRowReading, APictureIsKeptOnlyAsHttpsOnACardPictureHost)
{
    // Each refused address breaks a different rule: the scheme (http, file), a literal IPv4 or
    // IPv6 host, an unknown host, and a user name in front of a host that is otherwise accepted.
    const struct {
        const char *img;
        bool kept;
    } cases[] = {
        {"https://cards.scryfall.io/large/front/a.jpg", true},
        {"http://cards.scryfall.io/large/front/a.jpg", false},
        {"file:///etc/passwd", false},
        {"https://127.0.0.1:8765/overlay", false},
        {"https://[::1]/a.png", false},
        {"https://evil.example/a.png", false},
        {"https://user@cards.scryfall.io/a.jpg", false},
    };
    for (const auto &c : cases) {
        Json row = shareRowJson();
        row["img"] = c.img;
        // The row is dereferenced in the refused cases too: a bad picture address costs the row
        // its picture, not its place in the share.
        EXPECT_EQ(SharedRow::fromJson(row)->img.has_value(), c.kept) << c.img;
    }
}

TEST(SharedRowWriting, MembersInOrderWithTheCopyKindLast)
{
    SharedRow row = *SharedRow::fromJson(shareRowJson());
    // Comparing the dumped text pins the member order as well as the values, since ordered_json
    // writes members in the order they were inserted. The missing picture is written as null
    // rather than left out.
    EXPECT_EQ(row.toJson().dump(),
        R"({"id":"bolt","set":"m10","setName":"Magic 2010","cn":"1","name":"Bolt",)"
        R"("finish":"foil","lang":"en","qty":2,"price":1.5,"img":null})");
    row.cond = u"lp"_s;
    EXPECT_EQ(row.toJson().back(), "lp");
    // The condition is still "lp" at this point. A valid grade takes precedence over it, so "cond"
    // disappears from the output instead of standing beside "gco" and "gr".
    row.gradeCo = u"psa"_s;
    row.grade = u"10"_s;
    const Json graded = row.toJson();
    EXPECT_FALSE(graded.contains("cond"));
    EXPECT_EQ(graded["gco"], "psa");
    EXPECT_EQ(graded["gr"], "10");
    RequestItem item;
    item.id = u"bolt"_s;
    item.qty = 2;
    item.cond = u"mp"_s;
    // Unlike an absent picture in a row, empty texts are written as "", so a request line keeps
    // its set, cn and name members even when nothing filled them.
    EXPECT_EQ(item.toJson().dump(),
        R"({"id":"bolt","set":"","cn":"","finish":"nonfoil","lang":"en","name":"","qty":2,"cond":"mp"})");
}

TEST(SharePayload, RoundTripAndTheBoundsOfRowsVersionsValuesAndSize)
{
    std::vector<SharedRow> rows {*SharedRow::fromJson(shareRowJson())};
    const QByteArray bytes = binder_share::encodeSharePayload(u"My Binder"_s, u"mtg"_s, 123, rows, true);
    const std::optional<SharedBinder> back = binder_share::decodeSharePayload(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, u"My Binder"_s);
    EXPECT_EQ(back->created, 123);
    EXPECT_EQ(back->stackMode, BinderStackMode::print);
    ASSERT_EQ(back->rows->size(), 1u);
    EXPECT_EQ(back->rows->front().key(), rows.front().key());

    // Skipped rows are counted; a wrong version, a non-number "created" and broken gzip cannot be read.
    EXPECT_EQ(binder_share::decodeSharePayload(gz(R"({"v":1,"rows":[{"id":"a","qty":1},{"qty":"3"},7]})"))->skipped, 2);
    EXPECT_FALSE(binder_share::decodeSharePayload(gz(R"({"v":2,"rows":[]})")));
    EXPECT_FALSE(binder_share::decodeSharePayload(gz(R"({"v":1,"created":"yesterday"})")));
    // Here the gzip stream is whole and the JSON inside it stops early, so the refusal has to come
    // from the parser.
    EXPECT_FALSE(binder_share::decodeSharePayload(gz(R"({"v":1,"rows":[)")));
    // A gzip stream ends in an 8-byte trailer with checksum and length. Cutting exactly that
    // leaves the compressed data complete, so this passes only if the decoder insists on reaching
    // the end of the stream.
    EXPECT_FALSE(binder_share::decodeSharePayload(bytes.left(bytes.size() - 8)));
    // A name of the wrong type falls back to the default, unlike a "created" of the wrong type,
    // which makes the whole payload unreadable. A missing "rows" is accepted as well.
    const SharedBinder plain = *binder_share::decodeSharePayload(gz(R"({"v":1,"name":5})"));
    EXPECT_EQ(plain.name, u"Shared binder"_s);
    EXPECT_EQ(plain.game, u"mtg"_s);

    // 200000 rows can be read, 200001 cannot.
    for (const qint64 n : {binder_share::kMaxRows, binder_share::kMaxRows + 1}) {
        std::string text = R"({"v":1,"rows":[)";
        for (qint64 i = 0; i < n; ++i) {
            // The elements are bare numbers, none of them a readable row. The bound therefore
            // counts array elements, skipped ones included, and a payload cannot get round it with
            // junk. At this size the limit on values is still far off.
            text += i ? ",1" : "1";
        }
        text += "]}";
        const auto read = binder_share::decodeSharePayload(gz(text));
        EXPECT_EQ(read.has_value(), n == binder_share::kMaxRows) << n;
    }
    // 3204096 values can be read, one more cannot (the top object and "v" count too).
    for (const qint64 values : {binder_share::kMaxValues, binder_share::kMaxValues + 1}) {
        std::string text = R"({"v":1,"x":[)";
        // The three values taken off are the top object, the 1 of "v" and the array itself:
        // 3204093 zeros plus 3 make 3204096. The array sits under a member the reader has no use
        // for, so ignored content counts towards the limit too.
        for (qint64 i = 0; i < values - 3; ++i) {
            text += i ? ",0" : "0";
        }
        text += "]}";
        EXPECT_EQ(binder_share::decodeSharePayload(gz(text)).has_value(), values == binder_share::kMaxValues) << values;
    }
    // Exactly 64 MiB decompressed can be read; one byte more cannot.
    for (const qint64 size : {binder_share::kMaxPayloadBytes, binder_share::kMaxPayloadBytes + 1}) {
        std::string text = R"({"v":1,"pad":")";
        // The opening text is 14 characters and the closing quote and brace are 2, so the padding
        // for the 67108864-byte case is 67108848 characters. The assertion below confirms the sum
        // before the bound is tested.
        text += std::string(std::size_t(size) - text.size() - 2, 'a');
        text += "\"}";
        ASSERT_EQ(qint64(text.size()), size);
        EXPECT_EQ(binder_share::decodeSharePayload(gz(text)).has_value(), size == binder_share::kMaxPayloadBytes)
            << size;
    }
}

// The rows are read one element at a time while the payload is parsed: the document's rules hold all
// the same (the last "rows" member counts, "rows" elsewhere is a plain member, any element can be skipped).
TEST(SharePayload, RowsReadWhileParsingFollowTheDocumentsRules)
{
    // Notable cases: "v" may follow the rows, so the version cannot be required before rows are
    // read. A later "rows" replaces an earlier one together with its skipped count, hence {2, 0}
    // although the first array held a 3. In the mixed array the inner array, null, the text and
    // the object without id or name make 4 skipped.
    const struct {
        const char *text;
        std::optional<std::pair<qint64, qint64>> rowsSkipped;  // none: cannot be read
    } cases[] = {
        {R"({"v":1})", std::pair<qint64, qint64> {0, 0}},
        {R"({"v":1,"rows":[]})", std::pair<qint64, qint64> {0, 0}},
        {R"({"rows":[{"id":"a","qty":1}],"v":1})", std::pair<qint64, qint64> {1, 0}},
        {R"({"v":1,"rows":[[1,2],{"id":"a","qty":1},null,"s",{"qty":1}]})", std::pair<qint64, qint64> {1, 4}},
        {R"({"v":1,"rows":5})", std::nullopt},
        {R"({"v":1,"rows":{"id":"a","qty":1}})", std::nullopt},
        {R"({"v":1,"rows":[{"id":"a","qty":1}],"rows":7})", std::nullopt},
        {R"({"v":1,"rows":7,"rows":[{"id":"a","qty":1}]})", std::pair<qint64, qint64> {1, 0}},
        {R"({"v":1,"rows":[{"id":"a","qty":1},3],"rows":[{"id":"b","qty":1},{"id":"c","qty":2}]})",
            std::pair<qint64, qint64> {2, 0}},
        {R"({"v":1,"x":{"rows":[1,2]},"rows":[{"id":"a","qty":1,"more":{"rows":[{"id":"b","qty":1}]}}]})",
            std::pair<qint64, qint64> {1, 0}},
        {R"([{"v":1,"rows":[{"id":"a","qty":1}]}])", std::nullopt},
        {R"({"v":1,"rows":[{"id":"a","qty":1})", std::nullopt},
        {R"({"v":1,"rows":[{"id":"a","qty":1},])", std::nullopt},
        {R"({"v":2,"rows":[{"id":"a","qty":1}]})", std::nullopt},
    };
    for (const auto &c : cases) {
        const std::optional<SharedBinder> read = binder_share::decodeSharePayload(gz(c.text));
        ASSERT_EQ(read.has_value(), c.rowsSkipped.has_value()) << c.text;
        if (read) {
            EXPECT_EQ(qint64(read->rows->size()), c.rowsSkipped->first) << c.text;
            EXPECT_EQ(read->skipped, c.rowsSkipped->second) << c.text;
        }
    }
    // The rows are the last array's, in order.
    const auto two = binder_share::decodeSharePayload(
        gz(R"({"v":1,"rows":[{"id":"a","qty":1}],"rows":[{"id":"b","qty":1},{"id":"c","qty":2}]})"));
    ASSERT_TRUE(two && two->rows->size() == 2u);
    EXPECT_EQ(two->rows->at(0).id, u"b"_s);
    EXPECT_EQ(two->rows->at(1).id, u"c"_s);
    EXPECT_EQ(two->rows->at(1).qty, 2);
}

// The payload is written a row at a time; its text is the whole object's compact dump all the same.
TEST(SharePayload, TheTextIsTheWholeObjectsCompactDumpAtEverySize)
{
    // No rows, one row and many rows cover the empty array, an array without a comma, and a long
    // run of separators.
    for (const int count : {0, 1, 5000}) {
        for (const bool print : {false, true}) {
            SCOPED_TRACE(std::to_string(count) + (print ? " stacked by print" : ""));
            std::vector<SharedRow> rows;
            Json list = Json::array();
            for (int i = 0; i < count; ++i) {
                // Odd rows carry quotes and a non-ASCII letter, so escaping and UTF-8 output are
                // compared too. Prices such as 0.1 * 7 are not round in binary, which makes the
                // number formatting part of the comparison, and each third row has no price.
                Json row = shareRowJson(i % 2 ? "Bolt \"the\" \u00e9clair" : "Goblin");
                row["cn"] = std::to_string(i);
                row["price"] = i % 3 ? Json(0.1 * i) : Json(nullptr);
                rows.push_back(*SharedRow::fromJson(row));
                // The expected list is built from toJson of the row as read, so this test checks
                // how the rows are joined and wrapped, while SharedRowWriting checks the form of a
                // single row.
                list.push_back(rows.back().toJson());
            }
            // The order of these assignments is the expected order of the payload's members.
            // "stack" appears just before the rows, and only when stacking by print.
            Json whole = Json::object();
            whole["v"] = 1;
            whole["name"] = "My \"Binder\" & more";
            whole["game"] = "mtg";
            whole["created"] = 1767225600000;
            if (print)
                whole["stack"] = "print";
            whole["rows"] = std::move(list);
            const QByteArray bytes
                = binder_share::encodeSharePayload(u"My \"Binder\" & more"_s, u"mtg"_s, 1767225600000, rows, print);
            ASSERT_TRUE(gzip::hasMagic(bytes));
            const std::optional<QByteArray> text = gzip::decompress(bytes);
            ASSERT_TRUE(text);
            EXPECT_EQ(text->toStdString(), whole.dump());
            const std::optional<SharedBinder> back = binder_share::decodeSharePayload(bytes);
            ASSERT_TRUE(back);
            EXPECT_EQ(qint64(back->rows->size()), count);
        }
    }
}

// Builds an entry whose id, name and cn all derive from i, so different numbers give different row
// keys and an entry can be rebuilt later just to compute its key.
std::shared_ptr<BinderEntry> shareEntry(int i, qint64 qty = 1)
{
    BinderEntryInit init;
    init.qty = qty;
    const QString n = QString::number(i);
    return std::make_shared<BinderEntry>(CardResult(u"Card "_s + n, u"set"_s, u"A set"_s, n, u"id-"_s + n, QString(),
                                             u"mtg:id-"_s + n, std::nullopt, std::nullopt),
        u"mtg"_s, 1.0, init);
}

// Comparing these lists checks which rows there are and in what order. Quantity and price are not
// part of a key, so they are not compared.
QStringList keysOf(const std::vector<SharedRow> &rows)
{
    QStringList keys;
    for (const SharedRow &row : rows)
        keys << row.key();
    return keys;
}

// The rows of a share are read a slice at a time while the binder can change under them: what comes
// back is the binder's list as one moment saw it, never a mix of before and after.
TEST(ShareRowsSliced, AnEditBetweenSlicesReadsTheListAgainAndAnEndlessOneIsReadInOneGo)
{
    const struct {
        const char *what;
        int edits;  // list changes made on the event loop's turns while the rows are read
    } cases[] = {{"untouched", 0}, {"a row removed and one added", 2}, {"changed at every turn", 1000000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        BinderRows start;
        // Every seventh entry, starting with number 0, has no copies and must yield no row. Entry
        // 1 has a copy, so its absence after the edit is a real result and not a matter of
        // quantity.
        for (int i = 0; i < 3000; ++i)
            start.push_back(shareEntry(i, i % 7 == 0 ? 0 : 1));
        Binder binder(u"b"_s, u"Trade"_s, std::move(start));
        int turns = 0;
        int made = 0;
        QTimer editor;
        // A timer with interval 0 fires whenever the event loop gets a turn, so edits land exactly
        // in the gaps between slices.
        editor.setInterval(0);
        QObject::connect(&editor, &QTimer::timeout, [&] {
            ++turns;
            if (made >= c.edits)
                return;
            // Removing and adding take turns, so the list stays near 3000 entries and index 1
            // stays valid however many edits run. With two edits, card 1 goes first and card
            // 100001 comes second, which the checks at the end rely on.
            if (made % 2 == 0)
                binder.remove(binder.entries()[1]);
            else
                binder.add(shareEntry(100000 + made));
            ++made;
        });
        editor.start();
        std::vector<SharedRow> atTheEnd;
        // The closure is a named local because a coroutine lambda reaches its captures through the
        // closure object, which must live until the coroutine has finished.
        auto reading = [&]() -> QCoro::Task<std::vector<SharedRow>> {
            // A slice of 0 ms instead of the default 8 makes the reading give way as often as it
            // can, so the edits get their chance on a fast machine too.
            std::vector<SharedRow> read = co_await binder_share::shareRowsOfSliced(binder, 0);
            // Nothing is awaited between the two readings, so the timer cannot fire in between and
            // both describe the same state of the binder. This is what makes the comparison of
            // their keys meaningful.
            atTheEnd = binder_share::shareRowsOf(binder);
            co_return read;
        };
        const std::vector<SharedRow> rows = test::run(reading());
        editor.stop();
        EXPECT_GT(turns, 0) << "the reading gave the event loop its turns";
        // Each turn makes one edit until the case's number is reached. In the endless case there
        // are fewer turns than edits allowed, which shows that the reading finished while the list
        // was still changing.
        EXPECT_EQ(made, std::min(c.edits, turns));
        EXPECT_EQ(keysOf(rows), keysOf(atTheEnd));
        EXPECT_EQ(qint64(rows.size()), qint64(atTheEnd.size()));
        if (c.edits == 2) {
            EXPECT_FALSE(keysOf(rows).contains(SharedRow::of(*shareEntry(1)).key())) << "the removed row is not shared";
            EXPECT_TRUE(keysOf(rows).contains(SharedRow::of(*shareEntry(100001)).key())) << "the added row is";
        }
    }
}

TEST(ShareHeaders, PermanentSharesCarryTagsNewsAndUpdatesOthersOnlyTheirExpiry)
{
    const SharedBinder share;
    // The header names are in lower case, as withHeaders expects them. The same set is used twice,
    // so the added permanent header alone accounts for the different results.
    const http_request::Headers all {{"x-tandrel-expires", "99"}, {"etag", "W/\"abc\""},
        {"x-tandrel-news", "0123456789abcdef"}, {"x-tandrel-news-t", "0123456789ab"}, {"x-tandrel-updated", "5"}};
    const SharedBinder lapsing = share.withHeaders(all);
    EXPECT_EQ(lapsing.expires, 99);
    EXPECT_FALSE(lapsing.permanent);
    EXPECT_FALSE(lapsing.etag || lapsing.newsId || lapsing.newsTime || lapsing.updated);

    http_request::Headers permanent = all;
    permanent.append(std::pair<QByteArray, QByteArray>("x-tandrel-permanent", "1"));
    const SharedBinder kept = share.withHeaders(permanent);
    EXPECT_EQ(kept.etag, u"W/\"abc\""_s);
    EXPECT_EQ(kept.newsId, u"0123456789abcdef"_s);
    EXPECT_EQ(kept.newsTime, u"0123456789ab"_s);
    EXPECT_EQ(kept.updated, 5);

    // Each value fails for its own reason: a news id without its time drops both, a tag of 129
    // characters is one too long, and an update time of 0 counts as none. The share is permanent,
    // so that is not why they are missing.
    http_request::Headers halfNews {{"x-tandrel-permanent", "1"}, {"x-tandrel-news", "0123456789abcdef"},
        {"etag", QByteArray("\"") + QByteArray(129, 'a') + "\""}, {"x-tandrel-updated", "0"}};
    const SharedBinder dropped = share.withHeaders(halfNews);
    EXPECT_FALSE(dropped.newsId || dropped.newsTime || dropped.etag || dropped.updated);
    // 128 characters is the longest tag accepted, and a tag without quotes is valid.
    EXPECT_EQ(binder_share::parseShareEtag(QString(128, u'a')), QString(128, u'a'));
}

TEST(ShareWire, NamesArePercentEncodedAsURIComponents)
{
    // A blank becomes %20 and not the plus sign of form encoding.
    EXPECT_EQ(binder_share::encodeUriComponent(u"My Binder & more"_s), "My%20Binder%20%26%20more");
    // The letter outside ASCII is encoded byte by byte from its UTF-8 form, C3 A9, while the
    // listed punctuation passes through unchanged.
    EXPECT_EQ(binder_share::encodeUriComponent(u"a-_.!~*'()é"_s), "a-_.!~*'()%C3%A9");
}

}  // namespace
}  // namespace tandrel
