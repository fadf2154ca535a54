/*
 * Checks the parser, the set rules and the memory's decisions, mostly with tables of cases. No
 * clock is read: the tests hand in their own milliseconds, which lets them hit the edge of the
 * window exactly. Proofs are compared through their debugText, while cards and release years come
 * from two small helpers, so nothing has to be loaded.
 */
#include "app/readers/stamp/foil_proof.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using namespace mtg_foil_proof;

// The defaults describe a card that passes each gate in printedFoil once its set counts, so a case
// overrides only what it is about. The matched text matters because the row's game is taken from
// it.
CardResult magicCard(const QString &set, QStringList finishes = {u"nonfoil"_s, u"foil"_s},
    const QString &lang = u"en"_s, const QString &matched = u"title"_s)
{
    return CardResult(u"Opt"_s, set, u"Set"_s, u"59"_s, set + u"/59"_s, QString(), matched, std::nullopt, std::nullopt,
        std::move(finishes), lang);
}

// Stands in for the release lookup. It gives m15 the year 2014, too early by the year rule, so
// that set can pass only through the fixed names in setCounts.
const ReleaseYear kYears = [](const QString &set) -> std::optional<int> {
    if (set == u"dmu"_s || set == u"sld"_s)
        return 2022;
    if (set == u"jou"_s || set == u"m15"_s)
        return 2014;
    return std::nullopt;
};

TEST(FoilProofs, Parsing)
{
    // Expected proofs are written the way debugText prints them: the set is in lower case, the
    // language is already mapped, and the middle dot comes out as the bullet.
    const struct {
        QString text;
        QStringList proofs;
    } cases[] = {
        {u"0123 R\nDMU \u2605 EN"_s, {u"FoilProof(dmu \u2605 en)"_s}},
        {u"DMU \u2022 EN"_s, {u"FoilProof(dmu \u2022 en)"_s}},
        {u"DMU\u00b7EN"_s, {u"FoilProof(dmu \u2022 en)"_s}},
        {u"DMU * EN"_s, {u"FoilProof(dmu * en)"_s}},
        {u"DMU \u2605 SP"_s, {u"FoilProof(dmu \u2605 es)"_s}},
        {u"DMU \u2605 JPN"_s, {u"FoilProof(dmu \u2605 ja)"_s}},
        {u"DMU \u2605 XX"_s, {}},
        {u"DM \u2605 EN"_s, {}},  // a set code has 3 to 5 characters
        {u"xDMUABC \u2605 EN"_s, {}},  // ... after a break
        {u"\u2605 EN"_s, {}},
        {u"DMU \u2605"_s, {}},
        {u"DMU \u2605 EN  1ONE \u2022 fr"_s, {u"FoilProof(dmu \u2605 en)"_s, u"FoilProof(1one \u2022 fr)"_s}},
    };
    for (const auto &c : cases) {
        QStringList got;
        for (const FoilProof &p : parseFoilProofs(c.text))
            got.append(p.debugText());
        EXPECT_EQ(got, c.proofs) << c.text.toStdString();
    }
}

TEST(FoilProofs, SetsThatAgreeAndCount)
{
    EXPECT_TRUE(setAgrees(u"dmu"_s, u"dmu"_s));
    EXPECT_TRUE(setAgrees(u"1dmu"_s, u"dmu"_s));
    EXPECT_FALSE(setAgrees(u"dmu1"_s, u"dmu"_s));
    EXPECT_FALSE(setAgrees(u"12dmu"_s, u"dmu"_s));
    EXPECT_FALSE(setAgrees(u"xm1"_s, u"m1"_s));  // two-letter card sets agree only when equal
    EXPECT_TRUE(setCounts(u"dmu"_s, kYears));
    EXPECT_FALSE(setCounts(u"jou"_s, kYears));
    // No year is known for this set, which must count as a refusal.
    EXPECT_FALSE(setCounts(u"zzz"_s, kYears));
    for (const QString &set : {u"m15"_s, u"ktk"_s, u"c14"_s})
        EXPECT_TRUE(setCounts(set, kYears)) << set.toStdString();
}

TEST(FoilProofs, Decisions)
{
    const QString star = u"DMU \u2605 EN"_s;
    const QString dot = u"DMU \u2022 EN"_s;
    const QString ascii = u"DMU * EN"_s;
    // The question is asked 100 ms after the last frame: frames at 0 and 100 are judged at 200,
    // well inside the window.
    const struct {
        const char *what;
        QStringList frames;  // observed 100 ms apart from t = 0
        QString current;
        CardResult card;
        std::optional<bool> foil;
        bool ascii;
        int frameCount;
    } cases[] = {
        {"star now", {}, star, magicCard(u"dmu"_s), true, false, 1},
        {"dot now", {}, dot, magicCard(u"dmu"_s), false, false, 1},
        {"remembered stars", {star, star}, u""_s, magicCard(u"dmu"_s), true, false, 2},
        {"asterisks alone", {ascii}, ascii, magicCard(u"dmu"_s), true, true, 1},
        {"a dot bars asterisks", {dot}, ascii, magicCard(u"dmu"_s), false, false, 1},
        {"star and dot disagree", {star, dot}, u""_s, magicCard(u"dmu"_s), std::nullopt, false, 2},
        {"current decides first", {dot}, star, magicCard(u"dmu"_s), true, false, 1},
        {"stray character in front", {}, u"1DMU \u2605 EN"_s, magicCard(u"dmu"_s), true, false, 1},
        {"stray character behind", {}, u"DMU1 \u2605 EN"_s, magicCard(u"dmu"_s), std::nullopt, false, 0},
        {"other language", {}, u"DMU \u2605 FR"_s, magicCard(u"dmu"_s), std::nullopt, false, 0},
        {"card in spanish", {}, u"DMU \u2605 SP"_s, magicCard(u"dmu"_s, {u"foil"_s}, u"ES"_s), true, false, 1},
        {"2014 set", {}, u"JOU \u2605 EN"_s, magicCard(u"jou"_s), std::nullopt, false, 0},
        {"m15 counts", {}, u"M15 \u2605 EN"_s, magicCard(u"m15"_s), true, false, 1},
        {"not magic", {}, star, magicCard(u"dmu"_s, {u"foil"_s}, u"en"_s, u"pokemon:sv1-1"_s), std::nullopt, false, 0},
        {"no set", {}, star, magicCard(u""_s), std::nullopt, false, 0},
    };
    for (const auto &c : cases) {
        // A fresh memory for each case keeps marks from leaking into the next.
        FoilProofMemory memory;
        qint64 t = 0;
        for (const QString &frame : c.frames) {
            memory.observe(frame, t);
            t += 100;
        }
        // Has to run before the two checks below, since it writes the values they read.
        EXPECT_EQ(memory.printedFoil(c.card, t, c.current, kYears), c.foil) << c.what;
        EXPECT_EQ(memory.lastAscii(), c.ascii) << c.what;
        EXPECT_EQ(memory.lastFrames(), c.frameCount) << c.what;
    }
}

TEST(FoilProofs, WindowCapAndFinishes)
{
    FoilProofMemory memory;
    memory.observe(u"DMU \u2605 EN"_s, 0);
    EXPECT_EQ(memory.printedFoil(magicCard(u"dmu"_s), 4000, QString(), kYears), true);  // 4 s old still counts
    // The star is still stored at this point, as nothing has been observed since; the age check in
    // printedFoil is what leaves it out.
    EXPECT_EQ(memory.printedFoil(magicCard(u"dmu"_s), 4001, QString(), kYears), std::nullopt);
    memory.observe(u"DMU \u2022 EN"_s, 4001);  // the star ages out here
    EXPECT_EQ(memory.proofs().size(), 1);
    // Non-foil shows that the dot now stands alone; a star still counted would disagree with it
    // and give none.
    EXPECT_EQ(memory.printedFoil(magicCard(u"dmu"_s), 4001, QString(), kYears), false);
    memory.reset();
    EXPECT_TRUE(memory.proofs().isEmpty());

    // Each text holds two proofs, so 30 texts give 60. The cap of 40 drops 20, which are the texts
    // at times 0 to 9, and leaves time 10 in front.
    for (int i = 0; i < 30; ++i)
        memory.observe(u"DMU \u2605 EN DMU \u2605 EN"_s, i);
    ASSERT_EQ(memory.proofs().size(), FoilProofMemory::kMaxProofs);
    EXPECT_EQ(memory.proofs().first().first, 10);  // the oldest went first

    EXPECT_EQ(memory.finishFor(magicCard(u"dmu"_s), 30, QString(), kYears), u"foil"_s);
    // The marks still say foil, but this card is not listed in foil, so there is no finish to
    // return.
    EXPECT_EQ(memory.finishFor(magicCard(u"dmu"_s, {u"nonfoil"_s}), 30, QString(), kYears), std::nullopt);
    const QList<CardResult> rows {
        magicCard(u"dmu"_s, {u"nonfoil"_s}), magicCard(u"dmu"_s, {u"etched"_s}), magicCard(u"dmu"_s, {u"foil"_s})};
    // The marks say foil; nonfoil and etched are passed over, and the third row is the first that
    // fits.
    EXPECT_EQ(memory.familyRowFor(rows, 30, QString(), kYears), 2);
    // A single row is turned away before the marks are looked at.
    EXPECT_EQ(memory.familyRowFor(rows.mid(0, 1), 30, QString(), kYears), std::nullopt);
    EXPECT_EQ(memory.familyRowFor(rows.mid(0, 2), 30, QString(), kYears), std::nullopt);
}

}  // namespace
}  // namespace tandrel
