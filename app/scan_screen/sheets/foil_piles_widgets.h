// "How many are foil?": the count stepper over a stack and the dialog that asks it.
#pragma once

#include "app/scan_screen/sheets/foil_piles.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;

namespace tandrel {

// The card's name over the stack, then minus, "<count> of <total>", plus and "ALL".
class FoilCountStepper final : public QWidget {
public:
    FoilCountStepper(FoilCountModel model, QString name, std::function<void(int)> onCount, QWidget *parent = nullptr);
    const FoilCountModel &model() const { return _model; }

private:
    void _apply();

    FoilCountModel _model;
    std::function<void(int)> _onCount;
    QLabel *_count = nullptr;
};

// The finish choice of a row: empty unless the finish is a choice; a segment calls onRow with a
// finish-row index or onFinish with "nonfoil", "foil" or "etched".
class FinishSection final : public QWidget {
public:
    FinishSection(const ScanEntry &row, std::function<void(int)> onRow, std::function<void(const QString &)> onFinish,
        int height = 44, QWidget *parent = nullptr);
    static bool showsFor(const ScanEntry &row) { return finish_section::showsFor(row); }
    static QString helperFor(const ScanEntry &row) { return finish_section::helperFor(row); }
};

// The question over the page's window: the count on "Enter", none when closed or the page is gone.
QCoro::Task<std::optional<int>> askFoilCountOn(QPointer<QWidget> page, QString name, int total);

}  // namespace tandrel
