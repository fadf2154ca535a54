/*
 * Loads a game's art-print table when the game is entered and holds it for later lookups.
 * enteredGame maps the game to an asset, reads its text through the replaceable static loader,
 * parses it and checks it, then either stores the table or logs why it was refused. A game is
 * marked as tried before its load starts, so a refused table is not asked for again by the same
 * ArtState. tableOf then answers from the stored tables alone and never starts a load.
 */
#include "app/scan_core/art_state.h"

#include "app/diag/diag.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

namespace tandrel {

namespace {

std::optional<QString> bundledText(const QString &asset, QString *error)
{
    const QString base = QCoreApplication::applicationDirPath();
    // The program folder wins over its parent. A file that exists but cannot be opened is passed
    // over like a missing one.
    for (const QString &candidate : {base + u'/' + asset, base + QStringLiteral("/../") + asset}) {
        QFile file(candidate);
        if (file.open(QIODevice::ReadOnly))
            return QString::fromUtf8(file.readAll());
    }
    if (error)
        *error = QStringLiteral("asset ") + asset + QStringLiteral(" not found beside the program");
    return std::nullopt;
}

}  // namespace

ArtState::TableText ArtState::tableText = bundledText;

QString ArtState::assetOf(const QString &game)
{
    if (game == QLatin1String("gundam"))
        return QStringLiteral("assets/art/art_prints_gundam.json");
    return {};
}

// The pointer aims into the hash, so it must not outlive this state.
const ArtTable *ArtState::tableOf(const QString &game) const
{
    const auto it = _tables.constFind(game);
    return it == _tables.constEnd() ? nullptr : &*it;
}

void ArtState::enteredGame(const QString &game)
{
    const QString asset = assetOf(game);
    if (_mode == ArtMode::off || asset.isEmpty() || _tried.contains(game))
        return;
    // Marked before the load, so each refusal below also uses up the one attempt.
    _tried.insert(game);
    QElapsedTimer watch;
    watch.start();
    const QString head = QStringLiteral("art check: ") + art_prints::artModeText(_mode) + QStringLiteral(" (TANDREL_ART_CHECK)");
    QString failure;
    std::optional<ArtTable> table;
    // An unset loader counts as no text and leaves the reason empty, which the fallback further
    // down fills in.
    const std::optional<QString> text = tableText ? tableText(asset, &failure) : std::nullopt;
    if (text) {
        try {
            table = ArtTable::parse(*text);
        } catch (const ArtFormatError &e) {
            failure = QString::fromStdString(e.what());
        }
    } else if (failure.isEmpty()) {
        failure = QStringLiteral("asset ") + asset + QStringLiteral(" not found");
    }
    // A table that parses can still be for another game or grid. Resetting it sends it down the
    // same refusal path as a parse failure.
    if (table && (table->game != game || table->grid != 32)) {
        failure = QStringLiteral("a %1 table of grid %2, needs %3 at 32").arg(table->game).arg(table->grid).arg(game);
        table.reset();
    }
    if (!table) {
        Diag::log(head + QStringLiteral(" -- ") + game + QStringLiteral(" table refused, off for this session: ") + failure);
        return;
    }
    int arts = 0;
    int printings = 0;
    for (const auto &entry : table->codes) {
        arts += static_cast<int>(entry.second.arts.size());
        printings += entry.second.printingCount();
    }
    // Taken before the table is moved into the hash, because the log line still needs it
    // afterwards.
    const qsizetype codes = table->codes.size();
    const int grid = table->grid;
    _tables.insert(game, std::move(*table));
    Diag::log(head
              + QStringLiteral(" table v2 %1 codes=%2 arts=%3 printings=%4 grid=%5 sub=4 bar=0.100 one=0.220 near=0.250 "
                               "same=0.150 other=0.350 looks=3 load=%6ms")
                    .arg(game)
                    .arg(codes)
                    .arg(arts)
                    .arg(printings)
                    .arg(grid)
                    .arg(watch.elapsed()));
}

}  // namespace tandrel
