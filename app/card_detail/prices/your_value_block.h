// The Your Value block of a card's price panel: what the user's copies count at, how that moved (the
// gain chip), the average per copy with its "i" explanation, and since when.
#pragma once

#include "app/market/prices/your_value_view.h"

#include <QAbstractButton>
#include <QWidget>

#include <optional>

namespace tandrel {

class KitModal;

struct YourValueInputs {
    std::optional<qint64> value;  // summed Your Value; none when no copy was counted
    std::optional<qint64> gain;  // value today less Your Value
    qint64 copies = 0;
    std::optional<qint64> firstAt;
    std::optional<qint64> lastAt;
    qint64 unvalued = 0;
    bool anyOwn = false;
    bool allOwn = false;

    // The price panel's filling: value and gain only when a copy was counted.
    static YourValueInputs of(const YourValueTally &tally);
};

// The texts the block shows, worked out without painting.
struct YourValueBlockState {
    explicit YourValueBlockState(YourValueInputs inputs);
    YourValueInputs inputs;
    bool valued() const { return inputs.value.has_value(); }
    QString amount() const;  // "$3.01"
    std::optional<QString> average() const;  // "$1.51 avg each" with two copies or more
    std::optional<QString> dateLine() const;  // "Price set by you", "Includes a price you set", the span
    std::optional<QString> unvaluedLine() const;  // "2 not valued yet"
};

// The circled "i" beside the average; a click explains it in a dialog.
class AverageInfo final : public QAbstractButton {
public:
    AverageInfo(qint64 copies, double size, bool anyOwn, QWidget *parent = nullptr);
    static QString body(qint64 copies, bool anyOwn);
    static inline const QString title = QStringLiteral("Your value is an average");
    // Opens the dialog on the window; it closes with "Got it".
    void _open();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    qint64 _copies;
    double _size;
    bool _anyOwn;
};

class YourValueBlock final : public QWidget {
public:
    explicit YourValueBlock(YourValueInputs inputs, QWidget *parent = nullptr);
    const YourValueBlockState &state() const { return _state; }

private:
    YourValueBlockState _state;
};

}  // namespace tandrel
