#include "app/readers/lines/no_year_read.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
namespace nyr = tandrel::no_year_read;
using tandrel::NoYearRow;

namespace {

TEST(NoYearRead, PairOf)
{
    const struct {
        QString text;
        std::optional<std::pair<int, int>> pair;
    } cases[] = {
        {u"45/350"_s, std::pair {45, 350}},
        {u"Illus. Amy Weber 045 / 350 ™"_s, std::pair {45, 350}},
        {u"45/99"_s, std::nullopt},
        {u"350/45"_s, std::nullopt},
        {u"0/350"_s, std::nullopt},
        {u"350/350"_s, std::nullopt},
        {u"12345/350"_s, std::nullopt},
        {u"45/99 then 45/350"_s, std::nullopt},  // only the first pair is read
        {u""_s, std::nullopt},
        {u"45/35000"_s, std::nullopt},
    };
    for (const auto &c : cases) {
        const auto p = nyr::noYearPairOf(c.text);
        ASSERT_EQ(p.has_value(), c.pair.has_value()) << c.text.toStdString();
        if (p) {
            EXPECT_EQ(p->number, c.pair->first);
            EXPECT_EQ(p->total, c.pair->second);
        }
    }
}

TEST(NoYearRead, ByName)
{
    // Plain containment stands in for the title band's matcher; exact names for the caller's check.
    const nyr::NameTest titleMatch
        = [](const QString &read, const QString &name) { return read.toLower().contains(name.toLower().left(4)); };
    const nyr::NameTest exact = [](const QString &read, const QString &name) { return read == name; };
    const nyr::NoYearPair pair {45, 350};
    const NoYearRow bolt {u"aaa/45"_s, u"Lightning Bolt"_s, 350};
    const NoYearRow boltSmall {u"bbb/45"_s, u"Lightning Bolt"_s, 300};
    const NoYearRow boltPunct {u"ccc/45"_s, u"lightning-bolt"_s, 400};
    const NoYearRow lightOther {u"ddd/45"_s, u"Lightning Blast"_s, 400};
    const struct {
        QString name;
        std::vector<NoYearRow> rows;
        QStringList keys;
        QString reason;
        bool mustAsk;
        bool commit;
    } cases[] = {
        {u"  "_s, {bolt}, {}, u"no name read"_s, false, false},
        {u"Lightning Bolt"_s, {}, {}, u"no printing with that name and number"_s, false, false},
        {u"Lightning Bolt"_s, {boltSmall}, {}, u"no printing with that name and number"_s, false, false},
        {u"Lightning Bolt"_s, {bolt, boltSmall}, {u"aaa/45"_s}, u"one printing"_s, false, true},
        {u"Lightning Bolt"_s, {bolt, boltPunct}, {u"aaa/45"_s, u"ccc/45"_s}, u"2 printings"_s, false, false},
        {u"Lightning Bolt"_s, {bolt, lightOther}, {}, u"more than one name matches"_s, false, false},
        {u"Lightning Boltt"_s, {bolt}, {u"aaa/45"_s}, u"one printing, name not exact or fuzzy: ask"_s, true, false},
    };
    for (const auto &c : cases) {
        const auto v = nyr::noYearByName(exact, c.name, pair, c.rows, titleMatch);
        EXPECT_EQ(v.keys, c.keys) << c.reason.toStdString();
        EXPECT_EQ(v.reason, c.reason);
        EXPECT_EQ(v.mustAsk, c.mustAsk) << c.reason.toStdString();
        EXPECT_EQ(v.commit(), c.commit) << c.reason.toStdString();
        EXPECT_EQ(v.none(), c.keys.isEmpty());
    }
}

}  // namespace
