#include "app/identify/pack/row_folding.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using nlohmann::ordered_json;

namespace tandrel {
namespace {

using namespace row_folding;

struct Printing {
    const char *name;
    const char *tells;
    const char *id;
    int cents = 0;
};

// A working state over hand-made rows of one key; badges for the first `badged` rows.
ResolverWork work(const QString &game, const QString &key, const std::vector<Printing> &printings,
    QList<std::optional<QString>> badges = {})
{
    ResolverWork w;
    for (const Printing &p : printings) {
        w.candidates.emplace_back(QString::fromUtf8(p.name), u"s"_s, u"Set"_s, u"1"_s, QString::fromUtf8(p.id),
            QString::fromUtf8(p.tells), game + u':' + key, std::nullopt, std::nullopt);
        w.rows.push_back(ordered_json::array({p.tells, p.name, "Set", "", p.cents, p.id}));
    }
    w.badges = std::move(badges);
    return w;
}

QStringList idsOf(const std::vector<CardResult> &cards)
{
    QStringList ids;
    for (const CardResult &c : cards)
        ids.append(c.id());
    return ids;
}

TEST(RowFolding, PokemonFinishTwins)
{
    // The plain row stays wherever it stands; the family is recorded base first.
    ResolverWork w = work(u"pokemon"_s, u"45/198"_s,
        {{"Pikachu", "Rare · Reverse Holofoil", "sv1:45:r"}, {"Pikachu", "Rare", "sv1:45:n"},
            {"Raichu", "Rare", "sv1:46:n"}},
        {u"R"_s, u"R"_s, u"R"_s});
    const QString text = foldFinishRows(u"pokemon"_s, w, 0, nullptr);
    EXPECT_EQ(text, u" [finishes folded: Pikachu Non-foil/Reverse Holofoil]"_s);
    EXPECT_EQ(idsOf(w.candidates), (QStringList {u"sv1:45:n"_s, u"sv1:46:n"_s}));
    EXPECT_EQ(w.rows.size(), 2u);
    EXPECT_EQ(w.badges.size(), 2);
    ASSERT_EQ(w.finishFamilies.size(), 1);
    EXPECT_EQ(idsOf(w.finishFamilies[0]), (QStringList {u"sv1:45:n"_s, u"sv1:45:r"_s}));

    // Other names never fold; one candidate never folds.
    ResolverWork apart = work(u"pokemon"_s, u"45/198"_s,
        {{"Pikachu", "Rare", "sv1:45:n"}, {"Raichu", "Rare · Reverse Holofoil", "sv1:45:r"}});
    EXPECT_EQ(foldFinishRows(u"pokemon"_s, apart, 0, nullptr), QString());
    EXPECT_EQ(apart.candidates.size(), 2u);
    EXPECT_TRUE(apart.finishFamilies.isEmpty());
    ResolverWork one = work(u"pokemon"_s, u"45/198"_s, {{"Pikachu", "Rare", "sv1:45:n"}});
    EXPECT_EQ(foldFinishRows(u"pokemon"_s, one, 0, nullptr), QString());
    EXPECT_TRUE(one.finishFamilies.isEmpty());
}

TEST(RowFolding, KeyFamilies)
{
    // Refused: every row stays and nothing is recorded.
    ResolverWork refused = work(u"dbzmasters"_s, u"BT1-001"_s,
        {{"Son Goku", "Booster", "dbz:p:1"}, {"Son Gohan", "Alternate Art · Booster", "dbz:p:2"}});
    EXPECT_EQ(foldFinishRows(u"dbzmasters"_s, refused, 0, nullptr), u" [key family refused: notOneCard]"_s);
    EXPECT_EQ(refused.candidates.size(), 2u);
    EXPECT_TRUE(refused.finishFamilies.isEmpty());

    // A star read keeps the one Alternate Art row though the base print leads the family.
    const std::vector<Printing> printings
        = {{"Goku", "Booster", "fw:p:1", 30}, {"Goku (Alternate Art)", "Alternate Art · Booster", "fw:p:2", 900}};
    ResolverWork star = work(u"fusionworld"_s, u"FB01-001"_s, printings);
    const QString text = foldFinishRows(u"fusionworld"_s, star, 0, nullptr, std::nullopt, true);
    EXPECT_TRUE(text.startsWith(u" [key family: Goku "_s)) << text.toStdString();
    EXPECT_TRUE(text.endsWith(u", star: Goku (Alternate Art) stands]"_s)) << text.toStdString();
    EXPECT_EQ(idsOf(star.candidates), QStringList {u"fw:p:2"_s});
    ASSERT_EQ(star.finishFamilies.size(), 1);
    EXPECT_EQ(idsOf(star.finishFamilies[0]), (QStringList {u"fw:p:1"_s, u"fw:p:2"_s}));

    // Without the star the base print stands and no reason is given.
    ResolverWork plain = work(u"fusionworld"_s, u"FB01-001"_s, printings);
    const QString plainText = foldFinishRows(u"fusionworld"_s, plain, 0, nullptr);
    EXPECT_EQ(plainText.indexOf(u"stands"_s), -1) << plainText.toStdString();
    EXPECT_EQ(idsOf(plain.candidates), QStringList {u"fw:p:1"_s});

    // The read badge picks the one row that carries it.
    ResolverWork badged = work(u"fusionworld"_s, u"FB01-001"_s, printings, {u"C"_s, u"SCR"_s});
    const QString badgeText = foldFinishRows(u"fusionworld"_s, badged, 0, nullptr, u"SCR"_s, false);
    EXPECT_TRUE(badgeText.endsWith(u", badge SCR: Goku (Alternate Art) stands]"_s)) << badgeText.toStdString();
    EXPECT_EQ(badged.badges, (QList<std::optional<QString>> {u"SCR"_s}));
}

TEST(RowFolding, HideRowsPastTheBadges)
{
    // Rows of sibling keys have no badges: hiding one leaves the badges list as it was.
    ResolverWork w
        = work(u"pokemon"_s, u"45/198"_s, {{"A", "Rare", "a:1"}, {"B", "Rare", "b:1"}, {"C", "Rare", "c:1"}}, {u"R"_s});
    hideRows(w, 1, 2, {1});
    EXPECT_EQ(idsOf(w.candidates), (QStringList {u"a:1"_s, u"b:1"_s}));
    EXPECT_EQ(w.rows.size(), 2u);
    EXPECT_EQ(w.badges.size(), 1);
    hideRows(w, 0, 2, {0});
    EXPECT_EQ(idsOf(w.candidates), QStringList {u"b:1"_s});
    EXPECT_TRUE(w.badges.isEmpty());
}

}  // namespace
}  // namespace tandrel
