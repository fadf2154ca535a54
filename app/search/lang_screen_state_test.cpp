// The card-languages state over a shelf of made-up packs: the size texts, what each row offers while
// nothing, one or another language downloads, the toasts after a download, and the removal question.
#include "app/search/lang_screen_state.h"

#include "app/platform/core/completion.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using Control = LangScreenState::Control;

// Two packs whose downloads wait for the test to finish them.
struct Shelf {
    // Bytes on disk by language code. A code that is not in the map reads as 0, and the state
    // shows such a pack as not downloaded.
    QHash<QString, qint64> sizes;
    QStringList removed;
    QStringList asked;
    std::function<void(double)> progress;
    // The fake download waits here until a test calls resolve. True makes it record the pack's
    // size, false leaves the sizes as they were.
    Completion<bool> download {ResumeWaiters::atOnce};
    bool english = false;

    // The callbacks capture this Shelf by address, so it must outlive the state built from them
    // and stay where it is. The tests declare the shelf before the state for that reason.
    LangShelf make()
    {
        return LangShelf {
            {{u"ja"_s, u"Japanese"_s, 13296241, u"13 MB"_s}, {u"ph"_s, u"Phyrexian"_s, 11448, u"12 KB"_s}},
            [this](const QString &code) { return sizes.value(code); },
            [this](QString code, std::function<void(double)> onProgress) -> QCoro::Task<bool> {
                // Recorded before the wait, so a test can see that the download was asked for
                // while it is still unfinished.
                asked.append(code);
                progress = std::move(onProgress);
                const bool ok = co_await download;
                if (ok) {
                    sizes.insert(code, code == u"ja"_s ? 13296241 : 11448);
                }
                co_return ok;
            },
            [this](const QString &code) {
                removed.append(code);
                sizes.remove(code);
            },
            [this] { return english; },
        };
    }
};

TEST(LangScreenState, SizesReadInKilobytesRoundedUpAndMegabytesToOneDecimal)
{
    // The edges matter here. 1025 bytes start a second kilobyte and read 2 KB, and 11448 / 1024 =
    // 11.18 reads 12 KB. 1048575 is one byte short of a megabyte and so still reads in kilobytes,
    // while 13296241 / 1048576 = 12.68 reads 12.7 MB.
    const struct {
        qint64 bytes;
        QString text;
    } cases[] = {
        {0, u"0 KB"_s},
        {1, u"1 KB"_s},
        {1024, u"1 KB"_s},
        {1025, u"2 KB"_s},
        {11448, u"12 KB"_s},
        {1048575, u"1024 KB"_s},
        {1048576, u"1.0 MB"_s},
        {6648121, u"6.3 MB"_s},
        {13296241, u"12.7 MB"_s},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(LangScreenState::_mb(c.bytes), c.text) << c.bytes;
    }
}

TEST(LangScreenState, RowsTellInstalledAndAbsentPacksAndOfferTheMatchingControl)
{
    Shelf shelf;
    // Only Japanese has a size, so one refresh yields both kinds of row. The installed row shows
    // the measured 12.7 MB, the absent one the "12 KB" text of its pack entry.
    shelf.sizes = {{u"ja"_s, 13296241}};
    LangScreenState state(shelf.make());
    int redraws = 0;
    state.redraw = [&] { ++redraws; };
    state._refresh();
    EXPECT_EQ(redraws, 1);
    const QList<LangScreenState::Row> rows = state.rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].title, u"Japanese"_s);
    EXPECT_EQ(rows[0].status, u"Installed  ·  12.7 MB"_s);
    EXPECT_EQ(rows[0].control, Control::remove);
    EXPECT_EQ(rows[1].title, u"Phyrexian"_s);
    EXPECT_EQ(rows[1].status, u"Not downloaded  ·  about 12 KB"_s);
    EXPECT_EQ(rows[1].control, Control::get);
    EXPECT_FALSE(rows[1].downloading);

    EXPECT_EQ(state.englishSubtitle(), u"Comes with the Magic download"_s);
    EXPECT_FALSE(state.englishChecked());
    // No refresh follows this change: the English subtitle and check mark have to ask the shelf
    // again at each call.
    shelf.english = true;
    EXPECT_EQ(state.englishSubtitle(), u"On this PC  ·  104,114 printings"_s);
    EXPECT_TRUE(state.englishChecked());
}

TEST(LangScreenState, ADownloadHidesEveryControlShowsItsProgressAndToastsItsOutcome)
{
    const struct {
        const char *name;
        bool ok;
        QString toast;
        QString after;
        Control control;
    } cases[] = {
        {"landed", true, u"Japanese cards are ready to scan"_s, u"Installed  ·  12.7 MB"_s, Control::remove},
        {"failed", false, u"Couldn't download Japanese — check your connection and try again"_s,
            u"Not downloaded  ·  about 13 MB"_s, Control::get},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Shelf shelf;
        LangScreenState state(shelf.make());
        QStringList toasts;
        state.toast = [&](const QString &text) { toasts.append(text); };
        state._refresh();
        // Runs as far as the unresolved download and then hands back a pending task. The task is
        // kept so that the rows can be examined halfway and the install finished further down.
        auto installing = state._install(u"ja"_s);
        ASSERT_EQ(shelf.asked, QStringList {u"ja"_s});

        QList<LangScreenState::Row> rows = state.rows();
        EXPECT_TRUE(rows[0].downloading);
        EXPECT_EQ(rows[0].status, u"0 KB of about 13 MB"_s);
        EXPECT_EQ(rows[0].control, Control::none);
        // Phyrexian is not the pack downloading, yet its row loses its control too, since one
        // download blocks the others.
        EXPECT_EQ(rows[1].control, Control::none);

        // Half of 13296241 bytes is about 6648120, which reads 6.3 MB. The total beside it stays
        // the pack's own "13 MB" text.
        shelf.progress(0.5);
        rows = state.rows();
        EXPECT_EQ(rows[0].progress, std::optional<double>(0.5));
        EXPECT_EQ(rows[0].status, u"6.3 MB of about 13 MB"_s);
        // A negative fraction stands for unknown progress: the row drops its value and the status
        // names no amounts.
        shelf.progress(-1);
        rows = state.rows();
        EXPECT_FALSE(rows[0].progress);
        EXPECT_EQ(rows[0].status, u"Downloading…"_s);

        // A second Get while one runs starts nothing.
        auto second = state._install(u"ph"_s);
        EXPECT_EQ(shelf.asked, QStringList {u"ja"_s});
        // This finishes while the first download is still unresolved, so a refused install must
        // return by itself and not queue behind the running one.
        test::run(std::move(second));

        // Has to come before the run below, because the install cannot finish until the download
        // has its answer.
        shelf.download.resolve(c.ok);
        test::run(std::move(installing));
        rows = state.rows();
        EXPECT_FALSE(rows[0].downloading);
        EXPECT_EQ(rows[0].status, c.after);
        EXPECT_EQ(rows[0].control, c.control);
        EXPECT_EQ(rows[1].control, Control::get);
        EXPECT_FALSE(state.busy());
        // Comparing the whole list also shows that the refused second install raised no toast of
        // its own.
        EXPECT_EQ(toasts, QStringList {c.toast});
    }
}

TEST(LangScreenState, AScreenClosedDuringADownloadStillToldTheOutcome)
{
    Shelf shelf;
    QStringList toasts;
    // Held by pointer so that the test can destroy the state while its download is pending.
    auto state = std::make_unique<LangScreenState>(shelf.make());
    state->toast = [&](const QString &text) { toasts.append(text); };
    bool closed = false;
    state->redraw = [&] { EXPECT_FALSE(closed) << "redrawn after the screen closed"; };
    auto installing = state->_install(u"ph"_s);
    state.reset();
    // Set after the reset, so the redraw check covers what happens once the state is gone.
    closed = true;
    // The shelf still holds the progress callback of a destroyed state. Calling it must neither
    // redraw nor touch that state.
    shelf.progress(0.4);
    shelf.download.resolve(true);
    test::run(std::move(installing));
    // The toast was set on the state that is now gone, so the install has to keep what it needs
    // for the message beyond the state's life.
    EXPECT_EQ(toasts, QStringList {u"Phyrexian cards are ready to scan"_s});
}

TEST(LangScreenState, RemovalAsksWithTheFreedSizeAndRemovesOnlyWhenConfirmed)
{
    // The last case uses a code that no pack has: the texts fall back to the code itself, and its
    // missing size reads 0 KB.
    const struct {
        const char *name;
        QString code;
        bool answer;
        QString title;
        QString message;
    } cases[] = {
        {"confirmed", u"ja"_s, true, u"Remove Japanese cards?"_s,
            u"Frees 12.7 MB. Japanese cards will stop scanning until you download it again. Cards already in your list stay."_s},
        {"declined", u"ph"_s, false, u"Remove Phyrexian cards?"_s,
            u"Frees 12 KB. Phyrexian cards will stop scanning until you download it again. Cards already in your list stay."_s},
        {"outside the table", u"de"_s, true, u"Remove de cards?"_s,
            u"Frees 0 KB. de cards will stop scanning until you download it again. Cards already in your list stay."_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Shelf shelf;
        shelf.sizes = {{u"ja"_s, 13296241}, {u"ph"_s, 11448}};
        LangScreenState state(shelf.make());
        QStringList asked;
        state.confirm = [&](QString title, QString message, QString action) -> QCoro::Task<bool> {
            asked = {title, message, action};
            co_return c.answer;
        };
        QStringList toasts;
        state.toast = [&](const QString &text) { toasts.append(text); };
        state._refresh();
        test::run(state._remove(c.code));
        EXPECT_EQ(asked, (QStringList {c.title, c.message, u"Remove"_s}));
        EXPECT_EQ(shelf.removed, c.answer ? QStringList {c.code} : QStringList {});
        // After a confirmed removal the state must report 0 without a further refresh from the
        // test. After a declined one it still matches the shelf, 11448 bytes for Phyrexian.
        EXPECT_EQ(state.sizeOf(c.code), c.answer ? 0 : shelf.sizes.value(c.code));
        EXPECT_TRUE(toasts.isEmpty());
    }
}

}  // namespace
}  // namespace tandrel
