/*
 * Pins down the key family rules with tables of small hand-made rows. The tests go from the name
 * check through the order and refusals of keyFamilyJudge to the star and badge choice of
 * keyFamilyLead, and end with the label texts. The row helper fills in one shared name, so a case
 * spells out a name only when the name check is the point. In the tables, the position of a row in
 * its list is the index that the expected orders refer to.
 */
#include "app/identify/pack/key_family.h"

#include "app/readers/vision/variant_vision.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using namespace key_family;

TEST(KeyFamily, OneCardByNames)
{
    const struct {
        QStringList names;
        bool family;  // sameCardFamily alone
        bool oneCard;
    } cases[] = {
        {{u"Goku"_s, u"Goku (Alternate Art)"_s}, true, true},
        {{u"Son Goku, Kid"_s, u"Son Goku, Adult"_s}, false, true},
        {{u"Son Goku"_s, u"Son Gohan"_s}, false, false},
        {{u"Vegeta 2"_s, u"Vegeta 3"_s}, false, true},
        {{u"Frieza [Event] - Final Form"_s, u"Frieza - Second Form"_s}, true, true},
        {{u""_s, u"Goku Black"_s}, true, true},  // the empty name is a prefix of every name
        {{u"Goku Black"_s, u"Vegeta"_s}, false, false},
        {{u"Goku"_s}, true, true},
    };
    for (const auto &c : cases) {
        const std::string where = c.names.join(u'|').toStdString();
        // Both functions are checked on the same names. Where family is false and oneCard is true,
        // the pass can only come from the word comparison in keyFamilySameCard.
        EXPECT_EQ(variant_vision::sameCardFamily(c.names), c.family) << where;
        EXPECT_EQ(keyFamilySameCard(c.names), c.oneCard) << where;
    }
}

// The default name "Goku" lets rows pass the name check, so that the label, price and trt decide
// the case.
KeyFamilyRow row(const QString &label, std::optional<qint64> cents = std::nullopt, const QString &trt = {},
    const QString &name = u"Goku"_s)
{
    return {label, name, cents, trt};
}

// Most cases isolate one part of the score. In "no price leads" the three rows tie on penalty and
// rank, so the missing price (-1) beats 40 and 90, and the siblings then follow by price, giving
// 1, 2, 0. In the home group case "Starter Deck" and "Booster Pack" are both 12 characters long,
// so without the home group the tie would leave row 0 in front.
TEST(KeyFamily, JudgeLeadAndRefusals)
{
    const struct {
        const char *name;
        QList<KeyFamilyRow> rows;
        std::optional<QString> home;
        std::optional<QList<qsizetype>> order;
        KeyFamilyRefusal refusal;
    } cases[] = {
        {"a plain row leads its foil", {row(u"Foil · Booster"_s, 10), row(u"Booster"_s, 50)}, std::nullopt,
            QList<qsizetype> {1, 0}, KeyFamilyRefusal::none},
        {"no price leads, then the cheaper",
            {row(u"Ext · Booster"_s, 90), row(u"Alt · Booster"_s), row(u"Sig · Booster"_s, 40)}, std::nullopt,
            QList<qsizetype> {1, 2, 0}, KeyFamilyRefusal::none},
        {"the cheaper of two priced rows", {row(u"Ext · Booster"_s, 90), row(u"Alt · Booster"_s, 40)}, std::nullopt,
            QList<qsizetype> {1, 0}, KeyFamilyRefusal::none},
        {"the rarer rank loses", {row(u"Secret Rare · Booster"_s), row(u"Rare · Booster"_s)}, std::nullopt,
            QList<qsizetype> {1, 0}, KeyFamilyRefusal::none},
        {"an event stamp and a trt row follow",
            {row(u"event stamp Gen Con · Booster"_s), row(u"Booster"_s, 5),
                row(u"Booster · Booster Promo Pack"_s, 1, u"trt"_s)},
            std::nullopt, QList<qsizetype> {1, 2, 0}, KeyFamilyRefusal::none},
        {"the home group's tail is the base", {row(u"Starter Deck"_s), row(u"Alt · Booster Pack"_s)}, u"Booster Pack"_s,
            QList<qsizetype> {1, 0}, KeyFamilyRefusal::none},
        {"a shorter tail is the base", {row(u"Booster · Booster Promo Pack"_s), row(u"Alt · Promo"_s)}, std::nullopt,
            QList<qsizetype> {1, 0}, KeyFamilyRefusal::none},
        {"the shorter tail is the base", {row(u"Alt · Starter Deck"_s), row(u"Alt · Booster"_s)}, std::nullopt,
            QList<qsizetype> {1, 0}, KeyFamilyRefusal::none},
        {"one row", {row(u"Booster"_s)}, std::nullopt, std::nullopt, KeyFamilyRefusal::single},
        {"two cards", {row(u"Booster"_s, {}, {}, u"Son Goku"_s), row(u"Alt · Booster"_s, {}, {}, u"Son Gohan"_s)},
            std::nullopt, std::nullopt, KeyFamilyRefusal::notOneCard},
        {"a sibling without a label", {row(u"Booster"_s, 1), row(u"Booster"_s, 2)}, std::nullopt, std::nullopt,
            KeyFamilyRefusal::unnamedSibling},
        {"two siblings with one label", {row(u"Booster"_s, 1), row(u"Alt · Booster"_s, 2), row(u"Alt · Booster"_s, 3)},
            std::nullopt, std::nullopt, KeyFamilyRefusal::duplicateName},
    };
    for (const auto &c : cases) {
        const KeyFamilyVerdict v = keyFamilyJudge(c.rows, c.home);
        // A refusal must come without an order, so those cases expect nullopt here.
        EXPECT_EQ(v.order, c.order) << c.name;
        // Compared as text so that a failure shows the name of the refusal and not a bare number.
        EXPECT_EQ(keyFamilyRefusalText(v.refusal), keyFamilyRefusalText(c.refusal)) << c.name;
    }
}

TEST(KeyFamily, LeadByStarAndBadge)
{
    const QList<KeyFamilyRow> rows = {
        row(u"Booster"_s), row(u"Alternate Art · Booster"_s), row(u"Booster · Special"_s, {}, u"Gold Alternate Art"_s)};
    const QList<qsizetype> order = {0, 1, 2};
    const QStringList badges = {u"C"_s, u"SR"_s, u"SCR"_s};
    // Gives every row a badge by position: C for the lead, SR for row 1 and SCR for row 2.
    const BadgeOf badgeOf = [&](qsizetype i) { return std::optional<QString>(badges.value(i)); };
    const auto noBadge = [](qsizetype) { return std::optional<QString>(); };

    // The star word is carried by two rows (a label part and a trt text): no star lead.
    EXPECT_EQ(keyFamilyLead(rows, order, std::nullopt, badgeOf, u"Alternate Art"_s, true),
        std::make_pair(qsizetype(0), QString()));
    // With the third row cut off, one row is left whose label part ends in " Art", so the star
    // lead applies.
    EXPECT_EQ(keyFamilyLead(rows.mid(0, 2), {0, 1}, std::nullopt, noBadge, u"Art"_s, true),
        std::make_pair(qsizetype(1), u"star"_s));
    // The same rows and star word, but no star was read, so the lead stays.
    EXPECT_EQ(keyFamilyLead(rows.mid(0, 2), {0, 1}, std::nullopt, noBadge, u"Art"_s, false),
        std::make_pair(qsizetype(0), QString()));
    // The lead has badge C and only row 2 has SCR, so the lead moves and the reason names the
    // badge.
    EXPECT_EQ(keyFamilyLead(rows, order, u"SCR"_s, badgeOf, std::nullopt, false),
        std::make_pair(qsizetype(2), u"badge SCR"_s));
    // The badge belongs to the lead already, so the reason stays empty; it is not reported as a
    // badge lead.
    EXPECT_EQ(
        keyFamilyLead(rows, order, u"C"_s, badgeOf, std::nullopt, false), std::make_pair(qsizetype(0), QString()));
    // No row carries UR, so the read is ignored and the lead stays.
    EXPECT_EQ(
        keyFamilyLead(rows, order, u"UR"_s, badgeOf, std::nullopt, false), std::make_pair(qsizetype(0), QString()));
}

TEST(KeyFamily, LabelsAndTells)
{
    // A lone tail such as "Booster" reads "Non-foil". The last filled case ends in an empty label,
    // the result that keyFamilyJudge turns into unnamedSibling for any row but the lead.
    const struct {
        QStringList labels;
        QStringList shortLabels;
    } cases[] = {
        {{u"Foil · Booster"_s}, {u"Foil"_s}},
        {{u"Booster"_s}, {u"Non-foil"_s}},
        {{u"Booster"_s, u"event stamp Gen Con · Booster"_s}, {u"Non-foil"_s, u"Gen Con stamp"_s}},
        {{u"Booster"_s, u"Booster: (Promo Cards)"_s}, {u"Non-foil"_s, u"Promo"_s}},
        {{u"Rare · Booster"_s, u"Rare · Signature · Starter"_s, u"Booster - -"_s},
            {u"Non-foil"_s, u"Signature · Starter"_s, u""_s}},
        {{}, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(keyFamilyLabels(c.labels), c.shortLabels) << c.labels.join(u'|').toStdString();

    // These four cover the paths of keyFamilyTells: insert before the last part, put in front of a
    // single part after trimming, leave a text that is already there, and ignore a blank one.
    EXPECT_EQ(keyFamilyTells(u"A · B"_s, u"S"_s), u"A · S · B"_s);
    EXPECT_EQ(keyFamilyTells(u"B"_s, u" S "_s), u"S · B"_s);
    EXPECT_EQ(keyFamilyTells(u"A · S · B"_s, u"S"_s), u"A · S · B"_s);
    EXPECT_EQ(keyFamilyTells(u"A · B"_s, u"  "_s), u"A · B"_s);
}

}  // namespace
}  // namespace tandrel
