/*
 * Exercises the Magic set-and-number lookup from both sides: rows of a local fixture index, and a
 * fake card service that answers from a table of paths. Most tests drive the asynchronous resolver
 * to its end through one helper, then check the returned card together with the trace text left in
 * the scan context, since the trace shows which path was taken. When two candidates fit, the
 * result is a question whose id starts with "pick:", and its rows are read back from the vote. The
 * last test calls the static JSON helpers directly, without a core.
 */
#include "app/index/magic_fixture_test.h"

#include "tests/support/test_support.h"

#include <QHash>

using namespace Qt::Literals::StringLiterals;
using tandrel::CardResult;
using tandrel::CardServiceResponse;
using tandrel::test::MagicCore;

namespace {

// Waits for the coroutine, so a test can check its result at once. The argument order differs from
// resolve(): here token and helper come last, while resolve() takes token, online, helper, lang.
// Four of these parameters are easy to swap without a compile error.
std::optional<CardResult> resolveNow(MagicCore &m, const QString &set, const QString &cn, bool online = false,
    const QString &lang = u"en"_s, bool token = false, bool helper = false)
{
    return tandrel::test::run(m.lookup().resolve(set, cn, token, online, helper, lang));
}

TEST(MagicLookup, OcrSetVariants)
{
    // A variant changes exactly one character, and the list is compared in order. For "m1o" the
    // first position gives n1o, the second mio and the third m10. A character with two look-alikes
    // gives both in turn, as z does with 2 and 3.
    struct Case {
        QString code;
        QStringList variants;
    } cases[] = {
        {u"m1o"_s, {u"n1o"_s, u"mio"_s, u"m10"_s}},
        {u"znr"_s, {u"2nr"_s, u"3nr"_s, u"zmr"_s}},
        {u"3ed"_s, {u"xed"_s, u"zed"_s}},
        {u"aaa"_s, {}},
        {u"nn"_s, {u"mn"_s, u"nm"_s}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tandrel::MagicLookup::ocrSetVariants(c.code), c.variants) << c.code.toStdString();
}

TEST(MagicLookup, LocalResolveTraces)
{
    // An empty id means that no card may be returned. A trace of "before" means the resolver must
    // leave the trace untouched, which differs from writing a reason for the miss.
    struct Case {
        const char *what;
        QString set, cn;
        std::optional<QString> id;
        QString trace;
        // Names one more index row for the case. The "two swap hits" case needs mio/5 next to the
        // fixture's m10/5, because with m10/5 alone the same read resolves straight to that card.
        QString extraKey = QString();
        bool token = false;
        bool helper = false;
    } cases[] = {
        {"direct", u"LEA"_s, u"161"_s, u"id-lea-161"_s, u"lea/161 (en, local)"_s},
        {"leading zeros", u"xyz"_s, u"0161"_s, u"id-xyz-161"_s, u"xyz/161 (en, local)"_s},
        {"one swap hit", u"M1O"_s, u"5"_s, u"id-m10-5"_s, u"m10/5 (en, local, ocr-swap)"_s},
        {"two swap hits", u"M1O"_s, u"5"_s, u"pick:mtg:swap:m1o/5"_s, u"m1o/5 → mio/m10 (ocr-swap ambiguous, ask)"_s,
            u"mio/5"_s},
        {"glued digit", u"xyz"_s, u"1161"_s, u"id-xyz-161"_s,
            u"xyz/1161 → xyz/161 (glued leading digit; xyz tops out at #300)"_s},
        {"set reaches the number", u"big"_s, u"1161"_s, std::nullopt, u"before"_s},
        {"promo-local", u"PRM"_s, u"12345"_s, std::nullopt,
            u"PRM promo — printed number is promo-local, not resolvable by set+number yet"_s},
        {"token primary", u"m10"_s, u"1"_s, u"id-tm10-1"_s, u"tm10/1 (en, local)"_s, QString(), true},
        {"inline token", u"m10"_s, u"3"_s, u"id-m10-3"_s, u"m10/3 (inline token, local)"_s, QString(), true},
        {"helper miss", u"m10"_s, u"9"_s, std::nullopt, u"helper card (H) — tm10/9 not in the local index"_s, QString(),
            false, true},
        {"letters and stars", u"lea"_s, u"1★x"_s, std::nullopt, u"before"_s},
    };
    for (const Case &c : cases) {
        tandrel::ordered_json extra = tandrel::ordered_json::object();
        if (!c.extraKey.isEmpty())
            extra[c.extraKey.toStdString()] = {"id-mio-5", "Mio Card", "Mio", "normal", ""};
        MagicCore m(extra);
        // Seeds a known text, so that a case expecting "before" proves nothing was written, and
        // not merely that the trace was empty.
        m.ctx().trace = u"before"_s;
        const auto r = resolveNow(m, c.set, c.cn, false, u"en"_s, c.token, c.helper);
        // A fatal check, because the next step reads the expected id whenever a card came back.
        ASSERT_EQ(r.has_value(), c.id.has_value()) << c.what;
        if (r) {
            EXPECT_EQ(r->id(), *c.id) << c.what;
        }
        EXPECT_EQ(m.ctx().trace, c.trace) << c.what;
    }
}

TEST(MagicLookup, SwapAskKeepsItsRowsAndListCheckRuns)
{
    MagicCore m(tandrel::ordered_json {{"mio/5", {"id-mio-5", "Mio Card", "Mio", "normal", ""}}});
    const auto ask = resolveNow(m, u"M1O"_s, u"5"_s);
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->matched(), u"swap"_s);
    EXPECT_EQ(ask->name(), u"Mio Card"_s);
    EXPECT_EQ(ask->cn(), u"5"_s);
    // The rows follow the order of the variants, in which mio comes before m10. The question also
    // shows the name of its first row, so the order is visible to the user.
    EXPECT_EQ(tandrel::test::ids(*m.vote().pickRows(ask->id())), (QStringList {u"id-mio-5"_s, u"id-m10-5"_s}));

    // A direct local hit can still come back as a question. The trace keeps the wording of the
    // plain hit, and only the id shows that something is being asked.
    const auto listed = resolveNow(m, u"m11"_s, u"146"_s);
    EXPECT_EQ(listed->id(), u"pick:mtg:m11/146"_s);
    EXPECT_EQ(m.ctx().trace, u"m11/146 (en, local)"_s);
}

TEST(MagicLookup, LanguagePackMisses)
{
    // The two flags separate three reasons for the same empty result: no pack, a pack that lists
    // the set but not this printing, and a pack that does not know the set.
    struct Case {
        bool installed;
        bool listsSet;
        QString trace;
    } cases[] = {
        {false, false, u"neo/123 needs the Japanese pack"_s},
        {true, true, u"neo/123 — no Japanese printing on file"_s},
        {true, false, u"neo/123 — the Japanese pack predates this set"_s},
    };
    for (const Case &c : cases) {
        MagicCore m;
        // Answers yes for "ja" only, so a lookup asking about another language would get the first
        // trace and fail the later cases.
        m.ctx().langPacks.installed = [&c](const QString &lang) { return c.installed && lang == u"ja"_s; };
        m.ctx().langPacks.listsSet = [&c](const QString &, const QString &) { return c.listsSet; };
        EXPECT_FALSE(resolveNow(m, u"NEO"_s, u"123"_s, false, u"ja"_s));
        EXPECT_EQ(m.ctx().trace, c.trace);
    }
}

// A stand-in card service answering from a table of paths; every request is recorded.
struct FakeService {
    QHash<QString, CardServiceResponse> answers;
    QStringList requests;
    // Offline gives no response at all, which the resolver must tell apart from a 404 answer. The
    // traces show them as NET and 404.
    bool offline = false;

    tandrel::CardServiceGet get()
    {
        // The lambda holds a pointer to this object, so the service must stay in place for as long
        // as the lookup may send requests.
        return [this](const QString &path) -> QCoro::Task<std::optional<CardServiceResponse>> {
            // Recorded before the offline check, so failed attempts count as requests too.
            requests.append(path);
            std::optional<CardServiceResponse> response;
            if (!offline)
                response = answers.value(path, CardServiceResponse {404, "{}", {}});
            co_return response;
        };
    }
};

CardServiceResponse card(const char *json)
{
    return CardServiceResponse {200, QByteArray(json), "utf-8"};
}

TEST(MagicLookup, OnlinePrimaryAnswerIsTakenAsItIs)
{
    MagicCore m;
    FakeService service;
    service.answers.insert(u"/cards/m11/146"_s,
        card(R"({"name":"Lightning Bolt","set":"m11","set_name":"Magic 2011","collector_number":"146","id":"sf-1",
                 "frame_effects":["showcase"],"full_art":true,"promo_types":["boosterfun"],"finishes":["nonfoil","foil"],
                 "prices":{"usd":"1.25"},"image_uris":{"normal":"http://n","small":"http://s"},"lang":"en"})"));
    m.lookup().cardService = service.get();
    // With online off, a number missing from the index stays a miss even though a service is set.
    // The request list at the end of the test confirms that this call sent nothing.
    const auto none = resolveNow(m, u"m11"_s, u"999"_s, false);
    EXPECT_FALSE(none);

    // Files the answer for number 146 under 999, which the local index lacks, so the lookup has to
    // go online. The matched key must then be the path asked for, not the number inside the
    // answer.
    service.answers.insert(u"/cards/m11/999"_s, service.answers.value(u"/cards/m11/146"_s));
    const auto r = resolveNow(m, u"M11"_s, u"999"_s, true);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->id(), u"sf-1"_s);  // no List check for an online primary answer
    EXPECT_EQ(r->set(), u"M11"_s);
    EXPECT_EQ(r->matched(), u"m11/999"_s);
    EXPECT_EQ(r->tells(), u"showcase, full-art, boosterfun  ·  nonfoil/foil"_s);
    // The small picture wins over the normal one when the answer carries both.
    EXPECT_EQ(r->img(), u"http://s"_s);
    EXPECT_EQ(r->price(), u"1.25"_s);
    EXPECT_EQ(r->finishes(), (QStringList {u"nonfoil"_s, u"foil"_s}));
    EXPECT_EQ(m.ctx().trace, u"m11/999→200"_s);
    EXPECT_EQ(service.requests, QStringList {u"/cards/m11/999"_s});
}

// The requests run in a fixed order: the code as read, the same code with a leading t, then the
// look-alike variants. A network failure, an error status such as 503 or an unusable body ends the
// run at once, while a 404 moves on. A variant that hits does not end it, because a second hit
// would turn the answer into a question.
TEST(MagicLookup, OnlineOutcomes)
{
    struct Case {
        const char *what;
        QHash<QString, CardServiceResponse> answers;
        bool offline;
        bool found;
        QString trace;
    } cases[] = {
        {"network down", {}, true, false, u"  zzq/7→NET"_s},
        {"all 404", {}, false, false,
            u"zzq/7→404  tzzq/7→404  2zq/7→404  3zq/7→404  z2q/7→404  z3q/7→404  (404-all)"_s},
        {"server error", {{u"/cards/tzzq/7"_s, CardServiceResponse {503, "", {}}}}, false, false,
            u"zzq/7→404  tzzq/7→503  (http 503)"_s},
        {"not an object", {{u"/cards/zzq/7"_s, card("[1,2]")}}, false, false, u"zzq/7→200  zzq/7→ERR:TypeError"_s},
        {"broken body", {{u"/cards/zzq/7"_s, card("{oops")}}, false, false, u"zzq/7→200  zzq/7→ERR:FormatException"_s},
        {"one variant", {{u"/cards/2zq/7"_s, card(R"({"name":"V","set":"2zq","id":"v1"})")}}, false, true,
            u"zzq/7→404  tzzq/7→404  2zq/7→200  3zq/7→404  z2q/7→404  z3q/7→404  (ocr-swap)"_s},
    };
    for (const Case &c : cases) {
        // A fresh core for each case, because the lookup remembers dead codes between calls and
        // would shorten the traces of later cases.
        MagicCore m;
        FakeService service;
        service.answers = c.answers;
        service.offline = c.offline;
        m.lookup().cardService = service.get();
        const auto r = resolveNow(m, u"ZZQ"_s, u"7"_s, true);
        EXPECT_EQ(r.has_value(), c.found) << c.what;
        EXPECT_EQ(m.ctx().trace, c.trace) << c.what;
    }
}

TEST(MagicLookup, DeadCodesAreSkippedAndKnownCodesNeverDie)
{
    MagicCore m;
    FakeService service;
    m.lookup().cardService = service.get();
    // This first miss does the marking. Codes that answer 404 and are not in the set table are
    // remembered as dead.
    EXPECT_FALSE(resolveNow(m, u"m1o"_s, u"77"_s, true));
    // m10 and tm10 are in the set table and stay alive; the look-alike codes die.
    EXPECT_FALSE(m.lookup().deadCodes().contains(u"m10"_s));
    EXPECT_FALSE(m.lookup().deadCodes().contains(u"tm10"_s));
    EXPECT_TRUE(m.lookup().deadCodes().contains(u"m1o"_s));
    EXPECT_TRUE(m.lookup().deadCodes().contains(u"mio"_s));
    // Forgets the first round, so the list below holds only what the second lookup sends. Of the
    // five codes tried, just m10 still leads to a request.
    service.requests.clear();
    EXPECT_FALSE(resolveNow(m, u"m1o"_s, u"78"_s, true));
    EXPECT_EQ(service.requests, QStringList {u"/cards/m10/78"_s});
    EXPECT_EQ(m.ctx().trace, u"m1o→dead  tm1o→dead  n1o→dead  mio→dead  m10/78→404  (404-all)"_s);
}

TEST(MagicLookup, OnlineTwoVariantsAskAndSegmentsAreEncoded)
{
    // The slash in "5/6" has to travel as %2F, or it would split the path into another segment.
    // The pick id keeps the number as it was read.
    MagicCore m;
    FakeService service;
    service.answers.insert(u"/cards/mio/5%2F6"_s, card(R"({"name":"A","set":"mio","id":"a"})"));
    service.answers.insert(u"/cards/m10/5%2F6"_s, card(R"({"name":"B","set":"m10","id":"b"})"));
    m.lookup().cardService = service.get();
    const auto r = resolveNow(m, u"m1o"_s, u"5/6"_s, true);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->id(), u"pick:mtg:swap:m1o/5/6"_s);
    EXPECT_TRUE(m.ctx().trace.endsWith(u"  (ocr-swap ambiguous, ask)"_s)) << m.ctx().trace.toStdString();
    EXPECT_EQ(tandrel::test::ids(*m.vote().pickRows(r->id())), (QStringList {u"a"_s, u"b"_s}));
}

TEST(MagicLookup, JapaneseReadGoesOnlineWithThePackInstalled)
{
    MagicCore m;
    FakeService service;
    // A read in another language adds that language as a third path segment.
    service.answers.insert(u"/cards/neo/123/ja"_s, card(R"({"name":"N","set":"neo","id":"n","lang":"ja"})"));
    m.lookup().cardService = service.get();
    m.ctx().langPacks.installed = [](const QString &) { return true; };
    const auto r = resolveNow(m, u"NEO"_s, u"123"_s, true, u"ja"_s);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->lang(), u"ja"_s);
    EXPECT_EQ(m.ctx().trace, u"neo/123/ja→200"_s);
}

// The picture of the card itself comes first, then that of its first face, and an empty face list
// gives none. For the tells, a card with finishes but no special treatment reads "normal", and
// without finishes the separator is left out too.
TEST(MagicLookup, CardImageFallsBackToTheFirstFace)
{
    using tandrel::ordered_json;
    EXPECT_EQ(tandrel::MagicLookup::img(ordered_json::parse(R"({"image_uris":{"normal":"n"}})")), u"n"_s);
    EXPECT_EQ(
        tandrel::MagicLookup::img(ordered_json::parse(R"({"card_faces":[{"image_uris":{"small":"f"}}]})")), u"f"_s);
    EXPECT_FALSE(tandrel::MagicLookup::img(ordered_json::parse(R"({"card_faces":[]})")));
    EXPECT_EQ(tandrel::MagicLookup::tells(ordered_json::parse(R"({"border_color":"borderless"})")), u"borderless"_s);
    EXPECT_EQ(tandrel::MagicLookup::tells(ordered_json::parse(R"({"finishes":["etched"]})")), u"normal  ·  etched"_s);
}

}  // namespace
