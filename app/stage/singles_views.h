// The singles selling mode on screen: the singles button, the sold strip under a singles row, the
// band of totals, the save button and the mode's two dialogs ("Sold for?" and the cost question).
#pragma once

#include "app/stage/scan_app_singles.h"
#include "app/stream/rips/desktop_singles.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;

namespace tandrel {

class TdButton;

// "Singles on" in the accent colour while on, "Singles" in grey while off; a tap runs `onTap`.
class SinglesButton final : public QWidget {
public:
    SinglesButton(bool on, std::function<void()> onTap, const QString &tooltip, QWidget *parent = nullptr);
    TdButton *button() const { return _button; }

private:
    TdButton *_button;
};

// Under a singles row, aligned right: "Sold $12.50" in bold green, or "Not sold — tap to set" in grey.
class SoldStrip final : public QWidget {
public:
    SoldStrip(std::optional<double> sold, std::function<void()> onTap, QWidget *parent = nullptr);
    QString text() const;

protected:
    // The strip takes its own presses, so the row under it does not open its sheet.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QLabel *_label;
    std::function<void()> _onTap;
};

// The framed "SINGLES" box: bulk cost, market, sold and return.
class SinglesBand final : public QWidget {
public:
    explicit SinglesBand(const SinglesTotals &totals, QWidget *parent = nullptr);
    // The value shown beside a label ("Bulk cost", "Return", ...), empty when there is none.
    QString valueOf(const QString &labelStart) const;

private:
    QList<QPair<QLabel *, QLabel *>> _lines;
};

namespace desktop_singles {

// "Save singles (n)" with its save icon; inert while `unsaved` is 0.
TdButton *saveSinglesButton(qint64 unsaved, std::function<void()> onTap, QWidget *parent);

// "Sold for?" over a dimmed barrier that a tap does not close: the sold price, none for "Not sold".
// A text that is not a price keeps it open.
QCoro::Task<std::optional<double>> _askMoney(QWidget *context, QString subtitle);
// `_askMoney` with the subtitle of a card: its name + "  ·  TCG " + its price text.
QCoro::Task<std::optional<double>> askSoldPrice(QWidget *context, QString name, QString tcgLabel);
// "Start selling singles": the bulk cost (none when empty or no number), none when cancelled.
QCoro::Task<std::optional<ScanAppDesktopSingles::CostAnswer>> askSinglesCost(QWidget *context);

}  // namespace desktop_singles

}  // namespace tandrel
