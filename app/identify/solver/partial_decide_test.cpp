/*
 * Exercises family building, the narrow and wide decisions and the name helpers, using in-memory
 * data plus one fixture of expected log lines. Rows go through a small card map into
 * buildPartialFamily, while the decision tests build their candidates and frames directly. Many
 * verdicts are compared through their log text, so a change of wording there fails the tests as
 * surely as a change of outcome. The tests share builder functions but no mutable state, so their
 * order does not matter.
 */
#include "app/identify/solver/partial_decide.h"

#include "app/model/json/packed_map_view.h"

#include <gtest/gtest.h>

#include <QFile>

#include <map>

using namespace Qt::Literals::StringLiterals;
using nlohmann::ordered_json;

namespace tandrel {
namespace {

using namespace partial_key;

// A small in-memory card map.
class Cards final : public JsonMap {
public:
    explicit Cards(std::map<QString, ordered_json> values)
        : _values(std::move(values))
    {
    }
    // A missing key gives a null JSON value and leaves the map unchanged; std::map's own
    // operator[] would insert, and cannot be called from a const method.
    ordered_json operator[](const QString &key) const override
    {
        const auto it = _values.find(key);
        return it == _values.end() ? ordered_json() : it->second;
    }
    void set(const QString &key, ordered_json value) override { _values[key] = std::move(value); }
    ordered_json remove(const QString &key) override
    {
        // The value is copied out before the erase; an absent key returns null, as in the lookup.
        ordered_json old = (*this)[key];
        _values.erase(key);
        return old;
    }
    bool containsKey(const QString &key) const override { return _values.count(key) != 0; }
    qsizetype length() const override { return qsizetype(_values.size()); }
    void forEach(const Visitor &action) const override
    {
        for (const auto &[k, v] : _values)
            action(k, v);
    }

private:
    std::map<QString, ordered_json> _values;
};

// Builds a row of six cells: label at 0, printed name at 1, set name at 2 and row id at 5. The
// blanks at 3 and 4 keep the id in its position.
ordered_json row(const char *label, const char *name, const char *set, const char *id)
{
    return ordered_json::array({label, name, set, "", "", id});
}

// Reads the set name from cell 2 and throws if that cell is not a string. A set outside the two
// listed has no year, which exercises the candidate text without one.
std::optional<int> yearOfSet(const ordered_json &r)
{
    const std::string set = r[2].get<std::string>();
    if (set == "Scarlet Base")
        return 2023;
    if (set == "Old Base")
        return 2011;
    return std::nullopt;
}

PartialCandidate candidate(const QString &root, const QString &key, std::optional<int> year, QStringList printed)
{
    return {root, key, u"Scarlet Base"_s, year, std::move(printed)};
}

// Takes whole seconds and stores microseconds, the unit lockedFor also uses: frame(2, ...) is
// stamped 2000000.
PartialFrame frame(qint64 seconds, QStringList fragments)
{
    return {seconds * 1000000, std::move(fragments), u"Pikachu"_s, {}, 1};
}

TEST(PartialFamily, PrintedFormsByKeyShape)
{
    // "45/198" and "SV/45" each carry a Pikachu row with the root sv1:45, so they have to merge.
    // The Raichu row shares a key but not the name, and "PROMO" has no digit in its key. "bad" and
    // "scalar" hold a string, a row of five cells, a numeric name and a plain number, none of
    // which may yield a candidate.
    const Cards cards({
        {u"45/198"_s,
            ordered_json::array({row("Holo Rare · Reverse", "Pikachu", "Scarlet Base", "sv1:45:a"),
                row("", "Raichu", "Scarlet Base", "sv1:46:a")})},
        {u"SV/45"_s, ordered_json::array({row("", "Pikachu", "Scarlet Base", "sv1:45:b")})},
        {u"12/102"_s, ordered_json::array({row("", "Pikachu", "Old Base", "base:12:a")})},
        {u"XY45"_s, ordered_json::array({row("", "Pikachu", "Promo Set", "xyp")})},
        {u"PROMO"_s, ordered_json::array({row("", "Pikachu", "Promo Set", "prm:1")})},
        {u"bad"_s,
            ordered_json::array({"not a row", ordered_json::array({"", "Pikachu", "Old Base", "", ""}),
                ordered_json::array({"", 5, "Old Base", "", "", "x:1"})})},
        {u"scalar"_s, 7},
    });
    const QList<PartialCandidate> family = buildPartialFamily(cards,
        {u"45/198"_s, u"SV/45"_s, u"12/102"_s, u"XY45"_s, u"PROMO"_s, u"bad"_s, u"scalar"_s, u"missing"_s},
        u"Pikachu"_s, yearOfSet);
    ASSERT_EQ(family.size(), 3);
    // The merged candidate has the key SV/45 although 45/198 was asked for first, and it gathers
    // the forms of both. The 45 is padded to 045, and the label contributes its part before the
    // dot, "Holo Rare".
    EXPECT_EQ(family[0],
        (PartialCandidate {u"sv1:45"_s, u"SV/45"_s, u"Scarlet Base"_s, 2023,
            {u"045/198"_s, u"Holo Rare045/198"_s, u"SV045"_s, u"045"_s}}));
    EXPECT_EQ(family[0].text(), u"SV/45 (Scarlet Base 2023)"_s);
    EXPECT_EQ(family[1], (PartialCandidate {u"base:12"_s, u"12/102"_s, u"Old Base"_s, 2011, {u"12/102"_s}}));
    // The id "xyp" has no colon and so is its own root.
    EXPECT_EQ(family[2], (PartialCandidate {u"xyp"_s, u"XY45"_s, u"Promo Set"_s, std::nullopt, {u"XY45"_s}}));
    EXPECT_EQ(family[2].text(), u"XY45 (Promo Set)"_s);

    EXPECT_EQ(rowRoot(u"sv1:45:a"_s), u"sv1:45"_s);
    EXPECT_EQ(rowRoot(u"plain"_s), u"plain"_s);
}

TEST(PartialDecide, Outcomes)
{
    const PartialCandidate one = candidate(u"sv1:45"_s, u"45/198"_s, 2023, {u"045/198"_s});
    const PartialCandidate other = candidate(u"sv1:99"_s, u"99/198"_s, 2023, {u"099/198"_s});
    QList<PartialCandidate> seven;
    for (int i = 0; i < 7; ++i)
        seven.append(candidate(u"s:%1"_s.arg(i), u"%1/198"_s.arg(i + 10), 2023, {u"0%1/198"_s.arg(i + 10)}));
    // The letter O folds to the digit 0, so O45/198 backs the same printing as 045/198 and the log
    // counts two frames for it.
    const QList<PartialFrame> twice = {frame(1, {u"045/198"_s}), frame(2, {u"O45/198"_s})};
    const QList<PartialFrame> split = {frame(1, {u"045/198"_s}), frame(2, {u"099/198"_s})};
    // The two rows with split frames differ in lock time alone: 2000000 microseconds is enough to
    // ask, 1000000 still waits. The pool {one, one} holds two equally good printings, so no frame
    // can choose between them.
    const struct {
        const char *name;
        QList<PartialFrame> frames;
        QList<PartialCandidate> pool;
        qint64 lockedFor;
        std::optional<QString> year;
        std::optional<int> earliest;
        PartialOutcome outcome;
        QString log;
    } cases[] = {
        {"pinned with the year", twice, {one}, 0, u"2023"_s, 1999, PartialOutcome::pinned,
            u"partial: 1 printing in 2023, 2 frame(s) with digits, backed sv1:45x2 -> pinned 45/198 (Scarlet Base 2023)"_s},
        {"confirm without it", twice, {one}, 0, std::nullopt, 1999, PartialOutcome::confirm,
            u"partial: 1 printing, 2 frame(s) with digits, backed sv1:45x2 -> confirm 45/198 (Scarlet Base 2023)"_s},
        {"a year below the earliest is ignored", twice, {one}, 0, u"1990"_s, 1999, PartialOutcome::confirm,
            u"partial: 1 printing, 2 frame(s) with digits, backed sv1:45x2 -> confirm 45/198 (Scarlet Base 2023)"_s},
        {"two roots backed, locked 2 s", split, {one, other}, 2000000, std::nullopt, std::nullopt, PartialOutcome::ask,
            u"partial: 2 printings, 2 frame(s) with digits, backed sv1:45x1 sv1:99x1 -> ask"_s},
        {"two roots backed, locked 1 s", split, {one, other}, 1000000, std::nullopt, std::nullopt, PartialOutcome::none,
            u"partial: 2 printings, 2 frame(s) with digits, backed sv1:45x1 sv1:99x1 -> wait"_s},
        {"a tie backs neither", twice, {one, one}, 0, std::nullopt, std::nullopt, PartialOutcome::none,
            u"partial: 2 printings, 2 frame(s) with digits, backed none -> wait"_s},
        {"seven after 10 s", {frame(1, {u"777"_s})}, seven, 10000000, std::nullopt, std::nullopt, PartialOutcome::none,
            u"partial: 7 printings, 1 frame(s) with digits, backed none -> wait"_s},
        {"dex numbers and empty frames do not count", {frame(1, {u"025"_s}), frame(2, {})}, {one}, 0, std::nullopt,
            std::nullopt, PartialOutcome::none, u"partial: 1 printing, 0 frame(s) with digits, backed none -> wait"_s},
    };
    for (const auto &c : cases) {
        // The dex set {25} goes to every case. It makes the fragment 025 in the last row count for
        // nothing, while 045/198 is unaffected because it has a slash.
        const PartialVerdict v = partialDecide(c.frames, c.pool, {25}, c.lockedFor, c.year, c.earliest, 1);
        EXPECT_EQ(v.outcome, c.outcome) << c.name;
        EXPECT_EQ(v.log, c.log) << c.name;
        EXPECT_EQ(v.candidate.has_value(), c.outcome == PartialOutcome::pinned || c.outcome == PartialOutcome::confirm)
            << c.name;
        // The pool comes back whole because no case here has a year that removes a printing.
        EXPECT_EQ(v.candidates.size(), c.pool.size()) << c.name;
    }
}

TEST(PartialDecide, GoldenLogLines)
{
    QFile file(QStringLiteral(TANDREL_FIXTURES "/partial_key/decisions.tsv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    int checked = 0;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        // The columns are frames, family, seconds locked, year, expected log and, in a six-column
        // line, extra printings for the wide family. Bars separate frames and printings; a dash
        // stands for an empty frame or an absent year.
        const QStringList cells = line.split(u'\t');
        ASSERT_TRUE(cells.size() == 5 || cells.size() == 6) << line.toStdString();
        QList<PartialFrame> frames;
        qint64 at = 0;
        for (const QString &f : cells[0].split(u'|'))
            frames.append({at += 200000, f == u"-"_s ? QStringList() : f.split(u' '), u"Pikachu"_s, {}, 1});
        // Parses a printing such as "sv1:45 45/198 2023 045/198,045" into root, key, year and
        // printed forms, so a form cannot contain a space.
        const auto familyOf = [](const QString &cell) {
            QList<PartialCandidate> family;
            for (const QString &c : cell.split(u'|')) {
                const QStringList p = c.split(u' ');
                // ASSERT_EQ needs a function returning void, so inside this lambda a malformed
                // entry is reported with EXPECT_EQ and then skipped.
                EXPECT_EQ(p.size(), 4) << c.toStdString();
                if (p.size() == 4)
                    family.append({p[0], p[1], u"Set"_s,
                        p[2] == u"-"_s ? std::nullopt : std::optional<int>(p[2].toInt()), p[3].split(u',')});
            }
            return family;
        };
        const QList<PartialCandidate> family = familyOf(cells[1]);
        const std::optional<QString> year = cells[3] == u"-"_s ? std::nullopt : std::optional<QString>(cells[3]);
        const qint64 lockedFor = cells[2].toLongLong() * 1000000;
        // The sixth column lists just the additions, so the narrow family is put in front to form
        // the wide list.
        const PartialVerdict v = cells.size() == 6
            ? partialDecideWide(frames, family, family + familyOf(cells[5]), {25}, lockedFor, year, std::nullopt, 1)
            : partialDecide(frames, family, {25}, lockedFor, year, std::nullopt, 1);
        EXPECT_EQ(v.log, cells[4]) << line.toStdString();
        ++checked;
    }
    // Without this check, a fixture of nothing but blank lines and # comments would pass.
    EXPECT_GT(checked, 0);
}

TEST(PartialDecide, YearFilterOrderAndWideFallback)
{
    const PartialCandidate old = {u"base:45"_s, u"45/102"_s, u"Old Base"_s, 2011, {u"45/102"_s}};
    const PartialCandidate recent = candidate(u"sv1:45"_s, u"45/198"_s, 2023, {u"045/198"_s});
    const QList<PartialFrame> frames = {frame(1, {u"045/198"_s})};

    // The read year keeps only the printings whose set it fits.
    const PartialVerdict byYear = partialDecide(frames, {old, recent}, {}, 0, u"2023"_s, std::nullopt, 1);
    ASSERT_EQ(byYear.candidates.size(), 1);
    EXPECT_EQ(byYear.candidates[0].root, u"sv1:45"_s);
    // Without it, the backed printing leads.
    const PartialVerdict ordered = partialDecide(frames, {old, recent}, {}, 0, std::nullopt, std::nullopt, 1);
    EXPECT_EQ(ordered.candidates[0].root, u"sv1:45"_s);
    // No candidate fits the year: the empty verdict.
    const PartialVerdict empty = partialDecide(frames, {old}, {}, 0, u"2023"_s, std::nullopt, 1);
    EXPECT_EQ(empty.outcome, PartialOutcome::none);
    EXPECT_TRUE(empty.log.isEmpty());
    EXPECT_TRUE(empty.candidates.isEmpty());

    // The wide family waits, the narrower one confirms.
    const QList<PartialFrame> twice = {frame(1, {u"045/198"_s}), frame(2, {u"045/198"_s})};
    // The twin shares the printed form 045/198, so in the wide list both fit equally and neither
    // is backed. The narrow list has one printing with two frames behind it and no year was read,
    // hence confirm and not pinned.
    const PartialCandidate twin = {u"sv2:45"_s, u"45/198"_s, u"Other Base"_s, std::nullopt, {u"045/198"_s}};
    const PartialVerdict wide
        = partialDecideWide(twice, {recent}, {recent, twin}, {}, 0, std::nullopt, std::nullopt, 1);
    EXPECT_EQ(wide.outcome, PartialOutcome::confirm);
    EXPECT_EQ(partialOutcomeText(wide.outcome), u"PartialOutcome.confirm"_s);
}

TEST(PartialFamilyRoots, KeepAndNamesContaining)
{
    // Both sv1:45 ids survive, since items are tested one by one and not merged by root.
    const QStringList ids = {u"sv1:45:a"_s, u"sv2:1:a"_s, u"sv1:45:b"_s, u"plain"_s};
    EXPECT_EQ(keepFamilyRoots(ids, [](const QString &id) { return id; }, {u"sv1:45"_s, u"plain"_s}),
        (QStringList {u"sv1:45:a"_s, u"sv1:45:b"_s, u"plain"_s}));
    // A hyphen separates words, so Pikachu-GX has two, whereas Pikachuu is one different word.
    const QStringList names
        = {u"Pikachu"_s, u"Pikachu ex"_s, u"Surfing Pikachu"_s, u"Pikachu-GX"_s, u"Pikachuu"_s, u"Raichu"_s};
    EXPECT_EQ(
        namesContaining(u"Pikachu"_s, names), (QStringList {u"Pikachu ex"_s, u"Surfing Pikachu"_s, u"Pikachu-GX"_s}));
    EXPECT_EQ(namesContaining(u"Mr. Mime"_s, {u"Mr. Mime"_s, u"Mime Jr."_s, u"Galarian Mr. Mime"_s}),
        QStringList {u"Galarian Mr. Mime"_s});
    // A name made of punctuation has no words and must not match everything.
    EXPECT_TRUE(namesContaining(u"--"_s, names).isEmpty());
}

}  // namespace
}  // namespace tandrel
