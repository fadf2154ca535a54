// The card page's one walk of a binder's rows finds the same copies and stack as keying every row.
#include "app/card_detail/page/stack_walk.h"

#include "app/binders/order/binder_stacks.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Checks walkCard against a plain reference that keys each row and compares each name. The fixture
// rows become shared binder entries, and each of them in turn plays the page's row under three
// ways of stacking. For each pairing the test builds the expected lists by brute force, runs the
// walk with a key function that counts its calls, and compares lists, row count and, for plain
// rows, the number of keys asked for. A new awkward name belongs in binderRows(), where it is
// tried both as the page's row and as a candidate.
struct Row {
    Row(QString name, QString game = u"mtg"_s, QString set = u"abc"_s, QString cn = u"1"_s,
        std::optional<QString> gradeCo = std::nullopt, std::optional<QString> grade = std::nullopt)
        : name(std::move(name))
        , game(std::move(game))
        , set(std::move(set))
        , cn(std::move(cn))
        , gradeCo(std::move(gradeCo))
        , grade(std::move(grade))
    {
    }
    QString name, game, set, cn;
    std::optional<QString> gradeCo, grade;
};

std::shared_ptr<BinderEntry> entry(const Row &row)
{
    BinderEntryInit init;
    init.gradeCo = row.gradeCo;
    init.grade = row.grade;
    return std::make_shared<BinderEntry>(CardResult(row.name, row.set, u"Set "_s + row.set, row.cn,
                                             row.set + u"-"_s + row.cn, {}, {}, std::nullopt, std::nullopt),
        row.game, std::nullopt, init);
}

// Names that differ only in case, in letters whose lower case is not ASCII or changes length, with the
// keys' '|' inside, graded copies and another game's card of the same name.
const std::vector<Row> &binderRows()
{
    // Rows given by name alone share set "abc" and number "1", so among them the name is what
    // differs.
    static const std::vector<Row> rows {
        {u"Ral"_s},
        {u"RAL"_s, u"mtg"_s, u"def"_s, u"7"_s},
        {u"ral"_s, u"pokemon"_s},
        {u"Ral Zarek"_s},
        {u"Ra"_s},
        {u"Ral"_s, u"mtg"_s, u"abc"_s, u"1"_s, u"psa"_s, u"10"_s},
        {u"ral"_s, u"mtg"_s, u"abc"_s, u"1"_s, u"psa"_s, u"10"_s},
        {u"Æther Vial"_s},
        {u"æther vial"_s, u"mtg"_s, u"def"_s, u"2"_s},
        {u"ÆTHER VIAL"_s},
        {u"İstanbul"_s},
        {u"i̇stanbul"_s},
        {u"Istanbul"_s},
        {u"Ral|abc"_s},
        {u"ral|ABC"_s},
        {u"Σίσυφος"_s},
        {u"σίσυφος"_s},
        {u"ΣΊΣΥΦΟΣ"_s},
    };
    return rows;
}

TEST(CardWalk, FindsTheSameCopiesAndStackAsKeyingEveryRow)
{
    BinderRows rows;
    for (const Row &row : binderRows())
        rows.push_back(entry(row));
    struct Mode {
        const char *what;
        std::optional<BinderSort> sort;
        BinderStackMode stack;
    };
    const Mode modes[] {
        {"by name", std::nullopt, BinderStackMode::name},
        {"by print on set shelves", BinderSort::set_, BinderStackMode::print},
        {"by print under Newest", BinderSort::newest, BinderStackMode::print},
    };
    for (const Mode &mode : modes) {
        // Without a sort the key is the name key; with one it depends on the sort and the stack
        // mode. The reference and the walk both use this function, so a difference in the lists
        // comes from the walk's filtering.
        const auto keyOf = [&](const BinderEntry &row) {
            return mode.sort ? collection_screen::binderStackKey(row, *mode.sort, mode.stack, nullptr)
                             : collection_screen::binderNameKey(row);
        };
        for (const auto &current : rows) {
            SCOPED_TRACE(std::string(mode.what) + ", the page's row " + current->card().name().toStdString()
                + (current->gradeCo() ? " (graded)" : ""));
            BinderRows stacked, named;
            for (const auto &row : rows) {
                // Keys each row with no shortcut, which is what makes this list a reference for
                // the probe.
                if (keyOf(*row) == keyOf(*current))
                    stacked.push_back(row);
                const QString &a = row->card().name();
                const QString &b = current->card().name();
                if (row->game() == current->game() && a.size() == b.size() && a.compare(b, Qt::CaseInsensitive) == 0)
                    named.push_back(row);
            }
            qint64 walked = 0;
            int keyed = 0;
            const card_detail::CardWalk walk = card_detail::walkCard(
                rows, *current, keyOf(*current),
                [&](const BinderEntry &row) {
                    // Counts only the walk's own requests: the page row's key is made before the
                    // call and is not included.
                    ++keyed;
                    return keyOf(row);
                },
                walked);
            // The lists hold shared pointers, so equality asks for the same row objects in the
            // same order, not just equal cards.
            EXPECT_EQ(walk.stacked, stacked);
            EXPECT_EQ(walk.named, named);
            EXPECT_EQ(walked, qint64(rows.size()));
            // Only the candidates are keyed: a plain ungraded row leaves the other names' rows alone.
            if (!current->gradeCo() && !current->card().name().contains(u'|')) {
                // For the plain mtg "Ral" 6 of the 18 rows are keyed: "Ral", "RAL", the two graded
                // copies and the two names with '|'. A graded page row, or one with '|' in its
                // name, makes each row a candidate, so it is left out of this check.
                EXPECT_LT(keyed, int(rows.size()));
            }
        }
    }
}

}  // namespace
}  // namespace tandrel
