/*
 * Replays recorded verification cases from JSON fixtures and checks each outcome a case states.
 * Small converters turn the JSON into a read, index lists and optional indexes; the read and the
 * candidate rows then go through one verification. That single result feeds the narrowing, the
 * narrowing together with it feeds the second-frame question, and the effect resolution works from
 * the verification alone. Two further tests build their inputs by hand: one for empty or
 * miscounted candidates, one for the copying methods of the read.
 */
#include "app/identify/clue/clue_verify_lanes.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Throws when the value is not a string, JSON null included, so optional keys must be looked up
// through textAt.
QString textOf(const ordered_json &value)
{
    return QString::fromStdString(value.get<std::string>());
}

// A missing key becomes a null QString, which compares equal to an empty one, so fixtures can
// leave out clues that were not read.
QString textAt(const ordered_json &object, const char *key)
{
    return object.contains(key) ? textOf(object[key]) : QString();
}

ClueMask maskOf(const QString &hex)
{
    // The first 8 hex digits fill the 32-bit part and everything after them the 64-bit part, so
    // leading zeros must be written out: "0000000100000000000000ff" gives 1 and 255. Text that
    // does not parse as hex gives 0.
    return ClueMask {quint32(hex.left(8).toULong(nullptr, 16)), quint64(hex.mid(8).toULongLong(nullptr, 16))};
}

ReadClues readOf(const ordered_json &r)
{
    ReadClues read;
    read.credit = textAt(r, "credit");
    read.year = textAt(r, "year");
    for (const ordered_json &code : r.value("passcodes", ordered_json::array())) {
        read.passcodes.insert(textOf(code));
    }
    read.text = textAt(r, "text");
    read.badge = textAt(r, "badge");
    // The mask stays unset without its key, which is different from a mask whose bits are all
    // zero.
    if (r.contains("mask")) {
        read.mask = maskOf(textOf(r["mask"]));
    }
    read.title = textAt(r, "title");
    read.titleName = textAt(r, "titleName");
    read.artist = textAt(r, "artist");
    return read;
}

// Keeps the fixture's order, so lists compared with the result must match in order as well as in
// content.
QList<int> indexesOf(const ordered_json &list)
{
    QList<int> out;
    for (const ordered_json &i : list) {
        out.append(i.get<int>());
    }
    return out;
}

std::optional<int> optionalIndex(const ordered_json &value)
{
    return value.is_null() ? std::nullopt : std::optional<int>(value.get<int>());
}

// Every file of tests/fixtures/verify: a pack's clue lanes and game, and per case the read, the
// candidate rows and the disabled lanes, with the verdicts, survivors and outcomes they must give.
TEST(ClueVerifyTest, GoldenVerifications)
{
    const QDir dir(QStringLiteral(TANDREL_FIXTURES "/verify"));
    const QStringList files = dir.entryList({u"*.json"_s}, QDir::Files, QDir::Name);
    // Without this the loop below would run zero times and the test would pass having checked
    // nothing.
    ASSERT_FALSE(files.isEmpty());
    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        QFile f(dir.filePath(file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const ordered_json fixture = ordered_json::parse(f.readAll().toStdString());
        const QString game = textOf(fixture["game"]);
        const PackClues clues = PackClues::parse(fixture["pack"]);
        const ClueSpec *spec = clue_specs::specOf(game);
        // The spec is dereferenced for every case, and an ASSERT leaves the whole test at once, so
        // later files are not run after it fails.
        ASSERT_TRUE(spec);
        for (const ordered_json &c : fixture["cases"]) {
            // The keys why, rows, read and expect are required in each case: operator[] on a const
            // JSON object does not insert a missing key and must not be called for one.
            SCOPED_TRACE(c["why"].get<std::string>());
            // Only the value "effect" picks the effect spine; a case with no spine key gets the
            // frame spine, chosen by its pair flag, which defaults to false.
            const SpineSpec &spine = fixture.value("spine", "") == "effect"
                ? *spec->spineFor()
                : spec->frameSpineFor(c.value("pair", false));
            QSet<QString> disabled;
            for (const ordered_json &key : c.value("disabled", ordered_json::array())) {
                disabled.insert(textOf(key));
            }
            const std::vector<PackClues::Row> rows(c["rows"].begin(), c["rows"].end());
            const auto count = int(rows.size());
            const ClueVerification v
                = clue_verify::verifyCandidates(clues, disabled, game, readOf(c["read"]), rows, spine);
            const ordered_json &want = c["expect"];

            // Must stop the test on a mismatch, because the verdict loop indexes the result by
            // row.
            ASSERT_EQ(v.verdicts.size(), rows.size());
            // Each expectation is optional, here and below, so a case checks just the outcomes it
            // names.
            if (want.contains("verdicts")) {
                for (int i = 0; i < count; ++i) {
                    QHash<QString, Verdict> expected;
                    for (const auto &[key, name] : want["verdicts"][size_t(i)].items()) {
                        // Fixtures spell verdicts by name, so the name is matched against nameOf
                        // for each of the four values. A name that matches none adds no entry to
                        // the expected map.
                        const Verdict all[] = {Verdict::pass, Verdict::fail, Verdict::unknown, Verdict::na};
                        for (const Verdict verdict : all) {
                            if (nameOf(verdict) == textOf(name)) {
                                expected.insert(QString::fromStdString(key), verdict);
                            }
                        }
                    }
                    // Compares the whole map for the candidate, so a lane missing from the fixture
                    // fails just as a wrong verdict does.
                    EXPECT_EQ(v.verdicts[size_t(i)], expected) << "candidate " << i;
                }
            }
            if (want.contains("survivors")) {
                EXPECT_EQ(v.survivors(), indexesOf(want["survivors"]));
            }
            if (want.contains("armed")) {
                // Compares how many lanes were armed, not which ones.
                EXPECT_EQ(v.armed.size(), want["armed"].size());
            }
            if (want.contains("clears")) {
                for (int i = 0; i < count; ++i) {
                    EXPECT_EQ(v.clears(i), want["clears"][size_t(i)].get<bool>()) << "candidate " << i;
                }
            }
            if (want.contains("yearDecided")) {
                for (int i = 0; i < count; ++i) {
                    EXPECT_EQ(v.yearDecided(i), want["yearDecided"][size_t(i)].get<bool>()) << "candidate " << i;
                }
            }
            if (want.contains("yearByReprintOnly")) {
                const QList<int> reprints = indexesOf(want["yearByReprintOnly"]);
                // Compared as sets, so order and repeats in the fixture do not matter.
                EXPECT_EQ(v.yearByReprintOnly, QSet<int>(reprints.begin(), reprints.end()));
            }
            if (want.contains("failedLanes")) {
                for (int i = 0; i < count; ++i) {
                    EXPECT_EQ(v.failedLanes(i), textOf(want["failedLanes"][size_t(i)])) << "candidate " << i;
                }
            }
            // Without ownCount every candidate counts as carrying the read key itself. With 5 rows
            // and an ownCount of 3, candidates 0 to 2 do, and 3 and 4 come from sibling keys.
            const int own = c.value("ownCount", count);
            // Computed even when the case expects no narrowing, since the second-frame check below
            // needs it, with the same own count.
            const FrameNarrowing narrowing
                = clue_verify::narrowByVerification(v, count, own, c.value("yearMayDecide", false));
            if (want.contains("narrowing")) {
                const ordered_json &n = want["narrowing"];
                EXPECT_EQ(narrowing.survivors, indexesOf(n["survivors"]));
                EXPECT_EQ(narrowing.ask, n["ask"].get<bool>());
                EXPECT_EQ(narrowing.note, textOf(n["note"]));
                EXPECT_EQ(narrowing.cleared, n["cleared"].get<bool>());
            }
            if (want.contains("second")) {
                EXPECT_EQ(clue_verify::secondFrameSurvivor(v, narrowing, own), optionalIndex(want["second"]));
            }
            if (want.contains("effect")) {
                const ordered_json &e = want["effect"];
                const EffectResolution effect = clue_verify::resolveByEffect(v, count);
                EXPECT_EQ(effect.card, optionalIndex(e["card"]));
                EXPECT_EQ(effect.choices, indexesOf(e["choices"]));
                EXPECT_EQ(effect.fits, e["fits"].get<int>());
                EXPECT_EQ(effect.note, textOf(e["note"]));
            }
        }
    }
}

TEST(ClueVerifyTest, NoCandidatesAndMismatchedCounts)
{
    const ClueSpec &yugioh = *clue_specs::specOf(u"yugioh"_s);
    ReadClues read;
    read.passcodes = {u"12345678"_s};
    const ClueVerification none
        = clue_verify::verifyCandidates(PackClues(), {}, u"yugioh"_s, read, {}, yugioh.frameSpine());
    EXPECT_TRUE(none.silent());
    // The passcode in the read arms a lane although there is no row to compare it with, so an
    // armed lane does not rule out a silent verification.
    EXPECT_EQ(none.armed.size(), 1U);
    EXPECT_EQ(clue_verify::resolveByEffect(none, 0).note, u"no effect text"_s);

    // The 8 digits in this row differ from the passcode read, and the pack has no clues of its
    // own.
    const std::vector<PackClues::Row> rows = {ordered_json::parse(R"(["R", "A", "S", "", 0, "ygo:99999999:1"])")};
    const ClueVerification one
        = clue_verify::verifyCandidates(PackClues(), {}, u"yugioh"_s, read, rows, yugioh.frameSpine());
    // A count that does not match the verified candidates keeps everything, silently.
    const FrameNarrowing narrowing = clue_verify::narrowByVerification(one, 2, 2, false);
    // One row was verified but two are claimed, so both indexes survive, including 1, which has no
    // verdicts at all.
    EXPECT_EQ(narrowing.survivors, (QList<int> {0, 1}));
    EXPECT_TRUE(narrowing.note.isEmpty());
    EXPECT_FALSE(narrowing.ask);
    // Lookups past the candidates answer unknown and nothing else.
    EXPECT_EQ(one.verdict(5, yugioh.frameSpine().lanes[0]), Verdict::unknown);
    EXPECT_FALSE(one.failed(5));
}

TEST(ReadCluesTest, CopiesReplaceOnlyTheirFields)
{
    ReadClues read;
    read.text = u"text"_s;
    read.badge = u"R"_s;
    read.passcodes = {u"12345678"_s};
    const ReadClues credited = read.withCreditYear(u"A. Artist"_s, u"Illus. A. Artist"_s, u"1999"_s);
    EXPECT_EQ(credited.artist, u"A. Artist"_s);
    EXPECT_EQ(credited.credit, u"Illus. A. Artist"_s);
    EXPECT_EQ(credited.year, u"1999"_s);
    // The three fields were empty at the start, so emptying them again must give back the
    // original. The comparison covers every field, which shows that the copy changed nothing else.
    EXPECT_EQ(credited.withCreditYear(QString(), QString(), QString()), read);
    const ReadClues titled = read.withTitle(u"Pikachu"_s, u"Pikachu"_s);
    EXPECT_EQ(titled.title, u"Pikachu"_s);
    EXPECT_EQ(titled.titleName, u"Pikachu"_s);
    EXPECT_EQ(titled.badge, u"R"_s);
    EXPECT_EQ(titled.passcodes, read.passcodes);
}

}  // namespace
}  // namespace tandrel
