// The rail's scan toggle: shows the scanning switch and sets it.
#pragma once

#include <QAbstractButton>

#include <functional>

namespace tandrel {

class ScanToggle final : public QAbstractButton {
public:
    ScanToggle(bool scanning, std::function<void(bool)> setScanning, QWidget *parent = nullptr);
    // "Scanning" while on, "Scan" while off.
    QString caption() const;
    QSize sizeHint() const override { return {72, 64}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    bool _scanning;
    std::function<void(bool)> _set;
};

}  // namespace tandrel
