/*
 * Checks the Magic index against a small fixture: single-row lookups, cached number tables, name
 * tables, stamp suffixes, and the questions asked when several printings share a number. Tests
 * that need an index build their own MagicCore, so hooks, scan context and stored pick rows do not
 * leak between them. Prices and other languages enter through hooks that a test replaces before
 * the lookup. For questions, the returned card is half of the result; the rows on offer are read
 * back from the vote under the card's id.
 */
#include "app/index/magic_fixture_test.h"
#include "app/index/magic_name_indexes.h"
#include "app/index/magic_rows.h"

#include "app/diag/diag.h"

using namespace Qt::Literals::StringLiterals;
using tandrel::CardResult;
using tandrel::test::MagicCore;

namespace {

// Follows one row through fromIndex. The set may be given in upper case, while the matched text
// shows the key in lower case.
TEST(MagicIndex, FromIndexBuildsTheLocalAnswer)
{
    MagicCore m;
    // The hook is asked by the row's id, not by its set and number key. Just one id has a price
    // here, so the second lookup below also covers a card without one.
    m.index().price = [](const QString &id) -> std::optional<tandrel::ordered_json> {
        if (id == u"id-lea-161"_s)
            return tandrel::ordered_json {{"usd", 3.5}};
        return std::nullopt;
    };
    const auto r = m.index().fromIndex(u"LEA"_s, u"161"_s);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->set(), u"LEA"_s);
    EXPECT_EQ(r->matched(), u"lea/161 (local)"_s);
    EXPECT_EQ(r->name(), u"Lightning Bolt"_s);
    EXPECT_EQ(r->setName(), u"Limited Edition Alpha"_s);
    EXPECT_EQ(r->img(), u"http://img/lea161.jpg"_s);
    // The number 3.5 from the hook comes out as text with two decimals.
    EXPECT_EQ(r->price(), u"3.50"_s);
    EXPECT_EQ(r->lang(), u"en"_s);
    const auto leb = m.index().fromIndexKey(u"leb/161"_s);
    ASSERT_TRUE(leb);
    EXPECT_FALSE(leb->img().has_value());  // an empty image cell is no image
    EXPECT_FALSE(leb->price().has_value());
}

TEST(MagicIndex, FinishesFollowTheFlagsAndBadRowsAnswerNone)
{
    MagicCore m;
    // An empty finishes value means the key must give no answer at all, which covers malformed
    // rows, an absent key and a key without a slash.
    struct Case {
        QString key;
        std::optional<QStringList> finishes;
    } cases[] = {
        {u"fl5/1"_s, QStringList {u"nonfoil"_s, u"etched"_s}},
        {u"fl5/2"_s, QStringList {u"nonfoil"_s, u"foil"_s}},  // five cells: nonfoil and foil
        {u"pm20/100p"_s, QStringList {u"foil"_s}},
        {u"bad/1"_s, std::nullopt},  // a number where the name belongs
        {u"bad/2"_s, std::nullopt},  // not a list
        {u"bad/3"_s, std::nullopt},  // too short
        {u"nope/1"_s, std::nullopt},
        {u"noslash"_s, std::nullopt},
    };
    for (const Case &c : cases) {
        const auto r = m.index().fromIndexKey(c.key);
        // The assertion compares presence on both sides first, so the expected list is read below
        // only when it exists.
        ASSERT_EQ(r.has_value(), c.finishes.has_value()) << c.key.toStdString();
        if (r) {
            EXPECT_EQ(r->finishes(), *c.finishes) << c.key.toStdString();
        }
    }
}

// Every id gets the same three prices, so the amounts differ only through the finishes of each
// row.
TEST(MagicIndex, DefaultFinishPicksThePriceKey)
{
    MagicCore m;
    m.index().price = [](const QString &) -> std::optional<tandrel::ordered_json> {
        return tandrel::ordered_json {{"usd", "1"}, {"usd_foil", 2.005}, {"usd_etched", 4}};
    };
    // The double nearest to 2.005 lies just below it, so two decimals give 2.00 and not 2.01.
    EXPECT_EQ(m.index().fromIndexKey(u"pm20/100p"_s)->price(), u"2.00"_s);  // foil only
    // This row is nonfoil and etched, and the nonfoil price wins. The price is given as the text
    // "1", so text must be accepted as well as numbers.
    EXPECT_EQ(m.index().fromIndexKey(u"fl5/1"_s)->price(), u"1.00"_s);
}

TEST(MagicIndex, LanguageRowsComeFromTheHook)
{
    MagicCore m;
    // The default hook hands out no rows, so a Japanese lookup finds nothing and does not fall
    // back to the English row.
    EXPECT_FALSE(m.index().fromIndex(u"m10"_s, u"5"_s, u"ja"_s));
    auto ja = std::make_shared<tandrel::PackedMapView>(tandrel::PackedJsonMap::fromMap(
        tandrel::ordered_json {{"m10/5", {"id-ja", "Ajani JA", "M10", "normal", "", 1, "A"}}}));
    // The lambda holds its own shared pointer to the Japanese rows and returns null for other
    // languages.
    m.index().languageRows = [ja](const QString &lang) -> std::shared_ptr<const tandrel::JsonMap> {
        return lang == u"ja"_s ? ja : nullptr;
    };
    const auto r = m.index().fromIndex(u"m10"_s, u"5"_s, u"ja"_s);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->lang(), u"ja"_s);
    EXPECT_EQ(r->id(), u"id-ja"_s);
}

TEST(MagicIndex, HighestPlainNumberAndNumbersTable)
{
    MagicCore m;
    EXPECT_EQ(m.index().maxPlainCn(u"lea"_s), 200);  // lea/0200 counts as 200, lea/161a does not count
    EXPECT_EQ(m.index().maxPlainCn(u"xyz"_s), 300);
    EXPECT_EQ(m.index().maxPlainCn(u"none"_s), 0);
    EXPECT_EQ(m.index().allSetMaxCn().value(u"big"_s), 1200);
    // The default of -1 tells a cached zero from a set that is absent. The result depends on the
    // earlier maxPlainCn call for this set.
    EXPECT_EQ(m.index().allSetMaxCn().value(u"none"_s, -1), 0);  // cached by maxPlainCn

    const auto &numbers = m.index().noYearByNumber();
    ASSERT_TRUE(numbers.contains(7));
    QStringList sevens;
    for (const auto &row : numbers.at(7))
        sevens.append(row.key);
    // The leading zeros are dropped for the number, so "007" is filed under 7, while the row keeps
    // its key as written.
    EXPECT_EQ(sevens, QStringList {u"lea/007"_s});
    EXPECT_FALSE(numbers.contains(0));
    EXPECT_EQ(numbers.at(161).front().setMax, 200);
    EXPECT_EQ(numbers.at(161).front().name, u"Lightning Bolt"_s);

    // A second adoption with more rows is noticed by the caches.
    m.index().adoptRows(std::make_shared<tandrel::PackedMapView>(
                            tandrel::PackedJsonMap::fromMap(tandrel::ordered_json {{"xyz/161", {"a", "A", "X", "", ""}},
                                {"xyz/400", {"b", "B", "X", "", ""}}, {"xyz/7", {"c", "C", "X", "", ""}}})),
        nullptr, 8);
    // Adoption replaces the rows instead of merging them. The new map holds three xyz rows, so the
    // highest number of lea falls from 200 to 0 and number 7 now leads to xyz/7 instead of
    // lea/007. A stale cache would still show the old values.
    EXPECT_EQ(m.index().maxPlainCn(u"xyz"_s), 400);
    EXPECT_EQ(m.index().maxPlainCn(u"lea"_s), 0);
    EXPECT_EQ(m.index().noYearByNumber().at(7).front().key, u"xyz/7"_s);
}

TEST(MagicIndex, YearsArtistsAndNames)
{
    MagicCore m;
    EXPECT_EQ(m.index().releaseYearOf(u"3ed"_s), 1994);
    EXPECT_EQ(m.index().releaseYearOfKey(u"3ed/161"_s), 1994);
    EXPECT_FALSE(m.index().releaseYearOf(u"zzz"_s));
    EXPECT_EQ(m.index().artist(u"LEA"_s, u"161"_s), u"Christopher Rush"_s);
    // This row has five cells and so no artist cell; the answer is an empty string, not a failure.
    EXPECT_EQ(m.index().artistKey(u"fl5/2"_s), QString());
    EXPECT_EQ(m.index().indexNameKey(u"m11/146"_s), u"lightningbolt"_s);
    EXPECT_EQ(m.index().indexNameKey(u"bad/2"_s), QString());
    // A List key puts the original set code, in upper case, and the number together after the
    // slash: m11/146 becomes plst/M11-146.
    EXPECT_EQ(m.index().listKeyInIndex(u"m11/146"_s), u"plst/M11-146"_s);
    EXPECT_FALSE(m.index().listKeyInIndex(u"lea/161"_s));
    EXPECT_EQ(m.index().promoTypesOf(*m.index().fromIndexKey(u"pm20/100s"_s)), u"stamped, prerelease"_s);
    // A result from another game's pack has a matched text that is no Magic key, so it yields no
    // promo types.
    const CardResult pack(
        u"n"_s, u"SV1"_s, u""_s, u"1"_s, u"i"_s, u""_s, u"pokemon:sv1/1"_s, std::nullopt, std::nullopt);
    EXPECT_EQ(m.index().promoTypesOf(pack), QString());
    // Digits, spaces and punctuation go, and the accented letter is dropped instead of being
    // turned into a plain u.
    EXPECT_EQ(tandrel::MagicIndex::norm(u"Lim-Dûl's 2 Vault"_s), u"limdlsvault"_s);

    // With no usable set table, the year questions must answer none and the frame codes stay
    // empty.
    MagicCore noSets(tandrel::ordered_json::object(), false);
    EXPECT_FALSE(noSets.index().releaseYearOf(u"lea"_s));
    noSets.index().adoptSets(tandrel::ordered_json {{"other", 1}});  // no "meta": years stay unknown
    EXPECT_FALSE(noSets.index().releaseYearOf(u"lea"_s));
    EXPECT_TRUE(noSets.index().frameSetCodes().isEmpty());
    EXPECT_TRUE(m.index().frameSetCodes().contains(u"LEA"_s));
}

// Covers equality after normalizing, small spelling errors in the full name or the surname, and
// refusals. An empty credit matches nobody, so an unread artist cannot confirm a card.
TEST(MagicIndex, ArtistClose)
{
    struct Case {
        const char16_t *a;
        const char16_t *b;
        bool close;
    } cases[] = {
        {u"Christopher Rush", u"christopher  RUSH", true},
        {u"Amy Weber", u"Amy Webber", true},  // 8 vs 9 letters, one edit (step 5)
        {u"Al Weberx", u"Al Webers", true},  // surnames short of 5, distance 1 within 9/8
        {u"Jane Christopherson", u"Bob Christophersen", true},  // surnames of 14 letters one edit apart
        {u"Mark Poole", u"Dan Frazier", false}, {u"", u"Mark Poole", false},
        {u"Quinton Hoover", u"Quinton Hoovers Ltd Company", false},  // lengths differ by more than 3
    };
    for (const Case &c : cases)
        EXPECT_EQ(tandrel::MagicIndex::artistClose(QString::fromUtf16(c.a), QString::fromUtf16(c.b)), c.close)
            << QString::fromUtf16(c.a).toStdString() << " / " << QString::fromUtf16(c.b).toStdString();
}

TEST(MagicIndex, NameTablesAndLogLines)
{
    QStringList lines;
    // The sink goes in before the core is built because the index logs its lines during
    // construction. It refers to the local list, so it is removed again straight afterwards and
    // cannot outlive it.
    tandrel::Diag::setDebugSink([&lines](const QString &line) { lines.append(line); });
    MagicCore m;
    tandrel::Diag::setDebugSink({});
    ASSERT_TRUE(m.ctx().titleIndex.containsKey(u"lightningbolt"_s));
    // The title index keeps the early printings in order, even where the number differs, as with
    // 4ed/208. The look-alike ced/161 is held in a table of its own, so it does not pass for one
    // of them.
    EXPECT_EQ(*m.ctx().titleIndex[u"lightningbolt"_s],
        (QStringList {u"lea/161"_s, u"leb/161"_s, u"2ed/161"_s, u"3ed/161"_s, u"4ed/208"_s}));
    EXPECT_EQ(*m.ctx().lookAlikeTitles[u"lightningbolt"_s], QStringList {u"ced/161"_s});
    // The classic vocabulary takes whole-number keys of 1993-2004 sets, the modern one 2004-2035.
    EXPECT_FALSE(m.ctx().legacyNames[u"oddletter"_s].has_value());
    EXPECT_TRUE(m.ctx().legacyPrintings[u"lightningbolt"_s]->contains(u"m11/146"_s));
    // The classic keys come ahead of the modern ones. The List key is left out because its number,
    // M11-146, is not a whole number.
    EXPECT_EQ(m.index().printingsNamed(u"lightningbolt"_s).first(), u"lea/161"_s);
    EXPECT_TRUE(m.index().printingsNamed(u"lightningbolt"_s).contains(u"plst/M11-146"_s) == false);

    auto joined = lines.join(u'\n');
    EXPECT_TRUE(joined.contains(u"index loaded: 60 cards (Magic pack v7)"_s)) << joined.toStdString();
    EXPECT_TRUE(joined.contains(u"title index: 20 pre-1998 names, 1 with a look-alike reprint"_s))
        << joined.toStdString();
    EXPECT_TRUE(joined.contains(u"sets loaded: 23 sets"_s)) << joined.toStdString();
    EXPECT_TRUE(joined.contains(u"legacy name index: "_s));

    // Ready-made tables are adopted as they are and the set table then builds nothing.
    const tandrel::ordered_json fixture = tandrel::test::magicFixture();
    const tandrel::PackedMapView rows(tandrel::PackedJsonMap::fromMap(fixture["rows"]));
    const auto tables
        = tandrel::magic_name_indexes::packTables(tandrel::magic_name_indexes::magicNameTables(rows, fixture["sets"]));
    EXPECT_EQ(tables.titleLine, u"title index: 20 pre-1998 names, 1 with a look-alike reprint"_s);
    // This core receives rows and ready tables but no set table, so names being ready shows that
    // the tables alone are enough. Comparing "fog" with the first core checks that adopted and
    // freshly built tables agree.
    tandrel::ScanCore core;
    core.magic().adoptRows(std::make_shared<tandrel::PackedMapView>(rows), &tables, 9);
    EXPECT_TRUE(core.magic().namesReady());
    EXPECT_EQ(*core.context.titleIndex[u"fog"_s], QStringList {u"4ed/1"_s});
    EXPECT_EQ(core.context.legacyNames[u"fog"_s], m.ctx().legacyNames[u"fog"_s]);
}

// A twin needs a set code that starts with p and is long enough, plus a number ending in ★, s or
// p. Both marks are taken off, so pm20/100s points to m20/100, and the case of the set code is
// kept.
TEST(MagicRows, StampTwin)
{
    struct Case {
        QString set, cn;
        std::optional<QString> kind;
        QString base;
    } cases[] = {
        {u"pm10"_s, u"123★"_s, u"star"_s, u"m10"_s},
        {u"pm20"_s, u"100s"_s, u"prerelease"_s, u"m20"_s},
        {u"PM20"_s, u"100p"_s, u"promo"_s, u"M20"_s},
        {u"p10"_s, u"12p"_s, std::nullopt, QString()},  // three characters only
        {u"pm20"_s, u"100"_s, std::nullopt, QString()},
        {u"xm20"_s, u"100p"_s, std::nullopt, QString()},
    };
    for (const Case &c : cases) {
        const auto twin = tandrel::magic_rows::stampTwinOf(c.set, c.cn);
        ASSERT_EQ(twin.has_value(), c.kind.has_value()) << c.set.toStdString() << " " << c.cn.toStdString();
        if (twin) {
            EXPECT_EQ(twin->kind, *c.kind);
            EXPECT_EQ(twin->baseSet, c.base);
            // Putting the last character back must restore the number. The star is a single UTF-16
            // unit, so right(1) takes it whole.
            EXPECT_EQ(twin->cn + c.cn.right(1), c.cn);
        }
    }
    EXPECT_TRUE(tandrel::magic_rows::isStarTwin(u"pm10"_s, u"123★"_s));
    EXPECT_FALSE(tandrel::magic_rows::isStarTwin(u"pm10"_s, u"123p"_s));
}

TEST(MagicSiblings, ListAndStampedSiblings)
{
    MagicCore m;
    const auto m11 = *m.index().fromIndexKey(u"m11/146"_s);
    const auto list = m.index().listSibling(m11);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->set(), u"PLST"_s);
    EXPECT_EQ(list->cn(), u"M11-146"_s);
    EXPECT_EQ(list->matched(), u"plst/M11-146"_s);
    EXPECT_EQ(list->tells(), u"The List · planeswalker symbol bottom-left"_s);
    EXPECT_FALSE(m.index().listSibling(*m.index().fromIndexKey(u"plst/M11-146"_s)));  // PLST itself

    // Copies each field shown and changes the language alone, so the missing List sibling below
    // can be put down to the language.
    const CardResult ja(m11.name(), m11.set(), m11.setName(), m11.cn(), m11.id(), m11.tells(), m11.matched(), m11.img(),
        m11.price(), m11.finishes(), u"ja"_s);
    EXPECT_FALSE(m.index().listSibling(ja));

    const auto m20 = *m.index().fromIndexKey(u"m20/100"_s);
    // Siblings are expected in a fixed order, the promo pack printing before the prerelease one.
    const auto stamped = m.index().stampedSiblings(m20);
    // The star key's name differs, so it is no sibling.
    ASSERT_EQ(tandrel::test::ids(stamped), (QStringList {u"id-pm20-100p"_s, u"id-pm20-100s"_s}));
    EXPECT_EQ(stamped[0].tells(), u"Promo pack · stamped, no date · Core Set 2020 Promos"_s);
    EXPECT_EQ(stamped[1].tells(), u"Prerelease · date-stamped · Core Set 2020 Promos"_s);
    EXPECT_EQ(stamped[1].set(), u"PM20"_s);
    EXPECT_EQ(stamped[1].matched(), u"pm20/100s"_s);

    // A promo key whose tells say nothing about a stamp only counts under the star key.
    const auto m21 = m.index().stampedSiblings(*m.index().fromIndexKey(u"m21/50"_s));
    ASSERT_EQ(tandrel::test::ids(m21), QStringList {u"id-pm21-50star"_s});
    EXPECT_EQ(m21[0].tells(), u"Promo · Core Set 2021 Promos"_s);

    // A lettered number such as 146a still finds its List reprint, yet gets no stamped sibling
    // although pm11/146ap is in the rows and marked as stamped.
    MagicCore lettered(tandrel::ordered_json {{"m11/146a", {"id-a", "Lightning Bolt", "Magic 2011", "", ""}},
        {"pm11/146ap", {"id-ap", "Lightning Bolt", "P", "stamped, promopack", ""}},
        {"plst/M11-146a", {"id-la", "Lightning Bolt", "The List", "", ""}}});
    const auto a = *lettered.index().fromIndexKey(u"m11/146a"_s);
    EXPECT_TRUE(lettered.index().stampedSiblings(a).empty());
    EXPECT_TRUE(lettered.index().listSibling(a));
}

// The id and the wording depend on which siblings exist: List alone, stamp alone, or both. The
// base printing comes first in the rows, then the List reprint, then the promos, and the base gets
// a tell of its own so it can be told apart.
TEST(MagicSiblings, WithListCheckAsks)
{
    struct Case {
        QString key;
        QString id;
        QString tells;
        QStringList rows;
        QString baseTell;
    } cases[] = {
        {u"m11/146"_s, u"pick:mtg:m11/146"_s, u"List reprint exists — tap the version in hand"_s,
            {u"id-m11-146"_s, u"id-plst-m11-146"_s}, u"Original · Magic 2011"_s},
        {u"m20/100"_s, u"pick:mtg:stamp:m20/100"_s, u"A stamped promo prints this same number — tap the one in hand"_s,
            {u"id-m20-100"_s, u"id-pm20-100p"_s, u"id-pm20-100s"_s}, u"No stamp · Core Set 2020"_s},
        {u"m21/50"_s, u"pick:mtg:promolist:m21/50"_s,
            u"A promo and a List reprint print this same number — tap the one in hand"_s,
            {u"id-m21-50"_s, u"id-plst-m21-50"_s, u"id-pm21-50star"_s}, u"Original · Core Set 2021"_s},
    };
    for (const Case &c : cases) {
        // A fresh core for each case keeps the rows stored by an earlier question out of the
        // check.
        MagicCore m;
        const auto printing = *m.index().fromIndexKey(c.key);
        const auto ask = m.index().withListCheck(printing);
        EXPECT_EQ(ask.id(), c.id);
        EXPECT_EQ(ask.tells(), c.tells);
        EXPECT_EQ(ask.matched(), printing.matched());
        EXPECT_EQ(ask.set(), printing.set());
        // The ask keeps the printing's set and matched text but shows no price, since the version
        // in hand is still open.
        EXPECT_FALSE(ask.price().has_value());
        const auto rows = m.vote().pickRows(c.id);
        ASSERT_TRUE(rows);
        EXPECT_EQ(tandrel::test::ids(*rows), c.rows);
        EXPECT_EQ(rows->front().tells(), c.baseTell);
    }

    MagicCore m;
    const auto plain = *m.index().fromIndexKey(u"xyz/161"_s);
    // Without siblings the printing comes back under its own id and no question is opened.
    EXPECT_EQ(m.index().withListCheck(plain).id(), u"id-xyz-161"_s);

    // An ask keeps its id; its rows gain the siblings.
    const auto m11 = *m.index().fromIndexKey(u"m11/146"_s);
    const CardResult ask(m11.name(), QString(), QString(), m11.cn(), u"pick:mtg:swap:m1l/146"_s, QString(), u"swap"_s,
        std::nullopt, std::nullopt);
    // The rows are stored first, as an earlier step would have done. The card passed in then
    // carries the ask's id, and the check must add the List row to those stored rows instead of
    // opening a second question.
    m.vote().setPickRows(ask.id(), {m11});
    const auto same = m.index().withListCheck(CardResult(
        m11.name(), m11.set(), m11.setName(), m11.cn(), ask.id(), QString(), u"swap"_s, std::nullopt, std::nullopt));
    EXPECT_EQ(same.id(), ask.id());
    EXPECT_EQ(tandrel::test::ids(*m.vote().pickRows(ask.id())), (QStringList {u"id-m11-146"_s, u"id-plst-m11-146"_s}));
}

// The question about other languages depends on the text seen by the camera: Latin text gives
// none, kana does. It also needs a language whose rows hold the same key.
TEST(MagicSiblings, LanguageAsk)
{
    MagicCore m;
    auto ja = std::make_shared<tandrel::PackedMapView>(tandrel::PackedJsonMap::fromMap(
        tandrel::ordered_json {{"m10/5", {"id-ja", "Ajani JA", "M10", "normal", "", 1, "A"}}}));
    m.index().languageRows = [ja](const QString &lang) -> std::shared_ptr<const tandrel::JsonMap> {
        return lang == u"ja"_s ? ja : nullptr;
    };
    // Three codes are offered, but the rows hook answers for Japanese alone, so the trace counts
    // one printing.
    m.index().languageCodes = [] { return QStringList {u"en"_s, u"ja"_s, u"ph"_s}; };
    m.ctx().ocrText = u"Ajani Goldmane"_s;
    EXPECT_FALSE(m.index().langSibling(u"M10"_s, u"5"_s));  // no kana in view
    m.ctx().ocrText = u"アジャニ"_s;
    // The trace is preset because the lookup appends to it and must not overwrite what the earlier
    // step wrote.
    m.ctx().trace = u"m10/5 (en, local)"_s;
    const auto ask = m.index().langSibling(u"M10"_s, u"5"_s);
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->id(), u"pick:mtg:lang:m10/5"_s);
    EXPECT_EQ(ask->tells(), u"Also printed in Japanese — tap the one in hand"_s);
    // The ask has no language of its own, since that is what the user decides; the English row is
    // offered first.
    EXPECT_EQ(ask->lang(), QString());
    EXPECT_EQ(m.ctx().trace, u"m10/5 (en, local) + 1 non-EN printing(s), ask"_s);
    EXPECT_EQ(tandrel::test::ids(*m.vote().pickRows(ask->id())), (QStringList {u"id-m10-5"_s, u"id-ja"_s}));
    m.ctx().ocrText = u"한국어"_s;  // Hangul does not count
    EXPECT_FALSE(m.index().langSibling(u"M10"_s, u"5"_s));
}

}  // namespace
