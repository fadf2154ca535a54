// A save after a few changes copies the unchanged rows' lines from the file the last save wrote:
// whatever changed, the file is byte for byte what encoding every row would give, and a file someone
// else replaced is never copied from.
#include "app/binders/store/binder_store.h"
#include "app/binders/store/binder_store_fixture.h"

#include "app/platform/core/clock.h"
#include "tests/support/kill_sweep.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// More rows than one hand-over to the file worker takes, so copied ranges and encoded lines meet
// across hand-overs.
constexpr int kPatchRows = 2600;

std::shared_ptr<BinderEntry> patchRow(int i, qint64 qty = 1)
{
    BinderEntryInit init;
    init.qty = qty;
    init.addedAt = 1000 + i;
    const QString n = QString::number(i);
    return std::make_shared<BinderEntry>(CardResult(u"Card "_s + n, u"S"_s, u"Set"_s, n, u"p"_s + n, {}, u"binder"_s,
                                             u"https://img.example/"_s + n, std::nullopt),
        u"mtg"_s, 0.25 + i % 7, init);
}

// What a save that encoded every row would have written.
QByteArray encodedWhole(const Binder &b)
{
    QByteArray bytes = binders::dumpJsonBytes(b.headJson()) + '\n';
    for (const auto &row : b.entries())
        bytes += binders::dumpJsonBytes(row->toJson()) + '\n';
    return bytes + "{\"end\":" + QByteArray::number(static_cast<qint64>(b.entries().size())) + "}\n";
}

class BinderPatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::captureLog(log);
        const QString data = dir.path();
        store = std::make_unique<BinderStore>([data]() -> QCoro::Task<std::optional<QString>> { co_return data; });
        test::run(store->load());
        BinderRows rows;
        for (int i = 0; i < kPatchRows; ++i)
            rows.push_back(patchRow(i));
        BinderInit init;
        init.createdAt = 5;
        init.entries = std::move(rows);
        binder = std::make_shared<Binder>(u"p"_s, u"Patched"_s, init);
        store->_setBinders({binder});
        ASSERT_TRUE(test::run(store->save()));
    }
    void TearDown() override { test::stopCapturingLog(); }
    QString file() const { return dir.path() + u"/carddata/binders/p.jsonl"_s; }

    // The file holds exactly the encoding of every row, and every row's saved line is its own line in it.
    void expectWhole(const std::string &what)
    {
        const QByteArray bytes = test::readAll(file());
        ASSERT_EQ(bytes, encodedWhole(*binder)) << what;
        ASSERT_TRUE(binder->savedFile) << what;
        for (const auto &row : binder->entries()) {
            const BinderSavedLine &line = row->_savedLine();
            ASSERT_EQ(line.file, binder->savedFile->serial) << what;
            ASSERT_EQ(bytes.mid(line.offset, line.length), binders::dumpJsonBytes(row->toJson()) + '\n') << what;
        }
    }

    test::TempDir dir;
    QStringList log;
    FakeClock clock {90'000};
    ScopedClock scoped {clock};
    std::unique_ptr<BinderStore> store;
    std::shared_ptr<Binder> binder;
};

TEST_F(BinderPatchTest, EveryKindOfChangeSavesWhatAWholeEncodingWould)
{
    expectWhole("the first save");
    const struct Case {
        const char *what;
        std::function<void(Binder &)> change;
    } cases[] = {
        {"one count", [](Binder &b) { b.entries()[1300]->setQty(5); }},
        {"the first and the last row",
            [](Binder &b) {
                b.entries().front()->setQty(3);
                b.entries().back()->setPriceUsd(9.5);
            }},
        {"a price and a paid value",
            [](Binder &b) {
                b.entries()[10]->setPriceUsd(std::nullopt);
                b.entries()[2000]->setPaid(1234);
            }},
        {"copies into a group",
            [](Binder &b) {
                const auto group = b.createGroup(u"Deck"_s);
                b.addCopies(*group, {{b.entries()[1300], 2}});
            }},
        {"a copy kind", [](Binder &b) { b.entries()[700]->setKind(u"lp"_s, std::nullopt, std::nullopt, 0.1); }},
        {"sold records",
            [](Binder &b) {
                b.entries()[5]->_appendSold({1.5, 2.5});
                b._touch();
            }},
        {"a row taken out",
            [](Binder &b) {
                const auto row = b.entries()[1200];
                b.remove(row);
            }},
        {"a row added", [](Binder &b) { b.add(patchRow(kPatchRows + 1, 2)); }},
        {"the head only", [](Binder &b) { b.setName(u"Renamed"_s); }},
        {"nothing but a touch", [](Binder &b) { b._touch(); }},
        {"many rows",
            [](Binder &b) {
                for (size_t i = 0; i < b.entries().size(); i += 3)
                    b.entries()[i]->setQty(b.entries()[i]->qty() + 1);
            }},
    };
    for (const Case &c : cases) {
        c.change(*binder);
        ASSERT_TRUE(test::run(store->save())) << c.what;
        expectWhole(c.what);
    }
}

// The file the store wrote was replaced or rewritten by someone else: its lines are not the rows', so
// the next save encodes every row again.
TEST_F(BinderPatchTest, AFileChangedBehindTheStoreIsNeverCopiedFrom)
{
    const struct Case {
        const char *what;
        std::function<void(const QString &)> meddle;
    } cases[] = {
        {"rewritten in place",
            [](const QString &f) {
                QFile out(f);
                ASSERT_TRUE(out.open(QIODevice::WriteOnly));
                out.write(QByteArray(200, 'x'));
            }},
        {"replaced by another file",
            [](const QString &f) {
                const QByteArray bytes = test::readAll(f);
                QFile::remove(f);
                test::writeAll(f, bytes);
            }},
        {"removed", [](const QString &f) { QFile::remove(f); }},
    };
    for (const Case &c : cases) {
        c.meddle(file());
        binder->entries()[42]->setQty(binder->entries()[42]->qty() + 1);
        ASSERT_TRUE(test::run(store->save())) << c.what;
        expectWhole(c.what);
    }
}

// A row moved into another binder keeps nothing of its old file: the other binder's file encodes it.
TEST_F(BinderPatchTest, ARowFromAnotherBinderIsEncodedInItsNewFile)
{
    auto other = std::make_shared<Binder>(u"q"_s, u"Other"_s, BinderRows {patchRow(90'000)});
    store->_setBinders({binder, other});
    ASSERT_TRUE(test::run(store->save()));
    const auto row = binder->entries()[100];
    binder->remove(row);
    other->add(row);
    ASSERT_TRUE(test::run(store->save()));
    expectWhole("the source");
    EXPECT_EQ(test::readAll(dir.path() + u"/carddata/binders/q.jsonl"_s), encodedWhole(*other));
}

// Two saves over one long binder, the second copying the unchanged rows from the first's file, killed
// at each file step: every row is there, each changed one as it was or as it became.
TEST(BinderPatchKillTest, AKillWhileUnchangedRowsAreCopiedLosesNoRow)
{
    static constexpr int rows = 4500;
    const auto prepare = [](const QString &data) { test::writeLongBinder(data, rows); };
    test::sweepKills({QStringLiteral(BINDER_PATCH_KILL_CHILD), 8, true, prepare}, [](const test::KillPoint &point) {
        BinderStore store([data = point.folder]() -> QCoro::Task<std::optional<QString>> { co_return data; });
        test::run(store.load());
        ASSERT_EQ(store.binders().size(), 1u) << point.at;
        const auto &big = store.binders().front();
        ASSERT_EQ(big->entries().size(), static_cast<size_t>(rows)) << point.at;
        QHash<QString, qint64> held;
        for (const auto &row : big->entries())
            held.insert(row->card().id(), row->qty());
        const qint64 first = held.value(u"r3000"_s);
        const qint64 second = held.value(u"r10"_s);
        EXPECT_TRUE(first == 1 || first == 7) << point.at << " " << first;
        EXPECT_TRUE(second == 1 || second == 9) << point.at << " " << second;
        // The second save never lands without the first.
        EXPECT_FALSE(second == 9 && first != 7) << point.at;
        EXPECT_EQ(held.value(u"r4499"_s), 1) << point.at;
        if (point.whole) {
            EXPECT_EQ(first, 7);
            EXPECT_EQ(second, 9);
        }
        const QStringList names = QDir(point.folder + u"/carddata/binders"_s).entryList(QDir::Files);
        for (const QString &n : names)
            EXPECT_FALSE(n.endsWith(u".partial"_s) || n.endsWith(u".failed"_s)) << point.at << " " << n.toStdString();
    });
}

}  // namespace
}  // namespace tandrel
