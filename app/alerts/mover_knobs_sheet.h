// The alerts screen's settings button and its "Bell settings" sheet: four rows of chips, the live
// count of what the settings give, and the way back to the defaults.
#pragma once

#include "app/market/prices/movers.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <vector>

class QVBoxLayout;

namespace tandrel {

// One chip: at least 56 × 40, the selected one tinted in the accent colour.
class KnobChip final : public QAbstractButton {
public:
    KnobChip(const QString &label, bool selected, std::function<void()> onTap, QWidget *parent = nullptr);
    bool selected() const { return _selected; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    bool _selected;
};

// The cog plate of the alerts screen's bar; a dot while the settings are not the defaults.
class MoverKnobsButton final : public QWidget {
public:
    explicit MoverKnobsButton(MoversService &service, QWidget *parent = nullptr);
    ~MoverKnobsButton() override;
    bool dotShown() const { return _dot; }
    void rebuild();

private:
    MoversService &_service;
    QWidget *_plate = nullptr;
    bool _dot = false;
    int _listener = 0;
};

// The sheet's body; rebuilt whenever the settings or the service notify.
class MoverKnobsSheet final : public QWidget {
public:
    explicit MoverKnobsSheet(MoversService &service, QWidget *parent = nullptr);
    ~MoverKnobsSheet() override;
    void rebuild();

    // Opens the sheet over `context`; completes when it closes.
    static QCoro::Task<void> open(QWidget *context, MoversService &service);

private:
    struct Step {
        double value;
        QString key;
        QString label;
    };
    QWidget *_row(const QString &title, const std::vector<Step> &steps, double current,
        std::function<void(double)> pick, const QString &rowId);

    MoversService &_service;
    QVBoxLayout *_column;
    QWidget *_content = nullptr;
    int _knobsListener = 0;
    int _serviceListener = 0;
};

}  // namespace tandrel
