/*
 * Drives ArtState::enteredGame with a fake loader and judges it by the diagnostic log, the number
 * of loader calls and whether tableOf finds a table. Each case builds a fresh ArtState, since an
 * attempt is remembered for the life of the state. The loader is a static shared by the whole
 * program, so the fixture saves it before a test and puts it back afterwards.
 */
#include "app/scan_core/art_state.h"

#include "app/diag/diag.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// The art state's table load: the settings line of a good table, the refusal of a missing or bad one,
// and one attempt per game.
class ArtStateLoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        Diag::resetForTest();
        _saved = ArtState::tableText;
    }
    void TearDown() override { ArtState::tableText = _saved; }

    static QString table(const QString &game, int grid)
    {
        // The signature length follows the grid: 32 gives 1024 bytes, 16 gives 256, so the grid 16
        // table is consistent in itself and is refused for its grid.
        const QString sig = QString::fromLatin1(QByteArray(grid * grid, char(128)).toBase64());
        // One code with two arts of one printing each, which is where codes=1 arts=2 printings=2
        // in the expected line comes from.
        return uR"({"schema": 2, "game": "%1", "grid": %2, "box": [0, 0, 1, 1], "oneArt": 0, "twoArts": 0,
            "codes": {"GD01-001": {"arts": [[{"id": "a", "sig": "%3"}], [{"id": "b", "sig": "%3"}]], "ask": false}}})"_s
            .arg(game)
            .arg(grid)
            .arg(sig);
    }

    ArtState::TableText _saved;
};

TEST_F(ArtStateLoad, LogsTheTableOrItsRefusal)
{
    // The good line stops at "load=" because the milliseconds after it vary from run to run.
    const struct {
        std::optional<QString> text;
        QString line;
        bool loaded;
    } cases[] = {
        {table(u"gundam"_s, 32),
         u"art check: ArtMode.narrow (TANDREL_ART_CHECK) table v2 gundam codes=1 arts=2 printings=2 grid=32 sub=4 "
         "bar=0.100 one=0.220 near=0.250 same=0.150 other=0.350 looks=3 load="_s,
         true},
        {std::nullopt,
         u"art check: ArtMode.narrow (TANDREL_ART_CHECK) -- gundam table refused, off for this session: asset "
         "assets/art/art_prints_gundam.json not found"_s,
         false},
        {table(u"gundam"_s, 16),
         u"art check: ArtMode.narrow (TANDREL_ART_CHECK) -- gundam table refused, off for this session: a gundam "
         "table of grid 16, needs gundam at 32"_s,
         false},
        {u"{\"schema\": 1}"_s,
         u"art check: ArtMode.narrow (TANDREL_ART_CHECK) -- gundam table refused, off for this session: art table "
         "schema 1, this build reads 2"_s,
         false},
    };
    for (const auto &c : cases) {
        Diag::resetForTest();
        int asked = 0;
        // The error pointer is left untouched, so the case without text also covers the reason
        // enteredGame makes up itself. The lambda refers to locals of this loop pass and must be
        // replaced before it is called again.
        ArtState::tableText = [&](const QString &asset, QString *) -> std::optional<QString> {
            ++asked;
            EXPECT_EQ(asset, u"assets/art/art_prints_gundam.json"_s);
            return c.text;
        };
        ArtState state(ArtMode::narrow);
        state.enteredGame(u"gundam"_s);
        state.enteredGame(u"gundam"_s);  // tried once while the state lives
        state.enteredGame(u"mtg"_s);     // no table asset
        // The second gundam call stops at the tried set and the mtg call at its empty asset name,
        // so one request remains.
        EXPECT_EQ(asked, 1);
        EXPECT_TRUE(Diag::ringText().contains(c.line)) << Diag::ringText().toStdString();
        EXPECT_EQ(state.tableOf(u"gundam"_s) != nullptr, c.loaded);
    }

    // Off loads nothing; the default loader refuses a table that does not ship.
    Diag::resetForTest();
    ArtState off(ArtMode::off);
    off.enteredGame(u"gundam"_s);
    // With the mode off, enteredGame returns before it logs anything, not even a refusal.
    EXPECT_TRUE(Diag::ringText().isEmpty());
    ArtState::tableText = _saved;
    ArtState shipped(ArtMode::watch);
    shipped.enteredGame(u"gundam"_s);
    EXPECT_FALSE(shipped.tableOf(u"gundam"_s));
    EXPECT_TRUE(Diag::ringText().contains(u"art check: ArtMode.watch (TANDREL_ART_CHECK) -- gundam table refused"_s));
}

}  // namespace
}  // namespace tandrel
