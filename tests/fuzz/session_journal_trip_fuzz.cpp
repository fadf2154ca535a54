// The session journal's round trip: a session built from the input (rows added, changed, removed, pack
// boundaries, compactions) is journalled as the scanner page journals it, and a fresh journal's replay
// must give back the same rows, newest first, in the same packs.
#include "tests/fuzz/fuzz_choices.h"
#include "tests/fuzz/fuzz_rows.h"
#include "tests/fuzz/fuzz_target.h"

#include "app/binders/store/binder_store.h"
#include "app/session/session_journal.h"

#include <QDir>

#include <qcoro/qcorotask.h>

#include <cmath>
#include <limits>

using namespace tandrel;

namespace {

constexpr qint64 kNow = 1'760'000'000'000;

const char *const kFinishes[] = {"nonfoil", "foil", "etched"};
const char *const kCompanies[] = {"psa", "bgs", "cgc", "sgc", "x"};
const char *const kGrades[] = {"10", "9.5", "9", "10b", "10p", "1", "0"};
const char *const kLangs[] = {"en", "ja", "de", "zht", ""};
const char *const kMatched[] = {"number", "pokemon:code", "yugioh:code", "name", ""};

std::optional<QString> maybeText(fuzz::Choices &in, int maxBytes)
{
    if (in.flip()) {
        return std::nullopt;
    }
    return in.text(maxBytes);
}

QStringList finishesOf(fuzz::Choices &in)
{
    QStringList out;
    const int mask = in.pick(8);
    for (int i = 0; i < 3; ++i) {
        if ((mask & (1 << i)) != 0) {
            out.append(QString::fromLatin1(kFinishes[i]));
        }
    }
    return out;
}

// A card as the program holds one: any texts, an id that is never empty (a card the engine names).
CardResult cardOf(fuzz::Choices &in)
{
    const QString name = in.text(24);
    const QString set = in.text(6);
    const QString setName = in.text(12);
    const QString cn = in.text(6);
    const QString id = QStringLiteral("id") + in.text(12);
    const QString tells = in.text(8);
    const QString matched = in.oneOf(kMatched) + in.text(4);
    const std::optional<QString> img = maybeText(in, 16);
    // A price text the price filter reads, or any text (an unreadable one refuses nothing).
    std::optional<QString> price;
    switch (in.pick(3)) {
    case 0:
        break;
    case 1:
        price = QString::number(static_cast<double>(in.whole(0, 10'000'000)) / 100.0, 'f', 2);
        break;
    default:
        price = in.text(8);
    }
    const QStringList finishes = finishesOf(in);
    const QString lang = in.oneOf(kLangs);
    const QString mark = in.flip() ? in.text(4) : QString();
    return CardResult(name, set, setName, cn, id, tells, matched, img, price, finishes, lang, mark);
}

std::optional<double> priceOf(fuzz::Choices &in)
{
    switch (in.pick(4)) {
    case 0:
        return std::nullopt;
    case 1:
        return static_cast<double>(in.whole(0, 100'000'000)) / 100.0;
    case 2: {
        // Any finite double, as a price sheet may hold.
        const std::int64_t bits = in.whole(INT64_MIN, INT64_MAX);
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    default:
        return static_cast<double>(in.whole(-1000, 1000));
    }
}

// The changes a session makes to a row: quantity, finish, prices, the fetched mark, a grade.
void change(fuzz::Choices &in, ScanEntry &row)
{
    switch (in.pick(5)) {
    case 0:
        row.qty = static_cast<int>(in.whole(1, std::numeric_limits<int>::max()));
        break;
    case 1:
        row.finish = in.oneOf(kFinishes);
        break;
    case 2: {
        static const char *const keys[] = {"usd", "usd_foil", "usd_etched"};
        row.prices.insert(in.oneOf(keys), priceOf(in));
        break;
    }
    case 3:
        row.priceFetched = in.flip();
        break;
    default:
        row.markGraded(in.oneOf(kCompanies), in.oneOf(kGrades));
    }
}

ScanEntry rowOf(fuzz::Choices &in)
{
    const CardResult card = cardOf(in);
    QList<CardResult> finishRows;
    // A pack that keeps one row per finish holds two or more.
    if (in.flip()) {
        const int n = 2 + in.pick(2);
        for (int i = 0; i < n; ++i) {
            finishRows.append(cardOf(in));
        }
    }
    ScanEntry row(card, ScanEntry::Named {.finishRows = finishRows, .qty = 1});
    const int changes = in.pick(4);
    for (int i = 0; i < changes; ++i) {
        change(in, row);
    }
    return row;
}

}  // namespace

TANDREL_FUZZ_TARGET(session_journal_trip)
{
    fuzz::Choices in(data, size);
    const QString dataDir = fuzz::scratchFolder();
    const SessionJournal::DataDir dir = [dataDir]() -> QCoro::Task<std::optional<QString>> { co_return dataDir; };
    const auto clock = []() { return kNow; };
    BinderStore store(dir);

    // The session, newest first, and the pack each row went in under.
    QList<ScanEntry> session;
    QHash<qint64, qint64> packOf;
    {
        SessionJournal journal(dir, clock);
        (void)QCoro::waitFor(journal.restore(store));
        for (int step = 0; step < 64 && !in.empty(); ++step) {
            switch (in.pick(6)) {
            case 0:
            case 1: {
                ScanEntry row = rowOf(in);
                packOf.insert(row.seq, journal.packCount());
                journal.noteAdd(row);
                session.prepend(row);
                break;
            }
            case 2:
                if (!session.isEmpty()) {
                    ScanEntry &row = session[in.pick(static_cast<int>(session.size()))];
                    change(in, row);
                    journal.noteUpdate(row);
                }
                break;
            case 3:
                if (!session.isEmpty()) {
                    const qsizetype at = in.pick(static_cast<int>(session.size()));
                    journal.noteRemove(session[at]);
                    session.removeAt(at);
                }
                break;
            case 4:
                (void)QCoro::waitFor(journal.noteBoundary());
                break;
            default:
                journal.snapshot(session, kNow);
            }
        }
        QCoro::waitFor(journal.drained());
    }

    SessionJournal again(dir, clock);
    const QList<ScanEntry> back = QCoro::waitFor(again.restore(store));
    QCoro::waitFor(again.drained());
    if (back.size() != session.size()) {
        fuzz::roundTripFailed("session_journal_trip",
            QStringLiteral("%1 rows journalled, %2 replayed").arg(session.size()).arg(back.size()));
    }
    for (qsizetype i = 0; i < session.size(); ++i) {
        if (const QString d = fuzz::rowDifference(session[i], back[i]); !d.isEmpty()) {
            fuzz::roundTripFailed("session_journal_trip", QStringLiteral("row %1: ").arg(i) + d);
        }
        const qint64 pack = packOf.value(session[i].seq);
        if (again.packIndexOf(back[i]) != pack) {
            fuzz::roundTripFailed("session_journal_trip",
                QStringLiteral("row %1: pack %2 / %3").arg(i).arg(pack).arg(again.packIndexOf(back[i])));
        }
    }
    return 0;
}
