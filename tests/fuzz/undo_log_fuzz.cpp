// The filing undo log as a crash or a hand edit left it (the file and its ".tmp" sibling): loaded at
// start, shown on the undo screen, checked and taken back against a binder holding what each filing
// left. The log written back and loaded again must hold the same records.
#include "tests/fuzz/fuzz_target.h"

#include "app/binders/store/binders.h"
#include "app/session/binder_undo.h"

#include <QDir>

#include <qcoro/qcorotask.h>

using namespace tandrel;

namespace {

QString shown(const std::optional<qint64> &n)
{
    return n ? QString::number(*n) : QStringLiteral("none");
}

// Every field of a record as one text, for the comparison.
QString recordText(const UndoRecord &r)
{
    QStringList out {r.id, r.b, r.bn, QString::number(r.at), QString::number(r.exp), QString::number(r.undone)};
    for (const UndoRow &row : r.rows) {
        out << row.id << row.set << row.cn << row.fin << row.lang << row.pk << row.n << QString::number(row.add)
            << QString::number(row.b) << QString::number(row.a) << row.gco.value_or(QStringLiteral("(none)"))
            << row.gr.value_or(QStringLiteral("(none)"));
        if (row.valueBefore) {
            out << shown(row.valueBefore->at) << shown(row.valueBefore->cents) << shown(row.valueBefore->last)
                << QString::number(row.valueBefore->own);
        } else {
            out << QStringLiteral("(no value)");
        }
    }
    return out.join(u'|');
}

// A binder holding, for each row of the record, the copies the filing left.
std::shared_ptr<Binder> binderAfter(const UndoRecord &record)
{
    auto binder = std::make_shared<Binder>(record.b, record.bn, Binder::Rows {}, QStringLiteral("mtg"));
    for (const UndoRow &row : record.rows) {
        const CardResult card(row.n, row.set, {}, row.cn, row.id, {}, QStringLiteral("import"), std::nullopt,
            std::nullopt, {row.fin}, row.lang, row.pk);
        BinderEntryInit init;
        init.qty = row.a;
        init.finish = row.fin;
        init.addedAt = 1;
        init.grade = row.gr;
        init.gradeCo = row.gco;
        (void)binder->add(std::make_shared<BinderEntry>(card, QStringLiteral("mtg"), std::nullopt, init));
    }
    return binder;
}

}  // namespace

// Input: binder_undo.json and binder_undo.json.tmp, separated by "\n--\n"; an empty piece leaves its file out.
TANDREL_FUZZ_TARGET(undo_log)
{
    const QList<QByteArray> parts = fuzz::splitParts(fuzz::bytesOf(data, size), 2);
    const QString dataDir = fuzz::scratchFolder();
    const QString file = dataDir + QStringLiteral("/carddata/binder_undo.json");
    QDir().mkpath(dataDir + QStringLiteral("/carddata"));
    if ((!parts[0].isEmpty() && !fuzz::writeFile(file, parts[0]))
        || (!parts[1].isEmpty() && !fuzz::writeFile(file + QStringLiteral(".tmp"), parts[1]))) {
        return 0;
    }
    const UndoLog::DataDir dir = [dataDir]() -> QCoro::Task<std::optional<QString>> { co_return dataDir; };
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'760'000'000'000);

    UndoLog log(dir);
    QCoro::waitFor(log.load());
    QStringList loaded;
    for (const auto &record : log.records()) {
        loaded.append(recordText(*record));
        (void)binder_undo::undoRowTitle(*record);
        (void)binder_undo::undoRowWhen(*record, now);
        (void)binder_undo::undoConfirmBody(*record, now);
        (void)binder_undo::checkUndo(*record, nullptr);
        const std::shared_ptr<Binder> binder = binderAfter(*record);
        if (binder_undo::checkUndo(*record, binder.get()).verdict == UndoVerdict::ok) {
            binder_undo::applyUndo(*record, *binder);
        }
    }
    (void)QCoro::waitFor(log.mintId(1'760'000'000'000));
    if (!QCoro::waitFor(log._write())) {
        return 0;
    }

    UndoLog again(dir);
    QCoro::waitFor(again.load());
    if (again.records().size() != log.records().size()) {
        fuzz::roundTripFailed("undo_log",
            QStringLiteral("%1 records loaded, %2 after writing them back")
                .arg(log.records().size())
                .arg(again.records().size()));
    }
    for (size_t i = 0; i < again.records().size(); ++i) {
        const QString text = recordText(*again.records()[i]);
        if (text != loaded[static_cast<qsizetype>(i)]) {
            fuzz::roundTripFailed("undo_log",
                QStringLiteral("record %1: ").arg(i) + loaded[static_cast<qsizetype>(i)] + QStringLiteral(" / ")
                    + text);
        }
    }
    return 0;
}
