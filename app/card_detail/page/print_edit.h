// The two sheets the card page asks about a print's copies with: the wrench sheet (change which print,
// or what I paid) and the Change print sheet, a searchable, sortable picker of the card's other
// printings. Both only ask; the card page acts on the answer.
#pragma once

#include "app/model/card/printing.h"
#include "app/packs/magic/pack_printings.h"
#include "app/packs/magic/print_sets.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace tandrel {

enum class WrenchChoice { changePrint, whatIPaid };

// The Change print sheet's state, testable without painting. Nothing survives from one sheet to the
// next: each starts with an empty query, no sort and nothing chosen, and takes the prices again.
class ChangePrintState final {
public:
    using NotesOf = std::function<QStringList(const Printing &)>;
    struct Args {
        QString game;
        // "<set> #<number>" of the printing the copies have now.
        QString nowLabel;
        // The printings offered (the caller leaves out the one the copies have now).
        QList<Printing> offered;
        PrintSetResolver resolver;
        print_sets::PriceOf price;
        NotesOf notes;
    };

    // `redraw` runs after every change (the sheet builds itself again).
    ChangePrintState(Args args, std::function<void()> redraw = {});

    const Args &args() const { return _args; }
    const QString &query() const { return _query; }
    PrintSort sort() const { return _sort; }
    bool reversed() const { return _reversed; }
    const std::optional<Printing> &picked() const { return _picked; }
    bool hasDates() const { return _args.resolver.hasDates(); }

    // The printings shown: the offered ones narrowed by the query, then sorted.
    const QList<Printing> &rows();
    // How many times the shown list was worked out (each change once).
    int computes() const { return _computes; }

    void setQuery(const QString &query);
    // A chip's text tapped: that sort, or none when it was already on; never reversed.
    void tapSort(PrintSort sort);
    void flipSort();
    void pick(const Printing &printing);
    bool isPicked(const Printing &printing) const;

    // The price taken when the sheet opened, or none.
    std::optional<double> priceOf(const Printing &printing);
    // "$" and two decimals, or "—".
    QString priceText(const Printing &printing);
    QString tileKey(const Printing &printing);
    // "No set matches '<query trimmed>'."
    QString noMatchText() const;
    // "<card>  ·  <set> #<number>  ·  <price>" of the chosen printing; none while nothing is chosen.
    std::optional<QString> footer();
    // The notes under the footer.
    QStringList pickedNotes() const;
    bool canChange() const { return _picked.has_value(); }

private:
    void _redo(const std::function<void()> &change);
    QList<Printing> _compute();
    const QHash<QString, std::optional<double>> &_priceTable();

    Args _args;
    std::function<void()> _redraw;
    QString _query;
    PrintSort _sort = PrintSort::none;
    bool _reversed = false;
    std::optional<Printing> _picked;
    std::optional<QHash<QString, std::optional<double>>> _prices;
    // The tile keys of the offered printings, worked out on a worker from the sheet's opening on: the
    // sheet shows first and makes its tiles a turn later, by which time they are usually there.
    QFuture<std::shared_ptr<const PrintingTiles>> _tilesComing;
    std::shared_ptr<const PrintingTiles> _tiles;
    std::optional<QList<Printing>> _rows;
    int _computes = 0;
};

namespace print_edit {

// A printing's identity among the offered ones: set, number, id and reprint mark.
QString identityOf(const Printing &printing);
// "<card>  ·  <set name, or code in capitals> #<number>  ·  <price text>".
QString footerText(const Printing &printing, const QString &priceText);
// "<set>  ·  #<number>  ·  <n> copy" ("copies" when n is not 1): the wrench sheet's subtitle.
QString wrenchSubtitle(const QString &setName, const QString &cn, qint64 copies);

// The wrench sheet over the context's window: the choice tapped, or none when dismissed.
QCoro::Task<std::optional<WrenchChoice>> showWrenchSheet(QWidget *context, QString subtitle, QString title);

// The Change print sheet over the context's window: the chosen printing, or none.
QCoro::Task<std::optional<Printing>> showChangePrintSheet(QWidget *context, ChangePrintState::NotesOf notes,
    QString game, QString nowLabel, print_sets::PriceOf price, QList<Printing> offered, PrintSetResolver resolver);

}  // namespace print_edit
}  // namespace tandrel
