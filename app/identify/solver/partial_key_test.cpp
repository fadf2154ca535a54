/*
 * Checks how number fragments are picked from OCR text, fitted to printed numbers and matched to
 * Pokédex numbers, then the species name table and the board that locks a title and year. Broad
 * coverage comes from tab-separated golden tables read through goldenRows, one case a row, while
 * the hand-written cases pin single edge rules. A board row is replayed frame by frame into a
 * fresh board, because a lock depends on the frames that came before it.
 */
#include "app/identify/solver/partial_key.h"
#include "app/identify/solver/pokemon_species.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using namespace partial_key;

// The non-comment lines of a golden file, split on tabs.
QList<QStringList> goldenRows(const char *name)
{
    QFile file(QStringLiteral(TANDREL_FIXTURES "/partial_key/") + QString::fromLatin1(name));
    // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning void. A
    // file that fails to open yields no rows and so also trips the check at the end.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    QList<QStringList> rows;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (const QString &line : lines) {
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        // Empty pieces are kept, so a row ending in a tab still has its last column, which is then
        // empty.
        rows.append(line.split(u'\t'));
    }
    // Without this an empty table would run its caller's loop zero times and the test would pass.
    EXPECT_FALSE(rows.isEmpty()) << name;
    return rows;
}

// Lets a table state an exact ratio: "2/3" becomes 0.666... at full double precision, which a
// short decimal could not match within 1e-9. Text without exactly one slash is read as a plain
// decimal.
double fraction(const QString &text)
{
    const QStringList parts = text.split(u'/');
    return parts.size() == 2 ? parts[0].toDouble() / parts[1].toDouble() : text.toDouble();
}

TEST(PartialFragments, GoldenLines)
{
    for (const QStringList &row : goldenRows("fragments.tsv")) {
        ASSERT_EQ(row.size(), 2) << row.join(u'|').toStdString();
        // An empty column means no fragments. Splitting it would give a list holding one empty
        // string, which is not equal to an empty list.
        const QStringList expected = row[1].isEmpty() ? QStringList() : row[1].split(u" | "_s);
        EXPECT_EQ(partialFragments(row[0]), expected) << row[0].toStdString();
    }
}

TEST(PartialFragments, ReasonsForRefusedTokens)
{
    EXPECT_EQ(notAnIndex(u"HP120"_s, u"HP120"_s, {}, {}, {}), u"hp"_s);
    // The multiplication sign survives only in the raw token, so the damage rule needs both forms.
    EXPECT_EQ(notAnIndex(u"350×"_s, u"350"_s, {}, {}, {}), u"damage"_s);
    EXPECT_EQ(notAnIndex(u"025"_s, u"025"_s, u"No."_s, {}, {}), u"pokedex"_s);
    EXPECT_EQ(notAnIndex(u"1999"_s, u"1999"_s, {}, {}, {}), u"year"_s);
    EXPECT_EQ(notAnIndex(u"3.04"_s, u"3.04"_s, {}, {}, {}), u"body"_s);
    EXPECT_EQ(notAnIndex(u"LV.45"_s, u"LV.45"_s, {}, {}, {}), u"level"_s);
    EXPECT_EQ(notAnIndex(u"215"_s, u"215"_s, {}, {}, {}), QString());
}

TEST(FragmentFit, GoldenPairs)
{
    for (const QStringList &row : goldenRows("fits.tsv")) {
        ASSERT_EQ(row.size(), 3) << row.join(u'|').toStdString();
        EXPECT_NEAR(fragmentFit(row[0], row[1]), fraction(row[2]), 1e-9)
            << row[0].toStdString() << " on " << row[1].toStdString();
    }
}

TEST(FragmentFit, GlyphClassesAndCodeLetters)
{
    // Case matters before folding: G reads as 6 but g as 9, while h, which has no digit
    // look-alike, just becomes H.
    EXPECT_EQ(classes(u"OIlZSBGTgAh3/"_s), u"0112586794H3/"_s);
    EXPECT_EQ(codeLetters(u"SV045"_s), 0);  // S reads as a digit
    EXPECT_EQ(codeLetters(u"HV045"_s), 2);
    // A leading code letter turns into a null character when the fragment has no slash; with a
    // slash it stays as it is.
    EXPECT_EQ(fragmentClasses(u"H45"_s), QString(QChar(u'\0')) + u"45"_s);
    EXPECT_EQ(fragmentClasses(u"H/45"_s), u"H/45"_s);
}

TEST(NumberForms, TotalsAndPairs)
{
    // The forms are the whole number, the number less its first letter, and the bare digits
    // without leading zeros.
    EXPECT_EQ(numberForms(u"HV045"_s), (QSet<QString> {u"HV045"_s, u"V045"_s, u"45"_s}));
    // A total smaller than the number before it is refused.
    EXPECT_EQ(slashTotal(u"12/5"_s), std::nullopt);
    EXPECT_EQ(slashTotal(u"12/O98"_s), u"98"_s);
    EXPECT_EQ(slashTotal(u"12"_s), std::nullopt);
    EXPECT_TRUE(numTotEqual(u"45/198"_s, u"045/198"_s));
    EXPECT_TRUE(numTotEqual(u"O45/I98"_s, u"045/198"_s));
    EXPECT_FALSE(numTotEqual(u"45/197"_s, u"045/198"_s));
    EXPECT_FALSE(numTotEqual(u"45"_s, u"045/198"_s));
}

TEST(DexNumbers, TitlesAndFragments)
{
    EXPECT_EQ(dexNumbersOfTitle(u"Dark Charizard"_s), QSet<int> {6});
    // Both Nidoran species reduce to the same single word, so the title alone cannot tell 29 from
    // 32.
    EXPECT_EQ(dexNumbersOfTitle(u"Nidoran"_s), (QSet<int> {29, 32}));
    EXPECT_EQ(dexNumbersOfTitle(u"Ho-Oh ex"_s), QSet<int> {250});
    EXPECT_EQ(dexNumbersOfTitle(u"Iron Valiant"_s), QSet<int> {1006});
    EXPECT_EQ(dexNumbersOfTitle(u"Professor's Research"_s), QSet<int> {});
    EXPECT_EQ(dexNumbersOfTitle(QString()), QSet<int> {});
    // Cached: the second answer is the same.
    EXPECT_EQ(dexNumbersOfTitle(u"Nidoran"_s), (QSet<int> {29, 32}));

    const QSet<int> charizard = {6};
    EXPECT_TRUE(fragmentIsDexNumber(u"006"_s, charizard));
    EXPECT_TRUE(fragmentIsDexNumber(u"OO6"_s, charizard));
    EXPECT_FALSE(fragmentIsDexNumber(u"006/165"_s, charizard));
    EXPECT_FALSE(fragmentIsDexNumber(u"HV006"_s, charizard));
    EXPECT_FALSE(fragmentIsDexNumber(u"007"_s, charizard));
    EXPECT_FALSE(fragmentIsDexNumber(u"006"_s, {}));
    // A long run of leading zeros still reads as the number it pads.
    EXPECT_TRUE(fragmentIsDexNumber(u"0000000006"_s, charizard));
    // One leading letter is tolerated here, whereas the two code letters of HV006 above rule it
    // out.
    EXPECT_TRUE(fragmentIsDexNumber(u"H00000000006"_s, charizard));
    // Eleven nines exceed a 32-bit int, so this must come back as no match rather than wrap to
    // some other number.
    EXPECT_FALSE(fragmentIsDexNumber(u"99999999999"_s, charizard));
}

TEST(SpeciesTable, CountAndTheNamesThatAreNotOneWord)
{
    const auto &names = speciesNames();
    // The size is fixed by the array type, so a missing row shows up in the name checks below,
    // where later names would sit one place too early.
    ASSERT_EQ(names.size(), 1025u);
    const struct {
        int number;
        const char *name;
    } known[] = {{1, "bulbasaur"}, {83, "farfetch'd"}, {122, "mr. mime"}, {233, "porygon2"}, {250, "ho-oh"},
        {439, "mime jr."}, {474, "porygon-z"}, {669, "flabébé"}, {772, "type: null"}, {782, "jangmo-o"},
        {785, "tapu koko"}, {865, "sirfetch'd"}, {866, "mr. rime"}, {984, "great tusk"}, {995, "iron thorns"},
        {1001, "wo-chien"}, {1004, "chi-yu"}, {1005, "roaring moon"}, {1010, "iron leaves"}, {1020, "gouging fire"},
        {1023, "iron crown"}, {1025, "pecharunt"}};
    for (const auto &k : known)
        EXPECT_STREQ(names[std::size_t(k.number - 1)], k.name) << k.number;
    EXPECT_EQ(wordsOf(QString::fromUtf8(names[28])), QStringList {u"nidoran"_s});
    EXPECT_EQ(wordsOf(QString::fromUtf8(names[31])), QStringList {u"nidoran"_s});
    EXPECT_EQ(wordsOf(u"Type: Null"_s), (QStringList {u"type"_s, u"null"_s}));
}

// Builds a frame from "seconds title year serial", with "-" for an unread text: "1.5 Mew - 2"
// gives 1500000 microseconds, title Mew, no year, serial 2. Adding 0.5 before the cast rounds
// products that land just under a whole microsecond. Spaces and commas separate fields and frames,
// so a title here cannot contain them.
PartialFrame frameOf(const QString &spec)
{
    const QStringList f = spec.split(u' ');
    const auto text = [](const QString &v) { return v == u"-"_s ? QString() : v; };
    return {qint64(f[0].toDouble() * 1e6 + 0.5), {}, text(f[1]), text(f[2]), f[3].toInt()};
}

TEST(PartialBoard, GoldenFrameSequences)
{
    for (const QStringList &row : goldenRows("boards.tsv")) {
        ASSERT_EQ(row.size(), 2);
        PartialBoard board;
        for (const QString &spec : row[0].split(u','))
            board.observe(frameOf(spec));
        const QStringList want = row[1].split(u' ');
        const auto opt = [](const QString &v) { return v == u"-"_s ? std::nullopt : std::optional<QString>(v); };
        const std::string where = row[0].toStdString();
        EXPECT_EQ(board.lockedTitle(), opt(want[0])) << where;
        EXPECT_EQ(board.lockedYear(), opt(want[1])) << where;
        // Converted exactly as in frameOf, so the times can be compared for equality.
        const std::optional<qint64> at
            = want[2] == u"-"_s ? std::nullopt : std::optional<qint64>(qint64(want[2].toDouble() * 1e6 + 0.5));
        EXPECT_EQ(board.lockedAt(), at) << where;
        EXPECT_EQ(board.frames().size(), want[3].toInt()) << where;
    }
}

TEST(PartialBoard, LockDurationResetAndLateSerial)
{
    PartialBoard board;
    board.observe({1000000, {u"045"_s}, u"A"_s, {}, 2});
    EXPECT_EQ(board.lockedFor(5000000), 0);
    board.observe({2000000, {}, u"A"_s, {}, 2});
    // The lock dates from the second frame, which made the title win, not from the first: 4500000
    // - 2000000 = 2500000.
    EXPECT_EQ(board.lockedFor(4500000), 2500000);
    EXPECT_EQ(board.serial(), 2);

    board.observe({2500000, {}, u"A"_s, {}, 1});  // a late frame of the previous card
    EXPECT_EQ(board.frames().size(), 2);

    board.reset();
    EXPECT_TRUE(board.frames().isEmpty());
    EXPECT_EQ(board.lockedFor(9000000), 0);
    EXPECT_EQ(board.serial(), 2);
    // After a reset the lock starts over on the frame that wins it again.
    board.observe({3000000, {}, u"A"_s, {}, 2});
    board.observe({3500000, {}, u"A"_s, {}, 2});
    EXPECT_EQ(board.lockedAt(), 3500000);

    board.newCard(5);
    EXPECT_EQ(board.serial(), 5);
    EXPECT_TRUE(board.frames().isEmpty());
    // Three blanks outnumber x but do not count, and x occurs just once, short of the two a lock
    // needs.
    EXPECT_EQ(PartialBoard::locked({u"x"_s, u""_s, u""_s, u""_s}), std::nullopt);
}

}  // namespace
}  // namespace tandrel
