// Change of print without a page: the lines under a candidate and the price handed to the rewrite.
#include "app/market/prices/print_change.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

std::shared_ptr<BinderEntry> copyOf(const QString &set, const QString &cn, const QString &finish, qint64 qty,
    const QString &game = u"mtg"_s, bool own = false)
{
    BinderEntryInit init;
    init.finish = finish;
    init.qty = qty;
    if (own) {
        init.yourValueCents = 500;
        init.yourValueOwn = true;
        init.yourValueAt = 1;
    }
    const QString id = set.toLower() + u"-"_s + cn;
    return std::make_shared<BinderEntry>(
        CardResult(u"Sol Ring"_s, set, u"Set "_s + set, cn, id, QString(), u"binder"_s, std::nullopt, std::nullopt,
            QStringList {u"nonfoil"_s, u"foil"_s}, u"en"_s),
        game, std::nullopt, init);
}

Printing candidate(const QStringList &finishes, std::optional<double> price = std::nullopt)
{
    Printing p;
    p.set = u"c21"_s;
    p.setName = u"Commander 2021"_s;
    p.cn = u"263"_s;
    p.id = u"c21-263"_s;
    p.name = u"Sol Ring"_s;
    p.finishes = finishes;
    p.price = price;
    return p;
}

TEST(ChangeLinesTest, WhatBecomesOfTheFinish)
{
    struct Case {
        const char *from;
        QStringList to;
        const char *game;
        std::optional<QString> line;
    };
    const QString nonfoil = u"nonfoil"_s, foil = u"foil"_s, etched = u"etched"_s;
    const std::vector<Case> cases {
        {"foil", {nonfoil}, "mtg", u"This print has no Foil: your copies become Non-foil."_s},
        {"nonfoil", {foil}, "mtg", u"This print only exists in Foil: your copies become Foil."_s},
        {"foil", {etched}, "mtg", u"This print only exists in Etched: your copies become Etched."_s},
        {"foil", {nonfoil, foil}, "mtg", u"Foil copies stay Foil."_s},
        {"nonfoil", {nonfoil, foil}, "mtg", std::nullopt},
        // Other games keep the copies' finish and say nothing of it.
        {"foil", {nonfoil}, "pokemon", std::nullopt},
    };
    for (const Case &c : cases) {
        const auto row = copyOf(u"M21"_s, u"12"_s, QString::fromUtf8(c.from), 1, QString::fromUtf8(c.game));
        const QStringList lines = print_change::changeLines(candidate(c.to), {row}, nullptr);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.last(), u"Their Your Value is set again at today's price."_s);
        if (c.line) {
            ASSERT_EQ(lines.size(), 2) << c.from << " " << c.game;
            EXPECT_EQ(lines.first(), *c.line);
        } else {
            EXPECT_EQ(lines.size(), 1) << c.from << " " << c.game << ": " << lines.first().toStdString();
        }
    }
}

TEST(ChangeLinesTest, TheRowTheCopiesJoinAndTheirPrice)
{
    // Two of the candidate held already (same finish, language and kind); three to change, in two rows.
    Binder binder(u"b"_s, u"Main"_s);
    const auto there = copyOf(u"C21"_s, u"263"_s, u"nonfoil"_s, 2);
    const auto first = copyOf(u"M21"_s, u"12"_s, u"nonfoil"_s, 2);
    const auto second = copyOf(u"M21"_s, u"12"_s, u"nonfoil"_s, 1, u"mtg"_s, true);
    ASSERT_TRUE(binder.add(there));
    const QStringList lines = print_change::changeLines(candidate({u"nonfoil"_s}), {first, second}, &binder);
    EXPECT_EQ(lines,
        (QStringList {u"You already have 2 of this print: they join them (5 in all)."_s, u"Your price stays."_s}));
    // A foil row would land in another row key: nothing to join.
    const auto foil = copyOf(u"M21"_s, u"12"_s, u"foil"_s, 1);
    EXPECT_FALSE(print_change::changeLines(candidate({u"nonfoil"_s, u"foil"_s}), {foil}, &binder)
                     .join(u"\n"_s)
                     .contains(u"You already have"_s));
}

TEST(ReprintPriceTest, ThePrintsOwnPriceElseTheSheetForTheFinishTheRowsLandIn)
{
    const print_change::PriceRow sheet = [](const QString &id) -> std::optional<nlohmann::ordered_json> {
        if (id != u"c21-263"_s)
            return std::nullopt;
        return nlohmann::ordered_json {{"usd", 1.0}, {"usd_foil", 4.0}};
    };
    const auto foil = copyOf(u"M21"_s, u"12"_s, u"foil"_s, 1);
    const auto plain = copyOf(u"M21"_s, u"12"_s, u"nonfoil"_s, 1);
    const Printing both = candidate({u"nonfoil"_s, u"foil"_s});
    const CardResult card = print_change::cardOfPrinting(both, *foil);
    EXPECT_EQ(card.set(), u"C21"_s);
    EXPECT_EQ(card.matched(), u"detail-edit"_s);
    // Foil copies are priced as foil, never at the non-foil price.
    EXPECT_EQ(print_change::reprintPrice(both, {{foil, 1}}, card, sheet), 4.0);
    EXPECT_EQ(print_change::reprintPrice(both, {{plain, 1}}, card, sheet), 1.0);
    // Rows landing in two finishes get no common price; the printing's own price always wins.
    EXPECT_EQ(print_change::reprintPrice(both, {{foil, 1}, {plain, 1}}, card, sheet), std::nullopt);
    EXPECT_EQ(print_change::reprintPrice(candidate({u"nonfoil"_s}, 2.5), {{foil, 1}}, card, sheet), 2.5);
    // A print without foil takes foil copies in as non-foil, at that price.
    const Printing plainOnly = candidate({u"nonfoil"_s});
    EXPECT_EQ(
        print_change::reprintPrice(plainOnly, {{foil, 1}}, print_change::cardOfPrinting(plainOnly, *foil), sheet), 1.0);
    EXPECT_EQ(print_change::reprintPrice(both, {{foil, 1}}, card, {}), std::nullopt);
}

}  // namespace
}  // namespace tandrel
