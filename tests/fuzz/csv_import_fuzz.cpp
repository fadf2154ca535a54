// The binder CSV import over any file a user may pick or drop (the collection site's export, this
// program's own binder CSV, a hand-edited or cut-off file), as the import door reads it: streamed from
// the file into a binder. The binder it gives is then written out as this program's own CSV and that
// file imported into a new binder, whose own CSV must name the same rows.
#include "tests/fuzz/fuzz_target.h"

#include "app/binders/csv/binder_csv_export.h"
#include "app/binders/csv/csv_import.h"
#include "app/binders/store/binders.h"

#include <QMap>

#include <algorithm>
#include <limits>

#include <qcoro/qcorotask.h>

using namespace tandrel;

namespace {

// What a row of our CSV says, keyed by the cells that make a binder row's key (edition, number, id,
// language, foil, condition, grade company, grade): the copies (lines of one key add up) and the name
// and price of the first line. The file names no game, so a slab row comes back as a row of the binder's
// game, and rows apart only by their reprint mark come back as one: both add up under one key here.
// One line holds at most the int range of copies, and so does the line of rows that came back as one.
struct Said {
    qint64 copies = 0;
    QString name;
    QString price;
};

QMap<QString, Said> rowsSaid(const QString &csv)
{
    QMap<QString, Said> out;
    const QStringList lines = csv.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList cells = binder_io::_splitCsv(lines[i]);
        if (cells.size() < 15) {
            fuzz::roundTripFailed(
                "csv_import", QStringLiteral("a line of the export has %1 cells: ").arg(cells.size()) + lines[i]);
        }
        // The language as the import reads it: a blank cell is English (a slab row writes a blank one).
        const QString key = QStringList {cells[3], cells[9], cells[11], binder_io::_langCode(cells[5].trimmed()),
            cells[6], cells[12], cells[13], cells[14]}
                                .join(QChar(0x1F));
        Said &said = out[key];
        if (said.copies == 0) {
            said.name = cells[2];
            said.price = cells[10];
        }
        said.copies = std::min<qint64>(
            binders::clampedSum(said.copies, cells[0].toLongLong()), std::numeric_limits<int>::max());
    }
    return out;
}

std::shared_ptr<Binder> importInto(const QString &path, const QString &game)
{
    auto binder = std::make_shared<Binder>(QStringLiteral("b1"), QStringLiteral("Binder"), Binder::Rows {}, game);
    (void)QCoro::waitFor(importCsvStream(fileChunks(path), 0, binder));
    return binder;
}

}  // namespace

// Input: the CSV file. Its length picks the binder's game (even: Magic, odd: Pokémon), so both the
// Magic rows and the rows of a pack game are read.
TANDREL_FUZZ_TARGET(csv_import)
{
    const QString folder = fuzz::scratchFolder();
    const QString picked = folder + QStringLiteral("/picked.csv");
    if (!fuzz::writeFile(picked, fuzz::bytesOf(data, size))) {
        return 0;
    }
    const QString game = size % 2 == 0 ? QStringLiteral("mtg") : QStringLiteral("pokemon");
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(1'760'000'000'000);

    const std::shared_ptr<Binder> first = importInto(picked, game);
    (void)first->yourValueSummary();
    const QString exported = binder_io::binderToCsv(*first, time);

    const QString ours = folder + QStringLiteral("/ours.csv");
    if (!fuzz::writeFile(ours, exported.toUtf8())) {
        return 0;
    }
    const std::shared_ptr<Binder> second = importInto(ours, game);
    const QString again = binder_io::binderToCsv(*second, time);
    const QMap<QString, Said> before = rowsSaid(exported);
    const QMap<QString, Said> after = rowsSaid(again);
    if (before.size() != after.size()) {
        fuzz::roundTripFailed("csv_import",
            QStringLiteral("%1 rows exported, %2 after importing the export:\n").arg(before.size()).arg(after.size())
                + exported + QStringLiteral("\n--\n") + again);
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const auto back = after.constFind(it.key());
        if (back == after.cend() || back->copies != it->copies || back->name != it->name || back->price != it->price) {
            fuzz::roundTripFailed("csv_import",
                QStringLiteral("the row ") + QString(it.key()).replace(QChar(0x1F), u'|')
                    + QStringLiteral(" differs after importing the export:\n") + exported + QStringLiteral("\n--\n")
                    + again);
        }
    }
    return 0;
}
