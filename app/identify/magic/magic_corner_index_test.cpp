// The collector line reader and the twin credits over the hand-made Magic index.
#include "app/identify/magic/magic_corner_line.h"
#include "app/identify/magic/magic_credits.h"
#include "app/index/magic_fixture_test.h"

using namespace Qt::Literals::StringLiterals;
namespace msp = tandrel::magic_solver_policy;
using tandrel::test::MagicCore;

namespace {

TEST(CornerLineIndex, KnownSetsAndFits)
{
    MagicCore m;
    const QSet<QString> known = m.index().frameSetCodes();
    // A set the index gives no positive maximum for fits nothing. Otherwise neither the number nor
    // the total may exceed that maximum.
    const auto setFits = [&](const QString &set, int number, int total) {
        const int max = m.index().maxPlainCn(set.toLower());
        return max > 0 && number <= max && total <= max;
    };
    // The last two texts differ only in the number, so it is the number that decides between a
    // read and a refusal. Leading zeros are dropped from the result: "0161" becomes "161".
    const struct {
        QString text;
        std::optional<QString> set;
        QString cn;
        QString why;
    } cases[] = {
        {u"0161 R XYZ • EN"_s, u"XYZ"_s, u"161"_s, {}},
        {u"0161 R X YZ EN"_s, u"XYZ"_s, u"161"_s, {}},  // an OCR split of the set code
        {u"XYZ EN 0300"_s, u"XYZ"_s, u"300"_s, {}},
        {u"XYZ EN 0400"_s, std::nullopt, {}, u"set code XYZ read, but no collector number beside it"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QStringList why;
        QStringList refused;
        const auto corner = msp::parseCornerText(
            c.text, &known, [&](const QString &l) { why.append(l); }, [&](const QString &l) { refused.append(l); },
            setFits);
        // Stops before the block below dereferences both optionals, which is sound only when they
        // agree.
        ASSERT_EQ(corner.has_value(), c.set.has_value());
        if (corner) {
            EXPECT_EQ(corner->set, *c.set);
            EXPECT_EQ(corner->cn, c.cn);
        }
        // A successful read must also leave no reason behind, so an empty list is compared as
        // well.
        EXPECT_EQ(why, c.why.isEmpty() ? QStringList() : QStringList {c.why});
        EXPECT_TRUE(refused.isEmpty());
    }
}

TEST(CornerLineIndex, TwinCreditsFromTheIndex)
{
    MagicCore m;
    const msp::CreditCandidate me {u"id-lea-161"_s, u"lea"_s, u"161"_s};
    // The candidate itself is in the list too, so the call has to cope with its own printing among
    // the others.
    const std::vector<msp::CreditCandidate> others = {me, {u"id-m11-146"_s, u"m11"_s, u"146"_s}};
    std::vector<tandrel::LineConf> lines;
    for (const QString &text : {u"Illus. Christopher Rush"_s, u"Illus. Christopher Moeller"_s})
        lines.push_back({text, std::nullopt, std::nullopt, std::nullopt});
    // The two credits share a first name, yet only the first may come back, so a partial name
    // match is not enough.
    const auto found = msp::twinCreditsOf(lines, me, others, m.index());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].line.text, u"Illus. Christopher Rush"_s);
}

}  // namespace
