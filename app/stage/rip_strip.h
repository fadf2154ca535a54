// The rip strip along the bottom of the scanner's viewfinder while a rip is under way: the open pack,
// its value, the delta against what was paid and a Next pack chip; and the one way every control
// closes a pack.
#pragma once

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tandrel {

class RipSession;

// What the strip shows, read from the rip now.
struct RipStripState {
    bool shown = false;  // a rip is under way
    QString pack;  // "PACK 3"
    QString headline;  // the money headline of the totals
    std::optional<QString> delta;  // the delta line against the effective cost
    bool canClose = false;  // the chip is offered

    static RipStripState of(const RipSession &rip);
};

// Listens to the rip from its start to its end; hidden (taking no space) while no rip runs.
class RipStrip final : public QWidget {
public:
    static constexpr int kHeight = 22;

    explicit RipStrip(RipSession &rip, QWidget *parent = nullptr);
    ~RipStrip() override;

    const RipStripState &shownState() const { return _shown; }
    QWidget *chip() const { return _chip; }
    void rebuild();

protected:
    void paintEvent(QPaintEvent *) override;

private:
    RipSession &_rip;
    int _listener = 0;
    RipStripState _shown;
    QWidget *_chip = nullptr;
};

namespace rip_strip {

// Closes the rip's open pack, then, while `context` is still shown, toasts whether its line was written;
// `toast`, when given, is the caller's own toast road (it decides whether its screen still shows).
QCoro::Task<void> ripNextPack(QWidget *context, RipSession &rip, std::function<void(const QString &)> toast = {});

}  // namespace rip_strip

}  // namespace tandrel
