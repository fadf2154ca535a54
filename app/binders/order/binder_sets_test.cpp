// The sets of a binder for the sets sheet (facts, order, find) and the page's row filter: hidden
// sets take their graded and nameless rows with them, and searches match in order.
#include "app/binders/order/binder_order_fixture.h"
#include "app/binders/order/binder_sets.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

// Rows are written with designated initializers; the fields left out keep their defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tandrel {
namespace {

using namespace binder_sets;
using order_fixture::orderRow;
using order_fixture::orderTestFold;

// Five rows of three sets that between them hold the cases the sets code has to tell apart: a row
// without a set name, a graded row, rows without a price, and a set code stored in upper case.
// Both tests read the same rows, so a changed row can move the expected counts, values and search
// hits of each.
class BinderSetsTest : public ::testing::Test {
protected:
    BinderRows rows {orderRow({.name = u"Sheoldred"_s, .set = u"dmu"_s, .setName = QString(), .price = 80}),
        orderRow({.name = u"Opt"_s, .set = u"dmu"_s, .setName = u"Dominaria United"_s, .qty = 3}),
        orderRow({.name = u"Bolt"_s, .set = u"m10"_s, .setName = u"Magic 2010"_s, .price = 2, .qty = 2}),
        orderRow({.name = u"Slabbed Opt"_s,
            .set = u"dmu"_s,
            .setName = u"Dominaria United"_s,
            .price = 10,
            .gradeCo = u"psa"_s,
            .grade = u"10"_s}),
        orderRow({.name = u"Lotus"_s, .set = u"LEA"_s, .setName = u"Alpha"_s, .qty = 1})};
    // Declared after the rows because members are initialised in order of declaration and the
    // resolver reads them. It learns that dmu goes with one name, which puts the nameless row on
    // the shelf "dominaria united".
    BinderShelfResolver resolver {rows};
};

TEST_F(BinderSetsTest, FactsGatherEachSetWithItsLabelCodesCountAndValue)
{
    const auto facts = binderSetFacts(rows, resolver);
    ASSERT_EQ(facts.size(), 3u);
    EXPECT_EQ(facts[0].key, u"dominaria united"_s);
    EXPECT_EQ(facts[0].label, u"Dominaria United"_s) << "a nameless first row takes a later row's name";
    EXPECT_EQ(facts[0].codes, QStringList {u"DMU"_s});
    // Three copies of Opt plus one each from the nameless row and the slab make 5.
    EXPECT_EQ(facts[0].count, 5);
    // The priced copies give 80 + 10 = 90; Opt has no price, so it adds nothing and sets
    // anyUnpriced.
    EXPECT_DOUBLE_EQ(facts[0].value, 90);
    EXPECT_TRUE(facts[0].anyPriced && facts[0].anyUnpriced);
    EXPECT_EQ(facts[1].label, u"Magic 2010"_s);
    EXPECT_FALSE(facts[1].anyUnpriced);
    EXPECT_FALSE(facts[2].anyPriced);

    const auto byName = sortBinderSetFacts(facts, false);
    EXPECT_EQ(byName[0].label, u"Alpha"_s);
    const auto byCount = sortBinderSetFacts(facts, true);
    EXPECT_EQ(byCount[0].label, u"Dominaria United"_s);
    // Equal counts list A to Z.
    std::vector<BinderSetFact> tied {
        {.key = u"z"_s, .label = u"Zendikar"_s, .count = 2}, {.key = u"a"_s, .label = u"alara"_s, .count = 2}};
    EXPECT_EQ(sortBinderSetFacts(tied, true)[0].label, u"alara"_s);

    // Each find text with the labels it should leave, in the order of the facts. Terms may be
    // parts of words ("dom uni") but keep their order, so "united dominaria" finds nothing, and a
    // text of spaces folds to no terms and keeps all three.
    const struct {
        QString find;
        QStringList labels;
    } finds[] = {{u"united dominaria"_s, {}}, {u"dmu"_s, {u"Dominaria United"_s}},
        {u"  "_s, {u"Dominaria United"_s, u"Magic 2010"_s, u"Alpha"_s}}, {u"dom uni"_s, {u"Dominaria United"_s}},
        {u"lea"_s, {u"Alpha"_s}}};
    for (const auto &f : finds) {
        QStringList got;
        for (const BinderSetFact &fact : findBinderSetFacts(facts, f.find, orderTestFold))
            got << fact.label;
        EXPECT_EQ(got, f.labels) << f.find.toStdString();
    }
}

TEST_F(BinderSetsTest, TheFilterDropsHiddenSetsAndMatchesTermsInOrder)
{
    const auto names = [&](const QString &search, const QSet<QString> &hidden) {
        QStringList out;
        for (const auto &row : filterBinderRows(rows, search, hidden, resolver, orderTestFold))
            out << row->card().name();
        return out;
    };
    EXPECT_EQ(names(QString(), {u"dominaria united"_s}), (QStringList {u"Bolt"_s, u"Lotus"_s}))
        << "the set's graded and nameless rows go with it";
    EXPECT_EQ(names(u"opt"_s, {}), (QStringList {u"Opt"_s, u"Slabbed Opt"_s}));
    // The row's search text is "bolt magic 2010 m10": 2010 stands after bolt there, so this order
    // matches and the reverse on the next line does not.
    EXPECT_EQ(names(u"bolt 2010"_s, {}), QStringList {u"Bolt"_s});
    EXPECT_EQ(names(u"2010 bolt"_s, {}), QStringList());
    EXPECT_EQ(names(u"sheoldred dominaria"_s, {}), QStringList {u"Sheoldred"_s})
        << "a nameless row is found by the shelf it stands on";
    // The search alone would find Lotus by its code; hiding its set takes it out all the same.
    EXPECT_EQ(names(u"lea"_s, {u"alpha"_s}), QStringList());
    EXPECT_EQ(binderRowSearchText(*rows[2], orderTestFold), u"bolt magic 2010 m10"_s);
    EXPECT_TRUE(rows[2]->_searchText().has_value()) << "remembered on the row";

    EXPECT_EQ(hiddenStripText(1, 1), u"1 of 1 set hidden  ·  "_s);
    EXPECT_EQ(hiddenStripText(3, 3), u"3 of 3 sets hidden  ·  "_s);
    EXPECT_EQ(
        noMatchText(u" lotus "_s, true), u"Nothing in this binder matches \"lotus\" in the sets you are showing."_s);
    EXPECT_EQ(noMatchText(u"x"_s, false), u"Nothing in this binder matches \"x\"."_s);
}

}  // namespace
}  // namespace tandrel

#pragma GCC diagnostic pop
