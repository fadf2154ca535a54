/*
 * Checks how rows of one card are grouped into finish families and how finishes are named, using
 * small literal inputs. The first test runs a table of packs, labels and row ids through the
 * grouping call and compares the row positions it returns, then checks the product part of a row
 * id. The second covers single finish names and the labels of a pick list. The cases share no
 * state.
 */
#include "app/readers/finish_family.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using namespace finish_family;

TEST(FinishFamilies, GroupsOfOneCardInSeveralFinishes)
{
    using Groups = QList<QList<qsizetype>>;
    // Labels and ids run in parallel, so position i in both describes one row. A group of {1, 0}
    // means row 1, the plain one, is the base and row 0 follows it; an empty list means the rows
    // form no family.
    const struct {
        const char *name;
        QString pack;
        QStringList labels;
        QStringList ids;
        Groups groups;
    } cases[] = {
        {"gundam base first", u"gundam"_s, {u"Rare · Holofoil"_s, u"Rare · Normal"_s}, {u"gd:p1:a"_s, u"gd:p1:b"_s},
            Groups {{1, 0}}},
        {"two plain rows", u"gundam"_s, {u"Rare · Normal"_s, u"Rare · Normal"_s}, {u"gd:p1:a"_s, u"gd:p1:b"_s},
            Groups {}},
        {"fab needs a row without a finish", u"fab"_s, {u"Rare · Rainbow Foil"_s, u"Rare · Cold Foil"_s},
            {u"f:1"_s, u"f:2"_s}, Groups {}},
        {"fab with its base", u"fab"_s, {u"Rare · Cold Foil"_s, u"Rare"_s, u"Rare · Rainbow Foil"_s},
            {u"f:1"_s, u"f:2"_s, u"f:3"_s}, Groups {{1, 0, 2}}},
        {"pokemon reverse twin", u"pokemon"_s, {u"Rare · Reverse Holofoil"_s, u"Rare"_s},
            {u"sv1:45:r"_s, u"sv1:45:n"_s}, Groups {{1, 0}}},
        {"pokemon printings apart", u"pokemon"_s, {u"Rare · Reverse Holofoil"_s, u"Rare"_s},
            {u"sv1:45:r"_s, u"sv1:46:n"_s}, Groups {}},
        {"two holofoil rows", u"gundam"_s, {u"Rare · Normal"_s, u"Rare · Holofoil"_s, u"Rare · Holofoil"_s},
            {u"gd:p1:a"_s, u"gd:p1:b"_s, u"gd:p1:c"_s}, Groups {}},
        {"products differ", u"gundam"_s, {u"Rare · Normal"_s, u"Rare · Holofoil"_s}, {u"gd:p1:a"_s, u"gd:p2:b"_s},
            Groups {}},
        {"no finish words", u"fusionworld"_s, {u"Normal"_s, u"Foil"_s}, {u"fw:p:a"_s, u"fw:p:b"_s}, Groups {}},
    };
    // EXPECT lets the remaining cases run after a mismatch, and the streamed name tells which case
    // failed.
    for (const auto &c : cases)
        EXPECT_EQ(finishResidualGroups(c.pack, c.labels, c.ids), c.groups) << c.name;

    // Keys keep the rows of two printed codes apart.
    EXPECT_EQ(finishResidualGroups(u"gundam"_s, {u"Rare · Normal"_s, u"Rare · Holofoil"_s},
                                   {u"gd:p1:a"_s, u"gd:p1:b"_s}, QStringList {u"k1"_s, u"k2"_s}),
              Groups {});
    EXPECT_EQ(familyProductOf(u"fusionworld"_s, u"fw:p:a"_s), u"p"_s);
    EXPECT_EQ(familyProductOf(u"pokemon"_s, u"sv1:45"_s), u"sv1:45"_s);
    // An id without a second field has no product; null and empty strings compare equal here.
    EXPECT_EQ(familyProductOf(u"pokemon"_s, u"plain"_s), QString());
}

TEST(FinishFamilies, FinishNames)
{
    EXPECT_EQ(finishNameOf(u"gundam"_s, u"Rare"_s), u"Non-foil"_s);
    EXPECT_EQ(finishNameOf(u"gundam"_s, u"Rare · Normal"_s), u"Non-foil"_s);
    EXPECT_EQ(finishNameOf(u"gundam"_s, u"Rare · Holofoil"_s), u"Holofoil"_s);
    // For this pack the edition counts as part of the finish name, because only the first part is
    // left out.
    EXPECT_EQ(finishNameOf(u"pokemon"_s, u"Rare · 1st Edition · Holofoil"_s), u"1st Edition · Holofoil"_s);
    EXPECT_EQ(finishNameOf(u"yugioh"_s, u"Secret Rare"_s), u"Secret Rare"_s);

    // Only the finishes and the tells vary, so nothing else can explain a difference between the
    // labels.
    const auto card = [](QStringList finishes, QString tells) {
        return CardResult(u"X"_s, u"s"_s, u"S"_s, u"1"_s, u"id"_s, tells, u"mtg:x"_s, std::nullopt, std::nullopt,
                          finishes);
    };
    // In order: nonfoil wins over foil, etched wins over foil, a telling word replaces the general
    // one, and a lone foil stays Foil.
    EXPECT_EQ(familyFinishLabels(u"mtg"_s, {card({u"foil"_s, u"nonfoil"_s}, {}), card({u"etched"_s, u"foil"_s}, {}),
                                            card({u"foil"_s}, u"rainbowfoil"_s), card({u"foil"_s}, {})}),
              (QStringList {u"Non-foil"_s, u"Etched"_s, u"Rainbow Foil"_s, u"Foil"_s}));
}

}  // namespace
}  // namespace tandrel
